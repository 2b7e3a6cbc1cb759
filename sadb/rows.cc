// Users, group memberships and the system parameters as rows in memory, with the query
// position kept process-wide as the database keeps it (one query at a time).
#include <cstring>
#include <mutex>
#include <utility>

#include "arcdb.h"
#include "arcos.h"
#include "memory_users.h"
#include "sadb_rows.h"

namespace vek::sadb {
namespace {

// Guards the rows and the query positions below.
std::mutex rows_mutex;
// Answers user, group and system queries from rows that SetRows puts in place and ClearRows drops.
// UserQuery and GroupQuery copy all their matches into a list, hand out the first and leave a
// position from which the Next call goes on, so later steps do not search the rows again. Users
// and groups have separate lists and positions, but a new query of one kind replaces the running
// one of that kind.
std::vector<testing::UserRow> users;
std::optional<ArcSystem> system_row;

// The running user and group queries: the matches and the next to hand out.
std::vector<ArcUser> user_matches;
size_t user_next = 0;
std::vector<ArcGroup> group_matches;
size_t group_next = 0;

// A quoted name ('NAME') stands for the name itself.
std::string Unquoted(const char* s) {
  // `s` must not be null. Only one outer pair of quotes is removed, and a lone quote stays as it
  // is.
  std::string v = s;
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
  return v;
}

// A restriction by user: a quoted or plain user id, or the user's numeric id.
bool UserNamed(const char* uids, const ArcUser& u) {
  const std::string v = Unquoted(uids);
  // A value of digits alone, quoted or not, is compared with the uid and never with the userid:
  // "42" finds uid 42, "042" does not.
  if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos) {
    return std::to_string(u.uid) == v;
  }
  return v == u.userid;
}

}  // namespace

namespace testing {

void SetRows(std::vector<UserRow> rows, std::optional<ArcSystem> system) {
  std::lock_guard lock(rows_mutex);
  users = std::move(rows);
  system_row = system;
  // The positions need no reset: with no matches any position is past the end, and the next query
  // sets it to 0.
  user_matches.clear();
  group_matches.clear();
}

}  // namespace testing

void ClearRows() {
  std::lock_guard lock(rows_mutex);
  // A plain memset just before clear() could be dropped by the compiler as a dead store;
  // explicit_bzero is not.
  for (testing::UserRow& r : users) explicit_bzero(r.user.passwd, sizeof r.user.passwd);
  users.clear();
  system_row.reset();
  user_matches.clear();
  group_matches.clear();
}

}  // namespace vek::sadb

using vek::sadb::rows_mutex;

ArcCS vek::sadb::memory::UserQuery(ArcServer*, const char* uids, const char* gids, int32_t type,
                                   ArcUser* user) {
  if (user == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(rows_mutex);
  auto& matches = vek::sadb::user_matches;
  matches.clear();
  vek::sadb::user_next = 0;
  for (const auto& row : vek::sadb::users) {
    // Type 2 wants the exact userid: quotes are not removed, digits are not taken as a uid, and
    // gids is ignored. With null uids it finds nobody.
    if (type == 2) {
      if (uids != nullptr && std::strcmp(row.user.userid, uids) == 0) matches.push_back(row.user);
      continue;
    }
    bool in_group = gids == nullptr;
    for (const ArcGroup& g : row.groups) {
      // Groups are matched by name only here, while GroupQuery also accepts a gid.
      if (gids != nullptr && vek::sadb::Unquoted(gids) == g.name) in_group = true;
    }
    if (!in_group) continue;
    if (uids != nullptr && !vek::sadb::UserNamed(uids, row.user)) continue;
    matches.push_back(row.user);
  }
  // The matches were already replaced, so a query that finds nothing also ends the earlier one.
  if (matches.empty()) return ARCCS_NOT_EXIST;
  *user = matches[vek::sadb::user_next++];
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::UserQueryNext(ArcServer*, ArcUser* user) {
  if (user == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(rows_mutex);
  if (vek::sadb::user_next >= vek::sadb::user_matches.size()) return ARCCS_NOT_EXIST;
  *user = vek::sadb::user_matches[vek::sadb::user_next++];
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::GroupQuery(ArcServer*, const char* gids, const char* uids, ArcId uid,
                                    ArcGroup* group) {
  if (group == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(rows_mutex);
  auto& matches = vek::sadb::group_matches;
  matches.clear();
  vek::sadb::group_next = 0;
  for (const auto& row : vek::sadb::users) {
    // uids takes precedence: the numeric uid counts only when uids is null and uid is not 0.
    const bool of_user = (uids != nullptr && vek::sadb::UserNamed(uids, row.user)) ||
                         (uids == nullptr && uid != 0 && row.user.uid == uid);
    const bool all = gids == nullptr && uids == nullptr && uid == 0;
    for (const ArcGroup& g : row.groups) {
      // The gid is compared with the text as given, so "7" finds gid 7 or a group named 7, but
      // "'7'" only the name.
      const bool named =
          gids != nullptr && (vek::sadb::Unquoted(gids) == g.name || std::to_string(g.gid) == gids);
      // When gids is given it alone decides, and the user restrictions are ignored.
      if (!(named || (gids == nullptr && (of_user || all)))) continue;
      bool seen = false;
      // Several users may be in one group, so a gid already collected is not added again.
      for (const ArcGroup& m : matches) seen = seen || m.gid == g.gid;
      if (!seen) matches.push_back(g);
    }
  }
  if (matches.empty()) return ARCCS_NOT_EXIST;
  *group = matches[vek::sadb::group_next++];
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::GroupQueryNext(ArcServer*, ArcGroup* group) {
  if (group == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(rows_mutex);
  if (vek::sadb::group_next >= vek::sadb::group_matches.size()) return ARCCS_NOT_EXIST;
  *group = vek::sadb::group_matches[vek::sadb::group_next++];
  return ARCCS_OKAY;
}

ArcCS vek::sadb::memory::SystemGetInfo(ArcServer*, ArcSystem* system) {
  if (system == nullptr) return ARCCS_FAILED;
  std::lock_guard lock(rows_mutex);
  // A system row that was never set is a failure, not ARCCS_NOT_EXIST as for an empty query.
  if (!vek::sadb::system_row) return ARCCS_FAILED;
  *system = *vek::sadb::system_row;
  return ARCCS_OKAY;
}
