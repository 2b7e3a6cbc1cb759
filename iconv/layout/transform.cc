// The transform of a layout object: single-byte text to UCS-2 through the page tables (or a
// byte-to-byte table of a pair of one script), removal of the diacritics an output page
// lacks, reversal of visual text, reordering between logical and visual order, lam-alef
// expansion, and the writing of the output with its position maps and levels.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "layout_local.h"
#include "layout_tables.h"

namespace {

// As a page index this stands for text that is already UCS-2: WriteOut copies units for it, and
// SetCP2CPtable looks for a pair table only when both indexes lie below it. In
// FromSingleByteToUnicode the same number is a real row, which is why kShaped864 has a name of its
// own.
constexpr int kUcs2Table = 11;
constexpr int kShaped864 = 11;  // table 11 also holds 864's shaped forms

bool OneOf(int v, std::initializer_list<int> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A two-level lookup: the high byte picks a row number counted from 1, the low byte a cell of that
// row. With row 3, U+0628 reads cell (3 - 1) * 256 + 0x28 = 552. Row 0 means the page has nothing
// there, and the answer is then the cell for U+001A in the row of high byte 0, so master[0] must
// not be 0.
uint8_t UnicodeToSingleByte(int table, ArcUniCode u) {
  const uint8_t* master = vek::layout::MasterUnicodeToSingleByte[table];
  uint8_t row = master[u >> 8];
  if (row == 0) return vek::layout::ExtendedUnicodeToSingleByte[(master[0] - 1) * 256 + 0x1A];
  return vek::layout::ExtendedUnicodeToSingleByte[(row - 1) * 256 + (u & 0xFF)];
}

// The codes differ by page, so `table` must be the page the bytes are in, not the output page. A
// table not listed answers false, which makes RemoveTashkeel leave the text alone.
bool isTashkeelsb(int table, uint8_t b) {
  switch (table) {
    case 3:
    case 4:
      return b >= 0xEB && b <= 0xF2 && b != 0xF1;
    case 5:
      return (b >= 0xF0 && b <= 0xF3) || b == 0xF5 || b == 0xF6 || b == 0xFA;
    case 1:
      return b == 0xBE || (b >= 0xCC && b <= 0xCF) || b == 0xDA || b == 0xEA;
    default:
      return false;
  }
}

// Shadda, U+0651 with its forms U+FE7C and U+FE7D, falls in the gaps between these ranges and so
// stays in the text.
bool isTashkeelwb(ArcUniCode u) {
  return (u >= 0x064B && u <= 0x0650) || u == 0x0652 || (u >= 0xFE70 && u <= 0xFE72) ||
         u == 0xFE74 || (u >= 0xFE76 && u <= 0xFE7B) || u == 0xFE7E || u == 0xFE7F;
}

// Removes every diacritic, keeping the length: right-to-left text closes up towards its
// start with fillers at the end, visual left-to-right text towards its end with fillers at
// the start.
template <typename T, typename IsDiacritic>
void RemoveTashkeel(std::vector<T>& text, bool rtl, T filler, IsDiacritic is_diacritic) {
  // With d a diacritic and f the filler, A d B becomes A B f for right-to-left text and f A B
  // otherwise. The length must not change, because the callers go on using the count they took
  // from the text.
  std::vector<T> kept;
  kept.reserve(text.size());
  for (T ch : text)
    if (!is_diacritic(ch)) kept.push_back(ch);
  size_t removed = text.size() - kept.size();
  if (removed == 0) return;
  if (rtl)
    kept.insert(kept.end(), removed, filler);
  else
    kept.insert(kept.begin(), removed, filler);
  text.swap(kept);
}

// The direction of the first (or last) strong character: 1 left-to-right, 2 right-to-left,
// -1 none.
int OrientFirstStrongChar(const std::vector<ArcUniCode>& t) {
  for (ArcUniCode ch : t) {
    int cls = vek::layout::getchtype(ch);
    if (cls == 2) return 1;
    if (cls == 3) return 2;
  }
  return -1;
}
int OrientLastStrongChar(const std::vector<ArcUniCode>& t) {
  // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and an
  // empty text skips the loop.
  for (size_t k = t.size(); k-- > 0;) {
    int cls = vek::layout::getchtype(t[k]);
    if (cls == 2) return 1;
    if (cls == 3) return 2;
  }
  return -1;
}

// Both forms of a ligature, isolated and final, give the same isolated alef. The default takes in
// every other value, not just 0xFEFB and 0xFEFC, so the caller has to check the range first.
ArcUniCode convertToAlef(ArcUniCode lig) {
  switch (lig) {
    case 0xFEF5:
    case 0xFEF6:
      return 0xFE81;
    case 0xFEF7:
    case 0xFEF8:
      return 0xFE83;
    case 0xFEF9:
    case 0xFEFA:
      return 0xFE87;
    default:
      return 0xFE8D;
  }
}

// Each lam-alef ligature becomes lam and alef, as far as the output room allows; in
// left-to-right visual text the alef is on the left.
void expandLamAlef(std::vector<ArcUniCode>& t, std::vector<LayoutPos>& out_to_inp, size_t room,
                   bool alef_first) {
  // Each split adds one unit, and the loop stops once the text fills the room. With 3 units, room
  // for 4 and two ligatures, the first is split and the second stays a ligature.
  for (size_t k = 0; k < t.size() && t.size() < room; ++k) {
    ArcUniCode ch = t[k];
    if (ch < 0xFEF5 || ch > 0xFEFC) continue;
    ArcUniCode alef = convertToAlef(ch);
    t[k] = alef_first ? alef : 0xFEDD;
    t.insert(t.begin() + static_cast<ptrdiff_t>(k) + 1, alef_first ? 0xFEDD : alef);
    // Lam and alef come from one input character, so both carry its position. This insert also
    // keeps the map as long as the text.
    out_to_inp.insert(out_to_inp.begin() + static_cast<ptrdiff_t>(k) + 1, out_to_inp[k]);
    ++k;
  }
}

// Answers 1 for left-to-right and 2 for right-to-left. A contextual output that starts
// left-to-right takes the direction of its last strong character instead: Latin followed by Arabic
// gives 1 as input but 2 as output. The context value decides only when the text has no strong
// character.
int Orientation(int value, int context, const std::vector<ArcUniCode>& t, bool output) {
  if (value == kOrientContextual) {
    int first = OrientFirstStrongChar(t);
    if (output && first == 1) first = OrientLastStrongChar(t);
    if (first > 0) return first;
    return context == kContextRtl ? 2 : 1;
  }
  return value == kOrientRtl ? 2 : 1;
}

// Writes `t` in the output page: UCS-2 units for the UCS-2 table, else bytes.
size_t WriteOut(const LocalRec& r, const std::vector<ArcUniCode>& t, void* out, size_t room) {
  // `room` counts output units, not bytes, so for UCS-2 the buffer must hold room *
  // sizeof(ArcUniCode) bytes. What doesn't fit is dropped, and the answer is the number of units
  // written.
  size_t n = std::min(t.size(), room);
  if (r.CP_Index == kUcs2Table) {
    std::memcpy(out, t.data(), n * sizeof(ArcUniCode));
  } else {
    auto* o = static_cast<uint8_t*>(out);
    for (size_t k = 0; k < n; ++k) o[k] = UnicodeToSingleByte(r.CP_Index, t[k]);
  }
  return n;
}

// The common part of both entries, on UCS-2 text `units`.
int Transform(LayoutObject plh, std::vector<ArcUniCode>& units, void* OutBuf, size_t* OutSize,
              size_t* ToOutBuf, size_t* ToInpBuf, unsigned char* BidiLvl) {
  LayoutCoreRec& c = plh->core;
  LocalRec& r = *plh->private_data;
  const size_t n = units.size();
  // *OutSize is the room on entry and the written count on return, so the room is saved before it
  // is overwritten.
  const size_t room = *OutSize;
  r.out_room = room;
  const bool in_visual = c.type_of_text.inp == kTextVisual;
  const bool out_visual = c.type_of_text.out == kTextVisual;
  // Only UCS-2 input is stripped here; BidiTransform strips single-byte input as bytes before
  // converting it.
  if (r.org_CP_Index == kUcs2Table && (r.CP_Index == 0 || r.CP_Index == 2)) {
    bool rtl = !in_visual || c.orientation.inp == kOrientRtl;
    RemoveTashkeel<ArcUniCode>(units, rtl, 0x20, isTashkeelwb);
  }
  // Both orientations are judged on the units in input order, so this has to come before any
  // reversal below.
  r.orient_in = Orientation(c.orientation.inp, c.context.inp, units, false);
  r.orient_out = Orientation(c.orientation.out, c.context.out, units, true);
  r.symmetric = c.swapping.inp != c.swapping.out;
  // Zero tells the later steps that input and output have the same shaping and there is nothing to
  // change.
  r.txtShp_flag = c.text_shaping.out != c.text_shaping.inp ? c.text_shaping.out : 0;
  r.shaping_out = c.text_shaping.out;

  size_t written;
  // Reads `written` by reference, so WriteOut must have run first. ToOutBuf gets one entry per
  // input unit and ToInpBuf one per written unit. Without a vector the position is computed: with
  // 5 units reversed, output 0 comes from input 4.
  auto write_maps = [&](const std::vector<LayoutPos>* inp_to_out,
                        const std::vector<LayoutPos>* out_to_inp, bool reverse) {
    auto to_out = [&](size_t k) -> size_t {
      if (inp_to_out != nullptr) return (*inp_to_out)[k];
      return reverse ? n - 1 - k : k;
    };
    auto to_inp = [&](size_t k) -> size_t {
      if (out_to_inp != nullptr)
        return k < out_to_inp->size() ? (*out_to_inp)[k] : out_to_inp->back();
      return reverse ? n - 1 - std::min(k, n - 1) : std::min(k, n - 1);
    };
    // Input that found no room points at the last written unit, so the entries stay inside the
    // output.
    if (ToOutBuf != nullptr)
      for (size_t k = 0; k < n; ++k) ToOutBuf[k] = std::min(to_out(k), written ? written - 1 : 0);
    if (ToInpBuf != nullptr)
      for (size_t k = 0; k < written; ++k) ToInpBuf[k] = to_inp(k);
  };
  if (c.type_of_text.inp == c.type_of_text.out) {
    const bool reverse = in_visual && out_visual && r.orient_in != r.orient_out;
    // Splitting lam-alef makes the text longer, so it is tried only when the output has room
    // beyond the input length.
    const bool expand = room > n && OneOf(r.CP_Index, {4, 5, 1});
    if (!expand) {
      // The common case: the text as it is (or reversed), with no work buffer.
      if (reverse) std::reverse(units.begin(), units.end());
      written = WriteOut(r, units, OutBuf, room);
      write_maps(nullptr, nullptr, reverse);
    } else {
      // The map is filled to match the text after its reversal, then grows with it in
      // expandLamAlef. Three reversed units give 2 1 0; if the middle one is a ligature, this
      // becomes 2 1 1 0.
      std::vector<LayoutPos> out_to_inp(n);
      for (size_t k = 0; k < n; ++k)
        out_to_inp[k] = static_cast<LayoutPos>(reverse ? n - 1 - k : k);
      if (reverse) std::reverse(units.begin(), units.end());
      expandLamAlef(units, out_to_inp, room, out_visual && r.orient_out == 1);
      written = WriteOut(r, units, OutBuf, room);
      write_maps(nullptr, &out_to_inp, reverse);
    }
    // This path resolves no levels by character: the whole text takes one level from the input
    // orientation.
    if (BidiLvl != nullptr) std::fill(BidiLvl, BidiLvl + n, r.orient_in == 2 ? 1 : 0);
    // Shaping works in place on the bytes already written, so it must follow WriteOut. It keeps
    // the length, which leaves the maps valid.
    if (r.CP_Index == 3 && r.txtShp_flag != 0 && c.active_shape_editing != 0 && in_visual)
      vek::layout::BidiShape(static_cast<unsigned char*>(OutBuf), written, r.OneCell.out,
                             r.SpecialSh.out, r.orient_out == 2 ? 1 : 0, c.text_shaping.out);
  } else {
    bool reversed = false;
    r.buffer_in.swap(units);  // both keep their storage for the next call
    // The text is turned round first and then treated as having the output's orientation.
    // `reversed` remembers this so the maps and levels can be turned back.
    if (in_visual && r.orient_in != r.orient_out) {
      std::reverse(r.buffer_in.begin(), r.buffer_in.end());
      r.orient_in = r.orient_out;
      reversed = true;
    }
    // UCB2VIS receives nothing but the record, so the length, flags and input text must all be in
    // `r` before the call.
    r.size = n;
    r.num_flag = c.numerals.out == c.numerals.inp ? 0x1000 : c.numerals.out;
    r.tables_flag = c.type_of_text.out;
    r.formShp = r.boc_flag = r.compc = 0;
    r.InpToOutRequested = ToOutBuf != nullptr;
    vek::layout::UCB2VIS(r);
    // A reversed input reverses the maps and levels back; only what the caller asked for.
    if (reversed) {
      // InpToOut is indexed by input position, so its order is reversed. OutToInp holds input
      // positions as values, so each value is mirrored instead: with n = 4, 0 becomes 3.
      std::reverse(r.InpToOut.begin(), r.InpToOut.end());
      if (ToInpBuf != nullptr)
        for (LayoutPos& v : r.OutToInp) v = static_cast<LayoutPos>(n - 1 - v);
      if (BidiLvl != nullptr) std::reverse(r.level_map.begin(), r.level_map.end());
    }
    r.buffer_out.resize(r.size_out);
    written = WriteOut(r, r.buffer_out, OutBuf, room);
    // The reversal is already worked into both vectors, hence `false` here.
    write_maps(ToOutBuf != nullptr ? &r.InpToOut : nullptr, &r.OutToInp, false);
    if (BidiLvl != nullptr) std::copy(r.level_map.begin(), r.level_map.begin() + n, BidiLvl);
  }
  *OutSize = written;
  return 0;
}

// Where a call begins, how much it takes and whether the output has room; answers -2 to go
// on, else the call's answer.
int Start(LocalRec& r, const void* InpBuf, size_t* n, void* OutBuf, size_t* OutSize,
          const LayoutCoreRec& c) {
  // The order of the tests matters. A null input resets the state and succeeds even without
  // OutSize, and empty input or a size query is answered before OutBuf is required.
  if (InpBuf == nullptr) {
    r.ContinueTransform = false;
    errno = 0;
    return 0;
  }
  if (OutSize == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (*n == 0) {
    *OutSize = 0;
    errno = 0;
    return 0;
  }
  // A room of 0 asks for the size needed, and nothing is converted. 10 characters with a
  // shape_charset_size of 2 answer 20; a size below 1 counts as 1.
  if (*OutSize == 0) {
    *OutSize = *n * static_cast<size_t>(std::max(1, c.shape_charset_size));
    errno = 0;
    return 0;
  }
  if (OutBuf == nullptr || *n > kMaxLayoutText) {
    errno = EINVAL;
    return -1;
  }
  return -2;
}

void SingleByteToUnicode(const LocalRec& r, const LayoutCoreRec& c, const uint8_t* in, size_t n,
                         std::vector<ArcUniCode>& u) {
  u.resize(n);
  // One lookup per byte is enough when there is no pair table and the page is neither 2 nor 3, the
  // two that need the corrections at the end of the loop below.
  if (r.CP2CPtable == nullptr && r.org_CP_Index != 2 && r.org_CP_Index != 3) {
    const uint16_t* table = vek::layout::FromSingleByteToUnicode[r.org_CP_Index];
    for (size_t k = 0; k < n; ++k) u[k] = table[in[k]];
    return;
  }
  const bool both_visual = c.type_of_text.inp == kTextVisual && c.type_of_text.out == kTextVisual;
  const bool implicit_in = c.type_of_text.inp == kTextImplicit;
  int in_table = r.org_CP_Index;
  if (in_table == 2 && r.CP_Index == 2 && both_visual) in_table = kShaped864;
  for (size_t k = 0; k < n; ++k) {
    // The pair table gives a byte of the output page, so that byte has to be read through the
    // output page's table, not the input's.
    if (r.CP2CPtable != nullptr) {
      uint8_t mapped = r.CP2CPtable[in[k]];
      int read = r.CP_Index == 2 && both_visual && (r.org_CP_Index == 0 || r.org_CP_Index == 2)
                     ? kShaped864
                     : r.CP_Index;
      ArcUniCode v = vek::layout::FromSingleByteToUnicode[read][mapped];
      // A byte that reads as the substitute 0x1A is moved to the private use area, which keeps
      // different bytes apart: 0x9F becomes 0xF09F.
      u[k] = v == 0x1A ? static_cast<ArcUniCode>(0xF000 + mapped) : v;
    } else {
      u[k] = vek::layout::FromSingleByteToUnicode[in_table][in[k]];
    }
    // Logical text should carry the base letter heh, not its initial form, when it goes on to
    // visual order.
    if (r.org_CP_Index == 3 && implicit_in && c.type_of_text.out == kTextVisual && u[k] == 0xFEEB)
      u[k] = 0x0647;
    // The range test keeps the index within 0 to 0x8C. A zero entry means the form has no base
    // letter, and the unit stays as it is.
    if (r.org_CP_Index == 2 && implicit_in && u[k] >= 0xFE70 && u[k] <= 0xFEFC &&
        vek::layout::convertFEto06[u[k] - 0xFE70] != 0)
      u[k] = vek::layout::convertFEto06[u[k] - 0xFE70];
  }
}

}  // namespace

namespace vek::layout {

// Has to run again whenever either character set of the record changes. A negative or UCS-2 index
// has no row in S2SstrIndex and leaves the pair table null, as does a negative entry.
void SetCP2CPtable(LocalRec& r) {
  r.inp_CP_Index = r.org_CP_Index = TableOfCcsid(r.InCharSet);
  r.CP_Index = TableOfCcsid(r.OutCharSet);
  r.CP2CPtable = nullptr;
  if (r.inp_CP_Index >= 0 && r.inp_CP_Index < kUcs2Table && r.CP_Index >= 0 &&
      r.CP_Index < kUcs2Table) {
    int idx = S2SstrIndex[r.inp_CP_Index][r.CP_Index];
    if (idx >= 0) r.CP2CPtable = S2Stables[idx];
  }
}

int BidiTransform(LayoutObject plh, const char* InpBuf, size_t InpSize, void* OutBuf,
                  size_t* OutSize, size_t* ToOutBuf, size_t* ToInpBuf, unsigned char* BidiLvl,
                  size_t* InpBufIndex) {
  LocalRec& r = *plh->private_data;
  size_t n = 0;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(InpBuf);
  if (InpBuf != nullptr) {
    n = InpSize == kLayoutToNul ? std::strlen(InpBuf) : InpSize;
    // An index at or past the end leaves n at 0, which Start answers as a success with no output.
    size_t start = InpBufIndex != nullptr ? std::min(*InpBufIndex, n) : 0;
    in += start;
    n -= start;
  }
  if (int rc = Start(r, InpBuf, &n, OutBuf, OutSize, plh->core); rc != -2) return rc;
  // Decided before Transform overwrites *OutSize. At most one input unit is taken per unit of
  // room: with 10 bytes and room for 4, this call takes 4 and moves the index on by 4.
  const bool truncated = *OutSize < n;
  if (truncated) n = *OutSize;
  try {
    const LayoutCoreRec& c = plh->core;
    std::vector<uint8_t> text;
    if ((r.CP_Index == 0 || r.CP_Index == 2) && OneOf(r.org_CP_Index, {3, 4, 5, 1})) {
      // The diacritics go from the transform's own copy: the caller's text stays as it was.
      text.assign(in, in + n);
      bool rtl = c.type_of_text.inp != kTextVisual || c.orientation.inp == kOrientRtl;
      // The filler is a byte of the input page, as it still has to pass through
      // SingleByteToUnicode.
      uint8_t filler = r.org_CP_Index == 1 ? 0x40 : 0x20;
      int table = r.org_CP_Index;
      RemoveTashkeel<uint8_t>(text, rtl, filler,
                              [table](uint8_t b) { return isTashkeelsb(table, b); });
      in = text.data();
    }
    std::vector<ArcUniCode>& units = r.base_in;
    SingleByteToUnicode(r, c, in, n, units);
    // The units are UCS-2 while Transform runs. The index must be put back on every way out,
    // including the bad_alloc one, because wcsBidiTransform uses it to decide how to read its
    // input.
    r.inp_CP_Index = kUcs2Table;
    int rc = Transform(plh, units, OutBuf, OutSize, ToOutBuf, ToInpBuf, BidiLvl);
    r.inp_CP_Index = r.org_CP_Index;
    if (rc != 0) return rc;
  } catch (const std::bad_alloc&) {
    r.inp_CP_Index = r.org_CP_Index;
    errno = ENOMEM;
    return 12;
  }
  // Reached only on success, so a failed call leaves the caller's index where it was.
  if (InpBufIndex != nullptr) *InpBufIndex += n;
  // The output and *OutSize are valid here despite the -1; E2BIG says that input remains for
  // another call.
  if (truncated) {
    errno = E2BIG;
    return -1;
  }
  errno = 0;
  return 0;
}

// Follows the same course as BidiTransform, but InpSize and InpBufIndex count UCS-2 units, and a
// text of unknown length ends at a zero unit.
int wcsBidiTransform(LayoutObject plh, const ArcUniCode* InpBuf, size_t InpSize, void* OutBuf,
                     size_t* OutSize, size_t* ToOutBuf, size_t* ToInpBuf, unsigned char* BidiLvl,
                     size_t* InpBufIndex) {
  LocalRec& r = *plh->private_data;
  size_t n = 0;
  const ArcUniCode* in = InpBuf;
  if (InpBuf != nullptr) {
    if (InpSize == kLayoutToNul)
      while (InpBuf[n] != 0) ++n;
    else
      n = InpSize;
    size_t start = InpBufIndex != nullptr ? std::min(*InpBufIndex, n) : 0;
    in += start;
    n -= start;
  }
  if (int rc = Start(r, InpBuf, &n, OutBuf, OutSize, plh->core); rc != -2) return rc;
  const bool truncated = *OutSize < n;
  if (truncated) n = *OutSize;
  try {
    std::vector<ArcUniCode>& units = r.base_in;
    if (r.inp_CP_Index != kUcs2Table) {
      // Units of a single-byte page carry a byte each.
      std::vector<uint8_t> bytes(n);
      // Only the low byte counts: 0x12C7 is read as 0xC7.
      for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>(in[k] & 0xFF);
      SingleByteToUnicode(r, plh->core, bytes.data(), n, units);
    } else {
      units.assign(in, in + n);
    }
    int rc = Transform(plh, units, OutBuf, OutSize, ToOutBuf, ToInpBuf, BidiLvl);
    if (rc != 0) return rc;
  } catch (const std::bad_alloc&) {
    // inp_CP_Index was not changed in this function, so there is nothing to put back.
    errno = ENOMEM;
    return 12;
  }
  if (InpBufIndex != nullptr) *InpBufIndex += n;
  if (truncated) {
    errno = E2BIG;
    return -1;
  }
  errno = 0;
  return 0;
}

}  // namespace vek::layout
