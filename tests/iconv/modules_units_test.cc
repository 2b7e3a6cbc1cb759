// The leaf modules' unit-count entry points (UCS-2 counted in units, answers as error
// numbers) and their size query: an output size of 0 answers what the input needs, writes
// nothing and leaves the shift state, so that a conversion into exactly that much space
// then succeeds.

#include <gtest/gtest.h>

#include <cerrno>

#include "modules_testing.h"
#include "ucs_module.h"

namespace vek::iconv::modtest {
namespace {

_UconvObject* Object(const Conv& c) { return &AsUcsInstance(c.get())->object; }

// The two bytes of U+6F22 in code page 939's double-byte state, from ICU.
Bytes Kanji939() {
  auto b = Icu("ibm-939").FromUcs2(u"\u6F22");  // 0E hi lo 0F
  return b && b->size() == 4 ? Bytes{(*b)[1], (*b)[2]} : Bytes{};
}

TEST(UnitEntryPoints, FromUcs2SizeQueryGivesTheBytesTheConversionWrites) {
  struct Case {
    const char* to;
    std::u16string in;
    size_t size;  // bytes up to where the conversion stops
    int answer;
  };
  const Case cases[] = {
      {"ZEL-850", u"A\u00E9", 2, 0},
      {"UTF-8", u"A\u00E9\u20AC", 6, 0},
      {"ZEL-954", u"A\u6F22", 3, 0},
      {"ZEL-939", u"A\u6F22B", 6, 0},  // A, shift-out, two bytes, shift-in, B
      {"ZEL-939", u"A\u6F22", 4, 0},   // ends in the double-byte state
      {"ZEL-850@sub=none", u"A\u4E00B", 1, EILSEQ},
      {"ZEL-850", u"", 0, 0},
  };
  auto pri = MakeStartup();
  for (const Case& c : cases) {
    Conv conv(pri.get(), c.to, "UCS-2");
    ASSERT_TRUE(conv.ok()) << c.to;
    _UconvObject* obj = Object(conv);
    const auto* in = reinterpret_cast<const XQUniChar*>(c.in.data());
    size_t left = c.in.size(), room = 0, subs = 0;
    EXPECT_EQ(c.answer, obj->uconv_from_ucs(obj, &in, &left, nullptr, &room, &subs)) << c.to;
    EXPECT_EQ(c.size, room) << c.to;
    EXPECT_EQ(c.in.size(), left) << c.to;
    EXPECT_EQ(reinterpret_cast<const XQUniChar*>(c.in.data()), in) << c.to;
    if (c.answer != 0) continue;
    // From the start of a text: the query, then the conversion into exactly that room
    // (twice, so that a text left in the double-byte state is ended by the start call).
    for (int round = 0; round < 2; ++round) {
      in = reinterpret_cast<const XQUniChar*>(c.in.data());
      left = c.in.size();
      room = 0;
      ASSERT_EQ(0, xqiconv(conv.get(), nullptr, nullptr, nullptr, nullptr));
      ASSERT_EQ(0, obj->uconv_from_ucs(obj, &in, &left, nullptr, &room, &subs));
      ASSERT_EQ(c.size, room);
      Bytes out(c.size + 1);
      uint8_t* op = out.data();
      room = c.size;
      EXPECT_EQ(0, obj->uconv_from_ucs(obj, &in, &left, &op, &room, &subs)) << c.to;
      EXPECT_EQ(0u, left) << c.to;
      EXPECT_EQ(0u, room) << c.to;
      EXPECT_EQ(c.size, static_cast<size_t>(op - out.data())) << c.to;
    }
  }
}

TEST(UnitEntryPoints, ToUcs2SizeQueryGivesTheUnitsTheConversionWrites) {
  const Bytes kanji = Kanji939();
  ASSERT_EQ(2u, kanji.size());
  const Bytes shifted{0x0E, kanji[0], kanji[1], 0x0F, 0xC1};
  struct Case {
    const char* from;
    int mode;
    Bytes in;
    size_t size;  // units up to where the conversion stops
    int answer;
  };
  const Case cases[] = {
      {"ZEL-850", 'N', {0x41, 0x82}, 2, 0},
      {"UTF-8", 'N', {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 3, 0},
      {"ZEL-939", 'N', shifted, 2, 0},
      {"ZEL-939", '1', shifted, 4, 0},
      {"ZEL-939", '3', shifted, 4, 0},
      {"ZEL-939", 'N', {0x0E, kanji[0], kanji[1]}, 1, 0},  // ends in the double-byte state
      {"ZEL-932", 'N', {0x41, 0x81}, 1, EINVAL},
      {"ZEL-939", 'N', {0xC1, 0x0F}, 1, EILSEQ},
      {"UTF-8", 'N', {0x41, 0xE2, 0x82}, 1, EINVAL},
      {"UTF-8", 'N', {0x80}, 0, EILSEQ},
  };
  auto pri = MakeStartup();
  for (const Case& c : cases) {
    Conv conv(pri.get(), "UCS-2", c.from, c.mode);
    ASSERT_TRUE(conv.ok()) << c.from;
    _UconvObject* obj = Object(conv);
    const uint8_t* in = c.in.data();
    size_t left = c.in.size(), room = 0, subs = 0;
    EXPECT_EQ(c.answer, obj->uconv_to_ucs(obj, &in, &left, nullptr, &room, &subs))
        << c.from << " " << Hex(c.in);
    EXPECT_EQ(c.size, room) << c.from << " " << Hex(c.in);
    EXPECT_EQ(c.in.size(), left);
    EXPECT_EQ(c.in.data(), in);
    if (c.answer != 0) continue;
    for (int round = 0; round < 2; ++round) {
      in = c.in.data();
      left = c.in.size();
      room = 0;
      ASSERT_EQ(0, xqiconv(conv.get(), nullptr, nullptr, nullptr, nullptr));
      ASSERT_EQ(0, obj->uconv_to_ucs(obj, &in, &left, nullptr, &room, &subs));
      ASSERT_EQ(c.size, room);
      std::u16string out(c.size + 1, u'\0');
      auto* op = reinterpret_cast<XQUniChar*>(out.data());
      room = c.size;
      EXPECT_EQ(0, obj->uconv_to_ucs(obj, &in, &left, &op, &room, &subs)) << c.from;
      EXPECT_EQ(0u, left) << c.from;
      EXPECT_EQ(0u, room) << c.from;
      EXPECT_EQ(c.size, static_cast<size_t>(op - reinterpret_cast<XQUniChar*>(out.data())));
    }
  }
}

TEST(UnitEntryPoints, StopsAnswerErrorNumbersAndKeepTheirPlace) {
  auto pri = MakeStartup();
  Conv from(pri.get(), "ZEL-939", "UCS-2");
  _UconvObject* obj = Object(from);
  const std::u16string text = u"A\u6F22";
  const auto* in = reinterpret_cast<const XQUniChar*>(text.data());
  size_t left = text.size(), room = 3, subs = 0;
  uint8_t buf[3];
  uint8_t* op = buf;
  // A fits; the ideograph with its shift-out needs three bytes of the two left.
  EXPECT_EQ(E2BIG, obj->uconv_from_ucs(obj, &in, &left, &op, &room, &subs));
  EXPECT_EQ(1u, left);
  EXPECT_EQ(2u, room);
  EXPECT_EQ(1, op - buf);
  Conv sub(pri.get(), "ZEL-850", "UCS-2");
  obj = Object(sub);
  const std::u16string han = u"\u4E00\u4E01";
  in = reinterpret_cast<const XQUniChar*>(han.data());
  left = han.size();
  room = sizeof buf;
  op = buf;
  EXPECT_EQ(0, obj->uconv_from_ucs(obj, &in, &left, &op, &room, &subs));
  EXPECT_EQ(2u, subs);
  EXPECT_EQ(EBADF, obj->uconv_from_ucs(obj, nullptr, &left, &op, &room, &subs));
}

}  // namespace
}  // namespace vek::iconv::modtest
