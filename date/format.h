// Formatting of broken-down dates by the archive's own directives.
#ifndef VEK_DATE_FORMAT_H_
#define VEK_DATE_FORMAT_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "arcdate.h"

namespace vek::date {

// Composite directives may name the record's default formats, which may name composites in
// turn; this many levels are more than any sensible format uses, and a format that refers
// to itself stops here instead of exhausting the stack.
inline constexpr int kMaxFormatDepth = 8;

// The fields `t` shows under `qual`; null for a value the qualifier cannot render.
[[nodiscard]] std::optional<std::tm> BreakDown(ArcDateType t, ArcDateQual qual);

// `fmt` with each directive replaced from `tm` and `info`; null when a field cannot be
// rendered or the text would not fit ARCDATE_STRING_SIZE with its terminator.
[[nodiscard]] std::optional<std::string> FormatFields(const std::tm& tm, std::string_view fmt,
                                                      const ArcDateInfo& info);

}  // namespace vek::date

#endif  // VEK_DATE_FORMAT_H_
