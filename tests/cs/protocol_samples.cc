/*
 * Builds sample records and whole request and response messages for the protocol tests, using
 * fixed or counted values so that results are repeatable. The Fill helpers set the fields of a
 * zeroed struct, and NewRecord picks a record kind, allocates it and fills it. BuildRequest and
 * BuildResponse initialise a message, then hand its parms area to a Filler, which walks the
 * entry's list of steps and writes each value at the step's offset. The Filler remembers the last
 * group it placed, and rows built by later steps take their field layout from it, so a group step
 * has to come before the rows that depend on it.
 */
#include "protocol_samples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arcrecs_rd.h"

namespace vek::protocol::testing {
namespace {

// Returns zeroed memory, so every field a helper leaves alone reads as zero or null, and list ends
// and absent parts need no explicit assignment. No constructor runs, which limits T to plain C
// structs. The memory comes from calloc and must be released with free, never delete.
template <typename T>
T* Alloc(size_t n = 1) {
  return static_cast<T*>(std::calloc(n, sizeof(T)));
}

// The array length is deduced from the argument, so passing a plain pointer fails to compile. Text
// longer than N - 1 characters is cut, and the result is always terminated.
template <size_t N>
void Put(char (&arr)[N], const char* text) {
  std::snprintf(arr, N, "%s", text);
}

// The copy is on the C heap, like the structs from Alloc, so one free-based cleanup can release
// both.
char* Dup(const char* text) { return strdup(text); }

// Field types by position in a sample group. 'T' must stay last: FillGroup reaches it only when it
// makes six fields, so a five-field group ends at 'N'. A new type here also needs a suitable case
// in FillRow, whose default stores a string pointer.
constexpr char kTypes[] = {'I', 'S', 'D', 'B', 'N', 'T'};

// The number n only varies the id: the application inside a group gets 40, the standalone one from
// NewRecord gets 41. The strings held by pointer are separate heap copies on each call, so no two
// applications share them.
void FillAppl(ArcAppl* a, int n) {
  a->aid = 40 + n;
  Put(a->name, "appl");
  Put(a->desc, "an application");
  a->alias.str = Dup("AL");
  a->doc_type = 'A';
  a->doc_comp_type = 'O';
  a->res_comp_type = 'O';
  a->idx_type = 'I';
  a->comp_obj_size = 100000;
  a->pid = 3;
  a->fixed_view = Dup("[VIEW]\nK=V\n");
  a->indexer = Dup("[INDEXER]\n");
  a->preprocessor = Dup("[PRE]\n");
  a->id_info.id = 7;
  a->id_info.view = Dup("[LV]\n");
  Put(a->upd_userid, "admin");
  a->upd_date = 1234;
}

// Fills a zeroed group with one field per entry of kTypes, plus one application. With text there
// are six fields, f0 to f5; without it, five. The count is also the index limit into kTypes, so it
// must not exceed that array's length.
void FillGroup(ArcApplGroup* g, bool with_text) {
  g->agid = 5001;
  Put(g->name, "group");
  Put(g->desc, "a group");
  Put(g->agid_name, "AAA");
  g->type = 1;
  g->db_seg = 'S';
  g->seg_rows = 1000;
  g->ann_type = 'Y';
  g->sid = 9;
  g->exp_type = 'S';
  g->exp_date = 365;
  g->mgrt_date = -1;
  g->obj_size = 10000;
  g->flds_num = with_text ? 6 : 5;
  g->flds = Alloc<ArcFieldFixedInfo>(g->flds_num);
  for (uint16_t i = 0; i < g->flds_num; ++i) {
    ArcFieldFixedInfo& f = g->flds[i];
    std::snprintf(f.db_name, sizeof f.db_name, "f%u", i);
    f.type = static_cast<ArcFieldType>(kTypes[i]);
    f.qual = 'B';
    f.mask = 0x1;
    // Only f1 is of type 'S', so it is the one field with string info and an alias. Its internal
    // and external arrays hold one entry each, matching alias_num of 1.
    if (f.type == 'S') {
      f.info.str.type = 'V';
      f.info.str.len = 10;
      f.info.str.s_case = 'M';
      f.info.str.dspl_len = 10;
      f.alias_num = 1;
      f.internal = Alloc<ArcField>();
      f.external = Alloc<ArcField>();
      f.internal[0].str = Dup("i");
      f.external[0].str = Dup("e");
    }
    Put(f.q_leading, " ");
  }
  g->appl_num = 1;
  g->appls = Alloc<ArcAppl>();
  FillAppl(&g->appls[0], 0);
  g->id_info.id = 11;
  g->id_info.doc_perms = 1;
  // The restriction names f0, the integer field that the loop above creates first.
  g->id_info.q_restrict = Dup("f0 > 0");
  Put(g->upd_userid, "admin");
  g->upd_date = 77;
  g->last_doc_date = 78;
  Put(g->migr_srvr_str, "migr");
}

// Fills one row whose values match the field types of g, in the same order. The row number n keeps
// rows apart: row 0 gets length 20, integer 100 and the text "value", while row 2 gets 22, 102 and
// "other".
void FillRow(ArcDoc* d, const ArcApplGroup* g, int n) {
  d->location = 2;
  Put(d->table_name, "SEG1");
  d->handle = Alloc<ArcDocHandle>();
  Put(d->handle->name, "1FAAA");
  d->handle->off = 10;
  d->handle->len = 20 + static_cast<uint32_t>(n);
  d->handle->annot = 'N';
  d->handle->comp_type = 'O';
  d->handle->rid = 4;
  d->handle->extra_info = Dup("extra");
  // Without a group there is no layout to follow, so the row keeps its handle and a null flds
  // pointer.
  if (g == nullptr) return;
  // At least one element is requested, because calloc with a count of zero may return null, and a
  // row with a group should have a non-null flds.
  d->flds = Alloc<ArcField>(g->flds_num > 0 ? g->flds_num : 1);
  for (uint16_t i = 0; i < g->flds_num; ++i) {
    switch (g->flds[i].type) {
      case 'I':
        d->flds[i].i = 100 + n;
        break;
      case 'N':
        d->flds[i].n = static_cast<int16_t>(-3 - n);
        break;
      case 'B':
        // 4294967298 is 2^32 + 2, so the value needs more than 32 bits. If it were cut to 32 bits,
        // row 0 would read back as 2.
        d->flds[i].b = 4294967298LL + n;
        break;
      case 'D':
        d->flds[i].d = 2.5 + n;
        break;
      // Covers 'S' and 'T', which both hold a heap string owned by the row.
      default:
        d->flds[i].str = Dup(n == 0 ? "value" : "other");
        break;
    }
  }
}

void FillUser(ArcUser* u) {
  u->uid = 21;
  Put(u->userid, "user1");
  Put(u->passwd, "pw1");
  Put(u->desc, "a user");
  Put(u->name, "Name");
  Put(u->phone, "555");
  Put(u->cover_page, "cover");
  u->pid = 2;
  u->admin = 0x3;
  u->last_pw_chng = 1000;
  u->time_out = 600;
  u->id_perms = 0x7;
  Put(u->email, "u@example.org");
  Put(u->upd_userid, "admin");
  u->upd_date = 55;
}

void FillPrinter(ArcPrinter* p) {
  p->pid = 12;
  Put(p->name, "prt");
  Put(p->desc, "a printer");
  Put(p->queue, "q1");
  p->type = 'P';
  Put(p->upd_userid, "admin");
  p->upd_date = 66;
}

// The node id is negative, so the sample also exercises a signed value.
void FillNode(ArcStorageNode* n) {
  n->nid = -2;
  Put(n->name, "node");
  Put(n->desc, "a node");
  Put(n->logon, "smuser");
  Put(n->passwd, "smpw");
  Put(n->hostname, "host");
  n->status = 1;
  n->sec_nid = 3;
  Put(n->upd_userid, "admin");
  n->upd_date = 88;
}

void FillBanner(ArcRDBanner* b) {
  b->ban_id = 3;
  Put(b->name, "banner");
  b->type = 'H';
  b->seq = 1;
  // Each byte holds its own index, so a shifted or reordered copy of the array shows up as a
  // mismatch.
  for (size_t i = 0; i < sizeof b->format; ++i) b->format[i] = static_cast<uint8_t>(i);
  Put(b->create_userid, "c");
  b->create_date = 1;
  Put(b->upd_userid, "u");
  b->upd_date = 2;
}

void FillReport(ArcRDReport* r) {
  r->rept_id = 4;
  Put(r->name, "report");
  r->must_match = 'Y';
  r->type = 'F';
  Put(r->query, "f0 = 1");
  r->fid = 8;
  Put(r->folder, "folder");
  r->agid = 5001;
  Put(r->applgroup, "group");
}

}  // namespace

ArcApplGroup* NewGroup(bool with_text) {
  auto* g = Alloc<ArcApplGroup>();
  FillGroup(g, with_text);
  return g;
}

// ArcXDR_Free releases what the group points to, and the struct itself is then freed separately.
// The order matters, because the first call still reads the struct.
void FreeGroup(ArcApplGroup* g) {
  ArcXDR_Free(ArcXDR_ArcApplGroup, g);
  std::free(g);
}

// Returns a new heap record owned by the caller, or null for kNone. The group matters only to the
// document kinds, which use it to lay out their row fields; the other kinds ignore it. The switch
// has no default, so compilers that check enum switches can point out a kind added without a
// sample.
void* NewRecord(Rec rec, const ArcApplGroup* group) {
  switch (rec) {
    case Rec::kNone:
      return nullptr;
    case Rec::kByte: {
      auto* b = Alloc<ArcByte>();
      *b = 'R';
      return b;
    }
    case Rec::kUser: {
      auto* u = Alloc<ArcUser>();
      FillUser(u);
      return u;
    }
    case Rec::kGroup: {
      auto* g = Alloc<ArcGroup>();
      g->gid = 31;
      g->id = 32;
      Put(g->name, "grp");
      Put(g->desc, "a group of users");
      Put(g->upd_userid, "admin");
      g->upd_date = 9;
      return g;
    }
    case Rec::kUsrGrpId: {
      auto* u = Alloc<ArcUsrGrpId>();
      u->id = 1;
      u->owner_id = 2;
      u->perms = 3;
      return u;
    }
    case Rec::kPrinter: {
      auto* p = Alloc<ArcPrinter>();
      FillPrinter(p);
      return p;
    }
    case Rec::kPrinterOptions: {
      auto* o = Alloc<ArcPrinterOptions>();
      o->id = 5;
      Put(o->name, "opts");
      o->type = 'P';
      o->buf = Dup("[PRINT]\nCOPIES=1\n");
      return o;
    }
    case Rec::kSystem: {
      auto* s = Alloc<ArcSystem>();
      s->passwd_exp = 90;
      s->passwd_min_len = 6;
      s->time_out = 3600;
      s->syslog_mask = 0x1F;
      s->sys_mask = 0x3;
      Put(s->upd_userid, "admin");
      s->upd_date = 17;
      return s;
    }
    case Rec::kSecId: {
      auto* s = Alloc<ArcSecId>();
      s->uid = 21;
      s->ids = Dup("21,31");
      s->admin = 1;
      s->last_used = 1000;
      return s;
    }
    case Rec::kMsgInfo: {
      auto* m = Alloc<ArcMsgInfo>();
      Put(m->userid, "user1");
      Put(m->acct_info, "acct");
      m->log_id = 99;
      return m;
    }
    case Rec::kOSInfo: {
      auto* o = Alloc<ArcOSInfo>();
      o->os = ARC_OS_LINUX_INTEL;
      o->cp = 819;
      return o;
    }
    case Rec::kServerVersion: {
      auto* v = Alloc<ArcServerVersion>();
      Put(v->version, "7.1.2");
      Put(v->os, "Linux");
      Put(v->db, "db");
      return v;
    }
    case Rec::kFolder: {
      auto* f = Alloc<ArcFolder>();
      f->fid = 8;
      Put(f->name, "folder");
      Put(f->desc, "a folder");
      f->search_type = 'A';
      f->id_info.id = 1;
      f->id_info.hits = 100;
      f->flds_num = 1;
      f->flds = Alloc<ArcFieldInfo>();
      Put(f->flds[0].name, "Amount");
      f->flds[0].type = 'I';
      f->flds[0].qual = 'B';
      f->flds[0].id_info.info.i.min = -5;
      f->flds[0].id_info.info.i.max = 5;
      f->flds[0].id_info.query_order = 1;
      f->flds[0].id_info.ops = 0x1;
      f->flds[0].id_info.def_op = 0x1;
      f->flds[0].id_info.def_value[0].i = 1;
      f->appl_grp_num = 1;
      f->appl_grps = Alloc<ArcApplGroup>();
      FillGroup(&f->appl_grps[0], false);
      // One map pointer leads to one map. The indexes that follow select the pointer, the map
      // behind it and the entry within the map; the two entries take the lowest and highest 16-bit
      // values.
      f->appl_flds = Alloc<ArcFolAgFld*>();
      f->appl_flds[0] = Alloc<ArcFolAgFld>();
      f->appl_flds[0][0][0] = 0;
      f->appl_flds[0][0][1] = 0xFFFF;
      Put(f->upd_userid, "admin");
      f->upd_date = 5;
      return f;
    }
    case Rec::kFolderPartial: {
      // The list form carries no fields, groups or maps.
      auto* f = Alloc<ArcFolder>();
      f->fid = 8;
      Put(f->name, "folder");
      Put(f->desc, "a folder");
      f->id_info.id = 1;
      f->id_info.hits = -1;
      Put(f->upd_userid, "admin");
      f->upd_date = 5;
      return f;
    }
    case Rec::kIdFolder: {
      auto* i = Alloc<ArcIdFolder>();
      i->id = 1;
      i->id_perms = 3;
      i->hits = 50;
      return i;
    }
    case Rec::kFolAgFld: {
      auto* m = Alloc<ArcFolAgFld>();
      (*m)[0] = 1;
      (*m)[1] = 2;
      return m;
    }
    case Rec::kApplGroup:
      return NewGroup();
    case Rec::kApplGroupList: {
      // A list of two nodes, each with a group of its own. The second node's next is null because
      // Alloc zeroes it, and that ends the list.
      auto* l = Alloc<ArcApplGroupList>();
      l->appl_grp = NewGroup();
      l->next = Alloc<ArcApplGroupList>();
      l->next->appl_grp = NewGroup();
      return l;
    }
    case Rec::kIdApplGroup: {
      auto* i = Alloc<ArcIdApplGroup>();
      i->id = 1;
      i->id_perms = 2;
      i->doc_perms = 1;
      i->q_restrict = Dup("f0 > 1");
      return i;
    }
    case Rec::kAppl: {
      auto* a = Alloc<ArcAppl>();
      FillAppl(a, 1);
      return a;
    }
    case Rec::kIdAppl: {
      auto* i = Alloc<ArcIdAppl>();
      i->id = 4;
      i->view = Dup("[LV]\n");
      return i;
    }
    case Rec::kStorageNode: {
      auto* n = Alloc<ArcStorageNode>();
      FillNode(n);
      return n;
    }
    case Rec::kStorageSet: {
      auto* s = Alloc<ArcStorageSet>();
      s->sid = 9;
      Put(s->name, "set");
      s->type = 'C';
      s->node_num = 1;
      s->nodes = Alloc<ArcStorageNode>();
      FillNode(&s->nodes[0]);
      return s;
    }
    case Rec::kDoc: {
      auto* d = Alloc<ArcDoc>();
      FillRow(d, group, 0);
      return d;
    }
    case Rec::kDocList: {
      auto* l = Alloc<ArcDocList>();
      // The row is embedded in the list node rather than pointed to, so it is filled in place. The
      // two nodes use row numbers 0 and 1 and therefore differ in value.
      FillRow(&l->doc, group, 0);
      l->next = Alloc<ArcDocList>();
      FillRow(&l->next->doc, group, 1);
      return l;
    }
    case Rec::kDocArray: {
      auto* a = Alloc<ArcDocArray>();
      a->docs_num = 3;
      a->docs_per = ARC_DOC_ARRAY_BLOCK;
      // Rows are reached through a table of block pointers. The table has a single entry here, and
      // all three rows lie side by side in that block.
      a->docs = Alloc<ArcDoc*>();
      a->docs[0] = Alloc<ArcDoc>(3);
      for (int i = 0; i < 3; ++i) FillRow(&a->docs[0][i], group, i);
      return a;
    }
    case Rec::kDocHandle: {
      auto* h = Alloc<ArcDocHandle>();
      Put(h->name, "2FAAA");
      h->len = 99;
      h->comp_type = 'O';
      h->pri_nid = 1;
      h->sec_nid = -1;
      h->extra_info = Dup("lob");
      return h;
    }
    case Rec::kResHandle: {
      auto* h = Alloc<ArcResHandle>();
      h->rid = 4;
      h->agid = 5001;
      h->comp_type = 'O';
      h->add_date = 12;
      return h;
    }
    case Rec::kSegment: {
      auto* s = Alloc<ArcSegment>();
      s->agid = 5001;
      Put(s->table_name, "SEG1");
      s->start_date = 1;
      s->stop_date = 2;
      s->ins_rows = 3;
      s->max_rows = 1000;
      return s;
    }
    case Rec::kDBSeg: {
      auto* s = Alloc<ArcDBSeg>();
      Put(s->table_name, "SEG1");
      s->type = 'I';
      s->op = 0x400;
      s->val[0].i = 1;
      s->val[1].i = 2;
      return s;
    }
    case Rec::kTextSearch: {
      auto* t = Alloc<ArcTextSearch>();
      t->appl_grp_fld = 1;
      t->str = Dup("find");
      t->next = Alloc<ArcTextSearch>();
      t->next->appl_grp_fld = 2;
      t->next->str = Dup("more");
      return t;
    }
    case Rec::kAnnSearch: {
      auto* a = Alloc<ArcAnnSearch>();
      a->search_color = 1;
      a->color = 3;
      a->text = Dup("note");
      return a;
    }
    case Rec::kAnn: {
      auto* a = Alloc<ArcAnn>();
      a->id = 1;
      Put(a->userid, "user1");
      a->type = 0x1;
      a->time_stamp = 1000;
      a->page = 2;
      a->text_buf = Dup("a note");
      a->image_buf_size = 3;
      // The image is three raw bytes with no terminator, so image_buf_size is the only record of
      // its length.
      a->image_buf = static_cast<char*>(std::malloc(3));
      std::memcpy(a->image_buf, "img", 3);
      Put(a->table_name, "SEG1");
      a->doc_exp_date = 5;
      return a;
    }
    case Rec::kNamedQuery: {
      auto* q = Alloc<ArcNamedQuery>();
      q->id = 0;
      q->fid = 8;
      Put(q->name, "saved");
      q->buf = Dup("[QUERY]\n");
      return q;
    }
    case Rec::kLoad: {
      auto* l = Alloc<ArcLoad>();
      l->agid = 5001;
      l->pri_nid = 1;
      Put(l->name, "1FAAA");
      l->start = 1;
      l->stop = 2;
      return l;
    }
    case Rec::kMsgField: {
      auto* m = Alloc<ArcMsgField>();
      m->type = 'S';
      m->str = Dup("insert");
      return m;
    }
    case Rec::kRDBanner: {
      auto* b = Alloc<ArcRDBanner>();
      FillBanner(b);
      return b;
    }
    case Rec::kRDReport: {
      auto* r = Alloc<ArcRDReport>();
      FillReport(r);
      return r;
    }
    case Rec::kRDSchedule: {
      auto* s = Alloc<ArcRDSchedule>();
      s->sched_id = 6;
      Put(s->name, "nightly");
      s->retry_if_not_ready = 'Y';
      s->sc_hour = 2;
      s->start_date = 10;
      s->repeat = ARCRD_REPEAT_DAILY;
      return s;
    }
    case Rec::kRDSystemOptions: {
      auto* o = Alloc<ArcRDSystemOptions>();
      o->run_state = 'R';
      o->interval = 60;
      Put(o->smtp, "mail");
      Put(o->from, "rd@example.org");
      return o;
    }
    case Rec::kRDBundle: {
      auto* b = Alloc<ArcRDBundle>();
      b->bund_id = 7;
      Put(b->name, "bundle");
      b->format = ARCRD_BUNDLE_FORMAT_PDF;
      Put(b->bundle_lang, "en");
      b->num_banners = 1;
      b->banners = Alloc<ArcRDBanner>();
      FillBanner(b->banners);
      b->num_reports = 1;
      b->reports = Alloc<ArcRDReport>();
      FillReport(b->reports);
      return b;
    }
    case Rec::kRDDist: {
      auto* d = Alloc<ArcRDDist>();
      d->dist_id = 8;
      d->bund_id = 7;
      d->sched_id = 6;
      Put(d->name, "dist");
      d->num_recip_ids = 1;
      d->recip_ids = Alloc<ArcRDRecipient>();
      d->recip_ids[0].recip_id = 21;
      d->recip_ids[0].state = 'A';
      return d;
    }
    case Rec::kRDLoadInfo: {
      auto* l = Alloc<ArcRDLoadInfo>();
      l->agid = 5001;
      l->load_date = 3;
      Put(l->load_id, "5001-1");
      return l;
    }
    case Rec::kRDSchedInfo: {
      auto* s = Alloc<ArcRDSchedInfo>();
      s->dist_id = 8;
      s->sched_id = 6;
      s->execution_time = 4;
      return s;
    }
    case Rec::kRDRecipInfo: {
      auto* r = Alloc<ArcRDRecipInfo>();
      // The user and printer are built by recursion. Neither kind looks at the group, so null is
      // passed.
      r->user = static_cast<ArcUser*>(NewRecord(Rec::kUser, nullptr));
      r->printer = static_cast<ArcPrinter*>(NewRecord(Rec::kPrinter, nullptr));
      return r;
    }
    case Rec::kCount:
      break;
  }
  // Reached for kCount or a value outside the enum. The test is marked as failed but keeps
  // running, and the caller receives null.
  ADD_FAILURE() << "no sample of record kind " << static_cast<int>(rec);
  return nullptr;
}

// Turns a set of level bits into the two connection flag words. Levels 2114 and 2208 go to flags1
// and the later ones to flags2, so 2208 combined with 2210 sets one bit in each. Both words are
// cleared first, so their previous content is lost and a levels value of 0 gives no flags.
void FlagsFor(uint32_t levels, ArcConnectFlags1* flags1, ArcConnectFlags2* flags2) {
  *flags1 = 0;
  *flags2 = 0;
  if (levels & ARCXDR_LEVEL_2114) *flags1 |= SRVR_FLAGS_VERSION_2114;
  if (levels & ARCXDR_LEVEL_2208) *flags1 |= SRVR_FLAGS_VERSION_2208;
  if (levels & ARCXDR_LEVEL_2209) *flags2 |= SRVR_FLAGS2_VERSION_2209;
  if (levels & ARCXDR_LEVEL_2210) *flags2 |= SRVR_FLAGS2_VERSION_2210;
  if (levels & ARCXDR_LEVEL_2219) *flags2 |= SRVR_FLAGS2_VERSION_2219;
  if (levels & ARCXDR_LEVEL_7100) *flags2 |= SRVR_FLAGS2_VERSION_7100;
  if (levels & ARCXDR_LEVEL_7110) *flags2 |= SRVR_FLAGS2_VERSION_7110;
  if (levels & ARCXDR_LEVEL_7112) *flags2 |= SRVR_FLAGS2_VERSION_7112;
}

ArcServer* NewServer(uint32_t levels) {
  auto* s = Alloc<ArcServer>();
  FlagsFor(levels, &s->con_info.flags1, &s->con_info.flags2);
  s->clnt_flags = 0;
  s->os_clnt.os = ARC_OS_LINUX_INTEL;
  s->os_clnt.cp = 819;
  Put(s->msg_info.userid, "user1");
  Put(s->msg_info.acct_info, "acct");
  s->msg_info.log_id = 42;
  // The security record is a separate allocation that the server refers to by pointer.
  s->sec_id = static_cast<ArcSecId*>(NewRecord(Rec::kSecId, nullptr));
  // The id bytes count up from 0xA0, so each position has a recognisable value.
  for (size_t i = 0; i < sizeof s->srvr_id; ++i) s->srvr_id[i] = static_cast<uint8_t>(0xA0 + i);
  return s;
}

// Runs the steps in order against one base address. Steps with nested lists call back into this
// function, and depth_ is raised and lowered around the loop so that it returns to its earlier
// value after each nested list.
void Filler::Fill(unsigned char* base, std::span<const Step> steps) {
  ++depth_;
  for (const Step& s : steps) One(base, s);
  --depth_;
}

// Writes the value for one step. Both off and off2 count from base, not from each other. Values
// are copied in as bytes, which works whatever the type or alignment of the target field.
void Filler::One(unsigned char* base, const Step& s) {
  unsigned char* p = base + s.off;
  auto put_pointer = [p](void* ptr) { std::memcpy(p, &ptr, sizeof ptr); };
  switch (s.op) {
    case Op::kWord: {
      const uint32_t v = Next();
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case Op::kShort: {
      // The counter value is negated to give a negative short: 5 is stored as -5.
      const auto v = static_cast<int16_t>(-static_cast<int32_t>(Next()));
      std::memcpy(p, &v, sizeof v);
      break;
    }
    // Taking the remainder by 26 keeps the byte within 'A' to 'Z': a counter value of 27 gives
    // 'B'.
    case Op::kByte:
      *p = static_cast<unsigned char>('A' + Next() % 26);
      break;
    // Only the low five bits are kept, so the result lies between 0 and 31; 33 becomes 1.
    case Op::kSMMask:
      *p = static_cast<unsigned char>(Next() & 0x1F);
      break;
    case Op::kDate: {
      const ArcDateType v = 1000 * static_cast<ArcDateType>(Next());
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case Op::kString: {
      // The longest result is "s" plus ten digits and a terminator, 12 bytes, which fits.
      char text[16];
      std::snprintf(text, sizeof text, "s%u", Next());
      put_pointer(Dup(text));
      break;
    }
    case Op::kText:
      // The text uses at most 8 bytes including the terminator, and fewer if the field is smaller,
      // so at most seven characters are stored.
      std::snprintf(reinterpret_cast<char*>(p), s.size < 8 ? s.size : 8, "t%u", Next());
      break;
    case Op::kCredential:
      std::snprintf(reinterpret_cast<char*>(p), s.size, "secret%u", Next());
      break;
    case Op::kOpaque:
      // Each byte takes its own counter value and keeps the low eight bits.
      for (uint32_t i = 0; i < s.size; ++i) p[i] = static_cast<unsigned char>(Next());
      break;
    case Op::kData: {
      // The length is a 32-bit value written at off2, apart from the pointer at off. The buffer
      // has no terminator, so a reader depends on that length.
      const uint32_t len = 5;
      auto* buf = static_cast<char*>(std::malloc(len));
      std::memcpy(buf, "\x01\x02\x03\x04\x05", len);
      put_pointer(buf);
      std::memcpy(base + s.off2, &len, sizeof len);
      break;
    }
    case Op::kOptional:
      // A step whose kind is kNone stores a null pointer here.
      put_pointer(NewRecord(s.rec, group_));
      break;
    case Op::kEmbedded: {
      void* rec = NewRecord(s.rec, group_);
      // This is a shallow copy: pointers inside the record are carried over as they are. That is
      // why only the outer struct is freed next, not the parts it points to.
      std::memcpy(p, rec, RecordOf(s.rec).size);
      std::free(rec);  // its parts now belong to the embedded copy
      break;
    }
    case Op::kArray: {
      const RecInfo& info = RecordOf(s.rec);
      // The count is held as 16 bits because exactly that many bytes are copied to off2; a wider
      // type here would overwrite the neighbouring field.
      const uint16_t count = 2;
      auto* arr = static_cast<unsigned char*>(std::calloc(count, info.size));
      for (uint16_t i = 0; i < count; ++i) {
        // Each element is built by its own NewRecord call, so the two never share inner
        // allocations and can be released independently.
        void* rec = NewRecord(s.rec, group_);
        std::memcpy(arr + i * info.size, rec, info.size);
        std::free(rec);
      }
      put_pointer(arr);
      std::memcpy(base + s.off2, &count, sizeof count);
      break;
    }
    case Op::kGroup: {
      // The group is built with the text field, so later rows laid out from group_ carry six
      // values.
      ArcApplGroup* g = NewGroup(true);
      put_pointer(g);
      group_ = g;
      break;
    }
    case Op::kStreamGroup:
      // Stores the caller's group itself, not a copy, so the message does not own it. The noted
      // offset lets the caller find the slots that hold this shared pointer. Later rows follow the
      // shared group's fields.
      put_pointer(shared_);
      group_ = shared_;
      stream_groups_.push_back(static_cast<uint32_t>(p - base));
      break;
    case Op::kNewGroup: {
      // The 32-bit flag at off2 is set to 1 along with the pointer, so the two agree that a group
      // is present.
      const int32_t flag = 1;
      std::memcpy(base + s.off2, &flag, sizeof flag);
      ArcApplGroup* g = NewGroup(true);
      put_pointer(g);
      group_ = g;
      break;
    }
    case Op::kLevel:
      // Both lists are applied to the same base, whatever levels the connection has. The order
      // counts: if both write the same field, the value from sub remains.
      Fill(base, s.alt);
      Fill(base, s.sub);
      break;
    case Op::kForm: {
      // The selector and the chosen list must agree. With nonzero_ set, 1 is stored and sub is
      // filled; otherwise 0 is stored and alt is filled. The chosen list starts at off2, so its
      // own offsets count from there.
      const int32_t sel = nonzero_ ? 1 : 0;
      std::memcpy(p, &sel, sizeof sel);
      Fill(base + s.off2, nonzero_ ? s.sub : s.alt);
      break;
    }
    case Op::kSub:
      // The base moves to the nested struct, so the offsets in sub are relative to that struct.
      Fill(p, s.sub);
      break;
  }
}

// Searches nested lists as well and stops at the first kForm found; an empty list gives false.
// Among the steps, kForm is the one that depends on the nonzero form choice, so a false result
// means both choices fill the same layout.
bool HasForm(std::span<const Step> steps) {
  for (const Step& s : steps) {
    if (s.op == Op::kForm || HasForm(s.sub) || HasForm(s.alt)) return true;
  }
  return false;
}

// Fills req for the given entry, with a server whose flags reflect levels. Initialisation comes
// first so that it cannot overwrite the values set afterwards.
void BuildRequest(const Entry& e, uint32_t levels, bool nonzero_form, ArcXPortRequest* req) {
  ArcXPORTP_InitRequest(req, 1, NewServer(levels), e.code, 2, 25, ARCXPORT_NO_BUF_LIMIT);
  req->misc = Dup("misc");
  // No shared group is passed, so a kStreamGroup step in a request would store null and leave
  // later rows without fields.
  Filler(nonzero_form, nullptr).Fill(reinterpret_cast<unsigned char*>(&req->parms), e.request);
}

// Fills resp as a successful reply and returns the offsets at which the shared group was stored,
// empty if there were none. The shared group stays the caller's and has to outlive any use of the
// response.
std::vector<uint32_t> BuildResponse(const Entry& e, bool nonzero_form, ArcApplGroup* shared,
                                    ArcXPortResponse* resp) {
  ArcXPORTP_InitResponse(resp);
  resp->rc = ARCCS_OKAY;
  resp->func = e.code;
  resp->flags = ARCXPORT_RESP_CLOSE;
  resp->misc = Dup("misc");
  std::strcpy(resp->srvr_msg, "server message");
  Filler filler(nonzero_form, shared);
  filler.Fill(reinterpret_cast<unsigned char*>(&resp->parms), e.response);
  // The offsets are returned by value, so they remain valid after the local filler is gone.
  return filler.stream_groups();
}

}  // namespace vek::protocol::testing
