// The gateway's resource copies hung on client services' resource groups, and its locked
// file operations on the cache directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_cache.h"

namespace {

TEST(ResourceGroupExit, FreesTheCopyAndClearsTheWord) {
  auto* copy = static_cast<RESOURCE_GROUP*>(std::calloc(1, sizeof(RESOURCE_GROUP)));
  copy->pData = static_cast<char*>(std::malloc(16));
  std::memset(copy->pData, 'r', 16);
  copy->ulSize = 16;
  copy->compType = 'N';
  CsvResGrp group{copy, nullptr};
  CS_ResGrpDestructExit(&group);
  EXPECT_EQ(nullptr, group.pUserData);
  // A group without a copy, and no group at all, are left alone; a second call frees
  // nothing twice.
  CS_ResGrpDestructExit(&group);
  CS_ResGrpDestructExit(nullptr);
  auto* empty = static_cast<RESOURCE_GROUP*>(std::calloc(1, sizeof(RESOURCE_GROUP)));
  CsvResGrp no_data{empty, nullptr};
  CS_ResGrpDestructExit(&no_data);
  EXPECT_EQ(nullptr, no_data.pUserData);
}

}  // namespace

namespace {

// A CONFIG whose cache directory and lock file lie in a scratch directory, and a session.
struct CacheDir {
  vektest::TestScratchDir dir{"vek_cache_"};
  CONFIG cfg{};
  SESSION session{};
  CacheDir() {
    std::snprintf(cfg.szCacheDir, sizeof cfg.szCacheDir, "%s", dir.path().c_str());
    std::snprintf(cfg.szCgiLockFile, sizeof cfg.szCgiLockFile, "%s/vekweb.lck", dir.path().c_str());
    session.process_lock = -1;
  }
  std::string File(const char* name) const { return dir.File(name); }
};

// A file written again holds exactly the new bytes, whether they are fewer, as many or more.
TEST(CacheFileOps, RewriteHoldsOnlyTheNewBytes) {
  CacheDir c;
  const std::string path = c.File("b.srv");
  for (const std::string& data : {std::string(5000, 'a'), std::string("bb"), std::string("cc"),
                                  std::string(9000, 'd'), std::string("e\0f", 3)}) {
    ASSERT_TRUE(WriteDataToFile(&c.cfg, &c.session, path.c_str(), data.data(), data.size()));
    size_t size = 0;
    char* back = ReadDataFromFile(&c.cfg, &c.session, path.c_str(), nullptr, &size, false);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(data, std::string(back, size));
    std::free(back);
  }
}

// A write the file system stops half way (here the file-size limit) leaves no file behind,
// whether the file held more or fewer bytes before; a shorter rewrite within the limit holds
// just its own bytes.
TEST(CacheFileOps, AWriteStoppedHalfWayLeavesNoFile) {
  CacheDir c;
  struct Case {
    const char* name;
    size_t before;  // bytes the file holds already, 0 for none
    size_t length;
    bool written;
  };
  const Case cases[] = {
      {"new.srv", 0, 3000, false},
      {"longer.srv", 500, 3000, false},
      {"shorter.srv", 5000, 3000, false},
      {"cut.srv", 5000, 500, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = c.File(k.name);
    if (k.before > 0) {
      ASSERT_TRUE(c.dir.Write(k.name, std::string(k.before, 'o')));
    }
    const std::string data(k.length, 'n');
    struct rlimit saved {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    const bool ok = WriteDataToFile(&c.cfg, &c.session, path.c_str(), data.data(), data.size());
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &saved));
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(k.written, ok);
    size_t size = 0;
    char* back = ReadDataFromFile(&c.cfg, &c.session, path.c_str(), nullptr, &size, false);
    if (k.written) {
      ASSERT_NE(nullptr, back);
      EXPECT_EQ(data, std::string(back, size));
    } else {
      EXPECT_EQ(nullptr, back);
      EXPECT_NE(0, ::access(path.c_str(), F_OK));
    }
    std::free(back);
  }
}

TEST(CacheFileOps, WriteAndReadBackOwnerOnly) {
  CacheDir c;
  const std::string path = c.File("a.srv");
  const std::string data("state\0image", 11);
  ASSERT_TRUE(WriteDataToFile(&c.cfg, &c.session, path.c_str(), data.data(), data.size()));
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  time_t mtime = 0;
  size_t size = 0;
  char* back = ReadDataFromFile(&c.cfg, &c.session, path.c_str(), &mtime, &size, true);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(data, std::string(back, size));
  EXPECT_EQ(st.st_mtime, mtime);
  std::free(back);
  // The lock was released each time: the session holds no descriptor afterwards.
  EXPECT_EQ(-1, c.session.process_lock);
  EXPECT_TRUE(RemoveFile(&c.cfg, &c.session, path.c_str()));
  EXPECT_FALSE(RemoveFile(&c.cfg, &c.session, path.c_str()));
}

TEST(CacheFileOps, OnlyRegularFilesAndNeverThroughALink) {
  CacheDir c;
  const std::string target = c.File("target");
  ASSERT_TRUE(c.dir.Write("target", "owner's data"));
  const std::string link = c.File("link.srv");
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  ASSERT_EQ(0, ::mkdir(c.File("dir.srv").c_str(), 0700));
  ASSERT_TRUE(c.dir.Write("empty.srv", ""));
  size_t size = 99;
  for (const char* name : {"link.srv", "dir.srv", "empty.srv", "absent.srv"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr,
              ReadDataFromFile(&c.cfg, &c.session, c.File(name).c_str(), nullptr, &size, false));
    EXPECT_EQ(0u, size);
  }
  EXPECT_FALSE(WriteDataToFile(&c.cfg, &c.session, link.c_str(), "x", 1));
  EXPECT_FALSE(WriteDataToFile(&c.cfg, &c.session, c.File("dir.srv").c_str(), "x", 1));
  std::ifstream in(target);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("owner's data", kept);
  // A lock file that is a link is refused as well, and then no file operation runs.
  CacheDir d;
  ASSERT_EQ(0, ::symlink(target.c_str(), d.cfg.szCgiLockFile));
  EXPECT_FALSE(ProcessLock(&d.cfg, &d.session));
  EXPECT_FALSE(WriteDataToFile(&d.cfg, &d.session, d.File("x.srv").c_str(), "x", 1));
  EXPECT_NE(0, ::access(d.File("x.srv").c_str(), F_OK));
}

TEST(CacheFileOps, TheLockWaitsForAnotherProcess) {
  CacheDir c;
  int to_child[2];
  int to_parent[2];
  ASSERT_EQ(0, ::pipe(to_child));
  ASSERT_EQ(0, ::pipe(to_parent));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SESSION s{};
    const char ok = ProcessLock(&c.cfg, &s) ? 'L' : 'F';
    (void)!::write(to_parent[1], &ok, 1);
    char go = 0;
    (void)!::read(to_child[0], &go, 1);
    ProcessUnlock(&c.cfg, &s);
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(1, ::read(to_parent[0], &state, 1));
  ASSERT_EQ('L', state);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    SESSION s{};
    if (ProcessLock(&c.cfg, &s)) {
      got = true;
      ProcessUnlock(&c.cfg, &s);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(got.load());
  ASSERT_EQ(1, ::write(to_child[1], "g", 1));
  waiter.join();
  EXPECT_TRUE(got.load());
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);
}

}  // namespace

namespace {

// A cache directory of files of 100 bytes with set access times.
struct Aged {
  const char* name;
  time_t atime;
};

void Lay(const CacheDir& c, std::initializer_list<Aged> files) {
  for (const Aged& f : files) {
    ASSERT_TRUE(c.dir.Write(f.name, std::string(100, 'x')));
    const timespec times[2] = {{f.atime, 0}, {f.atime, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, c.File(f.name).c_str(), times, 0));
  }
}

std::string Left(const CacheDir& c, std::initializer_list<const char*> names) {
  std::string left;
  for (const char* n : names)
    if (::access(c.File(n).c_str(), F_OK) == 0) left += std::string(left.empty() ? "" : " ") + n;
  return left;
}

TEST(CacheCleanup, DocumentsThenResourcesThenFoldersThenLogonsOldestFirst) {
  const auto names = {"old.doc", "new.idoc",   "r.res",    "f.fld", "s.srv",
                      "n.fnm",   "vekweb.lck", "keep.log", "noext", "x.doc.bak"};
  struct Case {
    uint64_t amount;
    const char* left;
  };
  const std::string always = "vekweb.lck keep.log noext x.doc.bak";
  const Case cases[] = {
      {1, "new.idoc r.res f.fld s.srv n.fnm"},
      {150, "r.res f.fld s.srv n.fnm"},
      {250, "f.fld s.srv n.fnm"},
      {350, "s.srv n.fnm"},
      // The older logon file goes first, whichever kind it is.
      {450, "s.srv"},
      {100000, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.amount);
    CacheDir c;
    Lay(c, {{"old.doc", 100},
            {"new.idoc", 300},
            {"r.res", 50},
            {"f.fld", 10},
            {"s.srv", 5},
            {"n.fnm", 1},
            {"vekweb.lck", 0},
            {"keep.log", 0},
            {"noext", 0},
            {"x.doc.bak", 0}});
    EXPECT_EQ(0, CleanupCache(&c.cfg, k.amount));
    const std::string want = std::string(k.left) + (k.left[0] != '\0' ? " " : "") + always;
    EXPECT_EQ(want, Left(c, names));
  }
}

TEST(CacheCleanup, AWriteCleansDownToTheLowWaterMark) {
  struct Case {
    std::initializer_list<Aged> files;
    size_t write;
    const char* left;
  };
  // Limit 1000 bytes, high-water mark 80 %, low-water mark 40 %.
  const Case cases[] = {
      // 800 bytes and a 100-byte write: 400 bytes go, documents first.
      {{{"a.doc", 1},
        {"b.doc", 2},
        {"c.res", 3},
        {"d.res", 4},
        {"e.fld", 5},
        {"f.fld", 6},
        {"g.srv", 7},
        {"h.fnm", 8}},
       100,
       "e.fld f.fld g.srv h.fnm"},
      // Within the high-water mark nothing goes.
      {{{"a.doc", 1}, {"g.srv", 7}}, 100, "a.doc g.srv"},
      // A large write into a nearly empty cache does not cost the logon state already there.
      {{{"g.srv", 7}}, 900, "g.srv"},
  };
  for (const Case& k : cases) {
    CacheDir c;
    c.cfg.ulCacheSize = 1000;
    c.cfg.iCacheMax = 80;
    c.cfg.iCacheMin = 40;
    Lay(c, k.files);
    const std::string data(k.write, 'w');
    ASSERT_TRUE(
        WriteDataToFile(&c.cfg, &c.session, c.File("new.fld").c_str(), data.data(), data.size()));
    EXPECT_EQ(k.left,
              Left(c, {"a.doc", "b.doc", "c.res", "d.res", "e.fld", "f.fld", "g.srv", "h.fnm"}));
    EXPECT_EQ(0, ::access(c.File("new.fld").c_str(), F_OK));
  }
}

}  // namespace
