// The request layer against the folder tables, notes and named queries of a prepared local
// archive, as a logged-on user who is no administrator: the folder list by name, the folder
// opened with its group, field map, permission row and the row's own field settings of each
// field type; notes added, counted, listed and deleted, old-format notes after the current
// ones; named queries added, listed, changed and deleted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "installed_ini.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "scratch_dir_gtest.h"

namespace {

using requeststest::Session;

void Lay(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One folder field: its type and qualifier, and the keys of the settings of the user's group
// row (80001), each type's own.
struct FieldDef {
  char type;
  char qual;
  const char* keys;
};
const FieldDef kFields[] = {
    {'B', 'D',
     "DEF_VALUE1=\"6000000000\"\r\nMIN=-5000000000\r\nMAX=5000000000\r\nDATEFMT=%Y-%m-%d\r\n"
     "DSPL_DATEFMT=%d.%m.%Y\r\nDATEDEF_TYPE=84\r\nDATEDEF_ARG=-7\r\n"},
    {'I', 'D', "DEF_VALUE2=\"42\"\r\nMIN=1\r\nMAX=99\r\nDATEDEF_TYPE=78\r\nDATEDEF_ARG=0\r\n"},
    {'N', 'B', "DEF_VALUE1=\"-2\"\r\nMIN=-3\r\nMAX=3\r\n"},
    {'D', 'B', "DEF_VALUE1=\"1.500000\"\r\nMIN=0.500000\r\nMAX=10.250000\r\nDECIMAL_PT_POS=2\r\n"},
    {'S', 'B', "DEF_VALUE1=\"O'Brien\"\r\nSTRING_WILD=1\r\n"},
    {'A', 'B', "STRING_WILD=1\r\n"},
    {'T', 'B', "STRING_WILD=0\r\n"},
    {'C', 'B', ""},
    {'G', 'B', ""},
    {'R', 'B', ""},
    {'V', 'B', ""},
};
constexpr int kNumFields = sizeof kFields / sizeof kFields[0];

// The folder tables: folder 7 "O'Brien Files" with a field of each type, linked to group 40;
// folder 8 "Other", on which the user has no row; folder 9 "OBrien", a name the condition
// with the doubled quote must not select.
void LayFolders(const vektest::PreparedArchive& a) {
  std::string fol = "[FOLDERS]\r\nFOLDERS=\"7,8,9\"\r\n";
  fol += "[7]\r\nNAME=\"O'Brien Files\"\r\nDESCRIPTION=Letters\r\nANN_SEARCH=1\r\nFLDS_NUM=" +
         std::to_string(kNumFields) +
         "\r\nUPD_UID=ADMIN\r\nUPD_DATE=1700000000\r\nAPPLICATION_GROUPS=\"40\"\r\n";
  fol += "[8]\r\nNAME=\"Other\"\r\nANN_SEARCH=0\r\nFLDS_NUM=1\r\n";
  fol += "[9]\r\nNAME=\"OBrien\"\r\nANN_SEARCH=0\r\nFLDS_NUM=1\r\n";
  std::string fld, us, map;
  us = "[7]\r\nIDS=\"0,80001\"\r\nFLDS_NUM=\"" + std::to_string(kNumFields) + "\"\r\n";
  map = "[7|40]\r\n";
  for (int i = 0; i < kNumFields; ++i) {
    const FieldDef& f = kFields[i];
    const std::string n = std::to_string(i);
    fld += "[7|" + n + "]\r\nNAME=\"F" + n + "\"\r\nDESCRIPTION=Field " + n +
           "\r\nTYPE=" + std::to_string(f.type) + "\r\nQUAL=" + std::to_string(f.qual) +
           "\r\nMAP_TYPE=0\r\n";
    // The folder's own settings put every field first in query order; the group row's
    // settings give each field its own place.
    us += "[0|7|" + n +
          "]\r\nQUERY_ORDER=\"1\"\r\nDSPL_ORDER=1\r\nSORT_ORDER=0\r\nSORT_TYPE=65\r\n"
          "USR_MASK=0\r\nOPS=1\r\nDEF_OP=1\r\n" +
          std::string(f.keys);
    us += "[80001|7|" + n + "]\r\nQUERY_ORDER=\"" + std::to_string(i + 1) +
          "\"\r\nDSPL_ORDER=2\r\nSORT_ORDER=3\r\nSORT_TYPE=68\r\nUSR_MASK=2\r\nOPS=3\r\n"
          "DEF_OP=2\r\n" +
          f.keys;
    map += n + "=" + (i == 4 ? "0,65535" : i == 1 ? "1,65535" : "65535,65535") + "\r\n";
  }
  Lay(a.Table("fol"), fol);
  Lay(a.Table("folfld"), fld);
  Lay(a.Table("folfldus"), us);
  Lay(a.Table("ag2fol"), map);
  Lay(a.Table("folperms"),
      "[7]\r\nIDS=\"0,80001\"\r\n[0|7]\r\nPERMS=\"1\"\r\n[80001|7]\r\nPERMS=\"241\"\r\nHITS=200\r\n"
      "[9]\r\nIDS=\"0\"\r\n[0|9]\r\nPERMS=\"1\"\r\n");
  // Group 40 with two fields; the user's group may view its documents and add and delete
  // notes, but sees only the notes meant for it.
  Lay(a.Table("ag"),
      "[APPLICATION_GROUPS]\r\nAPPLICATION_GROUPS=\"40\"\r\n[40]\r\nNAME=\"Letters\"\r\n"
      "AGID_NAME=\"AAA\"\r\nDB_SEG=0\r\nANN_TYPE=89\r\nEXPIRE_TYPE=0\r\nTYPE=0\r\nFLDS_NUM=2\r\n"
      "SID=1\r\nDB_EXP_DATE=0\r\nDB_MGRT_DATE=0\r\nSM_CACHE_DOC=0\r\nLOG=0\r\n"
      "MGRT_CACHE_DATE=0\r\nREIMPORT_EXP_DATE=0\r\nSEG_ROWS=1000\r\nOBJ_SIZE=0\r\n");
  Lay(a.Table("agfld"),
      "[40|0]\r\nNAME=\"acct\"\r\nTYPE=83\r\nQUAL=66\r\nSTRING_TYPE=0\r\nSTRING_LEN=10\r\n"
      "STRING_CASE=0\r\nMASK=\"1\"\r\n[40|1]\r\nNAME=\"rdate\"\r\nTYPE=73\r\nQUAL=68\r\n"
      "MASK=\"4\"\r\n");
  Lay(a.Table("agperms"),
      "[40]\r\nIDS=\"80001\"\r\n[80001|40]\r\nID_PERMS=\"1\"\r\nDOC_PERMS=1\r\nANN_PERMS=7\r\n");
}

class LocalFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::AnswerFromArchive();
    LayFolders(*s_.archive);
  }
  void TearDown() override { vek::sadb::testing::Clear(); }
  requeststest::ConsoleFile console_;
  Session s_{0};
};

std::vector<std::string>* listed_names;
int Collect(void*, ArcFolder* f) {
  listed_names->emplace_back(f->name);
  return 1;
}

std::vector<std::string> FolderNames(ArcServer* s, const char* cond) {
  std::vector<std::string> names;
  listed_names = &names;
  const ArcCS rc = ArcCS_FolderQuery(s, s->sec_id->ids, nullptr, cond, 3, nullptr, Collect);
  EXPECT_EQ(ARCCS_OKAY, rc) << (cond ? cond : "null");
  return names;
}

// The list holds the folders the user has a row on, and only those the name asks for.
TEST_F(LocalFolders, TheListAppliesTheFolderName) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"O'Brien Files", "OBrien"}), FolderNames(s_.get(), nullptr));
  EXPECT_EQ((V{"O'Brien Files"}), FolderNames(s_.get(), "IN ('O''Brien Files')"));
  EXPECT_EQ((V{"OBrien"}), FolderNames(s_.get(), "IN ('OBrien')"));
  EXPECT_EQ((V{"O'Brien Files", "OBrien"}), FolderNames(s_.get(), "LIKE 'O%'"));
  EXPECT_EQ((V{}), FolderNames(s_.get(), "IN ('Other')"));  // no row of the user
}

TEST_F(LocalFolders, OpenedFolderCarriesGroupsMapsRowAndTheRowsSettings) {
  ArcFolder* f = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_FolderGetInfo(s_.get(), 7, nullptr, s_.get()->sec_id->ids, &f));
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("O'Brien Files", f->name);
  EXPECT_STREQ("Letters", f->desc);
  EXPECT_EQ(1, f->search_type);
  EXPECT_STREQ("ADMIN", f->upd_userid);
  EXPECT_EQ(1700000000, f->upd_date);
  // The group's row governs, and carries its own field settings (bit 0x10).
  EXPECT_EQ(80001, f->id_info.id);
  EXPECT_EQ(241, f->id_info.id_perms);
  EXPECT_EQ(200, f->id_info.hits);
  ASSERT_EQ(kNumFields, f->flds_num);
  for (int i = 0; i < kNumFields; ++i) {
    const ArcFieldInfo& fld = f->flds[i];
    EXPECT_EQ("F" + std::to_string(i), fld.name);
    EXPECT_EQ(kFields[i].type, fld.type) << i;
    EXPECT_EQ(kFields[i].qual, fld.qual) << i;
    EXPECT_EQ(i + 1, fld.id_info.query_order) << i;
    EXPECT_EQ(2, fld.id_info.dspl_order) << i;
    EXPECT_EQ('D', fld.id_info.sort_type) << i;
    EXPECT_EQ(0x3, fld.id_info.ops) << i;
    EXPECT_EQ(0x2, fld.id_info.def_op) << i;
  }
  const ArcFieldInfo* fl = f->flds;
  EXPECT_EQ(-5000000000LL, fl[0].id_info.info.b.min);
  EXPECT_EQ(6000000000LL, fl[0].id_info.def_value[0].b);
  EXPECT_STREQ("%Y-%m-%d", fl[0].id_info.info.b.qual.date.def_fmt);
  EXPECT_STREQ("%d.%m.%Y", fl[0].id_info.info.b.qual.date.dspl_fmt);
  EXPECT_EQ('T', fl[0].id_info.info.b.qual.date.def);
  EXPECT_EQ(-7, fl[0].id_info.info.b.qual.date.def_i);
  EXPECT_EQ(42, fl[1].id_info.def_value[1].i);
  EXPECT_EQ('N', fl[1].id_info.info.i.qual.date.def);
  EXPECT_EQ(3, fl[2].id_info.info.n.max);
  EXPECT_EQ(-2, fl[2].id_info.def_value[0].n);
  EXPECT_DOUBLE_EQ(0.5, fl[3].id_info.info.d.min);
  EXPECT_EQ(2, fl[3].id_info.info.d.right);
  EXPECT_DOUBLE_EQ(1.5, fl[3].id_info.def_value[0].d);
  ASSERT_NE(nullptr, fl[4].id_info.def_value[0].str);
  EXPECT_STREQ("O'Brien", fl[4].id_info.def_value[0].str);
  EXPECT_EQ(1, fl[4].id_info.info.str.wild);
  EXPECT_EQ(nullptr, fl[5].id_info.def_value[0].str);  // A and T defaults are not read
  EXPECT_EQ(nullptr, fl[6].id_info.def_value[0].str);

  ASSERT_EQ(1, f->appl_grp_num);
  EXPECT_EQ(40, f->appl_grps[0].agid);
  EXPECT_STREQ("Letters", f->appl_grps[0].name);
  ASSERT_EQ(2, f->appl_grps[0].flds_num);
  EXPECT_STREQ("acct", f->appl_grps[0].flds[0].db_name);
  EXPECT_EQ(0, f->appl_flds[0][4][0]);
  EXPECT_EQ(0xFFFF, f->appl_flds[0][4][1]);
  EXPECT_EQ(1, f->appl_flds[0][1][0]);
  EXPECT_EQ(0xFFFF, f->appl_flds[0][0][0]);
  ArcCS_FolderFree(f);

  // A folder the user has no row on does not open.
  ArcFolder* other = nullptr;
  EXPECT_EQ(ARCCS_PERMISSIONS,
            ArcCS_FolderGetInfo(s_.get(), 8, nullptr, s_.get()->sec_id->ids, &other));
  EXPECT_EQ(nullptr, other);
}

// A group linked to the folder again is opened once: listed twice its documents would be
// searched twice and every hit would come twice.
TEST_F(LocalFolders, AGroupLinkedTwiceOpensOnce) {
  ArcFolAgFld map[kNumFields];
  for (ArcFolAgFld& m : map) m[0] = m[1] = 0xFFFF;
  map[4][0] = 0;
  s_.get()->sec_id->admin = 0x14;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_FolderApplGroupAdd(s_.get(), 7, 40, 0, kNumFields, map));
  s_.get()->sec_id->admin = 0;
  ArcFolder* f = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_FolderGetInfo(s_.get(), 7, nullptr, s_.get()->sec_id->ids, &f));
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(1, f->appl_grp_num);
  ArcCS_FolderFree(f);
}

// ---- Notes and named queries -------------------------------------------------------------

// An old-format note as the 32-bit target wrote it: little-endian, the record length first.
std::string OldNote(int32_t id, const std::string& userid, int64_t stamp, const std::string& text) {
  std::string b;
  auto le = [&b](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto fixed = [&b](const std::string& s, size_t width) {
    b += s;
    b.append(width - s.size(), '\0');
  };
  const uint32_t n = static_cast<uint32_t>(text.size() + 1);
  le(91 + n, 4);
  le(static_cast<uint32_t>(id), 4);
  fixed(userid, 21);
  le(1, 4);
  le(static_cast<uint64_t>(stamp), 8);
  le(1, 4);
  le(0, 4);
  le(0, 4);
  fixed("", 32);
  le(n, 4);
  fixed(text, n);
  le(0, 2);
  return b;
}

class LocalNotes : public LocalFolders {
 protected:
  void SetUp() override {
    LocalFolders::SetUp();
    std::memcpy(handle_.name, "DOC1", 4);
    handle_.len = 100;
    handle_.comp_len = 50;
    handle_.annot = 'N';
    doc_.handle = &handle_;
    group_.agid = 40;
    std::strcpy(group_.name, "Letters");
    group_.ann_type = 'Y';
    group_.id_info = {80001, 1, 1, 7, nullptr};
  }
  std::vector<std::string> Texts() {
    static std::vector<std::string>* seen;
    std::vector<std::string> out;
    seen = &out;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_AnnQuery(s_.get(), 40, nullptr, &handle_, [](void*, ArcAnn* a) {
                seen->emplace_back(a->text_buf != nullptr ? a->text_buf : "(none)");
                return 1;
              }));
    return out;
  }
  ArcAnn Note(ArcId id, ArcDateType stamp, const char* text) {
    ArcAnn a{};
    a.id = id;
    std::strcpy(a.userid, "ALICE");
    a.type = 1;
    a.time_stamp = stamp;
    a.page = 1;
    a.text_buf = const_cast<char*>(text);
    return a;
  }

  vektest::TestScratchDir root_{"vek_notes_"};
  InstalledIni ini_{"[PATHS]\nVEK=" + root_.path() + "\n"};
  ArcDocHandle handle_{};
  ArcDoc doc_{};
  ArcApplGroup group_{};
};

TEST_F(LocalNotes, NotesAddCountListAndDeleteThroughTheRequests) {
  // Old-format notes of the document, as an earlier server left them.
  const std::string key = "40|DOC1|0|100|0|50";
  ASSERT_TRUE(root_.Write("note/local.old", OldNote(0, "x", 1, "old one")));
  ASSERT_TRUE(root_.Write("note/note.tbl", "[" + key + "]\r\nNOTE=1\r\nFILE=local.old\r\n"));

  // The row is none of the archive's, so its annotation indicator has no row to rewrite.
  group_.ann_type = 'N';
  ArcAnn mine = Note(0, 10, "public note");
  ArcAnn for_group = Note(80001, 11, "for my group");
  ArcAnn for_other = Note(7, 12, "for user 7");
  for (ArcAnn* a : {&mine, &for_group, &for_other})
    ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnAdd(s_.get(), &group_, &doc_, a));
  EXPECT_EQ('N', handle_.annot);  // a group without indicators leaves the row's alone

  // The user's texts see the public note, their group's and the old one; not user 7's.
  EXPECT_EQ((std::vector<std::string>{"public note", "for my group", "old one"}), Texts());
  handle_.annot = 'N';
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnQuery(s_.get(), 40, nullptr, &handle_, nullptr));
  EXPECT_EQ('Y', handle_.annot);

  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnDelete(s_.get(), &group_, &doc_, &for_group));
  EXPECT_EQ((std::vector<std::string>{"public note", "old one"}), Texts());

  // Without the group's delete right nothing goes.
  group_.id_info.annot_perms = 0x1;
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_AnnDelete(s_.get(), &group_, &doc_, &mine));
  EXPECT_EQ(2u, Texts().size());
}

TEST_F(LocalNotes, NamedQueriesAddListUpdateAndDeleteThroughTheRequests) {
  static std::vector<std::string>* seen;
  auto list = [this] {
    std::vector<std::string> out;
    seen = &out;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_NamedQueryQuery(s_.get(), 7, nullptr, [](void*, ArcNamedQuery* q) {
                seen->push_back(std::to_string(q->id) + " " + q->name + " " + q->buf);
                return 1;
              }));
    return out;
  };
  ArcNamedQuery pub{0, 7, "Open", const_cast<char*>("F4 = 'x'"), nullptr};
  ArcNamedQuery own{5, 7, "Mine", const_cast<char*>("F1 > 3"), nullptr};
  ArcNamedQuery other{7, 7, "Theirs", const_cast<char*>("F1 < 3"), nullptr};
  ASSERT_EQ(ARCCS_OKAY, ArcCS_NamedQueryAdd(s_.get(), &pub));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_NamedQueryAdd(s_.get(), &own));
  // Only its owner adds a private query.
  EXPECT_EQ(ARCCS_PERMISSIONS, ArcCS_NamedQueryAdd(s_.get(), &other));
  EXPECT_EQ((std::vector<std::string>{"0 Open F4 = 'x'", "5 Mine F1 > 3"}), list());

  own.buf = const_cast<char*>("F1 > 4");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_NamedQueryUpdate(s_.get(), &own));
  EXPECT_EQ((std::vector<std::string>{"0 Open F4 = 'x'", "5 Mine F1 > 4"}), list());

  ASSERT_EQ(ARCCS_OKAY, ArcCS_NamedQueryDelete(s_.get(), 5, 7, nullptr, "Mine"));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_NamedQueryDelete(s_.get(), 0, 7, nullptr, "Open"));
  EXPECT_TRUE(list().empty());
}

}  // namespace
