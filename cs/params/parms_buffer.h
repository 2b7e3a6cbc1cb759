// The primitives of the parameter buffer format, private to the Parms functions: finding,
// adding, replacing and deleting sections and entries of a text in place.
//
// A section begins with a header line, open delimiter, name, close delimiter, LF ("[name]" or,
// as ParmsFixBuffer writes it, ">name<"); a header counts only at the start of a line, and the
// normal style wins when a text holds the same name in both. Its body runs up to the next line
// that begins with either open delimiter. A body line "key=value" is an entry: the key is
// everything before the first "=", the value everything after it up to the LF. Names and keys
// compare byte for byte over their whole length.
//
// Writers take the start of the caller's buffer and its capacity; they write nothing and
// return PARMS_RC_NO_ROOM when the result would not fit, or when no terminator lies within
// the capacity, and PARMS_RC_INVALID for a piece that would break the line structure (see
// ValidSectionName, ValidKey, ValidValue).
#ifndef VEK_CS_PARAMS_PARMS_BUFFER_H_
#define VEK_CS_PARAMS_PARMS_BUFFER_H_

#include <cstddef>
#include <string_view>

#include "arcparms.h"

namespace vek::parms {

// A header line is built in a 40-byte area: the delimiters, the LF and the terminator leave
// 37 bytes for the name.
inline constexpr size_t kMaxSectionName = 37;

// The process-wide delimiters and fixed section names, written by ParmsInit only (before any
// other thread runs) and read by every primitive afterwards; hence no lock.
extern char SECTION_OPEN_DELIM;
extern char SECTION_CLOSE_DELIM;
extern char SECTION_OPEN_DELIM_GT;
extern char SECTION_CLOSE_DELIM_LT;
extern char SECTION_OPEN_DELIM_STR[2];
extern char SECTION_CLOSE_DELIM_STR[2];
extern char SECTION_OPEN_DELIM_GT_STR[2];
extern char SECTION_CLOSE_DELIM_LT_STR[2];
extern char FIXED_SECTION[];          // "@_FIXED_@", the marker byte as ParmsInit set it
extern char PRINT_OPTIONS_SECTION[];  // "@_PRINT_OPTIONS_@"
extern char LOAD_PAGE_ID[];           // "@_PageIdentifier_@"
inline constexpr char LOCAL_PRINT_SECTION[] = "_LOCAL_PRINT_OVERLAY_";

enum ParmsViewNameConvertType { INT_TO_EXT = 0, EXT_TO_INT = 1 };

// Whether the text ends with its terminator within the buf_size bytes of the buffer: the
// look-ups and deleters read up to it, so nothing may touch a buffer without one.
bool Terminated(const char* pBuffer, size_t buf_size);

// What a writer lets into a text: a section name of 1 to 37 bytes without LF (a header "[]"
// is no section anyone can name); a key without LF or "=" that does not begin with an open
// delimiter; a value without LF. A line break would let a value or a name bring lines of its
// own, forging entries or whole sections.
bool ValidSectionName(std::string_view name);
bool ValidKey(std::string_view key);
bool ValidValue(std::string_view value);

// The first byte after the header line of section `name`, or null.
const char* FindSection(const char* pBuffer, std::string_view name);
inline char* FindSection(char* pBuffer, std::string_view name) {
  return const_cast<char*>(FindSection(static_cast<const char*>(pBuffer), name));
}

// The first byte of the value of entry `key` in the body that starts at `pSection`, or null.
// Lines without "=" are skipped; entries of later sections are never returned.
const char* FindEntry(const char* pSection, std::string_view key);
inline char* FindEntry(char* pSection, std::string_view key) {
  return const_cast<char*>(FindEntry(static_cast<const char*>(pSection), key));
}

// The next LF at or after `p`, or null.
const char* FindLineEnd(const char* p);

// The value that starts at `pValue`: up to its LF, or to the end of the text.
std::string_view ValueAt(const char* pValue);

// Inserts `line` and an LF at `pAddPosition`.
ParmsRC AddLine(char* pBuffer, size_t buf_size, char* pAddPosition, std::string_view line);

// Inserts "key=value" as the first line of the body at `pSection`.
ParmsRC AddEntry(char* pBuffer, size_t buf_size, char* pSection, std::string_view key,
                 std::string_view value);

// Appends a normal-style header of `name` (after an LF when the text's last line has none);
// returns the end of the text, the new section's body, or null when refused.
char* AddSection(char* pBuffer, size_t buf_size, std::string_view name);

// Sets entry `key` of section `name`: replaces its value in place, or adds it at the top of
// the section, or appends the section with the entry.
ParmsRC AddOrReplaceEntry(char* pBuffer, size_t buf_size, std::string_view name,
                          std::string_view key, std::string_view value);

// The bytes from `pOldValue` to its LF (or the end of the text) become `value`.
ParmsRC ReplaceValue(char* pBuffer, size_t buf_size, char* pOldValue, std::string_view value);

// Removes the line that starts at `pLine` with its LF.
void DeleteLine(char* pLine);

// Removes the entry `key` whose value starts at `pEntryValue`.
void DeleteEntry(std::string_view key, char* pEntryValue);

// Removes section `name`, its header and its body.
void DeleteSection(char* pBuffer, std::string_view name);

// Copies the value of `key` in section `name` into `pValue` (at most value_size - 1 bytes and
// a terminator); the empty string when the section or the key is missing.
void GetEntryValue(const char* pBuffer, std::string_view name, std::string_view key, char* pValue,
                   size_t value_size);

// Copies a view name, turning "," into 0x01 (EXT_TO_INT, the stored form a section name and
// the VIEWS list use) or back (INT_TO_EXT); at most out_size - 1 bytes and a terminator.
void ConvertViewName(const char* pViewName, ParmsViewNameConvertType type, char* pConvViewName,
                     size_t out_size);

// The five delimiter bytes open, close, marker, alternate open, alternate close: ASCII, or
// their code page 500 bytes when `is_ebcdic500` is non-zero.
void ParmsInitBuf(int is_ebcdic500, char* buf);

// Sets the five delimiters (ParmsInitBuf's order) and the marker of the fixed names; when
// any of them is 0x00, LF or "=", or repeats another, the ASCII ones instead. ParmsInit's
// second half, for bytes a code page converted.
void SetDelimiters(const char* d);

}  // namespace vek::parms

#endif  // VEK_CS_PARAMS_PARMS_BUFFER_H_
