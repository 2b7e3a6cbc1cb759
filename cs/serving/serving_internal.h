// Request serving's own helpers: request decoding for the callbacks and the dispatcher,
// and the streaming callbacks the dispatcher hands to the request layer.
#ifndef VEK_CS_SERVING_SERVING_INTERNAL_H_
#define VEK_CS_SERVING_SERVING_INTERNAL_H_

#include <cstddef>
#include <cstdint>

#include "arccs.h"
#include "arccs_docs.h"
#include "arccsrd.h"
#include "arcxport_server.h"

namespace vek::serving {

// Decodes the next request into `target`, cleared first (prepared with `prep_func` and, for
// a bulk handle record, the group `prep_grp` its rows decode against): skipping to the next
// incoming record (the id one above the last) when `skip` is set, else the next request of
// the current record. 0, ARCCS_CONVERTER or ARCCS_CONNECT; a failed decode leaves `target`
// cleared.
ArcCS Decode(ArcXPortPri* pri, ArcXPortRequest* target, bool skip,
             ArcXPortFunc prep_func = XPORT_VERSION, ArcApplGroup* prep_grp = nullptr);

// ---- Streaming callbacks: `pri` is the connection state ---------------------------------
int user_query_func(void* pri, ArcUser* user);
int group_query_func(void* pri, ArcGroup* group);
int user_group_id_query_func(void* pri, ArcUsrGrpId* ug_id);
int folder_query_func(void* pri, ArcFolder* folder);
int folder_id_query_func(void* pri, ArcIdFolder* id_info);
int applgroup_query_func(void* pri, ArcApplGroup* appl_grp);
int applgroup_id_query_func(void* pri, ArcIdApplGroup* id_info);
int appl_id_query_func(void* pri, ArcIdAppl* id_info);
int sset_query_func(void* pri, ArcStorageSet* sset);
int doc_query_func(void* pri, ArcDoc* doc);
int res_handle_query_func(void* pri, ArcResHandle* hndl);
int ann_query_func(void* pri, ArcAnn* ann);
int named_query_query_func(void* pri, ArcNamedQuery* named_q);
int seg_query_func(void* pri, ArcSegment* seg);
int printer_query_func(void* pri, ArcPrinter* prt);
int printer_options_query_func(void* pri, ArcPrinterOptions* opts);
int printer_id_query_func(void* pri, ArcId id);
int banner_query_func(void* pri, ArcRDBanner* banner);
int report_query_func(void* pri, ArcRDReport* report);
int sched_query_func(void* pri, ArcRDSchedule* sched);
int load_query_func(void* pri, ArcRDLoadInfo* load);
int bundle_query_func(void* pri, ArcRDBundle* bundle);
int dist_query_func(void* pri, ArcRDDist* dist);
int exe_query_func(void* pri, ArcRDSchedInfo* exe);
int recip_query_func(void* pri, ArcRDRecipInfo* info);

int doc_get_func(void* pri, char* buf, size_t size);
int res_get_func(void* pri, char* buf, size_t size);
int file_get_func(void* pri, char* buf, size_t size);
int sm_retrieve_func(void* pri, char* buf, size_t size);

int doc_add_func(void* pri, char** buf, size_t* buf_len);
int sm_store_func(void* pri, char** buf, size_t* buf_len);
int syslog_add_func(void* pri, char** buf, size_t* buf_len);

int doc_func(void* pri, ArcApplGroup** appl_grp, ArcDoc** doc, int32_t* id);
int handle_func(void* pri, uint32_t off, uint32_t len, ArcAnnType ann_type, int32_t id);
int comp_func(void* pri, ArcCompressType comp_type);
int send_func(void* pri, char* buf, size_t size);
int doc_prt_func(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc);
int doc_search_func(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc, int32_t* id);
int doc_search_found_func(void* pri, int32_t id, int32_t found);

int server_unified_login_send(void* pri, const char* buf, uint32_t size);
int server_unified_login_recv(void* pri, char** buf, uint32_t* size);

}  // namespace vek::serving

#endif  // VEK_CS_SERVING_SERVING_INTERNAL_H_
