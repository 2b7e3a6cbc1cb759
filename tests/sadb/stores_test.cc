// The cache and volume stores of a local server, and the fixed answers of the kinds a local
// archive does not keep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arcdb.h"
#include "archive_fixture.h"
#include "arcsm.h"
#include "frame.h"
#include "installed_ini.h"
#include "msglog_testing.h"

namespace {

using vektest::ArchiveLayout;
using vektest::LocalServer;
using vektest::PreparedArchive;

// An unopened file yields an empty string rather than an error, so a missing object shows up as a
// mismatch against the expected text.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Filled by Collect and emptied in the fixture's SetUp. It is at namespace scope because the tests
// read it after Collect, a plain function, has appended to it.
std::vector<std::string> messages;
// The server's msg_func callback. Its first argument is ignored, and the text is copied, so it can
// be compared after the call that logged it has returned.
int Collect(void*, const char* text) {
  messages.emplace_back(text);
  return 0;
}

// A started archive with its cache store open, its cache directory the archive itself.
class Cache : public ::testing::Test {
 protected:
  // The order matters: the database start comes first, then ArcCACHE_Startup fills startup_, which
  // ArcCACHE_Init needs to fill init_. A failed ASSERT here skips the test body, but googletest
  // still runs TearDown.
  void SetUp() override {
    // Cleared before the start calls, so the message counts checked later would also reveal
    // anything logged while starting up.
    messages.clear();
    vek::requests::testing::SetConsoleDevice(console_.File("console"));
    srvr_.get()->msg_func = Collect;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(srvr_.get()));
    ASSERT_EQ(ARCSM_OKAY, ArcCACHE_Startup(srvr_.get(), &startup_, "archive"));
    ASSERT_EQ(ARCSM_OKAY, ArcCACHE_Init(srvr_.get(), &startup_, &init_));
  }
  // Undoes SetUp in reverse: the init handle goes before the startup handle it was made from, and
  // the database goes last.
  void TearDown() override {
    ArcCACHE_Term(srvr_.get(), &init_);
    ArcCACHE_Shutdown(srvr_.get(), &startup_);
    ArcDB_Shutdown(srvr_.get());
    vek::requests::testing::SetConsoleDevice("");
  }
  // Returns the store's code instead of asserting it, so that tests of refused names and failing
  // files can use the same helper. The length is passed explicitly, so data may contain zero
  // bytes.
  ArcSM Store(const char* group, const char* name, const std::string& data) {
    return ArcCACHE_Store(srvr_.get(), &init_, group, name, data.data(),
                          static_cast<uint32_t>(data.size()), 0, 0, 0, 0, 0);
  }
  // Reads through startup_.cacheHndl, so it may be called only between a successful
  // ArcCACHE_Startup and ArcCACHE_Shutdown.
  std::string CacheName() const {
    return static_cast<ArcCacheStartupHandle*>(startup_.cacheHndl)->cacheName;
  }
  vektest::TestScratchDir console_;
  PreparedArchive archive_;
  // Initialized from archive_, so it has to stay declared after it: members are built in
  // declaration order and destroyed in reverse, which also keeps the archive in place for the
  // server's whole life.
  LocalServer srvr_{archive_.Dir()};
  ArcSMStartupHandle startup_{};
  ArcSMInitHandle init_{};
};

TEST_F(Cache, StoresUnderTheKindOfTheName) {
  // Ties the cache directory to the archive directory, which the paths built below from
  // archive_.Dir() rely on.
  EXPECT_EQ(archive_.Dir(), CacheName());
  // The expected kind follows the characters of the name: digits alone, as in "12", go to RES,
  // while a name with a letter goes to DOC, even when it starts with a digit, as "1FAA1" does.
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {{"7", "RES"}, {"12", "RES"}, {"1FAA1", "DOC"}, {"A1", "DOC"}, {"A", "DOC"}};
  for (const auto& c : cases) {
    ASSERT_EQ(ARCSM_OKAY, Store("ABC", c.name, std::string("data of ") + c.name)) << c.name;
    // An object lies at data/group/kind/name below the cache directory, for example
    // data/ABC/RES/7.
    const std::string path = archive_.Dir() + "/data/ABC/" + c.kind + "/" + c.name;
    EXPECT_EQ(std::string("data of ") + c.name, ReadAll(path)) << c.name;
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // The umask can be read through this call only by setting it, so it is set to 0 and put back
    // at once. No file may be created between the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Files are expected with mode 0660 less the umask: with a umask of 022 that is 0640. The
    // directories below are expected with 0750 less the umask, which 022 leaves at 0750.
    EXPECT_EQ(0660u & ~mask, st.st_mode & 0777) << c.name;
    for (const std::string& dir :
         std::vector<std::string>{"/data", "/data/ABC", std::string("/data/ABC/") + c.kind}) {
      ASSERT_EQ(0, ::stat((archive_.Dir() + dir).c_str(), &st)) << dir;
      EXPECT_EQ(0750u & ~mask, st.st_mode & 0777) << dir;
    }
    // Starts at -1, a value neither outcome uses, so a query that leaves it unwritten fails the
    // check.
    int migrate = -1;
    EXPECT_EQ(ARCSM_OKAY,
              ArcCACHE_Query(srvr_.get(), &init_, "ABC", c.name, nullptr, 0, 0, &migrate));
    EXPECT_EQ(1, migrate);
  }
  // "A" was stored by the last row above, where its query gave 1. The same object is now made
  // read-only, so the change of mode is the one difference between the two queries.
  const std::string ro = archive_.Dir() + "/data/ABC/DOC/A";
  // 0440 takes away the write permission but keeps the file readable: the query still succeeds and
  // reports 0 for migrate.
  ASSERT_EQ(0, ::chmod(ro.c_str(), 0440));
  int migrate = -1;
  EXPECT_EQ(ARCSM_OKAY, ArcCACHE_Query(srvr_.get(), &init_, "ABC", "A", nullptr, 0, 0, &migrate));
  EXPECT_EQ(0, migrate);
  // "B1" was not stored, although its directory DOC exists by now, so the result is about the
  // object and not about a missing directory.
  EXPECT_EQ(ARCSM_NOT_EXIST,
            ArcCACHE_Query(srvr_.get(), &init_, "ABC", "B1", nullptr, 0, 0, &migrate));
}

TEST_F(Cache, NamesThatAreNoPathComponentTouchNothing) {
  // Four ways to be refused, tried on the group and on the name: empty, null, containing a slash,
  // and starting with a dot. The last covers both ".." and plain hidden names such as ".A1".
  const struct {
    const char* group;
    const char* name;
  } cases[] = {{"", "A1"},     {nullptr, "A1"}, {"ABC", ""},   {"ABC", nullptr}, {"A/B", "A1"},
               {"ABC", "x/y"}, {"..", "A1"},    {"ABC", ".."}, {".hidden", "1"}, {"ABC", ".A1"}};
  for (const auto& c : cases) {
    // A std::string must not be built from a null pointer, so null is replaced by a readable text
    // for the failure output.
    const std::string what =
        std::string(c.group ? c.group : "(null)") + " " + (c.name ? c.name : "(null)");
    // The same pair goes to store, query and retrieve, which must agree on ARCSM_FAILED. A bad
    // name is thus told apart from a well-formed name that is absent, which gives ARCSM_NOT_EXIST.
    EXPECT_EQ(ARCSM_FAILED, Store(c.group, c.name, "x")) << what;
    EXPECT_EQ(ARCSM_FAILED,
              ArcCACHE_Query(srvr_.get(), &init_, c.group, c.name, nullptr, 0, 0, nullptr))
        << what;
    char* buf = nullptr;
    uint32_t len = 0;
    int done = 0;
    EXPECT_EQ(ARCSM_FAILED, ArcCACHE_Retrieve(srvr_.get(), &init_, c.group, c.name, nullptr, &buf,
                                              0, 0, &len, &done))
        << what;
  }
  struct stat st {};
  // This archive starts without a data directory, so its absence shows that the refused stores
  // stopped before creating any directories.
  EXPECT_NE(0, ::stat((archive_.Dir() + "/data").c_str(), &st));
}

TEST_F(Cache, RetrievesByWindows) {
  // Larger than the 524287 bytes that a request of length 0 returns at once, so reading the whole
  // object takes two calls.
  std::string object(1000000, '\0');
  // The pattern repeats after 256 bytes, and neighbouring bytes differ by 7, so a window that
  // starts one byte off does not compare equal.
  for (size_t i = 0; i < object.size(); ++i) object[i] = static_cast<char>(i * 7);
  ASSERT_EQ(ARCSM_OKAY, Store("ABC", "1FAA1", object));
  // Length 0 asks for as much as one call gives: 524287 bytes first, then 1000000 - 524287 =
  // 475713. An explicit length counts as done once it is delivered, so 100 bytes at offset 10 give
  // done 1 although more follows. 999990 + 11 = 1000001 is one past the end: the call fails, the
  // length stays 11 and done is 0.
  const struct {
    uint32_t offset;
    uint32_t length;
    ArcSM rc;
    uint32_t got;
    int done;
  } cases[] = {
      {0, 0, ARCSM_OKAY, 524287, 0},      {524287, 475713, ARCSM_OKAY, 475713, 1},
      {524287, 0, ARCSM_OKAY, 475713, 1}, {10, 100, ARCSM_OKAY, 100, 1},
      {999990, 11, ARCSM_FAILED, 11, 0},
  };
  for (const auto& c : cases) {
    // A null pointer with a buffer length of 0 leaves the allocation to ArcCACHE_Retrieve. The
    // memory then belongs to the caller, who releases it with free.
    char* buf = nullptr;
    // In and out: the wanted length goes in and the delivered length comes back, so each row needs
    // its own copy.
    uint32_t len = c.length;
    int done = -1;
    EXPECT_EQ(c.rc, ArcCACHE_Retrieve(srvr_.get(), &init_, "ABC", "1FAA1", nullptr, &buf, 0,
                                      c.offset, &len, &done))
        << c.offset;
    EXPECT_EQ(c.got, len) << c.offset;
    EXPECT_EQ(c.done, done) << c.offset;
    if (c.rc == ARCSM_OKAY) {
      // Must be fatal, because memcmp below would read through the pointer.
      ASSERT_NE(nullptr, buf);
      EXPECT_EQ(0, std::memcmp(buf, object.data() + c.offset, len)) << c.offset;
    }
    std::free(buf);
  }
  // Five reads ran and one failed, so exactly one message is expected. The size is asserted first
  // because the next check indexes the vector.
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Offset 999990 and length 11 is larger than the size of the file >" + archive_.Dir() +
                "/data/ABC/DOC/1FAA1< of 1000000 bytes",
            messages[0]);
  char* buf = nullptr;
  uint32_t len = 0;
  int done = 0;
  // A well-formed name without a file gives ARCSM_NOT_EXIST, not the ARCSM_FAILED of a bad window.
  EXPECT_EQ(ARCSM_NOT_EXIST, ArcCACHE_Retrieve(srvr_.get(), &init_, "ABC", "2FAA1", nullptr, &buf,
                                               0, 0, &len, &done));
}

// The failures after an object's file was found, each reported with its message.
TEST_F(Cache, FailuresAreReported) {
  // Ends in a slash, so that object names can be appended directly, both for the files made here
  // and for the expected messages.
  const std::string doc = archive_.Dir() + "/data/ABC/DOC/";
  // Writing a file below D1 makes D1 itself a directory. It serves twice: the store cannot open it
  // for writing, and the later retrieve cannot read from it.
  ASSERT_TRUE(archive_.scratch().Write("data/ABC/DOC/D1/inside", "x"));
  // A file that cannot be created: a directory holds its name.
  EXPECT_EQ(ARCSM_FAILED, Store("ABC", "D1", "data"));
  // A file that takes no data: the partial file and its emptied directories go.
  ASSERT_EQ(0, ::mkdir((archive_.Dir() + "/data/XYZ").c_str(), 0750));
  ASSERT_EQ(0, ::mkdir((archive_.Dir() + "/data/XYZ/DOC").c_str(), 0750));
  // /dev/full can be opened, but writes to it fail with ENOSPC. Through the link the store gets
  // past its open and fails on the data, as it would on a full disk.
  ASSERT_EQ(0, ::symlink("/dev/full", (archive_.Dir() + "/data/XYZ/DOC/F1").c_str()));
  EXPECT_EQ(ARCSM_FAILED, Store("XYZ", "F1", "data"));
  struct stat st {};
  // The store removes F1, then DOC and XYZ, which are left empty by that. ABC still holds D1, so
  // the next check expects it to remain.
  EXPECT_NE(0, ::lstat((archive_.Dir() + "/data/XYZ").c_str(), &st));
  EXPECT_EQ(0, ::stat((archive_.Dir() + "/data/ABC").c_str(), &st)) << "not emptied: stays";
  // A file that cannot be positioned in: a pipe (held open here so the open does not wait).
  ASSERT_EQ(0, ::mkfifo((doc + "P1").c_str(), 0660));
  // O_RDWR lets this end open without waiting for a peer on Linux. While it is held, the open for
  // reading inside the retrieve finds a writer and does not block.
  const int writer = ::open((doc + "P1").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // Returns just the code, and frees the buffer on either outcome, since free accepts a null
  // pointer.
  const auto retrieve = [&](const char* name, uint32_t offset) {
    char* buf = nullptr;
    uint32_t len = 0;
    int done = 0;
    const ArcSM rc =
        ArcCACHE_Retrieve(srvr_.get(), &init_, "ABC", name, nullptr, &buf, 0, offset, &len, &done);
    std::free(buf);
    return rc;
  };
  // A pipe cannot seek and reports ESPIPE. The store positions the file even for offset 0, which
  // is why the expected message reads "from 0 to 0".
  EXPECT_EQ(ARCSM_FAILED, retrieve("P1", 0));
  ::close(writer);
  // A file that cannot be read: a directory.
  EXPECT_EQ(ARCSM_FAILED, retrieve("D1", 0));
  // In the order of the four failing calls above: store D1, store F1, retrieve P1, retrieve D1. D1
  // appears twice with EISDIR, once from opening it for writing and once from reading it, because
  // a directory can be opened for reading.
  const std::vector<std::string> want = {
      "Unable to open file >" + doc + "D1<.  errno=" + std::to_string(EISDIR),
      "Unable to write to file >" + archive_.Dir() +
          "/data/XYZ/DOC/F1<.  errno=" + std::to_string(ENOSPC),
      "Unable to seek within file >" + doc + "P1< from 0 to 0.  errno=" + std::to_string(ESPIPE),
      "Unable to read from file >" + doc + "D1<.  errno=" + std::to_string(EISDIR),
  };
  // Equal sizes are required before the loop indexes both vectors.
  ASSERT_EQ(want.size(), messages.size());
  // The log names the server after the text.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(want[i] + "  Srvr->archive<-", messages[i]);
}

TEST_F(Cache, ACallersBufferTakesNoMoreThanItsLength) {
  std::string object(1000, '\0');
  // Letters with a period of 26 make a window from the wrong offset visible in the failure output.
  for (size_t i = 0; i < object.size(); ++i) object[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(ARCSM_OKAY, Store("ABC", "A1", object));
  // `got`: the length afterwards (unchanged on a failure).
  const struct {
    // The object has 1000 bytes. With length 0 the result is the smaller of the buffer and the
    // rest: 64 at offset 0, so done stays 0, and 1000 - 990 = 10 at offset 990, so done is 1. An
    // explicit window of 50 is done once delivered. At offset 1000 nothing is left, which is a
    // success with length 0 and done 1.
    const char* what;
    uint32_t buf_len;
    uint32_t offset;
    uint32_t length;
    ArcSM rc;
    uint32_t got;
    int done;
  } cases[] = {
      {"clipped to the buffer", 64, 0, 0, ARCSM_OKAY, 64, 0},
      {"the rest fits", 64, 990, 0, ARCSM_OKAY, 10, 1},
      {"a window that fits", 64, 100, 50, ARCSM_OKAY, 50, 1},
      {"the whole object", 2000, 0, 0, ARCSM_OKAY, 1000, 1},
      // Nothing left to read: the caller's buffer is kept, not replaced by one of ours.
      {"at the end", 64, 1000, 0, ARCSM_OKAY, 0, 1},
      // A buffer said to hold nothing would never advance a reading loop.
      {"a buffer of length 0", 0, 0, 0, ARCSM_FAILED, 0, 0},
      {"a buffer of length 0 for a window", 0, 0, 10, ARCSM_FAILED, 10, 0},
      {"a buffer of length 0 at the end", 0, 1000, 0, ARCSM_FAILED, 0, 0},
  };
  for (const auto& c : cases) {
    // One byte is added after the stated length, so room[c.buf_len] is valid in each row. It also
    // makes data() non-null for a length of 0, so those rows pass a real buffer and not the null
    // that asks for an allocation.
    std::vector<char> room(c.buf_len, '\0');
    room.push_back('!');  // a guard byte past the length given
    char* buf = room.data();
    uint32_t len = c.length;
    int done = -1;
    EXPECT_EQ(c.rc, ArcCACHE_Retrieve(srvr_.get(), &init_, "ABC", "A1", nullptr, &buf, c.buf_len,
                                      c.offset, &len, &done))
        << c.what;
    // The pointer is passed by address and could be replaced. It must still be the caller's, also
    // after a failure, and nothing is freed here because the vector owns the memory.
    EXPECT_EQ(room.data(), buf) << c.what;
    EXPECT_EQ(c.got, len) << c.what;
    EXPECT_EQ(c.done, done) << c.what;
    // An intact guard byte shows that nothing was written past the length given.
    EXPECT_EQ('!', room[c.buf_len]) << c.what;
    if (c.rc == ARCSM_OKAY) {
      // For the row at the end this is substr(1000, 0), which is valid because an offset equal to
      // the size gives an empty string.
      EXPECT_EQ(object.substr(c.offset, len), std::string(buf, len)) << c.what;
    }
  }
}

// The server's DIRECTORY names the archive; an object stored before the cache directory was
// the archive's cache directory lies under the DIRECTORY value.
TEST(CacheOldRoot, AnObjectUnderTheOldRootIsStillFound) {
  // Places two objects directly below the archive directory, which is the old root once the cache
  // directory is moved further down.
  PreparedArchive a([] {
    ArchiveLayout layout;
    layout.cache = {{"data/ABC/DOC/A1", "old"}, {"data/ABC/RES/7", "res"}};
    return layout;
  }());
  // Makes the old copy of "7" read-only, so that the migrate value tells which copy a query looked
  // at: 0 for this one, 1 for a newly stored one.
  ASSERT_EQ(0, ::chmod((a.Dir() + "/data/ABC/RES/7").c_str(), 0440));
  LocalServer s(a.Dir() + "/");
  ArcSMStartupHandle st{};
  ArcSMInitHandle in{};
  ASSERT_EQ(ARCSM_OKAY, ArcCACHE_Startup(s.get(), &st, "archive"));
  // Changed after Startup has chosen a directory and before Init uses the handle. The server's
  // DIRECTORY keeps its value, so the two roots now differ.
  static_cast<ArcCacheStartupHandle*>(st.cacheHndl)->cacheName = a.Dir() + "/cache";
  ASSERT_EQ(ARCSM_OKAY, ArcCACHE_Init(s.get(), &st, &in));
  const auto query = [&](const char* name, int* migrate) {
    return ArcCACHE_Query(s.get(), &in, "ABC", name, nullptr, 0, 0, migrate);
  };
  // Folds data and code into one string: the content on success, or the code in angle brackets.
  // The bytes are copied before the buffer is freed.
  const auto retrieve = [&](const char* name) {
    char* buf = nullptr;
    uint32_t len = 0;
    int done = 0;
    const ArcSM rc = ArcCACHE_Retrieve(s.get(), &in, "ABC", name, nullptr, &buf, 0, 0, &len, &done);
    std::string got = rc == ARCSM_OKAY ? std::string(buf, len) : "<" + std::to_string(rc) + ">";
    std::free(buf);
    return got;
  };
  // Query and retrieve look in the same places.
  int migrate = -1;
  EXPECT_EQ(ARCSM_OKAY, query("A1", &migrate));
  EXPECT_EQ(1, migrate);
  EXPECT_EQ("old", retrieve("A1"));
  EXPECT_EQ(ARCSM_OKAY, query("7", &migrate));
  EXPECT_EQ(0, migrate) << "the mode of the file under the old root";
  EXPECT_EQ("res", retrieve("7"));
  // B1 lies under neither root. The query is also given a null migrate pointer here.
  EXPECT_EQ(ARCSM_NOT_EXIST, query("B1", nullptr));
  EXPECT_EQ("<" + std::to_string(ARCSM_NOT_EXIST) + ">", retrieve("B1"));
  // What is stored now goes under the cache directory, and is found there first.
  ASSERT_EQ(ARCSM_OKAY, ArcCACHE_Store(s.get(), &in, "ABC", "7", "new", 3, 0, 0, 0, 0, 0));
  // The old file is left where it was, so from here on both roots hold a "7" and the order of the
  // search decides.
  EXPECT_EQ("new", ReadAll(a.Dir() + "/cache/data/ABC/RES/7"));
  EXPECT_EQ(ARCSM_OKAY, query("7", &migrate));
  // The old copy is still 0440 and would give 0, so 1 shows that the query took the file under the
  // cache directory.
  EXPECT_EQ(1, migrate);
  EXPECT_EQ("new", retrieve("7"));
  ArcCACHE_Term(s.get(), &in);
  ArcCACHE_Shutdown(s.get(), &st);
}

TEST(CacheDirectory, FourSources) {
  // The first line of the volume file is the label that rows with label set expect at the end of
  // their path.
  PreparedArchive labelled([] {
    ArchiveLayout s;
    s.volume = "LABEL\n1\n";
    return s;
  }());
  PreparedArchive plain;
  // The rows run in order of precedence. CACHE_NAME is taken as it stands, even with PATHS VEK
  // present. VEK comes next and wins over DIRECTORY "/d". Then the first DIRECTORY entry counts,
  // so "/d1,/d2" gives "/d1". A label is appended with a single slash, whether or not the
  // directory ends in one. With no source left the start gives ARCSM_NOT_AVAILABLE.
  const struct {
    const char* what;
    std::string ini;
    bool label;
    std::string directory;
    ArcSM rc;
    std::string cache;
  } cases[] = {
      {"CACHE_NAME", "[@SRV@_archive]\nCACHE_NAME=/c/n\n[PATHS]\nVEK=/arch/\n", false, "/d",
       ARCSM_OKAY, "/c/n"},
      {"PATHS VEK", "[PATHS]\nVEK=/arch/\n", false, "/d", ARCSM_OKAY, "/arch/set"},
      {"PATHS VEK and the label", "[PATHS]\nVEK=/arch/\n", true, "", ARCSM_OKAY, "/arch/set/LABEL"},
      {"DIRECTORY", "", false, "/d1,/d2", ARCSM_OKAY, "/d1"},
      {"DIRECTORY and the label", "", true, "/d1,/d2", ARCSM_OKAY, "/d1/LABEL"},
      {"DIRECTORY ending in / and the label", "", true, "/d1/", ARCSM_OKAY, "/d1/LABEL"},
      {"none", "", false, "", ARCSM_NOT_AVAILABLE, ""},
  };
  for (const auto& c : cases) {
    // Lives for one row, so each start sees just the settings of its own row.
    InstalledIni ini(c.ini);
    PreparedArchive& a = c.label ? labelled : plain;
    LocalServer s(c.directory.empty() ? "" : c.directory);
    if (c.label) {
      // The label comes from an opened database, but the row's own DIRECTORY must stay in use. A
      // second server therefore opens the labelled archive, and its database pointer is swapped
      // into the row's server. Shutting down the second server afterwards does not touch the
      // database that was moved.
      LocalServer opened(a.Dir());
      ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(opened.get()));
      std::swap(s.get()->con_info.u.local.pri_db, opened.get()->con_info.u.local.pri_db);
      ArcDB_Shutdown(opened.get());
    }
    ArcSMStartupHandle st{};
    EXPECT_EQ(c.rc, ArcCACHE_Startup(s.get(), &st, "archive")) << c.what;
    if (c.rc == ARCSM_OKAY) {
      EXPECT_EQ(c.cache, static_cast<ArcCacheStartupHandle*>(st.cacheHndl)->cacheName) << c.what;
    } else {
      // A failed start leaves the handle null, and ArcCACHE_Shutdown is called with it all the
      // same.
      EXPECT_EQ(nullptr, st.cacheHndl) << c.what;
    }
    ArcCACHE_Shutdown(s.get(), &st);
    // The swapped database was never started through this server, and ArcDB_Shutdown is not called
    // for it, so the test frees it. The cast gives delete the type whose destructor has to run.
    delete static_cast<vek::sadb::LocalDb*>(s.get()->con_info.u.local.pri_db);
  }
}

// ---- Volume store ------------------------------------------------------------------------

struct Asked {
  ArcLocalMessage kind;
  std::string a, b, c;
};
// Shared between Handler and the tests, because a plain function pointer carries no state. A test
// has to reset both before it installs a new script.
std::vector<Asked> asked;
std::vector<int> answers;
// Records the question, then gives the next scripted answer. 0 makes the drive check ask again,
// while the values 1 and 2 used here end it.
int Handler(ArcLocalMessage kind, const char* a, const char* b, const char* c, int32_t last) {
  EXPECT_EQ(0, last);
  // The texts are copied into strings, so they can be checked after the retrieve has returned.
  asked.push_back({kind, a, b, c});
  // A script that has run out answers 1, which ends the questions, so a check that asks too often
  // fails on its count instead of looping.
  if (answers.empty()) return 1;
  const int r = answers.front();
  answers.erase(answers.begin());
  return r;
}

TEST(Volume, TheVolumeNumberChoosesTheDrive) {
  vektest::TestScratchDir d;
  // Four drives carry the same volume label but different content for the same object, so the text
  // read back names the drive that was used.
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    (void)d.Write("d" + n + "/volume", "SET.X\n1\n2\n3\n4\n");
    (void)d.Write("d" + n + "/data/ABC/DOC/A1", "drive " + n);
  }
  // The expected drive is the smaller of the volume number and the number of drives: 3 with four
  // drives gives drive 3, 3 with two gives drive 2, and 4 with one gives drive 1. Numbers below 1
  // fail.
  const struct {
    int drives;
    const char* logon;
    ArcSM rc;
    const char* from;
  } cases[] = {
      {1, "4", ARCSM_OKAY, "drive 1"}, {2, "3", ARCSM_OKAY, "drive 2"},
      {4, "3", ARCSM_OKAY, "drive 3"}, {4, "1", ARCSM_OKAY, "drive 1"},
      {2, "0", ARCSM_FAILED, ""},      {2, "-1", ARCSM_FAILED, ""},
  };
  for (const auto& c : cases) {
    // Builds the comma-separated list of directories, with a comma before every entry but the
    // first.
    std::string dirs;
    for (int i = 1; i <= c.drives; ++i)
      dirs += (i > 1 ? "," : "") + d.File("d" + std::to_string(i));
    LocalServer s(dirs);
    ArcSMStartupHandle st{};
    ArcSMInitHandle in{};
    ASSERT_EQ(ARCSM_OKAY, ArcSMS_Startup(s.get(), &st, "archive"));
    ASSERT_EQ(ARCSM_OKAY,
              ArcSMS_Init(s.get(), &st, &in, ARCSM_TYPE_V2, "u", "NODE.SET.X", c.logon, "pw"));
    // Filled with non-zero values, so the checks below show that the query overwrote all five
    // fields.
    ArcSMQueryOrder q{1, 2, 3, 4, 5};
    // The query succeeds even for "0" and "-1". Such numbers are refused only when the object is
    // retrieved.
    EXPECT_EQ(ARCSM_OKAY, ArcSMS_Query(s.get(), &in, "ag", "ABC", "A1", nullptr, 0, 0, 0, &q));
    // The number is expected as an unsigned value: strtoul accepts the minus sign, so "-1" becomes
    // 4294967295 after the cast.
    EXPECT_EQ(static_cast<uint32_t>(std::strtoul(c.logon, nullptr, 10)), q.ul1);
    // The OR of the four fields is 0 only if each of them is 0.
    EXPECT_EQ(0u, q.ul2 | q.ul3 | q.ul4 | q.ul5);
    char* buf = nullptr;
    uint32_t len = 0;
    int done = 0;
    EXPECT_EQ(c.rc,
              ArcSMS_Retrieve(s.get(), &in, "ag", "ABC", "A1", nullptr, &buf, 0, 0, &len, &done))
        << c.drives << " " << c.logon;
    if (c.rc == ARCSM_OKAY) {
      EXPECT_EQ(c.from, std::string(buf, len));
    }
    std::free(buf);
    ArcSMS_Term(s.get(), &in);
    ArcSMS_Shutdown(s.get(), &st);
  }
}

TEST(Volume, TheDriveCheckAsksTheHandler) {
  vektest::TestScratchDir d;
  (void)d.Write("d/volume", "OTHER.SET\n1\n");
  (void)d.Write("d/data/ABC/DOC/A1", "x");
  // Holds a volume file naming OTHER.SET while the rows ask for SET.X, so the check cannot succeed
  // and the outcome depends on the handler alone.
  const std::string drive = d.File("d") + "/";
  // Without a handler the mismatch is a plain failure. With one, the answers {0, 0, 2} mean two
  // further tries and then giving up, hence three questions and ARCSM_CANCEL.
  const struct {
    const char* what;
    bool handler;
    std::vector<int> answers;
    ArcSM rc;
    size_t asked;
  } cases[] = {
      {"no handler", false, {}, ARCSM_FAILED, 0},
      {"the user gives up", true, {1}, ARCSM_CANCEL, 1},
      {"asked again until giving up", true, {0, 0, 2}, ARCSM_CANCEL, 3},
  };
  for (const auto& c : cases) {
    LocalServer s(drive);
    if (c.handler) s.get()->con_info.u.local.local_msg_hndlr = Handler;
    asked.clear();
    // A copy, because Handler removes the answers as it uses them.
    answers = c.answers;
    ArcSMStartupHandle st{};
    ArcSMInitHandle in{};
    ASSERT_EQ(ARCSM_OKAY, ArcSMS_Startup(s.get(), &st, "archive"));
    ASSERT_EQ(ARCSM_OKAY, ArcSMS_Init(s.get(), &st, &in, ARCSM_TYPE_V2, "u", "N.SET.X", "1", ""));
    char* buf = nullptr;
    uint32_t len = 0;
    int done = 0;
    EXPECT_EQ(c.rc,
              ArcSMS_Retrieve(s.get(), &in, "ag", "ABC", "A1", nullptr, &buf, 0, 0, &len, &done))
        << c.what;
    ASSERT_EQ(c.asked, asked.size()) << c.what;
    for (const Asked& a : asked) {
      // A long drive path is no removable drive: the volume is incomplete.
      EXPECT_EQ(ARC_LOCAL_MESSAGE_INCOMPLETE_VOLUME, a.kind);
      // The question shows the set name without the part after the dot: "SET.X" becomes "SET".
      EXPECT_EQ("SET", a.a);
    }
    ArcSMS_Term(s.get(), &in);
    ArcSMS_Shutdown(s.get(), &st);
  }
  // A short path is a removable drive: the user is asked to insert the volume.
  vektest::LocalServer s("/x");
  s.get()->con_info.u.local.local_msg_hndlr = Handler;
  asked.clear();
  answers = {1};
  // Called directly, without Startup and Init, so the drive is given in the form with a closing
  // slash that Startup would otherwise produce.
  EXPECT_EQ(ARCSM_CANCEL, ArcSMSPri_CheckDrive(s.get(), "/x/", "SET.X", "4"));
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(ARC_LOCAL_MESSAGE_INSERT_VOLUME, asked[0].kind);
  // The arguments differ by kind: here the volume number comes first, then the set name and the
  // drive, whereas the incomplete-volume question has the set name first.
  EXPECT_EQ("4", asked[0].a);
  EXPECT_EQ("SET", asked[0].b);
  EXPECT_EQ("/x/", asked[0].c);
}

TEST(Volume, StartupAndInitNeedTheirParts) {
  LocalServer none("");
  ArcSMStartupHandle st{};
  EXPECT_EQ(ARCSM_NOT_AVAILABLE, ArcSMS_Startup(none.get(), &st, "archive"));
  LocalServer s("/a,/b/");
  ASSERT_EQ(ARCSM_OKAY, ArcSMS_Startup(s.get(), &st, "archive"));
  // A reference into the startup handle, valid until ArcSMS_Shutdown. "/a" gains a slash and "/b/"
  // keeps its own, so each entry ends in exactly one.
  const auto& drives = static_cast<ArcSMSStartupHandle*>(st.smsHndl)->driveList;
  EXPECT_EQ((std::vector<std::string>{"/a/", "/b/"}), drives);
  ArcSMInitHandle in{};
  // A null set name, and in the next call a null volume number, is refused. The same handle can
  // then be used for the Init that succeeds.
  EXPECT_EQ(ARCSM_FAILED, ArcSMS_Init(s.get(), &st, &in, ARCSM_TYPE_V2, "u", nullptr, "1", ""));
  EXPECT_EQ(ARCSM_FAILED, ArcSMS_Init(s.get(), &st, &in, ARCSM_TYPE_V2, "u", "N", nullptr, ""));
  ASSERT_EQ(ARCSM_OKAY, ArcSMS_Init(s.get(), &st, &in, ARCSM_TYPE_V2, "u", "NODE", "2", ""));
  // The set name is what follows the first part: "NODE.SET.X" matches the label SET.X above, while
  // "NODE" has no dot and leaves it empty.
  EXPECT_EQ("", static_cast<ArcSMSInitHandle*>(in.smsHndl)->setName);
  ArcSMS_Term(s.get(), &in);
  ArcSMS_Shutdown(s.get(), &st);
}

// ---- Fixed answers --------------------------------------------------------------------

TEST(FixedAnswers, EveryOperationWithoutLocalStorage) {
  // Null on purpose: these operations have to give their answer without looking at the server.
  ArcServer* s = nullptr;
  ArcLoad load{};
  ArcPrinter prt{};
  ArcPrinterOptions opts{};
  ArcRDBanner ban{};
  ArcRDReport rep{};
  ArcRDBundle bun{};
  ArcRDSchedule sch{};
  ArcRDDist dist{};
  ArcRDSystemOptions rdo{};
  ArcRDLoadInfo rdl{};
  ArcRDSchedInfo rds{};
  ArcId id = 0;
  ArcSchedId sid = 0;
  ArcRDOperation op = 0;
  // Starts at 9 so that the zero expected at the end must have been written by a delete. Three
  // calls share it, so the final check sees just the last value.
  uint32_t count = 9;
  char grp[9] = "";
  char obj[12] = "";
  ArcNid nid = 0;
  ArcDateType when = 0;
  // The calls run while the table is being built, in the order of the rows, and the loop
  // afterwards merely compares. GetRecipInfoByDistributionID returns a pointer, so its row turns
  // the expected null into ARCCS_OKAY. The Commit rows expect the very code that was passed in,
  // whether it is a success or a failure.
  const struct {
    const char* what;
    int rc;
    int want;
  } cases[] = {
      {"LoadAdd", ArcDB_LoadAdd(s, &load), ARCCS_OKAY},
      {"LoadDelete", ArcDB_LoadDelete(s, 1, &load), ARCCS_OKAY},
      {"LoadQuery", ArcDB_LoadQuery(s, 1, 0, &load), ARCCS_NOT_EXIST},
      {"LoadQueryNext", ArcDB_LoadQueryNext(s, &load), ARCCS_FAILED},
      {"PrinterAdd", ArcDB_PrinterAdd(s, &prt), ARCCS_FAILED},
      {"PrinterUpdate", ArcDB_PrinterUpdate(s, &prt), ARCCS_FAILED},
      {"PrinterDelete", ArcDB_PrinterDelete(s, 1), ARCCS_NOT_EXIST},
      {"PrinterQuery", ArcDB_PrinterQuery(s, &prt), ARCCS_NOT_EXIST},
      {"PrinterQueryNext", ArcDB_PrinterQueryNext(s, &prt), ARCCS_FAILED},
      {"PrinterIdAdd", ArcDB_PrinterIdAdd(s, &prt, 1), ARCCS_FAILED},
      {"PrinterIdDelete", ArcDB_PrinterIdDelete(s, &prt, 1), ARCCS_NOT_EXIST},
      {"PrinterIdQuery", ArcDB_PrinterIdQuery(s, &prt, "1", &id), ARCCS_NOT_EXIST},
      {"PrinterIdQueryNext", ArcDB_PrinterIdQueryNext(s, &id), ARCCS_FAILED},
      {"PrinterOptionsAdd", ArcDB_PrinterOptionsAdd(s, &opts), ARCCS_FAILED},
      {"PrinterOptionsUpdate", ArcDB_PrinterOptionsUpdate(s, &opts), ARCCS_FAILED},
      {"PrinterOptionsDelete", ArcDB_PrinterOptionsDelete(s, 1, &opts), ARCCS_NOT_EXIST},
      {"PrinterOptionsQuery", ArcDB_PrinterOptionsQuery(s, "1", &opts), ARCCS_NOT_EXIST},
      {"PrinterOptionsQueryNext", ArcDB_PrinterOptionsQueryNext(s, &opts), ARCCS_FAILED},
      {"ApplDeletePrinter", ArcDB_ApplDeletePrinter(s, 1), ARCCS_NOT_EXIST},
      {"BannerAdd", ArcDB_BannerAdd(s, &ban), ARCCS_FAILED},
      {"BannerUpdate", ArcDB_BannerUpdate(s, &ban), ARCCS_FAILED},
      {"BannerDelete", ArcDB_BannerDelete(s, 1), ARCCS_FAILED},
      {"BannerQuery", ArcDB_BannerQuery(s, 1, 1, &ban), ARCCS_FAILED},
      {"BannerQueryNext", ArcDB_BannerQueryNext(s, &ban), ARCCS_FAILED},
      {"BannerMappingAdd", ArcDB_BannerMappingAdd(s, 1, 1), ARCCS_FAILED},
      {"ReportAdd", ArcDB_ReportAdd(s, &rep), ARCCS_FAILED},
      {"ReportUpdate", ArcDB_ReportUpdate(s, &rep), ARCCS_FAILED},
      {"ReportDelete", ArcDB_ReportDelete(s, 1), ARCCS_FAILED},
      {"ReportQuery", ArcDB_ReportQuery(s, 1, 1, &rep), ARCCS_FAILED},
      {"ReportQueryNext", ArcDB_ReportQueryNext(s, &rep), ARCCS_FAILED},
      {"ReportMappingAdd", ArcDB_ReportMappingAdd(s, 1, 1), ARCCS_FAILED},
      {"SQLTblAdd", ArcDB_SQLTblAdd(s, 1, "x"), ARCCS_FAILED},
      {"BundleAdd", ArcDB_BundleAdd(s, &bun), ARCCS_FAILED},
      {"BundleUpdate", ArcDB_BundleUpdate(s, &bun), ARCCS_FAILED},
      {"BundleDelete", ArcDB_BundleDelete(s, 1), ARCCS_FAILED},
      {"BundleQuery", ArcDB_BundleQuery(s, 1, 1, &bun), ARCCS_FAILED},
      {"BundleQueryNext", ArcDB_BundleQueryNext(s, &bun), ARCCS_FAILED},
      {"BundleRefAdd", ArcDB_BundleRefAdd(s, 1, 1, 1), ARCCS_FAILED},
      {"BundleRefDelete", ArcDB_BundleRefDelete(s, 1), ARCCS_FAILED},
      {"ScheduleAdd", ArcDB_ScheduleAdd(s, &sch), ARCCS_FAILED},
      {"ScheduleUpdate", ArcDB_ScheduleUpdate(s, &sch), ARCCS_FAILED},
      {"ScheduleDelete", ArcDB_ScheduleDelete(s, 1), ARCCS_FAILED},
      {"ScheduleQuery", ArcDB_ScheduleQuery(s, 1, 1, &sch), ARCCS_FAILED},
      {"ScheduleQueryNext", ArcDB_ScheduleQueryNext(s, &sch), ARCCS_FAILED},
      {"DistributionAdd", ArcDB_DistributionAdd(s, &dist), ARCCS_FAILED},
      {"DistributionUpdate", ArcDB_DistributionUpdate(s, &dist), ARCCS_FAILED},
      {"DistributionDelete", ArcDB_DistributionDelete(s, 1), ARCCS_FAILED},
      {"DistributionQuery", ArcDB_DistributionQuery(s, 1, &dist), ARCCS_FAILED},
      {"DistributionQueryNext", ArcDB_DistributionQueryNext(s, &dist), ARCCS_FAILED},
      {"DistrQueueQuery", ArcDB_DistrQueueQuery(s, 1, 1, &sid, &op), ARCCS_FAILED},
      {"DistrRecipientMapAdd", ArcDB_DistrRecipientMapAdd(s, &dist), ARCCS_FAILED},
      {"DistrRecipientMapDelete", ArcDB_DistrRecipientMapDelete(s, 1, 1), ARCCS_FAILED},
      {"RDSystemGetInfo", ArcDB_RDSystemGetInfo(s, &rdo), ARCCS_FAILED},
      {"RDSystemUpdate", ArcDB_RDSystemUpdate(s, &rdo), ARCCS_FAILED},
      {"GetNextRDId", ArcDB_GetNextRDId(s, &id), ARCCS_FAILED},
      {"RDLoadAdd", ArcDB_RDLoadAdd(s, 1, 0, 1, "1FAA"), ARCCS_FAILED},
      {"RDLoadDelete", ArcDB_RDLoadDelete(s, "1FAA", 0), ARCCS_FAILED},
      {"RDLoadQuery", ArcDB_RDLoadQuery(s, 1, 0, &rdl), ARCCS_FAILED},
      {"RDLoadQueryNext", ArcDB_RDLoadQueryNext(s, &rdl), ARCCS_FAILED},
      {"RDExecuteTblAdd", ArcDB_RDExecuteTblAdd(s, 1, 1, 0, 0, 0), ARCCS_FAILED},
      {"RDExecuteTblUpdate", ArcDB_RDExecuteTblUpdate(s, 1, 1, 0, 0, 0), ARCCS_FAILED},
      {"RDExecuteTblQuery", ArcDB_RDExecuteTblQuery(s, 0, &rds), ARCCS_FAILED},
      {"RDExecuteTblQueryNext", ArcDB_RDExecuteTblQueryNext(s, &rds), ARCCS_FAILED},
      {"RDExecuteTblDelete", ArcDB_RDExecuteTblDelete(s, 1), ARCCS_FAILED},
      {"RDUserGroupDeleteAll", ArcDB_RDUserGroupDeleteAll(s, 1), ARCCS_FAILED},
      {"RDCheck_IsUsedInReportDef", ArcDB_RDCheck_IsUsedInReportDef(s, 1, 0, nullptr),
       ARCCS_FAILED},
      {"GetRecipInfoByDistributionID",
       ArcDB_GetRecipInfoByDistributionID(s, 1) == nullptr ? ARCCS_OKAY : ARCCS_FAILED, ARCCS_OKAY},
      {"Commit", ArcDB_Commit(s, ARCCS_EXISTS, "f", 1), ARCCS_EXISTS},
      {"Commit of a failure", ArcDB_Commit(s, ARCCS_FAILED, "f", 2), ARCCS_FAILED},
      {"Commit of success", ArcDB_Commit(s, ARCCS_OKAY, nullptr, 0), ARCCS_OKAY},
      {"GetDBMSVersion", ArcDB_GetDBMSVersion(s, nullptr), ARCCS_FAILED},
      {"FSInit", ArcDB_FSInit(0, nullptr), 0},
      {"FSTerm", ArcDB_FSTerm(), 0},
      {"CACHE_Delete of a pattern", ArcCACHE_Delete(s, nullptr, "ABC", "A*", &count), ARCSM_OKAY},
      {"CACHE_Delete without a store", ArcCACHE_Delete(s, nullptr, "ABC", "A1", &count),
       ARCSM_FAILED},
      {"CACHE_Expire", ArcCACHE_Expire(s, nullptr, 0, 0, 0, grp, obj, &when), ARCSM_FAILED},
      {"CACHE_ExpireCommit", ArcCACHE_ExpireCommit(s, nullptr), ARCSM_FAILED},
      {"CACHE_Migrate", ArcCACHE_Migrate(s, nullptr, 0, grp, obj, &nid, &nid, &when), ARCSM_FAILED},
      {"CACHE_MigrateCommit", ArcCACHE_MigrateCommit(s, nullptr, "ABC", "A1", 0, 0, 0, 1),
       ARCSM_FAILED},
      {"CACHE_Statistics", ArcCACHE_Statistics(s, nullptr, 1, 0), ARCSM_FAILED},
      {"CACHE_StoreAppend: no open object",
       ArcCACHE_StoreAppend(s, nullptr, "ABC", "A1", nullptr, nullptr, nullptr, nullptr, nullptr),
       ARCSM_NOT_EXIST},
      {"CACHE_StoreAppendCommit", ArcCACHE_StoreAppendCommit(s, nullptr, nullptr, 0), ARCSM_FAILED},
      {"CACHE_Validate", ArcCACHE_Validate(s, nullptr, grp), ARCSM_FAILED},
      {"CACHE_ValidateFailed", ArcCACHE_ValidateFailed(s, nullptr, "ABC"), ARCSM_FAILED},
      {"CACHE_Init without a start", ArcCACHE_Init(s, nullptr, nullptr), ARCSM_FAILED},
      {"SMS_Delete", ArcSMS_Delete(s, nullptr, "ag", "ABC", "A1", &count), ARCSM_OKAY},
      {"SMS_Store", ArcSMS_Store(s, nullptr, "ag", "ABC", "A1", "x", 1), ARCSM_FAILED},
      {"SMS_Support", ArcSMS_Support(s, nullptr, 0), ARCSM_FAILED},
      {"SMS_GetSMSVersion", ArcSMS_GetSMSVersion(s, nullptr), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, c.rc) << c.what;
  EXPECT_EQ(0u, count);
}

}  // namespace
