// The pipeline's steps: the LZW coder fed in pieces its 16-bit offsets can hold, zlib, and
// plain copies for the stored types.
#include "comp_step.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vek::comp {

int ZStream::End() {
  if (!ready) return Z_OK;
  ready = false;
  return z_compress ? deflateEnd(&zs) : inflateEnd(&zs);
}

ArcCompress::~ArcCompress() {
  cmEndCompress(&lzw_comp);
  cmEndExpand(&lzw_expand);
}

bool IsStored(ArcCompressType comp_type) { return comp_type == 'D' || comp_type == 'N'; }

bool IsSupported(ArcCompressType comp_type) {
  return IsStored(comp_type) || comp_type == 'O' || ArcCOMP_Bits(comp_type) != 0;
}

}  // namespace vek::comp

namespace {

using vek::comp::ArcCompress;
using vek::comp::ZStream;

// The coder's offsets are 16 bits wide.
constexpr size_t kLzwPiece = 65535;
// The LZW compressor places a group only where more room than the group remains; with this
// little room left the buffer counts as full.
constexpr size_t kLzwMinRoom = 16;
// zlib counts in 32-bit units.
constexpr size_t kZlibPiece = size_t{1} << 30;

ArcCompress* AsStep(ArcCompressHandle hndl) { return dynamic_cast<ArcCompress*>(hndl); }

// The zlib level: VEK_XQ77_COMPRESS when it reads as a decimal number 0 to 9, else zlib's
// default.
int ZlibLevel() {
  const char* value = std::getenv("VEK_XQ77_COMPRESS");
  if (value == nullptr) return Z_DEFAULT_COMPRESSION;
  const char* end = value + std::strlen(value);
  int level = 0;
  const auto [ptr, ec] = std::from_chars(value, end, level);
  if (ec != std::errc() || ptr != end || level < 0 || level > 9) return Z_DEFAULT_COMPRESSION;
  return level;
}

ArcCompRC FromZlib(int zrc) {
  if (zrc == Z_OK) return ARC_COMP_RC_OKAY;
  return zrc == Z_MEM_ERROR ? ARC_COMP_RC_MEMORY : ARC_COMP_RC_FAILED;
}

// Prepares the step's coder for a new stream.
ArcCompRC StartCoder(ArcCompress& step, bool reuse) {
  step.done = 0;
  step.flush = 0;
  step.in_off = 0;
  step.out_off = 0;
  step.have_block = false;
  step.end_seen = false;
  const int32_t bits = ArcCOMP_Bits(step.comp_type);
  if (bits != 0) {
    const int32_t rc = step.z_compress ? cmInitCompress(&step.lzw_comp, bits)
                                       : cmInitExpand(&step.lzw_expand, bits);
    return rc == CM_RC_OKAY ? ARC_COMP_RC_OKAY : ARC_COMP_RC_MEMORY;
  }
  if (step.comp_type != 'O') return ARC_COMP_RC_OKAY;
  if (reuse && step.zlib && step.zlib->ready) {
    return FromZlib(step.z_compress ? deflateReset(&step.zlib->zs) : inflateReset(&step.zlib->zs));
  }
  step.zlib = std::make_unique<ZStream>();
  step.zlib->z_compress = step.z_compress != 0;
  // The zlib stream format: header and Adler-32 check, window of 15 bits.
  const int zrc =
      step.z_compress ? deflateInit(&step.zlib->zs, ZlibLevel()) : inflateInit(&step.zlib->zs);
  if (zrc != Z_OK) return FromZlib(zrc);
  step.zlib->ready = true;
  return ARC_COMP_RC_OKAY;
}

ArcCompRC StoredData(ArcCompress& step, const uint8_t* in_buf, size_t in_size, uint8_t* out_buf,
                     size_t out_size, size_t* out_bytes) {
  if (in_size == 0) {
    *out_bytes = step.out_off;
    step.out_off = 0;
    step.done = 1;
    return ARC_COMP_RC_OUTPUT_FULL;
  }
  if (in_buf == out_buf) {
    // The block is already where the output goes.
    if (step.in_off == 0) {
      step.in_off = in_size;
      *out_bytes = in_size;
      return ARC_COMP_RC_OUTPUT_FULL;
    }
    step.in_off = 0;
    return ARC_COMP_RC_NEED_INPUT;
  }
  step.in_off = std::min(step.in_off, in_size);
  step.out_off = std::min(step.out_off, out_size);
  const size_t n = std::min(in_size - step.in_off, out_size - step.out_off);
  if (n > 0) std::memcpy(out_buf + step.out_off, in_buf + step.in_off, n);
  step.in_off += n;
  step.out_off += n;
  if (step.out_off == out_size) {
    *out_bytes = step.out_off;
    step.out_off = 0;
    return ARC_COMP_RC_OUTPUT_FULL;
  }
  step.in_off = 0;
  return ARC_COMP_RC_NEED_INPUT;
}

ArcCompRC LzwData(ArcCompress& step, const uint8_t* in_buf, size_t in_size, uint8_t* out_buf,
                  size_t out_size, size_t* out_bytes) {
  // With no more room than a waiting group may need, the compressor could never progress.
  if (step.z_compress && out_size <= kLzwMinRoom) return ARC_COMP_RC_FAILED;
  step.in_off = std::min(step.in_off, in_size);
  for (;;) {
    step.out_off = std::min(step.out_off, out_size);
    const auto in_len = static_cast<uint16_t>(std::min(in_size - step.in_off, kLzwPiece));
    const auto out_len = static_cast<uint16_t>(std::min(out_size - step.out_off, kLzwPiece));
    const uint8_t* in = in_size > 0 ? in_buf + step.in_off : nullptr;
    uint8_t* out = out_size > 0 ? out_buf + step.out_off : nullptr;
    uint16_t produced = 0;
    int32_t status = 0;
    const int32_t rc =
        step.z_compress
            ? cmCompressData(step.lzw_comp, in, in_len, out, out_len, &produced, &status)
            : cmExpandData(step.lzw_expand, in, in_len, out, out_len, &produced, &status);
    switch (rc) {
      case CM_RC_OKAY:
        break;
      case CM_RC_NOT_COMPRESSED:
        return ARC_COMP_RC_NOT_COMPRESSED;
      case CM_RC_INVALID_BITS:
        return ARC_COMP_RC_INVALID_BITS;
      case CM_RC_MEMORY:
        return ARC_COMP_RC_MEMORY;
      default:
        return ARC_COMP_RC_FAILED;
    }
    step.out_off += produced;
    if (status == CM_STATUS_NEED_INPUT) {
      // The coder never asks for more after the empty block; if it did, the caller would
      // feed empty blocks for ever.
      if (in_size == 0) return ARC_COMP_RC_FAILED;
      step.in_off += in_len;
      if (step.in_off < in_size) continue;
      step.in_off = 0;
      return ARC_COMP_RC_NEED_INPUT;
    }
    if (status == CM_STATUS_OUTPUT_FULL) {
      if (out_size - step.out_off > kLzwMinRoom) continue;
      *out_bytes = step.out_off;
      step.out_off = 0;
      return ARC_COMP_RC_OUTPUT_FULL;
    }
    if (status == CM_STATUS_FINISHED) {
      *out_bytes = step.out_off;
      step.out_off = 0;
      step.done = 1;
      return ARC_COMP_RC_OUTPUT_FULL;
    }
    return ARC_COMP_RC_FAILED;
  }
}

// zlib keeps no pointer into the caller's block between calls: the step keeps offsets and
// the caller passes the same block again after ARC_COMP_RC_OUTPUT_FULL.
ArcCompRC ZlibData(ArcCompress& step, const uint8_t* in_buf, size_t in_size, uint8_t* out_buf,
                   size_t out_size, size_t* out_bytes) {
  z_stream& zs = step.zlib->zs;
  const bool flushing = step.flush != 0;
  step.flush = 0;
  bool finishing = false;
  if (!flushing) {
    if (!step.have_block) {
      // Take the new block only when the last one is used up.
      step.have_block = true;
      step.in_off = 0;
      if (in_size == 0) step.end_seen = true;
    }
    step.in_off = std::min(step.in_off, in_size);
    finishing = step.z_compress && in_size == 0;
  }
  // A new output buffer only when the last one has no room left.
  if (step.out_off >= out_size) step.out_off = 0;

  bool input_left = false;
  for (;;) {
    const size_t in_avail = flushing ? 0 : std::min(in_size - step.in_off, kZlibPiece);
    const size_t out_avail = std::min(out_size - step.out_off, kZlibPiece);
    zs.next_in = in_avail > 0 ? const_cast<Bytef*>(in_buf + step.in_off) : Z_NULL;
    zs.avail_in = static_cast<uInt>(in_avail);
    zs.next_out = out_avail > 0 ? out_buf + step.out_off : Z_NULL;
    zs.avail_out = static_cast<uInt>(out_avail);
    const int zrc = step.z_compress ? deflate(&zs, finishing ? Z_FINISH : Z_NO_FLUSH)
                                    : inflate(&zs, Z_NO_FLUSH);
    const size_t consumed = in_avail - zs.avail_in;
    const size_t produced = out_avail - zs.avail_out;
    step.in_off += consumed;
    step.out_off += produced;
    zs.next_in = Z_NULL;
    zs.avail_in = 0;
    zs.next_out = Z_NULL;
    zs.avail_out = 0;
    if (zrc == Z_STREAM_END) {
      *out_bytes = step.out_off;
      step.out_off = 0;
      step.have_block = false;
      step.done = 1;
      return ARC_COMP_RC_OUTPUT_FULL;
    }
    // Z_BUF_ERROR only says that no progress was possible.
    if (zrc != Z_OK && zrc != Z_BUF_ERROR) return FromZlib(zrc);
    input_left = !flushing && step.in_off < in_size;
    const bool room_left = step.out_off < out_size;
    if (input_left && room_left && (consumed > 0 || produced > 0)) continue;
    break;
  }
  const bool room_left = step.out_off < out_size;
  if (input_left) {
    *out_bytes = step.out_off;
    step.out_off = 0;
    return ARC_COMP_RC_OUTPUT_FULL;
  }
  if (room_left) {
    // After the last block, an expander that still wants input has a truncated stream;
    // answering need-input would have the caller feed empty blocks for ever.
    if (!step.z_compress && step.end_seen) return ARC_COMP_RC_FAILED;
    step.have_block = false;
    return ARC_COMP_RC_NEED_INPUT;
  }
  *out_bytes = step.out_off;
  step.out_off = 0;
  step.have_block = false;
  if (!finishing) step.flush = 1;
  return ARC_COMP_RC_OUTPUT_FULL;
}

}  // namespace

ArcCompRC ArcCOMP_Init(ArcCompressType comp_type, int z_compress, ArcCompressHandle* hndl) {
  if (hndl == nullptr) return ARC_COMP_RC_FAILED;
  z_compress = z_compress != 0 ? 1 : 0;
  ArcCompress* step = AsStep(*hndl);
  if (!vek::comp::IsSupported(comp_type)) {
    ArcCOMP_Term(*hndl);
    *hndl = nullptr;
    return ARC_COMP_RC_NOT_SUPPORTED;
  }
  const bool reuse =
      step != nullptr && step->comp_type == comp_type && step->z_compress == z_compress;
  try {
    if (!reuse) {
      ArcCOMP_Term(*hndl);
      *hndl = nullptr;
      step = new ArcCompress;
      *hndl = step;
      step->comp_type = comp_type;
      step->z_compress = z_compress;
    }
    const ArcCompRC rc = StartCoder(*step, reuse);
    if (rc != ARC_COMP_RC_OKAY) {
      ArcCOMP_Term(*hndl);
      *hndl = nullptr;
    }
    return rc;
  } catch (const std::bad_alloc&) {
    ArcCOMP_Term(*hndl);
    *hndl = nullptr;
    return ARC_COMP_RC_MEMORY;
  }
}

ArcCompRC ArcCOMP_Data(ArcCompressHandle hndl, const uint8_t* in_buf, size_t in_size,
                       uint8_t* out_buf, size_t out_size, size_t* out_bytes) {
  ArcCompress* step = AsStep(hndl);
  if (step == nullptr || out_bytes == nullptr) return ARC_COMP_RC_FAILED;
  *out_bytes = 0;
  if ((in_buf == nullptr && in_size > 0) || (out_buf == nullptr && out_size > 0)) {
    return ARC_COMP_RC_FAILED;
  }
  if (step->done) return ARC_COMP_RC_FINISHED;
  if (vek::comp::IsStored(step->comp_type)) {
    return StoredData(*step, in_buf, in_size, out_buf, out_size, out_bytes);
  }
  if (step->comp_type == 'O') return ZlibData(*step, in_buf, in_size, out_buf, out_size, out_bytes);
  return LzwData(*step, in_buf, in_size, out_buf, out_size, out_bytes);
}

ArcCompRC ArcCOMP_Term(ArcCompressHandle hndl) {
  if (hndl == nullptr) return ARC_COMP_RC_OKAY;
  ArcCompRC rc = ARC_COMP_RC_OKAY;
  if (ArcCompress* step = AsStep(hndl); step != nullptr && step->zlib) {
    if (step->zlib->End() != Z_OK) rc = ARC_COMP_RC_FAILED;
  }
  delete hndl;
  return rc;
}
