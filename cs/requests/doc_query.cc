// The document query: the rows of one application group that match a search, handed one by
// one to the caller. On a local server this adds what the server side owns: the SQL query
// exit, query logging, the choice of segment tables by date, the document exit, the
// annotation search, each row's storage location and the text search on the object servers.
#include <strings.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arccsx.h"
#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcpriv.h"
#include "arcxport_client.h"
#include "doc_internal.h"
#include "folders_internal.h"
#include "server_flags.h"

namespace {

using vek::requests::IsLocal;

// The local database's work is committed every so many rows.
constexpr uint32_t kCommitRows = 25;
// Rows searched per object-server call: one at a time for a client, so that its first hits
// come soon; a hundred on the serving side.
constexpr size_t kClientBatch = 1;
constexpr size_t kServingBatch = 100;

// The value of condition bound `v` by the condition's field type.
int64_t Bound(const ArcDBSeg& seg, const ArcField& v) {
  // The members hold the value in different widths, so the bound has to be read from the one its
  // type fills.
  switch (seg.type) {
    case 'N':
      return v.n;
    case 'I':
      return v.i;
    default:
      return v.b;
  }
}

// The date shortcut: a group whose last document date lies outside the condition's range has
// nothing to find there.
bool OutsideDates(const ArcApplGroup* g, const ArcDBSeg* seg) {
  // A last date of 0, a missing condition or a lower bound of 0 or less gives no ground for
  // skipping, and the query runs. With a last date of 100 and a range of 120 to 150, 100 is below
  // 120 and nothing is searched.
  if (g->last_doc_date == 0 || seg == nullptr) return false;
  const int64_t lo = Bound(*seg, seg->val[0]);
  const int64_t hi = Bound(*seg, seg->val[1]);
  if (lo <= 0) return false;
  return g->last_doc_date < lo || g->last_doc_date > hi;
}

// Collapses every run of white space outside quoted literals to its first byte, in place.
void mod_sql(char* sql) {
  // The text `a   =  'x  y'` becomes `a = 'x  y'`. A doubled quote inside a literal reads as two
  // literals side by side, so the spaces in both halves are kept.
  if (sql == nullptr) return;
  char* p = sql;
  while (*p != '\0') {
    if (*p == '\'') {
      char* end = std::strchr(p + 1, '\'');
      if (end == nullptr) return;  // an unterminated literal ends the walk
      p = end + 1;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(*p)) != 0) {
      char* q = p + 1;
      while (*q != '\0' && std::isspace(static_cast<unsigned char>(*q)) != 0) ++q;
      // The two areas overlap, which memmove allows, and the extra byte carries the terminator
      // along.
      if (q - p > 1) std::memmove(p + 1, q, std::strlen(q) + 1);
    }
    ++p;
  }
}

// Documents waiting for the text search, one node per primary storage node.
struct NodeList {
  // `docs` and `found` run in step: found[i] is the answer for docs[i], and the index serves as
  // the document's id during the search. The list owns its documents; an entry set to null has
  // passed to the caller.
  ArcNid nid;
  std::vector<ArcDoc*> docs;
  std::vector<uint8_t> found;
};

// The state of one node's search, which both callbacks reach through the server's pri_cb.
// `cur_doc` is the next document to hand out, and the two `prev_` members let the group and
// application be sent when they change instead of with each row.
struct SearchInfo {
  ArcApplGroup* appl_grp;
  ArcApplGroup* prev_appl_grp;
  NodeList* node;
  ArcIndex appl_fld;
  size_t cur_doc;
  const ArcAppl* prev_appl;
  size_t num_found;
};

// `cnt` counts all the row's notes and `found` those that match, so one pass answers both whether
// there are notes and whether any fits.
struct AnnSearchState {
  size_t cnt;
  size_t found;
  const ArcAnnSearch* ann_search;
};

}  // namespace

namespace {

// The row's application: by the value of the group's application-identifier field when the
// group has one and more than one application.
ArcAppl* FindAppl(const ArcApplGroup* g, ArcIndex appl_fld, const ArcDoc* doc) {
  if (g->appl_num == 0 || g->appls == nullptr) return nullptr;
  // An `appl_fld` equal to flds_num means the group has no identifier field, so the first
  // application serves for the row.
  if (appl_fld == g->flds_num || g->appl_num <= 1) return &g->appls[0];
  if (doc->flds == nullptr) return nullptr;
  const ArcField& v = doc->flds[appl_fld];
  // The value is turned to text because aliases are compared as strings, and the match must be
  // exact. An integer 42 matches the alias 42, and a decimal 1.5 matches 1.500000e+00.
  char text[64] = "";
  const char* value = text;
  switch (g->flds[appl_fld].type) {
    case 'B':
      std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v.b));
      break;
    case 'D':
      std::snprintf(text, sizeof text, "%e", v.d);
      break;
    case 'I':
      std::snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(v.i));
      break;
    case 'N':
      std::snprintf(text, sizeof text, "%hd", static_cast<short>(v.n));
      break;
    case 'S':
      value = v.str != nullptr ? v.str : "";
      break;
    default:
      return nullptr;  // no text is made for other types
  }
  for (ArcIndex i = 0; i < g->appl_num; ++i) {
    if (g->appls[i].alias.str != nullptr && std::strcmp(g->appls[i].alias.str, value) == 0)
      return &g->appls[i];
  }
  return nullptr;
}

// Colour and text must both match when both are asked for. The text may be in a note of type bit
// 0x4 or in the user id, in upper or lower case; with neither condition set, each note matches.
int AnnFunc(void* pri, ArcAnn* ann) {
  auto* st = static_cast<AnnSearchState*>(pri);
  ++st->cnt;
  const ArcAnnSearch* as = st->ann_search;
  bool match = true;
  if (as->search_color != 0 && ann->reserved[0] != as->color) match = false;
  if (match && as->text != nullptr) {
    const bool in_text =
        (ann->type & 0x4) != 0 && ann->text_buf != nullptr && strcasestr(ann->text_buf, as->text);
    match = in_text || strcasestr(ann->userid, as->text) != nullptr;
  }
  if (match) ++st->found;
  return 1;
}

ArcCS CheckAnnSearch(ArcServer* s, ArcApplGroup* g, ArcDoc* doc, const ArcAnnSearch* as) {
  AnnSearchState st{0, 0, as};
  // ArcCS_AnnQuery hands pri_cb to AnnFunc, so the pointer is borrowed for the call. It must be
  // put back before anything else, because the query passes the same pointer to its caller's row
  // function.
  void* saved = s->pri_cb;
  s->pri_cb = &st;
  const ArcCS rc = ArcCS_AnnQuery(s, g->agid, g->migr_srvr, doc->handle, AnnFunc);
  s->pri_cb = saved;
  if (rc != ARCCS_OKAY) return rc;
  // Having counted the notes, the flag is now known, which spares CheckDocInfo a second lookup for
  // the same row.
  if (doc->handle != nullptr) doc->handle->annot = st.cnt > 0 ? 'Y' : 'N';
  return st.found == 0 ? ARCCS_NOT_EXIST : ARCCS_OKAY;
}

ArcCS CheckDocInfo(ArcServer* s, ArcApplGroup* g, ArcStorageSet* sset, ArcIndex appl_fld,
                   ArcSearchType search_type, ArcAnnType ann_type, ArcDoc* doc) {
  ArcCS rc = ARCCS_OKAY;
  ArcDocHandle* h = doc->handle;
  // A flag of Y or N already answers the question, so the lookup is made for other values.
  if (ann_type == 'Y' && h != nullptr && h->annot != 'Y' && h->annot != 'N')
    rc = ArcCS_AnnQuery(s, g->agid, g->migr_srvr, h, nullptr);
  // The location stays 0 when it is not asked for, when no application fits or when the storage
  // query fails; none of these costs the caller the row.
  doc->location = 0;
  if (rc == ARCCS_OKAY && (search_type & 0x10) != 0 && h != nullptr) {
    const ArcAppl* appl = FindAppl(g, appl_fld, doc);
    if (appl != nullptr && appl->doc_type != 'N') {
      ArcDocLocation loc = 0;
      if (ArcCS_SMQuery(s, g, sset, 0x13, h->pri_nid, h->sec_nid, doc, h->name, h->off, h->len,
                        &loc, nullptr) == ARCCS_OKAY)
        doc->location = loc;
    }
  }
  return rc;
}

void FreeNodes(ArcApplGroup* g, std::vector<NodeList>& nodes) {
  for (NodeList& n : nodes) {
    // SearchNodes sets the entry of a delivered document to null, so a row the caller has kept is
    // not freed here.
    for (ArcDoc* d : n.docs) ArcCS_DocFree(g, d);
  }
  nodes.clear();
}

}  // namespace

namespace {

// The documents of the node, one at a time, for the object server's text search.
int ArcCSP_DocSearchFunc(void* pri, ArcApplGroup** appl_grp, ArcAppl** appl, ArcDoc** doc,
                         int32_t* id) {
  // The return value is 0 in every case; the end of the documents shows in `doc` staying null.
  auto* si = static_cast<SearchInfo*>(pri);
  *appl_grp = nullptr;
  *appl = nullptr;
  *doc = nullptr;
  *id = 0;
  while (si->cur_doc < si->node->docs.size()) {
    // The position goes out as the id and comes back to ArcCSP_DocSearchFoundFunc. Skipped
    // documents use up their number, so ids can have gaps.
    const size_t i = si->cur_doc++;
    ArcDoc* d = si->node->docs[i];
    ArcAppl* a = FindAppl(si->appl_grp, si->appl_fld, d);
    if (a == nullptr ||
        (a->doc_type != 'A' && a->doc_type != 'L' && a->doc_type != 'S' && a->doc_type != 'R'))
      continue;  // a kind of document the searcher cannot read
    *appl = a == si->prev_appl ? nullptr : a;
    // Rows with applications A, A and B send A, null and B. The group goes out with the first
    // document and is null after that.
    si->prev_appl = a;
    *appl_grp = si->prev_appl_grp;
    si->prev_appl_grp = nullptr;
    *doc = d;
    *id = static_cast<int32_t>(i);
    return 0;
  }
  return 0;
}

int ArcCSP_DocSearchFoundFunc(void* pri, int32_t id, int32_t found) {
  auto* si = static_cast<SearchInfo*>(pri);
  // An id outside the list is ignored, which keeps the write within `found`. `num_found` rises
  // with each accepted report, hit or not, so it is an upper limit on the rows to deliver.
  if (id >= 0 && static_cast<size_t>(id) < si->node->found.size()) {
    si->node->found[static_cast<size_t>(id)] = found != 0 ? 1 : 0;
    ++si->num_found;
  }
  return 0;
}

}  // namespace

namespace vek::requests {
// The callback is private to its source file, so other code cannot compare against it directly and
// asks here.
bool IsQuerySearchFunc(ArcDocSearchFunc func) { return func == ArcCSP_DocSearchFunc; }
}  // namespace vek::requests

namespace {

// Runs the text search for every node waiting and delivers the rows found; the list is empty
// afterwards whatever the result.
ArcCS SearchNodes(ArcServer* s, ArcApplGroup* g, ArcTextSearch* ts, ArcStorageSet* sset,
                  ArcSearchType search_type, ArcAnnType ann_type, ArcIndex appl_fld,
                  ArcCSDocQueryFunc func, std::vector<NodeList>& nodes) {
  ArcCS rc = ARCCS_OKAY;
  for (NodeList& n : nodes) {
    if (n.docs.empty()) continue;
    SearchInfo si{g, g, &n, appl_fld, 0, nullptr, 0};
    ArcStorageNode* pri = nullptr;
    ArcStorageNode* sec = nullptr;
    // The documents of a node share their primary node id, so the first one's handle is used to
    // look it up.
    const ArcDocHandle* h = n.docs[0]->handle;
    rc = ArcCS_StorageSetGetNodes(s, sset, h->pri_nid, h->sec_nid, 0, &pri, &sec);
    if (rc == ARCCS_NOT_EXIST) {
      rc = ARCCS_OKAY;  // a node outside the set: its rows are dropped
      continue;
    }
    if (rc != ARCCS_OKAY) break;
    ArcSMMask mask = 1;
    ArcServer* obj = ArcCSP_GetServer(s, pri, sec, &mask);
    if (obj == nullptr) obj = s;
    // `obj` may be the same server as `s`, whose pri_cb belongs to the caller. It is restored
    // before the rows are delivered with it.
    void* saved = obj->pri_cb;
    obj->pri_cb = &si;
    rc = ArcCS_DocBulkSearch(obj, ts, ArcCSP_DocSearchFunc, ArcCSP_DocSearchFoundFunc);
    obj->pri_cb = saved;
    if (rc != ARCCS_OKAY) break;
    size_t delivered = 0;
    // Delivery stops once as many hits have gone out as there were reports, without walking the
    // rest.
    for (size_t i = 0; i < n.docs.size() && delivered < si.num_found; ++i) {
      if (n.found[i] == 0) continue;
      ++delivered;
      rc = CheckDocInfo(s, g, sset, appl_fld, search_type, ann_type, n.docs[i]);
      if (rc != ARCCS_OKAY) break;
      if (func(s->pri_cb, n.docs[i]) == 0) n.docs[i] = nullptr;  // the caller keeps it
    }
    if (rc != ARCCS_OKAY) break;
  }
  FreeNodes(g, nodes);
  return rc;
}

// Runs the query on the local database. The exit may first replace the SQL and the restriction,
// then tables are chosen and each row passes the document exit and the note search. Rows without a
// text search go straight to `func`; with one they collect in `nodes` until a batch is searched.
ArcCS LocalQuery(ArcServer* s, ArcApplGroup* g, char* sql, ArcDBSeg* seg, ArcTextSearch* ts,
                 ArcAnnSearch* as, ArcSearchType search_type, ArcAnnType ann_type,
                 size_t alloc_bytes, ArcCSDocQueryFunc func) {
  const bool by_db = alloc_bytes == ARCCS_DOC_ALLOC_BY_DB;
  const uint32_t extra = by_db ? 0 : static_cast<uint32_t>(alloc_bytes);
  const bool sql_exit = (s->con_info.flags2 & SRVR_FLAGS2_SQL_EXIT) != 0;
  // The exit's restriction is put into the group for the length of the query. The old pointer must
  // go back at the end, as the replacement is freed there.
  char* const kept_restrict = g->id_info.q_restrict;
  char* out_sql = nullptr;
  char* out_sql_r = nullptr;
  ArcStorageSet* sset = nullptr;
  ArcCS rc = ARCCS_OKAY;

  if (sql_exit) {
    int32_t access = 0;
    rc = ArcCSX_PermissionExit(s, nullptr, g, nullptr, sql, kept_restrict, &out_sql, &out_sql_r,
                               &access);
    if (rc == ARCCS_OKAY && out_sql != nullptr) sql = out_sql;
    if (rc == ARCCS_OKAY && out_sql_r != nullptr) g->id_info.q_restrict = out_sql_r;
  }
  if (rc == ARCCS_OKAY && (g->log & 0x1) != 0) {
    mod_sql(sql);
    const char* first = ts != nullptr && ts->str != nullptr ? ts->str : "";
    const int32_t color = as != nullptr && as->search_color != 0 ? as->color : -1;
    const char* text = as != nullptr && as->text != nullptr ? as->text : "";
    const char* r = g->id_info.q_restrict != nullptr ? g->id_info.q_restrict : "";
    rc = ArcCS_Msg(s, 48, 'S', g->name, 'I', g->agid, 'S', sql != nullptr ? sql : "", 'S', r, 'S',
                   first, 'I', color, 'S', text, 'S', "vekcs", 'I', __LINE__, 'V');
  }
  // The storage set is fetched when locations or a text search will need it. pri_cb is lent to the
  // callback for that call and then given back.
  if (rc == ARCCS_OKAY && g->sid != 0 && ((search_type & 0x10) != 0 || ts != nullptr)) {
    void* saved = s->pri_cb;
    s->pri_cb = s;
    rc = ArcCS_StorageSetGetInfo(s, g->sid, g->migr_srvr, ArcPRIV_SSetGetInfoFunc, &sset);
    s->pri_cb = saved;
  }
  std::vector<NodeList> nodes;
  size_t unavailable = 0;
  const ArcIndex appl_fld = [&] {
    for (ArcIndex i = 0; g->flds != nullptr && i < g->flds_num; ++i) {
      if ((g->flds[i].mask & 0x8) != 0) return i;
    }
    return g->flds_num;
  }();
  if (rc == ARCCS_OKAY) rc = ArcDB_Init(s);
  if (rc == ARCCS_OKAY) {
    const size_t batch =
        (s->con_info.flags1 & SRVR_FLAGS_SERVER_MODE) != 0 ? kServingBatch : kClientBatch;
    // Groups of this kind carry the note flag in their rows, which ArcCS_DocAdd starts at N, so no
    // lookup per row is wanted.
    if (ann_type == 'Y' && g->ann_type == 'Y') ann_type = 'N';
    ArcSegmentList* seg_list = nullptr;
    rc = ArcCS_SegListCreate(s, g->agid, 0, seg, &seg_list);
    if (rc == ARCCS_OKAY) {
      for (ArcIndex i = 0; i < seg_list->seg_num && rc == ARCCS_OKAY; ++i) {
        // Each unreadable table is reported by name. If there are others, the query goes on with
        // those and the result tells of the gap at the end.
        if ((seg_list->segs[i].mask & 0x1) != 0) continue;
        ++unavailable;
        rc = ArcCS_Msg(s, 147, 'S', g->name, 'I', g->agid, 'S', seg_list->segs[i].table_name, 'S',
                       "vekcs", 'I', __LINE__, 'V');
      }
      if (rc == ARCCS_OKAY && seg_list->seg_num > 0 && unavailable == seg_list->seg_num)
        rc = ARCCS_NOT_AVAILABLE;
      ArcDoc* doc = nullptr;
      if (rc == ARCCS_OKAY && !by_db)
        rc = ArcCS_DocAllocate(g, &doc, extra, ARC_DOC_ALLOC_METHOD_CREATE);
      if (rc == ARCCS_OKAY) rc = ArcDB_DocQuery(s, g, seg_list, sql, &doc);
      size_t waiting = 0;
      // Each turn deals with the row already in `doc` and then fetches the next. The fetch ends
      // the loop by returning ARCCS_NOT_EXIST, which is turned into the real result below.
      for (uint32_t count = 0; rc == ARCCS_OKAY; ++count) {
        // Commits fall before rows 26, 51 and so on; the test for 0 avoids one before the first
        // row.
        if (count > 0 && count % kCommitRows == 0) {
          rc = ArcDB_Commit(s, rc, __FILE__, __LINE__);
          if (rc != ARCCS_OKAY) break;
        }
        bool hidden = false;
        if ((s->con_info.flags2 & SRVR_FLAGS2_DOC_EXIT) != 0) {
          // Access starts as granted, so an exit that does not set it leaves the row visible.
          int32_t access = 1;
          rc = ArcCSX_PermissionExit(s, nullptr, g, doc, nullptr, nullptr, nullptr, nullptr,
                                     &access);
          if (rc != ARCCS_OKAY) break;
          hidden = access == 0;
        }
        if (!hidden && as != nullptr) {
          rc = CheckAnnSearch(s, g, doc, as);
          if (rc == ARCCS_NOT_EXIST) {
            hidden = true;
            rc = ARCCS_OKAY;
          }
          if (rc != ARCCS_OKAY) break;
        }
        if (hidden) {
          if (alloc_bytes != 0) {
            ArcCS_DocFree(g, doc);
            doc = nullptr;
          }
        } else {
          if (ts != nullptr || (alloc_bytes != 0 && !by_db)) {
            rc = ArcCS_DocAllocate(g, &doc, extra, ARC_DOC_ALLOC_METHOD_MINIMIZE);
            if (rc != ARCCS_OKAY) break;
          }
          if (ts != nullptr) {
            NodeList* node = nullptr;
            for (NodeList& n : nodes) {
              if (n.nid == doc->handle->pri_nid) node = &n;
            }
            if (node == nullptr) {
              // Inserting moves the other elements, so the pointer is taken afresh from the front.
              nodes.insert(nodes.begin(), NodeList{doc->handle->pri_nid, {}, {}});
              node = &nodes.front();
            }
            node->docs.push_back(doc);
            node->found.push_back(0);
            // The node owns the document now. Clearing the pointer keeps the cleanup below from
            // freeing it a second time.
            doc = nullptr;
            // The count runs over all nodes together, so a batch of 100 may be spread over several
            // of them, and all are searched at once.
            if (++waiting >= batch) {
              waiting = 0;
              rc = SearchNodes(s, g, ts, sset, search_type, ann_type, appl_fld, func, nodes);
              if (rc != ARCCS_OKAY) break;
            }
          } else {
            rc = CheckDocInfo(s, g, sset, appl_fld, search_type, ann_type, doc);
            if (rc != ARCCS_OKAY) break;
            // A return of 0 means the caller has taken the row over; otherwise it still belongs to
            // the query.
            if (func(s->pri_cb, doc) == 0) {
              doc = nullptr;  // the caller keeps it
            } else if (alloc_bytes != 0) {
              ArcCS_DocFree(g, doc);
              doc = nullptr;
            }
          }
        }
        if (!by_db) {
          rc = ArcCS_DocAllocate(g, &doc, extra, ARC_DOC_ALLOC_METHOD_CREATE);
          if (rc != ARCCS_OKAY) break;
        }
        rc = ArcDB_DocQueryNext(s, g, &doc);
      }
      // Running out of rows is success unless tables were skipped. With a text search that report
      // is held back until the rows still waiting have been searched, as an error here would stop
      // that search.
      if (rc == ARCCS_NOT_EXIST)
        rc = unavailable > 0 && ts == nullptr ? ARCCS_NOT_AVAILABLE : ARCCS_OKAY;
      ArcCS_DocFree(g, doc);
      ArcCS_SegListFree(seg_list);
    }
    rc = ArcDB_Term(s, rc);
    if (ts != nullptr && rc == ARCCS_OKAY) {
      // The last, incomplete batch: of 250 waiting rows with a batch of 100, two batches were
      // searched in the loop and 50 are left for here.
      rc = SearchNodes(s, g, ts, sset, search_type, ann_type, appl_fld, func, nodes);
      if (rc == ARCCS_OKAY && unavailable > 0) rc = ARCCS_NOT_AVAILABLE;
    }
  }
  // After an error rows may still be waiting, and they are released here.
  FreeNodes(g, nodes);
  ArcCS_StorageSetFree(sset);
  if (sql_exit) {
    std::free(out_sql);
    std::free(out_sql_r);
    g->id_info.q_restrict = kept_restrict;
  }
  return rc;
}

}  // namespace

// Runs the query on a network server by request or here through LocalQuery. `func` is called for
// each row and takes it over by returning 0.
ArcCS ArcCS_DocQuery(ArcServer* srvr, ArcApplGroup* appl_grp, char* sql, ArcDBSeg* seg,
                     ArcTextSearch* text_search, ArcAnnSearch* ann_search,
                     ArcSearchType search_type, ArcAnnType ann_type, size_t alloc_bytes,
                     ArcCSDocQueryFunc func) {
  if (srvr == nullptr || appl_grp == nullptr || func == nullptr) return ARCCS_LOGIC_ERROR;
  ArcServer* s = vek::requests::On(srvr, appl_grp->migr_srvr);
  // The shortcut comes before startup, so a query it rules out contacts no server and succeeds
  // with no rows.
  if (OutsideDates(appl_grp, seg)) return ARCCS_OKAY;
  ArcCS rc = ArcCS_Startup(s);
  if (rc != ARCCS_OKAY) return rc;
  if (!IsLocal(s)) {
    ArcXPortClientArgs args;
    args.parms.DocQuery = {appl_grp, sql, seg, ann_type, text_search, search_type, ann_search};
    args.rows = func;
    // The by-database marker has no meaning as a size, so it is sent as 0 extra bytes.
    args.extra = alloc_bytes == ARCCS_DOC_ALLOC_BY_DB ? 0 : static_cast<uint32_t>(alloc_bytes);
    rc = ArcXPORT_ClientRequest(s, XPORT_DOC_QUERY2, args);
  } else {
    rc = LocalQuery(s, appl_grp, sql, seg, text_search, ann_search, search_type, ann_type,
                    alloc_bytes, func);
  }
  rc = ArcCS_Shutdown(s, rc);
  ArcCS_CancelClear(srvr);
  return rc;
}
