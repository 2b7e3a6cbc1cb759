// Server settings and queries: connection switches and their process defaults, the support
// and operating-system tables, the password hash against crypt(3), the folder list's order
// and name conditions, the user's groups, a file of the server, and the hit and document
// forms on hand-made hit and document records.
#include <crypt.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "com_fixture.h"

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::ComTest;
using comtest::LogOn;
using comtest::Priv;
using comtest::RecordServer;

// A folder-list answer with one folder per name, then the end of the list (a response
// without a folder).
comtest::Handler Folders(std::vector<std::string> names) {
  // The names are captured by value, because the handler runs long after the caller's vector is
  // gone.
  return [names](const ArcXPortRequest& req, Answer& a) {
    for (const std::string& n : names) {
      // calloc leaves the fields not set here at zero, among them the pointer to a migration
      // server. The name is copied without a length check, so test names must fit the field.
      auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
      std::strcpy(f->name, n.c_str());
      a.Add(req.func).parms.FolderQuery.folder = f;
    }
    a.Add(req.func);
  };
}

// Reads the session's folder list from first to last, so a comparison with the result checks both
// the content and the order.
std::vector<std::string> FolderNames(CsvServer* s) {
  std::vector<std::string> out;
  for (auto* f = Priv(s)->pFolderFirst; f != nullptr; f = f->pNext) out.push_back(f->Name);
  return out;
}

// With a null session the switches write to the flag words in g_Csv, which later logons start
// from; with a session they touch that session's connection record alone.
TEST_F(ComTest, SwitchesWithoutASessionSetTheProcessDefaults) {
  CsvSetServerDisconnectMode(nullptr, 0);
  CsvSetServerCompressionMode(nullptr, 1, 0, 0);
  EXPECT_EQ(0x80000000u, g_Csv.ConnectionFlags1.load());
  EXPECT_EQ(0x400u, g_Csv.ConnectionFlags2.load());
  CsvSetServerCompressionMode(nullptr, 0, 1, 1);
  CsvSetServerDebugMode(nullptr, 1);
  CsvSetServerSingleNodeLogin(nullptr, 1);
  // The whole word is compared, so this also shows what is gone: 0x80000000 and 0x400 from the
  // first compression call are cleared again, and 0x1 is still off because the disconnect mode was
  // set to 0.
  EXPECT_EQ(0x80000u | 0x40000u, g_Csv.ConnectionFlags1.load());
  EXPECT_EQ(0x8u, g_Csv.ConnectionFlags2.load());
  CsvSetServerDisconnectMode(nullptr, 1);
  // A logon naming a host takes them over.
  Archive archive;
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  const ArcConnectInfo& ci = CsvGetSpecialServerInfo(s)->con_info;
  // Masked to the three bits under test, since the logon may set others. 0x1 comes from the
  // disconnect mode, which was set back to 1 just before.
  EXPECT_EQ(0x80000u | 0x40000u | 0x1u, ci.flags1 & (0x80000u | 0x40000u | 0x1u));
  EXPECT_NE(0u, ci.flags2 & 0x8u);
  // Now the session is given, so the debug bit 0x40000 goes out in its connection record, seen
  // through the reference ci, while the process default keeps it.
  CsvSetServerDebugMode(s, 0);
  EXPECT_EQ(0u, ci.flags1 & 0x40000u);
  EXPECT_NE(0u, g_Csv.ConnectionFlags1.load() & 0x40000u);
  CsvLogoff(s, 0);
}

TEST_F(ComTest, SupportAndOperatingSystemTables) {
  Archive archive;
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ArcServer* a = CsvGetSpecialServerInfo(s);
  // The tests write straight into the session's server record, which the support queries read at
  // each call. With a null hit they ask about the session's own server.
  a->support = 0;
  CsvHit* none = nullptr;
  // A mask of zero still answers yes for both kinds of notes, the hit-list print and BIGINT: their
  // bits take a feature away, while those of the features denied below grant one.
  EXPECT_TRUE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES));
  EXPECT_TRUE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_EXTERNAL_NOTES));
  EXPECT_TRUE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_PRINT_HITLIST));
  EXPECT_FALSE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL));
  EXPECT_FALSE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS));
  EXPECT_FALSE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_IMAGE_ANNOTATIONS));
  EXPECT_TRUE(CsvServerSupport(s, CSV_SERVER_SUPPORT_BIGINT));
  EXPECT_FALSE(CsvServerSupport(s, CSV_SERVER_SUPPORT_DATABASE_ORACLE));
  // With bits set the answers turn round: private notes and BIGINT are now refused, while server
  // print, image annotations and OSTRA are granted.
  a->support = 0x40 | 0x400 | 0x8 | 0x200 | 0x1;
  EXPECT_TRUE(CsvServerSupport(s, CSV_SERVER_SUPPORT_DATABASE_OSTRA));
  EXPECT_FALSE(CsvServerSupport(s, CSV_SERVER_SUPPORT_BIGINT));
  // A value outside the known kinds is answered with false.
  EXPECT_FALSE(CsvServerSupport(s, static_cast<CsvServerSupportTypes>(9)));
  EXPECT_FALSE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES));
  EXPECT_TRUE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL));
  EXPECT_TRUE(CsvServerHitSupport(s, none, CSV_SERVER_DOC_SUPPORT_IMAGE_ANNOTATIONS));

  struct Os {
    ArcOS arc;
    CsvOS csv;
  };
  // The last two entries are server systems without a counterpart on the client side, so they come
  // out as CSV_OS_UNKNOWN, just like ARC_OS_UNKNOWN itself.
  const Os table[] = {{ARC_OS_UNKNOWN, CSV_OS_UNKNOWN},
                      {ARC_OS_DURM, CSV_OS_DURM},
                      {ARC_OS_WINDOWS, CSV_OS_WINDOWS},
                      {ARC_OS_PELVO, CSV_OS_PELVO},
                      {ARC_OS_BRENTA_ZARN, CSV_OS_BRENTA_ZARN},
                      {ARC_OS_HPUX, CSV_OS_HPUX},
                      {ARC_OS_WIN32, CSV_OS_WIN32},
                      {ARC_OS_MIREL, CSV_OS_MIREL},
                      {ARC_OS_MACINTOSH, CSV_OS_MACINTOSH},
                      {ARC_OS_SUNOS_SPARC, CSV_OS_SUNOS_SPARC},
                      {ARC_OS_SUNOS_INTEL, CSV_OS_SUNOS_INTEL},
                      {ARC_OS_LINUX_INTEL, CSV_OS_LINUX_INTEL},
                      {ARC_OS_LINUX_STORV, CSV_OS_LINUX_STORV},
                      {ARC_OS_TORV, CSV_OS_TORV},
                      {ARC_OS_WINDOWS_NET, CSV_OS_UNKNOWN},
                      {ARC_OS_WIN95_ATM40, CSV_OS_UNKNOWN}};
  for (const Os& o : table) {
    a->os_srvr.os = o.arc;
    EXPECT_EQ(o.csv, CsvGetServerOS(s)) << o.arc;
  }
  EXPECT_STREQ("7.1.1.2", CsvGetProductVersionString());
  CsvLogoff(s, 0);
}

// The stored hash is crypt(3)'s for the password as cased by the server's rule, with a salt
// of crypt's alphabet; an EBCDIC server keeps it in its own page.
TEST_F(ComTest, PasswordHashIsCryptsOwn) {
  // One kind of server: its system mask, its code page, and the text that really goes into the
  // hash. Without 0x2 in the mask the password is raised to upper case first, so Secret7 is hashed
  // as SECRET7; with it the case is kept.
  struct Case {
    ArcSystemMask mask;
    uint32_t cp;
    const char* icu;  // the server page for ICU, null: Latin-1
    const char* hashed;
  };
  const Case cases[] = {
      {0, 819, nullptr, "SECRET7"},
      {0x2, 819, nullptr, "Secret7"},
      {0, 500, "ibm-500", "SECRET7"},
  };
  for (const Case& c : cases) {
    Archive archive;
    archive.mask = c.mask;
    archive.cp = c.cp;
    RecordServer server(archive.handler());
    CsvServer* s = LogOn(server);
    ASSERT_NE(nullptr, s);
    // The password is set anew in each round, so the checks also hold for a different salt, should
    // one be drawn.
    for (int round = 0; round < 3; ++round) {
      CsvSetPassword(s, "Secret7");
      std::string stored = Priv(s)->User.passwd;
      // A traditional crypt result has 13 characters: two of salt, then eleven of hash.
      ASSERT_EQ(13u, stored.size());
      if (c.icu != nullptr) {
        UErrorCode err = U_ZERO_ERROR;
        char latin[32] = {};
        // ucnv_convert takes the target page first and then the source page. The stored text is
        // brought back to Latin-1, as the salt check and the comparison with crypt need it in the
        // program's own characters.
        ucnv_convert("ISO-8859-1", c.icu, latin, sizeof latin, stored.data(),
                     static_cast<int32_t>(stored.size()), &err);
        ASSERT_TRUE(U_SUCCESS(err));
        // If the bytes were the same before and after, the hash would not have been stored in the
        // server's EBCDIC page at all.
        EXPECT_NE(stored, std::string(latin));
        stored = latin;
      }
      const std::string alphabet =
          "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
      EXPECT_NE(std::string::npos, alphabet.find(stored[0]));
      EXPECT_NE(std::string::npos, alphabet.find(stored[1]));
      struct crypt_data data {};
      // crypt puts the salt in front of its result, so hashing again with the first two stored
      // characters must give the full stored text.
      EXPECT_EQ(std::string(crypt_r(c.hashed, stored.substr(0, 2).c_str(), &data)), stored);
      EXPECT_EQ(0, CsvComparePassword(s, "Secret7")) << c.cp;
      // On a server that folds case, SECRET7 matches the stored Secret7 and the result is 0; with
      // mask 0x2 it must differ. Both sides are reduced to 0 or 1, because the sign and size of
      // the difference don't matter.
      EXPECT_EQ(c.mask == 0 ? 0 : 1, CsvComparePassword(s, "SECRET7") != 0) << c.mask;
      EXPECT_NE(0, CsvComparePassword(s, "Secret8"));
    }
    CsvLogoff(s, 0);
  }
}

TEST_F(ComTest, FolderListKeepsNameOrderWithoutRegardToCase) {
  Archive archive;
  archive.extra[XPORT_FOLDER_QUERY1] = Folders({"Beta", "alpha", "ALPHA"});
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  CsvRtn q = CsvFolderQuery(s);
  ASSERT_EQ(CSV_RC_OKAY, q.RC) << q.Msg.ID;
  // Names that differ only in case are both kept. Their order among themselves does not follow
  // arrival: ALPHA came after alpha and stands before it, while BETA, added further down, stands
  // after Beta.
  EXPECT_EQ((std::vector<std::string>{"ALPHA", "alpha", "Beta"}), FolderNames(s));
  EXPECT_EQ(3, Priv(s)->NumFolders);
  // A second query leaves a list that is there alone.
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderQuery(s).RC);
  // The handler is exchanged while the server runs, between two requests, so the next folder query
  // gets the new answer.
  archive.extra[XPORT_FOLDER_QUERY1] = Folders({"BETA"});
  // Beta is in the list already, yet BETA is asked for and added, so the check for a listed name
  // minds the case although the sort order does not.
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderQueryByName(s, "BETA").RC);
  EXPECT_EQ((std::vector<std::string>{"ALPHA", "alpha", "Beta", "BETA"}), FolderNames(s));
  // A name already listed asks nothing.
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderQueryByName(s, "alpha").RC);
  CsvLogoff(s, 0);
  server.Stop();
  int queries = 0;
  for (uint32_t f : server.Funcs()) queries += f == XPORT_FOLDER_QUERY1;
  // One query for the first full list and one for BETA. The repeated full query and the name alpha
  // were answered from the list.
  EXPECT_EQ(2, queries);
}

TEST_F(ComTest, FolderByNameSendsOneLiteralOrALikeAfterEmptyingTheList) {
  Archive archive;
  archive.extra[XPORT_FOLDER_QUERY1] = Folders({"Zeta"});
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderQuery(s).RC);
  archive.extra[XPORT_FOLDER_QUERY1] = Folders({"O'Brien"});
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderQueryByName(s, "O'Brien").RC);
  // A plain name is added to the list that is there, so Zeta stays. The pattern below, with its
  // percent sign, empties the list first and leaves just the folders it brought.
  EXPECT_EQ((std::vector<std::string>{"O'Brien", "Zeta"}), FolderNames(s));
  archive.extra[XPORT_FOLDER_QUERY1] = Folders({"Invoices", "Inventory"});
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderQueryByName(s, "In%").RC);
  EXPECT_EQ((std::vector<std::string>{"Inventory", "Invoices"}), FolderNames(s));
  // An empty set of names sends the end of the list alone, as a server does that finds no such
  // folder.
  archive.extra[XPORT_FOLDER_QUERY1] = Folders({});
  CsvRtn none = CsvFolderQueryByName(s, "Nothing");
  EXPECT_EQ(CSV_RC_OKAY, none.RC);  // the list is not empty
  // The same query without a match is an error once the list is empty, so the outcome depends on
  // what earlier queries left in it.
  CsvDestroyFoldersList(s);
  none = CsvFolderQueryByName(s, "Nothing");
  EXPECT_EQ(CSV_RC_MISC_ERROR, none.RC);
  EXPECT_EQ(CSV_MSG_INVALID_FOLDER_NAME, none.Msg.ID);
  CsvLogoff(s, 0);
  server.Stop();
  std::vector<std::string> conditions;
  for (const auto& r : server.Received()) {
    if (r->func == XPORT_FOLDER_QUERY1) {
      const char* fold = r->parms.FolderQuery.fold;
      // The full query sends no name condition; a null pointer is noted as an empty text, so that
      // it keeps its place in the sequence.
      conditions.push_back(fold != nullptr ? fold : "");
      // The first number is the user's own id, 42, as the logon returned it.
      EXPECT_STREQ("IN (42, 80001)", r->parms.FolderQuery.ids);
    }
  }
  // The apostrophe in O'Brien is doubled so that it does not end the SQL literal. Nothing is asked
  // for twice, since a name that was not found is not remembered.
  EXPECT_EQ((std::vector<std::string>{"", "IN ('O''Brien')", "LIKE 'In%'", "IN ('Nothing')",
                                      "IN ('Nothing')"}),
            conditions);
}

TEST_F(ComTest, TheUsersGroupsAreAskedOnce) {
  Archive archive;
  archive.extra[XPORT_GROUP_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    for (const char* n : {"CLERKS", "AUDIT"}) {
      auto* g = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
      std::strcpy(g->name, n);
      std::strcpy(g->desc, "desc");
      a.Add(req.func).parms.GroupQuery.group = g;
    }
    // Closes the group list; without it the client would go on waiting for further groups.
    a.End(req.func);
  };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  CsvNum n = 0;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumGroupsForUser(s, &n).RC);
  EXPECT_EQ(2, n);
  // The second call takes the count from the groups kept in the session, as the single group query
  // counted at the end shows.
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumGroupsForUser(s, &n).RC);
  EXPECT_EQ(2, n);
  // The caller provides one element for each group, so the count has to be fetched before the
  // names.
  CsvGroupName names[2] = {};
  CsvGetGroupNamesForUser(s, names);
  EXPECT_STREQ("CLERKS", names[0].pName);
  EXPECT_STREQ("AUDIT", names[1].pName);
  CsvSetCurrentGroupNameForUser(s, "AUDIT");
  ASSERT_NE(nullptr, Priv(s)->pClientGroupCurrent);
  EXPECT_STREQ("AUDIT", Priv(s)->pClientGroupCurrent->pArcGroup->name);
  // Group names are matched with regard to case. A name that matches no group does not leave AUDIT
  // in place but clears the current group.
  CsvSetCurrentGroupNameForUser(s, "audit");
  EXPECT_EQ(nullptr, Priv(s)->pClientGroupCurrent);
  CsvLogoff(s, 0);
  server.Stop();
  int queries = 0;
  for (uint32_t f : server.Funcs()) queries += f == XPORT_GROUP_QUERY;
  EXPECT_EQ(1, queries);
  // The group query identifies the user by the numeric id in text form, not by the name BOB.
  EXPECT_STREQ("42", server.Last(XPORT_GROUP_QUERY)->parms.GroupQuery.usr);
}

using comtest::HandMadeHit;

TEST_F(ComTest, HitFormsReadTheServerOfTheHitsGroup) {
  Archive archive;
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  HandMadeHit h;
  // A stand-alone migration server on the stack with only the fields these calls read: the support
  // mask, the V2 mark and the user's name.
  ArcMigrServer migr{};
  migr.xqtorvv2 = 1;
  migr.srvr.support = 0x8;
  std::strcpy(migr.srvr.user.name, "Remote Bob");
  CsvSetServerLastUsed(s, 1234);
  EXPECT_EQ(1234, CsvGetServerLastUsed(s));
  // Own server first.
  Priv(s)->Server.support = 0;
  EXPECT_FALSE(CsvServerHitSupport(s, h.get(), CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL));
  EXPECT_FALSE(CsvHitIsFromXQTorvV2Server(h.get()));
  CsvUserInfo info{};
  CsvRetrieveUserInfoForHit(s, h.get(), &info);
  EXPECT_STREQ("Bob Smith", info.pName);
  // From here on the hit's group belongs to the migration server, and the same three calls read
  // its record in place of the session's.
  h.ag.migr_srvr = &migr;
  EXPECT_TRUE(CsvServerHitSupport(s, h.get(), CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL));
  EXPECT_TRUE(CsvHitIsFromXQTorvV2Server(h.get()));
  CsvRetrieveUserInfoForHit(s, h.get(), &info);
  EXPECT_STREQ("Remote Bob", info.pName);
  // Taken off before the logoff, so that no cleanup comes across a server record that lives on
  // this test's stack.
  h.ag.migr_srvr = nullptr;
  CsvLogoff(s, 0);
}

TEST_F(ComTest, ServerLookupTimeOutAndLogId) {
  Archive archive;
  RecordServer server(archive.handler());
  CsvServer* s = nullptr;
  ASSERT_EQ(CSV_RC_OKAY,
            CsvLogon("archive", "127.0.0.1", "bob", "pw", 'T', server.port(), nullptr, &s).RC);
  // The user id the server returned, without regard to case unless the server minds it.
  EXPECT_EQ(s, CsvGetServer("127.0.0.1", "bob"));
  // The host must match as well, whatever the user id. The lookup goes by host address here; the
  // session's server name is archive.
  EXPECT_EQ(nullptr, CsvGetServer("127.0.0.2", "BOB"));
  // Bit 0x1 makes user ids case-sensitive. The session holds BOB as the server returned it, so the
  // bob used for the logon no longer finds it.
  Priv(s)->Server.system->sys_mask = 0x1;
  EXPECT_EQ(nullptr, CsvGetServer("127.0.0.1", "bob"));
  EXPECT_EQ(s, CsvGetServer("127.0.0.1", "BOB"));
  EXPECT_TRUE(CsvGetUseridCaseSensitivity(s));
  EXPECT_EQ(99, CsvGetLogId(s));
  CsvSetLogId(s, 7);
  EXPECT_EQ(7, CsvGetLogId(s));
  CsvSetServerNoTimeOut(s);
  // No time-out is expressed as the latest possible time of last use, so the time-out check needs
  // no flag of its own.
  EXPECT_EQ(INT64_MAX, CsvGetServerLastUsed(s));
  EXPECT_FALSE(CsvServerHasTimedout(s));
  // Nothing runs that could be cancelled: a running hit-list sort is told to stop.
  Priv(s)->HitlistSortInProgress = 1;
  CsvCancelOperation(s);
  EXPECT_TRUE(Priv(s)->HitlistSortCancelled);
  CsvLogoff(s, 0);
}

TEST_F(ComTest, FoldersOfAMigrationServerAndOfAnApplicationGroup) {
  ArcMigrServer migr{};
  std::strcpy(migr.srvr.name, "OLDARC");
  Archive archive;
  archive.extra[XPORT_FOLDER_QUERY1] = [](const ArcXPortRequest& req, Answer& a) {
    a.Add(req.func);
  };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  std::strcpy(f->name, "Claims");
  f->migr_srvr = &migr;
  // Called directly, as the folder query would for each folder that arrives; 0 means go on. The
  // list keeps the folder, so it is allocated on the heap while the migration server is not.
  EXPECT_EQ(0, FolderQueryCallback(Priv(s), f));
  ArcApplGroup ag{};
  ag.agid = 12;
  std::strcpy(ag.name, "Letters");
  std::strcpy(ag.desc, "All letters");
  // An application group is turned into a folder of its own: agid 12 becomes fid, and name and
  // description are taken over. It joins the list without displacing Claims.
  ASSERT_EQ(CSV_RC_OKAY, CsvSpecialFolderQuery(s, &ag).RC);
  // A folder of a migration server is shown with the server's name in brackets, which tells it
  // apart from a folder of the same name elsewhere.
  EXPECT_EQ((std::vector<std::string>{"Claims (OLDARC)", "Letters"}), FolderNames(s));
  EXPECT_EQ(12, Priv(s)->pFolderLast->pArcFolderOrig->fid);
  EXPECT_STREQ("All letters", Priv(s)->pFolderLast->pArcFolderOrig->desc);
  // The logoff frees the folders, and the migration server is a local variable, so the link is cut
  // first.
  Priv(s)->pFolderFirst->pArcFolderOrig->migr_srvr = nullptr;
  CsvLogoff(s, 0);
}

TEST_F(ComTest, GroupsAndUserOfAHitsServerAreLoadedOnce) {
  Archive archive;
  archive.extra[XPORT_GROUP_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    auto* g = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
    std::strcpy(g->name, "CLERKS");
    a.Add(req.func).parms.GroupQuery.group = g;
    a.End(req.func);
  };
  // The printer list is answered as an empty one, so a request for printers made along with the
  // groups comes to an end.
  archive.extra[XPORT_PRINTER_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    a.End(req.func);
  };
  archive.extra[XPORT_USER_UPDATE] = [](const ArcXPortRequest& req, Answer& a) { a.Add(req.func); };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  HandMadeHit h;
  CsvNum n = 0;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumGroupsForHit(s, h.get(), &n).RC);
  EXPECT_EQ(1, n);
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumGroupsForHit(s, h.get(), &n).RC);
  CsvGroupName name{};
  CsvGetGroupNamesForHit(s, h.get(), &name);
  EXPECT_STREQ("CLERKS", name.pName);
  CsvSetCurrentGroupNameForHit(s, h.get(), "CLERKS");
  // For a hit the current group points to a slot inside the session, ClientGroupForDoc, and not to
  // an entry of the user's own group list. An unknown name sets the pointer to null.
  ASSERT_EQ(&Priv(s)->ClientGroupForDoc, Priv(s)->pClientGroupCurrent);
  EXPECT_STREQ("CLERKS", Priv(s)->ClientGroupForDoc.pArcGroup->name);
  CsvSetCurrentGroupNameForHit(s, h.get(), "NOBODY");
  EXPECT_EQ(nullptr, Priv(s)->pClientGroupCurrent);
  // The user record of the hit's server gets the change on the server only.
  const std::string dept(80, 'd');
  // Only the department is given. Its 80 characters are cut to 60 in the request, as the last
  // check shows.
  CsvUserInfo info{};
  info.pDept = const_cast<char*>(dept.c_str());
  ASSERT_EQ(CSV_RC_OKAY, CsvUpdateUserInfoForHit(s, h.get(), &info).RC);
  // The session's own user record stays as it was, in contrast to CsvChangeUserInfo, which takes
  // the new values over on success.
  EXPECT_STREQ("", Priv(s)->User.dept);
  CsvLogoff(s, 0);
  server.Stop();
  int group_queries = 0;
  for (uint32_t f : server.Funcs()) group_queries += f == XPORT_GROUP_QUERY;
  EXPECT_EQ(1, group_queries);
  EXPECT_EQ(std::string(60, 'd'), server.Last(XPORT_USER_UPDATE)->parms.UserUpdate.user->dept);
}

// A global counter, since the yield callback has no parameter through which a test could pass its
// own.
int yields = 0;
void CountYield() { ++yields; }

TEST_F(ComTest, TheYieldCallbackRunsUnlessIgnored) {
  // The document and search operations install the caller's yield callback.
  CsSetYieldControlCallback(CountYield);
  yields = 0;
  EXPECT_EQ(0, CsYieldControlCallback());
  // Another thread's request pumps its own callback, never this one's.
  std::thread other([] {
    EXPECT_EQ(nullptr, CsGetYieldControlCallback());
    EXPECT_EQ(0, CsYieldControlCallback());
  });
  // Joining first makes the read of yields safe from a race and proves that the other thread added
  // nothing: the count is still the 1 from this thread's call.
  other.join();
  EXPECT_EQ(1, yields);
  // The callback stays installed but is skipped, and the call still returns 0, so callers go on as
  // if it had run.
  CsvSetIgnoreYieldControlCallback(1);
  EXPECT_EQ(0, CsYieldControlCallback());
  EXPECT_EQ(1, yields);
  CsvSetIgnoreYieldControlCallback(0);
  // Removes the callback again, so that later tests on this thread don't run it. Without a
  // callback the call returns 0 as well.
  CsSetYieldControlCallback(nullptr);
  EXPECT_EQ(0, CsYieldControlCallback());
  EXPECT_EQ(1, yields);
}

TEST_F(ComTest, CharacterRoutinesOfCriteria) {
  const char* next = nullptr;
  // The match ignores case, t against T, and on success next points just past the matched
  // character. An empty text never matches.
  EXPECT_EQ(1, CsShorthandCharacter("t-1", "T", &next));
  EXPECT_EQ('-', *next);
  EXPECT_EQ(0, CsShorthandCharacter("x", "T", &next));
  EXPECT_EQ(0, CsShorthandCharacter("", "T", &next));
  const char* set = "abc";
  // The result is the place inside the set, not inside the text: b is found at offset 1 of abc.
  EXPECT_EQ(set + 1, CsCharInSet("b", set));
  EXPECT_EQ(nullptr, CsCharInSet("z", set));
}

}  // namespace

namespace {

// What a file's callback received, and the piece after which it answers false (0: never).
struct FileSink {
  std::string data;
  int pieces = 0;
  int stop_after = 0;
  // Stays true once any piece came with a folder, so a single check at the end covers all pieces.
  bool folder_given = false;
};
// The callback has no parameter for the caller's own data, so it can reach its sink only through a
// global, which is reset before each case.
FileSink file_sink;

CsvBool TakeFilePiece(CsvFolder* pFolder, char* pData, unsigned int DataLen) {
  file_sink.folder_given |= pFolder != nullptr;
  file_sink.data.append(pData, DataLen);
  ++file_sink.pieces;
  // The current piece has been counted and stored already. With stop_after 1 the first call gives
  // 1 < 1, false, so exactly that piece is kept; with 0 the answer is always true.
  return file_sink.stop_after == 0 || file_sink.pieces < file_sink.stop_after;
}

TEST_F(ComTest, AFileArrivesInPiecesAndAFalseAnswerCancels) {
  Archive archive;
  archive.extra[XPORT_FILE_GET] = [](const ArcXPortRequest& req, Answer& a) {
    for (const char* piece : {"first,", "second,", "third"}) {
      ArcXPortRespFileGet& r = a.Add(req.func).parms.FileGet;
      r.buf = strdup(piece);
      // The length without the terminating zero; the callback appends by length, so a zero counted
      // here would turn up inside the joined text.
      r.size = static_cast<uint32_t>(std::strlen(piece));
      r.comp_type = 'D';
    }
    // A response without a buffer ends the file. It adds no piece of text, so the full result is
    // just the three pieces joined.
    a.Add(req.func).parms.FileGet.comp_type = 'D';
  };
  RecordServer server(archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  struct Case {
    int stop_after;
    CsvRC rc;
    const char* data;
  };
  // The same server answers twice in one session, so the second case starts after a complete
  // transfer. The cancelled one returns CSV_RC_CANCEL with just the first piece delivered.
  for (const Case& c :
       {Case{0, CSV_RC_OKAY, "first,second,third"}, Case{1, CSV_RC_CANCEL, "first,"}}) {
    SCOPED_TRACE(c.stop_after);
    file_sink = FileSink{};
    file_sink.stop_after = c.stop_after;
    EXPECT_EQ(c.rc, CsvGetFile(s, "motd.txt", TakeFilePiece).RC);
    EXPECT_EQ(c.data, file_sink.data);
    EXPECT_FALSE(file_sink.folder_given);
    // The session holds the callback only during the transfer and must drop it on success and on
    // cancel alike, or a later request could call it by mistake.
    EXPECT_EQ(nullptr, Priv(s)->pDataCallback);
  }
  CsvLogoff(s, 0);
  server.Stop();
  const ArcXPortRequest* get = server.Last(XPORT_FILE_GET);
  ASSERT_NE(nullptr, get);
  EXPECT_STREQ("motd.txt", get->parms.FileGet.file);
}

}  // namespace
