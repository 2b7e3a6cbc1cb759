// Annotation and named-query requests: the network road byte-checked by the scripted server
// at a current and an older level, and the local road's rights, database calls in order and
// the annotation indicator they keep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdate.h"
#include "client_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"

namespace {

using clienttest::Conn;
using clienttest::ScriptedServer;
using requeststest::Session;
using vek::sadb::testing::Organisation;

// ---- Network road ------------------------------------------------------------------------

// The wire form of an optional group, then an optional row typed by it.
clienttest::Bytes GroupAndDoc(ArcApplGroup& g, ArcDoc* doc, uint32_t levels) {
  clienttest::Wire w;
  w.Present().Append(vek::xdr::testing::Encode(ArcXDR_ArcApplGroup, g, levels));
  // An absent row still takes its marker on the wire, so a null doc gives the group followed by
  // the absent marker and nothing else.
  if (doc == nullptr) {
    w.Absent();
    return w;
  }
  // The row goes through a stream of its own because its encoding depends on the group. The group
  // has to be set on the stream before ArcXDR_ArcDoc runs, and a plain Encode call has no place to
  // pass it.
  vek::xdr::testing::MemStream s(ARCXDR_OP_ENCODE, levels);
  ArcXDR_SetArcApplicationGroup(s.get(), &g);
  EXPECT_NE(0, ArcXDR_ArcDoc(s.get(), doc));
  w.Present().Append(s.out());
  return w;
}

// One kind of peer the requests are tried against. `flags2` is copied into the server record
// before its levels are read, and `what` only labels a failure.
struct Level {
  const char* what;
  ArcConnectFlags2 flags2;
};
const Level kLevels[] = {{"current peer", clienttest::kFlags2All}, {"peer below 2209", 0}};

// Runs three requests at two levels, six exchanges in all. The three share one argument layout
// (optional group, optional row, optional note) and differ in the request code and in what the
// answer gives back.
TEST(NoteRequestsNetwork, ChangesSendGroupRowAndNote) {
  struct Case {
    const char* what;
    // Used three times below: in the expected request header, as the function named by the answer,
    // and to pick out the add, whose answer fills in the note.
    uint32_t code;
    ArcCS (*run)(ArcServer*, ArcApplGroup*, ArcDoc*, ArcAnn*);
  };
  const Case cases[] = {{"add", XPORT_ANN_ADD, ArcCS_AnnAdd},
                        {"update", XPORT_ANN_UPDATE, ArcCS_AnnUpdate},
                        {"delete", XPORT_ANN_DELETE, ArcCS_AnnDelete}};
  for (const Case& c : cases) {
    for (const Level& l : kLevels) {
      clienttest::ServerRecord rec(0);
      // The flags go in before levels() is read, because the expected request and the scripted
      // answer are both encoded with that value. Setting them later could leave the test and the
      // call under test at different levels.
      rec.srvr->con_info.flags2 = l.flags2;
      const uint32_t levels = rec.levels();
      ArcApplGroup g{};
      g.agid = 3;
      std::strcpy(g.name, "Invoices");
      ArcDocHandle h{};
      std::strcpy(h.name, "1FAA1");
      ArcDoc doc{};
      std::strcpy(doc.table_name, "AAA1");
      doc.handle = &h;
      char text[] = "paid";
      ArcAnn ann{};
      ann.id = 80001;
      std::strcpy(ann.userid, "ALICE");
      ann.page = 2;
      ann.text_buf = text;
      // The expected bytes are built before the call runs. An add writes the time stamp and expiry
      // date into `ann`, so encoding the note afterwards would describe a different request from
      // the one sent.
      clienttest::Wire want = clienttest::RequestHeader(rec.get(), c.code);
      want.Append(GroupAndDoc(g, &doc, levels));
      want.Present().Append(vek::xdr::testing::Encode(ArcXDR_ArcAnn, ann, levels));
      ArcXPortResponse resp{};
      resp.rc = ARCCS_OKAY;
      resp.func = static_cast<ArcXPortFunc>(c.code);
      // The add's result fields are filled for update and delete too, which keeps one answer
      // builder for the three cases; the values are checked for the add alone.
      resp.parms.AnnAdd.time = 1234;
      std::strcpy(resp.parms.AnnAdd.table_name, "AAA1");
      resp.parms.AnnAdd.doc_exp_date = 99;
      const clienttest::Bytes answer = clienttest::EncodeResponse(resp, levels);
      ScriptedServer server({requeststest::OneExchange(want, answer)});
      // The port is known once the scripted server exists, so it is stored after the construction
      // and before the call that connects to it.
      rec.srvr->con_info.u.net.u.tcpip.port = server.port();
      EXPECT_EQ(ARCCS_OKAY, c.run(rec.get(), &g, &doc, &ann)) << c.what << ", " << l.what;
      server.Join();
      // An add hands values from the answer back through the caller's note. The time stamp 1234
      // arrives at both levels, while the expiry date 99 arrives at the current level alone; for
      // the older peer the field keeps the 0 it was initialised with.
      if (c.code == XPORT_ANN_ADD) {
        EXPECT_EQ(1234, ann.time_stamp) << l.what;
        EXPECT_EQ(l.flags2 != 0 ? 99 : 0, ann.doc_exp_date) << l.what;
      }
    }
  }
}

// Without a callback the query returns no notes and reports through the handle instead: the
// indicator in the answer replaces the one in the caller's handle.
TEST(NoteRequestsNetwork, CountOnlyQueryKeepsTheHandlesIndicator) {
  for (const Level& l : kLevels) {
    // Both answers are tried so that a call writing a fixed indicator would fail one of the two
    // rounds.
    for (ArcAnnType answer_type : {ArcAnnType{'Y'}, ArcAnnType{'N'}}) {
      clienttest::ServerRecord rec(0);
      rec.srvr->con_info.flags2 = l.flags2;
      const uint32_t levels = rec.levels();
      ArcDocHandle h{};
      std::strcpy(h.name, "1FAA1");
      // The starting value is neither of the two answers, so a call that left the handle untouched
      // would be noticed. It is set before the handle is encoded into the expected request.
      h.annot = '?';
      clienttest::Wire want = clienttest::RequestHeader(rec.get(), XPORT_ANN_QUERY);
      // The group travels as its bare number 3, although the call also takes a group pointer,
      // which is null here. The handle follows behind a presence marker.
      want.I(3).Present().Append(vek::xdr::testing::Encode(ArcXDR_ArcDocHandle, h, levels));
      want.W(0);  // no callback: only whether notes exist
      ArcXPortResponse resp{};
      resp.rc = ARCCS_OKAY;
      resp.func = XPORT_ANN_QUERY;
      resp.parms.AnnQuery.ann_type = answer_type;
      const clienttest::Bytes answer = clienttest::EncodeResponse(resp, levels);
      ScriptedServer server({requeststest::OneExchange(want, answer)});
      rec.srvr->con_info.u.net.u.tcpip.port = server.port();
      EXPECT_EQ(ARCCS_OKAY, ArcCS_AnnQuery(rec.get(), 3, nullptr, &h, nullptr)) << l.what;
      server.Join();
      EXPECT_EQ(answer_type, h.annot) << l.what;
    }
  }
}

// The scripted answer is a refusal in every case, which shows that the server's return code
// reaches the caller unchanged. It also means that the query case needs no rows after its answer.
TEST(NamedQueryRequestsNetwork, RequestsSendTheirCodeAndRecords) {
  struct Case {
    const char* what;
    uint32_t code;
    std::function<ArcCS(ArcServer*, ArcNamedQuery*)> run;
    // Appends the arguments expected after the request header, so that the loop can build the
    // header once for all four requests.
    std::function<void(clienttest::Wire&)> args;
  };
  // The record form shared by add and update: presence marker, owner 5, folder 12, name, then
  // text. These values must match the `nq` built in the loop, since they are written out by hand
  // and not encoded from it.
  const auto query = [](clienttest::Wire& w) {
    w.Present().I(5).I(12).Str("Open invoices").Str("amount > 10");
  };
  // Add and update send the whole record. Delete sends owner, folder and name as bare values with
  // no presence marker, and query sends the folder alone. The null arguments of the last two leave
  // no bytes in the request.
  const Case cases[] = {
      {"add", XPORT_NAMED_QUERY_ADD, ArcCS_NamedQueryAdd, query},
      {"update", XPORT_NAMED_QUERY_UPDATE, ArcCS_NamedQueryUpdate, query},
      {"delete", XPORT_NAMED_QUERY_DELETE,
       [](ArcServer* s, ArcNamedQuery*) {
         return ArcCS_NamedQueryDelete(s, 5, 12, nullptr, "Open invoices");
       },
       [](clienttest::Wire& w) { w.I(5).I(12).Str("Open invoices"); }},
      {"query", XPORT_NAMED_QUERY_QUERY,
       [](ArcServer* s, ArcNamedQuery*) { return ArcCS_NamedQueryQuery(s, 12, nullptr, nullptr); },
       [](clienttest::Wire& w) { w.I(12); }},
  };
  for (const Case& c : cases) {
    for (const Level& l : kLevels) {
      clienttest::ServerRecord rec(0);
      rec.srvr->con_info.flags2 = l.flags2;
      const uint32_t levels = rec.levels();
      // The record holds a pointer to writable text, so the text lives in a local array that
      // outlasts the call.
      char buf[] = "amount > 10";
      ArcNamedQuery nq{5, 12, "Open invoices", buf, nullptr};
      clienttest::Wire want = clienttest::RequestHeader(rec.get(), c.code);
      c.args(want);
      ArcXPortResponse resp{};
      resp.rc = ARCCS_PERMISSIONS;
      resp.func = static_cast<ArcXPortFunc>(c.code);
      const clienttest::Bytes answer = clienttest::EncodeResponse(resp, levels);
      ScriptedServer server({requeststest::OneExchange(want, answer)});
      rec.srvr->con_info.u.net.u.tcpip.port = server.port();
      EXPECT_EQ(ARCCS_PERMISSIONS, c.run(rec.get(), &nq)) << c.what << ", " << l.what;
      server.Join();
    }
  }
}

// ---- Local road --------------------------------------------------------------------------

class LocalNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::SetOrganisation({});
    // The bracket's lookup of the System Log group is not the request's own work.
    vek::sadb::testing::SetCallTrace([this](const std::string& what) {
      // A match at position 0 makes this a prefix test. "ArcDB_AnnAdd" is recorded, while
      // "ArcDB_Init" and calls whose names start differently are dropped, so the expected lists in
      // the tests hold just the request's own database calls.
      if (what.rfind("ArcDB_", 0) == 0 && what != "ArcDB_Init" && what != "ArcDB_Term" &&
          what != "ArcDB_ApplGroupQuery")
        calls_.push_back(what);
    });
  }
  void TearDown() override {
    // The trace callback holds a pointer to this fixture, so it is removed before the fixture is
    // destroyed. Left in place, it would append to a `calls_` that no longer exists.
    vek::sadb::testing::SetCallTrace(nullptr);
    vek::sadb::testing::SetOrganisation({});
    vek::sadb::testing::Clear();
  }
  // Names of the recorded database calls in the order they were made. Tests clear it between steps
  // so that each expected list starts empty.
  std::vector<std::string> calls_;
};

// Group 3 keeping an annotation indicator, with one expiry-date field of type `type`.
ArcApplGroup NoteGroup(ArcDataPerms perms, ArcAnnType ann_type, ArcFieldFixedInfo* field) {
  ArcApplGroup g{};
  g.agid = 3;
  std::strcpy(g.name, "Invoices");
  g.ann_type = ann_type;
  g.exp_type = 'A';
  g.id_info.annot_perms = perms;
  std::strcpy(field->db_name, "due");
  field->type = 'N';
  field->mask = 0x10;
  g.flds_num = 1;
  // The group points at the caller's field and does not copy it, so `field` must outlive the
  // returned group.
  g.flds = field;
  return g;
}

// Read with the table: bit 0x2 allows adding, 0x4 deleting and 0x8 updating, and none of them
// implies another. 0x1 allows none of the three.
TEST_F(LocalNotes, ChangesNeedTheirAnnotationPermission) {
  struct Case {
    ArcDataPerms perms;
    ArcCS add, update, del;
  };
  // A local archive cannot change a note in place, so a permitted update fails there.
  const Case cases[] = {
      {0x2, ARCCS_OKAY, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS},
      {0x4, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS, ARCCS_NOT_EXIST},
      {0x8, ARCCS_PERMISSIONS, ARCCS_FAILED, ARCCS_PERMISSIONS},
      {0x1, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS},
  };
  for (const Case& c : cases) {
    // Starts each case without notes. The 0x2 case stores one, and if it stayed, the delete in the
    // 0x4 case might find it and no longer report ARCCS_NOT_EXIST.
    vek::sadb::testing::SetOrganisation({});
    Session s(0x10);  // administrators are no exception: the group's bits decide
    ArcFieldFixedInfo field{};
    ArcApplGroup g = NoteGroup(c.perms, 'N', &field);
    ArcDocHandle h{};
    std::strcpy(h.name, "1FAA1");
    ArcField v{};
    ArcDoc doc{};
    doc.flds = &v;
    doc.handle = &h;
    ArcAnn ann{};
    ann.time_stamp = 7;
    // The add runs last on purpose. The delete then meets an empty archive, so with 0x4 it passes
    // the rights check and comes back with ARCCS_NOT_EXIST, which tells a permitted delete from a
    // refused one.
    EXPECT_EQ(c.update, ArcCS_AnnUpdate(s.get(), &g, &doc, &ann)) << c.perms;
    EXPECT_EQ(c.del, ArcCS_AnnDelete(s.get(), &g, &doc, &ann)) << c.perms;
    EXPECT_EQ(c.add, ArcCS_AnnAdd(s.get(), &g, &doc, &ann)) << c.perms;
  }
}

// Follows two notes on one document through add and delete. Each add writes the row with 'Y'. Each
// delete counts the notes left, and the row is written again only when that count reaches zero.
TEST_F(LocalNotes, AnnotationFlagsKept) {
  Session s(0);
  ArcFieldFixedInfo field{};
  ArcApplGroup g = NoteGroup(0x2 | 0x4, 'Y', &field);
  ArcDocHandle h{};
  std::strcpy(h.name, "1FAA1");
  h.annot = 'N';
  ArcField v{};
  v.n = -3;
  ArcDoc doc{};
  std::strcpy(doc.table_name, "AAA1");
  doc.flds = &v;
  doc.handle = &h;
  ArcAnn first{};
  ArcAnn second{};
  // A time stamp other than 0 must survive the add, in contrast to `first`, whose 0 is replaced by
  // the current time.
  second.time_stamp = 5;
  // Taken before the add as a lower bound, because the exact time the add will stamp cannot be
  // known here.
  const ArcDateType before = ArcDate_GetCurrent('Z');
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnAdd(s.get(), &g, &doc, &first));
  EXPECT_GE(first.time_stamp, before);  // a time stamp of 0 becomes now
  EXPECT_STREQ("AAA1", first.table_name);
  EXPECT_EQ(-3, first.doc_exp_date);  // sign-extended from the small-integer field
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnAdd(s.get(), &g, &doc, &second));
  EXPECT_EQ(5, second.time_stamp);
  // The second add rewrites the row as well, although the first has already set the indicator: the
  // call sees the caller's handle, which still says 'N'.
  EXPECT_EQ((std::vector<std::string>{"ArcDB_AnnAdd", "ArcDB_DocUpdate", "ArcDB_AnnAdd",
                                      "ArcDB_DocUpdate"}),
            calls_);
  EXPECT_EQ("YY", vek::sadb::testing::DocUpdates());
  EXPECT_EQ('N', h.annot);  // the caller's row is rewritten, not changed

  // Only the call list is cleared. DocUpdates() keeps running, so the strings below still begin
  // with the "YY" of the two adds.
  calls_.clear();
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnDelete(s.get(), &g, &doc, &second));
  EXPECT_EQ("YY", vek::sadb::testing::DocUpdates());  // one of two left: still 'Y'
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnDelete(s.get(), &g, &doc, &first));
  EXPECT_EQ("YYN", vek::sadb::testing::DocUpdates());  // the last gone: 'N'
  EXPECT_EQ((std::vector<std::string>{"ArcDB_AnnDelete", "ArcDB_AnnCount", "ArcDB_AnnDelete",
                                      "ArcDB_AnnCount", "ArcDB_DocUpdate"}),
            calls_);
  EXPECT_TRUE(vek::sadb::testing::GetOrganisation().notes.empty());
}

// With the group's indicator at 'N', an add makes no row update and a delete does not even count
// the notes left, because there is no indicator to bring up to date.
TEST_F(LocalNotes, GroupWithoutIndicatorRewritesNoRow) {
  Session s(0);
  ArcFieldFixedInfo field{};
  ArcApplGroup g = NoteGroup(0x2 | 0x4, 'N', &field);
  ArcDocHandle h{};
  ArcField v{};
  ArcDoc doc{};
  doc.flds = &v;
  doc.handle = &h;
  ArcAnn ann{};
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnAdd(s.get(), &g, &doc, &ann));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnDelete(s.get(), &g, &doc, &ann));
  EXPECT_EQ((std::vector<std::string>{"ArcDB_AnnAdd", "ArcDB_AnnDelete"}), calls_);
  EXPECT_EQ("", vek::sadb::testing::DocUpdates());
}

// Notes of document "1FAA1" in group 3: one public, one for user 5, one for user 99.
Organisation ThreeNotes(ArcApplGroupIdPerms entry_perms) {
  Organisation org;
  for (ArcId id : {0, 5, 99}) {
    vek::sadb::testing::NoteRow n{3, "1FAA1", ArcAnn{}};
    n.ann.id = id;
    org.notes.push_back(n);
  }
  // The entry belongs to id 5, the session's user. Its permissions are the one thing the callers
  // vary, and they decide whether the note of user 99 shows.
  org.group_ids.push_back({3, ArcIdApplGroup{5, entry_perms, 1, 0, nullptr}, ""});
  return org;
}

// A plain user gets public notes (id 0) and their own (id 5). Bit 0x2 in the group entry, or the
// system administrator's 0x10, adds the note of user 99. The comparison also fixes the order,
// which is that of the stored rows.
TEST_F(LocalNotes, QueryShowsWhatTheSessionMaySee) {
  struct Case {
    const char* what;
    ArcUsrAdmin admin;
    ArcApplGroupIdPerms perms;
    std::vector<ArcId> ids;
  };
  const Case cases[] = {
      {"plain user", 0, 0x1, {0, 5}},
      {"group administrator entry", 0, 0x2, {0, 5, 99}},
      {"system administrator", 0x10, 0x1, {0, 5, 99}},
  };
  for (const Case& c : cases) {
    vek::sadb::testing::SetOrganisation(ThreeNotes(c.perms));
    Session s(c.admin);
    std::vector<ArcId> ids;
    // The query hands this pointer to the callback as its first argument. The lambda captures
    // nothing, so this is its way to reach `ids`.
    s.srvr->pri_cb = &ids;
    ArcDocHandle h{};
    std::strcpy(h.name, "1FAA1");
    ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnQuery(s.get(), 3, nullptr, &h,
                                         [](void* pri, ArcAnn* a) {
                                           static_cast<std::vector<ArcId>*>(pri)->push_back(a->id);
                                           // Returning 1 lets the query go on to the next note;
                                           // the administrator cases rely on it to receive three.
                                           return 1;
                                         }))
        << c.what;
    EXPECT_EQ(c.ids, ids) << c.what;
  }
}

// The indicator follows the same visibility as the listing. A document whose single note belongs
// to user 99 reports 'N' to user 5, just like a document without notes.
TEST_F(LocalNotes, CountOnlyQuerySetsTheIndicator) {
  struct Case {
    const char* what;
    std::vector<ArcId> notes;
    ArcAnnType annot;
  };
  const Case cases[] = {
      {"a visible note", {5}, 'Y'},
      {"only another user's note", {99}, 'N'},
      {"no note", {}, 'N'},
  };
  for (const Case& c : cases) {
    Organisation org;
    for (ArcId id : c.notes) {
      vek::sadb::testing::NoteRow n{3, "1FAA1", ArcAnn{}};
      n.ann.id = id;
      org.notes.push_back(n);
    }
    vek::sadb::testing::SetOrganisation(org);
    Session s(0);
    ArcDocHandle h{};
    std::strcpy(h.name, "1FAA1");
    // Neither possible result, so the 'N' cases prove that the indicator was written and not
    // merely left alone.
    h.annot = '?';
    EXPECT_EQ(ARCCS_OKAY, ArcCS_AnnQuery(s.get(), 3, nullptr, &h, nullptr)) << c.what;
    EXPECT_EQ(c.annot, h.annot) << c.what;
  }
}

// ---- Named queries -------------------------------------------------------------------------

// Folder 12 with the session's entry of `perms` (none when 0) and three stored queries: the
// public "P", user 7's private "Q" and the session user's private "R".
Organisation FolderQueries(ArcFolderIdPerms perms) {
  Organisation org;
  // With permissions of 0 no entry is stored at all, which stands for a user the folder does not
  // know, not for one with an empty entry.
  if (perms != 0) org.folder_ids.push_back({12, ArcIdFolder{5, perms, -1}});
  org.queries.push_back({ArcNamedQuery{0, 12, "P", nullptr, nullptr}, "a = 1"});
  org.queries.push_back({ArcNamedQuery{7, 12, "Q", nullptr, nullptr}, "b = 2"});
  org.queries.push_back({ArcNamedQuery{5, 12, "R", nullptr, nullptr}, "c = 3"});
  return org;
}

// In the folder entry 0x20 covers public queries and 0x40 private ones, and neither stands in for
// the other. Even 0x61, which has both, does not reach the private query of user 7. The
// administrator bits 0x4 and 0x10 pass without an entry, while 0x8 does not.
TEST_F(LocalNotes, NamedQueryChangesNeedTheFolderRightForTheirKind) {
  struct Case {
    const char* what;
    ArcUsrAdmin admin;
    ArcFolderIdPerms perms;
    ArcId owner;  // of the query changed
    ArcCS rc;
  };
  const Case cases[] = {
      {"public with public right", 0, 0x21, 0, ARCCS_OKAY},
      {"public with private right only", 0, 0x41, 0, ARCCS_PERMISSIONS},
      {"own private with private right", 0, 0x41, 5, ARCCS_OKAY},
      {"own private with public right only", 0, 0x21, 5, ARCCS_PERMISSIONS},
      {"another's private with both rights", 0, 0x61, 7, ARCCS_PERMISSIONS},
      {"no entry", 0, 0, 0, ARCCS_PERMISSIONS},
      {"folder administrator, another's private", 0x4, 0, 7, ARCCS_OKAY},
      {"system administrator, public", 0x10, 0, 0, ARCCS_OKAY},
      {"user administrator is no folder administrator", 0x8, 0, 0, ARCCS_PERMISSIONS},
  };
  for (const Case& c : cases) {
    // Picks the stored query that belongs to the case's owner, so that update and delete aim at a
    // row that exists and a refusal can only come from the rights.
    const char* name = c.owner == 7 ? "Q" : c.owner == 5 ? "R" : "P";
    char buf[] = "c = 3";
    // Pairs each request with the database call that would carry out its change, so the loop can
    // check that a refused request never got that far.
    struct Op {
      const char* what;
      std::function<ArcCS(ArcServer*)> run;
      const char* db_call;
    };
    // The lambdas refer to `c`, `buf` and `name` by reference, so the table is rebuilt for each
    // case and must not outlive it.
    const Op ops[] = {
        {"add",
         [&](ArcServer* s) {
           ArcNamedQuery nq{c.owner, 12, "N", buf, nullptr};
           return ArcCS_NamedQueryAdd(s, &nq);
         },
         "ArcDB_NamedQueryAdd"},
        {"update",
         [&](ArcServer* s) {
           ArcNamedQuery nq{c.owner, 12, "", buf, nullptr};
           // The name is an array inside the record. It can be initialised from a literal but not
           // from a pointer, hence the copy.
           std::strcpy(nq.name, name);
           return ArcCS_NamedQueryUpdate(s, &nq);
         },
         "ArcDB_NamedQueryUpdate"},
        {"delete",
         [&](ArcServer* s) { return ArcCS_NamedQueryDelete(s, c.owner, 12, nullptr, name); },
         "ArcDB_NamedQueryDelete"},
    };
    for (const Op& op : ops) {
      // The rows are restored before each operation, since a permitted add or delete changes them.
      // The next operation, and the count of three after a refusal, rely on the full set.
      vek::sadb::testing::SetOrganisation(FolderQueries(c.perms));
      calls_.clear();
      Session s(c.admin);
      EXPECT_EQ(c.rc, op.run(s.get())) << c.what << ", " << op.what;
      // The return code alone would not show a change made before the refusal, so the call list
      // must hold the write exactly when the request succeeded.
      const bool wrote = std::find(calls_.begin(), calls_.end(), op.db_call) != calls_.end();
      EXPECT_EQ(c.rc == ARCCS_OKAY, wrote) << c.what << ", " << op.what;
      if (c.rc != ARCCS_OKAY) {
        EXPECT_EQ(3u, vek::sadb::testing::GetOrganisation().queries.size()) << c.what;
      }
    }
  }
}

// A public-query delete names no owner, and the database reads that as "any owner": one
// who is no administrator may not reach private queries that way (the public "P" shares its
// name with user 7's private one), and an administrator may.
TEST_F(LocalNotes, PublicQueryDeleteReachesNoPrivateQueryOfAnother) {
  struct Case {
    const char* what;
    ArcUsrAdmin admin;
    const char* name;
    ArcCS rc;
    std::vector<std::string> left;  // "owner:name"
  };
  // A null name stands for every name in the folder. "R" is refused even though it is the session
  // user's own, because the delete was asked for as a public one. "Z" matches nothing, so it goes
  // through to the database and comes back as not found. The administrator's delete of "P" removes
  // both the public row and that of user 7, leaving "5:R".
  const Case cases[] = {
      {"name shared with a private query", 0, "P", ARCCS_PERMISSIONS, {"0:P", "7:P", "5:R"}},
      {"the session's own private query", 0, "R", ARCCS_PERMISSIONS, {"0:P", "7:P", "5:R"}},
      {"every name", 0, nullptr, ARCCS_PERMISSIONS, {"0:P", "7:P", "5:R"}},
      {"no query of that name", 0, "Z", ARCCS_NOT_EXIST, {"0:P", "7:P", "5:R"}},
      {"administrator", 0x10, "P", ARCCS_OKAY, {"5:R"}},
  };
  for (const Case& c : cases) {
    Organisation org;
    // The entry carries the public right 0x20, so the refusals below come from the private queries
    // the delete would reach and not from a missing right.
    org.folder_ids.push_back({12, ArcIdFolder{5, 0x21, -1}});
    org.queries.push_back({ArcNamedQuery{0, 12, "P", nullptr, nullptr}, "a = 1"});
    org.queries.push_back({ArcNamedQuery{7, 12, "P", nullptr, nullptr}, "b = 2"});
    org.queries.push_back({ArcNamedQuery{5, 12, "R", nullptr, nullptr}, "c = 3"});
    vek::sadb::testing::SetOrganisation(org);
    calls_.clear();
    Session s(c.admin);
    EXPECT_EQ(c.rc, ArcCS_NamedQueryDelete(s.get(), 0, 12, nullptr, c.name)) << c.what;
    std::vector<std::string> left;
    for (const auto& r : vek::sadb::testing::GetOrganisation().queries)
      left.push_back(std::to_string(r.query.id) + ":" + r.query.name);
    EXPECT_EQ(c.left, left) << c.what;
    // The condition is "not refused" and not "succeeded": the delete of "Z" does reach the
    // database, which then reports that nothing matched.
    const bool deleted =
        std::find(calls_.begin(), calls_.end(), "ArcDB_NamedQueryDelete") != calls_.end();
    EXPECT_EQ(c.rc != ARCCS_PERMISSIONS, deleted) << c.what;
  }
}

// A plain entry lists public queries and the user's own, here "P" and "R". With 0x2 in place of
// 0x1 in the entry, or with administrator bit 0x4 and no entry at all, the private "Q" of user 7
// is listed too.
TEST_F(LocalNotes, NamedQueryListShowsWhatTheSessionMaySee) {
  struct Case {
    const char* what;
    ArcUsrAdmin admin;
    ArcFolderIdPerms perms;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"plain user", 0, 0x81, {"P", "R"}},
      {"folder entry administers", 0, 0x82, {"P", "Q", "R"}},
      {"administrator", 0x4, 0, {"P", "Q", "R"}},
  };
  // Refilled from the session in each round. It is a plain copy that shares pointers such as the
  // session's security record, so its contents must not be used after that session has ended.
  ArcMigrServer migr{};
  for (const Case& c : cases) {
    vek::sadb::testing::SetOrganisation(FolderQueries(c.perms));
    Session s(c.admin);
    // Collects, for each delivered row, its name and the migration server it points to, so that
    // both can be checked after the query.
    struct Seen {
      std::vector<std::string> names;
      std::vector<ArcMigrServer*> migr;
    } seen;
    s.srvr->pri_cb = &seen;
    // A local migration server: the rows name it whatever road they came on.
    migr.srvr = *s.srvr;
    migr.srvr.pri_cb = &seen;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_NamedQueryQuery(s.get(), 12, &migr,
                                                [](void* pri, ArcNamedQuery* q) {
                                                  auto* v = static_cast<Seen*>(pri);
                                                  v->names.emplace_back(q->name);
                                                  v->migr.push_back(q->migr_srvr);
                                                  return 1;
                                                }))
        << c.what;
    EXPECT_EQ(c.names, seen.names) << c.what;
    // The stored rows have a null migration server, so the pointer found here was set by the query
    // itself from its argument.
    for (ArcMigrServer* m : seen.migr) EXPECT_EQ(&migr, m) << c.what;
  }
}

}  // namespace
