// What the report-distribution requests share: the request's shape with its trace lines, one
// unit of work of the local database, the update stamps and the query walk.
#ifndef VEK_CS_RD_RD_INTERNAL_H_
#define VEK_CS_RD_RD_INTERNAL_H_

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "arccs.h"
#include "arccsrd.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcxport_client.h"

namespace vek::rd {

// The trace rows of the message table.
inline constexpr int32_t kEnter = 1956;
inline constexpr int32_t kLeave = 1957;
inline constexpr int32_t kQueryOk = 1958;
inline constexpr int32_t kQueryFailed = 1959;
inline constexpr int32_t kDeleteOk = 1960;
inline constexpr int32_t kDeleteFailed = 1961;
inline constexpr int32_t kAddOk = 1962;
inline constexpr int32_t kAddFailed = 1963;
inline constexpr int32_t kUpdateOk = 1964;
inline constexpr int32_t kUpdateFailed = 1965;

// The unit name of the audit messages.
inline constexpr char kUnit[] = "vekrdcs";

inline bool IsLocal(const ArcServer* s) { return s->con_info.type == ARC_CONNECT_LOCAL; }

inline std::string Text(int64_t v) { return std::to_string(v); }

// One trace line of this unit with up to three text inserts.
inline void Trace(ArcServer* s, int32_t row, ArcRDRoutine routine, const std::string& a = {},
                  const std::string& b = {}, const std::string& c = {}) {
  vekrdlog(s, row, ARCRD_VEKRDCS, routine, a.c_str(), b.c_str(), c.c_str(), nullptr);
}

// One unit of work of the local database.
template <typename Work>
ArcCS Step(ArcServer* s, Work&& work) {
  const ArcCS rc = ArcDB_Init(s);
  if (rc != ARCCS_OKAY) return rc;
  return ArcDB_Term(s, work());
}

// The shape of every request: the entry line, the bracket, the wire request (`net` fills its
// arguments) or the local work, the leave line. With `list` the end of a list from the
// network server is success.
template <typename Net, typename Local>
ArcCS Request(ArcServer* s, ArcRDRoutine routine, ArcXPortFunc func, Net&& net, Local&& local,
              bool list = false) {
  Trace(s, kEnter, routine);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    net(args);
    rc = ArcXPORT_ClientRequest(s, func, args);
    if (list && rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  } else {
    rc = local();
  }
  rc = ArcCS_Shutdown(s, rc);
  Trace(s, kLeave, routine);
  return rc;
}

// The session's user id into `userid`.
inline void StampUser(const ArcServer* s, char (&userid)[129]) {
  std::memcpy(userid, s->msg_info.userid, sizeof userid);
  userid[sizeof userid - 1] = '\0';
}

// Creation and update stamps of a new record: the user id and one current time for both.
template <typename T>
void StampNew(const ArcServer* s, T* rec) {
  StampUser(s, rec->create_userid);
  StampUser(s, rec->upd_userid);
  rec->create_date = ArcDate_GetCurrent('Z');
  rec->upd_date = rec->create_date;
}

template <typename T>
void StampUpdate(const ArcServer* s, T* rec) {
  StampUser(s, rec->upd_userid);
  rec->upd_date = ArcDate_GetCurrent('Z');
}

// The local walk of a query in one unit of work: `start` fills the first row, `next` each
// further one, each row goes to `func` (freed with `public_free` when it answers non-zero)
// and the last, empty record goes back with `private_free`. `id_of` is the row's id for its
// trace line; `query_id` the query's for the failure line. The end of the list is success.
template <typename T, typename Func, typename Start, typename Next, typename IdOf>
ArcCS LocalQuery(ArcServer* s, ArcRDRoutine routine, Func func, Start&& start, Next&& next,
                 IdOf&& id_of, const std::string& query_id, ArcCS (*public_free)(T*),
                 void (*private_free)(T*)) {
  const ArcCS rc = Step(s, [&] {
    auto* rec = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (rec == nullptr) return ARCCS_MEMORY;
    ArcCS work = start(rec);
    while (work == ARCCS_OKAY) {
      Trace(s, kQueryOk, routine, id_of(*rec));
      if (func(s->pri_cb, rec) != 0) public_free(rec);
      rec = static_cast<T*>(std::calloc(1, sizeof(T)));
      if (rec == nullptr) return ARCCS_MEMORY;
      work = next(rec);
    }
    private_free(rec);
    return work == ARCCS_NOT_EXIST ? ARCCS_OKAY : work;
  });
  if (rc != ARCCS_OKAY) Trace(s, kQueryFailed, routine, Text(rc), query_id);
  return rc;
}

// A list callback of the driver that hands each element to `func` as its record type.
template <typename T>
ArcXPortListFunc ListOf(int (*func)(void*, T*)) {
  return [func](void* pri, void* element) { return func(pri, static_cast<T*>(element)); };
}

// A text field of a record up to its terminator or its end.
template <size_t N>
std::string Field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// The local side of an add, update or delete: `work` (its own units of work), then on success
// the audit message and the success line with the record's id, on failure the failure line
// with the code and the id.
template <typename Work, typename Audit, typename Id>
ArcCS Finish(ArcServer* s, ArcRDRoutine routine, int32_t ok_row, int32_t failed_row, Work&& work,
             Audit&& audit, Id&& id) {
  const ArcCS rc = work();
  if (rc == ARCCS_OKAY) {
    audit();
    Trace(s, ok_row, routine, id());
  } else {
    Trace(s, failed_row, routine, Text(rc), id());
  }
  return rc;
}

// A new record's id and stamps, then its add. A new id is used only when the database handed
// one out.
template <typename T, typename IdField, typename Add>
ArcCS AddWithNewId(ArcServer* s, T* rec, IdField* id_field, Add&& add) {
  ArcIdLong id = 0;
  const ArcCS rc = ArcDB_GetNextRDId(s, &id);
  if (rc != ARCCS_OKAY) return rc;
  *id_field = id;
  StampNew(s, rec);
  return add();
}

}  // namespace vek::rd

#endif  // VEK_CS_RD_RD_INTERNAL_H_
