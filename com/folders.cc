// Open folders: the public folder record with its criteria built from the server's folder
// definition, the session's open-folder list, closing and freeing, deleting a folder, the
// name getters, and the callbacks and teardowns an open and a close use.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "vekcsv.h"

namespace {

using vek::com::Priv;

// Only this many low bits of a field's operator mask are looked at when BuildCrit counts the
// permitted operators.
constexpr int kNumOperatorBits = 12;

const char* Ids(_CommonServerInternalServer* pS) {
  return pS->Server.sec_id != nullptr ? pS->Server.sec_id->ids : nullptr;
}

// Works on a copy of the caller's code, so whatever else was set in it is passed on unchanged.
CsvRtn NoMemory(CsvRtn rtn) {
  rtn.RC = CSV_RC_MISC_ERROR;
  rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
  return rtn;
}

// The name a folder of the list is known by: its display name, else its list name.
const char* ListName(const _CommonServerInternalFolder* f) {
  if (f->Name[0] != '\0' || f->pArcFolderOrig == nullptr) return f->Name;
  return f->pArcFolderOrig->name;
}

bool IsDateQual(ArcFieldTypeQual q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

// The group field that folder field `fld` maps to in group `g`, or null when unmapped.
const ArcFieldFixedInfo* MappedField(const ArcFolder* def, uint32_t g, uint32_t fld) {
  if (def->appl_flds == nullptr || def->appl_flds[g] == nullptr) return nullptr;
  // Entry 0 of the map row is the index into the group's field array. An index at or past
  // `flds_num` counts as unmapped, which keeps the access below within the array.
  const uint32_t idx = def->appl_flds[g][fld][0];
  if (!CsFieldIsUsed(idx) || idx >= def->appl_grps[g].flds_num) return nullptr;
  return &def->appl_grps[g].flds[idx];
}

// Inserts criterion `n` into `order` (of `count` entries) before the first entry whose key
// is greater, so equal keys keep field order.
template <typename Entry, typename KeyOf>
void InsertOrdered(Entry* order, CsvNum* count, Entry entry, uint32_t key, KeyOf key_of) {
  // With keys 1, 3 and 5, a new key 3 stops at position 2, behind its equal, and the 5 moves up to
  // position 3. The array must have room for one entry more than `count`.
  CsvNum at = 0;
  while (at < *count && key_of(order[at]) <= key) ++at;
  for (CsvNum i = *count; i > at; --i) order[i] = order[i - 1];
  order[at] = entry;
  ++*count;
}

// The display date format of a numeric date field, by its width.
const char* DisplayFormat(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.qual.date.dspl_fmt
                         : fld.id_info.info.i.qual.date.dspl_fmt;
}

// Length of day number `day` (qualifier 'D') shown in the field's display format, -1 when
// it cannot be shown.
int SampleDayLength(const ArcFieldInfo& fld, ArcDateType day) {
  char buf[ARCDATE_STRING_SIZE];
  // The value is first converted to the field's own qualifier, because the formatting call below
  // is told to read it in that unit.
  const ArcDateType t = ArcDate_Convert(day, 'D', static_cast<ArcDateQual>(fld.qual));
  if (ArcDate_DateToString(buf, t, DisplayFormat(fld), static_cast<ArcDateQual>(fld.qual)) ==
      nullptr)
    return -1;
  return static_cast<int>(std::strlen(buf));
}

// Builds the segment list of a segment-selection criterion from every group of the folder.
CsvRtn BuildSegments(_CommonServerInternalServer* pS, ArcFolder* def, CsvCrit* crit, CsvRtn rtn) {
  // The session's segment list serves as a work area that SegmentQueryCallback fills. It starts
  // empty so that the rows and their count belong to this criterion alone.
  pS->pSegmentFirst = pS->pSegmentLast = nullptr;
  pS->NumSegments = 0;
  // One query runs per application group and all rows collect in the same list. The first failing
  // query ends the loop.
  for (uint32_t g = 0; g < def->appl_grp_num && rtn.RC == CSV_RC_OKAY; ++g) {
    ArcApplGroup* ag = &def->appl_grps[g];
    char sql[64];
    std::snprintf(sql, sizeof sql, "AGID = %" PRId32, static_cast<int32_t>(ag->agid));
    // SegmentQueryCallback reads this group to find the date qualifier of its rows, so it is set
    // just for the time of the query.
    pS->pCallbackApplGroup = ag;
    const ArcCS rc = ArcCS_SegmentQuery(&pS->Server, ag->migr_srvr, sql, SegmentQueryCallback);
    pS->pCallbackApplGroup = nullptr;
    rtn = CsConvertReturnCode(pS, rc, ACTIVITY_SEARCH_OPERATION);
  }
  // The rows that arrived belong to the criterion from here, also after a failure.
  if (pS->NumSegments > 0) {
    crit->pSegments = new (std::nothrow) CsvSegment[pS->NumSegments];
    if (crit->pSegments == nullptr) {
      // Without the array the criterion cannot own the rows, and the list pointers are reset
      // below, so this is the last chance to free them.
      while (pS->pSegmentFirst != nullptr) {
        _CommonServerInternalSegment* next = pS->pSegmentFirst->pNext;
        ArcCS_SegmentFree(pS->pSegmentFirst->pArcSegment);
        delete pS->pSegmentFirst;
        pS->pSegmentFirst = next;
      }
      rtn = NoMemory(rtn);
    } else {
      CsvNum i = 0;
      // `Reserved` links each public entry to its internal row. FreeBuilt frees the rows through
      // these entries and not through the `pNext` chain.
      for (auto* seg = pS->pSegmentFirst; seg != nullptr; seg = seg->pNext)
        crit->pSegments[i++].Reserved = seg;
      crit->NumSegments = pS->NumSegments;
    }
  }
  // The rows now belong to the criterion or are gone. Clearing the pointers keeps the next segment
  // query from touching them.
  pS->pSegmentFirst = pS->pSegmentLast = nullptr;
  pS->NumSegments = 0;
  return rtn;
}

// The distinct alias texts of every group field the folder field maps to, in group order.
bool BuildAliasChoices(ArcFolder* def, uint32_t n, CsvCrit* crit) {
  const ArcFieldInfo& fld = def->flds[n];
  // The sum over all mapped groups still counts repeated texts, so it is an upper bound for the
  // array; `NumChoices` tells how many entries are really used.
  uint32_t total = 0;
  for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
    if (const ArcFieldFixedInfo* gf = MappedField(def, g, n)) total += gf->alias_num;
  }
  // No aliases is not a failure: `NumChoices` stays as it was, and BuildCrit then keeps the
  // criterion a typed-in one.
  if (total == 0) return true;
  crit->ppChoices = new (std::nothrow) char*[total];
  if (crit->ppChoices == nullptr) return false;
  const bool internal = (fld.id_info.mask & ARC_FLDID_SHOW_INTERNAL) != 0;
  for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
    const ArcFieldFixedInfo* gf = MappedField(def, g, n);
    if (gf == nullptr) continue;
    for (uint32_t k = 0; k < gf->alias_num; ++k) {
      const ArcField* values = internal ? gf->internal : gf->external;
      char* text = values != nullptr ? values[k].str : nullptr;
      // A missing text compares as an empty one, so a null and an empty alias share one choice,
      // stored in the form that came first.
      const char* cmp = text != nullptr ? text : "";
      bool seen = false;
      for (CsvNum j = 0; j < crit->NumChoices && !seen; ++j) {
        seen = std::strcmp(crit->ppChoices[j] != nullptr ? crit->ppChoices[j] : "", cmp) == 0;
      }
      // Only the pointer is stored. The text stays part of the folder definition, which therefore
      // has to live as long as the criterion.
      if (!seen) crit->ppChoices[crit->NumChoices++] = text;
    }
  }
  return true;
}

// Entry and display widths (and the fixed-width flag) of criterion `n`.
void SetWidths(ArcFolder* def, uint32_t n, CsvCrit* crit, bool* fixed) {
  ArcFieldInfo& fld = def->flds[n];
  if (crit->Type == 'C') {
    *fixed = true;
    for (CsvNum i = 0; i < crit->NumChoices; ++i) {
      const CsvNum len =
          crit->ppChoices[i] != nullptr ? static_cast<CsvNum>(std::strlen(crit->ppChoices[i])) : 0;
      if (len != crit->MaxEntryChars) {
        *fixed = false;
        crit->MaxEntryChars = std::max(crit->MaxEntryChars, len);
      }
    }
    // Choices A and Bronze give an entry width of 6, a null choice counting as 0. The display
    // width starts from that and, for a string field, grows to the largest `dspl_len` of the
    // mapped group fields, say 10.
    crit->MaxDisplayChars = crit->MaxEntryChars;
    if (fld.type == 'S') {
      for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
        if (const ArcFieldFixedInfo* gf = MappedField(def, g, n))
          crit->MaxDisplayChars = std::max<CsvNum>(crit->MaxDisplayChars, gf->info.str.dspl_len);
      }
    }
    return;
  }
  char lo[400], hi[400];
  switch (fld.type) {
    case 'A':
    case 'C':
    case 'T':
      // These types get the same entry width whether or not a group field is mapped, so
      // DropUnenterable does not remove them.
      crit->MaxEntryChars = 254;
      break;
    case 'R':
      crit->MaxEntryChars = crit->MaxDisplayChars = 17;
      // This changes the held definition itself, so later readers of the mask see the flag as
      // well.
      fld.id_info.mask |= ARC_FLDID_HAS_DEFAULT;
      break;
    case 'S':
      *fixed = true;
      for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
        const ArcFieldFixedInfo* gf = MappedField(def, g, n);
        if (gf == nullptr) continue;
        const ArcFieldTypeFixedInfoString& st = gf->info.str;
        crit->MaxEntryChars = std::max<CsvNum>(crit->MaxEntryChars, st.len);
        // A display length counts only when it is set and differs from the stored length;
        // otherwise the entry width so far is used. A group with length 20 and no display length,
        // followed by one with 30 and 12, gives entry width 30 and display width 20.
        if (st.dspl_len != 0 && st.dspl_len != st.len) {
          crit->MaxDisplayChars = std::max<CsvNum>(crit->MaxDisplayChars, st.dspl_len);
        } else {
          crit->MaxDisplayChars = std::max(crit->MaxDisplayChars, crit->MaxEntryChars);
        }
        // One mapped group field of type 'V' is enough to make the whole column count as varying
        // in width.
        if (st.type == 'V') *fixed = false;
      }
      break;
    case 'B':
    case 'I':
    case 'N': {
      crit->PropFont.DigitsOnly = 1;
      // With no mapped group field the widths stay 0, which is what makes DropUnenterable take the
      // criterion out later.
      if (!CritMapsToApplGroup(def, n)) break;
      if (IsDateQual(fld.qual)) {
        crit->MaxEntryChars = 254;
        // The width of a date column is found by formatting sample days. Where the format spells
        // out the month, September 30, 1992 takes 18 characters and December 31, 1994 takes 17, so
        // the width is 18. May 1, 1994 takes only 11, so the column is not fixed. With two digits
        // for each part all three are equally long and it is.
        const int first = SampleDayLength(fld, 8309);   // 1992-09-30
        const int second = SampleDayLength(fld, 9131);  // 1994-12-31
        if (first < 0) {
          // Used when the first sample cannot be formatted, so that the column still gets a width.
          crit->MaxDisplayChars = 8;
        } else {
          crit->MaxDisplayChars = std::max(first, second);
        }
        *fixed = SampleDayLength(fld, 8887) == crit->MaxDisplayChars;  // 1994-05-01
        break;
      }
      crit->RightAlignedValue = 1;
      // The longest number of a range is at one of its ends, so printing both limits is enough: -5
      // to 1000 gives 2 and 4 characters, hence a width of 4.
      if (fld.type == 'B') {
        std::snprintf(lo, sizeof lo, "%lld", static_cast<long long>(fld.id_info.info.b.min));
        std::snprintf(hi, sizeof hi, "%lld", static_cast<long long>(fld.id_info.info.b.max));
      } else if (fld.type == 'I') {
        std::snprintf(lo, sizeof lo, "%" PRId32, fld.id_info.info.i.min);
        std::snprintf(hi, sizeof hi, "%" PRId32, fld.id_info.info.i.max);
      } else {
        std::snprintf(lo, sizeof lo, "%hd", static_cast<short>(fld.id_info.info.n.min));
        std::snprintf(hi, sizeof hi, "%hd", static_cast<short>(fld.id_info.info.n.max));
      }
      crit->MaxEntryChars = crit->MaxDisplayChars =
          static_cast<CsvNum>(std::max(std::strlen(lo), std::strlen(hi)));
      break;
    }
    case 'D':
      crit->RightAlignedValue = 1;
      crit->PropFont.DigitsAndDecPointOnly = 1;
      if (!CritMapsToApplGroup(def, n)) break;
      // Both limits go through the same formatter with the field's own `right`, and the longer
      // text sets the width, as for whole numbers.
      CsCreateFloatString(lo, fld.id_info.info.d.right, fld.id_info.info.d.min);
      CsCreateFloatString(hi, fld.id_info.info.d.right, fld.id_info.info.d.max);
      crit->MaxEntryChars = crit->MaxDisplayChars =
          static_cast<CsvNum>(std::max(std::strlen(lo), std::strlen(hi)));
      break;
    default:
      break;
  }
}

// Builds criterion `n`; a failure of the segment query or of memory is returned.
CsvRtn BuildCrit(_CommonServerInternalServer* pS, ArcFolder* def, uint32_t n, CsvCrit* crit,
                 bool* fixed, CsvRtn rtn) {
  ArcFieldInfo& fld = def->flds[n];
  // Stays in force for every field type that has no case of its own below and no aliases.
  crit->Type = 'N';
  crit->FixedDefault = (fld.id_info.mask & ARC_FLDID_FIXED_DEFAULT) != 0;
  switch (fld.type) {
    case 'A':
      crit->Type = 'A';
      break;
    case 'C':
      crit->Type = 'Z';
      break;
    case 'T':
      crit->Type = 'T';
      break;
    case 'G':
      crit->Type = 'C';
      if (def->appl_grp_num > 0) {
        crit->ppChoices = new (std::nothrow) char*[def->appl_grp_num];
        if (crit->ppChoices == nullptr) return NoMemory(rtn);
        // The choices are the group names inside the definition; just the array of pointers is
        // allocated here and deleted in FreeBuilt.
        for (uint32_t g = 0; g < def->appl_grp_num; ++g)
          crit->ppChoices[crit->NumChoices++] = def->appl_grps[g].name;
      }
      break;
    case 'R':
      crit->Type = 'S';
      // A failed query does not return at once. Operators and widths are still filled in, and the
      // failure is handed back at the end.
      rtn = BuildSegments(pS, def, crit, rtn);
      break;
    default:
      if (!BuildAliasChoices(def, n, crit)) return NoMemory(rtn);
      // One alias on any mapped group field turns the criterion into a choice.
      if (crit->NumChoices > 0) crit->Type = 'C';
      break;
  }
  if (crit->Type == 'S' || crit->Type == 'C' || crit->Type == 'Z') {
    // Segments, choices and type 'Z' can be searched for equality alone, whatever operators the
    // field's mask lists.
    crit->NumPermittedSearchOperators = 1;
    crit->PermittedSearchOperators = crit->DefSearchOperator = ARC_OPS_EQ;
  } else {
    crit->PermittedSearchOperators = fld.id_info.ops;
    crit->DefSearchOperator = fld.id_info.def_op;
    for (int b = 0; b < kNumOperatorBits; ++b) {
      // One is added for each bit set: a mask of 0x5 gives two permitted operators.
      if ((fld.id_info.ops >> b) & 1U) ++crit->NumPermittedSearchOperators;
    }
  }
  // Has to follow the type and choices set above, since the width rules start from them.
  SetWidths(def, n, crit, fixed);
  return rtn;
}

// Drops criteria without entry width from the query order, and those from the display order.
void DropUnenterable(CsvFolder* cf) {
  // The query order is packed in place, which works because `kept` never passes `i`. If the order
  // is 4, 2, 7 and criterion 2 has no entry width, it becomes 4, 7 and the count drops to 2.
  CsvNum kept = 0;
  for (CsvNum i = 0; i < cf->NumQueryCrit; ++i) {
    const int32_t c = cf->QueryOrder[i];
    if (cf->Crit[c].MaxEntryChars != 0) {
      cf->QueryOrder[kept++] = c;
      continue;
    }
    // Only a criterion that is in the query order is looked up here, so one that is merely
    // displayed keeps its column even without an entry width.
    CsvNum d = 0;
    while (d < cf->NumDisplayCrit && cf->DisplayOrder[d] != c) ++d;
    if (d < cf->NumDisplayCrit) {
      std::copy(cf->DisplayOrder + d + 1, cf->DisplayOrder + cf->NumDisplayCrit,
                cf->DisplayOrder + d);
      --cf->NumDisplayCrit;
    }
  }
  cf->NumQueryCrit = kept;
}

// Column positions of the display criteria on a monospaced hit-list line.
void LayOutColumns(const ArcFolder* def, CsvFolder* cf, const bool* fixed) {
  CsvNum pos = 0;
  for (CsvNum i = 0; i < cf->NumDisplayCrit; ++i) {
    const int32_t c = cf->DisplayOrder[i];
    CsvCrit& crit = cf->Crit[c];
    const CsvNum t = static_cast<CsvNum>(std::strlen(def->flds[c].name));
    const CsvNum w = crit.MaxDisplayChars;
    const CsvNum d = t > w ? t - w : w - t;
    const bool right = crit.RightAlignedValue != 0;
    crit.MonoFont.TitleStart = pos;
    if (t > w) {
      // The title is wider, so the value is centred under it: a title of 10 over a value of 4
      // leaves 6 spare, and the value starts 3 columns in.
      crit.MonoFont.ValueStartOrEnd = pos + d / 2;
    } else {
      crit.MonoFont.ValueStartOrEnd = pos;
      if (right) {
        // For a title of 4 over a right-aligned value of 10 the spare 6 gives (6 + 1) / 2 = 3, so
        // the title starts at column 3 of the field. A fixed-width value centres its title too,
        // rounding down; any other left-aligned value keeps the title flush with it.
        crit.MonoFont.TitleStart += (d + 1) / 2;
      } else if (fixed[c]) {
        crit.MonoFont.TitleStart += d / 2;
      }
    }
    // For right-aligned values the field holds the last column and not the first: a width of 10
    // starting at 0 ends at 9.
    if (right) crit.MonoFont.ValueStartOrEnd += w - 1;
    // The wider of title and value decides the column, followed by three blanks, so a column 10
    // wide at position 0 puts the next one at 13.
    pos += std::max(t, w) + 3;
  }
}

// Builds the public record of a folder whose definition is held; the record is attached to
// the folder before anything can fail, so a later close frees what was built.
CsvRtn BuildFolder(_CommonServerInternalServer* pS, _CommonServerInternalFolder* f, CsvRtn rtn) {
  ArcFolder* def = f->pArcFolder;
  auto* cf = new (std::nothrow) CsvFolder();
  if (cf == nullptr) return NoMemory(rtn);
  f->pCsvFolder = cf;
  cf->Reserved = f;
  // Clears hit information, named queries and CD-ROM entries a former use of the folder may have
  // left, before new ones are attached.
  DestroyHitInfos(f);
  if (CsAllocateHitInfo(pS, f) == nullptr) return NoMemory(rtn);
  DestroyNamedQs(f);
  DestroyCDROMs(f);
  f->pFolderPermsFirst = f->pFolderPermsLast = nullptr;
  f->FolderPermsRetrieved = 0;

  // Fields beyond CSV_MAX_CRIT get no criterion. The limit also keeps the index into `fixed` below
  // within its bounds.
  cf->NumCrit = std::min<CsvNum>(def->flds_num, CSV_MAX_CRIT);
  auto key_query = [def](int32_t c) { return def->flds[c].id_info.query_order; };
  auto key_dspl = [def](int32_t c) { return def->flds[c].id_info.dspl_order; };
  auto key_sort = [def](const CsvHitSort& h) { return def->flds[h.CritNum].id_info.sort_order; };
  // An order number of 0 means the field takes no part in that order. The others are inserted by
  // their number, so the numbers may have gaps or repeat; repeated ones keep field order. Fields
  // of type 'R' never become sort keys.
  for (CsvNum n = 0; n < cf->NumCrit; ++n) {
    const ArcFieldIdInfo& id = def->flds[n].id_info;
    if (id.query_order != 0)
      InsertOrdered(cf->QueryOrder, &cf->NumQueryCrit, n, id.query_order, key_query);
    if (id.dspl_order != 0)
      InsertOrdered(cf->DisplayOrder, &cf->NumDisplayCrit, n, id.dspl_order, key_dspl);
    if (id.sort_order != 0 && def->flds[n].type != 'R') {
      const CsvHitSort key{n, static_cast<CsvBool>(id.sort_type == 'A')};
      InsertOrdered(cf->SortOrder, &cf->NumSortCrit, key, id.sort_order, key_sort);
    }
  }
  bool fixed[CSV_MAX_CRIT] = {};
  // Stops at the first criterion that fails; its code is what the caller gets.
  for (CsvNum n = 0; n < cf->NumCrit && rtn.RC == CSV_RC_OKAY; ++n)
    rtn = BuildCrit(pS, def, static_cast<uint32_t>(n), &cf->Crit[n], &fixed[n], rtn);
  // Must run before the layout, or dropped criteria would still take up columns.
  DropUnenterable(cf);
  LayOutColumns(def, cf, fixed);
  return rtn;
}

// The open-folder node of `f` in its session's list, or null.
_CommonServerInternalOpenFolder* OpenNode(const _CommonServerInternalFolder* f) {
  // Searches the list of the folder's own session, so a folder that is listed but not open gives
  // null.
  if (f == nullptr || f->pServerPrimary == nullptr) return nullptr;
  for (auto* o = f->pServerPrimary->pOpenFolderFirst; o != nullptr; o = o->pNext) {
    if (o->pFolder == f) return o;
  }
  return nullptr;
}

CsvFolder* Public(_CommonServerInternalOpenFolder* o) {
  return o != nullptr ? o->pFolder->pCsvFolder : nullptr;
}

bool SameMigrServer(const ArcMigrServer* a, const ArcMigrServer* b) {
  // Two separate records with the same server name count as one server. A missing record on either
  // side matches nothing.
  return a != nullptr && b != nullptr && (a == b || std::strcmp(a->srvr.name, b->srvr.name) == 0);
}

// Frees what a built folder holds and returns it to the listed state.
void FreeBuilt(_CommonServerInternalServer* pS, _CommonServerInternalFolder* f) {
  // The folder keeps its list node and `pArcFolderOrig`, so it can be opened again by name; the
  // definition is then fetched anew.
  DestroyNamedQs(f);
  DestroyCDROMs(f);
  DestroyHitInfos(f);
  CsvDestroyPrintersList(&pS->UserServer);
  vek::com::DestroyPrtOpts(pS);
  if (CsvFolder* cf = f->pCsvFolder) {
    for (CsvCrit& crit : cf->Crit) {
      // Only the pointer array is deleted, because the texts belong to the definition freed
      // further down.
      delete[] crit.ppChoices;
      crit.ppChoices = nullptr;
      crit.NumChoices = 0;
      for (CsvNum i = 0; i < crit.NumSegments; ++i) {
        // Each row has two owners to satisfy: the server layer's record goes back to that layer,
        // and the node around it was made with new in SegmentQueryCallback.
        auto* seg = static_cast<_CommonServerInternalSegment*>(crit.pSegments[i].Reserved);
        ArcCS_SegmentFree(seg->pArcSegment);
        delete seg;
      }
      delete[] crit.pSegments;
      crit.pSegments = nullptr;
      crit.NumSegments = 0;
    }
  }
  if (ArcFolder* def = f->pArcFolder) {
    // With this flag the groups are detached first, so that ArcCS_FolderFree finds none in the
    // definition. The first row of the field map is freed here instead.
    if (f->ResetApplGrpInfo) {
      def->appl_grp_num = 0;
      def->appl_grps = nullptr;
      if (def->appl_flds != nullptr) std::free(def->appl_flds[0]);
    }
    ArcCS_FolderFree(def);
    // Other code tests this pointer to decide whether a definition is held, so a stale value would
    // lead to a second free.
    f->pArcFolder = nullptr;
  }
  delete f->pCsvFolder;
  f->pCsvFolder = nullptr;
}

}  // namespace

// ---- Callbacks and teardowns ----------------------------------------------------------------

int SegmentQueryCallback(void* pServerVoid, ArcSegment* pArcSegment) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  auto* seg = new (std::nothrow) _CommonServerInternalSegment();
  // A nonzero return reports that the row was not taken into the list.
  if (seg == nullptr) return 1;
  seg->pArcSegment = pArcSegment;
  seg->StartDateQualifier = 'D';
  // The qualifier comes from the first field of the group being queried that carries the segment
  // flag. 'D' remains when there is no group or no such field.
  if (const ArcApplGroup* ag = pS->pCallbackApplGroup) {
    for (uint32_t i = 0; i < ag->flds_num; ++i) {
      if ((ag->flds[i].mask & ARC_FLD_SEGMENT) != 0) {
        seg->StartDateQualifier = static_cast<char>(ag->flds[i].qual);
        break;
      }
    }
  }
  // Newest first; a row goes after those with an equal date.
  _CommonServerInternalSegment* at = pS->pSegmentFirst;
  while (at != nullptr && at->pArcSegment->post_date >= pArcSegment->post_date) at = at->pNext;
  // With post dates 30, 20 and 10 in the list, a new 20 stops at the 10 and goes in just before
  // it. When `at` is null the row becomes the last one.
  seg->pNext = at;
  seg->pPrev = at != nullptr ? at->pPrev : pS->pSegmentLast;
  if (seg->pPrev != nullptr) {
    seg->pPrev->pNext = seg;
  } else {
    pS->pSegmentFirst = seg;
  }
  if (at != nullptr) {
    at->pPrev = seg;
  } else {
    pS->pSegmentLast = seg;
  }
  ++pS->NumSegments;
  return 0;
}

int FolderNamedQCallback(void* pServerVoid, ArcNamedQuery* pArcNamedQuery) {
  auto* pS = static_cast<_CommonServerInternalServer*>(pServerVoid);
  // CsvOpenFolder sets this folder just before the query and clears it afterwards. Without it
  // there is nowhere to put the query, so the record is refused.
  _CommonServerInternalFolder* f = pS->pFolderCallback;
  if (f == nullptr) return 1;
  auto* nq = new (std::nothrow) _CommonServerInternalNamedQ();
  if (nq == nullptr) return 1;
  nq->pArcNamedQuery = pArcNamedQuery;
  nq->pPrev = f->pNamedQLast;
  if (f->pNamedQLast != nullptr) {
    f->pNamedQLast->pNext = nq;
  } else {
    f->pNamedQFirst = nq;
  }
  f->pNamedQLast = nq;
  ++f->NumNamedQs;
  // The total and one of the two partial counts go up together, so private and public always add
  // up to the number of named queries appended here.
  if (pArcNamedQuery->id != 0) {
    ++f->NumPrivateNQs;
  } else {
    ++f->NumPublicNQs;
  }
  return 0;
}

// Does not check for an existing node, so it may be called only while the folder is not open. When
// memory runs out nothing has been changed and the folder stays closed.
bool AddToOpenFolders(_CommonServerInternalFolder* pFolder) {
  _CommonServerInternalServer* pS = pFolder->pServerPrimary;
  auto* o = new (std::nothrow) _CommonServerInternalOpenFolder();
  if (o == nullptr) return false;
  o->pFolder = pFolder;
  o->pPrev = pS->pOpenFolderLast;
  if (pS->pOpenFolderLast != nullptr) {
    pS->pOpenFolderLast->pNext = o;
  } else {
    pS->pOpenFolderFirst = o;
  }
  pS->pOpenFolderLast = o;
  pFolder->Open = 1;
  ++pS->NumOpenFolders;
  return true;
}

// One mapped group is enough. SetWidths relies on this to decide whether a numeric criterion gets
// any width.
bool CritMapsToApplGroup(const ArcFolder* pArcFolder, uint32_t fld) {
  for (uint32_t g = 0; g < pArcFolder->appl_grp_num; ++g) {
    if (MappedField(pArcFolder, g, fld) != nullptr) return true;
  }
  return false;
}

void DestroyNamedQs(_CommonServerInternalFolder* pFolder) {
  while (pFolder->pNamedQFirst != nullptr) {
    _CommonServerInternalNamedQ* nq = pFolder->pNamedQFirst;
    pFolder->pNamedQFirst = nq->pNext;
    // The origin decides how an entry is freed. An added query and its buffer are released with
    // free, while one delivered by the server goes back through ArcCS_NamedQueryFree, with a
    // replaced buffer released separately first.
    if (nq->Added) {
      if (nq->pArcNamedQuery != nullptr) std::free(nq->pArcNamedQuery->buf);
      std::free(nq->pArcNamedQuery);
    } else {
      std::free(nq->pReplacedBuf);
      ArcCS_NamedQueryFree(nq->pArcNamedQuery);
    }
    delete nq;
  }
  pFolder->pNamedQLast = nullptr;
  pFolder->NumNamedQs = pFolder->NumPrivateNQs = pFolder->NumPublicNQs = 0;
}

void DestroyCDROMs(_CommonServerInternalFolder* pFolder) {
  while (pFolder->pCDROMFirst != nullptr) {
    _CommonServerInternalCDROM* next = pFolder->pCDROMFirst->pNext;
    delete pFolder->pCDROMFirst;
    pFolder->pCDROMFirst = next;
  }
  // Reset together with the entries, so the flag does not claim data that has just been freed.
  pFolder->CDROMInfoRetrieved = 0;
}

// ---- Folder list counts and names -----------------------------------------------------------

CsvNum CsvGetNumFolders(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // The query runs only if the list is still empty. Its result code is dropped, so after a failure
  // the count is simply what the list holds.
  if (pS == nullptr) return 0;
  (void)CsvFolderQuery(pCsvServer);
  return pS->NumFolders;
}

CsvNum CsvGetNumFoldersNoQuery(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr ? pS->NumFolders : 0;
}

void CsvGetAllFolderNames(CsvServer* pCsvServer, CsvFolderName* pCsvFolderNames) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr || pCsvFolderNames == nullptr) return;
  (void)CsvFolderQuery(pCsvServer);
  // No array size is passed in: the caller must provide one element per listed folder, which is
  // the number CsvGetNumFolders returns. The names and descriptions point into the list and become
  // invalid when it is destroyed.
  CsvFolderName* out = pCsvFolderNames;
  for (_CommonServerInternalFolder* f = pS->pFolderFirst; f != nullptr; f = f->pNext, ++out) {
    out->pName = const_cast<char*>(ListName(f));
    out->pDesc = f->pArcFolderOrig != nullptr ? f->pArcFolderOrig->desc : nullptr;
    out->Secondary =
        f->pArcFolderOrig != nullptr && (f->pArcFolderOrig->id_info.id_perms & 0x100) != 0;
  }
}

// ---- Open and close --------------------------------------------------------------------------

CsvRtn CsvOpenFolder(CsvServer* pCsvServer, const char* pFolderName, CsvFolder** ppCsvFolder) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || pFolderName == nullptr || ppCsvFolder == nullptr) return rtn;
  rtn = CsvFolderQuery(pCsvServer);
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  // The name must match in case and include the server suffix if the display name has one. The
  // first match in list order is taken.
  _CommonServerInternalFolder* f = pS->pFolderFirst;
  while (f != nullptr && std::strcmp(ListName(f), pFolderName) != 0) f = f->pNext;
  if (f == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_INVALID_FOLDER_NAME;
    return rtn;
  }
  // A folder closed without freeing its memory still has its record, so it is only put back on the
  // open list, with no new request to the server.
  if (f->pCsvFolder != nullptr) {
    *ppCsvFolder = f->pCsvFolder;
    if (!f->Open && !AddToOpenFolders(f)) return NoMemory(rtn);
    return rtn;
  }
  // A definition left from an earlier attempt that ended before the record was built is used
  // again.
  if (f->pArcFolder == nullptr) {
    ArcFolder* def = nullptr;
    const ArcCS rc = ArcCS_FolderGetInfo(&pS->Server, f->pArcFolderOrig->fid,
                                         f->pArcFolderOrig->migr_srvr, Ids(pS), &def);
    rtn = CsConvertReturnCode(pS, rc, ACTIVITY_FOLDER_ACCESS);
    if (rtn.RC != CSV_RC_OKAY) {
      // The definition is not attached to the folder yet, so on failure nobody else would free it.
      if (def != nullptr) ArcCS_FolderFree(def);
      return rtn;
    }
    if (def == nullptr) return NoMemory(rtn);
    // The server may leave this out of the full definition; the listed record then supplies it for
    // the later queries and the comparison of servers.
    if (def->migr_srvr == nullptr) def->migr_srvr = f->pArcFolderOrig->migr_srvr;
    f->pArcFolder = def;
  }
  ArcFolder* def = f->pArcFolder;
  // A mainframe-edition version 2 server serves one open folder at a time.
  if (def->migr_srvr != nullptr && def->migr_srvr->xqtorvv2) {
    for (auto* o = pS->pOpenFolderFirst; o != nullptr; o = o->pNext) {
      const ArcFolder* other = o->pFolder->pArcFolder;
      if (o->pFolder != f && other != nullptr && other->migr_srvr != nullptr &&
          other->migr_srvr->xqtorvv2 && SameMigrServer(other->migr_srvr, def->migr_srvr)) {
        // Closing deletes the node `o` points to, so the loop has to end here and must not read
        // `o->pNext`.
        CsvCloseFolder(pCsvServer, o->pFolder->pCsvFolder, 1);
        break;
      }
    }
  }
  // The definition stays attached to the folder on this path although no record exists;
  // CsvDestroyFoldersList frees it.
  if (g_Csv.OpenFolderWithApplGroups && def->appl_grp_num == 0) {
    rtn.RC = CSV_RC_MISC_ERROR;
    rtn.Msg.ID = CSV_MSG_NO_APPL_GROUPS;
    return rtn;
  }
  rtn = BuildFolder(pS, f, rtn);
  if (rtn.RC != CSV_RC_OKAY) return rtn;
  if (g_Csv.NamedQueriesSupported && CsvPermToRetrieveNQs(f->pCsvFolder)) {
    // FolderNamedQCallback receives only the session, so the folder its queries belong to is
    // passed through this field while the call runs.
    pS->pFolderCallback = f;
    const ArcCS rc =
        ArcCS_NamedQueryQuery(&pS->Server, def->fid, def->migr_srvr, FolderNamedQCallback);
    pS->pFolderCallback = nullptr;
    rtn = CsConvertReturnCode(pS, rc, ACTIVITY_NQ_ACCESS);
    if (rtn.RC != CSV_RC_OKAY) return rtn;
  }
  // Entering the open list is the last step, so a folder that failed earlier is never counted as
  // open.
  if (!AddToOpenFolders(f)) return NoMemory(rtn);
  *ppCsvFolder = f->pCsvFolder;
  return rtn;
}

void CsvCloseFolder(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvBool FreeMemory) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (f == nullptr) return;
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  // A missing session falls back to the one the folder belongs to.
  if (pS == nullptr) pS = f->pServerPrimary;
  if (f->Open) {
    // The documents of the folder point into its definition.
    if (pS != nullptr) CsvCloseAllFolderDocs(&pS->UserServer, pCsvFolder);
    CsDestroyHits(pS, f);
    f->Open = 0;
    // A node at either end of the list moves the session's first or last pointer instead of a
    // neighbour's link, which also leaves both null when the only node goes.
    if (_CommonServerInternalOpenFolder* o = OpenNode(f)) {
      _CommonServerInternalServer* owner = f->pServerPrimary;
      (o->pPrev != nullptr ? o->pPrev->pNext : owner->pOpenFolderFirst) = o->pNext;
      (o->pNext != nullptr ? o->pNext->pPrev : owner->pOpenFolderLast) = o->pPrev;
      delete o;
      --owner->NumOpenFolders;
    }
    // The exit is called while the record still exists and before any of it is freed.
    if (g_Csv.pFolderDestructExit != nullptr) g_Csv.pFolderDestructExit(pCsvFolder);
  }
  // Also runs for a folder that was not open, which is how a record left by a failed open gets
  // freed. Without FreeMemory the record and definition stay for the next open.
  if (FreeMemory) FreeBuilt(pS, f);
}

void CsvCloseAllOpenFolders(CsvServer* pCsvServer, CsvBool FreeMemory) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return;
  // Walks the folder list and not the open list, because closing deletes open-list nodes while the
  // folder nodes stay in place.
  for (_CommonServerInternalFolder* f = pS->pFolderFirst; f != nullptr; f = f->pNext) {
    if (f->Open && f->pCsvFolder != nullptr) CsvCloseFolder(pCsvServer, f->pCsvFolder, FreeMemory);
  }
}

CsvNum CsvGetNumOpenFolders(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr ? pS->NumOpenFolders : 0;
}

CsvFolder* CsvGetFirstOpenFolder(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr ? Public(pS->pOpenFolderFirst) : nullptr;
}

CsvFolder* CsvGetLastOpenFolder(CsvServer* pCsvServer) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  return pS != nullptr ? Public(pS->pOpenFolderLast) : nullptr;
}

CsvFolder* CsvGetNextOpenFolder(CsvFolder* pCsvFolder) {
  // The node is looked up afresh on each call, and a folder that is not open gives null. A caller
  // that closes folders while stepping must therefore fetch the neighbour first.
  _CommonServerInternalOpenFolder* o = OpenNode(Priv(pCsvFolder));
  return o != nullptr ? Public(o->pNext) : nullptr;
}

CsvFolder* CsvGetPrevOpenFolder(CsvFolder* pCsvFolder) {
  _CommonServerInternalOpenFolder* o = OpenNode(Priv(pCsvFolder));
  return o != nullptr ? Public(o->pPrev) : nullptr;
}

CsvRtn CsvFolderDelete(CsvServer* pCsvServer, CsvFolder* pCsvFolder) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr) return rtn;
  rtn = CsConvertReturnCode(pS, ArcCS_FolderDelete(&pS->Server, f->pArcFolder->fid),
                            ACTIVITY_FOLDER_DELETE);
  // The public record is freed only after the server confirmed the deletion; from then on the
  // caller's pointer is no longer valid. On failure the folder remains as it was.
  if (rtn.RC == CSV_RC_OKAY) CsvCloseFolder(pCsvServer, pCsvFolder, 1);
  return rtn;
}

const char* CsvGetFolderName(CsvFolder* pCsvFolder) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  if (f == nullptr) return nullptr;
  // The display name, server suffix included, comes first. The definition's own name is used only
  // when that is empty and a definition is held.
  if (f->Name[0] != '\0' || f->pArcFolder == nullptr) return f->Name;
  return f->pArcFolder->name;
}

const char* CsvGetFolderDescription(CsvFolder* pCsvFolder) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  return f != nullptr && f->pArcFolder != nullptr ? f->pArcFolder->desc : nullptr;
}

const char* CsvGetFirstApplGroupNameForFolder(CsvFolder* pCsvFolder) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  // The count is tested before element 0 is read, since a folder may be opened without application
  // groups when the setting for that is off.
  if (f == nullptr || f->pArcFolder == nullptr || f->pArcFolder->appl_grp_num == 0) return nullptr;
  return f->pArcFolder->appl_grps[0].name;
}
