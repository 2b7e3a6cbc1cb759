// The storage query of a local server: where an object lies (cache, storage exit or archive
// node) and, on a node, at which archive position; bulk retrieval sorts by the same query.
// Also the storage sets one bulk call or maintenance run fetches once and keeps to its end.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arccsx.h"
#include "arcpriv.h"
#include "smclient_internal.h"

namespace {

// Object names carry at most 11 characters and may end in one "$", which the stores drop.
void PlainName(const char* in, char* out, size_t out_size) {
  // The cut to out_size - 1 characters comes before the "$" test, so a 12-byte buffer turns
  // "ABCDEFGHIJK$" into "ABCDEFGHIJK" by length alone. A null name becomes empty, and the n > 0
  // test then keeps out[-1] from being touched.
  std::snprintf(out, out_size, "%s", in != nullptr ? in : "");
  const size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] == '$') out[n - 1] = '\0';
}

// The caller frees the returned text, which is null when strdup has no memory. Five numbers of at
// most 10 digits, four spaces and the terminator need 55 bytes, so 64 suffice.
char* PositionText(const ArcSMQueryOrder& q) {
  char text[64];
  std::snprintf(text, sizeof text, "%" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32,
                q.ul1, q.ul2, q.ul3, q.ul4, q.ul5);
  return strdup(text);
}

}  // namespace

int ObjNameCmp(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    const char ca = a[i];
    const char cb = b[i];
    if (ca == cb) {
      if (ca == '\0') return 0;
      continue;
    }
    // "A1$" against "A1" first differs at index 2, where "$" meets the terminator, and gives 0.
    if ((ca == '$' && cb == '\0') || (cb == '$' && ca == '\0')) return 0;
    // The signed comparison fixes the order whatever the platform's plain char is: byte 0xC1
    // counts as -63 and sorts before "A" (65).
    return static_cast<signed char>(ca) < static_cast<signed char>(cb) ? -1 : 1;
  }
}

ArcCS ArcCSSMP_Query(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                     ArcStorageNode*, ArcSMMask sm_mask, ArcDoc* doc, const char* obj_name,
                     const char* obj_info, uint32_t off, uint32_t len, int ext_cache_last,
                     ArcDocLocation* location, char** info, ArcSMQueryOrder* qorder,
                     ArcSMInitHandle* sm_hndl_init) {
  // Location and info are cleared before the first possible return, but qorder is written only on
  // success.
  if (location != nullptr) *location = 0;
  if (info != nullptr) *info = nullptr;
  char name[12];
  PlainName(obj_name, name, sizeof name);
  ArcSMMask mask = sm_mask;
  // Bits of places that cannot be asked are dropped first: 0x13 with a null doc and a negative
  // sm_cache_exp_doc shrinks to 0x02, the archive node alone.
  if (snode_pri == nullptr || (snode_pri->status & kNodeNotArchive) != 0)
    mask &= static_cast<ArcSMMask>(~0x02);
  if (doc == nullptr || (appl_grp->type & 0x08) == 0) mask &= static_cast<ArcSMMask>(~0x10);
  if (appl_grp->sm_cache_exp_doc < 0) mask &= static_cast<ArcSMMask>(~0x01);
  if (mask == 0) {
    SMMsg(srvr, 111, name);
    return ARCCS_FAILED;
  }
  ArcSMHandle* sm = SMHandleOf(srvr);
  const bool own = sm_hndl_init == nullptr;
  ArcSMInitHandle local{};
  ArcSMInitHandle* h = own ? &local : sm_hndl_init;
  bool cache_opened = false;
  bool sms_opened = false;
  // Stays all zero for a cache hit or when nothing is found.
  ArcSMQueryOrder found_order{};
  ArcDocLocation where = 0;
  char group_buf[61];
  const char* group = ObjectGroup(appl_grp, snode_pri, group_buf, sizeof group_buf);

  if ((mask & 0x01) != 0 && sm != nullptr && (sm->flags & kSMCacheStarted) != 0) {
    // A cache that fails to open is no error here; the search goes on to the next place.
    if (own) cache_opened = ArcCACHE_Init(srvr, &sm->startup, h) == ARCSM_OKAY;
    if (h->cacheHndl != nullptr &&
        ArcCACHE_Query(srvr, h, group, name, obj_info, off, len, nullptr) == ARCSM_OKAY)
      where = 1;
  }
  // The storage exit answers for a document it holds; it has no archive position.
  const auto ask_exit = [&] {
    if (ArcCSX_SMExit(srvr, appl_grp, doc, nullptr, 0) == ARCCS_OKAY) {
      where = 4;
      found_order = ArcSMQueryOrder{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    }
  };
  if (where == 0 && (mask & 0x10) != 0 && ext_cache_last == 0) ask_exit();

  ArcCS rc = ARCCS_OKAY;
  if (where == 0) {
    if ((mask & 0x02) == 0) {
      // With ext_cache_last set the verdict waits, because the exit is still to be asked below.
      if (ext_cache_last == 0) {
        SMMsg(srvr, 8, name, appl_grp->name);
        rc = ARCCS_FAILED;
      }
    } else if (sm == nullptr || (sm->flags & kSMVolumeStarted) == 0) {
      SMMsg(srvr, 11);
      rc = ARCCS_FAILED;
    } else {
      if (own) {
        sms_opened =
            ArcSMS_Init(srvr, &sm->startup, h, ArcCSSM_GetSMType(snode_pri), srvr->msg_info.userid,
                        snode_pri->name, snode_pri->logon, snode_pri->passwd) == ARCSM_OKAY;
      }
      ArcSMQueryOrder q{};
      // A miss leaves rc okay and where 0, so with ext_cache_last 0 the caller must look at the
      // location, not just the return code.
      if (h->smsHndl != nullptr && ArcSMS_Query(srvr, h, appl_grp->name, group, name, obj_info, off,
                                                len, ext_cache_last, &q) == ARCSM_OKAY) {
        where = 2;
        found_order = q;
      }
    }
  }
  if (rc == ARCCS_OKAY && where == 0 && ext_cache_last != 0) {
    if ((mask & 0x10) != 0) ask_exit();
    if (where == 0) {
      SMMsg(srvr, 8, name, appl_grp->name);
      rc = ARCCS_FAILED;
    }
  }
  // No path returns between opening and closing, so handles opened here are closed on failure too;
  // a caller's handles leave both flags false.
  if (sms_opened) ArcSMS_Term(srvr, h);
  if (cache_opened) ArcCACHE_Term(srvr, h);
  if (rc != ARCCS_OKAY) return rc;
  if (qorder != nullptr) *qorder = found_order;
  if (location != nullptr) *location = where;
  if (where == 2 && info != nullptr) {
    *info = PositionText(found_order);
    if (*info == nullptr) return ARCCS_MEMORY;
  }
  return ARCCS_OKAY;
}

ArcCS ArcCSSM_ObjectQuery(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                          ArcStorageNode* snode_sec, ArcSMMask sm_mask, ArcDoc* doc,
                          const char* name, const char* obj_info, uint32_t off, uint32_t len,
                          ArcDocLocation* location, char** info) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  ArcSMQueryOrder qorder{};
  return ArcCSSMP_Query(srvr, appl_grp, snode_pri, snode_sec, sm_mask, doc, name, obj_info, off,
                        len, 0, location, info, &qorder, nullptr);
}

ArcCS ArcCSSMP_StorageSetGet(ArcServer* srvr, ArcSid sid, ArcMigrServer* migr_srvr, SSetList** list,
                             ArcStorageSet** sset) {
  *sset = nullptr;
  // A zero sid is a successful answer without a set, so callers must test *sset for null.
  if (sid == 0) return ARCCS_OKAY;
  for (SSetList* l = *list; l != nullptr; l = l->next) {
    if (l->sset->sid == sid && l->sset->migr_srvr == migr_srvr) {
      *sset = l->sset;
      return ARCCS_OKAY;
    }
  }
  ArcServer* lib = ArcCS_GetLibraryServer(srvr);
  void* saved = lib->pri_cb;
  // The callback's context travels in the library server's pri_cb, which is lent for this one call
  // and put back before rc is checked, so a failure restores it as well.
  lib->pri_cb = srvr;
  ArcStorageSet* set = nullptr;
  const ArcCS rc = ArcCS_StorageSetGetInfo(lib, sid, migr_srvr, ArcPRIV_SSetGetInfoFunc, &set);
  lib->pri_cb = saved;
  if (rc != ARCCS_OKAY) return rc;
  auto* node = static_cast<SSetList*>(std::malloc(sizeof(SSetList)));
  if (node == nullptr) {
    // Without a list node nothing would own the fetched set, so it is freed here.
    ArcCS_StorageSetFree(set);
    return ARCCS_MEMORY;
  }
  // From here the list owns the set; the pointer given to the caller is good only until
  // ArcCSSMP_StorageSetFree.
  node->sset = set;
  node->next = *list;
  *list = node;
  *sset = set;
  return ARCCS_OKAY;
}

void ArcCSSMP_StorageSetFree(SSetList* list) {
  while (list != nullptr) {
    // The link is read before its node is freed.
    SSetList* next = list->next;
    ArcCS_StorageSetFree(list->sset);
    std::free(list);
    list = next;
  }
}
