// The compression pipeline: an expander step feeding a compressor step through a middle
// buffer, with a window cut from the expanded bytes. A stored step is a plain copy, so the
// other step then works in the caller's buffer directly and the middle buffer is left out.
#include <algorithm>
#include <new>
#include <vector>

#include "comp_step.h"

namespace {

// Size of the middle buffer between two coding steps.
constexpr size_t kMiddleSize = 32767;

bool IsError(ArcCompRC rc) { return rc >= ARC_COMP_RC_INVALID_BITS; }

}  // namespace

namespace vek::comp {

struct ArcComp final : ArcCompressState {
  ArcCompRC rc = ARC_COMP_RC_NEED_INPUT;  // state and last result
  ArcCompressHandle comp_hndl = nullptr;
  ArcCompressHandle expnd_hndl = nullptr;
  size_t size = 0;              // of the middle buffer
  std::vector<uint8_t> buf;     // the middle buffer, when both steps really code
  std::vector<uint8_t> in_buf;  // private copy of a block passed as input and output
  bool in_copied = false;
  size_t bytes = 0;  // expanded bytes waiting to be compressed
  // 0 both steps code; -1 the input is stored: the compressor reads the block itself;
  // 1 the output is stored: the expander writes into the caller's output; -2 both stored.
  int buf_loc = 0;
  // 0 running; -1 the expanded data or the window have ended and the compressor is being
  // driven to its end; 1 the compressor has finished.
  int done = 0;
  uint32_t buf_off = 0;  // where the bytes to compress begin in the current chunk
  // Expanded bytes seen so far; 64 bits wide, so that data beyond 4 GiB cannot wrap it and
  // make a chunk look as if it lay before the window.
  uint64_t cur_off = 0;
  uint32_t off = 0;  // the window: bytes before off are dropped,
  uint32_t len = 0;  // and at most len go on from there (0: all the rest)

  ~ArcComp() override {
    ArcCOMP_Term(comp_hndl);
    ArcCOMP_Term(expnd_hndl);
  }
};

}  // namespace vek::comp

namespace {

using vek::comp::ArcComp;

ArcComp* AsPipeline(ArcCompressHandle hndl) { return dynamic_cast<ArcComp*>(hndl); }

// Keeps the part of a new chunk of `n` expanded bytes that lies in the window. Sets buf_off
// and bytes; marks the data ended once the window's end is inside the chunk.
void ApplyWindow(ArcComp& p, size_t n) {
  const uint64_t prev = p.cur_off;
  p.cur_off += n;
  p.buf_off = 0;
  p.bytes = 0;
  if (p.cur_off <= p.off) return;  // all of it lies before the window
  const uint64_t start = std::max<uint64_t>(prev, p.off);
  uint64_t end = p.cur_off;
  if (p.len != 0) {
    const uint64_t window_end = uint64_t{p.off} + p.len;
    if (window_end <= p.cur_off) {
      p.done = -1;
      end = window_end;
    }
  }
  if (end <= start) return;
  p.buf_off = static_cast<uint32_t>(start - prev);
  p.bytes = static_cast<size_t>(end - start);
}

}  // namespace

ArcCompRC ArcCOMP_CompressInit(ArcCompressType in_comp_type, ArcCompressType out_comp_type,
                               uint32_t off, uint32_t len, int32_t* use_same_buf,
                               ArcCompressHandle* hndl) {
  if (use_same_buf != nullptr) *use_same_buf = 0;
  if (hndl == nullptr) return ARC_COMP_RC_FAILED;
  ArcComp* p = AsPipeline(*hndl);
  if (*hndl != nullptr && p == nullptr) return ARC_COMP_RC_FAILED;
  auto fail = [&](ArcCompRC rc) {
    delete p;
    *hndl = nullptr;
    return rc;
  };
  if (!vek::comp::IsSupported(in_comp_type) || !vek::comp::IsSupported(out_comp_type)) {
    return fail(ARC_COMP_RC_NOT_SUPPORTED);
  }
  try {
    if (p == nullptr) {
      p = new ArcComp;
      *hndl = p;
    }
    p->rc = ARC_COMP_RC_NEED_INPUT;
    p->done = 0;
    p->cur_off = 0;
    p->buf_loc = 0;
    p->bytes = 0;
    p->buf_off = 0;
    p->off = off;
    p->len = len;
    p->in_buf.clear();
    p->in_copied = false;
    if (off == 0) {
      const bool in_stored = vek::comp::IsStored(in_comp_type);
      if (in_stored) p->buf_loc = -1;
      if (vek::comp::IsStored(out_comp_type)) p->buf_loc = in_stored ? -2 : 1;
    }
    if (p->buf_loc == 0) {
      p->buf.resize(kMiddleSize);
      p->size = kMiddleSize;
    } else {
      std::vector<uint8_t>().swap(p->buf);
      p->size = 0;
    }
  } catch (const std::bad_alloc&) {
    return fail(ARC_COMP_RC_MEMORY);
  }
  ArcCompRC rc = ArcCOMP_Init(in_comp_type, 0, &p->expnd_hndl);
  if (rc == ARC_COMP_RC_OKAY) rc = ArcCOMP_Init(out_comp_type, 1, &p->comp_hndl);
  if (rc != ARC_COMP_RC_OKAY) return fail(rc);
  if (use_same_buf != nullptr) *use_same_buf = p->buf_loc == -2 ? 1 : 0;
  return ARC_COMP_RC_OKAY;
}

ArcCompRC ArcCOMP_CompressData(ArcCompressHandle hndl, const uint8_t* in_buf, size_t in_size,
                               uint8_t* out_buf, size_t out_size, size_t* out_bytes) {
  size_t ignored = 0;
  if (out_bytes == nullptr) out_bytes = &ignored;
  *out_bytes = 0;
  ArcComp* p = AsPipeline(hndl);
  if (p == nullptr) return ARC_COMP_RC_FAILED;
  if (IsError(p->rc)) return p->rc;
  if (p->done == 1) return ARC_COMP_RC_FINISHED;
  if ((in_buf == nullptr && in_size > 0) || (out_buf == nullptr && out_size > 0)) {
    p->rc = ARC_COMP_RC_FAILED;
    return p->rc;
  }

  // One buffer for input and output: keep the block aside once, as output will overwrite
  // it. Stored to stored needs no copy, each block being its own output.
  const uint8_t* src = in_buf;
  if (!p->in_copied && in_buf == out_buf && in_size > 0 && p->buf_loc != -2) {
    try {
      p->in_buf.assign(in_buf, in_buf + in_size);
    } catch (const std::bad_alloc&) {
      p->rc = ARC_COMP_RC_MEMORY;
      return p->rc;
    }
    p->in_copied = true;
  }
  if (p->in_copied) {
    src = p->in_buf.data();
    in_size = p->in_buf.size();
  }

  // Where the expander writes and the compressor reads.
  uint8_t* mid = p->buf.data();
  size_t mid_size = p->size;
  if (p->buf_loc == -1 || p->buf_loc == -2) {
    mid = const_cast<uint8_t*>(src);  // a stored expander only reports the block in place
    mid_size = in_size;
  } else if (p->buf_loc == 1) {
    mid = out_buf;
    mid_size = out_size;
  }

  for (;;) {
    if (p->rc == ARC_COMP_RC_NEED_INPUT) {
      if (p->done == -1) {
        p->bytes = 0;
        p->buf_off = 0;
        p->rc = ARC_COMP_RC_OUTPUT_FULL;
        continue;
      }
      size_t n = 0;
      const ArcCompRC r = ArcCOMP_Data(p->expnd_hndl, src, in_size, mid, mid_size, &n);
      if (r == ARC_COMP_RC_NEED_INPUT) {
        p->in_buf.clear();
        p->in_copied = false;
        return ARC_COMP_RC_NEED_INPUT;
      }
      if (r == ARC_COMP_RC_FINISHED) {
        p->done = -1;
        continue;
      }
      if (r != ARC_COMP_RC_OUTPUT_FULL) {
        p->rc = IsError(r) ? r : ARC_COMP_RC_FAILED;
        return p->rc;
      }
      ApplyWindow(*p, n);
      if (p->bytes > 0 || p->done == -1) p->rc = ARC_COMP_RC_OUTPUT_FULL;
      continue;
    }
    // Output-full state: compress the kept bytes (none once the data have ended). They may
    // lie in the caller's block or output buffer, which must be the same as before.
    if (p->buf_off + p->bytes > mid_size) {
      p->rc = ARC_COMP_RC_FAILED;
      return p->rc;
    }
    const uint8_t* kept = p->bytes > 0 ? mid + p->buf_off : nullptr;
    const ArcCompRC r = ArcCOMP_Data(p->comp_hndl, kept, p->bytes, out_buf, out_size, out_bytes);
    if (r == ARC_COMP_RC_NEED_INPUT) {
      p->rc = ARC_COMP_RC_NEED_INPUT;
      continue;
    }
    if (r == ARC_COMP_RC_FINISHED) {
      p->done = 1;
      p->rc = ARC_COMP_RC_FINISHED;
      return r;
    }
    if (r != ARC_COMP_RC_OUTPUT_FULL) {
      p->rc = IsError(r) ? r : ARC_COMP_RC_FAILED;
      return p->rc;
    }
    return r;
  }
}

ArcCompRC ArcCOMP_CompressDataWFunc(ArcCompressHandle hndl, uint8_t* out_buf, size_t out_size,
                                    const ArcCompInFunc& in_func, const ArcCompOutFunc& out_func) {
  // An empty function would throw on its first call.
  if (!in_func || !out_func) return ARC_COMP_RC_FAILED;
  ArcCompRC rc = ARC_COMP_RC_OKAY;
  for (;;) {
    const uint8_t* in_buf = nullptr;
    size_t in_size = 0;
    if (in_func(&in_buf, &in_size) != 0) return rc;
    for (;;) {
      size_t out_bytes = 0;
      rc = ArcCOMP_CompressData(hndl, in_buf, in_size, out_buf, out_size, &out_bytes);
      if (rc != ARC_COMP_RC_OUTPUT_FULL) break;
      if (out_bytes > 0 && out_func(out_buf, out_bytes) != 0) return rc;
    }
    if (rc != ARC_COMP_RC_NEED_INPUT) return rc;
  }
}

ArcCompRC ArcCOMP_CompressTerm(ArcCompressHandle hndl) {
  ArcComp* p = AsPipeline(hndl);
  if (p == nullptr) return hndl == nullptr ? ARC_COMP_RC_OKAY : ARC_COMP_RC_FAILED;
  const ArcCompRC comp_rc = ArcCOMP_Term(p->comp_hndl);
  p->comp_hndl = nullptr;
  const ArcCompRC expnd_rc = ArcCOMP_Term(p->expnd_hndl);
  p->expnd_hndl = nullptr;
  delete p;
  return comp_rc != ARC_COMP_RC_OKAY ? comp_rc : expnd_rc;
}
