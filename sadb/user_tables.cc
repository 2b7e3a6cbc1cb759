// The user and group tables of the local archive ("user" and "group"): the users with their
// passwords and settings, the groups, and the membership lists kept on both sides, with a
// query cursor of each kind kept process-wide (one local request at a time). While the tests'
// seam answers from memory, the entries hand over to its rows.
#include <strings.h>

#include <cinttypes>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arcdb.h"
#include "frame.h"
#include "memory_users.h"
#include "table_io.h"

namespace vek::sadb::local {
namespace {

namespace t = vek::sadb::table;

// Keeps users and groups in two table files and each membership on both sides. The "user" file has
// a section per user id and, under each group's number, the USERS list of its members; the "group"
// file has a section per gid and, under each user's uid, the GROUPS list of that user. Queries put
// ids into a cursor, and ReadUser or ReadGroup then loads one record a call, so a query has to
// come before its next call. Membership changes write the member list first and the group list
// second, and deleting a user or group undoes its memberships before its own entries go.
constexpr const char* kUsers = "USERS";
// The query type of a logon (ArcDBUserQueryType ARCDB_USRQ_LOGIN): the user named, unlisted.
constexpr int32_t kQueryLogin = 2;
// Section and key of the list of all groups; the same key, in a section named by a uid, holds the
// groups of that user.
constexpr const char* kGroups = "GROUPS";

// Guards both cursors and both positions. It is released before a table is read, so it covers the
// cursor access and not the record behind it.
std::mutex cursor_mutex;
std::vector<std::string> user_cursor;
// Index of the next id to hand out; each new query sets it back to 0 while clearing the cursor.
size_t user_pos = 0;
std::vector<std::string> group_cursor;
size_t group_pos = 0;

std::string UserFile() { return t::File("user"); }
std::string GroupFile() { return t::File("group"); }

bool SameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The position of `key` in `list` without regard to case, or npos.
size_t FindNoCase(const std::vector<std::string>& list, const std::string& key) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (SameText(list[i], key)) return i;
  }
  return std::string::npos;
}

// Writes a membership or user list through the verified write; a list that became empty
// loses its entry, and one that would not fit is refused with the file unchanged.
ArcCS WriteList(const std::string& file, const std::string& section, const char* key,
                const std::vector<std::string>& list) {
  const std::string text = t::Join(list);
  if (!t::Fits(key, text)) return ARCCS_FAILED;
  return t::Check(file, section, key, list.empty() ? nullptr : text.c_str());
}

std::string Decimal(int64_t v) { return std::to_string(v); }

// Whether a user id can stand as an entry of a comma list: a comma would split it, and blanks
// at its ends would not read back.
bool UsableListEntry(const char* id) {
  if (id == nullptr || *id == '\0') return false;
  // The empty id is already refused, so n is at least 1 and id[n - 1] stays inside the text.
  const size_t n = std::strlen(id);
  return id[0] != ' ' && id[n - 1] != ' ' && std::strchr(id, ',') == nullptr;
}

// Whether a new user id can also name a section of its own: brackets or quotes would change
// its section line, and the section of the user list or of a group's member list (a number)
// would be taken over, so that deleting the user removed every user or a group's members.
bool UsableUserId(const char* id) {
  if (!UsableListEntry(id)) return false;
  if (std::strpbrk(id, "[]\"") != nullptr) return false;
  // Compared without regard to case because sections are found that way: "users" would reach the
  // section of the user list as well.
  if (strcasecmp(id, kUsers) == 0) return false;
  // The leading run of digits equals the whole length only for an all-digit id, so "42" is refused
  // and "A42" passes.
  return std::strspn(id, "0123456789") != std::strlen(id);
}

// Writes the user's keys with unchecked writes, so both callers make a verified write of their own
// first. DESCRIPTION is not among these keys; UserAdd and UserUpdate each write it themselves.
void PutUserKeys(const std::string& f, const ArcUser& u) {
  const std::string s = u.userid;
  t::Put(f, s, "UID", Decimal(u.uid));
  // For an empty password the entry still consists of two quotes. ReadUser accepts an empty value
  // but fails when the key is missing.
  t::Put(f, s, "PASSWD", std::string("\"") + u.passwd + "\"");
  t::Put(f, s, "ADMIN", Decimal(u.admin));
  t::Put(f, s, "PID", Decimal(u.pid));
  // A password never changed is stored as -1.
  t::Put(f, s, "LAST_UPDATE", Decimal(u.last_pw_chng == 0 ? -1 : u.last_pw_chng));
  t::Put(f, s, "TIMEOUT", Decimal(u.time_out));
  t::Put(f, s, "ACCT_INFO", u.acct_info);
  t::Put(f, s, "NAME", u.name);
  t::Put(f, s, "COMPANY", u.company);
  t::Put(f, s, "TITLE", u.title);
  t::Put(f, s, "ADDR1", u.addr1);
  t::Put(f, s, "ADDR2", u.addr2);
  t::Put(f, s, "ADDR3", u.addr3);
  t::Put(f, s, "ADDR4", u.addr4);
  t::Put(f, s, "DEPT", u.dept);
  t::Put(f, s, "BUILDING", u.building);
  t::Put(f, s, "ROOM", u.room);
  t::Put(f, s, "PHONE", u.phone);
  t::Put(f, s, "FAX", u.fax);
  t::Put(f, s, "COVERPAGE", u.cover_page);
  t::Put(f, s, "EMAIL", u.email);
  t::Put(f, s, "UPD_UID", u.upd_userid);
  t::Put(f, s, "UPD_DATE", Decimal(u.upd_date));
}

// Reads the user at the cursor into `user`.
ArcCS ReadUser(ArcUser* user) {
  std::string id;
  {
    std::lock_guard lock(cursor_mutex);
    if (user_pos >= user_cursor.size()) return ARCCS_NOT_EXIST;
    // The position moves on before the record is read, so a record that fails is not handed out
    // again by the next call.
    id = user_cursor[user_pos++];
  }
  const std::string f = UserFile();
  *user = ArcUser{};
  t::CopyText(user->userid, sizeof user->userid, id);
  const std::optional<std::string> uid = t::Get(f, id, "UID", 64);
  // A listed user without a record ends the listing.
  if (!uid) return ARCCS_NOT_EXIST;
  user->uid = static_cast<ArcId>(t::Number(*uid));
  // GetPresent instead of Get, because an empty password is a valid value and only a missing key
  // is an error.
  const std::optional<std::string> passwd = t::GetPresent(f, id, "PASSWD", 128);
  t::CopyText(user->desc, sizeof user->desc, t::GetOr(f, id, "DESCRIPTION", "", 121));
  const std::optional<std::string> admin = t::Get(f, id, "ADMIN", 64);
  const std::optional<std::string> pid = t::Get(f, id, "PID", 64);
  user->last_pw_chng = t::GetNumber(f, id, "LAST_UPDATE", -1);
  user->time_out = t::GetNumber(f, id, "TIMEOUT", 0);
  // Tested after the description and the times are filled, so on this failure *user holds those
  // and the ids, with password, admin and pid still cleared.
  if (!passwd || !admin || !pid) return ARCCS_FAILED;
  t::CopyText(user->passwd, sizeof user->passwd, *passwd);
  user->admin = static_cast<ArcUsrAdmin>(t::Number(*admin));
  user->pid = static_cast<ArcPid>(t::Number(*pid));
  // One row for each plain text field: its key, the target with its size, and the width for
  // reading. The width counts the terminator, and CopyText cuts once more to the size of the
  // field.
  struct Text {
    const char* key;
    char* field;
    size_t size;
    int32_t width;
  };
  const Text texts[] = {
      {"ACCT_INFO", user->acct_info, sizeof user->acct_info, 61},
      {"NAME", user->name, sizeof user->name, 61},
      {"COMPANY", user->company, sizeof user->company, 61},
      {"TITLE", user->title, sizeof user->title, 61},
      {"ADDR1", user->addr1, sizeof user->addr1, 61},
      {"ADDR2", user->addr2, sizeof user->addr2, 61},
      {"ADDR3", user->addr3, sizeof user->addr3, 61},
      {"ADDR4", user->addr4, sizeof user->addr4, 61},
      {"DEPT", user->dept, sizeof user->dept, 61},
      {"BUILDING", user->building, sizeof user->building, 61},
      {"ROOM", user->room, sizeof user->room, 61},
      {"COVERPAGE", user->cover_page, sizeof user->cover_page, 61},
      {"PHONE", user->phone, sizeof user->phone, 33},
      {"FAX", user->fax, sizeof user->fax, 33},
      {"EMAIL", user->email, sizeof user->email, 255},
      {"UPD_UID", user->upd_userid, sizeof user->upd_userid, 129},
  };
  // A missing key leaves its field empty and is no error, unlike UID, PASSWD, ADMIN and PID above.
  // A new text field needs a row here and a write in PutUserKeys.
  for (const Text& x : texts) t::CopyText(x.field, x.size, t::GetOr(f, id, x.key, "", x.width));
  user->upd_date = t::GetNumber(f, id, "UPD_DATE", 0);
  return ARCCS_OKAY;
}

// Reads the group at the cursor and moves on, in the manner of ReadUser. A missing NAME ends at
// once with only the gid filled; a missing UID also gives ARCCS_FAILED, but after the remaining
// fields are read.
ArcCS ReadGroup(ArcGroup* group) {
  std::string gid;
  {
    std::lock_guard lock(cursor_mutex);
    if (group_pos >= group_cursor.size()) return ARCCS_NOT_EXIST;
    gid = group_cursor[group_pos++];
  }
  const std::string f = GroupFile();
  *group = ArcGroup{};
  group->gid = static_cast<ArcId>(t::Number(gid));
  const std::optional<std::string> name = t::Get(f, gid, "NAME", 128);
  if (!name) return ARCCS_FAILED;
  t::CopyText(group->name, sizeof group->name, *name);
  t::CopyText(group->desc, sizeof group->desc, t::GetOr(f, gid, "DESCRIPTION", "", 121));
  ArcCS rc = ARCCS_OKAY;
  if (const std::optional<std::string> uid = t::Get(f, gid, "UID", 64)) {
    group->id = static_cast<ArcId>(t::Number(*uid));
  } else {
    rc = ARCCS_FAILED;
  }
  group->upd_date = t::GetNumber(f, gid, "UPD_DATE", 0);
  t::CopyText(group->upd_userid, sizeof group->upd_userid, t::GetOr(f, gid, "UPD_UID", "", 129));
  return rc;
}

// Accepts digits only, so "-1", " 7" and the empty text are not numbers. UserQuery uses it to tell
// a uid from other filter text.
bool IsNumber(const char* s) {
  if (s == nullptr || *s == '\0') return false;
  for (const char* p = s; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// The text between the quotes of a quoted filter ('ALICE').
std::string Quoted(const char* s) {
  // Skips the first character unseen, so callers test for the opening quote beforehand. The
  // closing quote may be missing: 'ALICE' and 'ALICE both give ALICE.
  std::string v = s + 1;
  if (!v.empty() && v.back() == '\'') v.pop_back();
  return v;
}

// Removes user `userid` from the member list of group `gid` and the group from the user's
// group list.
ArcCS RemoveMembership(const std::string& userid, ArcId uid, ArcId gid) {
  // For BOB with uid 12 leaving group 5, section 5 of the user file goes from "ALICE,BOB" to
  // "ALICE", and section 12 of the group file from "3,5" to "3". Either side not naming the other
  // gives ARCCS_FAILED.
  const std::string uf = UserFile();
  const std::string gf = GroupFile();
  const std::string gsec = Decimal(gid);
  const std::optional<std::string> members = t::Get(uf, gsec, kUsers);
  if (!members) return ARCCS_FAILED;
  std::vector<std::string> m = t::Split(*members);
  const size_t at = FindNoCase(m, userid);
  if (at == std::string::npos) return ARCCS_FAILED;
  m.erase(m.begin() + static_cast<std::ptrdiff_t>(at));
  // The member list is saved before the group list is looked at. When the last member goes,
  // WriteList removes the key itself.
  if (const ArcCS rc = WriteList(uf, gsec, kUsers, m); rc != ARCCS_OKAY) return rc;

  const std::string usec = Decimal(uid);
  // The user's groups stand in the group file under the uid, not the user id, so the uid passed in
  // has to be the one the user was added with.
  const std::optional<std::string> groups = t::Get(gf, usec, kGroups);
  if (!groups) return ARCCS_FAILED;
  std::vector<std::string> g = t::Split(*groups);
  const size_t gat = FindNoCase(g, gsec);
  if (gat == std::string::npos) return ARCCS_FAILED;
  g.erase(g.begin() + static_cast<std::ptrdiff_t>(gat));
  return WriteList(gf, usec, kGroups, g);
}

}  // namespace

// gids, used as given for the section name, picks the member list of one group; null picks the
// list of all users. uids then filters it: null takes everyone, quoted text one user id, digits
// the uid. Any other text matches nobody, and the empty cursor makes ReadUser answer
// ARCCS_NOT_EXIST. The logon type has its own branch and does not look at gids.
ArcCS UserQuery(const char* uids, const char* gids, int32_t type, ArcUser* user) {
  if (user == nullptr) return ARCCS_FAILED;
  std::vector<std::string> cursor;
  {
    // Cleared up front, so a query that fails below leaves nothing for UserQueryNext to continue.
    std::lock_guard lock(cursor_mutex);
    user_cursor.clear();
    user_pos = 0;
  }
  // A logon query without a user id falls through to the ordinary listing.
  if (type == kQueryLogin && uids != nullptr) {
    // Sections are found without regard to case: the logon takes only a user the list
    // holds exactly as given, so that user ids the system treats as case-sensitive stay so.
    const std::optional<std::string> list = t::Get(UserFile(), kUsers, kUsers);
    if (!list) return ARCCS_NOT_EXIST;
    for (const std::string& id : t::Split(*list)) {
      if (id == uids) cursor.push_back(id);
    }
    if (cursor.empty()) return ARCCS_NOT_EXIST;
  } else {
    const std::string f = UserFile();
    const std::optional<std::string> list =
        gids != nullptr ? t::Get(f, gids, kUsers) : t::Get(f, kUsers, kUsers);
    if (!list) return ARCCS_NOT_EXIST;
    const bool quoted = uids != nullptr && uids[0] == '\'';
    const bool numeric = uids != nullptr && IsNumber(uids);
    const std::string wanted = quoted ? Quoted(uids) : std::string();
    for (const std::string& id : t::Split(*list)) {
      bool take = uids == nullptr;
      // Exact comparison, case included. Quoted digits such as '42' are an id here, because the
      // leading quote keeps IsNumber from matching.
      if (quoted) take = id == wanted;
      if (numeric) {
        // Each listed user's UID is looked up and compared as a number, so "007" finds uid 7. A
        // user without a UID is not taken.
        const std::optional<std::string> uid = t::Get(f, id, "UID", 64);
        take = uid && t::Number(*uid) == t::Number(uids);
      }
      if (!take) continue;
      cursor.push_back(id);
      // Reaching 2048 matches fails the query before the cursor is installed, so at most 2047
      // users are listed.
      if (cursor.size() >= t::kCursorMax) return ARCCS_FAILED;
      // One user id is wanted, so the search ends at its first match; a numeric filter goes on
      // through the whole list.
      if (quoted) break;
    }
  }
  {
    std::lock_guard lock(cursor_mutex);
    // The position is still 0 from the clearing above, so ReadUser starts with the first match.
    user_cursor = std::move(cursor);
  }
  return ReadUser(user);
}

// Goes on from the last UserQuery. ARCCS_NOT_EXIST ends the listing, whether the cursor ran out or
// was never filled.
ArcCS UserQueryNext(ArcUser* user) {
  if (user == nullptr) return ARCCS_FAILED;
  return ReadUser(user);
}

// A null gids lists groups: those of uid when it is not 0, else those of uids, else all. A quoted
// gids looks a group up by name, and any other gids is taken as the group's number.
ArcCS GroupQuery(const char* gids, const char* uids, ArcId uid, ArcGroup* group) {
  if (group == nullptr) return ARCCS_FAILED;
  {
    std::lock_guard lock(cursor_mutex);
    group_cursor.clear();
    group_pos = 0;
  }
  const std::string f = GroupFile();
  std::vector<std::string> cursor;
  if (gids == nullptr) {
    std::optional<std::string> list;
    if (uid != 0) {
      list = t::Get(f, Decimal(uid), kGroups);
    } else if (uids != nullptr) {
      // Used as given for the section name. The group lists of users are written under decimal
      // uids, so this text has to be such a number.
      list = t::Get(f, uids, kGroups);
    } else {
      list = t::Get(f, kGroups, kGroups);
    }
    if (!list) return ARCCS_NOT_EXIST;
    for (const std::string& g : t::Split(*list)) {
      cursor.push_back(g);
      if (cursor.size() >= t::kCursorMax) return ARCCS_FAILED;
    }
  } else if (gids[0] == '\'') {
    const std::string wanted = Quoted(gids);
    const std::optional<std::string> list = t::Get(f, kGroups, kGroups);
    if (!list) return ARCCS_NOT_EXIST;
    for (const std::string& g : t::Split(*list)) {
      const std::optional<std::string> name = t::Get(f, g, "NAME", 128);
      // A listed group without NAME fails the whole lookup when it comes before the match; groups
      // after the match are not read.
      if (!name) return ARCCS_FAILED;
      // The name must match exactly, case included, and the first group of that name wins.
      if (*name == wanted) {
        cursor.push_back(g);
        break;
      }
    }
    if (cursor.empty()) return ARCCS_NOT_EXIST;
  } else {
    // Going through Number gives the form the sections are named by: "007" becomes "7". The group
    // list is not consulted, so an unknown number shows up as ARCCS_FAILED when ReadGroup finds no
    // NAME.
    cursor.push_back(Decimal(t::Number(gids)));
  }
  {
    std::lock_guard lock(cursor_mutex);
    group_cursor = std::move(cursor);
  }
  return ReadGroup(group);
}

ArcCS GroupQueryNext(ArcGroup* group) {
  if (group == nullptr) return ARCCS_FAILED;
  return ReadGroup(group);
}

// Checks the id, enters it in the list of all users and then writes the user's section. Groups are
// not touched; UserAddToGroup does that.
ArcCS UserAdd(ArcUser* user) {
  if (user == nullptr || !UsableUserId(user->userid)) return ARCCS_FAILED;
  const std::string f = UserFile();
  std::vector<std::string> list = t::Split(t::GetOr(f, kUsers, kUsers, ""));
  // Compared without regard to case because the id names a section, and "Bob" and "BOB" would
  // share one.
  if (FindNoCase(list, user->userid) != std::string::npos) return ARCCS_EXISTS;
  size_t at = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    // Keeps the list ascending by uid. With uids 3, 8 and 12 listed, a new uid 8 goes after the
    // present 8 and before 12. A listed user without a UID counts as 0.
    if (t::Number(t::GetOr(f, list[i], "UID", "0", 64)) > user->uid) {
      at = i;
      break;
    }
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), user->userid);
  // The list is verified before the section is begun, so a refused or failed list leaves no keys
  // of the new user behind.
  if (const ArcCS rc = WriteList(f, kUsers, kUsers, list); rc != ARCCS_OKAY) return rc;
  t::Put(f, user->userid, "DESCRIPTION", user->desc);
  PutUserKeys(f, *user);
  return ARCCS_OKAY;
}

// Rewrites the keys of a listed user; the list of users and the memberships stay as they are.
ArcCS UserUpdate(ArcUser* user) {
  if (user == nullptr) return ARCCS_FAILED;
  const std::string f = UserFile();
  if (FindNoCase(t::Split(t::GetOr(f, kUsers, kUsers, "")), user->userid) == std::string::npos) {
    return ARCCS_FAILED;
  }
  // The one verified write of an update. It comes first, so that a failing table is noticed before
  // the unchecked writes of PutUserKeys.
  if (const ArcCS rc = t::Check(f, user->userid, "DESCRIPTION", user->desc); rc != ARCCS_OKAY) {
    return rc;
  }
  PutUserKeys(f, *user);
  return ARCCS_OKAY;
}

// Prepares both lists in memory, checks that both fit and only then writes, the member list first.
// ARCCS_EXISTS comes back when either side already held the membership.
ArcCS UserAddToGroup(ArcUser* user, ArcGroup* group) {
  if (user == nullptr || group == nullptr || !UsableListEntry(user->userid)) return ARCCS_FAILED;
  const std::string uf = UserFile();
  const std::string gf = GroupFile();
  const std::string gsec = Decimal(group->gid);
  const std::string usec = Decimal(user->uid);

  std::vector<std::string> members = t::Split(t::GetOr(uf, gsec, kUsers, ""));
  if (FindNoCase(members, user->userid) != std::string::npos) return ARCCS_EXISTS;
  size_t at = members.size();
  for (size_t i = 0; i < members.size(); ++i) {
    // Members are kept in alphabetical order without regard to case: "bob" goes into "ALICE,CAROL"
    // between the two.
    if (strcasecmp(members[i].c_str(), user->userid) > 0) {
      at = i;
      break;
    }
  }
  members.insert(members.begin() + static_cast<std::ptrdiff_t>(at), user->userid);

  std::vector<std::string> groups = t::Split(t::GetOr(gf, usec, kGroups, ""));
  // The user's side may already name the group although the member list did not name the user. The
  // member list is then still completed below, and the group list stays as it is.
  const bool listed = FindNoCase(groups, gsec) != std::string::npos;
  // The result can be dropped: the search above has just shown that the gid is not in the list.
  if (!listed) (void)t::InsertAscending(groups, group->gid);
  // Both lists must fit before either is written.
  if (!t::Fits(kUsers, t::Join(members)) || !t::Fits(kGroups, t::Join(groups))) {
    return ARCCS_FAILED;
  }
  if (const ArcCS rc = WriteList(uf, gsec, kUsers, members); rc != ARCCS_OKAY) return rc;
  if (listed) return ARCCS_EXISTS;
  return WriteList(gf, usec, kGroups, groups);
}

// Works from userid, uid and gid alone, so the other fields of the two records need not be filled.
ArcCS UserDeleteFromGroup(ArcUser* user, ArcGroup* group) {
  if (user == nullptr || group == nullptr) return ARCCS_FAILED;
  return RemoveMembership(user->userid, user->uid, group->gid);
}

// Takes the user out of every group, then out of the user list, and last removes the user's
// sections in both files.
ArcCS UserDelete(ArcUser* user) {
  if (user == nullptr) return ARCCS_FAILED;
  const std::string uf = UserFile();
  const std::string gf = GroupFile();
  const std::optional<std::string> uid = t::Get(uf, user->userid, "UID", 64);
  // The uid has to match the stored one, because it names the section of the group file that is
  // read and later deleted. A wrong uid would reach the groups of another user.
  if (!uid || t::Number(*uid) != user->uid) return ARCCS_FAILED;
  const std::string usec = Decimal(user->uid);
  // Loops over a list split before the first removal, since RemoveMembership rewrites the stored
  // one each time. A failure stops here with the user still listed and the remaining memberships
  // in place.
  for (const std::string& g : t::Split(t::GetOr(gf, usec, kGroups, ""))) {
    const ArcCS rc = RemoveMembership(user->userid, user->uid, static_cast<ArcId>(t::Number(g)));
    if (rc != ARCCS_OKAY) return rc;
  }
  const std::optional<std::string> list = t::Get(uf, kUsers, kUsers);
  if (!list) return ARCCS_OKAY;
  std::vector<std::string> users = t::Split(*list);
  const size_t at = FindNoCase(users, user->userid);
  if (at == std::string::npos) return ARCCS_FAILED;
  users.erase(users.begin() + static_cast<std::ptrdiff_t>(at));
  (void)WriteList(uf, kUsers, kUsers, users);
  if (const ArcCS rc = t::DeleteSection(gf, usec); rc != ARCCS_OKAY) return rc;
  // The user's own section goes last; until then the UID needed for the check at the top can still
  // be read.
  return t::DeleteSection(uf, user->userid);
}

// Enters the gid in the ascending group list and then writes the group's section. The member list
// does not exist until UserAddToGroup writes it.
ArcCS GroupAdd(ArcGroup* group) {
  if (group == nullptr) return ARCCS_FAILED;
  const std::string f = GroupFile();
  const std::string sec = Decimal(group->gid);
  std::vector<std::string> list = t::Split(t::GetOr(f, kGroups, kGroups, ""));
  if (FindNoCase(list, sec) != std::string::npos) return ARCCS_EXISTS;
  (void)t::InsertAscending(list, group->gid);
  if (const ArcCS rc = WriteList(f, kGroups, kGroups, list); rc != ARCCS_OKAY) return rc;
  t::Put(f, sec, "DESCRIPTION", group->desc);
  // ReadGroup cannot do without NAME, so this write is the verified one. Its result is returned
  // only after the remaining keys are written.
  const ArcCS rc = t::Check(f, sec, "NAME", group->name);
  t::Put(f, sec, "UID", Decimal(group->id));
  t::Put(f, sec, "UPD_UID", group->upd_userid);
  t::Put(f, sec, "UPD_DATE", Decimal(group->upd_date));
  return rc;
}

// Memberships refer to a group by its gid, so a new name or description needs no change in the
// user file.
ArcCS GroupUpdate(ArcGroup* group) {
  if (group == nullptr) return ARCCS_FAILED;
  const std::string f = GroupFile();
  const std::string sec = Decimal(group->gid);
  if (FindNoCase(t::Split(t::GetOr(f, kGroups, kGroups, "")), sec) == std::string::npos) {
    return ARCCS_FAILED;
  }
  // The verified write comes first and ends the update before anything else changes if the table
  // does not take it.
  if (const ArcCS rc = t::Check(f, sec, "DESCRIPTION", group->desc); rc != ARCCS_OKAY) return rc;
  t::Put(f, sec, "UID", Decimal(group->id));
  const ArcCS rc = t::Check(f, sec, "NAME", group->name);
  t::Put(f, sec, "UPD_UID", group->upd_userid);
  t::Put(f, sec, "UPD_DATE", Decimal(group->upd_date));
  return rc;
}

// Removes each member from the group, then the gid from the group list, and last the group's
// section in either file.
ArcCS GroupDelete(ArcGroup* group) {
  if (group == nullptr) return ARCCS_FAILED;
  const std::string uf = UserFile();
  const std::string gf = GroupFile();
  const std::string sec = Decimal(group->gid);
  for (const std::string& member : t::Split(t::GetOr(uf, sec, kUsers, ""))) {
    const std::optional<std::string> uid = t::Get(uf, member, "UID", 64);
    // The uid names the section that holds the member's groups. Without it that side cannot be
    // found, so the deletion stops with the group still listed.
    if (!uid) return ARCCS_FAILED;
    const ArcCS rc = RemoveMembership(member, static_cast<ArcId>(t::Number(*uid)), group->gid);
    if (rc != ARCCS_OKAY) return rc;
  }
  const std::optional<std::string> list = t::Get(gf, kGroups, kGroups);
  if (!list) return ARCCS_OKAY;
  std::vector<std::string> groups = t::Split(*list);
  // The gid must be listed; otherwise the call fails before either section is deleted.
  if (!t::RemoveNumber(groups, group->gid)) return ARCCS_FAILED;
  if (const ArcCS rc = WriteList(gf, kGroups, kGroups, groups); rc != ARCCS_OKAY) return rc;
  if (const ArcCS rc = t::DeleteSection(uf, sec); rc != ARCCS_OKAY) return rc;
  return t::DeleteSection(gf, sec);
}

}  // namespace vek::sadb::local

namespace local = vek::sadb::local;
namespace memory = vek::sadb::memory;
using vek::sadb::AnsweringFromMemory;

// This entry and those below ask the seam on every call, so a cursor is only continued when query
// and next call take the same branch. The local functions do not receive the server.
ArcCS ArcDB_UserQuery(ArcServer* server, const char* uids, const char* gids, int32_t type,
                      ArcUser* user) {
  if (AnsweringFromMemory()) return memory::UserQuery(server, uids, gids, type, user);
  return local::UserQuery(uids, gids, type, user);
}
ArcCS ArcDB_UserQueryNext(ArcServer* server, ArcUser* user) {
  if (AnsweringFromMemory()) return memory::UserQueryNext(server, user);
  return local::UserQueryNext(user);
}
ArcCS ArcDB_GroupQuery(ArcServer* server, const char* gids, const char* uids, ArcId uid,
                       ArcGroup* group) {
  if (AnsweringFromMemory()) return memory::GroupQuery(server, gids, uids, uid, group);
  return local::GroupQuery(gids, uids, uid, group);
}
ArcCS ArcDB_GroupQueryNext(ArcServer* server, ArcGroup* group) {
  if (AnsweringFromMemory()) return memory::GroupQueryNext(server, group);
  return local::GroupQueryNext(group);
}
ArcCS ArcDB_UserAdd(ArcServer* server, ArcUser* user) {
  if (AnsweringFromMemory()) return memory::UserAdd(server, user);
  return local::UserAdd(user);
}
ArcCS ArcDB_UserUpdate(ArcServer* server, ArcUser* user) {
  if (AnsweringFromMemory()) return memory::UserUpdate(server, user);
  return local::UserUpdate(user);
}
ArcCS ArcDB_UserDelete(ArcServer* server, ArcUser* user) {
  if (AnsweringFromMemory()) return memory::UserDelete(server, user);
  return local::UserDelete(user);
}
ArcCS ArcDB_UserAddToGroup(ArcServer* server, ArcUser* user, ArcGroup* group) {
  if (AnsweringFromMemory()) return memory::UserAddToGroup(server, user, group);
  return local::UserAddToGroup(user, group);
}
ArcCS ArcDB_UserDeleteFromGroup(ArcServer* server, ArcUser* user, ArcGroup* group) {
  if (AnsweringFromMemory()) return memory::UserDeleteFromGroup(server, user, group);
  return local::UserDeleteFromGroup(user, group);
}
ArcCS ArcDB_GroupAdd(ArcServer* server, ArcGroup* group) {
  if (AnsweringFromMemory()) return memory::GroupAdd(server, group);
  return local::GroupAdd(group);
}
ArcCS ArcDB_GroupUpdate(ArcServer* server, ArcGroup* group) {
  if (AnsweringFromMemory()) return memory::GroupUpdate(server, group);
  return local::GroupUpdate(group);
}
ArcCS ArcDB_GroupDelete(ArcServer* server, ArcGroup* group) {
  if (AnsweringFromMemory()) return memory::GroupDelete(server, group);
  return local::GroupDelete(group);
}

// The permission ids of users and groups are not kept by a local archive.
ArcCS ArcDB_UserGroupIdAdd(ArcServer* server, ArcUsrGrpId* ugid) {
  // In the local branch add, update and delete report success with nothing stored, so a caller can
  // go on, and the two queries answer ARCCS_NOT_EXIST to match.
  if (AnsweringFromMemory()) return memory::UserGroupIdAdd(server, ugid);
  return ARCCS_OKAY;
}
ArcCS ArcDB_UserGroupIdUpdate(ArcServer* server, ArcUsrGrpId* ugid) {
  if (AnsweringFromMemory()) return memory::UserGroupIdUpdate(server, ugid);
  return ARCCS_OKAY;
}
ArcCS ArcDB_UserGroupIdDelete(ArcServer* server, ArcUsrGrpId* ugid) {
  if (AnsweringFromMemory()) return memory::UserGroupIdDelete(server, ugid);
  return ARCCS_OKAY;
}
ArcCS ArcDB_UserGroupIdQuery(ArcServer* server, ArcId id, const char* owner_ids,
                             ArcUsrGrpId* ugid) {
  if (AnsweringFromMemory()) return memory::UserGroupIdQuery(server, id, owner_ids, ugid);
  return ARCCS_NOT_EXIST;
}
ArcCS ArcDB_UserGroupIdQueryNext(ArcServer* server, ArcUsrGrpId* ugid) {
  if (AnsweringFromMemory()) return memory::UserGroupIdQueryNext(server, ugid);
  return ARCCS_NOT_EXIST;
}
// The local branch answers ARCCS_FAILED whatever the pid and changes no user's PID key.
ArcCS ArcDB_UserDeletePrinter(ArcServer* server, ArcPid pid) {
  if (AnsweringFromMemory()) return memory::UserDeletePrinter(server, pid);
  return ARCCS_FAILED;
}
