// Bulk retrieval of a local server: 10,000 documents of 2,000 bytes each, kept 100 to an
// object in 100 cached objects (stored 'D', one segment per document), retrieved by one
// ArcCS_DocBulkProcess beside one ArcCS_DocGet per document, in the same run. The database
// answers from rows in memory (no archive tables are read by either road); both roads read
// the same cache files. "of_one_by_one" is the bulk call's document rate over the one-by-one
// rate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arcrecs.h"
#include "sadb_rows.h"
#include "vekiconv.h"

namespace {

// Builds a throw-away archive in /tmp and times two ways of reading it back. The fixture fills the
// cache files and points the document, handle, server and group records at them; both roads then
// read through those same records. The callbacks report into one global set of counters, so the
// counters have to be cleared before each road and compared with the expected totals after it.
constexpr int kObjects = 100;
constexpr int kPerObject = 100;
constexpr uint32_t kDocSize = 2000;
constexpr size_t kDocs = static_cast<size_t>(kObjects) * kPerObject;

struct Archive {
  Archive() {
    vek::sadb::testing::Clear();
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/vek_bench_bulk_XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir + "/data/INV/DOC");
    handles.resize(kDocs);
    docs.resize(kDocs);
    for (int o = 0; o < kObjects; ++o) {
      char name[12];
      // Names run from "1FAA1" to "100FAA1", at most seven characters and a terminator in the
      // twelve bytes.
      std::snprintf(name, sizeof name, "%dFAA1", o + 1);
      std::string object;
      for (int d = 0; d < kPerObject; ++d) {
        std::string text = "document " + std::to_string(o) + "/" + std::to_string(d) + " ";
        while (text.size() < kDocSize) text += "a line of the statement, 0123456789\n";
        // The loop appends whole lines and may overshoot; the cut gives each document exactly
        // 2,000 bytes, which the lengths below rely on.
        text.resize(kDocSize);
        ArcDocHandle& h = handles[static_cast<size_t>(o) * kPerObject + d];
        std::strcpy(h.name, name);
        // Taken before the text is appended, so it is the document's start: document 3 of an
        // object begins at 6000.
        h.comp_off = static_cast<uint32_t>(object.size());
        h.comp_len = kDocSize;
        h.len = kDocSize;
        h.comp_type = 'D';
        h.annot = 'N';
        object += text;
      }
      // The temporary stream is closed at the end of the statement, so the file is complete before
      // anything reads it.
      std::ofstream(dir + "/data/INV/DOC/" + name, std::ios::binary) << object;
    }
    // Handed out in an order that is not the objects' own.
    for (size_t i = 0; i < kDocs; ++i) {
      // 7919 shares no factor with 10,000, so each handle is picked exactly once: i = 1 gives 7919
      // (object index 79), i = 2 gives 5838 (object index 58).
      const size_t j = (i * 7919) % kDocs;
      docs[i].handle = &handles[j];
    }
    cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + dir + "\n";
    srvr = std::make_unique<ArcServer>();
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    // Points into the cfg member, which must not be changed or destroyed while the server record
    // uses it.
    srvr->con_info.u.local.xq_cfg = cfg.data();
    // The retrieval log's converter, from the server's code page to UTF-8.
    if (ArcICONV_Startup(&iconv, VEK_BUILD_LOCALE_DIR) == ARCICONV_OKAY)
      srvr->iconv_startup_hndl = iconv;
    srvr->os_srvr.cp = 819;
    std::strcpy(g.name, "Statements");
    std::strcpy(g.agid_name, "INV");
    g.agid = 5001;
    g.sm_cache_exp_doc = 30;
    g.sm_cache_mgrt = -1;
    g.id_info.doc_perms = 0xF;
    std::strcpy(appl.name, "Text");
    appl.doc_type = 'A';
    g.appl_num = 1;
    g.appls = &appl;
  }
  ~Archive() {
    srvr->con_info.u.local.xq_cfg = nullptr;
    if (iconv != nullptr) ArcICONV_Shutdown(iconv);
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  std::string cfg;
  std::vector<ArcDocHandle> handles;
  std::vector<ArcDoc> docs;
  std::unique_ptr<ArcServer> srvr;
  ArcIconvStartupHandle iconv = nullptr;
  ArcApplGroup g{};
  ArcAppl appl{};
};

// Built at the first call, which the benchmark makes before its loop, so the setup is not timed.
// The destructor runs at program exit and deletes the directory.
Archive& TheArchive() {
  static Archive a;
  return a;
}

struct Run {
  size_t next = 0;
  size_t bytes = 0;
  size_t announced = 0;
};
Run run;

// Hands out the documents in docs order. Ids start at 1; once all are given, doc is null, which
// marks the end of the list.
int Source(void*, ArcApplGroup** g, ArcDoc** doc, int32_t* id) {
  Archive& a = TheArchive();
  *doc = run.next < kDocs ? &a.docs[run.next] : nullptr;
  *g = &a.g;
  *id = static_cast<int32_t>(++run.next);
  return 0;
}
int Announce(void*, uint32_t, uint32_t, ArcAnnType, int32_t) {
  ++run.announced;
  return 0;
}
// A null buffer adds nothing to the total, whatever length comes with it.
int Count(void*, char* buf, size_t len) {
  if (buf != nullptr) run.bytes += len;
  return 1;
}

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BulkBesideOneByOne(benchmark::State& state) {
  Archive& a = TheArchive();
  double bulk = 0;
  double single = 0;
  for (auto _ : state) {
    run = Run{};
    bulk += Seconds([&] {
      if (ArcCS_DocBulkProcess(a.srvr.get(), nullptr, nullptr, 0, 'N', &Source, &Announce,
                               &Count) != ARCCS_OKAY)
        state.SkipWithError("bulk call failed");
    });
    // Expects 20,000,000 bytes and 10,000 announcements, so a road that delivers less cannot pass
    // as a fast one.
    if (run.bytes != kDocs * kDocSize || run.announced != kDocs)
      state.SkipWithError("bulk call short");
    run = Run{};
    single += Seconds([&] {
      for (ArcDoc& doc : a.docs) {
        if (ArcCS_DocGet(a.srvr.get(), &a.g, &a.appl, nullptr, &doc, nullptr, 'A', 'N', 'N', &Count,
                         nullptr, 0) != ARCCS_OKAY) {
          state.SkipWithError("document get failed");
          break;
        }
      }
    });
    if (run.bytes != kDocs * kDocSize) state.SkipWithError("document gets short");
    state.SetIterationTime(bulk + single);
  }
  // Documents per road over the whole run: 5 iterations make 50,000.
  const double n = static_cast<double>(state.iterations()) * kDocs;
  state.counters["bulk_docs_per_s"] = n / bulk;
  state.counters["one_by_one_docs_per_s"] = n / single;
  // The document count cancels out of the two rates, leaving the times: 2 s in bulk against 6 s
  // singly gives 3.
  state.counters["of_one_by_one"] = single / bulk;
}

BENCHMARK(BM_BulkBesideOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
