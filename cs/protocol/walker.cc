// The step interpreter behind the request and response codecs. Fields are reached by
// their offsets in the member record and copied in and out by memcpy, so enumerations and
// pointers of every record type pass through one word or pointer codec without aliasing
// them as other types.
#include "walker.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcxdr.h"
#include "request_shapes.h"

namespace vek::protocol {
namespace {

// Credentials are cut to this many bytes for peers below level 7100, whose text holds 20
// bytes and its terminator.
constexpr uint32_t kShortCredential = 21;
// The credential field of every record that carries one.
constexpr uint32_t kCredentialSize = 129;

template <typename T, typename Codec>
[[nodiscard]] int Scalar(ArcXDR* xdrs, unsigned char* p, Codec codec) {
  T value;
  std::memcpy(&value, p, sizeof value);
  const int ok = codec(xdrs, &value);
  if (ok && xdrs->x_op == ARCXDR_OP_DECODE) std::memcpy(p, &value, sizeof value);
  return ok;
}

void* PointerAt(const unsigned char* p) {
  void* ptr;
  std::memcpy(&ptr, p, sizeof ptr);
  return ptr;
}

void SetPointerAt(unsigned char* p, void* ptr) { std::memcpy(p, &ptr, sizeof ptr); }

// ArcXDR_pointer over the record pointer stored at `p`. The pointer is written back on
// failure too, so that free mode finds what a failed decode allocated.
int OptionalAt(ArcXDR* xdrs, unsigned char* p, Rec rec) {
  const RecInfo& info = RecordOf(rec);
  void* ptr = PointerAt(p);
  const int ok = ArcXDR_pointer(xdrs, &ptr, info.size, info.proc);
  SetPointerAt(p, ptr);
  return ok;
}

[[nodiscard]] int Credential(ArcXDR* xdrs, char* text, uint32_t levels) {
  if (xdrs->x_op == ARCXDR_OP_FREE) {
    // Nothing to release; the secret itself does not outlive the record.
    explicit_bzero(text, kCredentialSize);
    return 1;
  }
  const uint32_t max = (levels & ARCXDR_LEVEL_7100) != 0 ? kCredentialSize : kShortCredential;
  xdrs->x_cs = ARCXDR_CS_ONES_COMPLEMENT;
  // A cut credential ends on a character boundary, so that it still converts.
  const int ok = vek::xdr::TextFieldCut(xdrs, text, kCredentialSize, max - 1, max);
  xdrs->x_cs = ARCXDR_CS_NONE;
  return ok;
}

class Walker {
 public:
  Walker(ArcXDR* xdrs, uint32_t levels) : xdrs_(xdrs), levels_(levels) {}

  int Run(unsigned char* base, std::span<const Step> steps) {
    const int ok = Steps(base, steps);
    // Groups that travelled before their rows are released after them.
    for (unsigned char* field : release_) OptionalAt(xdrs_, field, Rec::kApplGroup);
    if (group_used_) ArcXDR_SetArcApplicationGroup(xdrs_, nullptr);
    return ok;
  }

 private:
  bool Freeing() const { return xdrs_->x_op == ARCXDR_OP_FREE; }

  void SetGroup(const unsigned char* field) {
    ArcXDR_SetArcApplicationGroup(xdrs_, static_cast<ArcApplGroup*>(PointerAt(field)));
    group_used_ = true;
  }

  [[nodiscard]] int Steps(unsigned char* base, std::span<const Step> steps) {
    int ok = 1;
    for (const Step& s : steps) {
      // Free mode walks on past anything, so that every part is released.
      if (!One(base, s)) {
        ok = 0;
        if (!Freeing()) return 0;
      }
    }
    return ok;
  }

  [[nodiscard]] int One(unsigned char* base, const Step& s) {
    unsigned char* p = base + s.off;
    switch (s.op) {
      case Op::kWord:
        return Scalar<uint32_t>(xdrs_, p, ArcXDR_u_long);
      case Op::kShort:
        return Scalar<int16_t>(xdrs_, p, ArcXDR_short);
      case Op::kByte:
        return ArcXDR_ArcByte(xdrs_, p);
      case Op::kSMMask:
        return ArcXDR_ArcSMMask(xdrs_, p);
      case Op::kDate:
        return Scalar<ArcDateType>(xdrs_, p, ArcXDR_ArcDateType);
      case Op::kString:
        return ArcXDR_string(xdrs_, reinterpret_cast<char**>(p), ARCXDR_NO_MAX);
      case Op::kText:
        return vek::xdr::TextField(xdrs_, reinterpret_cast<char*>(p), s.size, s.size);
      case Op::kCredential:
        assert(s.size == kCredentialSize);
        return Credential(xdrs_, reinterpret_cast<char*>(p), levels_);
      case Op::kOpaque:
        return ArcXDR_opaque(xdrs_, p, s.size);
      case Op::kData:
        return ArcXDR_DATA(xdrs_, reinterpret_cast<char**>(p),
                           reinterpret_cast<uint32_t*>(base + s.off2));
      case Op::kOptional:
        return OptionalAt(xdrs_, p, s.rec);
      case Op::kEmbedded: {
        const RecInfo& info = RecordOf(s.rec);
        return info.proc(xdrs_, p, ARCXDR_NO_MAX);
      }
      case Op::kArray: {
        const RecInfo& info = RecordOf(s.rec);
        void* arr = PointerAt(p);
        const int ok = ArcXDR_array(xdrs_, &arr, reinterpret_cast<uint16_t*>(base + s.off2),
                                    ARC_MAX_ARRAY, info.size, info.proc, 0);
        SetPointerAt(p, arr);
        return ok;
      }
      case Op::kGroup:
        return Group(p);
      case Op::kStreamGroup:
        SetGroup(p);
        return 1;
      case Op::kNewGroup:
        return NewGroup(base, s);
      case Op::kLevel:
        return Steps(base, Freeing() || (levels_ & s.size) != 0 ? s.sub : s.alt);
      case Op::kForm:
        return Form(base, s);
      case Op::kSub:
        return Steps(p, s.sub);
    }
    assert(false && "a step of an operation the walker does not know");
    return 0;
  }

  // The application group of the rows that follow.
  int Group(unsigned char* field) {
    if (Freeing()) {
      release_.push_back(field);
      SetGroup(field);
      return 1;
    }
    const int ok = OptionalAt(xdrs_, field, Rec::kApplGroup);
    SetGroup(field);
    return ok;
  }

  // A bulk handle record: the group travels only when the flag says it is new; otherwise
  // the rows are typed by the group the caller left in the record (the one an earlier
  // record of the same operation sent), which is not this record's to release.
  int NewGroup(unsigned char* base, const Step& s) {
    unsigned char* flag_field = base + s.off2;
    unsigned char* field = base + s.off;
    if (!Scalar<uint32_t>(xdrs_, flag_field, ArcXDR_u_long)) return 0;
    uint32_t flag;
    std::memcpy(&flag, flag_field, sizeof flag);
    if (flag != 0) {
      if (xdrs_->x_op == ARCXDR_OP_DECODE) SetPointerAt(field, nullptr);
      if (Freeing()) {
        release_.push_back(field);
      } else if (!OptionalAt(xdrs_, field, Rec::kApplGroup)) {
        SetGroup(field);
        return 0;
      }
    }
    SetGroup(field);
    return 1;
  }

  // A selector word and the union of its two forms. A decode that switches the form
  // clears the union first: what the other form left there is not this form's fields.
  int Form(unsigned char* base, const Step& s) {
    unsigned char* sel_field = base + s.off;
    unsigned char* u = base + s.off2;
    uint32_t before;
    std::memcpy(&before, sel_field, sizeof before);
    if (!Scalar<uint32_t>(xdrs_, sel_field, ArcXDR_u_long)) return 0;
    uint32_t sel;
    std::memcpy(&sel, sel_field, sizeof sel);
    if (xdrs_->x_op == ARCXDR_OP_DECODE && (before != 0) != (sel != 0)) std::memset(u, 0, s.size);
    return Steps(u, sel != 0 ? s.sub : s.alt);
  }

  ArcXDR* xdrs_;
  uint32_t levels_;
  bool group_used_ = false;
  std::vector<unsigned char*> release_;
};

}  // namespace

int Walk(ArcXDR* xdrs, unsigned char* base, std::span<const Step> steps, uint32_t levels) {
  if (xdrs->x_op != ARCXDR_OP_ENCODE && xdrs->x_op != ARCXDR_OP_DECODE &&
      xdrs->x_op != ARCXDR_OP_FREE) {
    return 0;
  }
  Walker walker(xdrs, xdrs->x_op == ARCXDR_OP_FREE ? kAllLevels : levels);
  return walker.Run(base, steps);
}

}  // namespace vek::protocol
