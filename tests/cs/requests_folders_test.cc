// Folder and application-group requests: the network road byte-checked by the scripted
// server at a current and an older level, the local road's rights and database calls in
// order, and the application restriction of an opened folder run in SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "client_fixture.h"
#include "command_path.h"
#include "folders_internal.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "vekxq.h"

namespace {

using clienttest::Conn;
using clienttest::ResponseHeader;
using clienttest::ScriptedServer;
using requeststest::Session;
using vek::sadb::testing::Organisation;

// ---- Network road ------------------------------------------------------------------------

struct NetCase {
  // Label printed when an expectation of this case fails.
  const char* what;
  // Version flags written into the server record before the request is made; 0 stands for a peer
  // with none of the newer levels.
  ArcConnectFlags2 flags2;
  uint32_t sent;  // the code the peer sees
};

// Runs one and the same query against both peers. The caller passes the same arguments each time,
// and the flags alone decide which request code goes out and whether the extra word follows the
// texts.
TEST(FolderRequestsNetwork, FolderQuerySendsItsCodeAndTextsAtEachLevel) {
  const NetCase cases[] = {
      {"current peer", clienttest::kFlags2All, XPORT_FOLDER_QUERY1},
      {"peer below 2219", 0, XPORT_FOLDER_QUERY},
  };
  for (const NetCase& c : cases) {
    clienttest::ServerRecord rec(0);
    rec.srvr->con_info.flags2 = c.flags2;
    // Read after flags2 has been set, so that the scripted answer is encoded for the peer this
    // case describes.
    const uint32_t levels = rec.levels();
    clienttest::Wire want = clienttest::RequestHeader(rec.get(), c.sent);
    want.Str("IN (5)").Str("= 'G'").Str("= 'F'");
    // The newer code carries one more word after the three texts; under the older code the request
    // ends with the folder text.
    if (c.sent == XPORT_FOLDER_QUERY1) want.W(0x01000000u);
    ArcXPortResponse resp{};
    resp.rc = ARCCS_OKAY;
    resp.func = static_cast<ArcXPortFunc>(c.sent);
    const clienttest::Bytes answer = clienttest::EncodeResponse(resp, levels);
    // The server has to exist before the request is made: its port is known only now and is copied
    // into the record that the call connects with.
    ScriptedServer server({requeststest::OneExchange(want, answer)});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    uint32_t remaining = 7;
    EXPECT_EQ(ARCCS_OKAY,
              ArcCS_FolderQuery(rec.get(), "IN (5)", "= 'G'", "= 'F'", 1, &remaining, nullptr))
        << c.what;
    server.Join();
  }
}

// Runs the four deletes at both ends of the level range and expects the same code and the same
// keys in both. The peer answers ARCCS_PERMISSIONS rather than ARCCS_OKAY, so a call that returned
// success without reading the reply would fail here.
TEST(FolderRequestsNetwork, ChangesSendTheirCodeAndKeys) {
  struct Case {
    const char* what;
    uint32_t code;
    // Makes the call under test on the given server record.
    std::function<ArcCS(ArcServer*)> run;
    // Appends the expected arguments to a wire that already holds the request header, in the order
    // in which they are sent.
    std::function<void(clienttest::Wire&)> args;
  };
  const Case cases[] = {
      {"folder delete", XPORT_FOLDER_DELETE, [](ArcServer* s) { return ArcCS_FolderDelete(s, 12); },
       [](clienttest::Wire& w) { w.I(12); }},
      {"entry delete", XPORT_FOLDER_ID_DELETE,
       [](ArcServer* s) { return ArcCS_FolderIdDelete(s, 12, 80001); },
       [](clienttest::Wire& w) { w.I(12).I(80001); }},
      {"group link delete", XPORT_FOLDER_APPLGROUP_DELETE,
       [](ArcServer* s) { return ArcCS_FolderApplGroupDelete(s, 12, 3, 4); },
       [](clienttest::Wire& w) { w.I(12).I(3).I(4); }},
      {"group entry delete", XPORT_APPLGROUP_ID_DELETE,
       [](ArcServer* s) { return ArcCS_ApplGroupIdDelete(s, 3, 80001); },
       [](clienttest::Wire& w) { w.I(3).I(80001); }},
  };
  for (const Case& c : cases) {
    for (ArcConnectFlags2 f2 : {clienttest::kFlags2All, ArcConnectFlags2{0}}) {
      clienttest::ServerRecord rec(0);
      rec.srvr->con_info.flags2 = f2;
      const uint32_t levels = rec.levels();
      clienttest::Wire want = clienttest::RequestHeader(rec.get(), c.code);
      c.args(want);
      // The script reads want, c and levels by reference. All three are declared before the server
      // and so outlive it. The reply to these requests is a response header alone, with no body
      // after it.
      ScriptedServer server({[&](Conn& conn) {
        conn.ExpectRecord(1, want);
        conn.SendRecord(1, ResponseHeader(ARCCS_PERMISSIONS, c.code, levels));
      }});
      rec.srvr->con_info.u.net.u.tcpip.port = server.port();
      EXPECT_EQ(ARCCS_PERMISSIONS, c.run(rec.get())) << c.what;
      server.Join();
    }
  }
}

// Sends whole records instead of bare keys. The request code is the same at both levels; what may
// differ is the encoding of the record, so the expected bytes are produced with the levels of the
// peer in the case.
TEST(FolderRequestsNetwork, RecordsTravelAsThePeerLevelCodesThem) {
  struct Case {
    const char* what;
    uint32_t code;
    std::function<ArcCS(ArcServer*)> run;
    // Takes the levels as well, because the record inside the arguments is encoded by them.
    std::function<void(clienttest::Wire&, uint32_t levels)> args;
  };
  ArcFolder folder{};
  folder.fid = 12;
  std::strcpy(folder.name, "Invoices");
  std::strcpy(folder.desc, "paid and unpaid");
  ArcApplGroup group{};
  group.agid = 3;
  std::strcpy(group.name, "G");
  ArcAppl appl{};
  appl.aid = 4;
  std::strcpy(appl.name, "A");
  // A record is sent as an optional value: a presence mark first, then the encoded bytes. Leaving
  // out the mark would shift all that follows it.
  const auto opt = [](clienttest::Wire& w, const clienttest::Bytes& rec) {
    w.Present().Append(rec);
  };
  const Case cases[] = {
      {"folder add", XPORT_FOLDER_ADD, [&](ArcServer* s) { return ArcCS_FolderAdd(s, &folder); },
       [&](clienttest::Wire& w, uint32_t l) {
         opt(w, vek::xdr::testing::Encode(ArcXDR_ArcFolder, folder, l));
       }},
      {"folder update", XPORT_FOLDER_UPDATE,
       [&](ArcServer* s) { return ArcCS_FolderUpdate(s, &folder); },
       [&](clienttest::Wire& w, uint32_t l) {
         opt(w, vek::xdr::testing::Encode(ArcXDR_ArcFolder, folder, l));
       }},
      {"group add", XPORT_APPLGROUP_ADD,
       [&](ArcServer* s) { return ArcCS_ApplGroupAdd(s, &group, 9); },
       [&](clienttest::Wire& w, uint32_t l) {
         opt(w, vek::xdr::testing::Encode(ArcXDR_ArcApplGroup, group, l));
         // The 9 comes after the group record, whereas the application requests below put the
         // group number 3 before theirs.
         w.I(9);
       }},
      {"application add", XPORT_APPL_ADD, [&](ArcServer* s) { return ArcCS_ApplAdd(s, 3, &appl); },
       [&](clienttest::Wire& w, uint32_t l) {
         w.I(3);
         opt(w, vek::xdr::testing::Encode(ArcXDR_ArcAppl, appl, l));
       }},
      {"application update", XPORT_APPL_UPDATE,
       [&](ArcServer* s) { return ArcCS_ApplUpdate(s, 3, &appl); },
       [&](clienttest::Wire& w, uint32_t l) {
         w.I(3);
         opt(w, vek::xdr::testing::Encode(ArcXDR_ArcAppl, appl, l));
       }},
      {"application delete", XPORT_APPL_DELETE,
       [](ArcServer* s) { return ArcCS_ApplDelete(s, 3, 4); },
       [](clienttest::Wire& w, uint32_t) { w.I(3).I(4); }},
  };
  for (const Case& c : cases) {
    for (ArcConnectFlags2 f2 : {clienttest::kFlags2All, ArcConnectFlags2{0}}) {
      clienttest::ServerRecord rec(0);
      rec.srvr->con_info.flags2 = f2;
      const uint32_t levels = rec.levels();
      clienttest::Wire want = clienttest::RequestHeader(rec.get(), c.code);
      c.args(want, levels);
      ArcXPortResponse resp{};
      // A refusal serves as the answer, so that the value the call returns can only have come from
      // the peer.
      resp.rc = ARCCS_PERMISSIONS;
      resp.func = static_cast<ArcXPortFunc>(c.code);
      const clienttest::Bytes answer = clienttest::EncodeResponse(resp, levels);
      ScriptedServer server({requeststest::OneExchange(want, answer)});
      rec.srvr->con_info.u.net.u.tcpip.port = server.port();
      EXPECT_EQ(ARCCS_PERMISSIONS, c.run(rec.get())) << c.what << " " << f2;
      server.Join();
    }
  }
}

// The middle case clears a single flag from the full set, which shows that this flag alone moves
// the request to the older code. The caller still passes the application text and still gets
// ARCCS_OKAY; the text is just not sent.
TEST(FolderRequestsNetwork, GroupQueryDropsTheApplicationFilterForOlderPeers) {
  const NetCase cases[] = {
      {"current peer", clienttest::kFlags2All, XPORT_APPLGROUP_QUERY1},
      {"peer below 7112", clienttest::kFlags2All & ~SRVR_FLAGS2_VERSION_7112,
       XPORT_APPLGROUP_QUERY},
      {"old peer", 0, XPORT_APPLGROUP_QUERY},
  };
  for (const NetCase& c : cases) {
    clienttest::ServerRecord rec(0);
    rec.srvr->con_info.flags2 = c.flags2;
    const uint32_t levels = rec.levels();
    clienttest::Wire want = clienttest::RequestHeader(rec.get(), c.sent);
    want.W(1).Str("IN (5)").Str("= 'G'");
    // The application text sits between the group name and the closing 12. When it is dropped, the
    // 12 follows the group name directly.
    if (c.sent == XPORT_APPLGROUP_QUERY1) want.Str("= 'A'");
    want.I(12);
    ArcXPortResponse resp{};
    resp.rc = ARCCS_OKAY;
    resp.func = static_cast<ArcXPortFunc>(c.sent);
    const clienttest::Bytes answer = clienttest::EncodeResponse(resp, levels);
    ScriptedServer server({requeststest::OneExchange(want, answer)});
    rec.srvr->con_info.u.net.u.tcpip.port = server.port();
    EXPECT_EQ(ARCCS_OKAY,
              ArcCS_ApplGroupApplQuery(rec.get(), 1, "IN (5)", "= 'G'", "= 'A'", 12, nullptr))
        << c.what;
    server.Join();
  }
}

// ---- Local road --------------------------------------------------------------------------

class LocalFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::SetOrganisation({});
    // The bracket looks the System Log group up at every outermost request: not the
    // request's own work.
    auto trace = [this](const std::string& what) {
      // rfind with position 0 can match only at the start, so it serves as a prefix test. Kept are
      // names beginning with ArcDB_, except Init and Term calls and those with Startup, Shutdown
      // or Cancel in the name. ArcDB_ApplGroupQuery is compared whole, so ArcDB_ApplGroupGetInfo,
      // for one, is still recorded.
      if (what != "ArcDB_ApplGroupQuery" && what.rfind("ArcDB_Init", 0) != 0 &&
          what.rfind("ArcDB_Term", 0) != 0 && what.rfind("ArcDB_", 0) == 0 &&
          what.find("Startup") == std::string::npos && what.find("Shutdown") == std::string::npos &&
          what.find("Cancel") == std::string::npos)
        calls_.push_back(what);
    };
    vek::sadb::testing::SetCallTrace(trace);
  }
  // The trace goes first because it holds a pointer to this fixture; a call traced after the
  // fixture is gone would write into a dead vector.
  void TearDown() override {
    vek::sadb::testing::SetCallTrace(nullptr);
    vek::sadb::testing::SetOrganisation({});
    vek::sadb::testing::Clear();
  }
  // Names of the calls that passed the filter, oldest first. They pile up over a whole test, so a
  // test that compares them case by case has to clear them itself.
  std::vector<std::string> calls_;
};

// Builds an organisation with folder 12 and its entries. An id of 5 gives two entries, the one for
// 5 with perms and a default entry (id 0) without rights; an id of 0 gives just the default entry,
// with perms; an id of -1 gives just the default entry without rights.
Organisation FolderWithEntry(ArcId id, ArcFolderIdPerms perms) {
  Organisation org;
  vek::sadb::testing::FolderRow f{};
  f.folder.fid = 12;
  std::strcpy(f.folder.name, "Invoices");
  org.folders.push_back(f);
  if (id >= 0) org.folder_ids.push_back({12, ArcIdFolder{id, perms, -1}});
  if (id != 0) org.folder_ids.push_back({12, ArcIdFolder{0, 0, -1}});
  return org;
}

// The session acts as user 5 and belongs to group 80001. Administrator bits and entry bits are
// separate sets: 0x2 as an administrator bit lets the session add folders but not change this one,
// while 0x2 in its entry lets it change this one but not add others. Adding depends on the
// administrator bits alone, since a new folder has no entries yet.
TEST_F(LocalFolders, RightsOfFolderChanges) {
  struct Case {
    const char* what;
    ArcUsrAdmin admin;
    ArcId entry_id;  // -1: no entry
    ArcFolderIdPerms perms;
    ArcCS update;
    ArcCS add;
  };
  const Case cases[] = {
      {"folder administrator", 0x4, -1, 0, ARCCS_OKAY, ARCCS_OKAY},
      {"system administrator", 0x10, -1, 0, ARCCS_OKAY, ARCCS_OKAY},
      {"own entry may change", 0, 5, 0x2, ARCCS_OKAY, ARCCS_PERMISSIONS},
      {"group entry may delete", 0, 80001, 0x4, ARCCS_OKAY, ARCCS_PERMISSIONS},
      {"open only", 0, 5, 0x1, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS},
      {"no entry", 0, -1, 0, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS},
      {"may add folders", 0x2, -1, 0, ARCCS_PERMISSIONS, ARCCS_OKAY},
  };
  for (const Case& c : cases) {
    // Set afresh for each case, because a successful add in the case before has left a further
    // folder and its entries behind.
    vek::sadb::testing::SetOrganisation(FolderWithEntry(c.entry_id, c.perms));
    Session s(c.admin);
    ArcFolder f{};
    f.fid = 12;
    std::strcpy(f.name, "Invoices");
    EXPECT_EQ(c.update, ArcCS_FolderUpdate(s.get(), &f)) << c.what;
    ArcFolder n{};
    std::strcpy(n.name, "New");
    EXPECT_EQ(c.add, ArcCS_FolderAdd(s.get(), &n)) << c.what;
  }
}

// The caller asks for default permissions 0x1. The default entry is stored with 0x10 added, giving
// 0x11, and the creator gets an entry of its own with 0xEF, which is the low eight bits without
// 0x10.
TEST_F(LocalFolders, AddWritesTheFolderThenDefaultAndCreatorEntries) {
  Session s(0x2);
  ArcFolder f{};
  std::strcpy(f.name, "New");
  f.id_info.id_perms = 0x1;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_FolderAdd(s.get(), &f));
  // The number is drawn first because the folder and both entries carry it. The folder itself is
  // written next, then the default entry, the fields, and last the entry of the creator.
  EXPECT_EQ((std::vector<std::string>{"ArcDB_GetNextFid", "ArcDB_FolderAdd", "ArcDB_FolderIdAdd",
                                      "ArcDB_FolderIdFldsAdd", "ArcDB_FolderIdAdd"}),
            calls_);
  // The added 0x10 shows up in the stored entry only; the record of the caller reads 0x1 again
  // after the call.
  EXPECT_EQ(0x1, f.id_info.id_perms);
  EXPECT_STREQ("ALICE", f.upd_userid);
  const Organisation org = vek::sadb::testing::GetOrganisation();
  // The organisation was empty at the start, so both entries come from this one call, and their
  // positions show the order of writing.
  ASSERT_EQ(2u, org.folder_ids.size());
  EXPECT_EQ(0, org.folder_ids[0].entry.id);
  EXPECT_EQ(0x11, org.folder_ids[0].entry.id_perms);
  EXPECT_EQ(5, org.folder_ids[1].entry.id);
  EXPECT_EQ(0xEF, org.folder_ids[1].entry.id_perms);
  EXPECT_EQ(-1, org.folder_ids[1].entry.hits);
}

// The session has no administrator bits and works on its own entry. With 0x8 in the stored
// permissions it may write the entry back unchanged (0x9 to 0x9) but may not widen it (0x9 to
// 0xF). Without 0x8 even an unchanged entry is refused (0x1 to 0x1).
TEST_F(LocalFolders, OwnEntryUpdateKeepsItsPermissions) {
  struct Case {
    ArcFolderIdPerms stored;
    ArcFolderIdPerms sent;
    ArcCS rc;
  };
  const Case cases[] = {
      {0x9, 0x9, ARCCS_OKAY}, {0x9, 0xF, ARCCS_PERMISSIONS}, {0x1, 0x1, ARCCS_PERMISSIONS}};
  for (const Case& c : cases) {
    vek::sadb::testing::SetOrganisation(FolderWithEntry(5, c.stored));
    Session s(0);
    ArcFolder f{};
    f.fid = 12;
    f.id_info = {5, c.sent, -1};
    EXPECT_EQ(c.rc, ArcCS_FolderIdUpdate(s.get(), &f, 5)) << c.stored << " " << c.sent;
  }
}

// Folder 12 gives the session an entry of 0x10, which lacks the open bit 0x1, so a plain session
// does not see it. Folder 13 has no entry for user 5, so its default entry decides, and 0x101
// includes the open bit. The folder administrator sees both.
TEST_F(LocalFolders, QueryListsOnlyFoldersTheSessionMayOpen) {
  Organisation org = FolderWithEntry(5, 0x10);
  vek::sadb::testing::FolderRow g{};
  g.folder.fid = 13;
  std::strcpy(g.folder.name, "Letters");
  org.folders.push_back(g);
  org.folder_ids.push_back({13, ArcIdFolder{0, 0x101, 100}});
  struct Case {
    ArcUsrAdmin admin;
    std::vector<std::string> names;
  };
  const Case cases[] = {{0, {"Letters"}}, {0x4, {"Invoices", "Letters"}}};
  for (const Case& c : cases) {
    vek::sadb::testing::SetOrganisation(org);
    Session s(c.admin);
    std::vector<std::string> names;
    // The callback captures nothing; it reaches the vector through pri_cb, which is handed to it
    // as its first argument.
    s.srvr->pri_cb = &names;
    // Starts at 0, so the 1 expected below must have been written by the call. It is the same for
    // one listed folder and for two, so it is not a count of the rows.
    uint32_t remaining = 0;
    ASSERT_EQ(ARCCS_OKAY,
              ArcCS_FolderQuery(s.get(), s.srvr->sec_id->ids, nullptr, nullptr, 1, &remaining,
                                [](void* pri, ArcFolder* f) {
                                  static_cast<std::vector<std::string>*>(pri)->push_back(f->name);
                                  return 1;
                                }));
    EXPECT_EQ(c.names, names) << c.admin;
    EXPECT_EQ(1u, remaining) << c.admin;
  }
}

// The session's default entry of folder 12 named `name`, under the permission exit of the
// tests' library, which answers N for a folder named "access=N".
TEST_F(LocalFolders, PermissionExitDecidesOnTheDefaultEntry) {
  // The stored default entry has permissions 0x1 and 100 hits. Answer 0 refuses the folder, answer
  // 1 leaves the entry as stored, and answers 2 and 3 replace it with 0xF1 or 0x1F1 and -1 hits.
  // The last case has a name that would be refused, and opens because the exit is not consulted.
  struct Case {
    const char* name;
    ArcConnectFlags2 flags2;
    ArcCS rc;
    ArcFolderIdPerms perms;
    int32_t hits;
  };
  const Case cases[] = {
      {"access=0", 0x800, ARCCS_PERMISSIONS, 0, 0}, {"access=1", 0x800, ARCCS_OKAY, 0x1, 100},
      {"access=2", 0x800, ARCCS_OKAY, 0xF1, -1},    {"access=3", 0x800, ARCCS_OKAY, 0x1F1, -1},
      {"access=0", 0, ARCCS_OKAY, 0x1, 100},  // switch off: the exit is not asked
  };
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUPERM, TEST_EXIT_LIB);
  for (const Case& c : cases) {
    Organisation org;
    vek::sadb::testing::FolderRow f{};
    f.folder.fid = 12;
    std::strcpy(f.folder.name, c.name);
    org.folders.push_back(f);
    org.folder_ids.push_back({12, ArcIdFolder{0, 0x1, 100}});
    vek::sadb::testing::SetOrganisation(org);
    Session s(0);
    s.srvr->con_info.flags2 = c.flags2;
    ArcFolder* opened = nullptr;
    EXPECT_EQ(c.rc, ArcCS_FolderGetInfo(s.get(), 12, nullptr, s.srvr->sec_id->ids, &opened))
        << c.name << " " << c.flags2;
    // The folder is asked for a second time through the list, which must come to the same decision
    // as the direct open: one row when it opened, none when it was refused.
    std::vector<std::string> listed;
    s.srvr->pri_cb = &listed;
    ASSERT_EQ(
        ARCCS_OKAY,
        ArcCS_FolderQuery(s.get(), s.srvr->sec_id->ids, nullptr, nullptr, 0, nullptr,
                          [](void* pri, ArcFolder* folder) {
                            static_cast<std::vector<std::string>*>(pri)->push_back(folder->name);
                            return 1;
                          }));
    EXPECT_EQ(c.rc == ARCCS_OKAY ? 1u : 0u, listed.size()) << c.name << " " << c.flags2;
    if (opened != nullptr) {
      EXPECT_EQ(c.perms, opened->id_info.id_perms) << c.name;
      EXPECT_EQ(c.hits, opened->id_info.hits) << c.name;
      EXPECT_STREQ(c.name, opened->name);
    }
    ArcCS_FolderFree(opened);
  }
  // The fixture does not touch the command path, so the test has to put it back itself; otherwise
  // later tests would run with the exit still set.
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUPERM, "");
}

// The session's default entry of group 3 named `name` (use, doc rights 0x1, a restriction),
// under the permission exit of the tests' library, which answers N for a group named
// "access=N"; the session's own entry is not put to the exit.
TEST_F(LocalFolders, PermissionExitDecidesOnTheGroupDefaultEntry) {
  // Answer 1 keeps the stored rights and restriction. Answers 2 and 7 both replace the rights with
  // 9, 113 and 115 and drop the restriction. The last two cases carry a name that the exit would
  // refuse, so their success shows that it was not asked.
  struct Case {
    const char* name;
    ArcConnectFlags2 flags2;
    ArcId entry_id;
    ArcCS rc;
    ArcApplGroupIdPerms id_perms;
    ArcDataPerms doc_perms;
    ArcDataPerms annot_perms;
    // Restriction expected on the opened group; null means that none may be left.
    const char* restriction;
  };
  const Case cases[] = {
      {"access=0", 0x800, 0, ARCCS_PERMISSIONS, 0, 0, 0, nullptr},
      {"access=1", 0x800, 0, ARCCS_OKAY, 0x1, 0x1, 0x2, "X = 1"},
      {"access=2", 0x800, 0, ARCCS_OKAY, 9, 113, 115, nullptr},
      {"access=7", 0x800, 0, ARCCS_OKAY, 9, 113, 115, nullptr},
      {"access=0", 0, 0, ARCCS_OKAY, 0x1, 0x1, 0x2, "X = 1"},      // switch off: not asked
      {"access=0", 0x800, 5, ARCCS_OKAY, 0x1, 0x1, 0x2, "X = 1"},  // own entry: not asked
  };
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUPERM, TEST_EXIT_LIB);
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + " " + std::to_string(c.flags2) + " entry " +
                             std::to_string(c.entry_id);
    Organisation org;
    vek::sadb::testing::GroupRow g{};
    g.group.agid = 3;
    std::strcpy(g.group.name, c.name);
    org.groups.push_back(g);
    // The restriction text is given beside the entry, whose own pointer stays null.
    org.group_ids.push_back({3, ArcIdApplGroup{c.entry_id, 0x1, 0x1, 0x2, nullptr}, "X = 1"});
    vek::sadb::testing::SetOrganisation(org);
    Session s(0);
    s.srvr->con_info.flags2 = c.flags2;
    ArcApplGroup* opened = nullptr;
    EXPECT_EQ(c.rc, ArcCS_ApplGroupGetInfo(s.get(), 3, s.srvr->sec_id->ids, &opened)) << what;
    std::vector<ArcIdApplGroup> listed;
    s.srvr->pri_cb = &listed;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_ApplGroupQuery(s.get(), 0, s.srvr->sec_id->ids, nullptr, 0,
                                               [](void* pri, ArcApplGroup* group) {
                                                 auto* out =
                                                     static_cast<std::vector<ArcIdApplGroup>*>(pri);
                                                 out->push_back(group->id_info);
                                                 // The copy is shallow, so its restriction would
                                                 // still point to text of the group passed to the
                                                 // callback. It is cleared so that no such pointer is
                                                 // kept after the callback returns.
                                                 out->back().q_restrict = nullptr;
                                                 return 1;
                                               }))
        << what;
    ASSERT_EQ(c.rc == ARCCS_OKAY ? 1u : 0u, listed.size()) << what;
    // Gathers the listed entry and the opened one, so that a single loop holds both roads to the
    // same rights. In a refused case both are missing and the loop has nothing to check.
    std::vector<ArcIdApplGroup> seen = listed;
    if (opened != nullptr) {
      EXPECT_STREQ(c.name, opened->name) << what;
      // Checked on the opened group only, because the listed copies have had their pointer
      // cleared.
      if (c.restriction == nullptr) {
        EXPECT_EQ(nullptr, opened->id_info.q_restrict) << what;
      } else {
        ASSERT_NE(nullptr, opened->id_info.q_restrict) << what;
        EXPECT_STREQ(c.restriction, opened->id_info.q_restrict) << what;
      }
      seen.push_back(opened->id_info);
    }
    for (const ArcIdApplGroup& e : seen) {
      EXPECT_EQ(c.id_perms, e.id_perms) << what;
      EXPECT_EQ(c.doc_perms, e.doc_perms) << what;
      EXPECT_EQ(c.annot_perms, e.annot_perms) << what;
    }
    ArcCS_ApplGroupFree(opened);
  }
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUPERM, "");
}

// ---- The application restriction -----------------------------------------------------------

// The rows of `sql_where` over three applications' documents, by name.
std::vector<std::string> Select(const std::string& where) {
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
  // Row b holds the application id B'Q, written with a doubled quote. The num column numbers the
  // rows 1 to 3 for the numeric aliases, and rows b and c both have Y = 2, so only the application
  // tells them apart.
  const char* setup =
      "CREATE TABLE docs (name TEXT, appid TEXT, num INTEGER, X INTEGER, Y INTEGER);"
      "INSERT INTO docs VALUES ('a', 'A', 1, 1, 0);"
      "INSERT INTO docs VALUES ('b', 'B''Q', 2, 0, 2);"
      "INSERT INTO docs VALUES ('c', 'C', 3, 0, 2);";
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, setup, nullptr, nullptr, nullptr));
  std::vector<std::string> out;
  const std::string sql = "SELECT name FROM docs WHERE " + where + " ORDER BY name";
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr)) << sql;
  // SQLite leaves the statement null when the text cannot be prepared. The expectation above then
  // reports the SQL and the result is simply empty; finalizing a null statement does nothing.
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Makes a field row with everything else zeroed and no aliases; the caller adds those where it
// needs them.
vek::sadb::testing::FieldRow Field(const char* name, ArcFieldType type, ArcFldMask mask) {
  vek::sadb::testing::FieldRow f{};
  std::strcpy(f.field.db_name, name);
  f.field.type = type;
  f.field.mask = mask;
  return f;
}

// Folder 12 linked to group 3 of applications 1, 2, 3 (aliases `a1`, `a2`, `a3` of the
// application-id field `field` of `type`), allowing 1 and 2; the session's group entry
// carries `old`.
Organisation OpenFixture(const char* field, ArcFieldType type, const char* a1, const char* a2,
                         const char* a3, const char* old) {
  Organisation org = FolderWithEntry(5, 0x1);
  vek::sadb::testing::GroupRow g{};
  g.group.agid = 3;
  std::strcpy(g.group.name, "G");
  // Comes first on purpose: it puts the application-id field at index 1, where the test looks for
  // its aliases.
  g.fields.push_back(Field("name", 'S', 0x1));
  vek::sadb::testing::FieldRow id = Field(field, type, ARC_FLD_APPL_ID);
  // All three aliases are stored, although the folder allows two applications. Opening the folder
  // has to cut the list down.
  id.aliases = {{a1, "one"}, {a2, "two"}, {a3, "three"}};
  g.fields.push_back(id);
  org.groups.push_back(g);
  org.group_ids.push_back({3, ArcIdApplGroup{5, 1, 1, 0, nullptr}, old});
  const char* aliases[] = {a1, a2, a3};
  for (int i = 0; i < 3; ++i) {
    vek::sadb::testing::ApplRow a{};
    a.agid = 3;
    // Application numbers start at 1, because in the links below 0 stands for the group itself.
    a.appl.aid = i + 1;
    std::snprintf(a.appl.name, sizeof a.appl.name, "app%d", i + 1);
    a.alias = aliases[i];
    org.appls.push_back(a);
  }
  // One link for the group as a whole, then one for each allowed application. Application 3 has no
  // link, which is what keeps its documents out.
  org.links.push_back({12, 3, 0, {}});
  org.links.push_back({12, 3, 1, {}});
  org.links.push_back({12, 3, 2, {}});
  return org;
}

// Judges the restriction by the rows it selects, not by its wording. With the old restriction "X =
// 1 OR Y = 2", row c satisfies Y = 2 and would be returned if the condition on the application
// were missing; the expected result is a and b only.
TEST_F(LocalFolders, OpenedFolderSelectsOnlyTheApplicationsItAllows) {
  struct Case {
    const char* what;
    const char* field;
    ArcFieldType type;
    const char* a1;
    const char* a2;
    const char* old;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"text aliases, no restriction", "appid", 'S', "A", "B'Q", "", {"a", "b"}},
      {"old restriction with OR", "appid", 'S', "A", "B'Q", "X = 1 OR Y = 2", {"a", "b"}},
      {"numeric aliases", "num", 'I', "1", "2", "", {"a", "b"}},
  };
  for (const Case& c : cases) {
    // The third alias matches row c in either column, C as text or 3 as a number, so that row
    // belongs to a real application the folder does not allow.
    vek::sadb::testing::SetOrganisation(
        OpenFixture(c.field, c.type, c.a1, c.a2, c.type == 'S' ? "C" : "3", c.old));
    Session s(0);
    ArcFolder* f = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_FolderGetInfo(s.get(), 12, nullptr, s.srvr->sec_id->ids, &f))
        << c.what;
    ASSERT_EQ(1, f->appl_grp_num) << c.what;
    const ArcApplGroup& g = f->appl_grps[0];
    EXPECT_EQ(2, g.appl_num) << c.what;
    // Set because the folder shows two of the three applications of the group.
    EXPECT_EQ(1, g.partial) << c.what;
    EXPECT_EQ(2, g.flds[1].alias_num) << c.what;
    ASSERT_NE(nullptr, g.id_info.q_restrict) << c.what;
    EXPECT_EQ(c.rows, Select(g.id_info.q_restrict)) << c.what << ": " << g.id_info.q_restrict;
    ArcCS_FolderFree(f);
  }
}

// Numeric values go into the list without quotes, so an alias that is not a number cannot be
// written there. The folder still opens, but without the group: handing the group out with no
// condition on the application would show documents of all three.
TEST_F(LocalFolders, GroupWhoseRestrictionCannotBeFormedIsLeftOut) {
  vek::sadb::testing::SetOrganisation(OpenFixture("num", 'I', "1", "2) OR (1=1", "3", ""));
  Session s(0);
  ArcFolder* f = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_FolderGetInfo(s.get(), 12, nullptr, s.srvr->sec_id->ids, &f));
  EXPECT_EQ(0, f->appl_grp_num);
  ArcCS_FolderFree(f);
}

TEST(FolderRestriction, ValuesKeepTheirMeaning) {
  ArcFieldFixedInfo text{};
  std::strcpy(text.db_name, "appid");
  text.type = 'S';
  ArcFieldFixedInfo num = text;
  num.type = 'I';
  // The brackets are needed because AND binds more tightly than OR. Without them the text would
  // mean X = 1 OR (Y = 2 AND appid IN ('A','B')), and a row with X = 1 would pass whatever its
  // application.
  EXPECT_EQ("(X = 1 OR Y = 2) AND appid IN ('A','B')",
            vek::requests::Restriction("X = 1 OR Y = 2", text, {"A", "B"}).value());
  // A null old restriction and, below, an empty one both leave out the brackets and the AND. A
  // quote inside a text value is doubled.
  EXPECT_EQ("appid IN ('O''Neil')", vek::requests::Restriction(nullptr, text, {"O'Neil"}).value());
  EXPECT_EQ("appid IN (1,-2)", vek::requests::Restriction("", num, {"1", "-2"}).value());
  // From here on no restriction can be formed: a value that is not a number, an empty value for a
  // numeric field, and an empty list of values. A caller must not read the missing result as
  // "unrestricted".
  EXPECT_FALSE(vek::requests::Restriction(nullptr, num, {"1 OR 1=1"}).has_value());
  EXPECT_FALSE(vek::requests::Restriction(nullptr, num, {""}).has_value());
  EXPECT_FALSE(vek::requests::Restriction(nullptr, text, {}).has_value());
}

TEST(FolderRestriction, MigrationLookupDoublesQuotes) {
  EXPECT_EQ("= 'O''Neil'", vek::requests::NameCondition("O'Neil", false));
  // The second form uses a double equals sign and puts five blanks before the three characters of
  // A'B, which makes eight before the quote is doubled.
  EXPECT_EQ("=='     A''B'", vek::requests::NameCondition("A'B", true));
}

// ---- Groups and segments -------------------------------------------------------------------

TEST_F(LocalFolders, SegmentListGrowsByFive) {
  Organisation org;
  for (int i = 0; i < 12; ++i) {
    ArcSegment seg{};
    seg.agid = 3;
    std::snprintf(seg.table_name, sizeof seg.table_name, "AAA%d", i + 1);
    org.segments.push_back(seg);
  }
  vek::sadb::testing::SetOrganisation(org);
  Session s(0);
  ArcSegmentList* list = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_SegListCreate(s.get(), 3, 0, nullptr, &list));
  EXPECT_EQ(12, list->seg_num);
  EXPECT_EQ(15, list->max_segs);
  EXPECT_STREQ("AAA12", list->segs[11].table_name);
  ArcCS_SegListFree(list);
}

// An entry gives the right to change the group through 0x2 or 0x4, whether it belongs to user 5 or
// to group 80001; 0x1 alone does not.
TEST_F(LocalFolders, RightsOfGroupChanges) {
  struct Case {
    const char* what;
    ArcUsrAdmin admin;
    ArcId entry_id;
    ArcApplGroupIdPerms perms;
    ArcCS rc;
  };
  const Case cases[] = {
      {"administrator", 0x10, -1, 0, ARCCS_OKAY},
      {"own entry administers", 0, 5, 0x2, ARCCS_OKAY},
      {"group entry administers", 0, 80001, 0x4, ARCCS_OKAY},
      {"use only", 0, 5, 0x1, ARCCS_PERMISSIONS},
      {"no entry", 0, -1, 0, ARCCS_PERMISSIONS},
  };
  for (const Case& c : cases) {
    Organisation org;
    vek::sadb::testing::GroupRow g{};
    g.group.agid = 3;
    std::strcpy(g.group.name, "G");
    org.groups.push_back(g);
    if (c.entry_id >= 0)
      org.group_ids.push_back({3, ArcIdApplGroup{c.entry_id, c.perms, 0, 0, nullptr}, ""});
    // The default entry without rights is present in every case, so "no entry" means none for the
    // session rather than an empty table.
    org.group_ids.push_back({3, ArcIdApplGroup{0, 0, 0, 0, nullptr}, ""});
    vek::sadb::testing::SetOrganisation(org);
    Session s(c.admin);
    // A copy, because the call writes into the record it is given: after a success its sid holds
    // the 9 that was passed.
    ArcApplGroup upd = g.group;
    EXPECT_EQ(c.rc, ArcCS_ApplGroupUpdate(s.get(), &upd, 9)) << c.what;
    if (c.rc == ARCCS_OKAY) {
      EXPECT_EQ(9, upd.sid) << c.what;
    }
  }
}

// Compares the whole sequence of database calls. Changes to an existing group begin by looking up
// the entry that gives the session its right; adding a group has no entry to look up and relies on
// the administrator bit. An application is written, or deleted, before its entries.
TEST_F(LocalFolders, GroupApplicationAndEntryChangesCallTheDatabaseInOrder) {
  struct Case {
    const char* what;
    std::function<ArcCS(ArcServer*)> run;
    std::vector<std::string> calls;
  };
  // These records are declared outside the table because its functions refer to them and run only
  // later, in the loop.
  ArcApplGroup added{};
  std::strcpy(added.name, "New");
  ArcAppl appl{};
  std::strcpy(appl.name, "A");
  ArcIdApplGroup entry{80001, 0x1, 0x1, 0, nullptr};
  const Case cases[] = {
      {"group add",
       [&](ArcServer* s) { return ArcCS_ApplGroupAdd(s, &added, 9); },
       {"ArcDB_GetNextAgid", "ArcDB_GetNextAgName", "ArcDB_ApplGroupAdd", "ArcDB_ApplGroupIdAdd",
        "ArcDB_ApplGroupIdAdd"}},
      {"group entry add",
       [&](ArcServer* s) { return ArcCS_ApplGroupIdAdd(s, 3, &entry, 80001); },
       {"ArcDB_ApplGroupIdGetInfo", "ArcDB_ApplGroupIdAdd"}},
      {"group entry delete",
       [](ArcServer* s) { return ArcCS_ApplGroupIdDelete(s, 3, 80001); },
       {"ArcDB_ApplGroupIdGetInfo", "ArcDB_ApplGroupIdDelete"}},
      {"application add",
       [&](ArcServer* s) { return ArcCS_ApplAdd(s, 3, &appl); },
       {"ArcDB_ApplGroupIdGetInfo", "ArcDB_GetNextAid", "ArcDB_ApplAdd", "ArcDB_ApplIdAdd"}},
      {"application delete",
       [](ArcServer* s) { return ArcCS_ApplDelete(s, 3, 4); },
       {"ArcDB_ApplGroupIdGetInfo", "ArcDB_ApplDelete", "ArcDB_ApplIdDelete"}},
  };
  for (const Case& c : cases) {
    Organisation org;
    vek::sadb::testing::GroupRow g{};
    g.group.agid = 3;
    std::strcpy(g.group.name, "G");
    org.groups.push_back(g);
    org.group_ids.push_back({3, ArcIdApplGroup{5, 0x2, 0, 0, nullptr}, ""});
    // This entry and application 4 below are the rows that the two delete cases name.
    org.group_ids.push_back({3, ArcIdApplGroup{80001, 0x1, 0, 0, nullptr}, ""});
    vek::sadb::testing::ApplRow a{};
    a.agid = 3;
    a.appl.aid = 4;
    org.appls.push_back(a);
    vek::sadb::testing::SetOrganisation(org);
    // Drops what the case before recorded; calls_ is otherwise emptied only by a new fixture.
    calls_.clear();
    Session s(0x1);  // may add groups, administers this one through its own entry
    c.run(s.get());
    EXPECT_EQ(c.calls, calls_) << c.what;
  }
}

// The group has two segments. The delete looks up the group, reads its segments and calls
// ArcDB_SegmentDelete once. It then ends with ARCCS_FAILED, with no call for the second segment
// and none that deletes the group.
TEST_F(LocalFolders, GroupDeleteEndsAtTheFirstSegment) {
  Organisation org;
  vek::sadb::testing::GroupRow g{};
  g.group.agid = 3;
  std::strcpy(g.group.name, "G");
  org.groups.push_back(g);
  ArcSegment seg{};
  seg.agid = 3;
  std::strcpy(seg.table_name, "AAA1");
  org.segments = {seg, seg};
  vek::sadb::testing::SetOrganisation(org);
  Session s(0x10);
  ArcApplGroup del = g.group;
  EXPECT_EQ(ARCCS_FAILED, ArcCS_ApplGroupDelete(s.get(), &del));
  EXPECT_EQ((std::vector<std::string>{"ArcDB_ApplGroupGetInfo", "ArcDB_SegmentQuery",
                                      "ArcDB_SegmentQueryNext", "ArcDB_SegmentQueryNext",
                                      "ArcDB_SegmentDelete"}),
            calls_);
  // The group row is still there after the failed delete.
  EXPECT_EQ(1u, vek::sadb::testing::GetOrganisation().groups.size());
}

}  // namespace
