// The block writer of the transport record stream: record bytes fill a block buffer; each
// full block, and the record's last, is sent plain or fed to a zlib compressor whose output
// is cut into compressed blocks of at most 8192 bytes.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "arcbigendian.h"
#include "arcxport.h"
#include "transport/xport_internal.h"

namespace {

// Blocks of one record gathered into one write: a write per 8 KB block costs more than the
// copy.
constexpr size_t kGatherSize = 64 * 1024;

// Sends the gathered blocks; false when not all of them went.
[[nodiscard]] bool SendGathered(ArcXportXDR* x) {
  if (x->out_gather.empty()) return true;
  const auto want = static_cast<int32_t>(x->out_gather.size());
  const int32_t sent = x->funcs.send(x->com_pri, x->out_gather.data(), want);
  x->out_gather.clear();
  return sent == want;
}

// Records of this many bytes or fewer travel plain: compressing them could only make them
// longer.
constexpr int32_t kMinCompressBytes = 16;

void EmptyBlock(ArcXportXDR& x) {
  x.out_size = ARCXPORT_BLOCK_SIZE - ARCXPORT_PLAIN_HEADER;
  x.out_index = ARCXPORT_PLAIN_HEADER;
}

// Sends the current block: the plain block of out_buf (its length in out_comp_index), or
// the first 8192 bytes at most of the compressed block buffer. A short send leaves the block
// partly sent (out_comp_bytes) and fails. Once the whole block has gone, compressed output
// beyond it (the compressor's overshoot) moves to the start of the next block's data.
[[nodiscard]] int ArcXPORTP_XDRFlushRecord(ArcXportXDR* x) {
  const bool compressed = x->out_do_compress != 0;
  uint8_t* block = compressed ? x->out_comp_buf.data() : x->out_buf.data();
  const int32_t len =
      compressed ? std::min(x->out_comp_index, ARCXPORT_BLOCK_SIZE) : x->out_comp_index;
  x->out_ptr = block;
  if (x->out_comp_bytes == 0) {
    if (compressed) {
      ArcXDR_PutUnsignedLong(ARCXPORT_COMPRESSED_MARK, block);
      ArcXDR_PutLong(len, block + 4);
      ArcXDR_PutUnsignedLong(x->out_id, block + 8);
      ArcXDR_PutUnsignedLong(static_cast<uint8_t>(x->out_comp_type), block + 12);
      ArcXDR_PutUnsignedLong(x->out_flags, block + 16);
    } else {
      ArcXDR_PutUnsignedLong(x->out_id, block);
      ArcXDR_PutLong(len, block + 4);
    }
  }
  if (x->funcs.send == nullptr) return 0;
  const int32_t want = len - x->out_comp_bytes;
  if (x->out_comp_bytes == 0) {
    // The block joins the record's others; they go when they fill a write or the record ends.
    try {
      if (x->out_gather.size() + static_cast<size_t>(want) > kGatherSize && !SendGathered(x))
        return 0;
      if (x->out_gather.capacity() < kGatherSize) x->out_gather.reserve(kGatherSize);
      x->out_gather.insert(x->out_gather.end(), block, block + want);
    } catch (const std::bad_alloc&) {
      if (!SendGathered(x)) return 0;
      const int32_t sent = x->funcs.send(x->com_pri, block, want);
      if (sent != want) {
        if (sent > 0 && sent < want) x->out_comp_bytes += sent;
        return 0;
      }
    }
  } else {
    const int32_t sent = x->funcs.send(x->com_pri, block + x->out_comp_bytes, want);
    if (sent != want) {
      if (sent > 0 && sent < want) x->out_comp_bytes += sent;
      return 0;
    }
  }
  x->out_comp_bytes = 0;
  const int32_t overshoot = compressed ? x->out_comp_index - len : 0;
  // The overshoot fits behind the next block's header: the compressor never fills past
  // the buffer, which exceeds a block by more than a header.
  assert(ARCXPORT_COMP_HEADER + overshoot <= ARCXPORT_COMP_BUF_SIZE);
  if (overshoot > 0) {
    std::memmove(block + ARCXPORT_COMP_HEADER, block + len, static_cast<size_t>(overshoot));
  }
  x->out_comp_index = ARCXPORT_COMP_HEADER + overshoot;
  return 1;
}

// Starts compressing the record: a fresh compressed block and a pipeline from stored data
// to out_comp_type.
[[nodiscard]] int StartCompressing(ArcXportXDR* x) {
  x->out_flags = 0;
  try {
    if (x->out_comp_buf.empty()) x->out_comp_buf.resize(ARCXPORT_COMP_BUF_SIZE);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  x->out_comp_max = ARCXPORT_COMP_BUF_SIZE;
  x->out_comp_index = ARCXPORT_COMP_HEADER;
  x->out_comp_bytes = 0;
  if (ArcCOMP_CompressInit('N', x->out_comp_type, 0, 0, nullptr, &x->out_comp_hndl) !=
      ARC_COMP_RC_OKAY) {
    vek::xport::Release(x->out_comp_buf);
    return 0;
  }
  x->out_do_compress = 1;
  return 1;
}

// Feeds `data` bytes of the block buffer to the compressor, sending every compressed block
// that fills; at the record's end (`done`) drives the compressor to its end and sends the
// last block.
[[nodiscard]] int CompressBlock(ArcXportXDR* x, int32_t data, int done) {
  const uint8_t* in = x->out_buf.data() + ARCXPORT_PLAIN_HEADER;
  bool flushing = done != 0 && data == 0;
  bool last_sent = false;
  for (;;) {
    // The compressor's output goes after the compressed block's fill position; until it
    // reports the output, it keeps writing into the same place.
    uint8_t* out = x->out_comp_buf.data() + x->out_comp_index;
    const size_t room = static_cast<size_t>(ARCXPORT_COMP_BUF_SIZE - x->out_comp_index);
    size_t produced = 0;
    const ArcCompRC rc =
        ArcCOMP_CompressData(x->out_comp_hndl, flushing ? nullptr : in,
                             flushing ? 0 : static_cast<size_t>(data), out, room, &produced);
    switch (rc) {
      case ARC_COMP_RC_OUTPUT_FULL:
        x->out_comp_index += static_cast<int32_t>(std::min(produced, room));
        if (flushing && x->out_comp_index <= ARCXPORT_BLOCK_SIZE) {
          // The rest of the stream fits: this is the last block.
          x->out_flags |= ARCXPORT_FLAG_LAST;
          if (ArcXPORTP_XDRFlushRecord(x) == 0) return 0;
          last_sent = true;
          x->out_flags |= ARCXPORT_FLAG_CONTINUED;
        } else if (x->out_comp_index > ARCXPORT_BLOCK_SIZE) {
          if (ArcXPORTP_XDRFlushRecord(x) == 0) return 0;
          x->out_flags |= ARCXPORT_FLAG_CONTINUED;
        }
        break;
      case ARC_COMP_RC_NEED_INPUT:
        if (done == 0) return 1;  // further writes continue the same compressed stream
        if (flushing) return 0;   // a compressor that wants more after the end is broken
        flushing = true;
        break;
      case ARC_COMP_RC_FINISHED:
        if (!last_sent) {
          x->out_flags |= ARCXPORT_FLAG_LAST;
          if (ArcXPORTP_XDRFlushRecord(x) == 0) return 0;
        }
        x->out_do_compress = 0;
        x->out_comp_index = ARCXPORT_COMP_HEADER;
        vek::xport::Release(x->out_comp_buf);
        return 1;
      default:
        return 0;
    }
  }
}

// Finishes the current block (`done` non-zero for the record's last): a record that is not
// compressed yet goes plain when compression is not allowed or it is too short to gain,
// else it becomes compressed. The block buffer is empty afterwards.
[[nodiscard]] int ArcXPORTP_XDRCompressRecord(ArcXportXDR* x, int done) {
  const int32_t data = x->out_index - ARCXPORT_PLAIN_HEADER;
  int ok = 1;
  if (x->out_do_compress == 0 && (x->allow_compression == 0 || data <= kMinCompressBytes)) {
    if (data > 0 || done == 0) {
      x->out_comp_index = x->out_index;
      ok = ArcXPORTP_XDRFlushRecord(x);
    }
  } else if (x->out_do_compress != 0 || StartCompressing(x) != 0) {
    ok = CompressBlock(x, data, done);
  } else {
    ok = 0;
  }
  EmptyBlock(*x);
  return ok;
}

}  // namespace

namespace vek::xport {

void StartOutput(ArcXportXDR& x, ArcXportXactID xact_id) {
  x.out_id = xact_id;
  EmptyBlock(x);
  x.out_do_compress = 0;
  x.out_comp_bytes = 0;
  x.out_comp_index = ARCXPORT_COMP_HEADER;
  x.out_comp_type = 'O';
  x.out_ptr = nullptr;
  x.out_flags = 0;
  // A record that failed half-way leaves no compressed block behind, and nothing unsent.
  Release(x.out_comp_buf);
  x.out_gather.clear();
}

}  // namespace vek::xport

int ArcXPORTP_XDRPutBytes(ArcXDR* xdrs, const void* addr, uint32_t len) {
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  if (x == nullptr || x->out_buf.size() < static_cast<size_t>(ARCXPORT_BLOCK_SIZE)) return 0;
  if (len == 0) return 1;
  if (addr == nullptr) return 0;
  const auto* src = static_cast<const uint8_t*>(addr);
  while (len > 0) {
    const uint32_t n = std::min(len, static_cast<uint32_t>(std::max(x->out_size, 0)));
    // The room left never reaches past the block buffer.
    assert(static_cast<size_t>(x->out_index) + n <= x->out_buf.size());
    std::memcpy(x->out_buf.data() + x->out_index, src, n);
    x->out_index += static_cast<int32_t>(n);
    x->out_size -= static_cast<int32_t>(n);
    src += n;
    len -= n;
    if (x->out_size <= 0 && ArcXPORTP_XDRCompressRecord(x, 0) == 0) return 0;
  }
  return 1;
}

int ArcXPORTP_XDREndRecord(ArcXDR* xdrs) {
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  if (x == nullptr || x->out_buf.size() < static_cast<size_t>(ARCXPORT_BLOCK_SIZE)) return 0;
  const int ok = ArcXPORTP_XDRCompressRecord(x, 1);
  if (ok == 0) {
    x->out_gather.clear();
    return 0;
  }
  return SendGathered(x) ? 1 : 0;
}
