// The record stream over the built-in communication table: a request and its responses
// cross a connected socket pair, each end wrapped by the socket layer, with the peer's end
// served by a second thread as a server would.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "arccom.h"
#include "arcxport.h"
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

}  // namespace
