// Group requests: add, update, delete and list groups, their members, and the lists of the
// session user's groups and printers kept in the server record.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin_internal.h"
#include "arccs.h"
#include "arccsrd.h"
#include "arcdb.h"
#include "arcxport_client.h"
#include "server_flags.h"

namespace vek::requests {
namespace {

// Group administration, or the owning id in the session's security-id text.
bool MayAdminister(const ArcServer* srvr, ArcId owner) {
  // A session without either 0x24 bit can still pass as the owner, so callers give the owner id
  // read from the database here, not one taken from the request.
  return HasAdmin(srvr, 0x24) || CheckSecIdToId(srvr, owner) == ARCCS_OKAY;
}

// The stored group `gid` into *stored (inside a unit of work). The owner the rights go by
// is the stored one: on the serving side the group record and the previous owner come from
// the client, which may name itself the owner.
ArcCS StoredGroup(ArcServer* srvr, ArcId gid, ArcGroup* stored) {
  return ArcDB_GroupQuery(srvr, std::to_string(gid).c_str(), nullptr, 0, stored);
}

// Writes one audit row with the group's name and gid; `line` is the caller's source line, so the
// row points at the request and not at this helper.
void Audit(ArcServer* srvr, int32_t row, const ArcGroup* group, int line) {
  ArcCS_Msg(srvr, row, 'S', group->name, 'I', group->gid, 'S', "vekcs", 'I', line, 'V');
}

// Runs add, update or delete in one unit of work. `work` carries the first failure past the
// remaining steps to ArcDB_Term, which has to run once ArcDB_Init has succeeded; that is why
// nothing between the two returns early.
ArcCS LocalGroupChange(ArcServer* srvr, ArcXPortFunc func, ArcGroup* group) {
  // A new group has no stored owner to check, so adding goes by administrator bits alone. The mask
  // is the 0x24 of MayAdminister plus 0x80: a session with only 0x80 passes here but gets no
  // administrator pass for update or delete.
  if (func == XPORT_GROUP_ADD && !HasAdmin(srvr, 0xA4)) return ARCCS_PERMISSIONS;
  if (func != XPORT_GROUP_DELETE) Stamp(srvr, group->upd_userid, &group->upd_date);
  ArcCS rc = ArcDB_Init(srvr);
  if (rc != ARCCS_OKAY) return rc;
  ArcGroup stored{};
  ArcCS work = ARCCS_OKAY;
  if (func != XPORT_GROUP_ADD) {
    // Update: the stored owner is the previous one, whatever the client says it was.
    work = StoredGroup(srvr, group->gid, &stored);
    if (work == ARCCS_OKAY && !MayAdminister(srvr, stored.id)) work = ARCCS_PERMISSIONS;
  }
  if (work != ARCCS_OKAY) {
    // Nothing is written.
  } else if (func == XPORT_GROUP_ADD) {
    work = ArcDB_GroupAdd(srvr, group);
  } else if (func == XPORT_GROUP_UPDATE) {
    work = ArcDB_GroupUpdate(srvr, group);
  } else {
    // From here on the delete uses `stored`, the record the rights were checked on. Each step runs
    // only if the one before it succeeded, and the group's own row goes after the IdDelete and
    // EntriesDelete steps.
    work = IdDelete(srvr, stored.gid);
    if (work == ARCCS_OKAY) work = EntriesDelete(srvr, stored.gid, false);
    if (work == ARCCS_OKAY) {
      work = ArcDB_Commit(srvr, ArcDB_GroupDelete(srvr, &stored), __FILE__, __LINE__);
    }
    // The session's security-id text may still list the deleted gid. It is rebuilt only in that
    // case, so that later ownership checks do not match a group that is gone.
    if (work == ARCCS_OKAY && CheckSecIdToId(srvr, stored.gid) == ARCCS_OKAY) {
      work = RebuildSecIds(srvr);
    }
    if (work == ARCCS_OKAY) work = ArcCS_RDRefConst_UserDeleteOrGroupDelete(srvr, stored.gid);
  }
  rc = ArcDB_Term(srvr, work);
  if (rc == ARCCS_OKAY) {
    // Row 22 is an add, 23 a delete and 24 an update. A delete logs the stored record, so the name
    // in the row is the database's and not the caller's.
    Audit(srvr,
          func == XPORT_GROUP_ADD      ? 22
          : func == XPORT_GROUP_DELETE ? 23
                                       : 24,
          func == XPORT_GROUP_DELETE ? &stored : group, __LINE__);
  }
  return rc;
}

// Common path of the three group changes. `prev_owner` travels only in the network update request;
// the local path reads the owner from the database instead. Once ArcCS_Startup has succeeded, both
// paths end in ArcCS_Shutdown.
ArcCS GroupChange(ArcServer* srvr, ArcXPortFunc func, ArcGroup* group, ArcId prev_owner) {
  if (srvr == nullptr || group == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    rc = LocalGroupChange(srvr, func, group);
  } else {
    ArcXPortClientArgs args;
    if (func == XPORT_GROUP_ADD) args.parms.GroupAdd.group = group;
    if (func == XPORT_GROUP_DELETE) args.parms.GroupDelete.group = group;
    if (func == XPORT_GROUP_UPDATE) args.parms.GroupUpdate = {group, prev_owner};
    rc = ArcXPORT_ClientRequest(srvr, func, args);
  }
  return ArcCS_Shutdown(srvr, rc);
}

// Adds or removes one member, told apart by `func`. The local path needs the same rights as
// updating the group, checked against the stored owner inside the unit of work.
ArcCS Member(ArcServer* srvr, ArcXPortFunc func, ArcGroup* group, ArcUser* user) {
  if (srvr == nullptr || group == nullptr || user == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.GroupAddUser = {group, user};  // both codes share the member
    rc = ArcXPORT_ClientRequest(srvr, func, args);
    return ArcCS_Shutdown(srvr, rc);
  }
  ArcGroup stored{};
  rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    ArcCS work = StoredGroup(srvr, group->gid, &stored);
    if (work == ARCCS_OKAY && !MayAdminister(srvr, stored.id)) work = ARCCS_PERMISSIONS;
    // The membership changes in the group the rights were checked for.
    if (work == ARCCS_OKAY) {
      work = func == XPORT_GROUP_ADD_USER ? ArcDB_UserAddToGroup(srvr, user, &stored)
                                          : ArcDB_UserDeleteFromGroup(srvr, user, &stored);
    }
    // When the session's own user joins or leaves a group, its security-id text is out of date and
    // is rebuilt before the unit ends.
    if (work == ARCCS_OKAY && IsSessionUser(srvr, user->uid)) work = RebuildSecIds(srvr);
    rc = ArcDB_Term(srvr, work);
  }
  if (rc == ARCCS_OKAY) {
    ArcCS_Msg(srvr, func == XPORT_GROUP_ADD_USER ? 25 : 26, 'S', user->userid, 'I', user->uid, 'S',
              stored.name, 'I', stored.gid, 'S', "vekcs", 'I', __LINE__, 'V');
  }
  return ArcCS_Shutdown(srvr, rc);
}

// Hands each visible group to `func` in a record of its own. A zero `fid` or `agid` switches that
// filter off; when both are given, a group must pass both.
ArcCS LocalGroupQuery(ArcServer* srvr, const char* usr_in, const char* grp, ArcAgid agid,
                      ArcFid fid, ArcGroupQueryFunc func) {
  std::string usr = usr_in != nullptr ? usr_in : "";
  // Without a system record, or with bit 0x1 of sys_mask clear, the user text is upper-cased
  // before the lookup: "smith" becomes "SMITH", while a numeric id such as "42" stays as it is.
  if (srvr->system == nullptr || (srvr->system->sys_mask & 0x1) == 0) Upper(usr);
  ArcCS rc = ArcDB_Init(srvr);
  if (rc != ARCCS_OKAY) return rc;
  std::vector<ArcId> gids;
  ArcCS work = AccessGroupInit(srvr, &gids);
  auto* rec = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
  if (work == ARCCS_OKAY) {
    work = rec == nullptr
               ? ARCCS_MEMORY
               : ArcDB_GroupQuery(srvr, grp, usr_in != nullptr ? usr.c_str() : nullptr, 0, rec);
  }
  while (work == ARCCS_OKAY) {
    bool visible = AccessGroup(srvr, *rec, gids);
    if (visible && fid != 0) {
      ArcIdFolder info{};
      // Only ARCCS_OKAY keeps the group; any other result leaves it out of the list without ending
      // the query.
      visible = ArcDB_FolderIdGetInfo(srvr, fid, nullptr, rec->gid, &info) == ARCCS_OKAY;
      ArcXDR_Free(ArcXDR_ArcIdFolder, &info);
    }
    if (visible && agid != 0) {
      ArcIdApplGroup info{};
      visible = ArcDB_ApplGroupIdGetInfo(srvr, agid, nullptr, rec->gid, 0, &info) == ARCCS_OKAY;
      ArcXDR_Free(ArcXDR_ArcIdApplGroup, &info);
    }
    if (visible) {
      // A callback that returns 0 has taken the record over; any other value gives it back to be
      // freed here and does not stop the query. Either way the next group needs a new record,
      // while a hidden group's record is cleared and reused.
      if (func(srvr->pri_cb, rec) != 0) ArcCS_GroupFree(rec);
      rec = static_cast<ArcGroup*>(std::calloc(1, sizeof(ArcGroup)));
      if (rec == nullptr) {
        work = ARCCS_MEMORY;
        break;
      }
    } else {
      *rec = ArcGroup{};
    }
    work = ArcDB_GroupQueryNext(srvr, rec);
  }
  ArcCS_GroupFree(rec);
  // ARCCS_NOT_EXIST is the normal end of the list, so a query that matches nothing also succeeds.
  if (work == ARCCS_NOT_EXIST) work = ARCCS_OKAY;
  return ArcDB_Term(srvr, work);
}

// The lists GroupQuerySpecial builds, in arrival order.
struct Lists {
  ArcGroupList* groups = nullptr;
  // Points at the link to fill next: first the head, then the `next` of the last node, which
  // appends without walking the list. As it points into this object, a copied Lists would still
  // append to the original.
  ArcGroupList** group_tail = &groups;
  ArcPrinterList* printers = nullptr;
  ArcPrinterList** printer_tail = &printers;
  // Set by the callbacks when a node cannot be allocated. Their return value does not end the
  // group query, so this flag is what turns the loss into ARCCS_MEMORY.
  bool memory = false;
};

int GroupQuerySpecialFunc(void* pri, ArcGroup* group) {
  auto* l = static_cast<Lists*>(pri);
  auto* n = static_cast<ArcGroupList*>(std::calloc(1, sizeof(ArcGroupList)));
  if (n == nullptr) {
    l->memory = true;
    return 1;
  }
  // The node keeps the record itself, not a copy; returning 0 below tells the query not to free
  // it.
  n->group = group;
  *l->group_tail = n;
  l->group_tail = &n->next;
  return 0;
}

int PrinterQuerySpecialFunc(void* pri, ArcPrinter* prt) {
  auto* l = static_cast<Lists*>(pri);
  auto* n = static_cast<ArcPrinterList*>(std::calloc(1, sizeof(ArcPrinterList)));
  if (n == nullptr) {
    l->memory = true;
    return 1;
  }
  n->prt = prt;
  *l->printer_tail = n;
  l->printer_tail = &n->next;
  return 0;
}

// Rebuilds both lists of one server record for its logged-on user.
ArcCS QuerySpecialOne(ArcServer* s) {
  if (s->sec_id == nullptr) return ARCCS_PERMISSIONS;
  Lists lists;
  // The queries pass `pri_cb` to their callbacks, so it is lent to the local lists and must be put
  // back before returning, or it would point at a dead stack object.
  void* saved = s->pri_cb;
  s->pri_cb = &lists;
  const std::string uid = std::to_string(s->sec_id->uid);
  ArcCS rc = ArcCS_GroupQuery(s, uid.c_str(), nullptr, 0, 0, GroupQuerySpecialFunc);
  if (rc == ARCCS_OKAY) rc = ArcCS_PrinterQuery(s, PrinterQuerySpecialFunc);
  s->pri_cb = saved;
  if (rc == ARCCS_OKAY && lists.memory) rc = ARCCS_MEMORY;
  ArcCS_GroupListFree(s);
  ArcCS_PrinterListFree(s);
  s->grp_list = lists.groups;
  s->prt_list = lists.printers;
  // Partial lists are attached to the record first so that the same two functions can free them;
  // after a failure the old lists are gone as well.
  if (rc != ARCCS_OKAY) {
    ArcCS_GroupListFree(s);
    ArcCS_PrinterListFree(s);
  }
  return rc;
}

}  // namespace
}  // namespace vek::requests

using vek::requests::IsLocal;

ArcCS ArcCS_GroupAdd(ArcServer* srvr, ArcGroup* group) {
  return vek::requests::GroupChange(srvr, XPORT_GROUP_ADD, group, 0);
}

ArcCS ArcCS_GroupDelete(ArcServer* srvr, ArcGroup* group) {
  return vek::requests::GroupChange(srvr, XPORT_GROUP_DELETE, group, 0);
}

ArcCS ArcCS_GroupUpdate(ArcServer* srvr, ArcGroup* group, ArcId prev_owner_id) {
  return vek::requests::GroupChange(srvr, XPORT_GROUP_UPDATE, group, prev_owner_id);
}

ArcCS ArcCS_GroupAddUser(ArcServer* srvr, ArcGroup* group, ArcUser* user) {
  return vek::requests::Member(srvr, XPORT_GROUP_ADD_USER, group, user);
}

ArcCS ArcCS_GroupDeleteUser(ArcServer* srvr, ArcGroup* group, ArcUser* user) {
  return vek::requests::Member(srvr, XPORT_GROUP_DELETE_USER, group, user);
}

ArcCS ArcCS_GroupQuery(ArcServer* srvr, const char* usr, const char* grp, ArcAgid agid, ArcFid fid,
                       ArcGroupQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (IsLocal(srvr)) {
    rc = vek::requests::LocalGroupQuery(srvr, usr, grp, agid, fid, func);
  } else {
    ArcXPortClientArgs args;
    args.parms.GroupQuery = {const_cast<char*>(usr), const_cast<char*>(grp), agid, fid};
    // The transport delivers untyped elements; this adapter restores the ArcGroup type and passes
    // on the callback's return value.
    args.cb = [func](void* pri, void* el) { return func(pri, static_cast<ArcGroup*>(el)); };
    rc = ArcXPORT_ClientRequest(srvr, XPORT_GROUP_QUERY, args);
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;  // the end of the list
  }
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_GroupQuerySpecial(ArcServer* srvr) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  // Migration servers come first, and the first failure ends the call: servers already done keep
  // their new lists, and the main server's are not touched. A migration server without a logon
  // fails with ARCCS_PERMISSIONS.
  for (ArcMigrServer* m = srvr->migr_srvr; m != nullptr; m = m->next) {
    if (const ArcCS rc = vek::requests::QuerySpecialOne(&m->srvr); rc != ARCCS_OKAY) return rc;
  }
  return vek::requests::QuerySpecialOne(srvr);
}
