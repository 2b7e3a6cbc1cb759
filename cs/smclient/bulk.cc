// Bulk retrieval of a local server: the caller hands over documents one by one, and their
// data go out in an order that reads each stored object and each archive volume once,
// consecutive documents of one object in one stream. Every retrieved document can be written
// to the BULKLOG report, attached to the call's closing audit row.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arclobj.h"
#include "arcprof.h"
#include "arcutil.h"
#include "smclient_internal.h"

namespace {

// Limits one batch outside server mode. Sorting works within a batch, so the read-once order holds
// per batch: 250000 documents are handled as 100000, 100000 and 50000. In server mode Collect
// ignores the limit and takes everything into one batch.
constexpr size_t kBatchMax = 100000;
constexpr size_t kGrowBy = 500;
constexpr ArcConnectFlags2 kSingleNodeLogin = 0x8;
constexpr ArcApplGroupLog kLogRetrieval = 0x08;
constexpr ArcNodeStatus kNodeServedHere = 0x1;

// One node per distinct application group of a batch.
struct ApplGroupList {
  ArcApplGroup* appl_grp;
  ArcStorageSet* sset;
  ApplGroupList* next;
};

// One entry per document of a batch.
struct DocArray {
  // The caller's own number for the document. It is not interpreted here, only handed back through
  // handle_func_, which lets the caller match announcements that arrive in sorted order.
  int32_t id;
  // Zero from Collect until Sort fills it with the position reported by the query. A document
  // whose node is not served here keeps the zeros.
  ArcSMQueryOrder qorder;
  uint32_t lo_len;  // the document's length; 0 for a large object (read to the end)
  ArcDoc* doc;
  // Points into groups_, which has one entry per agid, so two documents belong to the same group
  // exactly when these pointers are equal.
  ApplGroupList* info;
  ArcStorageNode* snode_pri;
};

const ArcDocHandle& H(const DocArray& d) { return *d.doc->handle; }

// Documents without a node come first, then ascending nid. Both sort orders start with this key,
// so a node's documents stay together and its volume store need not be opened again and again.
int CmpNode(const DocArray& a, const DocArray& b) {
  if ((a.snode_pri == nullptr) != (b.snode_pri == nullptr)) return a.snode_pri == nullptr ? -1 : 1;
  if (a.snode_pri != nullptr && a.snode_pri->nid != b.snode_pri->nid)
    return a.snode_pri->nid < b.snode_pri->nid ? -1 : 1;
  return 0;
}

template <typename T>
int Cmp(T a, T b) {
  // Compares instead of subtracting, because a difference of unsigned values loses its sign: 0
  // minus 0xFFFFFFFF wraps to 1 and would sort 0 after the largest value.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Order for the first pass of Sort, before positions are known. It brings the documents of one
// object next to each other, so that one query can serve them all.
int DocsCompareByNode(const DocArray& a, const DocArray& b) {
  if (int c = CmpNode(a, b); c != 0) return c;
  if (int c = Cmp(a.info->appl_grp->agid, b.info->appl_grp->agid); c != 0) return c;
  return ObjNameCmp(H(a).name, H(b).name);
}

// Final retrieval order: node, position on the storage, then group and object name. Within an
// object the offsets ascend, and two later steps depend on that: RetrieveObject takes the first
// document's comp_off as the lowest, and NextRun looks only at the next neighbour when it extends
// a stream.
int DocsCompare(const DocArray& a, const DocArray& b) {
  if (int c = CmpNode(a, b); c != 0) return c;
  const uint32_t qa[] = {a.qorder.ul1, a.qorder.ul2, a.qorder.ul3, a.qorder.ul4, a.qorder.ul5};
  const uint32_t qb[] = {b.qorder.ul1, b.qorder.ul2, b.qorder.ul3, b.qorder.ul4, b.qorder.ul5};
  for (int i = 0; i < 5; ++i) {
    if (int c = Cmp(qa[i], qb[i]); c != 0) return c;
  }
  if (int c = Cmp(a.info->appl_grp->agid, b.info->appl_grp->agid); c != 0) return c;
  if (int c = ObjNameCmp(H(a).name, H(b).name); c != 0) return c;
  if (int c = Cmp(H(a).comp_off, H(b).comp_off); c != 0) return c;
  if (int c = Cmp(H(a).comp_len, H(b).comp_len); c != 0) return c;
  if (int c = Cmp(H(a).off, H(b).off); c != 0) return c;
  return Cmp(a.lo_len, b.lo_len);
}

bool SameObject(const DocArray& a, const DocArray& b) {
  return a.info == b.info && ObjNameCmp(H(a).name, H(b).name) == 0;
}

// All five words at their maximum mark an object that does not go through the ordinary read:
// RetrieveObject does not load it into memory, and SendRun fetches it with ArcCS_DocGet.
bool IsExitObject(const ArcSMQueryOrder& q) {
  return q.ul1 == 0xFFFFFFFF && q.ul2 == 0xFFFFFFFF && q.ul3 == 0xFFFFFFFF && q.ul4 == 0xFFFFFFFF &&
         q.ul5 == 0xFFFFFFFF;
}

// False for the exit marker and for all zeros, the value a document has when no query filled its
// order. HoldNode keeps a handle only for objects that pass this test.
bool KnownPosition(const ArcSMQueryOrder& q) {
  return !IsExitObject(q) && (q.ul1 | q.ul2 | q.ul3 | q.ul4 | q.ul5) != 0;
}

// The node selection of a local server: by host name when the connection asks for it, else
// documents without a node and nodes marked as this server's.
bool ServedHere(const ArcServer* srvr, const ArcStorageNode* node) {
  if ((srvr->con_info.flags1 & SRVR_FLAGS_NODE_SERVER) != 0)
    return node != nullptr && std::strcmp(node->hostname, srvr->name) == 0;
  return node == nullptr || (node->status & kNodeServedHere) != 0;
}

ArcCS CheckDocAnnotation(ArcServer* lib_srvr, const char* ids, ArcAgid agid,
                         ArcMigrServer* migr_srvr, ArcDocHandle* hndl, ArcAnnType* ann_type) {
  ArcCS rc = ARCCS_OKAY;
  // A null ids switches the query off, and a handle already marked 'Y' or 'N' is not asked about
  // again. The answer is read back from the handle, so the caller gets whatever mark stands there,
  // even when the query fails.
  if (ids != nullptr && hndl->annot != 'Y' && hndl->annot != 'N')
    rc = ArcCS_AnnQuery(lib_srvr, agid, migr_srvr, hndl, nullptr);
  *ann_type = hndl->annot;
  return rc;
}

// The application whose name is the document's value of the group's field with mask 0x08
// (the storage exit's documents name their application so), else the group's only one.
ArcAppl* ApplOf(ArcApplGroup* g, const ArcDoc* doc) {
  if (g->appl_num == 1) return &g->appls[0];
  for (ArcIndex f = 0; f < g->flds_num && doc->flds != nullptr; ++f) {
    if ((g->flds[f].mask & 0x08) == 0 || g->flds[f].type != 'S' || doc->flds[f].str == nullptr)
      continue;
    for (ArcIndex a = 0; a < g->appl_num; ++a) {
      if (std::strcmp(g->appls[a].name, doc->flds[f].str) == 0) return &g->appls[a];
    }
  }
  // With several applications and no matching field value the first one serves. Null comes back
  // only for a group without applications, and SendRun turns that into ARCCS_FAILED.
  return g->appl_num > 0 ? &g->appls[0] : nullptr;
}

// One stream: consecutive documents of one object whose data follow each other.
struct Run {
  size_t first;
  size_t end;  // one past the last document
  uint32_t comp_off;
  uint32_t comp_len;  // 0: to the end of the object
  uint32_t length;    // the documents' lengths together
  bool to_end;        // the last document reads to the end of the stream
};

// Starts with document k and adds its neighbours while they can share one stream, never going past
// object_end. A document of length 0 ends the run, since its data reach to the end of the stream
// and nothing could be located behind them.
Run NextRun(const std::vector<DocArray>& docs, size_t k, size_t object_end) {
  const ArcDocHandle& h0 = H(docs[k]);
  Run r{k, k + 1, h0.comp_off, h0.comp_len, docs[k].lo_len, docs[k].lo_len == 0};
  const ArcApplGroup* g = docs[k].info->appl_grp;
  while (!r.to_end && r.end < object_end) {
    const DocArray& next = docs[r.end];
    const ArcDocHandle& p = H(docs[r.end - 1]);
    const ArcDocHandle& n = H(next);
    // A change of compression ends the run because one stream is decoded in one way. A handle that
    // compares equal to its predecessor ends it too, so a document asked for twice is sent twice.
    if (n.comp_type != h0.comp_type || ArcCS_DocHandleCmp(g, &p, g, &n) == 0) break;
    // The document lies in the same stored segment and starts where the run stops. With h0.off 200
    // and lengths 300 and 100 so far, r.length is 400 and the next off must be 600. The sum is
    // taken in 64 bits so that it cannot wrap to a false match.
    const bool same_segment =
        n.comp_off == r.comp_off && n.comp_len == r.comp_len &&
        static_cast<uint64_t>(n.off) == static_cast<uint64_t>(h0.off) + r.length;
    const bool following =
        (h0.comp_type == 'N' || h0.comp_type == 'D') && r.comp_len != 0 &&
        static_cast<uint64_t>(n.comp_off) == static_cast<uint64_t>(r.comp_off) + r.comp_len &&
        n.off == 0 && (next.lo_len == 0 || next.lo_len == n.comp_len);
    if (!same_segment && !following) break;
    if (!same_segment) {
      if (n.comp_len == 0) {
        // The object is read on to its end; the document starts a stream of its own.
        r.comp_len = 0;
        break;
      }
      r.comp_len += n.comp_len;
    }
    r.length += next.lo_len;
    if (next.lo_len == 0) r.to_end = true;
    ++r.end;
  }
  return r;
}

class BulkCall {
 public:
  BulkCall(ArcServer* srvr, int32_t free_data, int32_t recompress, const char* ann_ids,
           ArcSMDocSourceFunc doc_func, ArcSMBulkResultFunc handle_func,
           ArcSMCompressFunc comp_func, ArcSMDataRetrieveFunc send_func, bool print_mode)
      : srvr_(srvr),
        pri_(srvr->pri_cb),
        free_data_(free_data != 0),
        recompress_(recompress != 0),
        ann_ids_(ann_ids),
        doc_func_(doc_func),
        handle_func_(handle_func),
        comp_func_(comp_func),
        send_func_(send_func),
        print_mode_(print_mode),
        server_mode_((srvr->con_info.flags1 & SRVR_FLAGS_SERVER_MODE) != 0),
        sm_(SMHandleOf(srvr)) {}

  ArcCS Run();

 private:
  ArcCS Collect(bool* end);
  ArcCS Prepare();
  ArcCS Sort();
  ArcCS Retrieve();
  ArcCS RetrieveObject(size_t first, size_t end);
  // The word struct is needed: inside this class the plain name Run means the member function,
  // which hides the type.
  ArcCS SendRun(const struct Run& r, InMemoryHandle* mh);
  void HoldNode(ArcStorageNode* node, const ArcSMQueryOrder& q);
  void ReleaseHeld();
  void FreeBatch();
  void FreeGroups();

  ArcServer* srvr_;
  void* pri_;
  bool free_data_;
  bool recompress_;
  const char* ann_ids_;
  ArcSMDocSourceFunc doc_func_;
  ArcSMBulkResultFunc handle_func_;
  ArcSMCompressFunc comp_func_;
  ArcSMDataRetrieveFunc send_func_;
  bool print_mode_;
  bool server_mode_;
  ArcSMHandle* sm_;
  int32_t single_login_ = 1;

  ApplGroupList* groups_ = nullptr;
  SSetList* ssets_ = nullptr;
  std::vector<DocArray> docs_;
  BulkLogHandle log_{};
  uint32_t total_docs_ = 0;
  ApplGroupList* last_group_ = nullptr;

  // The volume-store handle lent to every retrieval of one node in server mode.
  ArcSMInitHandle held_{};
  bool held_open_ = false;
  ArcStorageNode* held_node_ = nullptr;
};

// Fills docs_ until the source returns no document, which sets *end, or the batch is full. A
// nonzero result from the source cancels the call. Documents already taken remain in docs_ on each
// error return, and FreeBatch disposes of them.
ArcCS BulkCall::Collect(bool* end) {
  *end = false;
  docs_.clear();
  while (server_mode_ || docs_.size() < kBatchMax) {
    ArcApplGroup* g = nullptr;
    ArcDoc* doc = nullptr;
    int32_t id = 0;
    if (doc_func_(pri_, &g, &doc, &id) != 0) return ARCCS_CANCEL;
    if (doc == nullptr) {
      *end = true;
      break;
    }
    // A document that comes without a group belongs to the group of the one before it. last_group_
    // outlives the batch, so this also holds for the first document of a following batch.
    ApplGroupList* node = last_group_;
    if (g != nullptr) {
      node = nullptr;
      for (ApplGroupList* l = groups_; l != nullptr; l = l->next) {
        if (l->appl_grp->agid == g->agid) {
          node = l;
          break;
        }
      }
      if (node == nullptr) {
        node = static_cast<ApplGroupList*>(std::calloc(1, sizeof(ApplGroupList)));
        if (node == nullptr) {
          // Neither record is in groups_ or docs_ yet, so the later cleanup would not find them
          // and they are released here.
          if (free_data_) {
            ArcCS_DocFree(g, doc);
            ArcCS_ApplGroupFree(g);
          }
          return ARCCS_MEMORY;
        }
        node->appl_grp = g;
        node->next = groups_;
        groups_ = node;
      } else if (free_data_ && node->appl_grp != g) {
        // A second record of a known group: the first one serves.
        ArcCS_ApplGroupFree(g);
      }
    }
    // Only possible when the very first document arrives without a group, as there is no earlier
    // one to inherit from.
    if (node == nullptr) {
      if (free_data_) ArcCS_DocFree(nullptr, doc);
      return ARCCS_LOGIC_ERROR;
    }
    last_group_ = node;
    if (docs_.size() == docs_.capacity()) docs_.reserve(docs_.size() + kGrowBy);
    DocArray d{};
    d.id = id;
    d.doc = doc;
    d.info = node;
    // The length 0 stands for "read to the end" from here on: NextRun stops a run at it, and
    // SendRun passes it on as the announced length.
    d.lo_len = ArcCS_DocIsLargeObject(doc->handle) != 0 ? 0 : doc->handle->len;
    docs_.push_back(d);
  }
  return ARCCS_OKAY;
}

// Gives each group its storage set and each document its primary node. Sort and Retrieve need
// both, so this has to run before them.
ArcCS BulkCall::Prepare() {
  for (ApplGroupList* l = groups_; l != nullptr; l = l->next) {
    ArcApplGroup* g = l->appl_grp;
    if (!print_mode_ && (g->log & kLogRetrieval) == 0) BulkLogPrint(&log_, g, nullptr, 0);
    // The set is fetched once and kept in the group's entry, which later batches use again. The
    // sets stay in ssets_ until FreeGroups.
    if (l->sset == nullptr) {
      const ArcCS rc = ArcCSSMP_StorageSetGet(srvr_, g->sid, g->migr_srvr, &ssets_, &l->sset);
      if (rc != ARCCS_OKAY) return rc;
    }
  }
  for (DocArray& d : docs_) {
    ArcStorageNode* pri = nullptr;
    ArcStorageNode* sec = nullptr;
    const ArcCS rc =
        ArcCS_StorageSetGetNodes(srvr_, d.info->sset, H(d).pri_nid, H(d).sec_nid, 0, &pri, &sec);
    if (rc != ARCCS_OKAY) return rc;
    d.snode_pri = pri;
  }
  return ARCCS_OKAY;
}

// Sorts twice. The first order puts equal objects side by side, so that each can be asked for its
// position with few queries and few node logins; the second uses the positions found. Both sorts
// are stable, so documents that compare equal keep the order in which the caller gave them.
ArcCS BulkCall::Sort() {
  if (docs_.size() < 2) return ARCCS_OKAY;
  std::stable_sort(docs_.begin(), docs_.end(), [](const DocArray& a, const DocArray& b) {
    return DocsCompareByNode(a, b) < 0;
  });
  ArcSMInitHandle qh{};
  const bool cache = sm_ != nullptr && (sm_->flags & kSMCacheStarted) != 0 &&
                     ArcCACHE_Init(srvr_, &sm_->startup, &qh) == ARCSM_OKAY;
  bool sms_open = false;
  bool any_node = false;
  ArcStorageNode* cur = nullptr;
  ArcCS rc = ARCCS_OKAY;
  for (size_t i = 0; i < docs_.size() && rc == ARCCS_OKAY; ++i) {
    DocArray& d = docs_[i];
    // Only nodes of this server can be asked. Other documents keep the zero order and so come
    // first among the documents of their node.
    if (!ServedHere(srvr_, d.snode_pri)) continue;
    if (!any_node || d.snode_pri != cur) {
      // The one handle qh serves the nodes in turn: the volume part is closed and reset at each
      // change of node, while the cache part stays open for the whole loop.
      if (sms_open) ArcSMS_Term(srvr_, &qh);
      qh.smsHndl = nullptr;
      sms_open = false;
      any_node = true;
      cur = d.snode_pri;
      // A node that does not open is not asked: its documents come from the cache.
      if (cur != nullptr && (cur->status & kNodeNotArchive) == 0 && sm_ != nullptr &&
          (sm_->flags & kSMVolumeStarted) != 0) {
        sms_open =
            ArcSMS_Init(srvr_, &sm_->startup, &qh, ArcCSSM_GetSMType(cur), srvr_->msg_info.userid,
                        cur->name, cur->logon, cur->passwd) == ARCSM_OKAY;
        if (!sms_open) qh.smsHndl = nullptr;
      }
    }
    // The first sort made documents of one object neighbours, so the answer for the first is
    // copied along: ten documents of one object cost one query.
    if (i > 0 && SameObject(docs_[i - 1], d)) {
      d.qorder = docs_[i - 1].qorder;
      continue;
    }
    const ArcDocHandle& h = H(d);
    rc = ArcCSSMP_Query(srvr_, d.info->appl_grp, cur, nullptr, 0x13, d.doc, h.name, h.extra_info,
                        h.comp_off, h.comp_len, 1, nullptr, nullptr, &d.qorder, &qh);
  }
  // The loop ends early on a failed query, so the handles are closed before rc is looked at.
  if (sms_open) ArcSMS_Term(srvr_, &qh);
  if (cache) ArcCACHE_Term(srvr_, &qh);
  if (rc != ARCCS_OKAY) return rc;
  std::stable_sort(docs_.begin(), docs_.end(),
                   [](const DocArray& a, const DocArray& b) { return DocsCompare(a, b) < 0; });
  return ARCCS_OKAY;
}

// Opens a volume-store handle for the node and lends it to the server through pri_sm2, so that the
// retrievals that follow can share one login. Nothing is reported when a condition fails or the
// login does not succeed: no handle is held then, and the retrieval goes ahead without one. A
// pri_sm2 that is already set is left alone.
void BulkCall::HoldNode(ArcStorageNode* node, const ArcSMQueryOrder& q) {
  if (held_open_ || node == nullptr || !ServedHere(srvr_, node) ||
      (node->status & kNodeNotArchive) != 0 || !KnownPosition(q) || single_login_ == 0 ||
      (srvr_->con_info.flags2 & kSingleNodeLogin) == 0 || sm_ == nullptr ||
      (sm_->flags & kSMVolumeStarted) == 0 || srvr_->con_info.u.local.pri_sm2 != nullptr)
    return;
  if (ArcSMS_Support(srvr_, sm_->startup.smsHndl, ARCSMS_SUPPORT_MULTI_RETRIEVE) != ARCSM_OKAY)
    return;
  held_ = ArcSMInitHandle{};
  if (ArcSMS_Init(srvr_, &sm_->startup, &held_, ArcCSSM_GetSMType(node), srvr_->msg_info.userid,
                  node->name, node->logon, node->passwd) != ARCSM_OKAY)
    return;
  // Retrievals with a held handle read the cache through it too.
  if ((sm_->flags & kSMCacheStarted) != 0) ArcCACHE_Init(srvr_, &sm_->startup, &held_);
  held_open_ = true;
  held_node_ = node;
  srvr_->con_info.u.local.pri_sm2 = &held_;
}

void BulkCall::ReleaseHeld() {
  if (!held_open_) return;
  // The server's pointer is cleared before the handle is closed, so that it never refers to a
  // closed one. Calling this with nothing held does nothing, which lets Run and Retrieve both call
  // it at their end.
  srvr_->con_info.u.local.pri_sm2 = nullptr;
  ArcSMS_Term(srvr_, &held_);
  if (held_.cacheHndl != nullptr) ArcCACHE_Term(srvr_, &held_);
  held_ = ArcSMInitHandle{};
  held_open_ = false;
  held_node_ = nullptr;
}

// Sends one run in a fixed order: first every document is announced, then the compression, then
// the data. With mh the data come from the part already in memory, else they are read from storage
// through a processing pipe.
ArcCS BulkCall::SendRun(const struct Run& r, InMemoryHandle* mh) {
  DocArray& d0 = docs_[r.first];
  ArcApplGroup* g = d0.info->appl_grp;
  const ArcDocHandle& h0 = H(d0);
  uint32_t at = 0;
  for (size_t k = r.first; k < r.end; ++k) {
    ArcAnnType ann = 0;
    const ArcCS rc = CheckDocAnnotation(ArcCS_GetLibraryServer(srvr_), ann_ids_, g->agid,
                                        g->migr_srvr, docs_[k].doc->handle, &ann);
    if (rc != ARCCS_OKAY) return rc;
    // The position is the document's start within this stream, so it begins at 0 for each run.
    // Lengths of 300, 200 and 50 are announced at 0, 300 and 500.
    if (handle_func_ != nullptr) handle_func_(pri_, at, docs_[k].lo_len, ann, docs_[k].id);
    at += docs_[k].lo_len;
  }
  const ArcCompressType stored = h0.comp_type;
  ArcCompressType out = recompress_ ? stored : 'N';
  if (comp_func_ != nullptr) {
    // The announcement is the compression the wire adds: 'D' for none, so data kept in their
    // stored form go as the handles describe them.
    if (out == 'N' && (srvr_->con_info.flags1 & SRVR_FLAGS_NO_COMPRESS) == 0) {
      ArcCOMP_CompType(stored, &out, &out, r.length);
      comp_func_(pri_, out);
    } else {
      comp_func_(pri_, 'D');
    }
  }
  // A length of 0 asks for everything up to the end, as the last document's own length is not
  // known.
  const uint32_t len = r.to_end ? 0 : r.length;
  const bool exit_object = IsExitObject(d0.qorder);
  ArcCS rc = ARCCS_OKAY;
  if (mh != nullptr) {
    // pri_cb is the word the server hands to callbacks, so it has to point to the memory copy
    // during the call. It is put back before rc is tested, so an error does not leave it pointing
    // to a local object.
    void* saved = srvr_->pri_cb;
    srvr_->pri_cb = mh;
    rc = ArcCSSMP_DataGet(srvr_, g, d0.snode_pri, nullptr, d0.doc, h0.name, nullptr, h0.off, len,
                          r.comp_off, r.comp_len, stored, out, nullptr, &InMemorySaveFunc,
                          send_func_);
    srvr_->pri_cb = saved;
  } else {
    // An exit object is requested from ArcCS_DocGet with 'N' below, so the pipe must not treat its
    // input as compressed in the handle's form.
    const ArcCompressType in = exit_object ? 'N' : stored;
    DataProcessHandle* pipe = nullptr;
    rc = ArcCSSMP_DataProcessInit(srvr_, in, out, h0.off, IsWholeObjectNode(d0.snode_pri) ? 0 : len,
                                  g, send_func_, &pipe);
    if (rc == ARCCS_OKAY) {
      void* saved = srvr_->pri_cb;
      srvr_->pri_cb = pipe;
      if (exit_object) {
        ArcAppl* appl = ApplOf(g, d0.doc);
        rc = appl == nullptr
                 ? ARCCS_FAILED
                 : ArcCS_DocGet(srvr_, g, appl, d0.info->sset, d0.doc, nullptr, appl->doc_type, 'N',
                                'N', &ArcCSSMP_DataProcess, nullptr, 0);
      } else {
        rc = ArcCS_SMRetrieve(srvr_, g, d0.info->sset, 0x03, h0.pri_nid, h0.sec_nid, h0.name,
                              r.comp_off, r.comp_len, &ArcCSSMP_DataProcess);
      }
      srvr_->pri_cb = saved;
      // The retrieval can succeed while the processing behind its callback failed, so the pipe's
      // own result is taken as well.
      if (rc == ARCCS_OKAY) rc = pipe->rc;
    }
    // The pipe is ended after a failure too. Its result counts only when nothing failed before,
    // which keeps the first error.
    const ArcCS term = ArcCSSMP_DataProcessTerm(pipe);
    if (rc == ARCCS_OKAY) rc = term;
  }
  if (rc != ARCCS_OKAY) return rc;
  // Rows are written only after the run's data went out without error, so a failed run adds none.
  if (!print_mode_ && (g->log & kLogRetrieval) != 0) {
    for (size_t k = r.first; k < r.end; ++k) BulkLogPrint(&log_, g, docs_[k].doc, 1);
  }
  // Print mode marks the end of a stream of open length with one empty call, as its length was not
  // known beforehand.
  if (print_mode_ && r.to_end) send_func_(pri_, nullptr, 0);
  return ARCCS_OKAY;
}

// Handles docs_[first] up to but not including docs_[end], all of one object. Server mode reads
// the needed part into memory first and cuts the runs from it; otherwise each run reads storage
// itself.
ArcCS BulkCall::RetrieveObject(size_t first, size_t end) {
  DocArray& d0 = docs_[first];
  ArcApplGroup* g = d0.info->appl_grp;
  const ArcDocHandle& h0 = H(d0);
  InMemoryHandle mh{};
  bool in_memory = false;
  ArcCS rc = ARCCS_OKAY;
  if (server_mode_ && !IsExitObject(d0.qorder)) {
    // The object's needed part is read once, from its first document to its farthest end.
    const uint64_t start = h0.comp_off;
    // The farthest end need not belong to the last document. With documents at 1000 for 500 and at
    // 1200 for 900, stop becomes 2100 and 1100 bytes are requested. One document with comp_len 0
    // makes the request open-ended.
    uint64_t stop = start + h0.comp_len;
    bool to_end = h0.comp_len == 0;
    for (size_t k = first + 1; k < end; ++k) {
      const ArcDocHandle& h = H(docs_[k]);
      if (h.comp_len == 0) to_end = true;
      stop = std::max<uint64_t>(stop, static_cast<uint64_t>(h.comp_off) + h.comp_len);
    }
    HoldNode(d0.snode_pri, d0.qorder);
    mh.pri_cb = pri_;
    mh.off = h0.comp_off;
    void* saved = srvr_->pri_cb;
    srvr_->pri_cb = &mh;
    rc = ArcCS_SMRetrieve(srvr_, g, d0.info->sset, 0x03, h0.pri_nid, h0.sec_nid, h0.name,
                          h0.comp_off, to_end ? 0 : static_cast<uint32_t>(stop - start),
                          &InMemoryGetFunc);
    srvr_->pri_cb = saved;
    if (rc == ARCCS_OKAY) rc = mh.rc;
    in_memory = true;
  }
  for (size_t k = first; k < end && rc == ARCCS_OKAY;) {
    const struct Run r = NextRun(docs_, k, end);
    // Cancelling is checked between runs, so a stream that has begun is not broken off here.
    if (ArcCS_IsCancelled(srvr_) != 0) {
      rc = ARCCS_CANCEL;
      break;
    }
    rc = SendRun(r, in_memory ? &mh : nullptr);
    k = r.end;
  }
  // Reached after errors as well. For an object that was not loaded the pointer is null, and free
  // accepts that.
  std::free(mh.buf);
  // The documents are sorted by node, so once the next object lies on another node the handle has
  // done its work. The handle of the last node is released by Retrieve.
  if (end < docs_.size() && docs_[end].snode_pri != held_node_) ReleaseHeld();
  return rc;
}

ArcCS BulkCall::Retrieve() {
  ArcCS rc = ARCCS_OKAY;
  for (size_t i = 0; i < docs_.size() && rc == ARCCS_OKAY;) {
    size_t j = i + 1;
    while (j < docs_.size() && SameObject(docs_[i], docs_[j])) ++j;
    rc = RetrieveObject(i, j);
    i = j;
  }
  ReleaseHeld();
  return rc;
}

void BulkCall::FreeBatch() {
  if (!free_data_) return;
  // The source may hand over the same document record more than once. The set makes sure that each
  // is freed only once.
  std::set<ArcDoc*> freed;
  for (DocArray& d : docs_) {
    if (freed.insert(d.doc).second) ArcCS_DocFree(d.info->appl_grp, d.doc);
  }
  docs_.clear();
}

// Runs once after the last batch, because the groups, their storage sets and last_group_ are
// shared by all batches. Documents have to be freed earlier, as ArcCS_DocFree is given their
// group.
void BulkCall::FreeGroups() {
  while (groups_ != nullptr) {
    ApplGroupList* next = groups_->next;
    if (free_data_) ArcCS_ApplGroupFree(groups_->appl_grp);
    std::free(groups_);
    groups_ = next;
  }
  ArcCSSMP_StorageSetFree(ssets_);
  ssets_ = nullptr;
}

// Repeats Collect, Prepare, Sort and Retrieve for each batch until the source is empty or a step
// fails. The log is opened before the first batch and closed after the last, so one report and one
// audit row cover the whole call.
ArcCS BulkCall::Run() {
  const char* cfg = srvr_->con_info.type == 1 ? srvr_->con_info.u.local.xq_cfg : nullptr;
  char value[32];
  // Without an entry the value is "1" and handles may be held. A value of 0, or text that does not
  // start with a number, gives 0 and makes HoldNode refuse.
  ArcPROF_BufferGetPrivateProfileString("CFG", "VEK_SM_SINGLE_LOGIN", "1", value, sizeof value,
                                        cfg != nullptr ? cfg : "");
  single_login_ = static_cast<int32_t>(std::strtol(value, nullptr, 10));
  log_.srvr = srvr_;
  ArcCS rc = ARCCS_OKAY;
  if (!print_mode_) {
    rc = BulkLogProcess(&log_, LOG_INIT);
    if (rc == ARCCS_OKAY) rc = BulkLogProcess(&log_, LOG_OPEN);
  }
  ArcUtilTimeVal timer{};
  ArcUTIL_StartTime(&timer);
  bool end = false;
  while (rc == ARCCS_OKAY && !end) {
    rc = Collect(&end);
    if (rc == ARCCS_OKAY && !docs_.empty()) {
      total_docs_ += static_cast<uint32_t>(docs_.size());
      rc = Prepare();
      if (rc == ARCCS_OKAY) rc = Sort();
      if (rc == ARCCS_OKAY) rc = Retrieve();
      if (rc == ARCCS_OKAY && ArcCS_IsCancelled(srvr_) != 0) rc = ARCCS_CANCEL;
    }
    // Also runs after a failed step, so the documents of a broken batch are released too.
    FreeBatch();
  }
  ReleaseHeld();
  if (!print_mode_) {
    const ArcCS flushed = BulkLogProcess(&log_, LOG_FLUSH);
    // The row is stored only for a call without error that logged at least one retrieved document.
    // If groups without logging produced all the rows, say 2 of 2, there is nothing to attach.
    if (rc == ARCCS_OKAY && flushed == ARCCS_OKAY && log_.rows > log_.rows_disabled) {
      const double secs = ArcUTIL_StopTime(&timer);
      // The log is read back through the server's callback word while the row is stored.
      void* saved = srvr_->pri_cb;
      srvr_->pri_cb = &log_;
      ArcCS_HandleMsg(srvr_, 73, nullptr, 'N', &BulkLogFunc, 'D', secs, 'I',
                      static_cast<int32_t>(total_docs_), 'V');
      srvr_->pri_cb = saved;
    }
    BulkLogProcess(&log_, LOG_CLOSE);
    BulkLogProcess(&log_, LOG_TERM);
  }
  FreeGroups();
  return rc;
}

}  // namespace

ArcCS DocBulkProcessRun(ArcServer* srvr, int32_t free_data, int32_t recompress, const char* ann_ids,
                        ArcSMDocSourceFunc doc_func, ArcSMBulkResultFunc handle_func,
                        ArcSMCompressFunc comp_func, ArcSMDataRetrieveFunc send_func,
                        bool print_mode) {
  // These three are used without further tests. handle_func and comp_func may be null, and their
  // announcements are then left out.
  if (srvr == nullptr || doc_func == nullptr || send_func == nullptr) return ARCCS_LOGIC_ERROR;
  BulkCall call(srvr, free_data, recompress, ann_ids, doc_func, handle_func, comp_func, send_func,
                print_mode);
  return call.Run();
}

ArcCS ArcCSSM_DocBulkProcess(ArcServer* srvr, int32_t free_data, int32_t recompress,
                             const char* ann_ids, ArcSMDocSourceFunc doc_func,
                             ArcSMBulkResultFunc handle_func, ArcSMCompressFunc comp_func,
                             ArcSMDataRetrieveFunc send_func) {
  // The final false keeps the BULKLOG report on and leaves out the empty call at the end of
  // open-length streams.
  return DocBulkProcessRun(srvr, free_data, recompress, ann_ids, doc_func, handle_func, comp_func,
                           send_func, false);
}
