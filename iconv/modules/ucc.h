// Table-driven conversion between UCS-2 and the code page of one loaded conversion table:
// a conversion handle per table and direction settings, and two entry points that dispatch
// on the table's class (single-byte, double-byte, multi-byte, stateful EBCDIC).
//
// UCS-2 text is handled as bytes holding 16-bit units in the machine's byte order (so a
// buffer need not be aligned); counts are in units on the UCS-2 side and in bytes on the
// code page side.
#ifndef VEK_ICONV_MODULES_UCC_H_
#define VEK_ICONV_MODULES_UCC_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "xqiconv.h"

// Substitution bytes as the subchar modifier gives them.
struct subchar_t {
  uint8_t val[33];
  int len;
};

// A conversion handle for one table. Made by UCCINIT, freed by UCCTERM.
struct _uc_ch_rec {
  _uc_table_t* uc_table;
  uint16_t uconv_class;
  // Stateful EBCDIC: 1 while in the double-byte state (after a shift-out), else 0. Kept
  // from call to call; see resetState.
  int state_flag;
  int map;              // 1: characters below 0x80 pass unchanged in double- and multi-byte tables
  int sub;              // substitution bits: 1 towards UCS-2, 2 from UCS-2
  uint8_t mode;         // conversion mode byte: '1' and '3' render shift bytes as spaces
  XQUniChar sub_uni;    // written towards UCS-2 for an unconvertible code
  uint8_t subchar[32];  // written from UCS-2 for an unconvertible character
  int subchar_len;      // 0: none
};
using _uc_ch_t = _uc_ch_rec;

// Worker and entry-point answers; errno is set to the name beside each.
inline constexpr int kUccOk = 0;
inline constexpr int kUccBadArgs = 1;    // EBADF
inline constexpr int kUccFull = 7;       // E2BIG
inline constexpr int kUccIllegal = 8;    // EILSEQ
inline constexpr int kUccTruncated = 9;  // EINVAL

// The error number of a kUcc* answer (0 for kUccOk).
inline int UccErrno(int rc) {
  switch (rc) {
    case kUccOk:
      return 0;
    case kUccFull:
      return E2BIG;
    case kUccIllegal:
      return EILSEQ;
    case kUccTruncated:
      return EINVAL;
    default:
      return EBADF;
  }
}

// Substitution bits.
inline constexpr int kSubToUcs = 1;
inline constexpr int kSubFromUcs = 2;

// Opens a handle for the table of code set `cs_name` (found and loaded through the cache
// of `pri`). `subchar` may be null or empty: the table's default bytes apply, else the
// table's own bytes for U+001A. Answers 0 with `*conv_handle` set, or: 100 (null name,
// EINVAL), the answers of getTableName and getUcTable, 6 (ENOMEM), and, when substitution
// from UCS-2 is asked for, 3 (subchar too long for the class), 4 (the table's default too
// long) or 100 (no substitution bytes at all), each with EINVAL. Nothing stays held on
// failure. Thread-safe.
int UCCINIT(XQIconvStartupPri* pri, const char* cs_name, int map, int sub, int mode,
            XQUniChar sub_uni, const subchar_t* subchar, _uc_ch_t** conv_handle);

// Releases the handle's table use and frees the handle. Answers freeUcTable's answer, or 1
// (EBADF) for a null handle or one without table.
int UCCTERM(XQIconvStartupPri* pri, _uc_ch_t* ch);

// Converts `*in_size` UCS-2 units at `in_buf` into at most `*out_size` code-page bytes at
// `out_buf`. On return `*in_size` and `*out_size` hold the units consumed and the bytes
// written, up to the character where a stop happened; `*subs` the substitutions made.
// Answers one of the kUcc* values. An `*out_size` of 0 asks only for the size: nothing is
// written (`out_buf` may be null), the shift state stays as it was, and `*out_size`
// receives the bytes the input would produce up to where it would stop (never with 7).
int UCCU2M(_uc_ch_t* ch, const uint8_t* in_buf, size_t* in_size, uint8_t* out_buf, size_t* out_size,
           size_t* subs);

// Converts `*in_size` code-page bytes into at most `*out_size` UCS-2 units, as UCCU2M (an
// `*out_size` of 0 asks for the units needed).
int UCCM2U(_uc_ch_t* ch, const uint8_t* in_buf, size_t* in_size, uint8_t* out_buf, size_t* out_size,
           size_t* subs);

// Converts `*in_size` bytes of UTF-8 straight into at most `*out_size` bytes of the
// single-byte page of `ch` (a handle from UCS-2), in one pass: the result, the counts, the
// substitutions and the stop are those of the UTF-8 module's reading followed by UCCU2M,
// character by character (a character beyond the plane is its pair of surrogate units,
// both written or neither). Answers kUccOk, kUccFull, kUccIllegal (bad UTF-8, or a unit
// without a byte when substitution is off), kUccTruncated (the input ends inside a
// character) or kUccBadArgs for a handle of another class; an `*out_size` of 0 is full.
int UCCUTF8ToSbcs(_uc_ch_t* ch, const uint8_t* in_buf, size_t* in_size, uint8_t* out_buf,
                  size_t* out_size, size_t* subs);

// Returns a stateful EBCDIC conversion to the single-byte state. From UCS-2 (`to_ebc` 1)
// with `out_buf` given and the handle in the double-byte state, a shift-in byte is written
// first and the output pointer and count advance by one (no space: E2BIG, -1; the state is
// reset all the same). Answers 0; -1 with EBADF for a null handle. Nothing for other
// classes.
int resetState(_uc_ch_t* ch, char** out_buf, size_t* out_left, int to_ebc);

#endif  // VEK_ICONV_MODULES_UCC_H_
