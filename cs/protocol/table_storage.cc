// Request table, storage family: storage nodes and sets, printers, print-option sets and
// printer permission ids, system parameters, the CD id, load ids and load records.
#include <span>

#include "arcreq.h"
#include "request_shapes.h"

namespace vek::protocol {
namespace {

// An update answers who changed the record, from level 7100.
constexpr Step kUpdatedFields[] = {VEK_TEXT(ArcXPortUpdated, upd_userid),
                                   VEK_DATE(ArcXPortUpdated, upd_date)};
// The folder table defines its own copy of this list, so a change to how updates answer has to be
// made in both places.
constexpr Step kUpdatedResp[] = {At(ARCXDR_LEVEL_7100, kUpdatedFields)};

// ---- Storage nodes and sets ------------------------------------------------------------------

using ReqSNode = ArcXPortReqSNode;
// Add, delete and update all send the full node and then sid, so a delete also needs sid set.
constexpr Step kSNodeReq[] = {VEK_OPT(ReqSNode, snode, kStorageNode), VEK_W(ReqSNode, sid)};
using RespSNodeAdd = ArcXPortRespSNodeAdd;
constexpr Step kSNodeAddUpd[] = {VEK_TEXT(RespSNodeAdd, upd_userid),
                                 VEK_DATE(RespSNodeAdd, upd_date)};
// nid is a 16-bit field and needs the short step. A word step would copy four bytes and run over
// into whatever follows nid in the record. The stamps come after it behind the 7100 bit.
constexpr Step kSNodeAddResp[] = {VEK_SHORT(RespSNodeAdd, nid),
                                  At(ARCXDR_LEVEL_7100, kSNodeAddUpd)};

// Add, delete and update share this list; even the delete sends the set as a record, not as an id.
constexpr Step kSSetReq[] = {VEK_OPT(ArcXPortReqSSet, sset, kStorageSet)};
using RespSSetAdd = ArcXPortRespSSetAdd;
constexpr Step kSSetAddUpd[] = {VEK_TEXT(RespSSetAdd, upd_userid), VEK_DATE(RespSSetAdd, upd_date)};
// sid is a full word here, unlike the node's short nid, and is sent at any level.
constexpr Step kSSetAddResp[] = {VEK_W(RespSSetAdd, sid), At(ARCXDR_LEVEL_7100, kSSetAddUpd)};
// Answers both the query, which has no input, and the get-info, which asks by sid.
constexpr Step kSSetResp[] = {VEK_OPT(ArcXPortRespSSet, sset, kStorageSet)};
constexpr Step kSidReq[] = {VEK_W(ArcXPortReqSid, sid)};

// ---- Printers ------------------------------------------------------------------------------

constexpr Step kPrinterReq[] = {VEK_OPT(ArcXPortReqPrinter, prt, kPrinter)};
using RespPrinterAdd = ArcXPortRespPrinterAdd;
constexpr Step kPrinterAddUpd[] = {VEK_TEXT(RespPrinterAdd, upd_userid),
                                   VEK_DATE(RespPrinterAdd, upd_date)};
// A peer without the 7100 bit gets pid alone; one with it also gets the user id and date.
constexpr Step kPrinterAddResp[] = {VEK_W(RespPrinterAdd, pid),
                                    At(ARCXDR_LEVEL_7100, kPrinterAddUpd)};
constexpr Step kPrinterResp[] = {VEK_OPT(ArcXPortRespPrinter, prt, kPrinter)};
// Serves add, delete and update of an option set. None of the three answers anything, so no update
// stamps come back, unlike for printers.
constexpr Step kOptionsReq[] = {VEK_OPT(ArcXPortReqPrinterOptions, opts, kPrinterOptions)};
constexpr Step kOptionsResp[] = {VEK_OPT(ArcXPortRespPrinterOptions, opts, kPrinterOptions)};
using ReqPrinterId = ArcXPortReqPrinterId;
// The printer, user and group are separate optional pointers, and the list does not enforce which
// of them are set. Add and delete use it; the query sends just the printer through kPrinterReq.
constexpr Step kPrinterIdReq[] = {VEK_OPT(ReqPrinterId, prt, kPrinter),
                                  VEK_OPT(ReqPrinterId, user, kUser),
                                  VEK_OPT(ReqPrinterId, group, kGroup)};
// The printer permission query answers this single word, not a list of rows.
constexpr Step kIdResp[] = {VEK_W(ArcXPortRespId, id)};

// ---- System, ids, loads ----------------------------------------------------------------------

constexpr Step kSystemReq[] = {VEK_OPT(ArcXPortReqSystem, system, kSystem)};
// The same system record that an update sends comes back here, so both directions depend on one
// codec.
constexpr Step kSystemResp[] = {VEK_OPT(ArcXPortRespSystem, system, kSystem)};
constexpr Step kCDidResp[] = {VEK_W(ArcXPortRespGetCDid, id)};
constexpr Step kAgidReq[] = {VEK_W(ArcXPortReqAgid, agid)};
// load_id is text held in the record itself, with its size fixed by the field, so the decode does
// not allocate a string for it.
constexpr Step kLoadIdResp[] = {VEK_TEXT(ArcXPortRespGetLoadId, load_id)};
// The report-distribution table has a twin of this list over the same request record; keep the two
// in step.
constexpr Step kLoadReq[] = {VEK_OPT(ArcXPortReqLoad, load, kLoad)};

// Nodes, sets, printers and the system record answer an update with kUpdatedResp, while option
// sets answer nothing. Storage nodes have no query row of their own. PrinterIdQuery pairs the
// plain printer request with an id answer, so its request list differs from those of its add and
// delete.
constexpr Entry kEntries[] = {
    VEK_CODE(XPORT_SNODE_ADD, SNodeAdd, kSNodeReq, kSNodeAddResp),
    VEK_CODE(XPORT_SNODE_DELETE, SNodeDelete, kSNodeReq, kNothing),
    VEK_CODE(XPORT_SNODE_UPDATE, SNodeUpdate, kSNodeReq, kUpdatedResp),
    VEK_CODE(XPORT_SSET_ADD, SSetAdd, kSSetReq, kSSetAddResp),
    VEK_CODE(XPORT_SSET_DELETE, SSetDelete, kSSetReq, kNothing),
    VEK_CODE(XPORT_SSET_UPDATE, SSetUpdate, kSSetReq, kUpdatedResp),
    VEK_CODE(XPORT_SSET_QUERY, SSetQuery, kNothing, kSSetResp),
    VEK_CODE(XPORT_SSET_GET_INFO, SSetGetInfo, kSidReq, kSSetResp),
    VEK_CODE(XPORT_PRINTER_ADD, PrinterAdd, kPrinterReq, kPrinterAddResp),
    VEK_CODE(XPORT_PRINTER_DELETE, PrinterDelete, kPrinterReq, kNothing),
    VEK_CODE(XPORT_PRINTER_UPDATE, PrinterUpdate, kPrinterReq, kUpdatedResp),
    VEK_CODE(XPORT_PRINTER_QUERY, PrinterQuery, kNothing, kPrinterResp),
    VEK_CODE(XPORT_PRINTER_OPTIONS_ADD, PrinterOptionsAdd, kOptionsReq, kNothing),
    VEK_CODE(XPORT_PRINTER_OPTIONS_DELETE, PrinterOptionsDelete, kOptionsReq, kNothing),
    VEK_CODE(XPORT_PRINTER_OPTIONS_UPDATE, PrinterOptionsUpdate, kOptionsReq, kNothing),
    VEK_CODE(XPORT_PRINTER_OPTIONS_QUERY, PrinterOptionsQuery, kNothing, kOptionsResp),
    VEK_CODE(XPORT_SYSTEM_UPDATE, SystemUpdate, kSystemReq, kUpdatedResp),
    VEK_CODE(XPORT_SYSTEM_GET_INFO, SystemGetInfo, kNothing, kSystemResp),
    VEK_CODE(XPORT_GET_CDID, GetCDid, kNothing, kCDidResp),
    VEK_CODE(XPORT_GET_LOAD_ID, GetLoadId, kAgidReq, kLoadIdResp),
    VEK_CODE(XPORT_LOAD_ADD, LoadAdd, kLoadReq, kNothing),
    VEK_CODE(XPORT_PRINTER_ID_ADD, PrinterIdAdd, kPrinterIdReq, kNothing),
    VEK_CODE(XPORT_PRINTER_ID_DELETE, PrinterIdDelete, kPrinterIdReq, kNothing),
    VEK_CODE(XPORT_PRINTER_ID_QUERY, PrinterIdQuery, kPrinterReq, kIdResp),
};

}  // namespace

// The view stays valid for the whole run because the array has static storage.
std::span<const Entry> StorageEntries() { return kEntries; }

}  // namespace vek::protocol
