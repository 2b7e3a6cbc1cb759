// The administration on a local server over a prepared archive: each change made through one
// logon is seen by a second, and a user's stored password is crypt(3) of the one given.
#include <crypt.h>

#include <cstring>
#include <string>

#include "arcdb.h"
#include "arcdb_folders.h"
#include "archive_fixture.h"
#include "com_fixture.h"
#include "requests_fixture.h"

namespace {

// ALICE (uid 5, user administration 0xC) in group 80001; BOB (uid 6) in none.
vektest::ArchiveLayout Layout() {
  // The tables describe the archive as it stands before the first logon, so each test starts from
  // the same two users and one group.
  vektest::ArchiveLayout layout;
  layout.system += vektest::SystemRecord(-1);
  // Both passwords are empty, which is why the tests log ALICE on with "". BOB starts outside G1
  // so that the membership test can add him and take him out again.
  layout.tables = vektest::UserTables(
      {{"ALICE", 5, "", -1, 0xC, {80001}}, {"BOB", 6, "", -1, 0, {}}}, {{80001, "G1", 5}});
  return layout;
}

// GoogleTest builds a new fixture object for each test, so each test has an archive of its own and
// no change carries over to the next one.
class LocalAdmin : public comtest::ComTest {
 protected:
  // Each call opens a separate session, which the caller ends with CsvLogoff. The check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value; callers therefore
  // test the pointer where a failure must stop them.
  CsvServer* LogOn(const char* user, const char* passwd) {
    CsvServer* s = nullptr;
    CsvRtn rtn = CsvLogon("Local1", "here", user, passwd, 'L', 0, dir_.c_str(), &s);
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << user << " " << rtn.Msg.ID;
    return s;
  }
  // This walks the user list held by the logon. On a new logon the tests call CsvRetrieveUsers
  // first, so that the list comes from the archive. Names are compared without regard to case, and
  // null means that no user matched.
  CsvUser* Find(CsvServer* s, const char* userid) {
    for (CsvUser* u = CsvGetFirstUser(s); u != nullptr; u = CsvGetNextUser(u)) {
      if (strcasecmp(CsvGetUserName(u), userid) == 0) return u;
    }
    return nullptr;
  }
  // The archive has to stay declared before dir_, whose initializer calls archive_.Dir(): members
  // are initialized in the order of their declaration.
  vektest::PreparedArchive archive_{Layout()};
  std::string dir_ = archive_.Dir();
  requeststest::ConsoleFile console_;
  requeststest::FakeVekLog veklog_;
};

// The admin logon stays open from start to end, while each second logon is opened after the change
// it checks. It can thus know the change only through the archive, not from anything admin holds
// in memory.
TEST_F(LocalAdmin, UsersAddedChangedAndDeletedAreSeenByASecondLogon) {
  CsvServer* admin = LogOn("alice", "");
  ASSERT_NE(nullptr, admin);
  CsvId uid = 0;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetFirstAvailUserUID(admin, &uid).RC);
  CsvUserInfo info{};
  info.pUserID = const_cast<char*>("CAROL");
  info.pPassword = const_cast<char*>("sesame7");
  info.pDesc = const_cast<char*>("Carol of accounts");
  info.uid = uid;
  CsvRtn rtn = CsvUserAdd(admin, &info, 0);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  // The add also appends the new user to admin's own list, so CAROL is its last entry without
  // another retrieve. The uid check below confirms that it is the right one.
  CsvUser* carol = CsvGetLastUser(admin);
  ASSERT_NE(nullptr, carol);
  EXPECT_EQ(uid, CsvGetUserUID(carol));

  // The stored form, read back in the keep-password mode, is crypt(3) of the password as the
  // archive compares passwords: folded to upper case.
  ASSERT_EQ(CSV_RC_OKAY, CsvGetLatestUserInfo(admin, carol, 1).RC);
  // The string is a copy, so the checks do not depend on what later calls do to the user's record.
  const std::string stored = CsvRetrieveUserInfo(carol)->pPassword;
  // The traditional crypt(3) result is 13 characters: two of salt, then eleven of hash.
  ASSERT_EQ(13u, stored.size());
  // The salt is not known beforehand, so it is taken from the stored value itself: a result
  // starting with "ab" is recomputed with the salt "ab" and must come out identical.
  EXPECT_EQ(vektest::CryptHash("SESAME7", stored.substr(0, 2).c_str()), stored);

  // Name and password are given in lower case here, though the user was added as CAROL and the
  // hash was made from SESAME7, so the logon must fold both.
  CsvServer* second = LogOn("carol", "sesame7");
  ASSERT_NE(nullptr, second);
  CsvLogoff(second, 0);

  // Starting from the current record keeps the fields that are not being changed. The copy is
  // shallow, but only its own pointers are replaced. Its pPassword points at the stored hash at
  // this moment, hence the plain password is set again before the update.
  CsvUserInfo change = *CsvRetrieveUserInfo(carol);
  change.pDesc = const_cast<char*>("Carol of audit");
  change.pPassword = const_cast<char*>("sesame7");
  ASSERT_EQ(CSV_RC_OKAY, CsvUserUpdate(admin, carol, &change, nullptr, 0).RC);
  second = LogOn("alice", "");
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(second).RC);
  ASSERT_NE(nullptr, Find(second, "CAROL"));
  EXPECT_STREQ("Carol of audit", CsvRetrieveUserInfo(Find(second, "CAROL"))->pDesc);
  CsvLogoff(second, 0);

  ASSERT_EQ(CSV_RC_OKAY, CsvUserDelete(admin, carol).RC);
  // The delete must also take the user out of admin's own list, without a new retrieve. The carol
  // pointer is not used after this.
  EXPECT_EQ(nullptr, Find(admin, "CAROL"));
  second = LogOn("alice", "");
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(second).RC);
  EXPECT_EQ(nullptr, Find(second, "CAROL"));
  // Finding ALICE shows that the list was really read and that only one user went; with an empty
  // list the check for CAROL would pass by itself.
  EXPECT_NE(nullptr, Find(second, "ALICE"));
  CsvLogoff(second, 0);
  CsvLogoff(admin, 0);
}

TEST_F(LocalAdmin, GroupsAddedChangedAndDeletedAreSeenByASecondLogon) {
  CsvServer* admin = LogOn("alice", "");
  ASSERT_NE(nullptr, admin);
  // The return type is spelled out because the two returns, a CsvGroup* and nullptr, have
  // different types and could not be deduced as one.
  auto find = [](CsvServer* s, const char* name) -> CsvGroup* {
    for (CsvGroup* g = CsvGetFirstGroup(s); g != nullptr; g = CsvGetNextGroup(g)) {
      if (strcasecmp(CsvGetGroupName(g), name) == 0) return g;
    }
    return nullptr;
  };
  CsvId gid = 0;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetFirstAvailGroupGID(admin, &gid).RC);
  // G1 already holds 80001. The test asks only for an id above 80000 and leaves open which one is
  // handed out.
  EXPECT_GT(gid, 80000);
  CsvGroupInfo info{};
  info.gid = gid;
  info.pGroupID = const_cast<char*>("LEGAL");
  info.pDesc = const_cast<char*>("contracts");
  info.id = 5;
  CsvRtn rtn = CsvGroupAdd(admin, &info);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  CsvGroup* legal = CsvGetLastGroup(admin);
  CsvGroupInfo* got = nullptr;
  CsvRetrieveGroupInfo(legal, &got);
  // Changing a copy leaves admin's record alone, so the new description can reach it only through
  // CsvGroupUpdate.
  CsvGroupInfo change = *got;
  change.pDesc = const_cast<char*>("contracts and claims");
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupUpdate(admin, legal, &change, 5).RC);

  CsvServer* second = LogOn("alice", "");
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveGroups(second).RC);
  ASSERT_NE(nullptr, find(second, "LEGAL"));
  // From here got refers to the second logon's group, so its values are read before that logon is
  // closed.
  CsvRetrieveGroupInfo(find(second, "LEGAL"), &got);
  EXPECT_STREQ("contracts and claims", got->pDesc);
  EXPECT_EQ(gid, got->gid);
  EXPECT_NE(nullptr, find(second, "G1"));
  CsvLogoff(second, 0);

  ASSERT_EQ(CSV_RC_OKAY, CsvGroupDelete(admin, legal).RC);
  second = LogOn("alice", "");
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveGroups(second).RC);
  EXPECT_EQ(nullptr, find(second, "LEGAL"));
  CsvLogoff(second, 0);
  CsvLogoff(admin, 0);
}

// A member added or removed through one logon is what a second logon's member query lists.
TEST_F(LocalAdmin, MembershipsChangedAreSeenByASecondLogon) {
  // Each call logs on anew, so the names come from the archive and not from admin's lists. They
  // are joined by commas in the order of the query: one member gives "ALICE", none gives an empty
  // string.
  auto members = [this]() {
    std::string names;
    CsvServer* s = LogOn("alice", "");
    EXPECT_EQ(CSV_RC_OKAY, CsvRetrieveGroups(s).RC);
    CsvGroup* g = CsvGetFirstGroup(s);
    while (g != nullptr && strcasecmp(CsvGetGroupName(g), "G1") != 0) g = CsvGetNextGroup(g);
    EXPECT_NE(nullptr, g);
    // EXPECT lets the lambda run on after a missing group, so the query needs this guard. The
    // logon is still closed, and the empty result then fails the caller's comparison too.
    if (g != nullptr) {
      EXPECT_EQ(CSV_RC_OKAY, CsvGroupUserQuery(s, g, "80001").RC);
      for (CsvGroupUser* m = CsvGetFirstGroupUser(g); m != nullptr; m = CsvGetNextGroupUser(m))
        names += std::string(names.empty() ? "" : ",") + m->Name;
    }
    CsvLogoff(s, 0);
    return names;
  };
  CsvServer* admin = LogOn("alice", "");
  ASSERT_NE(nullptr, admin);
  // The membership calls take a group and a user from admin's own lists, so both lists are read
  // before either is looked up.
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(admin).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveGroups(admin).RC);
  CsvGroup* g1 = CsvGetFirstGroup(admin);
  while (g1 != nullptr && strcasecmp(CsvGetGroupName(g1), "G1") != 0) g1 = CsvGetNextGroup(g1);
  ASSERT_NE(nullptr, g1);
  CsvUser* bob = Find(admin, "BOB");
  ASSERT_NE(nullptr, bob);
  EXPECT_EQ("ALICE", members());
  CsvRtn rtn = CsvGroupUserAdd(admin, g1, bob);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  // With two members the order is not fixed by the test, so each name is looked for separately.
  // The exact comparisons before and after work because ALICE is then alone.
  const std::string with_bob = members();
  EXPECT_NE(std::string::npos, with_bob.find("BOB")) << with_bob;
  EXPECT_NE(std::string::npos, with_bob.find("ALICE")) << with_bob;
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupUserDelete(admin, g1, bob).RC);
  EXPECT_EQ("ALICE", members());
  CsvLogoff(admin, 0);
}

// Group 5000 ("Invoices", one field) with the applications "Text" and "Image", and
// ALICE's permission row, laid into the archive's tables before anyone logs on.
class LocalApplGroups : public LocalAdmin {
 protected:
  // The rows are written through the ArcDB layer, with no logon involved. The order follows what
  // each row refers to: the group, then its applications, then the permission and view rows that
  // name them. A failed ASSERT here keeps GoogleTest from running the test body.
  void SetUp() override {
    vektest::LocalServer srvr(dir_);
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(srvr.get()));
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Init(srvr.get()));
    ArcFieldFixedInfo field{};
    std::strcpy(field.db_name, "num");
    field.type = 'I';
    field.qual = 'B';
    ArcApplGroup g{};
    g.agid = 5000;
    std::strcpy(g.name, "Invoices");
    std::strcpy(g.desc, "the invoices");
    std::strcpy(g.agid_name, "AAA");
    g.db_seg = 'M';
    g.seg_rows = 1000;
    g.ann_type = 'Y';
    g.exp_type = 'L';
    g.flds_num = 1;
    // The group only borrows the field, which lives until SetUp returns and so outlasts each call
    // that is given g. flds_num has to agree with what flds points at.
    g.flds = &field;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(srvr.get(), &g));
    const char* names[] = {"Text", "Image"};
    for (int a = 0; a < 2; ++a) {
      ArcAppl appl{};
      // "Text" gets id 11 and "Image" 12. BOB's view row below names 11, and the tests reach the
      // same application as index 0.
      appl.aid = 11 + a;
      std::strcpy(appl.name, names[a]);
      appl.doc_type = 'L';
      appl.doc_comp_type = 'O';
      appl.res_comp_type = 'O';
      ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(srvr.get(), g.agid, &appl)) << names[a];
    }
    ArcIdApplGroup perms{};
    perms.id = 5;
    perms.id_perms = 15;
    perms.doc_perms = 119;
    perms.annot_perms = 115;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdAdd(srvr.get(), g.agid, 5, &perms));
    // BOB may only view, within a restriction, and keeps a view of his own for "Text".
    ArcIdApplGroup bob{};
    bob.id = 6;
    bob.id_perms = 0x1;
    bob.doc_perms = 0x1;
    bob.annot_perms = 0x1;
    char restrict_text[] = "num > 10";
    bob.q_restrict = restrict_text;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdAdd(srvr.get(), g.agid, 6, &bob));
    ArcIdAppl view{};
    view.id = 6;
    view.view = bob_view_;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplIdAdd(srvr.get(), g.agid, 11, 6, &view));
    // The archive is closed again here, so the test's logons open it for themselves.
    ArcDB_Term(srvr.get(), ARCCS_OKAY);
    ArcDB_Shutdown(srvr.get());
  }
  // The group as a new logon of ALICE reads it whole (or null); `s` receives that logon.
  CsvApplGroup* Listed(CsvServer** s) {
    *s = LogOn("alice", "");
    if (*s == nullptr) return nullptr;
    const CsvRtn rtn = CsvRetrieveOneApplGroup(*s, "Invoices");
    // The logon stays open in *s even when the group cannot be read, so the caller must still log
    // it off. A failed logon also returns null, but LogOn has then already recorded a failure.
    if (rtn.RC != CSV_RC_OKAY) return nullptr;
    return CsvGetLastApplGroup(*s);
  }
  // The array is a member so that the export test can compare what it reads back with the very
  // text SetUp stored.
  char bob_view_[64] = "[@_FIXED_@]\nVIEWS=Bobs\n[Bobs]\nZOOM=150\n";

  static std::string Appls(CsvApplGroup* g) {
    std::string out;
    for (CsvNum a = 0; a < CsvGetNumAppls(g); ++a)
      out += std::string(out.empty() ? "" : ",") + CsvGetApplName(g, a);
    return out;
  }
};

// The steps build on each other: the group is read, updated, loses an application and is then
// deleted. Each one works on what the step before left in the archive, so they cannot be reordered
// freely.
TEST_F(LocalApplGroups, ChangesToGroupsAndApplicationsAreSeenByASecondLogon) {
  // The list names the groups the user may see with their applications.
  CsvServer* admin = LogOn("alice", "");
  ASSERT_NE(nullptr, admin);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveApplGroups(admin).RC);
  ASSERT_EQ(1, CsvGetNumApplGroups(admin));
  EXPECT_STREQ("Invoices", CsvGetApplGroupName(CsvGetFirstApplGroup(admin)));
  EXPECT_EQ("Text,Image", Appls(CsvGetFirstApplGroup(admin)));
  // Emptying the list makes the group read next the first entry, so the detailed checks see that
  // one and not the entry from the listing.
  CsvDestroyApplGroupsList(admin);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveOneApplGroup(admin, "Invoices").RC);
  CsvApplGroup* g = CsvGetFirstApplGroup(admin);
  ASSERT_NE(nullptr, g);
  EXPECT_STREQ("the invoices", CsvGetApplGroupDesc(g));
  EXPECT_STREQ("AAA", CsvGetApplGroupAGIDName(g));
  EXPECT_EQ('M', CsvGetApplGroupDBSeg(g));
  EXPECT_EQ('L', CsvGetApplGroupExpType(g));
  EXPECT_EQ(1, CsvGetNumApplGrpFields(g));
  EXPECT_STREQ("num", CsvGetApplGrpFieldName(g, 0));
  EXPECT_EQ('I', CsvGetApplGrpFieldType(g, 0));
  EXPECT_EQ("Text,Image", Appls(g));
  // Starting at -1 makes the expected 0 proof that the call wrote a count.
  CsvNum docs = -1;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumLoadedDocs(admin, g, &docs).RC);
  EXPECT_EQ(0, docs);

  // The permission rows as the archive holds them.
  ASSERT_EQ(CSV_RC_OKAY, CsvApplGroupPermsQuery(admin, g).RC);
  CsvApplGroupPerms* row = CsvGetFirstApplGroupPerms(g);
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(5, row->Id);
  EXPECT_EQ(0x0F, CsvGetApplGrpPermsIdPerms(row));
  // 119 is 0x77, which lies wholly within 0x7F, so the mask drops nothing and 119 is expected.
  EXPECT_EQ(119 & 0x7F, CsvGetApplGrpPermsDocPerms(row));
  // The test relies on the rows arriving in the order SetUp added them, id 5 and then id 6.
  CsvApplGroupPerms* bob = CsvGetNextApplGroupPerms(row);
  ASSERT_NE(nullptr, bob);
  EXPECT_EQ(6, bob->Id);
  EXPECT_STREQ("num > 10", CsvGetApplGrpPermsQRestrict(bob));
  EXPECT_EQ(nullptr, CsvGetNextApplGroupPerms(bob));

  CsvApplGroupInfo info{};
  info.last_doc_date = 20250;
  std::strcpy(info.migr_srvr_str, "");
  CsvRtn rtn = CsvApplGroupUpdate(admin, g, &info);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  CsvServer* second = nullptr;
  CsvApplGroup* seen = Listed(&second);
  ASSERT_NE(nullptr, seen);
  EXPECT_EQ(20250, CsvGetApplGroupLastDocDate(seen));
  // The rest of the group is as it was.
  EXPECT_STREQ("the invoices", CsvGetApplGroupDesc(seen));
  // 1000 comes from SetUp and was not set in info, so an update that rebuilt the whole row from
  // info would lose it.
  EXPECT_EQ(1000u, CsvGetApplGroupSegRows(seen));
  EXPECT_EQ(1, CsvGetNumApplGrpFields(seen));
  CsvLogoff(second, 0);

  // The application is chosen by its index: 0 is "Text", and afterwards "Image" is the only one
  // left, both in admin's copy and in the archive.
  rtn = CsvApplDelete(admin, g, 0);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ("Image", Appls(g));
  seen = Listed(&second);
  ASSERT_NE(nullptr, seen);
  EXPECT_EQ("Image", Appls(seen));
  CsvLogoff(second, 0);

  rtn = CsvApplGroupDelete(admin, g);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ(0, CsvGetNumApplGroups(admin));
  EXPECT_EQ(nullptr, Listed(&second));
  CsvLogoff(second, 0);
  CsvLogoff(admin, 0);
}

// The three exports into a logon of another local archive, where ALICE may add groups and
// BOB has another user id (9): the group with its applications, BOB's permission row and his
// view row under his id there, all read back by a new logon of that archive.
TEST_F(LocalApplGroups, ExportsReachAnotherArchive) {
  vektest::ArchiveLayout layout;
  layout.system += vektest::SystemRecord(-1);
  layout.groups = "";
  // 0x14 | 0xC is 0x1C, where the first archive gives ALICE only 0xC.
  layout.tables =
      vektest::UserTables({{"ALICE", 5, "", -1, 0x14 | 0xC, {}}, {"BOB", 9, "", -1, 0, {}}}, {});
  vektest::PreparedArchive other(layout);
  const std::string other_dir = other.Dir();
  auto logon_other = [&other_dir]() {
    CsvServer* s = nullptr;
    CsvRtn rtn = CsvLogon("Local2", "there", "alice", "", 'L', 0, other_dir.c_str(), &s);
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    return s;
  };
  // The returned user belongs to the given logon's list, so it may be used only while that logon
  // is open.
  auto bob_of = [this](CsvServer* s) {
    EXPECT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(s).RC);
    return Find(s, "BOB");
  };

  // This logon stays open until the exports are done, because the group and both rows handed to
  // them come from it.
  CsvServer* source = nullptr;
  CsvApplGroup* g = Listed(&source);
  ASSERT_NE(nullptr, g);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplGroupPermsQuery(source, g).RC);
  CsvApplGroupPerms* bob_row = CsvGetFirstApplGroupPerms(g);
  while (bob_row != nullptr && bob_row->Id != 6) bob_row = CsvGetNextApplGroupPerms(bob_row);
  ASSERT_NE(nullptr, bob_row);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplIdsQuery(source, g, 0).RC);
  CsvApplIds* bob_view = CsvGetFirstApplIds(g, 0);
  ASSERT_NE(nullptr, bob_view);
  // SetUp stored a view row for BOB only, so the first row of "Text" must be his.
  ASSERT_EQ(6, bob_view->Id);

  CsvServer* target = logon_other();
  ASSERT_NE(nullptr, target);
  CsvRtn rtn = CsvApplGroupExport(target, g, 0);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  // The group goes first because the two row exports need its copy in the target as their
  // destination.
  CsvApplGroup* copy = CsvGetLastApplGroup(target);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ("Text,Image", Appls(copy));
  // The row says 6, BOB's id in the source, while this user carries his id in the target, 9. The
  // row is looked up under 9 further down.
  bob_row->pCsvUser = bob_of(target);
  ASSERT_NE(nullptr, bob_row->pCsvUser);
  rtn = CsvApplGroupPermsExport(target, copy, bob_row);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ(6, bob_row->Id);  // the source row keeps its own id
  bob_view->pCsvUser = bob_row->pCsvUser;
  rtn = CsvApplIdsExport(target, copy, 0, bob_view);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  CsvLogoff(target, 0);
  CsvLogoff(source, 0);

  CsvServer* again = logon_other();
  ASSERT_NE(nullptr, again);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveOneApplGroup(again, "Invoices").RC);
  CsvApplGroup* there = CsvGetLastApplGroup(again);
  ASSERT_NE(nullptr, there);
  EXPECT_EQ("Text,Image", Appls(there));
  EXPECT_EQ(1, CsvGetNumApplGrpFields(there));
  EXPECT_STREQ("num", CsvGetApplGrpFieldName(there, 0));
  ASSERT_EQ(CSV_RC_OKAY, CsvApplGroupPermsQuery(again, there).RC);
  CsvApplGroupPerms* row = CsvGetFirstApplGroupPerms(there);
  while (row != nullptr && row->Id != 9) row = CsvGetNextApplGroupPerms(row);
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(0x1, CsvGetApplGrpPermsIdPerms(row));
  EXPECT_EQ(0x1, CsvGetApplGrpPermsDocPerms(row));
  EXPECT_STREQ("num > 10", CsvGetApplGrpPermsQRestrict(row));
  ASSERT_EQ(CSV_RC_OKAY, CsvApplIdsQuery(again, there, 0).RC);
  CsvApplIds* view = CsvGetFirstApplIds(there, 0);
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(9, view->Id);
  EXPECT_STREQ(bob_view_, CsvGetApplIdView(view));
  // One row and no more: the view was not also stored under the source's id 6.
  EXPECT_EQ(nullptr, CsvGetNextApplIds(view));
  CsvLogoff(again, 0);
}

}  // namespace
