// The request layer against the tables of a prepared local archive: application groups and
// applications added, read, listed and deleted, a group's delete taking its applications and
// their files along, users and groups, and a storage node's sealed password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcprof.h"
#include "installed_ini.h"
#include "requests_fixture.h"
#include "sadb_rows.h"

namespace {

using requeststest::Session;

std::string Value(const std::string& file, const char* section, const char* key) {
  char buf[4096];
  ArcPROF_GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
  return buf;
}

class LocalTables : public ::testing::Test {
 protected:
  void SetUp() override { vek::sadb::testing::AnswerFromArchive(); }
  void TearDown() override { vek::sadb::testing::Clear(); }
  std::string Table(const char* name) { return s_.archive->Table(name); }
  bool Exists(const std::string& rel) {
    return std::filesystem::exists(s_.archive->Dir() + "/" + rel);
  }
  requeststest::ConsoleFile console_;
  Session s_{0xFFFF};
};

std::vector<std::string> GroupNames(ArcServer* srvr) {
  static std::vector<std::string>* seen;
  std::vector<std::string> names;
  seen = &names;
  const ArcCS rc =
      ArcCS_ApplGroupQuery(srvr, 0, nullptr, nullptr, 0, [](void*, ArcApplGroup* g) -> int32_t {
        seen->emplace_back(g->name);
        return 1;
      });
  EXPECT_TRUE(rc == ARCCS_OKAY || rc == ARCCS_NOT_EXIST) << rc;
  return names;
}

TEST_F(LocalTables, ApplicationGroupsAndApplicationsRoundTrip) {
  ArcApplGroup g{};
  std::strcpy(g.name, "Statements");
  std::strcpy(g.desc, "Monthly");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ApplGroupAdd(s_.get(), &g, 0));
  // The id and the table-name stem come from the archive's counters.
  EXPECT_EQ(100, g.agid);
  EXPECT_STREQ("AAB", g.agid_name);
  EXPECT_EQ("100", Value(Table("ag"), "APPLICATION_GROUPS", "APPLICATION_GROUPS"));

  ArcAppl a{};
  std::strcpy(a.name, "Letters");
  a.doc_type = 'L';
  char view[] = "VIEW";
  char indexer[] = "INDEX";
  a.fixed_view = view;
  a.indexer = indexer;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ApplAdd(s_.get(), g.agid, &a));
  EXPECT_EQ(101, a.aid);
  EXPECT_EQ("101", Value(Table("ag"), "100", "APPLICATIONS"));

  ArcApplGroup* read = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ApplGroupGetInfo(s_.get(), g.agid, nullptr, &read));
  ASSERT_NE(nullptr, read);
  EXPECT_STREQ("Statements", read->name);
  EXPECT_STREQ("Monthly", read->desc);
  ArcCS_ApplGroupFree(read);
  EXPECT_EQ(std::vector<std::string>{"Statements"}, GroupNames(s_.get()));

  ASSERT_EQ(ARCCS_OKAY, ArcCS_ApplGroupDelete(s_.get(), &g));
  EXPECT_EQ("", Value(Table("ag"), "APPLICATION_GROUPS", "APPLICATION_GROUPS"));
  EXPECT_EQ("<none>", Value(Table("app"), "101", "NAME"));
  EXPECT_FALSE(Exists("view/" + Value(Table("app"), "101", "FIXED_VIEW")));
  EXPECT_TRUE(GroupNames(s_.get()).empty());
  // Nothing of the application's files is left in the view and load directories.
  for (const char* dir : {"view", "load"}) {
    const std::string path = s_.archive->Dir() + "/" + dir;
    if (!std::filesystem::exists(path)) continue;
    EXPECT_TRUE(std::filesystem::is_empty(path)) << dir;
  }
}

std::vector<std::string> UserIds(ArcServer* srvr, const char* grp) {
  static std::vector<std::string>* seen;
  std::vector<std::string> ids;
  seen = &ids;
  const ArcCS rc = ArcCS_UserQuery(srvr, nullptr, grp, 0, 0, [](void*, ArcUser* u) -> int {
    seen->emplace_back(u->userid);
    return 1;
  });
  EXPECT_TRUE(rc == ARCCS_OKAY || rc == ARCCS_NOT_EXIST) << rc;
  return ids;
}

// Users and groups added, joined, listed and deleted through the request layer: the tables
// hold the stored hash, never the password, and the lists on both sides.
TEST_F(LocalTables, UsersAndGroupsRoundTrip) {
  ArcUser bob{};
  bob.uid = 7;
  std::strcpy(bob.userid, "BOB");
  std::strcpy(bob.passwd, "SECRET");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_UserAdd(s_.get(), &bob, nullptr));
  const std::string stored = Value(Table("user"), "BOB", "PASSWD");
  EXPECT_EQ(13u, stored.size());
  EXPECT_EQ(std::string::npos, stored.find("SECRET"));
  EXPECT_EQ("ALICE,BOB", Value(Table("user"), "USERS", "USERS"));

  ArcGroup g{};
  g.gid = 80002;
  g.id = 5;
  std::strcpy(g.name, "G2");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GroupAdd(s_.get(), &g));
  std::strcpy(bob.userid, "BOB");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GroupAddUser(s_.get(), &g, &bob));
  EXPECT_EQ("BOB", Value(Table("user"), "80002", "USERS"));
  EXPECT_EQ("80002", Value(Table("group"), "7", "GROUPS"));
  EXPECT_EQ(std::vector<std::string>{"BOB"}, UserIds(s_.get(), "80002"));

  ASSERT_EQ(ARCCS_OKAY, ArcCS_GroupDelete(s_.get(), &g));
  EXPECT_EQ("80001", Value(Table("group"), "GROUPS", "GROUPS"));
  EXPECT_EQ("<none>", Value(Table("group"), "7", "GROUPS"));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_UserDelete(s_.get(), &bob));
  EXPECT_EQ((std::vector<std::string>{"ALICE"}), UserIds(s_.get(), nullptr));
}

// A node's password through the storage requests: stored sealed under the key that vek.ini
// names, given back to a storage administrator, and on no console line.
TEST_F(LocalTables, NodePasswordsAreStoredSealed) {
  const std::string key = s_.archive->scratch().File("node.key");
  ASSERT_TRUE(s_.archive->scratch().Write(
      "node.key", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"));
  ASSERT_EQ(0, ::chmod(key.c_str(), 0600));
  InstalledIni ini("[PATHS]\nNODE_KEY_FILE=" + key + "\n");
  ArcStorageSet set{};
  std::strcpy(set.name, "SET");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_StorageSetAdd(s_.get(), &set));
  ArcStorageNode node{};
  std::strcpy(node.name, "NODE");
  std::strcpy(node.logon, "1");
  std::strcpy(node.passwd, "NODESECRET");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_StorageNodeAdd(s_.get(), &node, set.sid));
  const std::string section = std::to_string(set.sid) + "|" + std::to_string(node.nid);
  EXPECT_EQ(0u, Value(Table("snode"), section.c_str(), "PASSWORD").find("{AES256GCM}"));
  EXPECT_EQ(std::string::npos, requeststest::ReadAll(Table("snode")).find("NODESECRET"));
  static std::vector<std::string> seen;
  seen.clear();
  ASSERT_EQ(ARCCS_OKAY, ArcCS_StorageSetQuery(s_.get(), [](void*, ArcStorageSet* st) {
              for (ArcIndex i = 0; i < st->node_num; ++i) seen.emplace_back(st->nodes[i].passwd);
              return 1;
            }));
  EXPECT_EQ(std::vector<std::string>{"NODESECRET"}, seen);
  EXPECT_EQ(std::string::npos, console_.Text().find("NODESECRET"));
}

}  // namespace
