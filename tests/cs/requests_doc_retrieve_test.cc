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

// Collects the data of a get through pri_cb. A null buffer is accepted and adds nothing, so the
// collected text holds just real data in order of arrival.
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
    // The table has one entry fewer than segs_num: entries 1 and 2 for a count of 3. Segment n is
    // found in block (n-1)/segs_per_array at place (n-1)%segs_per_array, so both fit in the one
    // block.
    lo.segs_num = 3;
    lo.segs_per_array = 2;
    lo.seg = blocks;
  }
  // The table points into the object's own arrays, so a copy would still refer to the original;
  // the tests use each object where it was made.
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
  // Segment 2 is the entry {150, 70, "CD"}. Its place and length go into the compressed fields,
  // the plain ones become 0, and the name 12FAAA turns into 12FAACD.
  seg.off = seg.len = 0;
  seg.comp_off = 150;
  seg.comp_len = 70;
  std::strcpy(seg.name, "12FAACD");
  ArcDoc sent = row;
  // `sent` shares the fields of `row` and differs just in its handle, so the expected request
  // shows that nothing else of the row changes.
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
    // Two responses: the first brings five bytes and annotation 'U' with a final byte of 0, the
    // second brings no data, annotation 'Y' and a final byte of 2 that ends the get.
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
  // The request went out with the segment's handle, so this proves that the caller's own handle is
  // back in the row. Of the answer just `annot` is carried over; name and offsets stay as they
  // were.
  EXPECT_EQ(&handle, row.handle);
  EXPECT_EQ('Y', handle.annot);  // the segment's answer
  EXPECT_STREQ("12FAAA", handle.name);
  EXPECT_EQ(1u, handle.comp_off);
}

// Documents handed out for bulk retrieval (group, row, id) and for server print (group,
// application, row); a null group after the first means the same group.
struct BulkSource {
  ArcApplGroup* ag = nullptr;
  ArcAppl* appl = nullptr;
  std::vector<ArcDoc*> docs;
  size_t next = 0;
  std::vector<std::string> started;
  Sink sink;
  static int Doc(void* pri, ArcApplGroup** ag, ArcDoc** doc, int32_t* id) {
    auto* b = static_cast<BulkSource*>(pri);
    // At the end the outputs are left untouched and the result is still 0, so the return value
    // does not signal the end. The requests expected in the tests close with an absent row.
    if (b->next == b->docs.size()) return 0;
    *ag = b->next == 0 ? b->ag : nullptr;
    *doc = b->docs[b->next];
    *id = static_cast<int32_t>(++b->next);
    return 0;
  }
  static int Print(void* pri, ArcApplGroup** ag, ArcAppl** appl, ArcDoc** doc) {
    auto* b = static_cast<BulkSource*>(pri);
    if (b->next == b->docs.size()) return 0;
    *ag = b->next == 0 ? b->ag : nullptr;
    *appl = b->next == 0 ? b->appl : nullptr;
    *doc = b->docs[b->next++];
    return 0;
  }
  // Notes each start as id:offset+length and annotation, for example "2:5+5N" for document 2 at
  // offset 5 with 5 bytes and 'N'.
  static int Started(void* pri, uint32_t off, uint32_t len, ArcAnnType ann, int32_t id) {
    static_cast<BulkSource*>(pri)->started.push_back(std::to_string(id) + ":" +
                                                     std::to_string(off) + "+" +
                                                     std::to_string(len) + static_cast<char>(ann));
    return 0;
  }
  // The callbacks of a session share one pri_cb, which here is the whole source, so the data is
  // passed on to the sink inside it.
  static int Take(void* pri, char* buf, size_t len) {
    return Sink::Take(&static_cast<BulkSource*>(pri)->sink, buf, len);
  }
};

// Two rows of group 5 with their records as they travel.
struct BulkRows {
  // The rows point at the handles of this same object, so it has to stay in place while a request
  // uses them.
  explicit BulkRows(uint32_t levels) : levels(levels) {
    ag.agid = 5;
    appl.aid = 3;
    std::strcpy(appl.name, "Letters");
    std::strcpy(h1.name, "OBJ1");
    std::strcpy(h2.name, "OBJ2");
    d1.handle = &h1;
    d2.handle = &h2;
  }
  // Encodes one record on a stream of its own, with the group set first, at the same levels as the
  // connection; the bytes can then be compared with what the client sends.
  template <typename Codec, typename T>
  clienttest::Bytes WireOf(Codec codec, T* obj) {
    vek::xdr::testing::MemStream s(ARCXDR_OP_ENCODE, levels);
    ArcXDR_SetArcApplicationGroup(s.get(), &ag);
    // An EXPECT and not an ASSERT, because a function that returns a value cannot be left by
    // gtest's ASSERT.
    EXPECT_NE(0, codec(s.get(), obj));
    return s.out();
  }
  uint32_t levels;
  ArcApplGroup ag{};
  ArcAppl appl{};
  ArcDocHandle h1{}, h2{};
  ArcDoc d1{}, d2{};
};

TEST(DocBulkNetwork, BulkRetrievalTakesRowsFromASourceOfGroupRowAndId) {
  clienttest::ServerRecord rec(0);
  rec.srvr->con_info.flags1 |= SRVR_FLAGS_NO_COMPRESS_MISC;
  BulkRows rows(rec.levels());
  const uint32_t levels = rec.levels();
  Wire call = clienttest::RequestHeader(rec.get(), XPORT_DOC_BULK_PROCESS1, 50, 2);
  call.W(1).W(0).Byte('N');
  // The header repeated in front of each further part of the call; it is built without a server,
  // unlike the first one.
  const clienttest::Bytes cont = clienttest::RequestHeader(nullptr, XPORT_DOC_BULK_PROCESS1, 50, 2);
  // The first document carries its group, announced by the 1, then the row and its id 1.
  call.Append(cont)
      .W(0)
      .W(1)
      .Present()
      .Append(rows.WireOf(ArcXDR_ArcApplGroup, &rows.ag))
      .Present()
      .Append(rows.WireOf(ArcXDR_ArcDoc, &rows.d1))
      .W(1);
  // The second row belongs to the same group, so a 0 stands in the group's place and just the row
  // and id 2 follow.
  call.Append(cont).W(0).W(0).Present().Append(rows.WireOf(ArcXDR_ArcDoc, &rows.d2)).W(2);
  // An absent row with id 0 tells the server that the source is used up.
  call.Append(cont).W(0).W(0).Absent().W(0);
  // A leading 1 marks the start of a document, with offset, length, annotation and id; the 0 in
  // the lambda below marks data.
  auto start = [&](uint32_t off, uint32_t len, int32_t id) {
    return clienttest::ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_PROCESS1, levels)
        .W(1)
        .W(off)
        .W(len)
        .Byte('N')
        .I(id);
  };
  auto data = [&](const char* text) {
    Wire w = clienttest::ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_PROCESS1, levels).W(0);
    const size_t n = std::strlen(text);
    return w.W(static_cast<uint32_t>(n)).Raw(clienttest::Bytes(text, text + n)).Byte('D');
  };
  // Two documents of five bytes each, at offsets 0 and 5, each announced before its data. The data
  // response of length 0 at the end closes the whole transfer.
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, call);
    conn.SendRecord(1, start(0, 5, 1));
    conn.SendRecord(1, data("hello"));
    conn.SendRecord(1, start(5, 5, 2));
    conn.SendRecord(1, data("world"));
    conn.SendRecord(1, data(""));
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  BulkSource source;
  source.ag = &rows.ag;
  source.docs = {&rows.d1, &rows.d2};
  rec.srvr->pri_cb = &source;
  EXPECT_EQ(ARCCS_OKAY, ArcCSP_DocBulkProcess(rec.get(), 0, 'N', &BulkSource::Doc,
                                              &BulkSource::Started, nullptr, &BulkSource::Take));
  EXPECT_EQ(1, server.Join());
  EXPECT_EQ((std::vector<std::string>{"1:0+5N", "2:5+5N"}), source.started);
  // The data arrives as one run; just the recorded starts tell where one document ends and the
  // next begins.
  EXPECT_EQ("helloworld", source.sink.data);
}

TEST(DocBulkNetwork, ServerPrintTakesRowsFromASourceOfGroupApplicationAndRow) {
  clienttest::ServerRecord rec(0);
  rec.srvr->con_info.flags1 |= SRVR_FLAGS_NO_COMPRESS_MISC;
  BulkRows rows(rec.levels());
  const uint32_t levels = rec.levels();
  char options[] = "copies=2";
  char notes[] = "";
  // The opening part carries the options and notes that hold for the whole print job; the
  // documents follow in parts of their own.
  Wire call = clienttest::RequestHeader(rec.get(), XPORT_DOC_BULK_PRINT, 50, 2);
  call.W(1).Absent().Str(options).Str(notes);
  const clienttest::Bytes cont = clienttest::RequestHeader(nullptr, XPORT_DOC_BULK_PRINT, 50, 2);
  call.Append(cont)
      .W(0)
      .W(1)
      .Present()
      .Append(rows.WireOf(ArcXDR_ArcApplGroup, &rows.ag))
      .Present()
      .Append(rows.WireOf(ArcXDR_ArcAppl, &rows.appl))
      .Present()
      .Append(rows.WireOf(ArcXDR_ArcDoc, &rows.d1));
  // For the second row neither group nor application is sent again: 0 stands for the group and an
  // absent mark for the application. The last part has neither application nor row and ends the
  // list.
  call.Append(cont).W(0).W(0).Absent().Present().Append(rows.WireOf(ArcXDR_ArcDoc, &rows.d2));
  call.Append(cont).W(0).W(0).Absent().Absent();
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, call);
    conn.SendRecord(1, clienttest::ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_PRINT, levels));
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  BulkSource source;
  source.ag = &rows.ag;
  source.appl = &rows.appl;
  source.docs = {&rows.d1, &rows.d2};
  rec.srvr->pri_cb = &source;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocBulkPrint(rec.get(), nullptr, options, notes, &BulkSource::Print));
  EXPECT_EQ(1, server.Join());
  // Both rows were taken from the source, and the further call that found it empty did not move
  // the position.
  EXPECT_EQ(2u, source.next);
}

TEST(DocGetNetwork, SegmentNumbersOutsideTheTableAreRefusedBeforeAnyFetch) {
  ThreeSegments three;
  Invoices inv;
  ArcDocHandle handle{};
  std::strcpy(handle.name, "12FAAA");
  ArcDoc row{};
  row.handle = &handle;
  // Numbers start at 1, so 0 is refused. 3 equals segs_num but has no entry in the table, and 100
  // lies far beyond it.
  for (uint32_t seg : {0u, 3u, 100u}) {
    // No server listens: a fetch would end in ARCCS_CONNECT.
    clienttest::ServerRecord rec(1);
    EXPECT_EQ(ARCCS_FAILED, ArcCS_DocGet(rec.get(), &inv.g, nullptr, nullptr, &row, nullptr, 'A',
                                         'D', 'N', &Sink::Take, &three.lo, seg))
        << seg;
    EXPECT_EQ(&handle, row.handle);
  }
  // Segment 1 of the same table is valid and gives the first entry: offset 100, length 50 and the
  // letters AB in the name.
  ArcDocHandle out{};
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocHandleSegmentInfo(&three.lo, 1, &handle, &out));
  EXPECT_STREQ("12FAAAB", out.name);
  EXPECT_EQ(100u, out.comp_off);
  EXPECT_EQ(50u, out.comp_len);
}

TEST(DocHandleSegmentInfo, EntriesByBlockAndNamesByTheirFirstLetter) {
  // Four segments, two entries to a block: segment 3 is the first entry of the second block.
  ArcLargeObjectSegment first[2] = {{100, 50, "AB"}, {150, 70, "CD"}};
  ArcLargeObjectSegment second[1] = {{220, 30, "EF"}};
  ArcLargeObjectSegment* blocks[2] = {first, second};
  ArcLargeObject lo{};
  lo.segs_num = 4;
  lo.segs_per_array = 2;
  lo.seg = blocks;
  struct Case {
    const char* name;
    const char* want;  // the segment's name
  };
  // The letters go three places after the first letter of the name. In 12FAAA that letter is F, so
  // 12FAA is kept and EF follows. In 123456F1234 they take places 10 and 11, the last ones; with F
  // one place later they no longer fit.
  for (const Case& c : {
           Case{"12FAAA", "12FAAEF"},
           Case{"123456F1234", "123456F12EF"},  // the last two places of the name
           Case{"1234567F123", "1234567F123"},  // no room after the letter: left as it is
           Case{"12345678F12", "12345678F12"},  // no letter among the first eight
       }) {
    ArcDocHandle doc{};
    std::strcpy(doc.name, c.name);
    doc.off = 7;
    doc.len = 9;
    doc.rid = 4;
    ArcDocHandle out{};
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocHandleSegmentInfo(&lo, 3, &doc, &out)) << c.name;
    EXPECT_STREQ(c.want, out.name) << c.name;
    EXPECT_EQ(0u, out.off) << c.name;
    EXPECT_EQ(0u, out.len) << c.name;
    EXPECT_EQ(220u, out.comp_off) << c.name;
    EXPECT_EQ(30u, out.comp_len) << c.name;
    // Fields that do not describe the segment are copied from the document's handle, whereas off
    // and len above are cleared.
    EXPECT_EQ(4, out.rid) << c.name;
  }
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
  // Each pass sets every value that differs between cases, so the rows and handles can be shared
  // without one case affecting the next.
  for (const Case& c : cases) {
    v1[0].str = c.s1;
    v2[0].str = c.s2;
    v2[1].i = c.n2;
    h2.off = c.off2;
    EXPECT_EQ(c.equal, ArcCS_DocCmp(&inv.g, &d1, &inv.g, &d2) == 0) << c.what;
  }
  // Takes back the offset of 5 left by the last case, so that the handles are equal again.
  h2 = h1;
  EXPECT_EQ(0, ArcCS_DocHandleCmp(&inv.g, &h1, &inv.g, &h2));
  Invoices other;
  other.g.agid = 8;
  // The handles are still identical here; the group id alone, 8 on one side, makes them differ.
  EXPECT_NE(0, ArcCS_DocHandleCmp(&inv.g, &h1, &other.g, &h2));
  std::strcpy(h2.name, "1FAA2");
  EXPECT_NE(0, ArcCS_DocHandleCmp(&inv.g, &h1, &inv.g, &h2));
}

TEST(DocCompare, ResourceHandlesCompareFieldByField) {
  // Records equal in every field but their padding compare equal.
  ArcResHandle r1;
  ArcResHandle r2;
  // Different fill patterns leave different padding once the fields are set, so a comparison of
  // raw memory would report a difference.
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
  // A later add_date sorts after an earlier one: 99 against 100 gives -1, and 1 with the arguments
  // exchanged.
  r2.add_date = 100;
  EXPECT_EQ(-1, ArcCS_ResHandleCmp(&r1, &r2));
  EXPECT_EQ(1, ArcCS_ResHandleCmp(&r2, &r1));
  r2.add_date = 99;
  ArcMigrServer m{};
  r2.migr_srvr = &m;
  EXPECT_NE(0, ArcCS_ResHandleCmp(&r1, &r2));
  // Swapping the arguments must flip the sign for the server pointer too, or the comparison could
  // not be used for ordering.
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
    // The date is derived from the id, so reading resource 2 must give 12, which tells it apart
    // from resource 1 with 11.
    h.add_date = 10 + r;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_ResHandleAdd(s.get(), &h));
  }
  ArcResHandle* got = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ResHandleGetInfo(s.get(), docstest::kAgid, nullptr, 2, &got));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(12, got->add_date);
  ArcCS_ResHandleFree(got);
  // Resource 9 was not added. The failed call must also set the pointer to null, as it still holds
  // the address of the handle freed above.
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
  // Fills 254 characters and a terminator, the full 255 bytes, so that the area is really written
  // to its end before the short text replaces it.
  std::memset(row->flds[0].str, 'x', 254);
  row->flds[0].str[254] = '\0';
  std::strcpy(row->flds[0].str, "short");
  // The row is passed by address because it may move, so the offset below is measured from the new
  // `row` and not from `base`. The text must survive, and its place within the block must stay the
  // same.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&inv.g, &row, 36, ARC_DOC_ALLOC_METHOD_MINIMIZE));
  EXPECT_STREQ("short", row->flds[0].str);
  EXPECT_EQ(strings, static_cast<size_t>(reinterpret_cast<uint8_t*>(row->flds[0].str) -
                                         reinterpret_cast<uint8_t*>(row)));
  // For a duplicate the pointer names the source on entry and the new row on return; `row` itself
  // stays valid, and both are freed at the end.
  ArcDoc* copy = row;
  row->flds[0].str[0] = '\0';
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&inv.g, &copy, 36, ARC_DOC_ALLOC_METHOD_DUPLICATE));
  EXPECT_EQ(nullptr, copy->flds[0].str);  // an empty string takes no room in a copy
  ArcCS_DocFree(&inv.g, copy);
  ArcCS_DocFree(&inv.g, row);
}

}  // namespace
