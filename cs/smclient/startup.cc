// The storage-manager client's entries that the request bracket and the logon call. A local
// server has no storage manager to start yet: each does nothing and answers 0.
#include "arccssm.h"

ArcCS ArcCSSM_Startup(ArcServer*) { return ARCCS_OKAY; }

ArcCS ArcCSSM_Shutdown(ArcServer*) { return ARCCS_OKAY; }

void ArcCSSM_Cancel(ArcServer*, int32_t) {}

ArcCS ArcCSSM_GetMessageOfTheDay(ArcServer*) { return ARCCS_OKAY; }
