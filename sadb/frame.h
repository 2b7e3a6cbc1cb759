// The process-wide state of the local archive open in this process, for the stores and
// tables of the archive: its directory and table-file names, its code page, its cancel flag
// and message handler, and the volume label of a server.
#ifndef VEK_SADB_FRAME_H_
#define VEK_SADB_FRAME_H_

#include <cstdint>
#include <string>
#include <vector>

#include "arcrecs.h"

namespace vek::sadb {

// What the server's database handle holds: the archive's volume label.
struct LocalDb {
  std::string setName;
};

// The volume label of `server`'s archive, or null when the archive has no "volume" file
// (or the server's archive is not open).
const LocalDb* DbHandle(const ArcServer* server);

// The names, empty until the first ArcDB_Init after a start: base ("DIRECTORY"'s first
// entry ending in "/"), the directories (each ending in "/") and a table file by name
// ("system", "ag", ...).
std::string BaseDir();
std::string DataDir();
std::string FixedViewDir();
std::string ViewDir();
std::string IndexDir();
std::string LoadDir();
std::string NoteDir();
std::string TableDir();
std::string TableFile(const char* name);
// Every table file, in the order they are named at the start.
std::vector<std::string> TableFiles();

uint32_t SystemCodepage();
// Keeps the archive's code page in step with the CODEPAGE a load writes.
void SetSystemCodepage(uint32_t cp);

// True while the tests' seam has the database answer from rows in memory instead of an
// archive directory (see sadb_rows.h).
bool AnsweringFromMemory();
// The ids and group table names of those rows (rows_folders.cc).
ArcCS MemoryNextFid(ArcFid* fid);
ArcCS MemoryNextAgid(ArcAgid* agid);
ArcCS MemoryNextAid(ArcAid* aid);
ArcCS MemoryNextAgName(char* name);

// Set by ArcDB_Cancel from any thread; long loops stop when it is set.
bool LocalCancelled();
// The server's msg_hndlr between ArcDB_Init and ArcDB_Term, else null.
ArcMsgHandler LocalMessageHandler();

// The first comma-separated entry (first_only) or the whole DIRECTORY value of the server's
// own configuration; empty when it has none.
std::string ServerDirectory(const ArcServer* server, bool first_only);

}  // namespace vek::sadb

#endif  // VEK_SADB_FRAME_H_
