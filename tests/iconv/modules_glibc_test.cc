// The tables generated from the tree's mapping files and from ICU's Windows tables, against
// glibc's iconv(3) where glibc knows the page: every byte read and every UCS-2 unit
// written, with each difference accounted for, and the euro and the letters the Windows
// pages added with it.

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <map>
#include <set>

#include "modules_testing.h"

namespace vek::iconv::modtest {
namespace {

bool IsSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDFFF; }

// One glibc converter; each call converts a whole text, nothing when glibc refuses it.
class Glibc {
 public:
  Glibc(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Glibc() {
    if (ok()) iconv_close(cd_);
  }
  Glibc(const Glibc&) = delete;
  Glibc& operator=(const Glibc&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<Bytes> Convert(const Bytes& in) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    Bytes src = in;
    Bytes out(in.size() * 4 + 16);
    char* ip = reinterpret_cast<char*>(src.data());
    size_t il = src.size();
    char* op = reinterpret_cast<char*>(out.data());
    size_t ol = out.size();
    if (::iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return std::nullopt;
    if (::iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
  }

 private:
  iconv_t cd_;
};

// UCS-2 in big-endian order, as glibc's "UCS-2BE" has it, and back to units.
Bytes Be(char16_t u) { return {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)}; }
std::optional<char16_t> OneUnitBe(const std::optional<Bytes>& b) {
  if (!b || b->size() != 2) return std::nullopt;
  return static_cast<char16_t>((*b)[0] << 8 | (*b)[1]);
}
std::optional<char16_t> OneUnit(const std::optional<Bytes>& b) {
  if (!b || b->size() != 2) return std::nullopt;
  return FromUcs2(*b)[0];
}
std::optional<uint8_t> OneByte(const std::optional<Bytes>& b) {
  if (!b || b->size() != 1) return std::nullopt;
  return (*b)[0];
}

std::string U(std::optional<char16_t> u) {
  if (!u) return "none";
  char buf[8];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(*u));
  return buf;
}
std::string B(std::optional<uint8_t> b) {
  if (!b) return "none";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(*b));
  return buf;
}

// The mappings from UCS-2 that a page's mapping file marks as fallbacks ("|1"): ICU, and so
// the table made from it, leaves them unused unless a converter asks for fallbacks.
std::set<std::pair<char16_t, uint8_t>> FallbacksFromUnicode(const char* ucm) {
  std::set<std::pair<char16_t, uint8_t>> fallbacks;
  if (ucm == nullptr) return fallbacks;
  std::ifstream in(std::string(VEK_UCM_DIR) + "/" + ucm);
  std::string line;
  while (std::getline(in, line)) {
    unsigned u = 0, b = 0;
    char kind = 0;
    if (std::sscanf(line.c_str(), "<U%4X> \\x%2X |%c", &u, &b, &kind) == 3 && kind == '1')
      fallbacks.emplace(static_cast<char16_t>(u), static_cast<uint8_t>(b));
  }
  return fallbacks;
}

// A byte that IBM's current table of the page (the mapping file) and glibc's read as
// different characters.
struct Conflict {
  uint8_t byte;
  char16_t ours, glibc;
};

// What glibc's table of a page lacks that ours has.
enum class Lacks {
  kNothing,
  // glibc's table is the older one of RFC 1345, which leaves out the positions IBM filled
  // later (with Latin-1 letters, signs and spaces): glibc refuses them both ways.
  kLaterPositions,
  // The bytes of 0x80 to 0x9F that Windows assigns nothing: ICU's Windows tables read and
  // write them as the C1 control of the same number, glibc refuses them.
  kC1Controls,
};

struct GlibcPage {
  const char* cs_name;
  const char* glibc_name;
  const char* ucm;  // the mapping file the table is made from; null for ICU's own
  Lacks lacks;
  std::vector<Conflict> conflicts;
};

// True when glibc refusing `unit` <-> `byte` (which ours maps both ways) is what it lacks.
bool GlibcLacks(Lacks lacks, char16_t unit, uint8_t byte) {
  switch (lacks) {
    case Lacks::kNothing:
      return false;
    case Lacks::kLaterPositions:
      return true;
    case Lacks::kC1Controls:
      return byte >= 0x80 && byte <= 0x9F && unit == byte;
  }
  return false;
}

TEST(GlibcOracle, PagesDifferFromGlibcOnlyWhereExplained) {
  const GlibcPage pages[] = {
      // IBM's 256 has the dotless i and the figure space where glibc has the superscript
      // one and the em space.
      {"ZEL-256",
       "IBM256",
       "cp256.ucm",
       Lacks::kNothing,
       {{0xDA, 0x0131, 0x00B9}, {0xE1, 0x2007, 0x2003}}},
      {"ZEL-274", "IBM274", "cp274.ucm", Lacks::kLaterPositions, {}},
      {"ZEL-275", "IBM275", "cp275.ucm", Lacks::kLaterPositions, {}},
      // Greek: glibc has final and medial sigma the other way round, and the capital where
      // IBM has the small a with circumflex.
      {"ZEL-423",
       "IBM423",
       "cp423.ucm",
       Lacks::kLaterPositions,
       {{0xAF, 0x03C3, 0x03C2}, {0xBA, 0x03C2, 0x03C3}, {0xCC, 0x00E2, 0x00C2}}},
      // Cyrillic: glibc reads 0x6A as the broken bar, IBM as the vertical line.
      {"ZEL-880", "IBM880", "cp880.ucm", Lacks::kLaterPositions, {{0x6A, 0x007C, 0x00A6}}},
      // Arabic: glibc also writes the letters and signs that IBM maps only as fallbacks.
      {"ZEL-1008", "IBM1008", "cp1008.ucm", Lacks::kNothing, {}},
      {"ZEL-1046", "IBM1046", "cp1046.ucm", Lacks::kNothing, {}},
      {"ZEL-1252", "CP1252", nullptr, Lacks::kC1Controls, {}},
      {"ZEL-1255", "CP1255", nullptr, Lacks::kC1Controls, {}},
      {"ZEL-1256", "CP1256", nullptr, Lacks::kC1Controls, {}},
  };
  auto pri = MakeStartup();
  for (const GlibcPage& p : pages) {
    Conv to(pri.get(), "UCS-2", p.cs_name);
    Conv from(pri.get(), std::string(p.cs_name) + "@sub=none", "UCS-2");
    Glibc gto("UCS-2BE", p.glibc_name), gfrom(p.glibc_name, "UCS-2BE");
    ASSERT_TRUE(to.ok() && from.ok() && gto.ok() && gfrom.ok()) << p.cs_name;
    const auto fallbacks = FallbacksFromUnicode(p.ucm);
    std::map<uint8_t, Conflict> conflicts;
    std::set<char16_t> conflict_units;
    for (const Conflict& c : p.conflicts) {
      conflicts[c.byte] = c;
      conflict_units.insert({c.ours, c.glibc});
    }
    auto read_ours = [&](uint8_t b) { return OneUnit(Whole(to.get(), Bytes{b})); };
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      const auto ours = read_ours(byte);
      const auto theirs = OneUnitBe(gto.Convert(Bytes{byte}));
      if (ours == theirs) {
        EXPECT_EQ(conflicts.count(byte), 0u) << p.cs_name << " " << B(byte) << " now agrees";
        continue;
      }
      auto c = conflicts.find(byte);
      const bool conflict =
          c != conflicts.end() && ours == c->second.ours && theirs == c->second.glibc;
      const bool lacks = !theirs && ours && GlibcLacks(p.lacks, *ours, byte);
      EXPECT_TRUE(conflict || lacks)
          << p.cs_name << " reads " << B(byte) << ": ours " << U(ours) << ", glibc " << U(theirs);
    }
    for (unsigned u = 0; u < 0x10000; ++u) {
      if (IsSurrogate(u)) continue;
      const char16_t unit = static_cast<char16_t>(u);
      const auto ours = OneByte(Whole(from.get(), Ucs2(std::u16string(1, unit))));
      const auto theirs = OneByte(gfrom.Convert(Be(unit)));
      if (ours == theirs) continue;
      const bool conflict = conflict_units.count(unit) != 0;
      const bool lacks =
          !theirs && ours && read_ours(*ours) == unit && GlibcLacks(p.lacks, unit, *ours);
      const bool fallback = !ours && theirs && fallbacks.count({unit, *theirs}) != 0;
      EXPECT_TRUE(conflict || lacks || fallback)
          << p.cs_name << " writes " << U(unit) << ": ours " << B(ours) << ", glibc " << B(theirs);
    }
  }
}

// A Windows client that reports 1252, 1255 or 1256 means the page with the euro: the euro
// and the letters Windows added to 1252 with it go both ways as in glibc's tables.
TEST(GlibcOracle, WindowsPagesHaveTheEuro) {
  struct Case {
    const char* cs_name;
    const char* glibc_name;
    char16_t unit;
    uint8_t byte;
  };
  const Case cases[] = {
      {"ZEL-1252", "CP1252", u'\u20AC', 0x80}, {"ZEL-1252", "CP1252", u'\u017D', 0x8E},
      {"ZEL-1252", "CP1252", u'\u017E', 0x9E}, {"ZEL-1255", "CP1255", u'\u20AC', 0x80},
      {"ZEL-1256", "CP1256", u'\u20AC', 0x80},
  };
  auto pri = MakeStartup();
  for (const Case& c : cases) {
    Conv to(pri.get(), "UCS-2", c.cs_name);
    Conv from(pri.get(), std::string(c.cs_name) + "@sub=none", "UCS-2");
    Glibc gto("UCS-2BE", c.glibc_name), gfrom(c.glibc_name, "UCS-2BE");
    ASSERT_TRUE(to.ok() && from.ok() && gto.ok() && gfrom.ok()) << c.cs_name;
    const Bytes text = Ucs2(std::u16string(1, c.unit));
    ASSERT_EQ(OneByte(gfrom.Convert(Be(c.unit))), c.byte) << c.glibc_name << " " << U(c.unit);
    ASSERT_EQ(OneUnitBe(gto.Convert(Bytes{c.byte})), c.unit) << c.glibc_name << " " << B(c.byte);
    EXPECT_EQ(OneByte(Whole(from.get(), text)), c.byte) << c.cs_name << " " << U(c.unit);
    EXPECT_EQ(OneUnit(Whole(to.get(), Bytes{c.byte})), c.unit) << c.cs_name << " " << B(c.byte);
  }
}

}  // namespace
}  // namespace vek::iconv::modtest
