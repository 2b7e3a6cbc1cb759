// Document rows typed by their application group, handles, lists and block arrays of rows,
// segments and query conditions, annotations, named queries, loads, message inserts and
// storage: exact wire bytes at each peer level where they differ, round trips, counts held
// to what the stream can back, and free mode after full and partial decodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "records_fixture.h"
#include "records_model_fixture.h"
#include "xdr_testing.h"

namespace {

using vek::records::testing::Arena;
using vek::records::testing::InGroup;
using vek::records::testing::MakeRow;
using vek::records::testing::Row;
using vek::records::testing::RowGroup;
using vek::records::testing::RunRows;
using vek::records::testing::SameWire;
using vek::records::testing::Zeroed;
using vek::xdr::testing::Bytes;
using vek::xdr::testing::Decode;
using vek::xdr::testing::Encode;
using vek::xdr::testing::kBelow2114;
using vek::xdr::testing::kEveryLevel;
using vek::xdr::testing::kLevel2114;
using vek::xdr::testing::kLevel2209;
using vek::xdr::testing::kLevel2210;
using vek::xdr::testing::kLevel7100;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::Set;
using vek::xdr::testing::ToHex;
using vek::xdr::testing::Wire;

// A row's values can be read only with the field types of its application group, which the usual
// stream-and-record codec has no parameter for. These wrappers give the row codecs that usual
// shape, and the group comes from the RowGroup in force. A test must therefore create its RowGroup
// before it uses one of them.
constexpr auto DocCodec = InGroup<ArcXDR_ArcDoc, ArcDoc>;
constexpr auto DocListCodec = InGroup<ArcXDR_ArcDocList, ArcDocList>;
constexpr auto DocArrayCodec = InGroup<ArcXDR_ArcDocArray, ArcDocArray>;

// Peer levels are bits in a mask and not an ordered number, so each part of a record tests its own
// bit. A mask may hold the 7100 bit without the 2210 one.
bool At2114(uint32_t levels) { return (levels & ARCXDR_LEVEL_2114) != 0; }
bool At2210(uint32_t levels) { return (levels & ARCXDR_LEVEL_2210) != 0; }
bool At7100(uint32_t levels) { return (levels & ARCXDR_LEVEL_7100) != 0; }

// A group whose rows hold a claim number (I), a name (S, 10 characters) and an amount (D).
struct Claims {
  // The group points into this same object, so a copied Claims would still refer to the fields of
  // the one it was copied from. Tests keep it as a local declared ahead of the RowGroup that uses
  // it.
  ArcFieldFixedInfo flds[3]{};
  ArcApplGroup group{};
  Claims() {
    flds[0].type = 'I';
    flds[1].type = 'S';
    // This length does not cap the text of a row made of separate parts: a name of 300 characters
    // is decoded further down under this same group.
    flds[1].info.str.len = 10;
    flds[2].type = 'D';
    group.agid = 5001;
    group.flds_num = 3;
    group.flds = flds;
  }
};

ArcDocHandle Handle(Arena& a, uint32_t levels) {
  ArcDocHandle h{};
  Set(h.name, "1FAAA");
  h.len = 4096;
  h.comp_off = 100;
  h.comp_len = 2048;
  h.annot = 'N';
  h.comp_type = 'O';
  h.rid = 12;
  h.pri_nid = 1;
  h.sec_nid = -1;
  // Peers without the 2114 bit do not get this text, so the record expected from them has a null
  // pointer here.
  h.extra_info = At2114(levels) ? a.Str("LOB:3") : nullptr;
  return h;
}

// Appends to the caller's Wire and returns it, so a handle can be placed inside a larger record,
// straight after its presence word.
Wire& HandleWire(Wire& w, uint32_t levels) {
  w.Str("1FAAA").W(0).W(4096).W(100).W(2048).Byte('N').Byte('O').W(12).W(1).I(-1);
  if (At2114(levels)) w.Str("LOB:3");
  return w;
}

// Each element sets the member that its field's type selects: i for I, str for S and d for D. The
// order must stay that of the fields in Claims, because the values carry no type of their own.
ArcField* Values(Arena& a, int32_t claim, const char* name, double amount) {
  return a.Array<ArcField>(
      {ArcField{.i = claim}, ArcField{.str = name ? a.Str(name) : nullptr}, ArcField{.d = amount}});
}

ArcDoc Doc(Arena& a, uint32_t levels, bool with_handle, bool with_values) {
  ArcDoc d{};
  // The location travels as one byte ahead of the table name, and only to peers with the 2114 bit.
  // For the others the expected record holds 0.
  d.location = At2114(levels) ? 2 : 0;
  Set(d.table_name, "AAA1");
  d.handle = with_handle ? a.One(Handle(a, levels)) : nullptr;
  d.flds = with_values ? Values(a, 42, "Smith", 1.5) : nullptr;
  return d;
}

Wire& DocWire(Wire& w, uint32_t levels, bool with_handle, bool with_values) {
  if (At2114(levels)) w.Byte(2);
  w.Str("AAA1");
  if (with_handle) {
    HandleWire(w.Present(), levels);
  } else {
    w.Absent();
  }
  // After the handle: the values' presence word, then I, S and D in the group's order.
  if (with_values) {
    // The amount 1.5 is the double 0x3FF8000000000000, sent as two words with the high one first.
    w.Present().W(42).Str("Smith").W(0x3FF80000).W(0);
  } else {
    w.Absent();
  }
  return w;
}

ArcStorageNode Node(ArcNid nid, uint32_t levels) {
  ArcStorageNode n{};
  n.nid = nid;
  Set(n.name, "node1");
  Set(n.desc, "Primary");
  Set(n.logon, "smuser");
  Set(n.passwd, "s3cret");
  Set(n.hostname, "arch1:1445");
  n.status = 0x10;
  n.sec_nid = -1;
  // The last update is known only from level 7100 on, so for an older peer these two stay zero in
  // the expected record.
  if (At7100(levels)) {
    Set(n.upd_userid, "ADMIN");
    n.upd_date = 1700000000;
  }
  return n;
}

Wire& NodeWire(Wire& w, int32_t nid, uint32_t levels) {
  w.I(nid).Str("node1").Str("Primary").Str("smuser").Str("s3cret").Str("arch1:1445").W(0x10);
  w.I(-1);
  if (At7100(levels)) w.Str("ADMIN").Date(1700000000, levels);
  return w;
}

Bytes Reserved() {
  // Bytes 0, 5, 10 and so on up to 30 are set, from 0xA0 to 0xBE, with zeros between them. A codec
  // that treated the area as text would stop at the second byte.
  Bytes r(32, 0);
  for (size_t i = 0; i < r.size(); i += 5) r[i] = static_cast<uint8_t>(0xA0 + i);
  return r;
}

ArcAnn Ann(Arena& a, uint32_t levels) {
  ArcAnn n{};
  n.id = 9;
  Set(n.userid, "JSMITH");
  n.type = 0x5;
  n.time_stamp = 1700000000;
  n.page = 2;
  n.x_off = 10;
  n.y_off = -20;
  Bytes r = Reserved();
  std::memcpy(n.reserved, r.data(), r.size());
  n.text_buf = a.Str("Looks fine");
  if (At2210(levels)) {
    n.image_buf = a.Str("GIF");
    n.image_buf_size = 3;
    // Nested on purpose: a peer with the 7100 bit but not the 2210 one gets neither the image nor
    // the table name and expiry date.
    if (At7100(levels)) {
      Set(n.table_name, "AAA1");
      n.doc_exp_date = 1800000000;
    }
  }
  return n;
}

Bytes AnnWire(uint32_t levels) {
  Wire w;
  // The wire order is not the record's: the note's text comes between the page and the two
  // offsets.
  w.W(9).Str("JSMITH").W(5).Date(1700000000, levels).W(2).Str("Looks fine").W(10).I(-20);
  w.Raw(Reserved());
  if (At2210(levels)) {
    // The image goes as its size and then exactly that many bytes, without the zero that ends the
    // string it was made from.
    w.W(3).Raw({'G', 'I', 'F'});
    if (At7100(levels)) w.Str("AAA1").Date(1800000000, levels);
  }
  return w;
}

TEST(DocumentRecords, WireBytesAtEachPeerLevel) {
  Claims claims;
  RowGroup in_group(&claims.group);
  // The rows built below hold pointers into this arena and are first used by RunRows after the
  // loop, so it has to outlive all of them.
  Arena a;
  std::vector<Row> rows;
  // Levels 7100 without 2210: the annotation's 7100 part lies inside its 2210 part.
  std::vector<uint32_t> levels_list(std::begin(kEveryLevel), std::end(kEveryLevel));
  levels_list.push_back(ARCXDR_LEVEL_7100 | ARCXDR_LEVEL_2114);
  for (uint32_t levels : levels_list) {
    const std::string at = " at " + std::to_string(levels);
    // The record to encode is filled for this high level whatever the peer, while the expected
    // record and bytes follow the peer's level. That proves that the codec itself leaves out what
    // an older peer does not know.
    const uint32_t all = vek::xdr::testing::kLevel7112;

    Wire hw;
    rows.push_back(MakeRow<ArcDocHandle>("handle" + at, ArcXDR_ArcDocHandle, Handle(a, all),
                                         Handle(a, levels), levels, HandleWire(hw, levels),
                                         SameWire<ArcDocHandle>(ArcXDR_ArcDocHandle)));

    ArcResHandle res{12, 5001, 1, 2, 'O', 1700000000, nullptr};
    ArcResHandle res_at = res;
    // An older peer is not sent the date, so decoding leaves it at zero. The null pointer that
    // ends the record is not on the wire at any level.
    if (!At7100(levels)) res_at.add_date = 0;
    Wire rw;
    rw.W(12).W(5001).W(1).W(2).Byte('O');
    if (At7100(levels)) rw.Date(1700000000, levels);
    rows.push_back(MakeRow<ArcResHandle>("resource handle" + at, ArcXDR_ArcResHandle, res, res_at,
                                         levels, rw, SameWire<ArcResHandle>(ArcXDR_ArcResHandle)));

    // Shape 0 has handle and values, shape 1 only values, shape 2 only the handle.
    for (int shape = 0; shape < 3; ++shape) {
      const bool with_handle = shape != 1;
      const bool with_values = shape != 2;
      Wire dw;
      rows.push_back(MakeRow<ArcDoc>(
          "row " + std::to_string(shape) + at, DocCodec, Doc(a, all, with_handle, with_values),
          Doc(a, levels, with_handle, with_values), levels,
          DocWire(dw, levels, with_handle, with_values), SameWire<ArcDoc>(DocCodec)));
    }

    // A list of two rows: row, 0, row, 1.
    ArcDocList* second = a.One(ArcDocList{Doc(a, all, false, true), nullptr});
    ArcDocList list{Doc(a, all, true, true), second};
    ArcDocList* second_at = a.One(ArcDocList{Doc(a, levels, false, true), nullptr});
    ArcDocList list_at{Doc(a, levels, true, true), second_at};
    Wire lw;
    // The word after a row says whether it is the last: 0 means that another follows, 1 ends the
    // list.
    DocWire(lw, levels, true, true).W(0);
    DocWire(lw, levels, false, true).W(1);
    rows.push_back(MakeRow<ArcDocList>("row list" + at, DocListCodec, list, list_at, levels, lw,
                                       SameWire<ArcDocList>(DocListCodec)));

    // Three rows in the record's own blocks of two; the block size never travels.
    ArcDoc* b0 = a.Array<ArcDoc>({Doc(a, all, true, true), Doc(a, all, false, false)});
    ArcDoc* b1 = a.Array<ArcDoc>({Doc(a, all, false, true)});
    // With two rows to a block, row 2 is docs[1][0]. The encoder has to find rows by the record's
    // own block size and not assume the 1000 that decoding uses.
    ArcDocArray arr{3, 2, a.Array<ArcDoc*>({b0, b1})};
    ArcDoc* c0 = a.Array<ArcDoc>(
        {Doc(a, levels, true, true), Doc(a, levels, false, false), Doc(a, levels, false, true)});
    // Decoding picks its own block size of 1000, so the same three rows come back in a single
    // block.
    ArcDocArray arr_at{3, 1000, a.Array<ArcDoc*>({c0})};
    Wire aw;
    aw.W(3);
    DocWire(aw, levels, true, true);
    DocWire(aw, levels, false, false);
    DocWire(aw, levels, false, true);
    rows.push_back(MakeRow<ArcDocArray>("row array" + at, DocArrayCodec, arr, arr_at, levels, aw,
                                        SameWire<ArcDocArray>(DocArrayCodec)));

    ArcSegment seg{5001, "AAA1", 19000, 19100, 1700000000, -1, 0, 1700000500,
                   2,    3,      0x11,  10,    2,          1,  0, 5000000};
    Wire sw;
    // Dates are built with the peer's level, as their form on the wire depends on it. The eight
    // here include -1 and 0, which must travel like any other date.
    sw.W(5001).Str("AAA1").Date(19000, levels).Date(19100, levels).Date(1700000000, levels);
    sw.Date(-1, levels).Date(0, levels).Date(1700000500, levels).Date(2, levels).Date(3, levels);
    sw.W(0x11).W(10).W(2).W(1).W(0).W(5000000);
    rows.push_back(MakeRow<ArcSegment>("segment" + at, ArcXDR_ArcSegment, seg, levels, sw,
                                       SameWire<ArcSegment>(ArcXDR_ArcSegment)));

    ArcDBSeg cond{"AAA1", 'I', ARC_OPS_BETWEEN, {ArcField{.i = 19000}, ArcField{.i = -5}}};
    rows.push_back(MakeRow<ArcDBSeg>("segment condition" + at, ArcXDR_ArcDBSeg, cond, levels,
                                     Wire().Str("AAA1").Byte('I').W(0x400).W(19000).I(-5),
                                     SameWire<ArcDBSeg>(ArcXDR_ArcDBSeg)));

    // Two elements: element, 0, element, 1.
    ArcTextSearch* flood = a.One(ArcTextSearch{3, a.Str("flood"), nullptr});
    ArcTextSearch fire{1, a.Str("fire"), flood};
    rows.push_back(MakeRow<ArcTextSearch>("text search" + at, ArcXDR_ArcTextSearch, fire, levels,
                                          Wire().W(1).Str("fire").W(0).W(3).Str("flood").W(1),
                                          SameWire<ArcTextSearch>(ArcXDR_ArcTextSearch)));

    ArcAnnSearch ann_search{1, 'R', a.Str("urgent")};
    rows.push_back(MakeRow<ArcAnnSearch>("note filter" + at, ArcXDR_ArcAnnSearch, ann_search,
                                         levels, Wire().W(1).Byte('R').Str("urgent"),
                                         SameWire<ArcAnnSearch>(ArcXDR_ArcAnnSearch)));

    rows.push_back(MakeRow<ArcAnn>("note" + at, ArcXDR_ArcAnn, Ann(a, all), Ann(a, levels), levels,
                                   AnnWire(levels), SameWire<ArcAnn>(ArcXDR_ArcAnn)));

    // The pointer that ends the record is not sent; the wire holds the two numbers, the name and
    // the query text.
    ArcNamedQuery q{0, 4, "Big claims", a.Str("[Q]\nAmount=>1000"), nullptr};
    rows.push_back(
        MakeRow<ArcNamedQuery>("named query" + at, ArcXDR_ArcNamedQuery, q, levels,
                               Wire().W(0).W(4).Str("Big claims").Str("[Q]\nAmount=>1000"),
                               SameWire<ArcNamedQuery>(ArcXDR_ArcNamedQuery)));

    ArcLoad load{5001, 1, -1, "1FAAA", 19000, 19001, 21000};
    rows.push_back(MakeRow<ArcLoad>("load" + at, ArcXDR_ArcLoad, load, levels,
                                    Wire()
                                        .W(5001)
                                        .W(1)
                                        .I(-1)
                                        .Str("1FAAA")
                                        .Date(19000, levels)
                                        .Date(19001, levels)
                                        .Date(21000, levels),
                                    SameWire<ArcLoad>(ArcXDR_ArcLoad)));

    // For type S the separate text is what travels. The short buffer is filled here to show that
    // it is left out, and it comes back empty.
    ArcMsgField text_insert{'S', a.Str("hello"), "ignored"};
    ArcMsgField text_insert_at{'S', a.Str("hello"), ""};
    rows.push_back(MakeRow<ArcMsgField>("text insert" + at, ArcXDR_ArcMsgField, text_insert,
                                        text_insert_at, levels, Wire().Byte('S').Str("hello"),
                                        SameWire<ArcMsgField>(ArcXDR_ArcMsgField)));
    // For a number the roles are swapped: the digits in the short buffer travel as a string, and
    // the text pointer stays null.
    ArcMsgField number_insert{'I', nullptr, "42"};
    rows.push_back(MakeRow<ArcMsgField>("number insert" + at, ArcXDR_ArcMsgField, number_insert,
                                        levels, Wire().Byte('I').Str("42"),
                                        SameWire<ArcMsgField>(ArcXDR_ArcMsgField)));

    Wire nw;
    rows.push_back(MakeRow<ArcStorageNode>("storage node" + at, ArcXDR_ArcStorageNode, Node(1, all),
                                           Node(1, levels), levels, NodeWire(nw, 1, levels),
                                           SameWire<ArcStorageNode>(ArcXDR_ArcStorageNode)));

    ArcStorageSet set{};
    set.sid = 2;
    Set(set.name, "SET1");
    Set(set.desc, "Main set");
    set.type = 'F';
    set.node_num = 2;
    set.nodes = a.Array<ArcStorageNode>({Node(1, all), Node(2, all)});
    Set(set.upd_userid, "ADMIN");
    set.upd_date = 1700000000;
    // A shallow copy, so both records share the node array until the next line gives this one its
    // own. The nodes must be built for the peer's level too, since each carries its own 7100 part.
    ArcStorageSet set_at = set;
    set_at.nodes = a.Array<ArcStorageNode>({Node(1, levels), Node(2, levels)});
    if (!At7100(levels)) {
      std::memset(set_at.upd_userid, 0, sizeof set_at.upd_userid);
      set_at.upd_date = 0;
    }
    Wire setw;
    setw.W(2).Str("SET1").Str("Main set").Byte('F').W(2);
    NodeWire(setw, 1, levels);
    NodeWire(setw, 2, levels);
    // The set's own update fields follow the last node, after the nodes have each sent theirs.
    if (At7100(levels)) setw.Str("ADMIN").Date(1700000000, levels);
    rows.push_back(MakeRow<ArcStorageSet>("storage set" + at, ArcXDR_ArcStorageSet, set, set_at,
                                          levels, setw,
                                          SameWire<ArcStorageSet>(ArcXDR_ArcStorageSet)));
  }
  RunRows(rows);
}

TEST(DocumentRecords, TheStorageManagerMaskIsAWholeWord) {
  ArcSMMask mask = 0x12;
  EXPECT_EQ(ToHex(Wire().W(0x12)), ToHex(Encode(ArcXDR_ArcSMMask, mask, kLevel7100)));
  ArcSMMask back = 0;
  EXPECT_TRUE(Decode(ArcXDR_ArcSMMask, Wire().W(0x10), back, kLevel7100));
  EXPECT_EQ(0x10, back);
}

TEST(DocumentRecords, A64BitSegmentConditionGoesAs32BitsToOlderServers) {
  ArcDBSeg cond{"AAA1", 'B', ARC_OPS_BETWEEN, {ArcField{.b = 4294967298LL}, ArcField{.b = -3}}};
  // Encoding for an older peer rewrites the condition in place, so each half of the test works on
  // its own copy.
  ArcDBSeg old = cond;
  EXPECT_EQ(ToHex(Wire().Str("AAA1").Byte('I').W(0x400).W(2).I(-3)),
            ToHex(Encode(ArcXDR_ArcDBSeg, old, kLevel2209)));
  // The caller keeps the condition as it was sent.
  EXPECT_EQ('I', old.type);
  // 4294967298 is 2 to the power of 32 plus 2, so its low 32 bits leave 2. The value -3 fits and
  // keeps its sign.
  EXPECT_EQ(2, old.val[0].i);
  EXPECT_EQ(-3, old.val[1].i);

  ArcDBSeg wide = cond;
  const Bytes wire = Encode(ArcXDR_ArcDBSeg, wide, kLevel2210);
  // From level 2210 on each bound takes two words, high one first: 4294967298 is 1 and 2, and -3
  // is -1 and -3.
  EXPECT_EQ(ToHex(Wire().Str("AAA1").Byte('B').W(0x400).W(1).W(2).I(-1).I(-3)), ToHex(wire));
  EXPECT_EQ('B', wide.type);
  ArcDBSeg back{};
  ASSERT_TRUE(Decode(ArcXDR_ArcDBSeg, wire, back, kLevel2210));
  EXPECT_EQ(4294967298LL, back.val[0].b);
}

// Rows in blocks of 1000, the last holding the remainder.
Bytes RowsWire(uint32_t n, uint32_t levels) {
  Wire w;
  w.W(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (At2114(levels)) w.Byte(1);
    // Row i has no handle, and its values are claim i, the name "n" followed by i, and the amount
    // 0.0 as two zero words.
    w.Str("AAA1").Absent().Present().W(i).Str(("n" + std::to_string(i)).c_str()).W(0).W(0);
  }
  return w;
}

TEST(DocumentRecords, LargeArraysDecodeIntoBlocksOf1000Rows) {
  Claims claims;
  RowGroup in_group(&claims.group);
  // 2500 rows need three blocks of 1000, 1000 and 500, while 1000 fill exactly one without an
  // empty second. No rows means no block table at all.
  for (uint32_t n : {2500u, 1000u, 1u, 0u}) {
    const Bytes wire = RowsWire(n, kLevel2114);
    auto arr = Zeroed<ArcDocArray>();
    ASSERT_TRUE(Decode(DocArrayCodec, wire, *arr, kLevel2114)) << n;
    ASSERT_EQ(n, arr->docs_num);
    if (n == 0) {
      EXPECT_EQ(nullptr, arr->docs);
      continue;
    }
    EXPECT_EQ(1000, arr->docs_per);
    for (uint32_t i : {0u, n / 2, n - 1}) {
      // For 2500 rows the last one, 2499, is found at docs[2][499].
      const ArcDoc& row = arr->docs[i / 1000][i % 1000];
      EXPECT_EQ(static_cast<int32_t>(i), row.flds[0].i);
      EXPECT_EQ("n" + std::to_string(i), row.flds[1].str);
      EXPECT_EQ(1, row.location);
    }
    EXPECT_EQ(ToHex(wire), ToHex(Encode(DocArrayCodec, *arr, kLevel2114))) << n;
    // The pointer is given up first because this call releases the record as well as its blocks;
    // keeping it would free the record twice.
    ArcXDR_FreeDocArray(&claims.group, arr.release());
  }
}

TEST(DocumentRecords, APartlyDecodedArrayIsReleasedWhole) {
  Claims claims;
  RowGroup in_group(&claims.group);
  const Bytes wire = RowsWire(2500, kLevel2210);
  // Cut inside row 1500: two blocks exist, the second partly filled.
  for (size_t cut : {size_t{4}, wire.size() * 3 / 5, wire.size() - 1}) {
    // With its length hidden the stream cannot show in advance that the count is too large for it,
    // so the decoder learns of the end only by running into it.
    for (bool hide : {false, true}) {
      MemStream s(ARCXDR_OP_DECODE, kLevel2210);
      if (hide) s.HideLength();
      s.Feed(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut)));
      auto arr = std::make_unique<ArcDocArray>();
      EXPECT_EQ(0, DocArrayCodec(s.get(), arr.get())) << cut;
      // A failed decode leaves what it had built to the caller. This call releases the contents
      // and clears docs; the record itself stays with the unique_ptr.
      ArcXDR_Free(DocArrayCodec, arr.get());
      EXPECT_EQ(nullptr, arr->docs);
    }
  }
}

TEST(DocumentRecords, ARowCountIsBoundedBeforeAnythingIsAllocated) {
  Claims claims;
  RowGroup in_group(&claims.group);
  struct Case {
    uint32_t count;
    bool hide_length;
  };
  // More rows than 8 bytes can hold; more than any array may announce, even where the
  // stream cannot tell its length.
  for (const Case& c :
       {Case{0xFFFFFFFFu, false}, Case{2, false}, Case{ARC_DOC_ARRAY_MAX_ROWS + 1, true}}) {
    // Two rows carry at least two presence words each, 16 bytes in all, so the 8 bytes fed after
    // the count cannot hold them. In the last case the length is hidden, and the fixed maximum has
    // to refuse the count.
    MemStream s(ARCXDR_OP_DECODE, kLevel2210);
    if (c.hide_length) s.HideLength();
    s.Feed(Wire().W(c.count).W(0).W(0));
    auto arr = std::make_unique<ArcDocArray>();
    EXPECT_EQ(0, DocArrayCodec(s.get(), arr.get())) << c.count;
    EXPECT_EQ(nullptr, arr->docs) << c.count;
    // Twelve bytes went in and the count took four, so eight left means that decoding stopped
    // straight after the count.
    EXPECT_EQ(8u, s.left()) << "the rows were not read";
    ArcXDR_Free(DocArrayCodec, arr.get());
  }
}

// Lists of rows and of text searches are chains of presence words; a long one costs no
// stack.
TEST(DocumentRecords, LongListsDecodeAndFreeInALoop) {
  Claims claims;
  RowGroup in_group(&claims.group);
  // Long enough that a decoder or release calling itself once per element would go 100000 calls
  // deep.
  const int n = 100000;
  Wire rows;
  Wire searches;
  for (int i = 0; i < n; ++i) {
    // Each row is as bare as it can be: an empty name, no handle, no values, and then the word for
    // more or last. Below level 2114 there is no location byte either.
    rows.Str("").Absent().Absent().W(i + 1 < n ? 0 : 1);
    searches.W(0).Str(nullptr).W(i + 1 < n ? 0 : 1);
  }
  auto list = Zeroed<ArcDocList>();
  ASSERT_TRUE(Decode(DocListCodec, rows, *list, kBelow2114));
  EXPECT_EQ(rows.bytes(), Encode(DocListCodec, *list, kBelow2114));
  ArcXDR_FreeDocList(&claims.group, list.release());

  auto text = std::make_unique<ArcTextSearch>();
  ASSERT_TRUE(Decode(ArcXDR_ArcTextSearch, searches, *text, kBelow2114));
  int count = 0;
  for (const ArcTextSearch* p = text.get(); p != nullptr; p = p->next) ++count;
  EXPECT_EQ(n, count);
  ArcXDR_Free(ArcXDR_ArcTextSearch, text.get());
  // The chain behind the first element is released and unlinked, while the first element belongs
  // to the unique_ptr and is not freed here.
  EXPECT_EQ(nullptr, text->next);
}

// A row laid out as one block: record, handle, values and the string slot together.
struct BlockRow {
  ArcDoc doc;
  ArcDocHandle handle;
  ArcField flds[3];
  char name[21];
};

TEST(DocumentRecords, FreeingASingleBlockRowReleasesOnlyItsExtraInformation) {
  Claims claims;
  RowGroup in_group(&claims.group);
  BlockRow b{};
  // This mark tells the release that the handle, the values and the name lie inside the row's own
  // block. Freed one by one, they would be addresses that the allocator never gave out.
  b.doc.alloc_type = ARC_DOC_ALLOC_CREATED;
  b.doc.handle = &b.handle;
  b.doc.flds = b.flds;
  b.flds[1].str = b.name;
  std::strcpy(b.name, "Smith");
  // The extra information is the one part allocated separately, so it is the one that the release
  // must free and set to null.
  b.handle.extra_info = static_cast<char*>(std::malloc(8));
  std::strcpy(b.handle.extra_info, "LOB:3");
  ArcXDR_Free(DocCodec, &b.doc);
  EXPECT_EQ(nullptr, b.handle.extra_info);
  // The inner pointers must still lead to their places in the block, not be cleared, and the text
  // behind them must be unchanged.
  EXPECT_EQ(&b.handle, b.doc.handle);
  EXPECT_EQ(b.flds, b.doc.flds);
  EXPECT_EQ(b.name, b.flds[1].str);
  EXPECT_STREQ("Smith", b.name);
}

// A row of parts holds each text in a buffer only as long as that text: decoding the next
// row into it must give every text a buffer that fits, whatever the earlier one held, and
// a row without handle or values must release those an earlier row left.
TEST(DocumentRecords, ARowOfPartsTakesEachDecodeTextsOfAnyLength) {
  Claims claims;
  RowGroup in_group(&claims.group);
  const std::string long_name(300, 'n');
  auto row = Zeroed<ArcDoc>();
  struct Case {
    const char* name;  // null: a row without handle or values
  };
  // The order matters: 1 character grows to 300, a bare row then releases everything, and 2, 0 and
  // 3 characters follow, so that both growing and starting again from nothing are met.
  const Case cases[] = {{"a"}, {long_name.c_str()}, {nullptr}, {"bc"}, {""}, {"abc"}};
  for (const Case& c : cases) {
    // What was sent lives for one turn while the decoded row goes on to the next, so the row must
    // own its texts and not point into this arena.
    Arena a;
    ArcDoc sent = Doc(a, kLevel2114, c.name != nullptr, c.name != nullptr);
    if (c.name != nullptr) sent.flds[1].str = a.Str(c.name);
    const Bytes wire = Encode(DocCodec, sent, kLevel2114);
    ASSERT_TRUE(Decode(DocCodec, wire, *row, kLevel2114)) << (c.name ? c.name : "bare");
    // What an earlier row left is replaced or released, never written over.
    EXPECT_EQ(ToHex(wire), ToHex(Encode(DocCodec, *row, kLevel2114)));
  }
  ArcXDR_FreeDoc(&claims.group, row.release());
}

TEST(DocumentRecords, ARowWithoutAGroupHasNoValues) {
  RowGroup no_group(nullptr);
  Arena a;
  ArcDoc d = Doc(a, kLevel2114, false, false);
  const Bytes wire = Encode(DocCodec, d, kLevel2114);
  EXPECT_EQ(ToHex(Wire().Byte(2).Str("AAA1").Absent().Absent()), ToHex(wire));
  // The peer says values follow: there are none to read.
  Bytes present = Wire().Byte(2).Str("AAA1").Absent().Present();
  auto back = Zeroed<ArcDoc>();
  EXPECT_TRUE(Decode(DocCodec, present, *back, kLevel2114));
  // The presence word is remembered even though no value was read: encoding the row again gives
  // the same bytes, with the values still marked as present.
  EXPECT_EQ(ToHex(present), ToHex(Encode(DocCodec, *back, kLevel2114)));
  ArcXDR_FreeDoc(nullptr, back.release());
}

TEST(DocumentRecords, OlderPeersCannotTakeLongAccountsOrAnOldNotesUserId) {
  ArcStorageNode node = Node(1, kLevel7100);
  Set(node.passwd, std::string(25, 'p').c_str());
  // Encoding at the older level does not shorten the 25 characters; it is the decode at that level
  // that refuses them. At level 7100 the same text comes back whole.
  const Bytes wire = Encode(ArcXDR_ArcStorageNode, node, kLevel2210);
  auto back = std::make_unique<ArcStorageNode>();
  EXPECT_FALSE(Decode(ArcXDR_ArcStorageNode, wire, *back, kLevel2210));
  EXPECT_TRUE(Decode(ArcXDR_ArcStorageNode, Encode(ArcXDR_ArcStorageNode, node, kLevel7100), *back,
                     kLevel7100));
  EXPECT_STREQ(node.passwd, back->passwd);

  Arena a;
  ArcAnn note = Ann(a, kLevel2210);
  Set(note.userid, std::string(30, 'u').c_str());
  auto note_back = std::make_unique<ArcAnn>();
  EXPECT_FALSE(
      Decode(ArcXDR_ArcAnn, Encode(ArcXDR_ArcAnn, note, kLevel2210), *note_back, kLevel2210));
  // Released even though the decode failed. The user id comes second on the wire, long before the
  // image, so image_buf must be null here.
  ArcXDR_Free(ArcXDR_ArcAnn, note_back.get());
  EXPECT_EQ(nullptr, note_back->image_buf);
}

}  // namespace
