// The gateway's cache files and its copies of resource-group data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "arcos.h"
#include "arcos_scoped.h"
#include "vekweb.h"
#include "vekweb_cache.h"
#include "vekweb_log.h"

namespace {

constexpr int kFileFlags = O_NOFOLLOW | O_CLOEXEC;

// Both locks for the life of one file operation; `held` is false when the process lock
// could not be taken, and then the operation does nothing.
class FileLocks {
 public:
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

void CS_ResGrpDestructExit(CsvResGrp* pResGrp) {
  if (pResGrp == nullptr || pResGrp->pUserData == nullptr) return;
  auto* copy = static_cast<RESOURCE_GROUP*>(pResGrp->pUserData);
  std::free(copy->pData);
  std::free(copy);
  pResGrp->pUserData = nullptr;
}

void ThreadLock(CONFIG* cfg) {
  if (cfg->thread_mutex != nullptr) ArcOS_WaitForMutex(cfg->thread_mutex);
}

void ThreadUnlock(CONFIG* cfg) {
  if (cfg->thread_mutex != nullptr) ArcOS_ReleaseMutex(cfg->thread_mutex);
}

bool ProcessLock(CONFIG* cfg, SESSION* session) {
  session->process_lock = -1;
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
  // Truncating a file to its own length renews its modification time.
  if (bUpdateModTime && ::ftruncate(fd.get(), st.st_size) == 0) ::fstat(fd.get(), &st);
  if (modTime != nullptr) *modTime = st.st_mtime;
  if (size != nullptr) *size = length;
  if (cfg->bLog) log_message(cfg, "Read %zu bytes from file '%s'", length, filename);
  return data;
}

bool WriteDataToFile(CONFIG* cfg, SESSION* session, const char* filename, const char* data,
                     size_t length) {
  FileLocks locks(cfg, session);
  if (!locks.held()) return false;
  vek::os::UniqueFd fd(::open(filename, O_CREAT | O_RDWR | kFileFlags, 0600));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (cfg->bLog) log_message(cfg, "Unable to open '%s'", filename);
    return false;
  }
  if (::ftruncate(fd.get(), 0) != 0) return false;
  ssize_t n = ::write(fd.get(), data, length);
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
