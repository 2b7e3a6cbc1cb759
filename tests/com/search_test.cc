// The folder search against the record server: the WHERE text each criterion and operator
// sends, the checks of the values with their messages, the rows arriving as hits in order,
// the hit limit, the clause limit, and the search with the caller's own WHERE text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "arcdate.h"
#include "com_fixture.h"

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::ComTest;
using comtest::RecordServer;

// Folder fields, each mapped to the group field of the same index.
enum Fld { kName, kNum, kBig, kAmt, kStamp, kSeg, kShort, kKind, kNote, kNumFlds };

struct Sent {
  std::string group, sql;
  int64_t seg_lo = 0, seg_hi = 0;
};

class Search : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    for (uint32_t f : {XPORT_DOC_QUERY, XPORT_DOC_QUERY1, XPORT_DOC_QUERY2}) {
      archive_.extra[f] = [this](const ArcXPortRequest& req, Answer& a) { Query(req, a); };
    }
    server_ = std::make_unique<RecordServer>(archive_.handler());
    session_ = comtest::LogOn(*server_);
    ASSERT_NE(nullptr, session_);
    pS_ = comtest::Priv(session_);
    const char* names[] = {"Name", "Num", "Big", "Amt", "Stamp", "Seg", "Short", "Kind", "Note"};
    const char* db[] = {"nm", "nu", "bg", "am", "st", "sg", "sh", "kd", "no"};
    const char types[] = {'S', 'I', 'B', 'D', 'B', 'I', 'N', 'S', 'S'};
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

  // Answers a document query with the rows of `rows_` (their Name values), in order.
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
      sent_.push_back(s);
    }
    const auto func = static_cast<ArcXPortFunc>(req.func);
    for (size_t r = 0; r < rows_.size(); ++r) {
      auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
      doc->flds = static_cast<ArcField*>(std::calloc(kNumFlds, sizeof(ArcField)));
      for (int i = 0; i < kNumFlds; ++i) {
        if (gfields_[i].type == 'S') doc->flds[i].str = strdup(i == kName ? rows_[r].c_str() : "");
      }
      doc->flds[kNum].i = static_cast<int32_t>(r);
      doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
      std::snprintf(doc->handle->name, sizeof doc->handle->name, "%d", static_cast<int>(r % 1000));
      ArcXPortResponse& resp = a.Add(func);
      resp.parms.DocQuery.appl_grp = &group_;
      resp.parms.DocQuery.doc = doc;
    }
    a.Add(func);  // the end of the rows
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
  std::mutex mu_;
  std::vector<Sent> sent_;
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
  // The segment date's range is also the segment restriction.
  Clear();
  Set(kSeg, ARC_OPS_BETWEEN, "03/15/2024", "03/20/2024");
  ASSERT_EQ(CSV_RC_OKAY, Run().RC);
  EXPECT_EQ(Day("03/15/2024", 'D'), sent()[0].seg_lo);
  EXPECT_EQ(Day("03/20/2024", 'D'), sent()[0].seg_hi);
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

}  // namespace
