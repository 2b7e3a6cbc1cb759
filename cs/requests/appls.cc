// The permission entries of application groups, and applications with their permission
// entries (views).
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcdb_folders.h"
#include "arcxport_client.h"
#include "folders_internal.h"
#include "server_flags.h"

namespace {

using vek::requests::Admin;
using vek::requests::IsLocal;
using vek::requests::SessionIds;
using vek::requests::StampUpdate;

// The session's own entry for the group: its permission bits, 0 without one.
ArcApplGroupIdPerms OwnPerms(ArcServer* srvr, ArcAgid agid, ArcId* own_id = nullptr) {
  ArcIdApplGroup e{};
  const ArcCS rc = ArcDB_ApplGroupIdGetInfo(srvr, agid, SessionIds(srvr), 0, 0, &e);
  // Freed before the result is tested, so neither outcome leaks the restriction text.
  std::free(e.q_restrict);
  // -1 marks a failed lookup, because 0 is itself a valid answer: the default entry.
  if (own_id != nullptr) *own_id = rc == ARCCS_OKAY ? e.id : -1;
  return rc == ARCCS_OKAY ? e.id_perms : 0;
}

// A system administrator is accepted without reading the database. For others a failed lookup
// yields 0 permission bits and so a refusal.
ArcCS GroupAdmin(ArcServer* srvr, ArcAgid agid) {
  if (Admin(srvr, 0x14)) return ARCCS_OKAY;
  return (OwnPerms(srvr, agid) & 0x6) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

// Group administration, or the change-own-views right 0x8 for the session's own id.
ArcCS ViewRights(ArcServer* srvr, ArcAgid agid, ArcId id) {
  if (GroupAdmin(srvr, agid) == ARCCS_OKAY) return ARCCS_OKAY;
  // A session without a security record gets -1 rather than 0, so it cannot pass for the owner of
  // entry 0, the default entry.
  const ArcId uid = srvr->sec_id != nullptr ? srvr->sec_id->uid : -1;
  // With id_perms 8, user 12 fails the administration test (8 & 0x6 is 0) but may change views of
  // id 12; a request for id 13 is refused.
  return id == uid && (OwnPerms(srvr, agid) & 0x8) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

// A local request in its unit of work: the rights, then the work, then the audit row.
template <typename Rights, typename Work, typename Audit>
ArcCS Run(ArcServer* s, ArcXPortFunc code, ArcXPortClientArgs& args, Rights rights, Work work,
          Audit audit) {
  // Every return after a successful startup goes through ArcCS_Shutdown, which also receives the
  // result. For a remote session the three steps are not run at all: the request is sent and its
  // answer returned.
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) return ArcCS_Shutdown(s, ArcXPORT_ClientRequest(s, code, args));
  rc = ArcDB_Init(s);
  if (rc == ARCCS_OKAY) {
    rc = rights();
    if (rc == ARCCS_OKAY) rc = work();
    // A refusal or failed work is passed to ArcDB_Term too, so the unit is closed on every path
    // where ArcDB_Init succeeded.
    rc = ArcDB_Term(s, rc);
    // Tests the result of closing the unit, not of the work, so no audit row is written for a
    // change whose closing failed.
    if (rc == ARCCS_OKAY) audit();
  }
  return ArcCS_Shutdown(s, rc);
}

// A list of entries: on the network road through the driver, locally from the database
// with the entries a non-administrator may not see left out.
template <typename T, auto Codec, typename Func, typename First, typename Next, typename Id>
ArcCS List(ArcServer* s, ArcXPortFunc code, ArcXPortClientArgs& args, Func func, First first,
           Next next, Id id_of) {
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    // `func` is captured by value. With no callback the answer is 1, which in the local loop below
    // means the entry was not taken.
    args.cb = [func](void* pri, void* e) {
      return func != nullptr ? func(pri, static_cast<T*>(e)) : 1;
    };
    return ArcCS_Shutdown(s, ArcXPORT_ClientRequest(s, code, args));
  }
  rc = ArcDB_Init(s);
  if (rc == ARCCS_OKAY) {
    // Asked once, since the answer applies to the whole listing.
    const bool admin = Admin(s, 0x14);
    bool start = true;
    for (;;) {
      // A fresh zeroed entry for each row, because the callback may keep the one it was given.
      auto* e = static_cast<T*>(std::calloc(1, sizeof(T)));
      if (e == nullptr) {
        rc = ARCCS_MEMORY;
        break;
      }
      rc = start ? first(e) : next(e);
      start = false;
      if (rc != ARCCS_OKAY) {
        // The fetch delivered no row, so the bare struct is released without the codec.
        std::free(e);
        break;
      }
      // The access test is skipped for an administrator. An entry that is not shown is passed over
      // without telling the callback, and the listing goes on.
      const bool shown = admin || vek::requests::IdAccess(s, id_of(*e));
      // The callback keeps the entry by returning 0. In all other cases it is freed here, with the
      // codec first; `Codec` must therefore be the one for `T`.
      if (!shown || func == nullptr || func(s->pri_cb, e) != 0) {
        ArcXDR_Free(Codec, e);
        std::free(e);
      }
    }
    // Reaching the end of the rows counts as success, so an empty list returns ARCCS_OKAY without
    // a callback. Running out of memory keeps its own code.
    rc = ArcDB_Term(s, rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc);
  }
  return ArcCS_Shutdown(s, rc);
}

}  // namespace

// For heap records such as those handed to a caller; the contents are released first, then the
// struct. Null is accepted, which lets error paths call it without a test.
ArcCS ArcCS_ApplFree(ArcAppl* appl) {
  if (appl == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcAppl, appl);
  std::free(appl);
  return ARCCS_OKAY;
}

ArcCS ArcCS_ApplIdFree(ArcIdAppl* id_info) {
  if (id_info == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcIdAppl, id_info);
  std::free(id_info);
  return ARCCS_OKAY;
}

// `args` serves the network road and the lambdas the local one. The lambdas capture by reference,
// which works because Run calls them before it returns.
ArcCS ArcCS_ApplGroupIdAdd(ArcServer* srvr, ArcAgid agid, ArcIdApplGroup* id_info, ArcId id) {
  if (srvr == nullptr || id_info == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplGroupIdAdd = {agid, id_info, id};
  return Run(
      srvr, XPORT_APPLGROUP_ID_ADD, args, [&] { return GroupAdmin(srvr, agid); },
      [&] { return ArcDB_ApplGroupIdAdd(srvr, agid, id, id_info); },
      [&] { ArcCS_Msg(srvr, 39, 'I', id, 'I', agid, 'S', "vekcs", 'I', __LINE__, 'V'); });
}

// Deleting an entry that does not exist is reported to the caller, unlike in
// ArcCS_ApplGroupDelete, where the same database call may find nothing.
ArcCS ArcCS_ApplGroupIdDelete(ArcServer* srvr, ArcAgid agid, ArcId id) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplGroupIdDelete = {agid, id};
  return Run(
      srvr, XPORT_APPLGROUP_ID_DELETE, args, [&] { return GroupAdmin(srvr, agid); },
      [&] { return ArcDB_ApplGroupIdDelete(srvr, agid, id); },
      [&] { ArcCS_Msg(srvr, 40, 'I', id, 'I', agid, 'S', "vekcs", 'I', __LINE__, 'V'); });
}

ArcCS ArcCS_ApplGroupIdUpdate(ArcServer* srvr, ArcAgid agid, ArcIdApplGroup* id_info, ArcId id) {
  if (srvr == nullptr || id_info == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplGroupIdUpdate = {agid, id_info, id};
  return Run(
      srvr, XPORT_APPLGROUP_ID_UPDATE, args, [&] { return GroupAdmin(srvr, agid); },
      [&] { return ArcDB_ApplGroupIdUpdate(srvr, agid, id, id_info); },
      [&] { ArcCS_Msg(srvr, 41, 'I', id, 'I', agid, 'S', "vekcs", 'I', __LINE__, 'V'); });
}

// The last lambda tells List which id an entry belongs to, so that it can hide entries from a
// non-administrator.
ArcCS ArcCS_ApplGroupIdQuery(ArcServer* srvr, ArcAgid agid, ArcApplGroupIdQueryFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplGroupIdQuery.agid = agid;
  return List<ArcIdApplGroup, ArcXDR_ArcIdApplGroup>(
      srvr, XPORT_APPLGROUP_ID_QUERY, args, func,
      [&](ArcIdApplGroup* e) { return ArcDB_ApplGroupIdQuery(srvr, agid, e); },
      [&](ArcIdApplGroup* e) { return ArcDB_ApplGroupIdQueryNext(srvr, e); },
      [](const ArcIdApplGroup& e) { return e.id; });
}

// On success the caller owns the entry and frees it with ArcCS_ApplGroupIdFree; on failure
// `*id_info` stays null.
ArcCS ArcCS_ApplGroupIdGetInfo(ArcServer* srvr, ArcAgid agid, ArcId id, ArcIdApplGroup** id_info) {
  if (srvr == nullptr || id_info == nullptr) return ARCCS_LOGIC_ERROR;
  *id_info = nullptr;
  ArcXPortClientArgs args;
  args.parms.ApplGroupIdGetInfo = {agid, id};
  void* result = nullptr;
  args.result = &result;
  // Only the local road needs a buffer, as a remote answer arrives through `result`. A failed
  // allocation is not reported here but in the work step, so a refusal takes precedence over it.
  auto* e = IsLocal(srvr) ? static_cast<ArcIdApplGroup*>(std::calloc(1, sizeof(ArcIdApplGroup)))
                          : nullptr;
  const ArcCS rc = Run(
      srvr, XPORT_APPLGROUP_ID_GET_INFO, args,
      [&] {
        const ArcId uid = srvr->sec_id != nullptr ? srvr->sec_id->uid : -1;
        // Anyone may read the entry of their own id; reading another id's entry takes group
        // administration.
        if (Admin(srvr, 0x14) || id == uid) return ARCCS_OKAY;
        return GroupAdmin(srvr, agid);
      },
      [&] {
        return e == nullptr ? ARCCS_MEMORY
                            : ArcDB_ApplGroupIdGetInfo(srvr, agid, nullptr, id, 1, e);
      },
      [] {});
  // From here both roads share one pointer, so the success and cleanup code below does not care
  // where the entry came from.
  if (!IsLocal(srvr)) e = static_cast<ArcIdApplGroup*>(result);
  if (rc == ARCCS_OKAY) {
    *id_info = e;
  } else {
    ArcCS_ApplGroupIdFree(e);
  }
  return rc;
}

ArcCS ArcCS_ApplAdd(ArcServer* srvr, ArcAgid agid, ArcAppl* appl) {
  if (srvr == nullptr || appl == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplAdd = {agid, appl};
  return Run(
      srvr, XPORT_APPL_ADD, args, [&] { return GroupAdmin(srvr, agid); },
      [&] {
        StampUpdate(srvr, appl->upd_userid, &appl->upd_date);
        // The new id is written into the caller's record first, because the application row and
        // its default view (id 0) are both stored under it.
        ArcCS r = ArcDB_GetNextAid(srvr, &appl->aid);
        if (r == ARCCS_OKAY) r = ArcDB_ApplAdd(srvr, agid, appl);
        if (r == ARCCS_OKAY) r = ArcDB_ApplIdAdd(srvr, agid, appl->aid, 0, &appl->id_info);
        return r;
      },
      [&] {
        ArcCS_Msg(srvr, 42, 'S', appl->name, 'I', appl->aid, 'I', agid, 'S', "vekcs", 'I', __LINE__,
                  'V');
      });
}

ArcCS ArcCS_ApplDelete(ArcServer* srvr, ArcAgid agid, ArcAid aid) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplDelete = {agid, aid};
  return Run(
      srvr, XPORT_APPL_DELETE, args, [&] { return GroupAdmin(srvr, agid); },
      [&] {
        ArcCS r = ArcDB_ApplDelete(srvr, agid, aid);
        if (r == ARCCS_OKAY) {
          // The views go after the application row. An application without views is still deleted
          // successfully, whereas a missing application row is an error and leaves the views
          // alone.
          r = ArcDB_ApplIdDelete(srvr, agid, aid, 0);
          if (r == ARCCS_NOT_EXIST) r = ARCCS_OKAY;
        }
        return r;
      },
      [&] { ArcCS_Msg(srvr, 43, 'I', aid, 'I', agid, 'S', "vekcs", 'I', __LINE__, 'V'); });
}

ArcCS ArcCS_ApplUpdate(ArcServer* srvr, ArcAgid agid, ArcAppl* appl) {
  if (srvr == nullptr || appl == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplUpdate = {agid, appl};
  return Run(
      srvr, XPORT_APPL_UPDATE, args, [&] { return GroupAdmin(srvr, agid); },
      [&] {
        StampUpdate(srvr, appl->upd_userid, &appl->upd_date);
        ArcCS r = ArcDB_ApplUpdate(srvr, agid, appl);
        // Updates the default view, id 0, together with the application. Views of specific ids go
        // through ArcCS_ApplIdUpdate.
        if (r == ARCCS_OKAY) r = ArcDB_ApplIdUpdate(srvr, agid, appl->aid, 0, &appl->id_info);
        return r;
      },
      [&] {
        ArcCS_Msg(srvr, 44, 'S', appl->name, 'I', appl->aid, 'I', agid, 'S', "vekcs", 'I', __LINE__,
                  'V');
      });
}

namespace {

// Shared path for adding, deleting and updating a view. `row` is the number of the audit message,
// 45 to 47 for the three callers.
template <typename Work>
ArcCS ApplIdChange(ArcServer* srvr, ArcMigrServer* migr, ArcXPortFunc code,
                   ArcXPortClientArgs& args, ArcAgid agid, ArcAid aid, ArcId id, int32_t row,
                   Work work) {
  // The server is chosen once, and rights, work and audit all use it, so the permission bits come
  // from the same database that is changed.
  ArcServer* s = vek::requests::On(srvr, migr);
  const ArcCS rc = Run(
      s, code, args, [&] { return ViewRights(s, agid, id); }, [&] { return work(s); },
      [&] { ArcCS_Msg(s, row, 'I', id, 'I', aid, 'I', agid, 'S', "vekcs", 'I', __LINE__, 'V'); });
  // Clears the cancel state of the session the caller passed in, not of the chosen server, and
  // does so on failure as well.
  ArcCS_CancelClear(srvr);
  return rc;
}

}  // namespace

ArcCS ArcCS_ApplIdAdd(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr, ArcAid aid,
                      ArcIdAppl* id_info, ArcId id) {
  if (srvr == nullptr || id_info == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplIdAdd = {agid, aid, id_info, id};
  return ApplIdChange(srvr, migr_srvr, XPORT_APPL_ID_ADD, args, agid, aid, id, 45,
                      [&](ArcServer* s) { return ArcDB_ApplIdAdd(s, agid, aid, id, id_info); });
}

// With group administration any view may be deleted. A user with just the 0x8 right can delete the
// view stored under their own id.
ArcCS ArcCS_ApplIdDelete(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr, ArcAid aid,
                         ArcId id) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplIdDelete = {agid, aid, id};
  return ApplIdChange(srvr, migr_srvr, XPORT_APPL_ID_DELETE, args, agid, aid, id, 46,
                      [&](ArcServer* s) { return ArcDB_ApplIdDelete(s, agid, aid, id); });
}

ArcCS ArcCS_ApplIdUpdate(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr, ArcAid aid,
                         ArcIdAppl* id_info, ArcId id) {
  if (srvr == nullptr || id_info == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplIdUpdate = {agid, aid, id_info, id};
  return ApplIdChange(srvr, migr_srvr, XPORT_APPL_ID_UPDATE, args, agid, aid, id, 47,
                      [&](ArcServer* s) { return ArcDB_ApplIdUpdate(s, agid, aid, id, id_info); });
}

// `aid` is given when the query opens; the following fetches continue it on the same session.
ArcCS ArcCS_ApplIdQuery(ArcServer* srvr, ArcAgid agid, ArcAid aid, ArcApplIdQueryFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcXPortClientArgs args;
  args.parms.ApplIdQuery = {agid, aid};
  return List<ArcIdAppl, ArcXDR_ArcIdAppl>(
      srvr, XPORT_APPL_ID_QUERY, args, func,
      [&](ArcIdAppl* e) { return ArcDB_ApplIdQuery(srvr, agid, aid, e); },
      [&](ArcIdAppl* e) { return ArcDB_ApplIdQueryNext(srvr, e); },
      [](const ArcIdAppl& e) { return e.id; });
}

ArcCS ArcCS_ApplIdGetInfo(ArcServer* srvr, ArcAgid agid, ArcAid aid, ArcId id,
                          ArcIdAppl** id_info) {
  if (srvr == nullptr || id_info == nullptr) return ARCCS_LOGIC_ERROR;
  *id_info = nullptr;
  ArcXPortClientArgs args;
  args.parms.ApplIdGetInfo = {agid, aid, id};
  void* result = nullptr;
  args.result = &result;
  // Allocated for a local session alone and checked in the work step, so a session without rights
  // gets ARCCS_PERMISSIONS even when memory has run out.
  auto* e = IsLocal(srvr) ? static_cast<ArcIdAppl*>(std::calloc(1, sizeof(ArcIdAppl))) : nullptr;
  const ArcCS rc = Run(
      srvr, XPORT_APPL_ID_GET_INFO, args,
      [&] {
        const ArcId uid = srvr->sec_id != nullptr ? srvr->sec_id->uid : -1;
        // A user may read their own view without the 0x8 right, which ViewRights asks for when a
        // view is changed.
        if (Admin(srvr, 0x14) || id == uid) return ARCCS_OKAY;
        return GroupAdmin(srvr, agid);
      },
      [&] { return e == nullptr ? ARCCS_MEMORY : ArcDB_ApplIdGetInfo(srvr, agid, aid, id, e); },
      [] {});
  if (!IsLocal(srvr)) e = static_cast<ArcIdAppl*>(result);
  if (rc == ARCCS_OKAY) {
    *id_info = e;
  } else {
    // `e` may be null here, after a failed allocation or a remote request that returned nothing.
    ArcCS_ApplIdFree(e);
  }
  return rc;
}
