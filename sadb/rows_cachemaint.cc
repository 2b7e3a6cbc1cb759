// The cache's maintenance lists as rows in memory: the objects due to migrate or expire and
// the cache's object groups, handed out in order, with every call recorded. A migration is
// reserved before it completes, and an expiry commit removes the object handed out last.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "memory_cachemaint.h"
#include "sadb_rows.h"

namespace vek::sadb {
namespace {

// Guards the rows and the positions below.
std::mutex maint_mutex;
// Holds the input lists as well as the recorded calls and the preset results, so one copy of it
// gives a test the full state.
testing::CacheMaintRows maint;
// Each list has its own position, so migrating, expiring and validating can be interleaved without
// disturbing one another.
size_t migrate_next = 0;
size_t expire_next = 0;
size_t validate_next = 0;
// Points into maint.expire, so it has to be cleared whenever that list is replaced.
const testing::CacheObjectRow* expired_last = nullptr;

// Records `line` and answers the code a test set for it, else `own`.
ArcSM Answer(const std::string& line, ArcSM own) {
  // Recorded first, so calls with a preset failure show up too. The caller must hold maint_mutex.
  maint.calls.push_back(line);
  for (const auto& [what, rc] : maint.results) {
    // The whole line must match, arguments included: a code set for "Validate" doesn't apply to
    // "ValidateFailed G1". The first match wins.
    if (what == line) return rc;
  }
  return own;
}

// Writes at most size bytes with the terminator and cuts longer text, so out must have room for
// size bytes.
void Copy(char* out, size_t size, const std::string& s) {
  std::snprintf(out, size, "%s", s.c_str());
}

std::string Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

namespace testing {

void SetCacheMaintRows(CacheMaintRows rows) {
  std::lock_guard lock(maint_mutex);
  maint = std::move(rows);
  // Calls carried in by the new rows are dropped, while their preset results stay in force.
  maint.calls.clear();
  migrate_next = expire_next = validate_next = 0;
  expired_last = nullptr;
}

CacheMaintRows GetCacheMaintRows() {
  std::lock_guard lock(maint_mutex);
  return maint;
}

}  // namespace testing

namespace memory {

ArcSM CacheMigrate(ArcServer*, ArcSMInitHandle*, ArcDateType date, char* group, char* name,
                   ArcNid* pri_nid, ArcNid* sec_nid, ArcDateType* obj_date) {
  std::lock_guard lock(maint_mutex);
  // When the lists are not kept, the call fails and leaves no line in the record.
  if (!maint.kept) return ARCSM_FAILED;
  const bool more = migrate_next < maint.migrate.size();
  const ArcSM rc = Answer("Migrate " + std::to_string(date), more ? ARCSM_OKAY : ARCSM_NOT_EXIST);
  // A preset failure returns before the position moves, so the same object comes again on the next
  // call. The test of more covers a preset success on a used-up list: the outputs then stay as
  // they were.
  if (rc != ARCSM_OKAY || !more) return rc;
  const testing::CacheObjectRow& o = maint.migrate[migrate_next++];
  // Nine bytes hold a group name of eight characters, and the twelve below an object name of
  // eleven.
  Copy(group, 9, o.group);
  Copy(name, 12, o.name);
  *pri_nid = o.pri_nid;
  *sec_nid = o.sec_nid;
  *obj_date = o.date;
  return ARCSM_OKAY;
}

ArcSM CacheMigrateCommit(ArcServer*, ArcSMInitHandle*, const char* group, const char* name,
                         ArcNid pri_nid, ArcNid sec_nid, ArcDateType obj_date, int32_t commit) {
  std::lock_guard lock(maint_mutex);
  if (!maint.kept) return ARCSM_FAILED;
  // The arguments are recorded as given and not compared with the object CacheMigrate handed out.
  return Answer("MigrateCommit " + Text(group) + " " + Text(name) + " " + std::to_string(pri_nid) +
                    " " + std::to_string(sec_nid) + " " + std::to_string(obj_date) + " " +
                    std::to_string(commit),
                ARCSM_OKAY);
}

ArcSM CacheExpire(ArcServer*, ArcSMInitHandle*, ArcDateType date, int32_t min_percent,
                  int32_t max_percent, char* group, char* name, ArcDateType* obj_date) {
  std::lock_guard lock(maint_mutex);
  if (!maint.kept) return ARCSM_FAILED;
  const bool more = expire_next < maint.expire.size();
  const ArcSM rc = Answer("Expire " + std::to_string(date) + " " + std::to_string(min_percent) +
                              " " + std::to_string(max_percent),
                          more ? ARCSM_OKAY : ARCSM_NOT_EXIST);
  if (rc != ARCSM_OKAY || !more) return rc;
  // Remembered for CacheExpireCommit, which gets no name of its own to work with.
  expired_last = &maint.expire[expire_next++];
  Copy(group, 9, expired_last->group);
  Copy(name, 12, expired_last->name);
  *obj_date = expired_last->date;
  return ARCSM_OKAY;
}

ArcSM CacheExpireCommit(ArcServer*, ArcSMInitHandle*) {
  std::lock_guard lock(maint_mutex);
  if (!maint.kept) return ARCSM_FAILED;
  // Without an object handed out since the rows were set there is nothing to commit, and the bare
  // line is recorded.
  if (expired_last == nullptr) return Answer("ExpireCommit", ARCSM_FAILED);
  return Answer("ExpireCommit " + expired_last->group + " " + expired_last->name, ARCSM_OKAY);
}

ArcSM CacheValidate(ArcServer*, ArcSMInitHandle*, char* group) {
  std::lock_guard lock(maint_mutex);
  if (!maint.kept) return ARCSM_FAILED;
  const bool more = validate_next < maint.groups.size();
  const ArcSM rc = Answer("Validate", more ? ARCSM_OKAY : ARCSM_NOT_EXIST);
  if (rc != ARCSM_OKAY || !more) return rc;
  // Groups come in list order, one per call, until the list is used up.
  Copy(group, 9, maint.groups[validate_next++]);
  return ARCSM_OKAY;
}

ArcSM CacheValidateFailed(ArcServer*, ArcSMInitHandle*, const char* group) {
  std::lock_guard lock(maint_mutex);
  if (!maint.kept) return ARCSM_FAILED;
  // Text turns a null group into an empty string, as building a std::string from null is
  // undefined.
  return Answer("ValidateFailed " + Text(group), ARCSM_OKAY);
}

ArcSM CacheStatistics(ArcServer*, ArcSMInitHandle*, int32_t report, int32_t max_threshold) {
  std::lock_guard lock(maint_mutex);
  if (!maint.kept) return ARCSM_FAILED;
  return Answer("Statistics " + std::to_string(report) + " " + std::to_string(max_threshold),
                ARCSM_OKAY);
}

}  // namespace memory
}  // namespace vek::sadb
