// Server configuration assembly from vek.ini and the configuration files it names.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arccfg.h"
#include "arcos.h"
#include "arcos_scoped.h"
#include "arcprof.h"
#include "registry.h"
#include "vekxq.h"

namespace vek::config {
namespace {

// Values and configuration-file lines are read up to this many characters.
constexpr size_t kMaxValue = 2048;

// The keys of a server's section that the assembled text keeps, in the order copied.
constexpr const char* kCopiedKeys[] = {
    "HOST",
    "PROTOCOL",
    "PORT",
    "COMPRESS",
    "DISCONNECT",
    "DIRECTORY",
    "SRVR_INSTANCE",
    "SRVR_INSTANCE_OWNER",
    "SRVR_XQ_CFG",
    "SRVR_DB_CFG",
    "SRVR_SM_CFG",
    "SRVR_FLAGS_DISCONNECT",
    "SRVR_FLAGS_SECURITY_EXIT",
    "SRVR_FLAGS_COM_DEBUG",
    "COMPRESS_MISC",
    "SRVR_FLAGS_ALLOW_UNIFIED_ZARN",
    "COMPRESS_DOCQ",
    "SRVR_FLAGS_FOLDER_APPLGRP_EXIT",
    "SRVR_FLAGS_DOCUMENT_EXIT",
    "SRVR_FLAGS_SQL_QUERY_EXIT",
    "SRVR_FLAGS_IGNORE_PASSWD_MAX",
    "SRVR_FLAGS_PREVIEW_EXIT",
    "SRVR_FLAGS_STOP_SYSLOG_ENTRY",
};

enum class Kind { kProduct, kList };

struct ConfigFile {
  const char* name_key;  // key of the server section naming the file
  Kind kind;
  const char* section;    // target section of the assembled text
  const char* count_key;  // kList: key holding the number of lines
  const char* item_fmt;   // kList: key of each line, numbered from 1
};

// Processed in this order; the first failure ends the assembly.
constexpr ConfigFile kConfigFiles[] = {
    {"SRVR_XQ_CFG", Kind::kProduct, "CFG", nullptr, nullptr},
    {"SRVR_DB_CFG", Kind::kList, "DBFS", "DBFS_NUM", "DBFS%d"},
    {"SRVR_SM_CFG", Kind::kList, "CACHE", "SMFS_NUM", "SMFS%d"},
};

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Frees an ini text on every road out unless released.
struct TextOwner {
  char* text = nullptr;
  ~TextOwner() { std::free(text); }
  char* release() {
    char* t = text;
    text = nullptr;
    return t;
  }
};

// Reads the next line (line feed included) cut to kMaxValue characters; the rest of a
// longer line is passed over, so that its tail is never read as a line of its own.
// Returns false at the end of the file.
[[nodiscard]] bool NextLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (line.size() < kMaxValue) line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return any;
}

// Whether a product configuration line is NAME=VALUE: its first '=' is not the first
// character and has no white space directly before or after it.
bool IsNameValue(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0 || IsSpace(line[eq - 1])) return false;
  return eq + 1 >= line.size() || !IsSpace(line[eq + 1]);
}

// The lines of a configuration file that count, trailing white space removed. Returns 0
// or a result code.
[[nodiscard]] int ReadLines(const char* path, Kind kind, std::vector<std::string>& lines) {
  vek::os::UniqueFile f(path[0] == '\0' ? nullptr : std::fopen(path, "r"));
  if (!f) return ARCCFG_RC_FILE_OPEN;
  // Filled by NextLine within kMaxValue characters, so it never grows past its reserve.
  std::string raw;
  try {
    raw.reserve(kMaxValue);
  } catch (const std::bad_alloc&) {
    return ARCCFG_RC_LINE_MEMORY;
  }
  while (NextLine(f.get(), raw)) {
    if (raw[0] == '#' || IsSpace(raw[0])) continue;
    if (kind == Kind::kProduct && !IsNameValue(raw)) continue;
    if (raw.size() < 2) continue;
    size_t end = raw.size();
    while (end > 0 && IsSpace(raw[end - 1])) --end;
    std::string line;
    try {
      line.assign(raw, 0, end);
    } catch (const std::bad_alloc&) {
      return ARCCFG_RC_LINE_MEMORY;
    }
    try {
      lines.push_back(std::move(line));
    } catch (const std::bad_alloc&) {
      return ARCCFG_RC_LINELIST_MEMORY;
    }
  }
  return 0;
}

// Puts the NAME=VALUE lines into the environment and section "CFG".
[[nodiscard]] int StoreProduct(const std::vector<std::string>& lines, char** text) {
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    const char* value = line.c_str() + eq + 1;
    std::string name;
    try {
      name.assign(line, 0, eq);
    } catch (const std::bad_alloc&) {
      return ARCCFG_RC_ENTRY_STORE;
    }
    // The environment keeps the string itself for the life of the process. A variable that
    // already holds the value (the server was assembled before) keeps its string, so that a
    // process that logs on again and again does not pile up copies.
    const char* current = std::getenv(name.c_str());
    if (current == nullptr || std::strcmp(current, value) != 0) {
      char* env = static_cast<char*>(std::malloc(line.size() + 1));
      if (env == nullptr) return ARCCFG_RC_LINE_MEMORY;
      std::memcpy(env, line.c_str(), line.size() + 1);
      if (ArcOS_putenv(env) != 0) {
        std::free(env);
        return ARCCFG_RC_ENTRY_STORE;
      }
    }
    if (ArcPROF_BufferWritePrivateProfileString("CFG", name.c_str(), value, text) != 0)
      return ARCCFG_RC_ENTRY_STORE;
  }
  return 0;
}

// The key `fmt` with its "%d" replaced by `n`.
std::string NumberedKey(std::string_view fmt, int32_t n) {
  std::string key(fmt);
  if (const size_t at = key.find("%d"); at != std::string::npos)
    key.replace(at, 2, std::to_string(n));
  return key;
}

// Writes the count and the numbered lines into the file's section.
[[nodiscard]] int StoreList(const ConfigFile& cf, const std::vector<std::string>& lines,
                            char** text) {
  try {
    const std::string count = std::to_string(lines.size());
    if (ArcPROF_BufferWritePrivateProfileString(cf.section, cf.count_key, count.c_str(), text))
      return ARCCFG_RC_ENTRY_STORE;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string key = NumberedKey(cf.item_fmt, static_cast<int32_t>(i + 1));
      if (ArcPROF_BufferWritePrivateProfileString(cf.section, key.c_str(), lines[i].c_str(), text))
        return ARCCFG_RC_ENTRY_STORE;
    }
  } catch (const std::bad_alloc&) {
    return ARCCFG_RC_ENTRY_STORE;
  }
  return 0;
}

// The configuration section name of `server`, whatever its length.
std::string SectionName(const char* server) {
  return std::string("@SRV@_") + (server == nullptr || server[0] == '\0' ? "ARCHIVE" : server);
}

[[nodiscard]] int Assemble(const char* server, char** text) {
  std::string section_name;
  try {
    section_name = SectionName(server);
  } catch (const std::bad_alloc&) {
    return ARCCFG_RC_KEY_STORE;
  }
  const char* section = section_name.c_str();
  char ini_file[4096];
  VekXQ_GetCommandPath(VEKXQ_VEKINI_CFG, ini_file, sizeof ini_file);

  char value[kMaxValue + 1];
  for (const char* key : kCopiedKeys) {
    if (ArcPROF_GetPrivateProfileString(section, key, "", value, sizeof value, ini_file) > 0 &&
        ArcPROF_BufferWritePrivateProfileString(section, key, value, text) != 0)
      return ARCCFG_RC_KEY_STORE;
  }
  if (ArcPROF_BufferGetPrivateProfileString(section, "SRVR_XQ_CFG", "", value, sizeof value,
                                            *text) == 0)
    return 0;

  for (const ConfigFile& cf : kConfigFiles) {
    ArcPROF_GetPrivateProfileString(section, cf.name_key, "", value, sizeof value, ini_file);
    std::vector<std::string> lines;
    if (const int rc = ReadLines(value, cf.kind, lines); rc != 0) return rc;
    const int rc =
        cf.kind == Kind::kProduct ? StoreProduct(lines, text) : StoreList(cf, lines, text);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

}  // namespace vek::config

int ArcCFGP_InitEnvironmentRegistry(const char* /*server*/, char** ini_buf) {
  if (ini_buf != nullptr) *ini_buf = nullptr;
  return ARCCFG_RC_NO_REGISTRY;
}

int32_t ArcCFG_GetSectionName(const char* server, char* buf, size_t buf_len) {
  if (buf == nullptr || buf_len == 0) return 0;
  buf[0] = '\0';
  try {
    const std::string name = vek::config::SectionName(server);
    if (name.size() >= buf_len || name.size() > INT32_MAX) return 0;
    std::memcpy(buf, name.c_str(), name.size() + 1);
    return static_cast<int32_t>(name.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ArcCFG_InitEnvironment(const char* server, char** ini_buf) {
  if (ini_buf == nullptr) return ARCCFG_RC_KEY_STORE;
  vek::config::TextOwner text;
  const int rc = vek::config::Assemble(server, &text.text);
  *ini_buf = rc == 0 ? text.release() : nullptr;
  return rc;
}

int ArcCFG_ParseCfgBufferArgs(const char* ini_buf, const char* section, const char* entry,
                              const char* fmt, int32_t* count, char*** args) {
  if (count != nullptr) *count = 0;
  if (args != nullptr) *args = nullptr;
  if (count == nullptr || args == nullptr || fmt == nullptr) return ARCCFG_RC_ARGLIST_MEMORY;

  char value[vek::config::kMaxValue + 1];
  ArcPROF_BufferGetPrivateProfileString(section, entry, "0", value, sizeof value, ini_buf);
  const long n = std::strtol(value, nullptr, 10);
  if (n <= 0) return 0;
  const auto total = static_cast<size_t>(std::min<long>(n, INT32_MAX));

  std::unique_ptr<char*[]> list(new (std::nothrow) char*[total]());
  if (!list) return ARCCFG_RC_ARGLIST_MEMORY;
  for (size_t i = 0; i < total; ++i) {
    int32_t length = 0;
    try {
      const std::string key = vek::config::NumberedKey(fmt, static_cast<int32_t>(i + 1));
      length = ArcPROF_BufferGetPrivateProfileString(section, key.c_str(), "", value, sizeof value,
                                                     ini_buf);
    } catch (const std::bad_alloc&) {
      ArcCFG_FreeCfgArgs(static_cast<int32_t>(i), list.release());
      return ARCCFG_RC_ARG_MEMORY;
    }
    list[i] = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (list[i] == nullptr) {
      ArcCFG_FreeCfgArgs(static_cast<int32_t>(i), list.release());
      return ARCCFG_RC_ARG_MEMORY;
    }
    std::memcpy(list[i], value, static_cast<size_t>(length) + 1);
  }
  *count = static_cast<int32_t>(total);
  *args = list.release();
  return 0;
}

void ArcCFG_FreeCfgArgs(int32_t count, char** args) {
  if (args == nullptr) return;
  for (int32_t i = 0; i < count; ++i) delete[] args[i];
  delete[] args;
}
