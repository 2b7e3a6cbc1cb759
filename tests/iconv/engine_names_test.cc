// Start-up of the code-page engine: where the code-page table is read from, the grammar
// of "vekcpcs.cfg", the code-set names and the classes of code pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine_testing.h"
#include "iconv_engine.h"
#include "vekiconv.h"

namespace vek::iconv::testing {
namespace {

using Entries = std::vector<std::pair<ArcIconvCP, std::string>>;

// Most tests write a small "vekcpcs.cfg" into a temporary directory, start an engine on it and
// check the result code. They then read the start-up record directly, its entries through a helper
// that copies them in table order. Environment variables must be set before the engine is made,
// since they are read at start-up. The name lookups combine the entries of the file with built-in
// names, while the page classes are asked without any start-up handle.
Entries EntriesOf(ArcIconvStartupHandle s) {
  Entries e;
  for (const ArcIconvCpCs& c : s->array.cpcs) e.emplace_back(c.cp, c.cs);
  return e;
}

TEST(IconvTable, LinesAreReadAsTheGrammarSays) {
  // Names are cut to 64 characters. Two entries carry the long name, to show that cutting the
  // first does not disturb the second.
  const std::string name70(70, 'N');
  const std::string name64(64, 'N');
  struct Case {
    const char* what;
    std::string text;
    ArcIconvRC rc;
    Entries entries;
  };
  // Lines that start with a blank or a hash are skipped, and so is a number followed only by a
  // comment. A number with no name after it is an error, and one bad line fails the whole table,
  // even between good ones. The last number is 2 to the power of 32, one more than a 32-bit page
  // number can hold.
  const Case cases[] = {
      {"entry with comment", "850 ZEL-850 # box drawing\n", ARCICONV_OKAY, {{850, "ZEL-850"}}},
      {"tab and CRLF", "37\tEBC-37\r\n", ARCICONV_OKAY, {{37, "EBC-37"}}},
      {"trailing blanks", "500 E500   \t \n", ARCICONV_OKAY, {{500, "E500"}}},
      {"comment glued to name", "273 DE#german\n", ARCICONV_OKAY, {{273, "DE"}}},
      {"leading blank", " 850 ZEL-850\n", ARCICONV_OKAY, {}},
      {"hash line", "# 850 ZEL-850\n", ARCICONV_OKAY, {}},
      {"number then comment", "850 # nothing here\n", ARCICONV_OKAY, {}},
      {"one character at the end", "5", ARCICONV_OKAY, {}},
      {"empty lines", "\n\n", ARCICONV_OKAY, {}},
      {"empty file", "", ARCICONV_OKAY, {}},
      {"duplicates kept in order", "850 A\n850 B\n", ARCICONV_OKAY, {{850, "A"}, {850, "B"}}},
      {"long names cut on every entry",
       "1 " + name70 + "\n2 " + name70 + "\n",
       ARCICONV_OKAY,
       {{1, name64}, {2, name64}}},
      {"a line longer than a piece",
       "850 X" + std::string(4200, ' ') + "# long comment\n",
       ARCICONV_OKAY,
       {{850, "X"}}},
      {"number alone", "850\n", ARCICONV_FAILED, {}},
      {"number and blanks", "850   \n", ARCICONV_FAILED, {}},
      {"not a number", "ZEL-850 850\n", ARCICONV_FAILED, {}},
      {"bad line among good", "850 A\nxx\n37 B\n", ARCICONV_FAILED, {}},
      {"number beyond 32 bits", "4294967296 BIG\n", ARCICONV_FAILED, {}},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that no table from an earlier one can be read.
    TempDir dir;
    dir.Write("vekcpcs.cfg", c.text);
    Engine engine(dir.path());
    EXPECT_EQ(c.rc, engine.rc()) << c.what;
    if (c.rc == ARCICONV_OKAY) {
      ASSERT_NE(nullptr, engine.get()) << c.what;
      EXPECT_EQ(c.entries, EntriesOf(engine.get())) << c.what;
    } else {
      // A failed start-up hands out no record at all, not even one with the good lines.
      EXPECT_EQ(nullptr, engine.get()) << c.what;
    }
  }
}

TEST(IconvTable, MissingFileFailsTheStartUp) {
  TempDir dir;
  // Points at something on purpose, so that the null below proves the call cleared it.
  ArcIconvStartupHandle s = reinterpret_cast<ArcIconvStartupHandle>(&dir);
  EXPECT_EQ(ARCICONV_FAILED, ArcICONV_Startup(&s, dir.path().c_str()));
  EXPECT_EQ(nullptr, s);
}

TEST(IconvTable, OnlyTheFirstEntryOfAPathListCounts) {
  TempDir first, second;
  second.Write("vekcpcs.cfg", "850 SECOND\n");
  // The first directory has no table yet, and the good one in the second is not tried.
  EXPECT_EQ(ARCICONV_FAILED, Engine(first.path() + ":" + second.path()).rc());

  first.Write("vekcpcs.cfg", "850 FIRST\n");
  Engine engine(first.path() + ":" + second.path());
  ASSERT_EQ(ARCICONV_OKAY, engine.rc());
  // Only the part before the colon is kept as the locale directory.
  EXPECT_EQ(first.path(), engine.get()->locale_dir);
  EXPECT_EQ((Entries{{850, "FIRST"}}), EntriesOf(engine.get()));
}

TEST(IconvTable, EmptyLocaleDirectoryIsTheWorkingDirectory) {
  TempDir dir;
  dir.Write("vekcpcs.cfg", "850 HERE\n");
  // The working directory belongs to the whole process. It is put back right after the start-up
  // and before the first ASSERT, so a failing check cannot leave later tests in the temporary
  // directory.
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Engine engine("");
  std::filesystem::current_path(old);
  ASSERT_EQ(ARCICONV_OKAY, engine.rc());
  // The empty name is kept as it is and not replaced by the full path.
  EXPECT_STREQ("", engine.get()->locale_dir);
  EXPECT_EQ((Entries{{850, "HERE"}}), EntriesOf(engine.get()));
}

TEST(IconvTable, WithoutLocpathXqlocpathIsRead) {
  TempDir dir;
  dir.Write("vekcpcs.cfg", "850 FROM-ENV\n");
  // The value is a path list too: it is cut at the colon, and the slash before the colon stays in
  // the stored name.
  ScopedEnv env("XQLOCPATH", (dir.path() + "/:/elsewhere").c_str());
  Engine engine(nullptr);
  ASSERT_EQ(ARCICONV_OKAY, engine.rc());
  EXPECT_EQ(dir.path() + "/", engine.get()->locale_dir);
  EXPECT_EQ((Entries{{850, "FROM-ENV"}}), EntriesOf(engine.get()));
}

TEST(IconvTable, WithoutLocpathOrXqlocpathTheInstallationIsRead) {
  ScopedEnv env("XQLOCPATH", nullptr);
  const std::filesystem::path cfg = "/opt/varnel/locale/vekcpcs.cfg";
  // Whatever this test makes under /opt/varnel it removes again: the first directory it had
  // to create, or else the file.
  std::filesystem::path made;
  // Climbs from the locale directory towards the root, and the last missing directory seen wins,
  // which is the topmost. If only /opt exists, made is first /opt/varnel/locale and then
  // /opt/varnel.
  for (std::filesystem::path p = cfg.parent_path(); !p.empty() && p != p.root_path();
       p = p.parent_path()) {
    if (!std::filesystem::exists(p)) made = p;
  }
  bool made_file = false;
  // A table that is already installed is left alone and used. Its entries are not known here, so
  // only the result code and the directory are checked.
  if (!std::filesystem::exists(cfg)) {
    std::filesystem::create_directories(cfg.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the engine reads it.
    std::ofstream(cfg) << "850 INSTALLED\n";
    made_file = true;
  }
  {
    Engine engine(nullptr);
    // EXPECT rather than ASSERT, because a fatal failure would return from the test and skip the
    // clean-up below.
    EXPECT_EQ(ARCICONV_OKAY, engine.rc());
    if (engine.get() != nullptr) {
      EXPECT_STREQ("/opt/varnel/locale/", engine.get()->locale_dir);
    }
  }
  // With an error code the removals report a failure here instead of throwing.
  std::error_code ec;
  // Removing the topmost new directory takes the file with it, so the file is removed by itself
  // only when all the directories were there before.
  if (!made.empty()) {
    std::filesystem::remove_all(made, ec);
  } else if (made_file) {
    std::filesystem::remove(cfg, ec);
  }
}

TEST(IconvTable, IgnoreErrorsSettingIsReadAtStartUp) {
  TempDir dir;
  // An empty table is enough for a successful start-up.
  dir.Write("vekcpcs.cfg", "");
  const struct {
    const char* value;
    int expected;
  } cases[] = {{nullptr, 0}, {"", 0}, {"1", 1}, {"0", 0}, {"12", 12}, {"yes", 0}};
  for (const auto& c : cases) {
    ScopedEnv env("VEK_IGN_ICONV_ERR", c.value);
    Engine engine(dir.path());
    ASSERT_EQ(ARCICONV_OKAY, engine.rc());
    EXPECT_EQ(c.expected, engine.get()->ign_iconv_err) << (c.value ? c.value : "(unset)");
  }
}

TEST(IconvNames, CodePageToCodeSet) {
  TempDir dir;
  // Page 850 is listed twice, and the lookup must return the first name.
  dir.Write("vekcpcs.cfg", "850 MY-850\n850 SECOND-850\n37 MY-037\n");
  Engine engine(dir.path());
  ASSERT_EQ(ARCICONV_OKAY, engine.rc());
  const struct {
    ArcIconvCP cp;
    // A page the file does not list gets a name made from its number, padded to at least three
    // digits: 5 becomes ZEL-005, while 5026 stays as it is. The Unicode pages have fixed names.
    const char* name;
  } cases[] = {{850, "MY-850"},  {37, "MY-037"},     {1200, "UCS-2"},
               {13488, "UCS-2"}, {1208, "UTF-8"},    {5, "ZEL-005"},
               {273, "ZEL-273"}, {5026, "ZEL-5026"}, {4294967295u, "ZEL-4294967295"}};
  for (const auto& c : cases) {
    char cs[65] = "untouched";
    EXPECT_EQ(ARCICONV_OKAY, ArcICONV_CodePageToCodeSet(engine.get(), c.cp, cs)) << c.cp;
    EXPECT_STREQ(c.name, cs) << c.cp;
  }
  char cs[65] = "untouched";
  EXPECT_EQ(ARCICONV_UNSUPPORTED_CP, ArcICONV_CodePageToCodeSet(engine.get(), 0, cs));
  // A refused page leaves the caller's buffer as it was.
  EXPECT_STREQ("untouched", cs);
  EXPECT_EQ(ARCICONV_FAILED, ArcICONV_CodePageToCodeSet(nullptr, 850, cs));
}

TEST(IconvNames, CodeSetToCodePage) {
  TempDir dir;
  // The first two names differ only in case. The lookup ignores case and takes the first match, so
  // both spellings give 850 and never 851.
  dir.Write("vekcpcs.cfg", "850 MY-850\n851 my-850\n1200 WIDE\n");
  Engine engine(dir.path());
  ASSERT_EQ(ARCICONV_OKAY, engine.rc());
  const struct {
    const char* name;
    ArcIconvCP cp;
  } cases[] = {{"MY-850", 850}, {"my-850", 850}, {"wide", 1200}, {"UCS-2", 1200}, {"ucs-2", 1200},
               {"Utf-8", 1208}, {"ZEL-037", 0},  {"UCS2", 0},    {"", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(c.cp, ArcICONV_CodeSetToCodePage(engine.get(), c.name)) << c.name;
  // Without a start-up handle even the built-in names are not found.
  EXPECT_EQ(0u, ArcICONV_CodeSetToCodePage(nullptr, "UCS-2"));
}

TEST(IconvNames, ClassesOfCodePages) {
  // Columns: ASCII, EBCDIC, stateful EBCDIC, BIDI, UNICODE, UTF8, SBCS, DBCS, MBCS.
  const struct {
    ArcIconvCP cp;
    const char* classes;
  } cases[] = {
      {850, "100000100"},   {819, "100000100"},  {37, "010000100"},   {1047, "010000100"},
      {833, "010000100"},   {838, "010000100"},  {1140, "010000100"}, {1149, "010000100"},
      {1150, "100000100"},  {300, "010000011"},  {834, "010000011"},  {837, "010000011"},
      {930, "011000000"},   {939, "011000000"},  {5035, "011000000"}, {1388, "011000000"},
      {420, "010100100"},   {424, "010100100"},  {918, "010100100"},  {1097, "010100100"},
      {1255, "100100100"},  {864, "100100100"},  {5352, "100100100"}, {1200, "000010011"},
      {13488, "000010011"}, {1208, "000001011"}, {932, "100000011"},  {9145, "100000011"},
      {943, "100000001"},   {1386, "100000001"}, {5039, "100000001"}, {0, "100000100"},
  };
  using Pred = int (*)(ArcIconvCP);
  // The order must match the columns above, since each answer becomes the digit at the same
  // position.
  const Pred preds[] = {ArcICONV_IsASCII, ArcICONV_IsEBCDIC,  ArcICONV_IsEBCDICStatefull,
                        ArcICONV_IsBIDI,  ArcICONV_IsUNICODE, ArcICONV_IsUTF8,
                        ArcICONV_IsSBCS,  ArcICONV_IsDBCS,    ArcICONV_IsMBCS};
  for (const auto& c : cases) {
    std::string got;
    for (Pred p : preds) got += p(c.cp) ? '1' : '0';
    EXPECT_EQ(c.classes, got) << c.cp;
  }
}

TEST(IconvNames, NullStartUpHandle) {
  // Not null at first, so that the check below shows the failed call storing null.
  ArcIconvHandle* h = reinterpret_cast<ArcIconvHandle*>(&h);
  EXPECT_EQ(ARCICONV_FAILED, ArcICONV_Init(nullptr, 850, 37, &h));
  EXPECT_EQ(nullptr, h);
  // Shutting down or closing nothing succeeds, so clean-up code may pass a handle that was never
  // opened.
  EXPECT_EQ(ARCICONV_OKAY, ArcICONV_Shutdown(nullptr));
  EXPECT_EQ(ARCICONV_OKAY, ArcICONV_Term(nullptr));
}

}  // namespace
}  // namespace vek::iconv::testing
