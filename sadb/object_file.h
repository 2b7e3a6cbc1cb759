// What the cache and volume stores share: an object's relative name and the reading of a
// window of its file.
#ifndef VEK_SADB_OBJECT_FILE_H_
#define VEK_SADB_OBJECT_FILE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "arcrecs.h"
#include "arcsm.h"

namespace vek::sadb {

// "data/<group>/<DOC or RES>/<name>", or nothing when the group or the name is no single path
// component (empty, holding "/", starting with ".").
std::optional<std::string> RelativeName(const char* group, const char* name);

// Reads a window of the file at `path` as the stores' retrieve does. `report`: failures
// after the file opened go to the message log (the cache store); a file that does not open
// gives `not_open`.
ArcSM ReadWindow(ArcServer* srvr, const std::string& path, bool report, ArcSM not_open, char** buf,
                 uint32_t buf_len, uint32_t offset, uint32_t* length, int* done);

}  // namespace vek::sadb

#endif  // VEK_SADB_OBJECT_FILE_H_
