// The folder tables of a local archive: folders and their fields with the field settings of
// each field type, the folder list and its name conditions, the links to application groups
// with their field maps, and the permission rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_folders.h"
#include "archive_fixture.h"
#include "arcprof.h"
#include "arcxdr.h"

namespace {

using vektest::ArchiveLayout;
using vektest::LocalServer;
using vektest::PreparedArchive;

std::string Value(const std::string& file, const std::string& section, const char* key) {
  char buf[4096];
  ArcPROF_GetPrivateProfileString(section.c_str(), key, "<none>", buf, sizeof buf, file.c_str());
  return buf;
}

// Everything not set here is zero, so ranges and defaults are 0 and string defaults are null until
// a test fills them in. The name is copied without a length check and must fit f.name with its
// terminator. The query order and operators are not zero, so a read that left them out would show.
ArcFieldInfo Field(const char* name, ArcFieldType type, ArcFieldTypeQual qual = 'B') {
  ArcFieldInfo f{};
  std::strcpy(f.name, name);
  f.type = type;
  f.qual = qual;
  f.id_info.query_order = 1;
  f.id_info.ops = 0x3;
  f.id_info.def_op = 0x1;
  return f;
}

// The folder only points at the vector's elements. The vector must outlive every call that gets
// the folder and must not grow meanwhile, and such a folder is not handed to ArcXDR_Free, unlike
// one filled by a read. An empty vector gives a null pointer with a count of 0.
ArcFolder Folder(ArcFid fid, const char* name, std::vector<ArcFieldInfo>& fields) {
  ArcFolder f{};
  f.fid = fid;
  std::strcpy(f.name, name);
  f.search_type = 1;
  f.flds_num = static_cast<ArcIndex>(fields.size());
  f.flds = fields.empty() ? nullptr : fields.data();
  return f;
}

// Each test works on an archive of its own that stays open from SetUp to TearDown. The tests call
// the folder functions and also read or change the table files directly, so they check both the
// answers and what was stored.
class FolderTables : public ::testing::Test {
 protected:
  // The server takes its directory from archive_, so archive_ has to be built first. Layout is
  // static because it runs before any member exists.
  FolderTables() : archive_(Layout()), srvr_(archive_.Dir()) {}
  static ArchiveLayout Layout() {
    ArchiveLayout layout;
    // The record is appended, which keeps what the layout already holds for the system table.
    layout.system += vektest::SystemRecord();
    // Groups 4 and 9 exist so that folders can be linked to them and selected by the names "Four"
    // and "Nine".
    layout.groups =
        "[APPLICATION_GROUPS]\r\nAPPLICATION_GROUPS=\"4,9\"\r\n[4]\r\nNAME=\"Four\"\r\n"
        "[9]\r\nNAME=\"Nine\"\r\n";
    return layout;
  }
  // If the start fails, the test body is skipped, but TearDown still runs.
  void SetUp() override { ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(s())); }
  void TearDown() override { ArcDB_Shutdown(s()); }
  ArcServer* s() { return srvr_.get(); }
  std::string Table(const char* name) const { return archive_.Table(name); }
  // Adds a folder with one string field and the settings of id 0.
  void AddPlain(ArcFid fid, const char* name) {
    std::vector<ArcFieldInfo> fields = {Field("F", 'S')};
    ArcFolder f = Folder(fid, name, fields);
    // A failed ASSERT leaves only this helper, not the test that called it. The folder itself is
    // added first and the settings of its fields second, as two separate calls.
    ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderAdd(s(), &f)) << name;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdFldsAdd(s(), &f, 0)) << name;
  }

  // Members are built in the order they are declared and destroyed in reverse, so this one must
  // stay above srvr_, which uses its directory.
  PreparedArchive archive_;
  LocalServer srvr_;
};

// Every field type's settings written on add and read back by the folder read.
TEST_F(FolderTables, FieldSettingsOfEachTypeReadBack) {
  char def[] = "ACME";
  // The position in this list is the last part of a settings row's name: "Amount" is field 3,
  // "Choice" field 7 and "Empty" field 11. Moving an entry changes which row the checks below look
  // at.
  std::vector<ArcFieldInfo> fields = {
      Field("Big", 'B', 'D'), Field("Int", 'I', 'D'), Field("Small", 'N'), Field("Amount", 'D'),
      Field("Name", 'S'),     Field("Alnum", 'A'),    Field("Text", 'T'),  Field("Choice", 'C'),
      Field("Group", 'G'),    Field("Segment", 'R'),  Field("Var", 'V'),   Field("Empty", 'S')};
  // Both limits lie outside 32 bits (the largest signed value is 2147483647), so a value cut short
  // on the way to the file or back would not compare equal.
  fields[0].id_info.info.b = {-5000000000LL, 5000000000LL, {}};
  std::strcpy(fields[0].id_info.info.b.qual.date.def_fmt, "%Y-%m-%d");
  std::strcpy(fields[0].id_info.info.b.qual.date.dspl_fmt, "%d.%m.%Y");
  fields[0].id_info.info.b.qual.date.def = 'T';
  fields[0].id_info.info.b.qual.date.def_i = -7;
  // This default is above the maximum of 5000000000 and still reads back: the add stores a default
  // without holding it to the range.
  fields[0].id_info.def_value[0].b = 6000000000LL;
  fields[1].id_info.info.i = {1, 99, {}};
  fields[1].id_info.info.i.qual.date.def = 'N';
  // Only the second default is given a value, so a read that mixed up the two places would be
  // noticed.
  fields[1].id_info.def_value[1].i = 42;
  fields[2].id_info.info.n = {-3, 3, {}};
  fields[2].id_info.def_value[0].n = -2;
  fields[3].id_info.info.d = {0.5, 10.25, 2};
  fields[3].id_info.def_value[0].d = 1.5;
  // String defaults are pointers to arrays of this function, so those arrays must live as long as
  // the folder is used.
  fields[4].id_info.def_value[0].str = def;
  fields[4].id_info.info.str.wild = 1;
  fields[4].id_info.sort_type = 'A';
  fields[4].id_info.mask = 0x6;
  // Defaults of a text-search and an annotation-text field: the first reads back as a string
  // field's does; the second, which no folder carries to a client, is written only.
  char text_def[] = "flood";
  char alnum_def[] = "A1";
  fields[6].id_info.def_value[0].str = text_def;
  fields[5].id_info.def_value[0].str = alnum_def;
  // Sixty letters are one more than the read gives back, so the check on the name sees exactly
  // where it is cut.
  std::string long_name(60, 'L');
  ArcFolder f = Folder(30, long_name.c_str(), fields);
  std::strcpy(f.desc, "All types");
  std::strcpy(f.upd_userid, "ALICE");
  f.upd_date = 1700000000;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderAdd(s(), &f));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdFldsAdd(s(), &f, 0));
  // Settings an id already has are not overwritten by a second add; that takes the update call
  // further down.
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_FolderIdFldsAdd(s(), &f, 0));

  const std::string us = Table("folfldus");
  // A settings row is named by id, folder and field position, here id 0, folder 30 and field 3. A
  // floating-point value is stored as text with six decimals, so 0.5 becomes "0.500000".
  EXPECT_EQ("0.500000", Value(us, "0|30|3", "MIN"));
  // Defaults without a value are not written by an add, nor anything of a type without one.
  EXPECT_EQ("<none>", Value(us, "0|30|11", "DEF_VALUE1"));
  for (const char* key : {"DEF_VALUE1", "MIN", "STRING_WILD"})
    EXPECT_EQ("<none>", Value(us, "0|30|7", key)) << key;
  EXPECT_EQ("-7", Value(us, "0|30|0", "DATEDEF_ARG"));

  // The result starts out zeroed, so whatever is not zero afterwards came from the read or from
  // the entry set on the next line. What the read allocates is given back with ArcXDR_Free.
  ArcFolder r{};
  r.id_info = {5, 0x11, 100};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderGetInfo(s(), 30, 0, &r));
  EXPECT_EQ(std::string(59, 'L'), r.name);  // the archive reads a name back within 59
  EXPECT_STREQ("All types", r.desc);
  EXPECT_STREQ("ALICE", r.upd_userid);
  EXPECT_EQ(1700000000, r.upd_date);
  EXPECT_EQ(100, r.id_info.hits);  // the caller's permission entry is kept
  // This has to be an ASSERT, because the loop and the checks after it index both lists up to
  // field 11.
  ASSERT_EQ(12, r.flds_num);
  for (ArcIndex i = 0; i < r.flds_num; ++i) {
    EXPECT_STREQ(fields[i].name, r.flds[i].name);
    EXPECT_EQ(fields[i].type, r.flds[i].type);
    EXPECT_EQ(1, r.flds[i].id_info.query_order);
    EXPECT_EQ(0x3, r.flds[i].id_info.ops);
  }
  const ArcFieldIdInfo* e = &r.flds[0].id_info;
  EXPECT_EQ(-5000000000LL, e->info.b.min);
  EXPECT_EQ(6000000000LL, e->def_value[0].b);
  EXPECT_STREQ("%Y-%m-%d", e->info.b.qual.date.def_fmt);
  EXPECT_STREQ("%d.%m.%Y", e->info.b.qual.date.dspl_fmt);
  EXPECT_EQ('T', e->info.b.qual.date.def);
  EXPECT_EQ(-7, e->info.b.qual.date.def_i);
  EXPECT_EQ(99, r.flds[1].id_info.info.i.max);
  EXPECT_EQ(42, r.flds[1].id_info.def_value[1].i);
  EXPECT_EQ(-3, r.flds[2].id_info.info.n.min);
  EXPECT_EQ(-2, r.flds[2].id_info.def_value[0].n);
  EXPECT_DOUBLE_EQ(0.5, r.flds[3].id_info.info.d.min);
  EXPECT_DOUBLE_EQ(10.25, r.flds[3].id_info.info.d.max);
  EXPECT_EQ(2, r.flds[3].id_info.info.d.right);
  EXPECT_DOUBLE_EQ(1.5, r.flds[3].id_info.def_value[0].d);
  ASSERT_NE(nullptr, r.flds[4].id_info.def_value[0].str);
  EXPECT_STREQ("ACME", r.flds[4].id_info.def_value[0].str);
  // A default that was never given reads back as a null pointer, not as an empty string.
  EXPECT_EQ(nullptr, r.flds[4].id_info.def_value[1].str);
  EXPECT_EQ(1, r.flds[4].id_info.info.str.wild);
  EXPECT_EQ('A', r.flds[4].id_info.sort_type);
  EXPECT_EQ(0x6, r.flds[4].id_info.mask);
  EXPECT_EQ(nullptr, r.flds[11].id_info.def_value[0].str);
  ASSERT_NE(nullptr, r.flds[6].id_info.def_value[0].str);
  EXPECT_STREQ("flood", r.flds[6].id_info.def_value[0].str);
  EXPECT_EQ(nullptr, r.flds[6].id_info.def_value[1].str);
  EXPECT_EQ("A1", Value(us, "0|30|5", "DEF_VALUE1"));
  EXPECT_EQ(nullptr, r.flds[5].id_info.def_value[0].str);
  // This releases the field array and its strings, so e, which points into r, must not be used
  // after it.
  ArcXDR_Free(ArcXDR_ArcFolder, &r);

  // The update writes both defaults, empty ones included; they still read as none.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdFldsUpdate(s(), &f, 0));
  EXPECT_EQ("", Value(us, "0|30|11", "DEF_VALUE1"));
  EXPECT_EQ("", Value(us, "0|30|11", "DEF_VALUE2"));
  ArcFolder again{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderGetInfo(s(), 30, 0, &again));
  EXPECT_EQ(nullptr, again.flds[11].id_info.def_value[0].str);
  ArcXDR_Free(ArcXDR_ArcFolder, &again);
}

// A folder without fields, one whose settings lack a needed key and one that does not exist each
// make the read fail as a whole. The result is freed after a failure too, which needs it zeroed
// before the call.
TEST_F(FolderTables, ReadsThatCannotCompleteFail) {
  std::vector<ArcFieldInfo> none;
  ArcFolder empty = Folder(40, "NoFields", none);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderAdd(s(), &empty));
  ArcFolder r{};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_FolderGetInfo(s(), 40, 0, &r));
  ArcXDR_Free(ArcXDR_ArcFolder, &r);

  std::vector<ArcFieldInfo> dated = {Field("When", 'I', 'D')};
  ArcFolder d = Folder(41, "Dated", dated);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderAdd(s(), &d));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdFldsAdd(s(), &d, 0));
  // A null value deletes the key. Row "0|41|0" is id 0, folder 41, field 0, a date field, and
  // without its kind of date default the read fails instead of assuming one.
  ArcPROF_WritePrivateProfileString("0|41|0", "DATEDEF_TYPE", nullptr, Table("folfldus").c_str());
  ArcFolder rd{};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_FolderGetInfo(s(), 41, 0, &rd));
  ArcXDR_Free(ArcXDR_ArcFolder, &rd);
  ArcFolder missing{};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_FolderGetInfo(s(), 99, 0, &missing));
  ArcXDR_Free(ArcXDR_ArcFolder, &missing);

  // 'Q' is not a field type the settings know. Adding the folder takes it, because the type only
  // decides what is written once the settings are stored, and that call refuses it.
  std::vector<ArcFieldInfo> odd = {Field("Odd", 'Q')};
  ArcFolder o = Folder(42, "Odd", odd);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderAdd(s(), &o));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_FolderIdFldsAdd(s(), &o, 0));
}

// The caller gets only the answer of the first query in *rc, which tells an empty selection
// (ARCCS_NOT_EXIST) from a condition that cannot be read (ARCCS_FAILED). The answer that ends the
// walk is not reported.
std::vector<std::string> Listed(ArcServer* s, const char* folder_ws, const char* ag_ws, ArcCS* rc) {
  std::vector<std::string> names;
  ArcFolder f{};
  *rc = ArcDB_FolderQuery(s, folder_ws, ag_ws, &f);
  for (ArcCS r = *rc; r == ARCCS_OKAY; r = ArcDB_FolderQueryNext(s, &f)) {
    names.emplace_back(f.name);
    // A listed folder carries no fields, so the same struct can be reused for the whole walk with
    // nothing to free.
    EXPECT_EQ(0, f.flds_num);
    EXPECT_EQ(nullptr, f.flds);
  }
  return names;
}

// The list holds what the folder-name condition selects, as client services write it.
TEST_F(FolderTables, QueryAppliesTheFolderNameCondition) {
  // The folders are added as 12, 3, 7, while the expected lists run by id: O'Brien (3), Bank (7),
  // Bills (12). That is neither the order of adding nor that of the names.
  AddPlain(12, "Bills");
  AddPlain(3, "O'Brien");
  AddPlain(7, "Bank");
  // Bank is the only folder linked to group 9, so "= 'Nine'" selects it alone and "= 'Four'"
  // selects nothing.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupAdd(s(), 9, 7, 0, nullptr, 0));
  using V = std::vector<std::string>;
  struct Case {
    const char* folder_ws;
    const char* ag_ws;
    ArcCS rc;
    V names;
  };
  // Inside quotes, two quotes stand for one, so 'O''Brien' finds O'Brien. Names compare by case:
  // 'bank' finds nothing. When both conditions are given a folder must meet both, so "LIKE 'B%'"
  // with "= 'Four'" is empty. A missing bracket or an unknown operator is a failure, not an empty
  // list.
  const Case cases[] = {
      {nullptr, nullptr, ARCCS_OKAY, V{"O'Brien", "Bank", "Bills"}},
      {"IN ('O''Brien')", nullptr, ARCCS_OKAY, V{"O'Brien"}},
      {"IN ('Bank')", nullptr, ARCCS_OKAY, V{"Bank"}},
      {"IN ('bank')", nullptr, ARCCS_NOT_EXIST, V{}},
      {"LIKE 'B%'", nullptr, ARCCS_OKAY, V{"Bank", "Bills"}},
      {"LIKE 'O''%'", nullptr, ARCCS_OKAY, V{"O'Brien"}},
      {"= 'Bills'", nullptr, ARCCS_OKAY, V{"Bills"}},
      {"NOT LIKE 'B%'", nullptr, ARCCS_OKAY, V{"O'Brien"}},
      {"IN ('Nope')", nullptr, ARCCS_NOT_EXIST, V{}},
      {nullptr, "= 'Nine'", ARCCS_OKAY, V{"Bank"}},
      {"LIKE 'B%'", "= 'Four'", ARCCS_NOT_EXIST, V{}},
      {"IN ('Bank'", nullptr, ARCCS_FAILED, V{}},
      {"WITHIN 'Bank'", nullptr, ARCCS_FAILED, V{}},
  };
  for (const Case& c : cases) {
    ArcCS rc = ARCCS_OKAY;
    const V names = Listed(s(), c.folder_ws, c.ag_ws, &rc);
    EXPECT_EQ(c.rc, rc) << (c.folder_ws ? c.folder_ws : "null");
    EXPECT_EQ(c.names, names) << (c.folder_ws ? c.folder_ws : "null");
  }
}

TEST_F(FolderTables, AddUpdateAndDeleteKeepTheListAndTables) {
  AddPlain(12, "Bills");
  std::vector<ArcFieldInfo> fields = {Field("F", 'S')};
  // A name and an id may each be in use once. This folder clashes by name alone and the next one
  // by id alone, and either is enough for the add to be refused.
  ArcFolder same_name = Folder(13, "Bills", fields);
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_FolderAdd(s(), &same_name));
  ArcFolder same_id = Folder(12, "Other", fields);
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_FolderAdd(s(), &same_id));
  ArcFolder missing = Folder(14, "Missing", fields);
  // An update does not create a folder that is not there.
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_FolderUpdate(s(), &missing));
  ArcFolder renamed = Folder(12, "Invoices", fields);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderUpdate(s(), &renamed));
  EXPECT_EQ("Invoices", Value(Table("fol"), "12", "NAME"));

  ArcFolAgFld map[] = {{0, 1}};
  // The link gives the delete a row in the group map table to remove along with the folder's own
  // rows.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupAdd(s(), 4, 12, 0, map, 1));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderDelete(s(), 12));
  // The list key stays with an empty value when the last folder goes, while the folder's own rows
  // vanish with their keys.
  EXPECT_EQ("", Value(Table("fol"), "FOLDERS", "FOLDERS"));
  EXPECT_EQ("<none>", Value(Table("fol"), "12", "NAME"));
  EXPECT_EQ("<none>", Value(Table("folfld"), "12|0", "NAME"));
  EXPECT_EQ("<none>", Value(Table("ag2fol"), "12|4", "0"));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_FolderDelete(s(), 12));
}

TEST_F(FolderTables, LinksKeepEachGroupOnceWithItsMap) {
  AddPlain(20, "Linked");
  // 0xFFFF is stored as the unsigned number 65535 and has to come back as 0xFFFF.
  ArcFolAgFld map[] = {{2, 0xFFFF}, {0, 1}};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupAdd(s(), 9, 20, 0, map, 2));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupAdd(s(), 4, 20, 0, map, 2));
  // The list keeps the order of linking and is not sorted, so 9 stands before 4.
  EXPECT_EQ("9,4", Value(Table("fol"), "20", "APPLICATION_GROUPS"));
  EXPECT_EQ("2,65535", Value(Table("ag2fol"), "20|9", "0"));
  // Linked again, the group keeps its one place (listed twice it would be searched twice).
  ArcFolAgFld other[] = {{1, 1}, {0, 0}};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupAdd(s(), 9, 20, 0, other, 2));
  EXPECT_EQ("9,4", Value(Table("fol"), "20", "APPLICATION_GROUPS"));
  // A link of one application writes nothing.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupAdd(s(), 5, 20, 77, map, 2));
  EXPECT_EQ("9,4", Value(Table("fol"), "20", "APPLICATION_GROUPS"));

  ArcFolAgFld read[2] = {};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupFields(s(), 20, 4, 2, read));
  EXPECT_EQ(2, read[0][0]);
  EXPECT_EQ(0xFFFF, read[0][1]);
  EXPECT_EQ(1, read[1][1]);
  // More pairs are asked for than the link holds (3 against 2), and the read fails instead of
  // giving back a part of the map.
  EXPECT_EQ(ARCCS_FAILED, ArcDB_FolderApplGroupFields(s(), 20, 4, 3, read));

  // The groups of the folder come in link order.
  std::vector<ArcAgid> groups;
  ArcApplGroup g{};
  for (ArcCS rc = ArcDB_ApplGroupQuery(s(), nullptr, 20, &g); rc == ARCCS_OKAY;
       rc = ArcDB_ApplGroupQueryNext(s(), &g)) {
    groups.push_back(g.agid);
  }
  EXPECT_EQ((std::vector<ArcAgid>{9, 4}), groups);

  const std::string before = Value(Table("fol"), "20", "APPLICATION_GROUPS");
  // With neither a group nor a folder named, the delete refuses and leaves the links alone; it
  // does not take the zeros as "everything".
  EXPECT_EQ(ARCCS_FAILED, ArcDB_FolderApplGroupDelete(s(), 0, 0, 0));
  EXPECT_EQ(before, Value(Table("fol"), "20", "APPLICATION_GROUPS"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupUpdate(s(), 9, 20, other, 2));
  // The update puts the group at the end of the list, as a delete followed by an add would: "9,4"
  // becomes "4,9". Its new map replaces the old one.
  EXPECT_EQ("4,9", Value(Table("fol"), "20", "APPLICATION_GROUPS"));
  EXPECT_EQ("1,1", Value(Table("ag2fol"), "20|9", "0"));
  // With only the group given, the delete finds the linked folder by itself and removes both the
  // list entry and the map row.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderApplGroupDelete(s(), 9, 0, 0));
  EXPECT_EQ("4", Value(Table("fol"), "20", "APPLICATION_GROUPS"));
  EXPECT_EQ("<none>", Value(Table("ag2fol"), "20|9", "0"));

  // No application list for the group: the listing is empty.
  ArcAid aid = 0;
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_FolderApplQuery(s(), 20, 4, &aid));
  // The application list is put into the file directly, under folder and group, as the calls above
  // leave none behind.
  ArcPROF_WritePrivateProfileString("20|4", "APPLICATIONS", "31,32", Table("folagapp").c_str());
  std::vector<ArcAid> apps;
  for (ArcCS rc = ArcDB_FolderApplQuery(s(), 20, 4, &aid); rc == ARCCS_OKAY;
       rc = ArcDB_FolderApplQueryNext(s(), &aid)) {
    apps.push_back(aid);
  }
  EXPECT_EQ((std::vector<ArcAid>{31, 32}), apps);
}

TEST_F(FolderTables, PermissionRowsGovernAndDeleteAsListed) {
  AddPlain(20, "A");
  AddPlain(21, "B");  // no permission rows at all
  AddPlain(22, "C");
  std::vector<ArcFieldInfo> fields;
  for (ArcFid fid : {20, 22}) {
    // The permission calls go by the folder's id and its permission entry, so an empty name and no
    // fields are enough here.
    ArcFolder f = Folder(fid, "", fields);
    // The ids are added out of order, and the stored list still comes out sorted as "0,5,80001".
    for (ArcId id : {80001, 0, 5}) {
      f.id_info = {id, static_cast<ArcFolderIdPerms>(id == 0 ? 0x1 : 0x7), id == 5 ? 50 : -1};
      ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdAdd(s(), &f, id));
    }
    EXPECT_EQ(ARCCS_EXISTS, ArcDB_FolderIdAdd(s(), &f, 5));
  }
  EXPECT_EQ("0,5,80001", Value(Table("folperms"), "20", "IDS"));

  struct Case {
    const char* ws;
    ArcId ugid;
    ArcCS rc;
    ArcId id;
  };
  // A condition picks the first matching id in list order: with 5 and 80001 both matching, 5
  // governs. Id 6 has no row, so "IN (6, 80001)" gives 80001, and "= 6" matches nothing and falls
  // back to id 0. A lookup by a single id has no such fallback, so 6 is not found.
  const Case cases[] = {
      {"IN (5, 80001)", 0, ARCCS_OKAY, 5}, {"IN (6, 80001)", 0, ARCCS_OKAY, 80001},
      {"= 6", 0, ARCCS_OKAY, 0},           {nullptr, 5, ARCCS_OKAY, 5},
      {nullptr, 6, ARCCS_NOT_EXIST, 0},
  };
  for (const Case& c : cases) {
    ArcIdFolder e{};
    EXPECT_EQ(c.rc, ArcDB_FolderIdGetInfo(s(), 20, c.ws, c.ugid, &e))
        << (c.ws ? c.ws : "null") << c.ugid;
    if (c.rc == ARCCS_OKAY) {
      EXPECT_EQ(c.id, e.id) << (c.ws ? c.ws : "null") << c.ugid;
    }
  }
  ArcIdFolder e{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdGetInfo(s(), 20, nullptr, 5, &e));
  // Only id 5 was stored with 50 hits, the others with -1, so this shows that the row read is
  // really its own.
  EXPECT_EQ(50, e.hits);

  // An id the list does not hold is not deleted, its row left as it is.
  ArcPROF_WritePrivateProfileString("8|20", "PERMS", "1", Table("folperms").c_str());
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_FolderIdDelete(s(), 20, 8));
  EXPECT_EQ("1", Value(Table("folperms"), "8|20", "PERMS"));

  // The id goes from every folder; one without rows between them is passed over.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdDelete(s(), 0, 5));
  EXPECT_EQ("0,80001", Value(Table("folperms"), "20", "IDS"));
  EXPECT_EQ("0,80001", Value(Table("folperms"), "22", "IDS"));
  EXPECT_EQ("<none>", Value(Table("folperms"), "5|22", "PERMS"));

  std::vector<ArcId> ids;
  for (ArcCS rc = ArcDB_FolderIdQuery(s(), 22, &e); rc == ARCCS_OKAY;
       rc = ArcDB_FolderIdQueryNext(s(), &e)) {
    ids.push_back(e.id);
  }
  EXPECT_EQ((std::vector<ArcId>{0, 80001}), ids);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_FolderIdQuery(s(), 21, &e));

  // Field settings of an id go the same way from every folder.
  std::vector<ArcFieldInfo> one = {Field("F", 'S')};
  ArcFolder f22 = Folder(22, "C", one);
  // The helper already stored settings for id 0, so the folder now has two ids and the delete
  // below must leave "0" in the list.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdFldsAdd(s(), &f22, 80001));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_FolderIdFldsDelete(s(), 0, 80001));
  EXPECT_EQ("0", Value(Table("folfldus"), "22", "IDS"));
  EXPECT_EQ("<none>", Value(Table("folfldus"), "80001|22|0", "QUERY_ORDER"));
  // Named for one folder, an id that is no longer listed is reported as not existing.
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_FolderIdFldsDelete(s(), 22, 80001));
}

}  // namespace
