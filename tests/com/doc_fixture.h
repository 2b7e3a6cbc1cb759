// Helpers of the open-document tests: a session on the record server over an archive that
// answers a folder search with rows the test describes, document retrievals with chunks the
// test lays out, note queries and changes, and resource handles and resources; a folder of
// two fields (Name, Acct) in one application group; and large-object descriptions made by
// the request layer's writer.
#ifndef VEK_TESTS_COM_DOC_FIXTURE_H_
#define VEK_TESTS_COM_DOC_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "arccs_docs.h"
#include "arclobj.h"
#include "com_fixture.h"

namespace doctest {

using comtest::Answer;
using comtest::Archive;
using comtest::RecordServer;

// These values index the folder fields, the group fields, the map and the field array of an
// answered row alike, so a new field needs an entry in each of them and in the name tables of
// SetUp.
enum Fld { kName, kAcct, kNumFlds };

// One row a search finds: its Name value and its stored document.
struct Row {
  std::string name;
  // Query copies this handle by value and clears `extra_info` in the copy, so an extra text set
  // here does not reach the hit.
  ArcDocHandle handle{};
};

// What a document retrieval asked for.
struct DocGetSeen {
  char doc_type = 0, comp_type = 0, ann_type = 0;
  // Stays empty, and `comp_off` stays 0, when the request carries no document or no handle.
  std::string handle_name;
  uint32_t comp_off = 0;
  bool res_hndl = false;
};

// One note row the archive lists.
struct NoteRow {
  ArcDateType stamp;
  // Copied with strcpy, so it must not be null and must fit the `userid` array of ArcAnn; `text`
  // below may be null.
  const char* userid;
  ArcId id;
  uint32_t type;
  uint32_t page;
  uint8_t color;
  const char* text;
};

// The bytes of `s` in a new buffer from malloc.
inline char* Dup(const std::string& s) {
  // One byte more than the text, for a terminator that the senders leave out of the size they
  // report: "RES" takes 4 bytes here and is sent with size 3.
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// Tests fill `rows_`, `chunks_`, `notes_` and the result codes, then call Search and Open; the
// handlers registered in SetUp turn those members into responses on the server's thread and record
// what was asked. The folder structures point at one another and at members of this object, so
// they stay valid only while the fixture lives.
class DocArchive : public comtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    // One handler serves the three query functions, since Query answers with the function code
    // found in the request.
    for (uint32_t f : {XPORT_DOC_QUERY, XPORT_DOC_QUERY1, XPORT_DOC_QUERY2}) {
      archive_.extra[f] = [this](const ArcXPortRequest& req, Answer& a) { Query(req, a); };
    }
    archive_.extra[XPORT_DOC_GET1] = [this](const ArcXPortRequest& req, Answer& a) {
      DocGet(req, a);
    };
    archive_.extra[XPORT_ANN_QUERY] = [this](const ArcXPortRequest& req, Answer& a) {
      AnnQuery(req, a);
    };
    archive_.extra[XPORT_ANN_ADD] = [this](const ArcXPortRequest& req, Answer& a) {
      std::lock_guard<std::mutex> lock(mu_);
      if (const ArcAnn* ann = req.parms.AnnAdd.ann) added_.push_back(*ann);
      // The first note added gets time 5000, the next 5001, so a test can tell them apart by
      // stamp.
      a.Add(XPORT_ANN_ADD).parms.AnnAdd.time = next_stamp_++;
    };
    for (uint32_t f : {XPORT_ANN_DELETE, XPORT_ANN_UPDATE}) {
      // `f` is captured by value because the loop variable is gone by the time the handler runs.
      // No fixture state is touched, hence no lock.
      archive_.extra[f] = [f](const ArcXPortRequest&, Answer& a) {
        a.Add(static_cast<ArcXPortFunc>(f));
      };
    }
    archive_.extra[XPORT_RES_HANDLE_GET_INFO] = [this](const ArcXPortRequest& req, Answer& a) {
      std::lock_guard<std::mutex> lock(mu_);
      // Counted before the result code is looked at, so refused queries count too.
      ++res_handle_queries_;
      if (res_rc_ != ARCCS_OKAY) {
        a.Add(XPORT_RES_HANDLE_GET_INFO, res_rc_);
        return;
      }
      auto* h = static_cast<ArcResHandle*>(std::calloc(1, sizeof(ArcResHandle)));
      // The ids asked for are echoed, so the handle matches whichever resource the request named.
      h->rid = req.parms.ResHandleGetInfo.rid;
      h->agid = req.parms.ResHandleGetInfo.agid;
      h->comp_type = 'O';
      a.Add(XPORT_RES_HANDLE_GET_INFO).parms.ResHandleGetInfo.hndl = h;
    };
    archive_.extra[XPORT_RES_GET] = [this](const ArcXPortRequest&, Answer& a) {
      std::lock_guard<std::mutex> lock(mu_);
      ++res_gets_;
      if (res_get_rc_ != ARCCS_OKAY) {
        a.Add(XPORT_RES_GET, res_get_rc_);
        return;
      }
      // A successful answer is two responses: one with the three bytes, then one without data.
      ArcXPortResponse& r = a.Add(XPORT_RES_GET);
      r.parms.ResGet.comp_type = 'D';
      r.parms.ResGet.size = 3;
      r.parms.ResGet.buf = Dup("RES");
      a.Add(XPORT_RES_GET);
    };
    // The handlers are in place before the server is built and the session logs on; `pS_` is
    // derived from that session and needs it to be non-null.
    server_ = std::make_unique<RecordServer>(archive_.handler());
    session_ = comtest::LogOn(*server_);
    ASSERT_NE(nullptr, session_);
    pS_ = comtest::Priv(session_);

    const char* names[] = {"Name", "Acct"};
    const char* db[] = {"nm", "ac"};
    for (int i = 0; i < kNumFlds; ++i) {
      ArcFieldInfo& f = fields_[i];
      std::strcpy(f.name, names[i]);
      f.type = 'S';
      f.map_type = 1;
      f.id_info.query_order = static_cast<ArcIndex>(i + 1);
      ArcFieldFixedInfo& g = gfields_[i];
      std::strcpy(g.db_name, db[i]);
      g.type = 'S';
      g.mask = ARC_FLD_QUERY1;
      g.info.str.len = 30;
      g.info.str.type = 'V';
      // Folder field i maps to group field i, which is why one enum can index both sides.
      map_[i][0] = static_cast<ArcIndex>(i);
      map_[i][1] = 0xFFFF;
    }
    std::strcpy(group_.name, "Invoices");
    group_.agid = 5;
    group_.flds_num = kNumFlds;
    group_.flds = gfields_;
    group_.appl_num = 1;
    group_.appls = &appl_;
    group_.id_info.annot_perms = 0x1 | 0x8;  // may view and update notes
    std::strcpy(appl_.name, "Statements");
    appl_.aid = 9;
    appl_.doc_type = 'A';
    // The folder wants a pointer to an array of map pointers, one per group. With a single group,
    // the address of this member serves as that array, so it can't be a local variable.
    map_ptr_ = map_;
    def_.search_type = 0x44;
    def_.flds_num = kNumFlds;
    def_.flds = fields_;
    def_.appl_grp_num = 1;
    def_.appl_grps = &group_;
    def_.appl_flds = &map_ptr_;
    def_.id_info.hits = -1;
    // The internal folder and the public one refer to each other: `pCsvFolder` leads outwards and
    // `Reserved` leads back. Both links must be set before the library is given either.
    folder_.pArcFolder = &def_;
    folder_.pCsvFolder = &cf_;
    folder_.pServerPrimary = pS_;
    cf_.Reserved = &folder_;
    cf_.NumCrit = kNumFlds;
    cf_.NumQueryCrit = kNumFlds;
    cf_.NumDisplayCrit = kNumFlds;
    for (int i = 0; i < kNumFlds; ++i) {
      cf_.QueryOrder[i] = i;
      cf_.DisplayOrder[i] = i;
      cf_.Crit[i].Type = 'N';
      cf_.Crit[i].PermittedSearchOperators = 0xFFF;
      cf_.Crit[i].MaxEntryChars = 30;
      cf_.Crit[i].SearchOperator = ARC_OPS_EQ;
      // All criteria share the one-byte buffer `empty_`, so a test that wants a value must point
      // the criterion at a buffer of its own instead of writing here.
      cf_.Crit[i].pSearchValue[0] = empty_;
      cf_.Crit[i].pSearchValue[1] = empty_;
    }
    // Name is the one criterion with a value. It does not filter anything, as Query returns every
    // entry of `rows_` whatever was searched for.
    cf_.Crit[kName].pSearchValue[0] = x_;
    ASSERT_NE(nullptr, CsAllocateHitInfo(pS_, &folder_));
  }

  void TearDown() override {
    // Order matters: documents and hits are released while the session still exists, `pS_` is not
    // used after the logoff, and the server is stopped only once the client has logged off.
    CsvCloseAllDocs(session_);
    CsDestroyHits(pS_, &folder_);
    CsDestroyHitInfo(pS_, &folder_);
    CsvLogoff(session_, 0);
    // Null unless a test set it, which free accepts; a test that sets a view must therefore
    // allocate it with malloc or strdup.
    std::free(appl_.id_info.view);
    server_->Stop();
    ComTest::TearDown();
  }

  // Runs the search: the hits of `rows_`, in order.
  std::vector<CsvHit*> Search() {
    CsvInvlSearchInfo invalid{};
    CsvRtn rtn = CsvSearchFolder(session_, &cf_, 0, 0, nullptr, nullptr, nullptr, &invalid);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value; after a failed search the loop still lists whatever hits the folder holds.
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    std::vector<CsvHit*> hits;
    for (CsvHit* h = CsvGetFirstHit(session_, &cf_); h != nullptr; h = CsvGetNextHit(h))
      hits.push_back(h);
    return hits;
  }

  // Opens the document of `hit`, its data into `got_`.
  CsvRtn Open(CsvHit* hit, CsvDoc** doc, CsvBool no_data = 0, CsvBool linedata = 0) {
    got_.clear();
    // Collect is a plain function with no pointer to the fixture, so the target is passed through
    // this static. It is set again at each Open.
    current_ = this;
    return CsvOpenDoc(session_, &cf_, hit, doc, no_data, linedata, &Collect, nullptr);
  }

  static CsvBool Collect(CsvFolder*, char* data, unsigned int len) {
    // Each delivery is kept as its own string, so a test can check how the data was divided as
    // well as its bytes.
    current_->got_.emplace_back(data, len);
    return 1;
  }

  std::string GotBytes() const {
    std::string all;
    for (const std::string& s : got_) all += s;
    return all;
  }

  void Query(const ArcXPortRequest& req, Answer& a) {
    const auto func = static_cast<ArcXPortFunc>(req.func);
    std::lock_guard<std::mutex> lock(mu_);
    // One response goes out per row, followed by one without a document. Two rows give three
    // responses, and an empty `rows_` gives just the closing one.
    for (const Row& row : rows_) {
      // Zeroed memory leaves every member not set below null or 0.
      auto* doc = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
      doc->flds = static_cast<ArcField*>(std::calloc(kNumFlds, sizeof(ArcField)));
      doc->flds[kName].str = strdup(row.name.c_str());
      doc->flds[kAcct].str = strdup("A-1");
      doc->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
      *doc->handle = row.handle;
      // The assignment above copied the pointer as well; without this line the answer would share
      // the text held by `rows_`.
      doc->handle->extra_info = nullptr;
      ArcXPortResponse& resp = a.Add(func);
      resp.parms.DocQuery.appl_grp = &group_;
      resp.parms.DocQuery.doc = doc;
    }
    a.Add(func);
  }

  void DocGet(const ArcXPortRequest& req, Answer& a) {
    std::lock_guard<std::mutex> lock(mu_);
    const ArcXPortReqDocGet& q = req.parms.DocGet;
    DocGetSeen s;
    s.doc_type = static_cast<char>(q.doc_type);
    s.comp_type = q.comp_type;
    s.ann_type = static_cast<char>(q.ann_type);
    if (q.doc != nullptr && q.doc->handle != nullptr) {
      s.handle_name = q.doc->handle->name;
      s.comp_off = q.doc->handle->comp_off;
    }
    s.res_hndl = q.res_hndl != nullptr;
    // Recorded before the result code is checked, so refused retrievals appear in `seen_` too.
    seen_.push_back(s);
    if (doc_rc_ != ARCCS_OKAY) {
      a.Add(XPORT_DOC_GET1, doc_rc_);
      return;
    }
    // Chunks "ab" and "c" become responses of size 2 and 1, then a closing one without data that
    // carries `reply_annot_`.
    for (const std::string& chunk : chunks_) {
      ArcXPortResponse& r = a.Add(XPORT_DOC_GET1);
      r.parms.DocGet.comp_type = 'D';
      r.parms.DocGet.size = static_cast<uint32_t>(chunk.size());
      r.parms.DocGet.buf = Dup(chunk);
    }
    a.Add(XPORT_DOC_GET1).parms.DocGet.ann_type = reply_annot_;
  }

  void AnnQuery(const ArcXPortRequest& req, Answer& a) {
    std::lock_guard<std::mutex> lock(mu_);
    ++ann_queries_;
    // With `func` 0 and no notes, the answer is a single status and no end marker. With any other
    // `func`, an empty list gives only the end response.
    if (req.parms.AnnQuery.func == 0 && notes_.empty()) {
      a.Add(XPORT_ANN_QUERY).parms.AnnQuery.ann_type = status_reply_;
      return;
    }
    for (const NoteRow& n : notes_) {
      auto* ann = static_cast<ArcAnn*>(std::calloc(1, sizeof(ArcAnn)));
      ann->id = n.id;
      std::strcpy(ann->userid, n.userid);
      ann->type = n.type;
      ann->time_stamp = n.stamp;
      ann->page = n.page;
      ann->reserved[0] = n.color;
      // strdup must not be given null, so a note without text keeps a null buffer.
      ann->text_buf = n.text != nullptr ? strdup(n.text) : nullptr;
      a.Add(XPORT_ANN_QUERY).parms.AnnQuery.ann = ann;
    }
    a.Add(XPORT_ANN_QUERY);  // the end of the rows
  }

  Archive archive_;
  // Declared after `archive_`, so it is destroyed first and the archive outlives the server that
  // uses its handler.
  std::unique_ptr<RecordServer> server_;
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
  char empty_[1] = "";
  char x_[2] = "x";

  std::mutex mu_;  // guards what the server thread reads and writes below
  std::vector<Row> rows_;
  std::vector<std::string> chunks_;
  ArcCS doc_rc_ = ARCCS_OKAY;
  ArcAnnType reply_annot_ = 'U';
  std::vector<DocGetSeen> seen_;
  std::vector<NoteRow> notes_;
  ArcAnnType status_reply_ = 'N';
  int ann_queries_ = 0;
  std::vector<ArcAnn> added_;  // the rows added (their buffers not kept)
  ArcDateType next_stamp_ = 5000;
  ArcCS res_rc_ = ARCCS_OKAY;
  ArcCS res_get_rc_ = ARCCS_OKAY;
  int res_handle_queries_ = 0;
  int res_gets_ = 0;

  std::vector<std::string> got_;
  static inline DocArchive* current_ = nullptr;
};

// A large-object description the request layer's writer can carry: `pages` pages of
// `pages_seg` per segment, one index name per entry of `names`, and page entries.
struct LargeObject {
  struct Page {
    uint32_t page_num;
    std::string page_id;
    std::vector<std::pair<uint8_t, std::string>> values;  // name index, text
  };
  LargeObject(uint32_t pages, uint32_t pages_seg, std::vector<std::string> index_names,
              std::vector<Page> page_entries, uint32_t cpgid = 850)
      : names(std::move(index_names)), entries(std::move(page_entries)) {
    lo.version = ARC_LO_VERSION_ALL_OFFSETS | ARC_LO_VERSION_PAGE_ID | ARC_LO_VERSION_PAGE_CPGID;
    lo.pages = pages;
    lo.pages_seg = pages_seg;
    // Rounds up: 10 pages at 4 per segment give (10 + 3) / 4 = 3 segments. `pages_seg` must not be
    // 0.
    lo.segs_num = (pages + pages_seg - 1) / pages_seg;
    lo.page_info_cpgid = cpgid;
    // One entry fewer than the segments, so 3 segments give 2 entries; a single segment still gets
    // one, which keeps `seg_block` pointing at a real element.
    segs.resize(lo.segs_num > 1 ? lo.segs_num - 1 : 1);
    for (size_t i = 0; i < segs.size(); ++i) {
      // The first entry gets offset 100 and name "AB", the second offset 200 and name "AC".
      segs[i].comp_off = 100 * (i + 1);
      segs[i].comp_len = 50;
      std::snprintf(segs[i].name, sizeof segs[i].name, "A%c", static_cast<char>('B' + i));
    }
    seg_block = segs.data();
    // All entries sit in one block, so the block size equals their number and `lo.seg` needs only
    // one block pointer.
    lo.segs_per_array = static_cast<ArcIndex>(segs.size());
    lo.seg = &seg_block;
    for (std::string& n : names) idx.push_back({n.data()});
    // The count is a single byte, so more than 255 index names would not fit.
    lo.idx_names_num = static_cast<uint8_t>(idx.size());
    lo.idx_names = idx.data();
    for (Page& p : entries) {
      // The values are gathered for all pages first, because the page entries built in the next
      // loop store pointers to them.
      std::vector<ArcLargeObjectPageValue> v;
      for (auto& [id, text] : p.values) v.push_back({id, 1, text.data()});
      vals.push_back(std::move(v));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      infos.push_back({entries[i].page_num, entries[i].page_id.data(),
                       static_cast<uint8_t>(vals[i].size()), vals[i].data()});
    }
    info_block = infos.data();
    lo.page_info_num = static_cast<uint32_t>(infos.size());
    // Kept at 1 when there are no page entries, while `page_info_num` is then 0.
    lo.page_info_per_array = static_cast<ArcIndex>(infos.empty() ? 1 : infos.size());
    lo.page_info = &info_block;
  }
  // The index text.
  std::string Text() {
    std::string out;
    // The writer delivers the text in pieces; the lambda captures nothing so that it can serve as
    // a plain callback, and gets `out` through its first argument.
    EXPECT_EQ(ARCCS_OKAY, ArcCS_DocPutLargeObject(vek::xdr::testing::Engine(), &lo, &out,
                                                  [](void* pri, char* buf, size_t len) {
                                                    static_cast<std::string*>(pri)->append(buf,
                                                                                           len);
                                                    return 1;
                                                  }));
    return out;
  }
  // A record of the text read back by the request layer's reader (freed with
  // ArcCS_LargeObjectFree(lo, 1)).
  ArcLargeObject* ReadBack() {
    const std::string text = Text();
    ArcLargeObject* out = nullptr;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_DocGetLargeObject(vek::xdr::testing::Engine(), text.data(),
                                                  text.size(), 1, &out));
    return out;
  }

  std::vector<std::string> names;
  std::vector<Page> entries;
  std::vector<ArcLargeObjectSegment> segs;
  ArcLargeObjectSegment* seg_block = nullptr;
  std::vector<ArcLargeObjectIdxNames> idx;
  std::vector<std::vector<ArcLargeObjectPageValue>> vals;
  std::vector<ArcLargeObjectPageInfo> infos;
  ArcLargeObjectPageInfo* info_block = nullptr;
  ArcLargeObject lo{};
};

}  // namespace doctest

#endif  // VEK_TESTS_COM_DOC_FIXTURE_H_
