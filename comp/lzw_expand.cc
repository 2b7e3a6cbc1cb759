// LZW expander: reads the groups of codes compress(1) writes, resumable at any input or
// output boundary. Streams of this system's writer may hold shortened clear groups; the
// compensating reader recognises them and still reads compress(1)'s full ones, which come
// under the same header. Every code is checked against the dictionary, as the data come
// from the network.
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

// States of the expander between calls.
enum class ExpandState {
  kInExpand = 0,
  kStart = 1,
  kNeedInput = 2,
  kOutputFull = 3,
  kFinished = 4,
};

enum class Got { kCode, kNeedInput, kEnd };

}  // namespace

struct ArcExpandHandle {
  int limitBits = 0;  // the limit given at initialisation
  int numBits = kInitBits;
  int maxBits = 0;      // the limit, lowered to the stream's W
  int fileMaxBits = 0;  // the stream's W
  bool clearFlag = false;
  std::vector<uint16_t> prefixP;
  std::vector<uint8_t> suffixP;
  std::vector<uint8_t> deStackP;  // a string is built backwards from its end
  size_t stackP = 0;              // first byte of the string still to deliver
  uint32_t tabSize = 0;
  uint32_t maxCode = 0;
  uint32_t maxMaxCode = 0;
  uint32_t freeEntry = kFirst;
  const uint8_t* inBuff = nullptr;
  uint16_t inOffset = 0;
  uint16_t inMaxLen = 0;
  bool endOfData = false;  // an empty block has come: no more input exists
  uint8_t* outBuff = nullptr;
  uint16_t outOffset = 0;
  uint16_t outMaxLen = 0;
  ExpandState expandState = ExpandState::kStart;
  int32_t failRc = CM_RC_OKAY;
  bool endReported = false;

  // Header, gathered across blocks.
  std::array<uint8_t, 3> header{};
  int headerHave = 0;
  bool headerDone = false;
  bool hasCompressBug = false;  // bit 6 clear: shortened clear groups may occur

  bool haveFirst = false;  // the first code of the stream has been read
  uint8_t inByte = 0;      // first byte of the last string
  uint32_t oldCode = 0;
  bool justFilled = false;   // the last code read made the dictionary full
  bool clearAtFill = false;  // the last clear code came right after the dictionary filled

  // The current group. A few bytes beyond the longest group let a code be read three bytes
  // at a time.
  std::array<uint8_t, 18> gc_buf{};
  int gcHave = 0;        // bytes in the group
  bool filling = false;  // a group is being gathered (it may straddle input blocks)
  int bufSize = 0;       // usable bits of the group
  int bufOffset = 0;     // bit position in it

  // Compensating reader: the last full group before the dictionary fills, and the bytes a
  // shortened clear group took from the groups after it. The carry never holds more than
  // 14 bytes of a clear group plus at most 14 left from an earlier one.
  std::array<uint8_t, 16> gc1_tmpBuf{};
  int gc1_tmpLen = 0;
  int gc1_bufReads = 0;  // groups read since the last width change or clear
  std::array<uint8_t, 32> carry{};
  int carryLen = 0;
  int carryPos = 0;
};

namespace {

void ResetExpander(ArcExpandHandle& h, int bits) {
  const uint32_t size = 1u << bits;
  h.limitBits = bits;
  h.maxBits = bits;
  h.fileMaxBits = bits;
  h.numBits = kInitBits;
  h.clearFlag = false;
  h.prefixP.assign(size, 0);
  h.suffixP.assign(size, 0);
  h.deStackP.assign(size, 0);
  h.stackP = size;
  h.tabSize = size;
  h.maxCode = (1u << kInitBits) - 1;
  h.maxMaxCode = size;
  h.freeEntry = kFirst;
  h.inBuff = nullptr;
  h.inOffset = 0;
  h.inMaxLen = 0;
  h.endOfData = false;
  h.outBuff = nullptr;
  h.outOffset = 0;
  h.outMaxLen = 0;
  h.expandState = ExpandState::kStart;
  h.failRc = CM_RC_OKAY;
  h.endReported = false;
  h.header.fill(0);
  h.headerHave = 0;
  h.headerDone = false;
  h.hasCompressBug = false;
  h.haveFirst = false;
  h.inByte = 0;
  h.oldCode = 0;
  h.justFilled = false;
  h.clearAtFill = false;
  h.gc_buf.fill(0);
  h.gcHave = 0;
  h.filling = false;
  h.bufSize = 0;
  h.bufOffset = 0;
  h.gc1_tmpBuf.fill(0);
  h.gc1_tmpLen = 0;
  h.gc1_bufReads = 0;
  h.carry.fill(0);
  h.carryLen = 0;
  h.carryPos = 0;
}

// Reads the three header bytes, which may arrive over several blocks. Returns a failure
// code, or CM_RC_OKAY with headerDone telling whether they are complete.
int32_t ReadHeader(ArcExpandHandle& h) {
  while (h.headerHave < 3 && h.inOffset < h.inMaxLen) {
    h.header[h.headerHave++] = h.inBuff[h.inOffset++];
  }
  if ((h.headerHave >= 1 && h.header[0] != kLzwMagic0) ||
      (h.headerHave >= 2 && h.header[1] != kLzwMagic1)) {
    return CM_RC_NOT_COMPRESSED;
  }
  if (h.headerHave < 3) return h.endOfData ? CM_RC_NOT_COMPRESSED : CM_RC_OKAY;
  const int bits = h.header[2] & kLzwBitsMask;
  if (bits < kInitBits || bits > h.maxBits) return CM_RC_INVALID_BITS;
  h.maxBits = bits;
  h.fileMaxBits = bits;
  h.maxMaxCode = 1u << bits;
  h.hasCompressBug = (h.header[2] & kLzwNoShortClear) == 0;
  for (uint32_t c = 0; c < 256; ++c) {
    h.prefixP[c] = 0;
    h.suffixP[c] = static_cast<uint8_t>(c);
  }
  h.freeEntry = kFirst;
  h.numBits = kInitBits;
  h.maxCode = (1u << kInitBits) - 1;
  h.headerDone = true;
  return CM_RC_OKAY;
}

// A clear code that came right after the dictionary filled has been read and the next group
// is due. A writer of this system puts its clear codes only there; when its output buffer
// was full as it flushed the clear group, it wrote only the group's first two bytes, and
// the reader then took the next data as the group's padding. A padded group repeats the
// bytes of the group before it (the writer's group buffer is never wiped), which the reader
// kept. compress(1) pads with zero bytes instead; the data that follow a shortened group
// never start with that many zero bits, as a new dictionary never gives three codes 0 in a
// row (after two, it holds the string of two zero bytes). Padding that is neither, or a
// group cut off by the end of the data, is data and is carried into the following groups.
// Returns false when the carry would overflow (corrupt data).
bool CompensateClearGroup(ArcExpandHandle& h) {
  const int have = h.gcHave;
  if (have <= 2) return true;
  const int cmpEnd = std::min(h.fileMaxBits, have);
  bool shortened = have < h.numBits;
  if (!shortened && std::all_of(h.gc_buf.begin() + 2, h.gc_buf.begin() + have,
                                [](uint8_t b) { return b == 0; })) {
    return true;
  }
  if (!shortened) shortened = h.gc1_tmpLen < cmpEnd;
  if (!shortened) {
    shortened = std::memcmp(h.gc_buf.data() + 2, h.gc1_tmpBuf.data() + 2, cmpEnd - 2) != 0;
  }
  if (!shortened) return true;
  const int rest = h.carryLen - h.carryPos;
  const int add = have - 2;
  if (add + rest > static_cast<int>(h.carry.size())) return false;
  std::array<uint8_t, 32> merged{};
  std::memcpy(merged.data(), h.gc_buf.data() + 2, add);
  std::memcpy(merged.data() + add, h.carry.data() + h.carryPos, rest);
  h.carry = merged;
  h.carryLen = add + rest;
  h.carryPos = 0;
  return true;
}

// The next code, or a need for input, or the end of the data. Resumable: a group that
// straddles input blocks is completed from the next block.
Got GetCode(ArcExpandHandle& h, uint32_t& code, bool& corrupt) {
  for (;;) {
    if (!h.filling) {
      if (!h.clearFlag && h.bufOffset < h.bufSize && h.freeEntry <= h.maxCode) break;
      // The padding of a group written before a width change or after a clear is skipped.
      // At W 9 the width still grows to 10 once the dictionary fills, as the older compress
      // wrote and gzip and ncompress's own reader expect; ncompress's writer stays at 9 bits,
      // so its `-b 9` output cannot be read here.
      if (h.freeEntry > h.maxCode) {
        ++h.numBits;
        h.maxCode = h.numBits == h.maxBits ? h.maxMaxCode : (1u << h.numBits) - 1;
        h.gc1_bufReads = 0;
      }
      if (h.clearFlag) {
        // compress(1) clears at any point once its dictionary is full, whenever the ratio
        // drops, and pads every clear group; only a clear right at the fill can be one of
        // this system's shortened groups.
        if (h.hasCompressBug && h.clearAtFill && !CompensateClearGroup(h)) {
          corrupt = true;
          return Got::kEnd;
        }
        h.numBits = kInitBits;
        h.maxCode = (1u << kInitBits) - 1;
        h.clearFlag = false;
        h.gc1_bufReads = 0;
      }
      h.filling = true;
      h.gcHave = 0;
    }
    while (h.gcHave < h.numBits && h.carryPos < h.carryLen) {
      h.gc_buf[h.gcHave++] = h.carry[h.carryPos++];
    }
    const int take = std::min(h.numBits - h.gcHave, h.inMaxLen - h.inOffset);
    if (take > 0) {
      std::memcpy(h.gc_buf.data() + h.gcHave, h.inBuff + h.inOffset, take);
      h.gcHave += take;
      h.inOffset = static_cast<uint16_t>(h.inOffset + take);
    }
    if (h.gcHave < h.numBits && !h.endOfData) return Got::kNeedInput;
    h.filling = false;
    h.bufOffset = 0;
    if (h.gcHave == 0) {
      h.bufSize = 0;
      return Got::kEnd;
    }
    // A short last group is used as it is; only whole codes in it count.
    h.bufSize = h.gcHave * 8 - (h.numBits - 1);
    if (h.hasCompressBug && ++h.gc1_bufReads == (1 << (h.fileMaxBits - 4))) {
      // At width W this is the last full group before the dictionary fills.
      std::memcpy(h.gc1_tmpBuf.data(), h.gc_buf.data(), std::min<size_t>(h.gcHave, 16));
      h.gc1_tmpLen = std::min(h.gcHave, 16);
    }
  }
  const size_t byte = h.bufOffset >> 3;
  const uint32_t window = h.gc_buf[byte] | (h.gc_buf[byte + 1] << 8) | (h.gc_buf[byte + 2] << 16);
  code = (window >> (h.bufOffset & 7)) & ((1u << h.numBits) - 1);
  h.bufOffset += h.numBits;
  return Got::kCode;
}

// Copies as much of the pending string as fits. True when it is all out.
bool Drain(ArcExpandHandle& h) {
  const size_t pending = h.tabSize - h.stackP;
  const size_t n = std::min<size_t>(pending, h.outMaxLen - h.outOffset);
  if (n > 0) {
    std::memcpy(h.outBuff + h.outOffset, h.deStackP.data() + h.stackP, n);
    h.outOffset = static_cast<uint16_t>(h.outOffset + n);
    h.stackP += n;
  }
  return h.stackP == h.tabSize;
}

// Builds the string of `code` on the stack and adds the dictionary entry that follows it.
// False for a code the dictionary cannot hold yet, or a string longer than the stack.
bool Decode(ArcExpandHandle& h, uint32_t code) {
  if (code > h.freeEntry) return false;
  const uint32_t incode = code;
  size_t sp = h.tabSize;
  uint8_t* stack = h.deStackP.data();
  if (code == h.freeEntry) {
    // The entry being defined: the previous string plus its own first byte.
    stack[--sp] = h.inByte;
    code = h.oldCode;
  }
  // Each entry's prefix is an older entry, so the walk descends; the checks keep a corrupt
  // table from running it past the stack or the tables.
  while (code >= 256) {
    if (sp == 0 || code >= h.tabSize) return false;
    stack[--sp] = h.suffixP[code];
    code = h.prefixP[code];
  }
  if (sp == 0) return false;
  h.inByte = h.suffixP[code];
  stack[--sp] = h.inByte;
  h.justFilled = false;
  if (h.freeEntry < h.maxMaxCode) {
    h.prefixP[h.freeEntry] = static_cast<uint16_t>(h.oldCode);
    h.suffixP[h.freeEntry] = h.inByte;
    ++h.freeEntry;
    h.justFilled = h.freeEntry == h.maxMaxCode;
  }
  h.oldCode = incode;
  h.stackP = sp;
  return true;
}

int32_t Fail(ArcExpandHandle& h, int32_t rc, int32_t* statusP) {
  h.failRc = rc;
  *statusP = CM_STATUS_FINISHED;
  return rc;
}

int32_t Report(ArcExpandHandle& h, ExpandState state, int32_t status, uint16_t* outActSizeP,
               int32_t* statusP) {
  h.expandState = state;
  *outActSizeP = h.outOffset;
  *statusP = status;
  return CM_RC_OKAY;
}

int32_t Expand(ArcExpandHandle& h, uint16_t* outActSizeP, int32_t* statusP) {
  for (;;) {
    if (!Drain(h) || h.outOffset == h.outMaxLen) {
      return Report(h, ExpandState::kOutputFull, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
    }
    uint32_t code = 0;
    bool corrupt = false;
    const Got got = GetCode(h, code, corrupt);
    if (corrupt) return Fail(h, CM_RC_CORRUPT, statusP);
    if (got == Got::kNeedInput) {
      return Report(h, ExpandState::kNeedInput, CM_STATUS_NEED_INPUT, outActSizeP, statusP);
    }
    if (got == Got::kEnd) {
      return Report(h, ExpandState::kFinished, CM_STATUS_OUTPUT_FULL, outActSizeP, statusP);
    }
    if (!h.haveFirst) {
      // The first code of a stream is a single byte.
      if (code >= 256) return Fail(h, CM_RC_CORRUPT, statusP);
      h.haveFirst = true;
      h.oldCode = code;
      h.inByte = static_cast<uint8_t>(code);
      h.deStackP[--h.stackP] = h.inByte;
      continue;
    }
    if (code == kClear) {
      for (uint32_t c = 0; c < 256; ++c) h.prefixP[c] = 0;
      h.clearFlag = true;
      h.clearAtFill = h.justFilled;
      h.justFilled = false;
      // The entry made after the next code is 256, never used; the dictionary then
      // realigns with the writer's at 257.
      h.freeEntry = kClear;
      continue;
    }
    if (!Decode(h, code)) return Fail(h, CM_RC_CORRUPT, statusP);
  }
}

}  // namespace

int32_t cmInitExpand(ArcExpandHandle** pri, int32_t maxBitSize) {
  if (pri == nullptr) return CM_RC_BAD_STATE;
  const int bits = std::clamp<int32_t>(maxBitSize, kInitBits, 16);
  try {
    if (*pri == nullptr) *pri = new ArcExpandHandle;
    ResetExpander(**pri, bits);
  } catch (const std::bad_alloc&) {
    cmEndExpand(pri);
    return CM_RC_MEMORY;
  }
  return CM_RC_OKAY;
}

int32_t cmExpandData(ArcExpandHandle* pri, const uint8_t* fInBuff, uint16_t inLen, uint8_t* outBuff,
                     uint16_t outLen, uint16_t* outActSizeP, int32_t* statusP) {
  if (pri == nullptr || outActSizeP == nullptr || statusP == nullptr) return CM_RC_BAD_STATE;
  if ((fInBuff == nullptr && inLen > 0) || (outBuff == nullptr && outLen > 0)) {
    return CM_RC_BAD_STATE;
  }
  ArcExpandHandle& h = *pri;
  *outActSizeP = 0;
  if (h.failRc != CM_RC_OKAY) return Fail(h, h.failRc, statusP);

  switch (h.expandState) {
    case ExpandState::kFinished:
      *statusP = CM_STATUS_FINISHED;
      if (h.endReported) return CM_RC_AFTER_END;
      h.endReported = true;
      return CM_RC_OKAY;
    case ExpandState::kStart:
      if (inLen == 0 && h.headerHave == 0) {
        // An empty stream expands to nothing.
        h.expandState = ExpandState::kFinished;
        h.endReported = true;
        *statusP = CM_STATUS_FINISHED;
        return CM_RC_OKAY;
      }
      [[fallthrough]];
    case ExpandState::kNeedInput:
      h.inBuff = fInBuff;
      h.inOffset = 0;
      h.inMaxLen = inLen;
      h.endOfData = inLen == 0;
      break;
    case ExpandState::kOutputFull:
      // The same block again; the expander keeps its offset in it.
      h.inBuff = fInBuff;
      h.inMaxLen = inLen;
      h.inOffset = std::min(h.inOffset, inLen);
      break;
    default:
      return CM_RC_BAD_STATE;
  }
  h.outBuff = outBuff;
  h.outOffset = 0;
  h.outMaxLen = outLen;

  if (!h.headerDone) {
    const int32_t rc = ReadHeader(h);
    if (rc != CM_RC_OKAY) return Fail(h, rc, statusP);
    if (!h.headerDone) {
      return Report(h, ExpandState::kStart, CM_STATUS_NEED_INPUT, outActSizeP, statusP);
    }
  }
  return Expand(h, outActSizeP, statusP);
}

void cmEndExpand(ArcExpandHandle** pri) {
  if (pri == nullptr) return;
  delete *pri;
  *pri = nullptr;
}
