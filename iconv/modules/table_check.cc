// The soundness check of a conversion table. The converters index a loaded table directly
// with the offsets it holds, so a file that was cut short, overwritten or made by another
// program must be refused before any converter sees it: every row a conversion can reach is
// checked here against the table's own size, once, at load time.

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "uctable.h"

namespace vek::iconv {
namespace {

class Checker {
 public:
  explicit Checker(std::span<const uint8_t> t) : t_(t) {}

  bool Check() {
    if (t_.size() < kComHeaderSize || Le32(At(kOffSize)) != t_.size()) return false;
    if (std::memcmp(At(kOffMagic), kMagic, sizeof kMagic) != 0) return false;
    switch (Le16(At(kOffClass))) {
      case kClassSbcs:
        return CheckSbcs();
      case kClassDbcs:
        return CheckDbcs();
      case kClassMbcs:
        return CheckMbcs();
      case kClassEbcdicStateful:
        return CheckEbcdicStateful();
      default:
        return false;
    }
  }

 private:
  const uint8_t* At(size_t off) const { return t_.data() + off; }
  uint16_t Field(size_t base, unsigned index) const { return Le16(At(base + 2 * index)); }
  // A row of `bytes` bytes at `words` x 4 lies inside the table.
  bool RowFits(uint32_t words, size_t bytes) const {
    return static_cast<size_t>(words) * 4 + bytes <= t_.size();
  }
  // All 256 rows from UCS-2 have `row_bytes` bytes each.
  bool U2MRowsFit(size_t row_bytes) const {
    for (unsigned h = 0; h < 256; ++h)
      if (!RowFits(Field(kOffU2M, h), row_bytes)) return false;
    return true;
  }

  bool CheckSbcs() const { return t_.size() >= kSbcsFixedSize && U2MRowsFit(256); }

  bool CheckDbcs() const {
    if (t_.size() < kDbcsFixedSize || !U2MRowsFit(512)) return false;
    // Entry 0 locates the single-byte row; every lead byte locates its own row.
    if (!RowFits(Field(kOffM2U, 0), 512)) return false;
    for (unsigned b = 0; b < 256; ++b)
      if (Field(kOffCodeLen, b) != 1 && !RowFits(Field(kOffM2U, b), 512)) return false;
    return true;
  }

  bool CheckEbcdicStateful() const {
    if (t_.size() < kEbcdicFixedSize || !U2MRowsFit(512)) return false;
    // In the double-byte state any byte but the shift bytes may start a code.
    for (unsigned b = 0; b < 256; ++b) {
      if (b == kShiftOut || b == kShiftIn) continue;
      if (!RowFits(Field(kOffM2U, b), 512)) return false;
    }
    return true;
  }

  bool CheckMbcs() {
    if (t_.size() < kDbcsFixedSize || !U2MRowsFit(1024)) return false;
    // Every entry from UCS-2 that writes a stem names one inside the table.
    std::set<uint16_t> rows_seen;
    for (unsigned h = 0; h < 256; ++h) {
      uint16_t words = Field(kOffU2M, h);
      if (!rows_seen.insert(words).second) continue;
      const size_t row = static_cast<size_t>(words) * 4;
      for (unsigned l = 0; l < 256; ++l) {
        uint16_t stem_index = Le16(At(row + 4 * l));
        uint16_t code = Le16(At(row + 4 * l + 2));
        if (code < 256 || stem_index == kNoCode) continue;
        size_t stem = kOffStems + kStemSize * stem_index;
        if (stem + kStemSize > t_.size()) return false;
        if (Le16(At(stem + kStemBytes)) > kStemBytes) return false;
      }
    }
    // Towards UCS-2: each first byte's code length, and the trie rows below it.
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t n = Field(kOffCodeLen, b);
      if (n == kNoCode || n == 1) continue;
      if (n == 0 || n > kMaxCodeLen) return false;
      if (!CheckTrie(Field(kOffM2U, b), n - 1)) return false;
    }
    return true;
  }

  // A trie row at `words` from which `levels` more bytes are read: each of its values is a
  // row one level down, except on the last level, where the values are characters.
  // Rows may be shared, so each (row, level) pair is checked once.
  bool CheckTrie(uint16_t words, unsigned levels) {
    std::vector<std::pair<uint16_t, unsigned>> work{{words, levels}};
    while (!work.empty()) {
      auto [w, lv] = work.back();
      work.pop_back();
      if (!trie_seen_.insert({w, lv}).second) continue;
      if (!RowFits(w, 4)) return false;
      const size_t row = static_cast<size_t>(w) * 4;
      const uint16_t n_slots = Le16(At(row));
      if (row + 4 + 2 * static_cast<size_t>(n_slots) > t_.size()) return false;
      if (lv == 1) continue;
      for (unsigned s = 0; s < n_slots; ++s) {
        uint16_t next = Le16(At(row + 4 + 2 * s));
        if (next != kNoCode) work.push_back({next, lv - 1});
      }
    }
    return true;
  }

  std::span<const uint8_t> t_;
  std::set<std::pair<uint16_t, unsigned>> trie_seen_;
};

}  // namespace

bool CheckUcTable(std::span<const uint8_t> table) { return Checker(table).Check(); }

}  // namespace vek::iconv
