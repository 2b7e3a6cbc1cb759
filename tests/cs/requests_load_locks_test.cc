// Load locks: the choice of slot, re-entry by the owning thread, a second thread kept out
// until the final release, and two processes serialised through the one lock file of a slot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "arccs_docs.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace {

using vektest::ScratchDir;

// The slots set up in a scratch temporary directory for the scope.
class Slots {
 public:
  Slots() : env_("VEK_TMP", (dir_.path() + "/").c_str()) { ok_ = ArcCSL_LockInit(0) == ARCCS_OKAY; }
  ~Slots() { ArcCSL_LockTerm(); }
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  bool ok() const { return ok_; }
  std::string File(int slot) const { return dir_.path() + "/vekl" + std::to_string(slot) + ".lck"; }

 private:
  ScratchDir dir_;
  ScopedEnv env_;
  bool ok_ = false;
};

// A second thread that takes the slot of (agid, system_log, seg_add) and lets it go again.
// The owner of the test releases what it holds before this goes out of scope, which waits for
// the thread.
class OtherThread {
 public:
  explicit OtherThread(ArcAgid agid, int32_t system_log = 0, int32_t seg_add = 0)
      : thread_([this, agid, system_log, seg_add] {
          ArcCSL_Lock(1, agid, system_log, seg_add);
          got_ = true;
          ArcCSL_Lock(0, agid, system_log, seg_add);
        }) {}
  ~OtherThread() { thread_.join(); }
  OtherThread(const OtherThread&) = delete;
  OtherThread& operator=(const OtherThread&) = delete;
  // Whether it got the slot: waited for up to two seconds when that is expected, a tenth of
  // a second when it is not.
  bool Got(bool expected) {
    const int polls = expected ? 1000 : 50;
    for (int i = 0; i < polls && !got_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return got_;
  }

 private:
  std::atomic<bool> got_{false};
  std::thread thread_;
};

TEST(LoadLocks, WithoutSlotsATakeFailsAndAReleaseSucceeds) {
  EXPECT_EQ(ARCCS_FAILED, ArcCSL_Lock(1, 3, 0, 0));
  EXPECT_EQ(ARCCS_OKAY, ArcCSL_Lock(0, 3, 0, 0));
  ScopedEnv off("VEK_LOAD_LOCK", "0");
  ScratchDir dir;
  ScopedEnv tmp("VEK_TMP", (dir.path() + "/").c_str());
  EXPECT_EQ(ARCCS_OKAY, ArcCSL_LockInit(0));
  EXPECT_EQ(ARCCS_FAILED, ArcCSL_Lock(1, 3, 0, 0));
  struct stat st {};
  EXPECT_NE(0, stat((dir.path() + "/vekl0.lck").c_str(), &st));  // no file made
}

TEST(LoadLocks, SlotsAreSharedByGroupsOfOneRemainder) {
  Slots slots;
  ASSERT_TRUE(slots.ok());
  struct Case {
    ArcAgid held;
    ArcAgid agid;
    int32_t system_log, seg_add;
    bool free;
  };
  const Case cases[] = {
      {3, 8, 0, 0, false},                       // 8 modulo 5 is 3
      {3, -7, 0, 0, false},                      // so is -7, counted up from the table's start
      {3, 4, 0, 0, true},   {3, 3, 0, 1, true},  // a table's creation has a slot of its own
      {3, 9, 1, 0, true},                        // so has the System Log
      {0, 0, 1, 0, false},                       // agid 0 always takes the System Log's slot
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(1, c.held, 0, 0));
    OtherThread other(c.agid, c.system_log, c.seg_add);
    EXPECT_EQ(c.free, other.Got(c.free)) << c.agid;
    ArcCSL_Lock(0, c.held, 0, 0);
    EXPECT_TRUE(other.Got(true)) << c.agid;
  }
}

TEST(LoadLocks, TheOwnerReentersAndOnlyItsLastReleaseUnlocks) {
  Slots slots;
  ASSERT_TRUE(slots.ok());
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(1, 2, 0, 0));
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(1, 2, 0, 0));
  // Another thread's release changes nothing.
  std::thread([] { EXPECT_EQ(ARCCS_OKAY, ArcCSL_Lock(0, 2, 0, 0)); }).join();
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(0, 2, 0, 0));
  OtherThread other(2);
  EXPECT_FALSE(other.Got(false));
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(0, 2, 0, 0));
  EXPECT_TRUE(other.Got(true));
}

TEST(LoadLocks, TwoProcessesLockTheOneFileOfASlot) {
  Slots slots;
  ASSERT_TRUE(slots.ok());
  int held[2];
  int done[2];
  ASSERT_EQ(0, pipe(held));
  ASSERT_EQ(0, pipe(done));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child sets up slots of its own, by the same names.
    ArcCSL_LockTerm();
    char c = ArcCSL_LockInit(0) == ARCCS_OKAY && ArcCSL_Lock(1, 3, 0, 0) == ARCCS_OKAY ? 'y' : 'n';
    if (write(held[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(2);
    ArcCSL_Lock(0, 3, 0, 0);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(held[0], &c, 1));
  EXPECT_EQ('y', c);
  const int fd = open(slots.File(3).c_str(), O_RDWR | O_NOFOLLOW);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(fd, F_GETLK, &fl));
  EXPECT_EQ(F_WRLCK, fl.l_type);
  EXPECT_EQ(child, fl.l_pid);
  struct stat st {};
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  close(fd);
  ASSERT_EQ(1, write(done[1], "x", 1));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int p : {held[0], held[1], done[0], done[1]}) close(p);
}

TEST(LoadLocks, ALinkInPlaceOfALockFileIsRefused) {
  ScratchDir dir;
  ScopedEnv tmp("VEK_TMP", (dir.path() + "/").c_str());
  const std::string target = dir.path() + "/elsewhere";
  ASSERT_EQ(0, symlink(target.c_str(), (dir.path() + "/vekl4.lck").c_str()));
  EXPECT_EQ(ARCCS_FAILED, ArcCSL_LockInit(0));
  struct stat st {};
  EXPECT_NE(0, stat(target.c_str(), &st));           // nothing made through the link
  EXPECT_EQ(ARCCS_FAILED, ArcCSL_Lock(1, 4, 0, 0));  // and no slot left half set up
}

}  // namespace
