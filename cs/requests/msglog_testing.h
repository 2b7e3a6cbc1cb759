// Test seam of the message router: the device its fallback line goes to ("/dev/console"
// unless a test names another file), and a look at the storage set a System Log row is
// stored with. Tests only.
#ifndef VEK_CS_REQUESTS_MSGLOG_TESTING_H_
#define VEK_CS_REQUESTS_MSGLOG_TESTING_H_

#include <functional>
#include <string>

#include "arcrecs_doc.h"

namespace vek::requests::testing {

// An empty path restores "/dev/console".
void SetConsoleDevice(const std::string& path);

// Creates the temporary file a System Log document's data are read back into (its name in
// the temporary directory, with "SYSLOG"): a new file of mode 0600, never one that exists
// or a link. Returns its descriptor and sets *name, or -1 (with *name empty).
int CreateSystemLogFile(std::string* name);

// Called with the storage set each System Log row is stored with, before its add; empty:
// none. Not thread-safe: set it before the requests run.
void SetStoreSetObserver(std::function<void(const ArcStorageSet*)> observer);
// The storage set of the loaded System Log group, or null.
const ArcStorageSet* LoadedSystemLogSet();

}  // namespace vek::requests::testing

#endif  // VEK_CS_REQUESTS_MSGLOG_TESTING_H_
