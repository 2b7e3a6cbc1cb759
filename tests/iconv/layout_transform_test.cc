// The layout transform: sizes, E2BIG, continued transforms, reversal and its maps,
// diacritics, lam-alef expansion, and each page table against ICU (glibc's iconv(3) for
// 1046), the layout's own changes to the tables the only exceptions.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout.h"
#include "layout_tables.h"
#include "layout_testing.h"

namespace vek::layout::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks what the byte and wide transforms write, report and refuse, then compares the single-byte
// tables with outside converters and sends their characters back through the transform. Most tests
// get a configured layout here, holding the input code page, the shape charset of the output and a
// pair of values for each descriptor. The size argument goes in as room and comes back as length,
// so tests reset it between calls. State carried from one call to the next lives in the layout
// object, and a null input ends it. Oracle supplies the expected character for a table entry, or
// nothing when it has none.
Layout Object(int locale, const char* charset, int type_in, int type_out, int orient_in,
              int orient_out) {
  Layout l = Create(locale);
  EXPECT_TRUE(l);
  if (!l) return l;
  // The value list needs a writable pointer, hence the copy of the literal; the list ends with a
  // zero name.
  std::string cs = charset;
  LayoutValueRec v[] = {{kLayoutShapeCharset, cs.data()}, {0, nullptr}};
  int index = 0;
  EXPECT_EQ(0, m_setvalues_layout(l.get(), v, &index));
  EXPECT_EQ(0, Set(l.get(), kLayoutTypeOfText, {type_in, type_out}));
  EXPECT_EQ(0, Set(l.get(), kLayoutOrientation, {orient_in, orient_out}));
  // From here on input and output values are equal, so mirroring, shaping and digit choice ask for
  // no change, and a test sees only the effects of type, orientation and charset.
  EXPECT_EQ(0, Set(l.get(), kLayoutSwapping, {kSwappingNo, kSwappingNo}));
  EXPECT_EQ(0, Set(l.get(), kLayoutTextShaping, {kShNominal, kShNominal}));
  EXPECT_EQ(0, Set(l.get(), kLayoutNumerals, {kNumNominal, kNumNominal}));
  return l;
}

TEST(LayoutTransform, VisualRightToLeftToLeftToRightReverses) {
  // Both sides are visual, so the whole line flips, digits included: 41 42 43 40 F1 F2 becomes F2
  // F1 40 43 42 41. Both sides are also page 424, which lets the bytes be compared directly.
  Layout l = Object(424, "424", kTextVisual, kTextVisual, kOrientRtl, kOrientLtr);
  const std::string in = "\x41\x42\x43\x40\xF1\xF2";  // Hebrew alef to gimel, blank, 1, 2
  Bytes out(in.size());
  std::vector<size_t> to_out(in.size());
  std::vector<uint8_t> levels(in.size());
  size_t size = out.size();
  ASSERT_EQ(0, m_transform_layout(l.get(), in.data(), in.size(), out.data(), &size, to_out.data(),
                                  nullptr, levels.data(), nullptr));
  EXPECT_EQ(Bytes(in.rbegin(), in.rend()), out);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(in.size() - 1 - i, to_out[i]);
    // The digits report level 1 like the letters, because visual input is one right-to-left run;
    // implicit reordering would put them at level 2.
    EXPECT_EQ(1, levels[i]);
  }
}

TEST(LayoutTransform, SizesAndContinuation) {
  Layout l = Object(1255, "1255", kTextImplicit, kTextImplicit, kOrientLtr, kOrientLtr);
  char out[8] = {};
  size_t size = 0;
  // Zero room turns the call into a question about length: it succeeds and reports the 5 bytes
  // needed instead of failing with E2BIG.
  ASSERT_EQ(
      0, m_transform_layout(l.get(), "abcde", 5, out, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(5u, size) << "a size request";
  size = 0;
  // kLayoutToNul stands in for the length, so the end is found at the terminator. A null output is
  // accepted here because the room is zero; with room 4, further down, it is an error.
  ASSERT_EQ(0, m_transform_layout(l.get(), "abcde", kLayoutToNul, nullptr, &size, nullptr, nullptr,
                                  nullptr, nullptr));
  EXPECT_EQ(5u, size);
  // Too little room: what fits, then E2BIG.
  size = 3;
  // Cleared first, so that a value left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(
      -1, m_transform_layout(l.get(), "abcde", 5, out, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E2BIG, errno);
  // After E2BIG the size is the count written, not the count needed.
  EXPECT_EQ(3u, size);
  EXPECT_EQ(0, std::memcmp(out, "abc", 3));
  // Resuming at an input position, which advances.
  size_t index = 2;
  size = sizeof out;
  // The length is still that of the whole text, not of the rest. Starting at index 2, the call
  // writes 5 - 2 = 3 bytes at the start of the output and moves the index to 5.
  ASSERT_EQ(0,
            m_transform_layout(l.get(), "abcde", 5, out, &size, nullptr, nullptr, nullptr, &index));
  EXPECT_EQ(3u, size);
  EXPECT_EQ(0, std::memcmp(out, "cde", 3));
  EXPECT_EQ(5u, index);
  // A null input ends a continued transform; an empty one writes nothing.
  EXPECT_EQ(
      0, m_transform_layout(l.get(), nullptr, 0, out, &size, nullptr, nullptr, nullptr, nullptr));
  size = sizeof out;
  EXPECT_EQ(0, m_transform_layout(l.get(), "", 0, out, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, size);
  // A null output buffer.
  size = 4;
  errno = 0;
  EXPECT_EQ(
      -1, m_transform_layout(l.get(), "ab", 2, nullptr, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  // The wide entry point rejects a missing size pointer in the same way, even though the output
  // buffer is there.
  EXPECT_EQ(-1, m_wtransform_layout(l.get(), reinterpret_cast<const ArcUniCode*>(u"ab"), 2, out,
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(EINVAL, errno);
}

TEST(LayoutTransform, ContinuedReorderingKeepsItsState) {
  // Two calls on one object: the second continues the first's base level until a null
  // input ends the transform.
  Layout l = Object(13488, "13488", kTextImplicit, kTextVisual, kOrientContextual, kOrientLtr);
  // Hebrew goes first so that the contextual orientation settles on base level 1. Latin text then
  // gets level 2, the next even level, whereas on its own it would choose base level 0, as the
  // third call shows.
  const ArcUniCode heb[] = {0x05D0, 0x05D1};
  const ArcUniCode lat[] = {'a', ' ', 'b'};
  ArcUniCode out[4];
  uint8_t levels[3];
  size_t size = 4;
  ASSERT_EQ(0, m_wtransform_layout(l.get(), heb, 2, out, &size, nullptr, nullptr, levels, nullptr));
  EXPECT_EQ(1, levels[0]) << "contextual: a right-to-left paragraph";
  // Each call overwrites the size with the units it wrote, so the room has to be restored before
  // the next one.
  size = 4;
  ASSERT_EQ(0, m_wtransform_layout(l.get(), lat, 3, out, &size, nullptr, nullptr, levels, nullptr));
  EXPECT_EQ(2, levels[0]) << "still the right-to-left paragraph";
  m_wtransform_layout(l.get(), nullptr, 0, out, &size, nullptr, nullptr, nullptr, nullptr);
  size = 4;
  ASSERT_EQ(0, m_wtransform_layout(l.get(), lat, 3, out, &size, nullptr, nullptr, levels, nullptr));
  EXPECT_EQ(0, levels[0]) << "a new left-to-right paragraph";
}

TEST(LayoutTransform, DiacriticsLeaveTheCopyNotTheCallersText) {
  // 1256: beh, shadda (0xF8, kept), fatha (0xF3), beh; to 420 the fatha leaves and a blank
  // (0x40 in 420) takes the freed end.
  Layout l = Preset(1256, 420);
  ASSERT_TRUE(l);
  char in[] = "\xC8\xF8\xF3\xC8";
  const std::string before(in, 4);
  Bytes out(8);
  size_t size = out.size();
  ASSERT_EQ(
      0, m_transform_layout(l.get(), in, 4, out.data(), &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(before, std::string(in, 4)) << "the caller's text is left alone";
  ASSERT_EQ(4u, size);
  out.resize(size);
  // Exactly one blank means that the fatha alone was dropped; losing the shadda as well would
  // leave two.
  EXPECT_EQ(1, std::count(out.begin(), out.end(), 0x40));
  // Every diacritic of each page goes, consecutive ones included; the shadda stays.
  struct Case {
    int page;
    std::string text;  // a letter, two diacritics, the shadda
  };
  const Case cases[] = {
      {1256, "\xC8\xF0\xF1\xF8"},
      {1089, "\xC8\xEB\xEC\xF1"},
      {1046, "\xC8\xF2\xEB\xF1"},
  };
  for (const Case& c : cases) {
    // The target is 864, whose blank is 0x20, unlike the 0x40 of 420. Letter, two diacritics and
    // shadda should come out as letter, shadda, blank, blank, the length unchanged.
    Layout x = Object(c.page, "864", kTextImplicit, kTextImplicit, kOrientRtl, kOrientRtl);
    Bytes o(8);
    size_t n = o.size();
    ASSERT_EQ(0, m_transform_layout(x.get(), c.text.data(), c.text.size(), o.data(), &n, nullptr,
                                    nullptr, nullptr, nullptr));
    ASSERT_EQ(c.text.size(), n);
    EXPECT_NE(0x20, o[1]) << c.page << ": the shadda stays";
    EXPECT_EQ(0x20, o[2]) << c.page << ": the fillers close the text";
    EXPECT_EQ(0x20, o[3]) << c.page;
  }
  // Visual left-to-right text closes towards its end: the filler goes first.
  Layout v = Object(1256, "420", kTextVisual, kTextVisual, kOrientLtr, kOrientLtr);
  Bytes o(4);
  size_t n = o.size();
  // Beh, fatha, beh: the first beh moves right into the freed place, leaving the filler at o[0]
  // and the letters at o[1] and o[2].
  ASSERT_EQ(0, m_transform_layout(v.get(), "\xC8\xF3\xC8", 3, o.data(), &n, nullptr, nullptr,
                                  nullptr, nullptr));
  EXPECT_EQ(0x40, o[0]);
  EXPECT_NE(0x40, o[1]);
}

TEST(LayoutTransform, LamAlefExpandsWithRoom) {
  Layout l = Object(13488, "1256", kTextImplicit, kTextImplicit, kOrientRtl, kOrientRtl);
  // One unit in, two bytes out: 1256 has no lam-alef ligature, so the text grows when the buffer
  // allows it.
  const ArcUniCode lig[] = {0xFEFB};
  uint8_t out[4] = {};
  size_t size = 4;
  ASSERT_EQ(0,
            m_wtransform_layout(l.get(), lig, 1, out, &size, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(2u, size);
  EXPECT_EQ(0xE1, out[0]) << "lam";
  EXPECT_EQ(0xC7, out[1]) << "alef";
  size = 1;
  ASSERT_EQ(0,
            m_wtransform_layout(l.get(), lig, 1, out, &size, nullptr, nullptr, nullptr, nullptr));
  // With room for one byte the call still returns 0, not E2BIG: expansion is given up instead of
  // the text being cut.
  EXPECT_EQ(1u, size) << "without room the length stays";
}

// Each table against its oracle: ICU, or glibc for 1046 and the compiled mapping file for
// 425.
std::optional<ArcUniCode> Oracle(int page, uint8_t b) {
  if (page == 1046) {
    // UTF-16LE names its byte order, so no byte order mark precedes the character.
    iconv_t cd = iconv_open("UTF-16LE", "IBM1046");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in = static_cast<char>(b);
    char out[4];
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv lowers ol by what it writes: 4 - 2 = 2 left means exactly one UTF-16 unit. A missing
    // converter also gives nullopt, which the table test reads as an undefined byte, so mapped
    // bytes then fail there.
    if (r == static_cast<size_t>(-1) || ol != 2) return std::nullopt;
    return static_cast<ArcUniCode>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1])
                                                                      << 8);
  }
  UErrorCode err = U_ZERO_ERROR;
  // The deleter closes the converter on each return path. Page 425 is loaded from the test's own
  // converter directory, the others from ICU's data under their windows- or ibm- names.
  std::unique_ptr<UConverter, void (*)(UConverter*)> c(
      page == 425                    ? ucnv_openPackage(VEK_ICONV_CNV_DIR, "cp425", &err)
      : page == 1255 || page == 1256 ? ucnv_open(("windows-" + std::to_string(page)).c_str(), &err)
                                     : ucnv_open(("ibm-" + std::to_string(page)).c_str(), &err),
      ucnv_close);
  if (U_FAILURE(err)) return std::nullopt;
  // By default ICU replaces an undefined byte with U+FFFD and reports success; stopping turns it
  // into an error, and so into nullopt.
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  UChar out[4];
  char in = static_cast<char>(b);
  int32_t n = ucnv_toUChars(c.get(), out, 4, &in, 1, &err);
  if (U_FAILURE(err) || n != 1) return std::nullopt;
  return out[0];
}

bool IsPresentationOf(ArcUniCode form, ArcUniCode base) {
  // The range test has to come first, since it keeps the index into convertFEto06 between 0 and
  // 0x8C.
  return form >= 0xFE70 && form <= 0xFEFC && convertFEto06[form - 0xFE70] == base;
}

TEST(LayoutTables, EveryPageAgainstItsOracle) {
  // Listed in the order of the tables' first index. 864 stands at 2 and at 11, and only table 2
  // may answer with base letters; table 11 has to match ICU exactly.
  const int pages[12] = {420, 425, 864, 1046, 1089, 1256, 424, 862, 856, 916, 1255, 864};
  for (int t = 0; t < 12; ++t) {
    for (int b = 0; b < 256; ++b) {
      ArcUniCode mine = FromSingleByteToUnicode[t][b];
      std::optional<ArcUniCode> want = Oracle(pages[t], static_cast<uint8_t>(b));
      // The marks and embeddings at the bytes where the Hebrew pages carry them.
      bool mark424 = t == 6 && (b == 0xDB || b == 0xDC || b == 0xDD || b >= 0xFB) && b != 0xFF;
      bool mark916 = t == 9 && (b == 0xFD || b == 0xFE);
      if (mark424 || mark916) {
        // Any directional mark or embedding passes, so these bytes are checked for their kind, not
        // for an exact value.
        EXPECT_TRUE(mine == 0x200E || mine == 0x200F || (mine >= 0x202A && mine <= 0x202E))
            << pages[t] << " byte " << b;
        continue;
      }
      if (!want) {
        EXPECT_EQ(0x1A, mine) << pages[t] << " byte " << b << ": undefined";
        continue;
      }
      // 864: a letter with one form on the page reads as its base letter.
      bool base864 = t == 2 && IsPresentationOf(*want, mine);
      if (!base864) {
        EXPECT_EQ(*want, mine) << pages[t] << " byte " << b;
      }
    }
  }
}

TEST(LayoutTables, EveryMappedByteComesBack) {
  const int pages[11] = {420, 425, 864, 1046, 1089, 1256, 424, 862, 856, 916, 1255};
  for (int t = 0; t < 11; ++t) {
    // UCS-2 to the page with no layout work in between.
    Layout l = Object(13488, std::to_string(pages[t]).c_str(), kTextVisual, kTextVisual, kOrientLtr,
                      kOrientLtr);
    Units in;
    std::vector<int> bytes;
    for (int b = 0; b < 256; ++b) {
      ArcUniCode u = FromSingleByteToUnicode[t][b];
      bool diacritic = (u >= 0x064B && u <= 0x0652) || (u >= 0xFE70 && u <= 0xFE7F);
      // Undefined bytes have no character to send. Diacritics are left out for 420 and 864 because
      // the transform drops them for those pages, which would shift later output and break the
      // pairing of in[k] with out[k].
      if (u == 0x1A || ((t == 0 || t == 2) && diacritic)) continue;
      in.push_back(u);
      // Skipped bytes make k differ from the byte value, so the original byte is kept for the
      // failure message.
      bytes.push_back(b);
    }
    Bytes out(in.size());
    size_t size = out.size();
    ASSERT_EQ(0, m_wtransform_layout(l.get(), in.data(), in.size(), out.data(), &size, nullptr,
                                     nullptr, nullptr, nullptr));
    ASSERT_EQ(in.size(), size);
    // Characters are compared, not bytes: where a page holds the same character twice, either byte
    // may come back.
    for (size_t k = 0; k < in.size(); ++k)
      EXPECT_EQ(in[k], FromSingleByteToUnicode[t][out[k]])
          << pages[t] << " byte " << bytes[k] << " came back as " << int{out[k]};
  }
}

}  // namespace
}  // namespace vek::layout::testing
