// Request codes and the request and response records of the client/server conversation.
// A request names a function by its code and carries the server record of the logon, the
// acknowledgement windows and the function's parameters; a response carries the request
// layer's return code, the function code, response flags, the server's message and the
// function's results. Both records are coded by one codec each, driven by a single table
// of every code's parameter and result shapes; the client request driver encodes requests
// and decodes responses with them, request serving the other way round.
//
// The codecs follow the XDR conventions of arcxdr.h: non-zero for success, 0 for failure,
// never a log line (the logon credentials included), one thread at a time per stream and
// record. Decoders take nothing from the peer on trust: every count and length is bounded
// before anything is allocated, and a record decoded under a code of another member than
// the one it was prepared for starts from cleared parameters, so nothing the caller left
// for one function is read as another's.
#ifndef VEK_CS_INCLUDE_ARCREQ_H_
#define VEK_CS_INCLUDE_ARCREQ_H_

#include <cstdint>

#include "arcrecs.h"
#include "arcreq_members.h"
#include "arcxdr.h"

// ---- Request codes -------------------------------------------------------------------------

// One word on the wire. 94 and 98 are reserved: neither codec codes them, nor any code
// above XPORT_LAST.
enum ArcXPortFunc : int32_t {
  XPORT_VERSION = 0,
  XPORT_ACK = 1,
  XPORT_CANCEL = 2,
  XPORT_SERVER_LOGIN = 3,
  XPORT_SERVER_LOGOFF = 4,
  XPORT_SERVER_DISCONNECT = 5,
  XPORT_USER_ADD = 6,
  XPORT_USER_DELETE = 7,
  XPORT_USER_UPDATE = 8,
  XPORT_USER_QUERY = 9,
  XPORT_GROUP_ADD = 10,
  XPORT_GROUP_DELETE = 11,
  XPORT_GROUP_UPDATE = 12,
  XPORT_GROUP_QUERY = 13,
  XPORT_GROUP_ADD_USER = 14,
  XPORT_GROUP_DELETE_USER = 15,
  XPORT_FOLDER_ADD = 16,
  XPORT_FOLDER_DELETE = 17,
  XPORT_FOLDER_UPDATE = 18,
  XPORT_FOLDER_QUERY = 19,
  XPORT_FOLDER_GET_INFO = 20,
  XPORT_FOLDER_ID_ADD = 21,
  XPORT_FOLDER_ID_DELETE = 22,
  XPORT_FOLDER_ID_UPDATE = 23,
  XPORT_FOLDER_ID_QUERY = 24,
  XPORT_FOLDER_APPLGROUP_ADD = 25,
  XPORT_FOLDER_APPLGROUP_DELETE = 26,
  XPORT_FOLDER_APPLGROUP_UPDATE = 27,
  XPORT_APPLGROUP_ADD = 28,
  XPORT_APPLGROUP_DELETE = 29,
  XPORT_APPLGROUP_UPDATE = 30,
  XPORT_APPLGROUP_QUERY = 31,
  XPORT_APPLGROUP_GET_INFO = 32,
  XPORT_APPLGROUP_ID_ADD = 33,
  XPORT_APPLGROUP_ID_DELETE = 34,
  XPORT_APPLGROUP_ID_UPDATE = 35,
  XPORT_APPLGROUP_ID_QUERY = 36,
  XPORT_APPLGROUP_ID_GET_INFO = 37,
  XPORT_APPL_ADD = 38,
  XPORT_APPL_DELETE = 39,
  XPORT_APPL_UPDATE = 40,
  XPORT_APPL_ID_ADD = 41,
  XPORT_APPL_ID_DELETE = 42,
  XPORT_APPL_ID_UPDATE = 43,
  XPORT_APPL_ID_QUERY = 44,
  XPORT_APPL_ID_GET_INFO = 45,
  XPORT_SNODE_ADD = 46,
  XPORT_SNODE_DELETE = 47,
  XPORT_SNODE_UPDATE = 48,
  XPORT_SSET_ADD = 49,
  XPORT_SSET_DELETE = 50,
  XPORT_SSET_UPDATE = 51,
  XPORT_SSET_QUERY = 52,
  XPORT_SSET_GET_INFO = 53,
  XPORT_DOC_ADD = 54,
  XPORT_DOC_DELETE = 55,
  XPORT_DOC_UPDATE = 56,
  XPORT_DOC_LOAD = 57,
  XPORT_DOC_UNLOAD = 58,
  XPORT_DOC_QUERY = 59,
  XPORT_DOC_GET = 60,
  XPORT_DOC_PRINTER_OPTIONS = 61,
  XPORT_RES_GET = 62,
  XPORT_RES_HANDLE_ADD = 63,
  XPORT_RES_HANDLE_GET_INFO = 64,
  XPORT_RES_HANDLE_QUERY = 65,
  XPORT_RES_GET_ID = 66,
  XPORT_ANN_ADD = 67,
  XPORT_ANN_DELETE = 68,
  XPORT_ANN_QUERY = 69,
  XPORT_NAMED_QUERY_ADD = 70,
  XPORT_NAMED_QUERY_UPDATE = 71,
  XPORT_NAMED_QUERY_DELETE = 72,
  XPORT_NAMED_QUERY_QUERY = 73,
  XPORT_SEGMENT_QUERY = 74,
  XPORT_PRINTER_ADD = 75,
  XPORT_PRINTER_DELETE = 76,
  XPORT_PRINTER_UPDATE = 77,
  XPORT_PRINTER_QUERY = 78,
  XPORT_PRINTER_OPTIONS_ADD = 79,
  XPORT_PRINTER_OPTIONS_DELETE = 80,
  XPORT_PRINTER_OPTIONS_UPDATE = 81,
  XPORT_PRINTER_OPTIONS_QUERY = 82,
  XPORT_SYSTEM_UPDATE = 83,
  XPORT_SYSTEM_GET_INFO = 84,
  XPORT_GET_CDID = 85,
  XPORT_GET_LOAD_ID = 86,
  XPORT_SM_STORE = 87,
  XPORT_SM_RETRIEVE = 88,
  XPORT_SM_UNLOAD = 89,
  XPORT_LOAD_ADD = 90,
  XPORT_SYSLOG_ADD = 91,
  XPORT_DOC_BULK_PROCESS = 92,
  XPORT_DOC_BULK_PRINT = 93,
  XPORT_INSTALL = 94,  // reserved
  XPORT_DOC_ADD1 = 95,
  XPORT_DOC_ADD2 = 96,
  XPORT_DOC_BULK_PROCESS1 = 97,
  XPORT_INSTALL1 = 98,  // reserved
  XPORT_ANN_UPDATE = 99,
  XPORT_DOC_QUERY1 = 100,
  XPORT_DOC_GET1 = 101,
  XPORT_SM_QUERY = 102,
  XPORT_DOC_LOAD1 = 103,
  XPORT_DOC_BULK_SEARCH = 104,
  XPORT_APPL_GROUP_MAINT = 105,
  XPORT_SEGMENT_IMPORT = 106,
  XPORT_SM_MAINT = 107,
  XPORT_SERVER_UNIFIED_LOGIN = 108,
  XPORT_SERVER_SUPPORT = 109,
  XPORT_STRING_LENGTH = 110,
  XPORT_FILE_GET = 111,
  XPORT_DOC_QUERY2 = 112,
  XPORT_PRINTER_ID_ADD = 113,
  XPORT_PRINTER_ID_DELETE = 114,
  XPORT_PRINTER_ID_QUERY = 115,
  XPORT_USER_GROUP_GET_ID = 116,
  XPORT_USER_GROUP_ID_ADD = 117,
  XPORT_USER_GROUP_ID_DELETE = 118,
  XPORT_USER_GROUP_ID_UPDATE = 119,
  XPORT_USER_GROUP_ID_QUERY = 120,
  XPORT_FOLDER_QUERY1 = 121,
  XPORT_RD_BANNER_ADD = 122,
  XPORT_RD_BANNER_UPDATE = 123,
  XPORT_RD_BANNER_DELETE = 124,
  XPORT_RD_BANNER_QUERY = 125,
  XPORT_RD_REPORT_ADD = 126,
  XPORT_RD_REPORT_UPDATE = 127,
  XPORT_RD_REPORT_DELETE = 128,
  XPORT_RD_REPORT_QUERY = 129,
  XPORT_RD_SCHEDULE_ADD = 130,
  XPORT_RD_SCHEDULE_UPDATE = 131,
  XPORT_RD_SCHEDULE_DELETE = 132,
  XPORT_RD_SCHEDULE_QUERY = 133,
  XPORT_RD_SYSTEM_UPDATE = 134,
  XPORT_RD_SYSTEM_GET_INFO = 135,
  XPORT_RD_LOAD_ADD = 136,
  XPORT_RD_LOAD_DELETE = 137,
  XPORT_RD_LOAD_QUERY = 138,
  XPORT_RD_BUNDLE_ADD = 139,
  XPORT_RD_BUNDLE_UPDATE = 140,
  XPORT_RD_BUNDLE_DELETE = 141,
  XPORT_RD_BUNDLE_QUERY = 142,
  XPORT_RD_DIST_ADD = 143,
  XPORT_RD_DIST_UPDATE = 144,
  XPORT_RD_DIST_DELETE = 145,
  XPORT_RD_DIST_QUERY = 146,
  XPORT_RD_GET_ID = 147,
  XPORT_RD_EXE_QUERY = 148,
  XPORT_RD_GET_RT_RECIPIENT = 149,
  XPORT_SERVER_VERSION = 150,
  XPORT_DOC_UNLOAD_MULTI = 151,
  XPORT_APPLGROUP_QUERY1 = 152,
};
inline constexpr int32_t XPORT_LAST = XPORT_APPLGROUP_QUERY1;

// Acknowledgement window sizes and the response buffer size.
using ArcXPortAck = uint32_t;
// Response flag bits.
using ArcXPortResponseFlags = uint32_t;
// Close the connection after this request.
inline constexpr ArcXPortResponseFlags ARCXPORT_RESP_CLOSE = 0x1;
// The response buffer size a client sends: no limit.
inline constexpr ArcXPortAck ARCXPORT_NO_BUF_LIMIT = 0xFFFFFFFFu;

// ---- Records -------------------------------------------------------------------------------

// The parameters of a request, one member per function.
union ArcXPortRequestParms {
  ArcXPortReqVersion Version;
  ArcXPortEmpty Ack;
  ArcXPortEmpty Cancel;
  ArcXPortReqServerLogin ServerLogin;
  ArcXPortEmpty ServerLogoff;
  ArcXPortEmpty ServerDisconnect;
  ArcXPortReqUser UserAdd;
  ArcXPortReqUser UserDelete;
  ArcXPortReqUserUpdate UserUpdate;
  ArcXPortReqPrincipalQuery UserQuery;
  ArcXPortReqGroup GroupAdd;
  ArcXPortReqGroup GroupDelete;
  ArcXPortReqGroupUpdate GroupUpdate;
  ArcXPortReqPrincipalQuery GroupQuery;
  ArcXPortReqGroupUser GroupAddUser;
  ArcXPortReqGroupUser GroupDeleteUser;
  ArcXPortReqFolder FolderAdd;
  ArcXPortReqFid FolderDelete;
  ArcXPortReqFolder FolderUpdate;
  ArcXPortReqFolderQuery FolderQuery;  // 19, 121
  ArcXPortReqFolderGetInfo FolderGetInfo;
  ArcXPortReqFolderId FolderIdAdd;
  ArcXPortReqFolderIdDelete FolderIdDelete;
  ArcXPortReqFolderId FolderIdUpdate;
  ArcXPortReqFid FolderIdQuery;
  ArcXPortReqFolderApplGroup FolderApplGroupAdd;
  ArcXPortReqFolderApplGroup FolderApplGroupDelete;
  ArcXPortReqFolderApplGroup FolderApplGroupUpdate;
  ArcXPortReqApplGroupSid ApplGroupAdd;
  ArcXPortReqApplGroup ApplGroupDelete;
  ArcXPortReqApplGroupSid ApplGroupUpdate;
  ArcXPortReqApplGroupQuery ApplGroupQuery;  // 31, 152
  ArcXPortReqApplGroupGetInfo ApplGroupGetInfo;
  ArcXPortReqApplGroupId ApplGroupIdAdd;
  ArcXPortReqAgidId ApplGroupIdDelete;
  ArcXPortReqApplGroupId ApplGroupIdUpdate;
  ArcXPortReqAgid ApplGroupIdQuery;
  ArcXPortReqAgidId ApplGroupIdGetInfo;
  ArcXPortReqAppl ApplAdd;
  ArcXPortReqAgidAid ApplDelete;
  ArcXPortReqAppl ApplUpdate;
  ArcXPortReqApplId ApplIdAdd;
  ArcXPortReqAgidAidId ApplIdDelete;
  ArcXPortReqApplId ApplIdUpdate;
  ArcXPortReqAgidAid ApplIdQuery;
  ArcXPortReqAgidAidId ApplIdGetInfo;
  ArcXPortReqSNode SNodeAdd;
  ArcXPortReqSNode SNodeDelete;
  ArcXPortReqSNode SNodeUpdate;
  ArcXPortReqSSet SSetAdd;
  ArcXPortReqSSet SSetDelete;
  ArcXPortReqSSet SSetUpdate;
  ArcXPortEmpty SSetQuery;
  ArcXPortReqSid SSetGetInfo;
  ArcXPortReqDocAdd DocAdd;  // 54, 95, 96
  ArcXPortReqDoc DocDelete;
  ArcXPortReqDocUpdate DocUpdate;
  ArcXPortReqDocLoad DocLoad;  // 57, 103
  ArcXPortReqDocUnLoad DocUnLoad;
  ArcXPortReqDocQuery DocQuery;  // 59, 100, 112
  ArcXPortReqDocGet DocGet;      // 60, 101
  ArcXPortReqDoc DocPrinterOptions;
  ArcXPortReqResGet ResGet;
  ArcXPortReqResHandle ResHandleAdd;
  ArcXPortReqResHandleGetInfo ResHandleGetInfo;
  ArcXPortReqAgid ResHandleQuery;
  ArcXPortReqAgid ResGetId;
  ArcXPortReqAnn AnnAdd;
  ArcXPortReqAnn AnnDelete;
  ArcXPortReqAnnQuery AnnQuery;
  ArcXPortReqNamedQuery NamedQueryAdd;
  ArcXPortReqNamedQuery NamedQueryUpdate;
  ArcXPortReqNamedQueryDelete NamedQueryDelete;
  ArcXPortReqFid NamedQueryQuery;
  ArcXPortReqSql SegmentQuery;
  ArcXPortReqPrinter PrinterAdd;
  ArcXPortReqPrinter PrinterDelete;
  ArcXPortReqPrinter PrinterUpdate;
  ArcXPortEmpty PrinterQuery;
  ArcXPortReqPrinterOptions PrinterOptionsAdd;
  ArcXPortReqPrinterOptions PrinterOptionsDelete;
  ArcXPortReqPrinterOptions PrinterOptionsUpdate;
  ArcXPortEmpty PrinterOptionsQuery;
  ArcXPortReqSystem SystemUpdate;
  ArcXPortEmpty SystemGetInfo;
  ArcXPortEmpty GetCDid;
  ArcXPortReqAgid GetLoadId;
  ArcXPortReqSMStore SMStore;
  ArcXPortReqSMRetrieve SMRetrieve;
  ArcXPortReqSMUnLoad SMUnLoad;
  ArcXPortReqLoad LoadAdd;
  ArcXPortReqSysLogAdd SysLogAdd;
  ArcXPortReqDocBulkProcess DocBulkProcess;  // 92, 97
  ArcXPortReqDocBulkPrint DocBulkPrint;
  ArcXPortReqAnn AnnUpdate;
  ArcXPortReqSMQuery SMQuery;
  ArcXPortReqDocBulkSearch DocBulkSearch;
  ArcXPortReqApplGroupMaint ApplGroupMaint;
  ArcXPortReqSegmentImport SegmentImport;
  ArcXPortReqSMMaint SMMaint;
  ArcXPortServerUnifiedLogin ServerUnifiedLogin;
  ArcXPortEmpty ServerSupport;
  ArcXPortReqStringLength StringLength;
  ArcXPortReqFileGet FileGet;
  ArcXPortReqPrinterId PrinterIdAdd;
  ArcXPortReqPrinterId PrinterIdDelete;
  ArcXPortReqPrinter PrinterIdQuery;
  ArcXPortReqUserGroupGetId UserGroupGetId;
  ArcXPortReqUserGroupId UserGroupIdAdd;
  ArcXPortReqUserGroupId UserGroupIdDelete;
  ArcXPortReqUserGroupId UserGroupIdUpdate;
  ArcXPortReqId UserGroupIdQuery;
  ArcXPortReqRDBanner RDBannerAdd;
  ArcXPortReqRDBanner RDBannerUpdate;
  ArcXPortReqBanId RDBannerDelete;
  ArcXPortReqRDBannerQuery RDBannerQuery;
  ArcXPortReqRDReport RDReportAdd;
  ArcXPortReqRDReport RDReportUpdate;
  ArcXPortReqReptId RDReportDelete;
  ArcXPortReqRDReportQuery RDReportQuery;
  ArcXPortReqRDSchedule RDScheduleAdd;
  ArcXPortReqRDSchedule RDScheduleUpdate;
  ArcXPortReqSchedId RDScheduleDelete;
  ArcXPortReqRDSchedQuery RDSchedQuery;
  ArcXPortReqRDSystem RDSystemUpdate;
  ArcXPortEmpty RDSystemGetInfo;
  ArcXPortReqLoad RDLoadAdd;
  ArcXPortReqRDLoadDelete RDLoadDelete;
  ArcXPortReqRDLoadQuery RDLoadQuery;
  ArcXPortReqRDBundle RDBundleAdd;
  ArcXPortReqRDBundle RDBundleUpdate;
  ArcXPortReqBundId RDBundleDelete;
  ArcXPortReqRDBundleQuery RDBundleQuery;
  ArcXPortReqRDDist RDDistAdd;
  ArcXPortReqRDDistUpdate RDDistUpdate;
  ArcXPortReqDistId RDDistDelete;
  ArcXPortReqDistId RDDistQuery;
  ArcXPortEmpty RDGetId;
  ArcXPortReqTime RDExeQuery;
  ArcXPortReqDistId RDRecipQuery;
  ArcXPortEmpty ServerVersion;
  ArcXPortReqDocUnLoadMulti DocUnLoadMulti;
};

// The results of a response, one member per function.
union ArcXPortResponseParms {
  ArcXPortEmpty Version;
  ArcXPortEmpty Ack;
  ArcXPortEmpty Cancel;
  ArcXPortRespServerLogin ServerLogin;
  ArcXPortEmpty ServerLogoff;
  ArcXPortEmpty ServerDisconnect;
  ArcXPortRespUserPasswd UserAdd;
  ArcXPortEmpty UserDelete;
  ArcXPortRespUserPasswd UserUpdate;
  ArcXPortRespUser UserQuery;
  ArcXPortRespGroup GroupAdd;
  ArcXPortRespIds GroupDelete;
  ArcXPortRespGroup GroupUpdate;
  ArcXPortRespGroup GroupQuery;
  ArcXPortRespIds GroupAddUser;
  ArcXPortRespIds GroupDeleteUser;
  ArcXPortRespFolderAdd FolderAdd;
  ArcXPortEmpty FolderDelete;
  ArcXPortUpdated FolderUpdate;
  ArcXPortRespFolderQuery FolderQuery;  // 19, 121
  ArcXPortRespFolder FolderGetInfo;
  ArcXPortEmpty FolderIdAdd;
  ArcXPortEmpty FolderIdDelete;
  ArcXPortEmpty FolderIdUpdate;
  ArcXPortRespFolderIdQuery FolderIdQuery;
  ArcXPortEmpty FolderApplGroupAdd;
  ArcXPortEmpty FolderApplGroupDelete;
  ArcXPortEmpty FolderApplGroupUpdate;
  ArcXPortRespApplGroupAdd ApplGroupAdd;
  ArcXPortEmpty ApplGroupDelete;
  ArcXPortUpdated ApplGroupUpdate;
  ArcXPortRespApplGroup ApplGroupQuery;  // 31, 152
  ArcXPortRespApplGroup ApplGroupGetInfo;
  ArcXPortEmpty ApplGroupIdAdd;
  ArcXPortEmpty ApplGroupIdDelete;
  ArcXPortEmpty ApplGroupIdUpdate;
  ArcXPortRespApplGroupId ApplGroupIdQuery;
  ArcXPortRespApplGroupId ApplGroupIdGetInfo;
  ArcXPortRespApplAdd ApplAdd;
  ArcXPortEmpty ApplDelete;
  ArcXPortUpdated ApplUpdate;
  ArcXPortEmpty ApplIdAdd;
  ArcXPortEmpty ApplIdDelete;
  ArcXPortEmpty ApplIdUpdate;
  ArcXPortRespApplId ApplIdQuery;
  ArcXPortRespApplId ApplIdGetInfo;
  ArcXPortRespSNodeAdd SNodeAdd;
  ArcXPortEmpty SNodeDelete;
  ArcXPortUpdated SNodeUpdate;
  ArcXPortRespSSetAdd SSetAdd;
  ArcXPortEmpty SSetDelete;
  ArcXPortUpdated SSetUpdate;
  ArcXPortRespSSet SSetQuery;
  ArcXPortRespSSet SSetGetInfo;
  ArcXPortRespDocAdd DocAdd;  // 95, 96 (54 answers nothing)
  ArcXPortEmpty DocDelete;
  ArcXPortEmpty DocUpdate;
  ArcXPortRespDocLoad DocLoad;  // 57, 103
  ArcXPortRespRows DocUnLoad;
  ArcXPortRespDocQuery DocQuery;  // 59, 100, 112
  ArcXPortRespDocGet DocGet;      // 60, 101
  ArcXPortRespDocPrinterOptions DocPrinterOptions;
  ArcXPortRespResGet ResGet;
  ArcXPortEmpty ResHandleAdd;
  ArcXPortRespResHandle ResHandleGetInfo;
  ArcXPortRespResHandle ResHandleQuery;
  ArcXPortRespResGetId ResGetId;
  ArcXPortRespAnnAdd AnnAdd;
  ArcXPortEmpty AnnDelete;
  ArcXPortRespAnnQuery AnnQuery;
  ArcXPortEmpty NamedQueryAdd;
  ArcXPortEmpty NamedQueryUpdate;
  ArcXPortEmpty NamedQueryDelete;
  ArcXPortRespNamedQuery NamedQueryQuery;
  ArcXPortRespSegment SegmentQuery;
  ArcXPortRespPrinterAdd PrinterAdd;
  ArcXPortEmpty PrinterDelete;
  ArcXPortUpdated PrinterUpdate;
  ArcXPortRespPrinter PrinterQuery;
  ArcXPortEmpty PrinterOptionsAdd;
  ArcXPortEmpty PrinterOptionsDelete;
  ArcXPortEmpty PrinterOptionsUpdate;
  ArcXPortRespPrinterOptions PrinterOptionsQuery;
  ArcXPortUpdated SystemUpdate;
  ArcXPortRespSystem SystemGetInfo;
  ArcXPortRespGetCDid GetCDid;
  ArcXPortRespGetLoadId GetLoadId;
  ArcXPortRespSMStore SMStore;
  ArcXPortRespSMRetrieve SMRetrieve;
  ArcXPortEmpty SMUnLoad;
  ArcXPortEmpty LoadAdd;
  ArcXPortEmpty SysLogAdd;
  ArcXPortRespDocBulkProcess DocBulkProcess;  // 92, 97
  ArcXPortEmpty DocBulkPrint;
  ArcXPortEmpty AnnUpdate;
  ArcXPortRespSMQuery SMQuery;
  ArcXPortRespDocBulkSearch DocBulkSearch;
  ArcXPortEmpty ApplGroupMaint;
  ArcXPortEmpty SegmentImport;
  ArcXPortEmpty SMMaint;
  ArcXPortServerUnifiedLogin ServerUnifiedLogin;
  ArcXPortRespServerSupport ServerSupport;
  ArcXPortRespStringLength StringLength;
  ArcXPortRespFileGet FileGet;
  ArcXPortEmpty PrinterIdAdd;
  ArcXPortEmpty PrinterIdDelete;
  ArcXPortRespId PrinterIdQuery;
  ArcXPortRespId UserGroupGetId;
  ArcXPortEmpty UserGroupIdAdd;
  ArcXPortEmpty UserGroupIdDelete;
  ArcXPortEmpty UserGroupIdUpdate;
  ArcXPortRespUserGroupIdQuery UserGroupIdQuery;
  ArcXPortRespRDBannerAdd RDBannerAdd;
  ArcXPortRDStamps RDBannerUpdate;
  ArcXPortEmpty RDBannerDelete;
  ArcXPortRespRDBanner RDBannerQuery;
  ArcXPortRespRDReportAdd RDReportAdd;
  ArcXPortRDStamps RDReportUpdate;
  ArcXPortEmpty RDReportDelete;
  ArcXPortRespRDReport RDReportQuery;
  ArcXPortRespRDScheduleAdd RDScheduleAdd;
  ArcXPortRDStamps RDScheduleUpdate;
  ArcXPortEmpty RDScheduleDelete;
  ArcXPortRespRDSched RDSchedQuery;
  ArcXPortUpdated RDSystemUpdate;
  ArcXPortRespRDSystem RDSystemGetInfo;
  ArcXPortEmpty RDLoadAdd;
  ArcXPortEmpty RDLoadDelete;
  ArcXPortRespRDLoad RDLoadQuery;
  ArcXPortRespRDBundleAdd RDBundleAdd;
  ArcXPortRDStamps RDBundleUpdate;
  ArcXPortEmpty RDBundleDelete;
  ArcXPortRespRDBundle RDBundleQuery;
  ArcXPortRespRDDistAdd RDDistAdd;
  ArcXPortRDStamps RDDistUpdate;
  ArcXPortEmpty RDDistDelete;
  ArcXPortRespRDDist RDDistQuery;
  ArcXPortRespId RDGetId;
  ArcXPortRespRDExe RDExeQuery;
  ArcXPortRespRDRecip RDRecipQuery;
  ArcXPortRespServerVersion ServerVersion;
  ArcXPortRespRows DocUnLoadMulti;
};

struct ArcXPortRequest {
  ArcServer* arc_srvr;  // null: no server record (the version request, streamed records)
  ArcXPortFunc func;
  // The server acknowledges every req_ack-th record of a streamed request (0 = none).
  ArcXPortAck req_ack;
  // The client acknowledges every resp_ack-th response (0 = none).
  ArcXPortAck resp_ack;
  ArcXPortAck resp_buf_size;  // the client's response buffer size
  char* misc;
  ArcXPortRequestParms parms;
};

struct ArcXPortResponse {
  ArcCS rc;
  ArcXPortFunc func;
  ArcXPortResponseFlags flags;
  char* misc;
  char srvr_msg[1025];  // the server's message text
  ArcXPortResponseParms parms;
};

// ---- Codecs of the scalar types ------------------------------------------------------------

// One word each; any value is carried (the record codecs judge the code).
int ArcXDR_ArcXPortFunc(ArcXDR* xdrs, ArcXPortFunc* objp);
int ArcXDR_ArcXPortAck(ArcXDR* xdrs, ArcXPortAck* objp);
int ArcXDR_ArcXPortVersion(ArcXDR* xdrs, ArcXPortVersion* objp);
int ArcXDR_ArcXPortResponseFlags(ArcXDR* xdrs, ArcXPortResponseFlags* objp);

// ---- Request and response codecs -----------------------------------------------------------

// Codes `req` in the stream's operation. Wire order: arc_srvr as an optional server record;
// with a record (and not in free mode) the eight peer-level bits of the stream (and, on a
// transport stream, its level switches) are set from its connection flags, the flags2
// word travelling at 2208 (a decoder stores it into the decoded record; the flags2 levels
// count only at 2208); func, req_ack, resp_ack; with a record, at 2114 resp_buf_size;
// misc; with a record, at 2219 the record's srvr_id and at 7100 its full msg_info.userid;
// then the parameters of func. Without a record the levels stay those the stream has.
// Fails for a reserved code (94, 98) or one above XPORT_LAST, before anything is written
// when encoding; a decode of such a code keeps it in `func` and leaves the parameters
// alone, so that free mode releases only arc_srvr and misc. A decode allocates arc_srvr,
// misc and the parameters' records; when the decoded code belongs to another member than
// the code `req->func` held before, the parameters are cleared right after the code is
// read (what the caller left there stays the caller's). Free mode releases everything a
// decode allocated, arc_srvr included, and wipes the credentials; a caller that encoded a
// request around its own records does not free it. Request serving that prepares a bulk
// handle record sets `func` to the operation's code with the group it keeps.
// Thread-safety: one thread at a time per stream and record.
int ArcXPORTP_XDRRequest(ArcXDR* xdrs, ArcXPortRequest* req);

// Codes `resp`: rc, func, the level-dependent header (ArcXDR_ArcXPortResponseVersion),
// then the results of func. The levels are those of the request last coded on the stream:
// a transport stream's switches, another stream's resv3 bits, every level in free mode.
// Fails as the request codec does for reserved and unknown codes. A decode whose code
// belongs to another member than `resp->func` held before clears the results first; the
// caller that prepares results to decode into (a document query's group and row) sets
// `resp->func` with them. The client releases a decoded response with
// ArcXDR_Free(ArcXPORTP_XDRResponse, resp) once it has taken what it keeps: free mode
// releases every record the results point to (a row the caller put there to decode into
// included, so the caller takes its own row back first) but never a document query's
// group. Thread-safety: one thread at a time per stream and record.
int ArcXPORTP_XDRResponse(ArcXDR* xdrs, ArcXPortResponse* resp);

// At 2114 flags (a decode below it sets 0); at 2208 misc and srvr_msg (a decode below it
// frees misc and empties srvr_msg).
int ArcXDR_ArcXPortResponseVersion(ArcXDR* xdrs, ArcXPortResponse* resp);

// Codes a response buffer size at level 2114 of the stream (its transport switch, or its
// resv3 bit); below it sets *size to 0 without coding. Used by request serving.
int ArcXDR_ArcXPortRespBufSize(ArcXDR* xdrs, ArcXPortAck* size);

// Clears the whole request when `clear_req` is non-zero, then sets arc_srvr, func,
// req_ack, resp_ack and resp_buf_size.
void ArcXPORTP_InitRequest(ArcXPortRequest* req, int clear_req, ArcServer* srvr, ArcXPortFunc func,
                           ArcXPortAck req_ack, ArcXPortAck resp_ack, ArcXPortAck resp_buf_size);
// Clears the whole response.
void ArcXPORTP_InitResponse(ArcXPortResponse* resp);

// The code to send to the server of `srvr` for `func`: newer forms step down to the
// older ones its connection flags lack (112 to 100 without level 22014, 100 to 59 and 101
// to 60 without 2114, 103 to 57 without 2114 when `has_doc_array` is 0, 121 to 19 without
// 2219, 152 to 31 without 7112), repeatedly. Any other code is returned as it is.
// Thread-safe: reads only its arguments.
ArcXPortFunc ArcXPORTP_AdaptFunc(const ArcServer* srvr, ArcXPortFunc func, int has_doc_array);

#endif  // VEK_CS_INCLUDE_ARCREQ_H_
