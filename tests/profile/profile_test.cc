/*
 * Checks lookups and updates of ini-style text, first in memory and then in files, against the
 * tables of profile_cases.h. The table tests compare the buffer or the resulting bytes as well as
 * the return code, and the file versions repeat each row with both line ends. Further tests cover
 * what only files can show: unreadable paths, a write that breaks off, links, modes and owners.
 * File tests work in scratch directories, and several count the names there so that a leftover
 * file shows up. The file-size limit is process-wide and is put back, while a change of user
 * happens in a forked child.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arcprof.h"
#include "profile_cases.h"
#include "scratch_dir_gtest.h"

namespace {

namespace fs = std::filesystem;

// Expects text with bare line feeds: "a\nb" becomes "a\r\nb", and a carriage return already there
// would be doubled.
std::string Crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

using ScratchDir = vektest::TestScratchDir;

// The names in `dir`, in the directory's order.
std::vector<std::string> Names(const ScratchDir& dir) {
  std::vector<std::string> names;
  // The iterator leaves out "." and "..", so an unused directory gives an empty list.
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  return names;
}

void WriteRaw(const std::string& path, const std::string& data) {
  // The temporary stream is closed at the end of the statement, so the data is in the file before
  // the function under test opens it.
  std::ofstream(path, std::ios::binary) << data;
}

std::string ReadRaw(const std::string& path) {
  // A file that is not there reads as an empty string, which the refused updates of an empty text
  // rely on.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The heap text the in-memory functions work on, freed as their callers free it.
struct HeapText {
  // Stays null for an empty string, so the table rows with an empty text also exercise the null
  // text.
  char* p = nullptr;
  explicit HeapText(const std::string& s) {
    if (!s.empty()) {
      p = static_cast<char*>(std::malloc(s.size() + 1));
      std::memcpy(p, s.c_str(), s.size() + 1);
    }
  }
  // An update gets the address of p and may leave another block there, so whatever p holds at the
  // end is freed. That block has to come from malloc.
  ~HeapText() { std::free(p); }
  std::string str() const { return p ? p : ""; }
};

using GetFn = int32_t (*)(const char*, const char*, const char*, char*, int32_t, const char*);
using WriteFn = int (*)(const char*, const char*, const char*, const char*);

TEST(ProfileLookup, FindsValuesInTextsAndInFilesOfBothLineEnds) {
  ScratchDir dir;
  const std::string lf = dir.File("lf.ini"), crlf = dir.File("crlf.ini");
  for (const LookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.name);
    // Filled with '#' so that the answer must really be written. It is filled again before each
    // file lookup, or the previous answer could pass for the new one.
    std::vector<char> buf(c.buf_len + 1, '#');
    int32_t n = ArcPROF_BufferGetPrivateProfileString(c.section, c.entry, c.def, buf.data(),
                                                      c.buf_len, c.text.c_str());
    EXPECT_EQ(c.expect, buf.data());
    // The length leaves out the terminator: "abcdefgh" in a buffer of 5 returns 4.
    EXPECT_EQ(static_cast<int32_t>(c.expect.size()), n);

    WriteRaw(lf, c.text);
    WriteRaw(crlf, Crlf(c.text));
    for (GetFn get : {&ArcPROF_GetPrivateProfileString, &ArcPROF_XGetPrivateProfileString}) {
      for (const std::string& file : {lf, crlf}) {
        std::fill(buf.begin(), buf.end(), '#');
        n = get(c.section, c.entry, c.def, buf.data(), c.buf_len, file.c_str());
        EXPECT_EQ(c.expect, buf.data()) << file;
        EXPECT_EQ(static_cast<int32_t>(c.expect.size()), n) << file;
      }
    }
  }
}

TEST(ProfileLookup, NullTextAndMissingFileGiveTheDefault) {
  char buf[16];
  EXPECT_EQ(4, ArcPROF_BufferGetPrivateProfileString("a", "k", "dflt", buf, 16, nullptr));
  EXPECT_STREQ("dflt", buf);
  // A missing file counts as one without sections, so the question about the section is answered
  // with "0", of length 1.
  EXPECT_EQ(1, ArcPROF_GetPrivateProfileString("a", nullptr, "d", buf, 16, "/nonexistent.ini"));
  EXPECT_STREQ("0", buf);
  EXPECT_EQ(0, ArcPROF_GetPrivateProfileString("a", nullptr, nullptr, buf, 16, "/nonexistent"));
  EXPECT_STREQ("", buf);
}

TEST(ProfileLookup, ZeroBufferLengthLeavesTheBufferAlone) {
  char buf[4] = "xyz";
  // The key exists, but without room for even a terminator nothing may be written, not even an
  // empty string.
  EXPECT_EQ(0, ArcPROF_BufferGetPrivateProfileString("a", "k", "d", buf, 0, "[a]\nk=v\n"));
  EXPECT_STREQ("xyz", buf);
}

TEST(ProfileLookup, UnreadableFileReturnsZeroWithThePreset) {
  ScratchDir dir;
  const std::string d = dir.File("sub.ini");
  fs::create_directory(d);  // exists, opens, but cannot be read
  char buf[16];
  // The default is in the buffer, yet the result is 0 and not its length 4, which sets a read
  // error apart from a key that was not found.
  EXPECT_EQ(0, ArcPROF_GetPrivateProfileString("a", "k", "dflt", buf, 16, d.c_str()));
  EXPECT_STREQ("dflt", buf);
}

TEST(ProfileUpdate, ChangesTextsInMemory) {
  for (const UpdateCase& c : kUpdateCases) {
    SCOPED_TRACE(c.name);
    HeapText text(c.before);
    EXPECT_EQ(c.rc, ArcPROF_BufferWritePrivateProfileString(c.section, c.entry, c.value, &text.p));
    EXPECT_EQ(c.after, text.str());
  }
}

TEST(ProfileUpdate, NullTextStaysNullUntilSomethingIsWritten) {
  char* text = nullptr;
  // Deleting from nothing succeeds without allocating. The write that follows creates the text,
  // which then belongs to the caller.
  EXPECT_EQ(0, ArcPROF_BufferWritePrivateProfileString("a", nullptr, nullptr, &text));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(0, ArcPROF_BufferWritePrivateProfileString("a", "k", "v", &text));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("[a]\nk=v\n\n", text);
  std::free(text);
}

TEST(ProfileUpdate, ChangesFilesWithEitherLineEnd) {
  struct Writer {
    WriteFn fn;
    // The line end this function writes, whatever line end the file had before.
    bool crlf;
  };
  const Writer writers[] = {{&ArcPROF_WritePrivateProfileString, true},
                            {&ArcPROF_XWritePrivateProfileString, true},
                            {&ArcPROF_WritePrivateProfileStringOS, false},
                            {&ArcPROF_XWritePrivateProfileStringOS, false}};
  for (const UpdateCase& c : kUpdateCases) {
    SCOPED_TRACE(c.name);
    for (const Writer& w : writers) {
      for (bool crlf_in : {false, true}) {
        // A new directory for each combination, so that the count of names below covers this one
        // update only.
        ScratchDir dir;
        const std::string file = dir.File("t.ini");
        // An empty text stands for a file that does not exist yet.
        const std::string original = crlf_in ? Crlf(c.before) : c.before;
        if (!c.before.empty()) WriteRaw(file, original);
        EXPECT_EQ(c.rc, w.fn(c.section, c.entry, c.value, file.c_str()));
        if (c.rc != 0) {
          // A refused update leaves the file exactly as it was.
          EXPECT_EQ(!c.before.empty(), fs::exists(file));
          EXPECT_EQ(original, ReadRaw(file));
        } else {
          // The whole file takes the writer's line end, not just the changed line. This holds also
          // for rows whose update changes nothing, such as deleting a missing section.
          EXPECT_EQ(w.crlf ? Crlf(c.after) : c.after, ReadRaw(file));
        }
        // A successful update leaves a file even when the resulting text is empty. Only a refused
        // update of an absent file leaves the directory empty.
        EXPECT_EQ(c.before.empty() && c.rc != 0 ? 0u : 1u, Names(dir).size());
      }
    }
  }
}

TEST(ProfileUpdate, UnreadableFileIsNotTouched) {
  ScratchDir dir;
  const std::string d = dir.File("sub.ini");
  fs::create_directory(d);
  // Writers return the error number itself, here that of reading a directory, where a lookup just
  // returns 0.
  EXPECT_EQ(EISDIR, ArcPROF_WritePrivateProfileString("a", "k", "v", d.c_str()));
  EXPECT_TRUE(fs::is_directory(d));
}

TEST(ProfileUpdate, MissingDirectoryReportsTheErrorNumber) {
  EXPECT_EQ(ENOENT, ArcPROF_WritePrivateProfileString("a", "k", "v", "/nonexistent/dir/t.ini"));
}

TEST(ProfileUpdate, FailedWriteLeavesTheOldFileWhole) {
  ScratchDir dir;
  const std::string file = dir.File("t.ini");
  const std::string original = "[a]\r\nk=old\r\n";
  WriteRaw(file, original);
  // A file-size limit makes the write of the new text fail part way.
  signal(SIGXFSZ, SIG_IGN);
  // By default SIGXFSZ would kill the process; ignored, it lets the write fail with EFBIG. Only
  // the soft limit is lowered, so it can be raised again without privileges. The new text needs
  // more than 1000 bytes and cannot fit into 64.
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const std::string big(1000, 'v');
  const int rc = ArcPROF_WritePrivateProfileString("a", "k", big.c_str(), file.c_str());
  // Put back before the checks, because the limit applies to every file this process writes.
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  EXPECT_EQ(EFBIG, rc);
  EXPECT_EQ(original, ReadRaw(file));
  EXPECT_EQ(std::vector<std::string>{"t.ini"}, Names(dir));  // no temporary left behind
}

TEST(ProfileUpdate, ReplacedFileKeepsItsModeAndLink) {
  ScratchDir dir;
  const std::string file = dir.File("t.ini"), link = dir.File("link.ini");
  WriteRaw(file, "[a]\nk=old\n");
  // Set explicitly, so that a replacement created with default permissions would be noticed.
  ASSERT_EQ(0, chmod(file.c_str(), 0640));
  fs::create_symlink(file, link);
  // Writing through the link must change the file it points to. Replacing the path itself would
  // turn the link into a regular file.
  EXPECT_EQ(0, ArcPROF_WritePrivateProfileStringOS("a", "k", "new", link.c_str()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ("[a]\nk=new\n", ReadRaw(file));
  struct stat st {};
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);

  // A link to a file not there yet makes the file where the link points.
  const std::string absent = dir.File("absent.ini"), dangling = dir.File("dangling.ini");
  fs::create_symlink(absent, dangling);
  EXPECT_EQ(0, ArcPROF_WritePrivateProfileStringOS("a", "k", "v", dangling.c_str()));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ("[a]\nk=v\n\n", ReadRaw(absent));
}

// Runs a plain-line-end write as user `uid` in a child process; returns its result.
int WriteAs(uid_t uid, const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // so. The user number serves as the group number too.
    if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(255);
    _exit(ArcPROF_WritePrivateProfileStringOS("a", "k", "new", file.c_str()));
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  // An exit status keeps only the low 8 bits, which is enough for 0 and EACCES. Neither 255 for a
  // failed change of user nor -1 for a failed child matches an expected result.
  return WEXITSTATUS(status);
}

// Whatever road the new text takes, the answer, the owner and every name of the file are
// those of a file rewritten in place.
TEST(ProfileUpdate, FileWritesAnswerAsARewriteInPlaceWould) {
  // Both chown to another owner and the change of user in WriteAs need root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    uid_t writer;
    mode_t dir_mode;
    bool file_exists;
    mode_t file_mode;
    uid_t file_owner;
    bool second_name;
    int rc;
  };
  // Several rows rule out simply renaming a new file over the old one. A directory of mode 0555
  // takes no new file, a file made by another user would change its owner, and a second hard link
  // would keep the old text. In those cases the existing file itself has to be written.
  const Case cases[] = {
      {"a read-only file is refused", kNobody, 0777, true, 0444, 0, false, EACCES},
      {"a directory that takes no new file", kNobody, 0555, true, 0666, 0, false, 0},
      {"a file of another owner keeps its owner", kNobody, 0777, true, 0666, 0, false, 0},
      {"a file of another owner written by root", 0, 0755, true, 0640, kNobody, false, 0},
      {"both names of a linked file see the change", 0, 0755, true, 0644, 0, true, 0},
      {"no new file in a directory that takes none", kNobody, 0555, false, 0, 0, false, EACCES},
      {"a new file in a directory that takes one", kNobody, 0777, false, 0, 0, false, 0},
  };
  const std::string before = "[a]\nk=old\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string file = dir.File("t.ini"), other = dir.File("other.ini");
    if (c.file_exists) {
      WriteRaw(file, before);
      // The mode is set separately because the one given at creation depends on the umask.
      ASSERT_EQ(0, chmod(file.c_str(), c.file_mode));
      ASSERT_EQ(0, chown(file.c_str(), c.file_owner, c.file_owner));
      if (c.second_name) {
        ASSERT_EQ(0, link(file.c_str(), other.c_str()));
      }
    }
    ASSERT_EQ(0, chmod(dir.path().c_str(), c.dir_mode));
    EXPECT_EQ(c.rc, WriteAs(c.writer, file));
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0700));

    // Used for a file that did not exist: its new section ends in a blank line, whereas replacing
    // a key in an existing file adds none.
    const std::string after = c.rc == 0 ? "[a]\nk=new\n\n" : before;
    if (c.file_exists) {
      EXPECT_EQ(c.rc == 0 ? "[a]\nk=new\n" : before, ReadRaw(file));
      struct stat st {};
      ASSERT_EQ(0, stat(file.c_str(), &st));
      EXPECT_EQ(c.file_owner, st.st_uid);
      EXPECT_EQ(c.file_owner, st.st_gid);
      EXPECT_EQ(c.file_mode, st.st_mode & 07777);
      if (c.second_name) {
        EXPECT_EQ(ReadRaw(file), ReadRaw(other));
      }
    } else {
      EXPECT_EQ(c.rc == 0, fs::exists(file));
      if (c.rc == 0) {
        EXPECT_EQ(after, ReadRaw(file));
      }
    }
    // One name if the file was there or has been created, plus one for the second link. A refused
    // new file therefore expects 0.
    EXPECT_EQ(static_cast<size_t>(c.file_exists || c.rc == 0) + (c.second_name ? 1 : 0),
              Names(dir).size());  // no temporary left behind
  }
}

}  // namespace
