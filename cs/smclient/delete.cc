// Object delete of the storage-manager client: from one archive node, or from the cache.
#include "arccs.h"
#include "smclient_internal.h"

// Removes one named object from the archive node given or, when snode is null, from the cache.
// Either way a handle is initialised, used for the delete and terminated even if the delete
// failed, and the delete's error wins over the terminate's. A caller's obj_num is zeroed first, so
// it is defined on the early returns after that.
ArcCS ArcCSSM_Delete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                     const char* name, uint32_t* obj_num) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  if (obj_num != nullptr) *obj_num = 0;
  ArcSMHandle* sm = SMHandleOf(srvr);
  ArcSMInitHandle init{};
  if (snode != nullptr) {
    if (sm == nullptr || (sm->flags & kSMVolumeStarted) == 0) {
      SMMsg(srvr, 11);
      return ARCCS_FAILED;
    }
    ArcCS rc = ArcSM_ProcessSMRC(ArcSMS_Init(srvr, &sm->startup, &init, ArcCSSM_GetSMType(snode),
                                             srvr->msg_info.userid, snode->name, snode->logon,
                                             snode->passwd));
    if (rc != ARCCS_OKAY) return rc;
    rc = ArcSM_ProcessSMRC(
        ArcSMS_Delete(srvr, &init, appl_grp->name, appl_grp->agid_name, name, obj_num));
    const ArcCS term = ArcSM_ProcessSMRC(ArcSMS_Term(srvr, &init));
    return rc != ARCCS_OKAY ? rc : term;
  }
  // A cache that was not started counts as success, whereas the archive path above fails without a
  // started volume.
  if (sm == nullptr || (sm->flags & kSMCacheStarted) == 0) return ARCCS_OKAY;
  ArcCS rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, &sm->startup, &init));
  if (rc != ARCCS_OKAY) return rc;
  rc = ArcSM_ProcessSMRC(ArcCACHE_Delete(srvr, &init, appl_grp->agid_name, name, obj_num));
  const ArcCS term = ArcSM_ProcessSMRC(ArcCACHE_Term(srvr, &init));
  return rc != ARCCS_OKAY ? rc : term;
}
