// Storing and adding documents (the value checks, the file supplier), handle texts, load id
// texts, and the load search over System Log rows that an SQLite table selects by the WHERE
// text each query carries, against the record server.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com_fixture.h"
#include "sql_table.h"

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::RecordServer;

// ---- Handle texts and load ids ------------------------------------------------------------

TEST(HandleText, FieldsInOrderWithLettersMapped) {
  struct Case {
    char annot, comp;
    const char* want;
  } cases[] = {
      {'Y', 'X', "OBJ1|10|20|30|40|N|O|7|1|-2"}, {'N', 'D', "OBJ1|10|20|30|40|U|D|7|1|-2"},
      {'U', 'Z', "OBJ1|10|20|30|40|U|Z|7|1|-2"}, {'Y', '3', "OBJ1|10|20|30|40|N|3|7|1|-2"},
      {'Y', 0, "OBJ1|10|20|30|40|N|O|7|1|-2"},
  };
  for (const Case& c : cases) {
    comtest::HandMadeHit h;
    ArcDocHandle& d = *h.row->handle;
    std::strcpy(d.name, "OBJ1");
    d.off = 10;
    d.len = 20;
    d.comp_off = 30;
    d.comp_len = 40;
    d.annot = c.annot;
    d.comp_type = c.comp;
    d.rid = 7;
    d.pri_nid = 1;
    d.sec_nid = -2;
    char buf[200];
    const CsvNum n = CsvGetDocHandleString(h.get(), buf, '|');
    EXPECT_STREQ(c.want, buf);
    EXPECT_EQ(static_cast<CsvNum>(std::strlen(c.want)), n);
  }
  char buf[8] = "x";
  EXPECT_EQ(0, CsvGetDocHandleString(nullptr, buf, '|'));
}

TEST(LoadId, TextsReadOrRefused) {
  struct Case {
    const char* text;
    bool ok;
    CsvLoad want;
  } cases[] = {
      {"5-1-0-ABC-100-200", true, {5, 1, 0, "ABC", 100, 200}},
      {"5-1-0-abc-100-200", true, {5, 1, 0, "ABC", 100, 200}},
      {"12-3-4-ABCDEFGHIJK-1-2", true, {12, 3, 4, "ABCDEFGHIJK", 1, 2}},
      {"12-3-4-ABCDEFGHIJKL-1-2", false, {}},
      {"5-1-0-ABC-100-200x", false, {}},
      {"5-1-0-ABC-100-", false, {}},
      {"5-1-0--100-200", false, {}},
      {"5-32768-0-ABC-100-200", false, {}},
      {"5-1-32768-ABC-100-200", false, {}},
      {"5-1-ABC-100-200", false, {}},
      {"x-1-0-ABC-100-200", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    CsvLoad got{};
    ASSERT_EQ(c.ok, CsvLoadIDValid(c.text, &got) != 0) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(c.want.agid, got.agid) << c.text;
    EXPECT_EQ(c.want.pri_nid, got.pri_nid) << c.text;
    EXPECT_EQ(c.want.sec_nid, got.sec_nid) << c.text;
    EXPECT_STREQ(c.want.name, got.name) << c.text;
    EXPECT_EQ(c.want.start, got.start) << c.text;
    EXPECT_EQ(c.want.stop, got.stop) << c.text;
  }
}

TEST(LoadId, NodePairWithAndWithoutEnd) {
  struct Case {
    const char* text;
    bool with_end;
    bool ok;
    ArcNid pri, sec;
  } cases[] = {
      {"3-4", false, true, 3, 4}, {"3-4-", true, true, 3, 4},      {"3-4-", false, false, 0, 0},
      {"3-4", true, false, 0, 0}, {"32768-4", false, false, 0, 0}, {"3-40000", false, false, 0, 0},
      {"3", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    ArcNid pri = 0, sec = 0;
    const char* end = nullptr;
    ASSERT_EQ(c.ok, CsParseSNodeId(c.text, c.with_end ? &end : nullptr, &pri, &sec) != 0) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(c.pri, pri) << c.text;
    EXPECT_EQ(c.sec, sec) << c.text;
    if (c.with_end) {
      EXPECT_EQ('-', *end) << c.text;
    }
  }
}

// ---- The file supplier ----------------------------------------------------------------------

TEST(StoreSupplier, PiecesThenEndRewindsAndReadErrorIsNoData) {
  _CommonServerInternalServer s{};
  std::vector<char> buffer(32000);
  s.pCallbackBuffer = buffer.data();
  const std::string data(70000, 'q');
  FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::rewind(f);
  s.pFileCallback = f;
  std::vector<size_t> pieces;
  for (;;) {
    char* buf = nullptr;
    size_t len = 0;
    EXPECT_EQ(0, StoreDocCallback(&s, &buf, &len));
    if (len == 0) break;
    pieces.push_back(len);
  }
  EXPECT_EQ((std::vector<size_t>{32000, 32000, 6000}), pieces);
  EXPECT_EQ(0, std::ftell(f));  // rewound at the end
  std::fclose(f);

  // A stream that cannot be read (opened for writing only) sets its error indicator.
  FILE* w = std::fopen("/dev/null", "w");
  ASSERT_NE(nullptr, w);
  s.pFileCallback = w;
  char* buf = nullptr;
  size_t len = 1;
  EXPECT_EQ(0, StoreDocCallback(&s, &buf, &len));
  EXPECT_EQ(0u, len);
  EXPECT_NE(0, std::ferror(w));
  std::fclose(w);
}

// ---- Value checks and the load search against the record server -----------------------------

// Group fields of the stored group: num (I), name (S, 5, upper), amt (D), day (I date),
// big (B), small (N), aid (S, the application's id).
enum GFld { gNum, gName, gAmt, gDay, gBig, gSmall, gAid, gNumFlds };

class Stored : public comtest::ComTest {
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

    const char* db[] = {"num", "name", "amt", "day", "big", "small", "aid"};
    const char types[] = {'I', 'S', 'D', 'I', 'B', 'N', 'S'};
    for (int i = 0; i < gNumFlds; ++i) {
      std::strcpy(gfields_[i].db_name, db[i]);
      gfields_[i].type = types[i];
    }
    gfields_[gName].info.str.len = 5;
    gfields_[gName].info.str.s_case = 'U';
    gfields_[gAid].info.str.len = 8;
    gfields_[gAid].mask = ARC_FLD_APPL_ID;
    gfields_[gDay].qual = 'D';
    group_.agid = 5;
    std::strcpy(group_.name, "Bills");
    group_.flds_num = gNumFlds;
    group_.flds = gfields_;
    std::strcpy(appl_.name, "Text");
    appl_.alias.str = const_cast<char*>("T1");
    group_.appl_num = 1;
    group_.appls = &appl_;

    // Folder fields in reverse order of the group's, so that store and add index apart.
    for (int c = 0; c < gNumFlds; ++c) {
      const int g = gNumFlds - 1 - c;
      ArcFieldInfo& f = fields_[c];
      std::snprintf(f.name, sizeof f.name, "F%s", db[g]);
      f.type = types[g];
      map_[c][0] = static_cast<ArcIndex>(g);
      map_[c][1] = 0xFFFF;
    }
    Folder(gNum).id_info.info.i.min = -100;
    Folder(gNum).id_info.info.i.max = 100;
    Folder(gSmall).id_info.info.n.min = -9;
    Folder(gSmall).id_info.info.n.max = 9;
    Folder(gBig).id_info.info.b.min = -5;
    Folder(gBig).id_info.info.b.max = 5000000000LL;
    Folder(gAmt).id_info.info.d = {-10.5, 10.5, 2};
    ArcFieldDateInfo& dp = Folder(gDay).id_info.info.i.qual.date;
    std::strcpy(dp.def_fmt, "%Y%m%d");
    std::strcpy(dp.dspl_fmt, "%m/%d/%Y");
    dp.def = 'D';
    ArcDateType lo = 0, hi = 0;
    ASSERT_EQ(0, ArcDate_StringToDate("01/01/2000", "%m/%d/%Y", 'D', &lo, &hi));
    Folder(gDay).id_info.info.i.min = static_cast<int32_t>(lo);
    ASSERT_EQ(0, ArcDate_StringToDate("12/31/2000", "%m/%d/%Y", 'D', &lo, &hi));
    Folder(gDay).id_info.info.i.max = static_cast<int32_t>(lo);
    map_ptr_ = map_;
    def_.flds_num = gNumFlds;
    def_.flds = fields_;
    def_.appl_grp_num = 1;
    def_.appl_grps = &group_;
    def_.appl_flds = &map_ptr_;
    folder_.pArcFolder = &def_;
    folder_.pCsvFolder = &cf_;
    folder_.pServerPrimary = pS_;
    cf_.Reserved = &folder_;
    cf_.NumCrit = gNumFlds;
  }
  void TearDown() override {
    if (session_ != nullptr) CsvLogoff(session_, 0);
    server_->Stop();
    ComTest::TearDown();
  }
  ArcFieldInfo& Folder(int g) { return fields_[gNumFlds - 1 - g]; }

  void Query(const ArcXPortRequest& req, Answer& a) {
    const ArcXPortReqDocQuery& q = req.parms.DocQuery;
    const auto func = static_cast<ArcXPortFunc>(req.func);
    std::lock_guard<std::mutex> lock(mu_);
    windows_.emplace_back(q.seg != nullptr ? q.seg->val[0].b : -1,
                          q.seg != nullptr ? q.seg->val[1].b : -1);
    sqls_.push_back(q.sql != nullptr ? q.sql : "");
    if (log_ == nullptr) {
      a.Add(func, ARCCS_FAILED);
      return;
    }
    std::string err;
    const auto picked = log_->Select(q.sql, q.seg, &err);
    if (!picked) {
      errors_.push_back(err);
      a.Add(func, ARCCS_FAILED);
      return;
    }
    for (int r : *picked) {
      auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
      doc->flds = static_cast<ArcField*>(std::calloc(kLogFlds, sizeof(ArcField)));
      doc->flds[0].b = log_rows_[r].stamp;
      doc->flds[1].i = log_rows_[r].num;
      doc->flds[2].str = strdup("BOB");
      doc->flds[3].n = 1;
      doc->flds[4].str = strdup(log_rows_[r].text.c_str());
      doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
      ArcXPortResponse& resp = a.Add(func);
      resp.parms.DocQuery.appl_grp = &log_group_;
      resp.parms.DocQuery.doc = doc;
    }
    a.Add(func);
  }

  // The System Log group: time_stamp (B, the segment field), msg_num, userid, severity,
  // msg_text.
  static constexpr int kLogFlds = 5;
  struct LogRow {
    ArcDateType stamp;
    int32_t num;
    std::string text;
  };
  void LayLog(const std::vector<LogRow>& rows) {
    const char* db[] = {"time_stamp", "msg_num", "userid", "severity", "msg_text"};
    const char types[] = {'B', 'I', 'S', 'N', 'S'};
    for (int i = 0; i < kLogFlds; ++i) {
      std::strcpy(log_fields_[i].db_name, db[i]);
      log_fields_[i].type = types[i];
      log_fields_[i].info.str.len = 250;
    }
    log_fields_[0].mask = ARC_FLD_SEGMENT;
    log_group_.agid = 1;
    std::strcpy(log_group_.name, "System Log");
    log_group_.flds_num = kLogFlds;
    log_group_.flds = log_fields_;
    log_def_.appl_grp_num = 1;
    log_def_.appl_grps = &log_group_;
    log_folder_.pArcFolder = &log_def_;
    log_folder_.pServerPrimary = pS_;
    log_cf_.Reserved = &log_folder_;
    std::lock_guard<std::mutex> lock(mu_);
    log_ = std::make_unique<comtest::SqlTable>(log_group_);
    log_rows_ = rows;
    for (const LogRow& r : rows) {
      ArcField v[kLogFlds]{};
      v[0].b = r.stamp;
      v[1].i = r.num;
      v[2].str = const_cast<char*>("BOB");
      v[3].n = 1;
      v[4].str = const_cast<char*>(r.text.c_str());
      log_->Insert(v);
    }
    windows_.clear();
    sqls_.clear();
  }

  Archive archive_;
  std::unique_ptr<RecordServer> server_;
  CsvServer* session_ = nullptr;
  _CommonServerInternalServer* pS_ = nullptr;
  ArcFieldFixedInfo gfields_[gNumFlds]{};
  ArcFieldInfo fields_[gNumFlds]{};
  ArcFolAgFld map_[gNumFlds]{};
  ArcFolAgFld* map_ptr_ = nullptr;
  ArcApplGroup group_{};
  ArcAppl appl_{};
  ArcFolder def_{};
  _CommonServerInternalFolder folder_{};
  CsvFolder cf_{};

  std::mutex mu_;
  std::unique_ptr<comtest::SqlTable> log_;
  std::vector<LogRow> log_rows_;
  std::vector<std::pair<int64_t, int64_t>> windows_;
  std::vector<std::string> sqls_;
  std::vector<std::string> errors_;
  ArcFieldFixedInfo log_fields_[kLogFlds]{};
  ArcApplGroup log_group_{};
  ArcFolder log_def_{};
  _CommonServerInternalFolder log_folder_{};
  CsvFolder log_cf_{};
};

// The inserts of a result as texts ("" for none, numbers by their type).
std::vector<std::string> Inserts(const CsvRtn& rtn) {
  std::vector<std::string> out;
  for (int i = 0; i < CSV_NUM_MSG_INSERTS; ++i) {
    const CsvMsgData& m = rtn.Msg.pMsgData[i];
    char buf[64] = "";
    switch (m.Type) {
      case CSV_STRING:
        out.emplace_back(m.pData != nullptr ? static_cast<const char*>(m.pData) : "");
        continue;
      case CSV_LONG:
        std::snprintf(buf, sizeof buf, "l%d", *static_cast<const int32_t*>(m.pData));
        break;
      case CSV_SHORT:
        std::snprintf(buf, sizeof buf, "s%d", *static_cast<const int16_t*>(m.pData));
        break;
      case CSV_BIGINT:
        std::snprintf(buf, sizeof buf, "b%lld",
                      static_cast<long long>(*static_cast<const int64_t*>(m.pData)));
        break;
      case CSV_DOUBLE:
        std::snprintf(buf, sizeof buf, "d%g", *static_cast<const double*>(m.pData));
        break;
      case CSV_CONSTANT:
        std::snprintf(buf, sizeof buf, "c%zu", reinterpret_cast<uintptr_t>(m.pData));
        break;
      default:
        break;
    }
    out.emplace_back(buf);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Each bad value stored (by folder criterion) and added (by group field): the message, the
// index, and the inserts each road gives. Nothing reaches the server.
TEST_F(Stored, ValueChecksStoreAndAddSideBySide) {
  struct Case {
    int g;  // group field of the value
    const char* value;
    CsvMsgID msg;
    std::vector<std::string> store_inserts, add_inserts;
  } cases[] = {
      {gNum, "12a", CSV_MSG_INVALID_INTEGER, {}, {"12a", "num", "l-100", "l100"}},
      {gNum, "99999999999", CSV_MSG_INVALID_INTEGER, {}, {"99999999999", "num", "l-100", "l100"}},
      {gSmall, "4 ", CSV_MSG_INVALID_INTEGER, {}, {"4 ", "small", "s-9", "s9"}},
      {gBig, "1e3", CSV_MSG_INVALID_INTEGER, {}, {"1e3", "big", "b-5", "b5000000000"}},
      {gAmt,
       "1.5x",
       CSV_MSG_INVALID_DECIMAL,
       {"1.5x", "amt", "d-10.5", "d10.5", "c2"},
       {"1.5x", "amt", "d-10.5", "d10.5", "c2"}},
      {gName,
       "abcdef",
       CSV_MSG_TOO_MANY_VALUE_CHARS,
       {"abcdef", "name", "c5"},
       {"abcdef", "name", "c5"}},
      // Storing reads the storage format, adding the display format within the range.
      {gDay, "13/45/2000", CSV_MSG_INVALID_DATE, {}, {"13/45/2000", "day", "20000101", "20001231"}},
  };
  for (const Case& c : cases) {
    for (bool add : {false, true}) {
      std::vector<char*> values(gNumFlds, nullptr);
      const int index = add ? c.g : gNumFlds - 1 - c.g;
      values[index] = const_cast<char*>(c.value);
      // A date field left null fails an add: given empty unless it is the case.
      if (add && c.g != gDay) values[gDay] = const_cast<char*>("");
      CsvNum err = -1;
      CsvRtn rtn =
          add ? CsvAddDoc(session_, &cf_, "Bills", "Text", values.data(), 0, nullptr, nullptr, &err)
              : CsvStoreDoc(session_, &cf_, "Bills", "Text", values.data(), 0, nullptr, &err);
      const std::string what = std::string(add ? "add " : "store ") + c.value;
      EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC) << what;
      EXPECT_EQ(c.msg, rtn.Msg.ID) << what;
      EXPECT_EQ(index, err) << what;
      EXPECT_EQ(add ? c.add_inserts : c.store_inserts, Inserts(rtn)) << what;
      if (c.msg == CSV_MSG_INVALID_DECIMAL) {
        EXPECT_EQ(2, rtn.Msg.NumDecPoints);
      }
    }
  }
}

// Values that pass, and the edges of the date and text rules: a text of exactly `len`
// characters passes the check, an empty date added is 0, a null one fails with 39; unknown
// names are refused before any value is read.
TEST_F(Stored, NamesAndEdgesOfTheChecks) {
  struct Case {
    bool add;
    const char* group;
    const char* appl;
    int g;
    const char* value;
    CsvMsgID msg;
    std::vector<std::string> inserts;
  } cases[] = {
      {true, "Nope", "Text", gNum, "1", CSV_MSG_NO_APPL_GROUPS, {}},
      {false, "Bills", "Nope", gNum, "1", CSV_MSG_INVALID_FOLDER_NAME, {}},
      {true, "Bills", "Text", gDay, nullptr, CSV_MSG_VALUE_NOT_SPECIFIED, {"day"}},
      {true,
       "Bills",
       "Text",
       gDay,
       "01/01/1999",
       CSV_MSG_INVALID_DATE,
       {"01/01/1999", "day", "20000101", "20001231"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> values(gNumFlds, nullptr);
    const int index = c.add ? c.g : gNumFlds - 1 - c.g;
    values[index] = const_cast<char*>(c.value);
    // The day field of an add must be given unless the case is about it.
    const char* day = "06/01/2000";
    if (c.add && c.g != gDay) values[gDay] = const_cast<char*>(day);
    CsvNum err = -1;
    CsvRtn rtn =
        c.add ? CsvAddDoc(session_, &cf_, c.group, c.appl, values.data(), 0, nullptr, nullptr, &err)
              : CsvStoreDoc(session_, &cf_, c.group, c.appl, values.data(), 0, nullptr, &err);
    EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC) << c.group << c.appl;
    EXPECT_EQ(c.msg, rtn.Msg.ID) << c.group << c.appl;
    EXPECT_EQ(c.inserts, Inserts(rtn)) << c.group << c.appl;
  }
  // Accepted values reach the request layer (which this archive refuses: a failure other
  // than a value message): exactly 5 characters, an empty date added, store's storage format.
  struct Pass {
    bool add;
    std::vector<std::pair<int, const char*>> values;
  } passes[] = {
      {false, {{gName, "abcde"}, {gDay, "20000601"}, {gNum, "-7"}, {gAmt, "1.25"}}},
      {true, {{gName, "abcde"}, {gDay, ""}, {gSmall, "9"}, {gBig, "4999999999"}}},
      {true, {{gDay, "06/01/2000"}, {gAid, "T2"}}},
  };
  for (const Pass& p : passes) {
    std::vector<char*> values(gNumFlds, nullptr);
    for (const auto& [g, v] : p.values) values[p.add ? g : gNumFlds - 1 - g] = const_cast<char*>(v);
    if (p.add && values[gDay] == nullptr) values[gDay] = const_cast<char*>("");
    CsvNum err = -1;
    CsvRtn rtn =
        p.add ? CsvAddDoc(session_, &cf_, "Bills", "Text", values.data(), 0, nullptr, nullptr, &err)
              : CsvStoreDoc(session_, &cf_, "Bills", "Text", values.data(), 0, nullptr, &err);
    EXPECT_EQ(-1, err);
    EXPECT_NE(CSV_MSG_INVALID_INTEGER, rtn.Msg.ID);
    EXPECT_NE(CSV_MSG_TOO_MANY_VALUE_CHARS, rtn.Msg.ID);
    EXPECT_NE(CSV_MSG_INVALID_DATE, rtn.Msg.ID);
    EXPECT_NE(CSV_MSG_VALUE_NOT_SPECIFIED, rtn.Msg.ID);
  }
}

// The load search walks back from now: an hour, a day, then 90-day windows; the message two
// days back is found in the third window. A quote in the load name stays inside its literal.
TEST_F(Stored, LoadSearchFindsTheMessageInItsWindow) {
  const ArcDateType now = ArcDate_GetCurrent('Z');
  struct Case {
    const char* object;
    ArcDateType back;
    const char* text;
    const char* want;
    size_t window;  // the window that finds it
  } cases[] = {
      {"ABC1", 2 * 86400, "Load ok LoadId(5-1-0-ABC-100-200) rows 3", "5-1-0-ABC-100-200", 2},
      {"ABC1", 60, "LoadId(5-1-0-ABC-7-8)", "5-1-0-ABC-7-8", 0},
      {"ABC1", 3000 + 86400, "LoadId(5-1-0-ABC-9-9)", "5-1-0-ABC-9-9", 1},
      {"O'B1", 100 * 86400, "LoadId(5-1-0-O'B-1-2)", "5-1-0-O'B-1-2", 3},
  };
  for (const Case& c : cases) {
    LayLog({{now - c.back, 87, c.text},
            {now - 30, 87, "LoadId(5-1-0-ABD-1-1)"},
            {now - 40, 12, std::string("LoadId(5-1-0-") + c.object + ")"}});
    comtest::HandMadeHit h;
    std::strcpy(h.row->handle->name, c.object);
    h.row->handle->pri_nid = 1;
    h.row->handle->sec_nid = 0;
    char out[500] = "junk";
    CsvRtn rtn = CsvGetLoadIDString(session_, &log_cf_, h.get(), out);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << c.object << " " << rtn.Msg.ID;
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
    EXPECT_STREQ(c.want, out) << c.object;
    ASSERT_EQ(c.window + 1, windows_.size()) << c.object;
    // The windows as the clock gives them: each ends a second before the previous start.
    const int64_t end0 = windows_[0].second;
    EXPECT_GE(end0, now);
    EXPECT_LE(end0, now + 5);
    int64_t start = end0 - 3600, end = end0;
    for (size_t w = 0; w < windows_.size(); ++w) {
      EXPECT_EQ(start, windows_[w].first) << c.object << " window " << w;
      EXPECT_EQ(end, windows_[w].second) << c.object << " window " << w;
      char tail[96];
      std::snprintf(tail, sizeof tail, " AND time_stamp BETWEEN %lld AND %lld",
                    static_cast<long long>(start), static_cast<long long>(end));
      EXPECT_NE(std::string::npos, sqls_[w].find(tail)) << sqls_[w];
      end = start - 1;
      start = end - (w == 0 ? 86400 : 7776000);
    }
    EXPECT_EQ(0u, sqls_[0].find("WHERE msg_num IN ( 87, 88 ) AND msg_text LIKE '%LoadId(5-1-0-"))
        << sqls_[0];
  }
}

// Nothing found: every window down to the first second is searched, and the text is empty.
TEST_F(Stored, LoadSearchWithoutMessageEndsAtTheFirstSecond) {
  LayLog({{5, 87, "LoadId(5-1-0-ZZZ-1-1)"}});
  comtest::HandMadeHit h;
  std::strcpy(h.row->handle->name, "ABC1");
  h.row->handle->pri_nid = 1;
  char out[500] = "junk";
  CsvRtn rtn = CsvGetLoadIDString(session_, &log_cf_, h.get(), out);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC);
  EXPECT_STREQ("", out);
  ASSERT_GE(windows_.size(), 3u);
  EXPECT_EQ(1, windows_.back().first);
  EXPECT_LE(windows_[windows_.size() - 2].first, 788943599);
  EXPECT_GT(windows_[windows_.size() - 3].first, 788943599);
  // A failing query ends the search with its failure.
  {
    std::lock_guard<std::mutex> lock(mu_);
    log_.reset();
  }
  rtn = CsvGetLoadIDString(session_, &log_cf_, h.get(), out);
  EXPECT_NE(CSV_RC_OKAY, rtn.RC);
  EXPECT_STREQ("", out);
}

// A hit of the stored group made from a new row named `object` on node `nid`, in the
// folder's list.
CsvHit* MakeHit(_CommonServerInternalServer* pS, _CommonServerInternalFolder* f, ArcApplGroup* g,
                const char* object, ArcNid nid) {
  ArcDoc* row = nullptr;
  EXPECT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(g, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
  std::strcpy(row->handle->name, object);
  row->handle->pri_nid = nid;
  return CsvRecreateHit(pS, f, row, 0, 1 << 30);
}

// A delete goes to the server with the hit's group and row; the hit leaves the list only
// when the server took the delete.
TEST_F(Stored, DeleteRemovesTheHitOnlyAfterTheServerDeleted) {
  ArcCS answer = ARCCS_OKAY;
  archive_.extra[XPORT_DOC_DELETE] = [&answer](const ArcXPortRequest& req, Answer& a) {
    a.Add(static_cast<ArcXPortFunc>(req.func), answer);
  };
  ASSERT_NE(nullptr, CsAllocateHitInfo(pS_, &folder_));
  CsvHit* keep = MakeHit(pS_, &folder_, &group_, "KEEP1", 1);
  CsvHit* gone = MakeHit(pS_, &folder_, &group_, "GONE1", 1);
  ASSERT_NE(nullptr, keep);
  ASSERT_NE(nullptr, gone);
  answer = ARCCS_FAILED;
  CsvRtn rtn = CsvDeleteDoc(session_, &cf_, gone);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(2, CsvGetNumHits(session_, &cf_));
  answer = ARCCS_OKAY;
  rtn = CsvDeleteDoc(session_, &cf_, gone);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ(1, CsvGetNumHits(session_, &cf_));
  EXPECT_EQ(keep, CsvGetFirstHit(session_, &cf_));
  const ArcXPortRequest* r = server_->Last(XPORT_DOC_DELETE);
  ASSERT_NE(nullptr, r);
  ASSERT_NE(nullptr, r->parms.DocDelete.appl_grp);
  EXPECT_EQ(5, r->parms.DocDelete.appl_grp->agid);
  ASSERT_NE(nullptr, r->parms.DocDelete.doc);
  EXPECT_STREQ("GONE1", r->parms.DocDelete.doc->handle->name);
  CsDestroyHits(pS_, &folder_);
  CsDestroyHitInfo(pS_, &folder_);
}

// Nothing to fetch makes no request: an empty list, a list of large objects only (their
// object names hold '$'), a hit function that supplies none.
TEST_F(Stored, RetrievalWithNothingToFetchMakesNoRequest) {
  ASSERT_NE(nullptr, CsAllocateHitInfo(pS_, &folder_));
  ASSERT_NE(nullptr, MakeHit(pS_, &folder_, &group_, "LO$1", 1));
  ASSERT_NE(nullptr, MakeHit(pS_, &folder_, &group_, "A$B", 2));
  auto none = [](CsvServer*, CsvHit** hit) { *hit = nullptr; };
  auto handle = [](CsvServer*, CsvHit*, uint32_t, uint32_t) { return 0; };
  auto data = [](CsvServer*, char*, uint32_t) -> CsvBool { return 1; };
  EXPECT_TRUE(CsvIsLargeObject(CsvGetFirstHit(session_, &cf_)));
  CsvRtn rtn = CsvDocRetrieve(session_, CsvGetFirstHit(session_, &cf_), nullptr, handle, data);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC);
  rtn = CsvDocRetrieve(session_, nullptr, none, handle, data);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC);
  rtn = CsvDocRetrieve(session_, nullptr, nullptr, handle, data);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC);
  EXPECT_EQ(nullptr, server_->Last(XPORT_DOC_BULK_PROCESS));
  EXPECT_EQ(nullptr, server_->Last(XPORT_DOC_BULK_PROCESS1));
  CsDestroyHits(pS_, &folder_);
  CsDestroyHitInfo(pS_, &folder_);
}

// A store of a small file and an added row over its data, over the wire: the header carries the
// checked values (the application's id from its alias, the text folded to upper case, the date in
// the storage format) and the compression letters; a file that cannot be read fails the store.
TEST_F(Stored, StoreAndAddSendTheCheckedValuesAndAFileReadErrorFails) {
  for (uint32_t f : {XPORT_DOC_ADD, XPORT_DOC_ADD1, XPORT_DOC_ADD2}) {
    archive_.extra[f] = [](const ArcXPortRequest& req, Answer& a) {
      ArcXPortResponse& r = a.Add(static_cast<ArcXPortFunc>(req.func));
      std::strcpy(r.parms.DocAdd.hndl.name, "1FAA1");
    };
  }
  appl_.doc_comp_type = 'O';
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  std::fputs("the document", file);
  std::vector<char*> values(gNumFlds, nullptr);
  values[gNumFlds - 1 - gName] = const_cast<char*>("abc");
  values[gNumFlds - 1 - gDay] = const_cast<char*>("20000601");
  values[gNumFlds - 1 - gNum] = const_cast<char*>("-7");
  CsvNum err = -1;
  CsvRtn rtn = CsvStoreDoc(session_, &cf_, "Bills", "Text", values.data(), 1, file, &err);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  std::fclose(file);
  const ArcXPortRequest* r = nullptr;
  for (uint32_t f : {XPORT_DOC_ADD, XPORT_DOC_ADD1, XPORT_DOC_ADD2}) {
    for (const auto& q : server_->Received()) {
      if (static_cast<uint32_t>(q->func) == f && q->parms.DocAdd.doc != 0) r = q.get();
    }
  }
  ASSERT_NE(nullptr, r);
  const ArcXPortDocAddHeader& h = r->parms.DocAdd.u.Header;
  EXPECT_EQ('N', h.comp_type);
  EXPECT_EQ('O', h.new_comp_type);
  EXPECT_NE(0, h.is_func);
  ASSERT_NE(nullptr, h.list);
  const ArcField* v = h.list->doc.flds;
  ASSERT_NE(nullptr, v);
  EXPECT_STREQ("ABC", v[gName].str);
  EXPECT_STREQ("T1", v[gAid].str);
  EXPECT_EQ(-7, v[gNum].i);
  ArcDateType day = 0, hi = 0;
  ASSERT_EQ(0, ArcDate_StringToDate("06/01/2000", "%m/%d/%Y", 'D', &day, &hi));
  EXPECT_EQ(day, v[gDay].i);

  // A second row over the same data: the hit's handle names it and no data travel.
  comtest::HandMadeHit stored;
  std::strcpy(stored.row->handle->name, "1FAA1");
  stored.row->handle->off = 64;
  std::vector<char*> row(gNumFlds, nullptr);
  row[gDay] = const_cast<char*>("06/02/2000");
  row[gName] = const_cast<char*>("Second");
  rtn = CsvAddDoc(session_, &cf_, "Bills", "Text", row.data(), 0, nullptr, stored.get(), &err);
  EXPECT_EQ(CSV_MSG_TOO_MANY_VALUE_CHARS, rtn.Msg.ID);  // six characters
  row[gName] = const_cast<char*>("Secnd");
  rtn = CsvAddDoc(session_, &cf_, "Bills", "Text", row.data(), 0, nullptr, stored.get(), &err);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  const ArcXPortRequest* second = nullptr;
  for (const auto& q : server_->Received()) {
    const uint32_t f = static_cast<uint32_t>(q->func);
    if ((f == XPORT_DOC_ADD || f == XPORT_DOC_ADD1 || f == XPORT_DOC_ADD2) && q->parms.DocAdd.doc)
      second = q.get();
  }
  ASSERT_NE(r, second);
  ASSERT_NE(nullptr, second);
  const ArcXPortDocAddHeader& h2 = second->parms.DocAdd.u.Header;
  EXPECT_EQ(0, h2.is_func);
  ASSERT_NE(nullptr, h2.handle);
  EXPECT_STREQ("1FAA1", h2.handle->name);
  EXPECT_EQ(64u, h2.handle->off);
  ASSERT_NE(nullptr, h2.list);
  EXPECT_STREQ("SECND", h2.list->doc.flds[gName].str);

  // A stream open for writing only cannot be read: the store fails instead of storing a
  // document cut short.
  FILE* unreadable = std::fopen("/dev/null", "w");
  ASSERT_NE(nullptr, unreadable);
  rtn = CsvStoreDoc(session_, &cf_, "Bills", "Text", values.data(), 0, unreadable, &err);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  std::fclose(unreadable);
}

}  // namespace
