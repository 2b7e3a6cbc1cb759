// Document get with conversion on the fixture archive: an AFP document asked as line data
// runs the conversion program (the tests' stand-in at its command path) on a temporary file
// holding the resources and the document, and sends the program's output; the temporary
// directory is left as it was on every road.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arcparms.h"
#include "requests_docs_fixture.h"
#include "requests_fixture.h"
#include "scoped_env.h"
#include "scratch_dir_gtest.h"
#include "vekxq.h"

namespace {

using docstest::Invoices;
using docstest::LocalDocs;
using requeststest::Session;

constexpr char kConverted[] = "PAGE 1 as lines\nPAGE 2 as lines\n";

// The receiving end of a get: its address travels as the session's pri_cb and comes back as `pri`.
// A call with a null buffer adds nothing, and the pieces are joined in the order they arrive.
struct Collected {
  std::string data;
  static int Take(void* pri, char* buf, size_t len) {
    if (buf != nullptr) static_cast<Collected*>(pri)->data.append(buf, len);
    return 1;
  }
};

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison, not as an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Looks at one level only and in no fixed order, which is enough because the callers just ask
// whether the directory is empty.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

// A stand-in at a command path of the installation for the scope: the conversion program,
// or the preview exit's library.
class StandIn {
 public:
  // Looks up where the installation expects the command, notes the missing parent directories and
  // then copies the file there. With only /a present and the path /a/b/c/prog, made_ becomes
  // /a/b/c, /a/b.
  explicit StandIn(int cmd = VEKXQ_VEKVIEW, const char* from = FAKE_VEKVIEW) {
    char path[4096];
    VekXQ_GetCommandPath(cmd, path, sizeof path);
    path_ = path;
    // The directories made here go again, deepest first, when they are left empty.
    for (auto d = std::filesystem::path(path_).parent_path();
         !d.empty() && d != d.root_path() && !std::filesystem::exists(d); d = d.parent_path())
      made_.push_back(d);
    // Has to come after the loop above: once the directories exist, none would be noted in made_
    // and they would stay behind.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::filesystem::copy_file(from, path_, std::filesystem::copy_options::overwrite_existing);
    ::chmod(path_.c_str(), 0755);
  }
  ~StandIn() {
    // The error_code overloads do not throw, which matters in a destructor. Removing a directory
    // that still has entries fails and leaves it in place.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    for (const auto& d : made_) std::filesystem::remove(d, ec);
  }
  // A copy would remove the installed file when it is destroyed, while the first object still
  // needs it.
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::filesystem::path> made_;
};

class DocConvert : public LocalDocs {
 protected:
  void SetUp() override {
    LocalDocs::SetUp();
    ::setenv("VEK_TEST_VEKVIEW_RECORD", record_.c_str(), 1);
    inv_.g.sm_cache_exp_doc = 30;
    std::memset(view_, 0, sizeof view_);
    // The two blanks after -t are deliberate: the tests expect -t, line and -q as arguments, with
    // no empty one between them.
    ASSERT_EQ(PARMS_RC_OKAY, ParmsSetAfpToLineCommand(view_, sizeof view_, "-t  line -q"));
    // The application's documents count as AFP, so asking for 'L' calls for conversion and asking
    // for 'A' does not. fixed_view points at view_ itself, so options a test sets there later
    // still take effect.
    inv_.appl.doc_type = 'A';
    inv_.appl.fixed_view = view_;
  }
  void TearDown() override {
    ::unsetenv("VEK_TEST_VEKVIEW_RECORD");
    ::unsetenv("VEK_TEST_VEKVIEW_STATUS");
    // The record lies beside the temporary directory and not in it, so it has to be removed by
    // name.
    std::remove(record_.c_str());
    LocalDocs::TearDown();
  }
  // Puts a document or resource file where the local get looks for it. The unnamed stream is
  // closed at the end of its statement, so the data is on disk before a get starts.
  void Cache(const std::string& rel, const std::string& data) {
    const std::string path = session_.archive->Dir() + "/data/INV/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  // Runs one get with handles that live just for the call. `len` is the document's length as its
  // handle states it, and `rid` 0 asks for no resources.
  ArcCS Get(const char* name, uint32_t len, ArcDocType type, ArcRid rid, Collected* out) {
    ArcDocHandle h{};
    std::strcpy(h.name, name);
    h.len = len;
    h.comp_type = 'D';
    h.annot = 'N';
    ArcDoc doc{};
    doc.handle = &h;
    ArcResHandle res{};
    res.rid = rid;
    res.agid = docstest::kAgid;
    res.comp_type = 'D';
    session_.srvr->pri_cb = out;
    return ArcCSP_DocGet(session_.get(), &inv_.g, &inv_.appl, nullptr, &doc, &res, type, 'N', 'N',
                         &Collected::Take);
  }
  // Declared ahead of tmp_env_ and record_, whose initialisers use its path; reordering these
  // members would read it before it is constructed.
  vektest::TestScratchDir tmp_{"vek_conv_"};
  ScopedEnv tmp_env_{"VEK_TMP", (tmp_.path() + "/").c_str()};
  std::string record_ = tmp_.path() + ".record";
  Session session_{0};
  Invoices inv_;
  char view_[2048];
};

TEST_F(DocConvert, AfpAsLineDataRunsTheProgramOnResourcesThenTheDocument) {
  StandIn program;
  Cache("DOC/1FAA1", "AFPDOC");
  Cache("RES/7", "RESOURCES;");
  // In the last case the object is stored as DOC/1FAA1 although its name ends in $. Its length 3
  // splits AFPDOC: AFP is sent as it is, and DOC is what the program gets.
  const struct {
    const char* what;
    const char* name;
    uint32_t len;
    ArcRid rid;
    std::string sent;  // ahead of the program's output
    std::string file;
  } cases[] = {
      {"with resources", "1FAA1", 6, 7, "", "RESOURCES;AFPDOC"},
      {"rid 0: no resources", "1FAA1", 6, 0, "", "AFPDOC"},
      {"a large object's index bytes go first, unconverted", "1FAA1$", 3, 0, "AFP", "DOC"},
  };
  for (const auto& c : cases) {
    Collected out;
    ASSERT_EQ(ARCCS_OKAY, Get(c.name, c.len, 'L', c.rid, &out)) << c.what;
    EXPECT_EQ(c.sent + kConverted, out.data) << c.what;
    const std::string rec = ReadFile(record_);
    // The options split at blanks, the file its own argument; no shell in between.
    const std::string prefix = "arg0=" + program.path() + "\narg1=-t\narg2=line\narg3=-q\narg4=";
    ASSERT_EQ(prefix, rec.substr(0, prefix.size())) << c.what;
    EXPECT_NE(std::string::npos, rec.find("\nfile=" + c.file + "\n")) << c.what;
    // The rest of the arg4 line is the temporary file's path; rfind with position 0 then tests
    // that it starts inside the directory named by VEK_TMP.
    const std::string tmpfile =
        rec.substr(prefix.size(), rec.find('\n', prefix.size()) - prefix.size());
    EXPECT_EQ(0u, tmpfile.rfind(tmp_.path() + "/VEK.", 0)) << tmpfile;
    EXPECT_TRUE(Entries(tmp_.path()).empty()) << c.what;
  }
}

// Resource 7 is asked for but not cached, and the get must still succeed: the resources matter
// just for conversion. The absent record shows that the program was not started.
TEST_F(DocConvert, AfpAsAfpIsNeverConverted) {
  StandIn program;
  Cache("DOC/1FAA1", "AFPDOC");
  Collected out;
  ASSERT_EQ(ARCCS_OKAY, Get("1FAA1", 6, 'A', 7, &out));
  EXPECT_EQ("AFPDOC", out.data);
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(DocConvert, FailuresFailTheGetAndLeaveTheTemporaryDirectoryAsItWas) {
  Cache("DOC/1FAA1", "AFPDOC");
  const struct {
    const char* what;
    bool installed;
    const char* status;
    const char* name;
  } cases[] = {
      {"the program exits 3", true, "3", "1FAA1"},
      {"no program", false, nullptr, "1FAA1"},
      {"the document cannot be read", true, nullptr, "2FAA1"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<StandIn> program;
    if (c.installed) program = std::make_unique<StandIn>();
    if (c.status != nullptr) ::setenv("VEK_TEST_VEKVIEW_STATUS", c.status, 1);
    Collected out;
    EXPECT_EQ(ARCCS_FAILED, Get(c.name, 6, 'L', 0, &out)) << c.what;
    EXPECT_TRUE(Entries(tmp_.path()).empty()) << c.what;
    ::unsetenv("VEK_TEST_VEKVIEW_STATUS");
  }
}

// The options alone take 4100 bytes, over the limit before the program's path and file are added.
// No record and no output show that nothing was run with a shortened line.
TEST_F(DocConvert, ACommandLineOver4096BytesIsRefusedNotCut) {
  StandIn program;
  Cache("DOC/1FAA1", "AFPDOC");
  static char big[16384];
  std::memset(big, 0, sizeof big);
  ASSERT_EQ(PARMS_RC_OKAY,
            ParmsSetAfpToLineCommand(big, sizeof big, std::string(4100, 'x').c_str()));
  inv_.appl.fixed_view = big;
  Collected out;
  EXPECT_EQ(ARCCS_FAILED, Get("1FAA1", 6, 'L', 0, &out));
  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_TRUE(out.data.empty());
  EXPECT_TRUE(Entries(tmp_.path()).empty());
}

TEST_F(DocConvert, ThePreviewExitsNewFileIsSentOrConvertedAndBothFilesGo) {
  StandIn program;
  StandIn exit(VEKXQ_VEKUPREP, TEST_PREP_EXIT_LIB);
  Cache("DOC/1FAA1", "AFPDOC");
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetUsePreviewExit(view_, sizeof view_, 1));
  Collected out;
  ASSERT_EQ(ARCCS_OKAY, Get("1FAA1", 6, 'A', 0, &out));
  EXPECT_EQ("PREVIEW[AFPDOC]", out.data);
  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_TRUE(Entries(tmp_.path()).empty());

  Collected lines;
  ASSERT_EQ(ARCCS_OKAY, Get("1FAA1", 6, 'L', 0, &lines));
  EXPECT_EQ(kConverted, lines.data);
  const std::string rec = ReadFile(record_);
  // The program's last argument ends in .prev and the file holds the exit's text, so conversion
  // works on the exit's new file, not on the stored document.
  EXPECT_NE(std::string::npos, rec.find(".prev\nfile=PREVIEW[AFPDOC]\n")) << rec;
  EXPECT_TRUE(Entries(tmp_.path()).empty());
}

TEST_F(DocConvert, WithTheServersPreviewExitOnTheExitIsOnlyCalledAndTheDocumentGoesAsAsked) {
  StandIn program;
  StandIn exit(VEKXQ_VEKUPREP, TEST_PREP_EXIT_LIB);
  Cache("DOC/1FAA1", "AFPDOC");
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetUsePreviewExit(view_, sizeof view_, 1));
  session_.srvr->con_info.flags2 |= SRVR_FLAGS2_PREVIEW_EXIT;
  const std::string calls = tmp_.path() + ".prep";
  ScopedEnv record("VEK_TEST_PREP_RECORD", calls.c_str());
  const struct {
    const char* what;
    ArcDocType type;
    const char* status;  // the exit's answer
    ArcCS rc;
    std::string sent;
    bool converted;
  } cases[] = {
      {"as stored", 'A', nullptr, ARCCS_OKAY, "AFPDOC", false},
      {"as line data: converted, not previewed", 'L', nullptr, ARCCS_OKAY, kConverted, true},
      {"the exit fails: nothing is read", 'A', "4", ARCCS_FAILED, "", false},
  };
  for (const auto& c : cases) {
    // Both records are cleared for each case; otherwise the conversion of the second case would
    // still be seen in the third.
    std::remove(calls.c_str());
    std::remove(record_.c_str());
    ScopedEnv status("VEK_TEST_PREP_STATUS", c.status);
    Collected out;
    EXPECT_EQ(c.rc, Get("1FAA1", 6, c.type, 0, &out)) << c.what;
    EXPECT_EQ(c.sent, out.data) << c.what;
    // Called once, with no file either way.
    EXPECT_EQ("in=\nout=\n", ReadFile(calls)) << c.what;
    EXPECT_EQ(c.converted, std::filesystem::exists(record_)) << c.what;
    if (c.converted) {
      EXPECT_NE(std::string::npos, ReadFile(record_).find("\nfile=AFPDOC\n")) << c.what;
    }
    EXPECT_TRUE(Entries(tmp_.path()).empty()) << c.what;
  }
  // TearDown knows nothing of this file, so the test removes it.
  std::remove(calls.c_str());
}

}  // namespace
