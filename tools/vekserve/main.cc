// vekserve PORT ARCHIVE_DIRECTORY: serves the local archive at ARCHIVE_DIRECTORY to clients
// on 127.0.0.1:PORT (0 picks a free port). Prints "listening 127.0.0.1:<port>" once the
// socket listens. Each connection gets a worker thread; requests that reach the archive run
// one at a time. SIGTERM (or SIGINT) stops it: the listener closes, open connections are
// shut down and every worker ends before the program exits.
//
// The wire's credentials are only ones'-complemented, so the program never listens beyond
// the loopback interface. Nothing a peer sends is taken as identity: the served record is
// built here, the trusted-logon, pre-authenticated and keep-password bits never come from
// the wire, and each logon's security identity stays here, found again by the random server
// identity the logon answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arccs.h"
#include "arcprof.h"
#include "arcreq.h"
#include "arcxdr.h"
#include "arcxport.h"
#include "arcxport_server.h"
#include "vekiconv.h"

namespace {

// The level bits a peer's connection flags may carry over; nothing else of them counts.
constexpr ArcConnectFlags1 kLevels1 = 0x50100000;
constexpr ArcConnectFlags2 kLevels2 = 0x50345;

std::mutex archive_mutex;  // one request at a time reaches the local archive

// The security identities the logons issued, by the server identity they answered. Guarded
// by sessions_mutex.
std::mutex sessions_mutex;
std::map<std::string, ArcSecId> sessions;

std::mutex conns_mutex;  // guards conns
std::set<int> conns;

ArcSecId CopySecId(const ArcSecId& s) {
  ArcSecId c = s;
  c.ids = s.ids != nullptr ? strdup(s.ids) : nullptr;
  return c;
}

void FreeSecId(ArcSecId* s) {
  if (s == nullptr) return;
  std::free(s->ids);
  std::free(s);
}

std::string Key(const uint8_t* id) { return std::string(reinterpret_cast<const char*>(id), 64); }

bool Issued(const std::string& key) {
  for (char c : key) {
    if (c != 0) return true;
  }
  return false;
}

struct Worker {
  ArcServer* srvr = nullptr;
};

ArcCS SendResponse(void* arg) {
  return ArcXPORT_ServerResponseSend(static_cast<Worker*>(arg)->srvr);
}

// A full response window: the open record ends, the client's acknowledgement is read; a
// cancel in its place stops the request and is answered in kind.
ArcCS ResponseWindow(void* arg) {
  ArcServer* srvr = static_cast<Worker*>(arg)->srvr;
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri->resp_init == 0) {
    pri->resp_init = 1;
    if (ArcXPORTP_XDREndRecord(pri->xdrs) == 0) pri->resp_failed = 1;
  }
  ArcXPortRequest ack;
  if (ArcXPORTP_ServerRequestGetCont2(pri, &ack, 1) != ARCCS_OKAY) {
    pri->resp_failed = 1;
    ArcCS_Cancel(srvr);
    return ARCCS_CONNECT;
  }
  ArcCS rc = ARCCS_OKAY;
  if (ack.func == XPORT_CANCEL) {
    ArcCS_Cancel(srvr);
    ArcXPortResponse r;
    ArcXPORTP_InitResponse(&r);
    r.rc = ARCCS_CANCEL;
    r.func = XPORT_CANCEL;
    ArcXPortResponse* saved = pri->out_resp;
    pri->out_resp = &r;
    rc = ArcXPORTP_ServerResponseSend(pri, 0);
    pri->out_resp = saved;
  } else if (ack.func != XPORT_ACK) {
    ArcCS_Cancel(srvr);
    rc = ARCCS_FAILED;
  }
  ArcXDR_Free(ArcXPORTP_XDRRequest, &ack);
  return rc;
}

// The served record: a local server over the archive's DIRECTORY, in server mode.
// The code page of the archive's stored text: CODEPAGE of its system record (819 when it
// names none), which the database itself does not report.
uint32_t code_page = 819;
// The code-page engine of the process (XQLOCPATH, else the installation's locale directory).
ArcIconvStartupHandle engine = nullptr;

uint32_t ArchiveCodePage(const std::string& dir) {
  std::ifstream in(dir + "/table/system.tbl", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  char value[32] = "";
  ArcPROF_BufferGetPrivateProfileString("SYSTEM", "CODEPAGE", "819", value, sizeof value,
                                        ss.str().c_str());
  const long cp = std::strtol(value, nullptr, 10);
  return cp > 0 ? static_cast<uint32_t>(cp) : 819;
}

ArcServer* NewRecord(const std::string& cfg) {
  auto* s = static_cast<ArcServer*>(std::calloc(1, sizeof(ArcServer)));
  std::strcpy(s->name, "archive");
  std::strcpy(s->instance_name, "archive");
  s->con_info.type = ARC_CONNECT_LOCAL;
  s->con_info.flags1 = SRVR_FLAGS_SERVER_MODE;
  s->con_info.u.local.uid = geteuid();
  s->con_info.u.local.gid = getegid();
  s->con_info.u.local.xq_cfg = strdup(cfg.c_str());
  s->os_srvr.cp = code_page;
  s->iconv_startup_hndl = engine;
  s->os_clnt.cp = s->os_srvr.cp;
  // The local archive's features, as a local logon reports them (group and image notes
  // among them): in server mode the request layer leaves the word as the record holds it,
  // and the logon and support answers pass it on to the client.
  s->support = 0x620;
  return s;
}

void Serve(int fd, std::string cfg) {
  // Every response record ends in a short block that the client waits for: without
  // TCP_NODELAY each would wait out the peer's delayed acknowledgement.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Worker w;
  w.srvr = NewRecord(cfg);
  ArcServer* srvr = w.srvr;
  if (ArcXPORT_ServerInit(srvr, 1, fd) != ARCCS_OKAY) {
    close(fd);
  } else {
    ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
    // A client numbers its records from 1: the first one read here is the one after 0.
    ArcXportXDR* ids = ArcXPORTP_State(pri->xdrs);
    ids->in_id = 0;
    ids->out_id = 0;
    for (bool close_it = false; !close_it;) {
      if (ArcXPORT_ServerRequestGet(srvr) != ARCCS_OKAY) break;
      ArcXPortRequest& req = pri->req;
      const ArcXportXDR* x = ArcXPORTP_State(pri->xdrs);
      std::string key;
      if (const ArcServer* wire = req.arc_srvr; wire != nullptr) {
        srvr->os_clnt.os = wire->os_clnt.os;
        srvr->clnt_flags = wire->clnt_flags;
        srvr->msg_info = wire->msg_info;
        srvr->con_info.flags1 = SRVR_FLAGS_SERVER_MODE | (wire->con_info.flags1 & kLevels1);
        srvr->con_info.flags2 = wire->con_info.flags2 & kLevels2;
        if (x->mod_2219 != 0) key = Key(wire->srvr_id);
      }
      // The identity comes from this program's own record of the logon, never the wire.
      FreeSecId(srvr->sec_id);
      srvr->sec_id = nullptr;
      if (Issued(key)) {
        const std::lock_guard lock(sessions_mutex);
        if (auto it = sessions.find(key); it != sessions.end()) {
          srvr->sec_id = static_cast<ArcSecId*>(std::malloc(sizeof(ArcSecId)));
          *srvr->sec_id = CopySecId(it->second);
        }
      }
      const int32_t ign = !ArcXPORTP_NeedsNoLogon(req.func) && srvr->sec_id == nullptr ? 1 : 0;
      const ArcXPortFunc func = req.func;
      int32_t done = 0;
      ArcCS rc = ARCCS_OKAY;
      {
        std::unique_lock lock(archive_mutex, std::defer_lock);
        if (func != XPORT_VERSION && func != XPORT_ACK) {
          lock.lock();
          // The served record holds the archive's system record, as a local logon's does: its
          // user-id and password rules (case, minimum length) apply to every request, not to
          // the logon alone. Read afresh, so that a system update counts at once.
          ArcCS_SystemFree(srvr->system);
          srvr->system = nullptr;
          ArcCS_SystemGetInfo(srvr, &srvr->system);
        }
        rc = ArcXPORT_ServerRequestProcess(srvr, &w, ign, ResponseWindow, nullptr, SendResponse,
                                           &done);
      }
      const ArcXPortResponse& resp = pri->resp;
      {
        const std::lock_guard lock(sessions_mutex);
        if (func == XPORT_SERVER_LOGIN && (resp.rc == ARCCS_OKAY || resp.rc == ARCCS_PASSWD_CHNG) &&
            resp.parms.ServerLogin.sec_id != nullptr) {
          sessions[Key(resp.parms.ServerLogin.srvr_id)] = CopySecId(*resp.parms.ServerLogin.sec_id);
        } else if (func == XPORT_SERVER_LOGOFF && Issued(key)) {
          if (auto it = sessions.find(key); it != sessions.end()) {
            std::free(it->second.ids);
            sessions.erase(it);
          }
        } else if (srvr->sec_id != nullptr && Issued(key)) {
          // A request may have changed the session's ids (a group change of its user).
          if (auto it = sessions.find(key); it != sessions.end() && srvr->sec_id->ids != nullptr) {
            std::free(it->second.ids);
            it->second = CopySecId(*srvr->sec_id);
          }
        }
      }
      close_it = done != 0 || rc == ARCCS_CONNECT;
      ArcXPORT_ServerResponseFlags(srvr, close_it ? ARCXPORT_RESP_CLOSE : 0);
      if (ArcXPORT_ServerResponseSend(srvr) != ARCCS_OKAY) close_it = true;
      ArcXPORT_ServerResponseFlags(srvr, 0);
      ArcXPORT_RequestFree(srvr);
      ArcXPORT_ResponseFree(srvr);
    }
    {
      const std::lock_guard lock(conns_mutex);
      conns.erase(fd);
    }
    ArcXPORT_ServerThreadTerm(srvr, 1, 1, 0);
  }
  FreeSecId(srvr->sec_id);
  ArcCS_SystemFree(srvr->system);
  std::free(srvr->con_info.u.local.xq_cfg);
  std::free(srvr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vekserve PORT ARCHIVE_DIRECTORY\n");
    return 2;
  }
  const long port = std::strtol(argv[1], nullptr, 10);
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "vekserve: bad port %s\n", argv[1]);
    return 2;
  }
  code_page = ArchiveCodePage(argv[2]);
  if (ArcICONV_Startup(&engine, nullptr) != ARCICONV_OKAY || engine == nullptr) {
    std::fprintf(stderr, "vekserve: the code-page engine does not start\n");
    return 1;
  }
  const std::string cfg = std::string("[@SRV@_archive]\nDIRECTORY=") + argv[2] + "\n";

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(lfd, 64) != 0 || getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("vekserve");
    return 1;
  }
  std::printf("listening 127.0.0.1:%u\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  bool stopping = false;
  std::mutex stop_mutex;
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop, &sig);
    {
      const std::lock_guard lock(stop_mutex);
      stopping = true;
    }
    shutdown(lfd, SHUT_RDWR);
    const std::lock_guard lock(conns_mutex);
    for (int fd : conns) shutdown(fd, SHUT_RDWR);
  });

  std::vector<std::thread> workers;
  for (;;) {
    const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    {
      const std::lock_guard lock(stop_mutex);
      if (stopping) {
        if (fd >= 0) close(fd);
        break;
      }
    }
    if (fd < 0) continue;
    {
      const std::lock_guard lock(conns_mutex);
      conns.insert(fd);
    }
    workers.emplace_back(Serve, fd, cfg);
  }
  stopper.join();
  for (std::thread& t : workers) t.join();
  close(lfd);
  for (auto& [key, sec] : sessions) std::free(sec.ids);
  ArcICONV_Shutdown(engine);
  return 0;
}
