// Owner of the process-wide vocabulary record of the date routines.
#include "info.h"

#include <algorithm>
#include <atomic>

namespace vek::date {
namespace {

constexpr std::string_view kTimeFormat = "%H:%M:%S";
constexpr std::string_view kDateFormat = "%m/%d/%y";
constexpr std::string_view kDateTimeFormat = "%m/%d/%y %H:%M:%S";

// The English record with empty default formats and zone names, so that the built-in
// literals and the system's zone names apply.
const ArcDateInfo kBuiltIn = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    "AM",
    "PM",
    "",
    "",
    "",
    0,
    {"", ""},
    0,
};

// The caller's record in force, null for the built-in one. Client start-up sets it and a
// restored server state replaces it, while no request runs; every formatting and parsing
// call in every thread reads it. The atomic only keeps the pointer itself whole.
std::atomic<const ArcDateInfo*> g_info{nullptr};

}  // namespace

const ArcDateInfo& InfoInForce() {
  const ArcDateInfo* info = g_info.load(std::memory_order_acquire);
  return info != nullptr ? *info : kBuiltIn;
}

std::string_view DefaultFormat(const ArcDateInfo& info, ArcDateQual qual) {
  std::string_view own;
  std::string_view builtin;
  switch (qual) {
    case 'C':
    case 'Z':
      own = FieldText(info.def_datetime_fmt);
      builtin = kDateTimeFormat;
      break;
    case 'D':
      own = FieldText(info.def_date_fmt);
      builtin = kDateFormat;
      break;
    case 'T':
      own = FieldText(info.def_time_fmt);
      builtin = kTimeFormat;
      break;
    default:
      return {};
  }
  return own.empty() ? builtin : own;
}

}  // namespace vek::date

const ArcDateInfo* ArcDate_SetInfo(const ArcDateInfo* info) {
  vek::date::g_info.store(info, std::memory_order_release);
  return &vek::date::InfoInForce();
}

const char* ArcDate_GetDefaultFormat(char* fmt, ArcDateQual qual) {
  const std::string_view text = vek::date::DefaultFormat(vek::date::InfoInForce(), qual);
  if (fmt == nullptr) {
    if (text.empty()) return "";
    // The record's field or a built-in literal: both are terminated within their storage
    // except a record field filled to its end, which the copy below handles.
    if (text.size() < static_cast<std::size_t>(ARCDATE_FORMAT_SIZE)) return text.data();
    static thread_local char whole[ARCDATE_FORMAT_SIZE + 1];
    std::copy(text.begin(), text.end(), whole);
    whole[text.size()] = '\0';
    return whole;
  }
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(ARCDATE_FORMAT_SIZE - 1));
  std::copy_n(text.begin(), n, fmt);
  fmt[n] = '\0';
  return fmt;
}

namespace vek::date {

std::optional<std::string_view> CompositeFormat(const ArcDateInfo& info, char directive) {
  switch (directive) {
    case 'C':
      return "%a %b %e %H:%M:%S %Y";
    case 'D':
      return "%m/%d/%y";
    case 'R':
      return "%H:%M";
    case 'T':
      return "%H:%M:%S";
    case 'r':
      return "%I:%M:%S %p";
    case 'c':
      return DefaultFormat(info, 'Z');
    case 'x':
      return DefaultFormat(info, 'D');
    case 'X':
      return DefaultFormat(info, 'T');
    default:
      return std::nullopt;
  }
}

}  // namespace vek::date
