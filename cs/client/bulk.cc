// Bulk operations: bulk processing (92, 97), bulk print (93) and bulk text search (104).
// A call record, then one record per document from the caller's handle source and a last
// record without a document, acknowledged by the server every 50 records (2500 with
// compression); then the responses: the documents' data for bulk processing, one result
// per document for the search, a single answer for print.
#include <cstring>

#include "arccs.h"
#include "client/client_internal.h"

namespace vek::client {
namespace {

// The groups and applications already sent: the server types a document's row by the
// last group sent, and keeps the last application.
struct Sent {
  ArcApplGroup* group = nullptr;
  ArcAppl* appl = nullptr;
};

// Fills the handle form of the record of the next document (null at the end).
void HandleRecord(Call& c, Sent& sent, ArcApplGroup* ag, ArcAppl* appl, ArcDoc* doc, int32_t id,
                  ArcXPortRequest& r) {
  // A group travels when it differs from the last one sent (or none was sent yet).
  const bool new_ag = ag != nullptr && (sent.group == nullptr || ag->agid != sent.group->agid);
  if (new_ag) sent.group = ag;
  // An application travels when it differs from the last one sent.
  ArcAppl* appl_out = nullptr;
  if (appl != nullptr && (sent.appl == nullptr || appl->aid != sent.appl->aid)) {
    appl_out = appl;
    sent.appl = appl;
  }
  switch (c.func) {
    case XPORT_DOC_BULK_PRINT: {
      ArcXPortBulkPrintHandle& h = r.parms.DocBulkPrint.u.Handle;
      r.parms.DocBulkPrint.call = 0;
      h = {new_ag ? 1 : 0, sent.group, appl_out, doc};
      break;
    }
    case XPORT_DOC_BULK_SEARCH: {
      ArcXPortBulkSearchHandle& h = r.parms.DocBulkSearch.u.Handle;
      r.parms.DocBulkSearch.call = 0;
      h = {new_ag ? 1 : 0, sent.group, appl_out, doc, id};
      break;
    }
    default: {
      ArcXPortBulkHandle& h = r.parms.DocBulkProcess.u.Handle;
      r.parms.DocBulkProcess.call = 0;
      h = {new_ag ? 1 : 0, sent.group, doc, id};
      break;
    }
  }
}

// The call record and the document records.
ArcCS SendDocuments(Call& c) {
  switch (c.func) {
    case XPORT_DOC_BULK_PRINT:
      c.req.parms.DocBulkPrint.call = 1;
      break;
    case XPORT_DOC_BULK_SEARCH:
      c.req.parms.DocBulkSearch.call = 1;
      break;
    default:
      c.req.parms.DocBulkProcess.call = 1;
      break;
  }
  ArcXPORTP_XDRNewRecord(c.xdrs, c.x->out_id);
  if (const ArcCS rc = Encode(c, c.req); rc != ARCCS_OKAY) return rc;
  Sent sent;
  uint32_t count = 0;
  for (;;) {
    ArcApplGroup* ag = nullptr;
    ArcAppl* appl = nullptr;
    ArcDoc* doc = nullptr;
    int32_t id = 0;
    // The server still waits for the rest of the list when the caller stops: the
    // connection cannot be reused.
    if (ArcCS_IsCancelled(c.srvr) != 0 || c.args.handle_source == nullptr ||
        c.args.handle_source(c.srvr->pri_cb, &ag, &appl, &doc, &id) != 0) {
      c.close = true;
      return ARCCS_CANCEL;
    }
    ArcXPortRequest r = ContinuationRecord(c);
    HandleRecord(c, sent, ag, appl, doc, id, r);
    if (const ArcCS rc = Encode(c, r); rc != ARCCS_OKAY) return rc;
    if (doc == nullptr) break;
    if (c.req.req_ack != 0 && ++count % c.req.req_ack == 0) {
      if (const ArcCS rc = EndRecord(c); rc != ARCCS_OKAY) return rc;
      if (const ArcCS rc = ReadRequestAck(c); rc != ARCCS_OKAY) return rc;
      ArcXPORTP_XDRNewRecord(c.xdrs, c.x->out_id);
    }
  }
  return EndRecord(c);
}

// Reads one response of the operation; a code other than 0, or a response of another
// function, ends it.
[[nodiscard]] ArcCS Next(Call& c, ArcXPortResponse& resp) {
  ArcXPORTP_InitResponse(&resp);
  return ReadAnswer(c, resp);
}

ArcCS ProcessResponses(Call& c) {
  Expander expander(c, c.args.sink);
  bool fresh = true;  // the next data response starts a document's stream
  for (;;) {
    ArcXPortResponse resp;
    if (const ArcCS rc = Next(c, resp); rc != ARCCS_OKAY) return rc;
    ArcXPortRespDocBulkProcess& r = resp.parms.DocBulkProcess;
    ArcCS code = ARCCS_OKAY;
    if (r.handle != 0) {
      code = expander.Finish();
      const ArcXPortBulkStart& h = r.u.Handle;
      if (code == ARCCS_OKAY && c.args.bulk_result != nullptr)
        c.args.bulk_result(c.srvr->pri_cb, h.off, h.len, h.ann_type, h.id);
      fresh = true;
      // The server counts each document's data responses from its header on.
      c.responses = 0;
      ReleaseResponse(c, resp);
      if (code != ARCCS_OKAY) return code;
      continue;
    }
    if (r.u.Doc.buf_len == 0 || r.u.Doc.buf == nullptr) {
      code = expander.Finish();
      ReleaseResponse(c, resp);
      return code;
    }
    if (fresh) {
      code = expander.Start(c.sent == XPORT_DOC_BULK_PROCESS ? 'D' : r.u.Doc.comp_type);
      fresh = false;
    }
    if (code == ARCCS_OKAY) code = expander.Feed(r.u.Doc.buf, r.u.Doc.buf_len);
    ReleaseResponse(c, resp);
    if (code != ARCCS_OKAY) return code;
    if (const ArcCS rc = CountResponse(c); rc != ARCCS_OKAY) return rc;
  }
}

ArcCS SearchResponses(Call& c) {
  for (;;) {
    ArcXPortResponse resp;
    if (const ArcCS rc = Next(c, resp); rc != ARCCS_OKAY) return rc;
    const ArcXPortRespDocBulkSearch r = resp.parms.DocBulkSearch;
    ReleaseResponse(c, resp);
    if (r.found == 0) return ARCCS_OKAY;
    if (c.args.found != nullptr) c.args.found(c.srvr->pri_cb, r.id, r.found);
    if (const ArcCS rc = CountResponse(c); rc != ARCCS_OKAY) return rc;
  }
}

}  // namespace

ArcCS RunBulk(Call& c) {
  if (const ArcCS rc = SendDocuments(c); rc != ARCCS_OKAY) {
    c.close = true;
    return rc;
  }
  switch (c.func) {
    case XPORT_DOC_BULK_SEARCH:
      return SearchResponses(c);
    case XPORT_DOC_BULK_PRINT: {
      ArcXPortResponse resp;
      if (const ArcCS rc = Next(c, resp); rc != ARCCS_OKAY) return rc;
      ReleaseResponse(c, resp);
      return ARCCS_OKAY;
    }
    default:
      return ProcessResponses(c);
  }
}

}  // namespace vek::client
