// Archive data-model records, foundation and principals: the request layer's return codes,
// the scalar and identifier types every record uses, the server record that every request
// carries with its connection record and flag words, the records of a logon (operating
// system, security identity, system parameters, message identity, server version), and the
// users, groups, permission entries, printers and print-option sets of an archive.
//
// Each travelling record has an XDR codec named ArcXDR_ followed by its name: it takes the
// stream and the record and, by the stream's operation, encodes, decodes (allocating what
// the record points to) or frees. Codecs return non-zero for success and 0 for failure
// (unlike ArcCS codes), code the fields in a fixed order, and put a field gated by a peer
// level on the wire only when the stream's resv3 has that level (free mode treats every
// gated field as present). Text fields are terminated within their arrays; the widths of
// user ids, group names and printer queues on the wire shrink below level 7100 while the
// records always hold the long form. One thread at a time per stream and record.
#ifndef VEK_INC_ARCRECS_H_
#define VEK_INC_ARCRECS_H_

#include <cstdint>

#include "arcdate.h"
#include "arcos.h"
#include "arctypes.h"
#include "arcxdr.h"
#include "vekiconv.h"

// ---- Return codes ------------------------------------------------------------------------

// Result of every request-layer function and of the transport.
enum ArcCS : int32_t {
  ARCCS_OKAY = 0,
  ARCCS_CANCEL = 1,          // the operation was cancelled
  ARCCS_CONNECT = 2,         // the connection failed or broke
  ARCCS_CONVERTER = 3,       // a code-page conversion failed
  ARCCS_DLL = 4,             // the communication library could not be bound
  ARCCS_EXISTS = 5,          // the object already exists
  ARCCS_FAILED = 6,          // general failure
  ARCCS_IN_PROGRESS = 7,     // the server record is already running a request
  ARCCS_LOGIC_ERROR = 8,     // invalid request or arguments
  ARCCS_MEMORY = 9,          // memory ran out
  ARCCS_NOT_AVAILABLE = 10,  // the object or service is not available
  ARCCS_NOT_EXIST = 11,      // the object does not exist; ends every result list
  ARCCS_PASSWD_CHNG = 12,    // logon valid but the password has expired
  ARCCS_PERMISSIONS = 13,    // not permitted
  ARCCS_READ_ONLY = 14,      // the object cannot be changed
  ARCCS_TIMEOUT = 15,        // the logon timed out
  ARCCS_VERSION = 16,        // the server does not speak the offered protocol level
};

// Result of a password rule check.
enum ArcPasswdRC : int32_t {
  ARC_PASSWD_OKAY = 0,
  ARC_PASSWD_MIN_LEN = 1,   // shorter than the system minimum
  ARC_PASSWD_USEREXIT = 2,  // refused by the security exit
};

// ---- Scalar and identifier types -----------------------------------------------------------

using ArcByte = uint8_t;  // travels in the first byte of a word, 3 zero bytes after it
using ArcIdLong = int32_t;
using ArcId = int32_t;
using ArcFid = int32_t;   // folder
using ArcAgid = int32_t;  // application group
using ArcAid = int32_t;   // application
using ArcRid = int32_t;   // resource
using ArcSid = int32_t;   // storage set
using ArcPid = int32_t;   // printer
using ArcCDid = int32_t;
using ArcIdShort = int16_t;
using ArcNid = int16_t;             // storage node
using ArcUsrAdmin = uint16_t;       // administrative authority bits of a user
using ArcUsrGrpIdPerms = uint32_t;  // permission bits of one permission entry
using ArcConnectFlags1 = uint32_t;
using ArcConnectFlags2 = uint32_t;
using ArcClientFlags = uint32_t;
using ArcMsgLogMask = uint32_t;
using ArcSystemMask = uint32_t;
using ArcMsgLogId = int32_t;
using ArcServerSupport = uint32_t;  // feature bits the server reports at logon
using ArcConnectType = uint16_t;
using ArcPrinterType = uint8_t;  // kind of printer or print-option set
using ArcIndex = uint16_t;       // a count or position within a record

// Operating system of client or server.
enum ArcOS : int32_t {
  ARC_OS_UNKNOWN = 0,
  ARC_OS_DURM = 1,
  ARC_OS_WINDOWS = 2,
  ARC_OS_WINDOWS_NET = 3,
  ARC_OS_PELVO = 4,
  ARC_OS_PELVO_NET = 5,
  ARC_OS_BRENTA_ZARN = 6,
  ARC_OS_HPUX = 7,
  ARC_OS_WIN32 = 8,
  ARC_OS_WIN_EXCH30 = 9,
  ARC_OS_WIN32_EXCH30 = 10,
  ARC_OS_WIN32_NET = 11,
  ARC_OS_WIN32_ATM302 = 12,
  ARC_OS_MIREL = 13,
  ARC_OS_MACINTOSH = 14,
  ARC_OS_SUNOS_SPARC = 15,
  ARC_OS_WINNT_ATM40 = 16,
  ARC_OS_WIN95_ATM40 = 17,
  ARC_OS_LINUX_INTEL = 18,
  ARC_OS_TORV = 19,
  ARC_OS_LINUX_STORV = 20,
  ARC_OS_SUNOS_INTEL = 21,
};

// ArcConnectType values.
inline constexpr ArcConnectType ARC_CONNECT_LOCAL = 1;  // requests run in process
inline constexpr ArcConnectType ARC_CONNECT_TCPIP = 2;
inline constexpr ArcConnectType ARC_CONNECT_OTHER = 4;  // accepted above, refused by TCP

// ---- Connection flag words -------------------------------------------------------------

// flags1
inline constexpr ArcConnectFlags1 SRVR_FLAGS_CLOSE_AFTER_REQUEST = 0x00000001;  // DISCONNECT
inline constexpr ArcConnectFlags1 SRVR_FLAGS_TIMED_OUT = 0x00000002;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_CANCEL = 0x00000004;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_SERVER_MODE = 0x00000008;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_NODE_SERVER = 0x00000010;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_DB_STARTED = 0x00000020;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_SM_STARTED = 0x00000040;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_MSGLOG_STARTED = 0x00000080;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_DB_HELD = 0x00000100;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_MSGLOG_HELD = 0x00000200;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_SM_HELD = 0x00000400;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_NO_LOGON_AUDIT = 0x00000800;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_TRUSTED_LOGON = 0x00002000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_SYSLOG_WRITE = 0x00004000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_SYSLOG_DOC_ADD = 0x00008000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_SYSLOG_REQUESTER = 0x00010000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_SECURITY_EXIT = 0x00020000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_COM_DEBUG = 0x00040000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_NO_COMPRESS = 0x00080000;  // COMPRESS 0
inline constexpr ArcConnectFlags1 SRVR_FLAGS_VERSION_2114 = 0x00100000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_DISCONNECT = 0x00200000;  // local server
inline constexpr ArcConnectFlags1 SRVR_FLAGS_CANCEL_DELIVERY = 0x00400000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_SHARED_NODE_SERVER = 0x02000000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_NO_CONSOLE = 0x04000000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_KEEP_PASSWD = 0x08000000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_VERSION_2207 = 0x10000000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_UNIFIED_LOGON = 0x20000000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_VERSION_2208 = 0x40000000;
inline constexpr ArcConnectFlags1 SRVR_FLAGS_NO_COMPRESS_MISC = 0x80000000;  // COMPRESS_MISC 0
// flags2
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_VERSION_2209 = 0x00000001;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_VERSION_22014 = 0x00000004;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_KEEP_EFFECTIVE_IDS = 0x00000010;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_SINGLE_DOC_LOAD = 0x00000020;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_VERSION_2210 = 0x00000040;
inline constexpr ArcConnectFlags2 SRVR_FLAGS_ALLOW_UNIFIED_ZARN = 0x00000080;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_VERSION_2219 = 0x00000100;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_VERSION_7100 = 0x00000200;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_NO_COMPRESS_DOCQ = 0x00000400;  // COMPRESS_DOCQ 0
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_FOLDER_EXIT = 0x00000800;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_DOC_EXIT = 0x00001000;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_SQL_EXIT = 0x00002000;
inline constexpr ArcConnectFlags2 SRVR_FLAGS_IGNORE_PASSWD_MAX = 0x00004000;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_PREVIEW_EXIT = 0x00008000;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_VERSION_7110 = 0x00010000;
inline constexpr ArcConnectFlags2 SRVR_FLAGS_STOP_SYSLOG_ENTRY = 0x00020000;
inline constexpr ArcConnectFlags2 SRVR_FLAGS2_VERSION_7112 = 0x00040000;

// ArcClientFlags (the server record's clnt_flags).
inline constexpr ArcClientFlags ARC_CLNT_FLAGS_MIGR_LOGON = 0x1;  // log on to migration servers too
inline constexpr ArcClientFlags ARC_CLNT_FLAGS_SKIP_OLD_LEVELS = 0x8;  // during negotiation

// ---- Connection records ----------------------------------------------------------------------

struct ArcConnectTcpIp {
  uint16_t port;      // host order; 0 when not configured
  uint16_t net_port;  // network order
  uint32_t in_addr;
  int32_t family;
};

struct ArcConnectIpxSpx {
  uint16_t port;
  uint16_t net_port;
  int16_t family;
  uint8_t netnum[4];
  uint8_t nodenum[6];
};

union ArcConnectAddress {
  ArcConnectTcpIp tcpip;
  ArcConnectIpxSpx ipxspx;
};

// Client side of a remote server.
struct ArcConnectNetwork {
  char hostname[255];
  char* dll_name;           // communication library to bind; empty or null: built-in TCP
  int active;               // 1 while a request runs on this record
  ArcXDR* pri_clnt;         // the connection's stream, owned by the transport; null unconnected
  ArcOSMutex cancel_mutex;  // owned by the transport
  int init;                 // the resolved address in u is valid
  ArcConnectAddress u;
};

// Listening side used by request serving.
struct ArcConnectNetworkServer {
  ArcConnectType type;
  char* dll_name;
  void* pri_srvr;
  ArcConnectAddress u;
};

enum ArcLocalMessage : int32_t {
  ARC_LOCAL_MESSAGE_INCOMPLETE_VOLUME = 0,
  ARC_LOCAL_MESSAGE_INSERT_VOLUME = 1,
};

// The local message handler: (message kind, three texts, 0); non-zero means the user
// cancels.
using ArcLocalMessageHandle = int (*)(ArcLocalMessage kind, const char* text1, const char* text2,
                                      const char* text3, int32_t reserved);

// A local server.
struct ArcConnectLocal {
  char* xq_name;
  char clnt_id[286];   // the client's identification
  uint32_t cnt;        // nesting count of the request bracket
  arcos_mode_t umask;  // process values saved while a local request runs
  arcos_uid_t uid;
  arcos_gid_t gid;
  void* pri_db;
  void* pri_sm;
  void* pri_sm2;
  char* xq_cfg;  // the instance configuration text
  ArcConnectNetworkServer net;
  ArcLocalMessageHandle local_msg_hndlr;
};

struct ArcConnectInfo {
  char dll_name_buf[512];
  ArcConnectFlags1 flags1;
  ArcConnectFlags2 flags2;
  ArcConnectType type;
  union {
    ArcConnectLocal local;  // type 1
    ArcConnectNetwork net;  // network types
  } u;
};

// ---- Logon records ------------------------------------------------------------------------

struct ArcOSInfo {
  ArcOS os;
  uint32_t cp;  // code page of all text in the records
};

// The security identity of a logon.
struct ArcSecId {
  ArcId uid;
  char* ids;  // the user's security-id list, as the server forms it
  ArcUsrAdmin admin;
  ArcDateType last_used;     // last request time
  ArcDateType usr_time_out;  // the user's idle time-out; never travels
};

// System parameters of a server.
struct ArcSystem {
  int32_t passwd_exp;
  uint16_t passwd_min_len;
  ArcDateType time_out;
  ArcMsgLogMask syslog_mask;
  ArcMsgLogMask exitlog_mask;
  ArcSystemMask sys_mask;
  char upd_userid[129];
  ArcDateType upd_date;
};

// Who is logged on, for audit.
struct ArcMsgInfo {
  char userid[129];
  char acct_info[61];
  ArcMsgLogId log_id;
};

// The server's product levels.
struct ArcServerVersion {
  char version[33];
  char os[33];
  char os_level[1025];
  char db[33];
  char db_level[1025];
  char sm[33];
  char sm_level[1025];
};

// ---- Users, groups, printers -------------------------------------------------------------

struct ArcUser {
  ArcId uid;
  char userid[129];
  char passwd[129];
  char desc[121];
  char name[61];
  char acct_info[61];
  char company[61];
  char title[61];
  char addr1[61];
  char addr2[61];
  char addr3[61];
  char addr4[61];
  char dept[61];
  char building[61];
  char room[61];
  char phone[33];
  char fax[33];
  char cover_page[61];  // fax cover page
  ArcPid pid;           // default printer
  ArcUsrAdmin admin;
  ArcDateType last_pw_chng;  // last password change
  ArcDateType time_out;      // the user's idle time-out
  ArcUsrGrpIdPerms id_perms;
  char email[255];
  char upd_userid[129];
  ArcDateType upd_date;
};

struct ArcGroup {
  ArcId gid;
  ArcId id;
  char name[129];
  char desc[121];
  char upd_userid[129];
  ArcDateType upd_date;
};

// Cached by the server record; no codec.
struct ArcGroupList {
  ArcGroup* group;
  ArcGroupList* next;
};

// A permission entry of a user or group over another user or group.
struct ArcUsrGrpId {
  ArcId id;
  ArcId owner_id;
  ArcUsrGrpIdPerms perms;
};

struct ArcPrinter {
  ArcPid pid;
  char name[61];
  char desc[121];
  char queue[61];  // the output queue
  ArcPrinterType type;
  char upd_userid[129];
  ArcDateType upd_date;
};

// Cached by the server record; no codec.
struct ArcPrinterList {
  ArcPrinter* prt;
  ArcPrinterList* next;
};

// A stored set of print options.
struct ArcPrinterOptions {
  ArcId id;
  char name[61];
  ArcPrinterType type;
  char* buf;  // the options as a parameter buffer
};

// ---- The server record -------------------------------------------------------------------

// Pumped while a request waits; returns 0 when idle.
using ArcMsgHandler = int (*)();
// The caller's message callback: its data word and the message text; non-zero answers that
// the operation should fail.
using ArcMsgFunc = int (*)(void* pri_msg_cb, const char* text);

struct ArcMigrServer;

// One per logon; every request names one.
struct ArcServer {
  char name[255];  // as the caller gave it
  char instance_name[255];
  ArcConnectInfo con_info;
  ArcClientFlags clnt_flags;
  ArcOSInfo os_clnt;  // the client's system and code page
  ArcOSInfo os_srvr;  // the server's, from the logon response
  ArcMsgInfo msg_info;
  ArcMsgHandler msg_hndlr;
  ArcSystem* system;  // from the logon response
  ArcSecId* sec_id;   // from the logon response
  ArcServer* lib_srvr;
  ArcServer* cur_srvr;  // object server of the operation in progress
  void* pri_cb;
  ArcMsgFunc msg_func;
  void* pri_msg_cb;
  char failed_srvr_name[255];
  char srvr_msg[1025];  // the last message text of the server
  ArcServerSupport support;
  uint8_t srvr_id[64];  // the server's identity, presented again at level 2219
  ArcIconvStartupHandle iconv_startup_hndl;
  ArcMigrServer* migr_srvr;
  ArcUser user;  // the logged-on user
  ArcGroupList* grp_list;
  ArcPrinterList* prt_list;
};

// A migration server list element; no codec.
struct ArcMigrServer {
  int upd_passwd;  // a password change must be applied to this server too
  int xqtorvv2;    // a mainframe-edition version 2 server
  ArcServer srvr;
  ArcMigrServer* next;
};

// ---- Codecs of the scalar types -------------------------------------------------------------

// The byte in the first byte of a word, then 3 zero bytes.
int ArcXDR_ArcByte(ArcXDR* xdrs, ArcByte* objp);
inline int ArcXDR_ArcPrinterType(ArcXDR* xdrs, ArcPrinterType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}

// One word each.
inline int ArcXDR_ArcIdLong(ArcXDR* xdrs, ArcIdLong* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcId(ArcXDR* xdrs, ArcId* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcFid(ArcXDR* xdrs, ArcFid* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcAgid(ArcXDR* xdrs, ArcAgid* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcAid(ArcXDR* xdrs, ArcAid* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcRid(ArcXDR* xdrs, ArcRid* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcSid(ArcXDR* xdrs, ArcSid* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcPid(ArcXDR* xdrs, ArcPid* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcCDid(ArcXDR* xdrs, ArcCDid* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcMsgLogId(ArcXDR* xdrs, ArcMsgLogId* objp) { return ArcXDR_long(xdrs, objp); }
inline int ArcXDR_ArcIdShort(ArcXDR* xdrs, ArcIdShort* objp) { return ArcXDR_short(xdrs, objp); }
inline int ArcXDR_ArcNid(ArcXDR* xdrs, ArcNid* objp) { return ArcXDR_short(xdrs, objp); }
inline int ArcXDR_ArcUsrAdmin(ArcXDR* xdrs, ArcUsrAdmin* objp) {
  return ArcXDR_u_short(xdrs, objp);
}
inline int ArcXDR_ArcIndex(ArcXDR* xdrs, ArcIndex* objp) { return ArcXDR_u_short(xdrs, objp); }
inline int ArcXDR_ArcUsrGrpIdPerms(ArcXDR* xdrs, ArcUsrGrpIdPerms* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcConnectFlags1(ArcXDR* xdrs, ArcConnectFlags1* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcConnectFlags2(ArcXDR* xdrs, ArcConnectFlags2* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcClientFlags(ArcXDR* xdrs, ArcClientFlags* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcMsgLogMask(ArcXDR* xdrs, ArcMsgLogMask* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcSystemMask(ArcXDR* xdrs, ArcSystemMask* objp) {
  return ArcXDR_u_long(xdrs, objp);
}

// Enumerations: one word (any value the peer sends is kept).
int ArcXDR_ArcCS(ArcXDR* xdrs, ArcCS* objp);
int ArcXDR_ArcPasswdRC(ArcXDR* xdrs, ArcPasswdRC* objp);
int ArcXDR_ArcOS(ArcXDR* xdrs, ArcOS* objp);

// One word at level 2208 and above; nothing below it (decode leaves the value as it was).
int ArcXDR_ArcServerSupport(ArcXDR* xdrs, ArcServerSupport* objp);

// Level 2210 and above: two words, the high half first. Below: one word holding the low 32
// bits, decoded with sign extension.
int ArcXDR_ArcDateType(ArcXDR* xdrs, ArcDateType* objp);

// A data block: the length word (*buf_len), then the bytes at *buf padded to a word.
// Decode: length 0 nulls *buf; a non-zero length allocates a null *buf (malloc) and into a
// set *buf reads only when it fits the capacity *buf_len held on entry. A length above
// ARCXDR_MAX_DATA_BYTES or above what the stream can deliver fails before anything is
// allocated. Free mode frees *buf and nulls it.
int ArcXDR_DATA(ArcXDR* xdrs, char** buf, uint32_t* buf_len);

// ---- Codecs of the records ----------------------------------------------------------------

int ArcXDR_ArcOSInfo(ArcXDR* xdrs, ArcOSInfo* objp);  // os, cp
// In logon results: uid, ids, admin, last_used (level-dependent date).
int ArcXDR_ArcSecId(ArcXDR* xdrs, ArcSecId* objp);
// Inside the server record: last_used always as one word (low 32 bits, sign-extended back).
int ArcXDR_ArcSecIdOld(ArcXDR* xdrs, ArcSecId* objp);
// ... sys_mask, then at level 7100 upd_userid and upd_date.
int ArcXDR_ArcSystem(ArcXDR* xdrs, ArcSystem* objp);
// userid with maximum 129 at level 7100, else 21 (an encoded user id is cut to its first 20
// bytes there; the record is not changed), acct_info, log_id.
int ArcXDR_ArcMsgInfo(ArcXDR* xdrs, ArcMsgInfo* objp);
int ArcXDR_ArcServerVersion(ArcXDR* xdrs, ArcServerVersion* objp);
// Only flags1 of the connection record travels.
int ArcXDR_ArcConnectInfoPartial(ArcXDR* xdrs, ArcConnectInfo* objp);
// The server record as it precedes every request: flags1, clnt_flags, os_clnt, msg_info in
// its below-7100 form whatever the level, sec_id as an optional ArcSecIdOld. A decoding
// server fills only these fields.
int ArcXDR_ArcServer(ArcXDR* xdrs, ArcServer* objp);

// uid, userid and passwd (maximum 129 at level 7100, else 21), desc ... cover_page, pid,
// admin, last_pw_chng; then only at level 2210 time_out, id_perms and, only at 7100 too,
// email, upd_userid, upd_date. The password travels wherever the record travels (user add
// and update); no codec ever writes it anywhere but the stream.
int ArcXDR_ArcUser(ArcXDR* xdrs, ArcUser* objp);
// gid, id, name (129 at 7100, else 21), desc, then at 7100 upd_userid, upd_date.
int ArcXDR_ArcGroup(ArcXDR* xdrs, ArcGroup* objp);
int ArcXDR_ArcUsrGrpId(ArcXDR* xdrs, ArcUsrGrpId* objp);  // id, owner_id, perms
// pid, name, desc, queue (61 at 7100, else 17), type, then at 7100 upd_userid, upd_date.
int ArcXDR_ArcPrinter(ArcXDR* xdrs, ArcPrinter* objp);
// id, name, type, buf (a string; maximum 32701 when decoding into a set buf).
int ArcXDR_ArcPrinterOptions(ArcXDR* xdrs, ArcPrinterOptions* objp);

#endif  // VEK_INC_ARCRECS_H_
