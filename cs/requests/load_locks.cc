// Load locks: loads and unloads of one group, and writes to the System Log group, must not
// run twice at once on one local archive. Seven slots, each a re-entrant lock between the
// threads of the process and a write lock on a lock file between processes.
//
// The lock file keeps its name while the slots exist: every process that locks a slot must
// lock the same file, so a name removed after opening would leave each process a file of its
// own and serialise nothing. Since the name stays in a shared temporary directory, it is
// opened without following a link, created with mode 0600, and used only as a regular file
// of the process's own user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "arccs_docs.h"
#include "arcos.h"
#include "arcpriv.h"

namespace {

constexpr int kSlots = 7;
constexpr int kSystemLogSlot = 5;
constexpr int kSegAddSlot = 6;

struct Slot {
  int fd = -1;
  std::unique_ptr<std::mutex> thread_lock;   // held from take to final release
  std::unique_ptr<std::mutex> counter_lock;  // guards count and owner
  int32_t count = 0;
  arcos_tid_t owner = 0;
};

// Set up by ArcCSL_LockInit and torn down by ArcCSL_LockTerm, which the process calls while
// no slot is in use; the slots' own mutexes guard them in between.
Slot slots[kSlots];
// Guards the remembered System Log agid.
std::mutex agid_mutex;
ArcAgid system_log_agid = 0;

int Choose(ArcAgid agid, int32_t system_log, int32_t seg_add) {
  std::lock_guard lock(agid_mutex);
  if (system_log != 0 && agid != 0 && system_log_agid == 0) system_log_agid = agid;
  if (system_log != 0 || agid == 0 || agid == system_log_agid) return kSystemLogSlot;
  if (seg_add != 0) return kSegAddSlot;
  // A negative id takes the slot of its non-negative remainder, never one before the table.
  return static_cast<int>(((agid % 5) + 5) % 5);
}

ArcCS ProcessLock(int fd, bool lock) {
  if (fd < 0) return ARCCS_FAILED;
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file
  int r = 0;
  do {
    r = fcntl(fd, F_SETLKW, &fl);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? ARCCS_OKAY : ARCCS_FAILED;
}

// The slot's lock file, refused unless it is a regular file of this process's user.
int OpenLockFile(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ArcCS ArcCSL_LockTerm() {
  {
    std::lock_guard lock(agid_mutex);
    system_log_agid = 0;
  }
  ArcCS rc = ARCCS_OKAY;
  for (Slot& s : slots) {
    if (s.fd >= 0 && close(s.fd) != 0) rc = ARCCS_FAILED;
    s.fd = -1;
    s.thread_lock.reset();
    s.counter_lock.reset();
    s.count = 0;
    s.owner = 0;
  }
  return rc;
}

ArcCS ArcCSL_LockInit(int32_t) {
  const char* v = std::getenv("VEK_LOAD_LOCK");
  if (v != nullptr && *v != '\0' && std::atoi(v) == 0) {
    std::lock_guard lock(agid_mutex);
    system_log_agid = 0;
    return ARCCS_OKAY;
  }
  char dir[1024];
  if (ArcPRIV_TmpDir(dir, sizeof dir) == nullptr) return ARCCS_FAILED;
  for (int i = 0; i < kSlots; ++i) {
    char path[1100];
    std::snprintf(path, sizeof path, "%svekl%d.lck", dir, i);
    Slot& s = slots[i];
    s.fd = OpenLockFile(path);
    if (s.fd < 0) {
      ArcCSL_LockTerm();
      return ARCCS_FAILED;
    }
    s.thread_lock = std::make_unique<std::mutex>();
    s.counter_lock = std::make_unique<std::mutex>();
    s.count = 0;
    s.owner = 0;
  }
  return ARCCS_OKAY;
}

ArcCS ArcCSL_Lock(int32_t lock, ArcAgid agid, int32_t system_log, int32_t seg_add) {
  Slot& s = slots[Choose(agid, system_log, seg_add)];
  if (!s.counter_lock || !s.thread_lock) return lock != 0 ? ARCCS_FAILED : ARCCS_OKAY;
  const arcos_tid_t me = ArcOS_GetThreadID();
  {
    std::lock_guard guard(*s.counter_lock);
    if (s.count > 0 && s.owner == me) {
      if (lock != 0) {
        ++s.count;
        return ARCCS_OKAY;
      }
      if (s.count >= 2) {
        --s.count;
        return ARCCS_OKAY;
      }
      s.count = 0;
      s.owner = 0;
    } else if (lock == 0) {
      return ARCCS_OKAY;  // not this thread's to release
    }
  }
  if (lock == 0) {
    const ArcCS rc = ProcessLock(s.fd, false);
    s.thread_lock->unlock();
    return rc;
  }
  s.thread_lock->lock();
  if (ProcessLock(s.fd, true) != ARCCS_OKAY) {
    s.thread_lock->unlock();
    return ARCCS_FAILED;
  }
  std::lock_guard guard(*s.counter_lock);
  s.count = 1;
  s.owner = me;
  return ARCCS_OKAY;
}
