// A folder search on the local road: a session logged on locally to a prepared archive whose
// group holds two loaded segments of rows, searched through a folder over that group. The
// archive's own WHERE parser and evaluation run the text the search builds, so the hits are
// the rows the test's predicate selects, in segment and record order.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com_fixture.h"
#include "docs_fixture.h"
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

}  // namespace
