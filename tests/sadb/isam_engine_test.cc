// The keyed-file engine on its own: positioning, rollback, collator versions, the deleted
// record stack, the descriptor pool and files its fields refute.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "isam.h"
#include "scratch_dir_gtest.h"
#include "segment_dumper.h"

namespace {

using namespace vek::sadb::isam;

// A 4-byte integer member: key length 38, value part 34 bytes.
std::vector<uint8_t> IntValue(int32_t v) {
  // The key length counts 4 bytes more than the value a caller passes: 38 takes 34 bytes here, and
  // the text member of length 44 further down takes 40. KeyOfInt fills the first four bytes and
  // the rest stay zero, so equal integers give equal values.
  std::vector<uint8_t> out(34, 0);
  KeyOfInt(v, std::span(out).first<4>());
  return out;
}

int32_t ValueOf(const KeyCursor& c) { return IntOfKey(std::span(c.key).first<4>()); }

// The defaulted comparison goes by value first and record second, which is the order the index has
// to keep. A std::set of these pairs can therefore serve as the model for walks and searches;
// swapping the two fields would break that.
struct Pair {
  int32_t value;
  uint32_t record;
  auto operator<=>(const Pair&) const = default;
};

TEST(IsamIndex, PositionsByValueWithTiesInRecordOrder) {
  vektest::TestScratchDir dir;
  std::unique_ptr<IndexFile> x;
  const MemberDef layout[] = {{38, false}, {36, false}};
  ASSERT_EQ(Rc::kOk, IndexFile::Create(dir.File("a.ind"), layout, &x));
  // Enough keys in a random order for leaves and inner nodes to split many times.
  std::mt19937 gen(7);
  std::set<Pair> oracle;
  for (uint32_t r = 0; r < 20000; ++r) {
    // Values run from -1500 to 1500, so 20000 keys over 3001 values must produce many ties, while
    // the rising record numbers keep the pairs distinct.
    const auto v = static_cast<int32_t>(gen() % 3001) - 1500;
    const uint32_t rec = 4096 + r * 64;
    ASSERT_EQ(Rc::kOk, x->AddKey(0, IntValue(v), rec));
    oracle.insert({v, rec});
  }
  // A value may repeat under another record, but the same value and record together are refused as
  // kArgument. A value of 33 bytes instead of 34 is kMismatch.
  EXPECT_EQ(Rc::kArgument, x->AddKey(0, IntValue(oracle.begin()->value), oracle.begin()->record));
  EXPECT_EQ(Rc::kMismatch, x->AddKey(0, std::vector<uint8_t>(33), 1));
  // The commit has to come before the reset, because an index closed without one rolls its adds
  // back and the reopened file would be empty.
  ASSERT_EQ(Rc::kOk, x->Commit());
  x.reset();
  ASSERT_EQ(Rc::kOk, IndexFile::Open(dir.File("a.ind"), false, &x));
  EXPECT_EQ(20000u, x->nument(0));
  EXPECT_EQ(0u, x->nument(1));

  // Walk forwards and backwards: every key once, in order.
  KeyCursor c;
  ASSERT_EQ(Rc::kOk, x->Find(0, Seek::kFirst, {}, &c));
  std::vector<Pair> forward;
  // Find has already placed the cursor on the first key, so that key is taken before the first
  // Next. The backward count starts at 1 for the same reason.
  do forward.push_back({ValueOf(c), c.record});
  while (x->Next(0, &c) == Rc::kOk);
  EXPECT_EQ(std::vector<Pair>(oracle.begin(), oracle.end()), forward);
  ASSERT_EQ(Rc::kOk, x->Find(0, Seek::kLast, {}, &c));
  size_t back = 1;
  while (x->Prev(0, &c) == Rc::kOk) ++back;
  EXPECT_EQ(oracle.size(), back);
  EXPECT_EQ(Rc::kNotFound, x->Find(1, Seek::kFirst, {}, &c));

  // The targets -1501 and 1501 lie just outside the stored range, so kLess at the low one and
  // kGreater at the high one must find nothing.
  for (int32_t t : {-1501, -1500, -3, 0, 1, 777, 1500, 1501}) {
    for (Seek how : {Seek::kGreater, Seek::kGreaterEqual, Seek::kLessEqual, Seek::kLess}) {
      std::optional<Pair> want;
      switch (how) {
        case Seek::kGreaterEqual:
          // Record 0 sorts before or level with any record of value t, so this bound lands on the
          // first tie of t, or on the next greater value when t is absent.
          if (auto it = oracle.lower_bound({t, 0}); it != oracle.end()) want = *it;
          break;
        case Seek::kGreater:
          // UINT32_MAX sorts past the ties of t, which leaves the first pair of a greater value.
          if (auto it = oracle.upper_bound({t, UINT32_MAX}); it != oracle.end()) want = *it;
          break;
        case Seek::kLessEqual:
          // Stepping back from the end of the ties gives the highest record of t, or the nearest
          // smaller value. A bound equal to begin() has nothing before it and must not be stepped
          // back.
          if (auto it = oracle.upper_bound({t, UINT32_MAX}); it != oracle.begin())
            want = *std::prev(it);
          break;
        default:
          if (auto it = oracle.lower_bound({t, 0}); it != oracle.begin()) want = *std::prev(it);
      }
      const Rc rc = x->Find(0, how, IntValue(t), &c);
      ASSERT_EQ(want.has_value(), rc == Rc::kOk) << t << " " << static_cast<int>(how);
      if (want) {
        EXPECT_EQ(*want, (Pair{ValueOf(c), c.record})) << t << " " << static_cast<int>(how);
      }
    }
  }
}

TEST(IsamIndex, RollbackLeavesTheFileByteForByte) {
  vektest::TestScratchDir dir;
  std::unique_ptr<IndexFile> x;
  const MemberDef layout[] = {{38, false}};
  ASSERT_EQ(Rc::kOk, IndexFile::Create(dir.File("a.ind"), layout, &x));
  for (uint32_t r = 0; r < 500; ++r) ASSERT_EQ(Rc::kOk, x->AddKey(0, IntValue(r % 50), r));
  ASSERT_EQ(Rc::kOk, x->Commit());
  const auto before = vektest::ReadWholeFile(dir.File("a.ind"));
  for (uint32_t r = 500; r < 30000; ++r) ASSERT_EQ(Rc::kOk, x->AddKey(0, IntValue(r % 77), r));
  ASSERT_EQ(Rc::kOk, x->Rollback());
  // The file is read by its path while the index is still open, so Rollback itself has to restore
  // the disk, whatever the 29500 adds had written or appended by then.
  EXPECT_EQ(before, vektest::ReadWholeFile(dir.File("a.ind")));
  EXPECT_EQ(500u, x->nument(0));
  // And an index closed without a commit rolls back too.
  for (uint32_t r = 500; r < 9000; ++r) ASSERT_EQ(Rc::kOk, x->AddKey(0, IntValue(1), r));
  x.reset();
  EXPECT_EQ(before, vektest::ReadWholeFile(dir.File("a.ind")));
}

TEST(IsamIndex, TextKeysOfAnotherCollatorVersionAreNeverCompared) {
  vektest::TestScratchDir dir;
  std::unique_ptr<IndexFile> x;
  const MemberDef layout[] = {{38, false}, {44, true}};
  ASSERT_EQ(Rc::kOk, IndexFile::Create(dir.File("a.ind"), layout, &x));
  std::vector<uint8_t> text(40);
  ASSERT_GT(CollationKey(u"abc", text), 0);
  ASSERT_EQ(Rc::kOk, x->AddKey(1, text, 1000));
  ASSERT_EQ(Rc::kOk, x->AddKey(0, IntValue(3), 1000));
  ASSERT_EQ(Rc::kOk, x->Commit());
  x.reset();
  auto bytes = vektest::ReadWholeFile(dir.File("a.ind"));
  const auto v = CollatorVersion();
  // Member headers lie 128 bytes apart and a text member keeps the collator version at byte 124 of
  // its header, so member 1 has it at 252. The numeric member 0 has zeros in that place.
  EXPECT_TRUE(std::equal(v.begin(), v.end(), bytes.begin() + 128 + 124));
  EXPECT_EQ(std::vector<uint8_t>(4, 0),
            std::vector<uint8_t>(bytes.begin() + 124, bytes.begin() + 128));
  // One changed byte is enough for the stored version to differ. The file still opens; the text
  // member's search and add are what fail, since its key order depends on the collator.
  bytes[128 + 124] ^= 0xFF;
  std::ofstream(dir.File("a.ind"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(Rc::kOk, IndexFile::Open(dir.File("a.ind"), true, &x));
  KeyCursor c;
  EXPECT_EQ(Rc::kCollation, x->Find(1, Seek::kGreaterEqual, text, &c));
  EXPECT_EQ(Rc::kCollation, x->AddKey(1, text, 2000));
  EXPECT_EQ(Rc::kOk, x->Find(0, Seek::kGreaterEqual, IntValue(3), &c));  // numbers still serve
}

TEST(IsamData, NewRecordsTakeTheDeletedStackFirst) {
  vektest::TestScratchDir dir;
  std::unique_ptr<DataFile> d;
  ASSERT_EQ(Rc::kOk, DataFile::Create(dir.File("a.dat"), 88, &d));
  // Two record lengths are kept in front of the first record, so it starts at 2 * 88 = 176 and the
  // next slots are 264, 352 and 440.
  EXPECT_EQ(2u, d->block_multiplier());
  std::vector<uint8_t> rec(88, 0);
  uint32_t pos[3];
  for (uint32_t& p : pos) {
    ASSERT_EQ(Rc::kOk, d->NewRecord(&p));
    ASSERT_EQ(Rc::kOk, d->WriteRecord(p, rec));
  }
  EXPECT_EQ(176u, pos[0]);
  EXPECT_EQ(352u, pos[2]);
  ASSERT_EQ(Rc::kOk, d->Commit());
  d.reset();
  // Another writer deleted records 0 and 2: 0xFF and the previous stack top in each.
  auto bytes = vektest::ReadWholeFile(dir.File("a.dat"));
  bytes[176] = 0xFF;
  bytes[352] = 0xFF;
  bytes[353] = 176;  // 352's next is 176
  // The bytes 0x60 and 0x01 are 0x0160 in little-endian order, which is 352. The stack then runs
  // from 352 to 176 and ends, and the one live record is at 264.
  bytes[4] = 0x60;   // delstk = 352
  bytes[5] = 0x01;
  bytes[24] = 1;  // nument
  std::ofstream(dir.File("a.dat"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(Rc::kOk, DataFile::Open(dir.File("a.dat"), true, &d));
  EXPECT_EQ(Rc::kDeleted, d->ReadRecord(352, rec));
  uint32_t p = 0;
  ASSERT_EQ(Rc::kOk, d->NewRecord(&p));
  EXPECT_EQ(352u, p);
  // The buffer was handed to the refused read, so it is set to zeros again: a first byte of 0xFF
  // would mark the slot as deleted.
  rec.assign(88, 0);
  ASSERT_EQ(Rc::kOk, d->WriteRecord(p, rec));
  ASSERT_EQ(Rc::kOk, d->NewRecord(&p));
  EXPECT_EQ(176u, p);
  ASSERT_EQ(Rc::kOk, d->WriteRecord(p, rec));
  ASSERT_EQ(Rc::kOk, d->NewRecord(&p));
  // With both deleted slots used up, the next record goes after the last slot: 352 + 88 = 440. The
  // rollback must then undo the growth and put the deleted stack back as well.
  EXPECT_EQ(440u, p);
  ASSERT_EQ(Rc::kOk, d->Rollback());
  EXPECT_EQ(bytes, vektest::ReadWholeFile(dir.File("a.dat")));
}

TEST(IsamData, RefusesRecordsOfAnotherLengthAndPositionsOfNoSlot) {
  vektest::TestScratchDir dir;
  std::unique_ptr<DataFile> d;
  ASSERT_EQ(Rc::kOk, DataFile::Create(dir.File("a.dat"), 200, &d));
  uint32_t p = 0;
  ASSERT_EQ(Rc::kOk, d->NewRecord(&p));
  EXPECT_EQ(200u, p);
  std::vector<uint8_t> rec(200, 0), other(201, 0);
  EXPECT_EQ(Rc::kMismatch, d->WriteRecord(p, other));
  ASSERT_EQ(Rc::kOk, d->WriteRecord(p, rec));
  // Position 0 is the header, 199 and 201 fall between slots, and 400 is a proper slot boundary
  // but lies past the one record written.
  for (uint32_t bad : {0u, 199u, 201u, 400u})
    EXPECT_EQ(Rc::kCorrupt, d->ReadRecord(bad, rec)) << bad;
  EXPECT_EQ(Rc::kOk, d->ReadRecord(200, rec));
}

// The count includes the dot entries and the descriptor opendir itself holds, so it is useful only
// as a difference between two calls, where these cancel out. It relies on the Linux /proc file
// system.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

TEST(IsamFiles, ManySegmentsShareAFewDescriptors) {
  vektest::TestScratchDir dir;
  SetOpenFileLimit(4);
  // The baseline is taken before any of the 120 files exists, so the later difference shows what
  // the engine keeps open.
  const int base = OpenDescriptors();
  std::vector<std::unique_ptr<IndexFile>> xs(60);
  std::vector<std::unique_ptr<DataFile>> ds(60);
  const MemberDef layout[] = {{38, false}};
  for (size_t i = 0; i < xs.size(); ++i) {
    ASSERT_EQ(Rc::kOk, IndexFile::Create(dir.File("x" + std::to_string(i)), layout, &xs[i]));
    ASSERT_EQ(Rc::kOk, DataFile::Create(dir.File("d" + std::to_string(i)), 46, &ds[i]));
  }
  // Coming back in later rounds makes files work again after the others have taken the descriptors
  // in between.
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < xs.size(); ++i) {
      uint32_t p = 0;
      ASSERT_EQ(Rc::kOk, ds[i]->NewRecord(&p));
      ASSERT_EQ(Rc::kOk, ds[i]->WriteRecord(p, std::vector<uint8_t>(46, round)));
      ASSERT_EQ(Rc::kOk, ds[i]->Commit());
      ASSERT_EQ(Rc::kOk, xs[i]->AddKey(0, IntValue(static_cast<int32_t>(i)), p));
      ASSERT_EQ(Rc::kOk, xs[i]->Commit());
      EXPECT_LE(OpenFileCount(), 4);
    }
  EXPECT_LE(OpenDescriptors() - base, 4);
  for (size_t i = 0; i < xs.size(); ++i) {
    KeyCursor c;
    // The three keys of a file share one value and are ordered by record, so the last one points
    // to the record of round 2, whose bytes are all 2.
    ASSERT_EQ(Rc::kOk, xs[i]->Find(0, Seek::kLast, {}, &c));
    std::vector<uint8_t> rec(46);
    ASSERT_EQ(Rc::kOk, ds[i]->ReadRecord(c.record, rec));
    EXPECT_EQ(2, rec[0]);
  }
  SetOpenFileLimit(64);
}

TEST(IsamFiles, HeadersTheFileRefutesAreErrors) {
  vektest::TestScratchDir dir;
  {
    std::unique_ptr<IndexFile> x;
    // Two members are laid out so that the second header, at byte 128, can be damaged apart from
    // the first. Its keys also give it a root node for the last check.
    const MemberDef layout[] = {{38, false}, {38, false}};
    ASSERT_EQ(Rc::kOk, IndexFile::Create(dir.File("a.ind"), layout, &x));
    for (uint32_t r = 0; r < 400; ++r) ASSERT_EQ(Rc::kOk, x->AddKey(1, IntValue(1), r));
    ASSERT_EQ(Rc::kOk, x->Commit());
    std::unique_ptr<DataFile> d;
    ASSERT_EQ(Rc::kOk, DataFile::Create(dir.File("a.dat"), 88, &d));
  }
  const auto ind = vektest::ReadWholeFile(dir.File("a.ind"));
  const auto dat = vektest::ReadWholeFile(dir.File("a.dat"));
  // A case overwrites one byte at offset `at` in a fresh copy of the index or data file. For
  // example, 0x40 in the third byte of the little-endian root position makes it at least 0x400000,
  // far past the end.
  struct Case {
    const char* what;
    bool index;
    size_t at;
    uint8_t value;
    Rc rc;
  };
  const Case cases[] = {
      {"version", true, 40, 130, Rc::kVersion},
      {"member count past the headers", true, 68, 9, Rc::kVersion},
      {"member number", true, 128 + 70, 5, Rc::kCorrupt},
      {"key length", true, 128 + 67, 0x40, Rc::kCorrupt},
      {"root past the end", true, 128 + 30, 0x40, Rc::kCorrupt},
      {"data version", false, 40, 1, Rc::kVersion},
      {"record length", false, 44, 87, Rc::kCorrupt},
      {"logical end past the file", false, 9, 0x10, Rc::kCorrupt},
  };
  for (const Case& c : cases) {
    auto bytes = c.index ? ind : dat;
    bytes[c.at] = c.value;
    std::ofstream(dir.File("b"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    Rc rc;
    if (c.index) {
      std::unique_ptr<IndexFile> x;
      rc = IndexFile::Open(dir.File("b"), false, &x);
    } else {
      std::unique_ptr<DataFile> d;
      rc = DataFile::Open(dir.File("b"), false, &d);
    }
    EXPECT_EQ(c.rc, rc) << c.what;
  }
  // A node of another member met on the way down.
  auto bytes = ind;
  // The headers stay intact here, so Open succeeds. The changed byte is the member number inside
  // the root node, which Find meets when it descends for member 1.
  const uint32_t root = vektest::Le32(bytes, 128 + 28);
  bytes[root + 16] = 0;
  std::ofstream(dir.File("b"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::unique_ptr<IndexFile> x;
  ASSERT_EQ(Rc::kOk, IndexFile::Open(dir.File("b"), false, &x));
  KeyCursor c;
  EXPECT_EQ(Rc::kCorrupt, x->Find(1, Seek::kFirst, {}, &c));
}

}  // namespace
