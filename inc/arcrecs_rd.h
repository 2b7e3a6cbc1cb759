// Report-distribution records: a distribution delivers a bundle (banner pages and reports,
// each report a saved query over a folder or application group, in one output format) to
// recipients on a schedule. This header holds the records that travel with their XDR
// codecs, and the run-time records of the distribution service declared with them.
//
// None of these codecs depends on a peer level of its own: every field always travels
// (levels act only inside dates and the embedded user and printer records), and update
// user ids travel with maximum 129 at every level. Codecs follow the rules of arcrecs.h.
#ifndef VEK_INC_ARCRECS_RD_H_
#define VEK_INC_ARCRECS_RD_H_

#include <cstdint>

#include "arcos.h"
#include "arcrd.h"
#include "arcrecs.h"
#include "arcxdr.h"

// ---- Types ---------------------------------------------------------------------------------

using ArcDistId = int32_t;  // distribution
using ArcReptId = int32_t;  // report
using ArcBundId = int32_t;  // bundle
using ArcBanId = int32_t;   // banner
// One byte each; letters and bits are those of the distribution requests.
using ArcRDOperation = ArcByte;  // on/off state of an operation, also a run state
using ArcRDStatus = ArcByte;
using ArcRDStage = ArcByte;
using ArcRDDeliveryType = ArcByte;
using ArcRDBannerType = ArcByte;
using ArcRDBannerInfo = ArcByte;
using ArcRDReportType = ArcByte;
// Unsigned 32-bit each.
using ArcRDErr = uint32_t;
using ArcRDNotifyLevel = uint32_t;
using ArcRDNotifyType = uint32_t;  // notification switches
using ArcRDCleanup = uint32_t;

enum ArcRDBundleFormat : int32_t {
  ARCRD_BUNDLE_FORMAT_NATIVE = 0,
  ARCRD_BUNDLE_FORMAT_PDF = 1,
  ARCRD_BUNDLE_FORMAT_AFP = 4,
  ARCRD_BUNDLE_FORMAT_LINE = 5,
};

enum ArcRDThreadStatus : int32_t {
  ARCRD_THREAD_RUN = 0,
  ARCRD_THREAD_PAUSE = 1,
  ARCRD_THREAD_TERMINATE = 2,
};

// ---- Records that travel -------------------------------------------------------------------

struct ArcRDBanner {
  ArcBanId ban_id;
  char name[61];
  char desc[121];
  ArcRDBannerType type;
  ArcIndex seq;
  uint8_t format[121];  // the banner layout, raw bytes (not text)
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};

struct ArcRDReport {
  ArcReptId rept_id;
  char name[61];
  char desc[121];
  ArcByte must_match;
  ArcIndex seq;
  ArcRDReportType type;
  char query[32701];  // the report's search condition
  ArcFid fid;
  char folder[61];
  ArcAgid agid;
  char applgroup[61];
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};

// Settings of the distribution service.
struct ArcRDSystemOptions {
  ArcRDOperation run_state;
  int32_t interval;
  int32_t load_window;
  ArcIndex max_retries;
  char smtp[255];  // mail server
  char from[255];
  char replyto[255];
  char attach[4096];
  ArcMsgLogMask processlog_mask;
  char upd_userid[129];
  ArcDateType upd_date;
};

struct ArcRDRecipient {
  ArcId recip_id;  // a user or printer
  ArcRDOperation state;
};

struct ArcRDBundle {
  ArcBundId bund_id;
  char name[61];
  char desc[121];
  ArcRDOperation notify;
  ArcRDNotifyType notify_mask;
  ArcId notify_id;
  ArcRDBundleFormat format;
  ArcByte include_manifest;
  char bundle_lang[4];
  ArcIndex num_banners;
  ArcRDBanner* banners;  // num_banners elements (allocated by a decode)
  ArcIndex num_reports;
  ArcRDReport* reports;  // num_reports elements (allocated by a decode)
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};

// A distribution.
struct ArcRDDist {
  ArcDistId dist_id;
  ArcBundId bund_id;
  ArcSchedId sched_id;
  ArcRDOperation sched_state;
  char name[61];
  char desc[121];
  ArcRDDeliveryType delivery;
  ArcRDOperation notify;
  ArcRDNotifyType notify_mask;
  ArcId notify_id;
  ArcIndex num_recip_ids;
  ArcRDRecipient* recip_ids;  // num_recip_ids elements (allocated by a decode)
  char create_userid[129];
  ArcDateType create_date;
  char upd_userid[129];
  ArcDateType upd_date;
};

// A load that a distribution waits for.
struct ArcRDLoadInfo {
  ArcAgid agid;
  ArcDateType load_date;
  char load_id[61];
};

// A planned run.
struct ArcRDSchedInfo {
  ArcDistId dist_id;
  ArcSchedId sched_id;
  ArcDateType execution_time;
};

// A resolved recipient: a user or a printer (allocated by a decode when present).
struct ArcRDRecipInfo {
  ArcUser* user;
  ArcPrinter* printer;
};

// The recipients of a distribution as the local database lists them (no codec).
struct ArcRDRecipInfo_ListNode {
  ArcRDRecipInfo* data;
  ArcRDRecipInfo_ListNode* next;
};
struct ArcRDRecipInfo_List {
  ArcRDRecipInfo_ListNode* head;
  ArcRDRecipInfo_ListNode* tail;
};

// ---- Run-time records of the distribution service (never on the wire) ----------------

struct ArcRDStageMessage {
  int32_t log_id;
  ArcDistId dist_id;
  char dist_name[61];
  ArcRDStatus dist_status;
  int32_t dist_error;
  ArcDateType dist_begin;
  ArcDateType dist_end;
  char recipient[129];
  ArcSchedId stage_id;
  char stage_name[61];
  ArcRDStatus stage_status;
  int32_t stage_error;
  ArcDateType stage_begin;
  ArcDateType stage_end;
  int32_t report_seq;
  ArcRDStatus delivery_type;
  char delivery_loc[255];
  int32_t retry;
  ArcRDStage stage;
};

struct ArcRDReportRT {
  ArcRDStatus status;
  ArcRDErr rc;
  ArcIndex retry;
  ArcDateType report_begin;
  ArcDateType report_end;
  ArcRDReport* report;
};

struct ArcRDRecipientRT {
  ArcRDStatus status;
  ArcRDErr rc;
  ArcIndex retry;
  ArcDateType bund_begin;
  ArcDateType bund_end;
  ArcDateType deliv_begin;
  ArcDateType deliv_end;
  ArcRDRecipInfo* info;
};

struct ArcRDBundleRT {
  ArcRDStatus status;
  ArcIndex num_recip_rt;
  ArcRDRecipientRT* recip_rt;
  ArcIndex num_notify_users;
  ArcUser* notify_users;
  ArcRDBundle* bundle;
};

struct ArcRDDistRT {
  int32_t log_id;
  ArcRDStage stage;
  ArcRDStatus status;
  ArcOSMutex post_mutex;
  ArcOSMutex ss_mutex;
  ArcRDErr rc;
  ArcDateType dist_begin;
  ArcIndex num_report_rt;
  ArcRDReportRT* report_rt;
  ArcIndex num_notify_users;
  ArcUser* notify_users;
  ArcRDDist* dist;
  ArcRDSchedule* schedule;
  ArcDateType execution_time;
  ArcDateType latest_load_time;
  ArcRDBundleRT* bundle_rt;
  ArcServer* dist_server;
};

struct ArcRDThread {
  arcos_thread_hndl handle;
  ArcRDThreadStatus c2p;  // child to parent
  ArcRDThreadStatus p2c;  // parent to child
};

// The distribution service. `password` is its logon credential: kept in memory only.
struct ArcRD {
  int32_t size;
  int32_t items;
  ArcRDThread rss;
  ArcRDThread bss;
  ArcRDThread dss;
  ArcServer* vekrd_server;
  char server_name[255];
  char user[129];
  char password[129];
  char workdir[4096];
  ArcRDSystemOptions* opt;
  ArcRDDistRT** array;
};

// ---- Codecs ------------------------------------------------------------------------------

inline int ArcXDR_ArcDistId(ArcXDR* xdrs, ArcDistId* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcReptId(ArcXDR* xdrs, ArcReptId* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcBundId(ArcXDR* xdrs, ArcBundId* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcSchedId(ArcXDR* xdrs, ArcSchedId* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcBanId(ArcXDR* xdrs, ArcBanId* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcRDOperation(ArcXDR* xdrs, ArcRDOperation* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcRDStatus(ArcXDR* xdrs, ArcRDStatus* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcRDStage(ArcXDR* xdrs, ArcRDStage* objp) { return ArcXDR_ArcByte(xdrs, objp); }
inline int ArcXDR_ArcRDDeliveryType(ArcXDR* xdrs, ArcRDDeliveryType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcRDBannerType(ArcXDR* xdrs, ArcRDBannerType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcRDBannerInfo(ArcXDR* xdrs, ArcRDBannerInfo* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcRDReportType(ArcXDR* xdrs, ArcRDReportType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcRDErr(ArcXDR* xdrs, ArcRDErr* objp) { return ArcXDR_u_long(xdrs, objp); }
inline int ArcXDR_ArcRDNotifyLevel(ArcXDR* xdrs, ArcRDNotifyLevel* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcRDNotifyType(ArcXDR* xdrs, ArcRDNotifyType* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcRDScheduleRepeat(ArcXDR* xdrs, ArcRDScheduleRepeat* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcRDCleanup(ArcXDR* xdrs, ArcRDCleanup* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
int ArcXDR_ArcRDBundleFormat(ArcXDR* xdrs, ArcRDBundleFormat* objp);

// Fields in declaration order; `format` as 121 opaque bytes and 3 pad bytes.
int ArcXDR_ArcRDBanner(ArcXDR* xdrs, ArcRDBanner* objp);
int ArcXDR_ArcRDReport(ArcXDR* xdrs, ArcRDReport* objp);
// sched_id, name, desc, retry_if_not_ready, repeat, sc_day, sc_hour, sc_min, start_date,
// end_date, create_userid, create_date, upd_userid, upd_date: the repeat word comes right
// after the retry byte.
int ArcXDR_ArcRDSchedule(ArcXDR* xdrs, ArcRDSchedule* objp);
int ArcXDR_ArcRDSystemOptions(ArcXDR* xdrs, ArcRDSystemOptions* objp);
int ArcXDR_ArcRDRecipient(ArcXDR* xdrs, ArcRDRecipient* objp);
// banners and reports as arrays (count word, then the elements; maximum 65535 each).
int ArcXDR_ArcRDBundle(ArcXDR* xdrs, ArcRDBundle* objp);
// recip_ids as an array (maximum 65535).
int ArcXDR_ArcRDDist(ArcXDR* xdrs, ArcRDDist* objp);
int ArcXDR_ArcRDLoadInfo(ArcXDR* xdrs, ArcRDLoadInfo* objp);
int ArcXDR_ArcRDSchedInfo(ArcXDR* xdrs, ArcRDSchedInfo* objp);
// user and printer as optional records.
int ArcXDR_ArcRDRecipInfo(ArcXDR* xdrs, ArcRDRecipInfo* objp);

#endif  // VEK_INC_ARCRECS_RD_H_
