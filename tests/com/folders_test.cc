// Open folders against the record server: criteria, the three orders, widths, column
// layout, choices, segments, named queries, reopening and closing; the permission table and
// decimal texts.
#include <gtest/gtest.h>

#include <cstdio>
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
using comtest::Priv;
using comtest::RecordServer;

// One folder field and how each of the two groups maps it.
struct FieldDef {
  // The pointer is borrowed: MakeFolder copies the text, so it has to stay valid just until that
  // call returns.
  const char* name;
  char type;
  char qual;
  // Places in the three orders, counted from 1. Zero keeps the field out of that order, and fields
  // sharing a number stay in field order.
  uint16_t query, dspl, sort;
  char sort_type;
  ArcOps ops, def_op;
  // Held as 64-bit integers for each field type and narrowed in MakeFolder to the member that fits
  // the type. A decimal's maximum gains 0.5 there.
  int64_t min, max;
  // False writes 0xFFFF in both slots of the group map, so neither group has a field behind this
  // folder field.
  bool mapped;
  char gtype;  // the group field's type
  // Text lengths, copied to the group field when gtype is 'S' and ignored for other types.
  uint16_t len, dspl_len;
  char str_type;
  // Each text serves as both the internal and the external form, so stored and shown values are
  // equal unless a test replaces the lists.
  std::vector<std::string> aliases0, aliases1;  // external texts per group
};

// The copy comes from malloc because it ends up inside structures that are released with free,
// never with delete.
char* Dup(const std::string& s) { return strdup(s.c_str()); }

// An empty list gives null, which goes with an alias_num of zero. Otherwise the array and each
// text in it pass to the caller.
ArcField* Aliases(const std::vector<std::string>& texts) {
  if (texts.empty()) return nullptr;
  auto* a = static_cast<ArcField*>(std::calloc(texts.size(), sizeof(ArcField)));
  for (size_t i = 0; i < texts.size(); ++i) a[i].str = Dup(texts[i]);
  return a;
}

// A folder definition from malloc, as the response codec frees it: two groups "GroupA"
// (agid 5, segment date field of qualifier 'C') and "GroupB" (agid 6); each folder field has
// a field of its own in each group.
ArcFolder* MakeFolder(ArcFid fid, const char* name, const std::vector<FieldDef>& defs,
                      int groups = 2, ArcFolderIdPerms perms = 0) {
  // Zeroed memory matters here: members not set below, such as masks, default values and the
  // migration server pointer, count as absent because they are zero or null.
  auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  f->fid = fid;
  std::strcpy(f->name, name);
  std::strcpy(f->desc, "A folder");
  f->id_info.id_perms = perms;
  f->id_info.hits = -1;
  const uint32_t n = static_cast<uint32_t>(defs.size());
  f->flds_num = n;
  // At least one element is requested because calloc of zero elements may return null, and a
  // definition without fields should still have an array.
  f->flds = static_cast<ArcFieldInfo*>(std::calloc(n == 0 ? 1 : n, sizeof(ArcFieldInfo)));
  for (uint32_t i = 0; i < n; ++i) {
    const FieldDef& s = defs[i];
    ArcFieldInfo& fld = f->flds[i];
    std::snprintf(fld.name, sizeof fld.name, "%s", s.name);
    fld.type = s.type;
    fld.qual = s.qual;
    fld.map_type = 1;
    // These three numbers decide what ends up in QueryOrder, DisplayOrder and SortOrder once the
    // folder is opened.
    fld.id_info.query_order = s.query;
    fld.id_info.dspl_order = s.dspl;
    fld.id_info.sort_order = s.sort;
    fld.id_info.sort_type = s.sort_type;
    fld.id_info.ops = s.ops;
    fld.id_info.def_op = s.def_op;
    // The range lives in a different union member for each type, so the branch must match the type
    // set above. Text, group and segment fields have no range and leave the union zeroed.
    if (s.type == 'B') {
      fld.id_info.info.b.min = s.min;
      fld.id_info.info.b.max = s.max;
      std::strcpy(fld.id_info.info.b.qual.date.dspl_fmt, "%m/%d/%Y");
    } else if (s.type == 'I' || s.type == 'N') {
      fld.id_info.info.i.min = static_cast<int32_t>(s.min);
      fld.id_info.info.i.max = static_cast<int32_t>(s.max);
      std::strcpy(fld.id_info.info.i.qual.date.dspl_fmt, "%m/%d/%Y");
    } else if (s.type == 'D') {
      fld.id_info.info.d.min = static_cast<double>(s.min);
      // The half makes the widest value show its decimals: a maximum of 99999 becomes 99999.5,
      // which at two places is "99999.50", 8 characters, the width the main test expects for
      // Amount.
      fld.id_info.info.d.max = static_cast<double>(s.max) + 0.5;
      fld.id_info.info.d.right = 2;
    }
  }
  f->appl_grp_num = groups;
  // Without groups both group arrays stay null and the count is zero. The "Empty" folder uses this
  // to make an open fail after its definition has arrived.
  if (groups == 0) return f;
  f->appl_grps = static_cast<ArcApplGroup*>(std::calloc(groups, sizeof(ArcApplGroup)));
  f->appl_flds = static_cast<ArcFolAgFld**>(std::calloc(groups, sizeof(ArcFolAgFld*)));
  for (int g = 0; g < groups; ++g) {
    ArcApplGroup& ag = f->appl_grps[g];
    ag.agid = 5 + g;
    std::strcpy(ag.name, g == 0 ? "GroupA" : "GroupB");
    // One more than the folder fields, because the last slot holds the segment date field, which
    // no folder field maps to.
    ag.flds_num = n + 1;
    ag.flds = static_cast<ArcFieldFixedInfo*>(std::calloc(n + 1, sizeof(ArcFieldFixedInfo)));
    f->appl_flds[g] = static_cast<ArcFolAgFld*>(std::calloc(n == 0 ? 1 : n, sizeof(ArcFolAgFld)));
    for (uint32_t i = 0; i < n; ++i) {
      const FieldDef& s = defs[i];
      ArcFieldFixedInfo& gf = ag.flds[i];
      // Group field names follow the field index: "f0", "f1" and so on. The value checks look for
      // these names in the message inserts and pass them to CsvGetInternalDate.
      std::snprintf(gf.db_name, sizeof gf.db_name, "f%u", i);
      gf.type = s.gtype;
      gf.qual = s.qual;
      if (s.gtype == 'S') {
        gf.info.str.type = s.str_type;
        gf.info.str.len = s.len;
        gf.info.str.dspl_len = s.dspl_len;
      }
      const std::vector<std::string>& al = g == 0 ? s.aliases0 : s.aliases1;
      gf.alias_num = static_cast<ArcIndex>(al.size());
      // The lists are built separately for internal and external, so no text is shared and each
      // can be freed on its own.
      gf.internal = Aliases(al);
      gf.external = Aliases(al);
      // A folder field maps to the group field of the same index, and the second slot is never
      // used. 0xFFFF marks an empty slot.
      f->appl_flds[g][i][0] = s.mapped ? i : 0xFFFF;
      f->appl_flds[g][i][1] = 0xFFFF;
    }
    // The last group field is the segment date field.
    std::strcpy(ag.flds[n].db_name, "segdate");
    ag.flds[n].type = 'I';
    ag.flds[n].qual = g == 0 ? 'C' : 'T';
    // Just GroupA's date field carries the segment mask. GroupB has the field but not the mark, so
    // its segments fall back to qualifier 'D' in the segment test.
    ag.flds[n].mask = g == 0 ? ARC_FLD_SEGMENT : 0;
  }
  return f;
}

// A folder-list entry.
ArcFolder* ListEntry(ArcFid fid, const char* name) {
  // A list entry has no fields or groups. Those come later, when the folder is opened and
  // XPORT_FOLDER_GET_INFO is answered.
  auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  f->fid = fid;
  std::strcpy(f->name, name);
  std::strcpy(f->desc, "Listed");
  return f;
}

// The start date stays zero, since the ordering under test uses the posting date. The record
// passes to the answer it is put in.
ArcSegment* Segment(ArcAgid agid, ArcDateType post, const char* table) {
  auto* s = static_cast<ArcSegment*>(std::calloc(1, sizeof(ArcSegment)));
  s->agid = agid;
  s->post_date = post;
  std::strcpy(s->table_name, table);
  return s;
}

// An archive whose folder list holds the folders of `defs` (fid 1, 2, ...) and whose folder
// definitions are made anew for each fetch.
struct FolderArchive {
  Archive archive;
  // The position gives the folder id: entry 0 is fid 1. The maker may be null for a folder that is
  // listed but never opened.
  std::vector<std::pair<const char*, std::function<ArcFolder*(ArcFid)>>> defs;
  std::vector<ArcSegment* (*)()> segments;
  // Counts definition requests, so a test can tell a fetched definition from one that was kept.
  int fetches = 0;

  // The handlers capture this object's address, so it must not be copied or moved and must outlive
  // the server; tests declare it first for that reason. `defs` is read at request time and can be
  // filled after construction.
  FolderArchive() {
    archive.extra[XPORT_FOLDER_QUERY1] = [this](const ArcXPortRequest& req, Answer& a) {
      for (size_t i = 0; i < defs.size(); ++i)
        a.Add(req.func).parms.FolderQuery.folder = ListEntry(i + 1, defs[i].first);
      // A last record without a folder ends the list. The segment and named query handlers end
      // their answers the same way.
      a.Add(req.func);
    };
    archive.extra[XPORT_FOLDER_GET_INFO] = [this](const ArcXPortRequest& req, Answer& a) {
      // Counted before the lookup, so every definition request that reaches the archive shows up
      // here.
      ++fetches;
      const ArcFid fid = req.parms.FolderGetInfo.fid;
      // Ids start at 1 and the vector at 0, hence the subtraction. at() throws for an id that was
      // never listed instead of reading past the end.
      a.Add(req.func).parms.FolderGetInfo.folder = defs.at(fid - 1).second(fid);
    };
  }
};

// Makes a mapped field that permits equality alone. The rest starts at zero: no sort place, an
// empty range, no qualifier and no aliases, so callers set just what differs.
FieldDef Field(const char* name, char type, uint16_t query, uint16_t dspl) {
  FieldDef s{};
  s.name = name;
  s.type = type;
  s.query = query;
  s.dspl = dspl;
  s.ops = ARC_OPS_EQ;
  s.def_op = ARC_OPS_EQ;
  s.mapped = true;
  s.gtype = type == 'S' ? 'S' : type;
  return s;
}

// The field set of the main example.
std::vector<FieldDef> MainFields() {
  FieldDef date = Field("Date", 'I', 2, 1);
  date.qual = 'D';
  date.sort = 2;
  // 'D' sorts descending and 'A' ascending, as the Ascending flags in the main test show.
  date.sort_type = 'D';
  // Three bits here give the three permitted operators that the main test counts for criterion 0.
  date.ops = ARC_OPS_EQ | ARC_OPS_LT | ARC_OPS_BETWEEN;
  date.def_op = ARC_OPS_BETWEEN;
  date.max = 99999;
  FieldDef name = Field("Name", 'S', 1, 2);
  name.len = 20;
  name.str_type = 'F';
  // Shares query place 2 with Date. The tie falls back on field order, so Date must stay ahead of
  // Amount in the returned list.
  FieldDef amount = Field("Amount", 'D', 2, 3);
  amount.max = 99999;
  // A group field has nothing to map to in the groups themselves. Its choices are the group names,
  // and its width of 6 is the length of "GroupA".
  FieldDef group = Field("Group", 'G', 3, 0);
  group.mapped = false;
  // Both places are zero, yet the field is still a criterion. The two alias lists overlap in "BB"
  // to show that the merged choices hold it once.
  FieldDef kind = Field("Kind", 'S', 0, 0);
  kind.len = 3;
  kind.aliases0 = {"A", "BB"};
  kind.aliases1 = {"BB", "CCC"};
  // Has query and display places but no group field behind it, so its width is zero and it drops
  // out of both orders.
  FieldDef count = Field("Count", 'I', 4, 4);
  count.mapped = false;
  FieldDef num = Field("Number of items", 'N', 5, 5);
  // The widest value in the range sets the width: "-5" takes 2 characters and "100" takes 3, so 3
  // is expected.
  num.min = -5;
  num.max = 100;
  num.sort = 1;
  num.sort_type = 'A';
  // The position in this list is the criterion number used throughout the tests: Date is 0, Name
  // 1, Amount 2, Group 3, Kind 4, Count 5 and the long-titled field 6. Inserting a field shifts
  // the expected orders and the table rows.
  return {date, name, amount, group, kind, count, num};
}

// Copies the first n entries, because the order arrays are larger than the count in use and the
// rest must not take part in a comparison.
std::vector<int32_t> Order(const int32_t* v, CsvNum n) { return {v, v + n}; }

class FolderTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    // Set after the base SetUp, for each test of this fixture. The named query test depends on it.
    g_Csv.NamedQueriesSupported = 1;
  }
};

TEST_F(FolderTest, OpenBuildsCriteriaOrdersWidthsAndColumns) {
  FolderArchive fa;
  fa.defs.push_back({"Main", [](ArcFid fid) { return MakeFolder(fid, "Main", MainFields()); }});
  RecordServer server(fa.archive.handler());
  CsvServer* s = LogOn(server);
  ASSERT_NE(nullptr, s);
  CsvFolder* f = nullptr;
  CsvRtn rtn = CsvOpenFolder(s, "Main", &f);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  ASSERT_NE(nullptr, f);
  // Every field becomes a criterion, including those that the orders below leave out.
  EXPECT_EQ(7, f->NumCrit);
  // Name (1), Date and Amount tied at 2 in field order, Group (3), Number (5); Count has
  // no group and so no width.
  EXPECT_EQ((std::vector<int32_t>{1, 0, 2, 3, 6}), Order(f->QueryOrder, f->NumQueryCrit));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 6}), Order(f->DisplayOrder, f->NumDisplayCrit));
  // Sort places 1 and 2 belong to fields 6 and 0; the other fields have place 0 and are skipped.
  ASSERT_EQ(2, f->NumSortCrit);
  EXPECT_EQ(6, f->SortOrder[0].CritNum);
  EXPECT_EQ(1, f->SortOrder[0].Ascending);
  EXPECT_EQ(0, f->SortOrder[1].CritNum);
  EXPECT_EQ(0, f->SortOrder[1].Ascending);

  struct Expect {
    int crit;
    char type;
    CsvNum num_ops;
    CsvOp def_op;
    CsvNum entry, display;
    // The expected positions put the four columns at 0, 13, 36 and 47: each starts after the
    // previous column's width plus a gap of 3. Date is 10 wide, so Name starts at 13; 13 + 20 + 3
    // is 36, and 36 + 8 + 3 is 47.
    CsvBool right;
    CsvNum title, value;
  };
  // Date: "09/30/1992" is 10 wide, and so is 1994-05-01: a fixed-width column whose title
  // is centred (d/2 = 3). Name: fixed width 20, title moved by 8. Amount "99999.50": right
  // aligned, title moved by (2+1)/2, value ending at 36+7. The long title of the 16-bit
  // field: value at 47 + 12/2, ending 2 further.
  const Expect table[] = {
      {0, 'N', 3, ARC_OPS_BETWEEN, 254, 10, 0, 3, 0}, {1, 'N', 1, ARC_OPS_EQ, 20, 20, 0, 21, 13},
      {2, 'N', 1, ARC_OPS_EQ, 8, 8, 1, 37, 43},       {3, 'C', 1, ARC_OPS_EQ, 6, 6, 0, 0, 0},
      {4, 'C', 1, ARC_OPS_EQ, 3, 3, 0, 0, 0},         {5, 'N', 1, ARC_OPS_EQ, 0, 0, 0, 0, 0},
      {6, 'N', 1, ARC_OPS_EQ, 3, 3, 1, 47, 55},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.crit);
    const CsvCrit& c = f->Crit[e.crit];
    EXPECT_EQ(e.type, c.Type);
    EXPECT_EQ(e.num_ops, c.NumPermittedSearchOperators);
    EXPECT_EQ(e.def_op, c.DefSearchOperator);
    EXPECT_EQ(e.entry, c.MaxEntryChars);
    EXPECT_EQ(e.display, c.MaxDisplayChars);
    EXPECT_EQ(e.right, c.RightAlignedValue);
    // Criteria without a column have zero for both positions, and for them the positions are not
    // compared.
    if (e.title != 0 || e.value != 0) {
      EXPECT_EQ(e.title, c.MonoFont.TitleStart);
      EXPECT_EQ(e.value, c.MonoFont.ValueStartOrEnd);
    }
  }
  EXPECT_EQ(1, f->Crit[0].PropFont.DigitsOnly);
  EXPECT_EQ(1, f->Crit[2].PropFont.DigitsAndDecPointOnly);
  ASSERT_EQ(2, f->Crit[3].NumChoices);
  EXPECT_STREQ("GroupA", f->Crit[3].ppChoices[0]);
  EXPECT_STREQ("GroupB", f->Crit[3].ppChoices[1]);
  ASSERT_EQ(3, f->Crit[4].NumChoices);  // "BB" of the second group is not repeated
  EXPECT_STREQ("A", f->Crit[4].ppChoices[0]);
  EXPECT_STREQ("BB", f->Crit[4].ppChoices[1]);
  EXPECT_STREQ("CCC", f->Crit[4].ppChoices[2]);
  EXPECT_STREQ("Main", CsvGetFolderName(f));
  EXPECT_STREQ("A folder", CsvGetFolderDescription(f));
  EXPECT_STREQ("GroupA", CsvGetFirstApplGroupNameForFolder(f));
  EXPECT_STREQ("Number of items", CsvGetCritName(f, 6));
  // Seven criteria are numbered 0 to 6, so 7 is the first number out of range and gives null.
  EXPECT_EQ(nullptr, CsvGetCritName(f, 7));
  EXPECT_EQ(1, CsvGetNumOpenFolders(s));
  CsvLogoff(s, 0);
}

TEST_F(FolderTest, FortyFieldsGiveThirtyTwoCriteria) {
  FolderArchive fa;
  fa.defs.push_back({"Wide", [](ArcFid fid) {
                       std::vector<FieldDef> v;
                       // FieldDef keeps bare pointers into these strings. The list is cleared
                       // first because the maker runs again for each fetch.
                       static std::vector<std::string> names;
                       names.clear();
                       for (int i = 0; i < 40; ++i) names.push_back("F" + std::to_string(i));
                       // The names are complete before a pointer is taken. Taking c_str() while
                       // the vector still grew could leave pointers to strings that had moved.
                       for (int i = 0; i < 40; ++i) {
                         // Query places run backwards: field 0 gets 40 and field 39 gets 1. With
                         // the first 32 fields kept, field 31 has the lowest place left, 9, so it
                         // leads the query order and field 0 ends it.
                         FieldDef s = Field(names[i].c_str(), 'S', 40 - i, i + 1);
                         s.len = 4;
                         v.push_back(s);
                       }
                       return MakeFolder(fid, "Wide", v);
                     }});
  RecordServer server(fa.archive.handler());
  CsvServer* s = LogOn(server);
  CsvFolder* f = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "Wide", &f).RC);
  EXPECT_EQ(32, f->NumCrit);
  ASSERT_EQ(32, f->NumQueryCrit);
  EXPECT_EQ(31, f->QueryOrder[0]);  // the highest field that is a criterion comes first
  EXPECT_EQ(0, f->QueryOrder[31]);
  EXPECT_EQ(32, f->NumDisplayCrit);
  CsvLogoff(s, 0);
}

TEST_F(FolderTest, SegmentsComeNewestFirstWithTiesInArrivalOrder) {
  FolderArchive fa;
  fa.defs.push_back({"Seg", [](ArcFid fid) {
                       FieldDef seg = Field("Segment", 'R', 1, 0);
                       return MakeFolder(fid, "Seg", {seg});
                     }});
  // Answers by the text of the condition, so the test also checks that each group is asked for by
  // its own agid. Within a group the older segment is sent first, which the client has to turn
  // round.
  fa.archive.extra[XPORT_SEGMENT_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    const std::string sql = req.parms.SegmentQuery.sql;
    if (sql == "AGID = 5") {
      a.Add(req.func).parms.SegmentQuery.seg = Segment(5, 100, "A1");
      a.Add(req.func).parms.SegmentQuery.seg = Segment(5, 300, "A2");
    } else {
      EXPECT_EQ("AGID = 6", sql);
      a.Add(req.func).parms.SegmentQuery.seg = Segment(6, 100, "B1");
      a.Add(req.func).parms.SegmentQuery.seg = Segment(6, 500, "B2");
    }
    a.Add(req.func);
  };
  RecordServer server(fa.archive.handler());
  CsvServer* s = LogOn(server);
  CsvFolder* f = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "Seg", &f).RC);
  const CsvCrit& c = f->Crit[0];
  EXPECT_EQ('S', c.Type);
  EXPECT_EQ(17, c.MaxEntryChars);
  EXPECT_EQ(17, c.MaxDisplayChars);
  EXPECT_EQ(ARC_OPS_EQ, c.PermittedSearchOperators);
  // MakeFolder leaves this mask zero, so the bit can only come from opening the folder.
  EXPECT_NE(0, vek::com::Priv(f)->pArcFolder->flds[0].id_info.mask & ARC_FLDID_HAS_DEFAULT);
  ASSERT_EQ(4, c.NumSegments);
  std::vector<std::string> tables;
  std::string quals;
  for (int i = 0; i < c.NumSegments; ++i) {
    // The public segment reaches its internal record through Reserved, where the fetched row and
    // the qualifier are kept.
    auto* seg = static_cast<_CommonServerInternalSegment*>(c.pSegments[i].Reserved);
    tables.push_back(seg->pArcSegment->table_name);
    quals += seg->StartDateQualifier;
  }
  // The posting dates in this order are 500, 300, 100 and 100. GroupA is asked first, so A1
  // arrives before B1 and stays ahead of it in the tie.
  EXPECT_EQ((std::vector<std::string>{"B2", "A2", "A1", "B1"}), tables);
  EXPECT_EQ("DCCD", quals);  // the second group has no segment date field
  // After the open the segments hang on the criterion, and none are left counted on the session
  // record.
  EXPECT_EQ(0, Priv(s)->NumSegments);
  CsvLogoff(s, 0);
}

TEST_F(FolderTest, ReopenCloseAndFreeKeepTheRightState) {
  FolderArchive fa;
  fa.defs.push_back({"One", [](ArcFid fid) { return MakeFolder(fid, "One", MainFields()); }});
  fa.defs.push_back({"Two", [](ArcFid fid) { return MakeFolder(fid, "Two", MainFields()); }});
  RecordServer server(fa.archive.handler());
  // A lambda without captures is needed to convert to the plain function pointer of the exit, so
  // the counter has to be static. It is reset because a repeated run would find the old count.
  static int exits = 0;
  exits = 0;
  CsvSetFolderDestructExit([](CsvFolder*) { ++exits; });
  CsvServer* s = LogOn(server);
  CsvFolder* one = nullptr;
  CsvFolder* again = nullptr;
  CsvFolder* two = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "One", &one).RC);
  // Opening a folder that is already open hands back the same pointer and does not count it twice.
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "One", &again).RC);
  EXPECT_EQ(one, again);
  EXPECT_EQ(1, CsvGetNumOpenFolders(s));
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "Two", &two).RC);
  EXPECT_EQ(one, CsvGetFirstOpenFolder(s));
  EXPECT_EQ(two, CsvGetLastOpenFolder(s));
  EXPECT_EQ(two, CsvGetNextOpenFolder(one));
  EXPECT_EQ(one, CsvGetPrevOpenFolder(two));
  EXPECT_EQ(nullptr, CsvGetNextOpenFolder(two));

  // With 0 as the last argument the folder leaves the open list and the exit runs, but the handle
  // and the definition remain. That is why `one` may still be read below.
  CsvCloseFolder(s, one, 0);
  EXPECT_EQ(1, exits);
  EXPECT_EQ(1, CsvGetNumOpenFolders(s));
  EXPECT_EQ(nullptr, CsvGetNextOpenFolder(one));
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "One", &again).RC);
  EXPECT_EQ(one, again);  // kept, criteria unchanged, not fetched again
  EXPECT_EQ(3, one->Crit[4].NumChoices);
  // One fetch for each of the two folders; the reopen added none.
  EXPECT_EQ(2, fa.fetches);
  // Reopening puts the folder at the end of the open list, behind Two, although it was first
  // before.
  EXPECT_EQ(one, CsvGetLastOpenFolder(s));

  // With 1 the handle and definition are freed, so `one` must not be used from here on. The checks
  // go through the session's own folder record, which stays in the list.
  CsvCloseFolder(s, one, 1);
  _CommonServerInternalFolder* pf = Priv(s)->pFolderFirst;
  ASSERT_STREQ("One", pf->Name);
  EXPECT_EQ(nullptr, pf->pCsvFolder);
  EXPECT_EQ(nullptr, pf->pArcFolder);
  EXPECT_EQ(0, pf->NumHitInfos);
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "One", &again).RC);
  // The definition was freed, so this open has to ask for it again.
  EXPECT_EQ(3, fa.fetches);
  CsvCloseAllOpenFolders(s, 0);
  EXPECT_EQ(0, CsvGetNumOpenFolders(s));
  EXPECT_EQ(nullptr, CsvGetFirstOpenFolder(s));
  CsvLogoff(s, 0);
  // The exit is set without a session, so it would outlast this logoff and run in later tests.
  CsvSetFolderDestructExit(nullptr);
}

TEST_F(FolderTest, UnknownNameAndFolderWithoutGroupsFail) {
  FolderArchive fa;
  fa.defs.push_back({"Empty", [](ArcFid fid) { return MakeFolder(fid, "Empty", {}, 0); }});
  RecordServer server(fa.archive.handler());
  CsvServer* s = LogOn(server);
  CsvFolder* f = nullptr;
  CsvRtn rtn = CsvOpenFolder(s, "empty", &f);  // names compare with case
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_INVALID_FOLDER_NAME, rtn.Msg.ID);
  // The name is found and the definition arrives, but it has no groups, so the open fails at that
  // later point and leaves `f` null.
  rtn = CsvOpenFolder(s, "Empty", &f);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_NO_APPL_GROUPS, rtn.Msg.ID);
  EXPECT_EQ(nullptr, f);
  EXPECT_NE(nullptr, Priv(s)->pFolderFirst->pArcFolder);  // the definition is kept
  // The second attempt fails from the kept definition, which is why the count below is still 1.
  EXPECT_EQ(CSV_MSG_NO_APPL_GROUPS, CsvOpenFolder(s, "Empty", &f).Msg.ID);
  EXPECT_EQ(1, fa.fetches);
  CsvLogoff(s, 0);
}

TEST_F(FolderTest, NamedQueriesAreFetchedWithTheirPermission) {
  FolderArchive fa;
  fa.defs.push_back(
      {"NQ", [](ArcFid fid) { return MakeFolder(fid, "NQ", MainFields(), 2, 0x80); }});
  fa.defs.push_back({"NoNQ", [](ArcFid fid) { return MakeFolder(fid, "NoNQ", MainFields()); }});
  fa.archive.extra[XPORT_NAMED_QUERY_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    // Just folder 1 may ask. Folder 2 lacks bit 0x80, the one CsvPermToRetrieveNQs reads, so a
    // request for it would fail here.
    EXPECT_EQ(1u, req.parms.NamedQueryQuery.fid);
    // A nonzero id makes a query private and zero makes it public: 42, 0, 42 gives two private and
    // one public. The records stay in arrival order, so "ours" is second in the chain.
    for (ArcId id : {42, 0, 42}) {
      auto* q = static_cast<ArcNamedQuery*>(std::calloc(1, sizeof(ArcNamedQuery)));
      q->id = id;
      q->fid = 1;
      std::strcpy(q->name, id != 0 ? "mine" : "ours");
      // The buffer is a malloc copy, like the record that holds it, so that both can be released
      // with free.
      q->buf = strdup("[CRIT]");
      a.Add(req.func).parms.NamedQueryQuery.named_q = q;
    }
    a.Add(req.func);
  };
  RecordServer server(fa.archive.handler());
  CsvServer* s = LogOn(server);
  CsvFolder* f = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "NQ", &f).RC);
  const _CommonServerInternalFolder* pf = vek::com::Priv(f);
  EXPECT_EQ(3, pf->NumNamedQs);
  EXPECT_EQ(2, pf->NumPrivateNQs);
  EXPECT_EQ(1, pf->NumPublicNQs);
  EXPECT_STREQ("ours", pf->pNamedQFirst->pNext->pArcNamedQuery->name);
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "NoNQ", &f).RC);
  EXPECT_EQ(0, vek::com::Priv(f)->NumNamedQs);
  CsvLogoff(s, 0);
  // The server is stopped before its request log is read, so the log is complete and no longer
  // changing.
  server.Stop();
  int nq_requests = 0;
  for (uint32_t func : server.Funcs()) nq_requests += func == XPORT_NAMED_QUERY_QUERY;
  EXPECT_EQ(1, nq_requests);
}

TEST_F(FolderTest, SecondFolderOfAVersionTwoServerClosesTheFirst) {
  FolderArchive fa;
  fa.defs.push_back({"One", [](ArcFid fid) { return MakeFolder(fid, "One", MainFields()); }});
  fa.defs.push_back({"Two", [](ArcFid fid) { return MakeFolder(fid, "Two", MainFields()); }});
  fa.defs.push_back({"Three", [](ArcFid fid) { return MakeFolder(fid, "Three", MainFields()); }});
  RecordServer server(fa.archive.handler());
  ArcMigrServer v2{};
  v2.xqtorvv2 = 1;
  std::strcpy(v2.srvr.name, "mvs");
  CsvServer* s = LogOn(server);
  CsvFolder* one = nullptr;
  CsvFolder* two = nullptr;
  CsvFolder* three = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "One", &one).RC);
  // Three is opened between the others and is not marked as version 2. It shows that opening Two
  // closes the marked folder and leaves an ordinary one open.
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "Three", &three).RC);
  vek::com::Priv(one)->pArcFolder->migr_srvr = &v2;
  // Folder Two's definition, as fetched from the same version 2 server.
  _CommonServerInternalFolder* pf_two = Priv(s)->pFolderFirst;
  while (std::strcmp(pf_two->Name, "Two") != 0) pf_two = pf_two->pNext;
  // The definition is put straight into Two's record because it must carry the mark before
  // CsvOpenFolder looks at it. An open that fetched the definition itself would leave no moment to
  // set it.
  ASSERT_EQ(ARCCS_OKAY,
            ArcCS_FolderGetInfo(&Priv(s)->Server, 2, nullptr, nullptr, &pf_two->pArcFolder));
  pf_two->pArcFolder->migr_srvr = &v2;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "Two", &two).RC);
  EXPECT_EQ(2, CsvGetNumOpenFolders(s));
  EXPECT_EQ(three, CsvGetFirstOpenFolder(s));
  EXPECT_EQ(two, CsvGetLastOpenFolder(s));
  // The handle `one` is gone by now, so the folder is looked up again by name in the session's
  // list.
  _CommonServerInternalFolder* pf_one = Priv(s)->pFolderFirst;
  while (std::strcmp(pf_one->Name, "One") != 0) pf_one = pf_one->pNext;
  EXPECT_EQ(nullptr, pf_one->pCsvFolder);  // closed and freed
  EXPECT_EQ(nullptr, pf_one->pArcFolder);
  // `v2` is a local variable, so the definition lets go of it before logoff takes the folders
  // down.
  pf_two->pArcFolder->migr_srvr = nullptr;
  CsvLogoff(s, 0);
}

TEST_F(FolderTest, FolderDeleteClosesOnSuccessOnly) {
  FolderArchive fa;
  fa.defs.push_back({"One", [](ArcFid fid) { return MakeFolder(fid, "One", MainFields()); }});
  ArcCS delete_rc = ARCCS_FAILED;
  // The result code is captured by reference, so the test can change the server's answer between
  // the two deletes.
  fa.archive.extra[XPORT_FOLDER_DELETE] = [&delete_rc](const ArcXPortRequest& req, Answer& a) {
    EXPECT_EQ(1u, req.parms.FolderDelete.fid);
    a.Add(req.func, delete_rc);
  };
  RecordServer server(fa.archive.handler());
  CsvServer* s = LogOn(server);
  CsvFolder* f = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "One", &f).RC);
  CsvRtn rtn = CsvFolderDelete(s, f);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_SERVER_FAILED_FOLDER, rtn.Msg.ID);
  // A refused delete leaves the folder open and `f` valid, so the same handle can be used for the
  // second try.
  EXPECT_EQ(1, CsvGetNumOpenFolders(s));
  delete_rc = ARCCS_OKAY;
  EXPECT_EQ(CSV_RC_OKAY, CsvFolderDelete(s, f).RC);
  EXPECT_EQ(0, CsvGetNumOpenFolders(s));
  EXPECT_EQ(1, CsvGetNumFoldersNoQuery(s));  // still listed
  EXPECT_EQ(nullptr, Priv(s)->pFolderFirst->pCsvFolder);
  CsvLogoff(s, 0);
}

TEST_F(FolderTest, AllFolderNamesInListOrder) {
  FolderArchive fa;
  // No folder is opened here, so the makers can be null. The archive sends beta first, but the
  // list holds Alpha first.
  fa.defs.push_back({"beta", nullptr});
  fa.defs.push_back({"Alpha", nullptr});
  RecordServer server(fa.archive.handler());
  CsvServer* s = LogOn(server);
  // An assertion that stops the test, because the array below has room for exactly two names.
  ASSERT_EQ(2, CsvGetNumFolders(s));
  CsvFolderName names[2] = {};
  CsvGetAllFolderNames(s, names);
  EXPECT_STREQ("Alpha", names[0].pName);
  EXPECT_STREQ("beta", names[1].pName);
  EXPECT_STREQ("Listed", names[0].pDesc);
  EXPECT_EQ(0, names[0].Secondary);
  CsvLogoff(s, 0);
}

TEST(FloatString, MatchesPrintfWithTheDecimalCharacter) {
  const struct {
    int32_t places;
    // A negative number of places means the default of "%f", six digits: -1234.5 with a comma
    // becomes "-1234,500000". Zero places leaves no decimal character, and 1e-7 at six places
    // becomes "0.000000".
    double value;
    char point;
  } cases[] = {{2, 3.14159, '.'}, {0, 2.5, ','}, {-1, -1234.5, ','}, {6, 1e-7, '.'}};
  for (const auto& c : cases) {
    g_Csv.CharacterForDecimalPoint = c.point;
    char got[400];
    CsCreateFloatString(got, c.places, c.value);
    char want[400];
    if (c.places < 0) {
      std::snprintf(want, sizeof want, "%f", c.value);
    } else {
      std::snprintf(want, sizeof want, "%.*f", c.places, c.value);
    }
    // printf writes a point here, so the expected text gets the configured character put in before
    // the comparison.
    for (char* p = want; *p != '\0'; ++p) {
      if (*p == '.') *p = c.point;
    }
    EXPECT_STREQ(want, got) << c.places << " " << c.value;
  }
  // The character is a global setting, and later tests expect the point.
  g_Csv.CharacterForDecimalPoint = '.';
}

TEST(Permissions, EachTestReadsItsBit) {
  ArcApplGroup ag{};
  _CommonServerInternalHit hit{};
  // The permission calls take the public structure and reach the internal record through Reserved,
  // so a record made by hand has to point back to itself. The hit and the document share one
  // group, so one mask serves both.
  hit.UserHit.Reserved = &hit;
  hit.pApplGroup = &ag;
  _CommonServerInternalDoc doc{};
  doc.UserDoc.Reserved = &doc;
  doc.pApplGroup = &ag;
  enum Row { kId, kDoc, kAnnot };
  using HitTest = CsvBool (*)(CsvHit*);
  using DocTest = CsvBool (*)(CsvDoc*);
  const struct {
    const char* name;
    HitTest hit_test;
    DocTest doc_test;
    Row row;
    uint16_t bits;  // the bits that must all be set
  } table[] = {
      {"CreatePrivateLogViewsForHit", CsvPermToCreatePrivateLogViewsForHit, nullptr, kId, 0x08},
      {"ChangeDefaultLogViewForHit", CsvPermToChangeDefaultLogViewForHit, nullptr, kId, 0x08},
      {"ViewHit", CsvPermToViewHit, nullptr, kDoc, 0x01},
      {"RetrieveHit", CsvPermToRetrieveHit, nullptr, kDoc, 0x41},
      {"DeleteHit", CsvPermToDeleteHit, nullptr, kDoc, 0x04},
      {"UpdateHit", CsvPermToUpdateHit, nullptr, kDoc, 0x08},
      {"PrintHit", CsvPermToPrintHit, nullptr, kDoc, 0x10},
      {"ViewNotesForHit", CsvPermToViewNotesForHit, nullptr, kAnnot, 0x01},
      {"AddNotesForHit", CsvPermToAddNotesForHit, nullptr, kAnnot, 0x02},
      {"DeleteNotesForHit", CsvPermToDeleteNotesForHit, nullptr, kAnnot, 0x04},
      {"UpdateNotesForHit", CsvPermToUpdateNotesForHit, nullptr, kAnnot, 0x08},
      {"CreatePrivateLogViews", nullptr, CsvPermToCreatePrivateLogViews, kId, 0x08},
      {"DeletePrivateLogViews", nullptr, CsvPermToDeletePrivateLogViews, kId, 0x08},
      {"ResetLogView", nullptr, CsvPermToResetLogView, kId, 0x08},
      {"ChangeDefaultLogView", nullptr, CsvPermToChangeDefaultLogView, kId, 0x08},
      {"UpdateDoc", nullptr, CsvPermToUpdateDoc, kDoc, 0x08},
      {"PrintDoc", nullptr, CsvPermToPrintDoc, kDoc, 0x10},
      {"CopyFromDoc", nullptr, CsvPermToCopyFromDoc, kDoc, 0x40},
      {"ViewNotes", nullptr, CsvPermToViewNotes, kAnnot, 0x01},
      {"AddNotes", nullptr, CsvPermToAddNotes, kAnnot, 0x02},
      {"DeleteNotes", nullptr, CsvPermToDeleteNotes, kAnnot, 0x04},
      {"UpdateNotes", nullptr, CsvPermToUpdateNotes, kAnnot, 0x08},
      {"CopyFromNotes", nullptr, CsvPermToCopyFromNotes, kAnnot, 0x40},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    // A pointer into `ag.id_info`. It stays valid when the whole structure is reset below, since
    // that assigns to the same object.
    uint16_t* row = t.row == kId    ? &ag.id_info.id_perms
                    : t.row == kDoc ? &ag.id_info.doc_perms
                                    : &ag.id_info.annot_perms;
    auto ask = [&] {
      // Each table row fills one of the two function pointers and leaves the other null.
      return t.hit_test != nullptr ? t.hit_test(&hit.UserHit) : t.doc_test(&doc.UserDoc);
    };
    ag.id_info = {};
    *row = t.bits;
    // With nothing but the listed bits set the answer must be yes, so the call needs no further
    // bit from any row.
    EXPECT_EQ(1, ask());
    // Every other bit of every row does not give it.
    ag.id_info.id_perms = ag.id_info.doc_perms = ag.id_info.annot_perms = 0xFFFF;
    *row = static_cast<uint16_t>(~t.bits);
    // For 0x08 the row now holds 0xFFF7 and the other rows 0xFFFF, so a call that read the wrong
    // row or the wrong bit would answer yes and fail.
    EXPECT_EQ(0, ask());
  }
  // Retrieving needs both bits: 0x40 alone does not do.
  ag.id_info = {};
  ag.id_info.doc_perms = 0x40;
  EXPECT_EQ(0, CsvPermToRetrieveHit(&hit.UserHit));
  // The same single bit is enough for log views, which do not need 0x01 as well.
  EXPECT_EQ(1, CsvPermToRetrieveLogViews(&doc.UserDoc));
  EXPECT_EQ(0, CsvPermToViewHit(nullptr));
  EXPECT_EQ(0, CsvPermToViewNotes(nullptr));
}

TEST(Permissions, FolderBitsAndAddDocByGroupName) {
  ArcApplGroup groups[2] = {};
  std::strcpy(groups[0].name, "Bills");
  std::strcpy(groups[1].name, "Letters");
  // Letters alone has the add bit, so the group name decides the answer while the folder's own
  // bits play no part.
  groups[1].id_info.doc_perms = 0x02;
  ArcFolder def{};
  def.appl_grp_num = 2;
  def.appl_grps = groups;
  _CommonServerInternalFolder pf{};
  pf.pArcFolder = &def;
  CsvFolder f{};
  f.Reserved = &pf;
  using FolderPerm = CsvBool (*)(CsvFolder*);
  const struct {
    const char* name;
    FolderPerm test;
    uint16_t perms;
    CsvBool want;
  } table[] = {
      {"RetrieveNQs", CsvPermToRetrieveNQs, 0x80, 1},
      {"RetrieveNQs", CsvPermToRetrieveNQs, 0x7F, 0},
      {"CreatePublicNQs", CsvPermToCreatePublicNQs, 0x20, 1},
      {"CreatePublicNQs", CsvPermToCreatePublicNQs, 0x40, 0},
      {"CreatePrivateNQs", CsvPermToCreatePrivateNQs, 0x40, 1},
      {"CreatePrivateNQs", CsvPermToCreatePrivateNQs, 0x20, 0},
      {"CreateNQs", CsvPermToCreateNQs, 0x20, 1},
      {"CreateNQs", CsvPermToCreateNQs, 0x40, 1},
      {"CreateNQs", CsvPermToCreateNQs, 0x9F, 0},
      {"DeletePublicNQs", CsvPermToDeletePublicNQs, 0x20, 1},
      {"DeletePrivateNQs", CsvPermToDeletePrivateNQs, 0x40, 1},
      {"DeletePrivateNQs", CsvPermToDeletePrivateNQs, 0x20, 0},
  };
  for (const auto& t : table) {
    // 0x7F is the low byte without 0x80, and 0x9F is the low byte without 0x20 and 0x40. Such rows
    // show that no other low bit grants the permission.
    def.id_info.id_perms = t.perms;
    EXPECT_EQ(t.want, t.test(&f)) << t.name << " " << t.perms;
  }
  EXPECT_EQ(0, CsvPermToAddDoc(&f, "Bills"));
  EXPECT_EQ(1, CsvPermToAddDoc(&f, "Letters"));
  // Group names compare with case, and a name that matches no group gives 0 rather than an error.
  EXPECT_EQ(0, CsvPermToAddDoc(&f, "letters"));
  EXPECT_EQ(0, CsvPermToAddDoc(&f, "Notes"));
}

}  // namespace

namespace {

// An open folder and a session record made in memory, for the checks that send nothing.
class Offline : public ComTest {
 protected:
  // Links the records by hand in the way the calls expect: public server to internal server,
  // folder to server, and public folder to internal folder. No logon or open takes place, so
  // criteria and orders stay zero unless a test fills them.
  void SetUp() override {
    ComTest::SetUp();
    server_ = new _CommonServerInternalServer();
    server_->UserServer.Reserved = server_;
    // The array form of new needs the delete[] in TearDown. It is zeroed, so each saved insert
    // starts as an empty text.
    server_->pSavedSubs = new char[CSV_NUM_MSG_INSERTS][256]();
    folder_.pServerPrimary = server_;
    csv_folder_.Reserved = &folder_;
  }
  void TearDown() override {
    // The fixture owns the definition passed to Use and frees it here, which is why everything
    // hung on it must come from malloc.
    if (folder_.pArcFolder != nullptr) ArcCS_FolderFree(folder_.pArcFolder);
    delete[] server_->pSavedSubs;
    delete server_;
    ComTest::TearDown();
  }
  // Takes over the definition, once per test. The criterion count is set from the field count
  // because no open has done it.
  void Use(ArcFolder* def) {
    folder_.pArcFolder = def;
    csv_folder_.NumCrit = static_cast<CsvNum>(def->flds_num);
  }
  CsvServer* s() { return &server_->UserServer; }
  std::string Insert(int i) {
    const CsvMsgData& d = server_->MsgSubs[i];
    // An insert that is not a string gives an empty text, so numbers are checked separately
    // through Type and pData.
    return d.Type == CSV_STRING ? static_cast<const char*>(d.pData) : "";
  }

  _CommonServerInternalServer* server_ = nullptr;
  _CommonServerInternalFolder folder_{};
  CsvFolder csv_folder_{};
};

// Fields: 0 a 32-bit number, 1 a decimal, 2 a text of 5, 3 the application id, 4 a date.
ArcFolder* CheckFolder() {
  FieldDef num = Field("Num", 'I', 1, 1);
  num.min = -10;
  num.max = 10;
  FieldDef dec = Field("Dec", 'D', 2, 2);
  FieldDef text = Field("Text", 'S', 3, 3);
  text.len = 5;
  FieldDef appl = Field("Appl", 'S', 4, 4);
  // The same length as Text on purpose: "abcdef" is refused for field 3 and accepted for field 4,
  // and the difference comes from the application id mask alone.
  appl.len = 5;
  FieldDef date = Field("Date", 'I', 5, 5);
  date.qual = 'D';
  date.min = 0;
  date.max = 30000;
  ArcFolder* f = MakeFolder(1, "Check", {num, dec, text, appl, date});
  for (int g = 0; g < 2; ++g) f->appl_grps[g].flds[3].mask = ARC_FLD_APPL_ID;
  ArcFieldDateInfo& dp = f->flds[4].id_info.info.i.qual.date;
  // The default and display formats differ so that a check can tell which one a call reads with.
  std::strcpy(dp.def_fmt, "%m/%d/%Y");
  std::strcpy(dp.dspl_fmt, "%Y-%m-%d");
  // One month back from a given date. The between test relies on it: 05/15/1994 gives an ending of
  // 04/15/1994.
  dp.def = 'M';
  dp.def_i = -1;
  return f;
}

TEST_F(Offline, ValueChecksGiveTheirMessagesAndInserts) {
  Use(CheckFolder());
  char day1[ARCDATE_STRING_SIZE], day30000[ARCDATE_STRING_SIZE];
  // The limits 1 and 30000 are formatted by the library in the default format, since the invalid
  // date message carries the range as text in that format.
  ArcDate_DateToString(day1, 1, "%m/%d/%Y", 'D');
  ArcDate_DateToString(day30000, 30000, "%m/%d/%Y", 'D');
  const struct {
    const char* group;
    // Criteria are counted from 1 in this call, so criterion 5 is the Date field, whose group
    // field is "f4".
    CsvNum query;
    const char* value;
    CsvMsgID id;
    std::string insert0, insert2, insert3;
  } cases[] = {
      {"GroupA", 1, "123  ", CSV_MSG_NO_MESSAGE, "", "", ""},  // the range is the search's
      {"GroupA", 1, "12x", CSV_MSG_INVALID_INTEGER, "12x", "", ""},
      {"GroupA", 1, "99999999999", CSV_MSG_INVALID_INTEGER, "99999999999", "", ""},
      {"GroupB", 2, "1.5 ", CSV_MSG_NO_MESSAGE, "", "", ""},
      {"GroupB", 2, "1.5x", CSV_MSG_INVALID_DECIMAL, "1.5x", "", ""},
      {"GroupA", 3, "abcde", CSV_MSG_NO_MESSAGE, "", "", ""},
      {"GroupA", 3, "abcdef", CSV_MSG_TOO_MANY_VALUE_CHARS, "abcdef", "", ""},
      {"GroupA", 4, "abcdef", CSV_MSG_NO_MESSAGE, "", "", ""},  // an application id: 254
      {"GroupA", 5, "09/30/1992", CSV_MSG_NO_MESSAGE, "", "", ""},
      {"GroupA", 5, "13/45/1992", CSV_MSG_INVALID_DATE, "13/45/1992", day1, day30000},
      {"GroupA", 5, "01/01/2100", CSV_MSG_INVALID_DATE, "01/01/2100", day1, day30000},
      {"Nobody", 1, "1", CSV_MSG_NO_APPL_GROUPS, "", "", ""},
      {"GroupA", 9, "junk", CSV_MSG_NO_MESSAGE, "", "", ""},  // no such criterion
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CsvRtn rtn = CsvIsCritValueValid(s(), &csv_folder_, c.group, c.value, c.query);
    EXPECT_EQ(c.id, rtn.Msg.ID);
    EXPECT_EQ(c.id == CSV_MSG_NO_MESSAGE ? CSV_RC_OKAY : CSV_RC_MISC_ERROR, rtn.RC);
    // Rows without a first insert have nothing more to compare, and the inserts may still hold
    // values from an earlier row.
    if (c.insert0.empty()) continue;
    EXPECT_EQ(c.insert0, Insert(0));
    EXPECT_EQ("f" + std::to_string(c.query - 1), Insert(1));
    if (!c.insert2.empty()) {
      EXPECT_EQ(c.insert2, Insert(2));
      EXPECT_EQ(c.insert3, Insert(3));
    }
    if (c.id == CSV_MSG_INVALID_INTEGER) {
      EXPECT_EQ(CSV_LONG, server_->MsgSubs[2].Type);
      // A CSV_LONG insert points to the number. Here it is the lower limit of the field, -10.
      EXPECT_EQ(-10, *static_cast<int32_t*>(server_->MsgSubs[2].pData));
    }
    if (c.id == CSV_MSG_INVALID_DECIMAL) {
      // The decimal places of the field travel in the message, not in an insert.
      EXPECT_EQ(2, rtn.Msg.NumDecPoints);
    }
    if (c.id == CSV_MSG_TOO_MANY_VALUE_CHARS) {
      EXPECT_EQ(CSV_CONSTANT, server_->MsgSubs[2].Type);
      // A CSV_CONSTANT insert carries the number in the pointer itself, so it is converted and
      // must not be dereferenced. The 5 is the text length.
      EXPECT_EQ(5u, reinterpret_cast<uintptr_t>(server_->MsgSubs[2].pData));
    }
  }
  // Addressed by the group field, dates are read in the display format.
  EXPECT_EQ(CSV_RC_OKAY, CsvIsIndexValueValid(s(), &csv_folder_, "GroupA", "1992-09-30", 4).RC);
  // The text was accepted above as a criterion value, in the default format. Read in the display
  // format "%Y-%m-%d" it is invalid.
  EXPECT_EQ(CSV_MSG_INVALID_DATE,
            CsvIsIndexValueValid(s(), &csv_folder_, "GroupA", "09/30/1992", 4).Msg.ID);
  char internal[32] = "unset";
  EXPECT_EQ(CSV_RC_OKAY,
            CsvGetInternalDate(s(), &csv_folder_, "GroupB", "f4", "1992-09-30", internal).RC);
  // Day 1 is 1 January 1970: 8035 days pass before 1992, and 30 September is day 274 of that leap
  // year, which makes 8309.
  EXPECT_STREQ("8309", internal);
  EXPECT_EQ(CSV_RC_OKAY,
            CsvGetInternalDate(s(), &csv_folder_, "GroupB", "f0", "1992-09-30", internal).RC);
  EXPECT_STREQ("8309", internal);  // not a date field: nothing written
}

TEST_F(Offline, BetweenEndingFormatsAndSegmentTexts) {
  Use(CheckFolder());
  char ending[ARCDATE_STRING_SIZE];
  CsvBool swap = 0;
  // The ending lies before the start because the default step is one month back, so the swap flag
  // tells the caller to exchange the two.
  EXPECT_STREQ("04/15/1994", CsvGetBetweenEndingText(&csv_folder_, 4, "05/15/1994", ending, &swap));
  EXPECT_EQ(1, swap);
  EXPECT_STREQ("", CsvGetBetweenEndingText(&csv_folder_, 4, "1994", ending, &swap));  // a range
  EXPECT_EQ(0, swap);
  // Criterion 0 is a number field and has no ending date. This call counts criteria from 0.
  EXPECT_STREQ("", CsvGetBetweenEndingText(&csv_folder_, 0, "05/15/1994", ending, &swap));
  char def_fmt[61] = "x", dspl_fmt[61] = "x", q1 = 0, q2 = 0;
  EXPECT_EQ(0, CsvGetCritDefaultAndDisplayFormats(&csv_folder_, 4, def_fmt, &q1, dspl_fmt, &q2));
  EXPECT_STREQ("%m/%d/%Y", def_fmt);
  EXPECT_STREQ("%Y-%m-%d", dspl_fmt);
  EXPECT_EQ('D', q1);
  EXPECT_EQ('D', q2);
  EXPECT_EQ(-1, CsvGetCritDefaultAndDisplayFormats(&csv_folder_, 0, def_fmt, &q1, nullptr, &q2));
  // This call counts from 1, unlike the two before it: 5 is Date and 1 is Num. A number out of
  // range gives 0.
  EXPECT_EQ(1, CsvIsCritDataTypeDate(&csv_folder_, 5));
  EXPECT_EQ(0, CsvIsCritDataTypeDate(&csv_folder_, 1));
  EXPECT_EQ(0, CsvIsCritDataTypeDate(&csv_folder_, -1));

  ArcSegment row{};
  row.start_date = 8309;
  row.post_date = 0;
  _CommonServerInternalSegment seg{};
  seg.pArcSegment = &row;
  seg.StartDateQualifier = 'D';
  CsvSegment handle{&seg};
  char post[ARCDATE_STRING_SIZE];
  // The expected posting text is made by the library with the same null format and 'C' qualifier,
  // so the comparison holds in any time zone.
  ArcDate_DateToString(post, 0, nullptr, 'C');
  // With 0 as the last argument the line holds the start date, a tab and the posting date. With 1
  // it holds the start date alone.
  EXPECT_EQ(std::string("09/30/92\t") + post, CsvGetSegmentSelectionLineText(s(), &handle, 0));
  EXPECT_STREQ("09/30/92", CsvGetSegmentSelectionLineText(s(), &handle, 1));
  EXPECT_STREQ(post, CsvGetSegmentSelectedText(s(), &handle));
}

// GNU date's text of `when` in `fmt` under the test's zone.
std::string GnuDate(const char* when, const char* fmt) {
  // The arguments go into a shell command inside single quotes, so they must not contain one. The
  // zone is set for this command alone.
  const std::string cmd = std::string("TZ=EST5EDT date -d '") + when + "' '+" + fmt + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  char buf[128] = "";
  // If the command prints nothing the result is an empty text, which then fails to match the
  // expected date.
  if (std::fgets(buf, sizeof buf, p) == nullptr) buf[0] = '\0';
  pclose(p);
  std::string out = buf;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(ComTest, ShorthandForTodayAgreesWithGnuDate) {
  // The library has to use the zone that GnuDate puts in its command, or the two could name
  // different days. tzset makes the new value take effect.
  setenv("TZ", "EST5EDT", 1);
  tzset();
  const std::string long_text = std::string(130, '/') + "D";
  const struct {
    const char* text;
    // The unit used when the text names none: "T5" with 'D' moves five days. A unit in the text
    // wins, so "T -1 d" with 'M' moves one day back, not a month.
    char def;
    char qual;
    const char* fmt;
    const char* gnu;  // null: not a shorthand
    const char* gnu_fmt;
  } cases[] = {
      {"T", 'D', 'D', "%m/%d/%y", "today", "%m/%d/%y"},
      {"  t-7", 'D', 'D', "%m/%d/%y", "-7 days", "%m/%d/%y"},
      {"T+1 m", 'D', 'D', "%m/%d/%Y", "+1 month", "%m/%d/%Y"},
      {"T 2 Y", 'D', 'D', "%m/%d/%Y", "+2 years", "%m/%d/%Y"},
      {"T 2 Y x", 'D', 'D', "%m/%d/%Y", nullptr, nullptr},
      {"T5", 'H', 'C', "%m/%d/%Y %H", nullptr, nullptr},  // hours do not move today
      {"T", 'H', 'D', "%m/%d/%y", "today", "%m/%d/%y"},
      {"T5", 'D', 'D', "%m/%d/%y", "+5 days", "%m/%d/%y"},
      {"T -1 d  ", 'M', 'D', "%m/%d/%y", "-1 day", "%m/%d/%y"},
      {"M/01/Y", 'D', 'D', "%m/%d/%y", "today", "%m/01/%y"},
      {"m/d/y", 'D', 'D', "%m/%d/%y", "today", "%m/%d/%y"},
      {"12/01/99", 'D', 'D', "%m/%d/%y", nullptr, nullptr},  // no letter replaced
      {"Tx", 'D', 'D', "%m/%d/%y", nullptr, nullptr},
      {long_text.c_str(), 'D', 'D', "%m/%d/%y", nullptr, nullptr},  // past the work area
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ArcDateType lo = 0, hi = 0;
    const int32_t rc = CsTryShorthandForToday(c.text, c.def, c.qual, c.fmt, &lo, &hi);
    if (c.gnu == nullptr) {
      EXPECT_EQ(-1, rc);
      continue;
    }
    ASSERT_EQ(0, rc);
    // GNU date gives the day as text, which is then parsed with the row's own format and
    // qualifier. Both ends of the resulting range are compared, not just the first.
    const std::string want = GnuDate(c.gnu, c.gnu_fmt);
    ArcDateType wlo = 0, whi = 0;
    ASSERT_EQ(0, ArcDate_StringToDate(want.c_str(), c.fmt, c.qual, &wlo, &whi)) << want;
    EXPECT_EQ(wlo, lo) << want;
    EXPECT_EQ(whi, hi) << want;
  }
}

TEST_F(Offline, DefaultValueTexts) {
  setenv("TZ", "EST5EDT", 1);
  tzset();
  ArcFolder* def = CheckFolder();
  Use(def);
  // Query positions equal criterion numbers here, so all five fields count as query criteria until
  // the count is lowered at the end.
  for (int i = 0; i < 5; ++i) csv_folder_.QueryOrder[i] = i;
  csv_folder_.NumQueryCrit = 5;
  def->flds[0].id_info.mask = ARC_FLDID_HAS_DEFAULT;
  def->flds[0].id_info.def_value[0].i = -7;
  def->flds[1].id_info.def_value[0].d = 2.5;  // no default bit: not shown
  // A choice of stored values a and b, shown as Alpha and Beta.
  def->flds[2].id_info.mask = ARC_FLDID_HAS_DEFAULT;
  // On the heap, because the definition is freed together with its default values. It holds the
  // stored form "b", which the alias lists turn into "Beta".
  def->flds[2].id_info.def_value[0].str = strdup("b");
  csv_folder_.Crit[2].Type = 'C';
  ArcFieldFixedInfo& gf = def->appl_grps[0].flds[2];
  gf.alias_num = 2;
  // The Text field was made without aliases, so these lists replace null pointers and nothing is
  // lost.
  gf.internal = Aliases({"a", "b"});
  gf.external = Aliases({"Alpha", "Beta"});
  // A date between last week and today.
  def->flds[4].id_info.mask = ARC_FLDID_HAS_DEFAULT;
  def->flds[4].id_info.info.i.qual.date.def = 'D';
  // Seven units of 'D' back from today. With a between operator the start is that day and the end
  // is today, asked for with 0 and 1 as the last argument.
  def->flds[4].id_info.info.i.qual.date.def_i = -7;
  csv_folder_.Crit[4].DefSearchOperator = ARC_OPS_BETWEEN;

  EXPECT_STREQ("-7", CsvGetCritDefaultValue(s(), &csv_folder_, 0, 0));
  EXPECT_STREQ("", CsvGetCritDefaultValue(s(), &csv_folder_, 0, 1));  // not a between
  EXPECT_STREQ("", CsvGetCritDefaultValue(s(), &csv_folder_, 1, 0));
  EXPECT_STREQ("Beta", CsvGetCritDefaultValue(s(), &csv_folder_, 2, 0));
  // Overwrites the default in place, which fits because "z" is as long as "b".
  std::strcpy(def->flds[2].id_info.def_value[0].str, "z");
  EXPECT_STREQ("", CsvGetCritDefaultValue(s(), &csv_folder_, 2, 0));  // matches no choice
  EXPECT_EQ(GnuDate("-7 days", "%m/%d/%Y"), CsvGetCritDefaultValue(s(), &csv_folder_, 4, 0));
  EXPECT_EQ(GnuDate("today", "%m/%d/%Y"), CsvGetCritDefaultValue(s(), &csv_folder_, 4, 1));
  // Date sits at position 4 of the query order, so a count of 4 cuts it off. Its default bit and
  // values are still set, but the result is empty.
  csv_folder_.NumQueryCrit = 4;  // no longer a query criterion
  EXPECT_STREQ("", CsvGetCritDefaultValue(s(), &csv_folder_, 4, 0));
}

}  // namespace
