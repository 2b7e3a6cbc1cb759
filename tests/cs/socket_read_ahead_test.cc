// Receives on a client connection read ahead: one receive takes whatever the socket holds
// and later receives are served from it, in order, without ever waiting for bytes nobody
// asked for, since the peer may be waiting for the client's answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "arccom.h"
#include "socket_fixture.h"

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

}  // namespace
