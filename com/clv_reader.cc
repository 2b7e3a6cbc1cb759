// The line-data record reader: fixed, length-prefixed and delimited records read through the
// caller's file requests, and the conversion of each record into the handle's output code
// page, through the code-page engine or a translation table with double-byte and shift-out /
// shift-in handling for combined code pages.
#include <algorithm>
#include <cstring>

#include "arcos_scoped.h"
#include "clv_internal.h"
#include "vekiconv_latin1.h"

const _CommonLinedataCombinedCP CombinedCodepages[6] = {
    {930, 290, 300}, {931, 37, 300}, {939, 1027, 300},
    {933, 833, 834}, {937, 37, 835}, {935, 836, 837},
};

// EBCDIC 037 to ISO 8859-1: the controls, blanks, letters and digits an ASCII viewer shows.
const std::array<uint8_t, 256> DefaultEbcdicToAsciiTable = vek::iconv::kEbcdic037ToLatin1;

namespace vek::clv {
namespace {

constexpr uint8_t kShiftOut = 0x0E;
constexpr uint8_t kShiftIn = 0x0F;
constexpr uint8_t kFormFeed = 0x0C;

bool Request(_CommonLinedataInternalDoc* pDoc, char r, int32_t value, int32_t* ret, void* buf) {
  return pDoc->pPriHandle->pFileRequestFunc(pDoc->pCsvDoc, r, value, ret,
                                            static_cast<char*>(buf)) != 0;
}

// Reads up to `n` bytes at `dest`; the count read, 0 when the callback has no more.
int32_t Read(_CommonLinedataInternalDoc* pDoc, uint8_t* dest, int32_t n) {
  int32_t got = 0;
  if (n <= 0 || !Request(pDoc, 'R', n, &got, dest)) return 0;
  return std::clamp(got, int32_t{0}, n);
}

void ReplaceZeros(const _CommonLinedataInternalDoc* pDoc, uint8_t* p, int32_t n) {
  const uint8_t blank = pDoc->FileIsEBCDIC ? 0x40 : 0x20;
  // Zeros are rare: find each one rather than visit every byte.
  uint8_t* end = p + std::max(n, int32_t{0});
  while (p < end) {
    auto* z = static_cast<uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (z == nullptr) break;
    *z = blank;
    p = z + 1;
  }
}

// Copies the `n` bytes at `src` to `dest`; true when every one is below 0x80. The words are
// tested as they are copied, in one pass; when false, `dest` holds the bytes for nothing.
bool CopyIfAscii(const uint8_t* src, uint8_t* dest, int32_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  if (n < 16) {
    if (n < 8) {
      uint8_t acc = 0;
      for (int32_t i = 0; i < n; ++i) acc |= dest[i] = src[i];
      return acc < 0x80;
    }
    // The first and the last eight, which may overlap.
    uint64_t w0 = 0;
    uint64_t w1 = 0;
    std::memcpy(&w0, src, 8);
    std::memcpy(&w1, src + n - 8, 8);
    std::memcpy(dest, &w0, 8);
    std::memcpy(dest + n - 8, &w1, 8);
    return ((w0 | w1) & kHigh) == 0;
  }
  // Sixteen bytes at a time, as one vector where the machine has them; the last sixteen may
  // overlap the ones before.
  using Pair = uint64_t __attribute__((vector_size(16)));
  Pair acc = {0, 0};
  Pair w;
  for (int32_t i = 0; i + 16 <= n; i += 16) {
    std::memcpy(&w, src + i, 16);
    std::memcpy(dest + i, &w, 16);
    acc |= w;
  }
  std::memcpy(&w, src + n - 16, 16);
  std::memcpy(dest + n - 16, &w, 16);
  acc |= w;
  return ((acc[0] | acc[1]) & kHigh) == 0;
}

// Copies the bytes below 0x80 that begin the `n` at `src` to `dest`, eight at a time; their
// count.
int32_t CopyAscii(const uint8_t* src, uint8_t* dest, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, src + i, 8);
    if ((w & 0x8080808080808080ULL) != 0) break;
    std::memcpy(dest + i, &w, 8);
  }
  for (; i < n && src[i] < 0x80; ++i) dest[i] = src[i];
  return i;
}

bool AskPosition(_CommonLinedataInternalDoc* pDoc) {
  int32_t pos = 0;
  if (!Request(pDoc, 'G', 0, &pos, nullptr)) {
    pDoc->FileError = true;
    return false;
  }
  pDoc->FilePosition = pos;
  return true;
}

// One fixed-length record into InputBuffer; its length, or -1 at end of data.
int32_t ReadFixed(_CommonLinedataInternalDoc* pDoc) {
  // A length that is not positive would read empty records for ever.
  const int32_t len = pDoc->pCsvDoc->RecordLen;
  if (len <= 0 || len > kClvRecordSize) return -1;
  if (Read(pDoc, pDoc->InputBuffer, len) < len) return -1;
  ReplaceZeros(pDoc, pDoc->InputBuffer, len);
  return AskPosition(pDoc) ? len : -1;
}

int32_t ReadVariable(_CommonLinedataInternalDoc* pDoc) {
  uint8_t prefix[2];
  if (Read(pDoc, prefix, 2) < 2) return -1;
  const int32_t len = (prefix[0] << 8) | prefix[1];
  if (len > kClvRecordSize) return -1;
  if (Read(pDoc, pDoc->InputBuffer, len) < len) return -1;
  ReplaceZeros(pDoc, pDoc->InputBuffer, len);
  return AskPosition(pDoc) ? len : -1;
}

void SetUpDelimiter(_CommonLinedataInternalDoc* pDoc) {
  char* text = pDoc->pCsvDoc->RecordDelimiter;
  if (text[0] == '\0') std::strcpy(text, "0D0A");
  int32_t n = static_cast<int32_t>(strnlen(text, sizeof pDoc->pCsvDoc->RecordDelimiter)) / 2;
  n = std::min<int32_t>(n, 8);
  for (int32_t i = 0; i < n; ++i) pDoc->RecordDelimiter[i] = atox(text + 2 * i, 2);
  if (n == 0) {  // a one-digit setting names no byte: records end as the default says
    pDoc->RecordDelimiter[0] = 0x0D;
    pDoc->RecordDelimiter[1] = 0x0A;
    n = 2;
  }
  pDoc->RecordDelimiterSize = n;
}

// Offset of the delimiter in the unprocessed stream data, or -1.
inline int32_t FindDelimiter(const _CommonLinedataInternalDoc* pDoc) {
  const uint8_t* p = pDoc->InputBuffer + pDoc->UnprocessedOffset;
  const uint8_t* end = p + pDoc->UnprocessedLength;
  const uint8_t* d = pDoc->RecordDelimiter;
  const size_t n = static_cast<size_t>(pDoc->RecordDelimiterSize);
  if (n == 1) {  // one byte, as most stream data has: one search
    const void* hit = std::memchr(p, d[0], static_cast<size_t>(end - p));
    return hit != nullptr
               ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - pDoc->InputBuffer)
               : -1;
  }
  while (static_cast<size_t>(end - p) >= n) {
    const void* hit = std::memchr(p, d[0], static_cast<size_t>(end - p) - n + 1);
    if (hit == nullptr) return -1;
    p = static_cast<const uint8_t*>(hit);
    if (n == 1 || std::memcmp(p, d, n) == 0) return static_cast<int32_t>(p - pDoc->InputBuffer);
    ++p;
  }
  return -1;
}

// One delimited record; `*start` receives its offset in InputBuffer. -1 at end of data.
int32_t ReadStream(_CommonLinedataInternalDoc* pDoc, int32_t* start) {
  if (pDoc->FirstRead) SetUpDelimiter(pDoc);
  if (pDoc->FirstRead || pDoc->NewPage) {
    const int32_t got = Read(pDoc, pDoc->InputBuffer, kClvBlockSize);
    ReplaceZeros(pDoc, pDoc->InputBuffer, got);
    pDoc->InputBuffer[got] = 0;
    pDoc->EOFOffset = got < kClvBlockSize ? got : -1;
    pDoc->UnprocessedOffset = 0;
    pDoc->UnprocessedLength = got;
  }
  if (pDoc->EOFOffset >= 0 && pDoc->UnprocessedLength == 0) return -1;
  int32_t at = FindDelimiter(pDoc);
  if (at < 0) {
    std::memmove(pDoc->InputBuffer, pDoc->InputBuffer + pDoc->UnprocessedOffset,
                 pDoc->UnprocessedLength);
    pDoc->UnprocessedOffset = 0;
    if (pDoc->EOFOffset < 0) {
      // A refusal here is the end of the data, not of the rest already read.
      const int32_t room = kClvBlockSize - pDoc->UnprocessedLength;
      const int32_t got = Read(pDoc, pDoc->InputBuffer + pDoc->UnprocessedLength, room);
      ReplaceZeros(pDoc, pDoc->InputBuffer + pDoc->UnprocessedLength, got);
      pDoc->UnprocessedLength += got;
      if (got < room) pDoc->EOFOffset = pDoc->UnprocessedLength;
    }
    if (pDoc->UnprocessedLength == 0) return -1;
    at = FindDelimiter(pDoc);
  }
  int32_t consumed = 0;
  int32_t len = 0;
  if (at < 0) {
    // The rest (at most one block) is the last record, or a piece of an over-long one; the
    // position moves by the bytes that are in the data, so that page starts stay exact.
    len = pDoc->UnprocessedLength;
    consumed = len;
  } else {
    len = at - pDoc->UnprocessedOffset;
    consumed = len + pDoc->RecordDelimiterSize;
  }
  *start = pDoc->UnprocessedOffset;
  pDoc->UnprocessedOffset += consumed;
  pDoc->UnprocessedLength -= consumed;
  pDoc->FilePosition += consumed;
  return len;
}

void TranslateSingle(const _CommonLinedataInternalDoc* pDoc, uint8_t b, uint8_t* out, int32_t* n) {
  if (pDoc->pCsvDoc->CarriageControl != 'A' && pDoc->pCsvDoc->CarriageControl != 'M' &&
      b == kFormFeed)
    out[(*n)++] = b;
  else
    out[(*n)++] = pDoc->pCodepage->Table[b];
}

// Converts the record's bytes from `i` (a carriage-control byte before them is in Record
// already) by the byte map, the engine or the table; the bytes written.
[[gnu::noinline]] int32_t ConvertRest(_CommonLinedataInternalDoc* pDoc, const uint8_t* src,
                                      int32_t len, int32_t i) {
  uint8_t* out = pDoc->Record;
  int32_t n = i;
  if (pDoc->UsingByteMap) {
    // The table gives the engine's result unless a byte has no entry or the output would
    // not fit; the engine then converts the record as it would have.
    int32_t m = n;
    int32_t k = i;
    while (k < len) {
      if (pDoc->ByteMapAsciiSame) {
        // A run of bytes the table keeps as they are is copied as it is tested, eight at a
        // time, within the record's room.
        const int32_t fit = std::min(len - k, kClvRecordSize - m);
        const int32_t run = CopyAscii(src + k, out + m, fit);
        m += run;
        k += run;
        if (k == len) break;
        // The room ended inside the run: the engine converts the record.
        if (run == fit && src[k] < 0x80) break;
      }
      if (!pDoc->ByteMapAsciiSame && m + 4 * (len - k) <= kClvRecordSize) {
        // Room for the widest output of every byte left: each entry is copied whole and the
        // output moves by its length.
        while (k < len) {
          const uint8_t b = src[k];
          const uint8_t w = pDoc->ByteMapLen[b];
          if (w == kClvNoByteMap) break;
          std::memcpy(out + m, pDoc->ByteMap[b], 4);
          m += w;
          ++k;
        }
        if (k == len) break;
      }
      const uint8_t b = src[k++];
      const uint8_t w = pDoc->ByteMapLen[b];
      if (w == kClvNoByteMap || m + w > kClvRecordSize) {
        k = -1;
        break;
      }
      if (w == 1) {
        out[m++] = pDoc->ByteMap[b][0];
      } else {
        std::memcpy(out + m, pDoc->ByteMap[b], w);
        m += w;
      }
    }
    if (k == len) return m;
  }
  if (pDoc->UsingIconv) {
    size_t room = static_cast<size_t>(kClvRecordSize - n);
    const ArcIconvRC rc = ArcICONV_Convert(pDoc->pIconvHandle, src + i, len - i, out + n, &room);
    if (rc != ARCICONV_OKAY && pDoc->pPriHandle->pIconvErrorFunc != nullptr)
      pDoc->pPriHandle->pIconvErrorFunc(pDoc->pCsvDoc, rc);
    return n + static_cast<int32_t>(std::min(room, static_cast<size_t>(kClvRecordSize - n)));
  }
  // Each step checks its room: a converted record never passes its buffer.
  const char mode = pDoc->pCsvDoc->PrMode;
  bool dbcs = false;
  while (i < len && n < kClvRecordSize) {
    const uint8_t b = src[i];
    if (pDoc->CodepageType == 'D' || (pDoc->CodepageType == 'C' && dbcs)) {
      if (pDoc->CodepageType == 'C' && b == kShiftIn) {
        dbcs = false;
        ++i;
        if (mode == '1') {
          out[n++] = ' ';
        } else if (mode == '3' && n + 2 <= kClvRecordSize) {
          out[n++] = ' ';
          out[n++] = ' ';
        }
        continue;
      }
      if (i + 1 >= len || n + 2 > kClvRecordSize) break;  // half a character, or no room
      ConvertDbcsChar(pDoc, out + n, src + i);
      n += 2;
      i += 2;
      continue;
    }
    if (pDoc->CodepageType == 'C' && b == kShiftOut) {
      dbcs = true;
      ++i;
      if (mode == '1') out[n++] = ' ';
      continue;
    }
    if (pDoc->CodepageType == 'C' && b == kShiftIn) {
      ++i;
      if (mode == '1') {
        out[n++] = ' ';
      } else if (mode == '3' && n + 2 <= kClvRecordSize) {
        out[n++] = ' ';
        out[n++] = ' ';
      }
      continue;
    }
    TranslateSingle(pDoc, b, out, &n);
    ++i;
  }
  return n;
}

// Converts `len` bytes at `src` into Record; the bytes written.
int32_t Convert(_CommonLinedataInternalDoc* pDoc, const uint8_t* src, int32_t len) {
  uint8_t* out = pDoc->Record;
  if (len == 0) return 0;  // an empty line
  if (!pDoc->UsingIconv && pDoc->pCodepage == nullptr) {
    std::memcpy(out, src, len);
    return len;
  }
  // A machine carriage-control byte is kept as it is.
  const int32_t i = pDoc->pCsvDoc->CarriageControl == 'M' ? 1 : 0;
  if (i == 1) out[0] = src[0];
  if (pDoc->UsingByteMap && pDoc->ByteMapAsciiSame && len - i <= kClvRecordSize - i &&
      CopyIfAscii(src + i, out + i, len - i))
    return len;  // a record the table keeps as it is, the common case
  if (!pDoc->UsingIconv && pDoc->CodepageType == 'S' && pDoc->pCodepage->Identity) {
    // A table that keeps every byte, form feeds too: the record as it is, within its room.
    const int32_t fit = std::min(len - i, kClvRecordSize - i);
    std::memcpy(out + i, src + i, fit);
    return i + fit;
  }
  return ConvertRest(pDoc, src, len, i);
}

// A new table for code page `cp` from the caller's lines, else the default one.
_CommonLinedataCodepage* MakeTable(_CommonLinedataInternalDoc* pDoc, int32_t cp) {
  auto* t = new _CommonLinedataCodepage{};
  t->Id = cp;
  ClvCodepageEntry* lines = nullptr;
  int32_t num = 0;
  if (pDoc->pPriHandle->pGetCodepageFunc(cp, &lines, &num) != 0 && lines != nullptr && num > 0) {
    std::memset(t->Table, 0x20, sizeof t->Table);
    for (int32_t k = 0; k < num; ++k) {
      char line[sizeof(ClvCodepageEntry) + 1] = {};
      std::memcpy(line, lines[k], sizeof(ClvCodepageEntry));
      if (line[0] == ';' || line[0] == '\n' || line[0] == '\r') continue;
      const char* tokens[4] = {};
      int32_t count = 0;
      char* save = nullptr;
      for (char* tok = strtok_r(line, " \t\r\n", &save); tok != nullptr && count < 4;
           tok = strtok_r(nullptr, " \t\r\n", &save))
        tokens[count++] = tok;
      if (count < 4) continue;
      const int32_t in = atox(tokens[1], 2);
      const int32_t outb = atox(tokens[3], 2);
      if (outb != 0) t->Table[in] = static_cast<uint8_t>(outb);
    }
  } else if (pDoc->FileIsEBCDIC) {
    std::memcpy(t->Table, DefaultEbcdicToAsciiTable.data(), sizeof t->Table);
  } else {
    for (int32_t b = 0; b < 256; ++b) t->Table[b] = static_cast<uint8_t>(b);
  }
  bool same = true;
  for (int32_t b = 0; b < 256 && same; ++b) same = t->Table[b] == b;
  t->Identity = same;
  return t;
}

// Each byte of a single-byte page alone through the engine; the map is used only when no
// state can pass from one byte to the next.
void BuildByteMap(_CommonLinedataInternalDoc* pDoc, ArcIconvCP cp_in, ArcIconvCP cp_out) {
  if (ArcICONV_IsSBCS(cp_in) == 0 || ArcICONV_IsEBCDICStatefull(cp_in) != 0 ||
      ArcICONV_IsEBCDICStatefull(cp_out) != 0 || ArcICONV_IsBIDI(cp_in) != 0 ||
      ArcICONV_IsBIDI(cp_out) != 0)
    return;
  for (int32_t b = 0; b < 256; ++b) {
    const uint8_t in = static_cast<uint8_t>(b);
    uint8_t out[8] = {};
    size_t room = sizeof out;
    const ArcIconvRC rc = ArcICONV_Convert(pDoc->pIconvHandle, &in, 1, out, &room);
    if (rc != ARCICONV_OKAY || room > sizeof pDoc->ByteMap[b]) {
      pDoc->ByteMapLen[b] = kClvNoByteMap;
      continue;
    }
    pDoc->ByteMapLen[b] = static_cast<uint8_t>(room);
    std::memcpy(pDoc->ByteMap[b], out, room);
  }
  bool same = true;
  for (int32_t b = 0; b < 0x80 && same; ++b)
    same = pDoc->ByteMapLen[b] == 1 && pDoc->ByteMap[b][0] == b;
  pDoc->ByteMapAsciiSame = same;
  pDoc->UsingByteMap = true;
}

}  // namespace

int32_t atox(const char* ptr, int32_t length) {
  int32_t v = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char c = ptr[i];
    int32_t d = 0;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return 0;
    v = v * 16 + d;
  }
  return v;
}

void ConvertDbcsChar(_CommonLinedataInternalDoc* pDoc, uint8_t* pDest, const uint8_t* pSource) {
  const _ClvHandlePri* h = pDoc->pPriHandle;
  const int32_t code = (pSource[0] << 8) | pSource[1];
  const int32_t n = h->NumDbcsTableEntries;
  uint16_t v = 0x4040;
  if (code != 0xFCFC && h->pDbcsTable != nullptr && code <= n + 0x413F) {
    int32_t idx = -1;
    if (code <= 0x4140)
      idx = code == 0x4040 ? 0 : -1;
    else if (h->Language == CSV_LANGUAGE_KOR && code > 0x8440)
      idx = code - 0x5D31;
    else if (h->Language == CSV_LANGUAGE_KOR && code > 0x5040)
      idx = code - 0x4583;
    else
      idx = code - 0x4140;
    if (idx >= 0 && idx < n) v = h->pDbcsTable[idx];
  }
  pDest[0] = static_cast<uint8_t>(v >> 8);
  pDest[1] = static_cast<uint8_t>(v & 0xFF);
}

void SetUpConversion(_CommonLinedataInternalDoc* pDoc) {
  _ClvHandlePri* h = pDoc->pPriHandle;
  CsvDoc* c = pDoc->pCsvDoc;
  if (h->UseIconvForConversion) {
    const char m = c->PrMode;
    const int mode = m == '1' || m == '2' || m == '3' ? m : 'N';
    ArcIconvHandle* ih = nullptr;
    const ArcIconvRC rc =
        ArcICONV_InitWithParms(h->iconv_startup_hndl, static_cast<ArcIconvCP>(c->Codepage),
                               static_cast<ArcIconvCP>(h->GuiCodepage), mode, &ih);
    if (rc != ARCICONV_OKAY || ih == nullptr) {
      ArcICONV_Term(ih);
      if (h->pIconvErrorFunc != nullptr)
        h->pIconvErrorFunc(c, rc != ARCICONV_OKAY ? rc : ARCICONV_FAILED);
    } else {
      pDoc->pIconvHandle = ih;
      pDoc->UsingIconv = true;
    }
  }
  const ArcIconvCP cp_in = static_cast<ArcIconvCP>(c->Codepage);
  pDoc->FileIsEBCDIC = ArcICONV_IsEBCDIC(cp_in) != 0;
  pDoc->DataMayContainMultibyteChars = ArcICONV_IsSBCS(cp_in) == 0;
  if (pDoc->UsingIconv) {
    BuildByteMap(pDoc, cp_in, static_cast<ArcIconvCP>(h->GuiCodepage));
    return;
  }

  int32_t cp = c->Codepage;
  pDoc->CodepageType = 'S';
  for (const _CommonLinedataCombinedCP& row : CombinedCodepages) {
    if (cp == row.CombinedId) {
      pDoc->CodepageType = 'C';
      pDoc->SavedCodepage = cp;
      cp = row.SingleByteId;
      c->Codepage = cp;
      break;
    }
    if (cp == row.DoubleByteId) pDoc->CodepageType = 'D';
  }
  vek::os::MutexLock lock(h->pMutexCodepageList);
  const _CommonLinedataCodepage* found = nullptr;
  for (const _CommonLinedataCodepage* t = h->pCodepageFirst; t != nullptr; t = t->pNext)
    if (t->Id == cp) {
      found = t;
      break;
    }
  if (found == nullptr && cp >= 0) {
    _CommonLinedataCodepage* t = MakeTable(pDoc, cp);
    if (h->pCodepageLast != nullptr)
      h->pCodepageLast->pNext = t;
    else
      h->pCodepageFirst = t;
    h->pCodepageLast = t;
    found = t;
  }
  pDoc->pCodepage = found;
}

bool GetLine(_CommonLinedataInternalDoc* pDoc) {
  int32_t len = -1;
  const uint8_t* src = pDoc->InputBuffer;
  switch (pDoc->pCsvDoc->RecordFormat) {
    case 'F':
      len = ReadFixed(pDoc);
      break;
    case 'V':
      len = ReadVariable(pDoc);
      break;
    case 'S': {
      int32_t start = 0;
      len = ReadStream(pDoc, &start);
      src = pDoc->InputBuffer + start;
      break;
    }
    default:  // no defined reading: no records
      break;
  }
  pDoc->FirstRead = false;
  pDoc->NewPage = false;
  if (len < 0) {
    pDoc->Record[0] = 0;
    pDoc->NumInputChars = 0;
    return true;
  }
  int32_t n = Convert(pDoc, src, len);
  pDoc->Record[n] = 0;
  if (pDoc->pStringConversionExit != nullptr && n > pDoc->FirstCharPosition) {
    pDoc->pStringConversionExit(reinterpret_cast<char*>(pDoc->Record) + pDoc->FirstCharPosition,
                                kClvRecordSize - pDoc->FirstCharPosition);
    pDoc->Record[kClvRecordSize] = 0;
    n = static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(pDoc->Record)));
  }
  if (pDoc->PadLinesToMax) {
    const int32_t target = std::min(
        pDoc->UserDoc.MaxCharsOnLineForResetLogView + pDoc->FirstCharPosition, kClvRecordSize);
    if (n < target) {
      std::memset(pDoc->Record + n, ' ', target - n);
      n = target;
      pDoc->Record[n] = 0;
    }
  }
  pDoc->NumInputChars = n;
  return false;
}

}  // namespace vek::clv
