// The segment index writer and the record codecs of its data files.
#include "segment_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arcbigendian.h"
#include "arcos.h"
#include "arcprof.h"
#include "icu_conv.h"
#include "index_frame.h"
#include "isam.h"

namespace {

using vek::sadb::isam::DataFile;
using vek::sadb::isam::IndexFile;
using vek::sadb::isam::KeyCursor;
using vek::sadb::isam::MemberDef;
using vek::sadb::isam::Rc;
using vek::sadb::isam::Seek;

// Records stay below this length: the engine's record length is a signed 16-bit size.
constexpr int32_t kMaxRecord = 32768;

// Plan fills one of these per field, and the other steps of the load take sizes and positions from
// it. Offsets run on from 42 without gaps: an 'I' field followed by a 40-byte text field gives
// offsets 42 and 46 and a record length of 86.
struct FieldPlan {
  ArcFieldType type;
  int32_t stored;  // bytes in the record
  int32_t offset;  // from the record's start
};

// Copies a fixed-size name array, which may be filled to its last byte with no terminator; strnlen
// keeps the read inside the array.
std::string Fixed(const char* text, size_t cap) { return std::string(text, strnlen(text, cap)); }

// The rows of the load in order, or false when the list or array holds fewer.
bool CollectRows(ArcDocList* list, ArcDocArray* array, uint32_t begin, uint32_t num,
                 std::vector<ArcDoc*>* rows) {
  // The list wins when both sources are given. One that ends during the skip leaves e null, so the
  // first row asked for reports the shortage; with num 0 the result is true and no rows.
  if (list != nullptr) {
    ArcDocList* e = list;
    for (uint32_t skip = 0; skip < begin && e != nullptr; ++skip) e = e->next;
    for (uint32_t k = 0; k < num; ++k, e = e->next) {
      if (e == nullptr) return false;
      rows->push_back(&e->doc);
    }
    return true;
  }
  // The caller has made sure that array is not null here. Rows live in blocks of docs_per: with
  // 100 to a block, row 250 is entry 50 of docs[2]. The sum is taken in 64 bits so that a large
  // begin cannot wrap round to an early row.
  for (uint32_t k = 0; k < num; ++k) {
    const uint64_t r = uint64_t{begin} + k;
    if (array->docs_per == 0 || array->docs == nullptr || r >= array->docs_num) return false;
    ArcDoc* block = array->docs[r / array->docs_per];
    if (block == nullptr) return false;
    rows->push_back(&block[r % array->docs_per]);
  }
  return true;
}

// A text field: UTF-16LE units as far as they fit with their terminator, U+0000, then
// U+0020 to the end of the field.
void PutText(std::span<uint8_t> field, std::u16string_view text) {
  // One unit of room is held back for the terminator, so an 8-byte field takes at most three units
  // of text. In a 12-byte field "AB" becomes 41 00 42 00, then 00 00, then three times 20 00.
  const size_t room = field.size() / 2;
  size_t units = std::min(text.size(), room == 0 ? 0 : room - 1);
  // When the cut falls right after a high surrogate, its partner no longer fits, so the half is
  // dropped too and the field never ends in a broken pair.
  if (units > 0 && units < text.size() && (text[units - 1] & 0xFC00) == 0xD800) --units;
  size_t at = 0;
  for (size_t i = 0; i < units; ++i, at += 2) {
    field[at] = static_cast<uint8_t>(text[i]);
    field[at + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  if (at + 1 < field.size()) {
    field[at] = 0;
    field[at + 1] = 0;
    at += 2;
  }
  for (; at + 1 < field.size(); at += 2) {
    field[at] = 0x20;
    field[at + 1] = 0;
  }
}

// The value bytes of a numeric key (the rest of `key` zeroed); false for another letter.
bool NumericKey(ArcFieldType type, const ArcField& v, std::span<uint8_t> key) {
  // Clearing the whole span first matters because the value fills just the first 8, 4 or 2 bytes,
  // and the rest must be equal for equal values.
  std::fill(key.begin(), key.end(), 0);
  switch (type) {
    case 'B':
      vek::sadb::isam::KeyOfBigInt(v.b, key.first<8>());
      return true;
    case 'D':
      vek::sadb::isam::KeyOfDouble(v.d, key.first<8>());
      return true;
    case 'I':
      vek::sadb::isam::KeyOfInt(v.i, key.first<4>());
      return true;
    case 'N':
      vek::sadb::isam::KeyOfShort(v.n, key.first<2>());
      return true;
    default:
      return false;
  }
}

// Gives the text form that the segment file's field entries use: integers are bare and doubles
// stand in single quotes with six decimals, so 2.5 becomes '2.500000'. FieldEntry returns before
// this for text fields, which leaves 'N' to the default branch.
std::string ValueText(ArcFieldType type, const ArcField& v) {
  char buf[64];
  switch (type) {
    case 'B':
      std::snprintf(buf, sizeof buf, "%" PRId64, v.b);
      break;
    case 'D':
      std::snprintf(buf, sizeof buf, "'%f'", v.d);
      break;
    case 'I':
      std::snprintf(buf, sizeof buf, "%" PRId32, v.i);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%i", static_cast<int>(v.n));
      break;
  }
  return buf;
}

// One load: the files, what was made new, and the converter, released on every road out.
class Load {
 public:
  ~Load() {
    // Unwritten changes roll back as the files close; files this load made go again.
    index_.reset();
    // Both files are closed before the unlinks below. Each flag is set only after its Create
    // succeeded, so a file that was there before the load is not removed.
    data_.reset();
    if (failed_ && created_) ::unlink(data_path_.c_str());
    if (failed_ && created_index_) ::unlink(index_path_.c_str());
    closeIcuConv();
  }

  ArcCS Run(ArcApplGroup* ag, ArcSegment* seg, const std::vector<ArcDoc*>& rows, uint32_t codepage,
            uint32_t* loaded);

 private:
  // Run sends each of its error returns through here; the destructor removes new files only when
  // this flag is set.
  ArcCS Fail(ArcCS rc) {
    failed_ = true;
    return rc;
  }
  ArcCS Plan(const ArcApplGroup* ag, uint32_t codepage);
  ArcCS OpenFiles(const vek::sadb::IndexFrame& frame, const std::string& segfile,
                  const std::string& section);
  ArcCS AddRow(ArcDoc* doc, uint32_t codepage, const vek::sadb::IndexFrame& frame,
               const std::string& segfile, const std::string& section);
  ArcCS FieldEntry(size_t f, std::string* entry);

  std::vector<FieldPlan> fields_;
  int32_t reclen_ = ARC_SADB_RECORD_FIELDS;
  std::string data_path_, index_path_;
  std::unique_ptr<DataFile> data_;
  std::unique_ptr<IndexFile> index_;
  bool created_ = false;        // the data file is new: its first record sets the layout
  bool created_index_ = false;  // so is the index file
  bool failed_ = false;
  uint32_t written_ = 0;
  // One buffer serves the whole load: AddRow builds records in it and FieldEntry later reads
  // records back into it, so its content does not outlast either call.
  std::vector<uint8_t> record_;
};

ArcCS Load::Plan(const ArcApplGroup* ag, uint32_t codepage) {
  if (ag->flds_num == 0 || ag->flds == nullptr) return ARCCS_FAILED;
  // Text is stored as UTF-16, so its declared size is widened by four times the code page's
  // smallest character size. With a smallest size of 1, a declared length of 10 takes 40 bytes: 19
  // units and the terminator. Text with qualifier 'D' keeps its declared length.
  const int32_t min_char = minUniCharSize(codepage);
  for (ArcIndex f = 0; f < ag->flds_num; ++f) {
    const ArcFieldFixedInfo& info = ag->flds[f];
    int32_t stored = ArcDBP_GetFieldSize(ag, f);
    if (info.type == 'S' && info.qual != 'D') stored *= min_char * 4;
    // strchr also finds the string's own terminator, so a zero type letter would pass without the
    // separate test. The size test refuses fields whose declared length is zero or negative.
    if (std::strchr("BDINS", info.type) == nullptr || info.type == 0 || stored <= 0)
      return ARCCS_FAILED;
    fields_.push_back({info.type, stored, reclen_});
    reclen_ += stored;
    if (reclen_ >= kMaxRecord) return ARCCS_FAILED;
  }
  return ARCCS_OKAY;
}

ArcCS Load::OpenFiles(const vek::sadb::IndexFrame& frame, const std::string& segfile,
                      const std::string& section) {
  struct stat st {};
  // Whether the data file can be found decides between a new pair of files and appending to the
  // present pair.
  if (::stat(data_path_.c_str(), &st) != 0) {
    const auto reclen = static_cast<uint16_t>(reclen_);
    Rc rc = DataFile::Create(data_path_, reclen, &data_);
    // A missing directory shows up as kNotFound. The directories are then made from the data
    // file's path and the create is tried once more.
    if (rc == Rc::kNotFound) {
      frame.make_dirs(data_path_.c_str());
      rc = DataFile::Create(data_path_, reclen, &data_);
    }
    if (rc != Rc::kOk) return ARCCS_FAILED;
    // Set before the index file is made, so that a failure there still lets the destructor remove
    // the new data file.
    created_ = true;
    std::vector<MemberDef> members;
    for (const FieldPlan& p : fields_)
      members.push_back(
          {static_cast<uint16_t>(p.stored + vek::sadb::isam::kKeyExtra), p.type == 'S'});
    if (IndexFile::Create(index_path_, members, &index_) != Rc::kOk) return ARCCS_FAILED;
    created_index_ = true;
    const std::string offset = std::to_string(reclen_);
    return frame.check_write(section.c_str(), "DATA_OFFSET", offset.c_str(), segfile.c_str());
  }
  if (IndexFile::Open(index_path_, true, &index_) != Rc::kOk ||
      DataFile::Open(data_path_, true, &data_) != Rc::kOk)
    return ARCCS_FAILED;
  // Rows of another layout (a load in another code page changes the text sizes) would land
  // at offsets no reader of these files looks at.
  if (data_->record_length() != reclen_ || index_->members() != static_cast<int>(fields_.size()))
    return ARCCS_FAILED;
  // Each member's key length must match as well: two layouts can agree in record length and field
  // count and still divide the bytes differently, such as 'I' then 'N' against 'N' then 'I'.
  for (size_t f = 0; f < fields_.size(); ++f)
    if (index_->key_length(static_cast<int>(f)) != fields_[f].stored + vek::sadb::isam::kKeyExtra)
      return ARCCS_FAILED;
  return ARCCS_OKAY;
}

ArcCS Load::AddRow(ArcDoc* doc, uint32_t codepage, const vek::sadb::IndexFrame& frame,
                   const std::string& segfile, const std::string& section) {
  // The buffer still holds the previous row. Clearing it keeps the bytes no field covers at zero:
  // the first four, and byte 41 between the handle image (4 to 40) and field 0.
  std::fill(record_.begin(), record_.end(), 0);
  if (doc == nullptr || doc->handle == nullptr ||
      ArcSADB_XDRDocHandle(
          doc->handle,
          std::span<uint8_t, ARC_SADB_HANDLE_IMAGE>(record_.data() + 4, ARC_SADB_HANDLE_IMAGE),
          0) != 1)
    return ARCCS_CONVERTER;
  if (doc->flds == nullptr) return ARCCS_FAILED;
  uint32_t pos = 0;
  // The position is reserved before any key is built, because every key of the row carries it as
  // its reference to the record.
  if (data_->NewRecord(&pos) != Rc::kOk) return ARCCS_FAILED;
  if (created_ && written_ == 0) {
    // Written once, for the first record of a new data file: that record's position in units of
    // the record length. A position of 172 with 86-byte records gives 2.
    const std::string bm = std::to_string(pos / static_cast<uint32_t>(reclen_));
    if (ArcCS rc =
            frame.check_write(section.c_str(), "BLOCK_MULTIPLIER", bm.c_str(), segfile.c_str());
        rc != ARCCS_OKAY)
      return rc;
  }
  std::vector<uint8_t> key;
  std::u16string text;
  for (size_t f = 0; f < fields_.size(); ++f) {
    const FieldPlan& p = fields_[f];
    ArcField& v = doc->flds[f];
    const std::span<uint8_t> slot(record_.data() + p.offset, static_cast<size_t>(p.stored));
    key.assign(
        static_cast<size_t>(p.stored) + vek::sadb::isam::kKeyExtra - vek::sadb::isam::kKeySuffix,
        0);
    if (p.type == 'S') {
      if (v.str == nullptr) return ARCCS_FAILED;
      // The source text is read up to stored bytes at most, so a longer or unterminated value is
      // cut there before conversion; PutText then cuts again by UTF-16 units.
      const std::string_view cut(v.str, strnlen(v.str, static_cast<size_t>(p.stored)));
      if (VekIcuKeyCnv(&text, codepage, cut) <= 0) return ARCCS_FAILED;
      PutText(slot, text);
      // The collation key goes into the key's room only: stored size + 30 bytes.
      if (vek::sadb::isam::CollationKey(text, key) <= 0) return ARCCS_FAILED;
    } else {
      // The value is encoded twice: big-endian into the record, from which FieldEntry decodes it,
      // and as a separate key form for the index.
      if (ArcSADB_XDRField(&v, slot, 0, p.type, p.stored) != 1) return ARCCS_CONVERTER;
      if (!NumericKey(p.type, v, key)) return ARCCS_FAILED;
    }
    if (index_->AddKey(static_cast<int>(f), key, pos) != Rc::kOk) return ARCCS_FAILED;
  }
  // The record is written after all its keys. A failure on the way leaves keys without a record,
  // which is harmless only because the whole load is then given up uncommitted.
  if (data_->WriteRecord(pos, record_) != Rc::kOk) return ARCCS_FAILED;
  ++written_;
  return ARCCS_OKAY;
}

// The field entry over the whole index: type, stored size and, but for text, the values of
// the first and last keys ('B' keys are not in value order: its smallest and largest).
ArcCS Load::FieldEntry(size_t f, std::string* entry) {
  // An 'I' field whose values run from 3 to 9 yields "73,4,3,,9", 73 being the letter's character
  // code. Text fields and empty members stop after the second comma. Rows of earlier loads count
  // too, as the whole member is searched.
  const FieldPlan& p = fields_[f];
  *entry = std::to_string(static_cast<int>(p.type)) + "," + std::to_string(p.stored) + ",";
  const int member = static_cast<int>(f);
  if (p.type == 'S' || index_->nument(member) == 0) return ARCCS_OKAY;
  KeyCursor lo, hi;
  if (index_->Find(member, Seek::kFirst, {}, &lo) != Rc::kOk) return ARCCS_FAILED;
  if (index_->Find(member, Seek::kLast, {}, &hi) != Rc::kOk) return ARCCS_FAILED;
  // Both ends start at the first key and the walk decodes every key. The strict comparisons keep
  // the first cursor met among equal values, and if all are equal both ends share one record.
  if (p.type == 'B') {
    KeyCursor at = lo;
    hi = lo;
    int64_t min = vek::sadb::isam::BigIntOfKey(std::span(at.key).first<8>());
    int64_t max = min;
    for (Rc rc = Rc::kOk; rc == Rc::kOk; rc = index_->Next(member, &at)) {
      const int64_t v = vek::sadb::isam::BigIntOfKey(std::span(at.key).first<8>());
      if (v < min) min = v, lo = at;
      if (v > max) max = v, hi = at;
    }
  }
  ArcField first{}, last{};
  for (auto [cursor, value] : {std::pair{&lo, &first}, std::pair{&hi, &last}}) {
    // When both ends are the same record, the value already decoded is reused and the second read
    // is saved.
    if (cursor == &hi && hi.record == lo.record) {
      last = first;
      break;
    }
    if (data_->ReadRecord(cursor->record, record_) != Rc::kOk) return ARCCS_FAILED;
    std::span<uint8_t> slot(record_.data() + p.offset, static_cast<size_t>(p.stored));
    if (ArcSADB_XDRField(value, slot, 1, p.type, p.stored) != 1) return ARCCS_CONVERTER;
  }
  *entry += ValueText(p.type, first) + ",," + ValueText(p.type, last);
  return ARCCS_OKAY;
}

// Works from names to files to rows to entries: paths come from the segment file, Plan fixes the
// layout that OpenFiles needs, AddRow stores the rows, and FieldEntry summarises the result before
// the commit. Any failure ends in the destructor's clean-up.
ArcCS Load::Run(ArcApplGroup* ag, ArcSegment* seg, const std::vector<ArcDoc*>& rows,
                uint32_t codepage, uint32_t* loaded) {
  const vek::sadb::IndexFrame frame = vek::sadb::CurrentIndexFrame();
  if (frame.index_dir.empty() || !frame.check_write || !frame.make_dirs) return Fail(ARCCS_FAILED);
  const std::string group = Fixed(ag->agid_name, sizeof ag->agid_name);
  const std::string section = Fixed(seg->table_name, sizeof seg->table_name);
  // The group name becomes part of a path, so a slash or a leading dot, which could lead out of
  // the index directory, is refused. The directory itself is joined without a separator and must
  // bring its own.
  if (group.empty() || group.find('/') != std::string::npos || group.front() == '.')
    return Fail(ARCCS_FAILED);
  const std::string segfile = frame.index_dir + group + ".seg";
  char number[32];
  ArcPROF_GetPrivateProfileString(section.c_str(), "SEGMENT", "1", number, sizeof number,
                                  segfile.c_str());
  char* end = nullptr;
  const long n = std::strtol(number, &end, 10);
  // The number must parse to its end and fit eight digits, the width of the file names: "12" gives
  // 00000012.dat and 00000012.ind.
  if (end == number || *end != '\0' || n < 0 || n > 99999999) return Fail(ARCCS_FAILED);
  char name[16];
  std::snprintf(name, sizeof name, "%08ld", n);
  data_path_ = frame.index_dir + group + "/" + name + ".dat";
  index_path_ = frame.index_dir + group + "/" + name + ".ind";

  if (openIcuConv(codepage) != 0) return Fail(ARCCS_CONVERTER);
  if (ArcCS rc = Plan(ag, codepage); rc != ARCCS_OKAY) return Fail(rc);
  for (const FieldPlan& p : fields_) {
    const auto v = vek::sadb::isam::CollatorVersion();
    if (p.type == 'S' && v == decltype(v){}) return Fail(ARCCS_FAILED);
  }
  if (ArcCS rc = OpenFiles(frame, segfile, section); rc != ARCCS_OKAY) return Fail(rc);
  record_.assign(static_cast<size_t>(reclen_) + 1, 0);
  record_.resize(static_cast<size_t>(reclen_));
  for (ArcDoc* doc : rows)
    if (ArcCS rc = AddRow(doc, codepage, frame, segfile, section); rc != ARCCS_OKAY)
      return Fail(rc);

  // All entries are worked out before the first is written, so a failed read leaves the segment
  // file's field entries untouched.
  std::vector<std::string> entries(fields_.size());
  for (size_t f = 0; f < fields_.size(); ++f)
    if (ArcCS rc = FieldEntry(f, &entries[f]); rc != ARCCS_OKAY) return Fail(rc);
  for (size_t f = 0; f < fields_.size(); ++f) {
    const std::string key = std::to_string(f);
    if (ArcCS rc =
            frame.check_write(section.c_str(), key.c_str(), entries[f].c_str(), segfile.c_str());
        rc != ARCCS_OKAY)
      return Fail(rc);
  }
  // The commit comes last, so a failed entry write above still rolls the rows back. The index is
  // not committed when the data file's commit fails.
  if (data_->Commit() != Rc::kOk || index_->Commit() != Rc::kOk) return Fail(ARCCS_FAILED);
  *loaded = written_;
  return ARCCS_OKAY;
}

}  // namespace

int32_t ArcDBP_GetFieldSize(const ArcApplGroup* ag, int32_t field) {
  if (ag == nullptr || ag->flds == nullptr || field < 0 || field >= ag->flds_num) return 0;
  const ArcFieldFixedInfo& f = ag->flds[field];
  switch (f.type) {
    case 'B':
    case 'D':
      return 8;
    case 'I':
      return 4;
    case 'N':
      return 2;
    case 'S':
      return f.info.str.len;
    default:
      return 0;
  }
}

int ArcSADB_XDRDocHandle(ArcDocHandle* handle, std::span<uint8_t, ARC_SADB_HANDLE_IMAGE> image,
                         int op) {
  if (op == 2) return 1;
  if (op != 0 && op != 1) return 0;
  uint8_t* b = image.data();
  // The image is packed without padding: 11 name bytes, four 32-bit values from 11, two single
  // bytes at 27 and 28, a 32-bit value at 29 and two 16-bit values at 33 and 35, 37 bytes in all.
  if (op == 0) {
    std::memcpy(b, handle->name, 11);
    ArcXDR_PutUnsignedInt(handle->off, b + 11);
    ArcXDR_PutUnsignedInt(handle->len, b + 15);
    ArcXDR_PutUnsignedInt(handle->comp_off, b + 19);
    ArcXDR_PutUnsignedInt(handle->comp_len, b + 23);
    b[27] = handle->annot;
    b[28] = static_cast<uint8_t>(handle->comp_type);
    ArcXDR_PutInt(handle->rid, b + 29);
    ArcXDR_PutShort(handle->pri_nid, b + 33);
    ArcXDR_PutShort(handle->sec_nid, b + 35);
    return 1;
  }
  std::memcpy(handle->name, b, 11);
  handle->off = ArcXDR_GetUnsignedInt(b + 11);
  handle->len = ArcXDR_GetUnsignedInt(b + 15);
  handle->comp_off = ArcXDR_GetUnsignedInt(b + 19);
  handle->comp_len = ArcXDR_GetUnsignedInt(b + 23);
  handle->annot = b[27];
  handle->comp_type = static_cast<ArcCompressType>(b[28]);
  handle->rid = ArcXDR_GetInt(b + 29);
  handle->pri_nid = ArcXDR_GetShort(b + 33);
  handle->sec_nid = 0;
  handle->extra_info = nullptr;
  return 1;
}

int ArcSADB_XDRField(ArcField* field, std::span<uint8_t> buffer, int op, ArcFieldType type,
                     int32_t size) {
  if (op == 2) return 1;
  if (op != 0 && op != 1) return 0;
  size_t width = 0;
  switch (type) {
    case 'B':
    case 'D':
      width = 8;
      break;
    case 'I':
      width = 4;
      break;
    case 'N':
      width = 2;
      break;
    case 'S':
      if (size < 0) return 0;
      // Encoding text needs one byte more than decoding, for the closing zero: size 10 asks for 11
      // bytes on op 0 and 10 on op 1.
      width = static_cast<size_t>(size) + (op == 0 ? 1 : 0);
      break;
    default:
      return 1;
  }
  if (buffer.size() < width) return 0;
  uint8_t* b = buffer.data();
  if (op == 0) {
    switch (type) {
      case 'B':
        ArcXDR_PutBigInt(field->b, b);
        break;
      case 'D':
        ArcXDR_PutDouble(field->d, b);
        break;
      case 'I':
        ArcXDR_PutInt(field->i, b);
        break;
      case 'N':
        ArcXDR_PutShort(field->n, b);
        break;
      default:
        // The blanks go in first so that a short text stays padded; a null text gives an all-blank
        // field.
        std::memset(b, ' ', static_cast<size_t>(size));
        b[size] = 0;
        if (field->str != nullptr)
          std::memcpy(b, field->str, strnlen(field->str, static_cast<size_t>(size)));
        break;
    }
    return 1;
  }
  switch (type) {
    case 'B':
      field->b = ArcXDR_GetBigInt(b);
      break;
    case 'D':
      field->d = ArcXDR_GetDouble(b);
      break;
    case 'I':
      field->i = ArcXDR_GetInt(b);
      break;
    case 'N':
      field->n = ArcXDR_GetShort(b);
      break;
    default:
      if (field->str == nullptr) return 0;
      std::memcpy(field->str, b, static_cast<size_t>(size));
      field->str[size] = '\0';
      break;
  }
  return 1;
}

ArcCS ArcDB_IndexGenerate(ArcApplGroup* ag, ArcSegment* seg, ArcDocList* list, ArcDocArray* array,
                          uint32_t begin_row, uint32_t num_rows, uint32_t* rows_loaded,
                          uint32_t codepage) {
  if (rows_loaded != nullptr) *rows_loaded = 0;
  if (const char* s = std::getenv("VEK_SLEEP_BT"); s != nullptr && std::atoi(s) > 0)
    ArcOS_Sleep(static_cast<unsigned>(std::atoi(s)));
  ::umask(007);
  if (list == nullptr && array == nullptr) return ARCCS_OKAY;
  if (ag == nullptr || seg == nullptr) return ARCCS_FAILED;
  std::vector<ArcDoc*> rows;
  // Rows are gathered before a Load exists, so a shortage is reported without any file being
  // touched.
  if (!CollectRows(list, array, begin_row, num_rows, &rows)) return ARCCS_FAILED;
  uint32_t loaded = 0;
  ArcCS rc = ARCCS_OKAY;
  {
    // The inner block ends the Load, closing or rolling back its files, before the row count is
    // handed to the caller.
    Load load;
    rc = load.Run(ag, seg, rows, codepage, &loaded);
  }
  if (rc == ARCCS_OKAY && rows_loaded != nullptr) *rows_loaded = loaded;
  return rc;
}
