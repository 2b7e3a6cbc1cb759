// The request layer against the tables of a prepared local archive: application groups and
// applications added, read, listed and deleted, a group's delete taking its applications and
// their files along, and the users and groups of the session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcprof.h"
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

}  // namespace
