// The user and group tables of a local archive and its system record: list order and letter
// case, the membership lists on both sides, the query cursor's cap, the stored forms, and the
// read-back check of the system record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdb.h"
#include "archive_fixture.h"
#include "arcprof.h"

namespace {

using vektest::ArchiveLayout;
using vektest::FixtureGroup;
using vektest::FixtureUser;
using vektest::LocalServer;
using vektest::PreparedArchive;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Value(const std::string& file, const std::string& section, const char* key) {
  std::vector<char> buf(40000);
  ArcPROF_GetPrivateProfileString(section.c_str(), key, "<none>", buf.data(),
                                  static_cast<int32_t>(buf.size()), file.c_str());
  return buf.data();
}

ArcUser User(const char* userid, ArcId uid) {
  ArcUser u{};
  std::strcpy(u.userid, userid);
  u.uid = uid;
  std::strcpy(u.passwd, "abHASH");
  return u;
}

ArcGroup Group(ArcId gid, const char* name) {
  ArcGroup g{};
  g.gid = gid;
  std::strcpy(g.name, name);
  return g;
}

ArchiveLayout Layout(const std::vector<FixtureUser>& users,
                     const std::vector<FixtureGroup>& groups) {
  ArchiveLayout layout;
  layout.system += vektest::SystemRecord();
  layout.tables = vektest::UserTables(users, groups);
  return layout;
}

// An open archive holding users ANN (3) and CID (7) and group 80001 (ANN a member).
class UserTables : public ::testing::Test {
 protected:
  explicit UserTables(ArchiveLayout layout = Layout({{"ANN", 3, "", -1, 0, {80001}},
                                                     {"CID", 7, "", -1, 0, {}}},
                                                    {{80001, "G1", 3}}))
      : archive_(layout), srvr_(archive_.Dir()) {}
  void SetUp() override { ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(srvr_.get())); }
  void TearDown() override { ArcDB_Shutdown(srvr_.get()); }
  ArcServer* s() { return srvr_.get(); }
  std::string Users() const { return archive_.Table("user"); }
  std::string Groups() const { return archive_.Table("group"); }

  PreparedArchive archive_;
  LocalServer srvr_;
};

TEST_F(UserTables, AddKeepsTheListInUidOrderAndRefusesAnyCaseOfAListedId) {
  ArcUser bob = User("BOB", 5);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserAdd(s(), &bob));
  EXPECT_EQ("ANN,BOB,CID", Value(Users(), "USERS", "USERS"));
  const std::string text = ReadFile(Users());
  EXPECT_NE(std::string::npos, text.find("USERS=\"ANN,BOB,CID\"")) << text;
  EXPECT_NE(std::string::npos, text.find("PASSWD=\"abHASH\"")) << text;
  // A password never changed is stored and read as -1.
  EXPECT_EQ("-1", Value(Users(), "BOB", "LAST_UPDATE"));

  const std::string before = ReadFile(Users());
  for (const char* id : {"bob", "Bob", "BOB"}) {
    ArcUser again = User(id, 9);
    EXPECT_EQ(ARCCS_EXISTS, ArcDB_UserAdd(s(), &again)) << id;
  }
  EXPECT_EQ(before, ReadFile(Users()));

  ArcUser read{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserQuery(s(), "'BOB'", nullptr, 0, &read));
  EXPECT_EQ(5, read.uid);
  EXPECT_STREQ("abHASH", read.passwd);
  EXPECT_EQ(-1, read.last_pw_chng);
}

// An id that cannot stand as a list entry and a section of its own is refused with nothing
// written: it would split in the lists, or its section would be the user list or a group's
// member list, which deleting the user would then remove. A membership needs only an id that
// stands in a list.
TEST_F(UserTables, AnIdThatWouldBreakTheTablesIsRefused) {
  const std::string before = ReadFile(Users()) + ReadFile(Groups());
  ArcGroup g1 = Group(80001, "G1");
  struct Case {
    const char* id;
    bool in_list;  // the id stands in a member list
  };
  const Case cases[] = {{"", false},     {"A,B", false},  {" PAD", false}, {"PAD ", false},
                        {"[X]", true},   {"A]", true},    {"\"Q\"", true}, {"USERS", true},
                        {"users", true}, {"80001", true}, {"5", true}};
  for (const Case& c : cases) {
    ArcUser u = User(c.id, 9);
    EXPECT_EQ(ARCCS_FAILED, ArcDB_UserAdd(s(), &u)) << c.id;
    if (!c.in_list) {
      EXPECT_EQ(ARCCS_FAILED, ArcDB_UserAddToGroup(s(), &u, &g1)) << c.id;
    }
  }
  EXPECT_EQ(before, ReadFile(Users()) + ReadFile(Groups()));
  // Ids with digits, blanks or other marks inside are kept as they are.
  for (const char* id : {"U2", "A B", "X.Y-Z"}) {
    ArcUser u = User(id, 9);
    EXPECT_EQ(ARCCS_OKAY, ArcDB_UserAdd(s(), &u)) << id;
    ArcUser read{};
    EXPECT_EQ(ARCCS_OKAY,
              ArcDB_UserQuery(s(), (std::string("'") + id + "'").c_str(), nullptr, 0, &read))
        << id;
    EXPECT_STREQ(id, read.userid);
    EXPECT_EQ(ARCCS_OKAY, ArcDB_UserDelete(s(), &u)) << id;
  }
  EXPECT_EQ("ANN,CID", Value(Users(), "USERS", "USERS"));
}

TEST_F(UserTables, AnUpdateNeedsAListedUser) {
  const std::string before = ReadFile(Users());
  ArcUser nobody = User("NOBODY", 9);
  EXPECT_EQ(ARCCS_FAILED, ArcDB_UserUpdate(s(), &nobody));
  EXPECT_EQ(before, ReadFile(Users()));
  ArcUser cid = User("CID", 7);
  std::strcpy(cid.desc, "Clerk");
  cid.admin = 0xFFFF;
  cid.last_pw_chng = 1700000000;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserUpdate(s(), &cid));
  const std::string text = ReadFile(Users());
  EXPECT_NE(std::string::npos, text.find("DESCRIPTION=\"Clerk\"")) << text;
  EXPECT_EQ("65535", Value(Users(), "CID", "ADMIN"));
  ArcUser read{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserQuery(s(), "'CID'", nullptr, 0, &read));
  EXPECT_STREQ("Clerk", read.desc);
  EXPECT_EQ(0xFFFF, read.admin);
  EXPECT_EQ(1700000000, read.last_pw_chng);
}

TEST_F(UserTables, QueriesFilterByQuotedIdNumberGroupOrLogon) {
  struct Case {
    const char* uids;
    const char* gids;
    int32_t type;
    std::vector<std::string> want;
    ArcCS rc;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0, {"ANN", "CID"}, ARCCS_OKAY},
      {"'CID'", nullptr, 0, {"CID"}, ARCCS_OKAY},
      // A quoted id matches only in the same letter case.
      {"'cid'", nullptr, 0, {}, ARCCS_NOT_EXIST},
      {"7", nullptr, 0, {"CID"}, ARCCS_OKAY},
      {nullptr, "80001", 0, {"ANN"}, ARCCS_OKAY},
      {nullptr, "80009", 0, {}, ARCCS_NOT_EXIST},
      {"CID", nullptr, 2, {"CID"}, ARCCS_OKAY},
      // A logon takes the id only as listed: the section alone would match any case.
      {"cid", nullptr, 2, {}, ARCCS_NOT_EXIST},
      {"NOBODY", nullptr, 2, {}, ARCCS_NOT_EXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uids ? c.uids : "-") + " " + (c.gids ? c.gids : "-"));
    std::vector<std::string> got;
    ArcUser u{};
    ArcCS rc = ArcDB_UserQuery(s(), c.uids, c.gids, c.type, &u);
    EXPECT_EQ(c.rc, rc);
    for (; rc == ARCCS_OKAY; rc = ArcDB_UserQueryNext(s(), &u)) got.emplace_back(u.userid);
    EXPECT_EQ(ARCCS_NOT_EXIST, rc);
    EXPECT_EQ(c.want, got);
  }
  EXPECT_EQ(ARCCS_FAILED, ArcDB_UserQuery(s(), nullptr, nullptr, 0, nullptr));
}

TEST_F(UserTables, AListedUserWithoutPasswordAdminOrPrinterFails) {
  for (const char* key : {"PASSWD", "ADMIN", "PID"}) {
    ArcUser dan = User("DAN", 9);
    ASSERT_EQ(ARCCS_OKAY, ArcDB_UserAdd(s(), &dan));
    ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("DAN", key, nullptr, Users().c_str()));
    ArcUser u{};
    EXPECT_EQ(ARCCS_FAILED, ArcDB_UserQuery(s(), "'DAN'", nullptr, 0, &u)) << key;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_UserDelete(s(), &dan));
  }
}

TEST_F(UserTables, MembershipListsStayOrderedOnBothSides) {
  ArcUser cid = User("CID", 7);
  ArcUser bea = User("bea", 4);
  ArcUser ann = User("ANN", 3);
  ArcGroup g1 = Group(80001, "G1");
  ArcGroup g0 = Group(80000, "G0");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserAdd(s(), &bea));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_GroupAdd(s(), &g0));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserAddToGroup(s(), &cid, &g1));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserAddToGroup(s(), &bea, &g1));
  // The member list is ordered by id without regard to case, the group lists by number.
  EXPECT_EQ("ANN,bea,CID", Value(Users(), "80001", "USERS"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserAddToGroup(s(), &ann, &g0));
  EXPECT_EQ("80000,80001", Value(Groups(), "3", "GROUPS"));
  ArcUser cid_lower = User("cid", 7);
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_UserAddToGroup(s(), &cid_lower, &g1));

  ArcGroup g{};
  std::vector<ArcId> got;
  for (ArcCS rc = ArcDB_GroupQuery(s(), nullptr, nullptr, 3, &g); rc == ARCCS_OKAY;
       rc = ArcDB_GroupQueryNext(s(), &g)) {
    got.push_back(g.gid);
  }
  EXPECT_EQ((std::vector<ArcId>{80000, 80001}), got);

  // Removing the only member of a group removes the group's member list.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserDeleteFromGroup(s(), &ann, &g0));
  EXPECT_EQ("<none>", Value(Users(), "80000", "USERS"));
  EXPECT_EQ("80001", Value(Groups(), "3", "GROUPS"));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_UserDeleteFromGroup(s(), &ann, &g0));
}

TEST_F(UserTables, DeletingAUserOrGroupTakesItsMembershipsAlong) {
  ArcUser ann = User("ANN", 3);
  ArcUser wrong = User("ANN", 4);
  EXPECT_EQ(ARCCS_FAILED, ArcDB_UserDelete(s(), &wrong));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserDelete(s(), &ann));
  EXPECT_EQ("CID", Value(Users(), "USERS", "USERS"));
  EXPECT_EQ("<none>", Value(Users(), "80001", "USERS"));
  EXPECT_EQ("<none>", Value(Users(), "ANN", "UID"));
  EXPECT_EQ("<none>", Value(Groups(), "3", "GROUPS"));

  ArcUser cid = User("CID", 7);
  ArcGroup g1 = Group(80001, "G1");
  ArcGroup g2 = Group(80002, "G2");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_GroupAdd(s(), &g2));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserAddToGroup(s(), &cid, &g1));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_UserAddToGroup(s(), &cid, &g2));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_GroupDelete(s(), &g1));
  EXPECT_EQ("80002", Value(Groups(), "GROUPS", "GROUPS"));
  EXPECT_EQ("80002", Value(Groups(), "7", "GROUPS"));
  EXPECT_EQ("<none>", Value(Groups(), "80001", "NAME"));
  EXPECT_EQ("<none>", Value(Users(), "80001", "USERS"));
}

TEST_F(UserTables, GroupsAreFoundByQuotedNameOrNumberAndUpdated) {
  ArcGroup g{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_GroupQuery(s(), "'G1'", nullptr, 0, &g));
  EXPECT_EQ(80001, g.gid);
  EXPECT_EQ(3, g.id);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_GroupQuery(s(), "'g1'", nullptr, 0, &g));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_GroupQuery(s(), "80001", nullptr, 0, &g));
  EXPECT_STREQ("G1", g.name);
  std::strcpy(g.name, "Renamed");
  std::strcpy(g.desc, "Described");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_GroupUpdate(s(), &g));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_GroupQuery(s(), "'Renamed'", nullptr, 0, &g));
  EXPECT_STREQ("Described", g.desc);
  ArcGroup missing = Group(80077, "X");
  EXPECT_EQ(ARCCS_FAILED, ArcDB_GroupUpdate(s(), &missing));
  ArcGroup again = Group(80001, "Other");
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_GroupAdd(s(), &again));
}

TEST_F(UserTables, PermissionIdsAreNotKept) {
  const std::string before = ReadFile(Users()) + ReadFile(Groups());
  ArcUsrGrpId ugid{};
  ugid.id = 3;
  EXPECT_EQ(ARCCS_OKAY, ArcDB_UserGroupIdAdd(s(), &ugid));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_UserGroupIdQuery(s(), 3, nullptr, &ugid));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_UserGroupIdQueryNext(s(), &ugid));
  EXPECT_EQ(before, ReadFile(Users()) + ReadFile(Groups()));
}

// Lists of many ids: the cursor's cap, and a list that would pass 32767 characters.
class LongLists : public UserTables {
 protected:
  static ArchiveLayout Long() {
    ArchiveLayout layout;
    layout.system += vektest::SystemRecord();
    std::string users;
    std::string groups;
    for (int i = 1; i <= 2048; ++i) {
      users += (i > 1 ? "," : "") + std::string("U") + std::to_string(i);
      groups += (i > 1 ? "," : "") + std::to_string(80000 + i);
    }
    const std::string first = users.substr(0, users.rfind(','));
    const std::string gfirst = groups.substr(0, groups.rfind(','));
    // 2048 listed in USERS and GROUPS, 2047 in group 80001 and in user 1's group list; a
    // member list of 80002 a few characters short of the limit.
    std::string near(32753, 'M');
    layout.tables = {
        {"user", "[USERS]\r\nUSERS=\"" + users +
                     "\"\r\n[U1]\r\nUID=1\r\nPASSWD=\"\"\r\nADMIN=0\r\n" +
                     "PID=0\r\n[80001]\r\nUSERS=\"" + first + "\"\r\n[80002]\r\nUSERS=\"" + near +
                     "\"\r\n"},
        {"group", "[GROUPS]\r\nGROUPS=\"" + groups + "\"\r\n[80001]\r\nNAME=G\r\nUID=0\r\n[1]\r\n" +
                      "GROUPS=\"" + gfirst + "\"\r\n"},
    };
    return layout;
  }
  LongLists() : UserTables(Long()) {}
};

TEST_F(LongLists, AQueryDeliversAtMost2047) {
  ArcUser u{};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_UserQuery(s(), nullptr, nullptr, 0, &u));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_UserQuery(s(), nullptr, "80001", 0, &u));
  ArcGroup g{};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_GroupQuery(s(), nullptr, nullptr, 0, &g));
  int n = 0;
  for (ArcCS rc = ArcDB_GroupQuery(s(), nullptr, nullptr, 1, &g); rc != ARCCS_NOT_EXIST;
       rc = ArcDB_GroupQueryNext(s(), &g)) {
    ++n;
  }
  EXPECT_EQ(2047, n);
}

TEST_F(LongLists, AListThatWouldPassTheLimitIsRefusedUnchanged) {
  const std::string before = ReadFile(Users());
  // A list reads back whole while its line (USERS="...", CR LF) fits in the 32766 bytes the
  // profile reader sees: 32753 characters and ",U9" fit; ",U10" would make one more.
  ArcUser u10 = User("U10", 10);
  ArcGroup g = Group(80002, "G");
  EXPECT_EQ(ARCCS_FAILED, ArcDB_UserAddToGroup(s(), &u10, &g));
  EXPECT_TRUE(before == ReadFile(Users()));
  ArcUser u9 = User("U9", 9);
  EXPECT_EQ(ARCCS_OKAY, ArcDB_UserAddToGroup(s(), &u9, &g));
  EXPECT_EQ(32756u, Value(Users(), "80002", "USERS").size());
}

// The system record: every key read, the missing ones failing, and the read-back check.
class SystemRecord : public UserTables {};

TEST_F(SystemRecord, UpdateWritesEveryKeyAndReadsItBack) {
  ArcSystem sys{};
  sys.passwd_exp = 30;
  sys.passwd_min_len = 6;
  sys.time_out = 600;
  sys.syslog_mask = 0x80000001u;
  sys.exitlog_mask = 4;
  sys.sys_mask = 3;
  std::strcpy(sys.upd_userid, "ADMIN");
  sys.upd_date = 1700000000;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SystemUpdate(s(), &sys));
  ArcSystem back{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SystemGetInfo(s(), &back));
  EXPECT_EQ(30, back.passwd_exp);
  EXPECT_EQ(6, back.passwd_min_len);
  EXPECT_EQ(600, back.time_out);
  EXPECT_EQ(0x80000001u, back.syslog_mask);
  EXPECT_EQ(3u, back.sys_mask);
  EXPECT_STREQ("ADMIN", back.upd_userid);
  EXPECT_EQ(1700000000, back.upd_date);
  // The counters of the same section are left alone.
  EXPECT_EQ("100", Value(archive_.Table("system"), "SYSTEM", "ID"));

  for (const char* key :
       {"PASSWD_EXP", "PASSWD_MIN_LEN", "TIME_OUT", "SYSLOG_MASK", "EXITLOG_MASK", "SYS_MASK"}) {
    ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("SYSTEM", key, nullptr,
                                                   archive_.Table("system").c_str()));
    EXPECT_EQ(ARCCS_FAILED, ArcDB_SystemGetInfo(s(), &back)) << key;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SystemUpdate(s(), &sys));
  }
}

// A system table that refuses the writes but still reads: the update says the values did
// not stick.
TEST_F(SystemRecord, AnUpdateThatDoesNotStickIsReadOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop the effective user id";
  ASSERT_EQ(0, ::chmod(archive_.Dir().c_str(), 0755));
  ASSERT_EQ(0, ::chmod((archive_.Dir() + "/table").c_str(), 0755));
  ASSERT_EQ(0, ::chmod(archive_.Table("system").c_str(), 0644));
  ArcSystem sys{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_SystemGetInfo(s(), &sys));
  sys.passwd_exp = 45;
  ASSERT_EQ(0, ::seteuid(65534));
  const ArcCS rc = ArcDB_SystemUpdate(s(), &sys);
  ASSERT_EQ(0, ::seteuid(0));
  EXPECT_EQ(ARCCS_READ_ONLY, rc);
  EXPECT_EQ("90", Value(archive_.Table("system"), "SYSTEM", "PASSWD_EXP"));
}

}  // namespace
