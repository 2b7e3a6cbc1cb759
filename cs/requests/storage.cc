// Storage node and storage set requests: their administration, a set read with one object
// server per node host, the choice of the primary and secondary node for storing or
// retrieving, and the description of a node for audit messages.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "admin_internal.h"
#include "arccs.h"
#include "arcdb.h"
#include "arcos.h"
#include "arcpriv.h"
#include "arcprof.h"
#include "arcxport_client.h"
#include "server_flags.h"
#include "storage_internal.h"

namespace vek::requests {
namespace {

// The same mask guards the change requests and the visibility of node passwords, so a different
// value here moves both permissions at once.
constexpr ArcUsrAdmin kStorageAdmin = 0x14;
// With this bit in the flags1 of the server that is asked, ArcCS_StorageSetGetInfo returns the set
// without running NodeServers on it.
constexpr ArcConnectFlags1 kNoNodeServers = 0x01000000;
// What a node server takes over from the requesting server.
constexpr ArcConnectFlags1 kNodeFlags1 = 0x00100000 | 0x10000000 | 0x40000000;
// Bits of the requesting server's flags2 outside this mask are dropped for a node server, because
// NodeServers assigns the masked value instead of adding to what is there.
constexpr ArcConnectFlags2 kNodeFlags2 = 0x1 | 0x4 | 0x40 | 0x100 | 0x200 | 0x10000;

// Node passwords go only to a storage administrator.
void HidePasswords(ArcServer* srvr, ArcStorageSet* sset) {
  if (HasAdmin(srvr, kStorageAdmin)) return;
  for (ArcIndex i = 0; i < sset->node_num; ++i) {
    // The whole field is wiped, not just the text up to its terminator. Unlike a plain memset,
    // explicit_bzero is not optimized away.
    explicit_bzero(sset->nodes[i].passwd, sizeof sset->nodes[i].passwd);
  }
}

// Copies at most size - 1 bytes and always terminates: with size 4, "abcdef" becomes "abc". The
// size must be at least 1, since size - 1 would wrap around for 0, and src must not be null.
void CopyText(char* dst, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Fits the calloc'ed records of NewNodeServer and CopyServer. The connection type must already be
// set, because it decides whether the local part of the union, with its two owned texts, is there
// to be freed.
void FreeNodeServer(ArcServer* s) {
  // sec_id, system, lib_srvr and the handlers are the requesting server's: borrowed.
  if (IsLocal(s)) {
    std::free(s->con_info.u.local.xq_cfg);
    std::free(s->con_info.u.local.xq_name);
  }
  std::free(s);
}

// A new object server for `host` (the port already cut from the node's hostname).
ArcServer* NewNodeServer(ArcServer* req, const ArcStorageNode& node, const char* host, int port) {
  // Zeroed memory matters here: the fields not assigned below, such as the handlers and the
  // connection flags, stay null or 0 until NodeServers or a later connection sets them.
  auto* s = static_cast<ArcServer*>(std::calloc(1, sizeof(ArcServer)));
  if (s == nullptr) return nullptr;
  CopyText(s->name, sizeof s->name, host);
  CopyText(s->failed_srvr_name, sizeof s->failed_srvr_name, host);
  // Status bit 0x80 means that the node's description holds the instance name; otherwise the host
  // serves as the instance name too.
  CopyText(s->instance_name, sizeof s->instance_name, (node.status & 0x80) != 0 ? node.desc : host);
  s->msg_info = req->msg_info;
  s->os_clnt = req->os_clnt;
  s->os_srvr = req->os_srvr;
  std::memcpy(s->srvr_id, req->srvr_id, sizeof s->srvr_id);
  s->system = req->system;
  s->sec_id = req->sec_id;
  // The new record points back to the requesting server and borrows its system and security
  // records, so the requesting server has to outlive it.
  s->lib_srvr = req;
  std::memcpy(s->con_info.dll_name_buf, req->con_info.dll_name_buf,
              sizeof s->con_info.dll_name_buf);
  CopyText(s->con_info.u.net.hostname, sizeof s->con_info.u.net.hostname, host);
  // A local requester keeps its network settings in the nested net part, a remote one in the net
  // part of the union itself. Reading the wrong one would take unrelated bytes for a type and a
  // port.
  if (IsLocal(req)) {
    const ArcConnectType t = req->con_info.u.local.net.type;
    s->con_info.type = (t == ARC_CONNECT_TCPIP || t == ARC_CONNECT_OTHER) ? t : 0;
    // A negative port means the node named none. A node "hosta:1500" gets 1500, while plain
    // "hosta" gets the port of the requesting server.
    s->con_info.u.net.u.tcpip.port =
        port >= 0 ? static_cast<uint16_t>(port) : req->con_info.u.local.net.u.tcpip.port;
  } else {
    s->con_info.type = req->con_info.type;
    s->con_info.u.net.u.tcpip.port =
        port >= 0 ? static_cast<uint16_t>(port) : req->con_info.u.net.u.tcpip.port;
  }
  return s;
}

// Gives every node of `sset` its object server.
ArcCS NodeServers(ArcServer* req, ArcStorageSet* sset, ArcSSetServerFunc func) {
  // Runs in node order, since a later node may take over the server of an earlier one. On a memory
  // failure the servers made so far stay in the set, and the caller has to free it with
  // ArcCS_StorageSetFree.
  for (ArcIndex i = 0; i < sset->node_num; ++i) {
    ArcStorageNode& node = sset->nodes[i];
    node.srvr = nullptr;
    // A node with status bit 0x1 gets no server and keeps a null srvr. StoreNode and NodeLog treat
    // these nodes as a case of their own.
    if ((node.status & 0x1) != 0) continue;
    bool shared = false;
    // Two nodes can end up with the same pointer here. That is why ArcCS_StorageSetFree remembers
    // what it has freed and CopyStorageSet looks for a copy already made.
    for (ArcIndex j = 0; j < i && !shared; ++j) {
      const ArcStorageNode& earlier = sset->nodes[j];
      if (earlier.srvr != nullptr && ArcOS_stricmp(earlier.hostname, node.hostname) == 0) {
        node.srvr = earlier.srvr;
        shared = true;
      }
    }
    if (shared) continue;
    int port = -1;
    // The port is cut out of the set's own record: "hosta:1500" leaves "hosta" in node.hostname
    // and 1500 in port. The callback below and whoever receives the set see the bare host.
    if (char* colon = std::strrchr(node.hostname, ':')) {
      port = std::atoi(colon + 1);
      *colon = '\0';
    }
    ArcServer* s = NewNodeServer(req, node, node.hostname, port);
    if (s == nullptr) return ARCCS_MEMORY;
    // The callback may supply a server of its own for the host. It is called before the connection
    // flags are filled in, so it sees them as 0.
    void* own = func != nullptr ? func(req->pri_cb, node.hostname, &s->con_info,
                                       static_cast<int32_t>(node.status & 0x80))
                                : nullptr;
    // The supplied server replaces the one just built, which no node refers to yet and which can
    // therefore be freed at once.
    if (own != nullptr) {
      FreeNodeServer(s);
      auto* session = static_cast<ArcServer*>(own);
      // Never freed with the set.
      SetFlags1(session, SRVR_FLAGS_SHARED_NODE_SERVER);
      node.srvr = session;
      continue;
    }
    // A plain assignment, so anything stored in these flags earlier is lost. Only the bits in
    // kNodeFlags1 come from the requesting server; the first two are set for each node server
    // built here.
    s->con_info.flags1 =
        SRVR_FLAGS_CLOSE_AFTER_REQUEST | SRVR_FLAGS_MSGLOG_HELD | (LoadFlags1(req) & kNodeFlags1);
    s->con_info.flags2 = req->con_info.flags2 & kNodeFlags2;
    // The client id, uid and gid sit in the local part of the union, so they are copied only when
    // both records use that part.
    if (IsLocal(s) && IsLocal(req)) {
      std::memcpy(s->con_info.u.local.clnt_id, req->con_info.u.local.clnt_id,
                  sizeof s->con_info.u.local.clnt_id);
      s->con_info.u.local.uid = req->con_info.u.local.uid;
      s->con_info.u.local.gid = req->con_info.u.local.gid;
    }
    node.srvr = s;
  }
  return ARCCS_OKAY;
}

// Each letter gives the type of the argument after it and 'V' ends the list, so a letter and its
// value must be changed together. The line comes from the caller's __LINE__, which makes the
// message point to the operation and not to this helper.
void NodeAudit(ArcServer* srvr, int32_t row, const ArcStorageNode* n, ArcSid sid, int line) {
  ArcCS_Msg(srvr, row, 'S', n->name, 'S', n->hostname, 'N', static_cast<int>(n->nid), 'I', sid, 'S',
            "vekcs", 'I', line, 'V');
}

void SetAudit(ArcServer* srvr, int32_t row, const ArcStorageSet* s, int line) {
  ArcCS_Msg(srvr, row, 'S', s->name, 'I', s->sid, 'S', "vekcs", 'I', line, 'V');
}

// One change request (see AdminRequest), for a storage administrator.
template <typename Net, typename Local, typename Audit>
ArcCS Change(ArcServer* srvr, ArcXPortFunc func, Net&& net, Local&& local, Audit&& audit) {
  // The permission test is handed over as a function next to the three steps: net fills the
  // transport arguments, local does the database work and audit writes the message. The callers'
  // lambdas capture their parameters by reference, so they must not be kept beyond this call.
  return vek::requests::AdminRequest(
      srvr, func, [srvr] { return HasAdmin(srvr, kStorageAdmin); }, std::forward<Net>(net),
      std::forward<Local>(local), std::forward<Audit>(audit));
}

// Bit 0x2 is required together with at least one of 0x4 and 0x10. Status 0x06 or 0x12 passes,
// while 0x02 and 0x14 do not.
bool Eligible(const ArcStorageNode& n) { return (n.status & 0x2) != 0 && (n.status & 0x14) != 0; }

// The host named by VEK_LOCAL_SRVR of section CFG of the server's configuration.
std::string LocalServerHost(ArcServer* srvr) {
  // Stays empty when no configuration is found or the key is absent, and StoreNode takes an empty
  // result as no local host known.
  char value[256] = "";
  if (IsLocal(srvr)) {
    ArcPROF_BufferGetPrivateProfileString("CFG", "VEK_LOCAL_SRVR", "", value, sizeof value,
                                          srvr->con_info.u.local.xq_cfg);
    return value;
  }
  // A remote record has no configuration of its own, so the instance is looked up by name. Only if
  // that yields a local connection is there a configuration to read, and its two texts are then
  // freed here.
  ArcConnectInfo info{};
  if (ArcPRIV_GetServerConnectionInfo(srvr->instance_name, 1, &info) == ARCCS_OKAY &&
      info.type == ARC_CONNECT_LOCAL) {
    ArcPROF_BufferGetPrivateProfileString("CFG", "VEK_LOCAL_SRVR", "", value, sizeof value,
                                          info.u.local.xq_cfg);
    std::free(info.u.local.xq_cfg);
    std::free(info.u.local.xq_name);
  }
  return value;
}

// Picks the node to store on among the eligible ones. Type 'F' takes the first; type 'L' tries, in
// this order, a node with a local server, one on the configured local host, one with status bit
// 0x1, and then the first. With statuses 0x06 and 0x07, both without a local server or matching
// host, 'F' gives the first node and 'L' the second. Null alone means that no node is eligible;
// unknown_type marks a set of another type.
ArcStorageNode* StoreNode(ArcServer* srvr, ArcStorageSet* sset, bool* unknown_type) {
  auto first = [&](auto&& pred) -> ArcStorageNode* {
    for (ArcIndex i = 0; i < sset->node_num; ++i) {
      if (Eligible(sset->nodes[i]) && pred(sset->nodes[i])) return &sset->nodes[i];
    }
    return nullptr;
  };
  auto any = [](const ArcStorageNode&) { return true; };
  if (sset->type == 'F') return first(any);
  if (sset->type != 'L') {
    *unknown_type = true;
    return nullptr;
  }
  if (ArcStorageNode* n =
          first([](const ArcStorageNode& n) { return n.srvr != nullptr && IsLocal(n.srvr); })) {
    return n;
  }
  // Looked up only after the first pass has failed, as it may read a configuration. Without a
  // server there is no host to compare and this pass is skipped.
  const std::string local_host = srvr != nullptr ? LocalServerHost(srvr) : "";
  if (!local_host.empty()) {
    if (ArcStorageNode* n = first([&](const ArcStorageNode& n) {
          return (n.srvr == nullptr || !IsLocal(n.srvr)) &&
                 ArcOS_stricmp(n.hostname, local_host.c_str()) == 0;
        })) {
      return n;
    }
  }
  // NodeServers leaves these nodes without a server, so the first pass cannot find them and they
  // need this one.
  if (ArcStorageNode* n = first([](const ArcStorageNode& n) { return (n.status & 0x1) != 0; })) {
    return n;
  }
  return first(any);
}

// Returns a pointer into the set's own array, valid no longer than the set. The first match wins.
ArcStorageNode* NodeById(ArcStorageSet* sset, ArcNid nid) {
  for (ArcIndex i = 0; i < sset->node_num; ++i) {
    if (sset->nodes[i].nid == nid) return &sset->nodes[i];
  }
  return nullptr;
}

// The masked bits must equal want exactly, zeros included. With mask 0xC and want 0x8, status 0x0A
// matches but 0x0E does not, since 0x0E & 0xC is 0xC.
ArcStorageNode* NodeByStatus(ArcStorageSet* sset, ArcNodeStatus mask, ArcNodeStatus want) {
  for (ArcIndex i = 0; i < sset->node_num; ++i) {
    if ((sset->nodes[i].status & mask) == want) return &sset->nodes[i];
  }
  return nullptr;
}

}  // namespace

// One label is chosen even if several mask bits are set: cache first, then external cache, primary
// and secondary. A mask of 0x3 thus gives "-CACHE-", not the primary node's name.
void NodeLog(ArcServer* srvr, const ArcStorageNode* pri, const ArcStorageNode* sec,
             ArcSMMask sm_mask, ArcStorageLog* slog) {
  *slog = ArcStorageLog{};
  CopyText(slog->srvr_name, sizeof slog->srvr_name, "-LOCAL-");
  // Leaves "-LOCAL-" in place for a missing node and for one with status bit 0x1.
  auto host_of = [&](const ArcStorageNode* n) {
    if (n != nullptr && (n->status & 0x1) == 0) {
      CopyText(slog->srvr_name, sizeof slog->srvr_name, n->hostname);
    }
  };
  if ((sm_mask & 0x1) != 0 || (sm_mask & 0x10) != 0) {
    CopyText(slog->name, sizeof slog->name, (sm_mask & 0x1) != 0 ? "-CACHE-" : "-EXTERNAL CACHE-");
    // A cache belongs to the server that handled the object: the primary node's host if that node
    // has one, else this server's own name when it is running as a node server, else "-LOCAL-".
    if (pri != nullptr && (pri->status & 0x1) == 0) {
      host_of(pri);
    } else if (srvr != nullptr && (LoadFlags1(srvr) & SRVR_FLAGS_NODE_SERVER) != 0) {
      CopyText(slog->srvr_name, sizeof slog->srvr_name, srvr->name);
    }
    slog->nid = pri != nullptr ? pri->nid : 0;
    return;
  }
  // The primary bit decides before the secondary one, whether or not the node was passed. A mask
  // of 0x6 with a null pri therefore ends in "-UNKNOWN-" even if sec is given.
  const ArcStorageNode* n = (sm_mask & 0x2) != 0 ? pri : (sm_mask & 0x4) != 0 ? sec : nullptr;
  if (n != nullptr) {
    CopyText(slog->name, sizeof slog->name, n->name);
    slog->nid = n->nid;
    host_of(n);
    return;
  }
  CopyText(slog->name, sizeof slog->name, "-UNKNOWN-");
  slog->nid = pri != nullptr ? pri->nid : 0;
  host_of(pri);
}

namespace {

// Null comes back both for a null source and when memory runs out, so the caller has to compare
// with the source to tell the two apart.
char* DupText(const char* s) { return s != nullptr ? ::strdup(s) : nullptr; }

// The subsystems of a local server record: a copy holds them all and never starts or stops
// one itself (its handles are the source's; its outermost exit would close them).
constexpr ArcConnectFlags1 kSubsystemsStarted =
    SRVR_FLAGS_DB_STARTED | SRVR_FLAGS_MSGLOG_STARTED | SRVR_FLAGS_SM_STARTED;
constexpr ArcConnectFlags1 kSubsystemsHeld =
    SRVR_FLAGS_DB_HELD | SRVR_FLAGS_MSGLOG_HELD | SRVR_FLAGS_SM_HELD;

// A server record of its own for one node of a copied set, field by field.
ArcServer* CopyServer(const ArcServer* src, ArcConnectFlags1 clear) {
  auto* s = static_cast<ArcServer*>(std::calloc(1, sizeof(ArcServer)));
  if (s == nullptr) return nullptr;
  // Texts, plain values, borrowed pointers and callbacks: the same as the source's.
  std::memcpy(s->name, src->name, sizeof s->name);
  std::memcpy(s->instance_name, src->instance_name, sizeof s->instance_name);
  s->clnt_flags = src->clnt_flags;
  s->os_clnt = src->os_clnt;
  s->os_srvr = src->os_srvr;
  s->msg_info = src->msg_info;
  s->msg_hndlr = src->msg_hndlr;
  s->system = src->system;
  s->sec_id = src->sec_id;
  s->lib_srvr = src->lib_srvr;
  s->pri_cb = src->pri_cb;
  s->msg_func = src->msg_func;
  s->pri_msg_cb = src->pri_msg_cb;
  std::memcpy(s->failed_srvr_name, src->failed_srvr_name, sizeof s->failed_srvr_name);
  std::memcpy(s->srvr_msg, src->srvr_msg, sizeof s->srvr_msg);
  s->support = src->support;
  std::memcpy(s->srvr_id, src->srvr_id, sizeof s->srvr_id);
  s->iconv_startup_hndl = src->iconv_startup_hndl;
  // The user without its password; the migration servers, groups and printers are lists
  // the source frees: an object store needs none of them.
  s->user = src->user;
  explicit_bzero(s->user.passwd, sizeof s->user.passwd);
  s->migr_srvr = nullptr;
  s->grp_list = nullptr;
  s->prt_list = nullptr;
  // No operation of the copy is in progress.
  s->cur_srvr = nullptr;

  ArcConnectInfo& ci = s->con_info;
  const ArcConnectInfo& from = src->con_info;
  std::memcpy(ci.dll_name_buf, from.dll_name_buf, sizeof ci.dll_name_buf);
  // The bits in clear are removed before the branches below add theirs, so clear cannot keep out
  // the held bits or SRVR_FLAGS_CLOSE_AFTER_REQUEST.
  ci.flags1 = (vek::requests::LoadFlags1(const_cast<ArcServer*>(src)) & ~clear) &
              ~(SRVR_FLAGS_SHARED_NODE_SERVER | SRVR_FLAGS_CANCEL_DELIVERY);
  ci.flags2 = from.flags2;
  ci.type = from.type;
  if (ci.type == ARC_CONNECT_LOCAL) {
    ArcConnectLocal& l = ci.u.local;
    const ArcConnectLocal& fl = from.u.local;
    l.xq_name = DupText(fl.xq_name);
    l.xq_cfg = DupText(fl.xq_cfg);
    // A null copy is an error only where the source had a text. The type is already set at this
    // point, so FreeNodeServer also frees whichever of the two texts was copied.
    if ((fl.xq_name != nullptr && l.xq_name == nullptr) ||
        (fl.xq_cfg != nullptr && l.xq_cfg == nullptr)) {
      FreeNodeServer(s);
      return nullptr;
    }
    std::memcpy(l.clnt_id, fl.clnt_id, sizeof l.clnt_id);
    // Inside the source's request: the copy's entries and exits are nested ones.
    l.cnt = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(fl.cnt)).load();
    l.umask = fl.umask;
    l.uid = fl.uid;
    l.gid = fl.gid;
    // These handles are shared with the source, not duplicated, so the source must keep its
    // subsystems running while the copy is in use.
    l.pri_db = fl.pri_db;
    l.pri_sm = fl.pri_sm;
    l.pri_sm2 = fl.pri_sm2;
    // Swaps the started bits for the held ones, whatever the source had: a source with just
    // SRVR_FLAGS_DB_STARTED yields a copy with all three held bits and no started bit.
    ci.flags1 = (ci.flags1 & ~kSubsystemsStarted) | kSubsystemsHeld;
    // The listening side is the serving process's; the library name is bound anew.
    l.net.type = fl.net.type;
    l.net.dll_name = nullptr;
    l.net.pri_srvr = nullptr;
    l.net.u = fl.net.u;
    l.local_msg_hndlr = fl.local_msg_hndlr;
  } else {
    ArcConnectNetwork& n = ci.u.net;
    const ArcConnectNetwork& fn = from.u.net;
    std::memcpy(n.hostname, fn.hostname, sizeof n.hostname);
    // The connection, its stream and its mutex are the source's: the copy opens its own
    // and, as it is freed without a logoff, closes it after each request.
    n.dll_name = nullptr;
    n.active = 0;
    n.pri_clnt = nullptr;
    n.cancel_mutex = nullptr;
    n.init = fn.init;
    n.u = fn.u;
    ci.flags1 |= SRVR_FLAGS_CLOSE_AFTER_REQUEST;
  }
  return s;
}

}  // namespace

// Works in two passes over the nodes: the first copies the records without their servers, the
// second gives them servers of their own. The remaining fields of the set are carried over by
// plain assignment.
ArcStorageSet* CopyStorageSet(const ArcStorageSet* src, ArcConnectFlags1 clear) {
  if (src == nullptr) return nullptr;
  auto* set = static_cast<ArcStorageSet*>(std::calloc(1, sizeof(ArcStorageSet)));
  if (set == nullptr) return nullptr;
  *set = *src;
  // After the assignment the copy still points at the source's node array. Array and count are
  // reset together, and the count is set again only once the new array exists.
  set->nodes = nullptr;
  set->node_num = 0;
  if (src->node_num == 0 || src->nodes == nullptr) return set;
  set->nodes = static_cast<ArcStorageNode*>(std::calloc(src->node_num, sizeof(ArcStorageNode)));
  if (set->nodes == nullptr) {
    std::free(set);
    return nullptr;
  }
  set->node_num = src->node_num;
  for (ArcIndex i = 0; i < src->node_num; ++i) {
    set->nodes[i] = src->nodes[i];
    // Cleared for the whole array before the first server is copied. If CopyServer fails halfway,
    // freeing the copy would otherwise free the source's servers through the nodes not yet
    // reached.
    set->nodes[i].srvr = nullptr;
  }
  for (ArcIndex i = 0; i < src->node_num; ++i) {
    ArcServer* from = src->nodes[i].srvr;
    if (from == nullptr) continue;
    ArcServer* copy = nullptr;
    // Keeps the sharing of the source. If nodes 0 and 2 have the same server, node 2 finds it at j
    // = 0 and takes the copy already made for node 0.
    for (ArcIndex j = 0; j < i && copy == nullptr; ++j) {
      if (src->nodes[j].srvr == from) copy = set->nodes[j].srvr;
    }
    if (copy == nullptr) copy = CopyServer(from, clear);
    if (copy == nullptr) {
      FreeStorageSetCopy(set);
      return nullptr;
    }
    set->nodes[i].srvr = copy;
  }
  return set;
}

void FreeStorageSetCopy(ArcStorageSet* copy) {
  if (copy == nullptr) return;
  for (ArcIndex i = 0; i < copy->node_num && copy->nodes != nullptr; ++i) {
    // Has to come before ArcCS_StorageSetFree, after which the node array is gone.
    explicit_bzero(copy->nodes[i].passwd, sizeof copy->nodes[i].passwd);
  }
  ArcCS_StorageSetFree(copy);
}

}  // namespace vek::requests

using vek::requests::Change;
using vek::requests::IsLocal;
using vek::requests::NodeAudit;
using vek::requests::SetAudit;

ArcCS ArcCS_StorageNodeAdd(ArcServer* srvr, ArcStorageNode* snode, ArcSid sid) {
  if (srvr == nullptr || snode == nullptr) return ARCCS_LOGIC_ERROR;
  return Change(
      srvr, XPORT_SNODE_ADD,
      [&](ArcXPortClientArgs& a) {
        a.parms.SNodeAdd = {snode, sid};
      },
      [&] {
        // The new id goes into the caller's record, where both the insert and the audit message
        // read it. The insert is skipped if no id could be had.
        ArcCS rc = ArcDB_GetNextNid(srvr, &snode->nid);
        vek::requests::Stamp(srvr, snode->upd_userid, &snode->upd_date);
        return rc == ARCCS_OKAY ? ArcDB_StorageNodeAdd(srvr, sid, snode) : rc;
      },
      [&] { NodeAudit(srvr, 75, snode, sid, __LINE__); });
}

// On the local path the node is found by sid and snode->nid alone; its name and hostname serve the
// audit message, so the caller should have filled them in as well.
ArcCS ArcCS_StorageNodeDelete(ArcServer* srvr, ArcStorageNode* snode, ArcSid sid) {
  if (srvr == nullptr || snode == nullptr) return ARCCS_LOGIC_ERROR;
  return Change(
      srvr, XPORT_SNODE_DELETE,
      [&](ArcXPortClientArgs& a) {
        a.parms.SNodeDelete = {snode, sid};
      },
      [&] { return ArcDB_StorageNodeDelete(srvr, sid, snode->nid); },
      [&] { NodeAudit(srvr, 76, snode, sid, __LINE__); });
}

ArcCS ArcCS_StorageNodeUpdate(ArcServer* srvr, ArcStorageNode* snode, ArcSid sid) {
  if (srvr == nullptr || snode == nullptr) return ARCCS_LOGIC_ERROR;
  return Change(
      srvr, XPORT_SNODE_UPDATE,
      [&](ArcXPortClientArgs& a) {
        a.parms.SNodeUpdate = {snode, sid};
      },
      [&] { return ArcDB_StorageNodeUpdate(srvr, sid, snode); },
      [&] { NodeAudit(srvr, 77, snode, sid, __LINE__); });
}

ArcCS ArcCS_StorageSetAdd(ArcServer* srvr, ArcStorageSet* sset) {
  if (srvr == nullptr || sset == nullptr) return ARCCS_LOGIC_ERROR;
  return Change(
      srvr, XPORT_SSET_ADD, [&](ArcXPortClientArgs& a) { a.parms.SSetAdd.sset = sset; },
      [&] {
        // As for a node, the new id is written into the caller's record before the insert, which
        // is skipped on failure.
        ArcCS rc = ArcDB_GetNextSid(srvr, &sset->sid);
        vek::requests::Stamp(srvr, sset->upd_userid, &sset->upd_date);
        return rc == ARCCS_OKAY ? ArcDB_StorageSetAdd(srvr, sset) : rc;
      },
      [&] { SetAudit(srvr, 78, sset, __LINE__); });
}

ArcCS ArcCS_StorageSetDelete(ArcServer* srvr, ArcStorageSet* sset) {
  if (srvr == nullptr || sset == nullptr) return ARCCS_LOGIC_ERROR;
  return Change(
      srvr, XPORT_SSET_DELETE, [&](ArcXPortClientArgs& a) { a.parms.SSetDelete.sset = sset; },
      [&] {
        // The nodes go before the set they belong to, and node id 0 stands for all nodes of the
        // set. An error other than ARCCS_NOT_EXIST stops here and leaves the set record in place.
        ArcCS rc = ArcDB_StorageNodeDelete(srvr, sset->sid, 0);
        if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;  // a set without nodes
        return rc == ARCCS_OKAY ? ArcDB_StorageSetDelete(srvr, sset->sid) : rc;
      },
      [&] { SetAudit(srvr, 79, sset, __LINE__); });
}

ArcCS ArcCS_StorageSetUpdate(ArcServer* srvr, ArcStorageSet* sset) {
  if (srvr == nullptr || sset == nullptr) return ARCCS_LOGIC_ERROR;
  return Change(
      srvr, XPORT_SSET_UPDATE, [&](ArcXPortClientArgs& a) { a.parms.SSetUpdate.sset = sset; },
      [&] { return ArcDB_StorageSetUpdate(srvr, sset); },
      [&] { SetAudit(srvr, 80, sset, __LINE__); });
}

// Calls func once per storage set. On the local path the return value settles ownership: nonzero
// lets this function free the record, while 0 leaves it with the callback, which must then free it
// with ArcCS_StorageSetFree.
ArcCS ArcCS_StorageSetQuery(ArcServer* srvr, ArcStorageSetQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.cb = [func](void* pri, void* el) { return func(pri, static_cast<ArcStorageSet*>(el)); };
    rc = ArcXPORT_ClientRequest(srvr, XPORT_SSET_QUERY, args);
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;  // the end of the list
    return ArcCS_Shutdown(srvr, rc);
  }
  rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    auto* rec = static_cast<ArcStorageSet*>(std::calloc(1, sizeof(ArcStorageSet)));
    ArcCS work = rec == nullptr ? ARCCS_MEMORY : ArcDB_StorageSetQuery(srvr, rec);
    while (work == ARCCS_OKAY) {
      vek::requests::HidePasswords(srvr, rec);
      if (func(srvr->pri_cb, rec) != 0) ArcCS_StorageSetFree(rec);
      // A fresh record for each round, because the callback may have kept the previous one.
      rec = static_cast<ArcStorageSet*>(std::calloc(1, sizeof(ArcStorageSet)));
      work = rec == nullptr ? ARCCS_MEMORY : ArcDB_StorageSetQueryNext(srvr, rec);
    }
    // What is left is the record that the last, unsuccessful read was given, or null if memory ran
    // out; the callback has not seen it.
    ArcCS_StorageSetFree(rec);
    // ARCCS_NOT_EXIST is the normal end of the loop and becomes success. Other results,
    // ARCCS_MEMORY included, are passed through ArcDB_Term.
    rc = ArcDB_Term(srvr, work == ARCCS_NOT_EXIST ? ARCCS_OKAY : work);
  }
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_StorageSetGetInfo(ArcServer* srvr, ArcSid sid, ArcMigrServer* migr_srvr,
                              ArcSSetServerFunc func, ArcStorageSet** sset) {
  if (srvr == nullptr || sset == nullptr) return ARCCS_LOGIC_ERROR;
  *sset = nullptr;
  // With a migration server the set is read from that server, and its node servers are derived
  // from it too, not from srvr.
  ArcServer* s = migr_srvr != nullptr ? &migr_srvr->srvr : srvr;
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  ArcStorageSet* set = nullptr;
  if (IsLocal(s)) {
    set = static_cast<ArcStorageSet*>(std::calloc(1, sizeof(ArcStorageSet)));
    rc = set == nullptr ? ARCCS_MEMORY : ArcDB_Init(s);
    // ArcDB_Term wraps the read, so it runs after each successful ArcDB_Init even if the read
    // itself fails.
    if (rc == ARCCS_OKAY) rc = ArcDB_Term(s, ArcDB_StorageSetGetInfo(s, sid, set));
    if (rc == ARCCS_OKAY) vek::requests::HidePasswords(s, set);
  } else {
    ArcXPortClientArgs args;
    void* result = nullptr;
    args.parms.SSetGetInfo.sid = sid;
    args.result = &result;
    rc = ArcXPORT_ClientRequest(s, XPORT_SSET_GET_INFO, args);
    set = static_cast<ArcStorageSet*>(result);
  }
  // The remote and the local result meet here. Node servers are built on the requesting side in
  // both cases.
  if (rc == ARCCS_OKAY && set != nullptr &&
      (vek::requests::LoadFlags1(s) & vek::requests::kNoNodeServers) == 0) {
    rc = vek::requests::NodeServers(s, set, func);
  }
  rc = ArcCS_Shutdown(s, rc);
  // Tested after the shutdown, so that a failure there also frees the set with the node servers it
  // has been given. Success without a set is reported as ARCCS_FAILED.
  if (rc != ARCCS_OKAY || set == nullptr) {
    ArcCS_StorageSetFree(set);
    return rc == ARCCS_OKAY ? ARCCS_FAILED : rc;
  }
  set->migr_srvr = migr_srvr;
  ArcCS_CancelClear(srvr);
  *sset = set;
  return ARCCS_OKAY;
}

// When storing, the primary is chosen by StoreNode; otherwise by pri_nid, or by status if that is
// 0. For the secondary, a positive sec_nid names the node, 0 selects it by status, and a negative
// value follows the primary's own sec_nid. The results point into sset and must not outlive it.
ArcCS ArcCS_StorageSetGetNodes(ArcServer* srvr, ArcStorageSet* sset, ArcNid pri_nid, ArcNid sec_nid,
                               int32_t store, ArcStorageNode** snode_pri,
                               ArcStorageNode** snode_sec) {
  if (snode_pri == nullptr || snode_sec == nullptr) return ARCCS_LOGIC_ERROR;
  *snode_pri = nullptr;
  *snode_sec = nullptr;
  // An empty set is no error: the call succeeds with both results null, so callers have to test
  // the pointers as well as the return code.
  if (sset == nullptr || sset->node_num == 0 || sset->nodes == nullptr) return ARCCS_OKAY;
  ArcStorageNode* pri = nullptr;
  if (store != 0) {
    bool unknown_type = false;
    pri = vek::requests::StoreNode(srvr, sset, &unknown_type);
    if (unknown_type) return ARCCS_FAILED;
  } else {
    pri = pri_nid != 0 ? vek::requests::NodeById(sset, pri_nid)
                       : vek::requests::NodeByStatus(sset, 0xC, 0xC);
  }
  // A missing primary is an error only if the caller named one. Without an id the call succeeds
  // and both results stay null.
  if (pri == nullptr) return pri_nid != 0 ? ARCCS_NOT_EXIST : ARCCS_OKAY;
  *snode_pri = pri;
  // A node whose instance its description names never has a secondary of its own.
  if (sec_nid > 0 && (pri->status & 0x80) != 0) sec_nid = 0;
  ArcStorageNode* sec = nullptr;
  if (sec_nid >= 0) {
    sec = sec_nid != 0 ? vek::requests::NodeById(sset, sec_nid)
                       : vek::requests::NodeByStatus(sset, 0xC, 0x8);
    // On this return *snode_pri is already set while *snode_sec is still null.
    if (sec == nullptr && sec_nid != 0) return ARCCS_NOT_EXIST;
  } else if (pri->sec_nid != 0) {
    sec = vek::requests::NodeById(sset, pri->sec_nid);
    if (sec == nullptr) return ARCCS_NOT_EXIST;
  }
  *snode_sec = sec;
  return ARCCS_OKAY;
}

ArcCS ArcCS_StorageSetFree(ArcStorageSet* sset) {
  if (sset == nullptr) return ARCCS_OKAY;
  // Nodes may share a server, so each pointer is freed once. It is looked up here before its flags
  // are read, since reading them from a record already freed would be invalid.
  std::set<ArcServer*> freed;
  for (ArcIndex i = 0; i < sset->node_num && sset->nodes != nullptr; ++i) {
    ArcServer* s = sset->nodes[i].srvr;
    sset->nodes[i].srvr = nullptr;
    if (s == nullptr || freed.count(s) != 0) continue;
    freed.insert(s);
    // A server supplied by the callback of NodeServers carries this bit and stays alive; the set
    // merely lets go of it.
    if ((vek::requests::LoadFlags1(s) & SRVR_FLAGS_SHARED_NODE_SERVER) == 0) {
      vek::requests::FreeNodeServer(s);
    }
  }
  // Releases what the set points to, such as its nodes, but not the record itself. That is freed
  // next, so sset must come from the malloc family.
  ArcXDR_Free(ArcXDR_ArcStorageSet, sset);
  std::free(sset);
  return ARCCS_OKAY;
}
