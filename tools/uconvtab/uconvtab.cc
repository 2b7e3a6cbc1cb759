// uconvtab: writes the conversion table files of the code-page engine from ICU's converter
// data. For each line of the code-page list (code page, code-set name, ICU converter,
// class) it asks ICU how every UCS-2 unit and every byte sequence converts, with ICU's
// default settings and its stop callbacks, and writes what ICU answered as a table file
// named after the code set. So a table converts exactly as ICU does for every character it
// can hold.
//
// A converter named "<name>.ucm" is one that ICU's packaged data lacks: ICU's makeconv has
// compiled the mapping file of that name into "<name>.cnv" in the converter directory, and
// ICU reads it from there (ucnv_openPackage), with the same rules for round-trip and
// fallback mappings as for its own converters.
//
// Usage: uconvtab <code-page list> <output directory> [<converter directory>]

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Table layout (the reader is iconv/modules/uctable.h).
constexpr size_t kOffU2M = 628;
constexpr size_t kOffM2U = 1140;
constexpr size_t kOffCodeLen = 1652;
constexpr size_t kOffStems = 2164;
constexpr uint16_t kNoCode = 0xFFFF;
constexpr uint8_t kShiftOut = 0x0E, kShiftIn = 0x0F;

struct Page {
  uint32_t cp = 0;
  std::string cs_name, icu_name, cls;
};

std::vector<Page> ReadList(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Page> pages;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Page p;
    if (!(fields >> p.cp >> p.cs_name >> p.icu_name >> p.cls))
      throw std::runtime_error("bad line in " + path + ": " + line);
    pages.push_back(p);
  }
  return pages;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// One ICU converter, asked one character at a time.
class Icu {
 public:
  enum Probe { kChar, kPartial, kIllegal, kUnassigned };

  Icu(const std::string& name, const std::string& cnv_dir) {
    UErrorCode err = U_ZERO_ERROR;
    const std::string ucm = ".ucm";
    if (name.size() > ucm.size() && name.compare(name.size() - ucm.size(), ucm.size(), ucm) == 0) {
      if (cnv_dir.empty()) throw std::runtime_error("no converter directory for " + name);
      const std::string stem = name.substr(0, name.size() - ucm.size());
      cnv_.reset(ucnv_openPackage(cnv_dir.c_str(), stem.c_str(), &err));
      if (U_FAILURE(err)) throw std::runtime_error("no compiled " + stem + " in " + cnv_dir);
    } else {
      cnv_.reset(ucnv_open(name.c_str(), &err));
      if (U_FAILURE(err)) throw std::runtime_error("ICU does not know " + name);
    }
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setToUCallBack(cnv_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }

  // The bytes of one unit as a whole text (a stateful page closes with its shift-in);
  // empty when ICU has none.
  std::string FromUnit(uint16_t u) {
    ucnv_resetFromUnicode(cnv_.get());
    const UChar src[1] = {static_cast<UChar>(u)};
    const UChar* s = src;
    char out[64];
    char* t = out;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv_.get(), &t, out + sizeof out, &s, src + 1, nullptr, true, &err);
    if (U_FAILURE(err)) return {};
    return std::string(out, static_cast<size_t>(t - out));
  }

  // How ICU reads the bytes as a whole text: one character (in `*u`), the beginning of a
  // longer code, an illegal sequence, or a code without a character (or one that needs
  // more than one unit).
  Probe ToUnit(const uint8_t* bytes, size_t n, uint16_t* u) {
    ucnv_resetToUnicode(cnv_.get());
    const char* s = reinterpret_cast<const char*>(bytes);
    UChar out[8];
    UChar* t = out;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv_.get(), &t, out + 8, &s, s + n, nullptr, true, &err);
    if (err == U_TRUNCATED_CHAR_FOUND) return kPartial;
    if (err == U_INVALID_CHAR_FOUND) return kUnassigned;
    if (U_FAILURE(err)) return kIllegal;
    if (t - out != 1) {
      if (t - out > 1) ++unrepresentable_;
      return t == out ? kIllegal : kUnassigned;
    }
    *u = out[0];
    return kChar;
  }

  std::string SubChars() {
    char sub[32];
    int8_t len = sizeof sub;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_getSubstChars(cnv_.get(), sub, &len, &err);
    if (U_FAILURE(err) || std::memchr(sub, 0, static_cast<size_t>(len)) != nullptr) return {};
    return std::string(sub, static_cast<size_t>(len));
  }

  std::string CanonicalName() {
    UErrorCode err = U_ZERO_ERROR;
    return ucnv_getName(cnv_.get(), &err);
  }

  // ICU mappings the table format cannot hold (noted, never written wrong).
  int unrepresentable_ = 0;

 private:
  std::unique_ptr<UConverter, ConverterCloser> cnv_;
};

bool IsSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDFFF; }

// A table under construction: the fixed part first, rows appended behind it, identical
// rows stored once.
class Table {
 public:
  Table(size_t fixed_size, uint16_t uconv_class) : t_(fixed_size, 0) { Put16(78, uconv_class); }

  void Put16(size_t off, uint16_t v) {
    t_[off] = static_cast<uint8_t>(v);
    t_[off + 1] = static_cast<uint8_t>(v >> 8);
  }
  void PutBytes(size_t off, const std::string& s) { std::memcpy(&t_[off], s.data(), s.size()); }

  // Appends a row (padded to a word) and answers its offset in words.
  uint16_t Row(const std::vector<uint8_t>& row) {
    const std::string key(row.begin(), row.end());
    auto it = rows_.find(key);
    if (it != rows_.end()) return it->second;
    while (t_.size() % 4 != 0) t_.push_back(0);
    const size_t words = t_.size() / 4;
    if (words > 0xFFFE) throw std::runtime_error("table too large for 16-bit row offsets");
    t_.insert(t_.end(), row.begin(), row.end());
    rows_.emplace(key, static_cast<uint16_t>(words));
    return static_cast<uint16_t>(words);
  }

  std::vector<uint8_t> Finish(const std::string& cs_name, const std::string& icu_name,
                              const std::string& subchar) {
    while (t_.size() % 4 != 0) t_.push_back(0);
    const uint32_t size = static_cast<uint32_t>(t_.size());
    for (int k = 0; k < 4; ++k) t_[k] = static_cast<uint8_t>(size >> (8 * k));
    t_[4] = 0xFE;  // byte-order mark 0xFFFE, version 1, release 0
    t_[5] = 0xFF;
    t_[6] = 1;
    t_[7] = 0;
    const std::string text = ("from ICU " + icu_name).substr(0, 69);
    PutBytes(8, text);
    Put16(80, 0x001A);
    PutBytes(82, subchar.substr(0, 31));
    PutBytes(114, cs_name.substr(0, 256));
    return std::move(t_);
  }

 private:
  std::vector<uint8_t> t_;
  std::unordered_map<std::string, uint16_t> rows_;  // row bytes to their offset
};

void Put16(std::vector<uint8_t>& row, size_t index, uint16_t v) {
  row[2 * index] = static_cast<uint8_t>(v);
  row[2 * index + 1] = static_cast<uint8_t>(v >> 8);
}

// Rows from UCS-2 of two-byte entries (the output bytes in order), shared by the double-byte
// and stateful classes. `code` gives each unit's entry.
template <typename CodeOf>
void DbcsU2MRows(Table& table, CodeOf code) {
  for (unsigned h = 0; h < 256; ++h) {
    std::vector<uint8_t> row(512);
    for (unsigned l = 0; l < 256; ++l) {
      const uint16_t e = code(h << 8 | l);
      row[2 * l] = static_cast<uint8_t>(e >> 8);
      row[2 * l + 1] = static_cast<uint8_t>(e);
    }
    table.Put16(kOffU2M + 2 * h, table.Row(row));
  }
}

std::vector<uint8_t> BuildSbcs(Icu& icu, const Page& page) {
  Table table(1656, 1);
  std::array<uint16_t, 256> m2u;
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    uint16_t u;
    m2u[b] = icu.ToUnit(&byte, 1, &u) == Icu::kChar ? u : kNoCode;
    table.Put16(kOffM2U + 2 * b, m2u[b]);
  }
  std::vector<int> u2m(0x10000, -1);
  std::array<int, 256> mappers{};
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (IsSurrogate(u)) continue;
    const std::string bytes = icu.FromUnit(static_cast<uint16_t>(u));
    if (bytes.size() == 1) {
      u2m[u] = static_cast<uint8_t>(bytes[0]);
      ++mappers[static_cast<uint8_t>(bytes[0])];
    } else if (!bytes.empty()) {
      ++icu.unrepresentable_;
    }
  }
  // The byte that marks "no byte" in the rows: one that exactly one character (undef_uni)
  // legitimately has, preferring the page's substitution byte, or else one no character has.
  int undef_char = -1;
  const std::string sub = icu.SubChars();
  if (sub.size() == 1 && mappers[static_cast<uint8_t>(sub[0])] == 1)
    undef_char = static_cast<uint8_t>(sub[0]);
  for (int b = 0; b < 256 && undef_char < 0; ++b)
    if (mappers[b] == 0) undef_char = b;
  for (int b = 0; b < 256 && undef_char < 0; ++b)
    if (mappers[b] == 1) undef_char = b;
  if (undef_char < 0) throw std::runtime_error("no byte can mark unmapped characters");
  uint16_t undef_uni = 0;
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (u2m[u] == undef_char) {
      undef_uni = static_cast<uint16_t>(u);
      break;
    }
    if (mappers[undef_char] == 0 && u2m[u] >= 0) {
      undef_uni = static_cast<uint16_t>(u);  // any mapped character: it never meets the mark
      break;
    }
  }
  table.Put16(1652, undef_uni);
  for (unsigned h = 0; h < 256; ++h) {
    std::vector<uint8_t> row(256);
    for (unsigned l = 0; l < 256; ++l) {
      const int b = u2m[h << 8 | l];
      row[l] = static_cast<uint8_t>(b >= 0 ? b : undef_char);
    }
    table.Put16(kOffU2M + 2 * h, table.Row(row));
  }
  std::vector<uint8_t> t = table.Finish(page.cs_name, icu.CanonicalName(), sub);
  t[1654] = static_cast<uint8_t>(undef_char);
  return t;
}

// The entry from UCS-2 of a page with one- and two-byte codes.
uint16_t DbcsCode(Icu& icu, uint16_t u) {
  if (IsSurrogate(u)) return kNoCode;
  const std::string bytes = icu.FromUnit(u);
  if (bytes.size() == 1) return static_cast<uint8_t>(bytes[0]);
  if (bytes.size() == 2 && bytes[0] != 0 && bytes != "\xFF\xFF")
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 |
                                 static_cast<uint8_t>(bytes[1]));
  if (!bytes.empty()) ++icu.unrepresentable_;
  return kNoCode;
}

std::vector<uint8_t> BuildDbcs(Icu& icu, const Page& page) {
  Table table(kOffStems, 2);
  DbcsU2MRows(table, [&](unsigned u) { return DbcsCode(icu, static_cast<uint16_t>(u)); });
  std::vector<uint8_t> single(512);
  std::array<bool, 256> lead{};
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    uint16_t u = kNoCode;
    const Icu::Probe p = icu.ToUnit(&byte, 1, &u);
    lead[b] = p == Icu::kPartial;
    Put16(single, b, p == Icu::kChar ? u : kNoCode);
    table.Put16(kOffCodeLen + 2 * b, lead[b] ? 2 : 1);
  }
  const uint16_t single_row = table.Row(single);
  std::vector<uint8_t> lead0_row;
  for (unsigned b = 0; b < 256; ++b) {
    table.Put16(kOffM2U + 2 * b, single_row);
    if (!lead[b]) continue;
    std::vector<uint8_t> row(512);
    for (unsigned c = 0; c < 256; ++c) {
      const uint8_t pair[2] = {static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
      uint16_t u = kNoCode;
      Put16(row, c, icu.ToUnit(pair, 2, &u) == Icu::kChar ? u : kNoCode);
    }
    table.Put16(kOffM2U + 2 * b, table.Row(row));
    if (b == 0) lead0_row = row;
  }
  // Entry 0 serves both the single bytes and the codes led by 0x00: a page may have one
  // kind, or both when they read alike.
  if (lead[0]) {
    const bool any_single = std::find(lead.begin(), lead.end(), false) != lead.end();
    if (any_single && lead0_row != single)
      throw std::runtime_error("0x00 leads codes and single bytes exist");
  }
  return table.Finish(page.cs_name, icu.CanonicalName(), icu.SubChars());
}

// Multi-byte pages: codes towards UCS-2 form a trie below each first byte.
class MbcsBuilder {
 public:
  MbcsBuilder(Icu& icu, const Page& page) : icu_(icu), page_(page) {}

  std::vector<uint8_t> Build() {
    // From UCS-2: each code is a stem (its leading bytes) and its last two bytes.
    std::vector<std::array<uint16_t, 2>> entries(0x10000, {kNoCode, kNoCode});
    std::map<std::string, uint16_t> stem_index;
    std::vector<std::string> stems;
    for (unsigned u = 0; u < 0x10000; ++u) {
      if (IsSurrogate(u)) continue;
      const std::string bytes = icu_.FromUnit(static_cast<uint16_t>(u));
      if (bytes.empty()) continue;
      if (bytes.size() == 1) {
        entries[u] = {0, static_cast<uint8_t>(bytes[0])};
        continue;
      }
      if (bytes.size() > 32 || bytes[bytes.size() - 2] == 0) {
        ++icu_.unrepresentable_;
        continue;
      }
      const std::string stem = bytes.substr(0, bytes.size() - 2);
      if (stems.size() >= kNoCode && stem_index.count(stem) == 0)
        throw std::runtime_error("more stems than a 16-bit index holds");
      auto [it, added] = stem_index.emplace(stem, static_cast<uint16_t>(stems.size()));
      if (added) stems.push_back(stem);
      const uint16_t code =
          static_cast<uint16_t>(static_cast<uint8_t>(bytes[bytes.size() - 2]) << 8 |
                                static_cast<uint8_t>(bytes[bytes.size() - 1]));
      entries[u] = {it->second, code};
    }
    Table table(kOffStems + 32 * stems.size(), 3);
    table_ = &table;
    for (size_t i = 0; i < stems.size(); ++i) {
      table.PutBytes(kOffStems + 32 * i, stems[i]);
      table.Put16(kOffStems + 32 * i + 30, static_cast<uint16_t>(stems[i].size()));
    }
    for (unsigned h = 0; h < 256; ++h) {
      std::vector<uint8_t> row(1024);
      for (unsigned l = 0; l < 256; ++l) {
        Put16(row, 2 * l, entries[h << 8 | l][0]);
        Put16(row, 2 * l + 1, entries[h << 8 | l][1]);
      }
      table.Put16(kOffU2M + 2 * h, table.Row(row));
    }
    // Towards UCS-2.
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      uint16_t u = kNoCode;
      switch (icu_.ToUnit(&byte, 1, &u)) {
        case Icu::kChar:
          table.Put16(kOffCodeLen + 2 * b, 1);
          table.Put16(kOffM2U + 2 * b, u);
          break;
        case Icu::kUnassigned:
          table.Put16(kOffCodeLen + 2 * b, 1);
          table.Put16(kOffM2U + 2 * b, kNoCode);
          break;
        case Icu::kIllegal:
          table.Put16(kOffCodeLen + 2 * b, kNoCode);
          table.Put16(kOffM2U + 2 * b, kNoCode);
          break;
        case Icu::kPartial: {
          const std::string prefix(1, static_cast<char>(b));
          const size_t len = CodeLength(prefix);
          table.Put16(kOffCodeLen + 2 * b, static_cast<uint16_t>(len));
          table.Put16(kOffM2U + 2 * b, TrieRow(prefix, len));
          break;
        }
      }
    }
    return table.Finish(page_.cs_name, icu_.CanonicalName(), icu_.SubChars());
  }

 private:
  Icu::Probe Probe(const std::string& bytes, uint16_t* u) {
    return icu_.ToUnit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), u);
  }

  // The length of the codes that begin with `prefix` (the longest one ICU reads).
  size_t CodeLength(const std::string& prefix) {
    size_t longest = prefix.size();
    for (unsigned c = 0; c < 256; ++c) {
      std::string next = prefix + static_cast<char>(c);
      uint16_t u;
      const Icu::Probe p = Probe(next, &u);
      if (p == Icu::kChar || p == Icu::kUnassigned) longest = std::max(longest, next.size());
      if (p == Icu::kPartial) {
        if (next.size() >= 32) throw std::runtime_error("code longer than 32 bytes");
        longest = std::max(longest, CodeLength(next));
      }
    }
    return longest;
  }

  // The trie row for the bytes after `prefix`, in codes of `len` bytes.
  uint16_t TrieRow(const std::string& prefix, size_t len) {
    const bool last = prefix.size() + 1 == len;
    std::vector<uint16_t> values(256, kNoCode);
    for (unsigned c = 0; c < 256; ++c) {
      std::string next = prefix + static_cast<char>(c);
      uint16_t u = kNoCode;
      const Icu::Probe p = Probe(next, &u);
      if (last) {
        if (p == Icu::kChar) values[c] = u;
        if (p == Icu::kPartial) ++icu_.unrepresentable_;
      } else if (p == Icu::kPartial) {
        values[c] = TrieRow(next, len);
      } else if (p == Icu::kChar) {
        ++icu_.unrepresentable_;  // shorter than the other codes of its first byte
      }
    }
    unsigned lo = 0, hi = 256;
    while (lo < 256 && values[lo] == kNoCode) ++lo;
    while (hi > lo && values[hi - 1] == kNoCode) --hi;
    const unsigned n_slots = hi - lo;
    std::vector<uint8_t> row(4 + 2 * n_slots);
    Put16(row, 0, static_cast<uint16_t>(n_slots));
    Put16(row, 1, static_cast<uint16_t>(n_slots == 0 ? 0 : lo));
    for (unsigned s = 0; s < n_slots; ++s) Put16(row, 2 + s, values[lo + s]);
    return table_->Row(row);
  }

  Icu& icu_;
  const Page& page_;
  Table* table_ = nullptr;
};

std::vector<uint8_t> BuildEbcdicStateful(Icu& icu, const Page& page) {
  Table table(kOffCodeLen, 4);
  DbcsU2MRows(table, [&](unsigned u) -> uint16_t {
    if (IsSurrogate(u)) return kNoCode;
    const std::string b = icu.FromUnit(static_cast<uint16_t>(u));
    if (b.size() == 1 && b[0] != kShiftOut && b[0] != kShiftIn) return static_cast<uint8_t>(b[0]);
    if (b.size() == 4 && b[0] == kShiftOut && b[3] == kShiftIn && b[1] != 0)
      return static_cast<uint16_t>(static_cast<uint8_t>(b[1]) << 8 | static_cast<uint8_t>(b[2]));
    if (!b.empty()) ++icu.unrepresentable_;
    return kNoCode;
  });
  std::vector<uint8_t> single(512);
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    uint16_t u = kNoCode;
    const bool ok = b != kShiftOut && b != kShiftIn && icu.ToUnit(&byte, 1, &u) == Icu::kChar;
    Put16(single, b, ok ? u : kNoCode);
  }
  table.Put16(kOffM2U, table.Row(single));
  for (unsigned b = 1; b < 256; ++b) {
    std::vector<uint8_t> row(512);
    for (unsigned c = 0; c < 256; ++c) {
      const uint8_t text[4] = {kShiftOut, static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                               kShiftIn};
      uint16_t u = kNoCode;
      const bool ok = b != kShiftOut && b != kShiftIn && icu.ToUnit(text, 4, &u) == Icu::kChar;
      Put16(row, c, ok ? u : kNoCode);
    }
    table.Put16(kOffM2U + 2 * b, table.Row(row));
  }
  return table.Finish(page.cs_name, icu.CanonicalName(), icu.SubChars());
}

std::vector<uint8_t> Build(const Page& page, const std::string& cnv_dir, int* unrepresentable) {
  Icu icu(page.icu_name, cnv_dir);
  std::vector<uint8_t> t;
  if (page.cls == "sbcs") {
    t = BuildSbcs(icu, page);
  } else if (page.cls == "dbcs") {
    t = BuildDbcs(icu, page);
  } else if (page.cls == "mbcs") {
    t = MbcsBuilder(icu, page).Build();
  } else if (page.cls == "stateful") {
    t = BuildEbcdicStateful(icu, page);
  } else {
    throw std::runtime_error("unknown class " + page.cls);
  }
  *unrepresentable = icu.unrepresentable_;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: uconvtab <code-page list> <output directory> [<converter directory>]\n");
    return 2;
  }
  int failures = 0;
  try {
    const std::vector<Page> pages = ReadList(argv[1]);
    const std::filesystem::path dir = argv[2];
    const std::string cnv_dir = argc == 4 ? argv[3] : "";
    std::filesystem::create_directories(dir);
    for (const Page& page : pages) {
      try {
        int unrepresentable = 0;
        const std::vector<uint8_t> t = Build(page, cnv_dir, &unrepresentable);
        const std::filesystem::path file = dir / page.cs_name;
        const std::filesystem::path tmp = dir / (page.cs_name + ".tmp");
        {
          std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(t.data()),
                    static_cast<std::streamsize>(t.size()));
          if (!out) throw std::runtime_error("cannot write " + tmp.string());
        }
        std::filesystem::rename(tmp, file);
        if (unrepresentable > 0)
          std::fprintf(stderr,
                       "uconvtab: %s: %d ICU mappings need more than one unit or a "
                       "longer code and were left out\n",
                       page.cs_name.c_str(), unrepresentable);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "uconvtab: %s (%s): %s\n", page.cs_name.c_str(), page.icu_name.c_str(),
                     e.what());
        ++failures;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "uconvtab: %s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
