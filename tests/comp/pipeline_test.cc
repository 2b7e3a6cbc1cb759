// The compression pipeline: every pair of types with and without a window, zlib itself as
// the oracle for 'O', one buffer for input and output, resets, the driver with functions,
// and failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <string>

#include "arccomp.h"
#include "comp_test_util.h"
#include "scoped_env.h"

namespace {

using comptest::Bytes;
using comptest::RunPipeline;

// Eight letters give 64 ordered pairs in the nested loops below. ArcCOMP_Bits answers 12 to 16 for
// L, 3, 4, 5 and Z, in that order; O is the zlib format, and D and N do not compress.
constexpr const char kTypes[] = "L345ZODN";

// Compressible text comes first and random bytes after it, so one run takes a step through both
// kinds of data. The static is built on first use and shared, so tests must treat it as read-only.
const Bytes& Sample() {
  static const Bytes data = [] {
    Bytes d = comptest::TextBytes(40000, 11);
    const Bytes r = comptest::RandomBytes(20000, 12);
    d.insert(d.end(), r.begin(), r.end());
    return d;
  }();
  return data;
}

// EXPECT is used because an ASSERT cannot stand in a function that returns a value. After a
// failure the caller therefore still gets whatever output was collected.
Bytes Encode(const Bytes& data, char type) {
  const auto res = RunPipeline('N', type, data, 65536, 65536);
  EXPECT_EQ(ARC_COMP_RC_FINISHED, res.rc) << type;
  return res.out;
}

// This reads back through the same pipeline, so a round trip shows only that both directions agree
// with each other. For 'O' the tests that call zlib directly check the format itself.
Bytes Decode(const Bytes& stream, char type) {
  const auto res = RunPipeline(type, 'N', stream, 65536, 65536);
  EXPECT_EQ(ARC_COMP_RC_FINISHED, res.rc) << type;
  return res.out;
}

// Mirrors the window rules expected of the pipeline: a length of 0 means up to the end, and a
// window beyond the data is empty. With 60000 bytes, offset 59000 and length 0 give the last 1000;
// offset 100000 and length 10 become 60000 to 60000, which is nothing.
Bytes Slice(const Bytes& data, size_t off, size_t len) {
  off = std::min(off, data.size());
  const size_t end = len == 0 ? data.size() : std::min(data.size(), off + len);
  return Bytes(data.data() + off, data.data() + end);
}

// compressBound gives the worst-case size, and compress2 replaces it with the real length, so the
// vector has to be cut afterwards before it can be compared.
Bytes ZlibCompress(const Bytes& data, int level) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, data.data(), data.size(), level));
  out.resize(size);
  return out;
}

TEST(CompPipeline, EveryPairOfTypesConvertsWithAndWithoutAWindow) {
  const Bytes& data = Sample();
  struct Window {
    uint32_t off, len;
  };
  // The last window starts beyond the data, which leaves nothing.
  const Window windows[] = {{0, 0}, {1234, 5000}, {0, 3000}, {59000, 0}, {100000, 10}};
  for (char in_type : std::string(kTypes)) {
    // The stored form is made once per input type. The windows count bytes of the plain data, not
    // of this stored form, which is why Slice can work on data directly.
    const Bytes stored = Encode(data, in_type);
    for (char out_type : std::string(kTypes)) {
      for (const Window& w : windows) {
        for (size_t chunk : {7, 1000, 32767, 100000}) {
          // Blocks of 7 bytes go with a 17-byte output buffer, 1000 with 4096, and the two larger
          // sizes with 65536. The 17 is as low as an LZW compressor allows, so a smaller number
          // here would make those pairs fail.
          const size_t out_size = chunk == 7 ? 17 : chunk == 1000 ? 4096 : 65536;
          // The extra parentheses keep the commas inside the braces from being read as separate
          // macro arguments.
          SCOPED_TRACE((std::string{in_type, '>', out_type}) + " off " + std::to_string(w.off) +
                       " len " + std::to_string(w.len) + " chunk " + std::to_string(chunk));
          const auto res = RunPipeline(in_type, out_type, stored, chunk, out_size, w.off, w.len);
          // ASSERT leaves the test here, so Decode is not run on a partial stream, which would
          // only add misleading failures.
          ASSERT_EQ(ARC_COMP_RC_FINISHED, res.rc);
          EXPECT_TRUE(Decode(res.out, out_type) == Slice(data, w.off, w.len));
        }
      }
    }
  }
}

// With one byte per call, even a 12-bit LZW code is split over two calls, so each expander has to
// carry unfinished input from one block to the next. The short text keeps the number of calls
// small.
TEST(CompPipeline, SingleByteBlocksPassEveryPair) {
  const Bytes data = comptest::TextBytes(3000, 13);
  for (char in_type : std::string(kTypes)) {
    const Bytes stored = Encode(data, in_type);
    for (char out_type : std::string(kTypes)) {
      SCOPED_TRACE((std::string{in_type, '>', out_type}));
      const auto res = RunPipeline(in_type, out_type, stored, 1, 17);
      ASSERT_EQ(ARC_COMP_RC_FINISHED, res.rc);
      EXPECT_TRUE(Decode(res.out, out_type) == data);
      // Each byte of plain input is now a block of its own, so the window from 100 to 109 covers
      // ten whole blocks and the ones around it must yield nothing.
      const auto window = RunPipeline(in_type, out_type, stored, 1, 17, 100, 10);
      ASSERT_EQ(ARC_COMP_RC_FINISHED, window.rc);
      EXPECT_TRUE(Decode(window.out, out_type) == Slice(data, 100, 10));
    }
  }
}

// Output buffers from the smallest an LZW compressor accepts (17 bytes) upwards: the step
// hands the buffer back once 16 bytes or fewer are left, wherever the groups fall.
TEST(CompPipeline, LzwOutputAtEverySmallBufferSize) {
  const Bytes& data = Sample();
  // The LZW compressor is fed by plain input, by an LZW expander and by a zlib expander, so its
  // input arrives in differently sized pieces.
  const char pairs[][2] = {{'N', 'L'}, {'Z', '3'}, {'O', '5'}};
  for (const auto& pair : pairs) {
    const Bytes stored = Encode(data, pair[0]);
    // At 17 bytes a single byte of output already brings the room down to 16 and the buffer goes
    // back; at 52 it takes 36 bytes. The sizes between move that point along one byte at a time.
    for (size_t out_size = 17; out_size <= 52; ++out_size) {
      SCOPED_TRACE((std::string{pair[0], '>', pair[1]}) + " out " + std::to_string(out_size));
      const auto res = RunPipeline(pair[0], pair[1], stored, 1000, out_size);
      ASSERT_EQ(ARC_COMP_RC_FINISHED, res.rc);
      EXPECT_TRUE(Decode(res.out, pair[1]) == data);
    }
  }
}

TEST(CompPipeline, WindowYieldsExactlyItsBytesWhateverTheChunking) {
  const Bytes data = comptest::RandomBytes(1000, 14);
  for (char in_type : {'D', 'L', 'O', 'Z'}) {
    const Bytes stored = Encode(data, in_type);
    // For 'D' the sizes around 100 move the window start across a block edge: with 99 it is the
    // second byte of the second block, with 100 the first byte of that block, and with 101 the
    // last byte of the first block. Blocks of 3 and 7 spread the window over several calls.
    for (size_t chunk : {1, 3, 7, 50, 99, 100, 101, 1000}) {
      const auto res = RunPipeline(in_type, 'N', stored, chunk, 64, 100, 10);
      EXPECT_EQ(ARC_COMP_RC_FINISHED, res.rc);
      EXPECT_TRUE(res.out == Slice(data, 100, 10)) << in_type << " chunk " << chunk;
    }
  }
}

TEST(CompPipeline, ZlibTypeIsTheZlibStreamFormat) {
  for (const auto& input : comptest::Inputs()) {
    SCOPED_TRACE(input.name);
    const Bytes& data = input.data;
    for (size_t chunk : {1000, 65536}) {
      const auto ours = RunPipeline('N', 'O', data, chunk, 999);
      ASSERT_EQ(ARC_COMP_RC_FINISHED, ours.rc);
      // The next line reads the first byte, so the test has to stop here if the output is shorter
      // than the two-byte zlib header.
      ASSERT_GE(ours.out.size(), 2u);
      EXPECT_EQ(0x78, ours.out[0]);  // deflate with a 32 KiB window (15 bits)
      // The spare byte gives uncompress a real buffer even for empty input. It also lets a stream
      // that yields one byte too many show up as a difference in the data.
      Bytes back(data.size() + 1);
      uLongf size = back.size();
      ASSERT_EQ(Z_OK, uncompress(back.data(), &size, ours.out.data(), ours.out.size()));
      back.resize(size);
      EXPECT_TRUE(back == data);
    }
    const Bytes theirs = ZlibCompress(data, Z_DEFAULT_COMPRESSION);
    for (size_t chunk : {1, 100, 65536}) {
      // With one-byte blocks the output buffer holds just 2 bytes, so large inputs would need a
      // very great number of calls.
      if (chunk == 1 && data.size() > 100000) continue;
      // The output size runs against the block size: 1 gives 2, 100 gives 101, and 65536 gives 1
      // because the remainder is 0. The largest block is thus drained one byte per call.
      const auto res = RunPipeline('O', 'N', theirs, chunk, 1 + chunk % 4096);
      ASSERT_EQ(ARC_COMP_RC_FINISHED, res.rc);
      EXPECT_TRUE(res.out == data) << chunk;
    }
  }
}

TEST(CompPipeline, ZlibLevelComesFromTheEnvironment) {
  const Bytes data = comptest::TextBytes(100000, 15);
  struct Case {
    const char* value;  // null: unset
    int level;
  };
  // One digit is taken as the level; a number above 9 or a digit followed by other text falls back
  // to the default. Z_DEFAULT_COMPRESSION is itself -1, so the "-1" row expects the same result
  // whether the value is taken or refused.
  const Case cases[] = {{nullptr, Z_DEFAULT_COMPRESSION},
                        {"1", 1},
                        {"9", 9},
                        {"12", Z_DEFAULT_COMPRESSION},
                        {"-1", Z_DEFAULT_COMPRESSION},
                        {"abc", Z_DEFAULT_COMPRESSION},
                        {"", Z_DEFAULT_COMPRESSION},
                        {"3x", Z_DEFAULT_COMPRESSION}};
  for (const Case& c : cases) {
    const ScopedEnv level("VEK_XQ77_COMPRESS", c.value);
    // One block with an output buffer twice its size resembles the single call that compress2
    // makes, so the two results can be compared byte for byte. ZlibCompress gets its level as an
    // argument and does not depend on the variable.
    const auto res = RunPipeline('N', 'O', data, data.size(), 2 * data.size());
    EXPECT_TRUE(res.out == ZlibCompress(data, c.level)) << (c.value ? c.value : "unset");
  }
  // Level 1 and the default differ on this text, so the comparison above tells them apart.
  EXPECT_FALSE(ZlibCompress(data, 1) == ZlibCompress(data, Z_DEFAULT_COMPRESSION));
  // Level 0 stores: its blocks depend on the buffers, so only its size and contents count.
  const ScopedEnv stored_level("VEK_XQ77_COMPRESS", "0");
  const auto stored = RunPipeline('N', 'O', data, 1000, 1000);
  // Stored blocks keep the data as they are and add their own headers, besides the stream's header
  // and checksum, so the output must be larger than the input.
  EXPECT_GT(stored.out.size(), data.size());
  EXPECT_TRUE(Decode(stored.out, 'O') == data);
}

// Empty input has a different form in each format. A zlib stream still carries its header and
// checksum, while an LZW compressor writes nothing at all, not even a header; so the empty block
// given to 'L' first is a valid empty stream.
TEST(CompPipeline, EmptyInput) {
  const auto l_to_o = RunPipeline('L', 'O', Bytes{}, 100, 100);
  EXPECT_EQ(ARC_COMP_RC_FINISHED, l_to_o.rc);
  EXPECT_TRUE(l_to_o.out == ZlibCompress(Bytes{}, Z_DEFAULT_COMPRESSION));
  const auto d_to_l = RunPipeline('D', 'L', Bytes{}, 100, 100);
  EXPECT_EQ(ARC_COMP_RC_FINISHED, d_to_l.rc);
  EXPECT_TRUE(d_to_l.out.empty());
}

TEST(CompPipeline, StoredToStoredInOneBufferAnswersEachBlockInPlace) {
  ArcCompressHandle h = nullptr;
  // Starting at -1 shows whether the call writes the answer at all, since both 0 and 1 are real
  // answers.
  int32_t same = -1;
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('D', 'D', 0, 0, &same, &h));
  EXPECT_EQ(1, same);
  Bytes buf(500);
  size_t got = 0;
  for (size_t len : {500, 17, 1}) {
    std::fill(buf.begin(), buf.end(), static_cast<uint8_t>(len));
    // The block is its own output, so the first call reports it as a full buffer of len bytes. The
    // caller uses those and then passes the same block again, and only that second call asks for
    // new input.
    EXPECT_EQ(ARC_COMP_RC_OUTPUT_FULL,
              ArcCOMP_CompressData(h, buf.data(), len, buf.data(), buf.size(), &got));
    EXPECT_EQ(len, got);
    EXPECT_EQ(ARC_COMP_RC_NEED_INPUT,
              ArcCOMP_CompressData(h, buf.data(), len, buf.data(), buf.size(), &got));
  }
  // An empty block marks the end of the input. The first such call still answers OUTPUT_FULL, with
  // 0 bytes, so a caller must not take an empty output for the end but go on until FINISHED.
  EXPECT_EQ(ARC_COMP_RC_OUTPUT_FULL,
            ArcCOMP_CompressData(h, buf.data(), 0, buf.data(), buf.size(), &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(ARC_COMP_RC_FINISHED,
            ArcCOMP_CompressData(h, buf.data(), 0, buf.data(), buf.size(), &got));
  EXPECT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressTerm(h));
}

TEST(CompPipeline, UseSameBufSaysWhenOneBufferServes) {
  struct Case {
    char in, out;
    uint32_t off, len;
    int32_t same;
  };
  // One buffer serves when neither side compresses and the window starts at 0. A length limit
  // alone does no harm, as it only shortens a block, but an offset of 5 already rules it out.
  const Case cases[] = {{'D', 'D', 0, 0, 1}, {'N', 'D', 0, 0, 1}, {'D', 'N', 0, 10, 1},
                        {'D', 'D', 5, 0, 0}, {'D', 'L', 0, 0, 0}, {'O', 'N', 0, 0, 0},
                        {'Z', 'O', 0, 0, 0}};
  for (const Case& c : cases) {
    ArcCompressHandle h = nullptr;
    int32_t same = -1;
    ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit(c.in, c.out, c.off, c.len, &same, &h));
    EXPECT_EQ(c.same, same) << c.in << c.out << " " << c.off;
    ArcCOMP_CompressTerm(h);
  }
}

// A block handed over in the output buffer itself is read from a private copy while the
// output overwrites it.
TEST(CompPipeline, BlockInTheOutputBufferIsReadFromACopy) {
  const Bytes& data = Sample();
  const char pairs[][2] = {{'N', 'L'}, {'L', 'N'}, {'N', 'O'}, {'O', 'Z'}, {'Z', 'D'}, {'D', 'N'}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE((std::string{pair[0], '>', pair[1]}));
    const Bytes stored = Encode(data, pair[0]);
    ArcCompressHandle h = nullptr;
    ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit(pair[0], pair[1], 0, 0, nullptr, &h));
    // The buffer holds the whole block but the output comes in pieces smaller than it.
    Bytes buf = stored;
    // At least 100 bytes keep the output room above the 16 that an LZW compressor refuses, however
    // short the stored form is.
    buf.resize(std::max<size_t>(stored.size(), 100));
    const size_t cap = std::min<size_t>(buf.size(), 4000);
    Bytes out;
    size_t got = 0;
    ArcCompRC rc;
    // Each call passes the same block again although its front has been overwritten by output.
    // With 60000 plain bytes and a room of 4000, the second call already sees a damaged start, so
    // the data must have been copied during the first.
    while ((rc = ArcCOMP_CompressData(h, buf.data(), stored.size(), buf.data(), cap, &got)) ==
           ARC_COMP_RC_OUTPUT_FULL) {
      out.insert(out.end(), buf.data(), buf.data() + got);
    }
    // A zlib stream ends inside its block, and then the pipeline finishes at once.
    if (rc == ARC_COMP_RC_NEED_INPUT) {
      while ((rc = ArcCOMP_CompressData(h, buf.data(), 0, buf.data(), cap, &got)) ==
             ARC_COMP_RC_OUTPUT_FULL) {
        out.insert(out.end(), buf.data(), buf.data() + got);
      }
    }
    EXPECT_EQ(ARC_COMP_RC_FINISHED, rc);
    EXPECT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressTerm(h));
    EXPECT_TRUE(Decode(out, pair[1]) == data);
  }
}

TEST(CompPipeline, ResetKeepsOrReplacesItsSteps) {
  const Bytes a = comptest::TextBytes(50000, 16);
  const Bytes b = comptest::RandomBytes(30000, 17);
  ArcCompressHandle h = nullptr;
  // The handle is captured by reference because it is still null here and Init sets it later. A
  // block is repeated until NEED_INPUT, then empty blocks drain the rest; a zlib expander can
  // finish within its block and skips that second loop.
  auto run = [&h](const Bytes& in) {
    Bytes out, buf(4096);
    size_t got = 0;
    ArcCompRC rc;
    while ((rc = ArcCOMP_CompressData(h, in.data(), in.size(), buf.data(), buf.size(), &got)) ==
           ARC_COMP_RC_OUTPUT_FULL) {
      out.insert(out.end(), buf.data(), buf.data() + got);
    }
    if (rc == ARC_COMP_RC_NEED_INPUT) {
      while ((rc = ArcCOMP_CompressData(h, nullptr, 0, buf.data(), buf.size(), &got)) ==
             ARC_COMP_RC_OUTPUT_FULL) {
        out.insert(out.end(), buf.data(), buf.data() + got);
      }
    }
    EXPECT_EQ(ARC_COMP_RC_FINISHED, rc);
    return out;
  };
  struct Step {
    char in, out;
    const Bytes* data;
  };
  // The order matters, since all steps share one handle. The first four rows repeat a pair of
  // types with new data, the later ones change a type on one side or both, and the last returns to
  // a pair used earlier.
  const Step steps[] = {{'N', 'O', &a}, {'N', 'O', &b}, {'N', 'L', &a}, {'N', 'L', &b},
                        {'D', 'Z', &a}, {'D', 'D', &b}, {'N', 'O', &b}};
  for (const Step& s : steps) {
    ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit(s.in, s.out, 0, 0, nullptr, &h));
    const Bytes out = run(*s.data);
    EXPECT_TRUE(Decode(out, s.out) == *s.data) << s.in << s.out;
    // Comparing with the output of a fresh handle is stricter than decoding: state left over from
    // the run before could give a stream that still decodes but differs.
    EXPECT_TRUE(out == Encode(*s.data, s.out)) << s.in << s.out;
  }
  // Expanding again with the handle of a finished zlib expander.
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('O', 'N', 0, 0, nullptr, &h));
  EXPECT_TRUE(run(Encode(a, 'O')) == a);
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('O', 'N', 0, 0, nullptr, &h));
  EXPECT_TRUE(run(Encode(b, 'O')) == b);
  EXPECT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressTerm(h));
}

TEST(CompPipeline, DriverWithFunctions) {
  const Bytes& data = Sample();
  ArcCompressHandle h = nullptr;
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('N', 'Z', 0, 0, nullptr, &h));
  size_t pos = 0;
  bool ended = false;
  // Returning 0 means a block was supplied, and anything else stops the driver. The 60000 bytes go
  // out as 77 blocks of 777, one of 171 and an empty one that marks the end; asking again after
  // that gets 1.
  auto in_func = [&](const uint8_t** in_buf, size_t* in_size) {
    if (ended) return 1;
    *in_size = std::min<size_t>(777, data.size() - pos);
    *in_buf = data.data() + pos;
    pos += *in_size;
    ended = *in_size == 0;
    return 0;
  };
  Bytes out;
  // The bytes must be copied out at once, because the driver fills the same buffer again after
  // this returns.
  auto out_func = [&](const uint8_t* buf, size_t n) {
    out.insert(out.end(), buf, buf + n);
    return 0;
  };
  Bytes buf(1000);
  EXPECT_EQ(ARC_COMP_RC_FINISHED,
            ArcCOMP_CompressDataWFunc(h, buf.data(), buf.size(), in_func, out_func));
  EXPECT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressTerm(h));
  EXPECT_TRUE(Decode(out, 'Z') == data);
  // CompressTerm leaves the caller's pointer as it was, and Init takes a handle that is not null
  // as one to reuse, so a finished handle must be cleared first.
  h = nullptr;

  // A function that stops at once, and one that stops after the first buffer.
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('N', 'Z', 0, 0, nullptr, &h));
  EXPECT_EQ(ARC_COMP_RC_OKAY,
            ArcCOMP_CompressDataWFunc(
                h, buf.data(), buf.size(), [](const uint8_t**, size_t*) { return 1; }, out_func));
  // The run stopped by its input function consumed nothing, so the same handle goes on here with
  // the data from their start.
  pos = 0;
  ended = false;
  int buffers = 0;
  // The return code tells which side stopped: OKAY for the input function, OUTPUT_FULL for the
  // output function. The lambda returns 1 on its first call, and a further call would raise the
  // count to 2.
  EXPECT_EQ(ARC_COMP_RC_OUTPUT_FULL,
            ArcCOMP_CompressDataWFunc(h, buf.data(), buf.size(), in_func,
                                      [&](const uint8_t*, size_t) { return ++buffers; }));
  EXPECT_EQ(1, buffers);
  // Empty functions are refused rather than called.
  EXPECT_EQ(ARC_COMP_RC_FAILED,
            ArcCOMP_CompressDataWFunc(h, buf.data(), buf.size(), nullptr, out_func));
  EXPECT_EQ(ARC_COMP_RC_FAILED,
            ArcCOMP_CompressDataWFunc(h, buf.data(), buf.size(), in_func, nullptr));
  ArcCOMP_CompressTerm(h);
}

TEST(CompPipeline, FailuresAreReportedAndFinal) {
  const Bytes& data = Sample();
  struct Case {
    char stored_as, read_as;
    ArcCompRC rc;
  };
  // LZW streams with wider codes than the reader allows, 16 bits against 12 or 15 against 14, have
  // a code of their own. Data that do not begin as LZW are NOT_COMPRESSED, while a zlib reader
  // answers plain FAILED.
  const Case cases[] = {
      {'Z', 'L', ARC_COMP_RC_INVALID_BITS},   {'5', '4', ARC_COMP_RC_INVALID_BITS},
      {'O', 'L', ARC_COMP_RC_NOT_COMPRESSED}, {'D', 'Z', ARC_COMP_RC_NOT_COMPRESSED},
      {'L', 'O', ARC_COMP_RC_FAILED},         {'D', 'O', ARC_COMP_RC_FAILED},
  };
  for (const Case& c : cases) {
    const Bytes stored = Encode(data, c.stored_as);
    const auto res = RunPipeline(c.read_as, 'N', stored, 1000, 1000);
    EXPECT_EQ(c.rc, res.rc) << c.stored_as << " read as " << c.read_as;
  }
  // An LZW compressor needs more than 16 bytes of room, or it could never place a group.
  EXPECT_EQ(ARC_COMP_RC_FAILED, RunPipeline('N', 'Z', data, 1000, 16).rc);
  EXPECT_EQ(ARC_COMP_RC_FINISHED, RunPipeline('N', 'Z', data, 1000, 17).rc);
  // Narrower data under a wider type are fine.
  EXPECT_TRUE(RunPipeline('Z', 'N', Encode(data, 'L'), 1000, 1000).out == data);

  // An error stays the answer.
  ArcCompressHandle h = nullptr;
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('L', 'N', 0, 0, nullptr, &h));
  const Bytes z = Encode(data, 'Z');
  Bytes buf(100);
  size_t got = 0;
  EXPECT_EQ(ARC_COMP_RC_INVALID_BITS,
            ArcCOMP_CompressData(h, z.data(), z.size(), buf.data(), buf.size(), &got));
  // An empty block would normally end the input, but after an error it must not turn the answer
  // into FINISHED.
  EXPECT_EQ(ARC_COMP_RC_INVALID_BITS,
            ArcCOMP_CompressData(h, nullptr, 0, buf.data(), buf.size(), &got));
  EXPECT_EQ(0u, got);
  ArcCOMP_CompressTerm(h);
}

TEST(CompPipeline, CorruptAndTruncatedStreamsFail) {
  const Bytes& data = Sample();
  // A zlib stream cut short must not leave the caller feeding empty blocks for ever.
  Bytes cut = Encode(data, 'O');
  cut.resize(cut.size() / 2);
  EXPECT_EQ(ARC_COMP_RC_FAILED, RunPipeline('O', 'N', cut, 1000, 1000).rc);
  Bytes bad = Encode(data, 'O');
  // Flipping all eight bits is certain to change the byte. Damage that still decodes is caught by
  // the checksum at the end of the zlib stream.
  bad[bad.size() / 2] ^= 0xFF;
  EXPECT_EQ(ARC_COMP_RC_FAILED, RunPipeline('O', 'L', bad, 1000, 1000).rc);
  // An LZW code beyond the dictionary.
  const Bytes lzw = comptest::ReadFile(std::string(TEST_DATA_DIR) + "/code_beyond_free.lzw");
  EXPECT_EQ(ARC_COMP_RC_FAILED, RunPipeline('L', 'O', lzw, 1000, 1000).rc);
  // A cut LZW stream simply ends early.
  Bytes lzw_cut = Encode(data, 'L');
  lzw_cut.resize(lzw_cut.size() / 2);
  const auto res = RunPipeline('L', 'N', lzw_cut, 1000, 1000);
  EXPECT_EQ(ARC_COMP_RC_FINISHED, res.rc);
  // The output must be a prefix of the data. This form of std::equal compares as many bytes as
  // res.out holds, so it relies on the output being no longer than the data.
  EXPECT_TRUE(std::equal(res.out.begin(), res.out.end(), data.begin()));
}

TEST(CompPipeline, UnsupportedLetterFreesTheHandle) {
  ArcCompressHandle h = nullptr;
  EXPECT_EQ(ARC_COMP_RC_NOT_SUPPORTED, ArcCOMP_CompressInit('X', 'N', 0, 0, nullptr, &h));
  EXPECT_EQ(nullptr, h);
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('L', 'O', 0, 0, nullptr, &h));
  // Letters are case-sensitive. A refused Init frees even a handle that was valid before and sets
  // it to null, so the caller must not end the old one as well.
  EXPECT_EQ(ARC_COMP_RC_NOT_SUPPORTED, ArcCOMP_CompressInit('L', 'z', 0, 0, nullptr, &h));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressTerm(nullptr));
}

TEST(CompPipeline, EndingAZlibCompressorBeforeItsEndFails) {
  const Bytes& data = Sample();
  ArcCompressHandle h = nullptr;
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('N', 'O', 0, 0, nullptr, &h));
  // The buffer is larger than the sample, so the call takes the whole block and asks for more
  // instead of stopping at a full buffer.
  Bytes buf(100000);
  size_t got = 0;
  EXPECT_EQ(ARC_COMP_RC_NEED_INPUT,
            ArcCOMP_CompressData(h, data.data(), data.size(), buf.data(), buf.size(), &got));
  // No empty block was sent, so zlib still holds data that ending now would discard, and the
  // result has to say so.
  EXPECT_EQ(ARC_COMP_RC_FAILED, ArcCOMP_CompressTerm(h));
  h = nullptr;
  // An LZW compressor holds nothing that could be lost in the same way.
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('N', 'L', 0, 0, nullptr, &h));
  EXPECT_EQ(ARC_COMP_RC_NEED_INPUT,
            ArcCOMP_CompressData(h, data.data(), data.size(), buf.data(), buf.size(), &got));
  EXPECT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressTerm(h));
}

// More than 4 GiB of stored data pass in place (no bytes are copied), and no block is lost
// where the count of bytes seen passes 2^32.
TEST(CompPipeline, CountsBeyondFourGigabytes) {
  ArcCompressHandle h = nullptr;
  ASSERT_EQ(ARC_COMP_RC_OKAY, ArcCOMP_CompressInit('D', 'D', 0, 0, nullptr, &h));
  Bytes buf(1 << 20);
  size_t total = 0;
  size_t got = 0;
  // The 4096th block of 1 MiB brings the count to exactly 2^32, where a 32-bit counter would be
  // back at 0, and the 4097th goes past it.
  for (int i = 0; i < 4097; ++i) {
    ASSERT_EQ(ARC_COMP_RC_OUTPUT_FULL,
              ArcCOMP_CompressData(h, buf.data(), buf.size(), buf.data(), buf.size(), &got))
        << i;
    total += got;
    ASSERT_EQ(ARC_COMP_RC_NEED_INPUT,
              ArcCOMP_CompressData(h, buf.data(), buf.size(), buf.data(), buf.size(), &got));
  }
  // The shift is done in size_t because the result, 4296015872, does not fit in an int.
  EXPECT_EQ(size_t{4097} << 20, total);
  ArcCOMP_CompressTerm(h);
}

TEST(CompType, QuestionsAboutLetters) {
  struct Case {
    char type;
    int32_t small, large, bits;
  };
  // The columns small and large are the answers for 199 and 200 bytes, the limit below which
  // nothing is compressed; -1 marks an unknown letter. Bits are 0 for zlib and unknown letters
  // alike, so they cannot tell the two apart.
  const Case cases[] = {{'L', 0, 1, 12},  {'3', 0, 1, 13}, {'4', 0, 1, 14}, {'5', 0, 1, 15},
                        {'Z', 0, 1, 16},  {'O', 0, 1, 0},  {'D', 0, 0, 0},  {'N', 0, 0, 0},
                        {'X', -1, -1, 0}, {'l', -1, -1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.small, ArcCOMP_DoICompressWithSize(c.type, 199)) << c.type;
    EXPECT_EQ(c.large, ArcCOMP_DoICompressWithSize(c.type, 200)) << c.type;
    EXPECT_EQ(c.large, ArcCOMP_DoICompress(c.type)) << c.type;
    EXPECT_EQ(c.bits, ArcCOMP_Bits(c.type)) << c.type;
  }
}

TEST(CompType, ChoiceByLength) {
  struct Case {
    char act, req;
    uint32_t len;
    char want_req, want_resp;
  };
  // A request of 'N' is settled by length, with steps at 200, 30000, 60000, 90000 and 120000:
  // 59999 gives '3' and 60000 gives '4'. Length 0 keeps a compressing act and otherwise gives 'Z'.
  // Other requests stay as they are and get 'D' when both letters are known.
  const Case cases[] = {
      {'O', 'N', 150, 'N', 'D'},   {'O', 'N', 45000, '3', '3'},  {'O', 'N', 0, 'O', 'O'},
      {'N', 'N', 0, 'Z', 'Z'},     {'N', 'N', 1, 'N', 'D'},      {'N', 'N', 199, 'N', 'D'},
      {'N', 'N', 200, 'L', 'L'},   {'N', 'N', 29999, 'L', 'L'},  {'N', 'N', 30000, '3', '3'},
      {'N', 'N', 59999, '3', '3'}, {'N', 'N', 60000, '4', '4'},  {'N', 'N', 89999, '4', '4'},
      {'N', 'N', 90000, '5', '5'}, {'N', 'N', 119999, '5', '5'}, {'N', 'N', 120000, 'Z', 'Z'},
      {'L', 'N', 0, 'L', 'L'},     {'5', 'N', 500000, 'Z', 'Z'}, {'D', 'N', 50000, 'N', 'D'},
      {'X', 'N', 50000, 'N', '?'}, {'O', 'L', 50000, 'L', 'D'},  {'O', 'O', 10, 'O', 'D'},
      {'N', 'D', 10, 'D', 'D'},    {'N', 'X', 50000, 'X', '?'},
  };
  for (const Case& c : cases) {
    char req = c.req;
    // The marker is no type letter, so it shows where an unknown letter leaves the response
    // unanswered.
    char resp = '?';
    ArcCOMP_CompType(c.act, &req, &resp, c.len);
    EXPECT_EQ(c.want_req, req) << c.act << " " << c.req << " " << c.len;
    EXPECT_EQ(c.want_resp, resp) << c.act << " " << c.req << " " << c.len;
  }
  struct Single {
    uint32_t len;
    char want;
  };
  const Single singles[] = {{0, 'Z'},     {1, 'D'},     {199, 'D'},   {200, 'L'},
                            {30000, '3'}, {60000, '4'}, {90000, '5'}, {120000, 'Z'}};
  for (const Single& s : singles) {
    // None of the rows expects 'O', so a call that leaves the type alone fails in each of them.
    char type = 'O';
    ArcCOMP_DetermineCompType(&type, s.len);
    EXPECT_EQ(s.want, type) << s.len;
  }
}

}  // namespace
