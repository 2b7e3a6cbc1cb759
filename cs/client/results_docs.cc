// Results of the document family: loads and unloads, print options, resources,
// annotations, named queries, segments and the storage manager's query.
#include <optional>

#include "client/results_internal.h"

namespace vek::client::results {

// Moves one response's results for the document codes to the caller and tells RunSimple whether to
// read another response. Single results go through pointers held in the request or the call's
// arguments and end the exchange, while list elements go to the callback until a response carries
// none. A code of another family gives an empty optional, which makes Deliver try the next family.
std::optional<Next> DeliverDocs(Call& c, ArcXPortResponse& resp) {
  ArcXPortRequestParms& q = c.req.parms;
  ArcXPortResponseParms& r = resp.parms;
  switch (c.func) {
    case XPORT_DOC_LOAD:
    case XPORT_DOC_LOAD1:
      if (q.DocLoad.seg != nullptr) *q.DocLoad.seg = r.DocLoad.seg;
      if (q.DocLoad.load != nullptr) *q.DocLoad.load = r.DocLoad.load;
      // PrepareSimple sets this count to 0 beforehand, so a load that fails before delivery does
      // not leave an old row count.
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
        // Below level 7100 only the time stamp is taken and the caller's table name and expiry
        // date stay as they were.
        if (c.x->mod_7100 != 0) {
          CopyText(a->table_name, r.AnnAdd.table_name);
          a->doc_exp_date = r.AnnAdd.doc_exp_date;
        }
      }
      return Next::kDone;
    case XPORT_ANN_QUERY:
      if (c.args.cb) return Element(c, r.AnnQuery.ann);
      // Without a callback PrepareSimple sent func 0, so the answer is one annotation type, not a
      // list.
      if (q.AnnQuery.doc_hndl != nullptr) q.AnnQuery.doc_hndl->annot = r.AnnQuery.ann_type;
      return Next::kDone;
    case XPORT_NAMED_QUERY_QUERY:
      return MigrElement(c, r.NamedQueryQuery.named_q);
    case XPORT_SEGMENT_QUERY:
      return Element(c, r.SegmentQuery.seg);
    case XPORT_SM_QUERY:
      SetValue(c.args.location, r.SMQuery.location);
      if (c.args.info != nullptr) {
        *c.args.info = r.SMQuery.info;
        // The caller holds the pointer now, so it must leave the response before ReleaseResponse
        // runs.
        r.SMQuery.info = nullptr;
      }
      return Next::kDone;
    default:
      return std::nullopt;
  }
}

}  // namespace vek::client::results
