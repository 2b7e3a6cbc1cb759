// Named-query requests: add, change, delete and list the saved searches of a folder. A
// private query (an owner id) is its owner's, a public one (id 0) the folder's; changes need
// the folder's right for the kind, and every change writes its audit row.
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arccsrd.h"
#include "arcdb.h"
#include "arcdb_folders.h"
#include "arcxport_client.h"
#include "folders_internal.h"
#include "server_flags.h"

namespace {

using vek::requests::Admin;
using vek::requests::IsLocal;
using vek::requests::SessionIds;

constexpr ArcFolderIdPerms kPublicQueries = 0x20;
constexpr ArcFolderIdPerms kPrivateQueries = 0x40;

// Whether the session may change the query of owner `id` in folder `fid`: administrators
// any; a private query only its owner with the private-query right, a public one anyone
// with the public-query right. Without this any user could rewrite or remove the searches
// of others.
ArcCS ChangeRights(ArcServer* s, ArcId id, ArcFid fid) {
  if (Admin(s, 0x14)) return ARCCS_OKAY;
  if (s->sec_id == nullptr) return ARCCS_PERMISSIONS;
  ArcIdFolder entry{};
  if (ArcDB_FolderIdGetInfo(s, fid, SessionIds(s), 0, &entry) != ARCCS_OKAY)
    return ARCCS_PERMISSIONS;
  if (id == 0) return (entry.id_perms & kPublicQueries) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
  if (id != s->sec_id->uid) return ARCCS_PERMISSIONS;
  return (entry.id_perms & kPrivateQueries) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

// Whether folder `fid` holds a private query that a delete by `name` (null: every name)
// would reach: the database reads id 0 as "any id", so a public-query delete would remove
// the private queries of that name of every user as well.
ArcCS PrivateQueriesNamed(ArcServer* s, ArcFid fid, const char* name, bool* found) {
  *found = false;
  ArcNamedQuery nq{};
  ArcCS rc = ArcDB_NamedQueryQuery(s, fid, nullptr, &nq);
  while (rc == ARCCS_OKAY) {
    if (nq.id != 0 && (name == nullptr || std::strcmp(nq.name, name) == 0)) *found = true;
    ArcXDR_Free(ArcXDR_ArcNamedQuery, &nq);
    nq = ArcNamedQuery{};
    if (*found) return ARCCS_OKAY;
    rc = ArcDB_NamedQueryQueryNext(s, &nq);
  }
  return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

// The rights of a delete: those of a change, and for a public-query delete by one who is
// no administrator, no private query in its reach.
ArcCS DeleteRights(ArcServer* s, ArcId id, ArcFid fid, const char* name) {
  ArcCS rc = ChangeRights(s, id, fid);
  if (rc != ARCCS_OKAY || id != 0 || Admin(s, 0x14)) return rc;
  bool found = false;
  rc = PrivateQueriesNamed(s, fid, name, &found);
  if (rc != ARCCS_OKAY) return rc;
  return found ? ARCCS_PERMISSIONS : ARCCS_OKAY;
}

void Audit(ArcServer* s, ArcId id, const char* name, ArcFid fid, int32_t id_row, int32_t row,
           int32_t line) {
  if (name == nullptr) name = "";
  if (id != 0) {
    ArcCS_Msg(s, id_row, 'I', id, 'S', name, 'I', fid, 'S', "vekcs", 'I', line, 'V');
  } else {
    ArcCS_Msg(s, row, 'S', name, 'I', fid, 'S', "vekcs", 'I', line, 'V');
  }
}

// Add and update: the query's own migration server, the rights, the write, the audit row.
ArcCS Write(ArcServer* srvr, ArcNamedQuery* nq, ArcXPortFunc func, int32_t id_row, int32_t row,
            int32_t line) {
  if (srvr == nullptr || nq == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = vek::requests::On(srvr, nq->migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.NamedQueryAdd.named_q = nq;
    rc = ArcXPORT_ClientRequest(s, func, args);
  } else {
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      rc = ChangeRights(s, nq->id, nq->fid);
      if (rc == ARCCS_OKAY)
        rc = func == XPORT_NAMED_QUERY_ADD ? ArcDB_NamedQueryAdd(s, nq)
                                           : ArcDB_NamedQueryUpdate(s, nq);
      rc = ArcDB_Term(s, rc);
      if (rc == ARCCS_OKAY) Audit(s, nq->id, nq->name, nq->fid, id_row, row, line);
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

}  // namespace

ArcCS ArcCS_NamedQueryFree(ArcNamedQuery* named_q) {
  if (named_q == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcNamedQuery, named_q);
  std::free(named_q);
  return ARCCS_OKAY;
}

ArcCS ArcCS_NamedQueryAdd(ArcServer* srvr, ArcNamedQuery* named_q) {
  return Write(srvr, named_q, XPORT_NAMED_QUERY_ADD, 56, 55, __LINE__);
}

ArcCS ArcCS_NamedQueryUpdate(ArcServer* srvr, ArcNamedQuery* named_q) {
  return Write(srvr, named_q, XPORT_NAMED_QUERY_UPDATE, 60, 59, __LINE__);
}

ArcCS ArcCS_NamedQueryDelete(ArcServer* srvr, ArcId uid, ArcFid fid, ArcMigrServer* migr_srvr,
                             const char* name) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = vek::requests::On(srvr, migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.NamedQueryDelete = {uid, fid, const_cast<char*>(name)};
    rc = ArcXPORT_ClientRequest(s, XPORT_NAMED_QUERY_DELETE, args);
  } else if (ArcCS ref = ArcCS_RDRefConst_NamedQueryDelete(s, uid, fid, name); ref != ARCCS_OKAY) {
    // A report distribution still runs this search (ARCCS_EXISTS), or the check could not
    // tell.
    rc = ref;
  } else {
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      rc = DeleteRights(s, uid, fid, name);
      if (rc == ARCCS_OKAY) rc = ArcDB_NamedQueryDelete(s, uid, fid, name);
      rc = ArcDB_Term(s, rc);
      if (rc == ARCCS_OKAY) Audit(s, uid, name, fid, 58, 57, __LINE__);
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

ArcCS ArcCS_NamedQueryQuery(ArcServer* srvr, ArcFid fid, ArcMigrServer* migr_srvr,
                            ArcNamedQueryQueryFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = vek::requests::On(srvr, migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.NamedQueryQuery.fid = fid;
    args.migr_srvr = migr_srvr;
    args.cb = [func](void* pri, void* e) {
      return func != nullptr ? func(pri, static_cast<ArcNamedQuery*>(e)) : 1;
    };
    rc = ArcXPORT_ClientRequest(s, XPORT_NAMED_QUERY_QUERY, args);
  } else {
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      const char* ids = SessionIds(s);
      bool all = Admin(s, 0x14);
      if (!all) {
        ArcIdFolder entry{};
        if (ArcDB_FolderIdGetInfo(s, fid, ids, 0, &entry) == ARCCS_OKAY)
          all = (entry.id_perms & 0x6) != 0;
      }
      const char* restrict_to = all ? nullptr : (ids != nullptr ? ids : "");
      bool first = true;
      for (;;) {
        auto* nq = static_cast<ArcNamedQuery*>(std::calloc(1, sizeof(ArcNamedQuery)));
        if (nq == nullptr) {
          rc = ARCCS_MEMORY;
          break;
        }
        rc = first ? ArcDB_NamedQueryQuery(s, fid, restrict_to, nq)
                   : ArcDB_NamedQueryQueryNext(s, nq);
        first = false;
        if (rc != ARCCS_OKAY) {
          std::free(nq);
          break;
        }
        nq->migr_srvr = migr_srvr;
        if (func == nullptr || func(s->pri_cb, nq) != 0) ArcCS_NamedQueryFree(nq);
      }
      rc = ArcDB_Term(s, rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc);
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}
