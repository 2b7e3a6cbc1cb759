// The counters that hand out new ids and names: those of section SYSTEM of the system table
// and those of each application group's section of the group table. Each reads the stored
// value, hands it out and stores the next one through the verified write.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "arcdb.h"
#include "arcprof.h"
#include "frame.h"
#include "memory_admin.h"
#include "memory_docs.h"

namespace {

constexpr int32_t kValueMax = 64;
constexpr int64_t kLoadIdMax = 999999;

std::string Read(const std::string& file, const char* section, const char* key, const char* def) {
  char buf[kValueMax];
  ArcPROF_GetPrivateProfileString(section, key, def, buf, sizeof buf, file.c_str());
  return buf;
}

std::string Decimal(int64_t v) { return std::to_string(v); }

// A counter stored as a signed 32-bit value at its largest (or outside the range): a wrap
// would hand out ids again.
bool Exhausted(int64_t v) {
  return v >= std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min();
}

// A counter of the shared 32-bit sequences: the out id is set only when the next value was
// stored.
ArcCS NextSystemId(const char* key, int32_t* id) {
  if (id != nullptr) *id = 0;
  const std::string file = vek::sadb::TableFile("system");
  if (file.empty()) return ARCCS_FAILED;
  const std::string value = Read(file, "SYSTEM", key, "");
  if (value.empty()) return ARCCS_FAILED;
  const int64_t v = std::strtoll(value.c_str(), nullptr, 10);
  if (Exhausted(v)) return ARCCS_FAILED;
  const ArcCS rc =
      CheckWritePrivateProfileString("SYSTEM", key, Decimal(v + 1).c_str(), file.c_str());
  if (rc == ARCCS_OKAY && id != nullptr) *id = static_cast<int32_t>(v);
  return rc;
}

std::string GroupSection(ArcAgid agid) { return Decimal(agid); }

// RESGRP or SEG_ID of the group: hands out the stored value once the next one is stored.
// Both are 32 bits wide and end, like the system ids, at their largest value.
ArcCS NextGroupNumber(ArcAgid agid, const char* key, int32_t* out) {
  if (out != nullptr) *out = 0;
  const std::string file = vek::sadb::TableFile("ag");
  if (file.empty()) return ARCCS_FAILED;
  const std::string section = GroupSection(agid);
  const std::string value = Read(file, section.c_str(), key, "1");
  if (value.empty()) return ARCCS_FAILED;
  const int64_t v = std::strtoll(value.c_str(), nullptr, 10);
  if (Exhausted(v)) return ARCCS_FAILED;
  const ArcCS rc =
      CheckWritePrivateProfileString(section.c_str(), key, Decimal(v + 1).c_str(), file.c_str());
  if (rc == ARCCS_OKAY && out != nullptr) *out = static_cast<int32_t>(v);
  return rc;
}

}  // namespace

// While the tests answer from rows in memory, the ids come from those rows.
ArcCS ArcDB_GetNextAgid(ArcServer*, ArcAgid* agid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::MemoryNextAgid(agid);
  return NextSystemId("ID", agid);
}
ArcCS ArcDB_GetNextAid(ArcServer*, ArcAid* aid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::MemoryNextAid(aid);
  return NextSystemId("ID", aid);
}
ArcCS ArcDB_GetNextFid(ArcServer*, ArcFid* fid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::MemoryNextFid(fid);
  return NextSystemId("ID", fid);
}
ArcCS ArcDB_GetNextPid(ArcServer* server, ArcPid* pid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::GetNextPid(server, pid);
  return NextSystemId("ID", pid);
}
ArcCS ArcDB_GetNextSid(ArcServer* server, ArcSid* sid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::GetNextSid(server, sid);
  return NextSystemId("ID", sid);
}
ArcCS ArcDB_GetNextCDId(ArcServer* server, ArcCDid* cdid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::GetNextCDId(server, cdid);
  return NextSystemId("CDID", cdid);
}

ArcCS ArcDB_GetNextNid(ArcServer* server, ArcNid* nid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::GetNextNid(server, nid);
  if (nid != nullptr) *nid = 0;
  const std::string file = vek::sadb::TableFile("system");
  if (file.empty()) return ARCCS_FAILED;
  const std::string value = Read(file, "SYSTEM", "NID", "");
  if (value.empty()) return ARCCS_FAILED;
  const auto v = static_cast<ArcNid>(std::strtol(value.c_str(), nullptr, 10));
  if (nid != nullptr) *nid = v;
  // The node ids are 16 bits wide: after 32767 comes -32768.
  const auto next = static_cast<ArcNid>(static_cast<uint16_t>(v) + 1);
  return CheckWritePrivateProfileString("SYSTEM", "NID", Decimal(next).c_str(), file.c_str());
}

ArcCS ArcDB_GetNextAgName(ArcServer*, char* name) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::MemoryNextAgName(name);
  if (name != nullptr) *name = '\0';
  const std::string file = vek::sadb::TableFile("system");
  if (file.empty()) return ARCCS_FAILED;
  std::string value = Read(file, "SYSTEM", "NAME", "");
  if (value.empty()) return ARCCS_FAILED;
  // The names run like an odometer whose first letter turns fastest. A name of only 'Z's is
  // the last: a wrap would hand out a table name in use.
  std::string next = value;
  size_t at = 0;
  for (; at < next.size() && next[at] == 'Z'; ++at) next[at] = 'A';
  if (at == next.size()) return ARCCS_FAILED;
  ++next[at];
  if (name != nullptr) std::snprintf(name, 9, "%s", value.c_str());
  return CheckWritePrivateProfileString("SYSTEM", "NAME", next.c_str(), file.c_str());
}

ArcCS ArcDB_GetNextAgLoadId(ArcServer* server, ArcAgid agid, char* name) {
  if (vek::sadb::AnsweringFromMemory())
    return vek::sadb::memory::GetNextAgLoadId(server, agid, name);
  if (name != nullptr) *name = '\0';
  const std::string file = vek::sadb::TableFile("ag");
  if (file.empty()) return ARCCS_FAILED;
  const std::string section = GroupSection(agid);
  const std::string number = Read(file, section.c_str(), "LOAD_ID", "1");
  const std::string suffix = Read(file, section.c_str(), "LOAD_ID_SUFFIX", "FAA");
  if (number.empty() || suffix.size() != 3) return ARCCS_FAILED;
  const int64_t current = std::strtoll(number.c_str(), nullptr, 10);
  int64_t n = current + 1;

  // Past 999999 the number starts again at 1 and the suffix advances, its first letter
  // fastest, each letter running from F to Z.
  std::string next_suffix = suffix;
  if (n > kLoadIdMax) {
    n = 1;
    size_t at = 0;
    for (; at < next_suffix.size() && next_suffix[at] == 'Z'; ++at) next_suffix[at] = 'F';
    if (at == next_suffix.size()) return ARCCS_FAILED;
    ++next_suffix[at];
  }
  if (name != nullptr) {
    std::snprintf(name, 12, "%" PRId64 "%.*s", current, 3, suffix.c_str());
  }
  if (next_suffix != suffix) {
    if (const ArcCS rc = CheckWritePrivateProfileString(section.c_str(), "LOAD_ID_SUFFIX",
                                                        next_suffix.c_str(), file.c_str());
        rc != ARCCS_OKAY) {
      return rc;
    }
  }
  return CheckWritePrivateProfileString(section.c_str(), "LOAD_ID", Decimal(n).c_str(),
                                        file.c_str());
}

ArcCS ArcDB_GetNextAgRid(ArcServer*, ArcAgid agid, ArcRid* rid) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::NextAgRid(agid, rid);
  return NextGroupNumber(agid, "RESGRP", rid);
}

ArcCS ArcDB_GetNextAgSegId(ArcServer*, ArcAgid agid, int32_t* seg_id) {
  if (vek::sadb::AnsweringFromMemory()) return vek::sadb::memory::NextAgSegId(agid, seg_id);
  return NextGroupNumber(agid, "SEG_ID", seg_id);
}
