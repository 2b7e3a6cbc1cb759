// The rights, security-id text and stamps the administration requests share.
#include <cstdlib>
#include <cstring>

#include "admin_internal.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcos.h"
#include "server_flags.h"

namespace vek::requests {
namespace {

constexpr size_t kSecIdsMax = 32767;  // the work buffer of the security-id text

}  // namespace

// explicit_bzero is used because a plain memset on memory about to be released may be optimised
// away.
Secret::~Secret() { explicit_bzero(s.data(), s.size()); }

ArcUsrAdmin SessionAdmin(const ArcServer* srvr) {
  return srvr->sec_id != nullptr ? srvr->sec_id->admin : 0;
}

bool HasAdmin(const ArcServer* srvr, ArcUsrAdmin mask) { return (SessionAdmin(srvr) & mask) != 0; }

bool IsSessionUser(const ArcServer* srvr, ArcId uid) {
  return srvr->sec_id != nullptr && srvr->sec_id->uid == uid;
}

bool KeepPasswd(ArcServer* srvr) {
  return (LoadFlags1(srvr) & SRVR_FLAGS_KEEP_PASSWD) != 0 && HasAdmin(srvr, 0xC);
}

ArcCS CheckSecIdToId(const ArcServer* srvr, ArcId id) {
  if (srvr->sec_id == nullptr || srvr->sec_id->ids == nullptr) return ARCCS_PERMISSIONS;
  const std::string ids = srvr->sec_id->ids;
  const std::string n = std::to_string(id);
  if (ids == "= " + n) return ARCCS_OKAY;
  if (ids.rfind("IN (", 0) != 0) return ARCCS_PERMISSIONS;
  // Matching digits are not enough, as an id can sit inside a longer one. For id 12 in "IN (112,
  // 12)" the first hit has a '1' before it and is skipped; the second stands between ", " and ")"
  // and matches.
  for (size_t pos = ids.find(n); pos != std::string::npos; pos = ids.find(n, pos + 1)) {
    const bool starts = (pos >= 1 && ids[pos - 1] == '(') ||
                        (pos >= 2 && ids[pos - 2] == ',' && ids[pos - 1] == ' ');
    const size_t end = pos + n.size();
    const bool ends = end < ids.size() && (ids[end] == ',' || ids[end] == ')');
    if (starts && ends) return ARCCS_OKAY;
  }
  return ARCCS_PERMISSIONS;
}

ArcUsrGrpIdPerms GetUserGroupId(ArcServer* srvr, ArcId uid) {
  if (srvr->sec_id == nullptr) return 0;
  ArcUsrGrpIdPerms perms = 0;
  ArcUsrGrpId e{};
  for (ArcCS rc = ArcDB_UserGroupIdQuery(srvr, uid, srvr->sec_id->ids, &e); rc == ARCCS_OKAY;
       rc = ArcDB_UserGroupIdQueryNext(srvr, &e)) {
    perms |= e.perms;
  }
  return perms;
}

ArcCS AccessGroupInit(ArcServer* srvr, std::vector<ArcId>* gids) {
  gids->clear();
  // Both cases leave gids empty because AccessGroup decides them without the list: a 0x24
  // administrator sees the group, a session without a logon does not.
  if (HasAdmin(srvr, 0x24) || srvr->sec_id == nullptr) return ARCCS_OKAY;
  ArcGroup g{};
  ArcCS rc = ArcDB_GroupQuery(srvr, nullptr, nullptr, srvr->sec_id->uid, &g);
  for (; rc == ARCCS_OKAY; rc = ArcDB_GroupQueryNext(srvr, &g)) {
    // Grown 100 at a time, as the database hands out at most 2048 groups per query.
    if (gids->size() == gids->capacity()) gids->reserve(gids->size() + 100);
    gids->push_back(g.gid);
  }
  // ARCCS_NOT_EXIST is the normal end of the walk; another code goes to the caller, with gids
  // holding the groups read so far.
  return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

bool AccessGroup(const ArcServer* srvr, const ArcGroup& group, const std::vector<ArcId>& gids) {
  if (HasAdmin(srvr, 0x24)) return true;
  if (srvr->sec_id == nullptr) return false;
  if (group.id == srvr->sec_id->uid) return true;
  for (ArcId g : gids) {
    if (g == group.gid || g == group.id) return true;
  }
  return false;
}

ArcCS RebuildSecIds(ArcServer* srvr) {
  if (srvr->sec_id == nullptr) return ARCCS_OKAY;
  const ArcId uid = srvr->sec_id->uid;
  std::string ids = "IN (" + std::to_string(uid);
  bool any = false;
  ArcGroup g{};
  for (ArcCS rc = ArcDB_GroupQuery(srvr, nullptr, nullptr, uid, &g); rc == ARCCS_OKAY;
       rc = ArcDB_GroupQueryNext(srvr, &g)) {
    ids += ", " + std::to_string(g.gid);
    any = true;
    // Stops at 32766 characters: the longest text that passes, 32765, still has room for ")" and
    // the terminator within 32767.
    if (ids.size() >= kSecIdsMax - 1) return ARCCS_MEMORY;
  }
  // User 12 in groups 5 and 9 gets "IN (12, 5, 9)"; without groups the text is "= 12".
  // CheckSecIdToId compares these shapes literally, so the spacing must stay the same in both.
  ids = any ? ids + ")" : "= " + std::to_string(uid);
  // Copied before the old text is freed, so running out of memory leaves the session's text in
  // place.
  char* text = strdup(ids.c_str());
  if (text == nullptr) return ARCCS_MEMORY;
  std::free(srvr->sec_id->ids);
  srvr->sec_id->ids = text;
  return ARCCS_OKAY;
}

void Stamp(const ArcServer* srvr, char (&upd_userid)[129], ArcDateType* upd_date) {
  std::memcpy(upd_userid, srvr->msg_info.userid, sizeof upd_userid);
  upd_userid[sizeof upd_userid - 1] = '\0';
  *upd_date = ArcDate_GetCurrent('Z');
}

void Upper(std::string& s) {
  // The cast keeps bytes above 0x7F from reaching ArcOS_toupper as negative numbers where char is
  // signed.
  for (char& c : s) c = static_cast<char>(ArcOS_toupper(static_cast<unsigned char>(c)));
}

void SetServerMessage(ArcServer* srvr, const char* text) {
  std::strncpy(srvr->srvr_msg, text, sizeof srvr->srvr_msg - 1);
  // strncpy writes no terminator when the text fills the space it is given, so a longer text is
  // cut and ended here.
  srvr->srvr_msg[sizeof srvr->srvr_msg - 1] = '\0';
}

}  // namespace vek::requests
