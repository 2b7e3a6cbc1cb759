// The transport stream as the request driver uses it: created per connection, its records
// coded by the XDR codecs over the blocks, a request out and its response back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "arcxdr.h"
#include "arcxport.h"
#include "transport_fake.h"
#include "xdr_testing.h"

namespace {

using namespace vek::xport::testing;

TEST(TransportStream, CreateSetsTheStartingState) {
  ArcXDR* xdrs = ArcXPORTP_XDRAllocate();
  ASSERT_NE(nullptr, xdrs);
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(8192u, x->in_comp_buf.size());
  EXPECT_EQ(8192u, x->out_buf.size());
  x->allow_compression = 1;
  x->mod_7100 = 1;
  x->out_id = 44;
  x->in_comp_bytes = 5;
  // A serving program binds its communication table before it creates the stream.
  FakePeer peer;
  x->funcs.recv = &FakePeer::Recv;
  x->com_pri = &peer;
  ASSERT_NE(0, ArcXPORTP_XDRCreate(xdrs, vek::xdr::testing::Engine(), 819, ARCXPORT_NETWORK_CP));
  EXPECT_EQ(&FakePeer::Recv, x->funcs.recv);
  EXPECT_EQ(&peer, x->com_pri);
  EXPECT_EQ(&ArcXPORTP_XDRGetBytes, xdrs->get_bytes);
  EXPECT_EQ(&ArcXPORTP_XDRPutBytes, xdrs->put_bytes);
  EXPECT_NE(nullptr, xdrs->pri.hton_hndl);
  EXPECT_EQ(1, x->in_done);
  EXPECT_EQ(8192, x->in_buf_max);
  EXPECT_EQ(8, x->in_comp_index);
  EXPECT_EQ(8184, x->out_size);
  EXPECT_EQ(8, x->out_index);
  EXPECT_EQ(20, x->out_comp_index);
  EXPECT_EQ(8320, x->out_comp_max);
  EXPECT_EQ('O', x->out_comp_type);
  EXPECT_EQ(0u, x->out_id);
  EXPECT_EQ(0, x->allow_compression);
  EXPECT_EQ(0, x->mod_7100);
  EXPECT_EQ(0, x->in_comp_bytes);
  EXPECT_TRUE(x->in_buf.empty());
  EXPECT_TRUE(x->out_comp_buf.empty());
  EXPECT_NE(0, ArcXPORTP_XDRDestroy(xdrs, 819));
  EXPECT_EQ(nullptr, xdrs->pri.hton_hndl);
  ArcXPORTP_XDRFree(xdrs);
  ArcXPORTP_XDRFree(nullptr);
}

// A record of words, text and a data block, coded by the codecs, sent by one stream and
// decoded by another (as the server's and the client's ends would), plain and compressed.
TEST(TransportStream, CodedRecordsTravelBetweenTwoStreams) {
  for (int compress = 0; compress < 2; ++compress) {
    for (size_t data_len : {size_t{0}, size_t{3}, size_t{30000}}) {
      SCOPED_TRACE((compress ? "compressed, " : "plain, ") + std::to_string(data_len));
      FakePeer wire;
      Stream out(&wire, vek::xdr::testing::Engine(), 819);
      Stream in(&wire, vek::xdr::testing::Engine(), 819);
      ArcXPORTP_XDRCompression(out.get(), compress);
      const Bytes data = TextBytes(data_len);

      ASSERT_NE(0, ArcXPORTP_XDRNewRecord(out.get(), 77));
      out.get()->x_op = ARCXDR_OP_ENCODE;
      uint32_t code = 112;
      char text[] =
          "Rechnungsb\xfc"
          "cher 2024";
      char* textp = text;
      ArcBigInt when = 4294967298;
      Bytes payload = data;
      uint32_t len = static_cast<uint32_t>(payload.size());
      ASSERT_NE(0, ArcXDR_u_long(out.get(), &code));
      ASSERT_NE(0, ArcXDR_string(out.get(), &textp, ARCXDR_NO_MAX));
      ASSERT_NE(0, ArcXDR_int64(out.get(), &when));
      ASSERT_NE(0, ArcXDR_u_int(out.get(), &len));
      ASSERT_NE(0, ArcXDR_opaque(out.get(), payload.data(), len));
      ASSERT_NE(0, ArcXPORTP_XDREndRecord(out.get()));
      for (const Block& b : SplitBlocks(wire.sent)) {
        EXPECT_EQ(77u, b.id);
        EXPECT_EQ(compress != 0, b.compressed);  // every such record is over 16 bytes
      }

      wire.incoming = wire.sent;
      ASSERT_NE(0, ArcXPORTP_XDRNewRecord(in.get(), 77));
      ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(in.get()));
      in.get()->x_op = ARCXDR_OP_DECODE;
      uint32_t got_code = 0;
      char* got_text = nullptr;
      ArcBigInt got_when = 0;
      uint32_t got_len = 0;
      ASSERT_NE(0, ArcXDR_u_long(in.get(), &got_code));
      ASSERT_NE(0, ArcXDR_string(in.get(), &got_text, ARCXDR_NO_MAX));
      ASSERT_NE(0, ArcXDR_int64(in.get(), &got_when));
      ASSERT_NE(0, ArcXDR_u_int(in.get(), &got_len));
      ASSERT_EQ(len, got_len);
      Bytes got(got_len);
      ASSERT_NE(0, ArcXDR_opaque(in.get(), got.data(), got_len));
      EXPECT_EQ(112u, got_code);
      ASSERT_NE(nullptr, got_text);
      EXPECT_STREQ(text, got_text);
      std::free(got_text);
      EXPECT_EQ(when, got_when);
      EXPECT_EQ(data, got);
      EXPECT_EQ(wire.incoming.size(), wire.pos);
    }
  }
}

// The driver's acknowledgement and cancel requests start new records with the next id while
// the same connection goes on; the responses must carry that id.
TEST(TransportStream, NewRecordMovesTheIdResponsesMustCarry) {
  FakePeer wire;
  Stream s(&wire);
  ASSERT_TRUE(s.Send(10, TextBytes(40)));
  ASSERT_TRUE(s.Send(11, TextBytes(0)));  // a record without bytes sends no block
  const std::vector<Block> sent = SplitBlocks(wire.sent);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(10u, sent[0].id);

  wire.incoming = PlainBlock(10, TextBytes(16)) + PlainBlock(11, RandomBytes(16, 1));
  Bytes got;
  EXPECT_FALSE(s.Read(16, &got));  // still the response of record 10
  ASSERT_TRUE(s.Read(16, &got));
  EXPECT_EQ(RandomBytes(16, 1), got);
}

}  // namespace
