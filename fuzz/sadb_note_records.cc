// The note-file readers on arbitrary bytes: the input is read as a current-format note file
// and as an old-format one, every record the length words give decoded. Each walk must end
// in a result: no crash, no read outside the file, no record longer than the file.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "note_records.h"

namespace {

void Walk(std::span<const uint8_t> file, bool old_format) {
  size_t offset = 0;
  while (offset < file.size()) {
    std::span<const uint8_t> rec;
    if (vek::sadb::NextNoteRecord(file, old_format, &offset, &rec) != ARCCS_OKAY) return;
    if (offset > file.size() ||
        rec.size() < (old_format ? vek::sadb::kOldNoteFixed : vek::sadb::kNoteFixed))
      std::abort();
    vek::sadb::NoteRecord note;
    const ArcCS rc =
        old_format ? vek::sadb::DecodeOldNote(rec, &note) : vek::sadb::DecodeNote(rec, &note);
    if (rc != ARCCS_OKAY) continue;
    if (note.text.size() + note.image.size() > rec.size()) std::abort();
    if (old_format && vek::sadb::OldNoteDeletedAt(rec) + 2 > rec.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  Walk(file, false);
  Walk(file, true);
  return 0;
}
