// Document id texts and delimited records of hits, parked hit lists, copies of hits, the
// questions a hit answers and the removals from a list, on a folder made in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arccs_docs.h"
#include "arcrecs_doc.h"
#include "com_fixture.h"

namespace {

using comtest::ComTest;

// Group fields: a name, a 64-bit count, an amount, a number, a short number, the
// application id.
enum Fld { kName, kBig, kAmt, kNum, kShort, kAppl, kNumFlds };

// Global because the exit it serves is a plain function pointer without a context; SetUp sets it
// back to 0 for each test.
int g_destructed = 0;
void CountDestruct(CsvHit*) { ++g_destructed; }

// No server takes part: the group, applications and folder are filled by hand, and hits enter
// through Add, Restore or a direct call of the query callback. `info_` is the library's own list,
// which tests read to check counts and order.
class DocIds : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    pS_ = new _CommonServerInternalServer();
    // The public server is a member of the internal one, and this link leads back to it.
    // `session_` therefore needs no release of its own.
    pS_->UserServer.Reserved = pS_;
    pS_->pSavedSubs = new char[5][256];
    session_ = &pS_->UserServer;
    // In the order of the enum above; a field added there needs its type at the same place here.
    const char types[] = {'S', 'B', 'D', 'I', 'N', 'S'};
    for (int i = 0; i < kNumFlds; ++i) {
      ArcFieldFixedInfo& g = gfields_[i];
      std::snprintf(g.db_name, sizeof g.db_name, "f%d", i);
      g.type = types[i];
      g.info.str.len = 10;
      ArcFieldInfo& f = fields_[i];
      std::snprintf(f.name, sizeof f.name, "F%d", i);
      f.type = types[i];
      f.map_type = 1;
      map_[i][0] = static_cast<ArcIndex>(i);
      map_[i][1] = 0xFFFF;
    }
    // This mark makes the last field the application id. It holds the alias of an application,
    // "OLD" for 2 and "NEW" for 3, not its number.
    gfields_[kAppl].mask = ARC_FLD_APPL_ID;
    gfields_[kAppl].info.str.len = 5;
    group_.agid = 5001;
    std::strcpy(group_.name, "Invoices");
    group_.flds_num = kNumFlds;
    group_.flds = gfields_;
    group_.appl_num = 2;
    group_.appls = appls_;
    appls_[0].aid = 2;
    appls_[0].alias.str = const_cast<char*>("OLD");
    appls_[1].aid = 3;
    appls_[1].alias.str = const_cast<char*>("NEW");
    map_ptr_ = map_;
    def_.fid = 12;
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
    // Allocated once the folder is linked to its definition, its public side and the server.
    info_ = CsAllocateHitInfo(pS_, &folder_);
    g_destructed = 0;
  }
  void TearDown() override {
    // Cleared first because `g_Csv` is global: the hits destroyed below would otherwise still be
    // reported to the exit a test installed.
    g_Csv.pHitDestructExit = nullptr;
    CsDestroyHits(pS_, &folder_);
    CsDestroyHitInfo(pS_, &folder_);
    delete[] pS_->pSavedSubs;
    delete pS_;
    ComTest::TearDown();
  }

  // A hit of application 3 with the example document's handle, appended to the list.
  CsvHit* Add(const char* name = "1AAAAA", int32_t num = 7) {
    ArcDoc* row = nullptr;
    EXPECT_EQ(ARCCS_OKAY,
              ArcCS_DocAllocate(&group_, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
    std::strcpy(row->table_name, "SEG1");
    // Copied without a length check, so a test must pass a name that fits the handle; 11
    // characters is the longest one these tests use.
    std::strcpy(row->handle->name, name);
    row->handle->len = 2048;
    row->handle->comp_len = 512;
    row->handle->annot = 'N';
    row->handle->comp_type = 'O';
    row->handle->pri_nid = 1;
    std::strcpy(row->flds[kName].str, "Smith");
    // Outside the 32-bit range, so a path that narrows the count would change it.
    row->flds[kBig].b = -9000000000LL;
    row->flds[kAmt].d = 12.5;
    row->flds[kNum].i = num;
    row->flds[kShort].n = -3;
    std::strcpy(row->flds[kAppl].str, "NEW");
    // The current number of hits as the location puts the new one at the end of the list.
    CsvHit* h = CsvRecreateHit(pS_, &folder_, row, 0, info_->NumHits);
    EXPECT_NE(nullptr, h);
    return h;
  }
  // The hit's own row, not a copy: tests change it in place before they save or compare.
  ArcDoc* Row(CsvHit* h) { return vek::com::Priv(h)->pADoc; }
  std::string Save(CsvHit* h, bool flds, char* obj = nullptr) {
    // A null buffer only measures. The count includes the terminator, so the second call fills a
    // string of exactly that size, and the '#' filler would show if the last byte were not
    // written.
    const CsvNum n = CsvSaveHitInBuffer(session_, &cf_, h, obj, 1, 2, 3, 4, nullptr, flds);
    std::string text(static_cast<size_t>(n), '#');
    EXPECT_EQ(n, CsvSaveHitInBuffer(session_, &cf_, h, obj, 1, 2, 3, 4, text.data(), flds));
    EXPECT_EQ('\0', text.back());
    text.pop_back();
    // Equal lengths prove there is no terminator in the middle of the text.
    EXPECT_EQ(text.size(), std::strlen(text.c_str()));
    return text;
  }
  // `text` is taken by value so that the library gets a writable buffer and the caller's string
  // stays as it was. A negative `at` means the end of the list.
  CsvHit* Restore(std::string text, bool flds, CsvNum at = -1) {
    return CsvRestoreHitFromBuffer(session_, &cf_, text.data(), flds, at < 0 ? info_->NumHits : at);
  }

  _CommonServerInternalServer* pS_ = nullptr;
  CsvServer* session_ = nullptr;
  ArcFieldFixedInfo gfields_[kNumFlds]{};
  ArcFieldInfo fields_[kNumFlds]{};
  ArcFolAgFld map_[kNumFlds];
  ArcFolAgFld* map_ptr_ = nullptr;
  ArcAppl appls_[2]{};
  ArcApplGroup group_{};
  ArcFolder def_{};
  _CommonServerInternalFolder folder_{};
  CsvFolder cf_{};
  _CommonServerInternalHitInfo* info_ = nullptr;
};

TEST_F(DocIds, TextOfTheExampleHitAndItsRoundTrip) {
  CsvHit* h = Add();
  // The 48 characters of the text below plus the terminator.
  EXPECT_EQ(49, CsvSaveHitInBuffer(session_, &cf_, h, nullptr, 0, 0, 0, 0, nullptr, 0));
  const std::string text = Save(h, false);
  // The group, application and folder ids come first, then the table and object names, offset,
  // length, compressed offset and compressed length. 78 and 79 are the character codes of 'N' and
  // 'O', the note flag and compression type, and '^' stands for a missing extra text.
  EXPECT_EQ("5001-3-12-SEG1-1AAAAA-0-2048-0-512-78-79-0-1-0-^", text);
  // A given object replaces the table name, and the numbers 1 to 4 replace the two offsets and
  // lengths; the object name and everything after the lengths stay the same.
  EXPECT_EQ("5001-3-12-OBJ9-1AAAAA-1-2-3-4-78-79-0-1-0-^",
            Save(h, false, const_cast<char*>("OBJ9")));
  const std::string full = Save(h, true);
  // The literals are split after `\x01` where a digit follows, because a hex escape would take in
  // the digit as well.
  EXPECT_EQ(text +
                "\x01Smith\x01-9000000000\x01"
                "12.500000\x01"
                "7\x01-3\x01NEW",
            full);
  CsvHit* back = Restore(full, true);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0, CsvCompareHits(h, back));
  // The application is found again in the group's own array, so the pointers are equal and not
  // just the contents.
  EXPECT_EQ(&appls_[1], vek::com::Priv(back)->pAppl);
  EXPECT_EQ(2, info_->NumHits);
}

TEST_F(DocIds, RoundTripsKeepEveryValue) {
  struct Case {
    const char* what;
    const char* table;
    const char* name;
    const char* extra;
    uint32_t off, len;
    int16_t pri, sec;
    const char* text;
    double amt;
  };
  // The offsets reach 2147483648 and 4294967295, which a signed 32-bit reading would lose, and the
  // nodes reach the lowest 16-bit value. Dashes in the extra text do no harm although the dash is
  // the separator, since it is the last item before the field values.
  const Case cases[] = {
      {"empty names", "", "", nullptr, 0, 0, 0, 0, "x", 0},
      {"extra with dashes", "SEG2", "2B", "a-b--c-", 5, 6, 2, 3, "y", 1},
      {"wide offsets", "SEG3", "3C", "^x", 2147483648u, 4294967295u, 4, 5, "z", -2.25},
      {"negative nodes", "SEG4", "4D", "e", 1, 2, -1, -32768, "", 123456.5},
  };
  for (const Case& c : cases) {
    CsvHit* h = Add();
    ArcDoc* row = Row(h);
    std::strcpy(row->table_name, c.table);
    std::strcpy(row->handle->name, c.name);
    if (c.extra != nullptr) row->handle->extra_info = strdup(c.extra);
    row->handle->off = c.off;
    row->handle->len = c.len;
    row->handle->pri_nid = c.pri;
    row->handle->sec_nid = c.sec;
    std::strcpy(row->flds[kName].str, c.text);
    row->flds[kAmt].d = c.amt;
    const std::string text = Save(h, true);
    // An empty text travels as the single byte 0x02, the values after it in their places.
    if (c.text[0] == '\0') {
      // Equal positions mean that the first separator in the text is the one followed by 0x02 and
      // the next separator.
      EXPECT_EQ(text.find('\x01'), text.find(std::string(1, '\x01') + '\x02' + '\x01')) << c.what;
    }
    if (c.extra == nullptr) {
      // Only the case with empty names gets here. Its blank table name is written as "l" and its
      // blank object name as "^", so the text goes on "12-l-^-0" after the folder id.
      EXPECT_NE(std::string::npos, text.find("-l-^-")) << c.what;
    }
    CsvHit* back = Restore(text, true);
    ASSERT_NE(nullptr, back) << c.what << ": " << text;
    EXPECT_EQ(0, CsvCompareHits(h, back)) << c.what << ": " << text;
    const ArcDocHandle* bh = Row(back)->handle;
    EXPECT_EQ(c.off, bh->off) << c.what;
    EXPECT_EQ(c.len, bh->len) << c.what;
    EXPECT_EQ(c.pri, bh->pri_nid) << c.what;
    EXPECT_EQ(c.sec, bh->sec_nid) << c.what;
    // An extra text that begins with '^' is expected back as none, because that character marks a
    // missing one; "^x" is the case for it.
    EXPECT_STREQ(c.extra != nullptr && c.extra[0] != '^' ? c.extra : "",
                 bh->extra_info != nullptr ? bh->extra_info : "")
        << c.what;
    EXPECT_STREQ(c.text, Row(back)->flds[kName].str) << c.what;
  }
}

TEST_F(DocIds, WithoutFieldsOnlyTheApplicationIdIsSet) {
  // The text does carry "Smith", but with `flds` off it is not read. The application field is
  // filled all the same, from id 3 through the alias "NEW".
  CsvHit* back = Restore("5001-3-12-SEG1-1AAAAA-0-2048-0-512-78-79-0-1-0-^\x01Smith", false);
  ASSERT_NE(nullptr, back);
  EXPECT_STREQ("", Row(back)->flds[kName].str);
  EXPECT_EQ(0, Row(back)->flds[kNum].i);
  EXPECT_EQ(0, Row(back)->flds[kBig].b);
  EXPECT_STREQ("NEW", Row(back)->flds[kAppl].str);
  // Token values are ignored by the application-id field.
  CsvHit* b2 = Restore(
      "5001-3-12-SEG1-1AAAAA-0-2048-0-512-78-79-0-1-0-^\x01\x02\x01"
      "1\x01"
      "2\x01"
      "3\x01"
      "4\x01OTHER",
      true);
  ASSERT_NE(nullptr, b2);
  EXPECT_STREQ("NEW", Row(b2)->flds[kAppl].str);
  EXPECT_STREQ("", Row(b2)->flds[kName].str);
  EXPECT_EQ(3, Row(b2)->flds[kNum].i);
}

TEST_F(DocIds, RefusedTextsLeaveNoHitAndNoRow) {
  // The numeric cases sit just past a limit where they can: 4294967296 is 2^32, 32768 is one above
  // the 16-bit maximum and 2147483648 one above the 32-bit one. The name value stands in a literal
  // of its own because its first letters are hex digits and would join the `\x01` before it.
  const char* cases[] = {
      "4999-3-12-SEG1-1A-0-2048-0-512-78-79-0-1-0-^",            // unknown group
      "5001-9-12-SEG1-1A-0-2048-0-512-78-79-0-1-0-^",            // unknown application
      "5001-3-12-SEG1-1A-0-2048-0-512-78-79-0-1",                // cut short
      "5001-3-12-ABCDEFGHIJKLMNOPQRS-1A-0-1-0-1-78-79-0-1-0-^",  // table name of 19
      "5001-3-12-SEG1-ABCDEFGHIJKL-0-1-0-1-78-79-0-1-0-^",       // object name of 12
      "5001-3-12-SEG1-1A-0-4294967296-0-1-78-79-0-1-0-^",        // length beyond 32 bits
      "5001-3-12-SEG1-1A-0-1-0-1-78-79-0-32768-0-^",             // node beyond 16 bits
      "5001-3-12-SEG1-1A-x-1-0-1-78-79-0-1-0-^",                 // not a number
      "5001-3-12-SEG1-1A-0-1-0-1-78-79-0-1-0-^\x01"
      "ABCDEFGHIJKLMNOPQRSTU",  // 21 > 20
      "5001-3-12-SEG1-1A-0-1-0-1-78-79-0-1-0-^\x01\x02\x01"
      "1\x01"
      "2\x01"
      "2147483648",
      "5001-3-12-SEG1-1A-0-1-0-1-78-79-0-1-0-^\x01\x02\x01"
      "1\x01"
      "2\x01"
      "3\x01"
      "40000",
      "5001-3-12-SEG1-1A-0-1-0-1-78-79-0-1-0-^\x01\x02\x01"
      "1\x01"
      "2x",
  };
  // With one hit already there, a refused text must leave the count at 1, which shows both that
  // nothing was added and that nothing was lost.
  Add();
  for (const char* c : cases) {
    EXPECT_EQ(nullptr, Restore(c, true)) << c;
    EXPECT_EQ(1, info_->NumHits) << c;
  }
  // A name of exactly the capacity fits.
  EXPECT_NE(nullptr,
            Restore("5001-3-12-ABCDEFGHIJKLMNOPQR-ABCDEFGHIJK-0-1-0-1-78-79-0-1-0-^", true));
}

TEST_F(DocIds, LocationZeroLeavesOneHitAndDeletesTheOthers) {
  g_Csv.pHitDestructExit = CountDestruct;
  CsvHit* h = Add();
  Add("2B");
  Add("3C");
  // Saved before the restore, since restoring at location 0 deletes `h` along with the others.
  const std::string text = Save(h, true);
  CsvHit* back = Restore(text, true, 0);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(1, info_->NumHits);
  // The three hits made by Add; the restored one is still alive and not counted.
  EXPECT_EQ(3, g_destructed);
  EXPECT_EQ(back, CsvGetFirstHit(session_, &cf_));
  EXPECT_EQ(back, CsvGetLastHit(session_, &cf_));
}

TEST_F(DocIds, DelimitedRecordRoundTrip) {
  CsvHit* h = Add();
  // Above the signed 32-bit maximum, so the offset has to be written and read as unsigned.
  Row(h)->handle->off = 3000000000u;
  Row(h)->handle->sec_nid = -1;
  Row(h)->location = 2;
  // The record is appended to what the buffer already holds, so the buffer must start as a
  // terminated string.
  char buf[1000] = "lead:";
  CsvSaveHitInRecord(session_, &cf_, h, const_cast<char*>("|"), buf);
  // Unlike the id text, a record has no folder or application id and writes the note flag and
  // compression type as letters. The application is found again through the alias "NEW".
  EXPECT_STREQ(
      "lead:5001|Smith|-9000000000|12.500000|7|-3|NEW|1AAAAA|3000000000|2048|0|512|N|O|0|1|-1",
      buf);
  // Skips "lead:5001", because the group id is passed to the reader as an argument.
  std::string rec = std::strchr(buf, '|') + 1;
  // The record does not carry the document's location either, so the caller supplies it. The 1
  // before the delimiter is the place in the list, right after `h`.
  CsvHit* back = CsvRestoreHitFromRecord(session_, &cf_, nullptr, 5001, CSV_DOC_LOCATION_SMS_MEDIA,
                                         1, '|', rec.data());
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0, CsvCompareHits(h, back));
  EXPECT_EQ(CSV_DOC_LOCATION_SMS_MEDIA, CsvGetHitDocLocation(back));
  EXPECT_EQ(&appls_[1], vek::com::Priv(back)->pAppl);
  EXPECT_EQ(back, CsvGetNextHit(h));

  struct Bad {
    const char* what;
    std::string rec;
  };
  // Each record fails for one reason: no separator at all, a blank between two handle items, a
  // 300-character token, 21 characters for the name, or 40000 where a 16-bit number ends at 32767.
  const Bad bad[] = {
      {"no delimiter", "Smith"},
      {"empty handle item", "a|1|2|3|4|NEW|1A|0||0|1|N|O|0|1|0"},
      {"long token", std::string(300, 'a') + "|1|2|3|4|NEW|1A|0|1|0|1|N|O|0|1|0"},
      {"value too long", "ABCDEFGHIJKLMNOPQRSTU|1|2|3|4|NEW|1A|0|1|0|1|N|O|0|1|0"},
      {"short beyond 16 bits", "a|1|2|3|40000|NEW|1A|0|1|0|1|N|O|0|1|0"},
  };
  for (const Bad& b : bad) {
    // A writable copy for the reader, which takes a non-const buffer.
    std::string r = b.rec;
    EXPECT_EQ(nullptr, CsvRestoreHitFromRecord(session_, &cf_, nullptr, 5001,
                                               CSV_DOC_LOCATION_UNKNOWN, 0, '|', r.data()))
        << b.what;
  }
  // With a delimiter of 0 the tab separates the items. 'Q' and 'W' are not known letters and fall
  // back to 'U' for the note flag and 'O' for the compression type.
  std::string odd = "a\t1\t2\t3\t4\tNEW\t1A\t0\t1\t0\t1\tQ\tW\t0\t1\t0";
  CsvHit* o = CsvRestoreHitFromRecord(session_, &cf_, nullptr, 5001, CSV_DOC_LOCATION_EXT_CACHE, 0,
                                      0, odd.data());
  ASSERT_NE(nullptr, o);
  EXPECT_EQ('U', Row(o)->handle->annot);
  EXPECT_EQ('O', Row(o)->handle->comp_type);
  EXPECT_EQ(4, Row(o)->location);
  EXPECT_EQ(nullptr, CsvRestoreHitFromRecord(session_, &cf_, nullptr, 77, CSV_DOC_LOCATION_UNKNOWN,
                                             0, 0, odd.data()));
}

TEST_F(DocIds, GetValueStopsAtItsEnds) {
  char text[] = "ab|cd\nef";
  char* p = text;
  // Room for three characters and the terminator, so "abcd" at the end of the test is refused.
  char tok[4];
  ASSERT_TRUE(get_value(&p, '|', tok, sizeof tok));
  EXPECT_STREQ("ab", tok);
  ASSERT_TRUE(get_value(&p, '|', tok, sizeof tok));
  EXPECT_STREQ("cd", tok);
  // The token before this one ended at the newline, not at the delimiter, and the position moved
  // past it.
  ASSERT_TRUE(get_value(&p, '|', tok, sizeof tok));
  EXPECT_STREQ("ef", tok);
  // At the end the position stays on the terminator.
  ASSERT_TRUE(get_value(&p, '|', tok, sizeof tok));
  EXPECT_STREQ("", tok);
  EXPECT_EQ(text + std::strlen(text), p);
  char longer[] = "abcd";
  p = longer;
  EXPECT_FALSE(get_value(&p, '|', tok, sizeof tok));
}

TEST_F(DocIds, ParkedListsAreReplacedAndRestored) {
  g_Csv.pHitDestructExit = CountDestruct;
  Add("1A");
  Add("2B");
  CsvSaveHitlist(session_, &cf_);
  EXPECT_EQ(0, CsvGetNumHits(session_, &cf_));
  Add("3C");
  CsvSaveHitlist(session_, &cf_);  // the first parked list goes
  // The hits 1A and 2B: only one list can be parked at a time, so parking 3C destroys the pair
  // parked before.
  EXPECT_EQ(2, g_destructed);
  Add("4D");
  CsvRestoreHitlist(session_, &cf_);
  // Restoring destroys the current list, here 4D, before the parked one takes its place.
  EXPECT_EQ(3, g_destructed);
  ASSERT_EQ(1, CsvGetNumHits(session_, &cf_));
  EXPECT_STREQ("3C", Row(CsvGetFirstHit(session_, &cf_))->handle->name);
  // A parked list left at teardown goes with the list.
  CsvSaveHitlist(session_, &cf_);
  CsDestroyHitInfo(pS_, &folder_);
  EXPECT_EQ(4, g_destructed);
  // TearDown destroys the hit info again, so the one just released must be replaced.
  info_ = CsAllocateHitInfo(pS_, &folder_);
}

TEST_F(DocIds, DeletionsKeepSortedInsertionStable) {
  g_Csv.HitlistSortDuringSearchSupported = 1;
  cf_.NumSortCrit = 1;
  cf_.SortOrder[0] = {kNum, 1};
  // The callback is given only the server and a row, so the folder, the group and the position of
  // the application field are set on the server by hand.
  pS_->pFolderCallback = &folder_;
  pS_->pCallbackApplGroup = &group_;
  pS_->CallbackAg = 0;
  pS_->ApplCritNum = kAppl;
  struct Item {
    int32_t num;
    int id;
  };
  std::vector<Item> expect;
  int next_id = 0;
  // Each row carries its feed number as its object name. `expect` keeps the same numbers in feed
  // order and serves as the model the list is compared with.
  auto feed = [&](int32_t num) {
    ArcDoc* row = nullptr;
    ASSERT_EQ(ARCCS_OKAY,
              ArcCS_DocAllocate(&group_, &row, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE));
    row->flds[kNum].i = num;
    std::snprintf(row->handle->name, sizeof row->handle->name, "%d", next_id);
    ASSERT_EQ(0, DocQueryCallback(pS_, row));
    expect.push_back({num, next_id++});
  };
  // The keys run 0, 4, 8, 1, 5 and so on and repeat after 11 rows, so each occurs 7 or 8 times and
  // the order among equals is put to the test.
  for (int i = 0; i < 80; ++i) feed((i * 37) % 11);
  // Deletions of every third hit, then more sorted insertions.
  int k = 0;
  for (_CommonServerInternalHit* h = info_->pHitFirst; h != nullptr;) {
    // Read before the deletion, after which `h` must not be touched.
    _CommonServerInternalHit* n = h->pNext;
    // Removes the hits at positions 0, 3, 6 up to 78, the first one in the list included: 27 of
    // the 80.
    if (k++ % 3 == 0) {
      const int id = std::atoi(h->pADoc->handle->name);
      expect.erase(
          std::find_if(expect.begin(), expect.end(), [id](const Item& it) { return it.id == id; }));
      CsDeleteHit(pS_, &folder_, h);
    }
    h = n;
  }
  // 53 leaves 1 when divided by 13, so the keys count 0 to 12 over and over; 11 and 12 are larger
  // than any key already in the list.
  for (int i = 0; i < 60; ++i) feed((i * 53) % 13);
  // A stable sort of the feed order gives the expected list: ascending by number, equal numbers in
  // the order they were fed.
  std::stable_sort(expect.begin(), expect.end(),
                   [](const Item& a, const Item& b) { return a.num < b.num; });
  std::vector<int> got, want;
  for (auto* h = info_->pHitFirst; h != nullptr; h = h->pNext)
    got.push_back(std::atoi(h->pADoc->handle->name));
  for (const Item& it : expect) want.push_back(it.id);
  EXPECT_EQ(want, got);
  EXPECT_EQ(static_cast<int32_t>(want.size()), info_->NumHits);
}

TEST_F(DocIds, CopiesOwnTheirValues) {
  appls_[1].fixed_view = const_cast<char*>("[x]\nA=1\n");
  appls_[1].id_info.view = const_cast<char*>("v");
  CsvHit* h = Add();
  CsvCopiedHit area;
  CsvCopyHit(h, &area);
  // The caller provides the memory, and the copied hit, its row, group and application all lie
  // inside that area.
  auto* c = reinterpret_cast<_CommonServerInternalCopiedHit*>(area.Area);
  CsvHit* copy = &c->Hit.UserHit;
  EXPECT_EQ(0, CsvCompareHits(h, copy));
  // Different addresses with equal text: the copy has its own string and does not lean on the
  // original row.
  EXPECT_NE(Row(h)->flds[kName].str, c->ADoc.flds[kName].str);
  EXPECT_STREQ("Smith", c->ADoc.flds[kName].str);
  EXPECT_NE(appls_[1].fixed_view, c->Appl.fixed_view);
  // The group has two applications, but its copy keeps only one.
  EXPECT_EQ(1, c->ApplGroup.appl_num);
  // Releases what the copy holds; the area itself is a local variable.
  CsvReleaseCopiedHit(&area);
}

TEST_F(DocIds, QuestionsAboutAHit) {
  CsvHit* h = Add();
  struct Case {
    char doc_type;
    CsvDocType type;
  };
  const Case types[] = {{'A', 'A'}, {'J', 'F'}, {'P', 'X'}, {'R', 'P'},
                        {'X', 'C'}, {'U', 'U'}, {'K', 'N'}, {0, 'N'}};
  for (const Case& c : types) {
    // The hit points at this array element, so changing the type here changes its answers without
    // making a new hit.
    appls_[1].doc_type = c.doc_type;
    EXPECT_EQ(c.type, CsvGetDocTypeForHit(h)) << c.doc_type;
  }
  struct Res {
    char doc_type;
    int32_t rid;
    bool has;
  };
  // A resource id of 0 means no resource group whatever the type, and type 'T' has none even with
  // id 4.
  for (const Res& r :
       {Res{'A', 0, false}, Res{'A', 4, true}, Res{'K', 4, true}, Res{'T', 4, false}}) {
    appls_[1].doc_type = r.doc_type;
    Row(h)->handle->rid = r.rid;
    EXPECT_EQ(r.has, CsvHitHasResGrp(h) != 0) << r.doc_type << r.rid;
  }
  EXPECT_FALSE(CsvIsEmptyDoc(h));
  // Whether a document is empty is told by its object name alone; the lengths set in Add are
  // unchanged.
  Row(h)->handle->name[0] = '\0';
  EXPECT_TRUE(CsvIsEmptyDoc(h));
  // Location 3 has no counterpart among the public values and is reported as unknown.
  for (auto [loc, want] : {std::pair{1, CSV_DOC_LOCATION_XQ_CACHE},
                           {2, CSV_DOC_LOCATION_SMS_MEDIA},
                           {4, CSV_DOC_LOCATION_EXT_CACHE},
                           {3, CSV_DOC_LOCATION_UNKNOWN}}) {
    Row(h)->location = static_cast<ArcDocLocation>(loc);
    EXPECT_EQ(want, CsvGetHitDocLocation(h));
  }
  int32_t agid = 0, aid = 0;
  CsvGetApplGroupAndApplIds(h, &agid, &aid);
  EXPECT_EQ(5001, agid);
  EXPECT_EQ(3, aid);
  EXPECT_EQ('S', CsvGetApplGroupFieldType(h, kName));
  // One past the last field: the answer is 0 rather than a type.
  EXPECT_EQ(0, CsvGetApplGroupFieldType(h, kNumFlds));
  char* name = nullptr;
  char* value = nullptr;
  EXPECT_TRUE(CsvGetApplGroupFieldAndValue(session_, &cf_, h, kNum, &name, &value, 1));
  // The group's own name for the field, "f3", not the folder's "F3". Both strings belong to the
  // caller, who frees them.
  EXPECT_STREQ("f3", name);
  EXPECT_STREQ("7", value);
  std::free(name);
  EXPECT_FALSE(CsvGetApplGroupFieldAndValue(session_, &cf_, h, kNumFlds, &name, &value, 1));
  EXPECT_FALSE(CsvAllHitsAreFromSameServer(session_, nullptr));
  EXPECT_TRUE(CsvAllHitsAreFromPrimaryServer(session_, &cf_));
}

// Global because the overlay callback has no context argument; a test clears it before use.
std::vector<std::string> g_overlays;
void KeepOverlay(char* name, char* file) {
  g_overlays.push_back(std::string(name) + "=" + file);
  // The callback owns both strings it is handed, so they are freed once copied.
  std::free(name);
  std::free(file);
}

TEST_F(DocIds, ParametersOfTheHitsApplication) {
  // A field line holds the first column, the last column, a field name and a description. The
  // second overlay has a name but no file, to show that an incomplete pair is not reported.
  char view[] =
      "[@_FIXED_@]\nEXTENSION=pdf\nFLD01=1,10,f3,Number\nFLD02=11,20,1,Any\nFLD03=21,30,zz,None\n"
      "[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_NAME_1=logo\nIMAGE_OVERLAY_FILE_1=/o/l.tif\n"
      "IMAGE_OVERLAY_NAME_2=half\n";
  appls_[1].fixed_view = view;
  CsvHit* h = Add();
  // The extension is given for type 'U' only; with 'A' below, the same view yields null.
  appls_[1].doc_type = 'U';
  char* ext = CsvGetExtensionForHit(h);
  ASSERT_NE(nullptr, ext);
  EXPECT_STREQ("pdf", ext);
  std::free(ext);
  appls_[1].doc_type = 'A';
  EXPECT_EQ(nullptr, CsvGetExtensionForHit(h));

  g_overlays.clear();
  CsvRetrievePrintOverlayInfo(1, h, KeepOverlay);
  EXPECT_EQ(std::vector<std::string>{"logo=/o/l.tif"}, g_overlays);

  fields_[kShort].map_type = 2;
  cf_.NumQueryCrit = kNumFlds;
  // SetUp leaves the query criteria unset, so their number and order are filled in here for the
  // mapping to find them.
  for (int i = 0; i < kNumFlds; ++i) cf_.QueryOrder[i] = i;
  // Fatal on purpose: the next call is not told the size of `ld`, so the count must be known to
  // match its three elements.
  ASSERT_EQ(3, CsvGetNumLinedataFieldsForHit(h));
  CsvLDField ld[3];
  CsvGetLinedataFieldsForHit(&cf_, h, ld);
  EXPECT_TRUE(ld[0].MapsToCrit);
  EXPECT_EQ(kNum, ld[0].CritNum);
  EXPECT_EQ(1, ld[0].StartCol);
  EXPECT_EQ(10, ld[0].EndCol);
  EXPECT_STREQ("Number", ld[0].Desc);
  EXPECT_TRUE(ld[1].MapsToCrit);
  // The second line names field "1", which is no field of the group; it is matched to the
  // criterion whose map type was set to 2 above.
  EXPECT_EQ(kShort, ld[1].CritNum);
  // No field is called "zz", yet the entry is still counted and keeps its description.
  EXPECT_FALSE(ld[2].MapsToCrit);
  EXPECT_STREQ("None", ld[2].Desc);
}

TEST_F(DocIds, DuplicateAndNonLoadRemoval) {
  g_Csv.pHitDestructExit = CountDestruct;
  CsvHit* first = Add("LOADA1", 1);
  Add("LOADA1", 1);
  Add("loadb1", 2);
  Add("LOADA1", 1);
  Add("LoadA2", 3);
  // Two of the three LOADA1 hits go and the one passed in stays, which leaves LOADA1, loadb1 and
  // LoadA2.
  CsvRemoveDuplicatesFromHitlist(session_, &cf_, first);
  EXPECT_EQ(3, info_->NumHits);
  EXPECT_EQ(2, g_destructed);
  EXPECT_EQ(first, CsvGetFirstHit(session_, &cf_));
  CsvLoad load{};
  load.agid = 5001;
  // Lower case on purpose: LOADA1 and LoadA2 both belong to this load, as case and the digits
  // after the load name are disregarded, while loadb1 is removed.
  std::strcpy(load.name, "loada");
  CsvRemoveNonLoadHitsFromHitlist(session_, &cf_, first, load);
  ASSERT_EQ(2, info_->NumHits);
  EXPECT_STREQ("LoadA2", Row(CsvGetLastHit(session_, &cf_))->handle->name);
  load.agid = 1;
  // No hit belongs to group 1, so the list is emptied, including the hit the call started from.
  CsvRemoveNonLoadHitsFromHitlist(session_, &cf_, CsvGetFirstHit(session_, &cf_), load);
  EXPECT_EQ(0, info_->NumHits);
}

}  // namespace
