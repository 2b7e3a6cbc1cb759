// Report distribution in the request layer: the requests that add, update, delete and query
// the definitions the distribution service sends reports from (banners, reports, bundles,
// schedules, distributions, its system options, the load monitor and execute tables), the
// trace log every one of them writes into, the reference checks that folder, group and
// named-query deletes ask before they delete, the release of report-distribution records
// and dumps of them for diagnosis.
//
// Every request has the shape of the request bracket: a network server gets its wire
// request, a local server runs it against the local archive's database and writes an audit
// message on success. Requests on one server record run one at a time.
#ifndef VEK_INC_ARCCSRD_H_
#define VEK_INC_ARCCSRD_H_

#include <cstdint>
#include <cstdio>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_rd.h"

// ---- Query callbacks -----------------------------------------------------------------------
// Called as func(srvr->pri_cb, record) once a row: 0 keeps the record (the caller frees it
// with the record's public Free function below), non-zero lets the layer free it.
using ArcBannerQueryFunc = int (*)(void* pri, ArcRDBanner* banner);
using ArcReportQueryFunc = int (*)(void* pri, ArcRDReport* report);
using ArcBundleQueryFunc = int (*)(void* pri, ArcRDBundle* bundle);
using ArcScheduleQueryFunc = int (*)(void* pri, ArcRDSchedule* schedule);
using ArcDistributionQueryFunc = int (*)(void* pri, ArcRDDist* distr);
using ArcRDLoadQueryFunc = int (*)(void* pri, ArcRDLoadInfo* load);
using ArcRDExecuteTblQueryFunc = int (*)(void* pri, ArcRDSchedInfo* sched);
using ArcRDRecipientRTQueryFunc = int (*)(void* pri, ArcRDRecipInfo* info);

// ---- Requests ------------------------------------------------------------------------------
// Results are ArcCS codes. An add gives the record a new id and the creation and update
// stamps (the session's user id, now), an update the update stamps; on a network server
// both come back from the server into the caller's record. A query's end (no further row)
// is success.

ArcCS ArcCS_BannerAdd(ArcServer* srvr, ArcRDBanner* banner);
ArcCS ArcCS_BannerUpdate(ArcServer* srvr, ArcRDBanner* banner);
ArcCS ArcCS_BannerDelete(ArcServer* srvr, ArcBanId ban_id);
ArcCS ArcCS_BannerQuery(ArcServer* srvr, ArcBanId ban_id, ArcBundId bun_id,
                        ArcBannerQueryFunc func);

// A report of type 'S', or 'L' with a query, gets its query table; when that fails the
// report is deleted again and the result is ARCCS_LOGIC_ERROR (or the delete's failure).
ArcCS ArcCS_ReportAdd(ArcServer* srvr, ArcRDReport* report);
ArcCS ArcCS_ReportUpdate(ArcServer* srvr, ArcRDReport* report);
ArcCS ArcCS_ReportDelete(ArcServer* srvr, ArcReptId rep_id);
ArcCS ArcCS_ReportQuery(ArcServer* srvr, ArcReptId rep_id, ArcBundId bun_id,
                        ArcReportQueryFunc func);

ArcCS ArcCS_ScheduleAdd(ArcServer* srvr, ArcRDSchedule* schedule);
ArcCS ArcCS_ScheduleUpdate(ArcServer* srvr, ArcRDSchedule* schedule);
ArcCS ArcCS_ScheduleDelete(ArcServer* srvr, ArcSchedId sched_id);
ArcCS ArcCS_ScheduleQuery(ArcServer* srvr, ArcSchedId sched_id, ArcDistId dis_id,
                          ArcScheduleQueryFunc func);

// The service's options; no stamps are set here.
ArcCS ArcCS_RDSystemUpdate(ArcServer* srvr, ArcRDSystemOptions* system);
// A new record in *system (free it with ArcCS_RDSystemFree); null on failure.
ArcCS ArcCS_RDSystemGetInfo(ArcServer* srvr, ArcRDSystemOptions** system);

// A load monitor row for `load` under the load id text "agid-pri_nid-sec_nid-name-start-stop".
ArcCS ArcCS_RDLoadAdd(ArcServer* srvr, ArcLoad* load);
ArcCS ArcCS_RDLoadDelete(ArcServer* srvr, const char* load_id, ArcDateType exp_date);
ArcCS ArcCS_RDLoadQuery(ArcServer* srvr, ArcAgid agid, ArcDateType time, ArcRDLoadQueryFunc func);

// The bundle's content (its banners, then its reports, each with its sequence) is written
// with it; an update replaces the content.
ArcCS ArcCS_BundleAdd(ArcServer* srvr, ArcRDBundle* bundle);
ArcCS ArcCS_BundleUpdate(ArcServer* srvr, ArcRDBundle* bundle);
ArcCS ArcCS_BundleDelete(ArcServer* srvr, ArcBundId bun_id);
ArcCS ArcCS_BundleQuery(ArcServer* srvr, ArcBundId bun_id, ArcDistId dis_id,
                        ArcBundleQueryFunc func);

// An add writes the recipients and, with a schedule, the execute row of the next run (now for
// a schedule that runs when a load arrives). An update with `newExeTime` < 0 only removes the
// execute row, > 0 only moves it to that time, 0 rewrites the distribution, its recipients
// and its execute row.
ArcCS ArcCS_DistributionAdd(ArcServer* srvr, ArcRDDist* distr);
ArcCS ArcCS_DistributionUpdate(ArcServer* srvr, ArcRDDist* distr, int64_t newExeTime);
ArcCS ArcCS_DistributionDelete(ArcServer* srvr, ArcDistId dis_id);
ArcCS ArcCS_DistributionQuery(ArcServer* srvr, ArcDistId dis_id, ArcDistributionQueryFunc func);

// The next free report-distribution id in *id. Writes no trace lines.
ArcCS ArcCS_GetNextRDId(ArcServer* srvr, ArcIdLong* id);
// The execute rows due at `time`.
ArcCS ArcCS_RDExecuteTblQuery(ArcServer* srvr, ArcDateType time, ArcRDExecuteTblQueryFunc func);
// The users and printers a distribution delivers to.
ArcCS ArcCS_GetRTRecipientByDistributionID(ArcServer* srvr, ArcDistId dist_id,
                                           ArcRDRecipientRTQueryFunc func);

// Adds the bundle's content to the local database (inside a local request's bracket), each
// banner and then each report in its own unit of work; a failed item does not stop the walk.
// Returns 0, or the code of the first item that failed.
ArcCS ArcCSP_AddBannerReportMapping(ArcServer* srvr, ArcRDBundle* bundle);

// ---- Trace log -----------------------------------------------------------------------------

// First number of a trace line: who wrote it. The request layer writes ARCRD_VEKRDCS only.
enum ArcRDSource : int32_t {
  ARCRD_VEKRDCS = 0,
  ARCRD_DB_VEKRD = 1,
  ARCRD_RD_VEKRD = 2,
  ARCRD_RD_VEKRDNOTIFY = 3,
  ARCRD_BUNDLER = 4,
  ARCRD_SENDMAIL = 5,
  ARCRD_VEKRDMSG = 6,
};

// Second number of a trace line: the routine. The local database and the distribution service
// go on from 28 with routines of their own.
enum ArcRDRoutine : int32_t {
  ARCCS_BannerAdd = 0,
  ARCCS_BannerDelete = 1,
  ARCCS_BannerQuery = 2,
  ARCCS_BannerUpdate = 3,
  ARCCS_ReportAdd = 4,
  ARCCS_ReportDelete = 5,
  ARCCS_ReportQuery = 6,
  ARCCS_ReportUpdate = 7,
  ARCCS_BundleAdd = 8,
  ARCCS_BundleDelete = 9,
  ARCCS_BundleQuery = 10,
  ARCCS_BundleUpdate = 11,
  ARCCS_ScheduleAdd = 12,
  ARCCS_ScheduleDelete = 13,
  ARCCS_ScheduleQuery = 14,
  ARCCS_ScheduleUpdate = 15,
  ARCCS_DistributionAdd = 16,
  ARCCS_DistributionDelete = 17,
  ARCCS_DistributionQuery = 18,
  ARCCS_DistributionUpdate = 19,
  ARCCS_RDExecuteTblQuery = 20,
  ARCCS_RDLoadAdd = 21,
  ARCCS_RDLoadDelete = 22,
  ARCCS_RDLoadQuery = 23,
  ARCCS_GetRTRecipientByDistributionID = 24,
  ARCCS_RDSystemGetInfo = 25,
  ARCCS_RDSystemUpdate = 26,
  ARCCSP_AddBannerReportMapping = 27,
};

// Appends one line to the file the environment variable VEK_RD_LOG names: the time, the
// client and user, the two numbers (three digits each), then message-table row `msgid` with
// the prefix as its first insert and up to three further text inserts (const char*, the list
// ended by a null pointer). Unset variable or a file that cannot be opened: nothing is
// written. Returns 0. Whole lines are written at once, so processes sharing the file
// interleave only whole lines.
int vekrdlog(ArcServer* srvr, int32_t msgid, int32_t sourceType, int32_t functionType, ...);

// Message-table row `msgnum` with four text inserts (null: empty) onto `fd`, then a line end.
void ArcRD_OutputMessage(FILE* fd, int32_t msgnum, const char* arg1, const char* arg2,
                         const char* arg3, const char* arg4);

// ---- Reference checks ----------------------------------------------------------------------

// 1 when the archive holds the application group "System Report Distribution" (report
// distribution is installed), 0 when not or when the question cannot be answered.
int ArcCSP_IsRDInstalled(ArcServer* srvr);

// ARCCS_EXISTS when a report definition uses the record (the delete refuses), 0 when none
// does or report distribution is not installed, another code when the check failed.
ArcCS ArcCS_RDRefConst_FolderDelete(ArcServer* srvr, ArcFid fid);
ArcCS ArcCS_RDRefConst_ApplGroupDelete(ArcServer* srvr, ArcAgid agid);
ArcCS ArcCS_RDRefConst_NamedQueryDelete(ArcServer* srvr, ArcId uid, ArcFid fid, const char* name);

// Removes user or group `deleteId` from report distribution, inside the database step of the
// user or group delete, whose result its code becomes (0 when not installed).
ArcCS ArcCS_RDRefConst_UserDeleteOrGroupDelete(ArcServer* srvr, ArcId deleteId);

// ---- Record release ------------------------------------------------------------------------

// Records that came from the wire or were handed to a query callback: the record's free
// codec, then the record. Null is allowed. Return 0.
ArcCS ArcCS_ArcRDBannerFree(ArcRDBanner* banner);
ArcCS ArcCS_ArcRDReportFree(ArcRDReport* report);
ArcCS ArcCS_ArcRDBundleFree(ArcRDBundle* bundle);
ArcCS ArcCS_ArcRDDistFree(ArcRDDist* distr);
ArcCS ArcCS_ArcRDScheduleFree(ArcRDSchedule* schedule);
ArcCS ArcCS_ArcRDRecipientFree(ArcRDRecipient* recipient);
ArcCS ArcCS_ArcRDLoadInfoFree(ArcRDLoadInfo* load);
ArcCS ArcCS_ArcRDSchedInfoFree(ArcRDSchedInfo* sched);
ArcCS ArcCS_ArcRDRecipInfoFree(ArcRDRecipInfo* info);
ArcCS ArcCS_RDSystemFree(ArcRDSystemOptions* system);

// Records the local database filled (each array one block from malloc). Null is allowed.
void ArcCSP_ArcRDBannerFree(ArcRDBanner* banner);
void ArcCSP_ArcRDReportFree(ArcRDReport* report);
void ArcCSP_ArcRDScheduleFree(ArcRDSchedule* schedule);
void ArcCSP_ArcRDRecipientFree(ArcRDRecipient* recipient);
void ArcCSP_ArcRDLoadInfoFree(ArcRDLoadInfo* load);
void ArcCSP_ArcRDSchedInfoFree(ArcRDSchedInfo* sched);
// The banner and report arrays, then the bundle.
void ArcCSP_ArcRDBundleFree(ArcRDBundle* bundle);
// The recipient array, then the distribution.
void ArcCSP_ArcRDDistFree(ArcRDDist* distr);
// The user and the printer, then the record.
void ArcCSP_ArcRDRecipInfoFree(ArcRDRecipInfo* info);
// The node's record, then the node.
void ArcCSP_ArcRDRecipInfo_ListNodeFree(ArcRDRecipInfo_ListNode* node);
// Every node (not their records), then the list.
void ArcCSP_ArcRDRecipInfo_ListFree(ArcRDRecipInfo_List* list);

// ---- Debugging dumps -----------------------------------------------------------------------
// Nothing in the system calls them; they serve diagnosis. A null record prints a line saying
// so.

// "[filename:function]" and two tabs before `msg` (written as plain text, never used as a
// format), to the standard error stream and appended to "/tmp/vekrd.debug" (a regular file
// of its owner only; a link there is not followed).
void vekrddebug(const char* filename, const char* function, const char* msg);

// To the standard output, one line a field.
void print_ArcRDBanner(const ArcRDBanner* banner);
void print_ArcRDReport(const ArcRDReport* report);
void print_ArcRDBundle(const ArcRDBundle* bundle);
void print_ArcRDSchedule(const ArcRDSchedule* schedule);
void print_ArcRDDistribution(const ArcRDDist* distr);
void print_ArcRDRecipient(const ArcRDRecipient* recipient);
void print_ArcRDRecipInfo(const ArcRDRecipInfo* info);
// The password shows as a fixed mask, never the stored value.
void print_ArcUser(const ArcUser* user);
void print_ArcPrinter(const ArcPrinter* prt);
void print_ArcPrinterOptions(const ArcPrinterOptions* opts);
void print_ArcRDSystemOptions(const ArcRDSystemOptions* system);

#endif  // VEK_INC_ARCCSRD_H_
