// The block writer: records leave in plain or zlib-compressed blocks of at most 8192 bytes,
// and the compressed bytes of a record are one stream that zlib's own inflate reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcxport.h"
#include "transport_fake.h"

namespace {

using namespace vek::xport::testing;

// The framing every compressed record keeps: blocks of at most 8192 bytes, all but the last
// full, flags 0 on the first, the continuation bit on the others, the last bit on the last
// only; together one zlib stream of the record.
void ExpectCompressedRecord(const std::vector<Block>& blocks, uint32_t id, const Bytes& record) {
  ASSERT_FALSE(blocks.empty());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const bool last = i + 1 == blocks.size();
    EXPECT_TRUE(b.compressed) << i;
    EXPECT_EQ(id, b.id) << i;
    EXPECT_EQ(uint32_t{'O'}, b.type) << i;
    EXPECT_LE(b.length, 8192u) << i;
    if (!last) {
      EXPECT_EQ(8192u, b.length) << i;
    }
    const uint32_t flags = (i > 0 ? 1u : 0u) | (last ? 2u : 0u);
    EXPECT_EQ(flags, b.flags) << i;
  }
  EXPECT_EQ(record, Inflate(Concat(blocks)));
}

TEST(TransportSend, RecordsLeaveInBlocksOfTheirSize) {
  struct Case {
    size_t bytes;
    bool allow;
    std::vector<uint32_t> plain_lengths;  // empty for a compressed record
    bool compressed;
  };
  const Case cases[] = {
      {0, false, {}, false},
      {0, true, {}, false},
      {12, false, {20}, false},
      {12, true, {20}, false},
      {16, true, {24}, false},
      {17, false, {25}, false},
      {17, true, {}, true},
      {8184, false, {8192}, false},  // one full block, no empty block after it
      {8185, false, {8192, 9}, false},
      {20000, false, {8192, 8192, 3640}, false},
      {8184, true, {}, true},
      {20000, true, {}, true},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE(std::to_string(c.bytes) + " bytes, compression " + (c.allow ? "on" : "off") +
                   ", pieces of " + std::to_string(piece));
      FakePeer peer;
      Stream s(&peer);
      ArcXPORTP_XDRCompression(s.get(), c.allow ? 1 : 0);
      const Bytes record = TextBytes(c.bytes);
      ASSERT_TRUE(s.Send(7, record, piece));
      const std::vector<Block> blocks = SplitBlocks(peer.sent);
      if (c.compressed) {
        ExpectCompressedRecord(blocks, 7, record);
        if (c.bytes == 17) {
          ASSERT_EQ(1u, blocks.size());
          EXPECT_EQ(2u, blocks[0].flags);
        }
        continue;
      }
      std::vector<uint32_t> lengths;
      for (const Block& b : blocks) {
        EXPECT_FALSE(b.compressed);
        EXPECT_EQ(7u, b.id);
        lengths.push_back(b.length);
      }
      EXPECT_EQ(c.plain_lengths, lengths);
      EXPECT_EQ(record, Concat(blocks));
    }
  }
}

TEST(TransportSend, CompressedRecordOf20000BytesTakesThreeBlocks) {
  FakePeer peer;
  Stream s(&peer);
  ArcXPORTP_XDRCompression(s.get(), 1);
  const Bytes record = RandomBytes(19990, 1);  // zlib adds a little to random data
  ASSERT_TRUE(s.Send(3, record));
  const std::vector<Block> blocks = SplitBlocks(peer.sent);
  ASSERT_EQ(3u, blocks.size());
  EXPECT_EQ(0u, blocks[0].flags);
  EXPECT_EQ(1u, blocks[1].flags);
  EXPECT_EQ(3u, blocks[2].flags);
  EXPECT_NEAR(20000.0, static_cast<double>(Concat(blocks).size()), 100.0);
  ExpectCompressedRecord(blocks, 3, record);
}

// Incompressible records of every size around one and two blocks of compressed output put
// the end of the zlib stream at every position around a block boundary, where the last
// block either takes the rest or the rest spills into one more block.
TEST(TransportSend, CompressedOutputIsCutAtEveryBlockBoundary) {
  for (size_t n = 8100; n < 8250; n += 3) {
    for (size_t piece : {size_t{0}, size_t{1000}}) {
      SCOPED_TRACE(std::to_string(n) + " bytes in pieces of " + std::to_string(piece));
      FakePeer peer;
      Stream s(&peer);
      ArcXPORTP_XDRCompression(s.get(), 1);
      const Bytes record = RandomBytes(n, static_cast<uint32_t>(n));
      ASSERT_TRUE(s.Send(9, record, piece));
      ExpectCompressedRecord(SplitBlocks(peer.sent), 9, record);
    }
  }
  for (size_t n = 16300; n < 16400; n += 3) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    FakePeer peer;
    Stream s(&peer);
    ArcXPORTP_XDRCompression(s.get(), 1);
    const Bytes record = RandomBytes(n, static_cast<uint32_t>(n));
    ASSERT_TRUE(s.Send(9, record));
    ExpectCompressedRecord(SplitBlocks(peer.sent), 9, record);
  }
}

TEST(TransportSend, LargeRecordWrittenInPiecesIsOneZlibStream) {
  FakePeer peer;
  Stream s(&peer);
  ArcXPORTP_XDRCompression(s.get(), 1);
  const Bytes record = TextBytes(1 << 20);
  ASSERT_TRUE(s.Send(11, record, 1000));
  const std::vector<Block> blocks = SplitBlocks(peer.sent);
  EXPECT_LT(blocks.size(), record.size() / 8184 / 4);  // the report text shrinks well
  ExpectCompressedRecord(blocks, 11, record);
  // No compressed block buffer outlives the record.
  EXPECT_TRUE(s.state()->out_comp_buf.empty());
}

TEST(TransportSend, EachRecordCarriesItsOwnId) {
  FakePeer peer;
  Stream s(&peer);
  ArcXPORTP_XDRCompression(s.get(), 1);
  const Bytes small = TextBytes(12);
  const Bytes large = TextBytes(30000);
  ASSERT_TRUE(s.Send(5, small));
  ASSERT_TRUE(s.Send(6, large));
  ASSERT_TRUE(s.Send(0xFFFFFFF0u, small));
  const std::vector<Block> blocks = SplitBlocks(peer.sent);
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(5u, blocks.front().id);
  EXPECT_FALSE(blocks.front().compressed);
  EXPECT_EQ(0xFFFFFFF0u, blocks.back().id);
  const std::vector<Block> middle(blocks.begin() + 1, blocks.end() - 1);
  ExpectCompressedRecord(middle, 6, large);
}

TEST(TransportSend, ShortSendFailsTheWrite) {
  struct Case {
    size_t bytes;
    bool allow;
    int64_t budget;
  };
  const Case cases[] = {
      {12, false, 0}, {12, false, 19}, {9000, false, 100}, {9000, true, 100}, {40000, true, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, budget " + std::to_string(c.budget));
    FakePeer peer;
    peer.send_budget = c.budget;
    Stream s(&peer);
    ArcXPORTP_XDRCompression(s.get(), c.allow ? 1 : 0);
    EXPECT_FALSE(s.Send(1, RandomBytes(c.bytes, 2)));
    EXPECT_EQ(static_cast<size_t>(c.budget), peer.sent.size());
    // The stream starts the next record cleanly once the connection carries again.
    peer.send_budget = -1;
    peer.sent.clear();
    const Bytes record = TextBytes(300);
    ASSERT_TRUE(s.Send(2, record));
    const std::vector<Block> blocks = SplitBlocks(peer.sent);
    if (c.allow) {
      ExpectCompressedRecord(blocks, 2, record);
    } else {
      EXPECT_EQ(record, Concat(blocks));
    }
  }
}

// A record's blocks leave together, in writes of at most 64 KB, and all of them by the
// record's end: the bytes are those of the blocks one after the other.
TEST(TransportSend, ARecordsBlocksLeaveInFewWritesByItsEnd) {
  struct Case {
    size_t bytes;
    bool allow;
    size_t writes;  // send calls the record takes
  } cases[] = {{20000, false, 1}, {20000, true, 1}, {200000, false, 4}, {65536, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.allow ? " compressed" : " plain"));
    FakePeer peer;
    Stream s(&peer);
    ArcXPORTP_XDRCompression(s.get(), c.allow ? 1 : 0);
    const Bytes record = c.allow ? RandomBytes(c.bytes, 4) : TextBytes(c.bytes);
    ASSERT_TRUE(s.Send(3, record, 4096));
    EXPECT_EQ(c.writes, peer.sends.size());
    for (size_t n : peer.sends) EXPECT_LE(n, size_t{65536});
    const std::vector<Block> blocks = SplitBlocks(peer.sent);
    if (c.allow) {
      ExpectCompressedRecord(blocks, 3, record);
    } else {
      EXPECT_EQ(record, Concat(blocks));
    }
    // The next record starts after every byte of this one went.
    const size_t before = peer.sent.size();
    ASSERT_TRUE(s.Send(4, TextBytes(10)));
    EXPECT_EQ(before + 18, peer.sent.size());
  }
}

}  // namespace
