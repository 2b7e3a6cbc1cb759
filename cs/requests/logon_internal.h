// The pieces of logon that logoff and the migration servers share.
#ifndef VEK_CS_REQUESTS_LOGON_INTERNAL_H_
#define VEK_CS_REQUESTS_LOGON_INTERNAL_H_

#include "arcrecs.h"

namespace vek::requests {

// Protocol-level negotiation of a network server (a local one answers 0 at once): tries
// the levels from the highest down, stores the bits of the accepted one and returns its
// result (ARCCS_VERSION when none was accepted).
ArcCS Version(ArcServer* srvr, int unified_login, int support);

// The logon of one server in its bracket; *migr receives the migration-server list text.
ArcCS Login(ArcServer* srvr, const char* userid, const char* passwd, char** migr);

// Logs the migration servers of `list` on and appends those that succeed to migr_srvr;
// failures are described in srvr_msg. Returns the last entry's result.
ArcCS ParseMigrServers(ArcServer* srvr, const char* userid, const char* passwd, const char* list);

}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_LOGON_INTERNAL_H_
