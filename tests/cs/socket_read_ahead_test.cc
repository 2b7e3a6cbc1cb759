// Receives on a client connection read ahead: one receive takes whatever the socket holds
// and later receives are served from it, in order, without ever waiting for bytes nobody
// asked for, since the peer may be waiting for the client's answer. A client receive that
// finds nothing yet gives the processor away for a bounded time before it waits; the
// serving side never does.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "arccom.h"
#include "socket_fixture.h"

namespace {

// Give-aways of the processor on a thread that counts them; each costs kYieldCost of busy
// time, as on a machine where every give-away switches to another process.
thread_local bool t_count_yields = false;
std::atomic<int> g_yields{0};
constexpr auto kYieldCost = std::chrono::microseconds(10);

}  // namespace

extern "C" int sched_yield() noexcept {
  if (t_count_yields) {
    ++g_yields;
    const auto end = std::chrono::steady_clock::now() + kYieldCost;
    while (std::chrono::steady_clock::now() < end) {
    }
  }
  return static_cast<int>(::syscall(SYS_sched_yield));
}

namespace {

using namespace socktest;

int IdleHandler() { return 0; }

TEST(SockReadAhead, ExactReadsComeInOrderAndNeverWaitPastTheAnswerAsked) {
  // Pieces of one burst as the client asks for them: a block header, a body, one longer
  // than the read-ahead, and a short tail.
  const std::vector<size_t> pieces = {8, 20000, 200000, 4};
  std::vector<uint8_t> burst;
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (size_t k = 0; k < pieces[i]; ++k) burst.push_back(static_cast<uint8_t>(i * 31 + k * 7));
  }
  Listener server;
  ASSERT_TRUE(server.ok());
  std::thread peer([&] {
    vek::os::UniqueFd fd = server.Accept();
    WriteAll(fd.get(), burst.data(), burst.size());
    // Nothing more until the client answers.
    const std::vector<uint8_t> answer = ReadUpTo(fd.get(), 1);
    if (answer.size() == 1) WriteAll(fd.get(), "reply", 5);
    DrainAndClose(std::move(fd));
  });
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle h = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&h, &info, IdleHandler));
  const auto start = std::chrono::steady_clock::now();
  size_t off = 0;
  for (const size_t n : pieces) {
    std::vector<uint8_t> got(n);
    ASSERT_EQ(static_cast<int32_t>(n), ArcCOM_Recv(h, got.data(), static_cast<int32_t>(n)));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), burst.begin() + static_cast<ptrdiff_t>(off)))
        << "piece at " << off;
    off += n;
  }
  ASSERT_EQ(1, ArcCOM_Send(h, "a", 1));
  char reply[6] = {};
  EXPECT_EQ(5, ArcCOM_Recv(h, reply, 5));
  EXPECT_STREQ("reply", reply);
  // A receive that waited for bytes nobody asked for would hang here: the peer sends the
  // reply only after the answer. Idle seconds are allowed for a slow peer under load.
  EXPECT_LT(Since(start), 10.0);
  ArcCOM_ClientDisconnect(h);
  peer.join();
}

// One connection, both ends through the table: the client's handle, and the accepted
// socket wrapped as request serving holds it. Each end receives a byte its peer sends a
// little later; only the client gives the processor away meanwhile, and only for about
// 50 microseconds however dear each give-away is (a bound of tries would give it away
// dozens of times here).
TEST(SockReadAhead, OnlyAClientReceiveSpinsAndOnlyForAMoment) {
  Listener server;
  ASSERT_TRUE(server.ok());
  ArcConnectInfo info = ClientInfo("127.0.0.1", server.port());
  ArcComHandle client = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_ClientConnect(&client, &info, IdleHandler));
  vek::os::UniqueFd accepted = server.Accept();
  ASSERT_TRUE(accepted.valid());
  int sock = accepted.get();
  ArcComHandle serving = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCOM_Info(&serving, &sock, nullptr, 0));

  struct Case {
    const char* what;
    ArcComHandle receiver;
    ArcComHandle sender;
    int least;
    int most;
  };
  const Case cases[] = {
      {"client", client, serving, 1, 6},
      {"serving side", serving, client, 0, 0},
  };
  for (const Case& c : cases) {
    std::thread peer([&c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ArcCOM_Send(c.sender, "x", 1);
    });
    g_yields = 0;
    t_count_yields = true;
    char byte = 0;
    EXPECT_EQ(1, ArcCOM_Recv(c.receiver, &byte, 1)) << c.what;
    t_count_yields = false;
    peer.join();
    EXPECT_GE(g_yields.load(), c.least) << c.what;
    EXPECT_LE(g_yields.load(), c.most) << c.what;
  }
  ArcCOM_ServerTerm(serving);
  accepted.Reset();  // the server's close: the client's disconnect need not wait
  ArcCOM_ClientDisconnect(client);
}

}  // namespace
