// Request table, document family: document add, delete, update, load and unload, queries,
// gets and print options, resources, annotations, named queries, segments, the storage
// manager, the system log, bulk operations and file get.
//
// Rows have no field types of their own: every list that carries one first names the
// application group that types it (a group step), and the walker holds that group in the
// stream while the rows are coded.
#include <span>

#include "arcreq.h"
#include "request_shapes.h"

namespace vek::protocol {
namespace {

// A data record of an upload: the byte count and the bytes.
constexpr Step kDataRecord[] = {VEK_DATA(ArcXPortData, buf, buf_len)};

// ---- Document add (header form, data form) ----------------------------------------------

using DocAddHeader = ArcXPortDocAddHeader;
// The group step has to stay ahead of list, whose rows are typed by it. The union's record also
// holds seg_date, but this list has no step for it, so a date set there does not travel with
// XPORT_DOC_ADD or XPORT_DOC_ADD1.
constexpr Step kDocAddHeader[] = {
    VEK_AG(DocAddHeader, appl_grp),
    VEK_OPT(DocAddHeader, list, kDocList),
    VEK_OPT(DocAddHeader, snode_pri, kStorageNode),
    VEK_OPT(DocAddHeader, snode_sec, kStorageNode),
    VEK_OPT(DocAddHeader, handle, kDocHandle),
    VEK_BYTE(DocAddHeader, comp_type),
    VEK_BYTE(DocAddHeader, new_comp_type),
    VEK_W(DocAddHeader, is_func),
};
// 96 adds the segment date after the handle.
constexpr Step kDocAdd2Header[] = {
    VEK_AG(DocAddHeader, appl_grp),
    VEK_OPT(DocAddHeader, list, kDocList),
    VEK_OPT(DocAddHeader, snode_pri, kStorageNode),
    VEK_OPT(DocAddHeader, snode_sec, kStorageNode),
    VEK_OPT(DocAddHeader, handle, kDocHandle),
    VEK_DATE(DocAddHeader, seg_date),
    VEK_BYTE(DocAddHeader, comp_type),
    VEK_BYTE(DocAddHeader, new_comp_type),
    VEK_W(DocAddHeader, is_func),
};
using ReqDocAdd = ArcXPortReqDocAdd;
// The int32_t field doc selects the arm of u: with doc = 0 the selector word is followed by
// buf_len and buf, with doc = 1 by the header steps. Offsets in both arm lists count from the
// start of the union, not of the request. VEK_FORM takes the zero arm first, and swapping the last
// two arguments would still compile.
constexpr Step kDocAddReq[] = {VEK_FORM(ReqDocAdd, doc, u, kDataRecord, kDocAddHeader)};
// The data arm is the same as in the older form, so the codes differ in the header alone. The
// entry for XPORT_DOC_ADD2 has no step-down, so the table never turns it into a code without the
// date.
constexpr Step kDocAdd2Req[] = {VEK_FORM(ReqDocAdd, doc, u, kDataRecord, kDocAdd2Header)};
// The handle is held by value, so no presence word precedes it and it is always coded.
// XPORT_DOC_ADD has no results; this list serves the two later codes.
constexpr Step kDocAddResp[] = {VEK_EMB(ArcXPortRespDocAdd, hndl, kDocHandle)};

// ---- Document delete, update, print options ----------------------------------------------

constexpr Step kDocReq[] = {VEK_AG(ArcXPortReqDoc, appl_grp), VEK_OPT(ArcXPortReqDoc, doc, kDoc)};
using ReqDocUpdate = ArcXPortReqDocUpdate;
// One group step types both rows, so the original and the updated document must belong to the same
// application group. The group is freed after the rows, which is why it cannot move behind either
// of them.
constexpr Step kDocUpdateReq[] = {VEK_AG(ReqDocUpdate, appl_grp),
                                  VEK_OPT(ReqDocUpdate, orig_doc, kDoc),
                                  VEK_OPT(ReqDocUpdate, upd_doc, kDoc)};
constexpr Step kDocPrinterOptionsResp[] = {VEK_STR(ArcXPortRespDocPrinterOptions, opts)};

// ---- Load and unload ---------------------------------------------------------------------

using ReqDocLoad = ArcXPortReqDocLoad;
using RespDocLoad = ArcXPortRespDocLoad;
// There is no step for doc_array here, so an array set in the shared request record would not be
// sent. That is why XPORT_DOC_LOAD1 steps down to this form only for requests without one.
constexpr Step kDocLoadReq[] = {
    VEK_AG(ReqDocLoad, appl_grp), VEK_OPT(ReqDocLoad, doc_list, kDocList),
    VEK_OPT(ReqDocLoad, seg, kSegment), VEK_OPT(ReqDocLoad, load, kLoad), VEK_W(ReqDocLoad, rows)};
// The array sits between doc_list and seg, so the two load forms part at the third step. A reader
// using the older list would take the array's presence word for that of the segment, hence the
// separate code.
constexpr Step kDocLoad1Req[] = {VEK_AG(ReqDocLoad, appl_grp),
                                 VEK_OPT(ReqDocLoad, doc_list, kDocList),
                                 VEK_OPT(ReqDocLoad, doc_array, kDocArray),
                                 VEK_OPT(ReqDocLoad, seg, kSegment),
                                 VEK_OPT(ReqDocLoad, load, kLoad),
                                 VEK_W(ReqDocLoad, rows)};
// Both records are embedded, although the request sends the same kinds as optional ones: a
// response always carries a segment and a load, with no presence words. Both load codes share this
// list, so stepping down does not change how the answer is read.
constexpr Step kDocLoadResp[] = {VEK_EMB(RespDocLoad, seg, kSegment),
                                 VEK_EMB(RespDocLoad, load, kLoad), VEK_W(RespDocLoad, rows)};
using ReqDocUnLoad = ArcXPortReqDocUnLoad;
// No rows follow, so the group is a plain optional record here and not a group step, which would
// serve to type rows in the stream.
constexpr Step kDocUnLoadReq[] = {VEK_OPT(ReqDocUnLoad, appl_grp, kApplGroup),
                                  VEK_OPT(ReqDocUnLoad, load, kLoad)};
constexpr Step kRowsResp[] = {VEK_W(ArcXPortRespRows, rows)};
using ReqUnLoadMulti = ArcXPortReqDocUnLoadMulti;
// The count num_loads is 16 bits wide, which the builder checks, so one request holds at most
// 65535 loads. A count of 65536 stored in that field would wrap to 0, and longer lists have to be
// split by the caller.
constexpr Step kDocUnLoadMultiReq[] = {VEK_W(ReqUnLoadMulti, ann_only),
                                       VEK_OPT(ReqUnLoadMulti, appl_grp, kApplGroup),
                                       VEK_ARR(ReqUnLoadMulti, load_array, num_loads, kLoad)};

// ---- Document query ----------------------------------------------------------------------

using ReqDocQuery = ArcXPortReqDocQuery;
using RespDocQuery = ArcXPortRespDocQuery;
// The request holds SQL text and no row, so its group is a plain optional record. The response
// does hold a row, and the group for typing it never comes back over the wire.
constexpr Step kDocQueryReq[] = {VEK_OPT(ReqDocQuery, appl_grp, kApplGroup),
                                 VEK_STR(ReqDocQuery, sql), VEK_OPT(ReqDocQuery, seg, kDBSeg),
                                 VEK_BYTE(ReqDocQuery, ann_type)};
// The first four steps match the base form and the new ones are appended. When the code steps down
// to XPORT_DOC_QUERY, text_search and search_type stay in the record but are not coded, because
// the list and not the record decides what travels.
constexpr Step kDocQuery1Req[] = {VEK_OPT(ReqDocQuery, appl_grp, kApplGroup),
                                  VEK_STR(ReqDocQuery, sql),
                                  VEK_OPT(ReqDocQuery, seg, kDBSeg),
                                  VEK_BYTE(ReqDocQuery, ann_type),
                                  VEK_OPT(ReqDocQuery, text_search, kTextSearch),
                                  VEK_BYTE(ReqDocQuery, search_type)};
// Going from here to the base form takes two steps on different flag words: word 2 without the
// 22014 flag leads to XPORT_DOC_QUERY1, and word 1 without the 2114 flag leads from there to
// XPORT_DOC_QUERY. Each entry names just its next older code.
constexpr Step kDocQuery2Req[] = {VEK_OPT(ReqDocQuery, appl_grp, kApplGroup),
                                  VEK_STR(ReqDocQuery, sql),
                                  VEK_OPT(ReqDocQuery, seg, kDBSeg),
                                  VEK_BYTE(ReqDocQuery, ann_type),
                                  VEK_OPT(ReqDocQuery, text_search, kTextSearch),
                                  VEK_BYTE(ReqDocQuery, search_type),
                                  VEK_OPT(ReqDocQuery, ann_search, kAnnSearch)};
// The row is typed by the request's group, which the caller puts into the response.
constexpr Step kDocQueryResp[] = {VEK_STREAM_AG(RespDocQuery, appl_grp),
                                  VEK_OPT(RespDocQuery, doc, kDoc)};

// ---- Document get, resources ---------------------------------------------------------------

using ReqDocGet = ArcXPortReqDocGet;
using RespDocGet = ArcXPortRespDocGet;
// Both get codes send this same list, so stepping down from XPORT_DOC_GET1 changes the code and
// the expected answer but not the parameters. An absent optional record still costs its presence
// word, which keeps the later steps in place.
constexpr Step kDocGetReq[] = {
    VEK_AG(ReqDocGet, appl_grp),
    VEK_OPT(ReqDocGet, doc, kDoc),
    VEK_OPT(ReqDocGet, appl, kAppl),
    VEK_OPT(ReqDocGet, snode, kStorageNode),
    VEK_OPT(ReqDocGet, res_hndl, kResHandle),
    VEK_BYTE(ReqDocGet, doc_type),
    VEK_BYTE(ReqDocGet, comp_type),
    VEK_BYTE(ReqDocGet, ann_type),
};
constexpr Step kDocGetResp[] = {VEK_BYTE(RespDocGet, comp_type), VEK_BYTE(RespDocGet, ann_type),
                                VEK_DATA(RespDocGet, buf, size)};
// The location comes after the data block, so a reader reaches it once the whole of buf has been
// coded. After a step down to XPORT_DOC_GET the older list is used and this field is not filled
// from the wire.
constexpr Step kDocGet1Resp[] = {VEK_BYTE(RespDocGet, comp_type), VEK_BYTE(RespDocGet, ann_type),
                                 VEK_DATA(RespDocGet, buf, size), VEK_BYTE(RespDocGet, location)};

using ReqResGet = ArcXPortReqResGet;
using RespResGet = ArcXPortRespResGet;
// A resource is not a row, so the group needs no group step even though a document get, which
// carries a row, has one.
constexpr Step kResGetReq[] = {
    VEK_OPT(ReqResGet, appl_grp, kApplGroup), VEK_OPT(ReqResGet, snode, kStorageNode),
    VEK_BYTE(ReqResGet, comp_type), VEK_OPT(ReqResGet, hndl, kResHandle)};
constexpr Step kResGetResp[] = {VEK_BYTE(RespResGet, comp_type), VEK_DATA(RespResGet, buf, size)};
constexpr Step kResHandleReq[] = {VEK_OPT(ArcXPortReqResHandle, hndl, kResHandle)};
constexpr Step kResHandleGetInfoReq[] = {VEK_W(ArcXPortReqResHandleGetInfo, agid),
                                         VEK_W(ArcXPortReqResHandleGetInfo, rid)};
// The handle is optional, so a response can be well formed and still carry none; callers of both
// resource handle lookups have to allow for a null hndl.
constexpr Step kResHandleResp[] = {VEK_OPT(ArcXPortRespResHandle, hndl, kResHandle)};
// Two codes with different members share this list. The offset is that of ArcXPortReqAgid, so the
// member of any entry using it must have that layout.
constexpr Step kAgidReq[] = {VEK_W(ArcXPortReqAgid, agid)};
constexpr Step kResGetIdResp[] = {VEK_W(ArcXPortRespResGetId, rid)};

// ---- Annotations, named queries, segments ----------------------------------------------------

using ReqAnn = ArcXPortReqAnn;
// Add, delete and update share these parameters. The document is a row and depends on the group
// step before it; the annotation has a codec of its own and does not.
constexpr Step kAnnReq[] = {VEK_AG(ReqAnn, appl_grp), VEK_OPT(ReqAnn, doc, kDoc),
                            VEK_OPT(ReqAnn, ann, kAnn)};
using RespAnnAdd = ArcXPortRespAnnAdd;
// The text limit is taken from the declared size of table_name, so resizing that array also
// changes the maximum on the wire.
constexpr Step kAnnAddDoc[] = {VEK_TEXT(RespAnnAdd, table_name),
                               VEK_DATE(RespAnnAdd, doc_exp_date)};
// This response varies by stream level instead of by code. From level 7100 on, the time is
// followed by the table name and expiry date; below it the empty alternative applies and the time
// stands alone. Both ends must therefore code at the same level. The nested steps use offsets in
// this same response record.
constexpr Step kAnnAddResp[] = {VEK_DATE(RespAnnAdd, time), At(ARCXDR_LEVEL_7100, kAnnAddDoc)};
using ReqAnnQuery = ArcXPortReqAnnQuery;
// The group is named by its id alone, as no row is sent that would need the full record for its
// field types.
constexpr Step kAnnQueryReq[] = {
    VEK_W(ReqAnnQuery, agid), VEK_OPT(ReqAnnQuery, doc_hndl, kDocHandle), VEK_W(ReqAnnQuery, func)};
constexpr Step kAnnQueryResp[] = {VEK_OPT(ArcXPortRespAnnQuery, ann, kAnn),
                                  VEK_BYTE(ArcXPortRespAnnQuery, ann_type)};
constexpr Step kNamedQueryReq[] = {VEK_OPT(ArcXPortReqNamedQuery, named_q, kNamedQuery)};
using ReqNqDelete = ArcXPortReqNamedQueryDelete;
// A delete names the query by user id, folder id and name, where add and update send the whole
// named query record.
constexpr Step kNamedQueryDeleteReq[] = {VEK_W(ReqNqDelete, uid), VEK_W(ReqNqDelete, fid),
                                         VEK_STR(ReqNqDelete, name)};
constexpr Step kFidReq[] = {VEK_W(ArcXPortReqFid, fid)};
constexpr Step kNamedQueryResp[] = {VEK_OPT(ArcXPortRespNamedQuery, named_q, kNamedQuery)};
constexpr Step kSqlReq[] = {VEK_STR(ArcXPortReqSql, sql)};
constexpr Step kSegmentResp[] = {VEK_OPT(ArcXPortRespSegment, seg, kSegment)};

// ---- Storage manager -----------------------------------------------------------------------

using SMStoreHeader = ArcXPortSMStoreHeader;
// The mask and the compression bytes use different steps on purpose: sm_mask of 5 travels as a
// word of value 5, while comp_type goes into the first byte of its word. Exchanging the builders
// would change the value the other end reads.
constexpr Step kSMStoreHeader[] = {
    VEK_OPT(SMStoreHeader, appl_grp, kApplGroup),
    VEK_OPT(SMStoreHeader, snode_pri, kStorageNode),
    VEK_OPT(SMStoreHeader, snode_sec, kStorageNode),
    VEK_SMMASK(SMStoreHeader, sm_mask),
    VEK_STR(SMStoreHeader, name),
    VEK_BYTE(SMStoreHeader, comp_type),
    VEK_BYTE(SMStoreHeader, new_comp_type),
    VEK_DATE(SMStoreHeader, exp_date),
};
// With obj = 0 the request carries a block of data, otherwise the header. The shared data list is
// built over ArcXPortData, so the data arm of this union must be that record.
constexpr Step kSMStoreReq[] = {VEK_FORM(ArcXPortReqSMStore, obj, u, kDataRecord, kSMStoreHeader)};
constexpr Step kSMStoreResp[] = {VEK_W(ArcXPortRespSMStore, bytes_stored)};
using ReqSMRetrieve = ArcXPortReqSMRetrieve;
// Offset and length are one 32-bit word each, a size the builder enforces, so a range that needs
// wider numbers cannot be expressed in one request.
constexpr Step kSMRetrieveReq[] = {
    VEK_OPT(ReqSMRetrieve, appl_grp, kApplGroup),
    VEK_OPT(ReqSMRetrieve, snode_pri, kStorageNode),
    VEK_OPT(ReqSMRetrieve, snode_sec, kStorageNode),
    VEK_SMMASK(ReqSMRetrieve, sm_mask),
    VEK_STR(ReqSMRetrieve, name),
    VEK_W(ReqSMRetrieve, off),
    VEK_W(ReqSMRetrieve, len),
};
constexpr Step kSMRetrieveResp[] = {VEK_DATA(ArcXPortRespSMRetrieve, buf, buf_len)};
using ReqSMUnLoad = ArcXPortReqSMUnLoad;
constexpr Step kSMUnLoadReq[] = {VEK_OPT(ReqSMUnLoad, appl_grp, kApplGroup),
                                 VEK_OPT(ReqSMUnLoad, snode, kStorageNode),
                                 VEK_OPT(ReqSMUnLoad, load, kLoad)};
using ReqSMQuery = ArcXPortReqSMQuery;
// Unlike store and retrieve, this request carries a row, so it opens with a group step. The steps
// between the group and doc do no harm, because the stream holds the group until the rows are
// coded.
constexpr Step kSMQueryReq[] = {
    VEK_AG(ReqSMQuery, appl_grp),
    VEK_OPT(ReqSMQuery, snode_pri, kStorageNode),
    VEK_OPT(ReqSMQuery, snode_sec, kStorageNode),
    VEK_SMMASK(ReqSMQuery, sm_mask),
    VEK_OPT(ReqSMQuery, doc, kDoc),
    VEK_STR(ReqSMQuery, name),
    VEK_W(ReqSMQuery, off),
    VEK_W(ReqSMQuery, len),
};
constexpr Step kSMQueryResp[] = {VEK_BYTE(ArcXPortRespSMQuery, location),
                                 VEK_STR(ArcXPortRespSMQuery, info)};
using ReqSMMaint = ArcXPortReqSMMaint;
// The list of groups and the all_appl_grps word both travel in every request; neither step depends
// on the other, so the list does not settle which one prevails.
constexpr Step kSMMaintReq[] = {
    VEK_OPT(ReqSMMaint, ag_list, kApplGroupList),
    VEK_W(ReqSMMaint, all_appl_grps),
    VEK_W(ReqSMMaint, mask),
    VEK_DATE(ReqSMMaint, date),
    VEK_W(ReqSMMaint, min_percent),
    VEK_W(ReqSMMaint, max_percent),
    VEK_W(ReqSMMaint, max_threshold),
};

// ---- System log, files -----------------------------------------------------------------------

using SysLogHeader = ArcXPortSysLogHeader;
// The field count flds_num is 16 bits, which caps a message at 65535 fields. The document is given
// by a handle and not as a row, so no group is needed.
constexpr Step kSysLogHeader[] = {
    VEK_W(SysLogHeader, msg),
    VEK_ARR(SysLogHeader, flds, flds_num, kMsgField),
    VEK_OPT(SysLogHeader, hndl, kDocHandle),
    VEK_BYTE(SysLogHeader, comp_type),
    VEK_W(SysLogHeader, is_func),
};
// The msg named here is the selector in the request record and is separate from the msg inside the
// header. A selector of 0 means a data record; any other value means the header, whose own msg
// then follows as its first word.
constexpr Step kSysLogReq[] = {VEK_FORM(ArcXPortReqSysLogAdd, msg, u, kDataRecord, kSysLogHeader)};
constexpr Step kFileGetReq[] = {VEK_STR(ArcXPortReqFileGet, file)};
// The compression byte follows the data here, whereas the document and resource gets send it
// first. The order is part of the wire form, so the lists cannot be aligned with each other.
constexpr Step kFileGetResp[] = {VEK_DATA(ArcXPortRespFileGet, buf, size),
                                 VEK_BYTE(ArcXPortRespFileGet, comp_type)};

// ---- Bulk operations -------------------------------------------------------------------------
// The call form opens the operation; each handle form names one document, its group
// travelling only when it differs from the one sent last.

using BulkCall = ArcXPortBulkCall;
using BulkHandle = ArcXPortBulkHandle;
constexpr Step kBulkCall[] = {VEK_W(BulkCall, recompress), VEK_BYTE(BulkCall, ann_type)};
// For documents of groups A, A and B the flags are 1, 0 and 1, and the group record travels twice.
// With a flag of 0 the row is typed by the group already held, so the first handle must set
// new_ag, and the flag must be set again whenever the group changes.
constexpr Step kBulkHandle[] = {VEK_NEW_AG(BulkHandle, new_ag, appl_grp),
                                VEK_OPT(BulkHandle, doc, kDoc), VEK_W(BulkHandle, id)};
// The selector is call, so the zero arm is the handle form: call = 1 sends recompress and
// ann_type, call = 0 sends one document.
constexpr Step kBulkProcessReq[] = {
    VEK_FORM(ArcXPortReqDocBulkProcess, call, u, kBulkHandle, kBulkCall)};
using BulkStart = ArcXPortBulkStart;
using BulkData = ArcXPortBulkData;
constexpr Step kBulkStart[] = {VEK_W(BulkStart, off), VEK_W(BulkStart, len),
                               VEK_BYTE(BulkStart, ann_type), VEK_W(BulkStart, id)};
constexpr Step kBulkData[] = {VEK_DATA(BulkData, buf, buf_len)};
// The compression byte is appended after the data, so this list differs from the older one at its
// end alone.
constexpr Step kBulkData1[] = {VEK_DATA(BulkData, buf, buf_len), VEK_BYTE(BulkData, comp_type)};
using RespBulk = ArcXPortRespDocBulkProcess;
// A non-zero handle announces a document with its offset, length, annotation type and id; zero
// means a block of data, which carries no id of its own. A receiver has to remember the last start
// to know which document the bytes belong to.
constexpr Step kBulkProcessResp[] = {VEK_FORM(RespBulk, handle, u, kBulkData, kBulkStart)};
// The request list is the same for both bulk process codes, and no step-down is set for the newer
// one. Whoever sends XPORT_DOC_BULK_PROCESS1 gets this response form whatever the server's flags
// say.
constexpr Step kBulkProcess1Resp[] = {VEK_FORM(RespBulk, handle, u, kBulkData1, kBulkStart)};

using PrintCall = ArcXPortBulkPrintCall;
using PrintHandle = ArcXPortBulkPrintHandle;
constexpr Step kBulkPrintCall[] = {VEK_OPT(PrintCall, prt, kPrinter), VEK_STR(PrintCall, options),
                                   VEK_STR(PrintCall, notes)};
// There is no id here, unlike in the process and search handles, and the print code has no results
// in which one could be returned. The application may stand between the group and the row because
// it does not affect the row's types.
constexpr Step kBulkPrintHandle[] = {VEK_NEW_AG(PrintHandle, new_ag, appl_grp),
                                     VEK_OPT(PrintHandle, appl, kAppl),
                                     VEK_OPT(PrintHandle, doc, kDoc)};
constexpr Step kBulkPrintReq[] = {
    VEK_FORM(ArcXPortReqDocBulkPrint, call, u, kBulkPrintHandle, kBulkPrintCall)};

using SearchCall = ArcXPortBulkSearchCall;
using SearchHandle = ArcXPortBulkSearchHandle;
constexpr Step kBulkSearchCall[] = {VEK_OPT(SearchCall, text_search, kTextSearch)};
// The id travels with each document and the response has an id beside found, so an answer can be
// matched to its document.
constexpr Step kBulkSearchHandle[] = {VEK_NEW_AG(SearchHandle, new_ag, appl_grp),
                                      VEK_OPT(SearchHandle, appl, kAppl),
                                      VEK_OPT(SearchHandle, doc, kDoc), VEK_W(SearchHandle, id)};
constexpr Step kBulkSearchReq[] = {
    VEK_FORM(ArcXPortReqDocBulkSearch, call, u, kBulkSearchHandle, kBulkSearchCall)};
// Both fields are plain words without a presence flag, so a response always has a value for found,
// and a document without a match needs a value there too.
constexpr Step kBulkSearchResp[] = {VEK_W(ArcXPortRespDocBulkSearch, found),
                                    VEK_W(ArcXPortRespDocBulkSearch, id)};

// The order of rows is free, since Table() places each entry by its code. A code missing from all
// families or listed twice aborts the program when the table is first built. The member name is
// merely turned into text, so the compiler does not notice a list built over another member's
// record. A shared entry must name the lowest code of its member, as XPORT_DOC_QUERY2 names
// XPORT_DOC_QUERY.
constexpr Entry kEntries[] = {
    VEK_CODE(XPORT_DOC_ADD, DocAdd, kDocAddReq, kNothing),
    VEK_SHARED(XPORT_DOC_ADD1, DocAdd, XPORT_DOC_ADD, kDocAddReq, kDocAddResp),
    VEK_SHARED(XPORT_DOC_ADD2, DocAdd, XPORT_DOC_ADD, kDocAdd2Req, kDocAddResp),
    VEK_CODE(XPORT_DOC_DELETE, DocDelete, kDocReq, kNothing),
    VEK_CODE(XPORT_DOC_UPDATE, DocUpdate, kDocUpdateReq, kNothing),
    VEK_CODE(XPORT_DOC_LOAD, DocLoad, kDocLoadReq, kDocLoadResp),
    // Without level 2114 a load without a document array goes out in the older form.
    StepsDown(VEK_SHARED(XPORT_DOC_LOAD1, DocLoad, XPORT_DOC_LOAD, kDocLoad1Req, kDocLoadResp),
              XPORT_DOC_LOAD, 1, SRVR_FLAGS_VERSION_2114, true),
    VEK_CODE(XPORT_DOC_UNLOAD, DocUnLoad, kDocUnLoadReq, kRowsResp),
    VEK_CODE(XPORT_DOC_UNLOAD_MULTI, DocUnLoadMulti, kDocUnLoadMultiReq, kRowsResp),
    VEK_CODE(XPORT_DOC_QUERY, DocQuery, kDocQueryReq, kDocQueryResp),
    // Text search needs level 2114, annotation search level 22014.
    StepsDown(VEK_SHARED(XPORT_DOC_QUERY1, DocQuery, XPORT_DOC_QUERY, kDocQuery1Req, kDocQueryResp),
              XPORT_DOC_QUERY, 1, SRVR_FLAGS_VERSION_2114),
    StepsDown(VEK_SHARED(XPORT_DOC_QUERY2, DocQuery, XPORT_DOC_QUERY, kDocQuery2Req, kDocQueryResp),
              XPORT_DOC_QUERY1, 2, SRVR_FLAGS2_VERSION_22014),
    VEK_CODE(XPORT_DOC_GET, DocGet, kDocGetReq, kDocGetResp),
    // The location of the document comes back from level 2114.
    StepsDown(VEK_SHARED(XPORT_DOC_GET1, DocGet, XPORT_DOC_GET, kDocGetReq, kDocGet1Resp),
              XPORT_DOC_GET, 1, SRVR_FLAGS_VERSION_2114),
    VEK_CODE(XPORT_DOC_PRINTER_OPTIONS, DocPrinterOptions, kDocReq, kDocPrinterOptionsResp),
    VEK_CODE(XPORT_RES_GET, ResGet, kResGetReq, kResGetResp),
    VEK_CODE(XPORT_RES_HANDLE_ADD, ResHandleAdd, kResHandleReq, kNothing),
    VEK_CODE(XPORT_RES_HANDLE_GET_INFO, ResHandleGetInfo, kResHandleGetInfoReq, kResHandleResp),
    VEK_CODE(XPORT_RES_HANDLE_QUERY, ResHandleQuery, kAgidReq, kResHandleResp),
    VEK_CODE(XPORT_RES_GET_ID, ResGetId, kAgidReq, kResGetIdResp),
    VEK_CODE(XPORT_ANN_ADD, AnnAdd, kAnnReq, kAnnAddResp),
    VEK_CODE(XPORT_ANN_DELETE, AnnDelete, kAnnReq, kNothing),
    VEK_CODE(XPORT_ANN_UPDATE, AnnUpdate, kAnnReq, kNothing),
    VEK_CODE(XPORT_ANN_QUERY, AnnQuery, kAnnQueryReq, kAnnQueryResp),
    VEK_CODE(XPORT_NAMED_QUERY_ADD, NamedQueryAdd, kNamedQueryReq, kNothing),
    VEK_CODE(XPORT_NAMED_QUERY_UPDATE, NamedQueryUpdate, kNamedQueryReq, kNothing),
    VEK_CODE(XPORT_NAMED_QUERY_DELETE, NamedQueryDelete, kNamedQueryDeleteReq, kNothing),
    VEK_CODE(XPORT_NAMED_QUERY_QUERY, NamedQueryQuery, kFidReq, kNamedQueryResp),
    VEK_CODE(XPORT_SEGMENT_QUERY, SegmentQuery, kSqlReq, kSegmentResp),
    VEK_CODE(XPORT_SM_STORE, SMStore, kSMStoreReq, kSMStoreResp),
    VEK_CODE(XPORT_SM_RETRIEVE, SMRetrieve, kSMRetrieveReq, kSMRetrieveResp),
    VEK_CODE(XPORT_SM_UNLOAD, SMUnLoad, kSMUnLoadReq, kNothing),
    VEK_CODE(XPORT_SM_QUERY, SMQuery, kSMQueryReq, kSMQueryResp),
    VEK_CODE(XPORT_SM_MAINT, SMMaint, kSMMaintReq, kNothing),
    VEK_CODE(XPORT_SYSLOG_ADD, SysLogAdd, kSysLogReq, kNothing),
    VEK_CODE(XPORT_FILE_GET, FileGet, kFileGetReq, kFileGetResp),
    VEK_CODE(XPORT_DOC_BULK_PROCESS, DocBulkProcess, kBulkProcessReq, kBulkProcessResp),
    VEK_SHARED(XPORT_DOC_BULK_PROCESS1, DocBulkProcess, XPORT_DOC_BULK_PROCESS, kBulkProcessReq,
               kBulkProcess1Resp),
    VEK_CODE(XPORT_DOC_BULK_PRINT, DocBulkPrint, kBulkPrintReq, kNothing),
    VEK_CODE(XPORT_DOC_BULK_SEARCH, DocBulkSearch, kBulkSearchReq, kBulkSearchResp),
};

}  // namespace

// The table copies these entries, but their request and response spans still point at the lists
// above. Those lists must keep static storage, as namespace-scope constants do; a list local to a
// function would leave the spans dangling.
std::span<const Entry> DocumentEntries() { return kEntries; }

}  // namespace vek::protocol
