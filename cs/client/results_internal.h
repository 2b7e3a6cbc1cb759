// Delivery of single and list results, shared by the record families: the results of one
// response go into the caller's records, the server record, returned pointers or
// callbacks. One function per family, as the request table is split.
#ifndef VEK_CS_CLIENT_RESULTS_INTERNAL_H_
#define VEK_CS_CLIENT_RESULTS_INTERNAL_H_

#include <cstddef>
#include <cstring>
#include <optional>

#include "client/client_internal.h"

namespace vek::client::results {

// Whether a list continues: kMore when the response carried an element.
enum class [[nodiscard]] Next{kDone, kMore};

// Hands one list element to the caller's callback. Kept elements leave the response;
// the others are released with it.
template <typename T>
[[nodiscard]] Next Element(Call& c, T*& elem) {
  if (elem == nullptr) return Next::kDone;
  if (c.args.cb && c.args.cb(c.srvr->pri_cb, elem) == 0) elem = nullptr;
  return Next::kMore;
}

// A list element that lives on a migration server.
template <typename T>
[[nodiscard]] Next MigrElement(Call& c, T*& elem) {
  if (elem != nullptr) elem->migr_srvr = c.args.migr_srvr;
  return Element(c, elem);
}

// A single returned record or string: the caller owns it.
template <typename T>
void Hand(Call& c, T*& p) {
  if (c.args.result == nullptr) return;
  *c.args.result = p;
  p = nullptr;
}

template <size_t N>
void CopyText(char (&dst)[N], const char (&src)[N]) {
  std::memcpy(dst, src, N);
  dst[N - 1] = '\0';
}

// The update stamps an administered record gets back (at level 7100 for the archive's
// records; below it nothing travels and the record keeps its own).
template <typename R>
void Updated(Call& c, R* rec, const char (&userid)[129], ArcDateType date) {
  if (rec == nullptr || c.x->mod_7100 == 0) return;
  CopyText(rec->upd_userid, userid);
  rec->upd_date = date;
}

// Creation and update stamps of a report-distribution record (they always travel).
template <typename R, typename S>
void Stamps(R* rec, const S& s) {
  if (rec == nullptr) return;
  CopyText(rec->create_userid, s.create_userid);
  rec->create_date = s.create_date;
  CopyText(rec->upd_userid, s.upd_userid);
  rec->upd_date = s.upd_date;
}

template <typename T>
void SetValue(T* place, T value) {
  if (place != nullptr) *place = value;
}

// The families. Each delivers the results of a response to one of its own codes and says
// whether a list goes on; nothing for a code of another family.
std::optional<Next> DeliverSession(Call& c, ArcXPortResponse& resp);
std::optional<Next> DeliverFolders(Call& c, ArcXPortResponse& resp);
std::optional<Next> DeliverStorage(Call& c, ArcXPortResponse& resp);
std::optional<Next> DeliverDocs(Call& c, ArcXPortResponse& resp);
std::optional<Next> DeliverRd(Call& c, ArcXPortResponse& resp);

}  // namespace vek::client::results

#endif  // VEK_CS_CLIENT_RESULTS_INTERNAL_H_
