// Installation paths and program names.
#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "vekxq.h"

namespace {

// The installation's program directory; every other path is derived from it.
constexpr std::string_view kExecDir = "/opt/varnel/bin/";

// The installation base: the program directory cut at its last '/' and then just after
// the '/' before that.
constexpr std::string_view kBaseDir = [] {
  constexpr std::string_view dir = kExecDir.substr(0, kExecDir.rfind('/'));
  return dir.substr(0, dir.rfind('/') + 1);
}();

// Writes the pieces one after the other into the caller's buffer. A path that does not
// fit is not cut (a cut path names another file): the buffer is left empty instead.
int32_t Put(char* buf, int32_t len, std::initializer_list<std::string_view> pieces) {
  if (buf == nullptr || len <= 0) return 0;
  size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  if (total >= static_cast<size_t>(len)) {
    buf[0] = '\0';
    return 0;
  }
  char* at = buf;
  for (std::string_view p : pieces) {
    if (!p.empty()) std::memcpy(at, p.data(), p.size());
    at += p.size();
  }
  *at = '\0';
  return static_cast<int32_t>(total);
}

enum class Dir { kNone, kBin, kExits, kConfig };

struct Command {
  Dir dir;
  const char* file;
};

// Indexed by VekXQCommand.
constexpr std::array<Command, 26> kCommands = {{
    {Dir::kBin, "vekwexl"},    {Dir::kBin, "vekadm"},     {Dir::kBin, "vekadmin"},
    {Dir::kConfig, "vek.ini"}, {Dir::kBin, "vekload"},    {Dir::kBin, "veklog"},
    {Dir::kNone, ""},          {Dir::kBin, "vekpdoci"},   {Dir::kBin, "vekpdump"},
    {Dir::kBin, "vekpprnt"},   {Dir::kBin, "vekprt"},     {Dir::kNone, ""},
    {Dir::kExits, "vekufax"},  {Dir::kExits, "vekuload"}, {Dir::kExits, "vekuperm"},
    {Dir::kExits, ""},         {Dir::kExits, "vekusdoc"}, {Dir::kExits, "vekusec"},
    {Dir::kExits, "vekusmxc"}, {Dir::kExits, "vekusxct"}, {Dir::kExits, "vekutbl"},
    {Dir::kExits, "vekuupdt"}, {Dir::kExits, "vekuprep"}, {Dir::kBin, "vekview"},
    {Dir::kNone, ""},          {Dir::kBin, "vekrdprt"},
}};

}  // namespace

int32_t VekXQ_GetExecDir(char* buf, int32_t len) { return Put(buf, len, {kExecDir}); }
int32_t VekXQ_GetBaseDir(char* buf, int32_t len) { return Put(buf, len, {kBaseDir}); }
int32_t VekXQ_GetBinDir(char* buf, int32_t len) { return Put(buf, len, {kBaseDir, "bin/"}); }
int32_t VekXQ_GetBinSrvrDir(char* buf, int32_t len) {
  return Put(buf, len, {kBaseDir, "bin/", "srvr/"});
}
int32_t VekXQ_GetClientDir(char* buf, int32_t len) { return Put(buf, len, {kBaseDir, "client/"}); }
int32_t VekXQ_GetConfigDir(char* buf, int32_t len) { return Put(buf, len, {kBaseDir, "config/"}); }
int32_t VekXQ_GetExitDir(char* buf, int32_t len) {
  return Put(buf, len, {kBaseDir, "bin/", "exits/"});
}
int32_t VekXQ_GetFontDir(char* buf, int32_t len) { return Put(buf, len, {kBaseDir, "font/"}); }
int32_t VekXQ_GetFontMapsDir(char* buf, int32_t len) {
  return Put(buf, len, {kBaseDir, "font/", "maps/"});
}
int32_t VekXQ_GetLibDir(char* buf, int32_t len) { return Put(buf, len, {kBaseDir, "lib/"}); }
int32_t VekXQ_GetLocaleDir(char* buf, int32_t len) { return Put(buf, len, {kBaseDir, "locale/"}); }
int32_t VekXQ_GetNullDir(char* buf, int32_t len) { return Put(buf, len, {"/dev/null"}); }

int32_t VekXQ_GetCommandPath(int cmd, char* path, int32_t len) {
  if (cmd < 0 || static_cast<size_t>(cmd) >= kCommands.size()) return Put(path, len, {});
  const Command& c = kCommands[static_cast<size_t>(cmd)];
  switch (c.dir) {
    case Dir::kBin:
      return Put(path, len, {kBaseDir, "bin/", c.file});
    case Dir::kExits:
      return Put(path, len, {kBaseDir, "bin/", "exits/", c.file});
    case Dir::kConfig:
      return Put(path, len, {kBaseDir, "config/", c.file});
    case Dir::kNone:
      break;
  }
  return Put(path, len, {});
}
