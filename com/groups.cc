// The user's groups and the groups of the server that owns a document's or hit's
// application group; user information of that server; and the teardown of the
// administration user and group lists.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vekcsv.h"

namespace {

using vek::com::Priv;

// Appends one entry per group the query delivers at the tail, so the list keeps the order of
// delivery. The nonzero return reports that there was no memory for the entry.
int GroupCallback(void* pri, ArcGroup* group) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  auto* entry = new (std::nothrow) _CommonServerInternalClientGroup();
  if (entry == nullptr) return 1;
  // The entry keeps a pointer to the group, not a copy. The names handed out later are read
  // through it.
  entry->pArcGroup = group;
  entry->pPrev = pS->pClientGroupLast;
  if (pS->pClientGroupLast != nullptr) {
    pS->pClientGroupLast->pNext = entry;
  } else {
    pS->pClientGroupFirst = entry;
  }
  pS->pClientGroupLast = entry;
  ++pS->NumGroups;
  return 0;
}

// Loads the user's groups on first use. The flag is set on success alone, so a failed query is
// sent again at the next call. pS must not be null here; the callers test it.
CsvRtn RetrieveGroupsForUser(_CommonServerInternalServer* pS) {
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS->GroupsRetrieved) return rtn;
  // A list left from an earlier, failed query goes first, so no group is listed twice.
  vek::com::DestroyClientGroups(pS);
  // GroupCallback counts upwards, so without this reset the entries of a failed attempt would be
  // counted again.
  pS->NumGroups = 0;
  // The query takes the user id as decimal text. The longest 32-bit value, -2147483648, needs 11
  // characters and a terminator, so 16 bytes are enough.
  char uid[16];
  std::snprintf(uid, sizeof uid, "%d", static_cast<int>(pS->User.uid));
  rtn = CsConvertReturnCode(pS, ArcCS_GroupQuery(&pS->Server, uid, nullptr, 0, 0, GroupCallback),
                            ACTIVITY_GROUP_QUERY);
  if (rtn.RC == CSV_RC_OKAY) pS->GroupsRetrieved = 1;
  return rtn;
}

// The groups and printers of the server and its migration servers, loaded once.
CsvRtn RetrieveGroupsSpecial(_CommonServerInternalServer* pS) {
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS->SpecialGroupsRetrieved) return rtn;
  rtn = CsConvertReturnCode(pS, ArcCS_GroupQuerySpecial(&pS->Server), ACTIVITY_GROUP_QUERY);
  // Set on success alone, so that a failed load is tried again.
  if (rtn.RC == CSV_RC_OKAY) pS->SpecialGroupsRetrieved = 1;
  return rtn;
}

// Finds the server through the application group of the document or the hit. A document wins if
// both are given; the callers here pass at most one. With neither, the group passed on is null.
ArcServer* ServerOfHitOrDoc(_CommonServerInternalServer* pS, CsvHit* hit, CsvDoc* doc) {
  const ArcApplGroup* ag = nullptr;
  if (hit != nullptr && Priv(hit) != nullptr) ag = Priv(hit)->pApplGroup;
  if (doc != nullptr && Priv(doc) != nullptr) ag = Priv(doc)->pApplGroup;
  return vek::com::OwningServer(pS, ag);
}

CsvRtn NumGroupsOf(CsvServer* pCsvServer, CsvHit* hit, CsvDoc* doc, CsvNum* pNumGroups) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  // Written before anything can fail, so the caller reads zero rather than an old count after an
  // error.
  if (pNumGroups != nullptr) *pNumGroups = 0;
  if (pS == nullptr) return rtn;
  // The lists walked below are loaded first. The matching names call does not load them, so the
  // count has to be asked for before the names.
  rtn = RetrieveGroupsSpecial(pS);
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  CsvNum n = 0;
  for (ArcGroupList* g = ServerOfHitOrDoc(pS, hit, doc)->grp_list; g != nullptr; g = g->next) ++n;
  if (pNumGroups != nullptr) *pNumGroups = n;
  return rtn;
}

// Fills one element per group and is told no array size: the caller provides room for the number
// NumGroupsOf returned. The pointers lead into the group records, so they are not the caller's to
// free.
void GroupNamesOf(CsvServer* pCsvServer, CsvHit* hit, CsvDoc* doc, CsvGroupName* names) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr || names == nullptr) return;
  CsvNum i = 0;
  for (ArcGroupList* g = ServerOfHitOrDoc(pS, hit, doc)->grp_list; g != nullptr; g = g->next) {
    names[i].pName = g->group->name;
    names[i].pDesc = g->group->desc;
    ++i;
  }
}

void SetCurrentGroupOf(CsvServer* pCsvServer, CsvHit* hit, CsvDoc* doc, const char* pName) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  // Cleared before the search, so a null or unknown name leaves no group selected instead of the
  // previous one.
  pS->pClientGroupCurrent = nullptr;
  if (pName == nullptr) return;
  for (ArcGroupList* g = ServerOfHitOrDoc(pS, hit, doc)->grp_list; g != nullptr; g = g->next) {
    if (std::strcmp(g->group->name, pName) == 0) {
      // A server's list has another entry type than the user's client list, so the group found is
      // wrapped in an entry kept inside pS. There is one such entry per connection, and the next
      // selection overwrites it.
      pS->ClientGroupForDoc = _CommonServerInternalClientGroup{g->group, nullptr, nullptr};
      pS->pClientGroupCurrent = &pS->ClientGroupForDoc;
      return;
    }
  }
}

ArcUser* UserOf(CsvServer* pCsvServer, CsvHit* hit, CsvDoc* doc) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return nullptr;
  ArcServer* s = ServerOfHitOrDoc(pS, hit, doc);
  // The user of the main connection is kept in pS itself, the user of another server in that
  // server's own record.
  return s == &pS->Server ? &pS->User : &s->user;
}

// Applies the changes to a local copy and sends that, so the stored user record is not altered
// here, whether or not the server accepts the update.
CsvRtn UpdateUserInfoOf(CsvServer* pCsvServer, CsvHit* hit, CsvDoc* doc, CsvUserInfo* info) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || info == nullptr) return rtn;
  ArcServer* s = ServerOfHitOrDoc(pS, hit, doc);
  ArcUser copy = *UserOf(pCsvServer, hit, doc);
  // Wiped before the changes are applied, so the stored password does not travel with an update
  // that leaves the password alone. A plain memset could be dropped by the optimizer.
  explicit_bzero(copy.passwd, sizeof copy.passwd);
  vek::com::ApplyUserInfo(info, &copy);
  ArcPasswdRC passwd_rc = ARC_PASSWD_OKAY;
  rtn = CsConvertReturnCode(pS, ArcCS_UserUpdate(s, &copy, nullptr, &passwd_rc),
                            ACTIVITY_USER_UPDATE);
  // Runs after success and failure alike, so no user data stays behind on the stack.
  explicit_bzero(&copy, sizeof copy);
  return rtn;
}

}  // namespace

CsvRtn CsvGetNumGroupsForUser(CsvServer* pCsvServer, CsvNum* pNumGroups) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  rtn = RetrieveGroupsForUser(pS);
  // Written even when the query failed; the number is then what the callback had counted up to
  // that point.
  if (pNumGroups != nullptr) *pNumGroups = pS->NumGroups;
  return rtn;
}

void CsvGetGroupNamesForUser(CsvServer* pCsvServer, CsvGroupName* pCsvGroupNames) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr || pCsvGroupNames == nullptr) return;
  // Returns at once if the groups are already loaded. The array needs room for the number
  // CsvGetNumGroupsForUser reported.
  RetrieveGroupsForUser(pS);
  CsvNum i = 0;
  for (auto* g = pS->pClientGroupFirst; g != nullptr; g = g->pNext, ++i) {
    pCsvGroupNames[i].pName = g->pArcGroup->name;
    pCsvGroupNames[i].pDesc = g->pArcGroup->desc;
  }
}

// Searches the list as it stands and does not load it, so the groups must have been retrieved
// before. The comparison is exact, including case.
void CsvSetCurrentGroupNameForUser(CsvServer* pCsvServer, const char* pName) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  pS->pClientGroupCurrent = nullptr;
  if (pName == nullptr) return;
  for (auto* g = pS->pClientGroupFirst; g != nullptr; g = g->pNext) {
    if (std::strcmp(g->pArcGroup->name, pName) == 0) {
      // This points at the list entry itself, so the selection lasts no longer than the list.
      pS->pClientGroupCurrent = g;
      return;
    }
  }
}

CsvRtn CsvGetNumGroupsForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, CsvNum* pNumGroups) {
  // The document and hit variants share one helper and pass null for the object they do not have.
  return NumGroupsOf(pCsvServer, nullptr, pCsvDoc, pNumGroups);
}
void CsvGetGroupNamesForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, CsvGroupName* pCsvGroupNames) {
  GroupNamesOf(pCsvServer, nullptr, pCsvDoc, pCsvGroupNames);
}
void CsvSetCurrentGroupNameForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, const char* pName) {
  SetCurrentGroupOf(pCsvServer, nullptr, pCsvDoc, pName);
}
CsvRtn CsvGetNumGroupsForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvNum* pNumGroups) {
  return NumGroupsOf(pCsvServer, pCsvHit, nullptr, pNumGroups);
}
void CsvGetGroupNamesForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvGroupName* pCsvGroupNames) {
  GroupNamesOf(pCsvServer, pCsvHit, nullptr, pCsvGroupNames);
}
void CsvSetCurrentGroupNameForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, const char* pName) {
  SetCurrentGroupOf(pCsvServer, pCsvHit, nullptr, pName);
}

void CsvRetrieveUserInfoForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvUserInfo* pCsvUserInfo) {
  // A null user comes back only when there is no internal server record; the caller's structure
  // then stays untouched.
  ArcUser* u = UserOf(pCsvServer, pCsvHit, nullptr);
  if (u != nullptr && pCsvUserInfo != nullptr) vek::com::FillUserInfo(u, pCsvUserInfo);
}
void CsvRetrieveUserInfoForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, CsvUserInfo* pCsvUserInfo) {
  ArcUser* u = UserOf(pCsvServer, nullptr, pCsvDoc);
  if (u != nullptr && pCsvUserInfo != nullptr) vek::com::FillUserInfo(u, pCsvUserInfo);
}
CsvRtn CsvUpdateUserInfoForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvUserInfo* pCsvUserInfo) {
  return UpdateUserInfoOf(pCsvServer, pCsvHit, nullptr, pCsvUserInfo);
}
CsvRtn CsvUpdateUserInfoForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, CsvUserInfo* pCsvUserInfo) {
  return UpdateUserInfoOf(pCsvServer, nullptr, pCsvDoc, pCsvUserInfo);
}

// The teardown of the administration user and group lists (each record removed as a delete
// removes it); the application-group list's is beside its administration.
void CsvDestroyGroupsList(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  while (pS->pGroupLast != nullptr) vek::com::RemoveGroup(pS, pS->pGroupLast);
  // Count and flag are reset together with the list, so it no longer passes for loaded.
  pS->NumAdminGroups = 0;
  pS->AdminGroupsRetrieved = 0;
}

void CsvDestroyUsersList(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  while (pS->pUserLast != nullptr) vek::com::RemoveUser(pS, pS->pUserLast);
  pS->NumUsers = 0;
  pS->UsersRetrieved = 0;
}
