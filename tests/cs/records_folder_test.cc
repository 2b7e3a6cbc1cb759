// Folders with their fields, application groups and field maps, applications, field
// descriptions and typed values: exact wire bytes at each peer level where they differ,
// round trips, counts a peer sends twice held to the first, and free mode after full and
// partial decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_folder.h"
#include "records_fixture.h"
#include "records_model_fixture.h"
#include "xdr_testing.h"

namespace {

using vek::records::testing::Arena;
using vek::records::testing::MakeRow;
using vek::records::testing::Row;
using vek::records::testing::RunRows;
using vek::records::testing::SameWire;
using vek::xdr::testing::Bytes;
using vek::xdr::testing::Decode;
using vek::xdr::testing::Encode;
using vek::xdr::testing::kEveryLevel;
using vek::xdr::testing::kLevel2210;
using vek::xdr::testing::kLevel7100;
using vek::xdr::testing::MemStream;
using vek::xdr::testing::Set;
using vek::xdr::testing::Wire;

// Builds sample folder records and, by hand, the bytes they should have on the wire, then runs
// both through the codecs. Record builders and their wire builders come in pairs that describe the
// same values in the same order, so a change to one needs the matching change in the other. Both
// sides ask this predicate which members travel at a peer level. Most rows encode a record built
// for 7100 and expect back one built for the row's level, so members the peer does not know must
// come back zero. The remaining tests decode or encode directly, to look at counts, pointers and
// failures.
bool At7100(uint32_t levels) { return (levels & ARCXDR_LEVEL_7100) != 0; }

// Binds the type letter at compile time, so the three-argument codec takes the stream-and-record
// shape that MakeRow, Decode and ArcXDR_Free call. The letter must match the union member the
// caller filled, since it alone selects how the value is read.
template <char Type>
int ValueOf(ArcXDR* xdrs, ArcField* f) {
  return ArcXDR_ArcField(xdrs, f, Type);
}
// Binds letter and qualifier in the same way. The qualifier matters here: 'Z' adds the date block
// to a 'B' field's limits, while 'B' leaves it out.
template <char Type, char Qual>
int InfoOf(ArcXDR* xdrs, ArcFieldTypeInfo* info) {
  return ArcXDR_ArcFieldTypeInfo(xdrs, info, Type, Qual);
}
// The qualifier stays at 'B', so rows built on this differ by type letter alone.
template <char Type>
int FixedOf(ArcXDR* xdrs, ArcFieldTypeFixedInfo* info) {
  return ArcXDR_ArcFieldTypeFixedInfo(xdrs, info, Type, 'B');
}

// ---- An application group: fields I, S (two aliases), D and N with a date qualifier -----

ArcFieldFixedInfo GroupField(Arena& a, int which, uint32_t levels) {
  // Zero initialisation matters: what a case leaves unset must encode as a zero word or an empty
  // string. Field 0, for example, ends in two zero alias counts and three empty strings.
  ArcFieldFixedInfo f{};
  switch (which) {
    case 0:
      Set(f.db_name, "claim_no");
      f.type = 'I';
      f.qual = 'B';
      f.mask = ARC_FLD_QUERY1;
      break;
    case 1:
      Set(f.db_name, "name");
      f.type = 'S';
      f.qual = 'B';
      // The last value is the display length, which is zero below 7100 because a decoder gets no
      // word for it. The cast is required, as braces reject narrowing the int that the conditional
      // yields.
      f.info.str = {'V', 40, 'U', static_cast<uint16_t>(At7100(levels) ? 20 : 0)};
      f.mask = ARC_FLD_QUERY1 | ARC_FLD_QUERY2;
      // One count serves both lists below, so the two arrays must keep the same length.
      f.alias_num = 2;
      f.internal = a.Array<ArcField>({ArcField{.str = a.Str("A")}, ArcField{.str = a.Str("B")}});
      f.external =
          a.Array<ArcField>({ArcField{.str = a.Str("Auto")}, ArcField{.str = a.Str("Boat")}});
      Set(f.q_leading, " ");
      Set(f.q_strip, "-");
      Set(f.q_trailing, " ");
      break;
    case 2:
      Set(f.db_name, "amount");
      f.type = 'D';
      f.qual = 'B';
      f.mask = ARC_FLD_QUERY1;
      break;
    default:
      Set(f.db_name, "rdate");
      f.type = 'N';
      f.qual = 'D';
      f.mask = ARC_FLD_SEGMENT;
      break;
  }
  return f;
}

// Appends to the caller's stream and returns it, so calls can be chained. The order is name, type,
// qualifier, string details for 'S', mask, both alias lists, then the three query strings. The
// date qualifier of field 3 adds nothing here, unlike in a folder field.
Wire& GroupFieldWire(Wire& w, int which, uint32_t levels) {
  switch (which) {
    case 0:
      return w.Str("claim_no").Byte('I').Byte('B').W(0x1).W(0).W(0).Str("").Str("").Str("");
    case 1:
      w.Str("name").Byte('S').Byte('B').Byte('V').W(40).Byte('U');
      // Below 7100 the mask follows the 'U' byte directly; writing this word there would shift
      // everything after it.
      if (At7100(levels)) w.W(20);
      // The alias count travels before each of the two lists.
      w.W(0x3).W(2).Str("A").Str("B").W(2).Str("Auto").Str("Boat");
      return w.Str(" ").Str("-").Str(" ");
    case 2:
      return w.Str("amount").Byte('D').Byte('B').W(0x1).W(0).W(0).Str("").Str("").Str("");
    default:
      return w.Str("rdate").Byte('N').Byte('D').W(0x4).W(0).W(0).Str("").Str("").Str("");
  }
}

ArcAppl Appl(Arena& a, uint32_t levels) {
  ArcAppl p{};
  p.aid = 3;
  Set(p.name, "CLAIMS");
  Set(p.desc, "Claim forms");
  p.alias.str = a.Str("CLM");
  p.doc_type = 'A';
  p.doc_comp_type = 'O';
  p.res_comp_type = 'O';
  p.idx_type = 'I';
  p.comp_obj_size = 102400;
  p.pid = 7;
  p.fixed_view = a.Str("[VIEW]\nX=1");
  // A null string next to an empty one covers both cases: the null travels as a bare zero word and
  // must decode to null again.
  p.indexer = nullptr;
  p.preprocessor = a.Str("");
  p.id_info = {3, a.Str("[LV]")};
  // Below 7100 these stay zero, which is what a decode at that level must leave in them.
  if (At7100(levels)) {
    Set(p.upd_userid, "ADMIN");
    p.upd_date = 1700000000;
  }
  return p;
}

Wire& ApplWire(Wire& w, uint32_t levels) {
  w.W(3).Str("CLAIMS").Str("Claim forms").Str("CLM").Byte('A').Byte('O').Byte('O').Byte('I');
  // In order: object size, pid, the view, the null indexer, the empty preprocessor, then the two
  // members of id_info.
  w.W(102400).W(7).Str("[VIEW]\nX=1").W(0).Str("").W(3).Str("[LV]");
  if (At7100(levels)) w.Str("ADMIN").Date(1700000000, levels);
  return w;
}

// The level reaches the nested fields and applications too, so an expected group has its 7100
// members cleared at every depth.
ArcApplGroup Group(Arena& a, uint32_t levels) {
  ArcApplGroup g{};
  g.agid = 5001;
  Set(g.name, "Claims");
  Set(g.desc, "Claims AG");
  Set(g.agid_name, "AAA");
  g.type = 0x80;
  g.db_seg = 'M';
  g.seg_rows = 10000000;
  g.ann_type = 'Y';
  g.sid = 2;
  g.exp_type = 'L';
  g.exp_date = 2555;
  g.mgrt_date = -1;
  g.sm_cache_exp_doc = 60;
  g.sm_cache_mgrt = -1;
  g.log = 0x3;
  g.obj_size = 10485760;
  // Must equal the number of GroupField calls below and the loop bound in GroupWire.
  g.flds_num = 4;
  g.flds = a.Array<ArcFieldFixedInfo>({GroupField(a, 0, levels), GroupField(a, 1, levels),
                                       GroupField(a, 2, levels), GroupField(a, 3, levels)});
  g.appl_num = 1;
  g.appls = a.Array<ArcAppl>({Appl(a, levels)});
  g.id_info = {1001, 0x7, 0x1, 0x3, a.Str("amount > 0")};
  if (At7100(levels)) {
    Set(g.upd_userid, "ADMIN");
    g.upd_date = 1700000000;
    g.last_doc_date = 1700001000;
  }
  return g;
}

Wire& GroupWire(Wire& w, uint32_t levels) {
  w.W(5001).Str("Claims").Str("Claims AG").Str("AAA").W(0x80).Byte('M').W(10000000).Byte('Y');
  // Two zeros here have no assignment in Group: the word after the first -1 and the one that ends
  // the line belong to members left at zero. The -1 values go through the signed writer.
  w.W(2).Byte('L').W(2555).I(-1).W(0).W(60).I(-1).W(0x3).W(10485760).W(0);
  w.W(4);
  for (int i = 0; i < 4; ++i) GroupFieldWire(w, i, levels);
  w.W(1);
  ApplWire(w, levels);
  w.W(1001).W(0x7).W(0x1).W(0x3).Str("amount > 0");
  if (At7100(levels)) {
    // The closing empty string is another 7100 member, which Group leaves unset.
    w.Str("ADMIN").Date(1700000000, levels).Date(1700001000, levels).Str("");
  }
  return w;
}

// A group with nothing but its id and name.
ArcApplGroup SmallGroup() {
  // Holds no pointers and sets no 7100 member, so the same record can be both sent and expected at
  // any level.
  ArcApplGroup g{};
  g.agid = 5002;
  Set(g.name, "Old claims");
  return g;
}

Wire& SmallGroupWire(Wire& w, uint32_t levels) {
  w.W(5002).Str("Old claims").Str("").Str("").W(0).Byte(0).W(0).Byte(0).W(0).Byte(0);
  for (int i = 0; i < 8; ++i) w.W(0);  // exp_date to partial
  w.W(0).W(0);                         // no fields, no applications
  w.W(0).W(0).W(0).W(0).W(0);          // id_info, no query restriction
  // Being zero does not drop these from the wire; the level alone decides whether they are sent.
  if (At7100(levels)) w.Str("").Date(0, levels).Date(0, levels).Str("");
  return w;
}

// ---- A folder: fields I, S and I with a date qualifier over two groups --------------------

ArcFieldInfo FolderField(Arena& a, int which) {
  // Takes no level because a folder field has the same bytes at each one, so a single record
  // serves as both input and expected result.
  ArcFieldInfo f{};
  ArcFieldIdInfo& id = f.id_info;
  f.map_type = 1;
  switch (which) {
    case 0:
      Set(f.name, "Claim");
      Set(f.desc, "Claim number");
      f.type = 'I';
      f.qual = 'B';
      id.info.i.min = 1;
      id.info.i.max = 999999;
      id.query_order = id.dspl_order = id.sort_order = 1;
      id.sort_type = 'A';
      // Flags are combined with OR and travel as one word: this pair is 0x401, of which the
      // default operator is 0x1.
      id.ops = ARC_OPS_EQ | ARC_OPS_BETWEEN;
      id.def_op = ARC_OPS_EQ;
      // Both default values travel even if one is unset, and the field's type selects the union
      // member: i here, str for 'S', d for 'D'.
      id.def_value[0].i = 5;
      id.def_value[1].i = 10;
      break;
    case 1:
      Set(f.name, "Name");
      Set(f.desc, "Insured name");
      f.type = 'S';
      f.qual = 'B';
      id.info.str.wild = '%';
      id.query_order = id.dspl_order = 2;
      id.sort_type = 'A';
      id.mask = ARC_FLDID_HAS_DEFAULT;
      id.ops = ARC_OPS_EQ | ARC_OPS_LIKE;
      id.def_op = ARC_OPS_LIKE;
      // The second default stays null and still takes its place on the wire, as the null string
      // that ends this field.
      id.def_value[0].str = a.Str("Smith");
      break;
    case 2:
      Set(f.name, "Date");
      Set(f.desc, "Claim date");
      f.type = 'I';
      f.qual = 'D';
      id.info.i.min = 1;
      id.info.i.max = 30000;
      Set(id.info.i.qual.date.def_fmt, "%m/%d/%y");
      Set(id.info.i.qual.date.dspl_fmt, "%Y-%m-%d");
      id.info.i.qual.date.def = 'T';
      id.info.i.qual.date.def_i = 7;
      id.query_order = id.dspl_order = 3;
      id.sort_order = 2;
      id.sort_type = 'D';
      id.mask = ARC_FLDID_HAS_DEFAULT | ARC_FLDID_FIXED_DEFAULT;
      id.ops = 0x3F;
      id.def_op = ARC_OPS_GE;
      id.def_value[0].i = 9000;
      break;
    // Folder takes just the first three fields; this one is reached only by the row for single
    // descriptions, where it covers limits of type double.
    default:
      Set(f.name, "Amount");
      f.type = 'D';
      f.qual = 'B';
      f.map_type = 2;
      id.info.d = {0.0, 1e6, 2};
      id.dspl_order = 4;
      id.sort_type = 'A';
      id.ops = 0x3F;
      id.def_op = ARC_OPS_GT;
      id.def_value[0].d = 1.5;
      id.def_value[1].d = 2.25;
      break;
  }
  return f;
}

// The map type sits between the qualifier and the limits. For the claim field W(1).W(1).W(999999)
// is therefore map type, min and max. After the limits come the three orders, sort type, mask,
// operators, default operator and two default values.
Wire& FolderFieldWire(Wire& w, int which) {
  switch (which) {
    case 0:
      w.Str("Claim").Str("Claim number").Byte('I').Byte('B').W(1).W(1).W(999999);
      return w.W(1).W(1).W(1).Byte('A').W(0).W(0x401).W(0x1).W(5).W(10);
    case 1:
      w.Str("Name").Str("Insured name").Byte('S').Byte('B').W(1).Byte('%');
      return w.W(2).W(2).W(0).Byte('A').W(0x2).W(0x101).W(0x100).Str("Smith").Str(nullptr);
    case 2:
      // After min and max: both formats, the default letter and def_i.
      w.Str("Date").Str("Claim date").Byte('I').Byte('D').W(1).W(1).W(30000);
      w.Str("%m/%d/%y").Str("%Y-%m-%d").Byte('T').W(7);
      return w.W(3).W(3).W(2).Byte('D').W(0x6).W(0x3F).W(0x20).W(9000).W(0);
    default:
      // The range as four words, then the decimal places.
      w.Str("Amount").Str("").Byte('D').Byte('B').W(2).W(0).W(0).W(0x412E8480).W(0).W(2);
      w.W(0).W(4).W(0).Byte('A').W(0).W(0x3F).W(0x10);
      // Doubles travel high word first: 1.5 is 0x3FF80000 00000000 and 2.25 is 0x40020000
      // 00000000. The maximum of 1e6 above is 0x412E8480 00000000 in the same way.
      return w.W(0x3FF80000).W(0).W(0x40020000).W(0);
  }
}

// Field maps of the two groups, three entries each.
ArcFolAgFld** Maps(Arena& a) {
  // Each flat array of six is read as three pairs, indexed as group, folder field, then position
  // in the pair. The third pair is {3, 0}, so appl_flds[0][2][0] is 3.
  ArcIndex* m1 = a.Array<ArcIndex>({0, 0xFFFF, 1, 0xFFFF, 3, 0});
  ArcIndex* m2 = a.Array<ArcIndex>({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  return a.Array<ArcFolAgFld*>(
      {reinterpret_cast<ArcFolAgFld*>(m1), reinterpret_cast<ArcFolAgFld*>(m2)});
}

ArcFolder Folder(Arena& a, uint32_t levels) {
  ArcFolder f{};
  f.fid = 4;
  Set(f.name, "Claims");
  Set(f.desc, "All claims");
  f.search_type = 'F';
  f.flds_num = 3;
  f.flds = a.Array<ArcFieldInfo>({FolderField(a, 0), FolderField(a, 1), FolderField(a, 2)});
  f.appl_grp_num = 2;
  // The order must match Maps, since a map belongs to the group at the same index.
  f.appl_grps = a.Array<ArcApplGroup>({Group(a, levels), SmallGroup()});
  f.appl_flds = Maps(a);
  f.id_info = {1001, 0x1F, 500};
  if (At7100(levels)) {
    Set(f.upd_userid, "ADMIN");
    f.upd_date = 1700000000;
  }
  return f;
}

// Stops before the field count and depends on no level, so tests can append counts of their own,
// wrong ones included.
Wire& FolderHead(Wire& w) {
  return w.W(4).Str("Claims").Str("All claims").Byte('F').W(1001).W(0x1F).W(500);
}

// Maps come after the last group instead of beside their own, so a decoder knows both the field
// count and the group count before it reaches them.
Bytes FolderWire(uint32_t levels) {
  Wire w;
  FolderHead(w).W(3);
  for (int i = 0; i < 3; ++i) FolderFieldWire(w, i);
  w.W(2);
  GroupWire(w, levels);
  SmallGroupWire(w, levels);
  // One map per group, each preceded by the field count.
  w.W(3).W(0).W(0xFFFF).W(1).W(0xFFFF).W(3).W(0);
  // Indexes widen to a full word without sign extension: 0xFFFF stays 0x0000FFFF.
  w.W(3).W(0xFFFF).W(0xFFFF).W(0xFFFF).W(0xFFFF).W(0xFFFF).W(0xFFFF);
  if (At7100(levels)) w.Str("ADMIN").Date(1700000000, levels);
  return w;
}

TEST(FieldRecords, ValuesTravelByTheirTypeLetter) {
  std::vector<Row> rows;
  // Rows keep shallow copies of the records, so strings and arrays obtained here must stay valid
  // until RunRows has returned.
  Arena a;
  // The value codec has no level of its own; one level is enough.
  const uint32_t lv = kLevel7100;
  // 4294967298 is 2^32 + 2, so the high word is 1 and the low word 2. Two different words would
  // expose a swapped order.
  rows.push_back(MakeRow<ArcField>("B", ValueOf<'B'>, ArcField{.b = 4294967298LL}, lv,
                                   Wire().W(1).W(2), SameWire<ArcField>(ValueOf<'B'>)));
  // -2.5 is 0xC0040000 00000000 as a double, again high word first.
  rows.push_back(MakeRow<ArcField>("D", ValueOf<'D'>, ArcField{.d = -2.5}, lv,
                                   Wire().W(0xC0040000).W(0), SameWire<ArcField>(ValueOf<'D'>)));
  rows.push_back(MakeRow<ArcField>("I", ValueOf<'I'>, ArcField{.i = -2}, lv, Wire().W(0xFFFFFFFE),
                                   SameWire<ArcField>(ValueOf<'I'>)));
  rows.push_back(MakeRow<ArcField>("N", ValueOf<'N'>, ArcField{.n = -2}, lv, Wire().W(0xFFFFFFFE),
                                   SameWire<ArcField>(ValueOf<'N'>)));
  rows.push_back(MakeRow<ArcField>("S", ValueOf<'S'>, ArcField{.str = a.Str("abc")}, lv,
                                   Wire().Str("abc"), SameWire<ArcField>(ValueOf<'S'>)));
  rows.push_back(MakeRow<ArcField>("T", ValueOf<'T'>, ArcField{.str = a.Str("")}, lv,
                                   Wire().Str(""), SameWire<ArcField>(ValueOf<'T'>)));
  rows.push_back(MakeRow<ArcField>("null S", ValueOf<'S'>, ArcField{.str = nullptr}, lv,
                                   Wire().W(0), SameWire<ArcField>(ValueOf<'S'>)));
  // A criterion without a database value of its own carries nothing.
  rows.push_back(MakeRow<ArcField>("G", ValueOf<'G'>, ArcField{.i = 77}, ArcField{}, lv, Wire(),
                                   SameWire<ArcField>(ValueOf<'G'>)));
  RunRows(rows);
}

// A non-null str makes the decoder write into the caller's memory, and null makes it allocate. The
// codec receives no buffer size, so it applies a fixed limit: 254 characters pass, while 255 and
// 300 are refused although buf could hold them.
TEST(FieldRecords, AStringValueFitsACallersBufferOnlyUpTo255Bytes) {
  for (size_t len : {254u, 255u, 300u}) {
    const std::string text(len, 'x');
    const Bytes wire = Wire().Str(text.c_str());
    char buf[400];
    ArcField into{.str = buf};
    EXPECT_EQ(len < 255, Decode(ValueOf<'S'>, wire, into, kLevel7100)) << len;
    if (len < 255) {
      EXPECT_EQ(text, buf);
    }

    // With a null pointer the same bytes decode at all three lengths. This string belongs to the
    // record and must go through ArcXDR_Free, which also resets the pointer; the stack buffer
    // above must not.
    ArcField fresh{};
    ASSERT_TRUE(Decode(ValueOf<'S'>, wire, fresh, kLevel7100)) << len;
    EXPECT_EQ(text, fresh.str);
    ArcXDR_Free(ValueOf<'S'>, &fresh);
    EXPECT_EQ(nullptr, fresh.str);
  }
}

TEST(FieldRecords, DescriptionsAtEachPeerLevel) {
  std::vector<Row> rows;
  Arena a;
  for (uint32_t levels : kEveryLevel) {
    const std::string at = " at " + std::to_string(levels);
    // The display length of a string field came with 7100.
    ArcFieldTypeFixedInfo s{};
    s.str = {'V', 40, 'U', 20};
    ArcFieldTypeFixedInfo s_at = s;
    // The row still encodes s with its length of 20, and expects zero back from a peer that was
    // not sent it.
    if (!At7100(levels)) s_at.str.dspl_len = 0;
    Wire sw;
    sw.Byte('V').W(40).Byte('U');
    if (At7100(levels)) sw.W(20);
    rows.push_back(MakeRow<ArcFieldTypeFixedInfo>("fixed S" + at, FixedOf<'S'>, s, s_at, levels, sw,
                                                  SameWire<ArcFieldTypeFixedInfo>(FixedOf<'S'>)));
    // Type 'I' has no details here, so the filled record must produce no bytes and decode to an
    // empty one.
    rows.push_back(MakeRow<ArcFieldTypeFixedInfo>("fixed I" + at, FixedOf<'I'>, s,
                                                  ArcFieldTypeFixedInfo{}, levels, Wire(),
                                                  SameWire<ArcFieldTypeFixedInfo>(FixedOf<'I'>)));
    for (int i = 0; i < 4; ++i) {
      // The builders append, so a stream shared between iterations would carry the previous
      // field's bytes as well.
      Wire w;
      rows.push_back(MakeRow<ArcFieldFixedInfo>(
          "group field " + std::to_string(i) + at, ArcXDR_ArcFieldFixedInfo,
          GroupField(a, i, kLevel7100), GroupField(a, i, levels), levels,
          GroupFieldWire(w, i, levels), SameWire<ArcFieldFixedInfo>(ArcXDR_ArcFieldFixedInfo)));
    }
    for (int i = 0; i < 4; ++i) {
      Wire w;
      // Uses the shorter MakeRow, which expects the input record itself back.
      rows.push_back(MakeRow<ArcFieldInfo>(
          "folder field " + std::to_string(i) + at, ArcXDR_ArcFieldInfo, FolderField(a, i), levels,
          FolderFieldWire(w, i), SameWire<ArcFieldInfo>(ArcXDR_ArcFieldInfo)));
    }
  }
  RunRows(rows);
}

// The qualifier decides whether the date block follows min and max, and the type letter decides
// whether there are limits at all.
TEST(FieldRecords, LimitsByTypeAndQualifier) {
  std::vector<Row> rows;
  ArcFieldTypeInfo n{};
  n.n = {-5, 5, {}};
  rows.push_back(MakeRow<ArcFieldTypeInfo>("N without date", InfoOf<'N', 'B'>, n, kLevel7100,
                                           Wire().I(-5).W(5),
                                           SameWire<ArcFieldTypeInfo>(InfoOf<'N', 'B'>)));
  ArcFieldTypeInfo b{};
  b.b.min = -1;
  // Each 64-bit limit takes two words: -1 is two words of all ones, and this maximum is 1 followed
  // by 2.
  b.b.max = 4294967298LL;
  Set(b.b.qual.date.def_fmt, "%Y");
  b.b.qual.date.def = 'C';
  b.b.qual.date.def_i = -1;
  rows.push_back(
      MakeRow<ArcFieldTypeInfo>("B with date-time", InfoOf<'B', 'Z'>, b, kLevel7100,
                                Wire().I(-1).I(-1).W(1).W(2).Str("%Y").Str("").Byte('C').I(-1),
                                SameWire<ArcFieldTypeInfo>(InfoOf<'B', 'Z'>)));
  // The input still has its date block filled in; under qualifier 'B' that block must not be sent,
  // so the expected copy keeps min and max and has the rest cleared.
  ArcFieldTypeInfo b_plain = b;
  std::memset(&b_plain.b.qual, 0, sizeof b_plain.b.qual);
  rows.push_back(MakeRow<ArcFieldTypeInfo>("B without date", InfoOf<'B', 'B'>, b, b_plain,
                                           kLevel7100, Wire().I(-1).I(-1).W(1).W(2),
                                           SameWire<ArcFieldTypeInfo>(InfoOf<'B', 'B'>)));
  ArcFieldTypeInfo s{};
  s.str.wild = '*';
  rows.push_back(MakeRow<ArcFieldTypeInfo>("S", InfoOf<'S', 'B'>, s, kLevel7100, Wire().Byte('*'),
                                           SameWire<ArcFieldTypeInfo>(InfoOf<'S', 'B'>)));
  // An unhandled letter carries nothing, so the '*' set in s is dropped and the result is an empty
  // record.
  rows.push_back(MakeRow<ArcFieldTypeInfo>("other letter", InfoOf<'A', 'B'>, s, ArcFieldTypeInfo{},
                                           kLevel7100, Wire(),
                                           SameWire<ArcFieldTypeInfo>(InfoOf<'A', 'B'>)));
  RunRows(rows);
}

TEST(OrganisationRecords, ApplicationsGroupsAndFoldersAtEachPeerLevel) {
  std::vector<Row> rows;
  Arena a;
  for (uint32_t levels : kEveryLevel) {
    const std::string at = " at " + std::to_string(levels);
    Wire aw;
    rows.push_back(MakeRow<ArcAppl>("application" + at, ArcXDR_ArcAppl, Appl(a, kLevel7100),
                                    Appl(a, levels), levels, ApplWire(aw, levels),
                                    SameWire<ArcAppl>(ArcXDR_ArcAppl)));
    Wire gw;
    rows.push_back(MakeRow<ArcApplGroup>("group" + at, ArcXDR_ArcApplGroup, Group(a, kLevel7100),
                                         Group(a, levels), levels, GroupWire(gw, levels),
                                         SameWire<ArcApplGroup>(ArcXDR_ArcApplGroup)));
    rows.push_back(MakeRow<ArcFolder>("folder" + at, ArcXDR_ArcFolder, Folder(a, kLevel7100),
                                      Folder(a, levels), levels, FolderWire(levels),
                                      SameWire<ArcFolder>(ArcXDR_ArcFolder)));
    // A folder list carries neither fields nor groups nor maps.
    ArcFolder partial = Folder(a, levels);
    // The input is the complete folder, so this row shows that the list form leaves these members
    // out. Counts and pointers are cleared together so that the expected record stays consistent.
    partial.flds_num = partial.appl_grp_num = 0;
    partial.flds = nullptr;
    partial.appl_grps = nullptr;
    partial.appl_flds = nullptr;
    // The search type is left out too: the wire goes from the description straight to id_info.
    partial.search_type = 0;
    Wire pw;
    pw.W(4).Str("Claims").Str("All claims").W(1001).W(0x1F).W(500);
    if (At7100(levels)) pw.Str("ADMIN").Date(1700000000, levels);
    // Encoding uses the list codec but comparison uses the full one, which also covers the members
    // that the list form omits.
    rows.push_back(MakeRow<ArcFolder>("folder in a list" + at, ArcXDR_ArcFolderPartial,
                                      Folder(a, kLevel7100), partial, levels, pw,
                                      SameWire<ArcFolder>(ArcXDR_ArcFolder)));

    // Three elements, the middle one without a group.
    ArcApplGroupList* third = a.One(ArcApplGroupList{a.One(SmallGroup()), nullptr});
    // Built from the tail forward, because an element needs the address of its successor.
    ArcApplGroupList* second = a.One(ArcApplGroupList{nullptr, third});
    ArcApplGroupList list{a.One(SmallGroup()), second};
    Wire lw;
    // An element is a presence word, the group if present, then a word that is 0 when another
    // element follows and 1 at the end. The three elements thus read present, group, 0; absent, 0;
    // present, group, 1.
    lw.Present();
    SmallGroupWire(lw, levels).W(0).Absent().W(0).Present();
    SmallGroupWire(lw, levels).W(1);
    rows.push_back(MakeRow<ArcApplGroupList>("group list" + at, ArcXDR_ArcApplGroupList, list,
                                             levels, lw,
                                             SameWire<ArcApplGroupList>(ArcXDR_ArcApplGroupList)));
  }
  rows.push_back(MakeRow<ArcIdFolder>("folder permissions", ArcXDR_ArcIdFolder,
                                      ArcIdFolder{7, 0x3, -1}, kLevel2210, Wire().W(7).W(3).I(-1),
                                      SameWire<ArcIdFolder>(ArcXDR_ArcIdFolder)));
  RunRows(rows);
}

// Reads the decoded members directly, so a value stored in the wrong place is caught even if it
// would encode back to the same bytes. The ASSERT on a count comes before the indexing that relies
// on it.
TEST(OrganisationRecords, DecodedFolderHoldsItsGroupsAndMaps) {
  auto f = std::make_unique<ArcFolder>();
  ASSERT_TRUE(Decode(ArcXDR_ArcFolder, FolderWire(kLevel7100), *f, kLevel7100));
  ASSERT_EQ(3, f->flds_num);
  EXPECT_STREQ("%Y-%m-%d", f->flds[2].id_info.info.i.qual.date.dspl_fmt);
  EXPECT_STREQ("Smith", f->flds[1].id_info.def_value[0].str);
  ASSERT_EQ(2, f->appl_grp_num);
  const ArcApplGroup& g = f->appl_grps[0];
  ASSERT_EQ(4, g.flds_num);
  ASSERT_EQ(2, g.flds[1].alias_num);
  EXPECT_STREQ("Boat", g.flds[1].external[1].str);
  EXPECT_STREQ("CLM", g.appls[0].alias.str);
  EXPECT_EQ(nullptr, g.appls[0].indexer);
  EXPECT_STREQ("amount > 0", g.id_info.q_restrict);
  ASSERT_NE(nullptr, f->appl_flds);
  EXPECT_EQ(3, f->appl_flds[0][2][0]);
  EXPECT_EQ(0xFFFF, f->appl_flds[1][0][1]);
  // Releases what the record points to and nulls those pointers; the ArcFolder itself still
  // belongs to the unique_ptr.
  ArcXDR_Free(ArcXDR_ArcFolder, f.get());
  EXPECT_EQ(nullptr, f->appl_flds);
  EXPECT_EQ(nullptr, f->flds);
  EXPECT_EQ(nullptr, f->appl_grps);
}

// Consumers index the second alias list and every field map by the first count, so a peer
// that sends another count there is refused, and what was decoded is released.
TEST(OrganisationRecords, RepeatedCountsMustAgreeWithTheFirst) {
  // Tries one count below and one above the first count of 2.
  for (uint32_t second : {1u, 3u}) {
    Wire w;
    w.Str("name").Byte('S').Byte('B').Byte('V').W(40).Byte('U').W(0x3);
    w.W(2).Str("A").Str("B").W(second);
    // Sends exactly as many strings as the second count announces, and the rest of the record
    // after them. The stream is then complete, and disagreement between the counts is what makes
    // the decode fail.
    for (uint32_t i = 0; i < second; ++i) w.Str("x");
    w.Str("").Str("").Str("");
    auto f = std::make_unique<ArcFieldFixedInfo>();
    EXPECT_FALSE(Decode(ArcXDR_ArcFieldFixedInfo, w, *f, kLevel2210)) << second;
    // The failed record keeps its first count and first list, while the second list stays null.
    // Free mode must cope with that half-filled state and release the first list.
    EXPECT_EQ(2, f->alias_num);
    EXPECT_EQ(nullptr, f->external);
    ArcXDR_Free(ArcXDR_ArcFieldFixedInfo, f.get());
    EXPECT_EQ(nullptr, f->internal);
  }
  // The folder announces three fields, so maps of two and of four entries must both be refused.
  for (uint32_t map_count : {2u, 4u}) {
    Wire w;
    FolderHead(w).W(3);
    for (int i = 0; i < 3; ++i) FolderFieldWire(w, i);
    w.W(1);
    SmallGroupWire(w, kLevel2210).W(map_count);
    // An entry is a pair of indexes, hence two words each; as above, the stream is not cut short.
    for (uint32_t i = 0; i < map_count; ++i) w.W(0).W(0);
    auto f = std::make_unique<ArcFolder>();
    EXPECT_FALSE(Decode(ArcXDR_ArcFolder, w, *f, kLevel2210)) << map_count;
    EXPECT_EQ(3, f->flds_num);
    ArcXDR_Free(ArcXDR_ArcFolder, f.get());
    EXPECT_EQ(nullptr, f->appl_flds);
  }
}

TEST(OrganisationRecords, AFolderWithGroupsCannotBeSentWithoutItsMaps) {
  Arena a;
  ArcFolder f = Folder(a, kLevel7100);
  f.appl_flds = nullptr;
  MemStream s(ARCXDR_OP_ENCODE, kLevel7100);
  // Calls the codec directly because its return value is the result under test: zero means the
  // encode was refused.
  EXPECT_EQ(0, ArcXDR_ArcFolder(s.get(), &f));

  // Without groups there is no map to send.
  f.appl_grp_num = 0;
  f.appl_grps = nullptr;
  Wire w;
  FolderHead(w).W(3);
  for (int i = 0; i < 3; ++i) FolderFieldWire(w, i);
  // A group count of zero is followed at once by the 7100 update members, with no map count
  // between them.
  w.W(0).Str("ADMIN").Date(1700000000, kLevel7100);
  EXPECT_EQ(vek::xdr::testing::ToHex(w),
            vek::xdr::testing::ToHex(Encode(ArcXDR_ArcFolder, f, kLevel7100)));
}

// A list of groups is a chain of presence words; a long one must cost no stack.
TEST(OrganisationRecords, ALongGroupListDecodesAndFreesInALoop) {
  const int n = 200000;
  Wire w;
  // Elements without a group keep the input small: a presence word and a word that is 1 for the
  // last element alone.
  for (int i = 0; i < n; ++i) w.Absent().W(i + 1 < n ? 0 : 1);
  auto list = std::make_unique<ArcApplGroupList>();
  ASSERT_TRUE(Decode(ArcXDR_ArcApplGroupList, w, *list, kLevel2210));
  int count = 0;
  for (const ArcApplGroupList* p = list.get(); p != nullptr; p = p->next) ++count;
  EXPECT_EQ(n, count);
  // Encoding has to walk the same 200000 elements, so this covers that direction as well as the
  // round trip.
  EXPECT_EQ(w.bytes(), Encode(ArcXDR_ArcApplGroupList, *list, kLevel2210));
  // The unique_ptr owns the head alone; the other elements are released here, and the null next
  // shows that the chain was detached.
  ArcXDR_Free(ArcXDR_ArcApplGroupList, list.get());
  EXPECT_EQ(nullptr, list->next);
}

}  // namespace
