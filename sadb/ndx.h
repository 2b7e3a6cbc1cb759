// The lookups of one segment index: the class Ndx opens a segment's data and index files,
// answers a parsed condition tree with one bit per record and hands out the matching
// documents in record order; and the chunked lookup bit arrays it marks records in.
//
// Process-wide: the bit arrays of the running query are shared by every Ndx, so one query
// runs at a time in the process (the document query of documents.cc drives it).
#ifndef VEK_SADB_NDX_H_
#define VEK_SADB_NDX_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "where_parser.h"

namespace vek::sadb::isam {
class DataFile;
class IndexFile;
}  // namespace vek::sadb::isam

namespace vek::sadb::ndx {

// ---- Lookup bit arrays ---------------------------------------------------------------------

using luc = uint8_t;
enum bitop : int32_t { RESET_BIT = 0, SET_BIT = 1, AND_BIT = 2, OR_BIT = 3, XOR_BIT = 4 };
inline constexpr uint32_t kChunkBytes = 32768;
inline constexpr uint32_t kChunkBits = kChunkBytes * 8;  // 262144
inline constexpr uint32_t kMaxChunks = 512;
inline constexpr uint32_t kMaxItems = 134217728;
// A bit array: at most 512 chunks of 32768 bytes, the last one shorter.
using LUArray = std::vector<std::vector<luc>>;

// Chunks and bytes (whole 32-bit words) of an array of `items` bits; ARCCS_MEMORY past
// 134217728 items.
ArcCS InitLUParms(uint32_t items, uint32_t* rows, uint32_t* cells);
// Makes `array` of `rows` chunks over `cells` bytes, all zero; ARCCS_MEMORY when it cannot.
ArcCS InitLUArray(LUArray* array, uint32_t rows, uint32_t cells);
void FreeLUArray(LUArray* array);
// Every byte 0xFF (set non-zero) or 0.
void ClearLUArray(LUArray* array, int set);
// Non-zero when bit n is set; 255 for n = -1 and 0 past the array.
int GetBit(const LUArray& array, int64_t n);
// SET_BIT and OR_BIT set bit n, RESET_BIT clears it, XOR_BIT flips it; others do nothing.
void SetBit(LUArray* array, int64_t n, int32_t op);
// The next set bit below `items` from *cursor (skipping zero words), *cursor one past it;
// -1 and *cursor 0 when there is none.
int64_t FindBit(const LUArray& array, uint32_t items, int64_t* cursor);
// a = a AND, OR or XOR b, word by word over the chunks both have.
void MergeLUArray(LUArray* a, const LUArray& b, int32_t op);
void SetRange(LUArray* array, int64_t first, int64_t last, int32_t op);

// ---- Conditions ----------------------------------------------------------------------------

// A condition's value: `text` for text fields, IN lists and LIKE patterns, `number` for
// I, N and B fields, `real` for D fields.
struct Value {
  std::string text;
  int64_t number = 0;
  double real = 0;
};

struct Condition {
  uint32_t field = 0;  // position in the application group
  SQLTypes op = SQL_UNK;
  bool negated = false;
  Value value1;
  Value value2;             // upper bound of BETWEEN
  std::vector<Value> list;  // the values of IN
};

// A condition tree: a condition, or conditions joined by AND (all) or OR (any).
struct Where {
  enum Kind { kCondition, kAnd, kOr } kind = kCondition;
  Condition condition;
  std::vector<Where> parts;
};

// ---- Segment index -------------------------------------------------------------------------

enum NDXRC : int32_t {
  NDX_OKAY = 0,
  NDX_FAILED = 1,
  NDX_OPEN = 2,
  NDX_CREATION = 3,
  NDX_FIELD = 4,
  NDX_TRUTH_TABLE = 5,
  NDX_CORRUPT = 6,
  NDX_VERSION = 7,
  NDX_TOO_MANY_FIELDS = 8
};
inline constexpr uint32_t kMaxFields = 32;

class Ndx {
 public:
  // Reads segment `table_name` of group `ag` from the group's segment file `seg_file` and
  // opens its files read-only; error() tells how it went.
  Ndx(const ArcApplGroup* ag, const std::string& seg_file, const std::string& table_name);
  ~Ndx();
  Ndx(const Ndx&) = delete;
  Ndx& operator=(const Ndx&) = delete;

  NDXRC error() const { return ec_; }
  uint32_t items() const { return indexItems_; }
  int32_t version() const { return version_; }
  uint32_t numFields() const { return numFields_; }
  FieldTypes fieldType(uint32_t f) const { return indexFT_[f]; }
  const std::string& fieldName(uint32_t f) const { return fieldNames_[f]; }

  // Evaluates `where` (null: every record) and places the first match in *doc (the
  // caller's row, or a new one when *doc is null). 1 with a hit, 0 without one or after a
  // cancel, -1 when a record could not be read or decoded (the hits are not all there).
  // firstHit 1 starts the hits from record 0.
  int getHit(const Where* where, ArcDoc** doc, int firstHit, uint32_t codepage);
  // The next match of the last getHit; 1, 0 or -1 as getHit.
  int getNextHit(ArcDoc** doc, uint32_t codepage);
  // Reads record docNumber (from 0) into *doc; 1 on success, 0 otherwise.
  int getDoc(uint32_t docNumber, ArcDoc** doc, uint32_t codepage);

  // The records `where` selects, marked in `table` (made for items()); their number, or -1
  // after a cancel or a failed read.
  int64_t Evaluate(const Where& where, LUArray* table, uint32_t codepage);

 private:
  struct Bounds;
  int64_t Leaf(const Condition& c, LUArray* table, uint32_t codepage);
  bool IndexRange(const Condition& c, const Bounds& b, LUArray* table, uint32_t codepage);
  bool Filter(const Condition& c, LUArray* table, uint32_t codepage);
  bool RecordMatches(const Condition& c, std::span<const uint8_t> record, uint32_t codepage,
                     bool* ok);
  bool ReadRecord(uint32_t n, std::vector<uint8_t>* record);
  int32_t FieldOffset(uint32_t f) const { return fieldOffset_[f]; }
  void Mark(LUArray* table, uint32_t record_pos);

  NDXRC ec_ = NDX_FAILED;
  uint32_t indexItems_ = 0;
  uint32_t numFields_ = 0;
  int32_t version_ = 0;
  std::string treeDataFile_, treeIndexFile_;
  int64_t itemLU_ = 0;
  int32_t recordSize_ = 0;
  int32_t blockSize_ = 0;
  uint32_t segmentField_ = 0xFFFF;
  std::vector<std::string> fieldNames_;
  std::vector<FieldTypes> indexFT_;
  std::vector<int32_t> fieldSize_;
  std::vector<int32_t> fieldOffset_;
  std::vector<uint16_t> declared_;  // declared length of text fields (a row's room)
  std::unique_ptr<isam::DataFile> data_;
  std::unique_ptr<isam::IndexFile> index_;
};

// Makes the Ndx of a segment; null with *rc set when its construction failed.
std::unique_ptr<Ndx> buildNdx(const ArcApplGroup* ag, const std::string& seg_file,
                              const std::string& table_name, NDXRC* rc);

// The tree of a WHERE text for segment index `ndx` (its field types and names): AND binds
// tighter than OR and parentheses group, as SQL reads them. Empty text gives no tree
// (*where null: every record). ARCCS_FAILED for a text the parser refuses.
ArcCS WhereOfText(const std::string& text, const Ndx& ndx, std::unique_ptr<Where>* where);

// The query's bit array, grown for `items` records; ARCCS_MEMORY when it cannot grow.
ArcCS PrepareTables(uint32_t items);

}  // namespace vek::sadb::ndx

#endif  // VEK_SADB_NDX_H_
