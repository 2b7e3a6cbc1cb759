// A local logon ('L'): the in-memory profile names the archive directory under the server's
// section, and the logon runs through the request layer's local road, with the console and
// the log program the request tests' own.
#include <cstring>
#include <string>

#include "arccfg.h"
#include "arcprof.h"
#include "com_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"

namespace {

class LocalLogon : public comtest::ComTest {
 protected:
  void SetUp() override {
    comtest::ComTest::SetUp();
    vek::sadb::testing::Clear();
    vek::sadb::testing::UserRow row{};
    row.user.uid = 5;
    std::strcpy(row.user.userid, "ALICE");  // no stored password: the empty one logs on
    row.user.last_pw_chng = ArcDate_GetCurrent('Z') - 86400;
    ArcSystem sys{};
    sys.passwd_exp = -1;
    vek::sadb::testing::SetRows({row}, sys);
  }
  void TearDown() override {
    comtest::ComTest::TearDown();
    vek::sadb::testing::Clear();
  }
  requeststest::ConsoleFile console_;
  requeststest::FakeVekLog veklog_;
};

TEST_F(LocalLogon, BuildsTheProfileAndLogsOnThroughTheLocalRoad) {
  CsvServer* s = nullptr;
  CsvRtn rtn = CsvLogon("Local1", "here", "alice", "", 'L', 0, "/archive/dir", &s);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_TRUE(CsvLoggedOnToLocalServer(s));
  ArcServer* a = CsvGetSpecialServerInfo(s);
  EXPECT_EQ(ARC_CONNECT_LOCAL, a->con_info.type);
  EXPECT_STREQ("LOCAL", a->con_info.u.local.xq_name);
  char section[300];
  ArcCFG_GetSectionName("Local1", section, sizeof section);
  char dir[256] = {};
  ArcPROF_BufferGetPrivateProfileString(section, "DIRECTORY", "", dir, sizeof dir,
                                        a->con_info.u.local.xq_cfg);
  EXPECT_STREQ("/archive/dir", dir);
  EXPECT_EQ(5, CsvGetUserInfo(s)->uid);
  ASSERT_NE(nullptr, a->sec_id);
  CsvLogoff(s, 0);
  // A user the archive does not know is refused with the logon message of a bad password.
  CsvServer* t = nullptr;
  rtn = CsvLogon("Local1", "here", "mallory", "", 'L', 0, "/archive/dir", &t);
  EXPECT_EQ(CSV_RC_NO_PERMISSION, rtn.RC);
  EXPECT_EQ(CSV_MSG_INVALID_USER_OR_PASS, rtn.Msg.ID);
  EXPECT_EQ(nullptr, t);
}

}  // namespace
