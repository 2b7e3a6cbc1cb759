// The listening side of the built-in communication table as request serving uses it,
// against the table's own client: accept, the peer description, transfers on the accepted
// socket, the disconnect modes, wrapping a connected socket, and the host information.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "arccom.h"
#include "socket_fixture.h"

using namespace socktest;

namespace {

class SockServer : public ::testing::Test {
 protected:
  // Must stay declared before tmp_, whose initializer reads its path; members are built in
  // declaration order and destroyed in reverse.
  ScratchDir dir_;
  ScopedEnv tmp_{"VEK_TMP", dir_.path().c_str()};
  ScopedEnv dbg_{"VEKSOCK", nullptr};
};

// The probe goes away on return, which releases the port so that the caller can bind it or find
// nobody listening there.
uint16_t FreePort() {
  const Listener probe;
  return probe.port();
}

// Oracle for the peer description: the system's reverse lookup of 127.0.0.1.
std::string LoopbackName() {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char name[NI_MAXHOST] = "";
  // NI_NAMEREQD makes the lookup fail for an address without a name instead of returning the
  // numeric text, so the empty result means "no name".
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0) {
    return "";
  }
  return name;
}

// The descriptor listening on `port`, or -1.
int ListeningSocket(uint16_t port) {
  // Finds the listening socket by trying descriptor numbers, since SocketOf yields the accepted
  // one. Numbers that are closed, are no sockets or do not listen are skipped; only the first 1024
  // are tried.
  for (int fd = 0; fd < 1024; ++fd) {
    int accepting = 0;
    socklen_t len = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || accepting == 0) {
      continue;
    }
    sockaddr_in addr{};
    // The length is both input and output, and getsockopt has left the size of an int in it, so it
    // is set again for the address.
    len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

int IntOption(int fd, int level, int name) {
  // Stays -1 when getsockopt fails, which no caller can mistake for an option that is on or off.
  int value = -1;
  socklen_t len = sizeof value;
  ::getsockopt(fd, level, name, &value, &len);
  return value;
}

linger LingerOf(int fd) {
  // As in IntOption, -1 in both fields marks a failed query.
  linger lg{-1, -1};
  socklen_t len = sizeof lg;
  ::getsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, &len);
  return lg;
}

// A plain client of our own on 127.0.0.1:`port`; not valid when nobody listens.
vek::os::UniqueFd RawConnect(uint16_t port) { return vektest::ConnectLoopback(port); }

TEST_F(SockServer, ServesAClientOfTheTable) {
  struct Case {
    const char* resolve;
    bool described;
  };
  // An unset variable behaves like "1"; only "0" turns the description off, and the text is then
  // empty.
  const Case cases[] = {{nullptr, true}, {"1", true}, {"0", false}};
  for (const Case& c : cases) {
    ScopedEnv env("VEKSOCK_RESOLVE_CLIENT_NAME", c.resolve);
    const uint16_t port = FreePort();
    ArcConnectInfo sinfo = ServerInfo(port);
    ArcComHandle srv = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ServerInit(&srv, &sinfo));
    ASSERT_NE(nullptr, srv);

    // The client needs a thread of its own because accept and the receives below block this one.
    // It sends first and then waits for the answer, the mirror image of the server's order.
    std::jthread client([port] {
      ArcConnectInfo info = ClientInfo("127.0.0.1", port);
      ArcComHandle h = nullptr;
      if (ArcCOM_ClientConnect(&h, &info, nullptr) != ARCCS_OKAY) return;
      ArcCOM_Send(h, "ping", 4);
      char buf[5] = {};
      ArcCOM_Recv(h, buf, 4);
      ArcCOM_ClientDisconnect(h);
    });
    char clnt_id[ARCCOM_CLNT_ID_LEN];
    // Filled with a character other than the terminator, so that the "0" case passes only if
    // ServerConnect itself stores an empty string.
    std::memset(clnt_id, 'z', sizeof clnt_id);
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ServerConnect(srv, clnt_id));
    const std::string expected = c.described ? LoopbackName() + " 127.0.0.1" : "";
    EXPECT_EQ(expected, clnt_id) << (c.resolve ? c.resolve : "default");

    char buf[5] = {};
    EXPECT_EQ(4, ArcCOM_Recv(srv, buf, 4));
    EXPECT_STREQ("ping", buf);
    EXPECT_EQ(4, ArcCOM_Send(srv, "pong", 4));
    // Waits for the client's close before closing the accepted socket.
    EXPECT_EQ(ARCCS_OKAY, ArcCOM_ServerDisconnect(srv, 1));
    client.join();
    // Mode 1 ended only the accepted connection; mode 0 now closes the listening socket, and
    // ServerTerm then releases the handle.
    EXPECT_EQ(ARCCS_OKAY, ArcCOM_ServerDisconnect(srv, 0));
    EXPECT_EQ(ARCCS_OKAY, ArcCOM_ServerTerm(srv));
  }
}

TEST_F(SockServer, ServerInitFailuresLeaveNoHandle) {
  const Listener taken;  // a listener of our own holds this port
  ASSERT_TRUE(taken.ok());
  struct Case {
    const char* what;
    ArcConnectType type;
    uint16_t port;
  };
  const Case cases[] = {
      {"other connection type", ARC_CONNECT_OTHER, FreePort()},
      {"port in use", ARC_CONNECT_TCPIP, taken.port()},
  };
  for (const Case& c : cases) {
    // Counted after the case table has called FreePort, so that a difference can only come from a
    // descriptor ServerInit left open on its failure path.
    const int fds_before = OpenFdCount();
    ArcConnectInfo info = ServerInfo(c.port);
    info.u.local.net.type = c.type;
    // A value other than null, never dereferenced, so that the check below proves that ServerInit
    // cleared the handle.
    ArcComHandle h = reinterpret_cast<ArcComHandle>(0x1);
    EXPECT_EQ(ARCCS_CONNECT, ArcCOM_ServerInit(&h, &info)) << c.what;
    EXPECT_EQ(nullptr, h) << c.what;
    EXPECT_EQ(fds_before, OpenFdCount()) << c.what;
  }
  EXPECT_EQ(2u, Lines(ReadFile(dir_.File("veksock.err"))).size()) << "both are severe";
}

// The listening socket takes its backlog, blocking mode and options from the settings, and
// each accepted client its linger option.
TEST_F(SockServer, ListeningAndAcceptedSocketsFollowTheSettings) {
  // The kernel caps every backlog at its own limit.
  const auto capped = [](uint32_t backlog) {
    // With a limit of 64, an expected 128 becomes 64. When the limit cannot be read, the backlog
    // is expected as asked.
    const std::string limit = ReadFile("/proc/sys/net/core/somaxconn");
    return limit.empty() ? backlog
                         : std::min<uint32_t>(backlog, static_cast<uint32_t>(std::stoul(limit)));
  };
  struct Env {
    const char* name;
    const char* value;
  };
  struct Case {
    Env env[2];
    uint32_t backlog;
    bool non_blocking;
    std::optional<linger> accepted;  // none: the option is left alone
  };
  // An empty text, 500, 0, a negative number and a word all give the default backlog of 128; 16 is
  // taken as it is. A linger value counts only together with VEKSOCK_NO_LINGER_SRVR, and -3 asks
  // for linger off with a time of 3.
  const Case cases[] = {
      {{}, 128, false, std::nullopt},
      {{{"VEKSOCK_SOMAXCONN", "16"}}, 16, false, std::nullopt},
      {{{"VEKSOCK_SOMAXCONN", ""}}, 128, false, std::nullopt},
      {{{"VEKSOCK_SOMAXCONN", "500"}}, 128, false, std::nullopt},
      {{{"VEKSOCK_SOMAXCONN", "0"}}, 128, false, std::nullopt},
      {{{"VEKSOCK_SOMAXCONN", "-5"}}, 128, false, std::nullopt},
      {{{"VEKSOCK_SOMAXCONN", "many"}}, 128, false, std::nullopt},
      {{{"VEKSOCK_NO_BLOCK_SRVR", "1"}}, 128, true, std::nullopt},
      {{{"VEKSOCK_NO_LINGER_SRVR", "1"}}, 128, false, linger{1, 0}},
      {{{"VEKSOCK_NO_LINGER_SRVR", "1"}, {"VEKSOCK_LINGER_VAL_SRVR", "9"}},
       128,
       false,
       linger{1, 9}},
      {{{"VEKSOCK_NO_LINGER_SRVR", "1"}, {"VEKSOCK_LINGER_VAL_SRVR", "-3"}},
       128,
       false,
       linger{0, 3}},
      {{{"VEKSOCK_LINGER_VAL_SRVR", "9"}}, 128, false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string what;
    // Optional, because a case may name fewer than two variables. Declared inside the loop, so
    // that the settings of one case end before the next begins.
    std::optional<ScopedEnv> env[2];
    for (int i = 0; i < 2; ++i) {
      if (c.env[i].name == nullptr) continue;
      env[i].emplace(c.env[i].name, c.env[i].value);
      what += std::string(c.env[i].name) + "=" + c.env[i].value + " ";
    }
    const uint16_t port = FreePort();
    ArcConnectInfo sinfo = ServerInfo(port);
    ArcComHandle srv = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ServerInit(&srv, &sinfo)) << what;
    const int listening = ListeningSocket(port);
    ASSERT_GE(listening, 0) << what;
    tcp_info ti{};
    socklen_t len = sizeof ti;
    ASSERT_EQ(0, ::getsockopt(listening, IPPROTO_TCP, TCP_INFO, &ti, &len));
    // For a listening socket, Linux reports the backlog limit in tcpi_sacked, a field that counts
    // segments on a connected one.
    EXPECT_EQ(capped(c.backlog), ti.tcpi_sacked) << what << "(the listen backlog)";
    EXPECT_EQ(c.non_blocking, (::fcntl(listening, F_GETFL) & O_NONBLOCK) != 0) << what;
    EXPECT_EQ(1, IntOption(listening, SOL_SOCKET, SO_KEEPALIVE)) << what;
    EXPECT_EQ(1, IntOption(listening, SOL_SOCKET, SO_REUSEADDR)) << what;
    sockaddr_in bound{};
    len = sizeof bound;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &len);
    EXPECT_EQ(htonl(INADDR_ANY), bound.sin_addr.s_addr) << what << "(any local address)";

    // Connects before ServerConnect is called on the same thread: the kernel completes the
    // handshake into the backlog, so no second thread is needed.
    const vek::os::UniqueFd client = RawConnect(port);
    ASSERT_TRUE(client.valid()) << what;
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ServerConnect(srv, nullptr)) << what;
    // Oracle: what the kernel keeps of the same linger request on a socket of our own.
    vek::os::UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(probe.valid()) << what;
    // The kernel may keep less than was asked: Linux ignores the time when linger is off, so {0,
    // 3} reads back as {0, 0} on a new socket. Without a request, the probe shows the system's
    // default.
    if (c.accepted) ::setsockopt(probe.get(), SOL_SOCKET, SO_LINGER, &*c.accepted, sizeof(linger));
    const linger want = LingerOf(probe.get());
    probe.Reset();
    const linger got = LingerOf(SocketOf(srv));
    EXPECT_EQ(want.l_onoff, got.l_onoff) << what;
    EXPECT_EQ(want.l_linger, got.l_linger) << what;

    // Mode -1 closes the accepted socket and mode 0 the listening one; both go before the handle
    // that holds them.
    ArcCOM_ServerDisconnect(srv, -1);
    ArcCOM_ServerDisconnect(srv, 0);
    ArcCOM_ServerTerm(srv);
  }
}

// How each disconnect mode ends the accepted connection, seen from a client that holds its
// side open for a while: whether the server's side ended meanwhile, how long the server
// waited for the client's close, and whether the listening socket still accepts.
TEST_F(SockServer, DisconnectModesEndTheConnectionAsAsked) {
  // Longer than the 600 ms poll below, so that whatever the client sees there happens while its
  // own side is still open.
  constexpr double kClientHolds = 1.2;  // seconds before the client closes
  struct Case {
    int32_t how;
    const char* name;
    const char* value;
    bool client_sees_end;
    bool waits_for_client;
    bool still_listening;
  };
  // Mode 1 waits for the client unless VEKSOCK_RECV_SRVR_SHUTDOWN is "0"; mode -1 closes at once.
  // Mode 0 leaves the accepted connection open, so the client sees no end although the listening
  // socket is gone.
  const Case cases[] = {
      {1, nullptr, nullptr, false, true, true},
      {1, "VEKSOCK_SHUTDOWN_SERVER", "1", true, true, true},  // half-closes first
      {1, "VEKSOCK_RECV_SRVR_SHUTDOWN", "0", true, false, true},
      {-1, nullptr, nullptr, true, false, true},
      {0, nullptr, nullptr, false, false, false},  // only the listening socket goes
  };
  for (const Case& c : cases) {
    const std::string what =
        std::to_string(c.how) + " " + (c.name ? std::string(c.name) + "=" + c.value : "");
    std::optional<ScopedEnv> env;
    if (c.name != nullptr) env.emplace(c.name, c.value);
    const uint16_t port = FreePort();
    ArcConnectInfo sinfo = ServerInfo(port);
    ArcComHandle srv = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ServerInit(&srv, &sinfo)) << what;
    vek::os::UniqueFd client = RawConnect(port);
    ASSERT_TRUE(client.valid()) << what;
    ASSERT_EQ(ARCCS_OKAY, ArcCOM_ServerConnect(srv, nullptr)) << what;

    const auto start = std::chrono::steady_clock::now();
    double took = -1;
    // Runs on its own thread because mode 1 blocks until the client closes, which happens further
    // down here. `took` has no lock: it is read only after the join.
    std::jthread server([&] {
      EXPECT_EQ(ARCCS_OKAY, ArcCOM_ServerDisconnect(srv, c.how)) << what;
      took = Since(start);
    });
    bool saw_end = false;
    pollfd pfd{client.get(), POLLIN, 0};
    if (::poll(&pfd, 1, 600) > 0) {
      char byte;
      // A receive of 0 bytes is the orderly end of the server's side. A poll that times out leaves
      // saw_end false.
      saw_end = ::recv(client.get(), &byte, 1, 0) == 0;
    }
    while (Since(start) < kClientHolds) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This close is what releases a server still waiting in mode 1, so it must come before the
    // join.
    client.Reset();
    server.join();

    EXPECT_EQ(c.client_sees_end, saw_end) << what;
    if (c.waits_for_client) {
      // With 1.2 seconds held, a waiting disconnect must take from 1.1 to under 2.7 seconds; one
      // that does not wait must return within 0.5.
      EXPECT_GE(took, kClientHolds - 0.1) << what;
      EXPECT_LT(took, kClientHolds + 1.5) << what << " (the client's close ends the wait)";
    } else {
      EXPECT_LT(took, 0.5) << what;
    }
    // The temporary client connects only if something still listens on the port, and closes again
    // at the end of the statement.
    EXPECT_EQ(c.still_listening, RawConnect(port).valid()) << what;
    // Whichever mode was tested, these two calls cover what it left open: mode 0 leaves the
    // accepted socket, the others the listening one.
    ArcCOM_ServerDisconnect(srv, -1);
    ArcCOM_ServerDisconnect(srv, 0);
    ArcCOM_ServerTerm(srv);
  }
}

TEST_F(SockServer, ForgettingTheClientSocketLeavesItOpen) {
  const uint16_t port = FreePort();
  ArcConnectInfo sinfo = ServerInfo(port);
  ArcComHandle srv = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ServerInit(&srv, &sinfo));
  std::jthread client([port] {
    ArcConnectInfo info = ClientInfo("127.0.0.1", port);
    ArcComHandle h = nullptr;
    if (ArcCOM_ClientConnect(&h, &info, nullptr) == ARCCS_OKAY) ArcCOM_ClientDisconnect(h);
  });
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ServerConnect(srv, nullptr));
  // Noted before mode -2, after which the handle no longer knows the descriptor and SocketOf gives
  // -1.
  const int accepted = SocketOf(srv);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(ARCCS_OKAY, ArcCOM_ServerDisconnect(srv, -2));
  EXPECT_EQ(-1, SocketOf(srv));
  EXPECT_NE(-1, ::fcntl(accepted, F_GETFD)) << "the forgotten socket is still open";
  // The test now owns the descriptor and must close it. This comes before the join, since the
  // client's disconnect may be waiting for this end to close.
  DrainAndClose(vek::os::UniqueFd(accepted));
  client.join();
  ArcCOM_ServerDisconnect(srv, 0);
  ArcCOM_ServerTerm(srv);
}

TEST_F(SockServer, InfoWrapsAConnectedSocket) {
  int pair[2];
  // A local socket pair is connected but its peer has no internet address, which leads to the
  // "UNKNOWN CLIENT" text.
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  ArcComHandle h = nullptr;
  int sock = pair[0];
  char clnt_id[ARCCOM_CLNT_ID_LEN] = "";
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_Info(&h, &sock, clnt_id, 0));
  ASSERT_NE(nullptr, h);
  EXPECT_STREQ("UNKNOWN CLIENT", clnt_id) << "not an internet peer";
  int back = -1;
  // The last argument picks the direction: 0 wrapped the socket in a new handle, 1 reads the
  // socket back out of it.
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_Info(&h, &back, nullptr, 1));
  EXPECT_EQ(pair[0], back);
  EXPECT_EQ(3, ArcCOM_Send(h, "abc", 3));
  EXPECT_EQ(std::vector<uint8_t>({'a', 'b', 'c'}), ReadUpTo(pair[1], 3));
  EXPECT_EQ(ARCCS_OKAY, ArcCOM_ServerTerm(h));
  EXPECT_NE(-1, ::fcntl(pair[0], F_GETFD)) << "freeing the handle leaves the socket to its owner";
  ::close(pair[0]);
  ::close(pair[1]);

  // Reading back without a handle location must fail with a return code instead of crashing.
  int no_sock = -1;
  EXPECT_EQ(ARCCS_FAILED, ArcCOM_Info(nullptr, &no_sock, nullptr, 1));
}

TEST_F(SockServer, HostInfoDescribesThisHost) {
  // Oracle: the resolver's canonical name and first internet address of this host.
  char own[256] = "";
  ASSERT_EQ(0, ::gethostname(own, sizeof own));
  // What is expected when the resolver does not know this host: the call fails but still fills in
  // the loopback host.
  std::string want_host = "localhost", want_addr = "127.0.0.1";
  ArcCS want_rc = ARCCS_FAILED;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without this flag getaddrinfo leaves ai_canonname null; with it, the first entry carries the
  // name.
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(own, nullptr, &hints, &found) == 0) {
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
                sizeof text);
    want_host = found->ai_canonname;
    want_addr = text;
    want_rc = ARCCS_OKAY;
    ::freeaddrinfo(found);
  }
  ArcConnectInfo info = ServerInfo(0);
  char host[ARCCOM_HOST_LEN], addr[ARCCOM_ADDR_LEN];
  EXPECT_EQ(want_rc, ArcCOM_HostInfo(&info, host, addr));
  EXPECT_EQ(want_host, host);
  EXPECT_EQ(want_addr, addr);
  EXPECT_EQ(want_host + " " + want_addr, info.u.local.clnt_id);
}

// In a child with a host name of its own that no resolver accepts (a 64-character label),
// the host information falls back to the loopback host with ARCCS_FAILED.
TEST_F(SockServer, HostInfoFallsBackToLoopbackWhenThisHostDoesNotResolve) {
  // The host name belongs to the whole namespace, so it is changed only in a child that has left
  // the parent's. `_exit` keeps the child from running the test program's own exit handlers.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A DNS label may have at most 63 characters, while Linux accepts a host name of 64.
    const std::string name(64, 'h');
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.data(), name.size()) != 0) {
      ::_exit(77);
    }
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, nullptr, &found) == 0) {
      ::freeaddrinfo(found);
      ::_exit(78);  // this resolver answers for any own name
    }
    ArcConnectInfo info = ServerInfo(0);
    char host[ARCCOM_HOST_LEN], addr[ARCCOM_ADDR_LEN];
    const ArcCS rc = ArcCOM_HostInfo(&info, host, addr);
    // Expectations failing in the child would not reach the parent's test result, so the verdict
    // travels as the exit status: 0 or 1, with 77 and 78 for an environment that cannot run the
    // test.
    const bool ok = rc == ARCCS_FAILED && std::string(host) == "localhost" &&
                    std::string(addr) == "127.0.0.1" &&
                    std::string(info.u.local.clnt_id) == "localhost 127.0.0.1";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no host name namespace";
  if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "the resolver answers for this host's name";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// ARCCS_FAILED is also the result of the loopback fallback; the text, the same in all three
// outputs, tells the two apart.
TEST_F(SockServer, HostInfoOfAnotherTypeIsUnknown) {
  ArcConnectInfo info = ServerInfo(0);
  info.u.local.net.type = ARC_CONNECT_OTHER;
  char host[ARCCOM_HOST_LEN], addr[ARCCOM_ADDR_LEN];
  EXPECT_EQ(ARCCS_FAILED, ArcCOM_HostInfo(&info, host, addr));
  EXPECT_STREQ("UNKNOWN COMMUNICATION", host);
  EXPECT_STREQ("UNKNOWN COMMUNICATION", addr);
  EXPECT_STREQ("UNKNOWN COMMUNICATION", info.u.local.clnt_id);
}

}  // namespace
