// Report-distribution string handles, which read the catalogues of the installation's locale
// directory. The test puts catalogues there under language codes no installation uses and
// removes everything it made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arcmsgs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLocale = "/opt/varnel/locale";
const fs::path kEnglishCopy = kLocale / "zzx";  // the build's English catalogue
const fs::path kGermanCopy = kLocale / "zzy";   // the test's German catalogue

constexpr int32_t kRowReportAdd = 1940;  // 8001 "Report Add: Name(%1$s) Report ID(%2$s)"
constexpr int32_t kRowRepeated = 1941;   // 8002, in the German catalogue only

class RDStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remember the directories made here, outermost first, to remove them again.
    for (const fs::path& dir : {fs::path("/opt/varnel"), kLocale, kEnglishCopy, kGermanCopy}) {
      if (!fs::exists(dir)) {
        fs::create_directory(dir);
        made_.push_back(dir);
      }
    }
    fs::copy_file(fs::path(VEK_BUILD_LOCALE_DIR) / "enu/vek.cat", kEnglishCopy / "vek.cat",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(TEST_LOCALE_DIR) / "deu/vek.cat", kGermanCopy / "vek.cat",
                  fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(kEnglishCopy / "vek.cat", ec);
    fs::remove(kGermanCopy / "vek.cat", ec);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, ec);
  }
  std::vector<fs::path> made_;
};

TEST_F(RDStrings, PositionalInsertsBecomePlain) {
  MsgHandlePri h{};
  ASSERT_EQ(0, ArcMSGS_RDStringsInit(&h, "ZZX"));
  EXPECT_STREQ("zzx", h.lang);
  char text[1024];
  EXPECT_EQ(0, ArcMSGS_GetRDString(&h, kRowReportAdd, text));
  EXPECT_STREQ("Report Add: Name(%s) Report ID(%s)", text);
  EXPECT_EQ(0, ArcMSGS_GetRDString(&h, 13, text));
  EXPECT_STREQ("Login: %s", text);
  EXPECT_EQ(0, ArcMSGS_RDStringsTerm(&h));
}

TEST_F(RDStrings, OnlyTheFirstOfEachInsertChanges) {
  MsgHandlePri h{};
  ASSERT_EQ(0, ArcMSGS_RDStringsInit(&h, "zzy"));
  char text[1024];
  EXPECT_EQ(0, ArcMSGS_GetRDString(&h, kRowRepeated, text));
  EXPECT_STREQ("%s vor %s, dann wieder %1$s", text);
  // Missing from the catalogue: the fallback, numbered by the row index.
  EXPECT_EQ(0, ArcMSGS_GetRDString(&h, kRowReportAdd, text));
  EXPECT_STREQ("Unable to find message number (0X00000794)", text);
  EXPECT_EQ(0, ArcMSGS_RDStringsTerm(&h));
}

TEST_F(RDStrings, AHandleWithoutCatalogStillAnswers) {
  MsgHandlePri h{};
  EXPECT_EQ(1, ArcMSGS_RDStringsInit(&h, "zzq"));
  EXPECT_EQ(nullptr, h.cat_fd);
  EXPECT_NE(nullptr, h.mutex);
  char text[1024];
  EXPECT_EQ(0, ArcMSGS_GetRDString(&h, kRowReportAdd, text));
  EXPECT_STREQ("Unable to find message number (0X00000794)", text);
  const int32_t rows[] = {-1, kArcMsgRows};
  for (int32_t row : rows) {
    EXPECT_EQ(1, ArcMSGS_GetRDString(&h, row, text)) << row;
    EXPECT_STREQ("", text) << row;
  }
  EXPECT_EQ(0, ArcMSGS_RDStringsTerm(&h));
  EXPECT_EQ(nullptr, h.mutex);
}

}  // namespace
