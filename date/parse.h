// Parsing of date texts into the earliest and latest value they denote.
#ifndef VEK_DATE_PARSE_H_
#define VEK_DATE_PARSE_H_

#include <cstdint>

#include "arcdate.h"

namespace vek::date {

// ArcDate_StringToDate (short_forms set) and ArcDate_StringToDateWithNoShortCuts.
[[nodiscard]] int32_t ParseDate(const char* date_str, const char* fmt, ArcDateQual qual,
                                bool short_forms, ArcDateType* min, ArcDateType* max);

}  // namespace vek::date

#endif  // VEK_DATE_PARSE_H_
