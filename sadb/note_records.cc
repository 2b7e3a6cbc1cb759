// The note and named-query records, field by field.
#include "note_records.h"

#include <algorithm>
#include <cstring>

#include "arcbigendian.h"

namespace vek::sadb {
namespace {

// The top byte is cast before its shift because a byte promotes to int, where 0x80 or more shifted
// by 24 would not fit. No length is checked: the caller must have four bytes at `p`.
uint32_t GetLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint64_t GetLe64(const uint8_t* p) {
  return GetLe32(p) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32);
}
void PutLe32(uint32_t v, std::vector<uint8_t>* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the low `bytes` bytes of `v`, highest first, and drops the rest: 232 in four bytes
// becomes 00 00 00 E8.
void PutBe(uint64_t v, int bytes, std::vector<uint8_t>* out) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A text field of `width` bytes, zero-filled, its last byte always zero.
void PutText(const char* text, size_t cap, size_t width, std::vector<uint8_t>* out) {
  // `cap` keeps the scan inside the source array even when it has no terminator; `width - 1`
  // leaves room for the closing zero, so `width` must be at least 1.
  const size_t n = std::min(strnlen(text, cap), width - 1);
  out->insert(out->end(), text, text + n);
  out->insert(out->end(), width - n, 0);
}
template <size_t N>
void GetText(const uint8_t* p, size_t width, char (&dst)[N]) {
  // Cuts to the destination and terminates it there, so a stored field without a zero byte still
  // yields a proper string.
  const size_t n = std::min(width, N - 1);
  std::memcpy(dst, p, n);
  dst[n] = '\0';
}

}  // namespace

std::vector<uint8_t> EncodeNote(const ArcAnn& ann, bool deleted) {
  // The length counts the terminator, so a null text gives 0 and an empty one 1; DecodeNote tells
  // them apart by this.
  const uint32_t t =
      ann.text_buf != nullptr ? static_cast<uint32_t>(std::strlen(ann.text_buf)) + 1 : 0;
  const uint32_t m = ann.image_buf != nullptr ? ann.image_buf_size : 0;
  std::vector<uint8_t> out;
  out.reserve(kNoteFixed + t + m);
  // The total comes first so that NextNoteRecord can step over the record: text "hello" without an
  // image gives 232 + 6 + 0 = 238. The order and widths below must match the offsets in
  // DecodeNote.
  PutBe(kNoteFixed + t + m, 4, &out);
  PutBe(2, 2, &out);  // format version
  PutBe(deleted ? 1 : 0, 2, &out);
  PutBe(static_cast<uint32_t>(ann.id), 4, &out);
  PutText(ann.userid, sizeof ann.userid, 129, &out);
  PutBe(ann.type, 4, &out);
  PutBe(static_cast<uint64_t>(ann.time_stamp), 8, &out);
  PutBe(ann.page, 4, &out);
  PutBe(static_cast<uint32_t>(ann.x_off), 4, &out);
  PutBe(static_cast<uint32_t>(ann.y_off), 4, &out);
  out.insert(out.end(), ann.reserved, ann.reserved + sizeof ann.reserved);
  PutText(ann.table_name, sizeof ann.table_name, 19, &out);
  PutBe(static_cast<uint64_t>(ann.doc_exp_date), 8, &out);
  PutBe(t, 4, &out);
  if (t > 0) out.insert(out.end(), ann.text_buf, ann.text_buf + t);
  PutBe(m, 4, &out);
  if (m > 0) out.insert(out.end(), ann.image_buf, ann.image_buf + m);
  return out;
}

ArcCS NextNoteRecord(std::span<const uint8_t> file, bool old_format, size_t* offset,
                     std::span<const uint8_t>* record) {
  // Testing the offset first keeps the subtraction from wrapping. The exact end of the file fails
  // too, so callers must stop by their record count.
  if (*offset > file.size() || file.size() - *offset < 4) return ARCCS_FAILED;
  const uint8_t* p = file.data() + *offset;
  const uint32_t length = old_format ? GetLe32(p) : ArcXDR_GetUnsignedInt(p);
  // The minimum also guarantees that the offset moves forward. `*record` is a view into `file` and
  // must not outlive its bytes.
  if (length < (old_format ? kOldNoteFixed : kNoteFixed)) return ARCCS_FAILED;
  if (length > file.size() - *offset) return ARCCS_FAILED;
  *record = file.subspan(*offset, length);
  *offset += length;
  return ARCCS_OKAY;
}

ArcCS DecodeNote(std::span<const uint8_t> rec, NoteRecord* out) {
  if (rec.size() < kNoteFixed) return ARCCS_FAILED;
  const uint8_t* p = rec.data();
  const uint32_t t = ArcXDR_GetUnsignedInt(p + 224);
  // Must precede the read of the image length, which lies behind the text. In a record of 238
  // bytes, a text length of 6 puts it at 234, its last possible place.
  if (t > rec.size() - kNoteFixed) return ARCCS_FAILED;
  const uint32_t m = ArcXDR_GetUnsignedInt(p + 228 + t);
  if (m > rec.size() - kNoteFixed - t) return ARCCS_FAILED;
  *out = NoteRecord{};
  ArcAnn& a = out->ann;
  out->deleted = ArcXDR_GetUnsignedShort(p + 6) != 0;
  a.id = ArcXDR_GetInt(p + 8);
  GetText(p + 12, 129, a.userid);
  a.type = ArcXDR_GetUnsignedInt(p + 141);
  a.time_stamp = ArcXDR_GetBigInt(p + 145);
  a.page = ArcXDR_GetUnsignedInt(p + 153);
  a.x_off = ArcXDR_GetInt(p + 157);
  a.y_off = ArcXDR_GetInt(p + 161);
  std::memcpy(a.reserved, p + 165, sizeof a.reserved);
  GetText(p + 197, 19, a.table_name);
  a.doc_exp_date = ArcXDR_GetBigInt(p + 216);
  out->has_text = t > 0;
  const char* text = reinterpret_cast<const char*>(p + 228);
  out->text.assign(text, strnlen(text, t));
  out->image.assign(p + 232 + t, p + 232 + t + m);
  return ARCCS_OKAY;
}

size_t OldNoteDeletedAt(std::span<const uint8_t> rec) {
  // The limit keeps the two-byte flag inside the record: 101 bytes with a text of 10 put it at 99.
  // A record under 91 bytes would make the subtraction wrap.
  return 89 + std::min<size_t>(GetLe32(rec.data() + 85), rec.size() - kOldNoteFixed);
}

ArcCS DecodeOldNote(std::span<const uint8_t> rec, NoteRecord* out) {
  if (rec.size() < kOldNoteFixed) return ARCCS_FAILED;
  const uint8_t* p = rec.data();
  const uint32_t n = GetLe32(p + 85);
  if (n > rec.size() - kOldNoteFixed) return ARCCS_FAILED;
  *out = NoteRecord{};
  ArcAnn& a = out->ann;
  a.id = static_cast<ArcId>(GetLe32(p + 4));
  GetText(p + 8, 21, a.userid);
  a.type = GetLe32(p + 29);
  a.time_stamp = static_cast<ArcDateType>(GetLe64(p + 33));
  a.page = GetLe32(p + 41);
  a.x_off = static_cast<int32_t>(GetLe32(p + 45));
  a.y_off = static_cast<int32_t>(GetLe32(p + 49));
  std::memcpy(a.reserved, p + 53, sizeof a.reserved);
  const char* text = reinterpret_cast<const char*>(p + 89);
  out->has_text = true;
  // Only the kept text is cut. The flag is found by the full length: with 40000 bytes of text, at
  // most 32700 are kept and the flag is read at 40089.
  out->text.assign(text, strnlen(text, std::min(n, kOldNoteTextMax)));
  out->deleted = GetLe16(p + 89 + n) != 0;
  return ARCCS_OKAY;
}

std::vector<uint8_t> EncodeQuery(const ArcNamedQuery& nq) {
  const char* def = nq.buf != nullptr ? nq.buf : "";
  // Counts the terminator, so a null or empty definition still takes one byte and the file is 78
  // bytes long.
  const uint32_t d = static_cast<uint32_t>(std::strlen(def)) + 1;
  std::vector<uint8_t> out;
  out.reserve(kQueryFixed + d);
  PutLe32(kQueryFixed + d, &out);
  PutLe32(static_cast<uint32_t>(nq.id), &out);
  PutLe32(static_cast<uint32_t>(nq.fid), &out);
  PutText(nq.name, sizeof nq.name, 61, &out);
  PutLe32(d, &out);
  out.insert(out.end(), def, def + d);
  return out;
}

ArcCS DecodeQuery(std::span<const uint8_t> file, ArcNamedQuery* nq, std::string* definition) {
  if (file.size() < kQueryFixed) return ARCCS_FAILED;
  const uint8_t* p = file.data();
  const uint32_t length = GetLe32(p);
  // Bytes after the record's own length are tolerated and ignored; the definition is then held to
  // that length, not to the file's. Both outputs stay untouched until all checks have passed.
  if (length < kQueryFixed || length > file.size()) return ARCCS_FAILED;
  const uint32_t d = GetLe32(p + 73);
  if (d > length - kQueryFixed) return ARCCS_FAILED;
  *nq = ArcNamedQuery{};
  nq->id = static_cast<ArcId>(GetLe32(p + 4));
  nq->fid = static_cast<ArcFid>(GetLe32(p + 8));
  GetText(p + 12, 61, nq->name);
  const char* def = reinterpret_cast<const char*>(p + kQueryFixed);
  definition->assign(def, strnlen(def, d));
  return ARCCS_OKAY;
}

}  // namespace vek::sadb
