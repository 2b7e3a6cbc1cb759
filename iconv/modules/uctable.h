// Conversion table files: their byte layout, the check that a file is sound before any
// converter reads it, the search for a code set's file below the locale directory, and the
// process-wide cache that shares each loaded table among all converters.
//
// A table is one block of bytes, loaded whole and used in place. Offsets are from the start
// of the block; 16-bit numbers are little-endian; an offset "in words" is a byte offset
// divided by 4.
#ifndef VEK_ICONV_MODULES_UCTABLE_H_
#define VEK_ICONV_MODULES_UCTABLE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "xqiconv.h"

namespace vek::iconv {

// Common header, 628 bytes.
inline constexpr size_t kOffSize = 0;      // 32-bit total size of the table
inline constexpr size_t kOffMagic = 4;     // FE FF 01 00: byte-order mark, version, release
inline constexpr size_t kOffClass = 78;    // 16-bit table class (below)
inline constexpr size_t kOffSubUni = 80;   // 16-bit, not read
inline constexpr size_t kOffSubchar = 82;  // 32 bytes: default substitution bytes, 0-ended
inline constexpr size_t kSubcharField = 32;
inline constexpr size_t kOffCsName = 114;  // 257 bytes: code-set name, not read
inline constexpr size_t kOffLocale = 371;  // 257 bytes: locale name, not read
inline constexpr size_t kComHeaderSize = 628;
inline constexpr uint8_t kMagic[4] = {0xFE, 0xFF, 0x01, 0x00};

// Table classes.
inline constexpr uint16_t kClassSbcs = 1;
inline constexpr uint16_t kClassDbcs = 2;
inline constexpr uint16_t kClassMbcs = 3;
inline constexpr uint16_t kClassEbcdicStateful = 4;

// Fields after the common header; every class starts with the 256 offsets of its rows
// from UCS-2 (indexed by the high byte of a unit) and the 256 entries towards UCS-2.
inline constexpr size_t kOffU2M = 628;   // 256 x 16-bit offsets in words
inline constexpr size_t kOffM2U = 1140;  // single-byte: 256 units; others: offsets
inline constexpr size_t kOffSbcsUndefUni = 1652;
inline constexpr size_t kOffSbcsUndefChar = 1654;
inline constexpr size_t kSbcsFixedSize = 1656;
inline constexpr size_t kOffCodeLen = 1652;  // double- and multi-byte: 256 x 16-bit
inline constexpr size_t kDbcsFixedSize = 2164;
inline constexpr size_t kOffStems = 2164;  // multi-byte: stems of 32 bytes each
inline constexpr size_t kStemSize = 32;
inline constexpr size_t kStemBytes = 30;
inline constexpr size_t kEbcdicFixedSize = 1652;

// The longest code a multi-byte table may describe (a full stem and two bytes).
inline constexpr size_t kMaxCodeLen = kStemBytes + 2;

inline constexpr uint16_t kNoCode = 0xFFFF;
inline constexpr uint8_t kShiftOut = 0x0E;
inline constexpr uint8_t kShiftIn = 0x0F;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when `table` (exactly the bytes its size field counts) is a conversion table whose
// every offset, stem and trie row that a conversion can reach lies inside it, and whose
// multi-byte code lengths are 1 to 32. (The default substitution bytes are read only up to
// their field's end; a default without its terminator fails the opens that need it.)
// A converter reads a table without further bounds checks, so nothing else may be loaded.
// Thread-safe.
bool CheckUcTable(std::span<const uint8_t> table);

}  // namespace vek::iconv

// One loaded table in the cache of a start-up record. Created by getUcTable, owned by the
// list of the start-up record, deleted by the last freeUcTable.
struct _uc_table_rec {
  _uc_table_rec* next = nullptr;
  _uc_table_rec* anchor = nullptr;  // the list head when the entry was last linked
  std::string name;                 // full path of the file: the cache key
  std::vector<uint8_t> table;       // the loaded bytes, read-only once in the list
  int used_count = 0;
};

// Finds the table file of code set `cs_name` in the "uconvtab" directory below each entry
// of the locale directory of `pri`; `table_name` (4096 bytes) receives its path. Answers 0,
// 5 (no file: errno EINVAL), 6 (name too long: E2BIG) or 100 (an entry's path would be too
// long and no file was found elsewhere: ENAMETOOLONG).
// Thread-safe: reads the locale directory only.
int getTableName(XQIconvStartupPri* pri, const char* cs_name, char* table_name);

// Gives the loaded table of the file `table_name`, loading and checking it on first use and
// counting one more use otherwise. Answers 0, 4 (not a sound conversion table: EINVAL),
// 5 (cannot open or read it: the error of that call) or 6 (ENOMEM); `*uc_table` is null on
// failure. Release each use with freeUcTable.
// Thread-safe: the cache is changed under pri->mutex.
int getUcTable(XQIconvStartupPri* pri, const char* table_name, _uc_table_t** uc_table);

// Drops one use of a table from getUcTable; the last use frees it. Answers 0, or 1 (errno
// EBADF) when the entry is not in the cache of `pri`.
// Thread-safe: under pri->mutex.
int freeUcTable(XQIconvStartupPri* pri, _uc_table_t* uc_table);

#endif  // VEK_ICONV_MODULES_UCTABLE_H_
