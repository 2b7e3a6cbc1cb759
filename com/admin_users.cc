// User administration: the session's user list, one user's record, permission entries,
// groups, application groups and folders, each change one request to the server.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vekcsv.h"

namespace {

using vek::com::Priv;

// Turns a public handle back into its private record through the Reserved word, which AppendUser
// points at the record itself. A null handle gives null, so callers need just one test of the
// result.
_CommonServerInternalUser* PrivUser(CsvUser* u) {
  return u == nullptr ? nullptr : static_cast<_CommonServerInternalUser*>(u->Reserved);
}

// Builds the answer for a request turned down locally, before anything is sent. Both callers have
// checked pS for null by then.
CsvRtn Refuse(_CommonServerInternalServer* pS) {
  CsvRtn rtn = vek::com::Preset(pS);
  rtn.RC = CSV_RC_MISC_ERROR;
  return rtn;
}

// The user-type and administrator bit sets, row by row.
constexpr struct {
  CsvUserType usertype;
  ArcUsrAdmin admin;
} kUserTypeMap[] = {{0x0001, 0x0001}, {0x0010, 0x0010}, {0x0002, 0x0002}, {0x0008, 0x0008},
                    {0x0004, 0x0004}, {0x0020, 0x0040}, {0x0040, 0x0080}, {0, 0}};

// Translates user-type bits to administrator bits by adding the value of each matching row. The
// row values are distinct single bits, so adding them equals or-ing them: type 0x0021 gives 0x0001
// + 0x0040 = 0x0041. Bits with no row are dropped, and the closing zero row matches nothing.
ArcUsrAdmin AdminOf(CsvUserType type) {
  ArcUsrAdmin admin = 0;
  for (const auto& row : kUserTypeMap) {
    if ((row.usertype & type) != 0) admin = static_cast<ArcUsrAdmin>(admin + row.admin);
  }
  return admin;
}

// Sets the connection's keep-password mode for the life of one request when asked.
class KeepPasswd {
 public:
  // The atomic or sets just this bit, so the other connection flags keep their values even if
  // another thread changes them atomically at the same moment.
  KeepPasswd(ArcServer* s, bool on) : word_(s->con_info.flags1), on_(on) {
    if (on_) word_.fetch_or(SRVR_FLAGS_KEEP_PASSWD);
  }
  // Clears the bit instead of restoring its earlier state, so two of these scopes must not overlap
  // on one connection: the first to end would switch the mode off for the other.
  ~KeepPasswd() {
    if (on_) word_.fetch_and(~SRVR_FLAGS_KEEP_PASSWD);
  }
  // A copy would have a destructor of its own and clear the bit while the first object still needs
  // it.
  KeepPasswd(const KeepPasswd&) = delete;
  KeepPasswd& operator=(const KeepPasswd&) = delete;

 private:
  // Refers to the flag word inside the server's connection record, so that ArcServer must outlive
  // this object.
  std::atomic_ref<ArcConnectFlags1> word_;
  bool on_;
};

// Links a new record at the tail of the session's list, so users keep the order in which they
// arrived. On success the list owns the ArcUser and RemoveUser releases it later; on a null return
// the caller still owns it.
_CommonServerInternalUser* AppendUser(_CommonServerInternalServer* pS, ArcUser* user) {
  // The empty parentheses value-initialise the record. The fields not assigned below, such as
  // pNext, the sub-lists and the retrieved flags, depend on that.
  auto* u = new (std::nothrow) _CommonServerInternalUser();
  if (u == nullptr) return nullptr;
  // This self-reference is what lets PrivUser find the record from the handle given to callers.
  u->aCsvUser.Reserved = u;
  u->pArcUser = user;
  u->pServer = pS;
  u->pPrev = pS->pUserLast;
  if (pS->pUserLast != nullptr) {
    pS->pUserLast->pNext = u;
  } else {
    pS->pUserFirst = u;
  }
  pS->pUserLast = u;
  ++pS->NumUsers;
  return u;
}

// Stores the delivered ArcUser itself in the list. The callbacks here return 0 when they keep the
// pointer they were given, and 1 when they do not, which includes a failed allocation.
int UserQueryCallback(void* pri, ArcUser* user) {
  return AppendUser(static_cast<_CommonServerInternalServer*>(pri), user) != nullptr ? 0 : 1;
}

// Refreshes the user named by pCallbackUser, which CsvGetLatestUserInfo sets before the query. The
// contents are copied into the existing ArcUser, so pointers into that record remain valid, and 1
// is returned because the delivered pointer is not kept.
int OneUserQueryCallback(void* pri, ArcUser* user) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  _CommonServerInternalUser* target = pS->pCallbackUser;
  // The uid comparison keeps a record for some other user from overwriting the target.
  if (target != nullptr && target->pArcUser != nullptr && user->uid == target->pArcUser->uid) {
    // The old contents, password field included, are wiped before the new record is written over
    // them.
    explicit_bzero(target->pArcUser, sizeof(ArcUser));
    *target->pArcUser = *user;
  }
  return 1;
}

// Adds one group to the callback user's list. The entry keeps the ArcGroup pointer, which
// FreeUserGroups releases, hence the 0 on success.
int UserGroupQueryCallback(void* pri, ArcGroup* group) {
  _CommonServerInternalUser* u = static_cast<_CommonServerInternalServer*>(pri)->pCallbackUser;
  auto* e = new (std::nothrow) _CommonServerInternalUserGroup();
  // Either half may be missing here. Deleting a null e does nothing, so one branch serves both
  // cases.
  if (u == nullptr || e == nullptr) {
    delete e;
    return 1;
  }
  vek::com::CopyField(e->aCsvUserGroup.Name, group->name);
  e->aCsvUserGroup.Reserved = e;
  e->pArcGroup = group;
  e->pPrev = u->pUserGroupLast;
  (u->pUserGroupLast != nullptr ? u->pUserGroupLast->pNext : u->pUserGroupFirst) = e;
  u->pUserGroupLast = e;
  return 0;
}

// Copies one application group into the callback user's list. Nothing of the delivered record is
// kept, so the result is 1 on every path. Entries with an id of zero or below are skipped.
int UserApplGroupQueryCallback(void* pri, ArcApplGroup* ag) {
  _CommonServerInternalUser* u = static_cast<_CommonServerInternalServer*>(pri)->pCallbackUser;
  if (u == nullptr || ag->id_info.id <= 0) return 1;
  auto* e = new (std::nothrow) _CommonServerInternalUserApplGroup();
  if (e == nullptr) return 1;
  CsvUserApplGroup& pub = e->aCsvUserApplGroup;
  vek::com::CopyField(pub.Name, ag->name);
  pub.IdPerms = ag->id_info.id_perms;
  pub.DocPerms = ag->id_info.doc_perms;
  pub.AnnPerms = ag->id_info.annot_perms;
  // The restriction text needs its own copy because the entry outlives this call;
  // FreeUserApplGroups frees it. A group without a restriction keeps null.
  pub.Q_Restrict = ag->id_info.q_restrict != nullptr ? strdup(ag->id_info.q_restrict) : nullptr;
  pub.Reserved = e;
  e->pPrev = u->pUserApplGroupLast;
  (u->pUserApplGroupLast != nullptr ? u->pUserApplGroupLast->pNext : u->pUserApplGroupFirst) = e;
  u->pUserApplGroupLast = e;
  return 1;
}

// Works like the application group callback: ids of zero or below are skipped, the wanted fields
// are copied, and the folder pointer is not kept.
int UserFolderQueryCallback(void* pri, ArcFolder* folder) {
  _CommonServerInternalUser* u = static_cast<_CommonServerInternalServer*>(pri)->pCallbackUser;
  if (u == nullptr || folder->id_info.id <= 0) return 1;
  auto* e = new (std::nothrow) _CommonServerInternalUserFolder();
  if (e == nullptr) return 1;
  vek::com::CopyField(e->aCsvUserFolder.Name, folder->name);
  e->aCsvUserFolder.IdPerms = folder->id_info.id_perms;
  e->aCsvUserFolder.Hits = folder->id_info.hits;
  e->aCsvUserFolder.Reserved = e;
  e->pPrev = u->pUserFolderLast;
  (u->pUserFolderLast != nullptr ? u->pUserFolderLast->pNext : u->pUserFolderFirst) = e;
  u->pUserFolderLast = e;
  return 1;
}

// Appends a copy of one permission entry to the user's growing array. If there is no callback user
// or no memory, the entry is left out and those already stored remain.
int UserIdQueryCallback(void* pri, ArcUsrGrpId* id) {
  _CommonServerInternalUser* u = static_cast<_CommonServerInternalServer*>(pri)->pCallbackUser;
  if (u == nullptr) return 1;
  if (u->NumIds >= u->Num_Alloc) {
    // Room is added 100 entries at a time: the first entry finds 0 of 0 used and allocates 100,
    // the 101st finds 100 of 100 used and grows the array to 200.
    const CsvNum grown = u->Num_Alloc + 100;
    // The result goes to a separate pointer first, since a failed realloc returns null and leaves
    // the old block allocated. Assigning it straight to pIds would lose that block.
    void* p = std::realloc(u->pIds, static_cast<size_t>(grown) * sizeof(ArcUsrGrpId));
    if (p == nullptr) return 1;
    u->pIds = static_cast<ArcUsrGrpId*>(p);
    u->Num_Alloc = grown;
  }
  u->pIds[u->NumIds++] = *id;
  return 1;
}

// Empties the list and resets its flag, so that the next CsvUserGroupQuery asks the server again.
// Entry pointers handed out earlier are invalid afterwards.
void FreeUserGroups(_CommonServerInternalUser* u) {
  while (u->pUserGroupFirst != nullptr) {
    // The successor must be read before the entry holding it is deleted.
    _CommonServerInternalUserGroup* next = u->pUserGroupFirst->pNext;
    ArcCS_GroupFree(u->pUserGroupFirst->pArcGroup);
    delete u->pUserGroupFirst;
    u->pUserGroupFirst = next;
  }
  u->pUserGroupLast = nullptr;
  u->UserGroupsRetrieved = 0;
}

void FreeUserApplGroups(_CommonServerInternalUser* u) {
  while (u->pUserApplGroupFirst != nullptr) {
    _CommonServerInternalUserApplGroup* next = u->pUserApplGroupFirst->pNext;
    // Q_Restrict came from strdup, so it goes back through free and not through delete; it may be
    // null.
    std::free(u->pUserApplGroupFirst->aCsvUserApplGroup.Q_Restrict);
    delete u->pUserApplGroupFirst;
    u->pUserApplGroupFirst = next;
  }
  u->pUserApplGroupLast = nullptr;
  u->UserApplGroupsRetrieved = 0;
}

// Folder entries hold no memory of their own, so deleting each one is enough. Clearing the flag
// lets CsvUserFolderQuery fetch again.
void FreeUserFolders(_CommonServerInternalUser* u) {
  while (u->pUserFolderFirst != nullptr) {
    _CommonServerInternalUserFolder* next = u->pUserFolderFirst->pNext;
    delete u->pUserFolderFirst;
    u->pUserFolderFirst = next;
  }
  u->pUserFolderLast = nullptr;
  u->UserFoldersRetrieved = 0;
}

// The record add and update send: the info's texts cut to the fields, the printer by name.
void BuildUser(_CommonServerInternalServer* pS, const CsvUserInfo* info, const ArcUser* current,
               ArcUser* out) {
  *out = ArcUser{};
  // The record starts out zeroed, so whatever is not filled in here or by ApplyUserInfo is sent as
  // zero. That covers the password when none is given, and the printer id when no printer is named
  // or none matches.
  vek::com::CopyField(out->userid, info->pUserID);
  out->uid = info->uid;
  out->time_out = info->Time_Out;
  out->admin = AdminOf(info->UserType);
  if (info->pPassword != nullptr) vek::com::CopyField(out->passwd, info->pPassword);
  vek::com::ApplyUserInfo(info, out);
  const char* printer = info->pDefaultPrinter;
  if (printer == nullptr) return;
  // CsvRetrieveUserInfo reports this placeholder when a user's printer id has no match in the
  // printer list. Sending the info back unchanged must not lose that printer, so an update takes
  // over the current id. An add has no current record and searches for the name like any other.
  if (current != nullptr && std::strcmp(printer, CSV_UNKNOWN_PRINTER) == 0) {
    out->pid = current->pid;
    return;
  }
  for (auto* p = pS->pPrinterFirst; p != nullptr; p = p->pNext) {
    if (p->pArcPrinter != nullptr && std::strcmp(p->pArcPrinter->name, printer) == 0) {
      out->pid = p->pArcPrinter->pid;
      return;
    }
  }
}

// The refinement of a password refusal by the server's password code.
void RefinePasswordRefusal(_CommonServerInternalServer* pS, CsvRtn& rtn, ArcPasswdRC passwd_rc,
                           bool okay_has_message) {
  // The password code is consulted for a permission refusal alone; with any other result the
  // message already set stands.
  if (rtn.RC != CSV_RC_NO_PERMISSION) return;
  switch (passwd_rc) {
    // The password itself drew no complaint, so the caller's flag decides whether the refusal is
    // reported as a wrong old password or without a message.
    case ARC_PASSWD_OKAY:
      rtn.Msg.ID = okay_has_message ? CSV_MSG_INCORRECT_OLD_PASSWORD : CSV_MSG_NO_MESSAGE;
      break;
    case ARC_PASSWD_MIN_LEN:
      rtn.Msg.ID = CSV_MSG_PASSWORD_TOO_SHORT;
      if (pS->Server.system != nullptr) {
        // The substitution holds the address of the minimum length, not its value, so the system
        // record must still exist when the message text is put together.
        pS->MsgSubs[0] = {&pS->Server.system->passwd_min_len, CSV_SHORT};
      } else {
        pS->MsgSubs[0] = {nullptr, CSV_CONSTANT};
      }
      break;
    case ARC_PASSWD_USEREXIT:
      rtn.Msg.ID = CSV_MSG_PASSWORD_EXIT_ERROR;
      break;
  }
}

// The stored form of a password: crypt(3)'s 13 characters of "./0-9A-Za-z".
bool IsStoredHash(const char* p) {
  // Exactly 13 characters are required, so a text of 12 or 14 is rejected before its alphabet is
  // looked at.
  if (p == nullptr || std::strlen(p) != 13) return false;
  // The loop must stop ahead of the terminator, because strchr also finds the terminating null and
  // would count it as a member of the set.
  for (const char* c = p; *c != '\0'; ++c) {
    if (std::strchr("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", *c) ==
        nullptr)
      return false;
  }
  return true;
}

// Makes a heap copy for the user list. It is later released through ArcCS_UserFree, so the
// allocation used here has to be one that call can free. Returns null when memory runs out.
ArcUser* CopyOf(const ArcUser& user) {
  auto* copy = static_cast<ArcUser*>(std::malloc(sizeof(ArcUser)));
  if (copy != nullptr) *copy = user;
  return copy;
}

// The owner of a permission entry: the owner user when given, else the owner group.
void OwnerOf(CsvUser* owner_user, CsvGroup* owner_group, ArcUser** au, ArcGroup** ag) {
  *au = nullptr;
  *ag = nullptr;
  // A user with a private record wins even if a group is given too. With neither owner, both
  // results stay null and are passed on like that.
  if (PrivUser(owner_user) != nullptr) {
    *au = PrivUser(owner_user)->pArcUser;
  } else if (owner_group != nullptr && owner_group->Reserved != nullptr) {
    *ag = static_cast<_CommonServerInternalGroup*>(owner_group->Reserved)->pArcGroup;
  }
}

}  // namespace

namespace vek::com {

// Unlinks one user, frees everything hanging from it and lowers the count. The handle and any
// pointer obtained through it are invalid afterwards.
void RemoveUser(_CommonServerInternalServer* pS, _CommonServerInternalUser* u) {
  // The exit runs first, while the record is still linked and its data can still be read.
  if (g_Csv.pUserDestructExit != nullptr) g_Csv.pUserDestructExit(&u->aCsvUser);
  (u->pPrev != nullptr ? u->pPrev->pNext : pS->pUserFirst) = u->pNext;
  (u->pNext != nullptr ? u->pNext->pPrev : pS->pUserLast) = u->pPrev;
  // Without this, the next query callback could write through a pointer to the deleted record.
  if (pS->pCallbackUser == u) pS->pCallbackUser = nullptr;
  // The password is wiped before the memory goes back to the allocator, where it would otherwise
  // linger.
  if (u->pArcUser != nullptr) explicit_bzero(u->pArcUser->passwd, sizeof u->pArcUser->passwd);
  ArcCS_UserFree(u->pArcUser);
  FreeUserGroups(u);
  FreeUserApplGroups(u);
  FreeUserFolders(u);
  std::free(u->pIds);
  delete u;
  if (pS->NumUsers > 0) --pS->NumUsers;
}

}  // namespace vek::com

// Loads the whole user list once per session. After a successful query the flag is set and later
// calls return the preset result without a request; after a failure the flag stays clear, so the
// next call asks again.
CsvRtn CsvRetrieveUsers(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pS->UsersRetrieved) return rtn;
  rtn = CsConvertReturnCode(pS,
                            ArcCS_UserQuery(&pS->Server, nullptr, nullptr, 0, 0, UserQueryCallback),
                            ACTIVITY_USER_QUERY);
  if (rtn.RC == CSV_RC_OKAY) pS->UsersRetrieved = 1;
  return rtn;
}

// Fetches users by id and appends what arrives to the same list. UsersRetrieved is not touched, so
// a later CsvRetrieveUsers still sends its own query.
CsvRtn CsvRetrieveOneUser(CsvServer* pCsvServer, const char* Userid) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return vek::com::Preset(pS);
  // The id goes into the server's filter between quotes: one of its own would change it.
  if (Userid == nullptr || std::strchr(Userid, '\'') != nullptr) return Refuse(pS);
  // Two quotes, at most 128 characters of the id and the terminator need 131 bytes, which fits. A
  // longer id is cut at 128.
  char filter[133];
  std::snprintf(filter, sizeof filter, "'%.128s'", Userid);
  return CsConvertReturnCode(pS,
                             ArcCS_UserQuery(&pS->Server, filter, nullptr, 0, 0, UserQueryCallback),
                             ACTIVITY_USER_QUERY);
}

// Counts what is in the local list and sends no request, so it gives 0 until something has been
// retrieved or added.
CsvNum CsvGetNumUsers(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr ? pS->NumUsers : 0;
}
CsvUser* CsvGetFirstUser(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr && pS->pUserFirst != nullptr ? &pS->pUserFirst->aCsvUser : nullptr;
}
CsvUser* CsvGetLastUser(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr && pS->pUserLast != nullptr ? &pS->pUserLast->aCsvUser : nullptr;
}
// Follows the link of the given user, so when deleting during a walk, fetch the next handle before
// CsvUserDelete frees the current one.
CsvUser* CsvGetNextUser(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pNext != nullptr ? &u->pNext->aCsvUser : nullptr;
}

// The caller supplies the array, with room for every user in the list after retrieval. Call
// CsvRetrieveUsers first and size the array from CsvGetNumUsers. The names and descriptions are
// pointers into the user records, not copies, and die with them.
void CsvGetAllUserNames(CsvServer* pCsvServer, CsvUserName* pCsvUserNames) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr || pCsvUserNames == nullptr) return;
  CsvRetrieveUsers(pCsvServer);
  CsvNum i = 0;
  for (auto* u = pS->pUserFirst; u != nullptr; u = u->pNext, ++i) {
    pCsvUserNames[i].pName = u->pArcUser->userid;
    pCsvUserNames[i].pDesc = u->pArcUser->desc;
  }
}

// The text lives in the user's record: an update or refresh changes it in place, and deleting the
// user frees it.
char* CsvGetUserName(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pArcUser != nullptr ? u->pArcUser->userid : nullptr;
}
char* CsvGetUserUpdateUserid(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pArcUser != nullptr ? u->pArcUser->upd_userid : nullptr;
}
CsvDateType CsvGetUserUpdateDate(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pArcUser != nullptr ? u->pArcUser->upd_date : 0;
}

// Fills a structure stored inside the user record and returns its address, so a second call for
// the same user overwrites the first result. A printer id of 0 gives a null printer name.
CsvUserInfo* CsvRetrieveUserInfo(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  if (u == nullptr || u->pArcUser == nullptr) return nullptr;
  vek::com::FillUserInfo(u->pArcUser, &u->UserInfo);
  u->UserInfo.pDefaultPrinter = nullptr;
  if (u->pArcUser->pid != 0) {
    // The placeholder is set first and replaced if the list has a printer with this id. The copy
    // takes the full size of the field, so the field must not be larger than the constant with its
    // terminator.
    std::memcpy(u->UnknownPrinter, CSV_UNKNOWN_PRINTER, sizeof u->UnknownPrinter);
    u->UserInfo.pDefaultPrinter = u->UnknownPrinter;
    auto* pS = static_cast<_CommonServerInternalServer*>(u->pServer);
    for (auto* p = pS->pPrinterFirst; p != nullptr; p = p->pNext) {
      if (p->pArcPrinter != nullptr && p->pArcPrinter->pid == u->pArcUser->pid) {
        u->UserInfo.pDefaultPrinter = p->pArcPrinter->name;
        break;
      }
    }
  }
  return &u->UserInfo;
}

// Sends the new user and, once the server accepts it, appends a copy to the local list without
// another query.
CsvRtn CsvUserAdd(CsvServer* pCsvServer, CsvUserInfo* pCsvUserInfo, int get_passwd) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pCsvUserInfo == nullptr) return rtn;
  // Kept as given, a password must already be in its stored form: none is kept in clear.
  if (get_passwd != 0 && !IsStoredHash(pCsvUserInfo->pPassword)) return Refuse(pS);
  ArcUser user;
  BuildUser(pS, pCsvUserInfo, nullptr, &user);
  ArcPasswdRC passwd_rc = ARC_PASSWD_OKAY;
  {
    // The inner block ends the keep-password mode as soon as the request returns, before the
    // result is examined.
    KeepPasswd keep(&pS->Server, get_passwd != 0);
    rtn = CsConvertReturnCode(pS, ArcCS_UserAdd(&pS->Server, &user, &passwd_rc), ACTIVITY_USER_ADD);
  }
  RefinePasswordRefusal(pS, rtn, passwd_rc, get_passwd == 0);
  if (rtn.RC == CSV_RC_OKAY) {
    // The user already exists on the server at this point, so running out of memory affects the
    // local list and leaves rtn as it is. A copy that could not be linked is freed here, since
    // AppendUser did not take it.
    ArcUser* copy = CopyOf(user);
    if (copy != nullptr && AppendUser(pS, copy) == nullptr) ArcCS_UserFree(copy);
  }
  // The stack copy may hold a password and is wiped whether or not the request succeeded.
  explicit_bzero(&user, sizeof user);
  return rtn;
}

// Sends the changed record and mirrors it locally after success. pPassword reaches the server call
// only if update_passwd is nonzero; otherwise that argument is null.
CsvRtn CsvUserUpdate(CsvServer* pCsvServer, CsvUser* pCsvUser, CsvUserInfo* pCsvUserInfo,
                     const char* pPassword, int update_passwd) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr || pCsvUserInfo == nullptr) return rtn;
  ArcUser user;
  BuildUser(pS, pCsvUserInfo, u->pArcUser, &user);
  ArcPasswdRC passwd_rc = ARC_PASSWD_OKAY;
  rtn = CsConvertReturnCode(
      pS,
      ArcCS_UserUpdate(&pS->Server, &user, update_passwd != 0 ? pPassword : nullptr, &passwd_rc),
      ACTIVITY_USER_UPDATE);
  RefinePasswordRefusal(pS, rtn, passwd_rc, true);
  if (rtn.RC == CSV_RC_OKAY && u->pArcUser != nullptr) {
    // The cached record is overwritten in place, so the list entry and pointers into it stay
    // valid. After a refusal it keeps its former contents.
    explicit_bzero(u->pArcUser, sizeof(ArcUser));
    *u->pArcUser = user;
  }
  explicit_bzero(&user, sizeof user);
  return rtn;
}

// The local entry goes only after the server has confirmed the deletion. From then on pCsvUser
// must not be used.
CsvRtn CsvUserDelete(CsvServer* pCsvServer, CsvUser* pCsvUser) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr) return rtn;
  rtn = CsConvertReturnCode(pS, ArcCS_UserDelete(&pS->Server, u->pArcUser), ACTIVITY_USER_DELETE);
  if (rtn.RC == CSV_RC_OKAY) vek::com::RemoveUser(pS, u);
  return rtn;
}

CsvRtn CsvGetFirstAvailUserUID(CsvServer* pCsvServer, CsvId* id) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || id == nullptr) return rtn;
  return CsConvertReturnCode(pS, ArcCS_UserGetId(&pS->Server, id), ACTIVITY_USER_QUERY);
}

// Queries by uid and lets OneUserQueryCallback overwrite the cached record. The session has a
// single pCallbackUser, so queries that rely on it must not run at the same time on one server.
CsvRtn CsvGetLatestUserInfo(CsvServer* pCsvServer, CsvUser* pCsvUser, int get_passwd) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr || u->pArcUser == nullptr) return rtn;
  // A 32-bit id needs at most 11 characters and the terminator, so 16 bytes are enough.
  char filter[16];
  std::snprintf(filter, sizeof filter, "%d", static_cast<int>(u->pArcUser->uid));
  // The target lives in the private record: the handle's pUserData word is the caller's.
  pS->pCallbackUser = u;
  // This object lives until the function returns, which is after the query in the return statement
  // has finished.
  KeepPasswd keep(&pS->Server, get_passwd != 0);
  return CsConvertReturnCode(
      pS, ArcCS_UserQuery(&pS->Server, filter, nullptr, 0, 0, OneUserQueryCallback),
      ACTIVITY_USER_QUERY);
}

CsvBool CsvUserExpired(CsvUser* pCsvUser, const char* date_string, const char* fmt_string) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  if (u == nullptr || u->pArcUser == nullptr) return 0;
  // Starting from 0 gives the comparison a defined value even if the conversion stores nothing.
  ArcDateType earliest = 0;
  ArcDate_StringToDate(date_string, fmt_string, 'Z', &earliest, nullptr);
  // A change on the limit itself counts as expired: with a limit of 15000, a last change at 15000
  // gives 1 and one at 15001 gives 0.
  return u->pArcUser->last_pw_chng <= earliest ? 1 : 0;
}

// Loads the user's groups once and answers later calls with the preset result until
// CsvUserGroupFree clears the flag. Results are filed under pCsvUser whatever uid_string selects,
// so both must mean the same user.
CsvRtn CsvUserGroupQuery(CsvServer* pCsvServer, CsvUser* pCsvUser, const char* uid_string) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr) return rtn;
  // The callback receives only the server record, so the user it should fill has to be set before
  // the request goes out.
  pS->pCallbackUser = u;
  if (u->UserGroupsRetrieved) return rtn;
  rtn = CsConvertReturnCode(
      pS, ArcCS_GroupQuery(&pS->Server, uid_string, nullptr, 0, 0, UserGroupQueryCallback),
      ACTIVITY_GROUP_QUERY);
  if (rtn.RC == CSV_RC_OKAY) u->UserGroupsRetrieved = 1;
  return rtn;
}
CsvUserGroup* CsvGetFirstUserGroup(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pUserGroupFirst != nullptr ? &u->pUserGroupFirst->aCsvUserGroup
                                                       : nullptr;
}
CsvUserGroup* CsvGetNextUserGroup(CsvUserGroup* pCsvUserGroup) {
  auto* e = pCsvUserGroup == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalUserGroup*>(pCsvUserGroup->Reserved);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvUserGroup : nullptr;
}
void CsvUserGroupFree(CsvUser* pCsvUser) {
  if (PrivUser(pCsvUser) != nullptr) FreeUserGroups(PrivUser(pCsvUser));
}

// Follows the same once-only scheme as the group query, with its own list and flag;
// CsvUserApplGroupFree makes a new fetch possible.
CsvRtn CsvUserApplGroupQuery(CsvServer* pCsvServer, CsvUser* pCsvUser, const char* uid_string) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr) return rtn;
  pS->pCallbackUser = u;
  if (u->UserApplGroupsRetrieved) return rtn;
  rtn = CsConvertReturnCode(
      pS, ArcCS_ApplGroupQuery(&pS->Server, 0, uid_string, nullptr, 0, UserApplGroupQueryCallback),
      ACTIVITY_APPLGROUP_QUERY);
  if (rtn.RC == CSV_RC_OKAY) u->UserApplGroupsRetrieved = 1;
  return rtn;
}
CsvUserApplGroup* CsvGetFirstUserApplGroup(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pUserApplGroupFirst != nullptr
             ? &u->pUserApplGroupFirst->aCsvUserApplGroup
             : nullptr;
}
CsvUserApplGroup* CsvGetLastUserApplGroup(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pUserApplGroupLast != nullptr
             ? &u->pUserApplGroupLast->aCsvUserApplGroup
             : nullptr;
}
CsvUserApplGroup* CsvGetNextUserApplGroup(CsvUserApplGroup* pCsvUserApplGroup) {
  auto* e = pCsvUserApplGroup == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalUserApplGroup*>(pCsvUserApplGroup->Reserved);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvUserApplGroup : nullptr;
}
void CsvUserApplGroupFree(CsvUser* pCsvUser) {
  if (PrivUser(pCsvUser) != nullptr) FreeUserApplGroups(PrivUser(pCsvUser));
}

// Collects the folders under the same rules: the target is set first, and the flag is set on
// success alone.
CsvRtn CsvUserFolderQuery(CsvServer* pCsvServer, CsvUser* pCsvUser, const char* uid_string) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr) return rtn;
  pS->pCallbackUser = u;
  if (u->UserFoldersRetrieved) return rtn;
  rtn = CsConvertReturnCode(pS,
                            ArcCS_FolderQuery(&pS->Server, uid_string, nullptr, nullptr, 3, nullptr,
                                              UserFolderQueryCallback),
                            ACTIVITY_FOLDER_ACCESS);
  if (rtn.RC == CSV_RC_OKAY) u->UserFoldersRetrieved = 1;
  return rtn;
}
CsvUserFolder* CsvGetFirstUserFolder(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pUserFolderFirst != nullptr ? &u->pUserFolderFirst->aCsvUserFolder
                                                        : nullptr;
}
CsvUserFolder* CsvGetLastUserFolder(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr && u->pUserFolderLast != nullptr ? &u->pUserFolderLast->aCsvUserFolder
                                                       : nullptr;
}
CsvUserFolder* CsvGetNextUserFolder(CsvUserFolder* pCsvUserFolder) {
  auto* e = pCsvUserFolder == nullptr
                ? nullptr
                : static_cast<_CommonServerInternalUserFolder*>(pCsvUserFolder->Reserved);
  return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvUserFolder : nullptr;
}
void CsvUserFolderFree(CsvUser* pCsvUser) {
  if (PrivUser(pCsvUser) != nullptr) FreeUserFolders(PrivUser(pCsvUser));
}

// Keeps no retrieved flag: each call sends a request and appends to the entries already held. Call
// CsvIdsUserFree first to get a fresh set.
CsvRtn CsvRetrieveIdsUser(CsvServer* pCsvServer, CsvUser* pCsvUser) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr || u->pArcUser == nullptr) return rtn;
  pS->pCallbackUser = u;
  return CsConvertReturnCode(
      pS, ArcCS_UserGroupIdQuery(&pS->Server, u->pArcUser->uid, UserIdQueryCallback),
      ACTIVITY_USER_QUERY);
}
CsvNum CsvGetNumIdsUser(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  return u != nullptr ? u->NumIds : 0;
}
// Valid indexes run from 0 to NumIds - 1. Anything else returns an all-zero entry, so compare with
// CsvGetNumIdsUser to tell it from a real one.
CsvUsrGrpId CsvGetIdUser(CsvUser* pCsvUser, CsvNum idx) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvUsrGrpId out{};
  if (u == nullptr || idx < 0 || idx >= u->NumIds) return out;
  out.id = u->pIds[idx].id;
  out.owner_id = u->pIds[idx].owner_id;
  out.perms = u->pIds[idx].perms;
  return out;
}
// Pointer, count and capacity are reset together. The next callback then sees 0 of 0 used, and
// realloc on the null pointer allocates a new block.
void CsvIdsUserFree(CsvUser* pCsvUser) {
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  if (u == nullptr) return;
  std::free(u->pIds);
  u->pIds = nullptr;
  u->NumIds = 0;
  u->Num_Alloc = 0;
}

// Sends one new permission entry for the user, with the owner resolved by OwnerOf. The local array
// from CsvRetrieveIdsUser is not changed, so free and retrieve it again to see the result.
CsvRtn CsvIdUserAdd(CsvServer* pCsvServer, CsvUser* pCsvUser, CsvUser* pCsvOwnerUser,
                    CsvGroup* pCsvOwnerGroup, CsvUsrGrpIdPerms perms) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr) return rtn;
  ArcUser* au;
  ArcGroup* ag;
  OwnerOf(pCsvOwnerUser, pCsvOwnerGroup, &au, &ag);
  return CsConvertReturnCode(pS, ArcCS_UserGroupIdAdd(&pS->Server, u->pArcUser, au, ag, perms),
                             ACTIVITY_USER_ADD);
}
CsvRtn CsvIdUserUpdate(CsvServer* pCsvServer, CsvUser* pCsvUser, CsvUser* pCsvOwnerUser,
                       CsvGroup* pCsvOwnerGroup, CsvUsrGrpIdPerms perms) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr) return rtn;
  ArcUser* au;
  ArcGroup* ag;
  OwnerOf(pCsvOwnerUser, pCsvOwnerGroup, &au, &ag);
  return CsConvertReturnCode(pS, ArcCS_UserGroupIdUpdate(&pS->Server, u->pArcUser, au, ag, perms),
                             ACTIVITY_USER_UPDATE);
}
// The entry is identified by user and owner, so no permissions are passed. As with adding and
// updating, the local array keeps its old contents.
CsvRtn CsvIdUserDelete(CsvServer* pCsvServer, CsvUser* pCsvUser, CsvUser* pCsvOwnerUser,
                       CsvGroup* pCsvOwnerGroup) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalUser* u = PrivUser(pCsvUser);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || u == nullptr) return rtn;
  ArcUser* au;
  ArcGroup* ag;
  OwnerOf(pCsvOwnerUser, pCsvOwnerGroup, &au, &ag);
  return CsConvertReturnCode(pS, ArcCS_UserGroupIdDelete(&pS->Server, u->pArcUser, au, ag),
                             ACTIVITY_USER_DELETE);
}
