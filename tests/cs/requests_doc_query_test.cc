// Document query: rows streamed into the caller's callback on the network road (scripted
// server, acknowledgement windows) and on the local road over the archive's rows in memory,
// with its commits, the date shortcut, the document exit, the annotation search, the
// not-available rules and query logging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "client_fixture.h"
#include "command_path.h"
#include "requests_docs_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "vekxq.h"

namespace {

using clienttest::Conn;
using clienttest::ScriptedServer;
using clienttest::Wire;
using docstest::Invoices;
using docstest::Kept;
using docstest::LocalDocs;
using docstest::Row;
using requeststest::Session;

// ---- Network road --------------------------------------------------------------------------

clienttest::Bytes RowResponse(ArcApplGroup* g, int i, uint32_t levels) {
  // Encodes one row as the server sends it. The row number goes into the name, the numeric field
  // and the handle's offset, so the test can check both the fields and the handle after decoding.
  ArcDoc doc{};
  ArcField values[3]{};
  std::string name = "row " + std::to_string(i);
  values[0].str = name.data();
  values[1].i = i;
  doc.flds = values;
  std::strcpy(doc.table_name, "INV1");
  ArcDocHandle h{};
  std::strcpy(h.name, "1FAA1");
  h.off = static_cast<uint32_t>(i);
  doc.handle = &h;
  ArcXPortResponse resp;
  ArcXPORTP_InitResponse(&resp);
  resp.func = XPORT_DOC_QUERY2;
  // The response just points at the locals above, which is sound because it is encoded to bytes
  // before the function returns.
  resp.parms.DocQuery.appl_grp = g;
  resp.parms.DocQuery.doc = &doc;
  return clienttest::EncodeResponse(resp, levels);
}

TEST(DocQueryNetwork, RowsStreamIntoTheCallbackWithAcknowledgementWindows) {
  clienttest::ServerRecord rec(0);
  const uint32_t levels = rec.levels();
  Invoices inv;
  vek::xdr::testing::MemStream agw(ARCXDR_OP_ENCODE, levels);
  ASSERT_NE(0, ArcXDR_ArcApplGroup(agw.get(), &inv.g));
  char sql[] = "num > 0";
  // The header's 25 is the window the script keeps to: it waits for an acknowledgement after that
  // many rows. The 0x10 and 'N' further on are the arguments given to the query below.
  Wire request = clienttest::RequestHeader(rec.get(), XPORT_DOC_QUERY2, 0, 25);
  request.Present().Append(agw.out()).Str(sql).Absent().Byte('N');
  request.Absent().Byte(0x10).Absent();
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, request);
    uint32_t id = 1;
    for (int i = 1; i <= 60; ++i) {
      conn.SendRecord(id, RowResponse(&inv.g, i, levels));
      // Rows 1 to 25 answer record 1, the acknowledgement arrives as record 2, rows 26 to 50 carry
      // id 2, the next acknowledgement is record 3, and rows 51 to 60 and the end carry id 3. Row
      // 60 fills no window, so it is not acknowledged.
      if (i % 25 == 0) conn.ExpectRecord(++id, clienttest::AckRecord());
    }
    // A response with an absent row closes the stream.
    conn.SendRecord(id, clienttest::ResponseHeader(ARCCS_OKAY, XPORT_DOC_QUERY2, levels).Absent());
  }});
  // The port is known once the server object exists, so the connection is pointed at it here,
  // before the query.
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  Kept kept(&inv.g);
  rec.srvr->pri_cb = &kept;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocQuery(rec.get(), &inv.g, sql, nullptr, nullptr, nullptr, 0x10, 'N',
                                       36, &Kept::Keep));
  EXPECT_EQ(1, server.Join());
  ASSERT_EQ(60u, kept.docs.size());
  // Checks order as well as content: row 1 is at index 0, and each handle must have come with its
  // own row.
  for (size_t i = 0; i < kept.docs.size(); ++i) {
    EXPECT_STREQ(("row " + std::to_string(i + 1)).c_str(), kept.docs[i]->flds[0].str);
    EXPECT_EQ(i + 1, kept.docs[i]->handle->off);
  }
}

// ---- Local road ----------------------------------------------------------------------------

// The calls of the document entries from the query on: the commits between its rows.
size_t CommitsDuringQuery() {
  // Takes a copy of the call list, so the iterators below stay valid. If no query was recorded,
  // the search ends at the end of the list and the count is 0.
  const auto calls = vek::sadb::testing::GetDocRows().calls;
  auto at = std::find_if(calls.begin(), calls.end(),
                         [](const std::string& c) { return c.rfind("ArcDB_DocQuery ", 0) == 0; });
  return static_cast<size_t>(std::count(at, calls.end(), std::string("ArcDB_Commit")));
}

TEST_F(LocalDocs, RowsOfTheListedTablesReachTheCallerWithTheirTextAndRestriction) {
  vek::sadb::testing::DocRows rows;
  // The rows are given out of order on purpose. INV1 is searched before INV2, so "a" is expected
  // ahead of "b", and the row of OTHER is left out because that table is not among the group's
  // segments.
  rows.rows = {Row("INV2", "b", 2), Row("INV1", "a", 1), Row("OTHER", "x", 9)};
  vek::sadb::testing::SetDocRows(rows);
  Session s(0);
  Invoices inv;
  char restriction[] = "num < 5";
  inv.g.id_info.q_restrict = restriction;
  Kept kept(&inv.g);
  s.srvr->pri_cb = &kept;
  char sql[] = "name = 'a'";
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocQuery(s.get(), &inv.g, sql, nullptr, nullptr, nullptr, 0, 'N', 36,
                                       &Kept::Keep));
  ASSERT_EQ(2u, kept.docs.size());  // in the order of the segment list
  EXPECT_STREQ("a", kept.docs[0]->flds[0].str);
  EXPECT_STREQ("b", kept.docs[1]->flds[0].str);
  // A kept row is made to measure: its text takes its length and a terminator.
  EXPECT_EQ(ARC_DOC_ALLOC_EXACT, kept.docs[0]->alloc_type);
  const auto q = vek::sadb::testing::GetDocRows().queries;
  ASSERT_EQ(1u, q.size());
  EXPECT_EQ("name = 'a'", q[0].sql);
  // The group's restriction reaches the database layer beside the caller's text and is not merged
  // into it.
  EXPECT_EQ("num < 5", q[0].restriction);
  EXPECT_EQ((std::vector<std::string>{"INV1", "INV2"}), q[0].tables);
}

TEST_F(LocalDocs, DocumentExitHidesRowsThatStillCountForTheCommit) {
  // 52 rows, the first three hidden by the exit: counted, they make two commits (after rows
  // 25 and 50); left out of the count they would make one.
  vek::sadb::testing::DocRows rows;
  for (int i = 0; i < 52; ++i) {
    const bool hide = i < 3;
    rows.rows.push_back(Row("INV1", "n" + std::to_string(i), i, hide ? "HIDE1" : "1FAA1"));
  }
  vek::sadb::testing::SetDocRows(rows);
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUPERM, TEST_EXIT_LIB);
  Session s(0);
  s.srvr->con_info.flags2 |= SRVR_FLAGS2_DOC_EXIT;
  Invoices inv;
  Kept seen(&inv.g);
  s.srvr->pri_cb = &seen;
  char sql[] = "num >= 0";
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocQuery(s.get(), &inv.g, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                                       &Kept::Look));
  // Reset before the ASSERT below, which would leave the test on failure and keep the exit in
  // place for the tests that follow.
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUPERM, "");
  // 52 rows less the 3 hidden ones; the first one seen is therefore n3.
  ASSERT_EQ(49u, seen.names.size());
  EXPECT_EQ("n3", seen.names.front());
  EXPECT_EQ(2u, CommitsDuringQuery());
}

TEST_F(LocalDocs, QueryExitRewritesTheTextForThisQueryOnly) {
  vek::sadb::testing::DocRows rows;
  rows.rows = {Row("INV1", "a", 1)};
  vek::sadb::testing::SetDocRows(rows);
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUPERM, TEST_EXIT_LIB);
  Session s(0);
  s.srvr->con_info.flags2 |= SRVR_FLAGS2_SQL_EXIT;
  Invoices inv;
  char restriction[] = "num < 5";
  inv.g.id_info.q_restrict = restriction;
  Kept seen(&inv.g);
  s.srvr->pri_cb = &seen;
  char sql[] = "name = 'a'";
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocQuery(s.get(), &inv.g, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                                       &Kept::Look));
  vek::requests::testing::SetCommandPath(VEKXQ_VEKUPERM, "");
  const auto q = vek::sadb::testing::GetDocRows().queries;
  ASSERT_EQ(1u, q.size());
  // The exit's rewritten text is what the database layer gets, while the two checks below hold the
  // caller to its own text and the group to its own restriction.
  EXPECT_EQ("(name = 'a') AND x", q[0].sql);
  EXPECT_STREQ("name = 'a'", sql);  // the caller's text stays
  // Compares pointers, not text: after the query the group must refer to the very buffer the
  // caller put there.
  EXPECT_EQ(restriction, inv.g.id_info.q_restrict);
  EXPECT_EQ(1u, seen.names.size());
}

// The group's last document date is compared with the range of the date segment. When the answer
// is known to be empty, the call still ends in ARCCS_OKAY, and the missing query is the sign that
// the shortcut was taken.
TEST_F(LocalDocs, DateShortcutAnswersWithoutWork) {
  struct Case {
    ArcDateType last_doc_date;
    int32_t lo, hi;
    bool queried;
  };
  // A last date of 50 or 150 lies outside 60 to 100 and skips the query; 70 lies inside and runs
  // it. A zero, as lower bound or as last date, means unknown, so the query has to run.
  const Case cases[] = {
      {50, 60, 100, false},   // below the range
      {150, 60, 100, false},  // above it
      {70, 60, 100, true},    // inside
      {50, 0, 100, true},     // no lower bound
      {0, 60, 100, true},     // no last date
  };
  for (const Case& c : cases) {
    vek::sadb::testing::SetDocRows({});
    Session s(0);
    Invoices inv;
    inv.g.last_doc_date = c.last_doc_date;
    ArcDBSeg seg{};
    // The bounds of the range travel in the segment's first two values, the lower one first.
    seg.type = 'I';
    seg.val[0].i = c.lo;
    seg.val[1].i = c.hi;
    Kept seen(&inv.g);
    s.srvr->pri_cb = &seen;
    char sql[] = "1 = 1";
    EXPECT_EQ(ARCCS_OKAY,
              ArcCS_DocQuery(s.get(), &inv.g, sql, &seg, nullptr, nullptr, 0, 'N', 0, &Kept::Look));
    EXPECT_EQ(c.queried, !vek::sadb::testing::GetDocRows().queries.empty()) << c.last_doc_date;
  }
}

TEST_F(LocalDocs, QueryLoggingCutsBlankRunsOutsideLiteralsAndStoresOneSystemLogRow) {
  // The System Log group logs its own loads: the row its storing loads is not stored again.
  vek::sadb::testing::Organisation org = vek::sadb::testing::GetOrganisation();
  // The System Log is made the sole group, so the one row counted at the end can come from nowhere
  // else.
  org.groups.clear();
  org.group_ids.clear();
  org.appls.clear();
  docstest::AddSystemLog(org, 0x80);
  vek::sadb::testing::SetOrganisation(org);
  Session s(0);
  Invoices inv;
  inv.g.log = 0x1;
  // Has to be a writable array, because the query shortens it in place. Outside quotes a run keeps
  // one character of its own kind: three blanks become one blank and two tabs become one tab,
  // while 'a   b' keeps its three blanks.
  char sql[] = "name  =   'a   b'   AND\t\tnum = 1";
  Kept seen(&inv.g);
  s.srvr->pri_cb = &seen;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocQuery(s.get(), &inv.g, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                                       &Kept::Look));
  EXPECT_STREQ("name = 'a   b' AND\tnum = 1", sql);
  const auto q = vek::sadb::testing::GetDocRows().queries;
  ASSERT_EQ(1u, q.size());
  EXPECT_EQ("name = 'a   b' AND\tnum = 1", q[0].sql);
  // One and not more: storing the log row must not lead to a further row about that storing.
  EXPECT_EQ(1u, docstest::SystemLogRows());
}

// VEK_NOSEG_UPDATE of the configuration: the System Log's rows always go to its current
// table, whose counters are then left alone.
TEST_F(LocalDocs, NoSegmentUpdateSendsSystemLogRowsToItsCurrentTable) {
  for (const bool noseg : {false, true}) {
    vek::sadb::testing::Organisation org = vek::sadb::testing::GetOrganisation();
    // With SL1 as the single segment, the row has one table to go to in both passes, and the
    // passes differ just in whether its counters are updated.
    org.segments = {docstest::Segment("SL1", 1, docstest::kSystemLogAgid)};
    vek::sadb::testing::SetOrganisation(org);
    vek::sadb::testing::SetDocRows({});
    Session s(0);
    if (noseg) {
      // The new text is built from the old before the old is freed. strdup allocates with malloc,
      // matching the free used here on this field.
      const std::string cfg =
          std::string(s.srvr->con_info.u.local.xq_cfg) + "[CFG]\nVEK_NOSEG_UPDATE=1\n";
      std::free(s.srvr->con_info.u.local.xq_cfg);
      s.srvr->con_info.u.local.xq_cfg = strdup(cfg.c_str());
    }
    Invoices inv;
    inv.g.log = 0x1;
    char sql[] = "num = 1";
    Kept seen(&inv.g);
    s.srvr->pri_cb = &seen;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_DocQuery(s.get(), &inv.g, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                                         &Kept::Look));
    // The row is stored in both passes; the check after it tells them apart, since without the
    // setting SL1 is updated exactly once.
    EXPECT_EQ(1u, docstest::SystemLogRows()) << noseg;
    const auto calls = vek::sadb::testing::GetDocRows().calls;
    EXPECT_EQ(!noseg, std::count(calls.begin(), calls.end(), "ArcDB_SegmentUpdate SL1") == 1)
        << noseg;
  }
}

TEST_F(LocalDocs, UnavailableSegmentsAreReported) {
  struct Case {
    ArcSegMask inv1, inv2;
    ArcCS rc;
    size_t rows;
  };
  // A mask of 1 makes a segment available and 0 does not. With 1 and 0 the row of INV1 is still
  // delivered and the return code reports the gap, so rows may have reached the callback before
  // ARCCS_NOT_AVAILABLE.
  const Case cases[] = {
      {1, 1, ARCCS_OKAY, 2}, {1, 0, ARCCS_NOT_AVAILABLE, 1}, {0, 0, ARCCS_NOT_AVAILABLE, 0}};
  for (const Case& c : cases) {
    vek::sadb::testing::Organisation org = vek::sadb::testing::GetOrganisation();
    org.segments = {docstest::Segment("INV1", c.inv1), docstest::Segment("INV2", c.inv2)};
    vek::sadb::testing::SetOrganisation(org);
    vek::sadb::testing::DocRows rows;
    rows.rows = {Row("INV1", "a", 1), Row("INV2", "b", 2)};
    vek::sadb::testing::SetDocRows(rows);
    Session s(0);
    Invoices inv;
    Kept seen(&inv.g);
    s.srvr->pri_cb = &seen;
    char sql[] = "1 = 1";
    EXPECT_EQ(c.rc, ArcCS_DocQuery(s.get(), &inv.g, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                                   &Kept::Look));
    EXPECT_EQ(c.rows, seen.names.size());
  }
}

TEST_F(LocalDocs, AnnotationSearchKeepsRowsWithAMatchingNote) {
  vek::sadb::testing::Organisation org = vek::sadb::testing::GetOrganisation();
  // Builds one note row for the given document. The colour is kept in reserved[0], and a note
  // without text has type 0; both notes below are of that kind, so a text search can match them
  // just through the author's id.
  auto note = [](const char* doc, const char* userid, const char* text, uint8_t color) {
    vek::sadb::testing::NoteRow n{};
    n.agid = docstest::kAgid;
    n.doc = doc;
    std::strcpy(n.ann.userid, userid);
    n.ann.type = text != nullptr ? 0x4 : 0;
    n.ann.reserved[0] = color;
    return n;
  };
  org.notes = {note("OBJA", "ALICE", nullptr, 3), note("OBJB", "PAIDBY", nullptr, 5)};
  vek::sadb::testing::SetOrganisation(org);
  vek::sadb::testing::DocRows rows;
  rows.rows = {Row("INV1", "a", 1, "OBJA"), Row("INV1", "b", 2, "OBJB"),
               Row("INV1", "c", 3, "OBJC")};
  vek::sadb::testing::SetDocRows(rows);
  struct Case {
    // Says whether `color` counts at all: with 0 the colour is ignored, with 1 a note must have
    // it.
    int32_t search_color;
    uint8_t color;
    const char* text;
    std::vector<std::string> names;
  };
  // Colour 3 is on the note of OBJA and "paid" is in the author of OBJB's note. The third case
  // asks for both at once, which no single note meets, so the result is empty. OBJC has no note
  // and is not expected anywhere.
  const Case cases[] = {
      {1, 3, nullptr, {"a"}},  // by colour
      {0, 0, "paid", {"b"}},   // the text in the author's id, without regard to case
      {1, 3, "paid", {}},      // both must match
  };
  for (const Case& c : cases) {
    Session s(0);
    Invoices inv;
    Kept kept(&inv.g);
    s.srvr->pri_cb = &kept;
    // The search structure takes a writable pointer, so the text is copied into a string that
    // lives until the query has returned.
    std::string text = c.text != nullptr ? c.text : "";
    ArcAnnSearch as{c.search_color, c.color, c.text != nullptr ? text.data() : nullptr};
    char sql[] = "1 = 1";
    EXPECT_EQ(ARCCS_OKAY,
              ArcCS_DocQuery(s.get(), &inv.g, sql, nullptr, nullptr, &as, 0, 'N', 0, &Kept::Keep));
    std::vector<std::string> names;
    for (ArcDoc* d : kept.docs) {
      names.emplace_back(d->flds[0].str);
      EXPECT_EQ('Y', d->handle->annot);  // a row with notes
    }
    EXPECT_EQ(c.names, names);
  }
}

// An object server's bulk text search: takes the call with its documents and answers found
// for the ids `found`, then the end.
clienttest::ScriptedServer::Script SearchAnswer(std::vector<int32_t> found, int* searches) {
  // The ids are captured by value, because the script runs after this function has returned. The
  // counter is captured as a pointer and has to outlive the server.
  return [found, searches](Conn& conn) {
    clienttest::Record rec;
    ASSERT_TRUE(conn.ReadRecord(&rec));
    ++*searches;
    for (int32_t id : found) {
      Wire w = clienttest::ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_SEARCH, 0);
      // A leading 1 announces a found document and its id; the 0 sent after the loop ends the
      // answer. With no ids that end is the whole answer.
      conn.SendRecord(rec.id, w.W(1).I(id));
    }
    Wire end = clienttest::ResponseHeader(ARCCS_OKAY, XPORT_DOC_BULK_SEARCH, 0);
    conn.SendRecord(rec.id, end.W(0).I(0));
  };
}

TEST_F(LocalDocs, TextSearchRunsOnTheNodesObjectServerInBatchesOfOneOrAHundred) {
  struct Case {
    const char* what;
    bool serving;
    // A function and not a ready list, because the scripts need the address of a counter that is
    // created anew for each case. The lambdas capture nothing, so they convert to this pointer
    // type.
    std::vector<clienttest::ScriptedServer::Script> (*scripts)(int*);
    int searches;
  };
  // Five rows of the set's node; the searcher finds the first, third and fifth.
  const Case cases[] = {
      {"client: one row per search", false,
       [](int* n) {
         // Each search holds a single row, so a hit is always id 0 of its own batch; searches one,
         // three and five answer with it.
         return std::vector<clienttest::ScriptedServer::Script>{
             SearchAnswer({0}, n), SearchAnswer({}, n), SearchAnswer({0}, n), SearchAnswer({}, n),
             SearchAnswer({0}, n)};
       },
       5},
      {"serving side: one search for all", true,
       [](int* n) {
         // One search holds all five rows, so the ids are places in that batch: 0, 2 and 4 are r0,
         // r2 and r4.
         return std::vector<clienttest::ScriptedServer::Script>{SearchAnswer({0, 2, 4}, n)};
       },
       1},
  };
  for (const Case& c : cases) {
    // Declared before the server whose scripts write to it, so it is destroyed after the server.
    int searches = 0;
    clienttest::ScriptedServer server(c.scripts(&searches));
    vek::sadb::testing::AdminRows admin;
    vek::sadb::testing::StorageSetRow set{};
    set.set.sid = 3;
    set.set.type = 'F';
    ArcStorageNode node{};
    node.nid = 1;
    std::strcpy(node.name, "NODE1");
    // The node's host name carries the scripted server's port, which is how the text search finds
    // its way to this server.
    std::snprintf(node.hostname, sizeof node.hostname, "127.0.0.1:%u", server.port());
    node.status = 0x2 | 0x4 | 0x8;
    set.nodes = {node};
    admin.sets = {set};
    vek::sadb::testing::SetAdminRows(admin);
    vek::sadb::testing::DocRows rows;
    for (int i = 0; i < 5; ++i) {
      rows.rows.push_back(Row("INV1", "r" + std::to_string(i), i));
      rows.rows.back().handle.pri_nid = 1;
      if (i == 1) {
        // A row of a node outside the storage set is dropped without a search or an error.
        rows.rows.push_back(Row("INV1", "elsewhere", 9));
        rows.rows.back().handle.pri_nid = 9;
      }
    }
    vek::sadb::testing::SetDocRows(rows);
    Session s(0);
    // The node servers reach their hosts over TCP with the session's code pages.
    s.srvr->con_info.u.local.net.type = ARC_CONNECT_TCPIP;
    s.srvr->os_clnt = {ARC_OS_LINUX_INTEL, 819};
    s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
    // This flag alone makes the difference between the cases: set, the five rows go in one search;
    // clear, each goes in its own.
    if (c.serving) s.srvr->con_info.flags1 |= SRVR_FLAGS_SERVER_MODE;
    Invoices inv;
    // Ties the group to storage set 3 defined above, through which node 1 of the rows is found.
    inv.g.sid = 3;
    Kept kept(&inv.g);
    s.srvr->pri_cb = &kept;
    char word[] = "total";
    ArcTextSearch ts{0, word, nullptr};
    char sql[] = "1 = 1";
    EXPECT_EQ(ARCCS_OKAY,
              ArcCS_DocQuery(s.get(), &inv.g, sql, nullptr, &ts, nullptr, 0, 'N', 0, &Kept::Keep))
        << c.what;
    // Join comes before the look at `searches`, which the server's scripts change while they run.
    EXPECT_EQ(c.searches, server.Join()) << c.what;
    EXPECT_EQ(c.searches, searches) << c.what;
    std::vector<std::string> names;
    for (ArcDoc* d : kept.docs) names.emplace_back(d->flds[0].str);
    EXPECT_EQ((std::vector<std::string>{"r0", "r2", "r4"}), names) << c.what;
    // Removes the storage set so that it does not remain for later tests.
    vek::sadb::testing::ClearAdmin();
  }
}

}  // namespace
