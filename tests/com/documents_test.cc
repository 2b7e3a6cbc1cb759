// Opening documents of search hits against the record server: the letters a retrieval asks
// with, the data the caller gets (a large object's description taken off the head of the
// stream), further segments, the unavailable document's name, the type table and the
// physical view of the fixed-view text, and the document's view.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "arcparms.h"
#include "doc_fixture.h"

namespace {

using comtest::RecordServer;
using doctest::DocArchive;
using doctest::kAcct;
using doctest::kName;
using doctest::LargeObject;
using doctest::Row;

class Docs : public DocArchive {};

// Builds a row for object "1FAA" with a 40-byte handle. Fields not set here keep Row's own initial
// values. Tests that need a large object overwrite the handle's name with "1FAA$" and its length
// with the description's.
Row Plain(const char* name, char comp = 'N', ArcAnnType annot = 'N') {
  Row r;
  r.name = name;
  std::strcpy(r.handle.name, "1FAA");
  r.handle.len = 40;
  r.handle.comp_type = comp;
  r.handle.annot = annot;
  return r;
}

// compressBound gives zlib's worst-case size, so compress cannot run out of room. n goes in as the
// capacity and comes back as the bytes written, which is why the string is cut afterwards.
std::string Deflate(const std::string& in) {
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  EXPECT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(out.data()), &n,
                           reinterpret_cast<const Bytef*>(in.data()), in.size()));
  out.resize(n);
  return out;
}

// `size` is a capacity and may exceed the real length, because uncompress reports the true size in
// n. One that is too small makes uncompress return an error, which fails the expectation here.
std::string Inflate(const std::string& in, size_t size) {
  std::string out(size, '\0');
  uLongf n = size;
  EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                             reinterpret_cast<const Bytef*>(in.data()), in.size()));
  out.resize(n);
  return out;
}

// Each case changes the fixture's records first, then searches and opens. The server double
// records the request in seen_, so the letters sent can be compared with those of the stored row.
TEST_F(Docs, OpenAsksWithTheLettersAndHandsOverTheStoredBytes) {
  const std::string stored = "Statement of account 4711\nBalance 12.00\n";
  struct Case {
    ArcDocType doc_type;
    CsvBool linedata;
    ArcSearchType search_type;
    CsvDataOption option;
    // The letters expected in the request that reaches the server, which can differ from the
    // letters in the row's handle.
    char want_type, want_comp, want_ann;
    bool zlib;  // the archive sends the stored zlib form
    int note_queries;
  };
  // The row says 'O' for compression in all four cases, but the request carries 'O' only in the
  // third, where the option is on; elsewhere it asks with 'N'. The line data flag turns type 'A'
  // into 'L' in the second case. Search type 0x44 asks for annotations and causes one note query,
  // while 0x48 and 0x40 cause none.
  const Case cases[] = {
      {'A', 0, 0x44, 0, 'A', 'N', 'Y', false, 1},
      {'A', 1, 0x48, 0, 'L', 'N', 'N', false, 0},
      {'T', 0, 0x40, CSV_DATA_OPTION_STORED_COMPRESSION, 'T', 'O', 'N', true, 0},
      {'T', 0, 0x40, 0, 'T', 'N', 'N', false, 0},  // the option cleared again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_type);
    appl_.doc_type = c.doc_type;
    def_.search_type = c.search_type;
    rows_ = {Plain("Smith", 'O', 'U')};
    chunks_ = {c.zlib ? Deflate(stored) : stored};
    // The request log and the query counter add up across opens, so they are reset for the exact
    // counts checked below.
    seen_.clear();
    ann_queries_ = 0;
    // Set explicitly in both directions: the third case turns the option on, and the fourth shows
    // that turning it off brings the request back to 'N'.
    CsvSetDataRetrievalOptions(session_, CSV_DATA_OPTION_STORED_COMPRESSION, c.option != 0);
    std::vector<CsvHit*> hits = Search();
    ASSERT_EQ(1u, hits.size());
    CsvDoc* doc = nullptr;
    CsvRtn rtn = Open(hits[0], &doc, 0, c.linedata);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    ASSERT_NE(nullptr, doc);
    ASSERT_EQ(1u, seen_.size());
    EXPECT_EQ(c.want_type, seen_[0].doc_type);
    EXPECT_EQ(c.want_comp, seen_[0].comp_type);
    EXPECT_EQ(c.want_ann, seen_[0].ann_type);
    EXPECT_EQ(c.note_queries, ann_queries_);
    const std::string got = GotBytes();
    // The stored text is 40 bytes, the length Plain puts into the handle, so Inflate gets room for
    // 80. Only the case with the option on needs inflating, since there the caller receives the
    // zlib form unchanged.
    EXPECT_EQ(c.zlib ? Inflate(got, stored.size() * 2) : got, stored);
    EXPECT_EQ(1, doc->NumSegments);
    EXPECT_EQ(0, doc->NumPagesInSegment);
    EXPECT_FALSE(CsvDocIsLargeObject(doc));
    // An open document can be found from its hit. Closing it must take it out of the session's
    // count again before the next case.
    EXPECT_EQ(doc, CsvGetDocForHit(session_, hits[0]));
    CsvCloseDoc(doc);
    EXPECT_EQ(0, CsvGetNumDocs(session_));
  }
  CsvSetDataRetrievalOptions(session_, CSV_DATA_OPTION_STORED_COMPRESSION, 0);
}

// A description of exactly 100 bytes: its one index name grows until the text has that size.
std::string HundredByteDescription(LargeObject** made) {
  // Lengthens the name by one character per try and deletes the objects that miss the size. The
  // match is handed to the caller, who owns it. If none fits, *made is not written and the empty
  // text stops the caller at its size check.
  for (size_t k = 1; k < 100; ++k) {
    auto* lo = new LargeObject(7, 3, {std::string(k, 'N')}, {{1, "p1", {{0, "v"}}}});
    std::string text = lo->Text();
    if (text.size() == 100) {
      *made = lo;
      return text;
    }
    delete lo;
  }
  ADD_FAILURE() << "no description of 100 bytes";
  return {};
}

// The description goes out in pieces of 30, 30 and 40 bytes, followed by 50 bytes of data. The
// first two pieces lie wholly inside the description and must not reach the callback at all; the
// third ends exactly with it.
TEST_F(Docs, ALargeObjectsDescriptionIsTakenOffTheStreamAndItsSegmentsFollow) {
  LargeObject* made = nullptr;
  const std::string desc = HundredByteDescription(&made);
  std::unique_ptr<LargeObject> owner(made);
  ASSERT_EQ(100u, desc.size());
  const std::string data(50, 'd');
  Row r = Plain("Jones");
  // The name ending in '$' makes this a large object, and the handle's length tells how many bytes
  // at the head of the stream belong to the description: 100 here.
  std::strcpy(r.handle.name, "1FAA$");
  r.handle.len = 100;
  rows_ = {r};
  chunks_ = {desc.substr(0, 30), desc.substr(30, 30), desc.substr(60, 40), data};
  std::vector<CsvHit*> hits = Search();
  ASSERT_EQ(1u, hits.size());
  CsvDoc* doc = nullptr;
  CsvRtn rtn = Open(hits[0], &doc);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  // The chunk that ends with the description hands over its empty rest.
  EXPECT_EQ((std::vector<std::string>{"", data}), got_);
  ASSERT_TRUE(CsvDocIsLargeObject(doc));
  EXPECT_EQ(7u, CsvGetLargeObjectPointer(doc)->pages);
  // Seven pages at three per segment make three segments of 3, 3 and 1 pages.
  EXPECT_EQ(3, doc->NumSegments);
  EXPECT_EQ(3, doc->NumPagesInSegment);
  EXPECT_EQ(1, doc->NumPagesInLastSegment);

  struct Seg {
    CsvNum num;
    bool fetched;
  };
  // With three segments, only 1 and 2 can be fetched as further segments. Segment 0 is refused for
  // a large object, 3 is one past the last, and -1 lies below the range.
  const Seg segs[] = {{0, false}, {1, true}, {2, true}, {3, false}, {-1, false}};
  chunks_ = {"segment"};
  for (const Seg& s : segs) {
    SCOPED_TRACE(s.num);
    seen_.clear();
    got_.clear();
    rtn = CsvGetDocSegment(doc, s.num, &DocArchive::Collect, nullptr);
    if (s.fetched) {
      EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
      ASSERT_EQ(1u, seen_.size());
      // The request carries the segment's own offset: 100 for segment 1 and 200 for segment 2.
      // Annotations are not asked for again.
      EXPECT_EQ(100u * static_cast<uint32_t>(s.num), seen_[0].comp_off);
      EXPECT_EQ('N', seen_[0].ann_type);
      EXPECT_EQ("segment", GotBytes());
    } else {
      EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
      EXPECT_EQ(CSV_MSG_INVALID_SEGMENT_NUM, rtn.Msg.ID);
      // A refused number must be caught before a request goes out.
      EXPECT_TRUE(seen_.empty());
    }
  }

  // A document that is no large object takes only segment 0.
  rows_ = {Plain("Brown")};
  chunks_ = {"whole"};
  hits = Search();
  CsvDoc* plain = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &plain).RC);
  EXPECT_EQ(CSV_RC_OKAY, CsvGetDocSegment(plain, 0, &DocArchive::Collect, nullptr).RC);
  rtn = CsvGetDocSegment(plain, 1, &DocArchive::Collect, nullptr);
  EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC);
  EXPECT_EQ(CSV_MSG_INVALID_SEGMENT_NUM, rtn.Msg.ID);
}

TEST_F(Docs, ADescriptionThatCannotBeReadGivesTheReadersCode) {
  LargeObject made(7, 3, {"N"}, {});
  const std::string whole = made.Text();
  struct Case {
    const char* what;
    std::string sent;
    uint32_t len;  // the description's length by the handle
  };
  // The explicit length of 16 keeps the zero bytes, at the first of which a plain C string would
  // end. The handle claims 12 bytes, so "data" follows the unreadable description, yet none of it
  // may reach the caller. The second case promises the full length but sends three bytes less.
  const Case cases[] = {
      // Version 0, one page, 0 pages per segment: no writer makes it.
      {"unreadable", std::string("\0\0\0\0\0\0\0\1\0\0\0\0data", 16), 12},
      // The stream ends inside the description.
      {"cut short", whole.substr(0, whole.size() - 3), static_cast<uint32_t>(whole.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Row r = Plain("Jones");
    std::strcpy(r.handle.name, "1FAA$");
    r.handle.len = c.len;
    rows_ = {r};
    chunks_ = {c.sent};
    std::vector<CsvHit*> hits = Search();
    // Any address that is not null serves as a marker and is never followed. Starting from null
    // would not show whether a failed open had left the pointer alone or set it to null.
    CsvDoc* doc = reinterpret_cast<CsvDoc*>(&hits);  // must stay as it was
    CsvDoc* const before = doc;
    CsvRtn rtn = Open(hits[0], &doc);
    // The expected code comes from the library's own conversion of a failed retrieval, so the test
    // does not repeat its mapping. A description that cannot be read must not look like a cancel
    // by the caller.
    const CsvRtn want = CsConvertReturnCode(pS_, ARCCS_FAILED, ACTIVITY_DOC_RETRIEVAL);
    EXPECT_NE(CSV_RC_CANCEL, rtn.RC);
    EXPECT_EQ(want.RC, rtn.RC);
    EXPECT_EQ(want.Msg.ID, rtn.Msg.ID);
    EXPECT_EQ(before, doc);
    EXPECT_TRUE(GotBytes().empty());
    EXPECT_EQ(0, CsvGetNumDocs(session_));
  }
}

TEST_F(Docs, TheUserViewFollowsTheApplicationRecordOfEachOpen) {
  rows_ = {Plain("Smith")};
  std::vector<CsvHit*> hits = Search();
  CsvDoc* doc = nullptr;
  // The third argument 1 opens the document without asking the server for its data, so tests of
  // types and views need no chunks.
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc, 1).RC);
  char* phys = nullptr;
  char* log = nullptr;
  EXPECT_TRUE(CsvGetBuffers(doc, &phys, &log));
  ASSERT_NE(nullptr, log);
  EXPECT_STREQ("", log);  // made here: the user has no view text yet
  // Compares addresses, not texts: the logical buffer is the folder record's own view text, not a
  // copy.
  EXPECT_EQ(appl_.id_info.view, log);
  EXPECT_TRUE(vek::com::Priv(doc)->pUserView->NewBuffer);
  CsvCloseDoc(doc);
  // The folder's definition came again with a view text of its own.
  std::free(appl_.id_info.view);
  // The text is allocated with strdup because view texts are released with std::free.
  appl_.id_info.view = strdup("[@_FIXED_@]\nVIEWS=Mine\n");
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc, 1).RC);
  CsvGetBuffers(doc, &phys, &log);
  // The second open must pick up the new text. Keeping the pointer from the first open would mean
  // reading freed memory.
  EXPECT_EQ(appl_.id_info.view, log);
  // The second open reuses the user view made by the first instead of adding another for the same
  // application.
  EXPECT_EQ(1, pS_->NumUserViews);
}

TEST_F(Docs, AnUnavailableDocumentCarriesItsName) {
  struct Case {
    ArcFldIdMask name_mask, acct_mask;
    CsvNum max_chars;
    const char* want;
  };
  // Fields with mask bit 0x8 contribute their values, joined by a blank. The limit counts
  // characters without the terminator: with 3 the result is "Smi", so the buffer needs one byte
  // more than the limit. With 6, "Smith " loses its trailing blank.
  const Case cases[] = {
      {0x8, 0x8, 200, "Smith A-1"},
      {0, 0, 200, "Smith"},  // no name fields: the first display value
      {0, 0x8, 200, "A-1"},
      {0x8, 0x8, 6, "Smith"},  // the blank would be the last place: cut off
      {0x8, 0x8, 3, "Smi"},
  };
  rows_ = {Plain("Smith")};
  std::vector<CsvHit*> hits = Search();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    fields_[kName].id_info.mask = c.name_mask;
    fields_[kAcct].id_info.mask = c.acct_mask;
    char buf[256];
    // The filler makes a missing terminator show up in the string comparison.
    std::memset(buf, '#', sizeof buf);
    CsvGetDocNameForHit(session_, &cf_, hits[0], buf, c.max_chars);
    EXPECT_STREQ(c.want, buf);
  }
  // A limit of 0 writes nothing, not even a terminator.
  char untouched[4] = "abc";
  CsvGetDocNameForHit(session_, &cf_, hits[0], untouched, 0);
  EXPECT_STREQ("abc", untouched);

  fields_[kName].id_info.mask = 0x8;
  fields_[kAcct].id_info.mask = 0x8;
  // The server now refuses the document. The message's first data item carries the same name the
  // lookup above builds, and no document is returned.
  doc_rc_ = ARCCS_NOT_AVAILABLE;
  CsvDoc* doc = nullptr;
  CsvRtn rtn = Open(hits[0], &doc);
  EXPECT_EQ(CSV_RC_DOC_UNAVAILABLE, rtn.RC);
  ASSERT_NE(nullptr, rtn.Msg.pMsgData);
  EXPECT_EQ(CSV_STRING, rtn.Msg.pMsgData[0].Type);
  EXPECT_STREQ("Smith A-1", static_cast<const char*>(rtn.Msg.pMsgData[0].pData));
  EXPECT_EQ(nullptr, doc);
}

TEST_F(Docs, TheApplicationsTypeGivesTypeAndViewer) {
  // Each entry holds three letters: the application's type, then the document type and the viewer
  // type expected from it. "JFA", for example, means that type J gives document type F with viewer
  // A.
  const char* table[] = {"AAA", "BBA", "EEL", "GGA", "JFA", "LLL", "MMN", "OOO",
                         "PXA", "QQA", "RPP", "SSL", "TTA", "UUN", "XCA", "ZNN"};
  rows_ = {Plain("Smith")};
  std::vector<CsvHit*> hits = Search();
  for (const char* row : table) {
    SCOPED_TRACE(row);
    appl_.doc_type = static_cast<ArcDocType>(row[0]);
    CsvDoc* doc = nullptr;
    ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc, 1).RC);
    EXPECT_EQ(row[1], doc->Type);
    EXPECT_EQ(row[2], doc->ViewerType);
    CsvCloseDoc(doc);
  }
  EXPECT_TRUE(seen_.empty());  // no data were asked for
}

TEST_F(Docs, ThePhysicalViewComesFromTheFixedViewText) {
  struct Case {
    const char* text;
    char pages, rotation, prmode, cc, recfm;
    int32_t lrecl, cpi, lpi;
    const char* delim;
    const char* valvalue;
  };
  // Orientations shrink to one character: 270 to '2', 90 to '9'. "PAGE NUMBER" is cut to its first
  // eight characters, "PAGE NUM". "-c 10 -l 6" gives 10 characters and 6 lines per inch, and a
  // missing switch gives 0. Without their entries the carriage control reads 'N', the record
  // format 'S' and the record length 1.
  const Case cases[] = {
      {"[@_FIXED_@]\nCC=ANSI\nRECFM=V\nLRECL=133\nAFP2LINE_CMD=-c 10 -l 6\nPAGES=SEL\n"
       "ORIENT=270\nPR=SOSI2\nRECDELIM=0D25\nVALVALUE=PAGE NUMBER\n",
       'S', '2', '2', 'A', 'V', 133, 10, 6, "0D25", "PAGE NUM"},
      // Values outside the tables read as the getters' own: the current page, 0 degrees.
      // An empty delimiter entry: no delimiter.
      {"[@_FIXED_@]\nCC=MACH\nRECFM=F\nPAGES=XYZ\nORIENT=45\nRECDELIM=\n", 'C', '0', 'N', 'M', 'F',
       1, 0, 0, "", ""},
      // Without the entry the delimiter getter's own default.
      {"[@_FIXED_@]\nPAGES=ALL\nORIENT=90\nAFP2LINE_CMD=-l 8\n", 'A', '9', 'N', 'N', 'S', 1, 0, 8,
       "0A", ""},
  };
  rows_ = {Plain("Smith")};
  std::vector<CsvHit*> hits = Search();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // fixed_view points into this string rather than at a copy, so the string has to live until
    // the document is closed.
    std::string text = c.text;
    appl_.fixed_view = text.data();
    CsvDoc* doc = nullptr;
    ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc, 1).RC);
    EXPECT_EQ(c.pages, doc->DefPagesToPrint);
    EXPECT_EQ(c.rotation, doc->Rotation);
    EXPECT_EQ(c.prmode, doc->PrMode);
    EXPECT_EQ(c.cc, doc->CarriageControl);
    EXPECT_EQ(c.recfm, doc->RecordFormat);
    EXPECT_EQ(c.lrecl, doc->RecordLen);
    EXPECT_EQ(c.cpi, doc->AfpToLineCharsPerInch);
    EXPECT_EQ(c.lpi, doc->AfpToLineLinesPerInch);
    EXPECT_STREQ(c.delim, doc->RecordDelimiter);
    EXPECT_STREQ(c.valvalue, doc->HeaderValidationValue);
    // The code page is 850 in all three cases, though none of the texts names one.
    EXPECT_EQ(850, doc->Codepage);
    CsvCloseDoc(doc);
  }
  // The last text is gone once the loop ends, so the record must not keep pointing at it.
  appl_.fixed_view = nullptr;
}

TEST_F(Docs, LineDataFieldsMapToTheFoldersCriteria) {
  // Folder field Name maps to group field "nm"; Acct is not mapped by the group.
  fields_[kAcct].map_type = 2;
  map_[kAcct][0] = 0xFFFF;
  struct Case {
    const char* fld;  // the FLD01 entry
    CsvBool maps;
    int32_t crit;
  };
  // An entry reads start column, end column, group field, label. "nm" leads back to folder field
  // Name. "zz" and the empty name lead nowhere, yet the field is still listed with its columns 1
  // to 10.
  const Case cases[] = {
      {"1,10,nm,Customer", 1, kName},
      {"1,10,1,First free", 1, kAcct},  // "1": the first criterion not of map type 1
      {"1,10,zz,Nothing", 0, 0},
      {"1,10,,No name", 0, 0},
  };
  rows_ = {Plain("Smith")};
  std::vector<CsvHit*> hits = Search();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fld);
    std::string text = std::string("[@_FIXED_@]\nFLD01=") + c.fld + "\n";
    appl_.fixed_view = text.data();
    CsvDoc* doc = nullptr;
    ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc, 1).RC);
    ASSERT_EQ(1, doc->NumLDFields);
    ASSERT_NE(nullptr, doc->pLDFields);
    EXPECT_EQ(1, doc->pLDFields[0].StartCol);
    EXPECT_EQ(10, doc->pLDFields[0].EndCol);
    EXPECT_EQ(c.maps, doc->pLDFields[0].MapsToCrit);
    // The criterion number is compared only for fields that map; the 0 in the other rows is a
    // filler.
    if (c.maps) {
      EXPECT_EQ(c.crit, doc->pLDFields[0].CritNum);
    }
    EXPECT_EQ(c.maps, doc->DoInitialFindIfAutoview);
    CsvCloseDoc(doc);
  }
  // A text-search criterion asks for the first find whatever the fields map to.
  cf_.Crit[kAcct].Type = 'T';
  // The same "zz" entry left the flag off in the loop, so the text-search criterion alone turns it
  // on here.
  std::string text = "[@_FIXED_@]\nFLD01=1,10,zz,Nothing\n";
  appl_.fixed_view = text.data();
  CsvDoc* doc = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc, 1).RC);
  EXPECT_TRUE(doc->DoInitialFindIfAutoview);
  CsvCloseDoc(doc);
  appl_.fixed_view = nullptr;
}

TEST_F(Docs, TheDocumentsViewIsTheUsersDefaultElseTheApplicationsElseTheReset) {
  // Logical views are switched on globally, not per session, so the test switches them off again
  // at its end.
  g_Csv.LogicalViewsSupported = 1;
  std::string orders;
  // Writes 1 to 35 separated by commas, five more than a view keeps.
  for (int i = 1; i <= 35; ++i) orders += (i > 1 ? "," : "") + std::to_string(i);
  // The application's views: "Wide" its default.
  std::string app =
      "[@_FIXED_@]\nVIEWS=Wide,Dark\nDEFVIEW=Wide\nFLD01=1,5,nm,Name\n"
      "[Wide]\nBKCOL=BAR\nHDCOL=WHITE\nSACOL=DEFAULT\nIMGCOLOR=CYAN\nIMGINT=LITE\n"
      "TXFID=240\nGRAYSCALE=COLOR\nOVERSTRIKE=FULL\nZOOM=75\nCONTRAST=90\nBRIGHT=80\n"
      "CPYGRP=2\nLOCKHDR=1\nLOCKEDFLDS=2\nFLDDISPORD=" +
      orders +
      "\n"
      "[Dark]\nBKCOL=DEFAULT\nFLDDISPORD=\nLOCKEDFLDS=3\n";
  appl_.fixed_view = app.data();
  struct Case {
    const char* user;  // the user's view text (null: none)
    const char* name;
    CsvBool is_public;
    char bk, hd, sa, img, intensity, fidelity, gray, over;
    CsvNum zoom, locked;
    int32_t orders;
  };
  // The second view sets only a background and a zoom, so its other letters show the defaults a
  // view starts from, with no locked fields and -1 for no display order. The third differs from it
  // by the missing DEFVIEW: having a view is not enough, the text must name it as default.
  const Case cases[] = {
      {nullptr, "Wide", 1, 'X', 'W', 'Y', 'C', 'L', '2', 'C', 'F', 75, 2, 30},
      {"[@_FIXED_@]\nVIEWS=Mine\nDEFVIEW=Mine\n[Mine]\nBKCOL=BLUE\nZOOM=150\n", "Mine", 0, 'L', 'D',
       'Y', 'B', 'M', 'L', 'S', 'S', 150, 0, -1},
      // The user's default names nothing: the application's default.
      {"[@_FIXED_@]\nVIEWS=Mine\n[Mine]\nBKCOL=BLUE\n", "Wide", 1, 'X', 'W', 'Y', 'C', 'L', '2',
       'C', 'F', 75, 2, 30},
  };
  rows_ = {Plain("Smith")};
  std::vector<CsvHit*> hits = Search();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An open can leave a view text of its own in the record, so each case frees what is there
    // before setting its own. The null check is needed because strdup does not accept null.
    std::free(appl_.id_info.view);
    appl_.id_info.view = c.user != nullptr ? strdup(c.user) : nullptr;
    CsvDoc* doc = nullptr;
    ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc, 1).RC);
    const CsvLogView& v = doc->LogView;
    EXPECT_STREQ(c.name, v.Name);
    EXPECT_EQ(c.is_public, v.Public);
    EXPECT_EQ(c.bk, v.BackgroundColor);
    EXPECT_EQ(c.hd, v.HeadingColor);
    EXPECT_EQ(c.sa, v.SelectedAreaColor);
    EXPECT_EQ(c.img, v.ImageColor);
    EXPECT_EQ(c.intensity, v.ImageIntensity);
    EXPECT_EQ(c.fidelity, v.TextFidelity);
    EXPECT_EQ(c.gray, v.Grayscale);
    EXPECT_EQ(c.over, v.Overstrike);
    EXPECT_EQ(c.zoom, v.Zoom);
    EXPECT_EQ(c.locked, v.NumLockedFields);
    EXPECT_EQ(c.orders, v.NumLDFieldDisplayOrders);
    // Of the 35 numbers the first 30 are kept in order, so the last place holds 30.
    if (c.orders == 30) {
      EXPECT_EQ(30, v.LDFieldDisplayOrders[29]);
    }
    CsvCloseDoc(doc);
  }

  // Neither text names a default: the reset view.
  std::string no_default = "[@_FIXED_@]\nVIEWS=Wide\n[Wide]\nZOOM=75\n";
  appl_.fixed_view = no_default.data();
  std::free(appl_.id_info.view);
  appl_.id_info.view = strdup("[@_FIXED_@]\nVIEWS=Mine\n[Mine]\nZOOM=150\n");
  CsvDoc* reset = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &reset, 1).RC);
  EXPECT_STREQ("", reset->LogView.Name);
  EXPECT_EQ(100, reset->LogView.Zoom);
  EXPECT_EQ('W', reset->LogView.BackgroundColor);
  EXPECT_EQ(-1, reset->LogView.NumLDFieldDisplayOrders);
  CsvCloseDoc(reset);
  appl_.fixed_view = app.data();

  // A stored background colour of 10 reads as white; an empty order list reads as none.
  std::free(appl_.id_info.view);
  appl_.id_info.view = nullptr;
  CsvDoc* doc = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc, 1).RC);
  // The 1 marks the name as public, which looks it up among the application's views rather than
  // the user's.
  CsvLogViewName dark{"Dark", 1};
  CsvLogView v{};
  ASSERT_TRUE(CsvGetLogView(doc, &dark, &v));
  EXPECT_EQ('W', v.BackgroundColor);
  EXPECT_EQ(-1, v.NumLDFieldDisplayOrders);
  // "Dark" asks for three locked fields but, unlike "Wide", has no LOCKHDR entry; the count reads
  // as 0.
  EXPECT_EQ(0, v.NumLockedFields);
  CsvLogViewName unknown{"Nowhere", 1};
  EXPECT_FALSE(CsvGetLogView(doc, &unknown, &v));
  // A view name of more than 30 characters is cut before it is looked up.
  CsvLogViewName longer{};
  std::memset(longer.Name, 'W', 31);
  EXPECT_FALSE(CsvGetLogView(doc, &longer, &v));
  // The cut is made in the caller's own structure: of the 31 letters, 30 remain after the call.
  EXPECT_EQ(30u, std::strlen(longer.Name));
  // v still holds the values of "Dark", so the checks also show that the reset overwrites what was
  // there.
  CsvGetResetLogView(doc, &v);
  EXPECT_STREQ("", v.Name);
  EXPECT_EQ('W', v.BackgroundColor);
  EXPECT_EQ('B', v.ImageColor);
  EXPECT_EQ(100, v.Zoom);
  EXPECT_EQ(128, v.Contrast);
  EXPECT_EQ(1, v.CopyGroup);
  EXPECT_EQ(-1, v.NumLDFieldDisplayOrders);
  CsvCloseDoc(doc);
  appl_.fixed_view = nullptr;
  g_Csv.LogicalViewsSupported = 0;
}

// A session logged on to the fixture's server under the server name `name`.
CsvServer* LogOnAs(const RecordServer& server, const char* name) {
  CsvServer* s = nullptr;
  // The host is written as name:port. Logons made here share one port and differ only in the name,
  // which lets the test below examine how the name decides about sharing.
  const std::string host = std::string(name) + ":" + std::to_string(server.port());
  CsvRtn rtn = CsvLogon(host.c_str(), "127.0.0.1", "bob", "secret", 'T', 0, nullptr, &s);
  EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  return s;
}

// Drops the data and answers true, so the stream goes on.
CsvBool Ignore(CsvFolder*, char*, unsigned int) { return 1; }

TEST_F(Docs, ResourceGroupsAreSharedByTheLogonsToOneServer) {
  Row r = Plain("Smith");
  // A resource id in the handle makes the opened document require a resource group.
  r.handle.rid = 7;
  rows_ = {r};
  chunks_ = {"data"};
  // Two names that differ only in case count as one server, so these logons share their groups.
  CsvServer* upper = LogOnAs(*server_, "ARCH");
  CsvServer* lower = LogOnAs(*server_, "arch");
  ASSERT_NE(nullptr, upper);
  ASSERT_NE(nullptr, lower);
  // Each logon opens the hit of its own search.
  auto open_on = [&](CsvServer* s) {
    _CommonServerInternalServer* p = comtest::Priv(s);
    // The new logon needs its own hit information for the folder before it can search. The lambda
    // uses EXPECT because the ASSERT macros return without a value, which a function returning a
    // document cannot do.
    EXPECT_NE(nullptr, CsAllocateHitInfo(p, &folder_));
    CsvInvlSearchInfo invalid{};
    EXPECT_EQ(CSV_RC_OKAY, CsvSearchFolder(s, &cf_, 0, 0, nullptr, nullptr, nullptr, &invalid).RC);
    CsvDoc* doc = nullptr;
    EXPECT_EQ(CSV_RC_OKAY,
              CsvOpenDoc(s, &cf_, CsvGetFirstHit(s, &cf_), &doc, 0, 0, &Ignore, nullptr).RC);
    return doc;
  };
  CsvDoc* first = open_on(upper);
  ASSERT_NE(nullptr, first);
  EXPECT_TRUE(first->RequiresResGrp);
  // Opening only finds out which group is needed, at the cost of one handle query; the group
  // itself is fetched by CsvGetResGrp.
  EXPECT_EQ(nullptr, first->pResGrp);
  EXPECT_EQ(1, res_handle_queries_);
  ASSERT_EQ(CSV_RC_OKAY, CsvGetResGrp(first, &Ignore, nullptr).RC);
  ASSERT_NE(nullptr, first->pResGrp);
  EXPECT_EQ(1, res_gets_);

  CsvDoc* second = open_on(lower);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(first->pResGrp, second->pResGrp);  // known: no handle query, no fetch
  EXPECT_EQ(1, res_handle_queries_);
  // The document keeps the group's handle: its further segments ask with it.
  EXPECT_EQ(7, vek::com::Priv(second)->ResHandle.rid);
  // The group is already loaded, so this call succeeds without a second fetch.
  EXPECT_EQ(CSV_RC_OKAY, CsvGetResGrp(second, &Ignore, nullptr).RC);
  EXPECT_EQ(1, res_gets_);

  // A logon under another server name has a group of its own.
  CsvDoc* other = open_on(session_);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(nullptr, other->pResGrp);
  EXPECT_EQ(2, res_handle_queries_);

  // A failed fetch marks the group: no lookup finds it again.
  res_get_rc_ = ARCCS_FAILED;
  EXPECT_NE(CSV_RC_OKAY, CsvGetResGrp(other, &Ignore, nullptr).RC);
  ASSERT_NE(nullptr, other->pResGrp);
  // The failed group stays attached to its document, but its id of -1 no longer matches the row's
  // 7. The next open therefore finds no group and makes a third handle query.
  EXPECT_EQ(-1, vek::com::Priv(other->pResGrp)->Rid);
  CsvDoc* again = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(CsvGetFirstHit(session_, &cf_), &again).RC);
  EXPECT_EQ(nullptr, again->pResGrp);
  EXPECT_EQ(3, res_handle_queries_);

  // Freeing a group clears it in the documents of the logon named only.
  CsvResGrp* shared = first->pResGrp;
  // The pointer was saved first, because this call sets the one in the document to null.
  CsvFreeResGrp(upper, shared);
  EXPECT_EQ(nullptr, first->pResGrp);
  EXPECT_EQ(shared, second->pResGrp);
  // The group has been freed, so the pointer the other logon's document still holds is cleared by
  // hand before that document is closed.
  second->pResGrp = nullptr;

  // A document that needs no group makes none.
  rows_ = {Plain("Brown")};
  std::vector<CsvHit*> hits = Search();
  CsvDoc* plain = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &plain).RC);
  EXPECT_FALSE(plain->RequiresResGrp);
  EXPECT_EQ(CSV_RC_OKAY, CsvGetResGrp(plain, &Ignore, nullptr).RC);
  EXPECT_EQ(nullptr, plain->pResGrp);
  // The two fetches are the successful one and the failed one; the document without a group added
  // none.
  EXPECT_EQ(2, res_gets_);

  // The documents are closed before the hits they were opened from are destroyed, then the hit
  // information, and the logoff comes last because each step before it uses the session.
  for (CsvServer* s : {upper, lower}) {
    _CommonServerInternalServer* p = comtest::Priv(s);
    CsvCloseAllDocs(s);
    CsDestroyHits(p, &folder_);
    CsDestroyHitInfo(p, &folder_);
    CsvLogoff(s, 0);
  }
}

// Lists the texts in the order of the note chain. A std::string cannot be built from null, so this
// relies on a note without server text arriving with an empty one.
std::vector<std::string> Texts(CsvDoc* doc) {
  std::vector<std::string> out;
  for (CsvNote* n = CsvGetFirstNote(doc); n != nullptr; n = CsvGetNextNote(n))
    out.push_back(n->pText);
  return out;
}

TEST_F(Docs, NotesArriveNewestFirstAndAreSharedByTheHitsDocuments) {
  // The switch is global, so it is turned off again at the end of the test.
  CsvSetCommentsSupported(1);
  // Bit 0x8 makes a comment ('C') and 0x4 a text note ('T'); 0x2 allows copying. An id of 0 makes
  // the note public. The last two numbers are page and colour: colour 3 reads as 'R' and 2 as 'B',
  // while 12 comes out as 'D'.
  notes_ = {{100, "BOB", 0, 0x4 | 0x2, 1, 3, "oldest"},
            {200, "ANN", 42, 0x4 | 0x1, 3, 12, nullptr},
            {200, "CAL", 42, 0x8 | 0x2, 2, 2, "same stamp"}};
  rows_ = {Plain("Smith", 'N', 'U')};
  std::vector<CsvHit*> hits = Search();
  CsvDoc* doc = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc).RC);
  EXPECT_EQ(1, ann_queries_);  // the open asked at once
  ASSERT_EQ(3, CsvGetNumNotes(doc));
  // The two notes stamped 200 come before the one stamped 100 and keep the order in which the
  // server sent them. The null text arrives as an empty string.
  EXPECT_EQ((std::vector<std::string>{"", "same stamp", "oldest"}), Texts(doc));
  struct Want {
    CsvNum number;
    CsvColor color;
    CsvNoteType type;
    CsvBool is_public, ok_to_copy;
  };
  const Want want[] = {{3, 'D', 'T', 0, 0}, {2, 'B', 'C', 0, 1}, {1, 'R', 'T', 1, 1}};
  CsvNote* n = CsvGetFirstNote(doc);
  for (const Want& w : want) {
    ASSERT_NE(nullptr, n);
    // Numbers count from the oldest note, so the front of the list has the highest.
    EXPECT_EQ(w.number, n->NoteNumber);
    EXPECT_EQ(w.color, n->Color);
    EXPECT_EQ(w.type, n->Type);
    EXPECT_EQ(w.is_public, n->Public);
    EXPECT_EQ(w.ok_to_copy, n->OkToCopy != 0);
    EXPECT_NE('\0', n->DateTime[0]);
    n = CsvGetNextNote(n);
  }
  EXPECT_EQ('Y', CsvGetDocNoteStatus(doc));
  EXPECT_EQ('Y', CsvGetHitNoteStatus(session_, hits[0]));
  // The test is for the same pointer, not the same characters: the literal "oldest" equals the
  // note's text but is refused.
  EXPECT_TRUE(CsvNoteContainsOriginalServerText(CsvGetLastNote(doc), CsvGetLastNote(doc)->pText));
  EXPECT_FALSE(CsvNoteContainsOriginalServerText(CsvGetLastNote(doc), "oldest"));

  // Retrieval is once per document.
  EXPECT_EQ(CSV_RC_OKAY, CsvRetrieveNotes(doc).RC);
  EXPECT_EQ(1, ann_queries_);

  // A second document of the hit shares the notes; closing the first hands them over.
  CsvDoc* twin = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &twin, 1).RC);
  EXPECT_EQ(CsvGetFirstNote(doc), CsvGetFirstNote(twin));
  CsvCloseDoc(doc);
  EXPECT_EQ(3, CsvGetNumNotes(twin));
  EXPECT_EQ(CSV_RC_OKAY, CsvDeleteNote(CsvGetFirstNote(twin)).RC);
  // After the first document is closed, the notes must point back to the remaining one. Otherwise
  // deleting a note would reach into a document that no longer exists.
  EXPECT_EQ(&vek::com::Priv(twin)->UserDoc, &vek::com::Priv(CsvGetFirstNote(twin))->pDoc->UserDoc);
  CsvCloseDoc(twin);
  EXPECT_EQ(0, CsvGetNumDocs(session_));
  CsvSetCommentsSupported(0);
}

TEST_F(Docs, NotesAreAddedUpdatedDeletedAndSorted) {
  CsvSetCommentsSupported(1);
  notes_ = {{100, "BOB", 0, 0x4 | 0x2, 5, 3, "b"}, {300, "ANN", 42, 0x4 | 0x2, 1, 4, "a"}};
  rows_ = {Plain("Smith", 'N', 'U')};
  std::vector<CsvHit*> hits = Search();
  CsvDoc* doc = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc).RC);
  ASSERT_EQ(2, CsvGetNumNotes(doc));

  // A letter outside the colour table is stored as 0; a comment is always blue.
  ASSERT_EQ(CSV_RC_OKAY, CsvAddNote(doc, 0, 1, 3, 10, 20, 'X', "new").RC);
  ASSERT_EQ(1u, added_.size());
  EXPECT_EQ(0, added_[0].reserved[0]);
  EXPECT_EQ(0x2u | 0x4u, added_[0].type);
  EXPECT_EQ(42, added_[0].id);  // the user's own
  ASSERT_EQ(3, CsvGetNumNotes(doc));
  CsvNote* added = CsvGetFirstNote(doc);
  EXPECT_STREQ("new", added->pText);
  // The two retrieved notes hold numbers 1 and 2, so the added one gets 3 and goes to the front.
  // Its unknown colour 'X', stored as 0, reads back as 'D'.
  EXPECT_EQ(3, added->NoteNumber);
  EXPECT_EQ('D', added->Color);
  EXPECT_TRUE(vek::com::Priv(added)->Added);
  // The attached data has no terminator, so its length of 3 is passed along and kept with the
  // note.
  const char data[] = {1, 2, 3};
  ASSERT_EQ(CSV_RC_OKAY, CsvAddComment(doc, 1, 1, 4, 0, 0, 'R', "c", data, 3).RC);
  ASSERT_EQ(2u, added_.size());
  EXPECT_EQ(2, added_[1].reserved[0]);
  EXPECT_EQ(0x2u | 0x8u, added_[1].type);
  EXPECT_EQ(0, added_[1].id);  // public
  CsvNote* comment = CsvGetFirstNote(doc);
  EXPECT_EQ('B', comment->Color);
  EXPECT_EQ('C', comment->Type);
  EXPECT_EQ(3, comment->DataLen);

  // An update changes the row; the public record keeps its place and colour.
  CsvNote* oldest = CsvGetLastNote(doc);
  ASSERT_EQ(CSV_RC_OKAY, CsvUpdateNote(oldest, 7, 8, 'G').RC);
  EXPECT_EQ(7, vek::com::Priv(oldest)->pArcAnn->x_off);
  // The row's colour changes from 3 to 5, the number for 'G', while the public record goes on
  // showing 'R'.
  EXPECT_EQ(5, vek::com::Priv(oldest)->pArcAnn->reserved[0]);
  EXPECT_EQ('R', oldest->Color);
  ASSERT_EQ(CSV_RC_OKAY, CsvUpdateComment(comment, 1, 1, "longer text", "xy", 2).RC);
  EXPECT_STREQ("longer text", comment->pText);
  EXPECT_EQ(2, comment->DataLen);

  // Sorting: by page, by time stamp, by user; equal keys go in front.
  struct Sort {
    CsvNoteType type;
    CsvBool ascending;
    std::vector<std::string> want;
  };
  // Each sort starts from the order the one before it left. By page the keys are 1, 3, 4 and 5.
  // Before the sort by user, "longer text" stands ahead of "new"; both were added by the same
  // user, so "new" is placed in front of its equal and the two change places.
  const Sort sorts[] = {
      {'P', 1, {"a", "new", "longer text", "b"}},
      {'D', 0, {"longer text", "new", "a", "b"}},
      {'U', 1, {"a", "b", "new", "longer text"}},
  };
  for (const Sort& srt : sorts) {
    SCOPED_TRACE(srt.type);
    CsvSortNotes(doc, srt.type, srt.ascending);
    EXPECT_EQ(srt.want, Texts(doc));
    // Sorting relinks the chain, so the pointer to the last note has to follow.
    EXPECT_EQ(srt.want.back(), CsvGetLastNote(doc)->pText);
  }

  // Deleting every note sets the status to none; a deleted note is still found by its id.
  const CsvDateType id = CsvGetNoteId(CsvGetFirstNote(doc));
  // Walking on from a deleted note works because deletion only marks it and leaves it in the
  // chain. The status is checked before each deletion: it must stay 'Y' while at least one note is
  // left.
  for (CsvNote* n = CsvGetFirstNote(doc); n != nullptr; n = CsvGetNextNote(n)) {
    EXPECT_EQ('Y', CsvGetDocNoteStatus(doc));
    ASSERT_EQ(CSV_RC_OKAY, CsvDeleteNote(n).RC);
    EXPECT_TRUE(n->Deleted);
  }
  EXPECT_EQ('N', CsvGetDocNoteStatus(doc));
  EXPECT_EQ('N', CsvGetHitNoteStatus(session_, hits[0]));
  EXPECT_EQ(0, CsvGetNumNotesNotDeleted(doc));
  EXPECT_EQ(CsvGetFirstNote(doc), CsvGetNoteFromId(doc, id));

  CsvSetCommentsSupported(0);
}

TEST_F(Docs, ANoteAddedBeforeRetrievalOnlySetsTheStatus) {
  def_.search_type = 0;  // the open does not retrieve the notes
  // The server's reply also reports no annotations, so both statuses start from 'N'.
  reply_annot_ = 'N';
  rows_ = {Plain("Smith", 'N', 'N')};
  std::vector<CsvHit*> hits = Search();
  CsvDoc* doc = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc).RC);
  EXPECT_EQ(0, ann_queries_);
  EXPECT_EQ('N', CsvGetDocNoteStatus(doc));
  ASSERT_EQ(CSV_RC_OKAY, CsvAddNote(doc, 0, 1, 1, 0, 0, 'B', "later").RC);
  // The notes were never retrieved, so the new one is not put into the document's list; its
  // existence shows only in the status of the document and of the hit.
  EXPECT_EQ(0, CsvGetNumNotes(doc));
  EXPECT_EQ('Y', CsvGetDocNoteStatus(doc));
  EXPECT_EQ('Y', CsvGetHitNoteStatus(session_, hits[0]));
}

}  // namespace
