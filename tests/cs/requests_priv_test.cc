// Private paths from the environment, and connection information from a test vek.ini put
// into the installation's configuration directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "arcos.h"
#include "arcpriv.h"
#include "installed_ini.h"
#include "scoped_env.h"

namespace {

// Checks which directory and file name the private path functions choose from the environment, and
// what connection information they read from an ini. The path tests put the variables in place
// with ScopedEnv objects that live for one case, then hand over their own buffer and compare the
// text left in it. The ConnectionInfo tests share a fixture that installs kIni and zeroes info_
// for each test. A test may preset info_ before the call, and TearDown frees the strings that a
// local connection left in it.
struct PathCase {
  const char* vek_tmp;
  const char* temp;
  const char* tmp;
  const char* print_path;
  int32_t dir_num;
  bool print;
  const char* expected;  // null: the call fails
};

TEST(PrivatePaths, ChooseTheDirectoryByTheRules) {
  // For printing, "/a:/b/" gives "/a/" for number 1, with a slash added, and the whole list for 0;
  // an empty entry gives "/", and a number past the end fails. Temporary directories are looked up
  // in the order VEK_TMP, TEMP, TMP, then "/tmp/", taking the first entry of a list. Printing has
  // no such fallback: with only TEMP set it fails.
  const PathCase cases[] = {
      {nullptr, nullptr, nullptr, "/a:/b/", 2, true, "/b/"},
      {nullptr, nullptr, nullptr, "/a:/b/", 3, true, nullptr},
      {nullptr, nullptr, nullptr, "/a:/b/", 1, true, "/a/"},
      {nullptr, nullptr, nullptr, "/a:/b/", 0, true, "/a:/b/"},
      {nullptr, nullptr, nullptr, "/a::/c", 2, true, "/"},
      {nullptr, nullptr, nullptr, nullptr, 1, false, "/tmp/"},
      {nullptr, nullptr, nullptr, nullptr, 2, true, nullptr},
      {"/v1:/v2", "/t", nullptr, nullptr, 1, false, "/v1/"},
      {nullptr, "/t", "/u", nullptr, 1, false, "/t/"},
      {nullptr, nullptr, "/u/", nullptr, 1, false, "/u/"},
      {nullptr, "/t", nullptr, nullptr, 2, true, nullptr},
  };
  for (const PathCase& c : cases) {
    // All four variables are set in each case, so a value from the surrounding environment or the
    // case before cannot decide the result.
    ScopedEnv a("VEK_TMP", c.vek_tmp), b("TEMP", c.temp), d("TMP", c.tmp),
        e("VEK_PRINT_PATH", c.print_path);
    char dir[256];
    const char* got =
        c.print ? ArcPRIV_PrintDir(dir, sizeof dir, c.dir_num) : ArcPRIV_TmpDir(dir, sizeof dir);
    if (c.expected == nullptr) {
      // print_path is null in some failing cases; a gtest message writes "(null)" for a null
      // pointer.
      EXPECT_EQ(nullptr, got) << c.print_path << " " << c.dir_num;
    } else {
      ASSERT_NE(nullptr, got) << c.expected;
      EXPECT_STREQ(c.expected, got);
    }
  }
}

TEST(PrivatePaths, CutsToTheCallersBuffer) {
  ScopedEnv a("VEK_TMP", "/abcdefgh"), b("TEMP", nullptr), c("TMP", nullptr);
  // Six bytes hold "/abc", the closing slash and the terminating null, so the path is shortened to
  // keep the slash.
  char dir[6];
  ASSERT_NE(nullptr, ArcPRIV_TmpDir(dir, sizeof dir));
  EXPECT_STREQ("/abc/", dir);
}

TEST(PrivatePaths, FileNamesCarryProcessThreadAndExtras) {
  ScopedEnv a("VEK_TMP", nullptr), b("TEMP", nullptr), c("TMP", nullptr),
      d("VEK_PRINT_PATH", "/p1:/p2");
  const std::string stem = "VEK." + std::to_string(getpid()) + "." +
                           std::to_string(static_cast<long long>(ArcOS_GetThreadID()));
  char file[512];
  // A null extra adds nothing: only ".SYSLOG" follows the stem.
  ASSERT_NE(nullptr, ArcPRIV_CreateTmpFileName(file, sizeof file, "SYSLOG", nullptr));
  EXPECT_EQ("/tmp/" + stem + ".SYSLOG", std::string(file));
  ASSERT_NE(nullptr, ArcPRIV_CreatePrintFileName(file, sizeof file, 2, "a", "b"));
  EXPECT_EQ("/p2/" + stem + ".a.b", std::string(file));
  EXPECT_EQ(nullptr, ArcPRIV_CreatePrintFileName(file, sizeof file, 3, nullptr, nullptr));
  // A name that does not fit is no name.
  EXPECT_EQ(nullptr, ArcPRIV_CreateTmpFileName(file, 12, nullptr, nullptr));
}

// A test reaches a section by the part after the underscore, such as PLAIN or TUNED; the empty
// name gets the port of the ARCHIVE section.
constexpr const char* kIni =
    "[@SRV@_ARCHIVE]\n"
    "PORT=1445\n"
    "\n"
    "[@SRV@_PLAIN]\n"
    "\n"
    "[@SRV@_TUNED]\n"
    "HOST=tuned.example\n"
    "PORT=1460\n"
    "COMPRESS=0\n"
    "COMPRESS_MISC=0\n"
    "COMPRESS_DOCQ=1\n"
    "DISCONNECT=1\n"
    "\n"
    "[@SRV@_LOCAL]\n"
    "PROTOCOL=1\n"
    "PORT=1470\n"
    "SRVR_INSTANCE=INST1\n"
    "SRVR_FLAGS_DISCONNECT=0\n"
    "SRVR_FLAGS_SECURITY_EXIT=1\n"
    "SRVR_FLAGS_IGNORE_PASSWD_MAX=1\n"
    "\n"
    "[@SRV@_BADNET]\n"
    "PROTOCOL=3\n";

class ConnectionInfo : public ::testing::Test {
 protected:
  // The type tells which member of u is in use, so the two strings are released only for a local
  // connection. The caller owns them.
  void TearDown() override {
    if (info_.type == ARC_CONNECT_LOCAL) {
      std::free(info_.u.local.xq_name);
      std::free(info_.u.local.xq_cfg);
    }
  }
  InstalledIni ini_{kIni};
  ArcConnectInfo info_{};
};

TEST_F(ConnectionInfo, AClientWithoutKeysGetsTheDefaults) {
  ASSERT_EQ(ARCCS_OKAY, ArcPRIV_GetServerConnectionInfo("PLAIN", 0, &info_));
  EXPECT_EQ(ARC_CONNECT_TCPIP, info_.type);
  EXPECT_EQ(0x50100000u, info_.flags1);
  EXPECT_EQ(0x50345u | SRVR_FLAGS2_NO_COMPRESS_DOCQ, info_.flags2);
  // The section has no HOST key, so the server name itself becomes the host name, and the port
  // stays 0.
  EXPECT_STREQ("PLAIN", info_.u.net.hostname);
  EXPECT_EQ(0, info_.u.net.u.tcpip.port);
}

TEST_F(ConnectionInfo, TheEmptyNameIsTheArchiveOnThisMachine) {
  ASSERT_EQ(ARCCS_OKAY, ArcPRIV_GetServerConnectionInfo("", 0, &info_));
  EXPECT_STREQ("localhost", info_.u.net.hostname);
  EXPECT_EQ(1445, info_.u.net.u.tcpip.port);
}

TEST_F(ConnectionInfo, ClientKeysSetTheirBitsAndACallersPortSurvives) {
  // Type and port are preset by the caller; 2000 must win over PORT=1460 in the section.
  info_.type = ARC_CONNECT_TCPIP;
  info_.u.net.u.tcpip.port = 2000;
  ASSERT_EQ(ARCCS_OKAY, ArcPRIV_GetServerConnectionInfo("TUNED", 0, &info_));
  EXPECT_STREQ("tuned.example", info_.u.net.hostname);
  EXPECT_EQ(2000, info_.u.net.u.tcpip.port);
  // COMPRESS=0, COMPRESS_MISC=0 and DISCONNECT=1 each add one bit to the default flags.
  // COMPRESS_DOCQ=1 drops the bit that the defaults carry in flags2.
  const ArcConnectFlags1 f1 =
      SRVR_FLAGS_NO_COMPRESS | SRVR_FLAGS_NO_COMPRESS_MISC | SRVR_FLAGS_CLOSE_AFTER_REQUEST;
  EXPECT_EQ(0x50100000u | f1, info_.flags1);
  EXPECT_EQ(0x50345u, info_.flags2);
}

TEST_F(ConnectionInfo, ALocalServerKeepsItsConfigurationAndExits) {
  ASSERT_EQ(ARCCS_OKAY, ArcPRIV_GetServerConnectionInfo("LOCAL", 1, &info_));
  EXPECT_EQ(ARC_CONNECT_LOCAL, info_.type);
  ASSERT_NE(nullptr, info_.u.local.xq_name);
  EXPECT_STREQ("INST1", info_.u.local.xq_name);
  ASSERT_NE(nullptr, info_.u.local.xq_cfg);
  EXPECT_NE(nullptr, std::strstr(info_.u.local.xq_cfg, "SRVR_INSTANCE=INST1"));
  // Exact equality also shows that SRVR_FLAGS_DISCONNECT=0 adds no bit.
  EXPECT_EQ(0x50100000u | SRVR_FLAGS_SECURITY_EXIT, info_.flags1);
  EXPECT_EQ(0x50345u | SRVR_FLAGS_IGNORE_PASSWD_MAX, info_.flags2);
  // The local form carries a network part of its own, filled from the same section.
  EXPECT_EQ(ARC_CONNECT_TCPIP, info_.u.local.net.type);
  EXPECT_EQ(1470, info_.u.local.net.u.tcpip.port);
}

TEST_F(ConnectionInfo, AClientWithProtocolOneRunsTheServerLocally) {
  // The second argument is 0 here, unlike the test before, yet PROTOCOL=1 still leads to a local
  // connection.
  ASSERT_EQ(ARCCS_OKAY, ArcPRIV_GetServerConnectionInfo("LOCAL", 0, &info_));
  EXPECT_EQ(ARC_CONNECT_LOCAL, info_.type);
  EXPECT_STREQ("INST1", info_.u.local.xq_name);
}

TEST_F(ConnectionInfo, ANetworkTypeOtherThanTwoOrFourFails) {
  EXPECT_EQ(ARCCS_FAILED, ArcPRIV_GetServerConnectionInfo("BADNET", 0, &info_));
}

}  // namespace
