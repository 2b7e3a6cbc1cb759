// Object retrieval of the storage-manager client: an object, or a window of it, from the
// first place that has it (cache, storage exit, primary node, secondary node), handed to the
// caller's sink buffer by buffer.
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arccsx.h"
#include "smclient_internal.h"

namespace {

// Object names carry at most 11 characters and may end in one "$", which every retrieval
// drops.
void ProcessObjName(const char* in, char* out, size_t out_size) {
  std::strncpy(out, in != nullptr ? in : "", out_size - 1);
  out[out_size - 1] = '\0';
  const size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] == '$') out[n - 1] = '\0';
}

void CloseCache(ArcServer* srvr, ArcSMRetrieveInfo* info) {
  if (info->init_cache == 1) {
    ArcCACHE_Term(srvr, info->sm_hndl_init_ptr);
    info->init_cache = 0;
  }
}

void CloseVolume(ArcServer* srvr, ArcSMRetrieveInfo* info) {
  if (info->init_sms == 1) {
    ArcSMS_Term(srvr, info->sm_hndl_init_ptr);
    info->init_sms = 0;
  }
}

// The size of the buffer a retrieval reads into, or 0 when the store is to allocate one.
uint32_t GivenSize(const char* buf, const ArcSMRetrieveInfo* info) {
  return buf != nullptr ? info->buf_size : 0;
}

// The size of the buffer a pipeline's pieces are read into, reused from piece to piece: a
// store's largest answer to one call.
constexpr uint32_t kPieceSize = 0x7FFFF;

}  // namespace

ArcCS ArcSM_Retrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode* snode_sec, ArcSMMask* sm_mask, ArcDoc* doc,
                     const char* obj_name, const char* obj_info, char** buf, uint32_t* buf_len,
                     uint32_t off, uint32_t len, int* done, int init, ArcSMRetrieveInfo* info) {
  ArcSMHandle* sm = SMHandleOf(srvr);
  *buf_len = len;
  if (init == 1) {
    *done = 0;
    info->init_ext_cache = 0;
    info->sms_node = nullptr;
    if (void* held = srvr->con_info.u.local.pri_sm2; held != nullptr) {
      info->init_cache = info->init_sms = -1;
      info->sm_hndl_init_ptr = static_cast<ArcSMInitHandle*>(held);
    } else {
      info->init_cache = info->init_sms = 0;
      info->sm_hndl_init = ArcSMInitHandle{};
      info->sm_hndl_init_ptr = &info->sm_hndl_init;
    }
  }
  if (init == -1) {
    CloseCache(srvr, info);
    CloseVolume(srvr, info);
    return ARCCS_OKAY;
  }
  ArcCS rc = ARCCS_OKAY;
  bool found = false;
  char group_buf[61];
  if ((*sm_mask & 0x01) != 0) {
    if (init == 1) {
      if (sm == nullptr || (sm->flags & kSMCacheStarted) == 0) {
        *sm_mask &= static_cast<ArcSMMask>(~0x01);
      } else if (info->init_cache == 0) {
        rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, &sm->startup, info->sm_hndl_init_ptr));
        if (rc == ARCCS_OKAY) info->init_cache = 1;
      }
    }
    if (rc == ARCCS_OKAY && (*sm_mask & 0x01) != 0 && info->init_cache != 0) {
      const char* group = ObjectGroup(appl_grp, snode_pri, group_buf, sizeof group_buf);
      rc = ArcSM_ProcessSMRC(ArcCACHE_Retrieve(srvr, info->sm_hndl_init_ptr, group, obj_name,
                                               obj_info, buf, GivenSize(*buf, info), off, buf_len,
                                               done));
      if (rc == ARCCS_OKAY) {
        found = true;
        *sm_mask = 0x01;
      } else if (rc == ARCCS_NOT_EXIST) {
        *sm_mask &= static_cast<ArcSMMask>(~0x01);
        rc = init == 1 ? ARCCS_OKAY : ARCCS_FAILED;
      }
    }
  }
  // A resource keeps the cache handle open so that a copy read from a node can be cached.
  if (!found && ArcCSSM_IsDoc(obj_name) != 0) CloseCache(srvr, info);
  if (found || rc != ARCCS_OKAY) return rc;

  if ((*sm_mask & 0x10) != 0) {
    if (info->init_ext_cache == 0) {
      info->init_ext_cache = 1;
      *buf = nullptr;
      rc = ArcCSX_SMExit(srvr, appl_grp, doc, *buf, static_cast<int32_t>(*buf_len));
      if (rc == ARCCS_OKAY && *buf != nullptr && *buf_len > 0) {
        *sm_mask = 0x10;
        return ARCCS_OKAY;
      }
      if (rc == ARCCS_OKAY) *sm_mask &= static_cast<ArcSMMask>(~0x10);
      *buf = nullptr;
    } else if (*sm_mask == 0x10) {
      *buf = nullptr;
      *buf_len = 0;
      return ARCCS_OKAY;
    }
  }

  if (init == 1) {
    ArcCS arc = ARCCS_OKAY;
    if ((*sm_mask & 0x06) == 0x04) {
      info->sms_node = snode_sec;
      *sm_mask |= 0x02;
    } else {
      info->sms_node = snode_pri;
    }
    if ((*sm_mask & 0x02) == 0) {
      SMMsg(srvr, 8, obj_name, appl_grp->name);
      arc = ARCCS_FAILED;
    } else if (sm == nullptr || (sm->flags & kSMVolumeStarted) == 0) {
      SMMsg(srvr, 11);
      arc = ARCCS_FAILED;
    } else if (info->init_sms == 0) {
      ArcStorageNode* node = info->sms_node;
      arc = ArcSM_ProcessSMRC(ArcSMS_Init(srvr, &sm->startup, info->sm_hndl_init_ptr,
                                          ArcCSSM_GetSMType(node), srvr->msg_info.userid,
                                          node->name, node->logon, node->passwd));
      if (arc == ARCCS_OKAY) info->init_sms = 1;
    }
    if (arc != ARCCS_OKAY) return arc;
  }
  if (info->init_sms != 0 && info->sms_node != nullptr) {
    ArcStorageNode* node = info->sms_node;
    const char* group = ObjectGroup(appl_grp, node, group_buf, sizeof group_buf);
    rc = ArcSM_ProcessSMRC(ArcSMS_Retrieve(srvr, info->sm_hndl_init_ptr, appl_grp->name, group,
                                           obj_name, obj_info, buf, GivenSize(*buf, info), off,
                                           buf_len, done));
    if (rc == ARCCS_OKAY) {
      const bool secondary = node == snode_sec && node != snode_pri;
      *sm_mask = secondary ? 0x04 : 0x02;
      // A resource read whole from the primary node is copied into a caching group's cache.
      if (!secondary && ArcCSSM_IsDoc(obj_name) == 0 && init == 1 && off == 0 && *done != 0 &&
          *buf != nullptr && *buf_len > 0 && info->init_cache != 0 &&
          appl_grp->sm_cache_exp_doc > 0 && (node->status & kNodeGroupByName) == 0) {
        ArcCACHE_Store(srvr, info->sm_hndl_init_ptr, appl_grp->agid_name, obj_name, *buf, *buf_len,
                       0, 0, 0, 0, 0);
      }
    }
  }
  return rc;
}

ArcCS ArcCSSMP_ObjectRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                              ArcStorageNode* snode_sec, ArcSMMask* sm_mask, ArcDoc* doc,
                              const char* obj_name, const char* obj_info, uint32_t off,
                              uint32_t len, ArcSMDataRetrieveFunc func) {
  char name[12];
  ProcessObjName(obj_name, name, sizeof name);
  ArcSMMask local_mask = 0x17;
  if (sm_mask == nullptr) sm_mask = &local_mask;
  if (doc == nullptr || (appl_grp->type & 0x08) == 0) *sm_mask &= static_cast<ArcSMMask>(~0x10);
  if (appl_grp->sm_cache_exp_doc < 0) *sm_mask &= static_cast<ArcSMMask>(~0x01);
  if (snode_pri == nullptr || (snode_pri->status & kNodeNotArchive) != 0)
    *sm_mask &= static_cast<ArcSMMask>(~0x02);
  if (snode_sec == nullptr) *sm_mask &= static_cast<ArcSMMask>(~0x04);
  if (*sm_mask == 0) {
    SMMsg(srvr, 111, name);
    return ARCCS_NOT_EXIST;
  }
  const bool whole = IsWholeObjectNode(snode_pri);
  DataProcessHandle* pipe =
      func == &ArcCSSMP_DataProcess ? static_cast<DataProcessHandle*>(srvr->pri_cb) : nullptr;
  ArcSMRetrieveInfo info{};
  // The pipeline reads every piece into one buffer of ours, which it uses in place and never
  // frees (a source's buffer); a store that answers with a buffer of its own hands that one
  // to the pipeline instead. Fresh buffers per piece would cost a page fault per page.
  char* reused = nullptr;
  ArcCS rc = ARCCS_OKAY;
  const bool windowed = len != 0;
  for (int init = 1;; init = 0) {
    if (pipe != nullptr && reused == nullptr) {
      reused = static_cast<char*>(std::malloc(kPieceSize));
      info.buf_size = reused != nullptr ? kPieceSize : 0;
    }
    char* buf = reused;
    uint32_t buf_len = 0;
    int done = 0;
    rc = ArcSM_Retrieve(srvr, appl_grp, snode_pri, snode_sec, sm_mask, doc, name, obj_info, &buf,
                        &buf_len, off, len, &done, init, &info);
    const bool ours = buf != nullptr && buf == reused;
    if (rc != ARCCS_OKAY) {
      if (!ours) std::free(buf);
      break;
    }
    if (!whole && windowed && buf != nullptr &&
        static_cast<uint64_t>(buf_len) >= static_cast<uint64_t>(off) + len &&
        (off > 0 || buf_len > len)) {
      // The store answered with the whole object instead of the window: cut the window out.
      if (off > 0 && ours) {
        std::memmove(buf, buf + off, len);
      } else if (off > 0) {
        char* cut = static_cast<char*>(std::malloc(len));
        if (cut == nullptr) {
          std::free(buf);
          rc = ARCCS_MEMORY;
          break;
        }
        std::memcpy(cut, buf + off, len);
        std::free(buf);
        buf = cut;
      }
      buf_len = len;
    }
    const bool empty = buf == nullptr || buf_len == 0;
    if (empty) {
      if (!ours) std::free(buf);
      buf = nullptr;
      buf_len = 0;
    }
    if (pipe != nullptr) pipe->use_in_buf = empty ? 0 : (ours ? -1 : 1);
    const int kept = func(srvr->pri_cb, buf, buf_len);
    if (kept != 0 && pipe == nullptr) std::free(buf);
    // A sink that kept our buffer owns it now: the next piece goes into a new one.
    if (kept == 0 && ours && pipe->out_buf != reused) reused = nullptr;
    if (empty || (pipe != nullptr && pipe->done != 0)) break;
    off += buf_len;
    if (!whole && windowed) {
      len -= buf_len < len ? buf_len : len;
      if (len == 0) {
        if (pipe != nullptr) pipe->use_in_buf = 0;
        func(srvr->pri_cb, nullptr, 0);
        break;
      }
    }
    if (done != 0) {
      if (pipe != nullptr) pipe->use_in_buf = 0;
      func(srvr->pri_cb, nullptr, 0);
      break;
    }
  }
  int unused = 0;
  char* none = nullptr;
  uint32_t none_len = 0;
  const ArcCS end = ArcSM_Retrieve(srvr, appl_grp, snode_pri, snode_sec, sm_mask, doc, name,
                                   obj_info, &none, &none_len, off, 0, &unused, -1, &info);
  // The pipeline may still hold our buffer as its output buffer, which it never frees.
  if (reused != nullptr && pipe->out_buf == reused) {
    pipe->out_buf = nullptr;
    pipe->cur_use_buf = 0;
  }
  std::free(reused);
  return rc != ARCCS_OKAY ? rc : end;
}

ArcCS ArcCSSM_ObjectRetrieve(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                             ArcStorageNode* snode_sec, ArcSMMask* sm_mask, const char* name,
                             const char* obj_info, uint32_t off, uint32_t len,
                             ArcSMDataRetrieveFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return ArcCSSMP_ObjectRetrieve(srvr, appl_grp, snode_pri, snode_sec, sm_mask, nullptr, name,
                                 obj_info, off, len, func);
}
