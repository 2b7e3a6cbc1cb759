// Folders made on the spot from one application group: every field of the group becomes a
// search field in the group's field order. The definition borrows the caller's group, so
// closing the folder detaches the group before the definition is freed.
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "vekcsv.h"

namespace {

// These four qualifiers mark an integer field whose value is a date; only such a field gets date
// formats in its definition.
bool IsDateQual(ArcFieldTypeQual q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

// Walks the server's folder list and matches on the id in pArcFolderOrig, passing over entries
// without one. The first match wins; null means the list has none.
_CommonServerInternalFolder* FindById(_CommonServerInternalServer* pS, ArcFid fid) {
  for (_CommonServerInternalFolder* f = pS->pFolderFirst; f != nullptr; f = f->pNext) {
    if (f->pArcFolderOrig != nullptr && f->pArcFolderOrig->fid == fid) return f;
  }
  return nullptr;
}

// The definition of a folder over group `ag` alone; null without memory.
ArcFolder* BuildDefinition(ArcApplGroup* ag) {
  // Zeroed memory leaves each pointer null until it is allocated, so the failure path below can
  // free them without knowing how far the work got.
  auto* def = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  if (def == nullptr) return nullptr;
  def->fid = ag->agid;
  vek::com::CopyField(def->name, ag->name);
  vek::com::CopyField(def->desc, ag->desc);
  def->id_info.hits = -1;
  // A group without a field array counts as having no fields, whatever flds_num says.
  const uint32_t n = ag->flds != nullptr ? ag->flds_num : 0;
  // One group needs one row in the mapping table. With no fields the row itself stays null, which
  // is not treated as a failure.
  def->appl_flds = static_cast<ArcFolAgFld**>(std::calloc(1, sizeof(ArcFolAgFld*)));
  if (n > 0) {
    def->flds = static_cast<ArcFieldInfo*>(std::calloc(n, sizeof(ArcFieldInfo)));
    if (def->appl_flds != nullptr)
      def->appl_flds[0] = static_cast<ArcFolAgFld*>(std::calloc(n, sizeof(ArcFolAgFld)));
  }
  if (def->appl_flds == nullptr ||
      (n > 0 && (def->flds == nullptr || def->appl_flds[0] == nullptr))) {
    if (def->appl_flds != nullptr) std::free(def->appl_flds[0]);
    std::free(def->appl_flds);
    std::free(def->flds);
    std::free(def);
    return nullptr;
  }
  def->flds_num = static_cast<ArcIndex>(n);
  def->appl_grp_num = 1;
  def->appl_grps = ag;
  for (uint32_t k = 0; k < n; ++k) {
    const ArcFieldFixedInfo& gf = ag->flds[k];
    ArcFieldInfo& fld = def->flds[k];
    vek::com::CopyField(fld.name, gf.db_name);
    fld.type = gf.type;
    fld.qual = gf.qual;
    fld.map_type = 1;
    ArcFieldIdInfo& id = fld.id_info;
    // The orders count from 1 while k counts from 0: the field at index 0 gets 1 in all three.
    id.query_order = id.dspl_order = id.sort_order = static_cast<ArcIndex>(k + 1);
    id.sort_type = 'A';
    id.ops = 0xFFFF;
    id.def_op = ARC_OPS_EQ;
    switch (gf.type) {
      case 'B':
        id.info.b.min = 0;
        id.info.b.max = 32767;
        break;
      case 'I':
      case 'N':
        id.info.i.min = 0;
        id.info.i.max = 32767;
        break;
      case 'D':
        id.info.d.min = -1000000000.0;
        id.info.d.max = 1000000000.0;
        id.info.d.right = 2;
        break;
      case 'S':
        id.info.str.wild = 'N';
        break;
      default:
        break;
    }
    // The date formats sit beneath the member chosen by the type, b for 'B' and i for 'I' and 'N',
    // so the same test must pick where they are written.
    if ((gf.type == 'B' || gf.type == 'I' || gf.type == 'N') && IsDateQual(gf.qual)) {
      ArcFieldDateInfo& d = gf.type == 'B' ? id.info.b.qual.date : id.info.i.qual.date;
      std::strcpy(d.def_fmt, "%Y-%m-%d");
      std::strcpy(d.dspl_fmt, "%Y-%m-%d");
    }
    // The mapping is the identity, since the folder's fields were made in group order: folder
    // field 2 maps to group field 2.
    def->appl_flds[0][k][0] = static_cast<ArcIndex>(k);
    def->appl_flds[0][k][1] = 0;
  }
  return def;
}

}  // namespace

// Finds the folder entry by the group's id, then either hands out the handle it already has or
// builds a definition and a handle for it. A null argument returns the preset result with nothing
// opened.
CsvRtn CsvOpenSpecialFolder(CsvServer* pCsvServer, void* pVoid, CsvFolder** ppCsvFolder) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pVoid == nullptr || ppCsvFolder == nullptr) return rtn;
  auto* ag = static_cast<ArcApplGroup*>(pVoid);
  _CommonServerInternalFolder* f = FindById(pS, ag->agid);
  if (f == nullptr) {
    // The result of the query is not looked at; the second search decides whether the folder now
    // exists.
    CsvSpecialFolderQuery(pCsvServer, pVoid);
    f = FindById(pS, ag->agid);
  }
  if (f == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_INVALID_FOLDER_NAME;
    return rtn;
  }
  auto no_memory = [&rtn]() {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
    return rtn;
  };
  // A folder built earlier keeps its handle. It joins the open list only if it is not open yet,
  // and the hits of its previous use are dropped.
  if (f->pCsvFolder != nullptr) {
    *ppCsvFolder = f->pCsvFolder;
    if (!f->Open && !AddToOpenFolders(f)) return no_memory();
    CsDestroyHits(pS, f);
    return rtn;
  }
  ArcFolder* def = BuildDefinition(ag);
  if (def == nullptr) return no_memory();
  if (f->pArcFolder != nullptr) ArcCS_FolderFree(f->pArcFolder);
  f->pArcFolder = def;
  f->ResetApplGrpInfo = 1;
  rtn = CsBuildFolder(pS, f, rtn);
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  if (g_Csv.NamedQueriesSupported && CsvPermToRetrieveNQs(f->pCsvFolder)) {
    // The callback receives its folder through this pointer, so it is set just for the call and
    // cleared before any return.
    pS->pFolderCallback = f;
    const ArcCS rc =
        ArcCS_NamedQueryQuery(&pS->Server, def->fid, def->migr_srvr, FolderNamedQCallback);
    pS->pFolderCallback = nullptr;
    rtn = CsConvertReturnCode(pS, rc, ACTIVITY_NQ_ACCESS);
    if (rtn.RC != CSV_RC_OKAY) return rtn;
  }
  if (!AddToOpenFolders(f)) return no_memory();
  *ppCsvFolder = f->pCsvFolder;
  return rtn;
}

// Unwraps the group handle and passes its group on. A handle without internal data returns the
// preset result and leaves ppCsvFolder unwritten.
CsvRtn CsvBuildFolderFromApplGrp(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGrp,
                                 CsvFolder** ppCsvFolder) {
  _CommonServerInternalApplGroup* g = vek::com::Priv(pCsvApplGrp);
  if (g == nullptr) return vek::com::Preset(vek::com::Priv(pCsvServer));
  return CsvOpenSpecialFolder(pCsvServer, g->pArcApplGroup, ppCsvFolder);
}
