/*
 * Checks how an installation ini and the files it names become one ini-style text for a server, by
 * comparing the text, the return code and the environment left behind. The assembly tests install
 * an ini through InstalledIni and then build an Assembled, whose constructor makes the call and
 * whose destructor frees the result. The argument tests parse such a text, or a literal one, back
 * into arrays that go to ArcCFG_FreeCfgArgs. The process environment outlives each test, so a test
 * that needs a variable absent clears it first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "arccfg.h"
#include "arcprof.h"
#include "installed_ini.h"
#include "registry.h"

namespace {

// An assembled text, freed as its callers free it.
struct Assembled {
  char* text = reinterpret_cast<char*>(&text);  // proves the call stores into it
  int rc = -1;
  explicit Assembled(const char* server) { rc = ArcCFG_InitEnvironment(server, &text); }
  ~Assembled() {
    // The starting value is the member's own address, which was never allocated and must not reach
    // free; a null text may, since free ignores it.
    if (text != reinterpret_cast<char*>(&text)) std::free(text);
  }
  std::string str() const { return text ? text : "(null)"; }
};

std::string Data(const char* name) { return std::string(TEST_DATA_DIR) + "/" + name; }

TEST(ServerSectionName, NamesTheServerOrTheArchive) {
  struct Case {
    const char* server;
    const char* name;
  };
  const Case cases[] = {
      {"LOCALSRV", "@SRV@_LOCALSRV"}, {"", "@SRV@_ARCHIVE"}, {nullptr, "@SRV@_ARCHIVE"}};
  for (const Case& c : cases) {
    char buf[64];
    // The result is the length without the terminator: 6 characters of prefix plus 8 of LOCALSRV
    // give 14.
    EXPECT_EQ(static_cast<int32_t>(std::strlen(c.name)),
              ArcCFG_GetSectionName(c.server, buf, sizeof buf));
    EXPECT_STREQ(c.name, buf);
  }
}

TEST(ServerSectionName, NeverWritesBeyondTheBuffer) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  const std::string long_name(100, 'S');
  // The call is told of 8 bytes although 16 exist, so buf[8] acts as a guard byte that must keep
  // its 'x'. A name that does not fit yields 0 and an empty string, not a cut name.
  EXPECT_EQ(0, ArcCFG_GetSectionName(long_name.c_str(), buf, 8));
  EXPECT_EQ('\0', buf[0]);
  EXPECT_EQ('x', buf[8]);
  EXPECT_EQ(14, ArcCFG_GetSectionName("LOCALSRV", buf, 15));  // exactly fits
  // 14 characters fit into 14 bytes only without their terminator, so this counts as too small.
  EXPECT_EQ(0, ArcCFG_GetSectionName("LOCALSRV", buf, 14));
}

class ServerConfig : public ::testing::Test {
 protected:
  InstalledIni ini_{InstalledIni::Fixture("vek.ini")};
};

TEST_F(ServerConfig, AssemblesAnInstanceFromItsThreeFiles) {
  // Values left by the shell or an earlier test would let the getenv checks below pass without the
  // call setting anything.
  unsetenv("VEKCFG_INSTANCE_DIR");
  unsetenv("VEKCFG_TMP_DIR");
  Assembled a("LOCALSRV");
  ASSERT_EQ(0, a.rc);
  // The server's own section comes first, then one section per file it names. The list files turn
  // into a count and keys numbered from 1, as in DBFS_NUM=3 with DBFS1 to DBFS3, and a blank line
  // closes each section.
  const std::string expected =
      "[@SRV@_LOCALSRV]\n"
      "HOST=localhost\n"
      "PROTOCOL=2\n"
      "PORT=1450\n"
      "DIRECTORY=/var/varnel/arch\n"
      "SRVR_INSTANCE=LOCALSRV\n"
      "SRVR_INSTANCE_OWNER=root\n"
      "SRVR_XQ_CFG=" +
      Data("vek.cfg") +
      "\n"
      "SRVR_DB_CFG=" +
      Data("vek.dbfs") +
      "\n"
      "SRVR_SM_CFG=" +
      Data("vek.cache") +
      "\n"
      "SRVR_FLAGS_SECURITY_EXIT=1\n"
      "\n"
      "[CFG]\n"
      "VEKCFG_INSTANCE_DIR=/var/varnel/localsrv\n"
      "VEKCFG_TMP_DIR=/var/varnel/tmp\n"
      "\n"
      "[DBFS]\n"
      "DBFS_NUM=3\n"
      "DBFS1=/var/varnel/db1 SMS\n"
      "DBFS2=/var/varnel/db2 SMS\n"
      "DBFS3=/var/varnel/db3 SMS\n"
      "\n"
      "[CACHE]\n"
      "SMFS_NUM=2\n"
      "SMFS1=/var/varnel/cache1\n"
      "SMFS2=/var/varnel/cache2\n"
      "\n";
  EXPECT_EQ(expected, a.str());
  ASSERT_NE(nullptr, std::getenv("VEKCFG_INSTANCE_DIR"));
  EXPECT_STREQ("/var/varnel/localsrv", std::getenv("VEKCFG_INSTANCE_DIR"));
  ASSERT_NE(nullptr, std::getenv("VEKCFG_TMP_DIR"));
  EXPECT_STREQ("/var/varnel/tmp", std::getenv("VEKCFG_TMP_DIR"));
  EXPECT_EQ(nullptr, std::getenv("VEKCFG_SPACED"));

  // Assembling again leaves the environment's strings in place.
  const char* before = std::getenv("VEKCFG_TMP_DIR");
  Assembled again("LOCALSRV");
  EXPECT_EQ(0, again.rc);
  // On char pointers EXPECT_EQ compares addresses, so even an equal value stored anew elsewhere
  // would fail; pointers from an earlier getenv must stay valid.
  EXPECT_EQ(before, std::getenv("VEKCFG_TMP_DIR"));
}

TEST_F(ServerConfig, EmptyServerNameReadsTheArchiveSection) {
  // The cast gives both elements the type const char*; a bare nullptr would keep the list's type
  // from being deduced.
  for (const char* server : {"", static_cast<const char*>(nullptr)}) {
    Assembled a(server);
    EXPECT_EQ(0, a.rc);
    EXPECT_EQ("[@SRV@_ARCHIVE]\nHOST=archive.example\nPORT=1445\n\n", a.str());
  }
}

TEST(ServerConfigNames, LongServerNameReadsItsOwnSection) {
  const std::string server(3000, 'L');
  // The nameless section is a decoy: if the long name failed to fit and became an empty section
  // name, the lookup would find HOST=nameless.
  InstalledIni installed("[]\nHOST=nameless\n\n[@SRV@_" + server + "]\nHOST=far\n");
  Assembled a(server.c_str());
  EXPECT_EQ(0, a.rc);
  EXPECT_EQ("[@SRV@_" + server + "]\nHOST=far\n\n", a.str());
}

TEST_F(ServerConfig, UnknownServerGivesAnEmptyText) {
  Assembled a("NOSUCH");
  EXPECT_EQ(0, a.rc);
  // An unknown server is no error, so a caller has to test the text as well as the return code.
  EXPECT_EQ(nullptr, a.text);
}

TEST_F(ServerConfig, ListsReadBackFromTheAssembledText) {
  Assembled a("LOCALSRV");
  ASSERT_EQ(0, a.rc);
  int32_t count = -1;
  char** args = nullptr;
  ASSERT_EQ(0, ArcCFG_ParseCfgBufferArgs(a.text, "DBFS", "DBFS_NUM", "DBFS%d", &count, &args));
  ASSERT_EQ(3, count);
  EXPECT_STREQ("/var/varnel/db1 SMS", args[0]);
  EXPECT_STREQ("/var/varnel/db3 SMS", args[2]);
  ArcCFG_FreeCfgArgs(count, args);

  // Both outputs still hold the freed list's values here, so the checks show that a missing count
  // key resets them to 0 and null.
  ASSERT_EQ(0, ArcCFG_ParseCfgBufferArgs(a.text, "CACHE", "NOPE", "SMFS%d", &count, &args));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, args);
}

TEST(ServerConfigArgs, MissingItemsAreEmpty) {
  const char text[] = "[L]\nN=3\nI1=one\nI3=\"three\"\n";
  int32_t count = 0;
  char** args = nullptr;
  // Section and key match without regard to case. The absent I2 becomes an empty string, which
  // keeps I3 at index 2, and the quotes around its value are dropped.
  ASSERT_EQ(0, ArcCFG_ParseCfgBufferArgs(text, "l", "n", "I%d", &count, &args));
  ASSERT_EQ(3, count);
  EXPECT_STREQ("one", args[0]);
  EXPECT_STREQ("", args[1]);
  EXPECT_STREQ("three", args[2]);
  ArcCFG_FreeCfgArgs(count, args);
  ArcCFG_FreeCfgArgs(0, nullptr);
  // A format is a key name, never a printf format of its own.
  ASSERT_EQ(0, ArcCFG_ParseCfgBufferArgs(text, "L", "N", "%s%n%d", &count, &args));
  EXPECT_EQ(3, count);
  ArcCFG_FreeCfgArgs(count, args);
}

// Each failure code with the state it leaves.
TEST(ServerConfigFailures, ReportTheirCodesAndReturnNoText) {
  const std::string bad_cfg = std::string(TEST_BINARY_DIR) + "/bad_entry.cfg";
  const std::string bad_list = std::string(TEST_BINARY_DIR) + "/bad_entry.dbfs";
  // Each temporary stream closes at the end of its statement, so the data is on file before the
  // call reads it. The good entry precedes the broken one and is therefore exported before the
  // failure.
  std::ofstream(bad_cfg) << "VEKCFG_GOOD=1\nVEKCFG_BROKEN=a\rb\n";
  std::ofstream(bad_list) << "/var/varnel/db1\n/var/varnel/\rdb2\n";
  const std::string ini = InstalledIni::Fixture("vek.ini") +
                          "\n[@SRV@_BADKEY]\nHOST=split\rhost\n"
                          "\n[@SRV@_BADCFG]\nSRVR_XQ_CFG=" +
                          bad_cfg +
                          "\nSRVR_DB_CFG=@DATA@/vek.dbfs\nSRVR_SM_CFG=@DATA@/vek.cache\n"
                          "\n[@SRV@_BADLIST]\nSRVR_XQ_CFG=@DATA@/vek.cfg\nSRVR_DB_CFG=" +
                          bad_list +
                          "\nSRVR_SM_CFG=@DATA@/vek.cache\n"
                          "\n[@SRV@_NOFILE]\nSRVR_XQ_CFG=@DATA@/missing.cfg\n";
  InstalledIni installed(ini);
  struct Case {
    const char* server;
    int rc;
  };
  const Case cases[] = {
      {"NOSM", ARCCFG_RC_FILE_OPEN},       // SRVR_XQ_CFG set, SRVR_SM_CFG missing
      {"NOFILE", ARCCFG_RC_FILE_OPEN},     // names a file that is not there
      {"BADKEY", ARCCFG_RC_KEY_STORE},     // a value that would break its line
      {"BADCFG", ARCCFG_RC_ENTRY_STORE},   // the same inside the product configuration
      {"BADLIST", ARCCFG_RC_ENTRY_STORE},  // and inside a file-system list
  };
  for (const Case& c : cases) {
    Assembled a(c.server);
    EXPECT_EQ(c.rc, a.rc) << c.server;
    EXPECT_EQ(nullptr, a.text) << c.server;
  }
  // Variables put into the environment before the failure stay there.
  EXPECT_STREQ("1", std::getenv("VEKCFG_GOOD"));
  std::remove(bad_cfg.c_str());
  std::remove(bad_list.c_str());
}

TEST(ServerConfigFailures, RegistryIsNotAvailable) {
  char* text = reinterpret_cast<char*>(&text);
  EXPECT_EQ(ARCCFG_RC_NO_REGISTRY, ArcCFGP_InitEnvironmentRegistry("LOCALSRV", &text));
  EXPECT_EQ(nullptr, text);
}

TEST(ServerConfigFailures, MissingInstallationIniGivesAnEmptyText) {
  InstalledIni installed("");
  // Deleting the file after installing it makes the call meet a missing ini, not an empty one; the
  // outcome equals that of an unknown server.
  std::filesystem::remove(InstalledIni::kFile);
  Assembled a("LOCALSRV");
  EXPECT_EQ(0, a.rc);
  EXPECT_EQ(nullptr, a.text);
}

}  // namespace
