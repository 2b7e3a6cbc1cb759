// The folder search against the record server: the WHERE text each criterion and operator
// sends, the checks of the values with their messages, the rows arriving as hits in order,
// the hit limit, the clause limit, and the search with the caller's own WHERE text. Over a
// table of rows, the archive runs each received WHERE text in SQLite, so the hit list is
// checked against the rows the test's own predicate selects; the text-search and annotation
// records as the archive receives them; the latest word; a cancel from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "arcdate.h"
#include "com_fixture.h"
#include "sql_table.h"

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::ComTest;
using comtest::RecordServer;

// Folder fields, each mapped to the group field of the same index.
// The last three are the text search, the annotation text and the annotation colour.
enum Fld {
  kName,
  kNum,
  kBig,
  kAmt,
  kStamp,
  kSeg,
  kShort,
  kKind,
  kNote,
  kText,
  kAnnText,
  kAnnColor,
  kNumFlds
};

// A document query as the archive received it.
struct Sent {
  std::string group, sql;
  int64_t seg_lo = 0, seg_hi = 0;
  std::vector<std::pair<int, std::string>> text_search;  // group field, text
  bool ann = false;
  int32_t ann_search_color = 0;
  int ann_color = 0;
  std::string ann_text;
  char ann_type = 0;
};

class Search : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    for (uint32_t f : {XPORT_DOC_QUERY, XPORT_DOC_QUERY1, XPORT_DOC_QUERY2}) {
      archive_.extra[f] = [this](const ArcXPortRequest& req, Answer& a) { Query(req, a); };
    }
    server_ = std::make_unique<RecordServer>(archive_.handler());
    server_->AnswerCancels(true);
    session_ = comtest::LogOn(*server_);
    ASSERT_NE(nullptr, session_);
    pS_ = comtest::Priv(session_);
    const char* names[] = {"Name",  "Num",  "Big",  "Amt",  "Stamp",   "Seg",
                           "Short", "Kind", "Note", "Text", "AnnText", "AnnColor"};
    const char* db[] = {"nm", "nu", "bg", "am", "st", "sg", "sh", "kd", "no", "tx", "at", "ac"};
    const char types[] = {'S', 'I', 'B', 'D', 'B', 'I', 'N', 'S', 'S', 'T', 'A', 'C'};
    for (int i = 0; i < kNumFlds; ++i) {
      ArcFieldInfo& f = fields_[i];
      std::strcpy(f.name, names[i]);
      f.type = types[i];
      f.map_type = 1;
      f.id_info.query_order = static_cast<ArcIndex>(i + 1);
      f.id_info.info.i.min = -1000000;
      f.id_info.info.i.max = 1000000;
      if (types[i] == 'B') {
        f.id_info.info.b.min = 0;
        f.id_info.info.b.max = 999999999999LL;
      }
      ArcFieldFixedInfo& g = gfields_[i];
      std::strcpy(g.db_name, db[i]);
      g.type = types[i];
      g.mask = ARC_FLD_QUERY1;
      g.info.str.len = 30;
      g.info.str.type = 'V';
      map_[i][0] = static_cast<ArcIndex>(i);
      map_[i][1] = 0xFFFF;
    }
    // The text-search and annotation fields are texts in the group.
    for (int i : {kText, kAnnText, kAnnColor}) gfields_[i].type = 'S';
    fields_[kAmt].id_info.info.d = {0, 1000, 2};
    fields_[kShort].id_info.info.i.min = 0;
    fields_[kShort].id_info.info.i.max = 100;
    fields_[kName].id_info.info.str.wild = 'A';
    // A date-time stamp and the segment date (day numbers), both read as month/day/year.
    fields_[kStamp].qual = gfields_[kStamp].qual = 'C';
    fields_[kSeg].qual = gfields_[kSeg].qual = 'D';
    gfields_[kSeg].mask = ARC_FLD_QUERY1 | ARC_FLD_SEGMENT;
    for (int i : {kStamp, kSeg}) {
      ArcFieldDateInfo& d =
          i == kStamp ? fields_[i].id_info.info.b.qual.date : fields_[i].id_info.info.i.qual.date;
      std::strcpy(d.def_fmt, "%m/%d/%Y");
      std::strcpy(d.dspl_fmt, "%m/%d/%Y");
      d.def = 'D';
    }
    fields_[kStamp].id_info.info.b.min = 1;
    fields_[kSeg].id_info.info.i.min = 1;
    fields_[kSeg].id_info.info.i.max = 100000;
    fields_[kNote].id_info.mask = ARC_FLDID_HAS_DEFAULT | ARC_FLDID_FIXED_DEFAULT;
    internal_ = {{.str = const_cast<char*>("a")}, {.str = const_cast<char*>("b")}};
    external_ = {{.str = const_cast<char*>("Apple")}, {.str = const_cast<char*>("Bean")}};
    gfields_[kKind].alias_num = 2;
    gfields_[kKind].internal = internal_.data();
    gfields_[kKind].external = external_.data();
    std::strcpy(group_.name, "Invoices");
    group_.agid = 5;
    group_.flds_num = kNumFlds;
    group_.flds = gfields_;
    group_.appl_num = 1;
    group_.appls = &appl_;
    std::strcpy(appl_.name, "One");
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
    for (int i = 0; i < kNumFlds; ++i) {
      cf_.QueryOrder[i] = i;
      cf_.Crit[i].Type = 'N';
      cf_.Crit[i].PermittedSearchOperators = 0xFFF;
      cf_.Crit[i].MaxEntryChars = 30;
    }
    cf_.Crit[kKind].Type = 'C';
    cf_.Crit[kKind].NumChoices = 2;
    cf_.Crit[kKind].ppChoices = choices_;
    ASSERT_NE(nullptr, CsAllocateHitInfo(pS_, &folder_));
  }
  void TearDown() override {
    CsDestroyHits(pS_, &folder_);
    CsDestroyHitInfo(pS_, &folder_);
    CsvLogoff(session_, 0);
    server_->Stop();
    ComTest::TearDown();
  }

  // Answers a document query: with the rows of `table_` that its WHERE text selects when a
  // table is laid, else with the rows of `rows_` (their Name values), in order.
  void Query(const ArcXPortRequest& req, Answer& a) {
    const ArcXPortReqDocQuery& q = req.parms.DocQuery;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Sent s;
      s.group = q.appl_grp != nullptr ? q.appl_grp->name : "";
      s.sql = q.sql != nullptr ? q.sql : "";
      if (q.seg != nullptr) {
        s.seg_lo = q.seg->val[0].b;
        s.seg_hi = q.seg->val[1].b;
      }
      for (const ArcTextSearch* t = q.text_search; t != nullptr; t = t->next)
        s.text_search.emplace_back(t->appl_grp_fld, t->str != nullptr ? t->str : "");
      if (q.ann_search != nullptr) {
        s.ann = true;
        s.ann_search_color = q.ann_search->search_color;
        s.ann_color = q.ann_search->color;
        s.ann_text = q.ann_search->text != nullptr ? q.ann_search->text : "";
      }
      s.ann_type = static_cast<char>(q.ann_type);
      sent_.push_back(s);
    }
    if (on_query_ && !on_query_()) return;
    const auto func = static_cast<ArcXPortFunc>(req.func);
    if (table_ != nullptr) {
      std::string err;
      const auto picked = table_->Select(q.sql, q.seg, &err);
      if (!picked) {
        std::lock_guard<std::mutex> lock(mu_);
        sql_errors_.push_back(err);
        a.Add(func, ARCCS_FAILED);
        return;
      }
      for (int r : *picked) AddRow(a, func, table_rows_[r], r);
      a.Add(func);
      return;
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
      std::vector<ArcField> v(kNumFlds);
      for (int i = 0; i < kNumFlds; ++i) {
        if (gfields_[i].type == 'S')
          v[i].str = const_cast<char*>(i == kName ? rows_[r].c_str() : "");
      }
      v[kNum].i = static_cast<int32_t>(r);
      AddRow(a, func, v, static_cast<int>(r));
    }
    a.Add(func);  // the end of the rows
  }
  // A row response with the values `v` and the document name `id`.
  void AddRow(Answer& a, ArcXPortFunc func, const std::vector<ArcField>& v, int id) {
    auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
    doc->flds = static_cast<ArcField*>(std::calloc(kNumFlds, sizeof(ArcField)));
    for (int i = 0; i < kNumFlds; ++i) {
      doc->flds[i] = v[i];
      if (gfields_[i].type == 'S') doc->flds[i].str = strdup(v[i].str != nullptr ? v[i].str : "");
    }
    doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
    std::snprintf(doc->handle->name, sizeof doc->handle->name, "%d", id % 1000);
    ArcXPortResponse& resp = a.Add(func);
    resp.parms.DocQuery.appl_grp = &group_;
    resp.parms.DocQuery.doc = doc;
  }

  void Set(int crit, CsvOp op, const char* v1, const char* v2 = nullptr) {
    cf_.Crit[crit].SearchOperator = op;
    values_[crit][0] = v1 != nullptr ? v1 : "";
    values_[crit][1] = v2 != nullptr ? v2 : "";
    cf_.Crit[crit].pSearchValue[0] = values_[crit][0].data();
    cf_.Crit[crit].pSearchValue[1] = values_[crit][1].data();
  }
  void Clear() {
    for (int i = 0; i < kNumFlds; ++i) Set(i, ARC_OPS_EQ, nullptr);
    std::lock_guard<std::mutex> lock(mu_);
    sent_.clear();
  }
  CsvRtn Run(CsvBool or_criteria = 0) {
    return CsvSearchFolder(session_, &cf_, or_criteria, 0, nullptr, nullptr, nullptr, &invalid_);
  }
  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }
  static int64_t Day(const char* text, ArcDateQual q, bool end = false) {
    ArcDateType lo = 0, hi = 0;
    EXPECT_EQ(0, ArcDate_StringToDate(text, "%m/%d/%Y", q, &lo, &hi));
    return end ? hi : lo;
  }

  Archive archive_;
  std::unique_ptr<RecordServer> server_;
  CsvServer* session_ = nullptr;
  _CommonServerInternalServer* pS_ = nullptr;
  ArcFieldInfo fields_[kNumFlds]{};
  ArcFieldFixedInfo gfields_[kNumFlds]{};
  ArcFolAgFld map_[kNumFlds]{};
  ArcFolAgFld* map_ptr_ = nullptr;
  std::vector<ArcField> internal_, external_;
  char* choices_[2] = {const_cast<char*>("Apple"), const_cast<char*>("Bean")};
  ArcApplGroup group_{};
  ArcAppl appl_{};
  ArcFolder def_{};
  _CommonServerInternalFolder folder_{};
  CsvFolder cf_{};
  CsvInvlSearchInfo invalid_{};
  std::string values_[kNumFlds][2];
  std::vector<std::string> rows_;
  std::unique_ptr<comtest::SqlTable> table_;
  std::vector<std::vector<ArcField>> table_rows_;
  // Run on the server's thread as each query arrives; false: the query gets no answer.
  std::function<bool()> on_query_;
  std::mutex mu_;
  std::vector<Sent> sent_;
  std::vector<std::string> sql_errors_;
};

// "WHERE", the one blank the squeezed reserved room keeps, its last five, then the group.
std::string W(const std::string& conds) { return "WHERE       ( " + conds + " ) "; }

TEST_F(Search, EachCriterionAndOperatorSendsItsWhereText) {
  const std::string day = std::to_string(Day("03/15/2024", 'D'));
  const std::string first = std::to_string(Day("03/15/2024", 'C'));
  const std::string last = std::to_string(Day("03/15/2024", 'C', true));
  struct Case {
    std::vector<std::tuple<int, CsvOp, const char*, const char*>> crits;
    CsvBool or_criteria;
    std::string where;
  } cases[] = {
      {{{kName, ARC_OPS_EQ, "x", nullptr}, {kNum, ARC_OPS_EQ, "5", nullptr}},
       0,
       W("nm = 'x' AND nu = 5")},
      {{{kName, ARC_OPS_EQ, "O'Brien", nullptr}}, 0, W("nm = 'O''Brien'")},
      {{{kName, ARC_OPS_LIKE, "ABC", nullptr}}, 0, W("nm LIKE 'ABC%'")},
      {{{kName, ARC_OPS_NOT_LIKE, "ABC%", nullptr}}, 0, W("nm NOT LIKE 'ABC%'")},
      {{{kNum, ARC_OPS_IN, " 1 2  3 ", nullptr}}, 0, W("nu IN  ( 1 , 2 , 3 ) ")},
      {{{kNum, ARC_OPS_NOT_BETWEEN, "5", "9"}}, 0, W("nu NOT BETWEEN 5 AND 9")},
      {{{kNum, ARC_OPS_LT, "-7", nullptr}, {kShort, ARC_OPS_NE, "100", nullptr}},
       1,
       W("nu < -7 OR sh <> 100")},
      {{{kAmt, ARC_OPS_GE, "1.5", nullptr}}, 0, W("am >= 1.50")},
      {{{kBig, ARC_OPS_GT, "123456789012", nullptr}}, 0, W("bg > 123456789012")},
      {{{kStamp, ARC_OPS_EQ, "03/15/2024", nullptr}}, 0, W("st BETWEEN " + first + " AND " + last)},
      {{{kStamp, ARC_OPS_LE, "03/15/2024", nullptr}}, 0, W("st <= " + last)},
      {{{kStamp, ARC_OPS_BETWEEN, "03/15/2024", "03/15/2024"}},
       0,
       W("st BETWEEN " + first + " AND " + last)},
      {{{kKind, ARC_OPS_EQ, "Bean", nullptr}}, 0, W("kd = 'b'")},
      // A fixed default still restricts under OR, outside the OR group.
      {{{kName, ARC_OPS_EQ, "x", nullptr},
        {kNum, ARC_OPS_EQ, "5", nullptr},
        {kNote, ARC_OPS_EQ, "n", nullptr}},
       1,
       W("nm = 'x' OR nu = 5") + " AND  ( no = 'n' ) "},
      {{{kNote, ARC_OPS_EQ, "n", nullptr}}, 1, "WHERE       ( no = 'n' ) "},
      // The segment date goes into the reserved room ahead of the rest.
      {{{kSeg, ARC_OPS_EQ, "03/15/2024", nullptr}}, 0, "WHERE sg = " + day + " "},
      {{{kSeg, ARC_OPS_EQ, "03/15/2024", nullptr}, {kName, ARC_OPS_EQ, "x", nullptr}},
       0,
       "WHERE sg = " + day + "  AND  ( nm = 'x' ) "},
  };
  for (const Case& c : cases) {
    Clear();
    std::string what;
    for (const auto& [crit, op, v1, v2] : c.crits) {
      Set(crit, op, v1, v2);
      what += std::string(fields_[crit].name) + " " + v1 + "; ";
    }
    CsvRtn rtn = Run(c.or_criteria);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << what << rtn.Msg.ID;
    const auto s = sent();
    ASSERT_EQ(1u, s.size()) << what;
    EXPECT_EQ(c.where, s[0].sql) << what;
    EXPECT_EQ("Invoices", s[0].group);
  }
  // A field the group does not map is left out; with nothing else the group is not queried.
  map_[kBig][0] = 0xFFFF;
  Clear();
  Set(kBig, ARC_OPS_EQ, "7");
  Set(kNum, ARC_OPS_EQ, "5");
  ASSERT_EQ(CSV_RC_OKAY, Run().RC);
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ(W("nu = 5"), sent()[0].sql);
  Clear();
  Set(kBig, ARC_OPS_EQ, "7");
  EXPECT_EQ(CSV_RC_OKAY, Run().RC);
  EXPECT_TRUE(sent().empty());
  map_[kBig][0] = kBig;
  // The segment date's range is also the segment restriction; an operator open on one side
  // leaves that side at the field's limit (1 to 100000), since the archive searches only the
  // segments within the bounds.
  const int64_t d15 = Day("03/15/2024", 'D'), d20 = Day("03/20/2024", 'D');
  struct SegCase {
    CsvOp op;
    const char* v2;
    int64_t lo, hi;
  } seg_cases[] = {
      {ARC_OPS_BETWEEN, "03/20/2024", d15, d20},
      {ARC_OPS_EQ, nullptr, d15, d15},
      {ARC_OPS_GE, nullptr, d15, 100000},
      {ARC_OPS_GT, nullptr, d15, 100000},
      {ARC_OPS_LE, nullptr, 1, d15},
      {ARC_OPS_LT, nullptr, 1, d15},
      {ARC_OPS_NE, nullptr, 1, 100000},
      {ARC_OPS_NOT_BETWEEN, "03/20/2024", 1, 100000},
  };
  for (const SegCase& c : seg_cases) {
    Clear();
    Set(kSeg, c.op, "03/15/2024", c.v2);
    ASSERT_EQ(CSV_RC_OKAY, Run().RC) << c.op;
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ(c.lo, sent()[0].seg_lo) << c.op;
    EXPECT_EQ(c.hi, sent()[0].seg_hi) << c.op;
  }
}

// A choice over a date field whose aliases stand for several days matches any of them; the
// segment range spans them all, whatever the order of the aliases.
TEST_F(Search, ChoicesOverDatesMatchAnyOfTheirDays) {
  const std::string d15 = std::to_string(Day("03/15/2024", 'D'));
  const std::string d20 = std::to_string(Day("03/20/2024", 'D'));
  const std::string f15 = std::to_string(Day("03/15/2024", 'C'));
  const std::string l15 = std::to_string(Day("03/15/2024", 'C', true));
  const std::string f20 = std::to_string(Day("03/20/2024", 'C'));
  const std::string l20 = std::to_string(Day("03/20/2024", 'C', true));
  std::vector<ArcField> internal = {{.str = const_cast<char*>("03/20/2024")},
                                    {.str = const_cast<char*>("03/15/2024")}};
  std::vector<ArcField> external = {{.str = const_cast<char*>("Ides")},
                                    {.str = const_cast<char*>("Ides")}};
  char* choices[] = {const_cast<char*>("Ides")};
  for (int crit : {kSeg, kStamp}) {
    gfields_[crit].alias_num = 2;
    gfields_[crit].internal = internal.data();
    gfields_[crit].external = external.data();
    cf_.Crit[crit].Type = 'C';
    cf_.Crit[crit].NumChoices = 1;
    cf_.Crit[crit].ppChoices = choices;
  }
  struct Case {
    int crit;
    std::string where;
  } cases[] = {
      {kSeg, "WHERE  ( sg = " + d20 + " OR sg = " + d15 + " ) "},
      {kStamp,
       W(" ( st BETWEEN " + f20 + " AND " + l20 + " OR st BETWEEN " + f15 + " AND " + l15 + " ) ")},
  };
  for (const Case& c : cases) {
    Clear();
    Set(c.crit, ARC_OPS_EQ, "Ides");
    CsvRtn rtn = Run();
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ(c.where, sent()[0].sql);
    EXPECT_EQ(ARC_OPS_IN, cf_.Crit[c.crit].SearchOperator);
  }
  Clear();
  Set(kSeg, ARC_OPS_EQ, "Ides");
  ASSERT_EQ(CSV_RC_OKAY, Run().RC);
  EXPECT_EQ(Day("03/15/2024", 'D'), sent()[0].seg_lo);
  EXPECT_EQ(Day("03/20/2024", 'D'), sent()[0].seg_hi);
}

// A field searched over a pair of range fields (Big as the low end, Short as the high end)
// asks whether one value lies in a document's range; a choice standing for several values
// asks it for each, and lists and ranges of values are refused.
TEST_F(Search, RangePairFieldsAskForOneValueAtATime) {
  fields_[kBig].map_type = 2;
  map_[kBig][1] = kShort;
  Clear();
  Set(kBig, ARC_OPS_EQ, "7");
  ASSERT_EQ(CSV_RC_OKAY, Run().RC);
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ(W(" ( bg <= 7 AND sh >= 7 ) "), sent()[0].sql);
  for (CsvOp op : {ARC_OPS_IN, ARC_OPS_NOT_IN, ARC_OPS_BETWEEN, ARC_OPS_NOT_BETWEEN}) {
    Clear();
    Set(kBig, op, "5 9", "9");
    CsvRtn rtn = Run();
    EXPECT_EQ(CSV_RC_INVALID_SEARCH, rtn.RC) << op;
    EXPECT_EQ(CSV_MSG_INVALID_OPERATOR, rtn.Msg.ID) << op;
    EXPECT_EQ(kBig, invalid_.CritNum);
    EXPECT_TRUE(sent().empty());
  }
  std::vector<ArcField> internal = {{.str = const_cast<char*>("5")},
                                    {.str = const_cast<char*>("9")}};
  std::vector<ArcField> external = {{.str = const_cast<char*>("Few")},
                                    {.str = const_cast<char*>("Few")}};
  char* choices[] = {const_cast<char*>("Few")};
  gfields_[kBig].alias_num = 2;
  gfields_[kBig].internal = internal.data();
  gfields_[kBig].external = external.data();
  cf_.Crit[kBig].Type = 'C';
  cf_.Crit[kBig].NumChoices = 1;
  cf_.Crit[kBig].ppChoices = choices;
  Clear();
  Set(kBig, ARC_OPS_EQ, "Few");
  ASSERT_EQ(CSV_RC_OKAY, Run().RC);
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ(W(" (  ( bg <= 5 AND sh >= 5 )  OR  ( bg <= 9 AND sh >= 9 )  ) "), sent()[0].sql);
}

TEST_F(Search, ValueChecksNameTheCriterionAndValue) {
  struct Case {
    int crit;
    CsvOp op;
    const char *v1, *v2;
    CsvMsgID msg;
    CsvNum value_num;
  } cases[] = {
      {kNum, ARC_OPS_EQ, "", nullptr, CSV_MSG_NO_VALUES_SPECIFIED, 0},
      {kNum, ARC_OPS_BETWEEN, "", "5", CSV_MSG_ONLY_ONE_VALUE_GIVEN, 0},
      {kNum, ARC_OPS_BETWEEN, "5", "", CSV_MSG_ONLY_ONE_VALUE_GIVEN, 1},
      {kNum, ARC_OPS_BETWEEN, "9", "5", CSV_MSG_INVALID_RANGE, 1},
      {kNum, ARC_OPS_EQ, "12x", nullptr, CSV_MSG_INVALID_INTEGER, 0},
      {kNum, ARC_OPS_BETWEEN, "1", "2000000", CSV_MSG_INVALID_INTEGER, 1},
      // Its low 16 bits (5) would lie in the range.
      {kShort, ARC_OPS_EQ, "65541", nullptr, CSV_MSG_INVALID_INTEGER, 0},
      {kAmt, ARC_OPS_EQ, "1.234", nullptr, CSV_MSG_INVALID_DECIMAL, 0},
      {kAmt, ARC_OPS_EQ, "2000", nullptr, CSV_MSG_INVALID_DECIMAL, 0},
      // Not a number lies outside every range.
      {kAmt, ARC_OPS_EQ, "nan", nullptr, CSV_MSG_INVALID_DECIMAL, 0},
      {kAmt, ARC_OPS_BETWEEN, "1", "NAN", CSV_MSG_INVALID_DECIMAL, 1},
      {kStamp, ARC_OPS_EQ, "13/45/2024", nullptr, CSV_MSG_INVALID_DATE, 0},
      {kStamp, ARC_OPS_IN, "03/15/2024", nullptr, CSV_MSG_INVALID_OPERATOR, 0},
      {kStamp, ARC_OPS_LIKE, "03/15/2024", nullptr, CSV_MSG_INVALID_OPERATOR, 0},
      {kName, 0x1000, "x", nullptr, CSV_MSG_INVALID_OPERATOR, 0},
      {kName, ARC_OPS_EQ, "this text is longer than thirty", nullptr, CSV_MSG_TOO_MANY_VALUE_CHARS,
       0},
      {kKind, ARC_OPS_EQ, "Pear", nullptr, CSV_MSG_INVALID_CHOICE, 0},
  };
  for (const Case& c : cases) {
    Clear();
    Set(c.crit, c.op, c.v1, c.v2);
    invalid_ = {-1, -1};
    CsvRtn rtn = Run();
    EXPECT_EQ(CSV_RC_INVALID_SEARCH, rtn.RC) << fields_[c.crit].name << " " << c.v1;
    EXPECT_EQ(c.msg, rtn.Msg.ID) << fields_[c.crit].name << " " << c.v1;
    EXPECT_EQ(c.msg == CSV_MSG_NO_VALUES_SPECIFIED ? 0 : c.crit, invalid_.CritNum);
    EXPECT_EQ(c.value_num, invalid_.ValueNum) << fields_[c.crit].name << " " << c.v1;
    EXPECT_TRUE(sent().empty());
  }
  // An operator the criterion does not permit, and a required criterion left empty.
  Clear();
  cf_.Crit[kName].PermittedSearchOperators = ARC_OPS_EQ;
  Set(kName, ARC_OPS_LIKE, "x");
  EXPECT_EQ(CSV_MSG_INVALID_OPERATOR, Run().Msg.ID);
  Clear();
  fields_[kBig].id_info.mask = 0x1;
  Set(kName, ARC_OPS_EQ, "x");
  EXPECT_EQ(CSV_MSG_VALUE_NOT_SPECIFIED, Run().Msg.ID);
  EXPECT_EQ(kBig, invalid_.CritNum);
  fields_[kBig].id_info.mask = 0;
  // The latest word on a second criterion.
  Clear();
  Set(kNum, ARC_OPS_EQ, "L");
  Set(kBig, ARC_OPS_EQ, "l");
  EXPECT_EQ(CSV_MSG_LATEST_CANNOT_BE_USED, Run().Msg.ID);
  EXPECT_EQ(kBig, invalid_.CritNum);
}

int g_calls = 0;
CsvBool Collect(CsvFolder*, CsvHit*, CsvNum, CsvNum, CsvNum) {
  ++g_calls;
  return 1;
}
CsvBool StopAtSecond(CsvFolder*, CsvHit*, CsvNum total, CsvNum, CsvNum) { return total < 2; }
void Yield() {}

TEST_F(Search, RowsArriveAsHitsInOrderUpToTheLimit) {
  rows_ = {"first", "second", "third"};
  Clear();
  Set(kName, ARC_OPS_LIKE, "%");
  CsvRtn rtn = CsvSearchFolder(session_, &cf_, 0, 0, nullptr, &Collect, &Yield, &invalid_);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ(3, g_calls);
  // The yield callback and the handler are set around the query only.
  EXPECT_EQ(nullptr, CsGetYieldControlCallback());
  EXPECT_EQ(nullptr, pS_->Server.msg_hndlr);
  ASSERT_EQ(3, CsvGetNumHits(session_, &cf_));
  std::vector<std::string> names;
  for (CsvHit* h = CsvGetFirstHit(session_, &cf_); h != nullptr; h = CsvGetNextHit(h))
    names.push_back(vek::com::Priv(h)->pADoc->flds[kName].str);
  EXPECT_EQ(rows_, names);

  // The search callback ends the search; the hits so far stay.
  rtn = CsvSearchFolder(session_, &cf_, 0, 0, nullptr, &StopAtSecond, nullptr, &invalid_);
  EXPECT_EQ(CSV_RC_CANCEL, rtn.RC);
  EXPECT_EQ(2, CsvGetNumHits(session_, &cf_));

  def_.id_info.hits = 2;
  rtn = Run();
  EXPECT_EQ(CSV_RC_CANCEL, rtn.RC);
  EXPECT_EQ(CSV_MSG_TOO_MANY_HITS, rtn.Msg.ID);
  EXPECT_EQ(2, *static_cast<int32_t*>(rtn.Msg.pMsgData[0].pData));
  EXPECT_EQ(2, CsvGetNumHits(session_, &cf_));
}

TEST_F(Search, ClausesPastTheirRoomAreRefusedBeforeSending) {
  // In with values that together pass the 32000-byte area.
  std::string many;
  for (int i = 0; i < 4000; ++i) many += std::to_string(100000 + i) + " ";
  Clear();
  Set(kNum, ARC_OPS_IN, many.c_str());
  CsvRtn rtn = Run();
  EXPECT_EQ(CSV_RC_INVALID_SEARCH, rtn.RC);
  EXPECT_EQ(CSV_MSG_TOO_MANY_VALUE_CHARS, rtn.Msg.ID);
  EXPECT_EQ(kNum, invalid_.CritNum);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Search, CallersWhereTextRunsWithinTheSegmentDates) {
  rows_ = {"only"};
  CsvRtn rtn = CsvSearchFolderWithSQL(session_, &cf_, "WHERE nm = 'a'", "03/15/2024", "03/20/2024",
                                      nullptr, "Invoices", 0, nullptr, nullptr);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  auto s = sent();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("WHERE nm = 'a'", s[0].sql);
  EXPECT_EQ(Day("03/15/2024", 'D'), s[0].seg_lo);
  EXPECT_EQ(Day("03/20/2024", 'D'), s[0].seg_hi);
  EXPECT_EQ(1, CsvGetNumHits(session_, &cf_));

  rtn = CsvSearchFolderWithSQL(session_, &cf_, "x", "someday", "03/20/2024", nullptr, nullptr, 0,
                               nullptr, nullptr);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_INVALID_DATE, rtn.Msg.ID);
  EXPECT_STREQ("someday", static_cast<const char*>(rtn.Msg.pMsgData[0].pData));
  EXPECT_STREQ("sg", static_cast<const char*>(rtn.Msg.pMsgData[1].pData));
  EXPECT_EQ(1u, sent().size());
}

// One document of the group, by folder field.
struct Row {
  const char* nm;
  int32_t nu;
  int64_t bg;
  double am;
  int64_t st;  // seconds
  int64_t sg;  // day number
  int16_t sh;
  const char* kd;
  const char* no;
};

// The search over a table of rows that the archive runs each received WHERE text against,
// with the hit list sorted during the search by amount (descending), then name.
class TableSearch : public Search {
 protected:
  void SetUp() override {
    Search::SetUp();
    CsvSetHitlistSortDuringSearchSupported(1);
    cf_.NumSortCrit = 2;
    cf_.SortOrder[0] = {kAmt, 0};
    cf_.SortOrder[1] = {kName, 1};
    d14_ = Day("03/14/2024", 'D');
    d15_ = Day("03/15/2024", 'D');
    d20_ = Day("03/20/2024", 'D');
    t15_ = Day("03/15/2024", 'C');
    rows_in_ = {
        {"ABC", 1, 10, 1.50, t15_ + 10, d14_, 5, "a", "n"},
        {"abc", 2, 20, 2.00, t15_ - 10, d15_, 100, "b", "n"},
        {"ABd", 3, 30, 1.50, t15_ + 86399, d15_ + 1, 7, "a", "m"},
        {"O'Brien", 4, 40, 0.25, t15_ + 86400, d20_, 100, "b", "n"},
        {"x_y", 5, 50, 2.00, t15_ + 3600, d20_ + 1, 9, "a", "n"},
        {"xay", 6, 60, 3.00, t15_ - 86400, d15_, 100, "b", "m"},
        {"ABC", 7, 70, 1.50, t15_, d20_, 1, "a", "n"},
        {"Zed", 8, 80, 0.00, t15_ + 7200, d14_, 100, "a", "n"},
        {"bABC", 9, 90, 2.00, t15_ + 5, d15_ + 3, 2, "b", "n"},
        {"ABC", 10, 10, 1.50, t15_ + 10, d14_, 5, "a", "n"},
    };
    table_ = std::make_unique<comtest::SqlTable>(group_);
    for (const Row& r : rows_in_) {
      std::vector<ArcField> v(kNumFlds);
      v[kName].str = const_cast<char*>(r.nm);
      v[kNum].i = r.nu;
      v[kBig].b = r.bg;
      v[kAmt].d = r.am;
      v[kStamp].b = r.st;
      v[kSeg].i = static_cast<int32_t>(r.sg);
      v[kShort].n = r.sh;
      v[kKind].str = const_cast<char*>(r.kd);
      v[kNote].str = const_cast<char*>(r.no);
      for (int i : {kText, kAnnText, kAnnColor}) v[i].str = const_cast<char*>("");
      table_->Insert(v.data());
      table_rows_.push_back(v);
    }
  }
  void TearDown() override {
    CsvSetHitlistSortDuringSearchSupported(0);
    Search::TearDown();
  }

  // The rows `keep` selects, in the order the hit list sorts them.
  std::vector<int> Expected(const std::function<bool(const Row&)>& keep) const {
    std::vector<int> out;
    for (size_t i = 0; i < rows_in_.size(); ++i) {
      if (keep(rows_in_[i])) out.push_back(static_cast<int>(i));
    }
    Sorted(&out);
    return out;
  }
  void Sorted(std::vector<int>* rows) const {
    std::stable_sort(rows->begin(), rows->end(), [this](int a, int b) {
      const Row &x = rows_in_[a], &y = rows_in_[b];
      if (x.am != y.am) return x.am > y.am;
      return std::strcmp(x.nm, y.nm) < 0;
    });
  }
  // The rows of the hit list, by their document names.
  std::vector<int> Hits() {
    std::vector<int> out;
    for (CsvHit* h = CsvGetFirstHit(session_, &cf_); h != nullptr; h = CsvGetNextHit(h))
      out.push_back(std::atoi(vek::com::Priv(h)->pADoc->handle->name));
    return out;
  }

  std::vector<Row> rows_in_;
  int64_t d14_ = 0, d15_ = 0, d20_ = 0, t15_ = 0;
};

TEST_F(TableSearch, HitsAreTheRowsTheCriteriaMeanInSortOrder) {
  const int64_t t15 = t15_, d15 = d15_, d20 = d20_;
  auto has = [](const char* s, char c) { return std::strchr(s, c) != nullptr; };
  struct Case {
    std::vector<std::tuple<int, CsvOp, const char*, const char*>> crits;
    CsvBool or_criteria;
    std::function<bool(const Row&)> keep;
  } cases[] = {
      // The wildcard letter 'A' adds the trailing '%'; LIKE tells the cases apart.
      {{{kName, ARC_OPS_LIKE, "AB", nullptr}},
       0,
       [](const Row& r) { return std::string_view(r.nm).starts_with("AB"); }},
      {{{kName, ARC_OPS_NOT_LIKE, "%b%", nullptr}},
       0,
       [&](const Row& r) { return !has(r.nm, 'b'); }},
      // '_' is a wildcard of its own and keeps LIKE.
      {{{kName, ARC_OPS_LIKE, "x_y", nullptr}},
       0,
       [](const Row& r) { return std::strlen(r.nm) == 3 && r.nm[0] == 'x' && r.nm[2] == 'y'; }},
      {{{kName, ARC_OPS_EQ, "O'Brien", nullptr}},
       0,
       [](const Row& r) { return std::string_view(r.nm) == "O'Brien"; }},
      {{{kNum, ARC_OPS_BETWEEN, "3", "7"}, {kAmt, ARC_OPS_GE, "1.5", nullptr}},
       0,
       [](const Row& r) { return r.nu >= 3 && r.nu <= 7 && r.am >= 1.5; }},
      {{{kNum, ARC_OPS_NOT_BETWEEN, "3", "7"}},
       0,
       [](const Row& r) { return r.nu < 3 || r.nu > 7; }},
      {{{kNum, ARC_OPS_IN, "1  4 9", nullptr}},
       0,
       [](const Row& r) { return r.nu == 1 || r.nu == 4 || r.nu == 9; }},
      {{{kBig, ARC_OPS_NOT_IN, "10 50", nullptr}},
       0,
       [](const Row& r) { return r.bg != 10 && r.bg != 50; }},
      {{{kShort, ARC_OPS_NE, "100", nullptr}, {kAmt, ARC_OPS_LT, "1.5", nullptr}},
       1,
       [](const Row& r) { return r.sh != 100 || r.am < 1.5; }},
      // The fixed default restricts the OR of the others.
      {{{kShort, ARC_OPS_NE, "100", nullptr},
        {kAmt, ARC_OPS_LT, "1.5", nullptr},
        {kNote, ARC_OPS_EQ, "n", nullptr}},
       1,
       [](const Row& r) { return (r.sh != 100 || r.am < 1.5) && std::string_view(r.no) == "n"; }},
      // A day of a date-time stamp covers its first to its last second.
      {{{kStamp, ARC_OPS_EQ, "03/15/2024", nullptr}},
       0,
       [=](const Row& r) { return r.st >= t15 && r.st <= t15 + 86399; }},
      {{{kStamp, ARC_OPS_NE, "03/15/2024", nullptr}},
       0,
       [=](const Row& r) { return r.st < t15 || r.st > t15 + 86399; }},
      {{{kStamp, ARC_OPS_GT, "03/15/2024", nullptr}},
       0,
       [=](const Row& r) { return r.st > t15 + 86399; }},
      {{{kStamp, ARC_OPS_LT, "03/15/2024", nullptr}}, 0, [=](const Row& r) { return r.st < t15; }},
      // The segment date is a condition and the segment range as well.
      {{{kSeg, ARC_OPS_BETWEEN, "03/15/2024", "03/20/2024"}, {kName, ARC_OPS_LIKE, "%", nullptr}},
       0,
       [=](const Row& r) { return r.sg >= d15 && r.sg <= d20; }},
      {{{kSeg, ARC_OPS_GE, "03/15/2024", nullptr}, {kShort, ARC_OPS_EQ, "100", nullptr}},
       1,
       [=](const Row& r) { return r.sg >= d15 && r.sh == 100; }},
      {{{kKind, ARC_OPS_EQ, "Bean", nullptr}},
       0,
       [](const Row& r) { return std::string_view(r.kd) == "b"; }},
  };
  for (const Case& c : cases) {
    Clear();
    std::string what;
    for (const auto& [crit, op, v1, v2] : c.crits) {
      Set(crit, op, v1, v2);
      what += std::string(fields_[crit].name) + " " + v1 + "; ";
    }
    CsvRtn rtn = Run(c.or_criteria);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << what << rtn.Msg.ID;
    ASSERT_EQ(1u, sent().size()) << what;
    EXPECT_TRUE(sql_errors_.empty()) << what << sent()[0].sql << ": " << sql_errors_[0];
    EXPECT_EQ(Expected(c.keep), Hits()) << what << sent()[0].sql;
  }
}

TEST_F(TableSearch, CallersWhereTextRunsInTheNamedGroupWithinTheDates) {
  CsvRtn rtn =
      CsvSearchFolderWithSQL(session_, &cf_, "WHERE nu > 2 AND nm LIKE 'AB%'", "03/15/2024",
                             "03/20/2024", nullptr, "Invoices", 0, nullptr, nullptr);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  const int64_t d15 = d15_, d20 = d20_;
  EXPECT_EQ(Expected([=](const Row& r) {
              return r.nu > 2 && std::string_view(r.nm).starts_with("AB") && r.sg >= d15 &&
                     r.sg <= d20;
            }),
            Hits());
  // The caller's own format reads the dates; the hits are added to the list, each after
  // those it sorts equal with.
  std::vector<int> want = Hits();
  rtn = CsvSearchFolderWithSQL(session_, &cf_, "WHERE nu = 1", "2024-03-14", "2024-03-14",
                               "%Y-%m-%d", "Invoices", 1, nullptr, nullptr);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  const int64_t d14 = d14_;
  for (int r : Expected([=](const Row& r) { return r.nu == 1 && r.sg == d14; })) want.push_back(r);
  Sorted(&want);
  EXPECT_EQ(want, Hits());
  // Another group's name queries nothing; a malformed clause fails at the archive.
  Clear();
  rtn = CsvSearchFolderWithSQL(session_, &cf_, "WHERE nu = 1", "", "", nullptr, "Other", 0, nullptr,
                               nullptr);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC);
  EXPECT_TRUE(sent().empty());
  rtn = CsvSearchFolderWithSQL(session_, &cf_, "WHERE nm = ", "", "", nullptr, nullptr, 0, nullptr,
                               nullptr);
  EXPECT_NE(CSV_RC_OKAY, rtn.RC);
  EXPECT_EQ(1u, sql_errors_.size());
  EXPECT_EQ(0, CsvGetNumHits(session_, &cf_));
}

TEST_F(TableSearch, LatestWordKeepsTheNewestOfEachDocument) {
  // Rows 0 and 9 are one document in all but Num: the search keeps the newer (9).
  Clear();
  Set(kNum, ARC_OPS_EQ, "L");
  Set(kName, ARC_OPS_LIKE, "AB");
  CsvRtn rtn = Run();
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ(W("nm LIKE 'AB%'"), sent()[0].sql);
  // The newer row takes the place of the older among the candidates (9, 2, 6), which then
  // enter the hit list in that order: the two ABC of 1.50 keep it.
  EXPECT_EQ((std::vector<int>{9, 6, 2}), Hits());
  EXPECT_EQ(nullptr, pS_->pHitLatestFirst);
  // Without the latest word both are hits.
  Clear();
  Set(kName, ARC_OPS_LIKE, "AB");
  ASSERT_EQ(CSV_RC_OKAY, Run().RC);
  EXPECT_EQ(Expected([](const Row& r) { return std::string_view(r.nm).starts_with("AB"); }),
            Hits());
}

TEST_F(TableSearch, TextSearchAndAnnotationsTravelWithTheQuery) {
  def_.search_type = 0x48;  // annotations searched and shown
  struct Case {
    std::vector<std::tuple<int, const char*>> crits;
    std::vector<std::pair<int, std::string>> text_search;
    bool ann;
    int32_t search_color;
    int color;
    const char* ann_text;
  } cases[] = {
      {{{kText, "needle"}}, {{kText, "needle"}}, false, 0, 0, ""},
      {{{kAnnText, "urgent"}}, {}, true, 0, 0, "urgent"},
      {{{kAnnColor, "Red"}}, {}, true, 1, 3, ""},
      {{{kAnnColor, "Orange"}, {kAnnText, "late"}, {kText, "hay"}},
       {{kText, "hay"}},
       true,
       1,
       9,
       "late"},
      // A letter without a colour code searches for code 0.
      {{{kAnnColor, "Dusk"}}, {}, true, 1, 0, ""},
  };
  for (const Case& c : cases) {
    Clear();
    for (const auto& [crit, v] : c.crits) Set(crit, ARC_OPS_EQ, v);
    CsvRtn rtn = Run();
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << std::get<1>(c.crits[0]) << " " << rtn.Msg.ID;
    const auto s = sent();
    ASSERT_EQ(1u, s.size());
    // No database condition: the clause is empty and every row is a hit.
    EXPECT_EQ("", s[0].sql);
    EXPECT_EQ(c.text_search, s[0].text_search);
    EXPECT_EQ(c.ann, s[0].ann);
    if (c.ann) {
      EXPECT_EQ(c.search_color, s[0].ann_search_color);
      EXPECT_EQ(c.color, s[0].ann_color);
      EXPECT_EQ(c.ann_text, s[0].ann_text);
    }
    EXPECT_EQ('Y', s[0].ann_type);
    EXPECT_EQ(static_cast<int32_t>(rows_in_.size()), CsvGetNumHits(session_, &cf_));
  }
  // Without both search-type bits the annotation flag is off.
  def_.search_type = 0x40;
  Clear();
  Set(kName, ARC_OPS_EQ, "x");
  ASSERT_EQ(CSV_RC_OKAY, Run().RC);
  EXPECT_EQ('N', sent()[0].ann_type);
}

TEST_F(TableSearch, CancelFromAnotherThreadEndsTheSearch) {
  std::atomic<bool> arrived{false}, cancelled{false};
  on_query_ = [&] {
    arrived = true;
    // The archive works until the cancel has been given.
    for (int i = 0; i < 2000 && !cancelled; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  };
  std::thread canceller([&] {
    while (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CsvCancelOperation(session_);
    cancelled = true;
  });
  Clear();
  Set(kName, ARC_OPS_LIKE, "AB");
  CsvRtn rtn = Run();
  canceller.join();
  EXPECT_EQ(CSV_RC_CANCEL, rtn.RC);
  EXPECT_EQ(0, CsvGetNumHits(session_, &cf_));
  EXPECT_EQ(0, pS_->CancellableOperationInProgress.load());
  // The next search runs to its end.
  on_query_ = nullptr;
  rtn = Run();
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ(Expected([](const Row& r) { return std::string_view(r.nm).starts_with("AB"); }),
            Hits());
}

}  // namespace
