// Fixed-length data files: a header, then record slots from the first multiple of the record
// length at or after the header.
#include <unistd.h>

#include <cstring>

#include "isam.h"
#include "pooled_file.h"

namespace vek::sadb::isam {

namespace {

// Appended records are written in runs of about this many bytes.
constexpr size_t kPendingFlush = 1 << 20;

// Rounds the header up to whole record lengths, so the first slot starts at this many times
// reclen. With the 128-byte header and reclen 100 it is (128 + 99) / 100 = 2, which puts the first
// slot at offset 200.
uint32_t BlockMultiplier(uint16_t reclen) { return (kHeaderSize + reclen - 1) / reclen; }

uint32_t Extension(const FileHeader& h) { return h.extsiz != 0 ? h.extsiz : kExtensionSize; }

}  // namespace

DataFile::DataFile(std::unique_ptr<PooledFile> file, const FileHeader& h, uint64_t size)
    : file_(std::move(file)), h_(h), committed_(h), committed_size_(size) {}

DataFile::~DataFile() {
  if (writable_) (void)Rollback();
}

uint32_t DataFile::block_multiplier() const { return BlockMultiplier(h_.reclen); }

Rc DataFile::Create(const std::string& path, uint16_t record_length,
                    std::unique_ptr<DataFile>* out) {
  if (record_length == 0 || record_length > 32767) return Rc::kArgument;
  std::unique_ptr<PooledFile> file;
  if (Rc rc = PooledFile::Open(path, true, true, &file); rc != Rc::kOk) return rc;
  FileHeader h;
  h.reclen = record_length;
  h.clstyp = 0;
  h.defrel = kDataDefrel;
  // numrec is the offset of the last byte in use, not a count; nument does the counting. In an
  // empty file it is the byte before the first slot, 199 for reclen 100.
  h.numrec = BlockMultiplier(record_length) * record_length - 1;
  h.phyrec = h.numrec;
  std::array<uint8_t, kHeaderSize> bytes;
  EncodeHeader(h, bytes);
  Rc rc = file->Write(0, bytes);
  if (rc == Rc::kOk) rc = file->Truncate(uint64_t{h.phyrec} + 1);
  if (rc != Rc::kOk) {
    ::unlink(path.c_str());
    return rc;
  }
  std::unique_ptr<DataFile> d(new DataFile(std::move(file), h, uint64_t{h.phyrec} + 1));
  d->writable_ = true;
  *out = std::move(d);
  return Rc::kOk;
}

Rc DataFile::Open(const std::string& path, bool writable, std::unique_ptr<DataFile>* out) {
  std::unique_ptr<PooledFile> file;
  if (Rc rc = PooledFile::Open(path, writable, false, &file); rc != Rc::kOk) return rc;
  std::array<uint8_t, kHeaderSize> bytes;
  if (Rc rc = file->Read(0, bytes); rc != Rc::kOk) return rc;
  const FileHeader h = DecodeHeader(bytes);
  if (h.verson != kFormatVersion) return Rc::kVersion;
  if (h.clstyp != 0 || h.reclen == 0 || h.reclen > 32767) return Rc::kCorrupt;
  const uint64_t first = uint64_t{BlockMultiplier(h.reclen)} * h.reclen;
  const uint64_t numrec = h.numrec;
  // The slots in use end at numrec, inside the file.
  if (numrec + 1 < first || (numrec + 1 - first) % h.reclen != 0) return Rc::kCorrupt;
  if (numrec + 1 > file->size() || h.phyrec < h.numrec) return Rc::kCorrupt;
  // With reclen 100 the first slot is at 200, so numrec 499 means (500 - 200) / 100 = 3 slots, and
  // nument may be at most 3.
  if (h.nument > (numrec + 1 - first) / h.reclen) return Rc::kCorrupt;
  const uint64_t size = file->size();
  std::unique_ptr<DataFile> d(new DataFile(std::move(file), h, size));
  d->writable_ = writable;
  *out = std::move(d);
  return Rc::kOk;
}

// Takes the head of the deleted chain if there is one, else a new slot past numrec. This changes
// h_, undo_ and pending_ but not the file; the caller fills the slot with WriteRecord, and until
// then a reused slot still carries its deleted mark.
Rc DataFile::NewRecord(uint32_t* pos) {
  if (!writable_) return Rc::kIo;
  const uint64_t first = uint64_t{block_multiplier()} * h_.reclen;
  if (h_.delstk != 0) {
    const uint32_t slot = h_.delstk;
    // A slot on the chain must lie in the committed part. One that is already in undo_ was taken
    // since the last commit, so meeting it again means the chain runs in a circle.
    if (slot < first || (slot - first) % h_.reclen != 0 ||
        uint64_t{slot} + h_.reclen - 1 > committed_.numrec || undo_.count(slot) != 0)
      return Rc::kCorrupt;
    std::vector<uint8_t> old(h_.reclen);
    if (Rc rc = file_->Read(slot, old); rc != Rc::kOk) return rc;
    // A deleted slot holds its mark in byte 0 and the position of the next deleted slot in bytes 1
    // to 4, hence the minimum of 5 bytes.
    if (old[0] != kDeletedMark || h_.reclen < 5) return Rc::kCorrupt;
    h_.delstk = GetLe32(old, 1);
    // The saved bytes let Rollback restore the slot, and the entry in undo_ is what permits
    // WriteRecord to overwrite it.
    undo_.emplace(slot, std::move(old));
    ++h_.nument;
    *pos = slot;
    return Rc::kOk;
  }
  const uint64_t at = uint64_t{h_.numrec} + 1;
  const uint64_t end = uint64_t{h_.numrec} + h_.reclen;
  if (end > UINT32_MAX) return Rc::kArgument;
  uint64_t phyrec = h_.phyrec;
  while (phyrec < end) phyrec += Extension(h_);
  if (phyrec > UINT32_MAX) phyrec = UINT32_MAX;
  // Appended slots follow one another without gaps, so one start offset places the whole run in
  // the file.
  if (pending_.empty()) pending_at_ = at;
  pending_.resize(pending_.size() + h_.reclen, 0);
  h_.numrec = static_cast<uint32_t>(end);
  h_.phyrec = static_cast<uint32_t>(phyrec);
  ++h_.nument;
  *pos = static_cast<uint32_t>(at);
  return Rc::kOk;
}

Rc DataFile::WriteRecord(uint32_t pos, std::span<const uint8_t> record) {
  if (!writable_) return Rc::kIo;
  if (record.size() != h_.reclen) return Rc::kMismatch;
  if (!pending_.empty() && pos >= pending_at_ &&
      pos + record.size() <= pending_at_ + pending_.size()) {
    std::memcpy(pending_.data() + (pos - pending_at_), record.data(), record.size());
    if (pending_.size() >= kPendingFlush) return FlushPending();
    return Rc::kOk;
  }
  const uint64_t first = uint64_t{block_multiplier()} * h_.reclen;
  const bool appended = pos > committed_.numrec && pos >= first && (pos - first) % h_.reclen == 0 &&
                        uint64_t{pos} + h_.reclen - 1 <= h_.numrec;
  // A committed record that was not taken from the deleted chain is refused, because undo_ has no
  // copy of it for Rollback to put back.
  if (undo_.count(pos) == 0 && !appended) return Rc::kArgument;
  return file_->Write(pos, record);
}

Rc DataFile::FlushPending() {
  if (pending_.empty()) return Rc::kOk;
  const Rc rc = file_->Write(pending_at_, pending_);
  // After a failed write the run stays in memory, so reads still find it and a later flush can try
  // again.
  if (rc == Rc::kOk) pending_.clear();
  return rc;
}

Rc DataFile::ReadRecord(uint32_t pos, std::span<uint8_t> out) {
  if (out.size() != h_.reclen) return Rc::kMismatch;
  const uint64_t first = uint64_t{block_multiplier()} * h_.reclen;
  if (pos < first || (pos - first) % h_.reclen != 0 || uint64_t{pos} + h_.reclen - 1 > h_.numrec)
    return Rc::kCorrupt;
  if (!pending_.empty() && pos >= pending_at_) {
    std::memcpy(out.data(), pending_.data() + (pos - pending_at_), out.size());
  } else if (Rc rc = file_->Read(pos, out); rc != Rc::kOk) {
    return rc;
  }
  return out[0] == kDeletedMark ? Rc::kDeleted : Rc::kOk;
}

Rc DataFile::ReadRecords(uint32_t pos, std::span<uint8_t> out) {
  if (h_.reclen == 0 || out.empty() || out.size() % h_.reclen != 0) return Rc::kMismatch;
  const uint64_t first = uint64_t{block_multiplier()} * h_.reclen;
  if (pos < first || (pos - first) % h_.reclen != 0 || uint64_t{pos} + out.size() - 1 > h_.numrec)
    return Rc::kCorrupt;
  // Once the range reaches into the unwritten run it is gathered slot by slot. Deleted slots do
  // not stop it: ReadRecord has copied their bytes by then, and the caller tells them by the mark,
  // as it must after the plain read below.
  if (!pending_.empty() && uint64_t{pos} + out.size() > pending_at_) {
    for (size_t at = 0; at < out.size(); at += h_.reclen)
      if (Rc rc = ReadRecord(static_cast<uint32_t>(pos + at), out.subspan(at, h_.reclen));
          rc != Rc::kOk && rc != Rc::kDeleted)
        return rc;
    return Rc::kOk;
  }
  return file_->Read(pos, out);
}

Rc DataFile::Commit() {
  if (!writable_) return Rc::kIo;
  if (Rc rc = FlushPending(); rc != Rc::kOk) return rc;
  if (file_->size() < uint64_t{h_.phyrec} + 1) {
    if (Rc rc = file_->Truncate(uint64_t{h_.phyrec} + 1); rc != Rc::kOk) return rc;
  }
  std::array<uint8_t, kHeaderSize> bytes;
  EncodeHeader(h_, bytes);
  // The header goes last: if an earlier step fails, the one on disk still has the old numrec, and
  // the appended records lie beyond it.
  if (Rc rc = file_->Write(0, bytes); rc != Rc::kOk) return rc;
  committed_ = h_;
  committed_size_ = file_->size();
  undo_.clear();
  return Rc::kOk;
}

Rc DataFile::Rollback() {
  if (!writable_) return Rc::kOk;
  Rc result = Rc::kOk;
  pending_.clear();
  for (const auto& [pos, bytes] : undo_)
    if (Rc rc = file_->Write(pos, bytes); rc != Rc::kOk) result = rc;
  undo_.clear();
  // Records flushed early past the old end: the space the old file had there was zeros.
  const uint64_t from = uint64_t{committed_.numrec} + 1;
  // With committed numrec 499 and a committed size of 1000, bytes 500 to 999 are zeroed here;
  // whatever lies from 1000 on is cut off by the Truncate below.
  const uint64_t to = std::min<uint64_t>(file_->size(), committed_size_);
  if (h_.numrec != committed_.numrec && to > from) {
    const std::vector<uint8_t> zeros(to - from, 0);
    if (Rc rc = file_->Write(from, zeros); rc != Rc::kOk) result = rc;
  }
  if (file_->size() != committed_size_) {
    if (Rc rc = file_->Truncate(committed_size_); rc != Rc::kOk) result = rc;
  }
  h_ = committed_;
  return result;
}

}  // namespace vek::sadb::isam
