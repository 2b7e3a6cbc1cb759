// Opening the catalogue and fetching texts from it, against catalogues made with gencat.
#include <gtest/gtest.h>
#include <nl_types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arcmsgs.h"
#include "scratch_dir_gtest.h"

namespace {

const std::string kTestLocale = TEST_LOCALE_DIR;        // deu/ and a doctored enu/ catalogue
const std::string kBuiltLocale = VEK_BUILD_LOCALE_DIR;  // the build's English vek.cat
const char kInstalledEnglish[] = "/opt/varnel/locale/enu/vek.cat";

// Row indices of the messages the test catalogues hold.
constexpr int32_t kRowLogin = 13;          // 30 "Login: %1$s"
constexpr int32_t kRowFailedLogin = 14;    // 31, missing from the test catalogues
constexpr int32_t kRowNoCache = 6;         // 21
constexpr int32_t kRowNotSpecified = 508;  // 2171
constexpr int32_t kRowMessage1000 = 199;   // 1000, missing from the test catalogues

std::string Text(int32_t row) {
  ArcMessage msg{};
  EXPECT_EQ(0, ArcMSGS_GetMessage(row, &msg)) << row;
  return msg.text == nullptr ? "(null)" : msg.text;
}

class Catalog : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no catalogue open a fetch tries the installation's English one; these tests
    // expect that there is none.
    struct stat st {};
    if (stat(kInstalledEnglish, &st) == 0) GTEST_SKIP() << kInstalledEnglish << " exists";
    scratch_.emplace("vek_msgs_");
    ASSERT_TRUE(scratch_->ok());
    empty_dir_ = scratch_->path();
  }
  void TearDown() override {
    ArcMSGS_Term();
    scratch_.reset();
  }
  std::optional<vektest::TestScratchDir> scratch_;
  std::string empty_dir_;  // a locale directory without catalogues
};

TEST_F(Catalog, EnglishServesBuiltInTextsAndNeverReadsTheCatalog) {
  ASSERT_EQ(0, ArcMSGS_Init(kTestLocale.c_str(), "ENU"));
  EXPECT_STREQ("enu", ArcMSGS_GetHandle()->lang_id);
  EXPECT_EQ(0, ArcMSGS_GetHandle()->alloc_text);
  EXPECT_EQ(kTestLocale + "/enu/vek.cat", ArcMSGS_GetHandle()->cat_file);
  EXPECT_EQ("Login: %1$s", Text(kRowLogin));
  EXPECT_EQ("The argument '%1$s' was not specified", Text(kRowNotSpecified));
}

TEST_F(Catalog, OtherLanguagesTakeEveryTextFromTheirCatalog) {
  ASSERT_EQ(0, ArcMSGS_Init((kTestLocale + "/").c_str(), "deu"));
  EXPECT_EQ(1, ArcMSGS_GetHandle()->alloc_text);
  EXPECT_EQ(kTestLocale + "/deu/vek.cat", ArcMSGS_GetHandle()->cat_file);
  struct Case {
    int32_t row;
    const char* text;
  };
  const Case cases[] = {
      {kRowLogin, "Anmeldung: %1$s"},
      {kRowNoCache, "Daten koennen nicht im Cache gespeichert werden, da kein Cache definiert ist"},
      {kRowNotSpecified, "Das Argument '%1$s' wurde nicht angegeben"},
      // Missing from the catalogue: the fallback, never the English text.
      {kRowFailedLogin, "Unable to find message number (0X0000001F)"},
      {kRowMessage1000, "Unable to find message number (0X000003E8)"},
      // The empty message is empty in every language.
      {0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Text(c.row)) << c.row;

  // Fetched once: the same text stays in the table.
  ArcMessage first{}, again{};
  ASSERT_EQ(0, ArcMSGS_GetMessage(kRowLogin, &first));
  ASSERT_EQ(0, ArcMSGS_GetMessage(kRowLogin, &again));
  EXPECT_EQ(first.text, again.text);
  EXPECT_EQ(first.text, ArcMSGS_GetMessageText(kRowLogin));
}

TEST_F(Catalog, ASecondInitChangesNothing) {
  ASSERT_EQ(0, ArcMSGS_Init(kTestLocale.c_str(), "deu"));
  EXPECT_EQ("Anmeldung: %1$s", Text(kRowLogin));
  const nl_catd open_catalog = ArcMSGS_GetHandle()->cat_fd;
  EXPECT_EQ(0, ArcMSGS_Init(kBuiltLocale.c_str(), "enu"));
  EXPECT_EQ(0, ArcMSGS_Init(empty_dir_.c_str(), "jpn"));
  EXPECT_STREQ("deu", ArcMSGS_GetHandle()->lang_id);
  EXPECT_EQ(kTestLocale + "/deu/vek.cat", ArcMSGS_GetHandle()->cat_file);
  EXPECT_EQ(open_catalog, ArcMSGS_GetHandle()->cat_fd);
  EXPECT_EQ("Anmeldung: %1$s", Text(kRowLogin));
  EXPECT_EQ("Das Argument '%1$s' wurde nicht angegeben", Text(kRowNotSpecified));
}

// The page that reports a missing catalogue fetches texts itself: it must not find the
// table without its mutex.
TEST_F(Catalog, AMissingCatalogFailsInitButTextsStillCome) {
  EXPECT_EQ(1, ArcMSGS_Init(empty_dir_.c_str(), "deu"));
  EXPECT_EQ(nullptr, ArcMSGS_GetHandle()->cat_fd);
  EXPECT_NE(nullptr, ArcMSGS_GetHandle()->mutex);
  EXPECT_EQ("Unable to find message number (0X0000001E)", Text(kRowLogin));
  EXPECT_STREQ("Unable to find message number (0X0000087B)",
               ArcMSGS_GetMessageText(kRowNotSpecified));
  ArcMSGS_Term();

  EXPECT_EQ(1, ArcMSGS_Init(empty_dir_.c_str(), nullptr));
  EXPECT_NE(nullptr, ArcMSGS_GetHandle()->mutex);
  EXPECT_EQ("Login: %1$s", Text(kRowLogin));
}

TEST_F(Catalog, TermPutsTheBuiltInTextsBack) {
  ASSERT_EQ(0, ArcMSGS_Init(kTestLocale.c_str(), "deu"));
  EXPECT_EQ("Anmeldung: %1$s", Text(kRowLogin));
  EXPECT_EQ(0, ArcMSGS_Term());
  EXPECT_EQ(nullptr, ArcMSGS_GetHandle()->cat_fd);
  EXPECT_EQ(nullptr, ArcMSGS_GetHandle()->mutex);
  EXPECT_EQ(0, ArcMSGS_GetHandle()->alloc_text);
  // A later Init opens a catalogue again.
  ASSERT_EQ(0, ArcMSGS_Init(kTestLocale.c_str(), "enu"));
  EXPECT_EQ("Login: %1$s", Text(kRowLogin));
}

TEST_F(Catalog, ConcurrentFirstFetchesStoreOneTextPerRow) {
  ASSERT_EQ(0, ArcMSGS_Init(kTestLocale.c_str(), "deu"));
  constexpr int kThreads = 8;
  constexpr int32_t kRows = 300;
  std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(kRows));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int32_t row = 0; row < kRows; ++row) {
        ArcMessage msg{};
        ArcMSGS_GetMessage((row + t * 37) % kRows, &msg);
        seen[t][(row + t * 37) % kRows] = msg.text;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int32_t row = 0; row < kRows; ++row) {
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(seen[0][row], seen[t][row]) << row;
    ASSERT_NE(nullptr, seen[0][row]) << row;
  }
  EXPECT_STREQ("Anmeldung: %1$s", seen[3][kRowLogin]);
}

TEST_F(Catalog, CodePageFollowsTheCatalogLanguage) {
  EXPECT_EQ(819, ArcMSGS_GetCodePage());
  ArcMSGS_Init(empty_dir_.c_str(), "JPN");
  EXPECT_EQ(954, ArcMSGS_GetCodePage());
}

// The build's English catalogue, read with the C library's catgets, holds every text of the
// built-in table under its message number.
TEST_F(Catalog, BuiltEnglishCatalogHoldsTheBuiltInTexts) {
  const std::string path = kBuiltLocale + "/enu/vek.cat";
  nl_catd cat = catopen(path.c_str(), 0);
  ASSERT_NE(reinterpret_cast<nl_catd>(-1), cat) << path;
  for (int32_t row = 1; row < kArcMsgRows; ++row) {
    ArcMessage msg{};
    ASSERT_EQ(0, ArcMSGS_GetMessage(row, &msg));
    EXPECT_STREQ(msg.text, catgets(cat, 1, msg.id, "<missing>")) << row;
  }
  catclose(cat);
  EXPECT_EQ(0, ArcMSGS_Init(kBuiltLocale.c_str(), "enu"));
}

}  // namespace
