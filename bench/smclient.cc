// The local road of a document get: the storage-manager client reading a 32 MB object from
// the cache of a local server, stored 'D' and passed through, and stored 'O' and expanded to
// 'N', beside reading the same file with read(2) in the same 512 KiB pieces and inflating it
// with zlib's uncompress, in the same run. "of_read" and "of_uncompress" are the client's
// rate over its baseline's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arccssm.h"
#include "arcrecs.h"

namespace {

// Builds one temporary archive with the same text stored plain and zlib-compressed, then times the
// client and a baseline over it in turn. TheArchive makes the files on first use, DocGet runs a
// whole client session, and ReadPieces or Uncompress handles the same file without the client.
// They share `total`, which the run in progress resets and fills, so a benchmark must check it
// after DocGet and before its baseline. Each benchmark sums the two times separately and turns the
// sums into rates and a ratio at the end.
constexpr size_t kDocSize = 32 << 20;
constexpr size_t kPiece = 512 << 10;

struct Archive {
  Archive() {
    char tmpl[] = "/tmp/vek_bench_sm_XXXXXX";
    dir = mkdtemp(tmpl);
    std::string text;
    text.reserve(kDocSize);
    // The loop stops at the first line that reaches kDocSize, so the text can overshoot by part of
    // a line; the resize below cuts it to the exact length the benchmarks check for.
    for (int i = 0; text.size() < kDocSize; ++i)
      text += "line " + std::to_string(i) + " of a long stored report, some columns 0123\n";
    text.resize(kDocSize);
    // INV is also the agid_name set below, and the file names are the handle names given to
    // DocGet, so these must change together.
    std::filesystem::create_directories(dir + "/data/INV/DOC");
    std::ofstream(dir + "/data/INV/DOC/1FAA1", std::ios::binary) << text;
    // compress needs the worst-case size as room on entry and overwrites zlen with the real
    // length, which then trims the string and becomes the comp_len of the 'O' get.
    uLongf zlen = compressBound(text.size());
    std::string z(zlen, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(text.data()),
             text.size());
    z.resize(zlen);
    std::ofstream(dir + "/data/INV/DOC/2FAA1", std::ios::binary) << z;
    zsize = static_cast<uint32_t>(zlen);
    cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + dir + "\n";
    srvr = std::make_unique<ArcServer>();
    std::strcpy(srvr->name, "archive");
    srvr->con_info.type = 1;
    // This points into cfg's own buffer, so cfg must not be changed or moved while srvr is in use;
    // the destructor clears the pointer before the members go.
    srvr->con_info.u.local.xq_cfg = cfg.data();
    std::strcpy(g.name, "Invoices");
    std::strcpy(g.agid_name, "INV");
    g.sm_cache_exp_doc = 30;
    g.sm_cache_mgrt = -1;
  }
  ~Archive() {
    srvr->con_info.u.local.xq_cfg = nullptr;
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  std::string cfg;
  uint32_t zsize = 0;
  std::unique_ptr<ArcServer> srvr;
  ArcApplGroup g{};
};

Archive& TheArchive() {
  static Archive a;
  return a;
}

size_t total = 0;
// Counts delivered bytes without keeping them; a call with a null buffer adds nothing.
int Count(void*, char* buf, size_t len) {
  if (buf != nullptr) total += len;
  return 1;
}

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double DocGet(const char* name, ArcCompressType stored, uint32_t comp_len) {
  Archive& a = TheArchive();
  // Startup and shutdown are inside the timed part, so the client's rate includes the cost of a
  // session per document.
  return Seconds([&] {
    ArcCSSM_Startup(a.srvr.get());
    ArcDocHandle h{};
    std::strcpy(h.name, name);
    h.len = kDocSize;
    h.comp_len = comp_len;
    h.comp_type = stored;
    ArcDoc doc{};
    doc.handle = &h;
    ArcSMMask mask = 0;
    total = 0;
    const ArcCompressType out = stored == 'D' ? 'D' : 'N';
    ArcCSSM_DocGet(a.srvr.get(), &a.g, nullptr, nullptr, &doc, 'A', out, nullptr, &mask, &Count);
    ArcCSSM_Shutdown(a.srvr.get());
  });
}

double ReadPieces(const std::string& path) {
  std::vector<char> buf(kPiece);
  // The buffer is allocated before the clock starts, while open and close are timed.
  return Seconds([&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    total = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += static_cast<size_t>(n);
    ::close(fd);
  });
}

double Uncompress(const std::string& path) {
  return Seconds([&] {
    std::vector<char> in(kPiece);
    std::string z;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t n; (n = ::read(fd, in.data(), in.size())) > 0;) z.append(in.data(), n);
    ::close(fd);
    std::string out(kDocSize, '\0');
    // On entry n is the room in `out`, and on return the inflated length, so `total` reports what
    // uncompress really produced.
    uLongf n = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()),
               z.size());
    total = n;
  });
}

void BM_StoredD(benchmark::State& state) {
  Archive& a = TheArchive();
  double client = 0;
  double base = 0;
  for (auto _ : state) {
    client += DocGet("1FAA1", 'D', kDocSize);
    if (total != kDocSize) state.SkipWithError("short document");
    base += ReadPieces(a.dir + "/data/INV/DOC/1FAA1");
    state.SetIterationTime(client + base);
  }
  state.counters["client_MBps"] = state.iterations() * (kDocSize / 1e6) / client;
  state.counters["read_MBps"] = state.iterations() * (kDocSize / 1e6) / base;
  // Both sides move the same bytes, so the ratio of rates is the inverse ratio of times: 0.2 s for
  // the client and 0.1 s for read gives 0.5.
  state.counters["of_read"] = base / client;
}

void BM_StoredO(benchmark::State& state) {
  Archive& a = TheArchive();
  double client = 0;
  double base = 0;
  for (auto _ : state) {
    client += DocGet("2FAA1", 'O', a.zsize);
    if (total != kDocSize) state.SkipWithError("short document");
    base += Uncompress(a.dir + "/data/INV/DOC/2FAA1");
    state.SetIterationTime(client + base);
  }
  state.counters["client_MBps"] = state.iterations() * (kDocSize / 1e6) / client;
  state.counters["uncompress_MBps"] = state.iterations() * (kDocSize / 1e6) / base;
  state.counters["of_uncompress"] = base / client;
}

BENCHMARK(BM_StoredD)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StoredO)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
