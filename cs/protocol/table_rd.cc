// Request table, report-distribution family: banners, reports, schedules, bundles and
// distributions with their queries, the service's system options, loads, ids, planned
// runs and recipients. Their answers carry creation and update stamps at every level.
#include <span>

#include "arcreq.h"
#include "request_shapes.h"

namespace vek::protocol {
namespace {

using Stamps = ArcXPortRDStamps;
// No level gate here, unlike the update answers of the folder table: the four fields travel
// whatever the peer's mask says. Offsets count from ArcXPortRDStamps, so the list fits only
// answers that use that record.
constexpr Step kStampsResp[] = {VEK_TEXT(Stamps, create_userid), VEK_DATE(Stamps, create_date),
                                VEK_TEXT(Stamps, upd_userid), VEK_DATE(Stamps, upd_date)};

// An add answers the new id and the stamps.
#define VEK_RD_ADD_RESP(name, S, id)                                                           \
  constexpr Step name[] = {VEK_W(S, id), VEK_TEXT(S, create_userid), VEK_DATE(S, create_date), \
                           VEK_TEXT(S, upd_userid), VEK_DATE(S, upd_date)}

// Add and update both send the whole banner; the delete needs just its id.
constexpr Step kBannerReq[] = {VEK_OPT(ArcXPortReqRDBanner, banner, kRDBanner)};
// The macro takes the record type because the stamp offsets must count from that record, which is
// why kStampsResp cannot be reused after an id. Here it yields five steps: ban_id, create_userid,
// create_date, upd_userid, upd_date.
VEK_RD_ADD_RESP(kBannerAddResp, ArcXPortRespRDBannerAdd, ban_id);
constexpr Step kBanIdReq[] = {VEK_W(ArcXPortReqBanId, ban_id)};
// Both ids travel on each query. No step drops an unset one, so the caller has to give both a
// defined value.
constexpr Step kBannerQueryReq[] = {VEK_W(ArcXPortReqRDBannerQuery, ban_id),
                                    VEK_W(ArcXPortReqRDBannerQuery, bund_id)};
constexpr Step kBannerResp[] = {VEK_OPT(ArcXPortRespRDBanner, banner, kRDBanner)};

constexpr Step kReportReq[] = {VEK_OPT(ArcXPortReqRDReport, report, kRDReport)};
VEK_RD_ADD_RESP(kReportAddResp, ArcXPortRespRDReportAdd, rept_id);
constexpr Step kReptIdReq[] = {VEK_W(ArcXPortReqReptId, rept_id)};
// Pairs the report's id with a bundle id as the banner query does, but through another record
// type, so the lists cannot stand in for each other.
constexpr Step kReportQueryReq[] = {VEK_W(ArcXPortReqRDReportQuery, rept_id),
                                    VEK_W(ArcXPortReqRDReportQuery, bund_id)};
constexpr Step kReportResp[] = {VEK_OPT(ArcXPortRespRDReport, report, kRDReport)};

constexpr Step kScheduleReq[] = {VEK_OPT(ArcXPortReqRDSchedule, schedule, kRDSchedule)};
VEK_RD_ADD_RESP(kScheduleAddResp, ArcXPortRespRDScheduleAdd, sched_id);
constexpr Step kSchedIdReq[] = {VEK_W(ArcXPortReqSchedId, sched_id)};
// The second id belongs to a distribution here, where the banner and report queries carry a bundle
// id.
constexpr Step kSchedQueryReq[] = {VEK_W(ArcXPortReqRDSchedQuery, sched_id),
                                   VEK_W(ArcXPortReqRDSchedQuery, dist_id)};
// The answer uses the same record kind, kRDSchedule, that add and update send, so a change to its
// codec affects both directions.
constexpr Step kSchedResp[] = {VEK_OPT(ArcXPortRespRDSched, sched, kRDSchedule)};

constexpr Step kSystemReq[] = {VEK_OPT(ArcXPortReqRDSystem, system, kRDSystemOptions)};
// Only the update half of the stamps comes back. The fields are those of kUpdatedResp in the other
// tables but without the 7100 gate, so swapping the lists would lose both fields for a peer
// without that bit.
constexpr Step kSystemUpdateResp[] = {VEK_TEXT(ArcXPortUpdated, upd_userid),
                                      VEK_DATE(ArcXPortUpdated, upd_date)};
constexpr Step kSystemResp[] = {VEK_OPT(ArcXPortRespRDSystem, system, kRDSystemOptions)};

// This is the general load request, also used by the storage table, while a query answers with the
// separate kRDLoadInfo record. A change to ArcXPortReqLoad has to be checked in both tables.
constexpr Step kLoadReq[] = {VEK_OPT(ArcXPortReqLoad, load, kLoad)};
// A load is named by its string id and a date together, not by a number as banners and reports
// are.
constexpr Step kLoadDeleteReq[] = {VEK_STR(ArcXPortReqRDLoadDelete, load_id),
                                   VEK_DATE(ArcXPortReqRDLoadDelete, load_date)};
constexpr Step kLoadQueryReq[] = {VEK_W(ArcXPortReqRDLoadQuery, agid),
                                  VEK_DATE(ArcXPortReqRDLoadQuery, time)};
constexpr Step kLoadResp[] = {VEK_OPT(ArcXPortRespRDLoad, load, kRDLoadInfo)};

constexpr Step kBundleReq[] = {VEK_OPT(ArcXPortReqRDBundle, bundle, kRDBundle)};
VEK_RD_ADD_RESP(kBundleAddResp, ArcXPortRespRDBundleAdd, bund_id);
constexpr Step kBundIdReq[] = {VEK_W(ArcXPortReqBundId, bund_id)};
// The bundle's own id comes first and the distribution's second; swapped, the two words would
// still decode without an error but with the wrong meaning.
constexpr Step kBundleQueryReq[] = {VEK_W(ArcXPortReqRDBundleQuery, bund_id),
                                    VEK_W(ArcXPortReqRDBundleQuery, dist_id)};
constexpr Step kBundleResp[] = {VEK_OPT(ArcXPortRespRDBundle, bundle, kRDBundle)};

constexpr Step kDistReq[] = {VEK_OPT(ArcXPortReqRDDist, dist, kRDDist)};
// new_exe_time follows the distribution and travels even when dist is null. The add has no such
// field and keeps a record of its own.
constexpr Step kDistUpdateReq[] = {VEK_OPT(ArcXPortReqRDDistUpdate, dist, kRDDist),
                                   VEK_DATE(ArcXPortReqRDDistUpdate, new_exe_time)};
VEK_RD_ADD_RESP(kDistAddResp, ArcXPortRespRDDistAdd, dist_id);
// Serves three rows: delete, query and the recipient lookup. The distribution query therefore has
// no second id, unlike those for banners, reports, schedules and bundles.
constexpr Step kDistIdReq[] = {VEK_W(ArcXPortReqDistId, dist_id)};
constexpr Step kDistResp[] = {VEK_OPT(ArcXPortRespRDDist, dist, kRDDist)};

// The request side of this row is kNothing, so the id comes back without any input.
constexpr Step kIdResp[] = {VEK_W(ArcXPortRespId, id)};
constexpr Step kTimeReq[] = {VEK_DATE(ArcXPortReqTime, time)};
// Planned runs come back as kRDSchedInfo, a different record from the kRDSchedule of the schedule
// requests.
constexpr Step kExeResp[] = {VEK_OPT(ArcXPortRespRDExe, exe, kRDSchedInfo)};
constexpr Step kRecipResp[] = {VEK_OPT(ArcXPortRespRDRecip, info, kRDRecipInfo)};

#undef VEK_RD_ADD_RESP

// Banners, reports, schedules, bundles and distributions follow one pattern: add answers the id
// and stamps, update the stamps, delete nothing, query a record. System options and loads differ:
// the options have no add or delete, and a load has no update and an empty answer to its add.
constexpr Entry kEntries[] = {
    VEK_CODE(XPORT_RD_BANNER_ADD, RDBannerAdd, kBannerReq, kBannerAddResp),
    VEK_CODE(XPORT_RD_BANNER_UPDATE, RDBannerUpdate, kBannerReq, kStampsResp),
    VEK_CODE(XPORT_RD_BANNER_DELETE, RDBannerDelete, kBanIdReq, kNothing),
    VEK_CODE(XPORT_RD_BANNER_QUERY, RDBannerQuery, kBannerQueryReq, kBannerResp),
    VEK_CODE(XPORT_RD_REPORT_ADD, RDReportAdd, kReportReq, kReportAddResp),
    VEK_CODE(XPORT_RD_REPORT_UPDATE, RDReportUpdate, kReportReq, kStampsResp),
    VEK_CODE(XPORT_RD_REPORT_DELETE, RDReportDelete, kReptIdReq, kNothing),
    VEK_CODE(XPORT_RD_REPORT_QUERY, RDReportQuery, kReportQueryReq, kReportResp),
    VEK_CODE(XPORT_RD_SCHEDULE_ADD, RDScheduleAdd, kScheduleReq, kScheduleAddResp),
    VEK_CODE(XPORT_RD_SCHEDULE_UPDATE, RDScheduleUpdate, kScheduleReq, kStampsResp),
    VEK_CODE(XPORT_RD_SCHEDULE_DELETE, RDScheduleDelete, kSchedIdReq, kNothing),
    VEK_CODE(XPORT_RD_SCHEDULE_QUERY, RDSchedQuery, kSchedQueryReq, kSchedResp),
    VEK_CODE(XPORT_RD_SYSTEM_UPDATE, RDSystemUpdate, kSystemReq, kSystemUpdateResp),
    VEK_CODE(XPORT_RD_SYSTEM_GET_INFO, RDSystemGetInfo, kNothing, kSystemResp),
    VEK_CODE(XPORT_RD_LOAD_ADD, RDLoadAdd, kLoadReq, kNothing),
    VEK_CODE(XPORT_RD_LOAD_DELETE, RDLoadDelete, kLoadDeleteReq, kNothing),
    VEK_CODE(XPORT_RD_LOAD_QUERY, RDLoadQuery, kLoadQueryReq, kLoadResp),
    VEK_CODE(XPORT_RD_BUNDLE_ADD, RDBundleAdd, kBundleReq, kBundleAddResp),
    VEK_CODE(XPORT_RD_BUNDLE_UPDATE, RDBundleUpdate, kBundleReq, kStampsResp),
    VEK_CODE(XPORT_RD_BUNDLE_DELETE, RDBundleDelete, kBundIdReq, kNothing),
    VEK_CODE(XPORT_RD_BUNDLE_QUERY, RDBundleQuery, kBundleQueryReq, kBundleResp),
    VEK_CODE(XPORT_RD_DIST_ADD, RDDistAdd, kDistReq, kDistAddResp),
    VEK_CODE(XPORT_RD_DIST_UPDATE, RDDistUpdate, kDistUpdateReq, kStampsResp),
    VEK_CODE(XPORT_RD_DIST_DELETE, RDDistDelete, kDistIdReq, kNothing),
    VEK_CODE(XPORT_RD_DIST_QUERY, RDDistQuery, kDistIdReq, kDistResp),
    VEK_CODE(XPORT_RD_GET_ID, RDGetId, kNothing, kIdResp),
    VEK_CODE(XPORT_RD_EXE_QUERY, RDExeQuery, kTimeReq, kExeResp),
    VEK_CODE(XPORT_RD_GET_RT_RECIPIENT, RDRecipQuery, kDistIdReq, kRecipResp),
};

}  // namespace

// Hands out a view of constant data that lives as long as the program; nothing is copied or built
// on the call.
std::span<const Entry> RDEntries() { return kEntries; }

}  // namespace vek::protocol
