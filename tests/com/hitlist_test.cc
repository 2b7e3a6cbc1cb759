// The hit list of an open folder: rows fed to the search's row callbacks, sorted insertion
// with its division pointers, re-sorting, the latest-value candidates, and hit values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "arccs_docs.h"
#include "arcrecs_doc.h"
#include "com_fixture.h"

namespace {

using comtest::ComTest;

// Folder fields, each mapped to the group field of the same index (group 1 lacks "Big").
enum Fld { kNum, kName, kBig, kKind, kAppl, kDate, kAmount, kGroup, kNumFlds };

// What a test knows of a row it made.
struct Row {
  int32_t num;
  std::string name;
  int64_t big;
  std::string kind;
  std::string appl;
  int32_t id;  // the row's handle name, unique per row
  int ag = 0;
};

class HitList : public ComTest {
 public:  // the row callbacks of the tests reach the fixture through g_test
  void SetUp() override {
    ComTest::SetUp();
    server_ = new _CommonServerInternalServer();
    server_->UserServer.Reserved = server_;
    fields_.resize(kNumFlds);
    const char* names[] = {"Num", "Name", "Big", "Kind", "Appl", "Date", "Amount", "Group"};
    const char types[] = {'I', 'S', 'B', 'S', 'S', 'I', 'D', 'G'};
    for (int i = 0; i < kNumFlds; ++i) {
      std::strcpy(fields_[i].name, names[i]);
      fields_[i].type = types[i];
      fields_[i].map_type = 1;
    }
    fields_[kDate].qual = 'D';
    std::strcpy(fields_[kDate].id_info.info.i.qual.date.dspl_fmt, "%Y-%m-%d");
    fields_[kAmount].id_info.info.d.right = 2;
    internal_ = {{.str = const_cast<char*>("a")}, {.str = const_cast<char*>("b%")}};
    external_ = {{.str = const_cast<char*>("Zulu")}, {.str = const_cast<char*>("Alpha")}};
    for (int g = 0; g < 2; ++g) {
      auto& gf = gfields_[g];
      gf.resize(kNumFlds);
      for (int i = 0; i < kNumFlds; ++i) {
        std::snprintf(gf[i].db_name, sizeof gf[i].db_name, "f%d", i);
        gf[i].type = types[i] == 'G' ? 'I' : types[i];
        gf[i].qual = fields_[i].qual;
        gf[i].info.str.len = 20;
        gf[i].info.str.type = 'V';
      }
      gf[kKind].alias_num = 2;
      gf[kKind].internal = internal_.data();
      gf[kKind].external = external_.data();
      gf[kAppl].mask = ARC_FLD_APPL_ID;
      for (int i = 0; i < kNumFlds; ++i) {
        map_[g][i][0] = (g == 1 && i == kBig) || i == kGroup ? 0xFFFF : i;
        map_[g][i][1] = 0xFFFF;
      }
      map_ptr_[g] = map_[g];
      ArcApplGroup& ag = groups_[g];
      std::snprintf(ag.name, sizeof ag.name, "Group%c", 'A' + g);
      ag.flds_num = kNumFlds;
      ag.flds = gf.data();
      ag.appl_num = 2;
      ag.appls = appls_[g];
      std::strcpy(appls_[g][0].name, "One");
      appls_[g][0].alias.str = const_cast<char*>("X");
      std::strcpy(appls_[g][1].name, "Two");
      appls_[g][1].alias.str = const_cast<char*>("Y");
    }
    def_.flds_num = kNumFlds;
    def_.flds = fields_.data();
    def_.appl_grp_num = 2;
    def_.appl_grps = groups_;
    def_.appl_flds = map_ptr_;
    def_.id_info.hits = -1;
    folder_.pArcFolder = &def_;
    folder_.pCsvFolder = &csv_folder_;
    folder_.pServerPrimary = server_;
    csv_folder_.Reserved = &folder_;
    csv_folder_.NumCrit = kNumFlds;
    csv_folder_.Crit[kKind].Type = 'C';
    info_ = CsAllocateHitInfo(server_, &folder_);
    ASSERT_NE(nullptr, info_);
    server_->pFolderCallback = &folder_;
    server_->ApplCritNum = kAppl;
    server_->LatestCritNum = -1;
    Group(0);
    g_Csv.HitlistSortDuringSearchSupported = 1;
  }
  void TearDown() override {
    CsFlushLatestHits(server_, false);
    CsDestroyHits(server_, &folder_);
    CsDestroyHitInfo(server_, &folder_);
    delete server_;
    ComTest::TearDown();
  }

  void Group(int g) {
    server_->CallbackAg = g;
    server_->pCallbackApplGroup = &groups_[g];
  }
  void SortBy(std::vector<CsvHitSort> keys) {
    csv_folder_.NumSortCrit = static_cast<CsvNum>(keys.size());
    std::copy(keys.begin(), keys.end(), csv_folder_.SortOrder);
  }

  // A row of the current group with the extra room of a hit.
  ArcDoc* Make(const Row& r) {
    ArcDoc* doc = nullptr;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(server_->pCallbackApplGroup, &doc, CS_HIT_EXTRA,
                                            ARC_DOC_ALLOC_METHOD_CREATE));
    doc->flds[kNum].i = r.num;
    std::strcpy(doc->flds[kName].str, r.name.c_str());
    doc->flds[kBig].b = r.big;
    std::strcpy(doc->flds[kKind].str, r.kind.c_str());
    std::strcpy(doc->flds[kAppl].str, r.appl.c_str());
    std::snprintf(doc->handle->name, sizeof doc->handle->name, "%d", r.id);
    return doc;
  }
  // Feeds a row to the search's row callback; true when it was kept.
  bool Feed(const Row& r) {
    ArcDoc* doc = Make(r);
    if (DocQueryCallback(server_, doc) == 0) return true;
    ArcCS_DocFree(server_->pCallbackApplGroup, doc);
    return false;
  }

  static int32_t IdOf(const _CommonServerInternalHit* h) {
    return std::atoi(h->pADoc->handle->name);
  }
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (auto* h = info_->pHitFirst; h != nullptr; h = h->pNext) ids.push_back(IdOf(h));
    return ids;
  }
  // The links run both ways, the count is right and each valid division pointer stands on
  // the hit at its recorded place.
  void CheckList() {
    std::vector<_CommonServerInternalHit*> hits;
    _CommonServerInternalHit* prev = nullptr;
    for (auto* h = info_->pHitFirst; h != nullptr; h = h->pNext) {
      ASSERT_EQ(prev, h->pPrev);
      hits.push_back(h);
      prev = h;
    }
    ASSERT_EQ(prev, info_->pHitLast);
    ASSERT_EQ(static_cast<size_t>(info_->NumHits), hits.size());
    if (!info_->DivValid) return;
    for (int i = 0; i < CS_HIT_DIVS; ++i) {
      const int32_t at = info_->HitNumDiv[i];
      ASSERT_TRUE(at >= 0 && static_cast<size_t>(at) < hits.size()) << i;
      EXPECT_EQ(hits[at], info_->pHitDiv[i]) << "pointer " << i << " of " << hits.size();
    }
  }

  _CommonServerInternalServer* server_ = nullptr;
  std::vector<ArcFieldInfo> fields_;
  std::vector<ArcFieldFixedInfo> gfields_[2];
  std::vector<ArcField> internal_, external_;
  ArcFolAgFld map_[2][kNumFlds];
  ArcFolAgFld* map_ptr_[2];
  ArcAppl appls_[2][2]{};
  ArcApplGroup groups_[2]{};
  ArcFolder def_{};
  _CommonServerInternalFolder folder_{};
  CsvFolder csv_folder_{};
  _CommonServerInternalHitInfo* info_ = nullptr;
};

// Num ascending, then Name descending: the test's own form of the folder's keys.
bool Before(const Row& a, const Row& b) {
  if (a.num != b.num) return a.num < b.num;
  return a.name > b.name;
}

std::vector<Row> RandomRows(int n, unsigned seed, int first_id = 0) {
  std::mt19937 gen(seed);
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    Row r{static_cast<int32_t>(gen() % 7) - 3,
          std::string(1, static_cast<char>('a' + gen() % 3)),
          0,
          "a",
          "X",
          first_id + i};
    rows.push_back(r);
  }
  return rows;
}

std::vector<int32_t> StableOrder(std::vector<Row> rows) {
  std::stable_sort(rows.begin(), rows.end(), Before);
  std::vector<int32_t> ids;
  for (const Row& r : rows) ids.push_back(r.id);
  return ids;
}

HitList* g_test = nullptr;
std::vector<int32_t> g_places;

CsvBool RecordPlace(CsvFolder*, CsvHit* hit, CsvNum total, CsvNum appended, CsvNum at) {
  g_places.push_back(at);
  // The place reported is the hit's place in the list.
  CsvHit* h = CsvGetFirstHit(&g_test->server_->UserServer, &g_test->csv_folder_);
  for (CsvNum i = 0; i < at && h != nullptr; ++i) h = CsvGetNextHit(h);
  EXPECT_EQ(hit, h);
  EXPECT_EQ(total, g_test->info_->NumHits);
  EXPECT_EQ(appended, g_test->server_->NumAppendedHits);
  g_test->CheckList();
  return 1;
}

TEST_F(HitList, SortedInsertionGivesTheStableOrderWithDivisionsInPlace) {
  for (int n : {1, 2, 9, 31, 32, 33, 34, 40, 65, 300}) {
    SCOPED_TRACE(n);
    CsDestroyHits(server_, &folder_);
    SortBy({{kNum, 1}, {kName, 0}});
    g_test = this;
    server_->pSearchFolderCallback = reinterpret_cast<void*>(&RecordPlace);
    const std::vector<Row> rows = RandomRows(n, static_cast<unsigned>(n));
    for (const Row& r : rows) ASSERT_TRUE(Feed(r));
    server_->pSearchFolderCallback = nullptr;
    EXPECT_EQ(StableOrder(rows), Ids());
    CheckList();
  }
}

TEST_F(HitList, WithoutKeysOrSortDuringSearchHitsAreAppended) {
  g_test = this;
  g_places.clear();
  server_->pSearchFolderCallback = reinterpret_cast<void*>(&RecordPlace);
  const std::vector<Row> rows = RandomRows(40, 7);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 20) {
      SortBy({{kNum, 1}});
      g_Csv.HitlistSortDuringSearchSupported = 0;
    }
    ASSERT_TRUE(Feed(rows[i]));
  }
  std::vector<int32_t> ids, places;
  for (const Row& r : rows) {
    ids.push_back(r.id);
    places.push_back(static_cast<int32_t>(places.size()));
  }
  EXPECT_EQ(ids, Ids());
  EXPECT_EQ(places, g_places);
}

// Any change but a sorted insertion leaves the pointers stale; the next sorted insertion must
// still land in the right place.
TEST_F(HitList, DivisionsAreRederivedAfterOtherChanges) {
  SortBy({{kNum, 1}, {kName, 0}});
  std::vector<Row> rows = RandomRows(50, 3);
  for (const Row& r : rows) ASSERT_TRUE(Feed(r));
  // A positional insertion at the row's own sorted place (after its equals).
  Row extra{-3, "a", 0, "a", "X", 1000};
  std::vector<Row> model = rows;
  model.push_back(extra);
  const std::vector<int32_t> want = StableOrder(model);
  const auto place = std::find(want.begin(), want.end(), 1000) - want.begin();
  ASSERT_NE(nullptr, InsertDocIntoHitlist(server_, Make(extra), static_cast<CsvNum>(place)));
  EXPECT_EQ(want, Ids());
  EXPECT_FALSE(info_->DivValid);
  // A re-sort by other keys and back again.
  CsvHitSort by_name[] = {{kName, 1}};
  CsvSortHits(&server_->UserServer, &csv_folder_, 1, by_name, nullptr, nullptr);
  EXPECT_FALSE(info_->DivValid);
  CsvSortHits(&server_->UserServer, &csv_folder_, csv_folder_.NumSortCrit, csv_folder_.SortOrder,
              nullptr, nullptr);
  EXPECT_EQ(want, Ids());
  // Rows that sort everywhere in the list, each checked against the pointers as it lands:
  // the list so far in its order, then the new rows after their equals.
  g_test = this;
  server_->pSearchFolderCallback = reinterpret_cast<void*>(&RecordPlace);
  std::vector<Row> more = RandomRows(60, 4, 2000);
  for (const Row& r : more) ASSERT_TRUE(Feed(r));
  std::vector<Row> sorted_base;
  for (int32_t id : want) {
    sorted_base.push_back(id == 1000 ? extra : rows[static_cast<size_t>(id)]);
  }
  sorted_base.insert(sorted_base.end(), more.begin(), more.end());
  EXPECT_EQ(StableOrder(sorted_base), Ids());
  CheckList();
}

TEST_F(HitList, AppendDropsDuplicatesAndRowsAreChecked) {
  ASSERT_TRUE(Feed({1, "a", 0, "a", "X", 1}));
  ASSERT_TRUE(Feed({2, "b", 0, "a", "Q", 2}));  // an unknown alias: the first application
  EXPECT_STREQ("One", info_->pHitLast->pAppl->name);
  // The same document and values again: kept without append, dropped with it.
  ASSERT_TRUE(Feed({1, "a", 0, "a", "X", 1}));
  server_->AppendToHitlist = 1;
  EXPECT_FALSE(Feed({1, "a", 0, "a", "X", 1}));
  g_Csv.SuppressDuplicatesOnFolderSearchAppend = 0;
  EXPECT_TRUE(Feed({1, "a", 0, "a", "X", 1}));
  // Documents of type none, when excluded.
  appls_[0][1].doc_type = 'N';
  g_Csv.IncludeDocTypeNoneOnFolderSearch = 0;
  EXPECT_FALSE(Feed({3, "c", 0, "a", "Y", 3}));
  g_Csv.IncludeDocTypeNoneOnFolderSearch = 1;
  EXPECT_TRUE(Feed({3, "c", 0, "a", "Y", 3}));
  EXPECT_STREQ("Two", info_->pHitLast->pAppl->name);
  EXPECT_EQ(5, CsvGetNumHits(&server_->UserServer, &csv_folder_));
  // The folder's maximum: no further row is taken.
  def_.id_info.hits = 5;
  EXPECT_FALSE(Feed({4, "d", 0, "a", "X", 4}));
  EXPECT_TRUE(server_->MaxHitsExceeded);
  def_.id_info.hits = 0;
  CsDestroyHits(server_, &folder_);
  EXPECT_FALSE(Feed({4, "d", 0, "a", "X", 4}));
  EXPECT_EQ(0, CsvGetNumHits(&server_->UserServer, &csv_folder_));
  EXPECT_EQ(nullptr, CsvGetFirstHit(&server_->UserServer, &csv_folder_));
  // An application-id field that holds no text: the first application.
  def_.id_info.hits = -1;
  groups_[0].flds[kAppl].type = 'I';
  ArcDoc* doc = nullptr;
  ASSERT_EQ(ARCCS_OKAY,
            ArcCS_DocAllocate(&groups_[0], &doc, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
  doc->flds[kAppl].i = 12345;
  ASSERT_EQ(0, DocQueryCallback(server_, doc));
  EXPECT_STREQ("One", info_->pHitLast->pAppl->name);
  CsDestroyHits(server_, &folder_);
  groups_[0].flds[kAppl].type = 'S';
}

TEST_F(HitList, UnusedFieldsCompareEqualAndChoicesSortByShownText) {
  // Big is not mapped in group 1: that key is equal and Num decides.
  SortBy({{kBig, 1}, {kNum, 0}});
  ASSERT_TRUE(Feed({1, "a", 9, "a", "X", 1}));
  Group(1);
  ASSERT_TRUE(Feed({2, "a", 0, "a", "X", 2}));
  Group(0);
  ASSERT_TRUE(Feed({0, "a", 1, "a", "X", 3}));
  EXPECT_EQ((std::vector<int32_t>{2, 3, 1}), Ids());
  // Kind "a" shows "Zulu", "bx" shows "Alpha" (pattern "b%").
  CsvHitSort by_kind[] = {{kKind, 1}};
  auto* h1 = info_->pHitFirst;
  std::strcpy(h1->pADoc->flds[kKind].str, "a");
  std::strcpy(h1->pNext->pADoc->flds[kKind].str, "bx");
  EXPECT_EQ(1, CsvCompareHitsForSorting(&server_->UserServer, &csv_folder_, &h1->UserHit,
                                        &h1->pNext->UserHit, 1, by_kind));
}

TEST_F(HitList, LatestKeepsTheGreatestPerCombination) {
  server_->LatestCritNum = kNum;
  std::vector<Row> rows = {{5, "a", 0, "a", "X", 1}, {7, "a", 0, "a", "X", 2},
                           {7, "a", 0, "a", "X", 3}, {3, "b", 0, "a", "X", 4},
                           {6, "a", 0, "a", "X", 5}, {1, "b", 0, "a", "X", 6}};
  std::vector<int> kept;
  for (const Row& r : rows) {
    ArcDoc* doc = Make(r);
    if (LatestDocQueryCallback(server_, doc) == 0) {
      kept.push_back(r.id);
    } else {
      ArcCS_DocFree(server_->pCallbackApplGroup, doc);
    }
  }
  EXPECT_EQ((std::vector<int>{1, 2, 4}), kept);
  EXPECT_EQ(0, info_->NumHits);
  CsFlushLatestHits(server_, true);
  EXPECT_EQ(nullptr, server_->pHitLatestFirst);
  EXPECT_EQ((std::vector<int32_t>{2, 4}), Ids());

  // A field past the last criterion (Amount, with six criteria) does not tell rows apart.
  CsDestroyHits(server_, &folder_);
  csv_folder_.NumCrit = kAmount;
  kept.clear();
  for (const auto& [id, num, amount] : {std::tuple{7, 2, 1.0}, std::tuple{8, 4, 2.0}}) {
    ArcDoc* doc = Make({num, "a", 0, "a", "X", id});
    doc->flds[kAmount].d = amount;
    if (LatestDocQueryCallback(server_, doc) == 0) {
      kept.push_back(id);
    } else {
      ArcCS_DocFree(server_->pCallbackApplGroup, doc);
    }
  }
  EXPECT_EQ((std::vector<int>{7, 8}), kept);
  CsFlushLatestHits(server_, true);
  EXPECT_EQ((std::vector<int32_t>{8}), Ids());
}

CsvBool StopAt(CsvNum stop, CsvNum i) { return i < stop; }
CsvNum g_stop = 0;
CsvBool StatusStop(CsvFolder*, CsvNum, CsvNum i) { return StopAt(g_stop, i); }
CsvBool StatusCancelFromThread(CsvFolder*, CsvNum, CsvNum i) {
  if (i == 5) {
    std::thread t([] { CsvCancelOperation(&g_test->server_->UserServer); });
    t.join();
  }
  return 1;
}

TEST_F(HitList, SortHitsStopsByStatusAndByCancel) {
  std::vector<Row> rows = RandomRows(45, 11);
  for (const Row& r : rows) ASSERT_TRUE(Feed(r));
  CsvHitSort keys[] = {{kNum, 1}, {kName, 0}};
  auto partly = [&](size_t k) {
    std::vector<Row> head(rows.begin(), rows.begin() + static_cast<long>(k));
    std::vector<int32_t> ids = StableOrder(head);
    for (size_t i = k; i < rows.size(); ++i) ids.push_back(rows[i].id);
    return ids;
  };
  struct Case {
    CsvNum stop;
    size_t sorted;
  } cases[] = {{0, 0}, {10, 10}, {1000, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    // Back to arrival order first.
    CsDestroyHits(server_, &folder_);
    for (const Row& r : rows) ASSERT_TRUE(Feed(r));
    g_stop = c.stop;
    CsvSortHits(&server_->UserServer, &csv_folder_, 2, keys, StatusStop, nullptr);
    EXPECT_EQ(partly(c.sorted), Ids());
    CheckList();
  }
  CsDestroyHits(server_, &folder_);
  for (const Row& r : rows) ASSERT_TRUE(Feed(r));
  g_test = this;
  CsvSortHits(&server_->UserServer, &csv_folder_, 2, keys, StatusCancelFromThread, nullptr);
  EXPECT_EQ(partly(6), Ids());
  EXPECT_FALSE(server_->HitlistSortInProgress);
  CheckList();
}

TEST_F(HitList, HitValuesByTypeQualifierAndChoice) {
  ASSERT_TRUE(Feed({-12, "Smith", 1234567890123, "a", "X", 1}));
  _CommonServerInternalHit* h = info_->pHitFirst;
  h->pADoc->flds[kDate].i = 32;  // day 1 is 1970-01-01
  h->pADoc->flds[kAmount].d = 3.14159;
  CsvServer* s = &server_->UserServer;
  auto value = [&](CsvNum c) {
    return std::string(CsvGetHitValue(s, &csv_folder_, &h->UserHit, c));
  };
  struct Case {
    const char* kind;  // stored Kind value
    CsvNum crit;
    const char* want;
  } cases[] = {
      {"a", kNum, "-12"},
      {"a", kName, "Smith"},
      {"a", kBig, "1234567890123"},
      {"a", kDate, "1970-02-01"},
      {"a", kAmount, "3.14"},
      {"a", kGroup, "GroupA"},
      {"a", kKind, "Zulu"},
      {"a  ", kKind, "Zulu"},  // trailing blanks of a variable-length
                               // value
      {"bcd", kKind, "Alpha"},
      {"c", kKind, "c"},  // no alias: the stored text
      {"a", kNumFlds, ""},
  };
  for (const Case& c : cases) {
    std::strcpy(h->pADoc->flds[kKind].str, c.kind);
    EXPECT_EQ(c.want, value(c.crit)) << c.kind << " " << c.crit;
  }
  // A field the hit's group does not map shows nothing.
  h->Ag = 1;
  EXPECT_EQ("", value(kBig));
  h->Ag = 0;
  // Showing stored values turns the alias lookup off.
  fields_[kKind].id_info.mask = ARC_FLDID_SHOW_INTERNAL;
  std::strcpy(h->pADoc->flds[kKind].str, "a");
  EXPECT_EQ("a", value(kKind));
}

}  // namespace
