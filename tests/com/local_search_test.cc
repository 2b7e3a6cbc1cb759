// A folder search on the local road: a session logged on locally to a prepared archive whose
// group holds two loaded segments of rows, searched through a folder over that group. The
// archive's own WHERE parser and evaluation run the text the search builds, so the hits are
// the rows the test's predicate selects, in segment and record order.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdb_folders.h"
#include "com_fixture.h"
#include "docs_fixture.h"
#include "installed_ini.h"
#include "requests_fixture.h"

namespace {

// The group's fields as the folder maps them: num, name, small, big, dec.
enum Fld { kNum, kName, kSmall, kBig, kDec, kNumFlds };

class LocalSearch : public comtest::ComTest {
 protected:
  void SetUp() override {
    comtest::ComTest::SetUp();
    // The user tables and the system record a local logon reads, beside the group.
    const std::string dir = docs_.Dir();
    for (const auto& [name, text] :
         vektest::UserTables({{"ALICE", 5, "", -1, 0, {80001}}}, {{80001, "G1", 5}}))
      WriteFile(dir + "/table/" + name + ".tbl", text);
    WriteFile(dir + "/table/system.tbl",
              vektest::ArchiveLayout{}.system + vektest::SystemRecord(-1));
    rows_ = vektest::MakeRows(2, 120);
    ASSERT_EQ(ARCCS_OKAY, docs_.Open());
    for (int s = 0; s < 2; ++s) {
      // Available segments: the document query opens only those.
      ArcSegment seg{};
      seg.agid = vektest::kGroup;
      std::snprintf(seg.table_name, sizeof seg.table_name, "%s",
                    vektest::LocalDocsArchive::Table(s).c_str());
      seg.max_rows = 1000;
      seg.mask = 0x1;
      ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(docs_.server(), docs_.ag(), &seg));
      uint32_t loaded = 0;
      ASSERT_EQ(ARCCS_OKAY, docs_.Load(s, rows_, &loaded));
    }
    // The group in the archive's tables as "Docs" with its application "Text" (id 1) and
    // ALICE's permission row, so that her views are kept per user.
    ArcApplGroup row = *docs_.ag();
    std::strcpy(row.name, "Docs");
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupAdd(docs_.server(), &row));
    ArcAppl text{};
    text.aid = 1;
    std::strcpy(text.name, "Text");
    text.doc_type = 'L';
    text.doc_comp_type = 'O';
    text.res_comp_type = 'O';
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplAdd(docs_.server(), row.agid, &text));
    ArcIdApplGroup perms{};
    perms.id = 5;
    perms.id_perms = 15;
    perms.doc_perms = 119;
    perms.annot_perms = 115;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_ApplGroupIdAdd(docs_.server(), row.agid, 5, &perms));
    docs_.Close();

    CsvRtn rtn = CsvLogon("Local1", "here", "alice", "", 'L', 0, dir.c_str(), &session_);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    pS_ = comtest::Priv(session_);

    // The folder: one field per group field, each a database field of the query.
    group_ = *docs_.ag();
    for (uint32_t k = 0; k < group_.flds_num; ++k) {
      gfields_[k] = group_.flds[k];
      gfields_[k].mask = ARC_FLD_QUERY1;
    }
    group_.flds = gfields_;
    group_.appl_num = 1;
    group_.appls = &appl_;
    std::strcpy(appl_.name, "Text");
    appl_.aid = 1;
    const char types[] = {'I', 'S', 'N', 'B', 'D'};
    for (int i = 0; i < kNumFlds; ++i) {
      ArcFieldInfo& f = fields_[i];
      std::snprintf(f.name, sizeof f.name, "%s", gfields_[i].db_name);
      f.type = types[i];
      f.map_type = 1;
      f.id_info.info.i.min = -40000;
      f.id_info.info.i.max = 40000;
      map_[i][0] = static_cast<ArcIndex>(i);
      map_[i][1] = 0xFFFF;
      cf_.QueryOrder[i] = i;
      cf_.Crit[i].Type = 'N';
      cf_.Crit[i].PermittedSearchOperators = 0xFFF;
      cf_.Crit[i].MaxEntryChars = 30;
    }
    fields_[kBig].id_info.info.b = {-2000000000000LL, 2000000000000LL, {}};
    fields_[kDec].id_info.info.d = {-100, 100, 2};
    map_ptr_ = map_;
    def_.flds_num = kNumFlds;
    def_.flds = fields_;
    def_.appl_grp_num = 1;
    def_.appl_grps = &group_;
    def_.appl_flds = &map_ptr_;
    def_.id_info.hits = -1;
    folder_.pArcFolder = &def_;
    folder_.pCsvFolder = &cf_;
    folder_.pServerPrimary = pS_;
    cf_.Reserved = &folder_;
    cf_.NumCrit = kNumFlds;
    cf_.NumQueryCrit = kNumFlds;
    ASSERT_NE(nullptr, CsAllocateHitInfo(pS_, &folder_));
  }
  void TearDown() override {
    if (pS_ != nullptr) {
      CsDestroyHits(pS_, &folder_);
      CsDestroyHitInfo(pS_, &folder_);
      CsvLogoff(session_, 0);
    }
    // An opened document's view text lives in the application record, which the test owns.
    std::free(appl_.id_info.view);
    comtest::ComTest::TearDown();
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  void Set(int crit, CsvOp op, const char* v1, const char* v2 = nullptr) {
    cf_.Crit[crit].SearchOperator = op;
    values_[crit][0] = v1 != nullptr ? v1 : "";
    values_[crit][1] = v2 != nullptr ? v2 : "";
    cf_.Crit[crit].pSearchValue[0] = values_[crit][0].data();
    cf_.Crit[crit].pSearchValue[1] = values_[crit][1].data();
  }
  // The hits as (segment, record) from their handles' offsets.
  std::vector<std::pair<int, int>> Hits() {
    std::vector<std::pair<int, int>> out;
    for (CsvHit* h = CsvGetFirstHit(session_, &cf_); h != nullptr; h = CsvGetNextHit(h)) {
      const uint32_t off = vek::com::Priv(h)->pADoc->handle->off;
      out.emplace_back(static_cast<int>(off / 100000), static_cast<int>(off % 100000) - 1);
    }
    return out;
  }
  std::vector<std::pair<int, int>> Expected(const std::function<bool(const vektest::DocRow&)>& f) {
    std::vector<std::pair<int, int>> out;
    for (const vektest::DocRow& r : rows_) {
      if (f(r)) out.emplace_back(r.seg, r.rec);
    }
    return out;
  }

  requeststest::ConsoleFile console_;
  requeststest::FakeVekLog veklog_;
  vektest::LocalDocsArchive docs_;
  std::vector<vektest::DocRow> rows_;
  CsvServer* session_ = nullptr;
  _CommonServerInternalServer* pS_ = nullptr;
  ArcFieldInfo fields_[kNumFlds]{};
  ArcFieldFixedInfo gfields_[kNumFlds]{};
  ArcFolAgFld map_[kNumFlds]{};
  ArcFolAgFld* map_ptr_ = nullptr;
  ArcApplGroup group_{};
  ArcAppl appl_{};
  ArcFolder def_{};
  _CommonServerInternalFolder folder_{};
  CsvFolder cf_{};
  std::string values_[kNumFlds][2];
};

TEST_F(LocalSearch, TheArchiveRunsTheBuiltWhereText) {
  using Row = vektest::DocRow;
  struct Case {
    std::vector<std::tuple<int, CsvOp, const char*, const char*>> crits;
    CsvBool or_criteria;
    std::function<bool(const Row&)> keep;
  } cases[] = {
      {{{kNum, ARC_OPS_BETWEEN, "-5", "5"}},
       0,
       [](const Row& r) { return r.num >= -5 && r.num <= 5; }},
      {{{kNum, ARC_OPS_IN, "1 2  3 -50", nullptr}},
       0,
       [](const Row& r) { return r.num == 1 || r.num == 2 || r.num == 3 || r.num == -50; }},
      {{{kName, ARC_OPS_EQ, "cherry pie", nullptr}},
       0,
       [](const Row& r) { return r.name == "cherry pie"; }},
      {{{kName, ARC_OPS_LIKE, "app%", nullptr}, {kNum, ARC_OPS_GT, "0", nullptr}},
       0,
       [](const Row& r) { return r.name.rfind("app", 0) == 0 && r.num > 0; }},
      {{{kSmall, ARC_OPS_LT, "-30000", nullptr}, {kDec, ARC_OPS_GE, "9.5", nullptr}},
       1,
       [](const Row& r) { return r.small < -30000 || r.dec >= 9.5; }},
      {{{kBig, ARC_OPS_NOT_BETWEEN, "-900000006300", "900000006300"}},
       0,
       [](const Row& r) { return r.big < -900000006300LL || r.big > 900000006300LL; }},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < kNumFlds; ++i) Set(i, ARC_OPS_EQ, nullptr);
    std::string what;
    for (const auto& [crit, op, v1, v2] : c.crits) {
      Set(crit, op, v1, v2);
      what += std::string(fields_[crit].name) + " " + v1 + "; ";
    }
    CsvInvlSearchInfo invalid{};
    CsvRtn rtn =
        CsvSearchFolder(session_, &cf_, c.or_criteria, 0, nullptr, nullptr, nullptr, &invalid);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << what << rtn.Msg.ID;
    const auto want = Expected(c.keep);
    EXPECT_FALSE(want.empty()) << what;
    EXPECT_EQ(want, Hits()) << what;
  }
}

// The caller's own WHERE text runs in the archive as given; one the archive cannot parse
// fails the search and leaves no hits.
TEST_F(LocalSearch, CallersWhereTextRunsInTheArchive) {
  CsvRtn rtn = CsvSearchFolderWithSQL(session_, &cf_, "WHERE num > 40 OR name = 'Zed'", "", "",
                                      nullptr, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ(Expected([](const vektest::DocRow& r) { return r.num > 40 || r.name == "Zed"; }),
            Hits());
  rtn = CsvSearchFolderWithSQL(session_, &cf_, "WHERE num >", "", "", nullptr, nullptr, 0, nullptr,
                               nullptr);
  EXPECT_NE(CSV_RC_OKAY, rtn.RC);
  EXPECT_EQ(0, CsvGetNumHits(session_, &cf_));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string g_opened;
CsvBool TakeData(CsvFolder*, char* data, unsigned int len) {
  if (data != nullptr) g_opened.append(data, len);
  return 1;
}

// A file stored into the folder's group on the local road, with and without compression:
// the search finds it with the values it was stored with, opening it gives the file's bytes,
// and the stored object in the cache is the file itself or zlib's form of it.
TEST_F(LocalSearch, StoredFileIsFoundAndOpened) {
  std::strcpy(group_.name, "Docs");
  group_.sm_cache_exp_doc = 30;
  group_.obj_size = 1 << 20;
  group_.id_info.doc_perms = 0xFFFF;
  appl_.doc_comp_type = 'O';
  std::string text;
  for (int i = 0; i < 300; ++i) text += "stored line " + std::to_string(i) + "\n";
  struct Case {
    CsvBool compress;
    const char* num;
  } cases[] = {{0, "77"}, {1, "87"}};
  for (const Case& c : cases) {
    FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::string v[kNumFlds] = {c.num, "stored", "123", "-5", "1.25"};
    char* values[kNumFlds];
    for (int i = 0; i < kNumFlds; ++i) values[i] = v[i].data();
    CsvNum err = -1;
    CsvRtn rtn = CsvStoreDoc(session_, &cf_, "Docs", "Text", values, c.compress, f, &err);
    std::fclose(f);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID << " at " << err;

    for (int i = 0; i < kNumFlds; ++i) Set(i, ARC_OPS_EQ, nullptr);
    Set(kNum, ARC_OPS_EQ, c.num);
    CsvInvlSearchInfo invalid{};
    rtn = CsvSearchFolder(session_, &cf_, 0, 0, nullptr, nullptr, nullptr, &invalid);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    ASSERT_EQ(1, CsvGetNumHits(session_, &cf_)) << c.num;
    CsvHit* hit = CsvGetFirstHit(session_, &cf_);
    const char* want[kNumFlds] = {c.num, "stored", "123", "-5", "1.25"};
    for (int i = 0; i < kNumFlds; ++i) {
      const char* got = CsvGetHitValue(session_, &cf_, hit, i);
      EXPECT_STREQ(want[i], got != nullptr ? got : "(none)") << i;
    }
    const ArcDocHandle stored = *vek::com::Priv(hit)->pADoc->handle;
    const std::string object = ReadAll(docs_.Dir() + "/data/AAA/DOC/" + stored.name);
    ASSERT_EQ(stored.comp_len, object.size()) << stored.name;
    // The application's 'O' form is zlib's; a document stored as given is the file itself.
    if (stored.comp_type == 'O') {
      std::string out(text.size(), '\0');
      uLongf n = out.size();
      ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                                 reinterpret_cast<const Bytef*>(object.data()), object.size()));
      out.resize(n);
      EXPECT_EQ(text, out);
    } else {
      EXPECT_EQ(text, object);
    }

    g_opened.clear();
    CsvDoc* doc = nullptr;
    rtn = CsvOpenDoc(session_, &cf_, hit, &doc, 0, 0, TakeData, nullptr);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    EXPECT_EQ(text, g_opened);
    CsvCloseDoc(doc);

    // A second row over the same data: the search finds both, and both open to its bytes.
    std::string v2[kNumFlds] = {c.num, "added", "7", "8", "2.5"};
    char* values2[kNumFlds];
    for (int i = 0; i < kNumFlds; ++i) values2[i] = v2[i].data();
    rtn = CsvAddDoc(session_, &cf_, "Docs", "Text", values2, c.compress, nullptr, hit, &err);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID << " at " << err;
    rtn = CsvSearchFolder(session_, &cf_, 0, 0, nullptr, nullptr, nullptr, &invalid);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    ASSERT_EQ(2, CsvGetNumHits(session_, &cf_)) << c.num;
    const char* names[] = {"stored", "added"};
    int n = 0;
    for (CsvHit* h = CsvGetFirstHit(session_, &cf_); h != nullptr; h = CsvGetNextHit(h), ++n) {
      const char* got = CsvGetHitValue(session_, &cf_, h, kName);
      EXPECT_STREQ(names[n], got != nullptr ? got : "(none)");
      EXPECT_STREQ(stored.name, vek::com::Priv(h)->pADoc->handle->name);
      g_opened.clear();
      doc = nullptr;
      rtn = CsvOpenDoc(session_, &cf_, h, &doc, 0, 0, TakeData, nullptr);
      ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
      EXPECT_EQ(text, g_opened) << names[n];
      CsvCloseDoc(doc);
    }
  }
}

// A view saved through one logon is the user's view text a new logon reads from the archive:
// opened with it, the document lists the view with its settings, and a further save there
// updates the user's row instead of adding a second one.
TEST_F(LocalSearch, AViewSavedIsReadBackByANewLogon) {
  std::strcpy(group_.name, "Docs");
  group_.sm_cache_exp_doc = 30;
  group_.obj_size = 1 << 20;
  group_.id_info.doc_perms = 0xFFFF;
  group_.id_info.id_perms = 15;  // the user may keep private views
  appl_.doc_comp_type = 'O';
  FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  std::fputs("a viewed line\n", f);
  std::string v[kNumFlds] = {"91", "viewed", "1", "2", "0.5"};
  char* values[kNumFlds];
  for (int i = 0; i < kNumFlds; ++i) values[i] = v[i].data();
  CsvNum err = -1;
  CsvRtn rtn = CsvStoreDoc(session_, &cf_, "Docs", "Text", values, 0, f, &err);
  std::fclose(f);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID << " at " << err;
  auto open = [&](CsvDoc** doc) {
    for (int i = 0; i < kNumFlds; ++i) Set(i, ARC_OPS_EQ, nullptr);
    Set(kNum, ARC_OPS_EQ, "91");
    CsvInvlSearchInfo invalid{};
    CsvRtn r = CsvSearchFolder(session_, &cf_, 0, 0, nullptr, nullptr, nullptr, &invalid);
    ASSERT_EQ(CSV_RC_OKAY, r.RC) << r.Msg.ID;
    ASSERT_EQ(1, CsvGetNumHits(session_, &cf_));
    r = CsvOpenDoc(session_, &cf_, CsvGetFirstHit(session_, &cf_), doc, 0, 0, TakeData, nullptr);
    ASSERT_EQ(CSV_RC_OKAY, r.RC) << r.Msg.ID;
  };
  auto named = [](CsvDoc* doc, const char* name) {
    CsvLogView view{};
    CsvGetResetLogView(doc, &view);
    std::strcpy(view.Name, name);
    return view;
  };

  CsvDoc* doc = nullptr;
  ASSERT_NO_FATAL_FAILURE(open(&doc));
  EXPECT_EQ(0, CsvGetNumPrivateLogViews(doc));
  CsvLogView mine = named(doc, "Mine");
  mine.Zoom = 175;
  mine.BackgroundColor = 'L';
  rtn = CsvSaveLogView(doc, &mine);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  char name[] = "Mine";
  ASSERT_EQ(CSV_RC_OKAY, CsvSetDefaultLogView(doc, 0, name).RC);
  CsvCloseDoc(doc);

  // A new logon: the group as the archive gives it carries ALICE's view text.
  CsDestroyHits(pS_, &folder_);
  CsDestroyHitInfo(pS_, &folder_);
  CsvLogoff(session_, 0);
  pS_ = nullptr;
  rtn = CsvLogon("Local1", "here", "alice", "", 'L', 0, docs_.Dir().c_str(), &session_);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  pS_ = comtest::Priv(session_);
  folder_.pServerPrimary = pS_;
  ASSERT_NE(nullptr, CsAllocateHitInfo(pS_, &folder_));
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrieveOneApplGroup(session_, "Docs").RC);
  CsvApplGroup* g = CsvGetLastApplGroup(session_);
  ASSERT_NE(nullptr, g);
  ASSERT_EQ(1, CsvGetNumAppls(g));
  ASSERT_EQ(CSV_RC_OKAY, CsvApplIdsQuery(session_, g, 0).RC);
  CsvApplIds* ids = CsvGetFirstApplIds(g, 0);
  ASSERT_NE(nullptr, ids);
  EXPECT_EQ(5, ids->Id);
  const ArcAppl& stored = vek::com::Priv(g)->pArcApplGroup->appls[0];
  ASSERT_NE(nullptr, stored.id_info.view);
  EXPECT_STREQ(CsvGetApplIdView(ids), stored.id_info.view);
  std::free(appl_.id_info.view);
  appl_.id_info.view = strdup(stored.id_info.view);

  ASSERT_NO_FATAL_FAILURE(open(&doc));
  ASSERT_EQ(1, CsvGetNumPrivateLogViews(doc));
  CsvLogView def{};
  CsvGetDefaultLogView(doc, &def, 0);
  EXPECT_STREQ("Mine", def.Name);
  EXPECT_EQ(175, def.Zoom);
  EXPECT_EQ('L', def.BackgroundColor);
  CsvLogView other = named(doc, "Other");
  other.Zoom = 60;
  rtn = CsvSaveLogView(doc, &other);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ(2, CsvGetNumPrivateLogViews(doc));
  CsvCloseDoc(doc);
  CsvApplIdsFree(g, 0);
  ASSERT_EQ(CSV_RC_OKAY, CsvApplIdsQuery(session_, g, 0).RC);
  ids = CsvGetFirstApplIds(g, 0);
  ASSERT_NE(nullptr, ids);
  EXPECT_EQ(nullptr, CsvGetNextApplIds(ids));  // still one row, the user's
  const std::string text = CsvGetApplIdView(ids);
  EXPECT_NE(std::string::npos, text.find("[Other]")) << text;
  EXPECT_NE(std::string::npos, text.find("[Mine]")) << text;
}

// A file whose reading fails after 40,000 bytes: its data come in pieces of 4096 bytes, then
// the read reports an error.
struct FailingFile {
  size_t at = 0;
  static ssize_t Read(void* c, char* buf, size_t size) {
    auto* f = static_cast<FailingFile*>(c);
    if (f->at >= 40000) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min<size_t>({size, 4096, 40000 - f->at});
    std::memset(buf, 'z', n);
    f->at += n;
    return static_cast<ssize_t>(n);
  }
  static int Seek(void* c, off64_t* pos, int whence) {
    if (whence != SEEK_SET) return -1;
    static_cast<FailingFile*>(c)->at = static_cast<size_t>(*pos);
    return 0;
  }
};

// A file that cannot be read whole fails the store on the local road, and no row is left
// pointing at the cut-short object.
TEST_F(LocalSearch, FileReadErrorStoresNoRow) {
  std::strcpy(group_.name, "Docs");
  group_.sm_cache_exp_doc = 30;
  group_.obj_size = 1 << 20;
  group_.id_info.doc_perms = 0xFFFF;
  appl_.doc_comp_type = 'O';
  for (CsvBool compress : {0, 1}) {
    FailingFile state;
    FILE* f = fopencookie(&state, "r", {FailingFile::Read, nullptr, FailingFile::Seek, nullptr});
    ASSERT_NE(nullptr, f);
    std::string v[kNumFlds] = {"66", "broken", "1", "2", "3"};
    char* values[kNumFlds];
    for (int i = 0; i < kNumFlds; ++i) values[i] = v[i].data();
    CsvNum err = -1;
    CsvRtn rtn = CsvStoreDoc(session_, &cf_, "Docs", "Text", values, compress, f, &err);
    std::fclose(f);
    EXPECT_NE(CSV_RC_OKAY, rtn.RC) << int{compress};
    EXPECT_EQ(-1, err) << rtn.Msg.ID;
    EXPECT_GT(state.at, 32000u);  // the read went past the first piece

    for (int i = 0; i < kNumFlds; ++i) Set(i, ARC_OPS_EQ, nullptr);
    Set(kNum, ARC_OPS_EQ, "66");
    CsvInvlSearchInfo invalid{};
    rtn = CsvSearchFolder(session_, &cf_, 0, 0, nullptr, nullptr, nullptr, &invalid);
    EXPECT_EQ(0, CsvGetNumHits(session_, &cf_)) << int{compress};
  }
}

// The hit of record `rec` of segment `seg` among the folder's hits; null when absent.
CsvHit* HitOf(CsvServer* session, CsvFolder* folder, int seg, int rec) {
  for (CsvHit* h = CsvGetFirstHit(session, folder); h != nullptr; h = CsvGetNextHit(h))
    if (vek::com::Priv(h)->pADoc->handle->off == static_cast<uint32_t>(seg * 100000 + rec + 1))
      return h;
  return nullptr;
}

// New index values of a hit reach the archive: a new search finds the row by them and no
// longer by the old ones; a note added to it then marks the stored row as annotated.
TEST_F(LocalSearch, AnUpdatedRowIsFoundByItsNewValues) {
  group_.id_info.doc_perms = 0xFFFF;
  group_.id_info.annot_perms = 0xFFFF;
  group_.ann_type = 'Y';
  // The archive keeps notes under the installation's [PATHS] VEK.
  InstalledIni ini("[PATHS]\nVEK=" + docs_.Dir() + "/\n");
  const vektest::DocRow old = rows_[125];  // record 5 of segment 1
  const std::string old_num = std::to_string(old.num);
  auto search = [&](int crit, const char* value) {
    for (int i = 0; i < kNumFlds; ++i) Set(i, ARC_OPS_EQ, nullptr);
    Set(crit, ARC_OPS_EQ, value);
    CsvInvlSearchInfo invalid{};
    CsvRtn rtn = CsvSearchFolder(session_, &cf_, 0, 0, nullptr, nullptr, nullptr, &invalid);
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  };
  search(kNum, old_num.c_str());
  CsvHit* hit = HitOf(session_, &cf_, 1, 5);
  ASSERT_NE(nullptr, hit);
  int nums[] = {kNum, kName};
  std::string v[] = {"777", "renamed"};
  char* values[] = {v[0].data(), v[1].data()};
  CsvNum err = -1;
  CsvRtn rtn = CsvUpdateDoc(session_, &cf_, &hit, 2, nums, values, &err);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID << " at " << err;

  search(kNum, "777");
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 5}}), Hits());
  search(kName, "renamed");
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 5}}), Hits());
  search(kNum, old_num.c_str());
  auto want = Expected([&](const vektest::DocRow& r) { return r.num == old.num; });
  std::erase(want, std::make_pair(1, 5));
  EXPECT_EQ(want, Hits());

  search(kNum, "777");
  hit = HitOf(session_, &cf_, 1, 5);
  ASSERT_NE(nullptr, hit);
  EXPECT_NE('Y', vek::com::Priv(hit)->pADoc->handle->annot);
  std::string text = "a note";
  ArcAnn ann{};
  std::strcpy(ann.userid, "ALICE");
  ann.page = 1;
  ann.text_buf = text.data();
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnAdd(&pS_->Server, &group_, vek::com::Priv(hit)->pADoc, &ann));
  search(kNum, "777");
  hit = HitOf(session_, &cf_, 1, 5);
  ASSERT_NE(nullptr, hit);
  EXPECT_EQ('Y', vek::com::Priv(hit)->pADoc->handle->annot);
}

}  // namespace
