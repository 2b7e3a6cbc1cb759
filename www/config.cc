// The gateway's configuration: reading "vekweb.ini" into the process-wide CONFIG.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "arcos.h"
#include "arcos_scoped.h"
#include "arcprof.h"
#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_cache.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_parse.h"

// Loads the ini file into memory and turns its keys into the fields of CONFIG, filling in
// defaults. VekWeb_InitConfig clears the struct, has VekWebP_LoadIni keep the text in pIniFileBuf,
// and then reads section by section through Get, which needs that buffer. Logging is set up before
// the other keys so that their values can be logged, and the mutexes are made near the end. An
// unreadable ini file, a bad number or a directory that does not open issues a message and ends
// the load with 1.
CONFIG Config;

namespace {

constexpr const char* kInstallDir = "/opt/varnel/www";
constexpr const char* kLocaleDir = "/opt/varnel/www/locale";
constexpr size_t kValueSize = 4096;

// Cache size limit: ulCacheSize counts bytes in 32 bits.
constexpr uint64_t kMegabyte = 1048576;

// Takes the size from the array type, so a plain pointer does not compile; longer text is cut to N
// - 1 characters.
template <size_t N>
void Copy(char (&dest)[N], const std::string& src) {
  std::snprintf(dest, N, "%s", src.c_str());
}

// One key's value (default copied first) and whether the file held a non-empty value.
struct Value {
  std::string text;
  int32_t length = 0;
  bool present() const { return length != 0; }
  // Looks at the first character alone: "0" and "0yes" are off, while "1", "no" and an empty text
  // are on.
  bool on() const { return text.empty() || text[0] != '0'; }
};

Value Get(const CONFIG* cfg, const char* section, const char* key, const char* def) {
  char buf[kValueSize];
  Value v;
  v.length =
      ArcPROF_BufferGetPrivateProfileString(section, key, def, buf, sizeof buf, cfg->pIniFileBuf);
  v.text = buf;
  return v;
}

// A decimal value that saturates instead of wrapping.
uint64_t Decimal(const std::string& text) {
  // Stops at the first character that is not a digit, so "12ab" gives 12, and "-5" or an empty
  // text gives 0.
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // The bound leaves room for v * 10 + 9. For "18446744073709551615", v is 1844674407370955161
    // before the last digit, one above the bound, and the maximum is returned.
    if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10)
      return std::numeric_limits<uint64_t>::max();
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// Held at the largest value instead of turning negative: "3000000000" gives 2147483647.
int32_t Int32(const std::string& text) {
  const uint64_t v = Decimal(text);
  return v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(v);
}

uint32_t UInt32(uint64_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(v);
}

// An empty string becomes "/", "/img" becomes "/img/", and "/img/" stays as it is.
std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

void Log(CONFIG* cfg, const char* what, const char* value) {
  if (cfg->bLog) log_message(cfg, "VekWeb_InitConfig: %s = '%s'", what, value);
}

void LogNum(CONFIG* cfg, const char* what, long long value) {
  if (cfg->bLog) log_message(cfg, "VekWeb_InitConfig: %s = %lld", what, value);
}

// Reads a numeric key: false after message 506 naming the key.
bool Numeric(CONFIG* cfg, SESSION* session, const char* section, const char* key, uint64_t def,
             uint64_t* out, bool show_version = true) {
  // Read with an empty default, so that a key without a value shows up in present() and takes def
  // without going through the digit check.
  const Value v = Get(cfg, section, key, "");
  if (!v.present()) {
    *out = def;
    return true;
  }
  if (!numeric(v.text.c_str())) {
    CmGuiIssueStrings(cfg, session, show_version, 506, {key});
    return false;
  }
  *out = Decimal(v.text);
  return true;
}

// The directory must open; otherwise message 171 with the directory and errno.
bool Reachable(CONFIG* cfg, SESSION* session, const char* dir) {
  errno = 0;
  arcos_dir_t d = ArcOS_DirOpen(dir);
  if (d != nullptr) {
    ArcOS_DirClose(d);
    return true;
  }
  // Saved before the logging and message calls, which could change errno.
  const std::string err = std::to_string(errno);
  if (cfg->bLog) log_message(cfg, "VekWeb_InitConfig: unable to open directory '%s'", dir);
  CmGuiIssueStrings(cfg, session, 1, 171, {dir, err.c_str()});
  return false;
}

std::string JoinPath(const std::string& dir, const char* name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A relative ConfigFile is placed under config_path, an absolute one is kept, and none leaves
// `file` empty. With a null use_exe, as passed for xenos, UseExecutable is not read.
void ReadConverter(CONFIG* cfg, const char* section, const char* config_path, char (&dir)[4096],
                   char (&file)[4096], bool* use_exe) {
  Copy(dir, WithSlash(Get(cfg, section, "InstallDir", "./").text));
  const Value cf = Get(cfg, section, "ConfigFile", "");
  if (cf.text.empty())
    file[0] = '\0';
  else if (cf.text[0] == '/')
    Copy(file, cf.text);
  else
    Copy(file, std::string(config_path != nullptr ? config_path : "") + "/" + cf.text);
  if (use_exe != nullptr) *use_exe = Get(cfg, section, "UseExecutable", "0").on();
  if (cfg->bLog) {
    log_message(cfg, "VekWeb_InitConfig: [%s] install directory = '%s'", section, dir);
    log_message(cfg, "VekWeb_InitConfig: [%s] configuration file = '%s'", section, file);
  }
}

}  // namespace

// A word counts wherever it stands in the value, and table order settles several matches: for 'A',
// "pdf or native" gives NATIVE because native comes before pdf in kAfp. "plugin" for 'A' and
// "applet" for 'L' are not in their kind's table and get their view from the fallback, as does a
// null or unknown value.
int32_t VekWebP_ViewWord(char kind, const char* value) {
  struct Word {
    const char* word;
    int32_t view;
  };
  static constexpr Word kAfp[] = {{"ascii", VEKWEB_VIEW_ASCII},
                                  {"html", VEKWEB_VIEW_HTML},
                                  {"native", VEKWEB_VIEW_NATIVE},
                                  {"pdf", VEKWEB_VIEW_PDF},
                                  {"xenos", VEKWEB_VIEW_XENOS}};
  static constexpr Word kLine[] = {{"ascii", VEKWEB_VIEW_ASCII},
                                   {"native", VEKWEB_VIEW_NATIVE},
                                   {"plugin", VEKWEB_VIEW_PLUGIN},
                                   {"xenos", VEKWEB_VIEW_XENOS}};
  static constexpr Word kEmail[] = {{"native", VEKWEB_VIEW_NATIVE}};
  static constexpr Word kMeta[] = {{"native", VEKWEB_VIEW_NATIVE}};
  std::span<const Word> words;
  int32_t fallback = 0;
  switch (kind) {
    case 'A':
      words = kAfp;
      fallback = VEKWEB_VIEW_PLUGIN;
      break;
    case 'L':
      words = kLine;
      fallback = VEKWEB_VIEW_APPLET;
      break;
    case 'E':
      words = kEmail;
      fallback = VEKWEB_VIEW_HTML;
      break;
    default:
      words = kMeta;
      fallback = VEKWEB_VIEW_XENOS;
      break;
  }
  for (const Word& w : words)
    if (value != nullptr && ArcOS_stristr(value, w.word) != nullptr) return w.view;
  return fallback;
}

// Returns 0 or a non-zero error. The earlier buffer is freed after the new text has been read
// whole, so a failure leaves it in place; pIniFileBuf must be null or malloc'ed on entry. szCgiDir
// and szCgiConfig are set even when the read fails.
int VekWebP_LoadIni(CONFIG* cfg, const char* pConfigPath, const char* pIniName) {
  const std::string dir =
      pConfigPath != nullptr && pConfigPath[0] != '\0' ? WithSlash(pConfigPath) : "./";
  Copy(cfg->szCgiDir, dir);
  Copy(cfg->szCgiConfig, dir + (pIniName != nullptr ? pIniName : ""));
  vek::os::UniqueFile f(std::fopen(cfg->szCgiConfig, "rbe"));
  // The 1 steps in when errno is 0, so that a failure is not taken for success.
  if (!f) return errno != 0 ? errno : 1;
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  if (std::ferror(f.get())) return errno != 0 ? errno : 1;
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return 1;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  std::free(cfg->pIniFileBuf);
  cfg->pIniFileBuf = copy;
  return 0;
}

// Reads the ini buffer, not the environment. A relative path goes under szCgiDir and one trailing
// slash is dropped: with "/etc/vw/", "cache/" gives "/etc/vw/cache". When the key has no value,
// dest gets szCgiDir itself and null is returned, so that the caller can choose another default.
// dest must hold 4096 bytes.
char* Util_GetPathVarFromEnv(CONFIG* cfg, const char* section, const char* key, char* dest) {
  const Value v = Get(cfg, section, key, "");
  if (!v.present()) {
    std::snprintf(dest, 4096, "%s", cfg->szCgiDir);
    return nullptr;
  }
  std::string path = v.text[0] == '/' ? v.text : std::string(cfg->szCgiDir) + v.text;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  std::snprintf(dest, 4096, "%s", path.c_str());
  return dest;
}

int VekWeb_InitConfig(CONFIG* cfg, SESSION* session, const char* pConfigPath, const char* pIniName,
                      const char* pLocalePath, bool bCreateCacheDir) {
  // Overwrites pointers without freeing them, so cfg must not own a buffer or mutexes yet. Later
  // steps count on the zeros: VekWebP_LoadIni frees pIniFileBuf, ThreadLock tests thread_mutex,
  // and iActions collects its bits from 0.
  std::memset(static_cast<void*>(cfg), 0, sizeof *cfg);
  cfg->pszVersion = CsvGetProductVersionString();
  cfg->osLevel = ArcOS_OperatingSystemType();

  // The directory change comes before the ini file is opened, so a relative pConfigPath is looked
  // up from there.
  if (const char* demo = std::getenv("VEKCFG"); demo != nullptr) {
    std::snprintf(cfg->szDemoExePath, sizeof cfg->szDemoExePath, "%s", demo);
    ArcOS_chdir(demo);
  }
  cfg->iCodepage = ArcOS_GetCodePage();

  if (const int rc = VekWebP_LoadIni(cfg, pConfigPath, pIniName); rc != 0) {
    const std::string code = std::to_string(rc);
    CmGuiIssueStrings(cfg, session, 1, 514, {code.c_str()});
    return 1;
  }

  if (Get(cfg, "debug", "Log", "0").on()) {
    char dir[4096];
    Util_GetPathVarFromEnv(cfg, "debug", "LogDir", dir);
    cfg->bLog = true;
    Copy(cfg->szLogFile, JoinPath(dir, "vekweb.log"));
  }

  Copy(cfg->szInstallDir, kInstallDir);
  // pLocalePath is joined as it stands, so it must end in a slash: "/w/" gives "/w/locale".
  Copy(cfg->szLocaleDir, pLocalePath != nullptr ? std::string(pLocalePath) + "locale" : kLocaleDir);
  Log(cfg, "install directory", cfg->szInstallDir);
  Log(cfg, "locale directory", cfg->szLocaleDir);

  // [configuration], first part.
  Copy(cfg->szLanguage, Get(cfg, "configuration", "Language", "ENU").text.substr(0, 3));
  Log(cfg, "language", cfg->szLanguage);
  uint64_t n = 0;
  if (!Numeric(cfg, session, "configuration", "Codepage", static_cast<uint64_t>(cfg->iCodepage), &n,
               false))
    return 1;
  cfg->iCodepage = static_cast<int32_t>(std::min<uint64_t>(n, std::numeric_limits<int32_t>::max()));
  LogNum(cfg, "code page", cfg->iCodepage);

  // [no html]
  cfg->OutputDelims.cBegin = Get(cfg, "no html", "Begin", "[").text.c_str()[0];
  cfg->OutputDelims.cEnd = Get(cfg, "no html", "End", "]").text.c_str()[0];
  cfg->OutputDelims.cSeparator = Get(cfg, "no html", "Separator", "^").text.c_str()[0];

  // [configuration], directories and cache.
  Util_GetPathVarFromEnv(cfg, "configuration", "CacheDir", cfg->szCacheDir);
  // mkdir makes just the last directory of the path and its result is not looked at; Reachable
  // below catches a directory that could not be made.
  if (bCreateCacheDir) {
    struct stat st;
    // The cache holds every user's state files: the gateway's user alone may enter it.
    if (::stat(cfg->szCacheDir, &st) != 0 && errno == ENOENT) ::mkdir(cfg->szCacheDir, 0700);
  }
  Log(cfg, "cache directory", cfg->szCacheDir);
  if (!Reachable(cfg, session, cfg->szCacheDir)) return 1;
  // Null means that the key has no value. dest then holds the configuration directory, which is
  // replaced here by the cache directory.
  if (Util_GetPathVarFromEnv(cfg, "configuration", "TempDir", cfg->szTempDir) == nullptr)
    Copy(cfg->szTempDir, cfg->szCacheDir);
  Log(cfg, "temporary directory", cfg->szTempDir);
  if (!Reachable(cfg, session, cfg->szTempDir)) return 1;
  // Lies in the cache directory, so gateway processes that share a cache lock the same file.
  // CacheFileType does not know ".lck", so cleanup leaves it alone; unlinking it would let two
  // processes lock different files.
  Copy(cfg->szCgiLockFile, JoinPath(cfg->szCacheDir, "vekweb.lck"));
  Log(cfg, "lock file", cfg->szCgiLockFile);
  Util_GetPathVarFromEnv(cfg, "configuration", "TemplateDir", cfg->szTemplateDir);
  Log(cfg, "template directory", cfg->szTemplateDir);
  if (!Reachable(cfg, session, cfg->szTemplateDir)) return 1;
  cfg->bDocCaching = Get(cfg, "configuration", "CacheDocs", "0").on();
  // Given in megabytes: 10 becomes 10485760. The bound below works out at 4096, and 4096 itself
  // multiplies to 4294967296, which UInt32 holds at 4294967295.
  if (!Numeric(cfg, session, "configuration", "CacheSize", 10, &n)) return 1;
  // A size of 4096 MB or more does not fit the 32-bit count: it is held at the largest
  // count rather than wrapping round to a tiny cache that would empty itself.
  cfg->ulCacheSize = UInt32(n > std::numeric_limits<uint32_t>::max() / kMegabyte + 1
                                ? std::numeric_limits<uint64_t>::max()
                                : n * kMegabyte);
  if (!Numeric(cfg, session, "configuration", "CacheMinThreshold", 40, &n)) return 1;
  cfg->iCacheMin = Int32(std::to_string(n));
  if (!Numeric(cfg, session, "configuration", "CacheMaxThreshold", 80, &n)) return 1;
  cfg->iCacheMax = Int32(std::to_string(n));
  // CheckCacheSize takes both as percentages of the cache size. A minimum of 70 with a maximum of
  // 50 resets the pair to 40 and 80; equal values are kept.
  if (cfg->iCacheMax < cfg->iCacheMin) {
    cfg->iCacheMin = 40;
    cfg->iCacheMax = 80;
    if (cfg->bLog) log_message(cfg, "VekWeb_InitConfig: cache max less than cache min");
  }
  if (cfg->iCacheMax > 100) {
    cfg->iCacheMax = 80;
    if (cfg->bLog) log_message(cfg, "VekWeb_InitConfig: cache max greater than 100");
  }
  LogNum(cfg, "cache size", cfg->ulCacheSize);
  LogNum(cfg, "cache minimum", cfg->iCacheMin);
  LogNum(cfg, "cache maximum", cfg->iCacheMax);
  // Unlike CacheSize, this number is in bytes.
  if (!Numeric(cfg, session, "configuration", "DocSize", 1048576, &n)) return 1;
  cfg->ulFileMemSize = UInt32(n);
  LogNum(cfg, "document memory size", cfg->ulFileMemSize);
  Copy(cfg->szImageDir, WithSlash(Get(cfg, "configuration", "ImageDir", "/").text));
  Copy(cfg->szAppletDir, WithSlash(Get(cfg, "configuration", "AppletDir", "/").text));
  Copy(cfg->szAppletCacheDir, Get(cfg, "configuration", "AppletCacheDir", "").text);
  Log(cfg, "image directory", cfg->szImageDir);
  Log(cfg, "applet directory", cfg->szAppletDir);
  Log(cfg, "applet cache directory", cfg->szAppletCacheDir);

  // The converters.
  ReadConverter(cfg, "afp2html", pConfigPath, cfg->szAfp2HtmlDir, cfg->szAfp2HtmlConfig,
                &cfg->bA2HUseExe);
  ReadConverter(cfg, "afp2pdf", pConfigPath, cfg->szAfp2PdfDir, cfg->szAfp2PdfConfig,
                &cfg->bA2PUseExe);
  ReadConverter(cfg, "xenos", pConfigPath, cfg->szXenosDir, cfg->szXenosConfig, nullptr);

  // [security]
  Copy(cfg->szServerAccessList, Get(cfg, "security", "ServerAccess", "").text);
  cfg->bReportServerTimeout = Get(cfg, "security", "ReportServerTimeout", "0").on();
  cfg->bUpdateTimestampOnEachTransaction = Get(cfg, "security", "UpdateTimestamp", "0").on();
  // Without a value the field would be left holding the configuration directory; an empty name
  // shows that no key file is set.
  if (Util_GetPathVarFromEnv(cfg, "security", "CookieKeyFile", cfg->szCookieKeyFile) == nullptr)
    cfg->szCookieKeyFile[0] = '\0';
  Log(cfg, "server access", cfg->szServerAccessList);
  Log(cfg, "cookie key file", cfg->szCookieKeyFile);

  // [configuration], last part.
  Copy(cfg->szUserIDCacheList, Get(cfg, "configuration", "CacheUserIDs", "").text);
  cfg->bShowSearchString = Get(cfg, "configuration", "ShowSearchString", "0").on();
  cfg->bFitWidth = Get(cfg, "configuration", "XQApplet.LDV.FitWidth", "0").on();
  Log(cfg, "cached user ids", cfg->szUserIDCacheList);

  // [default browser]
  const char* db = "default browser";
  std::string printers = Get(cfg, db, "ServerPrinters", "P").text;
  Copy(cfg->szServerPrinters, printers);
  ArcOS_strupr(cfg->szServerPrinters);
  if (Get(cfg, db, "ServerPrint", "0").on()) cfg->iActions |= VEKWEB_ACTION_SERVER_PRINT;
  if (Get(cfg, db, "ViewNotes", "0").on()) cfg->iActions |= VEKWEB_ACTION_VIEW_NOTES;
  if (Get(cfg, db, "AddNotes", "0").on()) cfg->iActions |= VEKWEB_ACTION_ADD_NOTES;
  cfg->iAfpViewOpt = VekWebP_ViewWord('A', Get(cfg, db, "AfpViewing", "plugin").text.c_str());
  cfg->iLineViewOpt = VekWebP_ViewWord('L', Get(cfg, db, "LineViewing", "applet").text.c_str());
  cfg->iEmailViewOpt = VekWebP_ViewWord('E', Get(cfg, db, "EmailViewing", "html").text.c_str());
  cfg->iMetaViewOpt = VekWebP_ViewWord('M', Get(cfg, db, "MetaViewing", "xenos").text.c_str());
  cfg->bAutoDocRetrieval = Get(cfg, db, "AutoDocRetrieval", "0").on();
  if (!Numeric(cfg, session, db, "FolderDesc", 0, &n)) return 1;
  // Just 1 turns this on; 2 passes as a number, yet gives 0.
  cfg->iFolderDesc = n == 1 ? 1 : 0;
  if (!Numeric(cfg, session, db, "MaxHits", 200, &n)) return 1;
  cfg->ulMaxHits = UInt32(n);
  cfg->bNoLinks = Get(cfg, db, "NoLinks", "1").on();
  cfg->bAddExtension = Get(cfg, db, "AddExtension", "0").on();
  cfg->bAddFieldsToDocid = Get(cfg, db, "AddFieldsToDocid", "1").on();
  cfg->bShowDocLocation = Get(cfg, db, "ShowDocLocation", "0").on();
  cfg->bEncryptCookies = Get(cfg, db, "EncryptCookies", "0").on();
  cfg->bEncryptURL = Get(cfg, db, "EncryptURL", "0").on();
  // Not read through Numeric, because "auto" is allowed here and stored as -1. If present() is
  // false, the field keeps its 0 from the memset.
  const Value applet = Get(cfg, db, "XQApplet.version", "1");
  if (applet.present()) {
    if (ArcOS_stricmp(applet.text.c_str(), "auto") == 0) {
      cfg->iAppletVersion = -1;
    } else if (!numeric(applet.text.c_str())) {
      CmGuiIssueStrings(cfg, session, 1, 506, {"XQApplet.version"});
      return 1;
    } else {
      cfg->iAppletVersion = Int32(applet.text);
    }
  }
  Copy(cfg->szAppletJREVersion, Get(cfg, db, "XQApplet.jre.version", "1.4.1").text);
  Copy(cfg->szJreDownloadPathforNN, Get(cfg, db, "XQApplet.jre.path.NN", "").text);
  Copy(cfg->szJreDownloadPathforIE, Get(cfg, db, "XQApplet.jre.path.IE", "").text);
  LogNum(cfg, "maximum hits", cfg->ulMaxHits);
  LogNum(cfg, "AFP view", cfg->iAfpViewOpt);
  LogNum(cfg, "line data view", cfg->iLineViewOpt);
  LogNum(cfg, "e-mail view", cfg->iEmailViewOpt);
  LogNum(cfg, "Xenos view", cfg->iMetaViewOpt);
  if (cfg->bLog) {
    char block[512];
    std::snprintf(block, sizeof block, " version = %d, JRE version = '%s'",
                  static_cast<int>(cfg->iAppletVersion), cfg->szAppletJREVersion);
    log_message(cfg, "VekWeb_InitConfig: Applet Settings:%s", block);
  }

  // [@SRV@_default]
  cfg->iPort = Int32(Get(cfg, "@SRV@_default", "PORT", "0").text);
  // 1 gives 'L'; other values, a missing or non-numeric one included, give 'T'. Neither key goes
  // through Numeric, so a port of "abc" becomes 0 with no message.
  cfg->cConnectType = Int32(Get(cfg, "@SRV@_default", "PROTOCOL", "0").text) == 1 ? 'L' : 'T';
  LogNum(cfg, "default port", cfg->iPort);

  cfg->thread_mutex = ArcOS_CreateMutex();
  cfg->resource_mutex = ArcOS_CreateMutex();
  // Going on with a null thread_mutex would make ThreadLock silently do nothing, so the load fails
  // instead.
  if (cfg->thread_mutex == nullptr || cfg->resource_mutex == nullptr) {
    CmGuiIssueStrings(cfg, session, 1, 234, {"vekutil", "8050"});
    return 1;
  }
  cfg->pBase64 = new Base64();
  // Registered once no step is left that can fail. The function releases pUserData and its pData
  // with free, so both must come from malloc.
  CsvSetResGrpDestructExit(CS_ResGrpDestructExit);
  return 0;
}
