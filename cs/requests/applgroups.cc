// Application-group requests: add, change, delete and list groups and their permission
// entries, the segment list of a group by date, the object server of a pair of storage
// nodes, the delete of one segment table with its notes, and the unload of a load's objects.
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arccsrd.h"
#include "arccssm.h"
#include "arccsx.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcdb_folders.h"
#include "arcpriv.h"
#include "arcxport_client.h"
#include "folders_internal.h"
#include "server_flags.h"

namespace vek::requests {

namespace {

// The FOLDER-APPLGRP switch: the permission exit decides on groups the default entry opens.
constexpr ArcConnectFlags2 kPermissionExit = 0x800;

// Clears the pointer after freeing it, because callers later pass the whole entry to ArcXDR_Free
// or ArcCS_ApplGroupFree and would otherwise release the text twice. A null restriction is fine,
// so calling this again on the same entry does no harm.
void FreeRestriction(ArcIdApplGroup* e) {
  std::free(e->q_restrict);
  e->q_restrict = nullptr;
}

// The permission exit's decision on the session's default entry of group `g`: 0 refuses,
// 1 keeps the entry, any other answer grants use of the group without its restriction.
ArcCS PermissionExit(ArcServer* srvr, ArcApplGroup* g, ArcIdApplGroup* e) {
  // Starts at 0, so an exit that succeeds without setting an answer counts as a refusal.
  int32_t access = 0;
  const ArcCS rc =
      ArcCSX_PermissionExit(srvr, nullptr, g, nullptr, nullptr, nullptr, nullptr, nullptr, &access);
  if (rc != ARCCS_OKAY) return rc;
  if (access == 0) return ARCCS_PERMISSIONS;
  // An answer of 2, say, drops the restriction and sets id_perms to 9. Since 9 & 0x7 is 1, the
  // entry then passes the use test in ApplGroupPermsCheck, while 9 & 0x6 is 0, so it carries no
  // group administration bit.
  if (access != 1) {
    FreeRestriction(e);
    e->id_perms = 9;
    e->doc_perms = 113;
    e->annot_perms = 115;
  }
  return ARCCS_OKAY;
}

}  // namespace

// Loads the entry that applies to `uid_ws` into `e` and decides whether the group may be used. On
// failure the restriction is already freed and nulled, though other fields of `e` may be filled. A
// non-administrator sees every failure as ARCCS_PERMISSIONS, while an administrator gets the
// underlying code. That matters to ApplGroupQueryOne, which skips a group on ARCCS_PERMISSIONS but
// ends the listing on other errors.
ArcCS ApplGroupPermsCheck(ArcServer* srvr, ArcApplGroup* g, ArcAgid agid, int32_t query,
                          const char* uid_ws, ArcIdApplGroup* e) {
  const bool admin = Admin(srvr, 0x14);
  const char* own = SessionIds(srvr);
  // True when the ids being checked are the session's own. The pointer comparison is a shortcut,
  // and the null tests must come first because strcmp needs two real strings.
  const bool session =
      uid_ws != nullptr && own != nullptr && (uid_ws == own || std::strcmp(uid_ws, own) == 0);
  ArcCS rc = ArcDB_ApplGroupIdGetInfo(srvr, agid, uid_ws, 0, 1, e);
  // Entry id 0 is the default entry. An entry stored for a specific id is not put to the exit, and
  // neither is a check made for somebody else's ids.
  if (rc == ARCCS_OKAY && (srvr->con_info.flags2 & kPermissionExit) != 0 && e->id == 0 && session)
    rc = PermissionExit(srvr, g, e);
  if (admin) {
    // With client flag 0x1 set, even an administrator is held to an entry of their own: id 7 with
    // id_perms 8 gives 8 & 0x7 = 0 and is refused. The default entry does not restrict an
    // administrator here.
    if (rc == ARCCS_OKAY && (srvr->clnt_flags & 0x1) != 0 && e->id != 0 && (e->id_perms & 0x7) == 0)
      rc = ARCCS_PERMISSIONS;
  } else if (rc != ARCCS_OKAY || (e->id_perms & 0x7) == 0) {
    rc = ARCCS_PERMISSIONS;
  }
  if (rc != ARCCS_OKAY) {
    FreeRestriction(e);
    return rc;
  }
  // An administrator who fell back to the default entry gets full rights when the group is to be
  // used rather than listed (`query` 0). id_perms is replaced, but the other two masks are ORed so
  // that extra stored bits survive: doc_perms 0x80 becomes 0xF7. With `query` set, the stored
  // entry is reported unchanged.
  if (query == 0 && e->id == 0 && admin) {
    FreeRestriction(e);
    e->id_perms = 15;
    e->doc_perms |= 0x77;
    e->annot_perms |= 0x73;
  }
  return ARCCS_OKAY;
}

namespace {

// Releases what each application record owns before the array that holds them. An empty list with
// a null array is accepted.
void FreeAppls(ArcIndex n, ArcAppl* appls) {
  for (ArcIndex i = 0; i < n; ++i) ArcXDR_Free(ArcXDR_ArcAppl, &appls[i]);
  std::free(appls);
}

// Collects the matching applications into a growing array that the caller owns. No match is a
// success with a count of 0 and a null array; on any other failure the partial list is freed, so
// the caller has nothing to release.
ArcCS ApplQuery(ArcServer* srvr, ArcAgid agid, const char* app, ArcId uid, bool xtra,
                ArcIndex* appl_num, ArcAppl** appls) {
  *appl_num = 0;
  *appls = nullptr;
  ArcAppl a{};
  ArcCS rc = ArcDB_ApplQuery(srvr, agid, app, uid, xtra ? 1 : 0, &a);
  while (rc == ARCCS_OKAY) {
    // The result goes to a separate variable because a failed realloc leaves the old block
    // allocated, and `*appls` must still point to it for the cleanup below.
    auto* grown = static_cast<ArcAppl*>(std::realloc(*appls, (*appl_num + 1u) * sizeof(ArcAppl)));
    if (grown == nullptr) {
      // This record has not reached the array yet, so FreeAppls would miss it.
      ArcXDR_Free(ArcXDR_ArcAppl, &a);
      rc = *appl_num == 0 ? ARCCS_FAILED : ARCCS_MEMORY;
      break;
    }
    *appls = grown;
    (*appls)[(*appl_num)++] = a;
    // The array now owns the pointers inside the record just copied. Clearing `a` keeps the next
    // fetch, or the free on a failed realloc, from touching them.
    a = ArcAppl{};
    rc = ArcDB_ApplQueryNext(srvr, agid, app, uid, xtra ? 1 : 0, &a);
  }
  // Running out of rows is the normal end of the loop, for the first fetch as well as for later
  // ones.
  if (rc == ARCCS_NOT_EXIST) return ARCCS_OKAY;
  FreeAppls(*appl_num, *appls);
  *appl_num = 0;
  *appls = nullptr;
  return rc;
}

// Fills the parts of `g` that were asked for, the group row first. If that read fails the
// applications are not queried. `g` stays the caller's to free, also on failure.
ArcCS GroupGetInfo(ArcServer* srvr, ArcAgid agid, const char* app, ArcId uid, bool get_ag,
                   bool get_app, bool xtra, ArcApplGroup* g) {
  ArcCS rc = ARCCS_OKAY;
  if (get_ag) rc = ArcDB_ApplGroupGetInfo(srvr, agid, g);
  if (rc == ARCCS_OKAY && get_app)
    rc = ApplQuery(srvr, agid, app, uid, xtra, &g->appl_num, &g->appls);
  return rc;
}

}  // namespace

// Returns the next group the given ids may use, passing silently over refused ones. The caller
// sets `start` on the first call and clears it afterwards; the name and folder filters are used on
// that first call alone. When this fails, the contents of `g` need no further release, but the
// struct itself still belongs to the caller.
ArcCS ApplGroupQueryOne(ArcServer* srvr, ArcId uid, const char* ids, const char* app_grp,
                        const char* app, ArcFid fid, ArcMigrServer* migr_srvr, bool start,
                        bool get_ag_info, bool get_ag_app, bool get_ag_app_xtra, int32_t query,
                        ArcApplGroup* g) {
  for (;;) {
    *g = ArcApplGroup{};
    ArcCS rc =
        start ? ArcDB_ApplGroupQuery(srvr, app_grp, fid, g) : ArcDB_ApplGroupQueryNext(srvr, g);
    // Cleared inside the loop too, so that a refused first group moves on to the next row instead
    // of opening the query again and meeting the same group.
    start = false;
    if (rc != ARCCS_OKAY) return rc;
    rc = ApplGroupPermsCheck(srvr, g, g->agid, query, ids, &g->id_info);
    if (rc == ARCCS_PERMISSIONS) {
      // Releases the refused group's contents before the next pass overwrites the record with
      // zeros.
      ArcXDR_Free(ArcXDR_ArcApplGroup, g);
      continue;
    }
    if (rc == ARCCS_OKAY && (get_ag_info || get_ag_app)) {
      rc = GroupGetInfo(srvr, g->agid, app, uid, get_ag_info, get_ag_app, get_ag_app_xtra, g);
    }
    if (rc != ARCCS_OKAY) {
      ArcXDR_Free(ArcXDR_ArcApplGroup, g);
      return rc;
    }
    // Tags the group with the server it came from, null for the main session.
    g->migr_srvr = migr_srvr;
    return ARCCS_OKAY;
  }
}

}  // namespace vek::requests

namespace {

using vek::requests::Admin;
using vek::requests::IsLocal;
using vek::requests::LocalWork;
using vek::requests::SessionIds;
using vek::requests::StampUpdate;

// For delete steps where having nothing to delete is as good as success. Other errors pass
// through.
ArcCS NotFoundOk(ArcCS rc) { return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc; }

// Unloads `load` from the nodes of the group's storage set: a node that takes the default
// primary role (0x4) from the cache first and then from the node, any other from the node
// as a secondary; nodes with a bit of 0x380 are left alone. The first failure stops.
ArcCS UnloadFromNodes(ArcServer* srvr, ArcApplGroup* g, ArcLoad* load) {
  ArcStorageSet* set = nullptr;
  void* saved = srvr->pri_cb;
  // The callback argument is borrowed for this one call and put back straight after it, whether it
  // succeeded or not, so the caller's own value is not lost.
  srvr->pri_cb = srvr;
  ArcCS rc = ArcCS_StorageSetGetInfo(srvr, g->sid, g->migr_srvr, ArcPRIV_SSetGetInfoFunc, &set);
  srvr->pri_cb = saved;
  // A successful call that yields no set unloads nothing and returns ARCCS_OKAY.
  for (ArcIndex i = 0; rc == ARCCS_OKAY && set != nullptr && i < set->node_num; ++i) {
    ArcStorageNode* node = &set->nodes[i];
    // This test comes before the role test: status 0x84 has the 0x4 bit but also 0x80, which lies
    // in 0x380, so the node is skipped.
    if ((node->status & 0x380) != 0) continue;
    ArcSMMask mask = 0;
    if ((node->status & 0x4) != 0) {
      mask = 0x1;
      // The first call passes no node and the second passes this one. If the first fails, the
      // break leaves the second undone.
      rc = ArcCSP_SMUnLoad(ArcCSP_GetServer(srvr, node, node, &mask), g, nullptr, load);
      if (rc != ARCCS_OKAY) break;
      mask = 0x2;
    } else {
      mask = 0x4;
    }
    rc = ArcCSP_SMUnLoad(ArcCSP_GetServer(srvr, node, node, &mask), g, node, load);
  }
  // The node servers go with the set: a cancel must not reach one through the session.
  vek::requests::CurServer(srvr).store(nullptr);
  ArcCS_StorageSetFree(set);
  return rc;
}

}  // namespace

namespace {

// Group administration: admin 0x14, or the session's own entry with a bit of 0x6.
ArcCS GroupAdmin(ArcServer* srvr, ArcAgid agid) {
  if (Admin(srvr, 0x14)) return ARCCS_OKAY;
  ArcIdApplGroup e{};
  const ArcCS rc = ArcDB_ApplGroupIdGetInfo(srvr, agid, SessionIds(srvr), 0, 0, &e);
  // The restriction is not needed here and is freed before the result is looked at, so both
  // outcomes release it.
  std::free(e.q_restrict);
  // Any failure to read the entry refuses, not just a missing one. For a found entry, id_perms 15
  // gives 15 & 0x6 = 6 and passes, while 9 gives 0 and is refused.
  if (rc != ARCCS_OKAY) return ARCCS_PERMISSIONS;
  return (e.id_perms & 0x6) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

}  // namespace

// Frees the contents and then the struct, so the record must come from the heap. A record on the
// stack, such as `stored` in ArcCS_ApplGroupDelete, takes ArcXDR_Free alone.
ArcCS ArcCS_ApplGroupFree(ArcApplGroup* appl_grp) {
  if (appl_grp == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcApplGroup, appl_grp);
  std::free(appl_grp);
  return ARCCS_OKAY;
}

ArcCS ArcCS_ApplGroupIdFree(ArcIdApplGroup* id_info) {
  if (id_info == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcIdApplGroup, id_info);
  std::free(id_info);
  return ARCCS_OKAY;
}

// Creates a group with two permission entries: the default one from the caller's record and a full
// one for the creator. Locally the new id, name and update stamp are written into the caller's
// `g`.
ArcCS ArcCS_ApplGroupAdd(ArcServer* srvr, ArcApplGroup* g, ArcSid sid) {
  if (srvr == nullptr || g == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.ApplGroupAdd = {g, sid};
    return ArcCS_Shutdown(srvr, ArcXPORT_ClientRequest(srvr, XPORT_APPLGROUP_ADD, args));
  }
  rc = LocalWork(
      srvr, [&] { return Admin(srvr, 0x15) ? ARCCS_OKAY : ARCCS_PERMISSIONS; },
      [&] {
        // The id has to be drawn first, since the group row and both entries are stored under it.
        ArcCS r = ArcDB_GetNextAgid(srvr, &g->agid);
        if (r == ARCCS_OKAY) r = ArcDB_GetNextAgName(srvr, g->agid_name);
        if (r != ARCCS_OKAY) return r;
        g->sid = sid;
        StampUpdate(srvr, g->upd_userid, &g->upd_date);
        // A new group has no documents and no migration server, so whatever the caller left in
        // these fields is overwritten before the row is written.
        g->last_doc_date = 0;
        g->migr_srvr_str[0] = '\0';
        r = ArcDB_ApplGroupAdd(srvr, g);
        if (r == ARCCS_OKAY) r = ArcDB_ApplGroupIdAdd(srvr, g->agid, 0, &g->id_info);
        ArcIdApplGroup creator{};
        creator.id = srvr->sec_id != nullptr ? srvr->sec_id->uid : 0;
        // 15, 119 (0x77) and 115 (0x73) are the full rights ApplGroupPermsCheck gives an
        // administrator. Because 15 has bits of 0x6, the creator later passes GroupAdmin without
        // being a system administrator.
        creator.id_perms = 15;
        creator.doc_perms = 119;
        creator.annot_perms = 115;
        if (r == ARCCS_OKAY) r = ArcDB_ApplGroupIdAdd(srvr, g->agid, creator.id, &creator);
        return r;
      },
      [&] { ArcCS_Msg(srvr, 36, 'S', g->name, 'I', g->agid, 'S', "vekcs", 'I', __LINE__, 'V'); });
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_ApplGroupUpdate(ArcServer* srvr, ArcApplGroup* g, ArcSid sid) {
  if (srvr == nullptr || g == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.ApplGroupUpdate = {g, sid};
    return ArcCS_Shutdown(srvr, ArcXPORT_ClientRequest(srvr, XPORT_APPLGROUP_UPDATE, args));
  }
  rc = LocalWork(
      srvr, [&] { return GroupAdmin(srvr, g->agid); },
      [&] {
        // `sid` is a fallback: a record holding 5 keeps 5 even when 9 is passed, while a record
        // holding 0 takes the 9.
        if (g->sid == 0) g->sid = sid;
        StampUpdate(srvr, g->upd_userid, &g->upd_date);
        ArcCS r = ArcDB_ApplGroupUpdate(srvr, g);
        // Entry 0 is the default entry. Entries of specific users or groups are changed through
        // ArcCS_ApplGroupIdUpdate.
        if (r == ARCCS_OKAY) r = ArcDB_ApplGroupIdUpdate(srvr, g->agid, 0, &g->id_info);
        return r;
      },
      [&] { ArcCS_Msg(srvr, 38, 'S', g->name, 'I', g->agid, 'S', "vekcs", 'I', __LINE__, 'V'); });
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_ApplGroupDelete(ArcServer* srvr, ArcApplGroup* g) {
  if (srvr == nullptr || g == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.ApplGroupDelete.appl_grp = g;
    return ArcCS_Shutdown(srvr, ArcXPORT_ClientRequest(srvr, XPORT_APPLGROUP_DELETE, args));
  }
  // A report still using the group, or a check that could not tell, refuses it.
  if (ArcCS ref = ArcCS_RDRefConst_ApplGroupDelete(srvr, g->agid); ref != ARCCS_OKAY)
    return ArcCS_Shutdown(srvr, ref);
  // Only the group's id is taken from the caller: its name, storage set and server are the
  // stored ones, whatever the record that came in holds.
  ArcApplGroup stored{};
  // The rights step fills `stored` and the work and audit steps read it, so the three depend on
  // running in that order.
  rc = LocalWork(
      srvr,
      [&] {
        const ArcCS r = ArcDB_ApplGroupGetInfo(srvr, g->agid, &stored);
        if (r != ARCCS_OKAY) return r;
        // Ties the rights check and all later deletes to the one id that was asked for.
        stored.agid = g->agid;
        stored.migr_srvr = nullptr;
        return GroupAdmin(srvr, stored.agid);
      },
      [&] {
        ArcApplGroup* const d = &stored;
        // Set on the local copy handed to the steps below; no entry is updated from it.
        d->id_info.doc_perms |= 0x4;
        ArcLoad load{};
        load.agid = d->agid;
        // The largest signed 64-bit value in both fields, with the rest of the load zero, leaves
        // the range without an upper end, so it spans the whole group.
        load.stop = load.exp_date = 0x7FFFFFFFFFFFFFFF;
        // Storage set 0 means the group has no set to walk, so the unload goes once through the
        // session itself with no node.
        ArcCS r = d->sid != 0 ? UnloadFromNodes(srvr, d, &load)
                              : ArcCSP_SMUnLoad(srvr, d, nullptr, &load);
        // Objects go before rows: if the unload fails, no segment or table row has been touched
        // yet.
        if (r != ARCCS_OKAY) return r;
        ArcSegmentList* list = nullptr;
        r = ArcCS_SegListCreate(srvr, d->agid, 0, nullptr, &list);
        for (ArcIndex i = 0; r == ARCCS_OKAY && list != nullptr && i < list->seg_num; ++i)
          r = ArcCSP_SegmentDelete(srvr, d, &list->segs[i], 1, 0, 1);
        // Runs after a failed segment delete as well, since the loop stops on an error without
        // leaving the function.
        ArcCS_SegListFree(list);
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_LoadDelete(srvr, 0, nullptr));
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_ResHandleDelete(srvr, d->agid));
        if (r == ARCCS_OKAY)
          r = NotFoundOk(ArcDB_AnnDelete(srvr, d, 0, nullptr, nullptr, nullptr, nullptr, 0, 0));
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_FolderApplGroupDelete(srvr, d->agid, 0, 0));
        // Missing group row is a failure here, unlike the steps around it, where an absent row
        // simply means there was nothing to clean up.
        if (r == ARCCS_OKAY) r = ArcDB_ApplGroupDelete(srvr, d->agid);
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_ApplGroupIdDelete(srvr, d->agid, 0));
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_ApplDelete(srvr, d->agid, 0));
        if (r == ARCCS_OKAY) r = NotFoundOk(ArcDB_ApplIdDelete(srvr, d->agid, 0, 0));
        return r;
      },
      [&] {
        ArcCS_Msg(srvr, 37, 'S', stored.name, 'I', stored.agid, 'S', "vekcs", 'I', __LINE__, 'V');
      });
  // Released after LocalWork because the audit message still reads the stored name. The record
  // starts zeroed, so this also holds when the rights step never filled it.
  ArcXDR_Free(ArcXDR_ArcApplGroup, &stored);
  return ArcCS_Shutdown(srvr, rc);
}

// Lists groups from each migration server in turn and then from the session itself. The first
// server that fails ends the listing with its error, but groups already handed to `func` stay
// delivered.
ArcCS ArcCS_ApplGroupApplQuery(ArcServer* srvr, int32_t get_all, const char* ids,
                               const char* app_grp, const char* app, ArcFid fid,
                               ArcApplGroupQueryFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  auto one = [&](ArcServer* s, ArcMigrServer* m) {
    ArcCS rc = ArcCS_Startup(s);
    if (rc != ARCCS_OKAY) return rc;
    if (!IsLocal(s)) {
      ArcXPortClientArgs args;
      args.parms.ApplGroupQuery = {get_all, const_cast<char*>(ids), const_cast<char*>(app_grp),
                                   const_cast<char*>(app), fid};
      // Groups arriving over the network get their server tag here, as ApplGroupQueryOne does for
      // local ones. Without a callback the answer is 1, the nonzero value that makes the local
      // loop free an entry.
      args.cb = [func, m](void* pri, void* e) {
        static_cast<ArcApplGroup*>(e)->migr_srvr = m;
        return func != nullptr ? func(pri, static_cast<ArcApplGroup*>(e)) : 1;
      };
      return ArcCS_Shutdown(s, ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_QUERY1, args));
    }
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      const ArcId uid = s->sec_id != nullptr ? s->sec_id->uid : 0;
      bool first = true;
      for (;;) {
        // Each group gets its own allocation because the callback may keep it.
        auto* g = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
        if (g == nullptr) {
          rc = ARCCS_MEMORY;
          break;
        }
        // A nonzero `get_all` asks for the full group row and the extra application data, and
        // passes `query` 0 so that an administrator's default entry is widened. With 0 the stored
        // entry is reported. Applications are read either way.
        rc = vek::requests::ApplGroupQueryOne(s, uid, ids, app_grp, app, fid, m, first,
                                              get_all != 0, true, get_all != 0, get_all == 0, g);
        first = false;
        if (rc != ARCCS_OKAY) {
          // A plain free is enough: ApplGroupQueryOne has dealt with the contents.
          std::free(g);
          break;
        }
        // A callback that returns 0 takes ownership of the group; any other answer gives it back
        // to be freed here.
        if (func == nullptr || func(s->pri_cb, g) != 0) ArcCS_ApplGroupFree(g);
      }
      // The end of the rows becomes success before the unit of work is closed, so a complete
      // listing is not ended as a failed one.
      rc = ArcDB_Term(s, rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc);
    }
    return ArcCS_Shutdown(s, rc);
  };
  for (ArcMigrServer* m = srvr->migr_srvr; m != nullptr; m = m->next) {
    // The callback receives the pri_cb of the server being listed, so the caller's value is copied
    // to each one first.
    m->srvr.pri_cb = srvr->pri_cb;
    if (const ArcCS rc = one(&m->srvr, m); rc != ARCCS_OKAY) return rc;
  }
  return one(srvr, nullptr);
}

ArcCS ArcCS_ApplGroupQuery(ArcServer* srvr, int32_t get_all, const char* ids, const char* app_grp,
                           ArcFid fid, ArcApplGroupQueryFunc func) {
  return ArcCS_ApplGroupApplQuery(srvr, get_all, ids, app_grp, nullptr, fid, func);
}

ArcCS ArcCS_ApplGroupGetInfo(ArcServer* srvr, ArcAgid agid, const char* ids,
                             ArcApplGroup** appl_grp) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  *appl_grp = nullptr;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.ApplGroupGetInfo = {agid, const_cast<char*>(ids)};
    void* result = nullptr;
    args.result = &result;
    rc = ArcXPORT_ClientRequest(srvr, XPORT_APPLGROUP_GET_INFO, args);
    if (rc == ARCCS_OKAY) {
      *appl_grp = static_cast<ArcApplGroup*>(result);
    } else {
      // A failed request may have left a partial result or none; the free accepts null.
      ArcCS_ApplGroupFree(static_cast<ArcApplGroup*>(result));
    }
    return ArcCS_Shutdown(srvr, rc);
  }
  rc = ArcDB_Init(srvr);
  if (rc == ARCCS_OKAY) {
    auto* g = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
    if (g == nullptr) {
      rc = ARCCS_MEMORY;
    } else {
      // The permission exit is told about the group, so the row is read before the check.
      ArcApplGroup scratch{};
      // Without the exit switched on, the blank record is enough for the check. A failed read is
      // not fatal either: the exit is then given an empty group.
      if ((srvr->con_info.flags2 & vek::requests::kPermissionExit) != 0 &&
          ArcDB_ApplGroupGetInfo(srvr, agid, &scratch) != ARCCS_OKAY) {
        ArcXDR_Free(ArcXDR_ArcApplGroup, &scratch);
        scratch = ArcApplGroup{};
      }
      rc = vek::requests::ApplGroupPermsCheck(srvr, &scratch, agid, 0, SessionIds(srvr),
                                              &g->id_info);
      ArcXDR_Free(ArcXDR_ArcApplGroup, &scratch);
    }
    const ArcId uid = srvr->sec_id != nullptr ? srvr->sec_id->uid : 0;
    // The group is read after the check has passed, so a refused session gets back no group data.
    if (rc == ARCCS_OKAY)
      rc = vek::requests::GroupGetInfo(srvr, agid, nullptr, uid, true, true, true, g);
    if (rc == ARCCS_OKAY) {
      *appl_grp = g;
    } else {
      // Also reached when the allocation failed, with a null `g`, which the free accepts.
      ArcCS_ApplGroupFree(g);
    }
    rc = ArcDB_Term(srvr, rc);
  }
  return ArcCS_Shutdown(srvr, rc);
}
