// Helpers of the transport record stream tests: a peer over memory bound through a
// communication function table of the test's own, a reader of the block framing, and
// blocks built with zlib itself as the peer would send them.
#ifndef VEK_TESTS_CS_TRANSPORT_FAKE_H_
#define VEK_TESTS_CS_TRANSPORT_FAKE_H_

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arcbigendian.h"
#include "arccom.h"
#include "arcxport.h"

namespace vek::xport::testing {

using Bytes = std::vector<uint8_t>;

// The peer: what the stream sends is appended to `sent`; what it receives is taken from
// `incoming`. A budget below 0 is unlimited; otherwise a transfer moves at most that many
// more bytes and then comes up short, as a broken or cancelled transfer does.
struct FakePeer {
  Bytes sent;
  Bytes incoming;
  size_t pos = 0;
  int64_t send_budget = -1;
  int64_t recv_budget = -1;
  int64_t received = 0;       // bytes the stream has taken
  std::vector<size_t> sends;  // the length of each send call

  static int32_t Send(ArcComHandle hndl, const void* buf, int32_t len) {
    auto* peer = static_cast<FakePeer*>(hndl);
    int32_t n = len;
    if (peer->send_budget >= 0) n = static_cast<int32_t>(std::min<int64_t>(n, peer->send_budget));
    const auto* p = static_cast<const uint8_t*>(buf);
    peer->sent.insert(peer->sent.end(), p, p + n);
    peer->sends.push_back(static_cast<size_t>(len));
    if (peer->send_budget >= 0) peer->send_budget -= n;
    return n;
  }
  static int32_t Recv(ArcComHandle hndl, void* buf, int32_t len) {
    auto* peer = static_cast<FakePeer*>(hndl);
    int64_t n = std::min<int64_t>(len, static_cast<int64_t>(peer->incoming.size() - peer->pos));
    if (peer->recv_budget >= 0) n = std::min(n, peer->recv_budget);
    std::memcpy(buf, peer->incoming.data() + peer->pos, static_cast<size_t>(n));
    peer->pos += static_cast<size_t>(n);
    peer->received += n;
    if (peer->recv_budget >= 0) peer->recv_budget -= n;
    return static_cast<int32_t>(n);
  }
};

// A transport stream created without converters (cp 0) unless given a code-page engine,
// its table bound to `peer`.
class Stream {
 public:
  explicit Stream(FakePeer* peer, ArcIconvStartupHandle engine = nullptr, ArcIconvCP cp = 0)
      : cp_(cp) {
    xdrs_ = ArcXPORTP_XDRAllocate();
    if (xdrs_ == nullptr) {
      ADD_FAILURE() << "allocate";
      return;
    }
    created_ = ArcXPORTP_XDRCreate(xdrs_, engine, cp, ARCXPORT_NETWORK_CP) != 0;
    EXPECT_TRUE(created_);
    state()->funcs.send = &FakePeer::Send;
    state()->funcs.recv = &FakePeer::Recv;
    state()->com_pri = peer;
  }
  ~Stream() {
    if (xdrs_ == nullptr) return;
    if (created_) {
      EXPECT_NE(0, ArcXPORTP_XDRDestroy(xdrs_, cp_));
    }
    ArcXPORTP_XDRFree(xdrs_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  ArcXDR* get() { return xdrs_; }
  ArcXportXDR* state() { return ArcXPORTP_State(xdrs_); }

  // Sends `record` as one record with id `id`, written in pieces of `piece` bytes (0: at
  // once). True when every write and the end succeed.
  bool Send(ArcXportXactID id, const Bytes& record, size_t piece = 0) {
    if (ArcXPORTP_XDRNewRecord(xdrs_, id) == 0) return false;
    if (piece == 0) piece = std::max<size_t>(record.size(), 1);
    for (size_t at = 0; at < record.size(); at += piece) {
      const size_t n = std::min(piece, record.size() - at);
      if (ArcXPORTP_XDRPutBytes(xdrs_, record.data() + at, static_cast<uint32_t>(n)) == 0) {
        return false;
      }
    }
    return ArcXPORTP_XDREndRecord(xdrs_) != 0;
  }

  // Reads `n` record bytes in pieces of `piece` bytes (0: at once); false on a failure.
  bool Read(size_t n, Bytes* out, size_t piece = 0) {
    out->assign(n, 0);
    if (piece == 0) piece = std::max<size_t>(n, 1);
    for (size_t at = 0; at < n; at += piece) {
      const size_t k = std::min(piece, n - at);
      if (ArcXPORTP_XDRGetBytes(xdrs_, out->data() + at, static_cast<uint32_t>(k)) == 0) {
        return false;
      }
    }
    return true;
  }

 private:
  ArcXDR* xdrs_ = nullptr;
  ArcIconvCP cp_;
  bool created_ = false;
};

// One block as the framing reads it.
struct Block {
  bool compressed = false;
  uint32_t id = 0;
  uint32_t length = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  Bytes data;
};

// Splits a byte stream into its blocks; a malformed header fails the test.
inline std::vector<Block> SplitBlocks(const Bytes& wire) {
  std::vector<Block> blocks;
  size_t at = 0;
  while (at < wire.size()) {
    if (wire.size() - at < 8) {
      ADD_FAILURE() << "truncated header at " << at;
      break;
    }
    Block b;
    const uint32_t first = ArcXDR_GetUnsignedLong(wire.data() + at);
    b.length = ArcXDR_GetUnsignedLong(wire.data() + at + 4);
    b.compressed = first == 0xFFFFFFFFu;
    const size_t header = b.compressed ? 20 : 8;
    if (b.length < header || b.length > wire.size() - at) {
      ADD_FAILURE() << "bad block length " << b.length << " at " << at;
      break;
    }
    if (b.compressed) {
      b.id = ArcXDR_GetUnsignedLong(wire.data() + at + 8);
      b.type = ArcXDR_GetUnsignedLong(wire.data() + at + 12);
      b.flags = ArcXDR_GetUnsignedLong(wire.data() + at + 16);
    } else {
      b.id = first;
    }
    b.data.assign(wire.begin() + static_cast<std::ptrdiff_t>(at + header),
                  wire.begin() + static_cast<std::ptrdiff_t>(at + b.length));
    blocks.push_back(std::move(b));
    at += blocks.back().length;
  }
  return blocks;
}

inline Bytes Concat(const std::vector<Block>& blocks) {
  Bytes all;
  for (const Block& b : blocks) all.insert(all.end(), b.data.begin(), b.data.end());
  return all;
}

inline void PutWord(Bytes& out, uint32_t w) {
  uint8_t b[4];
  ArcXDR_PutUnsignedLong(w, b);
  out.insert(out.end(), b, b + 4);
}

inline Bytes PlainBlock(uint32_t id, const Bytes& data) {
  Bytes out;
  PutWord(out, id);
  PutWord(out, static_cast<uint32_t>(data.size() + 8));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes CompressedBlock(uint32_t id, uint32_t type, uint32_t flags, const Bytes& data) {
  Bytes out;
  PutWord(out, 0xFFFFFFFFu);
  PutWord(out, static_cast<uint32_t>(data.size() + 20));
  PutWord(out, id);
  PutWord(out, type);
  PutWord(out, flags);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// zlib's own stream of `data` (compress2, the zlib format with window 15).
inline Bytes Deflate(const Bytes& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  Bytes z(n);
  EXPECT_EQ(Z_OK, compress2(z.data(), &n, data.data(), static_cast<uLong>(data.size()),
                            Z_DEFAULT_COMPRESSION));
  z.resize(n);
  return z;
}

// zlib's inflate over a whole stream; a stream that does not end cleanly fails the test.
inline Bytes Inflate(const Bytes& z) {
  z_stream zs{};
  EXPECT_EQ(Z_OK, inflateInit(&zs));
  Bytes out;
  uint8_t chunk[16384];
  zs.next_in = const_cast<Bytef*>(z.data());
  zs.avail_in = static_cast<uInt>(z.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
  }
  EXPECT_EQ(Z_STREAM_END, rc);
  EXPECT_EQ(0u, zs.avail_in) << "bytes after the zlib stream";
  inflateEnd(&zs);
  return out;
}

// `record` compressed by zlib and cut into compressed blocks of at most `max_block` bytes,
// flagged as a peer flags them.
inline Bytes ZlibBlocks(uint32_t id, const Bytes& record, size_t max_block = 8192) {
  const Bytes z = Deflate(record);
  const size_t piece = max_block - 20;
  Bytes wire;
  for (size_t at = 0; at < z.size(); at += piece) {
    const size_t n = std::min(piece, z.size() - at);
    uint32_t flags = at > 0 ? ARCXPORT_FLAG_CONTINUED : 0;
    if (at + n == z.size()) flags |= ARCXPORT_FLAG_LAST;
    const Bytes part(z.begin() + static_cast<std::ptrdiff_t>(at),
                     z.begin() + static_cast<std::ptrdiff_t>(at + n));
    const Bytes block = CompressedBlock(id, 'O', flags, part);
    wire.insert(wire.end(), block.begin(), block.end());
  }
  return wire;
}

// Incompressible bytes.
inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (uint8_t& c : b) c = static_cast<uint8_t>(gen());
  return b;
}

// Compressible bytes: lines of a report that repeat with small changes.
inline Bytes TextBytes(size_t n) {
  Bytes b;
  for (int line = 0; b.size() < n; ++line) {
    const std::string s = "ACCOUNT " + std::to_string(100000 + line * 7) +
                          "  STATEMENT OF THE MONTH  BALANCE " + std::to_string(line % 977) + "\n";
    b.insert(b.end(), s.begin(), s.end());
  }
  b.resize(n);
  return b;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace vek::xport::testing

#endif  // VEK_TESTS_CS_TRANSPORT_FAKE_H_
