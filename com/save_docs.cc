// Saved-state image of an open document: the document part (the public record, its line-data
// fields and fixed view, handles, view state, the user views and the notes) and the
// large-object part after it. The next web request continues with the document without
// asking the server for it again.
//
// What a restored document owns, and what it borrows:
// - Its notes are rows of its own (calloc'd ArcAnn with a malloc'd text, marked Added), so
//   the one note teardown (CsDestroyNotes) frees them as it frees the notes a client adds.
//   A note's group name is not kept apart: as for a note fetched from the server, it points
//   into the session's group list, which the server image restores; the saved text is
//   checked and left.
// - Storage sets are not part of the image: a document asks for its group's set when it
//   needs one (CsGetStorageSet), which fetches it once per logon and keeps it. Restoring
//   node records would hand the session's security identity to servers the set teardown
//   frees, and would carry node logon and host names into the state files for nothing. The
//   part writes the count 0 and a restore refuses any other count.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image_io.h"
#include "image_records.h"
#include "vekcsv.h"

namespace {

using vek::com::Priv;
using vek::com::image::Reader;
using vek::com::image::Writer;

constexpr size_t kCsvDocSize = 428;
constexpr size_t kLDFieldSize = 40;
constexpr size_t kUserViewSize = 28;
constexpr size_t kCsvNoteSize = 284;
constexpr size_t kArcAnnSize = 232;
// Large-object parts grow their buffer in steps of this size.
constexpr size_t kGrowStep = 64 * 1024;

// The text of a restored note that had none.
char g_NoText[1] = "";

void WriteLogView(Writer& w, const CsvLogView& v) {
  w.Text(v.Name);
  w.U8(v.Public);
  w.I32(v.Zoom);
  w.I32(v.CopyGroup);
  w.I32(v.Contrast);
  w.I32(v.Brightness);
  for (char c : {v.Grayscale, v.BackgroundColor, v.HeadingColor, v.SelectedAreaColor, v.ImageColor,
                 v.ImageIntensity, v.TextFidelity, v.Overstrike})
    w.U8(static_cast<uint8_t>(c));
  w.U8(v.LockHeaderRows);
  w.Pad(3);
  w.I32(v.NumLockedFields);
  w.I32(v.NumLDFieldDisplayOrders);
  for (int32_t o : v.LDFieldDisplayOrders) w.I32(o);
}

void ReadLogView(Reader& r, CsvLogView* v) {
  r.Text(v->Name);
  v->Public = r.U8();
  v->Zoom = r.I32();
  v->CopyGroup = r.I32();
  v->Contrast = r.I32();
  v->Brightness = r.I32();
  for (char* c : {&v->Grayscale, &v->BackgroundColor, &v->HeadingColor, &v->SelectedAreaColor,
                  &v->ImageColor, &v->ImageIntensity, &v->TextFidelity, &v->Overstrike})
    *c = static_cast<char>(r.U8());
  v->LockHeaderRows = r.U8();
  r.Skip(3);
  v->NumLockedFields = r.I32();
  v->NumLDFieldDisplayOrders = r.I32();
  for (int32_t& o : v->LDFieldDisplayOrders) o = r.I32();
}

void WriteCsvDoc(Writer& w, const CsvDoc& u) {
  w.U8(u.RequiresResGrp);
  w.Pad(3);
  w.Ptr(u.pResGrp);
  w.U8(u.Type);
  w.U8(u.ViewerType);
  w.Pad(2);
  w.I32(u.NumSegments);
  w.I32(u.NumPagesInSegment);
  w.I32(u.NumPagesInLastSegment);
  w.U8(static_cast<uint8_t>(u.Rotation));
  w.U8(static_cast<uint8_t>(u.PrMode));
  w.Text(u.PrintOptions);
  w.Pad(1);
  w.F32(u.PaperWidth);
  w.F32(u.PaperLength);
  w.U8(static_cast<uint8_t>(u.RecordFormat));
  w.Pad(3);
  w.I32(u.RecordLen);
  w.Text(u.RecordDelimiter);
  w.U8(static_cast<uint8_t>(u.CarriageControl));
  w.U8(u.TrcPresent);
  w.Pad(1);
  w.I32(u.Codepage);
  w.I32(u.PageBreakLinecount);
  w.I32(u.AfpToLineCharsPerInch);
  w.I32(u.AfpToLineLinesPerInch);
  w.U8(static_cast<uint8_t>(u.DefPagesToPrint));
  w.Pad(3);
  w.I32(u.NumPageHeaderRows);
  w.I32(u.NumFieldHeaderRows);
  w.I32(u.HeaderValidationRow);
  w.I32(u.HeaderValidationCol);
  w.Text(u.HeaderValidationValue);
  w.Pad(3);
  w.I32(u.NumLDFields);
  w.Ptr(u.pLDFields);
  w.U8(u.DoInitialFindIfAutoview);
  w.U8(u.PageIdentifiersAreValid);
  w.Pad(2);
  WriteLogView(w, u.LogView);
  w.Ptr(u.pLogViewClassName);
  w.Ptr(u.pFixedViewBufferForAscii);
  w.Ptr(u.pUserData);
  w.Ptr(u.Reserved);
}

// The pointer words of a saved CsvDoc that say what followed it.
struct DocFlags {
  bool ld_fields = false;
  bool fixed_view = false;
};

void ReadCsvDoc(Reader& r, CsvDoc* u, DocFlags* flags) {
  u->RequiresResGrp = r.U8();
  r.Skip(3);
  r.Ptr();  // the resource group is found anew
  u->Type = r.U8();
  u->ViewerType = r.U8();
  r.Skip(2);
  u->NumSegments = r.I32();
  u->NumPagesInSegment = r.I32();
  u->NumPagesInLastSegment = r.I32();
  u->Rotation = static_cast<char>(r.U8());
  u->PrMode = static_cast<char>(r.U8());
  r.Text(u->PrintOptions);
  r.Skip(1);
  u->PaperWidth = r.F32();
  u->PaperLength = r.F32();
  u->RecordFormat = static_cast<char>(r.U8());
  r.Skip(3);
  u->RecordLen = r.I32();
  r.Text(u->RecordDelimiter);
  u->CarriageControl = static_cast<char>(r.U8());
  u->TrcPresent = r.U8();
  r.Skip(1);
  u->Codepage = r.I32();
  u->PageBreakLinecount = r.I32();
  u->AfpToLineCharsPerInch = r.I32();
  u->AfpToLineLinesPerInch = r.I32();
  u->DefPagesToPrint = static_cast<char>(r.U8());
  r.Skip(3);
  u->NumPageHeaderRows = r.I32();
  u->NumFieldHeaderRows = r.I32();
  u->HeaderValidationRow = r.I32();
  u->HeaderValidationCol = r.I32();
  r.Text(u->HeaderValidationValue);
  r.Skip(3);
  u->NumLDFields = r.I32();
  flags->ld_fields = r.Ptr();
  u->DoInitialFindIfAutoview = r.U8();
  u->PageIdentifiersAreValid = r.U8();
  r.Skip(2);
  ReadLogView(r, &u->LogView);
  r.Ptr();  // the class name is the hit's application's
  flags->fixed_view = r.Ptr();
  r.Ptr();
  r.Ptr();
}

void WriteLDField(Writer& w, const CsvLDField& f) {
  w.U8(f.MapsToCrit);
  w.Pad(3);
  w.I32(f.CritNum);
  w.I32(f.StartCol);
  w.I32(f.EndCol);
  w.Text(f.Desc);
  w.Pad(3);
}

void ReadLDField(Reader& r, CsvLDField* f) {
  f->MapsToCrit = r.U8();
  r.Skip(3);
  f->CritNum = r.I32();
  f->StartCol = r.I32();
  f->EndCol = r.I32();
  r.Text(f->Desc);
  r.Skip(3);
}

void WriteDocHandle(Writer& w, const ArcDocHandle& h) {
  w.Text(h.name);
  w.U32(h.off);
  w.U32(h.len);
  w.U32(h.comp_off);
  w.U32(h.comp_len);
  w.U8(h.annot);
  w.U8(static_cast<uint8_t>(h.comp_type));
  w.Pad(2);
  w.I32(h.rid);
  w.I16(h.pri_nid);
  w.I16(h.sec_nid);
  w.Ptr(h.extra_info);
}

// Every field but `extra_info`, which stays null; the presence word into `extra`.
void ReadDocHandle(Reader& r, ArcDocHandle* h, bool* extra) {
  r.Text(h->name);
  h->off = r.U32();
  h->len = r.U32();
  h->comp_off = r.U32();
  h->comp_len = r.U32();
  h->annot = r.U8();
  h->comp_type = static_cast<ArcCompressType>(r.U8());
  r.Skip(2);
  h->rid = r.I32();
  h->pri_nid = r.I16();
  h->sec_nid = r.I16();
  *extra = r.Ptr();
  h->extra_info = nullptr;
}

void WriteResHandle(Writer& w, const ArcResHandle& h) {
  w.I32(h.rid);
  w.I32(h.agid);
  w.I16(h.pri_nid);
  w.I16(h.sec_nid);
  w.U8(static_cast<uint8_t>(h.comp_type));
  w.Pad(3);
  w.I64(h.add_date);
  w.Ptr(h.migr_srvr);
}

void ReadResHandle(Reader& r, ArcResHandle* h, bool* migr) {
  h->rid = r.I32();
  h->agid = r.I32();
  h->pri_nid = r.I16();
  h->sec_nid = r.I16();
  h->comp_type = static_cast<ArcCompressType>(r.U8());
  r.Skip(3);
  h->add_date = r.I64();
  *migr = r.Ptr();
  h->migr_srvr = nullptr;
}

void WriteNote(Writer& w, const CsvNote& n) {
  w.U8(n.Type);
  w.U8(n.Public);
  w.U8(n.OkToCopy);
  w.U8(n.Deleted);
  w.I32(n.PageNumber);
  w.I32(n.OffsetX);
  w.I32(n.OffsetY);
  w.U8(n.Color);
  w.Pad(3);
  w.I32(n.NoteNumber);
  w.I32(n.UserOrGroupId);
  w.Text(n.UserID);
  w.Text(n.DateTime);
  w.Pad(2);
  w.Ptr(n.pGroupName);
  w.Ptr(n.pText);
  w.Ptr(n.pData);
  w.I32(n.DataLen);
  w.Ptr(n.pUserData);
  w.Ptr(n.Reserved);
}

struct NoteFlags {
  bool text = false;
  bool group_name = false;
};

void ReadNote(Reader& r, CsvNote* n, NoteFlags* flags) {
  n->Type = r.U8();
  n->Public = r.U8();
  n->OkToCopy = r.U8();
  n->Deleted = r.U8();
  n->PageNumber = r.I32();
  n->OffsetX = r.I32();
  n->OffsetY = r.I32();
  n->Color = r.U8();
  r.Skip(3);
  n->NoteNumber = r.I32();
  n->UserOrGroupId = r.I32();
  r.Text(n->UserID);
  r.Text(n->DateTime);
  r.Skip(2);
  flags->group_name = r.Ptr();
  flags->text = r.Ptr();
  r.Ptr();  // a comment's data is not kept in the image
  n->DataLen = r.I32();
  r.Ptr();
  r.Ptr();
}

// The row of a note; zeros for a note without one.
void WriteAnn(Writer& w, const ArcAnn* a) {
  if (a == nullptr) {
    w.Pad(kArcAnnSize);
    return;
  }
  w.I32(a->id);
  w.Text(a->userid);
  w.Pad(3);
  w.U32(a->type);
  w.I64(a->time_stamp);
  w.U32(a->page);
  w.I32(a->x_off);
  w.I32(a->y_off);
  w.Bytes(a->reserved, sizeof a->reserved);
  w.Ptr(a->text_buf);
  w.U32(a->image_buf_size);
  w.Ptr(a->image_buf);
  w.Text(a->table_name);
  w.Pad(1);
  w.I64(a->doc_exp_date);
}

// Every field; the buffers stay null.
void ReadAnn(Reader& r, ArcAnn* a) {
  a->id = r.I32();
  r.Text(a->userid);
  r.Skip(3);
  a->type = r.U32();
  a->time_stamp = r.I64();
  a->page = r.U32();
  a->x_off = r.I32();
  a->y_off = r.I32();
  for (uint8_t& b : a->reserved) b = r.U8();
  r.Ptr();
  a->image_buf_size = r.U32();
  r.Ptr();
  r.Text(a->table_name);
  r.Skip(1);
  a->doc_exp_date = r.I64();
  a->text_buf = nullptr;
  a->image_buf = nullptr;
}

void WriteDocPart(Writer& w, const _CommonServerInternalServer& s,
                  const _CommonServerInternalDoc& d) {
  const size_t start = w.size();
  w.U32(0);  // the part's length, big-endian, once known
  const CsvDoc& u = d.UserDoc;
  WriteCsvDoc(w, u);
  if (u.pLDFields != nullptr) {
    for (int32_t i = 0; i < u.NumLDFields; ++i) WriteLDField(w, u.pLDFields[i]);
  }
  if (u.pFixedViewBufferForAscii != nullptr) w.Str(u.pFixedViewBufferForAscii);
  w.I32(d.Ag);
  w.Text(d.ADoc.table_name);
  WriteDocHandle(w, d.DocHandle);
  if (d.DocHandle.extra_info != nullptr) w.Str(d.DocHandle.extra_info);
  WriteResHandle(w, d.ResHandle);
  if (u.RequiresResGrp && d.ResHandle.migr_srvr != nullptr) w.Str(d.ResHandle.migr_srvr->srvr.name);
  w.U32(d.PageInfoNum);
  w.U8(d.CurrentAttributeIndex);
  w.I32(d.CurrentValueNum);
  w.U8(d.ConvertToLinedata);
  w.U8(d.AttributesHaveBeenXlated);
  w.Ptr(d.pNoteInfo);
  // The views counted as the list holds them (the count field of the record may differ).
  uint16_t views = 0;
  int16_t position = -1;
  for (const _CommonServerInternalUserView* v = s.pUserViewFirst; v != nullptr && views < 0x7fff;
       v = v->pNext, ++views) {
    if (v == d.pUserView) position = static_cast<int16_t>(views);
  }
  w.I16(position < 0 ? static_cast<int16_t>(views) : position);
  w.U16(views);
  uint16_t written = 0;
  for (const _CommonServerInternalUserView* v = s.pUserViewFirst; v != nullptr && written < views;
       v = v->pNext, ++written) {
    w.Ptr(v->pAppl);
    w.I32(v->agid);
    w.I32(v->aid);
    w.U8(v->NewBuffer);
    w.Pad(3);
    w.Ptr(v->pIdInfoView);
    w.Ptr(v->pPrev);
    w.Ptr(v->pNext);
  }
  if (const _CommonServerInternalNoteInfo* ni = d.pNoteInfo) {
    int32_t notes = 0;
    for (const _CommonServerInternalNote* n = ni->pNoteFirst; n != nullptr; n = n->pNext) ++notes;
    w.U8(ni->NotesRetrieved);
    w.Pad(3);
    w.I32(notes);
    w.Ptr(ni->pNoteFirst);
    w.Ptr(ni->pNoteLast);
    for (const _CommonServerInternalNote* n = ni->pNoteFirst; n != nullptr; n = n->pNext) {
      WriteNote(w, n->UserNote);
      if (n->UserNote.pText != nullptr) w.Str(n->UserNote.pText);
      if (n->UserNote.pGroupName != nullptr) w.Str(n->UserNote.pGroupName);
      WriteAnn(w, n->pArcAnn);
      w.U8(n->Added);
    }
  }
  w.I32(0);  // storage sets: see the head of this file
  w.PatchBE32(start, static_cast<uint32_t>(w.size() - start));
}

// The session's group name of a note's owner id, as a note fetched from the server gets it.
char* GroupNameFor(_CommonServerInternalServer* pS, const _CommonServerInternalDoc* d, ArcId id) {
  const ArcServer* s = vek::com::OwningServer(pS, d->pApplGroup);
  for (const ArcGroupList* g = s != nullptr ? s->grp_list : nullptr; g != nullptr; g = g->next) {
    if (g->group != nullptr && g->group->gid == id) return g->group->name;
  }
  return nullptr;
}

// A document part read whole before anything of the session is touched.
struct SavedNote {
  CsvNote note{};
  bool has_text = false;
  std::string text;
  ArcAnn ann{};
  CsvBool added = 0;
};

struct SavedView {
  int32_t agid = 0;
  int32_t aid = 0;
  CsvBool new_buffer = 0;
};

struct SavedDoc {
  CsvDoc doc{};
  DocFlags flags;
  std::vector<CsvLDField> ld_fields;
  std::string fixed_view;
  int32_t ag = 0;
  ArcDocHandle handle{};
  bool has_extra = false;
  std::string extra;
  ArcResHandle res{};
  bool has_migr = false;
  std::string migr;
  uint32_t page_info_num = 0;
  uint8_t attribute_index = 0;
  int32_t value_num = 0;
  CsvBool to_linedata = 0;
  CsvBool xlated = 0;
  bool has_notes = false;
  int16_t view_position = 0;
  std::vector<SavedView> views;
  CsvBool notes_retrieved = 0;
  std::vector<SavedNote> notes;
};

bool ReadText(Reader& r, std::string* out) {
  const char* s = r.Str();
  if (s == nullptr) return false;
  out->assign(s);
  return true;
}

bool ReadDocPart(Reader& r, SavedDoc* sd) {
  if (!r.Fits(1, kCsvDocSize)) return false;
  ReadCsvDoc(r, &sd->doc, &sd->flags);
  if (sd->flags.ld_fields) {
    if (!r.Fits(sd->doc.NumLDFields, kLDFieldSize)) return false;
    sd->ld_fields.resize(static_cast<size_t>(sd->doc.NumLDFields));
    for (CsvLDField& f : sd->ld_fields) ReadLDField(r, &f);
  } else {
    sd->doc.NumLDFields = 0;
  }
  if (sd->flags.fixed_view && !ReadText(r, &sd->fixed_view)) return false;
  sd->ag = r.I32();
  char table_name[19];
  r.Text(table_name);  // the row is the hit's
  ReadDocHandle(r, &sd->handle, &sd->has_extra);
  if (sd->has_extra && !ReadText(r, &sd->extra)) return false;
  ReadResHandle(r, &sd->res, &sd->has_migr);
  if (sd->doc.RequiresResGrp && sd->has_migr && !ReadText(r, &sd->migr)) return false;
  sd->page_info_num = r.U32();
  sd->attribute_index = r.U8();
  sd->value_num = r.I32();
  sd->to_linedata = r.U8();
  sd->xlated = r.U8();
  sd->has_notes = r.Ptr();
  sd->view_position = r.I16();
  const uint16_t views = r.U16();
  if (!r.Fits(views, kUserViewSize)) return false;
  sd->views.resize(views);
  for (SavedView& v : sd->views) {
    r.Ptr();
    v.agid = r.I32();
    v.aid = r.I32();
    v.new_buffer = r.U8();
    r.Skip(3);
    r.Skip(12);  // view text and links are rebuilt
  }
  if (sd->has_notes) {
    sd->notes_retrieved = r.U8();
    r.Skip(3);
    const int32_t notes = r.I32();
    r.Skip(8);
    if (!r.Fits(notes, kCsvNoteSize + kArcAnnSize + 1)) return false;
    sd->notes.resize(static_cast<size_t>(notes));
    for (SavedNote& n : sd->notes) {
      NoteFlags nf;
      ReadNote(r, &n.note, &nf);
      n.has_text = nf.text;
      if (nf.text && !ReadText(r, &n.text)) return false;
      std::string group_name;
      if (nf.group_name && !ReadText(r, &group_name)) return false;
      ReadAnn(r, &n.ann);
      n.added = r.U8();
    }
  }
  if (r.I32() != 0) return false;  // storage sets are never written
  return r.ok();
}

// Makes the notes of the document from the saved ones; false without memory (what was made
// is in the list and goes with the document).
bool BuildNotes(_CommonServerInternalServer* pS, _CommonServerInternalDoc* d, SavedDoc& sd) {
  _CommonServerInternalNoteInfo* ni = d->pNoteInfo;
  ni->NotesRetrieved = sd.notes_retrieved;
  for (SavedNote& sn : sd.notes) {
    auto* n = new (std::nothrow) _CommonServerInternalNote();
    auto* a = static_cast<ArcAnn*>(std::calloc(1, sizeof(ArcAnn)));
    if (n == nullptr || a == nullptr) {
      delete n;
      std::free(a);
      return false;
    }
    *a = sn.ann;
    // The comment's data is not in the image: the note comes back without it.
    a->image_buf_size = 0;
    if (sn.has_text) {
      a->text_buf = strdup(sn.text.c_str());
      if (a->text_buf == nullptr) {
        std::free(a);
        delete n;
        return false;
      }
    }
    n->pArcAnn = a;
    n->Added = 1;  // a row of this client: freed field by field
    n->pDoc = d;
    n->pServer = pS;
    n->UserNote = sn.note;
    n->UserNote.pText = a->text_buf != nullptr ? a->text_buf : g_NoText;
    n->UserNote.pGroupName = GroupNameFor(pS, d, a->id);
    n->UserNote.pData = nullptr;
    n->UserNote.DataLen = 0;
    n->UserNote.pUserData = nullptr;
    n->UserNote.Reserved = n;
    n->pPrev = ni->pNoteLast;
    (ni->pNoteLast != nullptr ? ni->pNoteLast->pNext : ni->pNoteFirst) = n;
    ni->pNoteLast = n;
    ++ni->NumNotes;
  }
  return true;
}

// Replaces the session's user views by the saved ones; the document's view is the entry at
// the saved position. False without memory.
bool BuildUserViews(_CommonServerInternalServer* pS, _CommonServerInternalDoc* d,
                    const SavedDoc& sd) {
  CsDestroyUserViews(pS);
  ArcAppl* appl = d->pAppl;
  for (size_t i = 0; i < sd.views.size(); ++i) {
    auto* v = new (std::nothrow) _CommonServerInternalUserView();
    if (v == nullptr) return false;
    v->agid = sd.views[i].agid;
    v->aid = sd.views[i].aid;
    v->NewBuffer = sd.views[i].new_buffer;
    if (static_cast<int32_t>(i) == sd.view_position) {
      v->pAppl = appl;
      d->pUserView = v;
    }
    v->pPrev = pS->pUserViewLast;
    (pS->pUserViewLast != nullptr ? pS->pUserViewLast->pNext : pS->pUserViewFirst) = v;
    pS->pUserViewLast = v;
    ++pS->NumUserViews;
  }
  // A view needs a text to edit; the application's record owns it (as when opened).
  if (d->pUserView != nullptr && appl->id_info.view == nullptr) {
    appl->id_info.view = static_cast<char*>(std::calloc(1, 1));
    if (appl->id_info.view == nullptr) return false;
  }
  for (_CommonServerInternalUserView* v = pS->pUserViewFirst; v != nullptr; v = v->pNext)
    v->pIdInfoView = appl->id_info.view;
  return true;
}

_CommonServerInternalDoc* BuildDoc(_CommonServerInternalServer* pS,
                                   _CommonServerInternalFolder* pFolder,
                                   _CommonServerInternalHit* pHit, SavedDoc& sd) {
  CsvCloseAllDocs(&pS->UserServer);
  _CommonServerInternalDoc* d = CsAllocateDoc(pS, pFolder, pHit);
  if (d == nullptr) return nullptr;
  CsvDoc& u = d->UserDoc;
  void* reserved = u.Reserved;
  u = sd.doc;
  u.Reserved = reserved;
  u.pUserData = nullptr;
  u.pResGrp = nullptr;
  u.pLDFields = nullptr;
  u.pFixedViewBufferForAscii = nullptr;
  u.pLogViewClassName = d->pAppl->name;
  bool ok = true;
  if (!sd.ld_fields.empty()) {
    u.pLDFields = new (std::nothrow) CsvLDField[sd.ld_fields.size()];
    ok = u.pLDFields != nullptr;
    if (ok) std::memcpy(u.pLDFields, sd.ld_fields.data(), sd.ld_fields.size() * kLDFieldSize);
  }
  u.NumLDFields = static_cast<int32_t>(sd.ld_fields.size());
  if (ok && sd.flags.fixed_view) {
    u.pFixedViewBufferForAscii = strdup(sd.fixed_view.c_str());
    ok = u.pFixedViewBufferForAscii != nullptr;
  }
  d->Ag = sd.ag;
  std::free(d->DocHandle.extra_info);
  d->DocHandle = sd.handle;
  d->DocHandle.extra_info = nullptr;
  if (ok && sd.has_extra) {
    d->DocHandle.extra_info = strdup(sd.extra.c_str());
    ok = d->DocHandle.extra_info != nullptr;
  }
  d->ADoc.handle = &d->DocHandle;
  d->ResHandle = sd.res;
  d->ResHandle.migr_srvr = sd.doc.RequiresResGrp && sd.has_migr
                               ? vek::com::image::FindMigrServer(pS->Server, sd.migr.c_str())
                               : nullptr;
  d->PageInfoNum = sd.page_info_num;
  d->CurrentAttributeIndex = sd.attribute_index;
  d->CurrentValueNum = sd.value_num;
  d->ConvertToLinedata = sd.to_linedata;
  d->AttributesHaveBeenXlated = sd.xlated;
  ok = ok && BuildUserViews(pS, d, sd);
  if (ok && sd.has_notes) {
    ok = BuildNotes(pS, d, sd);
  } else if (!sd.has_notes) {
    // As saved: a document without note information (every note request then does nothing).
    CsDestroyNotes(d->pNoteInfo);
    delete d->pNoteInfo;
    d->pNoteInfo = nullptr;
  }
  if (ok && u.RequiresResGrp && pHit->pADoc->handle != nullptr && pHit->pADoc->handle->rid != 0) {
    if (_CommonServerInternalResGrp* g =
            CsGetResGrp(pS, pHit->pApplGroup, pHit->pADoc->handle->rid))
      u.pResGrp = &g->UserResGrp;
  }
  if (!ok) {
    CsvCloseDoc(&u);
    return nullptr;
  }
  return d;
}

uint32_t BE32At(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

void PutBE32(char* p, uint32_t v) {
  auto* b = reinterpret_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

// The document of a session; null for a foreign handle or a document of another session.
_CommonServerInternalDoc* DocOf(_CommonServerInternalServer* pS, CsvDoc* pCsvDoc) {
  if (pS == nullptr || pCsvDoc == nullptr) return nullptr;
  for (_CommonServerInternalDoc* d = pS->pDocFirst; d != nullptr; d = d->pNext) {
    if (&d->UserDoc == pCsvDoc) return d;
  }
  return nullptr;
}

// The session whose document list holds `pCsvDoc`, or null.
_CommonServerInternalServer* SessionOf(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d == nullptr || d->pServer == nullptr) return nullptr;
  _CommonServerInternalServer* pS = vek::com::GetServer(&d->pServer->UserServer);
  return DocOf(pS, pCsvDoc) != nullptr ? pS : nullptr;
}

}  // namespace

namespace vek::com::image::testing {
// The record writers of the document image alone, for the tests that hold them against
// plain 32-bit structs.
void WriteCsvDocForTest(Writer& w, const CsvDoc& d) { WriteCsvDoc(w, d); }
void WriteLDFieldForTest(Writer& w, const CsvLDField& f) { WriteLDField(w, f); }
void WriteDocHandleForTest(Writer& w, const ArcDocHandle& h) { WriteDocHandle(w, h); }
void WriteResHandleForTest(Writer& w, const ArcResHandle& h) { WriteResHandle(w, h); }
void WriteNoteForTest(Writer& w, const CsvNote& n) { WriteNote(w, n); }
void WriteAnnForTest(Writer& w, const ArcAnn& a) { WriteAnn(w, &a); }
}  // namespace vek::com::image::testing

CsvNum CsvDocCalculateSaveLength(CsvServer* pCsvServer, CsvDoc* pCsvDoc) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  _CommonServerInternalDoc* d = DocOf(pS, pCsvDoc);
  if (d == nullptr) return 0;
  Writer w(nullptr);
  WriteDocPart(w, *pS, *d);
  return static_cast<CsvNum>(w.size());
}

CsvNum CsvSaveDoc(CsvServer* pCsvServer, char* pBuffer, CsvDoc* pCsvDoc) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  _CommonServerInternalDoc* d = DocOf(pS, pCsvDoc);
  if (d == nullptr || pBuffer == nullptr) return 0;
  Writer w(reinterpret_cast<uint8_t*>(pBuffer));
  WriteDocPart(w, *pS, *d);
  return static_cast<CsvNum>(w.size());
}

char* CsvSaveLargeObject(CsvDoc* pCsvDoc, char* queue, CsvNum* pBufferSize) {
  if (queue == nullptr || pBufferSize == nullptr || *pBufferSize < 4) return nullptr;
  _CommonServerInternalServer* pS = SessionOf(pCsvDoc);
  if (pS == nullptr) return nullptr;
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  if (d->pArcLargeObject == nullptr) return queue;
  const size_t doc_len = BE32At(queue);
  const size_t capacity = static_cast<size_t>(*pBufferSize);
  if (doc_len < 4 || doc_len > capacity) return nullptr;
  // The description is gathered apart, so that a failing writer leaves the caller's buffer
  // as it was.
  std::string text;
  const ArcCS rc = ArcCS_DocPutLargeObject(g_Csv.pIconvStartupHandle, d->pArcLargeObject, &text,
                                           [](void* pri, char* buf, size_t len) {
                                             if (len == 0) return 1;
                                             try {
                                               static_cast<std::string*>(pri)->append(buf, len);
                                             } catch (const std::bad_alloc&) {
                                               return 0;
                                             }
                                             return 1;
                                           });
  if (rc != ARCCS_OKAY) return nullptr;
  const size_t need = doc_len + 4 + text.size();
  if (need > 0x7fffffffU) return nullptr;
  char* buf = queue;
  size_t size = capacity;
  if (need > size) {
    while (size < need) size += kGrowStep;
    if (size > 0x7fffffffU) return nullptr;
    buf = static_cast<char*>(std::realloc(queue, size));
    if (buf == nullptr) return nullptr;
  }
  PutBE32(buf + doc_len, static_cast<uint32_t>(4 + text.size()));
  if (!text.empty()) std::memcpy(buf + doc_len + 4, text.data(), text.size());
  *pBufferSize = static_cast<CsvNum>(size);
  return buf;
}

CsvDoc* CsvRestoreDoc(CsvServer* pCsvServer, const char* pBuffer, CsvFolder* pCsvFolder,
                      CsvNum hitnumber, CsvHit* pCsvHit, CsvNum BufferLen) {
  // The hit itself names the document's row; its number in the list is not needed.
  (void)hitnumber;
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  _CommonServerInternalHit* pHit = Priv(pCsvHit);
  _CommonServerInternalFolder* pFolder = Priv(pCsvFolder);
  if (pS == nullptr || pBuffer == nullptr || BufferLen <= 0 || pFolder == nullptr ||
      pHit == nullptr || pHit->pADoc == nullptr || pHit->pApplGroup == nullptr ||
      pHit->pAppl == nullptr)
    return nullptr;
  Reader r(reinterpret_cast<const uint8_t*>(pBuffer), static_cast<size_t>(BufferLen));
  SavedDoc sd;
  try {
    if (!ReadDocPart(r, &sd)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  _CommonServerInternalDoc* d = BuildDoc(pS, pFolder, pHit, sd);
  return d != nullptr ? &d->UserDoc : nullptr;
}

CsvBool CsvRestoreLargeObject(CsvDoc* pCsvDoc, const char* queue, CsvNum BufferLen) {
  if (queue == nullptr || BufferLen < 4) return 0;
  _CommonServerInternalServer* pS = SessionOf(pCsvDoc);
  if (pS == nullptr) return 0;
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  const uint32_t len = BE32At(queue);
  if (len < 4 || len > static_cast<uint32_t>(BufferLen)) return 0;
  ArcLargeObject* lo = nullptr;
  const ArcCS rc = ArcCS_DocGetLargeObject(g_Csv.pIconvStartupHandle, queue + 4, len - 4, 1, &lo);
  // A description that does not end within its part describes no document.
  if (rc != ARCCS_OKAY || lo == nullptr || lo->misc != nullptr) {
    ArcCS_LargeObjectFree(lo, 1);
    return 0;
  }
  bool shared = false;
  for (_CommonServerInternalDoc* o = pS->pDocFirst; o != nullptr; o = o->pNext) {
    if (o != d && o->pArcLargeObject == d->pArcLargeObject) shared = true;
  }
  if (d->pArcLargeObject != nullptr && !shared) ArcCS_LargeObjectFree(d->pArcLargeObject, 1);
  d->pArcLargeObject = lo;
  return 1;
}
