// The LZW coder on its own: round trips at every width, the stream's first bytes, code
// width limits, resuming at every block and buffer size, shortened clear groups, and corrupt
// streams.
#include "lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comp_test_util.h"

namespace {

using comptest::Bytes;
using comptest::Inputs;
using comptest::LzwCompress;
using comptest::LzwExpand;

Bytes Fixture(const std::string& name) {
  return comptest::ReadFile(std::string(TEST_DATA_DIR) + "/" + name);
}

// Bytes of the groups written before the dictionary first fills: at each width w from 9 to
// W, 2^(w-4) groups of w bytes; the clear group follows.
size_t FirstClearOffset(int bits) {
  size_t off = 3;
  for (int w = 9; w <= bits; ++w) off += static_cast<size_t>(w) << (w - 4);
  return off;
}

TEST(LzwCoder, RoundTripsEveryInputAtEveryWidth) {
  for (const auto& input : Inputs()) {
    for (int bits = 9; bits <= 16; ++bits) {
      SCOPED_TRACE(std::string(input.name) + " W " + std::to_string(bits));
      const auto packed = LzwCompress(input.data, bits);
      ASSERT_TRUE(packed.finished);
      if (input.data.empty()) {
        EXPECT_TRUE(packed.out.empty());
      } else {
        ASSERT_GE(packed.out.size(), 3u);
        EXPECT_EQ(0xF1, packed.out[0]);
        EXPECT_EQ(0xD9, packed.out[1]);
        EXPECT_EQ(0x80 | bits, packed.out[2]);
      }
      const auto unpacked = LzwExpand(packed.out, bits);
      ASSERT_EQ(CM_RC_OKAY, unpacked.rc);
      EXPECT_TRUE(unpacked.finished);
      EXPECT_TRUE(unpacked.out == input.data);
    }
  }
}

TEST(LzwCoder, OneByteGivesTheHeaderAndOneNineBitCode) {
  const Bytes one = {'A'};
  EXPECT_EQ((Bytes{0xF1, 0xD9, 0x8C, 0x41, 0x00}), LzwCompress(one, 12).out);
  EXPECT_EQ((Bytes{0xF1, 0xD9, 0x90, 0x41, 0x00}), LzwCompress(one, 16).out);
}

TEST(LzwCoder, WidthIsLimitedToNineToSixteen) {
  const Bytes one = {'A'};
  EXPECT_EQ(0x89, LzwCompress(one, 3).out[2]);
  EXPECT_EQ(0x90, LzwCompress(one, 30).out[2]);
}

TEST(LzwCoder, EmptyStreamExpandsToNothing) {
  const auto res = LzwExpand(Bytes{}, 12);
  EXPECT_EQ(CM_RC_OKAY, res.rc);
  EXPECT_TRUE(res.finished);
  EXPECT_TRUE(res.out.empty());
  // A header without codes (as compress(1) writes for no data) is empty too.
  const auto header_only = LzwExpand(Bytes{0xF1, 0xD9, 0x8C}, 12);
  EXPECT_EQ(CM_RC_OKAY, header_only.rc);
  EXPECT_TRUE(header_only.out.empty());
}

TEST(LzwCoder, StreamExpandsUnderWiderLimitsOnly) {
  const auto packed = LzwCompress(Inputs()[3].data, 12);
  for (int limit = 12; limit <= 16; ++limit) {
    const auto res = LzwExpand(packed.out, limit);
    EXPECT_EQ(CM_RC_OKAY, res.rc) << limit;
    EXPECT_TRUE(res.out == Inputs()[3].data) << limit;
  }
  for (int limit : {9, 10, 11}) EXPECT_EQ(CM_RC_INVALID_BITS, LzwExpand(packed.out, limit).rc);
}

TEST(LzwCoder, CompressorResumesAtEveryBlockAndBufferSize) {
  for (int bits : {12, 16}) {
    for (const auto* name : {"random", "text"}) {
      const Bytes& data = std::find_if(Inputs().begin(), Inputs().end(), [&](const auto& i) {
                            return std::string(i.name) == name;
                          })->data;
      const auto whole = LzwCompress(data, bits);
      bool shortened_seen = false;
      for (size_t block : {1, 2, 3, 7, 64, 4096, 65535}) {
        for (size_t out_size : {16, 17, 18, 31, 100, 65535}) {
          SCOPED_TRACE(std::string(name) + " W " + std::to_string(bits) + " block " +
                       std::to_string(block) + " out " + std::to_string(out_size));
          const auto packed = LzwCompress(data, bits, block, out_size);
          ASSERT_TRUE(packed.finished);
          // Only clear groups cut to their first two bytes may make a stream shorter; any
          // other stream is the same bytes whatever the pieces it was written in.
          ASSERT_LE(packed.out.size(), whole.out.size());
          EXPECT_EQ(0u, (whole.out.size() - packed.out.size()) % (bits - 2));
          if (packed.out.size() == whole.out.size()) {
            EXPECT_TRUE(packed.out == whole.out);
          }
          shortened_seen |= packed.out.size() < whole.out.size();
          const auto unpacked = LzwExpand(packed.out, bits);
          ASSERT_EQ(CM_RC_OKAY, unpacked.rc);
          EXPECT_TRUE(unpacked.out == data);
        }
      }
      if (std::string(name) == "random") {
        EXPECT_TRUE(shortened_seen);
      }
    }
  }
}

// Every output buffer size from the smallest the compressor accepts (16 bytes) upwards, at
// every width: each size puts the buffer ends at other places of the groups, the clear
// groups and the header. The streams are read back through buffers from 1 byte upwards.
TEST(LzwCoder, ResumesAtEverySmallBufferSize) {
  Bytes data = comptest::RandomBytes(40000, 21);
  const Bytes text = comptest::TextBytes(40000, 22);
  data.insert(data.end(), text.begin(), text.end());
  for (int bits = 9; bits <= 16; ++bits) {
    const auto whole = LzwCompress(data, bits);
    // A 9-bit dictionary fills after the width has grown to 10, so its clear groups are 10
    // bytes long.
    const size_t cut = bits == 9 ? 8 : static_cast<size_t>(bits - 2);
    bool shortened_seen = false;
    for (size_t out_size = 16; out_size <= 52; ++out_size) {
      for (size_t block : {7, 65535}) {
        SCOPED_TRACE("W " + std::to_string(bits) + " out " + std::to_string(out_size) + " block " +
                     std::to_string(block));
        const auto packed = LzwCompress(data, bits, block, out_size);
        ASSERT_TRUE(packed.finished);
        ASSERT_LE(packed.out.size(), whole.out.size());
        EXPECT_EQ(0u, (whole.out.size() - packed.out.size()) % cut);
        shortened_seen |= packed.out.size() < whole.out.size();
        const auto unpacked = LzwExpand(packed.out, 16, block == 7 ? 3 : 65535, out_size - 15);
        ASSERT_EQ(CM_RC_OKAY, unpacked.rc);
        EXPECT_TRUE(unpacked.finished);
        EXPECT_TRUE(unpacked.out == data);
      }
    }
    // 80000 bytes do not fill a 16-bit dictionary.
    if (bits < 16) {
      EXPECT_TRUE(shortened_seen) << bits;
    }
  }
}

TEST(LzwCoder, ExpanderResumesAtEveryBlockAndBufferSize) {
  const Bytes& data = Inputs()[3].data;
  for (int bits : {12, 16}) {
    // One stream with padded clear groups, one with shortened ones.
    for (size_t writer_out : {65535, 17}) {
      const auto packed = LzwCompress(data, bits, 65535, writer_out);
      for (size_t block : {1, 2, 3, 5, 17, 4096, 65535}) {
        for (size_t out_size : {1, 2, 3, 17, 4096, 65535}) {
          SCOPED_TRACE("W " + std::to_string(bits) + " writer " + std::to_string(writer_out) +
                       " block " + std::to_string(block) + " out " + std::to_string(out_size));
          const auto unpacked = LzwExpand(packed.out, 16, block, out_size);
          ASSERT_EQ(CM_RC_OKAY, unpacked.rc);
          EXPECT_TRUE(unpacked.finished);
          EXPECT_TRUE(unpacked.out == data);
        }
      }
    }
  }
}

TEST(LzwCoder, ShortenedClearGroupIsReadWhenBitSixIsClear) {
  const Bytes& data = Inputs()[5].data;
  for (int bits = 12; bits <= 16; ++bits) {
    SCOPED_TRACE(bits);
    const Bytes padded = comptest::UnshortenedStream(data, bits);
    // Cut the first clear group to its first two bytes, as a writer with a full output
    // buffer does.
    const size_t clear = FirstClearOffset(bits);
    ASSERT_GT(padded.size(), clear + bits);
    ASSERT_EQ(0x00, padded[clear]);
    ASSERT_EQ(0x01, padded[clear + 1]);
    Bytes cut = padded;
    cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(clear + 2),
              cut.begin() + static_cast<std::ptrdiff_t>(clear + bits));
    for (size_t block : {3, 65535}) {
      const auto unpacked = LzwExpand(cut, bits, block, 4096);
      ASSERT_EQ(CM_RC_OKAY, unpacked.rc);
      EXPECT_TRUE(unpacked.out == data);
    }
    // The plain reader, told that no group is shortened, takes the data for padding.
    cut[2] |= 0x40;
    const auto plain = LzwExpand(cut, bits);
    EXPECT_FALSE(plain.rc == CM_RC_OKAY && plain.out == data);
    // The compensating reader leaves padded clear groups alone.
    EXPECT_TRUE(LzwExpand(padded, bits).out == data);
  }
}

// A stream of W 12 with bit 6 clear whose 9-bit codes are packed low bits first into the
// given groups of 9 bytes; the bytes a group's codes leave unused hold `fill`, and the last
// group keeps only its used bytes.
Bytes NineBitGroups(const std::vector<std::vector<uint32_t>>& groups, uint8_t fill) {
  Bytes out = {0xF1, 0xD9, 0x8C};
  for (size_t g = 0; g < groups.size(); ++g) {
    Bytes group(9, fill);
    size_t bit = 0;
    for (uint32_t code : groups[g]) {
      for (int i = 0; i < 9; ++i, ++bit) {
        const auto mask = static_cast<uint8_t>(1u << (bit & 7));
        group[bit >> 3] = static_cast<uint8_t>(((code >> i) & 1) != 0 ? group[bit >> 3] | mask
                                                                      : group[bit >> 3] & ~mask);
      }
    }
    if (g + 1 == groups.size()) group.resize((bit + 7) / 8);
    out.insert(out.end(), group.begin(), group.end());
  }
  return out;
}

// compress(1) writes clear codes wherever its ratio drops once the dictionary is full and
// always pads their groups; this system's writer clears only right at the fill. A clear
// anywhere else is read with its whole group skipped, whatever the padding.
TEST(LzwExpander, ClearGroupsAwayFromTheFillAreReadWhole) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint32_t>> groups;
    const char* text;
  };
  const Case cases[] = {
      {"clear as the third code", {{'A', 'B', 256}, {'C', 'D'}}, "ABCD"},
      {"clear as the last code",
       {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 256}, {'H', 'I'}},
       "ABCDEFGHI"},
      {"clear opening a group",
       {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, {256}, {'I', 'J'}},
       "ABCDEFGHIJ"},
  };
  for (const Case& c : cases) {
    for (uint8_t fill : {0x00, 0xA5}) {
      const Bytes stream = NineBitGroups(c.groups, fill);
      const auto res = LzwExpand(stream, 16, 1, 3);
      ASSERT_EQ(CM_RC_OKAY, res.rc) << c.what << " fill " << int{fill};
      EXPECT_EQ(std::string(c.text), std::string(res.out.begin(), res.out.end()))
          << c.what << " fill " << int{fill};
    }
  }
}

// At the fill, compress(1) pads its clear group with zero bytes, where this system's writer
// leaves the bytes of the group before it; both are padding.
TEST(LzwExpander, ZeroPaddedClearGroupAtTheFillIsReadWhole) {
  const Bytes& data = Inputs()[5].data;
  for (int bits = 10; bits <= 16; ++bits) {
    SCOPED_TRACE(bits);
    Bytes stream = comptest::UnshortenedStream(data, bits);
    const size_t clear = FirstClearOffset(bits);
    ASSERT_GT(stream.size(), clear + bits);
    ASSERT_EQ(0x00, stream[clear]);
    ASSERT_EQ(0x01, stream[clear + 1]);
    std::fill(stream.begin() + static_cast<std::ptrdiff_t>(clear + 2),
              stream.begin() + static_cast<std::ptrdiff_t>(clear + bits), 0);
    for (size_t block : {5, 65535}) {
      const auto res = LzwExpand(stream, bits, block, 4096);
      ASSERT_EQ(CM_RC_OKAY, res.rc);
      EXPECT_TRUE(res.out == data);
    }
  }
}

TEST(LzwCoder, HandleCodesOneStreamAfterAnother) {
  ArcCompHandle* comp = nullptr;
  ArcExpandHandle* expand = nullptr;
  for (const auto& input : Inputs()) {
    ASSERT_EQ(CM_RC_OKAY, cmInitCompress(&comp, 12));
    ASSERT_EQ(CM_RC_OKAY, cmInitExpand(&expand, 16));
    const auto packed = comptest::DriveCoder(
        [comp](const uint8_t* i, uint16_t il, uint8_t* o, uint16_t ol, uint16_t* a, int32_t* s) {
          return cmCompressData(comp, i, il, o, ol, a, s);
        },
        input.data, 1000, 999);
    EXPECT_TRUE(packed.out == LzwCompress(input.data, 12, 1000, 999).out) << input.name;
    const auto unpacked = comptest::DriveCoder(
        [expand](const uint8_t* i, uint16_t il, uint8_t* o, uint16_t ol, uint16_t* a, int32_t* s) {
          return cmExpandData(expand, i, il, o, ol, a, s);
        },
        packed.out, 777, 555);
    EXPECT_TRUE(unpacked.out == input.data) << input.name;
  }
  cmEndCompress(&comp);
  cmEndExpand(&expand);
  EXPECT_EQ(nullptr, comp);
  EXPECT_EQ(nullptr, expand);
}

TEST(LzwCoder, CallsAfterTheEndAnswer121) {
  ArcCompHandle* comp = nullptr;
  ASSERT_EQ(CM_RC_OKAY, cmInitCompress(&comp, 12));
  uint8_t out[64];
  uint16_t got = 0;
  int32_t status = 0;
  EXPECT_EQ(CM_RC_OKAY, cmCompressData(comp, nullptr, 0, out, sizeof out, &got, &status));
  EXPECT_EQ(CM_STATUS_FINISHED, status);
  EXPECT_EQ(CM_RC_AFTER_END, cmCompressData(comp, nullptr, 0, out, sizeof out, &got, &status));
  cmEndCompress(&comp);

  ArcExpandHandle* expand = nullptr;
  ASSERT_EQ(CM_RC_OKAY, cmInitExpand(&expand, 12));
  const Bytes stream = Fixture("valid_abab.lzw");
  EXPECT_EQ(CM_RC_OKAY, cmExpandData(expand, stream.data(), static_cast<uint16_t>(stream.size()),
                                     out, sizeof out, &got, &status));
  EXPECT_EQ(CM_STATUS_NEED_INPUT, status);
  EXPECT_EQ(CM_RC_OKAY, cmExpandData(expand, nullptr, 0, out, sizeof out, &got, &status));
  EXPECT_EQ(CM_STATUS_OUTPUT_FULL, status);
  EXPECT_EQ("ABABABA", std::string(out, out + got));
  EXPECT_EQ(CM_RC_OKAY, cmExpandData(expand, nullptr, 0, out, sizeof out, &got, &status));
  EXPECT_EQ(CM_STATUS_FINISHED, status);
  EXPECT_EQ(CM_RC_AFTER_END, cmExpandData(expand, nullptr, 0, out, sizeof out, &got, &status));
  cmEndExpand(&expand);
}

// Each fixture is a few bytes: the header, then 9-bit codes packed low bits first.
TEST(LzwExpander, CorruptStreamsEndWithTheirFailureCode) {
  struct Case {
    const char* file;
    int32_t rc;
    const char* what;
  };
  const Case cases[] = {
      {"code_beyond_free.lzw", CM_RC_CORRUPT, "'A' 'B' then 300, beyond the next entry 258"},
      {"first_code_not_byte.lzw", CM_RC_CORRUPT, "a first code of 300"},
      {"beyond_free_after_clear.lzw", CM_RC_CORRUPT, "'A' 'B' clear, then 'A' and 258"},
      {"width_17.lzw", CM_RC_INVALID_BITS, "W 17"},
      {"width_8.lzw", CM_RC_INVALID_BITS, "W 8"},
      {"truncated_header.lzw", CM_RC_NOT_COMPRESSED, "the data end inside the header"},
      {"compress_signature.lzw", CM_RC_NOT_COMPRESSED, "compress(1)'s signature 1F 9D"},
      {"fuzz_overrun.lzw", CM_RC_CORRUPT, "found by fuzzing: ran the string stack over"},
      {"valid_abab.lzw", CM_RC_OKAY, "'A' 'B' 257 259: ABABABA"},
  };
  for (const Case& c : cases) {
    const Bytes stream = Fixture(c.file);
    ASSERT_FALSE(stream.empty()) << c.file;
    for (size_t block : {1, 65535}) {
      const auto res = LzwExpand(stream, 16, block, 1);
      EXPECT_EQ(c.rc, res.rc) << c.file << ": " << c.what;
    }
  }
  // A failure is final.
  ArcExpandHandle* h = nullptr;
  ASSERT_EQ(CM_RC_OKAY, cmInitExpand(&h, 16));
  const Bytes stream = Fixture("code_beyond_free.lzw");
  uint8_t out[64];
  uint16_t got = 0;
  int32_t status = 0;
  // The codes fill only part of a group, which waits for more input or the end.
  EXPECT_EQ(CM_RC_OKAY, cmExpandData(h, stream.data(), static_cast<uint16_t>(stream.size()), out,
                                     sizeof out, &got, &status));
  EXPECT_EQ(CM_STATUS_NEED_INPUT, status);
  EXPECT_EQ(CM_RC_CORRUPT, cmExpandData(h, nullptr, 0, out, sizeof out, &got, &status));
  EXPECT_EQ(CM_RC_CORRUPT, cmExpandData(h, nullptr, 0, out, sizeof out, &got, &status));
  cmEndExpand(&h);
}

TEST(LzwExpander, GarbageAfterAHeaderEndsWithoutOverrunOrLoop) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    Bytes stream = comptest::RandomBytes(50 + seed * 13, seed);
    stream[0] = 0xF1;
    stream[1] = 0xD9;
    stream[2] = static_cast<uint8_t>(0x80 | (9 + seed % 8) | (seed % 3 == 0 ? 0x40 : 0));
    const auto res = LzwExpand(stream, 16, 1 + seed % 40, 1 + seed % 70);
    EXPECT_TRUE(res.rc == CM_RC_OKAY || res.rc == CM_RC_CORRUPT) << seed;
    if (res.rc == CM_RC_OKAY) {
      EXPECT_TRUE(res.finished) << seed;
    }
  }
}

}  // namespace
