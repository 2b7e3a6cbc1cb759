// The socket layer's failure logs: where the error log lives, the line format, severe
// failures versus the debug log, and an error log that a planted link or FIFO in the
// temporary directory cannot redirect or block.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "arccom.h"
#include "socket_fixture.h"

using namespace socktest;

namespace {

// A connection of a type the TCP layer does not serve: a severe failure ("connect_type").
ArcCS FailSevere(ArcConnectFlags1 flags1 = 0) {
  ArcConnectInfo info = ClientInfo("127.0.0.1", 1);
  info.type = ARC_CONNECT_LOCAL;
  info.flags1 = flags1;
  ArcComHandle h = nullptr;
  return ArcCOM_ClientConnect(&h, &info, nullptr);
}

// A host name that does not resolve (without asking any name server): a minor failure.
ArcCS FailMinor(ArcConnectInfo* info, ArcConnectFlags1 flags1 = 0) {
  *info = ClientInfo((std::string(64, 'x') + ".invalid").c_str(), 1);
  info->flags1 = flags1;
  ArcComHandle h = nullptr;
  return ArcCOM_ClientConnect(&h, info, nullptr);
}

// ctime without its line feed, the product, the place, the call and the error number
// (`err` when it is not -1).
bool IsLogLine(const std::string& line, const char* call, int err = -1) {
  const std::regex form(
      std::string(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d )"
                  R"(\d{4}: Varnel\(\d+\) -> )") +
      call + " rc = " + (err == -1 ? std::string(R"(-?\d+)") : std::to_string(err)) + "$");
  return std::regex_match(line, form);
}

// A connection to a server that resets it at once; `op` runs on it once the reset is in.
void OnResetConnection(const std::function<void(ArcComHandle)>& op) {
  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] {
    vek::os::UniqueFd fd = server.Accept();
    const linger abort_close{1, 0};  // close with a reset instead of a FIN
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr));
  peer.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  op(h);
  ArcCOM_ClientDisconnect(h);
}

class SockLog : public ::testing::Test {
 protected:
  ScratchDir dir_;
  ScopedEnv vek_tmp_{"VEK_TMP", nullptr};
  ScopedEnv temp_{"TEMP", nullptr};
  ScopedEnv tmp_{"TMP", nullptr};
  ScopedEnv dbg_{"VEKSOCK", nullptr};
};

TEST_F(SockLog, SevereFailuresGoToTheErrorLogInTheTemporaryDirectory) {
  struct Case {
    const char* var;
    const char* suffix;  // appended to the scratch path
  };
  const Case cases[] = {
      {"VEK_TMP", ""},  // a '/' is added
      {"VEK_TMP", "/"},
      {"TEMP", ""},
      {"TMP", "/"},
  };
  for (const Case& c : cases) {
    const std::string log = dir_.File("veksock.err");
    ::unlink(log.c_str());
    ScopedEnv env(c.var, (dir_.path() + c.suffix).c_str());
    EXPECT_EQ(ARCCS_CONNECT, FailSevere());
    const std::vector<std::string> lines = Lines(ReadFile(log));
    ASSERT_EQ(1u, lines.size()) << c.var << c.suffix;
    EXPECT_TRUE(IsLogLine(lines[0], "connect_type")) << lines[0];
    struct stat st {};
    ASSERT_EQ(0, ::stat(log.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u) << "readable by its owner only";
  }
}

TEST_F(SockLog, VekTmpComesBeforeTempAndTmp) {
  ScratchDir other;
  ScopedEnv first("VEK_TMP", dir_.path().c_str());
  ScopedEnv second("TEMP", other.path().c_str());
  ScopedEnv third("TMP", other.path().c_str());
  EXPECT_EQ(ARCCS_CONNECT, FailSevere());
  EXPECT_EQ(1u, Lines(ReadFile(dir_.File("veksock.err"))).size());
  EXPECT_FALSE(std::filesystem::exists(other.File("veksock.err")));
}

TEST_F(SockLog, LinesAreAppended) {
  ScopedEnv env("VEK_TMP", dir_.path().c_str());
  for (int i = 0; i < 3; ++i) FailSevere();
  const std::vector<std::string> lines = Lines(ReadFile(dir_.File("veksock.err")));
  ASSERT_EQ(3u, lines.size());
  for (const std::string& line : lines) EXPECT_TRUE(IsLogLine(line, "connect_type")) << line;
}

// An unresolvable host is no severe failure: it reaches the debug log only, once per attempt.
TEST_F(SockLog, MinorFailuresGoOnlyToTheDebugLog) {
  ScopedEnv env("VEK_TMP", dir_.path().c_str());
  const std::string debug = dir_.File("sock.dbg");
  ScopedEnv veksock("VEKSOCK", debug.c_str());
  ArcConnectInfo info;
  EXPECT_EQ(ARCCS_CONNECT, FailMinor(&info));
  EXPECT_EQ(ARCCS_CONNECT, FailMinor(&info));
  const std::vector<std::string> lines = Lines(ReadFile(debug));
  ASSERT_EQ(2u, lines.size()) << "each attempt looks the name up again";
  for (const std::string& line : lines) EXPECT_TRUE(IsLogLine(line, "gethostbyname")) << line;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("veksock.err")));
}

TEST_F(SockLog, WithoutDebuggingMinorFailuresAreNotLogged) {
  ScopedEnv env("VEK_TMP", dir_.path().c_str());
  ArcConnectInfo info;
  EXPECT_EQ(ARCCS_CONNECT, FailMinor(&info));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// While debugging, every failure reaches the debug log with the failing call and the
// system's error number; only the severe ones also reach the error log.
TEST_F(SockLog, EachFailureReachesTheLogsItsWeightSays) {
  ScopedEnv env("VEK_TMP", dir_.path().c_str());
  const std::string debug = dir_.File("sock.dbg");
  const std::string errlog = dir_.File("veksock.err");
  ScopedEnv veksock("VEKSOCK", debug.c_str());
  // Disconnecting only closes, so that its own calls add no lines.
  ScopedEnv no_shutdown("VEKSOCK_SHUTDOWN_CLIENT", "0");
  ScopedEnv no_wait("VEKSOCK_RECV_CLNT_SHUTDOWN", "0");
  uint16_t closed_port = 0;
  {
    const Listener probe;
    closed_port = probe.port();
  }
  struct Case {
    const char* call;
    bool severe;
    int err;  // -1: the layer's own number
    std::function<void()> provoke;
  };
  const Case cases[] = {
      {"connect_type", true, -1, [] { EXPECT_EQ(ARCCS_CONNECT, FailSevere()); }},
      {"gethostbyname", false, -1,
       [] {
         ArcConnectInfo info;
         EXPECT_EQ(ARCCS_CONNECT, FailMinor(&info));
       }},
      {"connect", false, ECONNREFUSED,
       [closed_port] {
         ArcConnectInfo info = ClientInfo("127.0.0.1", closed_port);
         ArcComHandle h = nullptr;
         EXPECT_EQ(ARCCS_CONNECT, ArcCOM_ClientConnect(&h, &info, nullptr));
       }},
      {"read", false, ECONNRESET,
       [] {
         OnResetConnection([](ArcComHandle h) {
           char buf[4];
           EXPECT_EQ(0, ArcCOM_Recv(h, buf, sizeof buf));
         });
       }},
      {"write", false, -1,
       [] { OnResetConnection([](ArcComHandle h) { EXPECT_EQ(0, ArcCOM_Send(h, "abcd", 4)); }); }},
  };
  for (const Case& c : cases) {
    ::unlink(debug.c_str());
    ::unlink(errlog.c_str());
    c.provoke();
    const std::vector<std::string> lines = Lines(ReadFile(debug));
    ASSERT_EQ(1u, lines.size()) << c.call;
    EXPECT_TRUE(IsLogLine(lines[0], c.call, c.err)) << lines[0];
    const std::vector<std::string> errors = Lines(ReadFile(errlog));
    EXPECT_EQ(c.severe ? lines : std::vector<std::string>{}, errors) << c.call;
  }
}

// The connection flag asks for debugging without VEKSOCK: the log is VEKSOCK.DBG in the
// working directory.
TEST_F(SockLog, ConnectionFlagDebugsToVeksockDbgInTheWorkingDirectory) {
  ScratchDir logs;
  ScopedEnv env("VEK_TMP", logs.path().c_str());
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  ArcConnectInfo info;
  const ArcCS rc = FailMinor(&info, SRVR_FLAGS_COM_DEBUG);
  std::filesystem::current_path(saved);
  EXPECT_EQ(ARCCS_CONNECT, rc);
  const std::vector<std::string> lines = Lines(ReadFile(dir_.File("VEKSOCK.DBG")));
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(IsLogLine(lines[0], "gethostbyname")) << lines[0];
}

// Anyone may plant names in a shared temporary directory; the log open must not follow a
// link to another file, create a file where a dangling link points, hang on a FIFO, or
// write through a second name of another file.
TEST_F(SockLog, PlantedLinksAndFifosCannotRedirectOrBlockTheErrorLog) {
  ScopedEnv env("VEK_TMP", dir_.path().c_str());
  const std::string log = dir_.File("veksock.err");
  const std::string victim = dir_.File("victim");
  const std::string absent = dir_.File("created_through_link");
  enum Plant { kLinkToFile, kDanglingLink, kFifo, kHardLink };
  for (const Plant plant : {kLinkToFile, kDanglingLink, kFifo, kHardLink}) {
    ::unlink(log.c_str());
    {
      std::ofstream out(victim);
      out << "keep\n";
    }
    switch (plant) {
      case kLinkToFile:
        ASSERT_EQ(0, ::symlink(victim.c_str(), log.c_str()));
        break;
      case kDanglingLink:
        ASSERT_EQ(0, ::symlink(absent.c_str(), log.c_str()));
        break;
      case kFifo:
        ASSERT_EQ(0, ::mkfifo(log.c_str(), 0666));
        break;
      case kHardLink:
        ASSERT_EQ(0, ::link(victim.c_str(), log.c_str()));
        break;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ARCCS_CONNECT, FailSevere()) << plant;
    EXPECT_LT(Since(start), 2.0) << plant;
    EXPECT_EQ("keep\n", ReadFile(victim)) << plant;
    EXPECT_FALSE(std::filesystem::exists(absent)) << plant;
    const std::filesystem::file_type planted[] = {
        std::filesystem::file_type::symlink, std::filesystem::file_type::symlink,
        std::filesystem::file_type::fifo, std::filesystem::file_type::regular};
    EXPECT_EQ(planted[plant], std::filesystem::symlink_status(log).type()) << plant;
  }
}

}  // namespace
