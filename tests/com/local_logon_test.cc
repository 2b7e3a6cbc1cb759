// A local logon ('L'): the in-memory profile names the archive directory under the server's
// section, and the logon runs through the request layer's local road against a prepared
// archive holding user ALICE, with the console and the log program the request tests' own.
#include <cstring>
#include <string>

#include "arccfg.h"
#include "arcprof.h"
#include "com_fixture.h"
#include "requests_fixture.h"

namespace {

// The request tests' archive of user ALICE (uid 5, group 80001, no stored password: the
// empty one logs on), with passwords that never expire.
vektest::ArchiveLayout Layout() {
  vektest::ArchiveLayout layout;
  layout.system += vektest::SystemRecord(-1);
  layout.tables = vektest::UserTables({{"ALICE", 5, "", -1, 0, {80001}}}, {{80001, "G1", 5}});
  return layout;
}

class LocalLogon : public comtest::ComTest {
 protected:
  vektest::PreparedArchive archive_{Layout()};
  requeststest::ConsoleFile console_;
  requeststest::FakeVekLog veklog_;
};

TEST_F(LocalLogon, BuildsTheProfileAndLogsOnThroughTheLocalRoad) {
  const std::string dir = archive_.Dir();
  CsvServer* s = nullptr;
  CsvRtn rtn = CsvLogon("Local1", "here", "alice", "", 'L', 0, dir.c_str(), &s);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_TRUE(CsvLoggedOnToLocalServer(s));
  ArcServer* a = CsvGetSpecialServerInfo(s);
  EXPECT_EQ(ARC_CONNECT_LOCAL, a->con_info.type);
  EXPECT_STREQ("LOCAL", a->con_info.u.local.xq_name);
  char section[300];
  ArcCFG_GetSectionName("Local1", section, sizeof section);
  char got[256] = {};
  ArcPROF_BufferGetPrivateProfileString(section, "DIRECTORY", "", got, sizeof got,
                                        a->con_info.u.local.xq_cfg);
  EXPECT_EQ(dir, got);
  EXPECT_EQ(5, CsvGetUserInfo(s)->uid);
  ASSERT_NE(nullptr, a->sec_id);
  EXPECT_STREQ("IN (5, 80001)", a->sec_id->ids);
  CsvLogoff(s, 0);
  // A user the archive does not know is refused with the logon message of a bad password.
  CsvServer* t = nullptr;
  rtn = CsvLogon("Local1", "here", "mallory", "", 'L', 0, dir.c_str(), &t);
  EXPECT_EQ(CSV_RC_NO_PERMISSION, rtn.RC);
  EXPECT_EQ(CSV_MSG_INVALID_USER_OR_PASS, rtn.Msg.ID);
  EXPECT_EQ(nullptr, t);
}

}  // namespace
