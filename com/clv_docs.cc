// Line-data engine documents and pages: handles, the scan that divides a document into pages
// by carriage control, line counts and form feeds, the text output of a whole document, the
// lines of one loaded page with overprints and header validation, and the fixed-view text
// rewritten for that output.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "arcos_scoped.h"
#include "arcparms.h"
#include "clv_internal.h"

namespace vek::clv {
namespace {

// RuleOf walks a table until it meets 0xFF, so that row has to stay last in each of the three
// tables. It is also the rule for a control character that is not listed.
constexpr _CommonLinedataCarCtl kAnsiCarriageControls[] = {
    {'+', 0, 0, false, false, true}, {' ', 0, 0, false, false, true},
    {'0', 1, 0, false, false, true}, {'-', 2, 0, false, false, true},
    {'1', 0, 0, true, false, true},  {0xFF, 0, 0, false, false, true},
};
// Two rows that differ in the last field show why it exists: 0x09 prints the record's text, while
// 0x0B acts on the paper alone and its text is left out. A code such as 0x03 is not listed and
// falls to the 0xFF row.
constexpr _CommonLinedataCarCtl kMachineCarriageControls[] = {
    {0x01, 0, 0, false, false, true},  {0x09, 0, 0, false, false, true},
    {0x11, 0, 1, false, false, true},  {0x19, 0, 2, false, false, true},
    {0x89, 0, 0, false, true, true},   {0x0B, 0, 0, false, false, false},
    {0x13, 1, 0, false, false, false}, {0x1B, 2, 0, false, false, false},
    {0x8B, 0, 0, true, false, false},  {0xFF, 0, 0, false, false, true},
};
constexpr _CommonLinedataCarCtl kNoCarriageControls[] = {{0xFF, 0, 0, false, false, true}};

constexpr uint8_t kFormFeed = 0x0C;
// Size of the fixed-view buffer. The same value goes to the allocation and to the Parms calls as
// the room they may write in, so the two must not drift apart.
constexpr size_t kFixedViewSize = 32700;

bool HasCarriageControl(const _CommonLinedataInternalDoc* d) {
  return d->pCsvDoc->CarriageControl == 'A' || d->pCsvDoc->CarriageControl == 'M';
}
bool IsMachine(const _CommonLinedataInternalDoc* d) { return d->pCsvDoc->CarriageControl == 'M'; }
bool IsAnsi(const _CommonLinedataInternalDoc* d) { return d->pCsvDoc->CarriageControl == 'A'; }

// The record is a machine 0x8B with nothing behind its control characters: a page break
// without a line of its own.
bool IsBarePageBreak(const _CommonLinedataInternalDoc* d) {
  // A table reference character moves FirstCharPosition to 2, so a 0x8B followed by that character
  // alone is still bare. InitDoc and GetPage both use this test, which keeps their line counts
  // equal.
  return IsMachine(d) && d->Record[0] == 0x8B && d->NumInputChars <= d->FirstCharPosition;
}

int32_t TextBytes(const _CommonLinedataInternalDoc* d) {
  // A record can be shorter than its control characters: one byte with FirstCharPosition 2 gives 0
  // here, not -1.
  return std::max<int32_t>(d->NumInputChars - d->FirstCharPosition, 0);
}

// Characters of `n` output bytes: in UTF-8 output (`utf8`) continuation bytes do not count.
int32_t CharsOf(bool utf8, const uint8_t* p, int32_t n) {
  if (!utf8) return n;
  // Eight bytes at a time: a continuation byte has its top bit set and the next one clear.
  int32_t cont = 0;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Copying into an integer avoids an unaligned read. Byte order does not matter, since the
    // bytes are just counted.
    uint64_t w = 0;
    std::memcpy(&w, p + i, 8);
    // Each byte of the mask is 0 or 1; the multiplication sums them into the top byte.
    const uint64_t m = (w & ~(w << 1) & 0x8080808080808080ULL) >> 7;
    // The shift brings bit 6 of each byte under its bit 7, so a byte is marked when bit 7 is set
    // and bit 6 is not. C3 A9 marks A9 only and counts as one character. The sum is at most 8 and
    // cannot overflow the top byte.
    cont += static_cast<int32_t>((m * 0x0101010101010101ULL) >> 56);
  }
  for (; i < n; ++i) cont += (p[i] & 0xC0) == 0x80 ? 1 : 0;
  return n - cont;
}

// The text a record shows: behind its control characters, without a leading form feed in a
// document without carriage control.
inline std::string_view RecordText(const _CommonLinedataInternalDoc* d) {
  // The view points into the record buffer and owns nothing, so it has to be used or copied before
  // the next record is read.
  const char* p = reinterpret_cast<const char*>(d->Record) + d->FirstCharPosition;
  std::string_view t(p, TextBytes(d));
  if (!HasCarriageControl(d) && !t.empty() && static_cast<uint8_t>(t[0]) == kFormFeed)
    t.remove_prefix(1);
  return t;
}

void WriteLine(_CommonLinedataInternalDoc* d, std::string_view text, int32_t page) {
  // The callback takes the page number by address. It gets a local copy, so the caller's number
  // stays the same over several lines.
  int32_t page_no = page;
  char empty[1] = {0};  // a blank line still hands the callback a text
  char* p = text.empty() ? empty : const_cast<char*>(text.data());
  d->pPriHandle->pFileRequestFunc(d->pCsvDoc, 'W', static_cast<int32_t>(text.size()), &page_no, p);
}

// A field of the document by its 1-based number from a view, or null when it names none.
const CsvLDField* FieldOf(const CsvDoc* c, int32_t number) {
  if (c->pLDFields == nullptr || number < 1 || number > c->NumLDFields) return nullptr;
  return &c->pLDFields[number - 1];
}

// Both columns belong to the field: 5 to 9 is five wide. An end before the start gives 0, so sums
// of widths never shrink.
int32_t WidthOf(const CsvLDField* f) { return std::max<int32_t>(f->EndCol - f->StartCol + 1, 0); }

// Takes a document out of its handle's list under the list mutex. The document must be in the
// list, because the count is lowered without a check.
void Unlink(_CommonLinedataInternalDoc* d) {
  _ClvHandlePri* h = d->pPriHandle;
  vek::os::MutexLock lock(h->pMutexDocList);
  if (d->pPrev != nullptr) d->pPrev->pNext = d->pNext;
  if (d->pNext != nullptr) d->pNext->pPrev = d->pPrev;
  if (h->pDocFirst == d) h->pDocFirst = d->pNext;
  if (h->pDocLast == d) h->pDocLast = d->pPrev;
  --h->NumDocs;
}

// Releases the converter and the document but does not touch the list. A document that was linked
// has to go through Unlink first.
void FreeDoc(_CommonLinedataInternalDoc* d) {
  ArcICONV_Term(d->pIconvHandle);
  delete d;
}

// Reads the whole document once, records the file offset where each page starts, and gathers the
// largest line and page sizes. With `line_output` the same pass also writes the lines through the
// callback. Returns null on a null argument or a file error; otherwise the document belongs to the
// handle's list until ClvTermDoc.
_CommonLinedataInternalDoc* InitDoc(_ClvHandlePri* h, CsvDoc* c, int32_t max_pages,
                                    bool line_output) {
  if (h == nullptr || c == nullptr) return nullptr;
  auto* d = new _CommonLinedataInternalDoc{};
  d->UserDoc.pCsvDoc = c;
  d->UserDoc.Reserved = d;
  d->pCsvDoc = c;
  d->pPriHandle = h;
  d->LineOutput = line_output;
  if (c->CarriageControl == 'A') {
    d->pCarriageControls = kAnsiCarriageControls;
    d->FirstCharPosition = 1;
  } else if (c->CarriageControl == 'M') {
    d->pCarriageControls = kMachineCarriageControls;
    d->FirstCharPosition = 1;
  } else {
    d->pCarriageControls = kNoCarriageControls;
  }
  // The text starts behind both characters: at 2 with carriage control, at 1 without it.
  if (c->TrcPresent) ++d->FirstCharPosition;
  SetUpConversion(d);
  d->FilePosition = 0;
  d->FileIsOpen = true;
  d->FirstRead = true;

  ClvDoc& u = d->UserDoc;
  // What holds for every record of the document is decided once, not for each record.
  const bool utf8 = ArcICONV_IsUTF8(static_cast<ArcIconvCP>(h->GuiCodepage)) != 0;
  const bool comments = h->IgnoreMachCarCtrlComments && IsMachine(d);
  const bool cc_rules = HasCarriageControl(d);
  std::vector<int32_t> starts;
  // `lines` counts overprinting records as lines of their own and `lines_overstrike` does not.
  // Records with ' ', '+' and ' ' give 3 and 2.
  int32_t lines = 0, lines_overstrike = 0;
  bool new_page_after = false;
  auto finish_page = [&] {
    u.MaxLinesOnAnyPage = std::max(u.MaxLinesOnAnyPage, lines);
    u.MaxLinesOnAnyPageOverstrike = std::max(u.MaxLinesOnAnyPageOverstrike, lines_overstrike);
  };
  for (;;) {
    // Taken before the read, because a page has to start at the offset of the record that opens it
    // and not behind it.
    const int32_t start = d->FilePosition;
    // End of data and a file error both leave the loop here; FileError tells them apart below.
    if (GetLine(d) || d->FileError) break;
    const bool comment = comments && d->Record[0] == 0x03;
    const int32_t bytes = TextBytes(d);
    const uint8_t* text = d->Record + d->FirstCharPosition;
    if (!comment && bytes > 0) {
      // A line has no more characters than bytes: one no longer than the longest yet is not
      // counted.
      if (bytes > u.MaxCharsOnLineForResetLogView)
        u.MaxCharsOnLineForResetLogView =
            std::max(u.MaxCharsOnLineForResetLogView, CharsOf(utf8, text, bytes));
      u.MaxBytesOnLineForResetLogView = std::max(u.MaxBytesOnLineForResetLogView, bytes);
    }
    // Without carriage control the one rule is the default.
    const _CommonLinedataCarCtl* rule = cc_rules ? RuleOf(d, d->Record[0]) : d->pCarriageControls;
    const bool form_feed = !cc_rules && bytes > 0 && text[0] == kFormFeed;
    // The first record opens page 1 whatever its control character. The line limit is tested
    // before the record is added, so with a limit of 60 and 59 lines so far, a record that adds
    // two lines still goes on this page and brings it to 61.
    if (rule->NewPageBefore || new_page_after || starts.empty() ||
        (c->PageBreakLinecount > 0 && lines >= c->PageBreakLinecount) || form_feed) {
      starts.push_back(start);
      // A limited scan stops at the second start past the limit. With a limit of 1 it stops at the
      // third, so the second start is known and marks where page 1 ends.
      if (max_pages > 0 && static_cast<int32_t>(starts.size()) >= max_pages + 2) break;
      // The first start has no page before it to close.
      if (starts.size() > 1) finish_page();
      lines = lines_overstrike = 0;
    }
    if (!comment) {
      const bool bare = IsBarePageBreak(d);
      // The start of this page is already in the list, so its size is the 1-based page number.
      const int32_t page = static_cast<int32_t>(starts.size());
      if (d->LineOutput) {
        for (int32_t k = 0; k < rule->NumBlankLinesBefore; ++k) WriteLine(d, {}, page);
        // The output shows what the page shows: a rule that leaves the text out gives an empty
        // line, and a bare page break none.
        if (!bare) WriteLine(d, rule->IncludeLine ? RecordText(d) : std::string_view{}, page);
        for (int32_t k = 0; k < rule->NumBlankLinesAfter; ++k) WriteLine(d, {}, page);
      }
      // Counts the same lines that the output above writes, and that GetPage builds when
      // overprints are kept apart.
      const int32_t grow = rule->NumBlankLinesBefore + rule->NumBlankLinesAfter + (bare ? 0 : 1);
      lines += grow;
      const uint8_t cc = d->Record[0];
      // ANSI marks the overprinting record itself with '+', while machine 0x01 marks a record
      // after which the paper does not move. Either way one record of the pair is left out of the
      // count.
      if (!HasCarriageControl(d) || (IsAnsi(d) && cc != '+') || (IsMachine(d) && cc != 0x01))
        lines_overstrike += grow;
    }
    // Takes effect on the next record: after a 0x89, whatever follows opens the new page, even a
    // comment record.
    new_page_after = rule->NewPageAfter;
  }
  if (d->FileError) {
    // The document keeps its own code page even when the scan fails.
    if (d->SavedCodepage != 0) c->Codepage = d->SavedCodepage;
    FreeDoc(d);
    return nullptr;
  }
  if (!starts.empty()) {
    finish_page();
    // A last page without lines is dropped, for example when the data ends with a bare 0x8B. That
    // record then lies in the range of the page before, where GetPage skips it.
    if (lines == 0) starts.pop_back();
  }
  d->pPageFilePosition = starts;
  // One more offset than there are starts, so page k runs from entry k to entry k + 1, the last
  // page included.
  d->pPageFilePosition.push_back(d->FilePosition);
  u.NumPages = static_cast<int32_t>(starts.size());
  if (max_pages > 0 && max_pages < u.NumPages) u.NumPages = max_pages;
  // Has to come after the scan, since the width for the current view starts from the longest line
  // found.
  ClvProcessChangedLogView(&u);
  {
    // The document joins the list only once it is complete, which is why the error path above can
    // free it without unlinking.
    vek::os::MutexLock lock(h->pMutexDocList);
    d->pPrev = h->pDocLast;
    if (h->pDocLast != nullptr)
      h->pDocLast->pNext = d;
    else
      h->pDocFirst = d;
    h->pDocLast = d;
    ++h->NumDocs;
  }
  // The code page in the caller's document is put back on success too.
  if (d->SavedCodepage != 0) c->Codepage = d->SavedCodepage;
  return d;
}

// Appends a display line. A `record` of -1 marks a blank line made by carriage control, which
// LineOfRecord then cannot mistake for a record's own line; the associated number still tells
// which record caused it.
_CommonLinedataLine& AddLine(_CommonLinedataInternalDoc* d, std::string text, int32_t record) {
  _CommonLinedataLine line;
  line.Text = std::move(text);
  line.Number = static_cast<int32_t>(d->Lines.size());
  line.PhysicalLineNumber = record;
  line.AssociatedPhysicalLineNumber = d->PhysicalLineNum;
  d->Lines.push_back(std::move(line));
  d->LineNum = static_cast<int32_t>(d->Lines.size());
  return d->Lines.back();
}

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A record printed over the previous line.
void Overprint(_CommonLinedataInternalDoc* d, _CommonLinedataLine& prev, std::string_view t) {
  // 'F' keeps each overprint as a separate text and 'M' merges it into the line. In another mode
  // the line's text stays as it was, and only its record numbers and machine control move on.
  const char mode = d->pCsvDoc->LogView.Overstrike;
  if (mode == 'F') {
    if (!t.empty()) prev.Overstrikes.emplace_back(t);
  } else if (mode == 'M') {
    std::string& l = prev.Text;
    for (size_t j = 0; j < t.size(); ++j) {
      // A merge fills blanks, lets letters and digits replace other signs, and extends a short
      // line. "____" under "Name" gives "Name", and the other order gives the same.
      if (j >= l.size())
        l.push_back(t[j]);
      else if (l[j] == ' ' || (!IsAlnum(l[j]) && IsAlnum(t[j])))
        l[j] = t[j];
    }
  }
  // A machine record decides whether the next one overprints, so the line has to carry the control
  // of the last record printed on it. A run of 0x01 records thus stays on one line.
  if (IsMachine(d)) prev.CarriageControlChar = d->Record[0];
  // The line is now found under the later record: when record 4 prints over record 3, its number
  // is 4.
  prev.PhysicalLineNumber = d->PhysicalLineNum;
  prev.AssociatedPhysicalLineNumber = d->PhysicalLineNum;
}

// Decides whether the loaded page carries the expected heading, and only then sets the locked
// columns and rows. Each early return leaves the values GetPage has reset, so it must run after
// the lines and header row counts are ready.
void ValidateHeader(_CommonLinedataInternalDoc* d) {
  const CsvDoc* c = d->pCsvDoc;
  const CsvLogView& v = c->LogView;
  if (v.Overstrike == 'F' || (v.NumLDFieldDisplayOrders < 0 && !v.LockHeaderRows)) return;
  if (c->NumLDFields > 0 && c->HeaderValidationCol <= 0) return;
  const _CommonLinedataLine* hit = nullptr;
  for (const _CommonLinedataLine& l : d->Lines) {
    if (l.PhysicalLineNumber == c->HeaderValidationRow ||
        (v.Overstrike == 'M' && l.AssociatedPhysicalLineNumber == c->HeaderValidationRow)) {
      hit = &l;
      break;
    }
  }
  if (hit == nullptr) return;
  // The value may fill its array without a terminator.
  const size_t vlen = strnlen(c->HeaderValidationValue, sizeof c->HeaderValidationValue);
  // The column is 1-based and counts the control characters, while Text is 0-based and starts
  // behind them: column 10 with one control character is index 8.
  const int64_t at = int64_t{c->HeaderValidationCol} - 1 - d->FirstCharPosition;
  // Checked first because `compare` throws when the position lies past the end of the text.
  if (at < 0 || static_cast<size_t>(at) + vlen > hit->Text.size()) return;
  if (hit->Text.compare(static_cast<size_t>(at), vlen, c->HeaderValidationValue, vlen) != 0) return;
  d->PageValidForFields = true;
  int32_t locked = 0;
  // At most 30 display orders are read, as in the width and field loops elsewhere. A negative
  // count makes the loop below do nothing.
  const int32_t orders = std::min<int32_t>(v.NumLDFieldDisplayOrders, 30);
  for (int32_t k = 0; k < std::min<int32_t>(v.NumLockedFields, orders); ++k) {
    if (const CsvLDField* f = FieldOf(c, v.LDFieldDisplayOrders[k])) locked += WidthOf(f);
  }
  d->UserDoc.NumLockedFieldCharsOnCurrentPage = locked;
  d->UserDoc.LockingHeadersOnCurrentPage =
      v.LockHeaderRows && d->UserDoc.NumHeaderRowsOnCurrentPage > 0;
}

// The first line made from record `record`, or null.
const _CommonLinedataLine* LineOfRecord(const _CommonLinedataInternalDoc* d, int32_t record) {
  for (const _CommonLinedataLine& l : d->Lines)
    if (l.PhysicalLineNumber == record) return &l;
  return nullptr;
}

}  // namespace

// Never returns null, since the search ends at the 0xFF row at the latest.
const _CommonLinedataCarCtl* RuleOf(const _CommonLinedataInternalDoc* pDoc, uint8_t c) {
  const _CommonLinedataCarCtl* r = pDoc->pCarriageControls;
  while (r->ControlChar != 0xFF && r->ControlChar != c) ++r;
  return r;
}

bool IsComment(const _CommonLinedataInternalDoc* pDoc) {
  return pDoc->pPriHandle->IgnoreMachCarCtrlComments && IsMachine(pDoc) && pDoc->Record[0] == 0x03;
}

// Line numbers are 0-based. A number out of range returns null and leaves the current line where
// it was.
_CommonLinedataLine* FindLine(_CommonLinedataInternalDoc* pDoc, int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(pDoc->Lines.size())) return nullptr;
  pDoc->LineCur = n;
  return &pDoc->Lines[n];
}

// Loads the 0-based page into Lines, reading no further than record `last_record`, and sets the
// header counts. A page that is already loaded returns at once, so a change to what shapes the
// lines must reset CachedPageNumber first.
bool GetPage(_CommonLinedataInternalDoc* d, int32_t page, int32_t last_record) {
  ClvDoc& u = d->UserDoc;
  if (page == d->CachedPageNumber) return true;
  d->Lines.clear();
  // Reset before the range check, so a refused page number leaves no stale page behind.
  d->CachedPageNumber = kClvNoCachedPage;
  u.NumLinesOnCurrentPage = 0;
  if (page < 0 || page >= u.NumPages) return false;
  d->LineNum = 0;
  d->PhysicalLineNum = 1;
  u.NumHeaderRowsOnCurrentPage = u.NumPageHeaderRowsOnCurrentPage = 0;
  u.NumFieldHeaderRowsOnCurrentPage = 0;
  u.LockingHeadersOnCurrentPage = 0;
  u.NumLockedFieldCharsOnCurrentPage = 0;
  const CsvDoc* c = d->pCsvDoc;
  const bool indexed = static_cast<size_t>(page) + 1 < d->pPageFilePosition.size();
  d->FilePosition = indexed ? d->pPageFilePosition[page] : 0;
  const int32_t next = indexed ? d->pPageFilePosition[page + 1] : INT32_MAX;
  int32_t unused = 0;
  // The callback has to move to the start of the page, because reading otherwise goes on from the
  // last position.
  d->pPriHandle->pFileRequestFunc(d->pCsvDoc, 'S', d->FilePosition, &unused, nullptr);
  d->NewPage = true;
  while (d->FilePosition < next && d->PhysicalLineNum <= last_record) {
    if (GetLine(d)) break;
    // Skipped records do not advance PhysicalLineNum. Header row and validation row numbers
    // therefore count shown records only.
    if (IsComment(d) || IsBarePageBreak(d)) continue;
    const _CommonLinedataCarCtl* rule = RuleOf(d, d->Record[0]);
    for (int32_t k = 0; k < rule->NumBlankLinesBefore; ++k) AddLine(d, {}, -1);
    const uint8_t cc = d->Record[0];
    const std::string_view text = RecordText(d);
    // An ANSI record says itself that it overprints, but for machine control the answer lies with
    // the line before. The first record of a page has no line to print over.
    const bool over =
        c->LogView.Overstrike != 'S' && d->NumInputChars > 0 && !d->Lines.empty() &&
        ((IsAnsi(d) && cc == '+') || (IsMachine(d) && d->Lines.back().CarriageControlChar == 0x01));
    if (over) {
      Overprint(d, d->Lines.back(), text);
    } else {
      // A record with nothing to show still makes a line, holding a single blank, so that line
      // numbers agree with the page count of the scan.
      _CommonLinedataLine& l =
          AddLine(d, rule->IncludeLine && TextBytes(d) > 0 ? std::string(text) : std::string(" "),
                  d->PhysicalLineNum);
      l.CarriageControlChar = cc;
    }
    for (int32_t k = 0; k < rule->NumBlankLinesAfter; ++k) AddLine(d, {}, -1);
    const int32_t record = d->PhysicalLineNum;
    // Header sizes are given in records and kept in lines. With two page header records, the
    // second one '0', this gives 3, since the blank line before it counts.
    if (record == c->NumPageHeaderRows) u.NumPageHeaderRowsOnCurrentPage = d->LineNum;
    if (record == c->NumPageHeaderRows + c->NumFieldHeaderRows)
      u.NumFieldHeaderRowsOnCurrentPage = d->LineNum - u.NumPageHeaderRowsOnCurrentPage;
    u.NumHeaderRowsOnCurrentPage =
        u.NumPageHeaderRowsOnCurrentPage + u.NumFieldHeaderRowsOnCurrentPage;
    ++d->PhysicalLineNum;
  }
  d->CachedPageNumber = page;
  // ValidateHeader only ever sets this to true, so the result of the page before has to be cleared
  // here.
  d->PageValidForFields = false;
  ValidateHeader(d);
  d->LineCur = 0;
  u.NumLinesOnCurrentPage = static_cast<int32_t>(d->Lines.size());
  return true;
}

}  // namespace vek::clv

using vek::clv::Internal;

CsvBool ClvInit(ClvHandle* pHandle, ClvFileRequestCB FileRequestCBFunc,
                ClvGetCodepageCB GetCodepageCBFunc, ClvIconvErrorCB IconvErrorCBFunc,
                const uint16_t* pDbcsXlateTable, uint16_t NumDbcsXlateTableEntries,
                CsvLanguage SystemLanguage, int32_t Codepage, CsvBool UseIconv,
                ArcIconvStartupHandle iconv_startup_hndl) {
  if (pHandle == nullptr) return 0;
  *pHandle = nullptr;
  // These two callbacks are required; the one for conversion errors may be null.
  if (FileRequestCBFunc == nullptr || GetCodepageCBFunc == nullptr) return 0;
  auto* h = new _ClvHandlePri{};
  h->pDbcsTable = pDbcsXlateTable;
  h->NumDbcsTableEntries = pDbcsXlateTable != nullptr ? NumDbcsXlateTableEntries : 0;
  h->GuiCodepage = Codepage;
  h->pMutexDocList = ArcOS_CreateMutex();
  h->pMutexCodepageList = ArcOS_CreateMutex();
  // One mutex may exist when the other could not be made, so each is tested before it is
  // destroyed.
  if (h->pMutexDocList == nullptr || h->pMutexCodepageList == nullptr) {
    if (h->pMutexDocList != nullptr) ArcOS_DestroyMutex(h->pMutexDocList);
    if (h->pMutexCodepageList != nullptr) ArcOS_DestroyMutex(h->pMutexCodepageList);
    delete h;
    return 0;
  }
  h->pFileRequestFunc = FileRequestCBFunc;
  h->pGetCodepageFunc = GetCodepageCBFunc;
  h->pIconvErrorFunc = IconvErrorCBFunc;
  h->Language = SystemLanguage;
  h->UseIconvForConversion = UseIconv != 0;
  h->iconv_startup_hndl = iconv_startup_hndl;
  *pHandle = h;
  return 1;
}

// Frees the code pages, the documents still open and then the handle. Pointers to those documents
// are dead afterwards.
void ClvTerm(ClvHandle* pHandle) {
  if (pHandle == nullptr || *pHandle == nullptr) return;
  _ClvHandlePri* h = *pHandle;
  for (_CommonLinedataCodepage* t = h->pCodepageFirst; t != nullptr;) {
    _CommonLinedataCodepage* next = t->pNext;
    delete t;
    t = next;
  }
  while (h->pDocFirst != nullptr) ClvTermDoc(&h->pDocFirst->UserDoc);
  // The mutexes go after the documents, because Unlink locks the list mutex for each one. It also
  // moves pDocFirst on, which ends the loop above.
  ArcOS_DestroyMutex(h->pMutexDocList);
  ArcOS_DestroyMutex(h->pMutexCodepageList);
  delete h;
  *pHandle = nullptr;
}

ClvDoc* ClvInitDoc(ClvHandle Handle, CsvDoc* pCsvDoc, int32_t MaxPages) {
  _CommonLinedataInternalDoc* d = vek::clv::InitDoc(Handle, pCsvDoc, MaxPages, false);
  return d != nullptr ? &d->UserDoc : nullptr;
}

void ClvTermDoc(ClvDoc* pClvDoc) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr) return;
  vek::clv::Unlink(d);
  vek::clv::FreeDoc(d);
}

// Uses a document that lives only for this call: its scan writes the lines, and what remains is
// the fixed view stored in `pCsvDoc`.
void ClvGetDocData(ClvHandle Handle, CsvDoc* pCsvDoc, int32_t MaxPages) {
  _CommonLinedataInternalDoc* d = vek::clv::InitDoc(Handle, pCsvDoc, MaxPages, true);
  if (d == nullptr) return;
  d->LineOutput = false;
  if (d->UserDoc.NumPages > 0) ClvSetFixedViewBufferForAscii(&d->UserDoc);
  ClvTermDoc(&d->UserDoc);
}

// Page numbers are 0-based and negative ones count as 0. A number equal to NumPages gives the
// offset where the last page ends.
int32_t ClvGetPageOffsetInFile(ClvDoc* pClvDoc, int32_t PageNumber) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr || d->pPageFilePosition.empty()) return 0;
  // A page past the last one gives the end of the data.
  if (PageNumber > pClvDoc->NumPages) return d->pPageFilePosition.back();
  const int32_t last = static_cast<int32_t>(d->pPageFilePosition.size()) - 1;
  return d->pPageFilePosition[std::clamp(PageNumber, int32_t{0}, last)];
}

CsvBool ClvSetPage(ClvDoc* pClvDoc, int32_t PageNumber) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  return d != nullptr && vek::clv::GetPage(d, PageNumber) ? 1 : 0;
}

// Has to be called after the log view changes. The lines are dropped as well as the width
// recomputed, because the overstrike mode shaped them.
void ClvProcessChangedLogView(ClvDoc* pClvDoc) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr) return;
  const CsvDoc* c = d->pCsvDoc;
  int32_t total = 0;
  const int32_t orders = std::min<int32_t>(c->LogView.NumLDFieldDisplayOrders, 30);
  for (int32_t k = 0; k < orders; ++k)
    if (const CsvLDField* f = vek::clv::FieldOf(c, c->LogView.LDFieldDisplayOrders[k]))
      total += vek::clv::WidthOf(f);
  d->TotalFieldCharsForCurrentLogView = total;
  pClvDoc->MaxCharsOnLineForCurrentLogView =
      std::max(total, pClvDoc->MaxCharsOnLineForResetLogView);
  d->CachedPageNumber = kClvNoCachedPage;
  d->Lines.clear();
}

void ClvSetFixedViewBufferForAscii(ClvDoc* pClvDoc) {
  _CommonLinedataInternalDoc* d = Internal(pClvDoc);
  if (d == nullptr) return;
  CsvDoc* c = d->pCsvDoc;
  char* phys = nullptr;
  CsvGetBuffers(c, &phys, nullptr);
  char* buf = static_cast<char*>(std::calloc(vek::clv::kFixedViewSize, 1));
  if (buf == nullptr) return;
  // Copies at most one byte less than the zeroed buffer holds, so the text stays terminated.
  if (phys != nullptr) std::memcpy(buf, phys, strnlen(phys, vek::clv::kFixedViewSize - 1));
  // Only the lines of the header records are read: the rest of the page would be read for
  // nothing, and the part read is not kept as the loaded page.
  const int32_t last = std::max({c->NumPageHeaderRows + c->NumFieldHeaderRows,
                                 c->HeaderValidationRow, c->NumPageHeaderRows, int32_t{1}});
  // GetPage would return at once for a cached page 0 and ignore the record limit.
  d->CachedPageNumber = kClvNoCachedPage;
  if (vek::clv::GetPage(d, 0, last)) {
    // Stays 0 when no line belongs to the last page header record, and the field header count
    // below then starts from the top.
    int32_t page_rows = 0;
    if (const _CommonLinedataLine* l = vek::clv::LineOfRecord(d, c->NumPageHeaderRows)) {
      page_rows = l->Number + 1;
      ParmsSetNumPageHeaderRows(buf, vek::clv::kFixedViewSize, page_rows);
    }
    if (const _CommonLinedataLine* l =
            vek::clv::LineOfRecord(d, c->NumPageHeaderRows + c->NumFieldHeaderRows))
      ParmsSetNumFieldHeaderRows(buf, vek::clv::kFixedViewSize, l->Number + 1 - page_rows);
    if (const _CommonLinedataLine* l = vek::clv::LineOfRecord(d, c->HeaderValidationRow))
      ParmsSetHeaderValidationRow(buf, vek::clv::kFixedViewSize, l->Number + 1);
    // Turns a 1-based record column into a 0-based text column. With one control character the
    // shift is 2, and column 10 becomes 8.
    const int32_t shift = d->FirstCharPosition + 1;
    ParmsSetHeaderValidationCol(buf, vek::clv::kFixedViewSize, c->HeaderValidationCol - shift);
    if (c->pLDFields != nullptr && c->NumLDFields > 0) {
      std::vector<ParmsField> fields(std::min(c->NumLDFields, PARMS_MAX_FIELDS));
      for (size_t k = 0; k < fields.size(); ++k) {
        fields[k] = ParmsField{};
        fields[k].start_col = c->pLDFields[k].StartCol - shift;
        fields[k].end_col = c->pLDFields[k].EndCol - shift;
        // The last byte is not copied and keeps the zero from the initialization, which terminates
        // a description that fills its field.
        std::memcpy(fields[k].desc, c->pLDFields[k].Desc, sizeof fields[k].desc - 1);
      }
      ParmsSetFields(buf, vek::clv::kFixedViewSize, static_cast<int>(fields.size()), fields.data());
    }
  }
  d->Lines.clear();
  d->CachedPageNumber = kClvNoCachedPage;
  // The document owns this buffer, so the previous one is released before it is replaced. The
  // early returns above leave the old one in place.
  std::free(c->pFixedViewBufferForAscii);
  c->pFixedViewBufferForAscii = buf;
}
