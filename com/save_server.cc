// Saved-state images of a session's server record and of its folder list: what the next
// web request (another process) needs to go on without a new logon. The date names a
// restore brings are published as a record of their own and kept until CsvTerm.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "arcos_scoped.h"
#include "image_io.h"
#include "image_records.h"
#include "vekcsv.h"

namespace {

using vek::com::image::Reader;
using vek::com::image::ServerFlags;
using vek::com::image::Writer;
namespace img = vek::com::image;

// Restore refuses a buffer shorter than this before it allocates a session, so a truncated image
// fails at once. The fixed part comes first and holds the counts for the variable-length records
// behind it.
constexpr size_t kServerHeaderSize = 13244;
// Bytes one folder-name entry takes. CsvFolderGetSize hands it to callers and
// CsvRestoreFolderNames demands that many bytes, so it must change together with WriteFolderName;
// nothing computes it from the fields.
constexpr size_t kFolderNameSize = 876;
// What follows a migration server's own record at a fixed size: its count of nested servers, its
// count of groups, the system and the security identity. With kArcMigrServerSize it gives the
// least room one entry can take, which is how a damaged count is recognised.
constexpr size_t kMigrSubFixed = 4 + 4 + img::kArcSystemSize + img::kArcSecIdSize;
// Nested migration servers deeper than this are taken for a damaged image.
constexpr int kMaxMigrDepth = 8;

// ---- The date records restores have put in force ----------------------------------------
// Guards g_DateInfos: every record a restore published. A formatting call on another
// thread may still read a replaced one, so none is freed before CsvTerm.
std::mutex g_DateInfoMutex;
// The last element is the record in force; an empty vector means g_Csv.DateInfo is. Each record
// has its own allocation, so growth of the vector does not move an address already given to
// ArcDate_SetInfo.
std::vector<std::unique_ptr<ArcDateInfo>> g_DateInfos;

// Takes the mutex itself, so it must not be called with the mutex held. The reference stays valid
// after the unlock because published records stay allocated until ReleaseRestoredDateInfos.
const ArcDateInfo& DateInfoInForce() {
  std::lock_guard<std::mutex> lock(g_DateInfoMutex);
  return g_DateInfos.empty() ? g_Csv.DateInfo : *g_DateInfos.back();
}

// Makes `d` the date record of the whole process, not of one session. False means no memory, and
// Restore then drops the session it was building.
bool PublishDateInfo(const ArcDateInfo& d) {
  // The same names as the record in force need no new record; a long-running process
  // restores many sessions of the one installation.
  if (std::memcmp(&d, &DateInfoInForce(), sizeof d) == 0) return true;
  auto rec = std::unique_ptr<ArcDateInfo>(new (std::nothrow) ArcDateInfo(d));
  if (rec == nullptr) return false;
  // Locked only now because DateInfoInForce above takes the same non-recursive mutex; holding it
  // across that call would deadlock.
  std::lock_guard<std::mutex> lock(g_DateInfoMutex);
  g_DateInfos.push_back(std::move(rec));
  // Done under the lock, so the last element of the vector and the record the date routines use
  // stay the same one.
  ArcDate_SetInfo(g_DateInfos.back().get());
  return true;
}

// ---- Writing -------------------------------------------------------------------------------

bool IsLocal(const ArcServer& s) { return s.con_info.type == ARC_CONNECT_LOCAL; }

// ReadLocalTexts makes the same test on the restored connection type, so the two texts are present
// in the image exactly when the reader expects them.
void WriteLocalTexts(Writer& w, const ArcServer& s) {
  if (!IsLocal(s)) return;
  w.Str(s.con_info.u.local.xq_name);
  w.Str(s.con_info.u.local.xq_cfg);
}

// A node without a group ends the list just as a null link does. WriteGroups must stop by the same
// rule: if the count and the records written differ, everything after them in the image is
// misread.
int32_t CountGroups(const ArcServer& s) {
  int32_t n = 0;
  for (const ArcGroupList* g = s.grp_list; g != nullptr && g->group != nullptr; g = g->next) ++n;
  return n;
}

void WriteGroups(Writer& w, const ArcServer& s) {
  for (const ArcGroupList* g = s.grp_list; g != nullptr && g->group != nullptr; g = g->next)
    img::WriteGroup(w, *g->group);
}

// Counts one level. Servers nested below these are counted by the entry that holds them.
int32_t CountMigr(const ArcServer& s) {
  int32_t n = 0;
  for (const ArcMigrServer* m = s.migr_srvr; m != nullptr; m = m->next) ++n;
  return n;
}

// Depth first: an entry's fixed record, its two counts, system, identity and ids text, then its
// nested servers, its groups and its local texts. If A holds B, all of B lies between A's ids text
// and A's groups. ReadMigrServers consumes the same order, so neither side can change alone.
void WriteMigrServers(Writer& w, const ArcServer& s) {
  for (const ArcMigrServer* m = s.migr_srvr; m != nullptr; m = m->next) {
    w.I32(m->upd_passwd);
    w.I32(m->xqtorvv2);
    img::WriteServer(w, m->srvr);
    w.Ptr(m->next);
    const ArcServer& ms = m->srvr;
    w.I32(CountMigr(ms));
    w.I32(CountGroups(ms));
    img::WriteSystem(w, ms.system);
    img::WriteSecId(w, ms.sec_id);
    // An empty text and missing ids come back alike, since ReadMigrServers turns an empty text
    // into null.
    w.Str(ms.sec_id != nullptr ? ms.sec_id->ids : nullptr);
    WriteMigrServers(w, ms);
    WriteGroups(w, ms);
    WriteLocalTexts(w, ms);
  }
}

// Lays the session record out field by field. Pointers mean nothing to another process, yet each
// still takes its four bytes, so that the fields behind them keep their place. ReadPrivate passes
// over them with summed skips, so a field added, dropped or moved here must be followed there.
void WritePrivate(Writer& w, const _CommonServerInternalServer& s) {
  w.Ptr(s.UserServer.pUserData);
  w.Ptr(s.UserServer.Reserved);
  img::WriteServer(w, s.Server);
  // The gateway keeps the one-way hash of CsvSetPassword here to check a cached user's
  // password at the next request; it is never the password itself.
  img::WriteUser(w, s.User, true);
  w.Ptr(s.pCallbackApplGroup);
  w.Ptr(s.pCallbackArcLargeObject);
  w.I32(s.DataCallbackLargeObjectResult);
  w.Ptr(s.pXlateHandle);
  const ArcServerVersion& v = s.ServerVersion;
  w.Text(v.version);
  w.Text(v.os);
  w.Text(v.os_level);
  w.Text(v.db);
  w.Text(v.db_level);
  w.Text(v.sm);
  w.Text(v.sm_level);
  w.Text(s.ServerName);
  w.Text(s.ServerMessage);
  w.Text(s.HitValue);
  w.Text(s.Misc);
  w.Ptr(s.pCallbackBuffer);
  // Ten counts of four bytes, which ReadPrivate passes over as 40.
  for (int32_t n : {s.NumDocs, s.NumFolders, s.NumOpenFolders, s.NumPrinters, s.NumPrtOpts,
                    s.NumStorageSets, s.NumUserViews, s.NumSegments, s.NumGroups, s.NumUsers})
    w.I32(n);
  w.I32(s.CallbackAg);
  w.I32(s.NumApplGroups);
  w.I32(s.ApplCritNum);
  w.I32(s.LatestCritNum);
  w.I32(s.NumAppendedHits);
  w.I32(s.LargeObjectHeaderLen);
  w.I32(s.LargeObjectHeaderLenCaptured);
  w.U32(s.DocAttributesCodepage);
  for (CsvBool b : {s.LoggedOn, s.AddingNote, s.PrintersRetrieved, s.PrtOptsRetrieved,
                    s.CancellableOperationInProgress.load(), s.HitlistSortCancelled.load(),
                    s.HitlistSortInProgress.load(), s.MaxHitsExceeded, s.AppendToHitlist,
                    s.DataCallbackIsForLargeObject, s.DataCallbackFirstCall})
    w.U8(b);
  // Eleven one-byte flags come before this, so one byte of padding makes twelve and the next
  // number starts on a multiple of four again.
  w.Pad(1);
  w.U32(s.DataOptions);
  w.Ptr(s.pServerName);
  for (const void* p :
       {static_cast<const void*>(s.pFolderFirst), static_cast<const void*>(s.pFolderLast),
        static_cast<const void*>(s.pFolderCallback), static_cast<const void*>(s.pOpenFolderFirst),
        static_cast<const void*>(s.pOpenFolderLast), static_cast<const void*>(s.pClientGroupFirst),
        static_cast<const void*>(s.pClientGroupLast),
        static_cast<const void*>(s.pClientGroupCurrent),
        static_cast<const void*>(s.ClientGroupForDoc.pArcGroup),
        static_cast<const void*>(s.ClientGroupForDoc.pNext), static_cast<const void*>(s.pDocFirst),
        static_cast<const void*>(s.pDocLast), static_cast<const void*>(s.pDocCallback),
        static_cast<const void*>(s.pUserViewFirst), static_cast<const void*>(s.pUserViewLast),
        static_cast<const void*>(s.pGroupFirst), static_cast<const void*>(s.pGroupLast),
        static_cast<const void*>(s.pCallbackGroup)})
    w.Ptr(p);
  w.U8(s.GroupsRetrieved);
  w.U8(s.SpecialGroupsRetrieved);
  w.U8(s.PrinterListBuiltForDoc);
  w.Pad(1);
  w.Ptr(s.pUserFirst);
  w.Ptr(s.pUserLast);
  w.Ptr(s.pCallbackUser);
  w.U8(s.UsersRetrieved);
  w.U8(s.StorageSetsRetrieved);
  w.Pad(2);
  // Eight pointers, the 32 in ReadPrivate's long skip; the fourteen of the next list are its 56
  // and the nineteen user texts its 76.
  for (const void* p :
       {static_cast<const void*>(s.pStorageSetFirst), static_cast<const void*>(s.pStorageSetLast),
        static_cast<const void*>(s.pStorageSetQueriedFirst),
        static_cast<const void*>(s.pStorageSetQueriedLast),
        static_cast<const void*>(s.pApplGroupFirst), static_cast<const void*>(s.pApplGroupLast),
        static_cast<const void*>(s.pApplGroupCallback), static_cast<const void*>(s.pApplCallback)})
    w.Ptr(p);
  w.U8(s.ApplGroupsRetrieved);
  w.Pad(3);
  for (const void* p :
       {static_cast<const void*>(s.pPrinterFirst), static_cast<const void*>(s.pPrinterLast),
        static_cast<const void*>(s.pCallbackPrinter), static_cast<const void*>(s.pPrtOptFirst),
        static_cast<const void*>(s.pPrtOptLast), static_cast<const void*>(s.pSegmentFirst),
        static_cast<const void*>(s.pSegmentLast), static_cast<const void*>(s.pHitLatestFirst),
        static_cast<const void*>(s.pHitLatestLast), static_cast<const void*>(s.pCDROMLast),
        static_cast<const void*>(s.pPrtFirst), static_cast<const void*>(s.pPrtLast),
        static_cast<const void*>(s.pPrtCur), static_cast<const void*>(s.pFileCallback)})
    w.Ptr(p);
  const CsvUserInfo& ui = s.UserInfo;
  for (const char* p : {ui.pUserID, ui.pPassword, ui.pDesc, ui.pAccountInfo, ui.pName, ui.pCompany,
                        ui.pTitle, ui.pDept, ui.pBuilding, ui.pRoom, ui.pEMail, ui.pAddressLine1,
                        ui.pAddressLine2, ui.pAddressLine3, ui.pAddressLine4, ui.pTelephoneNumber,
                        ui.pFaxNumber, ui.pFaxCoverPage, ui.pDefaultPrinter})
    w.Ptr(p);
  w.U16(ui.UserType);
  w.Pad(2);
  w.I32(ui.uid);
  w.I64(ui.Time_Out);
  w.Ptr(s.DocAttibuteValue.pValue);
  w.I32(s.DocAttibuteValue.PageNumber);
  w.I32(s.DocAttibuteValue.Level);
  w.Ptr(s.pSearchFolderCallback);
  w.Ptr(reinterpret_cast<const void*>(s.pDataCallback));
  w.Ptr(s.pCsvStatusCallback);
  w.Ptr(s.pCsvManifestCallback);
  // A restore keeps the type of each insert but not its data pointer.
  for (const CsvMsgData& m : s.MsgSubs) {
    w.Ptr(m.pData);
    w.I32(m.Type);
  }
  w.Ptr(s.pSavedSubs);
  w.Ptr(s.pPrev);
  w.Ptr(s.pNext);
}

// The fixed part comes first and ends with the number of client groups; then follow the ids text,
// migration servers, groups, printers, client groups and local texts. Both the length calculation
// and the save run through here, so the two agree as long as the session does not change in
// between.
void WriteServerImage(Writer& w, const _CommonServerInternalServer& s) {
  WritePrivate(w, s);
  const ArcServer& srv = s.Server;
  img::WriteSecId(w, srv.sec_id);
  img::WriteSystem(w, srv.system);
  // Takes the record in force, which may itself have come from an earlier restore, so the names
  // survive a chain of requests served by different processes.
  img::WriteDateInfo(w, DateInfoInForce());
  const char* ids = srv.sec_id != nullptr ? srv.sec_id->ids : nullptr;
  // The length includes the terminator, and 0 stands for no ids at all: "abc" is announced as 4.
  // Restore checks the text against this number.
  w.I32(ids != nullptr ? static_cast<int32_t>(std::strlen(ids) + 1) : 0);
  int32_t printers = 0;
  for (const ArcPrinterList* p = srv.prt_list; p != nullptr && p->prt != nullptr; p = p->next)
    ++printers;
  int32_t user_groups = 0;
  // Entries without a group are not counted, and NumGroups caps the count. The writing loop below
  // skips the same entries and stops at this number, so the count and the records match.
  for (const auto* g = s.pClientGroupFirst; g != nullptr && user_groups < s.NumGroups; g = g->pNext)
    if (g->pArcGroup != nullptr) ++user_groups;
  w.I32(CountMigr(srv));
  w.I32(CountGroups(srv));
  w.I32(printers);
  // From here to the padding after TypeOfGui are settings of the writing process. Restore passes
  // over them in one skip of 32 bytes and the receiving process keeps its own, so a change of size
  // here must be made in that number too.
  w.U8(g_Csv.FoldersSupported);
  w.U8(g_Csv.NamedQueriesSupported);
  w.U8(g_Csv.AnnotationsSupported);
  w.U8(g_Csv.LogicalViewsSupported);
  w.U8(g_Csv.HitlistSortDuringSearchSupported.load());
  w.Text(g_Csv.CharacterForDays);
  w.U8(static_cast<uint8_t>(g_Csv.CharacterForDecimalPoint));
  w.Text(g_Csv.CharacterForMonths);
  w.U8(static_cast<uint8_t>(g_Csv.CharacterForThouSep));
  w.Text(g_Csv.CharacterForToday);
  w.Text(g_Csv.CharacterForYears);
  w.Text(g_Csv.StringForLatest);
  w.Pad(2);
  w.U32(g_Csv.GuiCodepage);
  w.U8(g_Csv.TypeOfGui);
  w.Pad(3);
  w.I32(user_groups);

  if (ids != nullptr) w.Str(ids);
  WriteMigrServers(w, srv);
  WriteGroups(w, srv);
  for (const ArcPrinterList* p = srv.prt_list; p != nullptr && p->prt != nullptr; p = p->next)
    img::WritePrinter(w, *p->prt);
  int32_t written = 0;
  for (const auto* g = s.pClientGroupFirst; g != nullptr && written < user_groups; g = g->pNext) {
    if (g->pArcGroup == nullptr) continue;
    img::WriteGroup(w, *g->pArcGroup);
    ++written;
  }
  WriteLocalTexts(w, srv);
}

// ---- Reading -------------------------------------------------------------------------------

void FreeServerParts(ArcServer* s);

// Calls FreeServerParts, which calls back here for nested lists, so a whole tree is released. The
// link is read before its node is freed.
void FreeMigrList(ArcMigrServer* m) {
  while (m != nullptr) {
    ArcMigrServer* next = m->next;
    FreeServerParts(&m->srvr);
    std::free(m);
    m = next;
  }
}

// Frees what a restore made in a server record (security identity, system, lists, local
// texts, migration servers with their own).
void FreeServerParts(ArcServer* s) {
  if (s->sec_id != nullptr) {
    std::free(s->sec_id->ids);
    std::free(s->sec_id);
    s->sec_id = nullptr;
  }
  ArcCS_SystemFree(s->system);
  s->system = nullptr;
  ArcCS_PrinterListFree(s);
  ArcCS_GroupListFree(s);
  FreeMigrList(s->migr_srvr);
  s->migr_srvr = nullptr;
  if (s->con_info.type == ARC_CONNECT_LOCAL) {
    std::free(s->con_info.u.local.xq_name);
    std::free(s->con_info.u.local.xq_cfg);
    s->con_info.u.local.xq_name = nullptr;
    s->con_info.u.local.xq_cfg = nullptr;
  }
}

// For a session not yet linked into g_Csv's list: nothing here unlinks it. It also copes with one
// that is half built, whose pSavedSubs may still be null.
void FreeRestored(_CommonServerInternalServer* pS) {
  FreeServerParts(&pS->Server);
  vek::com::DestroyClientGroups(pS);
  delete[] pS->pSavedSubs;
  // A plain memset just before the delete could be dropped as a dead store; explicit_bzero is not.
  explicit_bzero(pS->User.passwd, sizeof pS->User.passwd);
  delete pS;
}

// A count of entries of `each` bytes at least; a damaged count fails the reader.
int32_t Count(Reader& r, size_t each) {
  const int32_t n = r.I32();
  r.Fits(n, each);
  // Zero on failure keeps the loops that use the count from running on a reader that has already
  // failed.
  return r.ok() ? n : 0;
}

// The image holds an identity and a system record even when the writer had none, so `flags`
// decides whether they are taken over. On false, what was allocated so far hangs on `s`, and the
// caller's cleanup frees it.
bool ReadSecIdAndSystem(Reader& r, ArcServer* s, const ServerFlags& flags, const ArcSecId& id,
                        const ArcSystem& sys, const char* ids) {
  if (flags.sec_id) {
    s->sec_id = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
    if (s->sec_id == nullptr) return false;
    *s->sec_id = id;
    // Cleared before the copy is made, so a failed strdup leaves a null that FreeServerParts can
    // free.
    s->sec_id->ids = nullptr;
    if (ids != nullptr) {
      s->sec_id->ids = strdup(ids);
      if (s->sec_id->ids == nullptr) return false;
    }
  }
  if (flags.system) {
    s->system = static_cast<ArcSystem*>(std::calloc(1, sizeof(ArcSystem)));
    if (s->system == nullptr) return false;
    *s->system = sys;
  }
  return r.ok();
}

// `n` group records into the server's group list, in image order.
bool ReadGroupList(Reader& r, ArcServer* s, int32_t n) {
  // `tail` is the address of the link to fill next, which spares a special case for the first
  // node. That first node overwrites grp_list, so the list must be empty on entry.
  ArcGroupList** tail = &s->grp_list;
  for (int32_t i = 0; i < n && r.ok(); ++i) {
    auto* node = static_cast<ArcGroupList*>(std::calloc(1, sizeof(ArcGroupList)));
    auto* g = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
    if (node == nullptr || g == nullptr) {
      // One of the two may have been allocated; free accepts the null of the other.
      std::free(node);
      std::free(g);
      return false;
    }
    img::ReadGroup(r, g);
    // The group is attached even if reading it failed, so the cleanup finds it. The return value
    // reports the failure.
    node->group = g;
    *tail = node;
    tail = &node->next;
  }
  return r.ok();
}

// Both texts are allocated copies owned by the server record and freed by FreeServerParts.
bool ReadLocalTexts(Reader& r, ArcServer* s) {
  if (s->con_info.type != ARC_CONNECT_LOCAL) return true;
  s->con_info.u.local.xq_name = r.StrDup();
  s->con_info.u.local.xq_cfg = r.StrDup();
  return r.ok();
}

// Resets what no process but the writer's could use, for a migration server's record.
void PointMigrServer(ArcServer* s, _CommonServerInternalServer* owner) {
  // Migration servers at any depth point to the one session that owns the tree, not to their
  // parent server.
  s->pri_cb = owner;
  s->iconv_startup_hndl = g_Csv.pIconvStartupHandle;
}

// Counterpart of WriteMigrServers, calling itself for nested servers. False can leave a partly
// filled list on `parent`; Restore then frees the whole session, so nothing is undone here.
bool ReadMigrServers(Reader& r, ArcServer* parent, int32_t n, _CommonServerInternalServer* owner,
                     int depth) {
  // Each entry makes a call for its own list, even an empty one. Entries at depths 0 to 7
  // therefore pass, while one at depth 8 makes a call with depth 9 and fails the restore. The
  // check bounds the recursion by the image's nesting.
  if (depth > kMaxMigrDepth) return false;
  ArcMigrServer** tail = &parent->migr_srvr;
  for (int32_t i = 0; i < n && r.ok(); ++i) {
    // The count was checked against the smallest entries possible, but texts and nested lists of
    // earlier entries may have used up that room, so it is checked again before each allocation.
    if (!r.Fits(1, img::kArcMigrServerSize + kMigrSubFixed)) return false;
    auto* m = static_cast<ArcMigrServer*>(std::calloc(1, sizeof(ArcMigrServer)));
    if (m == nullptr) return false;
    *tail = m;
    // The node is linked before it is filled, so any failure below leaves it where FreeMigrList
    // will find it.
    tail = &m->next;
    m->upd_passwd = r.I32();
    m->xqtorvv2 = r.I32();
    ServerFlags flags;
    img::ReadServer(r, &m->srvr, &flags);
    r.Skip(4);  // next
    PointMigrServer(&m->srvr, owner);
    const int32_t nested = Count(r, img::kArcMigrServerSize + kMigrSubFixed);
    // Not checked yet, because the ids text and the nested servers lie between this number and the
    // groups. The test comes below, when the bytes left are those the groups must come from.
    const int32_t groups = r.I32();
    ArcSystem sys{};
    ArcSecId id{};
    img::ReadSystem(r, &sys);
    img::ReadSecId(r, &id);
    const char* ids = r.Str();
    if (ids != nullptr && ids[0] == '\0') ids = nullptr;
    if (!ReadSecIdAndSystem(r, &m->srvr, flags, id, sys, ids)) return false;
    if (!ReadMigrServers(r, &m->srvr, nested, owner, depth + 1)) return false;
    if (!r.Fits(groups, img::kArcGroupSize) || !ReadGroupList(r, &m->srvr, groups)) return false;
    if (!ReadLocalTexts(r, &m->srvr)) return false;
  }
  return r.ok();
}

// Mirror of WritePrivate. Skipped fields keep the initial value of the new record, which suits
// pointers and counts of lists not yet built. It reports nothing itself; the caller tests r.ok()
// afterwards.
void ReadPrivate(Reader& r, _CommonServerInternalServer* pS, ServerFlags* flags) {
  _CommonServerInternalServer& s = *pS;
  r.Skip(8);  // pUserData, Reserved
  img::ReadServer(r, &s.Server, flags);
  img::ReadUser(r, &s.User);
  r.Skip(8);  // pCallbackApplGroup, pCallbackArcLargeObject
  s.DataCallbackLargeObjectResult = static_cast<ArcCS>(r.I32());
  r.Skip(4);  // pXlateHandle
  ArcServerVersion& v = s.ServerVersion;
  r.Text(v.version);
  r.Text(v.os);
  r.Text(v.os_level);
  r.Text(v.db);
  r.Text(v.db_level);
  r.Text(v.sm);
  r.Text(v.sm_level);
  r.Text(s.ServerName);
  r.Text(s.ServerMessage);
  r.Text(s.HitValue);
  r.Text(s.Misc);
  r.Skip(4);   // pCallbackBuffer
  r.Skip(40);  // the list counts: every list is rebuilt or empty, each count with it
  s.CallbackAg = r.I32();
  r.Skip(4);  // NumApplGroups
  s.ApplCritNum = r.I32();
  s.LatestCritNum = r.I32();
  s.NumAppendedHits = r.I32();
  s.LargeObjectHeaderLen = r.I32();
  s.LargeObjectHeaderLenCaptured = r.I32();
  s.DocAttributesCodepage = r.U32();
  s.LoggedOn = r.U8();
  s.AddingNote = r.U8();
  // Left unset because the printer and option lists are not restored into the session, so it must
  // not claim to have them.
  r.Skip(2);  // PrintersRetrieved, PrtOptsRetrieved
  s.CancellableOperationInProgress = r.U8();
  s.HitlistSortCancelled = r.U8();
  s.HitlistSortInProgress = r.U8();
  s.MaxHitsExceeded = r.U8();
  s.AppendToHitlist = r.U8();
  s.DataCallbackIsForLargeObject = r.U8();
  s.DataCallbackFirstCall = r.U8();
  r.Skip(1);
  s.DataOptions = r.U32();
  // Four bytes for pServerName and 72 for the eighteen list pointers behind it.
  r.Skip(4 + 72);  // pServerName, the folder to administration-group list pointers
  s.GroupsRetrieved = r.U8();
  s.SpecialGroupsRetrieved = r.U8();
  s.PrinterListBuiltForDoc = r.U8();
  // One byte of padding, three user pointers of four bytes and the flag UsersRetrieved.
  r.Skip(1 + 12 + 1);  // pad, the user list, UsersRetrieved
  s.StorageSetsRetrieved = r.U8();
  // Two bytes of padding, eight pointers (32), the flag ApplGroupsRetrieved with its three bytes
  // of padding, fourteen pointers (56) and the nineteen text pointers of UserInfo (76).
  r.Skip(2 + 32 + 1 + 3 + 56 + 76);  // to UserInfo's numbers
  s.UserInfo.UserType = r.U16();
  r.Skip(2);
  s.UserInfo.uid = r.I32();
  s.UserInfo.Time_Out = r.I64();
  r.Skip(4);
  s.DocAttibuteValue.PageNumber = r.I32();
  s.DocAttibuteValue.Level = r.I32();
  // The four callback pointers, which are addresses in the process that wrote the image.
  r.Skip(16);
  for (CsvMsgData& m : s.MsgSubs) {
    r.Skip(4);
    m.Type = static_cast<CsvDataType>(r.I32());
  }
  r.Skip(12);  // pSavedSubs, pPrev, pNext
}

// Builds a session in the order the image was written, then publishes the date names and last
// links the session into g_Csv's list. Until then no other thread can find it through GetServer,
// so a failure can free it without the list lock. The result is a complete, linked session or
// null.
_CommonServerInternalServer* Restore(Reader& r, ArcIconvStartupHandle engine) {
  if (!r.Fits(1, kServerHeaderSize)) return nullptr;
  auto* pS = new (std::nothrow) _CommonServerInternalServer();
  if (pS == nullptr) return nullptr;
  pS->UserServer.Reserved = pS;
  ServerFlags flags;
  ReadPrivate(r, pS, &flags);
  ArcServer& srv = pS->Server;
  srv.pri_cb = pS;
  srv.iconv_startup_hndl = engine;
  ArcSecId id{};
  ArcSystem sys{};
  ArcDateInfo date{};
  img::ReadSecId(r, &id);
  img::ReadSystem(r, &sys);
  img::ReadDateInfo(r, &date);
  // Counts the bytes of the ids text, terminator included; 0 means there is none.
  const int32_t ids_len = Count(r, 1);
  const int32_t migr = Count(r, img::kArcMigrServerSize + kMigrSubFixed);
  // This count and the two after it are checked just before their records are read, once the
  // variable-length parts ahead of them have been consumed.
  const int32_t groups = r.I32();
  const int32_t printers = r.I32();
  r.Skip(32);  // the process flags, shorthand texts, code page and GUI kind
  const int32_t user_groups = r.I32();

  bool ok = r.ok();
  const char* ids = nullptr;
  if (ok && ids_len > 0) {
    // The text must be exactly IdsLen bytes with its NUL.
    const char* text = reinterpret_cast<const char*>(r.Here());
    // For "abc" the length is 4 and strnlen gives 3, which passes. A terminator too early gives
    // less than 3, and a missing one gives 4; both fail the restore.
    ok = strnlen(text, static_cast<size_t>(ids_len)) == static_cast<size_t>(ids_len) - 1;
    // Points into the caller's image; ReadSecIdAndSystem makes the copy that the session keeps.
    if (ok) ids = text;
    r.Skip(static_cast<size_t>(ids_len));
  }
  ok = ok && ReadSecIdAndSystem(r, &srv, flags, id, sys, ids);
  ok = ok && ReadMigrServers(r, &srv, migr, pS, 0);
  ok = ok && r.Fits(groups, img::kArcGroupSize) && ReadGroupList(r, &srv, groups);
  // A printer count that does not fit skips the loop without clearing `ok`, but it fails the
  // reader, and the r.ok() test after the loop picks that up.
  if (ok && r.Fits(printers, img::kArcPrinterSize)) {
    ArcPrinterList** tail = &srv.prt_list;
    for (int32_t i = 0; i < printers && ok; ++i) {
      auto* node = static_cast<ArcPrinterList*>(std::calloc(1, sizeof(ArcPrinterList)));
      auto* p = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
      ok = node != nullptr && p != nullptr;
      if (!ok) {
        std::free(node);
        std::free(p);
        break;
      }
      img::ReadPrinter(r, p);
      node->prt = p;
      *tail = node;
      tail = &node->next;
    }
  }
  ok = ok && r.ok() && r.Fits(user_groups, img::kArcGroupSize);
  for (int32_t i = 0; ok && i < user_groups; ++i) {
    auto* g = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
    auto* entry = new (std::nothrow) _CommonServerInternalClientGroup();
    ok = g != nullptr && entry != nullptr;
    if (!ok) {
      // The group comes from calloc and the entry from new, so each is released in its own way.
      std::free(g);
      delete entry;
      break;
    }
    img::ReadGroup(r, g);
    entry->pArcGroup = g;
    entry->pPrev = pS->pClientGroupLast;
    (pS->pClientGroupLast != nullptr ? pS->pClientGroupLast->pNext : pS->pClientGroupFirst) = entry;
    pS->pClientGroupLast = entry;
    // The count was skipped in the image and grows with the entries linked, so it matches the
    // list.
    ++pS->NumGroups;
  }
  pS->pClientGroupCurrent = pS->pClientGroupFirst;
  if (pS->NumGroups != 0) pS->GroupsRetrieved = 1;
  // Comes last because the writer puts the local texts of the main server at the very end.
  ok = ok && ReadLocalTexts(r, &srv);
  if (ok) {
    // Room for the texts of message inserts; the search copies values here so that a message can
    // outlive them.
    pS->pSavedSubs = new (std::nothrow) char[CSV_NUM_MSG_INSERTS][256]();
    ok = pS->pSavedSubs != nullptr;
  }
  // The last step that can fail, so a damaged image leaves the date names of the process as they
  // were.
  ok = ok && r.ok() && PublishDateInfo(date);
  if (!ok) {
    FreeRestored(pS);
    return nullptr;
  }
  // The text pointers aim at the new user record; the numbers stay as saved.
  const CsvUserType type = pS->UserInfo.UserType;
  // Set aside with the type and the time-out because FillUserInfo is given the whole structure;
  // all three are put back afterwards.
  const ArcId uid = pS->UserInfo.uid;
  const CsvDateType time_out = pS->UserInfo.Time_Out;
  vek::com::FillUserInfo(&pS->User, &pS->UserInfo);
  pS->UserInfo.pDefaultPrinter = nullptr;
  pS->UserInfo.UserType = type;
  pS->UserInfo.uid = uid;
  pS->UserInfo.Time_Out = time_out;
  {
    // One lock covers the name lookup and the linking; GetServer walks the list under the same
    // mutex.
    vek::os::MutexLock lock(g_Csv.pMutexServer);
    for (auto* e = g_Csv.pServerNameFirst; e != nullptr; e = e->pNext) {
      // If no known name matches, pServerName stays null.
      if (ArcOS_stricmp(e->Name, srv.name) == 0) {
        pS->pServerName = e;
        break;
      }
    }
    pS->pPrev = g_Csv.pSrvLast;
    (g_Csv.pSrvLast != nullptr ? g_Csv.pSrvLast->pNext : g_Csv.pSrvFirst) = pS;
    g_Csv.pSrvLast = pS;
  }
  return pS;
}

// ---- Folder names --------------------------------------------------------------------------

void WriteFolderName(Writer& w, const _CommonServerInternalFolder& f) {
  // A folder without a definition is written from an empty one, so each entry has the same size
  // and entries can be found by multiplication.
  const ArcFolder none{};
  const ArcFolder& a = f.pArcFolderOrig != nullptr ? *f.pArcFolderOrig : none;
  img::WriteFolder(w, a);
  w.Text(f.Name, 255);
  w.Text(a.migr_srvr != nullptr ? a.migr_srvr->srvr.name : "", 255);
  w.Pad(2);
}

}  // namespace

namespace vek::com {

// The lock ends with the search, so the pointer is good only while no other thread ends the
// session. Callers must see to that.
_CommonServerInternalServer* GetServer(CsvServer* pCsvServer) {
  if (pCsvServer == nullptr) return nullptr;
  // The handle is compared, never read: a stale or foreign one may point anywhere.
  vek::os::MutexLock lock(g_Csv.pMutexServer);
  for (auto* s = g_Csv.pSrvFirst; s != nullptr; s = s->pNext) {
    if (&s->UserServer == pCsvServer) return s;
  }
  return nullptr;
}

// For shutdown, when no thread formats dates any more. The date routines are pointed back at
// g_Csv.DateInfo before the records go, or they would hold a freed address.
void ReleaseRestoredDateInfos() {
  std::lock_guard<std::mutex> lock(g_DateInfoMutex);
  if (g_DateInfos.empty()) return;
  ArcDate_SetInfo(&g_Csv.DateInfo);
  g_DateInfos.clear();
}

}  // namespace vek::com

// A Writer without a buffer just counts, so this runs the very code that saves. A change to the
// session before CsvSaveServer can make the answer stale. 0 means the handle is unknown.
CsvNum CsvServerCalculateSaveLength(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr) return 0;
  Writer w(nullptr);
  WriteServerImage(w, *pS);
  return static_cast<CsvNum>(w.size());
}

// Takes no buffer size: `pBuffer` must have room for what CsvServerCalculateSaveLength returned
// for the same, unchanged session.
CsvNum CsvSaveServer(CsvServer* pCsvServer, char* pBuffer) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr || pBuffer == nullptr) return 0;
  Writer w(reinterpret_cast<uint8_t*>(pBuffer));
  WriteServerImage(w, *pS);
  return static_cast<CsvNum>(w.size());
}

CsvServer* CsvRestoreServer(const char* pBuffer, ArcIconvStartupHandle pIconvStartupHandle,
                            CsvNum BufferLen) {
  if (pBuffer == nullptr || BufferLen <= 0) return nullptr;
  Reader r(reinterpret_cast<const uint8_t*>(pBuffer), static_cast<size_t>(BufferLen));
  _CommonServerInternalServer* pS = Restore(r, pIconvStartupHandle);
  return pS != nullptr ? &pS->UserServer : nullptr;
}

// A folder-names buffer needs four bytes for the count plus this size for each folder: three
// folders take 4 + 3 * 876 = 2632 bytes.
CsvNum CsvFolderGetSize() { return static_cast<CsvNum>(kFolderNameSize); }

CsvNum CsvSaveFolderNames(CsvServer* pCsvServer, char* pBuffer) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr || pBuffer == nullptr) return 0;
  Writer w(reinterpret_cast<uint8_t*>(pBuffer));
  // Counted from the list itself rather than taken from NumFolders, so the number always matches
  // the entries written.
  int32_t n = 0;
  for (auto* f = pS->pFolderFirst; f != nullptr; f = f->pNext) ++n;
  w.I32(n);
  for (auto* f = pS->pFolderFirst; f != nullptr; f = f->pNext) WriteFolderName(w, *f);
  return static_cast<CsvNum>(w.size());
}

// Restores one entry per call. `queue` points at that entry, past the leading count, and `item`
// counts from 1. Entries go to the end of the list, so calls in ascending order give the saved
// order.
CsvBool CsvRestoreFolderNames(CsvServer* pCsvServer, CsvNum item, int16_t MaxSize,
                              const char* queue) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  // A negative MaxSize would turn into a huge length in the cast to size_t below.
  if (pS == nullptr || queue == nullptr || item < 1 || MaxSize < 0) return 0;
  Reader r(reinterpret_cast<const uint8_t*>(queue), static_cast<size_t>(MaxSize));
  if (!r.Fits(1, kFolderNameSize)) return 0;
  auto* a = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  auto* f = new (std::nothrow) _CommonServerInternalFolder();
  if (a == nullptr || f == nullptr) {
    std::free(a);
    delete f;
    return 0;
  }
  bool migr = false;
  img::ReadFolder(r, a, &migr);
  r.Text(f->Name, sizeof f->Name, 255);
  char migr_name[255];
  r.Text(migr_name);
  // The image holds the migration server's name instead of a pointer, and it is looked up in this
  // session. The session must therefore be restored before its folder names.
  if (migr) a->migr_srvr = img::FindMigrServer(pS->Server, migr_name);
  f->pArcFolderOrig = a;
  f->pServerPrimary = pS;
  // The first item replaces the old list, but not before the new entry has been allocated, so a
  // refused or failed first call leaves the old list in place.
  if (item == 1) CsvDestroyFoldersList(pCsvServer);
  f->pPrev = pS->pFolderLast;
  (pS->pFolderLast != nullptr ? pS->pFolderLast->pNext : pS->pFolderFirst) = f;
  pS->pFolderLast = f;
  // The count follows the entries restored, so a short folder-names file never leaves the
  // list shorter than its count.
  ++pS->NumFolders;
  return 1;
}
