// The lookups of one segment index and the lookup bit arrays.
#include "ndx.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <new>

#include "arcbigendian.h"
#include "arcos.h"
#include "arcprof.h"
#include "arcutil.h"
#include "frame.h"
#include "isam/icu_conv.h"
#include "isam/isam.h"
#include "isam/segment_index.h"

namespace vek::sadb::ndx {

// ---- Lookup bit arrays ---------------------------------------------------------------------

ArcCS InitLUParms(uint32_t items, uint32_t* rows, uint32_t* cells) {
  // Sizes an array in bytes, rounded up to whole 32-bit words: 32 items need 4 bytes and 33 need
  // 8. Zero items still get 4, so the array has at least one chunk. The rows are those bytes
  // divided into chunks, rounded up.
  if (items > kMaxItems) return ARCCS_MEMORY;
  const uint32_t c = items == 0 ? 4 : ((items - 1) / 32) * 4 + 4;
  const uint32_t r = (c - 1) / kChunkBytes + 1;
  if (r > kMaxChunks) return ARCCS_MEMORY;
  *rows = r;
  *cells = c;
  return ARCCS_OKAY;
}

ArcCS InitLUArray(LUArray* array, uint32_t rows, uint32_t cells) {
  if (rows == 0 || rows > kMaxChunks || cells > rows * kChunkBytes) return ARCCS_MEMORY;
  try {
    // Built aside and moved in at the end, so running out of memory leaves the caller's array as
    // it was. The last chunk holds just the bytes left over from the full ones.
    LUArray a(rows);
    for (uint32_t r = 0; r < rows; ++r)
      a[r].assign(r + 1 < rows ? kChunkBytes : cells - r * kChunkBytes, 0);
    *array = std::move(a);
  } catch (const std::bad_alloc&) {
    return ARCCS_MEMORY;
  }
  return ARCCS_OKAY;
}

// Swapping with an empty array gives the memory back, which clear() need not do.
void FreeLUArray(LUArray* array) { LUArray().swap(*array); }

// Setting fills whole bytes, including the bits past the last record; callers that count or search
// afterwards run Trim first.
void ClearLUArray(LUArray* array, int set) {
  for (auto& chunk : *array) std::fill(chunk.begin(), chunk.end(), set != 0 ? 0xFF : 0);
}

namespace {
bool Locate(const LUArray& a, int64_t n, size_t* chunk, size_t* byte) {
  // Turns a bit number into its chunk and byte, and refuses numbers below zero or past the end.
  // The byte is checked against its own chunk because the last one may be shorter.
  if (n < 0) return false;
  *chunk = static_cast<size_t>(n / kChunkBits);
  *byte = static_cast<size_t>((n / 8) % kChunkBytes);
  return *chunk < a.size() && *byte < a[*chunk].size();
}
}  // namespace

int GetBit(const LUArray& array, int64_t n) {
  // Bit -1 reads as set. Otherwise the result is the masked bit and not 1, so test it against
  // zero: bit 10 is bit 2 of byte 1 and reads as 4.
  if (n == -1) return 255;
  size_t c = 0, b = 0;
  if (!Locate(array, n, &c, &b)) return 0;
  return array[c][b] & (1u << (n % 8));
}

void SetBit(LUArray* array, int64_t n, int32_t op) {
  size_t c = 0, b = 0;
  // A bit outside the array is ignored, and so is an unknown operation further down.
  if (!Locate(*array, n, &c, &b)) return;
  const auto mask = static_cast<luc>(1u << (n % 8));
  luc& v = (*array)[c][b];
  switch (op) {
    case SET_BIT:
    case OR_BIT:
      v |= mask;
      break;
    case RESET_BIT:
      v &= static_cast<luc>(~mask);
      break;
    case XOR_BIT:
      v ^= mask;
      break;
    default:
      break;
  }
}

// Finds the next set bit from *cursor on. A hit leaves the cursor one past it; when there is none
// the result is -1 and the cursor goes back to 0. A cursor above 0 thus means a scan under way,
// which getNextHit relies on.
int64_t FindBit(const LUArray& array, uint32_t items, int64_t* cursor) {
  int64_t n = *cursor;
  if (n >= 0 && n < items) {
    while (n < items) {
      size_t c = 0, b = 0;
      if (!Locate(array, n, &c, &b)) break;
      const auto& chunk = array[c];
      // At a word boundary, four zero bytes are skipped in one step. With only bit 70 set, a
      // search from 0 jumps to 32 and 64 and then steps bit by bit to 70.
      if (n % 32 == 0 && b + 4 <= chunk.size() && chunk[b] == 0 && chunk[b + 1] == 0 &&
          chunk[b + 2] == 0 && chunk[b + 3] == 0) {
        n += 32;
        continue;
      }
      if (chunk[b] & (1u << (n % 8))) {
        *cursor = n + 1;
        return n;
      }
      ++n;
    }
  }
  *cursor = 0;
  return -1;
}

void MergeLUArray(LUArray* a, const LUArray& b, int32_t op) {
  // Only the part both arrays have is merged; what *a has beyond that keeps its bits, also under
  // AND_BIT.
  const size_t rows = std::min(a->size(), b.size());
  for (size_t r = 0; r < rows; ++r) {
    auto& x = (*a)[r];
    const auto& y = b[r];
    const size_t n = std::min(x.size(), y.size());
    // Works a word at a time, so a tail under four bytes is left alone; InitLUParms rounds sizes
    // to whole words for this. The operations are bitwise, so the byte order of the machine does
    // not matter.
    for (size_t i = 0; i + 4 <= n; i += 4) {
      uint32_t u = 0, v = 0;
      std::memcpy(&u, &x[i], 4);
      std::memcpy(&v, &y[i], 4);
      switch (op) {
        case AND_BIT:
          u &= v;
          break;
        case OR_BIT:
          u |= v;
          break;
        case XOR_BIT:
          u ^= v;
          break;
        default:
          break;
      }
      std::memcpy(&x[i], &u, 4);
    }
  }
}

// Both ends are included, and a first above last changes nothing.
void SetRange(LUArray* array, int64_t first, int64_t last, int32_t op) {
  for (int64_t n = first; n <= last; ++n) SetBit(array, n, op);
}

namespace {

// ---- Process-wide query tables -----------------------------------------------------------

// Arrays made for LUItems records: the query's result and scratch for the parts of a tree,
// reused across queries and grown only.
struct Tables {
  uint32_t items = 0;
  uint32_t rows = 0;
  uint32_t cells = 0;
  LUArray table;
  std::deque<LUArray> scratch;  // stays in place as nested parts take more
  size_t depth = 0;             // scratch arrays in use
};
// Shared by all Ndx objects and not locked here. The table holds the result between getHit and the
// getNextHit calls after it, so a getHit on another Ndx in between replaces what they walk.
Tables LU;

// Bits at or past `items` cleared, so that counts and complements stay within the records.
void Trim(LUArray* a, uint32_t items) {
  for (size_t r = 0; r < a->size(); ++r) {
    auto& chunk = (*a)[r];
    const uint64_t base = uint64_t{r} * kChunkBits;
    // A chunk that lies wholly within the records needs no change.
    if (base + chunk.size() * 8 <= items) continue;
    for (size_t i = 0; i < chunk.size(); ++i) {
      const uint64_t bit = base + i * 8;
      if (bit >= items) {
        chunk[i] = 0;
      } else if (bit + 8 > items) {
        // In the byte where the records end only the low bits stay. With 10 items, byte 1 starts
        // at bit 8 and is masked with (1 << 2) - 1 = 3, which keeps bits 8 and 9.
        chunk[i] &= static_cast<luc>((1u << (items - bit)) - 1);
      }
    }
  }
}

int64_t Count(const LUArray& a) {
  int64_t n = 0;
  for (const auto& chunk : a)
    for (luc v : chunk) n += std::popcount(static_cast<unsigned>(v));
  return n;
}

// A scratch array of the current size, all zero; released by ~Scratch.
class Scratch {
 public:
  // Scratch arrays are used as a stack: the constructor takes the one at LU.depth and the
  // destructor steps back. They must therefore go out of scope in reverse order, which block scope
  // ensures and the deleted copies protect.
  Scratch() {
    if (LU.scratch.size() <= LU.depth) LU.scratch.emplace_back();
    a_ = &LU.scratch[LU.depth++];
    if (a_->size() != LU.rows ||
        (a_->empty() ? 0 : a_->back().size()) != LU.cells - (LU.rows - 1) * kChunkBytes) {
      // A failed allocation is told through ok() and not thrown. The depth is already raised by
      // then, and the destructor lowers it all the same.
      ok_ = InitLUArray(a_, LU.rows, LU.cells) == ARCCS_OKAY;
    } else {
      ClearLUArray(a_, 0);
    }
  }
  ~Scratch() { --LU.depth; }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  LUArray* get() { return a_; }
  bool ok() const { return ok_; }

 private:
  LUArray* a_ = nullptr;
  bool ok_ = true;
};

bool Cancelled() {
  // The message handler runs first, so a cancel that arrives through it is seen by the check right
  // after.
  if (ArcMsgHandler h = LocalMessageHandler(); h != nullptr) h();
  return LocalCancelled();
}

void SleepFor(const char* variable) {
  if (const char* v = std::getenv(variable); v != nullptr && *v != '\0')
    ArcOS_Sleep(static_cast<unsigned int>(std::strtoul(v, nullptr, 10)));
}

std::string Read(const std::string& section, const char* key, const std::string& file) {
  char buf[1024];
  // A missing entry comes back as an empty string, which the constructor of Ndx takes as absent.
  // The buffer bounds the length of a value.
  ArcPROF_GetPrivateProfileString(section.c_str(), key, "", buf, sizeof buf, file.c_str());
  return buf;
}

// The UTF-16 text of a record's text field, up to its U+0000.
std::u16string FieldText(std::span<const uint8_t> record, int32_t offset, int32_t size) {
  std::u16string out;
  for (int32_t at = 0; at + 1 < size; at += 2) {
    // The units are stored low byte first and put together by hand, so the result does not depend
    // on the machine. An odd last byte of the field is not read.
    const char16_t u = static_cast<char16_t>(record[offset + at] | (record[offset + at + 1] << 8));
    if (u == 0) break;
    out.push_back(u);
  }
  return out;
}

// The whole collation key of a text (with its terminating zero), for exact comparisons.
std::vector<uint8_t> FullKey(const std::u16string& text) {
  // The buffer is sized for long keys so that the key comes out uncut. If no key can be made the
  // result is empty.
  std::vector<uint8_t> key(text.size() * 12 + 64, 0);
  const int32_t n = isam::CollationKey(text, key);
  key.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return key;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The text of a number as a LIKE pattern reads it, as SQL renders numbers: integers in
// decimal, doubles to 15 significant digits with a decimal point always shown.
std::string NumberText(FieldTypes t, const ArcField& v) {
  char buf[64];
  switch (t) {
    case DECFIELD: {
      // Adding zero's own case turns negative zero into "0.0" instead of "-0.0". The point goes
      // before an exponent: 5 gives "5.0" and 1e20 gives "1.0e+20". Infinities and NaN are
      // returned as printed.
      std::snprintf(buf, sizeof buf, "%.15g", v.d == 0 ? 0.0 : v.d);
      std::string s = buf;
      if (!std::isfinite(v.d)) return s;
      const size_t e = s.find('e');
      if (s.find('.') == std::string::npos) s.insert(e == std::string::npos ? s.size() : e, ".0");
      return s;
    }
    case BIGINTFIELD:
      std::snprintf(buf, sizeof buf, "%" PRId64, v.b);
      break;
    case INTFIELD:
      std::snprintf(buf, sizeof buf, "%" PRId32, v.i);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v.n));
      break;
  }
  return buf;
}

// The values of an IN list: quoted texts for text fields ('a' , 'b'), else numbers cut at
// commas.
std::vector<Value> InValues(FieldTypes t, const std::string& list) {
  std::vector<Value> out;
  if (t == CHARFIELD) {
    size_t at = list.find('\'');
    while (at != std::string::npos) {
      const size_t end = list.find('\'', at + 1);
      // An opening quote without a closing one ends the list; the values before it stand.
      if (end == std::string::npos) break;
      out.push_back({list.substr(at + 1, end - at - 1), 0, 0});
      at = list.find('\'', end + 1);
    }
    return out;
  }
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = list.find(',', at);
    std::string part = list.substr(at, comma == std::string::npos ? comma : comma - at);
    Value v;
    v.text = part;
    if (t == DECFIELD)
      v.real = std::strtod(part.c_str(), nullptr);
    else
      v.number = ArcOS_atol64(part.c_str());
    // Blank parts are dropped, so "1,,2" gives 1 and 2 and not a zero between them.
    if (part.find_first_not_of(" \t") != std::string::npos) out.push_back(v);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace

ArcCS PrepareTables(uint32_t items) {
  uint32_t rows = 0, cells = 0;
  if (ArcCS rc = InitLUParms(items, &rows, &cells); rc != ARCCS_OKAY) return rc;
  // The arrays only grow: every step clears and trims them to its segment's records.
  if (LU.table.empty() || cells > LU.cells) {
    if (ArcCS rc = InitLUArray(&LU.table, rows, cells); rc != ARCCS_OKAY) return rc;
    // Scratch arrays of the old size are thrown away, so this must not run while a Scratch is
    // alive. getHit calls it before Evaluate for that reason. The sizes are set only after the
    // table was made, so a failure leaves them unchanged.
    LU.scratch.clear();
    LU.rows = rows;
    LU.cells = cells;
  }
  LU.items = std::max(LU.items, items);
  return ARCCS_OKAY;
}

// ---- Ndx -----------------------------------------------------------------------------------

Ndx::Ndx(const ArcApplGroup* ag, const std::string& seg_file, const std::string& table) {
  // Reads the layout of the index from the segment file, checks it against the group's fields and
  // opens the two index files. NDX_OKAY is set by the last statement alone; an early return leaves
  // either a specific code or the initial one.
  if (ag == nullptr || seg_file.empty()) return;
  const std::string n = Read(table, "INDEX_FILE", seg_file);
  if (n.empty()) return;
  const std::string version = Read(table, "VERSION", seg_file);
  version_ = static_cast<int32_t>(std::strtol(version.c_str(), nullptr, 10));
  if (version.empty() || version_ <= 3) {
    ec_ = NDX_VERSION;
    return;
  }
  const std::string total = Read(table, "TOTAL_ROWS", seg_file);
  const std::string offset = Read(table, "DATA_OFFSET", seg_file);
  const std::string block = Read(table, "BLOCK_MULTIPLIER", seg_file);
  if (total.empty() || offset.empty() || block.empty()) return;
  indexItems_ = static_cast<uint32_t>(std::strtoul(total.c_str(), nullptr, 10));
  recordSize_ = static_cast<int32_t>(std::strtol(offset.c_str(), nullptr, 10));
  blockSize_ = static_cast<int32_t>(std::strtol(block.c_str(), nullptr, 10));
  // DATA_OFFSET serves as the record length. It must exceed the fixed part at the head of a
  // record, and a block size of zero or less is refused because record positions are reckoned from
  // it.
  if (recordSize_ <= ARC_SADB_RECORD_FIELDS || blockSize_ <= 0) return;
  numFields_ = ag->flds != nullptr ? ag->flds_num : 0;
  if (numFields_ > kMaxFields) {
    ec_ = NDX_TOO_MANY_FIELDS;
    return;
  }
  int32_t at = ARC_SADB_RECORD_FIELDS;
  for (uint32_t f = 0; f < numFields_; ++f) {
    const std::string entry = Read(table, std::to_string(f).c_str(), seg_file);
    if (entry.empty()) return;
    char* end = nullptr;
    // An entry is the letter's character code and the stored size in bytes: "66,8" is 'B' with 8
    // bytes. An entry without a comma or with no positive size is refused, and an unlisted code
    // counts as text.
    const long code = std::strtol(entry.c_str(), &end, 10);
    const long size = *end == ',' ? std::strtol(end + 1, nullptr, 10) : 0;
    if (size <= 0) return;
    switch (code) {
      case 'B':
        indexFT_.push_back(BIGINTFIELD);
        break;
      case 'D':
        indexFT_.push_back(DECFIELD);
        break;
      case 'I':
        indexFT_.push_back(INTFIELD);
        break;
      case 'N':
        indexFT_.push_back(SINTFIELD);
        break;
      default:
        indexFT_.push_back(CHARFIELD);
        break;
    }
    fieldSize_.push_back(static_cast<int32_t>(size));
    fieldOffset_.push_back(at);
    at += static_cast<int32_t>(size);
    const ArcFieldFixedInfo& info = ag->flds[f];
    fieldNames_.emplace_back(info.db_name, strnlen(info.db_name, sizeof info.db_name));
    declared_.push_back(info.info.str.len);
    if ((info.mask & ARC_FLD_SEGMENT) != 0) segmentField_ = f;
  }
  // The fields must fill the record exactly; otherwise the offsets worked out above would point at
  // the wrong bytes.
  if (at != recordSize_) return;
  // The index files lie in a directory named like the segment file without its last four
  // characters. INDEX_FILE is padded to eight digits: 12 gives 00000012.dat and 00000012.ind.
  const std::string dir = seg_file.substr(0, seg_file.size() - 4) + "/";
  char name[16];
  std::snprintf(name, sizeof name, "%08ld", std::strtol(n.c_str(), nullptr, 10));
  treeDataFile_ = dir + name + ".dat";
  treeIndexFile_ = dir + name + ".ind";
  if (isam::IndexFile::Open(treeIndexFile_, false, &index_) != isam::Rc::kOk ||
      isam::DataFile::Open(treeDataFile_, false, &data_) != isam::Rc::kOk)
    return;
  // The files have to agree with the segment file on record length, number of keys and key
  // lengths, since records and keys are cut up below by the segment file's figures.
  if (data_->record_length() != recordSize_ || index_->members() != static_cast<int>(numFields_))
    return;
  for (uint32_t f = 0; f < numFields_; ++f)
    if (index_->key_length(static_cast<int>(f)) != fieldSize_[f] + isam::kKeyExtra) return;
  ec_ = NDX_OKAY;
}

Ndx::~Ndx() = default;

std::unique_ptr<Ndx> buildNdx(const ArcApplGroup* ag, const std::string& seg_file,
                              const std::string& table_name, NDXRC* rc) {
  auto ndx = std::make_unique<Ndx>(ag, seg_file, table_name);
  *rc = ndx->error();
  // The code is copied out before the object is dropped, so a null result comes with its reason in
  // *rc.
  if (*rc != NDX_OKAY) ndx.reset();
  return ndx;
}

bool Ndx::ReadRecord(uint32_t n, std::vector<uint8_t>* record) {
  record->resize(static_cast<size_t>(recordSize_));
  // Record 0 starts blockSize_ records into the file. With a length of 120 and a block size of 2,
  // record 5 is at (5 + 2) * 120 = 840. Positions have 32 bits, so one beyond that fails.
  const uint64_t pos = (uint64_t{n} + static_cast<uint64_t>(blockSize_)) * recordSize_;
  if (pos > std::numeric_limits<uint32_t>::max()) return false;
  return data_->ReadRecord(static_cast<uint32_t>(pos), *record) == isam::Rc::kOk;
}

void Ndx::Mark(LUArray* table, uint32_t record_pos) {
  // The reverse of the sum in ReadRecord: position 840 with length 120 and block size 2 gives 840
  // / 120 - 2 = 5.
  const int64_t r = int64_t{record_pos} / recordSize_ - blockSize_;
  // A key of a record past TOTAL_ROWS (one a failed load left) names no record.
  if (r >= 0 && r < indexItems_) SetBit(table, r, SET_BIT);
}

// The value range a comparison selects, as key value parts (from key bytes `lo` to `hi`,
// each bound included or not, absent for an open side) and for text the UTF-16 texts.
struct Ndx::Bounds {
  // Set when a bound can match nothing, such as NaN; IndexRange then succeeds and marks no record.
  bool empty = false;
  bool has_lo = false, has_hi = false;
  bool lo_in = true, hi_in = true;
  std::vector<uint8_t> lo, hi;
  bool lo_cut = false, hi_cut = false;  // a text key cut at its room
  std::u16string lo_text, hi_text;
  int64_t lo_b = 0, hi_b = 0;  // 'B' values
};

namespace {

// The key value part of `v` for a field of type t and stored size `size`; false for a text
// the converter cannot take.
bool ValueKey(FieldTypes t, int32_t size, const Value& v, uint32_t codepage,
              std::vector<uint8_t>* key, std::u16string* text, bool* cut) {
  // The buffer covers the value part of the key without the suffix, the same length that
  // IndexRange compares. It is zeroed first, so bytes the value does not fill are the same for
  // equal values.
  key->assign(static_cast<size_t>(size) + isam::kKeyExtra - isam::kKeySuffix, 0);
  *cut = false;
  switch (t) {
    case DECFIELD:
      isam::KeyOfDouble(v.real, std::span(*key).first<8>());
      return true;
    case INTFIELD:
      isam::KeyOfInt(static_cast<int32_t>(v.number), std::span(*key).first<4>());
      return true;
    case SINTFIELD:
      isam::KeyOfShort(static_cast<int16_t>(v.number), std::span(*key).first<2>());
      return true;
    case BIGINTFIELD:
      isam::KeyOfBigInt(v.number, std::span(*key).first<8>());
      return true;
    default: {
      const std::string_view cut_text(v.text.data(),
                                      std::min(v.text.size(), static_cast<size_t>(size)));
      if (VekIcuKeyCnv(text, codepage, cut_text) < 0) return false;
      // A key ends in a zero byte. One without it has filled its room and counts as cut, and
      // IndexRange then has to compare whole texts.
      if (isam::CollationKey(*text, *key) <= 0) return false;
      *cut = std::memchr(key->data(), 0, key->size()) == nullptr;
      // A record holds the text as far as its field does: a cut key is weighed against
      // that much of the value.
      size_t units = std::min(text->size(), size / 2 > 0 ? static_cast<size_t>(size / 2 - 1) : 0);
      // A field of 20 bytes holds 9 units and the closing U+0000. If the ninth is the first half
      // of a surrogate pair, it is dropped too, since its second half lies past the cut.
      if (units > 0 && units < text->size() && ((*text)[units - 1] & 0xFC00) == 0xD800) --units;
      text->resize(units);
      return true;
    }
  }
}

}  // namespace

// Fills the table with the records that meet one condition and returns how many there are, or -1
// on failure or cancel. A field number out of range selects nothing.
int64_t Ndx::Leaf(const Condition& c, LUArray* table, uint32_t codepage) {
  ClearLUArray(table, 0);
  if (c.field >= numFields_) return 0;
  const FieldTypes t = indexFT_[c.field];
  const int32_t size = fieldSize_[c.field];
  bool ok = true;
  auto range = [&](SQLTypes op, const Value& a, const Value* b) {
    Bounds bd;
    // Integers: inclusive bounds within the field's range.
    if (t == INTFIELD || t == SINTFIELD) {
      const int64_t min = t == INTFIELD ? INT32_MIN : INT16_MIN;
      const int64_t max = t == INTFIELD ? INT32_MAX : INT16_MAX;
      int64_t lo = min, hi = max;
      switch (op) {
        case SQL_EQ:
          lo = hi = a.number;
          break;
        case SQL_LT:
          // The smallest 64-bit value is handled apart because subtracting 1 would overflow. For a
          // 16-bit field, "< -32768" gives an upper end of -32769, below the lower end, so nothing
          // matches.
          hi = a.number == INT64_MIN ? min - 1 : a.number - 1;
          break;
        case SQL_LTE:
          hi = a.number;
          break;
        case SQL_GT:
          lo = a.number == INT64_MAX ? max + 1 : a.number + 1;
          break;
        case SQL_GTE:
          lo = a.number;
          break;
        default:
          lo = a.number;
          hi = b->number;
          break;
      }
      lo = std::max(lo, min);
      hi = std::min(hi, max);
      if (lo > hi) return true;
      // A side that reaches the limit of the type is left open, so no key is compared on it: "<=
      // 40000" on a 16-bit field becomes the whole range. The casts in ValueKey lose nothing,
      // because both ends now fit the field.
      bd.has_lo = lo != min;
      bd.has_hi = hi != max;
      Value vl, vh;
      vl.number = lo;
      vh.number = hi;
      std::u16string unused;
      bool cut = false;
      ValueKey(t, size, vl, codepage, &bd.lo, &unused, &cut);
      ValueKey(t, size, vh, codepage, &bd.hi, &unused, &cut);
      return IndexRange(c, bd, table, codepage);
    }
    // A text bound whose key cannot be made matches nothing, but only when ICU is there to
    // make it: without ICU the condition fails, rather than answering that nothing matched.
    if (t == CHARFIELD && !IcuAvailable()) return false;
    const Value* lo = nullptr;
    const Value* hi = nullptr;
    switch (op) {
      case SQL_EQ:
        lo = hi = &a;
        break;
      case SQL_LT:
        hi = &a;
        bd.hi_in = false;
        break;
      case SQL_LTE:
        hi = &a;
        break;
      case SQL_GT:
        lo = &a;
        bd.lo_in = false;
        break;
      case SQL_GTE:
        lo = &a;
        break;
      // Only SQL_BETWEEN gets here, and it alone reads b; SQL_IN passes null for it.
      default:
        lo = &a;
        hi = b;
        break;
    }
    if (lo != nullptr) {
      bd.has_lo = true;
      bd.lo_b = lo->number;
      if (!ValueKey(t, size, *lo, codepage, &bd.lo, &bd.lo_text, &bd.lo_cut)) bd.empty = true;
    }
    if (hi != nullptr) {
      bd.has_hi = true;
      bd.hi_b = hi->number;
      if (!ValueKey(t, size, *hi, codepage, &bd.hi, &bd.hi_text, &bd.hi_cut)) bd.empty = true;
    }
    if (t == DECFIELD && ((lo && std::isnan(lo->real)) || (hi && std::isnan(hi->real))))
      bd.empty = true;
    // Zero and negative zero are one value with two keys side by side: a bound at zero
    // takes in both keys when it is included and neither when it is not.
    if (t == DECFIELD && lo != nullptr && lo->real == 0)
      isam::KeyOfDouble(bd.lo_in ? -0.0 : 0.0, std::span(bd.lo).first<8>());
    // "< 0" takes the key of -0.0 and leaves it out, so both zeros stay outside; "<= 0" takes the
    // key of 0.0 and both are in.
    if (t == DECFIELD && hi != nullptr && hi->real == 0)
      isam::KeyOfDouble(bd.hi_in ? 0.0 : -0.0, std::span(bd.hi).first<8>());
    return IndexRange(c, bd, table, codepage);
  };
  switch (c.op) {
    case SQL_EQ:
    case SQL_LT:
    case SQL_LTE:
    case SQL_GT:
    case SQL_GTE:
    case SQL_BETWEEN:
      ok = range(c.op, c.value1, &c.value2);
      break;
    case SQL_IN:
      // Each value marks its records in the same table: the union of the equalities.
      for (const Value& v : c.list.empty() ? InValues(t, c.value1.text) : c.list)
        if (ok) ok = range(SQL_EQ, v, nullptr);
      break;
    case SQL_LIKE:
      ClearLUArray(table, 1);
      Trim(table, indexItems_);
      {
        Condition like = c;
        // LIKE starts from all records and strikes out those that do not match. The negation is
        // taken off here because the complement below applies it, and doing both would cancel out.
        like.negated = false;
        ok = Filter(like, table, codepage);
      }
      break;
    case SQL_ANY:
      ClearLUArray(table, 1);
      break;
    // An operation not listed leaves the table empty. SQL_UNK is also kept from the complement
    // below, so negating it does not select all records.
    default:
      break;
  }
  if (!ok) return -1;
  if (c.negated && c.op != SQL_UNK) {
    for (auto& chunk : *table)
      for (luc& v : chunk) v = static_cast<luc>(~v);
  }
  // The complement also sets bits past the last record. With 10 records in a 32-bit array and 3
  // matches, the count would be 29; trimmed, it is 7.
  Trim(table, indexItems_);
  return Count(*table);
}

bool Ndx::IndexRange(const Condition& c, const Bounds& b, LUArray* table, uint32_t) {
  if (b.empty) return true;
  const int member = static_cast<int>(c.field);
  const FieldTypes t = indexFT_[c.field];
  const size_t vlen = static_cast<size_t>(fieldSize_[c.field]) + isam::kKeyExtra - isam::kKeySuffix;
  std::vector<uint8_t> record;
  bool read_ok = true;
  // Where a key stands against a bound: by its bytes, and for a text key equal to a bound
  // cut at its room, by the record's whole text.
  auto against = [&](const isam::KeyCursor& at, const std::vector<uint8_t>& bound, bool cut,
                     const std::u16string& text) {
    int s = Sign(std::memcmp(at.key.data(), bound.data(), vlen));
    if (s == 0 && cut && t == CHARFIELD) {
      const int64_t r = int64_t{at.record} / recordSize_ - blockSize_;
      // A key of a record out of range counts as equal and is no error, since Mark drops it
      // anyway. A record in range that cannot be read clears read_ok, so the whole range fails at
      // the end.
      if (r < 0 || r >= indexItems_ || !ReadRecord(static_cast<uint32_t>(r), &record)) {
        read_ok = r >= 0 && r < indexItems_ ? false : read_ok;
        return 0;
      }
      const std::vector<uint8_t> mine =
          FullKey(FieldText(record, fieldOffset_[c.field], fieldSize_[c.field]));
      // Both texts get full keys, so texts that differ only past the cut are told apart. The
      // result is 1 when the record's text sorts after the bound.
      const std::vector<uint8_t> theirs = FullKey(text);
      s = Sign(std::lexicographical_compare(theirs.begin(), theirs.end(), mine.begin(), mine.end())
                   ? 1
                   : (mine == theirs ? 0 : -1));
    }
    return s;
  };
  isam::KeyCursor at;
  // An equality can still use the seek below, because equal values have equal keys; the other
  // comparisons have to visit the whole index.
  if (t == BIGINTFIELD && !(b.has_lo && b.has_hi && b.lo == b.hi && b.lo_in && b.hi_in)) {
    // 'B' keys are not in value order: every key is weighed by its value.
    for (isam::Rc rc = index_->Find(member, isam::Seek::kFirst, {}, &at); rc == isam::Rc::kOk;
         rc = index_->Next(member, &at)) {
      if (Cancelled()) return false;
      const int64_t v = isam::BigIntOfKey(std::span(at.key).first<8>());
      if (b.has_lo && (b.lo_in ? v < b.lo_b : v <= b.lo_b)) continue;
      if (b.has_hi && (b.hi_in ? v > b.hi_b : v >= b.hi_b)) continue;
      Mark(table, at.record);
    }
    return true;
  }
  // Starts at the first key not below the lower bound, or at the start of the index when that side
  // is open. From there keys ascend, which lets the loop stop at the upper bound.
  isam::Rc rc = b.has_lo ? index_->Find(member, isam::Seek::kGreaterEqual, b.lo, &at)
                         : index_->Find(member, isam::Seek::kFirst, {}, &at);
  for (; rc == isam::Rc::kOk; rc = index_->Next(member, &at)) {
    if (Cancelled()) return false;
    if (b.has_lo) {
      const int s = against(at, b.lo, b.lo_cut, b.lo_text);
      // Keys equal to an excluded lower bound are passed over and the walk goes on; the seek stops
      // on them because it looks for greater or equal.
      if (s < 0 || (s == 0 && !b.lo_in)) continue;
    }
    if (b.has_hi) {
      const int s = against(at, b.hi, b.hi_cut, b.hi_text);
      if (s > 0 || (s == 0 && !b.hi_in)) {
        // Keys equal to a cut bound are ordered by their text, not their bytes: go on
        // through them.
        if (b.hi_cut && std::memcmp(at.key.data(), b.hi.data(), vlen) == 0) continue;
        break;
      }
    }
    Mark(table, at.record);
  }
  return read_ok;
}

bool Ndx::RecordMatches(const Condition& c, std::span<const uint8_t> record, uint32_t codepage,
                        bool* ok) {
  const FieldTypes t = indexFT_[c.field];
  const int32_t off = fieldOffset_[c.field];
  const int32_t size = fieldSize_[c.field];
  std::string value;
  if (t == CHARFIELD) {
    const std::u16string text = FieldText(record, off, size);
    // Room for the text in the code page: up to four bytes a unit.
    std::vector<char> out(text.size() * 4 + 1, 0);
    const int32_t n = VekIcu2Cp(std::span(out.data(), out.size() - 1), codepage, text);
    // No output for a text that is not empty is a failed conversion and not an empty value, so it
    // must not be matched against the pattern.
    if (n < 0 || (n == 0 && !text.empty())) {
      *ok = false;
      return false;
    }
    value.assign(out.data(), static_cast<size_t>(n));
  } else {
    ArcField v{};
    const char letter = t == DECFIELD ? 'D' : t == INTFIELD ? 'I' : t == SINTFIELD ? 'N' : 'B';
    // The conversion gets a copy, because the record is read-only here and other records of the
    // same run are still to be read.
    std::vector<uint8_t> slot(record.begin() + off, record.begin() + off + size);
    ArcSADB_XDRField(&v, slot, 1, static_cast<ArcFieldType>(letter), size);
    value = NumberText(t, v);
  }
  return ArcUTIL_Substring(c.value1.text.c_str(), value.c_str()) == 1;
}

// Narrows the table in place: of the records already selected it clears those that fail the LIKE.
// It takes negation from the condition itself. False means cancelled or a read or conversion that
// failed, and the table is then half done.
bool Ndx::Filter(const Condition& c, LUArray* table, uint32_t codepage) {
  // Records come in runs read at once: a filter walks them in record order.
  constexpr uint32_t kRun = 256;
  const auto reclen = static_cast<size_t>(recordSize_);
  std::vector<uint8_t> run;
  int64_t run_first = -1, run_end = -1;
  int64_t cursor = 0;
  for (int64_t n = FindBit(*table, indexItems_, &cursor); n >= 0;
       n = FindBit(*table, indexItems_, &cursor)) {
    if (n % kRun == 0 && Cancelled()) return false;
    if (n < run_first || n >= run_end) {
      // A run starts at the selected record and not at a multiple of 256, so gaps cost no read:
      // for records 5 and 300 it reads 5 to 260, then from 300 on. The last run is clipped to the
      // records there are.
      const auto count = static_cast<uint32_t>(std::min<int64_t>(kRun, indexItems_ - n));
      const uint64_t pos = (static_cast<uint64_t>(n) + static_cast<uint64_t>(blockSize_)) *
                           static_cast<uint64_t>(recordSize_);
      run.resize(count * reclen);
      if (pos > std::numeric_limits<uint32_t>::max() ||
          data_->ReadRecords(static_cast<uint32_t>(pos), run) != isam::Rc::kOk)
        return false;
      run_first = n;
      run_end = n + count;
    }
    bool ok = true;
    const bool pass = RecordMatches(
        c,
        std::span<const uint8_t>(run).subspan(static_cast<size_t>(n - run_first) * reclen, reclen),
        codepage, &ok);
    if (!ok) return false;
    // Clears a record that does not match a LIKE and one that does match a NOT LIKE. The bit lies
    // behind the cursor, so the walk is not disturbed.
    if (pass == c.negated) SetBit(table, n, RESET_BIT);
    if (cursor == 0) break;
  }
  return true;
}

// Works through the tree with the first part in the caller's table and each later part in a
// scratch array that is merged into it. Returns the number of records selected, or -1 on failure
// or cancel.
int64_t Ndx::Evaluate(const Where& where, LUArray* table, uint32_t codepage) {
  if (Cancelled()) return -1;
  if (where.kind == Where::kCondition) return Leaf(where.condition, table, codepage);
  if (where.parts.empty()) {
    // With no parts, AND holds for all records and OR for none.
    ClearLUArray(table, where.kind == Where::kAnd ? 1 : 0);
    Trim(table, indexItems_);
    return Count(*table);
  }
  int64_t count = Evaluate(where.parts[0], table, codepage);
  for (size_t i = 1; i < where.parts.size() && count >= 0; ++i) {
    const Where& part = where.parts[i];
    if (where.kind == Where::kAnd) {
      // Nothing is left for AND to narrow, so the remaining parts are not evaluated.
      if (count == 0) break;
      // A LIKE reads records: only those still selected.
      if (part.kind == Where::kCondition && part.condition.op == SQL_LIKE &&
          part.condition.field < numFields_) {
        if (!Filter(part.condition, table, codepage)) return -1;
        count = Count(*table);
        continue;
      }
    }
    // Declared inside the loop so that the array is handed back after each part; nested groups
    // take one more per level.
    Scratch s;
    if (!s.ok()) return -1;
    if (Evaluate(part, s.get(), codepage) < 0) return -1;
    MergeLUArray(table, *s.get(), where.kind == Where::kAnd ? AND_BIT : OR_BIT);
    count = Count(*table);
  }
  return count;
}

int Ndx::getHit(const Where* where, ArcDoc** doc, int firstHit, uint32_t codepage) {
  SleepFor("VEK_SLEEP_NDX");
  if (ec_ != NDX_OKAY) return 0;
  // The cursor starts over only for a first hit; otherwise the search goes on from where it stood
  // in the newly filled table.
  if (firstHit == 1) itemLU_ = 0;
  if (PrepareTables(indexItems_) != ARCCS_OKAY) return 0;
  int64_t count = 0;
  if (where == nullptr) {
    // Without a condition all records are hits.
    ClearLUArray(&LU.table, 1);
    Trim(&LU.table, indexItems_);
    count = indexItems_;
  } else {
    count = Evaluate(*where, &LU.table, codepage);
  }
  // Tested before the count, so a cancelled query gives 0 like one without hits, and not the -1 of
  // a failure.
  if (LocalCancelled()) return 0;
  if (count <= 0) return count < 0 ? -1 : 0;
  const int64_t n = FindBit(LU.table, indexItems_, &itemLU_);
  if (n < 0) return 0;
  return getDoc(static_cast<uint32_t>(n), doc, codepage) == 1 ? 1 : -1;
}

int Ndx::getNextHit(ArcDoc** doc, uint32_t codepage) {
  // A zero cursor means there was no hit yet or FindBit has run out, so a call after the last hit
  // does not start again from the first.
  if (ec_ != NDX_OKAY || itemLU_ == 0) return 0;
  const int64_t n = FindBit(LU.table, indexItems_, &itemLU_);
  if (n < 0) return 0;
  return getDoc(static_cast<uint32_t>(n), doc, codepage) == 1 ? 1 : -1;
}

int Ndx::getDoc(uint32_t docNumber, ArcDoc** doc, uint32_t codepage) {
  if (ec_ != NDX_OKAY || doc == nullptr || codepage == 0 || docNumber >= indexItems_) return 0;
  std::vector<uint8_t> record;
  if (!ReadRecord(docNumber, &record)) return 0;
  ArcDoc* d = *doc;
  const bool fresh = d == nullptr;
  if (fresh) {
    d = static_cast<ArcDoc*>(std::calloc(1, sizeof(ArcDoc)));
    if (d == nullptr) return 0;
    // At least one element is asked for, because calloc of zero may return null, which would look
    // like a lack of memory. The zeroed blocks also let the code below free extra_info before it
    // was ever set.
    d->flds =
        static_cast<ArcField*>(std::calloc(std::max<uint32_t>(numFields_, 1), sizeof(ArcField)));
    d->handle = static_cast<ArcDocHandle*>(std::calloc(1, sizeof(ArcDocHandle)));
    if (d->flds == nullptr || d->handle == nullptr) {
      std::free(d->flds);
      std::free(d->handle);
      std::free(d);
      return 0;
    }
    *doc = d;
  }
  if (d->flds == nullptr || d->handle == nullptr) return 0;
  d->table_name[0] = '\0';
  bool ok = true;
  for (uint32_t f = 0; f < numFields_; ++f) {
    const int32_t off = fieldOffset_[f];
    const int32_t size = fieldSize_[f];
    ArcField& v = d->flds[f];
    if (indexFT_[f] != CHARFIELD) {
      const char letter = indexFT_[f] == DECFIELD    ? 'D'
                          : indexFT_[f] == INTFIELD  ? 'I'
                          : indexFT_[f] == SINTFIELD ? 'N'
                                                     : 'B';
      std::span<uint8_t> slot(record.data() + off, static_cast<size_t>(size));
      // A value that fails marks the row as failed, but the loop goes on, so the other fields are
      // still filled. A new row is already in *doc by then and stays with the caller.
      if (ArcSADB_XDRField(&v, slot, 1, static_cast<ArcFieldType>(letter), size) != 1) ok = false;
      continue;
    }
    const std::u16string text = FieldText(record, off, size);
    std::vector<char> out(text.size() * 4 + 1, 0);
    int32_t n = text.empty() ? 0 : VekIcu2Cp(std::span(out.data(), out.size() - 1), codepage, text);
    if (n <= 0 && !text.empty()) {
      ok = false;
      n = 0;
    }
    // A fresh row, or one allocated in parts, gets a new string of exact size. The old one is
    // freed only after the new one was obtained, so a failed malloc leaves the field as it was.
    if (fresh || d->alloc_type == ARC_DOC_ALLOC_PARTS) {
      char* s = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
      if (s == nullptr) {
        ok = false;
        continue;
      }
      std::memcpy(s, out.data(), static_cast<size_t>(n));
      s[n] = '\0';
      if (!fresh) std::free(v.str);
      v.str = s;
    } else if (v.str != nullptr) {
      // The room the row's layout gives the value: 2 x length + 1 bytes, at most 255 (a
      // row made to measure only its own).
      size_t room = std::min<size_t>(2u * declared_[f] + 1, 255);
      if (d->alloc_type != ARC_DOC_ALLOC_CREATED) room = std::strlen(v.str) + 1;
      // The text is cut to the room less its closing zero. A declared length of 20 gives 2 * 20 +
      // 1 = 41 bytes, so 40 of text; a length of 200 is capped at 255 bytes, so 254.
      size_t len = std::min(static_cast<size_t>(n), room - 1);
      // Never end inside a character of a code page of several bytes.
      const int32_t minc = minUniCharSize(codepage);
      // With characters of at least 2 bytes, a cut at 7 falls back to 6.
      if (minc > 1) len -= len % static_cast<size_t>(minc);
      std::memcpy(v.str, out.data(), len);
      v.str[len] = '\0';
    }
  }
  // Freed and cleared before the handle is decoded again, so a reused row does not hold on to the
  // block of the row before.
  std::free(d->handle->extra_info);
  d->handle->extra_info = nullptr;
  if (ArcSADB_XDRDocHandle(
          d->handle,
          std::span<uint8_t, ARC_SADB_HANDLE_IMAGE>(record.data() + 4, ARC_SADB_HANDLE_IMAGE),
          1) != 1)
    ok = false;
  return ok ? 1 : 0;
}

namespace {

Value ValueOf(const NdxField* f) {
  Value v;
  // A missing operand gives an empty text and zeros, so conditions with one value or none need no
  // case of their own.
  if (f == nullptr) return v;
  switch (f->type) {
    case CHARFIELD:
      v.text = f->text();
      break;
    case DECFIELD:
      v.real = f->field.decField;
      v.number = static_cast<int64_t>(f->field.decField);
      break;
    case BIGINTFIELD:
      v.number = f->field.bigintField;
      v.real = static_cast<double>(v.number);
      break;
    default:
      v.number = f->field.numField;
      v.real = f->field.numField;
      break;
  }
  return v;
}

// Conditions and the groups and connectors around them, read as SQL reads them.
class TreeBuilder {
 public:
  explicit TreeBuilder(const std::vector<std::unique_ptr<SQLNode>>& nodes) {
    // Turns each node into tokens in reading order: opening groups, the condition, closing groups,
    // then the connector to the next node. Groups close before the connector, so it joins the
    // whole group.
    for (const auto& n : nodes) {
      for (int32_t i = 0; i < n->openGroups; ++i) toks_.push_back({kOpen, nullptr});
      toks_.push_back({kCond, n.get()});
      for (int32_t i = 0; i < n->closeGroups; ++i) toks_.push_back({kClose, nullptr});
      if (n->connector == SQL_AND) toks_.push_back({kAnd, nullptr});
      if (n->connector == SQL_OR) toks_.push_back({kOr, nullptr});
    }
  }
  // Tokens left over, such as a stray closing group, make the build fail even though the part
  // before them could be read.
  bool Build(Where* out) { return Or(out, 0) && at_ == toks_.size(); }

 private:
  enum Kind { kOpen, kClose, kAnd, kOr, kCond };
  struct Tok {
    Kind kind;
    const SQLNode* node;
  };
  bool Peek(Kind k) const { return at_ < toks_.size() && toks_[at_].kind == k; }
  bool Or(Where* out, int depth) { return Chain(out, depth, kOr); }
  // Reads one level of joined parts. OR chains are made of AND chains and those of single factors,
  // so AND binds tighter: "a OR b AND c" becomes an OR of a and the AND of b and c.
  bool Chain(Where* out, int depth, Kind join) {
    Where first;
    if (!(join == kOr ? Chain(&first, depth, kAnd) : Factor(&first, depth))) return false;
    // A lone part is passed up as it is, so a single condition does not end up inside an AND and
    // an OR of one part.
    if (!Peek(join)) {
      *out = std::move(first);
      return true;
    }
    out->kind = join == kOr ? Where::kOr : Where::kAnd;
    out->parts.push_back(std::move(first));
    while (Peek(join)) {
      ++at_;
      Where next;
      if (!(join == kOr ? Chain(&next, depth, kAnd) : Factor(&next, depth))) return false;
      out->parts.push_back(std::move(next));
    }
    return true;
  }
  bool Factor(Where* out, int depth) {
    // The depth grows by one with each opening group and bounds the recursion: 64 nested groups
    // are read and a 65th fails.
    if (at_ >= toks_.size() || depth > 64) return false;
    const Tok t = toks_[at_++];
    if (t.kind == kOpen) {
      if (!Or(out, depth + 1) || !Peek(kClose)) return false;
      ++at_;
      return true;
    }
    if (t.kind != kCond) return false;
    const SQLNode& n = *t.node;
    out->kind = Where::kCondition;
    Condition& c = out->condition;
    c.field = n.fieldNumber();
    c.op = n.op();
    c.negated = n._not() != 0;
    // Unequal is turned into a negated equality, so Leaf needs no case for it. NOT on an unequal
    // flips back to a plain equality.
    if (c.op == SQL_NEQ) {
      c.op = SQL_EQ;
      c.negated = !c.negated;
    }
    c.value1 = ValueOf(n.value1.get());
    c.value2 = ValueOf(n.value2.get());
    for (const NdxField& f : n.inValues) c.list.push_back(ValueOf(&f));
    return true;
  }

  std::vector<Tok> toks_;
  size_t at_ = 0;
};

}  // namespace

ArcCS WhereOfText(const std::string& text, const Ndx& ndx, std::unique_ptr<Where>* where) {
  where->reset();
  FieldTypes types[kNdxMaxFields] = {};
  FieldMap names[kNdxMaxFields] = {};
  for (uint32_t f = 0; f < ndx.numFields() && f < kNdxMaxFields; ++f) {
    types[f] = ndx.fieldType(f);
    std::snprintf(names[f].name, sizeof names[f].name, "%s", ndx.fieldName(f).c_str());
  }
  std::vector<std::unique_ptr<SQLNode>> nodes;
  if (ParseWhere(text.c_str(), types, names, &nodes) != ARCCS_OKAY) return ARCCS_FAILED;
  // A text without conditions succeeds with *where left null, which getHit takes as all records. A
  // text that cannot be read also leaves it null, so the return code has to be checked first.
  if (nodes.empty()) return ARCCS_OKAY;
  auto tree = std::make_unique<Where>();
  if (!TreeBuilder(nodes).Build(tree.get())) return ARCCS_FAILED;
  *where = std::move(tree);
  return ARCCS_OKAY;
}

}  // namespace vek::sadb::ndx
