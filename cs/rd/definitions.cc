// The report-distribution definitions a distribution is made of: banners, reports (each with
// its query table), schedules and bundles with their content.
#include <string>

#include "rd_internal.h"

using vek::rd::AddWithNewId;
using vek::rd::Field;
using vek::rd::Finish;
using vek::rd::kAddFailed;
using vek::rd::kAddOk;
using vek::rd::kDeleteFailed;
using vek::rd::kDeleteOk;
using vek::rd::kUnit;
using vek::rd::kUpdateFailed;
using vek::rd::kUpdateOk;
using vek::rd::ListOf;
using vek::rd::LocalQuery;
using vek::rd::Request;
using vek::rd::StampUpdate;
using vek::rd::Step;
using vek::rd::Text;
using vek::rd::Trace;

// ---- Banners -------------------------------------------------------------------------------

ArcCS ArcCS_BannerAdd(ArcServer* srvr, ArcRDBanner* banner) {
  // The two pointers are checked before anything else because the lambdas below dereference them
  // without checks of their own.
  if (srvr == nullptr || banner == nullptr) return ARCCS_LOGIC_ERROR;
  // Request is handed two ways to do the job: a lambda that puts the call's arguments into an
  // ArcXPortClientArgs, and one that does the work through the ArcDB calls. Both capture by
  // reference, so neither may be kept beyond this call. Of the calls in this section only the
  // query adds a trailing true.
  return Request(
      srvr, ARCCS_BannerAdd, XPORT_RD_BANNER_ADD,
      [&](ArcXPortClientArgs& a) { a.parms.RDBannerAdd.banner = banner; },
      [&] {
        // The message and the id text are passed as lambdas, not as finished values, because
        // ban_id can change while the work runs. A text made here would still hold the id the
        // caller came in with.
        return Finish(
            srvr, ARCCS_BannerAdd, kAddOk, kAddFailed,
            [&] {
              return Step(srvr, [&] {
                // AddWithNewId gets the address of ban_id and the insert as a callback, so the
                // insert reads the id from the record when it is called. Both lie in one Step and
                // so share one unit of work.
                return AddWithNewId(srvr, banner, &banner->ban_id,
                                    [&] { return ArcDB_BannerAdd(srvr, banner); });
              });
            },
            [&] {
              // The arguments come in pairs, a type letter and then its value: 'S' for text, 'I'
              // for an integer, with a lone 'V' to close the list. Letter and value must be
              // changed together. The string made by Field lives until the call ends, which keeps
              // its c_str() valid.
              ArcCS_Msg(srvr, 1943, 'S', Field(banner->name).c_str(), 'I', banner->ban_id, 'S',
                        kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(banner->ban_id); });
      });
}

// Changes a stored banner. No id is drawn here, so ban_id must already name the row to change when
// the caller comes in.
ArcCS ArcCS_BannerUpdate(ArcServer* srvr, ArcRDBanner* banner) {
  if (srvr == nullptr || banner == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_BannerUpdate, XPORT_RD_BANNER_UPDATE,
      [&](ArcXPortClientArgs& a) { a.parms.RDBannerUpdate.banner = banner; },
      [&] {
        return Finish(
            srvr, ARCCS_BannerUpdate, kUpdateOk, kUpdateFailed,
            [&] {
              // The stamp goes into the same record that ArcDB_BannerUpdate is given next, so it
              // has to come first to reach the row.
              StampUpdate(srvr, banner);
              return Step(srvr, [&] { return ArcDB_BannerUpdate(srvr, banner); });
            },
            [&] {
              ArcCS_Msg(srvr, 1945, 'S', Field(banner->name).c_str(), 'I', banner->ban_id, 'S',
                        kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(banner->ban_id); });
      });
}

// Works from the id alone. There is no record to take a name from, so message 1974 carries only
// the id where the add and update messages carry name and id.
ArcCS ArcCS_BannerDelete(ArcServer* srvr, ArcBanId ban_id) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_BannerDelete, XPORT_RD_BANNER_DELETE,
      [&](ArcXPortClientArgs& a) { a.parms.RDBannerDelete.ban_id = ban_id; },
      [&] {
        return Finish(
            srvr, ARCCS_BannerDelete, kDeleteOk, kDeleteFailed,
            [&] { return Step(srvr, [&] { return ArcDB_BannerDelete(srvr, ban_id); }); },
            [&] { ArcCS_Msg(srvr, 1974, 'I', ban_id, 'S', kUnit, 'I', __LINE__, 'V'); },
            [&] { return Text(ban_id); });
      });
}

// Hands banners to `func` record by record: one database call gets the first, another each one
// after it. Both ids are passed down as they come, with no check here for 0 or for an unknown id.
ArcCS ArcCS_BannerQuery(ArcServer* srvr, ArcBanId ban_id, ArcBundId bun_id,
                        ArcBannerQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_BannerQuery, XPORT_RD_BANNER_QUERY,
      [&](ArcXPortClientArgs& a) {
        // The members are filled by position, so ban_id must stay ahead of bun_id; the two are
        // easily swapped without notice.
        a.parms.RDBannerQuery = {ban_id, bun_id};
        a.cb = ListOf(func);
      },
      [&] {
        // Two id texts are needed: the lambda names a record that was found, while Text(ban_id)
        // names what was asked for and is there even when no record is.
        return LocalQuery<ArcRDBanner>(
            srvr, ARCCS_BannerQuery, func,
            [&](ArcRDBanner* r) { return ArcDB_BannerQuery(srvr, ban_id, bun_id, r); },
            [&](ArcRDBanner* r) { return ArcDB_BannerQueryNext(srvr, r); },
            [](const ArcRDBanner& r) { return Text(r.ban_id); }, Text(ban_id),
            ArcCS_ArcRDBannerFree, ArcCSP_ArcRDBannerFree);
      },
      true);
}

// ---- Reports -------------------------------------------------------------------------------

namespace {

// A search report, or a line report with a query, keeps its query in a table of its own.
bool HasQueryTable(const ArcRDReport& r) {
  // Type 'S' counts even when its query is empty; type 'L' counts only with a first character in
  // query. So 'L' with "" gives false, 'L' with "x" gives true, and another type gives false
  // whatever its query holds.
  return r.type == 'S' || (r.type == 'L' && r.query[0] != '\0');
}

}  // namespace

// Adds a report in up to three units of work: the report row, its query table if it needs one, and
// a delete of the row if that table fails.
ArcCS ArcCS_ReportAdd(ArcServer* srvr, ArcRDReport* report) {
  if (srvr == nullptr || report == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_ReportAdd, XPORT_RD_REPORT_ADD,
      [&](ArcXPortClientArgs& a) { a.parms.RDReportAdd.report = report; },
      [&] {
        return Finish(
            srvr, ARCCS_ReportAdd, kAddOk, kAddFailed,
            [&] {
              // The report row comes first because the query table is added under rept_id, which
              // is settled only once this step has run.
              ArcCS rc = Step(srvr, [&] {
                return AddWithNewId(srvr, report, &report->rept_id,
                                    [&] { return ArcDB_ReportAdd(srvr, report); });
              });
              // One return serves two cases: a failed insert gives back its own code, and a report
              // that needs no query table gives back ARCCS_OKAY.
              if (rc != ARCCS_OKAY || !HasQueryTable(*report)) return rc;
              // The text is held in a named string so that it outlives the step that reads its
              // c_str().
              const std::string query = Field(report->query);
              rc =
                  Step(srvr, [&] { return ArcDB_SQLTblAdd(srvr, report->rept_id, query.c_str()); });
              if (rc == ARCCS_OKAY) return rc;
              // A report without its query table cannot run: it goes again.
              rc = Step(srvr, [&] { return ArcDB_ReportDelete(srvr, report->rept_id); });
              // A delete that succeeds must not make the failed add look like a success, so its
              // ARCCS_OKAY becomes ARCCS_LOGIC_ERROR. If the delete fails too, its own code is
              // returned. The code of the failed query step is not kept in either case.
              return rc == ARCCS_OKAY ? ARCCS_LOGIC_ERROR : rc;
            },
            [&] {
              ArcCS_Msg(srvr, 1940, 'S', Field(report->name).c_str(), 'I', report->rept_id, 'S',
                        kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(report->rept_id); });
      });
}

ArcCS ArcCS_ReportUpdate(ArcServer* srvr, ArcRDReport* report) {
  if (srvr == nullptr || report == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_ReportUpdate, XPORT_RD_REPORT_UPDATE,
      [&](ArcXPortClientArgs& a) { a.parms.RDReportUpdate.report = report; },
      [&] {
        return Finish(
            srvr, ARCCS_ReportUpdate, kUpdateOk, kUpdateFailed,
            [&] {
              // Stamped ahead of the step, since the database call reads the stamp from this
              // record.
              StampUpdate(srvr, report);
              return Step(srvr, [&] { return ArcDB_ReportUpdate(srvr, report); });
            },
            [&] {
              ArcCS_Msg(srvr, 1942, 'S', Field(report->name).c_str(), 'I', report->rept_id, 'S',
                        kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(report->rept_id); });
      });
}

// Deletes by id in a single step, the same database call with which ArcCS_ReportAdd takes back a
// report whose query table failed.
ArcCS ArcCS_ReportDelete(ArcServer* srvr, ArcReptId rep_id) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_ReportDelete, XPORT_RD_REPORT_DELETE,
      [&](ArcXPortClientArgs& a) { a.parms.RDReportDelete.rept_id = rep_id; },
      [&] {
        return Finish(
            srvr, ARCCS_ReportDelete, kDeleteOk, kDeleteFailed,
            [&] { return Step(srvr, [&] { return ArcDB_ReportDelete(srvr, rep_id); }); },
            [&] { ArcCS_Msg(srvr, 1973, 'I', rep_id, 'S', kUnit, 'I', __LINE__, 'V'); },
            [&] { return Text(rep_id); });
      });
}

// Follows the same course as ArcCS_BannerQuery, with a bundle id as the second value next to the
// report's own id.
ArcCS ArcCS_ReportQuery(ArcServer* srvr, ArcReptId rep_id, ArcBundId bun_id,
                        ArcReportQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_ReportQuery, XPORT_RD_REPORT_QUERY,
      [&](ArcXPortClientArgs& a) {
        a.parms.RDReportQuery = {rep_id, bun_id};
        // The callback goes into cb and not into parms, apart from the values that describe the
        // query; ListOf turns the typed function into what cb holds.
        a.cb = ListOf(func);
      },
      [&] {
        return LocalQuery<ArcRDReport>(
            srvr, ARCCS_ReportQuery, func,
            [&](ArcRDReport* r) { return ArcDB_ReportQuery(srvr, rep_id, bun_id, r); },
            [&](ArcRDReport* r) { return ArcDB_ReportQueryNext(srvr, r); },
            [](const ArcRDReport& r) { return Text(r.rept_id); }, Text(rep_id),
            ArcCS_ArcRDReportFree, ArcCSP_ArcRDReportFree);
      },
      true);
}

// ---- Schedules -----------------------------------------------------------------------------

ArcCS ArcCS_ScheduleAdd(ArcServer* srvr, ArcRDSchedule* schedule) {
  if (srvr == nullptr || schedule == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_ScheduleAdd, XPORT_RD_SCHEDULE_ADD,
      [&](ArcXPortClientArgs& a) { a.parms.RDScheduleAdd.schedule = schedule; },
      [&] {
        // Finish gets the work first, then what to report: the message for a success, and the id
        // text for the trace. The work's result code decides between kAddOk and kAddFailed.
        return Finish(
            srvr, ARCCS_ScheduleAdd, kAddOk, kAddFailed,
            [&] {
              return Step(srvr, [&] {
                // The schedule's id is filled through the pointer, so after a successful add the
                // caller finds it in its own record.
                return AddWithNewId(srvr, schedule, &schedule->sched_id,
                                    [&] { return ArcDB_ScheduleAdd(srvr, schedule); });
              });
            },
            [&] {
              ArcCS_Msg(srvr, 1946, 'S', Field(schedule->name).c_str(), 'I', schedule->sched_id,
                        'S', kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(schedule->sched_id); });
      });
}

// Changes the schedule named by sched_id in the record. Only the schedule itself is written here;
// execute rows are the business of the distribution calls, which work out the next run from the
// schedule.
ArcCS ArcCS_ScheduleUpdate(ArcServer* srvr, ArcRDSchedule* schedule) {
  if (srvr == nullptr || schedule == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_ScheduleUpdate, XPORT_RD_SCHEDULE_UPDATE,
      [&](ArcXPortClientArgs& a) { a.parms.RDScheduleUpdate.schedule = schedule; },
      [&] {
        return Finish(
            srvr, ARCCS_ScheduleUpdate, kUpdateOk, kUpdateFailed,
            [&] {
              StampUpdate(srvr, schedule);
              return Step(srvr, [&] { return ArcDB_ScheduleUpdate(srvr, schedule); });
            },
            [&] {
              ArcCS_Msg(srvr, 1948, 'S', Field(schedule->name).c_str(), 'I', schedule->sched_id,
                        'S', kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(schedule->sched_id); });
      });
}

// Removes the one schedule by id; the id is handed to the database call without a check for 0.
ArcCS ArcCS_ScheduleDelete(ArcServer* srvr, ArcSchedId sched_id) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_ScheduleDelete, XPORT_RD_SCHEDULE_DELETE,
      [&](ArcXPortClientArgs& a) { a.parms.RDScheduleDelete.sched_id = sched_id; },
      [&] {
        return Finish(
            srvr, ARCCS_ScheduleDelete, kDeleteOk, kDeleteFailed,
            [&] { return Step(srvr, [&] { return ArcDB_ScheduleDelete(srvr, sched_id); }); },
            [&] { ArcCS_Msg(srvr, 1975, 'I', sched_id, 'S', kUnit, 'I', __LINE__, 'V'); },
            [&] { return Text(sched_id); });
      });
}

// Takes a distribution id beside the schedule id. NextRun in the distribution code reads through
// the same ArcDB_ScheduleQuery, but directly, with 0 for the distribution and for one record only.
ArcCS ArcCS_ScheduleQuery(ArcServer* srvr, ArcSchedId sched_id, ArcDistId dis_id,
                          ArcScheduleQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_ScheduleQuery, XPORT_RD_SCHEDULE_QUERY,
      [&](ArcXPortClientArgs& a) {
        // The member is called RDSchedQuery, unlike the longer names used for add, update and
        // delete.
        a.parms.RDSchedQuery = {sched_id, dis_id};
        a.cb = ListOf(func);
      },
      [&] {
        return LocalQuery<ArcRDSchedule>(
            srvr, ARCCS_ScheduleQuery, func,
            [&](ArcRDSchedule* r) { return ArcDB_ScheduleQuery(srvr, sched_id, dis_id, r); },
            [&](ArcRDSchedule* r) { return ArcDB_ScheduleQueryNext(srvr, r); },
            [](const ArcRDSchedule& r) { return Text(r.sched_id); }, Text(sched_id),
            ArcCS_ArcRDScheduleFree, ArcCSP_ArcRDScheduleFree);
      },
      true);
}

// ---- Bundles -------------------------------------------------------------------------------

namespace {

// One item of a bundle's content: its map row, then the banner or report mapped to it, each
// in its own unit of work, with the trace lines of `failed_row` and `ok_row`.
ArcCS AddItem(ArcServer* srvr, ArcBundId bund_id, int32_t item_id, int32_t seq, bool banner) {
  // The trace lines carry the code of the walk, ArcCSP_AddBannerReportMapping, because this helper
  // has no routine code of its own.
  const ArcRDRoutine routine = ARCCSP_AddBannerReportMapping;
  // Declared outside both steps because the id drawn in the first is what ties the banner or
  // report to the map row in the second.
  ArcIdLong map_id = 0;
  ArcCS rc = Step(srvr, [&] {
    // An item without an id of its own would share the map row of another.
    const ArcCS id_rc = ArcDB_GetNextRDId(srvr, &map_id);
    if (id_rc != ARCCS_OKAY) return id_rc;
    return ArcDB_BundleRefAdd(srvr, map_id, bund_id, seq);
  });
  // Without the map row there is nothing for the second step to refer to, so the item ends here.
  // The trace names the bundle and the item's place in it.
  if (rc != ARCCS_OKAY) {
    Trace(srvr, 2082, routine, Text(rc), Text(bund_id), Text(seq));
    return rc;
  }
  // The flag picks the table, since banner ids and report ids are both plain numbers here and
  // item_id alone does not tell which kind it is.
  rc = Step(srvr, [&] {
    return banner ? ArcDB_BannerMappingAdd(srvr, map_id, item_id)
                  : ArcDB_ReportMappingAdd(srvr, map_id, item_id);
  });
  if (rc != ARCCS_OKAY) {
    Trace(srvr, banner ? 2083 : 2085, routine, Text(rc), Text(bund_id), Text(item_id));
    return rc;
  }
  // Banners and reports have trace numbers of their own: 2083 and 2084 for a banner that failed or
  // went in, 2085 and 2086 for a report.
  Trace(srvr, banner ? 2084 : 2086, routine, Text(bund_id), Text(item_id), Text(seq));
  return ARCCS_OKAY;
}

}  // namespace

// Writes the whole content of a bundle, banners first and then reports. bund_id must already be
// set in the record, as each map row is written with it. A bundle without content gives
// ARCCS_OKAY.
ArcCS ArcCSP_AddBannerReportMapping(ArcServer* srvr, ArcRDBundle* bundle) {
  if (srvr == nullptr || bundle == nullptr) return ARCCS_LOGIC_ERROR;
  // A failed item does not stop the walk; the first failure is the result.
  ArcCS first = ARCCS_OKAY;
  // The null test in the loop condition covers a record whose count is above 0 but whose array is
  // missing: the loop then runs zero times.
  for (ArcIndex i = 0; i < bundle->num_banners && bundle->banners != nullptr; ++i) {
    const ArcRDBanner& b = bundle->banners[i];
    const ArcCS rc = AddItem(srvr, bundle->bund_id, b.ban_id, b.seq, true);
    // Keeps the earliest failure. If three items give ARCCS_OKAY, ARCCS_MEMORY and
    // ARCCS_LOGIC_ERROR, the result is ARCCS_MEMORY.
    if (first == ARCCS_OKAY) first = rc;
  }
  // Runs even when a banner has failed, and goes on with the same `first`, so a banner's failure
  // outranks a report's.
  for (ArcIndex i = 0; i < bundle->num_reports && bundle->reports != nullptr; ++i) {
    const ArcRDReport& r = bundle->reports[i];
    const ArcCS rc = AddItem(srvr, bundle->bund_id, r.rept_id, r.seq, false);
    if (first == ARCCS_OKAY) first = rc;
  }
  return first;
}

ArcCS ArcCS_BundleAdd(ArcServer* srvr, ArcRDBundle* bundle) {
  if (srvr == nullptr || bundle == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_BundleAdd, XPORT_RD_BUNDLE_ADD,
      [&](ArcXPortClientArgs& a) { a.parms.RDBundleAdd.bundle = bundle; },
      [&] {
        return Finish(
            srvr, ARCCS_BundleAdd, kAddOk, kAddFailed,
            [&] {
              // Only the bundle row is inside this step. The content has to wait for it, as it
              // needs the new bund_id, and AddItem opens steps of its own.
              const ArcCS rc = Step(srvr, [&] {
                return AddWithNewId(srvr, bundle, &bundle->bund_id,
                                    [&] { return ArcDB_BundleAdd(srvr, bundle); });
              });
              return rc == ARCCS_OKAY ? ArcCSP_AddBannerReportMapping(srvr, bundle) : rc;
            },
            [&] {
              ArcCS_Msg(srvr, 1949, 'S', Field(bundle->name).c_str(), 'I', bundle->bund_id, 'S',
                        kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(bundle->bund_id); });
      });
}

// Replaces a bundle's content as a whole: the old references go, then the lists in the record are
// written. A caller must therefore pass the full content; an item left out of the record is no
// longer in the bundle.
ArcCS ArcCS_BundleUpdate(ArcServer* srvr, ArcRDBundle* bundle) {
  if (srvr == nullptr || bundle == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_BundleUpdate, XPORT_RD_BUNDLE_UPDATE,
      [&](ArcXPortClientArgs& a) { a.parms.RDBundleUpdate.bundle = bundle; },
      [&] {
        return Finish(
            srvr, ARCCS_BundleUpdate, kUpdateOk, kUpdateFailed,
            [&] {
              StampUpdate(srvr, bundle);
              ArcCS rc = Step(srvr, [&] { return ArcDB_BundleUpdate(srvr, bundle); });
              if (rc != ARCCS_OKAY) return rc;
              // The old references must be gone before the new ones are written, because this
              // delete goes by bund_id and would take the new rows along.
              rc = Step(srvr, [&] { return ArcDB_BundleRefDelete(srvr, bundle->bund_id); });
              // A bundle that had no content has none to remove.
              if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST) return rc;
              return ArcCSP_AddBannerReportMapping(srvr, bundle);
            },
            [&] {
              ArcCS_Msg(srvr, 1951, 'S', Field(bundle->name).c_str(), 'I', bundle->bund_id, 'S',
                        kUnit, 'I', __LINE__, 'V');
            },
            [&] { return Text(bundle->bund_id); });
      });
}

// Deletes through one database call on the bundle's id. Unlike ArcCS_BundleUpdate, no separate
// call for the bundle's references is made here.
ArcCS ArcCS_BundleDelete(ArcServer* srvr, ArcBundId bun_id) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_BundleDelete, XPORT_RD_BUNDLE_DELETE,
      [&](ArcXPortClientArgs& a) { a.parms.RDBundleDelete.bund_id = bun_id; },
      [&] {
        return Finish(
            srvr, ARCCS_BundleDelete, kDeleteOk, kDeleteFailed,
            [&] { return Step(srvr, [&] { return ArcDB_BundleDelete(srvr, bun_id); }); },
            [&] { ArcCS_Msg(srvr, 1976, 'I', bun_id, 'S', kUnit, 'I', __LINE__, 'V'); },
            [&] { return Text(bun_id); });
      });
}

// Looks bundles up by their own id and a distribution id, and passes each record found to `func`.
ArcCS ArcCS_BundleQuery(ArcServer* srvr, ArcBundId bun_id, ArcDistId dis_id,
                        ArcBundleQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Request(
      srvr, ARCCS_BundleQuery, XPORT_RD_BUNDLE_QUERY,
      [&](ArcXPortClientArgs& a) {
        a.parms.RDBundleQuery = {bun_id, dis_id};
        a.cb = ListOf(func);
      },
      [&] {
        return LocalQuery<ArcRDBundle>(
            srvr, ARCCS_BundleQuery, func,
            [&](ArcRDBundle* r) { return ArcDB_BundleQuery(srvr, bun_id, dis_id, r); },
            [&](ArcRDBundle* r) { return ArcDB_BundleQueryNext(srvr, r); },
            [](const ArcRDBundle& r) { return Text(r.bund_id); }, Text(bun_id),
            ArcCS_ArcRDBundleFree, ArcCSP_ArcRDBundleFree);
      },
      true);
}
