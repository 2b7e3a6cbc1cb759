// Release of report-distribution records: those that came from the wire or were handed to a
// query callback go through their free codec; those the local database filled hold their
// arrays as single blocks.
#include <cstdlib>

#include "arccs.h"
#include "arccsrd.h"
#include "arcxdr.h"

namespace {

// Releases what the record points to through its codec, then the record itself, which must
// therefore be a heap block of its own from the malloc family. T is deduced from both arguments,
// so a codec for another record type does not compile.
template <typename T>
ArcCS FreeWith(int (*codec)(ArcXDR*, T*), T* rec) {
  if (rec == nullptr) return ARCCS_OKAY;
  // Has to come before the free below, because the codec finds the nested memory through the
  // record's own pointers.
  ArcXDR_Free(codec, rec);
  std::free(rec);
  return ARCCS_OKAY;
}

}  // namespace

ArcCS ArcCS_ArcRDBannerFree(ArcRDBanner* banner) { return FreeWith(ArcXDR_ArcRDBanner, banner); }
ArcCS ArcCS_ArcRDReportFree(ArcRDReport* report) { return FreeWith(ArcXDR_ArcRDReport, report); }
ArcCS ArcCS_ArcRDBundleFree(ArcRDBundle* bundle) { return FreeWith(ArcXDR_ArcRDBundle, bundle); }
ArcCS ArcCS_ArcRDDistFree(ArcRDDist* distr) { return FreeWith(ArcXDR_ArcRDDist, distr); }
ArcCS ArcCS_ArcRDScheduleFree(ArcRDSchedule* schedule) {
  return FreeWith(ArcXDR_ArcRDSchedule, schedule);
}
ArcCS ArcCS_ArcRDRecipientFree(ArcRDRecipient* recipient) {
  return FreeWith(ArcXDR_ArcRDRecipient, recipient);
}
ArcCS ArcCS_ArcRDLoadInfoFree(ArcRDLoadInfo* load) { return FreeWith(ArcXDR_ArcRDLoadInfo, load); }
ArcCS ArcCS_ArcRDSchedInfoFree(ArcRDSchedInfo* sched) {
  return FreeWith(ArcXDR_ArcRDSchedInfo, sched);
}
ArcCS ArcCS_ArcRDRecipInfoFree(ArcRDRecipInfo* info) {
  return FreeWith(ArcXDR_ArcRDRecipInfo, info);
}
ArcCS ArcCS_RDSystemFree(ArcRDSystemOptions* system) {
  return FreeWith(ArcXDR_ArcRDSystemOptions, system);
}

// These records are released as one block, with nothing inside them followed. free accepts null,
// so no check is needed.
void ArcCSP_ArcRDBannerFree(ArcRDBanner* banner) { std::free(banner); }
void ArcCSP_ArcRDReportFree(ArcRDReport* report) { std::free(report); }
void ArcCSP_ArcRDScheduleFree(ArcRDSchedule* schedule) { std::free(schedule); }
void ArcCSP_ArcRDRecipientFree(ArcRDRecipient* recipient) { std::free(recipient); }
void ArcCSP_ArcRDLoadInfoFree(ArcRDLoadInfo* load) { std::free(load); }
void ArcCSP_ArcRDSchedInfoFree(ArcRDSchedInfo* sched) { std::free(sched); }

// One free for each array is enough because its elements lie in a single block; they get no
// release of their own. The null check is needed here since members are read.
void ArcCSP_ArcRDBundleFree(ArcRDBundle* bundle) {
  if (bundle == nullptr) return;
  std::free(bundle->banners);
  std::free(bundle->reports);
  std::free(bundle);
}

void ArcCSP_ArcRDDistFree(ArcRDDist* distr) {
  if (distr == nullptr) return;
  std::free(distr->recip_ids);
  std::free(distr);
}

// The user and the printer are separate records, so each goes through its own free function before
// the pointers to them are lost.
void ArcCSP_ArcRDRecipInfoFree(ArcRDRecipInfo* info) {
  if (info == nullptr) return;
  ArcCS_UserFree(info->user);
  ArcCS_PrinterFree(info->printer);
  std::free(info);
}

// Takes the node's record along with it, and leaves the neighbouring links alone: a node still in
// a list must be unlinked first.
void ArcCSP_ArcRDRecipInfo_ListNodeFree(ArcRDRecipInfo_ListNode* node) {
  if (node == nullptr) return;
  ArcCSP_ArcRDRecipInfoFree(node->data);
  std::free(node);
}

// Frees the nodes and the list but not what `data` points to, unlike the single-node release
// above.
void ArcCSP_ArcRDRecipInfo_ListFree(ArcRDRecipInfo_List* list) {
  if (list == nullptr) return;
  for (ArcRDRecipInfo_ListNode* node = list->head; node != nullptr;) {
    // The link is read first, because the node's memory is gone after the free.
    ArcRDRecipInfo_ListNode* next = node->next;
    std::free(node);
    node = next;
  }
  std::free(list);
}
