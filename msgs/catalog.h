// Helpers shared by the process-wide table and the report-distribution handles: catalogue
// paths, opening, languages and their code pages.
#ifndef VEK_MSGS_CATALOG_H_
#define VEK_MSGS_CATALOG_H_

#include <nl_types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::msgs {

// The language code of `lang`: its first three characters, lower-cased; "enu" for null or
// the empty text.
std::string LanguageOf(const char* lang);

// The installation's locale directory, ending in '/'.
std::string InstallationLocaleDir();

// "<dir><language>/vek.cat", where `dir` gets a '/' when it does not end in one.
std::string CatalogPath(std::string dir, std::string_view language);

// Opens a catalogue by path; null (never the platform's (nl_catd)-1) when it cannot.
[[nodiscard]] nl_catd OpenCatalog(const std::string& path);

// The code page that suits a language code (case-insensitive); 819 for any other.
int32_t CodePageOfLanguage(std::string_view language);

// The fallback text for a message the catalogue lacks, with `number` as "%#8.8X" shows it.
std::string NotInCatalogText(int32_t number);

// Copies `text` into the fixed field `field` of `size` bytes, cut to size - 1 characters.
void CopyToField(char* field, size_t size, std::string_view text);

}  // namespace vek::msgs

#endif  // VEK_MSGS_CATALOG_H_
