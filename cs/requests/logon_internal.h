// The pieces of logon that logoff and the migration servers share, and the switch of the
// effective ids that the request bracket and the message router share.
#ifndef VEK_CS_REQUESTS_LOGON_INTERNAL_H_
#define VEK_CS_REQUESTS_LOGON_INTERNAL_H_

#include "arcos.h"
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

// Whether `given` (in the server's code page) hashes to the `stored` hash, both taken into
// code page 819 where crypt(3) reads them; the stored hash is compared whole (a salt alone
// matches nothing). 0, ARCCS_PERMISSIONS for a mismatch, ARCCS_CONVERTER when a text does
// not convert. Must run between ArcDB_Init and ArcDB_Term.
ArcCS CheckHash(ArcServer* srvr, const char* given, const char* stored);

// Sets the process's effective user and group ids to `uid` and `gid`, changing only what
// differs, in the order that lets both changes succeed. False when a change failed (the
// ids are then as far as the changes got). Process-wide: affects every thread.
bool SwitchEffectiveIds(arcos_uid_t uid, arcos_gid_t gid);

}  // namespace vek::requests

// Converts the passwords (either may be null) between the server's code page and code page
// 819, where their hash is made: from the server's page with `in_ascii` 0, into it
// otherwise. Each result goes into a buffer of 129 bytes. A server page of the ASCII family
// copies. Returns 0 or ARCCS_CONVERTER. Must run between ArcDB_Init and ArcDB_Term.
ArcCS ArcCSP_ConvertPasswd(ArcServer* srvr, int in_ascii, const char* new_passwd,
                           const char* old_passwd, char* new_conv, char* old_conv);

// The hash to store for `passwd` (in the server's code page): crypt(3) of its 819 form under
// a random two-character salt, converted back into the server's page, into `result` (129
// bytes). Returns 0 or ARCCS_CONVERTER. Must run between ArcDB_Init and ArcDB_Term.
ArcCS ArcCSP_crypt(ArcServer* srvr, const char* passwd, char* result);

#endif  // VEK_CS_REQUESTS_LOGON_INTERNAL_H_
