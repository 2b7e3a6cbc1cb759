// The line-data engine on arbitrary bytes: the first bytes choose the record format, carriage
// control, code page, record length, delimiter, shift mode, page break line count, overstrike
// mode and the table road; the rest is the document. The text output of a whole document,
// then every page loaded and every line read back, scrolled and selected.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vekclv.h"

namespace {

struct Source {
  const uint8_t* data;
  int32_t size;
  int32_t pos;
};

// Plays the document file from memory, finding its Source through pUserData. A result of 0 reports
// failure.
CsvBool FileRequest(CsvDoc* doc, char request, int32_t value, int32_t* ret, char* buf) {
  Source* s = static_cast<Source*>(doc->pUserData);
  switch (request) {
    case 'G':
      *ret = s->pos;
      return 1;
    case 'R': {
      // At or past the end the read fails and leaves *ret alone; otherwise it may be short. With
      // 100 bytes and pos 96, a request for 10 yields 4.
      if (s->pos >= s->size) return 0;
      const int32_t n = value < s->size - s->pos ? value : s->size - s->pos;
      std::memcpy(buf, s->data + s->pos, n);
      *ret = n;
      s->pos += n;
      return 1;
    }
    case 'S':
      // A negative target becomes 0. One past the end is kept, and the next read then fails.
      s->pos = value < 0 ? 0 : value;
      return 1;
    case 'W':
      // Nothing is stored; only the length and buffer are checked.
      return value >= 0 && (value == 0 || buf != nullptr);
    default:
      return 1;
  }
}

ClvCodepageEntry g_lines[3] = {"; table", "00 C1 00 41", "00 4B 00 00"};

CsvBool GetCodepage(int32_t cp, ClvCodepageEntry** entries, int32_t* num) {
  // Of the code pages in kPages, only 930 and 300 are even and get the table.
  if (cp % 2 != 0) return 0;
  *entries = g_lines;
  *num = 3;
  return 1;
}

const uint16_t kDbcs[] = {0x2121, 0x8281, 0x8282, 0x8283};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  static const char kFormats[] = {'F', 'V', 'S', 'X'};
  static const char kCc[] = {'A', 'M', 'N'};
  static const int32_t kPages[] = {819, 37, 939, 931, 930, 300, 1027, -1};
  static const char kModes[] = {'N', '1', '2', '3'};
  static const char kOver[] = {'S', 'M', 'F'};
  static const char* kDelims[] = {"", "0A", "25", "0D0A", "2A2A2A", "Z"};
  CsvDoc doc{};
  doc.RecordFormat = kFormats[data[0] % 4];
  doc.CarriageControl = kCc[data[1] % 3];
  doc.TrcPresent = data[1] & 0x80 ? 1 : 0;
  doc.Codepage = kPages[data[2] % 8];
  // Ranges from -8 to 247, so negative and zero lengths occur too; byte 88 gives 80.
  doc.RecordLen = static_cast<int32_t>(data[3]) - 8;
  std::strcpy(doc.RecordDelimiter, kDelims[data[4] % 6]);
  doc.PrMode = kModes[data[5] % 4];
  doc.PageBreakLinecount = data[6] % 8;
  doc.LogView.Overstrike = kOver[data[7] % 3];
  doc.LogView.NumLDFieldDisplayOrders = -1;
  Source s{data + 8, static_cast<int32_t>(size - 8), 0};
  doc.pUserData = &s;

  ClvHandle h = nullptr;
  if (!ClvInit(&h, FileRequest, GetCodepage, nullptr, kDbcs, 4,
               data[7] & 0x80 ? CSV_LANGUAGE_KOR : CSV_LANGUAGE_OTHER, 850, 0, nullptr))
    return 0;
  ClvGetDocData(h, &doc, data[6] >> 5);
  std::free(doc.pFixedViewBufferForAscii);
  // The same doc goes to ClvInitDoc next, which must not find a pointer to freed memory.
  doc.pFixedViewBufferForAscii = nullptr;
  // The text pass moved the read position, so the page pass has to start again from the first
  // byte.
  s.pos = 0;
  if (ClvDoc* d = ClvInitDoc(h, &doc, 0)) {
    ClvSetLinePad(d, data[5] & 0x80 ? 1 : 0);
    for (int32_t p = 0; p < d->NumPages && p < 16; ++p) {
      // The page must be set first, since the line count below belongs to the current page.
      if (!ClvSetPage(d, p)) break;
      for (int32_t n = 0; n < d->NumLinesOnCurrentPage; ++n) {
        ClvGetLine(d, n, n % 5, n % 7, n % 3, 1, 1);
        ClvGetOverstruckLine(d, n, 1, 0);
        char buf[64];
        ClvRetrievePhysicalLine(d, n, buf, sizeof buf);
      }
      int32_t line = 0;
      ClvFindString(d, p + 1, -1, 0, -1, const_cast<char*>("A"), 0, &line, 0);
    }
  }
  ClvTerm(&h);
  return 0;
}
