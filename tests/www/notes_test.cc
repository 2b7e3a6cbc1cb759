// Notes, index updates and server printing through the dispatcher against the record server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docs_archive.h"
#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_msgs.h"
#include "vekweb_retrieve.h"
#include "www_fixture.h"

namespace {

using comtest::RecordServer;
using wwwtest::DocsArchive;

// Each test gets its own scratch directory, configuration, archive and server. A test sets up
// archive_, sends a query with Run, and then checks both the response and what archive_ recorded,
// so a refusal can be told from a request that reached the archive.
class GatewayNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Serves the start-up only; each Run makes a request of its own.
    wwwtest::Request req(cfg_.get());
    ASSERT_EQ(0, wwwtest::InitFromText(cfg_.get(), req.get(), dir_,
                                       "[configuration]\nCacheDir=" + dir_.path() + "\n"));
    ASSERT_TRUE(CS_Init(cfg_.get(), req.get(), 819));
    // Two documents, which the tests address as Id(0) and Id(1).
    archive_.rows = {{"Smith"}, {"Jones"}};
  }
  // Runs before the members are destroyed, so client services end while the server is still there
  // to answer.
  void TearDown() override { CsvTerm(); }

  std::string Run(const std::string& query) {
    wwwtest::Request req(cfg_.get());
    const std::string q =
        "_s=127.0.0.1&_pt=" + std::to_string(server_.port()) + "&_u=bob&_p=secret&_f=Docs&" + query;
    // When the session cannot be set up the request is not processed, and the body returned is
    // what the set-up wrote.
    if (VekWeb_InitSession(cfg_.get(), req.get(), q.c_str(), "/cgi-bin/vekweb", "curl", nullptr) ==
        0)
      VekWeb_ProcessRequest(cfg_.get(), req.get());
    return req.Body();
  }
  // The URL-escaped document id text of row `row`.
  std::string Id(size_t row) {
    const std::vector<std::string> ids = wwwtest::DocIds(server_);
    // A missing row gives an id that matches no document, so the test fails on its response and
    // not on a read past the end.
    return row < ids.size() ? wwwtest::Escaped(ids[row]) : std::string("none");
  }

  vektest::TestScratchDir dir_{"vek_notes_"};
  wwwtest::ConfigPtr cfg_ = wwwtest::NewConfig();
  DocsArchive archive_;
  // Its handler comes from archive_, so it must be declared after it; it is then also destroyed
  // first.
  RecordServer server_{archive_.archive.handler()};
};

TEST_F(GatewayNotes, NotesAreListedInEachMode) {
  // The times count seconds from the start of 1970, so 86400 is shown as 01/02/70. The data of
  // EVE's note begins with a zero byte, so its length of 5 has to be given; a plain literal would
  // end at once.
  archive_.notes = {
      {ArcDateType{86400 * 2}, "ALICE", 0, 0, 3, 'Y', "second <b>note</b>\nline two", ""},
      {ArcDateType{86400}, "EVE", 42, 0, 1, 'B', "first",
       std::string("\x00"
                   "bin\n",
                   5)},
  };
  const std::string id = Id(0);
  // Newest first; texts and headings are text in a page.
  const std::string html = Run("_a=n&_d=" + id);
  // Markup in a note's text is escaped, and its line feed becomes a <br> with a line feed.
  EXPECT_NE(std::string::npos, html.find("<font color=blue>\n"
                                         "NOTE 2: 01/03/70 00:00:00 by ALICE for page 3<br>\n"
                                         "Public - Cannot be copied to another server<br></font>\n"
                                         "second &lt;b&gt;note&lt;/b&gt;<br>\nline two<br><br>\n"
                                         "<font color=blue>\n"
                                         "NOTE 1: 01/02/70 00:00:00 by EVE for page 1<br>\n"
                                         "Private - Cannot be copied to another server<br></font>\n"
                                         "first<br><br>\n"))
      << html;
  EXPECT_EQ(std::string::npos, html.find("<b>note")) << html;
  EXPECT_EQ(
      "[BEGIN]\n"
      "NOTE 2: 01/03/70 00:00:00 by ALICE for page 3\nPublic - Cannot be copied to another "
      "server\nsecond <b>note</b>\nline two\n\n"
      "NOTE 1: 01/02/70 00:00:00 by EVE for page 1\nPrivate - Cannot be copied to another "
      "server\nfirst\n\n"
      "[END]\n",
      Run("_a=n&_nohtml=1&_d=" + id));
  // The extended block: line feeds of the text as 0x02, a note's data bytes and a line feed.
  const char ext[] =
      "[BEGIN]\n"
      "NOTE=[C^1^0^0^3^0^0^D^2^ALICE^01/03/70 00:00:00^\"\"^second "
      "<b>note</b>\x02line two^0]\n"
      "NOTE=[C^0^0^0^1^0^0^D^1^EVE^01/02/70 00:00:00^\"\"^first^5]\n"
      "\x00"
      "bin\n\n"
      "[END]\n";
  // The block contains a zero byte, so its length is taken from the array, less the terminator.
  // The 5 that closes EVE's line counts her data bytes, line feed included; ALICE's 0 means that
  // no data follows her line.
  EXPECT_EQ(std::string(ext, sizeof ext - 1), Run("_a=n&_extnohtml=1&_d=" + id));
}

TEST_F(GatewayNotes, AddingANoteAndItsRefusals) {
  const std::string id = Id(0);
  struct Case {
    std::string query;
    std::string expected;  // the start of the block
  } cases[] = {
      {"_perm=0&_text=hello&_copy=ON", "[BEGIN]\nNote added successfully!\n[END]\n"},
      {"_perm=0", "[ERROR]\nID=2171\nMSG=The argument '_text' was not specified\n"},
      {"_perm=0&_text=", "[ERROR]\nID=2171\nMSG=The argument '_text' was not specified\n"},
      {"_text=x", "[ERROR]\nID=2171\nMSG=The argument '_perm' was not specified\n"},
  };
  for (const Case& c : cases) {
    const std::string body = Run("_a=a&_nohtml=1&_d=" + id + "&" + c.query);
    EXPECT_EQ(0u, body.find(c.expected)) << c.query << "\n" << body;
  }
  // Only the first case reached the archive; the three refusals added nothing.
  ASSERT_EQ(1u, archive_.added.size());
  EXPECT_EQ("hello", archive_.added_texts[0]);
  // No permission to add notes: message 233 with the user.
  archive_.annot_perms = 0x1;
  const std::string refused = Run("_a=a&_nohtml=1&_d=" + Id(0) + "&_perm=0&_text=x");
  EXPECT_EQ(0u, refused.find("[ERROR]\nID=1108\n"
                             "MSG=User >bob< does not have permission to perform the specified "
                             "action\n"))
      << refused;
}

TEST_F(GatewayNotes, ListingNeedsAHitAndThePermissionToViewNotes) {
  archive_.notes = {{ArcDateType{86400}, "EVE", 0, 0, 1, 'Y', "first", ""}};
  const std::string refused =
      "[ERROR]\nID=1108\nMSG=User >bob< does not have permission to perform the specified "
      "action\n";
  // An id that names no document gets the same refusal as a user without the permission. The query
  // uses the short name _d, while the message calls the argument _docid.
  struct Case {
    ArcDataPerms perms;
    std::string query;
    std::string expected;  // the start of the block
  } cases[] = {
      {0x1 | 0x2 | 0x8, "_d=nothing", refused},
      {0x0, "_d=" + Id(0), refused},
      {0x1 | 0x2 | 0x8, "", "[ERROR]\nID=2171\nMSG=The argument '_docid' was not specified\n"},
  };
  for (const Case& c : cases) {
    archive_.annot_perms = c.perms;
    const std::string body = Run("_a=n&_nohtml=1&" + c.query);
    EXPECT_EQ(0u, body.find(c.expected)) << c.query << "\n" << body;
  }
}

TEST_F(GatewayNotes, ANoteAddedFromThePageAndFromTheApplet) {
  const std::string id = Id(0);
  const std::string page = Run("_a=a&_perm=0&_text=hello&_d=" + id);
  EXPECT_NE(std::string::npos,
            page.find("Note added successfully!<br>\n<form>\n"
                      "<input type=button value=\"Ok\" onClick=\"self.close();\">\n</form>\n"))
      << page;
  // The applet gets the note just added: its two headings and its text, the length first.
  const std::string block = Run("_a=a&_applet=1&_perm=1&_copy=on&_text=second&_d=" + id);
  const std::string note_start = "[BEGIN]\nNOTE=";
  ASSERT_EQ(0u, block.find(note_start)) << block;
  // The search starts after "NOTE=", because the line feed after "[BEGIN]" would be found first.
  // The digits up to this line feed are the length of the note.
  const size_t eol = block.find('\n', note_start.size());
  ASSERT_NE(std::string::npos, eol) << block;
  const size_t length = std::stoul(block.substr(note_start.size(), eol - note_start.size()));
  const std::string note = block.substr(eol + 1, length);
  EXPECT_EQ(0u, note.find("NOTE ")) << note;
  EXPECT_NE(std::string::npos,
            note.find(" for page 1\nPrivate - Can be copied to another server\nsecond\n"))
      << note;
  // "second" and its line feed are 7 characters, so the note must end right after its text.
  EXPECT_EQ(note.size(), note.rfind("second\n") + 7) << note;
  // Cutting at the stated length must leave just the end line; a length off by one would show
  // here.
  EXPECT_EQ("[END]\n", block.substr(eol + 1 + length)) << block;
  ASSERT_EQ(2u, archive_.added_texts.size());
}

TEST_F(GatewayNotes, TheHeadingsOfANoteTellItsSharingAndCopying) {
  char sales[] = "Sales";
  struct Case {
    CsvBool is_public;
    char* group;
    CsvBool copy;
    // A public note is called Public even when it has a group; the group's name shows for private
    // notes only.
    const char* line2;
  } cases[] = {
      {1, sales, 1, "Public - Can be copied to another server"},
      {0, sales, 0, "Private(Sales) - Cannot be copied to another server"},
      {0, nullptr, 1, "Private - Can be copied to another server"},
  };
  for (const Case& c : cases) {
    CsvNote note{};
    note.Public = c.is_public;
    note.OkToCopy = c.copy;
    note.pGroupName = c.group;
    note.NoteNumber = 4;
    note.PageNumber = 2;
    std::strcpy(note.UserID, "EVE");
    std::strcpy(note.DateTime, "01/02/70 00:00:00");
    // Both headings are written into the same buffer, so the first must be checked before the
    // second call.
    char text[kGuiMsgSize];
    FormatHeader(&note, 1, text);
    EXPECT_STREQ("NOTE 4: 01/02/70 00:00:00 by EVE for page 2", text);
    FormatHeader(&note, 2, text);
    EXPECT_STREQ(c.line2, text);
  }
}

TEST_F(GatewayNotes, ADocumentWithoutNotesSaysSo) {
  const std::string body = Run("_a=n&_nohtml=1&_d=" + Id(0));
  EXPECT_EQ("[ERROR]\nID=2184\nMSG=There are no notes associated with this document\n", body);
  // The message ends the request, not the logon: the record was let go, so nothing is left
  // for the end of the process to log off.
  CsvTerm();
  // Stopped before its list of calls is read, so that nothing can be added to the list meanwhile.
  server_.Stop();
  const std::vector<uint32_t> funcs = server_.Funcs();
  // Searched from the end, so this is the latest logon.
  const auto logon = std::find(funcs.rbegin(), funcs.rend(), XPORT_SERVER_LOGIN);
  ASSERT_NE(funcs.rend(), logon);
  // The reversed range from the end back to that logon holds the calls made after it; finding no
  // logoff there returns the end of the range, which is logon itself.
  EXPECT_TRUE(std::find(funcs.rbegin(), logon, XPORT_SERVER_LOGOFF) == logon);
}

TEST_F(GatewayNotes, UpdateWritesTheMappedFieldsOnly) {
  const std::string id = Id(1);
  // Other has no mapping and is passed over as long as another field has one. Alone, as in the
  // next request, it is an error.
  EXPECT_EQ("[BEGIN]\nDocument has been updated!\n[END]\n",
            Run("_a=u&_nohtml=1&_d=" + id + "&Acct=B-2&Other=7"));
  ASSERT_EQ(1u, archive_.updates.size());
  EXPECT_EQ("B-2", archive_.updates[0].second);
  const std::string none = Run("_a=u&_nohtml=1&_d=" + id + "&Other=7");
  EXPECT_EQ("[ERROR]\nID=2174\nMSG=No mappings exist for the specified folder fields\n", none);
  const std::string unknown = Run("_a=u&_nohtml=1&_d=nothing&Acct=B-2");
  EXPECT_NE(std::string::npos, unknown.find("MSG=No documents meet the search criteria\n"))
      << unknown;
  const std::string missing = Run("_a=u&_nohtml=1&Acct=B-2");
  EXPECT_EQ(0u, missing.find("[ERROR]\nID=2171\nMSG=The argument '_docid' was not specified"))
      << missing;
  // Still the one update from the first request: none of the three failures wrote anything.
  EXPECT_EQ(1u, archive_.updates.size());
}

TEST_F(GatewayNotes, ADateInTheRequestsFormatIsStoredInTheFieldsOwn) {
  archive_.with_date = true;
  const std::string id = Id(0);
  // %25 is an escaped percent sign, so the second query gives the format %Y-%m-%d. Both queries
  // name the fifth of January 2026, once in the default format and once in their own.
  for (const char* query : {"&Sent=01/05/2026", "&_dfmt=%25Y-%25m-%25d&Sent=2026-01-05"})
    EXPECT_EQ("[BEGIN]\nDocument has been updated!\n[END]\n",
              Run("_a=u&_nohtml=1&_d=" + id + query))
        << query;
  // Without the request's format the text is no date of the field's.
  EXPECT_EQ(0u, Run("_a=u&_nohtml=1&_d=" + id + "&Sent=2026-01-05").find("[ERROR]\n"));
  ASSERT_EQ(2u, archive_.updated_dates.size());
  // Without this check two dates that were both stored as 0 would pass as equal.
  EXPECT_NE(0, archive_.updated_dates[0]);
  EXPECT_EQ(archive_.updated_dates[0], archive_.updated_dates[1]);
}

TEST_F(GatewayNotes, PrintingGoesToAConfiguredKindOfPrinter) {
  archive_.printers = {{3, "FAX3", 'F'}, {4, "LASER", 'P'}};
  // The ids are joined by the byte 3, written in its escaped form.
  const std::string ids = Id(0) + "%03" + Id(1);
  struct Case {
    std::string query;
    std::string expected;
  } cases[] = {
      {"_sp=LASER&_nh=1&_ids=" + ids, "[BEGIN]\n1 - Documents sent to printer!\n[END]\n"},
      {"_sp=LASER&_ids=" + ids, "[BEGIN]\n2 - Documents sent to printer!\n[END]\n"},
      // Faxes are not a configured kind of printer.
      {"_sp=FAX3&_ids=" + ids, "[ERROR]\nID=138\nMSG=BulkPrint Failed\n"},
      {"_sp=NONE&_ids=" + ids, "[ERROR]\nID=138\nMSG=BulkPrint Failed\n"},
      {"_sp=LASER&_nh=&_ids=" + ids,
       "[ERROR]\nID=2169\nMSG=The argument '_num_hits' is not a valid decimal number\n"},
      {"_sp=LASER&_nh=1x&_ids=" + ids,
       "[ERROR]\nID=2169\nMSG=The argument '_num_hits' is not a valid decimal number\n"},
      {"_sp=LASER", "[ERROR]\nID=2171\nMSG=The argument '_docids' was not specified"},
      {"_ids=" + ids, "[ERROR]\nID=2171\nMSG=The argument '_printer' was not specified\n"},
      {"_sp=LASER&_ids=nothing", "MSG=Unable to retrieve documents\n"},
  };
  for (const Case& c : cases) {
    const std::string body = Run("_a=p&_nohtml=1&" + c.query);
    // Looks anywhere in the body, since the expected text of the last case begins after the ID
    // line.
    EXPECT_NE(std::string::npos, body.find(c.expected)) << c.query << "\n" << body;
  }
  // Only the first two cases created a print job.
  EXPECT_EQ(2u, archive_.print_options.size());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
