// Storage node and storage set requests: the rights and the calls of a local server, node
// servers shared by host and freed once (the sanitizer build checks the frees), node choice
// for storing and retrieving, the node description of audit messages, and the request bytes
// at a current and an older level against the scripted server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcos.h"
#include "client_fixture.h"
#include "msglog_testing.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "storage_internal.h"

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
using vek::sadb::testing::AdminRows;
using vek::sadb::testing::StorageSetRow;

// Builds a node record with the same logon and password each time, so tests can compare against
// "vol1" and "nodepw". The name follows from the id, so id 2 gives "NODE2". The host is copied as
// given, port suffix included, and a secondary id of 0 means that none is named.
ArcStorageNode Node(ArcNid nid, const char* host, ArcNodeStatus status, ArcNid sec_nid = 0) {
  ArcStorageNode n{};
  n.nid = nid;
  std::snprintf(n.name, sizeof n.name, "NODE%d", nid);
  std::strcpy(n.hostname, host);
  std::strcpy(n.logon, "vol1");
  std::strcpy(n.passwd, "nodepw");
  n.status = status;
  n.sec_nid = sec_nid;
  return n;
}

// The record of a local server as a logged-on user holds it. It lives on the heap, so its address
// stays the same while node servers, callbacks and requests point at it.
struct Session {
  // The administration bits are the one thing that varies between sessions. Fields not set here
  // start as zero, pri_cb and the configuration text among them.
  explicit Session(ArcUsrAdmin admin) : srvr(std::make_unique<ArcServer>()) {
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    srvr->con_info.u.local.net.type = ARC_CONNECT_TCPIP;
    // A node whose host names no port gets this one, as the node on host "c" does in the sharing
    // test.
    srvr->con_info.u.local.net.u.tcpip.port = 1450;
    srvr->con_info.flags1 = SRVR_FLAGS_VERSION_2114 | SRVR_FLAGS_VERSION_2208;
    // Node servers take over the version bit of this word but not the keep-ids bit; the sharing
    // test compares the whole word to show it.
    srvr->con_info.flags2 = SRVR_FLAGS2_VERSION_2209 | SRVR_FLAGS2_KEEP_EFFECTIVE_IDS;
    std::strcpy(srvr->msg_info.userid, "ANN");
    // Allocated with calloc and strdup because the destructor gives this memory back with the C
    // routines, not with delete.
    srvr->sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    srvr->sec_id->uid = 5;
    srvr->sec_id->admin = admin;
    srvr->sec_id->ids = strdup("= 5");
    srvr->system = static_cast<ArcSystem*>(std::calloc(1, sizeof(ArcSystem)));
  }
  // What the security record points to must go before the record itself, since its pointers are
  // lost with it. Node servers hold the same sec_id and system pointers, so the tests free a
  // storage set while its session still exists. The configuration text is null unless a test set
  // it, and freeing null does nothing.
  ~Session() {
    ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
    std::free(srvr->sec_id);
    ArcCS_SystemFree(srvr->system);
    std::free(srvr->con_info.u.local.xq_cfg);
  }
  ArcServer* get() { return srvr.get(); }
  std::unique_ptr<ArcServer> srvr;
};

// The node-server callback as the callers' one behaves, without reading any configuration:
// the session's own record for its own host, else a network connection to the host.
void* NodeServerFunc(void* pri, const char* host, ArcConnectInfo* con_info, int32_t remote) {
  // The tests that need this lookup set pri_cb to the session first; another pointer there would
  // be misread as a server record.
  auto* session = static_cast<ArcServer*>(pri);
  // Case is ignored, so a node on "ARCHIVE" is served by the session named "archive". Returning
  // the session hands out an existing record; the null below leaves the caller to make one from
  // con_info.
  if (remote == 0 && ArcOS_stricmp(session->name, host) == 0) return session;
  con_info->type = ARC_CONNECT_TCPIP;
  con_info->flags1 = 0x50100000;  // the levels a fresh connection would offer
  return nullptr;
}

// The sets a test wants stored, and the number from which new ids are handed out. Sets and nodes
// draw on the same counter: starting at 20, a new set gets 20 and the node added next gets 21.
AdminRows WithSets(std::vector<StorageSetRow> sets, int32_t next_id = 1) {
  AdminRows rows;
  rows.sets = std::move(sets);
  rows.next_id = next_id;
  return rows;
}

// The stored rows and the list of recorded calls outlive a test, so they are cleared on both
// sides: before, against what other tests left, and after, so that nothing leaks into the next
// one.
class LocalStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::ClearAdmin();
  }
  void TearDown() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::ClearAdmin();
  }
};

// Either of the bits 0x10 and 0x4 is enough for all five changing requests, while 0x8 or no bit is
// refused. A refused request must not reach the database at all, which the empty call list shows.
TEST_F(LocalStorage, ChangesNeedStorageAdministration) {
  struct Case {
    ArcUsrAdmin admin;
    ArcCS rc;
  };
  for (const Case c : {Case{0x10, ARCCS_OKAY}, Case{0x4, ARCCS_OKAY}, Case{0x8, ARCCS_PERMISSIONS},
                       Case{0, ARCCS_PERMISSIONS}}) {
    // Setting the rows also starts a new call list; without that the second permitted case would
    // see the calls of the first as well.
    vek::sadb::testing::SetAdminRows(WithSets({}, 20));
    Session s(c.admin);
    ArcStorageSet set{};
    std::strcpy(set.name, "SET");
    set.type = 'F';
    ArcStorageNode n = Node(0, "hostA", 0x2);
    EXPECT_EQ(c.rc, ArcCS_StorageSetAdd(s.get(), &set)) << c.admin;
    // The set must be added first, because the add writes the new id into set.sid and the node
    // requests pass it on. In the refused cases it stays 0.
    EXPECT_EQ(c.rc, ArcCS_StorageNodeAdd(s.get(), &n, set.sid)) << c.admin;
    EXPECT_EQ(c.rc, ArcCS_StorageNodeUpdate(s.get(), &n, set.sid)) << c.admin;
    EXPECT_EQ(c.rc, ArcCS_StorageSetUpdate(s.get(), &set)) << c.admin;
    EXPECT_EQ(c.rc, ArcCS_StorageSetDelete(s.get(), &set)) << c.admin;
    if (c.rc != ARCCS_OKAY) {
      EXPECT_TRUE(AdminCalls().empty()) << c.admin;
      continue;
    }
    EXPECT_EQ(20, set.sid);
    EXPECT_EQ(21, n.nid);
    // The change is signed with the user id from the session's msg_info.
    EXPECT_STREQ("ANN", set.upd_userid);
    // Five requests make eight calls: each add fetches an id and then writes its row, each update
    // is one call, and the set's delete removes the nodes under set 20 (node id 0, no single node)
    // before the set itself.
    EXPECT_EQ(
        (std::vector<std::string>{"ArcDB_GetNextSid 20", "ArcDB_StorageSetAdd SET",
                                  "ArcDB_GetNextNid 21", "ArcDB_StorageNodeAdd 20 21",
                                  "ArcDB_StorageNodeUpdate 20 21", "ArcDB_StorageSetUpdate SET",
                                  "ArcDB_StorageNodeDelete 20 0", "ArcDB_StorageSetDelete 20"}),
        AdminCalls());
  }
}

// Five nodes cover the ways a node gets its server: two spellings of one host share a record,
// status 0x1 gets none, the session's own host gets the session, and status 0x80 gets a record
// with an instance name. The set is then freed while the session must survive.
TEST_F(LocalStorage, NodeServersAreSharedByHostAndFreedOnce) {
  StorageSetRow row{};
  row.set.sid = 3;
  row.set.type = 'F';
  // The port stands only in the first spelling of host A. Node 2 says "a" without a port and still
  // ends up on 1445, because it uses the record made for node 1.
  row.nodes = {Node(1, "A:1445", 0x2 | 0x4 | 0x8), Node(2, "a", 0x2), Node(3, "B", 0x1),
               Node(4, "ARCHIVE", 0x2), Node(5, "c", 0x80)};
  // Index 4 is node 5. Its description becomes the instance name of its server, whereas the server
  // of node 1 takes the host name for that.
  std::strcpy(row.nodes[4].desc, "INSTC");
  vek::sadb::testing::SetAdminRows(WithSets({row}));
  Session s(0x10);
  s.srvr->pri_cb = s.get();
  ArcStorageSet* set = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_StorageSetGetInfo(s.get(), 3, nullptr, NodeServerFunc, &set));
  ASSERT_NE(nullptr, set);
  ASSERT_EQ(5, set->node_num);
  ArcServer* a = set->nodes[0].srvr;
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, set->nodes[1].srvr);
  // The port is split off the host: "A:1445" leaves "A" in the node and in the server's name, and
  // 1445 in the connection data.
  EXPECT_STREQ("A", set->nodes[0].hostname);
  EXPECT_STREQ("A", a->name);
  EXPECT_STREQ("A", a->instance_name);
  EXPECT_EQ(1445, a->con_info.u.net.u.tcpip.port);
  EXPECT_EQ(ARC_CONNECT_TCPIP, a->con_info.type);
  // Connection per request, no message log of its own, the session's levels.
  EXPECT_EQ(SRVR_FLAGS_CLOSE_AFTER_REQUEST | SRVR_FLAGS_MSGLOG_HELD | SRVR_FLAGS_VERSION_2114 |
                SRVR_FLAGS_VERSION_2208,
            a->con_info.flags1);
  EXPECT_EQ(SRVR_FLAGS2_VERSION_2209, a->con_info.flags2);
  // Borrowed, not copied.
  EXPECT_EQ(s.srvr->sec_id, a->sec_id);
  EXPECT_EQ(s.srvr->system, a->system);
  // The node server points back to the session it was made for.
  EXPECT_EQ(s.get(), a->lib_srvr);
  EXPECT_EQ(nullptr, set->nodes[2].srvr);
  EXPECT_EQ(s.get(), set->nodes[3].srvr);
  // The session's record is marked once a node uses it as its server. It belongs to the test, so
  // freeing the set must leave it standing.
  EXPECT_NE(0u, s.srvr->con_info.flags1 & SRVR_FLAGS_SHARED_NODE_SERVER);
  ArcServer* c = set->nodes[4].srvr;
  ASSERT_NE(nullptr, c);
  EXPECT_STREQ("INSTC", c->instance_name);
  EXPECT_EQ(1450, c->con_info.u.net.u.tcpip.port);  // the local server's serving port
  // Nodes 1 and 2 hold the same pointer, so the free has to release that record once, not once per
  // node.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_StorageSetFree(set));
  // The session's own record and what the node servers borrowed are still whole.
  EXPECT_STREQ("= 5", s.srvr->sec_id->ids);
  EXPECT_STREQ("archive", s.srvr->name);
}

// The password is blanked for users without storage administration while the logon name is still
// given. Both ways of reading a set are checked, the single read and the query, since each must
// apply the rule.
TEST_F(LocalStorage, NodePasswordsOnlyForStorageAdministrators) {
  StorageSetRow row{};
  row.set.sid = 3;
  // No pri_cb is set for the first read below, which would hurt NodeServerFunc if it were asked
  // about a local host. Status 0x1 is a node without a server, like node 3 of the sharing test.
  row.nodes = {Node(1, "B", 0x1)};
  struct Case {
    ArcUsrAdmin admin;
    const char* passwd;
  };
  for (const Case c : {Case{0x10, "nodepw"}, Case{0x4, "nodepw"}, Case{0x8, ""}}) {
    vek::sadb::testing::SetAdminRows(WithSets({row}));
    Session s(c.admin);
    ArcStorageSet* set = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_StorageSetGetInfo(s.get(), 3, nullptr, NodeServerFunc, &set));
    EXPECT_STREQ(c.passwd, set->nodes[0].passwd) << c.admin;
    EXPECT_STREQ("vol1", set->nodes[0].logon) << c.admin;
    ArcCS_StorageSetFree(set);
    std::vector<std::string> seen;
    // From here pri_cb is the query's callback data, a list of strings and no longer a session.
    // The callback copies the password into a string of its own, so nothing points into the set
    // afterwards.
    s.srvr->pri_cb = &seen;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_StorageSetQuery(s.get(), [](void* p, ArcStorageSet* st) {
                static_cast<std::vector<std::string>*>(p)->push_back(st->nodes[0].passwd);
                return 1;
              }));
    EXPECT_EQ((std::vector<std::string>{c.passwd}), seen) << c.admin;
  }
  // The rows of the last case are still stored and hold set 3 alone, so 99 is missing and the
  // caller's pointer stays null.
  Session s(0x10);
  ArcStorageSet* set = nullptr;
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcCS_StorageSetGetInfo(s.get(), 99, nullptr, NodeServerFunc, &set));
  EXPECT_EQ(nullptr, set);
}

// An application group's delete unloads its objects node by node of its storage set, each
// unload leaving an audit row (68) that names the node; the rows show the order.
class GroupDeleteUnload : public LocalStorage {
 protected:
  void SetUp() override {
    LocalStorage::SetUp();
    // The process id in the name keeps test processes running side by side from reading each
    // other's rows; a leftover file of the same name is removed before use.
    console_ = std::string(TEST_BINARY_DIR) + "/console_unload." + std::to_string(getpid());
    std::remove(console_.c_str());
    vek::requests::testing::SetConsoleDevice(console_);
  }
  void TearDown() override {
    // The device is reset before the file is removed, so that no later row is written to this
    // path.
    vek::requests::testing::SetConsoleDevice("");
    std::remove(console_.c_str());
    LocalStorage::TearDown();
  }
  // The nodes the audit rows of the unloads name, in order ("-CACHE-" for the cache).
  std::vector<std::string> Unloaded() const {
    // Reads the whole file on each call, so a caller that wants the rows of one case must empty
    // the file first.
    std::ifstream in(console_);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
      // A plain substring search: "NODE1" would also be found in "NODE10", so node ids in these
      // tests have to stay within 1 to 5.
      for (const char* n : {"-CACHE-", "NODE1", "NODE2", "NODE3", "NODE4", "NODE5"}) {
        if (line.find(n) != std::string::npos) names.emplace_back(n);
      }
    }
    return names;
  }
  // Path of the file that receives the audit rows, set up anew for each test.
  std::string console_;
};

// The group is read by its id and the stored record decides: the storage set and name a
// caller sends in the record are not believed.
TEST_F(GroupDeleteUnload, UnloadsTheCacheAndEveryNodeOfTheStorageSetInOrder) {
  StorageSetRow row{};
  row.set.sid = 9;
  row.set.type = 'F';
  // The session's own host, so every node is served by the session's record.
  row.nodes = {Node(1, "archive", 0x2 | 0x4 | 0x8), Node(2, "ARCHIVE", 0x8),
               Node(3, "archive", 0x100), Node(4, "B", 0x1 | 0x200), Node(5, "C", 0x1)};
  // The stored and the sent set id are separate fields so that they can disagree. With 9 stored
  // and 0 sent the set is still read; with 0 stored and 9 sent it is not.
  struct Case {
    const char* what;
    bool stored;  // group 3 "G" is in the archive
    ArcSid stored_sid;
    ArcSid sent_sid;
    std::vector<StorageSetRow> sets;
    ArcCS rc;  // ARCCS_FAILED: the first segment's delete, past the unload
    std::vector<std::string> unloaded;
    bool set_read;
  };
  const Case cases[] = {
      {"storage set",
       true,
       9,
       9,
       {row},
       ARCCS_FAILED,
       {"-CACHE-"},  // the server has no volume store, so its nodes unload nothing
       true},
      {"no storage set", true, 0, 0, {row}, ARCCS_FAILED, {"-CACHE-"}, false},
      {"storage set missing", true, 9, 9, {}, ARCCS_NOT_EXIST, {}, true},
      {"sent record hides the set",
       true,
       9,
       0,
       {row},
       ARCCS_FAILED,
       {"-CACHE-"},  // the server has no volume store, so its nodes unload nothing
       true},
      {"sent record claims a set", true, 0, 9, {row}, ARCCS_FAILED, {"-CACHE-"}, false},
      {"group missing", false, 0, 9, {row}, ARCCS_NOT_EXIST, {}, false},
  };
  for (const Case& c : cases) {
    // Empties the file, so that Unloaded() sees the rows of this case alone.
    std::ofstream(console_, std::ios::trunc).flush();
    vek::sadb::testing::SetAdminRows(WithSets(c.sets));
    vek::sadb::testing::Organisation org;
    vek::sadb::testing::GroupRow stored{};
    stored.group.agid = 3;
    stored.group.sid = c.stored_sid;
    std::strcpy(stored.group.name, "G");
    // The group needs a segment for its delete to get past the unload; the delete of this segment
    // is where the cases with ARCCS_FAILED end.
    ArcSegment seg{};
    seg.agid = 3;
    std::strcpy(seg.table_name, "AAA1");
    org.segments = {seg};
    if (c.stored) org.groups.push_back(stored);
    vek::sadb::testing::SetOrganisation(org);
    Session s(0x10);
    ArcApplGroup g{};
    g.agid = 3;
    g.sid = c.sent_sid;
    // A name that differs from the stored "G", so the audit text shows which record was used:
    // "Name(G)" has to appear wherever something was unloaded, and "LIE" nowhere.
    std::strcpy(g.name, "LIE");
    EXPECT_EQ(c.rc, ArcCS_ApplGroupDelete(s.get(), &g)) << c.what;
    EXPECT_EQ(c.unloaded, Unloaded()) << c.what;
    std::ifstream in(console_);
    const std::string console((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::string::npos, console.find("LIE")) << c.what;
    if (!c.unloaded.empty()) {
      EXPECT_NE(std::string::npos, console.find("Name(G)")) << c.what;
    }
    const std::vector<std::string> calls = AdminCalls();
    // Reading the set has to be the first recorded call and has to use the stored id 9. The
    // emptiness test comes first because front() on an empty list is undefined.
    EXPECT_EQ(c.set_read, !calls.empty() && calls.front() == "ArcDB_StorageSetGetInfo 9") << c.what;
    // The delete fails in each case, so a stored group must still be there afterwards.
    EXPECT_EQ(c.stored ? 1u : 0u, vek::sadb::testing::GetOrganisation().groups.size()) << c.what;
    // The session's record served the nodes and has its own callback data back.
    EXPECT_STREQ("archive", s.srvr->name) << c.what;
    EXPECT_EQ(nullptr, s.srvr->pri_cb) << c.what;
  }
  // The checks in the loop are EXPECTs, which do not leave the test, so this reset is reached even
  // after a failed case.
  vek::sadb::testing::SetOrganisation({});
}

// Covers the choice by id: 0 asks for the default, a positive id names a node, and -1 as secondary
// asks for the primary's own. Node 2 shows the difference: its own secondary is 4, used for -1,
// while 0 gives node 1, the first with 0x8 but not 0x4.
TEST(StorageNodes, ChoiceForRetrieving) {
  ArcStorageNode nodes[] = {Node(1, "h1", 0x8), Node(2, "h2", 0xC, 4), Node(3, "h3", 0xC | 0x80),
                            Node(4, "h4", 0x8), Node(5, "h5", 0x2)};
  ArcStorageSet set{};
  set.nodes = nodes;
  set.node_num = 5;
  // The expected nodes are checked on failure too: with primary 5 and a missing secondary 9 the
  // call fails, yet the primary is already set.
  struct Case {
    ArcNid pri_nid;
    ArcNid sec_nid;
    ArcCS rc;
    ArcNid pri;  // 0: none
    ArcNid sec;
  };
  const Case cases[] = {
      {0, 0, ARCCS_OKAY, 2, 1},       // default primary 0xC, default secondary 0x8 alone
      {5, 4, ARCCS_OKAY, 5, 4},       // both named
      {9, 0, ARCCS_NOT_EXIST, 0, 0},  // a named primary that is missing
      {5, 9, ARCCS_NOT_EXIST, 5, 0},  // a named secondary that is missing
      {2, -1, ARCCS_OKAY, 2, 4},      // the primary's own secondary
      {5, -1, ARCCS_OKAY, 5, 0},      // a primary without one
      {3, 4, ARCCS_OKAY, 3, 1},       // an instance node: the named secondary counts as 0
  };
  for (const Case& c : cases) {
    ArcStorageNode* pri = nullptr;
    ArcStorageNode* sec = nullptr;
    EXPECT_EQ(c.rc, ArcCS_StorageSetGetNodes(nullptr, &set, c.pri_nid, c.sec_nid, 0, &pri, &sec))
        << c.pri_nid << " " << c.sec_nid;
    EXPECT_EQ(c.pri, pri != nullptr ? pri->nid : 0) << c.pri_nid << " " << c.sec_nid;
    EXPECT_EQ(c.sec, sec != nullptr ? sec->nid : 0) << c.pri_nid << " " << c.sec_nid;
  }
  ArcStorageSet empty{};
  // Both pointers start out non-null to show that the call clears them. A set without nodes is no
  // error, even though node 1 is asked for by id.
  ArcStorageNode* pri = &nodes[0];
  ArcStorageNode* sec = &nodes[0];
  EXPECT_EQ(ARCCS_OKAY, ArcCS_StorageSetGetNodes(nullptr, &empty, 1, 1, 0, &pri, &sec));
  EXPECT_EQ(nullptr, pri);
  EXPECT_EQ(nullptr, sec);
}

// The choice for a new object depends on the type of the set. The cases for type L take away one
// candidate at a time: first node 4 has a local server, then node 5 is on the configured host, and
// last node 6, which has no server, is left.
TEST(StorageNodes, ChoiceForStoring) {
  ArcServer local{};
  local.con_info.type = ARC_CONNECT_LOCAL;
  ArcServer remote{};
  remote.con_info.type = ARC_CONNECT_TCPIP;
  Session requesting(0);
  // The text must come from strdup because the session's destructor frees it. The host is written
  // "hostC" here and "HOSTC" in node 5, so the match has to ignore case.
  requesting.srvr->con_info.u.local.xq_cfg = strdup("[CFG]\nVEK_LOCAL_SRVR=hostC\n");
  struct Case {
    const char* what;
    ArcStorageLoadType type;
    bool with_local_server;
    bool with_local_host;
    ArcCS rc;
    ArcNid chosen;
  };
  const Case cases[] = {
      {"F: the first taking new objects", 'F', true, true, ARCCS_OKAY, 2},
      {"L: the node of a local server", 'L', true, true, ARCCS_OKAY, 4},
      {"L: the node of the configured local host", 'L', false, true, ARCCS_OKAY, 5},
      {"L: a node without a server of its own", 'L', false, false, ARCCS_OKAY, 6},
      {"another type", 'X', true, true, ARCCS_FAILED, 0},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since the lines below change servers and host names. Node 1 has
    // 0x2 without 0x10, so type F passes over it and takes node 2, the first with both.
    ArcStorageNode nodes[] = {Node(1, "hostA", 0x2),        Node(2, "hostB", 0x2 | 0x10),
                              Node(3, "hostD", 0x4),        Node(4, "hostE", 0x2 | 0x4),
                              Node(5, "HOSTC", 0x2 | 0x10), Node(6, "hostF", 0x2 | 0x4 | 0x1)};
    // All nodes start with a remote server; the exceptions for node 6 and node 4 must therefore
    // come after this loop.
    for (ArcStorageNode& n : nodes) n.srvr = &remote;
    nodes[5].srvr = nullptr;
    if (c.with_local_server) nodes[3].srvr = &local;
    if (!c.with_local_host) std::strcpy(nodes[4].hostname, "elsewhere");
    ArcStorageSet set{};
    set.type = c.type;
    set.nodes = nodes;
    set.node_num = 6;
    ArcStorageNode* pri = nullptr;
    ArcStorageNode* sec = nullptr;
    EXPECT_EQ(c.rc, ArcCS_StorageSetGetNodes(requesting.get(), &set, 0, 0, 1, &pri, &sec))
        << c.what;
    EXPECT_EQ(c.chosen, pri != nullptr ? pri->nid : 0) << c.what;
  }
}

// The mask decides which node an audit row describes. 0x2 takes the primary and 0x4 the secondary;
// the cache and an unknown mask have fixed names but keep the primary's id and host. Without a
// primary, as for 0x10, the id is 0 and the name of the requesting server stands in.
TEST(StorageNodes, AuditDescription) {
  ArcStorageNode pri = Node(2, "hostP", 0x2);
  ArcStorageNode sec = Node(3, "hostS", 0x1);
  ArcServer node_srvr{};
  std::strcpy(node_srvr.name, "NODESRV");
  node_srvr.con_info.flags1 = SRVR_FLAGS_NODE_SERVER;
  struct Case {
    ArcSMMask mask;
    const ArcStorageNode* pri;
    const char* name;
    ArcIdShort nid;
    const char* srvr_name;
  };
  const Case cases[] = {
      {0x1, &pri, "-CACHE-", 2, "hostP"},   {0x10, nullptr, "-EXTERNAL CACHE-", 0, "NODESRV"},
      {0x2, &pri, "NODE2", 2, "hostP"},     {0x4, &pri, "NODE3", 3, "-LOCAL-"},
      {0x8, &pri, "-UNKNOWN-", 2, "hostP"},
  };
  for (const Case& c : cases) {
    vek::requests::ArcStorageLog log{};
    vek::requests::NodeLog(&node_srvr, c.pri, &sec, c.mask, &log);
    EXPECT_STREQ(c.name, log.name) << int{c.mask};
    EXPECT_EQ(c.nid, log.nid) << int{c.mask};
    EXPECT_STREQ(c.srvr_name, log.srvr_name) << int{c.mask};
  }
}

// ---- Network road -----------------------------------------------------------------------

TEST(NetworkStorage, RequestsSendTheirCodeAndRecords) {
  // Each exchange runs once per protocol level, and the builders get the level because the encoded
  // records depend on it.
  for (const Level& lv : kLevels) {
    const ArcStorageNode node = Node(0, "hostA", 0x2);
    Exchange(
        lv, XPORT_SNODE_ADD,
        [&](uint32_t l) {
          Wire w;
          w.Append(Rec(ArcXDR_ArcStorageNode, node, l));
          return Bytes(w.I(3));
        },
        [](uint32_t l) {
          Wire w = ResponseHeader(ARCCS_OKAY, XPORT_SNODE_ADD, l, ARCXPORT_RESP_CLOSE);
          w.W(9);
          // Levels with this bit carry a string and a date after the new node id, so the reply has
          // to hold them there and leave them out below it.
          if (l & ARCXDR_LEVEL_7100) w.Str("SRV").Date(5, l);
          return Bytes(w);
        },
        [&](ArcServer* s) {
          // A copy, because the add writes the id from the reply, 9, into the record it is given;
          // the original is what the expected request was built from.
          ArcStorageNode n = node;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_StorageNodeAdd(s, &n, 3));
          EXPECT_EQ(9, n.nid);
        });
    StorageSetRow row{};
    row.set.sid = 3;
    row.set.type = 'F';
    std::strcpy(row.set.name, "SET");
    ArcStorageNode nodes[] = {Node(1, "hostA:1446", 0x2), Node(2, "HOSTA", 0x2)};
    // The copy borrows the local node array and serves only to encode replies, so it is not passed
    // to ArcCS_StorageSetFree; the set decoded by the client is.
    ArcStorageSet wire_set = row.set;
    wire_set.nodes = nodes;
    wire_set.node_num = 2;
    Exchange(
        lv, XPORT_SSET_GET_INFO, [](uint32_t) { return Bytes(Wire().I(3)); },
        [&](uint32_t l) {
          Wire w = ResponseHeader(ARCCS_OKAY, XPORT_SSET_GET_INFO, l, ARCXPORT_RESP_CLOSE);
          return Bytes(w.Append(Rec(ArcXDR_ArcStorageSet, wire_set, l)));
        },
        [&](ArcServer* s) {
          ArcMigrServer* none = nullptr;
          ArcStorageSet* set = nullptr;
          // NodeServerFunc reads its callback data as the session, so this must be set before the
          // call.
          s->pri_cb = s;
          ASSERT_EQ(ARCCS_OKAY, ArcCS_StorageSetGetInfo(s, 3, none, NodeServerFunc, &set));
          ASSERT_EQ(2, set->node_num);
          EXPECT_STREQ("SET", set->name);
          ASSERT_NE(nullptr, set->nodes[0].srvr);
          // Sharing by host works for a set from the network as for a local one: "hostA:1446" and
          // "HOSTA" get one record, with the port of the first.
          EXPECT_EQ(set->nodes[0].srvr, set->nodes[1].srvr);
          EXPECT_EQ(1446, set->nodes[0].srvr->con_info.u.net.u.tcpip.port);
          // Passwords come as the server sends them.
          EXPECT_STREQ("nodepw", set->nodes[0].passwd);
          ArcCS_StorageSetFree(set);
        });
    Exchange(
        lv, XPORT_SSET_QUERY, [](uint32_t) { return Bytes(); },
        [&](uint32_t l) {
          Wire w = ResponseHeader(ARCCS_OKAY, XPORT_SSET_QUERY, l);
          w.Append(Rec(ArcXDR_ArcStorageSet, wire_set, l));
          // The list ends with a second header that says ARCCS_NOT_EXIST. After at least one set
          // that is the normal end, so the query still returns ARCCS_OKAY.
          w.Append(ResponseHeader(ARCCS_NOT_EXIST, XPORT_SSET_QUERY, l, ARCXPORT_RESP_CLOSE));
          return Bytes(w.Absent());
        },
        [&](ArcServer* s) {
          std::vector<std::string> seen;
          s->pri_cb = &seen;
          EXPECT_EQ(ARCCS_OKAY, ArcCS_StorageSetQuery(s, [](void* p, ArcStorageSet* st) {
                      static_cast<std::vector<std::string>*>(p)->push_back(st->name);
                      return 1;
                    }));
          EXPECT_EQ((std::vector<std::string>{"SET"}), seen);
        });
  }
}

}  // namespace
