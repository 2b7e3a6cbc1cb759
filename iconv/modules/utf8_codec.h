// Reading one UTF-8 character: the rules of the UTF-8 module (one to three bytes for a unit
// of the Basic Multilingual Plane, surrogate units included, four bytes for a character
// beyond it), shared by the module and by the one-pass conversion from UTF-8 into a
// single-byte table.
#ifndef VEK_ICONV_MODULES_UTF8_CODEC_H_
#define VEK_ICONV_MODULES_UTF8_CODEC_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vek::iconv {

struct UtfRow {
  uint8_t utf_nbyte_mask;
  uint8_t utf_nbyte_value;
  int shift;
  uint16_t ucs_range_mask;
  uint16_t ucs_range_min;
};

// One row per sequence length of a unit of the plane, ended by a row of zeros.
inline constexpr UtfRow _UTF_table[] = {
    {0x80, 0x00, 0, 0x007F, 0x0000},
    {0xE0, 0xC0, 6, 0x07FF, 0x0080},
    {0xF0, 0xE0, 12, 0xFFFF, 0x0800},
    {0, 0, 0, 0, 0},
};

// Four-byte sequences: the first byte, and the characters they carry.
inline constexpr uint8_t kFourByteMask = 0xF8, kFourByteValue = 0xF0;
inline constexpr uint32_t kFourByteMin = 0x10000, kFourByteMax = 0x10FFFF;

inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The bytes that may follow lead byte `b` of a sequence that can still become a valid
// one: those the second byte must lie between. Lead bytes that can start no valid sequence
// (0xC0, 0xC1, 0xF5 and above) give an empty range. After 0xE0 and 0xF0 the lower bound
// rules out overlong forms, after 0xF4 the upper one characters beyond U+10FFFF; after
// 0xED the whole range stays open, since surrogate units decode like any other.
inline void SecondByteRange(uint8_t b, uint8_t* lo, uint8_t* hi) {
  *lo = 0x80;
  *hi = 0xBF;
  if (b == 0xC0 || b == 0xC1 || b >= 0xF5) {
    *lo = 0xFF;
    *hi = 0x00;
  } else if (b == 0xE0) {
    *lo = 0xA0;
  } else if (b == 0xF0) {
    *lo = 0x90;
  } else if (b == 0xF4) {
    *hi = 0x8F;
  }
}

// Reads the character at `in` (`left` bytes, at least one). Answers 0 with `*c` (up to
// 0x10FFFF) and `*len` (its bytes) set; EILSEQ for a continuation byte, a lead byte that
// starts no sequence (0xC0, 0xC1, 0xF5 and above), a bad continuation byte, an overlong
// form or a character beyond U+10FFFF; EINVAL when the input ends inside a character that
// more input could still complete. A beginning that no further bytes could make valid
// (0xF5, 0xF4 0x90, 0xE0 0x80) is EILSEQ whether or not the input ends there, so that a
// caller waiting for more input does not wait for a character that cannot come.
inline int ReadUtf8(const uint8_t* in, size_t left, uint32_t* c, size_t* len) {
  const uint8_t b = in[0];
  if (b < 0x80) {
    *c = b;
    *len = 1;
    return 0;
  }
  size_t n;
  uint32_t v, min, max;
  if ((b & kFourByteMask) == kFourByteValue) {
    n = 4;
    v = b & static_cast<uint8_t>(~kFourByteMask);
    min = kFourByteMin;
    max = kFourByteMax;
  } else {
    const UtfRow* row = &_UTF_table[1];
    while (row->utf_nbyte_mask != 0 && (b & row->utf_nbyte_mask) != row->utf_nbyte_value) ++row;
    if (row->utf_nbyte_mask == 0) return EILSEQ;  // a continuation byte, or 0xF8 and above
    n = static_cast<size_t>(row - _UTF_table) + 1;
    v = b & static_cast<uint8_t>(~row->utf_nbyte_mask);
    min = row->ucs_range_min;
    max = row->ucs_range_mask;
  }
  uint8_t lo, hi;
  SecondByteRange(b, &lo, &hi);
  if (lo > hi) return EILSEQ;  // a lead byte no sequence may start with
  for (size_t k = 1; k < n; ++k) {
    if (k >= left) return EINVAL;  // cut at the end of the input
    // A bad continuation byte, or a second byte that makes the form overlong or too large.
    if (in[k] < lo || in[k] > hi) return EILSEQ;
    v = (v << 6) | (in[k] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  if (v < min || v > max) return EILSEQ;  // an overlong form, or beyond Unicode
  *c = v;
  *len = n;
  return 0;
}

}  // namespace vek::iconv

#endif  // VEK_ICONV_MODULES_UTF8_CODEC_H_
