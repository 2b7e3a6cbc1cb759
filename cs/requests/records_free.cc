// The records of logon and administration that the request layer hands out and frees, the
// server's system parameters, and the session's library server.
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arcdb.h"
#include "arcxport_client.h"
#include "server_flags.h"

namespace {

using vek::requests::CurServer;
using vek::requests::IsLocal;

// Releases records and fetches two things for a session: the system parameters and its library
// server. The typed free functions share FreeRecord, which lets the record's codec release what
// hangs off it before the record itself is freed. ArcCS_SystemGetInfo fills a record from the
// local database or by a request, and on success the caller owns it.
template <auto Codec, typename T>
ArcCS FreeRecord(T* rec) {
  if (rec == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(Codec, rec);
  std::free(rec);
  return ARCCS_OKAY;
}

}  // namespace

ArcCS ArcCS_SystemFree(ArcSystem* system) { return FreeRecord<ArcXDR_ArcSystem>(system); }

ArcCS ArcCS_UserFree(ArcUser* user) {
  // Wiped before the memory returns to the heap; a plain memset ahead of free could be optimized
  // away.
  if (user != nullptr) explicit_bzero(user->passwd, sizeof user->passwd);
  return FreeRecord<ArcXDR_ArcUser>(user);
}

ArcCS ArcCS_GroupFree(ArcGroup* group) { return FreeRecord<ArcXDR_ArcGroup>(group); }

ArcCS ArcCS_PrinterFree(ArcPrinter* prt) { return FreeRecord<ArcXDR_ArcPrinter>(prt); }

ArcCS ArcCS_SystemGetInfo(ArcServer* srvr, ArcSystem** system_ptr) {
  if (system_ptr == nullptr) return ARCCS_LOGIC_ERROR;
  *system_ptr = nullptr;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    // Filled by the database, which trusts a zeroed record.
    auto* sys = static_cast<ArcSystem*>(std::calloc(1, sizeof(ArcSystem)));
    if (sys == nullptr) {
      rc = ARCCS_MEMORY;
    } else {
      rc = ArcDB_Init(srvr);
      // ArcDB_Term runs only after a successful ArcDB_Init, and the code it returns decides
      // whether the record is handed out.
      if (rc == ARCCS_OKAY) rc = ArcDB_Term(srvr, ArcDB_SystemGetInfo(srvr, sys));
      if (rc == ARCCS_OKAY) {
        *system_ptr = sys;
      } else {
        std::free(sys);
      }
    }
  } else {
    ArcXPortClientArgs args;
    void* result = nullptr;
    args.result = &result;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_SYSTEM_GET_INFO, args);
    if (rc == ARCCS_OKAY) {
      *system_ptr = static_cast<ArcSystem*>(result);
    } else {
      // A failed request may have left a record behind; a null result is accepted too.
      ArcCS_SystemFree(static_cast<ArcSystem*>(result));
    }
  }
  return ArcCS_Shutdown(srvr, rc);
}

ArcServer* ArcCS_GetLibraryServer(ArcServer* srvr) {
  if (srvr == nullptr) return nullptr;
  ArcServer* lib = srvr->lib_srvr;
  if (lib == nullptr || lib == srvr) return srvr;
  // Copied again on each call, so the library server follows the session's present handlers and
  // identity.
  lib->msg_hndlr = srvr->msg_hndlr;
  lib->sec_id = srvr->sec_id;
  lib->pri_cb = srvr->pri_cb;
  lib->msg_func = srvr->msg_func;
  lib->pri_msg_cb = srvr->pri_msg_cb;
  CurServer(srvr).store(lib);
  // Copies the full size of the target, so name must be at least that long.
  std::memcpy(srvr->failed_srvr_name, lib->name, sizeof srvr->failed_srvr_name);
  srvr->failed_srvr_name[sizeof srvr->failed_srvr_name - 1] = '\0';
  ArcCS_CancelClear(lib);
  return lib;
}
