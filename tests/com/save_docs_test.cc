// The saved-state image of open documents made through the record server: the size function
// and the writer agree, an image restored and saved again is the same image, the notes and
// the large object come back, and damaged images are refused with nothing left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "doc_fixture.h"

namespace {

using doctest::DocArchive;
using doctest::LargeObject;
using doctest::Row;

using Bytes = std::vector<char>;

uint32_t Be32(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

Row Stored(const char* name, bool large) {
  Row r;
  r.name = name;
  std::strcpy(r.handle.name, large ? "1FAA$" : "1FAA");
  r.handle.len = 40;
  r.handle.comp_type = 'N';
  r.handle.annot = 'U';
  r.handle.rid = 0;
  return r;
}

// A description whose text is exactly `size` bytes: page entries are added, then the index
// name grows until the text has that size.
std::unique_ptr<LargeObject> DescriptionOf(size_t size, std::string* text) {
  for (uint32_t pages = 1; pages < 200; ++pages) {
    std::vector<LargeObject::Page> entries;
    for (uint32_t p = 1; p <= pages; ++p)
      entries.push_back({p, "p" + std::to_string(p), {{0, "v"}}});
    for (size_t len = 1; len < 120; ++len) {
      auto lo = std::make_unique<LargeObject>(
          300, 100, std::vector<std::string>{std::string(len, 'N')}, entries);
      *text = lo->Text();
      if (text->size() == size) return lo;
      if (text->size() > size) break;
    }
  }
  ADD_FAILURE() << "no description of " << size << " bytes";
  return nullptr;
}

class SavedDocs : public DocArchive {
 protected:
  // The document part as the gateway writes it: sized by the size function, which the writer
  // never passes.
  Bytes Save(CsvDoc* doc) {
    const CsvNum n = CsvDocCalculateSaveLength(session_, doc);
    Bytes b(static_cast<size_t>(n) + 16, '\x5a');
    EXPECT_EQ(n, CsvSaveDoc(session_, b.data(), doc));
    for (size_t i = static_cast<size_t>(n); i < b.size(); ++i) EXPECT_EQ('\x5a', b[i]) << i;
    b.resize(static_cast<size_t>(n));
    EXPECT_EQ(b.size(), Be32(b.data()));
    return b;
  }

  CsvDoc* Restore(CsvHit* hit, const Bytes& image, size_t len) {
    return CsvRestoreDoc(session_, image.data() + 4, &cf_, 0, hit, static_cast<CsvNum>(len - 4));
  }

  // The session's groups name a note's owner.
  void AddServerGroup(ArcId gid, const char* name) {
    auto* e = static_cast<ArcGroupList*>(std::calloc(1, sizeof(ArcGroupList)));
    e->group = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
    e->group->gid = gid;
    std::strcpy(e->group->name, name);
    e->next = pS_->Server.grp_list;
    pS_->Server.grp_list = e;
  }

  // Gives the open document what the image carries beyond the open: line-data fields, a
  // fixed-view text, a handle text and view state.
  static void Furnish(CsvDoc* doc) {
    _CommonServerInternalDoc* d = vek::com::Priv(doc);
    delete[] doc->pLDFields;
    doc->NumLDFields = 2;
    doc->pLDFields = new CsvLDField[2]{{1, 0, 1, 10, "Account"}, {0, -1, 11, 20, "Amount"}};
    std::free(doc->pFixedViewBufferForAscii);
    doc->pFixedViewBufferForAscii = strdup("CC=YES;");
    std::strcpy(doc->PrintOptions, "DUPLEX");
    doc->PaperWidth = 8.5F;
    doc->LogView.Zoom = 150;
    doc->LogView.NumLDFieldDisplayOrders = 2;
    doc->LogView.LDFieldDisplayOrders[1] = 1;
    std::free(d->DocHandle.extra_info);
    d->DocHandle.extra_info = strdup("node=7");
    d->PageInfoNum = 3;
    d->CurrentAttributeIndex = 2;
    d->CurrentValueNum = 5;
    d->AttributesHaveBeenXlated = 1;
  }
};

TEST_F(SavedDocs, DocumentRoundTrips) {
  AddServerGroup(42, "Clerks");
  struct Case {
    const char* name;
    bool notes;    // the folder asks for notes, and the archive has two
    bool large;    // with the large-object part
    bool no_info;  // the document has no note information at all
  };
  const Case cases[] = {{"plain", false, false, false},
                        {"notes", true, false, false},
                        {"large", false, true, false},
                        {"both", true, true, false},
                        {"no note information", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string desc;
    std::unique_ptr<LargeObject> lo = c.large ? DescriptionOf(1000, &desc) : nullptr;
    ASSERT_TRUE(!c.large || lo != nullptr);
    def_.search_type = c.notes ? 0x44 : 0x40;
    notes_ = {{100, "BOB", 0, 0x4 | 0x2, 1, 3, "oldest"}, {200, "ANN", 42, 0x4, 3, 12, nullptr}};
    rows_ = {Stored("Smith", c.large)};
    rows_[0].handle.len = c.large ? static_cast<uint32_t>(desc.size()) : 40;
    chunks_ = {c.large ? desc + "data" : std::string("data")};
    std::vector<CsvHit*> hits = Search();
    ASSERT_EQ(1u, hits.size());
    CsvDoc* doc = nullptr;
    ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc).RC);
    ASSERT_EQ(c.large, CsvDocIsLargeObject(doc) != 0);
    Furnish(doc);
    if (c.no_info) {
      _CommonServerInternalDoc* d = vek::com::Priv(doc);
      CsDestroyNotes(d->pNoteInfo);
      delete d->pNoteInfo;
      d->pNoteInfo = nullptr;
    }
    const Bytes image = Save(doc);
    EXPECT_EQ(c.notes ? 2 : 0, CsvGetNumNotes(doc));
    // The part up to the note-information word: the record, two line-data fields, the
    // fixed-view text, group index, table name, handle and its text, resource handle and
    // the view state; then the one user view, the note section only with note information
    // (16 bytes and the notes), and the storage-set count.
    const size_t flag_at = 4 + 428 + 80 + 8 + 4 + 19 + 44 + 7 + 28 + 11;
    EXPECT_EQ(c.no_info ? 0u : 1u, static_cast<uint8_t>(image[flag_at]));
    if (!c.notes) {
      EXPECT_EQ(flag_at + 4 + 32 + (c.no_info ? 0 : 16) + 4, image.size());
    }
    const std::string all(image.begin(), image.end());
    for (const char* text : {"CC=YES;", "node=7", "DUPLEX"})
      EXPECT_NE(std::string::npos, all.find(text)) << text;
    EXPECT_EQ(c.notes, all.find("oldest") != std::string::npos);

    // The large-object part after it, in a buffer grown in 64 KB steps.
    CsvNum size = static_cast<CsvNum>(image.size());
    char* buf = static_cast<char*>(std::malloc(image.size()));
    std::memcpy(buf, image.data(), image.size());
    buf = CsvSaveLargeObject(doc, buf, &size);
    ASSERT_NE(nullptr, buf);
    size_t total = image.size();
    if (c.large) {
      EXPECT_EQ(static_cast<CsvNum>(image.size()) + 65536, size);  // one step
      EXPECT_EQ(1004u, Be32(buf + image.size()));
      EXPECT_EQ(desc, std::string(buf + image.size() + 4, desc.size()));
      total += 1004;
    } else {
      EXPECT_EQ(static_cast<CsvNum>(image.size()), size);
    }
    const Bytes whole(buf, buf + total);
    std::free(buf);
    struct Kept {
      CsvNote note;
      std::string text;
    };
    std::vector<Kept> before;
    for (CsvNote* n = CsvGetFirstNote(doc); n != nullptr; n = CsvGetNextNote(n))
      before.push_back({*n, n->pText});
    CsvCloseDoc(doc);

    CsvDoc* back = Restore(hits[0], whole, image.size());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1, CsvGetNumDocs(session_));
    EXPECT_EQ(back, CsvGetDocForHit(session_, hits[0]));
    EXPECT_EQ(hits[0], CsvGetHitForDoc(back));
    EXPECT_EQ(&cf_, CsvGetFolderForDoc(back));
    EXPECT_STREQ("Statements", back->pLogViewClassName);
    EXPECT_EQ(nullptr, back->pUserData);
    ASSERT_EQ(2, back->NumLDFields);
    EXPECT_STREQ("Amount", back->pLDFields[1].Desc);
    EXPECT_STREQ("node=7", vek::com::Priv(back)->DocHandle.extra_info);
    if (c.large) {
      EXPECT_EQ(1, CsvRestoreLargeObject(back, whole.data() + image.size(),
                                         static_cast<CsvNum>(whole.size() - image.size())));
      ASSERT_TRUE(CsvDocIsLargeObject(back));
      EXPECT_EQ(300u, CsvGetLargeObjectPointer(back)->pages);
    }
    // The restored notes, in their order, with their texts and the owner's group name.
    size_t i = 0;
    for (CsvNote* n = CsvGetFirstNote(back); n != nullptr; n = CsvGetNextNote(n), ++i) {
      ASSERT_LT(i, before.size());
      EXPECT_EQ(before[i].note.NoteNumber, n->NoteNumber);
      EXPECT_EQ(before[i].note.Color, n->Color);
      EXPECT_STREQ(before[i].note.UserID, n->UserID);
      EXPECT_STREQ(before[i].note.DateTime, n->DateTime);
      EXPECT_EQ(before[i].text, n->pText);
      EXPECT_EQ(before[i].note.pGroupName == nullptr, n->pGroupName == nullptr);
      if (n->pGroupName != nullptr) {
        EXPECT_STREQ("Clerks", n->pGroupName);
      }
      EXPECT_EQ(vek::com::Priv(back), vek::com::Priv(n)->pDoc);
    }
    EXPECT_EQ(before.size(), i);

    // Saved again, the same image, but for the notes' rows, which are now this client's.
    const Bytes again = Save(back);
    ASSERT_EQ(image.size(), again.size());
    if (!c.notes) {
      EXPECT_EQ(image, again);
    }
    if (c.large) {
      size = static_cast<CsvNum>(again.size());
      buf = static_cast<char*>(std::malloc(again.size()));
      std::memcpy(buf, again.data(), again.size());
      buf = CsvSaveLargeObject(back, buf, &size);
      ASSERT_NE(nullptr, buf);
      EXPECT_EQ(0, std::memcmp(buf + again.size(), whole.data() + image.size(), 1004));
      std::free(buf);
    }
    CsvCloseDoc(back);
  }
}

TEST_F(SavedDocs, ForeignHandlesWriteAndRestoreNothing) {
  rows_ = {Stored("Smith", false)};
  chunks_ = {"data"};
  std::vector<CsvHit*> hits = Search();
  CsvDoc* doc = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc).RC);
  const Bytes image = Save(doc);
  CsvServer stranger{};
  char buf[64] = {};
  EXPECT_EQ(0, CsvDocCalculateSaveLength(&stranger, doc));
  EXPECT_EQ(0, CsvSaveDoc(&stranger, buf, doc));
  EXPECT_EQ(0, CsvSaveDoc(session_, buf, nullptr));
  EXPECT_EQ(nullptr, CsvRestoreDoc(&stranger, image.data() + 4, &cf_, 0, hits[0],
                                   static_cast<CsvNum>(image.size() - 4)));
  EXPECT_EQ(nullptr, CsvRestoreDoc(session_, image.data() + 4, &cf_, 0, nullptr,
                                   static_cast<CsvNum>(image.size() - 4)));
  EXPECT_EQ(1, CsvGetNumDocs(session_));
  EXPECT_EQ(doc, CsvGetFirstDoc(session_));
  // A document that is no large object keeps its buffer as it is.
  CsvNum size = static_cast<CsvNum>(image.size());
  char* part = static_cast<char*>(std::malloc(image.size()));
  std::memcpy(part, image.data(), image.size());
  EXPECT_EQ(part, CsvSaveLargeObject(doc, part, &size));
  EXPECT_EQ(static_cast<CsvNum>(image.size()), size);
  std::free(part);
}

TEST_F(SavedDocs, DamagedImagesAreRefusedWithNothingLeft) {
  def_.search_type = 0x44;
  notes_ = {{100, "BOB", 0, 0x4, 1, 3, "oldest"}, {200, "ANN", 0, 0x4, 3, 12, "newest"}};
  rows_ = {Stored("Smith", false)};
  chunks_ = {"data"};
  std::vector<CsvHit*> hits = Search();
  CsvDoc* doc = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc).RC);
  Furnish(doc);
  const Bytes image = Save(doc);
  // Every cut short of the whole part is refused, and the open document stays as it was.
  for (size_t len = 4; len < image.size(); ++len) {
    EXPECT_EQ(nullptr, Restore(hits[0], image, len)) << len;
  }
  EXPECT_EQ(doc, CsvGetFirstDoc(session_));

  // Counts that ask for more than the part holds, and storage sets, which it never carries.
  struct Poke {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Poke pokes[] = {
      {"line-data fields", 4 + 212, 0x7fffffff},
      {"negative line-data fields", 4 + 212, 0xffffffff},
      {"storage sets", image.size() - 4, 1},
  };
  for (const Poke& p : pokes) {
    SCOPED_TRACE(p.what);
    Bytes bad = image;
    std::memcpy(bad.data() + p.at, &p.value, 4);
    EXPECT_EQ(nullptr, Restore(hits[0], bad, bad.size()));
  }
  // The note count: found as the word before the two list words of the note section.
  const std::string all(image.begin(), image.end());
  const size_t first_note = all.find("ANN") - 28;  // the newest first; UserID at 28 of it
  Bytes bad = image;
  const uint32_t many = 1000000;
  std::memcpy(bad.data() + first_note - 12, &many, 4);
  EXPECT_EQ(nullptr, Restore(hits[0], bad, bad.size()));
  EXPECT_EQ(1, CsvGetNumDocs(session_));

  // A large-object part whose length runs past its bytes, or whose text is cut, is refused.
  std::string desc;
  std::unique_ptr<LargeObject> lo = DescriptionOf(200, &desc);
  ASSERT_NE(nullptr, lo);
  Bytes part(4);
  const uint32_t len = 4 + static_cast<uint32_t>(desc.size());
  for (int i = 0; i < 4; ++i) part[i] = static_cast<char>(len >> (24 - 8 * i));
  part.insert(part.end(), desc.begin(), desc.end());
  EXPECT_EQ(0, CsvRestoreLargeObject(doc, part.data(), static_cast<CsvNum>(part.size() - 1)));
  Bytes cut = part;
  const uint32_t shorter = len - 20;
  for (int i = 0; i < 4; ++i) cut[i] = static_cast<char>(shorter >> (24 - 8 * i));
  EXPECT_EQ(0, CsvRestoreLargeObject(doc, cut.data(), static_cast<CsvNum>(cut.size())));
  EXPECT_FALSE(CsvDocIsLargeObject(doc));
  EXPECT_EQ(1, CsvRestoreLargeObject(doc, part.data(), static_cast<CsvNum>(part.size())));
  EXPECT_TRUE(CsvDocIsLargeObject(doc));
}

// A document with many notes outgrows a fixed 64 KB buffer; the size function covers it and
// the restore takes every note back.
TEST_F(SavedDocs, SizeFunctionCoversDocumentsPast64K) {
  def_.search_type = 0x44;
  notes_.clear();
  for (int i = 0; i < 150; ++i) notes_.push_back({100 + i, "BOB", 0, 0x4, 1, 3, "a note"});
  rows_ = {Stored("Smith", false)};
  chunks_ = {"data"};
  std::vector<CsvHit*> hits = Search();
  CsvDoc* doc = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, Open(hits[0], &doc).RC);
  ASSERT_EQ(150, CsvGetNumNotes(doc));
  const Bytes image = Save(doc);
  EXPECT_GT(image.size(), 65536u);
  CsvDoc* back = Restore(hits[0], image, image.size());
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(150, CsvGetNumNotes(back));
  EXPECT_EQ(image.size(), Save(back).size());
}

}  // namespace
