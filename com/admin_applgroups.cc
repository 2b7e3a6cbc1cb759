// Application-group administration: the folder tests, the session's application-group list,
// the accessors of a group's settings, fields and applications, document counts and the
// deletion of groups and applications.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arcparms.h"
#include "vekcsv.h"

namespace {

using vek::com::Priv;

// Keeps a session's application groups in a doubly linked list and answers questions about them
// through public handles. A query hands each group record to ApplGroupQueryCallback, which wraps
// it in a private node and appends it; the accessors go from handle to node to record and give
// null or zero when a link or number is missing. Permission and view rows are fetched on demand
// into lists under the node, by callbacks that find their target through a pointer left in the
// session beforehand. Removing a group frees its rows, private entries and record together.
// Exports copy a group into another session, and that session's list then owns the copy.
const ArcApplGroup* AgOf(CsvApplGroup* h) {
  _CommonServerInternalApplGroup* g = Priv(h);
  return g != nullptr ? g->pArcApplGroup : nullptr;
}

// Field `num` of the group, or null outside its fields.
const ArcFieldFixedInfo* FieldOf(CsvApplGroup* h, CsvNum num) {
  const ArcApplGroup* ag = AgOf(h);
  // The number comes straight from the caller, so it is tested for sign before the cast and
  // against the count before use: with flds_num 5, numbers 0 to 4 give a field.
  if (ag == nullptr || ag->flds == nullptr || num < 0 || num >= static_cast<CsvNum>(ag->flds_num))
    return nullptr;
  return &ag->flds[num];
}

// Application `num` of the group, or null outside its applications.
ArcAppl* ApplOf(CsvApplGroup* h, CsvNum num) {
  // The result points into the record's own array and can be written through; CsvApplDelete relies
  // on this to close the gap in place. Deleting an application shifts the ones behind it, so a
  // pointer or number held across that call no longer means the same application.
  const ArcApplGroup* ag = AgOf(h);
  if (ag == nullptr || ag->appls == nullptr || num < 0 || num >= static_cast<CsvNum>(ag->appl_num))
    return nullptr;
  return &ag->appls[num];
}

// `letter` when `allowed` holds it, else 0.
char OneOf(char letter, const char* allowed) {
  // The zero test is needed because strchr also finds the terminating zero of `allowed`, which
  // would make an unset letter look like a match.
  return letter != '\0' && std::strchr(allowed, letter) != nullptr ? letter : '\0';
}

const ArcFolder* FolderDef(CsvFolder* f) {
  _CommonServerInternalFolder* pf = Priv(f);
  return pf != nullptr ? pf->pArcFolder : nullptr;
}

// Appends a group record to the session's list. A return of 0 means the list has taken the record
// and RemoveApplGroup will free it; a return of 1 means it has not, and CsvApplGroupExport then
// frees the record itself.
int ApplGroupQueryCallback(void* pri, ArcApplGroup* ag) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  auto* g = new (std::nothrow) _CommonServerInternalApplGroup();
  if (g == nullptr) return 1;
  // The private entries run parallel to the record's applications and are indexed by the same
  // number, so their count is fixed here from appl_num. The trailing parentheses zero them, which
  // leaves the view lists empty and the pids 0. A group without applications keeps pAppls null,
  // which later code has to test for.
  if (ag->appl_num > 0) {
    g->pAppls = new (std::nothrow) _CommonServerInternalAppl[ag->appl_num]();
    if (g->pAppls == nullptr) {
      delete g;
      return 1;
    }
  }
  g->pArcApplGroup = ag;
  // The public handle lives inside the node and points back to it, so a handle is valid just as
  // long as its node.
  g->aCsvApplGroup.Reserved = g;
  g->pServer = pS;
  g->pPrev = pS->pApplGroupLast;
  (pS->pApplGroupLast != nullptr ? pS->pApplGroupLast->pNext : pS->pApplGroupFirst) = g;
  pS->pApplGroupLast = g;
  ++pS->NumApplGroups;
  return 0;
}

// Adds one segment's inserted rows minus its deleted rows to the session's running sum. Both are
// widened to signed 64 bits first, so a segment with 100 inserted and 120 deleted rows contributes
// -20 instead of wrapping. Nothing of the segment is kept.
int LoadedDocsCallback(void* pri, ArcSegment* seg) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  pS->NumLoadedDocs += static_cast<int64_t>(seg->ins_rows) - static_cast<int64_t>(seg->del_rows);
  return 1;
}

// Empties the group's permission list, reading the next pointer before the node is deleted.
// Clearing the retrieved mark matters as much as freeing: without it CsvApplGroupPermsQuery would
// take the empty list for the answer and not ask the server again.
void FreePerms(_CommonServerInternalApplGroup* g) {
  while (g->pApplGroupPermsFirst != nullptr) {
    _CommonServerInternalApplGroupPerms* next = g->pApplGroupPermsFirst->pNext;
    ArcCS_ApplGroupIdFree(g->pApplGroupPermsFirst->pId_Info);
    delete g->pApplGroupPermsFirst;
    g->pApplGroupPermsFirst = next;
  }
  g->pApplGroupPermsLast = nullptr;
  g->ApplGroupPermsRetrieved = 0;
}

// Does for one application's view rows what FreePerms does for a group's permission rows, with the
// mark that CsvApplIdsQuery tests.
void FreeApplIds(_CommonServerInternalAppl* a) {
  while (a->pApplIdsFirst != nullptr) {
    _CommonServerInternalApplIdPerms* next = a->pApplIdsFirst->pNext;
    ArcCS_ApplIdFree(a->pApplIdsFirst->pId_Info);
    delete a->pApplIdsFirst;
    a->pApplIdsFirst = next;
  }
  a->pApplIdsLast = nullptr;
  a->ApplIdsRetrieved = 0;
}

// Frees the private application entries with their view lists.
void FreeAppls(_CommonServerInternalApplGroup* g, ArcIndex n) {
  // The count is passed in because the array does not know its length and the record's appl_num
  // may already have changed, as it has in CsvApplDelete. Setting pAppls to null afterwards makes
  // a second call harmless.
  if (g->pAppls == nullptr) return;
  for (ArcIndex i = 0; i < n; ++i) FreeApplIds(&g->pAppls[i]);
  delete[] g->pAppls;
  g->pAppls = nullptr;
}

// Appends a permission row to the group that CsvApplGroupPermsQuery left in pApplGroupCallback.
// The node keeps the row pointer itself, not a copy, and FreePerms releases it. With no group set
// or no memory the row is not taken and the result is 1.
int ApplGroupPermsCallback(void* pri, ArcIdApplGroup* row) {
  _CommonServerInternalApplGroup* g =
      static_cast<_CommonServerInternalServer*>(pri)->pApplGroupCallback;
  auto* e = g != nullptr ? new (std::nothrow) _CommonServerInternalApplGroupPerms() : nullptr;
  if (e == nullptr) return 1;
  e->aCsvApplGroupPerms.Id = row->id;
  e->aCsvApplGroupPerms.Reserved = e;
  e->pId_Info = row;
  e->pPrev = g->pApplGroupPermsLast;
  (g->pApplGroupPermsLast != nullptr ? g->pApplGroupPermsLast->pNext : g->pApplGroupPermsFirst) = e;
  g->pApplGroupPermsLast = e;
  return 0;
}

// Works like ApplGroupPermsCallback, but the target is the private application entry that
// CsvApplIdsQuery left in pApplCallback.
int ApplIdsCallback(void* pri, ArcIdAppl* row) {
  auto* a = static_cast<_CommonServerInternalAppl*>(
      static_cast<_CommonServerInternalServer*>(pri)->pApplCallback);
  auto* e = a != nullptr ? new (std::nothrow) _CommonServerInternalApplIdPerms() : nullptr;
  if (e == nullptr) return 1;
  e->aCsvApplIds.Id = row->id;
  e->aCsvApplIds.Reserved = e;
  e->pId_Info = row;
  e->pPrev = a->pApplIdsLast;
  (a->pApplIdsLast != nullptr ? a->pApplIdsLast->pNext : a->pApplIdsFirst) = e;
  a->pApplIdsLast = e;
  return 0;
}

// Reduces permission bits to three units: 0x01, the pair 0x06 and 0x08. Either bit of the pair
// yields both, so 0x02 becomes 0x06 and 0x0B becomes 0x0F, while bits outside these, such as 0x10,
// are dropped.
CsvApplGrpIdPerms FoldIdPerms(uint32_t p) {
  return ((p & 0x01) != 0 ? 0x01 : 0) | ((p & 0x06) != 0 ? 0x06 : 0) | ((p & 0x08) != 0 ? 0x08 : 0);
}

// Unlinks the node and frees what hangs on it. The node must belong to this session's list: at
// either end the code writes the session's first or last pointer, so a foreign node would damage
// both lists. Callers therefore check with InList or take the node from the list itself.
void RemoveApplGroup(_CommonServerInternalServer* pS, _CommonServerInternalApplGroup* g) {
  (g->pPrev != nullptr ? g->pPrev->pNext : pS->pApplGroupFirst) = g->pNext;
  (g->pNext != nullptr ? g->pNext->pPrev : pS->pApplGroupLast) = g->pPrev;
  // Drops the callback target if it is this group, so that no later permission row is appended to
  // a freed node.
  if (pS->pApplGroupCallback == g) pS->pApplGroupCallback = nullptr;
  FreePerms(g);
  // This has to come before the record is freed, since the number of private entries is read from
  // the record.
  FreeAppls(g, g->pArcApplGroup != nullptr ? g->pArcApplGroup->appl_num : 0);
  ArcCS_ApplGroupFree(g->pArcApplGroup);
  delete g;
  if (pS->NumApplGroups > 0) --pS->NumApplGroups;
}

// Compares addresses only and never reads through `g`, so it tells whether the node is in this
// session's list, not whether an equal group is.
bool InList(_CommonServerInternalServer* pS, _CommonServerInternalApplGroup* g) {
  for (auto* e = pS->pApplGroupFirst; e != nullptr; e = e->pNext) {
    if (e == g) return true;
  }
  return false;
}

}  // namespace

// The comparison is exact, including case, and uses the groups in the folder's definition; the
// session's group list plays no part and need not be loaded.
CsvBool CsvApplGrpIsValidForFolder(CsvFolder* pCsvFolder, const char* pApplGrpName) {
  const ArcFolder* def = FolderDef(pCsvFolder);
  if (def == nullptr || pApplGrpName == nullptr) return 0;
  for (ArcIndex i = 0; i < def->appl_grp_num; ++i) {
    if (std::strcmp(def->appl_grps[i].name, pApplGrpName) == 0) return 1;
  }
  return 0;
}

CsvBool CsvApplGrpAgidIsValidForFolder(CsvFolder* pCsvFolder, CsvAgid agid) {
  const ArcFolder* def = FolderDef(pCsvFolder);
  if (def == nullptr) return 0;
  for (ArcIndex i = 0; i < def->appl_grp_num; ++i) {
    if (def->appl_grps[i].agid == agid) return 1;
  }
  return 0;
}

CsvBool CsvApplIsValidForApplGrpInFolder(CsvFolder* pCsvFolder, const char* pApplGrpName,
                                         const char* pApplName) {
  const ArcFolder* def = FolderDef(pCsvFolder);
  if (def == nullptr || pApplGrpName == nullptr || pApplName == nullptr) return 0;
  for (ArcIndex i = 0; i < def->appl_grp_num; ++i) {
    const ArcApplGroup& ag = def->appl_grps[i];
    // The first group with the name decides: if it lacks the application the answer is 0 at once,
    // without looking at further groups.
    if (std::strcmp(ag.name, pApplGrpName) != 0) continue;
    for (ArcIndex a = 0; a < ag.appl_num; ++a) {
      if (std::strcmp(ag.appls[a].name, pApplName) == 0) return 1;
    }
    return 0;
  }
  return 0;
}

// Groups are appended behind those already in the list, with no check for duplicates. For a fresh
// list call CsvDestroyApplGroupsList first.
CsvRtn CsvRetrieveApplGroups(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  // A session may have no sec_id; the query then gets a null id list.
  const char* ids = pS->Server.sec_id != nullptr ? pS->Server.sec_id->ids : nullptr;
  return CsConvertReturnCode(
      pS, ArcCS_ApplGroupQuery(&pS->Server, 0, ids, nullptr, 0, ApplGroupQueryCallback),
      ACTIVITY_APPLGROUP_QUERY);
}

CsvRtn CsvRetrieveOneApplGroup(CsvServer* pCsvServer, const char* pName) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  // The name goes into the server's filter between quotes: one of its own would change it.
  if (pName == nullptr || std::strchr(pName, '\'') != nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  // The longest result is two characters, 60 bytes of name, a closing quote and the terminating
  // zero, 64 in all, so 72 is enough. Names beyond 60 bytes are cut by the precision in the
  // format.
  char filter[72];
  // A local server gets just the quoted name and other connections get it with an equals sign: INV
  // becomes 'INV' or ='INV'.
  std::snprintf(filter, sizeof filter,
                pS->Server.con_info.type == ARC_CONNECT_LOCAL ? "'%.60s'" : "='%.60s'", pName);
  const char* ids = pS->Server.sec_id != nullptr ? pS->Server.sec_id->ids : nullptr;
  return CsConvertReturnCode(
      pS, ArcCS_ApplGroupQuery(&pS->Server, 1, ids, filter, 0, ApplGroupQueryCallback),
      ACTIVITY_APPLGROUP_QUERY);
}

CsvNum CsvGetNumApplGroups(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr ? pS->NumApplGroups : 0;
}
CsvApplGroup* CsvGetFirstApplGroup(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr && pS->pApplGroupFirst != nullptr ? &pS->pApplGroupFirst->aCsvApplGroup
                                                         : nullptr;
}
CsvApplGroup* CsvGetLastApplGroup(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr && pS->pApplGroupLast != nullptr ? &pS->pApplGroupLast->aCsvApplGroup
                                                        : nullptr;
}
// Follows the link of the node behind the handle, so fetch the next group before deleting the
// current one.
CsvApplGroup* CsvGetNextApplGroup(CsvApplGroup* pCsvApplGroup) {
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  return g != nullptr && g->pNext != nullptr ? &g->pNext->aCsvApplGroup : nullptr;
}

// Removes from the tail until the list is empty; RemoveApplGroup moves pApplGroupLast back each
// time, which ends the loop. Handles, names and rows obtained from these groups are invalid
// afterwards.
void CsvDestroyApplGroupsList(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  while (pS->pApplGroupLast != nullptr) RemoveApplGroup(pS, pS->pApplGroupLast);
  pS->NumApplGroups = 0;
  pS->ApplGroupsRetrieved = 0;
}

// Deletes the group on the server and, once that succeeds, from the session. On failure the list
// is unchanged and the handle stays usable.
CsvRtn CsvApplGroupDelete(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr) return rtn;
  rtn = CsConvertReturnCode(pS, ArcCS_ApplGroupDelete(&pS->Server, g->pArcApplGroup),
                            ACTIVITY_APPLGROUP_DELETE);
  // The group may come from another session's list, in which case the server's copy is deleted but
  // the node is left to its owner.
  if (rtn.RC == CSV_RC_OKAY && InList(pS, g)) RemoveApplGroup(pS, g);
  return rtn;
}

// Forgets the group in this session without asking the server to delete anything, unlike
// CsvApplGroupDelete. A node from another list is left alone.
void CsvDeleteApplGroup(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  if (pS != nullptr && g != nullptr && InList(pS, g)) RemoveApplGroup(pS, g);
}

CsvRtn CsvGetNumLoadedDocs(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, CsvNum* num_docs) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  const ArcApplGroup* ag = AgOf(pCsvApplGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || ag == nullptr) return rtn;
  pS->pCallbackApplGroup = const_cast<ArcApplGroup*>(ag);
  // The sum must start from zero here, since LoadedDocsCallback only adds and the session keeps
  // the value of the previous count.
  pS->NumLoadedDocs = 0;
  char sql[40];
  // The filter limits the query to this group's segments; the text and the widest 32-bit number
  // take 19 bytes with the terminator, well within 40.
  std::snprintf(sql, sizeof sql, "AGID = %d", static_cast<int>(ag->agid));
  rtn = CsConvertReturnCode(pS,
                            ArcCS_SegmentQuery(&pS->Server, ag->migr_srvr, sql, LoadedDocsCallback),
                            ACTIVITY_SEARCH_OPERATION);
  // The output is written whatever the query returned, so the caller must look at the return code
  // before using the number.
  if (num_docs != nullptr) *num_docs = static_cast<CsvNum>(pS->NumLoadedDocs);
  return rtn;
}

// Deletes one application on the server first and touches the local record only after success. The
// numbers of later applications drop by one, so a caller deleting several should go from the
// highest number down.
CsvRtn CsvApplDelete(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, CsvNum ApplNum) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  ArcAppl* appl = ApplOf(pCsvApplGroup, ApplNum);
  // Unlike many functions here, a bad argument gives CSV_RC_MISC_ERROR, so an application number
  // out of range cannot pass for a successful deletion.
  if (pS == nullptr || g == nullptr || appl == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  ArcApplGroup* ag = g->pArcApplGroup;
  rtn = CsConvertReturnCode(pS, ArcCS_ApplDelete(&pS->Server, ag->agid, appl->aid),
                            ACTIVITY_APPL_DELETE);
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  // The application's own parameter texts go with it; the later entries move up.
  ArcAppl gone = *appl;
  // The texts are freed through a copy of the entry because the memmove below overwrites the
  // original. Text pointers handed out earlier by the application accessors die here.
  std::free(gone.alias.str);
  std::free(gone.fixed_view);
  std::free(gone.indexer);
  std::free(gone.preprocessor);
  std::free(gone.id_info.view);
  const ArcIndex n = ag->appl_num;
  // Moves the entries behind the deleted one down by one place: with n 4 and ApplNum 1, two
  // entries move from places 2 and 3 to 1 and 2. For the last application the length is zero.
  std::memmove(appl, appl + 1, (n - 1 - ApplNum) * sizeof(ArcAppl));
  // After the move the last slot still holds the same text pointers as the slot before it; zeroing
  // it leaves each text with one owner.
  std::memset(&ag->appls[n - 1], 0, sizeof(ArcAppl));
  ag->appl_num = static_cast<ArcIndex>(n - 1);
  // The private array was made for the old count, so n is passed and not the reduced appl_num.
  FreeAppls(g, n);
  // The new entries start empty: view lists must be queried again and pids set again with
  // CsvSetApplPID. Should the allocation fail, pAppls stays null and the functions that use it
  // refuse or do nothing.
  if (ag->appl_num > 0) g->pAppls = new (std::nothrow) _CommonServerInternalAppl[ag->appl_num]();
  return rtn;
}

// Stores the pid in the private entry, not in the application record. CsvApplGroupExport picks it
// up from there for the copied application, while CsvGetApplPID goes on returning the record's own
// value.
void CsvSetApplPID(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum, int32_t pid) {
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  if (g != nullptr && g->pAppls != nullptr && ApplOf(pCsvApplGroup, ApplNum) != nullptr)
    g->pAppls[ApplNum].pid = pid;
}

// ---- Group accessors ----------------------------------------------------------------------

#define VEK_AG_FIELD(Type, Name, expr, none)      \
  Type Name(CsvApplGroup* pCsvApplGroup) {        \
    const ArcApplGroup* ag = AgOf(pCsvApplGroup); \
    return ag != nullptr ? (expr) : (none);       \
  }

// Texts returned by these accessors point into the record, so the caller must not free them and
// they last until the group is removed. Some values are normalised: the type keeps its low seven
// bits, the segment letter is 'S' unless the record says 'M', the annotation letter is 'U' unless
// it is 'N' or 'Y', and an expiration letter outside LASM becomes zero.
VEK_AG_FIELD(char*, CsvGetApplGroupName, const_cast<char*>(ag->name), nullptr)
VEK_AG_FIELD(char*, CsvGetApplGroupDesc, const_cast<char*>(ag->desc), nullptr)
VEK_AG_FIELD(char*, CsvGetApplGroupAGIDName, const_cast<char*>(ag->agid_name), nullptr)
VEK_AG_FIELD(char*, CsvGetApplGroupMigrSrvrStr, const_cast<char*>(ag->migr_srvr_str), nullptr)
VEK_AG_FIELD(uint32_t, CsvGetApplGroupSegRows, ag->seg_rows, 0)
VEK_AG_FIELD(uint32_t, CsvGetApplGroupLog, ag->log, 0)
VEK_AG_FIELD(uint32_t, CsvGetApplGroupObjSize, ag->obj_size, 0)
VEK_AG_FIELD(uint32_t, CsvGetApplGroupExpDate, ag->exp_date, 0)
VEK_AG_FIELD(int32_t, CsvGetApplGroupSMCacheExpDoc, ag->sm_cache_exp_doc, 0)
VEK_AG_FIELD(int32_t, CsvGetApplGroupSMCacheMgrt, ag->sm_cache_mgrt, 0)
VEK_AG_FIELD(int32_t, CsvGetApplGroupMgrtDate, ag->mgrt_date, 0)
VEK_AG_FIELD(int32_t, CsvGetApplGroupReimportExpDate, ag->reimport_exp_date, 0)
VEK_AG_FIELD(int32_t, CsvGetApplGroupSID, ag->sid, 0)
VEK_AG_FIELD(CsvDateType, CsvGetApplGroupLastDocDate, ag->last_doc_date, 0)
VEK_AG_FIELD(uint8_t, CsvGetApplGroupType, static_cast<uint8_t>(ag->type & 0x7F), 0)
VEK_AG_FIELD(char, CsvGetApplGroupDBSeg, ag->db_seg == 'M' ? 'M' : 'S', '\0')
VEK_AG_FIELD(char, CsvGetApplGroupAnnType,
             ag->ann_type == 'N' ? 'N' : (ag->ann_type == 'Y' ? 'Y' : 'U'), '\0')
VEK_AG_FIELD(char, CsvGetApplGroupExpType, OneOf(static_cast<char>(ag->exp_type), "LASM"), '\0')
#undef VEK_AG_FIELD

CsvApplGrpIdPerms CsvGetApplGroupIdPerms(CsvApplGroup* pCsvApplGroup) {
  const ArcApplGroup* ag = AgOf(pCsvApplGroup);
  if (ag == nullptr) return 0;
  return FoldIdPerms(ag->id_info.id_perms);
}

// ---- Field accessors ----------------------------------------------------------------------

CsvNum CsvGetNumApplGrpFields(CsvApplGroup* pCsvApplGroup) {
  const ArcApplGroup* ag = AgOf(pCsvApplGroup);
  return ag != nullptr ? ag->flds_num : 0;
}

// Builds an accessor that looks the field up with FieldOf first, so a null record or a number out
// of range yields `none` and the expression is never evaluated on a null field.
#define VEK_FLD(Type, Name, expr, none)                       \
  Type Name(CsvApplGroup* pCsvApplGroup, CsvNum num) {        \
    const ArcFieldFixedInfo* f = FieldOf(pCsvApplGroup, num); \
    return f != nullptr ? (expr) : (none);                    \
  }

// Letter codes outside the listed sets come back as zero, so a caller can tell an unknown code
// from a valid one. The mask keeps its low ten bits, for example 0x0C01 becomes 0x0001. Names and
// query texts point into the field itself.
VEK_FLD(char*, CsvGetApplGrpFieldName, const_cast<char*>(f->db_name), nullptr)
VEK_FLD(char, CsvGetApplGrpFieldType, OneOf(static_cast<char>(f->type), "ABCDGINRST"), '\0')
VEK_FLD(char, CsvGetApplGrpFieldQual, OneOf(static_cast<char>(f->qual), "BCDTZ"), '\0')
VEK_FLD(uint16_t, CsvGetApplGrpFieldMask, static_cast<uint16_t>(f->mask & 0x03FF), 0)
VEK_FLD(char, CsvGetApplGrpFieldStringType, OneOf(static_cast<char>(f->info.str.type), "FV"), '\0')
VEK_FLD(char, CsvGetApplGrpFieldCase, OneOf(static_cast<char>(f->info.str.s_case), "LMU"), '\0')
VEK_FLD(uint16_t, CsvGetApplGrpFieldStringLen, f->info.str.len, 0)
VEK_FLD(char*, CsvGetApplGrpFieldQLeading, const_cast<char*>(f->q_leading), nullptr)
VEK_FLD(char*, CsvGetApplGrpFieldQStrip, const_cast<char*>(f->q_strip), nullptr)
VEK_FLD(char*, CsvGetApplGrpFieldQTrailing, const_cast<char*>(f->q_trailing), nullptr)
VEK_FLD(CsvNum, CsvGetApplGrpFieldAliasNum, f->alias_num, 0)
#undef VEK_FLD

char* CsvGetApplGrpFieldAliasInternal(CsvApplGroup* pCsvApplGroup, CsvNum FNum, CsvNum ANum) {
  const ArcFieldFixedInfo* f = FieldOf(pCsvApplGroup, FNum);
  // The array can be absent even when alias_num is not zero, because DupStrFields gives null when
  // memory runs out; hence the pointer test beside the range test.
  if (f == nullptr || f->internal == nullptr || ANum < 0 || ANum >= f->alias_num) return nullptr;
  return f->internal[ANum].str;
}
char* CsvGetApplGrpFieldAliasExternal(CsvApplGroup* pCsvApplGroup, CsvNum FNum, CsvNum ANum) {
  const ArcFieldFixedInfo* f = FieldOf(pCsvApplGroup, FNum);
  // Internal and external aliases are separate arrays sharing one count, so the same ANum selects
  // the matching pair.
  if (f == nullptr || f->external == nullptr || ANum < 0 || ANum >= f->alias_num) return nullptr;
  return f->external[ANum].str;
}

// ---- Application accessors ----------------------------------------------------------------

CsvNum CsvGetNumAppls(CsvApplGroup* pCsvApplGroup) {
  const ArcApplGroup* ag = AgOf(pCsvApplGroup);
  return ag != nullptr ? ag->appl_num : 0;
}

// The same pattern as the field accessors, but with ApplOf doing the range check.
#define VEK_APPL(Type, Name, expr, none)                   \
  Type Name(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum) { \
    const ArcAppl* a = ApplOf(pCsvApplGroup, ApplNum);     \
    return a != nullptr ? (expr) : (none);                 \
  }

// The texts belong to the application record: they are freed by CsvApplDelete and with the group.
// Null is a normal answer for alias, indexer, fixed view and preprocessor when the record has
// none. The three letter codes are passed through OneOf, so unlisted ones become zero.
VEK_APPL(char*, CsvGetApplName, const_cast<char*>(a->name), nullptr)
VEK_APPL(char*, CsvGetApplDesc, const_cast<char*>(a->desc), nullptr)
VEK_APPL(char*, CsvGetApplAlias, a->alias.str, nullptr)
VEK_APPL(char*, CsvGetApplIndexer, a->indexer, nullptr)
VEK_APPL(char*, CsvGetApplFixedView, a->fixed_view, nullptr)
VEK_APPL(char*, CsvGetApplPreprocessor, a->preprocessor, nullptr)
VEK_APPL(int32_t, CsvGetApplPID, a->pid, 0)
VEK_APPL(uint32_t, CsvGetApplCompObjSize, a->comp_obj_size, 0)
VEK_APPL(char, CsvGetApplIndexerType, OneOf(static_cast<char>(a->idx_type), "34AGNPX"), '\0')
VEK_APPL(char, CsvGetApplDocCompType, OneOf(static_cast<char>(a->doc_comp_type), "345DLNOZ"), '\0')
VEK_APPL(char, CsvGetApplResCompType, OneOf(static_cast<char>(a->res_comp_type), "345DLNOZ"), '\0')
#undef VEK_APPL

char CsvGetApplDocType(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum) {
  const ArcAppl* a = ApplOf(pCsvApplGroup, ApplNum);
  if (a == nullptr) return '\0';
  // The two strings are read in parallel and must stay the same length. Most letters map to
  // themselves; the exceptions are J to F, K to D, P to X, R to P and X to C.
  static constexpr char kFrom[] = "ABEGJKLMNOPQRSTUX";
  static constexpr char kTo[] = "ABEGFDLMNOXQPSTUC";
  // OneOf screens out a zero letter first, as strchr would otherwise return the terminator's
  // position. A letter that is not in kFrom, such as 'D', gives zero even though it occurs in kTo.
  const char* at = OneOf(static_cast<char>(a->doc_type), kFrom) != '\0'
                       ? std::strchr(kFrom, static_cast<char>(a->doc_type))
                       : nullptr;
  return at != nullptr ? kTo[at - kFrom] : '\0';
}

// ---- Update, permission rows and view rows ------------------------------------------------

CsvRtn CsvApplGroupUpdate(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup,
                          CsvApplGroupInfo* pApplGroupInfo) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr || g->pArcApplGroup == nullptr || pApplGroupInfo == nullptr)
    return rtn;
  ArcApplGroup* ag = g->pArcApplGroup;
  // The server call takes the whole record, so the two changeable values are put into it first;
  // the other fields of the info structure, if set, are not read here.
  ag->last_doc_date = pApplGroupInfo->last_doc_date;
  vek::com::CopyField(ag->migr_srvr_str, pApplGroupInfo->migr_srvr_str);
  return CsConvertReturnCode(pS, ArcCS_ApplGroupUpdate(&pS->Server, ag, ag->sid),
                             ACTIVITY_APPLGROUP_UPDATE);
}

// Loads the group's permission rows once. The rows are then walked with CsvGetFirstApplGroupPerms
// and CsvGetNextApplGroupPerms, and released with CsvApplGroupPermsFree or with the group.
CsvRtn CsvApplGroupPermsQuery(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr || g->pArcApplGroup == nullptr) return rtn;
  // The callback receives just the session, so the group it should fill has to be stored there
  // before the query starts.
  pS->pApplGroupCallback = g;
  // Rows already loaded are kept and the server is not asked; to see changes made since, call
  // CsvApplGroupPermsFree first.
  if (g->ApplGroupPermsRetrieved) return rtn;
  rtn = CsConvertReturnCode(
      pS, ArcCS_ApplGroupIdQuery(&pS->Server, g->pArcApplGroup->agid, ApplGroupPermsCallback),
      ACTIVITY_APPLGROUP_ID_QUERY);
  // Marked on success alone, so after a failure the next call asks the server again. A group with
  // no rows is marked too, and its empty list counts as the answer.
  if (rtn.RC == CSV_RC_OKAY) g->ApplGroupPermsRetrieved = 1;
  return rtn;
}
CsvApplGroupPerms* CsvGetFirstApplGroupPerms(CsvApplGroup* pCsvApplGroup) {
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  return g != nullptr && g->pApplGroupPermsFirst != nullptr
             ? &g->pApplGroupPermsFirst->aCsvApplGroupPerms
             : nullptr;
}
CsvApplGroupPerms* CsvGetNextApplGroupPerms(CsvApplGroupPerms* pCsvApplGroupPerms) {
  auto* e = pCsvApplGroupPerms == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalApplGroupPerms*>(pCsvApplGroupPerms->Reserved);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvApplGroupPerms : nullptr;
}
// Handles from the first and next calls, and the restriction texts read through them, are invalid
// after this.
void CsvApplGroupPermsFree(CsvApplGroup* pCsvApplGroup) {
  if (Priv(pCsvApplGroup) != nullptr) FreePerms(Priv(pCsvApplGroup));
}

namespace {
// Goes from the public handle through its node to the server's row, which is null if any step is
// missing; the permission accessors below all start here.
const ArcIdApplGroup* RowOf(CsvApplGroupPerms* p) {
  auto* e = p == nullptr ? nullptr : static_cast<_CommonServerInternalApplGroupPerms*>(p->Reserved);
  return e != nullptr ? e->pId_Info : nullptr;
}
}  // namespace

CsvApplGrpIdPerms CsvGetApplGrpPermsIdPerms(CsvApplGroupPerms* pCsvApplGroupPerms) {
  const ArcIdApplGroup* r = RowOf(pCsvApplGroupPerms);
  return r != nullptr ? FoldIdPerms(r->id_perms) : 0;
}
// Keeps the low seven bits of the row's document permissions and drops the rest: 0x81 is returned
// as 0x01.
CsvDataPerms CsvGetApplGrpPermsDocPerms(CsvApplGroupPerms* pCsvApplGroupPerms) {
  const ArcIdApplGroup* r = RowOf(pCsvApplGroupPerms);
  return r != nullptr ? static_cast<CsvDataPerms>(r->doc_perms & 0x7F) : 0;
}
CsvDataPerms CsvGetApplGrpPermsAnnotPerms(CsvApplGroupPerms* pCsvApplGroupPerms) {
  const ArcIdApplGroup* r = RowOf(pCsvApplGroupPerms);
  return r != nullptr ? static_cast<CsvDataPerms>(r->annot_perms & 0x7F) : 0;
}
char* CsvGetApplGrpPermsQRestrict(CsvApplGroupPerms* pCsvApplGroupPerms) {
  const ArcIdApplGroup* r = RowOf(pCsvApplGroupPerms);
  return r != nullptr ? r->q_restrict : nullptr;
}

// Loads the view rows of one application, following the same once-only scheme as
// CsvApplGroupPermsQuery but with the mark and list held per application.
CsvRtn CsvApplIdsQuery(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, CsvNum ApplNum) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  ArcAppl* appl = ApplOf(pCsvApplGroup, ApplNum);
  // pAppls can be null while the application exists, if its allocation failed after a deletion;
  // without an entry there is nowhere to put the rows, so this is an error.
  if (pS == nullptr || g == nullptr || g->pAppls == nullptr || appl == nullptr) {
    if (pS != nullptr) rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  _CommonServerInternalAppl* a = &g->pAppls[ApplNum];
  // Stored before the query because ApplIdsCallback appends to whatever entry the session names.
  // The entry lives in the pAppls array, so it lasts only until that array is replaced or freed.
  pS->pApplCallback = a;
  if (a->ApplIdsRetrieved) return rtn;
  rtn = CsConvertReturnCode(
      pS, ArcCS_ApplIdQuery(&pS->Server, g->pArcApplGroup->agid, appl->aid, ApplIdsCallback),
      ACTIVITY_APPL_ID_QUERY);
  if (rtn.RC == CSV_RC_OKAY) a->ApplIdsRetrieved = 1;
  return rtn;
}
// Does not query by itself: null means the list is empty, whether there are no rows or
// CsvApplIdsQuery has not run.
CsvApplIds* CsvGetFirstApplIds(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum) {
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  if (g == nullptr || g->pAppls == nullptr || ApplOf(pCsvApplGroup, ApplNum) == nullptr)
    return nullptr;
  auto* e = g->pAppls[ApplNum].pApplIdsFirst;
  return e != nullptr ? &e->aCsvApplIds : nullptr;
}
CsvApplIds* CsvGetNextApplIds(CsvApplIds* pCsvApplIds) {
  auto* e = pCsvApplIds == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalApplIdPerms*>(pCsvApplIds->Reserved);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvApplIds : nullptr;
}
char* CsvGetApplIdView(CsvApplIds* pCsvApplIds) {
  auto* e = pCsvApplIds == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalApplIdPerms*>(pCsvApplIds->Reserved);
  return e != nullptr && e->pId_Info != nullptr ? e->pId_Info->view : nullptr;
}
// Also clears the entry's retrieved mark, so the next CsvApplIdsQuery goes to the server.
void CsvApplIdsFree(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum) {
  _CommonServerInternalApplGroup* g = Priv(pCsvApplGroup);
  if (g != nullptr && g->pAppls != nullptr && ApplOf(pCsvApplGroup, ApplNum) != nullptr)
    FreeApplIds(&g->pAppls[ApplNum]);
}

// ---- Exports to another session -------------------------------------------------------------

namespace {

char* DupText(const char* p) { return p != nullptr ? strdup(p) : nullptr; }

// Copies the array and each text in it, so source and copy can be freed independently. An empty or
// absent source gives null, as does a failed array allocation, and a missing text stays null.
ArcField* DupStrFields(const ArcField* src, ArcIndex n) {
  if (src == nullptr || n == 0) return nullptr;
  auto* out = static_cast<ArcField*>(std::calloc(n, sizeof(ArcField)));
  if (out == nullptr) return nullptr;
  for (ArcIndex i = 0; i < n; ++i) out[i].str = DupText(src[i].str);
  return out;
}

// An independent copy of `n` applications, their texts included.
ArcAppl* DupAppls(const ArcAppl* src, ArcIndex n) {
  if (src == nullptr || n == 0) return nullptr;
  auto* out = static_cast<ArcAppl*>(std::calloc(n, sizeof(ArcAppl)));
  if (out == nullptr) return nullptr;
  for (ArcIndex i = 0; i < n; ++i) {
    // The assignment copies all plain values but leaves the text pointers shared with the source;
    // the lines below replace all five with duplicates, so neither side frees the other's text. A
    // new pointer member in ArcAppl would need the same treatment.
    out[i] = src[i];
    out[i].alias.str = DupText(src[i].alias.str);
    out[i].fixed_view = DupText(src[i].fixed_view);
    out[i].indexer = DupText(src[i].indexer);
    out[i].preprocessor = DupText(src[i].preprocessor);
    out[i].id_info.view = DupText(src[i].id_info.view);
  }
  return out;
}

// An independent copy of the group's settings and fields, without applications.
ArcApplGroup* DupGroupWithoutAppls(const ArcApplGroup& src) {
  auto* g = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
  if (g == nullptr) return nullptr;
  *g = src;
  // After the plain copy these pointers still refer to the source's memory. They are cleared at
  // once, so freeing the copy on any later path cannot release something the source still uses.
  g->appls = nullptr;
  g->appl_num = 0;
  g->id_info.q_restrict = nullptr;
  g->migr_srvr = nullptr;
  g->flds = nullptr;
  if (src.flds != nullptr && src.flds_num > 0) {
    g->flds = static_cast<ArcFieldFixedInfo*>(std::calloc(src.flds_num, sizeof(ArcFieldFixedInfo)));
    if (g->flds == nullptr) {
      // With no field array the count must be zero as well, because code such as this function's
      // own loop pairs the two.
      g->flds_num = 0;
      return g;
    }
    for (ArcIndex i = 0; i < src.flds_num; ++i) {
      g->flds[i] = src.flds[i];
      // Both alias arrays are sized by alias_num and still point at the source's after the
      // assignment above, so both are duplicated.
      g->flds[i].internal = DupStrFields(src.flds[i].internal, src.flds[i].alias_num);
      g->flds[i].external = DupStrFields(src.flds[i].external, src.flds[i].alias_num);
    }
  }
  return g;
}

// Chooses the id to send for a permission row: 79999 is treated as a user and 80000 as a group. If
// the matching principal was not supplied, the row's own id is used unchanged.
CsvId TargetId(CsvId row_id, CsvUser* user, CsvGroup* group) {
  // Ids from 80000 up are groups; the target knows the principal by its own id.
  if (row_id > 79999) return group != nullptr ? CsvGetGroupGID(group) : row_id;
  return user != nullptr ? CsvGetUserUID(user) : row_id;
}

}  // namespace

// Creates a copy of a group in the session pCsvServer; the source handle may belong to a different
// session. The group is added first, then put in the target's list, then its applications are
// added one by one, stopping at the first refusal. Further permission rows and view rows are not
// sent here; CsvApplGroupPermsExport and CsvApplIdsExport do that row by row.
CsvRtn CsvApplGroupExport(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, int32_t sid) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalApplGroup* src = Priv(pCsvApplGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || src == nullptr || src->pArcApplGroup == nullptr) return rtn;
  const ArcApplGroup& from = *src->pArcApplGroup;
  ArcApplGroup* copy = DupGroupWithoutAppls(from);
  if (copy == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  // The source's agid and agid_name mean nothing on the target, so they are blanked before the
  // add. The application adds below read copy->agid again after that call.
  copy->agid = 0;
  copy->sid = sid;
  copy->agid_name[0] = '\0';
  copy->id_info = ArcIdApplGroup{};
  // The permissions come from the first row of the source's loaded list, so CsvApplGroupPermsQuery
  // must have run on the source beforehand; otherwise the copy goes out with empty permissions.
  // The restriction text is duplicated because the row keeps its own.
  if (const _CommonServerInternalApplGroupPerms* first = src->pApplGroupPermsFirst;
      first != nullptr && first->pId_Info != nullptr) {
    copy->id_info.id_perms = first->pId_Info->id_perms;
    copy->id_info.doc_perms = first->pId_Info->doc_perms;
    copy->id_info.annot_perms = first->pId_Info->annot_perms;
    copy->id_info.q_restrict = DupText(first->pId_Info->q_restrict);
  }
  rtn = CsConvertReturnCode(pS, ArcCS_ApplGroupAdd(&pS->Server, copy, sid), ACTIVITY_APPLGROUP_ADD);
  if (rtn.RC != CSV_RC_OKAY) {
    // The copy is not yet in any list at this point, so it has to be freed here.
    ArcCS_ApplGroupFree(copy);
    return rtn;
  }
  // The record is made for the source's applications; they join the copy one by one.
  const ArcIndex n = from.appl_num;
  ArcAppl* appls = DupAppls(from.appls, n);
  copy->appls = appls;
  // Set to the full count just for the callback, which sizes the private entries by it; they then
  // cover every application that might be accepted.
  copy->appl_num = n;
  if (ApplGroupQueryCallback(pS, copy) != 0) {
    ArcCS_ApplGroupFree(copy);
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  // Back to zero, so that the count grows with the applications the target accepts and the
  // accessors never show one that is not there.
  copy->appl_num = 0;
  if (appls == nullptr) return rtn;
  const auto cp = static_cast<ArcIconvCP>(pS->Server.os_srvr.cp);
  for (ArcIndex i = 0; i < n && rtn.RC == CSV_RC_OKAY; ++i) {
    ArcAppl& a = appls[i];
    // Ids and view of the source are cleared before sending. The view is a duplicate made by
    // DupAppls, so freeing it leaves the source's text alone.
    a.aid = 0;
    a.id_info.id = 0;
    std::free(a.id_info.view);
    a.id_info.view = nullptr;
    // Takes the pid set with CsvSetApplPID on the source, or 0 if there is none; the pid copied
    // from the source's record is overwritten.
    a.pid = src->pAppls != nullptr ? src->pAppls[i].pid : 0;
    // Passes the target server's code page; the buffer handed over is the copy's own, so the
    // source's text is untouched.
    if (a.fixed_view != nullptr) ParmsFixBuffer(a.fixed_view, cp);
    if (a.preprocessor != nullptr) ParmsFixBuffer(a.preprocessor, cp);
    rtn = CsConvertReturnCode(pS, ArcCS_ApplAdd(&pS->Server, copy->agid, &a), ACTIVITY_APPL_ADD);
    // Only an application the target accepted counts in the copy: a refused one is not there.
    if (rtn.RC == CSV_RC_OKAY) copy->appl_num = static_cast<ArcIndex>(i + 1);
  }
  // Applications the target does not hold leave nothing behind in the copy.
  for (ArcIndex i = copy->appl_num; i < n; ++i) {
    // With three applications and the second refused, appl_num is 1, and entries 1 and 2 are freed
    // and blanked here. They lie beyond the count, so code that goes by appl_num would not reach
    // their texts.
    std::free(appls[i].alias.str);
    std::free(appls[i].fixed_view);
    std::free(appls[i].indexer);
    std::free(appls[i].preprocessor);
    std::free(appls[i].id_info.view);
    appls[i] = ArcAppl{};
  }
  return rtn;
}

// Adds one loaded permission row to a group on the target. The caller may set pCsvUser or
// pCsvGroup on the handle to say which principal of the target the row is for; see TargetId.
CsvRtn CsvApplGroupPermsExport(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup,
                               CsvApplGroupPerms* pCsvApplGroupPerms) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  const ArcApplGroup* target = AgOf(pCsvApplGroup);
  auto* e = pCsvApplGroupPerms == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalApplGroupPerms*>(pCsvApplGroupPerms->Reserved);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || target == nullptr || e == nullptr || e->pId_Info == nullptr) return rtn;
  const ArcId saved = e->pId_Info->id;
  const ArcId id = TargetId(saved, pCsvApplGroupPerms->pCsvUser, pCsvApplGroupPerms->pCsvGroup);
  // The source's row is sent itself rather than a copy, so its id is swapped for the call and must
  // be put back on success and failure alike, or a later export would start from the wrong id.
  e->pId_Info->id = id;
  rtn = CsConvertReturnCode(pS, ArcCS_ApplGroupIdAdd(&pS->Server, target->agid, e->pId_Info, id),
                            ACTIVITY_APPLGROUP_ID_ADD);
  e->pId_Info->id = saved;
  return rtn;
}

// Adds one loaded view row to an application on the target. Here pCsvApplGroup and ApplNum name
// the target's group and application, while the row comes from the source.
CsvRtn CsvApplIdsExport(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, CsvNum ApplNum,
                        CsvApplIds* pCsvApplIds) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  const ArcApplGroup* target = AgOf(pCsvApplGroup);
  const ArcAppl* appl = ApplOf(pCsvApplGroup, ApplNum);
  auto* e = pCsvApplIds == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalApplIdPerms*>(pCsvApplIds->Reserved);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || target == nullptr || e == nullptr || e->pId_Info == nullptr) return rtn;
  // A missing application is reported as an error of its own, because the target group may exist
  // without it, for instance when CsvApplGroupExport stopped before adding it.
  if (appl == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  const ArcId saved = e->pId_Info->id;
  // Only a user can replace the id here; without one the row keeps its id, whatever its range.
  const ArcId id = pCsvApplIds->pCsvUser != nullptr ? CsvGetUserUID(pCsvApplIds->pCsvUser) : saved;
  e->pId_Info->id = id;
  if (e->pId_Info->view != nullptr)
    ParmsFixBuffer(e->pId_Info->view, static_cast<ArcIconvCP>(pS->Server.os_srvr.cp));
  rtn = CsConvertReturnCode(
      pS, ArcCS_ApplIdAdd(&pS->Server, target->agid, target->migr_srvr, appl->aid, e->pId_Info, id),
      ACTIVITY_APPL_ID_ADD);
  // Restores the row's id whether or not the add succeeded, so the same row can be exported again.
  e->pId_Info->id = saved;
  return rtn;
}
