// Large-object index: exact bytes of the smallest index, round trips of indexes of every
// version bit through the writer and the reader (whole and one byte per piece), the pieces
// the writer hands over, and the texts the reader refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "arclobj.h"
#include "xdr_testing.h"

namespace {

using vek::xdr::testing::Bytes;
using vek::xdr::testing::Engine;
using vek::xdr::testing::Hex;

// An index as plain values, to build records from and to compare records by.
struct Seg {
  // Build copies at most two bytes of the name into the record and Read takes it back as a
  // zero-terminated string, so a longer name here would not compare equal after a round trip.
  int64_t off, len;
  std::string name;
  bool operator==(const Seg&) const = default;
};
// The id is a zero-based position in Index::names. With one name only id 0 is valid; the tests
// expect writer and reader to refuse id 1 there.
struct Val {
  uint8_t id;
  uint32_t level;
  std::string value;
  bool operator==(const Val&) const = default;
};
// A missing id becomes a null pointer in the record and an empty one a pointer to an empty string,
// so the two stay distinct in memory even though the writer leaves out both kinds of page when
// there are no values.
struct Page {
  uint32_t num;
  std::optional<std::string> id;
  std::vector<Val> vals;
  bool operator==(const Page&) const = default;
};
// The first segment has no entry, so segs must hold one entry fewer than pages divided by
// pages_seg, rounded up: 30 pages at 10 per segment make 3 segments and 2 entries. In version, 0x1
// has the writer put down every offset, 0x2 has the reader take only the first and derive the
// rest, 0x4 adds page identifiers and 0x8 the page code page. Without 0x8 the code page is not in
// the text and reads back as 850, so such rows must use 850.
struct Index {
  uint32_t version, cpgid, pages, pages_seg;
  std::vector<Seg> segs;
  std::vector<std::string> names;
  std::vector<Page> page_info;
  bool operator==(const Index&) const = default;
};

// The copy includes the terminating zero, so an empty string still yields a non-null pointer. It
// comes from malloc because it becomes part of a record that ArcCS_LargeObjectFree later releases.
char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// A record laid out as a caller builds one, in blocks of `seg_per` and `page_per` entries.
ArcLargeObject* Build(const Index& x, ArcIndex seg_per, ArcIndex page_per) {
  // Zeroed memory matters: misc stays null, which is how a complete record looks. The writer
  // answers a given-up record, whose misc is set, with ARCCS_LOGIC_ERROR.
  auto* lo = static_cast<ArcLargeObject*>(std::calloc(1, sizeof(ArcLargeObject)));
  lo->version = x.version;
  lo->page_info_cpgid = x.cpgid;
  lo->pages = x.pages;
  lo->pages_seg = x.pages_seg;
  // The count includes the first segment, which has no entry in the table.
  lo->segs_num = static_cast<uint32_t>(x.segs.size() + 1);
  lo->segs_per_array = seg_per;
  // Rounds up to whole blocks: 5 entries at 2 per block give (5 + 1) / 2 = 3. The pointer array
  // gets one slot more, so it is not empty when there are no entries.
  const size_t seg_blocks = (x.segs.size() + seg_per - 1) / seg_per;
  lo->seg = static_cast<ArcLargeObjectSegment**>(std::calloc(seg_blocks + 1, sizeof(void*)));
  for (size_t i = 0; i < x.segs.size(); ++i) {
    // A block is allocated when its first entry comes up, at full size even if the last one is
    // only partly filled. With 3 per block, entry 4 lands in seg[1][1].
    if (i % seg_per == 0)
      lo->seg[i / seg_per] =
          static_cast<ArcLargeObjectSegment*>(std::calloc(seg_per, sizeof(ArcLargeObjectSegment)));
    ArcLargeObjectSegment& s = lo->seg[i / seg_per][i % seg_per];
    s.comp_off = x.segs[i].off;
    s.comp_len = x.segs[i].len;
    // strncpy adds no zero after a full two-byte name; the one that Read stops at comes from the
    // calloc'ed block.
    std::strncpy(s.name, x.segs[i].name.c_str(), 2);
  }
  // The count is one byte wide, so 255 names is the most a record can hold; 256 would wrap to 0.
  lo->idx_names_num = static_cast<uint8_t>(x.names.size());
  lo->idx_names =
      static_cast<ArcLargeObjectIdxNames*>(std::calloc(x.names.size() + 1, sizeof(void*)));
  for (size_t i = 0; i < x.names.size(); ++i) lo->idx_names[i].name = Dup(x.names[i]);
  lo->page_info_num = static_cast<uint32_t>(x.page_info.size());
  lo->page_info_per_array = page_per;
  // The same rounding as for segments: 2500 pages at 7 per block take 358 blocks.
  const size_t page_blocks = (x.page_info.size() + page_per - 1) / page_per;
  lo->page_info =
      static_cast<ArcLargeObjectPageInfo**>(std::calloc(page_blocks + 1, sizeof(void*)));
  for (size_t i = 0; i < x.page_info.size(); ++i) {
    if (i % page_per == 0)
      lo->page_info[i / page_per] = static_cast<ArcLargeObjectPageInfo*>(
          std::calloc(page_per, sizeof(ArcLargeObjectPageInfo)));
    ArcLargeObjectPageInfo& p = lo->page_info[i / page_per][i % page_per];
    const Page& src = x.page_info[i];
    p.page_num = src.num;
    // Null says that the page has no identifier, which Read turns back into an empty optional.
    p.page_id = src.id ? Dup(*src.id) : nullptr;
    p.val_num = static_cast<uint8_t>(src.vals.size());
    p.val = static_cast<ArcLargeObjectPageValue*>(
        std::calloc(src.vals.size() + 1, sizeof(ArcLargeObjectPageValue)));
    for (size_t v = 0; v < src.vals.size(); ++v)
      p.val[v] = {src.vals[v].id, src.vals[v].level, Dup(src.vals[v].value)};
  }
  // The caller owns the record and releases it with ArcCS_LargeObjectFree(lo, 1).
  return lo;
}

// Flattens a record into plain values. Entries are found through the record's own block sizes, so
// a table built in blocks of 7 compares equal to the one the reader lays out in blocks of 2000.
// The record must be complete: a half-read one can announce more entries than it holds.
Index Read(const ArcLargeObject* lo) {
  Index x{lo->version, lo->page_info_cpgid, lo->pages, lo->pages_seg, {}, {}, {}};
  // The first test guards the unsigned subtraction: with segs_num 0, as after an abandoned read,
  // segs_num - 1 would wrap to 4294967295 and the loop would run off the table.
  for (size_t i = 0; lo->segs_num > 1 && i < lo->segs_num - 1; ++i) {
    const ArcLargeObjectSegment& s = lo->seg[i / lo->segs_per_array][i % lo->segs_per_array];
    x.segs.push_back({s.comp_off, s.comp_len, s.name});
  }
  for (size_t i = 0; i < lo->idx_names_num; ++i) x.names.emplace_back(lo->idx_names[i].name);
  for (size_t i = 0; i < lo->page_info_num; ++i) {
    const ArcLargeObjectPageInfo& p =
        lo->page_info[i / lo->page_info_per_array][i % lo->page_info_per_array];
    Page page{p.page_num, std::nullopt, {}};
    // Assigned only for a non-null pointer, so an empty identifier is kept apart from a missing
    // one.
    if (p.page_id != nullptr) page.id = p.page_id;
    for (size_t v = 0; v < p.val_num; ++v)
      page.vals.push_back({p.val[v].id, p.val[v].level, p.val[v].value});
    x.page_info.push_back(page);
  }
  return x;
}

// What the writer hands over, piece by piece; a keeping sink takes each buffer over.
struct Sink {
  // Chooses which of the two ownership answers Take gives the writer.
  bool keep = false;
  std::vector<Bytes> pieces;
  // The callback given to the writer; pri is the Sink. The bytes are copied before ownership is
  // settled, so pieces stay valid whatever happens to the buffer.
  static int Take(void* pri, char* buf, size_t len) {
    auto* s = static_cast<Sink*>(pri);
    s->pieces.emplace_back(buf, buf + len);
    // Returning 1 leaves the buffer with the writer. Returning 0 says the sink has taken it, and
    // here it is freed at once, so a writer that went on using it would touch freed memory.
    if (!s->keep) return 1;
    std::free(buf);
    return 0;
  }
  // Joins the pieces in order of arrival, which drops the piece boundaries; tests about those look
  // at pieces itself.
  Bytes Joined() const {
    Bytes all;
    for (const Bytes& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

// Builds, writes and frees in one go. A failed write is recorded without ending the test, so the
// record is released in that case too. The block sizes shape only the record in memory and the
// pieces, not the joined text.
Bytes Write(const Index& x, ArcIndex seg_per, ArcIndex page_per, Sink* sink) {
  ArcLargeObject* lo = Build(x, seg_per, page_per);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocPutLargeObject(Engine(), lo, sink, Sink::Take));
  ArcCS_LargeObjectFree(lo, 1);
  return sink->Joined();
}

// Reads the text in pieces of `piece` bytes; the record, or the failing code.
ArcCS ReadText(const Bytes& text, size_t piece, ArcLargeObject** lo) {
  ArcCS rc = ARCCS_OKAY;
  size_t at = 0;
  // The body runs at least once, so even an empty text makes a starting call. Only the call at
  // offset 0 carries the start flag; later ones continue the record in *lo. 17 bytes in pieces of
  // 5 go as 5, 5, 5 and 2. The piece size must not be 0, or the offset would stand still.
  do {
    const size_t n = std::min(piece, text.size() - at);
    rc = ArcCS_DocGetLargeObject(Engine(), reinterpret_cast<const char*>(text.data()) + at, n,
                                 at == 0, lo);
    at += n;
  } while (rc == ARCCS_OKAY && at < text.size());
  return rc;
}

// Entries whose offsets follow one another within a stored object, as implied offsets read.
std::vector<Seg> Chained(size_t n, size_t per_name) {
  std::vector<Seg> segs;
  // The first offset is not 0, so a reader that merely assumed 0 for it would be noticed.
  int64_t off = 40;
  for (size_t i = 0; i < n; ++i) {
    // Every per_name entries share a two-letter name: group 0 is AA, group 1 AB, group 27 BB.
    // After 676 groups the names start over, but neighbouring groups still differ.
    const size_t k = i / per_name;
    std::string name{static_cast<char>('A' + k / 26 % 26), static_cast<char>('A' + k % 26)};
    // A new name means a new stored object, whose offsets start at 0. Chained(4, 3) gives the
    // offsets 40, 140, 241 and, under AB, 0.
    if (i > 0 && name != segs.back().name) off = 0;
    // Lengths run from 100 to 106, so entries that were swapped or skipped show up in the
    // comparison.
    const int64_t len = 100 + static_cast<int64_t>(i % 7);
    segs.push_back({off, len, name});
    off += len;
  }
  return segs;
}

// Pages are numbered from 1 and carry one, two or three values in turn, or none when names is 0.
// The remainder by names keeps every id valid. The fifth page gets two values with levels 40 and
// 41, both with the text v4.
std::vector<Page> Pages(size_t n, size_t names) {
  std::vector<Page> pages;
  for (size_t i = 0; i < n; ++i) {
    Page p{static_cast<uint32_t>(i + 1), std::nullopt, {}};
    for (size_t v = 0; v <= i % 3 && names > 0; ++v)
      p.vals.push_back({static_cast<uint8_t>(v % names), static_cast<uint32_t>(i * 10 + v),
                        "v" + std::to_string(i)});
    pages.push_back(p);
  }
  return pages;
}

// The 17 bytes are three big-endian numbers (version, pages, pages per segment), one byte for the
// count of index names, and a page number 0 that ends the page list. Ten pages at ten per segment
// are a single segment, so no table entry is written.
TEST(LargeObjectIndex, TheSmallestIndexIsItsSeventeenBytes) {
  const Index x{0, 850, 10, 10, {}, {}, {}};
  Sink sink;
  EXPECT_EQ(Hex("00000000 0000000A 0000000A 00 00000000"), Write(x, 1, 1, &sink));
  ArcLargeObject* lo = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ReadText(sink.Joined(), 17, &lo));
  ASSERT_NE(nullptr, lo);
  EXPECT_EQ(nullptr, lo->misc);
  EXPECT_EQ(1u, lo->segs_num);
  EXPECT_EQ(x, Read(lo));
  ArcCS_LargeObjectFree(lo, 1);
}

// Every text is read whole, byte by byte and in fives. The small pieces cut through numbers and
// names, so the reader has to carry its state from call to call.
TEST(LargeObjectIndex, IndexesReadBackWholeAndOneBytePerPiece) {
  // Covers an identifier beside values, one on a page without values, which is written only
  // because 0x4 is set, and one of 127 bytes.
  std::vector<Page> with_ids = Pages(5, 2);
  with_ids[1].id = "P-2";
  with_ids[3] = {4, std::string("only an id"), {}};
  with_ids[4].id = std::string(127, 'i');
  const std::string long_value(127, 'v');
  // seg_per and page_per lay out the record that is written; the reader picks its own blocks, so
  // they must not influence what comes back.
  struct Row {
    const char* what;
    Index index;
    ArcIndex seg_per, page_per;
  };
  // In the implied-offset row the second entry starts at 7 + 100 = 107 under the same name and the
  // third at 0 under a new one, which is just what the reader derives. The rows with one entry
  // show that the two offset bits need not agree there, since the first offset is in the text
  // either way.
  const Row rows[] = {
      {"every offset written", {0x1, 850, 30, 10, {{5, 10, "AA"}, {900, 20, "AA"}}, {}, {}}, 2, 1},
      {"implied offsets: the same object, then a new one",
       {0x2, 850, 40, 10, {{7, 100, "AA"}, {107, 50, "AA"}, {0, 70, "AB"}}, {"Name"}, Pages(2, 1)},
       3,
       10},
      {"page identifiers", {0x1 | 0x4, 850, 5, 5, {}, {"Date", "Acct"}, with_ids}, 1, 2},
      {"the page code page",
       {0x1 | 0x8,
        1208,
        9,
        4,
        {{1, 2, "Z"}, {3, 4, "Y"}},
        {"N"},
        {{1, std::nullopt, {{0, 7, long_value}, {0, 8, ""}}}}},
       1,
       1},
      {"segment tables over several blocks of 2000, implied",
       {0x2 | 0x4 | 0x8, 37, 5000, 1, Chained(4999, 3), {"Date"}, Pages(3, 1)},
       2000,
       1000},
      {"the same blocks with every offset",
       {0x1, 850, 4001, 1, Chained(4000, 1000), {}, {}},
       1500,
       1},
      {"more than 1000 pages",
       {0x1, 850, 2500, 2500, {}, {"Date", "Date", ""}, Pages(2500, 3)},
       1,
       7},
      {"a repeated name over all entries", {0x1, 850, 6, 1, Chained(5, 100), {"X"}, {}}, 2, 1},
      {"both offset bits with one entry", {0x3, 850, 20, 10, {{5, 10, "AA"}}, {}, {}}, 1, 1},
      {"neither offset bit with one entry", {0, 850, 20, 10, {{5, 10, "AA"}}, {}, {}}, 1, 1},
      {"an empty first name", {0x1, 850, 3, 1, {{5, 10, ""}, {15, 10, "AB"}}, {}, {}}, 1, 1},
  };
  for (const Row& r : rows) {
    Sink sink;
    const Bytes text = Write(r.index, r.seg_per, r.page_per, &sink);
    for (size_t piece : {text.size(), size_t{1}, size_t{5}}) {
      ArcLargeObject* lo = nullptr;
      ASSERT_EQ(ARCCS_OKAY, ReadText(text, piece, &lo)) << r.what;
      ASSERT_NE(nullptr, lo) << r.what;
      // A null misc tells that the reader saw the end of the index, not merely that the last piece
      // was accepted.
      EXPECT_EQ(nullptr, lo->misc) << r.what;
      EXPECT_TRUE(r.index == Read(lo)) << r.what << " in pieces of " << piece;
      ArcCS_LargeObjectFree(lo, 1);
    }
  }
}

// The record is written in blocks of 7 and read back in blocks of 2000, so the last of 4000
// entries, number 3999, sits at seg[1][1999]. Freeing with 0 drops page data and index names but
// leaves the table of a complete record usable; freeing with 1 then releases the rest. A null
// record must be accepted.
TEST(LargeObjectIndex, TheReaderLaysOutItsOwnBlocks) {
  const Index x{0x1, 850, 4001, 1, Chained(4000, 10), {"N"}, Pages(3, 1)};
  Sink sink;
  ArcLargeObject* lo = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ReadText(Write(x, 7, 1, &sink), 1 << 20, &lo));
  EXPECT_EQ(4001u, lo->segs_num);
  EXPECT_EQ(2000, lo->segs_per_array);
  EXPECT_EQ(3, lo->page_info_per_array) << "one page block shrinks to its entries";
  EXPECT_EQ(850u, lo->page_info_cpgid);
  ArcCS_LargeObjectFree(lo, 0);  // the segment table stays
  EXPECT_EQ(nullptr, lo->page_info);
  EXPECT_EQ(0, lo->idx_names_num);
  EXPECT_EQ(Chained(4000, 10)[3999].name, std::string(lo->seg[1][1999].name));
  ArcCS_LargeObjectFree(lo, 1);
  ArcCS_LargeObjectFree(nullptr, 1);
}

// Page 2 alone has a non-empty identifier. Without 0x4 no page is written at all; with it page 2
// is, under its own number. An empty identifier counts as none.
TEST(LargeObjectIndex, PagesWithoutValuesAreWrittenOnlyForTheirIdentifier) {
  const std::vector<Page> pages = {
      {1, std::nullopt, {}}, {2, std::string("id"), {}}, {3, {}, {}}, {4, std::string(), {}}};
  struct Row {
    uint32_t version;
    std::vector<Page> expect;
  };
  const Row rows[] = {{0x1, {}}, {0x1 | 0x4, {{2, std::string("id"), {}}}}};
  for (const Row& r : rows) {
    Sink sink;
    ArcLargeObject* lo = nullptr;
    ASSERT_EQ(ARCCS_OKAY,
              ReadText(Write({r.version, 850, 1, 1, {}, {}, pages}, 1, 2, &sink), 64, &lo));
    EXPECT_TRUE(r.expect == Read(lo).page_info) << r.version;
    ArcCS_LargeObjectFree(lo, 1);
  }
}

// The area goes to the sink after each block of the segment table, and between later items
// whenever fewer than 512 of its 32767 bytes are free.
TEST(LargeObjectIndex, TheWriterHandsOverBlockByBlockAndBeforeItsAreaRunsShort) {
  // Eight entries in blocks of 3 go out as 3, 3 and 2. An entry takes 11 bytes: offset 4, length
  // 4, name length 1, name 2. Chained(8, 1) changes the name each time, because a repeated one
  // would shrink to its length byte 0. The 12 header bytes travel with the first block, and the
  // last piece holds the name count and the closing page number.
  Sink blocks;
  Write({0x1, 850, 9, 1, Chained(8, 1), {}, {}}, 3, 1, &blocks);
  std::vector<size_t> sizes;
  for (const Bytes& p : blocks.pieces) sizes.push_back(p.size());
  EXPECT_EQ((std::vector<size_t>{12 + 3 * 11, 3 * 11, 2 * 11, 1 + 4}), sizes);

  std::vector<std::string> names;
  // Each name takes 128 bytes with its length byte, so the names alone reach the limit: 12 + 1 +
  // 252 * 128 = 32269 leaves 498 bytes free, fewer than 512.
  for (int i = 0; i < 255; ++i) names.push_back(std::string(127, static_cast<char>('a' + i % 26)));
  // Both ownership answers are tried, since after a taken buffer the writer has to carry on in a
  // different one.
  for (bool keep : {false, true}) {
    const Index x{0x4, 850, 1, 1, {}, names, Pages(3000, 255)};
    Sink sink;
    sink.keep = keep;
    const Bytes text = Write(x, 1, 64, &sink);
    ASSERT_GT(sink.pieces.size(), 2u);
    // The last piece is left out: it holds whatever remained and may be short.
    for (size_t i = 0; i + 1 < sink.pieces.size(); ++i) {
      EXPECT_LE(sink.pieces[i].size(), 32767u) << i;
      EXPECT_GT(sink.pieces[i].size(), 32767u - 512u) << i;
    }
    ArcLargeObject* lo = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ReadText(text, 1000, &lo));
    EXPECT_TRUE(x == Read(lo));
    ArcCS_LargeObjectFree(lo, 1);
  }
}

// Each row breaks one rule, and the refusal must come before the first piece, so a caller never
// has to undo a partly stored index. A page number 0 would read as the end of the page list, and
// an empty name after a named entry would read as a repeat of that name.
TEST(LargeObjectIndex, TheWriterRefusesWhatTheTextCannotCarry) {
  struct Row {
    const char* what;
    Index index;
  };
  // The offsets follow on (5 + 10 = 15), so the rows with mismatched offset bits are refused for
  // the bits and not for the values.
  const std::vector<Seg> two = {{5, 10, "AA"}, {15, 10, "AA"}};
  const Row rows[] = {
      {"pages per segment 0", {0x1, 850, 10, 0, {}, {}, {}}},
      {"fewer segments than the pages need", {0x1, 850, 30, 10, {{5, 10, "AA"}}, {}, {}}},
      {"more segments than the pages need", {0x1, 850, 30, 15, two, {}, {}}},
      {"no pages, one segment", {0x1, 850, 0, 10, {}, {}, {}}},
      {"every offset written, only the first read", {0x1 | 0x2, 850, 30, 10, two, {}, {}}},
      {"only the first written, every one read", {0, 850, 30, 10, two, {}, {}}},
      {"only the first written, every one read, with other bits",
       {0x4 | 0x8, 850, 30, 10, two, {}, {}}},
      {"an empty name after a named entry",
       {0x1, 850, 30, 10, {{5, 10, "AA"}, {15, 10, ""}}, {}, {}}},
      {"a name above 127 bytes", {0, 850, 1, 1, {}, {std::string(128, 'n')}, {}}},
      {"a page number 0", {0, 850, 1, 1, {}, {"N"}, {{0, std::nullopt, {{0, 1, "v"}}}}}},
      {"a value of no index name", {0, 850, 1, 1, {}, {"N"}, {{1, std::nullopt, {{1, 1, "v"}}}}}},
      {"a value above 127 bytes",
       {0, 850, 1, 1, {}, {"N"}, {{1, std::nullopt, {{0, 1, std::string(128, 'v')}}}}}},
  };
  for (const Row& r : rows) {
    Sink sink;
    ArcLargeObject* lo = Build(r.index, 1, 1);
    EXPECT_EQ(ARCCS_FAILED, ArcCS_DocPutLargeObject(Engine(), lo, &sink, Sink::Take)) << r.what;
    EXPECT_TRUE(sink.pieces.empty()) << r.what;
    ArcCS_LargeObjectFree(lo, 1);
  }
}

// The names are converted before the first piece goes: a conversion that cannot be had
// leaves the sink with nothing, even for a table of several blocks.
TEST(LargeObjectIndex, AConversionFailureHandsNothingOver) {
  // The record itself is valid, nine pages at one per segment with eight entries; the null engine
  // is what makes the conversion fail.
  Sink sink;
  ArcLargeObject* lo = Build({0x1, 850, 9, 1, Chained(8, 1), {}, {}}, 3, 1);
  EXPECT_EQ(ARCCS_CONVERTER, ArcCS_DocPutLargeObject(nullptr, lo, &sink, Sink::Take));
  EXPECT_TRUE(sink.pieces.empty());
  ArcCS_LargeObjectFree(lo, 1);
}

// Freeing the page data of a half-read record (all 0) takes its half-read segment table too,
// and the record can neither be continued nor pass for complete, nor be written.
TEST(LargeObjectIndex, AnAbandonedRecordIsNotContinued) {
  Sink sink;
  const Bytes text = Write({0x1, 850, 9, 1, Chained(8, 1), {"N"}, Pages(3, 1)}, 8, 1, &sink);
  // The cut has to fall inside the table for the record to be half-read: 49 bytes here, while
  // eight entries of 11 bytes after the 12-byte header run to byte 100.
  const size_t half = 16 + 3 * 11;  // the header and three entries
  ArcLargeObject* lo = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocGetLargeObject(
                            Engine(), reinterpret_cast<const char*>(text.data()), half, 1, &lo));
  ASSERT_NE(nullptr, lo);
  ASSERT_NE(nullptr, lo->seg);
  ArcCS_LargeObjectFree(lo, 0);
  EXPECT_EQ(nullptr, lo->seg);
  EXPECT_EQ(0u, lo->segs_num);
  EXPECT_NE(nullptr, lo->misc) << "not complete";
  const char* rest = reinterpret_cast<const char*>(text.data()) + half;
  // The second round shows that neither the refused calls nor another free brings the record back
  // to life. A call with no bytes is refused too, so it cannot be mistaken for a finished read.
  // Unlike with a refused text, the pointer is not cleared, because the caller still has to free
  // the record.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ARCCS_LOGIC_ERROR,
              ArcCS_DocGetLargeObject(Engine(), rest, text.size() - half, 0, &lo));
    EXPECT_EQ(ARCCS_LOGIC_ERROR, ArcCS_DocGetLargeObject(Engine(), rest, 0, 0, &lo));
    EXPECT_NE(nullptr, lo) << "the caller still holds it";
    EXPECT_EQ(ARCCS_LOGIC_ERROR, ArcCS_DocPutLargeObject(Engine(), lo, &sink, Sink::Take));
    ArcCS_LargeObjectFree(lo, 0);  // again: still given up
  }
  ArcCS_LargeObjectFree(lo, 1);

  // A complete record freed with all 0 keeps its table and stays complete.
  ASSERT_EQ(ARCCS_OKAY, ReadText(text, text.size(), &lo));
  ArcCS_LargeObjectFree(lo, 0);
  EXPECT_EQ(nullptr, lo->misc);
  EXPECT_NE(nullptr, lo->seg);
  // With a complete record a further call succeeds and the extra byte is ignored.
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocGetLargeObject(Engine(), rest, 1, 0, &lo));
  ArcCS_LargeObjectFree(lo, 1);
}

// Texts no writer makes: the reader frees what it read and clears the caller's pointer,
// whether the text comes whole or a byte at a time.
TEST(LargeObjectIndex, TheReaderRefusesTextsNoWriterMakes) {
  // Several texts stop right at the offending byte, such as the length 80 (128) of an index name,
  // so the refusal has to come from that byte without waiting for the data it announces.
  struct Row {
    const char* what;
    const char* hex;
  };
  const Row rows[] = {
      {"pages per segment 0", "00000000 0000000A 00000000"},
      {"a segment name of 3 bytes", "00000001 00000014 0000000A 00000000 00000010 03 414141"},
      {"an index name of 128 bytes", "00000000 00000001 00000001 01 80"},
      {"a page identifier of 200 bytes", "00000004 00000001 00000001 00 00000001 C8"},
      {"a value of 128 bytes", "00000000 00000001 00000001 01 01 4E 00000001 01 00 00000005 80"},
      {"a value id at the index-name count",
       "00000000 00000001 00000001 01 01 4E 00000001 01 01 00000005 00"},
      {"a value id without index names", "00000000 00000001 00000001 00 00000001 01 00"},
  };
  for (const Row& r : rows) {
    for (size_t piece : {size_t{1024}, size_t{1}}) {
      ArcLargeObject* lo = nullptr;
      EXPECT_EQ(ARCCS_FAILED, ReadText(Hex(r.hex), piece, &lo)) << r.what;
      EXPECT_EQ(nullptr, lo) << r.what;
    }
  }
}

// Counts from the header size nothing up front: a table announced for 2^32 - 1 segments holds
// only the entries that came.
TEST(LargeObjectIndex, AnnouncedCountsAllocateOnlyWhatArrives) {
  ArcLargeObject* lo = nullptr;
  ASSERT_EQ(
      ARCCS_OKAY,
      ReadText(Hex("00000000 FFFFFFFF 00000001 00000000 00000010 02 4142 00000020"), 64, &lo));
  ASSERT_NE(nullptr, lo);
  EXPECT_NE(nullptr, lo->misc) << "still reading";
  EXPECT_EQ(0xFFFFFFFFu, lo->segs_num);
  EXPECT_EQ(16, lo->seg[0][0].comp_len);
  // The first text stopped after the second entry's offset 0x20. These bytes bring its length 0x30
  // and a name length of 0.
  const Bytes more = Hex("00000030 00");
  EXPECT_EQ(ARCCS_OKAY,
            ArcCS_DocGetLargeObject(Engine(), reinterpret_cast<const char*>(more.data()),
                                    more.size(), 0, &lo));
  EXPECT_EQ("AB", std::string(lo->seg[0][1].name)) << "length 0 repeats the name";
  ArcCS_LargeObjectFree(lo, 1);

  // A continuing call needs a record to continue, and a starting call needs a place to put one;
  // both are errors of the caller, not of the text.
  lo = nullptr;
  EXPECT_EQ(ARCCS_LOGIC_ERROR, ArcCS_DocGetLargeObject(Engine(), "x", 1, 0, &lo));
  EXPECT_EQ(ARCCS_LOGIC_ERROR, ArcCS_DocGetLargeObject(Engine(), "x", 1, 1, nullptr));
}

// The index ends at byte 17. Surplus bytes are ignored both in the same piece and in a later call,
// and the record stays complete.
TEST(LargeObjectIndex, BytesAfterTheEndAreNotLookedAt) {
  Bytes text = Hex("00000000 0000000A 0000000A 00 00000000 FFFFFFFF");
  ArcLargeObject* lo = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ReadText(text, text.size(), &lo));
  EXPECT_EQ(nullptr, lo->misc);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocGetLargeObject(Engine(), "\xFF", 1, 0, &lo));
  ArcCS_LargeObjectFree(lo, 1);
}

// The dollar counts at any position, including the twelfth, where no zero follows the name and the
// search has to stop at the field's end.
TEST(LargeObjectIndex, ALargeObjectsNameHoldsADollar) {
  struct Row {
    const char* name;
    int large;
  };
  const Row rows[] = {{"12FAAA", 0}, {"$12FAAA", 1}, {"12FA$A", 1}, {"12FAAAAAAAA$", 1}, {"", 0}};
  for (const Row& r : rows) {
    ArcDocHandle h{};
    std::memcpy(h.name, r.name, std::strlen(r.name));  // 12 characters fill the name unterminated
    EXPECT_EQ(r.large, ArcCS_DocIsLargeObject(&h) != 0 ? 1 : 0) << r.name;
  }
}

}  // namespace
