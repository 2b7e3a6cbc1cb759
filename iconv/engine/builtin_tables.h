// The built-in single-byte tables of the fallback conversion: for each of the EBCDIC code
// pages 37, 277, 500 and 1047, the translations to and from code page 850 and ISO 8859-1,
// and the swap of the variant characters between two EBCDIC pages. Each function
// translates `buf` in place. Any EBCDIC page other than 37, 277 and 1047 uses the 500
// tables. Thread-safe: the tables are constant.
#ifndef VEK_ICONV_ENGINE_BUILTIN_TABLES_H_
#define VEK_ICONV_ENGINE_BUILTIN_TABLES_H_

#include <cstdint>
#include <span>

#include "vekiconv.h"

namespace vek::iconv {

// Code page 850 to EBCDIC page `cp`; the graphic characters of 850 that ISO 8859-1 lacks
// (box drawing and the like) become 0x3F, EBCDIC SUB.
void ascii_to_ebcdic(ArcIconvCP cp, std::span<uint8_t> buf);
// EBCDIC page `cp` to code page 850.
void ebcdic_to_ascii(ArcIconvCP cp, std::span<uint8_t> buf);
// ISO 8859-1 to EBCDIC page `cp`, and back; both are one-to-one.
void unicode_to_ebcdic(ArcIconvCP cp, std::span<uint8_t> buf);
void ebcdic_to_unicode(ArcIconvCP cp, std::span<uint8_t> buf);
// Moves '[', ']' and '@' from their bytes in EBCDIC page `in_cp` to those of `out_cp`;
// leaves the buffer unchanged unless both pages are among 37, 277, 500 and 1047.
void ebcdic_to_ebcdic(ArcIconvCP in_cp, ArcIconvCP out_cp, std::span<uint8_t> buf);

}  // namespace vek::iconv

#endif  // VEK_ICONV_ENGINE_BUILTIN_TABLES_H_
