// Hit operations and folder details that ask the server, against the record server: index
// value updates with their validation messages, one criterion changed, the object server of
// a hit, permission entries, the three exports to a second server, and folders built from an
// application group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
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

// The same index addresses gfields_, fields_, cf_.Crit, map_ and the flds of a row, because SetUp
// maps folder field i to group field i. A new entry needs its type letter at the same place in
// types[] of SetUp, and kNumFlds has to stay last, since it sizes the arrays.
enum Fld { kName, kNum, kShort, kBig, kAmt, kDay, kAppl, kNumFlds };

// What the server side saw of one document update. The values are copied out of the request, so a
// test can compare them after the request itself is gone.
struct Update {
  int32_t orig_num = 0, new_num = 0;
  std::string new_name;
};

// Builds by hand a folder of seven fields over one application group and attaches it to a live
// session, so the client calls can be run without a folder fetched from the server. The tests
// change these plain structures directly before a call.
class HitServer : public ComTest {
 protected:
  // The update handler goes into archive_ before the server starts. Tests add further entries to
  // archive_.extra afterwards and count on the running server using them.
  void SetUp() override {
    ComTest::SetUp();
    archive_.extra[XPORT_DOC_UPDATE] = [this](const ArcXPortRequest& req, Answer& a) {
      const ArcXPortReqDocUpdate& u = req.parms.DocUpdate;
      // The handler appends under the lock. The tests read updates_ without it, which holds only
      // because they do so after CsvUpdateDoc has returned.
      std::lock_guard<std::mutex> lock(mu_);
      Update rec;
      rec.orig_num = u.orig_doc->flds[kNum].i;
      rec.new_num = u.upd_doc->flds[kNum].i;
      rec.new_name = u.upd_doc->flds[kName].str != nullptr ? u.upd_doc->flds[kName].str : "";
      updates_.push_back(rec);
      // The code is read when the request arrives, so a test can let one update pass and have the
      // next one refused by setting update_rc_ in between.
      a.Add(req.func, update_rc_);
    };
    server_ = std::make_unique<RecordServer>(archive_.handler());
    session_ = comtest::LogOn(*server_);
    ASSERT_NE(nullptr, session_);
    pS_ = comtest::Priv(session_);
    // In the order of Fld. kNum and kDay are both 'I', and only the qualifier set further down
    // makes kDay a date.
    const char types[] = {'S', 'I', 'N', 'B', 'D', 'I', 'S'};
    for (int i = 0; i < kNumFlds; ++i) {
      ArcFieldFixedInfo& g = gfields_[i];
      std::snprintf(g.db_name, sizeof g.db_name, "db%d", i);
      g.type = types[i];
      // Ten characters, here and in MaxEntryChars below, is the border the tests use: "abcdefghij"
      // has 10 and passes, "abcdefghijk" has 11 and is refused.
      g.info.str.len = 10;
      ArcFieldInfo& f = fields_[i];
      std::snprintf(f.name, sizeof f.name, "F%d", i);
      f.type = types[i];
      f.map_type = 1;
      // For the integer fields this range is what a message reports, not what an update is held
      // to: 32767 is accepted for kShort although the maximum here is 100.
      f.id_info.info.i.min = -100;
      f.id_info.info.i.max = 100;
      map_[i][0] = static_cast<ArcIndex>(i);
      // 0xFFFF stands for no group field. Asking for the second mapping of a field therefore gives
      // -1, and a field whose first slot holds it has no mapping at all.
      map_[i][1] = 0xFFFF;
      cf_.Crit[i].MaxEntryChars = 10;
    }
    // Makes the stored text upper case: an update with "new" ends up as "NEW", both in the request
    // and in the hit.
    gfields_[kName].info.str.s_case = 'U';
    gfields_[kAppl].mask = ARC_FLD_APPL_ID;
    // The 64-bit and decimal fields keep their range in their own members of info, so these are
    // set after the loop has written the 32-bit one. The last value of the decimal range is the
    // number of decimals, 2.
    fields_[kBig].id_info.info.b = {-5, 5, {}};
    fields_[kAmt].id_info.info.d = {0.5, 99.5, 2};
    gfields_[kDay].qual = fields_[kDay].qual = 'D';
    ArcFieldDateInfo& d = fields_[kDay].id_info.info.i.qual.date;
    // The two formats differ on purpose, so a mix-up shows. Typed values are read in dspl_fmt,
    // while the bounds in messages and the default values are written in def_fmt.
    std::strcpy(d.dspl_fmt, "%Y-%m-%d");
    std::strcpy(d.def_fmt, "%d.%m.%Y");
    d.def = 'D';
    ArcDateType lo = 0, hi = 0;
    ASSERT_EQ(0, ArcDate_StringToDate("2030-12-31", "%Y-%m-%d", 'D', &lo, &hi));
    // The smallest day is 0, but a day 0 is stored and shown as 1. The date checks in the tests
    // below rest on this pair of values.
    fields_[kDay].id_info.info.i.min = 0;
    fields_[kDay].id_info.info.i.max = static_cast<int32_t>(hi);
    // The ids set here, 5001, 8 and 12 for group, storage set and folder, come back in the
    // requests and are compared there.
    group_.agid = 5001;
    std::strcpy(group_.name, "Invoices");
    group_.sid = 8;
    group_.flds_num = kNumFlds;
    group_.flds = gfields_;
    group_.appl_num = 1;
    group_.appls = &appl_;
    appl_.aid = 3;
    // appl_flds holds one map per application group, so with a single group a pointer to map_ptr_
    // serves as the whole array.
    map_ptr_ = map_;
    def_.fid = 12;
    std::strcpy(def_.name, "Bills");
    def_.flds_num = kNumFlds;
    def_.flds = fields_;
    def_.appl_grp_num = 1;
    def_.appl_grps = &group_;
    def_.appl_flds = &map_ptr_;
    def_.id_info.hits = -1;
    folder_.pArcFolder = &def_;
    folder_.pCsvFolder = &cf_;
    folder_.pServerPrimary = pS_;
    // cf_ and folder_ point at each other, as the calls take the one and work on the other. Both
    // links are needed before a call gets &cf_.
    cf_.Reserved = &folder_;
    cf_.NumCrit = kNumFlds;
    info_ = CsAllocateHitInfo(pS_, &folder_);
  }
  // Hits and hit information are released through pS_, which belongs to the session, so they go
  // before the logoff. The server stops after it, so that it is still there while the session
  // closes.
  void TearDown() override {
    CsvFolderPermsFree(&cf_);
    CsDestroyHits(pS_, &folder_);
    CsDestroyHitInfo(pS_, &folder_);
    CsvLogoff(session_, 0);
    server_->Stop();
    ComTest::TearDown();
  }

  // Makes a row shaped by group_ with the name N<num>, the number in kNum and "old" in kName, and
  // turns it into a hit of the folder. The row is not freed here; the tests drop their hits
  // through CsDestroyHits.
  CsvHit* Add(int32_t num) {
    ArcDoc* row = nullptr;
    EXPECT_EQ(ARCCS_OKAY,
              ArcCS_DocAllocate(&group_, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
    std::snprintf(row->handle->name, sizeof row->handle->name, "N%d", num);
    row->flds[kNum].i = num;
    std::strcpy(row->flds[kName].str, "old");
    return CsvRecreateHit(pS_, &folder_, row, 0, info_->NumHits);
  }
  ArcDoc* Row(CsvHit* h) { return vek::com::Priv(h)->pADoc; }
  // Fits only inserts whose pData points at text. A CSV_CONSTANT insert carries its number in the
  // pointer itself, and numeric inserts point at a value of their own width.
  const char* InsertText(const CsvRtn& r, int i) {
    return static_cast<const char*>(r.Msg.pMsgData[i].pData);
  }

  // Declared before server_, as are the mutex, the list and the return code below. Members are
  // destroyed in reverse order, so what the handler uses outlives the server that calls it.
  Archive archive_;
  std::mutex mu_;
  std::vector<Update> updates_;
  ArcCS update_rc_ = ARCCS_OKAY;
  std::unique_ptr<RecordServer> server_;
  CsvServer* session_ = nullptr;
  _CommonServerInternalServer* pS_ = nullptr;
  ArcFieldFixedInfo gfields_[kNumFlds]{};
  ArcFieldInfo fields_[kNumFlds]{};
  ArcFolAgFld map_[kNumFlds];
  ArcFolAgFld* map_ptr_ = nullptr;
  ArcAppl appl_{};
  ArcApplGroup group_{};
  ArcFolder def_{};
  _CommonServerInternalFolder folder_{};
  CsvFolder cf_{};
  _CommonServerInternalHitInfo* info_ = nullptr;
};

// Each case updates one field of a fresh hit. The message depends on the kind of field, and a
// refusal names the value and the field that caused it.
TEST_F(HitServer, UpdateValuesAreCheckedAsTheCLibraryReadsThem) {
  struct Case {
    int field;
    const char* value;
    CsvMsgID msg;  // CSV_MSG_NO_MESSAGE: accepted
  };
  // The integers sit at the edges of their width: 2147483648 is one above the 32-bit maximum.
  // "0x10" fails for an integer, because base 10 stops at the x, yet passes for a decimal, because
  // strtod reads hexadecimal as 16. "1e999" overflows, and "1,5" stops at the comma. The last two
  // dates are one day past the folder's maximum and a text in the wrong format.
  const Case cases[] = {
      {kNum, "12", CSV_MSG_NO_MESSAGE},
      {kNum, "12 \t", CSV_MSG_NO_MESSAGE},
      {kNum, " +12", CSV_MSG_NO_MESSAGE},
      {kNum, "-2147483648", CSV_MSG_NO_MESSAGE},
      {kNum, "2147483648", CSV_MSG_INVALID_INTEGER},
      {kNum, "12x", CSV_MSG_INVALID_INTEGER},
      {kNum, "", CSV_MSG_INVALID_INTEGER},
      {kNum, "0x10", CSV_MSG_INVALID_INTEGER},
      {kShort, "32767", CSV_MSG_NO_MESSAGE},
      {kShort, "-32769", CSV_MSG_INVALID_INTEGER},
      {kBig, "-9223372036854775808", CSV_MSG_NO_MESSAGE},
      {kBig, "9223372036854775808", CSV_MSG_INVALID_INTEGER},
      {kAmt, "1e3", CSV_MSG_NO_MESSAGE},
      {kAmt, "0x10 ", CSV_MSG_NO_MESSAGE},
      {kAmt, "1e999", CSV_MSG_INVALID_DECIMAL},
      {kAmt, "1,5", CSV_MSG_INVALID_DECIMAL},
      {kName, "abcdefghij", CSV_MSG_NO_MESSAGE},
      {kName, "abcdefghijk", CSV_MSG_TOO_MANY_VALUE_CHARS},
      {kDay, "1970-01-01", CSV_MSG_NO_MESSAGE},
      {kDay, "2030-12-31", CSV_MSG_NO_MESSAGE},
      {kDay, "2031-01-01", CSV_MSG_INVALID_DATE},
      {kDay, "31/12/2030", CSV_MSG_INVALID_DATE},
  };
  for (const Case& c : cases) {
    CsvHit* h = Add(1);
    int field = c.field;
    char* value = const_cast<char*>(c.value);
    // Preset to a value that is no index, so the check after an accepted update proves that the
    // call left it alone.
    CsvNum err = -1;
    const CsvRtn r = CsvUpdateDoc(session_, &cf_, &h, 1, &field, &value, &err);
    if (c.msg == CSV_MSG_NO_MESSAGE) {
      EXPECT_EQ(CSV_RC_OKAY, r.RC) << c.value << " " << r.Msg.ID;
      EXPECT_EQ(-1, err);
      continue;
    }
    EXPECT_EQ(CSV_RC_MISC_ERROR, r.RC) << c.value;
    EXPECT_EQ(c.msg, r.Msg.ID) << c.value;
    // The position within the list of updated fields, not the field number. One field is passed
    // per call, so it is 0 whatever c.field is.
    EXPECT_EQ(0, err) << c.value;
    EXPECT_STREQ(c.value, InsertText(r, 0)) << c.value;
    // The second insert is the column name from the group, such as "db1", not the folder field's
    // name "F1".
    EXPECT_STREQ(gfields_[c.field].db_name, InsertText(r, 1)) << c.value;
  }
  CsDestroyHits(pS_, &folder_);
}

// The C library is the oracle: a number is taken exactly where strtoll (base 10) or strtod
// reads all of it but trailing white space, within the field's width.
TEST_F(HitServer, NumbersAreTakenWhereTheCLibraryTakesThem) {
  // The texts part the readers from each other. "1e3" is 1000 to strtod, but strtoll stops at the
  // e, so the integer fields refuse it. "- 7" gives no number at all, because a blank may stand
  // before the sign but not after it.
  const char* texts[] = {"7",
                         "-7",
                         "+7",
                         " 7",
                         "7 ",
                         "7x",
                         "",
                         "0x7",
                         "1e3",
                         "-32768",
                         "32768",
                         "2147483647",
                         "-2147483649",
                         "inf",
                         "nan",
                         ".5",
                         "5.",
                         "1e400",
                         "9223372036854775808",
                         "\t9\n",
                         "- 7",
                         "07"};
  struct Target {
    int field;
    long long lo, hi;  // lo > hi: a decimal
  };
  // The bounds are those of the storage width, not the folder's -100 to 100. The last entry has
  // them reversed, which picks the strtod branch.
  const Target targets[] = {{kShort, INT16_MIN, INT16_MAX},
                            {kNum, INT32_MIN, INT32_MAX},
                            {kBig, LLONG_MIN, LLONG_MAX},
                            {kAmt, 1, 0}};
  for (const Target& t : targets) {
    for (const char* text : texts) {
      char* end = nullptr;
      errno = 0;
      // Both branches first judge the number itself, then the loop after them walks over the rest
      // of the text and drops the claim at the first character that is not white space: "7 " stays
      // taken, "7x" does not.
      bool want = false;
      if (t.lo > t.hi) {
        const double v = std::strtod(text, &end);
        // Overflow is told by ERANGE together with an infinite result. "inf" is infinite without
        // ERANGE and so is taken, while "1e400" is refused.
        want = end != text && !(errno == ERANGE && std::isinf(v));
      } else {
        const long long v = std::strtoll(text, &end, 10);
        want = end != text && errno != ERANGE && v >= t.lo && v <= t.hi;
      }
      while (want && *end != '\0') want = std::isspace(static_cast<unsigned char>(*end++)) != 0;
      CsvHit* h = Add(1);
      int field = t.field;
      char* value = const_cast<char*>(text);
      CsvNum err = -1;
      const CsvRtn r = CsvUpdateDoc(session_, &cf_, &h, 1, &field, &value, &err);
      EXPECT_EQ(want, r.RC == CSV_RC_OKAY) << t.field << " '" << text << "'";
      // The stored number is compared for the three integer fields, each read from the member of
      // its width. For decimals only the acceptance is checked.
      if (want && t.lo <= t.hi) {
        const long long v = std::strtoll(text, nullptr, 10);
        const ArcField& got = Row(h)->flds[t.field];
        EXPECT_EQ(v, t.field == kShort ? got.n : (t.field == kNum ? got.i : got.b)) << text;
      }
    }
  }
  CsDestroyHits(pS_, &folder_);
}

// The first two inserts are the value and the field; those from index 2 on describe the limit and
// change with the field type. One hit serves for all calls, since none of them is accepted.
TEST_F(HitServer, ValidationMessagesCarryTheirInserts) {
  CsvHit* h = Add(1);
  CsvNum err = -1;
  auto update = [&](std::vector<int> fields, std::vector<const char*> values) {
    std::vector<char*> v;
    for (const char* t : values) v.push_back(const_cast<char*>(t));
    return CsvUpdateDoc(session_, &cf_, &h, static_cast<int>(fields.size()), fields.data(),
                        v.data(), &err);
  };
  // The first value is good and the other two are bad. Checking stops at the first bad one, so the
  // error index is 1 and the message is about the length, not about the "x" at index 2.
  CsvRtn r = update({kNum, kName, kNum}, {"5", "abcdefghijk", "x"});
  EXPECT_EQ(CSV_MSG_TOO_MANY_VALUE_CHARS, r.Msg.ID);
  EXPECT_EQ(1, err);
  EXPECT_EQ(CSV_CONSTANT, r.Msg.pMsgData[2].Type);
  // The limit is the pointer value itself, so it must be cast and not followed.
  EXPECT_EQ(10u, reinterpret_cast<uintptr_t>(r.Msg.pMsgData[2].pData));
  r = update({kShort}, {"40000"});
  EXPECT_EQ(CSV_MSG_INVALID_INTEGER, r.Msg.ID);
  // The insert type follows the field's width, and pData points at a value of that width, although
  // the folder keeps the bounds of a 16-bit field as 32-bit numbers.
  EXPECT_EQ(CSV_SHORT, r.Msg.pMsgData[2].Type);
  EXPECT_EQ(-100, *static_cast<int16_t*>(r.Msg.pMsgData[2].pData));
  EXPECT_EQ(100, *static_cast<int16_t*>(r.Msg.pMsgData[3].pData));
  r = update({kNum}, {"x"});
  EXPECT_EQ(CSV_LONG, r.Msg.pMsgData[2].Type);
  EXPECT_EQ(-100, *static_cast<int32_t*>(r.Msg.pMsgData[2].pData));
  r = update({kBig}, {"x"});
  EXPECT_EQ(CSV_BIGINT, r.Msg.pMsgData[3].Type);
  EXPECT_EQ(5, *static_cast<int64_t*>(r.Msg.pMsgData[3].pData));
  r = update({kAmt}, {"x"});
  EXPECT_EQ(CSV_MSG_INVALID_DECIMAL, r.Msg.ID);
  // The number of decimals is given twice, in NumDecPoints and as a constant insert after the two
  // bounds.
  EXPECT_EQ(2, r.Msg.NumDecPoints);
  EXPECT_EQ(99.5, *static_cast<double*>(r.Msg.pMsgData[3].pData));
  EXPECT_EQ(CSV_CONSTANT, r.Msg.pMsgData[4].Type);
  EXPECT_EQ(2u, reinterpret_cast<uintptr_t>(r.Msg.pMsgData[4].pData));
  r = update({kDay}, {"2031-01-01"});
  EXPECT_EQ(CSV_MSG_INVALID_DATE, r.Msg.ID);
  char lo[ARCDATE_STRING_SIZE], hi[ARCDATE_STRING_SIZE];
  // The lower bound is written from day 1 although the folder's minimum is 0, in line with how the
  // earliest day is stored. Both bounds appear in def_fmt, not in the format the value was typed
  // in.
  ArcDate_DateToString(lo, 1, "%d.%m.%Y", 'D');
  ArcDate_DateToString(hi, fields_[kDay].id_info.info.i.max, "%d.%m.%Y", 'D');
  EXPECT_STREQ(lo, InsertText(r, 2));
  EXPECT_STREQ(hi, InsertText(r, 3));
  EXPECT_EQ(CSV_STRING, r.Msg.pMsgData[2].Type);
  // All values are checked before anything is sent, so no refused call reached the server, and the
  // hit list is as it was.
  EXPECT_TRUE(updates_.empty());
  EXPECT_EQ(1, info_->NumHits);
}

TEST_F(HitServer, AnAcceptedUpdateReplacesTheHitInPlace) {
  // Hits from a sorted search (the division pointers in use), then the update of the hit a
  // division pointer stands on, then more sorted insertions.
  g_Csv.HitlistSortDuringSearchSupported = 1;
  // The sort order and the callback fields below put the session in the state of a running search,
  // so feed can call DocQueryCallback directly and have each row inserted by kNum, ascending.
  cf_.NumSortCrit = 1;
  cf_.SortOrder[0] = {kNum, 1};
  pS_->pFolderCallback = &folder_;
  pS_->pCallbackApplGroup = &group_;
  pS_->CallbackAg = 0;
  pS_->ApplCritNum = kAppl;
  struct Item {
    int32_t num;
    std::string name;
  };
  std::vector<Item> want;
  // Feeds one row and notes it in want in order of arrival, which later settles the order of equal
  // numbers. An ASSERT in here leaves only the lambda, not the test.
  auto feed = [&](int32_t num, const std::string& name) {
    ArcDoc* row = nullptr;
    ASSERT_EQ(ARCCS_OKAY,
              ArcCS_DocAllocate(&group_, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
    row->flds[kNum].i = num;
    std::strcpy(row->flds[kName].str, "old");
    vek::com::CopyField(row->handle->name, name.c_str());
    ASSERT_EQ(0, DocQueryCallback(pS_, row));
    want.push_back({num, name});
  };
  // The numbers are 0, 2, 4 up to 78. Rising order makes the index in want equal to the place in
  // the list, and the gaps leave room for old_num + 1 without moving the hit.
  for (int i = 0; i < 40; ++i) feed(i * 2, "N" + std::to_string(i));
  ASSERT_TRUE(info_->DivValid);
  CsvHit* h = &info_->pHitDiv[3]->UserHit;
  // Counted from 0: the walk below takes that many steps from the first hit to reach it.
  const int32_t place = info_->HitNumDiv[3];
  const int32_t old_num = Row(h)->flds[kNum].i;
  const std::string name = Row(h)->handle->name;
  // A mark to show that the caller's own pointer is carried over to the replacement hit.
  h->pUserData = this;
  const std::string new_num = std::to_string(old_num + 1);
  int fields[] = {kNum, kName, kDay};
  char* values[] = {const_cast<char*>(new_num.c_str()), const_cast<char*>("new"),
                    const_cast<char*>("1970-01-01")};
  CsvNum err = -1;
  CsvHit* old = h;
  ASSERT_EQ(CSV_RC_OKAY, CsvUpdateDoc(session_, &cf_, &h, 3, fields, values, &err).RC);
  // The update puts a new hit in the old one's place and returns it through h. A pointer kept from
  // before may be compared, as here, but no longer followed.
  EXPECT_NE(old, h);
  EXPECT_EQ(this, h->pUserData);
  EXPECT_EQ(old_num + 1, Row(h)->flds[kNum].i);
  EXPECT_STREQ("NEW", Row(h)->flds[kName].str);
  EXPECT_EQ(1, Row(h)->flds[kDay].i);  // the earliest day 0 is stored as 1
  EXPECT_EQ(name, Row(h)->handle->name);
  CsvHit* at = CsvGetFirstHit(session_, &cf_);
  for (int32_t i = 0; i < place; ++i) at = CsvGetNextHit(at);
  EXPECT_EQ(h, at);
  EXPECT_EQ(40, info_->NumHits);
  // A division pointer stood on the replaced hit, so the whole set is marked as out of use. The
  // sorted insertions further down show that the order is still right after that.
  EXPECT_FALSE(info_->DivValid);
  ASSERT_EQ(1u, updates_.size());
  EXPECT_EQ(old_num, updates_[0].orig_num);
  EXPECT_EQ(old_num + 1, updates_[0].new_num);
  EXPECT_EQ("NEW", updates_[0].new_name);
  want[static_cast<size_t>(place)].num = old_num + 1;
  // 29 and 90 share no factor, so the 50 numbers differ from each other: 0, 29, 58, 87, 26 and so
  // on. Many equal a number already in the list, and there the stable sort expects the earlier
  // arrival first, so M0 comes after N0.
  for (int i = 0; i < 50; ++i) feed((i * 29) % 90, "M" + std::to_string(i));
  std::stable_sort(want.begin(), want.end(),
                   [](const Item& a, const Item& b) { return a.num < b.num; });
  std::vector<std::string> got, expect;
  for (auto* x = info_->pHitFirst; x != nullptr; x = x->pNext)
    got.push_back(x->pADoc->handle->name);
  for (const Item& it : want) expect.push_back(it.name);
  EXPECT_EQ(expect, got);
  // A refused update leaves the hit as it was.
  update_rc_ = ARCCS_FAILED;
  CsvHit* same = h;
  EXPECT_NE(CSV_RC_OKAY, CsvUpdateDoc(session_, &cf_, &h, 1, fields, values, &err).RC);
  EXPECT_EQ(same, h);
  EXPECT_EQ(old_num + 1, Row(h)->flds[kNum].i);
  EXPECT_EQ(90, info_->NumHits);
}

// This call is stricter than CsvUpdateDoc about the text and looser about the date range, and it
// answers each failure with the same general message.
TEST_F(HitServer, ChangingOneCriterion) {
  struct Case {
    CsvNum crit;
    const char* value;
    bool ok;
  };
  // Leaves kAppl without a group field, so there is nothing in the row to change and the case with
  // "x" must fail.
  map_[kAppl][0] = 0xFFFF;
  // "12 " is refused for its trailing blank, which an update would accept. 2031-01-01 is past the
  // folder's maximum and still passes, because only the format counts here.
  const Case cases[] = {
      {kNum, "12", true},
      {kNum, "12 ", false},
      {kShort, "40000", false},
      {kAmt, "2.5", true},
      {kAmt, "2.5x", false},
      {kName, "abcdefghij", true},
      {kName, "abcdefghijk", false},
      {kAppl, "x", false},
      {kDay, "2031-01-01", true},
      {kDay, "tomorrow", false},
  };
  for (const Case& c : cases) {
    CsvHit* h = Add(1);
    const CsvRtn r =
        CsvChangeCritValueInHit(session_, &cf_, &h, c.crit, const_cast<char*>(c.value));
    if (c.ok) {
      EXPECT_EQ(CSV_RC_OKAY, r.RC) << c.value;
    } else {
      EXPECT_EQ(CSV_RC_DATA_CONVERSION_ERROR, r.RC) << c.value;
      EXPECT_EQ(CSV_MSG_DATA_CONVERSION_ERROR, r.Msg.ID) << c.value;
    }
  }
  CsDestroyHits(pS_, &folder_);
}

// The name is found by matching the hit's primary node id against the nodes of the group's storage
// set.
TEST_F(HitServer, ObjectServerOfAHit) {
  archive_.extra[XPORT_SSET_GET_INFO] = [](const ArcXPortRequest& req, Answer& a) {
    EXPECT_EQ(8, req.parms.SSetGetInfo.sid);
    auto* set = static_cast<ArcStorageSet*>(std::calloc(1, sizeof(ArcStorageSet)));
    set->sid = 8;
    set->node_num = 2;
    set->nodes = static_cast<ArcStorageNode*>(std::calloc(2, sizeof(ArcStorageNode)));
    set->nodes[0].nid = 1;
    std::strcpy(set->nodes[0].hostname, "objA");
    // With this status the cache flag comes back as 1. The second node keeps the 0 from calloc and
    // gives 0.
    set->nodes[0].status = 0x11;
    set->nodes[1].nid = 2;
    std::strcpy(set->nodes[1].hostname, "objB");
    a.Add(req.func).parms.SSetGetInfo.sset = set;
  };
  CsvHit* h = Add(1);
  struct Case {
    int16_t nid;
    const char* host;
    int cache;
  };
  // Node 3 is not in the set: the host buffer keeps its text, but the cache flag is still written,
  // from 7 to 0.
  for (const Case& c : {Case{1, "objA", 1}, Case{2, "objB", 0}, Case{3, "keep", 0}}) {
    Row(h)->handle->pri_nid = c.nid;
    char host[255] = "keep";
    int cache = 7;
    ASSERT_EQ(CSV_RC_OKAY, CsvGetObjectServerNameForHit(session_, h, host, &cache).RC);
    EXPECT_STREQ(c.host, host);
    EXPECT_EQ(c.cache, cache);
  }
}

// Entries stay with the folder after the first query, and the field details of an entry are a
// further request of their own.
TEST_F(HitServer, PermissionEntriesAreFetchedOnceUntilFreed) {
  archive_.extra[XPORT_FOLDER_ID_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    EXPECT_EQ(12, req.parms.FolderIdQuery.fid);
    for (auto [id, perms] : {std::pair{42, 0x2}, {80000, 0x111}}) {
      auto* e = static_cast<ArcIdFolder*>(std::calloc(1, sizeof(ArcIdFolder)));
      e->id = id;
      e->id_perms = static_cast<ArcFolderIdPerms>(perms);
      e->hits = 50;
      a.Add(req.func).parms.FolderIdQuery.id_info = e;
    }
    a.Add(req.func);  // the end of the list
  };
  std::string ids_seen;
  // Notes the id condition of the request and answers with a query order of 9, a value the folder
  // itself does not have, so its source is clear in the checks below.
  archive_.extra[XPORT_FOLDER_GET_INFO] = [&](const ArcXPortRequest& req, Answer& a) {
    ids_seen = req.parms.FolderGetInfo.ids != nullptr ? req.parms.FolderGetInfo.ids : "";
    auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
    f->fid = 12;
    f->flds_num = 1;
    f->flds = static_cast<ArcFieldInfo*>(std::calloc(1, sizeof(ArcFieldInfo)));
    f->flds[0].type = 'I';
    f->flds[0].id_info.query_order = 9;
    a.Add(req.func).parms.FolderGetInfo.folder = f;
  };
  // Counts the queries from the server's own record of requests, which shows whether an answer
  // came from the kept entries.
  auto queries = [&] {
    int n = 0;
    for (uint32_t func : server_->Funcs()) n += func == XPORT_FOLDER_ID_QUERY;
    return n;
  };
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderPermsQuery(session_, &cf_).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderPermsQuery(session_, &cf_).RC);
  EXPECT_EQ(1, queries());
  CsvFolderPerms* p = CsvGetFirstFolderPerms(&cf_);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(42, p->Id);
  // The server sent 0x2, and the accessor returns it with 0x4 added. The 0x111 of the second entry
  // comes back unchanged.
  EXPECT_EQ(0x6u, CsvGetFolderPermsIdPerms(p));
  EXPECT_FALSE(CsvIdHasFolderFields(p));
  CsvFolderPerms* q = CsvGetNextFolderPerms(p);
  ASSERT_NE(nullptr, q);
  EXPECT_EQ(0x111u, CsvGetFolderPermsIdPerms(q));
  EXPECT_TRUE(CsvIdHasFolderFields(q));
  EXPECT_EQ(50, CsvGetFolderPermsIdHits(q));
  EXPECT_EQ(nullptr, CsvGetNextFolderPerms(q));
  // Until the entry's fields are fetched its query order reads 0. Afterwards it is 9 for this
  // entry, while a null entry still gives the folder's own value, 0.
  EXPECT_EQ(0, CsvGetFolderFieldQueryOrder(&cf_, q, 0));
  ASSERT_EQ(CSV_RC_OKAY, CsvGetIdFolderFields(session_, &cf_, q).RC);
  EXPECT_EQ("IN( 80000 )", ids_seen);
  EXPECT_EQ(9, CsvGetFolderFieldQueryOrder(&cf_, q, 0));
  EXPECT_EQ(0, CsvGetFolderFieldQueryOrder(&cf_, nullptr, 0));
  // Freeing the entries is what allows a new request, so the count of queries goes from 1 to 2
  // below.
  CsvFolderPermsFree(&cf_);
  EXPECT_EQ(nullptr, CsvGetFirstFolderPerms(&cf_));
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderPermsQuery(session_, &cf_).RC);
  EXPECT_EQ(2, queries());
}

// Ids differ between servers, so an export must send those of the target. The test uses a
// different number on each side to show which one was sent.
TEST_F(HitServer, ExportsReachTheSecondServerAsItsOwn) {
  struct Seen {
    uint32_t func;
    ArcFid fid;
    ArcId id;
    ArcFolderIdPerms perms;
    std::string name;
    uint32_t groups, fields;
    ArcAgid agid;
    ArcIndex map0;
  };
  std::mutex mu;
  std::vector<Seen> seen;
  Archive target;
  // One handler serves the three export requests and branches on the function. Parts that a
  // request does not carry stay 0, so all of them fit one record.
  auto keep = [&](const ArcXPortRequest& req, Answer& a) {
    Seen s{static_cast<uint32_t>(req.func), 0, 0, 0, "", 0, 0, 0, 0};
    if (req.func == XPORT_FOLDER_ADD) {
      const ArcFolder* f = req.parms.FolderAdd.folder;
      s = {static_cast<uint32_t>(req.func),
           f->fid,
           f->id_info.id,
           f->id_info.id_perms,
           f->name,
           f->appl_grp_num,
           f->flds_num,
           0,
           0};
    } else if (req.func == XPORT_FOLDER_ID_ADD) {
      const ArcFolder* f = req.parms.FolderIdAdd.folder;
      s = {static_cast<uint32_t>(req.func),
           f->fid,
           req.parms.FolderIdAdd.id,
           f->id_info.id_perms,
           f->name,
           f->appl_grp_num,
           f->flds_num,
           0,
           0};
    } else {
      const ArcXPortReqFolderApplGroup& g = req.parms.FolderApplGroupAdd;
      // flds[1][0] is the first mapping of the second folder field, kNum, and so is 1 when the map
      // arrives unchanged.
      s = {static_cast<uint32_t>(req.func), g.fid, 0, 0, "", 0, g.fld_num, g.agid, g.flds[1][0]};
    }
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(s);
    a.Add(static_cast<ArcXPortFunc>(req.func));
  };
  for (uint32_t f : {XPORT_FOLDER_ADD, XPORT_FOLDER_ID_ADD, XPORT_FOLDER_APPLGROUP_ADD})
    target.extra[f] = keep;
  RecordServer second(target.handler());
  CsvServer* other = comtest::LogOn(second);
  ASSERT_NE(nullptr, other);

  // Two permission entries: a user id and a group id, each known to the target by its own.
  ArcIdFolder id_user{79999, 0x1, 10}, id_group{80000, 0x9, -1};
  // These entries live on the stack and are linked by hand as the folder's list, in place of
  // entries fetched from a server.
  _CommonServerInternalFolderPerms e_user{}, e_group{};
  e_user.aCsvFolderPerms = {79999, nullptr, nullptr, &e_user};
  e_user.pId_Info = &id_user;
  e_group.aCsvFolderPerms = {80000, nullptr, nullptr, &e_group};
  e_group.pId_Info = &id_group;
  e_user.pNext = &e_group;
  ArcUser arc_user{};
  arc_user.uid = 501;
  _CommonServerInternalUser user{};
  user.aCsvUser.Reserved = &user;
  user.pArcUser = &arc_user;
  ArcGroup arc_group{};
  arc_group.gid = 90001;
  _CommonServerInternalGroup grp{};
  grp.aCsvGroup.Reserved = &grp;
  grp.pArcGroup = &arc_group;
  // The linked user and group supply the id that is sent: 501 goes out for entry 79999 and 90001
  // for entry 80000.
  e_user.aCsvFolderPerms.pCsvUser = &user.aCsvUser;
  e_group.aCsvFolderPerms.pCsvGroup = &grp.aCsvGroup;
  folder_.pFolderPermsFirst = &e_user;
  folder_.pFolderPermsLast = &e_group;

  EXPECT_EQ(CSV_RC_OKAY, CsvFolderExport(other, &cf_).RC);
  EXPECT_EQ(CSV_RC_OKAY, CsvFolderPermsExport(other, &cf_, &e_user.aCsvFolderPerms).RC);
  EXPECT_EQ(CSV_RC_OKAY, CsvFolderPermsExport(other, &cf_, &e_group.aCsvFolderPerms).RC);
  // The target's id is used in the request alone; the entries keep the ids of their own server.
  EXPECT_EQ(79999, e_user.aCsvFolderPerms.Id);
  EXPECT_EQ(80000, e_group.aCsvFolderPerms.Id);
  // The group export takes the folder id from the imported folder, 66, and the field map from the
  // source folder.
  ArcFolder import_orig{};
  import_orig.fid = 66;
  _CommonServerInternalFolder import{};
  import.pArcFolderOrig = &import_orig;
  CsvFolder import_cf{};
  import_cf.Reserved = &import;
  CsvApplGroup* g = CsvGetApplGrpFromFolder(&cf_, 0);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(nullptr, CsvGetApplGrpFromFolder(&cf_, 1));
  EXPECT_EQ(CSV_RC_OKAY, CsvApplGroupToFolderExport(other, &cf_, &import_cf, g, 0).RC);
  CsvApplGrpFromFolderFree(g);
  // Must happen before the test ends: TearDown calls CsvFolderPermsFree, which would otherwise
  // work on entries that lie on this function's stack.
  folder_.pFolderPermsFirst = folder_.pFolderPermsLast = nullptr;
  CsvLogoff(other, 0);
  second.Stop();

  // The second server has been stopped by now, so seen can be read without the lock. The order is
  // that of the four export calls.
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ(XPORT_FOLDER_ADD, seen[0].func);
  EXPECT_EQ(0, seen[0].fid);
  EXPECT_EQ(0, seen[0].id);
  EXPECT_EQ(0x1, seen[0].perms);
  // The folder goes out without its application groups and without its own id; the groups follow
  // one by one through their own export.
  EXPECT_EQ(0u, seen[0].groups);
  EXPECT_EQ(static_cast<uint32_t>(kNumFlds), seen[0].fields);
  EXPECT_EQ("Bills", seen[0].name);
  EXPECT_EQ(XPORT_FOLDER_ID_ADD, seen[1].func);
  EXPECT_EQ(12, seen[1].fid);
  EXPECT_EQ(501, seen[1].id);
  EXPECT_EQ("Bills", seen[1].name);
  EXPECT_EQ(90001, seen[2].id);
  EXPECT_EQ(0x9, seen[2].perms);
  EXPECT_EQ(XPORT_FOLDER_APPLGROUP_ADD, seen[3].func);
  EXPECT_EQ(66, seen[3].fid);
  EXPECT_EQ(5001, seen[3].agid);
  EXPECT_EQ(static_cast<uint32_t>(kNumFlds), seen[3].fields);
  EXPECT_EQ(1, seen[3].map0);
}

// Follows one folder through open, open again, open through a group record, close and rebuild,
// with a group that belongs to the caller throughout.
TEST_F(HitServer, FoldersBuiltFromAGroup) {
  // Forty fields are more than the 32 criteria a folder shows, so the test sees the cut while all
  // 40 names stay reachable.
  std::vector<ArcFieldFixedInfo> flds(40);
  for (int i = 0; i < 40; ++i) {
    std::snprintf(flds[i].db_name, sizeof flds[i].db_name, "c%02d", i);
    flds[i].type = i == 0 ? 'S' : 'I';
    flds[i].info.str.len = 8;
  }
  flds[2].qual = 'D';
  // A choice over a string field: its display width stays that of its choices.
  ArcField internal[2] = {{.str = const_cast<char*>("a")}, {.str = const_cast<char*>("b")}};
  ArcField external[2] = {{.str = const_cast<char*>("Apple")},
                          {.str = const_cast<char*>("Banana")}};
  // With choices the field becomes type 'C', and its width is that of the longest external text:
  // "Banana" gives 6, not the 30 set below.
  flds[0].alias_num = 2;
  flds[0].internal = internal;
  flds[0].external = external;
  flds[0].info.str.dspl_len = 30;
  ArcApplGroup ag{};
  ag.agid = 777;
  std::strcpy(ag.name, "Letters");
  ag.flds_num = 40;
  ag.flds = flds.data();
  ag.appl_num = 1;
  ag.appls = &appl_;
  CsvFolder* cf = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenSpecialFolder(session_, &ag, &cf).RC);
  ASSERT_NE(nullptr, cf);
  EXPECT_EQ(32, cf->NumCrit);
  EXPECT_EQ(32, cf->NumQueryCrit);
  EXPECT_EQ('C', cf->Crit[0].Type);
  EXPECT_EQ(6, cf->Crit[0].MaxDisplayChars);
  EXPECT_EQ(32, cf->NumSortCrit);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(i, cf->QueryOrder[i]);
  EXPECT_EQ(40, CsvGetNumFolderFields(cf));
  EXPECT_STREQ("c05", CsvGetFolderFieldName(cf, 5));
  EXPECT_EQ(1, CsvGetNumApplGroupsInFolder(cf));
  EXPECT_EQ(1u, CsvGetFolderFieldDefOp(cf, nullptr, 5));
  char fmt[61];
  CsvGetFolderFieldDsplFmt(cf, nullptr, 2, fmt);
  EXPECT_STREQ("%Y-%m-%d", fmt);
  char text[ARCDATE_STRING_SIZE];
  CsvGetFolderFieldMaximum(cf, nullptr, 5, text);
  EXPECT_STREQ("32767", text);
  // A 32-bit field takes search values from 0 to 32767 only.
  CsvGetFolderFieldMinimum(cf, nullptr, 5, text);
  EXPECT_STREQ("0", text);
  EXPECT_EQ('N', CsvGetFolderFieldStrWild(cf, nullptr, 0));
  EXPECT_EQ('A', CsvGetFolderFieldSortType(cf, nullptr, 5));
  EXPECT_EQ(0xFFFu, CsvGetFolderFieldOps(cf, nullptr, 5));
  // A second open hands back the same folder with an empty list.
  ArcDoc* row = nullptr;
  // A hit is put in the list so that the second open has something to clear.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&ag, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
  ASSERT_NE(nullptr, CsvRecreateHit(pS_, vek::com::Priv(cf), row, 0, 0));
  CsvFolder* again = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenSpecialFolder(session_, &ag, &again).RC);
  EXPECT_EQ(cf, again);
  EXPECT_EQ(0, CsvGetNumHits(session_, cf));
  // The same through a group record of the folder.
  CsvApplGroup* rec = CsvGetApplGrpFromFolder(cf, 0);
  ASSERT_EQ(CSV_RC_OKAY, CsvBuildFolderFromApplGrp(session_, rec, &again).RC);
  EXPECT_EQ(cf, again);
  CsvApplGrpFromFolderFree(rec);
  // Closing with its memory leaves the caller's group as it was.
  CsvCloseFolder(session_, cf, 1);
  // The group's fields and applications are a vector and a fixture member, so closing the folder
  // must neither free nor change them.
  EXPECT_EQ(40, ag.flds_num);
  EXPECT_EQ(flds.data(), ag.flds);
  EXPECT_EQ(&appl_, ag.appls);
  EXPECT_STREQ("c39", ag.flds[39].db_name);
  // Opened again, the folder is built afresh.
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenSpecialFolder(session_, &ag, &cf).RC);
  EXPECT_EQ(32, cf->NumCrit);
  // Releases the folder through the session's list instead of a close, and the caller's group has
  // to survive this way as well.
  CsvDestroyFoldersList(session_);
  EXPECT_EQ(40, ag.flds_num);
}

// Folder description accessors and value texts, compared with printf.
TEST_F(HitServer, FolderFieldsAsText) {
  struct Case {
    char type, qual;
    int64_t def1, min, max;
    const char* want_def1;
    const char* want_min;
    const char* want_max;
  };
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld", -9223372036854775807LL);
  const std::string b_min = buf;
  std::snprintf(buf, sizeof buf, "%ld", -2147483646L);
  const std::string i_min = buf;
  // Values at the end of a type's range mean that none is set and give an empty text. For 'I' both
  // -2147483648 and -2147483647 read so as a default, while -2147483646 is printed. For 'B' the
  // second lowest value is already printed as a number.
  const Case cases[] = {
      {'B', 0, INT64_MIN, INT64_MIN + 1, INT64_MAX, "", b_min.c_str(), ""},
      {'I', 0, -2147483647, -2147483646, 2147483647, "", i_min.c_str(), ""},
      {'I', 0, -2147483648LL, 0, 2147483646, "", "0", "2147483646"},
      {'N', 0, -32767, -32768, 32767, "", "", ""},
      {'N', 0, 5, -32766, 32766, "5", "-32766", "32766"},
  };
  for (const Case& c : cases) {
    ArcFieldInfo& f = fields_[kNum];
    f.type = c.type;
    f.qual = c.qual;
    // A 64-bit field has its own range member. 'I' and 'N' share the 32-bit range, but each keeps
    // its default in the member of its width.
    if (c.type == 'B') {
      f.id_info.info.b.min = c.min;
      f.id_info.info.b.max = c.max;
      f.id_info.def_value[0].b = c.def1;
    } else {
      f.id_info.info.i.min = static_cast<int32_t>(c.min);
      f.id_info.info.i.max = static_cast<int32_t>(c.max);
      if (c.type == 'I') {
        f.id_info.def_value[0].i = static_cast<int32_t>(c.def1);
      } else {
        f.id_info.def_value[0].n = static_cast<int16_t>(c.def1);
      }
    }
    // Filled with "x", so an empty result proves that the call wrote the buffer.
    char d1[ARCDATE_STRING_SIZE] = "x", mn[ARCDATE_STRING_SIZE] = "x",
         mx[ARCDATE_STRING_SIZE] = "x";
    CsvGetFolderFieldDefault1(&cf_, nullptr, kNum, d1);
    CsvGetFolderFieldMinimum(&cf_, nullptr, kNum, mn);
    CsvGetFolderFieldMaximum(&cf_, nullptr, kNum, mx);
    EXPECT_STREQ(c.want_def1, d1) << c.type << c.def1;
    EXPECT_STREQ(c.want_min, mn) << c.type << c.min;
    EXPECT_STREQ(c.want_max, mx) << c.type << c.max;
  }
  fields_[kAmt].id_info.def_value[0].d = 3.14159;
  // This default gives an empty text, unlike the first one, which is printed with the field's two
  // decimals as 3.14.
  fields_[kAmt].id_info.def_value[1].d = 1000000000.0;
  char text[ARCDATE_STRING_SIZE];
  CsvGetFolderFieldDefault1(&cf_, nullptr, kAmt, text);
  std::snprintf(buf, sizeof buf, "%.2lf", 3.14159);
  EXPECT_STREQ(buf, text);
  CsvGetFolderFieldDefault2(&cf_, nullptr, kAmt, text);
  EXPECT_STREQ("", text);
  // Day 0 as a default means none and gives an empty text; day 10 is written in def_fmt.
  fields_[kDay].id_info.def_value[0].i = 0;
  CsvGetFolderFieldDefault1(&cf_, nullptr, kDay, text);
  EXPECT_STREQ("", text);
  fields_[kDay].id_info.def_value[0].i = 10;
  CsvGetFolderFieldDefault1(&cf_, nullptr, kDay, text);
  char want[ARCDATE_STRING_SIZE];
  ArcDate_DateToString(want, 10, "%d.%m.%Y", 'D');
  EXPECT_STREQ(want, text);
  CsvGetFolderFieldDefFmt(&cf_, nullptr, kDay, text);
  EXPECT_STREQ("%d.%m.%Y", text);
  CsvGetFolderFieldDefFmt(&cf_, nullptr, kAmt, text);
  EXPECT_STREQ("", text);

  struct Search {
    uint8_t bits;
    char type;
  };
  // Bit 0x8 decides first and gives 'H', even with 0x4 set as in 0x4C. Without it 0x4 gives 'D',
  // as in 0x45, and with neither the answer is 'A'.
  for (const Search& s :
       {Search{0x49, 'H'}, Search{0x45, 'D'}, Search{0x41, 'A'}, Search{0x4C, 'H'}}) {
    def_.search_type = s.bits;
    EXPECT_EQ(s.type, CsvGetFolderSearchType(&cf_)) << int{s.bits};
  }
  fields_[kName].id_info.def_op = 0x41;
  // Of the two bits in 0x41 a single one is returned. The mask below is cut in a similar way, to
  // its low five bits: 0xFF becomes 0x1F.
  EXPECT_EQ(0x40u, CsvGetFolderFieldDefOp(&cf_, nullptr, kName));
  fields_[kName].id_info.mask = 0xFF;
  EXPECT_EQ(0x1Fu, CsvGetFolderFieldMask(&cf_, nullptr, kName));
  // An index past the last field is answered with type 'A' and a null name.
  EXPECT_EQ('A', CsvGetFolderFieldType(&cf_, 99));
  EXPECT_EQ(nullptr, CsvGetFolderFieldName(&cf_, 99));
  // The last argument counts the mappings of one field. Slot 0 holds the group field, slot 1 the
  // 0xFFFF from SetUp, which gives -1 here and a null column name in the calls below.
  EXPECT_EQ(kNum, CsvFolderApplGrpFieldIndex(&cf_, 0, kNum, 0));
  EXPECT_EQ(-1, CsvFolderApplGrpFieldIndex(&cf_, 0, kNum, 1));
  EXPECT_EQ(nullptr, CsvGetFolderFldDBName(&cf_, 0, kNum, 2));
  EXPECT_STREQ("db1", CsvGetFolderFldDBName(&cf_, 0, kNum, 0));
  EXPECT_EQ(nullptr, CsvGetFolderFldDBName(&cf_, 1, kNum, 0));
  group_.db_seg = 'M';
  group_.exp_type = 'Q';
  EXPECT_EQ('M', CsvGetApplGrpDBSegFromFolder(&cf_, "Invoices"));
  // A group name that the folder does not hold falls back to 'S'.
  EXPECT_EQ('S', CsvGetApplGrpDBSegFromFolder(&cf_, "Other"));
  EXPECT_EQ(0, CsvGetApplGrpExpireTypeFromFolder(&cf_, "Invoices"));
  fields_[kName].type = 'R';
  // In the map of an 'R' field 65534 leads to the name of the group. With an ordinary index such
  // as 0 the same call returns null.
  map_[kName][0] = 65534;
  EXPECT_STREQ("Invoices", CsvGetFolderFieldMappedApplGrp(&cf_, kName));
  map_[kName][0] = 0;
  EXPECT_EQ(nullptr, CsvGetFolderFieldMappedApplGrp(&cf_, kName));
}

}  // namespace
