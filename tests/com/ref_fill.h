/* The values of the reference comparison of the saved-state images, filled into the
   records field by field. The same text compiles as C against the i386 records of
   ref_images_i386.c and as C++ against the project's records, so both sides hold the same
   values. Pointers are set to 1 (present) or left 0 (absent): only their presence counts. */
#ifndef VEK_TESTS_COM_REF_FILL_H_
#define VEK_TESTS_COM_REF_FILL_H_

#include <string.h>

/* Nothing lies behind this value, so code that handles a filled record may test such a pointer for
   null but must not follow it. */
#define REF_PRESENT ((void*)1)
/* The cast to the pointer's own type is needed in C++, which does not convert void* to other
   pointer types by itself. __typeof__ does not evaluate its operand, so p is evaluated once, in
   the assignment. */
#define REF_SET(p) ((p) = (__typeof__(p))REF_PRESENT)

/* The record types must be complete before this header is included, since it defines none of them.
   strcpy writes the text and its terminator and leaves the rest of the array as the caller had it;
   addr2 and addr3 are not written at all, so they keep the caller's bytes too. */
static void ref_fill_user(struct ArcUser* u) {
  u->uid = 42;
  strcpy(u->userid, "BOB");
  strcpy(u->passwd, "abXYZ0123456.");
  strcpy(u->desc, "a user");
  strcpy(u->name, "Bob Smith");
  strcpy(u->acct_info, "acct");
  strcpy(u->company, "Varnel");
  strcpy(u->title, "Clerk");
  strcpy(u->addr1, "1 Road");
  strcpy(u->addr4, "Town");
  strcpy(u->dept, "Dept");
  strcpy(u->building, "B1");
  strcpy(u->room, "12");
  strcpy(u->phone, "555");
  strcpy(u->fax, "556");
  strcpy(u->cover_page, "cover");
  u->pid = 3;
  u->admin = 0x41;
  /* Eight different bytes, so swapped halves or a wrong byte order change the value. */
  u->last_pw_chng = 0x0102030405060708LL;
  u->time_out = -2;
  u->id_perms = 0xA5A5A5A5u;
  strcpy(u->email, "bob@example.com");
  strcpy(u->upd_userid, "ADMIN");
  /* Needs more than 32 bits (2^32 is 4294967296), so a copy cut to 32 bits would differ. */
  u->upd_date = 1234567890123LL;
}

static void ref_fill_secid(struct ArcSecId* s) {
  s->uid = 42;
  REF_SET(s->ids);
  /* Bit 15 is set: widened as a signed 16-bit value this would turn into 0xFFFF8001. */
  s->admin = 0x8001;
  s->last_used = 77;
  /* In 64 bits this is eight 0xFF bytes, the same as untouched memory in a copy pre-filled with
     0xFF. The copy pre-filled with 0x00 is the one that shows it was written. */
  s->usr_time_out = -1;
}

static void ref_fill_system(struct ArcSystem* s) {
  s->passwd_exp = 90;
  s->passwd_min_len = 6;
  s->time_out = 3600;
  s->syslog_mask = 0x11;
  s->exitlog_mask = 0x22;
  s->sys_mask = 0x3;
  strcpy(s->upd_userid, "ADMIN");
  s->upd_date = 99;
}

static void ref_fill_dateinfo(struct ArcDateInfo* d) {
  int i;
  /* The months get one-letter names of their own, 'A' to 'L' in full and 'a' to 'l' abbreviated,
     so a wrong row length or index shows up as a wrong letter. For i = 2 the rows hold "C" and
     "c". */
  for (i = 0; i < 12; ++i) {
    d->full_mon[i][0] = (char)('A' + i);
    d->full_mon[i][1] = 0;
    d->abbv_mon[i][0] = (char)('a' + i);
    d->abbv_mon[i][1] = 0;
  }
  for (i = 0; i < 7; ++i) {
    strcpy(d->full_wd[i], "Dayname");
    strcpy(d->abbv_wd[i], "Dy");
  }
  strcpy(d->am, "AM");
  strcpy(d->pm, "PM");
  strcpy(d->def_time_fmt, "%H:%M");
  strcpy(d->def_date_fmt, "%d.%m.%Y");
  strcpy(d->def_datetime_fmt, "%c");
  d->is_dst = 1;
  strcpy(d->tz_name[0], "CET");
  strcpy(d->tz_name[1], "CEST");
  d->hours = -1;
}

static void ref_fill_group(struct ArcGroup* g) {
  g->gid = 11;
  g->id = 1011;
  strcpy(g->name, "group");
  strcpy(g->desc, "a group");
  strcpy(g->upd_userid, "ADMIN");
  g->upd_date = 5;
}

static void ref_fill_printer(struct ArcPrinter* p) {
  p->pid = 4;
  strcpy(p->name, "LASER");
  strcpy(p->desc, "a printer");
  strcpy(p->queue, "lp0");
  p->type = 'P';
  strcpy(p->upd_userid, "ADMIN");
  p->upd_date = 6;
}

static void ref_fill_folder(struct ArcFolder* f) {
  f->fid = 8;
  strcpy(f->name, "Invoices");
  strcpy(f->desc, "All invoices");
  f->search_type = 2;
  /* The count goes with a marker pointer and not with five real entries, so nothing may walk flds
     by it. */
  f->flds_num = 5;
  REF_SET(f->flds);
  f->appl_grp_num = 1;
  REF_SET(f->appl_grps);
  REF_SET(f->appl_flds);
  f->id_info.id = 42;
  f->id_info.id_perms = 0xFFF0;
  f->id_info.hits = -1;
  strcpy(f->upd_userid, "ADMIN");
  f->upd_date = 7;
  REF_SET(f->migr_srvr);
}

/* A server record over TCP/IP (local 0) or a local one (local 1). */
static void ref_fill_server(struct ArcServer* s, int local) {
  strcpy(s->name, "ARCHIVE");
  strcpy(s->instance_name, "ARCHIVE");
  strcpy(s->con_info.dll_name_buf, "/opt/varnel/bin");
  s->con_info.flags1 = 0x10;
  s->con_info.flags2 = 0x20;
  /* The type and the union member belong together: 1 with u.local, 2 with u.net. The two members
     overlap, so one call fills one of them, and bytes of the union that it does not write keep the
     caller's content. */
  if (local) {
    s->con_info.type = 1;
    REF_SET(s->con_info.u.local.xq_name);
    strcpy(s->con_info.u.local.clnt_id, "client");
    s->con_info.u.local.cnt = 2;
    s->con_info.u.local.umask = 022;
    s->con_info.u.local.uid = 1000;
    s->con_info.u.local.gid = 100;
    REF_SET(s->con_info.u.local.xq_cfg);
    s->con_info.u.local.net.type = 2;
    s->con_info.u.local.net.u.tcpip.port = 1445;
    /* The port with its two bytes swapped: 1445 is 0x05A5, which gives 0xA505. On a little-endian
       machine this lies in memory as 05 A5, the network byte order. */
    s->con_info.u.local.net.u.tcpip.net_port = 0xA505;
    s->con_info.u.local.net.u.tcpip.in_addr = 0x7F000001u;
    s->con_info.u.local.net.u.tcpip.family = 2;
  } else {
    s->con_info.type = 2;
    strcpy(s->con_info.u.net.hostname, "archive.example");
    s->con_info.u.net.u.tcpip.port = 1445;
    s->con_info.u.net.u.tcpip.net_port = 0xA505;
    s->con_info.u.net.u.tcpip.in_addr = 0x7F000001u;
    s->con_info.u.net.u.tcpip.family = 2;
  }
  s->clnt_flags = 0x1;
  /* The cast lets the line compile whether os is an integer, as in the i386 record, or an
     enumeration, to which C++ does not convert an int by itself. */
  s->os_clnt.os = (__typeof__(s->os_clnt.os))11;
  s->os_clnt.cp = 819;
  s->os_srvr.os = (__typeof__(s->os_srvr.os))13;
  s->os_srvr.cp = 500;
  strcpy(s->msg_info.userid, "BOB");
  strcpy(s->msg_info.acct_info, "acct");
  s->msg_info.log_id = 99;
  REF_SET(s->system);
  REF_SET(s->sec_id);
  REF_SET(s->pri_cb);
  strcpy(s->failed_srvr_name, "failed");
  strcpy(s->srvr_msg, "message");
  s->support = 0x55;
  /* Marks the first and last of the 64 elements; the 62 between them keep the caller's content. */
  s->srvr_id[0] = 1;
  s->srvr_id[63] = 2;
  REF_SET(s->iconv_startup_hndl);
  REF_SET(s->migr_srvr);
  /* Has to run before the password is zeroed, because it writes one into the nested record. The
     zeroing covers the whole array, so here even the tail of passwd is a fixed value and not the
     caller's bytes. */
  ref_fill_user(&s->user);
  /* a server record's copy of the user is written without its password */
  memset(s->user.passwd, 0, sizeof s->user.passwd);
  REF_SET(s->grp_list);
  REF_SET(s->prt_list);
}

static void ref_fill_migr(struct ArcMigrServer* m) {
  m->upd_passwd = 1;
  m->xqtorvv2 = 1;
  /* The nested server takes the TCP/IP form and brings along its own nested user with the zeroed
     password. */
  ref_fill_server(&m->srvr, 0);
  REF_SET(m->next);
}

/* A folder field of type `type` with its limits and defaults. */
static void ref_fill_fieldinfo(struct ArcFieldInfo* f, char type) {
  strcpy(f->name, "Field");
  strcpy(f->desc, "a field");
  f->type = (unsigned char)type;
  /* The comparisons bind tighter than || and ?:, so types 'S' and 'D' give 0, while 'B' and 'I'
     give 'D'. */
  f->qual = type == 'S' || type == 'D' ? 0 : 'D';
  f->map_type = 1;
  /* The type decides which member of the info union and of def_value is written; a reader has to
     choose the member by the same type. Bytes outside the written members keep the caller's
     content. */
  switch (type) {
    case 'B':
      f->id_info.info.b.min = -5;
      f->id_info.info.b.max = 1LL << 40;
      strcpy(f->id_info.info.b.qual.date.def_fmt, "%Y");
      strcpy(f->id_info.info.b.qual.date.dspl_fmt, "%m/%d/%Y");
      f->id_info.info.b.qual.date.def = 'D';
      f->id_info.info.b.qual.date.def_i = -3;
      f->id_info.def_value[0].b = 1LL << 35;
      f->id_info.def_value[1].b = -1;
      break;
    case 'I':
      f->id_info.info.i.min = -7;
      f->id_info.info.i.max = 99999;
      strcpy(f->id_info.info.i.qual.date.def_fmt, "%Y");
      strcpy(f->id_info.info.i.qual.date.dspl_fmt, "%d");
      f->id_info.info.i.qual.date.def = 'T';
      f->id_info.info.i.qual.date.def_i = 4;
      /* The int member covers 4 of the 8 bytes of each def_value union; the other 4 are left
         alone. */
      f->id_info.def_value[0].i = 4000;
      f->id_info.def_value[1].i = -4000;
      break;
    case 'D':
      f->id_info.info.d.min = 0.25;
      f->id_info.info.d.max = 1e6;
      f->id_info.info.d.right = 2;
      /* Only the first default is set here, so def_value[1] keeps the caller's bytes. The values
         0.25, 1e6 and 2.5 are exact in binary and can be compared bit for bit. */
      f->id_info.def_value[0].d = 2.5;
      break;
    default:
      f->id_info.info.str.wild = 'A';
      REF_SET(f->id_info.def_value[0].str);
      break;
  }
  f->id_info.query_order = 1;
  f->id_info.dspl_order = 2;
  f->id_info.sort_order = 3;
  f->id_info.sort_type = 'A';
  f->id_info.mask = 0x12;
  /* Bits 0 to 10 are set here, and def_op below is bit 10, the highest of them. */
  f->id_info.ops = 0x7FF;
  f->id_info.def_op = 0x400;
}

static void ref_fill_applgroup(struct ArcApplGroup* g) {
  g->agid = 5;
  strcpy(g->name, "GroupA");
  strcpy(g->desc, "a group");
  strcpy(g->agid_name, "AAA");
  g->type = 3;
  g->db_seg = 'S';
  g->seg_rows = 1000;
  g->ann_type = 'N';
  g->sid = 9;
  g->exp_type = 'L';
  g->exp_date = 365;
  g->mgrt_date = 30;
  g->reimport_exp_date = 2;
  g->sm_cache_exp_doc = 60;
  g->sm_cache_mgrt = 1;
  g->log = 0xF;
  g->obj_size = 10000;
  g->partial = 1;
  g->flds_num = 5;
  REF_SET(g->flds);
  g->appl_num = 1;
  REF_SET(g->appls);
  g->id_info.id = 42;
  g->id_info.id_perms = 0x1234;
  g->id_info.doc_perms = 0x1;
  g->id_info.annot_perms = 0x3;
  REF_SET(g->id_info.q_restrict);
  strcpy(g->upd_userid, "ADMIN");
  g->upd_date = 11;
  g->last_doc_date = 12;
  strcpy(g->migr_srvr_str, "MIGR1");
  REF_SET(g->migr_srvr);
}

static void ref_fill_fixed(struct ArcFieldFixedInfo* f) {
  strcpy(f->db_name, "kind");
  f->type = 'S';
  f->qual = 0;
  f->info.str.type = 'V';
  f->info.str.len = 20;
  f->info.str.s_case = 'U';
  f->info.str.dspl_len = 12;
  f->mask = 0x5;
  f->alias_num = 2;
  REF_SET(f->internal);
  REF_SET(f->external);
  strcpy(f->q_leading, "0");
  strcpy(f->q_strip, "-");
  strcpy(f->q_trailing, " ");
}

static void ref_fill_appl(struct ArcAppl* a) {
  a->aid = 9;
  strcpy(a->name, "One");
  strcpy(a->desc, "an application");
  /* In the i386 record the pointer takes 4 of the 8 bytes of the alias union; the rest is not
     written. */
  REF_SET(a->alias.str);
  a->doc_type = 'A';
  a->doc_comp_type = 'O';
  a->res_comp_type = 'L';
  a->idx_type = 'I';
  a->comp_obj_size = 4096;
  a->pid = 3;
  REF_SET(a->fixed_view);
  /* Written as 0 and not left out, so the pointer is absent whatever the memory held before. Over
     a fill of 0xFF an unwritten pointer would be 0xFFFFFFFF and look present. */
  a->indexer = 0;
  REF_SET(a->preprocessor);
  a->id_info.id = 42;
  REF_SET(a->id_info.view);
  strcpy(a->upd_userid, "ADMIN");
  a->upd_date = 13;
}

static void ref_fill_segment(struct ArcSegment* s) {
  s->agid = 5;
  strcpy(s->table_name, "AAA1");
  /* The dates and row counts that follow all differ from one another, so two exchanged fields
     cannot go unnoticed. */
  s->start_date = 1;
  s->stop_date = 2;
  s->post_date = 3;
  s->closed_date = 4;
  s->reimported_date = 5;
  s->last_update = 6;
  s->last_backup = 7;
  /* The low 32 bits are zero, so a copy that kept just those would read 0. */
  s->last_stats = 1LL << 40;
  s->mask = 0x9;
  s->ins_rows = 10;
  s->upd_rows = 11;
  s->del_rows = 12;
  s->mod_rows = 13;
  s->max_rows = 14;
}

static void ref_fill_doc(struct CsvDoc* d) {
  int i;
  d->RequiresResGrp = 1;
  REF_SET(d->pResGrp);
  d->Type = 'A';
  d->ViewerType = 'L';
  d->NumSegments = 3;
  d->NumPagesInSegment = 100;
  d->NumPagesInLastSegment = 40;
  d->Rotation = 'R';
  d->PrMode = 'P';
  strcpy(d->PrintOptions, "DUPLEX");
  /* Both paper sizes, 8.5 and -11.25, are exact as float, so no rounding enters the comparison. */
  d->PaperWidth = 8.5f;
  d->PaperLength = -11.25f;
  d->RecordFormat = 'V';
  d->RecordLen = 133;
  strcpy(d->RecordDelimiter, "\r\n");
  d->CarriageControl = 'A';
  d->TrcPresent = 1;
  d->Codepage = 500;
  d->PageBreakLinecount = 60;
  d->AfpToLineCharsPerInch = 10;
  d->AfpToLineLinesPerInch = 6;
  d->DefPagesToPrint = 'C';
  d->NumPageHeaderRows = 2;
  d->NumFieldHeaderRows = 3;
  d->HeaderValidationRow = 4;
  d->HeaderValidationCol = 5;
  strcpy(d->HeaderValidationValue, "PAGE");
  d->NumLDFields = 2;
  REF_SET(d->pLDFields);
  d->DoInitialFindIfAutoview = 1;
  d->PageIdentifiersAreValid = 1;
  strcpy(d->LogView.Name, "Wide");
  d->LogView.Public = 1;
  d->LogView.Zoom = 150;
  d->LogView.CopyGroup = -1;
  d->LogView.Contrast = 7;
  d->LogView.Brightness = 8;
  d->LogView.Grayscale = 'G';
  d->LogView.BackgroundColor = 'W';
  d->LogView.HeadingColor = 'B';
  d->LogView.SelectedAreaColor = 'R';
  d->LogView.ImageColor = 'L';
  d->LogView.ImageIntensity = 'N';
  d->LogView.TextFidelity = 'F';
  d->LogView.Overstrike = 'O';
  d->LogView.LockHeaderRows = 1;
  d->LogView.NumLockedFields = 2;
  d->LogView.NumLDFieldDisplayOrders = 30;
  /* The values fall from 29 in entry 0 to 0 in entry 29, and no entry equals its own index. The
     bound is the array's length in the record, so the two must change together. */
  for (i = 0; i < 30; ++i) d->LogView.LDFieldDisplayOrders[i] = 29 - i;
  REF_SET(d->pLogViewClassName);
  d->pFixedViewBufferForAscii = 0;
  REF_SET(d->pUserData);
  REF_SET(d->Reserved);
}

static void ref_fill_ldfield(struct CsvLDField* f) {
  f->MapsToCrit = 1;
  f->CritNum = 4;
  f->StartCol = 10;
  f->EndCol = 20;
  strcpy(f->Desc, "Account");
}

static void ref_fill_dochandle(struct ArcDocHandle* h) {
  strcpy(h->name, "1FAA$");
  h->off = 1;
  h->len = 2;
  h->comp_off = 3;
  /* Bit 31 is set, so the value must stay unsigned: read as a signed 32-bit number it would be
     negative. */
  h->comp_len = 0xF0000004u;
  h->annot = 'Y';
  h->comp_type = 'O';
  h->rid = 77;
  /* Lies in memory as 0xFFFE; read as unsigned it would be 65534. */
  h->pri_nid = -2;
  h->sec_nid = 9;
  REF_SET(h->extra_info);
}

static void ref_fill_reshandle(struct ArcResHandle* h) {
  h->rid = 77;
  h->agid = 5;
  h->pri_nid = 1;
  h->sec_nid = -1;
  h->comp_type = 'D';
  /* This is 8589934592, whose low half is zero, so the upper 32 bits carry the whole value. */
  h->add_date = 1LL << 33;
  REF_SET(h->migr_srvr);
}

static void ref_fill_note(struct CsvNote* n) {
  n->Type = 'T';
  n->Public = 1;
  n->OkToCopy = 1;
  n->Deleted = 0;
  n->PageNumber = 3;
  n->OffsetX = -4;
  n->OffsetY = 5;
  n->Color = 'R';
  n->NoteNumber = 2;
  n->UserOrGroupId = 42;
  strcpy(n->UserID, "BOB");
  strcpy(n->DateTime, "12/27/2026 04:00");
  REF_SET(n->pGroupName);
  REF_SET(n->pText);
  n->pData = 0;
  /* Stays 12 although pData is absent: the length is a field of its own and does not follow the
     pointer. */
  n->DataLen = 12;
  n->pUserData = 0;
  REF_SET(n->Reserved);
}

static void ref_fill_ann(struct ArcAnn* a) {
  int i;
  a->id = 42;
  strcpy(a->userid, "BOB");
  a->type = 0x6;
  a->time_stamp = 0x0102030405060708LL;
  a->page = 3;
  a->x_off = -4;
  a->y_off = 5;
  /* The bytes run from 1 to 32, so none equals a 0x00 or 0xFF fill and a shift by one position
     shows. */
  for (i = 0; i < 32; ++i) a->reserved[i] = (uint8_t)(i + 1);
  REF_SET(a->text_buf);
  a->image_buf_size = 12;
  a->image_buf = 0;
  strcpy(a->table_name, "AAA1");
  a->doc_exp_date = -7;
}

#endif /* VEK_TESTS_COM_REF_FILL_H_ */
