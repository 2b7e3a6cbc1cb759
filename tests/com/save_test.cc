// Saved-state images of sessions, folder lists and open folders made through the record
// server: sizes, round trips (an image saved again from what it restored is the same image),
// refusal of damaged images, the date names a restore puts in force, and a second process
// that goes on from the images without a new logon.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "com_fixture.h"

// Sessions, folder lists, folders, printer lists and documents are built against a record server
// with fixed answers, turned into byte images, and compared with what a restore makes of them. The
// Save helpers size a buffer, run the writer and check the length it returns. The fixture
// SavedState feeds the server from Definition and Rows, so logons, folder opens and searches meet
// known data. A restore runs in a fixed order: the session, then its folder names, then an open
// folder, then a document. The tests read and patch images at fixed offsets, so a change of layout
// has to be followed in those numbers too.
extern char** environ;

namespace {

using comtest::Answer;
using comtest::Archive;
using comtest::ComTest;
using comtest::Priv;
using comtest::RecordServer;

using Bytes = std::vector<char>;

// Puts a little-endian number together from the highest byte down, whatever the host's byte order:
// 2C 01 00 00 gives 0x012C, or 300. The cast to uint8_t keeps a char above 0x7F from being
// sign-extended into the upper bits. There is no bounds check, so the image must reach at least to
// at + 3.
uint32_t Le32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

// Gives the writer 16 bytes more than the announced length, filled with a guard pattern, and cuts
// them off again before returning, so callers see an image of exactly the announced size. The
// checks are EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
// value.
Bytes SaveServer(CsvServer* s) {
  const CsvNum n = CsvServerCalculateSaveLength(s);
  Bytes b(static_cast<size_t>(n) + 16, '\x5a');
  EXPECT_EQ(n, CsvSaveServer(s, b.data()));
  // The writer never passes the size it gave.
  for (size_t i = static_cast<size_t>(n); i < b.size(); ++i) EXPECT_EQ('\x5a', b[i]) << i;
  b.resize(static_cast<size_t>(n));
  return b;
}

// The length is worked out here: a 4-byte count, then one entry of fixed size per folder. Two
// folders at 876 bytes an entry make 4 + 1752 = 1756 bytes, which the writer must report as well.
Bytes SaveFolderNames(CsvServer* s) {
  Bytes b(4 + static_cast<size_t>(CsvGetNumFoldersNoQuery(s)) * CsvFolderGetSize());
  EXPECT_EQ(static_cast<CsvNum>(b.size()), CsvSaveFolderNames(s, b.data()));
  return b;
}

// The buffer has exactly the announced length and no guard bytes, unlike SaveServer. Note that
// this writer takes the buffer first and the handle second.
Bytes SaveFolder(CsvFolder* f) {
  const CsvNum n = CsvFolderCalculateSaveLength(f);
  Bytes b(static_cast<size_t>(n));
  EXPECT_EQ(n, CsvSaveFolder(b.data(), f));
  return b;
}

// Feeds the list back one entry at a time. Item numbers count from 1 while offsets count from 0,
// so item 2 is read at 4 + 876. Item 1 starts the list anew, so the entries have to go in
// ascending order. A failed ASSERT leaves this helper but not the test that called it.
void RestoreFolderNames(CsvServer* s, const Bytes& b) {
  const int32_t n = static_cast<int32_t>(Le32(b, 0));
  for (int32_t i = 0; i < n; ++i) {
    ASSERT_TRUE(CsvRestoreFolderNames(s, i + 1, static_cast<int16_t>(CsvFolderGetSize()),
                                      b.data() + 4 + i * CsvFolderGetSize()));
  }
}

ArcGroup* Group(ArcId gid, const char* name) {
  // The zeroed block leaves all members not set below at 0 or null. The name is copied without a
  // length check, so it has to fit the record's array.
  auto* g = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
  g->gid = gid;
  g->id = gid + 1000;
  std::strcpy(g->name, name);
  std::strcpy(g->desc, "A group");
  g->upd_date = 123456789;
  return g;
}

ArcPrinter* Printer(ArcPid pid, const char* name) {
  auto* p = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
  p->pid = pid;
  std::strcpy(p->name, name);
  std::strcpy(p->queue, "lp0");
  p->type = 'P';
  return p;
}

// A migration server as a logon leaves it, with its own security identity and system record.
ArcMigrServer* MigrServer(const char* name, const char* ids) {
  auto* m = static_cast<ArcMigrServer*>(std::calloc(1, sizeof(ArcMigrServer)));
  std::strcpy(m->srvr.name, name);
  m->srvr.con_info.type = ARC_CONNECT_TCPIP;
  std::strcpy(m->srvr.con_info.u.net.hostname, "migr.example");
  m->srvr.con_info.u.net.u.tcpip.port = 1445;
  std::strcpy(m->srvr.user.passwd, "secret");  // never written
  m->xqtorvv2 = 1;
  // Without an id text both sec_id and system stay null. Furnish uses that for its second server,
  // and the round trip expects the null sec_id back.
  if (ids != nullptr) {
    m->srvr.sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    m->srvr.sec_id->uid = 7;
    m->srvr.sec_id->ids = strdup(ids);
    m->srvr.system = static_cast<ArcSystem*>(std::calloc(1, sizeof(ArcSystem)));
    m->srvr.system->passwd_min_len = 4;
  }
  return m;
}

// A session with the lists a day's work leaves: migration servers, server groups and
// printers, the user's groups, the password's hash.
void Furnish(CsvServer* s, int printers) {
  _CommonServerInternalServer* pS = Priv(s);
  ArcServer& srv = pS->Server;
  srv.migr_srvr = MigrServer("MIGR1", "IN (7)");
  srv.migr_srvr->next = MigrServer("Migr2", nullptr);
  // gt points at the slot that takes the next element: first the list head, then the next member
  // of the element just added. The first element therefore needs no special case, and the zeroed
  // next of the last one ends the list.
  ArcGroupList** gt = &srv.grp_list;
  for (ArcId g : {11, 12}) {
    *gt = static_cast<ArcGroupList*>(std::calloc(1, sizeof(ArcGroupList)));
    (*gt)->group = Group(g, "srvgroup");
    gt = &(*gt)->next;
  }
  ArcPrinterList** pt = &srv.prt_list;
  for (int i = 0; i < printers; ++i) {
    *pt = static_cast<ArcPrinterList*>(std::calloc(1, sizeof(ArcPrinterList)));
    (*pt)->prt = Printer(100 + i, "printer");
    pt = &(*pt)->next;
  }
  for (ArcId g : {21, 22, 23}) {
    // The parentheses value-initialize the element, so pNext starts out null and the newest
    // element ends the list. The conditional below picks the slot to fill: the head while the list
    // is empty, otherwise pNext of the last element. pPrev must be taken before pClientGroupLast
    // moves on.
    auto* e = new _CommonServerInternalClientGroup();
    e->pArcGroup = Group(g, "usergroup");
    e->pPrev = pS->pClientGroupLast;
    (pS->pClientGroupLast != nullptr ? pS->pClientGroupLast->pNext : pS->pClientGroupFirst) = e;
    pS->pClientGroupLast = e;
    ++pS->NumGroups;
  }
  pS->GroupsRetrieved = 1;
  pS->pClientGroupCurrent = pS->pClientGroupFirst;
  // Runs once the migration list is complete, so that both servers point back to the session and
  // share the conversion handle. The round trip checks that a restore sets the back pointer to the
  // new session.
  for (ArcMigrServer* m = srv.migr_srvr; m != nullptr; m = m->next) {
    m->srvr.pri_cb = pS;
    m->srvr.iconv_startup_hndl = CsvGetIconvHandle();
  }
  CsvSetPassword(s, "secret");
}

// The bytes of every stored document.
constexpr const char* kStored = "Statement 4711";

// What a document's data callback was handed.
std::string g_Got;
// Appends, so a document handed over in several pieces adds up to one text. Whoever opens a
// document must clear g_Got first, or the text of the previous retrieval stays in front. The data
// is taken by length, with no need for a terminator.
CsvBool Collect(CsvFolder*, char* data, unsigned int len) {
  g_Got.append(data, len);
  return 1;
}

// Searches the open folder for Name "first" and returns its first hit.
CsvHit* SearchFirst(CsvServer* s, CsvFolder* f) {
  // Static because the criterion keeps this pointer after the function returns, and an array
  // because pSearchValue takes a char* and not a literal.
  static char value[] = "first";
  f->Crit[0].SearchOperator = ARC_OPS_EQ;
  f->Crit[0].pSearchValue[0] = value;
  CsvInvlSearchInfo invalid{};
  const CsvRtn rtn = CsvSearchFolder(s, f, 0, 0, nullptr, nullptr, nullptr, &invalid);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID << " " << invalid.CritNum;
  // Rows sends the same two rows for any query and does not look at the condition, so two hits are
  // right although only one row is named "first".
  EXPECT_EQ(2, CsvGetNumHits(s, f));
  return CsvGetFirstHit(s, f);
}

// Fixture whose record server answers from archive_. The entries in archive_.extra are looked up
// by request code, and a test can add its own after SetUp, as the printer test does. folders_
// decides which folders a query lists.
class SavedState : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    archive_.extra[XPORT_FOLDER_QUERY1] = [this](const ArcXPortRequest& req, Answer& a) {
      for (size_t i = 0; i < folders_.size(); ++i) {
        auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
        // The id is the position in folders_ plus 1. Definition relies on it: id 1 is "Invoices",
        // any other id is "Letters".
        f->fid = static_cast<ArcFid>(i + 1);
        std::strcpy(f->name, folders_[i].c_str());
        std::strcpy(f->desc, "Listed");
        f->id_info.hits = -1;
        a.Add(req.func).parms.FolderQuery.folder = f;
      }
      // An answer without a folder closes the series.
      a.Add(req.func);
    };
    archive_.extra[XPORT_FOLDER_GET_INFO] = [](const ArcXPortRequest& req, Answer& a) {
      a.Add(req.func).parms.FolderGetInfo.folder = Definition(req.parms.FolderGetInfo.fid);
    };
    // All three forms of the document query get the same rows, so the tests do not depend on which
    // one the client sends. SecondProcessGoesOnWithoutLogon counts the three together for the same
    // reason.
    for (uint32_t f : {XPORT_DOC_QUERY, XPORT_DOC_QUERY1, XPORT_DOC_QUERY2}) {
      archive_.extra[f] = [](const ArcXPortRequest& req, Answer& a) { Rows(req, a); };
    }
    // A document retrieval hands over the stored bytes in one piece.
    archive_.extra[XPORT_DOC_GET1] = [](const ArcXPortRequest&, Answer& a) {
      ArcXPortResponse& r = a.Add(XPORT_DOC_GET1);
      r.parms.DocGet.comp_type = 'D';
      // 14 bytes, without the terminator, so that the collected text equals kStored exactly.
      r.parms.DocGet.size = static_cast<uint32_t>(std::strlen(kStored));
      r.parms.DocGet.buf = strdup(kStored);
      a.Add(XPORT_DOC_GET1).parms.DocGet.ann_type = 'N';
    };
    server_ = std::make_unique<RecordServer>(archive_.handler());
  }
  void TearDown() override {
    // The server is stopped before the base class clears up what its requests may still use.
    // SecondProcessGoesOnWithoutLogon has stopped it once already by then, so Stop has to bear a
    // second call.
    server_->Stop();
    ComTest::TearDown();
  }

 public:
  // The folder definition of `fid`: fields of every kind the image writes (a string field
  // with a two-value default, a date, a big integer, a decimal, a choice field) in one
  // group with one application and its texts.
  static ArcFolder* Definition(ArcFid fid) {
    auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
    f->fid = fid;
    std::strcpy(f->name, fid == 1 ? "Invoices" : "Letters");
    std::strcpy(f->desc, "Full");
    f->id_info.hits = -1;
    f->id_info.id_perms = 0xFFFF;
    struct Fld {
      const char* name;
      char type, qual, gtype;
    };
    // The order of this table is relied on elsewhere: SearchFirst sets criterion 0 for Name,
    // OpenFolderRoundTrips reads the choices of criterion 4 for Kind, and Rows fills its values by
    // the same indexes.
    const Fld flds[] = {{"Name", 'S', 0, 'S'},
                        {"Date", 'I', 'D', 'I'},
                        {"Big", 'B', 0, 'B'},
                        {"Amount", 'D', 0, 'D'},
                        {"Kind", 'S', 0, 'S'}};
    const uint16_t n = std::size(flds);
    f->flds_num = n;
    f->flds = static_cast<ArcFieldInfo*>(std::calloc(n, sizeof(ArcFieldInfo)));
    f->appl_grp_num = 1;
    f->appl_grps = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
    // Indexed by group, then by folder field. The loop below points folder field i at field i of
    // the single group, so folder and group fields run in step.
    f->appl_flds = static_cast<ArcFolAgFld**>(std::calloc(1, sizeof(ArcFolAgFld*)));
    f->appl_flds[0] = static_cast<ArcFolAgFld*>(std::calloc(n, sizeof(ArcFolAgFld)));
    ArcApplGroup& ag = f->appl_grps[0];
    ag.agid = 5;
    std::strcpy(ag.name, "GroupA");
    std::strcpy(ag.agid_name, "AAA");
    ag.seg_rows = 1000;
    ag.id_info.doc_perms = 1;
    ag.id_info.q_restrict = strdup("nm <> 'x'");
    ag.flds_num = n;
    ag.flds = static_cast<ArcFieldFixedInfo*>(std::calloc(n, sizeof(ArcFieldFixedInfo)));
    ag.appl_num = 1;
    ag.appls = static_cast<ArcAppl*>(std::calloc(1, sizeof(ArcAppl)));
    std::strcpy(ag.appls[0].name, "One");
    ag.appls[0].aid = 9;
    ag.appls[0].pid = 3;
    ag.appls[0].fixed_view = strdup("FV=1;");
    ag.appls[0].id_info.view = strdup("VIEW=2;");
    for (uint16_t i = 0; i < n; ++i) {
      ArcFieldInfo& fld = f->flds[i];
      std::strcpy(fld.name, flds[i].name);
      fld.type = flds[i].type;
      fld.qual = flds[i].qual;
      fld.map_type = 1;
      fld.id_info.query_order = static_cast<ArcIndex>(i + 1);
      fld.id_info.dspl_order = static_cast<ArcIndex>(i + 1);
      fld.id_info.ops = ARC_OPS_EQ | ARC_OPS_BETWEEN | ARC_OPS_LIKE;
      fld.id_info.def_op = ARC_OPS_EQ;
      ArcFieldFixedInfo& gf = ag.flds[i];
      std::snprintf(gf.db_name, sizeof gf.db_name, "f%u", i);
      gf.type = flds[i].gtype;
      gf.qual = flds[i].qual;
      gf.mask = ARC_FLD_QUERY1;
      if (gf.type == 'S') {
        gf.info.str.type = 'V';
        gf.info.str.len = 20;
        gf.info.str.dspl_len = 12;
      }
      f->appl_flds[0][i][0] = i;
      f->appl_flds[0][i][1] = 0xFFFF;
    }
    ArcFieldInfo& name = f->flds[0];
    name.id_info.info.str.wild = 'A';
    name.id_info.mask = ARC_FLDID_HAS_DEFAULT;
    // A range operator takes two values, so folder 1 has both "abc" and "xyz" written to its
    // image. Folder 2 gets the negated range further down and a null second value, which the
    // writer must leave out rather than read.
    name.id_info.def_op = ARC_OPS_BETWEEN;
    name.id_info.def_value[0].str = strdup("abc");
    // The second folder's string default has its operator for two values but only one.
    name.id_info.def_value[1].str = fid == 1 ? strdup("xyz") : nullptr;
    if (fid != 1) name.id_info.def_op = ARC_OPS_NOT_BETWEEN;
    ArcFieldInfo& date = f->flds[1];
    date.id_info.info.i = {1, 99999, {}};
    std::strcpy(date.id_info.info.i.qual.date.dspl_fmt, "%m/%d/%Y");
    std::strcpy(date.id_info.info.i.qual.date.def_fmt, "%Y");
    date.id_info.info.i.qual.date.def = 'D';
    date.id_info.info.i.qual.date.def_i = -3;
    date.id_info.def_value[0].i = 4000;
    f->flds[2].id_info.info.b.min = -5;
    // This limit and the default below lie beyond 32 bits. 1 << 35 cut down to 32 bits would be 0,
    // so a restore through a narrower type would show up as a changed image.
    f->flds[2].id_info.info.b.max = 1LL << 40;
    f->flds[2].id_info.def_value[0].b = 1LL << 35;
    f->flds[3].id_info.info.d = {0.25, 1e6, 2};
    f->flds[3].id_info.def_value[0].d = 2.5;
    ArcFieldFixedInfo& kind = ag.flds[4];
    // The two arrays run in parallel over alias_num entries: the stored value "a" is shown as
    // "Apple" and "b" as "Bean". Rows sends "a" for this field, and the opened folder offers
    // "Apple" as its first choice.
    kind.alias_num = 2;
    kind.internal = static_cast<ArcField*>(std::calloc(2, sizeof(ArcField)));
    kind.external = static_cast<ArcField*>(std::calloc(2, sizeof(ArcField)));
    kind.internal[0].str = strdup("a");
    kind.internal[1].str = strdup("b");
    kind.external[0].str = strdup("Apple");
    kind.external[1].str = strdup("Bean");
    std::strcpy(kind.q_strip, "-");
    return f;
  }

  // Two rows for any document query.
  static void Rows(const ArcXPortRequest& req, Answer& a) {
    const auto func = static_cast<ArcXPortFunc>(req.func);
    for (int r = 0; r < 2; ++r) {
      auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
      // One slot for each of the five fields in Definition. Slots 2 and 3, Big and Amount, stay at
      // zero.
      doc->flds = static_cast<ArcField*>(std::calloc(5, sizeof(ArcField)));
      doc->flds[0].str = strdup(r == 0 ? "first" : "second");
      doc->flds[4].str = strdup("a");
      doc->flds[1].i = 4000 + r;
      doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
      // The handle names "0" and "1" keep the two rows apart as documents.
      std::snprintf(doc->handle->name, sizeof doc->handle->name, "%d", r);
      ArcXPortResponse& resp = a.Add(func);
      // The rows are coded by the group's fields, which the response only refers to.
      static ArcFolder* const def = Definition(1);
      // The pointer leaves this function along with the answer, so the definition is built once
      // and kept for the life of the process.
      resp.parms.DocQuery.appl_grp = &def->appl_grps[0];
      resp.parms.DocQuery.doc = doc;
    }
    a.Add(func);
  }

 protected:
  // Declared before server_ and so destroyed after it, because the server holds a handler taken
  // from this member.
  Archive archive_;
  std::unique_ptr<RecordServer> server_;
  std::vector<std::string> folders_ = {"Invoices", "Letters"};
};

TEST_F(SavedState, EmptySessionIsTheHeaderAndTheIdText) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  const Bytes image = SaveServer(s);
  // Copied into a string because the session and its id text go away with the logoff below.
  const std::string ids = Priv(s)->Server.sec_id->ids;
  // The id text follows the header with its terminator. For "IN (42, 80001)" that is 14 + 1 bytes,
  // so the image has 13244 + 15 = 13259.
  EXPECT_EQ(13244 + ids.size() + 1, image.size());
  EXPECT_EQ(ids.size() + 1, Le32(image, 13192));
  EXPECT_EQ(ids, std::string(image.data() + 13244));
  // The counts of migration servers, server groups, printers and user groups, in this order.
  // Furnish fills these lists, and a plain logon leaves them empty.
  for (size_t count_at : {13196, 13200, 13204, 13240}) EXPECT_EQ(0u, Le32(image, count_at));
  CsvLogoff(s, 1);

  // IdsLen 0: a security-id record without an id text.
  Bytes no_ids(image.begin(), image.begin() + 13244);
  // The image is cut right after the header and its text length set to 0 to match. Cutting alone
  // would leave a length that points past the end. The user id 42 lies in the header and must
  // survive without the text.
  std::memset(no_ids.data() + 13192, 0, 4);
  CsvServer* r = CsvRestoreServer(no_ids.data(), CsvGetIconvHandle(), no_ids.size());
  ASSERT_NE(nullptr, r);
  ASSERT_NE(nullptr, Priv(r)->Server.sec_id);
  EXPECT_EQ(42, Priv(r)->Server.sec_id->uid);
  EXPECT_EQ(nullptr, Priv(r)->Server.sec_id->ids);
  EXPECT_EQ(13244, CsvServerCalculateSaveLength(r));
  CsvLogoff(r, 1);
}

TEST_F(SavedState, ForeignHandlesWriteNothing) {
  CsvServer foreign{};
  _CommonServerInternalServer stranger{};
  // A zeroed private record that no logon made. The functions have to recognize this and return 0
  // or null. A header of 13244 bytes would run far over the 8-byte buffer if one of the writers
  // went ahead.
  foreign.Reserved = &stranger;
  char buf[8] = {};
  EXPECT_EQ(0, CsvServerCalculateSaveLength(&foreign));
  EXPECT_EQ(0, CsvSaveServer(&foreign, buf));
  EXPECT_EQ(0, CsvSaveFolderNames(&foreign, buf));
  EXPECT_EQ(0, CsvRestoreFolderNames(&foreign, 1, 876, buf));
  EXPECT_EQ(nullptr, CsvRestoreFolder(&foreign, buf, sizeof buf));
}

// Saving what a restore made gives the image back, except where the restore rules make
// the record anew: these offsets of the private record may differ, each for its reason.
TEST_F(SavedState, ServerImageRoundTrips) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  Furnish(s, 3);
  // Set by hand so that the image holds a 1 that the restore has to turn into 0. Both sides are
  // compared at offset 11558 at the end of the test.
  Priv(s)->PrintersRetrieved = 1;
  const Bytes image = SaveServer(s);
  EXPECT_EQ(2u, Le32(image, 13196));
  EXPECT_EQ(2u, Le32(image, 13200));
  EXPECT_EQ(3u, Le32(image, 13204));
  EXPECT_EQ(3u, Le32(image, 13240));
  // No password in clear: the user's field holds the 13-character hash, every other is empty.
  const std::string hash(image.data() + 8 + 4608 + 133);
  EXPECT_EQ(13u, hash.size());
  // The string is built from the whole range, zero bytes included, so the search does not stop at
  // the first terminator. It also covers the migration servers, whose records hold "secret" in
  // memory.
  EXPECT_NE(std::string::npos, std::string(image.begin(), image.end()).find(hash));
  EXPECT_EQ(std::string::npos, std::string(image.begin(), image.end()).find("secret"));
  // The session is gone before its image is restored, so the new one cannot lean on records of the
  // old.
  CsvLogoff(s, 1);

  CsvServer* r = CsvRestoreServer(image.data(), CsvGetIconvHandle(), image.size());
  ASSERT_NE(nullptr, r);
  _CommonServerInternalServer* pR = Priv(r);
  EXPECT_EQ(hash, pR->User.passwd);
  EXPECT_STREQ("IN (42, 80001)", pR->Server.sec_id->ids);
  EXPECT_EQ(6, pR->Server.system->passwd_min_len);
  ASSERT_NE(nullptr, pR->Server.migr_srvr);
  EXPECT_STREQ("IN (7)", pR->Server.migr_srvr->srvr.sec_id->ids);
  EXPECT_EQ(pR, pR->Server.migr_srvr->srvr.pri_cb);
  ASSERT_NE(nullptr, pR->Server.migr_srvr->next);
  EXPECT_EQ(nullptr, pR->Server.migr_srvr->next->srvr.sec_id);  // listed, not logged on
  EXPECT_EQ(3, pR->NumGroups);
  EXPECT_EQ(pR->pClientGroupFirst, pR->pClientGroupCurrent);
  EXPECT_EQ(pR->User.userid, CsvGetUserInfo(r)->pUserID);
  // 0 means that the passwords match. The image holds just the hash, so the comparison has to work
  // from that.
  EXPECT_EQ(0, CsvComparePassword(r, "secret"));
  EXPECT_TRUE(CsvLoggedOn(r));

  const Bytes again = SaveServer(r);
  ASSERT_EQ(image.size(), again.size());
  struct Differs {
    size_t offset, width;
    const char* why;
  };
  // Offsets and widths in bytes: 1300 to 1303, 1316 to 1319, and 11558. These nine bytes are
  // excused from the comparison and all others must be equal. A new entry here needs a reason as
  // good as these.
  const Differs differs[] = {
      {8 + 1036 + 256, 4, "the connection's library name is transport state"},
      {8 + 1036 + 272, 4, "so is its resolved-address flag"},
      {11558, 1, "PrintersRetrieved is reset: the list comes back empty"},
  };
  std::set<size_t> allowed;
  for (const Differs& d : differs) {
    for (size_t i = 0; i < d.width; ++i) allowed.insert(d.offset + i);
  }
  for (size_t i = 0; i < image.size(); ++i) {
    if (allowed.count(i) != 0) continue;
    EXPECT_EQ(image[i], again[i]) << "offset " << i;
  }
  // The comparison above merely permits a difference at this offset. These two lines require it.
  EXPECT_EQ(1, image[11558]);
  EXPECT_EQ(0, again[11558]);
  CsvLogoff(r, 1);
}

// A local session's image ends with the local server's name and its profile text; the
// restore makes both anew and runs local requests with the restoring process's own ids.
TEST_F(SavedState, LocalSessionCarriesItsNameAndProfile) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  ArcConnectInfo& ci = Priv(s)->Server.con_info;
  const std::string profile = "[ARCHIVE]\nDIRECTORY=/srv/archive\n";
  // Cleared before the type changes, so nothing left from the network connection can be read as a
  // pointer or id of the local one.
  ci.u = {};
  ci.type = ARC_CONNECT_LOCAL;
  ci.u.local.xq_name = strdup("LOCAL");
  ci.u.local.xq_cfg = strdup(profile.c_str());
  // An arbitrary id that the restore has to replace with the effective user id of the running
  // process.
  ci.u.local.uid = 4242;
  const Bytes image = SaveServer(s);
  // Length 6 takes the terminator of "LOCAL" along. With the 33 characters of the profile and its
  // terminator the tail is 6 + 33 + 1 = 40 bytes. The size check that follows keeps image.end() -
  // tail.size() inside the image.
  const std::string tail = std::string("LOCAL", 6) + profile + std::string(1, '\0');
  ASSERT_GT(image.size(), tail.size());
  EXPECT_EQ(tail, std::string(image.end() - tail.size(), image.end()));
  CsvLogoff(s, 1);

  CsvServer* r = CsvRestoreServer(image.data(), CsvGetIconvHandle(), image.size());
  ASSERT_NE(nullptr, r);
  const ArcConnectLocal& l = Priv(r)->Server.con_info.u.local;
  EXPECT_STREQ("LOCAL", l.xq_name);
  EXPECT_EQ(profile, l.xq_cfg);
  EXPECT_EQ(ArcOS_GetEffectiveUserID(), l.uid);
  EXPECT_TRUE(CsvLoggedOnToLocalServer(r));
  // Without its profile text the image is refused.
  EXPECT_EQ(nullptr, CsvRestoreServer(image.data(), CsvGetIconvHandle(), image.size() - 1));
  CsvLogoff(r, 1);
}

// Each short or inflated form of a good image is refused and frees what it built.
TEST_F(SavedState, DamagedServerImagesAreRefused) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  Furnish(s, 2);
  const Bytes image = SaveServer(s);
  CsvLogoff(s, 1);
  // Goes in steps of 97 through the header, where a finer step would add little, and byte by byte
  // once past 13300. The steps land on 13289 and 13386, and from there each length is tried, so
  // cuts inside the variable records are covered one by one.
  for (size_t len = 0; len < image.size(); len += len < 13300 ? 97 : 1) {
    EXPECT_EQ(nullptr, CsvRestoreServer(image.data(), CsvGetIconvHandle(), len)) << len;
  }
  struct Poke {
    size_t offset;
    uint32_t value;
  };
  // Each value breaks the image in its own way. 0xFFFFFFFF and 0x80000000 are negative as signed
  // numbers, 0x7FFFFFFF can overflow a sum of sizes, 1000 and 100000 ask for more records than the
  // image has bytes for, and an id length of 3 is shorter than the real text, so all that follows
  // is read from the wrong place.
  const Poke pokes[] = {
      {13192, 0xFFFFFFFF}, {13192, 0x7FFFFFFF}, {13192, 3},          {13196, 0xFFFFFFFF},
      {13196, 1000},       {13200, 0x7FFFFFFF}, {13204, 0x80000000}, {13240, 100000},
  };
  for (const Poke& p : pokes) {
    Bytes bad = image;
    // Writes the value lowest byte first, the counterpart of Le32.
    for (int i = 0; i < 4; ++i) bad[p.offset + i] = static_cast<char>(p.value >> (8 * i));
    EXPECT_EQ(nullptr, CsvRestoreServer(bad.data(), CsvGetIconvHandle(), bad.size()))
        << p.offset << " " << p.value;
  }
  // The good session was logged off above, so an entry left in the library's session list could
  // come only from a refused restore.
  EXPECT_EQ(nullptr, g_Csv.pSrvFirst);
}

// A hundred printers and a dozen storage nodes' worth of records outgrow a fixed 64 KB
// buffer; the size function tells the caller how much to give.
TEST_F(SavedState, SizeFunctionCoversLargeSessions) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  Furnish(s, 200);
  const Bytes image = SaveServer(s);
  EXPECT_GT(image.size(), 65536u);
  EXPECT_EQ(200u, Le32(image, 13204));
  CsvLogoff(s, 1);
}

TEST_F(SavedState, RestoredDateNamesAreANewRecordInForce) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  // Not const, as the names are patched below. The date names take 1064 bytes from 12128 up to the
  // id length at 13192. The seven bytes written cover the seven letters of "January", with the
  // terminator in place of the "y".
  Bytes image = SaveServer(s);
  CsvLogoff(s, 1);
  // Other month names in the image: January becomes "Januar".
  std::memcpy(image.data() + 12128, "Januar\0", 7);
  // Holds on to this record across the restore. Had the restore written the new names over the old
  // ones, the check on before->full_mon[0] would find "Januar".
  const ArcDateInfo* before = ArcDate_SetInfo(&g_Csv.DateInfo);
  CsvServer* r = CsvRestoreServer(image.data(), CsvGetIconvHandle(), image.size());
  ASSERT_NE(nullptr, r);
  ArcDateType day = 0, hi = 0;
  ASSERT_EQ(0, ArcDate_StringToDate("01/15/2020", "%m/%d/%Y", 'D', &day, &hi));
  char text[ARCDATE_STRING_SIZE] = {};
  ArcDate_DateToString(text, day, "%B", 'D');
  EXPECT_STREQ("Januar", text);
  // The record other threads may still be reading was not rewritten.
  EXPECT_STREQ("January", before->full_mon[0]);
  EXPECT_STREQ("January", g_Csv.DateInfo.full_mon[0]);
  // A second session saves the names in force.
  EXPECT_EQ(0, std::memcmp(image.data() + 12128, SaveServer(r).data() + 12128, 1064));
  CsvLogoff(r, 1);
}

TEST_F(SavedState, FolderNamesRoundTripAndLoseAMigrationServerGone) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(Bytes(4, 0), SaveFolderNames(s));  // no folders: a count of 0
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderQuery(s).RC);
  _CommonServerInternalServer* pS = Priv(s);
  pS->Server.migr_srvr = MigrServer("Migr1", "IN (7)");
  // Ties just the last folder, "Letters", to the migration server, so that each image has one
  // entry with a server name and one without.
  pS->pFolderLast->pArcFolderOrig->migr_srvr = pS->Server.migr_srvr;
  const Bytes names = SaveFolderNames(s);
  ASSERT_EQ(4u + 2 * 876, names.size());
  // The second entry starts at 4 + 876 = 880, and its migration server name lies 619 bytes into
  // it.
  EXPECT_STREQ("Migr1", names.data() + 4 + 876 + 619);
  const Bytes image = SaveServer(s);
  CsvLogoff(s, 1);

  struct Case {
    bool keep_migr;
    bool expect_migr;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    Bytes img = image;
    if (!c.keep_migr) img[13196] = 0;  // the restored session has no migration server
    // With the migration server's record cut off, header and id text are all that is left.
    // Clearing one byte of the count is enough above because the count is 1.
    if (!c.keep_migr) img.resize(13244 + Le32(img, 13192));
    CsvServer* r = CsvRestoreServer(img.data(), CsvGetIconvHandle(), img.size());
    ASSERT_NE(nullptr, r);
    // The session image does not carry the folder names, so the list is empty until they are
    // restored separately.
    EXPECT_EQ(0, CsvGetNumFoldersNoQuery(r));
    RestoreFolderNames(r, names);
    EXPECT_EQ(2, CsvGetNumFoldersNoQuery(r));
    _CommonServerInternalServer* pR = Priv(r);
    EXPECT_STREQ("Invoices", pR->pFolderFirst->Name);
    EXPECT_EQ(nullptr, pR->pFolderFirst->pArcFolderOrig->migr_srvr);
    EXPECT_EQ(c.expect_migr, pR->pFolderLast->pArcFolderOrig->migr_srvr != nullptr);
    // Compared just in this case: once the migration server is gone, the folder has lost its
    // server name and would save a different entry.
    if (c.keep_migr) {
      EXPECT_EQ(names, SaveFolderNames(r));
    }
    // A short entry is refused; item 1 starts the list anew.
    EXPECT_FALSE(CsvRestoreFolderNames(r, 3, 875, names.data() + 4));
    ASSERT_TRUE(CsvRestoreFolderNames(r, 1, 876, names.data() + 4));
    EXPECT_EQ(1, CsvGetNumFoldersNoQuery(r));
    CsvLogoff(r, 1);
  }
}

TEST_F(SavedState, OpenFolderRoundTrips) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  CsvFolder* f = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "Invoices", &f).RC);
  const Bytes image = SaveFolder(f);
  EXPECT_STREQ("Invoices", image.data() + 12);
  EXPECT_EQ(1, image[376]);
  // The string field's two defaults and the group's texts follow the fields.
  const std::string all(image.begin(), image.end());
  for (const char* text : {"abc", "xyz", "Apple", "Bean", "FV=1;", "VIEW=2;", "nm <> 'x'"})
    EXPECT_NE(std::string::npos, all.find(text)) << text;
  const Bytes names = SaveFolderNames(s);
  const Bytes srv = SaveServer(s);
  CsvLogoff(s, 1);

  CsvServer* r = CsvRestoreServer(srv.data(), CsvGetIconvHandle(), srv.size());
  ASSERT_NE(nullptr, r);
  RestoreFolderNames(r, names);
  // The folder is looked up by name in the restored list, so the names must be in place first. The
  // "Nowhere" image below is refused for that reason.
  CsvFolder* back = CsvRestoreFolder(r, image.data(), image.size());
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(image, SaveFolder(back));
  EXPECT_EQ(1, CsvGetNumOpenFolders(r));
  EXPECT_EQ(back, CsvGetFirstOpenFolder(r));
  EXPECT_STREQ("Apple", back->Crit[4].ppChoices[0]);
  EXPECT_STREQ("abc", CsvGetCritDefaultValue(r, back, 0, 0));
  EXPECT_EQ(0, CsvGetNumHits(r, back));

  // Every cut short of the whole image is refused; the folder stays closed then.
  for (size_t len = 0; len < image.size(); len += len < 4100 ? 41 : 1) {
    EXPECT_EQ(nullptr, CsvRestoreFolder(r, image.data(), len)) << len;
  }
  EXPECT_EQ(0, CsvGetNumOpenFolders(r));
  Bytes other = image;
  std::strcpy(other.data() + 12, "Nowhere");
  EXPECT_EQ(nullptr, CsvRestoreFolder(r, other.data(), other.size()));
  CsvLogoff(r, 1);
}

TEST_F(SavedState, OneDefaultTextWithoutASecondValue) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  CsvFolder* f = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "Letters", &f).RC);
  const Bytes image = SaveFolder(f);
  const std::string all(image.begin(), image.end());
  // Length 4 includes the terminator, so the default is looked for as a complete text.
  EXPECT_NE(std::string::npos, all.find(std::string("abc", 4)));
  EXPECT_EQ(std::string::npos, all.find("xyz"));
  // Closing leaves the folder in the session's list, so the image can be restored into the same
  // session without reading the names again.
  CsvCloseFolder(s, f, 1);
  CsvFolder* back = CsvRestoreFolder(s, image.data(), image.size());
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(image, SaveFolder(back));
  CsvLogoff(s, 1);
}

TEST_F(SavedState, EmptyFolderIsTheHeaderAlone) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvFolderQuery(s).RC);
  _CommonServerInternalFolder* entry = Priv(s)->pFolderFirst;
  ArcFolder def{};
  std::strcpy(def.name, "Invoices");
  CsvFolder cf{};
  // Ties a handle made by hand to a real entry of the list. The definition has a name but no
  // fields, groups or texts, so nothing beyond the fixed 4120 bytes is written.
  cf.Reserved = entry;
  entry->pArcFolder = &def;
  EXPECT_EQ(4120, CsvFolderCalculateSaveLength(&cf));
  EXPECT_EQ(4120u, SaveFolder(&cf).size());
  // Must come before the logoff: def lives on the stack, and the session would otherwise be torn
  // down with a pointer to it.
  entry->pArcFolder = nullptr;
  CsvLogoff(s, 1);
}

// The printer and print-option lists come back entry for entry; damaged images are refused
// and leave the lists empty.
TEST_F(SavedState, PrinterAndPrintOptionListsRoundTrip) {
  archive_.extra[XPORT_PRINTER_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    a.Add(req.func).parms.PrinterQuery.prt = Printer(3, "FAX3");
    a.Add(req.func).parms.PrinterQuery.prt = Printer(4, "LASER");
    a.End(req.func);
  };
  archive_.extra[XPORT_PRINTER_OPTIONS_QUERY] = [](const ArcXPortRequest& req, Answer& a) {
    // Sent in this order on purpose. By byte value "I" sorts before "a", so finding "alpha" first
    // at the end shows that the list is sorted without regard to case.
    for (const char* name : {"Invoice", "alpha"}) {
      auto* o = static_cast<ArcPrinterOptions*>(std::calloc(1, sizeof(ArcPrinterOptions)));
      o->id = 42;
      o->type = 'F';
      std::strcpy(o->name, name);
      o->buf = strdup("");
      a.Add(req.func).parms.PrinterOptionsQuery.opts = o;
    }
    a.End(req.func);
  };
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrinters(s).RC);
  ASSERT_EQ(CSV_RC_OKAY, CsvRetrievePrtOpts(s).RC);
  _CommonServerInternalPrinter* first = Priv(s)->pPrinterFirst;
  // The ids are attached by hand so that one printer entry has a part of variable length in the
  // image. The other printer has none.
  first->pIds = static_cast<ArcId*>(std::calloc(2, sizeof(ArcId)));
  first->pIds[0] = 7;
  first->pIds[1] = 8;
  first->NumIds = first->Num_Alloc = 2;

  // The two lists have the same four functions, so one loop can put both through the same steps.
  struct List {
    CsvNum (*length)(CsvServer*);
    CsvNum (*save)(CsvServer*, char*);
    CsvNum (*restore)(CsvServer*, const char*, CsvNum);
    CsvNum (*count)(CsvServer*);
  };
  const List lists[] = {
      {CsvPrintersCalculateSaveLength, CsvSavePrinters, CsvRestorePrinters, CsvGetNumPrinters},
      {CsvPrtOptionsCalculateSaveLength, CsvSavePrtOptions, CsvRestorePrtOptions, CsvGetNumPrtOpts},
  };
  for (const List& l : lists) {
    Bytes image(static_cast<size_t>(l.length(s)));
    ASSERT_EQ(static_cast<CsvNum>(image.size()), l.save(s, image.data()));
    // Restores over the list the session already holds. A count of 2 and not 4 shows that the
    // entries are replaced, not appended.
    EXPECT_EQ(2, l.restore(s, image.data(), image.size()));
    EXPECT_EQ(2, l.count(s));
    Bytes again(image.size());
    ASSERT_EQ(static_cast<CsvNum>(again.size()), l.save(s, again.data()));
    EXPECT_EQ(image, again);
    for (size_t len = 0; len < image.size(); ++len) {
      EXPECT_EQ(0, l.restore(s, image.data(), len)) << len;
      EXPECT_EQ(0, l.count(s));
    }
    // The last refused restore emptied the list, so it is filled again for the checks after the
    // loop.
    EXPECT_EQ(2, l.restore(s, image.data(), image.size()));
  }
  // Fetched anew, because the restores have replaced the entry that first pointed to.
  EXPECT_STREQ("FAX3", CsvGetFirstPrinter(s)->pName);
  EXPECT_EQ(2, CsvGetNumIdsPrinter(CsvGetFirstPrinter(s)));
  EXPECT_EQ(8, CsvGetIdPrinter(CsvGetFirstPrinter(s), 1));
  EXPECT_STREQ("alpha", CsvGetFirstPrtOpt(s)->pName);  // sorted by name
  CsvLogoff(s, 1);
}

// Python's struct packs the header the viewer reads; the rest is checked as it follows.
std::string PythonPack(const std::string& format, const std::vector<uint64_t>& values) {
  // The format sits in single quotes inside a double-quoted shell argument, so its ">" reaches
  // Python, where it means big-endian without padding, and is not taken as a redirection. If
  // Python cannot be run the result is empty, which the size check in the caller turns into a
  // failure.
  std::string cmd =
      "python3 -c \"import struct,sys; sys.stdout.buffer.write(struct.pack('" + format + "'";
  for (uint64_t v : values) cmd += "," + std::to_string(v);
  cmd += "))\"";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST_F(SavedState, IndexTableAsTheViewerReadsIt) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  // A large object of 240 pages with identifiers on pages 1 and 2 and one attribute whose
  // first value sits at level 30.
  ArcLargeObjectPageValue v1[] = {{0, 30, strdup("A")}};
  ArcLargeObjectPageValue v2[] = {{0, 2, strdup("B")}};
  ArcLargeObjectPageInfo entries[] = {{1, strdup("P1"), 1, v1}, {2, strdup("P2"), 1, v2}};
  ArcLargeObjectPageInfo* blocks[] = {entries};
  ArcLargeObjectIdxNames names[] = {{strdup("Acct")}};
  ArcLargeObject lo{};
  // 240 pages in segments of 100 make two full segments and a last one of 40, the same numbers the
  // document gets below.
  lo.pages = 240;
  lo.pages_seg = 100;
  lo.segs_num = 3;
  lo.page_info_cpgid = 819;
  lo.page_info_num = 2;
  lo.page_info_per_array = 2;
  lo.page_info = blocks;
  lo.idx_names_num = 1;
  lo.idx_names = names;

  struct Case {
    bool large_object;
    const char* url;
    const char* parms;
  };
  // The large object case has to stay last, because its strings are freed at the end of that pass.
  for (const Case& c : {Case{false, "http://host/cgi", nullptr}, Case{true, "u", "p=1"}}) {
    _CommonServerInternalDoc d{};
    d.UserDoc.Reserved = &d;
    d.UserDoc.NumSegments = 3;
    d.UserDoc.NumPagesInSegment = 100;
    d.UserDoc.NumPagesInLastSegment = 40;
    d.UserDoc.PageIdentifiersAreValid = c.large_object;
    d.pServer = Priv(s);
    d.pArcLargeObject = c.large_object ? &lo : nullptr;
    uint32_t size = 0;
    char* table = CsvBuildIndexTable(&d.UserDoc, c.url, c.parms, &size);
    ASSERT_NE(nullptr, table);
    const std::string got(table, size);
    std::free(table);
    // Lengths count the terminator, and 0 stands for an absent text: "u" gives 2, "p=1" gives 4,
    // null gives 0.
    const uint32_t url_len = c.url != nullptr ? std::strlen(c.url) + 1 : 0;
    const uint32_t parms_len = c.parms != nullptr ? std::strlen(c.parms) + 1 : 0;
    std::string want = PythonPack(
        ">IBIIIIII",
        {240, c.large_object ? 1u : 0u, c.large_object ? 1u : 0u, 3, 100, 40, url_len, parms_len});
    // One byte and seven 4-byte numbers: 1 + 28 = 29, with no padding after the byte.
    ASSERT_EQ(29u, want.size());
    if (c.url != nullptr) want.append(c.url, url_len);
    if (c.parms != nullptr) want.append(c.parms, parms_len);
    if (c.large_object) {
      // Each page has an entry, and a page without an identifier gets an empty text. With "P1" and
      // "P2" that is 3 + 3 + 238 = 244 bytes.
      for (CsvPageNum p = 1; p <= 240; ++p) {
        const char* id = CsvGetPageIdentifierForPage(&d.UserDoc, p);
        want.append(id != nullptr ? id : "", (id != nullptr ? std::strlen(id) : 0) + 1);
      }
      want.append("Acct", 5);
      // The count of values comes first, then two numbers and a terminated text for each. The
      // level 30 of "A" comes out as 1, while the level 2 of "B" stays as it is.
      want += PythonPack(">III", {2, 1, 1}) + std::string("A", 2);
      want += PythonPack(">II", {2, 2}) + std::string("B", 2);
    }
    EXPECT_EQ(want, got);
    if (c.large_object) {
      for (const auto& e : entries) std::free(e.page_id);
      std::free(v1[0].value);
      std::free(v2[0].value);
      std::free(names[0].name);
    }
  }
  CsvLogoff(s, 1);
}

// The parent saves a session, its folder list and its open folder into files; a second
// process restores them and searches through the same record server without a new logon.
TEST_F(SavedState, SecondProcessGoesOnWithoutLogon) {
  CsvServer* s = comtest::LogOn(*server_);
  ASSERT_NE(nullptr, s);
  CsvFolder* f = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s, "Invoices", &f).RC);
  CsvSetPassword(s, "secret");
  // An array and not a pointer to a literal, since mkdtemp writes the final name over the X
  // characters.
  char dir[] = "/tmp/vek_saved_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string base = dir;
  auto write = [](const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
  };
  // The folder is saved before the search below, so its image holds no condition or hits. The
  // child has to run a search of its own.
  write(base + "/s.srv", SaveServer(s));
  write(base + "/s.fnm", SaveFolderNames(s));
  write(base + "/s.fld", SaveFolder(f));
  // The document of the first hit, opened here and continued there.
  CsvHit* hit = SearchFirst(s, f);
  ASSERT_NE(nullptr, hit);
  CsvDoc* doc = nullptr;
  g_Got.clear();
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenDoc(s, f, hit, &doc, 0, 0, &Collect, nullptr).RC);
  EXPECT_EQ(kStored, g_Got);
  Bytes part(static_cast<size_t>(CsvDocCalculateSaveLength(s, doc)));
  ASSERT_EQ(static_cast<CsvNum>(part.size()), CsvSaveDoc(s, part.data(), doc));
  write(base + "/s.doc", part);
  CsvLogoff(s, 1);

  const std::string filter = "--gtest_filter=SavedStateChild.RestoresAndSearches";
  const std::string env = "VEK_SAVED_STATE_DIR=" + base;
  char* argv[] = {const_cast<char*>("child"), const_cast<char*>(filter.c_str()), nullptr};
  std::vector<char*> envp;
  // Copies the parent's environment and adds the directory, whose presence tells the child test to
  // run and not skip.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char*>(env.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  // Runs this same test binary, cut down by the filter to the one child test.
  ASSERT_EQ(0, posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::remove((base + "/s.srv").c_str());
  std::remove((base + "/s.fnm").c_str());
  std::remove((base + "/s.fld").c_str());
  std::remove((base + "/s.doc").c_str());
  std::remove((base + "/done").c_str());
  rmdir(dir);
  // Stopped before its record of requests is read, so nothing is added while the loop counts.
  server_->Stop();
  int logons = 0, queries = 0, gets = 0;
  // The exit status alone is not enough, since a skipped child test also ends with 0. The second
  // search and retrieval in this record prove that the child did its work.
  for (uint32_t func : server_->Funcs()) {
    logons += func == XPORT_SERVER_LOGIN;
    queries += func == XPORT_DOC_QUERY || func == XPORT_DOC_QUERY1 || func == XPORT_DOC_QUERY2;
    gets += func == XPORT_DOC_GET1;
  }
  // One logon, here; a search and a retrieval in each process.
  EXPECT_EQ(1, logons);
  EXPECT_EQ(2, queries);
  EXPECT_EQ(2, gets);
}

// A file that cannot be opened gives an empty vector, which the restores then refuse.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The second process of SecondProcessGoesOnWithoutLogon; skipped when run on its own.
TEST(SavedStateChild, RestoresAndSearches) {
  const char* dir = std::getenv("VEK_SAVED_STATE_DIR");
  if (dir == nullptr) GTEST_SKIP() << "runs as the child of SecondProcessGoesOnWithoutLogon";
  const std::string base = dir;
  // This test does not use the fixture, so it starts and ends the library itself. It has no server
  // of its own either: the connection data in the session image leads back to the one in the
  // parent.
  CsvInitInfo in = comtest::InitInfo();
  ASSERT_TRUE(CsvInit(&in));
  CsvSetServerDisconnectMode(nullptr, 1);
  const Bytes srv = ReadFile(base + "/s.srv");
  CsvServer* r = CsvRestoreServer(srv.data(), CsvGetIconvHandle(), srv.size());
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, CsvComparePassword(r, "secret"));
  RestoreFolderNames(r, ReadFile(base + "/s.fnm"));
  const Bytes fld = ReadFile(base + "/s.fld");
  CsvFolder* f = CsvRestoreFolder(r, fld.data(), fld.size());
  ASSERT_NE(nullptr, f);
  CsvHit* hit = SearchFirst(r, f);
  ASSERT_NE(nullptr, hit);
  // The document of the hit goes on from its image: its data come through the same server.
  const Bytes part = ReadFile(base + "/s.doc");
  // The restore below takes the image without its first 4 bytes and a length lowered to match, so
  // there must be more than 4.
  ASSERT_GT(part.size(), 4u);
  CsvDoc* doc = CsvRestoreDoc(r, part.data() + 4, f, 0, hit, static_cast<CsvNum>(part.size() - 4));
  ASSERT_NE(nullptr, doc);
  EXPECT_EQ(doc, CsvGetDocForHit(r, hit));
  // Cleared so that the text compared below can come only from this retrieval.
  g_Got.clear();
  const CsvRtn got = CsvGetDocSegment(doc, 0, &Collect, nullptr);
  EXPECT_EQ(CSV_RC_OKAY, got.RC) << got.Msg.ID;
  EXPECT_EQ(kStored, g_Got);
  CsvLogoff(r, 1);
  CsvTerm();
}

}  // namespace
