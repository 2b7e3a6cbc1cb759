// Server print and bulk text search of a local server on the fixture archive: the print files
// in the print directories, what the print program is given, the conversion of PDF documents,
// the option, note and control files, the search exit's counts, and that no file is left.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arccssm.h"
#include "arclobj.h"
#include "arcparms.h"
#include "command_path.h"
#include "requests_docs_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "vekxq.h"
#include "xdr_testing.h"

namespace {

using docstest::Invoices;
using requeststest::ReadAll;
using requeststest::Session;
namespace fs = std::filesystem;

// A stand-in at an installation command path for the scope.
class StandIn {
 public:
  // Asks for the installed path of the command and copies the file `from` there as an executable.
  // Directories missing on the way are created and remembered, so that the destructor can take
  // them away again.
  StandIn(int cmd, const char* from) {
    char path[4096];
    VekXQ_GetCommandPath(cmd, path, sizeof path);
    path_ = path;
    // Climbs from the program's directory until one exists, noting the missing ones deepest first.
    // If only /opt exists, /opt/x/bin/prog records /opt/x/bin and then /opt/x. This must run
    // before create_directories, after which nothing would be missing.
    for (auto d = fs::path(path_).parent_path(); !d.empty() && d != d.root_path() && !fs::exists(d);
         d = d.parent_path())
      made_.push_back(d);
    fs::create_directories(fs::path(path_).parent_path());
    fs::copy_file(from, path_, fs::copy_options::overwrite_existing);
    ::chmod(path_.c_str(), 0755);
  }
  // Removes the program first and then the created directories in their recorded order, deepest
  // first, since a directory can be removed only when empty. The error code overload keeps this
  // from throwing, for instance when a test has already deleted the program.
  ~StandIn() {
    std::error_code ec;
    fs::remove(path_, ec);
    for (const auto& d : made_) fs::remove(d, ec);
  }
  // A copy would remove the same paths a second time, and while the other object still relied on
  // them.
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<fs::path> made_;
};

// One run of the print program as it recorded it.
struct PrtRun {
  std::vector<std::string> args;  // its argument vector, the program first
  std::string file, opts, notes;
  std::string queued;  // what the print server's queue wrote for its job
  // These tell a file that was recorded but empty from one that was not recorded at all.
  bool has_opts = false, has_notes = false, has_queued = false;
};

// Sorted because directory iteration has no defined order.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The caller of a print or search: hands out its documents, null group and application when
// they are the previous document's.
struct Caller {
  // A null g or appl means the one of the entry before; id is handed out by searches alone.
  struct Entry {
    ArcApplGroup* g;
    ArcAppl* appl;
    ArcDoc* doc;
    int32_t id;
  };
  std::vector<Entry> list;
  // Position in the list. It stays at the end after a run, so a test that uses the same caller
  // again sets it back to 0.
  size_t next = 0;
  std::vector<std::pair<int32_t, int32_t>> found;
  // Hands out one entry per call. The end is signalled by a null document and not by the return
  // value, which is 0 in both cases; group and application are then left untouched.
  static int Print(void* pri, ArcApplGroup** g, ArcAppl** appl, ArcDoc** doc) {
    auto* c = static_cast<Caller*>(pri);
    if (c->next == c->list.size()) {
      *doc = nullptr;
      return 0;
    }
    const Entry& e = c->list[c->next++];
    *g = e.g;
    *appl = e.appl;
    *doc = e.doc;
    return 0;
  }
  // The id must be read before Print is called, because Print moves `next` on to the following
  // entry.
  static int Search(void* pri, ArcApplGroup** g, ArcAppl** appl, ArcDoc** doc, int32_t* id) {
    auto* c = static_cast<Caller*>(pri);
    if (c->next < c->list.size()) *id = c->list[c->next].id;
    return Print(pri, g, appl, doc);
  }
  // Keeps the reports in the order they arrive, so tests can check both the counts and which ids
  // were reported.
  static int Found(void* pri, int32_t id, int32_t count) {
    static_cast<Caller*>(pri)->found.emplace_back(id, count);
    return 0;
  }
};

std::string Lines(const char* what, int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += std::string(what) + " line " + std::to_string(i) + "\n";
  return t;
}

class ServerPrint : public ::testing::Test {
 protected:
  // Sets up the archive's rows, a group that allows printing, the printer, the message sink and
  // the exits. Tests change single settings afterwards, before they call Print.
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::Organisation org;
    org.segments = {docstest::Segment("INV1", 1)};
    docstest::AddSystemLog(org);
    vek::sadb::testing::SetOrganisation(org);
    vek::sadb::testing::SetDocRows({});
    inv.g.sm_cache_exp_doc = 30;
    inv.g.log = 0x04;
    // Includes the bit 0x10, without which a print is refused: the permission test uses 0x0F and
    // gets ARCCS_PERMISSIONS.
    inv.g.id_info.doc_perms = 0x1F;
    // Comes back as the first argument after the program name in each recorded run.
    std::strcpy(prt.queue, "RAWQ");
    prt.type = 'P';
    s.srvr->pri_msg_cb = &echoed;
    s.srvr->msg_func = [](void* pri, const char* text) {
      static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
      return 0;
    };
    s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
    s.srvr->os_srvr.cp = 819;
    ::setenv("VEK_TEST_PRT_DIR", out.path().c_str(), 1);
    // One test library serves both exits. The paths outlive the fixture object, so TearDown sets
    // them back to empty.
    vek::requests::testing::SetCommandPath(VEKXQ_VEKUSDOC, TEST_PRINT_EXIT_LIB);
    vek::requests::testing::SetCommandPath(VEKXQ_VEKUSXCT, TEST_PRINT_EXIT_LIB);
  }
  // GoogleTest calls this even when SetUp failed or skipped the test. The environment variable,
  // command paths and rows are process-wide and would otherwise reach the next test.
  void TearDown() override {
    ::unsetenv("VEK_TEST_PRT_DIR");
    vek::requests::testing::SetCommandPath(VEKXQ_VEKUSDOC, "");
    vek::requests::testing::SetCommandPath(VEKXQ_VEKUSXCT, "");
    vek::sadb::testing::SetDocRows({});
    vek::sadb::testing::SetOrganisation({});
    vek::sadb::testing::Clear();
  }
  // Replaces the whole configuration text, so the archive section with its directory has to be
  // written again along with the new lines. Call it before the request that should see the
  // settings.
  void Config(const std::string& cfg_lines) {
    std::free(s.srvr->con_info.u.local.xq_cfg);
    const std::string cfg =
        "[@SRV@_ARCHIVE]\nDIRECTORY=" + s.archive->Dir() + "\n[CFG]\n" + cfg_lines;
    s.srvr->con_info.u.local.xq_cfg = strdup(cfg.c_str());
  }
  // A cached object `name` of plain data, and a document of `len` bytes at `off` in it.
  void Store(const char* name, const std::string& data) {
    // Source for the store call: the first call gives the whole text, the second a null buffer of
    // length 0 as the end.
    struct Whole {
      std::string data;
      bool given = false;
      static int Give(void* pri, char** buf, size_t* len) {
        auto* w = static_cast<Whole*>(pri);
        *buf = w->given ? nullptr : w->data.data();
        *len = w->given ? 0 : w->data.size();
        // Set after both outputs are worked out, since each of them depends on the old value.
        w->given = true;
        return 0;
      }
    } src{data};
    // The same pointer serves the store, print and search callbacks, and `src` lives only as long
    // as this call. A caller must therefore set pri_cb again after the last Store, as Print and
    // the search tests do.
    s.srvr->pri_cb = &src;
    uint32_t bytes = 0;
    ASSERT_EQ(ARCCS_OKAY, ArcCSP_SMStore(s.get(), &inv.g, nullptr, nullptr, 0x1, name, 'D', 'D',
                                         100, &bytes, &Whole::Give));
  }
  // Describes `len` bytes at `off` of a stored object; the object itself comes from Store. The
  // fixture owns the handle, the values and the document. Each sits in its own allocation, so the
  // returned pointer stays valid while the vectors grow.
  ArcDoc* Doc(const char* name, uint32_t off, uint32_t len, uint32_t obj_len, ArcRid rid = 0) {
    handles.push_back(std::make_unique<ArcDocHandle>());
    ArcDocHandle* h = handles.back().get();
    std::strcpy(h->name, name);
    h->comp_type = 'D';
    h->comp_len = obj_len;
    h->off = off;
    h->len = len;
    h->annot = 'N';
    h->rid = rid;
    values.push_back(std::make_unique<ArcField[]>(3));
    values.back()[0].str = h->name;
    // Taken before the document is added, so the first one gets 0. With the 100 below it shows up
    // in the control file as num=0 and rdate=100.
    values.back()[1].i = static_cast<int32_t>(docs.size());
    values.back()[2].i = 100;
    docs.push_back(std::make_unique<ArcDoc>());
    docs.back()->handle = h;
    docs.back()->flds = values.back().get();
    return docs.back().get();
  }
  // Points pri_cb at the caller first, since a preceding Store has left it on its own source.
  ArcCS Print(Caller* caller, const char* options = "", const char* notes = "") {
    s.srvr->pri_cb = caller;
    return ArcCS_DocBulkPrint(s.get(), &prt, options, notes, &Caller::Print);
  }
  // Waits for `n` runs of the print program and reads what they recorded, by process id.
  std::vector<PrtRun> Runs(size_t n) {
    // Polls at most 200 times 50 ms, about ten seconds, and then goes on with whatever is there.
    // Callers must check the size of the result before they index it.
    for (int i = 0; i < 200; ++i) {
      size_t done = 0;
      // Adds 1 for each name that starts with "done.", the sign that a run has made its record.
      for (const std::string& name : Names(out.path())) done += name.rfind("done.", 0) == 0;
      if (done >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::map<std::string, PrtRun> by_pid;
    // Record names are a kind, a dot and a process id. "opts.123" and "done.123" both go to the
    // entry "123", which gathers the files of one run.
    for (const std::string& name : Names(out.path())) {
      const size_t dot = name.find('.');
      const std::string kind = name.substr(0, dot);
      PrtRun& r = by_pid[name.substr(dot + 1)];
      const std::string text = ReadAll(out.File(name));
      if (kind == "done") {
        std::istringstream in(text);
        std::string line;
        // Takes the arguments in the order they were written and skips other lines; "arg=RAWQ"
        // becomes "RAWQ".
        while (std::getline(in, line))
          if (line.rfind("arg=", 0) == 0) r.args.push_back(line.substr(4));
      } else if (kind == "file") {
        r.file = text;
      } else if (kind == "opts") {
        r.opts = text;
        r.has_opts = true;
      } else if (kind == "notes") {
        r.notes = text;
        r.has_notes = true;
      } else if (kind == "queued") {
        r.queued = text;
        r.has_queued = true;
      }
    }
    // The map is ordered by process id as text, where "1000" comes before "999", so its order says
    // nothing about the order of the documents.
    std::vector<PrtRun> runs;
    for (auto& [pid, r] : by_pid) runs.push_back(r);
    // In the order the files were named: by the document index in the print file name.
    std::sort(runs.begin(), runs.end(), [](const PrtRun& a, const PrtRun& b) {
      // The eighth argument is the print file, and the number after its last dot is the document
      // index: a path ending in ".2" gives 2. A run with fewer arguments gets -1 and sorts first,
      // which avoids reading past the vector.
      auto idx = [](const PrtRun& r) {
        return r.args.size() < 8 ? -1
                                 : std::atoi(r.args[7].substr(r.args[7].rfind('.') + 1).c_str());
      };
      return idx(a) < idx(b);
    });
    return runs;
  }
  // True when at least one message begins with `start`; the rest of the message, such as times, is
  // not compared.
  bool Echoed(const std::string& start) const {
    for (const std::string& e : echoed) {
      if (e.rfind(start, 0) == 0) return true;
    }
    return false;
  }

  Session s{0};
  // Both directories must be declared before print_path, whose initial value is built from their
  // paths.
  vektest::TestScratchDir dir1{"vek_prt1_"};
  vektest::TestScratchDir dir2{"vek_prt2_"};
  // The recorded runs land here, apart from the print directories, so tests can check separately
  // that no print file is left and that no program ran.
  vektest::TestScratchDir out{"vek_prt_out_"};
  ScopedEnv print_path{"VEK_PRINT_PATH", (dir1.path() + ":" + dir2.path()).c_str()};
  StandIn vekprt{VEKXQ_VEKPRT, STAND_VEKPRT};
  Invoices inv;
  ArcPrinter prt{};
  // Every message the server wrote during the test, across several calls.
  std::vector<std::string> echoed;
  // These three vectors keep what Doc hands out alive until the fixture is destroyed.
  std::vector<std::unique_ptr<ArcDocHandle>> handles;
  std::vector<std::unique_ptr<ArcField[]>> values;
  std::vector<std::unique_ptr<ArcDoc>> docs;
};

TEST_F(ServerPrint, FilesGoToThePrintDirectoriesInTurnAndReachTheProgramWhole) {
  const std::string a = Lines("first", 40), b = Lines("second", 30), c = Lines("third", 20);
  // The object holds the third text before the first, so the first document starts at an offset
  // above 0 and a read from the object's start would give the wrong text.
  Store("1FAA1", c + a);
  Store("1FAB1", b);
  const auto ac = static_cast<uint32_t>((c + a).size());
  Caller caller;
  // Entries two and three leave group and application null and so belong to Invoices as well.
  caller.list = {
      {&inv.g, &inv.appl,
       Doc("1FAA1", static_cast<uint32_t>(c.size()), static_cast<uint32_t>(a.size()), ac), 0},
      {nullptr, nullptr,
       Doc("1FAB1", 0, static_cast<uint32_t>(b.size()), static_cast<uint32_t>(b.size())), 0},
      {nullptr, nullptr, Doc("1FAA1", 0, static_cast<uint32_t>(c.size()), ac), 0}};
  char options[1024] = {};
  // The copy count and the "-o landscape" below arrive as arguments 2 and 6 of the program.
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPrtOptionsCopies(options, sizeof options, 2));
  char view[256] = {};
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetServerQRXPrintOptions(view, sizeof view, "-o landscape"));
  inv.appl.fixed_view = view;
  ASSERT_EQ(ARCCS_OKAY, Print(&caller, options));
  const std::vector<PrtRun> runs = Runs(3);
  ASSERT_EQ(3u, runs.size());
  const std::string want[] = {a, b, c};
  // Three files over two directories: the third goes back to the first directory.
  const std::string dirs[] = {dir1.path(), dir2.path(), dir1.path()};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i], runs[i].file);
    ASSERT_EQ(8u, runs[i].args.size());
    EXPECT_EQ(vekprt.path(), runs[i].args[0]);
    // Arguments 1 to 6, between the program's own path and the print file.
    EXPECT_EQ((std::vector<std::string>{"RAWQ", "2", "ALICE", "Invoices", "Text", "-o landscape"}),
              std::vector<std::string>(runs[i].args.begin() + 1, runs[i].args.begin() + 7));
    EXPECT_EQ(fs::path(dirs[i]), fs::path(runs[i].args[7]).parent_path());
    EXPECT_FALSE(runs[i].has_opts);
  }
  EXPECT_TRUE(Echoed("BulkPrint: Time(")) << ::testing::PrintToString(echoed);
  // The recorded texts came from files in these directories, so empty directories show that the
  // files were removed once used.
  EXPECT_TRUE(Names(dir1.path()).empty());
  EXPECT_TRUE(Names(dir2.path()).empty());

  // The programs that ended are reaped by the next call: no child is left to wait for.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A print without documents submits nothing and still succeeds, but it gives the server the
  // occasion to collect the ended programs.
  Caller none;
  EXPECT_EQ(ARCCS_OKAY, Print(&none));
  int status = 0;
  // With WNOHANG, 0 would mean a child is still running and a positive value one not yet
  // collected. Only -1 with ECHILD shows that there are no children left.
  EXPECT_EQ(-1, ::waitpid(-1, &status, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST_F(ServerPrint, AfpDocumentsOfOneResourceGroupShareAFileInTheirOrder) {
  // With these settings the three documents end up in two files, and a control file stays behind
  // in the print directory.
  Config("VEK_SERVER_PRINT_UNIQUE_DOCS=0\nVEK_SERVER_PRINT_CONTROL_FILE=1\n");
  const std::string a = Lines("page one", 10), b = Lines("page two", 12), c = Lines("other", 5);
  // The second document's data come first: its object sorts before the first's.
  Store("1FAB1", a);
  Store("1FAA1", b);
  Store("1FAC1", c);
  Caller caller;
  caller.list = {{&inv.g, &inv.appl, Doc("1FAB1", 0, static_cast<uint32_t>(a.size()), 0), 0},
                 {nullptr, nullptr, Doc("1FAA1", 0, static_cast<uint32_t>(b.size()), 0), 0},
                 // Named again: a file of its own.
                 {&inv.g, &inv.appl, Doc("1FAC1", 0, static_cast<uint32_t>(c.size()), 0), 0}};
  // The expected split is by how the group was named: the null entry joins the file of the entry
  // before it, while naming the same group again starts a new file.
  ASSERT_EQ(ARCCS_OKAY, Print(&caller));
  const std::vector<PrtRun> runs = Runs(2);
  ASSERT_EQ(2u, runs.size());
  // The order is that of the caller's list, although the objects were stored under names that sort
  // the other way.
  EXPECT_EQ(a + b, runs[0].file);
  EXPECT_EQ(c, runs[1].file);

  // The control file: one line per document, each with its file and the submitted flag.
  std::vector<std::string> cntl;
  for (const std::string& n : Names(dir1.path()))
    if (n.size() > 5 && n.substr(n.size() - 5) == ".cntl") cntl.push_back(n);
  // One control file covers the whole call, even though two print files were made.
  ASSERT_EQ(1u, cntl.size());
  const std::string text = ReadAll(dir1.File(cntl[0]));
  fs::remove(dir1.File(cntl[0]));
  // Most values can be traced to Doc: 0x4E is the 'N' of annot, 0x44 the 'D' of comp_type, and
  // CompLen is 0 because obj_len was given as 0.
  const std::string line0 =
      "Application Group=Invoices\tname=1FAB1\tnum=0\trdate=100\t"
      "ObjName=1FAB1\tOff=0\tLen=" +
      std::to_string(a.size()) +
      "\tCompOff=0\tCompLen=0\tAnnot=0x4E\tCompType=0x44\tRid=0\t"
      "PriNid=0\tSecNid=0\tFile=" +
      runs[0].args[7] + "\tSubmitted=1\n";
  EXPECT_EQ(0u, text.rfind(line0, 0)) << text;
  // Three documents give three lines, although there are just two files.
  EXPECT_EQ(3, std::count(text.begin(), text.end(), '\n'));
  // The match runs across the line break, which proves that the first two documents stand on
  // neighbouring lines and that the first names the shared file.
  EXPECT_NE(std::string::npos, text.find("File=" + runs[0].args[7] +
                                         "\tSubmitted=1\n"
                                         "Application Group=Invoices\tname=1FAA1"));
}

TEST_F(ServerPrint, NoPrintPermissionStopsBeforeAnythingIsSubmitted) {
  // Clears the bit 0x10 of the value from SetUp and leaves the others set.
  inv.g.id_info.doc_perms = 0x0F;
  Store("1FAA1", "data");
  Caller caller;
  caller.list = {{&inv.g, &inv.appl, Doc("1FAA1", 0, 4, 4), 0}};
  EXPECT_EQ(ARCCS_PERMISSIONS, Print(&caller));
  EXPECT_TRUE(Echoed("User >ALICE< does not have permission")) << ::testing::PrintToString(echoed);
  // The print program runs as a process of its own, so one started by mistake would leave its
  // record only a little later.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Names(out.path()).empty());
  EXPECT_TRUE(Names(dir1.path()).empty());
}

TEST_F(ServerPrint, FaxAndFromToPrintersGetTheirOptionAndNoteFiles) {
  // The setters add to the same zeroed buffer one after the other. The fax and the from/to values
  // are both in it, and the printer type decides which of them are written out.
  char options[2048] = {};
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPrtOptionsSenderFrom(options, sizeof options, "Ann"));
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPrtOptionsRecipientFax(options, sizeof options, "555"));
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPrtOptionsFrom(options, sizeof options, 0, "Head office"));
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPrtOptionsTo(options, sizeof options, 5, "Desk 9"));
  struct Case {
    ArcPrinterType type;
    const char* notes;
    const char* opts;  // null: no option file
    // Null: no note file. Type 'F' gets one when there are notes; an empty text gives none, and
    // type 'I' gets none even with a text.
    const char* want_notes;
  } cases[] = {
      {'F', "call me", "\n\nAnn\n\n\n\n\n555\n\n", "call me"},
      {'F', "", "\n\nAnn\n\n\n\n\n555\n\n", nullptr},
      {'I', "ignored", "Head office\n\n\n\n\n\n\n\n\n\n\nDesk 9\n", nullptr},
  };
  Store("1FAA1", "fax body");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Records of the row before would satisfy Runs(1) at once and be read in place of the new run.
    for (const std::string& n : Names(out.path())) fs::remove(out.File(n));
    prt.type = c.type;
    Caller caller;
    caller.list = {{&inv.g, &inv.appl, Doc("1FAA1", 0, 8, 8), 0}};
    ASSERT_EQ(ARCCS_OKAY, Print(&caller, options, c.notes));
    const std::vector<PrtRun> runs = Runs(1);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("fax body", runs[0].file);
    EXPECT_TRUE(runs[0].has_opts);
    EXPECT_EQ(c.opts, runs[0].opts);
    // Compares presence first, so a missing note file is not mistaken for an empty one.
    EXPECT_EQ(c.want_notes != nullptr, runs[0].has_notes);
    if (c.want_notes != nullptr) {
      EXPECT_EQ(c.want_notes, runs[0].notes);
    }
    EXPECT_TRUE(Names(dir1.path()).empty());
  }
}

TEST_F(ServerPrint, PageRangesGoThroughTheExtractExit) {
  char options[1024] = {};
  // The last argument numbers the range. Ranges 1 and 2 come out joined by a comma in that order,
  // as "2-3,7-9".
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPrtOptionsPageRange(options, sizeof options, 2, 3, 1));
  ASSERT_EQ(PARMS_RC_OKAY, ParmsSetPrtOptionsPageRange(options, sizeof options, 7, 9, 2));
  Store("1FAA1", "all pages");
  Caller caller;
  caller.list = {{&inv.g, &inv.appl, Doc("1FAA1", 0, 9, 9), 0}};
  ASSERT_EQ(ARCCS_OKAY, Print(&caller, options));
  const std::vector<PrtRun> runs = Runs(1);
  ASSERT_EQ(1u, runs.size());
  // The first line comes from the test exit and shows the ranges it was given; the document's own
  // bytes follow unchanged.
  EXPECT_EQ("PAGES(2-3,7-9)\nall pages", runs[0].file);

  // A failing exit submits nothing and leaves nothing.
  ScopedEnv fail("VEK_TEST_XTRAC_STATUS", "4");
  // The successful print above left its records here, which would spoil the check for an empty
  // directory below.
  for (const std::string& n : Names(out.path())) fs::remove(out.File(n));
  // Rewinds the list; otherwise the second print would get no document and have nothing to fail
  // on.
  caller.next = 0;
  EXPECT_NE(ARCCS_OKAY, Print(&caller, options));
  EXPECT_TRUE(Names(dir1.path()).empty());
  EXPECT_TRUE(Names(out.path()).empty());
}

TEST_F(ServerPrint, OverlongOptionAndPageTextsAreRefused) {
  // Fax lines over 4096 bytes together; page ranges over 1024 bytes.
  std::vector<char> fax(20000, '\0'), pages(20000, '\0');
  // Five fax texts of 1000 bytes make 5000, over the limit of 4096. The buffers of 20000 bytes are
  // large enough for the setters to succeed, so the refusal has to come from the print itself.
  const std::string long_text(1000, 'x');
  for (auto set : {&ParmsSetPrtOptionsSenderSubject, &ParmsSetPrtOptionsSenderFrom,
                   &ParmsSetPrtOptionsSenderCompany, &ParmsSetPrtOptionsRecipientAttn,
                   &ParmsSetPrtOptionsRecipientCompany})
    ASSERT_EQ(PARMS_RC_OKAY, set(fax.data(), fax.size(), long_text.c_str()));
  // "100000-100001" is 13 characters; 100 of them with 99 commas make 1399, over the limit of
  // 1024.
  for (int n = 1; n <= 100; ++n)
    ASSERT_EQ(PARMS_RC_OKAY,
              ParmsSetPrtOptionsPageRange(pages.data(), pages.size(), 100000, 100001, n));
  const struct {
    const char* what;
    const std::vector<char>& options;
  } cases[] = {{"fax options", fax}, {"page ranges", pages}};
  prt.type = 'F';
  Store("1FAA1", "data");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Caller caller;
    caller.list = {{&inv.g, &inv.appl, Doc("1FAA1", 0, 4, 4), 0}};
    // The refusal must leave neither a print file nor a run of the program, which the checks below
    // confirm.
    EXPECT_EQ(ARCCS_FAILED, Print(&caller, c.options.data()));
    EXPECT_TRUE(Names(dir1.path()).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Names(out.path()).empty());
  }
}

TEST_F(ServerPrint, AProgramThatCannotRunIsReportedAndItsFileRemoved) {
  const std::string path = vekprt.path();
  // The path stays configured but nothing is there to run. The destructor of vekprt copes with the
  // missing file.
  fs::remove(path);
  Store("1FAA1", "data");
  Caller caller;
  caller.list = {{&inv.g, &inv.appl, Doc("1FAA1", 0, 4, 4), 0}};
  // The failure to start the program is the result of the print call itself, not just a message.
  EXPECT_EQ(ARCCS_FAILED, Print(&caller));
  EXPECT_TRUE(Echoed("Unable to exec program >" + path + "<.")) << ::testing::PrintToString(echoed);
  EXPECT_TRUE(Names(dir1.path()).empty());
}

TEST_F(ServerPrint, ALargeObjectIsPrintedSegmentBySegmentIntoOneFile) {
  Config("VEK_SERVER_PRINT_CONTROL_FILE=1\n");
  // The index: four pages, two a segment; the second segment is its own object.
  const std::string first = Lines("pages 1-2", 3), later = Lines("pages 3-4", 4);
  // Zeroed memory, so fields not set below are 0 or null.
  auto* lo = static_cast<ArcLargeObject*>(std::calloc(1, sizeof(ArcLargeObject)));
  lo->page_info_cpgid = 850;
  lo->pages = 4;
  // Four pages at two a segment make the two segments of segs_num. The pages of the first follow
  // the index in the main object, and just the second is described in the array below.
  lo->pages_seg = 2;
  lo->segs_num = 2;
  lo->segs_per_array = 1;
  // Room for two pointers, of which the second stays null.
  lo->seg = static_cast<ArcLargeObjectSegment**>(std::calloc(2, sizeof(void*)));
  lo->seg[0] = static_cast<ArcLargeObjectSegment*>(std::calloc(1, sizeof(ArcLargeObjectSegment)));
  // The size of the second segment's object; the control file shows it again as CompLen.
  lo->seg[0][0].comp_len = static_cast<ArcBigInt>(later.size());
  // Short form of the name: for the document 1FAA1 it leads to the object 1FAAB1 stored below.
  std::strcpy(lo->seg[0][0].name, "B1");
  std::string index;
  // Collects the encoded index in a string, since its length is needed for the document handle.
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocPutLargeObject(vek::xdr::testing::Engine(), lo, &index,
                                                [](void* pri, char* buf, size_t len) {
                                                  static_cast<std::string*>(pri)->append(buf, len);
                                                  return 1;
                                                }));
  ArcCS_LargeObjectFree(lo, 1);
  // The index comes first and the first segment's pages directly after it. The handle below covers
  // just the index, and its name carries a trailing '$' that the stored object's name does not
  // have.
  Store("1FAA1", index + first);
  Store("1FAAB1", later);
  Caller caller;
  caller.list = {{&inv.g, &inv.appl, Doc("1FAA1$", 0, static_cast<uint32_t>(index.size()), 0), 0}};
  ASSERT_EQ(ARCCS_OKAY, Print(&caller));
  const std::vector<PrtRun> runs = Runs(1);
  ASSERT_EQ(1u, runs.size());
  // The pages of both segments in order, without the index.
  EXPECT_EQ(first + later, runs[0].file);
  // The control file names the segment as a document of its own.
  bool seen = false;
  for (const std::string& n : Names(dir1.path())) {
    // The length is tested first: for a shorter name, size() - 5 would wrap round to a huge value
    // and substr would throw.
    if (n.size() <= 5 || n.substr(n.size() - 5) != ".cntl") continue;
    seen = true;
    const std::string text = ReadAll(dir1.File(n));
    fs::remove(dir1.File(n));
    // One line for the document and one for its second segment.
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n')) << text;
    EXPECT_NE(std::string::npos, text.find("ObjName=1FAAB1\tOff=0\tLen=0\tCompOff=0\tCompLen=" +
                                           std::to_string(later.size())))
        << text;
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(Names(dir1.path()).empty());

  // Searched, its later pages are fetched too when the first ones do not hold the text.
  caller.next = 0;
  // The id under which the search reports this document.
  caller.list[0].id = 21;
  // Occurs just in the second segment, once on each of its four lines, which gives the count 4
  // expected below.
  char text[] = "pages 3-4";
  ArcTextSearch ts{};
  ts.str = text;
  s.srvr->pri_cb = &caller;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocBulkSearch(s.get(), &ts, &Caller::Search, &Caller::Found));
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{21, 4}}), caller.found);
  EXPECT_TRUE(Names(dir1.path()).empty());
}

// Runs `argv` (found on the PATH) to its end; its exit status, or -1 when it cannot start.
int RunToEnd(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  // The argument array must end with a null pointer.
  args.push_back(nullptr);
  pid_t pid = 0;
  // A program that is not found may be reported here or, on some systems, by a child that exits
  // with 127. Callers should treat any result other than 0 as a failure.
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A print server of the test's own: cupsd in the foreground on a socket in its own directory,
// with a queue "RAWQ" that passes each job unchanged to a file there. Stopped by its pid.
class CupsPrint : public ServerPrint {
 protected:
  // Writes the server's configuration into a new directory, starts cupsd and waits until it
  // accepts the queue. A skip on the way leaves `pid` at 0 and perhaps `root` empty, and TearDown
  // allows for both.
  void SetUp() override {
    ServerPrint::SetUp();
    if (::getpwnam("lp") == nullptr) GTEST_SKIP() << "no account \"lp\" for the print server";
    // mkdtemp writes the final name into this array, so it cannot be a literal. The short path
    // also keeps the socket's name within the length limit for Unix sockets.
    char tmpl[] = "/tmp/vek_cups_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    root = tmpl;
    // The server's filters run as "lp": they pass through the directory to reach the job files.
    ::chmod(root.c_str(), 0755);
    // The directories named in cups-files.conf below.
    for (const char* d : {"spool", "cache", "state", "tmp", "log"})
      fs::create_directory(root + "/" + d);
    sock = root + "/sock";
    queue_file = root + "/queue.out";
    // Listens on the socket alone and opens no network port.
    std::ofstream(root + "/cupsd.conf") << "Listen " << sock << "\nLogLevel debug\nBrowsing No\n"
                                        << "<Location />\nOrder allow,deny\nAllow all\n"
                                        << "</Location>\n";
    // FileDevice lets a queue print to a file, which cupsd refuses by default. The remaining
    // entries keep the server's spool, state and logs inside the test's directory.
    std::ofstream(root + "/cups-files.conf")
        << "User lp\nGroup lp\nFileDevice Yes\nServerRoot " << root << "\nRequestRoot " << root
        << "/spool\nCacheDir " << root << "/cache\nStateDir " << root << "/state\nTempDir " << root
        << "/tmp\nErrorLog " << root << "/log/error_log\nAccessLog " << root
        << "/log/access_log\nPageLog " << root << "/log/page_log\n";
    // A queue without a filter of its own writes nothing to a file device, so the queue's
    // description names the pass-through filter for raw data.
    std::ofstream(root + "/pass.ppd")
        << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
        << "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"PASS.PPD\"\n"
        << "*Manufacturer: \"Test\"\n*Product: \"(Pass)\"\n*ModelName: \"Pass\"\n"
        << "*ShortNickName: \"Pass\"\n*NickName: \"Pass\"\n*PSVersion: \"(3010.000) 0\"\n"
        << "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
        << "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
        << "*TTRasterizer: Type42\n*cupsFilter: \"application/vnd.cups-raw 0 gziptoany\"\n"
        << "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"\"\n"
        << "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: A4\n"
        << "*PageRegion A4: \"\"\n*CloseUI: *PageRegion\n*DefaultImageableArea: A4\n"
        << "*ImageableArea A4: \"0 0 595 842\"\n*DefaultPaperDimension: A4\n"
        << "*PaperDimension A4: \"595 842\"\n";
    // Named strings, because the argument array points into them and they must live until the
    // server has been started.
    std::string conf = root + "/cupsd.conf", files = root + "/cups-files.conf";
    std::vector<char*> argv = {const_cast<char*>("cupsd"),
                               const_cast<char*>("-f"),
                               const_cast<char*>("-c"),
                               conf.data(),
                               const_cast<char*>("-s"),
                               files.data(),
                               nullptr};
    if (::posix_spawnp(&pid, "cupsd", nullptr, nullptr, argv.data(), environ) != 0) {
      // The value is unspecified after a failed start; 0 tells TearDown that there is no process
      // to stop.
      pid = 0;
      GTEST_SKIP() << "cupsd cannot be started";
    }
    int added = -1;
    // Up to 100 tries, 100 ms apart. The socket may exist before the server answers, so a failed
    // lpadmin is simply tried again. The -E after -p enables the queue and makes it accept jobs.
    for (int i = 0; i < 100 && added != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (fs::exists(sock))
        added = RunToEnd({"lpadmin", "-h", sock, "-p", "RAWQ", "-E", "-v", "file://" + queue_file,
                          "-P", root + "/pass.ppd"});
    }
    ASSERT_EQ(0, added) << "the print server at " << sock << " did not take the queue";
    ::setenv("VEK_TEST_CUPS_SOCKET", sock.c_str(), 1);
    ::setenv("VEK_TEST_CUPS_FILE", queue_file.c_str(), 1);
  }
  // Stops the server and waits for its end before its directory is removed, so that it writes
  // nothing there meanwhile. The base class comes last, as its SetUp came first.
  void TearDown() override {
    ::unsetenv("VEK_TEST_CUPS_SOCKET");
    ::unsetenv("VEK_TEST_CUPS_FILE");
    // A pid of 0 must not reach kill, which would then signal the test's own process group.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
    ServerPrint::TearDown();
  }
  std::string root, sock, queue_file;
  pid_t pid = 0;
};

TEST_F(CupsPrint, TheQueuesFileHoldsEachSubmittedFileByteForByte) {
  // The explicit length in the append below is needed because the text starts with a NUL. The 11
  // also counts the literal's closing NUL, so the document ends in a NUL byte as well.
  std::string a = Lines("first", 40), b = Lines("second", 30);
  // Bytes a text path would change: a NUL, a carriage return, a form feed, the top bit.
  a += std::string("\0\r\n\f\xff\x80 end", 11);
  Store("1FAA1", a);
  Store("1FAB1", b);
  Caller caller;
  caller.list = {
      {&inv.g, &inv.appl,
       Doc("1FAA1", 0, static_cast<uint32_t>(a.size()), static_cast<uint32_t>(a.size())), 0},
      {nullptr, nullptr,
       Doc("1FAB1", 0, static_cast<uint32_t>(b.size()), static_cast<uint32_t>(b.size())), 0}};
  ASSERT_EQ(ARCCS_OKAY, Print(&caller));
  const std::vector<PrtRun> runs = Runs(2);
  ASSERT_EQ(2u, runs.size());
  const std::string want[] = {a, b};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Checks the two stages apart: first the file as the print program saw it, then what came out
    // of the queue.
    EXPECT_EQ(want[i], runs[i].file);
    // A failure here shows the print server's log, since the cause is likely to lie there.
    ASSERT_TRUE(runs[i].has_queued) << ReadAll(root + "/log/error_log");
    EXPECT_EQ(want[i], runs[i].queued);
  }
  EXPECT_TRUE(Names(dir1.path()).empty());
  EXPECT_TRUE(Names(dir2.path()).empty());
}

// A PDF document whose print options ask for PostScript reaches the program converted.
class PdfPrint : public ServerPrint {
 protected:
  void SetUp() override {
    ServerPrint::SetUp();
    // This document type and the datatype option below together send the document through the
    // converter.
    inv.appl.doc_type = 'R';
    ASSERT_EQ(PARMS_RC_OKAY, ParmsSetServerQRXPrintOptions(view, sizeof view, "-o datatype=ps"));
    // fixed_view just points at the text, so the buffer is a member and lives as long as the
    // fixture.
    inv.appl.fixed_view = view;
  }
  // Builds a one-page PDF showing `words` and returns its bytes. Words with unbalanced parentheses
  // or a backslash would need escaping, since they are put into a PostScript string.
  std::string Pdf(const std::string& words) {
    const std::string ps = out.File("in.ps"), pdf = out.File("in.pdf");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ps2pdf reads it.
    std::ofstream(ps) << "%!PS\n/Helvetica findfont 20 scalefont setfont\n72 700 moveto\n(" << words
                      << ") show\nshowpage\n";
    EXPECT_EQ(0, std::system(("ps2pdf " + ps + " " + pdf).c_str()));
    const std::string data = ReadAll(pdf);
    // Both files lie in the directory of the recorded runs, so they must be gone before Runs or
    // Names looks there.
    fs::remove(ps);
    fs::remove(pdf);
    return data;
  }
  char view[256] = {};
  StandIn vekpprnt{VEKXQ_VEKPPRNT, STAND_VEKPPRNT};
};

TEST_F(PdfPrint, ThePrinterGetsPostScriptWhoseTextReadsBack) {
  const std::string pdf = Pdf("Varnel invoice");
  Store("1FAA1", pdf);
  Caller caller;
  caller.list = {
      {&inv.g, &inv.appl,
       Doc("1FAA1", 0, static_cast<uint32_t>(pdf.size()), static_cast<uint32_t>(pdf.size())), 0}};
  ASSERT_EQ(ARCCS_OKAY, Print(&caller));
  const std::vector<PrtRun> runs = Runs(1);
  ASSERT_EQ(1u, runs.size());
  // The opening of a PostScript file; the stored document was a PDF.
  EXPECT_EQ(0u, runs[0].file.rfind("%!PS", 0));
  const std::string ps = out.File("back.ps");
  std::ofstream(ps, std::ios::binary) << runs[0].file;
  const std::string txt = out.File("back.txt");
  // Turns the PostScript back into text, which shows that the page's content survived and not just
  // that the header is right.
  ASSERT_EQ(0, std::system(("ps2ascii " + ps + " > " + txt).c_str()));
  EXPECT_NE(std::string::npos, ReadAll(txt).find("Varnel invoice"));
  fs::remove(ps);
  fs::remove(txt);
  EXPECT_TRUE(Names(dir1.path()).empty());
}

TEST_F(PdfPrint, ADamagedPdfIsReportedWithTheConvertersMessages) {
  // Ghostscript repairs what it can of a broken PDF; this it cannot read at all.
  const std::string bad = "damaged bytes\n";
  Store("1FAA1", bad);
  Caller caller;
  caller.list = {
      {&inv.g, &inv.appl,
       Doc("1FAA1", 0, static_cast<uint32_t>(bad.size()), static_cast<uint32_t>(bad.size())), 0}};
  EXPECT_EQ(ARCCS_FAILED, Print(&caller));
  // The message gives the converter's full path and the start of its arguments.
  EXPECT_TRUE(Echoed("System call failed for command >" + vekpprnt.path() + " -f "))
      << ::testing::PrintToString(echoed);
  // Leaves time for a print program started by mistake to make its record.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Names(out.path()).empty());
  EXPECT_TRUE(Names(dir1.path()).empty());
}

TEST_F(ServerPrint, SearchCountsReachTheCallerAndNoFileIsLeft) {
  // Two matches, none and one. The three texts lie end to end in one object, so the counts come
  // out right only if each search keeps to its own document's bytes.
  const std::string a = "needle and needle", b = "no match", c = "one needle";
  Store("1FAA1", a + b + c);
  const auto all = static_cast<uint32_t>((a + b + c).size());
  Caller caller;
  caller.list = {
      {&inv.g, &inv.appl, Doc("1FAA1", 0, static_cast<uint32_t>(a.size()), all), 11},
      {nullptr, nullptr,
       Doc("1FAA1", static_cast<uint32_t>(a.size()), static_cast<uint32_t>(b.size()), all), 12},
      {nullptr, nullptr,
       Doc("1FAA1", static_cast<uint32_t>((a + b).size()), static_cast<uint32_t>(c.size()), all),
       13}};
  char text[] = "needle";
  ArcTextSearch ts{};
  ts.str = text;
  // Set after Store, which had pointed it at its own source.
  s.srvr->pri_cb = &caller;
  ASSERT_EQ(ARCCS_OKAY, ArcCS_DocBulkSearch(s.get(), &ts, &Caller::Search, &Caller::Found));
  // Document 12 has no match and is not reported at all, rather than with a count of 0.
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{11, 2}, {13, 1}}), caller.found);
  EXPECT_TRUE(Echoed("BulkTextSearch: Time(")) << ::testing::PrintToString(echoed);
  EXPECT_TRUE(Names(dir1.path()).empty());
  EXPECT_TRUE(Names(dir2.path()).empty());
  // A search does not start the print program.
  EXPECT_TRUE(Names(out.path()).empty());
}

}  // namespace
