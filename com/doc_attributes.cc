// The index attributes of a large-object document (names, values by page, page identifiers)
// translated once into the client's code page; the storage sets of application groups; the
// completion of a partly given storage node; and the small retrieval options and queries.
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "arccs_docs.h"
#include "vekcsv.h"

namespace {

using vek::com::CopyField;
using vek::com::Priv;

// The page entries lie in chunks of page_info_per_array, so a flat index splits into chunk and
// offset: with 100 per chunk, entry 250 is page_info[2][50]. The division needs a chunk size above
// zero, so callers test HasEntries first and keep i below page_info_num.
ArcLargeObjectPageInfo* Entry(const ArcLargeObject* lo, uint32_t i) {
  return &lo->page_info[i / lo->page_info_per_array][i % lo->page_info_per_array];
}

bool HasEntries(const ArcLargeObject* lo) {
  return lo != nullptr && lo->page_info_num > 0 && lo->page_info != nullptr &&
         lo->page_info_per_array > 0;
}

// A terminated copy of `text` converted by `h`, or null.
char* Convert(ArcIconvHandle* h, const char* text) {
  void* out = nullptr;
  size_t len = 0;
  if (ArcICONV_ConvertAndAlloc(h, text, std::strlen(text), &out, &len) != ARCICONV_OKAY)
    return nullptr;
  // The converter reports a length, so the text is copied into a buffer one byte longer to make
  // room for the terminator that callers of a C string rely on.
  auto* s = static_cast<char*>(std::malloc(len + 1));
  if (s != nullptr) {
    if (len > 0) std::memcpy(s, out, len);
    s[len] = '\0';
  }
  // The converter's buffer is released whether or not the copy could be allocated.
  std::free(out);
  return s;
}

// Converts every attribute text of the document into new texts and puts them in place only
// when all of them converted, so that a failure leaves the texts as they were.
bool Translate(_CommonServerInternalDoc* d) {
  // Server and large object are used without a test here; CsvGetFirstDocAttribute checks both
  // before it calls.
  _CommonServerInternalServer* pS = d->pServer;
  ArcLargeObject* lo = d->pArcLargeObject;
  // The conversion handle is kept on the server and shared by its documents. It is reused as long
  // as the source code page stays the same, and replaced when a document with another code page
  // arrives.
  if (pS->pXlateHandle == nullptr || pS->DocAttributesCodepage != lo->page_info_cpgid) {
    if (pS->pXlateHandle != nullptr) ArcICONV_Term(pS->pXlateHandle);
    // Both fields are cleared before the new handle is opened, so a failed open leaves no closed
    // handle behind and the next call starts afresh.
    pS->pXlateHandle = nullptr;
    pS->DocAttributesCodepage = 0;
    ArcIconvHandle* h = nullptr;
    if (ArcICONV_Init(g_Csv.pIconvStartupHandle, lo->page_info_cpgid, g_Csv.GuiCodepage, &h) !=
            ARCICONV_OKAY ||
        h == nullptr)
      return false;
    pS->pXlateHandle = h;
    pS->DocAttributesCodepage = lo->page_info_cpgid;
  }
  // Each pair holds the place of an old text and its converted replacement, which this list owns
  // until the final swap.
  std::vector<std::pair<char**, char*>> done;
  bool ok = true;
  auto add = [&](char** slot) {
    // After the first failure the remaining calls do nothing. A null text is skipped and stays
    // null.
    if (!ok || *slot == nullptr) return;
    char* s = Convert(pS->pXlateHandle, *slot);
    if (s == nullptr) {
      ok = false;
      return;
    }
    done.emplace_back(slot, s);
  };
  for (uint32_t i = 0; lo->idx_names != nullptr && i < lo->idx_names_num; ++i)
    add(&lo->idx_names[i].name);
  for (uint32_t i = 0; HasEntries(lo) && i < lo->page_info_num; ++i) {
    ArcLargeObjectPageInfo* e = Entry(lo, i);
    if (d->UserDoc.PageIdentifiersAreValid) add(&e->page_id);
    for (uint32_t v = 0; e->val != nullptr && v < e->val_num; ++v) add(&e->val[v].value);
  }
  if (!ok) {
    // Only the new texts are released; the slots still point to the old ones, so the document
    // remains usable and a later call can try again.
    for (auto& [slot, s] : done) std::free(s);
    return false;
  }
  for (auto& [slot, s] : done) {
    // The old text is freed as its replacement goes in, so a pointer to it taken before the
    // translation is no longer valid.
    std::free(*slot);
    *slot = s;
  }
  // Set only after the swap. It keeps a second call from converting texts that are already in the
  // client's code page.
  d->AttributesHaveBeenXlated = 1;
  return true;
}

// Gives null once the index has passed the last name, which is how the name walk ends.
char* NameAt(_CommonServerInternalDoc* d) {
  ArcLargeObject* lo = d->pArcLargeObject;
  if (lo == nullptr || lo->idx_names == nullptr || d->CurrentAttributeIndex >= lo->idx_names_num)
    return nullptr;
  return lo->idx_names[d->CurrentAttributeIndex].name;
}

// Empty fields in the wanted node act as wildcards, except that an empty node name makes PrimaryId
// decide. A given node name takes precedence, and PrimaryId is then not compared at all.
bool NodeMatches(const CsvStorageNode& want, const ArcStorageSet& set, const ArcStorageNode& node,
                 bool compare_host) {
  if (want.SetName[0] != '\0' && std::strcmp(want.SetName, set.name) != 0) return false;
  if (want.NodeName[0] != '\0') {
    if (std::strcmp(want.NodeName, node.name) != 0) return false;
  } else if (want.PrimaryId != node.nid) {
    return false;
  }
  return !compare_host || want.HostName[0] == '\0' ||
         std::strcmp(want.HostName, node.hostname) == 0;
}

// Both ends are taken by reference so that the owner's list is empty afterwards. Each record owns
// its storage set, which is freed with it.
void FreeSetList(_CommonServerInternalStorageSet*& first, _CommonServerInternalStorageSet*& last) {
  while (first != nullptr) {
    _CommonServerInternalStorageSet* next = first->pNext;
    if (first->pArcStorageSet != nullptr) ArcCS_StorageSetFree(first->pArcStorageSet);
    delete first;
    first = next;
  }
  last = nullptr;
}

// The node-server callback of a storage-set request: nothing to add for any node.
void* StorageSetInfoCallback(void*, const char*, ArcConnectInfo*, int32_t) { return nullptr; }

}  // namespace

CsvNum CsvGetNumDocAttributes(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr && d->pArcLargeObject != nullptr ? d->pArcLargeObject->idx_names_num : 0;
}

char* CsvGetFirstDocAttribute(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return nullptr;
  // The name walk and the value walk share this index, so starting one of them moves the position
  // of the other.
  d->CurrentAttributeIndex = 0;
  if (d->pArcLargeObject == nullptr || d->pServer == nullptr) return nullptr;
  // Translation is put off until the names are first asked for, and a failure shows as null, just
  // like a document without names.
  if (!d->AttributesHaveBeenXlated && !Translate(d)) return nullptr;
  return NameAt(d);
}

char* CsvGetNextDocAttribute(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pArcLargeObject == nullptr) return nullptr;
  // With three names the index runs 0, 1, 2, 3 and then stays at 3, so further calls keep
  // returning null without running past the end.
  if (d->CurrentAttributeIndex >= d->pArcLargeObject->idx_names_num) return nullptr;
  ++d->CurrentAttributeIndex;
  return NameAt(d);
}

CsvDocAttributeValue* CsvGetNextDocAttributeValue(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pServer == nullptr || !HasEntries(d->pArcLargeObject)) return nullptr;
  ArcLargeObject* lo = d->pArcLargeObject;
  // The position is kept in the document between calls, so the search resumes just after the last
  // value returned. Moving to the next entry sets the value number back to -1, which makes the
  // inner loop start there at 0.
  for (; d->PageInfoNum < lo->page_info_num; ++d->PageInfoNum, d->CurrentValueNum = -1) {
    ArcLargeObjectPageInfo* e = Entry(lo, d->PageInfoNum);
    for (int32_t v = d->CurrentValueNum + 1; e->val != nullptr && v < e->val_num; ++v) {
      // An entry mixes values of several attributes. With ids 0, 1, 1 and attribute 1 wanted, two
      // successive calls stop at v = 1 and v = 2, and the third goes on to the next entry.
      if (e->val[v].id != d->CurrentAttributeIndex) continue;
      d->CurrentValueNum = v;
      // The result is a single record on the server, overwritten by the next call for any of its
      // documents, and pValue points to the document's own text. A caller that needs the record
      // longer must copy it.
      CsvDocAttributeValue& out = d->pServer->DocAttibuteValue;
      out.pValue = e->val[v].value;
      out.PageNumber = static_cast<int32_t>(e->page_num);
      out.Level = e->val[v].level;
      return &out;
    }
  }
  return nullptr;
}

CsvDocAttributeValue* CsvGetFirstDocAttributeValue(CsvDoc* pCsvDoc, const char* pAttribute) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || pAttribute == nullptr || d->pArcLargeObject == nullptr) return nullptr;
  ArcLargeObject* lo = d->pArcLargeObject;
  for (uint32_t i = 0; lo->idx_names != nullptr && i < lo->idx_names_num; ++i) {
    if (lo->idx_names[i].name == nullptr || std::strcmp(lo->idx_names[i].name, pAttribute) != 0)
      continue;
    // The position is set just before the first value of the first entry, and the next-value
    // function then does the search. All three fields must be set before that call.
    d->CurrentAttributeIndex = static_cast<uint8_t>(i);
    d->PageInfoNum = 0;
    d->CurrentValueNum = -1;
    return CsvGetNextDocAttributeValue(pCsvDoc);
  }
  return nullptr;
}

char* CsvGetPageIdentifierForPage(CsvDoc* pCsvDoc, CsvPageNum PageNumber) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || !d->UserDoc.PageIdentifiersAreValid) return nullptr;
  const ArcLargeObject* lo = d->pArcLargeObject;
  // The estimate needs a page within the document and entries to land on; computed in 64
  // bits, it then lies within the entries.
  if (!HasEntries(lo) || lo->pages == 0 || PageNumber < 1 ||
      static_cast<uint32_t>(PageNumber) > lo->pages)
    return nullptr;
  const uint32_t page = static_cast<uint32_t>(PageNumber);
  // Assumes entries spread evenly over the pages and starts near the target. With entries for
  // pages 1, 2, 5 and 6 of a 6-page document, page 5 gives 4 * 4 / 6 = 2, which is its entry at
  // once.
  int64_t i = static_cast<int64_t>(page - 1) * lo->page_info_num / lo->pages;
  if (i >= lo->page_info_num) i = lo->page_info_num - 1;
  const uint32_t at = Entry(lo, static_cast<uint32_t>(i))->page_num;
  if (at == page) return Entry(lo, static_cast<uint32_t>(i))->page_id;
  const int step = at > page ? -1 : 1;
  // The index is signed so that a backward walk can reach -1 and stop.
  for (i += step; i >= 0 && i < lo->page_info_num; i += step) {
    const ArcLargeObjectPageInfo* e = Entry(lo, static_cast<uint32_t>(i));
    if (e->page_num == page) return e->page_id;
    // Entries are in page order, so once the walk has passed the page there is no entry for it. In
    // the same example page 3 starts at index 1 (page 2), steps to page 5 and returns null.
    if (step < 0 ? e->page_num < page : e->page_num > page) return nullptr;
  }
  return nullptr;
}

CsvBool CsvGetAttributeAndValueForPage(CsvDoc* pCsvDoc, CsvPageNum PageNumber,
                                       char** ppAttributeName,
                                       CsvDocAttributeValue* pDocAttributeValue) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || !HasEntries(d->pArcLargeObject) || PageNumber < 1) return 0;
  const ArcLargeObject* lo = d->pArcLargeObject;
  const uint32_t page = static_cast<uint32_t>(PageNumber);
  // The entries are in page order: the last one starting at or before the page holds.
  const ArcLargeObjectPageInfo* found = nullptr;
  for (uint32_t i = 0; i < lo->page_info_num; ++i) {
    const ArcLargeObjectPageInfo* e = Entry(lo, i);
    if (e->page_num > page) break;
    found = e;
  }
  // A page before the first entry has no attribute in force. With entries at pages 1, 4 and 9,
  // page 6 takes the entry of page 4.
  if (found == nullptr || found->val_num == 0 || found->val == nullptr) return 0;
  // When several values start on the same page, the last one in the entry is reported.
  const ArcLargeObjectPageValue& v = found->val[found->val_num - 1];
  if (ppAttributeName != nullptr)
    *ppAttributeName =
        lo->idx_names != nullptr && v.id < lo->idx_names_num ? lo->idx_names[v.id].name : nullptr;
  if (pDocAttributeValue != nullptr) {
    pDocAttributeValue->pValue = v.value;
    pDocAttributeValue->Level = v.level;
    // This is the page where the value begins, which can be lower than the page asked for.
    pDocAttributeValue->PageNumber = static_cast<int32_t>(found->page_num);
  }
  return 1;
}

_CommonServerInternalStorageSet* AllocateStorageSet(_CommonServerInternalServer* pS,
                                                    ArcApplGroup* pApplGroup) {
  auto* rec = new (std::nothrow) _CommonServerInternalStorageSet();
  if (rec == nullptr) return nullptr;
  rec->UserStorageSet.Reserved = rec;
  // The record joins the server's list before the set is requested, so it stays there and is
  // returned even when the retrieval fails.
  rec->pPrev = pS->pStorageSetLast;
  (pS->pStorageSetLast != nullptr ? pS->pStorageSetLast->pNext : pS->pStorageSetFirst) = rec;
  pS->pStorageSetLast = rec;
  ++pS->NumStorageSets;
  // A group with sid 0 has no storage set, so nothing is requested and the record keeps a null
  // set.
  if (pApplGroup->sid != 0) {
    ArcStorageSet* set = nullptr;
    const ArcCS rc = ArcCS_StorageSetGetInfo(&pS->Server, pApplGroup->sid, pApplGroup->migr_srvr,
                                             StorageSetInfoCallback, &set);
    // A failure leaves the group without a set; the request layer then works without one.
    CsConvertReturnCode(pS, rc, ACTIVITY_STORAGE_SET_RETRIEVAL);
    if (rc == ARCCS_OKAY) {
      rec->pArcStorageSet = set;
    } else if (set != nullptr) {
      // A set handed out despite an error is not kept, so it is freed here.
      ArcCS_StorageSetFree(set);
    }
  }
  return rec;
}

_CommonServerInternalStorageSet* CsGetStorageSet(_CommonServerInternalServer* pS,
                                                 ArcApplGroup* pApplGroup) {
  if (pS == nullptr || pApplGroup == nullptr) return nullptr;
  // Records already fetched serve as a cache keyed by sid and migr_srvr together. For sid 0 a
  // record without a set matches; for any other sid such a record never does, so a group whose
  // retrieval failed is requested again.
  for (_CommonServerInternalStorageSet* r = pS->pStorageSetFirst; r != nullptr; r = r->pNext) {
    const ArcStorageSet* set = r->pArcStorageSet;
    if (pApplGroup->sid == 0 ? set == nullptr
                             : set != nullptr && set->sid == pApplGroup->sid &&
                                   set->migr_srvr == pApplGroup->migr_srvr)
      return r;
  }
  return AllocateStorageSet(pS, pApplGroup);
}

// Pointers obtained from CsGetStorageSet are invalid after this. Clearing the retrieved flag makes
// the next node completion query the server again.
void CsDestroyStorageSets(_CommonServerInternalServer* pS) {
  FreeSetList(pS->pStorageSetFirst, pS->pStorageSetLast);
  pS->NumStorageSets = 0;
  FreeSetList(pS->pStorageSetQueriedFirst, pS->pStorageSetQueriedLast);
  pS->StorageSetsRetrieved = 0;
}

int QueryStorageSetCallback(void* pServerVoid, ArcStorageSet* pArcStorageSet) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  auto* rec = new (std::nothrow) _CommonServerInternalStorageSet();
  if (rec == nullptr) return 1;
  rec->UserStorageSet.Reserved = rec;
  // The record takes over the set, which FreeSetList later frees.
  rec->pArcStorageSet = pArcStorageSet;
  rec->pPrev = pS->pStorageSetQueriedLast;
  (pS->pStorageSetQueriedLast != nullptr ? pS->pStorageSetQueriedLast->pNext
                                         : pS->pStorageSetQueriedFirst) = rec;
  pS->pStorageSetQueriedLast = rec;
  return 0;
}

CsvRtn CsvCompleteStorageNode(CsvServer* pCsvServer, CsvBool* pFound,
                              CsvStorageNode* pCsvStorageNode) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  // Cleared before any return, so a failed query and an unmatched node both read as not found. An
  // unmatched node still returns the code of a successful call.
  if (pFound != nullptr) *pFound = 0;
  if (pS == nullptr || pCsvStorageNode == nullptr) return rtn;
  if (!pS->StorageSetsRetrieved) {
    // A list left by an earlier, failed query goes first, so no set is listed twice.
    FreeSetList(pS->pStorageSetQueriedFirst, pS->pStorageSetQueriedLast);
    rtn = CsConvertReturnCode(pS, ArcCS_StorageSetQuery(&pS->Server, QueryStorageSetCallback),
                              ACTIVITY_STORAGE_SET_RETRIEVAL);
    if (rtn.RC != CSV_RC_OKAY) return rtn;
    // Set only after a complete query. The list then serves every later completion on this server
    // until CsDestroyStorageSets.
    pS->StorageSetsRetrieved = 1;
  }
  CsvStorageNode& want = *pCsvStorageNode;
  const ArcStorageSet* hit_set = nullptr;
  const ArcStorageNode* hit_node = nullptr;
  // The first pass honours a given host name and the second ignores it. A node known by name but
  // listed under another host is thus still found, and its HostName is then replaced by the listed
  // one.
  for (int pass = 0; pass < 2 && hit_node == nullptr; ++pass) {
    const bool compare_host = pass == 0;
    // Without a host name the first pass already ignored the host, so a second would only repeat
    // it.
    if (pass == 1 && want.HostName[0] == '\0') break;
    for (auto* r = pS->pStorageSetQueriedFirst; r != nullptr && hit_node == nullptr; r = r->pNext) {
      const ArcStorageSet* set = r->pArcStorageSet;
      if (set == nullptr || set->nodes == nullptr) continue;
      for (uint32_t n = 0; n < set->node_num; ++n) {
        if (NodeMatches(want, *set, set->nodes[n], compare_host)) {
          hit_set = set;
          hit_node = &set->nodes[n];
          break;
        }
      }
    }
  }
  if (hit_node == nullptr) return rtn;
  // All fields are overwritten from the match, including those the caller had filled in.
  CopyField(want.SetName, hit_set->name);
  CopyField(want.NodeName, hit_node->name);
  CopyField(want.HostName, hit_node->hostname);
  want.PrimaryId = hit_node->nid;
  want.SecondaryId = hit_node->sec_nid;
  if (pFound != nullptr) *pFound = 1;
  return rtn;
}

void CsvSetDataRetrievalOptions(CsvServer* pCsvServer, CsvDataOption Option, CsvBool Value) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  // Option is a bit mask: its bits are switched on or off while the other options keep their
  // state.
  if (Value) {
    pS->DataOptions |= Option;
  } else {
    pS->DataOptions &= ~Option;
  }
}

void CsvGetCompressionTypes(CsvDoc* pCsvDoc, char* pResCompression, char* pDocCompression) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr) return;
  if (pResCompression != nullptr) *pResCompression = d->ResHandle.comp_type;
  if (pDocCompression != nullptr) *pDocCompression = d->DocHandle.comp_type;
}

void CsvGetCompressionTypesForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, char* pResCompression,
                                  char* pDocCompression) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalHit* h = Priv(pCsvHit);
  // Without a document handle both outputs are left as the caller set them.
  if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr) return;
  const ArcDocHandle* hndl = h->pADoc->handle;
  // The value 0xFF is set first and remains when the hit has no resource, when server or
  // application group is absent, or when the request yields no handle.
  if (pResCompression != nullptr) {
    *pResCompression = static_cast<char>(0xFF);
    if (hndl->rid != 0 && pS != nullptr && h->pApplGroup != nullptr) {
      ArcResHandle* res = nullptr;
      ArcCS_ResHandleGetInfo(&pS->Server, h->pApplGroup->agid, h->pApplGroup->migr_srvr, hndl->rid,
                             &res);
      // The returned handle, not the return code, decides whether a type is reported.
      if (res != nullptr) *pResCompression = res->comp_type;
      ArcCS_ResHandleFree(res);
    }
  }
  if (pDocCompression != nullptr) *pDocCompression = hndl->comp_type;
}

void CsvGetRidForHit(CsvHit* pCsvHit, ArcRid* pRid) {
  _CommonServerInternalHit* h = Priv(pCsvHit);
  if (h == nullptr || pRid == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr) return;
  *pRid = h->pADoc->handle->rid;
}

// The storage set id comes from the hit's application group, whereas the resource id above comes
// from the document handle. Without a group the output is left untouched.
void CsvGetSidForHit(CsvHit* pCsvHit, ArcSid* pSid) {
  _CommonServerInternalHit* h = Priv(pCsvHit);
  if (h == nullptr || pSid == nullptr || h->pApplGroup == nullptr) return;
  *pSid = h->pApplGroup->sid;
}

void CsvIgnoreDocDuringHitTest(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d != nullptr) d->IgnoreDuringHitTest = 1;
}
