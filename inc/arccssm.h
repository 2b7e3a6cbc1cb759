// Storage-manager client of a local server: started and stopped by the request bracket at
// the outermost entry and exit of a local request, cancelled with the request, and asked for
// the message of the day at logon. It carries the objects of a local archive between the
// request layer and the cache and volume stores (arcsm.h) through the compression pipeline.
// One server record serves one request at a time; nothing here is shared between records.
#ifndef VEK_INC_ARCCSSM_H_
#define VEK_INC_ARCCSSM_H_

#include <cstddef>
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcsm.h"

// Starts the storage manager of a local server into con_info.u.local.pri_sm: the cache store,
// then the volume store; a server without volumes runs on its cache alone. Returns 0,
// ARCCS_MEMORY, or the back end's mapped failure (no handle is left behind then).
ArcCS ArcCSSM_Startup(ArcServer* srvr);
// Stops what started and frees the handle; 0 without one, else the first back-end failure.
ArcCS ArcCSSM_Shutdown(ArcServer* srvr);

// Sets (non-zero) or resets the storage manager's cancel state; it keeps none.
void ArcCSSM_Cancel(ArcServer* srvr, int32_t set);

// Loads the server's message of the day into srvr_msg: at most its first 1024 bytes of the
// file that CFG VEK_MESSAGE_OF_THE_DAY of the server's configuration names (none named:
// srvr_msg stays, 0). A file that does not open: row 95, ARCCS_FAILED.
ArcCS ArcCSSM_GetMessageOfTheDay(ArcServer* srvr);

// The request layer's code for a back end's ArcSM code: OKAY 0, CANCEL 1, EXISTS 5,
// NOT_EXIST 11, NOT_AVAILABLE 10, anything else ARCCS_FAILED.
ArcCS ArcSM_ProcessSMRC(int32_t sm_rc);
// 1 when `name` is a document object name, 0 for a resource's (its decimal id): a one-digit
// name, or a longer one whose second-to-last character is a digit. Null or empty: 1.
int ArcCSSM_IsDoc(const char* name);
// The kind of archive node by its status bits 0x20, 0x40, 0x100, 0x200 (the first found
// wins); ARCSM_TYPE_UNKNOWN for none or no node.
ArcSMType ArcCSSM_GetSMType(const ArcStorageNode* snode);

// Deletes the object `pattern` of `appl_grp` on the node `snode` (null: the cache), the back
// end's count into *count. The cache store removes one named object; a name pattern
// ("NAME*", as unloads send) deletes nothing there. Without a started cache: 0.
ArcCS ArcCSSM_Delete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                     const char* pattern, uint32_t* count);

// ---- Object operations of a local server -------------------------------------------------
// Data moves buffer by buffer through the compression pipeline. A data sink answers 0 when it
// takes the buffer (and frees it later with std::free), non-zero when the buffer stays the
// caller's. A data source sets the next buffer and its length (0: the end) and answers 1 (the
// buffer passes to the client, which frees it), -1 (it stays the source's until the call
// ends) or 0 (valid during the call only); any other answer cancels (ARCCS_CANCEL). Sinks and
// sources receive the server record's pri_cb. *sm_mask is narrowed in place and receives the
// places that served (stored: every place written).

using ArcSMDataRetrieveFunc = int (*)(void* pri, char* buf, size_t len);
using ArcSMDataSupplyFunc = int (*)(void* pri, char** buf, size_t* len);
using ArcSMDocSearchFunc = int (*)(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc,
                                   int32_t* id);
using ArcSMDocSearchFoundFunc = int (*)(void* pri, int32_t id, int32_t found);

// Streams the document of `doc` (or the resource of `res_hndl`) into `func`.
ArcCS ArcCSSM_DocGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcAppl* appl, ArcStorageNode* snode,
                     ArcDoc* doc, ArcDocType doc_type, ArcCompressType comp_type,
                     ArcResHandle* res_hndl, ArcSMMask* sm_mask, ArcSMDataRetrieveFunc func);
ArcCS ArcCSSM_ResGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                     ArcCompressType comp_type, ArcResHandle* hndl, ArcSMMask* sm_mask,
                     ArcSMDataRetrieveFunc func);
// Appends the data of `func` to the cached object `hndl->name`, filling `hndl` with where it
// went. ARCCS_NOT_EXIST when there is no such object or it does not fit the group's settings
// for `seg_date` (the caller then stores a new object).
ArcCS ArcCSSM_ObjectAppend(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                           ArcStorageNode* snode_sec, ArcDocHandle* hndl, ArcDateType seg_date,
                           ArcCompressType comp_type, ArcCompressType new_comp_type,
                           ArcSMDataSupplyFunc func);
ArcCS ArcCSSM_ObjectStore(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                          ArcStorageNode* snode_sec, ArcSMMask* sm_mask, const char* name,
                          ArcCompressType comp_type, ArcCompressType new_comp_type,
                          ArcDateType doc_date, uint32_t* bytes_stored, ArcSMDataSupplyFunc func);
ArcCS ArcCSSM_ObjectRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                             ArcStorageNode* snode_sec, ArcSMMask* sm_mask, const char* name,
                             const char* obj_info, uint32_t off, uint32_t len,
                             ArcSMDataRetrieveFunc func);
// Where the object `name` lies: *location 1 cache, 2 archive node (*info, when asked, a new
// text "ul1 ul2 ul3 ul4 ul5" of its position, freed with std::free), 4 storage exit, 0 not
// found. ARCCS_FAILED (rows 111, 8, 11) when no place in the mask can hold it.
ArcCS ArcCSSM_ObjectQuery(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                          ArcStorageNode* snode_sec, ArcSMMask sm_mask, ArcDoc* doc,
                          const char* name, const char* obj_info, uint32_t off, uint32_t len,
                          ArcDocLocation* location, char** info);
ArcCS ArcCSSM_DocBulkSearch(ArcServer* srvr, int32_t free_data, ArcTextSearch* text_search,
                            ArcSMDocSearchFunc doc_search_func,
                            ArcSMDocSearchFoundFunc doc_search_found_func);
// Sends the whole file `file` of the directory CFG VEK_FILE_GET_DIR of the server's
// configuration into `func`, in one buffer and then the end. Only a plain name is read (no
// "/", no "..", not empty) and nothing without that key: row 97, ARCCS_FAILED.
ArcCS ArcCSSM_FileGet(ArcServer* srvr, const char* file, ArcSMDataRetrieveFunc func);

// Bulk retrieval, server print and cache maintenance. The document source hands out the next
// document (null at the end); the result callback says where a document starts in the data.
using ArcSMDocSourceFunc = int (*)(void* pri, ArcApplGroup** appl_grp, ArcDoc** doc, int32_t* id);
using ArcSMBulkResultFunc = int (*)(void* pri, uint32_t off, uint32_t len, ArcAnnType ann_type,
                                    int32_t id);
using ArcSMCompressFunc = int (*)(void* pri, ArcCompressType comp_type);
using ArcSMDocPrinterFunc = int (*)(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl,
                                    ArcDoc** doc);
// Retrieves the documents `doc_func` hands out (in batches of 100,000, unbounded in server
// mode) object by object in archive order: each stream of consecutive documents is announced
// document by document to `handle_func` (its offset in the stream), its compression to
// `comp_func` (may be null), and its data go to `send_func`. Every retrieved document of a
// logging group is written to the BULKLOG report, attached to row 73 at the end. With
// `free_data` the documents and groups handed over are freed. ARCCS_CANCEL when `doc_func`
// answers non-zero or the request is cancelled; the first failure ends the call.
ArcCS ArcCSSM_DocBulkProcess(ArcServer* srvr, int32_t free_data, int32_t recompress,
                             const char* ann_ids, ArcSMDocSourceFunc doc_func,
                             ArcSMBulkResultFunc handle_func, ArcSMCompressFunc comp_func,
                             ArcSMDataRetrieveFunc send_func);
ArcCS ArcCSSM_DocBulkPrint(ArcServer* srvr, int32_t free_data, ArcPrinter* prt, const char* options,
                           const char* notes, ArcSMDocPrinterFunc doc_prt_func);
// Cache maintenance for the groups of `ag_list` by `mask`: 0x2 migrates the due cached
// objects to their nodes (stopping at the first that fails), 0x1 expires, 0x4 validates
// (reporting object groups of no listed group when `all_appl_grps`), and the statistics
// always run (0x8 writes them). Returns the first failure.
ArcCS ArcCSSM_Maint(ArcServer* srvr, ArcApplGroupList* ag_list, int32_t all_appl_grps,
                    ArcSMMaintMask mask, ArcDateType date, int32_t min_percent, int32_t max_percent,
                    int32_t max_threshold);

#endif  // VEK_INC_ARCCSSM_H_
