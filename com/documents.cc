// Open documents: the record of each document a session opened for a hit, fetching its data
// (and a large object's description at the head of the stream) into the caller's callback,
// further segments of a large object, the fixed-view description of line data, and closing.
#include <cstdlib>
#include <cstring>
#include <new>

#include "arccs_docs.h"
#include "arcos_scoped.h"
#include "arcparms.h"
#include "vekcsv.h"

namespace {

using vek::com::CopyField;
using vek::com::Priv;

// The application's document type letter gives the document's type and viewer type.
struct TypeRow {
  // appl is what TypeOf searches for; type and viewer are the two letters CsvOpenDoc stores in the
  // caller's document.
  char appl, type, viewer;
};
// Many letters stand for themselves, but some change: an application type 'J' gives document type
// 'F' with viewer 'A', and 'R' gives 'P' with viewer 'P'.
constexpr TypeRow kTypes[] = {
    {'A', 'A', 'A'}, {'B', 'B', 'A'}, {'E', 'E', 'L'}, {'G', 'G', 'A'}, {'J', 'F', 'A'},
    {'L', 'L', 'L'}, {'M', 'M', 'N'}, {'O', 'O', 'O'}, {'P', 'X', 'A'}, {'Q', 'Q', 'A'},
    {'R', 'P', 'P'}, {'S', 'S', 'L'}, {'T', 'T', 'A'}, {'U', 'U', 'N'}, {'X', 'C', 'A'},
};

// Returns the row by value. A letter without a row does not fail the open: the document gets 'N'
// for both its type and its viewer.
TypeRow TypeOf(ArcDocType doc_type) {
  for (const TypeRow& r : kTypes) {
    if (static_cast<ArcDocType>(r.appl) == doc_type) return r;
  }
  return {0, 'N', 'N'};
}

// Finds an already open document by comparing application group and document handle, not the
// address of the hit, so two hit records for the same stored document lead to the same answer.
// With several matches the one opened first wins, as the list is in opening order.
_CommonServerInternalDoc* FindForHit(_CommonServerInternalServer* pS,
                                     _CommonServerInternalHit* pHit) {
  if (pS == nullptr || pHit == nullptr || pHit->pADoc == nullptr) return nullptr;
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
    // A record flagged this way stays in the list and is still closed with it, but it can't be
    // found through a hit, and its notes and description are not offered for sharing here.
    if (d->IgnoreDuringHitTest) continue;
    if (ArcCS_DocHandleCmp(d->pApplGroup, &d->DocHandle, pHit->pApplGroup, pHit->pADoc->handle) ==
        0)
      return d;
  }
  return nullptr;
}

// Compares addresses and reads nothing through doc.
bool InDocList(_CommonServerInternalServer* pS, const _CommonServerInternalDoc* doc) {
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
    if (d == doc) return true;
  }
  return false;
}

// Only fields of type 'S' own a separate string; the other values sit in the array itself. The
// types come from the application group, so the group record must still be alive when this runs. A
// half-filled array is fine too, because its untouched entries are null and free accepts null.
void FreeFieldValues(_CommonServerInternalDoc* d) {
  if (d->ADoc.flds == nullptr) return;
  const ArcApplGroup* ag = d->pApplGroup;
  for (uint32_t i = 0; ag != nullptr && i < ag->flds_num; ++i) {
    if (ag->flds[i].type == 'S') std::free(d->ADoc.flds[i].str);
  }
  delete[] d->ADoc.flds;
  d->ADoc.flds = nullptr;
}

// The document record for a hit, appended to the session's list; null without memory.
_CommonServerInternalDoc* AllocateDoc(_CommonServerInternalServer* pS,
                                      _CommonServerInternalFolder* pFolder,
                                      _CommonServerInternalHit* pHit) {
  // The copy is built unlinked and joins the session's list as the last step, so a failure on the
  // way has no list to repair.
  auto* d = new (std::nothrow) _CommonServerInternalDoc();
  if (d == nullptr) return nullptr;
  d->pHit = pHit;
  d->Ag = pHit->Ag;
  d->pApplGroup = pHit->pApplGroup;
  d->pAppl = pHit->pAppl;
  d->pFolder = pFolder;
  d->pServer = pS;
  // This copies the hit's pointers as well. They are replaced or cleared at once, since the
  // cleanup below would otherwise free strings that belong to the hit.
  d->ADoc = *pHit->pADoc;
  d->ADoc.flds = nullptr;
  if (pHit->pADoc->handle != nullptr) d->DocHandle = *pHit->pADoc->handle;
  // Cleared before the duplicate is made: if strdup fails, the cleanup frees null and not the
  // hit's text.
  d->DocHandle.extra_info = nullptr;
  // The description points at the handle inside this same record, so CsvGetDocSegment can pass
  // ADoc to a request without going back to the hit.
  d->ADoc.handle = &d->DocHandle;
  bool ok = true;
  if (pHit->pADoc->handle != nullptr && pHit->pADoc->handle->extra_info != nullptr) {
    d->DocHandle.extra_info = strdup(pHit->pADoc->handle->extra_info);
    ok = d->DocHandle.extra_info != nullptr;
  }
  const ArcApplGroup* ag = d->pApplGroup;
  if (ok && ag != nullptr && ag->flds_num > 0) {
    // The trailing parentheses zero the array, which FreeFieldValues relies on when the copy loop
    // stops early.
    d->ADoc.flds = new (std::nothrow) ArcField[ag->flds_num]();
    ok = d->ADoc.flds != nullptr;
    // ok is part of the condition, so the first failed strdup ends the loop. The hit must carry
    // one value for each field of the group.
    for (uint32_t i = 0; ok && i < ag->flds_num; ++i) {
      const ArcField& src = pHit->pADoc->flds[i];
      if (ag->flds[i].type == 'S') {
        // A null string in the hit stays null in the copy and does not count as a failure.
        if (src.str != nullptr) {
          d->ADoc.flds[i].str = strdup(src.str);
          ok = d->ADoc.flds[i].str != nullptr;
        }
      } else {
        d->ADoc.flds[i] = src;
      }
    }
  }
  if (ok) {
    // The new record is not linked yet, so the search can't return it. A second document for the
    // same hit shares the note information of the first, so both show one set of notes;
    // CsvCloseDoc frees that set with its last user.
    if (_CommonServerInternalDoc* other = FindForHit(pS, pHit)) {
      d->pNoteInfo = other->pNoteInfo;
      d->DocHandle.annot = other->DocHandle.annot;
    } else {
      d->pNoteInfo = new (std::nothrow) _CommonServerInternalNoteInfo();
      ok = d->pNoteInfo != nullptr;
    }
  }
  if (!ok) {
    // pNoteInfo needs no release here: it is set in the last step that can fail, and when that
    // step fails it is null.
    FreeFieldValues(d);
    std::free(d->DocHandle.extra_info);
    delete d;
    return nullptr;
  }
  d->UserDoc.pUserData = nullptr;
  // The caller holds just the CsvDoc; Reserved leads from it back to the internal record.
  d->UserDoc.Reserved = d;
  // Appends at the tail. In an empty list pDocLast is null and the new record becomes pDocFirst as
  // well.
  d->pPrev = pS->pDocLast;
  (pS->pDocLast != nullptr ? pS->pDocLast->pNext : pS->pDocFirst) = d;
  pS->pDocLast = d;
  ++pS->NumDocs;
  return d;
}

// The decimal number right after the first `flag` of `cmd`, 0 without one.
int32_t NumberAfter(const char* cmd, const char* flag) {
  // For "-c12 -l8", the flag "-c" gives 12 and "-l" gives 8. strtol skips blanks after the flag
  // and stops at the first character that is no digit; with no digits at all it gives 0.
  const char* p = std::strstr(cmd, flag);
  if (p == nullptr) return 0;
  return static_cast<int32_t>(std::strtol(p + std::strlen(flag), nullptr, 10));
}

// A getter's text copied into a field of `width` bytes, then freed.
void TakeText(char* dst, size_t width, char* text) {
  // The copy has to come first, because text is released on the next line; the caller must not use
  // it afterwards.
  CopyField(dst, width, text);
  std::free(text);
}

// Translates the application's fixed-view text into the caller's fields, one getter per parameter.
// The second half links the line data fields to the folder's search criteria, so that a viewer can
// start with a find on the value that was searched for.
void BuildPhysicalView(_CommonServerInternalDoc* d, const char* fv) {
  CsvDoc& u = d->UserDoc;
  u.pLDFields = nullptr;
  u.DoInitialFindIfAutoview = 0;
  u.PaperWidth = ParmsGetPaperWidth(fv);
  u.PaperLength = ParmsGetPaperLength(fv);
  // There is no default case: a value not listed leaves the field as the new record had it. The
  // same holds for the orientation, carriage control and record format below, while PrMode falls
  // back to 'N'.
  switch (ParmsGetPages(fv)) {
    case PAGES_ALL:
      u.DefPagesToPrint = 'A';
      break;
    case PAGES_CURRENT:
      u.DefPagesToPrint = 'C';
      break;
    case PAGES_SELECTED:
      u.DefPagesToPrint = 'S';
      break;
  }
  switch (ParmsGetOrient(fv)) {
    case ORIENT_0:
      u.Rotation = '0';
      break;
    case ORIENT_90:
      u.Rotation = '9';
      break;
    case ORIENT_180:
      u.Rotation = '1';
      break;
    case ORIENT_270:
      u.Rotation = '2';
      break;
  }
  switch (ParmsGetPrMode(fv)) {
    case PRMODE_SOSI1:
      u.PrMode = '1';
      break;
    case PRMODE_SOSI2:
      u.PrMode = '2';
      break;
    case PRMODE_SOSI3:
      u.PrMode = '3';
      break;
    default:
      u.PrMode = 'N';
      break;
  }
  TakeText(u.PrintOptions, sizeof u.PrintOptions, ParmsGetPrintOptions(fv));
  switch (ParmsGetCCType(fv)) {
    case CCTYPE_NONE:
      u.CarriageControl = 'N';
      break;
    case CCTYPE_ANSI:
      u.CarriageControl = 'A';
      break;
    case CCTYPE_MACHINE:
      u.CarriageControl = 'M';
      break;
  }
  u.TrcPresent = ParmsGetTrcPresent(fv);
  switch (ParmsGetRecFm(fv)) {
    case RECFM_FIXED:
      u.RecordFormat = 'F';
      break;
    case RECFM_VARIABLE:
      u.RecordFormat = 'V';
      break;
    case RECFM_STREAM:
      u.RecordFormat = 'S';
      break;
  }
  u.RecordLen = ParmsGetLrecl(fv);
  TakeText(u.RecordDelimiter, sizeof u.RecordDelimiter, ParmsGetRecordDelimiter(fv));
  u.Codepage = ParmsGetCodepage(fv);
  u.PageBreakLinecount = ParmsGetLinecount(fv);
  // Both stay 0 when the view has no conversion command or the command lacks the flag.
  u.AfpToLineCharsPerInch = 0;
  u.AfpToLineLinesPerInch = 0;
  if (char* cmd = ParmsGetAfpToLineCommand(fv)) {
    u.AfpToLineCharsPerInch = NumberAfter(cmd, "-c");
    u.AfpToLineLinesPerInch = NumberAfter(cmd, "-l");
    std::free(cmd);
  }
  u.NumPageHeaderRows = ParmsGetNumPageHeaderRows(fv);
  u.NumFieldHeaderRows = ParmsGetNumFieldHeaderRows(fv);
  u.HeaderValidationRow = ParmsGetHeaderValidationRow(fv);
  u.HeaderValidationCol = ParmsGetHeaderValidationCol(fv);
  TakeText(u.HeaderValidationValue, sizeof u.HeaderValidationValue,
           ParmsGetHeaderValidationValue(fv));

  u.NumLDFields = ParmsGetNumFields(fv);
  // ParmsGetFields hands over an allocated array, which is freed after the loop; without fields it
  // is not called.
  ParmsField* fields = u.NumLDFields > 0 ? ParmsGetFields(fv) : nullptr;
  const CsvFolder* cf = d->pFolder != nullptr ? d->pFolder->pCsvFolder : nullptr;
  const ArcFolder* af = d->pFolder != nullptr ? d->pFolder->pArcFolder : nullptr;
  if (fields != nullptr) {
    // Owned by the document and released in CsvCloseDoc with delete[]. The loop tests the array
    // too, so a failed allocation skips the mapping.
    u.pLDFields = new (std::nothrow) CsvLDField[u.NumLDFields]();
    for (int32_t i = 0; u.pLDFields != nullptr && i < u.NumLDFields; ++i) {
      CsvLDField& ld = u.pLDFields[i];
      const ParmsField& pf = fields[i];
      ld.StartCol = pf.start_col;
      ld.EndCol = pf.end_col;
      CopyField(ld.Desc, pf.desc);
      ld.MapsToCrit = 0;
      const ArcApplGroup* ag = d->pApplGroup;
      // Without a column name, the group's fields or both folder descriptions there is nothing to
      // compare; the field keeps its columns and text but maps to no criterion.
      if (pf.db_name[0] == '\0' || ag == nullptr || ag->flds == nullptr || cf == nullptr ||
          af == nullptr)
        continue;
      // The name "1" is not a column name here: it asks for the first criterion in query order
      // whose folder field has a map_type other than 1.
      const bool first_unmapped = std::strcmp(pf.db_name, "1") == 0;
      for (CsvNum q = 0; q < cf->NumQueryCrit; ++q) {
        const int32_t crit = cf->QueryOrder[q];
        // QueryOrder holds folder field numbers. They are checked because they index the field
        // array and the map next.
        if (crit < 0 || static_cast<uint32_t>(crit) >= af->flds_num) continue;
        bool match = false;
        if (first_unmapped) {
          match = af->flds[crit].map_type != 1;
        } else if (af->appl_flds != nullptr && d->Ag >= 0 &&
                   static_cast<uint32_t>(d->Ag) < af->appl_grp_num) {
          // The map tells which field of the document's application group lies behind a folder
          // field. With Ag 2 and criterion 5, a value of 3 in slot 0 means field 3 of that group,
          // whose db_name is then compared with the one in the view.
          const uint32_t map = af->appl_flds[d->Ag][crit][0];
          match = CsFieldIsUsed(map) && map < ag->flds_num &&
                  std::strcmp(ag->flds[map].db_name, pf.db_name) == 0;
        }
        if (match) {
          // The first match in query order wins, so a field maps to at most one criterion. A
          // single mapped field is enough to request the initial find.
          ld.MapsToCrit = 1;
          ld.CritNum = crit;
          u.DoInitialFindIfAutoview = 1;
          break;
        }
      }
    }
  }
  std::free(fields);
  if (cf != nullptr) {
    // A criterion of type 'T' requests the initial find as well, even when the view defines no
    // line data fields. CSV_MAX_CRIT bounds the index into Crit.
    for (CsvNum q = 0; q < cf->NumQueryCrit; ++q) {
      const int32_t crit = cf->QueryOrder[q];
      if (crit >= 0 && crit < CSV_MAX_CRIT && cf->Crit[crit].Type == 'T')
        u.DoInitialFindIfAutoview = 1;
    }
  }
}

// The session keeps one user view for each pair of application group id and application id, and
// documents of the same application share it. A missing group or application counts as id 0.
_CommonServerInternalUserView* UserViewFor(_CommonServerInternalServer* pS,
                                           _CommonServerInternalDoc* d) {
  const int32_t agid = d->pApplGroup != nullptr ? d->pApplGroup->agid : 0;
  const int32_t aid = d->pAppl != nullptr ? d->pAppl->aid : 0;
  _CommonServerInternalUserView* v = pS->pUserViewFirst;
  while (v != nullptr && (v->agid != agid || v->aid != aid)) v = v->pNext;
  // Remembered because the steps in between serve both cases, while linking and counting are for a
  // new view alone.
  const bool found = v != nullptr;
  if (!found) {
    v = new (std::nothrow) _CommonServerInternalUserView();
    if (v == nullptr) return nullptr;
    v->agid = agid;
    v->aid = aid;
  }
  // The application record of a folder opened again is a new one: the view follows it, so
  // that it never names the text of a record already freed.
  v->pAppl = d->pAppl;
  // An application without view text gets an empty string of one byte, so that the view has a
  // buffer to point to; NewBuffer records that it was made here.
  if (d->pAppl != nullptr && d->pAppl->id_info.view == nullptr) {
    d->pAppl->id_info.view = static_cast<char*>(std::calloc(1, 1));
    v->NewBuffer = 1;
  }
  v->pIdInfoView = d->pAppl != nullptr ? d->pAppl->id_info.view : nullptr;
  // A found view is already in the list; linking it again would break the chain and the count.
  if (found) return v;
  v->pPrev = pS->pUserViewLast;
  (pS->pUserViewLast != nullptr ? pS->pUserViewLast->pNext : pS->pUserViewFirst) = v;
  pS->pUserViewLast = v;
  ++pS->NumUserViews;
  return v;
}

// Without a description the document is one segment with unknown page counts, given as 0.
void SetSegmentCounts(CsvDoc& u, const ArcLargeObject* lo) {
  if (lo == nullptr) {
    u.NumSegments = 1;
    u.NumPagesInSegment = 0;
    u.NumPagesInLastSegment = 0;
    return;
  }
  u.NumSegments = static_cast<int32_t>(lo->segs_num);
  u.NumPagesInSegment = static_cast<int32_t>(lo->pages_seg);
  // The last segment holds what the full ones leave over: 250 pages in 3 segments of 100 give 250
  // - 2 * 100 = 50. The sum is done in 64 bits with sign, so the unsigned fields can't wrap in
  // between.
  u.NumPagesInLastSegment = static_cast<int32_t>(static_cast<int64_t>(lo->pages) -
                                                 (static_cast<int64_t>(lo->segs_num) - 1) *
                                                     static_cast<int64_t>(lo->pages_seg));
}

// Puts the receiver of the data into the session, where DataCallback finds it, and allows
// cancelling. Each call must be followed by EndDataPath, or the session would go on looking busy
// and keep the yield callback.
void StartDataPath(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                   CsvDataCB cb, CsvYieldCB yield) {
  pS->pDataCallback = cb;
  pS->pFolderCallback = pFolder;
  // The message handler is installed just for a caller that gave a yield callback; otherwise the
  // request runs without one.
  if (yield != nullptr) {
    CsSetYieldControlCallback(yield);
    pS->Server.msg_hndlr = &CsYieldControlCallback;
  }
  pS->CancellableOperationInProgress = 1;
}

// Undoes StartDataPath and drops the large object state, so that the next request starts in plain
// mode.
void EndDataPath(_CommonServerInternalServer* pS) {
  pS->CancellableOperationInProgress = 0;
  pS->Server.msg_hndlr = nullptr;
  CsSetYieldControlCallback(nullptr);
  pS->DataCallbackIsForLargeObject = 0;
  pS->DataCallbackFirstCall = 0;
}

// Hands a chunk to the caller's callback; a false answer cancels the running request.
void ToCaller(_CommonServerInternalServer* pS, char* pData, size_t len) {
  // Without a callback the data is dropped and the request still runs to its end.
  if (pS->pDataCallback == nullptr) return;
  CsvFolder* f = pS->pFolderCallback != nullptr ? pS->pFolderCallback->pCsvFolder : nullptr;
  if (!pS->pDataCallback(f, pData, static_cast<unsigned int>(len)))
    CsvCancelOperation(&pS->UserServer);
}

// Data is asked for in its stored compression when the session option says so; otherwise the
// letter 'N' is sent in its place.
ArcCompressType CompLetter(const _CommonServerInternalServer* pS, ArcCompressType stored) {
  return (pS->DataOptions & CSV_DATA_OPTION_STORED_COMPRESSION) != 0 ? stored : 'N';
}

// Both bits, 0x40 and 0x04, must be set in the folder's search type, so 0x40 alone is not enough.
// CsvGetFolderSearchType applies the same mask for its 'D'.
bool NotesWanted(const _CommonServerInternalFolder* f) {
  if (!g_Csv.AnnotationsSupported || f == nullptr || f->pArcFolder == nullptr) return false;
  return (f->pArcFolder->search_type & 0x44) == 0x44;
}

// Null when no storage set is known for the group; the request then gets a null set.
ArcStorageSet* SetOf(_CommonServerInternalServer* pS, ArcApplGroup* ag) {
  _CommonServerInternalStorageSet* s = CsGetStorageSet(pS, ag);
  return s != nullptr ? s->pArcStorageSet : nullptr;
}

// Whether another open document of the session shares `lo`.
bool LargeObjectShared(_CommonServerInternalServer* pS, const _CommonServerInternalDoc* doc) {
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
    // Skips doc itself, so the answer is the same whether or not it is still linked. The caller
    // must test for a null description first, because documents without one would match each
    // other.
    if (d != doc && d->pArcLargeObject == doc->pArcLargeObject) return true;
  }
  return false;
}

}  // namespace

// Receives the stream in chunks of any size. Plain data goes straight on; for a large object the
// first LargeObjectHeaderLen bytes go to the decoder and the rest to the caller. With a header of
// 300 and chunks of 200 and 200, the decoder gets 200 and then 100, and the caller gets the last
// 100. It returns 1 in each case; stopping goes through CsvCancelOperation.
int DataCallback(void* pServerVoid, char* pData, size_t DataLen) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  if (pS == nullptr) return 1;
  if (!pS->DataCallbackIsForLargeObject) {
    ToCaller(pS, pData, DataLen);
    return 1;
  }
  if (pS->DataCallbackFirstCall) pS->LargeObjectHeaderLenCaptured = 0;
  const int32_t header = pS->LargeObjectHeaderLen;
  if (pS->LargeObjectHeaderLenCaptured < header) {
    // The part of the description still to come, counted from the start of this chunk.
    const size_t need = static_cast<size_t>(header - pS->LargeObjectHeaderLenCaptured);
    ArcCS rc = ARCCS_OKAY;
    if (DataLen < need) {
      // The whole chunk belongs to the description. The decoder is told whether this is the first
      // piece and keeps its result in pCallbackArcLargeObject between calls.
      rc = ArcCS_DocGetLargeObject(g_Csv.pIconvStartupHandle, pData, DataLen,
                                   pS->DataCallbackFirstCall, &pS->pCallbackArcLargeObject);
      pS->LargeObjectHeaderLenCaptured += static_cast<int32_t>(DataLen);
    } else {
      rc = ArcCS_DocGetLargeObject(g_Csv.pIconvStartupHandle, pData, need,
                                   pS->DataCallbackFirstCall, &pS->pCallbackArcLargeObject);
      pS->LargeObjectHeaderLenCaptured = header;
      // The bytes after the description are the start of the document data. If the chunk ends
      // exactly with the description, the caller's callback runs with a length of 0.
      if (rc == ARCCS_OKAY) ToCaller(pS, pData + need, DataLen - need);
    }
    // Kept in the session because the request itself will just report a cancel; CsvOpenDoc reads
    // the real cause from here.
    pS->DataCallbackLargeObjectResult = rc;
    if (rc != ARCCS_OKAY) CsvCancelOperation(&pS->UserServer);
  } else {
    ToCaller(pS, pData, DataLen);
  }
  // Must be cleared after the first chunk, or the next one would reset the captured length and
  // start the description again.
  pS->DataCallbackFirstCall = 0;
  return 1;
}

// Answers from the open documents of the session and sends no request.
CsvDoc* CsvGetDocForHit(CsvServer* pCsvServer, CsvHit* pCsvHit) {
  _CommonServerInternalDoc* d = FindForHit(Priv(pCsvServer), Priv(pCsvHit));
  return d != nullptr ? &d->UserDoc : nullptr;
}

// Builds a readable name from the hit's values in display order. pBuffer must have room for
// MaxChars + 1 bytes, since the terminator comes on top of the MaxChars characters.
void CsvGetDocNameForHit(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                         char* pBuffer, CsvNum MaxChars) {
  if (MaxChars < 1 || pBuffer == nullptr) return;
  pBuffer[0] = '\0';
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (f == nullptr || f->pArcFolder == nullptr || pCsvFolder == nullptr) return;
  const ArcFolder* af = f->pArcFolder;
  // Bit 0x8 of the field's mask marks it as part of the document name.
  auto is_name = [&](int32_t crit) {
    return crit >= 0 && static_cast<uint32_t>(crit) < af->flds_num &&
           (af->flds[crit].id_info.mask & 0x8) != 0;
  };
  bool any = false;
  // If no displayed field carries the mark, the first one in display order names the document.
  for (CsvNum i = 0; i < pCsvFolder->NumDisplayCrit; ++i)
    any = any || is_name(pCsvFolder->DisplayOrder[i]);
  size_t len = 0;
  const size_t room = static_cast<size_t>(MaxChars);
  for (CsvNum i = 0; i < pCsvFolder->NumDisplayCrit; ++i) {
    const int32_t crit = pCsvFolder->DisplayOrder[i];
    if (any ? !is_name(crit) : i > 0) continue;
    // The blank is put in before the value is known. If the value is empty, the trim after the
    // copy takes the blank away again: "ACME  ", an empty value and "2020" become "ACME 2020".
    if (len > 0 && len < room) pBuffer[len++] = ' ';
    const char* v = CsvGetHitValue(pCsvServer, pCsvFolder, pCsvHit, crit);
    for (; v != nullptr && *v != '\0' && len < room; ++v) pBuffer[len++] = *v;
    while (len > 0 && pBuffer[len - 1] == ' ') --len;
    pBuffer[len] = '\0';
  }
}

// Runs in a fixed order: resource handle, data request, then the record. The record is made after
// a successful fetch, so a failed retrieval leaves nothing in the document list and ppCsvDoc
// untouched. With DoNotCallback the fetch is skipped and the document is only described.
CsvRtn CsvOpenDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit, CsvDoc** ppCsvDoc,
                  CsvBool DoNotCallback, CsvBool ConvertToLinedata, CsvDataCB DataCBFunc,
                  CsvYieldCB YieldCBFunc) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalHit* pHit = Priv(pCsvHit);
  _CommonServerInternalFolder* pFolder = Priv(pCsvFolder);
  if (pS == nullptr || pHit == nullptr || pHit->pADoc == nullptr ||
      pHit->pADoc->handle == nullptr || pHit->pApplGroup == nullptr || pHit->pAppl == nullptr)
    return rtn;
  ArcApplGroup* ag = pHit->pApplGroup;
  ArcAppl* appl = pHit->pAppl;
  ArcDocHandle* hndl = pHit->pADoc->handle;

  // The resource handle: of a known resource group, else from the server.
  ArcResHandle* res = nullptr;
  ArcResHandle* fetched = nullptr;
  _CommonServerInternalResGrp* grp = nullptr;
  // A rid of 0 means the document uses no resources, and res stays null.
  if (hndl->rid != 0) {
    grp = CsGetResGrp(pS, ag, hndl->rid);
    if (grp != nullptr) {
      res = &grp->ResHandle;
    } else {
      // A failure here ends the open before any data is requested.
      rtn = CsConvertReturnCode(
          pS, ArcCS_ResHandleGetInfo(&pS->Server, ag->agid, ag->migr_srvr, hndl->rid, &fetched),
          ACTIVITY_DOC_RETRIEVAL);
      if (rtn.RC != CSV_RC_OKAY) return rtn;
      res = fetched;
    }
  }
  // A copy: the group's handle may change while the request runs (another session's fetch).
  ArcResHandle res_copy{};
  // CsvGetResHandleInfo writes the group's handle under the same mutex, so the copy can't mix old
  // and new parts.
  if (grp != nullptr) {
    vek::os::MutexLock lock(g_Csv.pMutexResGrp);
    res_copy = grp->ResHandle;
  } else if (res != nullptr) {
    res_copy = *res;
  }

  ArcLargeObject* lo = nullptr;
  if (!DoNotCallback) {
    // DataCallback works from these fields, so they must be set before the request starts. The
    // handle's len gives the size of the description at the head of the stream.
    pS->DataCallbackIsForLargeObject = ArcCS_DocIsLargeObject(hndl) != 0 ? 1 : 0;
    pS->DataCallbackFirstCall = 1;
    pS->LargeObjectHeaderLen = static_cast<int32_t>(hndl->len);
    pS->LargeObjectHeaderLenCaptured = 0;
    pS->pCallbackArcLargeObject = nullptr;
    pS->DataCallbackLargeObjectResult = ARCCS_OKAY;
    StartDataPath(pS, pFolder, DataCBFunc, YieldCBFunc);
    const bool for_lo = pS->DataCallbackIsForLargeObject != 0;
    // 'L' asks the server for line data whatever the application's own type is.
    const ArcDocType type = ConvertToLinedata ? 'L' : appl->doc_type;
    const ArcCS rc =
        ArcCS_DocGet(&pS->Server, ag, appl, SetOf(pS, ag), pHit->pADoc,
                     res != nullptr ? &res_copy : nullptr, type, CompLetter(pS, hndl->comp_type),
                     NotesWanted(pFolder) ? 'Y' : 'N', DataCallback, nullptr, 0);
    rtn = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_RETRIEVAL);
    // A decoder error stops the request by cancelling it. Here the cancel code is replaced by the
    // decoder's own error, so the caller doesn't take it for a cancel by the user.
    if (for_lo && rtn.RC == CSV_RC_CANCEL && pS->DataCallbackLargeObjectResult != ARCCS_OKAY)
      rtn = CsConvertReturnCode(pS, pS->DataCallbackLargeObjectResult, ACTIVITY_DOC_RETRIEVAL);
    // Ownership moves from the session to this call, and the session's pointer is cleared so that
    // the next request starts without it.
    lo = pS->pCallbackArcLargeObject;
    pS->pCallbackArcLargeObject = nullptr;
    // A description that never arrived whole describes no document.
    if (rtn.RC == CSV_RC_OKAY && for_lo &&
        (pS->LargeObjectHeaderLenCaptured < pS->LargeObjectHeaderLen ||
         (lo != nullptr && lo->misc != nullptr)))
      rtn = CsConvertReturnCode(pS, ARCCS_FAILED, ACTIVITY_DOC_RETRIEVAL);
    if (rtn.RC == CSV_RC_DOC_UNAVAILABLE && pS->pSavedSubs != nullptr) {
      // The name goes into the saved text buffer and not a local one, because the message refers
      // to it after this function returns. The limit of 200 characters needs 201 bytes there.
      CsvGetDocNameForHit(pCsvServer, pCsvFolder, pCsvHit, pS->pSavedSubs[0], 200);
      vek::com::SetStringInsert(pS, rtn, pS->pSavedSubs[0]);
    }
    EndDataPath(pS);
    if (rtn.RC != CSV_RC_OKAY) {
      ArcCS_LargeObjectFree(lo, 1);
      ArcCS_ResHandleFree(fetched);
      return rtn;
    }
  } else {
    // Nothing is fetched, so the description can only come from another open document of the same
    // hit. Without one lo stays null and the document counts as a single segment.
    if (_CommonServerInternalDoc* other = FindForHit(pS, pHit)) lo = other->pArcLargeObject;
  }

  _CommonServerInternalDoc* d = AllocateDoc(pS, pFolder, pHit);
  if (d == nullptr) {
    // After a fetch lo belongs to this call and must be freed; with DoNotCallback it belongs to
    // the other document and must stay.
    if (!DoNotCallback) ArcCS_LargeObjectFree(lo, 1);
    ArcCS_ResHandleFree(fetched);
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    return rtn;
  }
  // From here on the record owns the description, possibly together with others, and CsvCloseDoc
  // frees it with the last of them.
  d->pArcLargeObject = lo;
  d->CurrentAttributeIndex = 0;
  d->CurrentValueNum = -1;
  // Kept so that CsvGetDocSegment asks for later segments in the same form as the first.
  d->ConvertToLinedata = ConvertToLinedata ? 1 : 0;
  CsvDoc& u = d->UserDoc;
  const TypeRow t = TypeOf(appl->doc_type);
  u.Type = static_cast<CsvDocType>(t.type);
  u.ViewerType = static_cast<CsvViewerType>(t.viewer);
  BuildPhysicalView(d, appl->fixed_view);
  d->pUserView = UserViewFor(pS, d);

  u.RequiresResGrp = res != nullptr ? 1 : 0;
  u.pResGrp = nullptr;
  if (res != nullptr) {
    // The document keeps the handle also when the group is known: further segments ask
    // with it.
    d->ResHandle = res_copy;
    // Looked up again, as a group not known before the request may be known by now. Without a
    // group pResGrp stays null even though RequiresResGrp is 1.
    _CommonServerInternalResGrp* g = CsGetResGrp(pS, ag, hndl->rid);
    if (g != nullptr) u.pResGrp = &g->UserResGrp;
  }
  ArcCS_ResHandleFree(fetched);

  // Borrowed from the application record, so closing the document doesn't free it.
  u.pLogViewClassName = appl->name;
  if (g_Csv.LogicalViewsSupported) {
    CsvGetDefaultLogView(&u, &u.LogView, 0);
  } else {
    CsvGetResetLogView(&u, &u.LogView);
  }
  SetSegmentCounts(u, lo);
  // A large object must bring page information with its description; a plain document passes this
  // part. In both cases the application's preprocessor parameters must also ask for page
  // identifiers.
  u.PageIdentifiersAreValid = (lo == nullptr || lo->page_info_num > 0) &&
                                      ParmsGetLoadPageIdentifier(appl->preprocessor) != 0
                                  ? 1
                                  : 0;
  u.pFixedViewBufferForAscii = nullptr;
  // Notes are loaded at once when the handle's annotation letter is 'U' and the folder's search
  // type allows it; the record must be complete by then.
  if (NotesWanted(pFolder) && hndl->annot == 'U') CsvRetrieveNotes(&u);
  if (ppCsvDoc != nullptr) *ppCsvDoc = &u;
  return rtn;
}

// Makes a document record without requesting data, for callers who want its resource information.
// Type, viewer and fixed-view fields are not filled in, so the result does not replace CsvOpenDoc.
CsvRtn CsvOpenDocForResInfo(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                            CsvDoc** ppCsvDoc) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalHit* pHit = Priv(pCsvHit);
  if (pS == nullptr || pHit == nullptr || pHit->pADoc == nullptr ||
      pHit->pADoc->handle == nullptr || pHit->pAppl == nullptr)
    return rtn;
  ArcLargeObject* lo = nullptr;
  // The search must run before AllocateDoc links the new record, which has no description yet.
  if (_CommonServerInternalDoc* other = FindForHit(pS, pHit)) lo = other->pArcLargeObject;
  _CommonServerInternalDoc* d = AllocateDoc(pS, Priv(pCsvFolder), pHit);
  if (d == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    return rtn;
  }
  d->pArcLargeObject = lo;
  d->CurrentValueNum = -1;
  CsvDoc& u = d->UserDoc;
  // Unlike in CsvOpenDoc, the application type must be 'A' as well as the rid being set.
  u.RequiresResGrp = pHit->pAppl->doc_type == 'A' && pHit->pADoc->handle->rid != 0 ? 1 : 0;
  u.pResGrp = nullptr;
  if (u.RequiresResGrp) {
    _CommonServerInternalResGrp* g = CsGetResGrp(pS, pHit->pApplGroup, pHit->pADoc->handle->rid);
    if (g != nullptr) {
      u.pResGrp = &g->UserResGrp;
    } else {
      // No handle is known yet; CsvGetResHandleInfo can fetch it into the record.
      d->ResHandle.rid = 0;
    }
  }
  SetSegmentCounts(u, lo);
  if (ppCsvDoc != nullptr) *ppCsvDoc = &u;
  return rtn;
}

// Fetches the resource handle of the hit into the document and, if the resource group is known,
// into the group, so that later opens use the new one.
CsvRtn CsvGetResHandleInfo(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvDoc* pCsvDoc) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalHit* pHit = Priv(pCsvHit);
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (pS == nullptr || pHit == nullptr || d == nullptr || pHit->pADoc == nullptr ||
      pHit->pADoc->handle == nullptr || pHit->pApplGroup == nullptr)
    return rtn;
  ArcApplGroup* ag = pHit->pApplGroup;
  ArcResHandle* fetched = nullptr;
  rtn = CsConvertReturnCode(pS,
                            ArcCS_ResHandleGetInfo(&pS->Server, ag->agid, ag->migr_srvr,
                                                   pHit->pADoc->handle->rid, &fetched),
                            ACTIVITY_DOC_RETRIEVAL);
  if (rtn.RC != CSV_RC_OKAY) {
    ArcCS_ResHandleFree(fetched);
    return rtn;
  }
  if (fetched != nullptr) {
    // The handle is copied by value, so the fetched one can be freed right away.
    d->ResHandle = *fetched;
    ArcCS_ResHandleFree(fetched);
    if (_CommonServerInternalResGrp* g = CsGetResGrp(pS, ag, pHit->pADoc->handle->rid)) {
      vek::os::MutexLock lock(g_Csv.pMutexResGrp);
      g->ResHandle = d->ResHandle;
    }
  } else {
    // The request went well but brought no handle; -1 tells this apart from the 0 of a handle not
    // asked for.
    d->ResHandle.rid = -1;
  }
  return rtn;
}

// Both pointers are borrowed: the first from the application record, the second through the
// session's user view. The caller must not free them. The answer is 1 also without a document,
// with null pointers.
CsvBool CsvGetBuffers(CsvDoc* pCsvDoc, char** ppPhysBuffer, char** ppLogBuffer) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (ppPhysBuffer != nullptr)
    *ppPhysBuffer = d != nullptr && d->pAppl != nullptr ? d->pAppl->fixed_view : nullptr;
  if (ppLogBuffer != nullptr)
    *ppLogBuffer = d != nullptr && d->pUserView != nullptr ? d->pUserView->pIdInfoView : nullptr;
  return 1;
}

CsvRtn CsvGetDocSegment(CsvDoc* pCsvDoc, CsvNum SegmentNum, CsvDataCB DataCBFunc,
                        CsvYieldCB YieldCBFunc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  _CommonServerInternalServer* pS = d != nullptr ? d->pServer : nullptr;
  CsvRtn rtn = vek::com::Preset(pS);
  if (d == nullptr || pS == nullptr) return rtn;
  // Segment 0 of a large object came with the open; the request layer fetches only segments
  // 1 to NumSegments - 1 of it, and a document without a description has only segment 0.
  const bool valid = d->pArcLargeObject != nullptr
                         ? SegmentNum >= 1 && SegmentNum < d->UserDoc.NumSegments
                         : SegmentNum == 0;
  // Checked before StartDataPath, so a refused number leaves the session state alone. With 3
  // segments, 1 and 2 are accepted.
  if (!valid) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_INVALID_SEGMENT_NUM;
    return rtn;
  }
  StartDataPath(pS, d->pFolder, DataCBFunc, YieldCBFunc);
  // A further segment carries no description at its head, so DataCallback must pass on each byte.
  pS->DataCallbackIsForLargeObject = 0;
  const ArcDocType type =
      (pS->DataOptions & CSV_DATA_OPTION_SEGMENTS_AS_LINEDATA) != 0 || d->ConvertToLinedata
          ? 'L'
          : d->pAppl->doc_type;
  // Uses the copies in the record, not the hit. The resource handle is the one kept at the open,
  // and notes are not asked for, hence 'N'.
  const ArcCS rc = ArcCS_DocGet(&pS->Server, d->pApplGroup, d->pAppl, SetOf(pS, d->pApplGroup),
                                &d->ADoc, d->UserDoc.RequiresResGrp ? &d->ResHandle : nullptr, type,
                                CompLetter(pS, d->DocHandle.comp_type), 'N', DataCallback,
                                d->pArcLargeObject, static_cast<uint32_t>(SegmentNum));
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_RETRIEVAL);
  EndDataPath(pS);
  return rtn;
}

// Unlinks the record first and frees afterwards. The searches for other users of the description
// and the notes then walk the remaining documents alone.
void CsvCloseDoc(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pServer == nullptr) return;
  _CommonServerInternalServer* pS = d->pServer;
  if (!InDocList(pS, d)) return;
  (d->pPrev != nullptr ? d->pPrev->pNext : pS->pDocFirst) = d->pNext;
  (d->pNext != nullptr ? d->pNext->pPrev : pS->pDocLast) = d->pPrev;
  --pS->NumDocs;
  // The exit sees the document still complete, with its values and notes, but no longer in the
  // list or the count. It must run before the first release below.
  if (g_Csv.pDocDestructExit != nullptr) g_Csv.pDocDestructExit(&d->UserDoc);
  FreeFieldValues(d);
  if (d->pArcLargeObject != nullptr && !LargeObjectShared(pS, d))
    ArcCS_LargeObjectFree(d->pArcLargeObject, 1);
  if (d->pNoteInfo != nullptr) {
    _CommonServerInternalDoc* sharer = nullptr;
    // Note information can be shared by documents of the same hit; any one of them will do as the
    // new owner.
    for (_CommonServerInternalDoc* o = pS->pDocFirst; o != nullptr && sharer == nullptr;
         o = o->pNext) {
      if (o->pNoteInfo == d->pNoteInfo) sharer = o;
    }
    if (sharer != nullptr) {
      // Notes that name the closing document are handed to the one that stays, or they would point
      // at freed memory.
      for (_CommonServerInternalNote* n = d->pNoteInfo->pNoteFirst; n != nullptr; n = n->pNext) {
        if (n->pDoc == d) n->pDoc = sharer;
      }
    } else {
      // CsDestroyNotes takes the notes and delete takes the structure that held them.
      CsDestroyNotes(d->pNoteInfo);
      delete d->pNoteInfo;
    }
  }
  delete[] d->UserDoc.pLDFields;
  // This buffer and extra_info come from the C allocator and need free, while the record and
  // pLDFields come from new. The user view is left alone, as it belongs to the session's list.
  std::free(d->UserDoc.pFixedViewBufferForAscii);
  std::free(d->DocHandle.extra_info);
  delete d;
}

void CsvCloseAllFolderDocs(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (pS == nullptr) return;
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr;) {
    // Read before closing, because CsvCloseDoc frees the record d points to.
    _CommonServerInternalDoc* next = d->pNext;
    if (d->pFolder == f) CsvCloseDoc(&d->UserDoc);
    d = next;
  }
}

// Takes the head of the list again and again instead of walking it. This ends because each close
// unlinks that head.
void CsvCloseAllDocs(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  while (pS->pDocFirst != nullptr) CsvCloseDoc(&pS->pDocFirst->UserDoc);
}

// Kept up to date by AllocateDoc and CsvCloseDoc, so the list is not walked.
CsvNum CsvGetNumDocs(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr ? pS->NumDocs : 0;
}
CsvDoc* CsvGetFirstDoc(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr && pS->pDocFirst != nullptr ? &pS->pDocFirst->UserDoc : nullptr;
}
CsvDoc* CsvGetLastDoc(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr && pS->pDocLast != nullptr ? &pS->pDocLast->UserDoc : nullptr;
}
// A caller that closes documents while walking must fetch the next one first, since closing frees
// the record.
CsvDoc* CsvGetNextDoc(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr && d->pNext != nullptr ? &d->pNext->UserDoc : nullptr;
}
CsvDoc* CsvGetPrevDoc(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr && d->pPrev != nullptr ? &d->pPrev->UserDoc : nullptr;
}
CsvFolder* CsvGetFolderForDoc(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr && d->pFolder != nullptr ? d->pFolder->pCsvFolder : nullptr;
}
CsvHit* CsvGetHitForDoc(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr && d->pHit != nullptr ? &d->pHit->UserHit : nullptr;
}
// Judged by the description and not by the handle: a large object opened with DoNotCallback, with
// no other open document to share from, answers 0.
CsvBool CsvDocIsLargeObject(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr && d->pArcLargeObject != nullptr ? 1 : 0;
}
// Still owned by the document and perhaps shared with others; it ends when the last of them is
// closed.
ArcLargeObject* CsvGetLargeObjectPointer(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr ? d->pArcLargeObject : nullptr;
}

// Gives other files the same record building as the opens here. The record comes back linked, with
// notes and copied values, but without type, view and segment counts.
_CommonServerInternalDoc* CsAllocateDoc(_CommonServerInternalServer* pS,
                                        _CommonServerInternalFolder* pFolder,
                                        _CommonServerInternalHit* pHit) {
  return AllocateDoc(pS, pFolder, pHit);
}
