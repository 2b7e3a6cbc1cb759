// The byte records of a local server's notes and named queries: current-format note records
// (big-endian, written here), old-format note records and query files (little-endian 32-bit,
// as the 32-bit target wrote them). Every reader checks each length against the record and
// the file it came from: a record that claims less than its fixed part or more than is there
// is refused with ARCCS_FAILED. Thread-safe: touches nothing but its arguments.
#ifndef VEK_SADB_NOTE_RECORDS_H_
#define VEK_SADB_NOTE_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"

namespace vek::sadb {

// The fixed parts: a current record without text and image, an old record without text, a
// query file without its definition.
inline constexpr uint32_t kNoteFixed = 232;
inline constexpr uint32_t kOldNoteFixed = 91;
inline constexpr uint32_t kQueryFixed = 77;
// The most of an old record's text that is kept.
inline constexpr uint32_t kOldNoteTextMax = 32700;

// A note as a record holds it. `ann`'s text_buf and image_buf are null; the text and image
// are in `text` (without its terminator; `has_text` false when the record has none) and
// `image`.
struct NoteRecord {
  ArcAnn ann{};
  bool has_text = false;
  std::string text;
  std::vector<uint8_t> image;
  bool deleted = false;
};

// The current-format record of `ann` (its text_buf and image_buf included) with the deleted
// flag.
std::vector<uint8_t> EncodeNote(const ArcAnn& ann, bool deleted);

// Where the deleted flag of a record lies, from the record's start: fixed for the current
// format; after the text for the old one (the record must have been read by NextNoteRecord).
inline constexpr size_t kNoteDeletedAt = 6;
size_t OldNoteDeletedAt(std::span<const uint8_t> record);

// The record at `*offset` of the note file `file` (current or old format) into `record`,
// `*offset` moved past it. ARCCS_FAILED when its length word is cut off, is shorter than the
// fixed part, or runs past the end of the file.
ArcCS NextNoteRecord(std::span<const uint8_t> file, bool old_format, size_t* offset,
                     std::span<const uint8_t>* record);

// A record that NextNoteRecord delivered, into `out`. ARCCS_FAILED when its text or image
// length runs past the record.
ArcCS DecodeNote(std::span<const uint8_t> record, NoteRecord* out);
ArcCS DecodeOldNote(std::span<const uint8_t> record, NoteRecord* out);

// A query file of `nq` (its buf, without a terminator when null, as an empty definition).
std::vector<uint8_t> EncodeQuery(const ArcNamedQuery& nq);
// A whole query file into `nq` (buf null, migr_srvr null) and `definition` (without its
// terminator). ARCCS_FAILED when the record length is shorter than the fixed part or runs
// past the file, or the definition runs past the record.
ArcCS DecodeQuery(std::span<const uint8_t> file, ArcNamedQuery* nq, std::string* definition);

}  // namespace vek::sadb

#endif  // VEK_SADB_NOTE_RECORDS_H_
