// Text to dates: the parsing directives, the short forms tried when the format does not fit,
// and the earliest and latest values a text denotes.
#include "parse.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "arcos.h"
#include "calendar.h"
#include "format.h"
#include "info.h"

namespace vek::date {
namespace {

enum Field { kYear, kMonth, kDay, kHour, kMinute, kSecond, kYday, kFieldCount };

// The fields a text gave. Fields start at zero rather than at the current time: only an
// am/pm text read before its hour could see the starting value, and then the answer would
// depend on the clock.
struct Fields {
  std::array<int64_t, kFieldCount> value{};
  std::array<bool, kFieldCount> given{};

  void Set(Field f, int64_t v) {
    value[f] = v;
    given[f] = true;
  }
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class Parser {
 public:
  Parser(const char* text, const ArcDateInfo& info) : p_(text), info_(info) {}

  // Reads the text against `fmt`; true when the format is used up (the caller checks that
  // the text is too).
  bool Run(std::string_view fmt, int depth) {
    if (depth > kMaxFormatDepth) return false;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
      if (fmt[i] != '%' || i + 1 == fmt.size()) {
        if (!Literal(fmt[i])) return false;
        continue;
      }
      if (!Directive(fmt[++i], depth)) return false;
    }
    return true;
  }

  bool AtEnd() const { return *p_ == '\0'; }
  const Fields& fields() const { return fields_; }

 private:
  bool Literal(char c) {
    if (*p_ == '\0' || *p_ != c) return false;
    ++p_;
    return true;
  }

  // A decimal of at most `width` characters as scanf reads one: leading white space
  // skipped, an optional sign counting towards the width, at least one digit.
  bool Number(std::size_t width, int64_t& value) {
    const char* q = p_;
    while (IsBlank(*q)) ++q;
    std::size_t used = 0;
    bool negative = false;
    if (*q == '+' || *q == '-') {
      negative = *q == '-';
      ++q;
      ++used;
    }
    int64_t v = 0;
    std::size_t digits = 0;
    while (used < width && *q >= '0' && *q <= '9') {
      v = v * 10 + (*q - '0');
      ++q;
      ++used;
      ++digits;
    }
    if (digits == 0) return false;
    p_ = q;
    value = negative ? -v : v;
    return true;
  }

  bool Ranged(Field f, std::size_t width, int64_t low, int64_t high) {
    int64_t v = 0;
    if (!Number(width, v) || v < low || v > high) return false;
    fields_.Set(f, v);
    return true;
  }

  // A name of the record matches over its own length, regardless of case. Month names
  // never match when empty: an empty name would turn any text into that month.
  bool Matches(std::string_view name) const {
    return !name.empty() && ArcOS_strnicmp(p_, name.data(), name.size()) == 0;
  }

  bool MonthName() {
    for (int m = 0; m < 12; ++m) {
      for (std::string_view name : {FieldText(info_.full_mon[m]), FieldText(info_.abbv_mon[m])}) {
        if (Matches(name)) {
          p_ += name.size();
          fields_.Set(kMonth, m + 1);
          return true;
        }
      }
    }
    return false;
  }

  bool FourDigitYear() {
    int64_t year = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_[i] < '0' || p_[i] > '9') return false;
      year = year * 10 + (p_[i] - '0');
    }
    if (year < 1970) return false;
    p_ += 4;
    fields_.Set(kYear, year);
    return true;
  }

  bool TwoDigitYear() {
    int64_t v = 0;
    if (!Number(2, v) || v < 0 || v > 99) return false;
    fields_.Set(kYear, v < 70 ? 2000 + v : 1900 + v);
    return true;
  }

  bool Hour12() {
    int64_t v = 0;
    if (!Number(2, v) || v < 1 || v > 12) return false;
    fields_.Set(kHour, v == 12 ? 0 : v);
    return true;
  }

  // A vocabulary of the 24-hour clock leaves the am and pm texts empty; an empty text then
  // matches where the marker stands without reading anything. A text that is there wins over
  // an empty one, so that an empty am text cannot hide the pm text.
  bool AmPm() {
    const std::string_view am = FieldText(info_.am);
    const std::string_view pm = FieldText(info_.pm);
    bool is_pm = false;
    if (Matches(am)) {
      is_pm = false;
    } else if (Matches(pm)) {
      is_pm = true;
    } else if (am.empty() || pm.empty()) {
      is_pm = !am.empty();
    } else {
      return false;
    }
    int64_t& hour = fields_.value[kHour];
    if (is_pm) {
      if (hour + 12 > 23) return false;
      hour += 12;
    } else if (hour > 12) {
      return false;
    }
    p_ += is_pm ? pm.size() : am.size();
    return true;
  }

  bool Directive(char c, int depth) {
    if (const auto composite = CompositeFormat(info_, c)) return Run(*composite, depth + 1);
    switch (c) {
      case 'A':
      case 'a':
        return false;  // weekday names are not read
      case 'B':
      case 'b':
      case 'h':
        return MonthName();
      case 'd':
      case 'e':
        return Ranged(kDay, 2, 1, 31);
      case 'm':
      case 'f':
        return Ranged(kMonth, 2, 1, 12);
      case 'H':
      case 'k':
        return Ranged(kHour, 2, 0, 23);
      case 'I':
      case 'l':
        return Hour12();
      case 'M':
        return Ranged(kMinute, 2, 0, 59);
      case 'S':
        return Ranged(kSecond, 2, 0, 59);
      case 'j':
        return Ranged(kYday, 3, 1, 366);
      case 'Y':
        return FourDigitYear();
      case 'y':
        return TwoDigitYear();
      case 'p':
        return AmPm();
      default:
        return Literal(c);
    }
  }

  const char* p_;
  const ArcDateInfo& info_;
  Fields fields_;
};

// The fields of the whole text read with `fmt`; null when the format does not fit or text
// is left over.
[[nodiscard]] std::optional<Fields> ReadWith(const char* text, std::string_view fmt,
                                             const ArcDateInfo& info) {
  Parser parser(text, info);
  if (!parser.Run(fmt, 0) || !parser.AtEnd()) return std::nullopt;
  return parser.fields();
}

// The formats tried, in order, for a text under `qual`.
std::vector<std::string> Attempts(const char* fmt, ArcDateQual qual, bool short_forms,
                                  const ArcDateInfo& info) {
  const bool own = fmt != nullptr && fmt[0] != '\0';
  const std::string deflt(DefaultFormat(info, qual));
  std::vector<std::string> out{own ? std::string(fmt) : deflt};
  if (!short_forms) return out;
  if (qual == 'T') {
    out.insert(out.end(), {"%H", "%H:%M"});
    if (own) out.push_back(deflt);
    return out;
  }
  const std::string date(DefaultFormat(info, 'D'));
  out.insert(out.end(), {"%y", "%Y", "%m/%y", "%m/%Y"});
  if (own) {
    out.push_back(deflt);
  } else if (qual == 'C' || qual == 'Z') {
    out.push_back(date);
  }
  if (qual != 'D') {
    out.push_back(date + " %H");
    out.push_back(date + " %H:%M");
  }
  return out;
}

// Day of the year (from 1) into month and day; 366 only in a leap year.
[[nodiscard]] bool SplitDayOfYear(Fields& f) {
  const int64_t year = f.value[kYear];
  int64_t rest = f.value[kYday];
  if (rest > (IsLeapYear(year) ? 366 : 365)) return false;
  int month = 1;
  while (rest > DaysInMonth(year, month)) rest -= DaysInMonth(year, month++);
  f.Set(kMonth, month);
  f.Set(kDay, rest);
  return true;
}

// The given fields must be the year and then an unbroken run of month, day, hour, minute,
// second: a time without its date, or a day without its month, denotes nothing.
[[nodiscard]] bool FormsUnbrokenStart(Fields& f) {
  if (!f.given[kYear]) return false;
  if (!f.given[kMonth] && !f.given[kDay] && f.given[kYday] && !SplitDayOfYear(f)) return false;
  bool gap = false;
  for (int i = kYear; i <= kSecond; ++i) {
    if (!f.given[i]) {
      gap = true;
    } else if (gap) {
      return false;
    }
  }
  return true;
}

struct Moment {
  int64_t year;
  int month, day, hour, minute, second;
};

Moment Complete(const Fields& f, bool latest) {
  const auto pick = [&](Field field, int64_t early, int64_t late) {
    return f.given[field] ? f.value[field] : (latest ? late : early);
  };
  Moment m{};
  m.year = f.given[kYear] ? f.value[kYear] : 1970;
  m.month = static_cast<int>(pick(kMonth, 1, 12));
  m.day = static_cast<int>(pick(kDay, 1, DaysInMonth(m.year, m.month)));
  m.hour = static_cast<int>(pick(kHour, 0, 23));
  m.minute = static_cast<int>(pick(kMinute, 0, 59));
  m.second = static_cast<int>(pick(kSecond, 0, 59));
  return m;
}

[[nodiscard]] std::optional<int64_t> ValueOf(const Moment& m, ArcDateQual qual) {
  if (qual == 'T') return int64_t{m.hour} * 1200 + m.minute * 20 + m.second / 3;
  if (qual != 'Z' && qual != 'C' && qual != 'D') return std::nullopt;
  if (m.day > DaysInMonth(m.year, m.month)) return std::nullopt;  // 02/29/03, 04/31/04
  if (qual == 'D') return DayNumberOf(m.year, m.month, m.day);
  std::tm tm{};
  tm.tm_year = static_cast<int>(m.year - 1900);
  tm.tm_mon = m.month - 1;
  tm.tm_mday = m.day;
  tm.tm_hour = m.hour;
  tm.tm_min = m.minute;
  tm.tm_sec = m.second;
  tm.tm_isdst = -1;  // the system knows whether daylight saving applies
  const std::optional<int64_t> utc = MakeLocalTime(tm);
  if (!utc || qual == 'Z') return utc;
  return ToWallClock(*utc);
}

int32_t Fail(ArcDateType* min, ArcDateType* max) {
  if (min != nullptr) *min = -1;
  if (max != nullptr) *max = -1;
  return -1;
}

}  // namespace

int32_t ParseDate(const char* date_str, const char* fmt, ArcDateQual qual, bool short_forms,
                  ArcDateType* min, ArcDateType* max) {
  if (date_str == nullptr) return Fail(min, max);
  const ArcDateInfo& info = InfoInForce();
  std::optional<Fields> fields;
  for (const std::string& attempt : Attempts(fmt, qual, short_forms, info)) {
    fields = ReadWith(date_str, attempt, info);
    if (fields) break;
  }
  if (!fields) return Fail(min, max);
  if (qual != 'T' && !FormsUnbrokenStart(*fields)) return Fail(min, max);
  const std::optional<int64_t> earliest = ValueOf(Complete(*fields, false), qual);
  const std::optional<int64_t> latest = ValueOf(Complete(*fields, true), qual);
  if (!earliest || !latest) return Fail(min, max);
  if (min != nullptr) *min = *earliest;
  if (max != nullptr) *max = *latest;
  return 0;
}

}  // namespace vek::date

int32_t ArcDate_StringToDate(const char* date_str, const char* fmt, ArcDateQual qual,
                             ArcDateType* min, ArcDateType* max) {
  return vek::date::ParseDate(date_str, fmt, qual, true, min, max);
}

int32_t ArcDate_StringToDateWithNoShortCuts(const char* date_str, const char* fmt, ArcDateQual qual,
                                            ArcDateType* min, ArcDateType* max) {
  return vek::date::ParseDate(date_str, fmt, qual, false, min, max);
}
