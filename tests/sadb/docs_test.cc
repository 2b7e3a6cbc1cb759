// Documents and segments of a local archive: loads into segments, the document query across
// them against SQLite on the same rows, the segment rows, and the lookup bit arrays.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "docs_fixture.h"
#include "isam.h"
#include "ndx.h"

namespace {

using vektest::DocRow;
using vektest::LocalDocsArchive;
using Hits = std::vector<std::pair<int, int>>;

// SQLite with the rows of the archive: one index per field, text under ICU's root collator
// at the strength the archive's keys are made with, LIKE case-sensitive as the archive's.
class Oracle {
 public:
  explicit Oracle(const std::vector<DocRow>& rows) {
    UErrorCode st = U_ZERO_ERROR;
    coll_ = ucol_open("", &st);
    ucol_setAttribute(coll_, UCOL_STRENGTH, UCOL_DEFAULT_STRENGTH, &st);
    ucol_setAttribute(coll_, UCOL_NORMALIZATION_MODE, UCOL_OFF, &st);
    sqlite3_open(":memory:", &db_);
    sqlite3_create_collation_v2(
        db_, "ICU", SQLITE_UTF8, coll_,
        [](void* c, int na, const void* a, int nb, const void* b) {
          UErrorCode e = U_ZERO_ERROR;
          return static_cast<int>(ucol_strcollUTF8(static_cast<UCollator*>(c),
                                                   static_cast<const char*>(a), na,
                                                   static_cast<const char*>(b), nb, &e));
        },
        nullptr);
    Exec("PRAGMA case_sensitive_like = ON");
    Exec(
        "CREATE TABLE t (seg INTEGER, rec INTEGER, num INTEGER, name TEXT COLLATE ICU, "
        "small INTEGER, big INTEGER, dec REAL)");
    for (const char* f : {"num", "name", "small", "big", "dec"})
      Exec(std::string("CREATE INDEX i_") + f + " ON t(" + f + ")");
    Exec("BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?,?,?,?,?,?,?)", -1, &ins, nullptr);
    for (const DocRow& r : rows) {
      sqlite3_bind_int(ins, 1, r.seg);
      sqlite3_bind_int(ins, 2, r.rec);
      sqlite3_bind_int(ins, 3, r.num);
      sqlite3_bind_text(ins, 4, r.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 5, r.small);
      sqlite3_bind_int64(ins, 6, r.big);
      sqlite3_bind_double(ins, 7, r.dec);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec("COMMIT");
  }
  ~Oracle() {
    sqlite3_close(db_);
    ucol_close(coll_);
  }
  // The rows of `where` in segment and record order; false when SQLite refuses the text.
  bool Hits(const std::string& where, ::Hits* out) {
    out->clear();
    sqlite3_stmt* q = nullptr;
    const std::string sql =
        "SELECT seg, rec FROM t" + (where.empty() ? "" : " WHERE " + where) + " ORDER BY seg, rec";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) return false;
    while (sqlite3_step(q) == SQLITE_ROW)
      out->emplace_back(sqlite3_column_int(q, 0), sqlite3_column_int(q, 1));
    sqlite3_finalize(q);
    return true;
  }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  sqlite3* db_ = nullptr;
  UCollator* coll_ = nullptr;
};

class LocalDocs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ARCCS_OKAY, a_.Open()); }
  void TearDown() override { a_.Close(); }
  void LoadAll(const std::vector<DocRow>& rows, int segments) {
    for (int s = 0; s < segments; ++s) {
      ASSERT_EQ(ARCCS_OKAY, a_.AddSegment(s));
      uint32_t loaded = 0;
      ASSERT_EQ(ARCCS_OKAY, a_.Load(s, rows, &loaded));
    }
  }
  LocalDocsArchive a_;
};

// Every operator on every field type, the NOT forms, IN, LIKE, AND and OR with parentheses
// as client services write them: the archive's hits are SQLite's, in segment and record order.
TEST_F(LocalDocs, HitsAreSqlitesRowsAcrossSegments) {
  const std::vector<DocRow> rows = vektest::MakeRows(2, 300);
  LoadAll(rows, 2);
  Oracle sql(rows);
  const char* cases[] = {
      "",
      "num = 7",
      "num <> 7",
      "num < -20",
      "num <= -20",
      "num > 45",
      "num >= 45",
      "num BETWEEN -5 AND 5",
      "num NOT BETWEEN -45 AND 45",
      "num BETWEEN 20 AND 10",
      "num IN (1,2,3,-50)",
      "num NOT IN (1,2,3)",
      "small = 0",
      "small < -30000",
      "small >= 32000",
      "small > 40000",
      "small <= -40000",
      "small BETWEEN -100 AND 5000",
      "small IN (1,-5)",
      "big = 0",
      "big <> 0",
      "big > 0",
      "big >= 5000000035",
      "big < -999000006993",
      "big <= -5000000035",
      "big BETWEEN -5000000035 AND 9000000063",
      "big NOT BETWEEN -900000006300 AND 900000006300",
      "big IN (0,1000000007,-2000000014)",
      "dec = 1.5",
      "dec <> 1.5",
      "dec < -9.5",
      "dec <= -9.5",
      "dec > 9.75",
      "dec >= 9.75",
      "dec BETWEEN -0.5 AND 0.75",
      "dec IN (0.25,2.5)",
      "dec = -0.0",
      "num LIKE '%5'",
      "small LIKE '-%'",
      "big LIKE '%7'",
      "dec LIKE '%5'",
      "dec LIKE '%.0'",
      "name LIKE '%' AND num = 3",
      "name NOT LIKE '%'",
      "num NOT IN (1) OR name = 'apple'",
      "name IN ('apple') AND name NOT LIKE 'b%'",
      "( ( num = 1 ) )",
      "name >= ''",
      "dec > -0.0",
      "dec <= -0.0",
      "dec IN (-0.0,1.5)",
      "name = 'apple'",
      "name = 'Apple'",
      "name <> 'apple'",
      "name < 'b'",
      "name <= 'b'",
      "name > 'cherry'",
      "name >= 'cherry'",
      "name BETWEEN 'apple' AND 'banana'",
      "name BETWEEN 'banana' AND 'apple'",
      "name IN ('apple','Zed','a b')",
      "name NOT IN ('apple','zed')",
      "name = 'a b'",
      "name = 'nothing'",
      "name LIKE 'ap%'",
      "name LIKE '%e%'",
      "name NOT LIKE 'a%'",
      "name LIKE 'cherry%'",
      "name LIKE '%'",
      "num > 0 AND small < 0",
      "num > 0 OR small < 0",
      "num = 1 OR num = 2",
      "name = 'apple' OR name = 'Zed' OR num = 0",
      "num > 10 AND num < 20 OR name = 'ba'",
      "name = 'ba' OR num > 10 AND num < 20",
      "( num > 10 OR name = 'ba' ) AND small > 0",
      "( num = 1 OR num = 2 ) AND ( name = 'apple' OR name = 'b' )",
      "num >= -10 AND num <= 10 AND dec > 0 AND name LIKE 'b%'",
      "NOT num = 3",
  };
  // With each field in turn as the group's segment field: a condition on it counts as much
  // as any other, wherever it stands.
  for (int segment_field = 0; segment_field < 5; ++segment_field) {
    for (int f = 0; f < 5; ++f) a_.ag()->flds[f].mask = f == segment_field ? ARC_FLD_SEGMENT : 0;
    a_.Close();
    ASSERT_EQ(ARCCS_OKAY, a_.Open());
    for (const char* c : cases) {
      Hits want;
      if (!sql.Hits(c, &want)) {
        ADD_FAILURE() << "SQLite refuses " << c;
        continue;
      }
      Hits got;
      const ArcCS rc = a_.Query(c, 2, &got);
      if (rc == ARCCS_FAILED && std::strncmp(c, "NOT ", 4) == 0) continue;  // no field first
      EXPECT_EQ(ARCCS_NOT_EXIST, rc) << c;
      EXPECT_EQ(want, got) << c << " (" << want.size() << " rows wanted, " << got.size()
                           << "), segment field " << segment_field;
    }
  }
}

// Zero and negative zero, in the records and in the conditions, are one value.
TEST_F(LocalDocs, NegativeZeroIsZero) {
  std::vector<DocRow> rows;
  for (double d : {0.0, -0.0, 0.25, -0.25, -0.0}) {
    DocRow r;
    r.rec = static_cast<int>(rows.size());
    r.name = "z";
    r.dec = d;
    rows.push_back(r);
  }
  LoadAll(rows, 1);
  Oracle sql(rows);
  for (const char* c :
       {"dec = 0", "dec = -0.0", "dec <> 0", "dec > 0", "dec >= -0.0", "dec < 0.0", "dec <= 0",
        "dec > -0.0", "dec BETWEEN -0.0 AND 0", "dec IN (-0.0)", "dec NOT IN (0)"}) {
    Hits want, got;
    ASSERT_TRUE(sql.Hits(c, &want)) << c;
    EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query(c, 1, &got)) << c;
    EXPECT_EQ(want, got) << c;
  }
}

// The archive's '_' matches at most one character, SQL's exactly one.
TEST_F(LocalDocs, UnderscoreMatchesAtMostOneCharacter) {
  std::vector<DocRow> rows;
  for (const char* w : {"b", "ba", "bb", "bab", "a"}) {
    DocRow r;
    r.rec = static_cast<int>(rows.size());
    r.name = w;
    rows.push_back(r);
  }
  LoadAll(rows, 1);
  Hits got;
  EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query("name LIKE 'b_'", 1, &got));
  EXPECT_EQ((Hits{{0, 0}, {0, 1}, {0, 2}}), got);
}

// The restriction joins the caller's condition in parentheses of its own: an OR in either
// cannot widen the other.
TEST_F(LocalDocs, TheRestrictionCannotBeEscaped) {
  const std::vector<DocRow> rows = vektest::MakeRows(1, 200);
  LoadAll(rows, 1);
  Oracle sql(rows);
  struct Case {
    const char* where;
    const char* restriction;
    const char* oracle;
  } cases[] = {
      {"name = 'apple' OR num = 1", "small > 0", "(name = 'apple' OR num = 1) AND (small > 0)"},
      {"WHERE num > 40", "small < 0 OR big > 0", "(num > 40) AND (small < 0 OR big > 0)"},
      {"", "num = 5 OR num = 6", "num = 5 OR num = 6"},
  };
  for (const Case& c : cases) {
    std::string restriction = c.restriction;
    a_.ag()->id_info.q_restrict = restriction.data();
    Hits want, got;
    ASSERT_TRUE(sql.Hits(c.oracle, &want));
    EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query(c.where, 1, &got)) << c.where;
    EXPECT_EQ(want, got) << c.where;
    a_.ag()->id_info.q_restrict = nullptr;
  }
  // Neither part can close its own parentheses early and so reach out of them.
  struct Escape {
    const char* where;
    const char* restriction;
  } escapes[] = {
      {"num = 1 ) OR ( num > -1000", "small > 0"},
      {"( num = 1 ) ) OR ( ( num > -1000 )", "small > 0"},
      {"num = 1", "small > 0 ) OR ( num > -1000"},
  };
  for (const Escape& e : escapes) {
    std::string restriction = e.restriction;
    a_.ag()->id_info.q_restrict = restriction.data();
    Hits got;
    EXPECT_EQ(ARCCS_FAILED, a_.Query(e.where, 1, &got)) << e.where << " / " << e.restriction;
    EXPECT_TRUE(got.empty()) << e.where << " / " << e.restriction;
    a_.ag()->id_info.q_restrict = nullptr;
  }
  // A text too long to keep is refused, never cut.
  std::string longer = "num = 1";
  while (longer.size() <= 32766) longer += " OR num = 1";
  Hits got;
  EXPECT_EQ(ARCCS_FAILED, a_.Query(longer.c_str(), 1, &got));
}

TEST_F(LocalDocs, TextsThatDoNotParseFail) {
  LoadAll(vektest::MakeRows(1, 10), 1);
  for (const char* c : {"nofield = 3", "num ~ 3", "num = 'x'", "( num = 3", "num = 3 AND"}) {
    Hits got;
    EXPECT_EQ(ARCCS_FAILED, a_.Query(c, 1, &got)) << c;
  }
}

// The caller's row is filled, its text values kept to the room ArcCS_DocAllocate gives
// them (at most 254 characters); a row the database makes holds whole values.
TEST_F(LocalDocs, HitsFillTheCallersRowWithinItsRoom) {
  std::vector<DocRow> rows(1);
  rows[0].num = 42;
  rows[0].name = std::string(300, 'q');
  rows[0].small = -3;
  rows[0].big = -7000000049LL;
  rows[0].dec = 2.25;
  a_.ag()->flds[1].info.str.len = 200;  // 800 bytes in the record, 255 in the row
  LoadAll(rows, 1);
  ArcDoc* row = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(a_.ag(), &row, 0, ARC_DOC_ALLOC_METHOD_CREATE));
  Hits got;
  EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query("num = 42", 1, &got, &row));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(42, row->flds[0].i);
  EXPECT_EQ(std::string(254, 'q'), row->flds[1].str);
  EXPECT_EQ(-3, row->flds[2].n);
  EXPECT_EQ(-7000000049LL, row->flds[3].b);
  EXPECT_EQ(2.25, row->flds[4].d);
  EXPECT_STREQ("OBJ0", row->handle->name);
  EXPECT_EQ(1u, row->handle->off);
  ArcCS_DocFree(a_.ag(), row);

  ArcDoc* own = nullptr;
  ArcSegment seg{};
  std::snprintf(seg.table_name, sizeof seg.table_name, "AAA1");
  ArcSegmentList list{1, 1, &seg};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_DocQuery(a_.server(), a_.ag(), &list, "num = 42", &own));
  ASSERT_NE(nullptr, own);
  EXPECT_EQ(std::string(300, 'q'), own->flds[1].str);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_DocQueryNext(a_.server(), a_.ag(), &own));
  ArcCS_DocFree(a_.ag(), own);
}

TEST_F(LocalDocs, LoadsNumberTheSegmentsAndCountTheirRows) {
  const std::vector<DocRow> rows = vektest::MakeRows(2, 30);
  ASSERT_EQ(ARCCS_OKAY, a_.AddSegment(0));
  ASSERT_EQ(ARCCS_OKAY, a_.AddSegment(1));
  uint32_t loaded = 0;
  ASSERT_EQ(ARCCS_OKAY, a_.Load(1, rows, &loaded));
  EXPECT_EQ(30u, loaded);
  ASSERT_EQ(ARCCS_OKAY, a_.Load(0, rows, &loaded));
  ASSERT_EQ(ARCCS_OKAY, a_.Load(0, rows, &loaded));
  EXPECT_EQ("1", a_.SegKey("AAA2", "INDEX_FILE"));
  EXPECT_EQ("1", a_.SegKey("AAA2", "SEGMENT"));
  EXPECT_EQ("2", a_.SegKey("AAA1", "INDEX_FILE"));
  EXPECT_EQ("3", a_.SegKey("INDEXES", "COUNT"));
  EXPECT_EQ("4", a_.SegKey("AAA1", "VERSION"));
  EXPECT_EQ("60", a_.SegKey("AAA1", "TOTAL_ROWS"));
  EXPECT_EQ("30", a_.SegKey("AAA2", "TOTAL_ROWS"));
  EXPECT_EQ("850", a_.Key("SYSTEM", "CODEPAGE", a_.Dir() + "/table/system.tbl"));
  // The second load's rows are found too.
  Hits got;
  EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query("", 1, &got));
  EXPECT_EQ(60u, got.size());
  // A failed load counts nothing.
  std::vector<DocRow> bad(1);
  bad[0].name = "";
  EXPECT_EQ(ARCCS_FAILED, a_.Load(0, bad, &loaded));
  EXPECT_EQ(0u, loaded);
  EXPECT_EQ("60", a_.SegKey("AAA1", "TOTAL_ROWS"));
}

// A segment file that cannot take the segment's index file number fails the load before
// anything is written, and counts nothing.
TEST_F(LocalDocs, ALoadWhoseNumberCannotBeWrittenFails) {
  ASSERT_EQ(ARCCS_OKAY, a_.AddSegment(0));
  std::filesystem::remove(a_.SegFile());
  std::filesystem::create_directory(a_.SegFile());
  uint32_t loaded = 99;
  EXPECT_NE(ARCCS_OKAY, a_.Load(0, vektest::MakeRows(1, 5), &loaded));
  EXPECT_EQ(0u, loaded);
  EXPECT_FALSE(std::filesystem::exists(a_.Dir() + "/index/AAA/00000001.dat"));
}

// Two texts whose collation keys agree over the whole room of the key (cut, no zero byte
// in it) are told apart by the records' texts.
TEST_F(LocalDocs, CutTextKeysAreEqualOnlyWhenTheTextsAre) {
  a_.ag()->flds[1].qual = 'D';  // stored size = the declared length in bytes
  a_.ag()->flds[1].info.str.len = 200;
  std::string first;
  for (int i = 0; i < 100; ++i) first += "aA";
  // The record keeps 99 characters: find a case change among them that the cut key hides.
  std::string second;
  std::vector<uint8_t> k1(230), k2(230);
  std::u16string u1(first.begin(), first.end());
  vek::sadb::isam::CollationKey(u1, k1);
  for (int p = 98; p > 0 && second.empty(); --p) {
    std::string t = first;
    t[p] = t[p] == 'a' ? 'A' : 'a';
    std::u16string u2(t.begin(), t.end());
    vek::sadb::isam::CollationKey(u2, k2);
    if (k1 == k2 && std::find(k1.begin(), k1.end(), 0) == k1.end()) second = t;
  }
  if (second.empty()) GTEST_SKIP() << "this collator's keys leave no case change unseen";
  std::vector<DocRow> rows(3);
  rows[0].name = first;
  rows[1].name = second;
  rows[2].name = first;
  for (int i = 0; i < 3; ++i) rows[i].rec = i;
  LoadAll(rows, 1);
  struct Case {
    std::string where;
    Hits want;
  } cases[] = {
      {"name = '" + first + "'", {{0, 0}, {0, 2}}},
      {"name = '" + second + "'", {{0, 1}}},
      {"name <> '" + second + "'", {{0, 0}, {0, 2}}},
      {"name IN ('" + second + "')", {{0, 1}}},
  };
  for (const Case& c : cases) {
    Hits got;
    EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query(c.where.c_str(), 1, &got)) << c.where;
    EXPECT_EQ(c.want, got) << c.where;
  }
}

// A key of a record at or past TOTAL_ROWS names no record of the segment.
TEST_F(LocalDocs, KeysPastTheRowCountArePassedOver) {
  LoadAll(vektest::MakeRows(1, 10), 1);
  ArcPROF_WritePrivateProfileString("AAA1", "TOTAL_ROWS", "4", a_.SegFile().c_str());
  for (const char* c : {"", "num > -1000", "num NOT IN (1000)", "name LIKE '%'"}) {
    Hits got;
    EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query(c, 1, &got)) << c;
    EXPECT_EQ((Hits{{0, 0}, {0, 1}, {0, 2}, {0, 3}}), got) << c;
  }
}

// A second query of the request reuses the opened segment; after the request's end the
// segment is read again, and one of an older format is refused.
TEST_F(LocalDocs, CachedSegmentIsReusedUntilTheEnd) {
  LoadAll(vektest::MakeRows(1, 10), 1);
  Hits got;
  EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query("", 1, &got));
  ArcPROF_WritePrivateProfileString("AAA1", "VERSION", "3", a_.SegFile().c_str());
  EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query("num > -1000", 1, &got));
  EXPECT_EQ(10u, got.size());
  a_.Close();
  ASSERT_EQ(ARCCS_OKAY, a_.Open());
  EXPECT_EQ(ARCCS_VERSION, a_.Query("", 1, &got));
  ArcPROF_WritePrivateProfileString("AAA1", "VERSION", "", a_.SegFile().c_str());
  EXPECT_EQ(ARCCS_VERSION, a_.Query("", 1, &got));
  // A segment with no index files yet cannot be opened.
  ArcPROF_WritePrivateProfileString("AAA1", "VERSION", "4", a_.SegFile().c_str());
  ASSERT_EQ(ARCCS_OKAY, a_.AddSegment(1));
  EXPECT_EQ(ARCCS_FAILED, a_.Query("", 2, &got));
}

// The cache holds 2048 opened segment indexes: one more is refused with ARCCS_MEMORY while
// those cached still answer, and the archive's end frees them all.
TEST_F(LocalDocs, PastTheCacheRoomASegmentIsRefused) {
  LoadAll(vektest::MakeRows(1, 3), 1);
  // Groups of their own, each with the segment file of AAA and its index files.
  std::string seg_text;
  {
    std::ifstream in(a_.SegFile(), std::ios::binary);
    seg_text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::filesystem::path index_dir = a_.Dir() + "/index";
  ArcApplGroup group = *a_.ag();
  ArcSegment seg{};
  std::snprintf(seg.table_name, sizeof seg.table_name, "AAA1");
  ArcSegmentList list{1, 1, &seg};
  ArcDoc* doc = nullptr;
  auto query = [&](int g) {
    group.agid = g == 0 ? vektest::kGroup : 6000 + g;
    std::snprintf(group.agid_name, sizeof group.agid_name, "%s",
                  g == 0 ? "AAA" : ("G" + std::to_string(g)).c_str());
    return ArcDB_DocQuery(a_.server(), &group, &list, "num = 123456789", &doc);
  };
  for (int g = 1; g <= 2048; ++g) {
    const std::string name = "G" + std::to_string(g);
    std::ofstream(index_dir / (name + ".seg"), std::ios::binary) << seg_text;
    std::filesystem::create_directory_symlink(index_dir / "AAA", index_dir / name);
  }
  for (int g = 0; g < 2048; ++g) ASSERT_EQ(ARCCS_NOT_EXIST, query(g)) << g;
  EXPECT_EQ(ARCCS_MEMORY, query(2048));
  EXPECT_EQ(ARCCS_NOT_EXIST, query(0));
  EXPECT_EQ(ARCCS_NOT_EXIST, query(2047));
  a_.Close();
  ASSERT_EQ(ARCCS_OKAY, a_.Open());
  EXPECT_EQ(ARCCS_NOT_EXIST, query(2048));
  EXPECT_EQ(nullptr, doc);
}

// A record that cannot be read fails the query rather than ending its hits early.
TEST_F(LocalDocs, AnUnreadableRecordFailsTheQuery) {
  LoadAll(vektest::MakeRows(1, 10), 1);
  Hits got;
  ASSERT_EQ(ARCCS_NOT_EXIST, a_.Query("", 1, &got));  // the segment stays open
  ASSERT_EQ(10u, got.size());
  const std::filesystem::path data = a_.Dir() + "/index/AAA/00000001.dat";
  // The file now ends inside the last record.
  const uintmax_t last = (9 + std::stoul(a_.SegKey("AAA1", "BLOCK_MULTIPLIER"))) *
                         std::stoul(a_.SegKey("AAA1", "DATA_OFFSET"));
  std::filesystem::resize_file(data, last + 1);
  for (const char* c : {"", "num > -1000", "name LIKE '%'", "name LIKE 'a%'"}) {
    EXPECT_EQ(ARCCS_FAILED, a_.Query(c, 1, &got)) << c;
    EXPECT_LE(got.size(), 9u) << c;
  }
}

int cancel_calls = 0;
int CancelOnThird() {
  if (++cancel_calls == 3) ArcDB_Cancel(nullptr, 1);
  return 0;
}

TEST_F(LocalDocs, ACancelStopsTheWalk) {
  LoadAll(vektest::MakeRows(1, 50), 1);
  a_.Close();
  a_.server()->msg_hndlr = CancelOnThird;
  ASSERT_EQ(ARCCS_OKAY, a_.Open());
  cancel_calls = 0;
  Hits got;
  EXPECT_EQ(ARCCS_CANCEL, a_.Query("num > -1000", 1, &got));
  EXPECT_TRUE(got.empty());
  // A new query starts uncancelled.
  a_.server()->msg_hndlr = nullptr;
  a_.Close();
  ASSERT_EQ(ARCCS_OKAY, a_.Open());
  EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query("num > -1000", 1, &got));
  EXPECT_EQ(50u, got.size());
}

// ---- Segment rows ----------------------------------------------------------------------

ArcSegment Segment(const char* table, ArcDateType start, ArcDateType stop) {
  ArcSegment s{};
  s.agid = vektest::kGroup;
  std::snprintf(s.table_name, sizeof s.table_name, "%s", table);
  s.start_date = start;
  s.stop_date = stop;
  s.max_rows = 100;
  return s;
}

TEST_F(LocalDocs, SegmentRowsAreAddedOnceAndReadBack) {
  ArcSegment s = Segment("AAA1", 100, 200);
  s.ins_rows = 90;
  s.mask = 3;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(a_.server(), a_.ag(), &s));
  ArcSegment again = Segment("aaa1", 1, 2);
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentAdd(a_.server(), a_.ag(), &again));
  EXPECT_EQ("AAA1", a_.Key("5000", "SEGMENTS", a_.Dir() + "/table/seg.tbl"));
  EXPECT_EQ("100", a_.SegKey("AAA1", "START_DATE"));
  ArcSegment t = Segment("AAA2", 300, 400);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(a_.server(), a_.ag(), &t));
  EXPECT_EQ("AAA1,AAA2", a_.Key("5000", "SEGMENTS", a_.Dir() + "/table/seg.tbl"));
  EXPECT_EQ("AAA", a_.Key("5000", "AGID_NAME", a_.Dir() + "/table/seg.tbl"));
  ArcSegment got{};
  ASSERT_EQ(ARCCS_OKAY,
            ArcDB_SegmentQuery(a_.server(), vektest::kGroup, 0, 0, 0, nullptr, nullptr, &got));
  EXPECT_STREQ("AAA1", got.table_name);
  EXPECT_EQ(100, got.start_date);
  EXPECT_EQ(200, got.stop_date);
  EXPECT_EQ(90u, got.ins_rows);
  EXPECT_EQ(3u, got.mask);
  EXPECT_EQ(vektest::kGroup, got.agid);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentQueryNext(a_.server(), &got));
  EXPECT_STREQ("AAA2", got.table_name);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_SegmentQueryNext(a_.server(), &got));
  // A name that would read back as two segments is refused.
  ArcSegment comma = Segment("A,B", 1, 2);
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentAdd(a_.server(), a_.ag(), &comma));
}

TEST_F(LocalDocs, SegmentQuerySelectsByDatesTableAndClosing) {
  ArcSegment a = Segment("AAA1", 100, 200), b = Segment("AAA2", 300, 400),
             c = Segment("AAA3", 500, 600);
  a.closed_date = 250;
  b.closed_date = 450;
  for (ArcSegment* s : {&a, &b, &c})
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(a_.server(), a_.ag(), s));
  struct Case {
    ArcDateType closed, min, max;
    const char* table;
    std::vector<std::string> want;
  } cases[] = {
      {0, 0, 0, nullptr, {"AAA1", "AAA2", "AAA3"}},
      {0, 150, 150, nullptr, {"AAA1"}},
      {0, 150, 350, nullptr, {"AAA1", "AAA2"}},
      {0, 50, 700, nullptr, {"AAA1", "AAA2", "AAA3"}},
      {0, 210, 290, nullptr, {}},
      {300, 0, 0, nullptr, {"AAA1"}},
      {0, 0, 0, "aaa2", {"AAA2"}},
  };
  for (const Case& k : cases) {
    std::vector<std::string> got;
    ArcSegment s{};
    for (ArcCS rc = ArcDB_SegmentQuery(a_.server(), vektest::kGroup, k.closed, k.min, k.max,
                                       k.table, nullptr, &s);
         rc == ARCCS_OKAY; rc = ArcDB_SegmentQueryNext(a_.server(), &s))
      got.push_back(s.table_name);
    EXPECT_EQ(k.want, got) << k.min << " " << k.max;
  }
  // The current segment is the first open one: the closed ones listed before it are passed
  // over, and a load reserves its room there.
  ArcSegment cur{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentGetCurrent(a_.server(), vektest::kGroup, &cur));
  EXPECT_STREQ("AAA3", cur.table_name);
  uint32_t avail = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentLoad(a_.server(), vektest::kGroup, 30, &avail, &cur));
  EXPECT_STREQ("AAA3", cur.table_name);
  EXPECT_EQ(30u, avail);
  EXPECT_EQ("30", a_.SegKey("AAA3", "INS_ROWS"));
  EXPECT_EQ("0", a_.SegKey("AAA1", "INS_ROWS"));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_SegmentGetCurrent(a_.server(), 77, &cur));
  // With every segment closed there is none.
  c.closed_date = 650;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentUpdate(a_.server(), &c, 0, 0, 0));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_SegmentGetCurrent(a_.server(), vektest::kGroup, &cur));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_SegmentLoad(a_.server(), vektest::kGroup, 5, &avail, &cur));
}

TEST_F(LocalDocs, SegmentUpdateAddsCountsAndWidensDates) {
  ArcSegment s = Segment("AAA1", 100, 200);
  s.ins_rows = 5;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(a_.server(), a_.ag(), &s));
  ArcSegment u = Segment("AAA1", 150, 150);  // neither earlier nor later
  u.last_update = 999;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentUpdate(a_.server(), &u, 10, 2, 1));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentUpdate(a_.server(), &u, 10, 0, 0));
  EXPECT_EQ("100", a_.SegKey("AAA1", "START_DATE"));
  EXPECT_EQ("200", a_.SegKey("AAA1", "STOP_DATE"));
  EXPECT_EQ("25", a_.SegKey("AAA1", "INS_ROWS"));
  EXPECT_EQ("2", a_.SegKey("AAA1", "UPD_ROWS"));
  EXPECT_EQ("1", a_.SegKey("AAA1", "DEL_ROWS"));
  EXPECT_EQ("23", a_.SegKey("AAA1", "MOD_ROWS"));
  EXPECT_EQ("999", a_.SegKey("AAA1", "LAST_UPDATE"));
  ArcSegment w = Segment("AAA1", 50, 300);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentUpdate(a_.server(), &w, 0, 0, 0));
  EXPECT_EQ("50", a_.SegKey("AAA1", "START_DATE"));
  EXPECT_EQ("300", a_.SegKey("AAA1", "STOP_DATE"));
  ArcSegment none = Segment("AAA9", 1, 2);
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentUpdate(a_.server(), &none, 1, 0, 0));
}

TEST_F(LocalDocs, SegmentLoadReservesTheRoomLeft) {
  ArcSegment s = Segment("AAA1", 100, 200);
  s.ins_rows = 90;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(a_.server(), a_.ag(), &s));
  ArcSegment got{};
  uint32_t avail = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentLoad(a_.server(), vektest::kGroup, 25, &avail, &got));
  EXPECT_EQ(10u, avail);
  EXPECT_EQ(100u, got.ins_rows);
  EXPECT_EQ("100", a_.SegKey("AAA1", "INS_ROWS"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentLoad(a_.server(), vektest::kGroup, 25, &avail, &got));
  EXPECT_EQ(0u, avail);
  EXPECT_EQ("100", a_.SegKey("AAA1", "INS_ROWS"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentGetCurrent(a_.server(), vektest::kGroup, &got));
  EXPECT_STREQ("AAA1", got.table_name);
}

// The segment's dates come from a field's first and last values ('B' by value, not key
// bytes); nothing is written.
TEST_F(LocalDocs, SegmentMinMaxTakesTheFieldsRange) {
  std::vector<DocRow> rows(3);
  const int64_t bigs[] = {-3, 256, 1};
  for (int i = 0; i < 3; ++i) {
    rows[i].rec = i;
    rows[i].num = 10 * (i + 1);
    rows[i].name = "x";
    rows[i].big = bigs[i];
  }
  LoadAll(rows, 1);
  ArcSegment s = Segment("AAA1", 0, 0);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentMinMax(a_.server(), &s, "num"));
  EXPECT_EQ(10, s.start_date);
  EXPECT_EQ(30, s.stop_date);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentMinMax(a_.server(), &s, "big"));
  EXPECT_EQ(-3, s.start_date);
  EXPECT_EQ(256, s.stop_date);
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentMinMax(a_.server(), &s, "name"));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentMinMax(a_.server(), &s, "dec"));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentMinMax(a_.server(), &s, "NUM"));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_SegmentMinMax(a_.server(), &s, nullptr));
  EXPECT_EQ("0", a_.SegKey("AAA1", "START_DATE"));
}

TEST_F(LocalDocs, OperationsALocalArchiveDoesNotKeep) {
  ArcSegment s = Segment("AAA1", 0, 0);
  ArcDoc d{};
  uint32_t rows = 5;
  int32_t deleted = 0;
  EXPECT_EQ(ARCCS_FAILED, ArcDB_DocDelete(a_.server(), a_.ag(), &s, &d));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_DocExpire(a_.server(), &s, "num", 1, &rows));
  EXPECT_EQ(5u, rows);
  EXPECT_EQ(ARCCS_FAILED, ArcDB_DocUnLoad(a_.server(), &s, nullptr, &rows));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_DocUnLoadMulti(a_.server(), &s, 0, nullptr, &rows));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentDelete(a_.server(), &s, 0, &deleted));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentImpExp(a_.server(), a_.ag(), &s, "f", 1));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentMaint(a_.server(), a_.ag(), &s, {}));
}

// A row as the archive holds it: its values and the handle the fixture's load gives it.
struct HeldRow {
  explicit HeldRow(const DocRow& r) : name(r.name) {
    std::snprintf(doc.table_name, sizeof doc.table_name, "%s",
                  LocalDocsArchive::Table(r.seg).c_str());
    v[0].i = r.num;
    v[1].str = name.data();
    v[2].n = r.small;
    v[3].b = r.big;
    v[4].d = r.dec;
    std::snprintf(h.name, sizeof h.name, "OBJ%d", r.rec);
    h.off = static_cast<uint32_t>(r.seg * 100000 + r.rec + 1);
    h.len = 100;
    h.rid = 7;
    doc.flds = v;
    doc.handle = &h;
  }
  HeldRow(const HeldRow&) = delete;
  std::string name;
  ArcField v[5]{};
  ArcDocHandle h{};
  ArcDoc doc{};
};

// An update replaces exactly the original row of its segment: searches find the new values
// there and the old ones nowhere, every other row stays, and the files read back so after
// the archive is closed and opened again.
TEST_F(LocalDocs, AnUpdateRewritesOnlyTheOriginalRow) {
  std::vector<DocRow> rows = vektest::MakeRows(2, 20);
  LoadAll(rows, 2);
  DocRow& target = rows[25];  // record 5 of segment 1
  HeldRow orig(target);
  target.num = 777;
  target.name = "updated";
  target.small = -7;
  target.big = 99;
  target.dec = 1.5;
  HeldRow upd(target);
  upd.h.annot = 'Y';
  const std::string before = a_.SegKey("AAA2", "INDEX_FILE");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_DocUpdate(a_.server(), a_.ag(), nullptr, &orig.doc, &upd.doc));
  EXPECT_EQ("20", a_.SegKey("AAA2", "TOTAL_ROWS"));
  EXPECT_NE(before, a_.SegKey("AAA2", "INDEX_FILE"));
  EXPECT_EQ(a_.SegKey("AAA2", "INDEX_FILE"), a_.SegKey("AAA2", "SEGMENT"));
  ASSERT_EQ(1u, before.size());
  const std::string old_files = a_.Dir() + "/index/AAA/0000000" + before;
  EXPECT_FALSE(std::filesystem::exists(old_files + ".dat"));
  EXPECT_FALSE(std::filesystem::exists(old_files + ".ind"));
  const std::string old_num = "num = " + std::to_string(orig.v[0].i);
  const std::string old_name = "name = '" + orig.name + "'";
  for (int reopen = 0; reopen < 2; ++reopen) {
    SCOPED_TRACE(reopen);
    Oracle oracle(rows);
    for (const std::string& where :
         {std::string(), std::string("num = 777"), std::string("name = 'updated'"),
          std::string("small = -7 AND big = 99 AND dec = 1.5"), old_num, old_name}) {
      Hits want, got;
      ASSERT_TRUE(oracle.Hits(where, &want)) << where;
      EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query(where.c_str(), 2, &got)) << where;
      EXPECT_EQ(want, got) << where;
    }
    a_.Close();
    ASSERT_EQ(ARCCS_OKAY, a_.Open());
  }
  // The new row keeps its object and takes the new annotation indicator.
  ArcDoc* hit = nullptr;
  Hits got;
  ASSERT_EQ(ARCCS_NOT_EXIST, a_.Query("num = 777", 2, &got, &hit));
  ASSERT_NE(nullptr, hit);
  EXPECT_EQ(upd.h.off, hit->handle->off);
  EXPECT_STREQ("OBJ5", hit->handle->name);
  EXPECT_EQ('Y', hit->handle->annot);
  EXPECT_STREQ("AAA2", hit->table_name);  // the hit names its segment for a later update
  ArcCS_DocFree(a_.ag(), hit);
}

// No row with the original's handle and index values: the archive's "not found", and the
// segment stays as it was.
TEST_F(LocalDocs, AnUpdateWithoutItsRowIsNotFound) {
  const std::vector<DocRow> rows = vektest::MakeRows(1, 10);
  LoadAll(rows, 1);
  struct Case {
    const char* what;
    void (*spoil)(HeldRow*);
    ArcCS rc;
  };
  const Case cases[] = {
      {"another object place", [](HeldRow* r) { r->h.off += 1; }, ARCCS_NOT_EXIST},
      {"another object", [](HeldRow* r) { r->h.name[0] = 'X'; }, ARCCS_NOT_EXIST},
      {"another number", [](HeldRow* r) { r->v[0].i += 1; }, ARCCS_NOT_EXIST},
      {"another text", [](HeldRow* r) { r->name += "x"; }, ARCCS_NOT_EXIST},
      {"another decimal", [](HeldRow* r) { r->v[4].d += 0.25; }, ARCCS_NOT_EXIST},
      {"an unknown segment", [](HeldRow* r) { std::strcpy(r->doc.table_name, "AAA9"); },
       ARCCS_NOT_EXIST},
      {"no segment", [](HeldRow* r) { r->doc.table_name[0] = '\0'; }, ARCCS_NOT_EXIST},
      {"no handle", [](HeldRow* r) { r->doc.handle = nullptr; }, ARCCS_FAILED},
  };
  for (const Case& c : cases) {
    HeldRow orig(rows[3]);
    c.spoil(&orig);
    orig.v[1].str = orig.name.data();
    HeldRow upd(rows[3]);
    upd.v[0].i = 777;
    EXPECT_EQ(c.rc, ArcDB_DocUpdate(a_.server(), a_.ag(), nullptr, &orig.doc, &upd.doc)) << c.what;
    EXPECT_EQ("2", a_.SegKey("INDEXES", "COUNT")) << c.what;
    Hits got;
    EXPECT_EQ(ARCCS_NOT_EXIST, a_.Query("num = 777", 1, &got)) << c.what;
    EXPECT_TRUE(got.empty()) << c.what;
  }
}

// ---- Lookup bit arrays -----------------------------------------------------------------

namespace ndx = vek::sadb::ndx;

TEST(LookupBits, RecordsPastTheFirstChunkLiveInTheNext) {
  uint32_t rows = 0, cells = 0;
  ASSERT_EQ(ARCCS_OKAY, ndx::InitLUParms(300000, &rows, &cells));
  EXPECT_EQ(2u, rows);
  EXPECT_EQ(37500u, cells);
  ndx::LUArray a;
  ASSERT_EQ(ARCCS_OKAY, ndx::InitLUArray(&a, rows, cells));
  EXPECT_EQ(37500u - 32768u, a[1].size());
  ndx::SetBit(&a, 262144, ndx::SET_BIT);
  EXPECT_EQ(1, a[1][0]);
  EXPECT_NE(0, ndx::GetBit(a, 262144));
  EXPECT_EQ(255, ndx::GetBit(a, -1));
  int64_t cursor = 0;
  EXPECT_EQ(262144, ndx::FindBit(a, 300000, &cursor));
  EXPECT_EQ(262145, cursor);
  // From past the last set bit: none, and the cursor back at 0.
  EXPECT_EQ(-1, ndx::FindBit(a, 300000, &cursor));
  EXPECT_EQ(0, cursor);
  cursor = 400000;
  EXPECT_EQ(-1, ndx::FindBit(a, 300000, &cursor));
  EXPECT_EQ(0, cursor);
  ndx::SetBit(&a, 262144, ndx::XOR_BIT);
  EXPECT_EQ(0, ndx::GetBit(a, 262144));
  ndx::SetBit(&a, 5, ndx::AND_BIT);
  EXPECT_EQ(0, ndx::GetBit(a, 5));
  EXPECT_EQ(ARCCS_MEMORY, ndx::InitLUParms(134217729, &rows, &cells));
}

TEST(LookupBits, MergesWordByWord) {
  ndx::LUArray a, b;
  ASSERT_EQ(ARCCS_OKAY, ndx::InitLUArray(&a, 1, 8));
  ASSERT_EQ(ARCCS_OKAY, ndx::InitLUArray(&b, 1, 8));
  for (int n : {1, 33, 40}) ndx::SetBit(&a, n, ndx::SET_BIT);
  for (int n : {33, 50}) ndx::SetBit(&b, n, ndx::SET_BIT);
  ndx::LUArray both = a, any = a, one = a;
  ndx::MergeLUArray(&both, b, ndx::AND_BIT);
  ndx::MergeLUArray(&any, b, ndx::OR_BIT);
  ndx::MergeLUArray(&one, b, ndx::XOR_BIT);
  auto bits = [](const ndx::LUArray& x) {
    std::vector<int64_t> out;
    int64_t c = 0;
    for (int64_t n = ndx::FindBit(x, 64, &c); n >= 0; n = ndx::FindBit(x, 64, &c)) out.push_back(n);
    return out;
  };
  EXPECT_EQ((std::vector<int64_t>{33}), bits(both));
  EXPECT_EQ((std::vector<int64_t>{1, 33, 40, 50}), bits(any));
  EXPECT_EQ((std::vector<int64_t>{1, 40, 50}), bits(one));
}

}  // namespace
