// Segment tables of application groups: the list of a group's segments by date, the delete
// of one table with its notes, the listing by condition; and the storage side of a group:
// the object server that serves a pair of storage nodes, and the unload of a load's objects.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arccs.h"
#include "arccssm.h"
#include "arcdb.h"
#include "arcdb_folders.h"
#include "arcxport_client.h"
#include "folders_internal.h"
#include "server_flags.h"

namespace {

using vek::requests::IsLocal;

// Lists, queries and deletes segment tables, and picks the server for a group's storage work. The
// list call packs rows into one array that Grow extends by five slots, while the query allocates a
// record per row and offers it to a callback. Calls that may run on another server bracket the
// work with ArcCS_Startup and ArcCS_Shutdown on it, going to the database or storage layer when it
// is local and sending a request otherwise. The session's cancel state is cleared after that
// bracket.
bool Grow(ArcSegmentList* list) {
  const size_t cap = list->max_segs + 5u;
  auto* segs = static_cast<ArcSegment*>(std::realloc(list->segs, cap * sizeof(ArcSegment)));
  // A failed realloc leaves the old block in list->segs, so the caller can still free the list.
  if (segs == nullptr) return false;
  list->segs = segs;
  list->max_segs = static_cast<ArcIndex>(cap);
  return true;
}

// A segment value widened to 64 bits by the field's type.
ArcDateType Widen(const ArcField& v, ArcFieldType type) {
  if (type == 'N') return v.n;
  if (type == 'I') return v.i;
  return v.b;
}

// The group a segment condition names. Client services ask for a group's segments with the
// text "AGID = <id>"; the local archive has no SQL over its segment tables and selects by
// group id, so the condition is read for it. 0 for any other text, which names no group.
ArcAgid GroupOfCondition(const char* sql) {
  if (sql == nullptr) return 0;
  const char* p = sql;
  while (*p == ' ') ++p;
  // Case does not matter: "agid = 12 " gives 12, while "AGID = 12 AND x" gives 0 because text
  // follows the number.
  if (strncasecmp(p, "AGID", 4) != 0) return 0;
  p += 4;
  while (*p == ' ') ++p;
  if (*p++ != '=') return 0;
  while (*p == ' ') ++p;
  // strtoll would accept a sign, so a digit is required first and "-5" gives 0.
  if (*p < '0' || *p > '9') return 0;
  char* end = nullptr;
  const long long id = std::strtoll(p, &end, 10);
  while (*end == ' ') ++end;
  // On overflow strtoll returns the largest long long, which the range test rejects as well.
  if (*end != '\0' || id > INT32_MAX) return 0;
  return static_cast<ArcAgid>(id);
}

}  // namespace

ArcCS ArcCS_SegListCreate(ArcServer* srvr, ArcAgid agid, ArcDateType closed_date, ArcDBSeg* db_seg,
                          ArcSegmentList** seg_list) {
  if (srvr == nullptr || seg_list == nullptr) return ARCCS_LOGIC_ERROR;
  *seg_list = nullptr;
  auto* list = static_cast<ArcSegmentList*>(std::calloc(1, sizeof(ArcSegmentList)));
  // The zeroed list has a null segs, so this first Grow allocates five slots.
  if (list == nullptr || !Grow(list)) {
    std::free(list);
    return ARCCS_MEMORY;
  }
  ArcDateType min = 0;
  ArcDateType max = 0;
  const char* table = nullptr;
  if (db_seg != nullptr) {
    min = Widen(db_seg->val[0], db_seg->type);
    max = Widen(db_seg->val[1], db_seg->type);
    if (db_seg->table_name[0] != '\0') table = db_seg->table_name;
  }
  ArcCS rc = ArcDB_SegmentQuery(srvr, agid, closed_date, min, max, table, nullptr, &list->segs[0]);
  while (rc == ARCCS_OKAY) {
    ++list->seg_num;
    // Makes room before the next fetch writes: after the fifth row seg_num and max_segs are both
    // 5, and segs[5] exists only once the array has grown to 10. The array may move, so its
    // address is taken afresh for each fetch.
    if (list->seg_num == list->max_segs && !Grow(list)) {
      rc = ARCCS_MEMORY;
      break;
    }
    rc = ArcDB_SegmentQueryNext(srvr, &list->segs[list->seg_num]);
  }
  // ARCCS_NOT_EXIST marks the end of the rows, so no match at all is a success with an empty list.
  // The commit call is made after errors too and is given their code.
  rc = ArcDB_Commit(srvr, rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc, __FILE__, __LINE__);
  if (rc != ARCCS_OKAY) {
    ArcCS_SegListFree(list);
    return rc;
  }
  *seg_list = list;
  return ARCCS_OKAY;
}

void ArcCS_SegListFree(ArcSegmentList* seg_list) {
  if (seg_list == nullptr) return;
  // The segments are one block, so an element must not go to ArcCS_SegmentFree, which would free
  // an address inside it.
  std::free(seg_list->segs);
  std::free(seg_list);
}

ArcCS ArcCSP_SegmentDelete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcSegment* seg, int32_t force,
                           int32_t only_if_empty, int32_t delete_ann) {
  if (srvr == nullptr || seg == nullptr) return ARCCS_LOGIC_ERROR;
  // Without force, a segment whose closed_date is 0 is left alone and the call still reports
  // success.
  if (force == 0 && seg->closed_date == 0) return ARCCS_OKAY;
  int32_t deleted = 0;
  ArcCS rc = ArcDB_SegmentDelete(srvr, seg, only_if_empty, &deleted);
  // The notes go only when the table really went; with only_if_empty the delete can succeed and
  // leave deleted at 0.
  if (rc == ARCCS_OKAY && deleted != 0 && delete_ann != 0) {
    rc = ArcDB_AnnDelete(srvr, appl_grp, 0, nullptr, nullptr, nullptr, seg->table_name, 0, 0);
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  }
  return rc;
}

ArcServer* ArcCSP_GetServer(ArcServer* srvr, ArcStorageNode* pri, ArcStorageNode* sec,
                            ArcSMMask* sm_mask) {
  if (srvr == nullptr || sm_mask == nullptr) return srvr;
  ArcServer* s = srvr;
  // On return the mask keeps the work the chosen server can do. With 0x6 and nodes on different
  // servers, the primary's server is returned and the mask becomes 0x2; with 0x4 alone the
  // secondary's server is chosen.
  if ((*sm_mask & 0x13) != 0) {
    if (pri == nullptr) {
      *sm_mask = static_cast<ArcSMMask>(*sm_mask & ~0x2);
    } else if (pri->srvr != nullptr) {
      s = pri->srvr;
    }
    if (pri == nullptr || sec == nullptr || pri->srvr != sec->srvr)
      *sm_mask = static_cast<ArcSMMask>(*sm_mask & ~0x4);
  } else if ((*sm_mask & 0x4) != 0 && sec != nullptr) {
    if (sec->srvr != nullptr) s = sec->srvr;
  } else {
    *sm_mask = 0;
  }
  // The session serves the request itself, so there is nothing to lend and no other current server
  // to record.
  if (s == srvr) {
    vek::requests::CurServer(srvr).store(nullptr);
    std::memcpy(srvr->failed_srvr_name, srvr->name, sizeof srvr->failed_srvr_name);
    srvr->failed_srvr_name[sizeof srvr->failed_srvr_name - 1] = '\0';
    return srvr;
  }
  // The object server borrows these from the session: they stay the session's and are never
  // freed with the object server's record.
  s->msg_hndlr = srvr->msg_hndlr;
  s->sec_id = srvr->sec_id;
  s->pri_cb = srvr->pri_cb;
  s->msg_func = srvr->msg_func;
  s->pri_msg_cb = srvr->pri_msg_cb;
  s->iconv_startup_hndl = srvr->iconv_startup_hndl;
  std::memcpy(s->srvr_id, srvr->srvr_id, sizeof s->srvr_id);
  // Takes just bits 0x2 and 0x8 from the session: 0x4 here and 0xB there give 0xE.
  s->con_info.flags2 = (s->con_info.flags2 & ~0xAu) | (srvr->con_info.flags2 & 0xAu);
  ArcCS_CancelClear(s);
  vek::requests::CurServer(srvr).store(s);
  std::memcpy(srvr->failed_srvr_name, s->name, sizeof srvr->failed_srvr_name);
  srvr->failed_srvr_name[sizeof srvr->failed_srvr_name - 1] = '\0';
  return s;
}

ArcCS ArcCSP_SMUnLoad(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode,
                      ArcLoad* load) {
  if (srvr == nullptr || appl_grp == nullptr || load == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = appl_grp->migr_srvr != nullptr ? &appl_grp->migr_srvr->srvr : srvr;
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.SMUnLoad = {appl_grp, snode, load};
    rc = ArcXPORT_ClientRequest(s, XPORT_SM_UNLOAD, args);
  } else if ((appl_grp->id_info.doc_perms & 0x4) == 0) {
    rc = ARCCS_PERMISSIONS;
  } else if (snode == nullptr || (snode->status & 0x10) == 0) {
    // The name may fill its array without a terminator, hence strnlen. The star makes the pattern
    // match by prefix: load "5FAA" gives "5FAA*".
    const std::string pattern =
        std::string(load->name, strnlen(load->name, sizeof load->name)) + "*";
    uint32_t count = 0;
    rc = ArcCSSM_Delete(s, appl_grp, snode, pattern.c_str(), &count);
    // A delete that failed partway is logged too, since objects are already gone.
    if (rc == ARCCS_OKAY || count != 0) {
      const char* node = snode == nullptr ? "-CACHE-" : snode->name;
      const int16_t nid = snode == nullptr ? 0 : snode->nid;
      ArcCS_Msg(s, 68, 'S', appl_grp->name, 'I', appl_grp->agid, 'S', node, 'N', nid, 'S', s->name,
                'S', pattern.substr(0, pattern.size() - 1).c_str(), 'I',
                static_cast<int32_t>(count), 'S', "vekcs", 'I', __LINE__, 'V');
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

ArcCS ArcCS_SegmentFree(ArcSegment* seg) {
  if (seg == nullptr) return ARCCS_OKAY;
  // For a record allocated by itself, as ArcCS_SegmentQuery hands out; the codec releases its
  // contents first.
  ArcXDR_Free(ArcXDR_ArcSegment, seg);
  std::free(seg);
  return ARCCS_OKAY;
}

ArcCS ArcCS_SegmentQuery(ArcServer* srvr, ArcMigrServer* migr_srvr, const char* sql,
                         ArcSegmentQueryFunc func) {
  if (srvr == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = vek::requests::On(srvr, migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.SegmentQuery.sql = const_cast<char*>(sql);
    // Without a callback the answer is 1, the same value that makes the local branch free the
    // segment.
    args.cb = [func](void* pri, void* e) {
      return func != nullptr ? func(pri, static_cast<ArcSegment*>(e)) : 1;
    };
    rc = ArcXPORT_ClientRequest(s, XPORT_SEGMENT_QUERY, args);
  } else {
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      bool first = true;
      for (;;) {
        // A fresh record for each row lets the callback keep one while the query goes on.
        auto* seg = static_cast<ArcSegment*>(std::calloc(1, sizeof(ArcSegment)));
        if (seg == nullptr) {
          rc = ARCCS_MEMORY;
          break;
        }
        rc = first ? ArcDB_SegmentQuery(s, GroupOfCondition(sql), 0, 0, 0, nullptr, sql, seg)
                   : ArcDB_SegmentQueryNext(s, seg);
        first = false;
        if (rc != ARCCS_OKAY) {
          std::free(seg);
          break;
        }
        // A callback that returns 0 has taken the segment and must free it; any other answer has
        // it freed here.
        if (func == nullptr || func(s->pri_cb, seg) != 0) ArcCS_SegmentFree(seg);
      }
      // Reached after a failed allocation as well, so each successful ArcDB_Init gets its
      // ArcDB_Term.
      rc = ArcDB_Term(s, rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc);
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}
