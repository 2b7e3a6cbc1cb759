// The reference checks that folder, group and named-query deletes ask before they delete,
// and the removal of a deleted user or group from report distribution. Report distribution
// is not installed: no definition refers to anything and nothing names a user or group.
#include <functional>
#include <mutex>
#include <utility>

#include "arccsrd.h"
#include "rd_testing.h"

namespace {

// Guards removal_hook.
std::mutex hook_mutex;
std::function<ArcCS(ArcServer*, ArcId)> removal_hook;

}  // namespace

namespace vek::rd::testing {

void SetUserGroupRemoval(std::function<ArcCS(ArcServer*, ArcId)> hook) {
  std::lock_guard lock(hook_mutex);
  removal_hook = std::move(hook);
}

}  // namespace vek::rd::testing

ArcCS ArcCS_RDRefConst_FolderDelete(ArcServer*, ArcFid) { return ARCCS_OKAY; }

ArcCS ArcCS_RDRefConst_ApplGroupDelete(ArcServer*, ArcAgid) { return ARCCS_OKAY; }

ArcCS ArcCS_RDRefConst_NamedQueryDelete(ArcServer*, ArcId, ArcFid, const char*) {
  return ARCCS_OKAY;
}

ArcCS ArcCS_RDRefConst_UserDeleteOrGroupDelete(ArcServer* srvr, ArcId deleteId) {
  std::function<ArcCS(ArcServer*, ArcId)> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = removal_hook;
  }
  return hook ? hook(srvr, deleteId) : ARCCS_OKAY;
}
