// The frame of the local archive: its start and end around the outermost local request, the
// names of its directories and table files, the lock that keeps the archive to one process
// and one request, the verified write of table entries and the directory maker.
#include "frame.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "arccfg.h"
#include "arccs.h"
#include "arcdb.h"
#include "arcos.h"
#include "arcos_scoped.h"
#include "arcprof.h"
#include "arcsm.h"
#include "isam/index_frame.h"
#include "isam/isam.h"
#include "local_docs.h"
#include "memory_docs.h"
#include "sadb_rows.h"

namespace vek::sadb {

void ClearRows();

namespace {

constexpr int32_t kDirectoryMax = 2048;
// The engine keeps this many files open at once.
constexpr int kEngineFiles = 33;
// Between two tries for the archive lock, long enough not to spin, short enough that a
// cancel is seen at once.
constexpr useconds_t kLockRetryMicros = 10000;

constexpr const char* kTableNames[] = {
    "ag",       "ag2fol", "agfld",    "agfldal", "agperms",  "ann",   "app",  "appusr",
    "folagapp", "folfld", "folfldus", "fol",     "folperms", "group", "note", "res",
    "seg",      "snode",  "ss",       "system",  "ugid",     "user"};

struct Names {
  std::string data, fixed_view, view, index, load, note, table;
  std::map<std::string, std::string, std::less<>> tables;
};

// The archive open in this process: the servers that started it, its base directory, the
// lock on its table directory (held while any of them has it open) and the names built by
// the first ArcDB_Init.
struct OpenArchive {
  std::vector<ArcServer*> servers;
  std::string base;
  vek::os::UniqueFd lock;
  dev_t dev = 0;
  ino_t ino = 0;
  bool built = false;
  Names names;
  uint32_t codepage = 0;
};

// Guards archive; recursive because ArcDB_Startup runs ArcDB_Init.
std::recursive_mutex archive_mutex;
OpenArchive archive;

std::atomic<bool> LocalCancel{false};
std::atomic<ArcMsgHandler> local_message_handler{nullptr};

// The test seam: a trace of the entries and, while tests answer from rows in memory, the
// result of the start.
std::mutex seam_mutex;
std::function<void(const std::string&)> trace_fn;
ArcCS startup_rc = ARCCS_OKAY;
bool memory_rows = false;
uint32_t memory_code_page = 0;

void Trace(const char* what) {
  std::function<void(const std::string&)> fn;
  {
    std::lock_guard lock(seam_mutex);
    fn = trace_fn;
  }
  if (fn) fn(what);
}

bool MemoryRows(ArcCS* rc = nullptr) {
  std::lock_guard lock(seam_mutex);
  if (rc != nullptr) *rc = startup_rc;
  return memory_rows;
}

void SleepFor(const char* variable) {
  if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') {
    ArcOS_Sleep(static_cast<unsigned int>(std::strtoul(v, nullptr, 10)));
  }
}

Names BuildNames(const std::string& base) {
  Names n;
  n.data = base + "data/";
  n.fixed_view = base + "view/";
  n.view = base + "view/";
  n.index = base + "index/";
  n.load = base + "load/";
  n.note = base + "note/";
  n.table = base + "table/";
  for (const char* t : kTableNames) n.tables.emplace(t, n.table + t + ".tbl");
  return n;
}

// Gives the archive back once no server has it open: the lock last.
void CloseArchive() {
  archive.names = Names{};
  archive.built = false;
  archive.codepage = 0;
  archive.base.clear();
  SetIndexFrame({});
  archive.lock.Reset();
}

void FreeHandle(ArcServer* server) {
  delete static_cast<LocalDb*>(server->con_info.u.local.pri_db);
  server->con_info.u.local.pri_db = nullptr;
}

// Takes the exclusive lock on the table directory, trying again while another process
// holds it and the request is not cancelled. The directory is opened read-only, so that a
// read-only archive locks too and nothing is added to it.
ArcCS LockArchive(ArcServer* server, const std::string& base) {
  const std::string table = base + "table";
  vek::os::UniqueFd fd(::open(table.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return ARCCS_FAILED;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ARCCS_FAILED;
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return ARCCS_FAILED;
    if (ArcCS_IsCancelled(server) != 0) return ARCCS_CANCEL;
    ::usleep(kLockRetryMicros);
  }
  archive.lock = std::move(fd);
  archive.dev = st.st_dev;
  archive.ino = st.st_ino;
  archive.base = base;
  return ARCCS_OKAY;
}

// A second server record of the open archive shares it; another archive cannot open.
ArcCS ShareArchive(const std::string& base) {
  struct stat st {};
  const std::string table = base + "table";
  if (::stat(table.c_str(), &st) != 0) return ARCCS_FAILED;
  return st.st_dev == archive.dev && st.st_ino == archive.ino ? ARCCS_OKAY : ARCCS_FAILED;
}

// The server's database handle, when the archive holds a "volume" file with a first line.
void OpenHandle(ArcServer* server, const std::string& base) {
  if (server->con_info.u.local.pri_db != nullptr) return;
  std::ifstream in(base + "volume", std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return;
  server->con_info.u.local.pri_db = new LocalDb{line};
}

// Undoes a start that does not finish, also when it ends by an exception: the server's
// handle when this start made it, its place among the archive's servers, the archive (the
// lock last) when no other server has it open, and the message handler ArcDB_Init took over.
class StartGuard {
 public:
  explicit StartGuard(ArcServer* server)
      : server_(server),
        had_handle_(server->con_info.u.local.pri_db != nullptr),
        handler_(local_message_handler.load()) {}
  StartGuard(const StartGuard&) = delete;
  StartGuard& operator=(const StartGuard&) = delete;
  ~StartGuard() {
    if (finished_) return;
    if (!had_handle_) FreeHandle(server_);
    auto& servers = archive.servers;
    if (const auto it = std::find(servers.begin(), servers.end(), server_); it != servers.end()) {
      servers.erase(it);
    }
    if (servers.empty()) CloseArchive();
    local_message_handler = handler_;
  }
  void Finish() { finished_ = true; }

 private:
  ArcServer* server_;
  bool had_handle_;
  ArcMsgHandler handler_;
  bool finished_ = false;
};

ArcCS StartArchive(ArcServer* server) {
  std::string base = ServerDirectory(server, true);
  if (base.empty()) return ARCCS_FAILED;
  if (base.back() != '/') base += '/';

  std::lock_guard lock(archive_mutex);
  auto& servers = archive.servers;
  if (std::find(servers.begin(), servers.end(), server) != servers.end()) return ARCCS_OKAY;
  StartGuard guard(server);
  const ArcCS lock_rc = servers.empty() ? LockArchive(server, base) : ShareArchive(base);
  if (lock_rc != ARCCS_OKAY) return lock_rc;
  servers.push_back(server);

  OpenHandle(server, archive.base);
  if (const ArcCS rc = ArcDB_Init(server); rc != ARCCS_OKAY) return rc;
  if (servers.size() == 1) isam::SetOpenFileLimit(kEngineFiles);
  guard.Finish();
  return ARCCS_OKAY;
}

// The unit's start: see ArcDB_Init.
ArcCS InitUnit(ArcServer* server) {
  local_message_handler = server != nullptr ? server->msg_hndlr : nullptr;
  ArcCS rc = ARCCS_OKAY;
  std::lock_guard lock(archive_mutex);
  if (server == nullptr || archive.base.empty()) rc = ARCCS_FAILED;
  if (const LocalDb* db = DbHandle(server); rc == ARCCS_OKAY && db) {
    ArcSM sm = ARCSM_OKAY;
    do {
      sm = ArcSMSPri_CheckDrive(server, archive.base.c_str(), db->setName.c_str(), "1");
    } while (sm == ARCSM_NOT_EXIST && !LocalCancel.load());
    if (sm == ARCSM_CANCEL) rc = ARCCS_CANCEL;
    if (sm != ARCSM_OKAY && sm != ARCSM_CANCEL) rc = ARCCS_FAILED;
  }
  if (rc == ARCCS_OKAY && !archive.built) {
    Names names = BuildNames(archive.base);
    char cp[64];
    ArcPROF_GetPrivateProfileString("SYSTEM", "CODEPAGE", "", cp, sizeof cp,
                                    names.tables["system"].c_str());
    if (cp[0] == '\0') {
      rc = ARCCS_FAILED;
    } else {
      archive.codepage = static_cast<uint32_t>(std::strtoul(cp, nullptr, 10));
      IndexFrame frame;
      frame.index_dir = names.index;
      SetIndexFrame(std::move(frame));
      archive.names = std::move(names);
      archive.built = true;
    }
  }
  return rc;
}

}  // namespace

const LocalDb* DbHandle(const ArcServer* server) {
  if (server == nullptr) return nullptr;
  return static_cast<const LocalDb*>(server->con_info.u.local.pri_db);
}

std::string BaseDir() {
  std::lock_guard lock(archive_mutex);
  return archive.base;
}

std::string DataDir() {
  std::lock_guard lock(archive_mutex);
  return archive.names.data;
}

std::string FixedViewDir() {
  std::lock_guard lock(archive_mutex);
  return archive.names.fixed_view;
}

std::string ViewDir() {
  std::lock_guard lock(archive_mutex);
  return archive.names.view;
}

std::string IndexDir() {
  std::lock_guard lock(archive_mutex);
  return archive.names.index;
}

std::string LoadDir() {
  std::lock_guard lock(archive_mutex);
  return archive.names.load;
}

std::string NoteDir() {
  std::lock_guard lock(archive_mutex);
  return archive.names.note;
}

std::string TableDir() {
  std::lock_guard lock(archive_mutex);
  return archive.names.table;
}

std::vector<std::string> TableFiles() {
  std::lock_guard lock(archive_mutex);
  std::vector<std::string> files;
  if (!archive.built) return files;
  for (const char* t : kTableNames) files.push_back(archive.names.tables.find(t)->second);
  return files;
}

std::string TableFile(const char* name) {
  std::lock_guard lock(archive_mutex);
  const auto it = archive.names.tables.find(name);
  return it == archive.names.tables.end() ? std::string() : it->second;
}

uint32_t SystemCodepage() {
  std::lock_guard lock(archive_mutex);
  return archive.codepage;
}

void SetSystemCodepage(uint32_t cp) {
  std::lock_guard lock(archive_mutex);
  if (archive.built) archive.codepage = cp;
}

bool LocalCancelled() { return LocalCancel.load(); }

ArcMsgHandler LocalMessageHandler() { return local_message_handler.load(); }

std::string ServerDirectory(const ArcServer* server, bool first_only) {
  if (server == nullptr) return {};
  char section[300];
  ArcCFG_GetSectionName(server->instance_name, section, sizeof section);
  std::vector<char> dir(kDirectoryMax + 1);
  ArcPROF_BufferGetPrivateProfileString(section, "DIRECTORY", "", dir.data(),
                                        static_cast<int32_t>(dir.size()),
                                        server->con_info.u.local.xq_cfg);
  std::string value = dir.data();
  if (first_only) value = value.substr(0, value.find(','));
  return value;
}

bool AnsweringFromMemory() { return MemoryRows(); }

namespace testing {

void Clear() {
  ClearRows();
  std::lock_guard lock(seam_mutex);
  trace_fn = nullptr;
  startup_rc = ARCCS_OKAY;
  memory_rows = true;
  memory_code_page = 0;
  LocalCancel = false;
}

void AnswerFromArchive() {
  Clear();
  std::lock_guard lock(seam_mutex);
  memory_rows = false;
}

void SetCodePage(uint32_t cp) {
  std::lock_guard lock(seam_mutex);
  memory_code_page = cp;
}

void SetTrace(std::function<void(const std::string&)> trace) {
  std::lock_guard lock(seam_mutex);
  trace_fn = std::move(trace);
}

void SetStartupResult(ArcCS rc) {
  std::lock_guard lock(seam_mutex);
  startup_rc = rc;
}

bool CancelFlag() { return LocalCancel.load(); }

}  // namespace testing
}  // namespace vek::sadb

using vek::sadb::archive;
using vek::sadb::archive_mutex;

ArcCS ArcDB_Startup(ArcServer* server) {
  try {
    vek::sadb::Trace("ArcDB_Startup");
    if (ArcCS forced = ARCCS_OKAY; vek::sadb::MemoryRows(&forced)) return forced;
    if (server == nullptr) return ARCCS_FAILED;
    vek::sadb::SleepFor("VEK_SLEEP_DB");
    return vek::sadb::StartArchive(server);
  } catch (const std::bad_alloc&) {
    // Whatever the start had taken, the lock among it, was given back on the way out.
    return ARCCS_MEMORY;
  }
}

ArcCS ArcDB_Shutdown(ArcServer* server) {
  vek::sadb::Trace("ArcDB_Shutdown");
  if (vek::sadb::MemoryRows() || server == nullptr) return ARCCS_OKAY;
  std::lock_guard lock(archive_mutex);
  vek::sadb::FreeHandle(server);
  auto& servers = archive.servers;
  const auto it = std::find(servers.begin(), servers.end(), server);
  if (it == servers.end()) return ARCCS_OKAY;
  servers.erase(it);
  // The segment indexes opened by the request's queries, and the query state, end here.
  vek::sadb::local::FreeIndexCache();
  if (servers.empty()) vek::sadb::CloseArchive();
  return ARCCS_OKAY;
}

ArcCS ArcDB_Init(ArcServer* server) {
  ArcCS rc = ARCCS_OKAY;
  try {
    vek::sadb::Trace("ArcDB_Init");
    if (!vek::sadb::MemoryRows()) rc = vek::sadb::InitUnit(server);
  } catch (const std::bad_alloc&) {
    rc = ARCCS_MEMORY;
  }
  vek::sadb::LocalCancel = false;
  return rc;
}

ArcCS ArcDB_Term(ArcServer*, ArcCS rc) {
  vek::sadb::Trace("ArcDB_Term");
  vek::sadb::local_message_handler = nullptr;
  return rc;
}

void ArcDB_Cancel(ArcServer*, int32_t set) {
  vek::sadb::Trace(set != 0 ? "ArcDB_Cancel 1" : "ArcDB_Cancel 0");
  vek::sadb::LocalCancel = set != 0;
}

ArcCS ArcDB_Commit(ArcServer*, ArcCS rc, const char*, int32_t) {
  if (vek::sadb::MemoryRows()) vek::sadb::memory::NoteCommit();
  return rc;
}

ArcCS ArcDB_GetCodePage(ArcServer*, uint32_t* cp) {
  if (cp == nullptr) return ARCCS_OKAY;
  {
    std::lock_guard lock(vek::sadb::seam_mutex);
    if (vek::sadb::memory_rows) {
      *cp = vek::sadb::memory_code_page;
      return ARCCS_OKAY;
    }
  }
  // CODEPAGE is the code page of the archive's stored text (SystemCodepage); the database
  // itself names none.
  *cp = 0;
  return ARCCS_OKAY;
}

ArcCS ArcDB_GetDBMSVersion(ArcServer*, char*) { return ARCCS_FAILED; }

int32_t ArcDB_FSInit(int32_t, char**) { return 0; }

int32_t ArcDB_FSTerm() { return 0; }
