// The parameter buffer format: its delimiters (owned here) and the primitives that find, add,
// replace and delete sections and entries in the caller's text.
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "arcparms.h"
#include "parms_buffer.h"
#include "vekiconv.h"

namespace vek::parms {

// Written by ParmsInit before any other thread runs; only read afterwards.
char SECTION_OPEN_DELIM = '[';
char SECTION_CLOSE_DELIM = ']';
char SECTION_OPEN_DELIM_GT = '>';
char SECTION_CLOSE_DELIM_LT = '<';
char SECTION_OPEN_DELIM_STR[2] = "[";
char SECTION_CLOSE_DELIM_STR[2] = "]";
char SECTION_OPEN_DELIM_GT_STR[2] = ">";
char SECTION_CLOSE_DELIM_LT_STR[2] = "<";
char FIXED_SECTION[] = "@_FIXED_@";
char PRINT_OPTIONS_SECTION[] = "@_PRINT_OPTIONS_@";
char LOAD_PAGE_ID[] = "@_PageIdentifier_@";

namespace {

bool StartsSection(char c) { return c == SECTION_OPEN_DELIM || c == SECTION_OPEN_DELIM_GT; }

// The body after the first header line "<open>name<close>" LF, or null.
const char* ScanHeaders(const char* text, std::string_view name, char open, char close) {
  for (const char* line = text; *line != '\0';) {
    const char* lf = std::strchr(line, '\n');
    if (lf == nullptr) return nullptr;  // a header needs its LF
    const size_t len = static_cast<size_t>(lf - line);
    if (len >= 2 && line[0] == open && lf[-1] == close &&
        std::string_view(line + 1, len - 2) == name)
      return lf + 1;
    line = lf + 1;
  }
  return nullptr;
}

// The text's length, or buf_size when no terminator lies inside the buffer.
size_t TextLength(const char* buf, size_t buf_size) { return strnlen(buf, buf_size); }

// Inserts the pieces, in order, at `pos`; refused when the grown text and its terminator
// would not fit the buffer.
ParmsRC Insert(char* buf, size_t buf_size, char* pos,
               std::initializer_list<std::string_view> pieces) {
  const size_t len = TextLength(buf, buf_size);
  if (len >= buf_size) return PARMS_RC_NO_ROOM;
  size_t add = 0;
  for (std::string_view p : pieces) add += p.size();
  if (add > buf_size - len - 1) return PARMS_RC_NO_ROOM;
  const size_t at = static_cast<size_t>(pos - buf);
  std::memmove(pos + add, pos, len - at + 1);
  for (std::string_view p : pieces) {
    std::memcpy(pos, p.data(), p.size());
    pos += p.size();
  }
  return PARMS_RC_OKAY;
}

}  // namespace

bool Terminated(const char* pBuffer, size_t buf_size) {
  return pBuffer != nullptr && TextLength(pBuffer, buf_size) < buf_size;
}

bool ValidSectionName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxSectionName && name.find('\n') == name.npos;
}

bool ValidKey(std::string_view key) {
  // A key is read up to its first "=", and a line that begins with an open delimiter ends
  // the section: such a key could never be found again.
  return key.find_first_of("\n=") == key.npos && (key.empty() || !StartsSection(key.front()));
}

bool ValidValue(std::string_view value) { return value.find('\n') == value.npos; }

const char* FindSection(const char* pBuffer, std::string_view name) {
  if (pBuffer == nullptr) return nullptr;
  // The normal style first: it wins when a text holds both.
  const char* body = ScanHeaders(pBuffer, name, SECTION_OPEN_DELIM, SECTION_CLOSE_DELIM);
  if (body == nullptr)
    body = ScanHeaders(pBuffer, name, SECTION_OPEN_DELIM_GT, SECTION_CLOSE_DELIM_LT);
  return body;
}

const char* FindEntry(const char* pSection, std::string_view key) {
  if (pSection == nullptr) return nullptr;
  for (const char* line = pSection; *line != '\0';) {
    if (StartsSection(*line)) return nullptr;  // the body ends at the next header
    const char* lf = std::strchr(line, '\n');
    const char* end = lf != nullptr ? lf : line + std::strlen(line);
    const void* eq = std::memchr(line, '=', static_cast<size_t>(end - line));
    if (eq != nullptr) {
      const char* value = static_cast<const char*>(eq) + 1;
      if (std::string_view(line, static_cast<size_t>(value - 1 - line)) == key) return value;
    }
    if (lf == nullptr) return nullptr;
    line = lf + 1;
  }
  return nullptr;
}

const char* FindLineEnd(const char* p) { return std::strchr(p, '\n'); }

std::string_view ValueAt(const char* pValue) {
  const char* lf = FindLineEnd(pValue);
  return lf != nullptr ? std::string_view(pValue, static_cast<size_t>(lf - pValue))
                       : std::string_view(pValue);
}

ParmsRC AddLine(char* pBuffer, size_t buf_size, char* pAddPosition, std::string_view line) {
  if (!ValidValue(line)) return PARMS_RC_INVALID;
  return Insert(pBuffer, buf_size, pAddPosition, {line, "\n"});
}

ParmsRC AddEntry(char* pBuffer, size_t buf_size, char* pSection, std::string_view key,
                 std::string_view value) {
  if (!ValidKey(key) || !ValidValue(value)) return PARMS_RC_INVALID;
  // At the top of the body: new entries precede the older ones of their section.
  return Insert(pBuffer, buf_size, pSection, {key, "=", value, "\n"});
}

char* AddSection(char* pBuffer, size_t buf_size, std::string_view name) {
  if (pBuffer == nullptr || !ValidSectionName(name)) return nullptr;
  const size_t len = TextLength(pBuffer, buf_size);
  if (len >= buf_size) return nullptr;
  // A header counts only at a line start: a last line without its LF gets one first.
  const std::string_view lf = len > 0 && pBuffer[len - 1] != '\n' ? "\n" : "";
  if (Insert(pBuffer, buf_size, pBuffer + len,
             {lf, SECTION_OPEN_DELIM_STR, name, SECTION_CLOSE_DELIM_STR, "\n"}) != PARMS_RC_OKAY)
    return nullptr;
  return pBuffer + std::strlen(pBuffer);
}

ParmsRC AddOrReplaceEntry(char* pBuffer, size_t buf_size, std::string_view name,
                          std::string_view key, std::string_view value) {
  if (pBuffer == nullptr) return PARMS_RC_INVALID;
  // Before any look-up: the readers run to the terminator.
  if (TextLength(pBuffer, buf_size) >= buf_size) return PARMS_RC_NO_ROOM;
  if (!ValidSectionName(name) || !ValidKey(key) || !ValidValue(value)) return PARMS_RC_INVALID;
  char* section = FindSection(pBuffer, name);
  if (section != nullptr) {
    char* old = FindEntry(section, key);
    if (old != nullptr) return ReplaceValue(pBuffer, buf_size, old, value);
    return AddEntry(pBuffer, buf_size, section, key, value);
  }
  // Header and entry together, so that a refusal leaves no empty section behind.
  const size_t len = TextLength(pBuffer, buf_size);
  const std::string_view lf = len > 0 && pBuffer[len - 1] != '\n' ? "\n" : "";
  if (!lf.empty()) {
    // A last line that is this section's header lacking its LF becomes the header with it.
    const char* last = std::strrchr(pBuffer, '\n');
    const std::string_view line = last != nullptr ? std::string_view(last + 1) : pBuffer;
    const auto header = [&](char open, char close) {
      return line.size() == name.size() + 2 && line.front() == open && line.back() == close &&
             line.substr(1, name.size()) == name;
    };
    if (header(SECTION_OPEN_DELIM, SECTION_CLOSE_DELIM) ||
        header(SECTION_OPEN_DELIM_GT, SECTION_CLOSE_DELIM_LT))
      return Insert(pBuffer, buf_size, pBuffer + len, {lf, key, "=", value, "\n"});
  }
  return Insert(
      pBuffer, buf_size, pBuffer + len,
      {lf, SECTION_OPEN_DELIM_STR, name, SECTION_CLOSE_DELIM_STR, "\n", key, "=", value, "\n"});
}

ParmsRC ReplaceValue(char* pBuffer, size_t buf_size, char* pOldValue, std::string_view value) {
  const size_t len = TextLength(pBuffer, buf_size);
  if (len >= buf_size) return PARMS_RC_NO_ROOM;
  if (!ValidValue(value)) return PARMS_RC_INVALID;
  const size_t old_len = ValueAt(pOldValue).size();
  char* rest = pOldValue + old_len;  // the LF, or the terminator
  if (value.size() > old_len && value.size() - old_len > buf_size - len - 1)
    return PARMS_RC_NO_ROOM;
  std::memmove(pOldValue + value.size(), rest, std::strlen(rest) + 1);
  std::memcpy(pOldValue, value.data(), value.size());
  return PARMS_RC_OKAY;
}

void DeleteLine(char* pLine) {
  char* lf = std::strchr(pLine, '\n');
  if (lf == nullptr) {
    *pLine = '\0';
    return;
  }
  std::memmove(pLine, lf + 1, std::strlen(lf + 1) + 1);
}

void DeleteEntry(std::string_view key, char* pEntryValue) {
  DeleteLine(pEntryValue - key.size() - 1);
}

void DeleteSection(char* pBuffer, std::string_view name) {
  char* body = FindSection(pBuffer, name);
  if (body == nullptr) return;
  char* line = body - (name.size() + 3);  // both delimiters and the LF
  DeleteLine(line);
  while (*line != '\0' && !StartsSection(*line)) DeleteLine(line);
}

void GetEntryValue(const char* pBuffer, std::string_view name, std::string_view key, char* pValue,
                   size_t value_size) {
  if (value_size == 0) return;
  pValue[0] = '\0';
  const char* value = FindEntry(FindSection(pBuffer, name), key);
  if (value == nullptr) return;
  const std::string_view v = ValueAt(value);
  const size_t n = v.size() < value_size - 1 ? v.size() : value_size - 1;
  std::memcpy(pValue, v.data(), n);
  pValue[n] = '\0';
}

void ConvertViewName(const char* pViewName, ParmsViewNameConvertType type, char* pConvViewName,
                     size_t out_size) {
  if (out_size == 0) return;
  const char from = type == EXT_TO_INT ? ',' : '\x01';
  const char to = type == EXT_TO_INT ? '\x01' : ',';
  size_t i = 0;
  for (; pViewName != nullptr && pViewName[i] != '\0' && i + 1 < out_size; ++i)
    pConvViewName[i] = pViewName[i] == from ? to : pViewName[i];
  pConvViewName[i] = '\0';
}

void ParmsInitBuf(int is_ebcdic500, char* buf) {
  static constexpr char kAscii[5] = {'[', ']', '@', '>', '<'};
  static constexpr char kEbcdic500[5] = {'\x4A', '\x5A', '\x7C', '\x6E', '\x4C'};
  std::memcpy(buf, is_ebcdic500 != 0 ? kEbcdic500 : kAscii, 5);
}

}  // namespace vek::parms

namespace {

using namespace vek::parms;

// The five delimiters of code page 500 converted to `cp`; false when the engine cannot do it
// byte for byte.
bool EbcdicDelimiters(ArcIconvStartupHandle engine, ArcIconvCP cp, char* out) {
  ArcIconvHandle* h = nullptr;
  if (ArcICONV_Init(engine, 500, cp, &h) != ARCICONV_OKAY) return false;
  char in[5];
  ParmsInitBuf(1, in);
  char converted[8];
  size_t n = sizeof converted;
  const bool converted_ok = ArcICONV_Convert(h, in, sizeof in, converted, &n) == ARCICONV_OKAY;
  const bool closed = ArcICONV_Term(h) == ARCICONV_OKAY;
  // Each delimiter is one byte in every page: anything else is not usable.
  if (!converted_ok || !closed || n != 5) return false;
  std::memcpy(out, converted, 5);
  return true;
}

// The marker stands first and last in each fixed name; the positions are the array's, not
// the text's, which a marker byte 0x00 would cut.
template <size_t N>
void SetMarker(char (&name)[N], char marker) {
  static_assert(N >= 3);
  name[0] = marker;
  name[N - 2] = marker;
}

// Delimiters a text can carry: none is the terminator, the line end or the entry's "=", and
// no two are the same byte (a close delimiter equal to an open one would make every header
// ambiguous).
bool UsableDelimiters(const char* d) {
  for (size_t i = 0; i < 5; ++i) {
    if (d[i] == '\0' || d[i] == '\n' || d[i] == '=') return false;
    for (size_t j = 0; j < i; ++j)
      if (d[i] == d[j]) return false;
  }
  return true;
}

}  // namespace

namespace vek::parms {

void SetDelimiters(const char* d) {
  char ascii[5];
  if (!UsableDelimiters(d)) {
    ParmsInitBuf(0, ascii);
    d = ascii;
  }
  SECTION_OPEN_DELIM = SECTION_OPEN_DELIM_STR[0] = d[0];
  SECTION_CLOSE_DELIM = SECTION_CLOSE_DELIM_STR[0] = d[1];
  SECTION_OPEN_DELIM_GT = SECTION_OPEN_DELIM_GT_STR[0] = d[3];
  SECTION_CLOSE_DELIM_LT = SECTION_CLOSE_DELIM_LT_STR[0] = d[4];
  SetMarker(FIXED_SECTION, d[2]);
  SetMarker(PRINT_OPTIONS_SECTION, d[2]);
  SetMarker(LOAD_PAGE_ID, d[2]);
}

}  // namespace vek::parms

void ParmsInit(ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp) {
  char d[5];
  if (!ArcICONV_IsEBCDIC(cp) || !EbcdicDelimiters(iconv_startup_hndl, cp, d)) ParmsInitBuf(0, d);
  SetDelimiters(d);
}

void ParmsFixBuffer(char* pBuffer, ArcIconvCP cp) {
  if (pBuffer == nullptr || cp != 420) return;
  for (char* line = pBuffer; *line != '\0';) {
    char* lf = std::strchr(line, '\n');
    if (lf == nullptr) return;
    if (lf - line >= 2 && line[0] == SECTION_OPEN_DELIM && lf[-1] == SECTION_CLOSE_DELIM) {
      line[0] = SECTION_OPEN_DELIM_GT;
      lf[-1] = SECTION_CLOSE_DELIM_LT;
    }
    line = lf + 1;
  }
}
