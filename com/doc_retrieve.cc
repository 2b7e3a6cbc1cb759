// Bulk retrieval of many hits' documents: the hits are grouped by server, storage set and
// primary node, and each group is fetched with one bulk request whose data stream the
// caller receives, told where in it each hit's document lies.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arclobj.h"
#include "vekcsv.h"

namespace {

constexpr uint32_t kHitsPerBlock = 1000;

struct HitArray {
  CsvHit* pHit;
};

// The hits of one application group and node pair within a node.
struct ApplGroupList {
  ArcApplGroup* appl_grp = nullptr;
  ArcStorageSet* sset = nullptr;
  ArcNid pri_nid = 0, sec_nid = 0;
  uint32_t hits_per = kHitsPerBlock;
  uint32_t hits_num = 0;
  std::vector<std::vector<HitArray>> array;  // blocks of hits_per entries

  CsvHit* At(uint32_t i) const { return array[i / hits_per][i % hits_per].pHit; }
};

// The hits of one storage node of one server and storage set.
struct NodeList {
  ArcNid nid = 0;
  ArcSid sid = 0;
  ArcMigrServer* migr_srvr = nullptr;
  std::vector<ApplGroupList> ag_list;  // newest first, as the hits came
};

struct NodeStatus {
  CsvServer* csv_srvr = nullptr;
  ArcMigrServer* migr_srvr = nullptr;
  std::vector<NodeList>* nlist = nullptr;
  size_t cur_nlist = 0, cur_ag_list = 0;
  ArcAgid agid = 0;
  uint32_t hit = 0;
  uint32_t cur_hit = 0;
  uint32_t max_hits = 0;
  int32_t done = 0;
  CsvHitDataCB data_callback_func = nullptr;
  CsvHitHandleFunc hndl_callback_func = nullptr;
  // The hit of each sequence number handed out, so that a handle is matched directly.
  std::vector<CsvHit*> handed_out;
};

// The callbacks run on the thread of the call; the status of its running retrieval.
thread_local NodeStatus* t_status = nullptr;

ApplGroupList* CurrentList(NodeStatus& st) {
  if (st.cur_nlist >= st.nlist->size()) return nullptr;
  NodeList& n = (*st.nlist)[st.cur_nlist];
  return st.cur_ag_list < n.ag_list.size() ? &n.ag_list[st.cur_ag_list] : nullptr;
}

int doc_callback(void* /*pri*/, ArcApplGroup** appl_grp, ArcDoc** doc, int32_t* id) {
  *appl_grp = nullptr;
  *doc = nullptr;
  *id = 0;
  NodeStatus* st = t_status;
  if (st == nullptr || st->done || st->cur_hit >= st->max_hits) return 0;
  ApplGroupList* l = CurrentList(*st);
  if (l != nullptr && st->hit >= l->hits_num) {
    // The next list of the node; a request never crosses into another node.
    ++st->cur_ag_list;
    st->hit = 0;
    if (CurrentList(*st) == nullptr) {
      ++st->cur_nlist;
      st->cur_ag_list = 0;
      st->agid = 0;
      if (st->cur_nlist >= st->nlist->size()) st->done = 1;
    }
    return 0;
  }
  if (l == nullptr) {
    st->done = 1;
    return 0;
  }
  _CommonServerInternalHit* h = vek::com::Priv(l->At(st->hit));
  if (h->pApplGroup->migr_srvr != st->migr_srvr) return 0;
  if (h->pApplGroup->agid != st->agid) {
    *appl_grp = h->pApplGroup;
    st->agid = h->pApplGroup->agid;
    st->migr_srvr = h->pApplGroup->migr_srvr;
  }
  *doc = h->pADoc;
  *id = static_cast<int32_t>(st->cur_hit);
  st->handed_out.push_back(&h->UserHit);
  ++st->cur_hit;
  ++st->hit;
  return 0;
}

int handle_callback(void* /*pri*/, uint32_t off, uint32_t len, ArcAnnType /*ann_type*/,
                    int32_t id) {
  NodeStatus* st = t_status;
  if (st == nullptr || id < 0 || static_cast<size_t>(id) >= st->handed_out.size()) return 0;
  if (st->hndl_callback_func == nullptr) return 0;
  return st->hndl_callback_func(st->csv_srvr, st->handed_out[static_cast<size_t>(id)], off, len);
}

// The buffer stays the request layer's (non-zero); a caller that wants no more data
// cancels the running request.
int data_callback(void* /*pri*/, char* buf, size_t len) {
  NodeStatus* st = t_status;
  if (st == nullptr || st->data_callback_func == nullptr) return 1;
  if (!st->data_callback_func(st->csv_srvr, buf, static_cast<uint32_t>(len)))
    ArcCS_Cancel(&vek::com::Priv(st->csv_srvr)->Server);
  return 1;
}

// Puts the hit into its node's and group's list; false without memory.
bool Group(std::vector<NodeList>& nodes, _CommonServerInternalHit* h) {
  ArcApplGroup* ag = h->pApplGroup;
  const ArcDocHandle& d = *h->pADoc->handle;
  NodeList* node = nullptr;
  for (NodeList& n : nodes) {
    if (n.migr_srvr == ag->migr_srvr && n.sid == ag->sid && n.nid == d.pri_nid) node = &n;
  }
  if (node == nullptr) {
    nodes.insert(nodes.begin(), NodeList{});
    node = &nodes.front();
    node->nid = d.pri_nid;
    node->sid = ag->sid;
    node->migr_srvr = ag->migr_srvr;
  }
  ApplGroupList* list = nullptr;
  for (ApplGroupList& l : node->ag_list) {
    if (l.appl_grp->agid == ag->agid && l.pri_nid == d.pri_nid && l.sec_nid == d.sec_nid) list = &l;
  }
  if (list == nullptr) {
    node->ag_list.insert(node->ag_list.begin(), ApplGroupList{});
    list = &node->ag_list.front();
    list->appl_grp = ag;
    list->pri_nid = d.pri_nid;
    list->sec_nid = d.sec_nid;
  }
  if (list->hits_num % list->hits_per == 0) {
    list->array.emplace_back();
    list->array.back().reserve(list->hits_per);
  }
  list->array.back().push_back({&h->UserHit});
  ++list->hits_num;
  return true;
}

}  // namespace

CsvBool CsvIsLargeObject(CsvHit* pHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pHit);
  if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr) return 0;
  return ArcCS_DocIsLargeObject(h->pADoc->handle) != 0 ? 1 : 0;
}

CsvRtn CsvDocRetrieve(CsvServer* pCsvServer, CsvHit* bgn_pHit, CsvHitFunc hit_func,
                      CsvHitHandleFunc hit_hndl_func, CsvHitDataCB data_func) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  std::vector<NodeList> nodes;
  uint32_t grouped = 0;
  try {
    CsvHit* hit = bgn_pHit;
    if (hit == nullptr && hit_func != nullptr) hit_func(pCsvServer, &hit);
    while (hit != nullptr) {
      _CommonServerInternalHit* h = vek::com::Priv(hit);
      if (h != nullptr && h->pADoc != nullptr && h->pADoc->handle != nullptr &&
          h->pApplGroup != nullptr && !CsvIsLargeObject(hit)) {
        Group(nodes, h);
        ++grouped;
      }
      if (bgn_pHit != nullptr) {
        hit = CsvGetNextHit(hit);
      } else {
        hit = nullptr;
        hit_func(pCsvServer, &hit);
      }
    }
  } catch (const std::bad_alloc&) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    return rtn;
  }
  if (grouped == 0) return rtn;

  for (NodeList& n : nodes) {
    for (ApplGroupList& l : n.ag_list) {
      _CommonServerInternalStorageSet* ss = CsGetStorageSet(pS, l.appl_grp);
      l.sset = ss != nullptr ? ss->pArcStorageSet : nullptr;
      l.array.back().shrink_to_fit();
    }
  }
  NodeStatus st;
  st.csv_srvr = pCsvServer;
  st.nlist = &nodes;
  st.max_hits = grouped;
  st.data_callback_func = data_func;
  st.hndl_callback_func = hit_hndl_func;
  st.handed_out.reserve(grouped);
  NodeStatus* saved_status = t_status;
  t_status = &st;
  void* saved_pri = pS->Server.pri_cb;
  pS->Server.pri_cb = &st;
  while (rtn.RC == CSV_RC_OKAY && !st.done) {
    ApplGroupList* l = CurrentList(st);
    if (l == nullptr) break;
    const uint32_t at = st.hit < l->hits_num ? st.hit : l->hits_num - 1;
    _CommonServerInternalHit* h = vek::com::Priv(l->At(at));
    ArcServer* srvr = vek::com::OwningServer(pS, h->pApplGroup);
    void* saved_req_pri = srvr->pri_cb;
    srvr->pri_cb = &st;
    st.migr_srvr = h->pApplGroup->migr_srvr;
    st.agid = 0;
    const uint32_t before = st.cur_hit;
    pS->CancellableOperationInProgress = 1;
    const ArcCS rc = ArcCS_DocBulkProcess(srvr, l->sset, h->pADoc, 0, 'N', doc_callback,
                                          handle_callback, data_callback);
    pS->CancellableOperationInProgress = 0;
    srvr->pri_cb = saved_req_pri;
    rtn = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_RETRIEVAL);
    // A request that took no document would be made again for ever.
    if (st.cur_hit == before) break;
    if (st.cur_hit >= st.max_hits) st.done = 1;
  }
  pS->Server.pri_cb = saved_pri;
  t_status = saved_status;
  return rtn;
}
