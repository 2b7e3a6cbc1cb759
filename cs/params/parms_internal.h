// Typed values over the buffer primitives, shared by the Parms getters and setters.
#ifndef VEK_CS_PARAMS_PARMS_INTERNAL_H_
#define VEK_CS_PARAMS_PARMS_INTERNAL_H_

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "arcparms.h"
#include "parms_buffer.h"

namespace vek::parms {

// One row of a name table; a table ends with the row named "\xFF".
struct NameRow {
  const char* pValue;
  int value;
};

// No limit on a text's length beyond the buffer's.
inline constexpr size_t kWholeLine = static_cast<size_t>(-1);

// The value of `key` in section `name`, up to its LF; nothing when either is missing.
std::optional<std::string_view> Value(const char* buf, std::string_view name, std::string_view key);

// A decimal as strtol reads it, clamped to 32 bits.
int ToInt(std::string_view v);
int GetInt(const char* buf, std::string_view name, std::string_view key, int def);
ParmsRC SetInt(char* buf, size_t size, std::string_view name, std::string_view key, long v);

// A copy from malloc of at most `max` characters of the value; null when missing or when
// memory is short.
char* GetText(const char* buf, std::string_view name, std::string_view key, size_t max);
// Writes at most `max` characters of `v` (null: the empty text).
ParmsRC SetText(char* buf, size_t size, std::string_view name, std::string_view key, const char* v,
                size_t max);

// The enumerator of the first row whose name the value begins with, the end row's for none,
// `def` when missing.
int GetNamed(const char* buf, std::string_view name, std::string_view key, const NameRow* table,
             int def);
// Writes the name of the first row of `v`, else `def_name`.
ParmsRC SetNamed(char* buf, size_t size, std::string_view name, std::string_view key,
                 const NameRow* table, int v, const char* def_name);

// Copies at most out_size - 1 bytes of `v` and a terminator.
void CopyCut(std::string_view v, char* out, size_t out_size);

// Runs the edits of a setter that writes several lines on a copy of the text, and takes the
// result only when every edit succeeded: a refusal leaves the caller's text as it was.
template <class F>
ParmsRC Edit(char* buf, size_t size, F&& edits) {
  if (buf == nullptr) return PARMS_RC_INVALID;
  if (!Terminated(buf, size)) return PARMS_RC_NO_ROOM;
  const size_t len = std::strlen(buf);
  std::vector<char> copy(size, '\0');
  std::memcpy(copy.data(), buf, len);
  const ParmsRC rc = edits(copy.data(), size);
  if (rc == PARMS_RC_OKAY) std::memcpy(buf, copy.data(), std::strlen(copy.data()) + 1);
  return rc;
}

}  // namespace vek::parms

#endif  // VEK_CS_PARAMS_PARMS_INTERNAL_H_
