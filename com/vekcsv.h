// Private records of client services: the server record of a session with its lists, the
// process-wide state every session shares, and the private parts of hits, documents,
// folders, groups, printers and print options. Only com/ includes this header.
#ifndef VEK_COM_VEKCSV_H_
#define VEK_COM_VEKCSV_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arccs.h"
#include "arclobj.h"
#include "arcos.h"
#include "vekcmsrv.h"

struct _CommonServerInternalFolder;
struct _CommonServerInternalOpenFolder;
struct _CommonServerInternalDoc;
struct _CommonServerInternalUserView;
struct _CommonServerInternalStorageSet;
struct _CommonServerInternalApplGroup;
struct _CommonServerInternalSegment;
struct _CommonServerInternalHit;
struct _CommonServerInternalPrtQueue;
struct _CommonServerInternalResGrp;
struct _CommonServerInternalNoteInfo;

// One entry of the process-wide server-name list.
struct _CommonServerInternalServerName {
  char Name[255];
  _CommonServerInternalServerName* pNext;
};

// One group of the logged-on user (the session's group list, and ClientGroupForDoc).
struct _CommonServerInternalClientGroup {
  ArcGroup* pArcGroup;
  _CommonServerInternalClientGroup* pPrev;
  _CommonServerInternalClientGroup* pNext;
};

// The list entries of one user's groups, application groups and folders; each public part's
// Reserved points at its entry.
struct _CommonServerInternalUserGroup {
  CsvUserGroup aCsvUserGroup;
  ArcGroup* pArcGroup;
  _CommonServerInternalUserGroup *pPrev, *pNext;
};
struct _CommonServerInternalUserApplGroup {
  CsvUserApplGroup aCsvUserApplGroup;
  _CommonServerInternalUserApplGroup *pPrev, *pNext;
};
struct _CommonServerInternalUserFolder {
  CsvUserFolder aCsvUserFolder;
  _CommonServerInternalUserFolder *pPrev, *pNext;
};

// One user of the administration user list (the user administration fills it).
struct _CommonServerInternalUser {
  CsvUser aCsvUser;
  CsvUserInfo UserInfo;
  ArcUser* pArcUser;
  _CommonServerInternalUserGroup *pUserGroupFirst, *pUserGroupLast;
  CsvBool UserGroupsRetrieved;
  _CommonServerInternalUserApplGroup *pUserApplGroupFirst, *pUserApplGroupLast;
  CsvBool UserApplGroupsRetrieved;
  _CommonServerInternalUserFolder *pUserFolderFirst, *pUserFolderLast;
  CsvBool UserFoldersRetrieved;
  ArcUsrGrpId* pIds;
  CsvNum NumIds;
  CsvNum Num_Alloc;
  void* pServer;
  _CommonServerInternalUser *pPrev, *pNext;
  // What UserInfo.pDefaultPrinter shows for a printer the session's list does not hold.
  char UnknownPrinter[sizeof CSV_UNKNOWN_PRINTER];
};

// The list entries of one group's members, application groups and folders.
struct _CommonServerInternalGroupUser {
  CsvGroupUser aCsvGroupUser;
  ArcUser* pArcUser;
  _CommonServerInternalGroupUser *pPrev, *pNext;
};
struct _CommonServerInternalGroupApplGroup {
  CsvGroupApplGroup aCsvGroupApplGroup;
  _CommonServerInternalGroupApplGroup *pPrev, *pNext;
};
struct _CommonServerInternalGroupFolder {
  CsvGroupFolder aCsvGroupFolder;
  _CommonServerInternalGroupFolder *pPrev, *pNext;
};

// One group of the administration group list (the group administration fills it).
struct _CommonServerInternalGroup {
  CsvGroup aCsvGroup;
  CsvGroupInfo GroupInfo;
  ArcGroup* pArcGroup;
  _CommonServerInternalGroupUser *pGroupUserFirst, *pGroupUserLast;
  CsvBool GroupUsersRetrieved;
  _CommonServerInternalGroupApplGroup *pGroupApplGroupFirst, *pGroupApplGroupLast;
  CsvBool GroupApplGroupsRetrieved;
  _CommonServerInternalGroupFolder *pGroupFolderFirst, *pGroupFolderLast;
  CsvBool GroupFoldersRetrieved;
  void* pServer;
  _CommonServerInternalGroup *pPrev, *pNext;
};

// The private record of one session; `UserServer.Reserved` points at it.
struct _CommonServerInternalServer {
  CsvServer UserServer;
  ArcServer Server;
  ArcUser User;
  ArcApplGroup* pCallbackApplGroup;
  ArcLargeObject* pCallbackArcLargeObject;
  ArcCS DataCallbackLargeObjectResult;
  ArcIconvHandle* pXlateHandle;
  ArcServerVersion ServerVersion;
  char ServerName[257];
  char ServerMessage[1025];
  char HitValue[255];
  char Misc[500];
  char* pCallbackBuffer;
  int32_t NumDocs, NumFolders, NumOpenFolders, NumPrinters, NumPrtOpts, NumStorageSets,
      NumUserViews, NumSegments, NumGroups, NumUsers;
  int32_t CallbackAg;
  int32_t NumApplGroups;
  int32_t ApplCritNum, LatestCritNum;
  int32_t NumAppendedHits;
  int32_t LargeObjectHeaderLen, LargeObjectHeaderLenCaptured;
  uint32_t DocAttributesCodepage;
  CsvBool LoggedOn;
  CsvBool AddingNote, PrintersRetrieved, PrtOptsRetrieved;
  // Read by CsvCancelOperation on a second thread while the request runs on the first.
  std::atomic<CsvBool> CancellableOperationInProgress;
  // CsvCancelOperation on a second thread sets the first while a re-sort runs.
  std::atomic<CsvBool> HitlistSortCancelled, HitlistSortInProgress;
  CsvBool MaxHitsExceeded, AppendToHitlist;
  CsvBool DataCallbackIsForLargeObject, DataCallbackFirstCall;
  CsvDataOption DataOptions;
  _CommonServerInternalServerName* pServerName;
  _CommonServerInternalFolder *pFolderFirst, *pFolderLast, *pFolderCallback;
  _CommonServerInternalOpenFolder *pOpenFolderFirst, *pOpenFolderLast;
  _CommonServerInternalClientGroup *pClientGroupFirst, *pClientGroupLast, *pClientGroupCurrent;
  _CommonServerInternalClientGroup ClientGroupForDoc;
  _CommonServerInternalDoc *pDocFirst, *pDocLast, *pDocCallback;
  _CommonServerInternalUserView *pUserViewFirst, *pUserViewLast;
  _CommonServerInternalGroup *pGroupFirst, *pGroupLast, *pCallbackGroup;
  CsvBool GroupsRetrieved, SpecialGroupsRetrieved;
  CsvBool PrinterListBuiltForDoc;
  _CommonServerInternalUser *pUserFirst, *pUserLast, *pCallbackUser;
  CsvBool UsersRetrieved;
  CsvBool StorageSetsRetrieved;
  _CommonServerInternalStorageSet *pStorageSetFirst, *pStorageSetLast;
  _CommonServerInternalStorageSet *pStorageSetQueriedFirst, *pStorageSetQueriedLast;
  _CommonServerInternalApplGroup *pApplGroupFirst, *pApplGroupLast, *pApplGroupCallback;
  void* pApplCallback;
  CsvBool ApplGroupsRetrieved;
  struct _CommonServerInternalPrinter *pPrinterFirst, *pPrinterLast, *pCallbackPrinter;
  struct _CommonServerInternalPrtOpt *pPrtOptFirst, *pPrtOptLast;
  _CommonServerInternalSegment *pSegmentFirst, *pSegmentLast;
  _CommonServerInternalHit *pHitLatestFirst, *pHitLatestLast;
  void* pCDROMLast;
  _CommonServerInternalPrtQueue *pPrtFirst, *pPrtLast, *pPrtCur;
  FILE* pFileCallback;
  CsvUserInfo UserInfo;
  CsvDocAttributeValue DocAttibuteValue;
  void* pSearchFolderCallback;
  CsvDataCB pDataCallback;
  void* pCsvStatusCallback;
  void* pCsvManifestCallback;
  CsvMsgData MsgSubs[CSV_NUM_MSG_INSERTS];
  char (*pSavedSubs)[256];  // five saved-insert slots, allocated at logon
  _CommonServerInternalServer *pPrev, *pNext;
  // The administration group list counts and flags itself apart from the user's groups
  // (NumGroups, GroupsRetrieved), so that neither list's state passes for the other's.
  CsvNum NumAdminGroups;
  CsvBool AdminGroupsRetrieved;
  // The documents CsvGetNumLoadedDocs counts, apart from the open-document count NumDocs.
  int64_t NumLoadedDocs;
};

// The private hit record; lives in the extra bytes behind its document row.
struct _CommonServerInternalHit {
  CsvHit UserHit;
  CsvNum Ag;
  ArcApplGroup* pApplGroup;
  ArcAppl* pAppl;
  ArcDoc* pADoc;
  _CommonServerInternalHit *pPrev, *pNext;
};
// The extra bytes a document row reserves for its hit record.
inline constexpr size_t CS_HIT_EXTRA = sizeof(_CommonServerInternalHit);

// The private document record (zero-filled when made).
struct _CommonServerInternalDoc {
  CsvDoc UserDoc;
  _CommonServerInternalFolder* pFolder;
  _CommonServerInternalHit* pHit;
  int32_t Ag;
  ArcApplGroup* pApplGroup;
  ArcAppl* pAppl;
  ArcDoc ADoc;
  ArcDocHandle DocHandle;
  ArcResHandle ResHandle;
  ArcLargeObject* pArcLargeObject;
  uint32_t PageInfoNum;
  uint8_t CurrentAttributeIndex;
  int32_t CurrentValueNum;
  CsvBool ConvertToLinedata, AttributesHaveBeenXlated, IgnoreDuringHitTest,
      IgnoreStatusForNoteRetrieval;
  _CommonServerInternalNoteInfo* pNoteInfo;  // shared by the open documents of one hit
  _CommonServerInternalUserView* pUserView;
  _CommonServerInternalServer* pServer;
  _CommonServerInternalDoc *pPrev, *pNext;
};

// One folder of the session's folder list.
struct _CommonServerInternalFolder {
  ArcFolder* pArcFolder;      // the description the folder was opened with
  ArcFolder* pArcFolderOrig;  // the description from the folder list
  CsvFolder* pCsvFolder;
  char Name[257];  // display name
  CsvBool Open;
  _CommonServerInternalServer* pServerPrimary;
  _CommonServerInternalFolder *pPrev, *pNext;
  // Hit lists, one per session that opened the folder.
  int32_t NumHitInfos;
  struct _CommonServerInternalHitInfo *pHitInfoFirst, *pHitInfoLast;
  int32_t NumNamedQs, NumPrivateNQs, NumPublicNQs;
  struct _CommonServerInternalNamedQ *pNamedQFirst, *pNamedQLast;
  CsvBool CDROMInfoRetrieved;
  struct _CommonServerInternalCDROM* pCDROMFirst;
  void *pFolderPermsFirst, *pFolderPermsLast;
  CsvBool FolderPermsRetrieved;
  // The group array belongs to another record and is detached before the definition is freed.
  CsvBool ResetApplGrpInfo;
};

// One node of the session's open-folder list, in opening order.
struct _CommonServerInternalOpenFolder {
  _CommonServerInternalFolder* pFolder;
  _CommonServerInternalOpenFolder *pPrev, *pNext;
};

// One segment of a segment-selection criterion (or of the session's scratch list).
struct _CommonServerInternalSegment {
  ArcSegment* pArcSegment;
  char StartDateQualifier;  // of the group's segment date field; 'D' without one
  _CommonServerInternalSegment *pPrev, *pNext;
};

// One named query of a folder.
struct _CommonServerInternalNamedQ {
  ArcNamedQuery* pArcNamedQuery;
  CsvBool Added, Modified, Deleted;
  char* pReplacedBuf;  // the server's text a local change replaced (freed at teardown)
  _CommonServerInternalNamedQ *pPrev, *pNext;
};

// One removable-media copy of a folder.
struct _CommonServerInternalCDROM {
  ArcFolder* pArcFolder;
  char Name[324];
  _CommonServerInternalCDROM* pNext;
};

// The hit list of one folder for one session.
inline constexpr int CS_HIT_DIVS = 7;
struct _CommonServerInternalHitInfo {
  void* pServerVoid;
  int32_t NumHits;
  _CommonServerInternalHit *pHitFirst, *pHitLast;
  _CommonServerInternalHit* pHitDiv[CS_HIT_DIVS];
  int32_t HitNumDiv[CS_HIT_DIVS];
  // False after any change but a sorted insertion: the division pointers are re-derived in
  // one walk before they are used again.
  CsvBool DivValid;
  int32_t NumHitsSaved;
  _CommonServerInternalHit *pHitFirstSaved, *pHitLastSaved;
  _CommonServerInternalHitInfo *pPrev, *pNext;
};

struct _CommonServerInternalPrinter {
  CsvPrinter UserPrinter;
  ArcPrinter* pArcPrinter;
  ArcId* pIds;
  CsvNum NumIds;
  CsvNum Num_Alloc;
  _CommonServerInternalServer* pServer;
  _CommonServerInternalPrinter *pPrev, *pNext;
};

struct _CommonServerInternalPrtOpt {
  CsvPrtOpt UserPrtOpt;
  ArcPrinterOptions* pArcPrtOptions;
  _CommonServerInternalServer* pServer;
  _CommonServerInternalPrtOpt *pPrev, *pNext;
};

// One document queued for a print request.
struct _CommonServerInternalPrtQueue {
  ArcApplGroup* pApplGroup;
  ArcAppl* pAppl;
  ArcDoc* pADoc;
  _CommonServerInternalPrtQueue* pNext;
};

// ---- Process-wide state (owner: com/process.cc) ---------------------------------------------

struct CsProcessState {
  // pMutexServer guards the server list and the server-name list; pMutexResGrp the resource
  // groups. Neither is taken while the other is held.
  ArcOSMutex pMutexServer;
  ArcOSMutex pMutexResGrp;
  _CommonServerInternalServer *pSrvFirst, *pSrvLast;
  _CommonServerInternalServerName *pServerNameFirst, *pServerNameLast;
  _CommonServerInternalResGrp *pResGrpFirst, *pResGrpLast;
  int32_t NumResGrps;

  CsvFolderDestructExit pFolderDestructExit;
  CsvHitDestructExit pHitDestructExit;
  CsvDocDestructExit pDocDestructExit;
  CsvResGrpDestructExit pResGrpDestructExit;
  CsvNoteDestructExit pNoteDestructExit;
  CsvUserDestructExit pUserDestructExit;
  CsvGroupDestructExit pGroupDestructExit;
  CsvPrinterDestructExit pPrinterDestructExit;
  CsvStringConversionExit pStringConversionExit;
  CsvLocalMessageFunction pLocalMessageFunction;

  // Switches a caller may set from any thread; read by the operations of every session.
  std::atomic<CsvBool> IgnoreYieldControlCallback;
  CsvGuiType TypeOfGui;
  CsvBool FoldersSupported, NamedQueriesSupported, AnnotationsSupported, LogicalViewsSupported,
      HitListLocationSupported;
  std::atomic<CsvBool> HitlistSortDuringSearchSupported, CommentsSupported, Bidi,
      SuppressDuplicatesOnFolderSearchAppend, IncludeDocTypeNoneOnFolderSearch,
      OpenFolderWithApplGroups;

  ArcDateInfo DateInfo;
  char NotesDateTimeFmt[61];
  char CharacterForDecimalPoint, CharacterForThouSep;
  char CharacterForToday[3], CharacterForDays[3], CharacterForMonths[3], CharacterForYears[3],
      StringForLatest[3];
  uint32_t GuiCodepage;

  // Copied into the connection of each logon that names a host.
  std::atomic<uint32_t> ConnectionFlags1, ConnectionFlags2;

  ArcIconvStartupHandle pIconvStartupHandle;
  CsvBool pIconvStartupHandleInit;  // CsvInit started the engine itself
  char pInstallBinPath[512];
};

extern CsProcessState g_Csv;

// ---- Helpers shared by the com/ files ---------------------------------------------------------

namespace vek::com {

// The private record of a handle, or null.
inline _CommonServerInternalServer* Priv(CsvServer* s) {
  return s == nullptr ? nullptr : static_cast<_CommonServerInternalServer*>(s->Reserved);
}
inline _CommonServerInternalHit* Priv(CsvHit* h) {
  return h == nullptr ? nullptr : static_cast<_CommonServerInternalHit*>(h->Reserved);
}
inline _CommonServerInternalDoc* Priv(CsvDoc* d) {
  return d == nullptr ? nullptr : static_cast<_CommonServerInternalDoc*>(d->Reserved);
}
inline _CommonServerInternalPrinter* Priv(CsvPrinter* p) {
  return p == nullptr ? nullptr : static_cast<_CommonServerInternalPrinter*>(p->Reserved);
}
inline _CommonServerInternalPrtOpt* Priv(CsvPrtOpt* p) {
  return p == nullptr ? nullptr : static_cast<_CommonServerInternalPrtOpt*>(p->Reserved);
}

// The result every operation starts from: success, no message, the record's inserts.
CsvRtn Preset(_CommonServerInternalServer* pS);
// Sets code and message with insert 0 a text (pointing at `text`, which must outlive it).
void SetStringInsert(_CommonServerInternalServer* pS, CsvRtn& rtn, const char* text);

// Copies `src` into a field of `width` bytes (terminator included), cut to fit; null: empty.
inline void CopyField(char* dst, size_t width, const char* src) {
  if (width == 0) return;
  size_t n = src == nullptr ? 0 : strnlen(src, width - 1);
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}
template <size_t N>
inline void CopyField(char (&dst)[N], const char* src) {
  CopyField(dst, N, src);
}

// The server that owns an application group: its migration server, else the session's.
ArcServer* OwningServer(_CommonServerInternalServer* pS, const ArcApplGroup* appl_grp);

// Points `info`'s text pointers into `user` and computes uid and UserType as at logon.
void FillUserInfo(ArcUser* user, CsvUserInfo* info);
// Copies each given descriptive text of `info` into `user`, cut to its field.
void ApplyUserInfo(const CsvUserInfo* info, ArcUser* user);
CsvUserType UserTypeOf(ArcUsrAdmin admin);

// What a print request asks for; the texts may be null.
struct PrintRequest {
  bool fax;  // the printer is a fax ('F')
  CsvNum copies;
  const char* receiver_name;
  const char* receiver_company;
  const char* receiver_fax;
  const char* sender_name;
  const char* sender_company;
  const char* sender_tel;
  const char* sender_fax;
  const char* cover_page;
  const char* subject;
  const CsvPageRange* pages;
};
// The option text of a print request (2000 bytes), written with the capacity-checked
// parameter writers: a fax's receiver texts whole, another printer's as six banner lines
// each; the fax values cut to their fields' widths (names 50, numbers 32, cover page 8).
// False when it does not fit or a value cannot stand in the text (a line break in a fax
// value): nothing is to be sent then.
bool BuildPrintOptionText(const PrintRequest& request, std::vector<char>* text);

// The private folder record of an open folder, or null.
inline _CommonServerInternalFolder* Priv(CsvFolder* f) {
  return f == nullptr ? nullptr : static_cast<_CommonServerInternalFolder*>(f->Reserved);
}

// Teardown of the session's lists (each also runs at logoff).
void DestroyClientGroups(_CommonServerInternalServer* pS);
// Runs the user destruct exit for, unlinks and frees one user of the administration list.
void RemoveUser(_CommonServerInternalServer* pS, _CommonServerInternalUser* u);
// Runs the group destruct exit for, unlinks and frees one group of the administration list.
void RemoveGroup(_CommonServerInternalServer* pS, _CommonServerInternalGroup* g);
void DestroyPrtOpts(_CommonServerInternalServer* pS);

}  // namespace vek::com

// ---- Folders, segments, named queries and hit lists (com/folders.cc, com/hitlist.cc) -------

// Request-layer callbacks of an open: each keeps its record (0), or hands it back (1) when
// no entry can be made for it.
int SegmentQueryCallback(void* pServerVoid, ArcSegment* pArcSegment);
int FolderNamedQCallback(void* pServerVoid, ArcNamedQuery* pArcNamedQuery);
// Marks the folder open and appends it to its session's open-folder list; false when no
// node can be made.
bool AddToOpenFolders(_CommonServerInternalFolder* pFolder);
// True when `map` names a real field of a group (65435 up marks an unmapped field).
inline bool CsFieldIsUsed(uint32_t map) { return map < 65435; }
// True when some application group of the folder maps folder field `fld`.
bool CritMapsToApplGroup(const ArcFolder* pArcFolder, uint32_t fld);
void DestroyNamedQs(_CommonServerInternalFolder* pFolder);
void DestroyCDROMs(_CommonServerInternalFolder* pFolder);

// The folder's hit list for this session, made empty when there is none; null without memory.
_CommonServerInternalHitInfo* CsAllocateHitInfo(_CommonServerInternalServer* pS,
                                                _CommonServerInternalFolder* pFolder);
// The folder's hit list for this session, or null.
_CommonServerInternalHitInfo* CsFindHitInfo(_CommonServerInternalServer* pS,
                                            _CommonServerInternalFolder* pFolder);
// Runs the hit destruct exit for, and frees, every hit of the session's list of the folder,
// and clears the hit link of the open documents that came from the folder.
void CsDestroyHits(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder);
void CsDestroyHitInfo(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder);
void DestroyHitInfos(_CommonServerInternalFolder* pFolder);
// Row callbacks of a folder search: 0 keeps the row (its extra bytes hold the hit), 1 hands
// it back to be freed. The search context of the session record says where hits go.
int DocQueryCallback(void* pServerVoid, ArcDoc* pADoc);
// Keeps per group and per combination of the other values only the row with the greatest
// latest value, in the session's pending list, until CsFlushLatestHits.
int LatestDocQueryCallback(void* pServerVoid, ArcDoc* pADoc);
// Empties the pending list of a latest search: with `deliver` each row goes through
// DocQueryCallback (with the group and application-id field saved with it) and is freed when
// not kept; without, every row is freed.
void CsFlushLatestHits(_CommonServerInternalServer* pS, bool deliver);
// Links a row as a hit of the search context's folder and group at zero-based place
// `hit_location` (the end when past it).
CsvHit* InsertDocIntoHitlist(void* pServerVoid, ArcDoc* pADoc, CsvNum hit_location);
// Inserts a hit into a list in the order of the keys (after its equals) and returns its
// place; without keys it is appended. `NumHits` is the list's count before the insertion,
// which the caller raises afterwards. The division pointers are re-derived first when
// *pDivValid is false.
int32_t CsAddToHitlist(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                       _CommonServerInternalHit* pHitNew, _CommonServerInternalHit** ppHitFirst,
                       _CommonServerInternalHit** ppHitLast, _CommonServerInternalHit** ppHitDiv,
                       int32_t* pHitNumDiv, CsvBool* pDivValid, int32_t NumHits, CsvNum NumSortCrit,
                       const CsvHitSort* pSortOrder);
int32_t CsCompareHitsForSorting(_CommonServerInternalServer* pS, CsvFolder* pCsvFolder,
                                _CommonServerInternalHit* pHit1, _CommonServerInternalHit* pHit2,
                                CsvNum NumSortCrit, const CsvHitSort* pSortOrder);
// Frees a row (and the hit in its extra bytes).
void CsFreeArcDoc(ArcApplGroup* pApplGroup, ArcDoc* pADoc);
// The private hit record in a row's extra bytes.
_CommonServerInternalHit* CsHitOfRow(ArcDoc* pADoc);
// The display text of folder criterion `CritNum` (or, with IsApplGroupNum, of field
// `CritNum` of the hit's group) in the session's HitValue; empty when there is none.
char* CsGetHitValue(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                    _CommonServerInternalHit* pHit, CsvNum CritNum, CsvBool IsApplGroupNum);
// The yield callback of the calling thread's running request (each thread its own: one
// session's callback never runs inside another's request).
CsvYieldCB CsGetYieldControlCallback();
void CsSetYieldControlCallback(CsvYieldCB cb);

// The display text of default value `DataID` (0 or 1) of criterion `CritNum`, in `Misc`.
const char* ConvertToString(_CommonServerInternalServer* pS, CsvFolder* pCsvFolder, CsvNum CritNum,
                            int DataID);

// The folder's search type for a document query: the location bit only when hit-list
// locations are supported.
ArcSearchType CsvUseLocation(const ArcFolder* pArcFolder);

// ---- Documents, resource groups, storage sets, notes, views --------------------------------

// One resource group of the process-wide list; `Rid` -1 marks a group whose resources could
// not be had (no lookup finds it again).
struct _CommonServerInternalResGrp {
  CsvResGrp UserResGrp;
  int32_t Agid;
  int32_t Rid;
  _CommonServerInternalServerName* pServerName;  // null when the name is not listed
  ArcResHandle ResHandle;
  _CommonServerInternalResGrp *pPrev, *pNext;
};

// One storage set of a session: of an application group (null set: the group has none, or
// it could not be had), or of the server's full list.
struct _CommonServerInternalStorageSet {
  CsvStorageSet UserStorageSet;
  ArcStorageSet* pArcStorageSet;
  _CommonServerInternalStorageSet *pPrev, *pNext;
};

struct _CommonServerInternalNote {
  CsvNote UserNote;
  ArcAnn* pArcAnn;
  void* pExitNote;  // room for an exit's record; no operation sets it
  CsvBool Added;    // the row was built here and is freed field by field
  _CommonServerInternalDoc* pDoc;
  _CommonServerInternalServer* pServer;
  _CommonServerInternalNote *pPrev, *pNext;
};

// The notes of a document, newest first; shared by the open documents of one hit.
struct _CommonServerInternalNoteInfo {
  CsvBool NotesRetrieved;
  CsvNum NumNotes;
  _CommonServerInternalNote *pNoteFirst, *pNoteLast;
};

// The user's logical-view text of one application; kept until the logon ends.
struct _CommonServerInternalUserView {
  ArcAppl* pAppl;
  int32_t agid;
  int32_t aid;
  CsvBool NewBuffer;  // the server has no view row of the user for it yet
  char* pIdInfoView;  // the application's id_info.view
  _CommonServerInternalUserView *pPrev, *pNext;
};

namespace vek::com {
inline _CommonServerInternalResGrp* Priv(CsvResGrp* g) {
  return g == nullptr ? nullptr : static_cast<_CommonServerInternalResGrp*>(g->Reserved);
}
inline _CommonServerInternalNote* Priv(CsvNote* n) {
  return n == nullptr ? nullptr : static_cast<_CommonServerInternalNote*>(n->Reserved);
}
}  // namespace vek::com

// The first resource group of the process list for this session's server, the group's agid
// and migration server and `rid`; null when none.
_CommonServerInternalResGrp* CsGetResGrp(_CommonServerInternalServer* pS, ArcApplGroup* pApplGroup,
                                         ArcRid rid);
// Makes a resource group for the document (asking for its handle when none is known).
_CommonServerInternalResGrp* AllocateResGrp(_CommonServerInternalDoc* pDoc);
// Frees every resource group of the process (at the end of client services).
void CsDestroyResGrps();
// The storage-set record of the application group, made when missing; null without memory.
_CommonServerInternalStorageSet* CsGetStorageSet(_CommonServerInternalServer* pS,
                                                 ArcApplGroup* pApplGroup);
_CommonServerInternalStorageSet* AllocateStorageSet(_CommonServerInternalServer* pS,
                                                    ArcApplGroup* pApplGroup);
// Frees both storage-set lists of the session.
void CsDestroyStorageSets(_CommonServerInternalServer* pS);
int QueryStorageSetCallback(void* pServerVoid, ArcStorageSet* pArcStorageSet);
// The data callback of document and resource retrievals (first argument the server record).
int DataCallback(void* pServerVoid, char* pData, size_t DataLen);
// Frees every note of the record, after the note exit, and empties the list.
void CsDestroyNotes(_CommonServerInternalNoteInfo* pNoteInfo);
// The document record for a hit, appended to the session's list: a copy of the hit's row with
// its own field values and handle text, the note list of an open document of the same hit or
// a new empty one; null without memory. CsvCloseDoc frees it.
_CommonServerInternalDoc* CsAllocateDoc(_CommonServerInternalServer* pS,
                                        _CommonServerInternalFolder* pFolder,
                                        _CommonServerInternalHit* pHit);
// Frees the session's user views (at logoff, after its documents are closed).
void CsDestroyUserViews(_CommonServerInternalServer* pS);
// The view text (public: the application's fixed view, else the user's) when it lists a view
// of that name, else null.
char* GetBufferForLogicalView(_CommonServerInternalDoc* pDoc, const char* pName, int Public);
// Fills the view record from the view's section of `pBuffer` (an empty name: the reset view).
void BuildLogicalView(CsvDoc* pCsvDoc, const char* pBuffer, CsvLogView* pCsvLogView);
// ---- Document id texts, hit operations and folder details ------------------------------------

// One application of a private application-group record.
// A permission row of an application group and a user's view row of an application.
struct _CommonServerInternalApplGroupPerms {
  CsvApplGroupPerms aCsvApplGroupPerms;
  ArcIdApplGroup* pId_Info;
  _CommonServerInternalApplGroupPerms *pPrev, *pNext;
};
struct _CommonServerInternalApplIdPerms {
  CsvApplIds aCsvApplIds;
  ArcIdAppl* pId_Info;
  _CommonServerInternalApplIdPerms *pPrev, *pNext;
};

struct _CommonServerInternalAppl {
  int32_t pid;  // the printer id the application gets when exported
  _CommonServerInternalApplIdPerms *pApplIdsFirst, *pApplIdsLast;
  CsvBool ApplIdsRetrieved;
};

// The private application-group record; `aCsvApplGroup.Reserved` points at it.
struct _CommonServerInternalApplGroup {
  ArcApplGroup* pArcApplGroup;
  CsvApplGroup aCsvApplGroup;
  _CommonServerInternalAppl* pAppls;
  _CommonServerInternalApplGroupPerms *pApplGroupPermsFirst, *pApplGroupPermsLast;
  CsvBool ApplGroupPermsRetrieved;
  void* pServer;
  _CommonServerInternalApplGroup *pPrev, *pNext;
};

// One permission entry of a folder; `aCsvFolderPerms.Reserved` points at it.
struct _CommonServerInternalFolderPerms {
  CsvFolderPerms aCsvFolderPerms;
  ArcIdFolder* pId_Info;  // the server's entry (kept)
  ArcFolder* pArcFolder;  // the folder as seen by the entry's id, once fetched
  _CommonServerInternalFolderPerms *pPrev, *pNext;
};

// What a copied hit holds in the caller's CsvCopiedHit area.
struct _CommonServerInternalCopiedHit {
  _CommonServerInternalHit Hit;
  ArcApplGroup ApplGroup;
  ArcAppl Appl;
  ArcDoc ADoc;
  ArcDocHandle DocHandle;
  char* pFixedViewBuffer;
  char* pLogViewBuffer;
};

namespace vek::com {
inline _CommonServerInternalApplGroup* Priv(CsvApplGroup* g) {
  return g == nullptr ? nullptr : static_cast<_CommonServerInternalApplGroup*>(g->Reserved);
}
inline _CommonServerInternalFolderPerms* Priv(CsvFolderPerms* p) {
  return p == nullptr ? nullptr : static_cast<_CommonServerInternalFolderPerms*>(p->Reserved);
}
}  // namespace vek::com

// Runs the hit destruct exit, unlinks the hit from the session's list of its folder (the
// division pointers then need re-deriving), clears the hit link of the open documents and
// frees the hit's row.
void CsDeleteHit(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                 _CommonServerInternalHit* pHit);
// Makes a hit of group ApplGroupNum of the folder from a row at zero-based place
// `hit_location` (the end when past it); null when it cannot be linked (the row is then
// the caller's).
CsvHit* CsvRecreateHit(_CommonServerInternalServer* pS, _CommonServerInternalFolder* pFolder,
                       ArcDoc* pADoc, CsvNum ApplGroupNum, CsvNum hit_location);
// Copies the text at *pPtr up to `delim_char`, a line feed or the end into tmp_field
// (`size` bytes) and moves *pPtr past the stopping character; false when the token does
// not fit (nothing is cut).
// Appends an entry for a permission record to the callback folder's list (0: kept).
int FolderPermsCallback(void* pServerVoid, ArcIdFolder* pId_Info);
// Builds the public record of an open folder from its held definition: hit list, criteria,
// orders, widths and columns (a folder with ResetApplGrpInfo is one built from a group).
CsvRtn CsBuildFolder(_CommonServerInternalServer* pS, _CommonServerInternalFolder* f, CsvRtn rtn);
// Deletes the parked hits of a list (as CsDeleteHit deletes a hit) and clears its slots.
void CsFreeParkedHits(_CommonServerInternalServer* pS, _CommonServerInternalHitInfo* hi);
bool get_value(char** pPtr, int delim_char, char* tmp_field, size_t size);

namespace vek::com {
// Reads `text` as strtoll (base 10) does, within [lo, hi]; the text must end right after the
// number or, with trailing_space, continue with white space only. False otherwise.
bool ReadInteger(const char* text, int64_t lo, int64_t hi, bool trailing_space, int64_t* out);
// The same for a decimal fraction read as strtod does (an overflow is refused).
bool ReadDecimal(const char* text, bool trailing_space, double* out);
// Bytes a row keeps for a text value of group field `fld` (terminator included); 0 for a
// type that holds no text.
size_t TextCapacity(const ArcFieldFixedInfo& fld);
}  // namespace vek::com

// ---- Saved-state images (com/save_server.cc, com/save_folders.cc, com/save_print.cc) -------

namespace vek::com {
// The private record when it is in the process server list, else null (the image writers
// refuse a foreign handle with it). Takes pMutexServer.
_CommonServerInternalServer* GetServer(CsvServer* pCsvServer);
// Puts the start-up date names back in force and frees every date record a restore
// published; CsvTerm, while no other thread uses client services.
void ReleaseRestoredDateInfos();
}  // namespace vek::com

// ---- Storing documents (com/store_docs.cc) ---------------------------------------------------

// The data supplier of a store: the next piece of the session's file (pFileCallback) in its
// buffer (pCallbackBuffer); at the end no data, and the file is rewound. Always 0.
int StoreDocCallback(void* pServerVoid, char** pBuffer, size_t* pDataLen);
// Store (`add` false, values per folder criterion) or add (values per group field).
CsvRtn CsvAddStoreDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                      const char* pApplName, char** ppValues, CsvBool CompressData, FILE* pFile,
                      CsvBool add, CsvHit* pCsvHit, CsvNum* pErrorIndex);

#endif  // VEK_COM_VEKCSV_H_
