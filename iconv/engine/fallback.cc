// The fallback conversion of a step kept without a converter (VEK_IGN_ICONV_ERR set): code
// page 850, ISO 8859-1 and the EBCDIC pages through the built-in tables, UCS-2 through its
// low bytes. UTF-8 is read and written as the encoding of its characters, never copied as
// bytes: UTF-8 bytes taken for ISO 8859-1 would turn every accented letter into two.
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "builtin_tables.h"
#include "iconv_engine.h"
#include "vekiconv.h"

namespace {

using vek::iconv::ascii_to_ebcdic;
using vek::iconv::ebcdic_to_ascii;
using vek::iconv::ebcdic_to_ebcdic;
using vek::iconv::ebcdic_to_unicode;
using vek::iconv::unicode_to_ebcdic;

// UTF-8 text as UCS-2 units (the Basic Multilingual Plane, as the UTF-8 converter reads
// it): ARCICONV_UNUSABLE_CHAR for an invalid or four-byte form, ARCICONV_INPUT_TRUNCATED
// for a character cut at the end.
ArcIconvRC DecodeUtf8(std::span<const uint8_t> in, std::vector<ArcUniCode>& units) {
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = in[i];
    size_t n;
    uint32_t v;
    uint32_t min;
    if (b < 0x80) {
      units.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2, v = b & 0x1Fu, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, v = b & 0x0Fu, min = 0x800;
    } else {
      return ARCICONV_UNUSABLE_CHAR;
    }
    for (size_t k = 1; k < n; ++k) {
      if (i + k >= in.size()) return ARCICONV_INPUT_TRUNCATED;
      if ((in[i + k] & 0xC0) != 0x80) return ARCICONV_UNUSABLE_CHAR;
      v = (v << 6) | (in[i + k] & 0x3Fu);
    }
    if (v < min) return ARCICONV_UNUSABLE_CHAR;
    units.push_back(static_cast<ArcUniCode>(v));
    i += n;
  }
  return ARCICONV_OKAY;
}

size_t Utf8Length(ArcUniCode u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

uint8_t* PutUtf8(ArcUniCode u, uint8_t* out) {
  if (u < 0x80) {
    *out++ = static_cast<uint8_t>(u);
  } else if (u < 0x800) {
    *out++ = static_cast<uint8_t>(0xC0 | (u >> 6));
    *out++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
  } else {
    *out++ = static_cast<uint8_t>(0xE0 | (u >> 12));
    *out++ = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
  }
  return out;
}

// Writes `units` as UTF-8 when it fits into `capacity`.
ArcIconvRC EncodeUtf8(std::span<const ArcUniCode> units, uint8_t* out, size_t* out_size) {
  size_t needed = 0;
  for (ArcUniCode u : units) needed += Utf8Length(u);
  if (*out_size < needed) return ARCICONV_OUTPUT_OVERFLOW;
  for (ArcUniCode u : units) out = PutUtf8(u, out);
  *out_size = needed;
  return ARCICONV_OKAY;
}

// Units of UCS-2 or UTF-8 input.
ArcIconvRC ReadUnits(ArcIconvCP cp, std::span<const uint8_t> in, std::vector<ArcUniCode>& u) {
  if (ArcICONV_IsUTF8(cp)) return DecodeUtf8(in, u);
  if (in.size() % 2 != 0) return ARCICONV_UNUSABLE_CHAR;
  u.resize(in.size() / 2);
  std::memcpy(u.data(), in.data(), in.size());
  return ARCICONV_OKAY;
}

}  // namespace

ArcIconvRC ArcICONVP_Fallback(const ArcIconvHandle& step, const uint8_t* in, size_t in_size,
                              uint8_t* out, size_t* out_size) {
  const ArcIconvCP in_cp = step.in_cp;
  const ArcIconvCP out_cp = step.out_cp;
  const size_t capacity = *out_size;
  std::span<const uint8_t> input(in, in_size);
  try {
    if (ArcICONV_IsUNICODE(in_cp) || ArcICONV_IsUTF8(in_cp)) {
      // Each character keeps its low byte: the ISO 8859-1 range survives.
      std::vector<ArcUniCode> units;
      if (ArcIconvRC rc = ReadUnits(in_cp, input, units); rc != ARCICONV_OKAY) return rc;
      if (ArcICONV_IsUTF8(out_cp)) return EncodeUtf8(units, out, out_size);
      if (ArcICONV_IsUNICODE(out_cp)) {
        // UTF-8 to UCS-2 (a step whose UTF-8 converter could not be opened).
        if (capacity / 2 < units.size()) return ARCICONV_OUTPUT_OVERFLOW;
        std::memcpy(out, units.data(), units.size() * sizeof(ArcUniCode));
        *out_size = units.size() * sizeof(ArcUniCode);
        return ARCICONV_OKAY;
      }
      if (capacity < units.size()) return ARCICONV_OUTPUT_OVERFLOW;
      for (size_t i = 0; i < units.size(); ++i) out[i] = static_cast<uint8_t>(units[i] & 0xFF);
      std::span<uint8_t> written(out, units.size());
      if (ArcICONV_IsEBCDIC(out_cp)) unicode_to_ebcdic(out_cp, written);
      *out_size = written.size();
      return ARCICONV_OKAY;
    }

    if (ArcICONV_IsEBCDIC(out_cp)) {
      if (capacity < in_size) return ARCICONV_OUTPUT_OVERFLOW;
      std::memcpy(out, in, in_size);
      std::span<uint8_t> written(out, in_size);
      if (ArcICONV_IsASCII(in_cp)) {
        ascii_to_ebcdic(out_cp, written);
      } else {
        ebcdic_to_ebcdic(in_cp, out_cp, written);
      }
      *out_size = in_size;
      return ARCICONV_OKAY;
    }

    if (!ArcICONV_IsASCII(out_cp)) {
      // UCS-2 or UTF-8 target: the bytes are ISO 8859-1 characters.
      std::vector<uint8_t> latin1(input.begin(), input.end());
      if (ArcICONV_IsEBCDIC(in_cp)) ebcdic_to_unicode(in_cp, latin1);
      std::vector<ArcUniCode> units(latin1.begin(), latin1.end());
      if (ArcICONV_IsUTF8(out_cp)) return EncodeUtf8(units, out, out_size);
      if (capacity / 2 < in_size) return ARCICONV_OUTPUT_OVERFLOW;
      std::memcpy(out, units.data(), units.size() * sizeof(ArcUniCode));
      *out_size = units.size() * sizeof(ArcUniCode);
      return ARCICONV_OKAY;
    }

    if (capacity < in_size) return ARCICONV_OUTPUT_OVERFLOW;
    std::memcpy(out, in, in_size);
    if (ArcICONV_IsEBCDIC(in_cp)) ebcdic_to_ascii(in_cp, std::span<uint8_t>(out, in_size));
    *out_size = in_size;
    return ARCICONV_OKAY;
  } catch (const std::bad_alloc&) {
    return ARCICONV_MEMORY;
  }
}
