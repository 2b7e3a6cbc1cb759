// Server settings and queries: connection modes and their process defaults, feature tests
// of a server, log id, last-used time and time-out, server lookups and version texts, the
// password hash kept for the gateway's state files, and the character routines of criteria
// parsing.
#include <cstring>
#include <optional>
#include <string>

#include "arccs_docs.h"
#include "arcos_scoped.h"
#include "vekcsv.h"

namespace {

using vek::com::Priv;

// Sets or clears `bit` of a session's flag word, or of the process default when there is no
// session. The words are read by requests on other threads, so both are changed atomically.
void SwitchBit(std::atomic<uint32_t>& word, uint32_t bit, bool on) {
  // fetch_or and fetch_and touch just the given bit, so two threads switching different bits of
  // one word do not lose each other's change.
  if (on) {
    word.fetch_or(bit);
  } else {
    word.fetch_and(~bit);
  }
}
void SwitchFlags1(CsvServer* pCsvServer, uint32_t bit, bool on) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // Without a session the process default changes. Logon copies it into a new session when it
  // builds the connection from its arguments; sessions already open keep their words.
  if (pS == nullptr) {
    SwitchBit(g_Csv.ConnectionFlags1, bit, on);
    return;
  }
  // flags1 is a plain integer in the server record, so atomic_ref supplies the atomic update that
  // the process default gets from its own type.
  std::atomic_ref<uint32_t> w(pS->Server.con_info.flags1);
  if (on) {
    w.fetch_or(bit);
  } else {
    w.fetch_and(~bit);
  }
}
void SwitchFlags2(CsvServer* pCsvServer, uint32_t bit, bool on) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) {
    SwitchBit(g_Csv.ConnectionFlags2, bit, on);
    return;
  }
  std::atomic_ref<uint32_t> w(pS->Server.con_info.flags2);
  if (on) {
    w.fetch_or(bit);
  } else {
    w.fetch_and(~bit);
  }
}

// The server of a hit's or document's application group.
ArcServer* HitServer(CsvServer* pCsvServer, CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = Priv(pCsvHit);
  // A null hit has no application group, and OwningServer then falls back to the session's server.
  return vek::com::OwningServer(Priv(pCsvServer), h != nullptr ? h->pApplGroup : nullptr);
}
ArcServer* DocServer(CsvServer* pCsvServer, CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // A document knows its session, so the query also works when the caller passes none.
  if (pS == nullptr && d != nullptr) pS = d->pServer;
  return vek::com::OwningServer(pS, d != nullptr ? d->pApplGroup : nullptr);
}

CsvBool DocSupport(const ArcServer* s, CsvServerDocSupportTypes support) {
  if (s == nullptr) return 0;
  // The first three bits mean that a feature is missing, the others that it is present. With w =
  // 0x9, private notes are unsupported, external notes and hit-list printing are supported, and so
  // is SRVR_PRT_SEL. A null server or an unlisted value gives 0.
  const uint32_t w = s->support;
  switch (support) {
    case CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES:
      return (w & 0x1) == 0;
    case CSV_SERVER_DOC_SUPPORT_EXTERNAL_NOTES:
      return (w & 0x2) == 0;
    case CSV_SERVER_DOC_SUPPORT_PRINT_HITLIST:
      return (w & 0x4) == 0;
    case CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL:
      return (w & 0x8) != 0;
    case CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS:
      return (w & 0x20) != 0;
    case CSV_SERVER_DOC_SUPPORT_IMAGE_ANNOTATIONS:
      return (w & 0x200) != 0;
  }
  return 0;
}

// ---- Password hash ----

constexpr char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr ArcIconvCP kHashPage = 819;

// Converts `text` from page `from` to page `to`: the text as it is when both pages are
// ASCII; nothing when no conversion can be made. Passwords come in the client's page; the
// hash is made of their 819 form and stored in the server's page.
std::optional<std::string> PasswordConvert(const std::string& text, ArcIconvCP from,
                                           ArcIconvCP to) {
  // Equal pages need no conversion, and the text also passes unchanged between two different ASCII
  // pages, so no converter is opened for them.
  if (from == to || (ArcICONV_IsASCII(from) && ArcICONV_IsASCII(to))) return text;
  ArcIconvHandle* h = nullptr;
  if (ArcICONV_Init(g_Csv.pIconvStartupHandle, from, to, &h) != ARCICONV_OKAY || h == nullptr) {
    return std::nullopt;
  }
  char out[129] = {};
  // One byte of the zeroed buffer is held back, so at most 128 converted bytes fit and a
  // terminator follows them.
  size_t out_len = sizeof out - 1;
  const ArcIconvRC rc = ArcICONV_Convert(h, text.data(), text.size(), out, &out_len);
  ArcICONV_Term(h);
  if (rc != ARCICONV_OKAY || out_len >= sizeof out) return std::nullopt;
  return std::string(out, strnlen(out, out_len));
}
ArcIconvCP ServerPage(const _CommonServerInternalServer* pS) { return pS->Server.os_srvr.cp; }

// The password as it is hashed: at most 128 characters, upper-cased unless the server's
// passwords are case-sensitive.
std::string CasedPassword(const _CommonServerInternalServer* pS, const char* passwd) {
  // CsvSetPassword and CsvComparePassword both prepare the password here. The two must agree, or a
  // correct password would not match its stored hash. Where case does not count, "Secret1" is
  // hashed as "SECRET1".
  char buf[129] = {};
  vek::com::CopyField(buf, passwd);
  const bool case_sensitive =
      pS->Server.system != nullptr && (pS->Server.system->sys_mask & 0x2) != 0;
  if (!case_sensitive) ArcOS_strupr(buf);
  std::string out(buf);
  // Clears this function's working buffer; the returned string still holds the password, and both
  // callers wipe it when done.
  explicit_bzero(buf, sizeof buf);
  return out;
}

// `salt` may be a fresh two-character salt or a whole stored hash. CsvComparePassword passes the
// latter, relying on the hash carrying its salt in front.
std::string Hash(const std::string& key, const char* salt) {
  char result[16] = {};
  ArcOS_crypt(key.c_str(), salt, result);
  return std::string(result);
}

// Hands one piece of a fetched file to the caller's callback; a false answer cancels the
// transfer. The layer always frees the piece.
int FileDataCallback(void* pri, char* buf, size_t len) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pri);
  // An empty piece, or a transfer without a callback, counts as handled and lets the transfer go
  // on.
  if (len == 0 || buf == nullptr || pS->pDataCallback == nullptr) return 1;
  // The cancel request is what stops the transfer; the return value is 1 either way.
  if (!pS->pDataCallback(nullptr, buf, static_cast<unsigned int>(len)))
    CsvCancelOperation(&pS->UserServer);
  return 1;
}

}  // namespace

namespace vek::com {

ArcServer* OwningServer(_CommonServerInternalServer* pS, const ArcApplGroup* appl_grp) {
  // A group held on a migration server is answered by that server, even when no session is given.
  // Otherwise the session's own server is used, or null without one.
  if (appl_grp != nullptr && appl_grp->migr_srvr != nullptr) return &appl_grp->migr_srvr->srvr;
  return pS == nullptr ? nullptr : &pS->Server;
}

}  // namespace vek::com

void CsvSetServerDisconnectMode(CsvServer* pCsvServer, CsvBool Disconnect) {
  SwitchFlags1(pCsvServer, SRVR_FLAGS_CLOSE_AFTER_REQUEST, Disconnect != 0);
}
void CsvSetServerDebugMode(CsvServer* pCsvServer, CsvBool Debug) {
  SwitchFlags1(pCsvServer, SRVR_FLAGS_COM_DEBUG, Debug != 0);
}
void CsvSetServerCompressionMode(CsvServer* pCsvServer, CsvBool CompressData, CsvBool CompressMisc,
                                 CsvBool CompressDocQ) {
  // The flags say "do not compress", so each argument is inverted: a nonzero CompressData clears
  // its bit and 0 sets it. Two of the bits live in the first flag word and the third in the
  // second.
  SwitchFlags1(pCsvServer, SRVR_FLAGS_NO_COMPRESS, CompressData == 0);
  SwitchFlags1(pCsvServer, SRVR_FLAGS_NO_COMPRESS_MISC, CompressMisc == 0);
  SwitchFlags2(pCsvServer, SRVR_FLAGS2_NO_COMPRESS_DOCQ, CompressDocQ == 0);
}
void CsvSetServerSingleNodeLogin(CsvServer* pCsvServer, CsvBool Snl) {
  SwitchFlags2(pCsvServer, 0x8, Snl != 0);
}

void CsvSetServerNoTimeOut(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // The time-out data sits in sec_id, so without it there is nothing to change. Afterwards
  // CsvGetServerLastUsed returns INT64_MAX until another time is stored, while usr_time_out stays
  // 0 if only the time is replaced.
  if (pS == nullptr || pS->Server.sec_id == nullptr) return;
  pS->Server.sec_id->last_used = INT64_MAX;
  pS->Server.sec_id->usr_time_out = 0;
}
ArcDateType CsvGetServerLastUsed(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // 0 stands both for no session and for a session without sec_id.
  return pS == nullptr || pS->Server.sec_id == nullptr ? 0 : pS->Server.sec_id->last_used;
}
void CsvSetServerLastUsed(CsvServer* pCsvServer, ArcDateType t) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS != nullptr && pS->Server.sec_id != nullptr) pS->Server.sec_id->last_used = t;
}
ArcMsgLogId CsvGetLogId(CsvServer* pServer) {
  _CommonServerInternalServer* pS = Priv(pServer);
  return pS == nullptr ? 0 : pS->Server.msg_info.log_id;
}
void CsvSetLogId(CsvServer* pServer, ArcMsgLogId logid) {
  _CommonServerInternalServer* pS = Priv(pServer);
  if (pS != nullptr) pS->Server.msg_info.log_id = logid;
}
CsvBool CsvServerHasTimedout(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // Just ARCCS_TIMEOUT counts as timed out; any other result of the check, an error included,
  // gives 0.
  return pS != nullptr && ArcCS_ServerTimeout(&pS->Server) == ARCCS_TIMEOUT ? 1 : 0;
}

CsvBool CsvServerSupport(CsvServer* pCsvServer, CsvServerSupportTypes support) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return 0;
  // The database bits mean present, but the BIGINT bit means absent: a word of 0 reports no
  // database type and yet supports BIGINT.
  const uint32_t w = pS->Server.support;
  switch (support) {
    case CSV_SERVER_SUPPORT_DATABASE_OSTRA:
      return (w & 0x40) != 0;
    case CSV_SERVER_SUPPORT_DATABASE_MSSQL:
      return (w & 0x80) != 0;
    case CSV_SERVER_SUPPORT_DATABASE_ORACLE:
      return (w & 0x100) != 0;
    case CSV_SERVER_SUPPORT_BIGINT:
      return (w & 0x400) == 0;
  }
  return 0;
}
CsvBool CsvServerHitSupport(CsvServer* pCsvServer, CsvHit* pCsvHit,
                            CsvServerDocSupportTypes Support) {
  return DocSupport(HitServer(pCsvServer, pCsvHit), Support);
}
CsvBool CsvServerDocSupport(CsvServer* pCsvServer, CsvDoc* pCsvDoc,
                            CsvServerDocSupportTypes support) {
  return DocSupport(DocServer(pCsvServer, pCsvDoc), support);
}
CsvBool CsvIsTorvV2(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return 0;
  const uint32_t f1 = pS->Server.con_info.flags1;
  // Both conditions must hold: 0x100000 set and 0x10000000 clear. A word of 0x10100000 therefore
  // gives 0.
  return (f1 & 0x100000) != 0 && (f1 & 0x10000000) == 0;
}
CsvBool CsvDocIsFromXQTorvV2Server(CsvDoc* pCsvDoc) {
  _CommonServerInternalDoc* d = Priv(pCsvDoc);
  // The answer comes from the migration server of the document's group, so a document whose group
  // has none gives 0 whatever its session's server is.
  if (d == nullptr || d->pApplGroup == nullptr || d->pApplGroup->migr_srvr == nullptr) return 0;
  return d->pApplGroup->migr_srvr->xqtorvv2 != 0;
}
CsvBool CsvHitIsFromXQTorvV2Server(CsvHit* pCsvHit) {
  _CommonServerInternalHit* h = Priv(pCsvHit);
  if (h == nullptr || h->pApplGroup == nullptr || h->pApplGroup->migr_srvr == nullptr) return 0;
  return h->pApplGroup->migr_srvr->xqtorvv2 != 0;
}

CsvOS CsvGetServerOS(CsvServer* pServer) {
  _CommonServerInternalServer* pS = Priv(pServer);
  if (pS == nullptr) return CSV_OS_UNKNOWN;
  switch (pS->Server.os_srvr.os) {
    case ARC_OS_DURM:
      return CSV_OS_DURM;
    case ARC_OS_WINDOWS:
      return CSV_OS_WINDOWS;
    case ARC_OS_PELVO:
      return CSV_OS_PELVO;
    case ARC_OS_BRENTA_ZARN:
      return CSV_OS_BRENTA_ZARN;
    case ARC_OS_HPUX:
      return CSV_OS_HPUX;
    case ARC_OS_WIN32:
      return CSV_OS_WIN32;
    case ARC_OS_MIREL:
      return CSV_OS_MIREL;
    case ARC_OS_MACINTOSH:
      return CSV_OS_MACINTOSH;
    case ARC_OS_SUNOS_SPARC:
      return CSV_OS_SUNOS_SPARC;
    case ARC_OS_SUNOS_INTEL:
      return CSV_OS_SUNOS_INTEL;
    case ARC_OS_LINUX_INTEL:
      return CSV_OS_LINUX_INTEL;
    case ARC_OS_LINUX_STORV:
      return CSV_OS_LINUX_STORV;
    case ARC_OS_TORV:
      return CSV_OS_TORV;
    default:
      return CSV_OS_UNKNOWN;
  }
}
CsvBool CsvGetUseridCaseSensitivity(CsvServer* pServer) {
  _CommonServerInternalServer* pS = Priv(pServer);
  // Bit 0x1 covers user ids, apart from bit 0x2 for passwords. Without a system record the answer
  // is 0, case-insensitive.
  return pS != nullptr && pS->Server.system != nullptr && (pS->Server.system->sys_mask & 0x1) != 0;
}
ArcServer* CsvGetSpecialServerInfo(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // Hands out the session's live record, not a copy; it goes when CsvLogoff deletes the session.
  return pS == nullptr ? nullptr : &pS->Server;
}
ArcServerVersion* CsvGetServerVersionString(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS == nullptr ? nullptr : &pS->ServerVersion;
}
const char* CsvGetProductVersionString() { return "7.1.1.2"; }
const char* CsvGetProductCopyrightYearString() { return "2026"; }

CsvServer* CsvGetServer(const char* pHostname, const char* pUserID) {
  if (pHostname == nullptr || pUserID == nullptr) return nullptr;
  // The lock keeps sessions from being linked or unlinked during the walk. The list is in logon
  // order, so with several matches the earliest logon is returned.
  vek::os::MutexLock lock(g_Csv.pMutexServer);
  for (_CommonServerInternalServer* s = g_Csv.pSrvFirst; s != nullptr; s = s->pNext) {
    if (s->Server.system == nullptr) continue;
    if (ArcOS_stricmp(s->Server.con_info.u.net.hostname, pHostname) != 0) continue;
    // Each candidate is judged by its own server's rule: user ids compare exactly where bit 0x1 is
    // set and without case elsewhere, while host names are compared without case throughout.
    const bool exact = (s->Server.system->sys_mask & 0x1) != 0;
    const char* userid = s->Server.msg_info.userid;
    if ((exact ? ArcOS_strcmp(userid, pUserID) : ArcOS_stricmp(userid, pUserID)) == 0)
      return &s->UserServer;
  }
  return nullptr;
}

void CsvSetPassword(CsvServer* pServer, const char* passwd) {
  _CommonServerInternalServer* pS = Priv(pServer);
  if (pS == nullptr) return;
  const int r = ArcOS_RandomNumber();
  // Masking keeps both indexes within 0 to 63, the alphabet's 64 characters. For r = 75 the first
  // is 75 & 63 = 11, which is '9', and the second is 75 >> 6 = 1, which is '/', so the salt is
  // "9/".
  const char salt[3] = {kSaltAlphabet[r & 0x3F], kSaltAlphabet[(r >> 6) & 0x3F], '\0'};
  std::string key = CasedPassword(pS, passwd);
  std::string hash;
  // The password goes from the client's page to the hash page, is hashed there, and the hash then
  // goes to the server's page for storing. If either conversion fails, the unconverted password is
  // hashed instead.
  std::optional<std::string> converted = PasswordConvert(key, g_Csv.GuiCodepage, kHashPage);
  std::optional<std::string> back;
  if (converted) back = PasswordConvert(Hash(*converted, salt), kHashPage, ServerPage(pS));
  if (back) {
    hash = *back;
  } else {
    // No conversion to be had: the password as given is hashed, never stored as it is.
    hash = Hash(key, salt);
  }
  // The converted text is a second copy of the password and is wiped like the first.
  if (converted) explicit_bzero(converted->data(), converted->size());
  explicit_bzero(key.data(), key.size());
  vek::com::CopyField(pS->User.passwd, hash.c_str());
}

// Returns 0 for a match, as strcmp does, and 1 without a session. The typed password is hashed
// with the stored hash as salt and the two hashes are compared, so the clear password is not
// needed.
int CsvComparePassword(CsvServer* pServer, const char* passwd) {
  _CommonServerInternalServer* pS = Priv(pServer);
  if (pS == nullptr) return 1;
  std::string key = CasedPassword(pS, passwd);
  const std::string stored(pS->User.passwd);
  std::optional<std::string> ckey = PasswordConvert(key, g_Csv.GuiCodepage, kHashPage);
  std::optional<std::string> cstored = PasswordConvert(stored, ServerPage(pS), kHashPage);
  int result;
  // Mirrors CsvSetPassword: both sides are compared in the hash page when they convert, else in
  // the form they have. The size test makes sure that two salt characters are there.
  if (ckey && cstored && cstored->size() >= 2) {
    result = ArcOS_strcmp(Hash(*ckey, cstored->c_str()).c_str(), cstored->c_str());
  } else {
    result = ArcOS_strcmp(Hash(key, stored.c_str()).c_str(), stored.c_str());
  }
  if (ckey) explicit_bzero(ckey->data(), ckey->size());
  explicit_bzero(key.data(), key.size());
  return result;
}

int CsShorthandCharacter(const char* pChar, const char* pShorthand, const char** ppNextChar) {
  if (pChar == nullptr || pShorthand == nullptr) return 0;
  bool match;
  // A double-byte character must match the whole shorthand. The empty shorthand is ruled out
  // because strncmp over length 0 reports equality.
  if (ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*pChar))) {
    match = std::strncmp(pChar, pShorthand, std::strlen(pShorthand)) == 0 && *pShorthand != '\0';
  } else {
    // Only the text is upper-cased, so the shorthand has to be given in upper case: 't' matches
    // "T", but neither 't' nor 'T' matches "t".
    match = *pChar != '\0' && ArcOS_toupper(static_cast<unsigned char>(*pChar)) ==
                                  static_cast<unsigned char>(pShorthand[0]);
  }
  if (!match) return 0;
  // Written on a match alone; otherwise the caller's pointer keeps its old value.
  if (ppNextChar != nullptr) *ppNextChar = ArcOS_NextChar(pChar);
  return 1;
}

const char* CsCharInSet(const char* pChar, const char* pString) {
  if (pChar == nullptr || pString == nullptr) return nullptr;
  const size_t width = ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*pChar)) ? 2 : 1;
  // Steps by whole characters and compares equal widths, so a single-byte character is not found
  // in the second half of a double-byte one. The result points into pString, and a null character
  // is not found.
  for (const char* p = pString; *p != '\0'; p = ArcOS_NextChar(p)) {
    const size_t w = ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*p)) ? 2 : 1;
    if (w == width && std::memcmp(p, pChar, width) == 0) return p;
  }
  return nullptr;
}

CsvRtn CsvGetFile(CsvServer* pCsvServer, const char* pName, CsvDataCB DataCBFunc) {
  _CommonServerInternalServer* pS = vek::com::Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr) return rtn;
  // Kept in the session because the request layer calls FileDataCallback, which finds it there.
  // There is one such field, so two fetches on one session must not overlap.
  pS->pDataCallback = DataCBFunc;
  // The callback's false answer cancels through CsvCancelOperation, which acts only on an
  // operation marked as running.
  pS->CancellableOperationInProgress = 1;
  const ArcCS rc = ArcCS_FileGet(&pS->Server, pName, FileDataCallback);
  // Cleared once the transfer has returned, so that a later cancel does not act on a request that
  // is over.
  pS->CancellableOperationInProgress = 0;
  pS->pDataCallback = nullptr;
  return CsConvertReturnCode(pS, rc, ACTIVITY_DOC_RETRIEVAL);
}
