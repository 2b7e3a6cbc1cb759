// The kinds a local archive does not keep: loads, printers and report distribution. Each
// operation answers its fixed code and reads or changes nothing (while the tests' seam answers
// from memory, the printer and report-distribution entries hand over to its rows).
#include "arcdb.h"
#include "frame.h"
#include "memory_admin.h"
#include "memory_rd.h"
#include "memory_segmaint.h"

// Serves the load, printer and report-distribution calls without any state of its own. An entry
// that has an in-memory counterpart asks AnsweringFromMemory() on every call, then either passes
// its arguments on unchanged or returns a constant and leaves them untouched. Because the question
// is asked anew each time, a query and the next calls that follow it reach the same side only
// while the seam stays as it was. Adding or deleting a load and the queue query at the end return
// their constant without asking. The constants differ by kind, so a caller that branches on the
// code depends on which one an entry returns.
ArcCS ArcDB_LoadAdd(ArcServer*, ArcLoad*) { return ARCCS_OKAY; }
// Succeeds for whatever load is named, whether or not ArcDB_LoadAdd was ever called for it, so a
// caller that stops on any code but ARCCS_OKAY is not stopped here.
ArcCS ArcDB_LoadDelete(ArcServer*, int32_t, ArcLoad*) { return ARCCS_OKAY; }
// Unlike adding and deleting, looking up a load does ask the seam.
ArcCS ArcDB_LoadQuery(ArcServer* server, ArcAgid agid, ArcDateType exp_date, ArcLoad* load) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::LoadQuery(server, agid, exp_date, load);
  // This holds even right after ArcDB_LoadAdd returned ARCCS_OKAY, since that call keeps nothing.
  // `load` has not been written, so the caller must look at the code before any field.
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_LoadQueryNext(ArcServer* server, ArcLoad* load) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::LoadQueryNext(server, load);
  // ArcDB_LoadQuery finds no first load on this path, so a loop that goes on only after a hit
  // never gets here. A caller that does come here sees a failure, not the normal end of a list.
  return ARCCS_FAILED;
}
// Adding a printer is refused where adding a load succeeds: the caller learns that nothing was
// kept.
ArcCS ArcDB_PrinterAdd(ArcServer* server, ArcPrinter* prt) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterAdd(server, prt);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterUpdate(ArcServer* server, ArcPrinter* prt) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterUpdate(server, prt);
  return ARCCS_FAILED;
}
// Outside the seam every pid is unknown, because ArcDB_PrinterAdd cannot have stored one. The code
// is therefore ARCCS_NOT_EXIST, which a caller can tell apart from the ARCCS_FAILED of add and
// update.
ArcCS ArcDB_PrinterDelete(ArcServer* server, ArcPid pid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterDelete(server, pid);
  return ARCCS_NOT_EXIST;
}
// Outside the seam the archive looks like one that has no printers, not like one that could not be
// read; `prt` stays as the caller filled it.
ArcCS ArcDB_PrinterQuery(ArcServer* server, ArcPrinter* prt) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterQuery(server, prt);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterQueryNext(ArcServer* server, ArcPrinter* prt) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterQueryNext(server, prt);
  // Differs from the ARCCS_NOT_EXIST of the first query: there is no running query to continue, so
  // this is not an end-of-list answer.
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterIdAdd(ArcServer* server, ArcPrinter* prt, ArcId id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterIdAdd(server, prt, id);
  return ARCCS_FAILED;
}
// Pairs with ArcDB_PrinterIdAdd as printer delete does with printer add: the add fails, so there
// is nothing to remove and the answer is ARCCS_NOT_EXIST.
ArcCS ArcDB_PrinterIdDelete(ArcServer* server, ArcPrinter* prt, ArcId id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterIdDelete(server, prt, id);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterIdQuery(ArcServer* server, ArcPrinter* prt, const char* ids, ArcId* id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterIdQuery(server, prt, ids, id);
  // `*id` is not set here; a caller that reads it without checking the code gets its own earlier
  // value.
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterIdQueryNext(ArcServer* server, ArcId* id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterIdQueryNext(server, id);
  return ARCCS_FAILED;
}
// The options entries follow the printers' pattern: add, update and query-next fail, while delete
// and the first query find nothing.
ArcCS ArcDB_PrinterOptionsAdd(ArcServer* server, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::PrinterOptionsAdd(server, opts);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterOptionsUpdate(ArcServer* server, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterOptionsUpdate(server, opts);
  return ARCCS_FAILED;
}
ArcCS ArcDB_PrinterOptionsDelete(ArcServer* server, ArcId id, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterOptionsDelete(server, id, opts);
  // `opts` is neither read nor cleared, so the caller's structure is unchanged after the refusal.
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterOptionsQuery(ArcServer* server, const char* ids, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterOptionsQuery(server, ids, opts);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_PrinterOptionsQueryNext(ArcServer* server, ArcPrinterOptions* opts) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::PrinterOptionsQueryNext(server, opts);
  return ARCCS_FAILED;
}
// Answers as ArcDB_PrinterDelete does, for any pid: there is nothing to delete. A caller clearing
// up must accept ARCCS_NOT_EXIST as well as ARCCS_OKAY if a missing row is no error to it.
ArcCS ArcDB_ApplDeletePrinter(ArcServer* server, ArcPid pid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ApplDeletePrinter(server, pid);
  return ARCCS_NOT_EXIST;
}
// From this entry on, each entry that returns a code gives ARCCS_FAILED outside the seam, deletes
// and first queries included; the printers' ARCCS_NOT_EXIST is not used for report distribution.
ArcCS ArcDB_BannerAdd(ArcServer* server, ArcRDBanner* banner) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BannerAdd(server, banner);
  return ARCCS_FAILED;
}
ArcCS ArcDB_BannerUpdate(ArcServer* server, ArcRDBanner* banner) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BannerUpdate(server, banner);
  return ARCCS_FAILED;
}
// A caller cannot take this refusal for "already gone", as it could with ArcDB_PrinterDelete.
ArcCS ArcDB_BannerDelete(ArcServer* server, ArcBanId ban_id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BannerDelete(server, ban_id);
  return ARCCS_FAILED;
}
ArcCS ArcDB_BannerQuery(ArcServer* server, ArcBanId ban_id, ArcBundId bun_id, ArcRDBanner* banner) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::BannerQuery(server, ban_id, bun_id, banner);
  // The failure says nothing about whether the banner exists, so it must not be read as an empty
  // result; `banner` is left unwritten.
  return ARCCS_FAILED;
}
ArcCS ArcDB_BannerQueryNext(ArcServer* server, ArcRDBanner* banner) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BannerQueryNext(server, banner);
  return ARCCS_FAILED;
}
// Neither id is checked on the fixed path: the mapping is refused whatever the two ids are.
ArcCS ArcDB_BannerMappingAdd(ArcServer* server, ArcIdLong map_id, ArcBanId ban_id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::BannerMappingAdd(server, map_id, ban_id);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ReportAdd(ArcServer* server, ArcRDReport* report) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ReportAdd(server, report);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ReportUpdate(ArcServer* server, ArcRDReport* report) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ReportUpdate(server, report);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ReportDelete(ArcServer* server, ArcReptId rep_id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ReportDelete(server, rep_id);
  return ARCCS_FAILED;
}
// Both ids go to the in-memory rows in the order given here, report before bundle. Swapping them
// would be easy to miss if the two id types convert to each other.
ArcCS ArcDB_ReportQuery(ArcServer* server, ArcReptId rep_id, ArcBundId bun_id,
                        ArcRDReport* report) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::ReportQuery(server, rep_id, bun_id, report);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ReportQueryNext(ArcServer* server, ArcRDReport* report) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ReportQueryNext(server, report);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ReportMappingAdd(ArcServer* server, ArcIdLong map_id, ArcReptId rep_id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::ReportMappingAdd(server, map_id, rep_id);
  return ARCCS_FAILED;
}
// `sql` is only handed on as a pointer; on the fixed path it is not read, so its content has no
// bearing on the answer.
ArcCS ArcDB_SQLTblAdd(ArcServer* server, ArcReptId rep_id, const char* sql) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::SQLTblAdd(server, rep_id, sql);
  return ARCCS_FAILED;
}
ArcCS ArcDB_BundleAdd(ArcServer* server, ArcRDBundle* bundle) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BundleAdd(server, bundle);
  return ARCCS_FAILED;
}
ArcCS ArcDB_BundleUpdate(ArcServer* server, ArcRDBundle* bundle) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BundleUpdate(server, bundle);
  return ARCCS_FAILED;
}
ArcCS ArcDB_BundleDelete(ArcServer* server, ArcBundId bun_id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BundleDelete(server, bun_id);
  return ARCCS_FAILED;
}
// Here the bundle id comes before the distribution id, while in ArcDB_BannerQuery and
// ArcDB_ReportQuery the bundle id is the second one.
ArcCS ArcDB_BundleQuery(ArcServer* server, ArcBundId bun_id, ArcDistId dis_id,
                        ArcRDBundle* bundle) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::BundleQuery(server, bun_id, dis_id, bundle);
  return ARCCS_FAILED;
}
ArcCS ArcDB_BundleQueryNext(ArcServer* server, ArcRDBundle* bundle) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BundleQueryNext(server, bundle);
  return ARCCS_FAILED;
}
// `seq` is passed through without a range check; any rule on the order of bundles would have to be
// kept by the in-memory side.
ArcCS ArcDB_BundleRefAdd(ArcServer* server, ArcIdLong map_id, ArcBundId bun_id, int32_t seq) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::BundleRefAdd(server, map_id, bun_id, seq);
  return ARCCS_FAILED;
}
ArcCS ArcDB_BundleRefDelete(ArcServer* server, ArcBundId bun_id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::BundleRefDelete(server, bun_id);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ScheduleAdd(ArcServer* server, ArcRDSchedule* schedule) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ScheduleAdd(server, schedule);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ScheduleUpdate(ArcServer* server, ArcRDSchedule* schedule) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ScheduleUpdate(server, schedule);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ScheduleDelete(ArcServer* server, ArcSchedId sched_id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::ScheduleDelete(server, sched_id);
  return ARCCS_FAILED;
}
// The schedule id comes first and the distribution id second, as the in-memory function also takes
// them.
ArcCS ArcDB_ScheduleQuery(ArcServer* server, ArcSchedId sched_id, ArcDistId dis_id,
                          ArcRDSchedule* schedule) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::ScheduleQuery(server, sched_id, dis_id, schedule);
  return ARCCS_FAILED;
}
ArcCS ArcDB_ScheduleQueryNext(ArcServer* server, ArcRDSchedule* schedule) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::ScheduleQueryNext(server, schedule);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DistributionAdd(ArcServer* server, ArcRDDist* distr) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::DistributionAdd(server, distr);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DistributionUpdate(ArcServer* server, ArcRDDist* distr) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::DistributionUpdate(server, distr);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DistributionDelete(ArcServer* server, ArcDistId dis_id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::DistributionDelete(server, dis_id);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DistributionQuery(ArcServer* server, ArcDistId dis_id, ArcRDDist* distr) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::DistributionQuery(server, dis_id, distr);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DistributionQueryNext(ArcServer* server, ArcRDDist* distr) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::DistributionQueryNext(server, distr);
  return ARCCS_FAILED;
}
// Takes the whole distribution structure, whereas the matching delete names the distribution and
// the recipient by their ids.
ArcCS ArcDB_DistrRecipientMapAdd(ArcServer* server, ArcRDDist* distr) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::DistrRecipientMapAdd(server, distr);
  return ARCCS_FAILED;
}
ArcCS ArcDB_DistrRecipientMapDelete(ArcServer* server, ArcDistId dis_id, ArcIdLong rec_id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::DistrRecipientMapDelete(server, dis_id, rec_id);
  return ARCCS_FAILED;
}
// On failure `opts` holds whatever the caller put there, not default settings.
ArcCS ArcDB_RDSystemGetInfo(ArcServer* server, ArcRDSystemOptions* opts) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::RDSystemGetInfo(server, opts);
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDSystemUpdate(ArcServer* server, ArcRDSystemOptions* opts) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::RDSystemUpdate(server, opts);
  return ARCCS_FAILED;
}
// Outside the seam no id is handed out and `*id` is not set, so a caller must not go on to add a
// row with it.
ArcCS ArcDB_GetNextRDId(ArcServer* server, ArcIdLong* id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::GetNextRDId(server, id);
  return ARCCS_FAILED;
}
// Unlike ArcDB_LoadAdd, this entry fails outside the seam, so a job that records a load in both
// ways gets two different codes.
ArcCS ArcDB_RDLoadAdd(ArcServer* server, ArcIdLong id, ArcDateType load_date, ArcAgid agid,
                      const char* load_id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDLoadAdd(server, id, load_date, agid, load_id);
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDLoadDelete(ArcServer* server, const char* load_id, ArcDateType exp_date) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDLoadDelete(server, load_id, exp_date);
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDLoadQuery(ArcServer* server, ArcAgid agid, ArcDateType last_run,
                        ArcRDLoadInfo* load) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDLoadQuery(server, agid, last_run, load);
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDLoadQueryNext(ArcServer* server, ArcRDLoadInfo* load) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::RDLoadQueryNext(server, load);
  return ARCCS_FAILED;
}
// Run time, repeat count and state are passed on as they are, with no check that they fit
// together.
ArcCS ArcDB_RDExecuteTblAdd(ArcServer* server, ArcDistId dist_id, ArcSchedId sched_id,
                            ArcDateType run_time, int32_t repeat, ArcRDOperation state) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDExecuteTblAdd(server, dist_id, sched_id, run_time, repeat, state);
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDExecuteTblUpdate(ArcServer* server, ArcDistId dist_id, ArcSchedId sched_id,
                               ArcDateType run_time, int32_t repeat, ArcRDOperation state) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDExecuteTblUpdate(server, dist_id, sched_id, run_time, repeat,
                                                 state);
  return ARCCS_FAILED;
}
// `now` comes from the caller; no clock is read here, so in-memory rows can be asked about any
// moment.
ArcCS ArcDB_RDExecuteTblQuery(ArcServer* server, ArcDateType now, ArcRDSchedInfo* sched) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDExecuteTblQuery(server, now, sched);
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDExecuteTblQueryNext(ArcServer* server, ArcRDSchedInfo* sched) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDExecuteTblQueryNext(server, sched);
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDExecuteTblDelete(ArcServer* server, ArcDistId dist_id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDExecuteTblDelete(server, dist_id);
  return ARCCS_FAILED;
}
ArcCS ArcDB_RDUserGroupDeleteAll(ArcServer* server, ArcId ugid) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDUserGroupDeleteAll(server, ugid);
  return ARCCS_FAILED;
}
// The answer is a code and not a yes or no. Outside the seam ARCCS_FAILED settles neither, and a
// caller must not take it for "not used".
ArcCS ArcDB_RDCheck_IsUsedInReportDef(ArcServer* server, ArcFid fid, ArcAgid agid,
                                      const char* nq_name) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::RDCheck_IsUsedInReportDef(server, fid, agid, nq_name);
  return ARCCS_FAILED;
}
ArcRDRecipInfo_List* ArcDB_GetRecipInfoByDistributionID(ArcServer* server, ArcDistId dist_id) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::GetRecipInfoByDistributionID(server, dist_id);
  // This entry returns a list and has no code to return, so null is its only sign that there is
  // nothing; the caller must test for it before walking the list.
  return nullptr;
}
// Fails even while the seam answers from memory, and leaves both output pointers unwritten.
ArcCS ArcDB_DistrQueueQuery(ArcServer*, ArcIdLong, ArcDistId, ArcSchedId*, ArcRDOperation*) {
  return ARCCS_FAILED;
}
