// The companions of the report-distribution requests: the reference checks against the
// archive's rows in memory (installed or not, a report using the record, a check that cannot
// tell), the message lines, the debugging line and its fixed file, the record release and the
// dumps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccsrd.h"
#include "arcmsgs.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "sadb_rows_rd.h"
#include "scoped_env.h"

namespace {

using vek::sadb::testing::RdCalls;
using vek::sadb::testing::RdRows;
using vek::sadb::testing::SetRdRows;

// Stands in for a logged-on connection: a local server record running as the test process's own
// user and group, with user 5 as the archive's uid. Nothing is contacted when one is built, so a
// test can set up the in-memory rows first and then create a session over them.
struct Session {
  Session() : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    std::strcpy(srvr->msg_info.userid, "ANN");
    srvr->sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    srvr->sec_id->uid = 5;
    srvr->sec_id->admin = 0xFFFF;
    // The list has to be a heap copy, because the destructor releases the members of sec_id
    // through ArcXDR_Free. A string literal here would be handed to the allocator.
    srvr->sec_id->ids = strdup("IN (5, 80001)");
  }
  ~Session() {
    // Contents first, record second: ArcXDR_Free still reads sec_id to find what it holds, so
    // freeing the record before it would leave that walk in released memory.
    ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
    std::free(srvr->sec_id);
  }
  ArcServer* get() { return srvr.get(); }
  std::unique_ptr<ArcServer> srvr;
};

// The archive's organisation: folder 3, and with `installed` the group that marks report
// distribution as installed.
vek::sadb::testing::Organisation Archive(bool installed) {
  vek::sadb::testing::Organisation org;
  vek::sadb::testing::FolderRow f{};
  f.folder.fid = 3;
  std::strcpy(f.folder.name, "F3");
  org.folders.push_back(f);
  // Both rows carry agid 77, which ties the entry to the group. Without them the reference checks
  // answer ARCCS_OKAY and leave the call log empty.
  if (installed) {
    vek::sadb::testing::GroupRow g{};
    g.group.agid = 77;
    std::strcpy(g.group.name, "System Report Distribution");
    org.groups.push_back(g);
    vek::sadb::testing::GroupIdRow e{};
    e.agid = 77;
    e.entry.id_perms = 0x7;  // the group's default entry lets anyone see it
    org.group_ids.push_back(e);
  }
  return org;
}

// The rows, the organisation and the call log are reached through free functions and so are shared
// by the whole process. They are emptied before and after each test, so that neither an earlier
// suite nor a later one sees leftovers.
class RefChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::Clear();
    SetRdRows({});
  }
  void TearDown() override {
    SetRdRows({});
    vek::sadb::testing::SetOrganisation({});
    vek::sadb::testing::Clear();
  }
  requeststest::ConsoleFile console_;
};

TEST_F(RefChecks, AnswerAsTheReportDefinitionsUseTheRecord) {
  // One table row runs one check in one archive. The user case differs from the others: its check
  // removes the user's report-distribution entries and answers ARCCS_OKAY, where the others ask
  // whether a report definition uses the record.
  struct Case {
    const char* name;
    bool installed;
    std::function<ArcCS(ArcServer*)> check;
    ArcCS rc;
    // The complete expected call log. The lookup is logged with folder id, group id and query
    // name, and keys that do not apply show as 0 or a dash: "3 0 -" asks about folder 3 alone.
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"folder, not installed",
       false,
       [](ArcServer* s) { return ArcCS_RDRefConst_FolderDelete(s, 3); },
       ARCCS_OKAY,
       {}},
      {"group, not installed",
       false,
       [](ArcServer* s) { return ArcCS_RDRefConst_ApplGroupDelete(s, 4); },
       ARCCS_OKAY,
       {}},
      {"named query, not installed",
       false,
       [](ArcServer* s) { return ArcCS_RDRefConst_NamedQueryDelete(s, 5, 3, "Q1"); },
       ARCCS_OKAY,
       {}},
      {"user, not installed",
       false,
       [](ArcServer* s) { return ArcCS_RDRefConst_UserDeleteOrGroupDelete(s, 5); },
       ARCCS_OKAY,
       {}},
      {"folder a report uses",
       true,
       [](ArcServer* s) { return ArcCS_RDRefConst_FolderDelete(s, 3); },
       ARCCS_EXISTS,
       {"ArcDB_RDCheck_IsUsedInReportDef 3 0 -"}},
      {"folder no report uses",
       true,
       [](ArcServer* s) { return ArcCS_RDRefConst_FolderDelete(s, 8); },
       ARCCS_OKAY,
       {"ArcDB_RDCheck_IsUsedInReportDef 8 0 -"}},
      {"group a report uses",
       true,
       [](ArcServer* s) { return ArcCS_RDRefConst_ApplGroupDelete(s, 4); },
       ARCCS_EXISTS,
       {"ArcDB_RDCheck_IsUsedInReportDef 0 4 -"}},
      {"named query a report uses",
       true,
       [](ArcServer* s) { return ArcCS_RDRefConst_NamedQueryDelete(s, 5, 3, "Q1"); },
       ARCCS_EXISTS,
       {"ArcDB_RDCheck_IsUsedInReportDef 0 0 Q1"}},
      {"named query no report uses",
       true,
       [](ArcServer* s) { return ArcCS_RDRefConst_NamedQueryDelete(s, 5, 3, "Q2"); },
       ARCCS_OKAY,
       {"ArcDB_RDCheck_IsUsedInReportDef 0 0 Q2"}},
      {"user leaves report distribution",
       true,
       [](ArcServer* s) { return ArcCS_RDRefConst_UserDeleteOrGroupDelete(s, 80001); },
       ARCCS_OKAY,
       {"ArcDB_RDUserGroupDeleteAll 80001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vek::sadb::testing::SetOrganisation(Archive(c.installed));
    RdRows rows;
    // These keys mark what a report uses. Folder 8 and query Q2 are missing from them, so the same
    // lookups find nothing and the delete may go ahead.
    rows.used = {"fid 3", "agid 4", "nq Q1"};
    SetRdRows(rows);
    Session s;
    // Asking whether report distribution is installed must itself leave no log entry, since the
    // comparison below takes the whole log and the cases without the group expect it empty.
    EXPECT_EQ(c.installed ? 1 : 0, ArcCSP_IsRDInstalled(s.get()));
    EXPECT_EQ(c.rc, c.check(s.get()));
    EXPECT_EQ(c.calls, RdCalls());
  }
}

TEST_F(RefChecks, ACheckThatCannotTellRefusesTheDelete) {
  vek::sadb::testing::SetOrganisation(Archive(true));
  // The organisation does hold the marking group, so the failed startup is the one thing that
  // keeps the check from finding it.
  vek::sadb::testing::SetStartupResult(ARCCS_FAILED);
  Session s;
  // This answer is the same 0 as for an archive without report distribution. The delete check must
  // therefore tell the two apart by itself and pass on ARCCS_FAILED, rather than read 0 as
  // permission to delete.
  EXPECT_EQ(0, ArcCSP_IsRDInstalled(s.get()));
  EXPECT_EQ(ARCCS_FAILED, ArcCS_RDRefConst_FolderDelete(s.get(), 3));
  EXPECT_TRUE(RdCalls().empty());
}

TEST_F(RefChecks, AFolderAReportUsesStays) {
  for (const bool used : {true, false}) {
    SCOPED_TRACE(used ? "used" : "not used");
    // Built afresh on each turn. The archive starts with one folder, so the count afterwards shows
    // whether the real delete was stopped (1) or went through (0), beyond what the return code
    // says.
    vek::sadb::testing::SetOrganisation(Archive(true));
    RdRows rows;
    if (used) rows.used = {"fid 3"};
    SetRdRows(rows);
    Session s;
    EXPECT_EQ(used ? ARCCS_EXISTS : ARCCS_OKAY, ArcCS_FolderDelete(s.get(), 3));
    EXPECT_EQ(used ? 1u : 0u, vek::sadb::testing::GetOrganisation().folders.size());
  }
}

// ---- Message lines and the debugging line ------------------------------------------------

std::string ReadFile(const std::string& path) { return requeststest::ReadAll(path); }

TEST(RdLines, MessageLinesAndTracingThatCannotWrite) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = open_memstream(&buf, &len);
  ASSERT_NE(nullptr, mem);
  // The null pointer ends the argument list. The second argument is itself "%s" and has to appear
  // unchanged after "id = ", which shows that arguments are inserted as text and not formatted a
  // second time.
  ArcRD_OutputMessage(mem, 1959, "P", "6", "%s", nullptr);
  // Closing comes before the comparison, because a memory stream brings buf and len up to date
  // only on a flush or close. The buffer then belongs to the test, which frees it.
  std::fclose(mem);
  EXPECT_EQ("P Query failed: rc = 6, id = %s\n", std::string(buf, len));
  std::free(buf);

  // Neither an unset variable nor a file that cannot be opened fails anything.
  Session s;
  {
    ScopedEnv unset("VEK_RD_LOG", nullptr);
    EXPECT_EQ(0, vekrdlog(s.get(), 1956, 0, 2, "x", nullptr));
  }
  ScopedEnv bad("VEK_RD_LOG", "/nonexistent-dir/rd.log");
  EXPECT_EQ(0, vekrdlog(s.get(), 1956, 0, 2, "x", nullptr));
}

TEST(RdLines, TheDebugLineIsPlainTextInItsOwnFile) {
  const std::string file = "/tmp/vekrd.debug";
  // A file left by an earlier run would bring its own text and permissions into the comparisons
  // below, which expect a file holding one line and created by this call.
  std::remove(file.c_str());
  ::testing::internal::CaptureStderr();
  // The text carries conversions on purpose. Used as a format, %s would read an argument that was
  // not passed and %n would write through one.
  vekrddebug("f.cc", "fn", "100%s %n done");
  // The two outputs differ by one character: the line on stderr has a blank before its newline,
  // the line in the file has none.
  EXPECT_EQ("[f.cc:fn]\t\t100%s %n done \n", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ("[f.cc:fn]\t\t100%s %n done\n", ReadFile(file));
  struct stat st {};
  ASSERT_EQ(0, stat(file.c_str(), &st));
  // The mask drops the file type bits from st_mode and leaves the permissions, which must let the
  // owner read and write and nobody else do anything.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::remove(file.c_str());

  // A link planted under the name is not followed.
  const std::string target =
      std::string(TEST_BINARY_DIR) + "/rd_target." + std::to_string(getpid());
  // The target exists and is empty beforehand, so an empty read after the call means that nothing
  // was written through the link.
  std::FILE* t = std::fopen(target.c_str(), "w");
  ASSERT_NE(nullptr, t);
  std::fclose(t);
  ASSERT_EQ(0, symlink(target.c_str(), file.c_str()));
  ::testing::internal::CaptureStderr();
  vekrddebug("f.cc", "fn", "planted");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("", ReadFile(target));
  // Removing the link's name deletes the link itself and not what it points to, so the target
  // needs its own removal.
  std::remove(file.c_str());
  std::remove(target.c_str());
}

// ---- Record release ------------------------------------------------------------------------

TEST(RdRelease, RecordsTheDatabaseFilledAndTheListOfRecipients) {
  // The records come from calloc because the release functions take over whole C allocations, the
  // outer record included: the test frees neither bundle nor dist afterwards. Counts must match
  // the arrays, as with the two banners here. Most of these releases have no expectation, so a
  // leak or double release would show up under a memory checker.
  auto* bundle = static_cast<ArcRDBundle*>(std::calloc(1, sizeof(ArcRDBundle)));
  bundle->num_banners = 2;
  bundle->banners = static_cast<ArcRDBanner*>(std::calloc(2, sizeof(ArcRDBanner)));
  bundle->num_reports = 1;
  bundle->reports = static_cast<ArcRDReport*>(std::calloc(1, sizeof(ArcRDReport)));
  ArcCSP_ArcRDBundleFree(bundle);
  auto* dist = static_cast<ArcRDDist*>(std::calloc(1, sizeof(ArcRDDist)));
  dist->num_recip_ids = 1;
  dist->recip_ids = static_cast<ArcRDRecipient*>(std::calloc(1, sizeof(ArcRDRecipient)));
  ArcCSP_ArcRDDistFree(dist);

  // The list's release leaves the records to whoever took them.
  auto* list = static_cast<ArcRDRecipInfo_List*>(std::calloc(1, sizeof(ArcRDRecipInfo_List)));
  std::vector<ArcRDRecipInfo*> infos;
  for (int i = 0; i < 2; ++i) {
    auto* node =
        static_cast<ArcRDRecipInfo_ListNode*>(std::calloc(1, sizeof(ArcRDRecipInfo_ListNode)));
    node->data = static_cast<ArcRDRecipInfo*>(std::calloc(1, sizeof(ArcRDRecipInfo)));
    node->data->user = static_cast<ArcUser*>(std::calloc(1, sizeof(ArcUser)));
    // Kept aside because the nodes are gone after the list's release, and the two records must
    // still be reachable to be released one by one.
    infos.push_back(node->data);
    (list->tail != nullptr ? list->tail->next : list->head) = node;
    // Appending at the tail sets head for the first node and the previous node's next for the
    // second, so the tail must move on only after the link is made.
    list->tail = node;
  }
  ArcCSP_ArcRDRecipInfo_ListFree(list);
  ArcCS_ArcRDRecipInfoFree(infos[0]);
  ArcCSP_ArcRDRecipInfoFree(infos[1]);
  auto* node =
      static_cast<ArcRDRecipInfo_ListNode*>(std::calloc(1, sizeof(ArcRDRecipInfo_ListNode)));
  node->data = static_cast<ArcRDRecipInfo*>(std::calloc(1, sizeof(ArcRDRecipInfo)));
  node->data->printer = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
  // Unlike the list's release, this one is expected to take the node's record and its printer
  // along; the test keeps no pointer to release them with.
  ArcCSP_ArcRDRecipInfo_ListNodeFree(node);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_ArcRDBannerFree(nullptr));
  EXPECT_EQ(ARCCS_OKAY, ArcCS_RDSystemFree(nullptr));
}

// ---- Dumps ----------------------------------------------------------------------------------

std::string Captured(const std::function<void()>& dump) {
  ::testing::internal::CaptureStdout();
  // Runs between the start and the end of the capture, so that what comes back is the output of
  // this one dump.
  dump();
  return ::testing::internal::GetCapturedStdout();
}

TEST(RdDumps, OneLineAFieldWithTheValuesLinedUp) {
  // Fields left at zero still get their line, with nothing after the label, as description and
  // format show. Labels are padded to 16 characters: "id:" takes 13 blanks and "create userid:"
  // takes 2.
  ArcRDBanner b{};
  b.ban_id = 7;
  std::strcpy(b.name, "B7");
  std::strcpy(b.create_userid, "ANN");
  b.create_date = 11;
  std::strcpy(b.upd_userid, "ANN");
  b.upd_date = 12;
  b.type = 'T';
  b.seq = 2;
  EXPECT_EQ(
      "\n\t>>>> Print ArcRDBanner:\n"
      "\t**** id:             7\n"
      "\t**** name:           B7\n"
      "\t**** description:    \n"
      "\t**** create userid:  ANN\n"
      "\t**** create date:    11\n"
      "\t**** update userid:  ANN\n"
      "\t**** update date:    12\n"
      "\t**** type:           T\n"
      "\t**** sequence:       2\n"
      "\t**** format:         \n"
      "\t>>>> Print end...\n\n",
      Captured([&] { print_ArcRDBanner(&b); }));
  EXPECT_EQ("\n\t>>>> POINTER NULL\n\n", Captured([] { print_ArcRDReport(nullptr); }));

  ArcRDSchedule s{};
  s.retry_if_not_ready = 1;
  // The mask is printed in hexadecimal, so these two flags together read "a" (decimal 10),
  // followed by the name of each flag that is set.
  s.repeat = ARCRD_REPEAT_UNTIL | ARCRD_REPEAT_DAILY;
  const std::string sched = Captured([&] { print_ArcRDSchedule(&s); });
  EXPECT_NE(std::string::npos, sched.find("\t**** retry:          YES\n")) << sched;
  EXPECT_NE(std::string::npos,
            sched.find("\t**** repeat:         a\t-> ( ARCRD_REPEAT_UNTIL ARCRD_REPEAT_DAILY )\n"))
      << sched;

  ArcRDRecipient recips[] = {{5, 'A'}, {80001, 'I'}};
  ArcRDDist d{};
  d.num_recip_ids = 2;
  d.recip_ids = recips;
  const std::string dist = Captured([&] { print_ArcRDDistribution(&d); });
  // The 75 characters are the rule of 50 dashes plus 25 for the two newlines, the tab, the title
  // and its closing newline.
  EXPECT_EQ(std::string(50, '-') + "\n\n\t>>>> Print ArcRDDist:\n", dist.substr(0, 75));
  EXPECT_NE(std::string::npos, dist.find("\t**** RECIPIENT:\n\t\t - Num recip_ids = 2\n"
                                         "\t\t - Recip_ids     = { (5,A), (80001,I)}\n"))
      << dist;
}

TEST(RdDumps, AUserNeverShowsItsPassword) {
  ArcUser u{};
  u.uid = 5;
  std::strcpy(u.userid, "ANN");
  std::strcpy(u.passwd, "SECRET1");
  // With no printer the dump still writes the PRINTER heading and puts the null notice under it,
  // instead of leaving the part out.
  ArcRDRecipInfo info{&u, nullptr};
  const std::string text = Captured([&] { print_ArcRDRecipInfo(&info); });
  // Searches the entire dump and not just the passwd line. The mask is eight asterisks for a value
  // of seven characters, so it does not give away the length either.
  EXPECT_EQ(std::string::npos, text.find("SECRET1")) << text;
  EXPECT_NE(std::string::npos, text.find("\t**** passwd:         ********\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\t**** PRINTER:\n\n\t>>>> POINTER NULL\n")) << text;
}

}  // namespace
