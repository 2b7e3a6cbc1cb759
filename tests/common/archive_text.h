// The text of a local archive's table files: the system record's keys, the stored form of a
// password, and the user and group tables of a set of users and groups. The local archive's
// tests and the sample-archive tool lay their archives from these.
#ifndef VEK_TESTS_COMMON_ARCHIVE_TEXT_H_
#define VEK_TESTS_COMMON_ARCHIVE_TEXT_H_

#include <crypt.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vektest {

// The system record's keys (section SYSTEM) as a prepared archive holds them, to append to
// the system table's head.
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

}  // namespace vektest

#endif  // VEK_TESTS_COMMON_ARCHIVE_TEXT_H_
