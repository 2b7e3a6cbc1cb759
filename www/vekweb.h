// Web gateway (private to www/: the CGI program and the Java natives live here too): the
// process-wide configuration CONFIG, read once from "vekweb.ini", and the
// per-request SESSION, filled from the query string, script name, user agent and cookies.
// Every entry of the gateway (the CGI program and the Java natives) fills CONFIG first with
// VekWeb_InitConfig and then one SESSION per request with VekWeb_InitSession.
#ifndef VEK_WWW_VEKWEB_H_
#define VEK_WWW_VEKWEB_H_

#include <cstdint>
#include <cstdio>

#include "arcos.h"
#include "vekcmsrv.h"
#include "vekiconv.h"

class Base64;
class Parse;
class OutputDriver;

// View words, one per document kind.
inline constexpr int32_t VEKWEB_VIEW_ASCII = 1;
inline constexpr int32_t VEKWEB_VIEW_HTML = 2;
inline constexpr int32_t VEKWEB_VIEW_NATIVE = 4;
inline constexpr int32_t VEKWEB_VIEW_PLUGIN = 8;
inline constexpr int32_t VEKWEB_VIEW_APPLET = 16;
inline constexpr int32_t VEKWEB_VIEW_PDF = 32;
inline constexpr int32_t VEKWEB_VIEW_XENOS = 64;

// Bits of iActions.
inline constexpr int32_t VEKWEB_ACTION_VIEW_NOTES = 1;
inline constexpr int32_t VEKWEB_ACTION_ADD_NOTES = 2;
inline constexpr int32_t VEKWEB_ACTION_SERVER_PRINT = 4;

// Begin, end and separator characters of the no-HTML output.
struct OUTPUT_DELIMITERS {
  char cBegin;
  char cEnd;
  char cSeparator;
};

// One node of a request's converter cache, newest first.
struct ICONV_HANDLE_INFO {
  uint32_t in;
  uint32_t out;
  ArcIconvHandle* pHandle;
  ICONV_HANDLE_INFO* pNext;
};

// The gateway's configuration. One per process (Config); read-only once VekWeb_InitConfig
// has returned, except that the Java interface may switch document caching off.
struct CONFIG {
  int32_t iAfpViewOpt;
  int32_t iLineViewOpt;
  int32_t iEmailViewOpt;
  int32_t iMetaViewOpt;
  int32_t iFolderDesc;
  int32_t iActions;
  char szServerPrinters[20];
  bool bAutoDocRetrieval;
  bool bNoLinks;
  uint32_t ulMaxHits;
  bool bAddExtension;
  bool bAddFieldsToDocid;
  bool bShowDocLocation;
  bool bEncryptCookies;
  bool bEncryptURL;
  int32_t iAppletVersion;  // -1: chosen automatically
  char szAppletJREVersion[15];
  char szJreDownloadPathforIE[4096];
  char szJreDownloadPathforNN[4096];
  int32_t iPort;
  char cConnectType;  // 'T' TCP/IP, 'L' local
  const char* pszVersion;
  uint32_t ulFileMemSize;
  uint32_t ulCacheSize;
  int32_t iCacheMin;
  int32_t iCacheMax;
  bool bDocCaching;
  bool bCommandLine;
  bool bLog;
  bool bShowSearchString;
  bool bFitWidth;
  char szLogFile[4096];
  int32_t iCodepage;
  char szDemoExePath[4096];
  char szInstallDir[4096];
  char szCgiDir[4096];
  char szCgiConfig[4096];
  char szCgiLockFile[4096];
  char szCacheDir[4096];
  char szTempDir[4096];
  char szTemplateDir[4096];
  char szLocaleDir[4096];
  char szImageDir[4096];
  char szAppletDir[4096];
  char szAppletCacheDir[4096];
  char szAfp2HtmlDir[4096];
  char szAfp2HtmlConfig[4096];
  bool bA2HUseExe;
  char szAfp2PdfDir[4096];
  char szAfp2PdfConfig[4096];
  bool bA2PUseExe;
  char szXenosDir[4096];
  char szXenosConfig[4096];
  char szLanguage[4];
  char szServerAccessList[4095];
  bool bReportServerTimeout;
  bool bUpdateTimestampOnEachTransaction;
  char szUserIDCacheList[4095];
  char* pIniFileBuf;  // the whole text of vekweb.ini, owned here
  OUTPUT_DELIMITERS OutputDelims;
  ArcOSType osLevel;
  Base64* pBase64;
  ArcIconvHandle* pIconvHandleFrom1208;
  ArcIconvHandle* pIconvHandleTo1208;
  ArcIconvHandle* pIconvHandleFrom1200;
  ArcIconvHandle* pIconvHandleTo1200;
  ArcOSMutex thread_mutex;    // around every state and cache file access
  ArcOSMutex resource_mutex;  // around the gateway's resource copies
  // The key file that seals the password of the JEXQS cookie ([security] CookieKeyFile);
  // empty when none is configured, and then no password travels in the cookie at all.
  char szCookieKeyFile[4096];
};

// The browser of a request, from its user agent.
struct BROWSER {
  int32_t iType;  // 1 IE, 2 Netscape
  int32_t iVersion;
  char szLevel[10];
  int32_t iPlatform;  // 1 Win95, 2 Win98, 4 WinNT, 16 other
};

struct CGI {
  char* SCRIPT_NAME;  // heap text (malloc), used in generated links
};

// The client-services records of the request.
struct CSV {
  CsvServer* pServer;
  CsvFolder* pFolder;
  CsvDoc* pDoc;
};

// One web request (or one Java api handle). The entry allocates it zero-filled, creates its
// OutputDriver, calls VekWeb_InitSession, and frees the heap texts and lists afterwards.
struct SESSION {
  int32_t iAfpViewOpt;
  int32_t iLineViewOpt;
  int32_t iEmailViewOpt;
  int32_t iMetaViewOpt;
  int32_t iActions;
  int32_t iAllocSize;
  int32_t iLogoff;
  char szServerPrinters[20];
  bool bAutoDocRetrieval;
  bool bNoLinks;
  uint32_t ulMaxHits;
  bool bAddExtension;
  bool bAddFieldsToDocid;
  bool bShowDocLocation;
  bool bEncryptCookies;
  bool bEncryptURL;
  bool bNoHTML;
  bool bNoHTMLOldFmt;
  bool bExtNoHTML;
  bool bAscii;
  bool bSendLogidCookie;
  bool bSendPWCookie;
  bool bDebugSpecified;
  bool bOrSearchCriteria;
  bool bCacheUserID;
  int32_t iPort;
  int32_t lLogID;
  CsvDateType lLastUsed;
  char cConnectType;
  char* pszFunction;
  char* pszFrame;
  char* pszDateFmt;
  char* pszHtmlTag;
  char szHtmlPage[4096];
  char szFolder[321];
  char szServer[255];
  char szUser[129];
  char szPassword[129];
  char szLocalDir[4096];
  char szTempPrefix[4096];
  char szAppletCacheDir[4096];
  char szAutofindString[812];
  uint8_t RestoreState;
  Parse* pQueryList;
  Parse* pJEXCookieQueryList;
  Parse* pIECookieQueryList;
  OutputDriver* pOutDrv;
  char* pSegData;
  uint32_t SegDataSize;
  char* pTmpFile;
  char* pDocData;
  uint32_t DocDataSize;
  FILE* pOutputFile;
  bool FileError;
  bool DataWrittenToFile;
  BROWSER browser;
  CGI cgi;
  CSV csv;
  ICONV_HANDLE_INFO* pIconvHandleInfo;
  int32_t iLoNumSegments;
  int32_t iLoNumPagesInSegment;
  int32_t iLoNumPagesInLastSegment;
  // A Java api session: its logon record outlives each request and an error page never drops it.
  bool bApiSession;
  int32_t process_lock;
  int32_t iRequestCodepage;
  int32_t iRequestAppletVersion;
  // The server name the request named (szServer holds its HOST): what the JEXQS cookie
  // carries, so that the next request finds the same server section.
  char szServerName[255];
};

// The process's configuration record.
extern CONFIG Config;

// Fills `cfg` from `pConfigPath` + `pIniName` ("vekweb.ini"). `pLocalePath`, when not null,
// makes the locale directory `pLocalePath` + "locale"; `bCreateCacheDir` creates a missing
// cache directory (mode 0700). Returns 0 when `cfg` is ready, 1 after a failure whose message
// has been written into the response of `session` (which is needed only for messages; it
// may be null, and then nothing is written). Not thread-safe: runs once, before any request.
int VekWeb_InitConfig(CONFIG* cfg, SESSION* session, const char* pConfigPath, const char* pIniName,
                      const char* pLocalePath, bool bCreateCacheDir);

// Reads the whole of `pConfigPath` + `pIniName` into `cfg->pIniFileBuf` (freeing an earlier
// text) and sets szCgiDir and szCgiConfig. Returns 0, the errno of the failed open or read,
// or 1 when memory is missing.
int VekWebP_LoadIni(CONFIG* cfg, const char* pConfigPath, const char* pIniName);

// Resolves the directory key `key` of `section` into `dest` (4096 bytes): an absolute value
// unchanged, a relative one appended to szCgiDir, one trailing '/' removed from a result
// longer than one character. A missing key gives szCgiDir with its '/' and returns null;
// an empty value also returns null. Otherwise returns `dest`.
char* Util_GetPathVarFromEnv(CONFIG* cfg, const char* section, const char* key, char* dest);

// The view word that a viewing key's value chooses. `kind` is 'A' (AFP), 'L' (line data),
// 'E' (e-mail) or 'M' (Xenos). Shared by the configuration and the browser sections.
int32_t VekWebP_ViewWord(char kind, const char* value);

// Fills `session` for one request from its four texts (each may be null). Returns 0 when the
// request may be dispatched, 1 when its error page is already in the response.
// `session` must be zero-filled, with its OutputDriver made, before the call.
// Thread-safe for distinct sessions; reads CONFIG only.
int VekWeb_InitSession(CONFIG* cfg, SESSION* session, const char* pszQueryString,
                       const char* pszScriptName, const char* pszHttpUserAgent,
                       const char* pszHttpCookie);

// Fills the browser fields from a user agent (non-null). `level` holds 10 bytes.
void VekWebP_ParseUserAgent(const char* agent, int32_t* type, int32_t* version, char* level,
                            int32_t* platform);

#endif  // VEK_WWW_VEKWEB_H_
