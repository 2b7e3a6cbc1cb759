// Keeping a group's index in shape: the group maintenance expires documents, loads or
// segment tables by the group's expiry rule and then maintains its segment tables (table
// statistics, the drop of re-imported tables whose time is up, the export of due tables to
// the migration store); the segment import brings one exported table back.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arccs.h"
#include "arccs_docs.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcpriv.h"
#include "arcutil.h"
#include "arcxport_client.h"
#include "folders_internal.h"
#include "segment_impexp.h"
#include "server_flags.h"

namespace {

using vek::requests::IsLocal;

constexpr const char* kSite = "vekcs";
constexpr ArcOps kBetween = 0x400;
// A segment table name holds 18 characters.
constexpr size_t kTableNameMax = sizeof(ArcSegment{}.table_name) - 1;

ArcCS Commit(ArcServer* srvr, ArcCS rc, int line) { return ArcDB_Commit(srvr, rc, __FILE__, line); }

// A group right of the session: admin 0x14, else its entry with a bit of 0x6.
ArcCS MaintRight(ArcServer* srvr, ArcAgid agid) {
  if (vek::requests::Admin(srvr, 0x14)) return ARCCS_OKAY;
  ArcIdApplGroup id{};
  ArcCS rc = ArcDB_ApplGroupIdGetInfo(srvr, agid, vek::requests::SessionIds(srvr), 0, 0, &id);
  rc = Commit(srvr, rc, __LINE__);
  std::free(id.q_restrict);
  if (rc == ARCCS_NOT_EXIST) return ARCCS_PERMISSIONS;
  if (rc != ARCCS_OKAY) return rc;
  return (id.id_perms & 0x6) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

const ArcFieldFixedInfo* FirstField(const ArcApplGroup* g, uint32_t bit) {
  for (ArcIndex i = 0; g->flds != nullptr && i < g->flds_num; ++i) {
    if ((g->flds[i].mask & bit) != 0) return &g->flds[i];
  }
  return nullptr;
}

// The segment filter of the dates from day 1 to `cutoff` of the segment date field.
ArcDBSeg Between(ArcDateType cutoff) {
  ArcDBSeg f{};
  f.type = 'B';
  f.op = kBetween;
  f.val[0].b = 1;
  f.val[1].b = cutoff;
  return f;
}

struct SegList {
  ArcSegmentList* list = nullptr;
  SegList() = default;
  SegList(const SegList&) = delete;
  SegList& operator=(const SegList&) = delete;
  ~SegList() { ArcCS_SegListFree(list); }
};

// Document expiry: the rows older than the cutoff go from each available table; the
// unavailable ones are reported and make the result ARCCS_NOT_AVAILABLE.
ArcCS ExpireDocuments(ArcServer* srvr, ArcApplGroup* g, ArcDateType cutoff) {
  const ArcFieldFixedInfo* fld = FirstField(g, 0x10);
  if (fld == nullptr) return ARCCS_FAILED;
  const ArcDateType date = ArcDate_Convert(cutoff, 'D', static_cast<ArcDateQual>(fld->qual));
  ArcDBSeg filter = Between(date);
  SegList segs;
  ArcCS rc =
      ArcCS_SegListCreate(srvr, g->agid, 0, (fld->mask & 0x4) != 0 ? &filter : nullptr, &segs.list);
  if (rc != ARCCS_OKAY) return rc;
  uint32_t unavailable = 0;
  for (ArcIndex i = 0; rc == ARCCS_OKAY && i < segs.list->seg_num; ++i) {
    ArcSegment& seg = segs.list->segs[i];
    if ((seg.mask & 0x1) == 0) {
      ++unavailable;
      ArcCS_Msg(srvr, 147, 'S', g->name, 'I', g->agid, 'S', seg.table_name, 'S', kSite, 'I',
                __LINE__, 'V');
      continue;
    }
    uint32_t count = 0;
    rc = Commit(srvr, ArcDB_DocExpire(srvr, &seg, fld->db_name, date, &count), __LINE__);
    // The table's notes older than the cutoff go with its rows.
    if (rc == ARCCS_OKAY) {
      rc = Commit(srvr,
                  ArcDB_AnnDelete(srvr, g, 0, nullptr, nullptr, nullptr, seg.table_name, 0, date),
                  __LINE__);
      if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
    }
    if (count == 0) continue;
    ArcCS_Msg(srvr, 106, 'S', g->name, 'I', g->agid, 'I', static_cast<int32_t>(count), 'S', kSite,
              'I', __LINE__, 'V');
    if (rc != ARCCS_OKAY) break;
    seg.last_update = ArcDate_GetCurrent('Z');
    rc = Commit(srvr, ArcDB_SegmentUpdate(srvr, &seg, 0, 0, count), __LINE__);
    if (rc == ARCCS_OKAY) rc = ArcCSP_SegmentDelete(srvr, g, &seg, 0, 1, 1);
  }
  if (rc != ARCCS_OKAY) return rc;
  return unavailable != 0 ? ARCCS_NOT_AVAILABLE : ARCCS_OKAY;
}

// Load expiry: each load older than the cutoff is unloaded from the index and the nodes.
ArcCS ExpireLoads(ArcServer* srvr, ArcApplGroup* g, ArcDateType cutoff) {
  ArcStorageSet* set = nullptr;
  ArcCS rc = ARCCS_OKAY;
  if (g->sid != 0) {
    void* kept = srvr->pri_cb;
    srvr->pri_cb = srvr;
    rc = ArcCS_StorageSetGetInfo(srvr, g->sid, g->migr_srvr, ArcPRIV_SSetGetInfoFunc, &set);
    srvr->pri_cb = kept;
  }
  if (rc == ARCCS_OKAY) {
    ArcLoad load{};
    rc = ArcDB_LoadQuery(srvr, g->agid, cutoff, &load);
    while (rc == ARCCS_OKAY) {
      uint32_t rows = 0;
      rc = ArcCS_DocUnLoad(srvr, g, &load, &rows);
      if (rc == ARCCS_OKAY) rc = ArcCS_SMUnLoad(srvr, g, set, &load);
      if (rc != ARCCS_OKAY) break;
      ArcCS_Msg(srvr, 107, 'S', g->name, 'I', load.agid, 'N', static_cast<int>(load.pri_nid), 'N',
                static_cast<int>(load.sec_nid), 'S', load.name, 'B',
                static_cast<long long>(load.start), 'B', static_cast<long long>(load.stop), 'S',
                kSite, 'I', __LINE__, 'V');
      rc = ArcDB_LoadQueryNext(srvr, &load);
    }
    if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
  }
  vek::requests::CurServer(srvr).store(nullptr);
  ArcCS_StorageSetFree(set);
  return rc;
}

// Segment-table expiry: closed or idle tables wholly before the cutoff are dropped.
ArcCS ExpireSegments(ArcServer* srvr, ArcApplGroup* g, const ArcFieldFixedInfo& fld,
                     ArcDateType cutoff) {
  const ArcDateType date = ArcDate_Convert(cutoff, 'D', static_cast<ArcDateQual>(fld.qual));
  ArcDBSeg filter = Between(date);
  SegList segs;
  ArcCS rc = ArcCS_SegListCreate(srvr, g->agid, 0, &filter, &segs.list);
  if (rc != ARCCS_OKAY) return rc;
  const ArcDateType yesterday = ArcDate_DateAdd(ArcDate_GetCurrent('Z'), -1, 0, 0, 0, 0, 0, 'Z');
  for (ArcIndex i = 0; rc == ARCCS_OKAY && i < segs.list->seg_num; ++i) {
    ArcSegment& seg = segs.list->segs[i];
    if (seg.stop_date > date || (seg.closed_date == 0 && seg.last_update >= yesterday)) continue;
    rc = Commit(srvr, ArcCSP_SegmentDelete(srvr, g, &seg, 1, 0, 1), __LINE__);
    if (rc == ARCCS_OKAY) {
      ArcCS_Msg(srvr, 108, 'S', g->name, 'I', g->agid, 'S', seg.table_name, 'S', kSite, 'I',
                __LINE__, 'V');
    }
  }
  return rc;
}

// The export of one due table: its rows into a new file, the file to the migration store,
// the table marked exported. The file goes in every case.
ArcCS ExportSegment(ArcServer* srvr, ArcApplGroup* g, ArcSegment* seg) {
  // Made before the database fills it, so that no one else's file is filled.
  const std::string path = vek::requests::SegmentTempFile(g->agid_name, "seg_exp", true);
  if (path.empty()) {
    ArcCS_Msg(srvr, 169, 'S', "seg_exp", 'I', errno, 'S', kSite, 'I', __LINE__, 'V');
    return ARCCS_FAILED;
  }
  ArcUtilTimeVal t;
  ArcUTIL_StartTime(&t);
  ArcCS rc = Commit(srvr, ArcDB_SegmentImpExp(srvr, g, seg, path.c_str(), 0), __LINE__);
  const double secs = ArcUTIL_StopTime(&t);
  if (rc == ARCCS_OKAY) {
    ArcCS_Msg(srvr, 145, 'S', g->name, 'I', g->agid, 'S', seg->table_name, 'D', secs, 'S', kSite,
              'I', __LINE__, 'V');
    rc = ArcCSIMPEXP_SegmentExport(srvr, g, seg->table_name, path.c_str());
    if (rc == ARCCS_OKAY) {
      seg->mask = (seg->mask & ~ArcSegMask{0x1}) | 0x2;
      rc = Commit(srvr, ArcDB_SegmentUpdate(srvr, seg, 0, 0, 0), __LINE__);
    }
  }
  ::unlink(path.c_str());
  return rc;
}

}  // namespace

ArcCS ArcCSP_ApplGroupDBMaint(ArcServer* srvr, ArcApplGroup* appl_grp, ArcApplGroupMaintMask mask,
                              ArcDateType date) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  if ((mask & 0xE) == 0) return ARCCS_OKAY;
  ArcApplGroup* g = appl_grp;
  SegList segs;
  ArcCS rc = ArcCS_SegListCreate(srvr, g->agid, 0, nullptr, &segs.list);
  if (rc != ARCCS_OKAY) return rc;
  for (ArcIndex i = 0; rc == ARCCS_OKAY && i < segs.list->seg_num; ++i) {
    ArcSegment& seg = segs.list->segs[i];
    // The day counts are added as signed 64-bit values: no sum wraps into the past.
    if ((mask & 0x4) != 0 && (seg.mask & 0x3) == 0x3 && seg.reimported_date != 0 &&
        seg.reimported_date + int64_t{g->reimport_exp_date} <= date) {
      seg.mask &= ~ArcSegMask{0x1};
      seg.reimported_date = 0;
      rc = Commit(srvr, ArcDB_SegmentMaint(srvr, g, &seg, 0x4), __LINE__);
      if (rc == ARCCS_OKAY) {
        ArcCS_Msg(srvr, 144, 'S', g->name, 'I', g->agid, 'S', seg.table_name, 'S', kSite, 'I',
                  __LINE__, 'V');
      }
      continue;
    }
    if ((mask & 0x2) != 0 && (seg.mask & 0x1) != 0 && seg.last_update > seg.last_stats) {
      seg.last_stats = ArcDate_GetCurrent('Z');
      ArcUtilTimeVal t;
      ArcUTIL_StartTime(&t);
      rc = Commit(srvr, ArcDB_SegmentMaint(srvr, g, &seg, 0x2), __LINE__);
      const double secs = ArcUTIL_StopTime(&t);
      if (rc == ARCCS_OKAY) {
        ArcCS_Msg(srvr, 143, 'S', g->name, 'I', g->agid, 'S', seg.table_name, 'I',
                  static_cast<int32_t>(mask), 'D', secs, 'S', kSite, 'I', __LINE__, 'V');
      }
    }
    // The export runs whatever the statistics step gave; its code is then the segment's.
    if ((mask & 0x8) != 0 && g->mgrt_date != 0 && (seg.mask & 0x3) == 0x1 && seg.closed_date != 0 &&
        seg.closed_date + int64_t{g->mgrt_date} <= date) {
      rc = ExportSegment(srvr, g, &seg);
    }
  }
  return rc;
}

ArcCS ArcCS_ApplGroupMaint(ArcServer* srvr, ArcApplGroup* appl_grp, ArcApplGroupMaintMask mask,
                           ArcDateType date) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.ApplGroupMaint = {appl_grp, mask, date};
    return ArcCS_Shutdown(srvr, ArcXPORT_ClientRequest(srvr, XPORT_APPL_GROUP_MAINT, args));
  }
  rc = ArcDB_Init(srvr);
  if (rc != ARCCS_OKAY) return ArcCS_Shutdown(srvr, rc);
  ArcApplGroup* g = appl_grp;
  rc = MaintRight(srvr, g->agid);
  bool table_part = rc == ARCCS_OKAY;
  if (rc == ARCCS_OKAY && (mask & 0x1) != 0 && g->exp_date != 0) {
    // Signed 64-bit: a day count larger than the date gives a cutoff before day 1, never one
    // that wraps to the far future (which would expire everything).
    ArcDateType cutoff = date - int64_t{g->exp_date};
    if (cutoff <= 0) cutoff = 1;
    switch (g->exp_type) {
      case 'A':
        rc = ExpireDocuments(srvr, g, cutoff);
        table_part = rc == ARCCS_OKAY;
        break;
      case 'L':
        rc = ExpireLoads(srvr, g, cutoff);
        table_part = rc == ARCCS_OKAY;
        break;
      case 'M':
        break;
      case 'S':
        if (const ArcFieldFixedInfo* fld = FirstField(g, 0x4); fld != nullptr) {
          rc = ExpireSegments(srvr, g, *fld, cutoff);
          table_part = rc == ARCCS_OKAY;
        }
        break;
      default:
        rc = ARCCS_FAILED;
        table_part = false;
        break;
    }
  }
  if (table_part) rc = ArcCSP_ApplGroupDBMaint(srvr, g, mask, date);
  rc = ArcDB_Term(srvr, rc);
  return ArcCS_Shutdown(srvr, rc);
}

ArcCS ArcCS_SegmentImport(ArcServer* srvr, ArcApplGroup* appl_grp, const char* table_name) {
  if (srvr == nullptr || appl_grp == nullptr || table_name == nullptr) return ARCCS_LOGIC_ERROR;
  ArcCS rc = ArcCS_Startup(srvr);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(srvr)) {
    ArcXPortClientArgs args;
    args.parms.SegmentImport = {appl_grp, const_cast<char*>(table_name)};
    return ArcCS_Shutdown(srvr, ArcXPORT_ClientRequest(srvr, XPORT_SEGMENT_IMPORT, args));
  }
  ArcApplGroup* g = appl_grp;
  if ((g->id_info.id_perms & 0x6) == 0) return ArcCS_Shutdown(srvr, ARCCS_PERMISSIONS);
  rc = ArcDB_Init(srvr);
  if (rc != ARCCS_OKAY) return ArcCS_Shutdown(srvr, rc);
  SegList segs;
  // A longer name would find the table of its first 18 characters and fetch another's
  // pieces: such a name names no segment.
  const bool fits = std::strlen(table_name) <= kTableNameMax;
  if (fits) {
    ArcDBSeg filter{};
    std::memcpy(filter.table_name, table_name, std::strlen(table_name));
    rc = ArcCS_SegListCreate(srvr, g->agid, 0, &filter, &segs.list);
  }
  if (rc == ARCCS_OKAY) {
    ArcSegment* seg = nullptr;
    if (!fits || segs.list->seg_num == 0) {
      rc = ARCCS_NOT_EXIST;
    } else if (segs.list->seg_num > 1) {
      rc = ARCCS_LOGIC_ERROR;
    } else if ((segs.list->segs[0].mask & 0x1) != 0) {
      rc = ARCCS_EXISTS;
    } else {
      seg = &segs.list->segs[0];
    }
    if (seg != nullptr) {
      seg->reimported_date = ArcDate_GetCurrent('D');
      seg->last_stats = ArcDate_GetCurrent('Z');
      seg->mask |= 0x1;
      const std::string path = vek::requests::SegmentTempFile(g->agid_name, "seg_imp", false);
      rc = path.empty() ? ARCCS_FAILED
                        : ArcCSIMPEXP_SegmentImport(srvr, g, table_name, path.c_str());
      // The import made the file (and removed it when it failed): only then is it ours.
      if (rc == ARCCS_OKAY) {
        ArcUtilTimeVal t;
        ArcUTIL_StartTime(&t);
        rc = Commit(srvr, ArcDB_SegmentImpExp(srvr, g, seg, path.c_str(), 1), __LINE__);
        const double secs = ArcUTIL_StopTime(&t);
        if (rc == ARCCS_OKAY) {
          ArcCS_Msg(srvr, 146, 'S', g->name, 'I', g->agid, 'S', seg->table_name, 'D', secs, 'S',
                    kSite, 'I', __LINE__, 'V');
        }
        ::unlink(path.c_str());
      }
    }
    if (rc != ARCCS_OKAY) {
      ArcCS_Msg(srvr, 149, 'S', g->name, 'I', g->agid, 'S', table_name, 'I', rc, 'S', kSite, 'I',
                __LINE__, 'V');
    }
  }
  rc = ArcDB_Term(srvr, rc);
  return ArcCS_Shutdown(srvr, rc);
}
