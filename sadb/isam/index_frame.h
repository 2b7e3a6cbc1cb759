// What the local database frame lends the segment index writer: the archive's index
// directory, its verified profile write and its directory maker. The frame sets it when it
// builds its names and clears it at its end; tests and benchmarks without an archive set it
// themselves.
#ifndef VEK_SADB_ISAM_INDEX_FRAME_H_
#define VEK_SADB_ISAM_INDEX_FRAME_H_

#include <functional>
#include <string>

#include "arcrecs.h"

namespace vek::sadb {

struct IndexFrame {
  std::string index_dir;  // the archive's "index" directory, ending in "/"
  // Writes `value` under `entry` of `section` in `file` and checks it by reading it back:
  // ARCCS_OKAY, ARCCS_FAILED or ARCCS_READ_ONLY.
  std::function<ArcCS(const char* section, const char* entry, const char* value, const char* file)>
      check_write;
  // Creates the missing directories of `path` (not its last component); returns how many.
  std::function<int(const char* path)> make_dirs;
};

// The frame of the archive open in this process. Thread-safe.
IndexFrame CurrentIndexFrame();
// Sets it; a frame without check_write or make_dirs gets the archive's own
// (CheckWritePrivateProfileString, makeDirs). Thread-safe.
void SetIndexFrame(IndexFrame frame);

}  // namespace vek::sadb

#endif  // VEK_SADB_ISAM_INDEX_FRAME_H_
