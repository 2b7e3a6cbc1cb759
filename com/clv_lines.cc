// Line-data engine line access: the display text of a line of the loaded page built from the
// fields of the current logical view (locked fields, scrolling, selections, tab separation),
// overprints, display lines and records mapped both ways, text and expression find, and the
// small settings of handles and documents.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "clv_internal.h"

namespace vek::clv {
namespace {

// True when the document is set to carriage control 'A' or 'M'; any other setting counts as none.
// Callers use it to tell a 0x0C that the setting explains from one that merely stood at the start
// of a record. It reads pCsvDoc without a check, so the document must have one.
bool HasCc(const _CommonLinedataInternalDoc* d) {
  return d->pCsvDoc->CarriageControl == 'A' || d->pCsvDoc->CarriageControl == 'M';
}

// The displayed fields in view order: their offsets in the display text and widths. A number
// naming no field of the document is skipped.
struct Shown {
  // Points into the document's pLDFields array and owns nothing, so a Shown must not outlive that
  // array.
  const CsvLDField* field;
  int32_t number;  // from 1
  // Counted in the unscrolled display text, where the fields stand end to end without separators.
  int32_t offset;
  int32_t width;
};
// Walks the view's order list and gives each field the sum of the widths before it as its offset.
// With field 1 at columns 1-5 and field 2 at 11-20, the order 2, 1 gives field 2 offset 0 and
// width 10, then field 1 offset 10 and width 5.
std::vector<Shown> ShownFields(const _CommonLinedataInternalDoc* d) {
  std::vector<Shown> out;
  const CsvDoc* c = d->pCsvDoc;
  const int32_t orders = std::min<int32_t>(c->LogView.NumLDFieldDisplayOrders, 30);
  int32_t offset = 0;
  for (int32_t k = 0; k < orders; ++k) {
    const int32_t num = c->LogView.LDFieldDisplayOrders[k];
    // A skipped entry adds nothing to the offset, so the fields after it close up.
    if (c->pLDFields == nullptr || num < 1 || num > c->NumLDFields) continue;
    const CsvLDField* f = &c->pLDFields[num - 1];
    // EndCol is inclusive, hence the 1 added. A field that ends before it starts gets width 0
    // instead of pulling later offsets back.
    const int32_t w = std::max<int32_t>(f->EndCol - f->StartCol + 1, 0);
    out.push_back({f, num, offset, w});
    offset += w;
  }
  return out;
}

// Columns count bytes of the converted record, as the header validation compares them, so a
// field edge or a scroll position can fall inside a character of several bytes. The output
// tells them apart in UTF-8, where every byte after a character's first is 10xxxxxx.
bool SplitsCharacters(const _CommonLinedataInternalDoc* d) {
  return ArcICONV_IsUTF8(static_cast<ArcIconvCP>(d->pPriHandle->GuiCodepage)) != 0;
}
bool IsTrailByte(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// A text that starts inside a character: the bytes of that character it still holds become
// blanks.
void BlankCutStart(const _CommonLinedataInternalDoc* d, std::string& s, size_t from = 0) {
  // In a single-byte page the values 0x80 to 0xBF can be characters in their own right, so nothing
  // may be blanked there.
  if (!SplitsCharacters(d)) return;
  // Blanks replace the bytes one for one, which keeps the length and so every later column in
  // place. For a character C3 A9 cut after its first byte, the leftover A9 becomes one blank.
  for (size_t i = from; i < s.size() && IsTrailByte(s[i]); ++i) s[i] = ' ';
}

// The characters of a line at a field's columns; columns before the text or past the line
// are blanks, and so are the bytes of a character the field's start or end cuts.
std::string FieldText(const _CommonLinedataInternalDoc* d, const std::string& line,
                      const CsvLDField* f, int32_t width) {
  std::string out(static_cast<size_t>(width), ' ');
  // StartCol counts from 1 in the whole record, while the line text lacks the first
  // FirstCharPosition bytes. StartCol 5 with FirstCharPosition 1 gives index 3; StartCol 1 gives
  // -1, a column before the text that stays blank.
  const int64_t start = int64_t{f->StartCol} - d->FirstCharPosition - 1;
  const int64_t size = static_cast<int64_t>(line.size());
  auto in_line = [&](int64_t at) { return at >= 0 && at < size; };
  for (int32_t k = 0; k < width; ++k) {
    const int64_t at = start + k;
    if (in_line(at)) out[k] = line[static_cast<size_t>(at)];
  }
  if (!SplitsCharacters(d) || width <= 0) return out;
  // Cut at the start: the character began before the field.
  for (int32_t k = 0; k < width && in_line(start + k) && IsTrailByte(out[k]); ++k) out[k] = ' ';
  // Cut at the end: the character goes on after the field.
  if (in_line(start + width) && IsTrailByte(line[static_cast<size_t>(start + width)])) {
    // Steps back from the field's last column over trail bytes, blanking them, until it reaches
    // the byte that began the cut character. With "ab" followed by E2 82 AC and a field of 3
    // columns, the byte after the field is 82, so E2 is blanked and the field reads "ab ".
    int32_t k = width - 1;
    while (k >= 0 && in_line(start + k) && IsTrailByte(line[static_cast<size_t>(start + k)]))
      out[k--] = ' ';
    // The first byte of the cut character goes too. k is below 0 when that character had already
    // begun before the field.
    if (k >= 0 && in_line(start + k)) out[k] = ' ';
  }
  return out;
}

bool IsWordBreak(char c) { return c == ' '; }

// Moves both ends outwards until a blank or the edge of the text stops them. In "one two three"
// the range 5 to 6 grows to 4 to 7, "two". A range holding only the blank between two words takes
// in both of them.
void WidenWordWise(const std::string& s, size_t* start, size_t* end) {
  while (*start > 0 && !IsWordBreak(s[*start - 1])) --*start;
  while (*end < s.size() && !IsWordBreak(s[*end])) ++*end;
}

// Trims blanks and field delimiters from both ends and reduces each run of blanks to one;
// delimiters inside the text stay. Without the special-character setting the text is returned as
// it is.
std::string Tidy(const _CommonLinedataInternalDoc* d, const std::string& s) {
  if (!d->FieldDelimiterIsSpecialChar) return s;
  auto drop = [&](char c) { return c == ' ' || c == d->FieldDelimiter; };
  size_t b = 0, e = s.size();
  while (b < e && drop(s[b])) ++b;
  while (e > b && drop(s[e - 1])) --e;
  std::string out;
  for (size_t i = b; i < e; ++i) {
    // Only directly adjacent blanks merge, so blanks on the two sides of a delimiter keep one
    // each.
    if (s[i] == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(s[i]);
  }
  return out;
}

// Builds the text in one of two ways: from the view's fields, or from the raw line for page header
// rows and pages without valid fields. Each way then returns either the scrolled remainder of the
// line or, when sel_chars is above 0, the selected part.
std::string DisplayText(_CommonLinedataInternalDoc* d, const _CommonLinedataLine& line, int32_t n,
                        int32_t scrolled, int32_t sel_start, int32_t sel_chars, bool tabs,
                        bool text_select) {
  const ClvDoc& u = d->UserDoc;
  // Cuts the selection at the view's widest line: start 70 and 20 characters with a maximum of 80
  // leave 10. The result can be zero or negative, which both branches below answer with an empty
  // text.
  const int32_t sel_n = std::min(sel_chars, u.MaxCharsOnLineForCurrentLogView - sel_start);
  const bool word_wise = text_select && sel_chars > 0;
  const bool selection = sel_chars > 0;
  std::string result;
  const bool fields =
      d->pCsvDoc->NumLDFields > 0 && d->PageValidForFields && n >= u.NumPageHeaderRowsOnCurrentPage;
  if (fields) {
    const std::vector<Shown> shown = ShownFields(d);
    // Valid fields but none on display give an empty text, not the raw line.
    if (shown.empty()) return {};
    std::string s;
    // Offsets just past each field, which is where a delimiter goes when fields are separated.
    std::vector<size_t> ends;
    for (const Shown& f : shown) {
      s += FieldText(d, line.Text, f.field, f.width);
      ends.push_back(s.size());
    }
    const size_t locked =
        std::min<size_t>(std::max(u.NumLockedFieldCharsOnCurrentPage, 0), s.size());
    const size_t scroll = static_cast<size_t>(std::max(scrolled, 0));
    // The locked fields move to the scrolled position, so that they lead the shown text.
    std::string moved = s;
    // With fields AAA bbb ccc ddd, 3 locked characters and a scroll of 3, the text becomes
    // AAAAAAcccddd. Reading it from offset 3 then gives AAAcccddd: the locked field leads and bbb
    // is hidden beneath it.
    if (scroll > 0 && locked > 0) {
      // A scroll near or past the end of the text needs padding first, so that the locked part has
      // a place to go.
      if (moved.size() < scroll + locked) moved.resize(scroll + locked, ' ');
      moved.replace(scroll, locked, s.substr(0, locked));
      // The locked fields may cover the start of a character the rest of which follows them.
      BlankCutStart(d, moved, scroll + locked);
      // The field ends move with the text: the locked ones to the scrolled position, and the
      // ends the locked fields cover are gone.
      std::vector<size_t> moved_ends;
      for (size_t e : ends)
        if (e <= locked) moved_ends.push_back(scroll + e);
      // An end exactly at scroll + locked is not taken here; if the locked part stops at a field
      // end, the loop above has already added it. In the example the ends 3, 6, 9, 12 become 6, 9,
      // 12.
      for (size_t e : ends)
        if (e > scroll + locked) moved_ends.push_back(e);
      ends = std::move(moved_ends);
    }
    if (!selection) {
      if (scroll == 0) return s;
      // The scroll has passed all that can follow the locked fields, so they alone remain.
      if (locked > 0 && scroll + locked >= static_cast<size_t>(d->TotalFieldCharsForCurrentLogView))
        return s.substr(0, locked);
      if (scroll >= moved.size()) return {};
      std::string shown = moved.substr(scroll);
      BlankCutStart(d, shown);
      return shown;
    }
    // With locked fields the selection is measured from the left edge of the scrolled view, so the
    // scroll reduces the room for it. Without them it is measured from the start of the full text.
    const int32_t limit = u.MaxCharsOnLineForCurrentLogView - (locked > 0 ? scrolled : 0);
    if (sel_start >= limit || sel_n <= 0) return {};
    // Turns the selection start into an offset in `moved`: start 5 at scroll 20 is 25 with locked
    // fields and 5 without.
    size_t b = static_cast<size_t>(sel_start) + (locked > 0 ? scroll : 0);
    size_t e = std::min(b + static_cast<size_t>(sel_n), moved.size());
    if (b >= moved.size()) return {};
    if (word_wise) WidenWordWise(moved, &b, &e);
    if (tabs) {
      for (size_t i = b; i < e; ++i) {
        result.push_back(moved[i]);
        const bool field_end = std::find(ends.begin(), ends.end(), i + 1) != ends.end();
        // No delimiter follows the last selected byte, and a delimiter of '\0' turns separation
        // off. Fields AAA and bbb selected together give AAA, the delimiter, bbb.
        if (field_end && i + 1 < e && d->FieldDelimiter != '\0')
          result.push_back(d->FieldDelimiter);
      }
    } else {
      result = moved.substr(b, e - b);
    }
  } else {
    const std::string& t = line.Text;
    if (!selection) {
      // Page header rows do not scroll while the view has locked fields.
      const bool whole = scrolled <= 0 || (u.NumLockedFieldCharsOnCurrentPage > 0 &&
                                           n < u.NumPageHeaderRowsOnCurrentPage);
      if (whole) return t;
      if (static_cast<size_t>(scrolled) >= t.size()) return {};
      std::string shown = t.substr(scrolled);
      BlankCutStart(d, shown);
      return shown;
    }
    // On a raw line the selection start is an offset in the full text, whatever the scroll.
    if (sel_start < 0 || static_cast<size_t>(sel_start) >= t.size() || sel_n <= 0) return {};
    size_t b = static_cast<size_t>(sel_start);
    size_t e = std::min(b + static_cast<size_t>(sel_n), t.size());
    if (word_wise) WidenWordWise(t, &b, &e);
    result = t.substr(b, e - b);
  }
  return word_wise ? Tidy(d, result) : result;
}

// Bytes of the first `chars` characters of `t` (UTF-8 output counts characters).
int32_t BytesOfChars(const _CommonLinedataInternalDoc* d, const std::string& t, int32_t from,
                     int32_t chars) {
  // Outside UTF-8 a character counts as one byte, so the number passes through unchanged.
  if (ArcICONV_IsUTF8(static_cast<ArcIconvCP>(d->pPriHandle->GuiCodepage)) == 0) return chars;
  // `from` is a byte offset, not a character count, and should stand at the start of a character.
  size_t i = static_cast<size_t>(std::max(from, 0));
  int32_t seen = 0, bytes = 0;
  while (i < t.size() && seen < chars) {
    ++i;
    ++bytes;
    while (i < t.size() && (static_cast<uint8_t>(t[i]) & 0xC0) == 0x80) {
      ++i;
      ++bytes;
    }
    ++seen;
  }
  // Characters past the end of the text count one byte each. For "a" plus a two-byte character, 4
  // characters give 3 + 2 = 5 bytes; CharsOfBytes turns 5 bytes back into 4 characters in the same
  // way.
  return bytes + (chars - seen);
}

// The reverse of BytesOfChars: it counts the bytes that begin a character, and positions past the
// end count as one character each.
int32_t CharsOfBytes(const _CommonLinedataInternalDoc* d, const std::string& t, int32_t from,
                     int32_t bytes) {
  if (ArcICONV_IsUTF8(static_cast<ArcIconvCP>(d->pPriHandle->GuiCodepage)) == 0) return bytes;
  int32_t chars = 0;
  for (int32_t k = 0; k < bytes; ++k) {
    const size_t i = static_cast<size_t>(from + k);
    if (i >= t.size() || (static_cast<uint8_t>(t[i]) & 0xC0) != 0x80) ++chars;
  }
  return chars;
}

// Bytes of the record that stand before the line's text: the skipped first positions, plus one for
// a leading 0x0C that carriage control does not account for. The two conversions below add and
// subtract the same amount, which keeps them inverse to each other.
int32_t ExtraOf(const _CommonLinedataInternalDoc* d, const _CommonLinedataLine& l) {
  return d->FirstCharPosition + (!HasCc(d) && l.CarriageControlChar == 0x0C ? 1 : 0);
}

// Compares the line's own record number, so inserted blank lines do not answer for the record they
// are associated with. Null means the record has no line on the loaded page; the pointer holds
// only while that page's lines stay unchanged.
const _CommonLinedataLine* LineOfRecord(const _CommonLinedataInternalDoc* d, int32_t record) {
  for (const _CommonLinedataLine& l : d->Lines)
    if (l.PhysicalLineNumber == record) return &l;
  return nullptr;
}

// The window is clipped to the end of the text. An empty window or one that starts outside the
// text is no match.
bool Search(const std::string& text, int32_t offset, int32_t width, const char* s, bool cs) {
  if (offset < 0 || static_cast<size_t>(offset) >= text.size() || width <= 0) return false;
  const size_t count = std::min(static_cast<size_t>(width), text.size() - offset);
  const char* base = text.c_str() + offset;
  return (cs ? ArcOS_strnstr(base, s, count) : ArcOS_strnistr(base, s, count)) != nullptr;
}

}  // namespace
}  // namespace vek::clv

using vek::clv::Internal;

// The returned pointer leads into the document's Display buffer, which the next ClvGetLine or
// ClvGetOverstruckLine on the same document replaces, so a caller must copy what it wants to keep.
// Null means no document or no such line on the loaded page.
char* ClvGetLine(ClvDoc* pClvDoc, int32_t LineNumber, int32_t NumCharsScrolled,
                 int32_t SelectedAreaStartingChar, int32_t SelectedAreaNumChars,
                 CsvBool SeparateFieldsWithTabs, CsvBool TextSelect) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr) return nullptr;
  _CommonLinedataLine* l = vek::clv::FindLine(d, LineNumber);
  if (l == nullptr) return nullptr;
  d->Display =
      vek::clv::DisplayText(d, *l, LineNumber, NumCharsScrolled, SelectedAreaStartingChar,
                            SelectedAreaNumChars, SeparateFieldsWithTabs != 0, TextSelect != 0);
  return d->Display.data();
}

// Works on the stored texts directly, without the arrangement into view fields. It shares the
// Display buffer with ClvGetLine.
char* ClvGetOverstruckLine(ClvDoc* pClvDoc, int32_t LineNumber, int32_t OverstrikeNumber,
                           int32_t NumCharsScrolled) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr) return nullptr;
  _CommonLinedataLine* l = vek::clv::FindLine(d, LineNumber);
  // The number may equal the size of the list because 0 stands for the base text and overprint k
  // is kept at index k - 1.
  if (l == nullptr || OverstrikeNumber < 0 ||
      OverstrikeNumber > static_cast<int32_t>(l->Overstrikes.size()))
    return nullptr;
  const std::string& t = OverstrikeNumber == 0 ? l->Text : l->Overstrikes[OverstrikeNumber - 1];
  const size_t from = static_cast<size_t>(std::max(NumCharsScrolled, 0));
  // Scrolling past the end gives an empty string, while null is kept for a line or overprint that
  // does not exist.
  d->Display = from < t.size() ? t.substr(from) : std::string();
  vek::clv::BlankCutStart(d, d->Display);
  return d->Display.data();
}

CsvBool ClvIsPhysicalLine(ClvDoc* pClvDoc, int32_t LineNum) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  const _CommonLinedataLine* l = d != nullptr ? vek::clv::FindLine(d, LineNum) : nullptr;
  // An inserted blank line exists on the page but has no record, so the answer for it is 0, as for
  // an unknown line.
  return l != nullptr && l->PhysicalLineNumber != -1;
}

// Also answers for inserted blank lines, through the record they are associated with; -1 means the
// line is not on the loaded page.
int32_t ClvGetPhysicalLineForLogicalLine(ClvDoc* pClvDoc, int32_t LineNum) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  const _CommonLinedataLine* l = d != nullptr ? vek::clv::FindLine(d, LineNum) : nullptr;
  return l != nullptr ? l->AssociatedPhysicalLineNumber : -1;
}

int32_t ClvGetFirstLogicalLineForPhysicalLine(ClvDoc* pClvDoc, int32_t LineNum) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr) return -1;
  // Matches the associated record, so a blank line inserted ahead of the record's own line can be
  // the first one found.
  for (const _CommonLinedataLine& l : d->Lines)
    if (l.AssociatedPhysicalLineNumber == LineNum) return l.Number;
  return -1;
}

int32_t ClvGetLastLogicalLineForPhysicalLine(ClvDoc* pClvDoc, int32_t LineNum) {
  int32_t n = ClvGetFirstLogicalLineForPhysicalLine(pClvDoc, LineNum);
  if (n < 0) return -1;
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  while (n + 1 < static_cast<int32_t>(d->Lines.size()) &&
         d->Lines[n + 1].AssociatedPhysicalLineNumber == LineNum)
    ++n;
  return n;
}

// Converts the arguments in place: characters from 0 in the display line become byte columns from
// 1 in the record. Only pLineNum is required, and a return of 0 leaves all of them untouched. With
// Actual set, an inserted blank line gives record number -1.
CsvBool ClvConvertLogicalToPhysical(ClvDoc* pClvDoc, int32_t* pLineNum, int32_t* pNumLines,
                                    int32_t* pCharNum, int32_t* pNumChars, CsvBool Actual) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr || pLineNum == nullptr) return 0;
  // Kept because *pLineNum is overwritten before the line count below needs the display line.
  const int32_t first = *pLineNum;
  const _CommonLinedataLine* l = vek::clv::FindLine(d, first);
  if (l == nullptr) return 0;
  *pLineNum = Actual ? l->PhysicalLineNumber : l->AssociatedPhysicalLineNumber;
  const int32_t ch = pCharNum != nullptr ? std::max(*pCharNum, 0) : 0;
  const int32_t before = vek::clv::BytesOfChars(d, l->Text, 0, ch);
  // The length is measured from the start position, since the same number of characters can take
  // different numbers of bytes elsewhere in the line.
  if (pNumChars != nullptr)
    *pNumChars = vek::clv::BytesOfChars(d, l->Text, before, std::max(*pNumChars, 0));
  // In UTF-8, character 1 after a two-byte character has 2 bytes before it; with FirstCharPosition
  // 1 that makes column 2 + 1 + 1 = 4.
  if (pCharNum != nullptr) *pCharNum = before + 1 + vek::clv::ExtraOf(d, *l);
  if (pNumLines != nullptr) {
    int32_t count = 0;
    // Only lines with a record of their own count, and the range stops at the end of the loaded
    // page.
    for (int32_t k = first; k < first + *pNumLines && k < static_cast<int32_t>(d->Lines.size());
         ++k)
      if (d->Lines[k].PhysicalLineNumber != -1) ++count;
    *pNumLines = count;
  }
  return 1;
}

// The reverse of ClvConvertLogicalToPhysical, also in place, for a record on the loaded page. With
// Actual the match is the record's own line; otherwise it is the first line associated with it,
// which may be an inserted blank.
CsvBool ClvConvertPhysicalToLogical(ClvDoc* pClvDoc, int32_t* pLineNum, int32_t* pNumLines,
                                    int32_t* pCharNum, int32_t* pNumChars, CsvBool Actual) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr || pLineNum == nullptr) return 0;
  const int32_t record = *pLineNum;
  const _CommonLinedataLine* l = nullptr;
  for (const _CommonLinedataLine& x : d->Lines)
    if ((Actual ? x.PhysicalLineNumber : x.AssociatedPhysicalLineNumber) == record) {
      l = &x;
      break;
    }
  if (l == nullptr) return 0;
  *pLineNum = l->Number;
  // Column 4 with one leading byte gives byte 4 - 1 - 1 = 2. A column inside the leading bytes has
  // no place in the display line and becomes 0.
  const int32_t byte =
      pCharNum != nullptr ? std::max(*pCharNum - 1 - vek::clv::ExtraOf(d, *l), 0) : 0;
  if (pNumChars != nullptr)
    *pNumChars = vek::clv::CharsOfBytes(d, l->Text, byte, std::max(*pNumChars, 0));
  if (pCharNum != nullptr) *pCharNum = vek::clv::CharsOfBytes(d, l->Text, 0, byte);
  if (pNumLines != nullptr) {
    // The first record beyond the range. Record 8 with 2 records gives 10, so lines associated
    // with 8, 8, 9, 10 count as 3; inserted blanks are included.
    const int32_t limit = record + *pNumLines;
    int32_t count = 0;
    for (size_t k = static_cast<size_t>(l->Number);
         k < d->Lines.size() && d->Lines[k].AssociatedPhysicalLineNumber < limit; ++k)
      ++count;
    *pNumLines = count;
  }
  return 1;
}

// LineNum is a record number here, not a display line. pChar may be null when only the yes or no
// matters.
CsvBool ClvGetCarriageControlChar(ClvDoc* pClvDoc, int32_t LineNum, char* pChar) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr) return 0;
  const _CommonLinedataLine* l = vek::clv::LineOfRecord(d, LineNum);
  if (l == nullptr || (!vek::clv::HasCc(d) && l->CarriageControlChar == 0x0C)) return 0;
  if (pChar != nullptr) *pChar = static_cast<char>(l->CarriageControlChar);
  return 1;
}

// Puts the record together again from its parts, in record order: control character, TRC
// character, text. A record that does not fit is cut, and the result is still 1.
CsvBool ClvRetrievePhysicalLine(ClvDoc* pClvDoc, int32_t LineNum, char* pBuffer,
                                int32_t BufferSize) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr || pBuffer == nullptr || BufferSize <= 0) return 0;
  const _CommonLinedataLine* l = vek::clv::LineOfRecord(d, LineNum);
  if (l == nullptr) return 0;
  std::string r;
  if (vek::clv::HasCc(d) || l->CarriageControlChar == 0x0C)
    r.push_back(static_cast<char>(l->CarriageControlChar));
  // The loaded line keeps no TRC character, so a fixed '1' takes its place and the text columns
  // stay aligned.
  if (d->pCsvDoc->TrcPresent) r.push_back('1');
  r += l->Text;
  // One byte is held back for the terminator; a BufferSize of 1 gives an empty string.
  const size_t n = std::min(r.size(), static_cast<size_t>(BufferSize - 1));
  std::memcpy(pBuffer, r.data(), n);
  pBuffer[n] = '\0';
  return 1;
}

// Loads page after page from the first and stops at the first line where one of the field and
// string pairs matches, ignoring case. The page it stopped on stays loaded. Field numbers count
// from 0, and the search reads the stored text, so a field need not be on display.
CsvBool ClvFindInitialLine(ClvDoc* pClvDoc, int32_t NumMatches, const int32_t* pFieldNumbers,
                           char** ppStrings, int32_t* pPageNumber, int32_t* pLineNumber) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr || pFieldNumbers == nullptr || ppStrings == nullptr) return 0;
  const CsvDoc* c = d->pCsvDoc;
  for (int32_t page = 0; page < pClvDoc->NumPages; ++page) {
    if (!vek::clv::GetPage(d, page)) return 0;
    for (int32_t n = std::max(pClvDoc->NumHeaderRowsOnCurrentPage, 0);
         n < static_cast<int32_t>(d->Lines.size()); ++n) {
      const std::string& t = d->Lines[n].Text;
      for (int32_t j = 0; j < NumMatches; ++j) {
        const int32_t f = pFieldNumbers[j];
        if (c->pLDFields == nullptr || f < 0 || f >= c->NumLDFields || ppStrings[j] == nullptr)
          continue;
        const CsvLDField& fd = c->pLDFields[f];
        const int32_t at = fd.StartCol - d->FirstCharPosition - 1;
        if (at > static_cast<int32_t>(t.size())) break;
        // A field that begins before the text loses those columns from its width as well. Columns
        // 1-10 with FirstCharPosition 1 are searched from offset 0 over 10 - 2 + 1 = 9 bytes.
        if (vek::clv::Search(t, std::max(at, 0),
                             fd.EndCol - std::max(fd.StartCol, d->FirstCharPosition + 1) + 1,
                             ppStrings[j], false)) {
          if (pPageNumber != nullptr) *pPageNumber = page;
          if (pLineNumber != nullptr) *pLineNumber = n;
          return 1;
        }
      }
    }
  }
  return 0;
}

// Searches one page only, from the starting line in the given direction, and leaves that page
// loaded. A negative FieldNumber searches the whole line, and pString is a plain string or, for an
// expression find, a list of CsvExpToken.
CsvBool ClvFindString(ClvDoc* pClvDoc, int32_t PageNumber, int32_t StartingLineNumber,
                      CsvBool Forward, int32_t FieldNumber, void* pString, CsvBool CaseSensitive,
                      int32_t* pLineNumber, CsvBool DoExpressionFind) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  // Pages count from 1 for the caller and from 0 for GetPage.
  if (d == nullptr || pString == nullptr || !vek::clv::GetPage(d, PageNumber - 1)) return 0;
  int32_t offset = 0;
  int32_t width = pClvDoc->MaxCharsOnLineForCurrentLogView;
  if (FieldNumber >= 0) {
    if (!d->PageValidForFields) return 0;
    bool found = false;
    for (const vek::clv::Shown& s : vek::clv::ShownFields(d)) {
      // Takes the field's place in the display text, not its record columns, because the search
      // below runs over what ClvGetLine returns. A field outside the current view is not found.
      if (s.number - 1 == FieldNumber) {
        offset = s.offset;
        width = s.width;
        found = true;
        break;
      }
    }
    if (!found) return 0;
  }
  if (DoExpressionFind && !d->PageValidForFields) return 0;
  const int32_t count = static_cast<int32_t>(d->Lines.size());
  int32_t n = StartingLineNumber;
  // A negative start means the first line going forward and the last line going backward.
  if (n < 0)
    n = Forward ? 0 : count - 1;
  else if (n >= count)
    return 0;
  std::string needle;
  if (!DoExpressionFind) {
    needle = static_cast<const char*>(pString);
    const _ClvHandlePri* h = d->pPriHandle;
    if (h->BidiSystem) {
      std::string out(needle.size() * 4 + 16, '\0');
      // Carries the buffer's capacity in and the length of the result out. If the conversion
      // fails, the needle stays as the caller gave it.
      size_t size = out.size();
      if (ArcICONV_BIDIFindString(h->iconv_startup_hndl, static_cast<ArcIconvCP>(h->GuiCodepage),
                                  needle.data(), needle.size(), out.data(),
                                  &size) == ARCICONV_OKAY) {
        out.resize(std::min(size, out.size()));
        needle = out.c_str();
      }
    }
  }
  // Overprints are searched only in mode 'F', and only when the base text has no match.
  const char mode = d->pCsvDoc->LogView.Overstrike;
  for (; n >= 0 && n < count; n += Forward ? 1 : -1) {
    // Fetched without scroll or selection so that the field offsets found above apply, and copied
    // because Display changes with the next call.
    const std::string text = ClvGetLine(pClvDoc, n, 0, 0, 0, 0, 0);
    bool hit = false;
    if (DoExpressionFind) {
      // Header rows are passed over, so an expression is evaluated on data lines only.
      if (n >= pClvDoc->NumHeaderRowsOnCurrentPage)
        hit = vek::clv::EvaluateExpression(d, static_cast<const CsvExpToken*>(pString), text, n);
    } else if (FieldNumber < 0 || n >= pClvDoc->NumPageHeaderRowsOnCurrentPage) {
      hit = vek::clv::Search(text, offset, width, needle.c_str(), CaseSensitive != 0);
      if (!hit && mode == 'F')
        for (const std::string& o : d->Lines[n].Overstrikes)
          if ((hit = vek::clv::Search(o, offset, width, needle.c_str(), CaseSensitive != 0))) break;
    }
    if (hit) {
      if (pLineNumber != nullptr) *pLineNumber = n;
      return 1;
    }
  }
  return 0;
}

CsvBool ClvIsSpace(char Char) {
  // A byte from 0x80 up may lead a double-byte character, whatever the locale calls it.
  const auto c = static_cast<unsigned char>(Char);
  return c < 0x80 && std::isspace(c) != 0;
}

void ClvSetLinePad(ClvDoc* pClvDoc, CsvBool Pad) {
  if (_CommonLinedataInternalDoc* d = Internal(pClvDoc)) d->PadLinesToMax = Pad != 0;
}

// A Delimiter of '\0' turns off separation in ClvGetLine. The flag decides whether word-wise
// selections are trimmed and their blanks reduced.
void ClvSetFieldDelimiter(ClvDoc* pClvDoc, char Delimiter, CsvBool DelimiterIsSpecialChar) {
  if (_CommonLinedataInternalDoc* d = Internal(pClvDoc)) {
    d->FieldDelimiter = Delimiter;
    d->FieldDelimiterIsSpecialChar = DelimiterIsSpecialChar != 0;
  }
}

void ClvSetDocStringConversionExit(ClvDoc* pClvDoc,
                                   CsvStringConversionExit StringConversionExitFunction) {
  if (_CommonLinedataInternalDoc* d = Internal(pClvDoc))
    d->pStringConversionExit = StringConversionExitFunction;
}

void ClvIgnoreMachineCarriageControlComments(ClvHandle Handle, CsvBool Ignore) {
  if (Handle != nullptr) Handle->IgnoreMachCarCtrlComments = Ignore != 0;
}

// Set on the handle, so it is shared by the documents that belong to it.
void ClvSetCharForThouSep(ClvHandle Handle, char ThouSepChar) {
  if (Handle != nullptr) Handle->CharForThouSep = ThouSepChar;
}

// Makes ClvFindString convert the search string before it compares.
void ClvSetBidiSystem(ClvHandle Handle, CsvBool BidiSystem) {
  if (Handle != nullptr) Handle->BidiSystem = BidiSystem != 0;
}
