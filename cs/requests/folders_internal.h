// What the folder, group and note requests share: the rights of the session, the group
// query one group at a time, the narrowing of an opened folder's groups, and the texts that
// carry names and values into database conditions.
#ifndef VEK_CS_REQUESTS_FOLDERS_INTERNAL_H_
#define VEK_CS_REQUESTS_FOLDERS_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "arcdate.h"
#include "arcdb.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

namespace vek::requests {

// Any of `bits` in the session's administrator bits.
bool Admin(const ArcServer* srvr, uint16_t bits);
// The session's security-id text (null when not logged on).
const char* SessionIds(const ArcServer* srvr);

// The server a request runs on: the migration server's record when one is given.
inline ArcServer* On(ArcServer* srvr, ArcMigrServer* migr) {
  return migr != nullptr ? &migr->srvr : srvr;
}

// `text` as an SQL string literal: in single quotes, each quote inside doubled.
std::string Quoted(const std::string& text);
// The name condition of a group lookup on a migration server: "= 'NAME'", or "=='NAME'"
// padded to 8 characters for a mainframe-edition version 2 server; quotes doubled.
std::string NameCondition(const char* name, bool xqtorvv2);

// Narrows `appl_grp` (of more than one application) to the applications folder `fid`
// allows: removes the others with their aliases and adds "appid IN (...)" to the
// restriction (an old one parenthesised). ARCCS_FAILED when the text cannot be built (no
// application-id field, a numeric field whose alias is no number, nothing allowed): the
// group is then left out of the folder.
ArcCS FolderApplRemove(ArcServer* srvr, ArcFid fid, ArcApplGroup* appl_grp);

// The text of the narrowing restriction alone: `old` (parenthesised) " AND ", the field,
// " IN (" and the values; nullopt when a value does not fit the field's type.
std::optional<std::string> Restriction(const char* old, const ArcFieldFixedInfo& field,
                                       const std::vector<std::string>& aliases);

// The permission check of group `agid` for the caller kind of `uid_ws` into *id_info;
// `appl_grp` is the group the permission exit is told about.
ArcCS ApplGroupPermsCheck(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAgid agid, int32_t query,
                          const char* uid_ws, ArcIdApplGroup* id_info);
// One group of a group query (`start` for the first) into *appl_grp, checked and, as asked,
// with its group information and applications. ARCCS_NOT_EXIST after the last.
ArcCS ApplGroupQueryOne(ArcServer* srvr, ArcId uid, const char* ids, const char* app_grp,
                        const char* app, ArcFid fid, ArcMigrServer* migr_srvr, bool start,
                        bool get_ag_info, bool get_ag_app, bool get_ag_app_xtra, int32_t query,
                        ArcApplGroup* appl_grp);

// Whether a non-administrator sees the permission entry of `id`.
bool IdAccess(ArcServer* srvr, ArcId id);

// Stamps a changed folder, group or application record with the session user id (cut to
// the field, the rest of the field left as it was) and the current time (qualifier Z). The
// administration records use Stamp of admin_internal.h, which copies the whole field.
template <size_t N>
void StampUpdate(ArcServer* srvr, char (&userid)[N], ArcDateType* date) {
  const size_t n = strnlen(srvr->msg_info.userid, N - 1);
  std::memcpy(userid, srvr->msg_info.userid, n);
  userid[n] = '\0';
  *date = ArcDate_GetCurrent('Z');
}

// A local folder or group request in its unit of work: the rights, then the work, then the
// audit row when both went well. One form, so every such request ends its unit alike.
template <typename Rights, typename Work, typename Audit>
ArcCS LocalWork(ArcServer* srvr, Rights rights, Work work, Audit audit) {
  ArcCS rc = ArcDB_Init(srvr);
  if (rc != ARCCS_OKAY) return rc;
  rc = rights();
  if (rc == ARCCS_OKAY) rc = work();
  rc = ArcDB_Term(srvr, rc);
  if (rc == ARCCS_OKAY) audit();
  return rc;
}

}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_FOLDERS_INTERNAL_H_
