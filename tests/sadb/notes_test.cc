// The notes and named queries of a local archive, at the database's entries between
// ArcDB_Init and ArcDB_Term, on a prepared archive whose installation names a notes root.
// The records are checked and laid by the small codec below, written from the record
// layouts alone: current notes big-endian; old notes and query files little-endian 32-bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdb.h"
#include "arcdb_folders.h"
#include "archive_fixture.h"
#include "arcprof.h"
#include "installed_ini.h"
#include "scratch_dir_gtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty string, so a missing file shows up in the comparison
// that follows and not here.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
Bytes ReadBytes(const std::string& file) {
  const std::string s = ReadAll(file);
  return Bytes(s.begin(), s.end());
}

// ---- The test's own codec -----------------------------------------------------------------

struct Writer {
  // The bytes collect here in call order, so a record is laid by calling the methods in the order
  // of its fields.
  Bytes b;
  // Appends the low n bytes of v with the highest first: 238 in four bytes becomes 00 00 00 EE.
  void Be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The same with the lowest byte first, so 238 becomes EE 00 00 00.
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The text is padded with zeros to the full width. It must not be longer than the width, because
  // the padding is an unsigned difference that would wrap.
  void Text(const std::string& s, size_t width) {
    b.insert(b.end(), s.begin(), s.end());
    b.insert(b.end(), width - s.size(), 0);
  }
};

// Holds a reference, so the bytes must outlive the reader. The integer reads go through at(),
// which throws past the end, so a truncated record stops the test instead of giving made-up
// values.
struct Reader {
  const Bytes& b;
  size_t at = 0;
  uint64_t Be(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b.at(at++);
    return v;
  }
  uint64_t Le(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{b.at(at++)} << (8 * i);
    return v;
  }
  std::string Text(size_t width) {
    std::string s(reinterpret_cast<const char*>(&b.at(at)), width);
    at += width;
    // Cuts the padding at the first zero byte; a text that fills its whole width has none and is
    // returned entire.
    return s.substr(0, s.find('\0'));
  }
};

// A current-format note as the record layout lists its fields.
struct Note {
  // Counts the whole record, including these four bytes themselves.
  uint32_t length = 0;
  uint16_t version = 0, deleted = 0;
  int32_t id = 0;
  std::string userid;
  uint32_t type = 0;
  int64_t time_stamp = 0;
  uint32_t page = 0;
  int32_t x = 0, y = 0;
  uint8_t colour = 0;  // the first reserved byte
  std::string table;
  int64_t exp = 0;
  // Counts the terminator too, so "first" is stored with 6.
  uint32_t text_len = 0;
  std::string text;  // with its terminator
  Bytes image;
};

// Walks the records back to back until the file ends, field by field and without using the length
// word to find the next record. That leaves the length word free to be checked against the bytes
// really consumed.
std::vector<Note> DecodeNotes(const Bytes& file) {
  std::vector<Note> out;
  Reader r{file};
  while (r.at < file.size()) {
    const size_t start = r.at;
    Note n;
    n.length = static_cast<uint32_t>(r.Be(4));
    n.version = static_cast<uint16_t>(r.Be(2));
    n.deleted = static_cast<uint16_t>(r.Be(2));
    n.id = static_cast<int32_t>(r.Be(4));
    n.userid = r.Text(129);
    n.type = static_cast<uint32_t>(r.Be(4));
    n.time_stamp = static_cast<int64_t>(r.Be(8));
    n.page = static_cast<uint32_t>(r.Be(4));
    n.x = static_cast<int32_t>(r.Be(4));
    n.y = static_cast<int32_t>(r.Be(4));
    // Looks at the first reserved byte without moving; the next line then skips all 32 reserved
    // bytes together.
    n.colour = file.at(r.at);
    r.at += 32;
    n.table = r.Text(19);
    n.exp = static_cast<int64_t>(r.Be(8));
    n.text_len = static_cast<uint32_t>(r.Be(4));
    n.text.assign(reinterpret_cast<const char*>(file.data() + r.at), n.text_len);
    r.at += n.text_len;
    const uint32_t m = static_cast<uint32_t>(r.Be(4));
    n.image.assign(file.begin() + r.at, file.begin() + r.at + m);
    r.at += m;
    // A field of the wrong width or a wrong length word shows up here, at the record where it
    // happens.
    EXPECT_EQ(n.length, r.at - start);
    out.push_back(n);
  }
  return out;
}

// Lays a note without an image. The fixed part is 232 bytes: 228 up to and including the text
// length, and the 4-byte image length after the text. With "fine" and its terminator the record is
// 232 + 5 = 237 bytes.
Bytes CurrentNote(int32_t id, const std::string& userid, int64_t stamp, const std::string& text,
                  uint16_t deleted = 0) {
  Writer w;
  const uint32_t t = static_cast<uint32_t>(text.size() + 1);
  w.Be(232 + t, 4);
  w.Be(2, 2);
  w.Be(deleted, 2);
  w.Be(static_cast<uint32_t>(id), 4);
  w.Text(userid, 129);
  w.Be(1, 4);
  w.Be(static_cast<uint64_t>(stamp), 8);
  w.Be(1, 4);
  w.Be(0, 4);
  w.Be(0, 4);
  w.Text("", 32);
  w.Text("SEG1", 19);
  w.Be(0, 8);
  w.Be(t, 4);
  w.Text(text, t);
  w.Be(0, 4);
  return w.b;
}

// The old layout has no version, table name, expiry date or image, its author field is 21 bytes
// wide and its deleted flag comes last. There are 89 bytes before the text and 2 after it, hence
// 91. Page 2 and the offsets 10 and 20 are fixed here, and tests that read or delete such a note
// depend on them.
Bytes OldNote(int32_t id, const std::string& userid, int64_t stamp, const std::string& text,
              uint16_t deleted = 0) {
  Writer w;
  const uint32_t n = static_cast<uint32_t>(text.size() + 1);
  w.Le(91 + n, 4);
  w.Le(static_cast<uint32_t>(id), 4);
  w.Text(userid, 21);
  w.Le(1, 4);
  w.Le(static_cast<uint64_t>(stamp), 8);
  w.Le(2, 4);
  w.Le(10, 4);
  w.Le(20, 4);
  w.Text("", 32);
  w.Le(n, 4);
  w.Text(text, n);
  w.Le(deleted, 2);
  return w.b;
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ---- The fixture ----------------------------------------------------------------------------

constexpr ArcAgid kAgid = 5000;
// The section of a document in the note tables. It must agree with what SetUp puts into the
// handle: group 5000, name DOC1, length 100 and compressed length 50, with the zeros from fields
// left unset.
const char* const kKey = "5000|DOC1|0|100|0|50";

class Notes : public ::testing::Test {
 protected:
  explicit Notes(const std::string& volume = "") : archive_(Layout(volume)) {}
  static vektest::ArchiveLayout Layout(const std::string& volume) {
    vektest::ArchiveLayout layout;
    layout.volume = volume;
    return layout;
  }
  // Startup comes before Init, and TearDown undoes the two in reverse order.
  void SetUp() override {
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(srvr_.get()));
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Init(srvr_.get()));
    // Copies no terminator; the handle was value-initialized, so the byte after the name is
    // already zero.
    std::memcpy(handle_.name, "DOC1", 4);
    handle_.len = 100;
    handle_.comp_len = 50;
    // Starts as 'N' so that a test can see an add turn it to 'Y'.
    handle_.annot = 'N';
    doc_.handle = &handle_;
    ag_.agid = kAgid;
    ag_.ann_type = 'Y';
  }
  void TearDown() override {
    ArcDB_Term(srvr_.get(), ARCCS_OKAY);
    ArcDB_Shutdown(srvr_.get());
  }
  std::string NoteDir() const { return root_.path() + "/note"; }
  // Reads one value of the document's section in this store's note table. A missing file, section
  // or key gives the empty string, so an expected "1" also proves that the entry exists.
  std::string Counting(const char* key) const {
    char buf[256];
    ArcPROF_GetPrivateProfileString(kKey, key, "", buf, sizeof buf,
                                    (NoteDir() + "/note.tbl").c_str());
    return buf;
  }
  // The text is not copied: text_buf points at the caller's string, usually a literal, so it must
  // stay alive during the call and must not be freed. Fields not set here are zero.
  static ArcAnn Ann(ArcId id, const char* userid, ArcDateType stamp, const char* text) {
    ArcAnn a{};
    a.id = id;
    std::strcpy(a.userid, userid);
    a.type = 1;
    a.time_stamp = stamp;
    a.page = 1;
    std::strcpy(a.table_name, "SEG1");
    a.text_buf = const_cast<char*>(text);
    return a;
  }
  // The texts of the document's notes the security-id text sees, in query order.
  std::vector<std::string> Listed(const char* ugids) {
    std::vector<std::string> out;
    ArcAnn a{};
    // The first call opens the query and the later ones step through it. A code other than
    // ARCCS_OKAY ends the loop, so a failure halfway appears as a list that is too short.
    for (ArcCS rc = ArcDB_AnnQuery(srvr_.get(), kAgid, &handle_, ugids, &a); rc == ARCCS_OKAY;
         rc = ArcDB_AnnQueryNext(srvr_.get(), &a)) {
      out.push_back(a.text_buf != nullptr ? a.text_buf : "(none)");
      // The returned buffers belong to the caller. Clearing the struct afterwards keeps freed
      // pointers from going into the next call.
      std::free(a.text_buf);
      std::free(a.image_buf);
      a = ArcAnn{};
    }
    return out;
  }
  uint32_t Count(const char* ugids) {
    // Starts at 99 so that a call which leaves the count untouched does not pass for an empty
    // document. A count of zero must come with ARCCS_NOT_EXIST and any other count with
    // ARCCS_OKAY.
    uint32_t n = 99;
    const ArcCS rc = ArcDB_AnnCount(srvr_.get(), kAgid, &handle_, ugids, &n);
    EXPECT_EQ(n > 0 ? ARCCS_OKAY : ARCCS_NOT_EXIST, rc);
    return n;
  }

  // Declaration order matters, because members are built in it: the installation file needs the
  // path of root_, and the server needs the directory of archive_. Destruction runs the other way
  // round.
  vektest::TestScratchDir root_{"vek_notes_"};
  InstalledIni ini_{"[PATHS]\nVEK=" + root_.path() + "\n"};
  vektest::PreparedArchive archive_;
  vektest::LocalServer srvr_{archive_.Dir()};
  ArcDocHandle handle_{};
  ArcDoc doc_{};
  ArcApplGroup ag_{};
};

TEST_F(Notes, AddWritesBigEndianRecordsToOneFileAndListsThem) {
  ArcAnn first = Ann(0, "alice", 1700000000, "first");
  // A negative offset shows that the sign survives the trip through the 32-bit big-endian field.
  first.x_off = -5;
  first.y_off = 7;
  first.reserved[0] = 3;
  first.doc_exp_date = 1800000000;
  ArcAnn second = Ann(0, "bob", 1700000001, "second");
  // The zero byte in the middle would cut the image short if it were handled as a string.
  char image[] = {'\x01', '\x00', '\x7f'};
  second.image_buf = image;
  second.image_buf_size = sizeof image;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnAdd(srvr_.get(), &ag_, &doc_, &first));
  EXPECT_EQ('Y', handle_.annot);
  EXPECT_EQ("1", Counting("NOTE2"));
  EXPECT_EQ("kwz00000.nt2", Counting("FILE2"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnAdd(srvr_.get(), &ag_, &doc_, &second));
  EXPECT_EQ("2", Counting("NOTE2"));

  const std::vector<Note> notes = DecodeNotes(ReadBytes(NoteDir() + "/kwz00000.nt2"));
  ASSERT_EQ(2u, notes.size());
  const Note& n = notes[0];
  EXPECT_EQ(232u + 6, n.length);
  EXPECT_EQ(2, n.version);
  EXPECT_EQ(0, n.deleted);
  EXPECT_EQ("alice", n.userid);
  EXPECT_EQ(1700000000, n.time_stamp);
  EXPECT_EQ(1u, n.page);
  EXPECT_EQ(-5, n.x);
  EXPECT_EQ(7, n.y);
  EXPECT_EQ(3, n.colour);
  EXPECT_EQ("SEG1", n.table);
  EXPECT_EQ(1800000000, n.exp);
  // The explicit length 6 takes in the literal's terminator, which the stored text has too.
  EXPECT_EQ(std::string("first", 6), n.text);
  EXPECT_EQ((Bytes{1, 0, 0x7f}), notes[1].image);

  ArcAnn got{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnQuery(srvr_.get(), kAgid, &handle_, nullptr, &got));
  EXPECT_STREQ("first", got.text_buf);
  EXPECT_EQ(-5, got.x_off);
  EXPECT_EQ(1800000000, got.doc_exp_date);
  std::free(got.text_buf);
  got = ArcAnn{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnQueryNext(srvr_.get(), &got));
  ASSERT_EQ(3u, got.image_buf_size);
  EXPECT_EQ(0, std::memcmp(image, got.image_buf, 3));
  std::free(got.text_buf);
  std::free(got.image_buf);
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_AnnQueryNext(srvr_.get(), &got));
  EXPECT_EQ(2u, Count(nullptr));
}

TEST_F(Notes, DeleteRewritesOnlyTheNotesOwnRecord) {
  // The three notes differ in time stamp and text, so the delete has to pick the middle one by its
  // fields and leave its neighbours alone.
  ArcAnn notes[] = {Ann(0, "alice", 1, "one"), Ann(0, "alice", 2, "two"),
                    Ann(0, "alice", 3, "three")};
  for (ArcAnn& a : notes) ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnAdd(srvr_.get(), &ag_, &doc_, &a));
  const std::string file = NoteDir() + "/kwz00000.nt2";
  const Bytes before = ReadBytes(file);

  ArcAnn gone = Ann(0, "ALICE", 2, "two");  // the author compares without regard to case
  ASSERT_EQ(ARCCS_OKAY,
            ArcDB_AnnDelete(srvr_.get(), &ag_, 0, nullptr, &doc_, &gone, nullptr, 0, 0));
  const Bytes after = ReadBytes(file);
  ASSERT_EQ(before.size(), after.size());
  // The first record is 232 bytes plus "one" and its terminator, 236 in all. The deleted flag
  // takes bytes 6 and 7 of a record, and being big-endian it has its low byte at 7, so the changed
  // byte is 243.
  const size_t flag = (232 + 4) + 7;  // the second record's deleted flag, low byte
  for (size_t i = 0; i < before.size(); ++i) {
    if (i != flag) {
      EXPECT_EQ(before[i], after[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(1, after[flag]);
  EXPECT_EQ(1, DecodeNotes(after)[1].deleted);
  // The note count stays and a separate count of deleted notes is kept next to it, so three notes
  // less one deleted gives the 2 expected below.
  EXPECT_EQ("1", Counting("DELETED2"));
  EXPECT_EQ((std::vector<std::string>{"one", "three"}), Listed(nullptr));
  EXPECT_EQ(2u, Count(nullptr));
  // A security text makes the engine look into the records, while a null one is answered from the
  // counts in the tables. Both ways must agree after a delete.
  EXPECT_EQ(2u, Count("IN (5)"));

  // The same note again, and one that is not there.
  EXPECT_EQ(ARCCS_NOT_EXIST,
            ArcDB_AnnDelete(srvr_.get(), &ag_, 0, nullptr, &doc_, &gone, nullptr, 0, 0));
  // Neither the fourth note nor a missing document matches a record, and both give
  // ARCCS_NOT_EXIST, not a failure.
  ArcAnn other = Ann(0, "alice", 4, "four");
  EXPECT_EQ(ARCCS_NOT_EXIST,
            ArcDB_AnnDelete(srvr_.get(), &ag_, 0, nullptr, &doc_, &other, nullptr, 0, 0));
  EXPECT_EQ(ARCCS_NOT_EXIST,
            ArcDB_AnnDelete(srvr_.get(), &ag_, 0, nullptr, nullptr, &other, nullptr, 0, 0));
}

TEST_F(Notes, OldFormatNotesListAfterTheCurrentOnes) {
  // The archive's own notes, counted in its table "ann" and filed in its note directory.
  const vektest::TestScratchDir& arch = archive_.scratch();
  // NOTE2 and FILE2 name the current-format notes of a document, and NOTE and FILE the old-format
  // ones. The two kinds have files and counts of their own.
  ASSERT_TRUE(arch.Write("note/arch.nt2", Str(CurrentNote(0, "x", 1, "archive current"))));
  ASSERT_TRUE(arch.Write("note/arch.old", Str(OldNote(0, "x", 1, "archive old"))));
  ASSERT_TRUE(arch.Write("table/ann.tbl", std::string("[") + kKey +
                                              "]\r\nNOTE2=1\r\nFILE2=arch.nt2\r\nNOTE=1\r\n"
                                              "FILE=arch.old\r\n"));
  // Old-format notes of this store, one deleted, and a current one added here.
  ASSERT_TRUE(root_.Write("note/local.old", Str(OldNote(0, "y", 1, "old one")) +
                                                Str(OldNote(0, "y", 2, "old gone", 1)) +
                                                Str(OldNote(0, "y", 3, "old two"))));
  ASSERT_TRUE(
      root_.Write("note/note.tbl", std::string("[") + kKey + "]\r\nNOTE=3\r\nFILE=local.old\r\n"));
  ArcAnn added = Ann(0, "alice", 9, "local current");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnAdd(srvr_.get(), &ag_, &doc_, &added));

  // The current format comes first and the old one after it, with the archive's notes ahead of
  // this store's within each. The record flagged as deleted is passed over, although its table has
  // no deleted count.
  EXPECT_EQ((std::vector<std::string>{"archive current", "local current", "archive old", "old one",
                                      "old two"}),
            Listed(nullptr));
  ArcAnn got{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnQuery(srvr_.get(), kAgid, &handle_, nullptr, &got));
  // The query stands on "archive current", so three steps lead over "local current" and "archive
  // old" to "old one", the first old note of this store.
  for (int i = 0; i < 3; ++i) {
    std::free(got.text_buf);
    got = ArcAnn{};
    ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnQueryNext(srvr_.get(), &got));
  }
  EXPECT_STREQ("y", got.userid);  // an old record's fields, little-endian
  EXPECT_EQ(1, got.time_stamp);
  EXPECT_EQ(2u, got.page);
  EXPECT_EQ(10, got.x_off);
  EXPECT_EQ(20, got.y_off);
  std::free(got.text_buf);
  // The counts the tables keep: 2 of the archive, 3 old and 1 current here.
  EXPECT_EQ(6u, Count(nullptr));

  // A document with old-format notes only.
  ASSERT_TRUE(
      root_.Write("note/note.tbl", std::string("[") + kKey + "]\r\nNOTE=3\r\nFILE=local.old\r\n"));
  // An emptied table is enough to make the archive's notes disappear, although their files are
  // still there. Rewriting note.tbl above drops the entry of the current note in the same way.
  ASSERT_TRUE(arch.Write("table/ann.tbl", ""));
  EXPECT_EQ((std::vector<std::string>{"old one", "old two"}), Listed(nullptr));
}

// A caller naming loads may also delete an old-format note: only its flag changes.
TEST_F(Notes, DeletingAnOldFormatNoteSetsOnlyItsLittleEndianFlag) {
  const Bytes file = [] {
    Bytes b = OldNote(0, "y", 1, "old one");
    const Bytes second = OldNote(0, "y", 2, "old two");
    b.insert(b.end(), second.begin(), second.end());
    return b;
  }();
  ASSERT_TRUE(root_.Write("note/local.old", Str(file)));
  ASSERT_TRUE(
      root_.Write("note/note.tbl", std::string("[") + kKey + "]\r\nNOTE=2\r\nFILE=local.old\r\n"));
  ArcAnn gone{};
  // The record has a lower-case "y", so the author must match without regard to case here as well.
  // The remaining fields repeat what OldNote writes.
  std::strcpy(gone.userid, "Y");
  gone.type = 1;
  gone.time_stamp = 2;
  gone.page = 2;
  gone.x_off = 10;
  gone.y_off = 20;
  gone.text_buf = const_cast<char*>("old two");
  // Without loads only the current-format notes are looked at.
  EXPECT_EQ(ARCCS_NOT_EXIST,
            ArcDB_AnnDelete(srvr_.get(), &ag_, 0, nullptr, &doc_, &gone, nullptr, 0, 0));
  // A zeroed load is enough; what changes the outcome is the count of 1 passed with it.
  ArcLoad load{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnDelete(srvr_.get(), &ag_, 1, &load, &doc_, &gone, nullptr, 0, 0));
  const Bytes after = ReadBytes(root_.path() + "/note/local.old");
  ASSERT_EQ(file.size(), after.size());
  // The first record is 91 + 8 = 99 bytes, and in the second the flag follows 89 bytes of fields
  // and 8 of text, at 196. Being little-endian, its low byte comes first.
  const size_t flag = (91 + 8) + 89 + 8;  // the second record's flag, after its 8-byte text
  for (size_t i = 0; i < file.size(); ++i) {
    if (i != flag) {
      EXPECT_EQ(file[i], after[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(1, after[flag]);
  // Old-format deletes are counted under DELETED, apart from the DELETED2 of the current format.
  EXPECT_EQ("1", Counting("DELETED"));
  EXPECT_EQ((std::vector<std::string>{"old one"}), Listed(nullptr));
}

TEST_F(Notes, SecurityIdsChooseWhatIsSeenAndCounted) {
  ArcAnn notes[] = {Ann(0, "a", 1, "public"), Ann(5, "a", 2, "for 5"), Ann(7, "a", 3, "for 7"),
                    Ann(80001, "a", 4, "for group 80001")};
  for (ArcAnn& a : notes) ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnAdd(srvr_.get(), &ag_, &doc_, &a));
  // Notes with id 0 are seen by everyone and the others only when the text names their id; a null
  // text shows them all. Ids count as whole numbers: "= 57" must find neither 5 nor 7.
  const struct {
    const char* ugids;
    std::vector<std::string> seen;
  } cases[] = {
      {nullptr, {"public", "for 5", "for 7", "for group 80001"}},
      {"IN (5, 80001)", {"public", "for 5", "for group 80001"}},
      {"= 7", {"public", "for 7"}},
      {"= 57", {"public"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.seen, Listed(c.ugids)) << (c.ugids ? c.ugids : "null");
    // The count has to follow the same rule as the list, so the expected number is the size of the
    // expected list.
    EXPECT_EQ(c.seen.size(), Count(c.ugids)) << (c.ugids ? c.ugids : "null");
  }
}

// The request layer's note requests on the local archive: add, count, list and delete.
TEST_F(Notes, RequestsAddCountListAndDeleteLocalNotes) {
  ag_.id_info.annot_perms = 0x2 | 0x4;
  std::strcpy(doc_.table_name, "SEG1");
  // The row is none of the archive's, so its annotation indicator has no row to rewrite.
  ag_.ann_type = 'N';
  ArcAnn one = Ann(0, "alice", 11, "one");
  ArcAnn two = Ann(0, "alice", 12, "two");
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnAdd(srvr_.get(), &ag_, &doc_, &one));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnAdd(srvr_.get(), &ag_, &doc_, &two));
  EXPECT_EQ("2", Counting("NOTE2"));
  auto listed = [this] {
    // The callback is a lambda without captures, as a plain function pointer requires, so it
    // reaches the list through a static variable. That list outlives the call and is cleared at
    // the start of each one.
    static std::vector<std::string> texts;
    texts.clear();
    const ArcCS rc = ArcCS_AnnQuery(srvr_.get(), kAgid, nullptr, &handle_, [](void*, ArcAnn* a) {
      texts.push_back(a->text_buf != nullptr ? a->text_buf : "(none)");
      return 1;  // the request frees it
    });
    EXPECT_EQ(ARCCS_OKAY, rc);
    return texts;
  };
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), listed());
  // Set back by hand so that the 'Y' below can come only from the query. Without a callback the
  // request lists nothing and just brings the indicator up to date.
  handle_.annot = 'N';
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnQuery(srvr_.get(), kAgid, nullptr, &handle_, nullptr));
  EXPECT_EQ('Y', handle_.annot);  // the count says the document has notes

  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnDelete(srvr_.get(), &ag_, &doc_, &one));
  EXPECT_EQ("1", Counting("DELETED2"));
  EXPECT_EQ((std::vector<std::string>{"two"}), listed());
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcCS_AnnDelete(srvr_.get(), &ag_, &doc_, &one));
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnDelete(srvr_.get(), &ag_, &doc_, &two));
  // A document whose notes are all deleted still answers ARCCS_OKAY, which the lambda checks, but
  // the callback gets nothing.
  EXPECT_TRUE(listed().empty());
  ASSERT_EQ(ARCCS_OKAY, ArcCS_AnnQuery(srvr_.get(), kAgid, nullptr, &handle_, nullptr));
  EXPECT_EQ('N', handle_.annot);
}

TEST_F(Notes, RecordsWhoseLengthsDoNotFitAreRefused) {
  // The damaged copies all start from this valid record of 237 bytes and change a single byte.
  const Bytes good = CurrentNote(0, "x", 1, "fine");
  Bytes short_length = good;
  // The length becomes 100, which is less than the 232 bytes of the fixed part.
  short_length[3] = 100;  // below the fixed part
  Bytes long_length = good;
  // This adds 256 to the length: 493 in a file of 237 bytes.
  long_length[2] = 1;  // past the end of the file
  Bytes text_past = good;
  // The text length is at byte 224, and this makes it 256 + 5 = 261, while the record itself keeps
  // its proper length.
  text_past[224 + 2] = 1;  // a text longer than the record
  Bytes old_zero = OldNote(0, "x", 1, "old");
  // The old record is 95 bytes long, so clearing the low byte makes the length 0. A reader that
  // steps by the length would stay on the same spot.
  old_zero[0] = 0;
  Bytes old_text_past = OldNote(0, "x", 1, "old");
  // The old text length is at byte 85 and goes from 4 to 260.
  old_text_past[85 + 1] = 1;
  const struct {
    const char* name;
    Bytes file;
    bool old;
  } cases[] = {
      {"length below the fixed part", short_length, false},
      {"length past the end", long_length, false},
      {"length word cut off", Bytes(good.begin(), good.begin() + 2), false},
      {"text past the record", text_past, false},
      {"old length 0", old_zero, true},
      {"old text past the record", old_text_past, true},
  };
  for (const auto& c : cases) {
    // The same file name serves both formats; the table entry written next decides how the records
    // are read.
    ASSERT_TRUE(root_.Write("note/bad.nt2", Str(c.file)));
    ASSERT_TRUE(root_.Write("note/note.tbl", std::string("[") + kKey + "]\r\n" +
                                                 (c.old ? "NOTE=1\r\nFILE" : "NOTE2=1\r\nFILE2") +
                                                 "=bad.nt2\r\n"));
    ArcAnn a{};
    EXPECT_EQ(ARCCS_FAILED, ArcDB_AnnQuery(srvr_.get(), kAgid, &handle_, nullptr, &a)) << c.name;
    uint32_t n = 0;
    // The security text is needed here: a null one would be answered from the table's counts
    // without meeting the damaged record.
    EXPECT_EQ(ARCCS_FAILED, ArcDB_AnnCount(srvr_.get(), kAgid, &handle_, "= 1", &n)) << c.name;
  }
  // A file name that leaves the notes directory is no note file.
  ASSERT_TRUE(
      root_.Write("note/note.tbl", std::string("[") + kKey + "]\r\nNOTE2=1\r\nFILE2=../x.nt2\r\n"));
  ArcAnn a{};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_AnnQuery(srvr_.get(), kAgid, &handle_, nullptr, &a));
}

TEST_F(Notes, UpdateIsRefused) {
  ArcAnn a = Ann(0, "a", 1, "x");
  EXPECT_EQ(ARCCS_FAILED, ArcDB_AnnUpdate(srvr_.get(), &ag_, &doc_, &a));
}

// The root comes from the installation, never from a file of the current directory.
TEST_F(Notes, TheRootIsTheInstallationsNeverTheCurrentDirectorys) {
  ArcAnn a = Ann(0, "a", 1, "x");
  vektest::TestScratchDir cwd{"vek_cwd_"};
  // A decoy that names the current directory as the root. If it were used, the add would succeed
  // and create a note directory there.
  ASSERT_TRUE(cwd.Write("VEK.INI", "[PATHS]\r\nVEK=" + cwd.path() + "/\r\n"));
  char old_cwd[4096];
  // The old directory is put back at the end because the tests share one process and the scratch
  // directory goes away with this one.
  ASSERT_NE(nullptr, getcwd(old_cwd, sizeof old_cwd));
  ASSERT_EQ(0, chdir(cwd.path().c_str()));
  {
    // Stands in for the fixture's installation file during this block and names no root. Adds then
    // fail, while a query merely reports that there are no notes.
    InstalledIni no_root("[PATHS]\nOTHER=1\n");
    EXPECT_EQ(ARCCS_FAILED, ArcDB_AnnAdd(srvr_.get(), &ag_, &doc_, &a));
    ArcNamedQuery nq{};
    EXPECT_EQ(ARCCS_FAILED, ArcDB_NamedQueryAdd(srvr_.get(), &nq));
    EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_AnnQuery(srvr_.get(), kAgid, &handle_, nullptr, &a));
  }
  EXPECT_NE(0, access((cwd.path() + "/note").c_str(), F_OK));
  ASSERT_EQ(0, chdir(old_cwd));
}

class LabelledNotes : public Notes {
 protected:
  // The first line of the volume text is the label that the test expects to find again.
  LabelledNotes() : Notes("LABEL\n1\n") {}
};

// With a label the table moves to note/LABEL and the section gets "|LABEL" at its end, so
// Counting, which uses neither, cannot be used here. Listing must still find the note without
// being told the label.
TEST_F(LabelledNotes, TheVolumeLabelNamesADirectoryAndEndsTheKey) {
  ArcAnn a = Ann(0, "a", 1, "x");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_AnnAdd(srvr_.get(), &ag_, &doc_, &a));
  char buf[64];
  ArcPROF_GetPrivateProfileString((std::string(kKey) + "|LABEL").c_str(), "FILE2", "", buf,
                                  sizeof buf, (NoteDir() + "/LABEL/note.tbl").c_str());
  EXPECT_STREQ("kwz00000.nt2", buf);
  EXPECT_EQ((std::vector<std::string>{"x"}), Listed(nullptr));
}

// ---- Named queries ------------------------------------------------------------------------

class NamedQueries : public Notes {
 protected:
  std::string QueryDir() const { return root_.path() + "/query"; }
  // One table holds three kinds of section: NAMED_QUERIES for the whole store, a folder's number
  // for the list of its queries, and NDQ_ with a query's number for its name, owner and file.
  std::string TableValue(const std::string& section, const char* key) const {
    char buf[256];
    ArcPROF_GetPrivateProfileString(section.c_str(), key, "", buf, sizeof buf,
                                    (QueryDir() + "/namedq.ndq").c_str());
    return buf;
  }
  ArcCS Add(ArcId id, ArcFid fid, const char* name, const char* text) {
    ArcNamedQuery nq{};
    nq.id = id;
    nq.fid = fid;
    std::strcpy(nq.name, name);
    nq.buf = const_cast<char*>(text);
    return ArcDB_NamedQueryAdd(srvr_.get(), &nq);
  }
  // "owner name text" of each query of the folder the texts see.
  std::vector<std::string> Listed(ArcFid fid, const char* ugids) {
    std::vector<std::string> out;
    ArcNamedQuery nq{};
    for (ArcCS rc = ArcDB_NamedQueryQuery(srvr_.get(), fid, ugids, &nq); rc == ARCCS_OKAY;
         rc = ArcDB_NamedQueryQueryNext(srvr_.get(), &nq)) {
      // The definition is joined as a C string, so it must come back with its terminator.
      out.push_back(std::to_string(nq.id) + " " + nq.name + " " + nq.buf);
      EXPECT_EQ(fid, nq.fid);
      std::free(nq.buf);
      nq = ArcNamedQuery{};
    }
    return out;
  }
};

TEST_F(NamedQueries, AddWritesLittleEndianQueryFilesAndListsThem) {
  ASSERT_EQ(ARCCS_OKAY, Add(0, 10, "Open", "name=x"));
  ASSERT_EQ(ARCCS_OKAY, Add(5, 10, "Mine", "num=1"));
  ASSERT_EQ(ARCCS_OKAY, Add(0, 11, "Other", "y"));
  EXPECT_EQ("3", TableValue("NAMED_QUERIES", "NAMEDQ"));
  // The folder's section lists query numbers, which start at 1, while file numbers start at 0.
  // Query 2 is therefore in kwz00001.ndq.
  EXPECT_EQ("1,2", TableValue("10", "NAMEDQ"));
  EXPECT_EQ("Mine", TableValue("NDQ_2", "NAME"));
  EXPECT_EQ("5", TableValue("NDQ_2", "UGID"));
  EXPECT_EQ("kwz00001.ndq", TableValue("NDQ_2", "FILE"));

  const Bytes file = ReadBytes(QueryDir() + "/kwz00001.ndq");
  Reader r{file};
  // Before the definition there are 77 bytes: length, owner and folder with 4 each, a name of 61
  // and a definition length of 4. "num=1" with its terminator adds 6, so the record is 83 bytes.
  EXPECT_EQ(77u + 6, r.Le(4));
  EXPECT_EQ(5u, r.Le(4));
  EXPECT_EQ(10u, r.Le(4));
  EXPECT_EQ("Mine", r.Text(61));
  EXPECT_EQ(6u, r.Le(4));
  EXPECT_EQ(std::string("num=1", 6), Str(Bytes(file.begin() + 77, file.end())));

  EXPECT_EQ((std::vector<std::string>{"0 Open name=x", "5 Mine num=1"}), Listed(10, nullptr));
  EXPECT_EQ((std::vector<std::string>{"0 Open name=x", "5 Mine num=1"}), Listed(10, "IN (5, 9)"));
  // A query with owner 0 is shown whatever the text says, and the one of owner 5 only when the
  // text names 5 or is null.
  EXPECT_EQ((std::vector<std::string>{"0 Open name=x"}), Listed(10, "= 7"));
  EXPECT_EQ((std::vector<std::string>{"0 Other y"}), Listed(11, "= 7"));
  ArcNamedQuery nq{};
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_NamedQueryQuery(srvr_.get(), 12, nullptr, &nq));
}

TEST_F(NamedQueries, UpdateReplacesAndDeleteRemovesEveryQueryOfTheName) {
  ASSERT_EQ(ARCCS_OKAY, Add(0, 10, "Same", "public"));
  ASSERT_EQ(ARCCS_OKAY, Add(5, 10, "Same", "private"));
  ASSERT_EQ(ARCCS_OKAY, Add(0, 10, "Kept", "k"));
  ArcNamedQuery nq{};
  nq.id = 5;
  nq.fid = 10;
  std::strcpy(nq.name, "Same");
  nq.buf = const_cast<char*>("changed");
  // Owner, folder and name together choose the query, so the public one of the same name stays.
  // The changed query moves to the end of the list, because the update stores it anew and drops
  // the old file.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_NamedQueryUpdate(srvr_.get(), &nq));
  EXPECT_EQ((std::vector<std::string>{"0 Same public", "0 Kept k", "5 Same changed"}),
            Listed(10, nullptr));
  EXPECT_NE(0, access((QueryDir() + "/kwz00001.ndq").c_str(), F_OK));  // the replaced file

  // An owner's delete takes only its own; without one, every query of the name goes.
  ASSERT_EQ(ARCCS_OKAY, Add(7, 10, "Same", "seven"));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_NamedQueryDelete(srvr_.get(), 7, 10, "Same"));
  EXPECT_EQ(3u, Listed(10, nullptr).size());
  // The name matches without regard to case, and owner 0 takes the public and the private query
  // together. "Kept" has another name and stays.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_NamedQueryDelete(srvr_.get(), 0, 10, "same"));
  EXPECT_EQ((std::vector<std::string>{"0 Kept k"}), Listed(10, nullptr));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_NamedQueryDelete(srvr_.get(), 0, 10, "Kept"));
  // Taking the last query out leaves the folder's list empty, and later deletes and queries answer
  // ARCCS_NOT_EXIST.
  EXPECT_EQ("", TableValue("10", "NAMEDQ"));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_NamedQueryDelete(srvr_.get(), 0, 10, "Kept"));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_NamedQueryQuery(srvr_.get(), 10, nullptr, &nq));
}

// An id that goes takes its queries with it from every folder, and only its own.
TEST_F(NamedQueries, AnIdsDeleteRemovesItsQueriesOfEveryFolder) {
  ASSERT_EQ(ARCCS_OKAY, Add(7, 10, "Mine", "a"));
  ASSERT_EQ(ARCCS_OKAY, Add(5, 10, "Theirs", "b"));
  ASSERT_EQ(ARCCS_OKAY, Add(7, 11, "Also mine", "c"));
  ASSERT_EQ(ARCCS_OKAY, Add(0, 12, "Public", "d"));
  // Folder 0 with a null name means every folder and every name of owner 7, unlike the deletes by
  // name above.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_NamedQueryDelete(srvr_.get(), 7, 0, nullptr));
  EXPECT_EQ((std::vector<std::string>{"5 Theirs b"}), Listed(10, nullptr));
  EXPECT_EQ("", TableValue("11", "NAMEDQ"));
  EXPECT_EQ((std::vector<std::string>{"0 Public d"}), Listed(12, nullptr));
  // Files 0 and 2 belonged to owner 7, since files are numbered in the order of the adds. Their
  // table sections must go as well, as the check of NDQ_1 shows.
  EXPECT_NE(0, access((QueryDir() + "/kwz00000.ndq").c_str(), F_OK));
  EXPECT_NE(0, access((QueryDir() + "/kwz00002.ndq").c_str(), F_OK));
  EXPECT_EQ("", TableValue("NDQ_1", "NAME"));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_NamedQueryDelete(srvr_.get(), 7, 0, nullptr));
}

// The files laid here as an earlier server wrote them; the table lists 256 of them.
TEST_F(NamedQueries, AFolderListsAtMost255) {
  std::string table = "[NAMED_QUERIES]\r\nNAMEDQ=257\r\n[10]\r\nNAMEDQ=";
  // Kept apart from the table text because the folder's list has to stay on one line until the
  // loop has finished it.
  std::string sections;
  for (int i = 0; i < 256; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "kwz%05d.ndq", i);
    const std::string name = "q" + std::to_string(i);
    Writer w;
    // The 77 fixed bytes and "x" with its terminator.
    w.Le(77 + 2, 4);
    w.Le(0, 4);
    w.Le(10, 4);
    w.Text(name, 61);
    w.Le(2, 4);
    w.Text("x", 2);
    ASSERT_TRUE(root_.Write(std::string("query/") + file, Str(w.b)));
    table += (i ? "," : "") + std::to_string(i + 1);
    sections += "[NDQ_" + std::to_string(i + 1) + "]\r\nNAME=" + name +
                "\r\nUGID=0\r\nFILE=" + file + "\r\n";
  }
  ASSERT_TRUE(root_.Write("query/namedq.ndq", table + "\r\n" + sections));
  const std::vector<std::string> listed = Listed(10, nullptr);
  ASSERT_EQ(255u, listed.size());
  EXPECT_EQ("0 q0 x", listed.front());
  // Query q255 is the 256th of the list and is left out; the limit cuts the end of the list and is
  // not an error.
  EXPECT_EQ("0 q254 x", listed.back());
}

TEST_F(NamedQueries, BrokenFilesAndNamesAreRefused) {
  ASSERT_EQ(ARCCS_OKAY, Add(0, 10, "A", "text"));
  const std::string path = QueryDir() + "/kwz00000.ndq";
  const Bytes good = ReadBytes(path);
  Bytes short_length = good;
  // The file is 77 + 5 = 82 bytes long. A length of 50 is below the fixed part, and the next
  // copy's 82 + 256 = 338 runs past the end.
  short_length[0] = 50;
  Bytes long_length = good;
  long_length[1] = 1;
  Bytes def_past = good;
  // The definition length is at byte 73, and this raises it from 5 to 261. The cut copy in the
  // loop ends after 40 bytes, in the middle of the name.
  def_past[73 + 1] = 1;
  for (const Bytes& bad :
       {short_length, long_length, def_past, Bytes(good.begin(), good.begin() + 40)}) {
    // The temporary stream closes at the end of the statement, so the damaged bytes are on disk
    // before the query opens the file.
    std::ofstream(path, std::ios::binary) << Str(bad);
    ArcNamedQuery nq{};
    EXPECT_EQ(ARCCS_FAILED, ArcDB_NamedQueryQuery(srvr_.get(), 10, nullptr, &nq));
  }
  // A name that would add lines of its own to the table.
  EXPECT_EQ(ARCCS_FAILED, Add(0, 10, "A\n[NDQ_1]", "x"));
  // The refused add must leave the folder's list as it was, still with the first query alone.
  EXPECT_EQ("1", TableValue("10", "NAMEDQ"));
}

}  // namespace
