// Stand-ins for the three client-services calls the gateway's configuration and cookies make,
// linked into the gateway's tests only while the client-services library is not part of the
// build. They answer as client services do for a process without sessions.
#include "vekcmsrv.h"

const char* CsvGetProductVersionString() { return "7.1.1.2"; }

void CsvSetResGrpDestructExit(CsvResGrpDestructExit) {}

ArcDateType CsvGetServerLastUsed(CsvServer*) { return 0; }
