// Codecs of the report-distribution records. Every field always travels; peer levels act
// only inside dates and the embedded user and printer records.
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_rd.h"
#include "arcxdr.h"
#include "records_internal.h"

using vek::records::Text;

namespace {

// Highest element count the bundle and distribution codecs pass to Array for banners, reports and
// recipients.
constexpr uint32_t kMaxElements = 65535;

// Creation and update stamps that end most of these records.
template <typename T>
[[nodiscard]] int Stamps(ArcXDR* xdrs, T* objp) {
  // A template because the records share member names, not a base type; any T with these four
  // members will do. Callers put it last, after their own fields, and moving it would change their
  // wire order.
  return Text(xdrs, objp->create_userid) && ArcXDR_ArcDateType(xdrs, &objp->create_date) &&
         Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

}  // namespace

// The enum crosses as a 32-bit word through a local variable, so the wire does not depend on how
// wide the compiler makes the enum.
int ArcXDR_ArcRDBundleFormat(ArcXDR* xdrs, ArcRDBundleFormat* objp) {
  // The caller's value is read only when encoding, since a decode target may not have been set
  // yet.
  int32_t value = xdrs->x_op == ARCXDR_OP_ENCODE ? static_cast<int32_t>(*objp) : 0;
  if (!ArcXDR_long(xdrs, &value)) return 0;
  // Stored only after the word has arrived, so a failed read leaves the caller's format unchanged.
  // Free mode does not touch it either.
  if (xdrs->x_op == ARCXDR_OP_DECODE) *objp = static_cast<ArcRDBundleFormat>(value);
  return 1;
}

int ArcXDR_ArcRDBanner(ArcXDR* xdrs, ArcRDBanner* objp) {
  // The format bytes travel as a block of exactly the array's size with no length word, so
  // resizing the array changes the wire for every peer.
  return ArcXDR_ArcBanId(xdrs, &objp->ban_id) && Text(xdrs, objp->name) && Text(xdrs, objp->desc) &&
         ArcXDR_ArcRDBannerType(xdrs, &objp->type) && ArcXDR_ArcIndex(xdrs, &objp->seq) &&
         ArcXDR_opaque(xdrs, objp->format, sizeof objp->format) && Stamps(xdrs, objp);
}

int ArcXDR_ArcRDReport(ArcXDR* xdrs, ArcRDReport* objp) {
  return ArcXDR_ArcReptId(xdrs, &objp->rept_id) && Text(xdrs, objp->name) &&
         Text(xdrs, objp->desc) && ArcXDR_ArcByte(xdrs, &objp->must_match) &&
         ArcXDR_ArcIndex(xdrs, &objp->seq) && ArcXDR_ArcRDReportType(xdrs, &objp->type) &&
         Text(xdrs, objp->query) && ArcXDR_ArcFid(xdrs, &objp->fid) && Text(xdrs, objp->folder) &&
         ArcXDR_ArcAgid(xdrs, &objp->agid) && Text(xdrs, objp->applgroup) && Stamps(xdrs, objp);
}

int ArcXDR_ArcRDSchedule(ArcXDR* xdrs, ArcRDSchedule* objp) {
  // The day, hour and minute travel whatever the repeat kind is. Making them depend on it would
  // shift all that follows for a peer that still reads them.
  return ArcXDR_ArcSchedId(xdrs, &objp->sched_id) && Text(xdrs, objp->name) &&
         Text(xdrs, objp->desc) && ArcXDR_ArcByte(xdrs, &objp->retry_if_not_ready) &&
         ArcXDR_ArcRDScheduleRepeat(xdrs, &objp->repeat) && ArcXDR_int(xdrs, &objp->sc_day) &&
         ArcXDR_int(xdrs, &objp->sc_hour) && ArcXDR_int(xdrs, &objp->sc_min) &&
         ArcXDR_ArcDateType(xdrs, &objp->start_date) && ArcXDR_ArcDateType(xdrs, &objp->end_date) &&
         Stamps(xdrs, objp);
}

int ArcXDR_ArcRDSystemOptions(ArcXDR* xdrs, ArcRDSystemOptions* objp) {
  // These options have an update stamp but no creation stamp, so the pair is written out at the
  // end instead of going through Stamps.
  return ArcXDR_ArcRDOperation(xdrs, &objp->run_state) && ArcXDR_int(xdrs, &objp->interval) &&
         ArcXDR_int(xdrs, &objp->load_window) && ArcXDR_ArcIndex(xdrs, &objp->max_retries) &&
         Text(xdrs, objp->smtp) && Text(xdrs, objp->from) && Text(xdrs, objp->replyto) &&
         Text(xdrs, objp->attach) && ArcXDR_ArcMsgLogMask(xdrs, &objp->processlog_mask) &&
         Text(xdrs, objp->upd_userid) && ArcXDR_ArcDateType(xdrs, &objp->upd_date);
}

int ArcXDR_ArcRDRecipient(ArcXDR* xdrs, ArcRDRecipient* objp) {
  return ArcXDR_ArcId(xdrs, &objp->recip_id) && ArcXDR_ArcRDOperation(xdrs, &objp->state);
}

int ArcXDR_ArcRDBundle(ArcXDR* xdrs, ArcRDBundle* objp) {
  // Each array has its own count and the two follow one another directly. A bundle with one banner
  // and two reports sends 1, the banner, 2, the two reports, then the stamps. Nothing gives the
  // length of the banners, so a reader has to decode them all to reach the reports.
  return ArcXDR_ArcBundId(xdrs, &objp->bund_id) && Text(xdrs, objp->name) &&
         Text(xdrs, objp->desc) && ArcXDR_ArcRDOperation(xdrs, &objp->notify) &&
         ArcXDR_ArcRDNotifyType(xdrs, &objp->notify_mask) && ArcXDR_ArcId(xdrs, &objp->notify_id) &&
         ArcXDR_ArcRDBundleFormat(xdrs, &objp->format) &&
         ArcXDR_ArcByte(xdrs, &objp->include_manifest) && Text(xdrs, objp->bundle_lang) &&
         vek::xdr::Array<ArcXDR_ArcRDBanner>(xdrs, &objp->banners, &objp->num_banners,
                                             kMaxElements) &&
         vek::xdr::Array<ArcXDR_ArcRDReport>(xdrs, &objp->reports, &objp->num_reports,
                                             kMaxElements) &&
         Stamps(xdrs, objp);
}

int ArcXDR_ArcRDDist(ArcXDR* xdrs, ArcRDDist* objp) {
  // The bundle and the schedule are named by id only, so coding or freeing a distribution never
  // touches those records. The recipients, in contrast, are held in an array that belongs to this
  // record.
  return ArcXDR_ArcDistId(xdrs, &objp->dist_id) && ArcXDR_ArcBundId(xdrs, &objp->bund_id) &&
         ArcXDR_ArcSchedId(xdrs, &objp->sched_id) &&
         ArcXDR_ArcRDOperation(xdrs, &objp->sched_state) && Text(xdrs, objp->name) &&
         Text(xdrs, objp->desc) && ArcXDR_ArcRDDeliveryType(xdrs, &objp->delivery) &&
         ArcXDR_ArcRDOperation(xdrs, &objp->notify) &&
         ArcXDR_ArcRDNotifyType(xdrs, &objp->notify_mask) && ArcXDR_ArcId(xdrs, &objp->notify_id) &&
         vek::xdr::Array<ArcXDR_ArcRDRecipient>(xdrs, &objp->recip_ids, &objp->num_recip_ids,
                                                kMaxElements) &&
         Stamps(xdrs, objp);
}

int ArcXDR_ArcRDLoadInfo(ArcXDR* xdrs, ArcRDLoadInfo* objp) {
  // Unlike the larger records here, this one ends with its own last field and carries no stamps.
  return ArcXDR_ArcAgid(xdrs, &objp->agid) && ArcXDR_ArcDateType(xdrs, &objp->load_date) &&
         Text(xdrs, objp->load_id);
}

int ArcXDR_ArcRDSchedInfo(ArcXDR* xdrs, ArcRDSchedInfo* objp) {
  return ArcXDR_ArcDistId(xdrs, &objp->dist_id) && ArcXDR_ArcSchedId(xdrs, &objp->sched_id) &&
         ArcXDR_ArcDateType(xdrs, &objp->execution_time);
}

int ArcXDR_ArcRDRecipInfo(ArcXDR* xdrs, ArcRDRecipInfo* objp) {
  // The two records are independent, so either, both or neither may be there, and each has its own
  // presence word, 0 for present and 1 for absent. A recipient with only a user travels as 0, the
  // user, 1.
  return vek::xdr::Optional<ArcXDR_ArcUser>(xdrs, &objp->user) &&
         vek::xdr::Optional<ArcXDR_ArcPrinter>(xdrs, &objp->printer);
}
