// Code page of the current locale and the message language.
#include <langinfo.h>
#include <strings.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "arcos.h"
#include "locale_rules.h"

namespace {

// Latin-1, the archive's default code page.
constexpr int kDefaultCodePage = 923;

struct CodeSetName {
  std::string_view name;
  int code_page;
};

// Code-set names as the platforms' nl_langinfo(CODESET) spells them. Comparison is exact:
// "iso88599" is known, a hyphenated upper-case form of it is not; ZEL-850 is the euro
// variant 858.
constexpr CodeSetName kCodeSets[] = {
    {"ISO8859-1", 923}, {"iso88591", 923},   {"ISO8859-2", 912},  {"iso88592", 912},
    {"ISO8859-5", 915}, {"iso88595", 915},   {"ISO8859-6", 1089}, {"iso88596", 1089},
    {"ISO8859-7", 813}, {"iso88597", 813},   {"ISO8859-8", 916},  {"iso88598", 916},
    {"iso88599", 920},  {"ISO8859-15", 923}, {"iso885915", 923},  {"ZEL-eucJP", 954},
    {"ZEL-eucKR", 970}, {"ZEL-eucTW", 964},  {"eucTW", 964},      {"ZEL-eucCN", 1383},
    {"ZEL-850", 858},   {"ZEL-856", 856},    {"ZEL-932", 932},    {"ZEL-1046", 1046},
    {"ZEL-1047", 1047}, {"UTF-8", 1208},     {"utf8", 1208},      {"roman8", 1051},
    {"tis620", 1051},   {"hp15CN", 1383},    {"ZEL-273", 273},    {"ZEL-277", 277},
    {"ZEL-278", 278},   {"ZEL-280", 280},    {"ZEL-284", 284},    {"ZEL-297", 297},
    {"ZEL-420", 420},   {"ZEL-500", 500},    {"ZEL-870", 870},    {"ZEL-930", 930},
    {"ZEL-933", 933},   {"ZEL-935", 935},    {"ZEL-937", 937},
};

// A name made wholly of decimal digits (and small enough for an int) names its code page.
int DecimalCodePage(std::string_view name) {
  if (name.empty()) return 0;
  int value = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (ec != std::errc() || end != name.data() + name.size() || name.front() == '-') return 0;
  return value;
}

struct LanguagePrefix {
  const char* prefix;
  const char* language;
};

// First two letters of the message locale, compared without regard to case, in this order.
constexpr LanguagePrefix kLanguages[] = {
    {"ar", "ARA"}, {"zh", "CHS"}, {"cz", "CZE"}, {"da", "DAN"}, {"nl", "NLD"},
    {"fi", "FIN"}, {"fr", "FRA"}, {"de", "DEU"}, {"it", "ITA"}, {"ja", "JPN"},
    {"ko", "KOR"}, {"no", "NOR"}, {"pt", "PTB"}, {"es", "ESP"}, {"sv", "SVE"},
};

bool ContainsCaseless(const char* text, const char* part) {
  const size_t len = std::strlen(part);
  for (const char* p = text; *p != '\0'; ++p) {
    if (strncasecmp(p, part, len) == 0) return true;
  }
  return false;
}

std::string LanguageOfLocaleName(const char* locale) {
  if (locale == nullptr) return "ENU";
  if (strncasecmp(locale, "zh", 2) == 0 && ContainsCaseless(locale, "TW")) return "CHT";
  for (const LanguagePrefix& l : kLanguages) {
    if (strncasecmp(locale, l.prefix, 2) == 0) return l.language;
  }
  return "ENU";
}

}  // namespace

namespace vek::os {

std::string LanguageForLocale(const char* locale) {
  std::string language = LanguageOfLocaleName(locale);
  if (const char* forced = std::getenv("VEK_MSGS_LANGUAGE"); forced != nullptr && *forced != '\0')
    language = forced;
  // Translated messages come only from the catalogue; without it every text is English.
  const char* use_catalog = std::getenv("VEK_USE_MSG_CATALOG");
  if (use_catalog == nullptr || std::strtol(use_catalog, nullptr, 10) == 0) language = "ENU";
  return language;
}

}  // namespace vek::os

int ArcOS_ConvertCodeSetToCodePage(const char* code_set) {
  if (code_set == nullptr) return 0;
  const std::string_view name(code_set);
  if (name.substr(0, 3) == "646") return kDefaultCodePage;  // ASCII names: 646, 646-US ...
  if (const int number = DecimalCodePage(name); number != 0) return number;
  for (const CodeSetName& c : kCodeSets) {
    if (c.name == name) return c.code_page;
  }
  return 0;
}

int ArcOS_GetCodePage() {
  const int code_page = ArcOS_ConvertCodeSetToCodePage(nl_langinfo(CODESET));
  return code_page != 0 ? code_page : kDefaultCodePage;
}

const char* ArcOS_GetLanguage() {
  thread_local std::string language;
  try {
    language = vek::os::LanguageForLocale(std::setlocale(LC_MESSAGES, nullptr));
  } catch (...) {
    return "ENU";
  }
  return language.c_str();
}
