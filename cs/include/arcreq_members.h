// Members of the request and response records: for every request code, the parameters a
// request carries and the results its responses carry, one record per function. Codes that
// share a member (the older and newer forms of a document query, a folder or group list, a
// document get, add or load, a bulk retrieval) share its record; fields a code does not
// send stay as the caller set them when it is encoded and zero when it is decoded.
//
// Pointers to records are optional records on the wire (absent when null); a decode
// allocates them (calloc, strings with malloc) and free mode releases them. Character
// arrays travel as text with their size as the maximum. Records embedded by value are the
// results that always come back. Fields marked "never travels" are set by the caller.
#ifndef VEK_CS_INCLUDE_ARCREQ_MEMBERS_H_
#define VEK_CS_INCLUDE_ARCREQ_MEMBERS_H_

#include <cstdint>

#include "arccomp.h"
#include "arcdate.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcrecs_rd.h"

// The protocol level a client offers (for example 7112).
using ArcXPortVersion = uint32_t;

// ---- Shared shapes ---------------------------------------------------------------------------

// A function without parameters or without results.
struct ArcXPortEmpty {
  uint8_t unused;
};

// Who changed an administered record last, as an update answers (level 7100 for the
// archive records, always for report distribution).
struct ArcXPortUpdated {
  char upd_userid[129];
  ArcDateType upd_date;
};

// Creation and update stamps of a report-distribution record.
struct ArcXPortRDStamps {
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};

// A data block: its length and the bytes (null for none).
struct ArcXPortData {
  uint32_t buf_len;
  char* buf;
};

// ---- Session -----------------------------------------------------------------------------

struct ArcXPortReqVersion {
  ArcXPortVersion version;
};

// The credentials travel under the ones'-complement code scheme, cut to 20 bytes below
// level 7100; free mode wipes them.
struct ArcXPortReqServerLogin {
  char userid[129];
  char passwd[129];
};
struct ArcXPortRespServerLogin {
  ArcUser user;
  ArcMsgInfo msg_info;
  ArcSecId* sec_id;
  ArcSystem* system;
  ArcOSInfo os_srvr;         // at 2209 whole; below it only os
  uint8_t srvr_id[64];       // at 2219
  ArcServerSupport support;  // at 2208
  char* migr_srvrs;          // at 7100: the migration-server list
};

// 108: data 0 is the info form (the user id as a credential), non-zero the data form (a
// security token).
struct ArcXPortUnifiedInfo {
  char userid[129];
};
struct ArcXPortUnifiedData {
  uint32_t size;
  char* buf;
};
struct ArcXPortServerUnifiedLogin {
  int32_t data;
  union {
    ArcXPortUnifiedInfo Info;
    ArcXPortUnifiedData Data;
  } u;
};

struct ArcXPortRespServerSupport {
  ArcServerSupport support;  // at 2208
};

struct ArcXPortReqStringLength {
  char* str;
};
struct ArcXPortRespStringLength {
  uint32_t len;
};

struct ArcXPortRespServerVersion {
  ArcServerVersion* version;
};

// ---- Users, groups and permission ids ------------------------------------------------------

struct ArcXPortReqUser {  // 6, 7
  ArcUser* user;
};
struct ArcXPortRespUserPasswd {  // 6, 8
  ArcUser* user;
  ArcPasswdRC passwd_rc;
};
struct ArcXPortReqUserUpdate {
  ArcUser* user;
  char passwd[129];  // a credential
  int32_t new_pass;
};
struct ArcXPortReqPrincipalQuery {  // 9, 13
  char* usr;
  char* grp;
  ArcAgid agid;
  ArcFid fid;
};
struct ArcXPortRespUser {  // 9
  ArcUser* user;
};
struct ArcXPortReqGroup {  // 10, 11
  ArcGroup* group;
};
struct ArcXPortRespGroup {  // 10, 12, 13
  ArcGroup* group;
};
struct ArcXPortRespIds {  // 11, 14, 15
  char* ids;
};
struct ArcXPortReqGroupUpdate {
  ArcGroup* group;
  ArcId prev_owner_id;
};
struct ArcXPortReqGroupUser {  // 14, 15
  ArcGroup* group;
  ArcUser* user;
};
struct ArcXPortReqUserGroupGetId {
  int32_t get_user_id;
};
struct ArcXPortRespId {  // 85, 115, 116, 147
  ArcId id;
};
struct ArcXPortReqUserGroupId {  // 117, 118 (no perms), 119
  ArcUser* user;
  ArcUser* owner_user;
  ArcGroup* owner_group;
  ArcUsrGrpIdPerms perms;
};
struct ArcXPortReqId {  // 120
  ArcId id;
};
struct ArcXPortRespUserGroupIdQuery {
  ArcUsrGrpId* ug_id;
};

// ---- Folders -----------------------------------------------------------------------------

struct ArcXPortReqFolder {  // 16, 18
  ArcFolder* folder;
};
struct ArcXPortRespFolderAdd {
  ArcFid fid;
  char upd_userid[129];  // at 7100
  ArcDateType upd_date;  // at 7100
};
struct ArcXPortReqFid {  // 17, 24, 73
  ArcFid fid;
};
// 19 sends no query_type; 121 does. A 121 response also says whether more folders remain
// (present or absent; the byte's value is the server's).
struct ArcXPortReqFolderQuery {
  char* ids;
  char* app_grp;
  char* fold;
  ArcFolderQueryType query_type;
};
struct ArcXPortRespFolderQuery {
  ArcFolder* folder;  // list form: no fields, groups or maps
  ArcByte* remaining_folders;
};
struct ArcXPortReqFolderGetInfo {
  ArcFid fid;
  char* ids;
};
struct ArcXPortRespFolder {  // 20
  ArcFolder* folder;
};
struct ArcXPortReqFolderId {  // 21, 23
  ArcFolder* folder;
  ArcId id;
};
struct ArcXPortReqFolderIdDelete {
  ArcFid fid;
  ArcId id;
};
struct ArcXPortRespFolderIdQuery {
  ArcIdFolder* id_info;
};
struct ArcXPortReqFolderApplGroup {  // 25 (all), 26 (no fields), 27 (no aid)
  ArcFid fid;
  ArcAgid agid;
  ArcAid aid;
  ArcIndex fld_num;
  ArcFolAgFld* flds;
};

// ---- Application groups and applications ---------------------------------------------------

struct ArcXPortReqApplGroupSid {  // 28, 30
  ArcApplGroup* appl_grp;
  ArcSid sid;
};
struct ArcXPortRespApplGroupAdd {
  ArcAgid agid;
  char agid_name[9];
  char upd_userid[129];  // at 7100
  ArcDateType upd_date;  // at 7100
};
struct ArcXPortReqApplGroup {  // 29
  ArcApplGroup* appl_grp;
};
// 31 sends no application filter; 152 does.
struct ArcXPortReqApplGroupQuery {
  int32_t get_all;
  char* ids;
  char* app_grp;
  char* app;
  ArcFid fid;
};
struct ArcXPortRespApplGroup {  // 31, 32, 152
  ArcApplGroup* appl_grp;
};
struct ArcXPortReqApplGroupGetInfo {
  ArcAgid agid;
  char* ids;
};
struct ArcXPortReqApplGroupId {  // 33, 35
  ArcAgid agid;
  ArcIdApplGroup* id_info;
  ArcId id;
};
struct ArcXPortReqAgidId {  // 34, 37
  ArcAgid agid;
  ArcId id;
};
struct ArcXPortReqAgid {  // 36, 65, 66, 86
  ArcAgid agid;
};
struct ArcXPortRespApplGroupId {  // 36, 37
  ArcIdApplGroup* id_info;
};
struct ArcXPortReqAppl {  // 38, 40
  ArcAgid agid;
  ArcAppl* appl;
};
struct ArcXPortRespApplAdd {
  ArcAid aid;
  char upd_userid[129];  // at 7100
  ArcDateType upd_date;  // at 7100
};
struct ArcXPortReqAgidAid {  // 39, 44
  ArcAgid agid;
  ArcAid aid;
};
struct ArcXPortReqApplId {  // 41, 43
  ArcAgid agid;
  ArcAid aid;
  ArcIdAppl* id_info;
  ArcId id;
};
struct ArcXPortReqAgidAidId {  // 42, 45
  ArcAgid agid;
  ArcAid aid;
  ArcId id;
};
struct ArcXPortRespApplId {  // 44, 45
  ArcIdAppl* id_info;
};
struct ArcXPortReqApplGroupMaint {
  ArcApplGroup* appl_grp;
  ArcApplGroupMaintMask mask;
  ArcDateType date;
};
struct ArcXPortReqSegmentImport {
  ArcApplGroup* appl_grp;
  char* table_name;
};

// ---- Storage nodes, storage sets, printers, system -------------------------------------

struct ArcXPortReqSNode {  // 46, 47, 48
  ArcStorageNode* snode;
  ArcSid sid;
};
struct ArcXPortRespSNodeAdd {
  ArcNid nid;
  char upd_userid[129];  // at 7100
  ArcDateType upd_date;  // at 7100
};
struct ArcXPortReqSSet {  // 49, 50, 51
  ArcStorageSet* sset;
};
struct ArcXPortRespSSetAdd {
  ArcSid sid;
  char upd_userid[129];  // at 7100
  ArcDateType upd_date;  // at 7100
};
struct ArcXPortRespSSet {  // 52, 53
  ArcStorageSet* sset;
};
struct ArcXPortReqSid {
  ArcSid sid;
};
struct ArcXPortReqPrinter {  // 75, 76, 77, 115
  ArcPrinter* prt;
};
struct ArcXPortRespPrinterAdd {
  ArcPid pid;
  char upd_userid[129];  // at 7100
  ArcDateType upd_date;  // at 7100
};
struct ArcXPortRespPrinter {  // 78
  ArcPrinter* prt;
};
struct ArcXPortReqPrinterOptions {  // 79, 80, 81
  ArcPrinterOptions* opts;
};
struct ArcXPortRespPrinterOptions {  // 82
  ArcPrinterOptions* opts;
};
struct ArcXPortReqPrinterId {  // 113, 114
  ArcPrinter* prt;
  ArcUser* user;
  ArcGroup* group;
};
struct ArcXPortReqSystem {  // 83
  ArcSystem* system;
};
struct ArcXPortRespSystem {  // 84
  ArcSystem* system;
};
struct ArcXPortRespGetCDid {
  ArcCDid id;
};
struct ArcXPortRespGetLoadId {
  char load_id[12];
};

// ---- Documents -----------------------------------------------------------------------------
// In requests whose rows are typed by their application group (`appl_grp` before the
// rows), the group travels first and free mode releases it after the rows.

// 54, 95, 96: doc 0 is a data record (u.Data), non-zero the header (u.Header).
struct ArcXPortDocAddHeader {
  ArcApplGroup* appl_grp;
  ArcDocList* list;
  ArcStorageNode* snode_pri;
  ArcStorageNode* snode_sec;
  ArcDocHandle* handle;
  ArcDateType seg_date;  // 96 only
  ArcCompressType comp_type;
  ArcCompressType new_comp_type;
  int32_t is_func;
};
struct ArcXPortReqDocAdd {
  int32_t doc;
  union {
    ArcXPortData Data;
    ArcXPortDocAddHeader Header;
  } u;
};
struct ArcXPortRespDocAdd {  // 95, 96
  ArcDocHandle hndl;
};
struct ArcXPortReqDoc {  // 55, 61
  ArcApplGroup* appl_grp;
  ArcDoc* doc;
};
struct ArcXPortReqDocUpdate {
  ArcApplGroup* appl_grp;
  ArcDoc* orig_doc;
  ArcDoc* upd_doc;
};
struct ArcXPortReqDocLoad {  // 57, 103 (doc_array 103 only)
  ArcApplGroup* appl_grp;
  ArcDocList* doc_list;
  ArcDocArray* doc_array;
  ArcSegment* seg;
  ArcLoad* load;
  uint32_t rows;
};
struct ArcXPortRespDocLoad {
  ArcSegment seg;
  ArcLoad load;
  uint32_t rows;
};
struct ArcXPortReqDocUnLoad {
  ArcApplGroup* appl_grp;
  ArcLoad* load;
};
struct ArcXPortRespRows {  // 58, 151
  uint32_t rows;
};
struct ArcXPortReqDocUnLoadMulti {
  int32_t ann_only;
  ArcApplGroup* appl_grp;
  ArcIndex num_loads;
  ArcLoad* load_array;
};
// 59 sends up to ann_type, 100 adds the text search, 112 the annotation search.
struct ArcXPortReqDocQuery {
  ArcApplGroup* appl_grp;
  char* sql;
  ArcDBSeg* seg;
  ArcAnnType ann_type;
  ArcTextSearch* text_search;
  ArcSearchType search_type;
  ArcAnnSearch* ann_search;
};
// The row is typed by the request's group, which never travels in the response: the
// caller puts it here (and may put a row of its own to decode into) before decoding, with
// `func` of the response record set to the query's code. Free mode leaves the group alone.
struct ArcXPortRespDocQuery {
  ArcApplGroup* appl_grp;  // never travels
  ArcDoc* doc;
};
struct ArcXPortReqDocGet {  // 60, 101
  ArcApplGroup* appl_grp;
  ArcDoc* doc;
  ArcAppl* appl;
  ArcStorageNode* snode;
  ArcResHandle* res_hndl;
  ArcDocType doc_type;
  ArcCompressType comp_type;
  ArcAnnType ann_type;
};
struct ArcXPortRespDocGet {
  ArcCompressType comp_type;
  ArcAnnType ann_type;
  uint32_t size;
  char* buf;
  ArcDocLocation location;  // 101 only
};
struct ArcXPortRespDocPrinterOptions {
  char* opts;
};

// 92, 97: call non-zero is the call form, 0 a handle form naming one document.
struct ArcXPortBulkCall {
  int32_t recompress;
  ArcAnnType ann_type;
};
// new_ag non-zero: the group travels and a decode makes a new record of it (the pointer
// the caller left is overwritten, not freed). new_ag 0: the row is typed by the group the
// caller puts here, which free mode leaves alone.
struct ArcXPortBulkHandle {
  int32_t new_ag;
  ArcApplGroup* appl_grp;
  ArcDoc* doc;
  int32_t id;
};
struct ArcXPortReqDocBulkProcess {
  int32_t call;
  union {
    ArcXPortBulkCall Call;
    ArcXPortBulkHandle Handle;
  } u;
};
// handle non-zero starts a document (u.Handle), 0 carries its data (u.Doc).
struct ArcXPortBulkStart {
  uint32_t off;
  uint32_t len;
  ArcAnnType ann_type;
  int32_t id;
};
struct ArcXPortBulkData {
  uint32_t buf_len;
  char* buf;
  ArcCompressType comp_type;  // 97 only
};
struct ArcXPortRespDocBulkProcess {
  int32_t handle;
  union {
    ArcXPortBulkStart Handle;
    ArcXPortBulkData Doc;
  } u;
};
struct ArcXPortBulkPrintCall {
  ArcPrinter* prt;
  char* options;
  char* notes;
};
struct ArcXPortBulkPrintHandle {  // new_ag and appl_grp as for ArcXPortBulkHandle
  int32_t new_ag;
  ArcApplGroup* appl_grp;
  ArcAppl* appl;
  ArcDoc* doc;
};
struct ArcXPortReqDocBulkPrint {
  int32_t call;
  union {
    ArcXPortBulkPrintCall Call;
    ArcXPortBulkPrintHandle Handle;
  } u;
};
struct ArcXPortBulkSearchCall {
  ArcTextSearch* text_search;
};
struct ArcXPortBulkSearchHandle {  // new_ag and appl_grp as for ArcXPortBulkHandle
  int32_t new_ag;
  ArcApplGroup* appl_grp;
  ArcAppl* appl;
  ArcDoc* doc;
  int32_t id;
};
struct ArcXPortReqDocBulkSearch {
  int32_t call;
  union {
    ArcXPortBulkSearchCall Call;
    ArcXPortBulkSearchHandle Handle;
  } u;
};
struct ArcXPortRespDocBulkSearch {
  int32_t found;
  int32_t id;
};

// ---- Resources, annotations, named queries, segments ---------------------------------------

struct ArcXPortReqResGet {
  ArcApplGroup* appl_grp;
  ArcStorageNode* snode;
  ArcCompressType comp_type;
  ArcResHandle* hndl;
};
struct ArcXPortRespResGet {
  ArcCompressType comp_type;
  uint32_t size;
  char* buf;
};
struct ArcXPortReqResHandle {  // 63
  ArcResHandle* hndl;
};
struct ArcXPortReqResHandleGetInfo {
  ArcAgid agid;
  ArcRid rid;
};
struct ArcXPortRespResHandle {  // 64, 65
  ArcResHandle* hndl;
};
struct ArcXPortRespResGetId {
  ArcRid rid;
};
struct ArcXPortReqAnn {  // 67, 68, 99
  ArcApplGroup* appl_grp;
  ArcDoc* doc;
  ArcAnn* ann;
};
struct ArcXPortRespAnnAdd {
  ArcDateType time;
  char table_name[19];       // at 7100
  ArcDateType doc_exp_date;  // at 7100
};
struct ArcXPortReqAnnQuery {
  ArcAgid agid;
  ArcDocHandle* doc_hndl;
  int32_t func;  // 0: only whether annotations exist
};
struct ArcXPortRespAnnQuery {
  ArcAnn* ann;
  ArcAnnType ann_type;
};
struct ArcXPortReqNamedQuery {  // 70, 71
  ArcNamedQuery* named_q;
};
struct ArcXPortReqNamedQueryDelete {
  ArcId uid;
  ArcFid fid;
  char* name;
};
struct ArcXPortRespNamedQuery {  // 73
  ArcNamedQuery* named_q;
};
struct ArcXPortReqSql {  // 74
  char* sql;
};
struct ArcXPortRespSegment {  // 74
  ArcSegment* seg;
};

// ---- Storage manager, loads, system log, files ---------------------------------------------

// 87: obj 0 is a data record (u.Data), non-zero the header (u.Header).
struct ArcXPortSMStoreHeader {
  ArcApplGroup* appl_grp;
  ArcStorageNode* snode_pri;
  ArcStorageNode* snode_sec;
  ArcSMMask sm_mask;
  char* name;
  ArcCompressType comp_type;
  ArcCompressType new_comp_type;
  ArcDateType exp_date;
};
struct ArcXPortReqSMStore {
  int32_t obj;
  union {
    ArcXPortData Data;
    ArcXPortSMStoreHeader Header;
  } u;
};
struct ArcXPortRespSMStore {
  uint32_t bytes_stored;
};
struct ArcXPortReqSMRetrieve {
  ArcApplGroup* appl_grp;
  ArcStorageNode* snode_pri;
  ArcStorageNode* snode_sec;
  ArcSMMask sm_mask;
  char* name;
  uint32_t off;
  uint32_t len;
};
struct ArcXPortRespSMRetrieve {
  uint32_t buf_len;
  char* buf;
};
struct ArcXPortReqSMUnLoad {
  ArcApplGroup* appl_grp;
  ArcStorageNode* snode;
  ArcLoad* load;
};
struct ArcXPortReqSMQuery {
  ArcApplGroup* appl_grp;
  ArcStorageNode* snode_pri;
  ArcStorageNode* snode_sec;
  ArcSMMask sm_mask;
  ArcDoc* doc;
  char* name;
  uint32_t off;
  uint32_t len;
};
struct ArcXPortRespSMQuery {
  ArcDocLocation location;
  char* info;
};
struct ArcXPortReqSMMaint {
  ArcApplGroupList* ag_list;
  int32_t all_appl_grps;
  ArcSMMaintMask mask;
  ArcDateType date;
  int32_t min_percent;
  int32_t max_percent;
  int32_t max_threshold;
};
struct ArcXPortReqLoad {  // 90, 136
  ArcLoad* load;
};
// 91: msg 0 is a data record (u.Data), non-zero the header (u.Header), whose own msg is
// the message number.
struct ArcXPortSysLogHeader {
  int32_t msg;
  ArcIndex flds_num;
  ArcMsgField* flds;
  ArcDocHandle* hndl;
  ArcCompressType comp_type;
  int32_t is_func;
};
struct ArcXPortReqSysLogAdd {
  int32_t msg;
  union {
    ArcXPortData Data;
    ArcXPortSysLogHeader Header;
  } u;
};
struct ArcXPortReqFileGet {
  char* file;
};
struct ArcXPortRespFileGet {
  uint32_t size;
  char* buf;
  ArcCompressType comp_type;
};

// ---- Report distribution -------------------------------------------------------------------

struct ArcXPortReqRDBanner {
  ArcRDBanner* banner;
};
struct ArcXPortRespRDBannerAdd {
  ArcBanId ban_id;
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};
struct ArcXPortReqBanId {
  ArcBanId ban_id;
};
struct ArcXPortReqRDBannerQuery {
  ArcBanId ban_id;
  ArcBundId bund_id;
};
struct ArcXPortRespRDBanner {
  ArcRDBanner* banner;
};
struct ArcXPortReqRDReport {
  ArcRDReport* report;
};
struct ArcXPortRespRDReportAdd {
  ArcReptId rept_id;
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};
struct ArcXPortReqReptId {
  ArcReptId rept_id;
};
struct ArcXPortReqRDReportQuery {
  ArcReptId rept_id;
  ArcBundId bund_id;
};
struct ArcXPortRespRDReport {
  ArcRDReport* report;
};
struct ArcXPortReqRDSchedule {
  ArcRDSchedule* schedule;
};
struct ArcXPortRespRDScheduleAdd {
  ArcSchedId sched_id;
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};
struct ArcXPortReqSchedId {
  ArcSchedId sched_id;
};
struct ArcXPortReqRDSchedQuery {
  ArcSchedId sched_id;
  ArcDistId dist_id;
};
struct ArcXPortRespRDSched {
  ArcRDSchedule* sched;
};
struct ArcXPortReqRDSystem {
  ArcRDSystemOptions* system;
};
struct ArcXPortRespRDSystem {
  ArcRDSystemOptions* system;
};
struct ArcXPortReqRDLoadDelete {
  char* load_id;
  ArcDateType load_date;
};
struct ArcXPortReqRDLoadQuery {
  ArcAgid agid;
  ArcDateType time;
};
struct ArcXPortRespRDLoad {
  ArcRDLoadInfo* load;
};
struct ArcXPortReqRDBundle {
  ArcRDBundle* bundle;
};
struct ArcXPortRespRDBundleAdd {
  ArcBundId bund_id;
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};
struct ArcXPortReqBundId {
  ArcBundId bund_id;
};
struct ArcXPortReqRDBundleQuery {
  ArcBundId bund_id;
  ArcDistId dist_id;
};
struct ArcXPortRespRDBundle {
  ArcRDBundle* bundle;
};
struct ArcXPortReqRDDist {
  ArcRDDist* dist;
};
struct ArcXPortReqRDDistUpdate {
  ArcRDDist* dist;
  ArcDateType new_exe_time;
};
struct ArcXPortRespRDDistAdd {
  ArcDistId dist_id;
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};
struct ArcXPortReqDistId {  // 145, 146, 149
  ArcDistId dist_id;
};
struct ArcXPortRespRDDist {
  ArcRDDist* dist;
};
struct ArcXPortReqTime {  // 148
  ArcDateType time;
};
struct ArcXPortRespRDExe {
  ArcRDSchedInfo* exe;
};
struct ArcXPortRespRDRecip {
  ArcRDRecipInfo* info;
};

#endif  // VEK_CS_INCLUDE_ARCREQ_MEMBERS_H_
