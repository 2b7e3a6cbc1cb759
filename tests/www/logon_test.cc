// A logon through the gateway against the record server: the folder list block, the state
// files under their names, a next request served from them without a new logon, and what a
// request naming the user without the password gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "arcdate.h"
#include "com_fixture.h"
#include "gateway_archive.h"
#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "www_fixture.h"

namespace {

using comtest::Answer;
using comtest::RecordServer;

using wwwtest::GatewayArchive;

class GatewayLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    wwwtest::Request req(cfg_.get());
    ASSERT_EQ(0, wwwtest::InitFromText(cfg_.get(), req.get(), dir_,
                                       "[configuration]\nCacheDir=" + dir_.path() + "\n"));
    ASSERT_TRUE(CS_Init(cfg_.get(), req.get(), 819));
  }
  void TearDown() override { CsvTerm(); }

  // Runs one request of user bob with `password` (and `logid`: -1 when the request has no
  // log id cookie) and returns its body.
  std::string Request(const char* function, const char* password, int32_t logid,
                      bool password_in_query, bool cached = false, bool html = false) {
    wwwtest::Request req(cfg_.get());
    req->bNoHTML = !html;
    req->pszFunction = strdup(function);
    req->cgi.SCRIPT_NAME = strdup("/cgi-bin/vekweb");
    std::snprintf(req->szServer, sizeof req->szServer, "127.0.0.1");
    req->iPort = server_.port();
    std::snprintf(req->szUser, sizeof req->szUser, "bob");
    std::snprintf(req->szPassword, sizeof req->szPassword, "%s", password);
    req->cConnectType = 'T';
    req->lLogID = logid;
    req->bSendPWCookie = password_in_query;
    req->bCacheUserID = cached;
    req->lLastUsed = claimed_last_used_;
    VekWeb_ProcessRequest(cfg_.get(), req.get());
    EXPECT_EQ(nullptr, req->csv.pServer);
    return req.Body();
  }
  bool There(const std::string& name) { return ::access(dir_.File(name).c_str(), F_OK) == 0; }

  vektest::TestScratchDir dir_{"vek_logon_"};
  wwwtest::ConfigPtr cfg_ = wwwtest::NewConfig();
  GatewayArchive archive_;
  CsvDateType claimed_last_used_ = 0;  // what the request's JEXTO cookie says
  RecordServer server_{archive_.archive.handler()};
};

TEST_F(GatewayLogon, StateCarriesTheLogonToTheNextRequests) {
  const std::string folders = "FOLDER=[Bills^\"\"]\nFOLDER=[Letters^Sent letters]\n";
  EXPECT_EQ("[BEGIN]\nACTION=/cgi-bin/vekweb?_a=s\n" + folders + "[END]\n",
            Request("l", "secret", -1, true));
  EXPECT_EQ(1, archive_.logons.load());
  // Server, port, user and the log id the server gave.
  const std::string stem = "127.0.0.1" + std::to_string(server_.port()) + "_bob_99";
  EXPECT_TRUE(There(stem + ".srv"));
  EXPECT_TRUE(There(stem + ".fnm"));

  // The next request with the cookies' password and log id restores the state.
  EXPECT_EQ("[BEGIN]\n" + folders + "[END]\n", Request("getFolders", "secret", 99, false));
  EXPECT_EQ(1, archive_.logons.load());

  // Someone naming bob and his log id without the password gets nothing of his state and
  // does not end his logon; his state files stay.
  archive_.archive.logon_rc = ARCCS_PERMISSIONS;
  const std::string refused = Request("getFolders", "guess", 99, false);
  EXPECT_EQ(std::string::npos, refused.find("FOLDER=")) << refused;
  EXPECT_EQ(0, refused.find("[ERROR]")) << refused;
  EXPECT_EQ(0, archive_.logoffs.load());
  EXPECT_TRUE(There(stem + ".srv"));

  // The owner logs off: the logon ends at the server and the state files go.
  archive_.archive.logon_rc = ARCCS_OKAY;
  EXPECT_EQ("[BEGIN]\nUser logged off!\n[END]\n", Request("logoff", "secret", 99, false));
  EXPECT_EQ(1, archive_.logoffs.load());
  EXPECT_FALSE(There(stem + ".srv"));
  EXPECT_FALSE(There(stem + ".fnm"));
}

TEST_F(GatewayLogon, ACachedUsersQueryPasswordIsProvenByARealLogon) {
  const std::string block = "[BEGIN]\nFOLDER=[Bills^\"\"]\nFOLDER=[Letters^Sent letters]\n[END]\n";
  ASSERT_EQ(block, Request("getFolders", "secret", -1, false, true));
  EXPECT_EQ(1, archive_.logons.load());
  const std::string stem = "127.0.0.1" + std::to_string(server_.port()) + "_bob";
  EXPECT_TRUE(There(stem + ".srv"));
  // With the state of a cached user on disk, a password in the query still goes to the
  // server, which refuses a wrong one; the saved state alone never vouches for it.
  archive_.archive.logon_rc = ARCCS_PERMISSIONS;
  const std::string refused = Request("chgpassword", "guess", -1, true, true);
  EXPECT_EQ(2, archive_.logons.load());
  EXPECT_EQ(0u, refused.find("[ERROR]")) << refused;
  EXPECT_EQ(0, archive_.logoffs.load());
  // Without a password in the query the saved state serves the request as before.
  archive_.archive.logon_rc = ARCCS_OKAY;
  EXPECT_EQ(block, Request("getFolders", "secret", -1, false, true));
  EXPECT_EQ(2, archive_.logons.load());
}

TEST_F(GatewayLogon, TheFolderPageDescribesTheFoldersInColumns) {
  cfg_->iFolderDesc = 1;
  const std::string page = Request("l", "secret", -1, true, false, true);
  const char* expected[] = {
      "<form METHOD=\"POST\" action=\"/cgi-bin/vekweb\">\n<input type=hidden name=_a value=s>\n"
      "<h4>Select a folder:</h4>\n",
      // The longest name gets two blanks before its '-'; a missing description shows "".
      "<tt><select name=_f size=\"10\" style=\"font-family:monospace;\">\n"
      "<option selected value=\"Bills\">Bills&nbsp;&nbsp;&nbsp;&nbsp;-&quot;&quot;\n"
      "<option value=\"Letters\">Letters&nbsp;&nbsp;-Sent letters\n"
      "</select></tt>\n<p>\n<input type=submit value=\"Open\">\n</form>\n",
  };
  for (const char* part : expected) EXPECT_NE(std::string::npos, page.find(part)) << page;
}

TEST_F(GatewayLogon, TheIdleTimeIsJudgedFromTheStateFile) {
  archive_.time_out = 3600;
  cfg_->bReportServerTimeout = true;
  ASSERT_EQ(0u, Request("l", "secret", -1, true).find("[BEGIN]"));
  const std::string srv = dir_.File("127.0.0.1" + std::to_string(server_.port()) + "_bob_99.srv");
  // A browser that claims it was just used changes nothing either way.
  claimed_last_used_ = ArcDate_GetCurrent('C');
  EXPECT_EQ(0u, Request("getFolders", "secret", 99, false).find("[BEGIN]"));
  const time_t old = std::time(nullptr) - 2 * 86400;
  const timespec times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, srv.c_str(), times, 0));
  const std::string body = Request("getFolders", "secret", 99, false);
  EXPECT_EQ(0u, body.find("[ERROR]\nID=2088\n")) << body;
  EXPECT_EQ(1, archive_.logoffs.load());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
