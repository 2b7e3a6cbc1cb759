// Saved-state image of an open folder: its criteria, its full definition (fields with their
// default texts, application groups with fixed fields, aliases and applications, the field
// mapping) and each criterion's choices and segments, so that the next web request searches
// it without asking the server again.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "image_io.h"
#include "image_records.h"
#include "vekcsv.h"

namespace {

using vek::com::image::Reader;
using vek::com::image::Writer;
namespace img = vek::com::image;

// Flattens an open folder into one byte image and rebuilds the folder from it. A single writer
// walks the private record, the public record and the definition; the length function runs that
// same writer without a buffer, so size and bytes come from one path. Records have fixed widths,
// pointers become 4-byte presence words, and texts follow the records they belong to, so a reader
// must consume fields in its writer's exact order. Restoring needs a session whose folder list
// already holds the saved name, and it hands the new records to that folder only once all of them
// have been read.
constexpr size_t kFolderHeaderSize = 4120;
// The private record adds up as 12 bytes of pointer words, 324 of name, 40 of padding up to offset
// 376, the open flag, and 27 more bytes of padding: 404. Writer and reader both derive their
// padding from these constants.
constexpr size_t kPrivateFolderSize = 404;
constexpr size_t kFolderNameOffset = 12;
constexpr size_t kFolderNameWidth = 324;
constexpr size_t kFolderOpenOffset = 376;
constexpr size_t kFieldInfoSize = 364;
constexpr size_t kApplGroupSize = 688;
constexpr size_t kFixedFieldSize = 72;
constexpr size_t kApplSize = 368;
// One qualifier byte stands in front of the 112-byte segment record, hence 113.
constexpr size_t kSegmentEntrySize = 113;
constexpr size_t kInfoSize = 144;

// Decides whether a second default text travels; the writer and the reader both ask it, so they
// agree on how many texts follow.
bool TwoValues(ArcOps op) { return op == ARC_OPS_BETWEEN || op == ARC_OPS_NOT_BETWEEN; }

// ---- Records of the definition -------------------------------------------------------------

void WriteDatePart(Writer& w, const ArcFieldDateInfo& d) {
  w.Text(d.def_fmt);
  w.Text(d.dspl_fmt);
  w.U8(d.def);
  w.Pad(1);
  w.I32(d.def_i);
}

void ReadDatePart(Reader& r, ArcFieldDateInfo* d) {
  r.Text(d->def_fmt);
  r.Text(d->dspl_fmt);
  d->def = r.U8();
  r.Skip(1);
  d->def_i = r.I32();
}

// The 144 type-dependent bytes of a folder field, in the layout its type gives them.
void WriteInfo(Writer& w, const ArcFieldTypeInfo& info, ArcFieldType type) {
  // The start position is kept so that the closing pad can fill the area to 144 bytes whatever the
  // type wrote. A 'D' field writes 8 + 8 + 2 = 18 bytes and gets 126 of padding; an 'S' field
  // writes 1 and gets 143. No layout may grow past 144, because the unsigned subtraction would
  // wrap to a huge pad.
  const size_t start = w.size();
  switch (type) {
    case 'B':
      w.I64(info.b.min);
      w.I64(info.b.max);
      WriteDatePart(w, info.b.qual.date);
      break;
    case 'I':
    case 'N':
      w.I32(info.i.min);
      w.I32(info.i.max);
      WriteDatePart(w, info.i.qual.date);
      break;
    case 'D':
      w.F64(info.d.min);
      w.F64(info.d.max);
      w.U16(info.d.right);
      break;
    case 'S':
      w.U8(info.str.wild);
      break;
    default:
      // Other types write nothing of their own and leave 144 bytes of padding, so the fields
      // behind this area keep their offsets.
      break;
  }
  w.Pad(kInfoSize - (w.size() - start));
}

void ReadInfo(Reader& r, ArcFieldTypeInfo* info, ArcFieldType type) {
  // The type must already have been read from the image, since it alone selects the layout. The
  // closing skip lands on the same offset as the writer's pad.
  const size_t start = r.pos();
  switch (type) {
    case 'B':
      info->b.min = r.I64();
      info->b.max = r.I64();
      ReadDatePart(r, &info->b.qual.date);
      break;
    case 'I':
    case 'N':
      info->i.min = r.I32();
      info->i.max = r.I32();
      ReadDatePart(r, &info->i.qual.date);
      break;
    case 'D':
      info->d.min = r.F64();
      info->d.max = r.F64();
      info->d.right = r.U16();
      break;
    case 'S':
      info->str.wild = r.U8();
      break;
    default:
      break;
  }
  r.Skip(kInfoSize - (r.pos() - start));
}

// An 8-byte value of a field of type `type`; a text value is its pointer word.
void WriteValue(Writer& w, const ArcField& v, ArcFieldType type) {
  // Each branch emits exactly 8 bytes: 'I' is 4 + 4, 'N' is 2 + 6, and a text is its 4-byte
  // presence word + 4.
  switch (type) {
    case 'B':
      w.I64(v.b);
      return;
    case 'D':
      w.F64(v.d);
      return;
    case 'I':
      w.I32(v.i);
      w.Pad(4);
      return;
    case 'N':
      w.I16(v.n);
      w.Pad(6);
      return;
    case 'S':
    case 'T':
      w.Ptr(v.str);
      w.Pad(4);
      return;
    default:
      w.Pad(8);
      return;
  }
}

// Reads a value; a text value's presence word goes to `*present` and the value stays null.
void ReadValue(Reader& r, ArcField* v, ArcFieldType type, bool* present) {
  *present = false;
  // The cases must stay in step with WriteValue, type by type. For 'S' and 'T' the caller learns
  // only that a text existed; fetching it is a later step, because the texts come after all field
  // records.
  switch (type) {
    case 'B':
      v->b = r.I64();
      return;
    case 'D':
      v->d = r.F64();
      return;
    case 'I':
      v->i = r.I32();
      r.Skip(4);
      return;
    case 'N':
      v->n = r.I16();
      r.Skip(6);
      return;
    case 'S':
    case 'T':
      *present = r.Ptr();
      r.Skip(4);
      return;
    default:
      r.Skip(8);
      return;
  }
}

void WriteFieldInfo(Writer& w, const ArcFieldInfo& f) {
  w.Text(f.name);
  w.Text(f.desc);
  w.U8(f.type);
  w.U8(f.qual);
  w.U16(f.map_type);
  w.Pad(2);
  const ArcFieldIdInfo& id = f.id_info;
  // The type byte goes out ahead of this area because both the type-dependent bytes and the two
  // default values are laid out by it.
  WriteInfo(w, id.info, f.type);
  w.U16(id.query_order);
  w.U16(id.dspl_order);
  w.U16(id.sort_order);
  w.U8(id.sort_type);
  w.Pad(1);
  w.U16(id.mask);
  w.U16(id.ops);
  w.U16(id.def_op);
  w.Pad(2);
  WriteValue(w, id.def_value[0], f.type);
  WriteValue(w, id.def_value[1], f.type);
}

// Fills one field and reports in `present` which defaults had a text. The string pointers are left
// untouched here; ReadDefinition attaches them once every field record has been read.
void ReadFieldInfo(Reader& r, ArcFieldInfo* f, bool present[2]) {
  r.Text(f->name);
  r.Text(f->desc);
  f->type = r.U8();
  f->qual = r.U8();
  f->map_type = r.U16();
  r.Skip(2);
  ArcFieldIdInfo& id = f->id_info;
  ReadInfo(r, &id.info, f->type);
  id.query_order = r.U16();
  id.dspl_order = r.U16();
  id.sort_order = r.U16();
  id.sort_type = r.U8();
  r.Skip(1);
  id.mask = r.U16();
  id.ops = r.U16();
  id.def_op = r.U16();
  r.Skip(2);
  ReadValue(r, &id.def_value[0], f->type, &present[0]);
  ReadValue(r, &id.def_value[1], f->type, &present[1]);
}

// The default texts that follow the fields: a string field's first value, and its second
// when the default operator takes two. A text-search field's defaults do not travel.
bool WritesDefault(const ArcFieldInfo& f, int i) {
  // A missing first text suppresses the second as well. With a between operator and the texts "a"
  // and "b" both are written; with a one-value operator only "a" is, even though the second
  // presence word may be set. ReadDefinition applies the same tests, and a change to one side
  // alone would shift every later byte.
  if (f.type != 'S' || f.id_info.def_value[0].str == nullptr) return false;
  return i == 0 || (TwoValues(f.id_info.def_op) && f.id_info.def_value[1].str != nullptr);
}

void WriteApplGroup(Writer& w, const ArcApplGroup& g) {
  w.I32(g.agid);
  w.Text(g.name);
  w.Text(g.desc);
  w.Text(g.agid_name);
  w.Pad(1);
  w.U16(g.type);
  w.U8(g.db_seg);
  w.Pad(1);
  w.U32(g.seg_rows);
  w.U8(g.ann_type);
  w.Pad(3);
  w.I32(g.sid);
  w.U8(g.exp_type);
  w.Pad(3);
  w.U32(g.exp_date);
  w.I32(g.mgrt_date);
  w.I32(g.reimport_exp_date);
  w.I32(g.sm_cache_exp_doc);
  w.I32(g.sm_cache_mgrt);
  w.U32(g.log);
  w.U32(g.obj_size);
  w.I32(g.partial);
  w.U16(g.flds_num);
  w.Pad(2);
  // The addresses of the field and application arrays are mere placeholders in the record: the
  // reader skips them and goes by the two counts.
  w.Ptr(g.flds);
  w.U16(g.appl_num);
  w.Pad(2);
  w.Ptr(g.appls);
  w.I32(g.id_info.id);
  w.U16(g.id_info.id_perms);
  w.U16(g.id_info.doc_perms);
  w.U16(g.id_info.annot_perms);
  w.Pad(2);
  // This presence word announces a text that comes at the very end of the group, behind its
  // applications, while the one for the migration server announces a name directly behind this
  // record.
  w.Ptr(g.id_info.q_restrict);
  w.Text(g.upd_userid);
  w.Pad(3);
  w.I64(g.upd_date);
  w.I64(g.last_doc_date);
  w.Text(g.migr_srvr_str);
  w.Pad(1);
  w.Ptr(g.migr_srvr);
}

// Carries the two presence words of a group from its fixed record to the places further on where
// the texts are read.
struct GroupFlags {
  bool q_restrict = false;
  bool migr = false;
};

void ReadApplGroup(Reader& r, ArcApplGroup* g, GroupFlags* fl) {
  g->agid = r.I32();
  r.Text(g->name);
  r.Text(g->desc);
  r.Text(g->agid_name);
  r.Skip(1);
  g->type = r.U16();
  g->db_seg = r.U8();
  r.Skip(1);
  g->seg_rows = r.U32();
  g->ann_type = r.U8();
  r.Skip(3);
  g->sid = r.I32();
  g->exp_type = r.U8();
  r.Skip(3);
  g->exp_date = r.U32();
  g->mgrt_date = r.I32();
  g->reimport_exp_date = r.I32();
  g->sm_cache_exp_doc = r.I32();
  g->sm_cache_mgrt = r.I32();
  g->log = r.U32();
  g->obj_size = r.U32();
  g->partial = r.I32();
  g->flds_num = r.U16();
  // Skips 2 bytes of padding and the 4-byte array pointer in one go; the application count below
  // does the same.
  r.Skip(6);
  g->appl_num = r.U16();
  r.Skip(6);
  g->id_info.id = r.I32();
  g->id_info.id_perms = r.U16();
  g->id_info.doc_perms = r.U16();
  g->id_info.annot_perms = r.U16();
  r.Skip(2);
  fl->q_restrict = r.Ptr();
  r.Text(g->upd_userid);
  r.Skip(3);
  g->upd_date = r.I64();
  g->last_doc_date = r.I64();
  r.Text(g->migr_srvr_str);
  r.Skip(1);
  fl->migr = r.Ptr();
}

void WriteFixed(Writer& w, const ArcFieldFixedInfo& f) {
  w.Text(f.db_name);
  w.U8(f.type);
  w.U8(f.qual);
  w.Pad(1);
  // Only string fields have type-dependent content here, 1 + 1 + 2 + 1 + 1 + 2 = 8 bytes; other
  // types pad the same 8 so that the record width does not depend on the type.
  if (f.type == 'S') {
    w.U8(f.info.str.type);
    w.Pad(1);
    w.U16(f.info.str.len);
    w.U8(f.info.str.s_case);
    w.Pad(1);
    w.U16(f.info.str.dspl_len);
  } else {
    w.Pad(8);
  }
  w.U16(f.mask);
  w.U16(f.alias_num);
  w.Pad(2);
  w.Ptr(f.internal);
  w.Ptr(f.external);
  w.Text(f.q_leading);
  w.Text(f.q_strip);
  w.Text(f.q_trailing);
  w.Pad(1);
}

void ReadFixed(Reader& r, ArcFieldFixedInfo* f, bool* internal, bool* external) {
  r.Text(f->db_name);
  f->type = r.U8();
  f->qual = r.U8();
  r.Skip(1);
  // Uses the type just read from the image, so the type must precede this block. Whether the two
  // alias lists exist is returned through the flags, and their pointers stay as the caller left
  // them.
  if (f->type == 'S') {
    f->info.str.type = r.U8();
    r.Skip(1);
    f->info.str.len = r.U16();
    f->info.str.s_case = r.U8();
    r.Skip(1);
    f->info.str.dspl_len = r.U16();
  } else {
    r.Skip(8);
  }
  f->mask = r.U16();
  f->alias_num = r.U16();
  r.Skip(2);
  *internal = r.Ptr();
  *external = r.Ptr();
  r.Text(f->q_leading);
  r.Text(f->q_strip);
  r.Text(f->q_trailing);
  r.Skip(1);
}

void WriteAliases(Writer& w, const ArcField* values, ArcIndex n) {
  // A null list or a zero count adds no bytes. The reader reaches the same result: it skips a list
  // whose presence word is clear, and takes nothing when the count is zero.
  if (values == nullptr || n == 0) return;
  // All presence words come first and all texts after them. Three aliases with the middle one null
  // give 3 × 8 = 24 bytes and then two texts.
  for (ArcIndex k = 0; k < n; ++k) {
    w.Ptr(values[k].str);
    w.Pad(4);
  }
  for (ArcIndex k = 0; k < n; ++k) {
    if (values[k].str != nullptr) w.Str(values[k].str);
  }
}

bool ReadAliases(Reader& r, ArcField** values, ArcIndex n) {
  if (n == 0 || !r.Fits(n, 8)) return r.ok();
  *values = static_cast<ArcField*>(std::calloc(n, sizeof(ArcField)));
  std::vector<uint8_t> present(n);
  if (*values == nullptr) {
    r.Fail();
    return false;
  }
  for (ArcIndex k = 0; k < n; ++k) {
    present[k] = r.Ptr();
    r.Skip(4);
  }
  // Stops at the first failed text; the entries behind it keep their null pointers.
  for (ArcIndex k = 0; k < n && r.ok(); ++k) {
    if (present[k]) (*values)[k].str = r.StrDup();
  }
  return r.ok();
}

void WriteAppl(Writer& w, const ArcAppl& a) {
  w.I32(a.aid);
  w.Text(a.name);
  w.Text(a.desc);
  w.Pad(2);
  // The five presence words in this record, alias, fixed view, indexer, preprocessor and view,
  // stand in the order in which ApplTextSlot numbers them.
  w.Ptr(a.alias.str);
  w.Pad(4);
  w.U8(static_cast<uint8_t>(a.doc_type));
  w.U8(static_cast<uint8_t>(a.doc_comp_type));
  w.U8(static_cast<uint8_t>(a.res_comp_type));
  w.U8(static_cast<uint8_t>(a.idx_type));
  w.U32(a.comp_obj_size);
  w.I32(a.pid);
  w.Ptr(a.fixed_view);
  w.Ptr(a.indexer);
  w.Ptr(a.preprocessor);
  w.I32(a.id_info.id);
  w.Ptr(a.id_info.view);
  w.Text(a.upd_userid);
  w.Pad(3);
  w.I64(a.upd_date);
}

// The presence words of an application's texts, in the order the texts follow.
struct ApplTexts {
  bool present[5] = {};
};

void ReadAppl(Reader& r, ArcAppl* a, ApplTexts* t) {
  a->aid = r.I32();
  r.Text(a->name);
  r.Text(a->desc);
  r.Skip(2);
  t->present[0] = r.Ptr();
  r.Skip(4);
  a->doc_type = r.U8();
  a->doc_comp_type = static_cast<ArcCompressType>(r.U8());
  a->res_comp_type = static_cast<ArcCompressType>(r.U8());
  a->idx_type = r.U8();
  a->comp_obj_size = r.U32();
  a->pid = r.I32();
  t->present[1] = r.Ptr();
  t->present[2] = r.Ptr();
  t->present[3] = r.Ptr();
  a->id_info.id = r.I32();
  t->present[4] = r.Ptr();
  r.Text(a->upd_userid);
  r.Skip(3);
  a->upd_date = r.I64();
}

// Maps index 0 to 4 to the address of the matching text pointer inside the application, so one
// loop can save or restore all five. The order here has to match the presence indexes set in
// ReadAppl, otherwise a text would land in the wrong member. The index is not range-checked.
char** ApplTextSlot(ArcAppl* a, int i) {
  char** slots[5] = {&a->alias.str, &a->fixed_view, &a->indexer, &a->preprocessor,
                     &a->id_info.view};
  return slots[i];
}

void WriteSegment(Writer& w, const ArcSegment& s) {
  w.I32(s.agid);
  w.Text(s.table_name);
  w.Pad(1);
  // Eight dates of 8 bytes and, further down, five row counts of 4 bytes. The lists in ReadSegment
  // name the members in the same sequence, which is the only thing tying a value to its member.
  for (ArcDateType d : {s.start_date, s.stop_date, s.post_date, s.closed_date, s.reimported_date,
                        s.last_update, s.last_backup, s.last_stats})
    w.I64(d);
  w.U32(s.mask);
  for (uint32_t n : {s.ins_rows, s.upd_rows, s.del_rows, s.mod_rows, s.max_rows}) w.U32(n);
}

void ReadSegment(Reader& r, ArcSegment* s) {
  s->agid = r.I32();
  r.Text(s->table_name);
  r.Skip(1);
  for (ArcDateType* d : {&s->start_date, &s->stop_date, &s->post_date, &s->closed_date,
                         &s->reimported_date, &s->last_update, &s->last_backup, &s->last_stats})
    *d = r.I64();
  s->mask = r.U32();
  for (uint32_t* n : {&s->ins_rows, &s->upd_rows, &s->del_rows, &s->mod_rows, &s->max_rows})
    *n = r.U32();
}

void WriteCrit(Writer& w, const CsvCrit& c) {
  w.U8(c.Type);
  w.Pad(3);
  w.I32(c.NumPermittedSearchOperators);
  w.U32(c.PermittedSearchOperators);
  w.U32(c.DefSearchOperator);
  w.U8(c.FixedDefault);
  w.U8(c.RightAlignedValue);
  w.Pad(2);
  w.I32(c.MaxEntryChars);
  w.I32(c.MaxDisplayChars);
  w.I32(c.MonoFont.TitleStart);
  w.I32(c.MonoFont.ValueStartOrEnd);
  w.U8(c.PropFont.DigitsOnly);
  w.U8(c.PropFont.DigitsAndDecPointOnly);
  w.Pad(2);
  w.I32(c.NumChoices);
  // The choice and segment pointers are placeholders that the reader skips; the counts in front of
  // them say how many entries stand at the end of the image.
  w.Ptr(c.ppChoices);
  w.I32(c.NumSegments);
  w.Ptr(c.pSegments);
  w.U32(c.SearchOperator);
  w.Ptr(c.pSearchValue[0]);
  w.Ptr(c.pSearchValue[1]);
  w.Ptr(c.pSearchSegment);
  w.Ptr(c.pUserData);
  w.Ptr(c.Reserved);
}

// Leaves every pointer of the criterion alone. The counts it reads are still raw image values with
// no arrays behind them until ReadCritLists has run.
void ReadCrit(Reader& r, CsvCrit* c) {
  c->Type = r.U8();
  r.Skip(3);
  c->NumPermittedSearchOperators = r.I32();
  c->PermittedSearchOperators = r.U32();
  c->DefSearchOperator = r.U32();
  c->FixedDefault = r.U8();
  c->RightAlignedValue = r.U8();
  r.Skip(2);
  c->MaxEntryChars = r.I32();
  c->MaxDisplayChars = r.I32();
  c->MonoFont.TitleStart = r.I32();
  c->MonoFont.ValueStartOrEnd = r.I32();
  c->PropFont.DigitsOnly = r.U8();
  c->PropFont.DigitsAndDecPointOnly = r.U8();
  r.Skip(2);
  c->NumChoices = r.I32();
  r.Skip(4);
  c->NumSegments = r.I32();
  r.Skip(4);
  c->SearchOperator = r.U32();
  r.Skip(20);  // search values and segment, user data, reserved word: cleared
}

// ---- The image -------------------------------------------------------------------------------

void WriteFolderImage(Writer& w, const CsvFolder& cf) {
  // The private record is dereferenced without a test here; both public entry points check it for
  // null before they call.
  const auto* f = static_cast<const _CommonServerInternalFolder*>(cf.Reserved);
  // A folder without a definition is saved as this empty one: its counts are zero, so the field
  // and group loops below write nothing.
  const ArcFolder none{};
  const ArcFolder& def = f->pArcFolder != nullptr ? *f->pArcFolder : none;
  // The private record: the reader takes only the display name and the open flag.
  w.Ptr(f->pArcFolder);
  w.Ptr(f->pArcFolderOrig);
  w.Ptr(f->pCsvFolder);
  w.Text(f->Name, kFolderNameWidth);
  w.Pad(kFolderOpenOffset - kFolderNameOffset - kFolderNameWidth);
  w.U8(f->Open);
  w.Pad(kPrivateFolderSize - kFolderOpenOffset - 1);

  w.I32(cf.NumCrit);
  // All slots of the array are written, not just the first NumCrit, which keeps this part of the
  // image the same size for every folder. The three order arrays follow the same rule.
  for (const CsvCrit& c : cf.Crit) WriteCrit(w, c);
  w.I32(cf.NumQueryCrit);
  for (int32_t q : cf.QueryOrder) w.I32(q);
  w.I32(cf.NumDisplayCrit);
  for (int32_t d : cf.DisplayOrder) w.I32(d);
  w.I32(cf.NumSortCrit);
  for (const CsvHitSort& s : cf.SortOrder) {
    w.I32(s.CritNum);
    w.U8(s.Ascending);
    w.Pad(3);
  }
  w.Ptr(cf.pUserData);
  w.Ptr(cf.Reserved);
  img::WriteFolder(w, def);
  // Written even when there is no migration server, as 255 bytes of text plus one of padding,
  // because the reader takes these 256 bytes in either case.
  w.Text(def.migr_srvr != nullptr ? def.migr_srvr->srvr.name : "", 255);
  w.Pad(1);

  for (uint32_t i = 0; i < def.flds_num; ++i) WriteFieldInfo(w, def.flds[i]);
  // A second pass, so that the fixed-size records lie together and the reader can check their
  // total size before it allocates.
  for (uint32_t i = 0; i < def.flds_num; ++i) {
    for (int k = 0; k < 2; ++k) {
      if (WritesDefault(def.flds[i], k)) w.Str(def.flds[i].id_info.def_value[k].str);
    }
  }
  for (uint32_t g = 0; g < def.appl_grp_num; ++g) {
    const ArcApplGroup& ag = def.appl_grps[g];
    WriteApplGroup(w, ag);
    // The name sits between the group record and its fixed fields, and has to be read there even
    // if the session knows no such server.
    if (ag.migr_srvr != nullptr) w.Str(ag.migr_srvr->srvr.name);
    for (uint32_t i = 0; i < ag.flds_num; ++i) WriteFixed(w, ag.flds[i]);
    for (uint32_t i = 0; i < ag.flds_num; ++i) {
      // Internal aliases precede external ones for each field, and both lists share the field's
      // single alias count.
      WriteAliases(w, ag.flds[i].internal, ag.flds[i].alias_num);
      WriteAliases(w, ag.flds[i].external, ag.flds[i].alias_num);
    }
    for (uint32_t a = 0; a < ag.appl_num; ++a) WriteAppl(w, ag.appls[a]);
    for (uint32_t a = 0; a < ag.appl_num; ++a) {
      // ApplTextSlot wants a non-const application, so it gets a shallow copy; the text pointers
      // in the copy still refer to the original's texts.
      ArcAppl copy = ag.appls[a];
      for (int t = 0; t < 5; ++t) {
        if (const char* text = *ApplTextSlot(&copy, t)) w.Str(text);
      }
    }
    if (ag.id_info.q_restrict != nullptr) w.Str(ag.id_info.q_restrict);
  }
  for (uint32_t g = 0; g < def.appl_grp_num; ++g) {
    // Each group contributes one pair of 16-bit numbers per folder field, 4 bytes each: 2 groups
    // and 10 fields make 80 bytes. A group without a map gets 0xFFFF in both halves so that the
    // table keeps that size.
    const ArcFolAgFld* map = def.appl_flds != nullptr ? def.appl_flds[g] : nullptr;
    for (uint32_t i = 0; i < def.flds_num; ++i) {
      w.U16(map != nullptr ? map[i][0] : 0xFFFF);
      w.U16(map != nullptr ? map[i][1] : 0xFFFF);
    }
  }
  // The second bound keeps the loop inside the criteria array if NumCrit is larger than the array.
  for (CsvNum n = 0; n < cf.NumCrit && n < CSV_MAX_CRIT; ++n) {
    const CsvCrit& c = cf.Crit[n];
    // Choices travel as texts, not as positions, because the restored pointers have to refer to
    // alias texts of the new definition.
    for (CsvNum k = 0; k < c.NumChoices; ++k) w.Str(c.ppChoices[k]);
    for (CsvNum k = 0; k < c.NumSegments; ++k) {
      const auto* seg = static_cast<const _CommonServerInternalSegment*>(c.pSegments[k].Reserved);
      // A segment without a private record or without server data still writes a full entry, with
      // qualifier 'D' and zeroed contents, so that every entry takes the same 113 bytes.
      const ArcSegment empty{};
      w.U8(static_cast<uint8_t>(seg != nullptr ? seg->StartDateQualifier : 'D'));
      WriteSegment(w, seg != nullptr && seg->pArcSegment != nullptr ? *seg->pArcSegment : empty);
    }
  }
}

// Frees what a failed restore built into the folder and the public record.
void FreeRestoredFolder(ArcFolder* def, CsvFolder* cf) {
  // Accepts a null public record. The definition goes last because the choice arrays point into
  // its alias texts.
  if (cf != nullptr) {
    for (CsvCrit& crit : cf->Crit) {
      // Deletes only the array of pointers; the texts themselves belong to the definition.
      delete[] crit.ppChoices;
      // The null test matters when the restore fails before ReadCritLists: NumSegments then still
      // holds the image's number while no array exists. Once the array exists, the count covers
      // just the entries that were fully attached.
      for (CsvNum i = 0; crit.pSegments != nullptr && i < crit.NumSegments; ++i) {
        auto* seg = static_cast<_CommonServerInternalSegment*>(crit.pSegments[i].Reserved);
        if (seg == nullptr) continue;
        ArcCS_SegmentFree(seg->pArcSegment);
        delete seg;
      }
      delete[] crit.pSegments;
    }
    delete cf;
  }
  ArcCS_FolderFree(def);
}

// The alias text of a group field the criterion maps to that equals `text`, else null.
char* FindChoice(ArcFolder* def, uint32_t n, const char* text) {
  // Searches the groups in order, and in each the internal list before the external one; the first
  // equal text wins when there are duplicates. `n` indexes the map directly, so it must be below
  // the folder's field count, which Restore ensures by refusing more criteria than fields. The
  // pointer returned is borrowed from the definition.
  for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
    const ArcFolAgFld* map = def->appl_flds[g];
    const uint32_t gf = map[n][0];
    if (!CsFieldIsUsed(gf) || gf >= def->appl_grps[g].flds_num) continue;
    const ArcFieldFixedInfo& fld = def->appl_grps[g].flds[gf];
    for (const ArcField* values : {fld.internal, fld.external}) {
      for (uint32_t k = 0; values != nullptr && k < fld.alias_num; ++k) {
        if (values[k].str != nullptr && std::strcmp(values[k].str, text) == 0) return values[k].str;
      }
    }
  }
  return nullptr;
}

bool ReadDefinition(Reader& r, _CommonServerInternalServer* pS, ArcFolder* def) {
  // The counts move into locals and the definition's own are set to zero, then each is put back
  // once its array exists. A failure in between thus leaves no count that promises records which
  // were never allocated.
  const uint32_t nf = def->flds_num;
  const uint32_t ng = def->appl_grp_num;
  const uint16_t saved_nf = def->flds_num;
  const uint16_t saved_ng = def->appl_grp_num;
  def->flds_num = 0;
  def->appl_grp_num = 0;
  // The image must have room for all field records before memory is requested: 10 fields need 3640
  // bytes. The same check stands in front of the other arrays.
  if (!r.Fits(nf, kFieldInfoSize)) return false;
  if (nf > 0) {
    def->flds = static_cast<ArcFieldInfo*>(std::calloc(nf, sizeof(ArcFieldInfo)));
    if (def->flds == nullptr) return false;
    def->flds_num = saved_nf;
  }
  // At least one element is requested, since calloc may return null for a size of zero and that
  // would look like a failure.
  auto* present = static_cast<bool(*)[2]>(std::calloc(nf == 0 ? 1 : nf, sizeof(bool[2])));
  if (present == nullptr) return false;
  for (uint32_t i = 0; i < nf; ++i) ReadFieldInfo(r, &def->flds[i], present[i]);
  for (uint32_t i = 0; i < nf && r.ok(); ++i) {
    ArcFieldInfo& fld = def->flds[i];
    // Repeats the conditions of WritesDefault. The defaults of a 'T' field stay null because no
    // text was written for them.
    if (fld.type != 'S' || !present[i][0]) continue;
    fld.id_info.def_value[0].str = r.StrDup();
    if (TwoValues(fld.id_info.def_op) && present[i][1]) fld.id_info.def_value[1].str = r.StrDup();
  }
  // Released before the reader's state is tested, so success and failure share the one free.
  std::free(present);
  if (!r.ok() || !r.Fits(ng, kApplGroupSize)) return false;
  if (ng > 0) {
    def->appl_grps = static_cast<ArcApplGroup*>(std::calloc(ng, sizeof(ArcApplGroup)));
    def->appl_flds = static_cast<ArcFolAgFld**>(std::calloc(ng, sizeof(ArcFolAgFld*)));
    // The two arrays are kept together or not at all, as a single count describes both.
    if (def->appl_grps == nullptr || def->appl_flds == nullptr) {
      std::free(def->appl_grps);
      std::free(def->appl_flds);
      def->appl_grps = nullptr;
      def->appl_flds = nullptr;
      return false;
    }
    def->appl_grp_num = saved_ng;
  }
  for (uint32_t g = 0; g < ng && r.ok(); ++g) {
    ArcApplGroup& ag = def->appl_grps[g];
    GroupFlags gfl;
    ReadApplGroup(r, &ag, &gfl);
    const uint16_t nfix = ag.flds_num;
    const uint16_t nappl = ag.appl_num;
    // The group's counts follow the same rule as the folder's: zero until the arrays they describe
    // are allocated.
    ag.flds_num = 0;
    ag.appl_num = 0;
    if (gfl.migr) {
      const char* name = r.Str();
      if (name != nullptr) ag.migr_srvr = img::FindMigrServer(pS->Server, name);
    }
    if (!r.Fits(nfix, kFixedFieldSize)) return false;
    if (nfix > 0) {
      ag.flds = static_cast<ArcFieldFixedInfo*>(std::calloc(nfix, sizeof(ArcFieldFixedInfo)));
      if (ag.flds == nullptr) return false;
    }
    auto* flags = static_cast<bool(*)[2]>(std::calloc(nfix == 0 ? 1 : nfix, sizeof(bool[2])));
    if (flags == nullptr) return false;
    for (uint32_t i = 0; i < nfix; ++i) ReadFixed(r, &ag.flds[i], &flags[i][0], &flags[i][1]);
    ag.flds_num = nfix;
    for (uint32_t i = 0; i < nfix && r.ok(); ++i) {
      ArcFieldFixedInfo& fx = ag.flds[i];
      const ArcIndex n = fx.alias_num;
      // Leaves the loop instead of the function, so that `flags` is freed below; the failure is
      // then picked up by the test of the reader's state.
      if (flags[i][0] && !ReadAliases(r, &fx.internal, n)) break;
      if (flags[i][1] && !ReadAliases(r, &fx.external, n)) break;
    }
    std::free(flags);
    if (!r.ok() || !r.Fits(nappl, kApplSize)) return false;
    if (nappl > 0) {
      ag.appls = static_cast<ArcAppl*>(std::calloc(nappl, sizeof(ArcAppl)));
      if (ag.appls == nullptr) return false;
      ag.appl_num = nappl;
    }
    auto* texts = new (std::nothrow) ApplTexts[nappl == 0 ? 1 : nappl];
    if (texts == nullptr) return false;
    for (uint32_t a = 0; a < nappl; ++a) ReadAppl(r, &ag.appls[a], &texts[a]);
    for (uint32_t a = 0; a < nappl && r.ok(); ++a) {
      for (int t = 0; t < 5; ++t) {
        if (texts[a].present[t]) *ApplTextSlot(&ag.appls[a], t) = r.StrDup();
      }
    }
    delete[] texts;
    // Has to wait until the applications and their texts are consumed, because the restriction
    // text closes the group in the image.
    if (gfl.q_restrict) ag.id_info.q_restrict = r.StrDup();
  }
  // Two 16-bit counts can multiply to 65535 × 65535 = 4294836225, more than a signed 32-bit number
  // holds, so the product is formed in 64 bits.
  if (!r.ok() || !r.Fits(static_cast<int64_t>(ng) * nf, 4)) return false;
  for (uint32_t g = 0; g < ng; ++g) {
    def->appl_flds[g] =
        static_cast<ArcFolAgFld*>(std::calloc(nf == 0 ? 1 : nf, sizeof(ArcFolAgFld)));
    if (def->appl_flds[g] == nullptr) return false;
    for (uint32_t i = 0; i < nf; ++i) {
      def->appl_flds[g][i][0] = r.U16();
      def->appl_flds[g][i][1] = r.U16();
    }
  }
  return r.ok();
}

// Needs the finished definition, because every choice text is looked up in it, and a NumCrit
// already checked against the array size.
bool ReadCritLists(Reader& r, ArcFolder* def, CsvFolder* cf) {
  for (CsvNum n = 0; n < cf->NumCrit; ++n) {
    CsvCrit& c = cf->Crit[n];
    const CsvNum choices = c.NumChoices;
    const CsvNum segments = c.NumSegments;
    // The counts restart at zero and rise with each stored entry, so a cleanup after an early
    // return sees only entries that exist.
    c.NumChoices = 0;
    c.NumSegments = 0;
    // A text takes at least one byte, which gives a cheap upper limit for the array before it is
    // allocated.
    if (!r.Fits(choices, 1)) return false;
    if (choices > 0) {
      c.ppChoices = new (std::nothrow) char*[choices];
      if (c.ppChoices == nullptr) return false;
      // The choice texts are the definition's alias texts, as when the folder was opened.
      for (CsvNum k = 0; k < choices; ++k) {
        const char* text = r.Str();
        if (text == nullptr) return false;
        char* found = FindChoice(def, static_cast<uint32_t>(n), text);
        // A text no mapped field knows makes the whole restore fail. An empty one is let through
        // and becomes a null choice.
        if (found == nullptr && text[0] != '\0') return false;
        c.ppChoices[c.NumChoices++] = found;
      }
    }
    if (!r.Fits(segments, kSegmentEntrySize)) return false;
    if (segments > 0) {
      c.pSegments = new (std::nothrow) CsvSegment[segments]();
      if (c.pSegments == nullptr) return false;
      for (CsvNum k = 0; k < segments; ++k) {
        auto* seg = new (std::nothrow) _CommonServerInternalSegment();
        auto* as = static_cast<ArcSegment*>(std::calloc(1, sizeof(ArcSegment)));
        // Either allocation may have failed; delete and free both accept null, so one branch
        // handles all cases.
        if (seg == nullptr || as == nullptr) {
          delete seg;
          std::free(as);
          return false;
        }
        seg->StartDateQualifier = static_cast<char>(r.U8());
        ReadSegment(r, as);
        seg->pArcSegment = as;
        // Rebuilds the double links between neighbouring segments, which the image does not carry.
        // The previous entry is always attached by then.
        if (k > 0) {
          auto* prev = static_cast<_CommonServerInternalSegment*>(c.pSegments[k - 1].Reserved);
          prev->pNext = seg;
          seg->pPrev = prev;
        }
        // Attached first and counted second. From this point FreeRestoredFolder finds the segment
        // through the array.
        c.pSegments[k].Reserved = seg;
        c.NumSegments = k + 1;
      }
    }
  }
  return r.ok();
}

CsvFolder* Restore(_CommonServerInternalServer* pS, Reader& r) {
  // An image shorter than the fixed front part is refused before anything is allocated or changed.
  if (!r.Fits(1, kFolderHeaderSize)) return nullptr;
  r.Skip(kFolderNameOffset);
  char name[kFolderNameWidth];
  r.Text(name);
  r.Skip(kFolderOpenOffset - kFolderNameOffset - kFolderNameWidth);
  const CsvBool open = r.U8();
  r.Skip(kPrivateFolderSize - kFolderOpenOffset - 1);
  // The private folder is found by its name among those the session already lists; it is not
  // created here, so an unknown name ends the restore.
  _CommonServerInternalFolder* f = pS->pFolderFirst;
  while (f != nullptr && std::strcmp(f->Name, name) != 0) f = f->pNext;
  if (f == nullptr) return nullptr;

  auto* cf = new (std::nothrow) CsvFolder();
  if (cf == nullptr) return nullptr;
  cf->NumCrit = r.I32();
  for (CsvCrit& c : cf->Crit) ReadCrit(r, &c);
  cf->NumQueryCrit = r.I32();
  for (int32_t& q : cf->QueryOrder) q = r.I32();
  cf->NumDisplayCrit = r.I32();
  for (int32_t& d : cf->DisplayOrder) d = r.I32();
  cf->NumSortCrit = r.I32();
  for (CsvHitSort& s : cf->SortOrder) {
    s.CritNum = r.I32();
    s.Ascending = r.U8();
    r.Skip(3);
  }
  r.Skip(8);  // pUserData, Reserved
  // Counts that would index past the criteria are a damaged image.
  bool ok = cf->NumCrit >= 0 && cf->NumCrit <= CSV_MAX_CRIT && cf->NumQueryCrit >= 0 &&
            cf->NumQueryCrit <= CSV_MAX_CRIT && cf->NumDisplayCrit >= 0 &&
            cf->NumDisplayCrit <= CSV_MAX_CRIT && cf->NumSortCrit >= 0 &&
            cf->NumSortCrit <= CSV_MAX_CRIT;
  // Only the entries in use are checked, and each must name an existing criterion: with NumCrit 3,
  // the values 0 to 2 pass.
  for (CsvNum i = 0; ok && i < cf->NumQueryCrit; ++i)
    ok = cf->QueryOrder[i] >= 0 && cf->QueryOrder[i] < cf->NumCrit;
  for (CsvNum i = 0; ok && i < cf->NumDisplayCrit; ++i)
    ok = cf->DisplayOrder[i] >= 0 && cf->DisplayOrder[i] < cf->NumCrit;
  for (CsvNum i = 0; ok && i < cf->NumSortCrit; ++i)
    ok = cf->SortOrder[i].CritNum >= 0 && cf->SortOrder[i].CritNum < cf->NumCrit;
  // Criteria past NumCrit hold nothing.
  for (CsvNum n = ok ? cf->NumCrit : 0; n < CSV_MAX_CRIT; ++n) {
    // When the counts were refused the loop starts at 0 and clears every criterion, so the cleanup
    // does not rely on a damaged number.
    cf->Crit[n].NumChoices = 0;
    cf->Crit[n].NumSegments = 0;
  }
  auto* def = static_cast<ArcFolder*>(std::calloc(1, sizeof(ArcFolder)));
  if (def == nullptr) {
    delete cf;
    return nullptr;
  }
  bool migr = false;
  img::ReadFolder(r, def, &migr);
  char migr_name[255];
  // Always consumed, whether or not the folder has a migration server, to reach the first field
  // record.
  r.Text(migr_name);
  r.Skip(1);
  if (migr) def->migr_srvr = img::FindMigrServer(pS->Server, migr_name);
  // Every criterion is a folder field.
  ok = ok && r.ok() && cf->NumCrit <= def->flds_num;

  // The folder gives up what it held before it takes the restored records.
  if (ok && f->pCsvFolder != nullptr) CsvCloseFolder(&pS->UserServer, f->pCsvFolder, 1);
  // The order is fixed: the field and group counts come from ReadFolder, the definition uses them,
  // and the choices are looked up in the definition.
  ok = ok && ReadDefinition(r, pS, def) && ReadCritLists(r, def, cf);
  if (ok) {
    // The former hit records are dropped and new ones allocated; if that fails, the restored
    // records are released like those of a damaged image.
    DestroyHitInfos(f);
    ok = CsAllocateHitInfo(pS, f) != nullptr;
  }
  if (!ok) {
    FreeRestoredFolder(def, cf);
    return nullptr;
  }
  cf->Reserved = f;
  cf->pUserData = nullptr;
  // These pointers belong to the request that saved the folder, so searching starts without
  // values, segment or user data.
  for (CsvCrit& c : cf->Crit) {
    c.pSearchValue[0] = c.pSearchValue[1] = nullptr;
    c.pSearchSegment = nullptr;
    c.pUserData = nullptr;
    c.Reserved = nullptr;
  }
  // The former definition is freed only now, when its successor is complete. From here on the
  // private folder holds both new records, and the caller's pointer is the one stored in
  // pCsvFolder.
  if (f->pArcFolder != nullptr) ArcCS_FolderFree(f->pArcFolder);
  f->pArcFolder = def;
  f->pCsvFolder = cf;
  f->ResetApplGrpInfo = 0;
  DestroyNamedQs(f);
  DestroyCDROMs(f);
  f->CDROMInfoRetrieved = 0;
  // The restored folder is the session's one open folder.
  f->Open = 0;
  CsvCloseAllOpenFolders(&pS->UserServer, 0);
  while (pS->pOpenFolderFirst != nullptr) {
    // The successor is fetched before the node is deleted, as it could not be read afterwards.
    _CommonServerInternalOpenFolder* next = pS->pOpenFolderFirst->pNext;
    delete pS->pOpenFolderFirst;
    pS->pOpenFolderFirst = next;
  }
  pS->pOpenFolderLast = nullptr;
  pS->NumOpenFolders = 0;
  // A folder saved while not open stays out of the open list, which holds open folders only.
  if (open && !AddToOpenFolders(f)) f->Open = 0;
  return cf;
}

}  // namespace

namespace vek::com::image::testing {
// The record writers of the open-folder image alone, for the tests that hold them against
// plain 32-bit structs.
void WriteFieldInfoForTest(Writer& w, const ArcFieldInfo& f) { WriteFieldInfo(w, f); }
// Writes the fixed group record alone, without the server name, fields, applications and
// restriction text that follow it in a real image.
void WriteApplGroupForTest(Writer& w, const ArcApplGroup& g) { WriteApplGroup(w, g); }
void WriteFixedForTest(Writer& w, const ArcFieldFixedInfo& f) { WriteFixed(w, f); }
void WriteApplForTest(Writer& w, const ArcAppl& a) { WriteAppl(w, a); }
void WriteSegmentForTest(Writer& w, const ArcSegment& s) { WriteSegment(w, s); }
}  // namespace vek::com::image::testing

CsvNum CsvFolderCalculateSaveLength(CsvFolder* pCsvFolder) {
  if (vek::com::Priv(pCsvFolder) == nullptr) return 0;
  // With no buffer the writer only counts, so the result is exactly what CsvSaveFolder produces
  // for the same unchanged folder.
  Writer w(nullptr);
  WriteFolderImage(w, *pCsvFolder);
  return static_cast<CsvNum>(w.size());
}

// Takes no buffer length: the caller must supply at least the bytes CsvFolderCalculateSaveLength
// reports, and must not change the folder between the two calls. A result of 0 means nothing was
// written.
CsvNum CsvSaveFolder(char* pBuffer, CsvFolder* pCsvFolder) {
  if (pBuffer == nullptr || vek::com::Priv(pCsvFolder) == nullptr) return 0;
  Writer w(reinterpret_cast<uint8_t*>(pBuffer));
  WriteFolderImage(w, *pCsvFolder);
  return static_cast<CsvNum>(w.size());
}

// Returns null for a missing session or buffer, a length of zero or less, or an image that cannot
// be restored.
CsvFolder* CsvRestoreFolder(CsvServer* pCsvServer, const char* pBuffer, CsvNum BufferLen) {
  _CommonServerInternalServer* pS = vek::com::GetServer(pCsvServer);
  if (pS == nullptr || pBuffer == nullptr || BufferLen <= 0) return nullptr;
  Reader r(reinterpret_cast<const uint8_t*>(pBuffer), static_cast<size_t>(BufferLen));
  return Restore(pS, r);
}
