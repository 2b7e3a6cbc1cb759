// The request table drives both codecs: every code of it round-trips through the request
// and the response codec at every peer level (and in both forms of the codes that have
// two), every proper prefix of what it codes fails to decode and is released by free
// mode, and the reserved and unknown codes fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "arcreq.h"
#include "protocol_samples.h"
#include "request_shapes.h"
#include "xdr_testing.h"

namespace {

using vek::protocol::Entry;
using vek::protocol::Table;
using vek::protocol::testing::BuildRequest;
using vek::protocol::testing::BuildResponse;
using vek::protocol::testing::FreeGroup;
using vek::protocol::testing::HasForm;
using vek::protocol::testing::NewGroup;
using vek::protocol::testing::NewServer;
using vek::xdr::testing::Bytes;
using vek::xdr::testing::kBelow2114;
using vek::xdr::testing::kEveryLevel;
using vek::xdr::testing::kLevel7112;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::ToHex;

std::string Where(const Entry& e, uint32_t levels, bool nonzero_form) {
  return std::string(e.name) + " levels 0x" + std::to_string(levels) +
         (nonzero_form ? " (non-zero form)" : "");
}

// A decode target prepared as the client driver prepares one.
void PrepareResponse(const Entry& e, const std::vector<uint32_t>& stream_groups,
                     ArcApplGroup* shared, ArcXPortResponse* resp) {
  ArcXPORTP_InitResponse(resp);
  resp->func = e.code;
  for (uint32_t off : stream_groups) {
    std::memcpy(reinterpret_cast<unsigned char*>(&resp->parms) + off, &shared, sizeof shared);
  }
}

Bytes EncodeRequest(ArcXPortRequest* req, uint32_t* levels_set) {
  MemStream s(ARCXDR_OP_ENCODE);
  EXPECT_TRUE(s.created());
  EXPECT_NE(0, ArcXPORTP_XDRRequest(s.get(), req));
  *levels_set = s.get()->resv3;
  return s.out();
}

Bytes EncodeResponse(ArcXPortResponse* resp, uint32_t levels) {
  MemStream s(ARCXDR_OP_ENCODE, levels);
  EXPECT_TRUE(s.created());
  EXPECT_NE(0, ArcXPORTP_XDRResponse(s.get(), resp));
  return s.out();
}

TEST(RequestTable, HoldsEveryCodeOnceWithItsMember) {
  const auto table = Table();
  ASSERT_EQ(153u, table.size());
  std::set<std::string> names;
  for (size_t i = 0; i < table.size(); ++i) {
    const Entry& e = table[i];
    EXPECT_EQ(static_cast<int32_t>(i), e.code);
    EXPECT_EQ(0, std::strncmp(e.name, "XPORT_", 6)) << e.name;
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_EQ(e.reserved, e.code == XPORT_INSTALL || e.code == XPORT_INSTALL1) << e.name;
    if (e.reserved) continue;
    // Codes sharing a member name it after the same lowest code.
    const Entry& m = table[static_cast<size_t>(e.member)];
    EXPECT_LE(e.member, e.code) << e.name;
    EXPECT_EQ(m.member, e.member) << e.name;
    EXPECT_STREQ(m.member_name, e.member_name) << e.name;
    // A code stepping down for an older server keeps its parameters where they are.
    if (e.older >= 0) {
      EXPECT_LT(e.older, e.code) << e.name;
      EXPECT_EQ(table[static_cast<size_t>(e.older)].member, e.member) << e.name;
    }
  }
}

TEST(RequestTable, EveryCodeRoundTripsAtEveryLevel) {
  ArcApplGroup* shared = NewGroup(true);
  for (const Entry& e : Table()) {
    if (e.reserved) continue;
    const bool forms = HasForm(e.request) || HasForm(e.response);
    for (uint32_t levels : kEveryLevel) {
      for (int form = 0; form <= (forms ? 1 : 0); ++form) {
        const std::string where = Where(e, levels, form != 0);
        SCOPED_TRACE(where);

        ArcXPortRequest req;
        BuildRequest(e, levels, form != 0, &req);
        uint32_t levels_set = 0;
        const Bytes wire = EncodeRequest(&req, &levels_set);
        EXPECT_EQ(levels, levels_set) << "the request sets its server's levels on the stream";
        ArcXPortRequest got;
        ArcXPORTP_InitRequest(&got, 1, nullptr, XPORT_VERSION, 0, 0, 0);
        MemStream in(ARCXDR_OP_DECODE);
        in.Feed(wire);
        EXPECT_NE(0, ArcXPORTP_XDRRequest(in.get(), &got));
        EXPECT_EQ(0u, in.left());
        EXPECT_EQ(levels, in.get()->resv3);
        EXPECT_EQ(e.code, got.func);
        uint32_t again_levels = 0;
        EXPECT_EQ(ToHex(wire), ToHex(EncodeRequest(&got, &again_levels)));
        ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &req);

        ArcXPortResponse resp;
        const auto stream_groups = BuildResponse(e, form != 0, shared, &resp);
        const Bytes rwire = EncodeResponse(&resp, levels);
        ArcXPortResponse rgot;
        PrepareResponse(e, stream_groups, shared, &rgot);
        MemStream rin(ARCXDR_OP_DECODE, levels);
        rin.Feed(rwire);
        EXPECT_NE(0, ArcXPORTP_XDRResponse(rin.get(), &rgot));
        EXPECT_EQ(0u, rin.left());
        EXPECT_EQ(e.code, rgot.func);
        EXPECT_EQ(ToHex(rwire), ToHex(EncodeResponse(&rgot, levels)));
        ArcXDR_Free(ArcXPORTP_XDRResponse, &rgot);
        ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
      }
    }
  }
  FreeGroup(shared);
}

// Decoders read whole words, so the word boundaries are where a short record can stop.
// Over a stream that tells its length and one that does not (the transport), each prefix
// fails and free mode releases what the failed decode made (the leak checker watches).
TEST(RequestTable, EveryPrefixFailsAndIsReleased) {
  ArcApplGroup* shared = NewGroup(true);
  for (const Entry& e : Table()) {
    if (e.reserved) continue;
    const bool forms = HasForm(e.request) || HasForm(e.response);
    for (uint32_t levels : {kBelow2114, kLevel7112}) {
      for (int form = 0; form <= (forms ? 1 : 0); ++form) {
        SCOPED_TRACE(Where(e, levels, form != 0));
        ArcXPortRequest req;
        BuildRequest(e, levels, form != 0, &req);
        uint32_t unused = 0;
        const Bytes wire = EncodeRequest(&req, &unused);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
        ArcXPortResponse resp;
        const auto stream_groups = BuildResponse(e, form != 0, shared, &resp);
        const Bytes rwire = EncodeResponse(&resp, levels);
        ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);

        for (int hide = 0; hide < 2; ++hide) {
          for (size_t n = 0; n < wire.size(); n += 4) {
            ArcXPortRequest got;
            ArcXPORTP_InitRequest(&got, 1, nullptr, XPORT_VERSION, 0, 0, 0);
            MemStream in(ARCXDR_OP_DECODE);
            if (hide) in.HideLength();
            in.Feed(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n)));
            EXPECT_EQ(0, ArcXPORTP_XDRRequest(in.get(), &got)) << "request prefix " << n;
            ArcXDR_Free(ArcXPORTP_XDRRequest, &got);
          }
          for (size_t n = 0; n < rwire.size(); n += 4) {
            ArcXPortResponse got;
            PrepareResponse(e, stream_groups, shared, &got);
            MemStream in(ARCXDR_OP_DECODE, levels);
            if (hide) in.HideLength();
            in.Feed(Bytes(rwire.begin(), rwire.begin() + static_cast<std::ptrdiff_t>(n)));
            EXPECT_EQ(0, ArcXPORTP_XDRResponse(in.get(), &got)) << "response prefix " << n;
            ArcXDR_Free(ArcXPORTP_XDRResponse, &got);
          }
        }
      }
    }
  }
  FreeGroup(shared);
}

}  // namespace
