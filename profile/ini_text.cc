// Lookup and update of ini texts held in memory.
#include "ini_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "arcos.h"
#include "arcprof.h"

namespace vek::profile {
namespace {

// Lines are read through a 32767-byte line buffer: a longer line is seen only as its first
// 32766 bytes (line feed included), the rest of it is passed over.
constexpr size_t kSeenLength = 32766;

struct Line {
  size_t begin = 0;       // offset of the first character in the text
  size_t end = 0;         // offset just after the line feed, or the end of the text
  std::string_view seen;  // what the rules look at
};

// Steps through the lines of a text, one at a time.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text, size_t from = 0) : text_(text), pos_(from) {}

  std::optional<Line> Next() {
    if (pos_ >= text_.size()) return std::nullopt;
    Line line;
    line.begin = pos_;
    const size_t lf = text_.find('\n', pos_);
    line.end = lf == std::string_view::npos ? text_.size() : lf + 1;
    line.seen = text_.substr(line.begin, std::min(line.end - line.begin, kSeenLength));
    pos_ = line.end;
    return line;
  }

 private:
  std::string_view text_;
  size_t pos_;
};

bool IsComment(const Line& l) { return l.seen.front() == ';'; }
bool IsBlank(const Line& l) { return l.seen.front() == '\n' || l.seen.front() == '\r'; }
bool IsHeader(const Line& l) { return l.seen.front() == '['; }

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view text, const char* name) {
  return std::strlen(name) == text.size() &&
         (text.empty() || ArcOS_strnicmp(text.data(), name, text.size()) == 0);
}

// The name between '[' and the first ']' of a header line; none without ']'.
[[nodiscard]] std::optional<std::string_view> SectionName(const Line& l) {
  const size_t close = l.seen.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return l.seen.substr(1, close - 1);
}

// The header line of the first section named `section`.
[[nodiscard]] std::optional<Line> FindSection(std::string_view text, const char* section) {
  LineCursor cursor(text);
  while (auto line = cursor.Next()) {
    if (!IsHeader(*line)) continue;
    if (auto name = SectionName(*line); name && EqualsNoCase(*name, section)) return line;
  }
  return std::nullopt;
}

// Key and value of an entry line: the text before and after the first '='.
struct Entry {
  std::string_view key;
  std::string_view value;
};

[[nodiscard]] std::optional<Entry> SplitEntry(const Line& l) {
  const size_t eq = l.seen.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Entry{l.seen.substr(0, eq), l.seen.substr(eq + 1)};
}

// Copies `text` into `buffer`, cut to buf_len - 1 characters; returns the length copied.
int32_t CopyOut(std::string_view text, char* buffer, int32_t buf_len) {
  const size_t n = std::min(text.size(), static_cast<size_t>(buf_len) - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

std::string_view Unquote(std::string_view v) {
  if (!v.empty() && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
    return v.size() == 1 ? std::string_view() : v.substr(1, v.size() - 2);
  return v;
}

bool HoldsLineBreak(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

std::string EntryLine(const char* entry, const char* value) {
  std::string line(entry);
  line += '=';
  line += value;
  line += '\n';
  return line;
}

}  // namespace

int32_t LookUp(const char* section, const char* entry, const char* def_value, char* buffer,
               int32_t buf_len, std::string_view text) {
  if (buf_len <= 0 || buffer == nullptr) return 0;
  int32_t length =
      CopyOut(def_value == nullptr ? "" : (entry == nullptr ? "0" : def_value), buffer, buf_len);
  if (section == nullptr) return length;
  const std::optional<Line> header = FindSection(text, section);
  if (!header) return length;
  if (entry == nullptr) return CopyOut("1", buffer, buf_len);

  LineCursor cursor(text, header->end);
  while (auto line = cursor.Next()) {
    if (IsHeader(*line)) break;
    if (IsComment(*line) || IsBlank(*line)) continue;
    const std::optional<Entry> e = SplitEntry(*line);
    if (!e || !EqualsNoCase(e->key, entry)) continue;
    return CopyOut(Unquote(Trim(e->value)), buffer, buf_len);
  }
  return length;
}

int Update(const char* section, const char* entry, const char* value, std::string& text) {
  if (section == nullptr) return 1;
  // A line break inside a name or value would add lines of its own: refuse it.
  if (HoldsLineBreak(section) || HoldsLineBreak(entry) || HoldsLineBreak(value)) return 1;

  const std::optional<Line> header = FindSection(text, section);
  if (!header) {
    if (entry == nullptr || value == nullptr) return 0;
    std::string added;
    if (!text.empty() && text.back() != '\n') added += '\n';  // keep the last line whole
    added += '[';
    added += section;
    added += "]\n";
    added += EntryLine(entry, value);
    added += '\n';
    text += added;
    return 0;
  }

  LineCursor cursor(text, header->end);
  size_t section_end = text.size();
  size_t last_content_end = header->end;
  while (auto line = cursor.Next()) {
    if (IsHeader(*line)) {
      section_end = line->begin;
      break;
    }
    if (IsComment(*line) || IsBlank(*line)) continue;
    last_content_end = line->end;
    if (entry == nullptr) continue;
    const std::optional<Entry> e = SplitEntry(*line);
    if (!e || !EqualsNoCase(Trim(e->key), entry)) continue;
    if (value == nullptr) {
      text.erase(line->begin, line->end - line->begin);
    } else {
      text.replace(line->begin, line->end - line->begin, EntryLine(entry, value));
    }
    return 0;
  }

  if (entry == nullptr) {
    text.erase(header->begin, section_end - header->begin);
    return 0;
  }
  if (value == nullptr) return 1;
  std::string added;
  // A content line that ends the text without a line feed gets one, so the entry starts a
  // line of its own.
  if (last_content_end > 0 && text[last_content_end - 1] != '\n') added += '\n';
  added += EntryLine(entry, value);
  text.insert(last_content_end, added);
  return 0;
}

}  // namespace vek::profile

int32_t ArcPROF_BufferGetPrivateProfileString(const char* section, const char* entry,
                                              const char* def_value, char* buffer, int32_t buf_len,
                                              const char* ini_buf) {
  return vek::profile::LookUp(section, entry, def_value, buffer, buf_len,
                              ini_buf == nullptr ? std::string_view() : ini_buf);
}

int ArcPROF_BufferWritePrivateProfileString(const char* section, const char* entry,
                                            const char* value, char** ini_buf) {
  if (ini_buf == nullptr) return 1;
  try {
    std::string text = *ini_buf == nullptr ? std::string() : std::string(*ini_buf);
    const int rc = vek::profile::Update(section, entry, value, text);
    if (rc != 0) return rc;
    // Nothing changed: the caller's text, or its null, stays.
    if (*ini_buf == nullptr ? text.empty() : text == *ini_buf) return 0;
    // The caller frees the text with std::free, so the new one comes from std::malloc.
    char* fresh = static_cast<char*>(std::malloc(text.size() + 1));
    if (fresh == nullptr) return 1;
    std::memcpy(fresh, text.c_str(), text.size() + 1);
    std::free(*ini_buf);
    *ini_buf = fresh;
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}
