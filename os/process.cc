// Processes, identities, threads and process titles.
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "arcos.h"
#include "arcos_scoped.h"

namespace {

// Work buffer of one user lookup.
constexpr size_t kPasswdBufferSize = 4096;

// What a new thread runs; owned by the thread once it has started.
struct ThreadStart {
  ArcThreadFunc func;
  void* arg;
};

void* RunThread(void* p) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
  const ThreadStart copy = *start;
  // Freed before the entry runs: the entry may end the thread with ArcOS_ThreadDestroy.
  start.reset();
  copy.func(copy.arg);
  return nullptr;
}

struct AttrDeleter {
  void operator()(pthread_attr_t* attr) const {
    pthread_attr_destroy(attr);
    delete attr;
  }
};

// The process-title buffer: one per process, written by ArcOS_SetProcTitle and never read.
// A title is formatted on the caller's stack and copied in with relaxed atomic stores, so
// two threads setting a title at once never race, and there is no lock that a child forked
// while another thread held it would wait on for ever.
constexpr size_t kProcTitleSize = 4096;
std::array<std::atomic<char>, kProcTitleSize> g_proc_title;

}  // namespace

arcos_pid_t ArcOS_Fork() { return fork(); }
int ArcOS_system(const char* cmd) { return std::system(cmd); }
void ArcOS_Exit(int status) { _exit(status); }
arcos_pid_t ArcOS_GetProcessID() { return getpid(); }
arcos_tid_t ArcOS_GetThreadID() { return static_cast<arcos_tid_t>(pthread_self()); }
arcos_uid_t ArcOS_GetUserID() { return getuid(); }
int ArcOS_SetUserID(arcos_uid_t uid) { return setuid(uid); }
arcos_uid_t ArcOS_GetEffectiveUserID() { return geteuid(); }
int ArcOS_SetEffectiveUserID(arcos_uid_t uid) { return seteuid(uid); }
arcos_gid_t ArcOS_GetGroupID() { return getgid(); }
int ArcOS_SetGroupID(arcos_gid_t gid) { return setgid(gid); }
arcos_gid_t ArcOS_GetEffectiveGroupID() { return getegid(); }
int ArcOS_SetEffectiveGroupID(arcos_gid_t gid) { return setegid(gid); }
arcos_mode_t ArcOS_UMask(arcos_mode_t mode) { return umask(mode); }
int ArcOS_putenv(char* env) { return putenv(env); }
unsigned int ArcOS_Sleep(unsigned int seconds) { return sleep(seconds); }

char* ArcOS_GetPasswd(const char* prompt) {
  // A buffer per thread, so that two threads asking at once do not share one answer.
  thread_local std::string answer;
  const vek::os::UniqueFd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return nullptr;
  const int fd = tty.get();
  // Echo goes off before the prompt shows, so that nothing typed after it is echoed.
  termios saved{};
  const bool have_term = tcgetattr(fd, &saved) == 0;
  if (have_term) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  if (prompt != nullptr) {
    [[maybe_unused]] ssize_t n = write(fd, prompt, std::strlen(prompt));
  }
  answer.clear();
  char ch = 0;
  bool got_any = false;
  while (read(fd, &ch, 1) == 1) {
    got_any = true;
    if (ch == '\n' || ch == '\r') break;
    answer.push_back(ch);
  }
  if (have_term) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    [[maybe_unused]] ssize_t n = write(fd, "\n", 1);
  }
  if (!got_any) return nullptr;
  return answer.data();
}

int ArcOS_GetUserName(char* username, size_t size) {
  if (size == 0) return 1;
  username[0] = '\0';
  std::vector<char> work(kPasswdBufferSize);
  passwd entry{};
  passwd* found = nullptr;
  const int rc = getpwuid_r(getuid(), &entry, work.data(), work.size(), &found);
  if (rc != 0) return rc;
  if (found == nullptr || found->pw_name == nullptr) return 0;
  const size_t len = std::min(std::strlen(found->pw_name), size - 1);
  std::memcpy(username, found->pw_name, len);
  username[len] = '\0';
  return 0;
}

int ArcOS_GetUserIDFromUserName(const char* username, arcos_uid_t* uid_ptr) {
  if (username == nullptr) return EINVAL;
  std::vector<char> work(kPasswdBufferSize);
  passwd entry{};
  passwd* found = nullptr;
  const int rc = getpwnam_r(username, &entry, work.data(), work.size(), &found);
  if (rc != 0) return rc;
  if (found == nullptr) return ENOENT;
  if (uid_ptr != nullptr) *uid_ptr = found->pw_uid;
  return 0;
}

ArcOSType ArcOS_OperatingSystemType() { return ARCOS_TYPE_LINUX_INTEL; }

int ArcOS_ThreadCreate(ArcThreadFunc func, size_t stack_size, void* arg,
                       arcos_thread_hndl* thrd_hndl) {
  if (thrd_hndl != nullptr) *thrd_hndl = nullptr;
  std::unique_ptr<pthread_attr_t, AttrDeleter> attr;
  {
    auto* raw = new (std::nothrow) pthread_attr_t;
    if (raw == nullptr) return ENOMEM;
    if (const int rc = pthread_attr_init(raw); rc != 0) {
      delete raw;
      return rc;
    }
    attr.reset(raw);
  }
  if (const int rc = pthread_attr_setdetachstate(attr.get(), PTHREAD_CREATE_DETACHED); rc != 0)
    return rc;
  if (stack_size != 0) {
    if (const int rc = pthread_attr_setstacksize(attr.get(), stack_size); rc != 0) return rc;
  }
  auto start = std::unique_ptr<ThreadStart>(new (std::nothrow) ThreadStart{func, arg});
  if (!start) return ENOMEM;
  pthread_t tid{};
  const int rc = pthread_create(&tid, attr.get(), RunThread, start.get());
  if (rc == 0) {
    [[maybe_unused]] ThreadStart* owned = start.release();  // the thread owns it now
  }
  return rc;
}

int ArcOS_ThreadCreateJoinable(ArcThreadFunc, size_t, void*, arcos_thread_hndl* thrd_hndl) {
  if (thrd_hndl != nullptr) *thrd_hndl = nullptr;
  return -1;
}

int ArcOS_ThreadJoin(arcos_thread_hndl) { return -1; }
int ArcOS_ThreadDetach(arcos_thread_hndl) { return -1; }
void ArcOS_ThreadDestroy() { pthread_exit(nullptr); }

int ArcOS_SetProcTitleInit(int, char**, char**) { return 0; }

int ArcOS_SetProcTitle(const char* fmt, ...) {
  std::array<char, kProcTitleSize> title{};
  va_list args;
  va_start(args, fmt);
  const int len = std::vsnprintf(title.data(), title.size(), fmt, args);
  va_end(args);
  // A failed format leaves an empty title; a long one is cut to fit with its terminator.
  const size_t used = len < 0 ? 0 : std::min(static_cast<size_t>(len), title.size() - 1);
  for (size_t i = 0; i < used; ++i) g_proc_title[i].store(title[i], std::memory_order_relaxed);
  g_proc_title[used].store('\0', std::memory_order_relaxed);
  return 0;
}

int ArcOS_SetThreadTitle(const char*) { return 0; }
