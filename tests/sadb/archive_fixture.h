// A small prepared local archive in a scratch directory (the system table with its counters
// and CODEPAGE, the group table, optionally a volume label, a cache tree and further table
// files such as the user and group tables the builder below lays out) and a local server
// record whose DIRECTORY names it.
#ifndef VEK_TESTS_SADB_ARCHIVE_FIXTURE_H_
#define VEK_TESTS_SADB_ARCHIVE_FIXTURE_H_

#include <crypt.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arcrecs.h"
#include "scratch_dir_gtest.h"

namespace vektest {

struct ArchiveLayout {
  std::string system =
      "[SYSTEM]\r\nID=\"100\"\r\nCDID=\"7\"\r\nNID=\"5\"\r\nNAME=\"AAB\"\r\nCODEPAGE=850\r\n";
  std::string groups = "[5000]\r\nLOAD_ID=\"12\"\r\nLOAD_ID_SUFFIX=\"FAA\"\r\n";
  std::string volume;  // contents of the "volume" file; none when empty
  // A cache tree: objects by their path under the archive directory ("data/ABC/DOC/A1", or
  // "LABEL/data/ABC/RES/7" under a volume label's directory) and their contents.
  std::vector<std::pair<std::string, std::string>> cache;
  // Further table files: the name without ".tbl" ("user", "group", ...) and the text.
  std::vector<std::pair<std::string, std::string>> tables;
};

// The system record's keys (section SYSTEM) as a prepared archive holds them, to append to
// ArchiveLayout::system.
inline std::string SystemRecord(int32_t passwd_exp = 90, uint32_t sys_mask = 0) {
  return "PASSWD_EXP=" + std::to_string(passwd_exp) +
         "\r\nPASSWD_MIN_LEN=0\r\nTIME_OUT=0\r\nSYSLOG_MASK=0\r\nEXITLOG_MASK=0\r\nSYS_MASK=" +
         std::to_string(sys_mask) + "\r\n";
}

// The stored form of a password: the system's crypt(3) with a two-character salt.
inline std::string CryptHash(const char* password, const char* salt) {
  struct crypt_data data {};
  const char* h = crypt_r(password, salt, &data);
  return h != nullptr && h[0] != '*' ? std::string(h) : std::string();
}

// A user of the fixture tables and the groups it belongs to.
struct FixtureUser {
  std::string userid;
  int32_t uid = 0;
  std::string passwd;  // as stored (a hash from CryptHash, or empty)
  int64_t last_update = -1;
  uint16_t admin = 0;
  std::vector<int32_t> groups;
};
struct FixtureGroup {
  int32_t gid = 0;
  std::string name;
  int32_t owner = 0;
};

// The text of "user.tbl": the user list by UID, each user's section, and each group's
// member list by name without regard to case.
inline std::string UserTable(std::vector<FixtureUser> users,
                             const std::vector<FixtureGroup>& groups) {
  std::sort(users.begin(), users.end(),
            [](const FixtureUser& a, const FixtureUser& b) { return a.uid < b.uid; });
  std::string list;
  std::string text;
  for (const FixtureUser& u : users) {
    list += (list.empty() ? "" : ",") + u.userid;
    text += "[" + u.userid + "]\r\nUID=" + std::to_string(u.uid) + "\r\nPASSWD=\"" + u.passwd +
            "\"\r\nADMIN=" + std::to_string(u.admin) +
            "\r\nPID=0\r\nLAST_UPDATE=" + std::to_string(u.last_update) + "\r\n";
  }
  std::string out = "[USERS]\r\nUSERS=\"" + list + "\"\r\n" + text;
  for (const FixtureGroup& g : groups) {
    std::vector<std::string> members;
    for (const FixtureUser& u : users) {
      if (std::find(u.groups.begin(), u.groups.end(), g.gid) != u.groups.end()) {
        members.push_back(u.userid);
      }
    }
    if (members.empty()) continue;
    std::sort(members.begin(), members.end(), [](const std::string& a, const std::string& b) {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    std::string m;
    for (const std::string& id : members) m += (m.empty() ? "" : ",") + id;
    out += "[" + std::to_string(g.gid) + "]\r\nUSERS=\"" + m + "\"\r\n";
  }
  return out;
}

// The text of "group.tbl": the group list, each group's section and each user's group list,
// all in ascending order.
inline std::string GroupTable(const std::vector<FixtureUser>& users,
                              std::vector<FixtureGroup> groups) {
  std::sort(groups.begin(), groups.end(),
            [](const FixtureGroup& a, const FixtureGroup& b) { return a.gid < b.gid; });
  std::string list;
  std::string out;
  for (const FixtureGroup& g : groups) {
    list += (list.empty() ? "" : ",") + std::to_string(g.gid);
    out += "[" + std::to_string(g.gid) + "]\r\nNAME=\"" + g.name +
           "\"\r\nUID=" + std::to_string(g.owner) + "\r\n";
  }
  out = "[GROUPS]\r\nGROUPS=\"" + list + "\"\r\n" + out;
  for (const FixtureUser& u : users) {
    std::vector<int32_t> mine = u.groups;
    if (mine.empty()) continue;
    std::sort(mine.begin(), mine.end());
    std::string m;
    for (int32_t g : mine) m += (m.empty() ? "" : ",") + std::to_string(g);
    out += "[" + std::to_string(u.uid) + "]\r\nGROUPS=\"" + m + "\"\r\n";
  }
  return out;
}

// The tables entries of an archive holding `users` and `groups`.
inline std::vector<std::pair<std::string, std::string>> UserTables(
    const std::vector<FixtureUser>& users, const std::vector<FixtureGroup>& groups) {
  return {{"user", UserTable(users, groups)}, {"group", GroupTable(users, groups)}};
}

class PreparedArchive {
 public:
  explicit PreparedArchive(const ArchiveLayout& layout = {}) {
    (void)dir_.Write("table/system.tbl", layout.system);
    (void)dir_.Write("table/ag.tbl", layout.groups);
    if (!layout.volume.empty()) (void)dir_.Write("volume", layout.volume);
    for (const auto& [path, data] : layout.cache) (void)dir_.Write(path, data);
    for (const auto& [name, text] : layout.tables) (void)dir_.Write("table/" + name + ".tbl", text);
  }
  std::string Dir() const { return dir_.path(); }  // without a trailing "/"
  std::string Table(const char* name) const {
    return dir_.File(std::string("table/") + name + ".tbl");
  }
  const TestScratchDir& scratch() const { return dir_; }

 private:
  TestScratchDir dir_{"vek_arch_"};
};

// A local server record running as the process's own user, whose configuration gives
// `directory` as DIRECTORY.
class LocalServer {
 public:
  explicit LocalServer(const std::string& directory, const char* name = "archive")
      : srvr_(std::make_unique<ArcServer>()) {
    std::strcpy(srvr_->name, name);
    std::strcpy(srvr_->instance_name, name);
    srvr_->con_info.type = ARC_CONNECT_LOCAL;
    srvr_->con_info.u.local.uid = geteuid();
    srvr_->con_info.u.local.gid = getegid();
    const std::string cfg = std::string("[@SRV@_") + name + "]\nDIRECTORY=" + directory + "\n";
    srvr_->con_info.u.local.xq_cfg = strdup(cfg.c_str());
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  ~LocalServer() { std::free(srvr_->con_info.u.local.xq_cfg); }
  ArcServer* get() const { return srvr_.get(); }

 private:
  std::unique_ptr<ArcServer> srvr_;
};

}  // namespace vektest

#endif  // VEK_TESTS_SADB_ARCHIVE_FIXTURE_H_
