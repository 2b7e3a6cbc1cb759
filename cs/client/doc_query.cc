// Document queries (59, 100, 112): one request record, one response per row. Every row
// decodes into the same single-block row, typed by the request's application group, and
// the caller receives a copy laid out with its extra bytes. Every 25th response is
// acknowledged.
#include "client/client_internal.h"

namespace vek::client {
namespace {

// The decoding row lives for the whole query and is freed at its end.
class DecodingRow {
 public:
  DecodingRow(Call& c, ArcApplGroup* ag) : c_(c), ag_(ag) {}
  ~DecodingRow() {
    ArcCS_DocFree(ag_, c_.query_row);
    c_.query_row = nullptr;
  }
  DecodingRow(const DecodingRow&) = delete;
  DecodingRow& operator=(const DecodingRow&) = delete;

  // Lays the row out (again): a response may have left it without handle or values, and
  // a decode into a row without them would allocate them apart from its block. Laying it
  // out anew also drops the handle's extra information of the previous row.
  ArcCS Layout(uint32_t extra) {
    ArcDoc* row = c_.query_row;
    const ArcCS rc = ArcCS_DocAllocate(ag_, &row, extra, ARC_DOC_ALLOC_METHOD_CREATE);
    c_.query_row = row;
    return rc;
  }

 private:
  Call& c_;
  ArcApplGroup* ag_;
};

}  // namespace

ArcCS RunDocQuery(Call& c) {
  ArcApplGroup* ag = c.req.parms.DocQuery.appl_grp;
  DecodingRow row(c, ag);
  if (const ArcCS rc = row.Layout(c.args.extra); rc != ARCCS_OKAY) return rc;
  if (const ArcCS rc = SendRecord(c, c.req); rc != ARCCS_OKAY) return rc;
  for (bool first = true;; first = false) {
    if (!first) {
      if (const ArcCS rc = row.Layout(c.args.extra); rc != ARCCS_OKAY) return rc;
    }
    ArcXPortResponse resp;
    ArcXPORTP_InitResponse(&resp);
    // The response carries no group: the row is typed by the request's.
    resp.func = c.sent;
    resp.parms.DocQuery.appl_grp = ag;
    resp.parms.DocQuery.doc = c.query_row;
    // The list ends with a response without a row (the server answers ARCCS_NOT_EXIST).
    if (const ArcCS rc = ReadAnswer(c, resp); rc != ARCCS_OKAY) return rc;
    ArcDoc* decoded = resp.parms.DocQuery.doc;
    if (decoded == nullptr) {
      ReleaseResponse(c, resp);
      return ARCCS_OKAY;
    }
    // The oldest form carries no location.
    if (c.sent == XPORT_DOC_QUERY) decoded->location = 0;
    ArcDoc* copy = decoded;
    const ArcCS code = ArcCS_DocAllocate(ag, &copy, c.args.extra, ARC_DOC_ALLOC_METHOD_DUPLICATE);
    ReleaseResponse(c, resp);
    if (code != ARCCS_OKAY) return code;
    if (c.args.rows == nullptr || c.args.rows(c.srvr->pri_cb, copy) != 0) ArcCS_DocFree(ag, copy);
    if (const ArcCS rc = CountResponse(c); rc != ARCCS_OKAY) return rc;
  }
}

}  // namespace vek::client
