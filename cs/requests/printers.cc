// Printers and their permission entries, stored print options, the system parameter record,
// and the CD and load id generators.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "admin_internal.h"
#include "arccs.h"
#include "arcdb.h"
#include "arcxport_client.h"
#include "server_flags.h"

namespace vek::requests {
namespace {

// Changes to printers, to their permission entries and to the system parameter record need this
// right. In the three local queries it lifts the filter by session id instead, and for private
// print options it is the alternative to being the owner.
constexpr ArcUsrAdmin kPrinterAdmin = 0x4;

// The id and name a printer permission entry is about: the user when given, else the group.
void EntryOf(ArcUser* user, ArcGroup* group, ArcId* id, std::string* name) {
  // The user wins when both are given. With neither, the id is 0 and the name empty, so the caller
  // gets defined values in each case.
  if (user != nullptr) {
    *id = user->uid;
    *name = user->userid;
  } else if (group != nullptr) {
    *id = group->gid;
    *name = group->name;
  } else {
    *id = 0;
    name->clear();
  }
}

// Whether a non-administrator may see the permission entry of `id`.
bool IdAccess(ArcServer* srvr, ArcId id, const std::vector<ArcId>& gids) {
  // The tests run from cheap to dear: fixed rules and session rights first, then the permissions
  // on the id, and last a database read of the group.
  if (id == 0) return true;
  // Ids above 80000 are taken as groups, so 80001 is tested as a group and 80000 still as a user.
  // The two kinds ask for different administrator rights, and a user id also passes when it is the
  // session's own.
  const bool group = id > 80000;
  if (group ? HasAdmin(srvr, 0x24) : (HasAdmin(srvr, 0xC) || IsSessionUser(srvr, id))) {
    return true;
  }
  // Either of the two low bits is enough.
  if ((GetUserGroupId(srvr, id) & 0x3) != 0) return true;
  if (!group) return false;
  ArcGroup g{};
  const std::string text = std::to_string(id);
  // A group that can't be read hides its entry and does not fail the whole list.
  if (ArcDB_GroupQuery(srvr, text.c_str(), nullptr, 0, &g) != ARCCS_OKAY) return false;
  return AccessGroup(srvr, g, gids);
}

// Private print options change only by their owner or a printer administrator.
bool MayChangeOptions(const ArcServer* srvr, const ArcPrinterOptions* opts) {
  return opts->id == 0 || HasAdmin(srvr, kPrinterAdmin) ||
         CheckSecIdToId(srvr, opts->id) == ARCCS_OKAY;
}

// Null means that the session has no security id. The database queries take null as "no filter",
// so a caller that passes this on has to keep the two meanings apart, as LocalOptionsQuery does.
const char* Ids(const ArcServer* srvr) {
  return srvr->sec_id != nullptr ? srvr->sec_id->ids : nullptr;
}

// One request of the common shape (see AdminRequest); `allowed` is the rights check of a
// local server. A list's end (ARCCS_NOT_EXIST from the server) counts as success.
template <typename Net, typename Local, typename Audit>
ArcCS Run(ArcServer* srvr, ArcXPortFunc func, bool allowed, Net&& net, Local&& local, Audit&& audit,
          bool list = false) {
  // The rights check is already a plain value here, worked out by the caller before AdminRequest
  // starts; the lambda just hands it over. The callers' lambdas capture their locals by reference,
  // so they must not be kept beyond this call.
  return vek::requests::AdminRequest(
      srvr, func, [allowed] { return allowed; }, std::forward<Net>(net), std::forward<Local>(local),
      std::forward<Audit>(audit), list);
}

// For the lists and the id generators, which write no audit row.
void NoAudit() {}

// The values go as pairs of a type tag and a value, closed by 'V', so a new value needs its
// matching tag. The line comes from the caller, so that the row points at the request and not at
// this helper.
void PrinterAudit(ArcServer* srvr, int32_t row, const ArcPrinter* prt, int line) {
  ArcCS_Msg(srvr, row, 'S', prt->name, 'S', prt->queue, 'I', prt->pid, 'S', "vekcs", 'I', line,
            'V');
}

void OptionsAudit(ArcServer* srvr, int32_t public_row, const ArcPrinterOptions* opts, int line) {
  // The row for private options is the one after the public row and starts with the owner's id: an
  // add passes 112, so public options write row 112 and private ones 113. A new caller needs two
  // adjacent rows.
  if (opts->id != 0) {
    ArcCS_Msg(srvr, public_row + 1, 'I', opts->id, 'S', opts->name, 'S', "vekcs", 'I', line, 'V');
  } else {
    ArcCS_Msg(srvr, public_row, 'S', opts->name, 'S', "vekcs", 'I', line, 'V');
  }
}

// Add and delete of a permission entry differ in the database call and the audit row; the request
// code tells them apart.
ArcCS PrinterIdChange(ArcServer* srvr, ArcXPortFunc func, ArcPrinter* prt, ArcUser* user,
                      ArcGroup* group) {
  if (srvr == nullptr || prt == nullptr) return ARCCS_LOGIC_ERROR;
  ArcId id = 0;
  std::string name;
  EntryOf(user, group, &id, &name);
  const bool add = func == XPORT_PRINTER_ID_ADD;
  return Run(
      srvr, func, HasAdmin(srvr, kPrinterAdmin),
      [&](ArcXPortClientArgs& a) {
        // The user and group go to the server as they were given. The id and name worked out above
        // serve the local path and the audit row.
        a.parms.PrinterIdAdd = {prt, user, group};
      },
      [&] {
        return add ? ArcDB_PrinterIdAdd(srvr, prt, id) : ArcDB_PrinterIdDelete(srvr, prt, id);
      },
      [&] {
        if (add) {
          ArcCS_Msg(srvr, 181, 'S', prt->name, 'S', prt->queue, 'I', prt->pid, 'S', "vekcs", 'I',
                    __LINE__, 'V');
        } else {
          ArcCS_Msg(srvr, 182, 'S', prt->name, 'S', prt->queue, 'I', prt->pid, 'S', name.c_str(),
                    'I', id, 'S', "vekcs", 'I', __LINE__, 'V');
        }
      });
}

// Lists the printers the session may see. The callback's result settles ownership: nonzero gives
// the record back to be freed here, zero means the callback keeps it.
ArcCS LocalPrinterQuery(ArcServer* srvr, ArcPrinterQueryFunc func) {
  const bool admin = HasAdmin(srvr, kPrinterAdmin);
  auto* rec = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
  ArcCS work = rec == nullptr ? ARCCS_MEMORY : ArcDB_PrinterQuery(srvr, rec);
  while (work == ARCCS_OKAY) {
    bool visible = admin;
    // A session without ids sees no printer, since a null filter would match the entries of
    // everyone.
    if (!visible && Ids(srvr) != nullptr) {
      // One entry for the session's ids is enough; the rest is read and dropped.
      ArcId id = 0;
      ArcCS id_rc = ArcDB_PrinterIdQuery(srvr, rec, Ids(srvr), &id);
      visible = id_rc == ARCCS_OKAY;
      while (id_rc == ARCCS_OKAY) id_rc = ArcDB_PrinterIdQueryNext(srvr, &id);
    }
    // A record that was handed out can't be used again, because the callback may have kept it, so
    // the next read gets a new one. A hidden printer's record never left this function and is
    // cleared for reuse.
    if (visible) {
      if (func(srvr->pri_cb, rec) != 0) ArcCS_PrinterFree(rec);
      rec = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
      if (rec == nullptr) return ARCCS_MEMORY;
    } else {
      *rec = ArcPrinter{};
    }
    work = ArcDB_PrinterQueryNext(srvr, rec);
  }
  // The read that ended the loop left a record that no callback has seen.
  ArcCS_PrinterFree(rec);
  return work == ARCCS_NOT_EXIST ? ARCCS_OKAY : work;
}

ArcCS LocalPrinterIdQuery(ArcServer* srvr, ArcPrinter* prt, ArcPrinterIdQueryFunc func) {
  const bool admin = HasAdmin(srvr, kPrinterAdmin);
  std::vector<ArcId> gids;
  // The session's groups are read once, before the list, and serve each IdAccess call below.
  ArcCS rc = AccessGroupInit(srvr, &gids);
  if (rc != ARCCS_OKAY) return rc;
  // Collected first: the access test runs queries of its own.
  std::vector<ArcId> ids;
  ArcId id = 0;
  for (rc = ArcDB_PrinterIdQuery(srvr, prt, admin ? nullptr : Ids(srvr), &id); rc == ARCCS_OKAY;
       rc = ArcDB_PrinterIdQueryNext(srvr, &id)) {
    ids.push_back(id);
  }
  // A failed read returns before the first callback, so the caller gets either the full list or
  // none of it.
  if (rc != ARCCS_NOT_EXIST) return rc;
  for (ArcId i : ids) {
    // The callback's result is ignored; it can't stop the list.
    if (admin || IdAccess(srvr, i, gids)) func(srvr->pri_cb, i);
  }
  return ARCCS_OKAY;
}

ArcCS LocalOptionsQuery(ArcServer* srvr, ArcPrinterOptionsQueryFunc func) {
  const char* ids = HasAdmin(srvr, kPrinterAdmin) ? nullptr : Ids(srvr);
  // A null filter would list the private options of every user, so a session without ids gets the
  // condition for id 0, the public options.
  if (ids == nullptr && !HasAdmin(srvr, kPrinterAdmin)) ids = "= 0";
  auto* rec = static_cast<ArcPrinterOptions*>(std::calloc(1, sizeof(ArcPrinterOptions)));
  ArcCS work = rec == nullptr ? ARCCS_MEMORY : ArcDB_PrinterOptionsQuery(srvr, ids, rec);
  while (work == ARCCS_OKAY) {
    // Ownership is as in LocalPrinterQuery, but each record read is handed out, so a new one is
    // needed every time round.
    if (func(srvr->pri_cb, rec) != 0) ArcCS_PrinterOptionsFree(rec);
    rec = static_cast<ArcPrinterOptions*>(std::calloc(1, sizeof(ArcPrinterOptions)));
    if (rec == nullptr) return ARCCS_MEMORY;
    work = ArcDB_PrinterOptionsQueryNext(srvr, rec);
  }
  ArcCS_PrinterOptionsFree(rec);
  return work == ARCCS_NOT_EXIST ? ARCCS_OKAY : work;
}

}  // namespace
}  // namespace vek::requests

using vek::requests::HasAdmin;
using vek::requests::kPrinterAdmin;
using vek::requests::NoAudit;
using vek::requests::Run;
using vek::requests::Stamp;

ArcCS ArcCS_PrinterAdd(ArcServer* srvr, ArcPrinter* prt) {
  if (srvr == nullptr || prt == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_PRINTER_ADD, HasAdmin(srvr, kPrinterAdmin),
      [&](ArcXPortClientArgs& a) { a.parms.PrinterAdd.prt = prt; },
      [&] {
        // The new pid replaces whatever the caller had in the record. The caller gets it back
        // there, and the audit row shows it too. If no pid can be drawn, nothing is added.
        ArcCS rc = ArcDB_GetNextPid(srvr, &prt->pid);
        Stamp(srvr, prt->upd_userid, &prt->upd_date);
        return rc == ARCCS_OKAY ? ArcDB_PrinterAdd(srvr, prt) : rc;
      },
      [&] { vek::requests::PrinterAudit(srvr, 81, prt, __LINE__); });
}

ArcCS ArcCS_PrinterDelete(ArcServer* srvr, ArcPrinter* prt) {
  if (srvr == nullptr || prt == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_PRINTER_DELETE, HasAdmin(srvr, kPrinterAdmin),
      [&](ArcXPortClientArgs& a) { a.parms.PrinterDelete.prt = prt; },
      [&] {
        // The printer itself must exist: ARCCS_NOT_EXIST from this call fails the request, unlike
        // in the steps after it.
        ArcCS rc = ArcDB_PrinterDelete(srvr, prt->pid);
        // Nothing referring to the printer is no failure.
        auto gone = [](ArcCS r) { return r == ARCCS_NOT_EXIST ? ARCCS_OKAY : r; };
        // Id 0 stands for the entries of every user and group. A real error in one step skips
        // those that follow, and its code is returned.
        if (rc == ARCCS_OKAY) rc = gone(ArcDB_PrinterIdDelete(srvr, prt, 0));
        if (rc == ARCCS_OKAY) rc = gone(ArcDB_UserDeletePrinter(srvr, prt->pid));
        if (rc == ARCCS_OKAY) rc = gone(ArcDB_ApplDeletePrinter(srvr, prt->pid));
        return rc;
      },
      [&] { vek::requests::PrinterAudit(srvr, 82, prt, __LINE__); });
}

ArcCS ArcCS_PrinterUpdate(ArcServer* srvr, ArcPrinter* prt) {
  if (srvr == nullptr || prt == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_PRINTER_UPDATE, HasAdmin(srvr, kPrinterAdmin),
      [&](ArcXPortClientArgs& a) { a.parms.PrinterUpdate.prt = prt; },
      [&] {
        // The stamp has to come before the write to be stored with the record.
        Stamp(srvr, prt->upd_userid, &prt->upd_date);
        return ArcDB_PrinterUpdate(srvr, prt);
      },
      [&] { vek::requests::PrinterAudit(srvr, 83, prt, __LINE__); });
}

ArcCS ArcCS_PrinterQuery(ArcServer* srvr, ArcPrinterQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  // Any session may ask; LocalPrinterQuery leaves out what it may not see, so there is no refusal.
  return Run(
      srvr, XPORT_PRINTER_QUERY, true,
      [&](ArcXPortClientArgs& a) {
        a.cb = [func](void* pri, void* el) { return func(pri, static_cast<ArcPrinter*>(el)); };
      },
      [&] { return vek::requests::LocalPrinterQuery(srvr, func); }, NoAudit, true);
}

ArcCS ArcCS_PrinterIdAdd(ArcServer* srvr, ArcPrinter* prt, ArcUser* user, ArcGroup* group) {
  return vek::requests::PrinterIdChange(srvr, XPORT_PRINTER_ID_ADD, prt, user, group);
}

ArcCS ArcCS_PrinterIdDelete(ArcServer* srvr, ArcPrinter* prt, ArcUser* user, ArcGroup* group) {
  return vek::requests::PrinterIdChange(srvr, XPORT_PRINTER_ID_DELETE, prt, user, group);
}

ArcCS ArcCS_PrinterIdQuery(ArcServer* srvr, ArcPrinter* prt, ArcPrinterIdQueryFunc func) {
  if (srvr == nullptr || prt == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_PRINTER_ID_QUERY, true,
      [&](ArcXPortClientArgs& a) {
        a.parms.PrinterIdQuery.prt = prt;
        // The elements of this list are bare ids and not records, hence the id callback in place
        // of the general one.
        a.id_cb = [func](void* pri, ArcId id) { return func(pri, id); };
      },
      [&] { return vek::requests::LocalPrinterIdQuery(srvr, prt, func); }, NoAudit, true);
}

ArcCS ArcCS_PrinterOptionsAdd(ArcServer* srvr, ArcPrinterOptions* opts) {
  if (srvr == nullptr || opts == nullptr) return ARCCS_LOGIC_ERROR;
  // The owner is taken from the id in the options passed in.
  return Run(
      srvr, XPORT_PRINTER_OPTIONS_ADD, vek::requests::MayChangeOptions(srvr, opts),
      [&](ArcXPortClientArgs& a) { a.parms.PrinterOptionsAdd.opts = opts; },
      [&] { return ArcDB_PrinterOptionsAdd(srvr, opts); },
      [&] { vek::requests::OptionsAudit(srvr, 112, opts, __LINE__); });
}

ArcCS ArcCS_PrinterOptionsDelete(ArcServer* srvr, ArcPrinterOptions* opts) {
  if (srvr == nullptr || opts == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_PRINTER_OPTIONS_DELETE, vek::requests::MayChangeOptions(srvr, opts),
      [&](ArcXPortClientArgs& a) { a.parms.PrinterOptionsDelete.opts = opts; },
      [&] { return ArcDB_PrinterOptionsDelete(srvr, opts->id, opts); },
      [&] { vek::requests::OptionsAudit(srvr, 114, opts, __LINE__); });
}

ArcCS ArcCS_PrinterOptionsUpdate(ArcServer* srvr, ArcPrinterOptions* opts) {
  if (srvr == nullptr || opts == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_PRINTER_OPTIONS_UPDATE, vek::requests::MayChangeOptions(srvr, opts),
      [&](ArcXPortClientArgs& a) { a.parms.PrinterOptionsUpdate.opts = opts; },
      [&] { return ArcDB_PrinterOptionsUpdate(srvr, opts); },
      [&] { vek::requests::OptionsAudit(srvr, 116, opts, __LINE__); });
}

ArcCS ArcCS_PrinterOptionsQuery(ArcServer* srvr, ArcPrinterOptionsQueryFunc func) {
  if (srvr == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_PRINTER_OPTIONS_QUERY, true,
      [&](ArcXPortClientArgs& a) {
        a.cb = [func](void* pri, void* el) {
          return func(pri, static_cast<ArcPrinterOptions*>(el));
        };
      },
      [&] { return vek::requests::LocalOptionsQuery(srvr, func); }, NoAudit, true);
}

ArcCS ArcCS_PrinterOptionsFree(ArcPrinterOptions* opts) {
  if (opts == nullptr) return ARCCS_OKAY;
  // The contents go first, while the record that points to them still exists. The record itself
  // must come from malloc or calloc, as those of LocalOptionsQuery do.
  ArcXDR_Free(ArcXDR_ArcPrinterOptions, opts);
  std::free(opts);
  return ARCCS_OKAY;
}

ArcCS ArcCS_SystemUpdate(ArcServer* srvr, ArcSystem* system) {
  if (srvr == nullptr || system == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = Run(
      srvr, XPORT_SYSTEM_UPDATE, HasAdmin(srvr, kPrinterAdmin),
      [&](ArcXPortClientArgs& a) { a.parms.SystemUpdate.system = system; },
      [&] {
        Stamp(srvr, system->upd_userid, &system->upd_date);
        return ArcDB_SystemUpdate(srvr, system);
      },
      [&] { ArcCS_Msg(srvr, 61, 'S', "vekcs", 'I', __LINE__, 'V'); });
  // The session's own copy follows once the update has succeeded; after a failure it keeps the old
  // values. When the caller passed that very copy, there is nothing to do.
  if (rc == ARCCS_OKAY && srvr->system != nullptr && srvr->system != system) {
    *srvr->system = *system;
  }
  return rc;
}

ArcCS ArcCS_GetCDId(ArcServer* srvr, ArcCDid* cdid) {
  if (srvr == nullptr || cdid == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_GET_CDID, true, [&](ArcXPortClientArgs& a) { a.id = cdid; },
      [&] { return ArcDB_GetNextCDId(srvr, cdid); }, NoAudit);
}

ArcCS ArcCS_GetLoadId(ArcServer* srvr, ArcAgid agid, ArcDocHandle* hndl) {
  if (srvr == nullptr || hndl == nullptr) return ARCCS_LOGIC_ERROR;
  return Run(
      srvr, XPORT_GET_LOAD_ID, true,
      [&](ArcXPortClientArgs& a) {
        a.parms.GetLoadId.agid = agid;
        // On both paths the load id is written into the handle's name; the rest of the handle is
        // not touched here.
        a.load_id = hndl->name;
      },
      [&] { return ArcDB_GetNextAgLoadId(srvr, agid, hndl->name); }, NoAudit);
}
