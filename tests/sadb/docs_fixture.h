// A local archive opened for one request with an application group of fields I, S, N, B, D
// ("num", "name", "small", "big", "dec"), its segments and rows made from a seed, and the
// document query's hits as (segment, record) pairs.
#ifndef VEK_TESTS_SADB_DOCS_FIXTURE_H_
#define VEK_TESTS_SADB_DOCS_FIXTURE_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "archive_fixture.h"
#include "arcprof.h"
#include "arcrecs_doc.h"
#include "load_fixture.h"

namespace vektest {

// Produces repeatable test rows, loads them into an archive's segments and turns query results
// back into positions in those rows. MakeRows gives the values and Load writes one segment's
// share, packing segment and record into each handle's offset. Query unpacks that offset, so a
// test can compare hits with rows it filtered itself. Open has to succeed before segments are
// added, loaded or queried, and Close ends the session.
inline constexpr ArcAgid kGroup = 5000;
// The words differ by case, shared prefix, space or hyphen, and "x%y" holds the LIKE wildcard as
// plain data.
inline constexpr const char* kWords[] = {"apple", "Apple",      "APPLE",  "banana", "b",   "ba",
                                         "bb",    "cherry pie", "cherry", "Zed",    "zed", "a-b",
                                         "ab",    "a b",        "x%y",    "apples"};

// One row's values: the record is `rec` of segment `seg` (both from 0).
struct DocRow {
  int seg = 0;
  int rec = 0;
  int32_t num = 0;
  std::string name;
  int16_t small = 0;
  int64_t big = 0;
  double dec = 0;
};

// The rows of `per_segment` records in each of `segments` segments, from a fixed sequence.
inline std::vector<DocRow> MakeRows(int segments, int per_segment) {
  std::vector<DocRow> rows;
  // The xorshift state must not be zero, or every draw would be zero. It restarts on each call and
  // every row takes five draws in a fixed order, so equal arguments give equal rows.
  uint64_t x = 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int s = 0; s < segments; ++s)
    for (int r = 0; r < per_segment; ++r) {
      DocRow d;
      d.seg = s;
      d.rec = r;
      // The cast comes before the subtraction because unsigned arithmetic would wrap: a draw of 0
      // gives -50, a draw of 100 gives 50.
      d.num = static_cast<int32_t>(next() % 101) - 50;
      d.name = kWords[next() % (sizeof kWords / sizeof kWords[0])];
      d.small = static_cast<int16_t>(static_cast<int>(next() % 65536) - 32768);
      // The factor takes most values past 32 bits, up to 1000000007000 either way.
      d.big = (static_cast<int64_t>(next() % 2001) - 1000) * 1000000007LL;
      // Quarter steps from -10 to 10 are exact in binary, so equality tests on them need no
      // tolerance.
      d.dec = (static_cast<double>(next() % 81) - 40) * 0.25;
      rows.push_back(d);
    }
  return rows;
}

class LocalDocsArchive {
 public:
  LocalDocsArchive() : archive_(Layout()), server_(archive_.Dir()), group_("ISNBD") {
    const char* names[] = {"num", "name", "small", "big", "dec"};
    for (size_t f = 0; f < group_.fields.size(); ++f)
      std::snprintf(group_.fields[f].db_name, sizeof group_.fields[f].db_name, "%s", names[f]);
    group_.fields[0].mask = ARC_FLD_SEGMENT;
    group_.ag.agid = kGroup;
    for (size_t f = 0; f < group_.fields.size(); ++f) {
      char sec[32];
      std::snprintf(sec, sizeof sec, "%d|%zu", static_cast<int>(kGroup), f);
      ArcPROF_WritePrivateProfileString(sec, "NAME", names[f], archive_.Table("agfld").c_str());
    }
    // Matches the CODEPAGE=850 of the default system table.
    server_.get()->os_clnt.cp = 850;
  }
  static ArchiveLayout Layout() {
    ArchiveLayout s;
    // The section number must equal kGroup, FLDS_NUM the five fields of "ISNBD", and AGID_NAME the
    // prefix used by Table and SegFile.
    s.groups = "[5000]\r\nFLDS_NUM=5\r\nAGID_NAME=AAA\r\n";
    return s;
  }
  ArcCS Open() {
    if (ArcCS rc = ArcDB_Startup(server()); rc != ARCCS_OKAY) return rc;
    return ArcDB_Init(server());
  }
  void Close() {
    ArcDB_Term(server(), ARCCS_OKAY);
    ArcDB_Shutdown(server());
  }

  ArcServer* server() const { return server_.get(); }
  ArcApplGroup* ag() { return &group_.ag; }
  std::string Dir() const { return archive_.Dir(); }
  std::string SegFile() const { return archive_.Dir() + "/index/AAA.seg"; }
  std::string Key(const char* section, const char* key, const std::string& file) const {
    char buf[4096];
    // A missing key and an empty value both come back as an empty string.
    ArcPROF_GetPrivateProfileString(section, key, "", buf, sizeof buf, file.c_str());
    return buf;
  }
  std::string SegKey(const char* table, const char* key) const {
    return Key(table, key, SegFile());
  }

  static std::string Table(int seg) { return "AAA" + std::to_string(seg + 1); }

  // Registers segment `seg` with room for `max_rows`.
  ArcCS AddSegment(int seg, uint32_t max_rows = 1000000) {
    ArcSegment s{};
    s.agid = kGroup;
    std::snprintf(s.table_name, sizeof s.table_name, "%s", Table(seg).c_str());
    s.max_rows = max_rows;
    return ArcDB_SegmentAdd(server(), ag(), &s);
  }

  // Loads the rows of segment `seg` (in record order); each handle's offset names its row
  // (segment x 100000 + record + 1).
  ArcCS Load(int seg, const std::vector<DocRow>& rows, uint32_t* loaded) {
    std::deque<std::vector<ArcField>> values;
    // A deque keeps earlier elements in place as it grows, so the handle addresses stored in the
    // list entries stay valid.
    std::deque<ArcDocHandle> handles;
    std::deque<ArcDocList> list;
    for (const DocRow& r : rows) {
      if (r.seg != seg) continue;
      auto& v = values.emplace_back(5);
      v[0].i = r.num;
      v[1].str = const_cast<char*>(r.name.c_str());
      v[2].n = r.small;
      v[3].b = r.big;
      v[4].d = r.dec;
      ArcDocHandle& h = handles.emplace_back();
      std::memset(&h, 0, sizeof h);
      std::snprintf(h.name, sizeof h.name, "OBJ%d", r.rec);
      // Segment 2, record 5 becomes 200006. Records must stay below 99999, or the offset would run
      // into the next segment's range.
      h.off = static_cast<uint32_t>(r.seg * 100000 + r.rec + 1);
      h.len = 100;
      h.rid = 7;
      ArcDocList& e = list.emplace_back();
      std::memset(&e, 0, sizeof e);
      e.doc.flds = v.data();
      e.doc.handle = &h;
    }
    // Written as i + 1 < size so that an empty list does not underflow; the last entry keeps its
    // null next.
    for (size_t i = 0; i + 1 < list.size(); ++i) list[i].next = &list[i + 1];
    ArcSegment s{};
    s.agid = kGroup;
    std::snprintf(s.table_name, sizeof s.table_name, "%s", Table(seg).c_str());
    return ArcDB_DocLoad(server(), ag(), &s, list.empty() ? nullptr : &list[0], nullptr, 0,
                         static_cast<uint32_t>(list.size()), loaded);
  }

  // The hits of `sql` over segments 0 .. segments-1: (segment, record) from the handles'
  // offsets (record + 1, as TestRows numbers them).
  ArcCS Query(const char* sql, int segments, std::vector<std::pair<int, int>>* hits,
              ArcDoc** row = nullptr) {
    hits->clear();
    std::vector<ArcSegment> segs(static_cast<size_t>(segments));
    for (int s = 0; s < segments; ++s) {
      segs[s].agid = kGroup;
      std::snprintf(segs[s].table_name, sizeof segs[s].table_name, "%s", Table(s).c_str());
    }
    ArcSegmentList list{static_cast<ArcIndex>(segments), static_cast<ArcIndex>(segments),
                        segs.data()};
    ArcDoc* own = nullptr;
    // With `row` given, the document stays with the caller, who must free it; otherwise it is
    // freed below.
    ArcDoc** doc = row != nullptr ? row : &own;
    ArcCS rc = ArcDB_DocQuery(server(), ag(), &list, sql, doc);
    while (rc == ARCCS_OKAY) {
      const uint32_t off = (*doc)->handle->off;
      // Offset 200006 gives segment 2 and record 6 - 1 = 5.
      hits->emplace_back(static_cast<int>(off / 100000), static_cast<int>(off % 100000) - 1);
      rc = ArcDB_DocQueryNext(server(), ag(), doc);
    }
    if (own != nullptr) ArcCS_DocFree(ag(), own);
    // This is the code that ended the loop, so it is never ARCCS_OKAY, even after hits were found.
    return rc;
  }

 private:
  // Declared before server_, whose constructor argument is this archive's directory.
  PreparedArchive archive_;
  LocalServer server_;
  TestGroup group_;
};

}  // namespace vektest

#endif  // VEK_TESTS_SADB_DOCS_FIXTURE_H_
