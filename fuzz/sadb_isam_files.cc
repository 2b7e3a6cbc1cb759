// Opens data and index files of arbitrary bytes and walks them: every record slot the data
// file's header claims, and every member's keys from both ends and from a value taken from
// the input. Each call must end in a result code: no crash, no read outside the files. The
// input is a 4-byte little-endian length, that many bytes of data file, then the index file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "isam.h"
#include "scratch_dir.h"

namespace {

using namespace vek::sadb::isam;

constexpr int kMaxSteps = 5000;

bool Put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void Walk(IndexFile& x, int member, std::vector<uint8_t>& value) {
  KeyCursor c;
  int steps = 0;
  for (Rc rc = x.Find(member, Seek::kFirst, {}, &c); rc == Rc::kOk && steps < kMaxSteps; ++steps)
    rc = x.Next(member, &c);
  steps = 0;
  for (Rc rc = x.Find(member, Seek::kLast, {}, &c); rc == Rc::kOk && steps < kMaxSteps; ++steps)
    rc = x.Prev(member, &c);
  value.resize(x.key_length(member) - kKeySuffix);
  for (Seek how : {Seek::kGreater, Seek::kGreaterEqual, Seek::kLessEqual, Seek::kLess}) {
    if (x.Find(member, how, value, &c) == Rc::kOk) {
      (void)x.Next(member, &c);
      (void)x.Prev(member, &c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vektest::ScratchDir dir("vek_fuzz_isam_");
  if (!dir.ok() || size < 4) return 0;
  const uint32_t split = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
  data += 4;
  size -= 4;
  const size_t dat_size = split < size ? split : size;
  const std::string dat = dir.File("f.dat"), ind = dir.File("f.ind");
  if (!Put(dat, data, dat_size) || !Put(ind, data + dat_size, size - dat_size)) return 0;

  std::unique_ptr<DataFile> d;
  if (DataFile::Open(dat, false, &d) == Rc::kOk) {
    std::vector<uint8_t> rec(d->record_length());
    const uint64_t slots = d->numrec() / d->record_length() + 2;
    for (uint64_t n = 0; n < slots && n < kMaxSteps; ++n)
      (void)d->ReadRecord(static_cast<uint32_t>(d->RecordPosition(static_cast<uint32_t>(n))), rec);
    (void)d->ReadRecord(0, rec);
    (void)d->ReadRecord(d->numrec(), rec);
  }
  std::unique_ptr<IndexFile> x;
  if (IndexFile::Open(ind, false, &x) == Rc::kOk) {
    std::vector<uint8_t> value(data + dat_size, data + size);
    for (int m = 0; m < x->members(); ++m) Walk(*x, m, value);
  }
  return 0;
}
