// Cache maintenance of a local server: expiry, migration of due cached objects to their
// archive nodes, validation of the cache's object groups against the application groups,
// and the cache's statistics, for the application groups the caller lists.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "smclient_internal.h"

namespace {

// One cached object to migrate.
struct ArcMigrateList {
  // Points into the caller's group list, which must outlive the migration.
  ArcApplGroup* appl_grp;
  // May be null; such entries are sorted to the front.
  ArcStorageSet* sset;
  ArcNid pri_nid;
  ArcNid sec_nid;
  char obj_name[12];
  ArcDateType date;
};

// Finds a group by its identifier without regard to case. A hit is remembered in *last, so a run
// of objects from one group searches the list once; a miss leaves *last alone. Callers start with
// a null *last.
ArcApplGroup* ArcCSSMP_MaintFindApplGroup(const char* agid_name, ArcApplGroupList* ag_list,
                                          ArcApplGroupList** last) {
  const auto matches = [agid_name](const ArcApplGroupList* l) {
    return l->appl_grp != nullptr && strcasecmp(l->appl_grp->agid_name, agid_name) == 0;
  };
  if (*last != nullptr && matches(*last)) return (*last)->appl_grp;
  for (ArcApplGroupList* l = ag_list; l != nullptr; l = l->next) {
    if (matches(l)) {
      *last = l;
      return l->appl_grp;
    }
  }
  return nullptr;
}

void ObjectMsg(ArcServer* srvr, int32_t msg, const ArcApplGroup* g, const char* name,
               ArcDateType date) {
  // The cast gives the 'B' argument a fixed width, as a variadic call does not convert it to what
  // the callee reads.
  ArcCS_Msg(srvr, msg, 'S', g->name, 'I', g->agid, 'S', name, 'B', static_cast<long long>(date),
            'S', srvr->name, 'V');
}

// Copies each object through memory from its retrieval to the store and then commits it. The first
// failure ends the run; objects committed before it stay migrated, and the rest are not tried.
ArcCS ArcCSSMP_MigrateFiles(ArcServer* srvr, std::vector<ArcMigrateList>* mig,
                            ArcSMInitHandle* sm_hndl_init) {
  // Objects without a storage set first, then node by node.
  std::stable_sort(mig->begin(), mig->end(), [](const ArcMigrateList& a, const ArcMigrateList& b) {
    // The set is compared before the node: no set with node 7, a set with node 2 and no set with
    // node 3 come out as 3, 7, 2.
    if ((a.sset == nullptr) != (b.sset == nullptr)) return a.sset == nullptr;
    return a.pri_nid < b.pri_nid;
  });
  for (ArcMigrateList& m : *mig) {
    InMemoryHandle mh{};
    void* saved = srvr->pri_cb;
    mh.pri_cb = saved;
    // The get and put callbacks find the in-memory buffer through this pointer, so it has to be
    // restored before mh goes out of scope.
    srvr->pri_cb = &mh;
    ArcCS rc = ArcCS_SMRetrieve(srvr, m.appl_grp, m.sset, 0x01, m.pri_nid, m.sec_nid, m.obj_name, 0,
                                0, &InMemoryGetFunc);
    // The retrieve may succeed although the callback ran out of memory, which shows only in mh.rc.
    if (rc == ARCCS_OKAY) rc = mh.rc;
    if (rc == ARCCS_OKAY) {
      char* data = mh.buf;
      uint32_t bytes = 0;
      rc = ArcCS_SMStore(srvr, m.appl_grp, m.sset, m.pri_nid, m.sec_nid, 0x06, m.obj_name, 'D', 'D',
                         0, &bytes, &InMemoryPutFunc);
      // Puts back the pointer to the gathered data, so that the free below releases that buffer
      // whatever the store did to the handle.
      mh.buf = data;
    }
    srvr->pri_cb = saved;
    std::free(mh.buf);
    if (rc == ARCCS_OKAY) {
      // The final 1 marks the second commit, made only after the store succeeded; the first, with
      // 0, was made while the list was gathered.
      rc = ArcSM_ProcessSMRC(ArcCACHE_MigrateCommit(srvr, sm_hndl_init, m.appl_grp->agid_name,
                                                    m.obj_name, m.pri_nid, m.sec_nid, m.date, 1));
    }
    if (rc != ARCCS_OKAY) {
      ObjectMsg(srvr, 94, m.appl_grp, m.obj_name, m.date);
      return rc;
    }
    ObjectMsg(srvr, 174, m.appl_grp, m.obj_name, m.date);
  }
  return ARCCS_OKAY;
}

// Works in two passes: the cache is asked for due objects until it has no more, and only then are
// they moved, which lets them be sorted by node. An error in the first pass returns before
// anything is stored.
ArcCS Migrate(ArcServer* srvr, ArcSMInitHandle* h, ArcApplGroupList* ag_list, ArcDateType date,
              SSetList** ssets) {
  ArcCS_Msg(srvr, 91, 'B', static_cast<long long>(date), 'S', srvr->name, 'V');
  std::vector<ArcMigrateList> mig;
  ArcApplGroupList* last = nullptr;
  ArcCS rc = ARCCS_OKAY;
  for (;;) {
    char group[9] = "";
    ArcMigrateList m{};
    rc = ArcSM_ProcessSMRC(
        ArcCACHE_Migrate(srvr, h, date, group, m.obj_name, &m.pri_nid, &m.sec_nid, &m.date));
    if (rc != ARCCS_OKAY) break;
    m.appl_grp = ArcCSSMP_MaintFindApplGroup(group, ag_list, &last);
    // Objects of groups the caller did not list are passed over without a commit.
    if (m.appl_grp == nullptr) continue;
    rc = ArcSM_ProcessSMRC(
        ArcCACHE_MigrateCommit(srvr, h, group, m.obj_name, m.pri_nid, m.sec_nid, m.date, 0));
    if (rc == ARCCS_OKAY)
      rc = ArcCSSMP_StorageSetGet(srvr, m.appl_grp->sid, m.appl_grp->migr_srvr, ssets, &m.sset);
    if (rc != ARCCS_OKAY) return rc;
    mig.push_back(m);
  }
  // ARCCS_NOT_EXIST is the normal end of the scan; any other code is a real error.
  if (rc != ARCCS_NOT_EXIST) return rc;
  return ArcCSSMP_MigrateFiles(srvr, &mig, h);
}

ArcCS Expire(ArcServer* srvr, ArcSMInitHandle* h, ArcApplGroupList* ag_list, ArcDateType date,
             int32_t min_percent, int32_t max_percent) {
  ArcApplGroupList* last = nullptr;
  for (;;) {
    char group[9] = "";
    char name[12] = "";
    ArcDateType obj_date = 0;
    ArcCS rc = ArcSM_ProcessSMRC(
        ArcCACHE_Expire(srvr, h, date, min_percent, max_percent, group, name, &obj_date));
    if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
    if (rc != ARCCS_OKAY) return rc;
    ArcApplGroup* g = ArcCSSMP_MaintFindApplGroup(group, ag_list, &last);
    if (g == nullptr) continue;
    ObjectMsg(srvr, 173, g, name, obj_date);
    // The commit takes no object name, so it must follow the ArcCACHE_Expire call that reported
    // the object, before the next one is asked for.
    rc = ArcSM_ProcessSMRC(ArcCACHE_ExpireCommit(srvr, h));
    if (rc != ARCCS_OKAY) return rc;
  }
}

ArcCS Validate(ArcServer* srvr, ArcSMInitHandle* h, ArcApplGroupList* ag_list,
               int32_t all_appl_grps) {
  ArcApplGroupList* last = nullptr;
  for (;;) {
    char group[9] = "";
    ArcCS rc = ArcSM_ProcessSMRC(ArcCACHE_Validate(srvr, h, group));
    if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
    if (rc != ARCCS_OKAY) return rc;
    // A group missing from the list counts as invalid only if the list covers all groups; with a
    // partial list its absence proves nothing, and the loop merely steps through the cache.
    if (all_appl_grps != 0 && ArcCSSMP_MaintFindApplGroup(group, ag_list, &last) == nullptr) {
      rc = ArcSM_ProcessSMRC(ArcCACHE_ValidateFailed(srvr, h, group));
      if (rc != ARCCS_OKAY) return rc;
    }
  }
}

}  // namespace

// Bits of mask choose the work: 0x2 migrates, 0x1 expires, 0x4 validates, in that order, and 0x8
// is passed on to the statistics call. A mask of 0x3 thus migrates first and expires only if that
// succeeded. The first error is the one returned.
ArcCS ArcCSSM_Maint(ArcServer* srvr, ArcApplGroupList* ag_list, int32_t all_appl_grps,
                    ArcSMMaintMask mask, ArcDateType date, int32_t min_percent, int32_t max_percent,
                    int32_t max_threshold) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcSMHandle* sm = SMHandleOf(srvr);
  if (sm == nullptr) return ARCCS_FAILED;
  ArcSMInitHandle h{};
  ArcCS rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, &sm->startup, &h));
  if (rc != ARCCS_OKAY) return rc;
  // Filled by migration as storage sets are looked up and freed at the end, when the migration
  // list that points to the sets is gone.
  SSetList* ssets = nullptr;
  if ((mask & 0x2) != 0) rc = Migrate(srvr, &h, ag_list, date, &ssets);
  if ((mask & 0x1) != 0) {
    ArcCS_Msg(srvr, 90, 'B', static_cast<long long>(date), 'I', min_percent, 'I', max_percent, 'S',
              srvr->name, 'V');
    if (rc == ARCCS_OKAY) rc = Expire(srvr, &h, ag_list, date, min_percent, max_percent);
  }
  if ((mask & 0x4) != 0 && rc == ARCCS_OKAY) rc = Validate(srvr, &h, ag_list, all_appl_grps);
  // The statistics run and the handle closes after any failure too.
  const ArcCS stats = ArcSM_ProcessSMRC(
      ArcCACHE_Statistics(srvr, &h, static_cast<int32_t>(mask & 0x8), max_threshold));
  if (rc == ARCCS_OKAY) rc = stats;
  const ArcCS term = ArcSM_ProcessSMRC(ArcCACHE_Term(srvr, &h));
  if (rc == ARCCS_OKAY) rc = term;
  ArcCSSMP_StorageSetFree(ssets);
  return rc;
}
