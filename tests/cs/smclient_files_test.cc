// File get of a local server: only a plain name in the directory the server's configuration
// names for it is read, whole, in one buffer and then the end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "sadb_rows.h"
#include "scratch_dir.h"

namespace {

// What the caller's sink was given: each buffer's bytes (an empty entry for the end).
struct Sink {
  // One entry per call and in call order, so a comparison shows how the data was split up as well
  // as what it was.
  std::vector<std::string> calls;
  // Reached through the server's pri_cb. A null buffer is recorded as an empty string, so the file
  // report.txt gives {text, ""} and an empty file gives just {""}.
  static int Take(void* pri, char* buf, size_t len) {
    static_cast<Sink*>(pri)->calls.emplace_back(buf != nullptr ? std::string(buf, len) : "");
    return 1;
  }
};

struct Local {
  explicit Local(const std::string& cfg) : srvr(std::make_unique<ArcServer>()) {
    vek::sadb::testing::Clear();
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    // The ids the test runs under, which also own the scratch files.
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    // A heap copy, because the destructor releases it with free. The section heading is added
    // here, so the cases supply just the key lines.
    srvr->con_info.u.local.xq_cfg = strdup(("[CFG]\n" + cfg).c_str());
    srvr->msg_func = [](void* pri, const char* text) {
      static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
      return 0;
    };
    // Messages have a private pointer of their own, apart from the pri_cb that carries file data
    // to the Sink.
    srvr->pri_msg_cb = &messages;
  }
  ~Local() { std::free(srvr->con_info.u.local.xq_cfg); }
  std::unique_ptr<ArcServer> srvr;
  std::vector<std::string> messages;
};

TEST(SMFileGet, OnlyAPlainNameInTheConfiguredDirectoryIsRead) {
  vektest::ScratchDir dir;
  vektest::ScratchDir outside;
  // More than 64 KB, so a reader that delivered the file in pieces of that size would make extra
  // calls and fail the comparison.
  const std::string text(70000, 'r');
  std::ofstream(dir.path() + "/report.txt", std::ios::binary) << text;
  std::ofstream(dir.path() + "/empty", std::ios::binary).flush();
  std::ofstream(outside.path() + "/secret", std::ios::binary) << "secret";
  // The link's own name is plain and lies in the directory; what it points to lies outside.
  ASSERT_EQ(0, ::symlink((outside.path() + "/secret").c_str(), (dir.path() + "/link").c_str()));
  ASSERT_EQ(0, ::mkdir((dir.path() + "/sub").c_str(), 0700));
  const std::string key = "VEK_FILE_GET_DIR=" + dir.path() + "\n";
  struct Case {
    const char* what;
    std::string cfg;
    const char* file;
    ArcCS rc;
    std::vector<std::string> calls;
    const char* message;  // the start of the one message written, or none
  };
  const Case cases[] = {
      {"a file", key, "report.txt", ARCCS_OKAY, {text, ""}, nullptr},
      {"an empty file", key, "empty", ARCCS_OKAY, {""}, nullptr},
      {"a missing file", key, "missing", ARCCS_FAILED, {}, "Unable to stat file >"},
      {"a link out of the directory", key, "link", ARCCS_FAILED, {}, "Unable to open file >"},
      {"a directory", key, "sub", ARCCS_FAILED, {}, "Unable to stat file >"},
      {"a path", key, "sub/../report.txt", ARCCS_FAILED, {}, "Unable to stat file >"},
      {"an absolute path", key, "/etc/passwd", ARCCS_FAILED, {}, "Unable to stat file >"},
      {"a parent", key, "..", ARCCS_FAILED, {}, "Unable to stat file >"},
      {"an empty name", key, "", ARCCS_FAILED, {}, "Unable to stat file >"},
      {"no directory configured",
       "VEK_OTHER=1\n",
       "report.txt",
       ARCCS_FAILED,
       {},
       "Unable to stat file >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each row, so the message count of one row cannot include another's.
    Local l(c.cfg);
    Sink sink;
    l.srvr->pri_cb = &sink;
    EXPECT_EQ(c.rc, ArcCS_FileGet(l.srvr.get(), c.file, &Sink::Take));
    EXPECT_EQ(c.calls, sink.calls);
    if (c.message == nullptr) {
      EXPECT_TRUE(l.messages.empty());
    } else {
      ASSERT_EQ(1u, l.messages.size());
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(0u, l.messages[0].rfind(c.message, 0)) << l.messages[0];
      // The word is both the name and the content of the link's target, so neither may show up in
      // the message.
      EXPECT_EQ(std::string::npos, l.messages[0].find("secret"));
    }
  }
}

}  // namespace
