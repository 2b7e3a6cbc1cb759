// Segment export and import through the System Migration group, the segment import and the
// group maintenance: the database steps a local archive does not keep against the recording
// double of the least layer, the migrated pieces in the fixture archive's cache, the tests'
// load program at its command path, and requests 105 and 106 on the network road.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcdb_docs.h"
#include "docs_fixture.h"
#include "requests_docs_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "segment_impexp.h"

namespace {

using docstest::LocalDocs;
using requeststest::ReadAll;
using requeststest::Session;
using vek::sadb::testing::GetSegMaintRows;
using vek::sadb::testing::SegMaintRows;
using vek::sadb::testing::SetSegMaintRows;

// Runs segment export, segment import and group maintenance through a session, and compares the
// result codes with the traces they leave. Most tests script the database double first, make one
// request, then read back the double's calls, the load program's record files and the logged
// texts. The double's script is set by free functions, not through the session, so it must be in
// place before the request and be reset afterwards; the Migration fixture does both. Two tests let
// the fixture archive answer instead and end with Clear, and the last one compares encoded
// requests for each protocol level.
constexpr ArcAgid kMigrationAgid = 20;

// The tests' load program at the load program's command path for the scope; it records
// into files of this process.
class FakeVekLoad {
 public:
  // The record's name holds the process id, so test processes running side by side do not share
  // files. The exit status reaches the program as text in the environment. With installed false
  // the command path names a file meant to be absent, so starting it fails.
  explicit FakeVekLoad(int status = 0, bool installed = true)
      : record_(std::string(TEST_BINARY_DIR) + "/vekload." + std::to_string(getpid())),
        env_("VEK_TEST_VEKLOAD_RECORD", record_.c_str()),
        status_("VEK_TEST_VEKLOAD_STATUS", std::to_string(status).c_str()) {
    // Objects made one after another in a process use the same file names. An empty record is read
    // as "the program did not run", so files of an earlier object must go first.
    Remove();
    vek::requests::testing::SetCommandPath(
        VEKXQ_VEKLOAD, installed ? FAKE_VEKLOAD : std::string(TEST_BINARY_DIR) + "/no-vekload");
  }
  ~FakeVekLoad() {
    vek::requests::testing::SetCommandPath(VEKXQ_VEKLOAD, "");
    Remove();
  }
  // A copy's destructor would delete the record files and reset the command path while the first
  // object still needs them.
  FakeVekLoad(const FakeVekLoad&) = delete;
  FakeVekLoad& operator=(const FakeVekLoad&) = delete;
  std::string Record() const { return ReadAll(record_); }
  std::string Index() const { return ReadAll(record_ + ".ind"); }
  std::string Data() const { return ReadAll(record_ + ".dat"); }

 private:
  // The result of std::remove is ignored because a program that never ran has left no files.
  void Remove() {
    for (const char* ext : {"", ".ind", ".dat"}) std::remove((record_ + ext).c_str());
  }
  // Must stay declared before env_: members are built in declaration order, and the initialiser of
  // env_ reads this string.
  std::string record_;
  ScopedEnv env_;
  ScopedEnv status_;
};

// The session's echoed messages are kept from standard error; the logged ones reach the
// tests' log program, whose record holds each message's text.
struct Echoes {
  // The session keeps the address of texts, so this object has to stay in place as long as a
  // request can send messages.
  explicit Echoes(ArcServer* s) {
    s->pri_msg_cb = &texts;
    // A lambda without captures converts to a plain function pointer; the vector therefore travels
    // through the pri argument.
    s->msg_func = [](void* pri, const char* text) {
      static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
      return 0;
    };
  }
  std::vector<std::string> texts;
};

// The logged texts of this Part's rows, in order.
std::vector<std::string> Audit(const requeststest::FakeVekLog& log) {
  std::vector<std::string> out;
  std::istringstream in(log.Text());
  for (std::string line; std::getline(in, line);) {
    // The message text is the log program's eighth argument; the other arguments of the row are
    // skipped, and substr(5) cuts off "arg8=".
    if (line.rfind("arg8=", 0) != 0) continue;
    const std::string t = line.substr(5);
    // Messages with other beginnings are dropped, so the exact counts and lists in the tests are
    // not upset by them. A new kind of audit text must be added here before a test can see it.
    if (t.rfind("ApplGroup ", 0) == 0 || t.rfind("Segment >", 0) == 0 ||
        t.rfind("Unable", 0) == 0 || t.rfind("System command", 0) == 0)
      out.push_back(t);
  }
  return out;
}

bool Exists(const std::string& path) {
  // lstat does not follow links, so a dangling link still counts as a file left behind. Whatever
  // error lstat meets reads as absent.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Invoices with the segment and expiry date field "rdate".
struct Group {
  Group() {
    std::strcpy(flds[0].db_name, "name");
    flds[0].type = 'S';
    flds[0].info.str.len = 20;
    std::strcpy(flds[1].db_name, "rdate");
    flds[1].type = 'I';
    flds[1].qual = 'D';
    // The maintenance cases show what two of the bits do: with 0x4 alone document expiry fails for
    // want of an expiry field, and with 0x10 alone the field is no longer taken as the segment
    // date.
    flds[1].mask = 0x4 | 0x10 | 0x1;
    g.agid = docstest::kAgid;
    std::strcpy(g.name, "Invoices");
    std::strcpy(g.agid_name, "INV");
    g.flds_num = 2;
    // Points into this very object, which is why copying is deleted: a copy would keep using the
    // first object's fields.
    g.flds = flds;
    // 0x2 is enough for import and maintenance; the cases without the right use 0x1.
    g.id_info.id_perms = 0x2;
    g.id_info.doc_perms = 0xFFFF;
  }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ArcApplGroup g{};
  ArcFieldFixedInfo flds[2]{};
};

// The System Migration group of the archive (its first application's alias "D" marks the
// exported tables) and its one segment table SM1.
void AddSystemMigration(vek::sadb::testing::Organisation& org) {
  // Changes only the caller's copy of the organisation; nothing takes effect until that copy is
  // handed to SetOrganisation.
  vek::sadb::testing::GroupRow row{};
  row.group.agid = kMigrationAgid;
  std::strcpy(row.group.name, "System Migration");
  std::strcpy(row.group.agid_name, "SM");
  row.group.db_seg = 'M';
  row.group.ann_type = 'N';
  // The order matters: LayPieces fills values and texts by these positions, so agid is value 1,
  // sequence is value 2, and obj_name and appl_id are texts 0 and 3.
  const struct {
    const char* name;
    ArcFieldType type;
  } fields[] = {{"obj_name", 'S'}, {"agid", 'I'}, {"sequence", 'N'}, {"appl_id", 'S'}};
  for (const auto& f : fields) {
    vek::sadb::testing::FieldRow fr{};
    std::strcpy(fr.field.db_name, f.name);
    fr.field.type = f.type;
    fr.field.info.str.len = 18;
    row.fields.push_back(fr);
  }
  org.groups.push_back(row);
  vek::sadb::testing::GroupIdRow id{};
  id.agid = kMigrationAgid;
  id.entry.id_perms = 0x7;
  id.entry.doc_perms = 0xF;
  org.group_ids.push_back(id);
  vek::sadb::testing::ApplRow appl{};
  appl.agid = kMigrationAgid;
  appl.appl.aid = 1;
  std::strcpy(appl.appl.name, "System Migration DB Table");
  appl.appl.doc_type = 'B';
  appl.alias = "D";
  org.appls.push_back(appl);
  org.segments.push_back(docstest::Segment("SM1", 1, kMigrationAgid));
}

// Lays `data` as pieces of `piece` bytes into the cache of the session's archive, as
// documents of SM1 in the order `order` gives (piece numbers from 1); `numbers` replaces
// the piece numbers when given.
void LayPieces(Session& s, const std::string& table, const std::string& data, size_t piece,
               std::vector<size_t> order, std::vector<int16_t> numbers = {}) {
  const std::string dir = s.archive->Dir() + "/data/SM/DOC/";
  std::filesystem::create_directories(dir);
  vek::sadb::testing::DocRows rows;
  for (size_t i : order) {
    // Piece 1 of INV1 becomes the file "1FAAINV": the piece number, "FAA" and the first three
    // characters of the table name.
    const std::string name = std::to_string(i + 1) + "FAA" + table.substr(0, 3);
    // substr shortens the last piece to what is left. An index whose start lies past the end of
    // data would throw, so `order` may only name pieces that data reaches.
    const std::string bytes = data.substr(i * piece, piece);
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the import reads them.
    std::ofstream(dir + name, std::ios::binary) << bytes;
    vek::sadb::testing::DocRow r{};
    r.table = "SM1";
    std::strcpy(r.handle.name, name.c_str());
    r.handle.len = static_cast<uint32_t>(bytes.size());
    // The bytes are written as they are, so both lengths are the same.
    r.handle.comp_len = r.handle.len;
    r.handle.comp_type = 'D';
    r.handle.annot = 'U';
    r.values.resize(4);
    r.values[1].i = docstest::kAgid;
    // `numbers` is indexed by the piece, not by its place in `order`, and so needs an entry for
    // each piece named there. With {1, 2, 4}, the piece at index 2 is stored as number 4.
    r.values[2].n = numbers.empty() ? static_cast<int16_t>(i + 1) : numbers[i];
    r.texts = {table, "", "", "D"};
    rows.rows.push_back(r);
  }
  // Also called when `order` is empty, so a case without pieces does not find the rows of the case
  // before.
  vek::sadb::testing::SetDocRows(rows);
}

class Migration : public LocalDocs {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the organisation read next is the one it leaves, and
    // the migration group is added to that.
    LocalDocs::SetUp();
    vek::sadb::testing::Organisation org = vek::sadb::testing::GetOrganisation();
    AddSystemMigration(org);
    vek::sadb::testing::SetOrganisation(org);
    SetSegMaintRows({});
  }
  void TearDown() override {
    // Takes the script back before the base class ends its own set-up, in the reverse order of
    // SetUp.
    SetSegMaintRows({});
    LocalDocs::TearDown();
  }
  requeststest::ConsoleFile console_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The fixed seed gives the same bytes in each run, so a failure can be repeated. The bytes do
  // not follow a simple pattern, so pieces put back in the wrong order will show up in a
  // comparison.
  std::mt19937 gen(7);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// ---- Export ------------------------------------------------------------------------------

TEST_F(Migration, ExportWritesTheIndexFileAndRunsTheLoadProgramWithItsArguments) {
  struct Case {
    size_t size;
    const char* pieces;  // the piece lines of the index file
  };
  // 2500000 bytes are cut at each million: offsets 0, 1000000 and 2000000, the last piece being
  // 500000 long. A piece entry gives table, number from 1, group id, "D", file, offset and length.
  // An empty file has no piece entries, yet the program still runs.
  const Case cases[] = {
      {2500000,
       "INV1\n1\n7\nD\n@\n0\n1000000\n"
       "INV1\n2\n7\nD\n@\n1000000\n1000000\n"
       "INV1\n3\n7\nD\n@\n2000000\n500000\n"},
      {0, ""},
  };
  for (const Case& c : cases) {
    Session s(0);
    // These two values come back as arg2 and arg15 of the load program.
    std::strcpy(s.srvr->instance_name, "ARCHIVE1");
    s.srvr->msg_info.log_id = 4711;
    Group grp;
    const std::string file = vek::requests::SegmentTempFile("INV", "seg_exp", true);
    ASSERT_FALSE(file.empty());
    { std::ofstream(file, std::ios::binary) << Pattern(c.size); }
    FakeVekLoad vekload;
    // The variable must be absent beforehand, or its absence after the export would prove nothing
    // about where it was set.
    ASSERT_EQ(nullptr, std::getenv("VEKSYSMIGR"));
    // The open descriptor would be inherited across exec. The expected "fds=" with nothing after
    // it shows that the load program did not receive it.
    const int fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(fd, 3);
    EXPECT_EQ(ARCCS_OKAY, ArcCSIMPEXP_SegmentExport(s.get(), &grp.g, "INV1", file.c_str()));
    ::close(fd);
    // The program was reaped: nothing is left to wait for.
    EXPECT_GE(0, ::waitpid(-1, nullptr, WNOHANG));
    // The program's environment had it; the process's does not.
    EXPECT_EQ(nullptr, std::getenv("VEKSYSMIGR"));
    std::string pieces = c.pieces;
    // The cases cannot know the temporary name, so '@' stands for it. The search restarts from the
    // front after each replacement and therefore needs a path without '@', or it would find its
    // own insertion again.
    for (size_t at; (at = pieces.find('@')) != std::string::npos;) pieces.replace(at, 1, file);
    EXPECT_EQ("FIELD NAMES BEGIN:\nobj_name\nsequence\nagid\nappl_id\nFIELD NAMES END:\n" + pieces,
              vekload.Index())
        << c.size;
    // The count of 17 takes in the program's own name. The argument after -p is empty but still
    // passed, which keeps the later arguments in their places.
    EXPECT_EQ(
        "argc=17\narg1=-h\narg2=ARCHIVE1\narg3=-f\narg4=-n\narg5=-v\narg6=-a\n"
        "arg7=System Migration DB Table\narg8=-g\narg9=System Migration\narg10=-u\n"
        "arg11=ALICE\narg12=-p\narg13=\narg14=-P\narg15=4711\narg16=" +
            file + "\nVEKSYSMIGR=1\nfds=\n",
        vekload.Record());
    EXPECT_EQ(c.size, vekload.Data().size());
    EXPECT_FALSE(Exists(file + ".ind"));
    ::unlink(file.c_str());
  }
}

TEST_F(Migration, ExportFailuresWriteTheirRowAndLeaveNoIndexFile) {
  struct Case {
    const char* what;
    int status;
    bool installed;
    // 64 bits wide, because the largest case is 32767000001 bytes; that needs piece number 32768,
    // one above the greatest 16-bit signed value.
    int64_t size;
    const char* row;  // the start of the audit text
    bool ran;
  };
  const Case cases[] = {
      {"status 3", 3, true, 10,
       "ApplGroup Segment Migration Failed: Name(Invoices) Agid(7) SegName(INV1).  rc=3", true},
      {"no program", 0, false, 10, "System command failed >", false},
      // One piece more than a piece number holds: refused before the program runs.
      {"too many pieces", 0, true, int64_t{32767} * 1000000 + 1,
       "ApplGroup Segment Migration Failed: Name(Invoices) Agid(7) SegName(INV1).  rc=6", false},
  };
  for (const Case& c : cases) {
    requeststest::FakeVekLog log;
    Session s(0);
    Echoes echoes(s.get());
    Group grp;
    const std::string file = vek::requests::SegmentTempFile("INV", "seg_exp", true);
    ASSERT_FALSE(file.empty());
    // Only the length matters to the failing cases, so the file is stretched without writing its
    // bytes.
    ASSERT_EQ(0, ::truncate(file.c_str(), c.size));  // sparse
    FakeVekLoad vekload(c.status, c.installed);
    EXPECT_EQ(ARCCS_FAILED, ArcCSIMPEXP_SegmentExport(s.get(), &grp.g, "INV1", file.c_str()))
        << c.what;
    const auto audit = Audit(log);
    ASSERT_EQ(1u, audit.size()) << c.what;
    EXPECT_EQ(0u, audit[0].find(c.row)) << c.what << ": " << audit[0];
    // Tells a program that ran and failed from a request refused before the start: only a program
    // that ran leaves a record.
    EXPECT_EQ(c.ran, !vekload.Record().empty()) << c.what;
    EXPECT_FALSE(Exists(file + ".ind")) << c.what;
    ::unlink(file.c_str());
  }
  // A file that is not there.
  requeststest::FakeVekLog log;
  // The loop's session and log are gone by now, so this last case builds its own.
  Session s(0);
  Echoes echoes(s.get());
  Group grp;
  // errno 2 is ENOENT. The file cannot even be measured, so no load program is set up for this
  // case.
  EXPECT_EQ(ARCCS_FAILED, ArcCSIMPEXP_SegmentExport(s.get(), &grp.g, "INV1", "/nonexistent/x"));
  // Echoed to the caller.
  EXPECT_NE(echoes.texts.end(), std::find(echoes.texts.begin(), echoes.texts.end(),
                                          "Unable to stat file >/nonexistent/x<.  errno=2"));
}

TEST(SegmentTempFile, IsMadeAnewWithAUniqueNameUnderItsPrefix) {
  const std::string a = vek::requests::SegmentTempFile("INV", "seg_exp", true);
  const std::string b = vek::requests::SegmentTempFile("INV", "seg_exp", true);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // Equal arguments must still give different names, as two requests for the same group may be
  // under way together.
  EXPECT_NE(a, b);
  EXPECT_NE(std::string::npos, a.find(".INV.seg_exp.")) << a;
  struct stat st {};
  ASSERT_EQ(0, ::lstat(a.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the owner may read or write the file, which will hold the rows of a table.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // With false nothing is created, so a failed import can be recognised by the file still being
  // absent.
  const std::string name = vek::requests::SegmentTempFile("INV", "seg_imp", false);
  ASSERT_FALSE(name.empty());
  EXPECT_FALSE(Exists(name));  // only a name
  ::unlink(a.c_str());
  ::unlink(b.c_str());
}

// ---- Import of the pieces --------------------------------------------------------------------

TEST_F(Migration, ImportWritesShuffledPiecesBackInPieceOrder) {
  Session s(0);
  Group grp;
  const size_t piece = 1000000;
  // Makes four pieces, three full ones and one of 123457 bytes, so the short last piece is covered
  // as well.
  const std::string data = Pattern(3 * piece + 123457);
  // Lays pieces 3, 1, 4 and 2 in that order; the import has to go by the sequence value and not by
  // the order of the rows.
  LayPieces(s, "INV1", data, piece, {2, 0, 3, 1});
  const std::string file = vek::requests::SegmentTempFile("INV", "seg_imp", false);
  ASSERT_EQ(ARCCS_OKAY, ArcCSIMPEXP_SegmentImport(s.get(), &grp.g, "INV1", file.c_str()));
  // cmp(1) as the judge: byte for byte.
  const std::string want = file + ".want";
  { std::ofstream(want, std::ios::binary) << data; }
  EXPECT_EQ(0, std::system(("cmp -s '" + want + "' '" + file + "'").c_str()));
  ::unlink(want.c_str());
  const auto q = vek::sadb::testing::GetDocRows().queries;
  ASSERT_EQ(1u, q.size());
  // One query fetches all pieces. The group id and the "D" keep out rows of the same table name
  // that belong to another group or are not exported tables.
  EXPECT_EQ("WHERE obj_name = 'INV1' AND agid = 7 AND appl_id = 'D'", q[0].sql);
  ::unlink(file.c_str());
}

TEST_F(Migration, ImportWithoutACompleteRunOfPiecesWritesNoFile) {
  struct Case {
    const char* what;
    std::vector<size_t> order;
    std::vector<int16_t> numbers;
  };
  // The numbers must run from 1 without a gap or a repeat. Each case breaks this in one way, and
  // all of them end in the same message as having no pieces at all.
  const Case cases[] = {
      {"no pieces", {}, {}},
      {"a gap", {0, 1, 2}, {1, 2, 4}},
      {"a repeat", {0, 1, 2}, {1, 2, 2}},
      {"not from 1", {0, 1}, {2, 3}},
  };
  for (const Case& c : cases) {
    requeststest::FakeVekLog log;
    Session s(0);
    Echoes echoes(s.get());
    Group grp;
    // Three pieces of ten bytes are available; the last case lays only the first two.
    LayPieces(s, "INV1", Pattern(30), 10, c.order, c.numbers);
    const std::string file = vek::requests::SegmentTempFile("INV", "seg_imp", false);
    EXPECT_EQ(ARCCS_FAILED, ArcCSIMPEXP_SegmentImport(s.get(), &grp.g, "INV1", file.c_str()))
        << c.what;
    EXPECT_FALSE(Exists(file)) << c.what;
    EXPECT_EQ(std::vector<std::string>{"Segment >INV1< unknown in System Migration"}, Audit(log))
        << c.what;
  }
}

TEST_F(Migration, ATableNameReachesTheQueryAsOneLiteral) {
  Session s(0);
  Group grp;
  // No piece is laid, since only the text of the query matters here.
  LayPieces(s, "X", "", 10, {});
  const std::string file = vek::requests::SegmentTempFile("INV", "seg_imp", false);
  EXPECT_EQ(ARCCS_FAILED,
            ArcCSIMPEXP_SegmentImport(s.get(), &grp.g, "X' OR obj_name <> '", file.c_str()));
  const auto q = vek::sadb::testing::GetDocRows().queries;
  ASSERT_EQ(1u, q.size());
  // Each quote in the name is doubled. Of the three quotes before AND, two are the name's own last
  // quote and the third closes the literal.
  EXPECT_EQ("WHERE obj_name = 'X'' OR obj_name <> ''' AND agid = 7 AND appl_id = 'D'", q[0].sql);
}

// The archive's own WHERE reading of the import's condition: a table name holding a quote
// is one literal and selects only its own rows, never another table's.
TEST(SegmentImportOnTheFixtureArchive, AQuotedTableNameSelectsOnlyItsOwnPieces) {
  vek::sadb::testing::AnswerFromArchive();
  {
    vektest::LocalDocsArchive a;
    ASSERT_EQ(ARCCS_OKAY, a.Open());
    const std::vector<std::string> tables = {"INV1", "X'Y", "X' OR name <> '", "INV1' OR '1' = '1"};
    std::vector<vektest::DocRow> rows;
    for (int rec = 0; rec < 8; ++rec) {
      vektest::DocRow r;
      r.rec = rec;
      r.num = 7;
      // Eight records shared among four names give each name two rows: INV1 has records 0 and 4.
      r.name = tables[static_cast<size_t>(rec) % tables.size()];
      rows.push_back(r);
    }
    ASSERT_EQ(ARCCS_OKAY, a.AddSegment(0));
    uint32_t loaded = 0;
    ASSERT_EQ(ARCCS_OKAY, a.Load(0, rows, &loaded));
    std::vector<std::string> asked = tables;
    // These two names own no rows, so no hit is expected. If its quote were not doubled, the first
    // would turn into a condition that also selects the rows of INV1.
    asked.push_back("X' OR name = 'INV1");
    asked.push_back("X");
    for (const std::string& t : asked) {
      const std::string cond =
          "WHERE name = '" + vek::requests::QuoteDoubled(t.c_str()) + "' AND num = 7";
      std::vector<std::pair<int, int>> hits, want;
      // The expected pairs are segment 0 and the record number, in the order the rows were loaded.
      for (const vektest::DocRow& r : rows) {
        if (r.name == t) want.emplace_back(0, r.rec);
      }
      // The walk ends at the end of the hits.
      EXPECT_EQ(ARCCS_NOT_EXIST, a.Query(cond.c_str(), 1, &hits)) << t;
      EXPECT_EQ(want, hits) << t;
    }
    a.Close();
  }
  // Comes after the inner block, so the archive is closed and destroyed before the double is put
  // back.
  vek::sadb::testing::Clear();
}

// ---- Segment import against the double -------------------------------------------------------

TEST_F(Migration, SegmentImportFindsOneExportedTableAndLoadsIt) {
  struct Case {
    const char* what;
    const char* table;
    std::vector<ArcSegment> segs;
    ArcUsrGrpIdPerms perms;
    // What the double returns when asked to load the table's file.
    ArcCS impexp;
    bool pieces;
    ArcCS rc;
    const char* row;  // the audit row's start; empty: none
  };
  const std::string long_name = "INV1234567890ABCDEX";  // 19: its first 18 name a table
  // Mask 2 is a table that is only exported and may come back; 3 is one that is already present.
  // Two rows of one name are a logic error, not a choice of the first. Either 0x2 or 0x4 in the
  // permissions lets the request through; without them it ends with no audit row.
  const Case cases[] = {
      {"no segment",
       "NOPE",
       {},
       0x2,
       ARCCS_OKAY,
       true,
       ARCCS_NOT_EXIST,
       "ApplGroup Segment Exists: Name(Invoices) Agid(7) SegName(NOPE).  rc=11"},
      {"several",
       "INV3",
       {docstest::Segment("INV3", 2), docstest::Segment("INV3", 2)},
       0x4,
       ARCCS_OKAY,
       true,
       ARCCS_LOGIC_ERROR,
       "ApplGroup Segment Exists: Name(Invoices) Agid(7) SegName(INV3).  rc=8"},
      {"present",
       "INV3",
       {docstest::Segment("INV3", 3)},
       0x2,
       ARCCS_OKAY,
       true,
       ARCCS_EXISTS,
       "ApplGroup Segment Exists: Name(Invoices) Agid(7) SegName(INV3).  rc=5"},
      {"too long",
       long_name.c_str(),
       {docstest::Segment(long_name.substr(0, 18).c_str(), 2)},
       0x2,
       ARCCS_OKAY,
       true,
       ARCCS_NOT_EXIST,
       "ApplGroup Segment Exists: Name(Invoices) Agid(7) SegName(INV1234567890ABCDEX).  rc=11"},
      {"no right",
       "INV3",
       {docstest::Segment("INV3", 2)},
       0x1,
       ARCCS_OKAY,
       true,
       ARCCS_PERMISSIONS,
       ""},
      {"no pieces",
       "INV3",
       {docstest::Segment("INV3", 2)},
       0x2,
       ARCCS_OKAY,
       false,
       ARCCS_FAILED,
       "ApplGroup Segment Exists: Name(Invoices) Agid(7) SegName(INV3).  rc=6"},
      {"database fails",
       "INV3",
       {docstest::Segment("INV3", 2)},
       0x2,
       ARCCS_FAILED,
       true,
       ARCCS_FAILED,
       "ApplGroup Segment Exists: Name(Invoices) Agid(7) SegName(INV3).  rc=6"},
      {"success",
       "INV3",
       {docstest::Segment("INV3", 2)},
       0x2,
       ARCCS_OKAY,
       true,
       ARCCS_OKAY,
       "ApplGroup Segment Import: Name(Invoices) Agid(7) SegName(INV3) Time("},
  };
  for (const Case& c : cases) {
    vek::sadb::testing::Organisation org = vek::sadb::testing::GetOrganisation();
    // Removes only the tables of the tested group, left by the fixture or the case before. SM1
    // belongs to the migration group and must stay, or no pieces could be found.
    org.segments.erase(
        std::remove_if(org.segments.begin(), org.segments.end(),
                       [](const ArcSegment& x) { return x.agid == docstest::kAgid; }),
        org.segments.end());
    for (const ArcSegment& x : c.segs) org.segments.push_back(x);
    vek::sadb::testing::SetOrganisation(org);
    SegMaintRows script;
    script.results = {{"ArcDB_SegmentImpExp", c.impexp}};
    SetSegMaintRows(script);
    requeststest::FakeVekLog log;
    Session s(0);
    Echoes echoes(s.get());
    Group grp;
    grp.g.id_info.id_perms = c.perms;
    // The sixteen characters make two pieces of eight, laid with the second first, so the loaded
    // data is right only after reordering.
    LayPieces(s, c.table, c.pieces ? "the table's rows" : "", 8,
              c.pieces ? std::vector<size_t>{1, 0} : std::vector<size_t>{});
    EXPECT_EQ(c.rc, ArcCS_SegmentImport(s.get(), &grp.g, c.table)) << c.what;
    const auto audit = Audit(log);
    const auto rows = GetSegMaintRows();
    if (*c.row == '\0') {
      EXPECT_TRUE(audit.empty()) << c.what;
    } else {
      ASSERT_FALSE(audit.empty()) << c.what;
      // The last text is compared because the case without pieces first logs that the segment is
      // unknown in System Migration.
      EXPECT_EQ(0u, audit.back().find(c.row)) << c.what << ": " << audit.back();
    }
    // The database step is reached on success, and also when that step itself is scripted to fail.
    // The other cases end before it, so no call may be recorded.
    const bool loaded = c.rc == ARCCS_OKAY || c.impexp != ARCCS_OKAY;
    ASSERT_EQ(loaded ? 1u : 0u, rows.calls.size()) << c.what;
    if (loaded) {
      // The 1 marks an import; the exports in the maintenance cases show 0 at this place.
      const std::string prefix = std::string("ArcDB_SegmentImpExp ") + c.table + " 1 ";
      EXPECT_EQ(0u, rows.calls[0].find(prefix)) << rows.calls[0];
      const std::string file = rows.calls[0].substr(prefix.size());
      EXPECT_NE(std::string::npos, file.find(".INV.seg_imp.")) << file;
      if (c.impexp == ARCCS_OKAY) {
        // The file is deleted before the request returns, so the double has to look at it during
        // its call.
        EXPECT_TRUE(rows.import_file_found);
        EXPECT_EQ("the table's rows", rows.imported_data);
      }
      // The row the database loads with: present again, re-imported today.
      ASSERT_EQ(1u, rows.impexp_segments.size());
      const ArcSegment& seg = rows.impexp_segments[0];
      // The case started from mask 2; the import adds the bit for present and keeps the one for
      // exported.
      EXPECT_EQ(0x3u, seg.mask) << c.what;
      EXPECT_EQ(ArcDate_GetCurrent('D'), seg.reimported_date) << c.what;
      // The clock moves on between the request and this check, so a few seconds of difference are
      // allowed.
      EXPECT_LE(std::abs(ArcDate_GetCurrent('Z') - seg.last_stats), 5) << c.what;
      EXPECT_FALSE(Exists(file)) << c.what;  // gone on every road
    }
  }
}

// ---- Group maintenance against the double ----------------------------------------------------

struct MaintCase {
  const char* what;
  ArcExpireType exp_type;
  uint32_t exp_date;
  ArcApplGroupMaintMask mask;
  std::vector<ArcSegment> segs;
  std::function<void(SegMaintRows&)> script;
  ArcCS rc;
  std::vector<std::string> calls;  // the double's calls; a trailing '*' matches any rest
  std::vector<std::string> audit;  // the same for the audit texts
  // The cases fill this struct by position. A new field therefore goes at the end with a default,
  // or the existing rows would shift.
  ArcUsrAdmin admin = 0;
  ArcUsrGrpIdPerms perms = 0x2;  // of the session's entry; 0: none
  // A table is due for export this many days after it was closed: with 100 on day 1000, one closed
  // on day 40 goes and one closed on day 950 stays.
  int32_t mgrt_date = 0;
  // With 100 on day 1000, a table re-imported on day 900 is due and one re-imported on day 960 is
  // not.
  int32_t reimport_exp_date = 0;
  uint32_t seg_field_mask = 0x4 | 0x10 | 0x1;
  int ann_deletes = -1;              // the notes deletes the walk asks for; -1: not looked at
  ArcDateQual seg_field_qual = 'D';  // of the segment and expiry date field
};

ArcSegment Seg(const char* table, ArcSegMask mask, ArcDateType closed = 0,
               ArcDateType last_update = 0, ArcDateType last_stats = 0,
               ArcDateType reimported = 0) {
  ArcSegment s = docstest::Segment(table, mask);
  s.closed_date = closed;
  // In the "segment tables" case an open table is judged by this date: INV3, last updated at 5, is
  // deleted, while INV2, updated just now, stays.
  s.last_update = last_update;
  // Statistics are due when the last update is later than this: 10 against 5 is due, 5 against 10
  // is not.
  s.last_stats = last_stats;
  s.reimported_date = reimported;
  return s;
}

bool Matches(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  // An extra or a missing entry is a mismatch, and so is a different order.
  if (want.size() != got.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string& w = want[i];
    // The empty check comes first because back() on an empty string is undefined.
    if (!w.empty() && w.back() == '*') {
      // Compares only the text before the '*'. An entry shorter than that text does not match.
      if (got[i].compare(0, w.size() - 1, w, 0, w.size() - 1) != 0) return false;
    } else if (w != got[i]) {
      return false;
    }
  }
  return true;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "  [" + x + "]\n";
  return s;
}

TEST_F(Migration, GroupMaintenanceRunsTheGroupsExpiryAndThenItsTablePart) {
  // Stands for today in each case, so an expiry of 10 days gives the cutoff 990. A count of 5000
  // gives day 1 and not a negative day; 0xFFFFFFFF also gives day 1, where wrapping 32-bit
  // arithmetic would have produced 1001.
  constexpr ArcDateType kDay = 1000;
  const ArcDateType now = ArcDate_GetCurrent('Z');
  // The cutoff day 990 for a date field kept in seconds: a value past any day number.
  const ArcDateType z990 = ArcDate_Convert(990, 'D', 'Z');
  ASSERT_GT(z990, 100000);
  const auto none = [](SegMaintRows&) {};
  // Builds tables with a range of segment dates, for tests at the very edge of the cutoff: a table
  // that stops at z990 is expired, one that stops a second later is kept.
  const auto dated = [](const char* table, ArcDateType start, ArcDateType stop,
                        ArcDateType closed) {
    ArcSegment s = Seg(table, 1, closed);
    s.start_date = start;
    s.stop_date = stop;
    return s;
  };
  // Type 'A' expires documents, 'L' loads and 'S' whole tables; 'M' has no expiry and goes
  // straight to the table part, and another letter fails. In the mask 0x1 asks for the expiry, 0x2
  // for statistics, 0x4 for the end of re-imported tables and 0x8 for export. Administrators with
  // 0x14 need no entry in the group.
  const std::vector<MaintCase> cases = {
      {"no right", 'A', 10, 0x1, {Seg("INV1", 1)}, none, ARCCS_PERMISSIONS, {}, {}, 0, 0x1},
      {"no entry", 'A', 10, 0x1, {Seg("INV1", 1)}, none, ARCCS_PERMISSIONS, {}, {}, 0, 0},
      {"admin", 'M', 10, 0x1, {Seg("INV1", 1)}, none, ARCCS_OKAY, {}, {}, 0x14, 0},
      {"id_perms 0x4", 'M', 10, 0x1, {Seg("INV1", 1)}, none, ARCCS_OKAY, {}, {}, 0, 0x4},
      {"documents",
       'A',
       10,
       0x1,
       {Seg("INV1", 1, 50), Seg("INV2", 1)},
       [](SegMaintRows& r) {
         // INV1 reports four expired documents and its table may then be deleted. INV2 is asked
         // too but has none, so it keeps its table and adds no audit row.
         r.expired = {{"INV1", 4}};
         r.delete_rc = ARCCS_OKAY;
       },
       ARCCS_OKAY,
       {"ArcDB_DocExpire INV1 rdate 990", "ArcDB_SegmentDelete INV1 1",
        "ArcDB_DocExpire INV2 rdate 990"},
       {"ApplGroup Document Expire:  Name(Invoices) Agid(7) Cnt(4)"},
       0,
       0x2,
       0,
       0,
       0x4 | 0x10 | 0x1,
       3},  // each table's old notes, and those of the table that went
      {"documents, no expiry day: table part only",
       'A',
       0,
       0x3,
       {Seg("INV1", 1, 0, 10, 5)},
       none,
       ARCCS_OKAY,
       {"ArcDB_SegmentMaint INV1 2 mask=1"},
       {"ApplGroup Segment Maintenance: Name(Invoices) Agid(7) SegName(INV1) Action(3) Time(*"}},
      {"documents, later tables left out by the segment date filter",
       'A',
       10,
       0x1,
       {Seg("INV1", 1),
        []() {
          ArcSegment later = Seg("INVL", 1);
          // The whole range 995 to 999 lies after the cutoff 990, so no document in this table can
          // be due and it is not asked.
          later.start_date = 995;
          later.stop_date = 999;
          return later;
        }()},
       none,
       ARCCS_OKAY,
       {"ArcDB_DocExpire INV1 rdate 990"},
       {}},
      {"documents by an expiry field that is no segment date: every table",
       'A',
       10,
       0x1,
       {Seg("INV1", 1),
        []() {
          ArcSegment later = Seg("INVL", 1);
          // The same range as before, but here the expiry field is not the segment date. The range
          // then says nothing about expiry, so this table has to be asked as well.
          later.start_date = 995;
          later.stop_date = 999;
          return later;
        }()},
       none,
       ARCCS_OKAY,
       {"ArcDB_DocExpire INV1 rdate 990", "ArcDB_DocExpire INVL rdate 990"},
       {},
       0,
       0x2,
       0,
       0,
       0x10},
      {"documents by a date field in seconds: the cutoff converted",
       'A',
       10,
       0x1,
       {dated("INV1", 1, z990, 0), dated("INVL", z990 + 1, z990 + 90, 0)},
       none,
       ARCCS_OKAY,
       {"ArcDB_DocExpire INV1 rdate " + std::to_string(z990)},
       {},
       0,
       0x2,
       0,
       0,
       0x4 | 0x10 | 0x1,
       -1,
       'Z'},
      {"segment tables by a date field in seconds: the cutoff converted",
       'S',
       10,
       0x1,
       {dated("INV1", 1, z990, 50), dated("INV2", 1, z990 + 1, 50)},
       [](SegMaintRows& r) { r.delete_rc = ARCCS_OKAY; },
       ARCCS_OKAY,
       {"ArcDB_SegmentDelete INV1 0"},
       {"ApplGroup Segment Expire:  Name(Invoices) Agid(7) Seg(INV1)"},
       0,
       0x2,
       0,
       0,
       0x4 | 0x10 | 0x1,
       -1,
       'Z'},
      {"cutoff before day 1",
       'A',
       5000,
       0x1,
       {Seg("INV1", 1)},
       none,
       ARCCS_OKAY,
       {"ArcDB_DocExpire INV1 rdate 1"},
       {}},
      {"a day count that would wrap",
       'A',
       0xFFFFFFFFu,
       0x1,
       {Seg("INV1", 1)},
       none,
       ARCCS_OKAY,
       {"ArcDB_DocExpire INV1 rdate 1"},
       {}},
      {"documents, the archive's own answer",
       'A',
       10,
       0x3,
       {Seg("INV1", 1, 0, 10, 5)},
       [](SegMaintRows& r) {
         // When the expiry fails, the table part is not run: the mask also asks for statistics and
         // INV1 is due, yet no such call is expected. The next case shows the same after an
         // exported table, although there the walk still goes on to INV2.
         r.results = {{"ArcDB_DocExpire", ARCCS_FAILED}};
       },
       ARCCS_FAILED,
       {"ArcDB_DocExpire INV1 rdate 990"},
       {}},
      {"documents, an exported table",
       'A',
       10,
       0x3,
       {Seg("INV1", 2, 0, 10, 5), Seg("INV2", 1, 0, 10, 5)},
       none,
       ARCCS_NOT_AVAILABLE,
       {"ArcDB_DocExpire INV2 rdate 990"},
       {"ApplGroup Segment Not Available: Name(Invoices) Agid(7) SegName(INV1)"}},
      {"documents without an expiry field",
       'A',
       10,
       0x1,
       {Seg("INV1", 1)},
       none,
       ARCCS_FAILED,
       {},
       {},
       0,
       0x2,
       0,
       0,
       0x4},
      {"loads",
       'L',
       10,
       0x1,
       {Seg("INV1", 1)},
       [](SegMaintRows& r) {
         // The values reappear in the audit texts: 5FAA, 10 and 20 form "5FAA-10-20", and with
         // group 7, node 1 and a zero they form "7-1-0-5FAA-10-20".
         ArcLoad l{};
         l.agid = docstest::kAgid;
         l.pri_nid = 1;
         std::strcpy(l.name, "5FAA");
         l.start = 10;
         l.stop = 20;
         r.loads = {l};
       },
       ARCCS_OKAY,
       {"ArcDB_LoadQuery 7 990", "ArcDB_LoadQueryNext"},
       {"ApplGroup Unload DB: Name(Invoices) Agid(7) LoadId(5FAA-10-20) *",
        "ApplGroup Unload SM: Name(Invoices) Agid(7) *",
        "ApplGroup Load Expire:  Name(Invoices) LoadId(7-1-0-5FAA-10-20)"}},
      {"loads, none",
       'L',
       10,
       0x1,
       {Seg("INV1", 1)},
       none,
       ARCCS_OKAY,
       {"ArcDB_LoadQuery 7 990"},
       {}},
      {"segment tables",
       'S',
       10,
       0x1,
       {Seg("INV1", 1, 50), Seg("INV2", 1, 0, now), Seg("INV3", 1, 0, 5)},
       [](SegMaintRows& r) { r.delete_rc = ARCCS_OKAY; },
       ARCCS_OKAY,
       {"ArcDB_SegmentDelete INV1 0", "ArcDB_SegmentDelete INV3 0"},
       {"ApplGroup Segment Expire:  Name(Invoices) Agid(7) Seg(INV1)",
        "ApplGroup Segment Expire:  Name(Invoices) Agid(7) Seg(INV3)"}},
      {"segment tables without a segment field: table part only",
       'S',
       10,
       0x3,
       {Seg("INV1", 1, 50, 10, 5)},
       none,
       ARCCS_OKAY,
       {"ArcDB_SegmentMaint INV1 2 mask=1"},
       {"ApplGroup Segment Maintenance: *"},
       0,
       0x2,
       0,
       0,
       0x10},
      {"another letter", 'X', 10, 0x3, {Seg("INV1", 1, 0, 10, 5)}, none, ARCCS_FAILED, {}, {}},
      {"table part: re-import expiry skips the other steps",
       'M',
       10,
       0xE,
       {Seg("INV1", 3, 40, 10, 5, 900), Seg("INV2", 3, 40, 5, 10, 960)},
       none,
       ARCCS_OKAY,
       {"ArcDB_SegmentMaint INV1 4 mask=2"},
       {"ApplGroup Segment Expire Maintenance: Name(Invoices) Agid(7) SegName(INV1)"},
       0,
       0x2,
       0,
       100},
      {"table part: the export runs after a failed statistics step",
       'M',
       10,
       0xA,
       {Seg("INV1", 1, 40, 10, 5), Seg("INV2", 1, 0, 5, 10)},
       [](SegMaintRows& r) {
         // A failed statistics step is not fatal: the export of the same table still runs and the
         // request returns ARCCS_OKAY.
         r.results = {{"ArcDB_SegmentMaint", ARCCS_FAILED}};
         r.export_data = "rows";
       },
       ARCCS_OKAY,
       {"ArcDB_SegmentMaint INV1 2 mask=1", "ArcDB_SegmentImpExp INV1 0 *"},
       {"ApplGroup Segment Export: Name(Invoices) Agid(7) SegName(INV1) Time(*"},
       0,
       0x2,
       100},
      {"table part: a failed export ends it",
       'M',
       10,
       0x8,
       {Seg("INV1", 1, 40), Seg("INV2", 1, 40)},
       [](SegMaintRows& r) {
         // A failed export is fatal, unlike failed statistics: INV2 is equally due but is no
         // longer tried.
         r.results = {{"ArcDB_SegmentImpExp", ARCCS_FAILED}};
       },
       ARCCS_FAILED,
       {"ArcDB_SegmentImpExp INV1 0 *"},
       {},
       0,
       0x2,
       100},
      {"table part: not due",
       'M',
       10,
       0xE,
       {Seg("INV1", 1, 950, 5, 10), Seg("INV2", 2, 40), Seg("INV3", 3, 0, 0, 0, 960)},
       none,
       ARCCS_OKAY,
       {},
       {},
       0,
       0x2,
       100,
       100},
  };
  for (const MaintCase& c : cases) {
    vek::sadb::testing::Organisation org = vek::sadb::testing::GetOrganisation();
    org.segments.erase(
        std::remove_if(org.segments.begin(), org.segments.end(),
                       [](const ArcSegment& x) { return x.agid == docstest::kAgid; }),
        org.segments.end());
    for (const ArcSegment& x : c.segs) org.segments.push_back(x);
    // The fixture's entry for this group is removed as well, so a case with perms 0 really has no
    // entry.
    org.group_ids.erase(std::remove_if(org.group_ids.begin(), org.group_ids.end(),
                                       [](const auto& x) { return x.agid == docstest::kAgid; }),
                        org.group_ids.end());
    if (c.perms != 0) {
      vek::sadb::testing::GroupIdRow id{};
      id.agid = docstest::kAgid;
      id.entry.id = 5;
      id.entry.id_perms = c.perms;
      org.group_ids.push_back(id);
    }
    vek::sadb::testing::SetOrganisation(org);
    SegMaintRows script;
    c.script(script);
    SetSegMaintRows(script);
    // Needed even where no export is expected, since a successful one hands its file to the load
    // program.
    FakeVekLoad vekload;
    requeststest::FakeVekLog log;
    Session s(c.admin);
    Echoes echoes(s.get());
    Group grp;
    grp.g.exp_type = c.exp_type;
    grp.g.exp_date = c.exp_date;
    grp.g.mgrt_date = c.mgrt_date;
    grp.g.reimport_exp_date = c.reimport_exp_date;
    grp.flds[1].mask = c.seg_field_mask;
    grp.flds[1].qual = c.seg_field_qual;
    // Cleared right before the request, so that only the deletes it asks for are counted.
    vek::sadb::testing::ClearAdmin();
    EXPECT_EQ(c.rc, ArcCS_ApplGroupMaint(s.get(), &grp.g, c.mask, kDay)) << c.what;
    if (c.ann_deletes >= 0) {
      const auto admin = vek::sadb::testing::AdminCalls();
      EXPECT_EQ(c.ann_deletes, std::count(admin.begin(), admin.end(), "ArcDB_AnnDelete 0"))
          << c.what;
    }
    const auto rows = GetSegMaintRows();
    EXPECT_TRUE(Matches(c.calls, rows.calls)) << c.what << "\n" << Join(rows.calls);
    EXPECT_TRUE(Matches(c.audit, Audit(log))) << c.what << "\n" << Join(Audit(log));
    for (const std::string& call : rows.calls) {
      if (call.rfind("ArcDB_SegmentImpExp", 0) == 0) {
        // The file is the last word of the recorded call. It must be gone after a successful and
        // after a failed export.
        const std::string file = call.substr(call.rfind(' ') + 1);
        EXPECT_FALSE(Exists(file)) << c.what << ": " << file;
      }
    }
  }
}

// An export that the migration store took hands the database's file to the load program and
// saves the table's row.
TEST_F(Migration, AnExportedTableGoesToTheLoadProgramAndItsRowIsSaved) {
  vek::sadb::testing::Organisation org = vek::sadb::testing::GetOrganisation();
  // Replaces the whole list, so INV1 is the only table the request can find.
  org.segments = {Seg("INV1", 1, 40)};
  org.group_ids.push_back({docstest::kAgid, {5, 0x2, 0, 0, nullptr}, ""});
  vek::sadb::testing::SetOrganisation(org);
  SegMaintRows script;
  script.export_data = "the exported rows";
  SetSegMaintRows(script);
  FakeVekLoad vekload;
  Session s(0);
  Group grp;
  grp.g.exp_type = 'M';
  grp.g.mgrt_date = 100;
  // Closed on day 40 and exported after 100 days, the table is long due on day 1000.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_ApplGroupMaint(s.get(), &grp.g, 0x8, 1000));
  // The double wrote these bytes to the temporary file, so finding them here shows that the same
  // file reached the program.
  EXPECT_EQ("the exported rows", vekload.Data());
  const auto calls = vek::sadb::testing::GetDocRows().calls;
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "ArcDB_SegmentUpdate INV1"));
  // Saved as exported: no longer present, in the migration store.
  const auto segs = vek::sadb::testing::GetOrganisation().segments;
  const auto inv1 = std::find_if(segs.begin(), segs.end(), [](const ArcSegment& x) {
    return std::strcmp(x.table_name, "INV1") == 0;
  });
  ASSERT_NE(segs.end(), inv1);
  EXPECT_EQ(0x2u, inv1->mask);
}

// ---- The fixture archive's own answers ------------------------------------------------------

// A local archive keeps no document expiry, segment maintenance, import, export or loads:
// each due step fails at its first table, and load expiry finds nothing.
TEST(SegmentMaintenanceOnTheFixtureArchive, DueStepsFailAndLoadExpiryFindsNothing) {
  struct Case {
    const char* what;
    ArcExpireType exp_type;
    ArcApplGroupMaintMask mask;
    ArcCS rc;
  };
  const Case cases[] = {
      {"documents", 'A', 0x1, ARCCS_FAILED},      {"loads", 'L', 0x1, ARCCS_OKAY},
      {"segment tables", 'S', 0x1, ARCCS_FAILED}, {"statistics", 'M', 0x2, ARCCS_FAILED},
      {"export", 'M', 0x8, ARCCS_FAILED},
  };
  // Stays in force for all cases; Clear after the loop ends it for the tests that follow.
  vek::sadb::testing::AnswerFromArchive();
  for (const Case& c : cases) {
    requeststest::ConsoleFile console;
    requeststest::FakeVekLog log;
    FakeVekLoad vekload;
    Session s(0x14);
    Echoes echoes(s.get());
    Group grp;
    grp.g.exp_type = c.exp_type;
    grp.g.exp_date = 10;
    grp.g.mgrt_date = 10;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(s.get()));
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Init(s.get()));
    // The dates make each step due on day 1000: closed on 40 for table expiry and export, and
    // updated at 10 after statistics at 5.
    ArcSegment seg = Seg("INV1", 1, 40, 10, 5);
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(s.get(), &grp.g, &seg)) << c.what;
    ArcDB_Term(s.get(), ARCCS_OKAY);
    EXPECT_EQ(c.rc, ArcCS_ApplGroupMaint(s.get(), &grp.g, c.mask, 1000)) << c.what;
    // The export fails in the database, so there is no file to hand over and the program is not
    // started.
    EXPECT_TRUE(vekload.Record().empty()) << c.what;
    // A present table is not imported again; an exported one cannot come back, as the
    // archive holds no System Migration group.
    if (c.exp_type == 'L') {
      grp.g.id_info.id_perms = 0x2;
      EXPECT_EQ(ARCCS_EXISTS, ArcCS_SegmentImport(s.get(), &grp.g, "INV1"));
      ASSERT_EQ(ARCCS_OKAY, ArcDB_Init(s.get()));
      // Mask 2 is exported only, so this import gets past the check that stopped INV1 and fails
      // later, at the migration group.
      ArcSegment exported = Seg("INV2", 2, 40);
      ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(s.get(), &grp.g, &exported));
      ArcDB_Term(s.get(), ARCCS_OKAY);
      EXPECT_EQ(ARCCS_NOT_EXIST, ArcCS_SegmentImport(s.get(), &grp.g, "INV2"));
      const std::vector<std::string> audit = Audit(log);
      EXPECT_EQ((std::vector<std::string>{
                    "ApplGroup Segment Exists: Name(Invoices) Agid(7) SegName(INV1).  rc=5",
                    "Unable to query System Migration Application Group.  rc=11",
                    "ApplGroup Segment Exists: Name(Invoices) Agid(7) SegName(INV2).  rc=11"}),
                audit);
    }
    // Pairs with the ArcCS_Startup of this case; the next case starts a session of its own.
    ArcCS_Shutdown(s.get(), ARCCS_OKAY);
  }
  vek::sadb::testing::Clear();
}

// ---- Network road ------------------------------------------------------------------------

TEST(SegmentRequestsNetwork, MaintenanceAndImportSendTheirRecords) {
  for (const requeststest::Level& lv : requeststest::kLevels) {
    ArcApplGroup g{};
    g.agid = 7;
    std::strcpy(g.name, "Invoices");
    std::strcpy(g.agid_name, "INV");
    g.exp_type = 'A';
    g.exp_date = 10;
    ArcDateType day = 20000;
    // Takes the request bytes expected at this level, the answer to send back, and the client call
    // that should produce the one and return the code of the other.
    requeststest::Exchange(
        lv, XPORT_APPL_GROUP_MAINT,
        [&](uint32_t levels) {
          clienttest::Wire w;
          w.Present().Append(vek::xdr::testing::Encode(ArcXDR_ArcApplGroup, g, levels));
          // The mask follows the group as a single word, and the day comes last.
          w.W(0xB);
          w.Append(vek::xdr::testing::Encode(ArcXDR_ArcDateType, day, levels));
          return clienttest::Bytes(w);
        },
        [&](uint32_t levels) {
          ArcXPortResponse resp{};
          // A code other than ARCCS_OKAY shows that the caller gets the server's answer and not a
          // result made up on the client side.
          resp.rc = ARCCS_NOT_AVAILABLE;
          resp.func = XPORT_APPL_GROUP_MAINT;
          return clienttest::EncodeResponse(resp, levels);
        },
        [&](ArcServer* s) {
          EXPECT_EQ(ARCCS_NOT_AVAILABLE, ArcCS_ApplGroupMaint(s, &g, 0xB, day));
        });
    requeststest::Exchange(
        lv, XPORT_SEGMENT_IMPORT,
        [&](uint32_t levels) {
          clienttest::Wire w;
          w.Present().Append(vek::xdr::testing::Encode(ArcXDR_ArcApplGroup, g, levels));
          // Only the table name follows the group; an import request carries neither mask nor day.
          w.Str("INV12");
          return clienttest::Bytes(w);
        },
        [&](uint32_t levels) {
          ArcXPortResponse resp{};
          resp.rc = ARCCS_OKAY;
          resp.func = XPORT_SEGMENT_IMPORT;
          return clienttest::EncodeResponse(resp, levels);
        },
        [&](ArcServer* s) { EXPECT_EQ(ARCCS_OKAY, ArcCS_SegmentImport(s, &g, "INV12")); });
  }
}

}  // namespace
