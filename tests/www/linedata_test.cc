// Line data as plain text: the engine of client services run over a document held in
// memory, its pages collected through the gateway's temporary file.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "linedata_fixture.h"
#include "scratch_dir_gtest.h"
#include "vekweb_linedata.h"
#include "www_fixture.h"

namespace {

// Records of the 'V' format: a two-byte big-endian length before each.
std::string VRecords(const std::vector<std::string>& records) {
  // Each record gets its length first, high byte before low: the six characters of " first" give
  // the bytes 0 and 6. Two bytes hold at most 65535, so a record must not be longer.
  std::string out;
  for (const std::string& r : records) {
    out += static_cast<char>(r.size() >> 8);
    out += static_cast<char>(r.size() & 0xFF);
    out += r;
  }
  return out;
}

// readdir also reports "." and "..", so an empty directory gives those two names, while one that
// cannot be opened gives an empty set. Comparing with the two names therefore also proves that the
// directory still exists.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

class LineToText : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(cfg_->szTempDir, sizeof cfg_->szTempDir, "%s", tmp_.path().c_str());
    std::snprintf(req_->szTempPrefix, sizeof req_->szTempPrefix, "lt");
  }
  // The text of `data`, read with ANSI carriage control in code page 819.
  int Convert(const std::string& data, std::string* text) {
    CsvDoc doc = vek::clv::testing::MakeDoc(nullptr, 'V', 'A', 819);
    char* out = nullptr;
    // Starts at a value other than 0, so that the check for 0 after a failure proves that the call
    // has set it.
    uint32_t size = 7;
    const int rc = Util_ConvertLineToAscii(cfg_.get(), req_.get(), &doc, data.data(),
                                           static_cast<uint32_t>(data.size()), &out, &size);
    EXPECT_EQ(nullptr, doc.pUserData);
    std::free(doc.pFixedViewBufferForAscii);
    if (rc == 0) {
      EXPECT_NE(nullptr, out);
      if (out != nullptr) {
        // The terminator lies one past the reported size and is not counted in it.
        EXPECT_EQ('\0', out[size]);
        text->assign(out, size);
      }
    } else {
      EXPECT_EQ(nullptr, out);
      EXPECT_EQ(0u, size);
    }
    // Runs on both paths, as free accepts the null pointer a failure leaves.
    std::free(out);
    return rc;
  }

  vektest::TestScratchDir tmp_{"vek_lt_"};
  wwwtest::ConfigPtr cfg_ = wwwtest::NewConfig();
  // Built from cfg_, so it must stay declared after it.
  wwwtest::Request req_{cfg_.get()};
};

TEST_F(LineToText, PagesLinesAndFormFeeds) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    const char* text;
  };
  // The first character of a record is its carriage control: '1' puts a form feed before its line,
  // a blank does not. Form feeds within the data become blanks, so one in the result can only mean
  // a new page.
  const Case cases[] = {
      {"one page", {" first", " second"}, "first\nsecond\n"},
      {"two pages", {" first", "1second", " third"}, "first\n\fsecond\nthird\n"},
      {"form feed inside a line", {" a\fb\f"}, "a b \n"},
      {"empty record", {" first", " ", " third"}, "first\n\nthird\n"},
      {"no records", {}, ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(0, Convert(VRecords(c.records), &text)) << c.what;
    EXPECT_EQ(c.text, text) << c.what;
  }
  // The temporary text file is gone.
  EXPECT_EQ((std::set<std::string>{".", ".."}), Entries(tmp_.path()));
}

TEST_F(LineToText, TextIsUtf8) {
  std::string text;
  // Byte E9 in code page 819 is U+00E9, which takes the two bytes C3 A9 in UTF-8.
  ASSERT_EQ(0, Convert(VRecords({" caf\xE9"}), &text));
  EXPECT_EQ("caf\xC3\xA9\n", text);
}

TEST_F(LineToText, NoTemporaryFileIsAFailureWithoutText) {
  // Not even root may create a file in /proc.
  std::snprintf(cfg_->szTempDir, sizeof cfg_->szTempDir, "/proc");
  std::string text;
  EXPECT_EQ(1, Convert(VRecords({" first"}), &text));
  EXPECT_EQ("", req_.Body());
}

TEST_F(LineToText, TextThatCannotBeWrittenIsAFailure) {
  // Without the control character each line has 20 characters and a line feed, 4200 bytes in all,
  // far more than the limit lets through.
  std::vector<std::string> records(200, " a line of the report");
  std::string text;
  {
    wwwtest::FileSizeLimit limit(64);
    EXPECT_EQ(1, Convert(VRecords(records), &text));
  }
  EXPECT_EQ((std::set<std::string>{".", ".."}), Entries(tmp_.path()));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
