/*
 * Checks the fixed installation paths that the library writes into a caller's buffer, both the
 * directories and the files found by command code. Each call returns the length of the path
 * without its terminator, or 0 when there is no path or the buffer is too small. The tables hold
 * the complete expected strings, so a change of base directory has to be made here as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "vekxq.h"

namespace {

TEST(InstallationPaths, DirectoriesLieUnderTheBase) {
  struct Case {
    int32_t (*fn)(char*, int32_t);
    const char* path;
  };
  const Case cases[] = {
      {&VekXQ_GetExecDir, "/opt/varnel/bin/"},
      {&VekXQ_GetBaseDir, "/opt/varnel/"},
      {&VekXQ_GetBinDir, "/opt/varnel/bin/"},
      {&VekXQ_GetBinSrvrDir, "/opt/varnel/bin/srvr/"},
      {&VekXQ_GetClientDir, "/opt/varnel/client/"},
      {&VekXQ_GetConfigDir, "/opt/varnel/config/"},
      {&VekXQ_GetExitDir, "/opt/varnel/bin/exits/"},
      {&VekXQ_GetFontDir, "/opt/varnel/font/"},
      {&VekXQ_GetFontMapsDir, "/opt/varnel/font/maps/"},
      {&VekXQ_GetLibDir, "/opt/varnel/lib/"},
      {&VekXQ_GetLocaleDir, "/opt/varnel/locale/"},
      {&VekXQ_GetNullDir, "/dev/null"},
  };
  for (const Case& c : cases) {
    char buf[4096];
    EXPECT_EQ(static_cast<int32_t>(std::strlen(c.path)), c.fn(buf, sizeof buf)) << c.path;
    EXPECT_STREQ(c.path, buf);
  }
  char buf[4096];
  // A written-out number checks the length independently of strlen and the table.
  EXPECT_EQ(22, VekXQ_GetFontMapsDir(buf, sizeof buf));
}

TEST(InstallationPaths, EveryCommandCode) {
  const char* const kPaths[] = {
      "/opt/varnel/bin/vekwexl",         // 0
      "/opt/varnel/bin/vekadm",          // 1
      "/opt/varnel/bin/vekadmin",        // 2
      "/opt/varnel/config/vek.ini",      // 3
      "/opt/varnel/bin/vekload",         // 4
      "/opt/varnel/bin/veklog",          // 5
      "",                                // 6: no path
      "/opt/varnel/bin/vekpdoci",        // 7
      "/opt/varnel/bin/vekpdump",        // 8
      "/opt/varnel/bin/vekpprnt",        // 9
      "/opt/varnel/bin/vekprt",          // 10
      "",                                // 11: no path
      "/opt/varnel/bin/exits/vekufax",   // 12
      "/opt/varnel/bin/exits/vekuload",  // 13
      "/opt/varnel/bin/exits/vekuperm",  // 14
      "/opt/varnel/bin/exits/",          // 15: the exit directory itself
      "/opt/varnel/bin/exits/vekusdoc",  // 16
      "/opt/varnel/bin/exits/vekusec",   // 17
      "/opt/varnel/bin/exits/vekusmxc",  // 18
      "/opt/varnel/bin/exits/vekusxct",  // 19
      "/opt/varnel/bin/exits/vekutbl",   // 20
      "/opt/varnel/bin/exits/vekuupdt",  // 21
      "/opt/varnel/bin/exits/vekuprep",  // 22
      "/opt/varnel/bin/vekview",         // 23
      "",                                // 24: no path
      "/opt/varnel/bin/vekrdprt",        // 25
  };
  // The index in the table is the command code, so a new last code without a row stops the build
  // instead of reading past the end.
  static_assert(std::size(kPaths) == VEKXQ_VEKRDPRT + 1);
  for (int cmd = 0; cmd <= VEKXQ_VEKRDPRT; ++cmd) {
    char buf[4096];
    // Filling the buffer first proves that the call writes the terminator itself, even for codes
    // without a path.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(static_cast<int32_t>(std::strlen(kPaths[cmd])),
              VekXQ_GetCommandPath(cmd, buf, sizeof buf))
        << cmd;
    EXPECT_STREQ(kPaths[cmd], buf) << cmd;
  }
  char buf[4096];
  EXPECT_EQ(26, VekXQ_GetCommandPath(VEKXQ_VEKINI_CFG, buf, sizeof buf));
  // These lie just below the valid codes, just above them and far outside.
  for (int cmd : {-1, 26, 1000}) {
    std::strcpy(buf, "x");
    EXPECT_EQ(0, VekXQ_GetCommandPath(cmd, buf, sizeof buf)) << cmd;
    EXPECT_STREQ("", buf);
  }
}

TEST(InstallationPaths, NothingIsWrittenBeyondTheBuffer) {
  // The buffer is larger than the sizes passed below, so a byte written too far lands where the
  // test can see it.
  char buf[32];
  std::memset(buf, 'x', sizeof buf);
  // "/opt/varnel/config/vek.ini" needs 27 bytes with its terminator.
  EXPECT_EQ(0, VekXQ_GetCommandPath(VEKXQ_VEKINI_CFG, buf, 26));
  // A path that does not fit leaves an empty string and no partial path, so the second byte keeps
  // its filler.
  EXPECT_EQ('\0', buf[0]);
  EXPECT_EQ('x', buf[1]);
  EXPECT_EQ(26, VekXQ_GetCommandPath(VEKXQ_VEKINI_CFG, buf, 27));
  EXPECT_EQ('x', buf[27]);
  buf[0] = 'x';
  // With size 0 there is no room even for a terminator, so the first byte must stay untouched.
  EXPECT_EQ(0, VekXQ_GetNullDir(buf, 0));
  EXPECT_EQ('x', buf[0]);
}

}  // namespace
