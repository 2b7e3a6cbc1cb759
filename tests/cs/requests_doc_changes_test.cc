// Changes of a group's index: rows loaded into segment tables of at most seg_rows rows, the
// segment checks of delete and update, unloads, single-document adds, and where a store goes
// (a secondary copy on another object server is stored a second time there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "client_fixture.h"
#include "msglog_testing.h"
#include "requests_docs_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"

namespace {

using clienttest::Conn;
using clienttest::ScriptedServer;
using clienttest::Wire;
using docstest::Invoices;
using docstest::LocalDocs;
using requeststest::Session;
using vek::sadb::testing::GetOrganisation;
using vek::sadb::testing::Organisation;
using vek::sadb::testing::SetOrganisation;

// Returns the first segment of that table name, or null if there is none. The pointer leads into
// the caller's vector, so that vector has to be kept in a variable while the result is used.
const ArcSegment* Find(const std::vector<ArcSegment>& segs, const char* table) {
  for (const ArcSegment& s : segs) {
    if (std::strcmp(s.table_name, table) == 0) return &s;
  }
  return nullptr;
}

// `n` rows in blocks of 1000, freed at the end.
struct Rows {
  explicit Rows(uint32_t n) {
    array.docs_num = n;
    array.docs_per = 1000;
    // Rounds up to whole blocks: 2500 rows give 3499 / 1000 = 3 blocks and 1500 rows give 2. The
    // last block is allocated in full even if only part of it counts as rows.
    const uint32_t blocks = (n + 999) / 1000;
    array.docs = static_cast<ArcDoc**>(std::calloc(blocks, sizeof(ArcDoc*)));
    for (uint32_t b = 0; b < blocks; ++b)
      array.docs[b] = static_cast<ArcDoc*>(std::calloc(1000, sizeof(ArcDoc)));
  }
  // The number of blocks is worked out again from docs_num, so a test must not change that field
  // after construction. Only the records are freed, not anything a test might hang on them.
  ~Rows() {
    for (uint32_t b = 0; b < (array.docs_num + 999) / 1000; ++b) std::free(array.docs[b]);
    std::free(array.docs);
  }
  ArcDocArray array{};
};

TEST_F(LocalDocs, LoadFillsTablesOfSegRowsAndClosesTheFullOnes) {
  Organisation org = GetOrganisation();
  // The group starts without any segment, so the load has to open its own tables and their numbers
  // begin at INV1.
  org.segments.clear();
  SetOrganisation(org);
  Session s(0);
  Invoices inv;
  inv.g.seg_rows = 1000;
  inv.g.log = 0x80;
  Rows rows(2500);
  ArcSegment seg{};
  ArcLoad load{};
  load.agid = docstest::kAgid;
  std::strcpy(load.name, "5FAA");
  load.start = 10;
  load.stop = 20;
  uint32_t loaded = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocLoad(s.get(), &inv.g, nullptr, &rows.array, &seg, &load, &loaded));
  EXPECT_EQ(2500u, loaded);
  const auto loads = vek::sadb::testing::GetDocRows().loads;
  std::vector<std::pair<std::string, uint32_t>> got;
  // The recorded loads may name other tables too, such as the one that takes the audit row, so
  // only names starting with INV are kept; rfind with position 0 matches at the start alone.
  for (const auto& l : loads) {
    if (l.table.rfind("INV", 0) == 0) got.emplace_back(l.table, l.rows);
  }
  // The 2500 rows are cut at seg_rows: 1000 and 1000 fill two tables, and the remaining 500 go
  // into a third that stays open for later rows.
  EXPECT_EQ((std::vector<std::pair<std::string, uint32_t>>{
                {"INV1", 1000}, {"INV2", 1000}, {"INV3", 500}}),
            got);
  const auto segs = GetOrganisation().segments;
  struct Want {
    const char* table;
    uint32_t ins_rows;
    bool closed;
  };
  for (const Want& w :
       {Want{"INV1", 1000, true}, Want{"INV2", 1000, true}, Want{"INV3", 500, false}}) {
    const ArcSegment* sg = Find(segs, w.table);
    ASSERT_NE(nullptr, sg) << w.table;
    EXPECT_EQ(w.ins_rows, sg->ins_rows) << w.table;
    // A closed_date of 0 means the table is still open. Only whether it was set is compared, since
    // the value itself is not fixed by the test.
    EXPECT_EQ(w.closed, sg->closed_date != 0) << w.table;
    // Each table gets the date range of the whole load, 10 to 20, however the rows were divided
    // among the tables.
    EXPECT_EQ(10, sg->start_date) << w.table;
    EXPECT_EQ(20, sg->stop_date) << w.table;
  }
  EXPECT_EQ(1u, docstest::SystemLogRows());  // the load's audit row
}

// A segment date field that no condition may name gives no date range: the full table is
// closed by the first one that conditions may name.
TEST_F(LocalDocs, AFullTableIsClosedByASegmentDateFieldConditionsMayName) {
  Organisation org = GetOrganisation();
  org.segments.clear();
  SetOrganisation(org);
  Session s(0);
  Invoices inv;
  // This mask makes field 1 the kind of field described above, so the load has to find its date
  // range by way of another field.
  inv.flds[1].mask = 0x20 | 0x4;
  inv.g.seg_rows = 1000;
  // One full table of 1000 rows and one of 500, so that a closed and an open table can be seen
  // side by side.
  Rows rows(1500);
  ArcSegment seg{};
  ArcLoad load{};
  load.agid = docstest::kAgid;
  std::strcpy(load.name, "5FAA");
  load.start = 10;
  load.stop = 20;
  uint32_t loaded = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocLoad(s.get(), &inv.g, nullptr, &rows.array, &seg, &load, &loaded));
  const auto segs = GetOrganisation().segments;
  const ArcSegment* full = Find(segs, "INV1");
  const ArcSegment* open = Find(segs, "INV2");
  ASSERT_NE(nullptr, full);
  ASSERT_NE(nullptr, open);
  EXPECT_NE(0, full->closed_date);
  EXPECT_EQ(0, open->closed_date);
}

TEST_F(LocalDocs, DeleteAndUpdateCheckTheRowsSegment) {
  struct Case {
    const char* what;
    // The segments the group has when the calls are made. A row names its table only by text, so
    // the call has to find exactly one segment of that name: none gives NOT_EXIST, two give
    // FAILED.
    std::vector<ArcSegment> segments;
    ArcDataPerms perms;
    ArcCS rc;
  };
  const Case cases[] = {
      {"one table", {docstest::Segment("INV1", 1)}, 0xF, ARCCS_OKAY},
      {"no table", {}, 0xF, ARCCS_NOT_EXIST},
      {"two of the name",
       {docstest::Segment("INV1", 1), docstest::Segment("INV1", 1)},
       0xF,
       ARCCS_FAILED},
      {"not available", {docstest::Segment("INV1", 0x3)}, 0xF, ARCCS_NOT_AVAILABLE},
      {"without the right", {docstest::Segment("INV1", 1)}, 0x1, ARCCS_PERMISSIONS},
  };
  for (const Case& c : cases) {
    Organisation org = GetOrganisation();
    org.segments = c.segments;
    SetOrganisation(org);
    // Empties the record of database calls, so that the count further down covers this case alone.
    vek::sadb::testing::SetDocRows({});
    Session s(0);
    Invoices inv;
    inv.g.id_info.doc_perms = c.perms;
    ArcDocHandle h{};
    std::strcpy(h.name, "1FAA1");
    ArcField v[3]{};
    ArcDoc doc{};
    // This name is what ties the document to its segment; the cases vary the segments and the
    // rights, never the document.
    std::strcpy(doc.table_name, "INV1");
    doc.flds = v;
    doc.handle = &h;
    EXPECT_EQ(c.rc, ArcCS_DocDelete(s.get(), &inv.g, &doc)) << c.what;
    // The same document was deleted by the call before, and in the first case this one still
    // succeeds: the test is about the segment checks and counters, not about whether the row still
    // exists.
    EXPECT_EQ(c.rc, ArcCS_DocUpdate(s.get(), &inv.g, &doc, &doc)) << c.what;
    const auto segs = GetOrganisation().segments;
    const bool changed = c.rc == ARCCS_OKAY;
    const auto calls = vek::sadb::testing::GetDocRows().calls;
    // In the good case the delete must reach the database exactly once. In the others the count is
    // 0, which shows that the refusal comes before any database call.
    EXPECT_EQ(changed, std::count(calls.begin(), calls.end(), "ArcDB_DocDelete INV1") == 1)
        << c.what;
    if (changed) {
      EXPECT_EQ(1u, segs[0].del_rows);
      EXPECT_EQ(1u, segs[0].upd_rows);
    } else {
      // The counters are unsigned, so a sum of 0 means both are 0. With no segments at all, the
      // loop has nothing to check.
      for (const ArcSegment& sg : segs) EXPECT_EQ(0u, sg.del_rows + sg.upd_rows) << c.what;
    }
  }
}

TEST_F(LocalDocs, UnloadRemovesTheLoadsRowsOrOnlyItsNotes) {
  Organisation org = GetOrganisation();
  org.segments = {docstest::Segment("INV1", 1)};
  vek::sadb::testing::NoteRow note{};
  note.agid = docstest::kAgid;
  // The document name starts with the load name 5FAA, which is how the note belongs to the load
  // being unloaded.
  note.doc = "5FAA1";
  org.notes = {note};
  SetOrganisation(org);
  vek::sadb::testing::DocRows rows;
  rows.loads = {{"INV1", 40}};
  vek::sadb::testing::SetDocRows(rows);
  Session s(0);
  Invoices inv;
  ArcLoad load{};
  std::strcpy(load.name, "5FAA");
  load.start = 10;
  load.stop = 20;
  // Starts at 99 so that the 0 expected below must have been written by the call.
  uint32_t removed = 99;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocUnLoadMulti(s.get(), 1, &inv.g, 1, &load, &removed));
  EXPECT_EQ(0u, removed);
  EXPECT_TRUE(GetOrganisation().notes.empty());
  // This form of the call removes the notes only: the 40 rows stay in the table and are not
  // counted as removed.
  EXPECT_EQ(40u, vek::sadb::testing::GetDocRows().loads[0].rows);
  // One load; a list of no length counts as one load too.
  for (const uint32_t multi : {0u, 1u}) {
    // The database double was changed by the calls so far, so segment, notes and rows are put back
    // from the local values before each round.
    org.segments = {docstest::Segment("INV1", 1)};
    SetOrganisation(org);
    vek::sadb::testing::SetDocRows(rows);
    removed = 99;
    // Round 0 uses the call for a single load and round 1 the list call with both counts zero. The
    // two must do the same work and report the same number.
    EXPECT_EQ(ARCCS_OKAY, multi == 0 ? ArcCS_DocUnLoad(s.get(), &inv.g, &load, &removed)
                                     : ArcCS_DocUnLoadMulti(s.get(), 0, &inv.g, 0, &load, &removed))
        << multi;
    EXPECT_EQ(40u, removed) << multi;
    // The removed rows are also added to the segment's del_rows, so the segment's counters follow
    // what happened in its table.
    EXPECT_EQ(40u, GetOrganisation().segments[0].del_rows) << multi;
    const auto calls = vek::sadb::testing::GetDocRows().calls;
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "ArcDB_DocUnLoad INV1")) << multi;
  }
  // These rights lack the one for unloading, the same value that is refused for delete and update
  // above.
  inv.g.id_info.doc_perms = 0x1;
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_DocUnLoad(s.get(), &inv.g, &load, &removed));
}

TEST_F(LocalDocs, SingleDocumentAddLoadsOneRowAndLogsItsFields) {
  Session s(0);
  std::vector<std::string> echoed;
  s.srvr->pri_msg_cb = &echoed;
  // The lambda captures nothing, as it has to turn into a plain function pointer; the vector
  // reaches it through pri_msg_cb instead.
  s.srvr->msg_func = [](void* pri, const char* text) {
    static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
    return 0;
  };
  Invoices inv;
  inv.g.log = 0x100;
  char name[] = "acme";
  ArcField v[3]{};
  v[0].str = name;
  v[1].i = 12;
  v[2].i = 20;
  ArcDocHandle h{};
  std::strcpy(h.name, "3FAA1");
  // The last argument is null, so no document data are stored and only the index row is added.
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocAdd(s.get(), &inv.g, nullptr, v, &h, 'D', 'O', nullptr));
  // The handle was zeroed before, so this value was filled in by the call.
  EXPECT_EQ('U', h.annot);
  const auto loads = vek::sadb::testing::GetDocRows().loads;
  ASSERT_FALSE(loads.empty());
  EXPECT_EQ("INV2", loads[0].table);  // the group's open table
  EXPECT_EQ(1u, loads[0].rows);
  // The third field has the value 20, yet it does not appear: the log text lists only the first
  // two fields, with the string in quotes and the number bare.
  EXPECT_EQ((std::vector<std::string>{"ApplGroup DocAdd: Name(Invoices) Agid(7) Flds('acme',12)"}),
            echoed);
  // The function is given no length for this buffer, so the caller has to provide one with room
  // for all the logged values.
  char text[512];
  ArcDoc doc{};
  doc.flds = v;
  ArcCSP_LogFields(&inv.g, &doc, text);
  EXPECT_STREQ("'acme',12", text);

  // A group that takes rows by load only refuses a single document before storing it.
  vek::sadb::testing::SetDocRows({});
  inv.g.db_seg = 'S';
  EXPECT_EQ(ARCCS_FAILED, ArcCS_DocAdd(s.get(), &inv.g, nullptr, v, &h, 'D', 'O', nullptr));
  // An empty call list shows that the refusal comes before the database is touched, not as a
  // clean-up after a failed store.
  EXPECT_TRUE(vek::sadb::testing::GetDocRows().calls.empty());

  // A handle given with data starts empty; its extra information is freed, not left behind.
  inv.g.db_seg = 'M';
  // Allocated by strdup, since the add is expected to release it with free; a literal could not be
  // used here.
  h.extra_info = strdup("old");
  // Reports the end of the data on its first call: no buffer, length 0 and a return value of 0,
  // which means no error in the callback itself.
  auto no_data = [](void*, char** buf, size_t* len) {
    *buf = nullptr;
    *len = 0;
    return 0;
  };
  // Only the failure is fixed here, not its code. What matters is that the handle has been emptied
  // even though the add did not succeed.
  EXPECT_NE(ARCCS_OKAY, ArcCS_DocAdd(s.get(), &inv.g, nullptr, v, &h, 'D', 'O', no_data));
  EXPECT_EQ(nullptr, h.extra_info);
}

// ---- Where a store goes --------------------------------------------------------------------

// An object server that takes one store and says how many bytes it stored; `tail` is the
// part of the request from the nodes to the object name.
struct ObjectServer {
  explicit ObjectServer(clienttest::Bytes tail)
      : server({[this, tail](Conn& conn) {
          clienttest::Record rec;
          ASSERT_TRUE(conn.ReadRecord(&rec));
          // The tail is looked for as one unbroken run of bytes anywhere in the request, so the
          // parts of the request before it do not have to be known.
          got = std::search(rec.bytes.begin(), rec.bytes.end(), tail.begin(), tail.end()) !=
                rec.bytes.end();
          Wire w = clienttest::ResponseHeader(ARCCS_OKAY, XPORT_SM_STORE, levels);
          // The word after the response header is the number of bytes stored, 3, which the client
          // hands on to its caller.
          conn.SendRecord(rec.id, w.W(3));
        }}) {}
  uint32_t levels = clienttest::ServerRecord(0).levels();
  bool got = false;
  // Declared last so that levels and got are set up before the script can use them, and so that
  // the server is destroyed before they are. The script holds this, so an ObjectServer must not be
  // moved or copied.
  ScriptedServer server;
};

TEST(SMStoreNetwork, ASecondaryOnAnotherServerIsStoredASecondTimeWithMaskFour) {
  clienttest::ServerRecord session(0);
  clienttest::ServerRecord pri_srvr(0);
  clienttest::ServerRecord sec_srvr(0);
  ArcStorageNode nodes[2]{};
  nodes[0].nid = 1;
  std::strcpy(nodes[0].name, "PRI");
  nodes[0].status = 0xC;
  // Links the primary to node 2, whose own server record makes it a node on a different object
  // server.
  nodes[0].sec_nid = 2;
  nodes[0].srvr = pri_srvr.get();
  nodes[1].nid = 2;
  std::strcpy(nodes[1].name, "SEC");
  nodes[1].status = 0x8;
  nodes[1].srvr = sec_srvr.get();
  ArcStorageSet set{};
  set.node_num = 2;
  set.nodes = nodes;
  Invoices inv;
  const uint32_t levels = session.levels();
  // Builds the end of a store request as the client should send it: both nodes marked present,
  // then the mask, then the object name. The two requests differ in the mask alone.
  auto tail = [&](uint32_t mask) {
    Wire w;
    w.Present().Append(vek::xdr::testing::Encode(ArcXDR_ArcStorageNode, nodes[0], levels));
    w.Present().Append(vek::xdr::testing::Encode(ArcXDR_ArcStorageNode, nodes[1], levels));
    w.W(mask).Str("1FAA1");
    return clienttest::Bytes(w);
  };
  // The caller asks for mask 0x7. The first server must get 0x3 and the second 0x4, and together
  // these make up 0x7, so no part of the store is left out or done twice.
  ObjectServer first(tail(0x3));
  ObjectServer second(tail(0x4));
  // The ports are known only once the servers exist, so they are filled in after the expected
  // bytes were encoded.
  pri_srvr.srvr->con_info.u.net.u.tcpip.port = first.server.port();
  sec_srvr.srvr->con_info.u.net.u.tcpip.port = second.server.port();
  uint32_t bytes = 0;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_SMStore(session.get(), &inv.g, &set, 1, 2, 0x7, "1FAA1", 'D', 'O', 0,
                                      &bytes, nullptr));
  // Join comes before got is read, as the scripts run alongside the client; the value 1 shows that
  // each server had one connection.
  EXPECT_EQ(1, first.server.Join());
  EXPECT_EQ(1, second.server.Join());
  EXPECT_TRUE(first.got);
  EXPECT_TRUE(second.got);
  // Both servers report 3 bytes. The result is 3 and not 6, so the second store does not add to
  // the count.
  EXPECT_EQ(3u, bytes);
}

// An object server that answers `n` requests of code `func` with 0, one per connection.
std::vector<clienttest::ScriptedServer::Script> Answers(int n, ArcXPortFunc func, int* got) {
  std::vector<clienttest::ScriptedServer::Script> out;
  for (int i = 0; i < n; ++i) {
    // The pointer is copied into each script, so the counter has to live longer than the server,
    // and it should be read only after Join.
    out.push_back([func, got](Conn& conn) {
      clienttest::Record rec;
      ASSERT_TRUE(conn.ReadRecord(&rec));
      ++*got;
      conn.SendRecord(rec.id, clienttest::ResponseHeader(ARCCS_OKAY, func,
                                                         clienttest::ServerRecord(0).levels()));
    });
  }
  return out;
}

TEST(SMUnLoadNetwork, CachePrimaryAndSecondaryEachOnTheirServerUnlessThePrimaryKeepsThem) {
  for (const bool keeps : {false, true}) {
    clienttest::ServerRecord session(0);
    clienttest::ServerRecord pri_srvr(0);
    clienttest::ServerRecord sec_srvr(0);
    int pri_got = 0;
    int sec_got = 0;
    // A server with no scripts expects no connection at all, which is how the case where the
    // primary keeps the objects is set up.
    ScriptedServer pri_server(Answers(keeps ? 0 : 2, XPORT_SM_UNLOAD, &pri_got));
    ScriptedServer sec_server(Answers(keeps ? 0 : 1, XPORT_SM_UNLOAD, &sec_got));
    pri_srvr.srvr->con_info.u.net.u.tcpip.port = pri_server.port();
    sec_srvr.srvr->con_info.u.net.u.tcpip.port = sec_server.port();
    ArcStorageNode nodes[2]{};
    nodes[0].nid = 1;
    // The added bit 0x80 is the only difference between the two rounds. With it set on the
    // primary, neither server may be asked, and the unload still returns OKAY.
    nodes[0].status = 0xC | (keeps ? 0x80 : 0);
    nodes[0].srvr = pri_srvr.get();
    nodes[1].nid = 2;
    nodes[1].status = 0x8;
    nodes[1].srvr = sec_srvr.get();
    ArcStorageSet set{};
    set.node_num = 2;
    set.nodes = nodes;
    Invoices inv;
    ArcLoad load{};
    std::strcpy(load.name, "5FAA");
    load.pri_nid = 1;
    load.sec_nid = 2;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_SMUnLoad(session.get(), &inv.g, &set, &load)) << keeps;
    // Waits until the servers are done, so that the counters below are final.
    pri_server.Join();
    sec_server.Join();
    EXPECT_EQ(keeps ? 0 : 2, pri_got) << keeps;  // the cache, then the primary node
    EXPECT_EQ(keeps ? 0 : 1, sec_got) << keeps;
  }
}

TEST_F(LocalDocs, StorageRequestsOfALocalServerWhoseStoresAreNotStarted) {
  Session s(0);
  Invoices inv;
  uint32_t bytes = 0;
  // Without any rights, both calls must stop at the permission check. With the rights given
  // further down, the same store gets past it and fails because no store is started.
  inv.g.id_info.doc_perms = 0;
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCSP_SMStore(s.get(), &inv.g, nullptr, nullptr, 1, "1FAA1", 'D',
                                              'O', 0, &bytes, nullptr));
  EXPECT_EQ(ARCCS_PERMISSIONS,
            ArcCSP_SMRetrieve(s.get(), &inv.g, nullptr, nullptr, 1, "1FAA1", 0, 0, nullptr));
  inv.g.id_info.doc_perms = 0xF;
  EXPECT_EQ(ARCCS_FAILED, ArcCSP_SMStore(s.get(), &inv.g, nullptr, nullptr, 1, "1FAA1", 'D', 'O', 0,
                                         &bytes, nullptr));
  ArcDocLocation loc = 9;
  EXPECT_EQ(ARCCS_FAILED, ArcCS_SMQuery(s.get(), &inv.g, nullptr, 0x13, 0, 0, nullptr, "1FAA1", 0,
                                        0, &loc, nullptr));
  // No directory for file gets is configured: nothing is read.
  EXPECT_EQ(ARCCS_FAILED, ArcCS_FileGet(s.get(), "motd", [](void*, char*, size_t) { return 1; }));
  ArcLoad load{};
  EXPECT_EQ(ARCCS_OKAY, ArcCS_LoadAdd(s.get(), &load));
  size_t len = 0;
  // The accented letter is the two bytes C3 A9 in UTF-8, so the five letters take 1 + 2 + 3 = 6
  // bytes.
  EXPECT_EQ(ARCCS_OKAY, ArcCS_StringLength(s.get(), "h\xc3\xa9llo", &len));
  EXPECT_EQ(6u, len);  // the bytes of the text

  // Bulk requests: a failed print or text search leaves one audit row, retrieval and cache
  // maintenance none.
  std::vector<std::string> echoed;
  s.srvr->pri_msg_cb = &echoed;
  s.srvr->msg_func = [](void* pri, const char* text) {
    static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
    return 0;
  };
  EXPECT_EQ(ARCCS_LOGIC_ERROR,
            ArcCSP_DocBulkProcess(s.get(), 0, 'N', nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ARCCS_FAILED, ArcCSP_SMMaint(s.get(), nullptr, 1, 0, 0, 10, 90, 95));
  // Checked before the print and search calls, so the two rows counted afterwards can only come
  // from those two.
  EXPECT_TRUE(echoed.empty());
  EXPECT_EQ(ARCCS_FAILED, ArcCS_DocBulkPrint(s.get(), nullptr, "", "", nullptr));
  EXPECT_EQ(ARCCS_FAILED, ArcCS_DocBulkSearch(s.get(), nullptr, nullptr, nullptr));
  ASSERT_EQ(2u, echoed.size());
  // rfind with position 0 returns 0 only if the text starts with the given words, so the rest of
  // the message is left open.
  EXPECT_EQ(0u, echoed[0].rfind("BulkPrint Failed", 0)) << echoed[0];
  EXPECT_EQ(0u, echoed[1].rfind("BulkTextSearch Failed", 0)) << echoed[1];
}

}  // namespace

namespace {

// The System Log group on storage set 3: the session's own host, and two nodes of one
// other host that share their object server.
void SystemLogOnSet3() {
  Organisation org = GetOrganisation();
  for (auto& g : org.groups) {
    // The id 3 has to match the storage set made below, as it is the only link between the group
    // and the set.
    if (g.group.agid == docstest::kSystemLogAgid) g.group.sid = 3;
  }
  SetOrganisation(org);
  vek::sadb::testing::AdminRows admin;
  vek::sadb::testing::StorageSetRow set{};
  set.set.sid = 3;
  set.set.type = 'F';
  const struct {
    ArcNid nid;
    const char* host;
    ArcNodeStatus status;
  } nodes[] = {{1, "archive", 0x2 | 0x4 | 0x8}, {2, "objhost", 0x2}, {3, "objhost", 0x2}};
  for (const auto& n : nodes) {
    ArcStorageNode node{};
    node.nid = n.nid;
    std::snprintf(node.name, sizeof node.name, "NODE%d", n.nid);
    std::strcpy(node.hostname, n.host);
    std::strcpy(node.passwd, "nodepw");
    node.status = n.status;
    // The count is kept next to the list of nodes and has to grow with it, so that the two agree.
    set.set.node_num++;
    set.nodes.push_back(node);
  }
  admin.sets = {set};
  vek::sadb::testing::SetAdminRows(admin);
}

// One buffer of data, then the end.
bool one_buffer_given = false;
int OneBuffer(void*, char** buf, size_t* len) {
  // Static, because the caller reads the buffer after this function has returned. The length
  // leaves out the terminator: 9 - 1 = 8 bytes.
  static char data[] = "log data";
  *buf = one_buffer_given ? nullptr : data;
  *len = one_buffer_given ? 0 : sizeof data - 1;
  one_buffer_given = true;
  return 0;
}

}  // namespace

// A System Log row with document data is stored through a copy of the loaded set whose node
// servers are the copy's own: none marked shared, none the loaded set's or the session's,
// nodes of one host still sharing one; the loaded set keeps the session as its shared node
// server. The copy is freed with what it made (the sanitizer build sees any double free).
TEST_F(LocalDocs, SystemLogDataAreStoredThroughACopyOfTheSetWithItsOwnNodeServers) {
  // Has to come before the startup, which loads the System Log group and its storage set from
  // these rows.
  SystemLogOnSet3();
  Session s(0);
  ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(s.get()));
  const ArcStorageSet* loaded = vek::requests::testing::LoadedSystemLogSet();
  ASSERT_NE(nullptr, loaded);
  ASSERT_EQ(3, loaded->node_num);
  // The copied set is freed once its store is done, so the observer notes down all that is needed
  // while the set still exists. The pointers kept here may be compared later but not followed.
  std::vector<ArcStorageSet> seen_sets;
  std::vector<std::vector<ArcServer*>> seen_servers;
  std::vector<std::vector<ArcConnectFlags1>> seen_flags;
  // The session's copy: its own configuration text, the same words.
  std::vector<std::pair<const char*, std::string>> seen_cfg;
  vek::requests::testing::SetStoreSetObserver([&](const ArcStorageSet* set) {
    if (set->node_num > 0 && set->nodes[0].srvr != nullptr) {
      const char* cfg = set->nodes[0].srvr->con_info.u.local.xq_cfg;
      seen_cfg.emplace_back(cfg, cfg != nullptr ? cfg : "");
    }
    seen_sets.push_back(*set);
    std::vector<ArcServer*> servers;
    std::vector<ArcConnectFlags1> flags;
    for (ArcIndex i = 0; i < set->node_num; ++i) {
      servers.push_back(set->nodes[i].srvr);
      // The flags are taken by value at the time of the store; reading them later through a kept
      // server pointer could touch freed memory.
      flags.push_back(set->nodes[i].srvr != nullptr ? set->nodes[i].srvr->con_info.flags1 : 0);
    }
    seen_servers.push_back(servers);
    seen_flags.push_back(flags);
  });
  constexpr int32_t kLoginRow = 13;
  one_buffer_given = false;
  // This message brings its data through OneBuffer and the next one has none, so the observer sees
  // the two ways of storing in this order.
  ArcCS_HandleMsg(s.get(), kLoginRow, nullptr, 'D', OneBuffer, 'S', "client", 'V');
  ArcCS_Msg(s.get(), kLoginRow, 'S', "no data", 'V');
  // The observer refers to local variables of this test, so it has to be removed before they go
  // out of scope.
  vek::requests::testing::SetStoreSetObserver(nullptr);

  ASSERT_EQ(2u, seen_sets.size());
  // With data: the copy.
  EXPECT_NE(loaded, &seen_sets[0]);
  EXPECT_NE(loaded->nodes, seen_sets[0].nodes);
  ASSERT_EQ(3u, seen_servers[0].size());
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(nullptr, seen_servers[0][i]) << i;
    EXPECT_NE(loaded->nodes[i].srvr, seen_servers[0][i]) << i;
    EXPECT_NE(s.get(), seen_servers[0][i]) << i;
    EXPECT_EQ(0u, seen_flags[0][i] & SRVR_FLAGS_SHARED_NODE_SERVER) << i;
  }
  // Nodes 1 and 2 are both on objhost and share one server record in the copy too. Freeing the
  // copy must therefore release that record once, although two nodes point to it.
  EXPECT_EQ(seen_servers[0][1], seen_servers[0][2]);
  EXPECT_NE(seen_servers[0][0], seen_servers[0][1]);
  // The session's copy holds the session's started subsystems: it never stops them.
  const ArcConnectFlags1 held = SRVR_FLAGS_DB_HELD | SRVR_FLAGS_MSGLOG_HELD | SRVR_FLAGS_SM_HELD;
  const ArcConnectFlags1 started =
      SRVR_FLAGS_DB_STARTED | SRVR_FLAGS_MSGLOG_STARTED | SRVR_FLAGS_SM_STARTED;
  // Masking with both groups of bits and comparing with held checks two things at once: all three
  // held bits are set and none of the started bits is.
  EXPECT_EQ(held, seen_flags[0][0] & (held | started));
  ASSERT_EQ(2u, seen_cfg.size());
  // The address differs while the text is the same, so freeing the copy cannot take away the
  // session's own configuration.
  EXPECT_NE(s.get()->con_info.u.local.xq_cfg, seen_cfg[0].first);
  EXPECT_EQ(std::string(s.get()->con_info.u.local.xq_cfg), seen_cfg[0].second);
  // Without data: the loaded set itself, which keeps its shared session.
  ASSERT_EQ(3u, seen_servers[1].size());
  EXPECT_EQ(loaded->nodes[0].srvr, seen_servers[1][0]);
  EXPECT_EQ(s.get(), loaded->nodes[0].srvr);
  // The flag set on the session at startup is still there, so the store made through the copy did
  // not clear it on the original.
  EXPECT_NE(0u, s.get()->con_info.flags1 & SRVR_FLAGS_SHARED_NODE_SERVER);
  EXPECT_EQ(loaded, vek::requests::testing::LoadedSystemLogSet());
  EXPECT_EQ(nullptr, s.get()->cur_srvr);
  // Shut down last, since the checks above still read through the loaded set and the session.
  EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(s.get(), ARCCS_OKAY));
}
