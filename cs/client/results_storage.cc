// Results of the storage family: storage nodes and sets, printers and their option sets,
// system parameters, the CD id and load ids.
#include <cstring>
#include <optional>

#include "client/results_internal.h"

namespace vek::client::results {

// Takes one decoded response and moves its results to where the caller expects them, choosing the
// case by the function code in the call. Adds and updates write back into the record the request
// still points to, while queries and lookups go to the call's output arguments or callbacks. The
// return value steers the exchange: kDone ends it, kMore expects another response, and an empty
// optional means the code was not handled here.
std::optional<Next> DeliverStorage(Call& c, ArcXPortResponse& resp) {
  ArcXPortRequestParms& q = c.req.parms;
  ArcXPortResponseParms& r = resp.parms;
  switch (c.func) {
    case XPORT_SNODE_ADD:
      // A null record skips both the new id and the update stamp, yet the call still finishes as
      // done.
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
      // Element's own result is passed on, so it decides whether the query continues.
      return Element(c, r.SSetQuery.sset);
    case XPORT_SSET_GET_INFO:
      Hand(c, r.SSetGetInfo.sset);
      return Next::kDone;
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
      // The callback's result is not looked at, so it cannot stop the list; without a callback the
      // ids are still read up to the -1.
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
        // The whole field is copied, so the caller's buffer must be at least that large.
        std::memcpy(c.args.load_id, r.GetLoadId.load_id, sizeof r.GetLoadId.load_id);
        // Overwrites the last byte, so a field filled to the end loses its final character but
        // stays terminated.
        c.args.load_id[sizeof r.GetLoadId.load_id - 1] = '\0';
      }
      return Next::kDone;
    default:
      // Delete codes such as XPORT_SNODE_DELETE, whose responses carry no results, also end up
      // here.
      return std::nullopt;
  }
}

}  // namespace vek::client::results
