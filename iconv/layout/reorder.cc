// Bidirectional reordering of UCS-2 text between logical and visual order: character
// classes, a table-driven implicit state machine (no explicit embeddings), reordering by
// levels, mirroring and digit shapes, and the contextual shaping of Arabic letters with
// their lam-alef ligatures.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "layout_local.h"
#include "layout_tables.h"

namespace {

enum Class : uint8_t {
  UBAT_B = 0,
  UBAT_S,
  UBAT_L,
  UBAT_R,
  UBAT_EN,
  UBAT_AN,
  UBAT_ET,
  UBAT_ES,
  UBAT_CS,
  UBAT_W,
  UBAT_N,
  UBAT_BD
};

// Blocks of 256 characters: a class of the whole block below 16, else row v / 16 - 1 of
// the extended table.
constexpr std::array<uint8_t, 256> MakeMasterTable() {
  std::array<uint8_t, 256> m{};
  for (auto& v : m) v = UBAT_N;
  for (int hi = 0x01; hi <= 0x04; ++hi) m[hi] = UBAT_L;
  for (int hi = 0x09; hi <= 0x0F; ++hi) m[hi] = UBAT_L;
  for (int hi = 0x31; hi <= 0x9F; ++hi) m[hi] = UBAT_L;
  m[0xF9] = m[0xFA] = UBAT_L;
  m[0x07] = m[0x08] = m[0xFC] = m[0xFD] = UBAT_R;
  const int rows[9] = {0x00, 0x05, 0x06, 0x20, 0x21, 0x30, 0xFB, 0xFE, 0xFF};
  for (int i = 0; i < 9; ++i) m[rows[i]] = static_cast<uint8_t>((i + 1) * 16);
  return m;
}
constexpr std::array<uint8_t, 256> MasterTable = MakeMasterTable();

// Ranges of non-spacing characters.
constexpr ArcUniCode kNonSpacing[][2] = {{0x0300, 0x036F}, {0x0483, 0x0486}, {0x0591, 0x05BD},
                                         {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4},
                                         {0x05F5, 0x05F5}, {0x064B, 0x0652}, {0x0670, 0x0670},
                                         {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}};

// Mirrored pairs, both directions, sorted.
constexpr ArcUniCode kMirror[][2] = {
    {0x0028, 0x0029}, {0x0029, 0x0028}, {0x003C, 0x003E}, {0x003E, 0x003C}, {0x005B, 0x005D},
    {0x005D, 0x005B}, {0x007B, 0x007D}, {0x007D, 0x007B}, {0x00AB, 0x00BB}, {0x00BB, 0x00AB},
    {0x207D, 0x207E}, {0x207E, 0x207D}, {0x208D, 0x208E}, {0x208E, 0x208D}, {0x2329, 0x232A},
    {0x232A, 0x2329}, {0xFE59, 0xFE5A}, {0xFE5A, 0xFE59}, {0xFE5B, 0xFE5C}, {0xFE5C, 0xFE5B},
    {0xFE5D, 0xFE5E}, {0xFE5E, 0xFE5D}, {0xFE64, 0xFE65}, {0xFE65, 0xFE64}};

// Implicit state machine: next state in the low 5 bits, action in bits 5 to 7; then the
// state's level (relative to the base level) and whether it is conditional.
constexpr uint16_t a = 0x60, b = 0x80, c = 0xA0;
constexpr uint16_t StateMachineTable[19][13] = {
    {0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 3, 0, 1, 4, 4, 2, 4, 4, 2, 0},
    {0, 0, 0, 3, 0, 1, 4, 4, 4, 4, 4, 2, 1},
    {0, 0, 0, 3, 6, 1, 5, 4, 4, 4, 4, 1, 0},
    {0, 0, 0, 3, 6 | a, 1 | a, 5, 4, 4, 4, 4, 1, 1},
    {0, 0, 0, 3, 6 | a, 1 | a, 5, 4, 4, 4, 4, 1, 1},
    {0, 0, 0, 3, 6, 1, 8, 7, 7, 4, 4, 2, 0},
    {0, 0, 0, 3, 6, 1 | a, 5, 4, 4, 4, 4, 2, 1},
    {0, 0, 0, 3, 6, 1, 5, 4, 4, 4, 4, 2, 0},
    {9, 9, 16, 9, 11, 14, 10, 9, 9, 9, 9, 0, 0},
    {9, 9, 16 | c, 9, 11, 14 | c, 10 | b, 9, 9, 9, 9, 0, 1},
    {9, 9, 16, 9, 11, 14, 13, 12, 12, 9, 9, 1, 0},
    {9, 9, 16 | a, 9, 11, 14 | a, 10 | a, 9, 9, 9, 9, 1, 1},
    {9, 9, 16, 9, 11, 14, 10, 9, 9, 9, 9, 1, 0},
    {9, 9, 16, 9, 11, 14, 10, 9, 15, 9, 9, 1, 0},
    {9, 9, 16 | a, 9, 11 | a, 14, 10 | a, 9, 9, 9, 9, 1, 1},
    {9, 9, 16, 9, 18, 14, 17, 17, 17, 17, 17, 1, 0},
    {9, 9, 16, 9, 18, 14 | a, 17, 17, 17, 17, 17, 1, 1},
    {9, 9, 16, 9, 18, 14, 16, 17, 17, 17, 17, 1, 0}};

constexpr uint8_t kMarkTransform = 0x80;  // pass 3 changes the character
constexpr uint8_t kMarkArabicDigit = 0x20;
constexpr ArcUniCode kFiller = 0xF8FF;
constexpr ArcUniCode kZwsp = 0x200B;

// The class lookup of every character of a text: kept inline in the passes.
[[gnu::always_inline]] inline int ClassOf(ArcUniCode ch) {
  uint8_t v = MasterTable[ch >> 8];
  if (v < 16) return v;
  return vek::layout::ExtendedTable[v / 16 - 1][ch & 0xFF];
}

bool IsSeenFamily(ArcUniCode ch) { return ch >= 0x0633 && ch <= 0x0636; }

void BaseLvl(LocalRec& r) {
  r.BaseLevel = r.orient_in == 2 ? 1 : 0;
  r.ImplicitLevel = 0;
  r.ImplicitState = r.BaseLevel == 1 ? 9 : 0;
  r.condPos = -1;
  r.linsepPos = -1;
  r.addLev = r.BaseLevel == 0 && r.outLev == 1 ? 2 : 0;
}

// One step of the state machine for the character at r.CurrPos; answers its level.
[[gnu::always_inline]] inline int Step(LocalRec& r, int cls) {
  const size_t i = r.CurrPos;
  uint16_t entry = StateMachineTable[r.ImplicitState][cls];
  int next = entry & 0x1F;
  int action = entry & 0xE0;
  if (action == a && r.condPos >= 0) {
    for (size_t k = static_cast<size_t>(r.condPos); k < i; ++k) r.level_map[k] = 1;
    r.condPos = -1;
  } else if (action == b) {
    r.condPos = static_cast<ptrdiff_t>(i);
  } else if (action == c) {
    r.condPos = -1;
  }
  bool conditional = StateMachineTable[next][12] != 0;
  int level = StateMachineTable[next][11] + r.BaseLevel;
  if (!conditional) {
    if (r.condPos >= 0) {
      for (size_t k = static_cast<size_t>(r.condPos); k < i; ++k) {
        r.level_map[k] = static_cast<uint8_t>(level);
        if (level % 2 == 0) r.SpecialTreatment[k] = 0;
      }
      r.condPos = -1;
    }
    if (r.linsepPos >= 0) {
      r.level_map[static_cast<size_t>(r.linsepPos)] = 0;
      r.linsepPos = -1;
    }
  } else if (r.condPos < 0) {
    r.condPos = static_cast<ptrdiff_t>(i);
  }
  r.ImplicitState = next;
  r.ImplicitLevel = StateMachineTable[next][11];
  return level;
}

// Whether the nearest preceding strong character makes a European digit Arabic: R or an
// Arabic-shaped digit; L or a European digit left as it is stops the search.
bool ArabicContextBefore(const LocalRec& r, size_t i) {
  for (size_t k = i; k-- > 0;) {
    int cls = r.xType[k];
    if (cls == UBAT_R) return true;
    if (cls == UBAT_AN) return true;
    if (cls == UBAT_L || cls == UBAT_EN) return false;
  }
  return false;
}

// Whether the run of number terminators at `i` ends in a European digit. The run's end is
// looked up once for the whole run, so that a long run costs no more than its length.
bool TerminatorsEndInEuropean(LocalRec& r, size_t i) {
  if (i >= r.etRunEnd) {
    size_t k = i;
    while (k < r.size && ClassOf(r.buffer_in[k]) == UBAT_ET) ++k;
    r.etRunEnd = k;
    r.etRunEuropean = k < r.size && ClassOf(r.buffer_in[k]) == UBAT_EN;
  }
  return r.etRunEuropean;
}

void Pass1(LocalRec& r) {
  const size_t i = r.CurrPos;
  if (i == 0) {
    r.arabic_lang = false;
    r.pType = -1;
    r.etRunEnd = 0;
  }
  ArcUniCode ch = r.buffer_in[i];
  if ((ch >= 0x0601 && ch <= 0x067E) || (ch >= 0xFE71 && ch <= 0xFEFE)) r.arabic_lang = true;
  int cls = ClassOf(ch);
  if ((static_cast<uint32_t>(r.Word.out) & 0x80000000u) != 0 && cls == UBAT_W) cls = UBAT_S;
  if (r.tables_flag == kTextVisual && (r.CP_Index == 0 || r.CP_Index == 2) && i > 0 && ch == 0x20 &&
      IsSeenFamily(r.buffer_in[i - 1])) {
    r.buffer_in[i] = kZwsp;  // the seen's tail
    ch = kZwsp;
    cls = UBAT_R;
  }
  uint8_t st = 0;
  int level;
  if (cls == UBAT_S) {
    Step(r, UBAT_S);
    level = r.BaseLevel;
  } else if (cls == UBAT_B) {
    Step(r, UBAT_B);
    level = 0;
    BaseLvl(r);
  } else if (cls == UBAT_BD) {
    if (ch == 0x206C) r.formShp = 0;
    if (ch == 0x206D) r.formShp = 1;
    if (ch == 0x206E) r.num_flag = kNumNational;
    if (ch == 0x206F) r.num_flag = kNumNominal;
    level = r.ImplicitLevel + r.BaseLevel;
  } else {
    if (ch >= 0x0300 && vek::layout::UCQSPAC(ch) == 0 && r.pType >= 0) cls = r.pType;
    if (r.num_flag == kNumNominal && (cls == UBAT_EN || cls == UBAT_AN)) {
      st = kMarkTransform;
      cls = UBAT_EN;
    } else if (cls == UBAT_EN &&
               (r.num_flag == kNumNational ||
                (r.num_flag == kNumContextual &&
                 (r.pType == UBAT_AN || r.pType == UBAT_R || ArabicContextBefore(r, i))))) {
      cls = UBAT_AN;
      st = kMarkTransform | kMarkArabicDigit;
    }
    if (cls == UBAT_R && ((ch >= 0x0600 && ch <= 0x06EF) || (ch >= 0xFB50 && ch <= 0xFEFC))) {
      r.araLet = true;
      if (ch >= 0xFB50 && r.txtShp_flag != 0 && r.txtShp_flag != kShNominal && r.formShp == 1)
        st |= kMarkTransform;
    }
    if (cls == UBAT_ET) {
      if (r.pType == UBAT_EN)
        cls = UBAT_EN;
      else if (r.pType == UBAT_AN)
        cls = UBAT_N;
      else
        cls = TerminatorsEndInEuropean(r, i) ? UBAT_EN : UBAT_N;
    } else if (cls == UBAT_ES || cls == UBAT_CS) {
      int next = i + 1 < r.size ? ClassOf(r.buffer_in[i + 1]) : -1;
      // A European digit after an Arabic-shaped number and this separator is shaped too:
      // the number goes on in the kind it has.
      if (next == UBAT_EN && r.pType == UBAT_AN &&
          (r.num_flag == kNumNational || r.num_flag == kNumContextual))
        next = UBAT_AN;
      if (r.pType == UBAT_EN && next == UBAT_EN)
        cls = UBAT_EN;
      else if (cls == UBAT_CS && r.pType == UBAT_AN && next == UBAT_AN)
        cls = UBAT_AN;
      else
        cls = UBAT_N;
    }
    level = Step(r, cls);
    bool neutral = cls == UBAT_N || cls == UBAT_W;
    if (r.symmetric && neutral && (level % 2 == 1 || r.condPos >= 0)) st |= kMarkTransform;
  }
  r.xType[i] = static_cast<uint8_t>(cls);
  r.SpecialTreatment[i] = st;
  r.level_map[i] = static_cast<uint8_t>(level);
  r.pType = cls;
}

// Reordering: the seen's tail takes the seen's level, then runs are reversed from the
// highest level down to the lowest odd one; a right-to-left output reverses everything.
void Pass2(LocalRec& r) {
  const size_t n = r.size;
  if (r.arabic_lang) {
    for (size_t i = 1; i < n; ++i)
      if (r.buffer_in[i] == kZwsp && IsSeenFamily(r.buffer_in[i - 1]))
        r.level_map[i] = r.level_map[i - 1];
  }
  std::vector<LayoutPos>& map = r.OutToInp;
  for (size_t i = 0; i < n; ++i) map[i] = static_cast<LayoutPos>(i);
  uint8_t highest = 0, lowest_odd = 0xFF;
  for (size_t i = 0; i < n; ++i) {
    highest = std::max(highest, r.level_map[i]);
    if (r.level_map[i] % 2 == 1) lowest_odd = std::min(lowest_odd, r.level_map[i]);
  }
  // The levels in visual order move with the map, so that runs are found without going
  // through it.
  std::vector<uint8_t>& levels = r.xType;  // the classes are not read after pass 1
  levels.assign(r.level_map.begin(), r.level_map.begin() + static_cast<ptrdiff_t>(n));
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (size_t i = 0; i < n;) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && levels[j] >= level) ++j;
      std::reverse(map.begin() + static_cast<ptrdiff_t>(i),
                   map.begin() + static_cast<ptrdiff_t>(j));
      std::reverse(levels.begin() + static_cast<ptrdiff_t>(i),
                   levels.begin() + static_cast<ptrdiff_t>(j));
      i = j;
    }
  }
  if (r.outLev == 1) std::reverse(map.begin(), map.end());
}

bool IsDirectionalControl(ArcUniCode ch) {
  return ch == 0x200E || ch == 0x200F || (ch >= 0x202A && ch <= 0x202E) ||
         (ch >= 0x206C && ch <= 0x206F);
}

// Writing: each visual position takes its character, mirrored or with its digit shape
// where marked; both maps are filled.
void Pass3(LocalRec& r) {
  const LayoutPos* map = r.OutToInp.data();
  LayoutPos* to_out = r.InpToOutRequested ? r.InpToOut.data() : nullptr;
  const ArcUniCode* in = r.buffer_in.data();
  const uint8_t* special = r.SpecialTreatment.data();
  ArcUniCode* out = r.buffer_out.data();
  const bool nominal = r.num_flag == kNumNominal;
  for (size_t n = 0; n < r.size; ++n) {
    size_t i = map[n];
    if (to_out != nullptr) to_out[i] = static_cast<LayoutPos>(n);
    ArcUniCode ch = in[i];
    if ((special[i] & kMarkTransform) != 0 && !IsDirectionalControl(ch)) {
      if ((special[i] & kMarkArabicDigit) != 0 && ch >= '0' && ch <= '9')
        ch = static_cast<ArcUniCode>(0x0660 + (ch - '0'));
      else if (nominal && ch >= 0x0660 && ch <= 0x0669)
        ch = static_cast<ArcUniCode>('0' + (ch - 0x0660));
      else if (r.symmetric)
        ch = vek::layout::UCQSYMM(ch);
    }
    if (ch == 0x066A) ch = '%';
    out[n] = ch;
  }
}

int specialChar(ArcUniCode ch) {
  if (ch == 0x0624 || ch == 0x0648 || (ch >= 0x065C && ch <= 0x065F) || ch == 0xFEED ||
      ch == 0xFEEE)
    return 1;
  if (ch >= 0x064B && ch <= 0x0652) return 2;
  return 0;
}

ArcUniCode Lamalef(ArcUniCode alef) {
  switch (alef) {
    case 0x0622:
      return 0x065C;
    case 0x0623:
      return 0x065D;
    case 0x0625:
      return 0x065E;
    case 0x0627:
      return 0x065F;
    default:
      return 0;
  }
}

bool isLamAlef(ArcUniCode ch) { return ch >= 0xFEF5 && ch <= 0xFEFC; }

ArcUniCode AlefOfLigature(ArcUniCode lig) {
  static constexpr ArcUniCode kAlefs[4] = {0x0622, 0x0623, 0x0625, 0x0627};
  return kAlefs[(lig - 0xFEF5) / 2];
}

// The joining bits of the nearest character from `from` in steps of `dir` that is not
// skipped (diacritics, hamza), or 0.
int NeighbourJoin(const std::vector<ArcUniCode>& t, ptrdiff_t from, ptrdiff_t dir) {
  for (ptrdiff_t k = from; k >= 0 && k < static_cast<ptrdiff_t>(t.size()); k += dir) {
    uint16_t link = vek::layout::uba_getLink(t[static_cast<size_t>(k)]);
    if ((link & 4) != 0) continue;
    return link & 3;
  }
  return 0;
}

// Compacts the lam-alef fillers: for visual output they leave as blanks at the text's
// start (left-to-right) or end (right-to-left); for implicit output ligatures turn back
// into lam and alef as far as the blanks at the text's edge and the output room allow.
void HandleLamAlefSpecial(LocalRec& r, std::vector<ArcUniCode>& t, size_t edge_spaces) {
  const bool visual = r.tables_flag == kTextVisual;
  if (std::none_of(t.begin(), t.end(),
                   [&](ArcUniCode ch) { return ch == kFiller || (!visual && isLamAlef(ch)); }))
    return;
  if (r.tables_flag == kTextVisual) {
    size_t fillers = 0;
    std::vector<ArcUniCode> kept;
    kept.reserve(t.size());
    for (ArcUniCode ch : t) {
      if (ch == kFiller)
        ++fillers;
      else
        kept.push_back(ch);
    }
    if (fillers == 0) return;
    if (r.orient_out == 2)
      kept.insert(kept.end(), fillers, 0x20);
    else
      kept.insert(kept.begin(), fillers, 0x20);
    t.swap(kept);
    return;
  }
  // One pass: each ligature that room or an edge blank allows becomes lam and alef.
  size_t len = 0;
  for (ArcUniCode ch : t) len += ch != kFiller ? 1 : 0;
  std::vector<ArcUniCode> out;
  out.reserve(std::min(r.out_room, 2 * len));
  size_t consumed = 0;
  for (ArcUniCode ch : t) {
    if (ch == kFiller) continue;
    if (isLamAlef(ch) && (len < r.out_room || consumed < edge_spaces)) {
      if (len < r.out_room)
        ++len;
      else
        ++consumed;
      out.push_back(0x0644);
      out.push_back(AlefOfLigature(ch));
    } else {
      out.push_back(ch);
    }
  }
  // The edge blanks given up for the expansions.
  if (r.orient_out == 2)
    out.resize(out.size() - consumed);
  else
    out.erase(out.begin(), out.begin() + static_cast<ptrdiff_t>(consumed));
  t.swap(out);
}

void Pass4(LocalRec& r) {
  std::vector<ArcUniCode>& t = r.buffer_out;
  t.resize(r.size);
  const bool visual = r.tables_flag == kTextVisual;
  // Where the letter before a character (in reading order) lies.
  const ptrdiff_t prev = visual && r.orient_out == 1 ? 1 : -1;
  const int shaping = r.shaping_out;
  const bool la_mode = static_cast<uint32_t>(r.LamAlefMode.out) == kLamAlefOn;
  size_t edge_spaces = 0;
  if (r.orient_out == 1)
    while (edge_spaces < t.size() && t[edge_spaces] == 0x20) ++edge_spaces;
  else
    while (edge_spaces < t.size() && t[t.size() - 1 - edge_spaces] == 0x20) ++edge_spaces;

  const ptrdiff_t n = static_cast<ptrdiff_t>(t.size());
  if (!visual) {
    // The seen's tail is a blank again in logical text.
    for (ptrdiff_t k = 0; k < n; ++k) {
      ptrdiff_t before = k + prev;
      if (t[static_cast<size_t>(k)] == kZwsp && before >= 0 && before < n &&
          IsSeenFamily(t[static_cast<size_t>(before)]))
        t[static_cast<size_t>(k)] = 0x20;
    }
  }
  if (shaping == kShNominal || shaping == kShForm4) {
    for (ptrdiff_t k = 0; k < n; ++k) {
      ArcUniCode ch = t[static_cast<size_t>(k)];
      if (isLamAlef(ch)) {
        ArcUniCode alef = AlefOfLigature(ch);
        for (ptrdiff_t d : {-prev, prev}) {
          ptrdiff_t f = k + d;
          if (f < 0 || f >= n ||
              (t[static_cast<size_t>(f)] != kFiller && t[static_cast<size_t>(f)] != 0x20))
            continue;
          // Lam comes first in reading order.
          bool filler_after = d == -prev;
          t[static_cast<size_t>(k)] = filler_after ? 0x0644 : alef;
          t[static_cast<size_t>(f)] = filler_after ? alef : 0x0644;
          break;
        }
      } else if (ch >= 0xFE70 && ch <= 0xFEF4) {
        uint16_t link = vek::layout::uba_getLink(ch);
        if (link != 0) t[static_cast<size_t>(k)] = static_cast<ArcUniCode>(0x0600 | (link >> 8));
      }
    }
    if (visual) {
      for (ArcUniCode& ch : t) {
        if (ch == 0x0621 || ch == 0x064B || (ch >= 0x0622 && ch <= 0x0652)) {
          uint16_t link = vek::layout::uba_getLink(ch);
          if ((link >> 8) != 0 || ch == 0x064B) ch = static_cast<ArcUniCode>(0xFE70 + (link >> 8));
        }
      }
    }
  } else {
    const std::vector<ArcUniCode> src = t;
    for (ptrdiff_t k = 0; k < n; ++k) {
      ArcUniCode ch = src[static_cast<size_t>(k)];
      if (ch < 0x0621 || ch > 0x065F) continue;
      uint16_t link = vek::layout::uba_getLink(ch);
      if (link == 0) continue;
      if (t[static_cast<size_t>(k)] != ch) continue;  // an alef that joined its lam
      if ((link & 3) == 0) {
        // Marks and the hamza join nothing: the isolated form, without looking around.
        t[static_cast<size_t>(k)] = static_cast<ArcUniCode>(0xFE70 + (link >> 8));
        continue;
      }
      int before = NeighbourJoin(src, k + prev, prev);
      const ptrdiff_t nx = k - prev;
      if (ch == 0x0644 && visual && nx >= 0 && nx < n &&
          Lamalef(src[static_cast<size_t>(nx)]) != 0) {
        ArcUniCode alef = src[static_cast<size_t>(nx)];
        int idx = alef == 0x0622 ? 0 : alef == 0x0623 ? 1 : alef == 0x0625 ? 2 : 3;
        t[static_cast<size_t>(k)] =
            static_cast<ArcUniCode>(0xFEF5 + 2 * idx + ((before & 2) != 0 ? 1 : 0));
        t[static_cast<size_t>(nx)] = la_mode ? kFiller : 0x20;
        continue;
      }
      int form;
      int cur = link & 3;
      int after = NeighbourJoin(src, k - prev, -prev);
      if (shaping == kShaped) {
        form = vek::layout::shapeTable[(before & 3) * 16 + cur * 4 + (after & 3)];
        if (specialChar(ch) == 1 && form > 1) form -= 2;
      } else {
        bool special = specialChar(ch) != 0;
        form = shaping == kShForm1   ? (special ? 0 : 2)
               : shaping == kShForm2 ? (special ? 1 : 3)
                                     : 1;
      }
      // A letter has only the forms its joining allows: the right-joining ones no initial
      // or medial, the non-joining and the marks only the isolated.
      if (cur == 0) form = 0;
      if (cur == 1 && form >= 2) form -= 2;
      t[static_cast<size_t>(k)] = static_cast<ArcUniCode>(0xFE70 + (link >> 8) + form);
    }
  }
  if (la_mode) HandleLamAlefSpecial(r, t, edge_spaces);
  r.size_out = t.size();
}

}  // namespace

namespace vek::layout {

int getchtype(ArcUniCode ch) { return ClassOf(ch); }

ArcUniCode UCQSYMM(ArcUniCode x) {
  if (x < 0x28 || (x > 0xBB && x < 0x207D) || x > 0xFE65) return x;
  const auto* end = std::end(kMirror);
  const auto* it = std::lower_bound(std::begin(kMirror), end, x,
                                    [](const ArcUniCode(&e)[2], ArcUniCode v) { return e[0] < v; });
  return it != end && (*it)[0] == x ? (*it)[1] : x;
}

int UCQSPAC(ArcUniCode x) {
  if (x < 0x0300 || x > 0x06ED || (x >= 0x0370 && x < 0x0483) || (x >= 0x0487 && x < 0x0591) ||
      (x >= 0x05F6 && x < 0x064B) || (x >= 0x0653 && x < 0x0670) || (x >= 0x0671 && x < 0x06D6))
    return 1;
  const auto* end = std::end(kNonSpacing);
  const auto* it = std::lower_bound(std::begin(kNonSpacing), end, x,
                                    [](const ArcUniCode(&e)[2], ArcUniCode v) { return e[1] < v; });
  return it != end && (*it)[0] <= x ? 0 : 1;
}

uint16_t uba_getLink(ArcUniCode x) {
  if (x == 0x0621) return 0x1004;
  if (x >= 0x0622 && x <= 0x06D3) return araLink[x - 0x0622];
  if (x == 0x200D) return 3;
  if (x >= 0x206D && x <= 0x206F) return 4;
  if (x >= 0xFE70 && x <= 0xFEFC) return presLink[x - 0xFE70];
  return 0;
}

int UCB2VIS(LocalRec& r) {
  const size_t n = r.size;
  // Every position of these is written before it is read; they keep their storage from
  // one call to the next.
  r.InpToOut.resize(r.InpToOutRequested ? n : 0);
  r.OutToInp.resize(n);
  r.level_map.resize(n);
  r.SpecialTreatment.resize(n);
  r.xType.resize(n);
  r.buffer_out.resize(n);
  r.CurrPos = 0;
  r.outLev = r.orient_out == 1 ? 0 : 1;
  if (!r.ContinueTransform) {
    BaseLvl(r);
    r.ContinueTransform = true;
  }
  for (r.CurrPos = 0; r.CurrPos < n; ++r.CurrPos) Pass1(r);
  Step(r, UBAT_B);  // closes the pending run at the text's end
  Pass2(r);
  Pass3(r);
  r.size_out = n;
  if (r.arabic_lang && r.txtShp_flag != 0) Pass4(r);
  return 0;
}

}  // namespace vek::layout
