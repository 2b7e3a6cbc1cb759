// Processes, identities, threads, mutexes, numbers and the fixed answers of this platform.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <pwd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <string>
#include <thread>

#include "arcos.h"
#include "scoped_env.h"

namespace {

// The type is pinned by its constant and by the number 12, so renumbering the constant fails here
// although the first check alone would still pass.
TEST(Platform, FixedAnswers) {
  EXPECT_EQ(ArcOS_OperatingSystemType(), ARCOS_TYPE_LINUX_INTEL);
  EXPECT_EQ(static_cast<int>(ArcOS_OperatingSystemType()), 12);
  char* argv[] = {nullptr};
  EXPECT_EQ(ArcOS_SetProcTitleInit(0, argv, nullptr), 0);
  EXPECT_EQ(ArcOS_SetProcTitle("serving %s on port %d", "archive", 1445), 0);
  // A title longer than the buffer is cut, not overrun.
  const std::string huge(10000, 't');
  EXPECT_EQ(ArcOS_SetProcTitle("%s", huge.c_str()), 0);
  EXPECT_EQ(ArcOS_SetThreadTitle("worker"), 0);
}

TEST(Threads, JoinableThreadsAreNotAvailable) {
  // Atomic because a thread started against expectation would set it while the test reads it.
  std::atomic<bool> ran{false};
  auto func = [](void* arg) { static_cast<std::atomic<bool>*>(arg)->store(true); };
  for (int i = 0; i < 3; ++i) {
    int dummy = 0;
    // The handle starts at a real address, so finding null after the failed call proves that the
    // call cleared it. Join and detach are then tried on that null handle.
    arcos_thread_hndl h = &dummy;
    EXPECT_EQ(ArcOS_ThreadCreateJoinable(func, 0, &ran, &h), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ArcOS_ThreadJoin(h), -1);
    EXPECT_EQ(ArcOS_ThreadDetach(h), -1);
  }
  // Nothing signals that a thread did not start, so the test gives a stray one 20 ms to set the
  // flag before looking.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran.load());
}

// Shared by a test and the thread it starts. The thread is detached and cannot be joined, so the
// promise is how the test learns that it ran and which thread ID it had.
struct ThreadProbe {
  std::promise<arcos_tid_t> started;
  std::atomic<bool> after_destroy{false};
};

TEST(Threads, DetachedThreadRunsTheFunction) {
  // Runs with a stack argument of 0 and of 1 << 20 = 1048576 bytes. Zero has to be accepted
  // although a size of 1 is refused in BadStackSizeIsTheThreadLibrarysError.
  for (size_t stack : {size_t{0}, size_t{1} << 20}) {
    ThreadProbe probe;
    auto done = probe.started.get_future();
    int dummy = 0;
    arcos_thread_hndl h = &dummy;
    auto func = [](void* arg) {
      auto* p = static_cast<ThreadProbe*>(arg);
      pthread_attr_t attr;
      // Starts as joinable so that a failed attribute query reports 0 and fails the test instead
      // of passing unnoticed.
      int detach = PTHREAD_CREATE_JOINABLE;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getdetachstate(&attr, &detach);
        pthread_attr_destroy(&attr);
      }
      // One promise carries two results: the thread's ID if it is detached, or 0 if it is not. The
      // check for a non-zero ID is therefore the check of the detach state.
      p->started.set_value(detach == PTHREAD_CREATE_DETACHED ? ArcOS_GetThreadID() : 0);
    };
    ASSERT_EQ(ArcOS_ThreadCreate(func, stack, &probe, &h), 0);
    EXPECT_EQ(h, nullptr);
    // The wait is bounded because done.get() on its own would hang the whole run if the function
    // were never called.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const arcos_tid_t tid = done.get();
    EXPECT_NE(tid, 0u) << "thread was not detached";
    // A different ID shows that the function ran on a thread of its own and was not simply called
    // by the creator.
    EXPECT_NE(tid, ArcOS_GetThreadID());
  }
}

// One byte is below the smallest stack pthreads accepts, so setting it fails with EINVAL. That
// error number is expected back as it is, unlike the -1 of the joinable calls.
TEST(Threads, BadStackSizeIsTheThreadLibrarysError) {
  auto func = [](void*) {};
  EXPECT_EQ(ArcOS_ThreadCreate(func, 1, nullptr, nullptr), EINVAL);
}

TEST(Threads, DestroyEndsTheCallingThread) {
  ThreadProbe probe;
  auto done = probe.started.get_future();
  auto func = [](void* arg) {
    auto* p = static_cast<ThreadProbe*>(arg);
    // The value has to be set before ArcOS_ThreadDestroy, since nothing after that call runs.
    p->started.set_value(ArcOS_GetThreadID());
    ArcOS_ThreadDestroy();
    p->after_destroy.store(true);  // never reached
  };
  ASSERT_EQ(ArcOS_ThreadCreate(func, 0, &probe, nullptr), 0);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The future became ready before the thread ended itself, so this pause leaves time for the
  // store to happen if ArcOS_ThreadDestroy were to return.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(probe.after_destroy.load());
}

TEST(Mutex, SerialisesThreads) {
  ArcOSMutex mutex = ArcOS_CreateMutex();
  ASSERT_NE(mutex, nullptr);
  // A plain long, so only the mutex keeps the two threads from losing increments. Any lost one
  // leaves the sum below 2 * 20000 = 40000.
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      ASSERT_EQ(ArcOS_WaitForMutex(mutex), 0);
      ++counter;
      ASSERT_EQ(ArcOS_ReleaseMutex(mutex), 0);
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  // Not recursive: a second lock by another thread would wait.
  ASSERT_EQ(ArcOS_WaitForMutex(mutex), 0);
  // A trylock reports EBUSY at once where ArcOS_WaitForMutex would block for good. The cast relies
  // on the handle pointing to a pthread_mutex_t, and the join must come before the release so that
  // the lock is still held during the attempt.
  std::thread other(
      [&] { EXPECT_EQ(pthread_mutex_trylock(static_cast<pthread_mutex_t*>(mutex)), EBUSY); });
  other.join();
  ASSERT_EQ(ArcOS_ReleaseMutex(mutex), 0);
  ArcOS_DestroyMutex(mutex);
  ArcOS_DestroyMutex(nullptr);
}

TEST(Identity, MatchesTheSystem) {
  EXPECT_EQ(ArcOS_GetProcessID(), getpid());
  EXPECT_EQ(ArcOS_GetUserID(), getuid());
  EXPECT_EQ(ArcOS_GetEffectiveUserID(), geteuid());
  EXPECT_EQ(ArcOS_GetGroupID(), getgid());
  EXPECT_EQ(ArcOS_GetEffectiveGroupID(), getegid());
  // Setting the id one already has succeeds.
  EXPECT_EQ(ArcOS_SetEffectiveUserID(geteuid()), 0);
  EXPECT_EQ(ArcOS_SetEffectiveGroupID(getegid()), 0);

  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  // Copied because getpwuid returns static storage that later user lookups may overwrite.
  const std::string login = me->pw_name;
  char name[64];
  EXPECT_EQ(ArcOS_GetUserName(name, sizeof name), 0);
  EXPECT_EQ(name, login);
  // Cut to size - 1 characters.
  char two[3];
  EXPECT_EQ(ArcOS_GetUserName(two, sizeof two), 0);
  EXPECT_EQ(std::string(two), login.substr(0, 2));
  // A size of 0 has no room even for the terminator, so this is an error, while a name that is
  // merely cut still returns 0.
  EXPECT_EQ(ArcOS_GetUserName(name, 0), 1);

  arcos_uid_t uid = 12345;
  EXPECT_EQ(ArcOS_GetUserIDFromUserName(login.c_str(), &uid), 0);
  EXPECT_EQ(uid, getuid());
  // Preset again so that the failed lookup can be seen to leave the caller's value alone.
  uid = 12345;
  EXPECT_NE(ArcOS_GetUserIDFromUserName("vek-no-such-user", &uid), 0);
  EXPECT_EQ(uid, 12345u);
}

// Global because std::atexit takes a function without arguments, so the handler cannot capture the
// descriptor.
int g_exit_pipe = -1;

// The child prepares two writes that a normal exit would perform, a stream flush and an atexit
// handler, both into one pipe. An empty pipe together with status 7 shows that neither happened.
TEST(Process, ExitSkipsHandlersAndBuffers) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = ArcOS_Fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    std::fputs("buffered", out);  // stays in the stream's buffer
    g_exit_pipe = fds[1];
    std::atexit([] { [[maybe_unused]] ssize_t n = write(g_exit_pipe, "handler", 7); });
    ArcOS_Exit(7);
  }
  // The parent's write end must be closed, or the read below would wait for data instead of
  // returning 0 at end of file.
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  char buf[16];
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 0);  // nothing flushed, no handler ran
  close(fds[0]);
  // The result is a wait status and not the exit code itself: on Linux exit 3 arrives as 3 << 8 =
  // 768, and WEXITSTATUS takes the 3 out.
  EXPECT_EQ(WEXITSTATUS(ArcOS_system("exit 3")), 3);
}

TEST(Process, UMaskAndEnvironment) {
  const arcos_mode_t old = ArcOS_UMask(027);
  // The mask can only be read by setting it, so this one call both checks the 027 and puts the old
  // mask back.
  EXPECT_EQ(ArcOS_UMask(old), 027u);

  ScopedEnv keep("VEK_OS_TEST_PUTENV", nullptr);
  // Static because putenv keeps the pointer, which must outlive the test. "first" and "other" both
  // have five letters, so the later overwrite leaves the terminator in place.
  static char entry[] = "VEK_OS_TEST_PUTENV=first";
  EXPECT_EQ(ArcOS_putenv(entry), 0);
  EXPECT_STREQ(std::getenv("VEK_OS_TEST_PUTENV"), "first");
  // The string itself is in the environment.
  std::memcpy(entry + std::strlen("VEK_OS_TEST_PUTENV="), "other", 5);
  EXPECT_STREQ(std::getenv("VEK_OS_TEST_PUTENV"), "other");
  EXPECT_EQ(ArcOS_Sleep(0), 0u);
}

// Reads from the terminal side of a pseudo-terminal until `want` has shown or time is up.
std::string ReadUntil(int master, const std::string& want) {
  std::string seen;
  // With a silent terminal this gives up after 100 polls of 100 ms, about 10 seconds. Searching
  // the whole collected text finds a match that was split between two reads.
  for (int i = 0; i < 100 && seen.find(want) == std::string::npos; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  return seen;
}

TEST(Process, PasswordIsReadWithoutEcho) {
  // The reply travels through its own pipe, because on the terminal it would mix with the prompt
  // and any echo.
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(answer[0]);
    const char* pw = ArcOS_GetPasswd("Password: ");
    termios after{};
    tcgetattr(0, &after);
    std::string reply = pw != nullptr ? pw : "(null)";
    reply += (after.c_lflag & ECHO) != 0 ? "|echo restored" : "|echo left off";
    [[maybe_unused]] ssize_t n = write(answer[1], reply.data(), reply.size());
    _exit(0);
  }
  close(answer[1]);
  // Waiting for the prompt keeps the password from being typed while the terminal may still echo.
  const std::string prompt = ReadUntil(master, "Password: ");
  EXPECT_NE(prompt.find("Password: "), std::string::npos) << prompt;
  ASSERT_EQ(write(master, "hunter2\n", 8), 8);
  const std::string shown = ReadUntil(master, "\n");
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << "typed password was echoed";
  std::string reply;
  char buf[128];
  for (ssize_t n; (n = read(answer[0], buf, sizeof buf)) > 0;)
    reply.append(buf, static_cast<size_t>(n));
  close(answer[0]);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  EXPECT_EQ(reply, "hunter2|echo restored");
}

TEST(Numbers, SixtyFourBitConversion) {
  struct Case {
    const char* text;
    int base;
    ArcBigInt value;
    // Offset of the end pointer: "  -9000000000x" uses 2 blanks, a sign and 10 digits, so 13, and
    // stops at the x. Text without a number uses 0, even if blanks or letters are there.
    size_t consumed;
  };
  const Case cases[] = {
      {"12345678901", 10, 12345678901LL, 11},
      {"  -9000000000x", 10, -9000000000LL, 13},
      {"+42", 10, 42, 3},
      {"7fffffffffffffff", 16, INT64_MAX, 16},
      {"99999999999999999999", 10, INT64_MAX, 20},
      {"abc", 10, 0, 0},
      {"0x1F", 0, 31, 4},
      {"", 10, 0, 0},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(ArcOS_strtol64(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    // ArcOS_atol64 takes no base, so only the decimal rows apply to it, including the one that
    // saturates at INT64_MAX.
    if (c.base == 10) {
      EXPECT_EQ(ArcOS_atol64(c.text), c.value) << c.text;
    }
  }
}

TEST(Numbers, RandomNumberIsFixedWithinASecond) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const int a = ArcOS_RandomNumber();
    const int b = ArcOS_RandomNumber();
    // The same second before and after means both calls fell within it, so they had the same seed.
    if (std::time(nullptr) != before) continue;  // crossed a second: try again
    EXPECT_EQ(a, b);
    EXPECT_GE(a, 0);
    // A copy, because rand_r changes the seed it is given.
    unsigned int seed = static_cast<unsigned int>(before);
    EXPECT_EQ(a, rand_r(&seed));
    return;
  }
  FAIL() << "could not stay within one second";
}

TEST(Numbers, FtimeGivesSecondsAndMilliseconds) {
  vekos_timeb tb{};
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(ArcOS_ftime(&tb), 0);
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(tb.time, before);
  EXPECT_LE(tb.time, after);
  EXPECT_LT(tb.millitm, 1000);
  // The zone fields as the C library's own ftime leaves them.
  timeb lib{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_EQ(ftime(&lib), 0);
#pragma GCC diagnostic pop
  EXPECT_EQ(tb.timezone, lib.timezone);
  EXPECT_EQ(tb.dstflag, lib.dstflag);
  // The library is asked later and may already be in the next second, so a difference of 1 is
  // allowed.
  EXPECT_LE(lib.time - tb.time, 1);
}

}  // namespace
