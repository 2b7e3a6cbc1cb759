// The entries of the administration rows in memory (rows_admin.cc) that the database's own
// printer and counter entries hand over to while the tests' seam has the database answer from
// memory (AnsweringFromMemory in frame.h).
#ifndef VEK_SADB_MEMORY_ADMIN_H_
#define VEK_SADB_MEMORY_ADMIN_H_

#include "arcdb.h"

namespace vek::sadb::memory {

ArcCS PrinterAdd(ArcServer* server, ArcPrinter* prt);
ArcCS PrinterUpdate(ArcServer* server, ArcPrinter* prt);
ArcCS PrinterDelete(ArcServer* server, ArcPid pid);
ArcCS PrinterQuery(ArcServer* server, ArcPrinter* prt);
ArcCS PrinterQueryNext(ArcServer* server, ArcPrinter* prt);
ArcCS PrinterIdAdd(ArcServer* server, ArcPrinter* prt, ArcId id);
ArcCS PrinterIdDelete(ArcServer* server, ArcPrinter* prt, ArcId id);
ArcCS PrinterIdQuery(ArcServer* server, ArcPrinter* prt, const char* ids, ArcId* id);
ArcCS PrinterIdQueryNext(ArcServer* server, ArcId* id);
ArcCS ApplDeletePrinter(ArcServer* server, ArcPid pid);
ArcCS PrinterOptionsAdd(ArcServer* server, ArcPrinterOptions* opts);
ArcCS PrinterOptionsUpdate(ArcServer* server, ArcPrinterOptions* opts);
ArcCS PrinterOptionsDelete(ArcServer* server, ArcId id, ArcPrinterOptions* opts);
ArcCS PrinterOptionsQuery(ArcServer* server, const char* ids, ArcPrinterOptions* opts);
ArcCS PrinterOptionsQueryNext(ArcServer* server, ArcPrinterOptions* opts);
ArcCS GetNextCDId(ArcServer* server, ArcCDid* cdid);
ArcCS GetNextAgLoadId(ArcServer* server, ArcAgid agid, char* name);
ArcCS GetNextSid(ArcServer* server, ArcSid* sid);
ArcCS GetNextNid(ArcServer* server, ArcNid* nid);
ArcCS GetNextPid(ArcServer* server, ArcPid* pid);

}  // namespace vek::sadb::memory

#endif  // VEK_SADB_MEMORY_ADMIN_H_
