// Logon: protocol-level negotiation and the logon request of a network server; the user
// check of a local server against the local archive database (user lookup, the stored
// one-way hash, password expiry, the user's security-id text); unified logon; and the
// server-support query.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "arccs.h"
#include "arccssm.h"
#include "arccsx.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcos.h"
#include "arcprof.h"
#include "arcsecurity.h"
#include "arcxport_client.h"
#include "logon_internal.h"
#include "server_flags.h"
#include "vekiconv.h"

namespace {

constexpr size_t kConvMax = 129;  // a converted password and its terminator
constexpr ArcIconvCP kHashPage = 819;

}  // namespace

namespace vek::requests {
namespace {

constexpr ArcConnectFlags1 kLevels1 = 0x50100000;
constexpr ArcConnectFlags2 kLevels2 = 0x50345;
constexpr size_t kSecIdsMax = 32767;  // the work buffer of the security-id text
constexpr size_t kPasswdMax = 8;      // without SRVR_FLAGS_IGNORE_PASSWD_MAX

struct Level {
  ArcXPortVersion level;
  ArcConnectFlags1 flags1;
  ArcConnectFlags2 flags2;
};
constexpr Level kFirstGroup[] = {
    {7112, 0x50100000, 0x50345}, {7110, 0x50100000, 0x10345}, {7100, 0x50100000, 0x345},
    {2219, 0x50100000, 0x145},   {2210, 0x50100000, 0x45},
};
constexpr Level k22014 = {22014, 0x50100000, 0x5};
constexpr Level k2209 = {2209, 0x50100000, 0x1};
constexpr Level k2208 = {2208, 0x50100000, 0};
constexpr Level k2207 = {2207, 0x10100000, 0};
constexpr Level k2114 = {2114, 0x00100000, 0};
constexpr Level k210 = {210, 0, 0};

// A text wiped before its memory goes back.
struct Secret {
  std::string s;
  ~Secret() { explicit_bzero(s.data(), s.size()); }
};

void Upper(std::string& s) {
  for (char& c : s) c = static_cast<char>(ArcOS_toupper(static_cast<unsigned char>(c)));
}

// The client's id text for the audit rows (empty in a client).
std::string ClientId(ArcServer* srvr) {
  char clnt_id[sizeof srvr->con_info.u.local.clnt_id] = "";
  uint32_t id = 0;
  int fd = -1;
  ArcXPORT_ServerClientInfo(srvr, &id, &fd, clnt_id);
  return clnt_id;
}

// "IN (uid, gid, ...)", or "= uid" for a user in no group. A user without an id (0) is in no
// group: the group query reads 0 as no user at all and would answer every group. A failed
// query fails the text: a list cut short would leave the user without some of its rights.
ArcCS CreateSecIds(ArcServer* srvr, ArcId uid, char** ids_ptr) {
  std::string ids = "IN (" + std::to_string(uid);
  bool any = false;
  if (uid != 0) {
    ArcGroup g{};
    ArcCS rc = ArcDB_GroupQuery(srvr, nullptr, nullptr, uid, &g);
    for (; rc == ARCCS_OKAY; rc = ArcDB_GroupQueryNext(srvr, &g)) {
      ids += ", " + std::to_string(g.gid);
      any = true;
      // A text beyond the work buffer would not fit any query condition either.
      if (ids.size() >= kSecIdsMax - 1) return ARCCS_MEMORY;
    }
    if (rc != ARCCS_NOT_EXIST) return rc;
  }
  ids = any ? ids + ")" : "= " + std::to_string(uid);
  *ids_ptr = strdup(ids.c_str());
  return *ids_ptr != nullptr ? ARCCS_OKAY : ARCCS_MEMORY;
}

bool PasswordExpired(const ArcSystem& sys, const ArcUser& user) {
  if (sys.passwd_exp < 0 && user.last_pw_chng != 0) return false;
  if (sys.passwd_exp == 0 || user.last_pw_chng == 0) return true;
  const ArcDateType until = ArcDate_DateAdd(user.last_pw_chng, sys.passwd_exp, 0, 0, 0, 0, 0, 'Z');
  return ArcDate_GetCurrent('Z') >= until;
}

}  // namespace

// The stored hash is compared whole: a stored value of another length (a salt alone, say)
// matches no password. Both texts are hashed and compared in code page 819, where crypt(3)
// reads them. ARCCS_PERMISSIONS for a mismatch, ARCCS_CONVERTER when a text does not
// convert.
ArcCS CheckHash(ArcServer* srvr, const char* given, const char* stored) {
  char given_819[kConvMax];
  char stored_819[kConvMax];
  ArcCS rc = ArcCSP_ConvertPasswd(srvr, 0, given, stored, given_819, stored_819);
  if (rc == ARCCS_OKAY) {
    char result[16] = {};
    ArcOS_crypt(given_819, stored_819, result);
    const size_t n = std::strlen(stored_819);
    const bool ok = n == 13 && std::strlen(result) == n && std::memcmp(result, stored_819, n) == 0;
    rc = ok ? ARCCS_OKAY : ARCCS_PERMISSIONS;
    explicit_bzero(result, sizeof result);
  }
  explicit_bzero(given_819, sizeof given_819);
  explicit_bzero(stored_819, sizeof stored_819);
  return rc;
}

namespace {

ArcCS LocalLogin(ArcServer* srvr, const char* userid_in, const char* passwd_in, char** migr) {
  std::strncpy(srvr->msg_info.userid, userid_in, sizeof srvr->msg_info.userid - 1);
  if (srvr->msg_info.log_id == 0) srvr->msg_info.log_id = ArcOS_GetProcessID();
  std::memset(srvr->msg_info.acct_info, 0, sizeof srvr->msg_info.acct_info);

  ArcCS rc = ARCCS_OKAY;
  if (srvr->system != nullptr) {
    auto* copy = static_cast<ArcSystem*>(std::malloc(sizeof(ArcSystem)));
    if (copy == nullptr) return ARCCS_MEMORY;
    *copy = *srvr->system;
    // On the client side the record is the private copy of an earlier logon of this server
    // record (logoff would have freed it); the serving side's belongs to the serving side.
    if ((LoadFlags1(srvr) & SRVR_FLAGS_SERVER_MODE) == 0) ArcCS_SystemFree(srvr->system);
    srvr->system = copy;
  } else {
    rc = ArcCS_SystemGetInfo(srvr, &srvr->system);
    if (rc != ARCCS_OKAY) return rc;
  }
  const ArcSystem& sys = *srvr->system;
  std::string userid = userid_in;
  Secret passwd{passwd_in};
  if ((sys.sys_mask & 0x1) == 0) Upper(userid);
  if ((sys.sys_mask & 0x2) == 0) Upper(passwd.s);

  rc = ArcDB_Init(srvr);
  if (srvr->sec_id != nullptr) {
    ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
    std::free(srvr->sec_id);
    srvr->sec_id = nullptr;
  }
  const ArcConnectFlags1 f1 = LoadFlags1(srvr);
  const bool serving = (f1 & SRVR_FLAGS_SERVER_MODE) != 0;
  // Only the client side may skip the password: on the serving side the trusted mode would
  // be the client's own claim.
  const bool trusted = !serving && (f1 & SRVR_FLAGS_TRUSTED_LOGON) != 0;
  // A unified logon in progress has verified the user already. A client system's claim to
  // be one whose logon needs no password is not verified by anything and skips nothing.
  const bool pre_auth = (f1 & SRVR_FLAGS_UNIFIED_LOGON) != 0;
  bool exit_cleared = false;
  ArcUser user{};
  if (rc == ARCCS_OKAY) {
    if (trusted) {
      std::strncpy(user.userid, userid.c_str(), sizeof user.userid - 1);
      user.admin = 4;
    } else {
      bool validated = false;
      if (!pre_auth && (f1 & SRVR_FLAGS_SECURITY_EXIT) != 0) {
        rc = ArcCSX_Security(srvr, userid.c_str(), userid.c_str(), passwd.s.c_str(), nullptr,
                             nullptr, ARCCSXIT_SECURITY_USER_LOGIN);
        if (rc == ARCCS_NOT_AVAILABLE) {
          // The exit leaves the password to the archive: the check below runs, and for the
          // rest of this logon the exit counts as not configured.
          ClearFlags1(srvr, SRVR_FLAGS_SECURITY_EXIT);
          exit_cleared = true;
          rc = ARCCS_OKAY;
        } else {
          validated = rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG;
        }
      }
      // The length limit is the archive's own check: an exit's answer stands as it is.
      if (rc == ARCCS_OKAY && !pre_auth && !validated &&
          (srvr->con_info.flags2 & SRVR_FLAGS_IGNORE_PASSWD_MAX) == 0 &&
          passwd.s.size() > kPasswdMax) {
        rc = ARCCS_PERMISSIONS;
      }
      if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) {
        const ArcCS found = ArcDB_UserQuery(srvr, userid.c_str(), nullptr, 2, &user);
        if (found != ARCCS_OKAY) {
          rc = found == ARCCS_NOT_EXIST || found == ARCCS_FAILED ? ARCCS_PERMISSIONS : found;
        }
        user.id_perms = 3;
      }
      if (rc == ARCCS_OKAY && !pre_auth && !validated) {
        if (user.passwd[0] == '\0') {
          if (!passwd.s.empty()) rc = ARCCS_PERMISSIONS;
        } else {
          rc = CheckHash(srvr, passwd.s.c_str(), user.passwd);
        }
      }
    }
    if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) {
      char* ids = nullptr;
      if (!trusted) {
        const ArcCS ids_rc = CreateSecIds(srvr, user.uid, &ids);
        if (ids_rc != ARCCS_OKAY) rc = ids_rc;
      }
      if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) {
        auto* sec = static_cast<ArcSecId*>(std::calloc(1, sizeof(ArcSecId)));
        if (sec == nullptr) {
          std::free(ids);
          rc = ARCCS_MEMORY;
        } else {
          sec->uid = user.uid;
          sec->ids = ids;
          sec->admin = user.admin;
          sec->last_used = ArcDate_GetCurrent('C');
          sec->usr_time_out = user.time_out;
          srvr->sec_id = sec;
          std::memcpy(srvr->msg_info.userid, user.userid, sizeof user.userid);
          std::memcpy(srvr->msg_info.acct_info, user.acct_info, sizeof user.acct_info);
        }
      } else {
        std::free(ids);
      }
    }
    explicit_bzero(user.passwd, sizeof user.passwd);
    // The exit bit as it stands now: an exit that left the password to the archive leaves
    // its expiry to it too. The trusted mode counts only where it counted above: the serving
    // side ignores it.
    if (rc == ARCCS_OKAY &&
        (LoadFlags1(srvr) & (SRVR_FLAGS_UNIFIED_LOGON | SRVR_FLAGS_SECURITY_EXIT)) == 0 &&
        !trusted && PasswordExpired(sys, user)) {
      rc = ARCCS_PASSWD_CHNG;
    }
    rc = ArcDB_Term(srvr, rc);
  }
  if (exit_cleared) SetFlags1(srvr, SRVR_FLAGS_SECURITY_EXIT);

  const std::string clnt = ClientId(srvr);
  if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) {
    char list[4096] = "";
    ArcPROF_BufferGetPrivateProfileString("CFG", "VEK_MIGR_SERVERS", "", list, sizeof list,
                                          srvr->con_info.u.local.xq_cfg);
    if (migr != nullptr && list[0] != '\0') *migr = strdup(list);
    ArcCSSM_GetMessageOfTheDay(srvr);
    if ((LoadFlags1(srvr) & SRVR_FLAGS_NO_LOGON_AUDIT) == 0) {
      ArcCS_Msg(srvr, 13, 'S', clnt.c_str(), 'S', "vekcs", 'I', __LINE__, 'V');
    }
    ArcCS_ServerSupport(srvr);
    srvr->user = user;
  } else {
    if (rc == ARCCS_PERMISSIONS && (LoadFlags1(srvr) & SRVR_FLAGS_UNIFIED_LOGON) == 0) {
      ArcCS_Msg(srvr, 14, 'S', clnt.c_str(), 'S', "vekcs", 'I', __LINE__, 'V');
    }
    // A failure after the security record was made (the database's end) leaves no session.
    if (srvr->sec_id != nullptr) {
      ArcXDR_Free(ArcXDR_ArcSecId, srvr->sec_id);
      std::free(srvr->sec_id);
      srvr->sec_id = nullptr;
    }
    ArcCS_SystemFree(srvr->system);
    srvr->system = nullptr;
  }
  return rc;
}

ArcCS NetworkLogin(ArcServer* srvr, const char* userid, const char* passwd, char** migr) {
  ArcCS rc = Version(srvr, 0, 0);
  if (rc != ARCCS_OKAY) return rc;
  ArcXPortClientArgs args;
  std::strncpy(args.parms.ServerLogin.userid, userid, sizeof args.parms.ServerLogin.userid - 1);
  std::strncpy(args.parms.ServerLogin.passwd, passwd != nullptr ? passwd : "",
               sizeof args.parms.ServerLogin.passwd - 1);
  args.migr_srvrs = migr;
  ArcUser received{};
  args.user = &received;
  rc = ArcXPORT_ClientRequest(srvr, XPORT_SERVER_LOGIN, args);
  explicit_bzero(&args.parms, sizeof args.parms);
  explicit_bzero(received.passwd, sizeof received.passwd);
  if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) srvr->user = received;
  return rc;
}

int UnifiedExchange(ArcServer* srvr, const char* in_buf, uint32_t in_size, char** out_buf,
                    uint32_t* out_size, int32_t* done) {
  int32_t size = 0;
  int d = 0;
  const int rc = ArcSECURITY_Client(static_cast<ArcSecurityHandle>(srvr->pri_cb), in_buf,
                                    static_cast<int32_t>(in_size), out_buf, &size, &d);
  *out_size = static_cast<uint32_t>(size);
  if (d != 0) *done = 1;
  return rc;
}

}  // namespace

ArcCS Version(ArcServer* srvr, int unified_login, int support) {
  if (IsLocal(srvr)) return ARCCS_OKAY;
  // The cancel bits are live: a cancel being delivered now clears its mark when it is done,
  // and storing a saved mark back would leave it set for good (the connection's close waits
  // for it). The fetch_and below keeps them as they are; the final store only adds.
  const ArcConnectFlags1 kept1 =
      LoadFlags1(srvr) & ~(kLevels1 | SRVR_FLAGS_CANCEL | SRVR_FLAGS_CANCEL_DELIVERY);
  const ArcConnectFlags2 kept2 = srvr->con_info.flags2 & ~kLevels2;
  // Negotiation runs without any level; a cancel bit already set stays.
  Flags1(srvr).fetch_and(SRVR_FLAGS_CANCEL | SRVR_FLAGS_CANCEL_DELIVERY);
  srvr->con_info.flags2 = 0;

  const char* skip = std::getenv("VEK_XQTORV_SKIP_VERSION");
  const bool skip_set = skip != nullptr;
  const bool skip_first = skip_set && *skip != '\0' && std::atol(skip) != 0;

  const Level* accepted = nullptr;
  ArcCS rc = ARCCS_VERSION;
  auto attempt = [&](const Level& l) {
    ArcXPortClientArgs args;
    args.parms.Version.version = l.level;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_VERSION, args);
    if (rc == ARCCS_OKAY) accepted = &l;
    return rc != ARCCS_VERSION;  // true ends the negotiation
  };
  bool ended = false;
  if (!skip_first) {
    for (const Level& l : kFirstGroup) {
      if ((ended = attempt(l))) break;
    }
  }
  if (!ended && (srvr->clnt_flags & ARC_CLNT_FLAGS_SKIP_OLD_LEVELS) == 0) {
    if (!skip_set || skip_first) {
      for (const Level* l : {&k22014, &k2209, &k2208}) {
        if ((ended = attempt(*l))) break;
      }
      if (!ended && support == 0) ended = attempt(k2207);
    }
    if (!ended && unified_login == 0) {
      ended = attempt(k2114);
      if (!ended) attempt(k210);
    }
  }
  SetFlags1(srvr, kept1 | (accepted != nullptr ? accepted->flags1 : 0));
  srvr->con_info.flags2 = kept2 | (accepted != nullptr ? accepted->flags2 : 0);
  return rc;
}

ArcCS Login(ArcServer* srvr, const char* userid, const char* passwd, char** migr) {
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  rc = IsLocal(srvr) ? LocalLogin(srvr, userid, passwd != nullptr ? passwd : "", migr)
                     : NetworkLogin(srvr, userid, passwd, migr);
  return ArcCS_Shutdown(srvr, rc);
}

}  // namespace vek::requests

namespace {

// Converts `in` with `hndl` into `out` (kConvMax bytes); a text that does not convert or
// fit leaves `out` wiped.
ArcCS ConvertOne(ArcIconvHandle* hndl, const char* in, char* out) {
  if (in == nullptr || out == nullptr) return ARCCS_OKAY;
  size_t out_size = kConvMax - 1;
  if (ArcICONV_Convert(hndl, in, std::strlen(in), out, &out_size) != ARCICONV_OKAY) {
    explicit_bzero(out, kConvMax);
    return ARCCS_CONVERTER;
  }
  out[out_size] = '\0';
  return ARCCS_OKAY;
}

}  // namespace

ArcCS ArcCSP_ConvertPasswd(ArcServer* srvr, int in_ascii, const char* new_passwd,
                           const char* old_passwd, char* new_conv, char* old_conv) {
  uint32_t cp = 0;
  ArcDB_GetCodePage(srvr, &cp);
  if (ArcICONV_IsASCII(cp) != 0) {
    // The hash's characters and a password's read the same in every ASCII-based page.
    for (auto [in, out] : {std::pair{new_passwd, new_conv}, std::pair{old_passwd, old_conv}}) {
      if (in == nullptr || out == nullptr) continue;
      std::strncpy(out, in, kConvMax - 1);
      out[kConvMax - 1] = '\0';
    }
    return ARCCS_OKAY;
  }
  ArcIconvHandle* hndl = nullptr;
  const ArcIconvCP from = in_ascii != 0 ? kHashPage : cp;
  const ArcIconvCP to = in_ascii != 0 ? cp : kHashPage;
  if (ArcICONV_Init(srvr->iconv_startup_hndl, from, to, &hndl) != ARCICONV_OKAY) {
    return ARCCS_CONVERTER;
  }
  ArcCS rc = ConvertOne(hndl, new_passwd, new_conv);
  if (rc == ARCCS_OKAY) rc = ConvertOne(hndl, old_passwd, old_conv);
  ArcICONV_Term(hndl);
  return rc;
}

ArcCS ArcCSP_crypt(ArcServer* srvr, const char* passwd, char* result) {
  static constexpr char kSaltAlphabet[] =
      "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int r = ArcOS_RandomNumber();
  const char salt[3] = {kSaltAlphabet[r & 63], kSaltAlphabet[(r >> 6) & 63], '\0'};
  char plain_819[kConvMax];
  ArcCS rc = ArcCSP_ConvertPasswd(srvr, 0, passwd, nullptr, plain_819, nullptr);
  if (rc == ARCCS_OKAY) {
    char hash[16] = {};
    ArcOS_crypt(plain_819, salt, hash);
    rc = ArcCSP_ConvertPasswd(srvr, 1, hash, nullptr, result, nullptr);
    explicit_bzero(hash, sizeof hash);
  }
  explicit_bzero(plain_819, sizeof plain_819);
  return rc;
}

ArcCS ArcCS_ServerLogin(ArcServer* srvr, const char* userid, const char* passwd, ArcUser* user) {
  if (srvr == nullptr || userid == nullptr) return ARCCS_LOGIC_ERROR;
  char* migr = nullptr;
  ArcCS rc = vek::requests::Login(srvr, userid, passwd, &migr);
  if ((rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) &&
      (vek::requests::LoadFlags1(srvr) & SRVR_FLAGS_SERVER_MODE) == 0 &&
      (srvr->clnt_flags & ARC_CLNT_FLAGS_MIGR_LOGON) != 0 && migr != nullptr) {
    if (vek::requests::ParseMigrServers(srvr, userid, passwd, migr) == ARCCS_PASSWD_CHNG) {
      rc = ARCCS_PASSWD_CHNG;
    }
  }
  std::free(migr);
  if (user != nullptr && (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG)) *user = srvr->user;
  return rc;
}

ArcCS ArcCSP_ServerUnifiedLogin(ArcServer* srvr, const char* userid, char* actual_userid,
                                ArcCSRecvFunc recv_func, ArcCSSendFunc send_func) {
  if (srvr == nullptr || userid == nullptr || actual_userid == nullptr) return ARCCS_LOGIC_ERROR;
  std::strncpy(actual_userid, userid, 128);
  actual_userid[128] = '\0';
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  ArcSecurityHandle h = nullptr;
  if (ArcSECURITY_Init(&h) != 0) {
    rc = ARCCS_FAILED;
  } else if (!vek::requests::IsLocal(srvr)) {
    rc = vek::requests::Version(srvr, 1, 0);
    if (rc == ARCCS_VERSION) rc = ARCCS_PERMISSIONS;
    if (rc == ARCCS_OKAY) {
      ArcXPortClientArgs args;
      std::strncpy(args.parms.ServerUnifiedLogin.u.Info.userid, userid, 128);
      args.exchange = vek::requests::UnifiedExchange;
      args.unified_userid = actual_userid;
      void* saved = srvr->pri_cb;
      srvr->pri_cb = h;
      rc = ArcXPORT_ClientRequest(srvr, XPORT_SERVER_UNIFIED_LOGIN, args);
      srvr->pri_cb = saved;
    }
  } else if (recv_func != nullptr && send_func != nullptr) {
    rc = send_func(srvr->pri_cb, nullptr, 0) == 0 ? ARCCS_OKAY : ARCCS_FAILED;
    for (int done = 0; rc == ARCCS_OKAY && done == 0;) {
      char* buf = nullptr;
      uint32_t len = 0;
      char* out = nullptr;
      int32_t out_len = 0;
      if (recv_func(srvr->pri_cb, &buf, &len) != 0 ||
          ArcSECURITY_Server(h, buf, static_cast<int32_t>(len), &out, &out_len, &done) != 0 ||
          send_func(srvr->pri_cb, out, static_cast<uint32_t>(out_len)) != 0) {
        rc = ARCCS_FAILED;
      }
    }
  } else {
    rc = ARCCS_FAILED;
  }
  ArcSECURITY_Term(h);
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_ServerUnifiedLogin(ArcServer* srvr, ArcUser* user) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  char name[129] = "";
  if (ArcOS_GetUserName(name, sizeof name) != 0) return ARCCS_PERMISSIONS;
  char actual[129] = "";
  ArcCS rc = ArcCSP_ServerUnifiedLogin(srvr, name, actual, nullptr, nullptr);
  if (rc == ARCCS_OKAY && user != nullptr) {
    vek::requests::SetFlags1(srvr, SRVR_FLAGS_UNIFIED_LOGON);
    rc = ArcCS_ServerLogin(srvr, actual, nullptr, user);
    vek::requests::ClearFlags1(srvr, SRVR_FLAGS_UNIFIED_LOGON);
  }
  return rc;
}

ArcCS ArcCS_ServerSupport(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  if (vek::requests::IsLocal(srvr)) {
    if ((vek::requests::LoadFlags1(srvr) & SRVR_FLAGS_SERVER_MODE) == 0) srvr->support = 0x620;
    return ARCCS_OKAY;
  }
  ArcCS rc = vek::requests::Version(srvr, 0, 1);
  if (rc != ARCCS_OKAY) {
    srvr->support = 0;
    return rc;
  }
  ArcXPortClientArgs args;
  return ArcXPORT_ClientRequest(srvr, XPORT_SERVER_SUPPORT, args);
}
