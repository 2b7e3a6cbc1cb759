// A folder search's value checks and WHERE text on arbitrary criterion texts, with the
// document queries handed to a stand-in for the archive that checks what would be sent: a
// clause within its 32000-byte area, opening with "WHERE ", with its quotes paired, and one
// the local archive's WHERE parser accepts over the group's fields.
// Input: one byte of flags (bit 0 joins with OR, bit 1 turns the date fields' default unit
// to months), then per criterion in field order an operator byte and its two value texts,
// each ended by a zero byte; criteria the input does not reach stay empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "search_queries.h"
#include "vekcsv.h"
#include "where_parser.h"

namespace {

enum Fld {
  kName,
  kNum,
  kBig,
  kAmt,
  kStamp,
  kSeg,
  kShort,
  kKind,
  kNote,
  kCode,
  kRange,
  kText,
  kAnnText,
  kAnnColor,
  kDay,
  kNumFlds
};

constexpr CsvOp kOps[] = {ARC_OPS_EQ,      ARC_OPS_NE,
                          ARC_OPS_LT,      ARC_OPS_LE,
                          ARC_OPS_GT,      ARC_OPS_GE,
                          ARC_OPS_BETWEEN, ARC_OPS_NOT_BETWEEN,
                          ARC_OPS_IN,      ARC_OPS_NOT_IN,
                          ARC_OPS_LIKE,    ARC_OPS_NOT_LIKE,
                          0x1000,          ARC_OPS_EQ | ARC_OPS_NE};

struct Folder {
  _CommonServerInternalServer server{};
  char subs[CSV_NUM_MSG_INSERTS][256]{};
  ArcFieldInfo flds[kNumFlds]{};
  ArcFieldFixedInfo gflds[kNumFlds]{};
  ArcFolAgFld map[kNumFlds]{};
  ArcFolAgFld* maps[1] = {map};
  ArcField internal[3]{}, external[3]{};
  char* choices[2] = {const_cast<char*>("Apple"), const_cast<char*>("Bean")};
  ArcField day_internal[3]{}, day_external[3]{};
  char* day_choices[2] = {const_cast<char*>("Week"), const_cast<char*>("Yesterday")};
  ArcApplGroup group{};
  ArcAppl appl{};
  ArcFolder def{};
  _CommonServerInternalFolder folder{};
  CsvFolder csv{};

  Folder() {
    server.UserServer.Reserved = &server;
    server.pSavedSubs = subs;
    const char types[kNumFlds] = {'S', 'I', 'B', 'D', 'B', 'I', 'N', 'S',
                                  'S', 'S', 'I', 'T', 'A', 'C', 'I'};
    for (int i = 0; i < kNumFlds; ++i) {
      ArcFieldInfo& f = flds[i];
      f.type = types[i];
      f.map_type = 1;
      std::snprintf(f.name, sizeof f.name, "F%d", i);
      f.id_info.info.i.min = -100000;
      f.id_info.info.i.max = 100000;
      ArcFieldFixedInfo& g = gflds[i];
      g.type = types[i] == 'T' || types[i] == 'A' || types[i] == 'C' ? 'S' : types[i];
      std::snprintf(g.db_name, sizeof g.db_name, "c%d", i);
      g.mask = ARC_FLD_QUERY1;
      g.info.str.len = 40;
      map[i][0] = static_cast<ArcIndex>(i);
      map[i][1] = 0xFFFF;
      csv.QueryOrder[i] = i;
      csv.Crit[i].Type = 'N';
      csv.Crit[i].PermittedSearchOperators = 0xFFF;
      csv.Crit[i].MaxEntryChars = 40;
    }
    flds[kBig].id_info.info.b = {-5000000000LL, 5000000000LL, {}};
    flds[kAmt].id_info.info.d = {-1000, 1000, 3};
    flds[kShort].id_info.info.i.min = 0;
    flds[kShort].id_info.info.i.max = 100;
    flds[kName].id_info.info.str.wild = 'B';
    // Quote characters that take the length check off; a case rule.
    std::strcpy(gflds[kCode].q_leading, "0");
    std::strcpy(gflds[kCode].q_strip, "-");
    std::strcpy(gflds[kCode].q_trailing, " ");
    gflds[kCode].info.str.s_case = 'U';
    flds[kCode].id_info.info.str.wild = 'P';
    // A range over two group fields; the second slot maps the field after it.
    flds[kRange].map_type = 2;
    map[kRange][1] = kRange;
    // A choice over days: two aliases for one shown text, one of them a shorthand.
    flds[kDay].qual = gflds[kDay].qual = 'D';
    flds[kDay].id_info.info.i.min = 1;
    std::strcpy(flds[kDay].id_info.info.i.qual.date.def_fmt, "%m/%d/%Y");
    flds[kDay].id_info.info.i.qual.date.def = 'D';
    day_internal[0].str = const_cast<char*>("03/20/2024");
    day_internal[1].str = const_cast<char*>("03/15/2024");
    day_internal[2].str = const_cast<char*>("T-1");
    day_external[0].str = const_cast<char*>("Week");
    day_external[1].str = const_cast<char*>("Week");
    day_external[2].str = const_cast<char*>("Yesterday");
    gflds[kDay].alias_num = 3;
    gflds[kDay].internal = day_internal;
    gflds[kDay].external = day_external;
    csv.Crit[kDay].Type = 'C';
    csv.Crit[kDay].NumChoices = 2;
    csv.Crit[kDay].ppChoices = day_choices;
    flds[kStamp].qual = gflds[kStamp].qual = 'C';
    flds[kSeg].qual = gflds[kSeg].qual = 'D';
    gflds[kSeg].mask = ARC_FLD_QUERY1 | ARC_FLD_SEGMENT;
    flds[kStamp].id_info.info.b.min = 1;
    flds[kStamp].id_info.info.b.max = 4000000000LL;
    flds[kSeg].id_info.info.i.min = 1;
    for (int i : {kStamp, kSeg}) {
      ArcFieldDateInfo& d =
          i == kStamp ? flds[i].id_info.info.b.qual.date : flds[i].id_info.info.i.qual.date;
      std::strcpy(d.def_fmt, "%m/%d/%Y");
      std::strcpy(d.dspl_fmt, "%m/%d/%Y");
      d.def = 'D';
    }
    flds[kNote].id_info.mask = ARC_FLDID_HAS_DEFAULT | ARC_FLDID_FIXED_DEFAULT;
    // A choice whose aliases share a shown text, one with a pattern.
    internal[0].str = const_cast<char*>("a");
    internal[1].str = const_cast<char*>("b%");
    internal[2].str = const_cast<char*>("c");
    external[0].str = const_cast<char*>("Apple");
    external[1].str = const_cast<char*>("Bean");
    external[2].str = const_cast<char*>("Bean");
    gflds[kKind].alias_num = 3;
    gflds[kKind].internal = internal;
    gflds[kKind].external = external;
    csv.Crit[kKind].Type = 'C';
    csv.Crit[kKind].NumChoices = 2;
    csv.Crit[kKind].ppChoices = choices;
    std::strcpy(group.name, "G");
    group.flds_num = kNumFlds;
    group.flds = gflds;
    group.appl_num = 1;
    group.appls = &appl;
    def.flds_num = kNumFlds;
    def.flds = flds;
    def.appl_grp_num = 1;
    def.appl_grps = &group;
    def.appl_flds = maps;
    def.id_info.hits = -1;
    def.search_type = 0x48;
    folder.pArcFolder = &def;
    folder.pCsvFolder = &csv;
    folder.pServerPrimary = &server;
    csv.Reserved = &folder;
    csv.NumCrit = kNumFlds;
    csv.NumQueryCrit = kNumFlds;
  }
};

// The archive's side: what a search sends must be a clause the archive can take whole.
CsvRtn Check(_CommonServerInternalServer* pS, _CommonServerInternalFolder*, uint32_t, char* sql,
             ArcDBSeg*, ArcTextSearch*, ArcAnnSearch*, ArcAnnType, ArcCSDocQueryFunc, CsvYieldCB) {
  const size_t n = std::strlen(sql);
  if (n >= 32000) __builtin_trap();
  if (n > 0 && std::strncmp(sql, "WHERE ", 6) != 0) __builtin_trap();
  size_t quotes = 0;
  for (size_t i = 0; i < n; ++i) quotes += sql[i] == '\'' ? 1 : 0;
  if (quotes % 2 != 0) __builtin_trap();
  if (n > 0) {
    // The group's fields as the local archive's index knows them, by database name.
    static const struct Tables {
      vek::sadb::FieldTypes types[vek::sadb::kNdxMaxFields] = {};
      vek::sadb::FieldMap names[vek::sadb::kNdxMaxFields] = {};
      Tables() {
        const char gtypes[kNumFlds] = {'S', 'I', 'B', 'D', 'B', 'I', 'N', 'S',
                                       'S', 'S', 'I', 'S', 'S', 'S', 'I'};
        for (int i = 0; i < kNumFlds; ++i) {
          std::snprintf(names[i].name, sizeof names[i].name, "c%d", i);
          switch (gtypes[i]) {
            case 'I':
              types[i] = vek::sadb::INTFIELD;
              break;
            case 'N':
              types[i] = vek::sadb::SINTFIELD;
              break;
            case 'B':
              types[i] = vek::sadb::BIGINTFIELD;
              break;
            case 'D':
              types[i] = vek::sadb::DECFIELD;
              break;
            default:
              types[i] = vek::sadb::CHARFIELD;
          }
        }
      }
    } tables;
    std::vector<std::unique_ptr<vek::sadb::SQLNode>> nodes;
    if (vek::sadb::ParseWhere(sql, tables.types, tables.names, &nodes) != ARCCS_OKAY)
      __builtin_trap();
  }
  return vek::com::Preset(pS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Folder* f = [] {
    std::strcpy(g_Csv.CharacterForToday, "T");
    std::strcpy(g_Csv.CharacterForDays, "D");
    std::strcpy(g_Csv.CharacterForMonths, "M");
    std::strcpy(g_Csv.CharacterForYears, "Y");
    std::strcpy(g_Csv.StringForLatest, "L");
    g_Csv.CharacterForDecimalPoint = ',';
    return new Folder();
  }();
  const uint8_t flags = data[0];
  for (int i : {kStamp, kSeg}) {
    ArcFieldDateInfo& d =
        i == kStamp ? f->flds[i].id_info.info.b.qual.date : f->flds[i].id_info.info.i.qual.date;
    d.def = (flags & 2) != 0 ? 'M' : 'D';
  }
  std::string texts[kNumFlds][2];
  size_t at = 1;
  auto next_text = [&](std::string* out) {
    while (at < size && data[at] != 0) out->push_back(static_cast<char>(data[at++]));
    if (at < size) ++at;
  };
  for (int i = 0; i < kNumFlds; ++i) {
    CsvCrit& c = f->csv.Crit[i];
    c.SearchOperator = ARC_OPS_EQ;
    if (at < size) {
      c.SearchOperator = kOps[data[at++] % (sizeof kOps / sizeof kOps[0])];
      next_text(&texts[i][0]);
      next_text(&texts[i][1]);
    }
    c.pSearchValue[0] = texts[i][0].data();
    c.pSearchValue[1] = texts[i][1].data();
  }
  CsvInvlSearchInfo invalid{};
  vek::com::SearchFolderWith(&f->server.UserServer, &f->csv, flags & 1, 0, nullptr, nullptr,
                             nullptr, &invalid, &Check);
  if (invalid.CritNum < 0 || invalid.CritNum > kNumFlds || invalid.ValueNum < 0 ||
      invalid.ValueNum > 1)
    __builtin_trap();
  return 0;
}
