// The vocabulary record in force and safe views of its fixed-size text fields.
#ifndef VEK_DATE_INFO_H_
#define VEK_DATE_INFO_H_

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "arcdate.h"

namespace vek::date {

// The record in force: the caller's from ArcDate_SetInfo, else the built-in one.
const ArcDateInfo& InfoInForce();

// The text of a fixed-size field: up to its terminator, or the whole field when the caller
// filled it to the end without one.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// The default format of `qual` in `info`, falling back to the built-in literal when the
// record's field is empty; empty for an unknown qualifier.
std::string_view DefaultFormat(const ArcDateInfo& info, ArcDateQual qual);

// The format that a composite directive (%C %D %R %T %r, and %c %x %X through the defaults of
// `info`) stands for, so that formatting and parsing expand it alike; nullopt for any other
// directive letter.
[[nodiscard]] std::optional<std::string_view> CompositeFormat(const ArcDateInfo& info,
                                                              char directive);

}  // namespace vek::date

#endif  // VEK_DATE_INFO_H_
