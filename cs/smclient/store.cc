// Object store and append of the storage-manager client: an object collected from the
// caller's data source goes into the cache and the archive nodes as the application group's
// cache and migration settings say; data is appended only to a cached object.
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "smclient_internal.h"

namespace {

// An object's bytes are first gathered in a GetDataHandle and then written out. ObjectStore hands
// them to ArcCSSMP_Store, which narrows the requested mask to the destinations the settings allow
// and writes cache, primary node and secondary node in that order; ObjectAppend adds them to an
// object already in the cache. In the mask, 0x01 stands for the cache, 0x02 for the primary node
// and 0x04 for the secondary. A successful Init is paired with a Term, whose code counts only when
// nothing failed before it.
constexpr ArcConnectFlags2 kFlags2CacheOnlyIfThere = 0x2;

ArcNid NidOf(const ArcStorageNode* node) { return node != nullptr ? node->nid : 0; }

// Collects the whole object of `func`, converted from `comp_type` to `new_comp_type`.
ArcCS Collect(ArcServer* srvr, ArcApplGroup* appl_grp, ArcCompressType comp_type,
              ArcCompressType new_comp_type, ArcSMDataSupplyFunc func, GetDataHandle* gh) {
  // pri_cb points at gh only while the data is fetched and is put back on failure too. The caller
  // has to run GetDataFuncTerm on gh whatever this returns.
  void* saved = srvr->pri_cb;
  GetDataFuncInit(srvr, func, gh);
  srvr->pri_cb = gh;
  ArcCS rc =
      ArcCSSMP_DataGet(srvr, appl_grp, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                       comp_type, new_comp_type, nullptr, &GetDataFuncProcess, &GetDataBufferFunc);
  srvr->pri_cb = saved;
  // The fetch can succeed while an error was noted in gh->rc, so both results are checked.
  if (rc == ARCCS_OKAY) rc = gh->rc;
  return rc;
}

// Stores on one archive node through a store handle of its own.
ArcCS StoreOnNode(ArcServer* srvr, ArcSMHandle* sm, ArcApplGroup* appl_grp, ArcStorageNode* node,
                  const char* obj_name, const char* buf, uint32_t buf_len) {
  if (sm == nullptr || (sm->flags & kSMVolumeStarted) == 0) {
    SMMsg(srvr, 11);
    return ARCCS_FAILED;
  }
  ArcSMInitHandle init{};
  ArcCS rc =
      ArcSM_ProcessSMRC(ArcSMS_Init(srvr, &sm->startup, &init, ArcCSSM_GetSMType(node),
                                    srvr->msg_info.userid, node->name, node->logon, node->passwd));
  if (rc != ARCCS_OKAY) return rc;
  rc = ArcSM_ProcessSMRC(
      ArcSMS_Store(srvr, &init, appl_grp->name, appl_grp->agid_name, obj_name, buf, buf_len));
  const ArcCS term = ArcSM_ProcessSMRC(ArcSMS_Term(srvr, &init));
  return rc != ARCCS_OKAY ? rc : term;
}

}  // namespace

ArcCS ArcCSSMP_Store(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, ArcSMMask* sm_mask, const char* obj_name,
                     const char* buf, uint32_t buf_len, ArcDateType doc_date) {
  ArcSMHandle* sm = SMHandleOf(srvr);
  const bool only_if_there = (srvr->con_info.flags2 & kFlags2CacheOnlyIfThere) != 0;
  ArcSMMask mask = *sm_mask;
  mask &= static_cast<ArcSMMask>(~0x10);
  if (snode_pri == nullptr || (snode_pri->status & kNodeNotArchive) != 0)
    mask &= static_cast<ArcSMMask>(~0x02);
  if (snode_sec == nullptr) mask &= static_cast<ArcSMMask>(~0x04);
  ArcDateType expiry = 0;
  ArcDateType migration = 0;
  if ((mask & 0x01) != 0) {
    // A store meant for the secondary node alone is not cached: 0x0D becomes 0x04.
    if ((mask & 0x06) == 0x04) {
      mask &= static_cast<ArcSMMask>(~0x09);
    } else {
      if (ArcCSSM_IsDoc(obj_name) != 0) {
        if (appl_grp->sm_cache_exp_doc > 0) {
          expiry = doc_date + appl_grp->sm_cache_exp_doc;
        } else {
          mask &= static_cast<ArcSMMask>(~0x09);
        }
      } else {
        mask &= static_cast<ArcSMMask>(~0x08);
        if (appl_grp->sm_cache_exp_doc <= 0) mask &= static_cast<ArcSMMask>(~0x01);
      }
      // With doc_date 20000, sm_cache_exp_doc 90 and sm_cache_mgrt 30, a document requested as
      // 0x0B is left with 0x09, expiry 20090 and migration 20030. A period of 0 still counts as
      // migration, dated doc_date itself; a negative one means the archive copy is made now.
      if (appl_grp->sm_cache_mgrt >= 0) {
        // The archive copy is made later, when the cached object migrates.
        mask &= static_cast<ArcSMMask>(~0x06);
        migration = only_if_there ? doc_date : doc_date + appl_grp->sm_cache_mgrt;
      } else {
        // The primary copy is written in this same call, so 0x0B becomes 0x03. With only_if_there
        // the cache bit goes as well, leaving 0x02.
        if ((mask & 0x02) != 0) mask &= static_cast<ArcSMMask>(~0x08);
        if (only_if_there) mask &= static_cast<ArcSMMask>(~0x01);
      }
    }
  }
  *sm_mask = 0;
  if ((mask & 0x07) == 0) {
    if (only_if_there) return ARCCS_NOT_EXIST;
    SMMsg(srvr, 110, obj_name);
    return ARCCS_FAILED;
  }
  ArcCS rc = ARCCS_OKAY;
  ArcSMMask stored = 0;
  // With only_if_there the cache is opened even for a primary-only store, because the query below
  // decides whether the archive write may go ahead.
  if ((mask & 0x01) != 0 || (only_if_there && (mask & 0x02) != 0)) {
    if (sm == nullptr || (sm->flags & kSMCacheStarted) == 0) {
      SMMsg(srvr, 6);
      rc = ARCCS_FAILED;
    } else {
      ArcSMInitHandle init{};
      rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, &sm->startup, &init));
      if (rc == ARCCS_OKAY) {
        const auto store = [&] {
          return ArcSM_ProcessSMRC(ArcCACHE_Store(srvr, &init, appl_grp->agid_name, obj_name, buf,
                                                  buf_len, expiry, migration, NidOf(snode_pri),
                                                  NidOf(snode_sec), mask & 0x08));
        };
        if (!only_if_there) {
          rc = store();
          if (rc == ARCCS_OKAY) stored |= 0x01;
        } else {
          int flag = 0;
          rc = ArcSM_ProcessSMRC(
              ArcCACHE_Query(srvr, &init, appl_grp->agid_name, obj_name, nullptr, 0, 0, &flag));
          if (rc == ARCCS_OKAY) {
            if ((mask & 0x01) != 0 && flag == 0) rc = store();
            // A nonzero flag turns a successful query into ARCCS_NOT_EXIST, which also holds back
            // the archive writes below.
            if (rc == ARCCS_OKAY && flag != 0) rc = ARCCS_NOT_EXIST;
          } else if (rc == ARCCS_NOT_EXIST || rc == ARCCS_NOT_AVAILABLE) {
            // An object missing from the cache is no error here: nothing is cached and the archive
            // writes go on. If mask held only 0x01, the call succeeds with *sm_mask 0.
            rc = ARCCS_OKAY;
          }
        }
        const ArcCS term = ArcSM_ProcessSMRC(ArcCACHE_Term(srvr, &init));
        if (rc == ARCCS_OKAY) rc = term;
      }
    }
  }
  if (rc == ARCCS_OKAY && (mask & 0x02) != 0) {
    rc = StoreOnNode(srvr, sm, appl_grp, snode_pri, obj_name, buf, buf_len);
    if (rc == ARCCS_OKAY) stored |= 0x02;
  }
  if (rc == ARCCS_OKAY && (mask & 0x04) != 0) {
    rc = StoreOnNode(srvr, sm, appl_grp, snode_sec, obj_name, buf, buf_len);
    if (rc == ARCCS_OKAY) stored |= 0x04;
  }
  if (rc != ARCCS_OKAY && !only_if_there) {
    // Undo a partial store; only copies this store made are removed.
    const bool cached = (stored & 0x01) != 0;
    if (cached) ArcCSSM_Delete(srvr, appl_grp, nullptr, obj_name, nullptr);
    // A non-document without a cached copy keeps its archive copy: with mask 0x06 and a failing
    // secondary node, "12" stays on the primary while "12FA" is deleted from it. Delete results
    // are ignored so that the caller gets the original error.
    if (cached || ArcCSSM_IsDoc(obj_name) != 0) {
      if ((stored & 0x02) != 0) ArcCSSM_Delete(srvr, appl_grp, snode_pri, obj_name, nullptr);
      if ((stored & 0x04) != 0) ArcCSSM_Delete(srvr, appl_grp, snode_sec, obj_name, nullptr);
    }
    return rc;
  }
  *sm_mask = stored;
  return rc;
}

ArcCS ArcCSSM_ObjectStore(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                          ArcStorageNode* snode_sec, ArcSMMask* sm_mask, const char* name,
                          ArcCompressType comp_type, ArcCompressType new_comp_type,
                          ArcDateType doc_date, uint32_t* bytes_stored, ArcSMDataSupplyFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || sm_mask == nullptr) return ARCCS_LOGIC_ERROR;
  GetDataHandle gh{};
  ArcCS rc = Collect(srvr, appl_grp, comp_type, new_comp_type, func, &gh);
  if (rc == ARCCS_OKAY) {
    rc = ArcCSSMP_Store(srvr, appl_grp, snode_pri, snode_sec, sm_mask, name, gh.buf,
                        static_cast<uint32_t>(gh.buf_len), doc_date);
  }
  if (rc == ARCCS_OKAY && bytes_stored != nullptr)
    *bytes_stored = static_cast<uint32_t>(gh.buf_len);
  // The store and the byte count both still need gh, so it is ended last, and on failure too.
  GetDataFuncTerm(&gh);
  return rc;
}

// Extends a cached object only if its nodes and dates agree with what the group's settings give
// for this segment. A refusal comes back as ARCCS_NOT_EXIST before any data is collected from
// func.
ArcCS ArcCSSM_ObjectAppend(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                           ArcStorageNode* snode_sec, ArcDocHandle* hndl, ArcDateType seg_date,
                           ArcCompressType comp_type, ArcCompressType new_comp_type,
                           ArcSMDataSupplyFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr || func == nullptr)
    return ARCCS_LOGIC_ERROR;
  ArcSMHandle* sm = SMHandleOf(srvr);
  if (sm == nullptr || (sm->flags & kSMCacheStarted) == 0) return ARCCS_NOT_EXIST;
  ArcSMInitHandle init{};
  ArcCS rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, &sm->startup, &init));
  if (rc != ARCCS_OKAY) return rc;
  ArcDateType expiry = 0;
  ArcDateType migration = 0;
  ArcNid pri_nid = 0;
  ArcNid sec_nid = 0;
  uint32_t size = 0;
  bool committed = false;
  rc = ArcSM_ProcessSMRC(ArcCACHE_StoreAppend(srvr, &init, appl_grp->agid_name, hndl->name, &expiry,
                                              &migration, &pri_nid, &sec_nid, &size));
  if (rc == ARCCS_OKAY) {
    bool allowed = true;
    // Without a migration date, the append is allowed only if the primary node takes no archive
    // copy, since the new bytes reach the cache alone. The node ids in hndl are overwritten even
    // when the append is then refused.
    if (migration == 0) {
      hndl->pri_nid = NidOf(snode_pri);
      hndl->sec_nid = NidOf(snode_sec);
      allowed = snode_pri == nullptr || (snode_pri->status & kNodeNotArchive) != 0;
    } else {
      hndl->pri_nid = pri_nid;
      hndl->sec_nid = sec_nid;
      allowed = pri_nid == NidOf(snode_pri) && sec_nid == NidOf(snode_sec);
    }
    const ArcDateType want_expiry =
        appl_grp->sm_cache_exp_doc == -1 ? 0 : seg_date + appl_grp->sm_cache_exp_doc;
    const ArcDateType want_migration =
        appl_grp->sm_cache_mgrt == -1 ? 0 : seg_date + appl_grp->sm_cache_mgrt;
    // The dates must match exactly: with a period of 90, an object expiring at 20090 accepts a
    // segment dated 20000 but not 20001. The size is tested before the append, so an object of 990
    // bytes under a limit of 1000 may still take 50 more and end at 1040.
    allowed = allowed && size < appl_grp->obj_size && expiry == want_expiry &&
              migration == want_migration;
    if (!allowed) {
      rc = ARCCS_NOT_EXIST;
    } else {
      GetDataHandle gh{};
      rc = Collect(srvr, appl_grp, comp_type, new_comp_type, func, &gh);
      if (rc == ARCCS_OKAY) {
        rc = ArcSM_ProcessSMRC(
            ArcCACHE_StoreAppendCommit(srvr, &init, gh.buf, static_cast<uint32_t>(gh.buf_len)));
        // Set even when the commit fails, so the releasing call below runs only on paths that
        // never tried to commit real data.
        committed = true;
        if (rc == ARCCS_OKAY) {
          hndl->off = 0;
          hndl->len = 0;
          // The segment begins where the object ended before: 50 bytes added to 990 give comp_off
          // 990 and comp_len 50.
          hndl->comp_off = size;
          hndl->comp_len = static_cast<uint32_t>(gh.buf_len);
          hndl->comp_type = new_comp_type;
        }
      }
      GetDataFuncTerm(&gh);
    }
  }
  // Releases the object held for the append.
  if (!committed) ArcCACHE_StoreAppendCommit(srvr, &init, nullptr, 0);
  const ArcCS term = ArcSM_ProcessSMRC(ArcCACHE_Term(srvr, &init));
  return rc != ARCCS_OKAY ? rc : term;
}
