// String comparison, search, case mapping and character classes of the current locale.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "arcos.h"

namespace {

// Extra room the case mapping gives its work buffers beyond the text and its terminator.
constexpr size_t kCaseSlack = 10;

// Character values the C library's tables cover: signed and unsigned bytes alike.
bool InTableRange(int c) { return c >= -128 && c <= 255; }

// Byte-by-byte comparison through the current locale's lower-case table (as strcasecmp
// does, written out so that the answer follows the locale in every build).
int CompareCaseless(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

void MapBytes(char* str, bool upper) {
  for (char* p = str; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    *p = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
  }
}

// Maps `str` in place by the locale's multibyte encoding; false when the text is not valid
// in it or the mapped text would not fit into the string's own bytes.
[[nodiscard]] bool MapWide(char* str, bool upper) {
  const size_t n = std::strlen(str) + 1;
  std::vector<wchar_t> wide(n + kCaseSlack);
  std::vector<char> bytes(n + kCaseSlack);
  // mbstowcs and wcstombs keep no state between calls, so other threads are not disturbed.
  const size_t wlen = std::mbstowcs(wide.data(), str, wide.size());
  if (wlen == static_cast<size_t>(-1) || wlen >= wide.size()) return false;
  for (size_t i = 0; i < wlen; ++i) {
    const auto wc = static_cast<wint_t>(wide[i]);  // NOLINT(bugprone-signed-char-misuse)
    wide[i] = static_cast<wchar_t>(upper ? std::towupper(wc) : std::towlower(wc));
  }
  const size_t blen = std::wcstombs(bytes.data(), wide.data(), bytes.size());
  if (blen == static_cast<size_t>(-1) || blen + 1 > n) return false;
  std::memcpy(str, bytes.data(), blen + 1);
  return true;
}

// Case maps a string in place, by wide characters where the locale's encoding allows.
char* ArcOS_uprlwr(char* str, bool upper) {
  if (str == nullptr) return nullptr;
  bool mapped = false;
  try {
    mapped = MapWide(str, upper);
  } catch (...) {
    mapped = false;  // memory short: the byte mapping needs none
  }
  if (!mapped) MapBytes(str, upper);
  return str;
}

// Search for `pattern` within the first `count` bytes of `subject`, case-blind when asked;
// the hit is returned at the same offset in the caller's string.
char* ArcOSP_strstr(const char* subject, const char* pattern, size_t count, bool caseless) {
  if (subject == nullptr || pattern == nullptr) return nullptr;
  try {
    std::string s(subject, strnlen(subject, count));
    std::string p(pattern);
    if (caseless) {
      ArcOS_uprlwr(s.data(), false);
      ArcOS_uprlwr(p.data(), false);
    }
    const char* hit = std::strstr(s.c_str(), p.c_str());
    if (hit == nullptr) return nullptr;
    return const_cast<char*>(subject) + (hit - s.c_str());
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

int ArcOS_strcmp(const char* str1, const char* str2) { return std::strcmp(str1, str2); }
int ArcOS_strncmp(const char* str1, const char* str2, size_t count) {
  return std::strncmp(str1, str2, count);
}
char* ArcOS_strstr(const char* str1, const char* str2) {
  return const_cast<char*>(std::strstr(str1, str2));
}
char* ArcOS_strtok(char* s, const char* delim, char** last) { return strtok_r(s, delim, last); }
int ArcOS_stricmp(const char* str1, const char* str2) {
  return CompareCaseless(str1, str2, static_cast<size_t>(-1));
}
int ArcOS_strnicmp(const char* str1, const char* str2, size_t count) {
  return CompareCaseless(str1, str2, count);
}

int ArcOS_memicmp(const void* ptr1, const void* ptr2, size_t count) {
  try {
    const std::string a(static_cast<const char*>(ptr1), count);
    const std::string b(static_cast<const char*>(ptr2), count);
    return ArcOS_stricmp(a.c_str(), b.c_str());
  } catch (...) {
    return 0;
  }
}

char* ArcOS_strupr(char* str) { return ArcOS_uprlwr(str, true); }
char* ArcOS_strlwr(char* str) { return ArcOS_uprlwr(str, false); }

char* ArcOS_stristr(const char* str1, const char* str2) {
  return ArcOSP_strstr(str1, str2, static_cast<size_t>(-1), true);
}
char* ArcOS_strnstr(const char* str1, const char* str2, size_t count) {
  return ArcOSP_strstr(str1, str2, count, false);
}
char* ArcOS_strnistr(const char* str1, const char* str2, size_t count) {
  return ArcOSP_strstr(str1, str2, count, true);
}

// The C library's tables take -128..255 (signed bytes included); toupper(EOF) is EOF.
int ArcOS_toupper(int c) { return InTableRange(c) ? std::toupper(c) : c; }
int ArcOS_tolower(int c) { return InTableRange(c) ? std::tolower(c) : c; }
int ArcOS_isalpha(int c) { return InTableRange(c) ? std::isalpha(c) : 0; }
int ArcOS_isdigit(int c) { return InTableRange(c) ? std::isdigit(c) : 0; }
int ArcOS_islower(int c) { return InTableRange(c) ? std::islower(c) : 0; }
int ArcOS_isspace(int c) { return InTableRange(c) ? std::isspace(c) : 0; }
int ArcOS_isupper(int c) { return InTableRange(c) ? std::isupper(c) : 0; }

int ArcOS_IsDBCSLeadByte(int) { return 0; }
char* ArcOS_NextChar(char* str) { return str + 1; }
const char* ArcOS_NextChar(const char* str) { return str + 1; }
char* ArcOS_PrevChar(char* str, char* cstr) { return str < cstr ? cstr - 1 : str; }
const char* ArcOS_PrevChar(const char* str, const char* cstr) {
  return str < cstr ? cstr - 1 : str;
}
void ArcOS_DBCSInit() {}

int32_t ArcOS_UCScharlen(const uint16_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int32_t ArcOS_UCSstrlen(const uint16_t* text) { return 2 * ArcOS_UCScharlen(text); }

int32_t ArcOS_UCScharncmp(const uint16_t* text1, const uint16_t* text2, int32_t n) {
  if (text1 == nullptr || text2 == nullptr) return 1;
  int32_t i = 0;
  while (i < n && text1[i] == text2[i] && text1[i] != 0) ++i;
  return n - i;
}
