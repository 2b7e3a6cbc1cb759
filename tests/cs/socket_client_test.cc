// The built-in communication table on the client side: connecting to a test server on
// 127.0.0.1, exact-count transfers in one-second slices, the message handler, cancel from a
// second thread, the close wait, descriptors above 1023, the VEKSOCK_ settings and the
// resolution of host and port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "arccom.h"
#include "socket_fixture.h"

using namespace socktest;

namespace {

std::atomic<int> g_handler_calls{0};
std::atomic<int> g_handler_busy{0};  // calls still to answer "busy" (non-zero)

int CountingHandler() {
  ++g_handler_calls;
  if (g_handler_busy > 0) {
    --g_handler_busy;
    return 1;
  }
  return 0;
}

// Every test logs into its own scratch directory and starts without a debug log.
class SockClient : public ::testing::Test {
 protected:
  void SetUp() override {
    g_handler_calls = 0;
    g_handler_busy = 0;
  }
  ScratchDir dir_;
  ScopedEnv tmp_{"VEK_TMP", dir_.path().c_str()};
  ScopedEnv dbg_{"VEKSOCK", nullptr};
};

TEST_F(SockClient, GetFuncsFillsAllSixteenEntries) {
  ArcComFuncs funcs;
  std::memset(&funcs, 0xAB, sizeof funcs);
  EXPECT_EQ(ARCCS_OKAY, ArcCOM_GetFuncs(&funcs));
  EXPECT_EQ(nullptr, funcs.pri);
  EXPECT_EQ(&ArcCOM_ClientConnect, funcs.clnt_connect);
  EXPECT_EQ(&ArcCOM_ClientDisconnect, funcs.clnt_disconnect);
  EXPECT_EQ(&ArcCOM_ServerInit, funcs.srvr_init);
  EXPECT_EQ(&ArcCOM_ServerTerm, funcs.srvr_term);
  EXPECT_EQ(&ArcCOM_ServerConnect, funcs.srvr_connect);
  EXPECT_EQ(&ArcCOM_ServerDisconnect, funcs.srvr_disconnect);
  EXPECT_EQ(&ArcCOM_Recv, funcs.recv);
  EXPECT_EQ(&ArcCOM_Send, funcs.send);
  EXPECT_EQ(&ArcCOM_Cancel, funcs.cancel);
  EXPECT_EQ(&ArcCOM_Flags, funcs.flags);
  EXPECT_EQ(&ArcCOM_Info, funcs.info);
  EXPECT_EQ(&ArcCOM_Version, funcs.version);
  EXPECT_EQ(&ArcCOM_Init, funcs.init);
  EXPECT_EQ(&ArcCOM_Term, funcs.term);
  EXPECT_EQ(&ArcCOM_HostInfo, funcs.host_info);
  EXPECT_EQ(&ArcCOM_Options, funcs.options);
  EXPECT_EQ(6, funcs.version());
  EXPECT_EQ(6, funcs.init());
  EXPECT_EQ(6, funcs.term());
}

TEST_F(SockClient, ConnectsResolvesAndMovesBytesBothWays) {
  Listener server;
  ASSERT_TRUE(server.ok());
  std::vector<uint8_t> sent(300000);
  std::iota(sent.begin(), sent.end(), uint8_t{7});
  // The server reads the whole request, answers with it reversed, then waits for the close.
  std::jthread peer([&] {
    vek::os::UniqueFd fd = server.Accept();
    std::vector<uint8_t> got = ReadUpTo(fd.get(), sent.size());
    std::reverse(got.begin(), got.end());
    WriteAll(fd.get(), got.data(), got.size());
    DrainAndClose(std::move(fd));
  });

  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, CountingHandler));
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(1, info.u.net.init);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), info.u.net.u.tcpip.in_addr);
  EXPECT_EQ(htons(server.port()), info.u.net.u.tcpip.net_port);
  EXPECT_EQ(AF_INET, info.u.net.u.tcpip.family);

  const auto len = static_cast<int32_t>(sent.size());
  EXPECT_EQ(len, ArcCOM_Send(h, sent.data(), len));
  std::vector<uint8_t> back(sent.size());
  EXPECT_EQ(len, ArcCOM_Recv(h, back.data(), len));
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(sent, back);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ARCCS_OKAY, ArcCOM_ClientDisconnect(h));
  EXPECT_LT(Since(start), 2.0) << "a server that closes ends the close wait at once";
}

TEST_F(SockClient, ShortCountsWhenThePeerCloses) {
  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] {
    vek::os::UniqueFd fd = server.Accept();
    WriteAll(fd.get(), "abc", 3);
    fd.Reset();
  });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr));
  char buf[10] = {};
  EXPECT_EQ(3, ArcCOM_Recv(h, buf, sizeof buf));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(0, ArcCOM_Recv(h, buf, sizeof buf)) << "nothing more after the close";
  ArcCOM_ClientDisconnect(h);
}

TEST_F(SockClient, FailedConnectionsReportConnectAndLeaveNothingOpen) {
  // A port that nobody listens on: take a free one and give it back.
  uint16_t closed_port = 0;
  {
    Listener probe;
    ASSERT_TRUE(probe.ok());
    closed_port = probe.port();
  }
  const std::string unresolvable = std::string(64, 'a') + ".invalid";  // fails without DNS
  struct Case {
    const char* what;
    ArcConnectType type;
    std::string host;
    uint16_t port;
  };
  const Case cases[] = {
      {"local connection type", ARC_CONNECT_LOCAL, "127.0.0.1", closed_port},
      {"second network type", ARC_CONNECT_OTHER, "127.0.0.1", closed_port},
      {"host that does not resolve", ARC_CONNECT_TCPIP, unresolvable, closed_port},
      {"nobody listening", ARC_CONNECT_TCPIP, "127.0.0.1", closed_port},
  };
  for (const Case& c : cases) {
    const int fds_before = OpenFdCount();
    ArcConnectInfo info = ClientInfo(c.host.c_str(), c.port);
    info.type = c.type;
    ArcComHandle h = reinterpret_cast<ArcComHandle>(0x1);
    EXPECT_EQ(ARCCS_CONNECT, ArcCOM_ClientConnect(&h, &info, nullptr)) << c.what;
    EXPECT_EQ(nullptr, h) << c.what;
    EXPECT_EQ(fds_before, OpenFdCount()) << c.what;
  }
}

// A server that never answers the connection request: the connect waits in idle seconds
// that pump the message handler, which may cancel the handle the connect already published;
// the connect then fails at that second, leaving nothing open.
ArcComHandle* g_connecting = nullptr;
int CancelOnSecondCall() {
  if (++g_handler_calls == 2) ArcCOM_Cancel(*g_connecting);
  return 0;
}

TEST_F(SockClient, ConnectToASilentServerPumpsTheHandlerAndEndsOnCancel) {
  UnansweredListener server;
  if (!server.ok()) GTEST_SKIP() << "the listen queue did not fill";
  const int fds_before = OpenFdCount();
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  g_connecting = &h;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ARCCS_CONNECT, ArcCOM_ClientConnect(&h, &info, CancelOnSecondCall));
  const double took = Since(start);
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(2, g_handler_calls.load()) << "once per idle second, until the cancel";
  EXPECT_GE(took, 1.8);
  EXPECT_LT(took, 3.5);
  EXPECT_EQ(fds_before, OpenFdCount());
}

// A signal that interrupts the connect's wait does not end it: the connect waits on for its
// outcome, here the server that starts accepting after the interruption.
void NoteSignal(int) {}

TEST_F(SockClient, AnInterruptedConnectWaitsForItsOutcome) {
  UnansweredListener server;
  if (!server.ok()) GTEST_SKIP() << "the listen queue did not fill";
  struct sigaction act {};
  act.sa_handler = NoteSignal;  // no SA_RESTART: the wait sees the interruption
  struct sigaction saved {};
  ASSERT_EQ(0, ::sigaction(SIGUSR1, &act, &saved));
  const pthread_t self = ::pthread_self();
  std::atomic<bool> stop{false};
  std::jthread peer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::pthread_kill(self, SIGUSR1);
    std::vector<vek::os::UniqueFd> accepted;
    while (!stop) {
      pollfd pfd{server.fd(), POLLIN, 0};
      if (::poll(&pfd, 1, 50) > 0) {
        accepted.emplace_back(::accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      }
    }
  });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, CountingHandler));
  EXPECT_GE(Since(start), 0.3);
  EXPECT_NE(nullptr, h);
  stop = true;
  peer.join();  // the server's close: the disconnect need not wait
  ArcCOM_ClientDisconnect(h);
  ::sigaction(SIGUSR1, &saved, nullptr);
}

TEST_F(SockClient, SocketFailureReportsConnect) {
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  // No descriptor left to make a socket with.
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &tight));
  ArcConnectInfo info = ClientInfo("127.0.0.1", 1);
  ArcComHandle h = nullptr;
  const ArcCS rc = ArcCOM_ClientConnect(&h, &info, nullptr);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  EXPECT_EQ(ARCCS_CONNECT, rc);
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(0, info.u.net.init) << "the socket fails before any lookup";
}

// A silent server: the receive pumps the message handler once a second, and one cancel
// from another thread ends it at the next second with a short count.
TEST_F(SockClient, CancelFromAnotherThreadEndsABlockedReceive) {
  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] { DrainAndClose(server.Accept()); });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, CountingHandler));

  const auto start = std::chrono::steady_clock::now();
  std::jthread canceller([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    ArcCOM_Cancel(h);
  });
  char buf[16];
  EXPECT_EQ(0, ArcCOM_Recv(h, buf, sizeof buf));
  const double took = Since(start);
  EXPECT_GE(took, 2.3);
  EXPECT_LT(took, 2.3 + 1.5) << "the cancel takes effect within a second";
  EXPECT_GE(g_handler_calls.load(), 2) << "the handler runs once per idle second";
  EXPECT_LE(g_handler_calls.load(), 4);
  canceller.join();
  ArcCOM_ClientDisconnect(h);
}

TEST_F(SockClient, MessageHandlerIsPumpedUntilIdle) {
  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] { DrainAndClose(server.Accept()); });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, CountingHandler));
  ArcCOM_Cancel(h);  // already cancelled: the first idle second ends the receive
  g_handler_busy = 2;
  char buf[4];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, ArcCOM_Recv(h, buf, sizeof buf));
  EXPECT_LT(Since(start), 2.0);
  EXPECT_EQ(3, g_handler_calls.load()) << "two busy answers, then idle";
  ArcCOM_ClientDisconnect(h);
}

// The cancel exchange raises the counter a second time and must still read its answer.
TEST_F(SockClient, ASecondCancelLetsTheTransferWaitOn) {
  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] {
    vek::os::UniqueFd fd = server.Accept();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    WriteAll(fd.get(), "done", 4);
    DrainAndClose(std::move(fd));
  });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, CountingHandler));
  ArcCOM_Cancel(h);
  ArcCOM_Cancel(h);
  char buf[5] = {};
  EXPECT_EQ(4, ArcCOM_Recv(h, buf, 4));
  EXPECT_STREQ("done", buf);
  EXPECT_GE(g_handler_calls.load(), 1);
  ArcCOM_ClientDisconnect(h);
}

TEST_F(SockClient, CancelOfNullHandleIsIgnored) { EXPECT_EQ(ARCCS_OKAY, ArcCOM_Cancel(nullptr)); }

// Disconnecting waits for the server's close at most ten idle seconds; without the close
// wait it returns at once.
TEST_F(SockClient, DisconnectWaitsAboutTenSecondsForASilentServer) {
  struct Case {
    const char* recv_shutdown;
    double min_s, max_s;
  };
  const Case cases[] = {{nullptr, 9.5, 12.5}, {"0", 0.0, 1.0}};
  for (const Case& c : cases) {
    ScopedEnv env("VEKSOCK_RECV_CLNT_SHUTDOWN", c.recv_shutdown);
    Listener server;
    ASSERT_TRUE(server.ok());
    std::atomic<bool> done{false};
    std::jthread peer([&] {
      vek::os::UniqueFd fd = server.Accept();
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      fd.Reset();  // never before the client has finished
    });
    ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
    ArcComHandle h = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ARCCS_OKAY, ArcCOM_ClientDisconnect(h));
    const double took = Since(start);
    done = true;
    EXPECT_GE(took, c.min_s) << (c.recv_shutdown ? c.recv_shutdown : "default");
    EXPECT_LE(took, c.max_s) << (c.recv_shutdown ? c.recv_shutdown : "default");
  }
}

// Inside a Java virtual machine descriptors above 1023 are normal; a wait built on
// select() would write past its descriptor set there.
TEST_F(SockClient, TransfersWithTimeOutWorkOnDescriptorsAbove1023) {
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  constexpr int kHigh = 1800;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < kHigh + 16) {
    GTEST_SKIP() << "hard descriptor limit too low";
  }
  rlimit raised = saved;
  raised.rlim_cur = kHigh + 16;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));

  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] {
    vek::os::UniqueFd fd = server.Accept();
    std::vector<uint8_t> got = ReadUpTo(fd.get(), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // one idle second first
    WriteAll(fd.get(), got.data(), got.size());
    DrainAndClose(std::move(fd));
  });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle low = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&low, &info, nullptr));
  int high_fd = ::fcntl(SocketOf(low), F_DUPFD_CLOEXEC, kHigh);
  ASSERT_GE(high_fd, kHigh);
  ArcComHandle high = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_Info(&high, &high_fd, nullptr, 0));
  ArcCOM_Flags(high, 0, 0, CountingHandler);

  EXPECT_EQ(5, ArcCOM_Send(high, "hello", 5));
  char buf[6] = {};
  EXPECT_EQ(5, ArcCOM_Recv(high, buf, 5));
  EXPECT_STREQ("hello", buf);
  EXPECT_GE(g_handler_calls.load(), 1) << "the receive waited through a time-out";

  ArcCOM_ServerDisconnect(high, -1);  // closes the duplicate
  ArcCOM_ServerTerm(high);
  ArcCOM_ClientDisconnect(low);
  setrlimit(RLIMIT_NOFILE, &saved);
}

struct SocketOptions {
  bool non_blocking;
  linger lg;
  int nodelay;
  int keepalive;
};

SocketOptions OptionsOf(int sock) {
  SocketOptions o{};
  o.non_blocking = (::fcntl(sock, F_GETFL) & O_NONBLOCK) != 0;
  socklen_t len = sizeof o.lg;
  ::getsockopt(sock, SOL_SOCKET, SO_LINGER, &o.lg, &len);
  len = sizeof o.nodelay;
  ::getsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &o.nodelay, &len);
  len = sizeof o.keepalive;
  ::getsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &o.keepalive, &len);
  return o;
}

TEST_F(SockClient, EnvironmentSettingsShapeTheClientSocket) {
  struct Case {
    const char* name;
    const char* value;
    bool non_blocking;
    int linger_on, linger_s, nodelay;
  };
  const Case cases[] = {
      {nullptr, nullptr, false, 1, 0, 0},  // defaults: linger on for 0 seconds
      {"VEKSOCK_NO_BLOCK_CLNT", "1", true, 1, 0, 0},
      {"VEKSOCK_LINGER_VAL", "-5", false, 0, 5, 0},
      {"VEKSOCK_LINGER_VAL", "7", false, 1, 7, 0},
      {"VEKSOCK_NO_LINGER", "0", false, 0, 0, 0},  // the option is left alone
      {"VEKSOCK_TCP_NODELAY", "1", false, 1, 0, 1},
      {"VEKSOCK_NO_BLOCK_CLNT", "", false, 1, 0, 0},  // empty counts as unset
  };
  for (const Case& c : cases) {
    const std::string what =
        std::string(c.name ? c.name : "defaults") + "=" + (c.value ? c.value : "");
    std::optional<ScopedEnv> env;
    if (c.name != nullptr) env.emplace(c.name, c.value);
    Listener server;
    ASSERT_TRUE(server.ok());
    std::jthread peer([&] { DrainAndClose(server.Accept()); });
    ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
    ArcComHandle h = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr)) << what;
    const SocketOptions o = OptionsOf(SocketOf(h));
    EXPECT_EQ(c.non_blocking, o.non_blocking) << what;
    // Oracle: what the kernel keeps of the same linger request on a socket of our own
    // (Linux drops the time of a linger that is off).
    vek::os::UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(probe.valid()) << what;
    linger want{c.linger_on, c.linger_s};
    if (c.name == nullptr || std::strcmp(c.name, "VEKSOCK_NO_LINGER") != 0) {
      ::setsockopt(probe.get(), SOL_SOCKET, SO_LINGER, &want, sizeof want);
    }
    const linger kept = OptionsOf(probe.get()).lg;
    probe.Reset();
    EXPECT_EQ(kept.l_onoff, o.lg.l_onoff) << what;
    EXPECT_EQ(kept.l_linger, o.lg.l_linger) << what;
    EXPECT_EQ(c.nodelay, o.nodelay != 0 ? 1 : 0) << what;
    EXPECT_EQ(1, o.keepalive) << what;
    if (c.non_blocking) {  // transfers still wait on a non-blocking socket
      ArcCOM_Cancel(h);
      char byte;
      EXPECT_EQ(0, ArcCOM_Recv(h, &byte, 1)) << what;
    }
    ArcCOM_ClientDisconnect(h);
  }
}

TEST_F(SockClient, BufferSizesAreSetBeforeConnecting) {
  // Oracle: what the kernel reports for the same request on a socket of our own.
  vek::os::UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(probe.valid());
  int want = 65536;
  ::setsockopt(probe.get(), SOL_SOCKET, SO_SNDBUF, &want, sizeof want);
  ::setsockopt(probe.get(), SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
  int snd = 0, rcv = 0;
  socklen_t len = sizeof snd;
  ::getsockopt(probe.get(), SOL_SOCKET, SO_SNDBUF, &snd, &len);
  ::getsockopt(probe.get(), SOL_SOCKET, SO_RCVBUF, &rcv, &len);
  probe.Reset();

  ScopedEnv s("VEKSOCK_SNDBUF_SIZE", "65536");
  ScopedEnv r("VEKSOCK_RCVBUF_SIZE", "65536");
  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] { DrainAndClose(server.Accept()); });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr));
  int got_snd = 0, got_rcv = 0;
  ::getsockopt(SocketOf(h), SOL_SOCKET, SO_SNDBUF, &got_snd, &len);
  ::getsockopt(SocketOf(h), SOL_SOCKET, SO_RCVBUF, &got_rcv, &len);
  EXPECT_EQ(snd, got_snd);
  EXPECT_EQ(rcv, got_rcv);
  ArcCOM_ClientDisconnect(h);
}

TEST_F(SockClient, OptionsSwitchesNoDelayUnlessTheEnvironmentFixedIt) {
  struct Case {
    const char* fixed;
    int after_on, after_off;
  };
  const Case cases[] = {{nullptr, 1, 0}, {"0", 0, 0}};
  for (const Case& c : cases) {
    ScopedEnv env("VEKSOCK_TCP_NODELAY", c.fixed);
    Listener server;
    ASSERT_TRUE(server.ok());
    std::jthread peer([&] { DrainAndClose(server.Accept()); });
    ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
    ArcComHandle h = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr));
    EXPECT_EQ(ARCCS_OKAY, ArcCOM_Options(h, 1));
    EXPECT_EQ(c.after_on, OptionsOf(SocketOf(h)).nodelay != 0 ? 1 : 0);
    EXPECT_EQ(ARCCS_OKAY, ArcCOM_Options(h, 0));
    EXPECT_EQ(c.after_off, OptionsOf(SocketOf(h)).nodelay != 0 ? 1 : 0);
    ArcCOM_ClientDisconnect(h);
  }
  EXPECT_EQ(ARCCS_OKAY, ArcCOM_Options(nullptr, 1));
}

// A socket that has no TCP options (a local stream pair) refuses the switch.
TEST_F(SockClient, OptionsFailsWhenTheSocketRefusesTheSwitch) {
  int pair[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_Info(&h, &pair[0], nullptr, 0));
  EXPECT_EQ(ARCCS_FAILED, ArcCOM_Options(h, 1));
  ArcCOM_ServerDisconnect(h, -1);
  ArcCOM_ServerTerm(h);
  ::close(pair[1]);
}

TEST_F(SockClient, AResolvedRecordSkipsTheLookups) {
  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] {
    for (int i = 0; i < 2; ++i) DrainAndClose(server.Accept());
  });
  ArcConnectInfo info = ClientInfo("localhost", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr));
  ArcCOM_ClientDisconnect(h);
  ASSERT_EQ(1, info.u.net.init);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), info.u.net.u.tcpip.in_addr);
  // The name no longer resolves, but the record already holds the address.
  std::snprintf(info.u.net.hostname, sizeof info.u.net.hostname, "%s.invalid",
                std::string(64, 'b').c_str());
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr));
  ArcCOM_ClientDisconnect(h);
}

TEST_F(SockClient, AFailedLookupLeavesTheRecordUnresolved) {
  Listener server;
  ASSERT_TRUE(server.ok());
  std::jthread peer([&] { DrainAndClose(server.Accept()); });
  ArcConnectInfo info = ClientInfo((std::string(64, 'c') + ".invalid").c_str(), server.port());
  ArcComHandle h = nullptr;
  EXPECT_EQ(ARCCS_CONNECT, ArcCOM_ClientConnect(&h, &info, nullptr));
  EXPECT_EQ(0, info.u.net.init);
  EXPECT_EQ(0u, info.u.net.u.tcpip.in_addr);
  EXPECT_EQ(0, info.u.net.u.tcpip.net_port);
  // Once the name is right the next attempt resolves again.
  std::snprintf(info.u.net.hostname, sizeof info.u.net.hostname, "localhost");
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, nullptr));
  EXPECT_EQ(1, info.u.net.init);
  ArcCOM_ClientDisconnect(h);
}

// Runs a connection without a configured port in a child whose /etc/services holds
// `services`, and reports the port the client reached: the child gets a mount namespace of
// its own, so the machine's services file is never touched.
TEST_F(SockClient, UnconfiguredPortComesFromTheServiceEntryOrIs1445) {
  struct Case {
    const char* services;
    uint16_t port;
  };
  const Case cases[] = {
      {"# no entry for the archive\n", 1445},
      {"varnel\t\t2000/tcp\t\t# archive server\n", 2000},
  };
  for (const Case& c : cases) {
    Listener server(c.port);
    if (!server.ok()) GTEST_SKIP() << "port " << c.port << " is taken on 127.0.0.1";
    const std::string services = dir_.File("services");
    {
      std::ofstream out(services);
      out << c.services;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(services.c_str(), "/etc/services", nullptr, MS_BIND, nullptr) != 0) {
        ::_exit(77);
      }
      ArcConnectInfo info = ClientInfo("127.0.0.1", 0);
      ArcComHandle h = nullptr;
      const ArcCS rc = ArcCOM_ClientConnect(&h, &info, nullptr);
      const bool port_ok = info.u.net.u.tcpip.net_port == htons(c.port);
      ArcCOM_ClientDisconnect(h);
      ::_exit(rc == ARCCS_OKAY && port_ok ? 0 : 1);
    }
    vek::os::UniqueFd fd = server.Accept(5000);
    const bool reached = fd.valid();
    DrainAndClose(std::move(fd), 5000);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for the services file";
    EXPECT_TRUE(reached) << "the client reached port " << c.port;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "port " << c.port;
  }
}

}  // namespace
