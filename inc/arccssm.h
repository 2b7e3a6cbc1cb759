// Storage-manager client of a local server: started and stopped by the request bracket at
// the outermost entry and exit of a local request, cancelled with the request, and asked for
// the message of the day at logon. Until the storage-manager client is built these entries
// do nothing and answer 0.
#ifndef VEK_INC_ARCCSSM_H_
#define VEK_INC_ARCCSSM_H_

#include <cstddef>
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

// Start and stop the storage manager of a local server. 0.
ArcCS ArcCSSM_Startup(ArcServer* srvr);
ArcCS ArcCSSM_Shutdown(ArcServer* srvr);

// Sets (non-zero) or resets the storage manager's cancel state; it keeps none.
void ArcCSSM_Cancel(ArcServer* srvr, int32_t set);

// Loads the server's message of the day into the server record; there is none. 0.
ArcCS ArcCSSM_GetMessageOfTheDay(ArcServer* srvr);

// Deletes the objects of `appl_grp` whose names match `pattern` ("NAME*": every object whose
// name begins with NAME) on the node `snode` (null: the cache), counting them into *count.
// A local archive's stores delete nothing: 0 with a count of 0.
ArcCS ArcCSSM_Delete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                     const char* pattern, uint32_t* count);

// ---- Object operations of a local server -------------------------------------------------
// Until the storage-manager client keeps its stores, these answer as a server whose stores
// are not started: the append ARCCS_NOT_EXIST (there is no open object to append to), the
// others ARCCS_FAILED, touching none of their arguments. *sm_mask receives the copies used.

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
// Appends the data of `func` to the cached object named by `hndl`'s name, filling `hndl`
// with where it went.
ArcCS ArcCSSM_ObjectAppend(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                           ArcStorageNode* snode_sec, ArcDocHandle* hndl, ArcDateType seg_date,
                           ArcCompressType comp_type, ArcCompressType new_comp_type,
                           ArcSMDataSupplyFunc func);
ArcCS ArcCSSM_ObjectStore(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                          ArcStorageNode* snode_sec, ArcSMMask* sm_mask, const char* name,
                          ArcCompressType comp_type, ArcCompressType new_comp_type,
                          ArcDateType exp_date, uint32_t* bytes_stored, ArcSMDataSupplyFunc func);
ArcCS ArcCSSM_ObjectRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                             ArcStorageNode* snode_sec, ArcSMMask* sm_mask, const char* name,
                             const char* obj_info, uint32_t off, uint32_t len,
                             ArcSMDataRetrieveFunc func);
ArcCS ArcCSSM_ObjectQuery(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                          ArcStorageNode* snode_sec, ArcSMMask sm_mask, ArcDoc* doc,
                          const char* name, const char* obj_info, uint32_t off, uint32_t len,
                          ArcDocLocation* location, char** info);
ArcCS ArcCSSM_DocBulkSearch(ArcServer* srvr, int32_t free_data, ArcTextSearch* text_search,
                            ArcSMDocSearchFunc doc_search_func,
                            ArcSMDocSearchFoundFunc doc_search_found_func);
ArcCS ArcCSSM_FileGet(ArcServer* srvr, const char* file, ArcSMDataRetrieveFunc func);

// Bulk retrieval, server print and cache maintenance. The document source hands out the next
// document (null at the end); the result callback says where a document starts in the data.
using ArcSMDocSourceFunc = int (*)(void* pri, ArcApplGroup** appl_grp, ArcDoc** doc, int32_t* id);
using ArcSMBulkResultFunc = int (*)(void* pri, uint32_t off, uint32_t len, ArcAnnType ann_type,
                                    int32_t id);
using ArcSMCompressFunc = int (*)(void* pri, ArcCompressType comp_type);
using ArcSMDocPrinterFunc = int (*)(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl,
                                    ArcDoc** doc);
ArcCS ArcCSSM_DocBulkProcess(ArcServer* srvr, int32_t free_data, int32_t recompress,
                             const char* ann_ids, ArcSMDocSourceFunc doc_func,
                             ArcSMBulkResultFunc handle_func, ArcSMCompressFunc comp_func,
                             ArcSMDataRetrieveFunc send_func);
ArcCS ArcCSSM_DocBulkPrint(ArcServer* srvr, int32_t free_data, ArcPrinter* prt, const char* options,
                           const char* notes, ArcSMDocPrinterFunc doc_prt_func);
ArcCS ArcCSSM_Maint(ArcServer* srvr, ArcApplGroupList* ag_list, int32_t all_appl_grps,
                    ArcSMMaintMask mask, ArcDateType date, int32_t min_percent, int32_t max_percent,
                    int32_t max_threshold);

#endif  // VEK_INC_ARCCSSM_H_
