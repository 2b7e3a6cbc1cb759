// Owner of the process-wide start-up record: the locale directory, the code-page table read
// from "vekcpcs.cfg", and (through the converter modules) the cache of loaded conversion
// tables, guarded by the record's mutex.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "arcos_scoped.h"
#include "iconv_engine.h"
#include "vekiconv.h"
#include "vekxq.h"

namespace {

// fgets takes lines in pieces of at most this many characters plus a terminator.
constexpr size_t kLineBuf = 4096;

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of $VEK_IGN_ICONV_ERR; 0 when unset, empty or not a number.
int IgnoreErrorsSetting() {
  const char* v = std::getenv("VEK_IGN_ICONV_ERR");
  if (v == nullptr || *v == '\0') return 0;
  return static_cast<int>(std::strtol(v, nullptr, 10));
}

// The locale directory: `locpath`, else $XQLOCPATH, else the installation's; at most 4095
// characters, cut at a first ':' (only the first entry of a path list counts).
void ChooseLocaleDir(const char* locpath, char (&dir)[4096]) {
  std::string chosen;
  if (locpath != nullptr) {
    chosen = locpath;
  } else if (const char* env = std::getenv("XQLOCPATH"); env != nullptr) {
    chosen = env;
  } else {
    std::array<char, 4096> buf{};
    VekXQ_GetLocaleDir(buf.data(), static_cast<int32_t>(buf.size()));
    chosen = buf.data();
  }
  if (size_t colon = chosen.find(':'); colon != std::string::npos) chosen.resize(colon);
  if (chosen.size() > sizeof dir - 1) chosen.resize(sizeof dir - 1);
  std::memcpy(dir, chosen.c_str(), chosen.size() + 1);
}

// The outcome of one table line.
enum class LineKind { kSkip, kEntry, kBad };

// Parses one piece of a table line (already trimmed of its line end and trailing blanks)
// into `entry`.
LineKind ParseTableLine(std::string_view line, ArcIconvCpCs& entry) {
  size_t pos = 0;
  uint64_t cp = 0;
  while (pos < line.size() && IsDigit(line[pos])) {
    cp = cp * 10 + static_cast<uint64_t>(line[pos] - '0');
    if (cp > UINT32_MAX) return LineKind::kBad;
    ++pos;
  }
  if (pos == 0 || pos == line.size() || !IsBlank(line[pos])) return LineKind::kBad;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos == line.size() || line[pos] == '#') return LineKind::kSkip;
  size_t end = pos;
  while (end < line.size() && !IsBlank(line[end]) && line[end] != '#') ++end;
  std::string_view name = line.substr(pos, std::min(end - pos, kArcIconvCsMax));
  entry = ArcIconvCpCs{};
  entry.cp = static_cast<ArcIconvCP>(cp);
  std::memcpy(entry.cs, name.data(), name.size());
  return LineKind::kEntry;
}

}  // namespace

ArcIconvRC ArcICONVP_ParseConfigFile(ArcIconvStartupHandlePri* startup_pri) {
  std::string path = startup_pri->locale_dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "vekcpcs.cfg";
  vek::os::UniqueFile file(std::fopen(path.c_str(), "r"));
  if (!file) return ARCICONV_FAILED;

  ArcIconvRC rc = ARCICONV_OKAY;
  std::vector<ArcIconvCpCs> table;
  std::array<char, kLineBuf> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), file.get()) != nullptr) {
    std::string_view line(buf.data());
    if (line.empty() || line[0] == '#' || IsBlank(line[0]) || line.size() <= 1) continue;
    if (line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);

    ArcIconvCpCs entry;
    LineKind kind = ParseTableLine(line, entry);
    if (kind == LineKind::kBad) {
      // Keep reading so that every bad line is passed over; the start-up fails at the end.
      rc = ARCICONV_FAILED;
      continue;
    }
    if (kind == LineKind::kSkip) continue;
    try {
      table.push_back(entry);
    } catch (const std::bad_alloc&) {
      rc = ARCICONV_MEMORY;
      break;
    }
  }
  startup_pri->array.cpcs = std::move(table);
  return rc;
}

ArcIconvRC ArcICONV_Startup(ArcIconvStartupHandle* startup_hndl_ptr, const char* locpath) {
  if (startup_hndl_ptr == nullptr) return ARCICONV_FAILED;
  *startup_hndl_ptr = nullptr;
  std::unique_ptr<ArcIconvStartupHandlePri> pri(new (std::nothrow) ArcIconvStartupHandlePri);
  if (!pri) return ARCICONV_MEMORY;
  pri->_uc_table_anchor = nullptr;
  pri->use_native_iconv = 0;
  pri->bidi_orientation = 0;
  pri->ign_iconv_err = IgnoreErrorsSetting();
  try {
    ChooseLocaleDir(locpath, pri->locale_dir);
    if (ArcIconvRC rc = ArcICONVP_ParseConfigFile(pri.get()); rc != ARCICONV_OKAY) return rc;
  } catch (const std::bad_alloc&) {
    return ARCICONV_MEMORY;
  }
  *startup_hndl_ptr = pri.release();
  return ARCICONV_OKAY;
}

ArcIconvRC ArcICONV_Shutdown(ArcIconvStartupHandle startup_hndl) {
  delete startup_hndl;
  return ARCICONV_OKAY;
}
