// Client-services sessions: logon (network, local, unified, and the trusted logon for a new
// log id), the process server list and server-name list, logoff, cancel, password change
// and the user's information.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "arccfg.h"
#include "arcos_scoped.h"
#include "arcpriv.h"
#include "arcprof.h"
#include "vekcsv.h"

namespace {

using vek::com::CopyField;

// The inserts and texts of a failed logon. Such a logon keeps no record, so its result
// cannot point into one; it points here instead, valid until the thread's next failed logon.
struct LogonFailureArea {
  // Receives the record's MsgSubs. The returned pMsgData points here even when no record existed,
  // and then the inserts are all zero.
  CsvMsgData subs[CSV_NUM_MSG_INSERTS];
  char text[1025];
  char server_message[1025];
};
thread_local LogonFailureArea t_failure;

// Moves a result whose record is about to be freed onto the thread's failure area.
CsvRtn Detach(CsvRtn rtn, const _CommonServerInternalServer* pS) {
  LogonFailureArea& f = t_failure;
  // Cleared first because a call without a record copies nothing over it, and the inserts of the
  // thread's previous failure would otherwise come back with the new result.
  std::memset(&f, 0, sizeof f);
  if (pS != nullptr) {
    std::memcpy(f.subs, pS->MsgSubs, sizeof f.subs);
    if (rtn.Msg.pOverrideText != nullptr) {
      CopyField(f.server_message, rtn.Msg.pOverrideText);
      rtn.Msg.pOverrideText = f.server_message;
    }
    // The memcpy copies the insert's pointer, not its text, so pData would still aim at memory
    // that goes with the record. The string is copied and the pointer turned to the copy.
    if (f.subs[0].Type == CSV_STRING && f.subs[0].pData != nullptr) {
      CopyField(f.text, static_cast<const char*>(f.subs[0].pData));
      f.subs[0].pData = f.text;
    }
  }
  rtn.Msg.pMsgData = f.subs;
  return rtn;
}

// Used where no usable session record can be had. Detach without a record supplies zeroed inserts,
// so the caller can read pMsgData as after a failed logon that had one.
CsvRtn MemoryFailure() {
  CsvRtn rtn = vek::com::Preset(nullptr);
  rtn.RC = CSV_RC_MISC_ERROR;
  rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
  return Detach(rtn, nullptr);
}

// The two sides agree up to 16 and then part: type 32 goes with admin 0x40 and type 64 with 0x80.
// The closing {0, 0} row matches nothing in UserTypeOf, because 0 & admin is 0.
constexpr struct {
  CsvUserType type;
  ArcUsrAdmin admin;
} kUserTypeMap[] = {{1, 0x1}, {16, 0x10}, {2, 0x2},   {8, 0x8},
                    {4, 0x4}, {32, 0x40}, {64, 0x80}, {0, 0}};

// Serves a session's own server and the ArcServer embedded in each migration entry. `ids` hangs
// off sec_id and has to be freed first. sec_id is nulled because other code tests it before use.
void FreeSecIdAndLists(ArcServer* s) {
  if (s->sec_id != nullptr) {
    std::free(s->sec_id->ids);
    std::free(s->sec_id);
    s->sec_id = nullptr;
  }
  ArcCS_SystemFree(s->system);
  s->system = nullptr;
  ArcCS_PrinterListFree(s);
  ArcCS_GroupListFree(s);
}

// The parts under con_info.u are in use according to the connection type, so xq_name and xq_cfg
// may be read and freed for a local connection and no other. Nulling them makes a second call
// harmless.
void FreeLocalParts(ArcServer* s) {
  if (s->con_info.type != ARC_CONNECT_LOCAL) return;
  std::free(s->con_info.u.local.xq_name);
  std::free(s->con_info.u.local.xq_cfg);
  s->con_info.u.local.xq_name = nullptr;
  s->con_info.u.local.xq_cfg = nullptr;
}

// The request layer builds the migration-server list at logon and leaves its release to the
// owner of the server record: each entry with what its logon left in it.
void FreeMigrationServers(ArcServer* s) {
  ArcMigrServer* m = s->migr_srvr;
  // The list is unhooked before the walk, so the server record no longer points at entries while
  // they are being freed.
  s->migr_srvr = nullptr;
  while (m != nullptr) {
    ArcMigrServer* next = m->next;
    FreeSecIdAndLists(&m->srvr);
    FreeLocalParts(&m->srvr);
    std::free(m);
    m = next;
  }
}

// Frees a record that is in no list and that no handle reaches: closes a connection still
// open (without logging off) and frees everything the logon left in it.
void Discard(_CommonServerInternalServer* pS) {
  // pri_clnt belongs to the network form of con_info.u, hence the type test in front of it. The
  // disconnect takes the whole server record, so it comes before the frees below.
  if (pS->Server.con_info.type != ARC_CONNECT_LOCAL &&
      pS->Server.con_info.u.net.pri_clnt != nullptr) {
    ArcCS_ServerDisconnect(&pS->Server);
  }
  FreeSecIdAndLists(&pS->Server);
  FreeMigrationServers(&pS->Server);
  FreeLocalParts(&pS->Server);
  if (pS->pXlateHandle != nullptr) ArcICONV_Term(pS->pXlateHandle);
  delete[] pS->pSavedSubs;
  // A plain memset right before the delete could be dropped by the optimizer as a dead store;
  // explicit_bzero is not.
  explicit_bzero(pS->User.passwd, sizeof pS->User.passwd);
  delete pS;
}

// kPassword and kUnified end with a listed session and a handle for the caller. kNewLogId wants
// just the log id, so its record is discarded after the attempt, successful or not.
enum class LogonKind { kPassword, kUnified, kNewLogId };

// Common path of the three logons: build a record, split a port off pHost, fill the connection
// from the arguments or from the configuration, log on, then link the record into the global list.
// Until it is linked, an exit has to free the record itself, and has to call Detach first because
// the result can point into it.
CsvRtn Logon(LogonKind kind, const char* pHost, const char* pHostname, const char* pUserID,
             const char* pPassword, char Connect, CsvNum Port, const char* pLocalDirectory,
             CsvServer** ppCsvServer, ArcMsgLogId* pLogId) {
  auto* pS = new (std::nothrow) _CommonServerInternalServer();
  if (pS == nullptr) return MemoryFailure();
  pS->UserServer.Reserved = pS;
  CsvRtn rtn = vek::com::Preset(pS);
  ArcServer& srv = pS->Server;

  char name[255];
  CopyField(name, pHost);
  uint16_t port = static_cast<uint16_t>(Port);
  bool port_in_text = false;
  // A port written after the host name overrides the Port argument: "srv1:1450" gives name "srv1"
  // and port 1450, whatever Port holds.
  if (char* colon = std::strchr(name, ':'); colon != nullptr) {
    *colon = '\0';
    const char* digits = colon + 1;
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    // Text after the digits refuses the logon: for "srv1:14x" strtol stops at the x. The colon is
    // put back so that the message shows the name as it was given.
    if (*end != '\0') {
      *colon = ':';
      CopyField(srv.failed_srvr_name, name);
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_SERVER_CANNOT_CONNECT;
      vek::com::SetStringInsert(pS, rtn, srv.failed_srvr_name);
      rtn = Detach(rtn, pS);
      // Nothing has been connected or attached to the record yet, so a plain delete is enough
      // here; later exits go through Discard.
      delete pS;
      return rtn;
    }
    port = static_cast<uint16_t>(value);
    port_in_text = true;
  }
  // An explicit host name comes first, then the name that carried its own port. With neither, as
  // for a plain "srv1", host stays null and the connection is looked up in the configuration,
  // where Connect, Port and pLocalDirectory play no part.
  const char* host = pHostname != nullptr && pHostname[0] != '\0' ? pHostname : nullptr;
  if (host == nullptr && port_in_text) host = name;

  CopyField(srv.name, name);
  CopyField(srv.instance_name, name);
  CopyField(pS->ServerName, name);
  srv.clnt_flags =
      g_Csv.TypeOfGui == 'A' ? ARC_CLNT_FLAGS_SKIP_OLD_LEVELS : ARC_CLNT_FLAGS_MIGR_LOGON;
  srv.os_clnt = {ARC_OS_LINUX_INTEL, g_Csv.GuiCodepage};
  srv.os_srvr = {ARC_OS_LINUX_INTEL, g_Csv.GuiCodepage};
  // Ties the server record back to its session record, so that code handed just the request
  // layer's structure can find the session.
  srv.pri_cb = pS;
  srv.iconv_startup_hndl = g_Csv.pIconvStartupHandle;

  if (host != nullptr) {
    ArcConnectInfo& ci = srv.con_info;
    switch (Connect) {
      case 'L': {
        ci.type = ARC_CONNECT_LOCAL;
        ci.u.local.xq_name = strdup("LOCAL");
        ci.u.local.local_msg_hndlr = g_Csv.pLocalMessageFunction;
        // A local request runs with the process's own ids, never with ids the record did
        // not name.
        ci.u.local.uid = ArcOS_GetEffectiveUserID();
        ci.u.local.gid = ArcOS_GetEffectiveGroupID();
        char section[300];
        ArcCFG_GetSectionName(name, section, sizeof section);
        // Builds the configuration text in memory. If that fails the logon still goes ahead, with
        // xq_cfg null and not half built.
        if (ArcPROF_BufferWritePrivateProfileString(
                section, "DIRECTORY", pLocalDirectory != nullptr ? pLocalDirectory : "",
                &ci.u.local.xq_cfg) != 0) {
          std::free(ci.u.local.xq_cfg);
          ci.u.local.xq_cfg = nullptr;
        }
        break;
      }
      case 'T':
      case 'S':
        ci.type = Connect == 'T' ? ARC_CONNECT_TCPIP : ARC_CONNECT_OTHER;
        CopyField(ci.u.net.hostname, host);
        ci.u.net.u.tcpip.port = port;
        break;
      default:
        ci.type = 0;
        break;
    }
    // Takes the process defaults as they stand now. A later change of the defaults does not reach
    // this session, whose own words are switched through its handle.
    ci.flags1 = g_Csv.ConnectionFlags1.load();
    ci.flags2 = g_Csv.ConnectionFlags2.load();
  } else {
    const ArcCS rc = ArcPRIV_GetServerConnectionInfo(name, 0, &srv.con_info);
    if (rc != ARCCS_OKAY) {
      rtn = Detach(CsConvertReturnCode(pS, rc, ACTIVITY_LOGON), pS);
      Discard(pS);
      return rtn;
    }
  }
  // Set after both branches, because the lookup is handed the whole con_info to fill and could
  // overwrite an earlier value.
  CopyField(srv.con_info.dll_name_buf, g_Csv.pInstallBinPath);
  if (kind == LogonKind::kNewLogId) srv.con_info.flags1 |= SRVR_FLAGS_TRUSTED_LOGON;

  // A null user id is sent as an empty string. For kNewLogId the password is null, and the
  // trusted-logon flag set above stands in its place.
  const ArcCS rc =
      kind == LogonKind::kUnified
          ? ArcCS_ServerUnifiedLogin(&srv, &pS->User)
          : ArcCS_ServerLogin(&srv, pUserID != nullptr ? pUserID : "",
                              kind == LogonKind::kNewLogId ? nullptr : pPassword, &pS->User);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_LOGON);

  if (kind == LogonKind::kNewLogId) {
    // The log id lives in the record, so it is copied out before Discard frees it.
    if (rtn.RC == CSV_RC_OKAY && pLogId != nullptr) *pLogId = srv.msg_info.log_id;
    rtn = Detach(rtn, pS);
    Discard(pS);
    return rtn;
  }
  // CSV_RC_PASSWORD_CHANGE keeps the session as success does: the caller gets a handle, which
  // CsvChangePassword needs, together with this result code.
  if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_PASSWORD_CHANGE) {
    if (rtn.Msg.ID == CSV_MSG_NO_PERMISSION) rtn.Msg.ID = CSV_MSG_INVALID_USER_OR_PASS;
    // No handle reaches a record that failed to log on, so it goes now rather than at
    // CsvTerm (a long-running process would otherwise keep one per failed logon).
    rtn = Detach(rtn, pS);
    Discard(pS);
    return rtn;
  }

  pS->LoggedOn = 1;
  if ((srv.con_info.flags2 & SRVR_FLAGS2_VERSION_7110) != 0) {
    ArcServerVersion* v = nullptr;
    // The version is copied into the record by value, so the structure the request layer returned
    // can be freed straight away.
    if (ArcCS_ServerVersion(&srv, &v) == ARCCS_OKAY && v != nullptr) pS->ServerVersion = *v;
    ArcCS_ServerVersionFree(v);
  }
  // Storage for insert values that must outlive the call that reports them, 256 bytes for each
  // insert; CsvChangePassword keeps a number here.
  pS->pSavedSubs = new (std::nothrow) char[CSV_NUM_MSG_INSERTS][256]();
  if (pS->pSavedSubs == nullptr) {
    // By now the server holds a logon, which Discard would not end, so it is logged off first. The
    // record is not in the list yet and needs no unlinking.
    ArcCS_ServerLogoff(&srv);
    Discard(pS);
    return MemoryFailure();
  }
  {
    vek::os::MutexLock lock(g_Csv.pMutexServer);
    // Sessions whose names differ at most in case share one entry, so "SRV1" and "srv1" meet here.
    // CsvLogoff leaves the entry in place. If a new one cannot be allocated, the session goes on
    // with a null pServerName.
    _CommonServerInternalServerName* entry = g_Csv.pServerNameFirst;
    while (entry != nullptr && ArcOS_stricmp(entry->Name, name) != 0) entry = entry->pNext;
    if (entry == nullptr) {
      entry = new (std::nothrow) _CommonServerInternalServerName();
      if (entry != nullptr) {
        CopyField(entry->Name, name);
        if (g_Csv.pServerNameLast != nullptr) {
          g_Csv.pServerNameLast->pNext = entry;
        } else {
          g_Csv.pServerNameFirst = entry;
        }
        g_Csv.pServerNameLast = entry;
      }
    }
    pS->pServerName = entry;
    // Appended at the tail under the same lock as the name list. pNext is already null from the
    // value-initialized record, so the chain stays terminated.
    pS->pPrev = g_Csv.pSrvLast;
    if (g_Csv.pSrvLast != nullptr) {
      g_Csv.pSrvLast->pNext = pS;
    } else {
      g_Csv.pSrvFirst = pS;
    }
    g_Csv.pSrvLast = pS;
  }
  vek::com::FillUserInfo(&pS->User, &pS->UserInfo);
  if (ppCsvServer != nullptr) *ppCsvServer = &pS->UserServer;
  return rtn;
}

// The caller must hold pMutexServer. Addresses are compared and pS itself is not read, so a
// pointer that is not in the list simply gives false.
bool InServerList(const _CommonServerInternalServer* pS) {
  for (_CommonServerInternalServer* s = g_Csv.pSrvFirst; s != nullptr; s = s->pNext) {
    if (s == pS) return true;
  }
  return false;
}

}  // namespace

namespace vek::com {

CsvUserType UserTypeOf(ArcUsrAdmin admin) {
  // Admin bit 0x4 hides the others: 0x46 gives type 4 alone, while 0x42 gives 2 + 32 = 34. No
  // known bit gives 0.
  if ((admin & 0x4) != 0) admin = 0x4;
  CsvUserType type = 0;
  for (const auto& row : kUserTypeMap) {
    if ((row.admin & admin) != 0) type = static_cast<CsvUserType>(type + row.type);
  }
  return type;
}

// `info` receives pointers into `u`, not copies of the strings, so `u` must stay in place for as
// long as `info` is used. Only uid, UserType and Time_Out are values.
void FillUserInfo(ArcUser* u, CsvUserInfo* info) {
  info->pUserID = u->userid;
  info->pPassword = u->passwd;
  info->pDesc = u->desc;
  info->pAccountInfo = u->acct_info;
  info->pName = u->name;
  info->pCompany = u->company;
  info->pTitle = u->title;
  info->pDept = u->dept;
  info->pBuilding = u->building;
  info->pRoom = u->room;
  info->pEMail = u->email;
  info->pAddressLine1 = u->addr1;
  info->pAddressLine2 = u->addr2;
  info->pAddressLine3 = u->addr3;
  info->pAddressLine4 = u->addr4;
  info->pTelephoneNumber = u->phone;
  info->pFaxNumber = u->fax;
  info->pFaxCoverPage = u->cover_page;
  info->uid = u->uid;
  info->UserType = UserTypeOf(u->admin);
  info->Time_Out = u->time_out;
}

void ApplyUserInfo(const CsvUserInfo* info, ArcUser* u) {
  // A null source leaves the field as it was, while an empty string is copied and so clears it.
  // User id, password, uid, type and time-out are not taken from `info` at all.
  auto put = [](char* dst, size_t width, const char* src) {
    if (src != nullptr) CopyField(dst, width, src);
  };
  put(u->desc, sizeof u->desc, info->pDesc);
  put(u->acct_info, sizeof u->acct_info, info->pAccountInfo);
  put(u->name, sizeof u->name, info->pName);
  put(u->company, sizeof u->company, info->pCompany);
  put(u->title, sizeof u->title, info->pTitle);
  put(u->dept, sizeof u->dept, info->pDept);
  put(u->building, sizeof u->building, info->pBuilding);
  put(u->room, sizeof u->room, info->pRoom);
  put(u->email, sizeof u->email, info->pEMail);
  put(u->addr1, sizeof u->addr1, info->pAddressLine1);
  put(u->addr2, sizeof u->addr2, info->pAddressLine2);
  put(u->addr3, sizeof u->addr3, info->pAddressLine3);
  put(u->addr4, sizeof u->addr4, info->pAddressLine4);
  put(u->phone, sizeof u->phone, info->pTelephoneNumber);
  put(u->fax, sizeof u->fax, info->pFaxNumber);
  put(u->cover_page, sizeof u->cover_page, info->pFaxCoverPage);
}

// Called by CsvLogoff with pMutexServer held. The last and current pointers are reset too, as both
// could name a node just deleted.
void DestroyClientGroups(_CommonServerInternalServer* pS) {
  while (pS->pClientGroupFirst != nullptr) {
    _CommonServerInternalClientGroup* next = pS->pClientGroupFirst->pNext;
    ArcCS_GroupFree(pS->pClientGroupFirst->pArcGroup);
    delete pS->pClientGroupFirst;
    pS->pClientGroupFirst = next;
  }
  pS->pClientGroupLast = nullptr;
  pS->pClientGroupCurrent = nullptr;
}

}  // namespace vek::com

CsvRtn CsvLogon(const char* pHost, const char* pHostname, const char* pUserID,
                const char* pPassword, char Connect, CsvNum Port, const char* pLocalDirectory,
                CsvServer** ppCsvServer) {
  return Logon(LogonKind::kPassword, pHost, pHostname, pUserID, pPassword, Connect, Port,
               pLocalDirectory, ppCsvServer, nullptr);
}

CsvRtn CsvUnifiedLogon(const char* pHost, const char* pHostname, char Connect, CsvNum Port,
                       const char* pLocalDirectory, CsvServer** ppCsvServer) {
  return Logon(LogonKind::kUnified, pHost, pHostname, nullptr, nullptr, Connect, Port,
               pLocalDirectory, ppCsvServer, nullptr);
}

// Passes no password and no place for a handle; the record is gone when this returns, and pLogId
// is written on success alone.
CsvRtn CsvGetNewLogId(const char* pHost, const char* pHostname, const char* pUserID, char Connect,
                      CsvNum Port, const char* pLocalDirectory, ArcMsgLogId* pLogId) {
  return Logon(LogonKind::kNewLogId, pHost, pHostname, pUserID, nullptr, Connect, Port,
               pLocalDirectory, nullptr, pLogId);
}

CsvBool CsvLoggedOn(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  if (pS == nullptr) return 0;
  vek::os::MutexLock lock(g_Csv.pMutexServer);
  // Being in the list is tested first, so LoggedOn is read from a record still known to be there.
  return InServerList(pS) && pS->LoggedOn ? 1 : 0;
}

CsvBool CsvLoggedOnToLocalServer(CsvServer* pCsvServer) {
  if (!CsvLoggedOn(pCsvServer)) return 0;
  return vek::com::Priv(pCsvServer)->Server.con_info.type == ARC_CONNECT_LOCAL ? 1 : 0;
}

void CsvLogoff(CsvServer* pCsvServer, CsvBool Disconnect) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  if (pS == nullptr) return;
  const bool logged_on = pS->LoggedOn != 0;
  if (logged_on) {
    // Documents, views and lists go while the session record and its connection are still whole,
    // since their release functions work through the handle.
    CsvCloseAllDocs(pCsvServer);
    CsDestroyUserViews(pS);
    CsDestroyStorageSets(pS);
    CsvDestroyFoldersList(pCsvServer);
    CsvDestroyGroupsList(pCsvServer);
    CsvDestroyPrintersList(pCsvServer);
    CsvDestroyUsersList(pCsvServer);
    CsvDestroyApplGroupsList(pCsvServer);
    vek::com::DestroyPrtOpts(pS);
  }
  // Disconnect closes the connection without telling the server of a logoff, whether or not the
  // session was logged on.
  if (Disconnect) {
    ArcCS_ServerDisconnect(&pS->Server);
  } else if (logged_on) {
    // Only a record that logged on has a logon at the server to end.
    ArcCS_ServerLogoff(&pS->Server);
  }
  FreeSecIdAndLists(&pS->Server);
  FreeMigrationServers(&pS->Server);
  if (pS->pXlateHandle != nullptr) ArcICONV_Term(pS->pXlateHandle);
  pS->pXlateHandle = nullptr;
  delete[] pS->pSavedSubs;
  pS->pSavedSubs = nullptr;
  pS->LoggedOn = 0;
  {
    vek::os::MutexLock lock(g_Csv.pMutexServer);
    vek::com::DestroyClientGroups(pS);
    // The links are mended only for a listed record. A missing neighbour means the record was at
    // that end, so the global first or last pointer moves instead; for a sole session both become
    // null.
    if (InServerList(pS)) {
      if (pS->pPrev != nullptr) {
        pS->pPrev->pNext = pS->pNext;
      } else {
        g_Csv.pSrvFirst = pS->pNext;
      }
      if (pS->pNext != nullptr) {
        pS->pNext->pPrev = pS->pPrev;
      } else {
        g_Csv.pSrvLast = pS->pPrev;
      }
    }
  }
  FreeLocalParts(&pS->Server);
  explicit_bzero(pS->User.passwd, sizeof pS->User.passwd);
  delete pS;
}

void CsvCancelOperation(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  if (pS == nullptr) return;
  // A running server request is cancelled through the request layer. Otherwise a running hit-list
  // sort just has its flag raised, and with neither active the call does nothing.
  if (pS->CancellableOperationInProgress.load()) {
    ArcCS_Cancel(&pS->Server);
  } else if (pS->HitlistSortInProgress) {
    pS->HitlistSortCancelled = 1;
  }
}

CsvRtn CsvChangePassword(CsvServer* pCsvServer, const char* pOldPassword, const char* pNewPassword1,
                         const char* pNewPassword2) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  const char* n1 = pNewPassword1 != nullptr ? pNewPassword1 : "";
  const char* n2 = pNewPassword2 != nullptr ? pNewPassword2 : "";
  // Bit 0x2 of sys_mask marks case-sensitive passwords. Without it, or without a system record,
  // "Abc" and "ABC" count as the same new password, and the first spelling is sent.
  const bool case_sensitive =
      pS->Server.system != nullptr && (pS->Server.system->sys_mask & 0x2) != 0;
  if ((case_sensitive ? ArcOS_strcmp(n1, n2) : ArcOS_stricmp(n1, n2)) != 0) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NEW_PASSWORD_MISMATCH;
    return rtn;
  }
  // The old password travels in a copy of the user record that is wiped afterwards: the
  // session's record is kept and saved into state files, and must never hold it in clear.
  ArcUser copy = pS->User;
  CopyField(copy.passwd, pOldPassword);
  ArcPasswdRC passwd_rc = ARC_PASSWD_OKAY;
  const ArcCS rc = ArcCS_UserUpdate(&pS->Server, &copy, n1, &passwd_rc);
  explicit_bzero(&copy, sizeof copy);
  rtn = CsConvertReturnCode(pS, rc, ACTIVITY_USER_UPDATE);
  // The general refusal is narrowed by passwd_rc, which the update fills in separately. A reason
  // not listed below is reported as a wrong old password.
  if (rtn.RC == CSV_RC_NO_PERMISSION) {
    switch (passwd_rc) {
      case ARC_PASSWD_MIN_LEN:
        rtn.Msg.ID = CSV_MSG_PASSWORD_TOO_SHORT;
        // The insert holds a pointer, so the length is put in pSavedSubs, which lives as long as
        // the session; a local variable would be gone when the caller formats the message.
        if (pS->Server.system != nullptr && pS->pSavedSubs != nullptr) {
          const int16_t min_len = static_cast<int16_t>(pS->Server.system->passwd_min_len);
          std::memcpy(pS->pSavedSubs[0], &min_len, sizeof min_len);
          pS->MsgSubs[0].pData = pS->pSavedSubs[0];
          pS->MsgSubs[0].Type = CSV_SHORT;
        } else {
          pS->MsgSubs[0].pData = nullptr;  // the number 0, carried in the word
          pS->MsgSubs[0].Type = CSV_CONSTANT;
        }
        break;
      case ARC_PASSWD_USEREXIT:
        rtn.Msg.ID = CSV_MSG_PASSWORD_EXIT_ERROR;
        break;
      default:
        rtn.Msg.ID = CSV_MSG_INCORRECT_OLD_PASSWORD;
        break;
    }
  }
  return rtn;
}

CsvUserInfo* CsvGetUserInfo(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  // The structure and the strings it points to belong to the session and end with CsvLogoff.
  return pS == nullptr ? nullptr : &pS->UserInfo;
}

CsvRtn CsvChangeUserInfo(CsvServer* pCsvServer, CsvUserInfo* pUserInfo) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pUserInfo == nullptr) return rtn;
  ArcUser copy = pS->User;
  // The record may hold the password hash the gateway keeps; it stays here, unsent.
  explicit_bzero(copy.passwd, sizeof copy.passwd);
  vek::com::ApplyUserInfo(pUserInfo, &copy);
  ArcPasswdRC passwd_rc = ARC_PASSWD_OKAY;
  rtn = CsConvertReturnCode(pS, ArcCS_UserUpdate(&pS->Server, &copy, nullptr, &passwd_rc),
                            ACTIVITY_USER_UPDATE);
  // The session's record changes after the server has accepted the update, not before. The kept
  // password goes back into the copy first, as the copy's was wiped. The assignment overwrites the
  // fields in place, so the pointers in UserInfo stay good.
  if (rtn.RC == CSV_RC_OKAY) {
    std::memcpy(copy.passwd, pS->User.passwd, sizeof copy.passwd);
    pS->User = copy;
  }
  explicit_bzero(&copy, sizeof copy);
  return rtn;
}
