// The rows the local archive holds in memory until its table files are read, and the seam
// through which tests fill them and watch the bracket's calls. Tests only: nothing in the
// libraries calls these.
#ifndef VEK_SADB_SADB_ROWS_H_
#define VEK_SADB_SADB_ROWS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arcrecs.h"

namespace vek::sadb::testing {

// One user row and the groups it belongs to.
struct UserRow {
  ArcUser user;
  std::vector<ArcGroup> groups;
};

// Replaces every row; a system record of nullopt means none is stored.
void SetRows(std::vector<UserRow> users, std::optional<ArcSystem> system);
// Removes every row, the trace and the forced results.
void Clear();

// Called with the name of each bracket entry as it runs ("ArcDB_Startup", "ArcDB_Shutdown",
// "ArcDB_Init", "ArcDB_Term", "ArcDB_Cancel 1", "ArcDB_Cancel 0"); empty: no trace.
void SetTrace(std::function<void(const std::string&)> trace);

// The code ArcDB_Startup answers (0 unless set).
void SetStartupResult(ArcCS rc);

// The code page ArcDB_GetCodePage answers (0 unless set).
void SetCodePage(uint32_t cp);

// The database's cancel flag as ArcDB_Cancel left it.
bool CancelFlag();

}  // namespace vek::sadb::testing

#endif  // VEK_SADB_SADB_ROWS_H_
