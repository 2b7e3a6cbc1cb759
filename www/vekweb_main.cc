// vekweb: the CGI entry of the web gateway. One process serves one request: it reads the
// request from the CGI environment (and a POST body from standard input), runs the gateway
// on it and writes the whole response to standard output. Its options encode or decode a
// string with the gateway's coder, or print the version line.
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "arcmsgs.h"
#include "arcos.h"
#include "vekcmsrv.h"
#include "vekiconv.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "vekxq.h"

namespace {

// The largest POST body taken; a form of the gateway is far smaller.
constexpr size_t kMaxBody = 16u * 1024u * 1024u;

void Issue(SESSION* s, int32_t id, int32_t code) {
  CsvMsgData ins{&code, CSV_INT};
  CmGuiIssueMessage(&Config, s, 1, id, 2, &ins, 1);
}

void IssueText(SESSION* s, int32_t id, std::initializer_list<const char*> inserts) {
  CsvMsgData ins[kGuiMaxInserts] = {};
  int n = 0;
  for (const char* text : inserts) ins[n++] = CsvMsgData{const_cast<char*>(text), CSV_STRING};
  CmGuiIssueMessage(&Config, s, 1, id, 2, ins, n);
}

void Log(const char* format, const char* value) {
  if (Config.bLog) log_message(&Config, format, value);
}

// The options: each ends the program.
void Options(int argc, char** argv) {
  vekos_getopt opts{};
  opts.opterr = 0;
  const int c = ArcOS_getopt(argc, argv, "v:e:d:", &opts);
  if (c == -1) return;
  const char* arg = opts.optarg;
  if (c == 'v' && arg != nullptr) {
    std::printf("Portavel Version ");
    std::printf("%s, AFP Plugin Release %d.\n", CsvGetProductVersionString(), 2100);
    std::exit(1);
  }
  if ((c == 'e' || c == 'd') && arg != nullptr && arg[0] != '\0') {
    Base64 coder;
    char* out = c == 'e' ? coder.encode(arg) : coder.decode(arg);
    std::printf("%s\n", out != nullptr ? out : "");
    std::free(out);
    std::exit(0);
  }
  VekWeb_Usage(argv[0]);
}

// A decimal length within the bound; false for anything else.
bool BodyLength(const char* text, size_t* n) {
  if (text == nullptr || text[0] == '\0') return false;
  size_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<size_t>(*p - '0');
    if (v > kMaxBody) return false;
  }
  *n = v;
  return true;
}

// The request text, or null after its message.
char* ReadQuery(SESSION* s) {
  const char* method = std::getenv("REQUEST_METHOD");
  if (method != nullptr && std::strcmp(method, "POST") == 0) {
    const char* length = std::getenv("CONTENT_LENGTH");
    if (length != nullptr) Log("main: CONTENT_LENGTH = '%s'", length);
    size_t n = 0;
    if (BodyLength(length, &n)) {
      char* body = static_cast<char*>(std::calloc(n + 1, 1));
      if (body == nullptr) {
        IssueText(s, 234, {"vek3wcgi", "263"});
        return nullptr;
      }
      size_t got = 0;
      while (got < n) {
        const ssize_t r = ::read(STDIN_FILENO, body + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      return body;
    }
  } else if (method != nullptr && std::strcmp(method, "GET") == 0) {
    if (const char* q = std::getenv("QUERY_STRING"); q != nullptr) return strdup(q);
  }
  CmGuiIssueMessage(&Config, s, 1, 507, 2, nullptr, 0);
  return nullptr;
}

char* Copy(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? strdup(v) : nullptr;
}

void FreeSession(SESSION* s) {
  std::free(s->pszFunction);
  std::free(s->pszFrame);
  std::free(s->pszDateFmt);
  std::free(s->pszHtmlTag);
  std::free(s->cgi.SCRIPT_NAME);
  delete s->pQueryList;
  delete s->pJEXCookieQueryList;
  delete s->pIECookieQueryList;
  delete s->pOutDrv;
  VekWebP_FreeIconvHandles(s);
}

}  // namespace

int main(int argc, char** argv) {
  // The program seals and opens passwords (the cookie's, a local archive's node passwords)
  // with one cipher, fetched from the library's provider by its own name, and shows none of
  // the library's error texts; the legacy tables of every cipher's and digest's names and the
  // error texts cost a request about as much as all else the library does for it. The
  // system's library settings are still read. The process ends after one request, so the
  // library's tables are not torn down at its exit either; a cipher's key schedule is wiped
  // where it is freed, after each use.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT,
                      nullptr);
  pWWWIconvStartupHandle = nullptr;
  auto session = std::make_unique<SESSION>();
  SESSION* s = session.get();
  s->pOutDrv = new OutputDriver(&Config, s);
  const std::string program = argc > 0 ? argv[0] : "";
  const size_t slash = program.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : program.substr(0, slash);

  Options(argc, argv);

  int status = 0;
  bool engine = false;
  // A start-up failure is reported on the page and in the exit status.
  bool failed = true;
  if (VekWeb_InitConfig(&Config, s, dir.c_str(), "vekweb.ini", nullptr, false) == 0) {
    s->pOutDrv->setInputCP(static_cast<uint32_t>(Config.iCodepage));
    bool services = false;
    if (const int32_t rc = ArcMSGS_Init(Config.szLocaleDir, Config.szLanguage); rc != 0) {
      Issue(s, 304, rc);
      if (Config.bLog) log_message(&Config, "Error initializing messages: %d", rc);
      status = rc;
    } else if (const ArcIconvRC irc = ArcICONV_Startup(&pWWWIconvStartupHandle, Config.szLocaleDir);
               irc != ARCICONV_OKAY) {
      pWWWIconvStartupHandle = nullptr;
      Issue(s, 304, static_cast<int32_t>(irc));
      if (Config.bLog) log_message(&Config, "Error initializing iconv: %d", static_cast<int>(irc));
      status = static_cast<int>(irc);
    } else if (engine = true; !CS_Init(&Config, s, 0)) {
      IssueText(s, 415, {Config.szLocaleDir});
      if (Config.bLog) log_message(&Config, "%s", "Error initializing common srv");
    } else {
      services = true;
      failed = false;
      if (Config.bLog) {
        log_message(&Config, "main: entering, version '%s'",
                    Config.pszVersion != nullptr ? Config.pszVersion : "");
        log_message(&Config, "%s", "main: called from webserver");
        const char* method = std::getenv("REQUEST_METHOD");
        log_message(&Config, "main: REQUEST_METHOD = '%s'", method != nullptr ? method : "");
      }
      if (char* query = ReadQuery(s); query != nullptr) {
        if (Config.bLog) {
          std::string masked = query;
          Util_MaskPasswords(masked.data());
          log_message(&Config, "main: QUERY_STRING = '%s'", masked.c_str());
        }
        char* script = Copy("SCRIPT_NAME");
        char* agent = Copy("HTTP_USER_AGENT");
        char* cookie = Copy("HTTP_COOKIE");
        if (VekWeb_InitSession(&Config, s, query, script, agent, cookie) == 0)
          VekWeb_ProcessRequest(&Config, s);
        std::free(query);
        std::free(script);
        std::free(agent);
        std::free(cookie);
      }
    }
    if (services) CsvTerm();
    if (Config.thread_mutex != nullptr) ArcOS_DestroyMutex(Config.thread_mutex);
    if (Config.resource_mutex != nullptr) ArcOS_DestroyMutex(Config.resource_mutex);
    Config.thread_mutex = Config.resource_mutex = nullptr;
  }
  if (!engine) {
    char locale[1024] = "";
    VekXQ_GetLocaleDir(locale, sizeof locale);
    const ArcIconvRC irc = ArcICONV_Startup(&pWWWIconvStartupHandle, locale);
    if (irc != ARCICONV_OKAY) pWWWIconvStartupHandle = nullptr;
    status = static_cast<int>(irc);
  }
  s->pOutDrv->outputToStdOut();
  std::fflush(stdout);

  for (ArcIconvHandle** h : {&Config.pIconvHandleFrom1208, &Config.pIconvHandleTo1208,
                             &Config.pIconvHandleFrom1200, &Config.pIconvHandleTo1200}) {
    if (*h != nullptr) ArcICONV_Term(*h);
    *h = nullptr;
  }
  FreeSession(s);
  if (pWWWIconvStartupHandle != nullptr) ArcICONV_Shutdown(pWWWIconvStartupHandle);
  pWWWIconvStartupHandle = nullptr;
  if (Config.bLog) log_message(&Config, "%s", "main: exiting");
  std::free(Config.pIniFileBuf);
  delete Config.pBase64;
  if (failed && status == 0) status = 1;
  return status;
}
