// Catalogue paths, the platform's catalogue calls, languages and their code pages.
#include "catalog.h"

#include <nl_types.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "arcmsgs.h"
#include "vekxq.h"

// Builds the path of a language's message catalogue, opens it through the platform's catalogue
// calls, and maps languages to code pages. A code from LanguageOf and a directory go through
// CatalogPath to OpenCatalog, whose descriptor the caller keeps and closes with vek_catclose. No
// state is held here between calls.
nl_catd vek_catopen(const char* name, int flag) { return catopen(name, flag); }

char* vek_catgets(nl_catd catd, int set_id, int msg_id, const char* s) {
  return catgets(catd, set_id, msg_id, s);
}

int vek_catclose(nl_catd catd) { return catclose(catd); }

namespace vek::msgs {
namespace {

constexpr size_t kLanguageLength = 3;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct LanguageCodePage {
  const char* language;
  int32_t code_page;
};

// Languages whose catalogues are written in a code page other than Latin-1.
constexpr LanguageCodePage kLanguageCodePages[] = {
    {"ara", 1089}, {"chs", 1383}, {"cht", 964}, {"cze", 912}, {"jpn", 954}, {"kor", 970},
};
constexpr int32_t kLatin1CodePage = 819;

}  // namespace

std::string LanguageOf(const char* lang) {
  if (lang == nullptr || *lang == '\0') return "enu";
  // strnlen stops at the terminator, so a shorter name stays whole: "EN" gives "en", "English"
  // gives "eng".
  std::string language(lang, strnlen(lang, kLanguageLength));
  for (char& c : language) c = AsciiLower(c);
  return language;
}

std::string InstallationLocaleDir() {
  std::array<char, 4096> buf{};
  VekXQ_GetLocaleDir(buf.data(), static_cast<int32_t>(buf.size()));
  buf.back() = '\0';
  return std::string(buf.data());
}

std::string CatalogPath(std::string dir, std::string_view language) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir.append(language);
  dir += "/vek.cat";
  return dir;
}

nl_catd OpenCatalog(const std::string& path) {
  // Flag 0: the name is used as the path it is, never looked up through NLSPATH.
  nl_catd fd = vek_catopen(path.c_str(), 0);
  // catopen reports failure as -1, so mapping it to null lets callers test for an open catalogue
  // with a plain null check.
  return fd == reinterpret_cast<nl_catd>(-1) ? nullptr : fd;
}

int32_t CodePageOfLanguage(std::string_view language) {
  // The length check keeps the indexing below in bounds; a longer name such as "jpn_JP" gets 819.
  if (language.size() == kLanguageLength) {
    for (const LanguageCodePage& entry : kLanguageCodePages) {
      bool same = true;
      // Only the argument is lower-cased, so table entries must be lower case.
      for (size_t i = 0; i < kLanguageLength; ++i)
        same = same && AsciiLower(language[i]) == entry.language[i];
      if (same) return entry.code_page;
    }
  }
  return kLatin1CodePage;
}

std::string NotInCatalogText(int32_t number) {
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), kArcMsgNotInCatalogue, static_cast<unsigned>(number));
  return std::string(buf.data());
}

void CopyToField(char* field, size_t size, std::string_view text) {
  if (size == 0) return;
  // With size 4, at most 3 characters are copied; the zero check above keeps size - 1 from
  // wrapping.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace vek::msgs

int32_t ArcMSGS_RDStrings_GetCodePage(const char* lang_id) {
  // A string_view must not be built from a null pointer.
  return vek::msgs::CodePageOfLanguage(lang_id == nullptr ? "" : lang_id);
}
