// The codecs over the transport record stream: a request sets the stream's level switches
// from its server record, and the response that follows is read at those switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "arccom.h"
#include "arcreq.h"
#include "arcxport.h"
#include "protocol_samples.h"
#include "xdr_testing.h"

namespace {

using vek::protocol::testing::FlagsFor;
using vek::xdr::testing::Bytes;
using vek::xdr::testing::kLevel2208;
using vek::xdr::testing::kLevel2209;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::Set;
using vek::xdr::testing::ToHex;
using vek::xdr::testing::Wire;

// The far end of the connection: what the stream sends, and what it is to receive.
struct Peer {
  Bytes sent;
  Bytes incoming;
  size_t pos = 0;

  static int32_t Send(ArcComHandle h, const void* buf, int32_t len) {
    auto* p = static_cast<Peer*>(h);
    const auto* b = static_cast<const uint8_t*>(buf);
    p->sent.insert(p->sent.end(), b, b + len);
    return len;
  }
  static int32_t Recv(ArcComHandle h, void* buf, int32_t len) {
    auto* p = static_cast<Peer*>(h);
    const size_t n = std::min<size_t>(static_cast<size_t>(len), p->incoming.size() - p->pos);
    std::memcpy(buf, p->incoming.data() + p->pos, n);
    p->pos += n;
    return static_cast<int32_t>(n);
  }
};

class TransportStream {
 public:
  explicit TransportStream(Peer* peer) {
    xdrs_ = ArcXPORTP_XDRAllocate();
    created_ = xdrs_ != nullptr && ArcXPORTP_XDRCreate(xdrs_, vek::xdr::testing::Engine(), 819,
                                                       ARCXPORT_NETWORK_CP) != 0;
    if (!created_) return;
    ArcXPORTP_State(xdrs_)->funcs.send = &Peer::Send;
    ArcXPORTP_State(xdrs_)->funcs.recv = &Peer::Recv;
    ArcXPORTP_State(xdrs_)->com_pri = peer;
  }
  ~TransportStream() {
    if (created_) ArcXPORTP_XDRDestroy(xdrs_, 819);
    ArcXPORTP_XDRFree(xdrs_);
  }
  ArcXDR* get() { return xdrs_; }
  ArcXportXDR* state() { return ArcXPORTP_State(xdrs_); }
  bool created() const { return created_; }

 private:
  ArcXDR* xdrs_ = nullptr;
  bool created_ = false;
};

Bytes PlainBlock(uint32_t id, const Bytes& record) {
  Wire w;
  w.W(id).W(static_cast<uint32_t>(record.size() + 8)).Append(record);
  return w;
}

TEST(ProtocolTransport, RequestSetsTheLevelSwitchesTheResponseIsReadAt) {
  Peer peer;
  TransportStream stream(&peer);
  ASSERT_TRUE(stream.created());

  ArcServer srvr{};
  FlagsFor(kLevel2209, &srvr.con_info.flags1, &srvr.con_info.flags2);
  srvr.os_clnt.cp = 819;
  ArcXPortRequest req;
  ArcXPORTP_InitRequest(&req, 1, &srvr, XPORT_SERVER_LOGOFF, 0, 0, ARCXPORT_NO_BUF_LIMIT);
  ASSERT_NE(0, ArcXPORTP_XDRNewRecord(stream.get(), 1));
  stream.get()->x_op = ARCXDR_OP_ENCODE;
  ASSERT_NE(0, ArcXPORTP_XDRRequest(stream.get(), &req));
  ASSERT_NE(0, ArcXPORTP_XDREndRecord(stream.get()));

  const ArcXportXDR* t = stream.state();
  EXPECT_EQ(1, t->mod_2114);
  EXPECT_EQ(1, t->mod_2208);
  EXPECT_EQ(1, t->mod_2209);
  EXPECT_EQ(0, t->mod_2210);
  EXPECT_EQ(0, t->mod_2219);
  EXPECT_EQ(0, t->mod_7100);
  EXPECT_EQ(kLevel2209, stream.get()->resv3);

  // The same request over memory gives the record bytes; the transport framed them in one
  // plain block of record id 1.
  MemStream mem(ARCXDR_OP_ENCODE);
  ASSERT_NE(0, ArcXPORTP_XDRRequest(mem.get(), &req));
  EXPECT_EQ(ToHex(PlainBlock(1, mem.out())), ToHex(peer.sent));

  // The answer is read at the switches the request set, whatever resv3 says by then.
  stream.get()->resv3 = 0;
  const Bytes answer =
      Wire().W(ARCCS_OKAY).W(XPORT_SERVER_LOGOFF).W(ARCXPORT_RESP_CLOSE).W(0).Str("bye");
  peer.incoming = PlainBlock(1, answer);
  ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(stream.get()));
  stream.get()->x_op = ARCXDR_OP_DECODE;
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  ASSERT_NE(0, ArcXPORTP_XDRResponse(stream.get(), &resp));
  EXPECT_EQ(ARCXPORT_RESP_CLOSE, resp.flags);
  EXPECT_STREQ("bye", resp.srvr_msg);
  EXPECT_EQ(peer.incoming.size(), peer.pos);
  ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);

  // Request serving reads a client's response buffer size at the same switch.
  Peer peer2;
  TransportStream serving(&peer2);
  ASSERT_TRUE(serving.created());
  serving.state()->mod_2114 = 0;
  serving.get()->resv3 = kLevel2208;
  serving.get()->x_op = ARCXDR_OP_DECODE;
  ArcXPortAck size = 7;
  EXPECT_NE(0, ArcXDR_ArcXPortRespBufSize(serving.get(), &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(0u, peer2.pos);
}

}  // namespace
