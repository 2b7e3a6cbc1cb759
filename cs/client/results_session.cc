// Results of the session family: logon, server support and version, users, groups and
// their permission ids.
#include <cstdlib>
#include <cstring>
#include <optional>

#include "client/results_internal.h"

namespace vek::client::results {
namespace {

void FreeSecId(ArcSecId* sec_id) {
  if (sec_id == nullptr) return;
  ArcXDR_Free(ArcXDR_ArcSecId, sec_id);
  std::free(sec_id);
}

void FreeSystem(ArcSystem* system) {
  if (system == nullptr) return;
  ArcXDR_Free(ArcXDR_ArcSystem, system);
  std::free(system);
}

// The logon's results: the caller's user record and the server record's logon state.
void Logon(Call& c, ArcXPortRespServerLogin& r) {
  ArcServer* s = c.srvr;
  if (c.args.user != nullptr) *c.args.user = r.user;
  s->msg_info = r.msg_info;
  FreeSecId(s->sec_id);
  s->sec_id = r.sec_id;
  r.sec_id = nullptr;
  if (s->sec_id != nullptr) s->sec_id->usr_time_out = r.user.time_out;
  FreeSystem(s->system);
  s->system = r.system;
  r.system = nullptr;
  s->os_srvr = r.os_srvr;
  s->support = r.support;
  std::memcpy(s->srvr_id, r.srvr_id, sizeof s->srvr_id);
  if (c.args.migr_srvrs != nullptr) {
    *c.args.migr_srvrs = r.migr_srvrs;
    r.migr_srvrs = nullptr;
  }
}

// A user or group returned by an add or update is copied over the caller's record.
template <typename T>
void CopyOver(T* dst, const T* src) {
  if (dst != nullptr && src != nullptr) *dst = *src;
}

// The returned id list replaces the session's.
void Ids(Call& c, char*& ids) {
  if (c.srvr->sec_id == nullptr) return;
  std::free(c.srvr->sec_id->ids);
  c.srvr->sec_id->ids = ids;
  ids = nullptr;
}

}  // namespace

std::optional<Next> DeliverSession(Call& c, ArcXPortResponse& resp) {
  ArcXPortRequestParms& q = c.req.parms;
  ArcXPortResponseParms& r = resp.parms;
  switch (c.func) {
    case XPORT_SERVER_LOGIN:
      Logon(c, r.ServerLogin);
      return Next::kDone;
    case XPORT_SERVER_SUPPORT:
      c.srvr->support = r.ServerSupport.support;
      return Next::kDone;
    case XPORT_USER_ADD:
      // The password result counts on 13 too; the user only on success.
      SetValue(c.args.passwd_rc, r.UserAdd.passwd_rc);
      if (resp.rc == ARCCS_OKAY) CopyOver(q.UserAdd.user, r.UserAdd.user);
      return Next::kDone;
    case XPORT_USER_UPDATE:
      SetValue(c.args.passwd_rc, r.UserUpdate.passwd_rc);
      if (resp.rc == ARCCS_OKAY) CopyOver(q.UserUpdate.user, r.UserUpdate.user);
      return Next::kDone;
    case XPORT_USER_QUERY:
      return Element(c, r.UserQuery.user);
    case XPORT_GROUP_QUERY:
      return Element(c, r.GroupQuery.group);
    case XPORT_GROUP_ADD:
      CopyOver(q.GroupAdd.group, r.GroupAdd.group);
      return Next::kDone;
    case XPORT_GROUP_UPDATE:
      CopyOver(q.GroupUpdate.group, r.GroupUpdate.group);
      return Next::kDone;
    case XPORT_GROUP_DELETE:
      Ids(c, r.GroupDelete.ids);
      return Next::kDone;
    case XPORT_GROUP_ADD_USER:
      Ids(c, r.GroupAddUser.ids);
      return Next::kDone;
    case XPORT_GROUP_DELETE_USER:
      Ids(c, r.GroupDeleteUser.ids);
      return Next::kDone;
    case XPORT_STRING_LENGTH:
      SetValue(c.args.count, r.StringLength.len);
      return Next::kDone;
    case XPORT_USER_GROUP_GET_ID:
      SetValue(c.args.id, r.UserGroupGetId.id);
      return Next::kDone;
    case XPORT_USER_GROUP_ID_QUERY:
      return Element(c, r.UserGroupIdQuery.ug_id);
    case XPORT_SERVER_VERSION:
      Hand(c, r.ServerVersion.version);
      return Next::kDone;
    default:
      return std::nullopt;
  }
}

}  // namespace vek::client::results
