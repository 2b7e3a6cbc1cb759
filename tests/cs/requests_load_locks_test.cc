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
#include <memory>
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

// Whether a second thread taking the slot of (agid, system_log, seg_add) gets it within a
// short wait while this thread holds what it holds.
bool OtherThreadGets(ArcAgid agid, int32_t system_log = 0, int32_t seg_add = 0) {
  // A thread still waiting goes on by itself once the slot is free again.
  auto got = std::make_shared<std::atomic<bool>>(false);
  std::thread t([got, agid, system_log, seg_add] {
    ArcCSL_Lock(1, agid, system_log, seg_add);
    *got = true;
    ArcCSL_Lock(0, agid, system_log, seg_add);
  });
  for (int i = 0; i < 50 && !*got; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!*got) {
    t.detach();
    return false;
  }
  t.join();
  return true;
}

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
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(1, 3, 0, 0));
  struct Case {
    ArcAgid agid;
    int32_t system_log, seg_add;
    bool free;
  };
  const Case cases[] = {
      {8, 0, 0, false},  // 8 modulo 5 is 3
      {4, 0, 0, true},
      {3, 0, 1, true},  // a table's creation has a slot of its own
      {3, 1, 0, true},  // so has the System Log
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.free, OtherThreadGets(c.agid, c.system_log, c.seg_add)) << c.agid;
  }
  ArcCSL_Lock(0, 3, 0, 0);
  // The waiting thread of group 8 gets the slot now; wait for it to let go.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // agid 0 always takes the System Log's slot.
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(1, 0, 0, 0));
  EXPECT_FALSE(OtherThreadGets(0, 1, 0));
  ArcCSL_Lock(0, 0, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(LoadLocks, TheOwnerReentersAndOnlyItsLastReleaseUnlocks) {
  Slots slots;
  ASSERT_TRUE(slots.ok());
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(1, 2, 0, 0));
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(1, 2, 0, 0));
  // Another thread's release changes nothing.
  std::thread([] { EXPECT_EQ(ARCCS_OKAY, ArcCSL_Lock(0, 2, 0, 0)); }).join();
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(0, 2, 0, 0));
  EXPECT_FALSE(OtherThreadGets(2));
  ASSERT_EQ(ARCCS_OKAY, ArcCSL_Lock(0, 2, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(OtherThreadGets(2));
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
