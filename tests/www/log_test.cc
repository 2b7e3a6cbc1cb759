// The gateway log: the line layout, the masking of password items and logging off.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_log.h"
#include "www_fixture.h"

namespace {

// A file that cannot be opened reads as an empty string, so a test that looks for missing text
// must also show that something was logged.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(GatewayLog, LinesNameThreadProcessDateAndText) {
  vektest::TestScratchDir dir;
  auto cfg = wwwtest::NewConfig();
  std::snprintf(cfg->szLogFile, sizeof cfg->szLogFile, "%s", dir.File("vekweb.log").c_str());
  log_message(cfg.get(), "first %d", 1);
  log_message(cfg.get(), "second");
  const std::string text = ReadAll(dir.File("vekweb.log"));
  // The thread number may be negative, the process number must be this process's own, and the date
  // may be any text within the line.
  const std::regex line("(-?[0-9]+):" + std::to_string(getpid()) +
                        " - [^\n]+ - (first 1|second)\n");
  auto it = std::sregex_iterator(text.begin(), text.end(), line);
  // A default-constructed iterator marks the end, so the distance is the number of matching lines.
  EXPECT_EQ(2, std::distance(it, std::sregex_iterator())) << text;
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.File("vekweb.log").c_str(), &st));
  // Only the owner may read or write the log.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(GatewayLog, NeverWritesThroughASymbolicLink) {
  vektest::TestScratchDir dir;
  ASSERT_TRUE(dir.Write("target", "kept\n"));
  ASSERT_EQ(0, ::symlink(dir.File("target").c_str(), dir.File("vekweb.log").c_str()));
  auto cfg = wwwtest::NewConfig();
  std::snprintf(cfg->szLogFile, sizeof cfg->szLogFile, "%s", dir.File("vekweb.log").c_str());
  log_message(cfg.get(), "text");
  // Had the link been followed, "text" would have been added after "kept".
  EXPECT_EQ("kept\n", ReadAll(dir.File("target")));
}

TEST(GatewayLog, LogFileIsFramed) {
  vektest::TestScratchDir dir;
  ASSERT_TRUE(dir.Write("out.txt", "converter said\n"));
  auto cfg = wwwtest::NewConfig();
  std::snprintf(cfg->szLogFile, sizeof cfg->szLogFile, "%s", dir.File("vekweb.log").c_str());
  log_file(cfg.get(), dir.File("out.txt").c_str());
  log_file(cfg.get(), dir.File("missing.txt").c_str());
  const std::string stars = "*************************************\n";
  // The whole log is compared: one framed block without the usual line prefix, and not even a
  // frame for the missing file.
  EXPECT_EQ(stars + "converter said\n" + stars, ReadAll(dir.File("vekweb.log")));
}

TEST(GatewayLog, MasksPasswordItemsByTheirUnescapedName) {
  struct Case {
    const char* text;
    const char* var;
    const char* masked;
    bool found;
  };
  // Masking overwrites each character of a value with a blank and keeps the length, so "old"
  // becomes three blanks. A name must match as a whole after unescaping: %70 is 'p', so _%70
  // counts as _p, while x_p and _pp do not. In a cookie text the value ends before "; ", but a ';'
  // with no blank after it belongs to the value.
  const Case cases[] = {
      {"_a=l&_np=new&_p=old", "_p", "_a=l&_np=new&_p=   ", true},
      {"_a=l&_np=new&_p=old", "_np", "_a=l&_np=   &_p=old", true},
      {"_a=l&_u=bob", "_p", "_a=l&_u=bob", false},
      {"_p=x", "_p", "_p= ", true},
      {"_p=x&_p=yy", "_p", "_p= &_p=  ", true},
      {"JEXQS=_s=a&_p=sealed; JEXLOGID=5", "_p", "JEXQS=_s=a&_p=      ; JEXLOGID=5", true},
      {"_%70=secret&a=1", "_p", "_%70=      &a=1", true},
      // The parser reads se;cret as the value: all of it is masked.
      {"_p=se;cret&a=1", "_p", "_p=       &a=1", true},
      {"x_p=1&a_p=2", "_p", "x_p=1&a_p=2", false},
      {"_pp=1", "_p", "_pp=1", false},
      {"", "_p", "", false},
  };
  for (const Case& c : cases) {
    // A copy, since the mask is written into the text itself.
    std::string text = c.text;
    EXPECT_EQ(c.found, Util_MaskVarInQueryString(text.data(), c.var)) << c.text;
    EXPECT_EQ(c.masked, text) << c.text;
  }
  // All four password names are masked in one call, and _u keeps its value.
  std::string all = "_password=a&_p=b&_new_password=c&_np=d&_u=e";
  Util_MaskPasswords(all.data());
  EXPECT_EQ("_password= &_p= &_new_password= &_np= &_u=e", all);
}

TEST(GatewayLog, LoggingOffCreatesNoFile) {
  vektest::TestScratchDir dir;
  auto cfg = wwwtest::NewConfig();
  wwwtest::Request req(cfg.get());
  ASSERT_EQ(0, wwwtest::InitFromText(cfg.get(), req.get(), dir, "[debug]\nLog=0\n"));
  EXPECT_FALSE(cfg->bLog);
  EXPECT_EQ(0, VekWeb_InitSession(cfg.get(), req.get(), "_a=l&_s=S&_u=u&_p=p", "/cgi", nullptr,
                                  "JEXLOGID=1"));
  EXPECT_FALSE(std::ifstream(dir.File("vekweb.log")).good());
}

TEST(GatewayLog, SessionLogsTheRequestWithoutPasswords) {
  vektest::TestScratchDir dir;
  auto cfg = wwwtest::NewConfig();
  wwwtest::Request req(cfg.get());
  // A Log key without a value leaves logging on, unlike the 0 of the test before.
  ASSERT_EQ(0, wwwtest::InitFromText(cfg.get(), req.get(), dir, "[debug]\nLog=\n"));
  EXPECT_TRUE(cfg->bLog);
  // The password comes in twice, under an escaped name in the query and inside the JEXQS cookie,
  // so both texts have to be masked before they are logged.
  EXPECT_EQ(0, VekWeb_InitSession(cfg.get(), req.get(), "_a=l&_s=S&_u=u&_%70=topsecret", "/cgi",
                                  nullptr, "JEXQS=_p=cookiesecret"));
  const std::string text = ReadAll(dir.File("vekweb.log"));
  // Proves that the request was logged at all; without it the two checks for absent secrets would
  // also pass on an empty log.
  EXPECT_NE(std::string::npos, text.find("VekWeb_InitSession: function = 'l'"));
  EXPECT_EQ(std::string::npos, text.find("topsecret"));
  EXPECT_EQ(std::string::npos, text.find("cookiesecret"));
}

}  // namespace

// GoogleTest takes ownership of the environment, which must be registered before the tests run.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
