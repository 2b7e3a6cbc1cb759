// LZW compressor: one hash probe sequence per input byte, codes packed into groups of
// w bytes exactly as compress(1) writes them, resumable at any input or output boundary.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "lzw.h"

namespace {

constexpr uint32_t kClear = 256;
constexpr uint32_t kFirst = 257;
constexpr int kInitBits = 9;
constexpr uint32_t kEmptySlot = 0xFFFFFFFF;

// The bytes a waiting group may need at the start of a call.
constexpr uint16_t kMinOutput = 16;

// Hash table sizes by W: primes above 2^W, so a probe sequence visits every slot and the
// table never fills.
int32_t TableSize(int bits) {
  static constexpr std::array<int32_t, 8> kSizes = {631,   1277,  2503,  5003,
                                                    10007, 20011, 40031, 80071};
  return kSizes[bits - kInitBits];
}

// States of the compressor between calls.
enum class CompStatus {
  kInCompress = 0,
  kStart = 1,
  kOutputFull = 2,
  kOutputFullBeforeClear = 3,
  kOutputFullBeforeFinished = 4,
  kNeedInput = 5,
  kFinished = 6,
};

}  // namespace

struct ArcCompHandle {
  int32_t tabSize = 0;
  int numBits = kInitBits;
  int maxBits = 0;
  uint32_t maxCode = 0;
  uint32_t maxMaxCode = 0;
  uint32_t freeEntry = kFirst;
  uint8_t* outBuff = nullptr;
  uint16_t outOffset = 0;
  uint16_t outMaxLen = 0;
  uint8_t bitBuffIdx = 0;  // bit offset in oc_buf
  std::vector<uint32_t> strTabP;
  std::vector<uint16_t> codeTabP;
  bool outBuffFull = false;  // the group in oc_buf could not be placed and waits
  CompStatus compressState = CompStatus::kStart;
  int hShift = 0;
  uint32_t prefixCode = 0;
  uint16_t inOffset = 0;
  bool endReported = false;
  // The group buffer is never wiped: padding written after a width change or a clear is
  // whatever the previous group left here, as compress(1) does.
  std::array<uint8_t, 16> oc_buf{};
};

namespace {

void ResetCompressor(ArcCompHandle& h, int bits) {
  h.maxBits = bits;
  h.tabSize = TableSize(bits);
  h.numBits = kInitBits;
  h.maxCode = (1u << kInitBits) - 1;
  h.maxMaxCode = 1u << bits;
  h.freeEntry = kFirst;
  h.outBuff = nullptr;
  h.outOffset = 0;
  h.outMaxLen = 0;
  h.bitBuffIdx = 0;
  h.strTabP.assign(h.tabSize, kEmptySlot);
  h.codeTabP.assign(h.tabSize, 0);
  h.outBuffFull = false;
  h.compressState = CompStatus::kStart;
  h.hShift = bits - 8;
  h.prefixCode = 0;
  h.inOffset = 0;
  h.endReported = false;
  h.oc_buf.fill(0);
}

uint16_t Room(const ArcCompHandle& h) { return h.outMaxLen - h.outOffset; }

void CopyOut(ArcCompHandle& h, size_t n) {
  std::memcpy(h.outBuff + h.outOffset, h.oc_buf.data(), n);
  h.outOffset = static_cast<uint16_t>(h.outOffset + n);
}

// Places a group of `len` bytes only while more room than that remains; otherwise it waits
// in oc_buf for the next call.
void PlaceGroup(ArcCompHandle& h, size_t len) {
  if (Room(h) > len) {
    CopyOut(h, len);
    h.bitBuffIdx = 0;
  } else {
    h.outBuffFull = true;
  }
}

// Puts `code` at the current bit offset, low bits first: the first byte keeps its used low
// bits, the last byte's unused high bits become 0.
void PutCode(ArcCompHandle& h, uint32_t code) {
  size_t byte = h.bitBuffIdx >> 3;
  int shift = h.bitBuffIdx & 7;
  int bits = h.numBits;
  h.oc_buf[byte] = static_cast<uint8_t>((h.oc_buf[byte] & ((1u << shift) - 1)) | (code << shift));
  ++byte;
  bits -= 8 - shift;
  code >>= 8 - shift;
  if (bits >= 8) {
    h.oc_buf[byte++] = static_cast<uint8_t>(code);
    code >>= 8;
    bits -= 8;
  }
  if (bits > 0) h.oc_buf[byte] = static_cast<uint8_t>(code);
  h.bitBuffIdx = static_cast<uint8_t>(h.bitBuffIdx + h.numBits);
}

// Writes one code. Returns false when a group could not be placed: it waits and the call
// must end with the output full.
bool OutputCode(ArcCompHandle& h, uint32_t code) {
  PutCode(h, code);
  if (h.bitBuffIdx == h.numBits * 8) PlaceGroup(h, h.numBits);
  if (h.freeEntry > h.maxCode || code == kClear) {
    // Readers skip to the next group here, so a partly filled group goes out padded.
    if (!h.outBuffFull && h.bitBuffIdx > 0) PlaceGroup(h, h.numBits);
    if (code == kClear) {
      h.numBits = kInitBits;
      h.maxCode = (1u << kInitBits) - 1;
    } else {
      ++h.numBits;
      h.maxCode = h.numBits == h.maxBits ? h.maxMaxCode : (1u << h.numBits) - 1;
    }
  }
  return !h.outBuffFull;
}

// Places the last partial group with its used bytes only. False when it must wait.
bool FlushLastGroup(ArcCompHandle& h) {
  if (h.outBuffFull) return false;
  if (h.bitBuffIdx == 0) return true;
  PlaceGroup(h, (h.bitBuffIdx + 7) / 8);
  return !h.outBuffFull;
}

int32_t Report(ArcCompHandle& h, int32_t status, uint16_t* outActSizeP, int32_t* statusP) {
  *outActSizeP = h.outOffset;
  *statusP = status;
  return CM_RC_OKAY;
}

// Runs the dictionary over the rest of the block.
int32_t Compress(ArcCompHandle& h, const uint8_t* in, uint16_t inLen, uint16_t* outActSizeP,
                 int32_t* statusP) {
  const int32_t tabSize = h.tabSize;
  uint32_t* strTab = h.strTabP.data();
  uint16_t* codeTab = h.codeTabP.data();
  uint32_t prefix = h.prefixCode;
  uint16_t pos = h.inOffset;
  while (pos < inLen) {
    const uint32_t c = in[pos++];
    const uint32_t key = (c << 16) | prefix;
    int32_t i = static_cast<int32_t>((c << h.hShift) ^ prefix);
    if (strTab[i] == key) {
      prefix = codeTab[i];
      continue;
    }
    if (strTab[i] != kEmptySlot) {
      const int32_t disp = i == 0 ? 1 : tabSize - i;
      bool found = false;
      do {
        i -= disp;
        if (i < 0) i += tabSize;
        if (strTab[i] == key) {
          found = true;
          break;
        }
      } while (strTab[i] != kEmptySlot);
      if (found) {
        prefix = codeTab[i];
        continue;
      }
    }
    bool placed = OutputCode(h, prefix);
    prefix = c;
    if (h.freeEntry < h.maxMaxCode) {
      codeTab[i] = static_cast<uint16_t>(h.freeEntry++);
      strTab[i] = key;
    } else {
      // The dictionary is full: start a new one at once.
      std::fill(h.strTabP.begin(), h.strTabP.end(), kEmptySlot);
      h.freeEntry = kFirst;
      if (!placed) {
        h.prefixCode = prefix;
        h.inOffset = pos;
        h.compressState = CompStatus::kOutputFullBeforeClear;
        return Report(h, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
      }
      placed = OutputCode(h, kClear);
    }
    if (!placed) {
      h.prefixCode = prefix;
      h.inOffset = pos;
      h.compressState = CompStatus::kOutputFull;
      return Report(h, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
    }
  }
  h.prefixCode = prefix;
  h.inOffset = pos;
  h.compressState = CompStatus::kNeedInput;
  return Report(h, CM_STATUS_NEED_INPUT, outActSizeP, statusP);
}

}  // namespace

int32_t cmInitCompress(ArcCompHandle** pri, int32_t maxBitSize) {
  if (pri == nullptr) return CM_RC_BAD_STATE;
  const int bits = std::clamp<int32_t>(maxBitSize, kInitBits, 16);
  try {
    if (*pri == nullptr) *pri = new ArcCompHandle;
    ResetCompressor(**pri, bits);
  } catch (const std::bad_alloc&) {
    cmEndCompress(pri);
    return CM_RC_MEMORY;
  }
  return CM_RC_OKAY;
}

int32_t cmCompressData(ArcCompHandle* pri, const uint8_t* inBuff, uint16_t inLen, uint8_t* fOutBuff,
                       uint16_t outLen, uint16_t* outActSizeP, int32_t* statusP) {
  if (pri == nullptr || outActSizeP == nullptr || statusP == nullptr) return CM_RC_BAD_STATE;
  if ((inBuff == nullptr && inLen > 0) || (fOutBuff == nullptr && outLen > 0)) {
    return CM_RC_BAD_STATE;
  }
  ArcCompHandle& h = *pri;
  *outActSizeP = 0;
  h.outBuff = fOutBuff;
  h.outOffset = 0;
  h.outMaxLen = outLen;

  if (h.compressState == CompStatus::kFinished) {
    *statusP = CM_STATUS_FINISHED;
    if (h.endReported) return CM_RC_AFTER_END;
    h.endReported = true;
    return CM_RC_OKAY;
  }
  if (h.compressState == CompStatus::kStart && inLen == 0) {
    // No data at all: no stream, not even the signature.
    h.compressState = CompStatus::kFinished;
    h.endReported = true;
    *statusP = CM_STATUS_FINISHED;
    return CM_RC_OKAY;
  }

  // A group that waited goes first into the new buffer, with the bytes in use now: all w of
  // a full group, but only the first two of a group holding a clear code (a shortened clear
  // group, which bit 6 of the header warns readers about).
  if (h.outBuffFull) {
    const size_t n = (h.bitBuffIdx + 7) / 8;
    if (outLen < n) return Report(h, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
    CopyOut(h, n);
    h.bitBuffIdx = 0;
    h.outBuffFull = false;
  }

  switch (h.compressState) {
    case CompStatus::kStart:
      if (outLen < kMinOutput) return Report(h, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
      h.outBuff[0] = kLzwMagic0;
      h.outBuff[1] = kLzwMagic1;
      h.outBuff[2] = static_cast<uint8_t>(kLzwBlockMode | h.maxBits);
      h.outOffset = 3;
      h.prefixCode = inBuff[0];
      h.inOffset = 1;
      h.compressState = CompStatus::kInCompress;
      return Compress(h, inBuff, inLen, outActSizeP, statusP);
    case CompStatus::kNeedInput:
      if (inLen == 0) {
        const bool placed = OutputCode(h, h.prefixCode) && FlushLastGroup(h);
        h.compressState = placed ? CompStatus::kFinished : CompStatus::kOutputFullBeforeFinished;
        return Report(h, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
      }
      h.inOffset = 0;
      return Compress(h, inBuff, inLen, outActSizeP, statusP);
    case CompStatus::kOutputFull:
      // The same block again; a caller that shortened it only loses the rest.
      h.inOffset = std::min(h.inOffset, inLen);
      return Compress(h, inBuff, inLen, outActSizeP, statusP);
    case CompStatus::kOutputFullBeforeClear:
      h.inOffset = std::min(h.inOffset, inLen);
      if (!OutputCode(h, kClear)) {
        h.compressState = CompStatus::kOutputFull;
        return Report(h, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
      }
      return Compress(h, inBuff, inLen, outActSizeP, statusP);
    case CompStatus::kOutputFullBeforeFinished:
      if (h.bitBuffIdx > 0) {
        const size_t n = (h.bitBuffIdx + 7) / 8;
        if (Room(h) < n) {
          return Report(h, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
        }
        CopyOut(h, n);
        h.bitBuffIdx = 0;
      }
      h.compressState = CompStatus::kFinished;
      return Report(h, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
    default:
      return CM_RC_BAD_STATE;
  }
}

void cmEndCompress(ArcCompHandle** pri) {
  if (pri == nullptr) return;
  delete *pri;
  *pri = nullptr;
}
