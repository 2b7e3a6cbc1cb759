// The bracket entries of the local archive with their fixed answers, and the database's
// cancel flag.
#include <atomic>
#include <mutex>

#include "arcdb.h"
#include "sadb_rows.h"

namespace vek::sadb {

void ClearRows();

namespace {

// Guards the trace, the forced start-up result and the code page.
std::mutex seam_mutex;
std::function<void(const std::string&)> trace_fn;
ArcCS startup_rc = ARCCS_OKAY;
uint32_t code_page = 0;

// Set by ArcDB_Cancel from any thread, read by long operations.
std::atomic<bool> cancel_flag{false};

void Trace(const char* what) {
  std::function<void(const std::string&)> fn;
  {
    std::lock_guard lock(seam_mutex);
    fn = trace_fn;
  }
  if (fn) fn(what);
}

}  // namespace

namespace testing {

void Clear() {
  ClearRows();
  std::lock_guard lock(seam_mutex);
  trace_fn = nullptr;
  startup_rc = ARCCS_OKAY;
  code_page = 0;
  cancel_flag = false;
}

void SetTrace(std::function<void(const std::string&)> trace) {
  std::lock_guard lock(seam_mutex);
  trace_fn = std::move(trace);
}

void SetStartupResult(ArcCS rc) {
  std::lock_guard lock(seam_mutex);
  startup_rc = rc;
}

void SetCodePage(uint32_t cp) {
  std::lock_guard lock(seam_mutex);
  code_page = cp;
}

bool CancelFlag() { return cancel_flag.load(); }

}  // namespace testing
}  // namespace vek::sadb

ArcCS ArcDB_Startup(ArcServer*) {
  vek::sadb::Trace("ArcDB_Startup");
  std::lock_guard lock(vek::sadb::seam_mutex);
  return vek::sadb::startup_rc;
}

ArcCS ArcDB_Shutdown(ArcServer*) {
  vek::sadb::Trace("ArcDB_Shutdown");
  return ARCCS_OKAY;
}

ArcCS ArcDB_Init(ArcServer*) {
  vek::sadb::Trace("ArcDB_Init");
  vek::sadb::cancel_flag = false;
  return ARCCS_OKAY;
}

ArcCS ArcDB_Term(ArcServer*, ArcCS rc) {
  vek::sadb::Trace("ArcDB_Term");
  return rc;
}

void ArcDB_Cancel(ArcServer*, int32_t set) {
  vek::sadb::Trace(set != 0 ? "ArcDB_Cancel 1" : "ArcDB_Cancel 0");
  vek::sadb::cancel_flag = set != 0;
}

ArcCS ArcDB_Commit(ArcServer*, ArcCS rc, const char*, int32_t) { return rc; }

ArcCS ArcDB_GetCodePage(ArcServer*, uint32_t* cp) {
  std::lock_guard lock(vek::sadb::seam_mutex);
  if (cp != nullptr) *cp = vek::sadb::code_page;
  return ARCCS_OKAY;
}

ArcCS ArcDB_GetDBMSVersion(ArcServer*, char*) { return ARCCS_FAILED; }

ArcCS ArcSMS_GetSMSVersion(ArcServer*, char*) { return ARCCS_OKAY; }
