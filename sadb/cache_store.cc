// The cache store of a local server: objects in files under the cache directory, stored
// whole, asked for and read back by windows. Failures after an object's file was found are
// reported through the message log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdb.h"
#include "arcos_scoped.h"
#include "arcprof.h"
#include "arcsm.h"
#include "frame.h"
#include "memory_cachemaint.h"
#include "object_file.h"
#include "vekxq.h"

namespace {

constexpr int32_t kValueMax = 2048;

ArcCacheStartupHandle* StartupOf(const ArcSMInitHandle* init) {
  if (init == nullptr || init->cacheHndl == nullptr) return nullptr;
  return static_cast<ArcCacheInitHandle*>(init->cacheHndl)->startup;
}

std::string InstalledValue(const std::string& section, const char* key) {
  char ini[4096];
  if (VekXQ_GetCommandPath(VEKXQ_VEKINI_CFG, ini, sizeof ini) == 0) return {};
  std::vector<char> value(kValueMax + 1);
  ArcPROF_GetPrivateProfileString(section.c_str(), key, "", value.data(),
                                  static_cast<int32_t>(value.size()), ini);
  return value.data();
}

// The cache directory of the server, or empty when no source names one.
std::string CacheDirectory(ArcServer* srvr, const char* server_name) {
  std::string dir =
      InstalledValue(std::string("@SRV@_") + (server_name ? server_name : ""), "CACHE_NAME");
  if (dir.empty()) {
    dir = InstalledValue("PATHS", "VEK");
    if (!dir.empty()) {
      if (dir.back() == '/') dir.pop_back();
      dir += "/set";
    }
  }
  if (dir.empty()) dir = vek::sadb::ServerDirectory(srvr, true);
  if (dir.empty()) return dir;
  if (const vek::sadb::LocalDb* db = vek::sadb::DbHandle(srvr); db != nullptr) {
    if (dir.back() != '/') dir += '/';
    dir += db->setName;
  }
  return dir;
}

// Where objects were read from before they were read from the cache directory: the whole
// DIRECTORY value of a server without a volume label.
std::string OldRoot(ArcServer* srvr, const ArcCacheStartupHandle& cache) {
  if (vek::sadb::DbHandle(srvr) != nullptr) return cache.cacheName;
  std::string dir = vek::sadb::ServerDirectory(srvr, false);
  if (dir.size() == 1) {
    dir += ':';
  } else if (!dir.empty() && dir.back() == '/') {
    dir.pop_back();
  }
  return dir;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Where an object is read from: under the cache directory, or under the old root when only
// that one holds it.
std::string ObjectPath(ArcServer* srvr, const ArcCacheStartupHandle& cache,
                       const std::string& rel) {
  std::string path = cache.cacheName + "/" + rel;
  if (!Exists(path)) {
    std::string old = OldRoot(srvr, cache) + "/" + rel;
    if (Exists(old)) path = std::move(old);
  }
  return path;
}

// Removes the emptied directories of the object's kind, group and "data" levels.
void RemoveDirs(std::string path) {
  for (int level = 0; level < 3; ++level) {
    const size_t at = path.rfind('/');
    if (at == std::string::npos || at == 0) return;
    path.resize(at);
    if (::rmdir(path.c_str()) != 0) return;
  }
}

}  // namespace

ArcSM ArcCACHE_Startup(ArcServer* srvr, ArcSMStartupHandle* startup, const char* server_name) {
  if (startup == nullptr) return ARCSM_FAILED;
  std::string dir = CacheDirectory(srvr, server_name);
  // No source names a cache: the server has none (rather than one at the file system's root).
  if (dir.empty()) return ARCSM_NOT_AVAILABLE;
  startup->cacheHndl = new ArcCacheStartupHandle{std::move(dir)};
  return ARCSM_OKAY;
}

ArcSM ArcCACHE_Shutdown(ArcServer*, ArcSMStartupHandle* startup) {
  if (startup == nullptr) return ARCSM_OKAY;
  delete static_cast<ArcCacheStartupHandle*>(startup->cacheHndl);
  startup->cacheHndl = nullptr;
  return ARCSM_OKAY;
}

ArcSM ArcCACHE_Init(ArcServer*, ArcSMStartupHandle* startup, ArcSMInitHandle* init) {
  if (startup == nullptr || startup->cacheHndl == nullptr || init == nullptr) return ARCSM_FAILED;
  init->cacheHndl = new ArcCacheInitHandle{static_cast<ArcCacheStartupHandle*>(startup->cacheHndl)};
  return ARCSM_OKAY;
}

ArcSM ArcCACHE_Term(ArcServer*, ArcSMInitHandle* init) {
  if (init == nullptr) return ARCSM_OKAY;
  delete static_cast<ArcCacheInitHandle*>(init->cacheHndl);
  init->cacheHndl = nullptr;
  return ARCSM_OKAY;
}

// Looks where a retrieve reads, so that an object the retrieve finds is not taken for missing.
ArcSM ArcCACHE_Query(ArcServer* srvr, ArcSMInitHandle* init, const char* group, const char* name,
                     const char*, uint32_t, uint32_t, int* migrate) {
  const ArcCacheStartupHandle* cache = StartupOf(init);
  const auto rel = vek::sadb::RelativeName(group, name);
  if (cache == nullptr || !rel) return ARCSM_FAILED;
  struct stat st {};
  if (::stat(ObjectPath(srvr, *cache, *rel).c_str(), &st) != 0) return ARCSM_NOT_EXIST;
  if (migrate != nullptr) *migrate = (st.st_mode & S_IWUSR) != 0 ? 1 : 0;
  return ARCSM_OKAY;
}

ArcSM ArcCACHE_Retrieve(ArcServer* srvr, ArcSMInitHandle* init, const char* group, const char* name,
                        const char*, char** buf, uint32_t buf_len, uint32_t offset,
                        uint32_t* length, int* done) {
  const ArcCacheStartupHandle* cache = StartupOf(init);
  const auto rel = vek::sadb::RelativeName(group, name);
  if (cache == nullptr || !rel) return ARCSM_FAILED;
  // Read from the cache directory first and look for the old root only when that fails: a
  // piece costs no more file-system calls than its own.
  const std::string path = cache->cacheName + "/" + *rel;
  const ArcSM rc =
      vek::sadb::ReadWindow(srvr, path, true, ARCSM_NOT_EXIST, buf, buf_len, offset, length, done);
  if (rc != ARCSM_NOT_EXIST) return rc;
  const std::string found = ObjectPath(srvr, *cache, *rel);
  if (found == path) return rc;
  return vek::sadb::ReadWindow(srvr, found, true, ARCSM_NOT_EXIST, buf, buf_len, offset, length,
                               done);
}

ArcSM ArcCACHE_Store(ArcServer* srvr, ArcSMInitHandle* init, const char* group, const char* name,
                     const char* data, uint32_t data_len, ArcDateType, ArcDateType, ArcNid, ArcNid,
                     int) {
  const ArcCacheStartupHandle* cache = StartupOf(init);
  const auto rel = vek::sadb::RelativeName(group, name);
  if (cache == nullptr || !rel || (data == nullptr && data_len > 0)) return ARCSM_FAILED;
  const std::string path = cache->cacheName + "/" + *rel;
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  vek::os::UniqueFd fd(::open(path.c_str(), kFlags, 0660));
  if (fd.get() < 0 && errno == ENOENT) {
    makeDirs(path.c_str());
    fd = vek::os::UniqueFd(::open(path.c_str(), kFlags, 0660));
  }
  if (fd.get() < 0) {
    ArcCS_Msg(srvr, 95, 'S', path.c_str(), 'I', errno, 'V');
    return ARCSM_FAILED;
  }
  for (uint32_t done = 0; done < data_len;) {
    const ssize_t n = ::write(fd.get(), data + done, data_len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ArcCS_Msg(srvr, 100, 'S', path.c_str(), 'I', n < 0 ? errno : ENOSPC, 'V');
      fd.Reset();
      ::unlink(path.c_str());
      RemoveDirs(path);
      return ARCSM_FAILED;
    }
    done += static_cast<uint32_t>(n);
  }
  return ARCSM_OKAY;
}

ArcSM ArcCACHE_Delete(ArcServer*, ArcSMInitHandle* init, const char* group, const char* name,
                      uint32_t* count) {
  if (count != nullptr) *count = 0;
  // Unloads send name patterns; the cache keeps no list to match them against.
  if (name != nullptr && std::strchr(name, '*') != nullptr) return ARCSM_OKAY;
  const ArcCacheStartupHandle* cache = StartupOf(init);
  const auto rel = vek::sadb::RelativeName(group, name);
  if (cache == nullptr || !rel) return ARCSM_FAILED;
  const std::string path = cache->cacheName + "/" + *rel;
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? ARCSM_OKAY : ARCSM_FAILED;
  RemoveDirs(path);
  if (count != nullptr) *count = 1;
  return ARCSM_OKAY;
}

// A local cache keeps no migration or expiry lists; the tests' seam answers from memory.
ArcSM ArcCACHE_Expire(ArcServer* srvr, ArcSMInitHandle* init, ArcDateType date, int32_t min_percent,
                      int32_t max_percent, char* group, char* name, ArcDateType* obj_date) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::CacheExpire(srvr, init, date, min_percent, max_percent, group, name,
                                          obj_date);
  return ARCSM_FAILED;
}
ArcSM ArcCACHE_ExpireCommit(ArcServer* srvr, ArcSMInitHandle* init) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::CacheExpireCommit(srvr, init);
  return ARCSM_FAILED;
}
ArcSM ArcCACHE_Migrate(ArcServer* srvr, ArcSMInitHandle* init, ArcDateType date, char* group,
                       char* name, ArcNid* pri_nid, ArcNid* sec_nid, ArcDateType* obj_date) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::CacheMigrate(srvr, init, date, group, name, pri_nid, sec_nid,
                                           obj_date);
  return ARCSM_FAILED;
}
ArcSM ArcCACHE_MigrateCommit(ArcServer* srvr, ArcSMInitHandle* init, const char* group,
                             const char* name, ArcNid pri_nid, ArcNid sec_nid, ArcDateType obj_date,
                             int32_t commit) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::CacheMigrateCommit(srvr, init, group, name, pri_nid, sec_nid,
                                                 obj_date, commit);
  return ARCSM_FAILED;
}
ArcSM ArcCACHE_Statistics(ArcServer* srvr, ArcSMInitHandle* init, int32_t report,
                          int32_t max_threshold) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::CacheStatistics(srvr, init, report, max_threshold);
  return ARCSM_FAILED;
}
// A local cache keeps no object open for appending: an add stores a new object instead.
ArcSM ArcCACHE_StoreAppend(ArcServer*, ArcSMInitHandle*, const char*, const char*, ArcDateType*,
                           ArcDateType*, ArcNid*, ArcNid*, uint32_t*) {
  return ARCSM_NOT_EXIST;
}
ArcSM ArcCACHE_StoreAppendCommit(ArcServer*, ArcSMInitHandle*, const char*, uint32_t) {
  return ARCSM_FAILED;
}
ArcSM ArcCACHE_Validate(ArcServer* srvr, ArcSMInitHandle* init, char* group) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::CacheValidate(srvr, init, group);
  return ARCSM_FAILED;
}
ArcSM ArcCACHE_ValidateFailed(ArcServer* srvr, ArcSMInitHandle* init, const char* group) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::CacheValidateFailed(srvr, init, group);
  return ARCSM_FAILED;
}
