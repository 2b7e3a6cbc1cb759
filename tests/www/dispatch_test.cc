// Request dispatch without an archive server: the function table's refusals, the logoff
// without saved state, and the state files' names and clean-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_nohtml.h"
#include "www_fixture.h"

namespace {

// A gateway configured on a scratch cache directory.
struct Gateway {
  // Declared before the configuration, so it is destroyed after it. The ini text also names this
  // directory as the cache.
  vektest::TestScratchDir dir{"vek_disp_"};
  wwwtest::ConfigPtr cfg = wwwtest::NewConfig();
  Gateway() {
    wwwtest::Request req(cfg.get());
    EXPECT_EQ(0, wwwtest::InitFromText(cfg.get(), req.get(), dir,
                                       "[configuration]\nCacheDir=" + dir.path() + "\n"));
  }
};

// Cuts a value that is too long and still ends it with a zero byte. The value is passed through
// "%s", so a percent sign in it is plain text.
void Set(char* field, size_t size, const char* value) { std::snprintf(field, size, "%s", value); }

// Dispatches requests that are turned away without a server connection and compares the whole
// answer.
TEST(Dispatch, RefusalsAnswerWithTheirMessage) {
  struct Case {
    const char* function;
    const char* folder;
    int logoff;
    const char* body;
  };
  // Kept in a named string because the table stores its c_str(), which stays valid only as long as
  // the string does.
  const std::string timeout =
      "[ERROR]\nID=2088\nMSG=The server connection has timed out.  You normally need to logoff, "
      "logon, and retry the operation.  In some cases, an explicit logoff is not needed before "
      "the system invites you to logon.\n";
  // The last two rows reach the same answer by different routes: one through the function name,
  // the other through the logoff flag on another function.
  const Case cases[] = {
      // Names compare exactly, case included.
      {"LOGON", "", 0, "[ERROR]\nID=2172\nMSG=The function 'LOGON' was not found\n"},
      {"", "", 0, "[ERROR]\nID=2172\nMSG=The function '' was not found\n"},
      // Three functions need a folder and ask for it before anything else.
      {"d", "", 0, "[ERROR]\nID=2171\nMSG=The argument '_folder' was not specified\n"},
      {"dochitlist", "", 0, "[ERROR]\nID=2171\nMSG=The argument '_folder' was not specified\n"},
      {"s", "", 0, "[ERROR]\nID=2171\nMSG=The argument '_folder' was not specified\n"},
      {"retrieve", "", 0, "[ERROR]\nID=2171\nMSG=The argument '_folder' was not specified\n"},
      // A logoff without saved state reports the time-out once and ends there.
      {"logoff", "", 0, timeout.c_str()},
      {"f", "", 1, timeout.c_str()},
  };
  Gateway g;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    wwwtest::Request req(g.cfg.get());
    // Asks for the plain text form, so the body can be compared in full and its apostrophes aren't
    // escaped as on a page.
    req->bNoHTML = true;
    // A heap copy, because the table holds a string literal, which must not be written to.
    req->pszFunction = strdup(c.function);
    req->iLogoff = c.logoff;
    Set(req->szServer, sizeof req->szServer, "host");
    Set(req->szUser, sizeof req->szUser, "alice");
    Set(req->szFolder, sizeof req->szFolder, c.folder);
    VekWeb_ProcessRequest(g.cfg.get(), req.get());
    EXPECT_EQ(c.body, req.Body());
    // No server object may be left in the request after a refusal.
    EXPECT_EQ(nullptr, req->csv.pServer);
  }
}

// Runs the three functions that build state file names over the same request and checks both their
// result and the buffer.
TEST(StateFiles, NamesStayInTheCacheDirectory) {
  struct Case {
    const char* server;
    const char* user;
    bool cached;
    const char* folder;
    const char* srv;  // "" when no name is made
    const char* fnm;
    const char* fld;
  };
  // The parts are server, port, user, logon number and folder: host, 1445, alice, 77 and Letters
  // give host1445_alice_77_Letters.fld. The number is left out when the user ID is cached. Without
  // a server or a user no name is made at all, and without a folder just the .fld name is missing.
  const Case cases[] = {
      {"host", "alice", false, "Letters", "host1445_alice_77.srv", "host1445_alice_77.fnm",
       "host1445_alice_77_Letters.fld"},
      {"host", "alice", true, "Letters", "host1445_alice.srv", "host1445_alice.fnm",
       "host1445_alice_Letters.fld"},
      // No name may hold a '/': every part is escaped.
      {"h/x", "../a", true, "A/B c", "h%2Fx1445_..%2Fa.srv", "h%2Fx1445_..%2Fa.fnm",
       "h%2Fx1445_..%2Fa_A%2FB%20c.fld"},
      {"host", "alice", false, "", "host1445_alice_77.srv", "host1445_alice_77.fnm", ""},
      {"", "alice", false, "F", "", "", ""},
      {"host", "", false, "F", "", "", ""},
  };
  Gateway g;
  // The configured cache path has no closing slash, so it is added for the comparison.
  const std::string dir = std::string(g.cfg->szCacheDir) + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + c.user);
    wwwtest::Request req(g.cfg.get());
    Set(req->szServer, sizeof req->szServer, c.server);
    Set(req->szUser, sizeof req->szUser, c.user);
    Set(req->szFolder, sizeof req->szFolder, c.folder);
    req->iPort = 1445;
    req->lLogID = 77;
    req->bCacheUserID = c.cached;
    using Namer = int (*)(CONFIG*, SESSION*, char*);
    const std::pair<Namer, const char*> namers[] = {{Util_GetServerFilename, c.srv},
                                                    {Util_GetFoldernamesFilename, c.fnm},
                                                    {Util_GetFolderFilename, c.fld}};
    for (const auto& [namer, want] : namers) {
      // The marker shows that a function which returns 0 has left the caller's buffer alone.
      char name[4096] = "unchanged";
      const int made = namer(g.cfg.get(), req.get(), name);
      EXPECT_EQ(want[0] != '\0' ? 1 : 0, made);
      EXPECT_EQ(want[0] != '\0' ? dir + want : "unchanged", std::string(name));
    }
  }
}

// First the clean-up, which spares one folder file, then the removal of the state files, once
// without and once with a folder.
TEST(StateFiles, CleanupAndRemovalTouchOnlyThisUsersFiles) {
  Gateway g;
  // Each file outside the request's own set misses it in one respect: a longer user name, another
  // logon number, or something after ".fld".
  const char* files[] = {"host1445_al_7_A.fld",    "host1445_al_7_B.fld",    "host1445_al_7.srv",
                         "host1445_al_7.fnm",      "host1445_alice_7_A.fld", "host1445_al_8_A.fld",
                         "host1445_al_7_A.fld.log"};
  for (const char* f : files) ASSERT_TRUE(g.dir.Write(f, "x"));
  wwwtest::Request req(g.cfg.get());
  Set(req->szServer, sizeof req->szServer, "host");
  Set(req->szUser, sizeof req->szUser, "al");
  req->iPort = 1445;
  req->lLogID = 7;
  // The last argument is the path of the folder file to spare. The other .fld of the same user and
  // logon goes.
  Util_CleanupFolderFiles(g.cfg.get(), req.get(), g.dir.File("host1445_al_7_A.fld").c_str());
  auto there = [&](const char* f) { return ::access(g.dir.File(f).c_str(), F_OK) == 0; };
  EXPECT_TRUE(there("host1445_al_7_A.fld"));  // the one kept
  EXPECT_FALSE(there("host1445_al_7_B.fld"));
  EXPECT_TRUE(there("host1445_alice_7_A.fld"));  // another user whose name starts alike
  EXPECT_TRUE(there("host1445_al_8_A.fld"));     // another logon of the same user
  EXPECT_TRUE(there("host1445_al_7_A.fld.log"));
  // Without a folder two files go and the answer is false; with it all three go.
  EXPECT_FALSE(CS_RemoveCacheFiles(g.cfg.get(), req.get()));
  EXPECT_FALSE(there("host1445_al_7.srv"));
  EXPECT_FALSE(there("host1445_al_7.fnm"));
  // The call above removed these two, so they are put back to let the next call find all three
  // files.
  ASSERT_TRUE(g.dir.Write("host1445_al_7.srv", "x"));
  ASSERT_TRUE(g.dir.Write("host1445_al_7.fnm", "x"));
  // With the folder set, the .fld name can be built too, and the file spared by the clean-up is
  // now removed.
  Set(req->szFolder, sizeof req->szFolder, "A");
  EXPECT_TRUE(CS_RemoveCacheFiles(g.cfg.get(), req.get()));
  EXPECT_FALSE(there("host1445_al_7_A.fld"));
  EXPECT_TRUE(there("host1445_alice_7_A.fld"));
}

// Checks the plain text lines with the default delimiters and with a set from the ini file.
TEST(NoHtml, TheDelimitersShapeEveryLine) {
  struct Case {
    const char* ini;
    const char* block;
  };
  const Case cases[] = {
      {"", "[BEGIN]\nFOLDER=[Letters^Sent]\nFOLDER=[Bills^\"\"]\n[END]\n"},
      {"[no html]\nBegin=<\nEnd=>\nSeparator=|\n",
       "<BEGIN>\nFOLDER=<Letters|Sent>\nFOLDER=<Bills|\"\">\n<END>\n"},
  };
  for (const Case& c : cases) {
    vektest::TestScratchDir dir("vek_nohtml_");
    wwwtest::ConfigPtr cfg = wwwtest::NewConfig();
    wwwtest::Request req(cfg.get());
    ASSERT_EQ(0, wwwtest::InitFromText(cfg.get(), req.get(), dir, c.ini));
    // The END line is written first: it goes to the footer part all the same.
    NoHtmlEnd(cfg.get(), req.get());
    NoHtmlFolder(cfg.get(), req.get(), "Letters", "Sent");
    // A folder without a description is written with a pair of quotes in its place, so the line
    // keeps both its fields.
    NoHtmlFolder(cfg.get(), req.get(), "Bills", nullptr);
    // Called last, and yet its line comes first in the body: the order of the parts counts, not
    // the order of the calls.
    NoHtmlBegin(cfg.get(), req.get());
    EXPECT_EQ(c.block, req.Body());
    // An error replaces the block, with the same delimiters.
    wwwtest::Request err(cfg.get());
    err->bNoHTML = true;
    err->pszFunction = strdup("LOGON");
    VekWeb_ProcessRequest(cfg.get(), err.get());
    // The delimiters are taken from the expected block. In "[BEGIN]" they are characters 0 and 6,
    // and "[ERROR]" has the same 7 characters.
    EXPECT_EQ(std::string(1, c.block[0]) + "ERROR" + c.block[6], err.Body().substr(0, 7));
  }
}

}  // namespace

// The dispatch tests convert text as well, so this program registers the same environment as the
// conversion tests, again before the run starts.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
