// The message router: typed inserts, the echo without a server, the unknown row, a bad type
// letter, the console line and the tests' own log program, the system-log request of a
// network server against the scripted server, and, as root, the log program's ids and mask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcmsgs.h"
#include "arcpriv.h"
#include "client_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "scratch_dir.h"

namespace {

using requeststest::ConsoleFile;
using requeststest::FakeVekLog;
using requeststest::ProcessIds;

// Rows of the message table the tests log.
constexpr int32_t kLoginRow = 13;  // "Login: %1$s", logged
constexpr int32_t kPopenRow = 85;  // "popen failed for command >%1$s<.  errno=%2$s", echoed
constexpr int32_t kUnknownRow = 5000;

struct LocalRecord {
  LocalRecord() : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    std::strcpy(srvr->msg_info.userid, "ALICE");
    std::strcpy(srvr->msg_info.acct_info, "acct7");
    srvr->msg_info.log_id = 4711;
    srvr->msg_func = [](void* pri, const char* text) {
      static_cast<std::vector<std::string>*>(pri)->push_back(text);
      return 0;
    };
    srvr->pri_msg_cb = &echoed;
  }
  ArcServer* get() { return srvr.get(); }
  std::vector<std::string> echoed;
  std::unique_ptr<ArcServer> srvr;
};

class Router : public ::testing::Test {
 protected:
  void SetUp() override { vek::sadb::testing::Clear(); }
  ConsoleFile console_;
  FakeVekLog veklog_;
};

TEST_F(Router, EchoesWithoutAServerToStandardError) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Msg(nullptr, kPopenRow, 'S', "ls", 'I', 5, 'V'));
  EXPECT_EQ("popen failed for command >ls<.  errno=5\n", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ("", console_.Text());
  EXPECT_EQ("", veklog_.Text());
}

TEST_F(Router, FormatsEveryInsertTypeAndCutsLongTexts) {
  LocalRecord r;
  const std::string long_text(600, 'x');
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Msg(r.get(), kPopenRow, 'S', long_text.c_str(), 'B',
                                  static_cast<long long>(-1234567890123LL), 'V'));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Msg(r.get(), kPopenRow, 'D', 2.5, 'N', 7, 'V'));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Msg(r.get(), kPopenRow, 'I', -3, 'V'));
  ASSERT_EQ(3u, r.echoed.size());
  EXPECT_EQ("popen failed for command >" + std::string(512, 'x') + "<.  errno=-1234567890123",
            r.echoed[0]);
  EXPECT_EQ("popen failed for command >2.500<.  errno=7", r.echoed[1]);
  EXPECT_EQ("popen failed for command >-3<.  errno=", r.echoed[2]);
}

TEST_F(Router, AnUnknownRowGoesToTheConsoleAndTheLogProgram) {
  LocalRecord r;
  // A local server has no System Log group to store the row in.
  EXPECT_EQ(ARCCS_FAILED, ArcCS_Msg(r.get(), kUnknownRow, 'S', "unused", 'V'));
  const std::string line = console_.Text();
  EXPECT_EQ(0u, line.find("veksockd (ARCHIVE): ")) << line;
  EXPECT_NE(std::string::npos, line.find(" 4711 ALICE acct7 4 5000 Message Error\n")) << line;
  const std::string log = veklog_.Text();
  for (const char* want :
       {"argc=10\n", "arg1=ARCHIVE\n", "arg3=4711\n", "arg4=ALICE\n", "arg5=acct7\n", "arg6=4\n",
        "arg7=5000\n", "arg8=Message Error\n", "arg9=\n", "umask=077\n", "end\n"}) {
    EXPECT_NE(std::string::npos, log.find(want)) << want << " in " << log;
  }
  // The time travels as the console shows it.
  const size_t at = log.find("arg2=");
  ASSERT_NE(std::string::npos, at);
  const std::string time = log.substr(at + 5, log.find('\n', at) - at - 5);
  EXPECT_NE(std::string::npos, line.find("): " + time + " 4711 ")) << line;
}

TEST_F(Router, ABadTypeLetterWritesNothingAndStartsNoChild) {
  LocalRecord r;
  for (int bad : {int{'Q'}, int{'T'}, int{'s'}, 0}) {
    EXPECT_EQ(ARCCS_FAILED, ArcCS_Msg(r.get(), kUnknownRow, 'S', "x", bad, 1, 'V')) << bad;
  }
  EXPECT_EQ("", console_.Text());
  EXPECT_EQ("", veklog_.Text());
  EXPECT_TRUE(r.echoed.empty());
}

TEST_F(Router, AMessageRaisedWhileStoringIsNotStoredAgain) {
  LocalRecord r;
  r.srvr->con_info.flags1 = SRVR_FLAGS_SYSLOG_WRITE;
  // Under the guard the console line and the log program are the only way out.
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Msg(r.get(), kLoginRow, 'S', "client", 'V'));
  EXPECT_NE(std::string::npos, console_.Text().find(" Login: client\n"));
  EXPECT_NE(std::string::npos, veklog_.Text().find("arg8=Login: client\n"));
}

TEST_F(Router, ANetworkServerIsAskedWithRequest91) {
  using namespace clienttest;
  ServerRecord rec(0);
  const Bytes header = RequestHeader(rec.get(), XPORT_SYSLOG_ADD, 2);
  const uint32_t levels = rec.levels();
  ScriptedServer server({[&](Conn& conn) {
    Record got;
    ASSERT_TRUE(conn.ReadRecord(&got));
    ASSERT_GE(got.bytes.size(), header.size());
    EXPECT_EQ(
        vek::xdr::testing::ToHex(header),
        vek::xdr::testing::ToHex(Bytes(got.bytes.begin(), got.bytes.begin() + header.size())));
    vek::xdr::testing::MemStream s(ARCXDR_OP_DECODE, levels);
    s.Feed(got.bytes);
    ArcXPortRequest req{};
    ASSERT_NE(0, ArcXPORTP_XDRRequest(s.get(), &req));
    EXPECT_EQ(XPORT_SYSLOG_ADD, req.func);
    const ArcXPortSysLogHeader& h = req.parms.SysLogAdd.u.Header;
    EXPECT_EQ(1, req.parms.SysLogAdd.msg);  // the header record
    EXPECT_EQ(kLoginRow, h.msg);
    ASSERT_EQ(1, h.flds_num);
    EXPECT_EQ('S', h.flds[0].type);
    EXPECT_STREQ("client", h.flds[0].str);
    EXPECT_EQ(0, h.is_func);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
    conn.SendRecord(got.id,
                    ResponseHeader(ARCCS_OKAY, XPORT_SYSLOG_ADD, levels, ARCXPORT_RESP_CLOSE));
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Msg(rec.get(), kLoginRow, 'S', "client", 'V'));
  EXPECT_EQ(1, server.Join());
  // The server took a message of no severity: no console line.
  EXPECT_EQ("", console_.Text());
  EXPECT_EQ("", veklog_.Text());
}

TEST_F(Router, TheLogProgramRunsWithTheProcesssIdsInsideARequest) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  LocalRecord r;
  r.srvr->con_info.u.local.uid = 65534;
  r.srvr->con_info.u.local.gid = 65534;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(r.get()));
  EXPECT_EQ(65534u, geteuid());
  EXPECT_EQ(ARCCS_FAILED, ArcCS_Msg(r.get(), kUnknownRow, 'V'));
  // The request's ids are back for the rest of the request.
  EXPECT_EQ(65534u, geteuid());
  EXPECT_EQ(65534u, getegid());
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(r.get(), ARCCS_OKAY));
  EXPECT_EQ(0u, geteuid());
  const std::string log = veklog_.Text();
  EXPECT_NE(std::string::npos, log.find("umask=077\nuid=0 euid=0\n")) << log;
}

// A descriptor of the process that lacks close-on-exec does not reach the log program, and
// the log program's child is gone when the call returns.
TEST_F(Router, TheLogProgramGetsNoDescriptorAndLeavesNoChild) {
  const int fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(fd, 3);
  LocalRecord r;
  EXPECT_EQ(ARCCS_FAILED, ArcCS_Msg(r.get(), kUnknownRow, 'V'));
  ::close(fd);
  const std::string log = veklog_.Text();
  EXPECT_NE(std::string::npos, log.find("\nfds=\n")) << log;
  // No zombie: nothing is left to reap.
  EXPECT_GE(0, ::waitpid(-1, nullptr, WNOHANG));
}

// A process running as another user with a super-user server (a set-user-id program): the
// log program runs as that user, and the request gets its super-user ids back after it,
// group included.
TEST_F(Router, ASuperUserRequestGetsItsIdsBackAfterTheLogProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // The log program, running as that user, appends to its record file.
  const char* record = std::getenv("VEK_TEST_VEKLOG_RECORD");
  ASSERT_NE(nullptr, record);
  std::ofstream(record).flush();
  ASSERT_EQ(0, ::chmod(record, 0666));
  ProcessIds ids(65534, 0, 0, 65534, 0, 65534);
  ASSERT_TRUE(ids.ok());
  LocalRecord r;
  r.srvr->con_info.u.local.uid = 0;
  r.srvr->con_info.u.local.gid = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(r.get()));
  EXPECT_EQ(ARCCS_FAILED, ArcCS_Msg(r.get(), kUnknownRow, 'V'));
  EXPECT_EQ(0u, geteuid());
  EXPECT_EQ(0u, getegid());
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(r.get(), ARCCS_OKAY));
  EXPECT_EQ(65534u, geteuid());
  EXPECT_EQ(65534u, getegid());
  const std::string log = veklog_.Text();
  EXPECT_NE(std::string::npos, log.find("uid=65534 euid=65534\n")) << log;
}

TEST(SystemLogFile, IsCreatedAnewAndNeverThroughALinkOrAnOldFile) {
  vektest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ScopedEnv tmp("VEK_TMP", (dir.path() + "/").c_str());
  char path[4096];
  ASSERT_NE(nullptr, ArcPRIV_CreateTmpFileName(path, sizeof path, "SYSLOG", nullptr));
  const std::string target = dir.File("target");
  ASSERT_EQ(0, symlink(target.c_str(), path));
  std::string name = "x";
  EXPECT_EQ(-1, vek::requests::testing::CreateSystemLogFile(&name));
  EXPECT_EQ("", name);
  struct stat st {};
  EXPECT_NE(0, lstat(target.c_str(), &st));  // nothing made through the link
  ASSERT_EQ(0, unlink(path));
  ASSERT_TRUE(dir.Write(std::string(path).substr(dir.path().size() + 1), "old"));
  EXPECT_EQ(-1, vek::requests::testing::CreateSystemLogFile(&name));
  ASSERT_EQ(0, unlink(path));
  const int fd = vek::requests::testing::CreateSystemLogFile(&name);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(path, name);
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  close(fd);
  unlink(path);
}

}  // namespace
