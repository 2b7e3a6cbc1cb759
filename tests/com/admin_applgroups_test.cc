// Application-group administration against the record server: the list, the accessors from
// tables, document counts from segments and an application delete compacting the array.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com_fixture.h"

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::ComTest;
using comtest::LogOn;
using comtest::RecordServer;

// Builds a fresh group on the C heap for each query answered, so two retrievals never share a
// field array, application array or string. The zeroed allocation leaves every field not set here
// as null, 0 or an empty string. Several values lie outside what the accessors report as stored,
// so that the table in the first test can check how they are folded.
ArcApplGroup* NewGroup() {
  auto* g = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
  g->agid = 5;
  std::strcpy(g->name, "Invoices");
  std::strcpy(g->desc, "All invoices");
  std::strcpy(g->agid_name, "AAA");
  std::strcpy(g->migr_srvr_str, "");
  // The type accessor is expected to show 127 for this: 0xFF without its top bit is 0x7F.
  g->type = 0xFF;
  // The segment accessor is expected to turn this letter into 'S', while the unlisted export type
  // 'Q' below comes back as a zero character.
  g->db_seg = 'X';
  g->ann_type = 'Y';
  g->exp_type = 'Q';
  g->seg_rows = 10000;
  g->sm_cache_mgrt = -3;
  g->sid = 4;
  g->last_doc_date = 1234567;
  g->id_info.id_perms = 0x04;
  g->flds_num = 2;
  g->flds = static_cast<ArcFieldFixedInfo*>(std::calloc(2, sizeof(ArcFieldFixedInfo)));
  std::strcpy(g->flds[0].db_name, "acct");
  g->flds[0].type = 'S';
  g->flds[0].qual = 'Q';
  // All 16 bits are set so that the cut shows: the accessor is expected to give 1023 (0x3FF), the
  // low ten bits.
  g->flds[0].mask = 0xFFFF;
  g->flds[0].info.str = {'V', 20, 'U', 20};
  std::strcpy(g->flds[0].q_strip, "-");
  std::strcpy(g->flds[1].db_name, "when");
  g->flds[1].type = 'D';
  g->flds[1].qual = 'Z';
  g->appl_num = 3;
  g->appls = static_cast<ArcAppl*>(std::calloc(3, sizeof(ArcAppl)));
  const char* names[] = {"Monthly", "Weekly", "Daily"};
  // One letter for each outcome of the document type accessor: 'J' is shown as 'F', 'P' as 'X' and
  // 'W' as a zero character.
  const char types[] = {'J', 'P', 'W'};
  for (int i = 0; i < 3; ++i) {
    ArcAppl& a = g->appls[i];
    // Ids run 10, 11, 12, so an id differs from its index and a mix-up of the two is noticed:
    // deleting index 1 must send 11.
    a.aid = 10 + i;
    std::strcpy(a.name, names[i]);
    a.doc_type = types[i];
    a.idx_type = i == 0 ? 'G' : 'Q';
    a.doc_comp_type = 'O';
    a.pid = 3;
    a.fixed_view = strdup("[@_FIXED_@]\nCC=ANSI\n");
    a.alias.str = strdup(names[i]);
  }
  return g;
}

// Archive whose answers the tests share, with a record of the queries and deletes that reached it.
// Two of the handlers capture `this`, so an object of this type must stay where it was built; a
// copy's handlers would still write to the first one's vectors.
struct ApplGroupArchive {
  Archive archive;
  std::vector<std::string> filters;
  std::vector<ArcAid> deleted;
  ApplGroupArchive() {
    for (uint32_t f : {XPORT_APPLGROUP_QUERY, XPORT_APPLGROUP_QUERY1}) {
      archive.extra[f] = [this](const ArcXPortRequest& req, Answer& a) {
        const char* n = req.parms.ApplGroupQuery.app_grp;
        // Keeps both parts of the filter in one string, the id list before the bar and the name
        // condition after it. A null name is written as "(none)", which keeps it apart from an
        // empty one.
        filters.push_back(std::string(req.parms.ApplGroupQuery.ids) + "|" + (n ? n : "(none)"));
        a.Add(req.func).parms.ApplGroupQuery.appl_grp = NewGroup();
        // The answer ends with a response that carries no group. One query thus adds one group to
        // the list, which the count of 2 after two retrievals confirms.
        a.Add(req.func);
      };
    }
    archive.extra[XPORT_APPL_DELETE] = [this](const ArcXPortRequest& req, Answer& a) {
      deleted.push_back(req.parms.ApplDelete.aid);
      a.Add(req.func);
    };
    archive.extra[XPORT_SEGMENT_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
      // The exact condition text is compared, so a query for another group id gets only the
      // closing response and no segments.
      if (std::string(req.parms.SegmentQuery.sql) == "AGID = 5") {
        for (uint32_t rows : {100u, 250u}) {
          auto* s = static_cast<ArcSegment*>(std::calloc(1, sizeof(ArcSegment)));
          s->agid = 5;
          s->ins_rows = rows;
          s->del_rows = 20;
          a.Add(req.func).parms.SegmentQuery.seg = s;
        }
      }
      a.Add(req.func);
    };
  }
};

class AdminApplGroups : public ComTest {
 protected:
  // Must be declared before the server, which takes its handler from this archive while the
  // members are being built. Members are destroyed in reverse order, so the server also goes
  // before the data its handler uses.
  ApplGroupArchive data_;
  RecordServer server_{data_.archive.handler()};
};

TEST_F(AdminApplGroups, TheListAndEveryAccessor) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveApplGroups(s).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveApplGroups(s).RC);
  EXPECT_EQ(2, CsvGetNumApplGroups(s));  // each retrieval appends
  EXPECT_EQ("IN (42, 80001)|(none)", data_.filters.back());
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveOneApplGroup(s, "Invoices").RC);
  EXPECT_EQ("IN (42, 80001)|='Invoices'", data_.filters.back());
  // A name holding a quote is refused before anything is sent: the count of recorded queries below
  // is still 3, two for the full retrievals and one for "Invoices".
  EXPECT_EQ(CSV_RC_MISC_ERROR, CsvRetrieveOneApplGroup(s, "x' OR 'a'='a").RC);
  EXPECT_EQ(3u, data_.filters.size());
  CsvApplGroup* g = CsvGetFirstApplGroup(s);
  // One accessor call with its expected text. The call is held as a function and runs only in the
  // loop below; every result is turned into a string so that numbers, characters and pointers fit
  // one table.
  struct Case {
    const char* what;
    std::function<std::string()> get;
    std::string want;
  };
  auto str = [](const char* p) { return std::string(p != nullptr ? p : "(null)"); };
  auto num = [](long long v) { return std::to_string(v); };
  // A zero character becomes the text "0", since a string holding a NUL would be hard to read in a
  // failure message. A stored digit '0' would look the same, but no case has one.
  auto chr = [](char c) { return c != '\0' ? std::string(1, c) : std::string("0"); };
  const Case cases[] = {
      {"name", [&] { return str(CsvGetApplGroupName(g)); }, "Invoices"},
      {"desc", [&] { return str(CsvGetApplGroupDesc(g)); }, "All invoices"},
      {"agid name", [&] { return str(CsvGetApplGroupAGIDName(g)); }, "AAA"},
      {"seg rows", [&] { return num(CsvGetApplGroupSegRows(g)); }, "10000"},
      {"sm cache mgrt", [&] { return num(CsvGetApplGroupSMCacheMgrt(g)); }, "-3"},
      {"sid", [&] { return num(CsvGetApplGroupSID(g)); }, "4"},
      {"last doc date", [&] { return num(CsvGetApplGroupLastDocDate(g)); }, "1234567"},
      {"type", [&] { return num(CsvGetApplGroupType(g)); }, "127"},
      {"id perms 0x04", [&] { return num(CsvGetApplGroupIdPerms(g)); }, "6"},
      {"db seg", [&] { return chr(CsvGetApplGroupDBSeg(g)); }, "S"},
      {"ann type", [&] { return chr(CsvGetApplGroupAnnType(g)); }, "Y"},
      {"exp type Q", [&] { return chr(CsvGetApplGroupExpType(g)); }, "0"},
      {"fields", [&] { return num(CsvGetNumApplGrpFields(g)); }, "2"},
      {"field name", [&] { return str(CsvGetApplGrpFieldName(g, 1)); }, "when"},
      {"field type", [&] { return chr(CsvGetApplGrpFieldType(g, 1)); }, "D"},
      {"field qual Q", [&] { return chr(CsvGetApplGrpFieldQual(g, 0)); }, "0"},
      {"field qual Z", [&] { return chr(CsvGetApplGrpFieldQual(g, 1)); }, "Z"},
      {"field mask", [&] { return num(CsvGetApplGrpFieldMask(g, 0)); }, "1023"},
      {"string type", [&] { return chr(CsvGetApplGrpFieldStringType(g, 0)); }, "V"},
      {"case", [&] { return chr(CsvGetApplGrpFieldCase(g, 0)); }, "U"},
      {"string len", [&] { return num(CsvGetApplGrpFieldStringLen(g, 0)); }, "20"},
      {"q strip", [&] { return str(CsvGetApplGrpFieldQStrip(g, 0)); }, "-"},
      {"field out of range", [&] { return str(CsvGetApplGrpFieldName(g, 2)); }, "(null)"},
      {"field negative", [&] { return chr(CsvGetApplGrpFieldType(g, -1)); }, "0"},
      {"alias out of range", [&] { return str(CsvGetApplGrpFieldAliasInternal(g, 0, 0)); },
       "(null)"},
      {"appls", [&] { return num(CsvGetNumAppls(g)); }, "3"},
      {"appl name", [&] { return str(CsvGetApplName(g, 1)); }, "Weekly"},
      {"appl alias", [&] { return str(CsvGetApplAlias(g, 2)); }, "Daily"},
      {"appl fixed view", [&] { return str(CsvGetApplFixedView(g, 0)); }, "[@_FIXED_@]\nCC=ANSI\n"},
      {"appl out of range", [&] { return str(CsvGetApplName(g, 3)); }, "(null)"},
      {"appl negative", [&] { return str(CsvGetApplDesc(g, -1)); }, "(null)"},
      {"appl pid", [&] { return num(CsvGetApplPID(g, 0)); }, "3"},
      {"pid out of range", [&] { return num(CsvGetApplPID(g, 9)); }, "0"},
      {"indexer type G", [&] { return chr(CsvGetApplIndexerType(g, 0)); }, "G"},
      {"indexer type Q", [&] { return chr(CsvGetApplIndexerType(g, 1)); }, "0"},
      {"doc comp", [&] { return chr(CsvGetApplDocCompType(g, 0)); }, "O"},
      {"doc type J", [&] { return chr(CsvGetApplDocType(g, 0)); }, "F"},
      {"doc type P", [&] { return chr(CsvGetApplDocType(g, 1)); }, "X"},
      {"doc type W", [&] { return chr(CsvGetApplDocType(g, 2)); }, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.get()) << c.what;
  CsvSetApplPID(g, 7, 99);  // ignored
  CsvDeleteApplGroup(s, g);
  // The delete call is expected to leave both entries in the local list; it is the destroy call
  // below that empties it, after which `g` must not be used.
  EXPECT_EQ(2, CsvGetNumApplGroups(s));
  CsvDestroyApplGroupsList(s);
  EXPECT_EQ(0, CsvGetNumApplGroups(s));
  EXPECT_EQ(nullptr, CsvGetFirstApplGroup(s));
  CsvLogoff(s, 0);
}

TEST_F(AdminApplGroups, IdPermsFoldAsTheInterfaceShowsThem) {
  // Bits 0x02 and 0x04 are shown together whenever either is stored, so 0x02 and 0x04 both give
  // 0x06. Bits 0x01 and 0x08 pass through unchanged, and 0x10 is dropped.
  const struct {
    uint16_t stored;
    uint32_t shown;
  } cases[] = {{0, 0},       {0x01, 0x01}, {0x02, 0x06}, {0x04, 0x06},
               {0x06, 0x06}, {0x08, 0x08}, {0x0F, 0x0F}, {0x10, 0}};
  ArcApplGroup ag{};
  _CommonServerInternalApplGroup rec{};
  rec.pArcApplGroup = &ag;
  // The accessor reaches the internal record through this back pointer, so a record built on the
  // stack will do and no logon or retrieval is needed.
  rec.aCsvApplGroup.Reserved = &rec;
  for (const auto& c : cases) {
    ag.id_info.id_perms = c.stored;
    EXPECT_EQ(c.shown, CsvGetApplGroupIdPerms(&rec.aCsvApplGroup)) << c.stored;
  }
}

TEST_F(AdminApplGroups, LoadedDocumentsAndApplicationDeletes) {
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveApplGroups(s).RC);
  CsvApplGroup* g = CsvGetFirstApplGroup(s);
  const CsvNum open_docs = comtest::Priv(s)->NumDocs;
  // Starts at a value that no count can have, so a call that returns success without writing the
  // result fails the check.
  CsvNum n = -1;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumLoadedDocs(s, g, &n).RC);
  // Deleted rows are taken off per segment: (100 - 20) + (250 - 20) = 310.
  EXPECT_EQ(310, n);
  EXPECT_EQ(open_docs, comtest::Priv(s)->NumDocs);  // the open-document count stays
  // Changing the local record's id makes the next query ask for group 6, for which the archive
  // returns no segments. The result must then be written as 0, not left at 310.
  comtest::Priv(s)->pApplGroupFirst->pArcApplGroup->agid = 6;
  ASSERT_EQ(CSV_RC_OKAY, CsvGetNumLoadedDocs(s, g, &n).RC);
  EXPECT_EQ(0, n);

  // Gives the last application a local pid before its neighbour is deleted. The check further down
  // finds 0 at its new index 1, so local entries are not carried along when the array closes up.
  CsvSetApplPID(g, 2, 77);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplDelete(s, g, 1).RC);
  EXPECT_EQ(std::vector<ArcAid>{11}, data_.deleted);
  ASSERT_EQ(2, CsvGetNumAppls(g));
  EXPECT_STREQ("Monthly", CsvGetApplName(g, 0));
  EXPECT_STREQ("Daily", CsvGetApplName(g, 1));
  EXPECT_EQ(nullptr, CsvGetApplName(g, 2));
  EXPECT_EQ(0, comtest::Priv(s)->pApplGroupFirst->pAppls[1].pid);  // entries start afresh
  // Index 2 was valid before the delete; with two applications left it is out of range and is
  // refused.
  EXPECT_EQ(CSV_RC_MISC_ERROR, CsvApplDelete(s, g, 2).RC);
  // The same index is used twice because the array closes up: the first call removes "Monthly",
  // the second "Daily", which has moved to index 0. With the last one gone the local array pointer
  // must be null.
  ASSERT_EQ(CSV_RC_OKAY, CsvApplDelete(s, g, 0).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplDelete(s, g, 0).RC);
  EXPECT_EQ(0, CsvGetNumAppls(g));
  EXPECT_EQ(nullptr, comtest::Priv(s)->pApplGroupFirst->pAppls);
  CsvLogoff(s, 0);
}

TEST_F(AdminApplGroups, PermissionAndViewRowsAreFetchedOnceUntilFreed) {
  // Counted by both query handlers, so it shows whether a call was answered from rows already held
  // or went to the server.
  int queries = 0;
  std::string sent_migr;
  data_.archive.extra[XPORT_APPLGROUP_ID_QUERY] = [&](const ArcXPortRequest& req, Answer& a) {
    ++queries;
    EXPECT_EQ(5, req.parms.ApplGroupIdQuery.agid);
    // The two ids sit on either side of a boundary: the export test below sees 79999 replaced by a
    // user's id and 80000 by a group's.
    for (ArcId id : {79999, 80000}) {
      auto* r = static_cast<ArcIdApplGroup*>(std::calloc(1, sizeof(ArcIdApplGroup)));
      r->id = id;
      r->id_perms = 0x02;
      // Document and annotation permissions are expected without their top bit: 0xFF is shown as
      // 0x7F and 0x81 as 0x01.
      r->doc_perms = 0xFF;
      r->annot_perms = 0x81;
      r->q_restrict = strdup("acct > 5");
      a.Add(req.func).parms.ApplGroupIdQuery.id_info = r;
    }
    a.Add(req.func);
  };
  data_.archive.extra[XPORT_APPL_ID_QUERY] = [&](const ArcXPortRequest& req, Answer& a) {
    ++queries;
    EXPECT_EQ(11, req.parms.ApplIdQuery.aid);
    auto* r = static_cast<ArcIdAppl*>(std::calloc(1, sizeof(ArcIdAppl)));
    r->id = 42;
    r->view = strdup("[@_FIXED_@]\nVIEWS=Mine\n");
    a.Add(req.func).parms.ApplIdQuery.id_info = r;
    a.Add(req.func);
  };
  data_.archive.extra[XPORT_APPLGROUP_UPDATE] = [&](const ArcXPortRequest& req, Answer& a) {
    // Copied into a string while the request is being handled, because the request's record need
    // not outlive the handler.
    sent_migr = req.parms.ApplGroupUpdate.appl_grp->migr_srvr_str;
    a.Add(req.func, ARCCS_PERMISSIONS);
  };
  CsvServer* s = LogOn(server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveApplGroups(s).RC);
  CsvApplGroup* g = CsvGetFirstApplGroup(s);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplGroupPermsQuery(s, g).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplGroupPermsQuery(s, g).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplIdsQuery(s, g, 1).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplIdsQuery(s, g, 1).RC);
  // Four calls but two queries: the repeat of each kind finds its rows already fetched.
  EXPECT_EQ(2, queries);
  CsvApplGroupPerms* p = CsvGetFirstApplGroupPerms(g);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(79999, p->Id);
  EXPECT_EQ(0x06u, CsvGetApplGrpPermsIdPerms(p));
  EXPECT_EQ(0x7F, CsvGetApplGrpPermsDocPerms(p));
  EXPECT_EQ(0x01, CsvGetApplGrpPermsAnnotPerms(p));
  EXPECT_STREQ("acct > 5", CsvGetApplGrpPermsQRestrict(p));
  ASSERT_NE(nullptr, CsvGetNextApplGroupPerms(p));
  EXPECT_EQ(80000, CsvGetNextApplGroupPerms(p)->Id);
  CsvApplIds* v = CsvGetFirstApplIds(g, 1);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(42, v->Id);
  EXPECT_STREQ("[@_FIXED_@]\nVIEWS=Mine\n", CsvGetApplIdView(v));
  // Index 0 is a valid application whose rows were not queried, index 3 is no application; both
  // give null. Only the query call tells them apart, by refusing index 3.
  EXPECT_EQ(nullptr, CsvGetFirstApplIds(g, 0));
  EXPECT_EQ(nullptr, CsvGetFirstApplIds(g, 3));
  EXPECT_EQ(CSV_RC_MISC_ERROR, CsvApplIdsQuery(s, g, 3).RC);
  CsvApplGroupPermsFree(g);
  CsvApplIdsFree(g, 1);
  EXPECT_EQ(nullptr, CsvGetFirstApplGroupPerms(g));
  EXPECT_EQ(nullptr, CsvGetFirstApplIds(g, 1));
  ASSERT_EQ(CSV_RC_OKAY, CsvApplGroupPermsQuery(s, g).RC);
  // Freeing the rows also clears the mark that they were fetched, so this query goes to the server
  // again.
  EXPECT_EQ(3, queries);
  // The update's local change stays though the server refuses it.
  CsvApplGroupInfo info{};
  info.last_doc_date = 99;
  std::strcpy(info.migr_srvr_str, "OLDARCH");
  EXPECT_EQ(CSV_RC_NO_PERMISSION, CsvApplGroupUpdate(s, g, &info).RC);
  EXPECT_EQ("OLDARCH", sent_migr);
  EXPECT_STREQ("OLDARCH", CsvGetApplGroupMigrSrvrStr(g));
  EXPECT_EQ(99, CsvGetApplGroupLastDocDate(g));
  CsvLogoff(s, 0);
}

TEST_F(AdminApplGroups, TheThreeExportsIntoASecondLogonOnAnotherServer) {
  data_.archive.extra[XPORT_APPLGROUP_ID_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    for (ArcId id : {79999, 80000}) {
      auto* r = static_cast<ArcIdApplGroup*>(std::calloc(1, sizeof(ArcIdApplGroup)));
      r->id = id;
      r->id_perms = 0x08;
      r->doc_perms = 0x03;
      r->q_restrict = strdup("acct > 5");
      a.Add(req.func).parms.ApplGroupIdQuery.id_info = r;
    }
    a.Add(req.func);
  };
  data_.archive.extra[XPORT_APPL_ID_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    auto* r = static_cast<ArcIdAppl*>(std::calloc(1, sizeof(ArcIdAppl)));
    r->id = 42;
    r->view = strdup("[@_FIXED_@]\nVIEWS=Mine\n[Mine]\nZOOM=50\n");
    a.Add(req.func).parms.ApplIdQuery.id_info = r;
    a.Add(req.func);
  };
  // The target archive runs in code page 420.
  Archive target;
  target.cp = 420;
  ArcApplGroup got_group{};
  ArcSid got_sid = 0;
  std::vector<ArcAppl> got_appls;
  std::vector<std::string> got_views;
  std::vector<std::pair<ArcAgid, ArcId>> got_ids;
  std::vector<std::string> got_appl_id;
  target.extra[XPORT_APPLGROUP_ADD] = [&](const ArcXPortRequest& req, Answer& a) {
    got_group = *req.parms.ApplGroupAdd.appl_grp;
    // The copy is shallow, so the pointers into the request are cleared; the checks below read
    // only values held in the structure itself.
    got_group.id_info.q_restrict = nullptr;
    got_group.flds = nullptr;
    got_sid = req.parms.ApplGroupAdd.sid;
    ArcXPortResponse& r = a.Add(req.func);
    r.parms.ApplGroupAdd.agid = 77;
    std::strcpy(r.parms.ApplGroupAdd.agid_name, "BBB");
  };
  target.extra[XPORT_APPL_ADD] = [&](const ArcXPortRequest& req, Answer& a) {
    EXPECT_EQ(77, req.parms.ApplAdd.agid);
    got_appls.push_back(*req.parms.ApplAdd.appl);
    // The view text is copied apart from the structure, whose own `fixed_view` in `got_appls`
    // points into a request that has since ended.
    got_views.push_back(req.parms.ApplAdd.appl->fixed_view);
    // The current application is already in the vector, so the ids given are 101, 102 and 103, and
    // the third add is the one refused.
    a.Add(req.func, got_appls.size() == 3 ? ARCCS_PERMISSIONS : ARCCS_OKAY).parms.ApplAdd.aid =
        static_cast<ArcAid>(100 + got_appls.size());
  };
  target.extra[XPORT_APPLGROUP_ID_ADD] = [&](const ArcXPortRequest& req, Answer& a) {
    got_ids.push_back({req.parms.ApplGroupIdAdd.agid, req.parms.ApplGroupIdAdd.id});
    a.Add(req.func);
  };
  target.extra[XPORT_APPL_ID_ADD] = [&](const ArcXPortRequest& req, Answer& a) {
    got_appl_id.push_back(std::to_string(req.parms.ApplIdAdd.id) + " " +
                          std::to_string(req.parms.ApplIdAdd.aid) + " " +
                          req.parms.ApplIdAdd.id_info->view);
    a.Add(req.func);
  };
  RecordServer target_server(target.handler());
  CsvServer* s = LogOn(server_);
  CsvServer* t = LogOn(target_server);
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveApplGroups(s).RC);
  CsvApplGroup* g = CsvGetFirstApplGroup(s);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplGroupPermsQuery(s, g).RC);
  // Exports send the pid set locally, not the one in the archive's record: index 1 arrives as 8,
  // while index 0, never set, arrives as 0 although its record holds 3.
  CsvSetApplPID(g, 1, 8);
  CsvRtn rtn = CsvApplGroupExport(t, g, 12);
  EXPECT_EQ(CSV_RC_NO_PERMISSION, rtn.RC);  // the third application was refused
  EXPECT_EQ(0, got_group.agid);
  EXPECT_EQ(12, got_sid);
  EXPECT_STREQ("", got_group.agid_name);
  EXPECT_EQ(0, got_group.appl_num);
  EXPECT_EQ(0, got_group.id_info.id);
  // These permissions come from the rows fetched by the permission query above, not from the
  // group's own record, which holds 0x04 and no document permissions. The query therefore has to
  // precede the export.
  EXPECT_EQ(0x08, got_group.id_info.id_perms);
  EXPECT_EQ(0x03, got_group.id_info.doc_perms);
  ASSERT_EQ(3u, got_appls.size());
  EXPECT_EQ(0, got_appls[0].aid);
  EXPECT_EQ(0, got_appls[0].pid);
  EXPECT_EQ(8, got_appls[1].pid);
  // The target's code page makes the export write '[' as '>' and ']' as '<'. The change is made on
  // a copy: the source's view is checked below and still has its brackets.
  EXPECT_EQ(">@_FIXED_@<\nCC=ANSI\n", got_views[0]);
  ASSERT_EQ(1, CsvGetNumApplGroups(t));
  CsvApplGroup* copy = CsvGetFirstApplGroup(t);
  EXPECT_EQ(2, CsvGetNumAppls(copy));  // the refused one is not the target's
  EXPECT_EQ(3, CsvGetNumAppls(g));     // the source keeps its own
  EXPECT_STREQ("[@_FIXED_@]\nCC=ANSI\n", CsvGetApplFixedView(g, 0));
  EXPECT_STREQ("Monthly", CsvGetApplName(copy, 0));

  // The principals of the target: user 1005 and group 80500.
  ArcUser tu{};
  tu.uid = 1005;
  _CommonServerInternalUser user_rec{};
  user_rec.pArcUser = &tu;
  user_rec.aCsvUser.Reserved = &user_rec;
  ArcGroup tg{};
  tg.gid = 80500;
  _CommonServerInternalGroup group_rec{};
  group_rec.pArcGroup = &tg;
  group_rec.aCsvGroup.Reserved = &group_rec;
  for (CsvApplGroupPerms* p = CsvGetFirstApplGroupPerms(g); p != nullptr;
       p = CsvGetNextApplGroupPerms(p)) {
    // Both principals are set on every row, and the export picks one by the row's id: 79999 goes
    // out as user 1005, 80000 as group 80500. The row's own id stays as it was.
    p->pCsvUser = &user_rec.aCsvUser;
    p->pCsvGroup = &group_rec.aCsvGroup;
    ASSERT_EQ(CSV_RC_OKAY, CsvApplGroupPermsExport(t, copy, p).RC);
  }
  const std::vector<std::pair<ArcAgid, ArcId>> want_ids = {{77, 1005}, {77, 80500}};
  EXPECT_EQ(want_ids, got_ids);
  EXPECT_EQ(79999, CsvGetFirstApplGroupPerms(g)->Id);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplIdsQuery(s, g, 0).RC);
  CsvApplIds* v = CsvGetFirstApplIds(g, 0);
  ASSERT_NE(nullptr, v);
  // Only the user is set here, as the row's id 42 belongs to the user range.
  v->pCsvUser = &user_rec.aCsvUser;
  ASSERT_EQ(CSV_RC_OKAY, CsvApplIdsExport(t, copy, 0, v).RC);
  ASSERT_EQ(1u, got_appl_id.size());
  // User 1005 and the target's id 101 for its first application replace the source's 42 and 10.
  // Brackets are rewritten in each section heading, not just the first.
  EXPECT_EQ("1005 101 >@_FIXED_@<\nVIEWS=Mine\n>Mine<\nZOOM=50\n", got_appl_id[0]);
  // The target's copy holds two applications, so index 5 is refused.
  EXPECT_EQ(CSV_RC_MISC_ERROR, CsvApplIdsExport(t, copy, 5, v).RC);
  CsvLogoff(t, 0);
  CsvLogoff(s, 0);
}

}  // namespace
