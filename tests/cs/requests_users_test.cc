// User and group requests: on a local server against the local archive's rows in memory
// (the calls it records, the rights of the session user, the stored crypt(3) hashes checked
// with the system's libcrypt) and against the user and group tables of a prepared archive
// (queries and free ids); on a network server against the scripted server, which
// checks the request bytes at a current and an older level.
#include <crypt.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdate.h"
#include "archive_fixture.h"
#include "arcmsgs.h"
#include "client_fixture.h"
#include "command_path.h"
#include "msglog_testing.h"
#include "rd_testing.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "scoped_env.h"
#include "vekxq.h"

namespace {

using clienttest::Bytes;
using clienttest::ResponseHeader;
using clienttest::ScriptedServer;
using clienttest::Steps;
using clienttest::Wire;
using requeststest::Exchange;
using requeststest::kLevels;
using requeststest::Level;
using requeststest::Rec;
using vek::sadb::testing::AdminCalls;
using vek::sadb::testing::UserRow;
using vek::sadb::testing::WrittenUsers;

// Passing a stored hash as the salt works as a check, because crypt reads just the leading salt
// characters: Crypt(pw, hash) == hash holds when pw is the password. The data block has to start
// zeroed for crypt_r, and the result points into it, so it is copied into a std::string before the
// block goes out of scope.
std::string Crypt(const char* passwd, const char* salt) {
  struct crypt_data data {};
  return crypt_r(passwd, salt, &data);
}

// The fields not named here stay zero. The texts are copied with strcpy and no length check, so
// callers must keep userid and passwd within the record's arrays.
ArcUser User(ArcId uid, const char* userid, ArcUsrAdmin admin = 0, const char* passwd = "") {
  ArcUser u{};
  u.uid = uid;
  std::strcpy(u.userid, userid);
  std::strcpy(u.passwd, passwd);
  u.admin = admin;
  return u;
}

// The owner goes into g.id and can be a user id or a group id: the group query test has G2 owned
// by user 5 and G3 by group 80001. A 0 is used for a group without an owner.
ArcGroup Group(ArcId gid, const char* name, ArcId owner = 0) {
  ArcGroup g{};
  g.gid = gid;
  g.id = owner;
  std::strcpy(g.name, name);
  return g;
}

// A local server logged on as user `uid` with administrator bits `admin` and the
// security-id text `ids`, its system record `sys`.
struct Session {
  // Builds by hand the parts of a logged-on server that the tests rely on, so no logon runs. What
  // hangs off the server is allocated with calloc and strdup because the destructor releases it
  // with free and the library's own free functions.
  Session(ArcId uid, ArcUsrAdmin admin, const char* ids = nullptr, ArcSystem sys = {})
      : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    std::strcpy(srvr->msg_info.userid, "ADMIN");
    srvr->sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    srvr->sec_id->uid = uid;
    srvr->sec_id->admin = admin;
    // The default text is the form for a single id, so uid 5 gives "= 5"; a session with groups
    // passes a list such as "IN (5, 80002)". The temporary string lives until strdup has copied
    // it.
    srvr->sec_id->ids = strdup(ids != nullptr ? ids : ("= " + std::to_string(uid)).c_str());
    // ArcCS_SystemFree takes this block in the destructor, so it must come from the heap. The
    // assignment below copies the record member by member, which means any pointer set in `sys`
    // would be shared and not duplicated.
    srvr->system = static_cast<ArcSystem*>(std::calloc(1, sizeof(ArcSystem)));
    *srvr->system = sys;
    // The directory is read once, here. A session made before a later Lay() keeps the
    // configuration of the older archive, so a test that lays a second archive needs a new
    // session.
    if (!CurrentArchive().empty()) {
      const std::string cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + CurrentArchive() + "\n";
      srvr->con_info.u.local.xq_cfg = strdup(cfg.c_str());
    }
  }
  // The archive the archive-backed tests laid last; empty for the tests on rows in memory.
  static std::string& CurrentArchive() {
    // One value is shared by the whole process. ArchiveUsers clears it in TearDown, otherwise a
    // later test on rows in memory would get a configuration that names a removed archive.
    static std::string dir;
    return dir;
  }
  // The order matters: the lists and the contents of sec_id are released while the structures
  // holding them still exist, then sec_id itself, and the unique_ptr deletes the server last.
  // Without an archive xq_cfg is null, which free accepts.
  ~Session() {
    std::free(srvr->con_info.u.local.xq_cfg);
    ArcCS_GroupListFree(srvr.get());
    ArcCS_PrinterListFree(srvr.get());
    ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
    std::free(srvr->sec_id);
    ArcCS_SystemFree(srvr->system);
  }
  ArcServer* get() { return srvr.get(); }
  std::unique_ptr<ArcServer> srvr;
};

class LocalUsers : public ::testing::Test {
 protected:
  // The rows and the recorded calls live outside the fixture, so they are cleared both before and
  // after each test. A leftover call would break the tests that compare the whole call list.
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::ClearAdmin();
  }
  void TearDown() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::ClearAdmin();
  }
  std::string Console() const { return console_.Text(); }
  // Whether the console holds the message of audit row `row`.
  bool Audited(int32_t row) const {
    ArcMessage m{};
    if (ArcMSGS_GetMessage(row, &m) != 0) return false;
    return Console().find(" " + std::to_string(m.num) + " ") != std::string::npos;
  }
  requeststest::ConsoleFile console_;
};

// The users and groups of a prepared archive's tables.
class ArchiveUsers : public ::testing::Test {
 protected:
  void SetUp() override { vek::sadb::testing::AnswerFromArchive(); }
  // The shared directory is cleared before archives_ is destroyed, since fixture members outlive
  // TearDown. No session can then pick up a directory that is about to go.
  void TearDown() override {
    Session::CurrentArchive().clear();
    vek::sadb::testing::Clear();
  }
  // Prepares an archive with the given user and group tables and makes it the current one. Call it
  // before constructing the Session that is to read it; calling it again adds a second archive and
  // leaves the first in place.
  void Lay(const std::vector<vektest::FixtureUser>& users,
           const std::vector<vektest::FixtureGroup>& groups) {
    vektest::ArchiveLayout layout;
    layout.system += vektest::SystemRecord();
    layout.tables = vektest::UserTables(users, groups);
    // Each archive stays until the test ends, for the sessions made on it.
    archives_.push_back(std::make_unique<vektest::PreparedArchive>(layout));
    Session::CurrentArchive() = archives_.back()->Dir();
  }
  // Held by pointer, so that growth of the vector moves no archive object.
  std::vector<std::unique_ptr<vektest::PreparedArchive>> archives_;
  requeststest::ConsoleFile console_;
};

// The values are given by position and must follow the member order of FixtureUser. `groups` holds
// the ids of the groups the user belongs to, as in ANN with {80001}, who is a member of G1.
vektest::FixtureUser Stored(const char* userid, int32_t uid, std::vector<int32_t> groups = {}) {
  return {userid, uid, "", -1, 0, std::move(groups)};
}

// Each case stores user 7 and sends a request about the same user, so the outcome depends on the
// session's uid and bits and on the target's bits. A session with 0x8 may delete a plain user but
// not one holding 0x10, while 0x4 may delete one holding 0x14. Deleting oneself is refused even
// with 0x4, and updating oneself needs no bits.
TEST_F(LocalUsers, RightsOfTheSessionUser) {
  struct Case {
    const char* what;
    ArcUsrAdmin admin;
    ArcId session_uid;  // the target is user 7
    ArcUsrAdmin target_admin;
    int request;  // 0 add, 1 update, 2 delete
    ArcCS rc;
  };
  const Case cases[] = {
      {"add without administration", 0, 5, 0, 0, ARCCS_PERMISSIONS},
      {"add by a printer administrator", 0x4, 5, 0, 0, ARCCS_OKAY},
      {"add by a user administrator", 0x8, 5, 0, 0, ARCCS_OKAY},
      {"add with 0x40", 0x40, 5, 0, 0, ARCCS_OKAY},
      {"add by a system administrator alone", 0x10, 5, 0, 0, ARCCS_PERMISSIONS},
      {"update of another without rights", 0, 5, 0, 1, ARCCS_PERMISSIONS},
      {"update of another with 0x8", 0x8, 5, 0, 1, ARCCS_OKAY},
      {"update of oneself", 0, 7, 0, 1, ARCCS_OKAY},
      {"delete by 0x4", 0x4, 5, 0x14, 2, ARCCS_OKAY},
      {"delete by 0x8 of a plain user", 0x8, 5, 0, 2, ARCCS_OKAY},
      {"delete by 0x8 of an administrator", 0x8, 5, 0x10, 2, ARCCS_PERMISSIONS},
      {"delete of oneself", 0x4, 7, 0, 2, ARCCS_PERMISSIONS},
      {"delete without rights", 0, 5, 0, 2, ARCCS_PERMISSIONS},
  };
  for (const Case& c : cases) {
    // The rows are laid again for each case because the target's bits differ. User 7 is therefore
    // already stored in the add cases too, and those still expect success when the rights suffice.
    vek::sadb::testing::SetRows({UserRow{User(7, "BOB", c.target_admin), {}}}, std::nullopt);
    Session s(c.session_uid, c.admin);
    ArcUser u = User(7, "BOB", c.target_admin, "PW");
    // No case expects ARCCS_LOGIC_ERROR, so a request number that none of the lines below handles
    // makes the case fail.
    ArcCS rc = ARCCS_LOGIC_ERROR;
    if (c.request == 0) rc = ArcCS_UserAdd(s.get(), &u, nullptr);
    if (c.request == 1) rc = ArcCS_UserUpdate(s.get(), &u, nullptr, nullptr);
    if (c.request == 2) rc = ArcCS_UserDelete(s.get(), &u);
    EXPECT_EQ(c.rc, rc) << c.what;
  }
}

// With users 1, 2 and 4 stored the lowest unused id is 3. Group ids start at 80001, which is the
// answer while no group exists; with 80001 and 80003 taken the gap is 80002.
TEST_F(ArchiveUsers, FreeIdsAreTheFirstGaps) {
  Lay({Stored("A", 1), Stored("B", 2), Stored("D", 4)}, {});
  Session s(1, 0);
  ArcId id = 0;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_UserGetId(s.get(), &id));
  EXPECT_EQ(3, id);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_GroupGetId(s.get(), &id));
  EXPECT_EQ(80001, id);
  Lay({Stored("A", 1, {80001, 80003})}, {{80001, "G1", 0}, {80003, "G3", 0}});
  // A second session is needed to see the second archive, since `s` still carries the
  // configuration of the first.
  Session again(1, 0);
  EXPECT_EQ(ARCCS_OKAY, ArcCS_GroupGetId(again.get(), &id));
  EXPECT_EQ(80002, id);
}

// Bits the session may not grant are dropped without failing the add. A session with 0x8 passes on
// 0x8 and 0x80 but loses 0x4, 0x10 and 0x20; one with 0x4 passes on 0x4, 0x10 and 0x20; one with
// 0x40 cannot grant 0x8.
TEST_F(LocalUsers, AddStoresTheHashAndGrantsOnlyWhatTheSessionHas) {
  struct Case {
    ArcUsrAdmin session;
    ArcUsrAdmin wanted;
    ArcUsrAdmin stored;
  };
  const Case cases[] = {
      {0x8, 0x4, 0x0},   {0x8, 0x8, 0x8},   {0x4, 0x4 | 0x10, 0x4 | 0x10},
      {0x8, 0x10, 0x0},  {0x40, 0x8, 0x0},  {0x8, 0x20, 0x0},
      {0x4, 0x20, 0x20}, {0x8, 0x80, 0x80},
  };
  for (const Case& c : cases) {
    // Without this the writes of earlier cases would pile up and the check for exactly one written
    // user would fail from the second case on.
    vek::sadb::testing::ClearAdmin();
    Session s(5, c.session);
    ArcUser u = User(7, "bob", c.wanted, "secret");
    // A value the caller must not be able to set: the stored record is expected to hold 0 here.
    u.last_pw_chng = 12345;
    // Starts from a code that is not the expected one, so the check below proves that the call
    // itself set it.
    ArcPasswdRC prc = ARC_PASSWD_USEREXIT;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_UserAdd(s.get(), &u, &prc)) << c.session << " " << c.wanted;
    EXPECT_EQ(ARC_PASSWD_OKAY, prc);
    // The clear password is wiped from the caller's record once the add is done.
    EXPECT_EQ('\0', u.passwd[0]);
    const std::vector<ArcUser> written = WrittenUsers();
    ASSERT_EQ(1u, written.size());
    EXPECT_EQ(c.stored, written[0].admin) << c.session << " " << c.wanted;
    EXPECT_STREQ("BOB", written[0].userid);
    EXPECT_EQ(0, written[0].last_pw_chng);
    // Traditional crypt(3) hashes have 13 characters: two of salt and eleven of hash. The salt is
    // not known beforehand, so the next check takes it from the stored text and hashes again. The
    // password was given as "secret" and is folded to upper case before hashing, like the user id.
    EXPECT_EQ(13u, std::strlen(written[0].passwd));
    EXPECT_EQ(Crypt("SECRET", written[0].passwd), written[0].passwd);
    EXPECT_STREQ("ADMIN", written[0].upd_userid);
    // Adding a user also asks for a permission entry, in which 7 is the new user and 5 the
    // session's user.
    EXPECT_EQ((std::vector<std::string>{"ArcDB_UserAdd BOB", "ArcDB_UserGroupIdAdd 7 5 3"}),
              AdminCalls());
  }
  EXPECT_TRUE(Audited(17));
}

// The two limits report in different ways. Three characters against a minimum of 4 give
// ARCCS_PERMISSIONS with the reason in the password code, while nine characters give ARCCS_FAILED
// with the reason as text in srvr_msg.
TEST_F(LocalUsers, AddChecksThePasswordRules) {
  ArcSystem sys{};
  sys.passwd_min_len = 4;
  Session s(5, 0x8, nullptr, sys);
  ArcUser u = User(7, "BOB", 0, "ABC");
  ArcPasswdRC prc = ARC_PASSWD_OKAY;
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_UserAdd(s.get(), &u, &prc));
  EXPECT_EQ(ARC_PASSWD_MIN_LEN, prc);
  u = User(7, "BOB", 0, "ABCDEFGHI");
  EXPECT_EQ(ARCCS_FAILED, ArcCS_UserAdd(s.get(), &u, &prc));
  EXPECT_STREQ("Password must not exceed 8 characters in length", s.srvr->srvr_msg);
  // Both refusals come before any database call, so not even the permission entry of the new user
  // is asked for.
  EXPECT_TRUE(AdminCalls().empty());
}

// The old password travels in the user record and the new one as a separate argument. A user
// changing their own password must supply the old one; a session with 0xC (0x8 and 0x4) changes
// another's without it.
TEST_F(LocalUsers, PasswordChanges) {
  const std::string hash = Crypt("OLDPW", "xy");
  // Taken before the first change, so a time stamp written by any case can't be earlier.
  const ArcDateType now = ArcDate_GetCurrent('Z');
  struct Case {
    const char* what;
    ArcId session_uid;
    ArcUsrAdmin session_admin;
    std::string stored;
    const char* old_pw;
    ArcCS rc;
    bool changed_by_self;
  };
  // The third case stores just the two salt characters. Hashing any password with them gives a
  // full-length hash that can't equal "xy", so no old password fits and the change is refused.
  const Case cases[] = {
      {"oneself with the right old password", 7, 0, hash, "oldpw", ARCCS_OKAY, true},
      {"oneself with a wrong old password", 7, 0, hash, "WRONG", ARCCS_PERMISSIONS, false},
      {"oneself over a stored salt alone", 7, 0, "xy", "ANY", ARCCS_PERMISSIONS, false},
      {"an administrator for another", 5, 0xC, hash, "", ARCCS_OKAY, false},
  };
  for (const Case& c : cases) {
    vek::sadb::testing::ClearAdmin();
    UserRow row{User(7, "BOB", 0, c.stored.c_str()), {}};
    // Differs from both expected results, the current time and 0, so a value left untouched would
    // show up.
    row.user.last_pw_chng = 99;
    vek::sadb::testing::SetRows({row}, std::nullopt);
    Session s(c.session_uid, c.session_admin);
    ArcUser u = User(7, "BOB", 0, c.old_pw);
    EXPECT_EQ(c.rc, ArcCS_UserUpdate(s.get(), &u, "newpw", nullptr)) << c.what;
    // Checked before the result is looked at: the password in the caller's record is wiped on
    // refusal as well as on success.
    EXPECT_EQ('\0', u.passwd[0]) << c.what;
    const std::vector<ArcUser> written = WrittenUsers();
    if (c.rc != ARCCS_OKAY) {
      EXPECT_TRUE(written.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(1u, written.size()) << c.what;
    EXPECT_EQ(Crypt("NEWPW", written[0].passwd), written[0].passwd) << c.what;
    // A change by the user stamps the current time; a change by an administrator stores 0 instead.
    if (c.changed_by_self) {
      EXPECT_GE(written[0].last_pw_chng, now) << c.what;
    } else {
      EXPECT_EQ(0, written[0].last_pw_chng) << c.what;
    }
  }
  // The console file covers the whole loop, so these messages may come from any of the cases
  // above.
  EXPECT_TRUE(Audited(20));
  EXPECT_TRUE(Audited(21));
}

// Both blocks work on one stored record with bits 0x14, time-out 30 and a stamp of 4242. What the
// session may not change has to come out of the update as it is stored, not as it was sent, and
// the request still succeeds.
TEST_F(LocalUsers, UpdateWithoutNewPasswordKeepsTheStoredOneAndUngrantableBits) {
  const std::string hash = Crypt("PW", "ab");
  UserRow row{User(7, "BOB", 0x10 | 0x4, hash.c_str()), {}};
  row.user.last_pw_chng = 4242;
  row.user.time_out = 30;
  vek::sadb::testing::SetRows({row}, std::nullopt);
  {
    Session s(5, 0x8);  // may not touch 0x4: the stored admin stays whole
    ArcUser u = User(7, "BOB", 0x8);
    // The request asks for 0x8 alone. As the stored bits include 0x4, which this session can't
    // alter, the result is the stored 0x14 and not 0x8 or 0x1C.
    ASSERT_EQ(ARCCS_OKAY, ArcCS_UserUpdate(s.get(), &u, nullptr, nullptr));
    const ArcUser w = WrittenUsers().back();
    EXPECT_EQ(0x14, w.admin);
    EXPECT_EQ(hash, w.passwd);
    EXPECT_EQ(4242, w.last_pw_chng);
  }
  {
    Session s(7, 0);  // oneself without user administration keeps id, bits and time-out
    ArcUser u = User(7, "BOBBY", 0x8);
    u.time_out = 0;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_UserUpdate(s.get(), &u, nullptr, nullptr));
    // back() picks the write of this block: the recorded writes are not cleared in between, so the
    // first block's write is still in front of it.
    const ArcUser w = WrittenUsers().back();
    EXPECT_STREQ("BOB", w.userid);
    EXPECT_EQ(0x14, w.admin);
    EXPECT_EQ(30, w.time_out);
  }
  EXPECT_TRUE(Audited(19));
}

// The flag on the connection is not enough by itself. A session with 0x8 stores the given text
// unchanged, whereas one with 0x40, though it may add users, has the same text treated as a clear
// password.
TEST_F(LocalUsers, KeepPasswordModeOnlyForUserAdministrators) {
  const std::string stored = Crypt("PW", "ab");
  struct Case {
    ArcUsrAdmin admin;
    bool kept;
  };
  for (const Case c : {Case{0x8, true}, Case{0x40, false}}) {
    vek::sadb::testing::ClearAdmin();
    vek::sadb::testing::SetRows({UserRow{User(7, "BOB", 0, stored.c_str()), {}}}, std::nullopt);
    Session s(5, c.admin);
    s.srvr->con_info.flags1 = SRVR_FLAGS_KEEP_PASSWD;
    // The given text has 13 characters, more than the 8 allowed for a password, so the length
    // limit has to be lifted for the add to succeed in both cases.
    s.srvr->con_info.flags2 = SRVR_FLAGS_IGNORE_PASSWD_MAX;
    // Add: the hash given is stored as it is only in the kept mode.
    ArcUser u = User(8, "carl", 0, "cd1234567890q");
    ASSERT_EQ(ARCCS_OKAY, ArcCS_UserAdd(s.get(), &u, nullptr)) << c.admin;
    const ArcUser w = WrittenUsers().back();
    // In the kept mode nothing is rewritten: the user id keeps its lower case and the caller's
    // record keeps the hash. Otherwise the text is folded to upper case, hashed and then wiped
    // from the record.
    if (c.kept) {
      EXPECT_STREQ("cd1234567890q", w.passwd);
      EXPECT_STREQ("carl", w.userid);
      EXPECT_STREQ("cd1234567890q", u.passwd);
    } else {
      EXPECT_EQ(Crypt("CD1234567890Q", w.passwd), w.passwd);
      EXPECT_EQ('\0', u.passwd[0]);
    }
  }
  // A query returns the stored hash only in the kept mode.
  for (const Case c : {Case{0xC, true}, Case{0x40, false}}) {
    vek::sadb::testing::SetRows({UserRow{User(7, "BOB", 0, stored.c_str()), {}}}, std::nullopt);
    // The session is user 7 itself, because a session with 0x40 sees no other user in a query.
    // Both cases therefore get one record and differ just in its password.
    Session s(7, c.admin);
    s.srvr->con_info.flags1 = SRVR_FLAGS_KEEP_PASSWD;
    std::vector<std::string> seen;
    // The library hands pri_cb to the callback as its first argument. That is how a lambda without
    // captures, which converts to a plain function pointer, reaches the vector.
    s.srvr->pri_cb = &seen;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_UserQuery(s.get(), nullptr, nullptr, 0, 0, [](void* p, ArcUser* u) {
                static_cast<std::vector<std::string>*>(p)->push_back(u->passwd);
                return 1;
              }));
    EXPECT_EQ((std::vector<std::string>{c.kept ? stored : ""}), seen) << c.admin;
  }
}

// Appends the user id and its permissions to the vector behind pri_cb, which must have exactly
// this element type because the cast is unchecked. Returning 1 lets the query go on to the next
// user.
int CollectUser(void* pri, ArcUser* u) {
  static_cast<std::vector<std::pair<std::string, ArcUsrGrpIdPerms>>*>(pri)->emplace_back(
      u->userid, u->id_perms);
  return 1;
}

// The session is ANN. With 0x8 or 0x4 she gets BOB as well, but with permissions 0, while her own
// record carries 3. With 0x40 or no bits the query succeeds and leaves BOB out.
TEST_F(ArchiveUsers, QueryShowsEveryUserToAdministratorsAndOneselfToOthers) {
  Lay({Stored("ANN", 5), Stored("BOB", 7)}, {});
  using Seen = std::vector<std::pair<std::string, ArcUsrGrpIdPerms>>;
  struct Case {
    ArcUsrAdmin admin;
    Seen seen;
  };
  const Case cases[] = {
      {0x8, {{"ANN", 3}, {"BOB", 0}}},
      {0x4, {{"ANN", 3}, {"BOB", 0}}},
      {0x40, {{"ANN", 3}}},
      {0, {{"ANN", 3}}},
  };
  for (const Case& c : cases) {
    Session s(5, c.admin);
    Seen seen;
    s.srvr->pri_cb = &seen;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_UserQuery(s.get(), nullptr, nullptr, 0, 0, CollectUser));
    EXPECT_EQ(c.seen, seen) << c.admin;
  }
  // A folder restriction keeps only users with an entry for it: the local archive has none.
  Session s(5, 0x8);
  Seen seen;
  s.srvr->pri_cb = &seen;
  // The same session saw both users above without the folder number 12. An empty result is still
  // ARCCS_OKAY, not an error.
  EXPECT_EQ(ARCCS_OKAY, ArcCS_UserQuery(s.get(), nullptr, nullptr, 0, 12, CollectUser));
  EXPECT_TRUE(seen.empty());
}

// Whatever refers to user 7 goes first and the user record last. Permission entries are deleted
// twice with the arguments swapped, once for each side on which the id can stand. The final call
// names BOB though the request said "bob".
TEST_F(LocalUsers, DeleteRemovesEverythingThatNamesTheUserInOrder) {
  vek::sadb::testing::SetRows({UserRow{User(7, "BOB"), {}}}, std::nullopt);
  Session s(5, 0x4);
  ArcUser u = User(7, "bob");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_UserDelete(s.get(), &u));
  EXPECT_EQ(
      (std::vector<std::string>{
          "ArcDB_FolderIdDelete 0 7", "ArcDB_FolderIdFldsDelete 0 7", "ArcDB_ApplGroupIdDelete 0 7",
          "ArcDB_ApplIdDelete 0 0 7", "ArcDB_NamedQueryDelete 7 0", "ArcDB_AnnDelete 7",
          "ArcDB_PrinterOptionsDelete 7", "ArcDB_PrinterIdDelete 0 7",
          "ArcDB_UserGroupIdDelete 7 0", "ArcDB_UserGroupIdDelete 0 7", "ArcDB_UserDelete BOB"}),
      AdminCalls());
  EXPECT_TRUE(Audited(18));
}

// The rights come from the bits 0x4, 0x20 or 0x80, or from the owner's id standing in the
// session's id text. 0x8 covers users and gives nothing on groups.
TEST_F(LocalUsers, GroupRights) {
  struct Case {
    const char* what;
    ArcUsrAdmin admin;
    const char* ids;
    int request;  // 0 add, 1 delete, 2 update (previous owner 5 claimed), 3 add user, 4 delete user
    ArcCS rc;
  };
  // Group 80009 is owned by group 80002.
  vek::sadb::testing::SetRows(
      {UserRow{User(7, "BOB"), {Group(80009, "G9", 80002)}}, UserRow{User(5, "ANN"), {}}},
      std::nullopt);
  // The owner must match as a whole number: 80002 is found in "IN (5, 80002)" but not in "IN (5,
  // 180002)", although its digits are part of the longer id. In the update cases the claimed
  // previous owner 5 gives no right by itself, since "= 6" is refused.
  const Case cases[] = {
      {"add by 0x80", 0x80, nullptr, 0, ARCCS_OKAY},
      {"add by 0x20", 0x20, nullptr, 0, ARCCS_OKAY},
      {"add by 0x4", 0x4, nullptr, 0, ARCCS_OKAY},
      {"add by 0x8", 0x8, nullptr, 0, ARCCS_PERMISSIONS},
      {"delete by 0x24", 0x20, nullptr, 1, ARCCS_OKAY},
      {"delete by a member of the owner", 0, "IN (5, 80002)", 1, ARCCS_OKAY},
      {"delete by a member of a look-alike", 0, "IN (5, 180002)", 1, ARCCS_PERMISSIONS},
      {"update by a member of the previous owner", 0, "IN (5, 80002)", 2, ARCCS_OKAY},
      {"update by another", 0, "= 6", 2, ARCCS_PERMISSIONS},
      {"add user by the owner", 0, "IN (5, 80002)", 3, ARCCS_OKAY},
      {"delete user by another", 0x8, "= 5", 4, ARCCS_PERMISSIONS},
  };
  // The rows are laid once before the loop. A delete is recorded but does not remove G9 from them,
  // so the later cases still find the group and its owner.
  for (const Case& c : cases) {
    Session s(5, c.admin, c.ids);
    ArcGroup g = Group(80009, "G9", 80002);
    ArcUser u = User(7, "BOB");
    ArcCS rc = ARCCS_LOGIC_ERROR;
    if (c.request == 0) rc = ArcCS_GroupAdd(s.get(), &g);
    if (c.request == 1) rc = ArcCS_GroupDelete(s.get(), &g);
    if (c.request == 2) rc = ArcCS_GroupUpdate(s.get(), &g, 5);
    if (c.request == 3) rc = ArcCS_GroupAddUser(s.get(), &g, &u);
    if (c.request == 4) rc = ArcCS_GroupDeleteUser(s.get(), &g, &u);
    EXPECT_EQ(c.rc, rc) << c.what;
  }
}

// The id text is built anew from the session user's stored groups, not edited in place. ANN's row
// lists 80001 alone, so "IN (5, 80001, 80002)" turns into "IN (5, 80001)" after the delete.
TEST_F(LocalUsers, GroupChangesOfTheSessionRebuildItsIds) {
  // The deleted G2 stays in the rows (the local archive's delete writes nothing): BOB's.
  vek::sadb::testing::SetRows({UserRow{User(5, "ANN"), {Group(80001, "G1")}},
                               UserRow{User(6, "BOB"), {Group(80002, "G2")}}},
                              std::nullopt);
  Session s(5, 0x24, "IN (5, 80001, 80002)");
  ArcGroup g = Group(80002, "G2");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GroupDelete(s.get(), &g));
  EXPECT_STREQ("IN (5, 80001)", s.srvr->sec_id->ids);
  const std::vector<std::string> calls = AdminCalls();
  ASSERT_FALSE(calls.empty());
  // Just the two ends are checked: permission entries on folders go first, and the group record
  // goes last.
  EXPECT_EQ("ArcDB_FolderIdDelete 0 80002", calls.front());
  EXPECT_EQ("ArcDB_GroupDelete G2", calls.back());
  ArcUser me = User(5, "ANN");
  ArcGroup g1 = Group(80001, "G1");
  // Adding oneself to a group rebuilds the text too. The rows already have ANN in G1, so the same
  // text comes out and 80001 must not appear twice.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GroupAddUser(s.get(), &g1, &me));
  EXPECT_STREQ("IN (5, 80001)", s.srvr->sec_id->ids);
  EXPECT_TRUE(Audited(23));
  EXPECT_TRUE(Audited(25));
}

// Keeps the name alone. As with CollectUser, pri_cb has to point to a vector of the matching type,
// and 1 asks for the next group.
int CollectGroup(void* pri, ArcGroup* g) {
  static_cast<std::vector<std::string>*>(pri)->push_back(g->name);
  return 1;
}

// Without bits a group is shown if the session is a member (G1), owns it directly (G2, owner 5) or
// belongs to the group that owns it (G3, owner 80001). G4 is owned by user 6, so it takes 0x20 to
// see it.
TEST_F(ArchiveUsers, GroupQueryShowsTheSessionsGroups) {
  // ANN (5) is in G1; G2 is owned by ANN, G3 by G1, G4 by nobody ANN knows.
  Lay({Stored("ANN", 5, {80001}), Stored("BOB", 6, {80002, 80003, 80004})},
      {{80001, "G1", 0}, {80002, "G2", 5}, {80003, "G3", 80001}, {80004, "G4", 6}});
  struct Case {
    ArcUsrAdmin admin;
    std::vector<std::string> seen;
  };
  const Case cases[] = {{0, {"G1", "G2", "G3"}}, {0x20, {"G1", "G2", "G3", "G4"}}};
  for (const Case& c : cases) {
    Session s(5, c.admin, "IN (5, 80001)");
    std::vector<std::string> seen;
    s.srvr->pri_cb = &seen;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_GroupQuery(s.get(), nullptr, nullptr, 0, 0, CollectGroup));
    EXPECT_EQ(c.seen, seen) << c.admin;
  }
}

// This query has no callback; it leaves its result as a linked list on the server, which the
// Session destructor frees.
TEST_F(ArchiveUsers, GroupQuerySpecialListsTheUsersGroupsAndNoPrinters) {
  Lay({Stored("ANN", 5, {80001, 80002})}, {{80001, "G1", 0}, {80002, "G2", 0}});
  Session s(5, 0, "IN (5, 80001, 80002)");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GroupQuerySpecial(s.get()));
  std::vector<std::string> names;
  for (ArcGroupList* n = s.srvr->grp_list; n != nullptr; n = n->next)
    names.push_back(n->group->name);
  EXPECT_EQ((std::vector<std::string>{"G1", "G2"}), names);
  EXPECT_EQ(nullptr, s.srvr->prt_list);
}

// Both calls succeed for a session without any bits. The query ends with ARCCS_OKAY and never
// calls back, even right after an add for the same user 7.
TEST_F(LocalUsers, PermissionEntriesWriteNothingAndFindNothing) {
  Session s(5, 0);
  ArcUser u = User(7, "BOB");
  ArcUser owner = User(5, "ANN");
  // The entry names a user as the holder, so the group argument is null.
  EXPECT_EQ(ARCCS_OKAY, ArcCS_UserGroupIdAdd(s.get(), &u, &owner, nullptr, 3));
  int calls = 0;
  s.srvr->pri_cb = &calls;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_UserGroupIdQuery(s.get(), 7, [](void* p, ArcUsrGrpId*) {
              ++*static_cast<int*>(p);
              return 1;
            }));
  EXPECT_EQ(0, calls);
  EXPECT_TRUE(Audited(183));
}

// Text converted by ICU (the oracle) between two of its converters.
std::string Convert(const char* to, const char* from, const std::string& text) {
  UErrorCode err = U_ZERO_ERROR;
  std::string out(4 * text.size() + 8, '\0');
  const int32_t n = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
  return out;
}

// Letters get quite different bytes: "A" is 0x41 in Latin-1 and 0xC1 in page 500. A step that
// forgets to convert therefore produces another hash or a failed comparison.
std::string Ebcdic(const std::string& latin1) { return Convert("ibm-500", "ISO-8859-1", latin1); }

// A server whose database speaks code page 500: stored hashes are crypt(3) of the password's
// Latin-1 form, kept in page 500, as the logon reads them.
TEST_F(LocalUsers, PasswordsAreHashedInLatin1UnderAnEbcdicPage) {
  vek::sadb::testing::SetCodePage(500);
  ArcSystem sys{};
  sys.sys_mask = 0x3;  // no case folding: the bytes are EBCDIC
  {
    Session s(5, 0x8, nullptr, sys);
    // Session does not set up a conversion handle, so the test supplies one before any request
    // that has to convert text.
    s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
    ArcUser u = User(7, "BOB", 0, Ebcdic("SECRET").c_str());
    ASSERT_EQ(ARCCS_OKAY, ArcCS_UserAdd(s.get(), &u, nullptr));
    const std::string stored = Convert("ISO-8859-1", "ibm-500", WrittenUsers().back().passwd);
    ASSERT_EQ(13u, stored.size());
    // Here the salt is cut out explicitly: the first two characters of the converted hash.
    EXPECT_EQ(Crypt("SECRET", stored.substr(0, 2).c_str()), stored);
  }
  // The old password of a change is checked the same way, the new one hashed the same way.
  struct Case {
    std::string old_pw;
    ArcCS rc;
  };
  // The second case sends the right letters as Latin-1 bytes. Read as page 500 they are other
  // characters, so the old password does not match.
  const Case cases[] = {{Ebcdic("OLDPW"), ARCCS_OKAY}, {"OLDPW", ARCCS_PERMISSIONS}};
  for (const Case& c : cases) {
    vek::sadb::testing::ClearAdmin();
    const std::string hash = Ebcdic(Crypt("OLDPW", "xy"));
    vek::sadb::testing::SetRows({UserRow{User(7, "BOB", 0, hash.c_str()), {}}}, std::nullopt);
    // The session is the user being changed, which is what makes the old password count.
    Session s(7, 0, nullptr, sys);
    s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
    ArcUser u = User(7, "BOB", 0, c.old_pw.c_str());
    EXPECT_EQ(c.rc, ArcCS_UserUpdate(s.get(), &u, Ebcdic("NEWPW").c_str(), nullptr));
    if (c.rc != ARCCS_OKAY) continue;
    const std::string stored = Convert("ISO-8859-1", "ibm-500", WrittenUsers().back().passwd);
    ASSERT_EQ(13u, stored.size());
    EXPECT_EQ(Crypt("NEWPW", stored.substr(0, 2).c_str()), stored);
  }
}

// The SECURITY exit of the tests' library, which logs what it is told.
class SecurityExitUsers : public LocalUsers {
 protected:
  // The base fixture is set up first. The process id in the log's name keeps test processes
  // running side by side apart, and a file left by an earlier process with the same id is removed.
  void SetUp() override {
    LocalUsers::SetUp();
    log_ = std::string(TEST_BINARY_DIR) + "/security_users." + std::to_string(getpid());
    std::remove(log_.c_str());
    vek::requests::testing::SetCommandPath(VEKXQ_VEKUSEC, TEST_EXIT_LIB);
  }
  // Undoes SetUp in reverse order. The command path is held outside the fixture, so leaving it set
  // would carry the exit over into other tests.
  void TearDown() override {
    vek::requests::testing::SetCommandPath(VEKXQ_VEKUSEC, "");
    std::remove(log_.c_str());
    LocalUsers::TearDown();
  }
  // If the exit never ran there is no file; the stream then yields nothing and the result is an
  // empty string, which the tests read as "not called".
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string log_;
};

// Answer 0 accepts and 4 leaves the decision to the archive, which then carries on as usual. A
// refusal gives ARCCS_PERMISSIONS for an add or delete but ARCCS_FAILED for a new password. The
// log line starts with 1 for an add, 2 for a delete and 3 for an update.
TEST_F(SecurityExitUsers, IsToldOfUserChanges) {
  const std::string hash = Crypt("OLDPW", "xy");
  struct Case {
    const char* what;
    int request;  // 0 add, 1 update with a new password, 2 update of the id, 3 update, 4 delete
    const char* answer;
    ArcCS rc;
    ArcPasswdRC passwd_rc;
    const char* told;  // the exit's log line, empty: not called
  };
  // The names and passwords reach the exit in upper case although they are sent in lower case. An
  // update that changes neither id nor password does not call the exit at all, so its refusing
  // answer 1 has no effect there.
  const Case cases[] = {
      {"add", 0, "0", ARCCS_OKAY, ARC_PASSWD_OKAY, "1|ADMIN|CARL|NEWPW|-|-\n"},
      {"add refused", 0, "1", ARCCS_PERMISSIONS, ARC_PASSWD_USEREXIT, "1|ADMIN|CARL|NEWPW|-|-\n"},
      {"add left to the archive", 0, "4", ARCCS_OKAY, ARC_PASSWD_OKAY, "1|ADMIN|CARL|NEWPW|-|-\n"},
      {"new password", 1, "0", ARCCS_OKAY, ARC_PASSWD_OKAY, "3|ADMIN|BOB|OLDPW|BOB|NEWPW\n"},
      {"new password refused", 1, "3", ARCCS_FAILED, ARC_PASSWD_USEREXIT,
       "3|ADMIN|BOB|OLDPW|BOB|NEWPW\n"},
      {"new user id", 2, "0", ARCCS_OKAY, ARC_PASSWD_OKAY, "3|ADMIN|BOB||ROBERT|-\n"},
      {"nothing the exit keeps", 3, "1", ARCCS_OKAY, ARC_PASSWD_OKAY, ""},
      {"delete", 4, "0", ARCCS_OKAY, ARC_PASSWD_OKAY, "2|ADMIN|BOB|-|-|-\n"},
      {"delete refused", 4, "1", ARCCS_PERMISSIONS, ARC_PASSWD_OKAY, "2|ADMIN|BOB|-|-|-\n"},
  };
  for (const Case& c : cases) {
    // The log would otherwise still hold the lines of earlier cases, and the whole file is
    // compared below.
    std::remove(log_.c_str());
    vek::sadb::testing::ClearAdmin();
    vek::sadb::testing::SetRows({UserRow{User(7, "BOB", 0, hash.c_str()), {}}}, std::nullopt);
    // The exit library takes its answer and the path of its log from the environment, so both must
    // be set before the request runs.
    ScopedEnv answer("VEK_TEST_SECURITY_RC", c.answer);
    ScopedEnv log("VEK_TEST_SECURITY_LOG", log_.c_str());
    Session s(5, 0x8);
    s.srvr->con_info.flags1 = SRVR_FLAGS_SECURITY_EXIT;
    ArcPasswdRC prc = ARC_PASSWD_OKAY;
    ArcUser carl = User(8, "carl", 0, "newpw");
    // The old password is sent just for the password change. The id change sends none, hence the
    // empty field in "BOB||ROBERT".
    ArcUser bob = User(7, "bob", 0, c.request == 1 ? "oldpw" : "");
    ArcUser robert = User(7, "robert");
    ArcCS rc = ARCCS_LOGIC_ERROR;
    if (c.request == 0) rc = ArcCS_UserAdd(s.get(), &carl, &prc);
    if (c.request == 1) rc = ArcCS_UserUpdate(s.get(), &bob, "newpw", &prc);
    if (c.request == 2) rc = ArcCS_UserUpdate(s.get(), &robert, nullptr, &prc);
    if (c.request == 3) rc = ArcCS_UserUpdate(s.get(), &bob, nullptr, &prc);
    if (c.request == 4) rc = ArcCS_UserDelete(s.get(), &bob);
    EXPECT_EQ(c.rc, rc) << c.what;
    // A delete has no password code to return, so `prc` keeps its starting value even when the
    // exit refuses.
    EXPECT_EQ(c.passwd_rc, prc) << c.what;
    EXPECT_EQ(c.told, Log()) << c.what;
  }
  // Without the exit configured nothing is told.
  std::remove(log_.c_str());
  // The log path is set again so that a call would leave a trace. The exit's library is still
  // configured too; what differs is the flag missing from the connection.
  ScopedEnv log("VEK_TEST_SECURITY_LOG", log_.c_str());
  Session s(5, 0x8);
  ArcUser carl = User(8, "carl", 0, "newpw");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_UserAdd(s.get(), &carl, nullptr));
  EXPECT_EQ("", Log());
}

// Report distribution's removal runs last in the database step of a user or group delete,
// after the SECURITY exit and the rebuilt security-id text, and its code is the result.
TEST_F(SecurityExitUsers, ReportDistributionRemovalComesLastAndGivesTheResult) {
  struct Seen {
    std::string told;  // the exit's log when the removal ran
    std::string ids;   // the session's security-id text then
  };
  Seen seen;
  ArcCS answer = ARCCS_OKAY;
  // The removal is replaced by a function that notes itself among the database calls, which makes
  // its place in their order visible. It also takes a copy of the log and the id text at that
  // moment, since both could change before the test looks at them.
  vek::rd::testing::SetUserGroupRemoval([&](ArcServer* srvr, ArcId id) {
    vek::sadb::testing::NoteAdminCall("RD " + std::to_string(id));
    seen = {Log(), srvr->sec_id->ids};
    return answer;
  });
  ScopedEnv exit_answer("VEK_TEST_SECURITY_RC", "0");
  ScopedEnv log("VEK_TEST_SECURITY_LOG", log_.c_str());
  vek::sadb::testing::SetRows(
      {UserRow{User(7, "BOB"), {}}, UserRow{User(6, "CID"), {Group(80002, "G2")}}}, std::nullopt);
  struct Case {
    ArcCS answer;
    ArcCS user_delete;  // what ArcDB_UserDelete answers
    ArcCS rc;
  };
  // A failing removal makes the whole delete fail although the user record was deleted without
  // error. In the third case the user delete itself fails, and the removal must not run.
  const Case cases[] = {{ARCCS_OKAY, ARCCS_OKAY, ARCCS_OKAY},
                        {ARCCS_FAILED, ARCCS_OKAY, ARCCS_FAILED},
                        {ARCCS_OKAY, ARCCS_FAILED, ARCCS_FAILED}};
  for (const Case& c : cases) {
    std::remove(log_.c_str());
    vek::sadb::testing::ClearAdmin();
    vek::sadb::testing::SetAdminResult("ArcDB_UserDelete", c.user_delete);
    answer = c.answer;
    seen = {};
    Session s(5, 0x4);
    s.srvr->con_info.flags1 = SRVR_FLAGS_SECURITY_EXIT;
    ArcUser u = User(7, "bob");
    EXPECT_EQ(c.rc, ArcCS_UserDelete(s.get(), &u)) << c.answer << " " << c.user_delete;
    std::vector<std::string> calls = AdminCalls();
    // The failed user delete has to be the last entry; an "RD 7" after it would mean that the
    // removal ran anyway.
    if (c.user_delete != ARCCS_OKAY) {
      EXPECT_EQ("ArcDB_UserDelete BOB", calls.back());
      continue;
    }
    // The range of the last two entries below needs at least two calls; with fewer, end() - 2
    // would point before the start.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ((std::vector<std::string>{"ArcDB_UserDelete BOB", "RD 7"}),
              std::vector<std::string>(calls.end() - 2, calls.end()));
    // The exit's line was already in the log when the removal ran, which shows that the exit came
    // first.
    EXPECT_EQ("2|ADMIN|BOB|-|-|-\n", seen.told);
  }
  EXPECT_TRUE(Audited(18));
  vek::sadb::testing::ClearAdmin();
  Session s(5, 0x24, "IN (5, 80002)");
  ArcGroup g = Group(80002, "G2");
  answer = ARCCS_OKAY;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_GroupDelete(s.get(), &g));
  const std::vector<std::string> calls = AdminCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"ArcDB_GroupDelete G2", "RD 80002"}),
            std::vector<std::string>(calls.end() - 2, calls.end()));
  // No row belongs to user 5, so the rebuilt text loses 80002 and shrinks from the list to the
  // form for a single id. The removal already saw the new text.
  EXPECT_EQ("= 5", seen.ids);
  // The function refers to local variables of this test, so it has to be taken out before they go
  // out of scope.
  vek::rd::testing::SetUserGroupRemoval({});
}

// On the serving side the user and group records come from the client: the rights go by
// the stored records, and the delete or membership change touches the record checked.
TEST_F(LocalUsers, RightsGoByTheStoredRecordsNotTheSentOnes) {
  // BOB (7) holds 0x10; G9 (80009) is owned by group 80002.
  vek::sadb::testing::SetRows(
      {UserRow{User(7, "BOB", 0x10), {Group(80009, "G9", 80002)}}, UserRow{User(8, "CARL"), {}}},
      std::nullopt);
  struct Case {
    const char* what;
    const char* ids;
    int request;  // 0 user delete, 1 group delete, 2 group update, 3 add user, 4 delete user
    ArcUser sent_user;
    ArcGroup sent_group;
    ArcCS rc;
    const char* written;  // the last change the database was asked for, empty: none
  };
  // Groups follow the same rule: gid 80009 sent as "X" or "ADMINS" is G9, and its owner is 80002
  // whatever the request claims. An id with no stored record gives ARCCS_NOT_EXIST and no change.
  const Case cases[] = {
      {"user delete claiming no administrator bits",
       "= 5",
       0,
       User(7, "BOB", 0),
       {},
       ARCCS_PERMISSIONS,
       ""},
      {"user delete of a plain user under a false id",
       "= 5",
       0,
       User(8, "BOB", 0x10),
       {},
       ARCCS_OKAY,
       "ArcDB_UserDelete CARL"},
      {"user delete of a user not stored", "= 5", 0, User(9, "DAN"), {}, ARCCS_NOT_EXIST, ""},
      {"group delete claiming ownership",
       "IN (5, 80005)",
       1,
       {},
       Group(80009, "G9", 80005),
       ARCCS_PERMISSIONS,
       ""},
      {"group delete by a member of the owner",
       "IN (5, 80002)",
       1,
       {},
       Group(80009, "X", 80005),
       ARCCS_OKAY,
       "ArcDB_GroupDelete G9"},
      {"group update claiming the previous owner",
       "= 5",
       2,
       {},
       Group(80009, "G9", 5),
       ARCCS_PERMISSIONS,
       ""},
      {"add user claiming ownership",
       "IN (5, 80005)",
       3,
       {},
       Group(80009, "G9", 80005),
       ARCCS_PERMISSIONS,
       ""},
      {"add user to another group under the owned gid",
       "IN (5, 80002)",
       3,
       {},
       Group(80009, "ADMINS", 80002),
       ARCCS_OKAY,
       "ArcDB_UserAddToGroup CARL G9"},
      {"delete user claiming ownership",
       "IN (5, 80005)",
       4,
       {},
       Group(80009, "G9", 80005),
       ARCCS_PERMISSIONS,
       ""},
      {"group delete of a group not stored",
       "IN (5, 80002)",
       1,
       {},
       Group(80010, "G10", 80002),
       ARCCS_NOT_EXIST,
       ""},
  };
  for (const Case& c : cases) {
    vek::sadb::testing::ClearAdmin();
    // 0x8 is enough for the user deletes and gives no right on groups, so in the group cases the
    // id text alone decides.
    Session s(5, 0x8, c.ids);
    ArcUser u = c.sent_user;
    ArcGroup g = c.sent_group;
    ArcUser carl = User(8, "CARL");
    ArcCS rc = ARCCS_LOGIC_ERROR;
    if (c.request == 0) rc = ArcCS_UserDelete(s.get(), &u);
    if (c.request == 1) rc = ArcCS_GroupDelete(s.get(), &g);
    // The previous owner sent is 5, which the session is. The update is still refused because the
    // stored owner is 80002.
    if (c.request == 2) rc = ArcCS_GroupUpdate(s.get(), &g, 5);
    if (c.request == 3) rc = ArcCS_GroupAddUser(s.get(), &g, &carl);
    if (c.request == 4) rc = ArcCS_GroupDeleteUser(s.get(), &g, &carl);
    EXPECT_EQ(c.rc, rc) << c.what;
    std::string written;  // the last change, the lookups of permission entries left out
    for (const std::string& call : AdminCalls()) {
      // Lookups are recorded in the same list but change nothing. Skipping them leaves `written`
      // empty when a request is refused.
      if (call.find("Query") == std::string::npos) written = call;
    }
    EXPECT_EQ(c.written, written) << c.what;
  }
}

// ---- Network road -----------------------------------------------------------------------

Bytes Done(ArcXPortFunc code, uint32_t levels, const Bytes& tail = {}) {
  Wire w = ResponseHeader(ARCCS_OKAY, code, levels, ARCXPORT_RESP_CLOSE);
  w.Append(tail);
  return w;
}

// Each Exchange names the request code and gives three functions: one builds the bytes the server
// must receive, one the bytes it answers, and one makes the client call. The builders take the
// level because the layout of a record depends on it.
TEST(NetworkUsers, RequestsSendTheirCodeAndRecords) {
  for (const Level& lv : kLevels) {
    const ArcUser bob = User(7, "BOB", 0x8, "PW");
    Exchange(
        lv, XPORT_USER_ADD, [&](uint32_t l) { return Rec(ArcXDR_ArcUser, bob, l); },
        [](uint32_t l) { return Done(XPORT_USER_ADD, l, Wire().Absent().I(0)); },
        [&](ArcServer* s) {
          // `bob` is shared by the exchanges and constant, while the requests take a record they
          // may write to, so each call works on its own copy.
          ArcUser u = bob;
          ArcPasswdRC prc = ARC_PASSWD_MIN_LEN;
          // The code starts as ARC_PASSWD_MIN_LEN and must be overwritten by the integer 0 at the
          // end of the response.
          EXPECT_EQ(ARCCS_OKAY, ArcCS_UserAdd(s, &u, &prc));
          EXPECT_EQ(ARC_PASSWD_OKAY, prc);
        });
    Exchange(
        lv, XPORT_USER_UPDATE,
        [&](uint32_t l) {
          Wire w;
          w.Append(Rec(ArcXDR_ArcUser, bob, l));
          // The new password follows the user record in the wire form for credentials, not as a
          // plain string.
          clienttest::Credential(w, "NEW");
          return Bytes(w.W(1));
        },
        [](uint32_t l) { return Done(XPORT_USER_UPDATE, l, Wire().Absent().I(0)); },
        [&](ArcServer* s) {
          ArcUser u = bob;
          // The response carries a password code here too; passing null for it must be accepted
          // and the code dropped.
          EXPECT_EQ(ARCCS_OKAY, ArcCS_UserUpdate(s, &u, "NEW", nullptr));
        });
    Exchange(
        lv, XPORT_USER_DELETE, [&](uint32_t l) { return Rec(ArcXDR_ArcUser, bob, l); },
        [](uint32_t l) { return Done(XPORT_USER_DELETE, l); },
        [&](ArcServer* s) {
          ArcUser u = bob;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_UserDelete(s, &u));
        });
    Exchange(
        lv, XPORT_USER_QUERY,
        [](uint32_t) { return Bytes(Wire().Str("BOB").Str(nullptr).I(3).I(4)); },
        [&](uint32_t l) {
          // The first header announces a record and does not close. The list ends with a second
          // header that has ARCCS_NOT_EXIST and the close flag; the client takes this as the end
          // of the data and returns ARCCS_OKAY.
          Wire w = ResponseHeader(ARCCS_OKAY, XPORT_USER_QUERY, l);
          w.Append(Rec(ArcXDR_ArcUser, User(7, "BOB"), l));
          w.Append(ResponseHeader(ARCCS_NOT_EXIST, XPORT_USER_QUERY, l, ARCXPORT_RESP_CLOSE));
          return Bytes(w.Absent());
        },
        [&](ArcServer* s) {
          std::vector<std::pair<std::string, ArcUsrGrpIdPerms>> seen;
          s->pri_cb = &seen;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_UserQuery(s, "BOB", nullptr, 3, 4, CollectUser));
          ASSERT_EQ(1u, seen.size());
          EXPECT_EQ("BOB", seen[0].first);
        });
    const ArcGroup g = Group(80009, "G9", 5);
    Exchange(
        lv, XPORT_GROUP_UPDATE,
        [&](uint32_t l) {
          Wire w;
          w.Append(Rec(ArcXDR_ArcGroup, g, l));
          // The previous owner, 6, travels after the record, which itself holds the new owner 5.
          return Bytes(w.I(6));
        },
        [](uint32_t l) { return Done(XPORT_GROUP_UPDATE, l, Wire().Absent()); },
        [&](ArcServer* s) {
          ArcGroup x = g;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_GroupUpdate(s, &x, 6));
        });
    Exchange(
        lv, XPORT_GROUP_DELETE_USER,
        [&](uint32_t l) {
          Wire w;
          // The group comes before the user, and both are sent as whole records, not as ids.
          w.Append(Rec(ArcXDR_ArcGroup, g, l));
          w.Append(Rec(ArcXDR_ArcUser, bob, l));
          return Bytes(w);
        },
        [](uint32_t l) { return Done(XPORT_GROUP_DELETE_USER, l, Wire().Str(nullptr)); },
        [&](ArcServer* s) {
          ArcGroup x = g;
          ArcUser u = bob;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_GroupDeleteUser(s, &x, &u));
        });
    Exchange(
        lv, XPORT_USER_GROUP_GET_ID, [](uint32_t) { return Bytes(Wire().I(0)); },
        [](uint32_t l) { return Done(XPORT_USER_GROUP_GET_ID, l, Wire().I(80004)); },
        [&](ArcServer* s) {
          ArcId id = 0;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_GroupGetId(s, &id));
          EXPECT_EQ(80004, id);
        });
    Exchange(
        lv, XPORT_USER_GROUP_ID_ADD,
        [&](uint32_t l) {
          Wire w;
          // The owner passed as null still takes its place in the request, as an absent mark
          // between the user and the group. Without it the server would read the group where it
          // expects the owner.
          w.Append(Rec(ArcXDR_ArcUser, bob, l)).Absent();
          w.Append(Rec(ArcXDR_ArcGroup, g, l));
          return Bytes(w.W(2));
        },
        [](uint32_t l) { return Done(XPORT_USER_GROUP_ID_ADD, l); },
        [&](ArcServer* s) {
          ArcUser u = bob;
          ArcGroup x = g;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_UserGroupIdAdd(s, &u, nullptr, &x, 2));
        });
  }
}

}  // namespace
