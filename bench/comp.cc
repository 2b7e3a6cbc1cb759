// Throughput of the LZW coder and of the pipeline to and from zlib, beside zlib's own
// compress2/uncompress on the same data: a few MB of text-like and of random bytes. MB/s
// counts uncompressed bytes in both directions.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "arccomp.h"
#include "lzw.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 4,194,304 bytes, the uncompressed size of both the text and the random input.
constexpr size_t kSize = 4 << 20;
// Blocks handed to the pipeline, as the transport and the storage layer hand them.
constexpr size_t kBlock = 65536;

// Made once and shared. The fixed seed gives the same words in every run, so ratios can be
// compared between runs.
const Bytes& Text() {
  static const Bytes data = [] {
    static const char* const kWords[] = {
        "archive",  "document", "folder",  "search",     "the",     "of",      "a",    "server",
        "index",    "value",    "segment", "annotation", "printer", "user",    "and",  "logon",
        "report",   "page",     "query",   "hit",        "list",    "storage", "node", "1998",
        "retrieve", "\n",       "0042",    "customer",   "account", "invoice", "total"};
    std::mt19937 gen(1);
    Bytes d;
    // The loop can pass kSize by at most 10 bytes (the ten letters of "annotation" and a space,
    // added at kSize - 1), so the reserve avoids any reallocation.
    d.reserve(kSize + 16);
    while (d.size() < kSize) {
      const std::string w = kWords[gen() % std::size(kWords)];
      d.insert(d.end(), w.begin(), w.end());
      d.push_back(' ');
    }
    d.resize(kSize);
    return d;
  }();
  return data;
}

const Bytes& Random() {
  static const Bytes data = [] {
    std::mt19937 gen(2);
    Bytes d(kSize);
    // Keeps the low eight bits of each draw, which leaves next to nothing for a compressor to
    // find.
    for (auto& b : d) b = static_cast<uint8_t>(gen());
    return d;
  }();
  return data;
}

const Bytes& Data(int which) { return which == 0 ? Text() : Random(); }

// Feeds the coder piece by piece and gathers its output. After the last piece it makes a call with
// a null pointer and length 0, which tells the coder that the input has ended; FINISHED then
// leaves the loop.
Bytes LzwCompress(const Bytes& in, int bits) {
  ArcCompHandle* h = nullptr;
  cmInitCompress(&h, bits);
  Bytes out, buf(65535);
  size_t pos = 0;
  for (;;) {
    // Lengths travel as uint16_t, so 65535 is the largest piece; 65536 would be cast to 0 and look
    // like the end. The 4 MB input makes 64 full pieces and one of 64 bytes.
    const size_t n = std::min<size_t>(65535, in.size() - pos);
    int32_t status = 0;
    // While the output is full the same piece is offered again, and pos moves on only after the
    // coder has taken it.
    do {
      uint16_t got = 0;
      cmCompressData(h, n ? in.data() + pos : nullptr, static_cast<uint16_t>(n), buf.data(), 65535,
                     &got, &status);
      out.insert(out.end(), buf.begin(), buf.begin() + got);
    } while (status == CM_STATUS_OUTPUT_FULL);
    if (status == CM_STATUS_FINISHED) break;
    pos += n;
  }
  cmEndCompress(&h);
  return out;
}

// Counts the expanded bytes and drops them, since each call overwrites buf. The caller's buf must
// hold at least 65535 bytes, because that capacity is passed without looking at its size.
size_t LzwExpand(const Bytes& in, Bytes& buf) {
  ArcExpandHandle* h = nullptr;
  // The width given here is 16 even for data that was packed with 12 bits.
  cmInitExpand(&h, 16);
  size_t total = 0;
  size_t pos = 0;
  for (;;) {
    const size_t n = std::min<size_t>(65535, in.size() - pos);
    int32_t status = 0;
    do {
      uint16_t got = 0;
      cmExpandData(h, n ? in.data() + pos : nullptr, static_cast<uint16_t>(n), buf.data(), 65535,
                   &got, &status);
      total += got;
    } while (status == CM_STATUS_OUTPUT_FULL);
    if (status == CM_STATUS_FINISHED) break;
    pos += n;
  }
  cmEndExpand(&h);
  return total;
}

// Runs the whole of `in` through a pipeline in 64 KiB blocks; returns the output size.
size_t Pipe(char in_type, char out_type, const Bytes& in, Bytes& buf, Bytes* keep = nullptr) {
  ArcCompressHandle h = nullptr;
  ArcCOMP_CompressInit(in_type, out_type, 0, 0, nullptr, &h);
  size_t total = 0;
  size_t pos = 0;
  ArcCompRC rc = ARC_COMP_RC_NEED_INPUT;
  while (rc == ARC_COMP_RC_NEED_INPUT) {
    // An uncompressed input gives 64 full blocks; after them n is 0 and the null pointer announces
    // the end.
    const size_t n = std::min<size_t>(kBlock, in.size() - pos);
    size_t got = 0;
    while ((rc = ArcCOMP_CompressData(h, n ? in.data() + pos : nullptr, n, buf.data(), buf.size(),
                                      &got)) == ARC_COMP_RC_OUTPUT_FULL) {
      total += got;
      // Only a caller that needs the bytes passes keep; the timed calls leave it null and skip
      // this copy.
      if (keep) keep->insert(keep->end(), buf.begin(), buf.begin() + got);
    }
    pos += n;
  }
  ArcCOMP_CompressTerm(h);
  return total;
}

// Call it after the timing loop, when the iteration count is final. It takes the uncompressed data
// even where packed data was the input, and reads the label from the first argument.
void SetUp(benchmark::State& state, const Bytes& data) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(state.range(0) == 0 ? "text" : "random");
}

void BM_LzwCompress(benchmark::State& state) {
  const Bytes& data = Data(static_cast<int>(state.range(0)));
  const int bits = static_cast<int>(state.range(1));
  size_t size = 0;
  for (auto _ : state) size = LzwCompress(data, bits).size();
  // Packed size over original size: 0.25 means a quarter of the input.
  state.counters["ratio"] = static_cast<double>(size) / data.size();
  SetUp(state, data);
}

void BM_LzwExpand(benchmark::State& state) {
  const Bytes& data = Data(static_cast<int>(state.range(0)));
  // Packing happens before the loop, so only the expansion is timed.
  const Bytes packed = LzwCompress(data, static_cast<int>(state.range(1)));
  Bytes buf(65535);
  for (auto _ : state) benchmark::DoNotOptimize(LzwExpand(packed, buf));
  SetUp(state, data);
}

void BM_PipelineToZlib(benchmark::State& state) {
  const Bytes& data = Data(static_cast<int>(state.range(0)));
  // Smaller than one 65536-byte input block, so a block that hardly shrinks needs several calls to
  // get its output out.
  Bytes buf(32767);
  size_t size = 0;
  for (auto _ : state) size = Pipe('N', 'O', data, buf);
  state.counters["ratio"] = static_cast<double>(size) / data.size();
  SetUp(state, data);
}

void BM_PipelineFromZlib(benchmark::State& state) {
  const Bytes& data = Data(static_cast<int>(state.range(0)));
  Bytes buf(32767);
  Bytes packed;
  // An untimed first pass that collects the zlib form in packed for the loop below.
  Pipe('N', 'O', data, buf, &packed);
  for (auto _ : state) benchmark::DoNotOptimize(Pipe('O', 'N', packed, buf));
  SetUp(state, data);
}

void BM_ZlibCompress2(benchmark::State& state) {
  const Bytes& data = Data(static_cast<int>(state.range(0)));
  // compressBound is zlib's worst case for this length, so even random bytes fit.
  Bytes out(compressBound(data.size()));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 reads the capacity from size and overwrites it with the packed length, so it must
    // be set again in each pass.
    size = out.size();
    compress2(out.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
  }
  state.counters["ratio"] = static_cast<double>(size) / data.size();
  SetUp(state, data);
}

void BM_ZlibUncompress(benchmark::State& state) {
  const Bytes& data = Data(static_cast<int>(state.range(0)));
  Bytes packed(compressBound(data.size()));
  uLongf psize = packed.size();
  compress2(packed.data(), &psize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
  Bytes out(data.size());
  for (auto _ : state) {
    uLongf size = out.size();
    // packed keeps its worst-case length; psize tells how much of it is real data.
    uncompress(out.data(), &size, packed.data(), psize);
    benchmark::DoNotOptimize(out.data());
  }
  SetUp(state, data);
}

// Four runs for each of the two coders: text and random, each with 12 and with 16 bits.
BENCHMARK(BM_LzwCompress)->ArgsProduct({{0, 1}, {12, 16}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwExpand)->ArgsProduct({{0, 1}, {12, 16}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineToZlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineFromZlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
