// Folder requests: add, change, delete and list folders, their permission entries and their
// links to application groups, and read one folder whole for opening it, with each group
// narrowed to the applications the folder allows.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccsrd.h"
#include "arccsx.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcdb_folders.h"
#include "arcxport_client.h"
#include "folders_internal.h"
#include "server_flags.h"

namespace vek::requests {

// True when the session's admin mask holds at least one of the bits, not necessarily every one:
// Admin(srvr, 0x14) passes with 0x10 alone or 0x4 alone. A server without a sec_id has no admin
// rights.
bool Admin(const ArcServer* srvr, uint16_t bits) {
  return srvr->sec_id != nullptr && (srvr->sec_id->admin & bits) != 0;
}

// The pointer belongs to the server's sec_id, so callers must not free it. It is null when there
// is no sec_id.
const char* SessionIds(const ArcServer* srvr) {
  return srvr->sec_id != nullptr ? srvr->sec_id->ids : nullptr;
}

// Doubles each single quote so the text stays one SQL literal: O'Neil becomes 'O''Neil'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Builds the operator and value for a lookup by group name. With xqtorvv2 set, the name is padded
// on the left with blanks to 8 characters: INV gets 5 blanks before it and the operator is ==.
// Longer names pass unpadded, and a null name counts as empty.
std::string NameCondition(const char* name, bool xqtorvv2) {
  std::string n = name != nullptr ? name : "";
  if (xqtorvv2) {
    if (n.size() < 8) n.insert(0, 8 - n.size(), ' ');
    return "==" + Quoted(n);
  }
  return "= " + Quoted(n);
}

namespace {

// A value of a numeric field: the whole text one number of the field's type.
bool IsNumber(const std::string& v, ArcFieldType type) {
  // An empty text must be refused here: strtoll and strtod would stop at its terminator with no
  // error, and the test below would accept it.
  if (v.empty()) return false;
  // The conversions set errno on a range error but do not clear it on success, so an old value
  // would look like a failure.
  errno = 0;
  char* end = nullptr;
  if (type == 'D') {
    std::strtod(v.c_str(), &end);
  } else {
    std::strtoll(v.c_str(), &end, 10);
  }
  // The conversion must end at the terminator, so 12a fails, and must stay in range. The blank
  // search is needed because both conversions skip leading white space and would accept a value
  // such as " 12".
  return errno == 0 && end != nullptr && *end == '\0' &&
         v.find_first_of(" \t") == std::string::npos;
}

}  // namespace

// Joins the old restriction and an IN list over the application field. With old text x = 1, a
// string field app and aliases A and B, the result is (x = 1) AND app IN ('A','B'). It gives no
// text when the list is empty or a value does not fit a numeric field, and the caller must then
// not open the group.
std::optional<std::string> Restriction(const char* old, const ArcFieldFixedInfo& field,
                                       const std::vector<std::string>& aliases) {
  if (aliases.empty()) return std::nullopt;
  std::string text;
  // The old restriction keeps its meaning when it holds an OR of its own.
  if (old != nullptr && *old != '\0') text = std::string("(") + old + ") AND ";
  // The name is measured with a bound because it may fill its array without a terminator.
  text += std::string(field.db_name, strnlen(field.db_name, sizeof field.db_name)) + " IN (";
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (i > 0) text += ",";
    if (field.type == 'S') {
      text += Quoted(aliases[i]);
    } else {
      // Numeric values go into the SQL without quotes, so nothing but a complete number may pass.
      if (!IsNumber(aliases[i], field.type)) return std::nullopt;
      text += aliases[i];
    }
  }
  return text + ")";
}

// Narrows the group in place to the applications linked to the folder. It stays whole when it has
// at most one application or the folder has no application rows for it. Otherwise the query
// restriction, the application list and the alias lists of the application field shrink together.
// The failing returns all come before the first change to the group, so a caller can still free it
// normally.
ArcCS FolderApplRemove(ArcServer* srvr, ArcFid fid, ArcApplGroup* g) {
  if (g->appl_num <= 1) return ARCCS_OKAY;
  ArcFieldFixedInfo* field = nullptr;
  // The first field marked ARC_FLD_APPL_ID is the one whose stored values tell applications apart.
  // Its absence matters only once narrowing proves necessary.
  for (ArcIndex i = 0; i < g->flds_num && field == nullptr; ++i) {
    if ((g->flds[i].mask & ARC_FLD_APPL_ID) != 0) field = &g->flds[i];
  }
  std::vector<bool> allowed(g->appl_num, false);
  bool any_row = false;
  ArcAid aid = 0;
  ArcCS rc = ArcDB_FolderApplQuery(srvr, fid, g->agid, &aid);
  // Each row names one allowed application; an id that the group does not hold sets no flag but
  // still counts as a row.
  while (rc == ARCCS_OKAY) {
    any_row = true;
    for (ArcIndex i = 0; i < g->appl_num; ++i) {
      if (g->appls[i].aid == aid) allowed[i] = true;
    }
    rc = ArcDB_FolderApplQueryNext(srvr, &aid);
  }
  // ARCCS_NOT_EXIST is the normal end of the rows. Any other status may mean an incomplete list,
  // so it is passed on instead of narrowing by it.
  if (rc != ARCCS_NOT_EXIST) return rc;
  // No rows means the folder links the group as a whole, which is different from rows that match
  // no application: that case leaves the alias list empty and fails below.
  if (!any_row) return ARCCS_OKAY;
  if (field == nullptr) return ARCCS_FAILED;
  std::vector<std::string> aliases;
  for (ArcIndex i = 0; i < g->appl_num; ++i) {
    if (allowed[i])
      aliases.emplace_back(g->appls[i].alias.str != nullptr ? g->appls[i].alias.str : "");
  }
  const std::optional<std::string> text = Restriction(g->id_info.q_restrict, *field, aliases);
  if (!text) return ARCCS_FAILED;
  // The new text is allocated with malloc because it replaces q_restrict, which is released with
  // free. Doing it before the lists are touched keeps the group unchanged when memory runs out.
  char* q = static_cast<char*>(std::malloc(text->size() + 1));
  if (q == nullptr) return ARCCS_MEMORY;
  std::memcpy(q, text->c_str(), text->size() + 1);
  g->partial = 1;
  // The applications the folder does not allow leave the group, with their aliases.
  ArcIndex kept = 0;
  // Allowed entries slide down over removed ones. With applications A, B, C and only B refused, B
  // is freed, C moves from slot 2 to slot 1, and kept ends at 2. The moves are shallow, so slots
  // from kept onward no longer own anything and must drop out of the count.
  for (ArcIndex i = 0; i < g->appl_num; ++i) {
    if (allowed[i]) {
      if (kept != i) g->appls[kept] = g->appls[i];
      ++kept;
      continue;
    }
    // The alias is copied first because freeing the application releases its string, and the loop
    // below still compares against it.
    const std::string alias = g->appls[i].alias.str != nullptr ? g->appls[i].alias.str : "";
    ArcXDR_Free(ArcXDR_ArcAppl, &g->appls[i]);
    ArcIndex a = 0;
    // The internal and external arrays run in parallel, so a pair is freed or moved together and
    // both keep the same order under the one alias_num.
    for (ArcIndex k = 0; k < field->alias_num; ++k) {
      const bool same = field->internal[k].str != nullptr && alias == field->internal[k].str;
      if (same) {
        std::free(field->internal[k].str);
        std::free(field->external[k].str);
        continue;
      }
      field->internal[a] = field->internal[k];
      field->external[a] = field->external[k];
      ++a;
    }
    field->alias_num = a;
  }
  g->appl_num = kept;
  // The old restriction can be freed only now, since its text was read to build the new one.
  std::free(g->id_info.q_restrict);
  g->id_info.q_restrict = q;
  return ARCCS_OKAY;
}

// Decides whether the session may see a permission entry for this id. Entry 0, the default, is
// visible to everybody. Ids above 80000 are treated as groups and need an admin bit of 0x24 or a
// match in the group query; the others need an admin bit of 0xC or must be the session's own uid.
bool IdAccess(ArcServer* srvr, ArcId id) {
  if (id == 0) return true;
  const ArcId uid = srvr->sec_id != nullptr ? srvr->sec_id->uid : -1;
  if (id > 80000) {
    if (Admin(srvr, 0x24)) return true;
  } else if (Admin(srvr, 0xC) || id == uid) {
    return true;
  }
  // The local archive keeps no user/group permission entries, so they give no bits; a
  // group is still visible to its members and its owner.
  if (id <= 80000) return false;
  ArcGroup group{};
  // Walks the groups returned for this uid until one matches. A failed query and the end of the
  // list both count as no access.
  if (ArcDB_GroupQuery(srvr, nullptr, nullptr, uid, &group) != ARCCS_OKAY) return false;
  do {
    if (group.gid == id) return true;
  } while (ArcDB_GroupQueryNext(srvr, &group) == ARCCS_OKAY);
  return false;
}

}  // namespace vek::requests

namespace {

using vek::requests::Admin;
using vek::requests::IsLocal;
using vek::requests::LocalWork;
using vek::requests::SessionIds;
using vek::requests::StampUpdate;

ArcCS Net(ArcServer* srvr, ArcXPortFunc func, ArcXPortClientArgs& args) {
  return ArcXPORT_ClientRequest(srvr, func, args);
}

// Folder administration: admin 0x14, or the session's own entry with a bit of 0x6.
ArcCS FolderAdmin(ArcServer* srvr, ArcFid fid) {
  // Admin bits settle the matter without a database read. Otherwise a failed lookup of any kind is
  // reported as ARCCS_PERMISSIONS, so an error never grants the right.
  if (Admin(srvr, 0x14)) return ARCCS_OKAY;
  ArcIdFolder e{};
  if (ArcDB_FolderIdGetInfo(srvr, fid, SessionIds(srvr), 0, &e) != ARCCS_OKAY)
    return ARCCS_PERMISSIONS;
  return (e.id_perms & 0x6) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

// For deletes where having nothing to remove is as good as having removed it; other failures pass
// through.
ArcCS NotFoundOk(ArcCS rc) { return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc; }

// The FOLDER-APPLGRP switch: the permission exit decides on folders the default entry opens.
constexpr ArcConnectFlags2 kPermissionExit = 0x800;

// The permission exit's decision on the session's default entry of folder `name`: 0 refuses,
// 1 keeps the entry, 2 and 3 grant the exit's rights (3 with the secondary-folder bit).
ArcCS PermissionExit(ArcServer* srvr, const char* name, ArcIdFolder* id_info) {
  int32_t access = 0;
  const ArcCS rc = ArcCSX_PermissionExit(srvr, name != nullptr ? name : "", nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, &access);
  // If the exit itself fails, its status ends the check and the stored entry is not used instead.
  if (rc != ARCCS_OKAY) return rc;
  switch (access) {
    case 0:
      return ARCCS_PERMISSIONS;
    case 1:
      return ARCCS_OKAY;
    case 2:
      // The granted mask 0xF1 includes bit 0x1, so the entry passes the 0x7 test that PermsCheck
      // makes next. Answer 3 adds 0x100, which FolderQueryOne uses for its count.
      id_info->hits = -1;
      id_info->id_perms = 0xF1;
      return ARCCS_OKAY;
    case 3:
      id_info->hits = -1;
      id_info->id_perms = 0x1F1;
      return ARCCS_OKAY;
    default:
      // An answer the exit does not define grants nothing beyond the stored entry.
      return ARCCS_OKAY;
  }
}

// Loads the permission entry that applies to uid_ws and decides whether the folder may be used.
// Entry bits 0x7 are the ones that open it. A caller without admin bits gets ARCCS_PERMISSIONS for
// a failed lookup, while an administrator sees the real status. query is 0 when one folder is
// opened and 1 when folders are listed.
ArcCS PermsCheck(ArcServer* srvr, const char* name, ArcFid fid, int32_t query, const char* uid_ws,
                 ArcIdFolder* id_info) {
  const bool admin = Admin(srvr, 0x14);
  const char* own = SessionIds(srvr);
  // The ids are the session's own if they are the same pointer or the same text. A null on either
  // side never counts as the session.
  const bool session =
      uid_ws != nullptr && own != nullptr && (uid_ws == own || std::strcmp(uid_ws, own) == 0);
  const ArcCS rc = ArcDB_FolderIdGetInfo(srvr, fid, uid_ws, 0, id_info);
  // The exit is asked only when the switch is on, the lookup found the default entry (id 0) and
  // the check is for the session itself. It must run before the tests below because it may replace
  // the rights they read.
  if (rc == ARCCS_OKAY && (srvr->con_info.flags2 & kPermissionExit) != 0 && id_info->id == 0 &&
      session) {
    const ArcCS x = PermissionExit(srvr, name, id_info);
    if (x != ARCCS_OKAY) return x;
  }
  if (session && !admin && (rc != ARCCS_OKAY || (id_info->id_perms & 0x7) == 0))
    return ARCCS_PERMISSIONS;
  if (admin) {
    if (rc != ARCCS_OKAY) return rc;
    // With client flag 0x1 set, an administrator is still held to an entry that is not the default
    // and lacks all of bits 0x7.
    if ((srvr->clnt_flags & 0x1) != 0 && id_info->id != 0 && (id_info->id_perms & 0x7) == 0)
      return ARCCS_PERMISSIONS;
  } else if (!session) {
    if (rc != ARCCS_OKAY) return ARCCS_PERMISSIONS;
    if ((id_info->id_perms & 0x7) == 0) return ARCCS_PERMISSIONS;
  }
  // An administrator who opens a folder through the default entry gets mask 0xFF and hits of -1 in
  // place of the stored values. Listing keeps the stored ones.
  if (query == 0 && id_info->id == 0 && admin) {
    id_info->hits = -1;
    id_info->id_perms = 0xFF;
  }
  return ARCCS_OKAY;
}

// Lists the folders of one server, either over the network or from the local database. A callback
// that returns 0 takes ownership of the folder; any other value, or no callback, has it freed. The
// count in remaining is added to, not reset, so that several servers can share it.
ArcCS FolderQueryOne(ArcServer* s, ArcMigrServer* m, const char* ids, const char* app_grp,
                     const char* fold, ArcFolderQueryType query_type, uint32_t* remaining,
                     ArcFolderQueryFunc func) {
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.FolderQuery = {const_cast<char*>(ids), const_cast<char*>(app_grp),
                              const_cast<char*>(fold), query_type};
    args.migr_srvr = m;
    uint32_t more = 0;
    // The reply's count goes into a local first, because writing it straight to the caller's
    // counter would lose what earlier servers added.
    args.remaining_folders = &more;
    args.cb = [func](void* pri, void* e) {
      return func != nullptr ? func(pri, static_cast<ArcFolder*>(e)) : 1;
    };
    rc = Net(s, XPORT_FOLDER_QUERY1, args);
    if (remaining != nullptr) *remaining += more;
    return ArcCS_Shutdown(s, rc);
  }
  rc = ArcDB_Init(s);
  if (rc == ARCCS_OKAY) {
    bool first = true;
    for (;;) {
      // Each row gets a fresh zeroed folder, since the callback may have kept the one before it.
      auto* f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
      if (f == nullptr) {
        rc = ARCCS_MEMORY;
        break;
      }
      rc = first ? ArcDB_FolderQuery(s, fold, app_grp, f) : ArcDB_FolderQueryNext(s, f);
      first = false;
      if (rc == ARCCS_OKAY) rc = PermsCheck(s, f->name, f->fid, 1, ids, &f->id_info);
      // A folder the ids may not open is skipped without ending the list; the next pass fetches
      // the following row because first is already false.
      if (rc == ARCCS_PERMISSIONS) {
        ArcCS_FolderFree(f);
        continue;
      }
      if (rc != ARCCS_OKAY) {
        ArcCS_FolderFree(f);
        break;
      }
      f->migr_srvr = m;
      const bool has = (f->id_info.id_perms & 0x100) != 0;
      // Type 1 in the low two bits counts folders whose entry has 0x100, type 2 those without it.
      // With masks 0x1F1, 0xF1 and 0xF1, type 1 adds 1 and type 2 adds 2. The count does not
      // affect which folders reach the callback.
      if (remaining != nullptr && (query_type & 0x3) == 0x1 && has) ++*remaining;
      if (remaining != nullptr && (query_type & 0x3) == 0x2 && !has) ++*remaining;
      if (func == nullptr || func(s->pri_cb, f) != 0) ArcCS_FolderFree(f);
    }
    rc = ArcDB_Term(s, rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc);
  }
  return ArcCS_Shutdown(s, rc);
}

// Keeps the first group a migration server returns; the layer frees any further one.
int KeepFirst(void* pri, ArcApplGroup* g) {
  // The private pointer is the address of the caller's group pointer, which must start out null.
  // Returning 0 keeps the group, so the caller then has to free it.
  auto** slot = static_cast<ArcApplGroup**>(pri);
  if (*slot != nullptr) return 1;
  *slot = g;
  return 0;
}

// Adds a group and its field map at the same index of two parallel arrays. On success the folder
// owns the map and everything the group points to. On failure the caller still owns both.
bool AppendGroup(ArcFolder* f, const ArcApplGroup& g, ArcFolAgFld* map) {
  const size_t n = f->appl_grp_num + 1u;
  auto* grps = static_cast<ArcApplGroup*>(std::realloc(f->appl_grps, n * sizeof(ArcApplGroup)));
  if (grps == nullptr) return false;
  // The new pointer is stored at once because realloc may have freed the old block. If the second
  // realloc then fails, the folder has spare room in one array but its count is unchanged, so it
  // can still be freed.
  f->appl_grps = grps;
  auto* maps = static_cast<ArcFolAgFld**>(std::realloc(f->appl_flds, n * sizeof(ArcFolAgFld*)));
  if (maps == nullptr) return false;
  f->appl_flds = maps;
  f->appl_grps[n - 1] = g;
  f->appl_flds[n - 1] = map;
  f->appl_grp_num = static_cast<ArcIndex>(n);
  return true;
}

// The groups of an opened folder that live on a migration server: looked up there by name.
void AddMigrationGroups(ArcServer* srvr, ArcFolder* f) {
  // The count is fixed before the loop because the loop appends groups, and those must not be
  // looked up again.
  const ArcIndex own = f->appl_grp_num;
  for (ArcIndex i = 0; i < own; ++i) {
    // This reference points into an array that AppendGroup may move, so it must not be used after
    // the append.
    ArcApplGroup& local = f->appl_grps[i];
    if (local.migr_srvr != nullptr || local.migr_srvr_str[0] == '\0') continue;
    ArcMigrServer* m = srvr->migr_srvr;
    while (m != nullptr && std::strcmp(m->srvr.name, local.migr_srvr_str) != 0) m = m->next;
    ArcApplGroup* found = nullptr;
    if (m != nullptr) {
      const std::string cond = vek::requests::NameCondition(local.name, m->xqtorvv2 != 0);
      void* saved = m->srvr.pri_cb;
      // The query hands pri_cb to KeepFirst, so it is pointed at the local variable for this call
      // and put back right after, before that variable goes out of scope.
      m->srvr.pri_cb = &found;
      ArcCS_ApplGroupQuery(&m->srvr, 1, SessionIds(srvr), cond.c_str(), 0, KeepFirst);
      m->srvr.pri_cb = saved;
    }
    // With no such server or group, the local group stays in the folder but loses its last
    // document date.
    if (found == nullptr) {
      local.last_doc_date = 0;
      continue;
    }
    // The date moves from the local group to the one found, so only one of the pair carries it.
    found->last_doc_date = local.last_doc_date;
    local.last_doc_date = 0;
    found->migr_srvr = m;
    if (m->xqtorvv2 != 0) {
      // On these servers the segment mark is carried over by position: the first local field
      // marked as segment marks the field at the same index, if the found group has that many.
      for (ArcIndex k = 0; k < local.flds_num; ++k) {
        if ((local.flds[k].mask & ARC_FLD_SEGMENT) == 0) continue;
        if (k < found->flds_num) found->flds[k].mask |= ARC_FLD_SEGMENT;
        break;
      }
    }
    // At least one element is requested, since calloc may return null for zero elements and that
    // would look like lack of memory.
    const size_t nf = f->flds_num > 0 ? f->flds_num : 1;
    auto* map = static_cast<ArcFolAgFld*>(std::calloc(nf, sizeof(ArcFolAgFld)));
    if (map == nullptr) {
      ArcCS_ApplGroupFree(found);
      continue;
    }
    for (ArcIndex k = 0; k < f->flds_num; ++k) {
      for (int h = 0; h < 2; ++h) {
        // The local group's map is reused by position. An index the found group does not have
        // becomes 0xFFFF: with 5 fields, 4 stays 4 and 7 becomes 0xFFFF.
        const ArcIndex v = f->appl_flds[i][k][h];
        map[k][h] = v < found->flds_num ? v : 0xFFFF;
      }
    }
    const ArcApplGroup copy = *found;
    std::free(found);  // its contents move into the folder
    if (!AppendGroup(f, copy, map)) {
      ArcApplGroup tmp = copy;
      ArcXDR_Free(ArcXDR_ArcApplGroup, &tmp);
      std::free(map);
    }
  }
}

// Fills the folder in order: permission entry, folder row, then each group with its field map and
// narrowing. On failure the folder may be partly filled; the caller owns it and frees it.
ArcCS GetInfoLocal(ArcServer* s, ArcFid fid, ArcMigrServer* m, const char* ids, ArcFolder* f) {
  // The permission exit is told the folder's name, so the row is read before the check.
  ArcFolder scratch{};
  if ((s->con_info.flags2 & kPermissionExit) != 0 &&
      ArcDB_FolderGetInfo(s, fid, 0, &scratch) != ARCCS_OKAY) {
    ArcXDR_Free(ArcXDR_ArcFolder, &scratch);
    // Cleared after a failed read so that the check sees a null name, which the exit receives as
    // empty text.
    scratch = ArcFolder{};
  }
  ArcCS rc = PermsCheck(s, scratch.name, fid, 0, SessionIds(s), &f->id_info);
  // The scratch folder has to outlive PermsCheck, which is given its name.
  ArcXDR_Free(ArcXDR_ArcFolder, &scratch);
  // A missing permission entry is reported as a refusal, which keeps it apart from a missing
  // folder row read below.
  if (rc == ARCCS_NOT_EXIST) rc = ARCCS_PERMISSIONS;
  if (rc != ARCCS_OKAY) return rc;
  // Bit 0x10 says that the entry has field settings of its own. Without it the settings of the
  // default entry 0 are read.
  rc = ArcDB_FolderGetInfo(s, fid, (f->id_info.id_perms & 0x10) != 0 ? f->id_info.id : 0, f);
  if (rc != ARCCS_OKAY) return rc;
  const ArcId uid = s->sec_id != nullptr ? s->sec_id->uid : 0;
  bool first = true;
  for (;;) {
    ArcApplGroup g{};
    rc = vek::requests::ApplGroupQueryOne(s, uid, ids, nullptr, nullptr, fid, m, first, true, true,
                                          true, 0, &g);
    first = false;
    // The end of the group list is the normal way out, also for a folder with no groups.
    if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
    if (rc != ARCCS_OKAY) return rc;
    const size_t nf = f->flds_num > 0 ? f->flds_num : 1;
    auto* map = static_cast<ArcFolAgFld*>(std::calloc(nf, sizeof(ArcFolAgFld)));
    if (map == nullptr) {
      ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
      return ARCCS_MEMORY;
    }
    rc = ArcDB_FolderApplGroupFields(s, fid, g.agid, f->flds_num, map);
    if (rc == ARCCS_OKAY) rc = vek::requests::FolderApplRemove(s, fid, &g);
    if (rc == ARCCS_MEMORY) {
      ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
      std::free(map);
      return rc;
    }
    // A group whose narrowing cannot be formed is left out: opened whole, it would show
    // documents of applications the folder does not allow.
    if (rc != ARCCS_OKAY) {
      ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
      std::free(map);
      continue;
    }
    if (!AppendGroup(f, g, map)) {
      ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
      std::free(map);
      return ARCCS_MEMORY;
    }
  }
}

}  // namespace

// Frees the contents and then the structure, so the folder must come from the heap; one on the
// stack needs ArcXDR_Free alone. Null is accepted, which lets error paths call it without a test.
ArcCS ArcCS_FolderFree(ArcFolder* folder) {
  if (folder == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcFolder, folder);
  std::free(folder);
  return ARCCS_OKAY;
}

ArcCS ArcCS_FolderIdFree(ArcIdFolder* id_info) {
  if (id_info == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcIdFolder, id_info);
  std::free(id_info);
  return ARCCS_OKAY;
}

// Adds the folder with two permission entries: the default one under id 0, with its field
// settings, and one for the creator. On a local server the new fid and the update stamp are left
// in the caller's folder.
ArcCS ArcCS_FolderAdd(ArcServer* srvr, ArcFolder* folder) {
  if (srvr == nullptr || folder == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderAdd.folder = folder;
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_ADD, args));
  }
  rc = LocalWork(
      srvr, [&] { return Admin(srvr, 0x16) ? ARCCS_OKAY : ARCCS_PERMISSIONS; },
      [&] {
        StampUpdate(srvr, folder->upd_userid, &folder->upd_date);
        // The fid must be drawn first, because the folder row and both entries are stored under
        // it.
        ArcCS r = ArcDB_GetNextFid(srvr, &folder->fid);
        if (r == ARCCS_OKAY) r = ArcDB_FolderAdd(srvr, folder);
        // The database calls take the entry from folder->id_info, so it is swapped for each write
        // and restored at the end. Failing steps are skipped rather than returned from, so the
        // restore is always reached.
        const ArcIdFolder saved = folder->id_info;
        folder->id_info.id_perms = static_cast<ArcFolderIdPerms>(saved.id_perms | 0x10);
        if (r == ARCCS_OKAY) r = ArcDB_FolderIdAdd(srvr, folder, 0);
        if (r == ARCCS_OKAY) r = ArcDB_FolderIdFldsAdd(srvr, folder, 0);
        const ArcId uid = srvr->sec_id != nullptr ? srvr->sec_id->uid : 0;
        // 0xEF is 0xFF without 0x10, so the creator's entry has no field settings of its own and
        // opening the folder uses those of the default entry.
        folder->id_info = {uid, 0xEF, -1};
        if (r == ARCCS_OKAY) r = ArcDB_FolderIdAdd(srvr, folder, uid);
        folder->id_info = saved;
        return r;
      },
      [&] {
        ArcCS_Msg(srvr, 27, 'S', folder->name, 'I', folder->fid, 'S', "vekcs", 'I', __LINE__, 'V');
      });
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_FolderDelete(ArcServer* srvr, ArcFid fid) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderDelete.fid = fid;
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_DELETE, args));
  }
  rc = LocalWork(
      srvr, [&] { return FolderAdmin(srvr, fid); },
      [&] {
        // A report still using the folder, or a check that could not tell, refuses it.
        if (ArcCS ref = ArcCS_RDRefConst_FolderDelete(srvr, fid); ref != ARCCS_OKAY) return ref;
        // The folder row itself must exist, so its status is not softened. Entries, field
        // settings, group links and named queries may be absent, and that does not stop the rest.
        ArcCS r = ArcDB_FolderDelete(srvr, fid);
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_FolderIdDelete(srvr, fid, 0));
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_FolderIdFldsDelete(srvr, fid, 0));
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_FolderApplGroupDelete(srvr, 0, fid, 0));
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_NamedQueryDelete(srvr, 0, fid, nullptr));
        return r;
      },
      [&] { ArcCS_Msg(srvr, 28, 'I', fid, 'S', "vekcs", 'I', __LINE__, 'V'); });
  return ArcCS_Shutdown(srvr, rc);
}

// Rewrites the folder row, the default entry and its field settings. Other users' entries are not
// touched here.
ArcCS ArcCS_FolderUpdate(ArcServer* srvr, ArcFolder* folder) {
  if (srvr == nullptr || folder == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderUpdate.folder = folder;
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_UPDATE, args));
  }
  rc = LocalWork(
      srvr, [&] { return FolderAdmin(srvr, folder->fid); },
      [&] {
        StampUpdate(srvr, folder->upd_userid, &folder->upd_date);
        ArcCS r = ArcDB_FolderUpdate(srvr, folder);
        const ArcFolderIdPerms saved = folder->id_info.id_perms;
        // The default entry is stored with 0x10 set, as when the folder was added, because its
        // field settings are written too. The caller's mask is put back whether or not the update
        // worked.
        folder->id_info.id_perms = static_cast<ArcFolderIdPerms>(saved | 0x10);
        if (r == ARCCS_OKAY) r = ArcDB_FolderIdUpdate(srvr, folder, 0);
        folder->id_info.id_perms = saved;
        if (r == ARCCS_OKAY) r = ArcDB_FolderIdFldsUpdate(srvr, folder, 0);
        return r;
      },
      [&] {
        ArcCS_Msg(srvr, 29, 'S', folder->name, 'I', folder->fid, 'S', "vekcs", 'I', __LINE__, 'V');
      });
  return ArcCS_Shutdown(srvr, rc);
}

// Lists the folders of the migration servers first, then those of the main server, through one
// callback. The first server that fails ends the request, though folders already handed out stay
// with the callback.
ArcCS ArcCS_FolderQuery(ArcServer* srvr, const char* ids, const char* app_grp, const char* fold,
                        ArcFolderQueryType query_type, uint32_t* remaining_folders,
                        ArcFolderQueryFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  if (remaining_folders != nullptr) *remaining_folders = 0;
  for (ArcMigrServer* m = srvr->migr_srvr; m != nullptr; m = m->next) {
    // Callbacks for a migration server's folders receive that server's pri_cb, so the caller's
    // pointer is copied over before each query.
    m->srvr.pri_cb = srvr->pri_cb;
    const ArcCS rc =
        FolderQueryOne(&m->srvr, m, ids, app_grp, fold, query_type, remaining_folders, func);
    if (rc != ARCCS_OKAY) return rc;
  }
  return FolderQueryOne(srvr, nullptr, ids, app_grp, fold, query_type, remaining_folders, func);
}

// Reads one folder from the main server or the given migration server. On success the caller owns
// the folder and frees it with ArcCS_FolderFree; after any failure past the argument check,
// *folder is null.
ArcCS ArcCS_FolderGetInfo(ArcServer* srvr, ArcFid fid, ArcMigrServer* migr_srvr, const char* ids,
                          ArcFolder** folder) {
  if (srvr == nullptr || folder == nullptr) return ARCCS_LOGIC_ERROR;
  *folder = nullptr;
  ArcServer* s = vek::requests::On(srvr, migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  ArcFolder* f = nullptr;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.FolderGetInfo = {fid, const_cast<char*>(ids)};
    void* result = nullptr;
    args.result = &result;
    rc = Net(s, XPORT_FOLDER_GET_INFO, args);
    f = static_cast<ArcFolder*>(result);
  } else {
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      f = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
      rc = f == nullptr ? ARCCS_MEMORY : GetInfoLocal(s, fid, migr_srvr, ids, f);
      rc = ArcDB_Term(s, rc);
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  if (rc != ARCCS_OKAY) {
    ArcCS_FolderFree(f);
    ArcCS_CancelClear(srvr);
    return rc;
  }
  f->migr_srvr = migr_srvr;
  // Set before the migration groups are added, since each of those carries its own server and this
  // loop would overwrite it.
  for (ArcIndex i = 0; i < f->appl_grp_num; ++i) f->appl_grps[i].migr_srvr = migr_srvr;
  // Groups from migration servers are added only for a folder of the main server, outside server
  // mode and with client flag 0x1 set.
  if (migr_srvr == nullptr && (vek::requests::LoadFlags1(srvr) & SRVR_FLAGS_SERVER_MODE) == 0 &&
      (srvr->clnt_flags & 0x1) != 0) {
    AddMigrationGroups(srvr, f);
  }
  *folder = f;
  ArcCS_CancelClear(srvr);
  return ARCCS_OKAY;
}

// Links a whole group to the folder when aid is 0, or one application of it otherwise. Application
// links are the rows that later make FolderApplRemove narrow the group.
ArcCS ArcCS_FolderApplGroupAdd(ArcServer* srvr, ArcFid fid, ArcAgid agid, ArcAid aid,
                               ArcIndex fld_num, ArcFolAgFld* flds) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderApplGroupAdd = {fid, agid, aid, fld_num, flds};
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_APPLGROUP_ADD, args));
  }
  rc = LocalWork(
      srvr, [&] { return FolderAdmin(srvr, fid); },
      [&] {
        // An application link carries no field map of its own.
        return aid != 0 ? ArcDB_FolderApplGroupAdd(srvr, agid, fid, aid, nullptr, 0)
                        : ArcDB_FolderApplGroupAdd(srvr, agid, fid, aid, flds, fld_num);
      },
      [&] {
        ArcCS_Msg(srvr, 30, 'I', agid, 'I', aid, 'I', fid, 'S', "vekcs", 'I', __LINE__, 'V');
      });
  return ArcCS_Shutdown(srvr, rc);
}

// The delete status is passed on as it comes, so unlike ArcCS_FolderIdDelete a missing link is not
// turned into success here.
ArcCS ArcCS_FolderApplGroupDelete(ArcServer* srvr, ArcFid fid, ArcAgid agid, ArcAid aid) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderApplGroupDelete = {fid, agid, aid, 0, nullptr};
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_APPLGROUP_DELETE, args));
  }
  rc = LocalWork(
      srvr, [&] { return FolderAdmin(srvr, fid); },
      [&] { return ArcDB_FolderApplGroupDelete(srvr, agid, fid, aid); },
      [&] {
        ArcCS_Msg(srvr, 31, 'I', agid, 'I', aid, 'I', fid, 'S', "vekcs", 'I', __LINE__, 'V');
      });
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_FolderApplGroupUpdate(ArcServer* srvr, ArcFid fid, ArcAgid agid, ArcIndex fld_num,
                                  ArcFolAgFld* flds) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderApplGroupUpdate = {fid, agid, 0, fld_num, flds};
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_APPLGROUP_UPDATE, args));
  }
  rc = LocalWork(
      srvr, [&] { return FolderAdmin(srvr, fid); },
      [&] { return ArcDB_FolderApplGroupUpdate(srvr, agid, fid, flds, fld_num); },
      [&] { ArcCS_Msg(srvr, 32, 'I', agid, 'I', fid, 'S', "vekcs", 'I', __LINE__, 'V'); });
  return ArcCS_Shutdown(srvr, rc);
}

// Field settings are stored only if the new entry has bit 0x10, the same bit that decides on
// reading whose settings apply.
ArcCS ArcCS_FolderIdAdd(ArcServer* srvr, ArcFolder* folder, ArcId id) {
  if (srvr == nullptr || folder == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderIdAdd = {folder, id};
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_ID_ADD, args));
  }
  rc = LocalWork(
      srvr, [&] { return FolderAdmin(srvr, folder->fid); },
      [&] {
        ArcCS r = ArcDB_FolderIdAdd(srvr, folder, id);
        if (r == ARCCS_OKAY && (folder->id_info.id_perms & 0x10) != 0)
          r = ArcDB_FolderIdFldsAdd(srvr, folder, id);
        return r;
      },
      [&] { ArcCS_Msg(srvr, 33, 'I', id, 'I', folder->fid, 'S', "vekcs", 'I', __LINE__, 'V'); });
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_FolderIdDelete(ArcServer* srvr, ArcFid fid, ArcId id) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderIdDelete = {fid, id};
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_ID_DELETE, args));
  }
  rc = LocalWork(
      srvr, [&] { return FolderAdmin(srvr, fid); },
      [&] {
        // A missing entry does not stop the removal of its field settings, and repeating the
        // request succeeds.
        ArcCS r = NotFoundOk(ArcDB_FolderIdDelete(srvr, fid, id));
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_FolderIdFldsDelete(srvr, fid, id));
        return r;
      },
      [&] { ArcCS_Msg(srvr, 34, 'I', id, 'I', fid, 'S', "vekcs", 'I', __LINE__, 'V'); });
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_FolderIdUpdate(ArcServer* srvr, ArcFolder* folder, ArcId id) {
  if (srvr == nullptr || folder == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderIdUpdate = {folder, id};
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_ID_UPDATE, args));
  }
  rc = LocalWork(
      srvr,
      [&] {
        if (FolderAdmin(srvr, folder->fid) == ARCCS_OKAY) return ARCCS_OKAY;
        // A user may change the field settings of its own entry, and nothing else of it.
        ArcIdFolder own{};
        if (ArcDB_FolderIdGetInfo(srvr, folder->fid, SessionIds(srvr), 0, &own) != ARCCS_OKAY)
          return ARCCS_PERMISSIONS;
        // The entry must be the session's own, have bit 0x8, and keep its mask exactly. An entry
        // with 0x9 sent back as 0x19 is refused, so a user cannot switch on 0x10 this way.
        if (own.id != id || (own.id_perms & 0x8) == 0 || own.id_perms != folder->id_info.id_perms)
          return ARCCS_PERMISSIONS;
        return ARCCS_OKAY;
      },
      [&] {
        ArcCS r = ArcDB_FolderIdUpdate(srvr, folder, id);
        // Old settings are removed before new ones are added, so none survive when 0x10 is now
        // off. An entry that had none is no error.
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_FolderIdFldsDelete(srvr, folder->fid, id));
        if (r == ARCCS_OKAY && (folder->id_info.id_perms & 0x10) != 0)
          r = ArcDB_FolderIdFldsAdd(srvr, folder, id);
        return r;
      },
      [&] { ArcCS_Msg(srvr, 35, 'I', id, 'I', folder->fid, 'S', "vekcs", 'I', __LINE__, 'V'); });
  return ArcCS_Shutdown(srvr, rc);
}

// Lists a folder's permission entries. No folder administration right is demanded: callers without
// admin 0x14 simply get the entries that IdAccess lets them see.
ArcCS ArcCS_FolderIdQuery(ArcServer* srvr, ArcFid fid, ArcFolderIdQueryFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.FolderIdQuery.fid = fid;
    args.cb = [func](void* pri, void* e) {
      return func != nullptr ? func(pri, static_cast<ArcIdFolder*>(e)) : 1;
    };
    return ArcCS_Shutdown(srvr, Net(srvr, XPORT_FOLDER_ID_QUERY, args));
  }
  rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    const bool admin = Admin(srvr, 0x14);
    bool first = true;
    for (;;) {
      auto* e = static_cast<ArcIdFolder*>(std::calloc(1, sizeof(ArcIdFolder)));
      if (e == nullptr) {
        rc = ARCCS_MEMORY;
        break;
      }
      rc = first ? ArcDB_FolderIdQuery(srvr, fid, e) : ArcDB_FolderIdQueryNext(srvr, e);
      first = false;
      if (rc != ARCCS_OKAY) {
        ArcCS_FolderIdFree(e);
        break;
      }
      if (!admin && !vek::requests::IdAccess(srvr, e->id)) {
        ArcCS_FolderIdFree(e);
        continue;
      }
      // As with folders, a callback that returns 0 keeps the entry and must free it later with
      // ArcCS_FolderIdFree.
      if (func == nullptr || func(srvr->pri_cb, e) != 0) ArcCS_FolderIdFree(e);
    }
    rc = ArcDB_Term(srvr, rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc);
  }
  return ArcCS_Shutdown(srvr, rc);
}
