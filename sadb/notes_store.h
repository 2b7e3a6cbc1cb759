// What the local notes and named queries share: their roots below the installation's notes
// root, the security-id test, and whole-file reads and writes of their records.
#ifndef VEK_SADB_NOTES_STORE_H_
#define VEK_SADB_NOTES_STORE_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arcrecs.h"

namespace vek::sadb {

// The directory `name` ("note" or "query") below the notes root (`VEK` of section `PATHS` in
// the installation's vek.ini), with the server's volume label as a directory below it when
// the server has one; no trailing "/". Empty when the installation names no root.
std::string StoreDir(const ArcServer* server, const char* name);
// StoreDir, with its directories (mode 0750) made when missing; false when there is no root
// or a directory cannot be made.
bool MakeStoreDir(const ArcServer* server, const char* name, std::string* dir);

// Whether a note or query restricted to `id` is seen by the security-id text `ugids` ("IN
// (uid, gid, ...)" or "= uid"): every one when `ugids` is null, one without restriction (id
// 0) by every text, any other only by a text that lists its id.
bool SeenBy(ArcId id, const char* ugids);

// A table value (unquoted), and as a decimal number (0 when empty).
std::string TableValue(const std::string& section, const char* key, const std::string& file);
int32_t TableNumber(const std::string& section, const char* key, const std::string& file);
// An unverified write; a null value removes the entry, a null key the section. False when
// the file does not take it.
bool TableWrite(const std::string& section, const char* key, const char* value,
                const std::string& file);

// A file name as the tables list them: a name in the store's directory, never a path.
bool PlainFileName(const std::string& name);
bool Exists(const std::string& path);
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes);
// Writes `bytes` at the end of `path` (creating it when `create_new`, failing when it
// exists then).
bool AppendBytes(const std::string& path, std::span<const uint8_t> bytes, bool create_new);
// Writes `bytes` over the file's bytes at `offset`, leaving the rest untouched.
bool OverwriteAt(const std::string& path, size_t offset, std::span<const uint8_t> bytes);

// Copies of texts and bytes in malloc'd buffers, as the request layer frees them.
char* MallocCopy(const void* data, size_t size);

}  // namespace vek::sadb

#endif  // VEK_SADB_NOTES_STORE_H_
