// Request dispatch: answers one decoded request by calling its request-layer function on
// the served record with the request's arguments, streaming rows and data back through the
// callbacks, and leaving the final response in the connection state.
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

#include "arccomp.h"
#include "arccs.h"
#include "arccs_docs.h"
#include "arccsrd.h"
#include "arcdate.h"
#include "arcreq.h"
#include "arcxdr.h"
#include "arcxport.h"
#include "arcxport_server.h"
#include "serving_internal.h"

namespace vek::serving {
namespace {

// The peer levels a version request may offer.
constexpr ArcXPortVersion kLevels[] = {7112, 7110, 7100, 2219, 2210, 22014,
                                       2209, 2208, 2207, 2114, 210};

// The match is exact, with no rounding to a neighbouring level: 2210 is accepted, while 2211 is
// refused although 2210 and 2219 are both listed. A new level takes effect by being added to
// kLevels; the order of the table does not matter to this scan.
bool KnownLevel(ArcXPortVersion v) {
  for (ArcXPortVersion l : kLevels) {
    if (l == v) return true;
  }
  return false;
}

// The callers in Login and DocQuery read fields of the result without testing it, so the stream in
// pri must already have its transport state attached. ArcXPORT_ServerRequestProcess fetches the
// same state itself and does test it.
ArcXportXDR* Xport(ArcXPortPri* pri) { return ArcXPORTP_State(pri->xdrs); }

// The security-id text of the served logon, which replaces any the request names: the
// permissions are the archive's, formed at logon, never the peer's claim.
const char* Ids(const ArcServer* srvr) {
  // Gives null when no security id is attached to the record; the text stays owned by the record,
  // so callers may pass it on but not free it.
  return srvr->sec_id != nullptr ? srvr->sec_id->ids : nullptr;
}

// The security-id text of the record, moved into a response (the record keeps none).
char* TakeIds(ArcServer* srvr) {
  // Ownership moves with the pointer. Clearing the field leaves one owner, the response, and a
  // second call gives null until something fills the text again. Call it after the request-layer
  // function, so that it takes the text as that function left it.
  if (srvr->sec_id == nullptr) return nullptr;
  char* ids = srvr->sec_id->ids;
  srvr->sec_id->ids = nullptr;
  return ids;
}

// Takes the pointer by reference so that the source can be cleared in the same step. The request
// and the response are separate structures, and a record reachable from both could be freed twice.
// A null source simply yields null.
template <typename T>
T* Move(T*& from) {
  T* p = from;
  from = nullptr;
  return p;
}

// Copies a fixed 129 bytes rather than a string, so both user-id buffers must be at least that
// long, whatever the length of the name in them.
void Stamp(char* to_userid, ArcDateType* to_date, const char* userid, ArcDateType date) {
  std::memcpy(to_userid, userid, 129);
  *to_date = date;
}

// The creation and update stamps a report-distribution add or update answers with (an add
// also answers the new record's id).
template <typename Out, typename R>
void Stamps(Out& out, const R& rec) {
  // Works by field name alone: Out and R can be unrelated types as long as both have the four
  // create and update fields. Records that answer with an update stamp only go through Stamp
  // directly.
  Stamp(out.create_userid, &out.create_date, rec.create_userid, rec.create_date);
  Stamp(out.upd_userid, &out.upd_date, rec.upd_userid, rec.upd_date);
}

// A name the peer gives for a server file or a stored object never leaves the place the
// archive keeps them: no directory separator, no parent step.
bool UnsafeName(const char* name) {
  // A null name passes, since there is nothing to look up. The parent-step test looks for two dots
  // anywhere, so "a..b" is refused as well as "..", while "a.b" passes. The storage cases and the
  // file retrieval call this before their request-layer function, so a refused name reaches
  // neither.
  return name != nullptr &&
         (std::strchr(name, '/') != nullptr || std::strstr(name, "..") != nullptr);
}

// The permissions and query restriction of the group a request names, from the archive's
// tables for the served logon: what the peer's copy of the record claims does not count.
ArcCS Vouch(ArcServer* srvr, ArcApplGroup* g) {
  // Requests for which GroupOf finds no group come here with null and pass straight through.
  if (g == nullptr) return ARCCS_OKAY;
  ArcApplGroup* stored = nullptr;
  // Of the peer's record just the agid is used for the lookup; the security ids come from the
  // served logon.
  const ArcCS rc = ArcCS_ApplGroupGetInfo(srvr, g->agid, Ids(srvr), &stored);
  // A lookup that succeeds without yielding a group counts as a refusal. Both failure returns come
  // before g is touched, so the request's record is still whole when it is freed.
  if (rc != ARCCS_OKAY || stored == nullptr) return rc != ARCCS_OKAY ? rc : ARCCS_PERMISSIONS;
  // The order matters here. The peer's restriction text is freed before the assignment overwrites
  // the pointer to it. The assignment copies the pointer, not the text, so the stored record gives
  // up its pointer before ArcCS_ApplGroupFree; otherwise g would be left pointing at freed memory.
  std::free(g->id_info.q_restrict);
  g->id_info = stored->id_info;
  stored->id_info.q_restrict = nullptr;
  ArcCS_ApplGroupFree(stored);
  return ARCCS_OKAY;
}

// The application group of the requests whose rights its permission entry decides.
ArcApplGroup* GroupOf(ArcXPortRequest& req) {
  // A request code missing from this switch falls to the default and yields null, which Vouch lets
  // pass. A new code whose rights rest on the group's permission entry therefore has to be added
  // here as well as in Dispatch.
  ArcXPortRequestParms& in = req.parms;
  switch (req.func) {
    case XPORT_DOC_QUERY:
    case XPORT_DOC_QUERY1:
    case XPORT_DOC_QUERY2:
      return in.DocQuery.appl_grp;
    case XPORT_DOC_GET:
    case XPORT_DOC_GET1:
      return in.DocGet.appl_grp;
    case XPORT_DOC_ADD:
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2:
      // The header is one arm of a union, and a zero doc means it is not the arm in use, so no
      // group pointer may be read from it.
      return in.DocAdd.doc == 0 ? nullptr : in.DocAdd.u.Header.appl_grp;
    case XPORT_DOC_DELETE:
      return in.DocDelete.appl_grp;
    case XPORT_DOC_UPDATE:
      return in.DocUpdate.appl_grp;
    case XPORT_DOC_PRINTER_OPTIONS:
      return in.DocPrinterOptions.appl_grp;
    case XPORT_RES_GET:
      return in.ResGet.appl_grp;
    case XPORT_ANN_ADD:
    case XPORT_ANN_DELETE:
    case XPORT_ANN_UPDATE:
      // The three annotation codes are read through the AnnAdd member, which needs appl_grp to sit
      // at the same place in the add, delete and update requests.
      return in.AnnAdd.appl_grp;
    case XPORT_SEGMENT_IMPORT:
      return in.SegmentImport.appl_grp;
    default:
      return nullptr;
  }
}

// Runs the logon, then moves what it produced out of the record into the response.
// ARCCS_PASSWD_CHNG counts as a logon alongside ARCCS_OKAY: both get a fresh identity and a filled
// response. Any other code clears the response, releases what the logon attached and sets done.
// Either way the record leaves with the system it came with and no security id.
ArcCS Login(ArcServer* srvr, ArcXPortPri* pri, ArcXPortRequest& req, ArcXPortResponse& resp,
            int32_t* done) {
  // Remembered so that a system attached by the logon can be told from the one the record already
  // had. The first has to be handed over or freed, the second must stay.
  ArcSystem* const kept_system = srvr->system;
  ArcXPortRespServerLogin& out = resp.parms.ServerLogin;
  ArcCS rc = ARCCS_OKAY;
  // A peer below 2219 presents no server identity with its requests, so nothing could tie
  // its later requests to this logon.
  if ((srvr->clnt_flags & 0x06) != 0 || Xport(pri)->mod_2219 == 0) {
    // The refusal comes before ArcCS_ServerLogin is called, so no password is checked for such a
    // peer. It then takes the same failure path as a wrong password.
    rc = ARCCS_VERSION;
  } else {
    rc = ArcCS_ServerLogin(srvr, req.parms.ServerLogin.userid, req.parms.ServerLogin.passwd,
                           &out.user);
  }
  // Both password copies are wiped on every path, the version refusal included. explicit_bzero is
  // used because a compiler may drop an ordinary memset on memory it sees no later read of.
  explicit_bzero(req.parms.ServerLogin.passwd, sizeof req.parms.ServerLogin.passwd);
  explicit_bzero(out.user.passwd, sizeof out.user.passwd);
  if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) {
    // The identity the peer presents again with every request: unguessable, never the
    // peer's own.
    if (RAND_bytes(srvr->srvr_id, sizeof srvr->srvr_id) != 1) {
      // Without random bytes there is no usable identity, so the logon is turned into a failure
      // here. This has to happen before the test below, which then undoes the logon like any other
      // failed one.
      rc = ARCCS_FAILED;
    }
  }
  if (rc != ARCCS_OKAY && rc != ARCCS_PASSWD_CHNG) {
    *done = 1;
    // The logon may have written user details or a message before failing, so these fields are
    // cleared rather than sent half filled.
    std::memset(&out.user, 0, sizeof out.user);
    std::memset(&out.msg_info, 0, sizeof out.msg_info);
    // The comparison leaves the record's security id alone if the response already holds the same
    // pointer. The contents go first through ArcXDR_Free, then the block itself is freed.
    if (srvr->sec_id != nullptr && srvr->sec_id != out.sec_id) {
      ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
      std::free(srvr->sec_id);
    }
    // Frees a system only if the logon put a new one in place; the kept one is restored further
    // down and remains in use.
    if (srvr->system != kept_system) ArcCS_SystemFree(srvr->system);
    out.sec_id = nullptr;
    out.system = nullptr;
    out.support = 0;
    std::memset(out.srvr_id, 0, sizeof out.srvr_id);
  } else {
    out.msg_info = srvr->msg_info;
    out.sec_id = srvr->sec_id;
    // Null tells that the logon attached no new system. Passing the kept one instead would give
    // the response a pointer to something the record still owns.
    out.system = srvr->system != kept_system ? srvr->system : nullptr;
    out.support = srvr->support;
    std::memcpy(out.srvr_id, srvr->srvr_id, sizeof out.srvr_id);
  }
  // Filled on failure too, after the branch that clears the other fields.
  out.os_srvr = srvr->os_srvr;
  // On success the response now holds these pointers, and on failure they may point at freed
  // memory. Restoring the system and clearing sec_id covers both, so nothing is left with two
  // owners or dangling.
  srvr->system = kept_system;
  srvr->sec_id = nullptr;
  return rc;
}

// Prepares the callback state, drops the searches an older code does not have, and runs the query.
// It changes the request in place, so the caller in Dispatch saves the structure beforehand and
// puts it back afterwards.
ArcCS DocQuery(ArcServer* srvr, ArcXPortPri* pri, ArcXPortRequest& req) {
  ArcXportXDR* x = Xport(pri);
  // ArcXPORT_ServerRequestProcess may have switched compression on for this request; this flag
  // turns it off again for document queries alone. Peers without level 2208 are skipped, since it
  // was not switched on for them there.
  if (x->mod_2208 != 0 && (srvr->con_info.flags2 & SRVR_FLAGS2_NO_COMPRESS_DOCQ) != 0) {
    ArcXPORTP_XDRCompression(pri->xdrs, 0);
  }
  ArcXPortReqDocQuery& q = req.parms.DocQuery;
  // Set before the query starts, because doc_query_func is called while it runs and the group and
  // request code are part of the state kept for the callbacks.
  pri->u.appl_grp = q.appl_grp;
  pri->u.func = req.func;
  // The three codes share one request structure. XPORT_DOC_QUERY runs with neither search,
  // XPORT_DOC_QUERY1 keeps the text search but has no annotation search, and XPORT_DOC_QUERY2 uses
  // both as received.
  if (req.func == XPORT_DOC_QUERY) {
    q.text_search = nullptr;
    q.ann_search = nullptr;
    q.search_type = 0;
  } else if (req.func == XPORT_DOC_QUERY1) {
    q.ann_search = nullptr;
  }
  // The pointers cleared above are still the request's to free: keep the originals aside.
  if (x->funcs.options != nullptr) x->funcs.options(x->com_pri, 1);
  const ArcCS rc = ArcCS_DocQuery(srvr, q.appl_grp, q.sql, q.seg, q.text_search, q.ann_search,
                                  q.search_type, q.ann_type, 0, doc_query_func);
  // Takes back the option switched on just before the query. There is no return between the two
  // calls, so a failed query resets it as well.
  if (x->funcs.options != nullptr) x->funcs.options(x->com_pri, 0);
  return rc;
}

// The transfer compression of a retrieval: the stored type, the type the client asked
// for and the stored length decide.
void ChooseCompression(const ArcServer* srvr, int32_t stored, uint32_t len, ArcCompressType* asked,
                       ArcCompressType* sent) {
  *sent = *asked;
  // With compression disabled for the connection, sent keeps the value copied from asked, and the
  // stored type and length play no part.
  if ((srvr->con_info.flags1 & SRVR_FLAGS_NO_COMPRESS) != 0) return;
  // Both types are passed by address, and the callers use both afterwards: sent goes into the
  // response and the callback state, asked into the retrieval call. Either may therefore differ
  // from what the peer wrote in its request.
  ArcCOMP_CompType(stored, asked, sent, len);
}

// The return value is the request's own result code. done is written by a few cases only (version,
// failed logons, logoff, disconnect and unknown codes), so the caller must give it a value first.
// Pointers in the request stay the request's to free unless a case moves them into the response
// and clears them.
ArcCS Dispatch(ArcServer* srvr, ArcXPortPri* pri, ArcXPortRequest& req, ArcXPortResponse& resp,
               int32_t* done) {
  ArcXPortRequestParms& in = req.parms;
  ArcXPortResponseParms& out = resp.parms;
  // Placed ahead of the switch so that the cases named in GroupOf work on the archive's
  // permissions and not on the peer's. A refusal here runs no request-layer function and leaves
  // done as it was.
  if (const ArcCS rc = Vouch(srvr, GroupOf(req)); rc != ARCCS_OKAY) return rc;
  switch (req.func) {
    case XPORT_VERSION:
      // The answer is a plain yes or no: offering 2210 gives ARCCS_OKAY with done 0, offering 2211
      // gives ARCCS_VERSION with done 1. No other level is proposed in return.
      if (KnownLevel(in.Version.version)) {
        *done = 0;
        return ARCCS_OKAY;
      }
      *done = 1;
      return ARCCS_VERSION;
    case XPORT_ACK:
      // An acknowledgement is not a request to be answered in its own right. It is reported as a
      // logic error, but done is not set, unlike for the unknown codes at the end of the switch.
      return ARCCS_LOGIC_ERROR;
    case XPORT_CANCEL:
      ArcCS_Cancel(srvr);
      // Answers ARCCS_CANCEL whatever the cancel call itself does.
      return ARCCS_CANCEL;
    case XPORT_SERVER_LOGIN:
      return Login(srvr, pri, req, resp, done);
    case XPORT_SERVER_LOGOFF: {
      const ArcCS rc = ArcCS_ServerLogoff(srvr);
      // This is the server record that came with the request, not the served one. Its security id
      // is released here and the pointer cleared, so that a later release of the request finds
      // nothing left to free. done is set even if the logoff reports an error, and that error is
      // still returned.
      if (ArcServer* own = req.arc_srvr; own != nullptr && own->sec_id != nullptr) {
        ArcXDR_Free(ArcXDR_ArcSecIdOld, own->sec_id);
        std::free(own->sec_id);
        own->sec_id = nullptr;
      }
      *done = 1;
      return rc;
    }
    case XPORT_SERVER_DISCONNECT:
      *done = 1;
      return ArcCS_ServerDisconnect(srvr);
    case XPORT_SERVER_UNIFIED_LOGIN: {
      const ArcCS rc = ArcCSP_ServerUnifiedLogin(
          srvr, in.ServerUnifiedLogin.u.Info.userid, out.ServerUnifiedLogin.u.Info.userid,
          server_unified_login_recv, server_unified_login_send);
      // A failed exchange ends the connection, as a failed logon does in Login. On success done is
      // left alone, so further requests can follow.
      if (rc != ARCCS_OKAY) *done = 1;
      out.ServerUnifiedLogin.data = 0;
      return rc;
    }
    case XPORT_SERVER_SUPPORT: {
      const ArcCS rc = ArcCS_ServerSupport(srvr);
      // The support value is read from the record after the call, so the answer reflects what the
      // call left there, even when it failed.
      out.ServerSupport.support = srvr->support;
      return rc;
    }
    case XPORT_STRING_LENGTH: {
      // The request layer counts in size_t, while the response field has 32 bits, hence the local
      // and the cast. Starting from 0 gives a defined length if the call fails before writing one.
      size_t len = 0;
      const ArcCS rc = ArcCS_StringLength(srvr, in.StringLength.str, &len);
      out.StringLength.len = static_cast<uint32_t>(len);
      return rc;
    }
    case XPORT_SERVER_VERSION:
      return ArcCS_ServerVersion(srvr, &out.ServerVersion.version);

    // ---- Users, groups, permission ids
    case XPORT_USER_ADD: {
      // The add works on the request's own record, which then travels back whole in the response
      // with whatever the call wrote into it. It moves on failure too, so the response is what has
      // to be freed in either case.
      const ArcCS rc = ArcCS_UserAdd(srvr, in.UserAdd.user, &out.UserAdd.passwd_rc);
      out.UserAdd.user = Move(in.UserAdd.user);
      return rc;
    }
    case XPORT_USER_DELETE:
      return ArcCS_UserDelete(srvr, in.UserDelete.user);
    case XPORT_USER_UPDATE: {
      // A null password stands for "leave it as it is". The buffer in the request exists either
      // way, so passing it without looking at new_pass could set a password the peer did not send.
      const ArcCS rc = ArcCS_UserUpdate(
          srvr, in.UserUpdate.user, in.UserUpdate.new_pass != 0 ? in.UserUpdate.passwd : nullptr,
          &out.UserUpdate.passwd_rc);
      // Wiped after its last use and before the response is formed, whatever the result of the
      // update.
      explicit_bzero(in.UserUpdate.passwd, sizeof in.UserUpdate.passwd);
      out.UserUpdate.user = Move(in.UserUpdate.user);
      return rc;
    }
    case XPORT_USER_QUERY:
      return ArcCS_UserQuery(srvr, in.UserQuery.usr, in.UserQuery.grp, in.UserQuery.agid,
                             in.UserQuery.fid, user_query_func);
    case XPORT_GROUP_ADD: {
      const ArcCS rc = ArcCS_GroupAdd(srvr, in.GroupAdd.group);
      out.GroupAdd.group = Move(in.GroupAdd.group);
      return rc;
    }
    case XPORT_GROUP_DELETE: {
      const ArcCS rc = ArcCS_GroupDelete(srvr, in.GroupDelete.group);
      // The ids text is taken after the delete and regardless of its result. From here until it is
      // filled again, Ids gives null for this record. The two membership requests below do the
      // same.
      out.GroupDelete.ids = TakeIds(srvr);
      return rc;
    }
    case XPORT_GROUP_UPDATE: {
      const ArcCS rc = ArcCS_GroupUpdate(srvr, in.GroupUpdate.group, in.GroupUpdate.prev_owner_id);
      out.GroupUpdate.group = Move(in.GroupUpdate.group);
      return rc;
    }
    case XPORT_GROUP_QUERY:
      return ArcCS_GroupQuery(srvr, in.GroupQuery.usr, in.GroupQuery.grp, in.GroupQuery.agid,
                              in.GroupQuery.fid, group_query_func);
    case XPORT_GROUP_ADD_USER: {
      const ArcCS rc = ArcCS_GroupAddUser(srvr, in.GroupAddUser.group, in.GroupAddUser.user);
      out.GroupAddUser.ids = TakeIds(srvr);
      return rc;
    }
    case XPORT_GROUP_DELETE_USER: {
      const ArcCS rc =
          ArcCS_GroupDeleteUser(srvr, in.GroupDeleteUser.group, in.GroupDeleteUser.user);
      out.GroupDeleteUser.ids = TakeIds(srvr);
      return rc;
    }
    case XPORT_USER_GROUP_GET_ID:
      // One request code serves both kinds of id; the flag picks the function, and both write to
      // the same response field.
      return in.UserGroupGetId.get_user_id != 0 ? ArcCS_UserGetId(srvr, &out.UserGroupGetId.id)
                                                : ArcCS_GroupGetId(srvr, &out.UserGroupGetId.id);
    case XPORT_USER_GROUP_ID_ADD:
      return ArcCS_UserGroupIdAdd(srvr, in.UserGroupIdAdd.user, in.UserGroupIdAdd.owner_user,
                                  in.UserGroupIdAdd.owner_group, in.UserGroupIdAdd.perms);
    case XPORT_USER_GROUP_ID_DELETE:
      return ArcCS_UserGroupIdDelete(srvr, in.UserGroupIdDelete.user,
                                     in.UserGroupIdDelete.owner_user,
                                     in.UserGroupIdDelete.owner_group);
    case XPORT_USER_GROUP_ID_UPDATE:
      return ArcCS_UserGroupIdUpdate(srvr, in.UserGroupIdUpdate.user,
                                     in.UserGroupIdUpdate.owner_user,
                                     in.UserGroupIdUpdate.owner_group, in.UserGroupIdUpdate.perms);
    case XPORT_USER_GROUP_ID_QUERY:
      return ArcCS_UserGroupIdQuery(srvr, in.UserGroupIdQuery.id, user_group_id_query_func);

    // ---- Folders, application groups, applications
    case XPORT_FOLDER_ADD: {
      ArcFolder* f = in.FolderAdd.folder;
      const ArcCS rc = ArcCS_FolderAdd(srvr, f);
      // The folder stays the request's and just values are copied out of it. They are read after
      // the call, because the add writes the new id and stamp into the record it is given. The
      // other add and update cases with a null test follow the same pattern.
      if (f != nullptr) {
        out.FolderAdd.fid = f->fid;
        Stamp(out.FolderAdd.upd_userid, &out.FolderAdd.upd_date, f->upd_userid, f->upd_date);
      }
      return rc;
    }
    case XPORT_FOLDER_DELETE:
      return ArcCS_FolderDelete(srvr, in.FolderDelete.fid);
    case XPORT_FOLDER_UPDATE: {
      ArcFolder* f = in.FolderUpdate.folder;
      const ArcCS rc = ArcCS_FolderUpdate(srvr, f);
      if (f != nullptr) {
        Stamp(out.FolderUpdate.upd_userid, &out.FolderUpdate.upd_date, f->upd_userid, f->upd_date);
      }
      return rc;
    }
    case XPORT_FOLDER_QUERY:
    case XPORT_FOLDER_QUERY1: {
      // Both codes share folder_query_func, so the code is recorded before the first row can
      // arrive.
      pri->u.func = req.func;
      ArcXPortReqFolderQuery& q = in.FolderQuery;
      // The older code runs with a fixed query type, whatever the field holds.
      if (req.func == XPORT_FOLDER_QUERY) q.query_type = 3;
      uint32_t remaining = 0;
      const ArcCS rc = ArcCS_FolderQuery(srvr, Ids(srvr), q.app_grp, q.fold, q.query_type,
                                         &remaining, folder_query_func);
      // The final response says whether folders remain (a count the peer reads as present).
      if (remaining > 0) {
        // The count has to fit one byte without turning into zero: 3 is sent as 3 and 300 as 255,
        // whereas a plain cast would make 256 read as 0, that is, no folders left. With nothing
        // remaining the pointer is not set at all.
        auto* more = static_cast<ArcByte*>(std::malloc(sizeof(ArcByte)));
        if (more != nullptr) *more = static_cast<ArcByte>(remaining > 255 ? 255 : remaining);
        out.FolderQuery.remaining_folders = more;
      }
      return rc;
    }
    case XPORT_FOLDER_GET_INFO:
      return ArcCS_FolderGetInfo(srvr, in.FolderGetInfo.fid, nullptr, Ids(srvr),
                                 &out.FolderGetInfo.folder);
    case XPORT_FOLDER_ID_ADD:
      return ArcCS_FolderIdAdd(srvr, in.FolderIdAdd.folder, in.FolderIdAdd.id);
    case XPORT_FOLDER_ID_DELETE:
      return ArcCS_FolderIdDelete(srvr, in.FolderIdDelete.fid, in.FolderIdDelete.id);
    case XPORT_FOLDER_ID_UPDATE:
      return ArcCS_FolderIdUpdate(srvr, in.FolderIdUpdate.folder, in.FolderIdUpdate.id);
    case XPORT_FOLDER_ID_QUERY:
      return ArcCS_FolderIdQuery(srvr, in.FolderIdQuery.fid, folder_id_query_func);
    case XPORT_FOLDER_APPLGROUP_ADD: {
      // The three folder and application group requests share one structure, and each case passes
      // the members its operation takes: the add all five, the delete the three ids, and the
      // update the fields without an aid.
      const ArcXPortReqFolderApplGroup& a = in.FolderApplGroupAdd;
      return ArcCS_FolderApplGroupAdd(srvr, a.fid, a.agid, a.aid, a.fld_num, a.flds);
    }
    case XPORT_FOLDER_APPLGROUP_DELETE: {
      const ArcXPortReqFolderApplGroup& a = in.FolderApplGroupDelete;
      return ArcCS_FolderApplGroupDelete(srvr, a.fid, a.agid, a.aid);
    }
    case XPORT_FOLDER_APPLGROUP_UPDATE: {
      const ArcXPortReqFolderApplGroup& a = in.FolderApplGroupUpdate;
      return ArcCS_FolderApplGroupUpdate(srvr, a.fid, a.agid, a.fld_num, a.flds);
    }
    case XPORT_APPLGROUP_ADD: {
      ArcApplGroup* g = in.ApplGroupAdd.appl_grp;
      const ArcCS rc = ArcCS_ApplGroupAdd(srvr, g, in.ApplGroupAdd.sid);
      if (g != nullptr) {
        out.ApplGroupAdd.agid = g->agid;
        // The copy is as long as the response field, so the source field must be at least that
        // size.
        std::memcpy(out.ApplGroupAdd.agid_name, g->agid_name, sizeof out.ApplGroupAdd.agid_name);
        Stamp(out.ApplGroupAdd.upd_userid, &out.ApplGroupAdd.upd_date, g->upd_userid, g->upd_date);
      }
      return rc;
    }
    case XPORT_APPLGROUP_DELETE:
      return ArcCS_ApplGroupDelete(srvr, in.ApplGroupDelete.appl_grp);
    case XPORT_APPLGROUP_UPDATE: {
      ArcApplGroup* g = in.ApplGroupUpdate.appl_grp;
      const ArcCS rc = ArcCS_ApplGroupUpdate(srvr, g, in.ApplGroupUpdate.sid);
      if (g != nullptr) {
        Stamp(out.ApplGroupUpdate.upd_userid, &out.ApplGroupUpdate.upd_date, g->upd_userid,
              g->upd_date);
      }
      return rc;
    }
    case XPORT_APPLGROUP_QUERY:
    case XPORT_APPLGROUP_QUERY1: {
      pri->u.func = req.func;
      ArcXPortReqApplGroupQuery& q = in.ApplGroupQuery;
      // The older code names no application, so null is passed instead of reading q.app. The
      // callback is shared, which is why the code is recorded in pri->u first.
      const char* app = req.func == XPORT_APPLGROUP_QUERY ? nullptr : q.app;
      return ArcCS_ApplGroupApplQuery(srvr, q.get_all, Ids(srvr), q.app_grp, app, q.fid,
                                      applgroup_query_func);
    }
    case XPORT_APPLGROUP_GET_INFO:
      return ArcCS_ApplGroupGetInfo(srvr, in.ApplGroupGetInfo.agid, Ids(srvr),
                                    &out.ApplGroupGetInfo.appl_grp);
    case XPORT_APPLGROUP_ID_ADD:
      return ArcCS_ApplGroupIdAdd(srvr, in.ApplGroupIdAdd.agid, in.ApplGroupIdAdd.id_info,
                                  in.ApplGroupIdAdd.id);
    case XPORT_APPLGROUP_ID_DELETE:
      return ArcCS_ApplGroupIdDelete(srvr, in.ApplGroupIdDelete.agid, in.ApplGroupIdDelete.id);
    case XPORT_APPLGROUP_ID_UPDATE:
      return ArcCS_ApplGroupIdUpdate(srvr, in.ApplGroupIdUpdate.agid, in.ApplGroupIdUpdate.id_info,
                                     in.ApplGroupIdUpdate.id);
    case XPORT_APPLGROUP_ID_QUERY:
      return ArcCS_ApplGroupIdQuery(srvr, in.ApplGroupIdQuery.agid, applgroup_id_query_func);
    case XPORT_APPLGROUP_ID_GET_INFO:
      return ArcCS_ApplGroupIdGetInfo(srvr, in.ApplGroupIdGetInfo.agid, in.ApplGroupIdGetInfo.id,
                                      &out.ApplGroupIdGetInfo.id_info);
    case XPORT_APPL_ADD: {
      ArcAppl* a = in.ApplAdd.appl;
      const ArcCS rc = ArcCS_ApplAdd(srvr, in.ApplAdd.agid, a);
      if (a != nullptr) {
        out.ApplAdd.aid = a->aid;
        Stamp(out.ApplAdd.upd_userid, &out.ApplAdd.upd_date, a->upd_userid, a->upd_date);
      }
      return rc;
    }
    case XPORT_APPL_DELETE:
      return ArcCS_ApplDelete(srvr, in.ApplDelete.agid, in.ApplDelete.aid);
    case XPORT_APPL_UPDATE: {
      ArcAppl* a = in.ApplUpdate.appl;
      const ArcCS rc = ArcCS_ApplUpdate(srvr, in.ApplUpdate.agid, a);
      if (a != nullptr) {
        Stamp(out.ApplUpdate.upd_userid, &out.ApplUpdate.upd_date, a->upd_userid, a->upd_date);
      }
      return rc;
    }
    case XPORT_APPL_ID_ADD:
      return ArcCS_ApplIdAdd(srvr, in.ApplIdAdd.agid, nullptr, in.ApplIdAdd.aid,
                             in.ApplIdAdd.id_info, in.ApplIdAdd.id);
    case XPORT_APPL_ID_DELETE:
      return ArcCS_ApplIdDelete(srvr, in.ApplIdDelete.agid, nullptr, in.ApplIdDelete.aid,
                                in.ApplIdDelete.id);
    case XPORT_APPL_ID_UPDATE:
      return ArcCS_ApplIdUpdate(srvr, in.ApplIdUpdate.agid, nullptr, in.ApplIdUpdate.aid,
                                in.ApplIdUpdate.id_info, in.ApplIdUpdate.id);
    case XPORT_APPL_ID_QUERY:
      return ArcCS_ApplIdQuery(srvr, in.ApplIdQuery.agid, in.ApplIdQuery.aid, appl_id_query_func);
    case XPORT_APPL_ID_GET_INFO:
      return ArcCS_ApplIdGetInfo(srvr, in.ApplIdGetInfo.agid, in.ApplIdGetInfo.aid,
                                 in.ApplIdGetInfo.id, &out.ApplIdGetInfo.id_info);
    case XPORT_APPL_GROUP_MAINT:
      return ArcCS_ApplGroupMaint(srvr, in.ApplGroupMaint.appl_grp, in.ApplGroupMaint.mask,
                                  in.ApplGroupMaint.date);
    case XPORT_SEGMENT_IMPORT:
      // The group has already been through Vouch at the top of this function, so its permission
      // entry comes from the archive.
      return ArcCS_SegmentImport(srvr, in.SegmentImport.appl_grp, in.SegmentImport.table_name);

    // ---- Storage, printers, system
    case XPORT_SNODE_ADD: {
      ArcStorageNode* n = in.SNodeAdd.snode;
      const ArcCS rc = ArcCS_StorageNodeAdd(srvr, n, in.SNodeAdd.sid);
      if (n != nullptr) {
        // Read after the add, since the node's id is written into the record by it. The update
        // below leaves the id out of its answer because the peer sent it.
        out.SNodeAdd.nid = n->nid;
        Stamp(out.SNodeAdd.upd_userid, &out.SNodeAdd.upd_date, n->upd_userid, n->upd_date);
      }
      return rc;
    }
    case XPORT_SNODE_DELETE:
      return ArcCS_StorageNodeDelete(srvr, in.SNodeDelete.snode, in.SNodeDelete.sid);
    case XPORT_SNODE_UPDATE: {
      ArcStorageNode* n = in.SNodeUpdate.snode;
      const ArcCS rc = ArcCS_StorageNodeUpdate(srvr, n, in.SNodeUpdate.sid);
      if (n != nullptr) {
        Stamp(out.SNodeUpdate.upd_userid, &out.SNodeUpdate.upd_date, n->upd_userid, n->upd_date);
      }
      return rc;
    }
    case XPORT_SSET_ADD: {
      ArcStorageSet* s = in.SSetAdd.sset;
      const ArcCS rc = ArcCS_StorageSetAdd(srvr, s);
      if (s != nullptr) {
        out.SSetAdd.sid = s->sid;
        Stamp(out.SSetAdd.upd_userid, &out.SSetAdd.upd_date, s->upd_userid, s->upd_date);
      }
      return rc;
    }
    case XPORT_SSET_DELETE:
      return ArcCS_StorageSetDelete(srvr, in.SSetDelete.sset);
    case XPORT_SSET_UPDATE: {
      ArcStorageSet* s = in.SSetUpdate.sset;
      const ArcCS rc = ArcCS_StorageSetUpdate(srvr, s);
      if (s != nullptr) {
        Stamp(out.SSetUpdate.upd_userid, &out.SSetUpdate.upd_date, s->upd_userid, s->upd_date);
      }
      return rc;
    }
    case XPORT_SSET_QUERY:
      return ArcCS_StorageSetQuery(srvr, sset_query_func);
    case XPORT_SSET_GET_INFO: {
      // The flag is needed for this one lookup only. Its earlier state is remembered so that a
      // connection that already had it set keeps it, while one that did not gets it cleared again,
      // also when the lookup fails.
      const bool had = (srvr->con_info.flags1 & 0x01000000) != 0;
      srvr->con_info.flags1 |= 0x01000000;
      const ArcCS rc = ArcCS_StorageSetGetInfo(srvr, in.SSetGetInfo.sid, nullptr, nullptr,
                                               &out.SSetGetInfo.sset);
      if (!had) srvr->con_info.flags1 &= ~0x01000000u;
      return rc;
    }
    case XPORT_PRINTER_ADD: {
      ArcPrinter* p = in.PrinterAdd.prt;
      const ArcCS rc = ArcCS_PrinterAdd(srvr, p);
      if (p != nullptr) {
        out.PrinterAdd.pid = p->pid;
        Stamp(out.PrinterAdd.upd_userid, &out.PrinterAdd.upd_date, p->upd_userid, p->upd_date);
      }
      return rc;
    }
    case XPORT_PRINTER_DELETE:
      return ArcCS_PrinterDelete(srvr, in.PrinterDelete.prt);
    case XPORT_PRINTER_UPDATE: {
      ArcPrinter* p = in.PrinterUpdate.prt;
      const ArcCS rc = ArcCS_PrinterUpdate(srvr, p);
      if (p != nullptr) {
        Stamp(out.PrinterUpdate.upd_userid, &out.PrinterUpdate.upd_date, p->upd_userid,
              p->upd_date);
      }
      return rc;
    }
    case XPORT_PRINTER_QUERY:
      return ArcCS_PrinterQuery(srvr, printer_query_func);
    case XPORT_PRINTER_OPTIONS_ADD:
      return ArcCS_PrinterOptionsAdd(srvr, in.PrinterOptionsAdd.opts);
    case XPORT_PRINTER_OPTIONS_DELETE:
      return ArcCS_PrinterOptionsDelete(srvr, in.PrinterOptionsDelete.opts);
    case XPORT_PRINTER_OPTIONS_UPDATE:
      return ArcCS_PrinterOptionsUpdate(srvr, in.PrinterOptionsUpdate.opts);
    case XPORT_PRINTER_OPTIONS_QUERY:
      return ArcCS_PrinterOptionsQuery(srvr, printer_options_query_func);
    case XPORT_PRINTER_ID_ADD:
      return ArcCS_PrinterIdAdd(srvr, in.PrinterIdAdd.prt, in.PrinterIdAdd.user,
                                in.PrinterIdAdd.group);
    case XPORT_PRINTER_ID_DELETE:
      return ArcCS_PrinterIdDelete(srvr, in.PrinterIdDelete.prt, in.PrinterIdDelete.user,
                                   in.PrinterIdDelete.group);
    case XPORT_PRINTER_ID_QUERY:
      // The ids themselves go out as rows through the callback, so the final response carries -1
      // in place of one.
      out.PrinterIdQuery.id = -1;
      return ArcCS_PrinterIdQuery(srvr, in.PrinterIdQuery.prt, printer_id_query_func);
    case XPORT_SYSTEM_UPDATE: {
      ArcSystem* s = in.SystemUpdate.system;
      const ArcCS rc = ArcCS_SystemUpdate(srvr, s);
      if (s != nullptr) {
        Stamp(out.SystemUpdate.upd_userid, &out.SystemUpdate.upd_date, s->upd_userid, s->upd_date);
      }
      return rc;
    }
    case XPORT_SYSTEM_GET_INFO:
      return ArcCS_SystemGetInfo(srvr, &out.SystemGetInfo.system);
    case XPORT_GET_CDID:
      return ArcCS_GetCDId(srvr, &out.GetCDid.id);
    case XPORT_GET_LOAD_ID: {
      // Starts zeroed so that, if the call fails early, the copied load id is all zero bytes and
      // the free below gets null, which is harmless. The handle is local and its extra_info is not
      // part of the answer, so it has to be released here.
      ArcDocHandle h{};
      const ArcCS rc = ArcCS_GetLoadId(srvr, in.GetLoadId.agid, &h);
      std::memcpy(out.GetLoadId.load_id, h.name, sizeof out.GetLoadId.load_id);
      std::free(h.extra_info);
      return rc;
    }
    case XPORT_SM_STORE: {
      const ArcXPortSMStoreHeader& h = in.SMStore.u.Header;
      // Tested before the store begins, so a refused name leaves storage untouched and none of the
      // document data is asked for.
      if (UnsafeName(h.name)) return ARCCS_PERMISSIONS;
      return ArcCSP_SMStore(srvr, h.appl_grp, h.snode_pri, h.snode_sec,
                            static_cast<int32_t>(h.sm_mask), h.name, h.comp_type, h.new_comp_type,
                            h.exp_date, &out.SMStore.bytes_stored, sm_store_func);
    }
    case XPORT_SM_RETRIEVE: {
      // Compression may have been switched on when the request began. It is turned off before the
      // first block goes out, so the whole answer travels in one mode.
      ArcXPORTP_XDRCompression(pri->xdrs, 0);
      pri->u.func = req.func;
      const ArcXPortReqSMRetrieve& r = in.SMRetrieve;
      // Emptied before the name test, so that a refusal also answers with no data. The blocks
      // themselves go through sm_retrieve_func and not through this final response.
      out.SMRetrieve = {0, nullptr};
      if (UnsafeName(r.name)) return ARCCS_PERMISSIONS;
      return ArcCSP_SMRetrieve(srvr, r.appl_grp, r.snode_pri, r.snode_sec,
                               static_cast<int32_t>(r.sm_mask), r.name, r.off, r.len,
                               sm_retrieve_func);
    }
    case XPORT_SM_UNLOAD:
      return ArcCSP_SMUnLoad(srvr, in.SMUnLoad.appl_grp, in.SMUnLoad.snode, in.SMUnLoad.load);
    case XPORT_SM_QUERY: {
      const ArcXPortReqSMQuery& q = in.SMQuery;
      // The name comes from the peer here too, so the query gets the same test as the store and
      // the retrieval.
      if (UnsafeName(q.name)) return ARCCS_PERMISSIONS;
      return ArcCSP_SMQuery(srvr, q.appl_grp, q.snode_pri, q.snode_sec,
                            static_cast<int32_t>(q.sm_mask), q.doc, q.name, q.off, q.len,
                            &out.SMQuery.location, &out.SMQuery.info);
    }
    case XPORT_SM_MAINT: {
      const ArcXPortReqSMMaint& m = in.SMMaint;
      return ArcCSP_SMMaint(srvr, m.ag_list, m.all_appl_grps, m.mask, m.date, m.min_percent,
                            m.max_percent, m.max_threshold);
    }
    case XPORT_LOAD_ADD:
      return ArcCS_LoadAdd(srvr, in.LoadAdd.load);
    case XPORT_SYSLOG_ADD: {
      const ArcXPortSysLogHeader& h = in.SysLogAdd.u.Header;
      // Without is_func there is no message data to follow and the callback is null.
      // AcknowledgesLater looks at the same field, and the two have to agree, or the request's
      // receipt would be acknowledged at the wrong point.
      return ArcCS_SysLogAdd(srvr, h.msg, static_cast<int32_t>(h.flds_num), h.flds, h.hndl,
                             h.comp_type, h.is_func != 0 ? syslog_add_func : nullptr);
    }
    case XPORT_FILE_GET:
      ArcXPORTP_XDRCompression(pri->xdrs, 0);
      // The compression type is set both for the callback, which sends the blocks, and for the
      // final response, so the two match. As with the storage retrieval, the empty response is in
      // place before the name can be refused.
      pri->u.comp_type = 'D';
      out.FileGet = {0, nullptr, 'D'};
      if (UnsafeName(in.FileGet.file)) return ARCCS_PERMISSIONS;
      return ArcCS_FileGet(srvr, in.FileGet.file, file_get_func);

    // ---- Documents, resources, notes, named queries
    case XPORT_DOC_ADD:
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2: {
      ArcXPortDocAddHeader& h = in.DocAdd.u.Header;
      // Just the newest of the three codes uses the segment date in the request; the two older
      // ones get the current date instead.
      if (req.func != XPORT_DOC_ADD2) h.seg_date = ArcDate_GetCurrent('D');
      // The field values are taken from the first document of the list, and a missing list means
      // none are passed.
      ArcField* flds = h.list != nullptr ? h.list->doc.flds : nullptr;
      const ArcCS rc =
          ArcCSP_DocAdd(srvr, h.appl_grp, h.snode_pri, h.snode_sec, flds, h.handle, h.seg_date,
                        h.comp_type, h.new_comp_type, h.is_func != 0 ? doc_add_func : nullptr);
      // The structure assignment copies the extra_info pointer along with the rest. The strdup
      // that follows gives the response its own text, since otherwise the request and the response
      // would both hold the same block.
      if (h.handle != nullptr) {
        out.DocAdd.hndl = *h.handle;
        out.DocAdd.hndl.extra_info =
            h.handle->extra_info != nullptr ? strdup(h.handle->extra_info) : nullptr;
      }
      return rc;
    }
    case XPORT_DOC_DELETE:
      return ArcCS_DocDelete(srvr, in.DocDelete.appl_grp, in.DocDelete.doc);
    case XPORT_DOC_UPDATE:
      return ArcCS_DocUpdate(srvr, in.DocUpdate.appl_grp, in.DocUpdate.orig_doc,
                             in.DocUpdate.upd_doc);
    case XPORT_DOC_LOAD:
    case XPORT_DOC_LOAD1: {
      ArcXPortReqDocLoad& l = in.DocLoad;
      // The row count goes in with the peer's value and comes out through the same field, as the
      // load call is given its address.
      out.DocLoad.rows = l.rows;
      // These are shallow copies, so the order is copy first, then zero the originals: the nested
      // pointers end up in the response alone. A missing record leaves the response's own one as
      // it was, and the load call receives that.
      if (l.seg != nullptr) out.DocLoad.seg = *l.seg;
      if (l.load != nullptr) out.DocLoad.load = *l.load;
      // The response's copies take over what the request's records pointed to.
      if (l.seg != nullptr) std::memset(l.seg, 0, sizeof *l.seg);
      if (l.load != nullptr) std::memset(l.load, 0, sizeof *l.load);
      return ArcCS_DocLoad(srvr, l.appl_grp, l.doc_list, l.doc_array, &out.DocLoad.seg,
                           &out.DocLoad.load, &out.DocLoad.rows);
    }
    case XPORT_DOC_UNLOAD:
      return ArcCS_DocUnLoad(srvr, in.DocUnLoad.appl_grp, in.DocUnLoad.load, &out.DocUnLoad.rows);
    case XPORT_DOC_UNLOAD_MULTI: {
      const ArcXPortReqDocUnLoadMulti& u = in.DocUnLoadMulti;
      return ArcCS_DocUnLoadMulti(srvr, u.ann_only, u.appl_grp, u.num_loads, u.load_array,
                                  &out.DocUnLoadMulti.rows);
    }
    case XPORT_DOC_QUERY:
    case XPORT_DOC_QUERY1:
    case XPORT_DOC_QUERY2: {
      // The searches an older code does not carry are not run, but they stay the
      // request's to free.
      ArcXPortReqDocQuery kept = in.DocQuery;
      const ArcCS rc = DocQuery(srvr, pri, req);
      // Puts back the pointers DocQuery cleared, so that releasing the request reaches the
      // searches that were not run.
      in.DocQuery = kept;
      // The rows have already gone out through the callback, so the closing response carries none.
      out.DocQuery = {nullptr, nullptr};
      return rc;
    }
    case XPORT_DOC_GET:
    case XPORT_DOC_GET1: {
      ArcXPORTP_XDRCompression(pri->xdrs, 0);
      // The request code and the compression type below are set before the retrieval, because
      // doc_get_func runs during it.
      pri->u.func = req.func;
      ArcXPortReqDocGet& g = in.DocGet;
      // The document or its handle may be absent; the stored type and length are then taken as 0.
      const ArcDocHandle* h = g.doc != nullptr ? g.doc->handle : nullptr;
      ArcCompressType sent = g.comp_type;
      ChooseCompression(srvr, h != nullptr ? h->comp_type : 0, h != nullptr ? h->len : 0,
                        &g.comp_type, &sent);
      out.DocGet.comp_type = sent;
      pri->u.comp_type = sent;
      const ArcCS rc = ArcCSP_DocGet(srvr, g.appl_grp, g.appl, g.snode, g.doc, g.res_hndl,
                                     g.doc_type, g.comp_type, g.ann_type, doc_get_func);
      // The document's bytes have been streamed, so the final response has neither size nor
      // buffer. The annotation state and location are read after the call, so they are the values
      // it left in the document.
      out.DocGet.size = 0;
      out.DocGet.buf = nullptr;
      out.DocGet.ann_type = g.doc != nullptr && g.doc->handle != nullptr ? g.doc->handle->annot : 0;
      out.DocGet.location = g.doc != nullptr ? g.doc->location : 0;
      return rc;
    }
    case XPORT_DOC_PRINTER_OPTIONS:
      return ArcCS_DocPrinterOptions(srvr, in.DocPrinterOptions.appl_grp, in.DocPrinterOptions.doc,
                                     &out.DocPrinterOptions.opts);
    case XPORT_RES_GET: {
      ArcXPORTP_XDRCompression(pri->xdrs, 0);
      pri->u.func = req.func;
      ArcXPortReqResGet& g = in.ResGet;
      ArcCompressType sent = g.comp_type;
      // Works as for documents, except that the length is given as 0, so a resource's size has no
      // say in the choice.
      ChooseCompression(srvr, g.hndl != nullptr ? g.hndl->comp_type : 0, 0, &g.comp_type, &sent);
      out.ResGet.comp_type = sent;
      pri->u.comp_type = sent;
      const ArcCS rc = ArcCSP_ResGet(srvr, g.appl_grp, g.snode, g.comp_type, g.hndl, res_get_func);
      out.ResGet.size = 0;
      out.ResGet.buf = nullptr;
      return rc;
    }
    case XPORT_RES_HANDLE_ADD:
      return ArcCS_ResHandleAdd(srvr, in.ResHandleAdd.hndl);
    case XPORT_RES_HANDLE_GET_INFO:
      return ArcCS_ResHandleGetInfo(srvr, in.ResHandleGetInfo.agid, nullptr,
                                    in.ResHandleGetInfo.rid, &out.ResHandleGetInfo.hndl);
    case XPORT_RES_HANDLE_QUERY:
      return ArcCS_ResHandleQuery(srvr, in.ResHandleQuery.agid, res_handle_query_func);
    case XPORT_RES_GET_ID:
      return ArcCS_ResGetId(srvr, in.ResGetId.agid, &out.ResGetId.rid);
    case XPORT_ANN_ADD: {
      ArcAnn* a = in.AnnAdd.ann;
      const ArcCS rc = ArcCS_AnnAdd(srvr, in.AnnAdd.appl_grp, in.AnnAdd.doc, a);
      // The annotation stays with the request. The time, table name and expiration date are copied
      // after the add, so the peer receives the values as the call left them.
      if (a != nullptr) {
        out.AnnAdd.time = a->time_stamp;
        std::memcpy(out.AnnAdd.table_name, a->table_name, sizeof out.AnnAdd.table_name);
        out.AnnAdd.doc_exp_date = a->doc_exp_date;
      }
      return rc;
    }
    case XPORT_ANN_DELETE:
      return ArcCS_AnnDelete(srvr, in.AnnDelete.appl_grp, in.AnnDelete.doc, in.AnnDelete.ann);
    case XPORT_ANN_UPDATE:
      return ArcCS_AnnUpdate(srvr, in.AnnUpdate.appl_grp, in.AnnUpdate.doc, in.AnnUpdate.ann);
    case XPORT_ANN_QUERY: {
      const ArcXPortReqAnnQuery& q = in.AnnQuery;
      // With func at zero no callback is given, so the peer gets no annotation rows but still
      // learns the handle's annotation state from the final response. That state is read after the
      // query, and a missing handle reads as 0.
      const ArcCS rc =
          ArcCS_AnnQuery(srvr, q.agid, nullptr, q.doc_hndl, q.func != 0 ? ann_query_func : nullptr);
      out.AnnQuery.ann = nullptr;
      out.AnnQuery.ann_type = q.doc_hndl != nullptr ? q.doc_hndl->annot : 0;
      return rc;
    }
    case XPORT_NAMED_QUERY_ADD:
      return ArcCS_NamedQueryAdd(srvr, in.NamedQueryAdd.named_q);
    case XPORT_NAMED_QUERY_UPDATE:
      return ArcCS_NamedQueryUpdate(srvr, in.NamedQueryUpdate.named_q);
    case XPORT_NAMED_QUERY_DELETE:
      return ArcCS_NamedQueryDelete(srvr, in.NamedQueryDelete.uid, in.NamedQueryDelete.fid, nullptr,
                                    in.NamedQueryDelete.name);
    case XPORT_NAMED_QUERY_QUERY:
      return ArcCS_NamedQueryQuery(srvr, in.NamedQueryQuery.fid, nullptr, named_query_query_func);
    case XPORT_SEGMENT_QUERY:
      return ArcCS_SegmentQuery(srvr, nullptr, in.SegmentQuery.sql, seg_query_func);
    case XPORT_DOC_BULK_PROCESS:
    case XPORT_DOC_BULK_PROCESS1: {
      ArcXPORTP_XDRCompression(pri->xdrs, 0);
      // Flush starts at 0 so that the test after the call sees only what this run left pending.
      // The group starts out null, as this request names none at the outset.
      pri->u.flush = 0;
      pri->u.appl_grp = nullptr;
      pri->u.comp_type = 'D';
      pri->u.func = req.func;
      const ArcXPortBulkCall& c = in.DocBulkProcess.u.Call;
      // The compression callback is passed for the newer code alone; with the older one it is
      // null.
      const ArcCS rc = ArcCSP_DocBulkProcess(
          srvr, c.recompress, c.ann_type, doc_func, handle_func,
          req.func == XPORT_DOC_BULK_PROCESS1 ? comp_func : nullptr, send_func);
      // A header still pending (a last document without data) completes its record.
      if (pri->u.flush != 0) {
        // Cleared before sending, so the pending header goes out once. This has to come before the
        // response is reset below, to keep the last record ahead of the end of the stream.
        pri->u.flush = 0;
        ArcXPORTP_ServerResponseSendCont(pri, &pri->u.bulk_resp, -1);
      }
      out.DocBulkProcess = {};
      return rc;
    }
    case XPORT_DOC_BULK_PRINT: {
      // The group is not known from the request, so the callback state starts with none.
      pri->u.appl_grp = nullptr;
      pri->u.func = req.func;
      const ArcXPortBulkPrintCall& c = in.DocBulkPrint.u.Call;
      return ArcCS_DocBulkPrint(srvr, c.prt, c.options, c.notes, doc_prt_func);
    }
    case XPORT_DOC_BULK_SEARCH:
      // This state and the zeroed response are prepared before the search starts, since its two
      // callbacks run while it is under way.
      pri->u.reset = 1;
      pri->u.appl_grp = nullptr;
      pri->u.func = req.func;
      out.DocBulkSearch = {0, 0};
      return ArcCS_DocBulkSearch(srvr, in.DocBulkSearch.u.Call.text_search, doc_search_func,
                                 doc_search_found_func);

    // ---- Report distribution
    case XPORT_RD_BANNER_ADD: {
      ArcRDBanner* b = in.RDBannerAdd.banner;
      const ArcCS rc = ArcCS_BannerAdd(srvr, b);
      // In this section an add answers the new id and both stamps, while an update answers the
      // stamps alone, because the peer already has the id. They are copied from the request's
      // record after the call, even if it failed.
      if (b != nullptr) {
        out.RDBannerAdd.ban_id = b->ban_id;
        Stamps(out.RDBannerAdd, *b);
      }
      return rc;
    }
    case XPORT_RD_BANNER_UPDATE: {
      ArcRDBanner* b = in.RDBannerUpdate.banner;
      const ArcCS rc = ArcCS_BannerUpdate(srvr, b);
      if (b != nullptr) Stamps(out.RDBannerUpdate, *b);
      return rc;
    }
    case XPORT_RD_BANNER_DELETE:
      return ArcCS_BannerDelete(srvr, in.RDBannerDelete.ban_id);
    case XPORT_RD_BANNER_QUERY:
      return ArcCS_BannerQuery(srvr, in.RDBannerQuery.ban_id, in.RDBannerQuery.bund_id,
                               banner_query_func);
    case XPORT_RD_REPORT_ADD: {
      ArcRDReport* r = in.RDReportAdd.report;
      const ArcCS rc = ArcCS_ReportAdd(srvr, r);
      if (r != nullptr) {
        out.RDReportAdd.rept_id = r->rept_id;
        Stamps(out.RDReportAdd, *r);
      }
      return rc;
    }
    case XPORT_RD_REPORT_UPDATE: {
      ArcRDReport* r = in.RDReportUpdate.report;
      const ArcCS rc = ArcCS_ReportUpdate(srvr, r);
      if (r != nullptr) Stamps(out.RDReportUpdate, *r);
      return rc;
    }
    case XPORT_RD_REPORT_DELETE:
      return ArcCS_ReportDelete(srvr, in.RDReportDelete.rept_id);
    case XPORT_RD_REPORT_QUERY:
      return ArcCS_ReportQuery(srvr, in.RDReportQuery.rept_id, in.RDReportQuery.bund_id,
                               report_query_func);
    case XPORT_RD_SCHEDULE_ADD: {
      ArcRDSchedule* sc = in.RDScheduleAdd.schedule;
      const ArcCS rc = ArcCS_ScheduleAdd(srvr, sc);
      if (sc != nullptr) {
        out.RDScheduleAdd.sched_id = sc->sched_id;
        Stamps(out.RDScheduleAdd, *sc);
      }
      return rc;
    }
    case XPORT_RD_SCHEDULE_UPDATE: {
      ArcRDSchedule* sc = in.RDScheduleUpdate.schedule;
      const ArcCS rc = ArcCS_ScheduleUpdate(srvr, sc);
      if (sc != nullptr) Stamps(out.RDScheduleUpdate, *sc);
      return rc;
    }
    case XPORT_RD_SCHEDULE_DELETE:
      return ArcCS_ScheduleDelete(srvr, in.RDScheduleDelete.sched_id);
    case XPORT_RD_SCHEDULE_QUERY:
      return ArcCS_ScheduleQuery(srvr, in.RDSchedQuery.sched_id, in.RDSchedQuery.dist_id,
                                 sched_query_func);
    case XPORT_RD_SYSTEM_UPDATE: {
      ArcRDSystemOptions* o = in.RDSystemUpdate.system;
      const ArcCS rc = ArcCS_RDSystemUpdate(srvr, o);
      if (o != nullptr) {
        // The system options answer with an update stamp only, so Stamp is used here rather than
        // Stamps.
        Stamp(out.RDSystemUpdate.upd_userid, &out.RDSystemUpdate.upd_date, o->upd_userid,
              o->upd_date);
      }
      return rc;
    }
    case XPORT_RD_SYSTEM_GET_INFO:
      return ArcCS_RDSystemGetInfo(srvr, &out.RDSystemGetInfo.system);
    case XPORT_RD_LOAD_ADD:
      return ArcCS_RDLoadAdd(srvr, in.RDLoadAdd.load);
    case XPORT_RD_LOAD_DELETE:
      return ArcCS_RDLoadDelete(srvr, in.RDLoadDelete.load_id, in.RDLoadDelete.load_date);
    case XPORT_RD_LOAD_QUERY:
      return ArcCS_RDLoadQuery(srvr, in.RDLoadQuery.agid, in.RDLoadQuery.time, load_query_func);
    case XPORT_RD_BUNDLE_ADD: {
      ArcRDBundle* b = in.RDBundleAdd.bundle;
      const ArcCS rc = ArcCS_BundleAdd(srvr, b);
      if (b != nullptr) {
        out.RDBundleAdd.bund_id = b->bund_id;
        Stamps(out.RDBundleAdd, *b);
      }
      return rc;
    }
    case XPORT_RD_BUNDLE_UPDATE: {
      ArcRDBundle* b = in.RDBundleUpdate.bundle;
      const ArcCS rc = ArcCS_BundleUpdate(srvr, b);
      if (b != nullptr) Stamps(out.RDBundleUpdate, *b);
      return rc;
    }
    case XPORT_RD_BUNDLE_DELETE:
      return ArcCS_BundleDelete(srvr, in.RDBundleDelete.bund_id);
    case XPORT_RD_BUNDLE_QUERY:
      return ArcCS_BundleQuery(srvr, in.RDBundleQuery.bund_id, in.RDBundleQuery.dist_id,
                               bundle_query_func);
    case XPORT_RD_DIST_ADD: {
      ArcRDDist* d = in.RDDistAdd.dist;
      const ArcCS rc = ArcCS_DistributionAdd(srvr, d);
      if (d != nullptr) {
        out.RDDistAdd.dist_id = d->dist_id;
        Stamps(out.RDDistAdd, *d);
      }
      return rc;
    }
    case XPORT_RD_DIST_UPDATE: {
      ArcRDDist* d = in.RDDistUpdate.dist;
      // Besides the record, the update takes new_exe_time from the request; the answer is formed
      // as for the other updates.
      const ArcCS rc = ArcCS_DistributionUpdate(srvr, d, in.RDDistUpdate.new_exe_time);
      if (d != nullptr) Stamps(out.RDDistUpdate, *d);
      return rc;
    }
    case XPORT_RD_DIST_DELETE:
      return ArcCS_DistributionDelete(srvr, in.RDDistDelete.dist_id);
    case XPORT_RD_DIST_QUERY:
      return ArcCS_DistributionQuery(srvr, in.RDDistQuery.dist_id, dist_query_func);
    case XPORT_RD_GET_ID:
      return ArcCS_GetNextRDId(srvr, &out.RDGetId.id);
    case XPORT_RD_EXE_QUERY:
      return ArcCS_RDExecuteTblQuery(srvr, in.RDExeQuery.time, exe_query_func);
    case XPORT_RD_GET_RT_RECIPIENT:
      return ArcCS_GetRTRecipientByDistributionID(srvr, in.RDRecipQuery.dist_id, recip_query_func);

    default:
      // Reserved codes (94, 98) and codes outside the table: no codec could carry an
      // answer, so the connection ends.
      *done = 1;
      return ARCCS_LOGIC_ERROR;
  }
}

// The requests whose receipt their own data callbacks acknowledge.
bool AcknowledgesLater(const ArcXPortRequest& req) {
  // Mirrors the callbacks Dispatch passes. With is_func at zero a document or log add gets a null
  // callback, so nothing would acknowledge it later and it must be answered for at the start. A
  // new request that receives data through a callback belongs in this list.
  switch (req.func) {
    case XPORT_DOC_ADD:
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2:
      return req.parms.DocAdd.u.Header.is_func != 0;
    case XPORT_SM_STORE:
    case XPORT_DOC_BULK_PROCESS:
    case XPORT_DOC_BULK_PRINT:
    case XPORT_DOC_BULK_PROCESS1:
    case XPORT_DOC_BULK_SEARCH:
      // These are handed their data callback unconditionally in Dispatch, so there is no field to
      // look at.
      return true;
    case XPORT_SYSLOG_ADD:
      return req.parms.SysLogAdd.u.Header.is_func != 0;
    default:
      return false;
  }
}

}  // namespace
}  // namespace vek::serving

// Works as an allow list: the default is false, so a newly added request code requires a logon
// until it is named here.
bool ArcXPORTP_NeedsNoLogon(ArcXPortFunc func) {
  switch (func) {
    case XPORT_VERSION:
    case XPORT_ACK:
    case XPORT_CANCEL:
    case XPORT_SERVER_LOGIN:
    case XPORT_SERVER_LOGOFF:
    case XPORT_SERVER_DISCONNECT:
    case XPORT_SERVER_UNIFIED_LOGIN:
    case XPORT_SERVER_SUPPORT:
    case XPORT_STRING_LENGTH:
    case XPORT_SERVER_VERSION:
      return true;
    default:
      return false;
  }
}

// Prepares the connection state for one decoded request, runs Dispatch and puts the borrowed
// fields back. The return value speaks of the connection, not the request: a refused or failed
// request still returns ARCCS_OKAY, with its own code in pri->resp.rc. ARCCS_CONNECT is passed up,
// and ARCCS_LOGIC_ERROR means the state or done was missing and nothing ran.
ArcCS ArcXPORT_ServerRequestProcess(ArcServer* srvr, void* cb_arg, int32_t ign_req,
                                    ArcXPortServerFunc resp_ack_func,
                                    ArcXPortServerFunc req_recv_func, ArcXPortServerFunc resp_func,
                                    int32_t* done) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr || done == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortRequest& req = pri->req;
  ArcXportXDR* x = ArcXPORTP_State(pri->xdrs);

  pri->srvr = srvr;
  // Saves the record's own callback pointer, which is replaced further down for the duration of
  // the request and restored after it.
  pri->pri_cb = srvr->pri_cb;
  pri->ack_cnt = 0;
  pri->ack_resp = req.resp_ack;
  pri->ack_req = req.req_ack;
  pri->resp_ack_func = resp_ack_func;
  pri->req_recv_func = req_recv_func;
  pri->resp_func = resp_func;
  pri->cb_arg = cb_arg;
  pri->req_recv_done = 0;
  pri->resp_skip = -2;
  pri->resp_failed = 0;
  pri->active = 1;
  // A peer that states no buffer size sends 0 and gets the default.
  pri->resp_buf_size = req.resp_buf_size != 0 ? req.resp_buf_size : ARCXPORT_DEFAULT_RESP_BUF;
  pri->srvr_msg[0] = '\0';
  // Clears what the previous request left for its callbacks, such as its group, code or pending
  // header. Cases set just the fields they use, so leftovers would otherwise show through.
  pri->u = ArcXPortPriRequest{};
  // Compression starts on for peers with level 2208 unless the connection disables it. Retrievals
  // and bulk processing turn it off again in Dispatch, so this has to come first.
  if (x != nullptr && x->mod_2208 != 0 &&
      (srvr->con_info.flags1 & SRVR_FLAGS_NO_COMPRESS_MISC) == 0) {
    ArcXPORTP_XDRCompression(pri->xdrs, 1);
  }
  if (req_recv_func != nullptr && !vek::serving::AcknowledgesLater(req)) {
    // Sent before the work starts, so the peer need not wait for a long request to finish to know
    // it arrived. Requests that read more data leave this to their callbacks.
    ArcXPORTP_SendBackRespAck(pri);
  }
  // From here until the restore below, the record leads to pri, which is how code given just the
  // record can reach the connection state.
  srvr->pri_cb = pri;
  // The cases of Dispatch fill in part of the response, so it needs defined contents first, and
  // the code is set for every outcome, ignored requests included.
  ArcXPORTP_InitResponse(&pri->resp);
  pri->resp.func = req.func;

  // With ign_req set nothing is dispatched: the answer is ARCCS_FAILED and done keeps the caller's
  // value.
  ArcCS rc = ARCCS_FAILED;
  if (ign_req == 0) rc = vek::serving::Dispatch(srvr, pri, req, pri->resp, done);
  pri->resp.rc = rc;

  // Called whatever happened above, which covers a request whose callbacks did not run, such as a
  // store refused for its name. For a request acknowledged at the start this is a second call.
  ArcXPORTP_SendBackRespAck(pri);
  // Back to the resting values, so nothing between two requests looks like a response in progress.
  pri->resp_skip = -2;
  pri->active = 0;
  pri->resp_failed = 0;
  srvr->pri_cb = pri->pri_cb;
  ArcCS result = ARCCS_OKAY;
  if (rc == ARCCS_CONNECT) {
    // A lost connection is a matter for the caller, so the code goes up as the return value while
    // the response itself says ARCCS_FAILED.
    pri->resp.rc = ARCCS_FAILED;
    result = ARCCS_CONNECT;
  }
  // Taken after the dispatch, which is when the record holds the message for this request. The
  // copy is as long as the destination, so the source must be at least that size, and the last
  // byte is forced to zero in case the text fills it completely.
  std::memcpy(pri->srvr_msg, srvr->srvr_msg, sizeof pri->srvr_msg);
  pri->srvr_msg[sizeof pri->srvr_msg - 1] = '\0';
  return result;
}
