// The modifiers that may follow a code-set name ("ZEL-939@sub=yes,subchar=\x3F"), and the
// case-blind name comparison the dispatcher uses.

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "xqiconv.h"

namespace {
constexpr size_t kMaxValue = 4095;
}  // namespace

int xq_stricmp(const char* str1, const char* str2) {
  // Read as unsigned char because toupper is undefined for negative values other than EOF.
  const auto* a = reinterpret_cast<const unsigned char*>(str1);
  const auto* b = reinterpret_cast<const unsigned char*>(str2);
  for (;; ++a, ++b) {
    const int ca = std::toupper(*a), cb = std::toupper(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Answers the number of items, 0 for an empty string and -1 for a null or malformed one;
// "@sub=yes,map=irv" gives 2 if the list holds both names. The stored values point into m_string,
// so they end by length, not by a NUL.
int __get_modifier(const char* m_string, _m_entry_t* m_list) {
  if (m_string == nullptr) return -1;
  if (*m_string == '\0') return 0;
  for (_m_entry_t* e = m_list; e != nullptr && e->name != nullptr; ++e) {
    e->value = nullptr;
    e->length = static_cast<size_t>(-1);
  }
  const char* p = m_string[0] == '@' ? m_string + 1 : m_string;
  int count = 0;
  for (;;) {
    const char* end = std::strchr(p, ',');
    if (end == nullptr) end = p + std::strlen(p);
    const std::string_view item(p, static_cast<size_t>(end - p));
    const size_t eq = item.find('=');
    // An empty value is refused, and so is a trailing comma, which leaves an empty last item.
    if (eq == std::string_view::npos || eq + 1 >= item.size()) return -1;
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    _m_entry_t* e = m_list;
    while (e != nullptr && e->name != nullptr && name != e->name) ++e;
    // A value already set means the name came twice.
    if (e == nullptr || e->name == nullptr || e->value != nullptr) return -1;
    if (e->p_func != nullptr) {
      if (value.size() > kMaxValue) return -1;
      // The check functions take a NUL-terminated string, but a value may end at a comma.
      const std::string work(value);
      if (e->p_func(work.c_str(), e->p_arg) < 0) return -1;
    }
    e->value = value.data();
    e->length = value.size();
    ++count;
    if (*end == '\0') return count;
    p = end + 1;
  }
}
