// Drives the in-memory profile lookup and update with arbitrary text. The input is split at
// NUL bytes into the ini text, the section, the key and the value; a piece that is missing
// is passed as null. After a successful write of a plain key and value, the lookup must
// read the value back.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arcprof.h"

namespace {

bool Plain(const std::string& s, bool is_key) {
  if (s.empty()) return !is_key;
  if (std::isspace(static_cast<unsigned char>(s.front())) ||
      std::isspace(static_cast<unsigned char>(s.back())))
    return false;
  if (s.find_first_of("\r\n") != std::string::npos) return false;
  if (is_key) return s.find('=') == std::string::npos && s.front() != ';' && s.front() != '[';
  return s.front() != '\'' && s.front() != '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (parts.size() < 4) {
    const size_t nul = in.find('\0');
    parts.emplace_back(in.substr(0, nul));
    if (nul == std::string_view::npos) break;
    in.remove_prefix(nul + 1);
  }
  auto piece = [&](size_t i) { return i < parts.size() ? parts[i].c_str() : nullptr; };
  const char* section = piece(1);
  const char* key = piece(2);
  const char* value = piece(3);

  std::vector<char> buffer(64 + (value ? std::strlen(value) : 0));
  ArcPROF_BufferGetPrivateProfileString(section, key, "def", buffer.data(),
                                        static_cast<int32_t>(buffer.size()), parts[0].c_str());
  ArcPROF_BufferGetPrivateProfileString(section, key, nullptr, buffer.data(), 7, parts[0].c_str());

  char* text = static_cast<char*>(std::malloc(parts[0].size() + 1));
  if (text == nullptr) return 0;
  std::memcpy(text, parts[0].c_str(), parts[0].size() + 1);
  const int rc = ArcPROF_BufferWritePrivateProfileString(section, key, value, &text);
  if (rc == 0 && section && key && value && std::strpbrk(section, "]\r\n") == nullptr &&
      Plain(key, true) && Plain(value, false) &&
      // Lines are read up to 32766 bytes: longer ones are seen cut.
      std::strlen(section) + 3 < 32766 && std::strlen(key) + std::strlen(value) + 2 < 32766) {
    ArcPROF_BufferGetPrivateProfileString(section, key, "", buffer.data(),
                                          static_cast<int32_t>(buffer.size()), text);
    if (std::strcmp(buffer.data(), value) != 0) std::abort();
  }
  std::free(text);
  return 0;
}
