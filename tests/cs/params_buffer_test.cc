// Parameter buffer format: look-ups, edits and deletions on texts of sections and entries,
// the capacity every writer keeps to, the 420 header rewrite, view-name forms, and the
// delimiters of EBCDIC client code pages (ICU is the oracle of their bytes).
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "arcparms.h"
#include "parms_buffer.h"
#include "xdr_testing.h"

namespace {

using namespace vek::parms;

// Selects the function that Apply runs. The first four work on the text of the case; the two
// view-name conversions ignore it and take their input from a.
enum class Op { kFind, kSet, kDeleteSection, kFix, kToInt, kToExt };

// One row of the table. Fields that an operation does not use are null, and text is always set
// because Apply copies it first.
struct Case {
  const char* what;
  const char* text;
  Op op;
  const char* a;       // section, or the view name, or the code page of kFix
  const char* b;       // key
  const char* c;       // value
  const char* expect;  // value found (null: none), or the text afterwards
};

// Ample for every row of the table, so none of them can fail for lack of room; the capacity rules
// have a test of their own with tight buffers.
constexpr size_t kCallerBuffer = 32700;

std::string Apply(const Case& c) {
  std::vector<char> buf(kCallerBuffer, '\0');
  std::strcpy(buf.data(), c.text);
  switch (c.op) {
    case Op::kFind: {
      // The result of FindSection is passed on unchecked, so a section that does not exist has to
      // come out as an entry not found.
      const char* v = FindEntry(FindSection(buf.data(), c.a), c.b);
      return v == nullptr ? "<none>" : std::string(ValueAt(v));
    }
    case Op::kSet:
      // A failing code is recorded, but the text is still returned and compared, so a failing row
      // shows both.
      EXPECT_EQ(PARMS_RC_OKAY, AddOrReplaceEntry(buf.data(), buf.size(), c.a, c.b, c.c)) << c.what;
      break;
    case Op::kDeleteSection:
      DeleteSection(buf.data(), c.a);
      break;
    case Op::kFix:
      ParmsFixBuffer(buf.data(), static_cast<ArcIconvCP>(std::stoul(c.a)));
      break;
    case Op::kToInt:
    case Op::kToExt: {
      char out[32];
      ConvertViewName(c.a, c.op == Op::kToInt ? EXT_TO_INT : INT_TO_EXT, out, sizeof out);
      return out;
    }
  }
  return buf.data();
}

// A header counts only if it begins its line, closes on that same line and ends with LF; a
// section's body runs to the next header of either style. New entries go directly below their
// header, replaced values stay in place and new sections go to the end.
TEST(ParmsBuffer, ReadsAndEditsTextsAsTheFormatDefines) {
  // Where the text lacks its final LF, one has to be added first, or K=1 and [B] would become one
  // line. A header at the very end without LF is completed when an entry is added, but the 420
  // rewrite leaves it alone. The view names are split into two literals because the digits after
  // \x01 would otherwise be read as part of the escape.
  const Case cases[] = {
      {"an entry on an empty text brings its header", "", Op::kSet, "S", "K", "V", "[S]\nK=V\n"},
      {"a new entry goes on top of its section", "[S]\nA=1\n", Op::kSet, "S", "B", "2",
       "[S]\nB=2\nA=1\n"},
      {"a replaced value keeps its place", "[S]\nB=2\nA=1\n", Op::kSet, "S", "A", "333",
       "[S]\nB=2\nA=333\n"},
      {"a shorter value", "[S]\nA=long value\nB=2\n", Op::kSet, "S", "A", "", "[S]\nA=\nB=2\n"},
      {"only its own section's key is replaced", "[A]\nK=1\n[B]\nK=2\n", Op::kSet, "B", "K", "9",
       "[A]\nK=1\n[B]\nK=9\n"},
      {"a new section is appended", "[A]\nK=1\n", Op::kSet, "B", "K", "2", "[A]\nK=1\n[B]\nK=2\n"},
      {"a last line without LF ends before a new header", "[A]\nK=1", Op::kSet, "B", "L", "2",
       "[A]\nK=1\n[B]\nL=2\n"},
      {"a header at the end without its LF gets it", "[A]\nK=1\n[B]", Op::kSet, "B", "L", "2",
       "[A]\nK=1\n[B]\nL=2\n"},
      {"a value at the end of the text is replaced", "[A]\nK=1", Op::kSet, "A", "K", "22",
       "[A]\nK=22"},
      {"a value holding =", "[S]\nK=a=b=\n", Op::kFind, "S", "K", nullptr, "a=b="},
      {"CC is not CCX", "[S]\nCCX=1\n", Op::kFind, "S", "CC", nullptr, "<none>"},
      {"cc is not CC", "[S]\nCC=1\n", Op::kFind, "S", "cc", nullptr, "<none>"},
      {"CC after CCX", "[S]\nCCX=1\nCC=2\n", Op::kFind, "S", "CC", nullptr, "2"},
      {"lines without = are passed over", "[S]\nnoise\nK=1\n", Op::kFind, "S", "K", nullptr, "1"},
      {"a section ends at the next header", "[A]\n[B]\nK=1\nL=2\n", Op::kFind, "A", "K", nullptr,
       "<none>"},
      {"nor is its last key seen", "[A]\n[B]\nK=1\nL=2\n", Op::kFind, "A", "L", nullptr, "<none>"},
      {"the later section has it", "[A]\n[B]\nK=1\nL=2\n", Op::kFind, "B", "L", nullptr, "2"},
      {"a body ends at an alternate header too", "[A]\n>B<\nK=1\n", Op::kFind, "A", "K", nullptr,
       "<none>"},
      {"a header must begin its line", "x[A]\nK=1\n", Op::kFind, "A", "K", nullptr, "<none>"},
      {"and end with its LF", "[A] \nK=1\n", Op::kFind, "A", "K", nullptr, "<none>"},
      {"a CR belongs to the line", "[A]\r\nK=1\n", Op::kFind, "A", "K", nullptr, "<none>"},
      {"a prefix of a name is not the name", "[AB]\nK=1\n", Op::kFind, "A", "K", nullptr, "<none>"},
      {"a header split over two lines is none", "[A\n[B]\nK=1\n", Op::kFind, "B", "K", nullptr,
       "1"},
      {"the alternate style reads the same", ">A<\nK=1\n", Op::kFind, "A", "K", nullptr, "1"},
      {"the normal style is preferred", ">A<\nK=alt\n[A]\nK=normal\n", Op::kFind, "A", "K", nullptr,
       "normal"},
      {"a value runs to the end of the text", "[A]\nK=end", Op::kFind, "A", "K", nullptr, "end"},
      {"the last section deleted", "[A]\nK=1\n[B]\nL=2\nM=3\n", Op::kDeleteSection, "B", nullptr,
       nullptr, "[A]\nK=1\n"},
      {"a middle section deleted", "[A]\nK=1\n[B]\nL=2\n[C]\nM=3\n", Op::kDeleteSection, "B",
       nullptr, nullptr, "[A]\nK=1\n[C]\nM=3\n"},
      {"an alternate-style section deleted", "[A]\nK=1\n>B<\nL=2\n", Op::kDeleteSection, "B",
       nullptr, nullptr, "[A]\nK=1\n"},
      {"a missing section leaves the text", "[A]\nK=1\n", Op::kDeleteSection, "B", nullptr, nullptr,
       "[A]\nK=1\n"},
      {"420 rewrites headers, not values", "[V1]\nK=[x]\n[V2]\nL=1\n", Op::kFix, "420", nullptr,
       nullptr, ">V1<\nK=[x]\n>V2<\nL=1\n"},
      {"420 leaves lines that are no header", "x[V1]\n[V1]y\n[V1]", Op::kFix, "420", nullptr,
       nullptr, "x[V1]\n[V1]y\n[V1]"},
      {"another page leaves the text", "[V1]\nK=[x]\n", Op::kFix, "850", nullptr, nullptr,
       "[V1]\nK=[x]\n"},
      {"view names store , as 0x01", "", Op::kToInt, "Sales,2004,Q1", nullptr, nullptr,
       "Sales\x01"
       "2004\x01Q1"},
      {"and show it again", "", Op::kToExt,
       "Sales\x01"
       "2004\x01Q1",
       nullptr, nullptr, "Sales,2004,Q1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expect, Apply(c)) << c.what;
}

// B goes on top of A, giving B=2 before A=1; the third call then replaces the value of A where it
// stands instead of adding a second A.
TEST(ParmsBuffer, TwoEntriesThenAReplacementKeepTheirOrder) {
  char buf[64] = "";
  ASSERT_EQ(PARMS_RC_OKAY, AddOrReplaceEntry(buf, sizeof buf, "S", "A", "1"));
  ASSERT_EQ(PARMS_RC_OKAY, AddOrReplaceEntry(buf, sizeof buf, "S", "B", "2"));
  ASSERT_EQ(PARMS_RC_OKAY, AddOrReplaceEntry(buf, sizeof buf, "S", "A", "3"));
  EXPECT_STREQ("[S]\nB=2\nA=3\n", buf);
}

// Every writer keeps to the caller's capacity: a result that would not fit leaves the text as
// it was. The buffer is exactly that size, so a write past it is an address-sanitizer fault.
TEST(ParmsBuffer, WritersRefuseWhatWouldNotFitAndChangeNothing) {
  // A section name of 37 bytes is accepted and one of 38 refused. The 64-byte buffer has room for
  // both, so the answer depends on the name alone.
  const std::string name37(37, 'N');
  // buf_size counts the terminating zero. "[S]\nK=V\n" is 8 characters, so 9 bytes are enough and
  // 8 are not.
  struct Row {
    const char* what;
    const char* text;
    size_t buf_size;
    std::string section, key, value;
    ParmsRC rc;
    const char* after;  // null: the text unchanged
  };
  // In the half-written row the new header alone would fit, 8 + 4 + 1 = 13 of 16 bytes, but with
  // its entry the text needs 17. The room for both must therefore be checked before the header is
  // written. In the rows without a terminator the text fills the buffer completely, and the writer
  // has to notice that before it searches.
  const Row rows[] = {
      {"exactly fits", "", 9, "S", "K", "V", PARMS_RC_OKAY, "[S]\nK=V\n"},
      {"one byte short", "", 8, "S", "K", "V", PARMS_RC_NO_ROOM, nullptr},
      {"a longer value fits", "[S]\nK=1\n", 10, "S", "K", "22", PARMS_RC_OKAY, "[S]\nK=22\n"},
      {"a longer value does not", "[S]\nK=1\n", 9, "S", "K", "22", PARMS_RC_NO_ROOM, nullptr},
      {"a shorter value in a full buffer", "[S]\nK=12\n", 10, "S", "K", "", PARMS_RC_OKAY,
       "[S]\nK=\n"},
      {"a new entry does not fit", "[S]\nK=1\n", 12, "S", "L", "2", PARMS_RC_NO_ROOM, nullptr},
      {"no section left half written", "[S]\nK=1\n", 16, "T", "L", "2", PARMS_RC_NO_ROOM, nullptr},
      {"a 37-byte section name", "", 64, name37, "K", "V", PARMS_RC_OKAY, nullptr},
      {"a 38-byte section name", "", 64, name37 + "N", "K", "V", PARMS_RC_INVALID, nullptr},
      {"no terminator inside the buffer", "[S]\nK=1\n", 8, "S", "K", "", PARMS_RC_NO_ROOM, nullptr},
      // The look-ups would run past the buffer's end looking for these.
      {"no terminator, a section not there", "[S]\nK=1\n", 8, "T", "K", "", PARMS_RC_NO_ROOM,
       nullptr},
      {"no terminator, a key not there", "[S]\nK=1\n", 8, "S", "L", "", PARMS_RC_NO_ROOM, nullptr},
      {"no terminator, a last line without LF", "[S]\nK=1", 7, "S", "L", "", PARMS_RC_NO_ROOM,
       nullptr},
  };
  for (const Row& r : rows) {
    std::vector<char> buf(r.buf_size);
    // Copies the terminator only if there is room for it: an 8-character text in an 8-byte buffer
    // is left without one.
    std::memcpy(buf.data(), r.text, std::min(buf.size(), std::strlen(r.text) + 1));
    const std::vector<char> before = buf;
    EXPECT_EQ(r.rc, AddOrReplaceEntry(buf.data(), buf.size(), r.section, r.key, r.value)) << r.what;
    if (r.after != nullptr) {
      EXPECT_EQ(r.after, std::string(buf.data())) << r.what;
    } else if (r.rc != PARMS_RC_OKAY) {
      // Compares the whole buffer, not just the text, so a refused call may not leave traces
      // behind the terminator either.
      EXPECT_EQ(before, buf) << r.what;
    }
  }
  char small[4];
  EXPECT_EQ(nullptr, AddSection(small, sizeof small, "S")) << "a header needs 4 bytes and a NUL";
  // AddSection called directly keeps the same name limit and leaves the empty text empty.
  char big[64] = "";
  EXPECT_EQ(nullptr, AddSection(big, sizeof big, name37 + "N"));
  EXPECT_STREQ("", big);
}

// A line break in a name, key or value would bring lines of its own (forged entries or
// sections); a "=" in a key or a key that begins a header could never be found again.
TEST(ParmsBuffer, WritersKeepNamesKeysAndValuesOnTheirLine) {
  // One forbidden character or name per row, in a buffer with plenty of room, so the answer has to
  // be PARMS_RC_INVALID.
  struct Row {
    const char* what;
    const char* text;
    const char* section;
    const char* key;
    const char* value;
  };
  // Rows with an empty text also show that the check comes before the section is added: a refused
  // key must not leave a new header behind.
  const Row rows[] = {
      {"a value with LF, new", "", "S", "K", "a\nB=forged"},
      {"a value with LF, replacing", "[S]\nK=1\n", "S", "K", "a\n[T]\nL=2"},
      {"a value with LF, new key", "[S]\nK=1\n", "S", "L", "a\nb"},
      {"a section name with LF", "", "S]\n[T", "K", "v"},
      {"an empty section name", "", "", "K", "v"},
      {"a key with LF", "[S]\nK=1\n", "S", "L\nM", "v"},
      {"a key with =", "[S]\nK=1\n", "S", "K=2", "v"},
      {"a key that begins a header", "[S]\nK=1\n", "S", "[T]", "v"},
      {"a key that begins an alternate header", "", "S", ">T<", "v"},
  };
  for (const Row& r : rows) {
    char buf[64] = {};
    std::strcpy(buf, r.text);
    EXPECT_EQ(PARMS_RC_INVALID, AddOrReplaceEntry(buf, sizeof buf, r.section, r.key, r.value))
        << r.what;
    EXPECT_STREQ(r.text, buf) << r.what;
  }
  // The lower-level writers are called directly here, since each must refuse bad input by itself
  // and not rely on AddOrReplaceEntry. buf + 4 is the start of the section's body, just after
  // "[S]\n", and buf + 6 is the value after "K=".
  char buf[64] = "[S]\nK=1\n";
  EXPECT_EQ(nullptr, AddSection(buf, sizeof buf, ""));
  EXPECT_EQ(nullptr, AddSection(buf, sizeof buf, "A\nB"));
  EXPECT_EQ(PARMS_RC_INVALID, AddEntry(buf, sizeof buf, buf + 4, "L", "x\ny"));
  EXPECT_EQ(PARMS_RC_INVALID, AddLine(buf, sizeof buf, buf + 4, "x\ny"));
  EXPECT_EQ(PARMS_RC_INVALID, ReplaceValue(buf, sizeof buf, buf + 6, "x\ny"));
  EXPECT_STREQ("[S]\nK=1\n", buf);
}

// A 4-byte area takes three characters and the zero. For a missing key the area is set to an empty
// string, so the caller does not see the earlier content.
TEST(ParmsBuffer, GetEntryValueCutsToTheCallersArea) {
  char value[4] = "old";
  GetEntryValue("[S]\nK=abcdef\n", "S", "K", value, sizeof value);
  EXPECT_STREQ("abc", value);
  GetEntryValue("[S]\nK=abcdef\n", "S", "missing", value, sizeof value);
  EXPECT_STREQ("", value);
}

// The delimiters and the fixed section names are shared by the whole process. Each test may leave
// them in an EBCDIC page's bytes, so they go back to ASCII afterwards; otherwise later tests with
// [ and ] in their texts would fail.
class ParmsInitTest : public ::testing::Test {
 protected:
  void TearDown() override { ParmsInit(nullptr, 850); }
};

// Gives the active delimiters as five bytes: open, close, marker, alternate open, alternate close.
// IcuFrom500 and SetDelimiters use the same order, so the strings compare directly.
std::string Delimiters() {
  return {SECTION_OPEN_DELIM, SECTION_CLOSE_DELIM, FIXED_SECTION[0], SECTION_OPEN_DELIM_GT,
          SECTION_CLOSE_DELIM_LT};
}

// Converts the five delimiters from code page 500, where they are the bytes 4A 5A 7C 6E 4C, to the
// given page. The length 5 is passed explicitly, so the literal's own zero is not converted. An
// empty optional means that ICU could not convert.
std::optional<std::string> IcuFrom500(ArcIconvCP cp) {
  const char in[] = "\x4A\x5A\x7C\x6E\x4C";
  char out[32];
  UErrorCode err = U_ZERO_ERROR;
  const std::string to = "ibm-" + std::to_string(cp);
  const int32_t n = ucnv_convert(to.c_str(), "ibm-500", out, sizeof out, in, 5, &err);
  if (U_FAILURE(err)) return std::nullopt;
  return std::string(out, static_cast<size_t>(n));
}

TEST_F(ParmsInitTest, EbcdicClientPagesTakeTheirOwnBracketBytes) {
  // Without an engine the conversion cannot open and the ASCII bytes would stay, so the
  // comparisons below would fail for the wrong reason.
  ASSERT_NE(nullptr, vek::xdr::testing::Engine());
  const ArcIconvCP pages[] = {37,  273, 277, 278,  280,  284,  285,  297,  420,  424, 500,
                              870, 871, 875, 1025, 1026, 1047, 1140, 1141, 1148, 1112};
  // The pages follow one another without a reset, so each set-up also has to replace the bytes and
  // names left by the page before.
  for (ArcIconvCP cp : pages) {
    const std::optional<std::string> icu = IcuFrom500(cp);
    ASSERT_TRUE(icu.has_value()) << cp;
    ASSERT_EQ(5u, icu->size()) << cp;
    // A page without brackets (420 substitutes 0x3F for both) cannot tell a header's ends
    // apart: it keeps the ASCII bytes.
    std::string expect = *icu;
    // find returns the first position of a byte, so a result other than i means that the byte
    // occurs twice. For 420 both brackets are 0x3F, and the second is found at 0. Once the ASCII
    // set is in place, its five distinct bytes pass the remaining rounds.
    for (size_t i = 0; i < 5; ++i)
      if (expect.find(expect[i]) != i) expect = "[]@><";
    ParmsInit(vek::xdr::testing::Engine(), cp);
    EXPECT_EQ(expect, Delimiters()) << cp;
    // Makes sure that 420 is the one page of the list that falls back, so a wrong fallback
    // elsewhere cannot hide in the expected value.
    EXPECT_EQ(cp == 420, expect != *icu) << cp;
    // The fixed names carry the marker at both ends, and headers are written with the page's
    // brackets.
    const std::string m(1, expect[2]);
    EXPECT_EQ(m + "_FIXED_" + m, FIXED_SECTION) << cp;
    EXPECT_EQ(m + "_PRINT_OPTIONS_" + m, PRINT_OPTIONS_SECTION) << cp;
    EXPECT_EQ(m + "_PageIdentifier_" + m, LOAD_PAGE_ID) << cp;
    char buf[64] = "";
    ASSERT_EQ(PARMS_RC_OKAY, AddOrReplaceEntry(buf, sizeof buf, "S", "K", "V"));
    // Only the delimiters are in the client page's bytes; section name, key and "=" stay as the
    // caller gave them.
    const std::string header{expect[0], 'S', expect[1]};
    EXPECT_EQ(header + "\nK=V\n", buf) << cp;
  }
}

// Converted bytes that a text cannot carry as delimiters fall back to ASCII: a marker 0x00
// would also cut the fixed names, whose last byte the next set-up must still find.
TEST_F(ParmsInitTest, UnusableConvertedDelimitersFallBackToAscii) {
  // The bytes are passed to SetDelimiters directly, which allows combinations that no listed code
  // page yields. The array has no terminating zero, so it must not be read as a string.
  struct Row {
    const char* what;
    const char bytes[5];
    const char* expect;
  };
  // One bad byte rejects the whole set; the good ones are not mixed with ASCII. LF would end the
  // header line early, "=" would make it look like an entry, and equal bytes would leave the two
  // styles, or the two ends of a header, indistinguishable. The order of the rows matters: the
  // last one starts from the ASCII state that the previous row left.
  const Row rows[] = {
      {"usable", {'\x4A', '\x5A', '\x7C', '\x6E', '\x4C'}, "\x4A\x5A\x7C\x6E\x4C"},
      {"a marker 0x00", {'\x4A', '\x5A', '\0', '\x6E', '\x4C'}, "[]@><"},
      {"an open delimiter LF", {'\n', '\x5A', '\x7C', '\x6E', '\x4C'}, "[]@><"},
      {"a close delimiter =", {'\x4A', '=', '\x7C', '\x6E', '\x4C'}, "[]@><"},
      {"both opens alike", {'\x4A', '\x5A', '\x7C', '\x4A', '\x4C'}, "[]@><"},
      {"an open and its close alike", {'\x4A', '\x5A', '\x7C', '\x6E', '\x6E'}, "[]@><"},
      {"usable again after a fallback",
       {'\xBA', '\xBB', '\x7C', '\x6E', '\x4C'},
       "\xBA\xBB\x7C\x6E\x4C"},
  };
  for (const Row& r : rows) {
    SetDelimiters(r.bytes);
    EXPECT_EQ(r.expect, Delimiters()) << r.what;
    // All three fixed names must carry the current marker at both ends after every step, including
    // the steps that fall back.
    const std::string m(1, FIXED_SECTION[0]);
    EXPECT_EQ(m + "_FIXED_" + m, FIXED_SECTION) << r.what;
    EXPECT_EQ(m + "_PRINT_OPTIONS_" + m, PRINT_OPTIONS_SECTION) << r.what;
    EXPECT_EQ(m + "_PageIdentifier_" + m, LOAD_PAGE_ID) << r.what;
  }
}

// With an EBCDIC client page, texts are read in both styles with the page's bytes, and the
// 420 rewrite uses them too.
TEST_F(ParmsInitTest, TextsReadWithTheConvertedDelimiters) {
  ASSERT_NE(nullptr, vek::xdr::testing::Engine());
  const std::optional<std::string> icu = IcuFrom500(37);
  ASSERT_TRUE(icu.has_value());
  ParmsInit(vek::xdr::testing::Engine(), 37);
  // Header lines "<open>name<close>" of each style, in the page's bytes.
  auto header = [&](size_t open, size_t close, const std::string& name) {
    return std::string(1, (*icu)[open]) + name + (*icu)[close] + "\n";
  };
  // The name of the fixed section holds the marker byte too, so the header has to be built with
  // the converted marker for the code page entry to be found.
  const std::string fixed = std::string(1, (*icu)[2]) + "_FIXED_" + (*icu)[2];
  // The two texts differ only in their header delimiters, which lets the rewritten normal text be
  // compared with the alternate one byte for byte.
  const std::string normal = header(0, 1, fixed) + "CDPG=37\n" + header(0, 1, "V") + "ZOOM=5\n";
  const std::string alternate = header(3, 4, fixed) + "CDPG=37\n" + header(3, 4, "V") + "ZOOM=5\n";
  for (const std::string& text : {normal, alternate}) {
    EXPECT_EQ(37, ParmsGetCodepage(text.c_str())) << text;
    EXPECT_EQ(5, ParmsGetViewZoom(text.c_str(), "V")) << text;
  }
  // 850 is the answer when no code page entry is found; 37 would mean that the ASCII header had
  // been recognized.
  EXPECT_EQ(850, ParmsGetCodepage("[@_FIXED_@]\nCDPG=37\n")) << "ASCII brackets head nothing now";
  // The rewrite works in place on a zero-terminated text, so it gets a writable copy with the zero
  // added. Its argument 420 turns the rewriting on, while the bytes it looks for and writes are
  // those set up for page 37.
  std::vector<char> buf(normal.begin(), normal.end());
  buf.push_back('\0');
  ParmsFixBuffer(buf.data(), 420);
  EXPECT_EQ(alternate, buf.data());
}

TEST_F(ParmsInitTest, AsciiPagesAndFailedConversionsKeepTheAsciiBytes) {
  // In these pages the five delimiters have their ASCII values, so even with a working engine
  // nothing changes, and the fixed names keep @ as their marker.
  for (ArcIconvCP cp : {850u, 819u, 1252u, 1208u}) {
    ParmsInit(vek::xdr::testing::Engine(), cp);
    EXPECT_EQ("[]@><", Delimiters()) << cp;
    EXPECT_STREQ("@_FIXED_@", FIXED_SECTION);
    EXPECT_STREQ("@_PRINT_OPTIONS_@", PRINT_OPTIONS_SECTION);
    EXPECT_STREQ("@_PageIdentifier_@", LOAD_PAGE_ID);
  }
  ParmsInit(nullptr, 37);  // no engine: the conversion cannot open
  EXPECT_EQ("[]@><", Delimiters());
}

}  // namespace
