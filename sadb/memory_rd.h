// The entries of the report-distribution rows in memory (rows_rd.cc) that the database's own
// report-distribution entries hand over to while the tests' seam has the database answer from
// memory (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_RD_H_
#define VEK_SADB_MEMORY_RD_H_

#include "arcdb.h"

namespace vek::sadb::memory {

// Declares the operations on report-distribution rows in memory: banners, reports, bundles,
// schedules, distributions, their mappings, and the load and execution tables. Rows are added and
// updated from a whole record or from single values, and deleted by id. A scan starts with a query
// that takes the selection and goes on with a Next entry that takes only the server and the
// record, so its position has to live outside the arguments and the query must come first.
ArcCS BannerAdd(ArcServer* server, ArcRDBanner* banner);
ArcCS BannerUpdate(ArcServer* server, ArcRDBanner* banner);
ArcCS BannerDelete(ArcServer* server, ArcBanId ban_id);
ArcCS BannerQuery(ArcServer* server, ArcBanId ban_id, ArcBundId bun_id, ArcRDBanner* banner);
ArcCS BannerQueryNext(ArcServer* server, ArcRDBanner* banner);
ArcCS BannerMappingAdd(ArcServer* server, ArcIdLong map_id, ArcBanId ban_id);
ArcCS ReportAdd(ArcServer* server, ArcRDReport* report);
ArcCS ReportUpdate(ArcServer* server, ArcRDReport* report);
ArcCS ReportDelete(ArcServer* server, ArcReptId rep_id);
ArcCS ReportQuery(ArcServer* server, ArcReptId rep_id, ArcBundId bun_id, ArcRDReport* report);
ArcCS ReportQueryNext(ArcServer* server, ArcRDReport* report);
ArcCS ReportMappingAdd(ArcServer* server, ArcIdLong map_id, ArcReptId rep_id);
ArcCS SQLTblAdd(ArcServer* server, ArcReptId rep_id, const char* sql);
ArcCS BundleAdd(ArcServer* server, ArcRDBundle* bundle);
ArcCS BundleUpdate(ArcServer* server, ArcRDBundle* bundle);
ArcCS BundleDelete(ArcServer* server, ArcBundId bun_id);
ArcCS BundleQuery(ArcServer* server, ArcBundId bun_id, ArcDistId dis_id, ArcRDBundle* bundle);
ArcCS BundleQueryNext(ArcServer* server, ArcRDBundle* bundle);
ArcCS BundleRefAdd(ArcServer* server, ArcIdLong map_id, ArcBundId bun_id, int32_t seq);
// Takes only the bundle id, while BundleRefAdd also takes map_id and a sequence number: a single
// reference cannot be named for removal here.
ArcCS BundleRefDelete(ArcServer* server, ArcBundId bun_id);
ArcCS ScheduleAdd(ArcServer* server, ArcRDSchedule* schedule);
ArcCS ScheduleUpdate(ArcServer* server, ArcRDSchedule* schedule);
ArcCS ScheduleDelete(ArcServer* server, ArcSchedId sched_id);
ArcCS ScheduleQuery(ArcServer* server, ArcSchedId sched_id, ArcDistId dis_id,
                    ArcRDSchedule* schedule);
ArcCS ScheduleQueryNext(ArcServer* server, ArcRDSchedule* schedule);
ArcCS DistributionAdd(ArcServer* server, ArcRDDist* distr);
ArcCS DistributionUpdate(ArcServer* server, ArcRDDist* distr);
ArcCS DistributionDelete(ArcServer* server, ArcDistId dis_id);
ArcCS DistributionQuery(ArcServer* server, ArcDistId dis_id, ArcRDDist* distr);
ArcCS DistributionQueryNext(ArcServer* server, ArcRDDist* distr);
ArcCS DistrRecipientMapAdd(ArcServer* server, ArcRDDist* distr);
ArcCS DistrRecipientMapDelete(ArcServer* server, ArcDistId dis_id, ArcIdLong rec_id);
ArcCS RDSystemGetInfo(ArcServer* server, ArcRDSystemOptions* opts);
ArcCS RDSystemUpdate(ArcServer* server, ArcRDSystemOptions* opts);
ArcCS GetNextRDId(ArcServer* server, ArcIdLong* id);
ArcCS RDLoadAdd(ArcServer* server, ArcIdLong id, ArcDateType load_date, ArcAgid agid,
                const char* load_id);
// Picks rows by load_id and a date, not by the numeric id that RDLoadAdd was given.
ArcCS RDLoadDelete(ArcServer* server, const char* load_id, ArcDateType exp_date);
ArcCS RDLoadQuery(ArcServer* server, ArcAgid agid, ArcDateType last_run, ArcRDLoadInfo* load);
ArcCS RDLoadQueryNext(ArcServer* server, ArcRDLoadInfo* load);
ArcCS RDExecuteTblAdd(ArcServer* server, ArcDistId dist_id, ArcSchedId sched_id,
                      ArcDateType run_time, int32_t repeat, ArcRDOperation state);
// Takes the same arguments as RDExecuteTblAdd, so the caller passes the run time, repeat count and
// state together even when one of them changes.
ArcCS RDExecuteTblUpdate(ArcServer* server, ArcDistId dist_id, ArcSchedId sched_id,
                         ArcDateType run_time, int32_t repeat, ArcRDOperation state);
ArcCS RDExecuteTblQuery(ArcServer* server, ArcDateType now, ArcRDSchedInfo* sched);
ArcCS RDExecuteTblQueryNext(ArcServer* server, ArcRDSchedInfo* sched);
// Names the distribution alone; unlike the add and the update it has no schedule id to narrow the
// delete to one schedule.
ArcCS RDExecuteTblDelete(ArcServer* server, ArcDistId dist_id);
ArcCS RDUserGroupDeleteAll(ArcServer* server, ArcId ugid);
ArcCS RDCheck_IsUsedInReportDef(ArcServer* server, ArcFid fid, ArcAgid agid, const char* nq_name);
// Returns the list itself and not an ArcCS, so no status code comes back with it.
ArcRDRecipInfo_List* GetRecipInfoByDistributionID(ArcServer* server, ArcDistId dist_id);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_RD_H_
