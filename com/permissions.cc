// Permission tests: one bit each of the user's permission row that came with the folder or
// with the application group of a hit or an open document. A handle without a row answers 0.
#include <cstring>

#include "vekcsv.h"

namespace {

using vek::com::Priv;

// Turns a mask test into exactly 1 or 0. If `bit` holds several bits, one of them is enough: perms
// 0x20 tested with 0x60 gives 1.
CsvBool Bit(uint32_t perms, uint32_t bit) { return (perms & bit) != 0 ? 1 : 0; }

// An empty mask stands for a missing folder, so each folder test built on it answers 0 without a
// check of its own.
uint32_t FolderPerms(CsvFolder* pCsvFolder) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  return f != nullptr && f->pArcFolder != nullptr ? f->pArcFolder->id_info.id_perms : 0;
}

// Borrowed pointer into the application group of the hit. It must not be freed or kept beyond the
// life of that group.
const ArcIdApplGroup* HitRow(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = Priv(pCsvHit);
  return h != nullptr && h->pApplGroup != nullptr ? &h->pApplGroup->id_info : nullptr;
}

const ArcIdApplGroup* DocRow(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  return d != nullptr && d->pApplGroup != nullptr ? &d->pApplGroup->id_info : nullptr;
}

// Selects one of three separate masks in a row. The same bit means something different in each:
// 0x08 is private logical views in kId, updating documents in kDoc and updating notes in kAnnot.
enum class Perm { kId, kDoc, kAnnot };

CsvBool RowBit(const ArcIdApplGroup* row, Perm which, uint32_t bit) {
  if (row == nullptr) return 0;
  switch (which) {
    case Perm::kId:
      return Bit(row->id_perms, bit);
    case Perm::kDoc:
      return Bit(row->doc_perms, bit);
    case Perm::kAnnot:
      return Bit(row->annot_perms, bit);
  }
  // Reached only for a value outside the enumeration, which is answered as no permission.
  return 0;
}

}  // namespace

CsvBool CsvPermToRetrieveNQs(CsvFolder* pCsvFolder) { return Bit(FolderPerms(pCsvFolder), 0x80); }
CsvBool CsvPermToCreatePublicNQs(CsvFolder* pCsvFolder) {
  return Bit(FolderPerms(pCsvFolder), 0x20);
}
CsvBool CsvPermToCreatePrivateNQs(CsvFolder* pCsvFolder) {
  return Bit(FolderPerms(pCsvFolder), 0x40);
}
// 0x60 is 0x20 and 0x40 together, so the right to create either public or private ones is
// sufficient.
CsvBool CsvPermToCreateNQs(CsvFolder* pCsvFolder) { return Bit(FolderPerms(pCsvFolder), 0x60); }
// There is no separate bit for deleting; it follows the right to create, here and for the private
// ones.
CsvBool CsvPermToDeletePublicNQs(CsvFolder* pCsvFolder) {
  return CsvPermToCreatePublicNQs(pCsvFolder);
}
CsvBool CsvPermToDeletePrivateNQs(CsvFolder* pCsvFolder) {
  return CsvPermToCreatePrivateNQs(pCsvFolder);
}

// Uses the document mask of the named application group, not the mask of the folder. A name that
// is not in the folder gives 0.
CsvBool CsvPermToAddDoc(CsvFolder* pCsvFolder, const char* pApplGroupName) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (f == nullptr || f->pArcFolder == nullptr || pApplGroupName == nullptr) return 0;
  for (uint32_t g = 0; g < f->pArcFolder->appl_grp_num; ++g) {
    const ArcApplGroup& ag = f->pArcFolder->appl_grps[g];
    // The comparison is case-sensitive, and the first group with the name decides.
    if (std::strcmp(ag.name, pApplGroupName) == 0) return Bit(ag.id_info.doc_perms, 0x02);
  }
  return 0;
}

// Answers 1 without looking at the document, even for a null handle.
CsvBool CsvPermToRetrieveLogViews(CsvDoc*) { return 1; }
// The private logical view tests for a document, including delete, reset and change default, all
// come down to this bit, so a change here affects them all.
CsvBool CsvPermToCreatePrivateLogViews(CsvDoc* pCsvDoc) {
  return RowBit(DocRow(pCsvDoc), Perm::kId, 0x08);
}
CsvBool CsvPermToDeletePrivateLogViews(CsvDoc* pCsvDoc) {
  return CsvPermToCreatePrivateLogViews(pCsvDoc);
}
CsvBool CsvPermToResetLogView(CsvDoc* pCsvDoc) { return CsvPermToCreatePrivateLogViews(pCsvDoc); }
CsvBool CsvPermToChangeDefaultLogView(CsvDoc* pCsvDoc) {
  return CsvPermToCreatePrivateLogViews(pCsvDoc);
}
CsvBool CsvPermToCreatePrivateLogViewsForHit(CsvHit* pCsvHit) {
  return RowBit(HitRow(pCsvHit), Perm::kId, 0x08);
}
CsvBool CsvPermToChangeDefaultLogViewForHit(CsvHit* pCsvHit) {
  return CsvPermToCreatePrivateLogViewsForHit(pCsvHit);
}

CsvBool CsvPermToViewHit(CsvHit* pCsvHit) { return RowBit(HitRow(pCsvHit), Perm::kDoc, 0x01); }
// Both bits are required. The single & works because RowBit yields 0 or 1: doc_perms 0x41 gives 1
// & 1 = 1, while 0x01 alone gives 1 & 0 = 0.
CsvBool CsvPermToRetrieveHit(CsvHit* pCsvHit) {
  return RowBit(HitRow(pCsvHit), Perm::kDoc, 0x01) & RowBit(HitRow(pCsvHit), Perm::kDoc, 0x40);
}
CsvBool CsvPermToDeleteHit(CsvHit* pCsvHit) { return RowBit(HitRow(pCsvHit), Perm::kDoc, 0x04); }
CsvBool CsvPermToUpdateHit(CsvHit* pCsvHit) { return RowBit(HitRow(pCsvHit), Perm::kDoc, 0x08); }
CsvBool CsvPermToPrintHit(CsvHit* pCsvHit) { return RowBit(HitRow(pCsvHit), Perm::kDoc, 0x10); }

CsvBool CsvPermToUpdateDoc(CsvDoc* pCsvDoc) { return RowBit(DocRow(pCsvDoc), Perm::kDoc, 0x08); }
CsvBool CsvPermToPrintDoc(CsvDoc* pCsvDoc) { return RowBit(DocRow(pCsvDoc), Perm::kDoc, 0x10); }
CsvBool CsvPermToCopyFromDoc(CsvDoc* pCsvDoc) { return RowBit(DocRow(pCsvDoc), Perm::kDoc, 0x40); }

// The note tests read the annotation mask. With annot_perms 0x03 notes can be viewed and added,
// but not deleted (0x04) or updated (0x08).
CsvBool CsvPermToViewNotes(CsvDoc* pCsvDoc) { return RowBit(DocRow(pCsvDoc), Perm::kAnnot, 0x01); }
CsvBool CsvPermToAddNotes(CsvDoc* pCsvDoc) { return RowBit(DocRow(pCsvDoc), Perm::kAnnot, 0x02); }
CsvBool CsvPermToDeleteNotes(CsvDoc* pCsvDoc) {
  return RowBit(DocRow(pCsvDoc), Perm::kAnnot, 0x04);
}
CsvBool CsvPermToUpdateNotes(CsvDoc* pCsvDoc) {
  return RowBit(DocRow(pCsvDoc), Perm::kAnnot, 0x08);
}
CsvBool CsvPermToCopyFromNotes(CsvDoc* pCsvDoc) {
  return RowBit(DocRow(pCsvDoc), Perm::kAnnot, 0x40);
}
// The hit variants use the same bits as the document variants; keep the two sets in step.
CsvBool CsvPermToViewNotesForHit(CsvHit* pCsvHit) {
  return RowBit(HitRow(pCsvHit), Perm::kAnnot, 0x01);
}
CsvBool CsvPermToAddNotesForHit(CsvHit* pCsvHit) {
  return RowBit(HitRow(pCsvHit), Perm::kAnnot, 0x02);
}
CsvBool CsvPermToDeleteNotesForHit(CsvHit* pCsvHit) {
  return RowBit(HitRow(pCsvHit), Perm::kAnnot, 0x04);
}
CsvBool CsvPermToUpdateNotesForHit(CsvHit* pCsvHit) {
  return RowBit(HitRow(pCsvHit), Perm::kAnnot, 0x08);
}
