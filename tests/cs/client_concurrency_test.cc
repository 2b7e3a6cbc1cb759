// The client request driver with two threads on one server record: the cancel exchange
// started from a second thread, and the busy guard that refuses a second request while
// one runs, opens its connection or tears it down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "client_fixture.h"

namespace {

using namespace clienttest;
using Clock = std::chrono::steady_clock;

// Waits until `flag` is set (at most kWaitMs).
bool WaitFor(const std::atomic<bool>& flag) {
  const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!flag.load()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// What ArcCS_Cancel does for a network server: the cancel bit, then the driver's cancel.
void Cancel(ArcServer* s) {
  std::atomic_ref<ArcConnectFlags1>(s->con_info.flags1).fetch_or(SRVR_FLAGS_CANCEL);
  ArcXPORT_ClientCancel(s);
}

TEST(ClientConcurrency, CancelFromAnotherThreadRunsTheCancelExchange) {
  ServerRecord rec(0, /*close_after=*/false);
  const uint32_t levels = rec.levels();
  const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
  std::atomic<bool> got{false};
  // The server does not answer; the client's cancel comes with the next record id. A late
  // answer to the request itself is dropped; the cancel's answer ends it.
  ScriptedServer server(
      {Steps()
           .Expect(1, request)
           .Do([&](Conn&) { got = true; })
           .Expect(2, CancelRecord())
           .Reply(1, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_SUPPORT, levels).W(0x77))
           .Reply(2, ResponseHeader(ARCCS_OKAY, XPORT_CANCEL, levels))
           .ExpectClose()});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  ArcCS rc = ARCCS_OKAY;
  std::thread runner([&] {
    ArcXPortClientArgs args;
    rc = ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args);
  });
  ASSERT_TRUE(WaitFor(got));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  // Two cancels at once (two callers of the session): the mutex outlives both.
  std::thread second([&] { Cancel(rec.get()); });
  Cancel(rec.get());
  second.join();
  runner.join();
  EXPECT_EQ(ARCCS_CANCEL, rc);
  // The blocked receive notices the cancel at its next one-second wake-up.
  EXPECT_LT(Seconds(start), 4.0);
  EXPECT_EQ(1, server.Join());
  EXPECT_NE(0x77u, rec.srvr->support);
  // A cancelled connection is not kept; the delivery mark is gone.
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
  EXPECT_EQ(0u, rec.srvr->con_info.flags1 & SRVR_FLAGS_CANCEL_DELIVERY);
  EXPECT_EQ(0, rec.srvr->con_info.u.net.active);
}

// A server that answers the cancel late, but inside the exchange's bound: the client waits
// for the answer, reads it, and only then closes; the request ends with the cancel's code.
TEST(ClientConcurrency, LateCancelAnswerInsideTheBoundIsReadBeforeTheClose) {
  constexpr int kAnswerAfterMs = 2000;
  static_assert(kAnswerAfterMs < ARCXPORT_CANCEL_ANSWER_WAIT * 1000 - 1000);
  ServerRecord rec(0, /*close_after=*/false);
  const uint32_t levels = rec.levels();
  const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
  std::atomic<bool> got{false};
  Clock::time_point cancel_seen{};
  Clock::time_point answered{};
  ScriptedServer server({Steps()
                             .Expect(1, request)
                             .Do([&](Conn&) { got = true; })
                             .Expect(2, CancelRecord())
                             .Do([&](Conn&) { cancel_seen = Clock::now(); })
                             .Silent(kAnswerAfterMs)
                             .Reply(2, ResponseHeader(ARCCS_OKAY, XPORT_CANCEL, levels))
                             .Do([&](Conn&) { answered = Clock::now(); })
                             .ExpectClose()});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  ArcCS rc = ARCCS_OKAY;
  Clock::time_point ended{};
  std::thread runner([&] {
    ArcXPortClientArgs args;
    rc = ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args);
    ended = Clock::now();
  });
  ASSERT_TRUE(WaitFor(got));
  Cancel(rec.get());
  runner.join();
  EXPECT_EQ(1, server.Join());

  EXPECT_EQ(ARCCS_CANCEL, rc) << "the answer was read, not cut off by the bound";
  // The exchange's bound runs from its cancel record on.
  const double took = std::chrono::duration<double>(ended - cancel_seen).count();
  EXPECT_GE(took, kAnswerAfterMs / 1000.0);
  EXPECT_LT(took, ARCXPORT_CANCEL_ANSWER_WAIT - 0.5) << "it ends on the answer, before the bound";
  EXPECT_LT(std::chrono::duration<double>(ended - answered).count(), 1.0)
      << "no idle second between the answer and the end";
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
  EXPECT_EQ(0, rec.srvr->con_info.u.net.active);
}

// The caller's message handler of the tests below runs on the request's thread, at every
// cancel test of the driver and every idle second of a transfer. It counts its calls from
// the moment the connection's handle is published, so the first counted call is the
// request's cancel test before its first receive.
ArcServer* g_rec = nullptr;
std::atomic<bool>* g_got = nullptr;
int g_calls = 0;

bool HandlePublished(ArcServer* s) {
  ArcXDR* xdrs = s->con_info.u.net.pri_clnt;
  return xdrs != nullptr && ArcXPORTP_State(xdrs)->com_pri != nullptr;
}

void SetCancelBit(ArcServer* s) {
  std::atomic_ref<ArcConnectFlags1>(s->con_info.flags1).fetch_or(SRVR_FLAGS_CANCEL);
}

// Two cancels whose deliveries land before the first receive notes the socket's cancel
// counter, their bit seen only at the receive's first idle second: the state two cancels
// at once leave when they land between two rounds of a transfer.
int TwoDeliveriesBeforeTheReceive() {
  if (!HandlePublished(g_rec)) return 0;
  switch (g_calls++) {
    case 0:
      EXPECT_TRUE(WaitFor(*g_got));
      ArcXPORT_ClientCancel(g_rec);
      ArcXPORT_ClientCancel(g_rec);
      break;
    case 1:
      SetCancelBit(g_rec);
      break;
    default:
      break;
  }
  return 0;
}

// One cancel whose bit the request sees before its delivery has reached the socket: the
// delivery comes at the cancel exchange's first idle second and is the same cancel.
int BitBeforeItsDelivery() {
  if (!HandlePublished(g_rec)) return 0;
  switch (g_calls++) {
    case 0:
      EXPECT_TRUE(WaitFor(*g_got));
      SetCancelBit(g_rec);
      break;
    case 1:
      ArcXPORT_ClientCancel(g_rec);
      break;
    default:
      break;
  }
  return 0;
}

// A cancel from the caller's handler while the connection of an answered request waits for
// the server's close.
int CancelDuringTheClose() {
  if (g_got->load() && g_calls == 0) {
    ++g_calls;
    SetCancelBit(g_rec);
    ArcXPORT_ClientCancel(g_rec);
  }
  return 0;
}

struct HandlerCase {
  const char* name;
  ArcMsgHandler handler;
};

// Two cancels before the exchange are one: the receive stops at its first idle second,
// the cancel record goes out and the answer to the cancel ends the request. The cancel
// bit seen before its delivery: the exchange still waits for the answer, and the late
// delivery does not end the wait as a further cancel would.
TEST(ClientConcurrency, CancelsBeforeTheExchangeAreOneCancel) {
  for (const HandlerCase& hc : {HandlerCase{"two deliveries", TwoDeliveriesBeforeTheReceive},
                                HandlerCase{"bit before delivery", BitBeforeItsDelivery}}) {
    SCOPED_TRACE(hc.name);
    ServerRecord rec(0, /*close_after=*/false);
    const uint32_t levels = rec.levels();
    const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
    std::atomic<bool> got{false};
    Clock::time_point answered{};
    // The answer to the cancel comes after three idle seconds of the exchange, within its
    // bound and after a close that followed a cut wait would be over.
    ScriptedServer server({Steps()
                               .Expect(1, request)
                               .Do([&](Conn&) { got = true; })
                               .Expect(2, CancelRecord())
                               .Silent(3000)
                               .Reply(2, ResponseHeader(ARCCS_OKAY, XPORT_CANCEL, levels))
                               .Do([&](Conn&) { answered = Clock::now(); })
                               .ExpectClose()});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    rec.srvr->msg_hndlr = hc.handler;
    g_rec = rec.get();
    g_got = &got;
    g_calls = 0;

    const auto start = Clock::now();
    ArcXPortClientArgs args;
    EXPECT_EQ(ARCCS_CANCEL, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
    const auto returned = Clock::now();
    EXPECT_EQ(1, server.Join());
    EXPECT_GE(g_calls, 2);
    // The answer ended the exchange: the request returned after it, not at the bound.
    EXPECT_GE(returned, answered);
    EXPECT_LT(std::chrono::duration<double>(returned - start).count(),
              ARCXPORT_CANCEL_ANSWER_WAIT + 2.5);
    EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
    EXPECT_EQ(0, rec.srvr->con_info.u.net.active);
  }
}

// The caller's handler cancels while the connection of an answered request waits for the
// server's close: the close does not wait on for the server, and the request ends
// cancelled.
TEST(ClientConcurrency, CancelDuringTheCloseEndsItsWait) {
  ServerRecord rec(0);
  const uint32_t levels = rec.levels();
  const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
  std::atomic<bool> got{false};
  ScriptedServer server(
      {Steps()
           .Expect(1, request)
           .Reply(1, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_SUPPORT, levels).W(1))
           .Do([&](Conn& conn) {
             // The client has half-closed and waits for this side.
             EXPECT_TRUE(conn.PeerClosed());
             got = true;
           })
           .Silent(6000)});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  rec.srvr->msg_hndlr = CancelDuringTheClose;
  g_rec = rec.get();
  g_got = &got;
  g_calls = 0;

  const auto start = Clock::now();
  ArcXPortClientArgs args;
  EXPECT_EQ(ARCCS_CANCEL, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
  EXPECT_LT(Seconds(start), 4.0);
  EXPECT_EQ(1, g_calls);
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
  EXPECT_EQ(0, rec.srvr->con_info.u.net.active);
}

TEST(ClientConcurrency, CancelWithoutConnectionDoesNothing) {
  ServerRecord rec(1);
  ArcXPORT_ClientCancel(rec.get());
  EXPECT_EQ(0u, rec.srvr->con_info.flags1 & SRVR_FLAGS_CANCEL_DELIVERY);
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
}

TEST(ClientConcurrency, SecondRequestOnABusyRecordFailsAtOnce) {
  ServerRecord rec(0, /*close_after=*/false);
  const uint32_t levels = rec.levels();
  const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
  const Bytes disconnect = RequestHeader(rec.get(), XPORT_SERVER_DISCONNECT);
  std::atomic<bool> got{false};
  std::atomic<bool> answer{false};
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, request);
    got = true;
    ASSERT_TRUE(WaitFor(answer));
    conn.SendRecord(1,
                    ResponseHeader(ARCCS_OKAY, XPORT_SERVER_SUPPORT, levels, 0, "first").W(0x31));
    ServeDisconnect(conn, disconnect, 2, levels);
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  ArcCS first = ARCCS_FAILED;
  std::thread runner([&] {
    ArcXPortClientArgs args;
    first = ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args);
  });
  ASSERT_TRUE(WaitFor(got));
  const auto start = Clock::now();
  ArcXPortClientArgs args;
  EXPECT_EQ(ARCCS_IN_PROGRESS, ArcXPORT_ClientRequest(rec.get(), XPORT_STRING_LENGTH, args));
  EXPECT_LT(Seconds(start), 0.5);
  EXPECT_EQ(1, rec.srvr->con_info.u.net.active);  // still the first request's
  answer = true;
  runner.join();
  EXPECT_EQ(ARCCS_OKAY, first);
  EXPECT_EQ(0x31u, rec.srvr->support);
  EXPECT_STREQ("first", rec.srvr->srvr_msg);
  EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_DISCONNECT, args));
  EXPECT_EQ(1, server.Join());
}

TEST(ClientConcurrency, RequestsRacingToOpenTheConnectionRunOneAtATime) {
  constexpr int kRounds = 10;
  constexpr int kThreads = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ServerRecord rec(0);
    const uint32_t levels = rec.levels();
    const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
    std::atomic<int> refused{0};
    // One connection only: the request that won answers once every other one was refused.
    ScriptedServer server({[&](Conn& conn) {
      conn.ExpectRecord(1, request);
      const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
      while (refused.load() < kThreads - 1 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      conn.SendRecord(1, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_SUPPORT, levels).W(1));
      EXPECT_TRUE(conn.PeerClosed());
    }});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();

    std::atomic<bool> go{false};
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        while (!go.load()) {
        }
        ArcXPortClientArgs args;
        const ArcCS rc = ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args);
        if (rc == ARCCS_IN_PROGRESS) {
          ++refused;
        } else {
          EXPECT_EQ(ARCCS_OKAY, rc);
          ++ran;
        }
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(1, server.Join());
    EXPECT_EQ(1, ran.load());
    EXPECT_EQ(kThreads - 1, refused.load());
  }
}

TEST(ClientConcurrency, TeardownKeepsTheRecordBusyUntilItIsDone) {
  ServerRecord rec(0);
  const uint32_t levels = rec.levels();
  const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
  std::atomic<bool> answered{false};
  std::atomic<bool> tried{false};
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, request);
    conn.SendRecord(1, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_SUPPORT, levels).W(2));
    answered = true;
    // The client now closes its side and waits for this side to close.
    ASSERT_TRUE(WaitFor(tried));
    EXPECT_TRUE(conn.PeerClosed());
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();

  ArcCS first = ARCCS_FAILED;
  std::thread runner([&] {
    ArcXPortClientArgs args;
    first = ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args);
  });
  ASSERT_TRUE(WaitFor(answered));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The first request is closing its connection: a second one must not start beside it.
  ArcXPortClientArgs args;
  EXPECT_EQ(ARCCS_IN_PROGRESS, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
  tried = true;
  runner.join();
  EXPECT_EQ(ARCCS_OKAY, first);
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ(0, rec.srvr->con_info.u.net.active);
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
}

}  // namespace
