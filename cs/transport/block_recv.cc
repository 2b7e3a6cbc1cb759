// The block reader of the transport record stream: reads framed blocks from the peer,
// checks their length and record id, and delivers their bytes to the decoding codec,
// straight from the raw block or through an expander for compressed blocks.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "arcbigendian.h"
#include "arcxport.h"
#include "transport/xport_internal.h"

namespace {

// Reads raw block bytes until `upto` of the current block are in. A short count keeps
// what arrived, so that a read interrupted by a cancel resumes inside the same block
// instead of taking block data for a header.
[[nodiscard]] bool ReadRaw(ArcXportXDR* x, uint32_t upto) {
  if (static_cast<uint32_t>(x->in_comp_bytes) >= upto) return true;
  if (x->funcs.recv == nullptr) return false;
  const auto want = static_cast<int32_t>(upto - static_cast<uint32_t>(x->in_comp_bytes));
  const int32_t got = x->funcs.recv(x->com_pri, x->in_comp_buf.data() + x->in_comp_bytes, want);
  if (got > 0) x->in_comp_bytes += std::min(got, want);
  return got == want;
}

// Reads one whole block and makes it the current one (nothing of it delivered yet).
[[nodiscard]] int ArcXPORTP_XDRGetRecord(ArcXportXDR* x) {
  // The block read now replaces the current one, whatever is left of it (the raw buffer
  // may move as it grows). Until this block is complete, nothing can be delivered.
  x->in_done = 1;
  x->in_size = 0;
  x->in_index = 0;
  x->in_ptr = nullptr;
  if (x->in_comp_buf.size() < static_cast<size_t>(ARCXPORT_PLAIN_HEADER)) return 0;
  if (!ReadRaw(x, ARCXPORT_PLAIN_HEADER)) return 0;
  const uint8_t* head = x->in_comp_buf.data();
  const uint32_t first = ArcXDR_GetUnsignedLong(head);
  const uint32_t length = ArcXDR_GetUnsignedLong(head + 4);
  const bool compressed = first == ARCXPORT_COMPRESSED_MARK;
  const auto header =
      static_cast<uint32_t>(compressed ? ARCXPORT_COMP_HEADER : ARCXPORT_PLAIN_HEADER);
  // The length is the peer's word: taken unsigned and checked before anything grows.
  if (length < header || length > ARCXPORT_MAX_BLOCK) {
    x->in_comp_bytes = 0;
    return 0;
  }
  if (length > x->in_comp_buf.size()) {
    try {
      x->in_comp_buf.resize(length);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    x->in_comp_max = static_cast<int32_t>(length);
  }
  x->in_comp_hsize = static_cast<int32_t>(length);
  if (!ReadRaw(x, length)) return 0;
  // The block is in; a failure below drops it.
  x->in_comp_bytes = 0;
  const uint8_t* raw = x->in_comp_buf.data();
  uint32_t type_word = 'N';
  if (compressed) {
    x->in_id = ArcXDR_GetUnsignedLong(raw + 8);
    type_word = ArcXDR_GetUnsignedLong(raw + 12);
    x->in_flags = ArcXDR_GetUnsignedLong(raw + 16);
  } else {
    x->in_id = first;
    x->in_flags = 0;
  }
  x->in_comp_index = static_cast<int32_t>(header);
  x->in_comp_size = static_cast<int32_t>(length - header);
  if (type_word > 0xFF) return 0;
  const auto type = static_cast<ArcCompressType>(type_word);
  const int32_t expands = ArcCOMP_DoICompress(type);
  if (expands < 0) return 0;
  x->in_comp_type = type;

  if (expands == 0) {
    x->in_is_compressed = 0;
    x->in_ptr = raw;
  } else {
    x->in_is_compressed = 1;
    if ((x->in_flags & ARCXPORT_FLAG_CONTINUED) == 0) {
      try {
        x->in_buf_max = ARCXPORT_BLOCK_SIZE;
        if (x->in_buf.size() != static_cast<size_t>(x->in_buf_max)) x->in_buf.resize(x->in_buf_max);
      } catch (const std::bad_alloc&) {
        return 0;
      }
      if (ArcCOMP_CompressInit(type, 'N', 0, 0, nullptr, &x->in_comp_hndl) != ARC_COMP_RC_OKAY) {
        vek::xport::Release(x->in_buf);
        return 0;
      }
    }
    // A continuation whose first block never came has no expansion buffer: delivering
    // from it fails.
    x->in_ptr = x->in_buf.empty() ? nullptr : x->in_buf.data();
  }
  x->in_done = -1;
  return 1;
}

// Makes decoded bytes of the current block ready. Returns false on an expander failure.
[[nodiscard]] bool Produce(ArcXportXDR* x) {
  if (x->in_is_compressed == 0) {
    x->in_index = x->in_comp_index;
    x->in_size = x->in_comp_size;
    x->in_comp_size = 0;
    x->in_done = 0;
    return true;
  }
  const bool last = (x->in_flags & ARCXPORT_FLAG_LAST) != 0;
  if (x->in_comp_size == 0 && !last) {
    // Nothing (more) to feed, and an empty input would tell the expander the data ended.
    x->in_done = 0;
    return true;
  }
  if (x->in_ptr == nullptr || x->in_comp_hndl == nullptr) return false;
  const size_t fed = static_cast<size_t>(x->in_comp_size);
  // What is left to feed lies inside the block read, whose length was checked.
  assert(static_cast<size_t>(x->in_comp_index) + fed <= x->in_comp_buf.size());
  const uint8_t* in = fed > 0 ? x->in_comp_buf.data() + x->in_comp_index : nullptr;
  size_t produced = 0;
  switch (ArcCOMP_CompressData(x->in_comp_hndl, in, fed, x->in_buf.data(), x->in_buf.size(),
                               &produced)) {
    case ARC_COMP_RC_OUTPUT_FULL:
      // The block stays the expander's input until it asks for more.
      x->in_index = 0;
      x->in_size = static_cast<int32_t>(std::min(produced, x->in_buf.size()));
      return true;
    case ARC_COMP_RC_NEED_INPUT:
      x->in_comp_size = 0;
      if (!last) {
        x->in_done = 0;
        return true;
      }
      // The record's last block is used up: an empty input flushes the expander, unless
      // that was the empty input already.
      return fed > 0;
    case ARC_COMP_RC_FINISHED:
      x->in_comp_size = 0;
      x->in_done = 0;
      x->in_ptr = nullptr;
      vek::xport::Release(x->in_buf);
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace vek::xport {

void StartInput(ArcXportXDR& x) {
  x.in_done = 1;
  x.in_size = 0;
  x.in_index = 0;
  x.in_is_compressed = 0;
  x.in_comp_size = 0;
  x.in_comp_index = ARCXPORT_PLAIN_HEADER;
  x.in_ptr = nullptr;
  Release(x.in_buf);
}

}  // namespace vek::xport

int ArcXPORTP_XDRSkipRecord(ArcXDR* xdrs) {
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  if (x == nullptr) return 0;
  // No record starts with a continuation block. One that carries the wanted id is the tail
  // of the compressed record read before (its zlib check alone in a last block the decoder
  // never needed, since every decoded byte had come out of the block before); starting
  // there would feed it to the next record's expander.
  do {
    if (ArcXPORTP_XDRGetRecord(x) == 0) return 0;
  } while (x->in_id != x->out_id || (x->in_flags & ARCXPORT_FLAG_CONTINUED) != 0);
  return ArcXDR_Reset(xdrs);
}

int ArcXPORTP_XDRGetBytes(ArcXDR* xdrs, void* addr, uint32_t len) {
  ArcXportXDR* x = ArcXPORTP_State(xdrs);
  if (x == nullptr) return 0;
  if (len == 0) return 1;
  if (addr == nullptr) return 0;
  auto* dst = static_cast<uint8_t*>(addr);
  while (len > 0) {
    if (x->in_done == 1) {
      const ArcXportXactID prev_id = x->in_id;
      const bool expanding = x->in_is_compressed != 0 && !x->in_buf.empty();
      if (ArcXPORTP_XDRGetRecord(x) == 0) return 0;
      if (x->in_id != x->out_id) {
        x->in_done = 1;  // a block of another record is dropped, not delivered later
        // The tail of the compressed record read before (its zlib check alone in a block),
        // arriving after an acknowledgement has moved the id on: the decoder has gone on to
        // the next record, so what is left of this one is dropped with it.
        const bool tail = expanding && x->in_is_compressed != 0 && x->in_id == prev_id &&
                          (x->in_flags & ARCXPORT_FLAG_CONTINUED) != 0;
        if (tail) continue;
        return 0;
      }
    }
    if (x->in_size == 0 && x->in_done == -1 && !Produce(x)) {
      x->in_done = 1;  // a block the expander refuses is not fed again
      return 0;
    }
    const uint32_t n = std::min(len, static_cast<uint32_t>(x->in_size));
    if (n > 0) {
      std::memcpy(dst, x->in_ptr + x->in_index, n);
      dst += n;
      len -= n;
      x->in_index += static_cast<int32_t>(n);
      x->in_size -= static_cast<int32_t>(n);
    }
    if (x->in_size == 0 && x->in_done == 0) x->in_done = 1;
  }
  return 1;
}
