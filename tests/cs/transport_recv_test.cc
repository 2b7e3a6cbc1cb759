// The block reader: records come back from plain blocks and from blocks compressed by zlib
// itself, across block boundaries and in any read sizes; blocks of other records are
// skipped or refused; malformed and hostile blocks fail the read without growing the
// client's buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcxport.h"
#include "transport_fake.h"

namespace {

using namespace vek::xport::testing;

// A stream whose current record (and so the id responses must carry) is `id`.
void Expect(Stream& s, ArcXportXactID id) { ASSERT_NE(0, ArcXPORTP_XDRNewRecord(s.get(), id)); }

TEST(TransportRecv, PlainRecordSpanningBlocksReadsBackInAnyPieces) {
  const Bytes record = TextBytes(20000);
  const Bytes part1(record.begin(), record.begin() + 8184);
  const Bytes part2(record.begin() + 8184, record.begin() + 16368);
  const Bytes part3(record.begin() + 16368, record.end());
  for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{8184}, size_t{10000}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    FakePeer peer;
    peer.incoming = PlainBlock(4, part1) + PlainBlock(4, part2) + PlainBlock(4, part3);
    Stream s(&peer);
    Expect(s, 4);
    ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(s.get()));
    Bytes got;
    ASSERT_TRUE(s.Read(record.size(), &got, piece));
    EXPECT_EQ(record, got);
    // The end of the record is the end of its last block: the next read takes a new one.
    EXPECT_EQ(1, s.state()->in_done);
    EXPECT_EQ(peer.incoming.size(), peer.pos);
  }
}

TEST(TransportRecv, RecordsCompressedByZlibReadBack) {
  struct Case {
    const char* what;
    Bytes record;
    size_t max_block;
  };
  const Case cases[] = {
      {"17 bytes", TextBytes(17), 8192},
      {"one block of text", TextBytes(8000), 8192},
      {"text over blocks", TextBytes(300000), 8192},
      {"random over blocks", RandomBytes(30000, 3), 8192},
      {"small blocks", TextBytes(50000), 64},
      {"one long block", RandomBytes(11000, 4), 12000},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{3}, size_t{5000}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      FakePeer peer;
      peer.incoming = ZlibBlocks(8, c.record, c.max_block);
      Stream s(&peer);
      Expect(s, 8);
      ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(s.get()));
      Bytes got;
      ASSERT_TRUE(s.Read(c.record.size(), &got, piece));
      EXPECT_EQ(c.record, got);
      EXPECT_EQ(peer.incoming.size(), peer.pos);
    }
  }
}

TEST(TransportRecv, LongBlockEnlargesTheRawBufferToItsLength) {
  FakePeer peer;
  const Bytes data = RandomBytes(12000 - 8, 5);
  peer.incoming = PlainBlock(2, data);
  Stream s(&peer);
  EXPECT_EQ(8192, s.state()->in_comp_max);
  Expect(s, 2);
  ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(s.get()));
  EXPECT_EQ(12000, s.state()->in_comp_max);
  EXPECT_EQ(12000u, s.state()->in_comp_buf.size());
  Bytes got;
  ASSERT_TRUE(s.Read(data.size(), &got));
  EXPECT_EQ(data, got);
}

TEST(TransportRecv, LongestAcceptedBlockReadsBack) {
  FakePeer peer;
  const Bytes data = RandomBytes(ARCXPORT_MAX_BLOCK - 8, 6);
  peer.incoming = PlainBlock(2, data);
  Stream s(&peer);
  Expect(s, 2);
  Bytes got;
  ASSERT_TRUE(s.Read(data.size(), &got, 100000));
  EXPECT_EQ(data, got);
}

TEST(TransportRecv, SkippingDropsBlocksOfOtherRecords) {
  const Bytes wanted = TextBytes(9000);
  FakePeer peer;
  peer.incoming = PlainBlock(3, TextBytes(100)) + ZlibBlocks(4, TextBytes(40000)) +
                  PlainBlock(6, RandomBytes(50, 7)) + ZlibBlocks(5, wanted);
  Stream s(&peer);
  Expect(s, 5);
  ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(s.get()));
  Bytes got;
  ASSERT_TRUE(s.Read(wanted.size(), &got));
  EXPECT_EQ(wanted, got);
}

TEST(TransportRecv, BlockOfAnotherRecordFailsADirectRead) {
  struct Case {
    const char* what;
    Bytes wire;
  };
  const Case cases[] = {
      {"plain", PlainBlock(3, TextBytes(100))},
      {"compressed", ZlibBlocks(3, TextBytes(100))},
      {"second block of another record",
       PlainBlock(5, TextBytes(8184)) + PlainBlock(3, TextBytes(100))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer;
    peer.incoming = c.wire + PlainBlock(5, TextBytes(100));
    Stream s(&peer);
    Expect(s, 5);
    Bytes got;
    EXPECT_FALSE(s.Read(8184 + 100, &got));
    // The refused block is dropped: the next read takes the next block, not its bytes.
    const Bytes rest = TextBytes(100);
    ASSERT_TRUE(s.Read(rest.size(), &got));
    EXPECT_EQ(rest, got);
  }
}

// Within a streamed exchange the responses of one request follow each other without
// skipping; a compressed response's finished stream gives way to the next block.
TEST(TransportRecv, ResponsesOfOneRequestFollowEachOther) {
  const Bytes first = TextBytes(20000);
  const Bytes second = RandomBytes(40, 8);
  const Bytes third = TextBytes(777);
  FakePeer peer;
  peer.incoming = ZlibBlocks(9, first) + PlainBlock(9, second) + ZlibBlocks(9, third);
  Stream s(&peer);
  Expect(s, 9);
  ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(s.get()));
  Bytes got;
  ASSERT_TRUE(s.Read(first.size(), &got));
  EXPECT_EQ(first, got);
  ASSERT_TRUE(s.Read(second.size(), &got));
  EXPECT_EQ(second, got);
  ASSERT_TRUE(s.Read(third.size(), &got));
  EXPECT_EQ(third, got);
  EXPECT_TRUE(s.state()->in_buf.empty() || s.state()->in_done == -1);
}

// A compressed record whose decoded length fills the expansion buffer exactly hands the
// decoder its last byte before the expander has seen the zlib check; when the check lies
// alone in the record's last block, that block is still unread when the next record is
// taken, by skipping or by reading on, with the same id or with the next one after an
// acknowledgement.
TEST(TransportRecv, ZlibCheckAloneInTheLastBlockGivesWayToTheNextRecord) {
  struct Case {
    const char* what;
    Bytes record;
    bool skip;
    bool ack;
  };
  const Case cases[] = {
      {"random, skipping", RandomBytes(8192, 21), true, false},
      {"text, skipping", TextBytes(16384), true, false},
      {"random, skipping after an acknowledgement", RandomBytes(8192, 22), true, true},
      {"text, reading on", TextBytes(8192), false, false},
      {"random, reading on after an acknowledgement", RandomBytes(16384, 23), false, true},
      {"text, reading on after an acknowledgement", TextBytes(8192), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes z = Deflate(c.record);
    const Bytes head(z.begin(), z.end() - 4);
    const Bytes check(z.end() - 4, z.end());
    Bytes first_record;
    for (size_t at = 0; at < head.size(); at += 8172) {
      const Bytes part(
          head.begin() + static_cast<std::ptrdiff_t>(at),
          head.begin() + static_cast<std::ptrdiff_t>(std::min(at + 8172, head.size())));
      first_record = first_record + CompressedBlock(30, 'O', at > 0 ? 1 : 0, part);
    }
    first_record = first_record + CompressedBlock(30, 'O', 3, check);
    const uint32_t next_id = c.ack ? 31 : 30;
    const Bytes next = TextBytes(5000);
    FakePeer peer;
    peer.incoming = first_record + ZlibBlocks(next_id, next);
    Stream s(&peer);
    Expect(s, 30);
    ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(s.get()));
    Bytes got;
    ASSERT_TRUE(s.Read(c.record.size(), &got));
    EXPECT_EQ(c.record, got);
    if (c.ack) Expect(s, next_id);
    if (c.skip) {
      ASSERT_NE(0, ArcXPORTP_XDRSkipRecord(s.get()));
    }
    ASSERT_TRUE(s.Read(next.size(), &got));
    EXPECT_EQ(next, got);
    EXPECT_EQ(peer.incoming.size(), peer.pos);
  }
}

// A peer's length word is taken unsigned and checked against the header and the longest
// accepted block before any buffer grows or any body is read.
TEST(TransportRecv, HostileBlockLengthEndsTheReadBeforeTheBufferGrows) {
  struct Case {
    uint32_t first;
    uint32_t length;
  };
  const Case cases[] = {
      {5, 0},
      {5, 7},
      {0xFFFFFFFFu, 8},
      {0xFFFFFFFFu, 19},
      {5, ARCXPORT_MAX_BLOCK + 1},
      {5, 0x7FFFFFFFu},
      {5, 0x80000000u},
      {5, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    for (int skip = 0; skip < 2; ++skip) {
      SCOPED_TRACE(std::to_string(c.first) + " / " + std::to_string(c.length) +
                   (skip ? " skipping" : " reading"));
      FakePeer peer;
      Bytes wire;
      PutWord(wire, c.first);
      PutWord(wire, c.length);
      peer.incoming = wire + RandomBytes(20000, 9);
      Stream s(&peer);
      Expect(s, 5);
      if (skip) {
        EXPECT_EQ(0, ArcXPORTP_XDRSkipRecord(s.get()));
      } else {
        uint8_t b[4];
        EXPECT_EQ(0, ArcXPORTP_XDRGetBytes(s.get(), b, sizeof b));
      }
      EXPECT_EQ(8, peer.received) << "only the header is read";
      EXPECT_EQ(8192, s.state()->in_comp_max);
      EXPECT_EQ(8192u, s.state()->in_comp_buf.size());
    }
  }
}

TEST(TransportRecv, MalformedBlocksFailTheRead) {
  const Bytes text = TextBytes(5000);
  const Bytes z = Deflate(text);
  Bytes corrupt = z;
  corrupt[z.size() / 2] ^= 0x55;
  corrupt[z.size() / 2 + 1] ^= 0xAA;
  const Bytes z_head(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
  const Bytes z_tail(z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2), z.end());
  const Bytes plain = PlainBlock(5, text);
  struct Case {
    const char* what;
    Bytes wire;
  };
  const Case cases[] = {
      {"unknown type letter", CompressedBlock(5, 'X', 2, z)},
      {"type word beyond a letter", CompressedBlock(5, 0x100 + 'O', 2, z)},
      {"continuation without its first block", CompressedBlock(5, 'O', 3, z)},
      {"corrupt zlib data", CompressedBlock(5, 'O', 2, corrupt)},
      {"zlib stream cut short in its last block", CompressedBlock(5, 'O', 2, z_head)},
      {"peer closes inside the block", Bytes(plain.begin(), plain.begin() + 1000)},
      {"peer closes after the first block", CompressedBlock(5, 'O', 0, z_head)},
      {"plain data where zlib data belong", CompressedBlock(5, 'O', 2, text)},
      {"first block again in the middle",
       CompressedBlock(5, 'O', 0, z_head) + CompressedBlock(5, 'O', 2, z_tail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer;
    peer.incoming = c.wire;
    Stream s(&peer);
    Expect(s, 5);
    Bytes got;
    EXPECT_FALSE(s.Read(text.size(), &got));
  }
}

// A transfer that comes up short (a cancel, a slow peer) keeps what arrived: reading again
// resumes inside the same block instead of taking its bytes for a header.
TEST(TransportRecv, ShortReadResumesInsideTheBlock) {
  const Bytes record = TextBytes(30000);
  for (const Bytes& wire : {ZlibBlocks(6, record, 1000),
                            PlainBlock(6, Bytes(record.begin(), record.begin() + 8184)) +
                                PlainBlock(6, Bytes(record.begin() + 8184, record.end()))}) {
    for (int64_t budget : {3, 8, 13, 999, 5000}) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      FakePeer peer;
      peer.incoming = wire;
      Stream s(&peer);
      Expect(s, 6);
      peer.recv_budget = budget;
      int failures = 0;
      while (ArcXPORTP_XDRSkipRecord(s.get()) == 0) {
        ASSERT_LT(++failures, 100000);
        peer.recv_budget = budget;
      }
      // One byte at a time: a failed read has then delivered nothing, and the same byte is
      // asked for again, as the driver's next read would.
      Bytes got(record.size());
      size_t at = 0;
      while (at < record.size()) {
        if (ArcXPORTP_XDRGetBytes(s.get(), got.data() + at, 1) != 0) {
          ++at;
          continue;
        }
        ASSERT_LT(++failures, 100000);
        peer.recv_budget = budget;
      }
      if (budget < static_cast<int64_t>(wire.size())) {
        EXPECT_GT(failures, 0);
      }
      EXPECT_EQ(record, got);
    }
  }
}

}  // namespace
