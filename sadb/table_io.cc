// The table-file access shared by the definition tables of the local archive.
#include "table_io.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "arcdb.h"
#include "arcprof.h"
#include "frame.h"

namespace vek::sadb::table {

// Reads and writes single keys of the table files through the ArcPROF profile calls, and takes
// apart, checks and rebuilds the comma lists of ids stored in them. An empty file name is caught
// before a profile call is made: reads then answer as if the key were missing, and writes report
// failure. A list is changed by reading it with Get, splitting it, editing the vector, joining it
// again and asking Fits before the write.
std::string File(const char* name) { return TableFile(name); }

std::optional<std::string> Get(const std::string& file, const std::string& section, const char* key,
                               int32_t width) {
  // No table file name: the archive's names are not built (no archive is open).
  if (file.empty()) return std::nullopt;
  // At least 2 bytes, room for one character and the terminator. The width is the buffer size, so
  // 61 reads up to 60 characters.
  std::vector<char> buf(static_cast<size_t>(std::max<int32_t>(width, 2)));
  const int32_t n = ArcPROF_GetPrivateProfileString(section.c_str(), key, "", buf.data(),
                                                    static_cast<int32_t>(buf.size()), file.c_str());
  // With "" as the default, a missing key and an empty value look alike here; GetPresent is the
  // one that tells them apart.
  if (n <= 0 || buf[0] == '\0') return std::nullopt;
  return std::string(buf.data());
}

std::string GetOr(const std::string& file, const std::string& section, const char* key,
                  const char* def, int32_t width) {
  std::optional<std::string> v = Get(file, section, key, width);
  return v ? *v : std::string(def);
}

std::optional<std::string> GetPresent(const std::string& file, const std::string& section,
                                      const char* key, int32_t width) {
  if (file.empty()) return std::nullopt;
  // A default no table value holds tells a missing key from an empty one.
  static constexpr char kAbsent[] = "\x01";
  // The smallest buffer of 2 bytes just holds the one-character marker and its terminator, so the
  // comparison below works at any width.
  std::vector<char> buf(static_cast<size_t>(std::max<int32_t>(width, 2)));
  ArcPROF_GetPrivateProfileString(section.c_str(), key, kAbsent, buf.data(),
                                  static_cast<int32_t>(buf.size()), file.c_str());
  if (std::strcmp(buf.data(), kAbsent) == 0) return std::nullopt;
  return std::string(buf.data());
}

// The default stands in for a missing or empty value only; text without leading digits gives 0
// through Number.
int64_t GetNumber(const std::string& file, const std::string& section, const char* key,
                  int64_t def) {
  const std::optional<std::string> v = Get(file, section, key, 64);
  return v ? Number(*v) : def;
}

int Put(const std::string& file, const std::string& section, const char* key, const char* value) {
  // Non-zero stands for failure, the same sense in which DeleteSection reads the result of the
  // profile write.
  if (file.empty()) return 1;
  return ArcPROF_WritePrivateProfileString(section.c_str(), key, value, file.c_str());
}

int Put(const std::string& file, const std::string& section, const char* key,
        const std::string& value) {
  return Put(file, section, key, value.c_str());
}

ArcCS Check(const std::string& file, const std::string& section, const char* key,
            const char* value) {
  if (file.empty()) return ARCCS_FAILED;
  return CheckWritePrivateProfileString(section.c_str(), key, value, file.c_str());
}

ArcCS Check(const std::string& file, const std::string& section, const char* key,
            const std::string& value) {
  return Check(file, section, key, value.c_str());
}

ArcCS DeleteSection(const std::string& file, const std::string& section) {
  if (file.empty()) return ARCCS_FAILED;
  // A null key asks the profile writer to drop the section with all its keys.
  return ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, file.c_str()) == 0
             ? ARCCS_OKAY
             : ARCCS_FAILED;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  size_t at = 0;
  for (;;) {
    const size_t comma = list.find(',', at);
    std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // Empty items are dropped: "1,,5," gives "1" and "5". Blanks around an item are kept.
    if (!item.empty()) out.push_back(std::move(item));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

bool Fits(const char* key, const std::string& list) {
  // KEY="list" and the line end CR LF.
  constexpr size_t kLineSeen = 32766;
  // The 5 counts the equals sign, two quotes, CR and LF. For the key USERS the list may have 32766
  // - 5 - 5 = 32756 characters.
  return list.size() < static_cast<size_t>(kValueBytes) &&
         std::strlen(key) + list.size() + 5 <= kLineSeen;
}

// Reading stops at the first character that is no digit, so "12|3" gives 12 and text without
// digits gives 0. Values out of range end at the 64-bit limits.
int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

std::string Section(int64_t a) { return std::to_string(a); }
std::string Section(int64_t a, int64_t b) { return std::to_string(a) + "|" + std::to_string(b); }
std::string Section(int64_t a, int64_t b, int64_t c) {
  return Section(a, b) + "|" + std::to_string(c);
}

void CopyText(char* field, size_t size, const std::string& value) {
  if (size == 0) return;
  // Leaves one byte for the terminator: "ALICE" in a field of 4 becomes "ALI".
  const size_t n = std::min(size - 1, value.size());
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

ArcCS InsertAscending(std::vector<std::string>& list, int64_t id) {
  const std::string text = std::to_string(id);
  size_t at = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) return ARCCS_EXISTS;
    // The test on at keeps the first greater entry, while the loop runs on to find a duplicate
    // further back. Inserting 5 into 1,3,7 sets at to 2 and gives 1,3,5,7.
    if (at == list.size() && Number(list[i]) > id) at = i;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), text);
  return ARCCS_OKAY;
}

// Matches by value, so an entry "007" is removed for 7, whereas InsertAscending compares text.
bool RemoveNumber(std::vector<std::string>& list, int64_t id) {
  const auto it = std::find_if(list.begin(), list.end(),
                               [id](const std::string& s) { return Number(s) == id; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace vek::sadb::table
