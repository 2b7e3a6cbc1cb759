// Result streaming: the callbacks the dispatcher hands to the request layer. Each turns one
// result row, one piece of data or one step of a bulk operation into a response sent while
// the request still runs, or reads the client's next continuation request, keeping the
// acknowledgement windows of the connection.
#include <algorithm>
#include <cstring>

#include "arcreq.h"
#include "arcxport_server.h"
#include "serving_internal.h"

namespace vek::serving {
namespace {

// The callbacks receive the connection state as an untyped pointer. The cast is unchecked, so
// whatever is registered with these callbacks must be an ArcXPortPri.
ArcXPortPri* P(void* pri) { return static_cast<ArcXPortPri*>(pri); }

// A streamed response: rc 0, `func`, the member `fill` sets, everything else zero.
template <typename Fill>
void Send(ArcXPortPri* pri, ArcXPortFunc func, int32_t mode, Fill fill) {
  // The response lives on the stack and is never freed here, so pointers that `fill` stores are
  // only borrowed. They have to stay valid until the send returns.
  ArcXPortResponse r;
  ArcXPORTP_InitResponse(&r);
  r.rc = ARCCS_OKAY;
  r.func = func;
  // This runs after the initialisation, which would otherwise wipe the members it sets.
  fill(r.parms);
  // A broken connection shows in the final response: every later send fails at once.
  ArcXPORTP_ServerResponseSendCont(pri, &r, mode);
  ArcXPORTP_SendRespAck(pri);
}

// One row in the request's shared record; the request layer frees the row afterwards.
template <typename Fill>
int Row(void* p, ArcXPortFunc func, int32_t mode, Fill fill) {
  // The result of the send is not passed on: the callback answers 1 even when the row could not be
  // delivered.
  Send(P(p), func, mode, fill);
  return 1;
}

// Data in pieces of at most the client's response buffer size, each in a record of its own.
template <typename Fill>
int Pieces(void* p, ArcXPortFunc func, char* buf, size_t size, Fill fill) {
  ArcXPortPri* pri = P(p);
  // A connection whose resp_buf_size is zero falls back to the default. Without that, the step of
  // the loop below would be zero and it would never advance.
  const size_t piece_max = pri->resp_buf_size != 0 ? pri->resp_buf_size : ARCXPORT_DEFAULT_RESP_BUF;
  // With a limit of 4096, 10000 bytes go out as 4096, 4096 and 1808. A size of zero sends nothing
  // at all and still returns 1.
  for (size_t off = 0; off < size; off += piece_max) {
    const auto n = static_cast<uint32_t>(std::min(piece_max, size - off));
    Send(pri, func, 0, [&](ArcXPortResponseParms& m) { fill(m, buf + off, n); });
  }
  return 1;
}

// A data acknowledgement: rc 0, XPORT_ACK, in a record of its own.
ArcCS SendAck(ArcXPortPri* pri) {
  // Unlike Send, this hands the send's result back and does not call ArcXPORTP_SendRespAck, so
  // callers can stop the transfer when the acknowledgement fails.
  ArcXPortResponse r;
  ArcXPORTP_InitResponse(&r);
  r.func = XPORT_ACK;
  return ArcXPORTP_ServerResponseSendCont(pri, &r, 0);
}

// The data of the next continuation request of one of the codes `a`..`c` (member `data`).
template <typename Data>
int DataIn(void* p, char** buf, size_t* buf_len, ArcXPortFunc a, ArcXPortFunc b, ArcXPortFunc c,
           Data data) {
  // Returns 1 for an accepted request and -2 for a failed read, an unexpected code or a failed
  // acknowledgement. The outputs are cleared first, so every -2 leaves a null buffer and length 0.
  ArcXPortPri* pri = P(p);
  *buf = nullptr;
  *buf_len = 0;
  ArcXPortRequest req;
  if (ArcXPORTP_ServerRequestGetCont(pri, &req) != ARCCS_OKAY) return -2;
  // The code must be checked before `data` runs, because `data` picks a union member that is only
  // meaningful for the expected requests. Callers with a single code pass it three times.
  if (req.func != a && req.func != b && req.func != c) {
    ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
    return -2;
  }
  ArcXPortData& d = data(req.parms);
  // The caller owns the buffer from here.
  char* taken = d.buf;
  const uint32_t len = d.buf_len;
  // Detaching the buffer keeps ArcXDR_Free from releasing memory that now belongs to the caller.
  d.buf = nullptr;
  d.buf_len = 0;
  // A request without a buffer also returns 1, with null and length 0 in the outputs. The caller
  // therefore has to look at *buf, not at the result, to tell it from a block of data.
  if (taken == nullptr) {
    ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
    ArcXPORTP_SendBackRespAck(pri);
    return 1;
  }
  // The acknowledgement goes out only when the window check asks for it, and before the outputs
  // are set. If it fails, the buffer is put back into the request, so the caller receives nothing
  // it would have to free.
  if (ArcXPORTP_CheckReqAck(pri) != 0 && SendAck(pri) != ARCCS_OKAY) {
    d.buf = taken;  // freed with the request
    d.buf_len = len;
    ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
    return -2;
  }
  ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
  *buf = taken;
  *buf_len = len;
  return 1;
}

}  // namespace

// ---- Rows ------------------------------------------------------------------------------------

int user_query_func(void* p, ArcUser* user) {
  // The row callbacks below follow this pattern: the lambda stores the pointer in the member
  // matching the response code, without copying the row.
  return Row(p, XPORT_USER_QUERY, 1, [&](auto& m) { m.UserQuery.user = user; });
}
int group_query_func(void* p, ArcGroup* group) {
  return Row(p, XPORT_GROUP_QUERY, 1, [&](auto& m) { m.GroupQuery.group = group; });
}
int user_group_id_query_func(void* p, ArcUsrGrpId* ug_id) {
  return Row(p, XPORT_USER_GROUP_ID_QUERY, 1, [&](auto& m) { m.UserGroupIdQuery.ug_id = ug_id; });
}
int folder_query_func(void* p, ArcFolder* folder) {
  // The code comes from the connection state rather than a constant, so the rows answer under
  // whichever request code is running. u.func has to be set before the first row.
  return Row(p, P(p)->u.func, 1, [&](auto& m) {
    m.FolderQuery.folder = folder;
    m.FolderQuery.remaining_folders = nullptr;
  });
}
int folder_id_query_func(void* p, ArcIdFolder* id_info) {
  return Row(p, XPORT_FOLDER_ID_QUERY, 1, [&](auto& m) { m.FolderIdQuery.id_info = id_info; });
}
int applgroup_query_func(void* p, ArcApplGroup* appl_grp) {
  return Row(p, P(p)->u.func, 1, [&](auto& m) { m.ApplGroupQuery.appl_grp = appl_grp; });
}
int applgroup_id_query_func(void* p, ArcIdApplGroup* id_info) {
  return Row(p, XPORT_APPLGROUP_ID_QUERY, 1,
             [&](auto& m) { m.ApplGroupIdQuery.id_info = id_info; });
}
int appl_id_query_func(void* p, ArcIdAppl* id_info) {
  return Row(p, XPORT_APPL_ID_QUERY, 1, [&](auto& m) { m.ApplIdQuery.id_info = id_info; });
}
int sset_query_func(void* p, ArcStorageSet* sset) {
  return Row(p, XPORT_SSET_QUERY, 1, [&](auto& m) { m.SSetQuery.sset = sset; });
}
int doc_query_func(void* p, ArcDoc* doc) {
  // Each document row travels in a record of its own, typed by the request's group.
  return Row(p, P(p)->u.func, 0, [&](auto& m) {
    // The group is read from the connection state for each row, so u.appl_grp must already match
    // the documents being streamed.
    m.DocQuery.appl_grp = P(p)->u.appl_grp;
    m.DocQuery.doc = doc;
  });
}
int res_handle_query_func(void* p, ArcResHandle* hndl) {
  return Row(p, XPORT_RES_HANDLE_QUERY, 1, [&](auto& m) { m.ResHandleQuery.hndl = hndl; });
}
int ann_query_func(void* p, ArcAnn* ann) {
  return Row(p, XPORT_ANN_QUERY, 1, [&](auto& m) {
    m.AnnQuery.ann = ann;
    m.AnnQuery.ann_type = 'Y';
  });
}
int named_query_query_func(void* p, ArcNamedQuery* named_q) {
  return Row(p, XPORT_NAMED_QUERY_QUERY, 1, [&](auto& m) { m.NamedQueryQuery.named_q = named_q; });
}
int seg_query_func(void* p, ArcSegment* seg) {
  return Row(p, XPORT_SEGMENT_QUERY, 1, [&](auto& m) { m.SegmentQuery.seg = seg; });
}
int printer_query_func(void* p, ArcPrinter* prt) {
  return Row(p, XPORT_PRINTER_QUERY, 1, [&](auto& m) { m.PrinterQuery.prt = prt; });
}
int printer_options_query_func(void* p, ArcPrinterOptions* opts) {
  return Row(p, XPORT_PRINTER_OPTIONS_QUERY, 1,
             [&](auto& m) { m.PrinterOptionsQuery.opts = opts; });
}
int printer_id_query_func(void* p, ArcId id) {
  // Calls Send directly because this callback returns 0, where Row would return 1. The id is
  // passed by value, so there is no row to keep alive.
  Send(P(p), XPORT_PRINTER_ID_QUERY, 1, [&](auto& m) { m.PrinterIdQuery.id = id; });
  return 0;
}
int banner_query_func(void* p, ArcRDBanner* banner) {
  return Row(p, XPORT_RD_BANNER_QUERY, 1, [&](auto& m) { m.RDBannerQuery.banner = banner; });
}
int report_query_func(void* p, ArcRDReport* report) {
  return Row(p, XPORT_RD_REPORT_QUERY, 1, [&](auto& m) { m.RDReportQuery.report = report; });
}
int sched_query_func(void* p, ArcRDSchedule* sched) {
  return Row(p, XPORT_RD_SCHEDULE_QUERY, 1, [&](auto& m) { m.RDSchedQuery.sched = sched; });
}
int load_query_func(void* p, ArcRDLoadInfo* load) {
  return Row(p, XPORT_RD_LOAD_QUERY, 1, [&](auto& m) { m.RDLoadQuery.load = load; });
}
int bundle_query_func(void* p, ArcRDBundle* bundle) {
  return Row(p, XPORT_RD_BUNDLE_QUERY, 1, [&](auto& m) { m.RDBundleQuery.bundle = bundle; });
}
int dist_query_func(void* p, ArcRDDist* dist) {
  return Row(p, XPORT_RD_DIST_QUERY, 1, [&](auto& m) { m.RDDistQuery.dist = dist; });
}
int exe_query_func(void* p, ArcRDSchedInfo* exe) {
  return Row(p, XPORT_RD_EXE_QUERY, 1, [&](auto& m) { m.RDExeQuery.exe = exe; });
}
int recip_query_func(void* p, ArcRDRecipInfo* info) {
  return Row(p, XPORT_RD_GET_RT_RECIPIENT, 1, [&](auto& m) { m.RDRecipQuery.info = info; });
}

// ---- Data out -----------------------------------------------------------------------------

int doc_get_func(void* p, char* buf, size_t size) {
  return Pieces(p, P(p)->u.func, buf, size, [&](auto& m, char* piece, uint32_t n) {
    m.DocGet.size = n;
    m.DocGet.buf = piece;
    // The compression type is read as each piece is sent, so a change made through comp_func
    // applies to the pieces that follow it.
    m.DocGet.comp_type = P(p)->u.comp_type;
    m.DocGet.ann_type = 'U';
  });
}
int res_get_func(void* p, char* buf, size_t size) {
  return Pieces(p, XPORT_RES_GET, buf, size, [&](auto& m, char* piece, uint32_t n) {
    m.ResGet.size = n;
    m.ResGet.buf = piece;
    m.ResGet.comp_type = P(p)->u.comp_type;
  });
}
int file_get_func(void* p, char* buf, size_t size) {
  return Pieces(p, XPORT_FILE_GET, buf, size, [&](auto& m, char* piece, uint32_t n) {
    m.FileGet.size = n;
    m.FileGet.buf = piece;
    // The type is fixed here; comp_func has no effect on file data.
    m.FileGet.comp_type = 'D';
  });
}
int sm_retrieve_func(void* p, char* buf, size_t size) {
  return Pieces(p, P(p)->u.func, buf, size, [&](auto& m, char* piece, uint32_t n) {
    m.SMRetrieve.buf_len = n;
    m.SMRetrieve.buf = piece;
  });
}

// ---- Data in ------------------------------------------------------------------------------

int doc_add_func(void* p, char** buf, size_t* buf_len) {
  // Three request codes are accepted for document data, and all of them carry it in the same
  // DocAdd member.
  return DataIn(p, buf, buf_len, XPORT_DOC_ADD, XPORT_DOC_ADD1, XPORT_DOC_ADD2,
                [](ArcXPortRequestParms& m) -> ArcXPortData& { return m.DocAdd.u.Data; });
}
int sm_store_func(void* p, char** buf, size_t* buf_len) {
  return DataIn(p, buf, buf_len, XPORT_SM_STORE, XPORT_SM_STORE, XPORT_SM_STORE,
                [](ArcXPortRequestParms& m) -> ArcXPortData& { return m.SMStore.u.Data; });
}
int syslog_add_func(void* p, char** buf, size_t* buf_len) {
  return DataIn(p, buf, buf_len, XPORT_SYSLOG_ADD, XPORT_SYSLOG_ADD, XPORT_SYSLOG_ADD,
                [](ArcXPortRequestParms& m) -> ArcXPortData& { return m.SysLogAdd.u.Data; });
}

// ---- Bulk operations ----------------------------------------------------------------------

int doc_func(void* p, ArcApplGroup** appl_grp, ArcDoc** doc, int32_t* id) {
  ArcXPortPri* pri = P(p);
  *appl_grp = nullptr;
  *doc = nullptr;
  *id = 0;
  ArcXPortRequest req;
  // With `skip` false this reads on within the current record, so several handles can share one.
  // The remembered group is passed in because the document row is decoded against it.
  if (Decode(pri, &req, false, pri->u.func, pri->u.appl_grp) != ARCCS_OKAY) return 1;
  // u.Handle below is only read when `call` is zero. Any other request is freed and ends the
  // operation with 1.
  if (req.func != pri->u.func || req.parms.DocBulkProcess.call != 0) {
    ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
    return 1;
  }
  ArcXPortBulkHandle& h = req.parms.DocBulkProcess.u.Handle;
  // A group travels only when it changes. If the first handle brings group G with new_ag set, a
  // second with new_ag 0 is decoded against G and leaves *appl_grp null, meaning the group is
  // unchanged. The connection state keeps the same pointer the caller gets, so the group must
  // outlive the later decodes that use it.
  if (h.new_ag != 0) {
    pri->u.appl_grp = h.appl_grp;
    *appl_grp = h.appl_grp;
  }
  *doc = h.doc;
  *id = h.id;
  // Noted before the pointer is cleared below, since the acknowledgement step still depends on it.
  const bool has_doc = h.doc != nullptr;
  // Handed out: the caller owns them now.
  h.appl_grp = nullptr;
  h.doc = nullptr;
  h.new_ag = 0;
  ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
  if (has_doc) {
    if (ArcXPORTP_CheckReqAck(pri) != 0 && SendAck(pri) != ARCCS_OKAY) return 1;
  } else {
    // A handle without a document takes this path and still returns 0, so the caller has to test
    // *doc.
    ArcXPORTP_SendBackRespAck(pri);
  }
  return 0;
}

// Handles are sent one step late: each call stores its handle in u.bulk_resp and first sends the
// one stored before. For handles A, B and then data, A is held, B's call sends A with mode 1, and
// send_func sends B with mode -1 ahead of the data.
int handle_func(void* p, uint32_t off, uint32_t len, ArcAnnType ann_type, int32_t id) {
  ArcXPortPri* pri = P(p);
  pri->ack_cnt = 0;
  // A nonzero `flush` means u.bulk_resp holds an unsent handle. It has to go out before the code
  // below overwrites it.
  if (pri->u.flush != 0) {
    ArcXPORTP_ServerResponseSendCont(pri, &pri->u.bulk_resp, 1);
  } else {
    pri->u.flush = 1;
  }
  ArcXPortResponse& r = pri->u.bulk_resp;
  ArcXPORTP_InitResponse(&r);
  r.func = pri->u.func;
  r.parms.DocBulkProcess.handle = 1;
  r.parms.DocBulkProcess.u.Handle = {off, len, ann_type, id};
  return 0;
}

// Sends nothing itself; the value is kept for the data pieces sent by doc_get_func, res_get_func
// and send_func.
int comp_func(void* p, ArcCompressType comp_type) {
  P(p)->u.comp_type = comp_type;
  return 0;
}

int send_func(void* p, char* buf, size_t size) {
  ArcXPortPri* pri = P(p);
  // The held handle must reach the client before its data. Clearing the flag means further data
  // calls do not send it again, and the next handle_func starts by holding.
  if (pri->u.flush != 0) {
    pri->u.flush = 0;
    ArcXPORTP_ServerResponseSendCont(pri, &pri->u.bulk_resp, -1);
  }
  return Pieces(p, pri->u.func, buf, size, [&](auto& m, char* piece, uint32_t n) {
    m.DocBulkProcess.handle = 0;
    m.DocBulkProcess.u.Doc = {n, piece, pri->u.comp_type};
  });
}

// Works like doc_func, but the handle also carries an application and no id. 0 means a handle was
// read; 1 ends the operation.
int doc_prt_func(void* p, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc) {
  ArcXPortPri* pri = P(p);
  *appl_grp = nullptr;
  *appl = nullptr;
  *doc = nullptr;
  ArcXPortRequest req;
  if (Decode(pri, &req, false, pri->u.func, pri->u.appl_grp) != ARCCS_OKAY) return 1;
  if (req.func != pri->u.func) {
    ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
    return 1;
  }
  ArcXPortBulkPrintHandle& h = req.parms.DocBulkPrint.u.Handle;
  if (h.new_ag != 0) {
    pri->u.appl_grp = h.appl_grp;
    *appl_grp = h.appl_grp;
  }
  *appl = h.appl;
  *doc = h.doc;
  // Taken before the hand-over clears h.doc; testing the member afterwards would always find it
  // null.
  const bool has_doc = h.doc != nullptr;
  // The caller now owns these objects, so they are detached before the request is freed. Otherwise
  // the pointers just handed out would dangle.
  h.appl_grp = nullptr;
  h.appl = nullptr;
  h.doc = nullptr;
  h.new_ag = 0;
  ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
  if (has_doc) {
    if (ArcXPORTP_CheckReqAck(pri) != 0 && SendAck(pri) != ARCCS_OKAY) return 1;
  } else {
    ArcXPORTP_SendBackRespAck(pri);
  }
  return 0;
}

// The counterpart of doc_prt_func for searches, which also returns the id. doc_search_found_func
// sends an id back with the outcome.
int doc_search_func(void* p, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc, int32_t* id) {
  ArcXPortPri* pri = P(p);
  *appl_grp = nullptr;
  *appl = nullptr;
  *doc = nullptr;
  *id = 0;
  ArcXPortRequest req;
  if (Decode(pri, &req, false, pri->u.func, pri->u.appl_grp) != ARCCS_OKAY) return 1;
  if (req.func != pri->u.func) {
    ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
    return 1;
  }
  ArcXPortBulkSearchHandle& h = req.parms.DocBulkSearch.u.Handle;
  // The new group is remembered for decoding later handles; while it stays the same, *appl_grp
  // remains null.
  if (h.new_ag != 0) {
    pri->u.appl_grp = h.appl_grp;
    *appl_grp = h.appl_grp;
  }
  *appl = h.appl;
  *doc = h.doc;
  *id = h.id;
  const bool has_doc = h.doc != nullptr;
  h.appl_grp = nullptr;
  h.appl = nullptr;
  h.doc = nullptr;
  h.new_ag = 0;
  ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
  if (has_doc) {
    if (ArcXPORTP_CheckReqAck(pri) != 0 && SendAck(pri) != ARCCS_OKAY) return 1;
  } else {
    ArcXPORTP_SendBackRespAck(pri);
  }
  return 0;
}

int doc_search_found_func(void* p, int32_t id, int32_t found) {
  ArcXPortPri* pri = P(p);
  // The acknowledgement count restarts only on the first result after `reset` was set. Later
  // results keep counting in the same window.
  if (pri->u.reset != 0) {
    pri->u.reset = 0;
    pri->ack_cnt = 0;
  }
  Send(pri, XPORT_DOC_BULK_SEARCH, 0, [&](auto& m) {
    m.DocBulkSearch.found = found;
    m.DocBulkSearch.id = id;
  });
  return 0;
}

// ---- Unified logon exchange -----------------------------------------------------------------

int server_unified_login_send(void* p, const char* buf, uint32_t size) {
  // Builds its response by hand instead of using Send, because the logon exchange needs to know
  // whether the send worked: 0 for success, 1 for failure.
  ArcXPortPri* pri = P(p);
  ArcXPortResponse r;
  ArcXPORTP_InitResponse(&r);
  r.func = XPORT_SERVER_UNIFIED_LOGIN;
  r.parms.ServerUnifiedLogin.data = 1;
  // The cast is needed only because the response member is not const. The buffer remains the
  // caller's.
  r.parms.ServerUnifiedLogin.u.Data = {size, const_cast<char*>(buf)};
  const ArcCS rc = ArcXPORTP_ServerResponseSendCont(pri, &r, 0);
  ArcXPORTP_SendRespAck(pri);
  return rc == ARCCS_OKAY ? 0 : 1;
}

int server_unified_login_recv(void* p, char** buf, uint32_t* size) {
  ArcXPortPri* pri = P(p);
  *buf = nullptr;
  *size = 0;
  ArcXPortRequest req;
  // Here `skip` is true, so reading moves to the next incoming record instead of continuing in the
  // current one as the bulk callbacks do.
  if (Decode(pri, &req, true) != ARCCS_OKAY) return 1;
  int rc = 1;
  if (req.func == XPORT_SERVER_UNIFIED_LOGIN && req.parms.ServerUnifiedLogin.data != 0) {
    *buf = req.parms.ServerUnifiedLogin.u.Data.buf;
    *size = req.parms.ServerUnifiedLogin.u.Data.size;
    // Emptying the member before the free leaves the buffer with the caller, who now owns it. Any
    // other request keeps its contents, is freed whole and yields 1 with null outputs.
    req.parms.ServerUnifiedLogin.u.Data = {0, nullptr};
    rc = 0;
  }
  ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
  return rc;
}

}  // namespace vek::serving
