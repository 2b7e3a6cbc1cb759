// Line-data engine: the text output of real paginated text in every record format, carriage
// control and code page (pr and Python's cp037 codec and glibc's iconv made the data, ICU the
// caller's table lines), the reader's limits, combined code pages through tables, the page
// view with overprints, fields, locked fields and selections, position conversions, find and
// the expression evaluator.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "clv_internal.h"
#include "linedata_fixture.h"
#include "scratch_dir_gtest.h"

namespace vek::clv::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Engine {
 public:
  Engine() { ArcICONV_Startup(&s_, VEK_BUILD_LOCALE_DIR); }
  ~Engine() { ArcICONV_Shutdown(s_); }
  ArcIconvStartupHandle get() const { return s_; }

 private:
  ArcIconvStartupHandle s_ = nullptr;
};

class Handle {
 public:
  Handle(bool iconv, ArcIconvStartupHandle s, int32_t out = 1208, const uint16_t* dbcs = nullptr,
         uint16_t n = 0) {
    EXPECT_TRUE(ClvInit(&h_, FileRequest, GetCodepage, IconvError, dbcs, n, CSV_LANGUAGE_OTHER, out,
                        iconv, s));
  }
  ~Handle() { ClvTerm(&h_); }
  ClvHandle get() const { return h_; }

 private:
  ClvHandle h_ = nullptr;
};

// The text output of a document.
std::string DocData(ClvHandle h, CsvDoc& doc) {
  ClvGetDocData(h, &doc, 0);
  std::free(doc.pFixedViewBufferForAscii);
  doc.pFixedViewBufferForAscii = nullptr;
  return static_cast<Source*>(doc.pUserData)->out;
}

std::string VRecords(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& r : records) {
    out += static_cast<char>(r.size() >> 8);
    out += static_cast<char>(r.size() & 0xFF);
    out += r;
  }
  return out;
}

// Table lines "nn II nn OO" for code page 037 to ISO 8859-1, as ICU converts each byte.
std::vector<std::string> IcuTableLines037() {
  std::vector<std::string> lines = {"; EBCDIC 037 to ISO 8859-1"};
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b), out[4] = {};
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_convert("ISO-8859-1", "ibm-37", out, sizeof out, &in, 1, &err);
    char line[64];
    std::snprintf(line, sizeof line, "00 %02X 00 %02X", b,
                  n == 1 ? static_cast<uint8_t>(out[0]) : 0);
    lines.push_back(line);
  }
  return lines;
}

TEST(LineDataOutput, GivesThePagesOfPrForEveryFormAndConversion) {
  vektest::TestScratchDir dir("vek_ld_");
  const std::string cmd = "python3 " VEK_LINEDATA_SCRIPT " " + dir.File("");
  ASSERT_EQ(0, std::system(cmd.c_str()));
  Engine engine;
  ASSERT_NE(nullptr, engine.get());
  const Pages plain = PagesOfLength(ReadFile(dir.File("pr.txt")), 66);
  const Pages formfeed = PagesOfFormFeeds(ReadFile(dir.File("pr_f.txt")));
  ASSERT_GT(plain.size(), 5u);
  ASSERT_EQ(plain.size(), formfeed.size());
  const std::vector<std::string> icu_lines = IcuTableLines037();

  std::istringstream index(ReadFile(dir.File("index.txt")));
  std::string name, cc, fmt, delim, enc;
  int32_t reclen = 0;
  int rows = 0;
  while (index >> name >> cc >> fmt >> delim >> reclen >> enc) {
    ++rows;
    const bool ebcdic = enc == "037";
    struct Road {
      const char* what;
      bool iconv;
      std::vector<std::string> lines;
    };
    std::vector<Road> roads = {{"code-page engine", true, {}}, {"default table", false, {}}};
    if (ebcdic) roads.push_back({"caller's table lines", false, icu_lines});
    for (const Road& road : roads) {
      TableLines() = road.lines;
      Handle h(road.iconv, engine.get(), road.iconv ? 1208 : 819);
      Source s{ReadFile(dir.File(name))};
      CsvDoc doc = MakeDoc(&s, fmt[0], cc == "A" || cc == "M" ? cc[0] : 'N', ebcdic ? 37 : 819);
      doc.RecordLen = reclen;
      if (delim != "-") std::strcpy(doc.RecordDelimiter, delim.c_str());
      if (cc == "N") doc.PageBreakLinecount = 66;
      Pages got = PagesOfFormFeeds(DocData(h.get(), doc));
      Pages want = cc == "FF" ? formfeed : plain;
      if (fmt == "F") {
        RightTrim(got);
        RightTrim(want);
      }
      EXPECT_EQ(want, got) << name << " through the " << road.what;
      EXPECT_TRUE(s.errors.empty()) << name;
      if (fmt == "S" && delim == "-") {
        EXPECT_STREQ("0D0A", doc.RecordDelimiter);
      }
    }
  }
  TableLines().clear();
  EXPECT_EQ(32, rows);

  // Japanese in code page 939 with shift-out and shift-in, through the code-page engine.
  Handle h(true, engine.get());
  Source s{ReadFile(dir.File("ja_939_V.dat"))};
  CsvDoc doc = MakeDoc(&s, 'V', 'N', 939);
  const Pages got = PagesOfFormFeeds(DocData(h.get(), doc));
  EXPECT_EQ(Pages{LinesOf(ReadFile(dir.File("ja.txt")))}, got);
  EXPECT_EQ(939, doc.Codepage);
}

TEST(LineDataOutput, TwoThreadsConvertingAtOnceEachGetTheirWholeText) {
  Engine engine;
  Handle h(true, engine.get());
  std::vector<std::string> records;
  for (int i = 0; i < 3000; ++i) records.push_back(" line " + std::to_string(i));
  std::string want;
  for (const std::string& r : records) want += r.substr(1) + "\n";
  Source a{VRecords(records)}, b{VRecords(records)};
  CsvDoc da = MakeDoc(&a, 'V', 'A', 819), db = MakeDoc(&b, 'V', 'A', 819);
  std::thread ta([&] { DocData(h.get(), da); });
  std::thread tb([&] { DocData(h.get(), db); });
  ta.join();
  tb.join();
  EXPECT_EQ(want, a.out);
  EXPECT_EQ(want, b.out);
}

// Machine carriage control: the page view and the text output of every rule.
TEST(LineDataPages, MachineCarriageControlRules) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  const std::vector<std::string> records = {
      "\x09"
      "A",
      "\x11"
      "B",
      "\x19"
      "C",
      "\x13"
      "D",
      "\x8b",
      "\x0b"
      "E",
      "\x1b"
      "F",
      "\x09"
      "G",
  };
  Source s{VRecords(records)};
  CsvDoc doc = MakeDoc(&s, 'V', 'M', 819);
  ClvDoc* d = ClvInitDoc(h.get(), &doc, 0);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(2, d->NumPages);
  EXPECT_EQ(8, d->MaxLinesOnAnyPage);
  const std::vector<std::vector<std::string>> want = {{"A", "B", "", "C", "", "", "", " "},
                                                      {" ", "", "", " ", "G"}};
  for (int32_t p = 0; p < 2; ++p) {
    ASSERT_TRUE(ClvSetPage(d, p));
    std::vector<std::string> got;
    for (int32_t n = 0; ClvGetLine(d, n, 0, 0, 0, 0, 0) != nullptr; ++n)
      got.push_back(ClvGetLine(d, n, 0, 0, 0, 0, 0));
    EXPECT_EQ(want[p], got) << "page " << p;
  }
  EXPECT_FALSE(ClvSetPage(d, 2));
  EXPECT_FALSE(ClvSetPage(d, -1));
  // Page starts: page 1 begins at the 0x8B record, after four records of 4 bytes.
  EXPECT_EQ(0, ClvGetPageOffsetInFile(d, 0));
  EXPECT_EQ(16, ClvGetPageOffsetInFile(d, 1));
  EXPECT_EQ(static_cast<int32_t>(s.data.size()), ClvGetPageOffsetInFile(d, 9));
  ClvTermDoc(d);
  // The text output follows the page view: a rule that leaves the text out writes an empty
  // line, a bare 0x8B none.
  s.pos = 0;
  EXPECT_EQ("A\nB\n\nC\n\n\n\n\n\f\n\n\n\nG\n", DocData(h.get(), doc));
}

TEST(LineDataPages, AnsiOverprintsMergeOrStayFurtherTexts) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  Source s{VRecords({" AB  ", "+__CD", " next"})};
  struct Case {
    char mode;
    std::vector<std::string> lines;
    int32_t overstrikes;
  };
  const Case cases[] = {
      {'M', {"ABCD", "next"}, 0},
      {'F', {"AB  ", "next"}, 1},
      {'S', {"AB  ", "__CD", "next"}, 0},
  };
  for (const Case& c : cases) {
    s.pos = 0;
    CsvDoc doc = MakeDoc(&s, 'V', 'A', 819);
    doc.LogView.Overstrike = c.mode;
    ClvDoc* d = ClvInitDoc(h.get(), &doc, 0);
    ASSERT_TRUE(ClvSetPage(d, 0));
    std::vector<std::string> got;
    for (int32_t n = 0; n < d->NumLinesOnCurrentPage; ++n)
      got.push_back(ClvGetLine(d, n, 0, 0, 0, 0, 0));
    EXPECT_EQ(c.lines, got) << c.mode;
    const char* over = ClvGetOverstruckLine(d, 0, 1, 0);
    if (c.mode == 'F') {
      ASSERT_NE(nullptr, over);
      EXPECT_STREQ("__CD", over);
    } else {
      EXPECT_EQ(nullptr, over) << c.mode;
    }
    int32_t line = -1;
    const bool found = ClvFindString(d, 1, -1, 1, -1, const_cast<char*>("CD"), 1, &line, 0);
    EXPECT_TRUE(found) << c.mode;
    EXPECT_EQ(c.mode == 'S' ? 1 : 0, line) << c.mode;
    EXPECT_EQ(3, d->MaxLinesOnAnyPage);
    EXPECT_EQ(2, d->MaxLinesOnAnyPageOverstrike);
    ClvTermDoc(d);
  }
}

// Limits of the reader, seen in the text output.
TEST(LineDataReader, LimitsAndFormats) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  struct Case {
    const char* what;
    char format;
    int32_t reclen;
    const char* delim;
    std::string data;
    std::string out;
  };
  const std::string big(33000, 'x');
  const Case cases[] = {
      {"V of 33000 bytes", 'V', 0, "", VRecords({big}), big + "\n"},
      {"V of 33001 bytes ends the data", 'V', 0, "", VRecords({"a", big + "y", "b"}), "a\n"},
      {"F of length 0 has no records", 'F', 0, "", "abc", ""},
      {"F of negative length", 'F', -3, "", "abc", ""},
      {"F: a short last record is not shown", 'F', 2, "", "abcde", "ab\ncd\n"},
      {"S: CR LF without a setting, a last record without one", 'S', 0, "", "a\r\nb\r\nc",
       "a\nb\nc\n"},
      {"S: own delimiter", 'S', 0, "2A2A", "a**b**", "a\nb\n"},
      {"S: a record longer than a block is cut", 'S', 0, "0A", big + "\nz\n",
       big.substr(0, 32991) + "\n" + big.substr(32991) + "\nz\n"},
      {"zero bytes become blanks", 'S', 0, "0A", std::string("a\0b\n", 4), "a b\n"},
      {"S: a last record ending a full block is still returned", 'S', 0, "0A",
       std::string(32987, 'x') + "\nabc", std::string(32987, 'x') + "\nabc\n"},
      {"no defined format", 'X', 0, "", "abc", ""},
  };
  for (const Case& c : cases) {
    Source s{c.data};
    CsvDoc doc = MakeDoc(&s, c.format, 'N', 819);
    doc.RecordLen = c.reclen;
    std::strcpy(doc.RecordDelimiter, c.delim);
    EXPECT_EQ(c.out, DocData(h.get(), doc)) << c.what;
  }
}

// A single-byte page converted by the code-page engine gives what the engine itself gives
// for the whole record, also for every byte value and for output that does not fit a record.
TEST(LineDataReader, SingleBytePagesConvertAsTheEngineDoes) {
  Engine engine;
  Handle h(true, engine.get(), 1208);
  std::string every;
  for (int b = 1; b < 256; ++b)
    if (b != 0x0C) every += static_cast<char>(b);  // a form feed is a page break, not text
  const std::string high(20000, '\xE9');           // two bytes each in UTF-8: past a record
  // Records of the largest length whose output passes the record by a byte or two.
  const std::string edge_wide = std::string(32999, 'a') + "\xE9";
  const std::string edge_run = std::string(32998, 'a') +
                               "\xE9"
                               "b";
  struct Case {
    const char* what;
    int32_t codepage;
    char cc;
    std::string record;
  };
  const Case cases[] = {
      {"819: every byte", 819, 'N', every},
      {"037: every byte", 37, 'N', every},
      {"037: machine control byte kept", 37, 'M', "\x09" + every},
      {"819: output longer than a record", 819, 'N', high},
      {"037: output longer than a record", 37, 'N', high},
      {"819: a two-byte character past the record end", 819, 'N', edge_wide},
      {"819: a plain byte past the record end", 819, 'N', edge_run},
      {"819: a plain run, then a wide byte, then a run", 819, 'N', "abc\xE9" + every + "xyz"},
  };
  // Short records with one wide byte at each place: the plain bytes are tested and copied a
  // word at a time, the last word overlapping the one before.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (size_t len = 1; len <= 40; ++len)
    for (size_t at = 0; at < len; ++at) {
      std::string r;
      for (size_t k = 0; k < len; ++k) r += static_cast<char>('a' + k % 26);
      r[at] = '\xE9';
      all.push_back({"819: one wide byte in a short record", 819, 'N', r});
      all.push_back({"819: one wide byte behind a machine control byte", 819, 'M', "\x09" + r});
    }
  for (const Case& c : all) {
    ArcIconvHandle* ih = nullptr;
    ASSERT_EQ(ARCICONV_OKAY, ArcICONV_InitWithParms(engine.get(), c.codepage, 1208, 'N', &ih));
    const size_t skip = c.cc == 'M' ? 1 : 0;
    std::string want(kClvRecordSize, '\0');
    size_t room = want.size() - skip;
    const ArcIconvRC rc = ArcICONV_Convert(ih, c.record.data() + skip, c.record.size() - skip,
                                           want.data() + skip, &room);
    ArcICONV_Term(ih);
    want.resize(skip + room);
    if (skip != 0) want[0] = c.record[0];
    Source s{VRecords({c.record})};
    CsvDoc doc = MakeDoc(&s, 'V', c.cc, c.codepage);
    std::string got = DocData(h.get(), doc);
    // A machine control record shows its text behind the control byte.
    EXPECT_EQ(want.substr(skip) + "\n", got) << c.what << ": " << c.record;
    EXPECT_EQ(rc == ARCICONV_OKAY, s.errors.empty()) << c.what;
  }
}

// A table that keeps every byte gives each record as it is: zeros as blanks, a form feed
// inside the text kept (the callback here shows it as a blank), a record of the largest
// length whole.
TEST(LineDataReader, TableThatKeepsEveryByteGivesTheRecord) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  std::string every;
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  std::string shown = every;
  shown[0x0B] = ' ';
  const std::string longest(kClvRecordSize, 'x');
  struct Case {
    const char* what;
    char cc;
    std::string record;
    std::string out;
  };
  const Case cases[] = {
      {"every byte", 'N', every, shown + "\n"},
      {"a zero", 'N', std::string("a\0b", 3), "a b\n"},
      {"the largest record", 'N', longest, longest + "\n"},
      {"behind a machine control byte", 'M', "\x09" + every, shown + "\n"},
      {"the largest record with a machine control byte", 'M', "\x09" + longest.substr(1),
       longest.substr(1) + "\n"},
  };
  for (const Case& c : cases) {
    Source s{VRecords({c.record})};
    CsvDoc doc = MakeDoc(&s, 'V', c.cc, 819);
    EXPECT_EQ(c.out, DocData(h.get(), doc)) << c.what;
  }
}

// Page starts of a stream document count only the bytes in the data: a record cut at the
// block size, and a last record without its delimiter, add no delimiter of their own.
TEST(LineDataReader, StreamPageStartsStayExact) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  const std::string big(33000, 'x');
  Source s{big + "\n\fpage two\n\fthree"};
  CsvDoc doc = MakeDoc(&s, 'S', 'N', 819);
  std::strcpy(doc.RecordDelimiter, "0A");
  ClvDoc* d = ClvInitDoc(h.get(), &doc, 0);
  ASSERT_NE(nullptr, d);
  ASSERT_EQ(3, d->NumPages);
  EXPECT_EQ(33001, ClvGetPageOffsetInFile(d, 1));
  EXPECT_EQ(33011, ClvGetPageOffsetInFile(d, 2));
  EXPECT_EQ(static_cast<int32_t>(s.data.size()), ClvGetPageOffsetInFile(d, 3));
  const char* want[] = {nullptr, "page two", "three"};
  for (int32_t p = 1; p < 3; ++p) {
    ASSERT_TRUE(ClvSetPage(d, p));
    EXPECT_EQ(1, d->NumLinesOnCurrentPage);
    EXPECT_STREQ(want[p], ClvGetLine(d, 0, 0, 0, 0, 0, 0));
    char cc = 0;
    EXPECT_FALSE(ClvGetCarriageControlChar(d, 1, &cc));  // a form feed is no control character
  }
  ClvTermDoc(d);
}

TEST(LineDataReader, DefaultEbcdicTableAgreesWithIcu) {
  const std::pair<int, int> rows[] = {
      {0x40, 0x20}, {0x4B, '.'},  {0x5B, '$'},  {0x7C, 0x40}, {0x81, 'a'}, {0x89, 'i'},
      {0xC1, 'A'},  {0xC0, '{'},  {0xD0, '}'},  {0xE0, '\\'}, {0xF0, '0'}, {0xF9, '9'},
      {0x25, 0x0A}, {0x0D, 0x0D}, {0x0C, 0x0C}, {0x05, 0x09}, {0x85, 'e'},
  };
  for (auto [e, a] : rows) EXPECT_EQ(a, DefaultEbcdicToAsciiTable[e]) << std::hex << e;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b), out[4] = {};
    UErrorCode err = U_ZERO_ERROR;
    ASSERT_EQ(1, ucnv_convert("ISO-8859-1", "ibm-37", out, sizeof out, &in, 1, &err));
    EXPECT_EQ(static_cast<uint8_t>(out[0]), DefaultEbcdicToAsciiTable[b]) << b;
  }
}

// Combined code page 939 through tables: single bytes through the table of 1027 (from the
// caller's lines), double bytes through the caller's double-byte table.
TEST(LineDataReader, CombinedCodePageThroughTables) {
  Engine engine;
  const uint16_t dbcs[] = {0x2121, 0x8281, 0x8282};
  Handle h(false, engine.get(), 943, dbcs, 3);
  TableLines() = {"; 41 is not read", "00 C1 00 41", "00 C2 00 42", "\n", "00 4B 00 00"};
  struct Case {
    char mode;
    std::string out;
  };
  const Case cases[] = {
      {'1', "A \x82\x81 B  \n"},
      {'3', "A\x82\x81  B  \n"},
      {'N',
       "A\x82\x81"
       "B  \n"},
  };
  for (const Case& c : cases) {
    // 0x4B has a line whose output is 00: it stays a blank; 0xE0 has no line at all.
    Source s{VRecords({"\xC1\x0E\x41\x41\x0F\xC2\x4B\xE0"})};
    CsvDoc doc = MakeDoc(&s, 'V', 'N', 939);
    doc.PrMode = c.mode;
    EXPECT_EQ(c.out, DocData(h.get(), doc)) << c.mode;
    EXPECT_EQ(939, doc.Codepage);
  }
  // Shift-ins that each become two blanks never carry a record past its buffer.
  Source s{VRecords({std::string(33000, '\x0F')})};
  CsvDoc doc = MakeDoc(&s, 'V', 'N', 939);
  doc.PrMode = '3';
  EXPECT_EQ(std::string(33000, ' ') + "\n", DocData(h.get(), doc));
  TableLines().clear();
}

// A position request that fails is a file error: no document, and the combined code page
// is the document's again.
CsvBool NoPosition(CsvDoc* doc, char request, int32_t value, int32_t* ret, char* buf) {
  return request == 'G' ? 0 : FileRequest(doc, request, value, ret, buf);
}

TEST(LineDataReader, FailedPositionRequestGivesNoDocument) {
  Engine engine;
  ClvHandle h = nullptr;
  ASSERT_TRUE(ClvInit(&h, NoPosition, GetCodepage, IconvError, nullptr, 0, CSV_LANGUAGE_OTHER, 819,
                      0, engine.get()));
  Source s{VRecords({"\xC1"})};
  CsvDoc doc = MakeDoc(&s, 'V', 'N', 939);
  EXPECT_EQ(nullptr, ClvInitDoc(h, &doc, 0));
  EXPECT_EQ(939, doc.Codepage);
  ClvGetDocData(h, &doc, 0);
  EXPECT_EQ("", s.out);
  EXPECT_EQ(nullptr, doc.pFixedViewBufferForAscii);
  ClvTerm(&h);
  EXPECT_EQ(nullptr, h);
  EXPECT_FALSE(ClvInit(&h, nullptr, GetCodepage, IconvError, nullptr, 0, CSV_LANGUAGE_OTHER, 819, 0,
                       engine.get()));
  EXPECT_FALSE(ClvInit(&h, FileRequest, nullptr, IconvError, nullptr, 0, CSV_LANGUAGE_OTHER, 819, 0,
                       engine.get()));
}

TEST(LineDataReader, PageWithoutConverterTakesTheTableRoadAfterTellingTheCallback) {
  Engine engine;
  Handle h(true, engine.get());
  Source s{VRecords({"plain"})};
  CsvDoc doc = MakeDoc(&s, 'V', 'N', 4711);
  EXPECT_EQ("plain\n", DocData(h.get(), doc));
  ASSERT_EQ(1u, s.errors.size());
  EXPECT_NE(ARCICONV_OKAY, s.errors[0]);
}

// A report with a page header, fields and a locked field.
class LineDataFields : public ::testing::Test {
 protected:
  void SetUp() override {
    fields_[0] = CsvLDField{0, 0, 2, 4, "ID"};
    fields_[1] = CsvLDField{0, 0, 6, 14, "NAME"};
    fields_[2] = CsvLDField{0, 0, 15, 23, "AMOUNT"};
    fields_[3] = CsvLDField{0, 0, 1, 3, "EDGE"};
    fields_[4] = CsvLDField{0, 0, 30, 33, "PAST"};
    src_.data = VRecords({"1HDR REPORT", " 001 Smith     1,234.50", " 002 Jones        99.00"});
    doc_ = MakeDoc(&src_, 'V', 'A', 819);
    doc_.NumLDFields = 5;
    doc_.pLDFields = fields_;
    doc_.NumPageHeaderRows = 1;
    doc_.HeaderValidationRow = 1;
    doc_.HeaderValidationCol = 2;
    std::strcpy(doc_.HeaderValidationValue, "HDR");
    doc_.LogView.NumLDFieldDisplayOrders = 4;
    const int32_t orders[] = {3, 1, 99, 2};  // 99 names no field
    std::copy(std::begin(orders), std::end(orders), doc_.LogView.LDFieldDisplayOrders);
    doc_.LogView.NumLockedFields = 1;
    doc_.LogView.LockHeaderRows = 1;
  }
  ClvDoc* Open(ClvHandle h) {
    src_.pos = 0;
    ClvDoc* d = ClvInitDoc(h, &doc_, 0);
    EXPECT_NE(nullptr, d);
    EXPECT_TRUE(ClvSetPage(d, 0));
    return d;
  }

  CsvLDField fields_[5];
  Source src_;
  CsvDoc doc_{};
};

TEST_F(LineDataFields, HeaderValidationLockedFieldsScrollAndSelections) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  ClvDoc* d = Open(h.get());
  EXPECT_EQ(1, d->NumPageHeaderRowsOnCurrentPage);
  EXPECT_EQ(1, d->NumHeaderRowsOnCurrentPage);
  EXPECT_EQ(9, d->NumLockedFieldCharsOnCurrentPage);
  EXPECT_TRUE(d->LockingHeadersOnCurrentPage);
  EXPECT_EQ(22, d->MaxCharsOnLineForCurrentLogView);
  struct Case {
    int32_t line, scrolled, sel_start, sel_chars;
    bool tabs, word;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, 0, false, false, "HDR REPORT"},
      {0, 4, 0, 0, false, false, "HDR REPORT"},  // a page header stays when fields are locked
      {0, 0, 5, 1, false, true, "REPORT"},
      {1, 0, 0, 0, false, false, " 1,234.50001Smith    "},
      {1, 3, 0, 0, false, false, " 1,234.50Smith    "},
      {1, 0, 9, 3, false, false, "001"},
      {1, 0, 0, 12, true, false, " 1,234.50\t001"},
      // Scrolled under a locked field: the delimiter follows the locked field where it is shown.
      {1, 3, 0, 12, true, false, " 1,234.50\tSmi"},
      {1, 12, 0, 15, true, false, " 1,234.50"},
      {1, 0, 12, 3, false, true, "1,234.50001Smith"},  // adjacent fields make one word
      {2, 0, 0, 0, false, false, "    99.00002Jones    "},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.text,
                 ClvGetLine(d, c.line, c.scrolled, c.sel_start, c.sel_chars, c.tabs, c.word))
        << c.line << "/" << c.scrolled << "/" << c.sel_start;
  EXPECT_EQ(nullptr, ClvGetLine(d, 3, 0, 0, 0, 0, 0));
  ClvTermDoc(d);

  // Columns before the text and past the line are blanks.
  doc_.LogView.NumLDFieldDisplayOrders = 2;
  doc_.LogView.LDFieldDisplayOrders[0] = 4;
  doc_.LogView.LDFieldDisplayOrders[1] = 5;
  doc_.LogView.NumLockedFields = 0;
  d = Open(h.get());
  EXPECT_STREQ(" 00    ", ClvGetLine(d, 1, 0, 0, 0, 0, 0));
  ClvTermDoc(d);

  // A value that is not there: the page is not valid for fields and shows plain lines.
  std::strcpy(doc_.HeaderValidationValue, "XYZ");
  d = Open(h.get());
  EXPECT_STREQ("001 Smith     1,234.50", ClvGetLine(d, 1, 0, 0, 0, 0, 0));
  int32_t line = -1;
  EXPECT_FALSE(ClvFindString(d, 1, -1, 1, 1, const_cast<char*>("Smith"), 0, &line, 0));
  ClvTermDoc(d);
}

// Columns count bytes of the converted record: in UTF-8 output a field edge or a scroll
// position can fall inside a character of two bytes (from 819's 0xE9), whose bytes there
// become blanks rather than half a character.
TEST_F(LineDataFields, ACharacterCutAtAFieldEdgeOrByScrollingIsABlank) {
  Engine engine;
  Handle h(true, engine.get(), 1208);
  // The second record's text in UTF-8: a b C3 A9 C3 A9 c d.
  src_.data = VRecords({"1HDR",
                        " ab\xE9\xE9"
                        "cd"});
  fields_[0] = CsvLDField{0, 0, 2, 4, "A"};  // a b C3: cut at its end
  fields_[1] = CsvLDField{0, 0, 5, 9, "B"};  // A9 C3 A9 c d: cut at its start
  fields_[2] = CsvLDField{0, 0, 4, 5, "C"};  // C3 A9: whole
  fields_[3] = CsvLDField{0, 0, 5, 5, "D"};  // A9: all cut
  doc_.NumLDFields = 4;
  doc_.LogView.NumLockedFields = 0;
  struct Case {
    std::vector<int32_t> orders;
    int32_t locked, scrolled;
    const char* text;
  } cases[] = {
      {{1, 2},
       0,
       0,
       "ab  \xC3\xA9"
       "cd"},
      {{3, 4}, 0, 0, "\xC3\xA9 "},
      {{1, 2}, 0, 5, " cd"},          // scrolled into the second byte of a character
      {{3, 2}, 1, 2, "\xC3\xA9 cd"},  // the locked field covers a character's first byte
  };
  for (const Case& c : cases) {
    doc_.LogView.NumLDFieldDisplayOrders = static_cast<int32_t>(c.orders.size());
    std::copy(c.orders.begin(), c.orders.end(), doc_.LogView.LDFieldDisplayOrders);
    doc_.LogView.NumLockedFields = c.locked;
    ClvDoc* d = Open(h.get());
    EXPECT_STREQ(c.text, ClvGetLine(d, 1, c.scrolled, 0, 0, 0, 0))
        << c.orders[0] << c.orders[1] << "/" << c.scrolled;
    ClvTermDoc(d);
  }

  // A plain line scrolled into a character.
  doc_.NumLDFields = 0;
  ClvDoc* d = Open(h.get());
  EXPECT_STREQ(
      " \xC3\xA9"
      "cd",
      ClvGetLine(d, 1, 3, 0, 0, 0, 0));
  EXPECT_STREQ(
      "\xC3\xA9\xC3\xA9"
      "cd",
      ClvGetLine(d, 1, 2, 0, 0, 0, 0));
  EXPECT_STREQ(
      " \xC3\xA9"
      "cd",
      ClvGetOverstruckLine(d, 1, 0, 3));
  ClvTermDoc(d);
}

TEST_F(LineDataFields, FixedViewRewrittenForTheTextOutput) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  src_.pos = 0;
  ClvGetDocData(h.get(), &doc_, 0);
  ASSERT_NE(nullptr, doc_.pFixedViewBufferForAscii);
  const std::string view = doc_.pFixedViewBufferForAscii;
  std::free(doc_.pFixedViewBufferForAscii);
  EXPECT_NE(std::string::npos, view.find("PAGEHDRROWS=1")) << view;
  EXPECT_NE(std::string::npos, view.find("VALCOL=0")) << view;
  EXPECT_NE(std::string::npos, view.find("FLD01=0,2,,ID")) << view;
  EXPECT_EQ("HDR REPORT\n001 Smith     1,234.50\n002 Jones        99.00\n", src_.out);
}

// Tokens of a postfix expression, made by the test.
struct Expr {
  std::vector<CsvExpToken> tokens;
  std::vector<std::string> texts;
  static CsvExpToken Token(CsvExpType type) {
    CsvExpToken t{};
    t.Type = type;
    return t;
  }
  Expr& N(double v) {
    CsvExpToken t = Token(CSV_EXP_TYPE_NUMBER);
    t.Number = v;
    return Push(t);
  }
  Expr& S(const std::string& s) {
    texts.push_back(s);
    return Push(Token(CSV_EXP_TYPE_STRING));
  }
  Expr& F(int32_t field) {
    CsvExpToken t = Token(CSV_EXP_TYPE_FIELD);
    t.FieldNum = field;
    return Push(t);
  }
  Expr& O(CsvExpOp op, int32_t n) {
    CsvExpToken t = Token(CSV_EXP_TYPE_OPERATOR);
    t.Operator = op;
    t.NumOperands = n;
    return Push(t);
  }
  Expr& Push(CsvExpToken t) {
    tokens.push_back(t);
    return *this;
  }
  CsvExpToken* Link() {
    size_t k = 0;
    for (CsvExpToken& t : tokens) {
      if (t.Type == CSV_EXP_TYPE_STRING) t.pString = texts[k++].data();
      t.pNext = nullptr;
    }
    for (size_t i = 0; i + 1 < tokens.size(); ++i) tokens[i].pNext = &tokens[i + 1];
    return tokens.empty() ? nullptr : &tokens[0];
  }
};

std::string Printf(const char* fmt, int w, int p, double v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, w, p, v);
  return buf;
}

TEST_F(LineDataFields, ExpressionsOverTheFieldsOfALine) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  ClvDoc* d = Open(h.get());
  char two[8];
  std::snprintf(two, sizeof two, "%.2f", 2.345);
  struct Case {
    const char* what;
    Expr e;
    bool on_line_1;
  };
  std::vector<Case> cases = {
      {"field 1,234.50 equals 1234.5", Expr().F(2).N(1234.5).O(CSV_EXP_OP_EQUAL, 2), true},
      {"*ith ends the name", Expr().F(1).O(CSV_EXP_OP_RTRIM, 1).S("*ith").O(CSV_EXP_OP_EQUAL, 2),
       true},
      {"Sm* begins it", Expr().F(1).S("Sm*").O(CSV_EXP_OP_EQUAL, 2), true},
      {"*mit* within", Expr().F(1).S("*mit*").O(CSV_EXP_OP_EQUAL, 2), true},
      {"0?1 three characters", Expr().F(0).S("0?1").O(CSV_EXP_OP_EQUAL, 2), true},
      {"0? not two", Expr().F(0).S("0?").O(CSV_EXP_OP_EQUAL, 2), false},
      {"ROUND(1234,-2)", Expr().N(1234).N(-2).O(CSV_EXP_OP_ROUND, 2).N(1200).O(CSV_EXP_OP_EQUAL, 2),
       true},
      {"ROUND(-1234,-2)",
       Expr().N(-1234).N(-2).O(CSV_EXP_OP_ROUND, 2).N(-1200).O(CSV_EXP_OP_EQUAL, 2), true},
      {"ROUND(2.345,2) as printf",
       Expr()
           .N(2.345)
           .N(2)
           .O(CSV_EXP_OP_ROUND, 2)
           .N(std::strtod(two, nullptr))
           .O(CSV_EXP_OP_EQUAL, 2),
       true},
      {"7/0 is 7", Expr().N(7).N(0).O(CSV_EXP_OP_DIVIDED_BY, 2).N(7).O(CSV_EXP_OP_EQUAL, 2), true},
      {"7 mod 0 is 0", Expr().N(7).N(0).O(CSV_EXP_OP_MODULO, 2).N(0).O(CSV_EXP_OP_EQUAL, 2), true},
      {"LSPLIT",
       Expr().S("a;b;c").N(3).S(";").N(2).O(CSV_EXP_OP_LSPLIT, 4).S("b").O(CSV_EXP_OP_EQUAL, 2),
       true},
      {"STR as printf",
       Expr()
           .N(3.14159)
           .N(9)
           .N(3)
           .O(CSV_EXP_OP_STR, 3)
           .S(Printf("%*.*f", 9, 3, 3.14159))
           .O(CSV_EXP_OP_EQUAL, 2),
       true},
      {"STR width capped",
       Expr()
           .N(1)
           .N(1e12)
           .N(2)
           .O(CSV_EXP_OP_STR, 3)
           .O(CSV_EXP_OP_LEN, 1)
           .N(33000)
           .O(CSV_EXP_OP_EQUAL, 2),
       true},
      {"POWER by multiplication",
       Expr().N(2).N(10).O(CSV_EXP_OP_POWER, 2).N(1024).O(CSV_EXP_OP_EQUAL, 2), true},
      {"POWER negative", Expr().N(2).N(-2).O(CSV_EXP_OP_POWER, 2).N(0.25).O(CSV_EXP_OP_EQUAL, 2),
       true},
      {"POWER huge exponent",
       Expr().N(1).N(1e15).O(CSV_EXP_OP_POWER, 2).N(1).O(CSV_EXP_OP_EQUAL, 2), true},
      {"amount above 1000 and name",
       Expr()
           .F(2)
           .N(1000)
           .O(CSV_EXP_OP_GRTR_THAN, 2)
           .F(0)
           .N(1)
           .O(CSV_EXP_OP_EQUAL, 2)
           .O(CSV_EXP_OP_AND, 2),
       true},
      {"IF", Expr().N(0).S("x").S("y").O(CSV_EXP_OP_IF, 3).S("y").O(CSV_EXP_OP_EQUAL, 2), true},
      {"SUBSTR and UPPER",
       Expr()
           .F(1)
           .N(2)
           .N(3)
           .O(CSV_EXP_OP_SUBSTR, 3)
           .O(CSV_EXP_OP_UPPER, 1)
           .S("MIT")
           .O(CSV_EXP_OP_EQUAL, 2),
       true},
      {"LINENO", Expr().O(CSV_EXP_OP_LINENO, 0).N(2).O(CSV_EXP_OP_EQUAL, 2), true},
      {"a short stack", Expr().N(1).O(CSV_EXP_OP_PLUS, 2), false},
      {"a text result is no match", Expr().S("1"), false},
  };
  for (Case& c : cases) {
    int32_t line = -1;
    const bool hit = ClvFindString(d, 1, 1, 0, -1, c.e.Link(), 0, &line, 1);
    EXPECT_EQ(c.on_line_1, hit) << c.what;
    if (hit) {
      EXPECT_EQ(1, line) << c.what;
    }
  }
  // Number reading with the handle's thousands separator.
  EXPECT_DOUBLE_EQ(std::strtod("1234.5", nullptr), GetNumberFromString("x 1,234.5", ','));
  EXPECT_DOUBLE_EQ(std::strtod("1.234", nullptr), GetNumberFromString("1.234,", ','));
  EXPECT_DOUBLE_EQ(0, GetNumberFromString("none", ','));
  ClvTermDoc(d);
}

TEST(LineDataSettings, SpacesAreNeverLeadBytes) {
  struct Case {
    char c;
    bool space;
  };
  const Case cases[] = {{' ', true},     {'\t', true},   {'\n', true},    {'\r', true},
                        {'a', false},    {'\0', false},  {'\x81', false}, {'\x85', false},
                        {'\xA0', false}, {'\xFF', false}};
  for (const Case& c : cases)
    EXPECT_EQ(c.space, ClvIsSpace(c.c) != 0) << static_cast<int>(static_cast<uint8_t>(c.c));
}

TEST(LineDataFind, TextFindCaseDirectionAndPositions) {
  Engine engine;
  Handle h(false, engine.get(), 819);
  Source s{VRecords({" alpha", " Beta", "0gamma beta"})};
  CsvDoc doc = MakeDoc(&s, 'V', 'A', 819);
  ClvDoc* d = ClvInitDoc(h.get(), &doc, 0);
  ASSERT_TRUE(ClvSetPage(d, 0));
  struct Case {
    int32_t start;
    bool forward;
    const char* text;
    bool case_sensitive;
    int32_t line;  // -1: not found
  };
  const Case cases[] = {
      {-1, true, "BETA", false, 1},  {-1, true, "beta", true, 3}, {-1, false, "beta", false, 3},
      {2, true, "beta", false, 3},   {1, false, "alp", false, 0}, {-1, true, "zzz", false, -1},
      {9, true, "alpha", false, -1},
  };
  for (const Case& c : cases) {
    int32_t line = -1;
    const bool hit = ClvFindString(d, 1, c.start, c.forward, -1, const_cast<char*>(c.text),
                                   c.case_sensitive, &line, 0);
    EXPECT_EQ(c.line >= 0, hit) << c.text << " from " << c.start;
    if (hit) {
      EXPECT_EQ(c.line, line) << c.text;
    }
  }
  // Lines: 0 "alpha" (record 1), 1 "Beta" (2), 2 blank (inserted), 3 "gamma beta" (3).
  EXPECT_FALSE(ClvIsPhysicalLine(d, 2));
  EXPECT_TRUE(ClvIsPhysicalLine(d, 3));
  EXPECT_EQ(3, ClvGetPhysicalLineForLogicalLine(d, 2));
  EXPECT_EQ(2, ClvGetFirstLogicalLineForPhysicalLine(d, 3));
  EXPECT_EQ(3, ClvGetLastLogicalLineForPhysicalLine(d, 3));
  int32_t line = 3, lines = 1, ch = 6, chars = 4;
  ASSERT_TRUE(ClvConvertLogicalToPhysical(d, &line, &lines, &ch, &chars, 1));
  EXPECT_EQ(3, line);
  EXPECT_EQ(8, ch);  // counted from 1 with the control character
  EXPECT_EQ(4, chars);
  EXPECT_EQ(1, lines);
  ASSERT_TRUE(ClvConvertPhysicalToLogical(d, &line, &lines, &ch, &chars, 1));
  EXPECT_EQ(3, line);
  EXPECT_EQ(6, ch);
  EXPECT_EQ(4, chars);
  line = 0, lines = 4;
  ASSERT_TRUE(ClvConvertLogicalToPhysical(d, &line, &lines, nullptr, nullptr, 1));
  EXPECT_EQ(3, lines);
  char cc = 0;
  EXPECT_TRUE(ClvGetCarriageControlChar(d, 3, &cc));
  EXPECT_EQ('0', cc);
  char buf[8];
  EXPECT_TRUE(ClvRetrievePhysicalLine(d, 3, buf, sizeof buf));
  EXPECT_STREQ("0gamma ", buf);
  ClvTermDoc(d);
}

}  // namespace
}  // namespace vek::clv::testing
