// The BULKLOG retrieval report: its pages, headings and row formats (printf as the oracle),
// its conversion to UTF-8 from the server's code page (ICU as the oracle), reading it back,
// and the temporary file it lives in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "smclient_internal.h"
#include "xdr_testing.h"

namespace {

// The rows the log is expected to hold, formatted with printf.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text past 1023 bytes is cut without notice, so expected rows must stay shorter than the buffer.
// The format attribute on the declaration lets the compiler check the arguments against the
// format.
std::string Printf(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// The rule under the titles is as wide as the titles themselves: 60 + 1 + 12 + 1 + 12 = 86
// characters. A form feed separates pages, so the first page has none.
std::string Heading(bool first) {
  return std::string(first ? "" : "\f") + "BULK DOCUMENT RETRIEVAL\n\n" +
         Printf("%-60s %-12s %s\n", "Application Group", "Agid", "Flds->Handle") +
         std::string(86, '-') + "\n";
}

// A null group gives 74 blanks, the same width as a named lead, which keeps the values of repeated
// rows in their column. The precision cuts a group name at 60 bytes.
std::string Lead(const ArcApplGroup* g) {
  return g == nullptr ? Printf("%-60.60s %-12s ", "", "")
                      : Printf("%-60.60s %-12d ", g->name, static_cast<int>(g->agid));
}

// The unsigned 32-bit offsets and lengths are printed as signed numbers, so a length of 4000000000
// reads -294967296. The two flag bytes go through unsigned char to keep them at two hex digits:
// 'N' gives 0x4E.
std::string HandleText(const ArcDocHandle& h) {
  return Printf("->%s,%d,%d,%d,%d,0x%02X,0x%02X,%d,%hd,%hd\n", h.name, static_cast<int>(h.off),
                static_cast<int>(h.len), static_cast<int>(h.comp_off), static_cast<int>(h.comp_len),
                static_cast<unsigned char>(h.annot), static_cast<unsigned char>(h.comp_type),
                static_cast<int>(h.rid), h.pri_nid, h.sec_nid);
}

// A group whose fields of every type are logged but the third.
struct Group {
  // Mask 0x20 marks a field as logged; the third field has 0x04 and must be missing from the row.
  // g.flds points into this same object, so a Group has to stay where it was built: a copy would
  // still refer to the original's fields.
  Group(const char* name, ArcAgid agid) {
    std::snprintf(g.name, sizeof g.name, "%s", name);
    g.agid = agid;
    const char types[] = {'B', 'D', 'I', 'N', 'S', 'S'};
    for (int i = 0; i < 6; ++i) {
      f[i].type = static_cast<ArcFieldType>(types[i]);
      f[i].mask = i == 2 ? 0x04 : 0x20;
    }
    g.flds = f;
    g.flds_num = 6;
  }
  ArcApplGroup g{};
  ArcFieldFixedInfo f[6]{};
};

// The document points at this row's own handle, values and text, so rows are kept by unique_ptr or
// as plain locals and never copied.
struct Row {
  ArcDocHandle h{};
  ArcField v[6]{};
  ArcDoc doc{};
  std::string text;
  explicit Row(int i, const char* s) : text(s) {
    // One digit keeps the name at five characters for two-digit rows too: row 61 is named 1FAA1.
    std::snprintf(h.name, sizeof h.name, "%dFAA1", i % 10);
    h.off = 100u * static_cast<uint32_t>(i);
    h.len = 4000000000u;  // shows as a signed 32-bit number
    h.comp_off = static_cast<uint32_t>(i);
    h.comp_len = 77;
    h.annot = 'N';
    h.comp_type = 'O';
    h.rid = i;
    h.pri_nid = static_cast<ArcNid>(3);
    h.sec_nid = static_cast<ArcNid>(-1);
    v[0].b = 1234567890123LL + i;
    v[1].d = 12.345 * i;
    v[2].i = 99;
    v[3].n = static_cast<int16_t>(-i);
    v[4].str = text.data();
    v[5].str = nullptr;
    // A null string must be logged as an empty quoted value, the '' that Values() ends with.
    doc.flds = v;
    doc.handle = &h;
  }
  // v[2] is left out because its field is not logged. Row 2 with text "a b" gives
  // 1234567890125,24.69,-2,'a b',''.
  std::string Values() const {
    return Printf("%lld,%.2f,%hd,'%s',''", static_cast<long long>(v[0].b), v[1].d, v[3].n,
                  text.c_str());
  }
};

struct Log {
  explicit Log(uint32_t cp) {
    srvr.os_srvr.cp = cp;
    srvr.iconv_startup_hndl = vek::xdr::testing::Engine();
    srvr.msg_func = [](void* pri, const char* text) {
      static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
      return 0;
    };
    srvr.pri_msg_cb = &messages;
    log.srvr = &srvr;
  }
  // Everything the log hands back through its data source.
  std::string ReadBack() {
    // A length of zero ends the data. Both outputs are reset in each round, so a failing call that
    // leaves them untouched ends the loop as well instead of appending the last piece again.
    std::string all;
    for (;;) {
      char* buf = nullptr;
      size_t len = 0;
      EXPECT_EQ(0, BulkLogFunc(&log, &buf, &len));
      if (len == 0) break;
      all.append(buf, len);
    }
    return all;
  }
  ArcServer srvr{};
  std::vector<std::string> messages;
  BulkLogHandle log{};
};

// `text` of code page `icu_name` in UTF-8, by ICU.
std::string Icu(const char* icu_name, const std::string& text) {
  // A character takes at most four bytes in UTF-8 and at least one in the source, so four times
  // the input is enough room. A failed conversion returns a marker text, which shows up in the
  // comparison.
  std::string out(text.size() * 4 + 16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = ucnv_convert("UTF-8", icu_name, out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &err);
  if (U_FAILURE(err)) return "(ICU failed)";
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(BulkLog, PagesOfSixtyRowsInTheRowFormats) {
  vektest::ScratchDir tmp;
  // The log is made in the directory TMP names, so the variable is set before LOG_INIT chooses the
  // file name. The scratch directory then holds nothing but the log, and finding it empty at the
  // end proves the log was removed.
  ScopedEnv env("TMP", tmp.path().c_str());
  Log l(819);
  Group a("Invoices", 5001);
  Group b("Statements of the accounts receivable department, quarterly", 5002);
  std::vector<std::unique_ptr<Row>> rows;
  for (int i = 0; i < 62; ++i) rows.push_back(std::make_unique<Row>(i, i % 2 ? "x" : "a b"));

  ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_INIT));
  ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_OPEN));
  struct stat st {};
  ASSERT_EQ(0, ::stat(l.log.filename, &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_NE(std::string::npos, std::string(l.log.filename).find("BULKLOG"));

  // Row 1 marks b disabled; rows 2 to 59 are a's; 60 b's; 61 (a new page) and 62 a's.
  std::string want = Heading(true);
  EXPECT_EQ(ARCCS_OKAY, BulkLogPrint(&l.log, &b.g, nullptr, 0));
  want += Lead(&b.g) + "--LOGGING DISABLED--\n";
  // A row names its group unless the row before it on the page had the same one.
  const ArcApplGroup* prev = &b.g;
  // With i = 1 the group changes from b to a and is named; i = 2 to 58 have a blank lead; i = 59
  // names b. rows[0] is not printed, as the disabled row takes its place.
  for (int i = 1; i < 62; ++i) {
    const Group& grp = i == 59 ? b : a;
    // The disabled row and i = 1 to 59 fill the first sixty rows, so i = 60 opens the second page
    // and must name its group again.
    if (i == 60) {
      want += Heading(false);
      prev = nullptr;
    }
    EXPECT_EQ(ARCCS_OKAY, BulkLogPrint(&l.log, &grp.g, &rows[i]->doc, 1));
    want += Lead(prev == &grp.g ? nullptr : &grp.g) + rows[i]->Values() + HandleText(rows[i]->h);
    prev = &grp.g;
  }
  // The disabled row counts as a row too: 1 + 61 = 62.
  EXPECT_EQ(62u, l.log.rows);
  EXPECT_EQ(1u, l.log.rows_disabled);
  ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_FLUSH));
  EXPECT_EQ(want, l.ReadBack());
  EXPECT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_CLOSE));
  EXPECT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_TERM));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_TRUE(l.messages.empty());
}

TEST(BulkLog, TextIsConvertedToUtf8FromTheServersCodePage) {
  struct Case {
    uint32_t cp;
    const char* icu;
    std::string name;  // the group's name in that code page
  };
  // The first name is split after \x8E because the c that follows is a hex digit and would be
  // taken into the escape.
  const Case cases[] = {
      {850, "ibm-850",
       "R\x8E"
       "ckstellungen \x9Bre"},
      {37, "ibm-37", "\xC9\x95\xA5\x96\x89\x83\x85\xA2\x40\x4A\x5A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    vektest::ScratchDir tmp;
    ScopedEnv env("TMP", tmp.path().c_str());
    Log l(c.cp);
    Group g(c.name.c_str(), 7);
    Row r(3, c.name.c_str());
    ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_INIT));
    ASSERT_NE(nullptr, l.log.iconv_hndl);
    ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_OPEN));
    BulkLogPrint(&l.log, &g.g, &r.doc, 1);
    // A disabled row follows the same rule as a logged one: its group was named on the row before,
    // so its lead is blank.
    BulkLogPrint(&l.log, &g.g, nullptr, 0);
    ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_FLUSH));
    // The expected report is put together in the code page's bytes and converted as a whole,
    // because headings and padding pass through the same conversion as the names. Column widths
    // therefore count bytes before conversion.
    const std::string rows = Heading(true) + Lead(&g.g) + r.Values() + HandleText(r.h) +
                             Lead(nullptr) + "--LOGGING DISABLED--\n";
    EXPECT_EQ(Icu(c.icu, rows), l.ReadBack());
    BulkLogProcess(&l.log, LOG_CLOSE);
    BulkLogProcess(&l.log, LOG_TERM);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
}

TEST(BulkLog, WithoutAConverterTheTextIsWrittenAsFormatted) {
  vektest::ScratchDir tmp;
  ScopedEnv env("TMP", tmp.path().c_str());
  // Code page 0 yields no converter, and LOG_INIT still succeeds.
  Log l(0);
  Group g("Invoices", 5001);
  Row r(1, "text");
  ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_INIT));
  EXPECT_EQ(nullptr, l.log.iconv_hndl);
  ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_OPEN));
  BulkLogPrint(&l.log, &g.g, &r.doc, 1);
  ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_FLUSH));
  EXPECT_EQ(Heading(true) + Lead(&g.g) + r.Values() + HandleText(r.h), l.ReadBack());
  BulkLogProcess(&l.log, LOG_CLOSE);
  BulkLogProcess(&l.log, LOG_TERM);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// The log's name lies in a shared directory: a file or link already there is not opened
// (nothing is written through it) and is left to its owner.
TEST(BulkLog, ALinkAtTheLogsNameIsNotFollowed) {
  vektest::ScratchDir tmp;
  ScopedEnv env("TMP", tmp.path().c_str());
  const std::string victim = tmp.path() + "/victim";
  std::FILE* f = std::fopen(victim.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("keep", f);
  std::fclose(f);
  Log l(819);
  ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_INIT));
  // LOG_INIT settles the file name but creates no file, which leaves room to plant the link before
  // LOG_OPEN. symlink itself would fail if the name were already taken.
  ASSERT_EQ(0, ::symlink(victim.c_str(), l.log.filename));
  EXPECT_EQ(ARCCS_FAILED, BulkLogProcess(&l.log, LOG_OPEN));
  // After a failed open a print reports failure and adds no message of its own: the single message
  // checked below is the one from the open.
  EXPECT_EQ(ARCCS_FAILED, BulkLogPrint(&l.log, nullptr, nullptr, 0));
  BulkLogProcess(&l.log, LOG_CLOSE);
  BulkLogProcess(&l.log, LOG_TERM);
  std::FILE* in = std::fopen(victim.c_str(), "r");
  ASSERT_NE(nullptr, in);
  char buf[16] = "";
  EXPECT_NE(nullptr, std::fgets(buf, sizeof buf, in));
  std::fclose(in);
  EXPECT_STREQ("keep", buf);
  ASSERT_EQ(1u, l.messages.size());
  EXPECT_EQ(0u, l.messages[0].rfind("Unable to open file >", 0)) << l.messages[0];
}

// The name is built without looking at the directory, so LOG_INIT succeeds and the open is the
// first step to fail. LOG_TERM reports the failure too, yet must still release the name and the
// conversion buffer and leave both pointers null.
TEST(BulkLog, AFileThatCannotBeMadeFailsTheOpenAndTermStillCleansUp) {
  vektest::ScratchDir tmp;
  const std::string missing = tmp.path() + "/not-there";
  ScopedEnv env("TMP", missing.c_str());
  Log l(819);
  ASSERT_EQ(ARCCS_OKAY, BulkLogProcess(&l.log, LOG_INIT));
  EXPECT_EQ(ARCCS_FAILED, BulkLogProcess(&l.log, LOG_OPEN));
  EXPECT_EQ(ARCCS_FAILED, BulkLogProcess(&l.log, LOG_FLUSH));
  EXPECT_EQ(ARCCS_FAILED, BulkLogProcess(&l.log, LOG_TERM));
  EXPECT_EQ(nullptr, l.log.filename);
  EXPECT_EQ(nullptr, l.log.iconv_buf);
}

}  // namespace
