// Request table, session family: protocol level, acknowledgement and cancel, logon and
// logoff, unified logon, server support and version, users, groups and permission ids.
#include <span>

#include "arcreq.h"
#include "request_shapes.h"

namespace vek::protocol {
namespace {

// ---- Protocol, logon ---------------------------------------------------------------------------

using ReqVersion = ArcXPortReqVersion;
// A single ungated word with an empty answer, so this exchange has the same form whatever level
// mask is in force.
constexpr Step kVersionReq[] = {VEK_W(ReqVersion, version)};

using ReqLogin = ArcXPortReqServerLogin;
using RespLogin = ArcXPortRespServerLogin;
// Both fields must be 129-byte buffers, which the walker asserts. A 30-byte password goes whole to
// a peer with the 7100 bit and is cut to at most 20 bytes and a terminator for others. Free mode
// wipes both buffers.
constexpr Step kLoginReq[] = {VEK_CRED(ReqLogin, userid), VEK_CRED(ReqLogin, passwd)};
// Opaque bytes of a fixed size, passed without the text handling that names and credentials get.
constexpr Step kLoginSrvrId[] = {VEK_OPAQUE(RespLogin, srvr_id)};
// The 2219 gate sits inside the 2209 list, so srvr_id needs both bits. A mask with 2219 but not
// 2209 takes the short form and carries no srvr_id.
constexpr Step kLoginOsInfo[] = {VEK_EMB(RespLogin, os_srvr, kOSInfo),
                                 At(ARCXDR_LEVEL_2219, kLoginSrvrId)};
// Older servers send their operating system only.
constexpr Step kOsWord[] = {VEK_W(ArcOSInfo, os)};
// The offset in kOsWord counts from ArcOSInfo, so the walker first moves its base to os_srvr. A
// decode fills that one word and leaves the rest of os_srvr alone.
constexpr Step kLoginOsOnly[] = {VEK_SUB(RespLogin, os_srvr, kOsWord)};
constexpr Step kLoginSupport[] = {VEK_W(RespLogin, support)};
// Free mode visits this string whatever the peer's level was, so migr_srvrs must be null or an
// allocated string even when nothing arrived for it.
constexpr Step kLoginMigr[] = {VEK_STR(RespLogin, migr_srvrs)};
// Steps stand in wire order, not level order: the 2209 part comes before the 2208 one. A peer with
// just the 2208 bit exchanges user, msg_info, sec_id, system, the os word and support; adding 2209
// replaces the os word with the full os_srvr.
constexpr Step kLoginResp[] = {
    VEK_EMB(RespLogin, user, kUser),
    VEK_EMB(RespLogin, msg_info, kMsgInfo),
    VEK_OPT(RespLogin, sec_id, kSecId),
    VEK_OPT(RespLogin, system, kSystem),
    At(ARCXDR_LEVEL_2209, kLoginOsInfo, kLoginOsOnly),
    At(ARCXDR_LEVEL_2208, kLoginSupport),
    At(ARCXDR_LEVEL_7100, kLoginMigr),
};

// The info form carries the user id as a credential, the data form a security token;
// requests and responses alike.
using Unified = ArcXPortServerUnifiedLogin;
constexpr Step kUnifiedInfo[] = {VEK_CRED(ArcXPortUnifiedInfo, userid)};
// One step covers the buffer pointer and its 32-bit size, which must describe the same bytes.
constexpr Step kUnifiedData[] = {VEK_DATA(ArcXPortUnifiedData, buf, size)};
// The selector travels first and picks one of the two lists, whose offsets count from the start of
// the union. It must still match the union when the record is freed, because free mode uses it to
// choose what to release.
constexpr Step kUnified[] = {VEK_FORM(Unified, data, u, kUnifiedInfo, kUnifiedData)};

constexpr Step kSupportWord[] = {VEK_W(ArcXPortRespServerSupport, support)};
// Without the 2208 bit the answer is empty and support keeps the value it had before the decode.
constexpr Step kSupportResp[] = {At(ARCXDR_LEVEL_2208, kSupportWord)};

constexpr Step kStringLengthReq[] = {VEK_STR(ArcXPortReqStringLength, str)};
constexpr Step kStringLengthResp[] = {VEK_W(ArcXPortRespStringLength, len)};

constexpr Step kServerVersionResp[] = {VEK_OPT(ArcXPortRespServerVersion, version, kServerVersion)};

// ---- Users and groups --------------------------------------------------------------------------

constexpr Step kUserReq[] = {VEK_OPT(ArcXPortReqUser, user, kUser)};
using RespUserPasswd = ArcXPortRespUserPasswd;
// Shared by user add and update; passwd_rc travels even when the user pointer is null.
constexpr Step kUserPasswdResp[] = {VEK_OPT(RespUserPasswd, user, kUser),
                                    VEK_W(RespUserPasswd, passwd_rc)};
using ReqUserUpdate = ArcXPortReqUserUpdate;
// The password goes beside the user record as a credential, so the cut for older peers applies
// here as well, and new_pass follows it uncut.
constexpr Step kUserUpdateReq[] = {VEK_OPT(ReqUserUpdate, user, kUser),
                                   VEK_CRED(ReqUserUpdate, passwd), VEK_W(ReqUserUpdate, new_pass)};
using ReqPrincipal = ArcXPortReqPrincipalQuery;
// User and group queries send the same four filters and differ in their codes and answers.
constexpr Step kPrincipalQueryReq[] = {VEK_STR(ReqPrincipal, usr), VEK_STR(ReqPrincipal, grp),
                                       VEK_W(ReqPrincipal, agid), VEK_W(ReqPrincipal, fid)};
constexpr Step kUserResp[] = {VEK_OPT(ArcXPortRespUser, user, kUser)};

constexpr Step kGroupReq[] = {VEK_OPT(ArcXPortReqGroup, group, kGroup)};
constexpr Step kGroupResp[] = {VEK_OPT(ArcXPortRespGroup, group, kGroup)};
// Group delete and both membership changes answer with this one string instead of a group record.
constexpr Step kIdsResp[] = {VEK_STR(ArcXPortRespIds, ids)};
using ReqGroupUpdate = ArcXPortReqGroupUpdate;
constexpr Step kGroupUpdateReq[] = {VEK_OPT(ReqGroupUpdate, group, kGroup),
                                    VEK_W(ReqGroupUpdate, prev_owner_id)};
using ReqGroupUser = ArcXPortReqGroupUser;
constexpr Step kGroupUserReq[] = {VEK_OPT(ReqGroupUser, group, kGroup),
                                  VEK_OPT(ReqGroupUser, user, kUser)};

// ---- Permission ids ----------------------------------------------------------------------------

constexpr Step kGetIdReq[] = {VEK_W(ArcXPortReqUserGroupGetId, get_user_id)};
constexpr Step kIdResp[] = {VEK_W(ArcXPortRespId, id)};
using ReqUgId = ArcXPortReqUserGroupId;
// Walks the same record as kUgIdReq but stops before perms, so a value left there is not sent on a
// delete.
constexpr Step kUgIdDeleteReq[] = {VEK_OPT(ReqUgId, user, kUser),
                                   VEK_OPT(ReqUgId, owner_user, kUser),
                                   VEK_OPT(ReqUgId, owner_group, kGroup)};
constexpr Step kUgIdReq[] = {VEK_OPT(ReqUgId, user, kUser), VEK_OPT(ReqUgId, owner_user, kUser),
                             VEK_OPT(ReqUgId, owner_group, kGroup), VEK_W(ReqUgId, perms)};
constexpr Step kUgIdQueryReq[] = {VEK_W(ArcXPortReqId, id)};
constexpr Step kUgIdQueryResp[] = {VEK_OPT(ArcXPortRespUserGroupIdQuery, ug_id, kUsrGrpId)};

// Some rows have kNothing on both sides, as Ack, Cancel and ServerLogoff do: for these the code
// alone carries the meaning. Unified logon names one list twice, so a change to kUnified alters
// request and answer together.
constexpr Entry kEntries[] = {
    VEK_CODE(XPORT_VERSION, Version, kVersionReq, kNothing),
    VEK_CODE(XPORT_ACK, Ack, kNothing, kNothing),
    VEK_CODE(XPORT_CANCEL, Cancel, kNothing, kNothing),
    VEK_CODE(XPORT_SERVER_LOGIN, ServerLogin, kLoginReq, kLoginResp),
    VEK_CODE(XPORT_SERVER_LOGOFF, ServerLogoff, kNothing, kNothing),
    VEK_CODE(XPORT_SERVER_DISCONNECT, ServerDisconnect, kNothing, kNothing),
    VEK_CODE(XPORT_USER_ADD, UserAdd, kUserReq, kUserPasswdResp),
    VEK_CODE(XPORT_USER_DELETE, UserDelete, kUserReq, kNothing),
    VEK_CODE(XPORT_USER_UPDATE, UserUpdate, kUserUpdateReq, kUserPasswdResp),
    VEK_CODE(XPORT_USER_QUERY, UserQuery, kPrincipalQueryReq, kUserResp),
    VEK_CODE(XPORT_GROUP_ADD, GroupAdd, kGroupReq, kGroupResp),
    VEK_CODE(XPORT_GROUP_DELETE, GroupDelete, kGroupReq, kIdsResp),
    VEK_CODE(XPORT_GROUP_UPDATE, GroupUpdate, kGroupUpdateReq, kGroupResp),
    VEK_CODE(XPORT_GROUP_QUERY, GroupQuery, kPrincipalQueryReq, kGroupResp),
    VEK_CODE(XPORT_GROUP_ADD_USER, GroupAddUser, kGroupUserReq, kIdsResp),
    VEK_CODE(XPORT_GROUP_DELETE_USER, GroupDeleteUser, kGroupUserReq, kIdsResp),
    VEK_CODE(XPORT_SERVER_UNIFIED_LOGIN, ServerUnifiedLogin, kUnified, kUnified),
    VEK_CODE(XPORT_SERVER_SUPPORT, ServerSupport, kNothing, kSupportResp),
    VEK_CODE(XPORT_STRING_LENGTH, StringLength, kStringLengthReq, kStringLengthResp),
    VEK_CODE(XPORT_USER_GROUP_GET_ID, UserGroupGetId, kGetIdReq, kIdResp),
    VEK_CODE(XPORT_USER_GROUP_ID_ADD, UserGroupIdAdd, kUgIdReq, kNothing),
    VEK_CODE(XPORT_USER_GROUP_ID_DELETE, UserGroupIdDelete, kUgIdDeleteReq, kNothing),
    VEK_CODE(XPORT_USER_GROUP_ID_UPDATE, UserGroupIdUpdate, kUgIdReq, kNothing),
    VEK_CODE(XPORT_USER_GROUP_ID_QUERY, UserGroupIdQuery, kUgIdQueryReq, kUgIdQueryResp),
    VEK_CODE(XPORT_SERVER_VERSION, ServerVersion, kNothing, kServerVersionResp),
};

}  // namespace

// The caller gets a view into the static table above and must not free it.
std::span<const Entry> SessionEntries() { return kEntries; }

}  // namespace vek::protocol
