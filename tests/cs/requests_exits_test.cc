// Loadable exits from libraries the tests build: a missing entry or library (audit row 139),
// a failing entry (140), the SECURITY answers, the fields each exit is handed by mask, the
// fax options as print-option text, and the permission and preview records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccsx.h"
#include "arcmsgs.h"
#include "arcparms.h"
#include "requests_fixture.h"
#include "sadb_rows.h"

namespace {

using requeststest::ConsoleFile;
using requeststest::FakeVekLog;
using vek::requests::testing::SetCommandPath;

// Every exit's library is the tests' library, unless a test names another.
class Exits : public ::testing::Test {
 protected:
  // The server record describes a local connection under this process's own ids, so no network
  // peer is needed. Messages meant for the caller land in echoed_, which the tests count and
  // compare.
  void SetUp() override {
    vek::sadb::testing::Clear();
    for (int cmd : kCommands) SetCommandPath(cmd, TEST_EXIT_LIB);
    std::strcpy(srvr_.name, "archive");
    srvr_.con_info.type = ARC_CONNECT_LOCAL;
    srvr_.con_info.u.local.uid = geteuid();
    srvr_.con_info.u.local.gid = getegid();
    std::strcpy(srvr_.msg_info.userid, "ALICE");
    // The callback captures nothing, because it has to convert to a plain function pointer; the
    // vector reaches it through pri, which is the pointer stored in pri_msg_cb.
    srvr_.msg_func = [](void* pri, const char* text) {
      static_cast<std::vector<std::string>*>(pri)->push_back(text);
      return 0;
    };
    srvr_.pri_msg_cb = &echoed_;
  }
  // Resets the same list of commands that SetUp pointed at the library, so no path leaks into the
  // next test. The log program's path is not among them: veklog_ sets and resets that one itself.
  void TearDown() override {
    for (int cmd : kCommands) SetCommandPath(cmd, "");
  }

  // A group of three fields of which the second has mask 0x40 and the third qualifier 'T',
  // and a document row of it.
  void Group(const char* name) {
    // flds_ has no initializer of its own, so it is cleared before the names and types go in.
    std::memset(flds_, 0, sizeof flds_);
    const struct {
      const char* db_name;
      char type;
      char qual;
      ArcFldMask mask;
    } layout[] = {{"acct", 'S', 'B', 0}, {"amount", 'D', 'B', 0x40}, {"stamp", 'I', 'T', 0x1}};
    // The index ties three arrays together: layout[i] describes flds_[i], whose value is
    // values_[i]. A new field needs all three, and flds_num, to grow.
    for (int i = 0; i < 3; ++i) {
      std::strcpy(flds_[i].db_name, layout[i].db_name);
      flds_[i].type = static_cast<ArcFieldType>(layout[i].type);
      flds_[i].qual = static_cast<ArcFieldTypeQual>(layout[i].qual);
      flds_[i].mask = layout[i].mask;
    }
    // The name also steers the test library: with "FAIL" its fax entry fails with 7, with
    // "Statements" it succeeds.
    grp_ = ArcApplGroup{};
    std::strcpy(grp_.name, name);
    grp_.agid = 5020;
    std::strcpy(grp_.agid_name, "BAA");
    grp_.flds_num = 3;
    grp_.flds = flds_;
    // The member set follows the field's type: str for 'S', d for 'D', i for 'I'. The text, like
    // the field table and the handle, belongs to the fixture, so nothing here is freed.
    values_[0].str = acct_;
    values_[1].d = 12.5;
    values_[2].i = 3600;
    hndl_ = ArcDocHandle{};
    std::memcpy(hndl_.name, "OBJ000000001", 12);  // all 12 characters, no terminator
    doc_ = ArcDoc{};
    doc_.flds = values_;
    doc_.handle = &hndl_;
  }

  static constexpr int kCommands[] = {
      VEKXQ_VEKUFAX,  VEKXQ_VEKULOAD, VEKXQ_VEKUPERM, VEKXQ_VEKUSDOC, VEKXQ_VEKUSEC,
      VEKXQ_VEKUSMXC, VEKXQ_VEKUSXCT, VEKXQ_VEKUTBL,  VEKXQ_VEKUUPDT, VEKXQ_VEKUPREP};
  // As members, the two redirections are in place before SetUp runs and are undone only after
  // TearDown.
  ConsoleFile console_;
  FakeVekLog veklog_;
  ArcServer srvr_{};
  std::vector<std::string> echoed_;
  ArcFieldFixedInfo flds_[3];
  ArcField values_[3]{};
  char acct_[8] = "A-17";
  ArcApplGroup grp_{};
  ArcDocHandle hndl_{};
  ArcDoc doc_{};
};

// One library loads but lacks the entry, the other path does not exist; both must end in the same
// message with only the path differing.
TEST_F(Exits, AMissingEntryOrLibraryFailsWithRow139) {
  const std::string nowhere = std::string(TEST_BINARY_DIR) + "/no-such-exit.so";
  for (const std::string& lib : {std::string(TEST_EMPTY_EXIT_LIB), nowhere}) {
    // Without this the second library's count would include the first one's message.
    echoed_.clear();
    SetCommandPath(VEKXQ_VEKUPREP, lib);
    char out[4096] = "out";
    // The loader sets no error number: the row says 0, not what an earlier call left.
    errno = EACCES;
    EXPECT_EQ(ARCCS_FAILED, ArcCSX_PrepExit(&srvr_, nullptr, nullptr, nullptr, "in", out)) << lib;
    ASSERT_EQ(1u, echoed_.size()) << lib;
    EXPECT_EQ("Unable to load module >" + lib + "<.  rc=0  Srvr->archive<-", echoed_[0]);
    EXPECT_STREQ("out", out);
  }
  // The message's own number is read from the catalogue, since the console line and the log
  // program carry that number and not the row index 139.
  ArcMessage m{};
  ASSERT_EQ(0, ArcMSGS_GetMessage(139, &m));
  // A severe message reaches the console and the log program as well.
  EXPECT_NE(std::string::npos, console_.Text().find(" 2 " + std::to_string(m.num) + " Unable"));
  // The newline closes the match, so a longer number that merely starts with these digits does not
  // pass.
  EXPECT_NE(std::string::npos, veklog_.Text().find("arg7=" + std::to_string(m.num) + "\n"));
}

TEST_F(Exits, AFailingEntryFailsWithRow140) {
  Group("FAIL");
  char* opts = nullptr;
  EXPECT_EQ(ARCCS_FAILED, ArcCSX_DocPrinterOptions(&srvr_, &grp_, &doc_, &opts));
  EXPECT_EQ(nullptr, opts);
  ASSERT_EQ(1u, echoed_.size());
  // Only the start of the text is compared; rc=7 is what the library's entry returned.
  EXPECT_EQ(0u, echoed_[0].find(std::string("The userexit >") + TEST_EXIT_LIB + "< failed.  rc=7"))
      << echoed_[0];
}

// Answers 0, 1, 2 and 4 each have a request code of their own and write no message. Anything else,
// here 3 and -5, becomes ARCCS_FAILED with row 140.
TEST_F(Exits, SecurityAnswersMapToRequestCodes) {
  const struct {
    const char* answer;
    ArcCS rc;
    bool row140;
  } cases[] = {
      {"0", ARCCS_OKAY, false},        {"4", ARCCS_NOT_AVAILABLE, false},
      {"1", ARCCS_PERMISSIONS, false}, {"2", ARCCS_PASSWD_CHNG, false},
      {"3", ARCCS_FAILED, true},       {"-5", ARCCS_FAILED, true},
  };
  for (const auto& c : cases) {
    // The library's SECURITY entry takes its answer from this variable, so one library serves all
    // six cases.
    ScopedEnv env("VEK_TEST_SECURITY_RC", c.answer);
    echoed_.clear();
    EXPECT_EQ(c.rc, ArcCSX_Security(&srvr_, "ALICE", "ALICE", "SECRET", nullptr, nullptr,
                                    ARCCSXIT_SECURITY_USER_LOGIN))
        << c.answer;
    // The exit's text reaches the server record whatever the answer, refusals included.
    EXPECT_STREQ("exit saw ALICE", srvr_.srvr_msg);
    EXPECT_EQ(c.row140 ? 1u : 0u, echoed_.size()) << c.answer;
    for (const std::string& e : echoed_) EXPECT_EQ(std::string::npos, e.find("SECRET")) << e;
  }
  // Both files are read after the loop, so one look covers what all six cases wrote.
  EXPECT_EQ(std::string::npos, console_.Text().find("SECRET"));
  EXPECT_EQ(std::string::npos, veklog_.Text().find("SECRET"));
}

TEST_F(Exits, FaxOptionsSeeTheMaskedFieldsAndTheStorageExitSeesAll) {
  Group("Statements");
  char* opts = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_DocPrinterOptions(&srvr_, &grp_, &doc_, &opts));
  ASSERT_NE(nullptr, opts);
  const struct {
    char* (*get)(const char*);
    const char* want;  // null: not in the text
  } keys[] = {
      {ParmsGetPrtOptionsRecipientAttn, "amount:D:B"},
      {ParmsGetPrtOptionsRecipientFax, "OBJ000000001"},
      {ParmsGetPrtOptionsSenderFrom, "tests"},
      {ParmsGetPrtOptionsRecipientCompany, nullptr},
      {ParmsGetPrtOptionsSenderCoverpage, nullptr},
  };
  // Each getter returns an allocated copy or null. The expected "amount:D:B" is name, type and
  // qualifier of the one field with mask 0x40; acct and stamp must not show up.
  for (const auto& k : keys) {
    char* v = k.get(opts);
    if (k.want == nullptr) {
      EXPECT_EQ(nullptr, v) << opts;
    } else {
      ASSERT_NE(nullptr, v) << opts;
      EXPECT_STREQ(k.want, v);
    }
    std::free(v);
  }
  std::free(opts);

  char buf[256] = "";
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_SMExit(&srvr_, &grp_, &doc_, buf, sizeof buf));
  // A field with qualifier 'T' hands 'T' and keeps its type.
  EXPECT_STREQ("acct:S:B,amount:D:B,stamp:I:T", buf);
}

TEST_F(Exits, FaxOptionsThatStayEmptyGiveNoText) {
  Group("Statements");
  grp_.flds_num = 0;
  doc_.handle = nullptr;
  // Starting from a non-null pointer proves that the call itself stores null when there is no
  // text.
  char* opts = reinterpret_cast<char*>(&doc_);  // whatever the caller left there
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_DocPrinterOptions(&srvr_, &grp_, &doc_, &opts));
  EXPECT_EQ(nullptr, opts);
}

// The action follows from which arguments are present: a folder name gives FOLDER, else a document
// gives DOC, else a query gives SQL_QUERY, and with none of them it is APPL_GRP.
TEST_F(Exits, PermissionExitChoosesTheActionAndRewritesQueries) {
  Group("Statements");
  int32_t access = -1;
  char* out = nullptr;
  char* out_r = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_PermissionExit(&srvr_, "Folder A", &grp_, &doc_, "a", nullptr, &out,
                                              &out_r, &access));
  EXPECT_EQ(ARCCSXIT_PERM_FOLDER, access);
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_PermissionExit(&srvr_, nullptr, &grp_, &doc_, "a", nullptr, &out,
                                              &out_r, &access));
  EXPECT_EQ(ARCCSXIT_PERM_DOC, access);
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_PermissionExit(&srvr_, nullptr, &grp_, nullptr, "b = 1", nullptr,
                                              &out, &out_r, &access));
  EXPECT_EQ(ARCCSXIT_PERM_SQL_QUERY, access);
  // The exit's rewritten query comes back as a string the caller frees. The second query was
  // passed as null, so its output stays null.
  ASSERT_NE(nullptr, out);
  EXPECT_STREQ("(b = 1) AND x", out);
  EXPECT_EQ(nullptr, out_r);
  std::free(out);
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_PermissionExit(&srvr_, nullptr, &grp_, nullptr, nullptr, nullptr,
                                              &out, &out_r, &access));
  EXPECT_EQ(ARCCSXIT_PERM_APPL_GRP, access);
  // out still held the freed pointer before this call, so null here means the call cleared it.
  EXPECT_EQ(nullptr, out);
}

TEST_F(Exits, PreviewHandsTheOutputNameBackAndThreadsAreRefused) {
  // The buffer is both input and output: the exit appends ".prev" to the name it finds there.
  char out[4096] = "/tmp/preview";
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_PrepExit(&srvr_, nullptr, nullptr, nullptr, "in", out));
  EXPECT_STREQ("/tmp/preview.prev", out);
  EXPECT_EQ(ARCCS_OKAY, ArcCSX_LoadExit(&srvr_, nullptr, nullptr, "5020-1-0", 10, 0, "f", "u", 0));
  // This platform makes no joinable threads.
  EXPECT_EQ(ARCCS_FAILED,
            ArcCSX_LoadExit(&srvr_, nullptr, nullptr, "5020-1-0", 10, 0, "f", "u", 1));
  VekCSXitUpdtExit updt{};
  // The last argument asks for a thread, as in the load exit; the same record succeeds with 0.
  EXPECT_EQ(ARCCS_FAILED, ArcCSX_UpdtExit(&srvr_, &updt, 1));
  EXPECT_EQ(ARCCS_OKAY, ArcCSX_UpdtExit(&srvr_, &updt, 0));
  int32_t created = 0;
  // The library is given as an argument here. created goes from 0 to 1 through the exit.
  EXPECT_EQ(ARCCS_OKAY, ArcCSX_DBTableSpaceCreate(&srvr_, &grp_, "ts", "t", "i", "sql", 1, &created,
                                                  TEST_EXIT_LIB));
  EXPECT_EQ(1, created);
}

TEST_F(Exits, KeptSearchLibrariesServeUntilReleased) {
  // This must come before the path changes, otherwise the empty library would be the one kept.
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_UserExitInit(&srvr_));
  // Pointing the commands elsewhere does not matter while the libraries are kept.
  SetCommandPath(VEKXQ_VEKUSDOC, TEST_EMPTY_EXIT_LIB);
  int32_t found = 0;
  EXPECT_EQ(ARCCS_OKAY, ArcCSX_DocSearch(&srvr_, &grp_, nullptr, "x", "f", &found));
  EXPECT_EQ(1, found);
  ASSERT_EQ(ARCCS_OKAY, ArcCSX_UserExitTerm());
  // With the kept libraries released, the search goes by the command path again and finds a
  // library without the entry.
  EXPECT_EQ(ARCCS_FAILED, ArcCSX_DocSearch(&srvr_, &grp_, nullptr, "x", "f", &found));
}

}  // namespace
