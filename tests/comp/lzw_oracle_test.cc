// The LZW stream against the real thing: the code packing is that of compress(1), so with
// the signatures swapped gzip and compress(1) read our streams and we read compress(1)'s.
#include <gtest/gtest.h>

#include <string>

#include "comp_test_util.h"
#include "lzw.h"

namespace {

using comptest::Bytes;

constexpr const char* kCompress = "/usr/bin/compress";

bool HaveCompress() { return access(kCompress, X_OK) == 0; }

TEST(LzwOracle, GzipAndCompressExpandOurStreams) {
  ASSERT_TRUE(HaveCompress()) << "compress(1) is missing: apt-get install ncompress";
  comptest::ScratchDir dir;
  for (const auto& input : comptest::Inputs()) {
    if (input.data.empty()) continue;  // no stream at all, not even a signature
    for (int bits = 9; bits <= 16; ++bits) {
      SCOPED_TRACE(std::string(input.name) + " W " + std::to_string(bits));
      Bytes stream = comptest::UnshortenedStream(input.data, bits);
      ASSERT_FALSE(stream.empty());
      stream[0] = 0x1F;
      stream[1] = 0x9D;
      const std::string z = dir.File("ours.Z");
      const std::string out = dir.File("ours.out");
      comptest::WriteFile(z, stream);
      for (const std::string& reader : {std::string("gzip -dc"), std::string(kCompress) + " -dc"}) {
        ASSERT_EQ(0, comptest::Run(reader + " < " + z + " > " + out)) << reader;
        EXPECT_TRUE(comptest::ReadFile(out) == input.data) << reader;
      }
    }
  }
}

TEST(LzwOracle, WeExpandCompressOutput) {
  ASSERT_TRUE(HaveCompress()) << "compress(1) is missing: apt-get install ncompress";
  comptest::ScratchDir dir;
  for (const auto& input : comptest::Inputs()) {
    // Not 9: compress(1) cannot read back its own 9-bit output (nor can gzip), so it is no
    // oracle there.
    for (int bits = 10; bits <= 16; ++bits) {
      SCOPED_TRACE(std::string(input.name) + " W " + std::to_string(bits));
      const std::string in = dir.File("in");
      const std::string z = dir.File("in.Z");
      comptest::WriteFile(in, input.data);
      // compress(1) answers 2 when the output is no smaller, and writes it all the same.
      const int rc = comptest::Run(std::string(kCompress) + " -c -b " + std::to_string(bits) + " " +
                                   in + " > " + z);
      ASSERT_TRUE(rc == 0 || rc == 2) << rc;
      Bytes stream = comptest::ReadFile(z);
      ASSERT_GE(stream.size(), 3u);
      ASSERT_EQ(0x1F, stream[0]);
      ASSERT_EQ(0x9D, stream[1]);
      stream[0] = kLzwMagic0;
      stream[1] = kLzwMagic1;
      // compress(1) leaves bit 6 clear, as this system's writer does, though it never
      // shortens a clear group; read as it comes and with bit 6 set (the plain reader).
      for (uint8_t flag : {uint8_t{0}, kLzwNoShortClear}) {
        stream[2] = static_cast<uint8_t>((stream[2] & ~kLzwNoShortClear) | flag);
        for (auto [block, out_size] : {std::pair<size_t, size_t>{65535, 65535}, {5, 7}}) {
          for (int limit : {bits, 16}) {
            const auto res = comptest::LzwExpand(stream, limit, block, out_size);
            ASSERT_EQ(CM_RC_OKAY, res.rc) << limit << " bit 6 " << int{flag};
            EXPECT_TRUE(res.finished);
            EXPECT_TRUE(res.out == input.data)
                << "block " << block << " limit " << limit << " bit 6 " << int{flag};
          }
        }
      }
    }
  }
}

// Large inputs give compress(1) clear codes at every place in their groups, and every width
// meets some: text and random data of 2 MB from 10 to 16 bits, text of 16 MiB at 15 and 16,
// random data of 16 MiB at 16. Read with bit 6 clear, as compress(1) writes them.
TEST(LzwOracle, WeExpandCompressClearGroupsOfLargeInputs) {
  ASSERT_TRUE(HaveCompress()) << "compress(1) is missing: apt-get install ncompress";
  comptest::ScratchDir dir;
  struct Case {
    const char* name;
    Bytes data;
    int from_bits;
    int to_bits;
  };
  const Case cases[] = {
      {"text 2 MB", comptest::TextBytes(2000000, 7), 10, 16},
      {"random 2 MB", comptest::RandomBytes(2000000, 7), 10, 16},
      {"text 16 MiB", comptest::TextBytes(16 << 20, 9), 15, 16},
      {"random 16 MiB", comptest::RandomBytes(16 << 20, 11), 16, 16},
  };
  for (const Case& c : cases) {
    const std::string in = dir.File("in");
    const std::string z = dir.File("in.Z");
    comptest::WriteFile(in, c.data);
    for (int bits = c.from_bits; bits <= c.to_bits; ++bits) {
      SCOPED_TRACE(std::string(c.name) + " W " + std::to_string(bits));
      const int rc = comptest::Run(std::string(kCompress) + " -c -b " + std::to_string(bits) + " " +
                                   in + " > " + z);
      ASSERT_TRUE(rc == 0 || rc == 2) << rc;
      Bytes stream = comptest::ReadFile(z);
      ASSERT_GE(stream.size(), 3u);
      ASSERT_EQ(0, stream[2] & kLzwNoShortClear);
      stream[0] = kLzwMagic0;
      stream[1] = kLzwMagic1;
      const auto res = comptest::LzwExpand(stream, 16, 65535, 65535);
      ASSERT_EQ(CM_RC_OKAY, res.rc);
      EXPECT_TRUE(res.finished);
      EXPECT_EQ(c.data.size(), res.out.size());
      EXPECT_TRUE(res.out == c.data);
    }
  }
}

}  // namespace
