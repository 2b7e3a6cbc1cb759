// Report distribution as rows in memory: banners, reports, bundles and their content,
// schedules, distributions and their recipients, the service's options, the load monitor and
// execute tables, the query tables of reports and the recipient details of a distribution,
// with the query positions kept process-wide. Every call is recorded with its arguments for
// the tests' seam.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "arcdb.h"
#include "memory_rd.h"
#include "sadb_rows_rd.h"

namespace vek::sadb {
namespace {

// Guards everything below.
std::mutex rd_mutex;
// The rows the calls work on. Tests replace them through SetRdRows and read them back through
// GetRdRows; the memory functions change them in place.
testing::RdRows rd;
// Recorded in call order, as the entry name followed by its arguments, so tests can compare whole
// strings.
std::vector<std::string> rd_calls;
// Keyed by a whole recorded call ("ArcDB_BannerDelete 7") or by a bare entry name
// ("ArcDB_BannerDelete"); Call looks for the more specific key first.
std::map<std::string, ArcCS> rd_forced;

// The running queries: the matches and the next to hand out, one list per kind.
std::vector<ArcRDBanner> banner_matches;
// The match lists hold copies, so an update or delete made while a query is running does not
// change what the query still hands out.
std::vector<ArcRDReport> report_matches;
std::vector<ArcRDBundle> bundle_matches;
std::vector<ArcRDSchedule> schedule_matches;
std::vector<ArcRDDist> dist_matches;
std::vector<ArcRDLoadInfo> load_matches;
std::vector<ArcRDSchedInfo> execute_matches;
// Each position is an index into the list of the same kind. The two change together, so a list
// must not be refilled without setting its position back to 0.
size_t banner_next = 0;
size_t report_next = 0;
size_t bundle_next = 0;
size_t schedule_next = 0;
size_t dist_next = 0;
size_t load_next = 0;
size_t execute_next = 0;

using Lock = std::lock_guard<std::mutex>;

// Puts a space before each argument, so the result can be appended straight to an entry name:
// {"3", "0"} gives " 3 0", and an empty list leaves the bare name.
std::string Args(std::initializer_list<std::string> args) {
  std::string out;
  for (const std::string& a : args) out += " " + a;
  return out;
}

std::string N(int64_t v) { return std::to_string(v); }

// Records the call; returns the forced result of the whole call or of the entry, or `rc`.
ArcCS Call(const char* entry, const std::string& args, ArcCS rc) {
  // The caller must already hold rd_mutex, as must callers of the templates below. The mutex is
  // not recursive, so locking it again here would deadlock.
  const std::string call = std::string(entry) + args;
  // Recorded before the result is decided, so calls that fail or are forced to fail appear in the
  // list too.
  rd_calls.push_back(call);
  // The whole call wins over the entry. With "ArcDB_ReportDelete" forced to fail and
  // "ArcDB_ReportDelete 5" forced to ARCCS_OKAY, deleting report 5 gets ARCCS_OKAY while other ids
  // fail.
  if (auto it = rd_forced.find(call); it != rd_forced.end()) return it->second;
  if (auto it = rd_forced.find(entry); it != rd_forced.end()) return it->second;
  return rc;
}

// The id of each kind of record.
ArcIdLong IdOf(const ArcRDBanner& r) { return r.ban_id; }
// These overloads let Add, Update, Delete and Start work on any of the five record types; a new
// kind of record needs its own overload before it can use them.
ArcIdLong IdOf(const ArcRDReport& r) { return r.rept_id; }
ArcIdLong IdOf(const ArcRDBundle& r) { return r.bund_id; }
ArcIdLong IdOf(const ArcRDSchedule& r) { return r.sched_id; }
ArcIdLong IdOf(const ArcRDDist& r) { return r.dist_id; }

// What a row keeps of a record: the arrays are the content's and the recipients' rows.
template <typename T>
T Kept(const T& r) {
  return r;
}
// The array pointers come from the caller's record. Keeping them would leave a row pointing at
// memory this store does not own, so the counts and pointers are cleared together. The
// specializations must stand before Add and Update, which use them.
template <>
ArcRDBundle Kept(const ArcRDBundle& r) {
  ArcRDBundle b = r;
  b.num_banners = 0;
  b.banners = nullptr;
  b.num_reports = 0;
  b.reports = nullptr;
  return b;
}
// Same rule as for bundles: a stored distribution has no recipient array, and queries return it
// with a count of 0 and a null pointer. Recipients are stored separately by DistrRecipientMapAdd.
template <>
ArcRDDist Kept(const ArcRDDist& r) {
  ArcRDDist d = r;
  d.num_recip_ids = 0;
  d.recip_ids = nullptr;
  return d;
}

template <typename T>
ArcCS Add(const char* entry, std::vector<T>& rows, T* rec) {
  // Without a record there is no id to record, so the call is noted by its entry name alone.
  if (rec == nullptr) return Call(entry, "", ARCCS_FAILED);
  const ArcIdLong id = IdOf(*rec);
  for (const T& r : rows) {
    // Ids are unique within a kind when rows are added here. A duplicate is recorded and reported,
    // and the stored row stays as it was.
    if (IdOf(r) == id) return Call(entry, Args({N(id)}), ARCCS_EXISTS);
  }
  const ArcCS rc = Call(entry, Args({N(id)}), ARCCS_OKAY);
  // The row is stored only on ARCCS_OKAY, so a test that forces a failure also finds the rows
  // unchanged.
  if (rc == ARCCS_OKAY) rows.push_back(Kept(*rec));
  return rc;
}

// Replaces the whole stored record, apart from the arrays Kept drops, and not just the fields that
// differ. The row keeps its place, so the order of later queries does not change.
template <typename T>
ArcCS Update(const char* entry, std::vector<T>& rows, T* rec) {
  if (rec == nullptr) return Call(entry, "", ARCCS_FAILED);
  const ArcIdLong id = IdOf(*rec);
  for (T& r : rows) {
    if (IdOf(r) != id) continue;
    const ArcCS rc = Call(entry, Args({N(id)}), ARCCS_OKAY);
    if (rc == ARCCS_OKAY) r = Kept(*rec);
    return rc;
  }
  return Call(entry, Args({N(id)}), ARCCS_NOT_EXIST);
}

template <typename T>
ArcCS Delete(const char* entry, std::vector<T>& rows, ArcIdLong id) {
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (IdOf(*it) != id) continue;
    const ArcCS rc = Call(entry, Args({N(id)}), ARCCS_OKAY);
    if (rc == ARCCS_OKAY) rows.erase(it);
    // Returning at once matters: erase invalidates the iterator, so the loop must not go on. Just
    // the first row with the id is removed.
    return rc;
  }
  return Call(entry, Args({N(id)}), ARCCS_NOT_EXIST);
}

// Hands out the next match of a running query into `rec`.
template <typename T>
ArcCS Next(const char* entry, const std::vector<T>& matches, size_t& next, T* rec) {
  // With three matches and a position of 2, the last match is handed out and the position becomes
  // 3; the following call then answers ARCCS_NOT_EXIST.
  const ArcCS rc = Call(entry, "", next < matches.size() ? ARCCS_OKAY : ARCCS_NOT_EXIST);
  if (rc != ARCCS_OKAY) return rc;
  // A null `rec` is refused before the position moves, so the pending match is still there for the
  // next call.
  if (rec == nullptr) return ARCCS_FAILED;
  *rec = matches[next++];
  return ARCCS_OKAY;
}

// Starts a query over `rows`: the row with id `id`, or every row when `id` is 0.
template <typename T>
ArcCS Start(const char* entry, const std::string& args, const std::vector<T>& rows, ArcIdLong id,
            std::vector<T>& matches, size_t& next, T* rec) {
  // Starting a query drops the earlier one of the same kind, even when the new one finds nothing.
  // Positions are shared by the whole process, so two interleaved queries of one kind disturb each
  // other.
  matches.clear();
  next = 0;
  for (const T& r : rows) {
    if (id == 0 || IdOf(r) == id) matches.push_back(r);
  }
  const ArcCS rc = Call(entry, args, matches.empty() ? ARCCS_NOT_EXIST : ARCCS_OKAY);
  // On a forced failure the matches stay in place with the position at 0, so a following Next call
  // begins with the first match.
  if (rc != ARCCS_OKAY) return rc;
  if (rec == nullptr) return ARCCS_FAILED;
  *rec = matches[next++];
  return ARCCS_OKAY;
}

}  // namespace

namespace testing {

// Starts a test from a clean state: new rows, no recorded calls, no forced results and no running
// queries. The positions can stay as they are, since an empty list has no next match whatever the
// position, and a new query sets its position to 0.
void SetRdRows(RdRows rows) {
  Lock lock(rd_mutex);
  rd = std::move(rows);
  rd_calls.clear();
  // Forced results are dropped here, so SetRdResult has to be called after SetRdRows to take
  // effect.
  rd_forced.clear();
  banner_matches.clear();
  report_matches.clear();
  bundle_matches.clear();
  schedule_matches.clear();
  dist_matches.clear();
  load_matches.clear();
  execute_matches.clear();
}

// Returns a copy made under the lock, so the caller can inspect it while other calls go on
// changing the rows.
RdRows GetRdRows() {
  Lock lock(rd_mutex);
  return rd;
}

std::vector<std::string> RdCalls() {
  Lock lock(rd_mutex);
  return rd_calls;
}

// `call` must match the recorded text exactly, with single spaces between arguments, or be the
// bare entry name. The result stays in force for repeated calls until it is set again or SetRdRows
// clears it.
void SetRdResult(const std::string& call, ArcCS rc) {
  Lock lock(rd_mutex);
  rd_forced[call] = rc;
}

}  // namespace testing
}  // namespace vek::sadb

namespace vek::sadb::memory {

// ---- Banners, reports, bundles, schedules, distributions ---------------------------------

ArcCS BannerAdd(ArcServer*, ArcRDBanner* banner) {
  Lock lock(rd_mutex);
  return Add("ArcDB_BannerAdd", rd.banners, banner);
}
ArcCS BannerUpdate(ArcServer*, ArcRDBanner* banner) {
  Lock lock(rd_mutex);
  return Update("ArcDB_BannerUpdate", rd.banners, banner);
}
ArcCS BannerDelete(ArcServer*, ArcBanId ban_id) {
  Lock lock(rd_mutex);
  return Delete("ArcDB_BannerDelete", rd.banners, ban_id);
}
ArcCS BannerQuery(ArcServer*, ArcBanId ban_id, ArcBundId bun_id, ArcRDBanner* banner) {
  Lock lock(rd_mutex);
  // The bundle id is recorded but does not narrow the matches; the banner id alone selects rows,
  // with 0 for all banners.
  return Start("ArcDB_BannerQuery", Args({N(ban_id), N(bun_id)}), rd.banners, ban_id,
               banner_matches, banner_next, banner);
}
ArcCS BannerQueryNext(ArcServer*, ArcRDBanner* banner) {
  Lock lock(rd_mutex);
  return Next("ArcDB_BannerQueryNext", banner_matches, banner_next, banner);
}

ArcCS ReportAdd(ArcServer*, ArcRDReport* report) {
  Lock lock(rd_mutex);
  return Add("ArcDB_ReportAdd", rd.reports, report);
}
ArcCS ReportUpdate(ArcServer*, ArcRDReport* report) {
  Lock lock(rd_mutex);
  return Update("ArcDB_ReportUpdate", rd.reports, report);
}
ArcCS ReportDelete(ArcServer*, ArcReptId rep_id) {
  Lock lock(rd_mutex);
  return Delete("ArcDB_ReportDelete", rd.reports, rep_id);
}
ArcCS ReportQuery(ArcServer*, ArcReptId rep_id, ArcBundId bun_id, ArcRDReport* report) {
  Lock lock(rd_mutex);
  // As with banners, `bun_id` appears in the recorded call only, and `rep_id` selects the rows.
  return Start("ArcDB_ReportQuery", Args({N(rep_id), N(bun_id)}), rd.reports, rep_id,
               report_matches, report_next, report);
}
ArcCS ReportQueryNext(ArcServer*, ArcRDReport* report) {
  Lock lock(rd_mutex);
  return Next("ArcDB_ReportQueryNext", report_matches, report_next, report);
}
ArcCS SQLTblAdd(ArcServer*, ArcReptId rep_id, const char* sql) {
  Lock lock(rd_mutex);
  // A null `sql` is recorded and stored as empty text, since a std::string must not be built from
  // a null pointer.
  const std::string text = sql != nullptr ? sql : "";
  const ArcCS rc = Call("ArcDB_SQLTblAdd", Args({N(rep_id), text}), ARCCS_OKAY);
  // Appends without looking for an earlier entry, so adding twice for one report keeps both texts
  // in order.
  if (rc == ARCCS_OKAY) rd.query_tables.emplace_back(rep_id, text);
  return rc;
}

ArcCS BundleAdd(ArcServer*, ArcRDBundle* bundle) {
  Lock lock(rd_mutex);
  return Add("ArcDB_BundleAdd", rd.bundles, bundle);
}
ArcCS BundleUpdate(ArcServer*, ArcRDBundle* bundle) {
  Lock lock(rd_mutex);
  return Update("ArcDB_BundleUpdate", rd.bundles, bundle);
}
ArcCS BundleDelete(ArcServer*, ArcBundId bun_id) {
  Lock lock(rd_mutex);
  return Delete("ArcDB_BundleDelete", rd.bundles, bun_id);
}
ArcCS BundleQuery(ArcServer*, ArcBundId bun_id, ArcDistId dis_id, ArcRDBundle* bundle) {
  Lock lock(rd_mutex);
  // `dis_id` is recorded but not used to select; the rows hold no link from a bundle to a
  // distribution.
  return Start("ArcDB_BundleQuery", Args({N(bun_id), N(dis_id)}), rd.bundles, bun_id,
               bundle_matches, bundle_next, bundle);
}
ArcCS BundleQueryNext(ArcServer*, ArcRDBundle* bundle) {
  Lock lock(rd_mutex);
  return Next("ArcDB_BundleQueryNext", bundle_matches, bundle_next, bundle);
}
ArcCS BundleRefAdd(ArcServer*, ArcIdLong map_id, ArcBundId bun_id, int32_t seq) {
  Lock lock(rd_mutex);
  const ArcCS rc = Call("ArcDB_BundleRefAdd", Args({N(map_id), N(bun_id), N(seq)}), ARCCS_OKAY);
  // The content row starts without a kind or item. BannerMappingAdd or ReportMappingAdd fills
  // these in later by the same `map_id`, so the reference has to be added first.
  if (rc == ARCCS_OKAY) rd.content.push_back({map_id, bun_id, seq, 0, 0});
  return rc;
}
ArcCS BundleRefDelete(ArcServer*, ArcBundId bun_id) {
  Lock lock(rd_mutex);
  // The size before the removal is kept because it tells whether anything matched: 5 rows before
  // and 3 after gives ARCCS_OKAY, 5 and 5 gives ARCCS_NOT_EXIST.
  const size_t before = rd.content.size();
  std::erase_if(rd.content,
                [bun_id](const testing::RdContentRow& r) { return r.bund_id == bun_id; });
  // The call is recorded after the rows are gone, so a forced result changes the answer but does
  // not hold back the removal.
  return Call("ArcDB_BundleRefDelete", Args({N(bun_id)}),
              rd.content.size() < before ? ARCCS_OKAY : ARCCS_NOT_EXIST);
}

namespace {

// Completes the content row made by BundleRefAdd. After a reference with map id 4, adding banner
// 12 under map id 4 sets its kind to 'B' and its item to 12. The first row with the map id is
// used, a second mapping overwrites the first, and an unknown map id gives ARCCS_NOT_EXIST. The
// callers hold the lock.
ArcCS Mapping(const char* entry, ArcIdLong map_id, char kind, int32_t item) {
  for (testing::RdContentRow& r : rd.content) {
    if (r.map_id != map_id) continue;
    const ArcCS rc = Call(entry, Args({N(map_id), N(item)}), ARCCS_OKAY);
    if (rc == ARCCS_OKAY) {
      r.kind = kind;
      r.item_id = item;
    }
    return rc;
  }
  return Call(entry, Args({N(map_id), N(item)}), ARCCS_NOT_EXIST);
}

}  // namespace

ArcCS BannerMappingAdd(ArcServer*, ArcIdLong map_id, ArcBanId ban_id) {
  Lock lock(rd_mutex);
  return Mapping("ArcDB_BannerMappingAdd", map_id, 'B', ban_id);
}
ArcCS ReportMappingAdd(ArcServer*, ArcIdLong map_id, ArcReptId rep_id) {
  Lock lock(rd_mutex);
  // 'R' marks the item as a report id. Banner and report ids are separate, so the same number can
  // occur for both and the kind is needed to tell them apart.
  return Mapping("ArcDB_ReportMappingAdd", map_id, 'R', rep_id);
}

ArcCS ScheduleAdd(ArcServer*, ArcRDSchedule* schedule) {
  Lock lock(rd_mutex);
  return Add("ArcDB_ScheduleAdd", rd.schedules, schedule);
}
ArcCS ScheduleUpdate(ArcServer*, ArcRDSchedule* schedule) {
  Lock lock(rd_mutex);
  return Update("ArcDB_ScheduleUpdate", rd.schedules, schedule);
}
ArcCS ScheduleDelete(ArcServer*, ArcSchedId sched_id) {
  Lock lock(rd_mutex);
  return Delete("ArcDB_ScheduleDelete", rd.schedules, sched_id);
}
ArcCS ScheduleQuery(ArcServer*, ArcSchedId sched_id, ArcDistId dis_id, ArcRDSchedule* schedule) {
  Lock lock(rd_mutex);
  // Only `sched_id` selects rows; `dis_id` goes into the recorded call.
  return Start("ArcDB_ScheduleQuery", Args({N(sched_id), N(dis_id)}), rd.schedules, sched_id,
               schedule_matches, schedule_next, schedule);
}
ArcCS ScheduleQueryNext(ArcServer*, ArcRDSchedule* schedule) {
  Lock lock(rd_mutex);
  return Next("ArcDB_ScheduleQueryNext", schedule_matches, schedule_next, schedule);
}

ArcCS DistributionAdd(ArcServer*, ArcRDDist* distr) {
  Lock lock(rd_mutex);
  return Add("ArcDB_DistributionAdd", rd.dists, distr);
}
ArcCS DistributionUpdate(ArcServer*, ArcRDDist* distr) {
  Lock lock(rd_mutex);
  return Update("ArcDB_DistributionUpdate", rd.dists, distr);
}
ArcCS DistributionDelete(ArcServer*, ArcDistId dis_id) {
  Lock lock(rd_mutex);
  return Delete("ArcDB_DistributionDelete", rd.dists, dis_id);
}
ArcCS DistributionQuery(ArcServer*, ArcDistId dis_id, ArcRDDist* distr) {
  Lock lock(rd_mutex);
  // The matches come from stored rows, so the record handed out has no recipients in it even if
  // the map holds some for this distribution.
  return Start("ArcDB_DistributionQuery", Args({N(dis_id)}), rd.dists, dis_id, dist_matches,
               dist_next, distr);
}
ArcCS DistributionQueryNext(ArcServer*, ArcRDDist* distr) {
  Lock lock(rd_mutex);
  return Next("ArcDB_DistributionQueryNext", dist_matches, dist_next, distr);
}

ArcCS DistrRecipientMapAdd(ArcServer*, ArcRDDist* distr) {
  Lock lock(rd_mutex);
  if (distr == nullptr) return Call("ArcDB_DistrRecipientMapAdd", "", ARCCS_FAILED);
  // The recorded call lists the recipients after the distribution id as id and state. Distribution
  // 5 with recipients 7 and 8, both in state 'A', gives "ArcDB_DistrRecipientMapAdd 5 7:A 8:A",
  // which is also the key for forcing that exact call.
  std::string args = Args({N(distr->dist_id)});
  // The null test covers a record whose count is set but whose array is missing; it then counts as
  // having no recipients.
  for (ArcIndex i = 0; i < distr->num_recip_ids && distr->recip_ids != nullptr; ++i) {
    args += " " + N(distr->recip_ids[i].recip_id) + ":" +
            std::string(1, static_cast<char>(distr->recip_ids[i].state));
  }
  const ArcCS rc = Call("ArcDB_DistrRecipientMapAdd", args, ARCCS_OKAY);
  if (rc != ARCCS_OKAY) return rc;
  // A second pass, because the result is known only after the full argument text is built. A
  // failure therefore stores none of the recipients, not a part of them.
  for (ArcIndex i = 0; i < distr->num_recip_ids && distr->recip_ids != nullptr; ++i) {
    rd.recipient_map.push_back({distr->dist_id, distr->recip_ids[i]});
  }
  return rc;
}
ArcCS DistrRecipientMapDelete(ArcServer*, ArcDistId dis_id, ArcIdLong rec_id) {
  Lock lock(rd_mutex);
  const size_t before = rd.recipient_map.size();
  // A `rec_id` of 0 removes all recipients of the distribution; otherwise both ids must match.
  std::erase_if(rd.recipient_map, [&](const testing::RdRecipientMapRow& r) {
    return r.dist_id == dis_id && (rec_id == 0 || r.recip.recip_id == rec_id);
  });
  return Call("ArcDB_DistrRecipientMapDelete", Args({N(dis_id), N(rec_id)}),
              rd.recipient_map.size() < before ? ARCCS_OKAY : ARCCS_NOT_EXIST);
}

// ---- System options, ids, loads, execute rows ---------------------------------------------

ArcCS RDSystemGetInfo(ArcServer*, ArcRDSystemOptions* opts) {
  Lock lock(rd_mutex);
  // Fails until the options have been set, either by SetRdRows or by a first RDSystemUpdate.
  const ArcCS rc = Call("ArcDB_RDSystemGetInfo", "", rd.system ? ARCCS_OKAY : ARCCS_FAILED);
  // `rd.system` is tested again because a forced ARCCS_OKAY can arrive while no options are
  // stored; `opts` is then left untouched.
  if (rc == ARCCS_OKAY && opts != nullptr && rd.system) *opts = *rd.system;
  return rc;
}
ArcCS RDSystemUpdate(ArcServer*, ArcRDSystemOptions* opts) {
  Lock lock(rd_mutex);
  if (opts == nullptr) return Call("ArcDB_RDSystemUpdate", "", ARCCS_FAILED);
  const ArcCS rc = Call("ArcDB_RDSystemUpdate", "", ARCCS_OKAY);
  // Replaces the options as a whole and creates them if there were none.
  if (rc == ARCCS_OKAY) rd.system = *opts;
  return rc;
}
ArcCS GetNextRDId(ArcServer*, ArcIdLong* id) {
  Lock lock(rd_mutex);
  // This first result covers a failure forced for the entry as a whole, which leaves `next_id`
  // where it is.
  ArcCS rc = Call("ArcDB_GetNextRDId", "", ARCCS_OKAY);
  // A failure forced for one id ("ArcDB_GetNextRDId 22") uses that id up.
  if (auto it = rd_forced.find("ArcDB_GetNextRDId " + N(rd.next_id)); it != rd_forced.end()) {
    // With `next_id` at 22 and a failure forced for 22, this call fails and moves on to 23, so the
    // next call hands out 23. The recorded text is still the bare entry name; the id is used just
    // for this lookup.
    rc = it->second;
    ++rd.next_id;
  }
  // An id is taken only when there is somewhere to put it: a null `id` returns the result without
  // using up a number.
  if (rc == ARCCS_OKAY && id != nullptr) *id = rd.next_id++;
  return rc;
}

ArcCS RDLoadAdd(ArcServer*, ArcIdLong id, ArcDateType load_date, ArcAgid agid,
                const char* load_id) {
  Lock lock(rd_mutex);
  const std::string text = load_id != nullptr ? load_id : "";
  const ArcCS rc = Call("ArcDB_RDLoadAdd", Args({N(id), N(load_date), N(agid), text}), ARCCS_OKAY);
  if (rc != ARCCS_OKAY) return rc;
  // The row starts zeroed, and the copy below stops one byte short of the field, so `load_id`
  // keeps its terminating zero even when the text is cut. `id` is recorded but not stored.
  ArcRDLoadInfo row{};
  row.agid = agid;
  row.load_date = load_date;
  std::strncpy(row.load_id, text.c_str(), sizeof row.load_id - 1);
  rd.loads.push_back(row);
  return rc;
}
ArcCS RDLoadDelete(ArcServer*, const char* load_id, ArcDateType exp_date) {
  Lock lock(rd_mutex);
  const std::string text = load_id != nullptr ? load_id : "";
  const size_t before = rd.loads.size();
  // By id when one is given, else every row loaded before the date.
  std::erase_if(rd.loads, [&](const ArcRDLoadInfo& r) {
    return !text.empty() ? text == r.load_id : r.load_date < exp_date;
  });
  // An empty id is recorded as "-", so the argument keeps its place in the text:
  // "ArcDB_RDLoadDelete - 100".
  return Call("ArcDB_RDLoadDelete", Args({text.empty() ? "-" : text, N(exp_date)}),
              rd.loads.size() < before ? ARCCS_OKAY : ARCCS_NOT_EXIST);
}
ArcCS RDLoadQuery(ArcServer*, ArcAgid agid, ArcDateType last_run, ArcRDLoadInfo* load) {
  Lock lock(rd_mutex);
  // Does the work of Start by hand, because loads are selected by `agid` and have no IdOf. The
  // same order holds: refill the list, reset the position, then record the call.
  load_matches.clear();
  load_next = 0;
  for (const ArcRDLoadInfo& r : rd.loads) {
    // An `agid` of 0 selects all loads. `last_run` is recorded but does not filter.
    if (agid == 0 || r.agid == agid) load_matches.push_back(r);
  }
  const ArcCS rc = Call("ArcDB_RDLoadQuery", Args({N(agid), N(last_run)}),
                        load_matches.empty() ? ARCCS_NOT_EXIST : ARCCS_OKAY);
  if (rc != ARCCS_OKAY) return rc;
  if (load == nullptr) return ARCCS_FAILED;
  *load = load_matches[load_next++];
  return rc;
}
ArcCS RDLoadQueryNext(ArcServer*, ArcRDLoadInfo* load) {
  Lock lock(rd_mutex);
  return Next("ArcDB_RDLoadQueryNext", load_matches, load_next, load);
}

ArcCS RDExecuteTblAdd(ArcServer*, ArcDistId dist_id, ArcSchedId sched_id, ArcDateType run_time,
                      int32_t repeat, ArcRDOperation state) {
  Lock lock(rd_mutex);
  const std::string args = Args(
      {N(dist_id), N(sched_id), N(run_time), N(repeat), std::string(1, static_cast<char>(state))});
  // A distribution has at most one row added here, whatever its schedule. RDExecuteTblUpdate
  // relies on this when it stops at the first row with the id.
  for (const testing::RdExecuteRow& r : rd.executes) {
    if (r.dist_id == dist_id) return Call("ArcDB_RDExecuteTblAdd", args, ARCCS_EXISTS);
  }
  const ArcCS rc = Call("ArcDB_RDExecuteTblAdd", args, ARCCS_OKAY);
  if (rc == ARCCS_OKAY) rd.executes.push_back({dist_id, sched_id, run_time, repeat, state});
  return rc;
}
ArcCS RDExecuteTblUpdate(ArcServer*, ArcDistId dist_id, ArcSchedId sched_id, ArcDateType run_time,
                         int32_t repeat, ArcRDOperation state) {
  Lock lock(rd_mutex);
  // A zero state is written as the digit '0', since the raw zero byte would end up inside the
  // recorded text and make it hard to compare.
  const std::string args = Args({N(dist_id), N(sched_id), N(run_time), N(repeat),
                                 std::string(1, state != 0 ? static_cast<char>(state) : '0')});
  for (testing::RdExecuteRow& r : rd.executes) {
    if (r.dist_id != dist_id) continue;
    const ArcCS rc = Call("ArcDB_RDExecuteTblUpdate", args, ARCCS_OKAY);
    // Leaving before the assignments keeps the row whole when a failure is forced.
    if (rc != ARCCS_OKAY) return rc;
    // A zero leaves the stored value.
    if (sched_id != 0) r.sched_id = sched_id;
    // As zero means "keep", an update cannot set a field back to 0. For a row with time 50 and
    // repeat 3, an update with time 80 and repeat 0 leaves time 80 and repeat 3.
    if (run_time != 0) r.time = run_time;
    if (repeat != 0) r.repeat = repeat;
    if (state != 0) r.state = state;
    return rc;
  }
  return Call("ArcDB_RDExecuteTblUpdate", args, ARCCS_NOT_EXIST);
}
ArcCS RDExecuteTblQuery(ArcServer*, ArcDateType now, ArcRDSchedInfo* sched) {
  Lock lock(rd_mutex);
  execute_matches.clear();
  execute_next = 0;
  for (const testing::RdExecuteRow& r : rd.executes) {
    // A row is due when its time has come, the exact moment included: with `now` at 100, times 90
    // and 100 match and 101 does not. The row itself stays in the table until RDExecuteTblDelete
    // removes it.
    if (r.time <= now) execute_matches.push_back({r.dist_id, r.sched_id, r.time});
  }
  const ArcCS rc = Call("ArcDB_RDExecuteTblQuery", Args({N(now)}),
                        execute_matches.empty() ? ARCCS_NOT_EXIST : ARCCS_OKAY);
  if (rc != ARCCS_OKAY) return rc;
  // The position has not moved yet, so RDExecuteTblQueryNext can still fetch the first due row.
  if (sched == nullptr) return ARCCS_FAILED;
  *sched = execute_matches[execute_next++];
  return rc;
}
ArcCS RDExecuteTblQueryNext(ArcServer*, ArcRDSchedInfo* sched) {
  Lock lock(rd_mutex);
  return Next("ArcDB_RDExecuteTblQueryNext", execute_matches, execute_next, sched);
}
ArcCS RDExecuteTblDelete(ArcServer*, ArcDistId dist_id) {
  Lock lock(rd_mutex);
  const size_t before = rd.executes.size();
  // Selects by distribution alone, whichever schedule the row carries.
  std::erase_if(rd.executes,
                [dist_id](const testing::RdExecuteRow& r) { return r.dist_id == dist_id; });
  return Call("ArcDB_RDExecuteTblDelete", Args({N(dist_id)}),
              rd.executes.size() < before ? ARCCS_OKAY : ARCCS_NOT_EXIST);
}

// ---- Users, reference checks, recipients ---------------------------------------------------

ArcCS RDUserGroupDeleteAll(ArcServer*, ArcId ugid) {
  Lock lock(rd_mutex);
  // Removes the user or group from all distributions. Unlike the other deletions by id, finding
  // nothing still counts as ARCCS_OKAY.
  std::erase_if(rd.recipient_map,
                [ugid](const testing::RdRecipientMapRow& r) { return r.recip.recip_id == ugid; });
  return Call("ArcDB_RDUserGroupDeleteAll", Args({N(ugid)}), ARCCS_OKAY);
}

ArcCS RDCheck_IsUsedInReportDef(ArcServer*, ArcFid fid, ArcAgid agid, const char* nq_name) {
  Lock lock(rd_mutex);
  // One key is looked up, and the last argument given wins: `nq_name` over `agid` over `fid`. With
  // fid 3 and agid 8 the key is "agid 8", so the entries in `rd.used` must be written in that
  // form.
  std::string key;
  if (fid != 0) key = "fid " + N(fid);
  if (agid != 0) key = "agid " + N(agid);
  if (nq_name != nullptr) key = std::string("nq ") + nq_name;
  bool used = false;
  for (const std::string& u : rd.used) used = used || u == key;
  // ARCCS_EXISTS is the answer for "in use" and ARCCS_NOT_EXIST for "not in use"; neither signals
  // an error here.
  return Call("ArcDB_RDCheck_IsUsedInReportDef",
              Args({N(fid), N(agid), nq_name != nullptr ? nq_name : "-"}),
              used ? ARCCS_EXISTS : ARCCS_NOT_EXIST);
}

ArcRDRecipInfo_List* GetRecipInfoByDistributionID(ArcServer*, ArcDistId dist_id) {
  Lock lock(rd_mutex);
  // The result is not used, so forcing one for this entry has no effect; the call is made for the
  // record. `dist_id` does not select either, and the scripted recipients are returned for any
  // distribution.
  Call("ArcDB_GetRecipInfoByDistributionID", Args({N(dist_id)}), ARCCS_OKAY);
  // Null means no recipients were scripted at all, while a scripted but empty set gives a list
  // with null head and tail.
  if (!rd.recipients) return nullptr;
  // The list, its nodes and their data are allocated with calloc and not kept here, so they belong
  // to the caller and have to be released with free. The zeroing also provides the null `next`,
  // `user` and `printer` pointers.
  auto* list = static_cast<ArcRDRecipInfo_List*>(std::calloc(1, sizeof(ArcRDRecipInfo_List)));
  if (list == nullptr) return nullptr;
  for (const testing::RdRecipientRow& row : *rd.recipients) {
    auto* node =
        static_cast<ArcRDRecipInfo_ListNode*>(std::calloc(1, sizeof(ArcRDRecipInfo_ListNode)));
    auto* info = static_cast<ArcRDRecipInfo*>(std::calloc(1, sizeof(ArcRDRecipInfo)));
    // If one of the two allocations fails, the other is freed (free accepts null) and the list
    // built so far is returned, shorter than the scripted rows.
    if (node == nullptr || info == nullptr) {
      std::free(node);
      std::free(info);
      break;
    }
    // User and printer are independent: a row may carry one, both or neither, and what is absent
    // stays null.
    if (row.user) {
      info->user = static_cast<ArcUser*>(std::calloc(1, sizeof(ArcUser)));
      if (info->user != nullptr) *info->user = *row.user;
    }
    if (row.printer) {
      info->printer = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
      if (info->printer != nullptr) *info->printer = *row.printer;
    }
    node->data = info;
    // Appending at the tail keeps the scripted order. The first node has no predecessor, so it
    // becomes the head as well.
    if (list->tail != nullptr) {
      list->tail->next = node;
    } else {
      list->head = node;
    }
    list->tail = node;
  }
  return list;
}

}  // namespace vek::sadb::memory
