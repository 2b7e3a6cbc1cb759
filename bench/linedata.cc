// Throughput of ClvGetDocData on a few MB of stream line data in a file (ASCII with LF, and
// code page 037 with its own line end 0x25, converted to UTF-8 by the code-page engine),
// beside plain readers of the same file into the same sink: fread in 32 KB blocks with lines
// split by memchr, an mmap reader, and for 037 the fread reader converting each block with
// ICU's ucnv_convert. The ratios of one run hold best with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true: a change of the machine's load then falls on
// every reader alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekclv.h"

namespace {

// Times how fast lines can be taken out of a file: by the line data engine, which pulls bytes and
// hands back lines through a callback, and by simple fread and mmap readers. All of them deliver
// to the same kind of sink, so the work behind the readers is equal. The ASCII and the 037 test
// file are made when first asked for and shared by the later benchmarks. Opening the file lies
// inside each iteration, and main deletes both files after the last run.
constexpr size_t kTextBytes = 4 << 20;

// What every reader hands its lines to.
struct Sink {
  size_t lines = 0;
  size_t bytes = 0;
  // Counts the line without reading its text; a blank line arrives with n = 0. DoNotOptimize keeps
  // the compiler from discarding the work that produced p.
  void Line(const char* p, size_t n) {
    ++lines;
    bytes += n;
    benchmark::DoNotOptimize(p);
  }
};

// Repeats the five lines, one of them blank, until 4 MB are reached. Each is written whole with
// its LF, so the text ends with a line end.
std::string TextLines() {
  static const char* kLines[] = {
      "   GNU GENERAL PUBLIC LICENSE terms and conditions for copying, distribution and",
      "modification follow; each licensee is addressed as \"you\".",
      "",
      "  0. Definitions.  \"This License\" refers to version 3 of the GNU General Public",
      "  Account 004711   Varnel Document Archive     1,234.56   2026-12-27   page 12",
  };
  std::string out;
  for (size_t i = 0; out.size() < kTextBytes; ++i) {
    out += kLines[i % 5];
    out += '\n';
  }
  return out;
}

// The test file of `enc` ("ascii" or "037"), made once.
const std::string& FileOf(bool ebcdic) {
  // Indexed by the flag: 0 for ASCII, 1 for 037. An empty entry means that the file has not been
  // made yet.
  static std::string paths[2];
  std::string& p = paths[ebcdic];
  if (!p.empty()) return p;
  std::string text = TextLines();
  if (ebcdic) {
    // 037 has one byte per character, so the result is as long as the input; the 16 bytes are
    // spare.
    std::string out(text.size() + 16, '\0');
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n =
        ucnv_convert("ibm-37", "ISO-8859-1", out.data(), static_cast<int32_t>(out.size()),
                     text.data(), static_cast<int32_t>(text.size()), &err);
    if (U_FAILURE(err)) std::abort();
    out.resize(static_cast<size_t>(n));
    text = out;
  }
  // mkstemp fills in the name in place and opens the new file, so the array must be writable.
  char name[] = "/tmp/vek_bench_ld_XXXXXX";
  const int fd = mkstemp(name);
  // A short write counts as a failure too, because a truncated file would distort the rates.
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    std::abort();
  close(fd);
  p = name;
  return p;
}

// What the callback needs for one pass; it travels through the engine as pUserData and must
// outlive the ClvGetDocData call.
struct Doc {
  FILE* f;
  Sink* sink;
};

// The engine's only access to the file and the sink. 'R' reads up to value bytes, 'S' seeks to an
// absolute offset, 'G' reports the position and 'W' takes a finished line of value bytes; any
// other request is answered with success.
CsvBool FileRequest(CsvDoc* doc, char request, int32_t value, int32_t* ret, char* buf) {
  Doc* d = static_cast<Doc*>(doc->pUserData);
  switch (request) {
    case 'R': {
      const size_t n = std::fread(buf, 1, static_cast<size_t>(value), d->f);
      // End of file and a read error both answer 0 and leave *ret untouched.
      if (n == 0) return 0;
      *ret = static_cast<int32_t>(n);
      return 1;
    }
    case 'S':
      return std::fseek(d->f, value, SEEK_SET) == 0;
    case 'G':
      *ret = static_cast<int32_t>(std::ftell(d->f));
      return 1;
    case 'W':
      d->sink->Line(buf, static_cast<size_t>(value));
      return 1;
    default:
      return 1;
  }
}

// Answers 0 for each page and supplies no table; the conversion engine is handed to ClvInit
// instead.
CsvBool NoTable(int32_t, ClvCodepageEntry**, int32_t*) { return 0; }

// The conversion engine is started once before the loop, while the line data handle is created and
// ended within each iteration and so is part of the time.
void Engine(benchmark::State& state, bool ebcdic) {
  ArcIconvStartupHandle s = nullptr;
  if (ArcICONV_Startup(&s, VEK_BUILD_LOCALE_DIR) != ARCICONV_OKAY) std::abort();
  const std::string& path = FileOf(ebcdic);
  size_t bytes = 0;
  for (auto _ : state) {
    Sink sink;
    Doc d{std::fopen(path.c_str(), "rb"), &sink};
    CsvDoc doc{};
    doc.RecordFormat = 'S';
    // The delimiter is written as hexadecimal text: "25" is the byte 0x25, "0A" is LF.
    std::strcpy(doc.RecordDelimiter, ebcdic ? "25" : "0A");
    doc.CarriageControl = 'N';
    doc.Codepage = ebcdic ? 37 : 819;
    doc.PrMode = 'N';
    doc.LogView.Overstrike = 'S';
    doc.LogView.NumLDFieldDisplayOrders = -1;
    doc.pUserData = &d;
    ClvHandle h = nullptr;
    ClvInit(&h, FileRequest, NoTable, nullptr, nullptr, 0, CSV_LANGUAGE_OTHER, 1208, 1, s);
    ClvGetDocData(h, &doc, 0);
    ClvTerm(&h);
    state.counters["lines"] = static_cast<double>(sink.lines);
    // The buffer left in doc after the call is released here, once per iteration; free accepts
    // null if there is none.
    std::free(doc.pFixedViewBufferForAscii);
    struct stat st {};
    // The rate uses the file's size, because the sink's bytes lack the line ends and are counted
    // after conversion.
    fstat(fileno(d.f), &st);
    bytes += static_cast<size_t>(st.st_size);
    std::fclose(d.f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  ArcICONV_Shutdown(s);
}

// Splits `n` bytes at `p` into lines; returns the bytes of an unfinished last line.
size_t Split(const char* p, size_t n, Sink& sink) {
  // For "ab\ncd" the sink gets "ab" and the result is 2, the length of "cd". The caller must keep
  // those bytes for the next block; 0 means that the data ended on a line end.
  const char* end = p + n;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (nl == nullptr) return static_cast<size_t>(end - p);
    sink.Line(p, static_cast<size_t>(nl - p));
    p = nl + 1;
  }
  return 0;
}

void Fread(benchmark::State& state, bool ebcdic, bool convert) {
  const std::string& path = FileOf(ebcdic);
  // ICU turns 0x25 into LF, so converted text is split at '\n'.
  const char nl = ebcdic && !convert ? 0x25 : '\n';
  UErrorCode err = U_ZERO_ERROR;
  size_t bytes = 0;
  // Room for a converted block at four bytes per input byte (131,072) behind a carried-over line
  // of up to 65,536 bytes.
  std::vector<char> buf(32768 * 4 + 65536), conv(32768 * 4);
  for (auto _ : state) {
    Sink sink;
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t keep = 0;
    for (;;) {
      // Reads in behind the unfinished line of the previous block, so a line cut by the block
      // limit becomes contiguous again.
      const size_t n = std::fread(buf.data() + keep, 1, 32768, f);
      if (n == 0) break;
      bytes += n;
      size_t have = keep + n;
      const char* data = buf.data();
      if (convert) {
        err = U_ZERO_ERROR;
        // Converts only the new bytes, as the carried part is UTF-8 already. A block can be
        // converted on its own because 037 has no multi-byte characters to cut.
        const int32_t m32 =
            ucnv_convert("UTF-8", "ibm-37", conv.data(), static_cast<int32_t>(conv.size()),
                         buf.data() + keep, static_cast<int32_t>(n), &err);
        if (U_FAILURE(err)) {
          state.SkipWithError(u_errorName(err));
          break;
        }
        const size_t m = static_cast<size_t>(m32);
        std::memmove(buf.data() + keep, conv.data(), m);
        have = keep + m;
      }
      if (nl == '\n') {
        keep = Split(data, have, sink);
      } else {
        const char* p = data;
        const char* end = data + have;
        while (p < end) {
          const char* q = static_cast<const char*>(std::memchr(p, nl, end - p));
          if (q == nullptr) break;
          sink.Line(p, static_cast<size_t>(q - p));
          p = q + 1;
        }
        keep = static_cast<size_t>(end - p);
      }
      // Moves the unfinished tail to the front: with have = 32768 and keep = 40 it starts at
      // 32728. memmove is needed because the ranges may overlap.
      std::memmove(buf.data(), data + have - keep, keep);
    }
    // A last line without a line end would otherwise be lost.
    if (keep > 0) sink.Line(buf.data(), keep);
    std::fclose(f);
    state.counters["lines"] = static_cast<double>(sink.lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Copies nothing: the sink's pointers lead straight into the mapping and hold only until munmap.
// The pages are first touched while Split searches, so that is where the reading cost falls.
void Mmap(benchmark::State& state) {
  const std::string& path = FileOf(false);
  size_t bytes = 0;
  for (auto _ : state) {
    Sink sink;
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    const size_t n = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
    const size_t rest = Split(static_cast<const char*>(m), n, sink);
    if (rest > 0) sink.Line(static_cast<const char*>(m) + n - rest, rest);
    munmap(m, n);
    close(fd);
    bytes += n;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Ascii_GetDocData(benchmark::State& s) { Engine(s, false); }
void BM_Ascii_Fread(benchmark::State& s) { Fread(s, false, false); }
void BM_Ascii_Mmap(benchmark::State& s) { Mmap(s); }
void BM_037_GetDocData(benchmark::State& s) { Engine(s, true); }
void BM_037_FreadIcu(benchmark::State& s) { Fread(s, true, true); }

BENCHMARK(BM_Ascii_GetDocData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ascii_Fread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ascii_Mmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_037_GetDocData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_037_FreadIcu)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the test files can be removed once the benchmarks
// are done.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // FileOf makes a file that no benchmark has asked for, so after a filtered run one may be
  // created here just to be deleted.
  for (bool e : {false, true})
    if (!FileOf(e).empty()) std::remove(FileOf(e).c_str());
  return 0;
}
