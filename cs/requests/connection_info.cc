// A server's connection information from its section of the instance configuration: the
// road (local or network), host and port, compression and disconnect choices, the exits a
// local server calls, and the full protocol-level bits that the logon lowers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "arccfg.h"
#include "arccs.h"
#include "arcos.h"
#include "arcpriv.h"
#include "arcprof.h"

namespace {

constexpr ArcConnectFlags1 kAllLevels1 = 0x50100000;
constexpr ArcConnectFlags2 kAllLevels2 = 0x50345;
// The host that stands for this machine.
constexpr const char* kLocalHost = "localhost";

// Reads keys out of the loaded configuration text without owning it. The text has to stay
// allocated for as long as lookups are made, whoever holds the pointer by then.
struct Config {
  const char* text;
  char section[300];

  std::string Get(const char* sect, const char* key, const char* def) const {
    char buf[4096];
    ArcPROF_BufferGetPrivateProfileString(sect, key, def, buf, sizeof buf, text);
    return buf;
  }
  std::string Get(const char* key, const char* def) const { return Get(section, key, def); }
  // The default passes through the same text form as a configured value, so both are parsed alike.
  // Parsing is decimal and stops at the first other character: "12x" gives 12, while "yes" gives 0
  // and therefore counts as off in On.
  long Num(const char* key, long def) const {
    const std::string v = Get(key, std::to_string(def).c_str());
    return std::strtol(v.c_str(), nullptr, 10);
  }
  bool On(const char* key, long def) const { return Num(key, def) != 0; }
};

struct Flag1 {
  const char* key;
  ArcConnectFlags1 bit;
};
struct Flag2 {
  const char* key;
  ArcConnectFlags2 bit;
};

// The server keys of a local server, each switching one bit when non-zero.
constexpr Flag1 kServerFlags1[] = {
    {"SRVR_FLAGS_SECURITY_EXIT", SRVR_FLAGS_SECURITY_EXIT},
    {"SRVR_FLAGS_COM_DEBUG", SRVR_FLAGS_COM_DEBUG},
};
// The bits of this table go into flags2, including the constants whose names carry no 2; in flags1
// they would switch something else.
constexpr Flag2 kServerFlags2[] = {
    {"SRVR_FLAGS_FOLDER_APPLGRP_EXIT", SRVR_FLAGS2_FOLDER_EXIT},
    {"SRVR_FLAGS_DOCUMENT_EXIT", SRVR_FLAGS2_DOC_EXIT},
    {"SRVR_FLAGS_SQL_QUERY_EXIT", SRVR_FLAGS2_SQL_EXIT},
    {"SRVR_FLAGS_PREVIEW_EXIT", SRVR_FLAGS2_PREVIEW_EXIT},
    {"SRVR_FLAGS_STOP_SYSLOG_ENTRY", SRVR_FLAGS_STOP_SYSLOG_ENTRY},
    {"SRVR_FLAGS_IGNORE_PASSWD_MAX", SRVR_FLAGS_IGNORE_PASSWD_MAX},
    {"SRVR_FLAGS_ALLOW_UNIFIED_ZARN", SRVR_FLAGS_ALLOW_UNIFIED_ZARN},
};

// Takes over *text on success: the pointer moves into local.xq_cfg and the caller's becomes null.
// When the name cannot be copied, the text still belongs to the caller. The frees below need
// xq_name and xq_cfg to be null or heap blocks, which the caller ensures by zeroing a union that
// was not local before.
ArcCS LocalInfo(const char* name, const Config& cfg, char** text, ArcConnectInfo* ci) {
  ArcConnectLocal& local = ci->u.local;
  const std::string instance = cfg.Get("SRVR_INSTANCE", name);
  std::free(local.xq_name);
  local.xq_name = nullptr;
  // The instance ARCHIVE is represented by a null xq_name, so readers of the field have to expect
  // null.
  if (ArcOS_stricmp(instance.c_str(), "ARCHIVE") != 0) {
    local.xq_name = strdup(instance.c_str());
    if (local.xq_name == nullptr) return ARCCS_MEMORY;
  }
  std::free(local.xq_cfg);
  local.xq_cfg = *text;
  *text = nullptr;
  if (cfg.On("SRVR_FLAGS_DISCONNECT", 1)) ci->flags1 |= SRVR_FLAGS_DISCONNECT;
  for (const Flag1& f : kServerFlags1) {
    if (cfg.On(f.key, 0)) ci->flags1 |= f.bit;
  }
  for (const Flag2& f : kServerFlags2) {
    if (cfg.On(f.key, 0)) ci->flags2 |= f.bit;
  }
  long protocol = cfg.Num("PROTOCOL", 0);
  // A missing key reads as 0 and becomes TCP/IP. So does a value with nothing in its low 16 bits,
  // such as 65536, and so does 1.
  if ((protocol & 0xFFFF) == 0 || protocol == 1) protocol = ARC_CONNECT_TCPIP;
  if (protocol != ARC_CONNECT_TCPIP && protocol != ARC_CONNECT_OTHER) {
    // The configuration text goes again with the failure.
    std::free(local.xq_cfg);
    // Cleared because the next call on this record frees xq_cfg before replacing it. cfg.text
    // points to the same block, so no key may be read from here on.
    local.xq_cfg = nullptr;
    return ARCCS_FAILED;
  }
  local.net.type = static_cast<ArcConnectType>(protocol);
  local.net.u.tcpip.port = static_cast<uint16_t>(cfg.Num("PORT", 0));
  return ARCCS_OKAY;
}

// The compression bits are negative, so they are set when a key is off. With no keys present,
// COMPRESS and COMPRESS_MISC default to 1 and set nothing, whereas COMPRESS_DOCQ defaults to 0 and
// sets its bit.
void ClientKeys(const Config& cfg, ArcConnectInfo* ci) {
  if (!cfg.On("COMPRESS", 1)) ci->flags1 |= SRVR_FLAGS_NO_COMPRESS;
  if (!cfg.On("COMPRESS_MISC", 1)) ci->flags1 |= SRVR_FLAGS_NO_COMPRESS_MISC;
  if (!cfg.On("COMPRESS_DOCQ", 0)) ci->flags2 |= SRVR_FLAGS2_NO_COMPRESS_DOCQ;
  if (cfg.On("DISCONNECT", 0)) ci->flags1 |= SRVR_FLAGS_CLOSE_AFTER_REQUEST;
}

ArcCS NetworkInfo(const char* name, const Config& cfg, uint16_t kept_port, ArcConnectInfo* ci) {
  ArcConnectNetwork& net = ci->u.net;
  std::string host = cfg.Get("CFG", "VEK_SRVR", "");
  // The host comes from VEK_SRVR in section CFG, then HOST in the server's own section, then the
  // name itself: a server "PROD" with neither key is looked for on host "PROD".
  if (host.empty()) {
    host = cfg.Get("HOST", "");
    if (host.empty()) host = ArcOS_stricmp(name, "ARCHIVE") == 0 ? kLocalHost : name;
  }
  std::memset(net.hostname, 0, sizeof net.hostname);
  // strncpy writes no terminator when the host fills the space; the cleared last byte, which is
  // never copied to, supplies it.
  std::strncpy(net.hostname, host.c_str(), sizeof net.hostname - 1);
  net.dll_name = nullptr;
  net.active = 0;
  net.pri_clnt = nullptr;
  net.cancel_mutex = nullptr;
  net.init = 0;
  if (ci->type != ARC_CONNECT_TCPIP && ci->type != ARC_CONNECT_OTHER) return ARCCS_FAILED;
  // A port already in the record wins over the configured one; 0 means none was given.
  net.u.tcpip.port = kept_port != 0 ? kept_port : static_cast<uint16_t>(cfg.Num("PORT", 0));
  return ARCCS_OKAY;
}

}  // namespace

ArcCS ArcPRIV_GetServerConnectionInfo(const char* name, int32_t server, ArcConnectInfo* ci) {
  if (ci == nullptr) return ARCCS_LOGIC_ERROR;
  // The old type and port are read first, since the type is overwritten below and the union may be
  // zeroed.
  const bool was_local = ci->type == ARC_CONNECT_LOCAL;
  const uint16_t kept_port =
      ci->type == ARC_CONNECT_TCPIP || ci->type == ARC_CONNECT_OTHER ? ci->u.net.u.tcpip.port : 0;
  char* text = nullptr;
  const int cfg_rc = ArcCFG_InitEnvironment(name, &text);
  // A configuration that fails to load ends the call for a server only; a client goes on to the
  // lookups and their defaults.
  if (cfg_rc != 0 && server != 0) {
    ArcCS_Msg(nullptr, 127, 'I', cfg_rc, 'S', "vekpriv", 'I', __LINE__, 'V');
    return ARCCS_FAILED;
  }
  const char* server_name = name != nullptr && *name != '\0' ? name : "ARCHIVE";
  Config cfg{text, {}};
  ArcCFG_GetSectionName(server_name, cfg.section, sizeof cfg.section);

  long protocol = cfg.Num("PROTOCOL", 0);
  if ((protocol & 0xFFFF) == 0) protocol = ARC_CONNECT_TCPIP;
  ci->flags1 |= kAllLevels1;
  ci->flags2 |= kAllLevels2;
  // A server is local whatever PROTOCOL says. For a client the key decides, and a value equal to
  // ARC_CONNECT_LOCAL takes the local road as well.
  ci->type = server != 0 ? ARC_CONNECT_LOCAL : static_cast<ArcConnectType>(protocol);
  if (server == 0) ClientKeys(cfg, ci);
  // The union held the network member before: its bytes are no owned texts to replace.
  if (ci->type == ARC_CONNECT_LOCAL && !was_local) std::memset(&ci->u, 0, sizeof ci->u);

  ArcCS rc = ci->type == ARC_CONNECT_LOCAL ? LocalInfo(server_name, cfg, &text, ci)
                                           : NetworkInfo(server_name, cfg, kept_port, ci);
  // Null after LocalInfo has kept the text, which makes this a no-op; otherwise the text is
  // released here.
  std::free(text);
  return rc;
}

// Returns the server itself when the name is its own and the request is not remote, leaving
// con_info untouched. Otherwise it fills con_info with client settings and returns null; the
// lookup's result code is dropped, so null does not tell whether it succeeded.
void* ArcPRIV_SSetGetInfoFunc(void* pri, const char* name, ArcConnectInfo* con_info,
                              int32_t remote) {
  auto* srvr = static_cast<ArcServer*>(pri);
  if (srvr != nullptr && name != nullptr && remote == 0 && ArcOS_stricmp(srvr->name, name) == 0) {
    return srvr;
  }
  ArcPRIV_GetServerConnectionInfo(name, 0, con_info);
  return nullptr;
}

// Unlike ArcPRIV_SSetGetInfoFunc it never hands back an existing server, so even the server's own
// name is looked up as a client's.
void* ArcPRIV_SSetGetInfoFunc2(void*, const char* name, ArcConnectInfo* con_info, int32_t) {
  ArcPRIV_GetServerConnectionInfo(name, 0, con_info);
  return nullptr;
}
