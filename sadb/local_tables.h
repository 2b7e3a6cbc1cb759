// The operations of the local archive's tables that other tables of it call: an application
// group's delete removes its applications, an application's read pads its alias to the
// group's application-identifier field.
#ifndef VEK_SADB_LOCAL_TABLES_H_
#define VEK_SADB_LOCAL_TABLES_H_

#include "arcdb.h"
#include "arcdb_folders.h"

namespace vek::sadb::local {

ArcCS ApplDelete(ArcServer* server, ArcAgid agid, ArcAid aid);
ArcCS ApplGroupGetInfo(ArcAgid agid, ArcApplGroup* ag);
// Releases the field array (with its aliases) that ApplGroupGetInfo allocated.
void FreeGroupFields(ArcApplGroup* ag);

}  // namespace vek::sadb::local

#endif  // VEK_SADB_LOCAL_TABLES_H_
