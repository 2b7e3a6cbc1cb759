// Reading and writing the keys of the local archive's table files, and the comma lists of ids
// they keep, for the tables of users, groups, storage, resources, application groups and
// applications.
#ifndef VEK_SADB_TABLE_IO_H_
#define VEK_SADB_TABLE_IO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arcrecs.h"

namespace vek::sadb::table {

// Every value is read within this many bytes; a list therefore holds at most one less.
inline constexpr int32_t kValueBytes = 32768;
// The cursors of the queries hold fewer ids than this.
inline constexpr size_t kCursorMax = 2048;

// The table file of that name, empty while the archive's names are not built.
std::string File(const char* name);

// The value of `key` (read within `width` bytes); nullopt when it is missing or empty.
std::optional<std::string> Get(const std::string& file, const std::string& section, const char* key,
                               int32_t width = kValueBytes);
// The value, or `def` when it is missing or empty.
std::string GetOr(const std::string& file, const std::string& section, const char* key,
                  const char* def, int32_t width = kValueBytes);
// The value as stored, an empty one included; nullopt only when the key is missing.
std::optional<std::string> GetPresent(const std::string& file, const std::string& section,
                                      const char* key, int32_t width = kValueBytes);
// A decimal value, or `def` when it is missing or empty.
int64_t GetNumber(const std::string& file, const std::string& section, const char* key,
                  int64_t def);

// A plain write, unquoted; null removes the key. Its result is not looked at by the callers
// that the tables leave so.
int Put(const std::string& file, const std::string& section, const char* key, const char* value);
int Put(const std::string& file, const std::string& section, const char* key,
        const std::string& value);
// The verified write (CheckWritePrivateProfileString); null removes the key.
ArcCS Check(const std::string& file, const std::string& section, const char* key,
            const char* value);
ArcCS Check(const std::string& file, const std::string& section, const char* key,
            const std::string& value);
// Removes the whole section: ARCCS_OKAY or ARCCS_FAILED.
ArcCS DeleteSection(const std::string& file, const std::string& section);

// The entries of a comma list (none for an empty text).
std::vector<std::string> Split(const std::string& list);
std::string Join(const std::vector<std::string>& items);
// Whether `key` with the list `list` reads back whole: the value within the value width, and
// the quoted entry's line within the line the profile reader sees (32766 bytes, its line end
// included). A list that would not is refused, the file unchanged.
bool Fits(const char* key, const std::string& list);

// The decimal value of a list entry or a section name.
int64_t Number(const std::string& text);

// Section names: "<a>", "<a>|<b>", "<a>|<b>|<c>".
std::string Section(int64_t a);
std::string Section(int64_t a, int64_t b);
std::string Section(int64_t a, int64_t b, int64_t c);

// Copies `value` into a fixed text field, cut to fit and terminated.
void CopyText(char* field, size_t size, const std::string& value);

// Inserts `id` into an ascending id list: before the first listed id that is numerically
// greater, at the end when none is. ARCCS_EXISTS (nothing changed) when the id is listed
// already (as text).
ArcCS InsertAscending(std::vector<std::string>& list, int64_t id);
// Removes the first entry whose numeric value is `id`; false when none is.
bool RemoveNumber(std::vector<std::string>& list, int64_t id);

}  // namespace vek::sadb::table

#endif  // VEK_SADB_TABLE_IO_H_
