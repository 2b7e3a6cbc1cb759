// Storage-manager client of a local server: started and stopped by the request bracket at
// the outermost entry and exit of a local request, cancelled with the request, and asked for
// the message of the day at logon. Until the storage-manager client is built these entries
// do nothing and answer 0.
#ifndef VEK_INC_ARCCSSM_H_
#define VEK_INC_ARCCSSM_H_

#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

// Start and stop the storage manager of a local server. 0.
ArcCS ArcCSSM_Startup(ArcServer* srvr);
ArcCS ArcCSSM_Shutdown(ArcServer* srvr);

// Sets (non-zero) or resets the storage manager's cancel state; it keeps none.
void ArcCSSM_Cancel(ArcServer* srvr, int32_t set);

// Loads the server's message of the day into the server record; there is none. 0.
ArcCS ArcCSSM_GetMessageOfTheDay(ArcServer* srvr);

// Deletes the objects of `appl_grp` whose names match `pattern` ("NAME*": every object whose
// name begins with NAME) on the node `snode` (null: the cache), counting them into *count.
// A local archive's stores delete nothing: 0 with a count of 0.
ArcCS ArcCSSM_Delete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                     const char* pattern, uint32_t* count);

#endif  // VEK_INC_ARCCSSM_H_
