// The cancel exchange against a server that is alive but silent: it reads the request and
// the cancel record, never answers either, and keeps its socket open until the client
// closes. The exchange waits for the answer at most ARCXPORT_CANCEL_ANSWER_WAIT seconds,
// the caller's message handler still pumped, and a further cancel ends the wait at its
// next idle second; the connection is closed without waiting for the server's close.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "arcbigendian.h"
#include "arcos_scoped.h"
#include "arcreq.h"
#include "arcxport_client.h"
#include "socket_fixture.h"
#include "xdr_testing.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the silent server keeps its socket open when the client does not close first:
// far beyond any wait the client may take.
constexpr auto kServerHold = std::chrono::seconds(30);

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

bool WaitFor(const std::atomic<bool>& flag, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!flag.load()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Listens on 127.0.0.1, accepts one connection and reads the client's plain blocks,
// noting the record ids it sees, without ever answering. Ends when the client closes or
// kServerHold has passed.
class SilentServer {
 public:
  SilentServer() {
    listen_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    EXPECT_EQ(0, ::listen(listen_.get(), 1));
    socklen_t len = sizeof addr;
    ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~SilentServer() { thread_.join(); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  uint16_t port() const { return port_; }
  std::atomic<bool> got_request{false};
  std::atomic<bool> got_cancel{false};
  std::atomic<bool> client_closed{false};

 private:
  void Run() {
    pollfd p{listen_.get(), POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return;
    const vek::os::UniqueFd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::vector<uint8_t> in;
    const auto end = Clock::now() + kServerHold;
    while (Clock::now() < end) {
      pollfd q{conn.get(), POLLIN, 0};
      if (::poll(&q, 1, 50) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
      if (n <= 0) {
        client_closed = true;
        return;
      }
      in.insert(in.end(), buf, buf + n);
      // Whole plain blocks: record id, length (header included), bytes.
      while (in.size() >= 8 && in.size() >= ArcXDR_GetUnsignedLong(in.data() + 4)) {
        const uint32_t id = ArcXDR_GetUnsignedLong(in.data());
        const uint32_t len = ArcXDR_GetUnsignedLong(in.data() + 4);
        if (len < 8) return;
        if (id == 1) got_request = true;
        if (id == 2) got_cancel = true;
        in.erase(in.begin(), in.begin() + len);
      }
    }
  }

  vek::os::UniqueFd listen_;
  uint16_t port_ = 0;
  std::thread thread_;
};

std::atomic<int> g_pumped{0};
int CountingHandler() {
  g_pumped.fetch_add(1);
  return 0;
}

// A network record aimed at the silent server; no level that compresses request records.
std::unique_ptr<ArcServer> Record(uint16_t port) {
  auto s = std::make_unique<ArcServer>();
  std::strcpy(s->name, "archive");
  s->con_info.type = ARC_CONNECT_TCPIP;
  s->con_info.flags1 = SRVR_FLAGS_VERSION_2114 | SRVR_FLAGS_VERSION_2207;
  std::strcpy(s->con_info.u.net.hostname, "127.0.0.1");
  s->con_info.u.net.u.tcpip.port = port;
  s->os_clnt = {ARC_OS_LINUX_INTEL, 819};
  s->iconv_startup_hndl = vek::xdr::testing::Engine();
  s->msg_hndlr = CountingHandler;
  return s;
}

// What ArcCS_Cancel does for a network server: the cancel bit, then the driver's cancel.
void Cancel(ArcServer* s) {
  std::atomic_ref<ArcConnectFlags1>(s->con_info.flags1).fetch_or(SRVR_FLAGS_CANCEL);
  ArcXPORT_ClientCancel(s);
}

struct Outcome {
  ArcCS rc = ARCCS_OKAY;
  std::atomic<bool> done{false};
  Clock::time_point at{};
};

// Runs a server-support request on `s` in a thread of its own.
std::thread StartRequest(ArcServer* s, Outcome& out) {
  return std::thread([s, &out] {
    ArcXPortClientArgs args;
    out.rc = ArcXPORT_ClientRequest(s, XPORT_SERVER_SUPPORT, args);
    out.at = Clock::now();
    out.done = true;
  });
}

TEST(ClientCancelWait, SilentServerEndsTheExchangeAtTheBound) {
  SilentServer server;
  const auto rec = Record(server.port());
  g_pumped = 0;
  Outcome out;
  std::thread runner = StartRequest(rec.get(), out);
  ASSERT_TRUE(WaitFor(server.got_request, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto cancelled = Clock::now();
  Cancel(rec.get());
  ASSERT_TRUE(WaitFor(server.got_cancel, std::chrono::seconds(10)));
  const auto exchange = Clock::now();
  const int pumped_before = g_pumped.load();
  runner.join();

  EXPECT_EQ(ARCCS_CANCEL, out.rc);
  const double waited = std::chrono::duration<double>(out.at - exchange).count();
  // The exchange waits out its bound (less the idle second the socket layer may have
  // begun before the exchange started), then the close takes at most an idle second.
  EXPECT_GE(waited, ARCXPORT_CANCEL_ANSWER_WAIT - 1.5);
  EXPECT_LT(std::chrono::duration<double>(out.at - cancelled).count(),
            ARCXPORT_CANCEL_ANSWER_WAIT + 5.0);
  EXPECT_GE(g_pumped.load() - pumped_before, ARCXPORT_CANCEL_ANSWER_WAIT - 2)
      << "the caller's handler runs once per idle second of the wait";
  // The client closed its side long before the server would have.
  ASSERT_TRUE(WaitFor(server.client_closed, std::chrono::seconds(5)));
  EXPECT_EQ(nullptr, rec->con_info.u.net.pri_clnt);
  EXPECT_EQ(0, rec->con_info.u.net.active);
}

TEST(ClientCancelWait, FurtherCancelEndsTheWaitAtOnce) {
  SilentServer server;
  const auto rec = Record(server.port());
  Outcome out;
  std::thread runner = StartRequest(rec.get(), out);
  ASSERT_TRUE(WaitFor(server.got_request, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Cancel(rec.get());
  ASSERT_TRUE(WaitFor(server.got_cancel, std::chrono::seconds(10)));
  const auto second = Clock::now();
  Cancel(rec.get());
  runner.join();

  EXPECT_EQ(ARCCS_CANCEL, out.rc);
  // The wait and the close end at their next idle seconds, well before the bound.
  EXPECT_LT(std::chrono::duration<double>(out.at - second).count(),
            ARCXPORT_CANCEL_ANSWER_WAIT - 0.8);
  EXPECT_LT(Seconds(second), ARCXPORT_CANCEL_ANSWER_WAIT - 0.5);
  ASSERT_TRUE(WaitFor(server.client_closed, std::chrono::seconds(5)));
  EXPECT_EQ(nullptr, rec->con_info.u.net.pri_clnt);
}

// A server that never answers the connection request: the connect waits in idle seconds,
// the caller's handler pumped, and the request's cancel ends it at the next one, whether
// it comes as ArcCS_Cancel brings it (the cancel bit, then the driver's cancel) or as the
// driver's cancel alone.
TEST(ClientCancelWait, CancelEndsAConnectThatIsNeverAnswered) {
  struct Case {
    const char* what;
    bool bit;
  };
  for (const Case c : {Case{"cancel bit and driver", true}, Case{"driver alone", false}}) {
    socktest::UnansweredListener server;
    if (!server.ok()) GTEST_SKIP() << "the listen queue did not fill";
    const auto rec = Record(server.port());
    g_pumped = 0;
    Outcome out;
    std::thread runner = StartRequest(rec.get(), out);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto cancelled = Clock::now();
    if (c.bit) {
      Cancel(rec.get());
    } else {
      ArcXPORT_ClientCancel(rec.get());
    }
    const bool ended = WaitFor(out.done, std::chrono::seconds(10));
    runner.join();
    ASSERT_TRUE(ended) << c.what;

    EXPECT_EQ(ARCCS_CANCEL, out.rc) << c.what;
    EXPECT_LT(std::chrono::duration<double>(out.at - cancelled).count(), 2.0) << c.what;
    EXPECT_GE(g_pumped.load(), 1) << c.what << ": the caller's handler runs while it waits";
    EXPECT_EQ(nullptr, rec->con_info.u.net.pri_clnt) << c.what;
    EXPECT_EQ(nullptr, rec->con_info.u.net.cancel_mutex) << c.what;
    EXPECT_EQ(0, rec->con_info.u.net.active) << c.what;
  }
}

}  // namespace
