// The record stream over the built-in communication table: a request and its responses
// cross a connected socket pair, each end wrapped by the socket layer, with the peer's end
// served by a second thread as a server would; and the scripted server of the client tests
// reads and writes records framed as this stream frames them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "arccom.h"
#include "arcxport.h"
#include "loopback.h"
#include "scripted_server.h"
#include "transport_fake.h"

namespace {

using namespace vek::xport::testing;

// One end of the pair as a transport stream on the built-in table.
class SocketEnd {
 public:
  explicit SocketEnd(int fd) {
    xdrs_ = ArcXPORTP_XDRAllocate();
    EXPECT_NE(nullptr, xdrs_);
    if (xdrs_ == nullptr) return;
    EXPECT_NE(0, ArcXPORTP_XDRCreate(xdrs_, nullptr, 0, ARCXPORT_NETWORK_CP));
    ArcXportXDR* x = ArcXPORTP_State(xdrs_);
    EXPECT_EQ(ARCCS_OKAY, ArcCOM_GetFuncs(&x->funcs));
    EXPECT_EQ(ARCCS_OKAY, x->funcs.info(&x->com_pri, &fd, nullptr, 0));
  }
  ~SocketEnd() {
    if (xdrs_ == nullptr) return;
    ArcXportXDR* x = ArcXPORTP_State(xdrs_);
    if (x->com_pri != nullptr) {
      x->funcs.srvr_disconnect(x->com_pri, -1);  // closes the socket
      x->funcs.srvr_term(x->com_pri);
    }
    ArcXPORTP_XDRDestroy(xdrs_, 0);
    ArcXPORTP_XDRFree(xdrs_);
  }
  SocketEnd(const SocketEnd&) = delete;
  SocketEnd& operator=(const SocketEnd&) = delete;

  ArcXDR* get() { return xdrs_; }

  bool Send(ArcXportXactID id, const Bytes& record) {
    if (ArcXPORTP_XDRNewRecord(xdrs_, id) == 0) return false;
    return ArcXPORTP_XDRPutBytes(xdrs_, record.data(), static_cast<uint32_t>(record.size())) != 0 &&
           ArcXPORTP_XDREndRecord(xdrs_) != 0;
  }
  bool Read(size_t n, Bytes* out) {
    out->assign(n, 0);
    return ArcXPORTP_XDRGetBytes(xdrs_, out->data(), static_cast<uint32_t>(n)) != 0;
  }

 private:
  ArcXDR* xdrs_ = nullptr;
};

TEST(TransportSocket, RequestAndResponsesCrossASocketPair) {
  int fds[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  const Bytes request = TextBytes(200000);
  const Bytes response1 = RandomBytes(30000, 12);
  const Bytes response2 = TextBytes(50);
  {
    SocketEnd client(fds[0]);
    SocketEnd server(fds[1]);
    ArcXPORTP_XDRCompression(client.get(), 1);
    ArcXPORTP_XDRCompression(server.get(), 1);

    bool served = false;
    std::thread peer([&] {
      // However the server's part ends, the client then sees the end of the connection
      // instead of waiting for ever.
      struct HalfClose {
        int fd;
        ~HalfClose() { ::shutdown(fd, SHUT_WR); }
      } half_close{fds[1]};
      ASSERT_NE(0, ArcXPORTP_XDRNewRecord(server.get(), 21));
      ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(server.get()));
      Bytes got;
      ASSERT_TRUE(server.Read(request.size(), &got));
      ASSERT_EQ(request, got);
      ASSERT_TRUE(server.Send(21, response1));
      ASSERT_TRUE(server.Send(21, response2));
      served = true;
    });
    const bool sent = client.Send(21, request);
    Bytes got1;
    Bytes got2;
    const bool read1 =
        sent && ArcXPORTP_XDRSkipRecord(client.get()) != 0 && client.Read(response1.size(), &got1);
    const bool read2 =
        read1 && ArcXPORTP_XDRSkipRecord(client.get()) != 0 && client.Read(response2.size(), &got2);
    peer.join();
    EXPECT_TRUE(served);
    EXPECT_TRUE(sent);
    ASSERT_TRUE(read1);
    ASSERT_TRUE(read2);
    EXPECT_EQ(response1, got1);
    EXPECT_EQ(response2, got2);
  }
}

// A plain record carries no end mark: one of a whole number of full blocks ends with a full
// block and nothing after it, and an empty one sends no block at all. The scripted server
// must take the client's records and send its own that way, or a client test would wait on
// a block that never comes or read an empty block as the start of the next record.
TEST(TransportSocket, ScriptedServerFramesRecordsAsTheStreamDoes) {
  const size_t sizes[] = {1, 8183, 8184, 8185, 2 * 8184, 3 * 8184 + 5, 0};
  std::vector<Bytes> records;
  vektest::Steps steps;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    records.push_back(RandomBytes(sizes[i], static_cast<uint32_t>(i + 1)));
    if (sizes[i] > 0) steps.Expect(static_cast<uint32_t>(i + 1), records[i]);
  }
  for (size_t i = std::size(sizes); i-- > 0;) steps.Reply(static_cast<uint32_t>(i + 1), records[i]);
  vektest::ScriptedServer server({steps});
  vek::os::UniqueFd fd = vektest::ConnectLoopback(server.port());
  ASSERT_TRUE(fd.valid());
  {
    SocketEnd client(fd.Release());
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_TRUE(client.Send(static_cast<ArcXportXactID>(i + 1), records[i])) << sizes[i];
    // The replies come last record first, the empty one (which sends nothing) leading.
    for (size_t i = records.size(); i-- > 0;) {
      if (sizes[i] == 0) continue;
      ASSERT_NE(0, ArcXPORTP_XDRNewRecord(client.get(), static_cast<ArcXportXactID>(i + 1)));
      Bytes got;
      ASSERT_TRUE(client.Read(sizes[i], &got)) << sizes[i];
      EXPECT_EQ(records[i], got) << sizes[i];
    }
  }
  EXPECT_EQ(1, server.Join());
}

}  // namespace
