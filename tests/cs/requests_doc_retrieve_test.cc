// Document retrieval, handles and resources: one segment of a large object fetched with its
// own handle from the scripted server, the segment numbers refused before anything is
// fetched, the comparisons of rows and handles, and the resource-handle requests of a local
// server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "client_fixture.h"
#include "requests_docs_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"

namespace {

using clienttest::Conn;
using clienttest::ScriptedServer;
using clienttest::Wire;
using docstest::Invoices;
using docstest::LocalDocs;
using requeststest::Session;

struct Sink {
  std::string data;
  static int Take(void* pri, char* buf, size_t len) {
    if (buf != nullptr) static_cast<Sink*>(pri)->data.append(buf, len);
    return 1;
  }
};

// A large object of three segments: the table holds segments 1 and 2, two to a block.
struct ThreeSegments {
  ThreeSegments() {
    block[0] = {100, 50, "AB"};
    block[1] = {150, 70, "CD"};
    blocks[0] = block;
    lo.segs_num = 3;
    lo.segs_per_array = 2;
    lo.seg = blocks;
  }
  ArcLargeObjectSegment block[2]{};
  ArcLargeObjectSegment* blocks[1]{};
  ArcLargeObject lo{};
};

TEST(DocGetNetwork, LargeObjectSegmentTravelsWithItsOwnHandleAndTheCallersComesBack) {
  clienttest::ServerRecord rec(0);
  const uint32_t levels = rec.levels();
  Invoices inv;
  ThreeSegments three;
  ArcField values[3]{};
  char name[] = "x";
  values[0].str = name;
  ArcDocHandle handle{};
  std::strcpy(handle.name, "12FAAA");
  handle.off = 7;
  handle.len = 9;
  handle.comp_off = 1;
  handle.comp_len = 2;
  handle.annot = 'U';
  ArcDoc row{};
  row.flds = values;
  row.handle = &handle;

  // What travels: the row with segment 2's handle.
  ArcDocHandle seg = handle;
  seg.off = seg.len = 0;
  seg.comp_off = 150;
  seg.comp_len = 70;
  std::strcpy(seg.name, "12FAACD");
  ArcDoc sent = row;
  sent.handle = &seg;
  vek::xdr::testing::MemStream gw(ARCXDR_OP_ENCODE, levels);
  ASSERT_NE(0, ArcXDR_ArcApplGroup(gw.get(), &inv.g));
  vek::xdr::testing::MemStream rw(ARCXDR_OP_ENCODE, levels);
  ArcXDR_SetArcApplicationGroup(rw.get(), &inv.g);
  ASSERT_NE(0, ArcXDR_ArcDoc(rw.get(), &sent));
  Wire request = clienttest::RequestHeader(rec.get(), XPORT_DOC_GET1, 0, 2);
  request.Present().Append(gw.out()).Present().Append(rw.out()).Absent().Absent().Absent();
  request.Byte('A').Byte('D').Byte('Y');
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, request);
    Wire w = clienttest::ResponseHeader(ARCCS_OKAY, XPORT_DOC_GET1, levels);
    w.Byte('D').Byte('U').W(5).Raw(clienttest::Bytes{'h', 'e', 'l', 'l', 'o'}).Byte(0);
    conn.SendRecord(1, w);
    Wire last = clienttest::ResponseHeader(ARCCS_OKAY, XPORT_DOC_GET1, levels);
    last.Byte('D').Byte('Y').W(0).Byte(2);
    conn.SendRecord(1, last);
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  Sink sink;
  rec.srvr->pri_cb = &sink;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocGet(rec.get(), &inv.g, nullptr, nullptr, &row, nullptr, 'A', 'D',
                                     'Y', &Sink::Take, &three.lo, 2));
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ("hello", sink.data);
  EXPECT_EQ(&handle, row.handle);
  EXPECT_EQ('Y', handle.annot);  // the segment's answer
  EXPECT_STREQ("12FAAA", handle.name);
  EXPECT_EQ(1u, handle.comp_off);
}

TEST(DocGetNetwork, SegmentNumbersOutsideTheTableAreRefusedBeforeAnyFetch) {
  ThreeSegments three;
  Invoices inv;
  ArcDocHandle handle{};
  std::strcpy(handle.name, "12FAAA");
  ArcDoc row{};
  row.handle = &handle;
  for (uint32_t seg : {0u, 3u, 100u}) {
    // No server listens: a fetch would end in ARCCS_CONNECT.
    clienttest::ServerRecord rec(1);
    EXPECT_EQ(ARCCS_FAILED, ArcCS_DocGet(rec.get(), &inv.g, nullptr, nullptr, &row, nullptr, 'A',
                                         'D', 'N', &Sink::Take, &three.lo, seg))
        << seg;
    EXPECT_EQ(&handle, row.handle);
  }
  ArcDocHandle out{};
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocHandleSegmentInfo(&three.lo, 1, &handle, &out));
  EXPECT_STREQ("12FAAAB", out.name);
  EXPECT_EQ(100u, out.comp_off);
  EXPECT_EQ(50u, out.comp_len);
}

TEST(DocCompare, RowsAndHandles) {
  Invoices inv;
  ArcDocHandle h1{};
  std::strcpy(h1.name, "1FAA1");
  ArcDocHandle h2 = h1;
  ArcField v1[3]{};
  ArcField v2[3]{};
  char a[] = "abc";
  char b[] = "abd";
  ArcDoc d1{};
  d1.flds = v1;
  d1.handle = &h1;
  ArcDoc d2{};
  d2.flds = v2;
  d2.handle = &h2;
  struct Case {
    const char* what;
    char* s1;
    char* s2;
    int32_t n2;
    uint32_t off2;
    bool equal;
  };
  const Case cases[] = {
      {"same", a, a, 0, 0, true},
      {"strings null in both", nullptr, nullptr, 0, 0, true},
      {"one string different", a, b, 0, 0, false},
      {"one string null", a, nullptr, 0, 0, false},
      {"a number different", a, a, 1, 0, false},
      {"the handle different", a, a, 0, 5, false},
  };
  for (const Case& c : cases) {
    v1[0].str = c.s1;
    v2[0].str = c.s2;
    v2[1].i = c.n2;
    h2.off = c.off2;
    EXPECT_EQ(c.equal, ArcCS_DocCmp(&inv.g, &d1, &inv.g, &d2) == 0) << c.what;
  }
  h2 = h1;
  EXPECT_EQ(0, ArcCS_DocHandleCmp(&inv.g, &h1, &inv.g, &h2));
  Invoices other;
  other.g.agid = 8;
  EXPECT_NE(0, ArcCS_DocHandleCmp(&inv.g, &h1, &other.g, &h2));
  std::strcpy(h2.name, "1FAA2");
  EXPECT_NE(0, ArcCS_DocHandleCmp(&inv.g, &h1, &inv.g, &h2));
}

TEST(DocCompare, ResourceHandlesCompareFieldByField) {
  // Records equal in every field but their padding compare equal.
  ArcResHandle r1;
  ArcResHandle r2;
  std::memset(&r1, 0xAA, sizeof r1);
  std::memset(&r2, 0x55, sizeof r2);
  for (ArcResHandle* r : {&r1, &r2}) {
    r->rid = 4;
    r->agid = 7;
    r->pri_nid = 1;
    r->sec_nid = 2;
    r->comp_type = 'O';
    r->add_date = 99;
    r->migr_srvr = nullptr;
  }
  EXPECT_EQ(0, ArcCS_ResHandleCmp(&r1, &r2));
  r2.add_date = 100;
  EXPECT_EQ(-1, ArcCS_ResHandleCmp(&r1, &r2));
  EXPECT_EQ(1, ArcCS_ResHandleCmp(&r2, &r1));
  r2.add_date = 99;
  ArcMigrServer m{};
  r2.migr_srvr = &m;
  EXPECT_NE(0, ArcCS_ResHandleCmp(&r1, &r2));
  EXPECT_EQ(-ArcCS_ResHandleCmp(&r1, &r2), ArcCS_ResHandleCmp(&r2, &r1));
}

TEST_F(LocalDocs, ResourceHandlesAreAddedListedAndRead) {
  Session s(0);
  ArcRid rid = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ResGetId(s.get(), docstest::kAgid, &rid));
  EXPECT_EQ(1, rid);
  for (ArcRid r : {rid, ArcRid{2}}) {
    ArcResHandle h{};
    h.rid = r;
    h.agid = docstest::kAgid;
    h.comp_type = 'O';
    h.add_date = 10 + r;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_ResHandleAdd(s.get(), &h));
  }
  ArcResHandle* got = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ResHandleGetInfo(s.get(), docstest::kAgid, nullptr, 2, &got));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(12, got->add_date);
  ArcCS_ResHandleFree(got);
  EXPECT_EQ(ARCCS_FAILED, ArcCS_ResHandleGetInfo(s.get(), docstest::kAgid, nullptr, 9, &got));
  EXPECT_EQ(nullptr, got);
  std::vector<ArcRid> listed;
  s.srvr->pri_cb = &listed;
  EXPECT_EQ(ARCCS_OKAY,
            ArcCS_ResHandleQuery(s.get(), docstest::kAgid, [](void* pri, ArcResHandle* h) {
              static_cast<std::vector<ArcRid>*>(pri)->push_back(h->rid);
              return 1;
            }));
  EXPECT_EQ((std::vector<ArcRid>{1, 2}), listed);
}

TEST(DocAllocateLayout, ExtraBytesAndStringSlots) {
  Invoices inv;
  inv.flds[0].info.str.len = 200;
  ArcDoc* row = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&inv.g, &row, 36, ARC_DOC_ALLOC_METHOD_CREATE));
  const auto* base = reinterpret_cast<const uint8_t*>(row);
  // 36 extra bytes reserve 40 between the record and the handle.
  EXPECT_EQ(((sizeof(ArcDoc) + 7) & ~size_t{7}) + 40,
            static_cast<size_t>(reinterpret_cast<const uint8_t*>(row->handle) - base));
  // A 200-character field gets 255 bytes: the string area ends the block.
  const size_t strings = static_cast<size_t>(reinterpret_cast<uint8_t*>(row->flds[0].str) - base);
  std::memset(row->flds[0].str, 'x', 254);
  row->flds[0].str[254] = '\0';
  std::strcpy(row->flds[0].str, "short");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&inv.g, &row, 36, ARC_DOC_ALLOC_METHOD_MINIMIZE));
  EXPECT_STREQ("short", row->flds[0].str);
  EXPECT_EQ(strings, static_cast<size_t>(reinterpret_cast<uint8_t*>(row->flds[0].str) -
                                         reinterpret_cast<uint8_t*>(row)));
  ArcDoc* copy = row;
  row->flds[0].str[0] = '\0';
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&inv.g, &copy, 36, ARC_DOC_ALLOC_METHOD_DUPLICATE));
  EXPECT_EQ(nullptr, copy->flds[0].str);  // an empty string takes no room in a copy
  ArcCS_DocFree(&inv.g, copy);
  ArcCS_DocFree(&inv.g, row);
}

}  // namespace
