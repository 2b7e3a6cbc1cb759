// Server request layer, documents: the document query, the retrieval of documents and
// resource groups from the object server that holds them, the resource handles, the changes
// of a group's index (add, load, update, delete, unload) with the load locks that serialise
// them, and the storage-manager requests on a group's stored objects. Every request has the
// shape of arccs.h (bracket, local road or network road, bracket end) and runs on the
// group's migration server when it has one; on a local server the caller's rights are
// checked first (ARCCS_PERMISSIONS) and the group's audit rows are written after success.
// One request at a time per server record.
#ifndef VEK_INC_ARCCS_DOCS_H_
#define VEK_INC_ARCCS_DOCS_H_

#include <cstddef>
#include <cstdint>

#include "arccomp.h"
#include "arclobj.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

// Callbacks: every one receives the server record's pri_cb first. A row or handle callback
// answers 0 to keep the record (freed later with ArcCS_DocFree / ArcCS_ResHandleFree) and
// non-zero to let the layer free it. A data sink answers 0 when it keeps the buffer (and
// frees it with free()); a data source sets the next piece and answers 1 when the buffer
// passes to the consumer.
using ArcCSDocQueryFunc = int (*)(void* pri, ArcDoc* doc);
using ArcCSDataRetrieveFunc = int (*)(void* pri, char* buf, size_t len);
using ArcCSDataSupplyFunc = int (*)(void* pri, char** buf, size_t* len);
using ArcResHandleQueryFunc = int (*)(void* pri, ArcResHandle* hndl);
// Text search: the next document to search (all four outputs null or 0 at the end), and the
// answer for one of them.
using ArcDocSearchFunc = int (*)(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc,
                                 int32_t* id);
using ArcDocSearchFoundFunc = int (*)(void* pri, int32_t id, int32_t found);

// The caller's extra bytes of ArcCS_DocQuery for rows the database allocates itself.
inline constexpr size_t ARCCS_DOC_ALLOC_BY_DB = static_cast<size_t>(-1);

// ---- Document query -----------------------------------------------------------------------

// Finds the documents of `appl_grp` matching the WHERE text `sql` (changed in place when the
// group logs its queries: runs of blanks outside literals are cut to one) in the segment
// tables that `seg` selects (null: all), narrowed by `text_search` and `ann_search` (either
// may be null), and hands each row to `func`. `search_type` bit 0x10 fills each row's
// location; `ann_type` 'Y' its annotation indicator. Every row carries `alloc_bytes` caller
// bytes (ARCCS_DOC_ALLOC_BY_DB: rows of parts from the database). Returns 0 (also when
// nothing matches), ARCCS_NOT_AVAILABLE when a segment of the range is not available, or
// the failure.
ArcCS ArcCS_DocQuery(ArcServer* srvr, ArcApplGroup* appl_grp, char* sql, ArcDBSeg* seg,
                     ArcTextSearch* text_search, ArcAnnSearch* ann_search,
                     ArcSearchType search_type, ArcAnnType ann_type, size_t alloc_bytes,
                     ArcCSDocQueryFunc func);

// ---- Retrieval, handles, resources ------------------------------------------------------

// Fetches the document of `doc` (with `lo`: segment `seg` of the large object, 1 to
// segs_num - 1; any other number gives ARCCS_FAILED before anything is fetched) from the
// object server of its nodes in `sset`, streaming it into `func`. On a local server the
// row's location says where it came from (1 cache, 4 storage exit, 2 archive storage).
ArcCS ArcCS_DocGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcStorageSet* sset,
                   ArcDoc* doc, ArcResHandle* res_hndl, ArcDocType doc_type,
                   ArcCompressType comp_type, ArcAnnType ann_type, ArcCSDataRetrieveFunc func,
                   ArcLargeObject* lo, uint32_t seg);
// The same from the server `srvr` itself, whose primary storage node is `snode`.
ArcCS ArcCSP_DocGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcStorageNode* snode,
                    ArcDoc* doc, ArcResHandle* res_hndl, ArcDocType doc_type,
                    ArcCompressType comp_type, ArcAnnType ann_type, ArcCSDataRetrieveFunc func);
// The handle of segment `seg` (1 to segs_num - 1) of a large object into *seg_hndl, from
// the document's handle: ARCCS_FAILED for another number.
ArcCS ArcCS_DocHandleSegmentInfo(const ArcLargeObject* lo, uint32_t seg,
                                 const ArcDocHandle* doc_hndl, ArcDocHandle* seg_hndl);
// 0 when both rows are the same document with the same values; non-zero otherwise.
int ArcCS_DocCmp(const ArcApplGroup* appl_grp1, const ArcDoc* doc1, const ArcApplGroup* appl_grp2,
                 const ArcDoc* doc2);
// 0 when both handles name the same stored document.
int ArcCS_DocHandleCmp(const ArcApplGroup* appl_grp1, const ArcDocHandle* hndl1,
                       const ArcApplGroup* appl_grp2, const ArcDocHandle* hndl2);
// Frees a stand-alone handle and its extra_info; null is allowed.
void ArcCS_DocHandleFree(ArcDocHandle* hndl);
// The fax and printer options of a document into a new *opts (free()).
ArcCS ArcCS_DocPrinterOptions(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, char** opts);

// The resource group of `hndl`, as ArcCS_DocGet and ArcCSP_DocGet.
ArcCS ArcCS_ResGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset,
                   ArcCompressType comp_type, ArcResHandle* hndl, ArcCSDataRetrieveFunc func);
ArcCS ArcCSP_ResGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                    ArcCompressType comp_type, ArcResHandle* hndl, ArcCSDataRetrieveFunc func);
ArcCS ArcCS_ResHandleAdd(ArcServer* srvr, ArcResHandle* hndl);
// A new record in *hndl (null on failure), its migr_srvr set to `migr_srvr`.
ArcCS ArcCS_ResHandleGetInfo(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr, ArcRid rid,
                             ArcResHandle** hndl);
ArcCS ArcCS_ResHandleQuery(ArcServer* srvr, ArcAgid agid, ArcResHandleQueryFunc func);
// The group's next free resource id.
ArcCS ArcCS_ResGetId(ArcServer* srvr, ArcAgid agid, ArcRid* rid);
// 0 when the records are equal in every field; otherwise -1 or 1, field by field in
// declaration order (an order with no meaning beyond equality).
int ArcCS_ResHandleCmp(const ArcResHandle* r1, const ArcResHandle* r2);
void ArcCS_ResHandleFree(ArcResHandle* hndl);

// ---- Document add, load, update, delete, unload -----------------------------------------

// Adds one document: its data from `func` (null: only the index row) stored on the nodes of
// `sset`, its row (`flds`, one value per group field) loaded on the library server. `hndl`
// (may be null) receives the stored document's handle.
ArcCS ArcCS_DocAdd(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset, ArcField* flds,
                   ArcDocHandle* hndl, ArcCompressType comp_type, ArcCompressType new_comp_type,
                   ArcCSDataSupplyFunc func);
ArcCS ArcCSP_DocAdd(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                    ArcStorageNode* snode_sec, ArcField* flds, ArcDocHandle* hndl,
                    ArcDateType seg_date, ArcCompressType comp_type, ArcCompressType new_comp_type,
                    ArcCSDataSupplyFunc func);
// Loads the rows of `doc_list` or `doc_array` into the group's segment tables; *rows (may
// be null) receives the number loaded.
ArcCS ArcCS_DocLoad(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDocList* doc_list,
                    ArcDocArray* doc_array, ArcSegment* seg, ArcLoad* load, uint32_t* rows);
ArcCS ArcCS_DocUpdate(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* orig_doc, ArcDoc* upd_doc);
ArcCS ArcCS_DocDelete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc);
// Removes the rows of one load, or of `num_loads` loads (with `ann_only` only their notes);
// *rows receives the number removed.
ArcCS ArcCS_DocUnLoad(ArcServer* srvr, ArcApplGroup* appl_grp, ArcLoad* load, uint32_t* rows);
ArcCS ArcCS_DocUnLoadMulti(ArcServer* srvr, int32_t ann_only, ArcApplGroup* appl_grp,
                           uint32_t num_loads, ArcLoad* load_array, uint32_t* rows);
void ArcCS_DocListFree(ArcApplGroup* appl_grp, ArcDocList* doc_list);
void ArcCS_DocArrayFree(ArcApplGroup* appl_grp, ArcDocArray* doc_array);
// The audit text of the row's fields marked for it (mask 0x20) into `str` (512 bytes).
void ArcCSP_LogFields(const ArcApplGroup* appl_grp, const ArcDoc* doc, char* str);

// ---- Load locks ---------------------------------------------------------------------------

// Sets up the seven lock slots (VEK_LOAD_LOCK 0: none; every take then fails), each a
// re-entrant lock between the threads of the process and a write lock on a lock file of
// the temporary directory between processes. Returns 0 or ARCCS_FAILED.
ArcCS ArcCSL_LockInit(int32_t instance_owner);
ArcCS ArcCSL_LockTerm();
// Takes (`lock` non-zero) or releases the slot of group `agid` (slot 5 for the System Log,
// 6 for a segment table's creation, else agid modulo 5). Without the slots a take gives
// ARCCS_FAILED and a release 0; a release by another thread than the owner changes nothing.
// Thread-safe.
ArcCS ArcCSL_Lock(int32_t lock, ArcAgid agid, int32_t system_log, int32_t seg_add);

// ---- Storage-manager requests ---------------------------------------------------------------

ArcCS ArcCSP_SMStore(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, int32_t sm_mask, const char* name,
                     ArcCompressType comp_type, ArcCompressType new_comp_type, ArcDateType exp_date,
                     uint32_t* bytes_stored, ArcCSDataSupplyFunc func);
ArcCS ArcCS_SMStore(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset, ArcNid pri_nid,
                    ArcNid sec_nid, int32_t sm_mask, const char* name, ArcCompressType comp_type,
                    ArcCompressType new_comp_type, ArcDateType exp_date, uint32_t* bytes_stored,
                    ArcCSDataSupplyFunc func);
ArcCS ArcCSP_SMRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                        ArcStorageNode* snode_sec, int32_t sm_mask, const char* name, uint32_t off,
                        uint32_t len, ArcCSDataRetrieveFunc func);
ArcCS ArcCS_SMRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset,
                       int32_t sm_mask, ArcNid pri_nid, ArcNid sec_nid, const char* name,
                       uint32_t off, uint32_t len, ArcCSDataRetrieveFunc func);
ArcCS ArcCSP_SMQuery(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, int32_t sm_mask, ArcDoc* doc, const char* name,
                     uint32_t off, uint32_t len, ArcDocLocation* location, char** info);
ArcCS ArcCS_SMQuery(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset, int32_t sm_mask,
                    ArcNid pri_nid, ArcNid sec_nid, ArcDoc* doc, const char* name, uint32_t off,
                    uint32_t len, ArcDocLocation* location, char** info);
ArcCS ArcCS_SMUnLoad(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset, ArcLoad* load);
ArcCS ArcCS_LoadAdd(ArcServer* srvr, ArcLoad* load);
void ArcCS_LoadFree(ArcLoad* load);
ArcCS ArcCS_DocBulkSearch(ArcServer* srvr, ArcTextSearch* text_search,
                          ArcDocSearchFunc doc_search_func,
                          ArcDocSearchFoundFunc doc_search_found_func);
// Bulk retrieval (the documents of `doc_func` streamed into `send_func`, each announced to
// `handle_func`), server print and cache maintenance.
// The next document (a null group: the previous document's), none at the end; non-zero
// stops.
using ArcDocFunc = int (*)(void* pri, ArcApplGroup** appl_grp, ArcDoc** doc, int32_t* id);
using ArcHandleFunc = int (*)(void* pri, uint32_t off, uint32_t len, ArcAnnType ann_type,
                              int32_t id);
// The compression type of the stream that follows.
using ArcCompressFunc = int (*)(void* pri, ArcCompressType comp_type);
// The next document to print (a null group and application: the previous document's), none
// at the end; non-zero stops.
using ArcDocPrinterFunc = int (*)(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc);
ArcCS ArcCSP_DocBulkProcess(ArcServer* srvr, int32_t recompress, ArcAnnType ann_type,
                            ArcDocFunc doc_func, ArcHandleFunc handle_func,
                            ArcCompressFunc comp_func, ArcCSDataRetrieveFunc send_func);
ArcCS ArcCS_DocBulkProcess(ArcServer* srvr, ArcStorageSet* sset, ArcDoc* doc, int32_t recompress,
                           ArcAnnType ann_type, ArcDocFunc doc_func, ArcHandleFunc handle_func,
                           ArcCSDataRetrieveFunc send_func);
ArcCS ArcCS_DocBulkPrint(ArcServer* srvr, ArcPrinter* prt, const char* options, const char* notes,
                         ArcDocPrinterFunc doc_prt_func);
ArcCS ArcCSP_SMMaint(ArcServer* srvr, ArcApplGroupList* ag_list, int32_t all_appl_grps,
                     ArcSMMaintMask mask, ArcDateType date, int32_t min_percent,
                     int32_t max_percent, int32_t max_threshold);
ArcCS ArcCS_SMMaint(ArcServer* srvr, ArcServer* obj_srvr, ArcApplGroupList* ag_list,
                    int32_t all_appl_grps, ArcSMMaintMask mask, ArcDateType date,
                    int32_t min_percent, int32_t max_percent, int32_t max_threshold);
// *len: the byte length of `str`, or the server's count on a network server of level 2209.
ArcCS ArcCS_StringLength(ArcServer* srvr, const char* str, size_t* len);
ArcCS ArcCS_FileGet(ArcServer* srvr, const char* file, ArcCSDataRetrieveFunc func);

#endif  // VEK_INC_ARCCS_DOCS_H_
