// Group administration: the session's administration group list, one group's record, its
// members, application groups and folders, each change one request to the server.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vekcsv.h"

namespace {

using vek::com::Priv;

// Maps the public handle back to the private record that holds it. AppendGroup stores that address
// in Reserved, so the cast holds only for handles that came from this list; a null handle gives
// null, which the callers test for.
_CommonServerInternalGroup* PrivGroup(CsvGroup* g) {
  return g == nullptr ? nullptr : static_cast<_CommonServerInternalGroup*>(g->Reserved);
}

// Links e at the tail of a doubly linked list whose two end pointers are passed by reference. Only
// pPrev is set here, so e must arrive with a null pNext; callers pass freshly created nodes.
template <typename Entry>
void Append(Entry* e, Entry*& first, Entry*& last) {
  // Must run before last moves, as it reads the old tail. On an empty list last is null, so the
  // next statement writes first instead of a pNext, and both ends finish on e.
  e->pPrev = last;
  (last != nullptr ? last->pNext : first) = e;
  last = e;
}

// Creates the private record for one group and adds it to the session's list, raising the count
// with it. On success the record owns group, which RemoveGroup later frees; on null the caller
// still owns it.
_CommonServerInternalGroup* AppendGroup(_CommonServerInternalServer* pS, ArcGroup* group) {
  auto* g = new (std::nothrow) _CommonServerInternalGroup();
  if (g == nullptr) return nullptr;
  g->aCsvGroup.Reserved = g;
  g->pArcGroup = group;
  g->pServer = pS;
  Append(g, pS->pGroupFirst, pS->pGroupLast);
  ++pS->NumAdminGroups;
  return g;
}

// Returns 0 when the list kept the ArcGroup and 1 when it did not. The other query callbacks
// follow the same rule, so the value must match who holds the record afterwards.
int GroupQueryCallback(void* pri, ArcGroup* group) {
  return AppendGroup(static_cast<_CommonServerInternalServer*>(pri), group) != nullptr ? 0 : 1;
}

// Refreshes the record of pCallbackGroup in place rather than adding a list entry. Contents are
// copied over, so the incoming group is not kept and the result is 1 on every path.
int OneGroupQueryCallback(void* pri, ArcGroup* group) {
  _CommonServerInternalGroup* target =
      static_cast<_CommonServerInternalServer*>(pri)->pCallbackGroup;
  // The gid comparison keeps a row for some other group from overwriting the target.
  if (target != nullptr && target->pArcGroup != nullptr && group->gid == target->pArcGroup->gid)
    *target->pArcGroup = *group;
  return 1;
}

// Adds one user to the group in pCallbackGroup. The node keeps the ArcUser pointer itself, hence 0
// on success; with no target group or no memory it stores nothing and returns 1.
int GroupUserQueryCallback(void* pri, ArcUser* user) {
  _CommonServerInternalGroup* g = static_cast<_CommonServerInternalServer*>(pri)->pCallbackGroup;
  auto* e = g != nullptr ? new (std::nothrow) _CommonServerInternalGroupUser() : nullptr;
  if (e == nullptr) return 1;
  vek::com::CopyField(e->aCsvGroupUser.Name, user->userid);
  e->aCsvGroupUser.Reserved = e;
  e->pArcUser = user;
  Append(e, g->pGroupUserFirst, g->pGroupUserLast);
  return 0;
}

// Copies what the public entry needs out of ag and returns 1 on every path, since no pointer to ag
// is kept. Entries whose id is zero or negative are left out of the list.
int GroupApplGroupQueryCallback(void* pri, ArcApplGroup* ag) {
  _CommonServerInternalGroup* g = static_cast<_CommonServerInternalServer*>(pri)->pCallbackGroup;
  if (g == nullptr || ag->id_info.id <= 0) return 1;
  auto* e = new (std::nothrow) _CommonServerInternalGroupApplGroup();
  if (e == nullptr) return 1;
  CsvGroupApplGroup& pub = e->aCsvGroupApplGroup;
  vek::com::CopyField(pub.Name, ag->name);
  pub.IdPerms = ag->id_info.id_perms;
  pub.DocPerms = ag->id_info.doc_perms;
  pub.AnnPerms = ag->id_info.annot_perms;
  // The restriction text needs its own copy because ag is not kept after this call. FreeApplGroups
  // releases it with free, matching strdup.
  pub.Q_Restrict = ag->id_info.q_restrict != nullptr ? strdup(ag->id_info.q_restrict) : nullptr;
  pub.Reserved = e;
  Append(e, g->pGroupApplGroupFirst, g->pGroupApplGroupLast);
  return 1;
}

// Works like the application group callback: fields are copied, the folder itself is not kept, and
// a folder with an id of zero or below is skipped.
int GroupFolderQueryCallback(void* pri, ArcFolder* folder) {
  _CommonServerInternalGroup* g = static_cast<_CommonServerInternalServer*>(pri)->pCallbackGroup;
  if (g == nullptr || folder->id_info.id <= 0) return 1;
  auto* e = new (std::nothrow) _CommonServerInternalGroupFolder();
  if (e == nullptr) return 1;
  vek::com::CopyField(e->aCsvGroupFolder.Name, folder->name);
  e->aCsvGroupFolder.IdPerms = folder->id_info.id_perms;
  e->aCsvGroupFolder.Hits = folder->id_info.hits;
  e->aCsvGroupFolder.Reserved = e;
  Append(e, g->pGroupFolderFirst, g->pGroupFolderLast);
  return 1;
}

// Empties the user list and releases the ArcUser each node owns. The group itself stays usable.
void FreeMembers(_CommonServerInternalGroup* g) {
  while (g->pGroupUserFirst != nullptr) {
    // Read before the delete, since the node's pNext is gone afterwards.
    _CommonServerInternalGroupUser* next = g->pGroupUserFirst->pNext;
    ArcCS_UserFree(g->pGroupUserFirst->pArcUser);
    delete g->pGroupUserFirst;
    g->pGroupUserFirst = next;
  }
  // The tail must be cleared as well: Append tests last, and a stale value would make it write
  // into a deleted node.
  g->pGroupUserLast = nullptr;
  // Clearing the flag lets the next CsvGroupUserQuery go to the server again instead of returning
  // early with an empty list.
  g->GroupUsersRetrieved = 0;
}

// Same pattern as FreeMembers, but what each node owns is the duplicated Q_Restrict string; free
// accepts the null of an entry without one.
void FreeApplGroups(_CommonServerInternalGroup* g) {
  while (g->pGroupApplGroupFirst != nullptr) {
    _CommonServerInternalGroupApplGroup* next = g->pGroupApplGroupFirst->pNext;
    std::free(g->pGroupApplGroupFirst->aCsvGroupApplGroup.Q_Restrict);
    delete g->pGroupApplGroupFirst;
    g->pGroupApplGroupFirst = next;
  }
  g->pGroupApplGroupLast = nullptr;
  g->GroupApplGroupsRetrieved = 0;
}

// Folder nodes own nothing beyond themselves, so deleting them is enough. The flag is reset so
// that folders can be queried again.
void FreeFolders(_CommonServerInternalGroup* g) {
  while (g->pGroupFolderFirst != nullptr) {
    _CommonServerInternalGroupFolder* next = g->pGroupFolderFirst->pNext;
    delete g->pGroupFolderFirst;
    g->pGroupFolderFirst = next;
  }
  g->pGroupFolderLast = nullptr;
  g->GroupFoldersRetrieved = 0;
}

// Builds a request record from the caller's info. It starts zeroed, so fields not set here, and
// desc when pDesc is null, go out as zero or empty.
ArcGroup BuildGroup(const CsvGroupInfo* info) {
  ArcGroup g{};
  vek::com::CopyField(g.name, info->pGroupID);
  g.gid = info->gid;
  if (info->pDesc != nullptr) vek::com::CopyField(g.desc, info->pDesc);
  g.id = info->id;
  return g;
}

// Makes a heap copy of a local or borrowed record for a list node to own. It uses malloc, not new,
// because these copies are released through ArcCS_GroupFree or ArcCS_UserFree and never with
// delete. Returns null when memory runs out.
template <typename T>
T* CopyOf(const T& rec) {
  auto* copy = static_cast<T*>(std::malloc(sizeof(T)));
  if (copy != nullptr) *copy = rec;
  return copy;
}

}  // namespace

namespace vek::com {

// Takes a group out of the session list and releases everything it owns. The handle and every
// string, user, application group or folder pointer obtained through it are invalid afterwards.
void RemoveGroup(_CommonServerInternalServer* pS, _CommonServerInternalGroup* g) {
  // The exit runs first, while the group is still linked and its data is intact, so it can read
  // the handle it receives.
  if (g_Csv.pGroupDestructExit != nullptr) g_Csv.pGroupDestructExit(&g->aCsvGroup);
  (g->pPrev != nullptr ? g->pPrev->pNext : pS->pGroupFirst) = g->pNext;
  (g->pNext != nullptr ? g->pNext->pPrev : pS->pGroupLast) = g->pPrev;
  // Query callbacks write through pCallbackGroup, so it must not go on pointing at the group about
  // to be deleted.
  if (pS->pCallbackGroup == g) pS->pCallbackGroup = nullptr;
  ArcCS_GroupFree(g->pArcGroup);
  FreeMembers(g);
  FreeApplGroups(g);
  FreeFolders(g);
  delete g;
  if (pS->NumAdminGroups > 0) --pS->NumAdminGroups;
}

}  // namespace vek::com

// Loads the full group list once per session: after a successful query the flag makes later calls
// return early with the preset result. A failed query leaves the flag clear, so the next call asks
// again.
CsvRtn CsvRetrieveGroups(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pS->AdminGroupsRetrieved) return rtn;
  rtn = CsConvertReturnCode(
      pS, ArcCS_GroupQuery(&pS->Server, nullptr, nullptr, 0, 0, GroupQueryCallback),
      ACTIVITY_GROUP_QUERY);
  if (rtn.RC == CSV_RC_OKAY) pS->AdminGroupsRetrieved = 1;
  return rtn;
}

// Queries a single group by name and appends the match to the session list through the same
// callback as the full load.
CsvRtn CsvRetrieveOneGroup(CsvServer* pCsvServer, const char* Groupid) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  // The name goes into the server's filter between quotes: one of its own would change it.
  if (Groupid == nullptr || std::strchr(Groupid, '\'') != nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  // Room for the longest result: two quotes, 128 characters of name and the terminator make 131
  // bytes. Longer names are cut at 128, so the closing quote always fits; ADMIN becomes 'ADMIN'
  // with its quotes.
  char filter[133];
  std::snprintf(filter, sizeof filter, "'%.128s'", Groupid);
  return CsConvertReturnCode(
      pS, ArcCS_GroupQuery(&pS->Server, nullptr, filter, 0, 0, GroupQueryCallback),
      ACTIVITY_GROUP_QUERY);
}

// Counts the groups held in the list now; it sends no query, so it is 0 until something has been
// loaded or added.
CsvNum CsvGetNumGroups(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr ? pS->NumAdminGroups : 0;
}
CsvGroup* CsvGetFirstGroup(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr && pS->pGroupFirst != nullptr ? &pS->pGroupFirst->aCsvGroup : nullptr;
}
CsvGroup* CsvGetLastGroup(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr && pS->pGroupLast != nullptr ? &pS->pGroupLast->aCsvGroup : nullptr;
}
CsvGroup* CsvGetNextGroup(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pNext != nullptr ? &g->pNext->aCsvGroup : nullptr;
}

// Fills the caller's array in list order. The array needs one element for each listed group, and
// this call may itself load the list, so call CsvRetrieveGroups before sizing it from
// CsvGetNumGroups.
void CsvGetAllGroupNames(CsvServer* pCsvServer, CsvGroupName* pCsvGroupNames) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr || pCsvGroupNames == nullptr) return;
  CsvRetrieveGroups(pCsvServer);
  CsvNum i = 0;
  for (auto* g = pS->pGroupFirst; g != nullptr; g = g->pNext, ++i) {
    // These point into the group's own record and are not copies: they last until the group is
    // removed, and a later update or refresh changes the text behind them.
    pCsvGroupNames[i].pName = g->pArcGroup->name;
    pCsvGroupNames[i].pDesc = g->pArcGroup->desc;
  }
}

// Returns the buffer inside the group's record, so the caller must not free it or use it after the
// group is removed.
char* CsvGetGroupName(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pArcGroup != nullptr ? g->pArcGroup->name : nullptr;
}
char* CsvGetGroupUpdateUserid(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pArcGroup != nullptr ? g->pArcGroup->upd_userid : nullptr;
}
CsvDateType CsvGetGroupUpdateDate(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pArcGroup != nullptr ? g->pArcGroup->upd_date : 0;
}

// Hands out a view stored inside the group, with strings that point into its ArcGroup. A second
// call for the same group refills the same structure, and on bad input *ppCsvGroupInfo is left
// untouched.
void CsvRetrieveGroupInfo(CsvGroup* pCsvGroup, CsvGroupInfo** ppCsvGroupInfo) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  if (g == nullptr || g->pArcGroup == nullptr || ppCsvGroupInfo == nullptr) return;
  g->GroupInfo.gid = g->pArcGroup->gid;
  g->GroupInfo.pGroupID = g->pArcGroup->name;
  g->GroupInfo.pDesc = g->pArcGroup->desc;
  g->GroupInfo.id = g->pArcGroup->id;
  *ppCsvGroupInfo = &g->GroupInfo;
}

// Adds the group on the server first and to the local list only once that succeeds.
CsvRtn CsvGroupAdd(CsvServer* pCsvServer, CsvGroupInfo* pCsvGroupInfo) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pCsvGroupInfo == nullptr) return rtn;
  ArcGroup group = BuildGroup(pCsvGroupInfo);
  rtn = CsConvertReturnCode(pS, ArcCS_GroupAdd(&pS->Server, &group), ACTIVITY_GROUP_ADD);
  if (rtn.RC == CSV_RC_OKAY) {
    // The list needs a heap record, since group lives on the stack. If memory fails here or in
    // AppendGroup, the list goes without the entry while the return still reports the server's
    // success.
    ArcGroup* copy = CopyOf(group);
    if (copy != nullptr && AppendGroup(pS, copy) == nullptr) ArcCS_GroupFree(copy);
  }
  return rtn;
}

CsvRtn CsvGroupUpdate(CsvServer* pCsvServer, CsvGroup* pCsvGroup, CsvGroupInfo* pCsvGroupInfo,
                      int32_t prev_owner_id) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr || pCsvGroupInfo == nullptr) return rtn;
  // Copying into a local first means the info may come from CsvRetrieveGroupInfo, whose strings
  // point into the very record that is overwritten below.
  ArcGroup group = BuildGroup(pCsvGroupInfo);
  rtn = CsConvertReturnCode(pS, ArcCS_GroupUpdate(&pS->Server, &group, prev_owner_id),
                            ACTIVITY_GROUP_UPDATE);
  // The stored record changes only after the server accepts the update, and in place, so pointers
  // to its name and description remain valid.
  if (rtn.RC == CSV_RC_OKAY && g->pArcGroup != nullptr) *g->pArcGroup = group;
  return rtn;
}

// Removes the local group only when the server has deleted it; on failure the handle stays valid.
// After success pCsvGroup must not be used again.
CsvRtn CsvGroupDelete(CsvServer* pCsvServer, CsvGroup* pCsvGroup) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr) return rtn;
  rtn =
      CsConvertReturnCode(pS, ArcCS_GroupDelete(&pS->Server, g->pArcGroup), ACTIVITY_GROUP_DELETE);
  if (rtn.RC == CSV_RC_OKAY) vek::com::RemoveGroup(pS, g);
  return rtn;
}

CsvRtn CsvGetFirstAvailGroupGID(CsvServer* pCsvServer, CsvId* id) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || id == nullptr) return rtn;
  return CsConvertReturnCode(pS, ArcCS_GroupGetId(&pS->Server, id), ACTIVITY_GROUP_QUERY);
}

// Reads the group again from the server by gid. OneGroupQueryCallback overwrites the record in
// place, so the handle and its list position stay the same; if no returned row has that gid, the
// old data stays.
CsvRtn CsvGetLatestGroupInfo(CsvServer* pCsvServer, CsvGroup* pCsvGroup) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr || g->pArcGroup == nullptr) return rtn;
  // Fits any 32-bit gid: the longest, -2147483648, takes 11 characters plus the terminator.
  char filter[16];
  std::snprintf(filter, sizeof filter, "%d", static_cast<int>(g->pArcGroup->gid));
  // The target lives in the private record: the handle's pUserData word is the caller's.
  pS->pCallbackGroup = g;
  return CsConvertReturnCode(
      pS, ArcCS_GroupQuery(&pS->Server, nullptr, filter, 0, 0, OneGroupQueryCallback),
      ACTIVITY_GROUP_QUERY);
}

// Loads the group's users once, until CsvGroupUserFree clears the flag. The filter is gid_string
// as given, while results go to pCsvGroup, so the caller must pass the gid that belongs to that
// group.
CsvRtn CsvGroupUserQuery(CsvServer* pCsvServer, CsvGroup* pCsvGroup, const char* gid_string) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr) return rtn;
  // Tells GroupUserQueryCallback which group to fill, as the callback receives only the session.
  // It has to be set before the query starts.
  pS->pCallbackGroup = g;
  if (g->GroupUsersRetrieved) return rtn;
  rtn = CsConvertReturnCode(
      pS, ArcCS_UserQuery(&pS->Server, nullptr, gid_string, 0, 0, GroupUserQueryCallback),
      ACTIVITY_USER_QUERY);
  // Set only on success, so a failed query can be repeated.
  if (rtn.RC == CSV_RC_OKAY) g->GroupUsersRetrieved = 1;
  return rtn;
}
CsvGroupUser* CsvGetFirstGroupUser(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pGroupUserFirst != nullptr ? &g->pGroupUserFirst->aCsvGroupUser
                                                       : nullptr;
}
CsvGroupUser* CsvGetNextGroupUser(CsvGroupUser* pCsvGroupUser) {
  auto* e = pCsvGroupUser == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalGroupUser*>(pCsvGroupUser->Reserved);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvGroupUser : nullptr;
}
// Drops the cached users only; nothing changes on the server. Any CsvGroupUser obtained from this
// group becomes invalid.
void CsvGroupUserFree(CsvGroup* pCsvGroup) {
  if (PrivGroup(pCsvGroup) != nullptr) FreeMembers(PrivGroup(pCsvGroup));
}

// Adds the membership on the server, then mirrors it in the local list.
CsvRtn CsvGroupUserAdd(CsvServer* pCsvServer, CsvGroup* pCsvGroup, CsvUser* pCsvUser) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  auto* u =
      pCsvUser == nullptr ? nullptr : static_cast<_CommonServerInternalUser*>(pCsvUser->Reserved);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr || u == nullptr || u->pArcUser == nullptr) return rtn;
  rtn = CsConvertReturnCode(pS, ArcCS_GroupAddUser(&pS->Server, g->pArcGroup, u->pArcUser),
                            ACTIVITY_GROUPUSER_ADD);
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  auto* e = new (std::nothrow) _CommonServerInternalGroupUser();
  // The node gets its own copy because FreeMembers frees each node's ArcUser, while the one in u
  // still belongs to the user's record.
  ArcUser* copy = e != nullptr ? CopyOf(*u->pArcUser) : nullptr;
  if (copy == nullptr) {
    // Deleting null is harmless, so this covers a failure of either allocation. The membership
    // exists on the server by now, so the result stays successful.
    delete e;
    return rtn;
  }
  vek::com::CopyField(e->aCsvGroupUser.Name, copy->userid);
  e->aCsvGroupUser.Reserved = e;
  e->pArcUser = copy;
  Append(e, g->pGroupUserFirst, g->pGroupUserLast);
  return rtn;
}

// Removes the membership on the server, then drops the matching node. If the user is not in the
// local list, the loop changes nothing and the server's result is returned.
CsvRtn CsvGroupUserDelete(CsvServer* pCsvServer, CsvGroup* pCsvGroup, CsvUser* pCsvUser) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  auto* u =
      pCsvUser == nullptr ? nullptr : static_cast<_CommonServerInternalUser*>(pCsvUser->Reserved);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr || u == nullptr || u->pArcUser == nullptr) return rtn;
  rtn = CsConvertReturnCode(pS, ArcCS_GroupDeleteUser(&pS->Server, g->pArcGroup, u->pArcUser),
                            ACTIVITY_GROUPUSER_DELETE);
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  for (auto* e = g->pGroupUserFirst; e != nullptr; e = e->pNext) {
    // Matched by user id, not by pointer, because list nodes hold different ArcUser records from
    // the one in u.
    if (std::strcmp(e->pArcUser->userid, u->pArcUser->userid) == 0) {
      (e->pPrev != nullptr ? e->pPrev->pNext : g->pGroupUserFirst) = e->pNext;
      (e->pNext != nullptr ? e->pNext->pPrev : g->pGroupUserLast) = e->pPrev;
      ArcCS_UserFree(e->pArcUser);
      delete e;
      // Leaving at once is required: e has been deleted, and the loop step would read its pNext.
      break;
    }
  }
  return rtn;
}

// Follows the same steps as CsvGroupUserQuery: set the target group, return early if already
// loaded, query, and set the flag on success. Since the callback skips ids of zero or below, a
// successful query can still leave the list empty.
CsvRtn CsvGroupApplGroupQuery(CsvServer* pCsvServer, CsvGroup* pCsvGroup, const char* gid_string) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr) return rtn;
  pS->pCallbackGroup = g;
  if (g->GroupApplGroupsRetrieved) return rtn;
  rtn = CsConvertReturnCode(
      pS, ArcCS_ApplGroupQuery(&pS->Server, 0, gid_string, nullptr, 0, GroupApplGroupQueryCallback),
      ACTIVITY_APPLGROUP_QUERY);
  if (rtn.RC == CSV_RC_OKAY) g->GroupApplGroupsRetrieved = 1;
  return rtn;
}
CsvGroupApplGroup* CsvGetFirstGroupApplGroup(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pGroupApplGroupFirst != nullptr
             ? &g->pGroupApplGroupFirst->aCsvGroupApplGroup
             : nullptr;
}
CsvGroupApplGroup* CsvGetLastGroupApplGroup(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pGroupApplGroupLast != nullptr
             ? &g->pGroupApplGroupLast->aCsvGroupApplGroup
             : nullptr;
}
// Steps from the public entry to its node through Reserved, then to the next node's public part;
// null in, or the end of the list, gives null.
CsvGroupApplGroup* CsvGetNextGroupApplGroup(CsvGroupApplGroup* pCsvGroupApplGroup) {
  auto* e = pCsvGroupApplGroup == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalGroupApplGroup*>(pCsvGroupApplGroup->Reserved);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvGroupApplGroup : nullptr;
}
// Frees the cached entries with their Q_Restrict strings, so copy any such text beforehand if it
// is still needed.
void CsvGroupApplGroupFree(CsvGroup* pCsvGroup) {
  if (PrivGroup(pCsvGroup) != nullptr) FreeApplGroups(PrivGroup(pCsvGroup));
}

// Loads the group's folders under the same load-once rule, with pCallbackGroup as the target of
// GroupFolderQueryCallback.
CsvRtn CsvGroupFolderQuery(CsvServer* pCsvServer, CsvGroup* pCsvGroup, const char* gid_string) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || g == nullptr) return rtn;
  pS->pCallbackGroup = g;
  if (g->GroupFoldersRetrieved) return rtn;
  rtn = CsConvertReturnCode(pS,
                            ArcCS_FolderQuery(&pS->Server, gid_string, nullptr, nullptr, 3, nullptr,
                                              GroupFolderQueryCallback),
                            ACTIVITY_FOLDER_ACCESS);
  if (rtn.RC == CSV_RC_OKAY) g->GroupFoldersRetrieved = 1;
  return rtn;
}
CsvGroupFolder* CsvGetFirstGroupFolder(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pGroupFolderFirst != nullptr ? &g->pGroupFolderFirst->aCsvGroupFolder
                                                         : nullptr;
}
CsvGroupFolder* CsvGetLastGroupFolder(CsvGroup* pCsvGroup) {
  _CommonServerInternalGroup* g = PrivGroup(pCsvGroup);
  return g != nullptr && g->pGroupFolderLast != nullptr ? &g->pGroupFolderLast->aCsvGroupFolder
                                                        : nullptr;
}
CsvGroupFolder* CsvGetNextGroupFolder(CsvGroupFolder* pCsvGroupFolder) {
  auto* e = pCsvGroupFolder == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalGroupFolder*>(pCsvGroupFolder->Reserved);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvGroupFolder : nullptr;
}
// Invalidates every CsvGroupFolder obtained from this group and lets the next CsvGroupFolderQuery
// load them afresh.
void CsvGroupFolderFree(CsvGroup* pCsvGroup) {
  if (PrivGroup(pCsvGroup) != nullptr) FreeFolders(PrivGroup(pCsvGroup));
}
