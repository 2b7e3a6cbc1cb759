// The requests that change a group's index: one document added (its data stored as or
// appended to an object, its row loaded on the library server), rows loaded into the
// group's segment tables, one row updated or deleted, and the rows of loads removed. Every
// change keeps the segment rows in step, takes the group's load lock while it writes rows,
// and writes the group's audit rows when its log bits ask for them.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "arccs.h"
#include "arccs_docs.h"
#include "arccssm.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "arcxport_client.h"
#include "folders_internal.h"
#include "server_flags.h"
#include "storage_internal.h"

namespace {

using vek::requests::IsLocal;
using vek::requests::On;

// These three bits are tested against the group's doc_perms on the local path alone; a request for
// a network server is forwarded without the test.
constexpr ArcDataPerms kAdd = 0x2;
constexpr ArcDataPerms kDelete = 0x4;
constexpr ArcDataPerms kUpdate = 0x8;
// A group with this name is flagged in the load lock calls, and ArcCSP_DocAdd may leave out its
// row after storing the data.
constexpr const char* kSystemLog = "System Log";

// The first segment date field, or null.
const ArcFieldFixedInfo* SegmentField(const ArcApplGroup* g, ArcIndex* at = nullptr) {
  // `at` is written on a match and left alone otherwise, so a caller's starting value stands when
  // the group has no such field. A null field array counts as no fields.
  for (ArcIndex i = 0; g->flds != nullptr && i < g->flds_num; ++i) {
    if ((g->flds[i].mask & ARC_FLD_SEGMENT) != 0) {
      if (at != nullptr) *at = i;
      return &g->flds[i];
    }
  }
  return nullptr;
}

// The field a full table's date range is read from: the first segment date field that
// conditions may name (mask 0x1 or 0x2), or null.
const ArcFieldFixedInfo* MinMaxField(const ArcApplGroup* g) {
  // This can pick a later field than SegmentField does, because a segment field that conditions
  // may not name is passed over.
  for (ArcIndex i = 0; g->flds != nullptr && i < g->flds_num; ++i) {
    if ((g->flds[i].mask & ARC_FLD_SEGMENT) != 0 &&
        (g->flds[i].mask & (ARC_FLD_QUERY1 | ARC_FLD_QUERY2)) != 0)
      return &g->flds[i];
  }
  return nullptr;
}

// The array wins when both are given. A list is walked to count it, and neither one gives 0.
uint32_t RowCount(const ArcDocList* list, const ArcDocArray* array) {
  if (array != nullptr) return array->docs_num;
  uint32_t n = 0;
  for (const ArcDocList* l = list; l != nullptr; l = l->next) ++n;
  return n;
}

// The rows of one pass into one table.
struct Pass {
  // ChooseTable fills these and LocalLoad acts on them. `stop` means no rows are left and nothing
  // more is to be done; `created` means the table has a name but must go through NewTable before
  // rows are loaded; `full` means this pass closes the table, so its date range is read back;
  // `rows` is the most that this pass may load.
  bool stop = false;
  bool created = false;
  bool full = false;
  uint32_t rows = 0;
};

// Decides where the next rows go, with the caller holding the group's load lock. Groups with
// db_seg 'M' fill shared tables up to a row limit, so one load may take several passes; the others
// get one table per load, named after it. The choice is left in `seg` and `p`; a new table is only
// named here, not yet registered.
ArcCS ChooseTable(ArcServer* s, ArcApplGroup* g, ArcSegment* seg, const ArcLoad* load,
                  uint32_t remaining, Pass* p) {
  if (g->db_seg == 'M') {
    // This is the normal end of an 'M' load: LocalLoad's own test on the total leaves these groups
    // out, so a finished load comes round once more and stops here.
    if (remaining == 0) {
      p->stop = true;
      return ARCCS_OKAY;
    }
    ArcCS rc = ARCCS_OKAY;
    // Groups with type bit 0x80 put all remaining rows into the current table, while for the
    // others ArcDB_SegmentLoad sets how many rows this pass may take.
    if ((g->type & 0x80) != 0) {
      rc = ArcDB_SegmentGetCurrent(s, g->agid, seg);
      p->rows = remaining;
    } else {
      rc = ArcDB_SegmentLoad(s, g->agid, remaining, &p->rows, seg);
    }
    // No table can take rows, so a new one is named from the group's next segment id. The limit
    // splits the load: with seg_rows 1000 and 2500 rows remaining, the pass takes 1000 and is
    // full. If the next passes also find no table, they take 1000 and then 500, the last one not
    // full. Exactly 1000 remaining is not marked full either, as the test is a strict less-than,
    // and seg_rows 0 means no limit.
    if (rc == ARCCS_NOT_EXIST) {
      int32_t id = 0;
      rc = ArcDB_GetNextAgSegId(s, g->agid, &id);
      if (rc != ARCCS_OKAY) return rc;
      std::snprintf(seg->table_name, sizeof seg->table_name, "%s%" PRId32, g->agid_name, id);
      p->created = true;
      p->full = g->seg_rows != 0 && g->seg_rows < remaining;
      p->rows = p->full ? g->seg_rows : remaining;
    } else if (rc != ARCCS_OKAY) {
      // A max_rows of 0 means the table has no limit and is not closed here.
      return rc;
    } else if (seg->max_rows != 0 && seg->ins_rows >= seg->max_rows) {
      p->full = true;
    }
    // The table choice is committed by itself, before NewTable or the row load begins.
    return ArcDB_Commit(s, ARCCS_OKAY, __FILE__, __LINE__);
  }
  // The caller's segment starts without a name, so the first pass works the name out and any later
  // pass keeps it. This branch does not look at `remaining`, so a load of no rows still gets its
  // table.
  if (seg->table_name[0] == '\0') {
    char name[sizeof seg->table_name];
    // The load name may fill its field without a terminator, hence the bounded length. A group
    // prefix ABC and a load name 12FAA give the table ABC12FAA; LocalUnLoad builds the same name
    // to find the table again.
    std::snprintf(name, sizeof name, "%s%.*s", g->agid_name,
                  static_cast<int>(strnlen(load->name, sizeof load->name)), load->name);
    // A further row over data already stored (an add naming a stored document) belongs to the
    // table its load made: that table takes the row, only a load's first row creates it.
    ArcSegment found{};
    const ArcCS rc = ArcDB_SegmentQuery(s, g->agid, 0, 0, 0, name, nullptr, &found);
    if (rc == ARCCS_OKAY) {
      *seg = found;
    } else if (rc == ARCCS_NOT_EXIST) {
      // The name must be in `seg` before NewTable runs, since NewTable registers the segment under
      // whatever name it finds there.
      std::memcpy(seg->table_name, name, sizeof name);
      p->created = true;
    } else {
      // Any other error ends the pass before a table is made, because a failed lookup does not
      // show that the table is missing.
      return rc;
    }
  } else if (remaining == 0) {
    p->stop = true;
    return ARCCS_OKAY;
  }
  p->rows = remaining;
  return ARCCS_OKAY;
}

// Registers the table that ChooseTable named and commits it before any row is loaded. It takes a
// second lock, with a different last argument, inside the load lock that LocalLoad already holds,
// and gives it back on success and failure alike.
ArcCS NewTable(ArcServer* s, ArcApplGroup* g, ArcSegment* seg, uint32_t rows) {
  ArcCSL_Lock(1, g->agid, 0, 1);
  seg->agid = g->agid;
  // The first load sets both ends of the range.
  seg->start_date = std::numeric_limits<ArcDateType>::max();
  // A stop date of 1 gives way to any later load date when LocalLoad takes the maximum.
  seg->stop_date = 1;
  seg->post_date = seg->last_update = ArcDate_GetCurrent('Z');
  seg->closed_date = seg->reimported_date = seg->last_backup = seg->last_stats = 0;
  // The document query reads tables that have bit 0x1 and reports the rest as unavailable. Bit
  // 0x2, which bars deletes, updates and unloads, starts out clear.
  seg->mask = 1;
  // An 'M' table counts its planned rows from the start, so LocalLoad adds none afterwards. Other
  // tables start at 0 and are raised by the number really loaded.
  seg->ins_rows = g->db_seg == 'M' ? rows : 0;
  seg->upd_rows = seg->del_rows = seg->mod_rows = 0;
  seg->max_rows = g->seg_rows;
  ArcCS rc = ArcDB_SegmentAdd(s, g, seg);
  // The commit is given the result of the add, and what it returns is the result of the whole
  // step.
  rc = ArcDB_Commit(s, rc, __FILE__, __LINE__);
  ArcCSL_Lock(0, g->agid, 0, 1);
  return rc;
}

// Loads the rows in passes until none are left. `total` is both the progress count and the offset
// of the next row in the list or array, so it has to move on by exactly what each pass loaded.
ArcCS LocalLoad(ArcServer* s, ArcApplGroup* g, ArcDocList* list, ArcDocArray* array,
                ArcSegment* seg, ArcLoad* load, uint32_t* total_out) {
  ArcCS rc = ArcDB_Init(s);
  if (rc != ARCCS_OKAY) return rc;
  const uint32_t count = RowCount(list, array);
  const bool system_log = std::strcmp(g->name, kSystemLog) == 0;
  const ArcFieldFixedInfo* seg_fld = MinMaxField(g);
  uint32_t total = 0;
  for (;;) {
    // The lock covers one pass, not the whole load, so other work on the group can come in between
    // passes. Errors below fall through to the matching unlock instead of returning; an early
    // return here would leave the group locked.
    ArcCSL_Lock(1, g->agid, system_log, 0);
    Pass p;
    rc = ChooseTable(s, g, seg, load, count - total, &p);
    // The table must be registered before ArcDB_DocLoad puts rows into it.
    if (rc == ARCCS_OKAY && !p.stop && p.created) rc = NewTable(s, g, seg, p.rows);
    uint32_t loaded = 0;
    if (rc == ARCCS_OKAY && !p.stop) {
      rc = ArcDB_DocLoad(s, g, seg, list, array, total, p.rows, &loaded);
      // Rows loaded before an error are counted too, so the caller learns how far a failed load
      // got.
      total += loaded;
    }
    if (rc == ARCCS_OKAY && !p.stop) {
      seg->last_update = ArcDate_GetCurrent('Z');
      // The range grows to take in the load. A new table and a load dated 100 to 200 give 100 and
      // 200; a later load dated 50 to 150 widens that to 50 and 200.
      seg->start_date = std::min(seg->start_date, load->start);
      seg->stop_date = std::max(seg->stop_date, load->stop);
      // A full table takes no more rows, so its range is read from the rows themselves and its
      // closed date is worked out from the end of that range. Without a field that conditions may
      // name, the range gathered so far stays and no closed date is set here.
      if (p.full && seg_fld != nullptr) {
        rc = ArcDB_SegmentMinMax(s, seg, seg_fld->db_name);
        seg->closed_date =
            ArcDate_Convert(seg->stop_date, static_cast<ArcDateQual>(seg_fld->qual), 'D');
      }
      // Groups with type bit 0x80 have their segment row written when the table is full and not on
      // every pass.
      if (rc == ARCCS_OKAY && ((g->type & 0x80) == 0 || p.full)) {
        // Passing 0 for 'M' avoids counting rows twice: a new table for 500 rows already has
        // ins_rows 500, while a table made for one load has 0 and gets the 500 here.
        rc = ArcDB_SegmentUpdate(s, seg, g->db_seg == 'M' ? 0 : loaded, 0, 0);
        rc = ArcDB_Commit(s, rc, __FILE__, __LINE__);
      }
    }
    ArcCSL_Lock(0, g->agid, system_log, 0);
    // A pass that loads nothing would repeat itself for ever.
    if (rc != ARCCS_OKAY || p.stop || loaded == 0) break;
    // Groups other than 'M' are done once every row is in. An 'M' load goes round again and lets
    // ChooseTable see that nothing remains.
    if (g->db_seg != 'M' && total >= count) break;
  }
  // Each call may have succeeded and rows still be left over. If 7 of 10 rows went in and the next
  // pass loaded none, the load fails and the count handed back is 7.
  if (rc == ARCCS_OKAY && total < count) rc = ARCCS_FAILED;
  *total_out = total;
  // From a successful ArcDB_Init on, each path ends here, so the database work is closed with the
  // final result.
  return ArcDB_Term(s, rc);
}

template <size_t N>
void Append(char (&out)[N], size_t& at, const char* text) {
  const size_t n = std::strlen(text);
  if (at + n + 1 > N) return;
  std::memcpy(out + at, text, n + 1);
  at += n;
}

}  // namespace

// Writes the values of the fields the group marks for logging as one comma-separated line, for the
// audit messages. `str` must have room for 512 bytes; it becomes an empty string when the group,
// the document or its fields are missing.
void ArcCSP_LogFields(const ArcApplGroup* appl_grp, const ArcDoc* doc, char* str) {
  if (str == nullptr) return;
  str[0] = '\0';
  if (appl_grp == nullptr || doc == nullptr || doc->flds == nullptr) return;
  std::string out;
  // The length is tested before a field is added, so one that starts at 254 bytes still goes in.
  // With a string of 255 bytes that makes 254 + 1 + 257 = 512, which the last step cuts to 511 and
  // a terminator.
  for (ArcIndex i = 0; i < appl_grp->flds_num && out.size() <= 254; ++i) {
    // An unmarked field leaves no gap in the line, so a value's place does not tell its field
    // number.
    if ((appl_grp->flds[i].mask & 0x20) == 0) continue;
    const ArcField& v = doc->flds[i];
    char text[300] = "";
    switch (appl_grp->flds[i].type) {
      case 'B':
        std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v.b));
        break;
      case 'D':
        std::snprintf(text, sizeof text, "%.2f", v.d);
        break;
      case 'I':
        std::snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(v.i));
        break;
      case 'N':
        std::snprintf(text, sizeof text, "%hd", static_cast<short>(v.n));
        break;
      case 'S':
        // A null string is logged as an empty pair of quotes, and a long one is cut at 255 bytes.
        std::snprintf(text, sizeof text, "'%.*s'", 255, v.str != nullptr ? v.str : "");
        break;
      default:
        break;
    }
    // The comma depends on earlier text, not on the field's number. The values 12 and AB give
    // 12,'AB', and a field of unlisted type between them gives 12,,'AB'.
    if (!out.empty()) out += ",";
    out += text;
  }
  // The caller's area holds 512 bytes.
  std::snprintf(str, 512, "%s", out.c_str());
}

// Loads a list or an array of rows, on a network server by request or here through LocalLoad.
// `seg` may come in zeroed, in which case the table is chosen or made on the way. Once startup has
// succeeded, `rows` receives the count even if the load fails; the earlier returns leave it
// untouched.
ArcCS ArcCS_DocLoad(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDocList* doc_list,
                    ArcDocArray* doc_array, ArcSegment* seg, ArcLoad* load, uint32_t* rows) {
  if (srvr == nullptr || appl_grp == nullptr || seg == nullptr || load == nullptr)
    return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  uint32_t total = 0;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.DocLoad = {appl_grp, doc_list, doc_array, seg, load, RowCount(doc_list, doc_array)};
    args.count = &total;
    // The array and the list travel as different requests, and the server's row count comes back
    // through args.count.
    rc = ArcXPORT_ClientRequest(s, doc_array != nullptr ? XPORT_DOC_LOAD1 : XPORT_DOC_LOAD, args);
  } else if ((appl_grp->id_info.doc_perms & kAdd) == 0) {
    rc = ARCCS_PERMISSIONS;
  } else {
    rc = LocalLoad(s, appl_grp, doc_list, doc_array, seg, load, &total);
    // Two messages share this place. A single document added through ArcCSP_DocAdd gets message 84
    // with its field values if log bit 0x100 is set; everything else gets message 69 with a row
    // count. With just bit 0x80 set, a single add is therefore logged as a load of one row.
    if (rc == ARCCS_OKAY && total > 0 && (appl_grp->log & (0x80 | 0x100)) != 0) {
      const ArcDoc* one = doc_list != nullptr ? &doc_list->doc : nullptr;
      if ((s->con_info.flags2 & SRVR_FLAGS2_SINGLE_DOC_LOAD) != 0 && total == 1 &&
          (appl_grp->log & 0x100) != 0 && one != nullptr) {
        char flds[512];
        ArcCSP_LogFields(appl_grp, one, flds);
        ArcCS_HandleMsg(s, 84, one->handle, 'D', nullptr, 'S', appl_grp->name, 'I', appl_grp->agid,
                        'S', flds, 'S', "vekcs", 'I', __LINE__, 'V');
      } else {
        ArcCS_Msg(s, 69, 'S', appl_grp->name, 'I', appl_grp->agid, 'I', static_cast<int32_t>(total),
                  'S', "vekcs", 'I', __LINE__, 'V');
      }
    }
  }
  if (rows != nullptr) *rows = total;
  rc = ArcCS_Shutdown(s, rc);
  // The cancel state is cleared on the server the caller passed, which need not be the one that
  // did the work.
  ArcCS_CancelClear(srvr);
  return rc;
}

// Does up to two things: with `func` it stores the data and fills in the handle, and with `flds`
// it loads a row that points at the handle. ArcCS_DocAdd relies on this split when data and row
// belong on different servers.
ArcCS ArcCSP_DocAdd(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                    ArcStorageNode* snode_sec, ArcField* flds, ArcDocHandle* hndl,
                    ArcDateType seg_date, ArcCompressType comp_type, ArcCompressType new_comp_type,
                    ArcCSDataSupplyFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  // A System Log store adding its document: messages raised meanwhile are the add's own.
  const ArcConnectFlags1 saved = vek::requests::LoadFlags1(s);
  // An add nested inside another System Log add finds SYSLOG_DOC_ADD already set and leaves the
  // flags alone, so the outer call is the one that restores them.
  const bool in_syslog =
      (saved & SRVR_FLAGS_SYSLOG_WRITE) != 0 && (saved & SRVR_FLAGS_SYSLOG_DOC_ADD) == 0;
  if (in_syslog) {
    vek::requests::ClearFlags1(s, SRVR_FLAGS_SYSLOG_WRITE);
    vek::requests::SetFlags1(s, SRVR_FLAGS_SYSLOG_DOC_ADD);
  }
  ArcCS rc = ArcCS_Startup(s);
  if (rc == ARCCS_OKAY) {
    // On a network server both halves travel in one request. Without fields no document is sent,
    // which asks for storage alone.
    if (!IsLocal(s)) {
      ArcDocList one{};
      one.doc.flds = flds;
      one.doc.handle = hndl;
      ArcXPortClientArgs args;
      args.parms.DocAdd.doc = 1;
      args.parms.DocAdd.u.Header = {appl_grp,  flds != nullptr ? &one : nullptr,
                                    snode_pri, snode_sec,
                                    hndl,      seg_date,
                                    comp_type, new_comp_type,
                                    0};
      args.source = func;
      rc = ArcXPORT_ClientRequest(s, XPORT_DOC_ADD2, args);
    } else {
      bool stored = false;
      if (func != nullptr) {
        // Appending to an open object is tried first, and ARCCS_NOT_EXIST leads to a new object.
        // Any other error is kept and no row is written.
        rc = ArcCSSM_ObjectAppend(s, appl_grp, snode_pri, snode_sec, hndl, seg_date, comp_type,
                                  new_comp_type, func);
        if (rc == ARCCS_OKAY && (appl_grp->log & 0x20) != 0) {
          // Only an object still in the cache takes appended data.
          vek::requests::ArcStorageLog slog{};
          // The node is looked up just to name it in the message, after the data has been stored.
          vek::requests::NodeLog(s, snode_pri, snode_sec, 0x1, &slog);
          ArcCS_Msg(s, 66, 'S', appl_grp->name, 'I', appl_grp->agid, 'S', slog.name, 'N', slog.nid,
                    'S', slog.srvr_name, 'S', hndl->name, 'I', static_cast<int32_t>(hndl->comp_off),
                    'I', static_cast<int32_t>(hndl->comp_len), 'S', "vekcs", 'I', __LINE__, 'V');
        } else if (rc == ARCCS_NOT_EXIST) {
          // No open object: a new one under a new load id.
          rc = ArcCS_GetLoadId(ArcCS_GetLibraryServer(s), appl_grp->agid, hndl);
          uint32_t bytes = 0;
          if (rc == ARCCS_OKAY)
            rc = ArcCSP_SMStore(s, appl_grp, snode_pri, snode_sec, 15, hndl->name, comp_type,
                                new_comp_type, seg_date, &bytes, func);
          if (rc == ARCCS_OKAY) {
            // The new object holds this one document, so its data begins at offset 0 and its
            // stored length is that of the whole object. The row loaded below copies its place
            // from these fields.
            hndl->off = hndl->len = hndl->comp_off = 0;
            hndl->comp_len = bytes;
            hndl->comp_type = new_comp_type;
            hndl->pri_nid = snode_pri != nullptr ? snode_pri->nid : 0;
            hndl->sec_nid = snode_sec != nullptr ? snode_sec->nid : 0;
          }
        }
        stored = rc == ARCCS_OKAY;
        // A supplier that could not read its data whole cancels the request: no row may point
        // at the cut-short object.
        if (stored && (vek::requests::LoadFlags1(s) & SRVR_FLAGS_CANCEL) != 0) rc = ARCCS_CANCEL;
      }
      // The entry's data is kept but gets no row when the server is told to stop such entries.
      // This applies to data stored by this very call; a row asked for without data is still
      // written.
      const bool skip = stored && std::strcmp(appl_grp->name, kSystemLog) == 0 &&
                        (s->con_info.flags2 & SRVR_FLAGS_STOP_SYSLOG_ENTRY) != 0;
      if (rc == ARCCS_OKAY && flds != nullptr && !skip) {
        ArcDocList one{};
        one.doc.flds = flds;
        one.doc.handle = hndl;
        // A load of one row is made up so that the ordinary load path can be used.
        ArcLoad load{};
        load.agid = appl_grp->agid;
        load.pri_nid = hndl->pri_nid;
        load.sec_nid = hndl->sec_nid;
        // The load takes the object's name, which is how ChooseTable finds the table already made
        // for that object and adds the row to it.
        std::memcpy(load.name, hndl->name, sizeof load.name);
        ArcIndex at = 0;
        // With a single row, the start and the end of the load's range are the same value, read
        // from the member that fits the field's type.
        if (const ArcFieldFixedInfo* f = SegmentField(appl_grp, &at); f != nullptr) {
          load.start = load.stop = f->type == 'I'   ? flds[at].i
                                   : f->type == 'N' ? flds[at].n
                                                    : flds[at].b;
        }
        load.exp_date = seg_date;
        ArcSegment seg{};
        const ArcConnectFlags2 f2 = s->con_info.flags2;
        // This flag tells ArcCS_DocLoad to log the row as an added document. The whole flag word
        // is put back afterwards, so a flag that was already set stays set.
        s->con_info.flags2 |= SRVR_FLAGS2_SINGLE_DOC_LOAD;
        rc = ArcCS_DocLoad(s, appl_grp, &one, nullptr, &seg, &load, nullptr);
        s->con_info.flags2 = f2;
      }
    }
    rc = ArcCS_Shutdown(s, rc);
  }
  if (in_syslog)
    vek::requests::RestoreFlags1(s, SRVR_FLAGS_SYSLOG_WRITE | SRVR_FLAGS_SYSLOG_DOC_ADD, saved);
  ArcCS_CancelClear(srvr);
  return rc;
}

// Adds one document. With `func` the data is stored first; without it, `hndl` must name a document
// already stored and just the row is added.
ArcCS ArcCS_DocAdd(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageSet* sset, ArcField* flds,
                   ArcDocHandle* hndl, ArcCompressType comp_type, ArcCompressType new_comp_type,
                   ArcCSDataSupplyFunc func) {
  if (srvr == nullptr || appl_grp == nullptr) return ARCCS_LOGIC_ERROR;
  ArcDocHandle own{};
  ArcDocHandle* h = hndl != nullptr ? hndl : &own;
  if (hndl != nullptr && func != nullptr) {
    // The handle is about to be overwritten, so its extra_info is released first. It must
    // therefore be null or come from malloc. Without `func` the handle is input and is left as it
    // is.
    std::free(hndl->extra_info);
    *hndl = ArcDocHandle{};
  }
  h->annot = appl_grp->ann_type == 'Y' ? 'N' : 'U';
  // The current date stands when the group has no segment field or the caller gives no fields.
  ArcDateType seg_date = ArcDate_GetCurrent('D');
  ArcIndex at = 0;
  if (const ArcFieldFixedInfo* f = SegmentField(appl_grp, &at); f != nullptr && flds != nullptr) {
    const ArcDateType v = f->type == 'I' ? flds[at].i : flds[at].n;
    seg_date = ArcDate_Convert(v, static_cast<ArcDateQual>(f->qual), 'D');
  }
  // Such a group takes its rows by load only.
  if (appl_grp->db_seg == 'S' || appl_grp->exp_type == 'L') return ARCCS_FAILED;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  ArcCS rc = ARCCS_OKAY;
  // `obj` is where the data goes and `s` is where the row goes. If they are the same, one call
  // does both; otherwise the first call gets no fields and the second no supplier.
  ArcServer* obj = s;
  if (func != nullptr) {
    ArcStorageNode* pri = nullptr;
    ArcStorageNode* sec = nullptr;
    // The nodes are looked up for new data alone; a document already stored carries its node ids
    // in the handle.
    rc = ArcCS_StorageSetGetNodes(s, sset, 0, -1, 1, &pri, &sec);
    if (rc != ARCCS_OKAY) return rc;
    ArcSMMask mask = 1;
    obj = ArcCSP_GetServer(s, pri, sec, &mask);
    if (obj == nullptr) obj = s;
    rc = ArcCSP_DocAdd(obj, appl_grp, pri, sec, obj == s ? flds : nullptr, h, seg_date, comp_type,
                       new_comp_type, func);
  }
  // The row goes in after the data, using the handle the first call filled in, so a failed store
  // leaves no row pointing at nothing.
  if (rc == ARCCS_OKAY && (func == nullptr || obj != s)) {
    rc = ArcCSP_DocAdd(s, appl_grp, nullptr, nullptr, flds, h, seg_date, comp_type, new_comp_type,
                       nullptr);
  }
  ArcCS_CancelClear(srvr);
  return rc;
}

namespace {

// The one segment of the row's table, checked for a delete or an update.
ArcCS RowSegment(ArcServer* s, ArcApplGroup* g, const ArcDoc* doc, ArcSegment* out) {
  // The table name is the sole condition, and exactly one segment must answer to it. None gives
  // ARCCS_NOT_EXIST and more than one gives ARCCS_FAILED, since the row's counts could then be
  // charged to the wrong table.
  ArcDBSeg cond{};
  std::memcpy(cond.table_name, doc->table_name, sizeof cond.table_name);
  ArcSegmentList* list = nullptr;
  ArcCS rc = ArcCS_SegListCreate(s, g->agid, 0, &cond, &list);
  if (rc != ARCCS_OKAY) return rc;
  if (list->seg_num == 0) {
    rc = ARCCS_NOT_EXIST;
  } else if (list->seg_num > 1) {
    // Bit 0x2 marks a table that may not be changed now. The message names it, as the return code
    // by itself could not.
    rc = ARCCS_FAILED;
  } else if ((list->segs[0].mask & 0x2) != 0) {
    ArcCS_Msg(s, 147, 'S', g->name, 'I', g->agid, 'S', list->segs[0].table_name, 'S', "vekcs", 'I',
              __LINE__, 'V');
    rc = ARCCS_NOT_AVAILABLE;
  } else {
    *out = list->segs[0];
  }
  ArcCS_SegListFree(list);
  return rc;
}

// The common frame of delete and update. `net` sends the request to a network server, `work`
// changes the row and its segment counts between ArcDB_Init and ArcDB_Term, and `audit` writes the
// log message. The caller's `doc` must carry the table name of the row.
template <typename Net, typename Work, typename Audit>
ArcCS RowChange(ArcServer* srvr, ArcApplGroup* g, const ArcDoc* doc, ArcDataPerms right, Net net,
                Work work, Audit audit) {
  if (srvr == nullptr || g == nullptr || doc == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, g->migr_srvr);
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    rc = net(s);
  } else if ((g->id_info.doc_perms & right) == 0) {
    rc = ARCCS_PERMISSIONS;
  } else {
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY) {
      ArcSegment seg{};
      rc = RowSegment(s, g, doc, &seg);
      if (rc == ARCCS_OKAY) {
        // The stamp is set before `work`, because the segment update made there is what writes it.
        seg.last_update = ArcDate_GetCurrent('Z');
        rc = work(s, &seg);
      }
      rc = ArcDB_Term(s, rc);
      // The audit waits for ArcDB_Term to succeed, so a change that failed at the end is not
      // logged as done.
      if (rc == ARCCS_OKAY) audit(s);
    }
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

}  // namespace

ArcCS ArcCS_DocDelete(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* doc) {
  return RowChange(
      srvr, appl_grp, doc, kDelete,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        args.parms.DocDelete = {appl_grp, doc};
        return ArcXPORT_ClientRequest(s, XPORT_DOC_DELETE, args);
      },
      [&](ArcServer* s, ArcSegment* seg) {
        // The row goes first, then one deletion is added to the segment's counts, then the notes
        // go. Each step depends on the one before it succeeding.
        ArcCS rc = ArcDB_DocDelete(s, appl_grp, seg, doc);
        if (rc == ARCCS_OKAY) rc = ArcDB_SegmentUpdate(s, seg, 0, 0, 1);
        if (rc == ARCCS_OKAY) {
          rc = ArcDB_AnnDelete(s, appl_grp, 0, nullptr, doc, nullptr, nullptr, 0, 0);
          if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;  // a row without notes
        }
        return rc;
      },
      [&](ArcServer* s) {
        if ((appl_grp->log & 0x200) == 0) return;
        char flds[512];
        // The values come from the caller's document, which is still in memory although its row is
        // gone.
        ArcCSP_LogFields(appl_grp, doc, flds);
        ArcCS_HandleMsg(s, 62, doc->handle, 'D', nullptr, 'S', appl_grp->name, 'I', appl_grp->agid,
                        'S', flds, 'S', "vekcs", 'I', __LINE__, 'V');
      });
}

ArcCS ArcCS_DocUpdate(ArcServer* srvr, ArcApplGroup* appl_grp, ArcDoc* orig_doc, ArcDoc* upd_doc) {
  // RowChange tests the original document but does not know about this one.
  if (upd_doc == nullptr) return ARCCS_LOGIC_ERROR;
  return RowChange(
      srvr, appl_grp, orig_doc, kUpdate,
      [&](ArcServer* s) {
        ArcXPortClientArgs args;
        args.parms.DocUpdate = {appl_grp, orig_doc, upd_doc};
        return ArcXPORT_ClientRequest(s, XPORT_DOC_UPDATE, args);
      },
      [&](ArcServer* s, ArcSegment* seg) {
        // The database's update names the row by its group; the segment was checked above.
        ArcCS rc = ArcDB_DocUpdate(s, appl_grp, nullptr, orig_doc, upd_doc);
        // The middle count is for updated rows, so one update adds 1 there and leaves the inserted
        // and deleted counts alone.
        if (rc == ARCCS_OKAY) rc = ArcDB_SegmentUpdate(s, seg, 0, 1, 0);
        return rc;
      },
      [&](ArcServer* s) {
        if ((appl_grp->log & 0x10) == 0) return;
        char before[512];
        char after[512];
        ArcCSP_LogFields(appl_grp, orig_doc, before);
        ArcCSP_LogFields(appl_grp, upd_doc, after);
        ArcCS_HandleMsg(s, 63, orig_doc->handle, 'D', nullptr, 'S', appl_grp->name, 'I',
                        appl_grp->agid, 'S', before, 'S', after, 'S', "vekcs", 'I', __LINE__, 'V');
      });
}

namespace {

// Removes the rows of one or more loads, then their notes. With `ann_only` set the tables are left
// alone. Tables that cannot be changed are skipped and reported, so the rest is still worked
// through before the call returns ARCCS_NOT_AVAILABLE.
ArcCS LocalUnLoad(ArcServer* s, int32_t ann_only, ArcApplGroup* g, uint32_t num_loads,
                  ArcLoad* loads, uint32_t* removed) {
  ArcCS rc = ArcDB_Init(s);
  if (rc != ARCCS_OKAY) return rc;
  size_t unavailable = 0;
  uint32_t count = 0;
  if (ann_only == 0) {
    ArcDBSeg cond{};
    cond.type = 'B';
    cond.op = static_cast<ArcOps>(1024);
    if (g->db_seg == 'S') {
      std::snprintf(cond.table_name, sizeof cond.table_name, "%s%.*s", g->agid_name,
                    static_cast<int>(strnlen(loads[0].name, sizeof loads[0].name)), loads[0].name);
    } else {
      // One range covers all the loads: 10 to 20 and 40 to 50 search for tables from 10 to 50. A
      // table with dates in the gap is visited as well, but the unload calls are given the loads
      // themselves to choose rows by.
      cond.val[0].b = loads[0].start;
      cond.val[1].b = loads[0].stop;
      for (uint32_t i = 1; i < num_loads; ++i) {
        cond.val[0].b = std::min<ArcBigInt>(cond.val[0].b, loads[i].start);
        cond.val[1].b = std::max<ArcBigInt>(cond.val[1].b, loads[i].stop);
      }
    }
    ArcSegmentList* list = nullptr;
    rc = ArcCS_SegListCreate(s, g->agid, 0, &cond, &list);
    for (ArcIndex i = 0; rc == ARCCS_OKAY && i < list->seg_num; ++i) {
      ArcSegment* seg = &list->segs[i];
      if ((seg->mask & 0x2) != 0) {
        ++unavailable;
        ArcCS_Msg(s, 147, 'S', g->name, 'I', g->agid, 'S', seg->table_name, 'S', "vekcs", 'I',
                  __LINE__, 'V');
      } else if (g->db_seg == 'S') {
        rc = ArcCSP_SegmentDelete(s, g, seg, 1, 0, 1);
        // Here the table is the load, so it is dropped whole and the count comes from its totals:
        // 1000 rows inserted and 40 deleted earlier count as 960 removed.
        if (rc == ARCCS_OKAY) count += seg->ins_rows - seg->del_rows;
      } else {
        ArcCSL_Lock(1, g->agid, std::strcmp(g->name, kSystemLog) == 0, 0);
        uint32_t rows = 0;
        rc = num_loads > 1 ? ArcDB_DocUnLoadMulti(s, seg, num_loads, loads, &rows)
                           : ArcDB_DocUnLoad(s, seg, loads, &rows);
        // Rows can be gone even when the call reports an error, so the counts are brought up to
        // date regardless, and the first error is the one kept.
        if (rows > 0) {
          count += rows;
          seg->last_update = ArcDate_GetCurrent('Z');
          const ArcCS u = ArcDB_SegmentUpdate(s, seg, 0, 0, rows);
          if (rc == ARCCS_OKAY) rc = u;
        }
        ArcCSL_Lock(0, g->agid, std::strcmp(g->name, kSystemLog) == 0, 0);
      }
    }
    // Dropping tables waits until every load's rows are out of all of them. The result is ignored,
    // so a table that cannot be dropped does not fail the unload.
    for (ArcIndex i = 0; rc == ARCCS_OKAY && g->db_seg != 'S' && i < list->seg_num; ++i) {
      if ((list->segs[i].mask & 0x2) == 0) {
        // An emptied table goes too; the local archive keeps its tables.
        const ArcCS d = ArcCSP_SegmentDelete(s, g, &list->segs[i], 0, 1, 1);
        (void)d;
      }
    }
    ArcCS_SegListFree(list);
  }
  if (rc == ARCCS_OKAY && g->exp_type == 'L') rc = ArcDB_LoadDelete(s, num_loads, loads);
  if (rc == ARCCS_OKAY) {
    if (unavailable > 0) {
      rc = ARCCS_NOT_AVAILABLE;
    } else {
      // Notes are removed when no table was skipped, because rows left in a skipped table may
      // still have notes. Finding no notes is not an error.
      rc = ArcDB_AnnDelete(s, g, num_loads, loads, nullptr, nullptr, nullptr, 0, 0);
      if (rc == ARCCS_NOT_EXIST) rc = ARCCS_OKAY;
    }
  }
  rc = ArcDB_Term(s, rc);
  // A failed unload is logged too if it removed rows. The message carries the name and dates of
  // the first load with the count for all of them.
  if (rc == ARCCS_OKAY || count > 0) {
    char name[13] = "";
    std::memcpy(name, loads[0].name, sizeof loads[0].name);
    ArcCS_Msg(s, 67, 'S', g->name, 'I', g->agid, 'S', name, 'B', loads[0].start, 'B', loads[0].stop,
              'I', static_cast<int32_t>(count), 'S', "vekcs", 'I', __LINE__, 'V');
  }
  *removed = count;
  return rc;
}

}  // namespace

namespace {

// One load (request 58 on a network server) or several (request 151).
ArcCS UnLoad(ArcServer* srvr, int32_t ann_only, ArcApplGroup* appl_grp, uint32_t num_loads,
             ArcLoad* load_array, uint32_t* rows, bool multi) {
  // A list of no length names the one load it points to.
  if (multi && num_loads == 0) {
    multi = false;
    num_loads = 1;
  }
  if (srvr == nullptr || appl_grp == nullptr || load_array == nullptr || num_loads == 0)
    return ARCCS_LOGIC_ERROR;
  ArcServer* s = On(srvr, appl_grp->migr_srvr);
  // Cleared before startup, so a request that cannot start reports 0 rows.
  if (rows != nullptr) *rows = 0;
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  uint32_t removed = 0;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.count = &removed;
    if (multi) {
      args.parms.DocUnLoadMulti = {ann_only, appl_grp, static_cast<ArcIndex>(num_loads),
                                   load_array};
      rc = ArcXPORT_ClientRequest(s, XPORT_DOC_UNLOAD_MULTI, args);
    } else {
      args.parms.DocUnLoad = {appl_grp, load_array};
      rc = ArcXPORT_ClientRequest(s, XPORT_DOC_UNLOAD, args);
    }
  } else if ((appl_grp->id_info.doc_perms & kDelete) == 0) {
    rc = ARCCS_PERMISSIONS;
  } else {
    rc = LocalUnLoad(s, ann_only, appl_grp, num_loads, load_array, &removed);
  }
  if (rows != nullptr) *rows = removed;
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}

}  // namespace

ArcCS ArcCS_DocUnLoadMulti(ArcServer* srvr, int32_t ann_only, ArcApplGroup* appl_grp,
                           uint32_t num_loads, ArcLoad* load_array, uint32_t* rows) {
  return UnLoad(srvr, ann_only, appl_grp, num_loads, load_array, rows, true);
}

// Passing 0 for the notes-only switch means that the rows go as well as their notes.
ArcCS ArcCS_DocUnLoad(ArcServer* srvr, ArcApplGroup* appl_grp, ArcLoad* load, uint32_t* rows) {
  return UnLoad(srvr, 0, appl_grp, 1, load, rows, false);
}

void ArcCS_DocListFree(ArcApplGroup* appl_grp, ArcDocList* doc_list) {
  ArcXDR_FreeDocList(appl_grp, doc_list);
}

void ArcCS_DocArrayFree(ArcApplGroup* appl_grp, ArcDocArray* doc_array) {
  ArcXDR_FreeDocArray(appl_grp, doc_array);
}
