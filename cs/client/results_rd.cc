// Results of the report-distribution family: banners, reports, schedules, bundles,
// distributions, the service's system options, loads, ids, planned runs and recipients.
#include <optional>

#include "client/results_internal.h"

namespace vek::client::results {

// Returns report-distribution results along the same paths as the other families: into the
// request's own record, through a result pointer, or to the callback element by element. Adds
// store the new id and all four stamps, and updates refresh the stamps alone. Unlike the folder
// family's stamps, these do not depend on the server level. Deliver asks this family last, so an
// empty optional from here ends the exchange with nothing delivered.
std::optional<Next> DeliverRd(Call& c, ArcXPortResponse& resp) {
  ArcXPortRequestParms& q = c.req.parms;
  ArcXPortResponseParms& r = resp.parms;
  switch (c.func) {
    case XPORT_RD_BANNER_ADD:
      // The check protects the id assignment; Stamps does its own null test.
      if (ArcRDBanner* b = q.RDBannerAdd.banner; b != nullptr) {
        b->ban_id = r.RDBannerAdd.ban_id;
        Stamps(b, r.RDBannerAdd);
      }
      return Next::kDone;
    case XPORT_RD_BANNER_UPDATE:
      // An update overwrites the creation user and date too, so the caller's record ends up with
      // the response's values for both pairs.
      Stamps(q.RDBannerUpdate.banner, r.RDBannerUpdate);
      return Next::kDone;
    case XPORT_RD_BANNER_QUERY:
      return Element(c, r.RDBannerQuery.banner);
    case XPORT_RD_REPORT_ADD:
      if (ArcRDReport* p = q.RDReportAdd.report; p != nullptr) {
        p->rept_id = r.RDReportAdd.rept_id;
        Stamps(p, r.RDReportAdd);
      }
      return Next::kDone;
    case XPORT_RD_REPORT_UPDATE:
      Stamps(q.RDReportUpdate.report, r.RDReportUpdate);
      return Next::kDone;
    case XPORT_RD_REPORT_QUERY:
      return Element(c, r.RDReportQuery.report);
    case XPORT_RD_SCHEDULE_ADD:
      if (ArcRDSchedule* s = q.RDScheduleAdd.schedule; s != nullptr) {
        s->sched_id = r.RDScheduleAdd.sched_id;
        Stamps(s, r.RDScheduleAdd);
      }
      return Next::kDone;
    case XPORT_RD_SCHEDULE_UPDATE:
      Stamps(q.RDScheduleUpdate.schedule, r.RDScheduleUpdate);
      return Next::kDone;
    case XPORT_RD_SCHEDULE_QUERY:
      // The element is cleared in the response when the callback keeps it, which prevents
      // ReleaseResponse from freeing it as well.
      return Element(c, r.RDSchedQuery.sched);
    case XPORT_RD_SYSTEM_UPDATE:
      if (ArcRDSystemOptions* s = q.RDSystemUpdate.system; s != nullptr) {
        // Only the update pair is copied for the system options, so Stamps, which also writes
        // creation fields, is not used.
        CopyText(s->upd_userid, r.RDSystemUpdate.upd_userid);
        s->upd_date = r.RDSystemUpdate.upd_date;
      }
      return Next::kDone;
    case XPORT_RD_SYSTEM_GET_INFO:
      // Ownership passes to the caller with the pointer.
      Hand(c, r.RDSystemGetInfo.system);
      return Next::kDone;
    case XPORT_RD_LOAD_QUERY:
      return Element(c, r.RDLoadQuery.load);
    case XPORT_RD_BUNDLE_ADD:
      if (ArcRDBundle* b = q.RDBundleAdd.bundle; b != nullptr) {
        b->bund_id = r.RDBundleAdd.bund_id;
        Stamps(b, r.RDBundleAdd);
      }
      return Next::kDone;
    case XPORT_RD_BUNDLE_UPDATE:
      Stamps(q.RDBundleUpdate.bundle, r.RDBundleUpdate);
      return Next::kDone;
    case XPORT_RD_BUNDLE_QUERY:
      return Element(c, r.RDBundleQuery.bundle);
    case XPORT_RD_DIST_ADD:
      if (ArcRDDist* d = q.RDDistAdd.dist; d != nullptr) {
        d->dist_id = r.RDDistAdd.dist_id;
        Stamps(d, r.RDDistAdd);
      }
      return Next::kDone;
    case XPORT_RD_DIST_UPDATE:
      Stamps(q.RDDistUpdate.dist, r.RDDistUpdate);
      return Next::kDone;
    case XPORT_RD_DIST_QUERY:
      return Element(c, r.RDDistQuery.dist);
    case XPORT_RD_GET_ID:
      // A null id pointer is allowed and drops the value.
      SetValue(c.args.id, r.RDGetId.id);
      return Next::kDone;
    case XPORT_RD_EXE_QUERY:
      return Element(c, r.RDExeQuery.exe);
    case XPORT_RD_GET_RT_RECIPIENT:
      // This is a list despite its code's name: if three responses carry a recipient and the
      // fourth has none, the callback runs three times and the fourth returns kDone.
      return Element(c, r.RDRecipQuery.info);
    default:
      return std::nullopt;
  }
}

}  // namespace vek::client::results
