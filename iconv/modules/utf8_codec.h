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

// Reads the character at `in` (`left` bytes, at least one). Answers 0 with `*c` (up to
// 0x10FFFF) and `*len` (its bytes) set; EILSEQ for a continuation byte, a lead byte of
// 0xF8 and above, a bad continuation byte, an overlong form or a character beyond
// U+10FFFF; EINVAL when the input ends inside the character.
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
  for (size_t k = 1; k < n; ++k) {
    if (k >= left) return EINVAL;               // cut at the end of the input
    if ((in[k] & 0xC0) != 0x80) return EILSEQ;  // a bad continuation byte
    v = (v << 6) | (in[k] & 0x3F);
  }
  if (v < min || v > max) return EILSEQ;  // an overlong form, or beyond Unicode
  *c = v;
  *len = n;
  return 0;
}

}  // namespace vek::iconv

#endif  // VEK_ICONV_MODULES_UTF8_CODEC_H_
