// The gateway's diagnostic log and the masking of password items before anything is logged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "arcdate.h"
#include "arcos.h"
#include "arcos_scoped.h"
#include "vekweb.h"
#include "vekweb_log.h"
#include "vekweb_parse.h"

namespace {

constexpr size_t kMaxText = 8191;

// The log is opened append-only and never through a symbolic link, and a new log is
// readable by its owner only: its lines name users and servers.
vek::os::UniqueFd OpenLog(const CONFIG* cfg) {
  if (cfg == nullptr || cfg->szLogFile[0] == '\0') return vek::os::UniqueFd();
  return vek::os::UniqueFd(
      ::open(cfg->szLogFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool ItemStart(const char* text, const char* p) {
  return p == text || p[-1] == '&' || p[-1] == ';' || p[-1] == '=' || p[-1] == ' ';
}

}  // namespace

void log_message(CONFIG* cfg, const char* format, ...) {
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  vek::os::UniqueFd fd = OpenLog(cfg);
  if (!fd.valid()) return;
  char date[ARCDATE_STRING_SIZE] = "";
  if (ArcDate_DateToString(date, ArcDate_GetCurrent('C'), nullptr, 'C') == nullptr) date[0] = 0;
  char head[128];
  std::snprintf(head, sizeof head, "%lld:%ld - ", static_cast<long long>(ArcOS_GetThreadID()),
                static_cast<long>(ArcOS_GetProcessID()));
  // One write per line, so that the lines of concurrent writers never mix.
  std::string line = head;
  line.append(date).append(" - ").append(text).append("\n");
  WriteAll(fd.get(), line);
}

void log_file(CONFIG* cfg, const char* pszFile) {
  if (pszFile == nullptr) return;
  vek::os::UniqueFile in(std::fopen(pszFile, "rb"));
  if (!in) return;
  std::string content = "*************************************\n";
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) content.append(buf, n);
  content.append("*************************************\n");
  vek::os::UniqueFd fd = OpenLog(cfg);
  if (fd.valid()) WriteAll(fd.get(), content);
}

bool Util_MaskVarInQueryString(char* pQS, const char* pVar) {
  if (pQS == nullptr || pVar == nullptr || pVar[0] == '\0') return false;
  bool masked = false;
  for (char* p = pQS; *p != '\0'; ++p) {
    if (!ItemStart(pQS, p)) continue;
    const size_t name_len = std::strcspn(p, "=&; ");
    if (p[name_len] != '=') continue;
    // The name is compared as the query parser will read it, so an escaped spelling of a
    // password item is masked too.
    std::string name(p, name_len);
    remove_escape(name.data());
    name.resize(std::strlen(name.c_str()));
    if (name != pVar) continue;
    // The query parser runs a value to the next '&': a lone ';' is part of it and is
    // masked too. Only "; ", the separator of a cookie header, ends it early.
    char* v = p + name_len + 1;
    for (; *v != '\0' && *v != '&' && !(v[0] == ';' && v[1] == ' '); ++v) *v = ' ';
    masked = true;
    p = v - 1;
  }
  return masked;
}

void Util_MaskPasswords(char* pQS) {
  for (const char* item : {"_password", "_p", "_new_password", "_np"})
    Util_MaskVarInQueryString(pQS, item);
}
