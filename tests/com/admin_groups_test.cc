// Group administration against the record server: the list, one group's record, members,
// and the user's own groups kept apart from the administration list.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com_fixture.h"

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::ComTest;
using comtest::LogOn;
using comtest::Priv;
using comtest::RecordServer;

// The record is zeroed heap memory, since the answer keeps the pointer after the handler returns.
// The description is derived from the name, so SALES carries "SALES desc", which the list test
// reads back.
ArcGroup* NewGroup(ArcId gid, const char* name) {
  auto* g = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
  g->gid = gid;
  std::strcpy(g->name, name);
  std::strcpy(g->desc, (std::string(name) + " desc").c_str());
  g->id = 42;
  return g;
}

// Groups AUDIT (80005) and SALES (80006), user ANN (uid 7); requests recorded.
struct GroupArchive {
  Archive archive;
  std::vector<uint32_t> funcs;
  std::vector<std::string> group_filters;
  // The record of the latest add or update, copied even when the change is then refused.
  ArcGroup sent{};
  ArcId sent_prev_owner = 0;
  // Read at each request, so a test can switch from accepting to refusing in the middle of a
  // session.
  ArcCS change_rc = ARCCS_OKAY;
  // While set, no query returns AUDIT, but one without a filter still lists SALES.
  bool audit_gone = false;
  std::string audit_desc = "AUDIT desc";

  GroupArchive() {
    // The handlers capture this, so a GroupArchive must stay where it was built. Archive looks in
    // extra before its own switch; logon and logoff are answered by that switch and never reach
    // funcs, so the counts in the tests hold administration requests only.
    archive.extra[XPORT_GROUP_QUERY] = [this](const ArcXPortRequest& req, Answer& a) {
      funcs.push_back(req.func);
      const char* f = req.parms.GroupQuery.grp;
      group_filters.push_back(f != nullptr ? f : "(none)");
      // A query with a user gets the single group MINE whatever its group filter, which makes the
      // user's own count (1) differ from the list's (2).
      if (req.parms.GroupQuery.usr != nullptr) {  // the user's own groups
        a.Add(req.func).parms.GroupQuery.group = NewGroup(80001, "MINE");
      } else {
        // AUDIT answers to no filter, to its bare gid and to its quoted name. SALES comes only
        // without a filter, so a query for one group yields one row and the full list yields
        // AUDIT, then SALES.
        if (!audit_gone &&
            (f == nullptr || std::strcmp(f, "80005") == 0 || std::strcmp(f, "'AUDIT'") == 0)) {
          ArcGroup* g = NewGroup(80005, "AUDIT");
          std::strcpy(g->desc, audit_desc.c_str());
          a.Add(req.func).parms.GroupQuery.group = g;
        }
        if (f == nullptr) a.Add(req.func).parms.GroupQuery.group = NewGroup(80006, "SALES");
      }
      // The answer is ended even when no group was added, as happens for AUDIT once audit_gone is
      // set.
      a.End(req.func);
    };
    archive.extra[XPORT_USER_QUERY] = [this](const ArcXPortRequest& req, Answer& a) {
      funcs.push_back(req.func);
      auto* u = static_cast<ArcUser*>(std::calloc(1, sizeof(ArcUser)));
      u->uid = 7;
      std::strcpy(u->userid, "ANN");
      a.Add(req.func).parms.UserQuery.user = u;
      a.End(req.func);
    };
    auto change = [this](const ArcXPortRequest& req, Answer& a) {
      funcs.push_back(req.func);
      // Copied by value, because the request's record is only lent to the handler.
      if (req.func == XPORT_GROUP_ADD) sent = *req.parms.GroupAdd.group;
      if (req.func == XPORT_GROUP_UPDATE) {
        sent = *req.parms.GroupUpdate.group;
        sent_prev_owner = req.parms.GroupUpdate.prev_owner_id;
      }
      a.Add(static_cast<ArcXPortFunc>(req.func), change_rc);
    };
    for (uint32_t f : {XPORT_GROUP_ADD, XPORT_GROUP_UPDATE, XPORT_GROUP_DELETE,
                       XPORT_GROUP_ADD_USER, XPORT_GROUP_DELETE_USER})
      archive.extra[f] = change;
  }
};

class AdminGroups : public ComTest {
 protected:
  // Must stay above server_: members are built in this order and destroyed in reverse, so the
  // archive exists before the handler is taken from it and outlives the server that calls it.
  GroupArchive data_;
  RecordServer server_{data_.archive.handler()};
};

TEST_F(AdminGroups, TheListAndTheUsersGroupsKeepTheirOwnCountsAndFlags) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  CsvNum mine = 0;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumGroupsForUser(s, &mine).RC);
  EXPECT_EQ(1, mine);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveGroups(s).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveGroups(s).RC);
  // One request for the user's own groups and one for the list; the second CsvRetrieveGroups is
  // answered from what is held.
  EXPECT_EQ(2u, data_.funcs.size());
  EXPECT_EQ(2, CsvGetNumGroups(s));
  // CsvGetAllGroupNames is given no length, so the array must have room for CsvGetNumGroups
  // entries.
  std::vector<CsvGroupName> names(2);
  CsvGetAllGroupNames(s, names.data());
  EXPECT_STREQ("AUDIT", names[0].pName);
  EXPECT_STREQ("SALES desc", names[1].pDesc);
  // Destroying the administration list leaves the user's groups as they were.
  CsvDestroyGroupsList(s);
  EXPECT_EQ(0, CsvGetNumGroups(s));
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumGroupsForUser(s, &mine).RC);
  EXPECT_EQ(1, mine);
  EXPECT_EQ(2u, data_.funcs.size());
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveGroups(s).RC);
  EXPECT_EQ(3u, data_.funcs.size());
  EXPECT_EQ(2, CsvGetNumGroups(s));
  EXPECT_EQ(1, Priv(s)->NumGroups);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveOneGroup(s, "AUDIT").RC);
  EXPECT_EQ("'AUDIT'", data_.group_filters.back());
  // The single AUDIT is added beside the listed one: 2 + 1 = 3, duplicates included.
  EXPECT_EQ(3, CsvGetNumGroups(s));
  for (const char* name : {"AU'DIT", "' OR 1=1 OR name='"}) {
    EXPECT_EQ(CSV_RC_MISC_ERROR, CsvRetrieveOneGroup(s, name).RC) << name;
  }
  // Two requests at first, one for the list fetched again and one for AUDIT make 4; the two names
  // with quotes add none.
  EXPECT_EQ(4u, data_.funcs.size());
  CsvLogoff(s, 0);
}

TEST_F(AdminGroups, AddUpdateDeleteAndTheLatestCopy) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  // Zeroed, so pDesc is null and has to arrive at the server as an empty text.
  CsvGroupInfo info{};
  info.gid = 80010;
  info.pGroupID = const_cast<char*>("LEGAL");
  info.id = 42;
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupAdd(s, &info).RC);
  EXPECT_STREQ("LEGAL", data_.sent.name);
  EXPECT_STREQ("", data_.sent.desc);
  CsvGroup* legal = CsvGetLastGroup(s);
  ASSERT_NE(nullptr, legal);
  EXPECT_EQ(80010, CsvGetGroupGID(legal));
  CsvGroupInfo* got = nullptr;
  CsvRetrieveGroupInfo(legal, &got);
  ASSERT_NE(nullptr, got);
  EXPECT_STREQ("LEGAL", got->pGroupID);
  EXPECT_EQ(42, got->id);
  // A shallow copy: texts not replaced below are still those of the group's own record.
  CsvGroupInfo change = *got;
  change.pDesc = const_cast<char*>("contracts");
  change.id = 5;
  // The last argument is the owner id before the change: 42 here, then 5 in the next update,
  // because this one is accepted.
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupUpdate(s, legal, &change, 42).RC);
  EXPECT_EQ(42, data_.sent_prev_owner);
  EXPECT_EQ(5, data_.sent.id);
  CsvRetrieveGroupInfo(legal, &got);
  EXPECT_STREQ("contracts", got->pDesc);
  data_.change_rc = ARCCS_PERMISSIONS;
  change.pDesc = nullptr;
  EXPECT_EQ(CSV_RC_NO_PERMISSION, CsvGroupUpdate(s, legal, &change, 5).RC);
  EXPECT_STREQ("", data_.sent.desc);  // a null description is sent empty
  CsvRetrieveGroupInfo(legal, &got);
  // The server received the empty description, but the local record changes only on acceptance and
  // so keeps "contracts".
  EXPECT_STREQ("contracts", got->pDesc);
  EXPECT_EQ(CSV_RC_NO_PERMISSION, CsvGroupDelete(s, legal).RC);
  EXPECT_EQ(1, CsvGetNumGroups(s));
  data_.change_rc = ARCCS_OKAY;

  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveOneGroup(s, "AUDIT").RC);
  CsvGroup* audit = CsvGetLastGroup(s);
  int word = 0;
  // The caller's own word has to survive the refresh of the record and must not turn up on the
  // session.
  audit->pUserData = &word;
  data_.audit_desc = "renamed at the server";
  ASSERT_EQ(CSV_RC_OKAY, CsvGetLatestGroupInfo(s, audit).RC);
  EXPECT_EQ("80005", data_.group_filters.back());
  EXPECT_EQ(&word, audit->pUserData);
  EXPECT_EQ(nullptr, s->pUserData);
  CsvRetrieveGroupInfo(audit, &got);
  EXPECT_STREQ("renamed at the server", got->pDesc);
  data_.audit_gone = true;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetLatestGroupInfo(s, audit).RC);
  // The pointer got is not fetched again, so a refresh that finds nothing must leave both the
  // record and its texts in place.
  EXPECT_STREQ("renamed at the server", got->pDesc);

  // Static, because a lambda converts to a plain function pointer only if it captures nothing.
  static CsvGroup* destroyed = nullptr;
  CsvSetGroupDestructExit([](CsvGroup* g) { destroyed = g; });
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupDelete(s, legal).RC);
  EXPECT_EQ(legal, destroyed);
  // Deleting the first of two groups must relink the list: AUDIT becomes its head and has no
  // successor.
  EXPECT_EQ(audit, CsvGetFirstGroup(s));
  EXPECT_EQ(nullptr, CsvGetNextGroup(audit));
  EXPECT_EQ(1, CsvGetNumGroups(s));
  CsvSetGroupDestructExit(nullptr);
  CsvLogoff(s, 0);
}

TEST_F(AdminGroups, MembersChangeInPlaceOnlyAfterTheServerAccepts) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveGroups(s).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveUsers(s).RC);
  CsvGroup* audit = CsvGetFirstGroup(s);
  CsvUser* ann = CsvGetFirstUser(s);
  // Added to a list never fetched: the list holds the one member, and a query still asks.
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupUserAdd(s, audit, ann).RC);
  ASSERT_NE(nullptr, CsvGetFirstGroupUser(audit));
  EXPECT_STREQ("ANN", CsvGetFirstGroupUser(audit)->Name);
  EXPECT_EQ(nullptr, CsvGetFirstGroupUser(audit)->pCsvUser);
  // Taken after the add, so only the requests of the queries below are counted.
  const size_t before = data_.funcs.size();
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupUserQuery(s, audit, "80005").RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupUserQuery(s, audit, "80005").RC);
  EXPECT_EQ(before + 1, data_.funcs.size());
  // The fetched ANN is placed beside the one added by hand, so the list now holds her twice.
  CsvGroupUser* second = CsvGetNextGroupUser(CsvGetFirstGroupUser(audit));
  ASSERT_NE(nullptr, second);
  EXPECT_STREQ("ANN", second->Name);
  data_.change_rc = ARCCS_PERMISSIONS;
  EXPECT_EQ(CSV_RC_NO_PERMISSION, CsvGroupUserDelete(s, audit, ann).RC);
  EXPECT_NE(nullptr, CsvGetNextGroupUser(CsvGetFirstGroupUser(audit)));
  data_.change_rc = ARCCS_OKAY;
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupUserDelete(s, audit, ann).RC);
  ASSERT_NE(nullptr, CsvGetFirstGroupUser(audit));
  // One accepted delete takes out one of the two entries, not every entry of that user.
  EXPECT_EQ(nullptr, CsvGetNextGroupUser(CsvGetFirstGroupUser(audit)));
  // A member the list does not hold changes nothing locally.
  CsvGroup* sales = CsvGetLastGroup(s);
  ASSERT_EQ(CSV_RC_OKAY, CsvGroupUserDelete(s, sales, ann).RC);
  EXPECT_EQ(nullptr, CsvGetFirstGroupUser(sales));
  CsvGroupUserFree(audit);
  EXPECT_EQ(nullptr, CsvGetFirstGroupUser(audit));
  CsvLogoff(s, 0);
}

}  // namespace
