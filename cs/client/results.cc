// Requests of one request record whose responses carry a single result or one list
// element each: where each code's results go (the caller's records, the server record,
// returned pointers, callbacks).
#include <cstdlib>
#include <cstring>

#include "client/client_internal.h"

namespace vek::client {
namespace {

// Whether a list continues: true when the response carried an element.
enum class Next { kDone, kMore };

// Hands one list element to the caller's callback. Kept elements leave the response;
// the others are released with it.
template <typename T>
Next Element(Call& c, T*& elem) {
  if (elem == nullptr) return Next::kDone;
  if (c.args.cb && c.args.cb(c.srvr->pri_cb, elem) == 0) elem = nullptr;
  return Next::kMore;
}

// A list element that lives on a migration server.
template <typename T>
Next MigrElement(Call& c, T*& elem) {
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

// Delivers the results of one response; says whether a list goes on.
Next Deliver(Call& c, ArcXPortResponse& resp) {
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

    case XPORT_FOLDER_ADD:
      if (ArcFolder* f = q.FolderAdd.folder; f != nullptr) {
        f->fid = r.FolderAdd.fid;
        Updated(c, f, r.FolderAdd.upd_userid, r.FolderAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_FOLDER_UPDATE:
      Updated(c, q.FolderUpdate.folder, r.FolderUpdate.upd_userid, r.FolderUpdate.upd_date);
      return Next::kDone;
    case XPORT_FOLDER_QUERY:
    case XPORT_FOLDER_QUERY1:
      return MigrElement(c, r.FolderQuery.folder);
    case XPORT_FOLDER_GET_INFO:
      Hand(c, r.FolderGetInfo.folder);
      return Next::kDone;
    case XPORT_FOLDER_ID_QUERY:
      return Element(c, r.FolderIdQuery.id_info);

    case XPORT_APPLGROUP_ADD:
      if (ArcApplGroup* g = q.ApplGroupAdd.appl_grp; g != nullptr) {
        g->agid = r.ApplGroupAdd.agid;
        CopyText(g->agid_name, r.ApplGroupAdd.agid_name);
        Updated(c, g, r.ApplGroupAdd.upd_userid, r.ApplGroupAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_APPLGROUP_UPDATE:
      Updated(c, q.ApplGroupUpdate.appl_grp, r.ApplGroupUpdate.upd_userid,
              r.ApplGroupUpdate.upd_date);
      return Next::kDone;
    case XPORT_APPLGROUP_QUERY:
    case XPORT_APPLGROUP_QUERY1:
      return Element(c, r.ApplGroupQuery.appl_grp);
    case XPORT_APPLGROUP_GET_INFO:
      Hand(c, r.ApplGroupGetInfo.appl_grp);
      return Next::kDone;
    case XPORT_APPLGROUP_ID_QUERY:
      return Element(c, r.ApplGroupIdQuery.id_info);
    case XPORT_APPLGROUP_ID_GET_INFO:
      Hand(c, r.ApplGroupIdGetInfo.id_info);
      return Next::kDone;
    case XPORT_APPL_ADD:
      if (ArcAppl* a = q.ApplAdd.appl; a != nullptr) {
        a->aid = r.ApplAdd.aid;
        Updated(c, a, r.ApplAdd.upd_userid, r.ApplAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_APPL_UPDATE:
      Updated(c, q.ApplUpdate.appl, r.ApplUpdate.upd_userid, r.ApplUpdate.upd_date);
      return Next::kDone;
    case XPORT_APPL_ID_QUERY:
      return Element(c, r.ApplIdQuery.id_info);
    case XPORT_APPL_ID_GET_INFO:
      Hand(c, r.ApplIdGetInfo.id_info);
      return Next::kDone;

    case XPORT_SNODE_ADD:
      if (ArcStorageNode* n = q.SNodeAdd.snode; n != nullptr) {
        n->nid = r.SNodeAdd.nid;
        Updated(c, n, r.SNodeAdd.upd_userid, r.SNodeAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_SNODE_UPDATE:
      Updated(c, q.SNodeUpdate.snode, r.SNodeUpdate.upd_userid, r.SNodeUpdate.upd_date);
      return Next::kDone;
    case XPORT_SSET_ADD:
      if (ArcStorageSet* s = q.SSetAdd.sset; s != nullptr) {
        s->sid = r.SSetAdd.sid;
        Updated(c, s, r.SSetAdd.upd_userid, r.SSetAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_SSET_UPDATE:
      Updated(c, q.SSetUpdate.sset, r.SSetUpdate.upd_userid, r.SSetUpdate.upd_date);
      return Next::kDone;
    case XPORT_SSET_QUERY:
      return Element(c, r.SSetQuery.sset);
    case XPORT_SSET_GET_INFO:
      Hand(c, r.SSetGetInfo.sset);
      return Next::kDone;

    case XPORT_DOC_LOAD:
    case XPORT_DOC_LOAD1:
      if (q.DocLoad.seg != nullptr) *q.DocLoad.seg = r.DocLoad.seg;
      if (q.DocLoad.load != nullptr) *q.DocLoad.load = r.DocLoad.load;
      SetValue(c.args.count, r.DocLoad.rows);
      return Next::kDone;
    case XPORT_DOC_UNLOAD:
      SetValue(c.args.count, r.DocUnLoad.rows);
      return Next::kDone;
    case XPORT_DOC_UNLOAD_MULTI:
      SetValue(c.args.count, r.DocUnLoadMulti.rows);
      return Next::kDone;
    case XPORT_DOC_PRINTER_OPTIONS:
      Hand(c, r.DocPrinterOptions.opts);
      return Next::kDone;

    case XPORT_RES_HANDLE_GET_INFO:
      Hand(c, r.ResHandleGetInfo.hndl);
      return Next::kDone;
    case XPORT_RES_HANDLE_QUERY:
      return Element(c, r.ResHandleQuery.hndl);
    case XPORT_RES_GET_ID:
      SetValue(c.args.id, r.ResGetId.rid);
      return Next::kDone;

    case XPORT_ANN_ADD:
      if (ArcAnn* a = q.AnnAdd.ann; a != nullptr) {
        a->time_stamp = r.AnnAdd.time;
        if (c.x->mod_7100 != 0) {
          CopyText(a->table_name, r.AnnAdd.table_name);
          a->doc_exp_date = r.AnnAdd.doc_exp_date;
        }
      }
      return Next::kDone;
    case XPORT_ANN_QUERY:
      if (c.args.cb) return Element(c, r.AnnQuery.ann);
      if (q.AnnQuery.doc_hndl != nullptr) q.AnnQuery.doc_hndl->annot = r.AnnQuery.ann_type;
      return Next::kDone;
    case XPORT_NAMED_QUERY_QUERY:
      return MigrElement(c, r.NamedQueryQuery.named_q);
    case XPORT_SEGMENT_QUERY:
      return Element(c, r.SegmentQuery.seg);

    case XPORT_PRINTER_ADD:
      if (ArcPrinter* p = q.PrinterAdd.prt; p != nullptr) {
        p->pid = r.PrinterAdd.pid;
        Updated(c, p, r.PrinterAdd.upd_userid, r.PrinterAdd.upd_date);
      }
      return Next::kDone;
    case XPORT_PRINTER_UPDATE:
      Updated(c, q.PrinterUpdate.prt, r.PrinterUpdate.upd_userid, r.PrinterUpdate.upd_date);
      return Next::kDone;
    case XPORT_PRINTER_QUERY:
      return Element(c, r.PrinterQuery.prt);
    case XPORT_PRINTER_OPTIONS_QUERY:
      return Element(c, r.PrinterOptionsQuery.opts);
    case XPORT_PRINTER_ID_QUERY:
      // The list of ids ends with the id -1.
      if (r.PrinterIdQuery.id == -1) return Next::kDone;
      if (c.args.id_cb) c.args.id_cb(c.srvr->pri_cb, r.PrinterIdQuery.id);
      return Next::kMore;
    case XPORT_SYSTEM_UPDATE:
      Updated(c, q.SystemUpdate.system, r.SystemUpdate.upd_userid, r.SystemUpdate.upd_date);
      return Next::kDone;
    case XPORT_SYSTEM_GET_INFO:
      Hand(c, r.SystemGetInfo.system);
      return Next::kDone;
    case XPORT_GET_CDID:
      SetValue(c.args.id, r.GetCDid.id);
      return Next::kDone;
    case XPORT_GET_LOAD_ID:
      if (c.args.load_id != nullptr) {
        std::memcpy(c.args.load_id, r.GetLoadId.load_id, sizeof r.GetLoadId.load_id);
        c.args.load_id[sizeof r.GetLoadId.load_id - 1] = '\0';
      }
      return Next::kDone;
    case XPORT_SM_QUERY:
      SetValue(c.args.location, r.SMQuery.location);
      if (c.args.info != nullptr) {
        *c.args.info = r.SMQuery.info;
        r.SMQuery.info = nullptr;
      }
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

    case XPORT_RD_BANNER_ADD:
      if (ArcRDBanner* b = q.RDBannerAdd.banner; b != nullptr) {
        b->ban_id = r.RDBannerAdd.ban_id;
        Stamps(b, r.RDBannerAdd);
      }
      return Next::kDone;
    case XPORT_RD_BANNER_UPDATE:
      Stamps(q.RDBannerUpdate.banner, r.RDBannerUpdate);
      return Next::kDone;
    case XPORT_RD_BANNER_QUERY:
      return Element(c, r.RDBannerQuery.banner);
    case XPORT_RD_REPORT_ADD:
      if (ArcRDReport* p = q.RDReportAdd.report; p != nullptr) {
        p->rept_id = r.RDReportAdd.rept_id;
        Stamps(p, r.RDReportAdd);
      }
      return Next::kDone;
    case XPORT_RD_REPORT_UPDATE:
      Stamps(q.RDReportUpdate.report, r.RDReportUpdate);
      return Next::kDone;
    case XPORT_RD_REPORT_QUERY:
      return Element(c, r.RDReportQuery.report);
    case XPORT_RD_SCHEDULE_ADD:
      if (ArcRDSchedule* s = q.RDScheduleAdd.schedule; s != nullptr) {
        s->sched_id = r.RDScheduleAdd.sched_id;
        Stamps(s, r.RDScheduleAdd);
      }
      return Next::kDone;
    case XPORT_RD_SCHEDULE_UPDATE:
      Stamps(q.RDScheduleUpdate.schedule, r.RDScheduleUpdate);
      return Next::kDone;
    case XPORT_RD_SCHEDULE_QUERY:
      return Element(c, r.RDSchedQuery.sched);
    case XPORT_RD_SYSTEM_UPDATE:
      if (ArcRDSystemOptions* s = q.RDSystemUpdate.system; s != nullptr) {
        CopyText(s->upd_userid, r.RDSystemUpdate.upd_userid);
        s->upd_date = r.RDSystemUpdate.upd_date;
      }
      return Next::kDone;
    case XPORT_RD_SYSTEM_GET_INFO:
      Hand(c, r.RDSystemGetInfo.system);
      return Next::kDone;
    case XPORT_RD_LOAD_QUERY:
      return Element(c, r.RDLoadQuery.load);
    case XPORT_RD_BUNDLE_ADD:
      if (ArcRDBundle* b = q.RDBundleAdd.bundle; b != nullptr) {
        b->bund_id = r.RDBundleAdd.bund_id;
        Stamps(b, r.RDBundleAdd);
      }
      return Next::kDone;
    case XPORT_RD_BUNDLE_UPDATE:
      Stamps(q.RDBundleUpdate.bundle, r.RDBundleUpdate);
      return Next::kDone;
    case XPORT_RD_BUNDLE_QUERY:
      return Element(c, r.RDBundleQuery.bundle);
    case XPORT_RD_DIST_ADD:
      if (ArcRDDist* d = q.RDDistAdd.dist; d != nullptr) {
        d->dist_id = r.RDDistAdd.dist_id;
        Stamps(d, r.RDDistAdd);
      }
      return Next::kDone;
    case XPORT_RD_DIST_UPDATE:
      Stamps(q.RDDistUpdate.dist, r.RDDistUpdate);
      return Next::kDone;
    case XPORT_RD_DIST_QUERY:
      return Element(c, r.RDDistQuery.dist);
    case XPORT_RD_GET_ID:
      SetValue(c.args.id, r.RDGetId.id);
      return Next::kDone;
    case XPORT_RD_EXE_QUERY:
      return Element(c, r.RDExeQuery.exe);
    case XPORT_RD_GET_RT_RECIPIENT:
      return Element(c, r.RDRecipQuery.info);

    default:
      return Next::kDone;
  }
}

}  // namespace

void PrepareSimple(Call& c) {
  switch (c.func) {
    case XPORT_ANN_QUERY:
      // Without a callback the request asks only whether the document has annotations.
      c.req.parms.AnnQuery.func = c.args.cb ? 1 : 0;
      break;
    case XPORT_DOC_UNLOAD:
    case XPORT_DOC_UNLOAD_MULTI:
    case XPORT_DOC_LOAD:
    case XPORT_DOC_LOAD1:
      SetValue<uint32_t>(c.args.count, 0);
      break;
    default:
      break;
  }
}

ArcCS RunSimple(Call& c) {
  if (const ArcCS rc = SendRecord(c, c.req); rc != ARCCS_OKAY) return rc;
  bool remaining = false;
  for (;;) {
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    // Below level 2208 no support word travels: the record keeps the value it has.
    if (c.func == XPORT_SERVER_LOGIN) {
      resp.func = c.sent;
      resp.parms.ServerLogin.support = c.srvr->support;
    } else if (c.func == XPORT_SERVER_SUPPORT) {
      resp.func = c.sent;
      resp.parms.ServerSupport.support = c.srvr->support;
    }
    if (const ArcCS rc = ReadResponse(c, resp); rc != ARCCS_OKAY) return rc;
    ArcCS code = resp.rc;
    Next next = Next::kDone;
    if (c.func == XPORT_ACK || c.func == XPORT_CANCEL) {
      // Acknowledgements and cancels belong to the driver's own exchanges.
      code = ARCCS_FAILED;
    } else if (TakesResults(c, code)) {
      // Results are read only from a response of the request's own code: another code
      // decodes into another member of the result union.
      if (resp.func != c.sent)
        code = ARCCS_FAILED;
      else
        next = Deliver(c, resp);
    }
    if (c.func == XPORT_FOLDER_QUERY1 && resp.func == c.sent)
      remaining = resp.parms.FolderQuery.remaining_folders != nullptr;
    ReleaseResponse(c, resp);
    if (code != ARCCS_OKAY || next == Next::kDone) {
      if (c.func == XPORT_FOLDER_QUERY1) SetValue<uint32_t>(c.args.remaining_folders, remaining);
      return code;
    }
    if (const ArcCS rc = CountResponse(c); rc != ARCCS_OKAY) return rc;
  }
}

}  // namespace vek::client
