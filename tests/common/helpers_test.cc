// The shared helpers where they matter to every user: a scratch directory that cannot be
// made names no path (so nothing lands elsewhere), one that was made goes with everything
// in it, a file the test cannot write fails the test, and the loopback listener reports a
// taken port and a silent wait as failures.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "loopback.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "scratch_dir_gtest.h"

namespace {

namespace fs = std::filesystem;

TEST(ScratchDir, UnusableTemporaryDirectoryLeavesNoPath) {
  vektest::ScratchDir outer;
  ASSERT_TRUE(outer.ok()) << outer.failure();
  ASSERT_TRUE(outer.Write("plain", "x"));
  // A directory that does not exist, and a file where a directory should be.
  for (const std::string& base : {outer.File("missing"), outer.File("plain")}) {
    ScopedEnv tmpdir("TMPDIR", base.c_str());
    const vektest::ScratchDir dir("t_");
    EXPECT_FALSE(dir.ok()) << base;
    EXPECT_EQ("", dir.path()) << base;
    EXPECT_EQ("", dir.File("f")) << base;
    EXPECT_FALSE(dir.Write("f", "data")) << base;
    EXPECT_NE(std::string::npos, dir.failure().find(base + "/t_XXXXXX")) << dir.failure();
  }
}

TEST(ScratchDir, IsMadeUnderTmpdirAndRemovedWithItsContents) {
  vektest::ScratchDir outer;
  ASSERT_TRUE(outer.ok()) << outer.failure();
  std::string made;
  {
    ScopedEnv tmpdir("TMPDIR", outer.path().c_str());
    const vektest::ScratchDir dir("t_");
    ASSERT_TRUE(dir.ok()) << dir.failure();
    made = dir.path();
    EXPECT_EQ(fs::path(outer.path()), fs::path(made).parent_path());
    EXPECT_EQ(0, fs::path(made).filename().string().rfind("t_", 0));
    EXPECT_EQ(fs::perms::owner_all, fs::status(made).permissions());
    ASSERT_TRUE(dir.Write("sub/deeper/f", "data"));
    // A directory the test made unwritable and unreadable still goes.
    ASSERT_EQ(0, ::chmod(dir.File("sub").c_str(), 0));
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(ScratchDir, TestWrapperFailsTheTestOnAFileItCannotWrite) {
  const vektest::TestScratchDir dir;
  ASSERT_TRUE(dir.ok()) << dir.failure();
  EXPECT_TRUE(dir.Write("plain", "x"));
  // A file where a directory of the name should be.
  bool written = true;
  EXPECT_NONFATAL_FAILURE(written = dir.Write("plain/f", "data"), "cannot write");
  EXPECT_FALSE(written);
}

TEST(LoopbackListener, TakenPortAndSilenceAreReported) {
  const vektest::LoopbackListener first;
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_NE(0, first.port());
  const vektest::LoopbackListener second(first.port());
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(EADDRINUSE, second.error());
  EXPECT_EQ(0, second.port());
  EXPECT_FALSE(second.Accept(0).valid());
  EXPECT_FALSE(first.Accept(50).valid()) << "nobody connected";
}

TEST(LoopbackListener, CarriesBytesBothWaysAndRefusesAfterClose) {
  vektest::LoopbackListener listener;
  ASSERT_TRUE(listener.ok()) << listener.error();
  vek::os::UniqueFd client = vektest::ConnectLoopback(listener.port());
  ASSERT_TRUE(client.valid());
  vek::os::UniqueFd server = listener.Accept();
  ASSERT_TRUE(server.valid());
  ASSERT_TRUE(vektest::WriteAll(client.get(), "ping", 4));
  char got[5] = {};
  ASSERT_TRUE(vektest::ReadExactly(server.get(), got, 4, 5000));
  EXPECT_STREQ("ping", got);
  EXPECT_FALSE(vektest::ReadExactly(server.get(), got, 1, 50)) << "nothing more was sent";
  client.Reset();
  EXPECT_FALSE(vektest::ReadExactly(server.get(), got, 1, 5000)) << "the client closed";
  const uint16_t port = listener.port();
  listener.Close();
  EXPECT_FALSE(vektest::ConnectLoopback(port).valid());
}

}  // namespace
