// The keyed-file engine under the segment indexes: fixed-length data files (".dat") and
// index files (".ind") of one B+tree member per field, in the engine's on-disk layout (the
// 128-byte file headers, record slots, member headers, 4096-byte nodes with their 18-byte
// header and leaf entries that another reader of these files follows), with the numeric key
// transforms and the collation keys of text.
//
// Each open file object owns its own files, so any number of segment indexes may be open at
// once; their descriptors come from a process-wide pool that closes the least recently used
// one when too many are open and reopens it on the next use. Changes to an open file are
// held until Commit() and undone by Rollback() (or by destruction without Commit()), so a
// load that fails half way leaves the files as they were.
//
// One thread at a time per file object; the descriptor pool is guarded by its own mutex.
#ifndef VEK_SADB_ISAM_ISAM_H_
#define VEK_SADB_ISAM_ISAM_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vek::sadb::isam {

// Result of every engine operation.
enum class Rc : int32_t {
  kOk = 0,
  kNotFound = 1,   // no key at the position asked for; no such file
  kIo = 2,         // a system call failed
  kCorrupt = 3,    // a header, node or record position that the file's own fields refute
  kVersion = 4,    // a format version other than 129
  kCollation = 5,  // the text keys were made by another collator version
  kMismatch = 6,   // a record or key length other than the file's
  kExists = 7,     // the file to create is there already
  kArgument = 8,   // a length or position the layout cannot hold
  kDeleted = 9,    // the record slot is marked deleted
};

// ---- Layout constants --------------------------------------------------------------------

inline constexpr uint32_t kHeaderSize = 128;
inline constexpr uint32_t kNodeSize = 4096;  // 128 x the 32 sectors the engine runs with
inline constexpr uint32_t kNodeHeaderSize = 18;
inline constexpr uint16_t kFormatVersion = 129;
inline constexpr uint16_t kExtensionSize = 4096;
inline constexpr uint32_t kDataDefrel = 559;
inline constexpr uint32_t kIndexDefrel = 552;
inline constexpr uint8_t kDeletedMark = 0xFF;
// Bytes of a key past a field's stored size: collation room and the position suffix.
inline constexpr uint16_t kKeyExtra = 34;
inline constexpr uint16_t kKeySuffix = 4;

// ---- Little-endian helpers (the writer's own byte order) ---------------------------------

inline uint16_t GetLe16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t GetLe32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline void PutLe16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetBe32(std::span<const uint8_t> b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}
inline void PutBe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// ---- File header -------------------------------------------------------------------------

// The 128-byte header of a data file and of each index member, field by field.
struct FileHeader {
  uint32_t phyrec = 0;
  uint32_t delstk = 0;
  uint32_t numrec = 0;
  uint32_t reshdr = 0;
  uint32_t lstmbr = 0;
  uint32_t sernum = 0;
  uint32_t nument = 0;
  uint32_t root = 0;
  uint32_t fileid = 0;
  uint32_t servid = 0;
  uint16_t verson = kFormatVersion;
  uint16_t recszh = 0;
  uint16_t reclen = 0;
  uint16_t extsiz = kExtensionSize;
  uint16_t flmode = 0;
  uint16_t logtyp = 0;
  uint16_t maxkbl = 0;
  uint16_t maxkbn = 0;
  uint8_t updflg = 0;
  uint8_t ktype = 0;
  uint8_t autodup = 0;
  uint8_t deltyp = 0;
  uint8_t keypad = 0;
  uint8_t flflvr = 2;
  uint8_t flalgn = 4;
  uint8_t flpntr = 4;
  uint16_t clstyp = 0;
  uint16_t length = 0;
  uint16_t nmem = 0;
  uint16_t kmem = 0;
  uint32_t lanchr = 0;
  uint32_t supid = 0;
  uint32_t hdrpos = 0;
  uint32_t sihdr = 0;
  uint32_t timeid = 0;
  uint16_t suptyp = 0;
  uint16_t maxmrk = 0;
  uint16_t namlen = 255;
  uint16_t xflmod = 0;
  uint32_t defrel = 0;
  uint32_t hghtrn = 0;
  uint32_t hdrseq = 0;
  uint32_t tstamp = 0;
  uint32_t camanc = 0;
  uint32_t xtdhdr = 0;
  // A field the engine's readers leave blank: here the version of the collator whose keys
  // an index member holds (ucol_getVersion, its four bytes in order), 0 for numeric keys.
  uint8_t cretrn[4] = {0, 0, 0, 0};
};

void EncodeHeader(const FileHeader& h, std::span<uint8_t, kHeaderSize> out);
FileHeader DecodeHeader(std::span<const uint8_t, kHeaderSize> in);

// ---- Keys ----------------------------------------------------------------------------------

// Value bytes of the numeric key types, most significant byte first with the sign bit
// inverted ('I', 'N'), the double's order-preserving bits ('D'), or the raw value least
// significant byte first ('B', not ordered by value).
void KeyOfInt(int32_t v, std::span<uint8_t, 4> out);
void KeyOfShort(int16_t v, std::span<uint8_t, 2> out);
void KeyOfDouble(double v, std::span<uint8_t, 8> out);
void KeyOfBigInt(int64_t v, std::span<uint8_t, 8> out);
int32_t IntOfKey(std::span<const uint8_t, 4> key);
int16_t ShortOfKey(std::span<const uint8_t, 2> key);
double DoubleOfKey(std::span<const uint8_t, 8> key);
int64_t BigIntOfKey(std::span<const uint8_t, 8> key);

// The collation sort key of `text` (UTF-16, without terminator) under the root collator,
// computed whole and cut to `room`; the bytes of `room` after it are zeroed. Returns the
// bytes of the whole key written into room (at most room.size()), or -1 when the collator
// cannot be had or gives no key. Thread-safe.
int32_t CollationKey(std::u16string_view text, std::span<uint8_t> room);
// The running collator's version (ucol_getVersion); all zero when no collator opens.
std::array<uint8_t, 4> CollatorVersion();

// ---- Descriptor pool -----------------------------------------------------------------------

// Most descriptors the engine keeps open at once (at least 2); older ones are closed and
// reopened on their next use. Thread-safe.
void SetOpenFileLimit(int limit);
// Descriptors the engine holds open now. Thread-safe.
int OpenFileCount();

class PooledFile;

// ---- Data file -----------------------------------------------------------------------------

class DataFile {
 public:
  // Creates `path` (which must not exist) with records of `record_length` bytes (1 to
  // 32767) and opens it for writing. kExists, kNotFound (a missing directory), kIo,
  // kArgument.
  static Rc Create(const std::string& path, uint16_t record_length, std::unique_ptr<DataFile>* out);
  // Opens an existing data file, checking its header against the file's size. kNotFound,
  // kIo, kVersion, kCorrupt.
  static Rc Open(const std::string& path, bool writable, std::unique_ptr<DataFile>* out);
  ~DataFile();  // rolls back what was not committed
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  uint16_t record_length() const { return h_.reclen; }
  // Position of record 0 divided by the record length.
  uint32_t block_multiplier() const;
  uint32_t nument() const { return h_.nument; }
  uint32_t numrec() const { return h_.numrec; }
  // Byte position of record n (from 0).
  uint64_t RecordPosition(uint32_t n) const {
    return (static_cast<uint64_t>(n) + block_multiplier()) * h_.reclen;
  }

  // Takes a slot for a new record: the top of the deleted-record stack, else the slot after
  // the last in use. kArgument past 4 GiB, kCorrupt for a stack that leads astray.
  Rc NewRecord(uint32_t* pos);
  // Writes a record of record_length() bytes at a slot NewRecord gave. kMismatch for
  // another length.
  Rc WriteRecord(uint32_t pos, std::span<const uint8_t> record);
  // Reads the record at `pos` into `out` (record_length() bytes). kCorrupt for a position
  // that is no record slot in use, kDeleted for a deleted one.
  Rc ReadRecord(uint32_t pos, std::span<uint8_t> out);
  // Reads the records from `pos` on into `out` (a whole number of records, all in use) in
  // one read, for walks over many records. kCorrupt as ReadRecord; deleted slots are not
  // told apart.
  Rc ReadRecords(uint32_t pos, std::span<uint8_t> out);

  // Makes the changes since the last commit permanent (records, header, file size).
  Rc Commit();
  // Undoes them: reused slots get their bytes back and the file its old size.
  Rc Rollback();

 private:
  DataFile(std::unique_ptr<PooledFile> file, const FileHeader& h, uint64_t size);
  Rc FlushPending();

  std::unique_ptr<PooledFile> file_;
  FileHeader h_;             // as it stands, changes included
  FileHeader committed_;     // as the file holds it
  uint64_t committed_size_;  // the file's size at the last commit
  // Records appended since the last commit, not yet written: bytes from pending_at_ on.
  std::vector<uint8_t> pending_;
  uint64_t pending_at_ = 0;
  // Reused deleted slots since the last commit, with the bytes they held.
  std::map<uint32_t, std::vector<uint8_t>> undo_;
  bool writable_ = false;
};

// ---- Index file ----------------------------------------------------------------------------

// One member (one field's keys) of a new index file.
struct MemberDef {
  uint16_t key_length;  // stored size + 34: value bytes, room, 4-byte position suffix
  bool collated;        // text keys: the collator version is kept with the member
};

// Where a positioning call stopped: a leaf entry.
struct KeyCursor {
  uint32_t node = 0;         // leaf position, 0: none
  uint16_t entry = 0;        // from 0
  uint32_t record = 0;       // the entry's record position
  std::vector<uint8_t> key;  // the whole key, suffix included
};

enum class Seek { kFirst, kLast, kGreater, kGreaterEqual, kLessEqual, kLess };

class IndexFile {
 public:
  // Creates `path` (which must not exist) with one member per definition (at least one) and opens
  // it for writing. kExists, kNotFound, kIo, kArgument (a key too long for three to a node).
  static Rc Create(const std::string& path, std::span<const MemberDef> members,
                   std::unique_ptr<IndexFile>* out);
  // Opens an existing index file and checks every member header. kNotFound, kIo, kVersion,
  // kCorrupt.
  static Rc Open(const std::string& path, bool writable, std::unique_ptr<IndexFile>* out);
  ~IndexFile();  // rolls back what was not committed
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  int members() const { return static_cast<int>(heads_.size()); }
  uint16_t key_length(int member) const { return heads_[member].length; }
  uint32_t nument(int member) const { return heads_[member].nument; }
  bool collated(int member) const;

  // Adds the key of `value` (key_length - 4 bytes: value bytes and zeros) for the record
  // at `record`; the position suffix is the engine's. kMismatch for another length,
  // kCollation for a text member made by another collator version, kArgument for a key
  // that is there already.
  Rc AddKey(int member, std::span<const uint8_t> value, uint32_t record);
  // Positions on a key: kFirst and kLast ignore `value`; the others compare the value part
  // only (key_length - 4 bytes), so equal values follow record position. kNotFound when no
  // key lies there.
  Rc Find(int member, Seek how, std::span<const uint8_t> value, KeyCursor* at);
  // The key after or before the cursor. kNotFound at the end.
  Rc Next(int member, KeyCursor* at);
  Rc Prev(int member, KeyCursor* at);

  Rc Commit();
  Rc Rollback();

 private:
  struct Node {
    std::vector<uint8_t> bytes;
    bool dirty = false;
  };
  IndexFile(std::unique_ptr<PooledFile> file, std::vector<FileHeader> heads, uint64_t size);

  uint32_t first_node() const;
  uint16_t capacity(int member) const;
  Rc LoadNode(int member, uint32_t pos, Node** out);
  Rc MutableNode(int member, uint32_t pos, Node** out);
  Rc NewNode(int member, bool leaf, uint32_t* pos, Node** out);
  Rc Descend(int member, std::span<const uint8_t> key, bool upper, KeyCursor* at);
  Rc Edge(int member, bool last, KeyCursor* at);
  Rc Fill(int member, KeyCursor* at);
  Rc InsertAbove(int member, std::vector<std::pair<uint32_t, uint16_t>>& path,
                 std::vector<uint8_t> sep, uint32_t right);
  // Splits the full node at `pos` (a leaf or an inner node) and puts `pointer` with `key` at
  // place `i`: a new right neighbour takes the upper half (or, for a key past the end, only
  // the new entry) and is chained in; *right_pos and *sep receive it and its first key.
  Rc Split(int member, bool leaf, uint32_t pos, size_t i, uint32_t pointer,
           std::span<const uint8_t> key, uint32_t* right_pos, std::vector<uint8_t>* sep);
  Rc FlushDirty();
  Rc CheckCollator(int member) const;

  std::unique_ptr<PooledFile> file_;
  std::vector<FileHeader> heads_;      // member headers, changes included
  std::vector<FileHeader> committed_;  // as the file holds them
  uint64_t committed_size_;
  std::unordered_map<uint32_t, Node> cache_;
  // Nodes of the committed file written over since the last commit, with their old bytes.
  std::unordered_map<uint32_t, std::vector<uint8_t>> undo_;
  bool writable_ = false;
};

}  // namespace vek::sadb::isam

#endif  // VEK_SADB_ISAM_ISAM_H_
