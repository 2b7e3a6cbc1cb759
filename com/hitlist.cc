// The hit lists of a folder, one per session that opened it: finding and making a list,
// destroying its hits and the lists themselves.
#include <new>

#include "arccs_docs.h"
#include "arcrecs_doc.h"
#include "vekcsv.h"

namespace {

// Division pointer i advances one hit on i + 1 of every 8 insertions; an insertion into a
// list of n hits reads column (n + 1) mod 8.
constexpr bool kShiftDivThisTime[CS_HIT_DIVS][8] = {
    {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 0, 1, 0},
    {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 1, 0, 1}, {1, 0, 1, 1, 1, 0, 1, 1},
    {1, 0, 1, 1, 1, 1, 1, 1},
};

// Lists up to this many hits are walked from the first hit.
constexpr int32_t kWalkFromFirst = 32;

// The group field that folder field `c` maps to in group `ag`, or 0xFFFF.
uint32_t MapOf(const ArcFolder* def, CsvNum ag, CsvNum c) {
  // Negative indexes are refused before the casts, since a cast would turn them into large
  // unsigned numbers. 0xFFFF tells callers that the field has no counterpart in the group.
  if (def == nullptr || def->appl_flds == nullptr || ag < 0 ||
      static_cast<uint32_t>(ag) >= def->appl_grp_num || c < 0 ||
      static_cast<uint32_t>(c) >= def->flds_num || def->appl_flds[ag] == nullptr) {
    return 0xFFFF;
  }
  return def->appl_flds[ag][c][0];
}

// The value of the hit's group field `map`, or null when the row has none.
const ArcField* ValueOf(const _CommonServerInternalHit* h, uint32_t map) {
  // The index is checked against the hit's own group, because a map value is meaningful only for
  // the group it was made for.
  if (!CsFieldIsUsed(map) || h->pADoc == nullptr || h->pADoc->flds == nullptr ||
      h->pApplGroup == nullptr || map >= h->pApplGroup->flds_num) {
    return nullptr;
  }
  return &h->pADoc->flds[map];
}

// A missing text compares equal to an empty one.
const char* Text(const ArcField* v) { return v != nullptr && v->str != nullptr ? v->str : ""; }

// Compares instead of subtracting, since the difference of two distant integers can overflow.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// -1, 0 or 1 for two values of a field of type `type`; 0 for types without an order.
int CompareValues(char type, const ArcField* a, const ArcField* b) {
  switch (type) {
    case 'B':
      return Order(a->b, b->b);
    case 'D':
      return Order(a->d, b->d);
    case 'I':
      return Order(a->i, b->i);
    case 'N':
      return Order(a->n, b->n);
    case 'S': {
      const int r = std::strcmp(Text(a), Text(b));
      // strcmp promises only a sign; reducing it to -1, 0 or 1 keeps one result range for all
      // types and lets the caller negate it.
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // Equal by default, so such a field never decides an order and the next criterion is asked.
    default:
      return 0;
  }
}

// Gives null when the chain ends before the steps are used up, and `h` itself for zero or negative
// steps.
_CommonServerInternalHit* Advance(_CommonServerInternalHit* h, int32_t steps) {
  while (h != nullptr && steps-- > 0) h = h->pNext;
  return h;
}

// Puts pointer i on the hit at place (i + 1) * n / 8, in one walk.
void DeriveDivisions(_CommonServerInternalHit* first, int32_t n, _CommonServerInternalHit** div,
                     int32_t* num) {
  _CommonServerInternalHit* h = first;
  int32_t at = 0;
  for (int i = 0; i < CS_HIT_DIVS; ++i) {
    // The product is made in 64 bits because 7 * n can exceed 32. For n = 10 the places are 1, 2,
    // 3, 5, 6, 7 and 8. Each is below n, so no pointer becomes null while the list has n hits.
    const int32_t want = static_cast<int32_t>((int64_t{i} + 1) * n / 8);
    h = Advance(h, want - at);
    at = want;
    div[i] = h;
    num[i] = at;
  }
}

// The application of a row: the group's first whose alias equals the row's application-id
// value, else the group's first.
ArcAppl* ApplOfRow(const _CommonServerInternalServer* pS, ArcApplGroup* ag, const ArcDoc* doc) {
  if (ag == nullptr || ag->appls == nullptr || ag->appl_num == 0) return nullptr;
  // An index outside the group's fields, negative ones included, means there is no identifier to
  // compare, and the first application is taken.
  const int32_t k = pS->ApplCritNum;
  // Only a text field holds an identifier to compare: a group that marks a number as its
  // application-id field would otherwise have that number read as a text's address.
  if (k >= 0 && static_cast<uint32_t>(k) < ag->flds_num && doc->flds != nullptr &&
      ag->flds[k].type == 'S') {
    const char* id = Text(&doc->flds[k]);
    for (uint32_t a = 0; a < ag->appl_num; ++a) {
      if (std::strcmp(Text(&ag->appls[a].alias), id) == 0) return &ag->appls[a];
    }
  }
  return &ag->appls[0];
}

// Fills the hit record in the row's extra bytes for the search context.
_CommonServerInternalHit* MakeHit(_CommonServerInternalServer* pS, ArcDoc* pADoc, ArcAppl* appl) {
  // The record shares the row's memory, so it lives exactly as long as the row and is never
  // deleted on its own.
  _CommonServerInternalHit* h = CsHitOfRow(pADoc);
  *h = _CommonServerInternalHit{};
  h->UserHit.pUserData = nullptr;
  h->UserHit.Reserved = h;
  // Group and index come from the session's callback state, not from the row. Whoever delivers a
  // row must set them first, as CsFlushLatestHits does for each candidate.
  h->Ag = pS->CallbackAg;
  h->pApplGroup = pS->pCallbackApplGroup;
  h->pAppl = appl;
  h->pADoc = pADoc;
  return h;
}

// Goes through the public cancel call with the session's own public record.
void CancelRequest(_CommonServerInternalServer* pS) { CsvCancelOperation(&pS->UserServer); }

}  // namespace

_CommonServerInternalHit* CsHitOfRow(ArcDoc* pADoc) {
  // The request layer puts the caller's extra bytes right behind the row record, at the
  // next multiple of 8.
  constexpr size_t kOffset = (sizeof(ArcDoc) + 7) & ~size_t{7};
  // Rounding up to 8 is enough only while the hit record needs no stricter alignment. As an
  // example of the rounding, a row record of 20 bytes would put the hit at offset 24.
  static_assert(alignof(_CommonServerInternalHit) <= 8);
  return reinterpret_cast<_CommonServerInternalHit*>(reinterpret_cast<char*>(pADoc) + kOffset);
}

// A folder can be open in several sessions, so its lists are told apart by the session pointer.
// Null means this session has no list here yet.
_CommonServerInternalHitInfo* CsFindHitInfo(_CommonServerInternalServer* pS,
                                            _CommonServerInternalFolder* pFolder) {
  for (auto* hi = pFolder->pHitInfoFirst; hi != nullptr; hi = hi->pNext) {
    if (hi->pServerVoid == pS) return hi;
  }
  return nullptr;
}

_CommonServerInternalHitInfo* CsAllocateHitInfo(_CommonServerInternalServer* pS,
                                                _CommonServerInternalFolder* pFolder) {
  // Calling this again is harmless: the existing list is returned, which keeps the chain at one
  // list per session.
  if (_CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, pFolder)) return hi;
  auto* hi = new (std::nothrow) _CommonServerInternalHitInfo();
  // Nothing has been linked yet, so a failed allocation leaves the folder as it was.
  if (hi == nullptr) return nullptr;
  hi->pServerVoid = pS;
  hi->pPrev = pFolder->pHitInfoLast;
  if (pFolder->pHitInfoLast != nullptr) {
    pFolder->pHitInfoLast->pNext = hi;
  } else {
    pFolder->pHitInfoFirst = hi;
  }
  pFolder->pHitInfoLast = hi;
  ++pFolder->NumHitInfos;
  return hi;
}

// Empties the session's list but keeps the list record, so that later searches can fill it again.
void CsDestroyHits(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder) {
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, pFolder);
  if (hi != nullptr) {
    _CommonServerInternalHit* hit = hi->pHitFirst;
    while (hit != nullptr) {
      // The hit lives in its row's memory: take the link before the row goes.
      _CommonServerInternalHit* next = hit->pNext;
      // The exit runs while the hit is still readable, because freeing the row takes the hit with
      // it.
      if (g_Csv.pHitDestructExit != nullptr) g_Csv.pHitDestructExit(&hit->UserHit);
      CsFreeArcDoc(hit->pApplGroup, hit->pADoc);
      hit = next;
    }
    // All pointers into the freed rows are cleared together, division pointers included.
    hi->pHitFirst = hi->pHitLast = nullptr;
    hi->NumHits = 0;
    for (int i = 0; i < CS_HIT_DIVS; ++i) {
      hi->pHitDiv[i] = nullptr;
      hi->HitNumDiv[i] = 0;
    }
    hi->DivValid = 0;
  }
  // Open documents of this folder outlive its hits. Their hit pointers would lead into freed rows,
  // so they are cleared even when the session has no list.
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
    if (d->pFolder == pFolder) d->pHit = nullptr;
  }
}

void CsDestroyHitInfo(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder) {
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, pFolder);
  if (hi == nullptr) return;
  // Must come before the delete, as it still works on the list record.
  CsFreeParkedHits(pS, hi);
  (hi->pPrev != nullptr ? hi->pPrev->pNext : pFolder->pHitInfoFirst) = hi->pNext;
  (hi->pNext != nullptr ? hi->pNext->pPrev : pFolder->pHitInfoLast) = hi->pPrev;
  --pFolder->NumHitInfos;
  delete hi;
}

// Each pass removes the head of the chain. The search by session starts at that same head and so
// finds it at once, which makes the loop end.
void DestroyHitInfos(_CommonServerInternalFolder* pFolder) {
  while (pFolder->pHitInfoFirst != nullptr) {
    CsDestroyHitInfo(static_cast<_CommonServerInternalServer*>(pFolder->pHitInfoFirst->pServerVoid),
                     pFolder);
  }
}

// Criteria are asked in order and the first that differs decides. A negative result places pHit1
// before pHit2; 0 means that no criterion separates them.
int32_t CsCompareHitsForSorting(_CommonServerInternalServer* pS, CsvFolder* pCsvFolder,
                                _CommonServerInternalHit* pHit1, _CommonServerInternalHit* pHit2,
                                CsvNum NumSortCrit, const CsvHitSort* pSortOrder) {
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  const ArcFolder* def = f != nullptr ? f->pArcFolder : nullptr;
  if (def == nullptr || pSortOrder == nullptr) return 0;
  for (CsvNum j = 0; j < NumSortCrit; ++j) {
    const CsvNum c = pSortOrder[j].CritNum;
    // A criterion that names no folder field is passed over instead of ending the comparison.
    if (c < 0 || static_cast<uint32_t>(c) >= def->flds_num) continue;
    const char type = static_cast<char>(def->flds[c].type);
    const uint32_t m1 = MapOf(def, pHit1->Ag, c), m2 = MapOf(def, pHit2->Ag, c);
    // A field that either group lacks cannot order the pair. Type 'G' may go on without a mapping,
    // since CsGetHitValue takes the group name from the hit itself.
    if ((!CsFieldIsUsed(m1) || !CsFieldIsUsed(m2)) && type != 'G') continue;
    int r = 0;
    if (c < pCsvFolder->NumCrit && pCsvFolder->Crit[c].Type == 'C') {
      // Choices sort by the texts shown, not by the stored values.
      vek::com::CopyField(pS->Misc, CsGetHitValue(pS, f, pHit1, c, 0));
      // Both calls answer in the same session buffer, so the first text had to be copied to Misc;
      // without that the second text would be compared with itself.
      r = std::strcmp(pS->Misc, CsGetHitValue(pS, f, pHit2, c, 0));
      r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    } else {
      const ArcField* v1 = ValueOf(pHit1, m1);
      const ArcField* v2 = ValueOf(pHit2, m2);
      if (v1 == nullptr || v2 == nullptr) continue;
      r = CompareValues(type, v1, v2);
    }
    // Descending order only swaps the sign: values 3 and 5 give -1 ascending and 1 descending.
    if (r != 0) return pSortOrder[j].Ascending ? r : -r;
  }
  return 0;
}

// Without a session or either hit the answer is 0, the same as for equal hits.
int32_t CsvCompareHitsForSorting(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit1,
                                 CsvHit* pCsvHit2, CsvNum NumSortCrit, CsvHitSort* pSortOrder) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalHit* h1 = vek::com::Priv(pCsvHit1);
  _CommonServerInternalHit* h2 = vek::com::Priv(pCsvHit2);
  if (pS == nullptr || h1 == nullptr || h2 == nullptr) return 0;
  return CsCompareHitsForSorting(pS, pCsvFolder, h1, h2, NumSortCrit, pSortOrder);
}

// Links one hit into a list and returns its place, counted from 0. The list is passed piece by
// piece, so the same code serves a folder's list and the temporary one in CsvSortHits. NumHits is
// the count before the insertion, and raising it is left to the caller.
int32_t CsAddToHitlist(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                       _CommonServerInternalHit* pHitNew, _CommonServerInternalHit** ppHitFirst,
                       _CommonServerInternalHit** ppHitLast, _CommonServerInternalHit** ppHitDiv,
                       int32_t* pHitNumDiv, CsvBool* pDivValid, int32_t NumHits, CsvNum NumSortCrit,
                       const CsvHitSort* pSortOrder) {
  CsvFolder* cf = pFolder->pCsvFolder;
  auto cmp = [&](_CommonServerInternalHit* other) {
    return CsCompareHitsForSorting(pS, cf, pHitNew, other, NumSortCrit, pSortOrder);
  };
  // Without criteria, or into an empty list, the hit is simply appended.
  const bool sorted = NumSortCrit > 0 && *ppHitFirst != nullptr;
  // Pointers left behind by any other change may name hits that are gone or out of place.
  if (sorted && !*pDivValid) DeriveDivisions(*ppHitFirst, NumHits, ppHitDiv, pHitNumDiv);

  // `cur` will be the hit that the new one goes in front of; null means the end of the list.
  _CommonServerInternalHit* cur = nullptr;
  _CommonServerInternalHit* prev = nullptr;
  int32_t p = NumHits;
  if (sorted) {
    // The value -2 stands for the last hit.
    int start = -1;  // -1: the first hit; else the division pointer
    if (NumHits > kWalkFromFirst) {
      // Rows that arrive already in order end here after one comparison, with no search through
      // the divisions.
      if (cmp(*ppHitLast) >= 0) {
        start = -2;
      } else if (cmp(ppHitDiv[3]) < 0) {
        // The seven pointers are searched by halves, three comparisons in all. With 80 hits they
        // stand at 10, 20 and so on to 70. A hit that belongs at 45 is not before 40, but before
        // 60 and before 50, so the walk starts at 40.
        if (cmp(ppHitDiv[1]) < 0) {
          start = cmp(ppHitDiv[0]) < 0 ? -1 : 0;
        } else {
          start = cmp(ppHitDiv[2]) < 0 ? 1 : 2;
        }
      } else if (cmp(ppHitDiv[5]) < 0) {
        start = cmp(ppHitDiv[4]) < 0 ? 3 : 4;
      } else {
        start = cmp(ppHitDiv[6]) < 0 ? 5 : 6;
      }
    }
    if (start == -1) {
      cur = *ppHitFirst;
      p = 0;
    } else if (start == -2) {
      cur = *ppHitLast;
      p = NumHits - 1;
    } else {
      cur = ppHitDiv[start];
      p = pHitNumDiv[start];
    }
    // Needed when the walk stops at once, as it does for a hit that goes in front of the first.
    prev = cur->pPrev;
    // Passing equal hits as well puts the new one behind them, so hits with equal keys stay in the
    // order they were added.
    while (cur != nullptr && cmp(cur) >= 0) {
      prev = cur;
      cur = cur->pNext;
      ++p;
    }
  }
  if (cur != nullptr) {
    pHitNew->pPrev = prev;
    pHitNew->pNext = cur;
    (prev != nullptr ? prev->pNext : *ppHitFirst) = pHitNew;
    cur->pPrev = pHitNew;
  } else {
    // Set for both ways to get here: a plain append and a sorted walk that ran off the end.
    p = NumHits;
    if (*ppHitLast != nullptr) {
      (*ppHitLast)->pNext = pHitNew;
    } else {
      *ppHitFirst = pHitNew;
    }
    // Reads the old last hit, so it must run before the last pointer is moved to the new one.
    pHitNew->pPrev = *ppHitLast;
    pHitNew->pNext = nullptr;
    *ppHitLast = pHitNew;
  }

  if (NumSortCrit <= 0) {
    *pDivValid = 0;
  } else if (!sorted) {
    // In a list of one hit every division place, (i + 1) * 1 / 8, is 0, so all pointers name that
    // hit.
    for (int i = 0; i < CS_HIT_DIVS; ++i) {
      ppHitDiv[i] = pHitNew;
      pHitNumDiv[i] = 0;
    }
    *pDivValid = 1;
  } else {
    // This runs after the links are made, because the steps below may have to land on the new hit.
    // The column follows the new count: going from 10 to 11 hits reads column 3, where pointer 2
    // moves from place 3 to 4 and pointer 0 stays at place 1.
    const int k = (NumHits + 1) % 8;
    for (int i = 0; i < CS_HIT_DIVS; ++i) {
      const bool shift = kShiftDivThisTime[i][k];
      // The pointer's hit has itself moved one place on. If the pointer should advance, only its
      // number changes; if not, it steps back one hit to keep its place.
      if (pHitNumDiv[i] >= p) {
        if (shift) {
          ++pHitNumDiv[i];
        } else {
          ppHitDiv[i] = ppHitDiv[i]->pPrev;
        }
      } else if (shift) {
        // The insertion was behind this pointer, so its hit kept its place and an advance is a
        // real step forward.
        ppHitDiv[i] = ppHitDiv[i]->pNext;
        ++pHitNumDiv[i];
      }
    }
    *pDivValid = 1;
  }
  return p;
}

// Returns 0 when the row has become part of the list and 1 when it was not taken.
// CsFlushLatestHits relies on this to decide whether to free the row.
int DocQueryCallback(void* pServerVoid, ArcDoc* pADoc) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  _CommonServerInternalFolder* f = pS->pFolderCallback;
  if (f == nullptr || f->pArcFolder == nullptr || pADoc == nullptr) return 1;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  if (hi == nullptr) return 1;
  // The check runs through the whole list for each new row, so its cost grows with the hits
  // already there.
  if (pS->AppendToHitlist && g_Csv.SuppressDuplicatesOnFolderSearchAppend) {
    for (_CommonServerInternalHit* h = hi->pHitFirst; h != nullptr; h = h->pNext) {
      if (ArcCS_DocCmp(h->pApplGroup, h->pADoc, pS->pCallbackApplGroup, pADoc) == 0) return 1;
    }
  }
  const int32_t max_hits = f->pArcFolder->id_info.hits;
  // A negative limit means none. With a limit of 100 the hundredth row is still added, and the
  // next one cancels the request and sets MaxHitsExceeded.
  if (max_hits >= 0 && hi->NumHits >= max_hits) {
    CancelRequest(pS);
    pS->MaxHitsExceeded = 1;
    return 1;
  }
  ArcAppl* appl = ApplOfRow(pS, pS->pCallbackApplGroup, pADoc);
  // Decided before MakeHit, so a refused row has nothing written to its extra bytes.
  if (!g_Csv.IncludeDocTypeNoneOnFolderSearch && appl != nullptr && appl->doc_type == 'N') {
    return 1;
  }
  _CommonServerInternalHit* h = MakeHit(pS, pADoc, appl);
  CsvFolder* cf = f->pCsvFolder;
  // Otherwise zero criteria are passed, rows are appended in the order of arrival and the division
  // pointers are marked invalid.
  const bool sort = g_Csv.HitlistSortDuringSearchSupported && cf != nullptr;
  const int32_t at = CsAddToHitlist(pS, f, h, &hi->pHitFirst, &hi->pHitLast, hi->pHitDiv,
                                    hi->HitNumDiv, &hi->DivValid, hi->NumHits,
                                    sort ? cf->NumSortCrit : 0, sort ? cf->SortOrder : nullptr);
  // Counted only after the insertion, which needs the old number, and before the callback, which
  // is told the new one.
  ++hi->NumHits;
  ++pS->NumAppendedHits;
  auto cb = reinterpret_cast<CsvSearchFolderCB>(pS->pSearchFolderCallback);
  // A zero from the callback stops the request, but the row just added stays in the list and 0 is
  // still returned.
  if (cb != nullptr && !cb(cf, &h->UserHit, hi->NumHits, pS->NumAppendedHits, at)) {
    CancelRequest(pS);
  }
  return 0;
}

// Keeps one candidate per document in a chain on the session. Nothing reaches the hit list until
// CsFlushLatestHits hands the survivors to DocQueryCallback. The return value follows the same
// rule: 0 means the row was kept.
int LatestDocQueryCallback(void* pServerVoid, ArcDoc* pADoc) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  _CommonServerInternalFolder* f = pS->pFolderCallback;
  if (f == nullptr || f->pArcFolder == nullptr || pADoc == nullptr) return 1;
  const ArcFolder* def = f->pArcFolder;
  const CsvNum latest = pS->LatestCritNum;
  // A temporary hit lets ValueOf read the new row in the same way as the stored candidates.
  _CommonServerInternalHit probe{};
  probe.Ag = pS->CallbackAg;
  probe.pApplGroup = pS->pCallbackApplGroup;
  probe.pADoc = pADoc;
  // The criteria decide which rows are one document; folder fields past the last criterion
  // have none.
  uint32_t num_crit = def->flds_num;
  if (f->pCsvFolder != nullptr && f->pCsvFolder->NumCrit >= 0 &&
      static_cast<uint32_t>(f->pCsvFolder->NumCrit) < num_crit)
    num_crit = static_cast<uint32_t>(f->pCsvFolder->NumCrit);
  for (_CommonServerInternalHit* e = pS->pHitLatestFirst; e != nullptr; e = e->pNext) {
    // Rows of different groups never replace each other.
    if (e->pApplGroup != probe.pApplGroup) continue;
    bool twin = true;
    for (uint32_t c = 0; twin && c < num_crit; ++c) {
      // The deciding field is expected to differ between versions, so it takes no part in telling
      // documents apart.
      if (static_cast<CsvNum>(c) == latest) continue;
      const uint32_t m = MapOf(def, probe.Ag, static_cast<CsvNum>(c));
      const ArcField* a = ValueOf(e, m);
      const ArcField* b = ValueOf(&probe, m);
      // A field without a value on either side does not count as a difference.
      if (a == nullptr || b == nullptr) continue;
      twin = CompareValues(static_cast<char>(def->flds[c].type), a, b) == 0;
    }
    if (!twin) continue;
    const uint32_t m = MapOf(def, probe.Ag, latest);
    const ArcField* old_v = ValueOf(e, m);
    const ArcField* new_v = ValueOf(&probe, m);
    // With nothing to compare, the candidate that came first stays.
    if (old_v == nullptr || new_v == nullptr) return 1;
    const char type = static_cast<char>(def->flds[latest].type);
    // Only whole-number fields can replace a candidate, and only with a greater value. Against a
    // stored 100, a new 200 wins; a second 200 is turned away.
    if ((type == 'B' || type == 'I' || type == 'N') && CompareValues(type, new_v, old_v) > 0) {
      // The entry keeps its place and takes the newer row.
      CsFreeArcDoc(e->pApplGroup, e->pADoc);
      e->pADoc = pADoc;
      return 0;
    }
    return 1;
  }
  // Unlike the record MakeHit fills, this one has its own memory, so it survives when its row is
  // exchanged for a newer one.
  auto* e = new (std::nothrow) _CommonServerInternalHit();
  if (e == nullptr) {
    // Without room for the candidate the answer would be incomplete: end the request.
    CancelRequest(pS);
    return 1;
  }
  e->Ag = probe.Ag;
  e->pApplGroup = probe.pApplGroup;
  e->pADoc = pADoc;
  // Candidates of several groups wait in one chain, so each carries its own application-id index
  // for the flush. A negative index survives the trip through the unsigned field.
  e->UserHit.ReservedLong = static_cast<uint32_t>(pS->ApplCritNum);
  e->pPrev = pS->pHitLatestLast;
  (pS->pHitLatestLast != nullptr ? pS->pHitLatestLast->pNext : pS->pHitLatestFirst) = e;
  pS->pHitLatestLast = e;
  return 0;
}

// With `deliver` false the candidates and their rows are only freed.
void CsFlushLatestHits(_CommonServerInternalServer* pS, bool deliver) {
  const int32_t appl_crit = pS->ApplCritNum;
  ArcApplGroup* group = pS->pCallbackApplGroup;
  const int32_t ag = pS->CallbackAg;
  _CommonServerInternalHit* e = pS->pHitLatestFirst;
  // The chain is taken off the session first, so the session holds no pointer to entries that are
  // deleted below.
  pS->pHitLatestFirst = pS->pHitLatestLast = nullptr;
  while (e != nullptr) {
    _CommonServerInternalHit* next = e->pNext;
    bool kept = false;
    if (deliver) {
      // DocQueryCallback reads these three from the session, so each candidate's own group state
      // is put back before its row is delivered.
      pS->ApplCritNum = static_cast<int32_t>(e->UserHit.ReservedLong);
      pS->pCallbackApplGroup = e->pApplGroup;
      pS->CallbackAg = e->Ag;
      kept = DocQueryCallback(pS, e->pADoc) == 0;
    }
    // A row that was kept now belongs to the hit list; any other has no owner left. The candidate
    // record goes in both cases, as the list uses the record inside the row.
    if (!kept) CsFreeArcDoc(e->pApplGroup, e->pADoc);
    delete e;
    e = next;
  }
  // The caller finds the session's callback state as it was before the flush.
  pS->ApplCritNum = appl_crit;
  pS->pCallbackApplGroup = group;
  pS->CallbackAg = ag;
}

// Puts a row at a place chosen by the caller, with no regard to sort order, limit or duplicates.
// Null means that the row was not inserted.
CsvHit* InsertDocIntoHitlist(void* pServerVoid, ArcDoc* pADoc, CsvNum hit_location) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  _CommonServerInternalFolder* f = pS->pFolderCallback;
  if (f == nullptr || pADoc == nullptr) return nullptr;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  if (hi == nullptr) return nullptr;
  _CommonServerInternalHit* h = MakeHit(pS, pADoc, ApplOfRow(pS, pS->pCallbackApplGroup, pADoc));
  // The end is recognised by the count, which saves a walk through the whole list. A place beyond
  // the end also gives null and appends.
  _CommonServerInternalHit* at =
      hit_location == hi->NumHits ? nullptr : Advance(hi->pHitFirst, hit_location);
  h->pNext = at;
  // The previous hit must be read from `at` before the back link of `at` is changed below.
  h->pPrev = at != nullptr ? at->pPrev : hi->pHitLast;
  (h->pPrev != nullptr ? h->pPrev->pNext : hi->pHitFirst) = h;
  (at != nullptr ? at->pPrev : hi->pHitLast) = h;
  ++hi->NumHits;
  ++pS->NumAppendedHits;
  // The division pointers were not moved along with this insertion, so the next sorted one has to
  // derive them again.
  hi->DivValid = 0;
  return &h->UserHit;
}

// Frees the row together with the hit record in its extra bytes, so no hit pointer to that row may
// be used afterwards.
void CsFreeArcDoc(ArcApplGroup* pApplGroup, ArcDoc* pADoc) { ArcCS_DocFree(pApplGroup, pADoc); }

// A missing session, folder or list counts as no hits.
CsvNum CsvGetNumHits(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr) return 0;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  return hi != nullptr ? hi->NumHits : 0;
}

namespace {
// An empty list is reported as null too, so callers need no separate test for it.
_CommonServerInternalHitInfo* ListOf(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr) return nullptr;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  return hi != nullptr && hi->NumHits > 0 ? hi : nullptr;
}
CsvHit* Public(_CommonServerInternalHit* h) { return h != nullptr ? &h->UserHit : nullptr; }
}  // namespace

CsvHit* CsvGetFirstHit(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalHitInfo* hi = ListOf(pCsvServer, pCsvFolder);
  return hi != nullptr ? Public(hi->pHitFirst) : nullptr;
}

CsvHit* CsvGetLastHit(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalHitInfo* hi = ListOf(pCsvServer, pCsvFolder);
  return hi != nullptr ? Public(hi->pHitLast) : nullptr;
}

// Follows the link directly, without session or folder; null marks the end of the list.
CsvHit* CsvGetNextHit(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  return h != nullptr ? Public(h->pNext) : nullptr;
}

CsvHit* CsvGetPrevHit(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = vek::com::Priv(pCsvHit);
  return h != nullptr ? Public(h->pPrev) : nullptr;
}

// Sorts by moving the hits one at a time from the old chain into a new sorted one. No hit is
// copied, so pointers held by callers stay good, and equal hits keep their relative order.
void CsvSortHits(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvNum NumSortCrit,
                 CsvHitSort* pSortOrder, CsvSortStatusCB SortStatusCBFunc, CsvYieldCB YieldCBFunc) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr) return;
  _CommonServerInternalHitInfo* hi = CsFindHitInfo(pS, f);
  if (hi == nullptr) return;
  // Cleared before the loop, which tests it on each pass and so notices a cancel that is set
  // during a callback.
  pS->HitlistSortCancelled = 0;
  pS->HitlistSortInProgress = 1;
  _CommonServerInternalHit *first = nullptr, *last = nullptr;
  _CommonServerInternalHit* div[CS_HIT_DIVS] = {};
  int32_t num[CS_HIT_DIVS] = {};
  CsvBool valid = 0;
  int32_t moved = 0;
  _CommonServerInternalHit* h = hi->pHitFirst;
  while (h != nullptr && !pS->HitlistSortCancelled) {
    if (SortStatusCBFunc != nullptr && !SortStatusCBFunc(pCsvFolder, hi->NumHits, moved)) break;
    // The insertion overwrites the hit's links, so the way to the rest of the old chain is saved
    // first.
    _CommonServerInternalHit* next = h->pNext;
    // `moved` is the length of the new chain so far, which is the count that the division places
    // depend on.
    CsAddToHitlist(pS, f, h, &first, &last, div, num, &valid, moved, NumSortCrit, pSortOrder);
    ++moved;
    if (YieldCBFunc != nullptr) YieldCBFunc();
    h = next;
  }
  pS->HitlistSortInProgress = 0;
  // No link has been touched yet, so the old list still stands; this also covers an empty list.
  if (moved == 0) return;
  hi->pHitFirst = first;
  // The sort stopped early, so the untouched rest is joined on behind. Stopped after 40 of 100
  // hits, the list holds 40 sorted hits and then the other 60 in their old order.
  if (h != nullptr) {
    last->pNext = h;
    // Its old back link names a hit that may now stand anywhere in the sorted part.
    h->pPrev = last;
  } else {
    hi->pHitLast = last;
  }
  // The pointers kept in the list record still describe the old order; those built here were
  // local.
  hi->DivValid = 0;
}

// Two missing hits count as equal, one missing hit as different.
int32_t CsvCompareHits(CsvHit* pCsvHit1, CsvHit* pCsvHit2) {
  _CommonServerInternalHit* h1 = vek::com::Priv(pCsvHit1);
  _CommonServerInternalHit* h2 = vek::com::Priv(pCsvHit2);
  if (h1 == nullptr || h2 == nullptr) return h1 == h2 ? 0 : 1;
  return ArcCS_DocCmp(h1->pApplGroup, h1->pADoc, h2->pApplGroup, h2->pADoc);
}

// Compares the document handles, not the field values. Nonzero means the same document, the
// reverse of CsvCompareHits, where 0 means equal.
CsvBool CsvHitsAreForSameDoc(CsvHit* pCsvHit1, CsvHit* pCsvHit2) {
  _CommonServerInternalHit* h1 = vek::com::Priv(pCsvHit1);
  _CommonServerInternalHit* h2 = vek::com::Priv(pCsvHit2);
  if (h1 == nullptr || h2 == nullptr || h1->pADoc == nullptr || h2->pADoc == nullptr) return 0;
  return ArcCS_DocHandleCmp(h1->pApplGroup, h1->pADoc->handle, h2->pApplGroup, h2->pADoc->handle) ==
         0;
}

// The session's list record stays in the folder, only empty, and every hit pointer the caller got
// from it becomes invalid.
void CsvDestroyAllHits(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  _CommonServerInternalFolder* f = vek::com::Priv(pCsvFolder);
  if (pS != nullptr && f != nullptr) CsDestroyHits(pS, f);
}
