// What the administration requests (users, groups, printers, system record, storage) share:
// the session user's rights, the security-id text, update stamps and the password rules'
// message.
#ifndef VEK_CS_REQUESTS_ADMIN_INTERNAL_H_
#define VEK_CS_REQUESTS_ADMIN_INTERNAL_H_

#include <string>
#include <vector>

#include "arccs.h"
#include "arcdb.h"
#include "arcrecs.h"
#include "arcxport_client.h"
#include "server_flags.h"

namespace vek::requests {

// Any bit of `mask` in the session user's administrator bits (none without a logon).
bool HasAdmin(const ArcServer* srvr, ArcUsrAdmin mask);
// The session user's administrator bits (0 without a logon).
ArcUsrAdmin SessionAdmin(const ArcServer* srvr);
// True when `uid` is the session user.
bool IsSessionUser(const ArcServer* srvr, ArcId uid);

// The keep-password mode (flags1 0x8000000: user records carry the stored hash) holds only
// for a session user with user administration (0xC).
bool KeepPasswd(ArcServer* srvr);

// 0 when `id` is a whole element of the session's security-id text ("= id", or an element
// of "IN (...)"), else ARCCS_PERMISSIONS (also without a text).
ArcCS CheckSecIdToId(const ArcServer* srvr, ArcId id);

// The or-ed perms of the session's permission entries over user `uid` (0 when none).
ArcUsrGrpIdPerms GetUserGroupId(ArcServer* srvr, ArcId uid);

// The gids of the groups the session user belongs to (empty for a group administrator,
// 0x24, who sees every group), and whether `group` is visible with them.
ArcCS AccessGroupInit(ArcServer* srvr, std::vector<ArcId>* gids);
bool AccessGroup(const ArcServer* srvr, const ArcGroup& group, const std::vector<ArcId>& gids);

// Rebuilds the session's security-id text from the user's groups (inside a unit of work).
ArcCS RebuildSecIds(ArcServer* srvr);

// Removes everything that names user or group `id` (folder permission entries and field
// settings, group and application permission entries, named queries, notes, print options,
// printer permission entries); finding nothing counts as success. Inside a unit of work.
ArcCS IdDelete(ArcServer* srvr, ArcId id);
// Removes the permission entries owned by `id` and, with `about`, those about it.
ArcCS EntriesDelete(ArcServer* srvr, ArcId id, bool about);

// Stamps a changed record with the session user id and the current time (qualifier Z).
void Stamp(const ArcServer* srvr, char (&upd_userid)[129], ArcDateType* upd_date);

// Upper-cases `s` in place.
void Upper(std::string& s);

// The message a password over 8 characters leaves in srvr_msg.
inline constexpr char kPasswdTooLong[] = "Password must not exceed 8 characters in length";

// Writes `text` into srvr_msg.
void SetServerMessage(ArcServer* srvr, const char* text);

// A text wiped before its memory goes back.
struct Secret {
  std::string s;
  Secret() = default;
  explicit Secret(const char* t) : s(t != nullptr ? t : "") {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();
};

// One administration request of the common shape, so that printers, the system record and
// storage bracket it alike: `net` fills the driver's arguments for a network server;
// on a local server `allowed()` (asked inside the bracket) is the rights check, `local` the
// unit of work and `audit` runs after its success. With `list`, a list's end
// (ARCCS_NOT_EXIST from the network server) counts as success.
template <typename Allowed, typename Net, typename Local, typename Audit>
ArcCS AdminRequest(ArcServer* srvr, ArcXPortFunc func, Allowed&& allowed, Net&& net, Local&& local,
                   Audit&& audit, bool list = false) {
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    net(args);
    rc = ArcXPORT_ClientRequest(srvr, func, args);
    if (list && rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  } else if (!allowed()) {
    rc = ARCCS_PERMISSIONS;
  } else {
    rc = ArcDB_Init(srvr);
    if (rc == ARCCS_OKAY) rc = ArcDB_Term(srvr, local());
    if (rc == ARCCS_OKAY) audit();
  }
  return ArcCS_Shutdown(srvr, rc);
}

}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_ADMIN_INTERNAL_H_
