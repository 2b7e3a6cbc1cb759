// Segment index loads, read back by a reader that knows only the files' published layout.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "load_fixture.h"
#include "segment_dumper.h"
#include "segment_index.h"

namespace {

using vektest::DumpHeaderAt;
using vektest::DumpLeafChain;
using vektest::LeafEntry;
using vektest::ReadWholeFile;
using Value = vektest::TestRows::Value;

// Code page 819 is ISO-8859-1, where a byte's value is also its Unicode code point. Latin1ToU16
// depends on that, so texts loaded under another code page can't be compared through it.
constexpr uint32_t kLatin1 = 819;

// Turns a string such as "ISN" into one field type per letter. A lower-case s becomes 'S'; other
// letters are cast unchecked, which lets a test ask for a type like 'X' that the load refuses.
std::vector<ArcFieldType> Types(const std::string& t) {
  std::vector<ArcFieldType> out;
  for (char c : t) out.push_back(static_cast<ArcFieldType>(c == 's' ? 'S' : c));
  return out;
}

// What glibc's iconv makes of a Latin-1 text in UTF-16LE.
std::vector<uint8_t> GlibcUtf16le(const std::string& text) {
  iconv_t cd = iconv_open("UTF-16LE", "ISO-8859-1");
  std::vector<uint8_t> out(text.size() * 4 + 4);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* o = reinterpret_cast<char*>(out.data());
  size_t o_left = out.size();
  iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  out.resize(out.size() - o_left);
  return out;
}

// Widening goes through unsigned char because a signed char holding 0xC4 would sign-extend to
// U+FFC4 instead of U+00C4.
std::u16string Latin1ToU16(const std::string& s) {
  std::u16string u;
  for (unsigned char c : s) u.push_back(c);
  return u;
}

// Loads every row of the list from row 0, with no array given. The row count comes from the same
// object as the list, so the two agree; tests that need them to differ call ArcDB_IndexGenerate
// themselves.
ArcCS Load(vektest::TestGroup& g, vektest::TestRows& rows, uint32_t* loaded,
           uint32_t cp = kLatin1) {
  return ArcDB_IndexGenerate(&g.ag, &g.seg, rows.List(), nullptr, 0, rows.size(), loaded, cp);
}

TEST(IndexGenerate, WritesTheLayoutAReaderOfTheFilesFollows) {
  vektest::IndexDir dir;
  vektest::TestGroup g("ISN");
  vektest::TestRows rows;
  const std::vector<std::string> texts = {"Zebra", "apple", "\xc4pfel", "Apple", "banana", "zoo"};
  const int32_t ints[] = {1, -1, 95, 7, -1, 0};
  // The short column counts from -2 to 3 in row order, so its expected key order is simply the row
  // order, and its sign is covered too.
  for (size_t r = 0; r < texts.size(); ++r)
    rows.Add({{ints[r]}, {0, 0, texts[r].c_str()}, {static_cast<int64_t>(r) - 2}}, Types("ISN"));
  // Starts at a value no outcome here could give, so the check below proves the load wrote the
  // count.
  uint32_t loaded = 99;
  ASSERT_EQ(ARCCS_OKAY, Load(g, rows, &loaded));
  EXPECT_EQ(texts.size(), loaded);

  // Stored sizes 4, 40 and 2: records of 88 bytes from 176, keys of 38, 74 and 36 bytes.
  const auto dat = ReadWholeFile(dir.Dat());
  const auto h = DumpHeaderAt(dat, 0);
  EXPECT_EQ(129, h.verson);
  EXPECT_EQ(88, h.reclen);
  EXPECT_EQ(0, h.clstyp);
  EXPECT_EQ(559u, h.defrel);
  EXPECT_EQ(4096, h.extsiz);
  EXPECT_EQ(255, h.namlen);
  EXPECT_EQ(2, h.flflvr);
  EXPECT_EQ(4, h.flalgn);
  EXPECT_EQ(4, h.flpntr);
  EXPECT_EQ(0u, h.delstk);
  EXPECT_EQ(texts.size(), h.nument);
  // numrec is the offset of the last byte in use, not a count: six records of 88 bytes from 176
  // end at byte 703. phyrec is likewise the last byte of the file, hence the 1 added to get its
  // size.
  EXPECT_EQ(175u + 88u * texts.size(), h.numrec);
  EXPECT_GE(h.phyrec, h.numrec);
  EXPECT_EQ(h.phyrec + 1u, dat.size());
  // The two entries multiply to the position of the first record: 2 * 88 = 176.
  EXPECT_EQ("88", dir.Key("DATA_OFFSET"));
  EXPECT_EQ("2", dir.Key("BLOCK_MULTIPLIER"));

  for (size_t r = 0; r < texts.size(); ++r) {
    // Two slots of 88 bytes lie before record 0. Within a record come four zero bytes, the
    // document handle image from byte 4, and the values from byte 42: the integer at 42, the text
    // at 46 and the short at 86.
    const size_t at = (r + 2) * 88;
    EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(&dat[at], &dat[at + 4]));
    EXPECT_EQ(0, std::memcmp(&dat[at + 4], "OBJ", 3)) << r;
    EXPECT_EQ(ints[r], static_cast<int32_t>(vektest::Be32(dat, at + 42)));
    // Texts are stored least significant byte first, unlike the numbers. A zero unit follows the
    // text and blanks fill the rest of the 40 bytes: "apple" takes 10 bytes, its end 2, and 14
    // blanks the other 28.
    std::vector<uint8_t> text = GlibcUtf16le(texts[r]);
    text.push_back(0);
    text.push_back(0);
    while (text.size() < 40) text.insert(text.end(), {0x20, 0x00});
    EXPECT_EQ(text, std::vector<uint8_t>(&dat[at + 46], &dat[at + 86])) << texts[r];
    // The narrowing to int16_t restores the sign: -2 is stored as FF FE, which would read as 65534
    // without it.
    EXPECT_EQ(static_cast<int>(r) - 2, static_cast<int16_t>((dat[at + 86] << 8) | dat[at + 87]));
  }

  const auto ind = ReadWholeFile(dir.Ind());
  // A key is the stored size plus 30 bytes of room plus a 4-byte record position: 4 + 34 = 38, 40
  // + 34 = 74 and 2 + 34 = 36.
  const uint16_t lengths[] = {38, 74, 36};
  for (int k = 0; k < 3; ++k) {
    const auto m = DumpHeaderAt(ind, 128 * k);
    EXPECT_EQ(129, m.verson);
    EXPECT_EQ(1, m.clstyp);
    EXPECT_EQ(k, m.kmem);
    EXPECT_EQ(128u * k, m.hdrpos);
    // Only the first header tells how many further members follow, two for three columns; the
    // others hold 0.
    EXPECT_EQ(k == 0 ? 2 : 0, m.nmem);
    EXPECT_EQ(lengths[k], m.length);
    EXPECT_EQ(0, m.ktype);
    EXPECT_EQ(1, m.autodup);
    EXPECT_EQ(552u, m.defrel);
    EXPECT_EQ(texts.size(), m.nument);
    EXPECT_GE(m.root, 4096u);  // the first node
  }

  // Each member's leaf chain: one key per record, in value order, ties by record position.
  for (int k = 0; k < 3; ++k) {
    bool ok = false;
    const std::vector<LeafEntry> chain = DumpLeafChain(ind, k, &ok);
    ASSERT_TRUE(ok) << k;
    ASSERT_EQ(texts.size(), chain.size());
    std::vector<size_t> order;
    for (const LeafEntry& e : chain) {
      ASSERT_EQ(0u, (e.record - 176) % 88);
      // The key ends in the record's own position, most significant byte first. That makes keys of
      // equal values distinct and orders them by position under a plain byte comparison.
      EXPECT_EQ(e.record, vektest::Be32(e.key, lengths[k] - 4));
      order.push_back((e.record - 176) / 88);
    }
    std::vector<size_t> want(texts.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = i;
    // The expected order is computed from the source values alone. Stability stands in for the
    // position suffix: both rows holding -1 keep their order, so member 0 must read rows 1, 4, 5,
    // 0, 3, 2.
    std::stable_sort(want.begin(), want.end(), [&](size_t a, size_t b) {
      if (k == 0) return ints[a] < ints[b];
      if (k == 2) return a < b;
      // The empty locale opens the root collator, the order the text keys must follow: "apple"
      // comes before "Apple", where comparing the raw bytes would put the capital first.
      UErrorCode st = U_ZERO_ERROR;
      UCollator* c = ucol_open("", &st);
      const std::u16string ua = Latin1ToU16(texts[a]), ub = Latin1ToU16(texts[b]);
      const bool less = ucol_strcoll(c, ua.data(), static_cast<int32_t>(ua.size()), ub.data(),
                                     static_cast<int32_t>(ub.size())) == UCOL_LESS;
      ucol_close(c);
      return less;
    });
    EXPECT_EQ(want, order) << "member " << k;
    if (k == 0) {
      // -1 sorts before 1: 7F FF FF FF against 80 00 00 01.
      const std::vector<uint8_t> minus1 = {0x7F, 0xFF, 0xFF, 0xFF};
      EXPECT_EQ(minus1, std::vector<uint8_t>(chain[0].key.begin(), chain[0].key.begin() + 4));
      // Position 176 is row 0, the one whose integer is 1.
      const auto one = std::find_if(chain.begin(), chain.end(),
                                    [](const LeafEntry& e) { return e.record == 176; });
      EXPECT_EQ((std::vector<uint8_t>{0x80, 0x00, 0x00, 0x01}),
                std::vector<uint8_t>(one->key.begin(), one->key.begin() + 4));
      // Zeros between the value bytes and the position suffix.
      EXPECT_EQ(std::vector<uint8_t>(30, 0),
                std::vector<uint8_t>(chain[0].key.begin() + 4, chain[0].key.begin() + 34));
    }
  }
  // An entry holds the type letter's character code, the stored size, and the smallest and largest
  // value around an empty item: 73 is 'I', 83 is 'S' and 78 is 'N'. A text column leaves its range
  // empty.
  EXPECT_EQ("73,4,-1,,95", dir.Key("0"));
  EXPECT_EQ("83,40,", dir.Key("1"));
  EXPECT_EQ("78,2,-2,,3", dir.Key("2"));
}

TEST(IndexGenerate, ARecordOf200BytesStartsAt200AndDoublesSortByValue) {
  vektest::IndexDir dir;
  vektest::TestGroup g("SND", 37);  // 148 + 2 + 8 + 42 = 200
  vektest::TestRows rows;
  const double reals[] = {2.5, -12345.678, 0.0, -0.5, 1e-9, 3.25};
  // The text is a constant and the short is 1 in every row, so only the third column tells the
  // records apart.
  for (double d : reals) rows.Add({{0, 0, "x"}, {1}, {0, d}}, Types("SND"));
  uint32_t loaded = 0;
  ASSERT_EQ(ARCCS_OKAY, Load(g, rows, &loaded));
  const auto dat = ReadWholeFile(dir.Dat());
  EXPECT_EQ(200, DumpHeaderAt(dat, 0).reclen);
  EXPECT_EQ(199u + 200u * 6, DumpHeaderAt(dat, 0).numrec);
  EXPECT_EQ("1", dir.Key("BLOCK_MULTIPLIER"));
  const auto ind = ReadWholeFile(dir.Ind());
  bool ok = false;
  const auto chain = DumpLeafChain(ind, 2, &ok);
  ASSERT_TRUE(ok);
  std::vector<double> got;
  for (const LeafEntry& e : chain) {
    uint64_t bits = 0;
    // Rebuilds the double from its big-endian bytes. It starts at byte 192 of the record: 42 for
    // the fixed part, 148 for the text and 2 for the short.
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | dat[e.record + 192 + i];
    got.push_back(std::bit_cast<double>(bits));
  }
  std::vector<double> want(std::begin(reals), std::end(reals));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, got);
  // Positive values with the sign bit set, negative ones with every bit inverted.
  EXPECT_EQ(0x80, chain[2].key[0]);         // 0.0
  // In value order -0.5 is second, after -12345.678. Its first byte 0xBF inverts to 0x40, below
  // the 0x80 that starts 0.0, so negative keys sort before positive ones.
  EXPECT_EQ(0x40, chain[1].key[0] & 0xC0);  // -0.5: ~0xBF...
  EXPECT_EQ("68,8,'-12345.678000',,'3.250000'", dir.Key("2"));
}

TEST(IndexGenerate, ASecondLoadKeepsTheLayoutAndRefreshesEntriesOverTheWholeIndex) {
  vektest::IndexDir dir;
  vektest::TestGroup g("IB");
  vektest::TestRows first, second;
  for (int v : {5, 10, 7}) first.Add({{v}, {v * 1000}}, Types("IB"));
  // 256 is 00 01 00.. least significant byte first, so it comes before 1 in byte order;
  // the entry still names the smallest and largest values.
  for (int64_t v : {int64_t{256}, int64_t{-3}, int64_t{1}}) second.Add({{v}, {v}}, Types("IB"));
  uint32_t loaded = 0;
  ASSERT_EQ(ARCCS_OKAY, Load(g, first, &loaded));
  EXPECT_EQ("73,4,5,,10", dir.Key("0"));
  EXPECT_EQ("66,8,5000,,10000", dir.Key("1"));
  // Overwrites an entry between the loads. If the second load wrote the layout again the marker
  // would be gone; the range entries below must change all the same.
  ArcPROF_WritePrivateProfileString("AAA1", "BLOCK_MULTIPLIER", "sentinel", dir.Seg().c_str());
  ASSERT_EQ(ARCCS_OKAY, Load(g, second, &loaded));
  EXPECT_EQ(3u, loaded);
  EXPECT_EQ("sentinel", dir.Key("BLOCK_MULTIPLIER"));
  EXPECT_EQ("54", dir.Key("DATA_OFFSET"));
  // The range spans both loads: 5, 10, 7 and 256, -3, 1 give -3 to 256. In the second column the
  // largest value, 10000, still comes from the first load.
  EXPECT_EQ("73,4,-3,,256", dir.Key("0"));
  EXPECT_EQ("66,8,-3,,10000", dir.Key("1"));
  const auto dat = ReadWholeFile(dir.Dat());
  EXPECT_EQ(6u, DumpHeaderAt(dat, 0).nument);
  const auto ind = ReadWholeFile(dir.Ind());
  bool ok = false;
  // Both loads' keys are found in a single chain, three from each.
  EXPECT_EQ(6u, DumpLeafChain(ind, 1, &ok).size());
  EXPECT_TRUE(ok);
}

TEST(IndexGenerate, TheCollationKeyStaysInTheKeysRoom) {
  vektest::IndexDir dir;
  vektest::TestGroup g("S");  // stored size 40: room of 70 bytes, key length 74
  vektest::TestRows rows;
  // Two rows get this same text, so their keys agree throughout the 70 bytes of room and only the
  // record position separates them.
  const std::string text(40, '\xe9');  // accents make a sort key longer than the room
  rows.Add({{0, 0, text.c_str()}}, Types("S"));
  rows.Add({{0, 0, text.c_str()}}, Types("S"));
  uint32_t loaded = 0;
  ASSERT_EQ(ARCCS_OKAY, Load(g, rows, &loaded));
  UErrorCode st = U_ZERO_ERROR;
  UCollator* c = ucol_open("", &st);
  const std::u16string u = Latin1ToU16(text);
  // Room enough for the uncut sort key, whose first 70 bytes are what the index must hold.
  std::vector<uint8_t> whole(1024);
  const int32_t n = ucol_getSortKey(c, u.data(), static_cast<int32_t>(u.size()), whole.data(),
                                    static_cast<int32_t>(whole.size()));
  ucol_close(c);
  // Guards the test itself: were the full key to fit in 70 bytes, nothing would be cut and the
  // comparison below would prove little.
  ASSERT_GT(n, 70);
  bool ok = false;
  const auto chain = DumpLeafChain(ReadWholeFile(dir.Ind()), 0, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(2u, chain.size());
  for (const LeafEntry& e : chain) {
    EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.begin() + 70),
              std::vector<uint8_t>(e.key.begin(), e.key.begin() + 70));
    // The position follows at byte 70 even though the sort key was cut, so a long text never
    // pushes it out.
    EXPECT_EQ(e.record, vektest::Be32(e.key, 70));
  }
  EXPECT_LT(chain[0].record, chain[1].record);  // equal values follow record position
}

// A load that fails leaves every file byte for byte as it was, and loads later go on.
TEST(IndexGenerate, AFailedLoadLeavesTheFilesAsTheyWere) {
  // The second load's text and code page vary by case, together with the result expected from it.
  // Code page 1200 is a valid one, but its two-byte characters change the text's stored size and
  // so the record length of the existing files.
  struct Case {
    const char* what;
    const char* text;  // of the second load's third row
    uint32_t codepage;
    ArcCS rc;
  };
  const Case cases[] = {
      {"empty text", "", kLatin1, ARCCS_FAILED},
      {"absent text", nullptr, kLatin1, ARCCS_FAILED},
      {"another code page changes the record length", "abc", 1200, ARCCS_FAILED},
      {"a code page ICU does not know", "abc", 4242424, ARCCS_CONVERTER},
  };
  for (const Case& c : cases) {
    vektest::IndexDir dir;
    vektest::TestGroup g("SI");
    vektest::TestRows first, second;
    for (int i = 0; i < 300; ++i) first.Add({{0, 0, "first"}, {i}}, Types("SI"));
    uint32_t loaded = 0;
    ASSERT_EQ(ARCCS_OKAY, Load(g, first, &loaded));
    // Snapshots taken after a good load; both files are compared whole, so a changed header count
    // or a longer file shows up as well as a changed record.
    const auto dat = ReadWholeFile(dir.Dat()), ind = ReadWholeFile(dir.Ind());
    const std::string entry = dir.Key("1");
    // The case's text sits in row 400 of 500, so for the text cases 400 acceptable rows come
    // before the one that fails and must leave no trace either.
    for (int i = 0; i < 500; ++i)
      second.Add({{0, 0, i == 400 ? c.text : "second"}, {1000 + i}}, Types("SI"));
    // Set to something other than 0 to show that a failed load clears the count.
    loaded = 77;
    EXPECT_EQ(c.rc, Load(g, second, &loaded, c.codepage)) << c.what;
    EXPECT_EQ(0u, loaded);
    EXPECT_EQ(dat, ReadWholeFile(dir.Dat())) << c.what;
    EXPECT_EQ(ind, ReadWholeFile(dir.Ind())) << c.what;
    EXPECT_EQ(entry, dir.Key("1")) << c.what;
    vektest::TestRows third;
    third.Add({{0, 0, "third"}, {-5}}, Types("SI"));
    ASSERT_EQ(ARCCS_OKAY, Load(g, third, &loaded)) << c.what;
    // The range runs from the new -5 to 299 of the first load. Had the failed load's integers,
    // 1000 and up, leaked into it, the largest value would be different. The record count agrees:
    // 300 + 1 = 301.
    EXPECT_EQ("73,4,-5,,299", dir.Key("1"));
    EXPECT_EQ(301u, DumpHeaderAt(ReadWholeFile(dir.Dat()), 0).nument);
  }
}

TEST(IndexGenerate, RefusesWhatItCannotWrite) {
  vektest::IndexDir dir;
  vektest::TestGroup g("I"), bad("IX");
  vektest::TestRows rows, bad_rows;
  rows.Add({{1}}, Types("I"));
  bad_rows.Add({{1}, {2}}, Types("IX"));
  uint32_t loaded = 5;
  // With neither a list nor an array there is nothing to load, which is a success with a count of
  // 0, even though one row is asked for.
  EXPECT_EQ(ARCCS_OKAY,
            ArcDB_IndexGenerate(&g.ag, &g.seg, nullptr, nullptr, 0, 1, &loaded, kLatin1));
  EXPECT_EQ(0u, loaded);
  EXPECT_EQ(ARCCS_FAILED,
            ArcDB_IndexGenerate(nullptr, &g.seg, rows.List(), nullptr, 0, 1, &loaded, kLatin1));
  EXPECT_EQ(ARCCS_FAILED,
            ArcDB_IndexGenerate(&g.ag, nullptr, rows.List(), nullptr, 0, 1, &loaded, kLatin1));
  // More rows than the list holds.
  EXPECT_EQ(ARCCS_FAILED,
            ArcDB_IndexGenerate(&g.ag, &g.seg, rows.List(), nullptr, 0, 2, &loaded, kLatin1));
  // The first column is acceptable and the second, of type 'X', is not; the load as a whole is
  // refused.
  EXPECT_EQ(ARCCS_FAILED, Load(bad, bad_rows, &loaded));
  // Nothing failed left a file behind.
  EXPECT_TRUE(ReadWholeFile(dir.Dat()).empty());
  EXPECT_TRUE(ReadWholeFile(dir.Ind()).empty());
  // An index file without its data file is not this load's to make or remove.
  std::filesystem::create_directories(std::filesystem::path(dir.Ind()).parent_path());
  std::ofstream(dir.Ind()) << "stale";
  EXPECT_EQ(ARCCS_FAILED, Load(g, rows, &loaded));
  // Still the five bytes of "stale": the load neither extended nor removed the file.
  EXPECT_EQ(5u, ReadWholeFile(dir.Ind()).size());
  EXPECT_TRUE(ReadWholeFile(dir.Dat()).empty());
}

// Seven documents lie in blocks of three, the last block holding one. Four rows from row 2 take
// the last document of the first block and all of the second, so the load must cross a block
// boundary; their values are 20 to 50.
TEST(IndexGenerate, ReadsRowsFromAnArrayFromTheFirstRowGiven) {
  vektest::IndexDir dir;
  vektest::TestGroup g("I");
  std::vector<ArcField> vals(7);
  std::vector<ArcDocHandle> handles(7);
  std::vector<ArcDoc> docs(7);
  for (int i = 0; i < 7; ++i) {
    vals[i].i = i * 10;
    std::memset(&handles[i], 0, sizeof handles[i]);
    std::memset(&docs[i], 0, sizeof docs[i]);
    docs[i].flds = &vals[i];
    docs[i].handle = &handles[i];
  }
  ArcDoc* blocks[] = {&docs[0], &docs[3], &docs[6]};
  ArcDocArray array{7, 3, blocks};
  uint32_t loaded = 0;
  ASSERT_EQ(ARCCS_OKAY,
            ArcDB_IndexGenerate(&g.ag, &g.seg, nullptr, &array, 2, 4, &loaded, kLatin1));
  EXPECT_EQ(4u, loaded);
  EXPECT_EQ("73,4,20,,50", dir.Key("0"));
}

// The last argument picks the direction: 0 writes the image, 1 reads it back, 2 succeeds as well
// and 3 is refused.
TEST(SegmentRecords, DocumentHandleImageRoundTrips) {
  ArcDocHandle h{};
  std::memcpy(h.name, "ABCDEFGHIJKL", 12);
  h.off = 0x01020304;
  h.len = 5;
  h.comp_off = 6;
  h.comp_len = 0xFFFFFFFF;
  h.annot = 'Y';
  h.comp_type = 'O';
  h.rid = -2;
  h.pri_nid = 3;
  h.sec_nid = 4;
  std::array<uint8_t, 37> image{};
  ASSERT_EQ(1, ArcSADB_XDRDocHandle(&h, image, 0));
  // Only 11 bytes of the name are stored; the offset follows directly at byte 11, most significant
  // byte first.
  EXPECT_EQ(0, std::memcmp(image.data(), "ABCDEFGHIJK", 11));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(&image[11], &image[15]));
  // The last byte of rid, whose value -2 is FF FF FF FE.
  EXPECT_EQ(0xFE, image[32]);
  ArcDocHandle back{};
  // These two fields are filled beforehand to show what reading does to members the image lacks:
  // the twelfth name byte keeps its 'z', while sec_nid is reset to 0.
  back.name[11] = 'z';
  back.sec_nid = 9;
  ASSERT_EQ(1, ArcSADB_XDRDocHandle(&back, image, 1));
  EXPECT_EQ(0, std::memcmp(back.name, "ABCDEFGHIJKz", 12));
  EXPECT_EQ(h.off, back.off);
  EXPECT_EQ(h.comp_len, back.comp_len);
  EXPECT_EQ(-2, back.rid);
  EXPECT_EQ(3, back.pri_nid);
  EXPECT_EQ(0, back.sec_nid);
  EXPECT_EQ(nullptr, back.extra_info);
  EXPECT_EQ(1, ArcSADB_XDRDocHandle(&h, image, 2));
  EXPECT_EQ(0, ArcSADB_XDRDocHandle(&h, image, 3));
}

TEST(SegmentRecords, FieldValuesAreBigEndianAndTextsBlankFilled) {
  std::array<uint8_t, 16> buf{};
  ArcField f{};
  f.i = -2;
  ASSERT_EQ(1, ArcSADB_XDRField(&f, buf, 0, 'I', 4));
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE}), std::vector<uint8_t>(&buf[0], &buf[4]));
  char text[] = "hello world";
  f.str = text;
  ASSERT_EQ(1, ArcSADB_XDRField(&f, buf, 0, 'S', 8));
  // A size of 8 writes nine bytes: the text cut to eight characters and a zero after them. A
  // shorter text is blank-filled to the size before the zero, so "ab" at size 5 takes six bytes.
  EXPECT_EQ(0, std::memcmp(buf.data(), "hello wo\0", 9));
  f.str = const_cast<char*>("ab");
  ASSERT_EQ(1, ArcSADB_XDRField(&f, buf, 0, 'S', 5));
  EXPECT_EQ(0, std::memcmp(buf.data(), "ab   \0", 6));
  EXPECT_EQ(0, ArcSADB_XDRField(&f, std::span(buf).first(5), 0, 'S', 5));  // no room for the zero
  // Type 'X' is accepted here, though a load with such a column fails; 5 as the third argument is
  // refused even for a valid type.
  EXPECT_EQ(1, ArcSADB_XDRField(&f, buf, 0, 'X', 5));
  EXPECT_EQ(0, ArcSADB_XDRField(&f, buf, 5, 'I', 4));
  struct Size {
    char type;
    int32_t size;
  };
  // Numbers have a size fixed by their type, a text takes the length defined for its field, and
  // 'T' and 'X' give 0. So does a field number past the group's only field.
  for (Size s : {Size{'B', 8}, Size{'D', 8}, Size{'I', 4}, Size{'N', 2}, Size{'S', 12},
                 Size{'T', 0}, Size{'X', 0}}) {
    vektest::TestGroup g(std::string(1, s.type), 12);
    EXPECT_EQ(s.size, ArcDBP_GetFieldSize(&g.ag, 0)) << s.type;
    EXPECT_EQ(0, ArcDBP_GetFieldSize(&g.ag, 1));
  }
}

}  // namespace

namespace {

// Checks order pairwise along the chain instead of against a sorted copy. The generator's fixed
// seed makes each run load the same rows.
TEST(IndexGenerate, LeafChainsOfALargeLoadHoldEveryRecordInOrder) {
  vektest::IndexDir dir;
  vektest::TestGroup g("IS");
  vektest::TestRows rows;
  std::mt19937 gen(3);
  std::vector<std::string> words;
  for (int r = 0; r < 5000; ++r) {
    std::string w;
    // The bound is drawn anew on every pass, but it is at least 1, so a word has one to nine
    // characters before its q. The mix of case, accents and blanks exercises the collation.
    for (int i = 0; i < 1 + static_cast<int>(gen() % 9); ++i) w += "aAbB\xe9\xc9z "[gen() % 8];
    words.push_back(w + "q");
  }
  // Only 400 different integers for 5000 rows, so equal values are certain and the tie rule below
  // gets tested.
  for (int r = 0; r < 5000; ++r)
    rows.Add({{static_cast<int32_t>(gen() % 400) - 200}, {0, 0, words[r].c_str()}}, Types("IS"));
  uint32_t loaded = 0;
  ASSERT_EQ(ARCCS_OKAY, Load(g, rows, &loaded));
  const auto dat = ReadWholeFile(dir.Dat()), ind = ReadWholeFile(dir.Ind());
  const uint32_t reclen = 42 + 4 + 40;
  UErrorCode st = U_ZERO_ERROR;
  UCollator* coll = ucol_open("", &st);
  for (int k = 0; k < 2; ++k) {
    bool ok = false;
    const auto chain = DumpLeafChain(ind, k, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(5000u, chain.size());
    std::set<uint32_t> records;
    for (size_t i = 0; i < chain.size(); ++i) {
      records.insert(chain[i].record);
      if (i == 0) continue;
      // Maps a position back to its row: with records of 86 bytes the first is at 172, and 172 /
      // 86 - 2 = 0.
      const uint32_t a = chain[i - 1].record / reclen - 2;  // two slots before record 0
      const uint32_t b = chain[i].record / reclen - 2;
      int order = 0;
      if (k == 0) {
        // Integers are read from the data file at the position the key names, so this also shows
        // that the key points at a record holding its value.
        const auto va = static_cast<int32_t>(vektest::Be32(dat, chain[i - 1].record + 42));
        const auto vb = static_cast<int32_t>(vektest::Be32(dat, chain[i].record + 42));
        order = va < vb ? -1 : va > vb ? 1 : 0;
      } else {
        const std::u16string ua = Latin1ToU16(words[a]), ub = Latin1ToU16(words[b]);
        order = ucol_strcoll(coll, ua.data(), static_cast<int32_t>(ua.size()), ub.data(),
                             static_cast<int32_t>(ub.size()));
      }
      ASSERT_LE(order, 0) << k << " at " << i;
      // Equal values must follow strictly rising positions, which also rules out the same record
      // twice in a row.
      if (order == 0) {
        ASSERT_LT(chain[i - 1].record, chain[i].record);
      }
    }
    // A set drops repeats, so 5000 positions from 5000 entries mean that no record is listed twice
    // and none is left out.
    EXPECT_EQ(5000u, records.size());
  }
  ucol_close(coll);
}

}  // namespace
