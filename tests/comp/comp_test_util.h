// Shared helpers of the compression tests: test inputs, drivers that feed the LZW coder and
// the pipeline in chosen block and buffer sizes, and running the system's compress(1) and
// gzip as oracles.
#ifndef VEK_TESTS_COMP_COMP_TEST_UTIL_H_
#define VEK_TESTS_COMP_COMP_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "arccomp.h"
#include "lzw.h"
#include "scratch_dir_gtest.h"

namespace comptest {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Prose-like text: words from a small vocabulary in random order, with line breaks.
inline Bytes TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {
      "archive", "document", "folder",  "search",     "the",     "of",      "a",    "server",
      "index",   "value",    "segment", "annotation", "printer", "user",    "and",  "logon",
      "report",  "page",     "query",   "hit",        "list",    "storage", "node", "retrieve"};
  std::mt19937 gen(seed);
  Bytes out;
  out.reserve(n + 16);
  size_t col = 0;
  while (out.size() < n) {
    const std::string w = kWords[gen() % std::size(kWords)];
    out.insert(out.end(), w.begin(), w.end());
    col += w.size() + 1;
    out.push_back(col > 72 ? '\n' : ' ');
    if (col > 72) col = 0;
  }
  out.resize(n);
  return out;
}

// Long runs of one byte, of varying lengths.
inline Bytes RunBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    const size_t run = 1 + gen() % 5000;
    const auto b = static_cast<uint8_t>(gen());
    for (size_t i = 0; i < run && out.size() < n; ++i) out.push_back(b);
  }
  return out;
}

struct Input {
  const char* name;
  Bytes data;
};

// The table of inputs: empty, one byte, text, random, long runs, and more than 1 MB of
// mixed data, which fills the dictionary many times at every width.
inline const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> v;
    v.push_back({"empty", {}});
    v.push_back({"one byte", {'A'}});
    v.push_back({"text", TextBytes(60000, 1)});
    v.push_back({"random", RandomBytes(200000, 2)});
    v.push_back({"runs", RunBytes(300000, 3)});
    Bytes big = RandomBytes(700000, 4);
    Bytes text = TextBytes(500000, 5);
    big.insert(big.end(), text.begin(), text.end());
    v.push_back({"mixed 1.2 MB", std::move(big)});
    return v;
  }();
  return inputs;
}

struct CoderResult {
  int32_t rc = CM_RC_OKAY;
  Bytes out;
  bool finished = false;
};

// Feeds `in` to a cm coder call in blocks of `block` bytes (then the empty block) with an
// output buffer of `out_size` bytes, following the statuses. Fails the test when the coder
// stops making progress.
template <typename Call>
CoderResult DriveCoder(Call call, std::span<const uint8_t> in, size_t block, size_t out_size) {
  CoderResult res;
  Bytes buf(out_size);
  size_t pos = 0;
  int idle = 0;
  for (;;) {
    const size_t n = std::min(block, in.size() - pos);
    const uint8_t* p = n > 0 ? in.data() + pos : nullptr;
    for (;;) {
      uint16_t got = 0;
      int32_t status = 0;
      res.rc = call(p, static_cast<uint16_t>(n), buf.data(), static_cast<uint16_t>(out_size), &got,
                    &status);
      if (res.rc != CM_RC_OKAY) return res;
      res.out.insert(res.out.end(), buf.data(), buf.data() + got);
      if (status == CM_STATUS_FINISHED) {
        res.finished = true;
        return res;
      }
      if (status == CM_STATUS_NEED_INPUT) {
        idle = 0;
        if (n == 0) {
          ADD_FAILURE() << "asks for input after the end";
          return res;
        }
        break;
      }
      idle = got == 0 ? idle + 1 : 0;
      if (idle > 3) {
        ADD_FAILURE() << "no progress";
        return res;
      }
    }
    pos += n;
  }
}

inline CoderResult LzwCompress(std::span<const uint8_t> in, int bits, size_t block = 65535,
                               size_t out_size = 65535) {
  ArcCompHandle* h = nullptr;
  EXPECT_EQ(CM_RC_OKAY, cmInitCompress(&h, bits));
  CoderResult res =
      DriveCoder([h](const uint8_t* i, uint16_t il, uint8_t* o, uint16_t ol, uint16_t* a,
                     int32_t* s) { return cmCompressData(h, i, il, o, ol, a, s); },
                 in, block, out_size);
  cmEndCompress(&h);
  EXPECT_EQ(nullptr, h);
  return res;
}

inline CoderResult LzwExpand(std::span<const uint8_t> in, int limit, size_t block = 65535,
                             size_t out_size = 65535) {
  ArcExpandHandle* h = nullptr;
  EXPECT_EQ(CM_RC_OKAY, cmInitExpand(&h, limit));
  CoderResult res =
      DriveCoder([h](const uint8_t* i, uint16_t il, uint8_t* o, uint16_t ol, uint16_t* a,
                     int32_t* s) { return cmExpandData(h, i, il, o, ol, a, s); },
                 in, block, out_size);
  cmEndExpand(&h);
  return res;
}

// A stream of `in` at width `bits` in which no clear group is shortened. A writer shortens a
// clear group only when its output buffer ends right there, so among a few buffer sizes one
// gives a stream that the plain reader (bit 6 set) reads back; that is the stream returned,
// with its header as the writer made it. Empty when none does.
inline Bytes UnshortenedStream(std::span<const uint8_t> in, int bits) {
  for (size_t out_size : {65535, 65000, 60001, 50021, 40009}) {
    Bytes stream = LzwCompress(in, bits, 65535, out_size).out;
    if (stream.empty()) return stream;
    Bytes flagged = stream;
    flagged[2] |= kLzwNoShortClear;
    const auto plain = LzwExpand(flagged, bits);
    if (plain.rc == CM_RC_OKAY &&
        std::equal(plain.out.begin(), plain.out.end(), in.begin(), in.end())) {
      return stream;
    }
  }
  ADD_FAILURE() << "every stream has a shortened clear group";
  return {};
}

// A scratch directory removed at the end of the test.
using ScratchDir = vektest::TestScratchDir;

inline void WriteFile(const std::string& path, std::span<const uint8_t> data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell command; returns its exit status.
inline int Run(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct PipeResult {
  ArcCompRC init_rc = ARC_COMP_RC_OKAY;
  ArcCompRC rc = ARC_COMP_RC_OKAY;  // the last answer
  Bytes out;
};

// Runs `in` through a pipeline from `in_type` to `out_type` in blocks of `block` bytes and
// an output buffer of `out_size` bytes, until it finishes or fails.
inline PipeResult RunPipeline(char in_type, char out_type, std::span<const uint8_t> in,
                              size_t block, size_t out_size, uint32_t off = 0, uint32_t len = 0) {
  PipeResult res;
  ArcCompressHandle h = nullptr;
  res.init_rc = ArcCOMP_CompressInit(in_type, out_type, off, len, nullptr, &h);
  if (res.init_rc != ARC_COMP_RC_OKAY) {
    EXPECT_EQ(nullptr, h);
    return res;
  }
  Bytes buf(out_size);
  size_t pos = 0;
  int idle = 0;
  for (;;) {
    const size_t n = std::min(block, in.size() - pos);
    const uint8_t* p = n > 0 ? in.data() + pos : nullptr;
    for (;;) {
      size_t got = 0;
      res.rc = ArcCOMP_CompressData(h, p, n, buf.data(), out_size, &got);
      if (res.rc == ARC_COMP_RC_OUTPUT_FULL) {
        res.out.insert(res.out.end(), buf.data(), buf.data() + got);
        idle = got == 0 ? idle + 1 : 0;
        if (idle > 3) {
          ADD_FAILURE() << "no progress";
          ArcCOMP_CompressTerm(h);
          return res;
        }
        continue;
      }
      break;
    }
    idle = 0;
    if (res.rc == ARC_COMP_RC_NEED_INPUT && n == 0) {
      ADD_FAILURE() << "asks for input after the end";
      break;
    }
    if (res.rc != ARC_COMP_RC_NEED_INPUT) break;
    pos += n;
  }
  const ArcCompRC term = ArcCOMP_CompressTerm(h);
  if (res.rc == ARC_COMP_RC_FINISHED) {
    EXPECT_EQ(ARC_COMP_RC_OKAY, term);
  }
  return res;
}

}  // namespace comptest

#endif  // VEK_TESTS_COMP_COMP_TEST_UTIL_H_
