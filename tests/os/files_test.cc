// Files, directories, temporary names and removal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "arcos.h"
#include "arcos_scoped.h"
#include "scoped_env.h"
#include "scratch_dir_gtest.h"

namespace {

namespace fs = std::filesystem;

using ScratchDir = vektest::TestScratchDir;

// Runs the ArcOS file, directory and temporary-name calls on the real file system and compares the
// results with what stat, statvfs or std::filesystem report. Each test except the statvfs one
// works in a ScratchDir of its own, where Touch makes one-byte files and ModeOf reads back
// permission bits. Changes that would affect the whole process are confined: the user id is
// dropped only in a forked child, and the working directory is put back.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// The mask drops the file type and keeps the permission, set-id and sticky bits, so the result
// compares directly with values such as 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Unlink, RemovesAFile) {
  ScratchDir dir;
  Touch(dir.File("f"));
  EXPECT_EQ(ArcOS_unlink(dir.File("f").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir.File("f")));
}

TEST(Unlink, OtherFailuresReturnAtOnceAndChangeNoMode) {
  ScratchDir dir;
  errno = 0;
  EXPECT_EQ(ArcOS_unlink(dir.File("missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(dir.File("missing")));
  // A directory cannot be unlinked; its mode stays as it was.
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0555), 0);
  // 0555 has no owner write bit, so a change to owner read-write would show in the mode check
  // below.
  EXPECT_EQ(ArcOS_unlink(dir.File("sub").c_str()), -1);
  // Linux reports EISDIR here, where POSIX names EPERM; neither is the EACCES that leads to a mode
  // change.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(ModeOf(dir.File("sub")), 0555u);
}

// Lack of permission needs an unprivileged user: the check runs in a child process that
// gives up root (when it has it), in a directory it may not write to.
TEST(Unlink, PermissionFailureSetsOwnerReadWriteAndTriesAgain) {
  ScratchDir dir;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (uid == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no unprivileged user to run as";
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  // The unprivileged user must own the directory to create the file in it and to change its mode
  // later. When the test does not run as root, the ids are its own already.
  ASSERT_EQ(chown(dir.path().c_str(), uid, gid), 0);
  const std::string file = dir.File("locked");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process no longer has the right to change it. The
    // child reports through _exit codes 10 to 14, one per failed step, because a gtest failure
    // recorded here would not reach the parent.
    if (getuid() == 0 && (setgid(gid) != 0 || setuid(uid) != 0)) _exit(10);
    // Created as 0444, so the 0600 checked at the end can only come from ArcOS_unlink.
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0444);
    if (fd < 0) _exit(11);
    close(fd);
    // Removing a name needs write permission on the directory, not on the file. The child still
    // owns the file, so it can change the file's mode even now.
    if (chmod(dir.path().c_str(), 0555) != 0) _exit(12);
    errno = 0;
    const int rc = ArcOS_unlink(file.c_str());
    // Saved at once, since the chmod that follows may overwrite errno.
    const int err = errno;
    chmod(dir.path().c_str(), 0755);
    // The directory refuses the removal, so the second attempt fails too; what shows the
    // rule is the file's new mode.
    if (rc != -1) _exit(13);
    if (err != EACCES) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(Directory, ScanSkipsDotEntries) {
  ScratchDir dir;
  // Room for the longest Linux file name, 255 bytes, and its terminator; the name of 255 'n'
  // characters below fills it exactly.
  char name[256];
  arcos_dir_t d = ArcOS_DirOpen(dir.path().c_str());
  ASSERT_NE(d, nullptr);
  // Only "." and "..": nothing at once, and nothing on asking again.
  EXPECT_EQ(ArcOS_DirRead(d, name), -1);
  EXPECT_EQ(ArcOS_DirRead(d, name), -1);
  EXPECT_EQ(ArcOS_DirClose(d), 0);

  const std::string longest(255, 'n');
  const std::set<std::string> names = {"a.txt", ".hidden", "sub", longest};
  for (const std::string& n : names) Touch(dir.File(n));
  d = ArcOS_DirOpen(dir.path().c_str());
  ASSERT_NE(d, nullptr);
  std::set<std::string> seen;
  while (ArcOS_DirRead(d, name) == 0) seen.insert(name);
  // Directory order is unspecified, hence the sets. ".hidden" must be among the names: only "."
  // and ".." are skipped, not every name with a leading dot.
  EXPECT_EQ(seen, names);
  EXPECT_EQ(ArcOS_DirClose(d), 0);

  EXPECT_EQ(ArcOS_DirOpen(dir.File("missing").c_str()), nullptr);
  EXPECT_EQ(ArcOS_DirClose(nullptr), 0);
}

TEST(TempName, UniqueNameInTheDirectoryWithACutPrefix) {
  ScratchDir dir;
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    char* name = ArcOS_tempnam(dir.path().c_str(), "vekprefix");
    ASSERT_NE(name, nullptr);
    const fs::path p(name);
    // The caller owns the returned name and releases it with free; p already holds a copy.
    std::free(name);
    EXPECT_EQ(p.parent_path(), dir.path());
    // The prefix is cut to five characters: "vekprefix" gives "vekpr".
    EXPECT_EQ(p.filename().string().substr(0, 5), "vekpr");
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(seen.insert(p.string()).second) << p;
    Touch(p.string());  // taken names must not come back
  }
  char* name = ArcOS_tempnam((dir.path() + "/").c_str(), "ab");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fs::path(name).parent_path(), dir.path());
  EXPECT_EQ(fs::path(name).filename().string().substr(0, 2), "ab");
  std::free(name);
}

TEST(TempName, UnusableDirectoryFallsBackToTheTemporaryDirectory) {
  ScratchDir dir;
  {
    ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
    char* name = ArcOS_tempnam(dir.File("missing").c_str(), "x");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(fs::path(name).parent_path(), dir.path());
    std::free(name);
  }
  ScopedEnv tmpdir("TMPDIR", nullptr);
  // With no directory, no prefix and no TMPDIR, the last resort is P_tmpdir.
  char* name = ArcOS_tempnam(nullptr, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fs::path(name).parent_path(), P_tmpdir);
  std::free(name);
}

TEST(Files, OffsetsBeyondFourGigabytes) {
  ScratchDir dir;
  const std::string file = dir.File("big");
  vek::os::UniqueFd fd(open(file.c_str(), O_CREAT | O_RDWR, 0600));
  ASSERT_TRUE(fd.valid());
  // This is 5368709127. Cut to 32 bits it would be 1073741831, so a narrow offset anywhere would
  // fail the checks. The shift is done in ArcBigInt because 5 << 30 overflows a 32-bit int.
  const ArcBigInt far = (ArcBigInt{5} << 30) + 7;  // sparse: costs no space
  EXPECT_EQ(ArcOS_lseek(fd.get(), far, SEEK_SET), far);
  ASSERT_EQ(write(fd.get(), "z", 1), 1);
  struct stat st {};
  EXPECT_EQ(ArcOS_fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_size, far + 1);
  EXPECT_EQ(ArcOS_lseek(fd.get(), -1, SEEK_END), far);
  fd.Reset();

  EXPECT_EQ(ArcOS_stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, far + 1);
  const vek::os::UniqueFile f(std::fopen(file.c_str(), "rb"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ArcOS_fseek(f.get(), far, SEEK_SET), 0);
  EXPECT_EQ(ArcOS_ftell(f.get()), far);
  EXPECT_EQ(std::fgetc(f.get()), 'z');

  errno = 0;
  EXPECT_EQ(ArcOS_stat(dir.File("missing").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Files, StatvfsGivesTheFileSystemFigures) {
  struct statvfs expected {};
  ASSERT_EQ(statvfs("/", &expected), 0);
  vekos_statvfs got{};
  ASSERT_EQ(ArcOS_statvfs("/", &got), 0);
  // f_frsize, not f_bsize, is the unit in which f_blocks and f_bfree are counted.
  EXPECT_EQ(got.blk_size, expected.f_frsize);
  EXPECT_EQ(got.blks_total, expected.f_blocks);
  // Free counts may move between the two calls on a busy machine; totals do not. The free
  // count is of all free blocks, those kept for the privileged user included.
  EXPECT_LE(got.blks_free, got.blks_total);
  EXPECT_NEAR(static_cast<double>(got.blks_free), static_cast<double>(expected.f_bfree),
              0.01 * static_cast<double>(expected.f_blocks) + 1024);
  EXPECT_EQ(got.files_total, expected.f_files);
  EXPECT_LE(got.files_free, got.files_total);
  // id[1] holds the high 32 bits and id[0] the low ones: id[0] = 2 with id[1] = 1 stands for
  // 0x100000002.
  const uint64_t fsid = (uint64_t{got.id[1]} << 32) | got.id[0];
  EXPECT_EQ(fsid, static_cast<uint64_t>(expected.f_fsid));
  EXPECT_EQ(ArcOS_statvfs("/nonexistent/vek", &got), -1);
}

TEST(Files, LinksAndWorkingDirectory) {
  ScratchDir dir;
  Touch(dir.File("target"));
  EXPECT_EQ(ArcOS_symlink("target", dir.File("link").c_str()), 0);
  char buf[64] = {};
  // readlink adds no terminator. The zeroed buffer and the size reduced by one leave a zero byte
  // after the 6 characters of "target".
  EXPECT_EQ(ArcOS_readlink(dir.File("link").c_str(), buf, sizeof buf - 1), 6);
  EXPECT_STREQ(buf, "target");

  const fs::path before = fs::current_path();
  EXPECT_EQ(ArcOS_chdir(dir.path().c_str()), 0);
  // current_path gives a path with symbolic links resolved, so the scratch path must be resolved
  // before comparing.
  EXPECT_EQ(fs::current_path(), fs::canonical(dir.path()));
  EXPECT_EQ(ArcOS_chdir("/nonexistent/vek"), -1);
  fs::current_path(before);

  // The initial text shows that the call itself writes the empty string.
  char path[16] = "unchanged";
  EXPECT_EQ(ArcOS_GetPathName(path, sizeof path), 0);
  EXPECT_STREQ(path, "");
}

}  // namespace
