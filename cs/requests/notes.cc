// Annotation requests: add, change, delete and list the notes of a document by the group's
// annotation permissions, keeping the row's annotation indicator up to date in a group that
// keeps one; without a callback the query is the count that sets a handle's indicator.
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

constexpr ArcDataPerms kAnnAdd = 0x2;
constexpr ArcDataPerms kAnnDelete = 0x4;
constexpr ArcDataPerms kAnnUpdate = 0x8;

constexpr ArcApplGroupLog kLogAnnAdd = 0x400;
constexpr ArcApplGroupLog kLogAnnDelete = 0x800;
constexpr ArcApplGroupLog kLogAnnUpdate = 0x1000;

// The audit row of a note change: the "Id" row when the note is restricted to an id.
void Audit(ArcServer* s, const ArcApplGroup* g, const ArcAnn* ann, ArcApplGroupLog bit,
           int32_t id_row, int32_t row, int32_t line) {
  if ((g->log & bit) == 0) return;
  if (ann != nullptr && ann->id != 0) {
    ArcCS_Msg(s, id_row, 'I', ann->id, 'S', g->name, 'I', g->agid, 'S', "vekcs", 'I', line, 'V');
  } else {
    ArcCS_Msg(s, row, 'S', g->name, 'I', g->agid, 'S', "vekcs", 'I', line, 'V');
  }
}

// The expiry date a note keeps of its document: in a group that expires by date, the row's
// value of its first expiry-date field.
ArcDateType DocExpiry(const ArcApplGroup* g, const ArcDoc* doc) {
  if (g->exp_type != 'A' || doc->flds == nullptr) return 0;
  for (ArcIndex i = 0; i < g->flds_num; ++i) {
    if ((g->flds[i].mask & 0x10) == 0) continue;
    const ArcField& v = doc->flds[i];
    switch (g->flds[i].type) {
      case 'B':
        return v.b;
      case 'I':
        return v.i;
      case 'N':
        return v.n;
      default:
        return 0;
    }
  }
  return 0;
}

// Rewrites the row with its annotation indicator set to `annot`; the caller's row stays as
// it was.
ArcCS SetIndicator(ArcServer* s, ArcApplGroup* g, ArcDoc* doc, ArcAnnType annot) {
  if (doc->handle == nullptr) return ARCCS_OKAY;
  ArcDocHandle handle = *doc->handle;
  handle.annot = annot;
  ArcDoc copy = *doc;
  copy.handle = &handle;
  return ArcDB_DocUpdate(s, g, nullptr, doc, &copy);
}

// The shape the three note changes share: the group's migration server, the permission, the
// work in one unit, the audit row after a successful end.
template <typename Work>
ArcCS Change(ArcServer* srvr, ArcApplGroup* g, ArcDoc* doc, ArcAnn* ann, ArcXPortFunc func,
             ArcDataPerms right, Work work, ArcApplGroupLog bit, int32_t id_row, int32_t row) {
  if (srvr == nullptr || g == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = vek::requests::On(srvr, g->migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.AnnAdd = {g, doc, ann};
    rc = ArcXPORT_ClientRequest(s, func, args);
  } else if ((g->id_info.annot_perms & right) == 0) {
    rc = ARCCS_PERMISSIONS;
  } else if (doc == nullptr || ann == nullptr) {
    rc = ARCCS_LOGIC_ERROR;
  } else {
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      rc = ArcDB_Term(s, work(s));
      if (rc == ARCCS_OKAY) Audit(s, g, ann, bit, id_row, row, __LINE__);
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

}  // namespace

ArcCS ArcCS_AnnFree(ArcAnn* ann) {
  if (ann == nullptr) return ARCCS_OKAY;
  ArcXDR_Free(ArcXDR_ArcAnn, ann);
  std::free(ann);
  return ARCCS_OKAY;
}

ArcCS ArcCS_AnnAdd(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, ArcAnn* ann) {
  return Change(
      srvr, appl_grp, doc, ann, XPORT_ANN_ADD, kAnnAdd,
      [&](ArcServer* s) {
        if (ann->time_stamp <= 0) ann->time_stamp = ArcDate_GetCurrent('Z');
        std::memcpy(ann->table_name, doc->table_name, sizeof ann->table_name);
        ann->table_name[sizeof ann->table_name - 1] = '\0';
        ann->doc_exp_date = DocExpiry(appl_grp, doc);
        ArcCS r = ArcDB_AnnAdd(s, appl_grp, doc, ann);
        if (r == ARCCS_OKAY && appl_grp->ann_type == 'Y') r = SetIndicator(s, appl_grp, doc, 'Y');
        return r;
      },
      kLogAnnAdd, 52, 51);
}

ArcCS ArcCS_AnnUpdate(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, ArcAnn* ann) {
  return Change(
      srvr, appl_grp, doc, ann, XPORT_ANN_UPDATE, kAnnUpdate,
      [&](ArcServer* s) { return ArcDB_AnnUpdate(s, appl_grp, doc, ann); }, kLogAnnUpdate, 152,
      151);
}

ArcCS ArcCS_AnnDelete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc, ArcAnn* ann) {
  return Change(
      srvr, appl_grp, doc, ann, XPORT_ANN_DELETE, kAnnDelete,
      [&](ArcServer* s) {
        ArcCS r = ArcDB_AnnDelete(s, appl_grp, 0, nullptr, doc, ann, nullptr, ann->id, 0);
        if (r != ARCCS_OKAY || appl_grp->ann_type != 'Y') return r;
        uint32_t cnt = 0;
        r = ArcDB_AnnCount(s, appl_grp->agid, doc->handle, nullptr, &cnt);
        if (r == ARCCS_NOT_EXIST) return SetIndicator(s, appl_grp, doc, 'N');
        return r;
      },
      kLogAnnDelete, 54, 53);
}

ArcCS ArcCS_AnnQuery(ArcServer* srvr, ArcAgid agid, ArcMigrServer* migr_srvr,
                     ArcDocHandle* doc_hndl, ArcAnnQueryFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = vek::requests::On(srvr, migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.AnnQuery = {agid, doc_hndl, 0};
    // Without a callback the peer answers only whether the document has notes.
    if (func != nullptr)
      args.cb = [func](void* pri, void* e) { return func(pri, static_cast<ArcAnn*>(e)); };
    rc = ArcXPORT_ClientRequest(s, XPORT_ANN_QUERY, args);
  } else {
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      const char* ids = SessionIds(s);
      bool all = Admin(s, 0x14);
      if (!all) {
        ArcIdApplGroup entry{};
        if (ArcDB_ApplGroupIdGetInfo(s, agid, ids, 0, 0, &entry) == ARCCS_OKAY)
          all = (entry.id_perms & 0x6) != 0;
        std::free(entry.q_restrict);
      }
      const char* restrict_to = all ? nullptr : (ids != nullptr ? ids : "");
      if (func == nullptr) {
        uint32_t cnt = 0;
        rc = ArcDB_AnnCount(s, agid, doc_hndl, restrict_to, &cnt);
        if (rc == ARCCS_OKAY || rc == ARCCS_NOT_EXIST) {
          if (doc_hndl != nullptr) doc_hndl->annot = rc == ARCCS_OKAY ? 'Y' : 'N';
          rc = ARCCS_OKAY;
        }
      } else {
        bool first = true;
        for (;;) {
          auto* ann = static_cast<ArcAnn*>(std::calloc(1, sizeof(ArcAnn)));
          if (ann == nullptr) {
            rc = ARCCS_MEMORY;
            break;
          }
          rc = first ? ArcDB_AnnQuery(s, agid, doc_hndl, restrict_to, ann)
                     : ArcDB_AnnQueryNext(s, ann);
          first = false;
          if (rc != ARCCS_OKAY) {
            std::free(ann);
            break;
          }
          if (func(s->pri_cb, ann) != 0) ArcCS_AnnFree(ann);
        }
        if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
      }
      rc = ArcDB_Term(s, rc);
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}
