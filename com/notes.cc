// Notes of open documents: the list fetched from the server (newest first), whether a hit or
// document has notes, adding, updating and deleting notes on the server, list walking,
// lookup by note id and re-sorting. The open documents of one hit share one list.
#include <cstdlib>
#include <cstring>
#include <new>

#include "arcdate.h"
#include "vekcsv.h"

namespace {

using vek::com::CopyField;
using vek::com::Priv;

// Pairs the letter callers use for a colour with the byte kept in the row's reserved[0]. ColorByte
// and ColorLetter search the same table in opposite directions, so a new colour needs one entry
// with both values unique.
struct ColorMap {
  char CommonServerColor;
  uint8_t DatabaseColor;
};
constexpr ColorMap kColorMap[] = {{'D', 0}, {'W', 1}, {'B', 2}, {'R', 3}, {'L', 4},
                                  {'G', 5}, {'Y', 6}, {'M', 7}, {'C', 8}, {'O', 9}};

// An unlisted letter is stored as 0, the byte of 'D', so it reads back as 'D' and not as the
// letter given.
uint8_t ColorByte(CsvColor letter) {
  for (const ColorMap& c : kColorMap) {
    if (static_cast<CsvColor>(c.CommonServerColor) == letter) return c.DatabaseColor;
  }
  return 0;
}

CsvColor ColorLetter(uint8_t stored) {
  for (const ColorMap& c : kColorMap) {
    if (c.DatabaseColor == stored) return static_cast<CsvColor>(c.CommonServerColor);
  }
  return 'D';
}

// The text of a note without one.
char g_EmptyText[1] = "";

// Any letter but 'Y' or 'N' counts as unknown, so callers have three cases to handle.
CsvExist StatusOf(ArcAnnType annot) { return annot == 'Y' || annot == 'N' ? annot : 'U'; }

// The name is borrowed from the owning server's group list, not copied, so it must not outlive
// that list. Null when the server has no groups or none carries this id.
const char* GroupNameFor(_CommonServerInternalServer* pS, const _CommonServerInternalDoc* d,
                         ArcId id) {
  const ArcServer* s = vek::com::OwningServer(pS, d->pApplGroup);
  for (const ArcGroupList* g = s != nullptr ? s->grp_list : nullptr; g != nullptr; g = g->next) {
    if (g->group != nullptr && g->group->gid == id) return g->group->name;
  }
  return nullptr;
}

// Builds the caller's view of a note from its row. pArcAnn and pDoc must be set before the call.
// Texts and data are not copied: pText and pData point into the row, so whoever replaces the row's
// buffers must reset them as well, as CsvUpdateComment does.
void FillPublic(_CommonServerInternalServer* pS, _CommonServerInternalNote* n) {
  const ArcAnn& a = *n->pArcAnn;
  CsvNote& u = n->UserNote;
  // Id 0 marks a public note, matching what AddRow stores; other ids belong to a user or group.
  u.Public = a.id == 0 ? 1 : 0;
  u.OkToCopy = static_cast<CsvBool>((a.type & 0x2) != 0 ? 1 : 0);
  u.Deleted = 0;
  u.Type = (a.type & 0x4) != 0 ? 'T' : 'C';
  u.PageNumber = static_cast<CsvPageNum>(a.page);
  u.OffsetX = a.x_off;
  u.OffsetY = a.y_off;
  u.Color = ColorLetter(a.reserved[0]);
  u.UserOrGroupId = a.id;
  CopyField(u.UserID, a.userid);
  char when[ARCDATE_STRING_SIZE] = "";
  ArcDate_DateToString(when, a.time_stamp, g_Csv.NotesDateTimeFmt, 'Z');
  CopyField(u.DateTime, when);
  u.pGroupName = const_cast<char*>(GroupNameFor(pS, n->pDoc, a.id));
  // Callers may read pText without a null check, because a row without text gets the shared empty
  // one.
  u.pText = a.text_buf != nullptr ? a.text_buf : g_EmptyText;
  u.pData = a.image_buf;
  u.DataLen = static_cast<CsvNum>(a.image_buf_size);
  u.pUserData = nullptr;
  // The way back from the caller's record to its list entry.
  u.Reserved = n;
}

// Frees a row this client built.
void FreeOwnRow(ArcAnn* a) {
  if (a == nullptr) return;
  std::free(a->text_buf);
  std::free(a->image_buf);
  std::free(a);
}

// The exit runs first, while the record and the buffers it points to still exist. The row is then
// released by its origin: one built in AddRow came from calloc and is freed piece by piece, while
// one delivered by the server query goes back through ArcCS_AnnFree.
void FreeNote(_CommonServerInternalNote* n) {
  if (g_Csv.pNoteDestructExit != nullptr) g_Csv.pNoteDestructExit(&n->UserNote);
  if (n->Added) {
    FreeOwnRow(n->pArcAnn);
  } else {
    ArcCS_AnnFree(n->pArcAnn);
  }
  delete n;
}

// One row of a note query (or a note just added): placed newest first, after notes of an
// equal time stamp; at the front while a note is being added.
int NoteCallback(void* pServerVoid, ArcAnn* pArcAnn) {
  // The document arrives through pDocCallback, since the callback is handed only the server; it
  // must be set before the query or the direct call. A return of 0 means that the list now holds
  // the row; 1 means it was not linked.
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  _CommonServerInternalDoc* d = pS != nullptr ? pS->pDocCallback : nullptr;
  if (d == nullptr || d->pNoteInfo == nullptr || pArcAnn == nullptr) return 1;
  // Rows with bit 0x8, the ones AddRow makes when there is data, are left out unless comments are
  // switched on.
  if ((pArcAnn->type & 0x8) != 0 && !g_Csv.CommentsSupported) return 1;
  auto* n = new (std::nothrow) _CommonServerInternalNote();
  if (n == nullptr) return 1;
  _CommonServerInternalNoteInfo* ni = d->pNoteInfo;
  n->pArcAnn = pArcAnn;
  n->pDoc = d;
  n->pServer = pS;
  _CommonServerInternalNote* before = ni->pNoteFirst;
  // The >= steps past equal stamps: with 30, 20, 10 listed, a new 20 stops at the 10 and lands
  // behind the older 20. When adding, `before` simply stays the first note.
  if (!pS->AddingNote) {
    while (before != nullptr && before->pArcAnn->time_stamp >= pArcAnn->time_stamp)
      before = before->pNext;
  }
  // A null `before` means the end of the list. The two assignments below then fix either the
  // neighbour or the list's own first or last pointer, so an empty list needs no separate case.
  n->pNext = before;
  n->pPrev = before != nullptr ? before->pPrev : ni->pNoteLast;
  (n->pPrev != nullptr ? n->pPrev->pNext : ni->pNoteFirst) = n;
  (before != nullptr ? before->pPrev : ni->pNoteLast) = n;
  ++ni->NumNotes;
  FillPublic(pS, n);
  if (pS->AddingNote) {
    // A note added at the front takes the next number, and the others keep theirs: after 3, 2, 1
    // it becomes 4.
    ni->pNoteFirst->UserNote.NoteNumber = ni->NumNotes;
  } else {
    // An inserted row can land anywhere, so the whole list is renumbered from the front down:
    // three notes read 3, 2, 1, and the oldest is 1.
    CsvNum num = ni->NumNotes;
    for (_CommonServerInternalNote* m = ni->pNoteFirst; m != nullptr; m = m->pNext)
      m->UserNote.NoteNumber = num--;
  }
  return 0;
}

// Sets the status letter of every open document sharing the list, and of its hit.
void SetStatus(_CommonServerInternalDoc* d, ArcAnnType letter) {
  // Documents share a list when their pNoteInfo pointers are equal. The hit's handle is set too,
  // so that CsvGetHitNoteStatus can answer from the hit alone.
  for (_CommonServerInternalDoc* o = d->pServer->pDocFirst; o != nullptr; o = o->pNext) {
    if (o->pNoteInfo != d->pNoteInfo) continue;
    o->DocHandle.annot = letter;
    if (o->pHit != nullptr && o->pHit->pADoc != nullptr && o->pHit->pADoc->handle != nullptr)
      o->pHit->pADoc->handle->annot = letter;
  }
}

// Common path of CsvAddNote and CsvAddComment: build a row, store it on the server, then list it
// locally if needed. The row belongs to this function until NoteCallback returns 0; on the other
// paths it is freed here.
CsvRtn AddRow(CsvDoc* pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
              CsvNum OffsetX, CsvNum OffsetY, CsvColor Color, const char* pText, const char* pData,
              CsvNum DataLen) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  _CommonServerInternalServer* pS = d != nullptr ? d->pServer : nullptr;
  CsvRtn rtn = vek::com::Preset(pS);
  // Without a server, note list or application group nothing is sent, and the preset code is
  // returned.
  if (pS == nullptr || d->pNoteInfo == nullptr || d->pApplGroup == nullptr) return rtn;
  auto* a = static_cast<ArcAnn*>(std::calloc(1, sizeof(ArcAnn)));
  if (a == nullptr) return rtn;
  CopyField(a->userid, pS->User.userid);
  // The id decides who the note belongs to, in order: 0 for everyone, then the current client
  // group, then the user id on the owning server when the group has a migration server, and last
  // the signed-on user.
  if (Public) {
    a->id = 0;
  } else if (pS->pClientGroupCurrent != nullptr && pS->pClientGroupCurrent->pArcGroup != nullptr) {
    a->id = pS->pClientGroupCurrent->pArcGroup->gid;
  } else if (d->pApplGroup->migr_srvr != nullptr) {
    a->id = vek::com::OwningServer(pS, d->pApplGroup)->user.uid;
  } else {
    a->id = pS->User.uid;
  }
  // Two independent choices share the word: copying allowed (0x2) or not (0x1), and data (0x8) or
  // text (0x4). A copyable text note is 0x6, and a comment with data that may not be copied is
  // 0x9.
  a->type = (OkToCopy ? 0x2u : 0x1u) | (DataLen > 0 ? 0x8u : 0x4u);
  a->page = static_cast<uint32_t>(PageNumber);
  a->x_off = OffsetX;
  a->y_off = OffsetY;
  a->reserved[0] = ColorByte(Color);
  if (pText != nullptr) a->text_buf = strdup(pText);
  if (DataLen > 0 && pData != nullptr) {
    a->image_buf = static_cast<char*>(std::malloc(static_cast<size_t>(DataLen)));
    if (a->image_buf != nullptr) std::memcpy(a->image_buf, pData, static_cast<size_t>(DataLen));
  }
  a->image_buf_size = DataLen > 0 ? static_cast<uint32_t>(DataLen) : 0;
  rtn = CsConvertReturnCode(pS, ArcCS_AnnAdd(&pS->Server, d->pApplGroup, &d->ADoc, a),
                            ACTIVITY_NOTE_STORAGE);
  // A refused note must leave no trace, so the status letters and the list change only after this
  // check.
  if (rtn.RC != CSV_RC_OKAY) {
    FreeOwnRow(a);
    return rtn;
  }
  SetStatus(d, 'Y');
  // Listed at once if the list was already fetched, since it will not be fetched again, or if the
  // user may not view notes, since CsvRetrieveNotes then asks the server for none. Otherwise
  // listing it now would show it twice after the retrieval.
  if (d->pNoteInfo->NotesRetrieved || !CsvPermToViewNotes(pCsvDoc)) {
    // Set only around this one call: it makes NoteCallback put the note at the front instead of
    // placing it by time stamp.
    pS->AddingNote = 1;
    pS->pDocCallback = d;
    const int kept = NoteCallback(pS, a);
    pS->AddingNote = 0;
    if (kept == 0) {
      // Relies on the front placement to find the new entry. The mark makes FreeNote release the
      // row with free, and from here the list owns it.
      d->pNoteInfo->pNoteFirst->Added = 1;
      return rtn;
    }
  }
  // Not listed now: a later retrieval brings it from the server.
  FreeOwnRow(a);
  return rtn;
}

// The sort key comparison of two notes: negative, 0 or positive.
int CompareNotes(const _CommonServerInternalNote* a, const _CommonServerInternalNote* b,
                 CsvNoteType type) {
  // 'D' orders by time stamp and 'P' by page; any other type falls through to the user id.
  if (type == 'D') {
    const ArcDateType x = a->pArcAnn->time_stamp, y = b->pArcAnn->time_stamp;
    // Compared rather than subtracted, as a difference of two stamps need not fit the int result.
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (type == 'P') {
    const CsvPageNum x = a->UserNote.PageNumber, y = b->UserNote.PageNumber;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Byte order, so upper and lower case user ids sort apart.
  return std::strcmp(a->UserNote.UserID, b->UserNote.UserID);
}

}  // namespace

// Frees the notes but not the info record, and leaves NotesRetrieved as it was. Every CsvNote
// pointer handed out from this list is invalid afterwards.
void CsDestroyNotes(_CommonServerInternalNoteInfo* pNoteInfo) {
  if (pNoteInfo == nullptr) return;
  while (pNoteInfo->pNoteFirst != nullptr) {
    // Read before FreeNote, which deletes the entry that holds it.
    _CommonServerInternalNote* next = pNoteInfo->pNoteFirst->pNext;
    FreeNote(pNoteInfo->pNoteFirst);
    pNoteInfo->pNoteFirst = next;
  }
  pNoteInfo->pNoteLast = nullptr;
  pNoteInfo->NumNotes = 0;
}

// Answers from the letter in the document's handle without asking the server; 'U' also covers a
// missing document.
CsvExist CsvGetDocNoteStatus(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr ? StatusOf(d->DocHandle.annot) : 'U';
}

// Tries the hit's own letter first and turns to an open document of the same hit only when that
// letter is unknown. It makes no note query itself, so 'U' remains possible.
CsvExist CsvGetHitNoteStatus(CsvServer* pCsvServer, CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = Priv(pCsvHit);
  if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr) return 'U';
  const ArcAnnType annot = h->pADoc->handle->annot;
  if (annot == 'Y' || annot == 'N') return annot;
  if (CsvDoc* doc = CsvGetDocForHit(pCsvServer, pCsvHit)) return CsvGetDocNoteStatus(doc);
  return 'U';
}

// Goes to the server only when the local answer is 'U'. If the query fails, the returned code
// tells so and the status may still be 'U'.
CsvRtn CsvGetHitNoteStatusNoUnknown(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvExist* pExist) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  CsvExist status = CsvGetHitNoteStatus(pCsvServer, pCsvHit);
  _CommonServerInternalHit* h = Priv(pCsvHit);
  if (status == 'U' && pS != nullptr && h != nullptr && h->pApplGroup != nullptr &&
      h->pADoc != nullptr && h->pADoc->handle != nullptr) {
    // No callback is passed, so no rows are listed; the answer is read back from the handle's
    // letter after the call.
    rtn = CsConvertReturnCode(pS,
                              ArcCS_AnnQuery(&pS->Server, h->pApplGroup->agid,
                                             h->pApplGroup->migr_srvr, h->pADoc->handle, nullptr),
                              ACTIVITY_NOTE_RETRIEVAL);
    status = StatusOf(h->pADoc->handle->annot);
  }
  if (pExist != nullptr) *pExist = status;
  return rtn;
}

// With this set, CsvRetrieveNotes queries even when the status letter says 'N'. It has to be set
// before the retrieval, since a list already retrieved is not fetched again.
void CsvSetIgnoreStatusForNoteRetrieval(CsvDoc* pCsvDoc, CsvBool ignore) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d != nullptr) d->IgnoreStatusForNoteRetrieval = ignore ? 1 : 0;
}

// Fills the shared list once. The query is skipped if the user may not view notes, or if the
// status is 'N' and is not being ignored; the preset code is then returned.
CsvRtn CsvRetrieveNotes(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  _CommonServerInternalServer* pS = d != nullptr ? d->pServer : nullptr;
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || d->pNoteInfo == nullptr || d->pApplGroup == nullptr) return rtn;
  _CommonServerInternalNoteInfo* ni = d->pNoteInfo;
  if (!ni->NotesRetrieved && CsvPermToViewNotes(pCsvDoc) &&
      (d->IgnoreStatusForNoteRetrieval || CsvGetDocNoteStatus(pCsvDoc) != 'N')) {
    // NoteCallback finds its document here, so this must come before the query.
    pS->pDocCallback = d;
    // Group names are loaded ahead of the rows because FillPublic looks them up as each row
    // arrives. Once loaded, they serve later documents of this server too.
    if (CsvServerDocSupport(&pS->UserServer, pCsvDoc, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS) &&
        !pS->SpecialGroupsRetrieved) {
      // The group names of notes; without them the notes still come.
      if (ArcCS_GroupQuerySpecial(&pS->Server) == ARCCS_OKAY) pS->SpecialGroupsRetrieved = 1;
    }
    rtn = CsConvertReturnCode(pS,
                              ArcCS_AnnQuery(&pS->Server, d->pApplGroup->agid,
                                             d->pApplGroup->migr_srvr, &d->DocHandle, NoteCallback),
                              ACTIVITY_NOTE_RETRIEVAL);
    // After a failed query the letters stay as they were, since an empty list would then prove
    // nothing.
    if (rtn.RC == CSV_RC_OKAY) SetStatus(d, ni->NumNotes == 0 ? 'N' : 'Y');
  }
  // Set even when the query was skipped or failed, so later calls for any document sharing the
  // list do not ask again.
  ni->NotesRetrieved = 1;
  return rtn;
}

// Passing no data gives the row the text bit 0x4.
CsvRtn CsvAddNote(CsvDoc* pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
                  CsvNum OffsetX, CsvNum OffsetY, CsvColor Color, const char* pText) {
  return AddRow(pCsvDoc, Public, OkToCopy, PageNumber, OffsetX, OffsetY, Color, pText, nullptr, 0);
}

// The colour argument is ignored: comments are stored with 'B', which is byte 2. The data is
// copied, so the caller keeps its own buffer.
CsvRtn CsvAddComment(CsvDoc* pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
                     CsvNum OffsetX, CsvNum OffsetY, CsvColor, const char* pText, const char* pData,
                     CsvNum DataLen) {
  return AddRow(pCsvDoc, Public, OkToCopy, PageNumber, OffsetX, OffsetY, 'B', pText, pData,
                DataLen);
}

// The entry stays in the list, only marked, so that pointers held by callers and walks in progress
// remain valid until CsDestroyNotes. A second delete of the same note returns the preset code.
CsvRtn CsvDeleteNote(CsvNote* pCsvNote) {
  _CommonServerInternalNote* n = Priv(pCsvNote);
  _CommonServerInternalServer* pS = n != nullptr ? n->pServer : nullptr;
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || n->pDoc == nullptr || pCsvNote->Deleted) return rtn;
  _CommonServerInternalDoc* d = n->pDoc;
  rtn = CsConvertReturnCode(pS, ArcCS_AnnDelete(&pS->Server, d->pApplGroup, &d->ADoc, n->pArcAnn),
                            ACTIVITY_NOTE_DELETION);
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  pCsvNote->Deleted = 1;
  // Counted after the mark is set, so deleting the last remaining note turns the letter to 'N' for
  // all documents sharing the list.
  if (CsvGetNumNotesNotDeleted(&d->UserDoc) == 0) SetStatus(d, 'N');
  return rtn;
}

// Does nothing on the server for a deleted note or without update permission; the preset code
// comes back instead.
CsvRtn CsvUpdateNote(CsvNote* pCsvNote, CsvNum OffsetX, CsvNum OffsetY, CsvColor Color) {
  _CommonServerInternalNote* n = Priv(pCsvNote);
  _CommonServerInternalServer* pS = n != nullptr ? n->pServer : nullptr;
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || n->pDoc == nullptr || pCsvNote->Deleted ||
      !CsvPermToUpdateNotes(&n->pDoc->UserDoc))
    return rtn;
  // The row is what ArcCS_AnnUpdate is given, so the new values must be in it before the call.
  ArcAnn* a = n->pArcAnn;
  a->x_off = OffsetX;
  a->y_off = OffsetY;
  a->reserved[0] = ColorByte(Color);
  _CommonServerInternalDoc* d = n->pDoc;
  return CsConvertReturnCode(pS, ArcCS_AnnUpdate(&pS->Server, d->pApplGroup, &d->ADoc, a),
                             ACTIVITY_NOTE_UPDATE);
}

// Replaces both text and data: a null pText clears the text, and a null pData or a DataLen of 0 or
// less clears the data.
CsvRtn CsvUpdateComment(CsvNote* pCsvNote, CsvNum OffsetX, CsvNum OffsetY, const char* pText,
                        const char* pData, CsvNum DataLen) {
  _CommonServerInternalNote* n = Priv(pCsvNote);
  _CommonServerInternalServer* pS = n != nullptr ? n->pServer : nullptr;
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || n->pDoc == nullptr || pCsvNote->Deleted ||
      !CsvPermToUpdateNotes(&n->pDoc->UserDoc))
    return rtn;
  ArcAnn* a = n->pArcAnn;
  a->x_off = OffsetX;
  a->y_off = OffsetY;
  // Both copies are made before the old buffers are freed, so a caller may pass the note's current
  // pText or pData back in.
  char* text = pText != nullptr ? strdup(pText) : nullptr;
  char* data = nullptr;
  if (DataLen > 0 && pData != nullptr) {
    data = static_cast<char*>(std::malloc(static_cast<size_t>(DataLen)));
    if (data != nullptr) std::memcpy(data, pData, static_cast<size_t>(DataLen));
  }
  std::free(a->text_buf);
  std::free(a->image_buf);
  a->text_buf = text;
  a->image_buf = data;
  // Follows the buffer actually obtained, so a failed allocation gives size 0 and not a length
  // without data.
  a->image_buf_size = data != nullptr ? static_cast<uint32_t>(DataLen) : 0;
  // The public record never refers to released texts.
  pCsvNote->pText = text != nullptr ? text : g_EmptyText;
  pCsvNote->pData = data;
  pCsvNote->DataLen = static_cast<CsvNum>(a->image_buf_size);
  _CommonServerInternalDoc* d = n->pDoc;
  return CsConvertReturnCode(pS, ArcCS_AnnUpdate(&pS->Server, d->pApplGroup, &d->ADoc, a),
                             ACTIVITY_NOTE_UPDATE);
}

// Counts the notes marked deleted as well; CsvGetNumNotesNotDeleted leaves them out.
CsvNum CsvGetNumNotes(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr && d->pNoteInfo != nullptr ? d->pNoteInfo->NumNotes : 0;
}

CsvNum CsvGetNumNotesNotDeleted(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pNoteInfo == nullptr) return 0;
  CsvNum n = 0;
  // Walked afresh on each call, since no running count of deletions is kept.
  for (_CommonServerInternalNote* m = d->pNoteInfo->pNoteFirst; m != nullptr; m = m->pNext) {
    if (!m->UserNote.Deleted) ++n;
  }
  return n;
}

// The record lives inside the list entry and is not the caller's to free. Order is newest first
// after a retrieval, or that of the latest CsvSortNotes. Deleted notes are returned too, so a walk
// must check Deleted.
CsvNote* CsvGetFirstNote(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pNoteInfo == nullptr || d->pNoteInfo->pNoteFirst == nullptr)
    return nullptr;
  return &d->pNoteInfo->pNoteFirst->UserNote;
}
CsvNote* CsvGetLastNote(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pNoteInfo == nullptr || d->pNoteInfo->pNoteLast == nullptr) return nullptr;
  return &d->pNoteInfo->pNoteLast->UserNote;
}
// Null after the last note, which ends a walk; a null argument also gives null.
CsvNote* CsvGetNextNote(CsvNote* pCsvNote) {
  _CommonServerInternalNote* n = Priv(pCsvNote);
  return n != nullptr && n->pNext != nullptr ? &n->pNext->UserNote : nullptr;
}
CsvNote* CsvGetPrevNote(CsvNote* pCsvNote) {
  _CommonServerInternalNote* n = Priv(pCsvNote);
  return n != nullptr && n->pPrev != nullptr ? &n->pPrev->UserNote : nullptr;
}

// The row's time stamp serves as the id; 0 means that there is no note.
CsvDateType CsvGetNoteId(CsvNote* pCsvNote) {
  _CommonServerInternalNote* n = Priv(pCsvNote);
  return n != nullptr && n->pArcAnn != nullptr ? n->pArcAnn->time_stamp : 0;
}

// The first match in list order wins, so of two notes with the same stamp only one can be found,
// and which one may change after a sort. Deleted notes are found too.
CsvNote* CsvGetNoteFromId(CsvDoc* pCsvDoc, CsvDateType noteid) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pNoteInfo == nullptr) return nullptr;
  for (_CommonServerInternalNote* n = d->pNoteInfo->pNoteFirst; n != nullptr; n = n->pNext) {
    if (n->pArcAnn->time_stamp == noteid) return &n->UserNote;
  }
  return nullptr;
}

// Insertion sort that relinks the existing entries, so pointers held by callers stay valid and the
// note numbers do not change. The order applies to every document sharing the list.
void CsvSortNotes(CsvDoc* pCsvDoc, CsvNoteType Type, CsvBool Ascending) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pNoteInfo == nullptr) return;
  _CommonServerInternalNoteInfo* ni = d->pNoteInfo;
  _CommonServerInternalNote* rest = ni->pNoteFirst;
  // The list is emptied and rebuilt while `rest` holds the chain still to be placed.
  ni->pNoteFirst = ni->pNoteLast = nullptr;
  while (rest != nullptr) {
    _CommonServerInternalNote* n = rest;
    // Advanced before n is relinked, because n->pNext is overwritten below.
    rest = rest->pNext;
    _CommonServerInternalNote* before = ni->pNoteFirst;
    for (; before != nullptr; before = before->pNext) {
      const int c = CompareNotes(before, n, Type);
      // Stopping at an equal key puts the later note in front, so ties come out reversed: pages
      // 3a, 1, 3b sorted ascending give 1, 3b, 3a.
      if (c == 0 || (Ascending ? c > 0 : c < 0)) break;
    }
    n->pNext = before;
    n->pPrev = before != nullptr ? before->pPrev : ni->pNoteLast;
    (n->pPrev != nullptr ? n->pPrev->pNext : ni->pNoteFirst) = n;
    (before != nullptr ? before->pPrev : ni->pNoteLast) = n;
  }
}

// Compares addresses, not characters: only the very pointer held by the row matches, and a copy
// with the same text gives 0. After CsvUpdateComment the row holds a new buffer, so a pointer
// taken earlier must not be used.
CsvBool CsvNoteContainsOriginalServerText(CsvNote* pCsvNote, const char* pText) {
  _CommonServerInternalNote* n = Priv(pCsvNote);
  return n != nullptr && n->pArcAnn != nullptr && pText != nullptr && pText == n->pArcAnn->text_buf
             ? 1
             : 0;
}
