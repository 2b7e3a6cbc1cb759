// The local archive's frame: start and end, the names it derives from DIRECTORY, the
// counters, the verified write, the directory maker, and the lock that keeps an archive to
// one process and a process to one local request.
#include "frame.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arccs.h"
#include "arcdb.h"
#include "archive_fixture.h"
#include "arcos_scoped.h"
#include "arcprof.h"
#include "index_frame.h"

// Allocation failures on demand: with a countdown of n set, the allocation after the next n
// of this thread throws std::bad_alloc.
namespace {
// A value of -1 means that no failure is due. Being per thread, the countdown cannot hit an
// allocation made by another thread.
thread_local long fail_countdown = -1;
}  // namespace

// This replaces the allocation of the whole test program, array forms included, since those call
// it by default. With a countdown of 2, two allocations succeed and the third throws.
void* operator new(std::size_t size) {
  if (fail_countdown == 0) {
    // The countdown is switched off before the throw, so only one allocation fails and the code
    // that handles the failure can allocate again. It also lets a test see afterwards that the
    // failure took place.
    fail_countdown = -1;
    throw std::bad_alloc();
  }
  if (fail_countdown > 0) --fail_countdown;
  // malloc may answer null for a size of 0, but operator new has to return a real pointer, so at
  // least one byte is asked for.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
// What the replaced allocation takes from malloc goes back to free, which the compiler, seeing
// only the delete inlined, takes for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call the sized form instead of the plain one, so both have to end in free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using vektest::ArchiveLayout;
using vektest::LocalServer;
using vektest::PreparedArchive;

// Values come back without the quotes they are stored in, so this cannot show how a value was
// written; RawLine does that.
std::string Get(const std::string& file, const char* section, const char* key) {
  char buf[256];
  ArcPROF_GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
  return buf;
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The raw line of `key` in `file`, to see how a value was stored.
std::string RawLine(const std::string& file, const std::string& key) {
  // The added line break lets a key on the very first line match. Searching for the break as well
  // as the key keeps "ID" from matching inside "CDID". Sections are not looked at, so the first
  // such key in the file counts.
  const std::string text = "\n" + ReadAll(file);
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "<none>";
  // The search starts behind the line break that was matched. When the last line has no line end,
  // the length comes out far too large and substr cuts it at the end of the text.
  const size_t end = text.find_first_of("\r\n", at + 1);
  return text.substr(at + 1, end - at - 1);
}

// The archive's 22 table files, in the order the archive names them.
constexpr const char* kTableNames[] = {
    "ag",       "ag2fol", "agfld",    "agfldal", "agperms",  "ann",   "app",  "appusr",
    "folagapp", "folfld", "folfldus", "fol",     "folperms", "group", "note", "res",
    "seg",      "snode",  "ss",       "system",  "ugid",     "user"};
static_assert(std::size(kTableNames) == 22);

TEST(Frame, TwoStartsAndShutdownsDeriveTheSameNames) {
  PreparedArchive a;
  // DIRECTORY may list several directories separated by commas. All names are derived from the
  // first one, and the second here does not even exist.
  LocalServer s(a.Dir() + ",/elsewhere/second");
  // The second round shows that a shutdown leaves nothing behind that would change the names of
  // the next start.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(s.get())) << round;
    const std::string base = a.Dir() + "/";
    EXPECT_EQ(base, vek::sadb::BaseDir());
    const std::vector<std::string> dirs = {vek::sadb::DataDir(), vek::sadb::FixedViewDir(),
                                           vek::sadb::ViewDir(), vek::sadb::IndexDir(),
                                           vek::sadb::LoadDir(), vek::sadb::NoteDir(),
                                           vek::sadb::TableDir()};
    // The view directory appears twice because both view calls lead to the same place.
    EXPECT_EQ(
        (std::vector<std::string>{base + "data/", base + "view/", base + "view/", base + "index/",
                                  base + "load/", base + "note/", base + "table/"}),
        dirs);
    EXPECT_EQ(base + "index/", vek::sadb::CurrentIndexFrame().index_dir);
    std::vector<std::string> tables;
    for (const char* t : kTableNames) tables.push_back(base + "table/" + t + ".tbl");
    EXPECT_EQ(tables, vek::sadb::TableFiles());
    for (const char* t : kTableNames) {
      EXPECT_EQ(base + "table/" + t + ".tbl", vek::sadb::TableFile(t));
    }
    // A name that is not one of the tables gives an empty string, not a path made up from it.
    EXPECT_EQ("", vek::sadb::TableFile("nosuch"));
    EXPECT_EQ(850u, vek::sadb::SystemCodepage());
    EXPECT_EQ(nullptr, vek::sadb::DbHandle(s.get()));
    // Init runs first, being the argument, and Term passes its answer on, so a failure in either
    // would show here.
    EXPECT_EQ(ARCCS_OKAY, ArcDB_Term(s.get(), ArcDB_Init(s.get())));
    EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(s.get()));
    EXPECT_EQ("", vek::sadb::TableFile("system")) << round;
    EXPECT_EQ("", vek::sadb::TableDir()) << round;
    EXPECT_TRUE(vek::sadb::TableFiles().empty()) << round;
    EXPECT_EQ("", vek::sadb::CurrentIndexFrame().index_dir);
  }
}

TEST(Frame, ABaseEndingInSlashStaysAsItIs) {
  PreparedArchive a;
  // The base already ends in a slash and must not get a second one, or the comparison of the table
  // path below would fail.
  LocalServer s(a.Dir() + "/");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(s.get()));
  EXPECT_EQ(a.Dir() + "/table/ag.tbl", vek::sadb::TableFile("ag"));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(s.get()));
}

TEST(Frame, TheDatabaseNamesNoCodePage) {
  PreparedArchive a;
  LocalServer s(a.Dir());
  ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(s.get()));
  ASSERT_EQ(850u, vek::sadb::SystemCodepage());
  // The value set beforehand shows that the 0 is really written by the call, although the system
  // table names code page 850.
  uint32_t cp = 99;
  EXPECT_EQ(ARCCS_OKAY, ArcDB_GetCodePage(s.get(), &cp));
  EXPECT_EQ(0u, cp);
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(s.get()));
}

// True when another open file description takes the lock on the archive's table directory
// at once (or there is no table directory to lock).
bool Unlocked(const std::string& dir) {
  // A flock lock belongs to the open file description, not to the process. A second open in this
  // same process therefore conflicts with the archive's lock just as one in another process would.
  vek::os::UniqueFd probe(::open((dir + "/table").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (probe.get() < 0) return true;
  // LOCK_NB makes the call answer at once. Without it the probe would wait for the holder, which
  // in these tests is the same process.
  if (::flock(probe.get(), LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(probe.get(), LOCK_UN);
  return true;
}

// It gives a start something to take over, so that a failed start can be seen to have dropped it
// again.
int Handler() { return 0; }

TEST(Frame, AFailedStartGivesEverythingBack) {
  struct Case {
    const char* what;
    std::string system;
    bool table_dir;
    std::string directory;  // "@" stands for the archive
    std::string volume;
    ArcCS rc;
  };
  // The starts fail at different points, some for want of a directory or key and the last one
  // because the volume file lists volume 2 and not volume 1. What must be given back is the same
  // in each case.
  const Case cases[] = {
      {"no DIRECTORY", "[SYSTEM]\nCODEPAGE=850\n", true, "", "", ARCCS_FAILED},
      {"no table directory", "", false, "@", "", ARCCS_FAILED},
      {"no CODEPAGE", "[SYSTEM]\nID=1\n", true, "@", "", ARCCS_FAILED},
      {"empty CODEPAGE", "[SYSTEM]\nCODEPAGE=\n", true, "@", "", ARCCS_FAILED},
      {"volume 1 is not there", "[SYSTEM]\nCODEPAGE=850\n", true, "@", "LABEL\n2\n", ARCCS_FAILED},
  };
  for (const Case& c : cases) {
    vektest::TestScratchDir dir("vek_arch_");
    if (c.table_dir) (void)dir.Write("table/system.tbl", c.system);
    if (!c.volume.empty()) (void)dir.Write("volume", c.volume);
    // The path of the scratch directory is only known inside the loop, so the table of cases
    // writes "@" for it.
    LocalServer s(c.directory == "@" ? dir.path() : c.directory);
    s.get()->msg_hndlr = Handler;
    EXPECT_EQ(c.rc, ArcDB_Startup(s.get())) << c.what;
    EXPECT_EQ("", vek::sadb::TableFile("system")) << c.what;
    EXPECT_EQ(nullptr, s.get()->con_info.u.local.pri_db) << c.what;
    EXPECT_EQ(nullptr, vek::sadb::LocalMessageHandler()) << c.what;
    // The failed archive is free for another process at once.
    EXPECT_TRUE(Unlocked(dir.path())) << c.what;
    // And this process may open another one.
    PreparedArchive other;
    // A process can have only one archive open, so this start would fail if the failed one were
    // still counted as open.
    LocalServer o(other.Dir());
    EXPECT_EQ(ARCCS_OKAY, ArcDB_Startup(o.get())) << c.what;
    EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(o.get())) << c.what;
  }
}

// Wherever in a start memory runs out, the start gives back what it took: the lock, the
// names, the server's handle and the message handler.
TEST(Frame, AStartThatRunsOutOfMemoryGivesEverythingBack) {
  ArchiveLayout layout;
  // With a volume file the start also sets up the server's handle, which then has to be given back
  // too.
  layout.volume = "LABEL\n1\n";
  PreparedArchive a(layout);
  LocalServer s(a.Dir());
  s.get()->msg_hndlr = Handler;
  int memory = 0;
  bool started = false;
  // Each round lets one more allocation succeed before the failure, so every allocation of the
  // start fails once in turn. The loop ends with the first start that succeeds, and the upper
  // limit keeps it from running forever. The same server is used throughout, so each failed start
  // must leave it fit for another try.
  for (long n = 0; n < 100000 && !started; ++n) {
    fail_countdown = n;
    const ArcCS rc = ArcDB_Startup(s.get());
    // The countdown reads -1 only if the failure was used up. Any other value means that the start
    // made no more than n allocations.
    const bool failed = fail_countdown == -1;
    // It must be off before the checks below, which allocate memory themselves.
    fail_countdown = -1;
    if (rc == ARCCS_OKAY) {
      started = true;
      break;
    }
    ASSERT_TRUE(failed) << n << ": a start without a failed allocation gives " << rc;
    // Where the profile reader meets the failure, a value is missing instead.
    ASSERT_TRUE(rc == ARCCS_MEMORY || rc == ARCCS_FAILED) << n << ": " << rc;
    // At least one round has to report ARCCS_MEMORY, which shows that the failures reach the start
    // and are not all turned into missing values.
    if (rc == ARCCS_MEMORY) ++memory;
    ASSERT_TRUE(Unlocked(a.Dir())) << n;
    ASSERT_EQ("", vek::sadb::TableFile("system")) << n;
    ASSERT_EQ(nullptr, s.get()->con_info.u.local.pri_db) << n;
    ASSERT_EQ(nullptr, vek::sadb::LocalMessageHandler()) << n;
  }
  ASSERT_TRUE(started);
  EXPECT_GT(memory, 0);
  EXPECT_FALSE(Unlocked(a.Dir()));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(s.get()));
  EXPECT_TRUE(Unlocked(a.Dir()));
}

// A nested start that fails leaves the archive to the start that has it open.
TEST(Frame, AFailedNestedStartLeavesTheOpenArchive) {
  // The failing start is for another archive. Its cleanup must touch neither the lock nor the
  // names, since both belong to the first start.
  PreparedArchive a;
  PreparedArchive b;
  LocalServer first(a.Dir(), "first");
  LocalServer other(b.Dir(), "other");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(first.get()));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_Startup(other.get()));
  EXPECT_FALSE(Unlocked(a.Dir()));
  EXPECT_EQ(a.Dir() + "/table/system.tbl", vek::sadb::TableFile("system"));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(first.get()));
  EXPECT_TRUE(Unlocked(a.Dir()));
}

// The handler is a plain function without a context of its own, so its count and answer live here
// and are set again for each case.
int asked = 0;
int answer = 0;
int Ask(ArcLocalMessage, const char*, const char*, const char*, int32_t) {
  ++asked;
  return answer;
}

TEST(Frame, TheVolumeLabelIsCheckedAtEveryInit) {
  struct Case {
    const char* what;
    std::string volume;
    bool handler;
    int answer;
    ArcCS rc;
    int asked;
  };
  // When volume 1 is not listed, the outcome depends on the handler: without one the start fails,
  // and with one it is asked once, where an answer of 1 ends the start with ARCCS_CANCEL.
  const Case cases[] = {
      {"label and volume 1", "LABEL\n1\n", false, 0, ARCCS_OKAY, 0},
      {"volume 1 missing, no handler", "LABEL\n2\n", false, 0, ARCCS_FAILED, 0},
      {"volume 1 missing, the user gives up", "LABEL\n2\n", true, 1, ARCCS_CANCEL, 1},
  };
  for (const Case& c : cases) {
    ArchiveLayout layout;
    layout.volume = c.volume;
    PreparedArchive a(layout);
    LocalServer s(a.Dir());
    if (c.handler) s.get()->con_info.u.local.local_msg_hndlr = Ask;
    asked = 0;
    answer = c.answer;
    EXPECT_EQ(c.rc, ArcDB_Startup(s.get())) << c.what;
    EXPECT_EQ(c.asked, asked) << c.what;
    // Only a start that succeeded is shut down; a failed one has already given everything back.
    // The handle must be gone in both cases, which the check after this block covers.
    if (c.rc == ARCCS_OKAY) {
      ASSERT_NE(nullptr, vek::sadb::DbHandle(s.get()));
      EXPECT_EQ("LABEL", vek::sadb::DbHandle(s.get())->setName) << c.what;
      EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(s.get()));
    }
    EXPECT_EQ(nullptr, s.get()->con_info.u.local.pri_db) << c.what;
  }
}

// One open archive for the counter tests.
class Counters : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(srvr_.get())); }
  void TearDown() override { ArcDB_Shutdown(srvr_.get()); }
  // A null value removes the key. The key must exist then, because removing one that is not there
  // answers non-zero and fails the ASSERT.
  void SetSystem(const char* key, const char* value) {
    ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("SYSTEM", key, value, sys_.c_str()));
  }
  void SetGroup(const char* key, const char* value) {
    // Removing a key that is not there answers non-zero.
    const int rc = ArcPROF_WritePrivateProfileString("5000", key, value, ag_.c_str());
    if (value != nullptr) {
      ASSERT_EQ(0, rc);
    }
  }
  // The server and the two paths below are made from this member, so it has to stay first.
  PreparedArchive archive_;
  LocalServer srvr_{archive_.Dir()};
  std::string sys_ = archive_.Table("system");
  std::string ag_ = archive_.Table("ag");
};

TEST_F(Counters, SystemIdsHandOutTheStoredValue) {
  using Next = ArcCS (*)(ArcServer*, int32_t*);
  struct Case {
    const char* what;
    Next next;
    const char* key;
    const char* stored;  // null: the key is missing
    ArcCS rc;
    int32_t handed;
    const char* after;
  };
  // The stored value is the one handed out, and the next one is written back: "100" gives 100 and
  // leaves "101". Five kinds of id share the key ID, so they never get the same number, while CDID
  // counts apart. The largest 32-bit value is refused, as there is no next one to store.
  const Case cases[] = {
      {"agid", ArcDB_GetNextAgid, "ID", "100", ARCCS_OKAY, 100, "101"},
      {"aid", ArcDB_GetNextAid, "ID", "101", ARCCS_OKAY, 101, "102"},
      {"fid", ArcDB_GetNextFid, "ID", "7", ARCCS_OKAY, 7, "8"},
      {"pid", ArcDB_GetNextPid, "ID", "-2", ARCCS_OKAY, -2, "-1"},
      {"sid", ArcDB_GetNextSid, "ID", "0", ARCCS_OKAY, 0, "1"},
      {"cdid", ArcDB_GetNextCDId, "CDID", "41", ARCCS_OKAY, 41, "42"},
      {"missing", ArcDB_GetNextAgid, "ID", nullptr, ARCCS_FAILED, 0, "<none>"},
      {"empty", ArcDB_GetNextCDId, "CDID", "", ARCCS_FAILED, 0, ""},
      {"exhausted", ArcDB_GetNextAgid, "ID", "2147483647", ARCCS_FAILED, 0, "2147483647"},
  };
  for (const Case& c : cases) {
    SetSystem(c.key, c.stored);
    // The odd start value shows that a failed call sets the id to 0 and does not leave it as it
    // was.
    int32_t id = -99;
    EXPECT_EQ(c.rc, c.next(srvr_.get(), &id)) << c.what;
    EXPECT_EQ(c.handed, id) << c.what;
    EXPECT_EQ(c.after, Get(sys_, "SYSTEM", c.key)) << c.what;
  }
  SetSystem("ID", "5");
  int32_t id = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcDB_GetNextAgid(srvr_.get(), &id));
  // The raw line shows that the new value is stored in quotes, which reading it through the
  // profile calls would hide.
  EXPECT_EQ("ID=\"6\"", RawLine(sys_, "ID"));
}

TEST_F(Counters, NodeIdsAreSixteenBits) {
  // Unlike the other counters, this one wraps: 32767 is handed out and -32768 stored as the next.
  // A missing or empty value still fails.
  const struct {
    const char* what;
    const char* stored;  // null: the key is missing
    ArcCS rc;
    ArcNid handed;
    const char* after;
  } cases[] = {
      {"next", "5", ARCCS_OKAY, 5, "6"},       {"wraps", "32767", ARCCS_OKAY, 32767, "-32768"},
      {"negative", "-1", ARCCS_OKAY, -1, "0"}, {"missing", nullptr, ARCCS_FAILED, 0, "<none>"},
      {"empty", "", ARCCS_FAILED, 0, ""},
  };
  for (const auto& c : cases) {
    SetSystem("NID", c.stored);
    ArcNid nid = 99;
    EXPECT_EQ(c.rc, ArcDB_GetNextNid(srvr_.get(), &nid)) << c.what;
    EXPECT_EQ(c.handed, nid) << c.what;
    EXPECT_EQ(c.after, Get(sys_, "SYSTEM", "NID")) << c.what;
  }
}

// The counters run in a child process that may not write the table files (running as
// another user where this process may write anything), and reports the answer and the id.
struct ChildAnswer {
  // Both stay -1 unless the child reports, so a failed pipe, fork or child can be told from an
  // answer.
  int32_t rc = -1;
  int32_t id = -1;
};
// The function runs in a forked copy. What it changes in memory is lost with the child, and only
// the two numbers come back through the pipe; changes to files are real.
template <typename Fn>
ChildAnswer AsAnotherUser(Fn fn) {
  ChildAnswer answer;
  int fds[2];
  if (::pipe(fds) != 0) return answer;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Root may write whatever the permission bits say, so it has to be given up. The group goes
    // first, because without root the process could no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    // The child leaves through _exit below, so neither destructors nor exit handlers of the test
    // run a second time in it.
    const ChildAnswer got = fn();
    const int32_t out[2] = {got.rc, got.id};
    ::_exit(::write(fds[1], out, sizeof out) == static_cast<ssize_t>(sizeof out) ? 0 : 1);
  }
  ::close(fds[1]);
  int32_t in[2];
  // The parent has closed its write end by now, so a child that dies without reporting ends this
  // read instead of blocking it.
  if (pid > 0 && ::read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in)) {
    answer = {in[0], in[1]};
  }
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return answer;
}

TEST_F(Counters, AWriteThatFailsHandsOutNothing) {
  using Next = ArcCS (*)(ArcServer*, int32_t*);
  struct Case {
    const char* what;
    Next next;
    const std::string* file;
    const char* section;
    const char* key;
  };
  // The two group counters need a group id as well. Lambdas without captures fix it at 5000 and
  // still convert to the common function type.
  const Case cases[] = {
      {"agid", ArcDB_GetNextAgid, &sys_, "SYSTEM", "ID"},
      {"sid", ArcDB_GetNextSid, &sys_, "SYSTEM", "ID"},
      {"cdid", ArcDB_GetNextCDId, &sys_, "SYSTEM", "CDID"},
      {"rid", [](ArcServer* s, int32_t* n) { return ArcDB_GetNextAgRid(s, 5000, n); }, &ag_, "5000",
       "RESGRP"},
      {"segment", [](ArcServer* s, int32_t* n) { return ArcDB_GetNextAgSegId(s, 5000, n); }, &ag_,
       "5000", "SEG_ID"},
  };
  // Both counters get a stored value first, so an unchanged file can be told from one in which the
  // key was never there.
  SetGroup("RESGRP", "3");
  SetGroup("SEG_ID", "4");
  // Readable to all, writable to none but a privileged user.
  const std::string table = archive_.Dir() + "/table";
  ASSERT_EQ(0, ::chmod(archive_.Dir().c_str(), 0755));
  ASSERT_EQ(0, ::chmod(sys_.c_str(), 0444));
  ASSERT_EQ(0, ::chmod(ag_.c_str(), 0444));
  // The directory is closed to writing as well, since read-only files could otherwise still be
  // replaced by new ones.
  ASSERT_EQ(0, ::chmod(table.c_str(), 0555));
  for (const Case& c : cases) {
    const std::string before = Get(*c.file, c.section, c.key);
    // The answer -2 would mean that the child could not even read the counter, which would
    // otherwise look like the failure being tested.
    const ChildAnswer got = AsAnotherUser([&] {
      // The child reads the counter: what fails is the write.
      if (Get(*c.file, c.section, c.key) != before) return ChildAnswer{-2, -2};
      int32_t id = -99;
      const ArcCS rc = c.next(srvr_.get(), &id);
      return ChildAnswer{rc, id};
    });
    EXPECT_EQ(ARCCS_FAILED, got.rc) << c.what;
    EXPECT_EQ(0, got.id) << c.what;
    EXPECT_EQ(before, Get(*c.file, c.section, c.key)) << c.what;
  }
  // The directory is made writable again so that the archive can be cleaned up after the test.
  ASSERT_EQ(0, ::chmod(table.c_str(), 0755));
}

TEST_F(Counters, GroupTableNamesRunLikeAnOdometer) {
  // The leftmost letter runs fastest: "AAB" is followed by "BAB". After Z a letter returns to A
  // and the next one moves, so "ZZA" is followed by "AAB" and "ZAAAAAAA" by "ABAAAAAA".
  const struct {
    const char* stored;
    ArcCS rc;
    const char* handed;
    const char* after;
  } cases[] = {
      {"AAB", ARCCS_OKAY, "AAB", "BAB"},
      {"ZZA", ARCCS_OKAY, "ZZA", "AAB"},
      {"ZAAAAAAA", ARCCS_OKAY, "ZAAAAAAA", "ABAAAAAA"},
      // The last name: a wrap would hand out a table name in use.
      {"ZZZ", ARCCS_FAILED, "", "ZZZ"},
      {"", ARCCS_FAILED, "", ""},
  };
  for (const auto& c : cases) {
    SetSystem("NAME", c.stored);
    // The buffer holds the longest name used, eight letters, and its terminator.
    char name[9] = "x";
    EXPECT_EQ(c.rc, ArcDB_GetNextAgName(srvr_.get(), name)) << c.stored;
    EXPECT_STREQ(c.handed, name) << c.stored;
    EXPECT_EQ(c.after, Get(sys_, "SYSTEM", "NAME")) << c.stored;
  }
}

TEST_F(Counters, LoadNamesCarryIntoTheirSuffix) {
  // The name is the number followed by the suffix. After 999999 the number returns to 1 and the
  // suffix moves on from its left letter. A letter that passes Z returns to F, not to A, so "ZAA"
  // becomes "FBA" and "ZZA" becomes "FFB". "ZZZ" at 999999 is the end. A missing number starts at
  // 1 with "FAA", but an empty one fails, as does a suffix of two letters.
  const struct {
    const char* number;  // null: missing
    const char* suffix;
    ArcCS rc;
    const char* handed;
    const char* number_after;
    const char* suffix_after;
  } cases[] = {
      {nullptr, nullptr, ARCCS_OKAY, "1FAA", "2", "<none>"},
      {"12", "FAA", ARCCS_OKAY, "12FAA", "13", "FAA"},
      {"999999", "FAA", ARCCS_OKAY, "999999FAA", "1", "GAA"},
      {"999999", "ZAA", ARCCS_OKAY, "999999ZAA", "1", "FBA"},
      {"999999", "ZZA", ARCCS_OKAY, "999999ZZA", "1", "FFB"},
      {"999999", "ZZZ", ARCCS_FAILED, "", "999999", "ZZZ"},
      {"5", "FA", ARCCS_FAILED, "", "5", "FA"},
      {"", "FAA", ARCCS_FAILED, "", "", "FAA"},
  };
  for (const auto& c : cases) {
    // Both keys are set or removed in every case, so nothing carries over from the case before.
    SetGroup("LOAD_ID", c.number);
    SetGroup("LOAD_ID_SUFFIX", c.suffix);
    char name[12] = "x";
    EXPECT_EQ(c.rc, ArcDB_GetNextAgLoadId(srvr_.get(), 5000, name)) << c.handed;
    EXPECT_STREQ(c.handed, name);
    EXPECT_EQ(c.number_after, Get(ag_, "5000", "LOAD_ID")) << c.handed;
    EXPECT_EQ(c.suffix_after, Get(ag_, "5000", "LOAD_ID_SUFFIX")) << c.handed;
  }
}

TEST_F(Counters, ResourceAndSegmentNumbersOfAGroup) {
  using Next = ArcCS (*)(ArcServer*, ArcAgid, int32_t*);
  struct Case {
    const char* what;
    Next next;
    const char* key;
    const char* stored;  // null: the key is missing
    ArcCS rc;
    int32_t handed;
    const char* after;
  };
  // A missing key starts the count at 1, where the system counters fail. The last number handed
  // out is 2147483646, since 2147483647 has no next value. Text outside the 32-bit range is
  // neither clamped nor wrapped: the call fails and the file keeps it.
  const Case cases[] = {
      {"rid from the start", ArcDB_GetNextAgRid, "RESGRP", nullptr, ARCCS_OKAY, 1, "2"},
      {"rid", ArcDB_GetNextAgRid, "RESGRP", "41", ARCCS_OKAY, 41, "42"},
      {"rid exhausted", ArcDB_GetNextAgRid, "RESGRP", "2147483647", ARCCS_FAILED, 0, "2147483647"},
      {"rid past the range", ArcDB_GetNextAgRid, "RESGRP", "2147483648", ARCCS_FAILED, 0,
       "2147483648"},
      {"rid below the range", ArcDB_GetNextAgRid, "RESGRP", "-2147483649", ARCCS_FAILED, 0,
       "-2147483649"},
      {"rid empty", ArcDB_GetNextAgRid, "RESGRP", "", ARCCS_FAILED, 0, ""},
      {"segment from the start", ArcDB_GetNextAgSegId, "SEG_ID", nullptr, ARCCS_OKAY, 1, "2"},
      {"segment", ArcDB_GetNextAgSegId, "SEG_ID", "2147483646", ARCCS_OKAY, 2147483646,
       "2147483647"},
      {"segment exhausted", ArcDB_GetNextAgSegId, "SEG_ID", "2147483647", ARCCS_FAILED, 0,
       "2147483647"},
  };
  for (const Case& c : cases) {
    SetGroup(c.key, c.stored);
    int32_t n = -99;
    EXPECT_EQ(c.rc, c.next(srvr_.get(), 5000, &n)) << c.what;
    EXPECT_EQ(c.handed, n) << c.what;
    EXPECT_EQ(c.after, Get(ag_, "5000", c.key)) << c.what;
  }
  // A group without a section of its own starts both at 1.
  ArcRid rid = 0;
  // The write creates the section, so the group's next number is already stored afterwards.
  EXPECT_EQ(ARCCS_OKAY, ArcDB_GetNextAgRid(srvr_.get(), 77, &rid));
  EXPECT_EQ(1, rid);
  EXPECT_EQ("2", Get(ag_, "77", "RESGRP"));
}

TEST(VerifiedWrite, StoresInQuotesAndReadsBack) {
  vektest::TestScratchDir dir;
  const std::string file = dir.File("t.tbl");
  (void)dir.Write("t.tbl", "[S]\r\nGONE=1\r\n");
  // A value that already has quotes is not given a second pair. For the entry "D=1" the line
  // written is D=1="abc", which reads back as entry D with the value 1="abc". The check then does
  // not find the entry it wrote and answers ARCCS_READ_ONLY.
  const struct {
    const char* what;
    const char* entry;
    const char* value;
    const char* file;  // null: the table file
    ArcCS rc;
    const char* line;
  } cases[] = {
      {"plain", "A", "abc", nullptr, ARCCS_OKAY, "A=\"abc\""},
      {"quoted", "B", "\"q r\"", nullptr, ARCCS_OKAY, "B=\"q r\""},
      {"empty", "C", "", nullptr, ARCCS_OKAY, "C="},
      {"null deletes", "GONE", nullptr, nullptr, ARCCS_OKAY, "<none>"},
      // An entry holding "=" is written, but reads back as another entry's.
      {"not taken", "D=1", "abc", nullptr, ARCCS_READ_ONLY, "D=1=\"abc\""},
      {"not written", "E", "abc", "dir", ARCCS_FAILED, "<none>"},
  };
  // A directory in place of a table file makes the write itself fail. The line is still looked up
  // in t.tbl, so nothing may have appeared there.
  ASSERT_EQ(0, ::mkdir(dir.File("dir").c_str(), 0700));
  for (const auto& c : cases) {
    const std::string target = c.file == nullptr ? file : dir.File(c.file);
    EXPECT_EQ(c.rc, CheckWritePrivateProfileString("S", c.entry, c.value, target.c_str()))
        << c.what;
    EXPECT_EQ(c.line, RawLine(file, c.entry)) << c.what;
  }
}

TEST(MakeDirs, CreatesTheMissingDirectoriesOfAPath) {
  vektest::TestScratchDir dir;
  const std::string d = dir.path();
  ASSERT_EQ(0, ::mkdir((d + "/have").c_str(), 0700));
  // The last part of a path is taken as the file and is never made. Only directories really
  // created count: "//e/./f/file" gives 2, as the extra slash and the dot add nothing.
  const struct {
    const char* what;
    std::string path;
    int err;
    int made;
    const char* exists;  // relative to the scratch directory
  } cases[] = {
      {"two levels", d + "/a/b/file", ENOENT, 2, "a/b"},
      {"one exists", d + "/have/c/file", ENOENT, 1, "have/c"},
      {"doubled and dot slashes", d + "//e/./f/file", ENOENT, 2, "e/f"},
      {"only after ENOENT", d + "/g/file", EACCES, 0, nullptr},
      {"the file is never made", d + "/h", ENOENT, 0, nullptr},
  };
  for (const auto& c : cases) {
    // The call reads errno as the reason an earlier open failed and acts only on ENOENT, so it is
    // set directly before the call, where nothing can change it.
    errno = c.err;
    EXPECT_EQ(c.made, makeDirs(c.path.c_str())) << c.what;
    if (c.exists != nullptr) {
      struct stat st {};
      ASSERT_EQ(0, ::stat(dir.File(c.exists).c_str(), &st)) << c.what;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
      // The new directories give the owner full access, the group reading and searching, and
      // others nothing.
      EXPECT_EQ(0750u, st.st_mode & 0777 & ~0u) << c.what;
    }
  }
  struct stat st {};
  // The two cases that made nothing are checked here, because the loop only looks at paths that
  // should exist.
  EXPECT_NE(0, ::stat((d + "/h").c_str(), &st));
  EXPECT_NE(0, ::stat((d + "/g").c_str(), &st));
}

// A level that may not be made is passed over and the walk goes on; any failure but a
// level that exists, may not be made or is missing ends it.
TEST(MakeDirs, PassesOverWhatItMayNotMakeAndStopsAtOtherFailures) {
  vektest::TestScratchDir dir;
  const std::string d = dir.path();
  ASSERT_TRUE(dir.Write("plain", "a file"));
  // Nobody may write in this directory, but root would get past that, so the walk runs in the
  // child as another user.
  ASSERT_EQ(0, ::mkdir((d + "/ro").c_str(), 0555));
  // The child has to be able to enter the scratch directory, or every case would end there.
  ASSERT_EQ(0, ::chmod(d.c_str(), 0755));
  const struct {
    const char* what;
    std::string path;
    int made;
    int err_after;  // the failure the walk ended with
    const char* missing;
  } cases[] = {
      // "ro/x" may not be made (EACCES): the walk goes on to "ro/x/y", which is missing.
      {"EACCES is passed over", d + "/ro/x/y/file", 0, ENOENT, "ro/x"},
      // "plain/x" lies under a file (ENOTDIR): the walk ends there.
      {"ENOTDIR stops the walk", d + "/plain/x/y/file", 0, ENOTDIR, "plain/x"},
  };
  for (const auto& c : cases) {
    const ChildAnswer got = AsAnotherUser([&] {
      // errno is set inside the child, right before the call that depends on it.
      errno = ENOENT;
      const int made = makeDirs(c.path.c_str());
      // The answer is reused for other numbers here: rc carries the count of directories made and
      // id the errno that ended the walk. It is read at once, before another call can change it.
      return ChildAnswer{made, errno};
    });
    EXPECT_EQ(c.made, got.rc) << c.what;
    EXPECT_EQ(c.err_after, got.id) << c.what;
    struct stat st {};
    EXPECT_NE(0, ::stat(dir.File(c.missing).c_str(), &st)) << c.what;
  }
  // Write permission comes back so that the scratch directory can be removed.
  ASSERT_EQ(0, ::chmod((d + "/ro").c_str(), 0755));
}

// ---- One archive, one request at a time ---------------------------------------------------

TEST(ArchiveLock, ANestedStartSharesAndAnotherArchiveFails) {
  PreparedArchive a;
  PreparedArchive b;
  LocalServer first(a.Dir(), "first");
  // The trailing slash makes the text differ but not the archive, so this start must share the
  // first one and not be refused.
  LocalServer second(a.Dir() + "/", "second");
  LocalServer other(b.Dir(), "other");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(first.get()));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Startup(second.get()));
  EXPECT_EQ(ARCCS_FAILED, ArcDB_Startup(other.get()));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(second.get()));
  // The first start still has it open.
  EXPECT_EQ(a.Dir() + "/table/system.tbl", vek::sadb::TableFile("system"));
  // The probe is a separate open of the table directory, so it meets the archive's lock even
  // inside this process. It fails while the first start is open and succeeds after the last
  // shutdown.
  vek::os::UniqueFd probe(::open((a.Dir() + "/table").c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_NE(0, ::flock(probe.get(), LOCK_EX | LOCK_NB));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(first.get()));
  EXPECT_EQ(0, ::flock(probe.get(), LOCK_EX | LOCK_NB));
  probe.Reset();
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Startup(other.get()));
  EXPECT_EQ(ARCCS_OKAY, ArcDB_Shutdown(other.get()));
}

// Takes `n` ids through the request bracket, each in a request of its own.
std::vector<int32_t> TakeIds(const std::string& dir, const char* name, int n) {
  LocalServer s(dir, name);
  std::vector<int32_t> ids;
  for (int i = 0; i < n; ++i) {
    // If the request cannot begin, the list so far is returned. Callers notice that by its length.
    if (ArcCS_Startup(s.get()) != ARCCS_OKAY) return ids;
    int32_t id = 0;
    ArcCS rc = ArcDB_Init(s.get());
    // Term follows only an Init that succeeded, while the shutdown below follows every startup.
    // The id counts only if the whole request ended well.
    if (rc == ARCCS_OKAY) rc = ArcDB_Term(s.get(), ArcDB_GetNextAgid(s.get(), &id));
    if (ArcCS_Shutdown(s.get(), rc) == ARCCS_OKAY) ids.push_back(id);
  }
  return ids;
}

TEST(ArchiveLock, ThreadsAndProcessesHandOutEveryIdOnce) {
  PreparedArchive a;
  constexpr int kChildren = 3;
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<pid_t> pids;
  std::vector<int> reads;
  // The children are forked before this test starts any thread. A fork copies only the calling
  // thread, so a lock held by another one would stay locked in the child forever.
  for (int c = 0; c < kChildren; ++c) {
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      const std::vector<int32_t> ids = TakeIds(a.Dir(), "child", kEach);
      // Twenty-five ids are 100 bytes, which fits into a pipe, so a child can write them and leave
      // although the parent reads them only after its own threads have finished.
      const ssize_t want = static_cast<ssize_t>(ids.size() * sizeof(int32_t));
      const bool ok = ::write(fds[1], ids.data(), ids.size() * sizeof(int32_t)) == want;
      ::_exit(ok && ids.size() == kEach ? 0 : 1);
    }
    ::close(fds[1]);
    pids.push_back(pid);
    reads.push_back(fds[0]);
  }
  // The list has its full size before the threads start and each thread writes only its own
  // element, so no lock is needed.
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] { taken[t] = TakeIds(a.Dir(), "thread", kEach); });
  }
  for (std::thread& t : threads) t.join();

  // A multiset keeps an id handed out twice, so the comparison with a plain set further down can
  // reveal it.
  std::multiset<int32_t> all;
  for (const auto& ids : taken) {
    EXPECT_EQ(static_cast<size_t>(kEach), ids.size());
    all.insert(ids.begin(), ids.end());
  }
  for (size_t c = 0; c < pids.size(); ++c) {
    // Reading stops when every write end of the pipe is closed. The parent closed its own before
    // the next fork, so no later child holds one open.
    int32_t id;
    while (::read(reads[c], &id, sizeof id) == static_cast<ssize_t>(sizeof id)) all.insert(id);
    ::close(reads[c]);
    int status = 0;
    ASSERT_EQ(pids[c], ::waitpid(pids[c], &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Seven takers of 25 ids make 175. With the first id at 100 and none given twice, the ids run
  // from 100 to 274 and the counter ends at 275.
  constexpr int kTotal = (kChildren + kThreads) * kEach;
  EXPECT_EQ(static_cast<size_t>(kTotal), all.size());
  EXPECT_EQ(std::set<int32_t>(all.begin(), all.end()).size(), all.size()) << "an id twice";
  EXPECT_EQ(100, *all.begin());
  EXPECT_EQ(std::to_string(100 + kTotal), Get(a.Table("system"), "SYSTEM", "ID"));
}

// A request that waits for the archive, and is cancelled meanwhile, ends with ARCCS_CANCEL.
TEST(ArchiveLock, AWaitingRequestEndsWhenCancelled) {
  PreparedArchive a;
  for (const bool other_process : {true, false}) {
    // Another process holds the archive (a lock on the table directory of its own), or
    // another thread of this one is inside a local request.
    vek::os::UniqueFd held;
    LocalServer holder(a.Dir(), "holder");
    if (other_process) {
      // A lock taken through another open of the directory blocks the archive just as one held by
      // another process would.
      held = vek::os::UniqueFd(::open((a.Dir() + "/table").c_str(), O_RDONLY | O_DIRECTORY));
      ASSERT_EQ(0, ::flock(held.get(), LOCK_EX));
    }
    // The two flags order the threads: the waiter starts only once the owner is inside its
    // request, and the owner stays there until the cancelled request has been checked.
    std::atomic<bool> inside{false};
    std::atomic<bool> leave{false};
    std::thread owner;
    if (!other_process) {
      owner = std::thread([&] {
        ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(holder.get()));
        inside = true;
        while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ArcCS_Shutdown(holder.get(), ARCCS_OKAY);
      });
      while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LocalServer waiter(a.Dir(), "waiter");
    // As long as this is -1 the start has not returned, which is how the test sees after the pause
    // that the request is really waiting.
    std::atomic<int> rc{-1};
    std::thread t([&] { rc = ArcCS_Startup(waiter.get()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(-1, rc.load()) << other_process;
    // The cancel comes from this thread while the other one is blocked in the start.
    ArcCS_Cancel(waiter.get());
    t.join();
    EXPECT_EQ(ARCCS_CANCEL, rc.load()) << other_process;
    // A cancelled start leaves no open request counted, so no shutdown belongs to it.
    EXPECT_EQ(0u, waiter.get()->con_info.u.local.cnt) << other_process;
    // The owner can be joined only after this, since it loops until the flag is set. In the round
    // with the lock there is no owner, and the reset below releases the archive instead.
    leave = true;
    if (owner.joinable()) owner.join();
    held.Reset();
    // The archive is free again afterwards.
    EXPECT_EQ(ARCCS_OKAY, ArcCS_Startup(waiter.get())) << other_process;
    EXPECT_EQ(ARCCS_OKAY, ArcCS_Shutdown(waiter.get(), ARCCS_OKAY)) << other_process;
  }
}

}  // namespace
