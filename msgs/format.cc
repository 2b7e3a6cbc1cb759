// Filling message texts with their inserts. The texts may come from a catalogue file, so they
// are never handed to printf: only string inserts are understood, anything else after a
// '%' is copied as it stands.
#include <array>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "arcmsgs.h"

namespace vek::msgs {
namespace {

constexpr size_t kInserts = 9;
using Inserts = std::array<const char*, kInserts>;

// Widths and precisions of more than four digits are no message text's: such a conversion
// is copied as text, so that a damaged catalogue cannot make the output huge.
constexpr size_t kMaxFieldDigits = 4;

// Appends to a string up to a fixed length; the rest is dropped.
class BoundedText {
 public:
  BoundedText(std::string& out, size_t limit) : out_(out), limit_(limit) {}
  void Put(std::string_view s) { out_.append(s.substr(0, Room())); }
  void Put(char c) {
    if (Room() > 0) out_.push_back(c);
  }
  void Fill(size_t count) { out_.append(count < Room() ? count : Room(), ' '); }
  bool Full() const { return Room() == 0; }

 private:
  size_t Room() const { return limit_ - out_.size(); }
  std::string& out_;
  size_t limit_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to kMaxFieldDigits digits at `pos`; false when there are more.
[[nodiscard]] bool ReadNumber(std::string_view f, size_t& pos, size_t& value) {
  value = 0;
  size_t digits = 0;
  while (pos < f.size() && IsDigit(f[pos])) {
    if (++digits > kMaxFieldDigits) return false;
    value = value * 10 + static_cast<size_t>(f[pos] - '0');
    ++pos;
  }
  return true;
}

struct Conversion {
  size_t length;  // characters of the format it takes, from the '%'
  int insert;     // 0-based insert number
  bool positional;
  bool left;
  size_t width;
  size_t precision;  // SIZE_MAX: none
};

// Parses a string conversion at `start` (a '%'): "%[N$][-...][width][.precision]s".
// `next_sequential` is the insert a plain "%s" takes. False when it is no such conversion.
[[nodiscard]] bool ParseConversion(std::string_view f, size_t start, int next_sequential,
                                   Conversion& c) {
  assert(start < f.size() && f[start] == '%');
  size_t pos = start + 1;
  c.insert = next_sequential;
  c.positional = pos + 1 < f.size() && f[pos] >= '1' && f[pos] <= '9' && f[pos + 1] == '$';
  if (c.positional) {
    c.insert = f[pos] - '1';
    pos += 2;
  }
  c.left = false;
  while (pos < f.size() && f[pos] == '-') {
    c.left = true;
    ++pos;
  }
  if (!ReadNumber(f, pos, c.width)) return false;
  c.precision = std::numeric_limits<size_t>::max();
  if (pos < f.size() && f[pos] == '.') {
    ++pos;
    if (!ReadNumber(f, pos, c.precision)) return false;
  }
  if (pos >= f.size() || f[pos] != 's') return false;
  c.length = pos + 1 - start;
  return true;
}

void Format(BoundedText& out, std::string_view f, const Inserts& inserts) {
  int next_sequential = 0;
  size_t i = 0;
  while (i < f.size() && !out.Full()) {
    const size_t percent = f.find('%', i);
    if (percent == std::string_view::npos) {
      out.Put(f.substr(i));
      return;
    }
    out.Put(f.substr(i, percent - i));
    i = percent;
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out.Put('%');
      i += 2;
      continue;
    }
    Conversion c{};
    if (!ParseConversion(f, i, next_sequential, c)) {
      out.Put('%');
      ++i;
      continue;
    }
    if (!c.positional) ++next_sequential;
    std::string_view value;
    if (c.insert >= 0 && static_cast<size_t>(c.insert) < kInserts && inserts[c.insert] != nullptr)
      value = inserts[c.insert];
    value = value.substr(0, c.precision);
    const size_t pad = c.width > value.size() ? c.width - value.size() : 0;
    if (!c.left) out.Fill(pad);
    out.Put(value);
    if (c.left) out.Fill(pad);
    i += c.length;
  }
}

Inserts InsertsOf(const char* const* fld_strs) {
  Inserts inserts{};
  if (fld_strs != nullptr) {
    for (size_t k = 0; k < kInserts; ++k) inserts[k] = fld_strs[k];
  }
  return inserts;
}

// Formats `format` and writes it to `fd`; the printed length, or -1 when the write fails.
int32_t Print(FILE* fd, std::string_view format, const Inserts& inserts) {
  std::string out;
  BoundedText text(out, std::numeric_limits<size_t>::max());
  Format(text, format, inserts);
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), fd) != out.size()) return -1;
  return static_cast<int32_t>(out.size());
}

}  // namespace
}  // namespace vek::msgs

int32_t ArcMSGS_GetNumberOfFormatInserts(const char* format_str) {
  if (format_str == nullptr) return 0;
  int32_t count = 0;
  for (const char* p = format_str; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] >= '0' && p[1] <= '9') {
      ++count;
      ++p;
    }
  }
  return count;
}

int32_t ArcMSGS_FormatString(char* msg_str, size_t msg_len, const char* format_str,
                             const char* const* fld_strs) {
  if (msg_str == nullptr || msg_len == 0) return 0;
  std::string out;
  vek::msgs::BoundedText text(out, msg_len - 1);
  vek::msgs::Format(text, format_str == nullptr ? "" : format_str, vek::msgs::InsertsOf(fld_strs));
  std::memcpy(msg_str, out.data(), out.size());
  msg_str[out.size()] = '\0';
  return static_cast<int32_t>(out.size());
}

int32_t ArcMSGS_VPrintString(FILE* fd, int32_t id, va_list va_ptr) {
  if (fd == nullptr) return -1;
  vek::msgs::Inserts inserts{};
  for (const char*& insert : inserts) {
    insert = va_arg(va_ptr, const char*);
    if (insert == nullptr) break;
  }
  ArcMessage msg{};
  if (ArcMSGS_GetMessage(id, &msg) != 0) {
    const std::string index = std::to_string(id);
    return vek::msgs::Print(fd, "***MESSAGE NOT FOUND*** (%s)", {index.c_str()});
  }
  return vek::msgs::Print(fd, msg.text == nullptr ? "" : msg.text, inserts);
}

int32_t ArcMSGS_PrintString(FILE* fd, int32_t id, ...) {
  va_list va_ptr;
  va_start(va_ptr, id);
  const int32_t rc = ArcMSGS_VPrintString(fd, id, va_ptr);
  va_end(va_ptr);
  return rc;
}
