// Requests of one request record whose responses carry a single result or one list
// element each: where each code's results go (the caller's records, the server record,
// returned pointers, callbacks).
#include <optional>

#include "client/results_internal.h"

namespace vek::client {
namespace {

using results::Next;

// Delivers the results of one response; says whether a list goes on.
Next Deliver(Call& c, ArcXPortResponse& resp) {
  for (auto* family : {results::DeliverSession, results::DeliverFolders, results::DeliverStorage,
                       results::DeliverDocs, results::DeliverRd}) {
    if (const std::optional<Next> next = family(c, resp)) return *next;
  }
  return Next::kDone;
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
      results::SetValue<uint32_t>(c.args.count, 0);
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
    ArcCS code = AnswerCode(c, resp);
    Next next = Next::kDone;
    if (c.func == XPORT_ACK || c.func == XPORT_CANCEL) {
      // Acknowledgements and cancels belong to the driver's own exchanges.
      code = ARCCS_FAILED;
    } else if (TakesResults(c, code)) {
      next = Deliver(c, resp);
    }
    if (c.func == XPORT_FOLDER_QUERY1 && resp.func == c.sent)
      remaining = resp.parms.FolderQuery.remaining_folders != nullptr;
    ReleaseResponse(c, resp);
    if (code != ARCCS_OKAY || next == Next::kDone) {
      if (c.func == XPORT_FOLDER_QUERY1)
        results::SetValue<uint32_t>(c.args.remaining_folders, remaining);
      return code;
    }
    if (const ArcCS rc = CountResponse(c); rc != ARCCS_OKAY) return rc;
  }
}

}  // namespace vek::client
