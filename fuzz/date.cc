// The date parser and formatter on arbitrary text and formats. Input: one byte choosing the
// qualifier and options, then the format, a zero byte, and the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "arcdate.h"

namespace {

// A record whose default formats are the fuzzed format, so that %c, %x and %X expand into
// text of the input (and into each other).
ArcDateInfo RecordWithFormats(const std::string& fmt) {
  ArcDateInfo info = *ArcDate_SetInfo(nullptr);
  const size_t n =
      fmt.size() < sizeof info.def_datetime_fmt ? fmt.size() : sizeof info.def_datetime_fmt;
  std::memcpy(info.def_datetime_fmt, fmt.data(), n);  // may fill the field without terminator
  std::memcpy(info.def_date_fmt, fmt.data(), n);
  std::memcpy(info.def_time_fmt, fmt.data(), n);
  std::memset(info.am, 0, sizeof info.am);  // an empty am text matches without reading
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const ArcDateQual kQuals[] = {'Z', 'C', 'D', 'T', 'Q'};
  const ArcDateQual qual = kQuals[data[0] % 5];
  const bool short_forms = (data[0] & 0x08) != 0;
  const bool own_record = (data[0] & 0x10) != 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  const std::string fmt = rest.substr(0, split);
  const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);

  const ArcDateInfo info = RecordWithFormats(fmt);
  if (own_record) ArcDate_SetInfo(&info);

  ArcDateType min = 0;
  ArcDateType max = 0;
  const int32_t rc = short_forms ? ArcDate_StringToDate(text.c_str(), fmt.c_str(), qual, &min, &max)
                                 : ArcDate_StringToDateWithNoShortCuts(text.c_str(), fmt.c_str(),
                                                                       qual, &min, &max);
  char out[ARCDATE_STRING_SIZE];
  if (rc == 0) {
    // The earliest value never follows the latest (local seconds may, in the hour a
    // daylight-saving change repeats).
    if (qual != 'Z' && min > max) __builtin_trap();
    ArcDate_DateToString(out, min, fmt.c_str(), qual);
    ArcDate_DateToString(out, max, nullptr, qual);
    ArcDate_Convert(max, qual, 'Z');
    ArcDate_DateAdd(min, 31, 1, 1, 1, 1, 1, qual);
  } else if (min != -1 || max != -1) {
    __builtin_trap();
  }
  // The format on values of every qualifier, including ones no breakdown holds.
  for (ArcDateType t :
       {ArcDateType{1}, ArcDateType{28799}, ArcDateType{1078531200}, ArcDateType{-1}, INT64_MAX}) {
    if (ArcDate_DateToString(out, t, fmt.c_str(), qual) != nullptr &&
        std::strlen(out) >= sizeof out) {
      __builtin_trap();
    }
  }
  ArcDate_SetInfo(nullptr);
  return 0;
}
