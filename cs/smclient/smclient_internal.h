// What the storage-manager client's files share: the per-server handle, the data pipeline
// that carries every object between a store and a caller's callback, the collector that
// gathers a whole object for a store, the retrieval core and the in-memory functions that
// bulk retrieval and migration reuse.
#ifndef VEK_CS_SMCLIENT_SMCLIENT_INTERNAL_H_
#define VEK_CS_SMCLIENT_SMCLIENT_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "arccomp.h"
#include "arccssm.h"
#include "arcsm.h"
#include "vekiconv.h"

// Flags of ArcSMHandle: which back end started.
inline constexpr uint8_t kSMCacheStarted = 0x1;
inline constexpr uint8_t kSMVolumeStarted = 0x2;

// One per local server while a request runs, in con_info.u.local.pri_sm.
struct ArcSMHandle {
  uint8_t flags;
  ArcSMStartupHandle startup;
};

// Storage-node status bits the client reads.
inline constexpr ArcNodeStatus kNodeNotArchive = 0x10;
inline constexpr ArcNodeStatus kNodeGroupByName = 0x80;
inline constexpr ArcNodeStatus kNodeWholeObject = 0x100 | 0x200;

// Largest output buffers: one response buffer's worth, and sixteen times that when a whole
// object is collected in memory (0x1FFFC0 is sixteen times 0x1FFFC).
inline constexpr uint32_t kBufIncr = 0x1FFFC;
inline constexpr uint32_t kBufIncrCollect = 0x1FFFC0;

// One pipeline run.
struct DataProcessHandle {
  ArcCS rc;
  int done;
  int use_in_buf;   // the next input buffer belongs to the pipeline (1), is the source's (-1)
  int cur_use_buf;  // an input buffer serves as output buffer, or the conversion forbids it
  ArcCompressHandle comp_hndl;
  size_t out_size;
  char* out_buf;
  ArcSMDataRetrieveFunc data_retr_func;
  void* srvr_pri_cb;
  uint32_t buf_incr;
  int same_buf;  // a pass-through: input and output buffers may be one
};

// Collects a whole stored object in memory for a store or append.
struct GetDataHandle {
  ArcCS rc;
  int init_buf;
  int use_in_buf;
  void* srvr_pri_cb;
  ArcSMDataSupplyFunc func;
  char* buf;
  size_t buf_len;
  uint32_t bytes;
  bool own_buf;  // buf is the handle's block, not the source's own first buffer
};

// An object part kept in memory by bulk retrieval.
struct InMemoryHandle {
  ArcCS rc;
  void* pri_cb;
  char* buf;
  uint32_t off;  // object offset of buf's first byte
  uint32_t len;  // bytes in buf
};

// State of one multi-call retrieval.
struct ArcSMRetrieveInfo {
  int init_cache;
  int init_ext_cache;
  int init_sms;
  ArcSMInitHandle sm_hndl_init;
  ArcSMInitHandle* sm_hndl_init_ptr;
  ArcStorageNode* sms_node;  // the node whose volume store handle is open
  uint32_t buf_size;         // bytes of a buffer given in *buf to read into; 0: the store's own
};

// A producer of object data that feeds `func` buffer by buffer.
using ArcRetrieveFunc = ArcCS (*)(ArcServer* srvr, ArcApplGroup* appl_grp,
                                  ArcStorageNode* snode_pri, ArcStorageNode* snode_sec,
                                  ArcSMMask* sm_mask, ArcDoc* doc, const char* obj_name,
                                  const char* obj_info, uint32_t off, uint32_t len,
                                  ArcSMDataRetrieveFunc func);

// Writes row `msg` of the client's messages with a text insert (or none).
void SMMsg(ArcServer* srvr, int32_t msg, const char* text1 = nullptr, const char* text2 = nullptr);
// The handle of a started storage manager, or null.
ArcSMHandle* SMHandleOf(ArcServer* srvr);
// A whole-object node: the pipeline has no length limit and retrieval does not cut.
bool IsWholeObjectNode(const ArcStorageNode* snode);
// The object group of a store: the node name's last part under status 0x80, else agid_name.
const char* ObjectGroup(const ArcApplGroup* appl_grp, const ArcStorageNode* snode, char* buf,
                        size_t buf_size);

ArcCS ArcCSSMP_DataGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                       ArcStorageNode* snode_sec, ArcDoc* doc, const char* obj_name,
                       const char* obj_info, uint32_t off, uint32_t len, uint32_t comp_off,
                       uint32_t comp_len, ArcCompressType in_comp_type,
                       ArcCompressType out_comp_type, ArcSMMask* sm_mask, ArcRetrieveFunc ret_func,
                       ArcSMDataRetrieveFunc func);
ArcCS ArcCSSMP_DataProcessInit(ArcServer* srvr, ArcCompressType in_comp_type,
                               ArcCompressType out_comp_type, uint32_t off, uint32_t len,
                               ArcApplGroup* appl_grp, ArcSMDataRetrieveFunc func,
                               DataProcessHandle** hndl);
int ArcCSSMP_DataProcess(void* hndl, char* buf, size_t buf_len);
ArcCS ArcCSSMP_DataProcessTerm(DataProcessHandle* hndl);

void GetDataFuncInit(ArcServer* srvr, ArcSMDataSupplyFunc func, GetDataHandle* gh);
ArcCS GetDataFuncProcess(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                         ArcStorageNode* snode_sec, ArcSMMask* sm_mask, ArcDoc* doc,
                         const char* obj_name, const char* obj_info, uint32_t off, uint32_t len,
                         ArcSMDataRetrieveFunc func);
int GetDataBufferFunc(void* gh, char* buf, size_t len);
void GetDataFuncTerm(GetDataHandle* gh);

ArcCS ArcCSSMP_ObjectRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                              ArcStorageNode* snode_sec, ArcSMMask* sm_mask, ArcDoc* doc,
                              const char* obj_name, const char* obj_info, uint32_t off,
                              uint32_t len, ArcSMDataRetrieveFunc func);
ArcCS ArcSM_Retrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, ArcSMMask* sm_mask, ArcDoc* doc,
                     const char* obj_name, const char* obj_info, char** buf, uint32_t* buf_len,
                     uint32_t off, uint32_t len, int* done, int init, ArcSMRetrieveInfo* info);
ArcCS ArcCSSMP_Store(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, ArcSMMask* sm_mask, const char* obj_name,
                     const char* buf, uint32_t buf_len, ArcDateType doc_date);

ArcCS InMemorySaveFunc(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                       ArcStorageNode* snode_sec, ArcSMMask* sm_mask, ArcDoc* doc,
                       const char* obj_name, const char* obj_info, uint32_t off, uint32_t len,
                       ArcSMDataRetrieveFunc func);
int InMemoryGetFunc(void* hndl, char* buf, size_t len);
int InMemoryPutFunc(void* hndl, char** buf, size_t* len);

// ---- Object query, storage sets, bulk retrieval and its log ------------------------------

// Storage sets fetched during one bulk call or maintenance run, freed at its end.
struct SSetList {
  ArcStorageSet* sset;
  SSetList* next;
};
// The set `sid` (of `migr_srvr`) from `*list`, else fetched through the library server and
// put at the list's head; a zero sid gives no set (null, 0).
ArcCS ArcCSSMP_StorageSetGet(ArcServer* srvr, ArcSid sid, ArcMigrServer* migr_srvr, SSetList** list,
                             ArcStorageSet** sset);
void ArcCSSMP_StorageSetFree(SSetList* list);

// Object names compare character by character; a "$" where the other name ends counts as
// equal, so "A1" and "A1$" name one object. <0, 0, >0.
int ObjNameCmp(const char* a, const char* b);

// Where an object lies: cache (location 1), storage exit (4, qorder all 0xFFFFFFFF) or
// archive node (2, qorder its position; *info, when asked, a new text of it). Not found is
// no failure unless nothing else can hold it (row 8). Without `sm_hndl_init` the query opens
// and closes its own store handles; with one (bulk retrieval) it uses them as they are.
ArcCS ArcCSSMP_Query(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, ArcSMMask sm_mask, ArcDoc* doc,
                     const char* obj_name, const char* obj_info, uint32_t off, uint32_t len,
                     int ext_cache_last, ArcDocLocation* location, char** info,
                     ArcSMQueryOrder* qorder, ArcSMInitHandle* sm_hndl_init);

// The bulk retrieval; `print_mode` when the data go to the server-print sink (no log).
ArcCS DocBulkProcessRun(ArcServer* srvr, int32_t free_data, int32_t recompress, const char* ann_ids,
                        ArcSMDocSourceFunc doc_func, ArcSMBulkResultFunc handle_func,
                        ArcSMCompressFunc comp_func, ArcSMDataRetrieveFunc send_func,
                        bool print_mode);

// Server print (`doc_prt_func` with a printer) or bulk text search (`doc_search_func`) of the
// documents the caller hands out, through print files of the print directories.
ArcCS ArcCSSMP_DocBulkPrintSearch(ArcServer* srvr, int32_t free_data, ArcPrinter* prt,
                                  const char* options, const char* notes,
                                  ArcTextSearch* text_search, ArcSMDocPrinterFunc doc_prt_func,
                                  ArcSMDocSearchFunc doc_search_func,
                                  ArcSMDocSearchFoundFunc doc_search_found_func);

// The BULKLOG retrieval report: a temporary file of UTF-8 text, read back at the end.
enum BulkLogStatus : int32_t {
  LOG_INIT = 0,
  LOG_OPEN = 1,
  LOG_READ = 2,
  LOG_WRITE = 3,
  LOG_FLUSH = 4,
  LOG_CLOSE = 5,
  LOG_TERM = 6,
};
inline constexpr size_t kBulkLogPiece = 4096;
inline constexpr size_t kBulkLogFormat = 65535;
struct BulkLogHandle {
  ArcCS rc;
  int done;  // reading reached the end
  void* pri_cb;
  ArcServer* srvr;
  char* filename;  // owned
  FILE* fd;
  char buf[kBulkLogPiece];  // the piece last read
  size_t buf_len;
  uint32_t rows;           // rows written
  uint32_t rows_disabled;  // rows of groups without retrieval logging
  const ArcApplGroup* prev_appl_grp;
  char* iconv_buf;  // the formatting buffer, only with a converter
  ArcIconvHandle* iconv_hndl;
};
ArcCS BulkLogProcess(BulkLogHandle* log, BulkLogStatus status);
ArcCS BulkLogWrite(BulkLogHandle* log, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// One row: the document's logged values and handle (`processed` 1; -1 marks a document that
// was not processed), else (0) the disabled mark.
ArcCS BulkLogPrint(BulkLogHandle* log, const ArcApplGroup* appl_grp, const ArcDoc* doc,
                   int processed);
// Reads the log back piece by piece (the buffer stays the log's); length 0 at the end.
int BulkLogFunc(void* log, char** buf, size_t* len);

#endif  // VEK_CS_SMCLIENT_SMCLIENT_INTERNAL_H_
