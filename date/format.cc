// Dates as text: the formatting directives and ArcDate_DateToString.
#include "format.h"

#include <algorithm>
#include <cstddef>

#include "calendar.h"
#include "info.h"

namespace vek::date {
namespace {

constexpr std::size_t kMaxText = ARCDATE_STRING_SIZE - 1;  // room for the terminator

class Formatter {
 public:
  Formatter(const std::tm& tm, const ArcDateInfo& info) : tm_(tm), info_(info) {}

  bool Run(std::string_view fmt, int depth) {
    if (depth > kMaxFormatDepth) return false;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
      if (fmt[i] != '%' || i + 1 == fmt.size()) {  // a '%' at the very end is copied
        if (!Put(std::string_view(&fmt[i], 1))) return false;
        continue;
      }
      if (!Directive(fmt[++i], depth)) return false;
    }
    return true;
  }

  std::string Take() { return std::move(out_); }

 private:
  bool Put(std::string_view s) {
    if (out_.size() + s.size() > kMaxText) return false;
    out_.append(s);
    return true;
  }

  // A number of at most `width` digits, zero-padded to it when `pad` is set.
  bool Number(int64_t value, std::size_t width, bool pad) {
    if (value < 0) return false;
    std::string digits = std::to_string(value);
    if (digits.size() > width) return false;
    if (pad) digits.insert(0, width - digits.size(), '0');
    return Put(digits);
  }

  static int Hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

  bool Weekday(bool full) {
    if (tm_.tm_wday < 0 || tm_.tm_wday > 6) return false;
    return Put(full ? FieldText(info_.full_wd[tm_.tm_wday])
                    : FieldText(info_.abbv_wd[tm_.tm_wday]));
  }

  bool Month(bool full) {
    if (tm_.tm_mon < 0 || tm_.tm_mon > 11) return false;
    return Put(full ? FieldText(info_.full_mon[tm_.tm_mon])
                    : FieldText(info_.abbv_mon[tm_.tm_mon]));
  }

  bool ZoneName() {
    // The zone may have been changed (TZ) since the last conversion.
    tzset();
    const int which = info_.is_dst > 0 ? 1 : 0;
    const std::string_view own = FieldText(info_.tz_name[which]);
    if (!own.empty()) return Put(own);
    const char* system = tzname[which];
    return Put(system != nullptr ? std::string_view(system) : std::string_view());
  }

  bool Directive(char c, int depth) {
    const int64_t year = static_cast<int64_t>(tm_.tm_year) + 1900;
    if (const auto composite = CompositeFormat(info_, c)) return Run(*composite, depth + 1);
    switch (c) {
      case 'A':
        return Weekday(true);
      case 'a':
        return Weekday(false);
      case 'B':
        return Month(true);
      case 'b':
      case 'h':
        return Month(false);
      case 'd':
        return Number(tm_.tm_mday, 2, true);
      case 'm':
        return Number(tm_.tm_mon + 1, 2, true);
      case 'H':
        return Number(tm_.tm_hour, 2, true);
      case 'M':
        return Number(tm_.tm_min, 2, true);
      case 'S':
        return Number(tm_.tm_sec, 2, true);
      case 'I':
        return Number(Hour12(tm_.tm_hour), 2, true);
      case 'e':
        return Number(tm_.tm_mday, 2, false);
      case 'f':
        return Number(tm_.tm_mon + 1, 2, false);
      case 'k':
        return Number(tm_.tm_hour, 2, false);
      case 'l':
        return Number(Hour12(tm_.tm_hour), 2, false);
      case 'j':
        return Number(tm_.tm_yday + 1, 3, true);
      case 'Y':
        return Number(year, 4, true);
      case 'y':
        // Two-digit years read back as 1970 to 2069, so later years cannot be written so.
        if (year >= 2070) return false;
        return Number(year % 100, 2, true);
      case 'U':
        return Number((tm_.tm_yday - tm_.tm_wday + 7) / 7, 2, true);
      case 'W':
        return Number((tm_.tm_wday == 0 ? tm_.tm_yday + 1 : tm_.tm_yday - tm_.tm_wday + 8) / 7, 2,
                      true);
      case 'w':
        return Number(tm_.tm_wday, 1, true);
      case 'p':
        return Put(tm_.tm_hour < 12 ? FieldText(info_.am) : FieldText(info_.pm));
      case 'Z':
        return ZoneName();
      case 'n':
        return Put("\n");
      case 't':
        return Put("\t");
      default:
        return Put(std::string_view(&c, 1));  // "%%" gives "%"
    }
  }

  const std::tm& tm_;
  const ArcDateInfo& info_;
  std::string out_;
};

}  // namespace

std::optional<std::tm> BreakDown(ArcDateType t, ArcDateQual qual) {
  switch (qual) {
    case 'Z':
      return LocalBreakdown(t);
    case 'C': {
      // The UTC breakdown of a wall-clock value shows the local fields; the daylight flag
      // comes from the local breakdown.
      std::optional<std::tm> tm = UtcBreakdown(t);
      if (!tm) return std::nullopt;
      const std::optional<std::tm> local = LocalBreakdown(t);
      tm->tm_isdst = local ? local->tm_isdst : 0;
      return tm;
    }
    case 'D': {
      const std::optional<CalendarDate> date = DateOfDayNumber(t);
      if (!date) return std::nullopt;
      std::tm tm{};
      tm.tm_year = static_cast<int>(date->year - 1900);
      tm.tm_mon = date->month - 1;
      tm.tm_mday = date->day;
      // Weekday and day of the year come from the calendar itself, so that they are right
      // for every date, whatever the date format in force can show.
      tm.tm_wday = date->weekday;
      tm.tm_yday = date->yday;
      return tm;
    }
    case 'T': {
      if (t < 0) return std::nullopt;
      const int64_t hours = t / 1200;
      if (hours > 23) return std::nullopt;
      std::tm tm{};
      tm.tm_hour = static_cast<int>(hours);
      tm.tm_min = static_cast<int>(t % 1200 / 20);
      tm.tm_sec = static_cast<int>(t % 20 * 3);
      return tm;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> FormatFields(const std::tm& tm, std::string_view fmt,
                                        const ArcDateInfo& info) {
  Formatter f(tm, info);
  if (!f.Run(fmt, 0)) return std::nullopt;
  return f.Take();
}

}  // namespace vek::date

char* ArcDate_DateToString(char* result_string, ArcDateType t, const char* fmt, ArcDateQual qual) {
  using namespace vek::date;
  if (result_string == nullptr) return nullptr;
  result_string[0] = '\0';
  const ArcDateInfo& info = InfoInForce();
  const std::string_view format =
      fmt != nullptr && fmt[0] != '\0' ? std::string_view(fmt) : DefaultFormat(info, qual);
  const std::optional<std::tm> tm = BreakDown(t, qual);
  if (!tm) return nullptr;
  const std::optional<std::string> text = FormatFields(*tm, format, info);
  if (!text) return nullptr;
  // The formatter never produces more than the buffer holds with its terminator.
  const std::size_t n = std::min(text->size(), static_cast<std::size_t>(ARCDATE_STRING_SIZE - 1));
  std::copy_n(text->begin(), n, result_string);
  result_string[n] = '\0';
  return result_string;
}
