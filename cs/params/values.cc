// Numbers, texts and names read from and written to parameter buffer entries.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parms_internal.h"

namespace vek::parms {

// Converts between typed values and the text of parameter entries. Getters go through this lookup,
// whose view points into the caller's buffer and so lasts only until that text changes; setters
// turn their value into text and return the result code of AddOrReplaceEntry.
std::optional<std::string_view> Value(const char* buf, std::string_view name,
                                      std::string_view key) {
  const char* v = FindEntry(FindSection(buf, name), key);
  if (v == nullptr) return std::nullopt;
  return ValueAt(v);
}

int ToInt(std::string_view v) {
  // strtol needs a terminator, but the view ends at an LF inside the buffer, hence the copy.
  const std::string text(v);
  const long n = std::strtol(text.c_str(), nullptr, 10);
  // The archive's long is 32 bits: its strtol saturates there.
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

int GetInt(const char* buf, std::string_view name, std::string_view key, int def) {
  const std::optional<std::string_view> v = Value(buf, name, key);
  // Only a missing entry yields `def`; one that is present but has no leading number reads as 0.
  return v ? ToInt(*v) : def;
}

ParmsRC SetInt(char* buf, size_t size, std::string_view name, std::string_view key, long v) {
  return AddOrReplaceEntry(buf, size, name, key, std::to_string(v));
}

char* GetText(const char* buf, std::string_view name, std::string_view key, size_t max) {
  const std::optional<std::string_view> v = Value(buf, name, key);
  if (!v) return nullptr;
  const std::string_view text = v->substr(0, max);
  // The caller must free the result; an empty value gives an allocated empty string, not null.
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

ParmsRC SetText(char* buf, size_t size, std::string_view name, std::string_view key, const char* v,
                size_t max) {
  const std::string_view text =
      v == nullptr ? std::string_view() : std::string_view(v, strnlen(v, max));
  return AddOrReplaceEntry(buf, size, name, key, text);
}

int GetNamed(const char* buf, std::string_view name, std::string_view key, const NameRow* table,
             int def) {
  const std::optional<std::string_view> v = Value(buf, name, key);
  if (!v) return def;
  // The first match wins, so a name that is a prefix of another must come after it.
  for (const NameRow* row = table;; ++row) {
    // A value that begins with a row's name is that row: GREENISH reads as GREEN.
    if (v->substr(0, std::strlen(row->pValue)) == row->pValue) return row->value;
    // Tested after the comparison, so the end row's own value is what an unknown name returns.
    if (row->pValue[0] == '\xFF') return row->value;
  }
}

ParmsRC SetNamed(char* buf, size_t size, std::string_view name, std::string_view key,
                 const NameRow* table, int v, const char* def_name) {
  const char* text = def_name;
  // The end row is never written: its value falls back to `def_name`.
  for (const NameRow* row = table; row->pValue[0] != '\xFF'; ++row) {
    if (row->value == v) {
      text = row->pValue;
      break;
    }
  }
  return AddOrReplaceEntry(buf, size, name, key, text);
}

void CopyCut(std::string_view v, char* out, size_t out_size) {
  // Without this exit, out_size - 1 would wrap to a huge limit.
  if (out_size == 0) return;
  // With out_size 4, "ABCDE" is cut to "ABC".
  const size_t n = v.size() < out_size - 1 ? v.size() : out_size - 1;
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
}

}  // namespace vek::parms
