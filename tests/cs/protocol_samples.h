// Helpers of the request and response codec tests: sample records of every kind the
// request table names (allocated as a decode would allocate them, so the codecs' free mode
// releases them), a filler that walks a code's step list and gives every field a value,
// the sample application group whose fields type document rows, and a server record that
// speaks a given set of peer levels.
#ifndef VEK_TESTS_CS_PROTOCOL_SAMPLES_H_
#define VEK_TESTS_CS_PROTOCOL_SAMPLES_H_

#include <cstdint>
#include <span>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcreq.h"
#include "request_shapes.h"

namespace vek::protocol::testing {

// An application group with one field of each value type, in the order I, S, D, B, N
// (and a T field when `with_text`), allocated with calloc; release with FreeGroup.
ArcApplGroup* NewGroup(bool with_text = false);
void FreeGroup(ArcApplGroup* g);

// A new sample record of `rec` (rows typed by `group`), as a decode would allocate it.
void* NewRecord(Rec rec, const ArcApplGroup* group);

// A heap server record (calloc) whose connection flags speak exactly `levels`
// (ARCXDR_LEVEL_ bits), with a security identity; the request codec's free mode releases
// it with the request.
ArcServer* NewServer(uint32_t levels);
// The connection flag words that speak `levels`.
void FlagsFor(uint32_t levels, ArcConnectFlags1* flags1, ArcConnectFlags2* flags2);

// Gives every field of `steps` over `base` a value. `nonzero_forms` picks the non-zero
// form of every selector (the header, call or data form) instead of the zero form.
// Group fields get groups of their own, which the codec's free mode releases; stream
// groups (never on the wire) get `shared`, which stays the caller's.
class Filler {
 public:
  Filler(bool nonzero_forms, ArcApplGroup* shared) : nonzero_(nonzero_forms), shared_(shared) {}
  void Fill(unsigned char* base, std::span<const Step> steps);
  // Offsets of the stream-group fields filled (a decode target needs the same groups).
  const std::vector<uint32_t>& stream_groups() const { return stream_groups_; }

 private:
  void One(unsigned char* base, const Step& s);
  uint32_t Next() { return ++counter_; }

  bool nonzero_;
  ArcApplGroup* shared_;
  const ArcApplGroup* group_ = nullptr;  // the group the following rows are typed by
  uint32_t counter_ = 0;
  uint32_t depth_ = 0;
  std::vector<uint32_t> stream_groups_;
};

// Whether a step list (or any list below it) has a form selector.
bool HasForm(std::span<const Step> steps);

// A request of `e` with every field set (misc "misc", acknowledgements 2 and 25, no
// buffer limit), around a server record that speaks `levels`.
void BuildRequest(const Entry& e, uint32_t levels, bool nonzero_form, ArcXPortRequest* req);

// A response of `e` with every field set (flags: close; message "server message"); returns
// the offsets of the fields that type its rows without travelling (a decoder must be given
// the same group there).
std::vector<uint32_t> BuildResponse(const Entry& e, bool nonzero_form, ArcApplGroup* shared,
                                    ArcXPortResponse* resp);

}  // namespace vek::protocol::testing

#endif  // VEK_TESTS_CS_PROTOCOL_SAMPLES_H_
