// The application-group and application tables of a local archive: list order and name
// rules, fields and aliases, permission rows, the resource files named from APP_CNT, views,
// and deletes that leave nothing half done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "archive_fixture.h"
#include "arcprof.h"
#include "local_tables.h"

namespace {

using vektest::ArchiveLayout;
using vektest::LocalServer;
using vektest::PreparedArchive;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Value(const std::string& file, const std::string& section, const char* key) {
  char buf[4096];
  ArcPROF_GetPrivateProfileString(section.c_str(), key, "<none>", buf, sizeof buf, file.c_str());
  return buf;
}

ArcApplGroup Group(ArcAgid agid, const char* name) {
  ArcApplGroup g{};
  g.agid = agid;
  std::strcpy(g.name, name);
  std::strcpy(g.agid_name, "AAA");
  g.sid = 1;
  return g;
}

// A string field of `len` characters; `aliases` its internal and external values.
struct Field {
  ArcFieldFixedInfo info{};
  std::vector<std::string> internal, external;
  std::vector<ArcField> in_arr, ex_arr;
  Field(const char* name, uint16_t len, ArcFldMask mask, std::vector<std::string> in = {},
        std::vector<std::string> ex = {})
      : internal(std::move(in)), external(std::move(ex)) {
    std::strcpy(info.db_name, name);
    info.type = 'S';
    info.qual = 'B';
    info.info.str.len = len;
    info.mask = mask;
    for (std::string& s : internal) in_arr.push_back(ArcField{.str = s.data()});
    for (std::string& s : external) ex_arr.push_back(ArcField{.str = s.data()});
    info.alias_num = static_cast<ArcIndex>(internal.size());
    info.internal = in_arr.empty() ? nullptr : in_arr.data();
    info.external = ex_arr.empty() ? nullptr : ex_arr.data();
  }
};

class Tables : public ::testing::Test {
 protected:
  explicit Tables(ArchiveLayout layout = Default()) : archive_(layout), srvr_(archive_.Dir()) {}
  static ArchiveLayout Default() {
    ArchiveLayout layout;
    layout.system += vektest::SystemRecord();
    layout.groups = "";
    return layout;
  }
  void SetUp() override { ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(srvr_.get())); }
  void TearDown() override { ArcDB_Shutdown(srvr_.get()); }
  ArcServer* s() { return srvr_.get(); }
  std::string Table(const char* name) const { return archive_.Table(name); }
  std::string Path(const std::string& rel) const { return archive_.Dir() + "/" + rel; }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(Path(rel)); }

  PreparedArchive archive_;
  LocalServer srvr_;
};

TEST_F(Tables, GroupIdsStayAscendingAndNamesCompareExactly) {
  for (ArcAgid id : {12, 3, 7}) {
    ArcApplGroup g = Group(id, ("G" + std::to_string(id)).c_str());
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(s(), &g)) << id;
  }
  EXPECT_EQ("3,7,12", Value(Table("ag"), "APPLICATION_GROUPS", "APPLICATION_GROUPS"));
  ArcApplGroup other_case = Group(20, "g3");
  EXPECT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(s(), &other_case));
  ArcApplGroup same = Group(21, "G3");
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_ApplGroupAdd(s(), &same));
  ArcApplGroup again = Group(7, "New");
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_ApplGroupAdd(s(), &again));
  ArcApplGroup missing = Group(99, "X");
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ApplGroupUpdate(s(), &missing));

  // The name text 'G7' selects the group named G7; with a folder too it selects none.
  ArcApplGroup g{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupQuery(s(), "NAME = 'G7'", 0, &g));
  EXPECT_EQ(7, g.agid);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ApplGroupQueryNext(s(), &g));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ApplGroupQuery(s(), "NAME = 'G7'", 5, &g));
  std::vector<ArcAgid> all;
  for (ArcCS rc = ArcDB_ApplGroupQuery(s(), nullptr, 0, &g); rc == ARCCS_OKAY;
       rc = ArcDB_ApplGroupQueryNext(s(), &g)) {
    all.push_back(g.agid);
  }
  EXPECT_EQ((std::vector<ArcAgid>{3, 7, 12, 20}), all);

  for (ArcAgid id : {3, 7, 12, 20}) ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupDelete(s(), id)) << id;
  // The last delete leaves the list with an empty value.
  EXPECT_EQ("", Value(Table("ag"), "APPLICATION_GROUPS", "APPLICATION_GROUPS"));
}

TEST_F(Tables, FieldsAndAliasesReadBackPaddedAndCounted) {
  Field acct("ACCT", 10, 0x8, {"AB", "CD"}, {"Alpha", "Charlie"});
  Field date("DT", 0, 0x4);
  date.info.type = 'D';
  ArcFieldFixedInfo flds[] = {acct.info, date.info};
  ArcApplGroup g = Group(40, "Payroll");
  g.flds_num = 2;
  g.flds = flds;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(s(), &g));
  EXPECT_EQ("0", Value(Table("agfldal"), "40", "FIELDS"));
  EXPECT_EQ("83", Value(Table("agfld"), "40|0", "TYPE"));

  // The permission entry a group query's check filled (its restriction too) is kept.
  ArcApplGroup back{};
  char restriction[] = "ACCT = 'AB'";
  back.id_info.id = 7;
  back.id_info.id_perms = 0x1;
  back.id_info.q_restrict = restriction;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupGetInfo(s(), 40, &back));
  EXPECT_EQ(7, back.id_info.id);
  EXPECT_EQ(0x1, back.id_info.id_perms);
  EXPECT_EQ(restriction, back.id_info.q_restrict);
  back.id_info.q_restrict = nullptr;
  ASSERT_EQ(2, back.flds_num);
  EXPECT_STREQ("ACCT", back.flds[0].db_name);
  // A display length of 0 takes the string length.
  EXPECT_EQ(10, back.flds[0].info.str.dspl_len);
  ASSERT_EQ(2, back.flds[0].alias_num);
  EXPECT_STREQ("AB        ", back.flds[0].internal[0].str);
  EXPECT_STREQ("Charlie", back.flds[0].external[1].str);
  vek::sadb::local::FreeGroupFields(&back);

  // A value with a comma would read back as two: refused before anything is written.
  const std::string before = ReadFile(Table("ag")) + ReadFile(Table("agfldal"));
  Field comma("ACCT", 10, 0, {"A,B"}, {"x"});
  g.flds_num = 1;
  g.flds = &comma.info;
  EXPECT_EQ(ARCCS_FAILED, ArcDB_ApplGroupUpdate(s(), &g));
  EXPECT_TRUE(before == ReadFile(Table("ag")) + ReadFile(Table("agfldal")));

  // A count that does not match the values fails the read.
  ASSERT_EQ(0,
            ArcPROF_WritePrivateProfileString("40|0", "ALIAS_NUM", "3", Table("agfldal").c_str()));
  ArcApplGroup bad{};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_ApplGroupGetInfo(s(), 40, &bad));
  EXPECT_EQ(0, bad.flds[0].alias_num);
  vek::sadb::local::FreeGroupFields(&bad);
}

TEST_F(Tables, PermissionRowsOfTheSessionAreTriedInOrder) {
  ArcApplGroup g = Group(40, "G");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(s(), &g));
  ArcIdApplGroup row{};
  row.id_perms = 0x6;
  row.doc_perms = 1;
  row.annot_perms = 2;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdAdd(s(), 40, 9, &row));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdAdd(s(), 40, 0, &row));
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_ApplGroupIdAdd(s(), 40, 9, &row));
  EXPECT_EQ("0,9", Value(Table("agperms"), "40", "IDS"));
  ArcIdApplGroup got{};
  // User 5 in groups 7 and 9: 5, 7, 9 and then the given id are tried.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdGetInfo(s(), 40, "IN (5, 7, 9)", 0, 0, &got));
  EXPECT_EQ(9, got.id);
  EXPECT_EQ(nullptr, got.q_restrict);
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdGetInfo(s(), 40, "= 5", 0, 0, &got));
  EXPECT_EQ(0, got.id);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ApplGroupIdGetInfo(s(), 40, "= 5", 6, 0, &got));
  // A row without DOC_PERMS has every bit.
  ASSERT_EQ(
      0, ArcPROF_WritePrivateProfileString("9|40", "DOC_PERMS", nullptr, Table("agperms").c_str()));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdGetInfo(s(), 40, nullptr, 9, 0, &got));
  EXPECT_EQ(0xffff, got.doc_perms);
}

// The restriction text stands in double quotes; a row without one holds an empty value, and
// an asked-for restriction of such a row is none.
TEST_F(Tables, ARowWithoutARestrictionHoldsAnEmptyValue) {
  ArcApplGroup g = Group(40, "G");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(s(), &g));
  char text[] = "CITY = 'X'";
  struct Case {
    ArcId id;
    char* q_restrict;
    const char* line;
  };
  const Case cases[] = {{11, nullptr, "Q_RESTRICT=\r\n"},
                        {12, text, "Q_RESTRICT=\"CITY = 'X'\"\r\n"}};
  for (const Case& c : cases) {
    ArcIdApplGroup row{};
    row.id_perms = 1;
    row.q_restrict = c.q_restrict;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdAdd(s(), 40, c.id, &row));
    const std::string file = ReadFile(Table("agperms"));
    const size_t at = file.find("[" + std::to_string(c.id) + "|40]");
    ASSERT_NE(std::string::npos, at) << file;
    EXPECT_NE(std::string::npos, file.find(c.line, at)) << file;
    ArcIdApplGroup got{};
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdGetInfo(s(), 40, nullptr, c.id, 1, &got));
    if (c.q_restrict == nullptr) {
      EXPECT_EQ(nullptr, got.q_restrict);
    } else {
      ASSERT_NE(nullptr, got.q_restrict);
      EXPECT_STREQ(c.q_restrict, got.q_restrict);
    }
    std::free(got.q_restrict);
  }
}

// Deleting an id from all groups passes over the groups that hold no rows, so that no row of
// the id stays behind for its next holder.
TEST_F(Tables, DeletingAnIdFromAllGroupsPassesOverGroupsWithoutRows) {
  ArcApplGroup a = Group(3, "A");
  ArcApplGroup b = Group(7, "B");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(s(), &a));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(s(), &b));
  ArcIdApplGroup row{};
  row.id_perms = 1;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdAdd(s(), 7, 5, &row));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdDelete(s(), 0, 5));
  EXPECT_EQ("<none>", Value(Table("agperms"), "5|7", "ID_PERMS"));
  EXPECT_EQ("", Value(Table("agperms"), "7", "IDS"));
  ArcIdApplGroup got{};
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ApplGroupIdGetInfo(s(), 7, nullptr, 5, 0, &got));
}

ArcAppl Appl(ArcAid aid, const char* name) {
  ArcAppl a{};
  a.aid = aid;
  std::strcpy(a.name, name);
  a.doc_type = 'L';
  return a;
}

class ApplTables : public Tables {
 protected:
  static ArchiveLayout WithCount(const char* app_cnt) {
    ArchiveLayout layout = Default();
    if (app_cnt != nullptr) layout.system += std::string("APP_CNT=") + app_cnt + "\r\n";
    return layout;
  }
  explicit ApplTables(const char* app_cnt = "7") : Tables(WithCount(app_cnt)) {}
  void SetUp() override {
    Tables::SetUp();
    Field id("APPID", 12, 0x8);
    ArcApplGroup g = Group(40, "G");
    g.flds_num = 1;
    g.flds = &id.info;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(s(), &g));
  }
  ArcCS Read(ArcAid aid, bool extra, ArcAppl* a, ArcId ugid = 0) {
    ArcCS rc = ArcDB_ApplQuery(s(), 40, nullptr, ugid, extra ? 1 : 0, a);
    while (rc == ARCCS_OKAY && a->aid != aid) {
      Free(a);
      rc = ArcDB_ApplQueryNext(s(), 40, nullptr, ugid, extra ? 1 : 0, a);
    }
    return rc;
  }
  static void Free(ArcAppl* a) {
    std::free(a->alias.str);
    std::free(a->fixed_view);
    std::free(a->indexer);
    std::free(a->preprocessor);
    std::free(a->id_info.view);
    *a = ArcAppl{};
  }
};

TEST_F(ApplTables, ResourceFilesAreNumberedFromAppCnt) {
  ArcAppl a = Appl(50, "A");
  char view[] = "VIEW-TEXT";
  char indexer[] = "INDEXER-TEXT";
  a.fixed_view = view;
  a.indexer = indexer;
  char alias[] = "4711";
  a.alias.str = alias;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  EXPECT_EQ("view0007.fvw", Value(Table("app"), "50", "FIXED_VIEW"));
  EXPECT_EQ("indx0008.lsv", Value(Table("app"), "50", "INDEXER"));
  EXPECT_EQ("<none>", Value(Table("app"), "50", "PREPROCESSOR"));
  EXPECT_EQ("9", Value(Table("system"), "SYSTEM", "APP_CNT"));
  EXPECT_EQ("50", Value(Table("ag"), "40", "APPLICATIONS"));
  // The view file holds the 0x01 byte and the text; the read gives the text exactly.
  EXPECT_EQ(std::string("\x01VIEW-TEXT"), ReadFile(Path("view/view0007.fvw")));
  EXPECT_EQ("INDEXER-TEXT", ReadFile(Path("load/indx0008.lsv")));
  ArcAppl back{};
  ASSERT_EQ(ARCCS_OKAY, Read(50, true, &back));
  EXPECT_STREQ("VIEW-TEXT", back.fixed_view);
  EXPECT_STREQ("INDEXER-TEXT", back.indexer);
  EXPECT_EQ(nullptr, back.preprocessor);
  // The alias is padded to the group's 12-character application-identifier field.
  EXPECT_STREQ("4711        ", back.alias.str);
  // COMP_OBJSIZE was written; a missing one reads as 102400.
  Free(&back);
  ASSERT_EQ(0,
            ArcPROF_WritePrivateProfileString("50", "COMP_OBJSIZE", nullptr, Table("app").c_str()));
  ASSERT_EQ(ARCCS_OKAY, Read(50, false, &back));
  EXPECT_EQ(102400u, back.comp_obj_size);
  EXPECT_EQ(nullptr, back.alias.str);
  EXPECT_EQ(nullptr, back.fixed_view);
  // Without a view of its own, a user gets the fixed view and id 0.
  EXPECT_STREQ("VIEW-TEXT", back.id_info.view);
  EXPECT_EQ(0, back.id_info.id);
  Free(&back);
}

// A number whose file exists already belongs to another application: it is passed over, and
// that file keeps its text.
class MissingCount : public ApplTables {
 protected:
  MissingCount() : ApplTables(nullptr) {}
};

TEST_F(MissingCount, AFileThatExistsIsNeverTruncated) {
  ASSERT_TRUE(archive_.scratch().Write("view/view0001.fvw", "\x01OTHER"));
  ArcAppl a = Appl(50, "A");
  char view[] = "MINE";
  a.fixed_view = view;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  EXPECT_EQ("view0002.fvw", Value(Table("app"), "50", "FIXED_VIEW"));
  EXPECT_EQ("\x01OTHER", ReadFile(Path("view/view0001.fvw")));
  EXPECT_EQ("3", Value(Table("system"), "SYSTEM", "APP_CNT"));
}

TEST_F(ApplTables, LargeCountsKeepAllTheirDigits) {
  ASSERT_EQ(
      0, ArcPROF_WritePrivateProfileString("SYSTEM", "APP_CNT", "12345", Table("system").c_str()));
  ArcAppl a = Appl(50, "A");
  char view[] = "V";
  a.fixed_view = view;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  EXPECT_EQ("view12345.fvw", Value(Table("app"), "50", "FIXED_VIEW"));
}

// An update without a text removes the file together with its key.
TEST_F(ApplTables, AnUpdateWithoutATextRemovesFileAndKey) {
  ArcAppl a = Appl(50, "A");
  char view[] = "V1";
  a.fixed_view = view;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  ASSERT_TRUE(Exists("view/view0007.fvw"));
  a.fixed_view = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplUpdate(s(), 40, &a));
  EXPECT_FALSE(Exists("view/view0007.fvw"));
  EXPECT_EQ("<none>", Value(Table("app"), "50", "FIXED_VIEW"));
  char v2[] = "V2";
  a.fixed_view = v2;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplUpdate(s(), 40, &a));
  EXPECT_EQ("view0008.fvw", Value(Table("app"), "50", "FIXED_VIEW"));
  ArcAppl missing = Appl(51, "B");
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ApplUpdate(s(), 40, &missing));
}

// A delete whose file has gone already completes: nothing of the application stays.
TEST_F(ApplTables, ADeleteWhoseFileHasGoneLeavesNothingBehind) {
  ArcAppl a = Appl(50, "A");
  char view[] = "V";
  a.fixed_view = view;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  std::filesystem::remove(Path("view/view0007.fvw"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplDelete(s(), 40, 50));
  EXPECT_EQ("", Value(Table("app"), "APPLICATIONS", "APPLICATIONS"));
  EXPECT_EQ("<none>", Value(Table("app"), "50", "NAME"));
  EXPECT_EQ("", Value(Table("ag"), "40", "APPLICATIONS"));
  // The group lists no application any more.
  EXPECT_EQ(ARCCS_FAILED, ArcDB_ApplDelete(s(), 40, 50));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_ApplDelete(s(), 0, 0));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_ApplDelete(s(), 0, 50));
}

// A file that cannot be removed fails the delete before anything is taken off a list, so the
// application stays whole and a retry completes it.
TEST_F(ApplTables, AFileThatCannotBeRemovedLeavesTheApplicationWholeForARetry) {
  ArcAppl a = Appl(50, "A");
  char view[] = "V";
  a.fixed_view = view;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  // A directory under the file's name: its removal fails for another reason than access.
  std::filesystem::remove(Path("view/view0007.fvw"));
  std::filesystem::create_directory(Path("view/view0007.fvw"));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_ApplDelete(s(), 40, 50));
  EXPECT_EQ("50", Value(Table("app"), "APPLICATIONS", "APPLICATIONS"));
  EXPECT_EQ("A", Value(Table("app"), "50", "NAME"));
  EXPECT_EQ("50", Value(Table("ag"), "40", "APPLICATIONS"));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_ApplGroupDelete(s(), 40));
  EXPECT_EQ("50", Value(Table("ag"), "40", "APPLICATIONS"));
  std::filesystem::remove(Path("view/view0007.fvw"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplDelete(s(), 40, 50));
  EXPECT_EQ("", Value(Table("app"), "APPLICATIONS", "APPLICATIONS"));
  EXPECT_EQ("<none>", Value(Table("app"), "50", "NAME"));
  EXPECT_EQ("", Value(Table("ag"), "40", "APPLICATIONS"));
}

TEST_F(ApplTables, ViewsOfUsersReplaceTheFixedViewUntilDeleted) {
  ArcAppl a = Appl(50, "A");
  char fixed[] = "FIXED";
  a.fixed_view = fixed;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  char own[] = "OWN";
  ArcIdAppl v{5, own};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplIdAdd(s(), 40, 50, 5, &v));
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_ApplIdAdd(s(), 40, 50, 5, &v));
  ArcIdAppl got{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplIdGetInfo(s(), 40, 50, 5, &got));
  EXPECT_STREQ("OWN", got.view);
  EXPECT_EQ(5, got.id);
  std::free(got.view);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ApplIdDelete(s(), 40, 50, 6));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplIdDelete(s(), 40, 50, 5));
  // The deleted view's row goes too: the lookup falls back on the fixed view.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplIdGetInfo(s(), 40, 50, 5, &got));
  EXPECT_STREQ("FIXED", got.view);
  EXPECT_EQ(0, got.id);
  std::free(got.view);
}

// An update replaces an id's view and its file; one for an id without a view adds it; id 0
// is the application's own view, given at its add, which an application update replaces.
TEST_F(ApplTables, AnUpdateReplacesTheViewAndItsFile) {
  ArcAppl a = Appl(50, "A");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  char first[] = "FIRST";
  char second[] = "SECOND";
  struct Step {
    ArcId id;
    char* view;
    bool add;
    const char* file;  // the view's file, under view/
    const char* gone;  // a file removed by the step, or null
  };
  const Step steps[] = {
      {5, first, true, "view0007.fvw", nullptr},
      {5, second, false, "view0008.fvw", "view0007.fvw"},
      {6, first, false, "view0009.fvw", nullptr},
      {0, first, true, "view0010.fvw", nullptr},
      {0, second, false, "view0011.fvw", "view0010.fvw"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::to_string(st.id) + " " + st.file);
    ArcIdAppl v{st.id, st.view};
    ASSERT_EQ(ARCCS_OKAY, st.add ? ArcDB_ApplIdAdd(s(), 40, 50, st.id, &v)
                                 : ArcDB_ApplIdUpdate(s(), 40, 50, st.id, &v));
    EXPECT_TRUE(Exists(std::string("view/") + st.file));
    if (st.gone != nullptr) {
      EXPECT_FALSE(Exists(std::string("view/") + st.gone));
    }
    ArcIdAppl got{};
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplIdGetInfo(s(), 40, 50, st.id, &got));
    EXPECT_STREQ(st.view, got.view);
    EXPECT_EQ(st.id, got.id);
    std::free(got.view);
  }
  EXPECT_EQ("5,6", Value(Table("appusr"), "40|50", "IDS"));
}

// A view whose id would make the list too long for the table is refused with no file and no
// row made for it.
TEST_F(ApplTables, AViewThatWouldOverfillTheListIsRefusedWhole) {
  ArcAppl a = Appl(50, "A");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a));
  std::string ids;
  for (int i = 100000; ids.size() < 32752; ++i) ids += (ids.empty() ? "" : ",") + std::to_string(i);
  ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("40|50", "IDS", ("\"" + ids + "\"").c_str(),
                                                 Table("appusr").c_str()));
  char own[] = "OWN";
  ArcIdAppl v{9999999, own};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_ApplIdAdd(s(), 40, 50, 9999999, &v));
  EXPECT_FALSE(Exists("view/view0007.fvw"));
  EXPECT_EQ("<none>", Value(Table("appusr"), "40|50|9999999", "USER_VIEW"));
  ArcIdAppl got{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplIdGetInfo(s(), 40, 50, 9999999, &got));
  EXPECT_EQ(0, got.id);
  EXPECT_EQ(nullptr, got.view);
}

TEST_F(ApplTables, AGroupDeleteRemovesItsApplicationsWithTheirFiles) {
  for (ArcAid aid : {50, 51}) {
    ArcAppl a = Appl(aid, "A");
    char view[] = "V";
    char prep[] = "P";
    a.fixed_view = view;
    a.preprocessor = prep;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(s(), 40, &a)) << aid;
  }
  char own[] = "OWN";
  ArcIdAppl v{5, own};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplIdAdd(s(), 40, 51, 5, &v));
  EXPECT_EQ("50,51", Value(Table("ag"), "40", "APPLICATIONS"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupDelete(s(), 40));
  EXPECT_EQ("", Value(Table("app"), "APPLICATIONS", "APPLICATIONS"));
  EXPECT_EQ("<none>", Value(Table("ag"), "40", "NAME"));
  EXPECT_EQ("<none>", Value(Table("agfld"), "40|0", "NAME"));
  for (const char* f : {"view/view0007.fvw", "load/prep0008.lsv", "view/view0009.fvw",
                        "load/prep0010.lsv", "view/view0011.fvw"}) {
    EXPECT_FALSE(Exists(f)) << f;
  }
}

// Resource handles: a handle of the same ids replaces the stored one.
TEST_F(Tables, AResourceHandleIsReplacedNotDoubled) {
  ArcResHandle h{};
  h.agid = 3;
  h.rid = 7;
  h.pri_nid = 2;
  h.sec_nid = 4;
  h.comp_type = 'O';
  h.add_date = 1700000000;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ResHandleAdd(s(), &h));
  h.pri_nid = 3;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ResHandleAdd(s(), &h));
  EXPECT_EQ("7", Value(Table("res"), "3", "RID"));
  EXPECT_EQ(1u, [&] {
    const std::string text = ReadFile(Table("res"));
    size_t n = 0;
    for (size_t at = text.find("[3|7]"); at != std::string::npos; at = text.find("[3|7]", at + 1))
      ++n;
    return n;
  }());
  ArcResHandle got{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ResHandleQuery(s(), 3, &got));
  EXPECT_EQ(7, got.rid);
  EXPECT_EQ(3, got.pri_nid);
  EXPECT_EQ(0, got.sec_nid);
  EXPECT_EQ('O', got.comp_type);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ResHandleQueryNext(s(), &got));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_ResHandleDelete(s(), 3));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ResHandleDelete(s(), 3));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_ResHandleQuery(s(), 3, &got));
}

}  // namespace
