// Writes the tables of the bidirectional layout engine as one C++ source file:
//   bidilayout <output.cc> <converter directory>
// The twelve code page tables come from ICU's converters of the pages (1046 and 425 from
// the mapping files compiled into the converter directory), with the layout's own changes:
// undefined bytes read U+001A, the directional marks and embeddings of the EBCDIC and ISO
// Hebrew pages, base letters for the 864 bytes whose letter has no other form there, and
// row U+F0xx giving back the byte that a byte-to-byte table could not place. Character
// classes, joining links and the presentation-form decompositions come from ICU's
// character properties; the shape table from the joining rule.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Table order of the layout engine: 420, 425, 864, 1046, 1089, 1256, 424, 862, 856, 916,
// 1255, then the UCS-2 slot, which holds 864 as published (its shaped forms).
struct Page {
  int cp;
  const char* icu;  // a name ending in ".cnv" is opened from the converter directory
};
const Page kPages[12] = {{420, "ibm-420"},     {425, "cp425.cnv"},     {864, "ibm-864"},
                         {1046, "cp1046.cnv"}, {1089, "ibm-1089"},     {1256, "windows-1256"},
                         {424, "ibm-424"},     {862, "ibm-862"},       {856, "ibm-856"},
                         {916, "ibm-916"},     {1255, "windows-1255"}, {864, "ibm-864"}};
static_assert(sizeof(kPages) / sizeof(kPages[0]) == 12,
              "the UCS-2 slot is the last, after the 11 pages");
constexpr int kArabicTables = 6;  // tables 0 to 5; 6 to 10 are Hebrew

struct Closer {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, Closer>;

Converter Open(const Page& page, const std::string& cnv_dir) {
  UErrorCode err = U_ZERO_ERROR;
  std::string name = page.icu;
  Converter c;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cnv") == 0)
    c.reset(ucnv_openPackage(cnv_dir.c_str(), name.substr(0, name.size() - 4).c_str(), &err));
  else
    c.reset(ucnv_open(name.c_str(), &err));
  if (U_FAILURE(err)) throw std::runtime_error("ICU cannot open " + name);
  err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  return c;
}

// The unit ICU reads for one byte, or U+001A.
uint16_t ToUnit(UConverter* c, uint8_t b) {
  ucnv_resetToUnicode(c);
  const char* s = reinterpret_cast<const char*>(&b);
  UChar out[4];
  UChar* t = out;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(c, &t, out + 4, &s, s + 1, nullptr, true, &err);
  if (U_FAILURE(err) || t - out != 1) return 0x1A;
  return out[0];
}

// The one byte ICU writes for a unit (its round-trip mappings), or -1.
int FromUnit(UConverter* c, uint16_t u) {
  ucnv_resetFromUnicode(c);
  const UChar src[1] = {u};
  const UChar* s = src;
  char out[8];
  char* t = out;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_fromUnicode(c, &t, out + sizeof out, &s, src + 1, nullptr, true, &err);
  if (U_FAILURE(err) || t - out != 1) return -1;
  return static_cast<uint8_t>(out[0]);
}

// The base letter of a presentation form (the last Arabic character of its compatibility
// decomposition), or 0.
uint16_t BaseOf(uint16_t u) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
  UChar d[8];
  int32_t n = unorm2_getRawDecomposition(nfkd, u, d, 8, &err);
  if (U_FAILURE(err) || n <= 0) return 0;
  if (n == 2 && d[0] >= 0x0622 && d[0] <= 0x064A && d[1] >= 0x0622 && d[1] <= 0x064A)
    return 0;  // a ligature of two letters
  for (int32_t i = n; i-- > 0;)
    if (d[i] >= 0x0600 && d[i] <= 0x06FF) return d[i];
  return 0;
}

int FormOf(uint16_t u) {  // 0 isolated, 1 final, 2 initial, 3 medial
  switch (u_getIntPropertyValue(u, UCHAR_DECOMPOSITION_TYPE)) {
    case U_DT_FINAL:
      return 1;
    case U_DT_INITIAL:
      return 2;
    case U_DT_MEDIAL:
      return 3;
    default:
      return 0;
  }
}

// Class of the reordering: 0 B, 1 S, 2 L, 3 R, 4 EN, 5 AN, 6 ET, 7 ES, 8 CS, 9 W, 10 N,
// 11 bidi control. Arabic letters count as R and embeddings as controls.
int ClassOf(uint16_t u) {
  if (u >= 0x202A && u <= 0x202E) return 11;
  if (u >= 0x206A && u <= 0x206F) return 11;
  switch (u_charDirection(u)) {
    case U_BLOCK_SEPARATOR:
      return 0;
    case U_SEGMENT_SEPARATOR:
      return 1;
    case U_LEFT_TO_RIGHT:
      return 2;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return 3;
    case U_EUROPEAN_NUMBER:
      return 4;
    case U_ARABIC_NUMBER:
      return 5;
    case U_EUROPEAN_NUMBER_TERMINATOR:
      return 6;
    case U_EUROPEAN_NUMBER_SEPARATOR:
      return 7;
    case U_COMMON_NUMBER_SEPARATOR:
      return 8;
    case U_WHITE_SPACE_NEUTRAL:
      return 9;
    default:
      return 10;
  }
}

void Write(std::ofstream& out, const char* decl, const uint16_t* v, size_t n, bool hex16) {
  out << decl << " = {";
  char buf[16];
  for (size_t i = 0; i < n; ++i) {
    if (i % 12 == 0) out << "\n   ";
    std::snprintf(buf, sizeof buf, hex16 ? " 0x%04X," : " 0x%02X,", v[i]);
    out << buf;
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bidilayout <output.cc> <converter directory>\n");
    return 2;
  }
  try {
    std::vector<Converter> cnv;
    for (const Page& p : kPages) cnv.push_back(Open(p, argv[2]));

    // Byte to unit.
    std::array<std::array<uint16_t, 256>, 12> from{};
    for (int t = 0; t < 12; ++t)
      for (int b = 0; b < 256; ++b) from[t][b] = ToUnit(cnv[t].get(), static_cast<uint8_t>(b));
    const std::pair<int, uint16_t> marks424[] = {{0xDB, 0x202D}, {0xDC, 0x202E}, {0xDD, 0x202C},
                                                 {0xFB, 0x202A}, {0xFC, 0x202B}, {0xFD, 0x200E},
                                                 {0xFE, 0x200F}};
    for (auto [b, u] : marks424) from[6][b] = u;
    from[9][0xFD] = 0x200E;  // ISO Hebrew's marks
    from[9][0xFE] = 0x200F;
    {
      // 864: a byte whose letter has no other form on the page reads as the base letter.
      std::map<uint16_t, int> forms;
      for (int b = 0; b < 256; ++b)
        if (from[2][b] >= 0xFE80 && from[2][b] <= 0xFEF4 && BaseOf(from[2][b]) != 0)
          ++forms[BaseOf(from[2][b])];
      for (int b = 0; b < 256; ++b) {
        uint16_t base = from[2][b] >= 0xFE80 && from[2][b] <= 0xFEF4 ? BaseOf(from[2][b]) : 0;
        if (base != 0 && forms[base] == 1) from[2][b] = base;
      }
    }

    // Unit to byte: ICU's round-trip mappings first, then the bytes of the layout's own
    // changes, then presentation forms and base letters for each other, then the restore
    // row.
    std::vector<std::array<int, 65536>> to(12);
    for (int t = 0; t < 12; ++t) {
      auto& m = to[t];
      m.fill(-1);
      for (unsigned u = 0; u < 65536; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        m[u] = FromUnit(cnv[t].get(), static_cast<uint16_t>(u));
      }
      for (int b = 0; b < 256; ++b)
        if (from[t][b] != 0x1A && m[from[t][b]] < 0) m[from[t][b]] = b;
      m[0x1A] = FromUnit(cnv[t].get(), 0x1A);
      if (m[0x1A] < 0) m[0x1A] = 0x3F;
      for (unsigned u = 0xFE70; u <= 0xFEFC; ++u) {
        uint16_t base = BaseOf(static_cast<uint16_t>(u));
        if (base == 0) continue;
        if (m[u] < 0) m[u] = m[base];
        if (m[base] < 0 && FormOf(static_cast<uint16_t>(u)) == 0) m[base] = m[u];
      }
      for (unsigned u = 0xFE70; u <= 0xFEFC; ++u) {
        uint16_t base = BaseOf(static_cast<uint16_t>(u));
        if (base != 0 && m[base] < 0) m[base] = m[u];
        if (base != 0 && m[u] < 0) m[u] = m[base];
      }
      if (m[0x200B] < 0) m[0x200B] = m[0x20];  // the seen's tail is a blank on paper
      for (int b = 0; b < 256; ++b) m[0xF000 + b] = b;
    }
    // Two-level form: master row numbers per high byte, extended rows of 256 bytes.
    std::vector<uint8_t> master(12 * 256, 0);
    std::vector<uint16_t> extended;
    for (int t = 0; t < 12; ++t) {
      for (int hi = 0; hi < 256; ++hi) {
        bool any = hi == 0;
        for (int lo = 0; lo < 256 && !any; ++lo) any = to[t][hi * 256 + lo] >= 0;
        if (!any) continue;
        std::vector<uint16_t> row(256);
        for (int lo = 0; lo < 256; ++lo) {
          int b = to[t][hi * 256 + lo];
          row[lo] = static_cast<uint16_t>(b >= 0 ? b : to[t][0x1A]);
        }
        size_t rows = extended.size() / 256;
        size_t r = 0;
        for (; r < rows; ++r)
          if (std::equal(row.begin(), row.end(), extended.begin() + r * 256)) break;
        if (r == rows) extended.insert(extended.end(), row.begin(), row.end());
        if (r + 1 > 255) throw std::runtime_error("too many rows");
        master[t * 256 + hi] = static_cast<uint8_t>(r + 1);
      }
    }

    // Byte-to-byte tables for the pairs of one script.
    std::vector<uint16_t> s2s;
    std::array<int16_t, 11 * 11> s2s_index;
    s2s_index.fill(-1);
    for (int a = 0; a < 11; ++a) {
      for (int b = 0; b < 11; ++b) {
        if (a == b || (a < kArabicTables) != (b < kArabicTables)) continue;
        s2s_index[a * 11 + b] = static_cast<int16_t>(s2s.size() / 256);
        for (int x = 0; x < 256; ++x) {
          int y = from[a][x] == 0x1A ? -1 : to[b][from[a][x]];
          s2s.push_back(static_cast<uint16_t>(y >= 0 ? y : to[b][0x1A]));
        }
      }
    }

    // Presentation forms to base letters (0: the form stays, as a lam-alef does).
    std::array<uint16_t, 141> fe_to_06{};
    for (unsigned u = 0xFE70; u <= 0xFEFC; ++u) fe_to_06[u - 0xFE70] = BaseOf(u);

    // Character classes of the blocks with a row.
    const int rows_hi[9] = {0x00, 0x05, 0x06, 0x20, 0x21, 0x30, 0xFB, 0xFE, 0xFF};
    std::vector<uint16_t> ext_class;
    for (int hi : rows_hi)
      for (int lo = 0; lo < 256; ++lo)
        ext_class.push_back(static_cast<uint16_t>(ClassOf(static_cast<uint16_t>(hi * 256 + lo))));

    // Joining links.
    auto joining = [](uint16_t u) -> uint16_t {
      switch (u_getIntPropertyValue(u, UCHAR_JOINING_TYPE)) {
        case U_JT_DUAL_JOINING:
        case U_JT_JOIN_CAUSING:
          return 3;
        case U_JT_RIGHT_JOINING:
          return 1;
        case U_JT_TRANSPARENT:
          return 4;
        default:
          return 0;
      }
    };
    std::array<uint16_t, 178> ara{};
    for (unsigned u = 0x0622; u <= 0x06D3; ++u) {
      uint16_t link = joining(static_cast<uint16_t>(u));
      for (unsigned p = 0xFE70; p <= 0xFEF4; ++p) {
        if (BaseOf(static_cast<uint16_t>(p)) == u && FormOf(static_cast<uint16_t>(p)) == 0) {
          link |= static_cast<uint16_t>((p - 0xFE70) << 8);
          break;
        }
      }
      if (u == 0x0644) link |= 0x10;
      if (u == 0x0622 || u == 0x0623 || u == 0x0625 || u == 0x0627) link |= 0x20;
      ara[u - 0x0622] = link;
    }
    std::array<uint16_t, 141> pres{};
    for (unsigned p = 0xFE70; p <= 0xFEFC; ++p) {
      uint16_t base = BaseOf(static_cast<uint16_t>(p));
      int form = FormOf(static_cast<uint16_t>(p));
      if (p >= 0xFEF5) base = 0x0644;  // lam-alef: the lam's
      if (base == 0) continue;
      uint16_t link = static_cast<uint16_t>((base & 0xFF) << 8);
      if (base >= 0x064B && base <= 0x0652)
        link |= 4;
      else
        link |= static_cast<uint16_t>(form);
      pres[p - 0xFE70] = link;
    }
    // Form of a letter from the joining sides of its neighbours: bit 0 joins the
    // preceding letter, bit 1 the following one.
    std::array<uint16_t, 64> shape{};
    for (int prev = 0; prev < 4; ++prev)
      for (int cur = 0; cur < 4; ++cur)
        for (int next = 0; next < 4; ++next) {
          int form = ((prev & 2) && (cur & 1) ? 1 : 0) | ((cur & 2) && (next & 1) ? 2 : 0);
          shape[prev * 16 + cur * 4 + next] = static_cast<uint16_t>(form);
        }

    std::ofstream out(argv[1]);
    out << "// Generated by tools/bidilayout from ICU " << U_ICU_VERSION
        << "'s mappings and properties. Do not edit.\n"
           "#include \"layout_tables.h\"\n\nnamespace vek::layout {\n\n";
    std::vector<uint16_t> flat;
    for (auto& t : from) flat.insert(flat.end(), t.begin(), t.end());
    Write(out, "const uint16_t FromSingleByteToUnicode[12][256]", flat.data(), flat.size(), true);
    std::vector<uint16_t> m16(master.begin(), master.end());
    Write(out, "const uint8_t MasterUnicodeToSingleByte[12][256]", m16.data(), m16.size(), false);
    out << "const size_t kExtendedRows = " << extended.size() / 256 << ";\n";
    Write(out, "const uint8_t ExtendedUnicodeToSingleByte[]", extended.data(), extended.size(),
          false);
    out << "const size_t kS2SCount = " << s2s.size() / 256 << ";\n";
    Write(out, "const uint8_t S2Stables[][256]", s2s.data(), s2s.size(), false);
    std::vector<uint16_t> idx(s2s_index.begin(), s2s_index.end());
    out << "const int16_t S2SstrIndex[11][11] = {";
    for (size_t i = 0; i < idx.size(); ++i)
      out << (i % 11 == 0 ? "\n   " : "") << " " << s2s_index[i] << ",";
    out << "\n};\n";
    Write(out, "const uint16_t convertFEto06[141]", fe_to_06.data(), fe_to_06.size(), true);
    Write(out, "const uint8_t ExtendedTable[9][256]", ext_class.data(), ext_class.size(), false);
    Write(out, "const uint16_t araLink[178]", ara.data(), ara.size(), true);
    Write(out, "const uint16_t presLink[141]", pres.data(), pres.size(), true);
    Write(out, "const uint16_t shapeTable[64]", shape.data(), shape.size(), true);
    out << "\n}  // namespace vek::layout\n";
    if (!out) throw std::runtime_error("cannot write " + std::string(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bidilayout: %s\n", e.what());
    return 1;
  }
  return 0;
}
