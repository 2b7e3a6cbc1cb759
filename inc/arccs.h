// Server request layer: the ArcCS_ requests every caller runs against an archive server,
// network or local. This header holds the services the layers below call up into: the
// cancel test that the transport polls while a request runs and the mapping of
// compression results to request codes. (The document rows the transport decodes into are
// laid out by ArcCS_DocAllocate and ArcCS_DocFree of arcrecs_doc.h.)
#ifndef VEK_INC_ARCCS_H_
#define VEK_INC_ARCCS_H_

#include "arccomp.h"
#include "arcrecs.h"

// Pumps the server record's message handler (the caller's yield hook) until it returns 0,
// then returns non-zero when a cancel is requested for the record (flags1 0x4). The flag
// is read as one atomic word, since ArcCS_Cancel sets it from another thread. Callable
// from the thread that runs the request on `srvr`.
int ArcCS_IsCancelled(ArcServer* srvr);

// ARC_COMP_RC_OKAY gives ARCCS_OKAY, ARC_COMP_RC_MEMORY gives ARCCS_MEMORY, every other
// compression result ARCCS_FAILED. Thread-safe.
ArcCS ArcCS_ConvertCompRC(ArcCompRC comp_rc);

#endif  // VEK_INC_ARCCS_H_
