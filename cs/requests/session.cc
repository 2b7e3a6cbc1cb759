// The migration servers of a session, logoff and disconnect over all of them, the server
// version, and the group and printer lists kept in the server record.
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arccfg.h"
#include "arccs.h"
#include "arcdb.h"
#include "arcos.h"
#include "arcpriv.h"
#include "arcprof.h"
#include "arcxport_client.h"
#include "logon_internal.h"
#include "server_flags.h"

namespace {

using vek::requests::ClearFlags1;
using vek::requests::IsLocal;
using vek::requests::LoadFlags1;
using vek::requests::RestoreFlags1;
using vek::requests::SetFlags1;

// `size` counts the terminator, and `msg` must already be a terminated string. With a size of 10
// and 6 bytes used, a piece of 3 goes in (9 < 10), while a piece of 4 is dropped whole rather than
// cut.
void Append(char* msg, size_t size, const std::string& piece) {
  const size_t used = std::strlen(msg);
  // Each piece goes in only while it fits.
  if (used + piece.size() < size) std::memcpy(msg + used, piece.c_str(), piece.size() + 1);
}

// The two pointers mean something only in the local form of `u`, so the type is tested first. They
// are set to null afterwards, so that a second call frees nothing.
void FreeLocalParts(ArcServer* s) {
  if (!IsLocal(s)) return;
  std::free(s->con_info.u.local.xq_cfg);
  std::free(s->con_info.u.local.xq_name);
  s->con_info.u.local.xq_cfg = nullptr;
  s->con_info.u.local.xq_name = nullptr;
}

// ArcXDR_Free releases what the identity points to and std::free the structure itself, so the two
// must run in this order.
void FreeSession(ArcServer* s) {
  if (s->sec_id != nullptr) {
    ArcXDR_Free(ArcXDR_ArcSecId, s->sec_id);
    std::free(s->sec_id);
    s->sec_id = nullptr;
  }
  ArcCS_SystemFree(s->system);
  s->system = nullptr;
}

// One logoff or disconnect on one server; `logoff` frees what the logon made.
ArcCS CloseOne(ArcServer* s, bool logoff) {
  // The time-out bits are set aside before the bracket opens. A logoff gets them back right after
  // the start and loses them for good at its end; a disconnect gets them back when the start fails
  // or when the work is done.
  const ArcConnectFlags1 timed_out = LoadFlags1(s) & SRVR_FLAGS_TIMED_OUT;
  ClearFlags1(s, SRVR_FLAGS_TIMED_OUT);
  // The bracket's own time-out check must not keep a timed-out session from closing.
  ArcDateType sys_to = 0;
  ArcDateType usr_to = 0;
  if (s->system != nullptr) std::swap(sys_to, s->system->time_out);
  if (s->sec_id != nullptr) std::swap(usr_to, s->sec_id->usr_time_out);
  // A failed start returns without a shutdown. After a good one, every path below runs down to
  // ArcCS_Shutdown.
  ArcCS rc = ArcCS_Startup(s);
  if (s->system != nullptr) s->system->time_out = sys_to;
  if (s->sec_id != nullptr) s->sec_id->usr_time_out = usr_to;
  if (logoff) SetFlags1(s, timed_out);
  if (rc != ARCCS_OKAY) {
    if (!logoff) SetFlags1(s, timed_out);
    return rc;
  }
  // Read before the close bit is set, so that RestoreFlags1 can tell whether the bit was there
  // already. A migration server whose sixth field made ParseMigrServers set it keeps it after a
  // disconnect.
  const ArcConnectFlags1 before = LoadFlags1(s);
  SetFlags1(s, SRVR_FLAGS_CLOSE_AFTER_REQUEST);
  if (logoff) {
    // A remote server is asked to log off. A local session has nobody to ask and writes message 16
    // after a time-out, else 15, unless bit 0x1000 silences it.
    if (!IsLocal(s)) {
      ArcXPortClientArgs args;
      rc = ArcXPORT_ClientRequest(s, XPORT_SERVER_LOGOFF, args);
    } else if ((before & 0x1000) == 0) {
      ArcCS_Msg(s, timed_out != 0 ? 16 : 15, 'S', "vekcs", 'I', __LINE__, 'V');
    }
    // The identity and the lists go even when the logoff request failed; its code still reaches
    // the shutdown through `rc`.
    if (s->sec_id != nullptr) {
      ArcXDR_Free(ArcXDR_ArcSecId, s->sec_id);
      std::free(s->sec_id);
      s->sec_id = nullptr;
    }
    ArcCS_GroupListFree(s);
    ArcCS_PrinterListFree(s);
  } else if (!IsLocal(s) && s->con_info.u.net.pri_clnt != nullptr) {
    ArcXPortClientArgs args;
    rc = ArcXPORT_ClientRequest(s, XPORT_SERVER_DISCONNECT, args);
  }
  rc = ArcCS_Shutdown(s, rc);
  // In server mode the system record stays with the server record after a logoff.
  if (logoff && (LoadFlags1(s) & SRVR_FLAGS_SERVER_MODE) == 0) {
    ArcCS_SystemFree(s->system);
    s->system = nullptr;
  }
  // Only the close bit is put back. A whole-word write of `before` would erase a cancel set
  // meanwhile by another thread.
  RestoreFlags1(s, SRVR_FLAGS_CLOSE_AFTER_REQUEST, before);
  if (logoff) {
    ClearFlags1(s, SRVR_FLAGS_TIMED_OUT);
  } else {
    SetFlags1(s, timed_out);
  }
  return rc;
}

// The migration servers are closed before the session's own server. A failure does not stop the
// walk, and the last failing code is returned, even when the servers after it close well.
ArcCS CloseAll(ArcServer* srvr, bool logoff) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS last = ARCCS_OKAY;
  for (ArcMigrServer* m = srvr->migr_srvr; m != nullptr; m = m->next) {
    if (const ArcCS rc = CloseOne(&m->srvr, logoff); rc != ARCCS_OKAY) last = rc;
  }
  if (const ArcCS rc = CloseOne(srvr, logoff); rc != ARCCS_OKAY) last = rc;
  return last;
}

// Empty pieces between separators are kept and a trailing separator adds none: "a,,b," gives "a",
// "" and "b". An empty text gives no pieces, so callers must skip empty ones themselves.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// The system's release, which is what "uname -r" prints. Asked of the kernel directly: a
// command would run through the shell and the search path inside the request, with the
// server's ids.
std::string OsLevel() {
  // A failed call gives an empty level, so the version request goes on without it.
  struct utsname u {};
  if (::uname(&u) != 0) return "";
  return u.release;
}

// A null source gives an empty string and a long one is cut to fit: "abcde" into 4 bytes becomes
// "abc". `size` must be at least 1.
void CopyTo(char* dst, size_t size, const char* src) {
  std::strncpy(dst, src != nullptr ? src : "", size - 1);
  dst[size - 1] = '\0';
}

}  // namespace

namespace vek::requests {

// `list` must not be null. Entries are parted by commas and their fields by blanks: name, host,
// connection type, port (or directory for a local entry), unified login, close after each request.
// An entry is linked to `srvr` only once it is logged on. Failures are gathered in `srvr_msg`, and
// the code returned is that of the last entry.
ArcCS ParseMigrServers(ArcServer* srvr, const char* userid, const char* passwd, const char* list) {
  ArcCS last = ARCCS_OKAY;
  bool failed_before = false;
  for (const std::string& raw : Split(list, ',')) {
    std::vector<std::string> f;
    for (const std::string& w : Split(raw, ' ')) {
      if (!w.empty()) f.push_back(w);
    }
    if (f.empty()) continue;
    // The record starts zeroed, so the cleanup of a failed entry finds null pointers wherever
    // nothing was filled in.
    auto* m = static_cast<ArcMigrServer*>(std::calloc(1, sizeof(ArcMigrServer)));
    if (m == nullptr) return ARCCS_MEMORY;
    ArcServer& ms = m->srvr;
    CopyTo(ms.name, sizeof ms.name, f[0].c_str());
    CopyTo(ms.instance_name, sizeof ms.instance_name, f[0].c_str());
    // One level deep: a migration server's own list is not logged on, so a server that
    // lists itself (or two that list each other) cannot recurse without end.
    ms.clnt_flags = srvr->clnt_flags & ~ARC_CLNT_FLAGS_MIGR_LOGON;
    ms.os_clnt = srvr->os_clnt;
    ms.msg_hndlr = srvr->msg_hndlr;
    ms.pri_cb = srvr->pri_cb;
    ms.msg_func = srvr->msg_func;
    ms.pri_msg_cb = srvr->pri_msg_cb;
    ms.iconv_startup_hndl = srvr->iconv_startup_hndl;

    ArcCS rc = ARCCS_OKAY;
    // A bare name has its connection looked up; with more fields the entry describes the
    // connection itself.
    if (f.size() == 1) {
      rc = ArcPRIV_GetServerConnectionInfo(f[0].c_str(), 0, &ms.con_info);
    } else {
      const long type = f.size() > 2 ? std::atol(f[2].c_str()) : 0;
      if (type == ARC_CONNECT_LOCAL) {
        ms.con_info.type = ARC_CONNECT_LOCAL;
        // A heap copy, because FreeLocalParts releases it with std::free.
        ms.con_info.u.local.xq_name = strdup("LOCAL");
        if (IsLocal(srvr))
          ms.con_info.u.local.local_msg_hndlr = srvr->con_info.u.local.local_msg_hndlr;
        if (f.size() > 3) {
          char section[300];
          ArcCFG_GetSectionName(f[0].c_str(), section, sizeof section);
          ArcPROF_BufferWritePrivateProfileString(section, "DIRECTORY", f[3].c_str(),
                                                  &ms.con_info.u.local.xq_cfg);
        }
      } else if (type == ARC_CONNECT_TCPIP || type == ARC_CONNECT_OTHER) {
        ms.con_info.type = static_cast<ArcConnectType>(type);
        CopyTo(ms.con_info.u.net.hostname, sizeof ms.con_info.u.net.hostname, f[1].c_str());
        // Without a port field the parent's port serves, but only when both connect the same way.
        // With a parent on port 1450, an entry of the same type and three fields gets 1450; one of
        // the other network type gets 0.
        uint16_t port = 0;
        if (f.size() > 3) {
          port = static_cast<uint16_t>(std::atol(f[3].c_str()));
        } else if (srvr->con_info.type == ms.con_info.type) {
          port = srvr->con_info.u.net.u.tcpip.port;
        }
        ms.con_info.u.net.u.tcpip.port = port;
      } else {
        // An unknown type skips the logon but still runs into the failure report below.
        rc = ARCCS_FAILED;
      }
      ms.con_info.flags1 = LoadFlags1(srvr) & 0x800C0000;
      ms.con_info.flags2 = srvr->con_info.flags2 & 0x480;
    }
    if (rc == ARCCS_OKAY && IsLocal(&ms)) {
      // A local entry runs its requests with the ids of the session's server, never with the
      // zeros of a new record (the super-user's): a local parent's, else the process's own.
      ArcConnectLocal& local = ms.con_info.u.local;
      // This also covers a bare name whose lookup turned out local; the parent's keep-ids bit then
      // replaces the one looked up.
      if (IsLocal(srvr)) {
        local.uid = srvr->con_info.u.local.uid;
        local.gid = srvr->con_info.u.local.gid;
        ms.con_info.flags2 = (ms.con_info.flags2 & ~SRVR_FLAGS2_KEEP_EFFECTIVE_IDS) |
                             (srvr->con_info.flags2 & SRVR_FLAGS2_KEEP_EFFECTIVE_IDS);
      } else {
        local.uid = ArcOS_GetUserID();
        local.gid = ArcOS_GetGroupID();
      }
    }
    const bool unified = f.size() > 4 && std::atol(f[4].c_str()) != 0;
    if (f.size() > 5 && std::atol(f[5].c_str()) != 0) {
      m->xqtorvv2 = 1;
      ms.con_info.flags1 |= SRVR_FLAGS_CLOSE_AFTER_REQUEST;
    }
    if (rc == ARCCS_OKAY) {
      // The password logon is the fallback for a unified login that was not asked for or failed. A
      // password due for change counts as logged on, so no second logon follows it.
      bool logged_on = false;
      if (unified) {
        rc = ArcCS_ServerUnifiedLogin(&ms, &ms.user);
        logged_on = rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG;
      }
      if (!logged_on) rc = ArcCS_ServerLogin(&ms, userid, passwd, &ms.user);
    }
    if (rc == ARCCS_PASSWD_CHNG) m->upd_passwd = 1;
    if (rc != ARCCS_OKAY && rc != ARCCS_PASSWD_CHNG) {
      // The opening sentence goes in once. Two failures read "Login succeeded, however additional
      // server logons failed.  Unable to logon to >A<.  Unable to logon to >B<".
      if (!failed_before) {
        Append(srvr->srvr_msg, sizeof srvr->srvr_msg,
               "Login succeeded, however additional server logons failed");
      }
      failed_before = true;
      Append(srvr->srvr_msg, sizeof srvr->srvr_msg, ".  Unable to logon to >" + f[0] + "<");
      // The entry was never linked, so nothing else points at it; its parts must go before the
      // record that holds them.
      FreeSession(&ms);
      FreeLocalParts(&ms);
      std::free(m);
    } else {
      // Walking the links instead of the nodes makes an empty list no special case and keeps the
      // order of the entries.
      ArcMigrServer** tail = &srvr->migr_srvr;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = m;
    }
    last = rc;
  }
  return last;
}

}  // namespace vek::requests

ArcCS ArcCS_ServerLogoff(ArcServer* srvr) { return CloseAll(srvr, true); }

ArcCS ArcCS_ServerDisconnect(ArcServer* srvr) { return CloseAll(srvr, false); }

// The caller frees the result with ArcCS_ServerVersionFree. A remote request may pass a null
// `version`; a local one then fails. Locally the record is handed over whatever code the database
// or storage manager gave, so a failing code can come with a record to free.
ArcCS ArcCS_ServerVersion(ArcServer* srvr, ArcServerVersion** version) {
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    void* result = nullptr;
    args.result = &result;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_SERVER_VERSION, args);
    if (rc == ARCCS_OKAY && version != nullptr) {
      *version = static_cast<ArcServerVersion*>(result);
    } else {
      // Covers a failed request as well as a caller that wants no result; a null result is
      // accepted.
      ArcCS_ServerVersionFree(static_cast<ArcServerVersion*>(result));
    }
    return ArcCS_Shutdown(srvr, rc);
  }
  if (version == nullptr) return ArcCS_Shutdown(srvr, ARCCS_FAILED);
  auto* v = static_cast<ArcServerVersion*>(std::calloc(1, sizeof(ArcServerVersion)));
  if (v == nullptr) return ArcCS_Shutdown(srvr, ARCCS_MEMORY);
  CopyTo(v->version, sizeof v->version, "7.1.1.2");
  CopyTo(v->os, sizeof v->os, "Linux");
  CopyTo(v->os_level, sizeof v->os_level, OsLevel().c_str());
  // VEK_DB_ENGINE wins over DB_ENGINE, and with neither set the name stays empty.
  const char* db = std::getenv("VEK_DB_ENGINE");
  if (db == nullptr) db = std::getenv("DB_ENGINE");
  CopyTo(v->db, sizeof v->db, db);
  rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    // A database that names no level leaves it empty; that is no failure of the request.
    ArcDB_GetDBMSVersion(srvr, v->db_level);
    rc = ArcDB_Term(srvr, ARCCS_OKAY);
  }
  const char* sm = std::getenv("VEK_STORAGE_MANAGER");
  CopyTo(v->sm, sizeof v->sm, sm);
  // Either name, in any mix of case, is reported as the second one, and only then is a level asked
  // for. Other names are passed on as they are, with an empty level.
  if (sm != nullptr && (ArcOS_stricmp(sm, "QUORVO") == 0 || ArcOS_stricmp(sm, "HOLMEK") == 0)) {
    CopyTo(v->sm, sizeof v->sm, "HOLMEK");
    rc = ArcSMS_GetSMSVersion(srvr, v->sm_level);
  }
  *version = v;
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_ServerVersionFree(ArcServerVersion* version) {
  if (version == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcServerVersion, version);
  std::free(version);
  return ARCCS_OKAY;
}

// Each node is unlinked before it is freed, so the record never points at freed memory and ends
// with a null list. The code returned is that of the last group freed.
ArcCS ArcCS_GroupListFree(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_OKAY;
  ArcCS rc = ARCCS_OKAY;
  while (ArcGroupList* n = srvr->grp_list) {
    srvr->grp_list = n->next;
    rc = ArcCS_GroupFree(n->group);
    std::free(n);
  }
  return rc;
}

// Works as ArcCS_GroupListFree does, on the printer list.
ArcCS ArcCS_PrinterListFree(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_OKAY;
  ArcCS rc = ARCCS_OKAY;
  while (ArcPrinterList* n = srvr->prt_list) {
    srvr->prt_list = n->next;
    rc = ArcCS_PrinterFree(n->prt);
    std::free(n);
  }
  return rc;
}
