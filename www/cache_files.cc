// The gateway's cache files and its copies of resource-group data.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "arccomp.h"
#include "arcos.h"
#include "arcos_scoped.h"
#include "vekweb.h"
#include "vekweb_cache.h"
#include "vekweb_log.h"

namespace {

// Stores, loads and deletes single files under a pair of locks, trims the cache directory when it
// grows too large, and converts data between compression types. Reading, writing and removing go
// through FileLocks, which keeps the process lock's descriptor in the session while the operation
// runs. A write first asks CheckCacheSize for room, and that hands an amount to CleanupCache when
// the high mark would be passed. Those two take no lock themselves and rely on a caller that holds
// both.
constexpr int kFileFlags = O_NOFOLLOW | O_CLOEXEC;

// Both locks for the life of one file operation; `held` is false when the process lock
// could not be taken, and then the operation does nothing.
class FileLocks {
 public:
  // The mutex comes first because fcntl locks belong to the process: a second thread of the same
  // process would be granted the record lock at once. The destructor goes in reverse for the same
  // reason, as its unlock would otherwise drop a lock that another thread had just obtained.
  FileLocks(CONFIG* cfg, SESSION* session) : cfg_(cfg), session_(session) {
    ThreadLock(cfg_);
    held_ = ProcessLock(cfg_, session_);
  }
  ~FileLocks() {
    if (held_) ProcessUnlock(cfg_, session_);
    ThreadUnlock(cfg_);
  }
  FileLocks(const FileLocks&) = delete;
  FileLocks& operator=(const FileLocks&) = delete;
  bool held() const { return held_; }

 private:
  CONFIG* cfg_;
  SESSION* session_;
  bool held_ = false;
};

}  // namespace

// pData is freed before the struct that holds its pointer. Clearing pUserData turns a second call
// for the same group into a no-op.
void CS_ResGrpDestructExit(CsvResGrp* pResGrp) {
  if (pResGrp == nullptr || pResGrp->pUserData == nullptr) return;
  auto* copy = static_cast<RESOURCE_GROUP*>(pResGrp->pUserData);
  std::free(copy->pData);
  std::free(copy);
  pResGrp->pUserData = nullptr;
}

// The mutex is null until VekWeb_InitConfig nears its end; until then both thread functions do
// nothing.
void ThreadLock(CONFIG* cfg) {
  if (cfg->thread_mutex != nullptr) ArcOS_WaitForMutex(cfg->thread_mutex);
}

void ThreadUnlock(CONFIG* cfg) {
  if (cfg->thread_mutex != nullptr) ArcOS_ReleaseMutex(cfg->thread_mutex);
}

bool ProcessLock(CONFIG* cfg, SESSION* session) {
  session->process_lock = -1;
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_CLOEXEC keeps the
  // descriptor out of programs started through VekWebP_CallExe.
  vek::os::UniqueFd fd(::open(cfg->szCgiLockFile, O_CREAT | O_RDWR | kFileFlags, 0600));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  int rc;
  do {
    rc = ::fcntl(fd.get(), F_SETLKW, &lk);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  // Closing a descriptor of the lock file drops the process's lock on it, so the session keeps
  // this one open until ProcessUnlock. After a failure process_lock stays -1, which ProcessUnlock
  // ignores.
  session->process_lock = fd.Release();
  return true;
}

void ProcessUnlock(CONFIG* /*cfg*/, SESSION* session) {
  if (session->process_lock < 0) return;
  struct flock lk {};
  lk.l_type = F_UNLCK;
  lk.l_whence = SEEK_SET;
  ::fcntl(session->process_lock, F_SETLK, &lk);
  ::close(session->process_lock);
  session->process_lock = -1;
}

// Returns a malloc'ed block of exactly *size bytes with no terminating null, which the caller
// frees. A missing, empty or non-regular file gives null and a size of 0, and *modTime is then
// left untouched.
char* ReadDataFromFile(CONFIG* cfg, SESSION* session, const char* filename, time_t* modTime,
                       size_t* size, bool bUpdateModTime) {
  if (size != nullptr) *size = 0;
  FileLocks locks(cfg, session);
  if (!locks.held()) return nullptr;
  vek::os::UniqueFd fd(::open(filename, (bUpdateModTime ? O_RDWR : O_RDONLY) | kFileFlags));
  if (!fd.valid()) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
  auto length = static_cast<size_t>(st.st_size);
  char* data = static_cast<char*>(std::malloc(length));
  if (data == nullptr) return nullptr;
  size_t got = 0;
  while (got < length) {
    ssize_t n = ::read(fd.get(), data + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != length) {
    std::free(data);
    return nullptr;
  }
  // The time the file had when it was read; truncating it to its own length then renews it.
  if (modTime != nullptr) *modTime = st.st_mtime;
  if (bUpdateModTime) (void)!::ftruncate(fd.get(), st.st_size);
  if (size != nullptr) *size = length;
  if (cfg->bLog) log_message(cfg, "Read %zu bytes from file '%s'", length, filename);
  return data;
}

bool WriteDataToFile(CONFIG* cfg, SESSION* session, const char* filename, const char* data,
                     size_t length) {
  FileLocks locks(cfg, session);
  if (!locks.held()) return false;
  // Has to run before the open: cleanup may unlink the old copy of this very file, and data
  // written through a descriptor opened earlier would go to a file that no longer has a name.
  CheckCacheSize(cfg, length);
  vek::os::UniqueFd fd(::open(filename, O_CREAT | O_RDWR | kFileFlags, 0600));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (cfg->bLog) log_message(cfg, "Unable to open '%s'", filename);
    return false;
  }
  // Written over from its start and then cut to its new length, rather than emptied first:
  // the file system flushes a file emptied and rewritten when it is closed, which made every
  // state write wait on the disk. The cache lock keeps readers out until both steps are done.
  ssize_t n = ::pwrite(fd.get(), data, length, 0);
  // A failed cut counts as a failed write, since the old tail would still follow the new data. A
  // length of 0 succeeds and leaves an empty file, for which ReadDataFromFile later returns null.
  if (n >= 0 && static_cast<size_t>(n) == length && ::ftruncate(fd.get(), n) != 0) n = -1;
  if (n < 0 || static_cast<size_t>(n) != length) {
    if (cfg->bLog) {
      log_message(cfg, "Wrote %zd bytes. Errno %d", n, errno);
      log_message(cfg, "Failed writing %zu bytes to file '%s'", length, filename);
    }
    ::unlink(filename);
    return false;
  }
  if (cfg->bLog) log_message(cfg, "Wrote %zu bytes to file '%s'", length, filename);
  return true;
}

bool RemoveFile(CONFIG* cfg, SESSION* session, const char* filename) {
  FileLocks locks(cfg, session);
  if (!locks.held()) return false;
  return ::unlink(filename) == 0;
}

// Judges by the text from the last dot, case included: "a.idx.res" is RES, "a.DOC" is unknown.
// CleanupCache passes over unknown types, so such files stay in the directory.
CACHE_FILE_TYPE CacheFileType(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return CACHE_FILE_TYPE_UNKNOWN;
  struct Ext {
    const char* ext;
    CACHE_FILE_TYPE type;
  };
  static constexpr Ext kExts[] = {
      {".doc", CACHE_FILE_TYPE_DOC},   {".idoc", CACHE_FILE_TYPE_DOC},
      {".asc", CACHE_FILE_TYPE_DOC},   {".idx", CACHE_FILE_TYPE_DOC},
      {".res", CACHE_FILE_TYPE_RES},   {".fld", CACHE_FILE_TYPE_FOLDER},
      {".srv", CACHE_FILE_TYPE_LOGON}, {".fnm", CACHE_FILE_TYPE_LOGON},
  };
  for (const Ext& e : kExts)
    if (std::strcmp(dot, e.ext) == 0) return e.type;
  return CACHE_FILE_TYPE_UNKNOWN;
}

// CleanupCache fills mtime with the access time, so the order runs from the file accessed longest
// ago to the latest.
int file_cmp(const void* p1, const void* p2) {
  const auto* a = static_cast<const File*>(p1);
  const auto* b = static_cast<const File*>(p2);
  return a->mtime < b->mtime ? -1 : (a->mtime > b->mtime ? 1 : 0);
}

// Returns the total from before cleanup. With a 10 MB cache and marks of 40 and 80, high is
// 8388608 and low 4194304: 8000000 bytes present and 1000000 arriving pass the high mark, and
// 3805696 bytes are asked to go.
uint64_t CheckCacheSize(CONFIG* cfg, uint64_t new_file_size) {
  DIR* dir = ::opendir(cfg->szCacheDir);
  if (dir == nullptr) {
    if (cfg->bLog) log_message(cfg, "CheckCacheSize->ArcOS_DirOpen Failed");
    return 0;
  }
  uint64_t total = 0;
  const std::string base = std::string(cfg->szCacheDir) + '/';
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::lstat((base + e->d_name).c_str(), &st) != 0) {
      if (cfg->bLog) log_message(cfg, "CheckCacheSize: stat failed, errno = %d", errno);
      continue;
    }
    total += static_cast<uint64_t>(st.st_size);
  }
  ::closedir(dir);
  const auto high = static_cast<uint64_t>(static_cast<double>(cfg->iCacheMax) / 100.0 *
                                          static_cast<double>(cfg->ulCacheSize));
  if (total + new_file_size > high) {
    // Widened to 64 bits before the multiplication, because a large cache size times a percentage
    // overflows 32. The max keeps a negative percentage from becoming a huge unsigned number.
    const uint64_t low = static_cast<uint64_t>(cfg->ulCacheSize) *
                         static_cast<uint64_t>(std::max(cfg->iCacheMin, 0)) / 100;
    // Below the low-water mark nothing needs to go: the amount never wraps round to
    // "everything", which would cost every other user's logon state.
    uint64_t amount = 0;
    if (total > low)
      amount = total - low;
    else if (total == low)
      amount = new_file_size;
    if (amount > 0) CleanupCache(cfg, amount);
  }
  if (cfg->bLog) log_message(cfg, "Cache Size = %llu", static_cast<unsigned long long>(total));
  return total;
}

// Removes documents first, then resources, folders and logon files, least recently accessed first
// within a type. To free 500 bytes from two 300-byte documents and a logon file, both documents go
// and the logon file stays. Returns 3, with nothing deleted, when memory runs out during listing;
// 0 does not promise that enough was freed.
int CleanupCache(CONFIG* cfg, uint64_t bytes_to_remove) {
  if (cfg->bLog) log_message(cfg, "Cleanup Cache");
  DIR* dir = ::opendir(cfg->szCacheDir);
  if (dir == nullptr) return 0;
  std::vector<File> files;
  int result = 0;
  const std::string base = std::string(cfg->szCacheDir) + '/';
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string path = base + e->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    File f{st.st_atime, static_cast<uint64_t>(st.st_size), strdup(path.c_str()),
           CacheFileType(e->d_name)};
    if (f.name == nullptr) {
      result = 3;
      break;
    }
    try {
      if (files.size() == files.capacity()) files.reserve(files.size() + 500);
      files.push_back(f);
    } catch (const std::bad_alloc&) {
      // This name is not in the list yet, so the freeing loop at the end would miss it.
      std::free(f.name);
      result = 3;
      break;
    }
  }
  ::closedir(dir);
  if (result == 0) {
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return file_cmp(&a, &b) < 0; });
    uint64_t freed = 0;
    bool done = false;
    for (CACHE_FILE_TYPE type : {CACHE_FILE_TYPE_DOC, CACHE_FILE_TYPE_RES, CACHE_FILE_TYPE_FOLDER,
                                 CACHE_FILE_TYPE_LOGON}) {
      for (const File& f : files) {
        if (freed >= bytes_to_remove) {
          done = true;
          break;
        }
        if (f.DocType != type) continue;
        if (::unlink(f.name) == 0) freed += f.size;
      }
      if (done) break;
    }
  }
  for (File& f : files) std::free(f.name);
  return result;
}

bool CS_CompressData(const char* pData, uint32_t DataSize, char in_comp_type, char out_comp_type,
                     char** output, uint32_t* size) {
  if (output == nullptr || size == nullptr) return false;
  *output = nullptr;
  *size = 0;
  ArcCompressHandle hndl = nullptr;
  if (ArcCOMP_CompressInit(in_comp_type, out_comp_type, 0, 0, nullptr, &hndl) != ARC_COMP_RC_OKAY)
    return false;
  std::vector<uint8_t> work(65535);
  std::string out;
  static const uint8_t kNothing = 0;
  // A null `in` means flush in the loop below, so missing input is passed as a non-null pointer
  // with length 0.
  const uint8_t* in = pData != nullptr ? reinterpret_cast<const uint8_t*>(pData) : &kNothing;
  size_t in_size = pData != nullptr ? DataSize : 0;
  ArcCompRC rc = ARC_COMP_RC_OKAY;
  // A second request for input, once the flush has begun, ends the loop with a code other than
  // FINISHED, and so does output past the 32-bit limit; both then count as failures.
  for (;;) {
    size_t produced = 0;
    rc = ArcCOMP_CompressData(hndl, in, in_size, work.data(), work.size(), &produced);
    if (rc == ARC_COMP_RC_OUTPUT_FULL) {
      // The size travels as 32 bits: output that would pass it cannot be handed back.
      if (out.size() + produced > UINT32_MAX) break;
      out.append(reinterpret_cast<const char*>(work.data()), produced);
    } else if (rc == ARC_COMP_RC_NEED_INPUT && in != nullptr) {
      in = nullptr;  // the input is used up: flush
      in_size = 0;
    } else {
      break;
    }
  }
  ArcCOMP_CompressTerm(hndl);
  // Only a pipeline that reached its end has produced the whole result: data that fail to
  // expand half-way are a failure, never a shorter document.
  if (rc != ARC_COMP_RC_FINISHED) return false;
  *output = static_cast<char*>(std::malloc(out.size() + 1));
  if (*output == nullptr) return false;
  std::memcpy(*output, out.data(), out.size());
  *size = static_cast<uint32_t>(out.size());
  return true;
}
