// The request session: what one web request asks for, from its query, script name, user
// agent and cookies.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arcos.h"
#include "arcprof.h"
#include "vekweb.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_parse.h"
#include "vekweb_seal.h"

namespace {

// Fills a session record from one web request in numbered steps that build on each other.
// Configured defaults come first, then the matching browser section, then items of the request
// itself. The server is settled before port, directory, user and password, because its source
// decides whether the cookie's values may still be used. VekWeb_InitSession drives the helpers and
// stops at the first error, after a message has been issued.
constexpr size_t kValueSize = 4096;

struct FreeDeleter {
  // Strings held by Text are released with free(), so only malloc-style memory may be put in one.
  // release() hands such a string on to the session.
  void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

template <size_t N>
void Copy(char (&dest)[N], const char* src) {
  // Cuts text that is too long to N - 1 characters and always terminates it; null becomes an empty
  // string.
  std::snprintf(dest, N, "%s", src != nullptr ? src : "");
}

bool Logging(const CONFIG* cfg) { return cfg != nullptr && cfg->bLog; }

// A value of `section` (null when the key is missing or empty).
std::unique_ptr<std::string> Ini(const CONFIG* cfg, const char* section, const char* key) {
  if (cfg == nullptr || cfg->pIniFileBuf == nullptr) return nullptr;
  char buf[kValueSize];
  // A length of 0 covers both a missing and an empty key, so an empty value leaves the earlier
  // setting in place, unlike in Flag.
  if (ArcPROF_BufferGetPrivateProfileString(section, key, "", buf, sizeof buf, cfg->pIniFileBuf) ==
      0)
    return nullptr;
  return std::make_unique<std::string>(buf);
}

// A flag key of `section`: on when its value does not begin with '0' (so a key written with
// an empty value is on); nothing when the key is missing.
std::optional<bool> Flag(const CONFIG* cfg, const char* section, const char* key) {
  // Unlike Ini this does not test the configuration for null; its callers run only after
  // SectionExists has found the section. Only the first character counts, so "0" is off while "no"
  // is on.
  char buf[kValueSize];
  // The default is copied first: a value no file holds tells a missing key.
  constexpr const char* kMissing = "\x01missing";
  ArcPROF_BufferGetPrivateProfileString(section, key, kMissing, buf, sizeof buf, cfg->pIniFileBuf);
  if (std::strcmp(buf, kMissing) == 0) return std::nullopt;
  return buf[0] != '0';
}

bool SectionExists(const CONFIG* cfg, const std::string& section) {
  if (cfg == nullptr || cfg->pIniFileBuf == nullptr) return false;
  char buf[8];
  // The null key asks about the section itself. Only the answer "1" means present; the default "0"
  // means absent.
  ArcPROF_BufferGetPrivateProfileString(section.c_str(), nullptr, "0", buf, sizeof buf,
                                        cfg->pIniFileBuf);
  return std::strcmp(buf, "1") == 0;
}

// The names of every section of the configuration text.
std::vector<std::string> SectionNames(const CONFIG* cfg) {
  std::vector<std::string> names;
  if (cfg == nullptr || cfg->pIniFileBuf == nullptr) return names;
  const char* p = cfg->pIniFileBuf;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '[') {
      // The search also stops at a line end, so a bracket left open cannot swallow the following
      // lines. "[@SRV@_a]" yields "@SRV@_a".
      const char* end = std::strpbrk(p + 1, "]\r\n");
      if (end != nullptr && *end == ']') names.emplace_back(p + 1, end);
    }
    const char* nl = std::strchr(p, '\n');
    // The last line may lack a newline; without this exit the scan would step on from a null
    // pointer.
    if (nl == nullptr) break;
    p = nl + 1;
  }
  return names;
}

// Compares whole entries exactly, with case and blanks counting: "AB,CD" has "CD" but neither "C"
// nor " CD". An empty item would match an empty list, so callers pass names already known to be
// non-empty.
bool ListHas(const char* list, const char* item) {
  if (list == nullptr || item == nullptr) return false;
  const char* p = list;
  const size_t len = std::strlen(item);
  while (true) {
    const char* comma = std::strchr(p, ',');
    const size_t n = comma != nullptr ? static_cast<size_t>(comma - p) : std::strlen(p);
    if (n == len && std::strncmp(p, item, len) == 0) return true;
    if (comma == nullptr) return false;
    p = comma + 1;
  }
}

// Items from the query first, then from the JEXQS cookie.
Text Item(const Parse* list, const char* s, const char* l, bool decrypt = false) {
  // Reads only the list it is given. The fallback from query to cookie is made by the callers,
  // which ask a second time when the first answer is null.
  if (list == nullptr) return nullptr;
  return Text(list->getItemN(s, l, decrypt));
}

// Null or text without leading digits gives 0, and reading stops at the first other character, so
// "12ab" gives 12.
int32_t Decimal32(const char* text) {
  return static_cast<int32_t>(std::strtol(text != nullptr ? text : "0", nullptr, 10));
}

bool IsOne(const Parse* list, const char* name) {
  Text v = Item(list, name, nullptr);
  return v != nullptr && Decimal32(v.get()) == 1;
}

// The order of `words` decides, not the order in the value: "native,ascii" gives 1 for AFP because
// "ascii" stands first in that list. With no match the view keeps its earlier setting.
void ApplyViewItem(int32_t* view, const char* value,
                   std::initializer_list<std::pair<const char*, int32_t>> words) {
  if (value == nullptr) return;
  for (const auto& [word, bits] : words) {
    if (ArcOS_stristr(value, word) != nullptr) {
      *view = bits;
      return;
    }
  }
}

const char* PageFor(const char* function) {
  struct Page {
    const char* long_name;
    const char* short_name;
    const char* page;
  };
  static constexpr Page kPages[] = {
      {"logon", "l", "logon.html"},
      {"logoff", "f", "logoff.html"},
      {"chgpassword", "c", "chgpassword.html"},
      {"searchcrit", "s", "searchcrit.html"},
      {"dochitlist", "d", "dochitlist.html"},
      {"retrieve", "r", "retrieve.html"},
      {"getsegment", "g", "getsegment.html"},
      {"updatedoc", "u", "updatedoc.html"},
      {"printdocs", "p", "printdocs.html"},
      {"getnotes", "n", "getnotes.html"},
      {"addnote", "a", "addnote.html"},
  };
  for (const Page& p : kPages)
    if (std::strcmp(function, p.long_name) == 0 || std::strcmp(function, p.short_name) == 0)
      return p.page;
  // An unknown function gives an empty name, so a page ending in '*' then just loses the star.
  return "";
}

// The browser section's keys (step 7). False after message 506.
bool ApplyBrowserSection(CONFIG* cfg, SESSION* s, const std::string& sec) {
  const char* section = sec.c_str();
  if (auto v = Ini(cfg, section, "ServerPrinters")) {
    Copy(s->szServerPrinters, v->c_str());
    ArcOS_strupr(s->szServerPrinters);
  }
  // Touches the bit only when the key is present; otherwise the bit copied from the configuration
  // stays.
  auto bit = [&](const char* key, int32_t mask) {
    if (const std::optional<bool> on = Flag(cfg, section, key)) {
      if (*on)
        s->iActions |= mask;
      else
        s->iActions &= ~mask;
    }
  };
  bit("ServerPrint", VEKWEB_ACTION_SERVER_PRINT);
  bit("ViewNotes", VEKWEB_ACTION_VIEW_NOTES);
  bit("AddNotes", VEKWEB_ACTION_ADD_NOTES);
  if (auto v = Ini(cfg, section, "AfpViewing")) s->iAfpViewOpt = VekWebP_ViewWord('A', v->c_str());
  if (auto v = Ini(cfg, section, "LineViewing"))
    s->iLineViewOpt = VekWebP_ViewWord('L', v->c_str());
  if (auto v = Ini(cfg, section, "EmailViewing"))
    s->iEmailViewOpt = VekWebP_ViewWord('E', v->c_str());
  if (auto v = Ini(cfg, section, "MetaViewing"))
    s->iMetaViewOpt = VekWebP_ViewWord('M', v->c_str());
  // Same rule as for the action bits: a missing key leaves the configured value.
  auto flag = [&](const char* key, bool* field) {
    if (const std::optional<bool> on = Flag(cfg, section, key)) *field = *on;
  };
  flag("AutoDocRetrieval", &s->bAutoDocRetrieval);
  // A value that is not a number sets the limit to 200 rather than keeping the configured one.
  if (auto v = Ini(cfg, section, "MaxHits"))
    s->ulMaxHits =
        numeric(v->c_str()) ? static_cast<uint32_t>(std::strtoul(v->c_str(), nullptr, 10)) : 200;
  flag("NoLinks", &s->bNoLinks);
  flag("AddExtension", &s->bAddExtension);
  flag("AddFieldsToDocid", &s->bAddFieldsToDocid);
  flag("ShowDocLocation", &s->bShowDocLocation);
  flag("EncryptCookies", &s->bEncryptCookies);
  flag("EncryptURL", &s->bEncryptURL);
  if (auto v = Ini(cfg, section, "XQApplet.version")) {
    // "auto" is stored as -1, a number is stored as it is, and anything else ends the request.
    // Settings already applied from the section are not taken back.
    if (ArcOS_stricmp(v->c_str(), "auto") == 0) {
      s->iRequestAppletVersion = -1;
    } else if (!numeric(v->c_str())) {
      CmGuiIssueStrings(cfg, s, 1, 506, {"XQApplet.version"});
      return false;
    } else {
      s->iRequestAppletVersion = Decimal32(v->c_str());
    }
  }
  if (auto v = Ini(cfg, section, "AppletCacheDir")) Copy(s->szAppletCacheDir, v->c_str());
  if (Logging(cfg)) log_message(cfg, "VekWeb_InitSession: browser section = '%s'", section);
  return true;
}

// Tries section names from the most to the least specific and applies only the first that exists.
// "MSIE 5.5; Windows 98" tries the whole agent text, then "IE 5.5/Win98", "IE 5.5", "IE 5" and
// "IE". With no match the configured values stand and the result is still true. The agent must not
// be null.
bool BrowserSection(CONFIG* cfg, SESSION* s, const char* agent) {
  VekWebP_ParseUserAgent(agent, &s->browser.iType, &s->browser.iVersion, s->browser.szLevel,
                         &s->browser.iPlatform);
  const char* platform = (s->browser.iPlatform & 1)   ? "Win95"
                         : (s->browser.iPlatform & 2) ? "Win98"
                         : (s->browser.iPlatform & 4) ? "WinNT"
                                                      : "Unix";
  const char* browser = s->browser.iType == 1   ? "IE"
                        : s->browser.iType == 2 ? "Netscape"
                                                : "Unknown";
  char buf[512];
  std::vector<std::string> candidates;
  candidates.emplace_back(std::string(agent).substr(0, 4094));
  std::snprintf(buf, sizeof buf, "%s %d.%s/%s", browser, static_cast<int>(s->browser.iVersion),
                s->browser.szLevel, platform);
  candidates.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "%s %d.%s", browser, static_cast<int>(s->browser.iVersion),
                s->browser.szLevel);
  candidates.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "%s %d", browser, static_cast<int>(s->browser.iVersion));
  candidates.emplace_back(buf);
  candidates.emplace_back(browser);
  for (const std::string& c : candidates)
    if (SectionExists(cfg, c)) return ApplyBrowserSection(cfg, s, c);
  return true;
}

}  // namespace

// Works out the numbers that BrowserSection builds its names from. "Mozilla/4.08 [en] (Win95; I)"
// gives type 2, version 4, level "08" and platform 1. An agent holding "contype" counts as type 1
// even without "MSIE".
void VekWebP_ParseUserAgent(const char* agent, int32_t* type, int32_t* version, char* level,
                            int32_t* platform) {
  const char* a = agent != nullptr ? agent : "";
  const char* vtext = nullptr;
  if (std::strstr(a, "MSIE") != nullptr || std::strstr(a, "contype") != nullptr) {
    *type = 1;
    *platform = std::strstr(a, "Windows 95")   ? 1
                : std::strstr(a, "Windows 98") ? 2
                : std::strstr(a, "Windows NT") ? 4
                                               : 16;
    const char* m = std::strstr(a, "MSIE");
    // Skips "MSIE" and the one character after it; the test keeps the pointer from passing the end
    // when the text stops right there.
    if (m != nullptr && m[4] != '\0') vtext = m + 5;
  } else {
    *type = 2;
    *platform = std::strstr(a, "Win95")   ? 1
                : std::strstr(a, "Win98") ? 2
                : std::strstr(a, "WinNT") ? 4
                                          : 16;
    const char* m = std::strstr(a, "Mozilla/");
    if (m != nullptr) vtext = m + 8;
  }
  // An agent without a readable version counts as version 3, level "0".
  if (vtext == nullptr) vtext = "3.0";
  *version = static_cast<int32_t>(std::strtol(vtext, nullptr, 10));
  level[0] = '\0';
  const char* dot = std::strchr(vtext, '.');
  if (dot != nullptr) {
    size_t n = 0;
    // At most nine digits are kept, so `level` must have room for ten bytes.
    for (const char* p = dot + 1; n < 9 && *p >= '0' && *p <= '9'; ++p) level[n++] = *p;
    level[n] = '\0';
  }
}

// Returns 0 when the session is ready and 1 after an issued message. The record must arrive with
// its pointers null or valid: the script name may be freed, the cookie list deleted, and the query
// list is read even when no query string came. The configuration must not be null.
int VekWeb_InitSession(CONFIG* cfg, SESSION* s, const char* pszQueryString,
                       const char* pszScriptName, const char* pszHttpUserAgent,
                       const char* pszHttpCookie) {
  // 1.
  s->bSendLogidCookie = true;
  // Both cookies are assumed to need sending; the flags are cleared later when the value turns out
  // to come from a cookie.
  s->bSendPWCookie = true;
  s->bDebugSpecified = false;
  s->pSegData = nullptr;
  s->SegDataSize = 0;
  s->pDocData = nullptr;
  s->DocDataSize = 0;
  s->csv.pDoc = nullptr;
  // Process and thread numbers together keep the prefixes of requests running at the same time
  // apart.
  std::snprintf(s->szTempPrefix, sizeof s->szTempPrefix, "%ld-%llu",
                static_cast<long>(ArcOS_GetProcessID()),
                static_cast<unsigned long long>(ArcOS_GetThreadID()));
  // 2.
  if (pszQueryString != nullptr) {
    if (Logging(cfg)) {
      // Masking changes the text in place, so it is done on a copy; the parser below still needs
      // the real password.
      std::string masked = pszQueryString;
      Util_MaskPasswords(masked.data());
      log_message(cfg, "VekWeb_InitSession: QUERY_STRING = '%s'", masked.c_str());
    }
    s->pQueryList = new Parse(cfg, s, pszQueryString);
  }
  const Parse* q = s->pQueryList;
  // 3.
  if (IsOne(q, "_nohtml")) s->bNoHTML = true;
  if (IsOne(q, "_nohtmloldfmt")) s->bNoHTML = s->bNoHTMLOldFmt = true;
  if (IsOne(q, "_extnohtml")) s->bExtNoHTML = s->bNoHTML = true;
  // 4. The script name of the CGI environment (or the entry's argument) names the links
  // the pages make; a request's own _c is taken only when there is none.
  if (s->cgi.SCRIPT_NAME == nullptr || s->cgi.SCRIPT_NAME[0] == '\0') {
    // Frees an empty string that may be allocated; for null, free() does nothing.
    std::free(s->cgi.SCRIPT_NAME);
    s->cgi.SCRIPT_NAME = nullptr;
    if (pszScriptName != nullptr && pszScriptName[0] != '\0') {
      // Duplicated because the session's script name is released with free(), as just above, so it
      // cannot point at the argument.
      s->cgi.SCRIPT_NAME = strdup(pszScriptName);
    } else {
      Text c = Item(q, "_c", "_cgibin");
      if (c != nullptr) s->cgi.SCRIPT_NAME = c.release();
    }
    if (s->cgi.SCRIPT_NAME == nullptr) {
      CmGuiIssueStrings(cfg, s, 1, 512, {"SCRIPT_NAME"});
      return 1;
    }
  }
  // 5.
  s->bOrSearchCriteria = IsOne(q, "_or");
  s->iLogoff = 0;
  // 6.
  s->iAfpViewOpt = cfg->iAfpViewOpt;
  // These copies form the lowest layer. They must stand before the browser section and the request
  // items, which change only what they name.
  s->iLineViewOpt = cfg->iLineViewOpt;
  s->iEmailViewOpt = cfg->iEmailViewOpt;
  s->iMetaViewOpt = cfg->iMetaViewOpt;
  s->iActions = cfg->iActions;
  Copy(s->szServerPrinters, cfg->szServerPrinters);
  s->bAutoDocRetrieval = cfg->bAutoDocRetrieval;
  s->bNoLinks = cfg->bNoLinks;
  s->ulMaxHits = cfg->ulMaxHits;
  s->bAddExtension = cfg->bAddExtension;
  s->bAddFieldsToDocid = cfg->bAddFieldsToDocid;
  s->bShowDocLocation = cfg->bShowDocLocation;
  s->bEncryptCookies = cfg->bEncryptCookies;
  s->bEncryptURL = cfg->bEncryptURL;
  Copy(s->szAppletCacheDir, cfg->szAppletCacheDir);
  s->iRequestCodepage = cfg->iCodepage;
  s->iRequestAppletVersion = cfg->iAppletVersion;
  // 7.
  if (pszHttpUserAgent != nullptr && !BrowserSection(cfg, s, pszHttpUserAgent)) return 1;
  // 8.
  if (Text v = Item(q, "_encU", nullptr)) {
    // Only exactly "0" and "1" count. This has to come before step 14, where the flag decides
    // whether server, user and password are read as encrypted.
    if (std::strcmp(v.get(), "1") == 0) s->bEncryptURL = true;
    if (std::strcmp(v.get(), "0") == 0) s->bEncryptURL = false;
  }
  if (Text v = Item(q, "_encC", nullptr)) {
    if (std::strcmp(v.get(), "1") == 0) s->bEncryptCookies = true;
    if (std::strcmp(v.get(), "0") == 0) s->bEncryptCookies = false;
  }
  // 9.
  s->lLogID = -1;
  // The -1 set above stays when the browser sends no JEXLOGID cookie.
  if (pszHttpCookie != nullptr) {
    if (Logging(cfg)) {
      std::string masked = pszHttpCookie;
      Util_MaskPasswords(masked.data());
      log_message(cfg, "VekWeb_InitSession: HTTP_COOKIE = '%s'", masked.c_str());
    }
    char* v = nullptr;
    if (Util_GetCookie(pszHttpCookie, "JEXQS", &v) != nullptr) {
      s->pJEXCookieQueryList = new Parse(cfg, s, v);
      std::free(v);
    }
    if (Util_GetCookie(pszHttpCookie, "JEXLOGID", &v) != nullptr) {
      s->lLogID = Decimal32(v);
      // The browser already holds this cookie, so it need not be sent again.
      s->bSendLogidCookie = false;
      std::free(v);
    }
    if (Util_GetCookie(pszHttpCookie, "JEXTO", &v) != nullptr) {
      s->lLastUsed = ArcOS_atol64(v);
      std::free(v);
    }
    if (Util_GetCookie(pszHttpCookie, "JEXIE", &v) != nullptr) {
      s->pIECookieQueryList = new Parse(cfg, s, v);
      std::free(v);
    }
  }
  // 10.
  Text function = Item(q, "_a", "_function");
  if (function == nullptr) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_function"});
    return 1;
  }
  // The session takes over the string, and the later steps read the function from there.
  s->pszFunction = function.release();
  if (Logging(cfg)) log_message(cfg, "VekWeb_InitSession: function = '%s'", s->pszFunction);
  // A logon request carries its server, user and password unencrypted even when URL encryption is
  // on; step 14 uses this.
  const bool logon =
      std::strcmp(s->pszFunction, "logon") == 0 || std::strcmp(s->pszFunction, "l") == 0;
  // 11.
  if (Text html = Item(q, "_h", "_html")) {
    // Any ".." in the page name ends the request, before the name is copied anywhere.
    if (std::strstr(html.get(), "..") != nullptr) {
      CmGuiIssueStrings(cfg, s, 1, 508, {"_html"});
      return 1;
    }
    std::string page = html.get();
    if (!page.empty() && page.back() == '*') {
      page.pop_back();
      page += PageFor(s->pszFunction);
    }
    Copy(s->szHtmlPage, page.c_str());
    // Keeps the text as the request gave it, star included, while szHtmlPage holds the resolved
    // name.
    s->pszHtmlTag = html.release();
  }
  // 12.
  s->pszFrame = Item(q, "_frm", "_frame").release();
  // Releasing an empty Text gives null, so a missing item leaves a null pointer here.
  s->pszDateFmt = Item(q, "_dfmt", "_dateformat").release();
  if (IsOne(q, "_ascii")) s->bAscii = true;
  // 13.
  Text folder = Item(q, "_f", "_folder");
  if (folder == nullptr) folder = Item(s->pIECookieQueryList, "_f", nullptr);
  // No folder is no error: Copy turns null into an empty name.
  Copy(s->szFolder, folder.get());
  // 14.
  const bool url_coded = s->bEncryptURL && !logon;
  const bool cookie_coded = s->bEncryptCookies;
  Text server = Item(q, "_s", "_server", url_coded);
  if (server != nullptr) {
    // A server named in the query drops the cookie's list, so that port, directory, user and
    // password remembered for another server are not mixed in. Such a request must bring its own
    // user and password.
    delete s->pJEXCookieQueryList;
    s->pJEXCookieQueryList = nullptr;
  } else {
    server = Item(s->pJEXCookieQueryList, "_s", nullptr, cookie_coded);
  }
  // Taken only now, because the list may just have been deleted; a null list makes each later
  // lookup in it come back empty.
  const Parse* jq = s->pJEXCookieQueryList;
  // An empty name in the query ends here too; it does not fall back to the cookie.
  if (server == nullptr || server.get()[0] == '\0') {
    if (Logging(cfg)) log_message(cfg, "VekWeb_InitSession: Unable to determine server");
    CmGuiIssueStrings(cfg, s, 1, 508, {"_server"});
    return 1;
  }
  if (std::strlen(server.get()) > 254) server.get()[254] = '\0';
  const std::string server_name = server.get();
  Copy(s->szServerName, server_name.c_str());
  // 15.
  if (cfg->szServerAccessList[0] != '\0' && !ListHas(cfg->szServerAccessList, server.get())) {
    if (Logging(cfg))
      log_message(cfg, "VekWeb_InitSession: server >%s< access denied", server.get());
    // Reached only when an access list is configured and lacks the exact name; an empty list lets
    // any server through.
    CmGuiIssueStrings(cfg, s, 0, 122, {server.get()});
    return 1;
  }
  // 16.
  s->iPort = cfg->iPort;
  s->cConnectType = cfg->cConnectType;
  const std::string section = std::string("@SRV@_") + server_name;
  bool section_local = false;
  if (SectionExists(cfg, section)) {
    auto host = Ini(cfg, section.c_str(), "HOST");
    // Without a HOST key the name from the request is itself the host.
    Copy(s->szServer, host != nullptr ? host->c_str() : server_name.c_str());
    if (auto v = Ini(cfg, section.c_str(), "PROTOCOL")) {
      // Only the value 1 means local ('L'); any other gives 'T'.
      s->cConnectType = Decimal32(v->c_str()) == 1 ? 'L' : 'T';
      section_local = s->cConnectType == 'L';
    }
    if (auto v = Ini(cfg, section.c_str(), "PORT")) s->iPort = Decimal32(v->c_str());
    if (auto v = Ini(cfg, section.c_str(), "DIRECTORY")) Copy(s->szLocalDir, v->c_str());
  } else {
    Copy(s->szServer, server_name.c_str());
  }
  if (Logging(cfg)) log_message(cfg, "VekWeb_InitSession: server = '%s'", s->szServer);
  // 17.
  Text port = Item(q, "_pt", "_port");
  if (port == nullptr) port = Item(jq, "_pt", nullptr);
  // The query's port wins over the cookie's, which wins over the section's PORT, which wins over
  // the configured one.
  if (port != nullptr) s->iPort = Decimal32(port.get());
  // 18. A request may ask for the local road only to a server that is declared local: any
  // other server is never opened as a directory of the gateway's machine.
  if (Text ct = Item(q, "_connect_type", nullptr)) {
    // Only the first character counts. A change away from 'L' here also makes step 19 refuse a
    // directory.
    const char c = ct.get()[0];
    if (c != 'L' || section_local || s->cConnectType == 'L')
      s->cConnectType = c;
    else if (Logging(cfg))
      log_message(cfg, "VekWeb_InitSession: local connection refused for '%s'",
                  server_name.c_str());
  }
  // 19. Only a connection that is local already (by the server's section, the configured
  // default or an allowed _connect_type) may take another declared directory: otherwise
  // _local would open the local road to a server declared remote.
  Text local = Item(q, "_local", nullptr);
  if (local == nullptr) local = Item(jq, "_local", nullptr);
  if (local != nullptr && s->cConnectType != 'L') {
    if (Logging(cfg))
      log_message(cfg, "VekWeb_InitSession: local directory refused for '%s'", server_name.c_str());
  } else if (local != nullptr) {
    bool known = false;
    for (const std::string& name : SectionNames(cfg)) {
      if (ArcOS_strnicmp(name.c_str(), "@SRV@_", 6) != 0) continue;
      auto dir = Ini(cfg, name.c_str(), "DIRECTORY");
      // The requested text must equal a declared DIRECTORY exactly, so a request can only choose
      // among the directories in the configuration. An unknown one leaves the current directory as
      // it is, without a message.
      if (dir != nullptr && *dir == local.get()) known = true;
    }
    if (known) {
      Copy(s->szLocalDir, local.get());
      s->cConnectType = 'L';
    }
  }
  // 20.
  Text cp = Item(q, "_cp", "_codepage");
  if (cp == nullptr) cp = Item(jq, "_cp", nullptr);
  if (cp != nullptr) s->iRequestCodepage = Decimal32(cp.get());
  // 21.
  Text user = Item(q, "_u", "_user", url_coded);
  if (user == nullptr) user = Item(jq, "_u", nullptr, cookie_coded);
  if (user == nullptr || user.get()[0] == '\0') {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_user"});
    return 1;
  }
  Copy(s->szUser, user.get());
  if (Logging(cfg)) log_message(cfg, "VekWeb_InitSession: user = '%s'", s->szUser);
  // 22.
  s->bCacheUserID = cfg->szUserIDCacheList[0] == '*' || ListHas(cfg->szUserIDCacheList, s->szUser);
  // A list beginning with '*' stands for every user; otherwise the name must match an entry
  // exactly.
  if (cfg->szUserIDCacheList[0] == '\0') s->bCacheUserID = false;
  // 23.
  Text password = Item(q, "_p", "_password", url_coded);
  if (password != nullptr) {
    Copy(s->szPassword, password.get());
  } else {
    // The password comes from the cookie in this branch, so the cookie is not sent anew.
    s->bSendPWCookie = false;
    // Read without the decrypt flag because this value has its own seal. The seal is bound to
    // server and user, so a cookie whose server or user was changed does not open. A missing
    // cookie list ends in the same message.
    Text sealed = Item(jq, "_p", nullptr);
    std::string opened;
    if (sealed == nullptr ||
        !VekWeb_OpenPassword(cfg, server_name, user.get(), sealed.get(), &opened)) {
      CmGuiIssueStrings(cfg, s, 1, 508, {"_password"});
      return 1;
    }
    Copy(s->szPassword, opened.c_str());
    std::fill(opened.begin(), opened.end(), '\0');
  }
  if (password != nullptr) std::memset(password.get(), 0, std::strlen(password.get()));
  // 24. A request may lower the session's maximum of hits, never raise it.
  if (Text mh = Item(q, "_mh", "_max_hits")) {
    if (mh.get()[0] == '\0' || !numeric(mh.get())) {
      CmGuiIssueStrings(cfg, s, 0, 506, {"_max_hits"});
      return 1;
    }
    // Read as 64 bits so that a huge number does not wrap to a small one: 4294967297 would become
    // 1 in 32 bits. With a limit of 200, 50 lowers it to 50 and 500 leaves it at 200.
    const unsigned long long asked = std::strtoull(mh.get(), nullptr, 10);
    if (asked < s->ulMaxHits) s->ulMaxHits = static_cast<uint32_t>(asked);
  }
  // 25.
  ApplyViewItem(
      &s->iAfpViewOpt, Item(q, "_afp", nullptr).get(),
      {{"ascii", 1}, {"html", 2}, {"native", 4}, {"pdf", 32}, {"plugin", 8}, {"xenos", 64}});
  // The temporary Text lives until the end of the whole call, so the pointer taken from it stays
  // valid inside ApplyViewItem.
  ApplyViewItem(&s->iLineViewOpt, Item(q, "_line", nullptr).get(),
                {{"ascii", 1}, {"applet", 16}, {"native", 4}, {"plugin", 8}, {"xenos", 64}});
  ApplyViewItem(&s->iEmailViewOpt, Item(q, "_email", nullptr).get(), {{"native", 4}, {"html", 2}});
  ApplyViewItem(&s->iMetaViewOpt, Item(q, "_meta", nullptr).get(), {{"native", 4}, {"xenos", 64}});
  // 26.
  Text logoff = Item(q, "_log", "_logoff", s->bEncryptURL);
  // A missing item means 0. The item was read with the plain URL flag, without the exception that
  // step 14 makes for logon.
  s->iLogoff = logoff != nullptr ? Decimal32(logoff.get()) : 0;
  return 0;
}
