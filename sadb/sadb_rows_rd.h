// The report-distribution rows the local archive holds in memory for the tests' seam, and the
// calls its report-distribution entries recorded. Tests only: nothing in the libraries calls
// these. The rows answer only while the seam has the database answer from memory
// (vek::sadb::testing::Clear); otherwise the entries give the local archive's fixed answers.
#ifndef VEK_SADB_SADB_ROWS_RD_H_
#define VEK_SADB_SADB_ROWS_RD_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_rd.h"

namespace vek::sadb::testing {

// One item of a bundle's content: the map row (map id, bundle, sequence) and what was mapped
// to it ('B' a banner, 'R' a report, 0 nothing yet) with its id.
struct RdContentRow {
  ArcIdLong map_id;
  ArcBundId bund_id;
  int32_t seq;
  char kind;
  int32_t item_id;
};

// One recipient detail that ArcDB_GetRecipInfoByDistributionID lists.
struct RdRecipientRow {
  std::optional<ArcUser> user;
  std::optional<ArcPrinter> printer;
};

// A distribution's recipient.
struct RdRecipientMapRow {
  ArcDistId dist_id;
  ArcRDRecipient recip;
};

// A planned run of a distribution.
struct RdExecuteRow {
  ArcDistId dist_id;
  ArcSchedId sched_id;
  ArcDateType time;
  int32_t repeat;
  ArcRDOperation state;
};

struct RdRows {
  std::vector<ArcRDBanner> banners;
  std::vector<ArcRDReport> reports;
  std::vector<ArcRDBundle> bundles;  // the banner and report arrays are not kept
  std::vector<ArcRDSchedule> schedules;
  std::vector<ArcRDDist> dists;  // the recipient arrays are not kept
  std::vector<RdRecipientMapRow> recipient_map;
  std::vector<ArcRDLoadInfo> loads;
  std::vector<RdExecuteRow> executes;
  std::vector<RdContentRow> content;
  std::vector<std::pair<ArcReptId, std::string>> query_tables;
  std::optional<ArcRDSystemOptions> system;
  // null: the distribution has no recipient list (the local archive's answer).
  std::optional<std::vector<RdRecipientRow>> recipients;
  // What report definitions use: "fid N", "agid N" or "nq NAME".
  std::vector<std::string> used;
  int32_t next_id = 1;
};

// Replaces the rows and forgets the recorded calls and forced results.
void SetRdRows(RdRows rows);
// A copy of the rows as the requests left them.
RdRows GetRdRows();
// The report-distribution entries called since the last SetRdRows, in order: the entry's name
// and after a blank its arguments, separated by blanks.
std::vector<std::string> RdCalls();
// The code an entry answers from now on instead of its own: `call` is either an entry's name
// ("ArcDB_BannerAdd") or a whole recorded call ("ArcDB_BannerMappingAdd 3 7"), the latter
// taking precedence. "ArcDB_GetNextRDId N" fails the call that would hand out id N, which is
// then used up.
void SetRdResult(const std::string& call, ArcCS rc);

}  // namespace vek::sadb::testing

#endif  // VEK_SADB_SADB_ROWS_RD_H_
