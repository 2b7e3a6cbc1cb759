// The reference checks that folder, group and named-query deletes ask before they delete,
// and the removal of a deleted user or group from report distribution. Report distribution
// counts as installed while the archive holds its application group.
#include <functional>
#include <mutex>
#include <utility>

#include "arccs.h"
#include "arccsrd.h"
#include "arcdb.h"
#include "rd_testing.h"

namespace {

// The application group whose presence marks report distribution as installed.
constexpr char kInstalledGroup[] = "='System Report Distribution'";

// Guards removal_hook.
std::mutex hook_mutex;
std::function<ArcCS(ArcServer*, ArcId)> removal_hook;

int FoundGroup(void* pri, ArcApplGroup*) {
  *static_cast<bool*>(pri) = true;
  return 1;  // the layer frees the record
}

// Whether the group is there: 0 with *installed set, or the code of a query that could not
// tell (finding no such group is no failure).
ArcCS Installed(ArcServer* srvr, bool* installed) {
  *installed = false;
  bool found = false;
  void* saved = srvr->pri_cb;
  srvr->pri_cb = &found;
  const char* ids = srvr->sec_id != nullptr ? srvr->sec_id->ids : nullptr;
  const ArcCS rc = ArcCS_ApplGroupQuery(srvr, 0, ids, kInstalledGroup, 0, FoundGroup);
  srvr->pri_cb = saved;
  if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
  if (rc != ARCCS_OKAY) return rc;
  *installed = found;
  return ARCCS_OKAY;
}

// One reference check of a delete: not installed answers 0 without asking the database; a
// report that uses the record answers ARCCS_EXISTS.
ArcCS UsedInReport(ArcServer* srvr, ArcFid fid, ArcAgid agid, const char* nq_name) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  bool installed = false;
  // An installation query that fails refuses the delete: a report might still use it.
  if (ArcCS rc = Installed(srvr, &installed); rc != ARCCS_OKAY || !installed) return rc;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (srvr->con_info.type == ARC_CONNECT_LOCAL) {
    rc = ArcDB_Init(srvr);
    if (rc == ARCCS_OKAY) {
      rc = ArcDB_Term(srvr, ArcDB_RDCheck_IsUsedInReportDef(srvr, fid, agid, nq_name));
    }
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  }
  return ArcCS_Shutdown(srvr, rc);
}

}  // namespace

namespace vek::rd::testing {

void SetUserGroupRemoval(std::function<ArcCS(ArcServer*, ArcId)> hook) {
  std::lock_guard lock(hook_mutex);
  removal_hook = std::move(hook);
}

}  // namespace vek::rd::testing

int ArcCSP_IsRDInstalled(ArcServer* srvr) {
  if (srvr == nullptr) return 0;
  bool installed = false;
  return Installed(srvr, &installed) == ARCCS_OKAY && installed ? 1 : 0;
}

ArcCS ArcCS_RDRefConst_FolderDelete(ArcServer* srvr, ArcFid fid) {
  return UsedInReport(srvr, fid, 0, nullptr);
}

ArcCS ArcCS_RDRefConst_ApplGroupDelete(ArcServer* srvr, ArcAgid agid) {
  return UsedInReport(srvr, 0, agid, nullptr);
}

ArcCS ArcCS_RDRefConst_NamedQueryDelete(ArcServer* srvr, ArcId, ArcFid, const char* name) {
  return UsedInReport(srvr, 0, 0, name);
}

ArcCS ArcCS_RDRefConst_UserDeleteOrGroupDelete(ArcServer* srvr, ArcId deleteId) {
  std::function<ArcCS(ArcServer*, ArcId)> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = removal_hook;
  }
  if (hook) return hook(srvr, deleteId);
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  bool installed = false;
  if (ArcCS rc = Installed(srvr, &installed); rc != ARCCS_OKAY || !installed) return rc;
  // Inside the database step of the user or group delete.
  return ArcDB_RDUserGroupDeleteAll(srvr, deleteId);
}
