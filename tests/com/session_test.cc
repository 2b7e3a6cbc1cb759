// Client-services sessions against the record server: start-up, logon forms and failures,
// the server-name list, password change, user information, logoff and the end of client
// services.
#include <unicode/putil.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "arcos_icu.h"
#include "com_fixture.h"
#include "installed_ini.h"
#include "scoped_env.h"
#include "vekxq.h"

namespace vek::com::testing {
// Declared by hand because the test reaches the parser directly. Namespace and parameter types
// must match the definition, or the test program won't link.
void ParseTimezoneForTest(const char* tz, ArcDateInfo* info);
}

namespace {

using comtest::Archive;
using comtest::ComTest;
using comtest::HostText;
using comtest::LogOn;
using comtest::Priv;
using comtest::RecordServer;

// A plain TEST rather than ComTest, since it starts and ends client services itself. It goes
// through three starts: with an engine handed in, with none, and with a locale directory that does
// not exist.
TEST(Init, AdoptsARunningEngineOrStartsItsOwnAndPointsIcuAtTheLibDirectory) {
  ArcIconvStartupHandle engine = vek::xdr::testing::Engine();
  CsvInitInfo adopt = comtest::InitInfo(engine);
  ASSERT_TRUE(CsvInit(&adopt));
  EXPECT_EQ(engine, CsvGetIconvHandle());
  char lib[260];
  VekXQ_GetLibDir(lib, sizeof lib);
  // ICU takes the directory as it loads (here on the loader's first call), before any use.
  ASSERT_NE(nullptr, vek::os::icu::Load());
  EXPECT_STREQ(lib, u_getDataDirectory());
  CsvTerm();
  // The adopted engine still converts after CsvTerm: only an engine of its own is stopped.
  ArcIconvHandle* h = nullptr;
  ASSERT_EQ(ARCICONV_OKAY, ArcICONV_Init(engine, 819, 1208, &h));
  ArcICONV_Term(h);

  CsvInitInfo own = comtest::InitInfo(nullptr);
  ASSERT_TRUE(CsvInit(&own));
  EXPECT_NE(nullptr, CsvGetIconvHandle());
  // A handle that is neither null nor the shared engine shows that CsvInit started a new one.
  // After CsvTerm the handle reads null again.
  EXPECT_NE(engine, CsvGetIconvHandle());
  CsvTerm();
  EXPECT_EQ(nullptr, CsvGetIconvHandle());

  CsvInitInfo missing = comtest::InitInfo(nullptr);
  // The other settings are as in the start before, which worked, so the locale path alone makes
  // CsvInit return false. No CsvTerm follows a failed start.
  missing.pLocaleData = "/nonexistent/locale/";
  EXPECT_FALSE(CsvInit(&missing));
}

// The zone names and offset agree with glibc's reading of the same TZ text.
TEST(Init, TimezoneTextReadsAsGlibcReadsIt) {
  // TZ offsets count hours west of Greenwich as positive: EST5EDT gives timezone 18000, so 18000 /
  // 3600 = 5 hours, and CET-1CEST gives -1. UTC0 is the case without summer time.
  for (const char* tz : {"EST5EDT", "CET-1CEST", "UTC0", "PST8PDT"}) {
    ArcDateInfo info{};
    vek::com::testing::ParseTimezoneForTest(tz, &info);
    ScopedEnv env("TZ", tz);
    // glibc fills tzname, timezone and daylight here, so the call has to come after TZ is set and
    // before the comparisons.
    tzset();
    EXPECT_STREQ(tzname[0], info.tz_name[0]) << tz;
    EXPECT_EQ(timezone / 3600, info.hours) << tz;
    EXPECT_EQ(daylight != 0, info.is_dst != 0) << tz;
    // A text without a summer zone, such as UTC0, has no second name of its own to compare.
    if (daylight) {
      EXPECT_STREQ(tzname[1], info.tz_name[1]) << tz;
    }
  }
  // The last ScopedEnv has gone out of scope by now. Reading TZ once more keeps glibc's globals
  // from staying on PST8PDT for the tests that follow.
  tzset();
}

TEST_F(ComTest, LogonWithPortInTheServerTextUsesTheNameAsHost) {
  Archive archive;
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  EXPECT_TRUE(CsvLoggedOn(s));
  EXPECT_FALSE(CsvLoggedOnToLocalServer(s));
  ArcServer* a = CsvGetSpecialServerInfo(s);
  EXPECT_STREQ("127.0.0.1", a->name);
  EXPECT_STREQ("127.0.0.1", a->con_info.u.net.hostname);
  EXPECT_EQ(server.port(), a->con_info.u.net.u.tcpip.port);
  EXPECT_EQ(ARC_CLNT_FLAGS_MIGR_LOGON, a->clnt_flags);
  EXPECT_STREQ("10.5.0.1", CsvGetServerVersionString(s)->version);
  CsvUserInfo* info = CsvGetUserInfo(s);
  // The session keeps the user id as the server returned it, BOB, while the logon request checked
  // at the end still carries bob as the caller gave it.
  EXPECT_STREQ("BOB", info->pUserID);
  EXPECT_STREQ("Bob Smith", info->pName);
  EXPECT_EQ(42, info->uid);
  CsvLogoff(s, 0);
  server.Stop();
  EXPECT_EQ((std::vector<uint32_t>{XPORT_VERSION, XPORT_SERVER_LOGIN, XPORT_SERVER_VERSION,
                                   XPORT_SERVER_LOGOFF}),
            server.Funcs());
  EXPECT_STREQ("bob", server.Last(XPORT_SERVER_LOGIN)->parms.ServerLogin.userid);
}

// The three texts have a letter among the digits, a blank after them, and a second colon. Each
// fails as a whole: the message quotes the entire text, not just the part before the colon, and
// the session list stays empty.
TEST_F(ComTest, APortTextThatIsNoNumberSendsNothingAndKeepsNoRecord) {
  for (const char* text : {"archive:14x5", "archive:1445 ", "archive::1"}) {
    CsvServer* s = nullptr;
    CsvRtn rtn = CsvLogon(text, nullptr, "bob", "pw", 'T', 0, nullptr, &s);
    EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC) << text;
    EXPECT_EQ(CSV_MSG_SERVER_CANNOT_CONNECT, rtn.Msg.ID) << text;
    ASSERT_NE(nullptr, rtn.Msg.pMsgData);
    EXPECT_EQ(CSV_STRING, rtn.Msg.pMsgData[0].Type);
    EXPECT_STREQ(text, static_cast<const char*>(rtn.Msg.pMsgData[0].pData));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(nullptr, g_Csv.pSrvFirst);
  }
}

TEST_F(ComTest, ARefusedLogonGivesMessage28AndLeavesNoRecord) {
  Archive archive;
  archive.logon_rc = ARCCS_PERMISSIONS;
  RecordServer server(archive.handler());
  CsvServer* s = nullptr;
  CsvRtn rtn =
      CsvLogon(HostText(server.port()).c_str(), nullptr, "bob", "wrong", 'T', 0, nullptr, &s);
  // The server's ARCCS_PERMISSIONS becomes the permission return code together with the message
  // for a wrong user or password. The caller's session pointer stays null, so there is nothing to
  // log off.
  EXPECT_EQ(CSV_RC_NO_PERMISSION, rtn.RC);
  EXPECT_EQ(CSV_MSG_INVALID_USER_OR_PASS, rtn.Msg.ID);
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(nullptr, g_Csv.pSrvFirst);
  // CsvTerm logs off the sessions still in the list, so ending client services here would expose a
  // record left behind by the refused logon as an extra request.
  CsvTerm();
  server.Stop();
  // Nothing is logged off for a logon that never was.
  EXPECT_EQ((std::vector<uint32_t>{XPORT_VERSION, XPORT_SERVER_LOGIN}), server.Funcs());
  // Client services were ended above in the middle of the test, so they are started again with the
  // shared engine before the test returns.
  CsvInitInfo in = comtest::InitInfo(vek::xdr::testing::Engine());
  ASSERT_TRUE(CsvInit(&in));
}

TEST_F(ComTest, AnUnreachableServerNamesItselfInMessage4) {
  RecordServer server(Archive().handler());
  // Starting a server and stopping it again yields a port number on which nothing listens any
  // more. The port has to be read before the stop.
  const uint16_t port = server.port();
  server.Stop();
  CsvServer* s = nullptr;
  CsvRtn rtn = CsvLogon(HostText(port).c_str(), nullptr, "bob", "pw", 'T', 0, nullptr, &s);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_SERVER_CANNOT_CONNECT, rtn.Msg.ID);
  // Here the text did parse, so the message names the host without its port, unlike the message
  // for a malformed port, which repeats the whole text.
  EXPECT_STREQ("127.0.0.1", static_cast<const char*>(rtn.Msg.pMsgData[0].pData));
}

TEST_F(ComTest, ConnectionKindFollowsTheLetter) {
  Archive archive;
  RecordServer server(archive.handler());
  // The socket layer connects TCP/IP only; the second network kind and an unknown letter
  // reach no server.
  for (char kind : {'S', 'X'}) {
    CsvServer* s = nullptr;
    // Host and port are those of a running server and would do for kind 'T', so the failure comes
    // from the letter alone.
    CsvRtn rtn = CsvLogon("archive", "127.0.0.1", "bob", "pw", kind, server.port(), nullptr, &s);
    EXPECT_NE(CSV_RC_OKAY, rtn.RC) << kind;
    EXPECT_EQ(nullptr, s) << kind;
  }
  server.Stop();
  EXPECT_TRUE(server.Funcs().empty());
}

TEST_F(ComTest, UnifiedLogonEndsWithTheLogonFailure) {
  Archive archive;
  RecordServer server(archive.handler());
  CsvServer* s = nullptr;
  // This form takes neither user id nor password. It fails with its own message,
  // CSV_MSG_SERVER_FAILED_LOGON, and the session list is empty afterwards.
  CsvRtn rtn = CsvUnifiedLogon(HostText(server.port()).c_str(), nullptr, 'T', 0, nullptr, &s);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_SERVER_FAILED_LOGON, rtn.Msg.ID);
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(nullptr, g_Csv.pSrvFirst);
}

// The call has no password parameter. It logs on with SRVR_FLAGS_TRUSTED_LOGON set and an empty
// password, hands back the log id the server gave, 99, and leaves no session in the list.
TEST_F(ComTest, NewLogIdIsATrustedLogonThatKeepsNoRecord) {
  Archive archive;
  RecordServer server(archive.handler());
  ArcMsgLogId id = 0;
  CsvRtn rtn =
      CsvGetNewLogId(HostText(server.port()).c_str(), nullptr, "bob", 'T', 0, nullptr, &id);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC);
  EXPECT_EQ(99, id);
  EXPECT_EQ(nullptr, g_Csv.pSrvFirst);
  server.Stop();
  const ArcXPortRequest* logon = server.Last(XPORT_SERVER_LOGIN);
  ASSERT_NE(nullptr, logon);
  EXPECT_NE(0u, logon->arc_srvr->con_info.flags1 & SRVR_FLAGS_TRUSTED_LOGON);
  EXPECT_STREQ("", logon->parms.ServerLogin.passwd);
}

TEST_F(ComTest, ServersNamedAlikeButForCaseShareOneNameEntry) {
  Archive archive;
  RecordServer server(archive.handler());
  CsvServer* a = nullptr;
  CsvServer* b = nullptr;
  ASSERT_EQ(CSV_RC_OKAY,
            CsvLogon("Archive", "127.0.0.1", "bob", "pw", 'T', server.port(), nullptr, &a).RC);
  ASSERT_EQ(CSV_RC_OKAY,
            CsvLogon("ARCHIVE", "127.0.0.1", "bob", "pw", 'T', server.port(), nullptr, &b).RC);
  // Both sessions point to the same name entry, and first equals last, so the list holds a single
  // one. It keeps the spelling that came first, Archive, even though the second logon wrote
  // ARCHIVE.
  EXPECT_EQ(Priv(a)->pServerName, Priv(b)->pServerName);
  EXPECT_EQ(g_Csv.pServerNameFirst, g_Csv.pServerNameLast);
  EXPECT_STREQ("Archive", Priv(a)->pServerName->Name);
  // The first session goes while the second still uses the shared name entry, so a logoff must not
  // take the entry away from the other session.
  CsvLogoff(a, 0);
  CsvLogoff(b, 0);
}

TEST_F(ComTest, LogoffZeroLogsOffAndOneOnlyDisconnects) {
  // A connection that stays open, so that the disconnect has one to close.
  CsvSetServerDisconnectMode(nullptr, 0);
  Archive archive;
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  CsvLogoff(s, 1);
  CsvServer* t = LogOn(server);
  ASSERT_NE(nullptr, t);
  CsvLogoff(t, 0);
  // A null session is accepted and sends nothing: the count of requests checked below stays at
  // eight.
  CsvLogoff(nullptr, 0);
  server.Stop();
  const std::vector<uint32_t> funcs = server.Funcs();
  // Each session sends version, logon and server version and then its ending, four requests in
  // all. The first session's ending is therefore at index 3 and the second's at index 7.
  ASSERT_EQ(8u, funcs.size());
  EXPECT_EQ(XPORT_SERVER_DISCONNECT, funcs[3]);
  EXPECT_EQ(XPORT_SERVER_LOGOFF, funcs[7]);
}

TEST_F(ComTest, TermLogsOffEverySessionLeftAndFreesTheMigrationServers) {
  Archive archive;
  RecordServer server(archive.handler());
  // The migration server is given the address and port of the same record server, so the requests
  // of both logons, and both logoffs, end up in one list.
  const std::string migr = "M1 127.0.0.1 2 " + std::to_string(server.port());
  archive.migr = migr.c_str();
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, Priv(s)->Server.migr_srvr);
  EXPECT_NE(nullptr, Priv(s)->Server.migr_srvr->srvr.sec_id);
  // No CsvLogoff was called, so CsvTerm has to end the session and its migration server. The
  // session pointer must not be used after this.
  CsvTerm();
  server.Stop();
  int logoffs = 0;
  for (uint32_t f : server.Funcs()) logoffs += f == XPORT_SERVER_LOGOFF;
  EXPECT_EQ(2, logoffs);  // the migration server and the server
  CsvInitInfo in = comtest::InitInfo(vek::xdr::testing::Engine());
  ASSERT_TRUE(CsvInit(&in));
}

TEST_F(ComTest, ConnectionComesFromVekIniWhenNoHostIsGiven) {
  Archive archive;
  RecordServer server(archive.handler());
  // The port is known only once the record server runs, so the ini text is put together here. The
  // section name is the server name behind the @SRV@_ prefix.
  InstalledIni ini("[@SRV@_FROMINI]\nHOST=127.0.0.1\nPORT=" + std::to_string(server.port()) +
                   "\nDISCONNECT=1\n");
  CsvServer* s = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvLogon("FROMINI", nullptr, "bob", "pw", 'T', 0, nullptr, &s).RC);
  EXPECT_STREQ("127.0.0.1", CsvGetSpecialServerInfo(s)->con_info.u.net.hostname);
  CsvLogoff(s, 0);
  CsvServer* t = nullptr;
  // The ini text above has no section for BADNET, and neither host nor port is passed, so the
  // logon has nowhere to connect and returns an error without a session.
  CsvRtn rtn = CsvLogon("BADNET", nullptr, "bob", "pw", 'T', 0, nullptr, &t);
  EXPECT_EQ(nullptr, t);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
}

TEST_F(ComTest, PasswordChangeMessages) {
  // One password change: the new password and its repetition, what the server answers, and the
  // return code and message the caller should get. The flag sent tells whether a request may reach
  // the server at all.
  struct Case {
    const char* n1;
    const char* n2;
    ArcCS rc;
    ArcPasswdRC passwd_rc;
    CsvRC want_rc;
    CsvMsgID want_msg;
    bool sent;
  };
  // The new password and its repetition match without regard to case here, and a mismatch is found
  // before anything is sent. When the server refuses, passwd_rc picks the message; a refusal with
  // ARC_PASSWD_OKAY means that the old password was wrong.
  const Case cases[] = {
      {"newpass", "NEWPASS", ARCCS_OKAY, ARC_PASSWD_OKAY, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, true},
      {"newpass", "other", ARCCS_OKAY, ARC_PASSWD_OKAY, CSV_RC_MISC_ERROR,
       CSV_MSG_NEW_PASSWORD_MISMATCH, false},
      {"abc", "abc", ARCCS_PERMISSIONS, ARC_PASSWD_MIN_LEN, CSV_RC_NO_PERMISSION,
       CSV_MSG_PASSWORD_TOO_SHORT, true},
      {"abcdefg", "abcdefg", ARCCS_PERMISSIONS, ARC_PASSWD_USEREXIT, CSV_RC_NO_PERMISSION,
       CSV_MSG_PASSWORD_EXIT_ERROR, true},
      {"abcdefg", "abcdefg", ARCCS_PERMISSIONS, ARC_PASSWD_OKAY, CSV_RC_NO_PERMISSION,
       CSV_MSG_INCORRECT_OLD_PASSWORD, true},
  };
  for (const Case& c : cases) {
    Archive archive;
    // Archive and server are made anew for each case, so the last update request found below
    // belongs to this case. The lambda holds c by reference, which is sound as the table outlives
    // the server.
    archive.extra[XPORT_USER_UPDATE] = [&](const ArcXPortRequest&, comtest::Answer& a) {
      a.Add(XPORT_USER_UPDATE, c.rc).parms.UserUpdate.passwd_rc = c.passwd_rc;
    };
    RecordServer server(archive.handler());
    CsvServer* s = LogOn(server);
    ASSERT_NE(nullptr, s);
    CsvRtn rtn = CsvChangePassword(s, "oldpass", c.n1, c.n2);
    EXPECT_EQ(c.want_rc, rtn.RC) << c.n1;
    EXPECT_EQ(c.want_msg, rtn.Msg.ID) << c.n1;
    if (c.want_msg == CSV_MSG_PASSWORD_TOO_SHORT) {
      // With a system record at hand the message carries the minimum length as a number, 6 here.
      // The next test covers the session without that record.
      EXPECT_EQ(CSV_SHORT, rtn.Msg.pMsgData[0].Type);
      EXPECT_EQ(6, *static_cast<int16_t*>(rtn.Msg.pMsgData[0].pData));
    }
    // The old password never stays in the session's user record.
    EXPECT_STREQ("", Priv(s)->User.passwd);
    CsvLogoff(s, 0);
    server.Stop();
    const ArcXPortRequest* upd = server.Last(XPORT_USER_UPDATE);
    EXPECT_EQ(c.sent, upd != nullptr) << c.n1;
    if (upd != nullptr) {
      // A set new_pass marks the update as a password change; a change of user information sends
      // the same request with 0.
      EXPECT_NE(0, upd->parms.UserUpdate.new_pass);
    }
  }
}

TEST_F(ComTest, MinimumLengthIsAConstantWithoutASystemRecord) {
  Archive archive;
  archive.extra[XPORT_USER_UPDATE] = [](const ArcXPortRequest&, comtest::Answer& a) {
    a.Add(XPORT_USER_UPDATE, ARCCS_PERMISSIONS).parms.UserUpdate.passwd_rc = ARC_PASSWD_MIN_LEN;
  };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ArcCS_SystemFree(Priv(s)->Server.system);
  // The record has just been freed, so the pointer must be cleared, or the password change and the
  // logoff would reach freed memory. With it null the message carries CSV_CONSTANT and no data.
  Priv(s)->Server.system = nullptr;
  CsvRtn rtn = CsvChangePassword(s, "old", "abc", "abc");
  EXPECT_EQ(CSV_MSG_PASSWORD_TOO_SHORT, rtn.Msg.ID);
  EXPECT_EQ(CSV_CONSTANT, rtn.Msg.pMsgData[0].Type);
  EXPECT_EQ(nullptr, rtn.Msg.pMsgData[0].pData);
  CsvLogoff(s, 0);
}

TEST_F(ComTest, UserTypeFromAdministratorBits) {
  struct Case {
    ArcUsrAdmin admin;
    CsvUserType type;
  };
  // Bits are not simply copied. 0x4 | 0x1 gives 4, so 0x4 displaces 0x1, while 0x1 | 0x10 gives
  // 17, which keeps both. 0x40 becomes 32 and 0x80 becomes 64, each one bit lower.
  for (const Case& c :
       {Case{0x4 | 0x1, 4}, Case{0x1 | 0x10, 17}, Case{0x40, 32}, Case{0x80, 64}, Case{0, 0}}) {
    Archive archive;
    archive.admin = c.admin;
    RecordServer server(archive.handler());
    CsvServer* s = LogOn(server);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.type, CsvGetUserInfo(s)->UserType) << c.admin;
    CsvLogoff(s, 0);
  }
}

TEST_F(ComTest, UserInformationIsCutToItsFieldsAndKeptOnSuccess) {
  Archive archive;
  archive.extra[XPORT_USER_UPDATE] = [](const ArcXPortRequest&, comtest::Answer& a) {
    a.Add(XPORT_USER_UPDATE);
  };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  // Both texts are longer than their fields: of 200 characters of the name 60 remain, and of 100
  // of the telephone number 32.
  const std::string long_name(200, 'n');
  const std::string long_phone(100, '5');
  CsvSetPassword(s, "kept");
  // A copy of the stored hash, taken before the update, to show afterwards that the session still
  // holds the same one although the request went out with an empty password.
  const std::string hash = Priv(s)->User.passwd;
  CsvUserInfo info{};
  info.pName = const_cast<char*>(long_name.c_str());
  info.pTelephoneNumber = const_cast<char*>(long_phone.c_str());
  info.pUserID = const_cast<char*>("MALLORY");  // never changed
  ASSERT_EQ(CSV_RC_OKAY, CsvChangeUserInfo(s, &info).RC);
  EXPECT_EQ(std::string(60, 'n'), CsvGetUserInfo(s)->pName);
  EXPECT_EQ(std::string(32, '5'), CsvGetUserInfo(s)->pTelephoneNumber);
  EXPECT_STREQ("BOB", CsvGetUserInfo(s)->pUserID);
  EXPECT_EQ(hash, Priv(s)->User.passwd);  // kept for the gateway, never sent
  CsvLogoff(s, 0);
  server.Stop();
  const ArcUser* sent = server.Last(XPORT_USER_UPDATE)->parms.UserUpdate.user;
  ASSERT_NE(nullptr, sent);
  EXPECT_EQ(std::string(60, 'n'), sent->name);
  EXPECT_STREQ("", sent->passwd);
  EXPECT_EQ(0, server.Last(XPORT_USER_UPDATE)->parms.UserUpdate.new_pass);
}

}  // namespace
