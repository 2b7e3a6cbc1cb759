// vekarchive DIRECTORY USER PASSWORD: lays a small sample archive in DIRECTORY (which must
// not exist yet): the system and group tables, one user with its group, application groups
// with their applications and segments, and folders over them the user may open, each added
// through the archive's own calls. Then it logs on to the archive as that user and stores
// the sample documents through client services, as a loader would: line data, AFP, PDF,
// images, an e-mail, a compound document and a large object of three segments (the large
// object, and the two AFP statements with the resource group they share, are laid as a
// loader lays them). Each document's bytes are kept under DIRECTORY/sample/ and
// DIRECTORY/sample.json says which folder, field values and stored object each belongs to,
// and how each folder's fields are defined (types, defaults, formats, sort order).
// Prints the directory on success; exits 1 with a message on stderr otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "arccssm.h"
#include "arcdate.h"
#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "archive_text.h"
#include "arclobj.h"
#include "arcrecs.h"
#include "sample_bidi.h"
#include "sample_docs.h"
#include "vekcmsrv.h"
#include "vekiconv.h"

namespace {

constexpr int32_t kUid = 5;

// `rc`, reported on stderr with what failed when it is not ARCCS_OKAY.
ArcCS Said(ArcCS rc, const char* what, const std::string& name) {
  if (rc != ARCCS_OKAY) std::fprintf(stderr, "vekarchive: %s %s: %d\n", what, name.c_str(), rc);
  return rc;
}
constexpr int32_t kGid = 80001;

bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Latin-1 text as UTF-8, for the manifest.
std::string Utf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string Json(const std::string& latin1) {
  std::string out = "\"";
  for (char c : Utf8(latin1)) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// ---- The archive's organisation --------------------------------------------------------------

// A database field of a group: text fields of `len` characters, or 32- and 64-bit numbers
// (dates with a date qualifier).
struct GroupField {
  const char* db_name;
  ArcFieldType type;
  uint16_t len;
  ArcFldMask mask;
  std::vector<std::string> internal, external;  // value aliases (stored, shown)
  ArcFieldTypeQual qual = 'B';
};

struct SampleAppl {
  const char* name;
  const char* alias;  // the application-identifier value
  ArcDocType type;
  ArcCompressType comp;
};

constexpr uint16_t kUnmapped = 0xFFFF;

// A folder field: its name (Latin-1) and the group field it maps to (kUnmapped for none);
// then what the first folders leave at its plain value: the qualifier, the hit-list sort
// position (0: none) and direction, the date formats of a date field, and the default value
// as text (a date in the default format; empty: no default), with the end of a default range
// (empty: none).
struct FolderField {
  std::string name;
  ArcFieldType type;
  uint16_t group_field;
  ArcFieldTypeQual qual = 'B';
  uint16_t sort_order = 0;
  ArcSortType sort_type = 0;  // 'A' ascending
  std::string def_fmt{}, dspl_fmt{};
  std::string def_text{};
  std::string def_text2{};
};

struct SampleFolder {
  ArcFid fid;
  std::string name;  // Latin-1
  std::string desc;
  ArcAgid agid;
  std::string group;
  std::vector<GroupField> gfields;  // the last is the application identifier
  std::vector<SampleAppl> appls;
  std::vector<FolderField> fields;
  // The dates of the group's segment ("%Y-%m-%d" and "%Y-%m-%d %H:%M:%S"; empty: none) and
  // the selection text a client shows for it (start and post date in their default formats).
  std::string seg_start{}, seg_post{}, seg_text{};
};

// A document: its folder, application, file name under sample/, criterion values (Latin-1,
// one per folder field; a field with choices takes the stored value) and bytes.
struct SampleDoc {
  size_t folder;
  const char* appl;
  std::string file;
  std::vector<std::string> values;
  std::string bytes;
  bool compress;
  std::string handle;      // filled once stored: the stored object's handle text
  int embeds = -1;         // a compound document: the document whose stored object it embeds
  bool preloaded = false;  // stored by its own load before the session
  std::vector<std::string> segments{};  // a large object: its segments' files under sample/
  std::string resources{};              // its resource group's file under sample/, if any
  std::vector<std::string> shown{};     // the hit's values where they differ from `values`
};

// A group's record as the archive's calls take it, with the fields and aliases it points to.
struct GroupRecord {
  GroupRecord(const SampleFolder& sf, const std::string& short_name)
      : flds(sf.gfields.size()),
        internal(sf.gfields.size()),
        external(sf.gfields.size()),
        in_arr(sf.gfields.size()),
        ex_arr(sf.gfields.size()) {
    for (size_t k = 0; k < sf.gfields.size(); ++k) {
      const GroupField& g = sf.gfields[k];
      ArcFieldFixedInfo& f = flds[k];
      f = ArcFieldFixedInfo{};
      std::snprintf(f.db_name, sizeof f.db_name, "%s", g.db_name);
      f.type = g.type;
      f.qual = g.qual;
      f.mask = g.mask;
      if (g.type == 'S') {
        f.info.str.type = 'V';
        f.info.str.len = g.len;
        f.info.str.dspl_len = g.len;
      }
      internal[k] = g.internal;
      external[k] = g.external;
      for (std::string& s : internal[k]) in_arr[k].push_back(ArcField{.str = s.data()});
      for (std::string& s : external[k]) ex_arr[k].push_back(ArcField{.str = s.data()});
      f.alias_num = static_cast<ArcIndex>(in_arr[k].size());
      f.internal = in_arr[k].empty() ? nullptr : in_arr[k].data();
      f.external = ex_arr[k].empty() ? nullptr : ex_arr[k].data();
    }
    ag.agid = sf.agid;
    std::snprintf(ag.name, sizeof ag.name, "%s", sf.group.c_str());
    std::snprintf(ag.desc, sizeof ag.desc, "%s", sf.desc.c_str());
    std::snprintf(ag.agid_name, sizeof ag.agid_name, "%s", short_name.c_str());
    ag.db_seg = 'M';
    ag.seg_rows = 1000000;
    // Whether a document has notes is asked of the notes themselves ('U'), not kept in its row.
    ag.ann_type = 'U';
    // No storage set: the archive keeps its objects in its own cache, and a set the archive
    // does not hold would fail every bulk retrieval.
    ag.sid = 0;
    ag.exp_type = 'S';
    ag.sm_cache_exp_doc = 3650;
    ag.obj_size = 1 << 20;
    ag.flds_num = static_cast<ArcIndex>(flds.size());
    ag.flds = flds.data();
    std::snprintf(ag.upd_userid, sizeof ag.upd_userid, "%s", "ADMIN");
  }
  GroupRecord(const GroupRecord&) = delete;
  GroupRecord& operator=(const GroupRecord&) = delete;

  std::vector<ArcFieldFixedInfo> flds;
  std::vector<std::vector<std::string>> internal, external;
  std::vector<std::vector<ArcField>> in_arr, ex_arr;
  ArcApplGroup ag{};
};

ArcCS AddGroup(ArcServer* srvr, const SampleFolder& sf, std::vector<std::string>* names) {
  char short_name[16] = "";
  ArcCS rc = ArcDB_GetNextAgName(srvr, short_name);
  if (rc != ARCCS_OKAY) return rc;
  names->push_back(short_name);
  GroupRecord group(sf, short_name);
  ArcApplGroup& ag = group.ag;
  rc = Said(ArcDB_ApplGroupAdd(srvr, &ag), "application group", sf.group);
  // The reader may view, add, annotate and print.
  ArcIdApplGroup perms{};
  perms.id_perms = 0x1;
  perms.doc_perms = 0xFFFF;
  perms.annot_perms = 0xFFFF;
  if (rc == ARCCS_OKAY)
    rc = Said(ArcDB_ApplGroupIdAdd(srvr, sf.agid, kUid, &perms), "permissions of", sf.group);
  for (size_t a = 0; a < sf.appls.size() && rc == ARCCS_OKAY; ++a) {
    ArcAppl appl{};
    rc = Said(ArcDB_GetNextAid(srvr, &appl.aid), "application id for", appl.name);
    if (rc != ARCCS_OKAY) break;
    std::snprintf(appl.name, sizeof appl.name, "%s", sf.appls[a].name);
    std::string alias = sf.appls[a].alias;
    appl.alias.str = alias.data();
    appl.doc_type = sf.appls[a].type;
    appl.doc_comp_type = sf.appls[a].comp;
    appl.res_comp_type = 'O';
    appl.idx_type = 'N';
    appl.comp_obj_size = 100;
    std::snprintf(appl.upd_userid, sizeof appl.upd_userid, "%s", "ADMIN");
    rc = Said(ArcDB_ApplAdd(srvr, sf.agid, &appl), "application", appl.name);
  }
  ArcSegment seg{};
  seg.agid = sf.agid;
  std::snprintf(seg.table_name, sizeof seg.table_name, "%s1", short_name);
  seg.max_rows = 1000000;
  seg.mask = 0x1;  // open for loading
  if (!sf.seg_start.empty()) {
    ArcDateType hi = 0;
    ArcDate_StringToDate(sf.seg_start.c_str(), "%Y-%m-%d", 'D', &seg.start_date, &hi);
    ArcDate_StringToDate(sf.seg_post.c_str(), "%Y-%m-%d %H:%M:%S", 'C', &seg.post_date, &hi);
  }
  if (rc == ARCCS_OKAY) rc = Said(ArcDB_SegmentAdd(srvr, &ag, &seg), "segment of", sf.group);
  return rc;
}

bool IsDateQual(ArcFieldTypeQual q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

// The operators a folder field permits: the sample's set, less those a date range has no
// form for.
ArcOps OpsOf(const FolderField& ff) {
  const ArcOps ops = ARC_OPS_EQ | ARC_OPS_NE | ARC_OPS_LIKE | ARC_OPS_BETWEEN | ARC_OPS_LT |
                     ARC_OPS_GT | ARC_OPS_LE | ARC_OPS_GE | ARC_OPS_IN;
  return IsDateQual(ff.qual) ? ops & ~(ARC_OPS_LIKE | ARC_OPS_IN) : ops;
}

// A default range is searched between its ends.
ArcOps DefOpOf(const FolderField& ff) {
  if (!ff.def_text2.empty()) return ARC_OPS_BETWEEN;
  return ff.type == 'S' ? ARC_OPS_LIKE : ARC_OPS_EQ;
}

// The field's settings mask: whether it has a default.
ArcFldIdMask MaskOf(const FolderField& ff) {
  return ff.def_text.empty() ? 0 : ARC_FLDID_HAS_DEFAULT;
}

// The folder field; a text default points into `ff`, which must outlive the record's use.
ArcFieldInfo FolderFieldInfo(FolderField& ff, uint16_t order) {
  ArcFieldInfo f{};
  std::snprintf(f.name, sizeof f.name, "%s", (ff.name).c_str());
  f.type = ff.type;
  f.qual = ff.qual;
  f.map_type = 1;
  f.id_info.query_order = order;
  f.id_info.dspl_order = order;
  f.id_info.sort_order = ff.sort_order;
  f.id_info.sort_type = ff.sort_type;
  f.id_info.ops = OpsOf(ff);
  f.id_info.def_op = DefOpOf(ff);
  ArcFieldDateInfo* date = nullptr;
  if (ff.type == 'I') {
    f.id_info.info.i.min = 0;
    f.id_info.info.i.max = 99999999;
    date = &f.id_info.info.i.qual.date;
  } else if (ff.type == 'B') {
    f.id_info.info.b.min = 0;
    f.id_info.info.b.max = 9999999999LL;
    date = &f.id_info.info.b.qual.date;
  }
  if (date != nullptr && IsDateQual(ff.qual)) {
    std::snprintf(date->def_fmt, sizeof date->def_fmt, "%s", ff.def_fmt.c_str());
    std::snprintf(date->dspl_fmt, sizeof date->dspl_fmt, "%s", ff.dspl_fmt.c_str());
    date->def = 'D';
  }
  f.id_info.mask = MaskOf(ff);
  std::string* texts[2] = {&ff.def_text, &ff.def_text2};
  for (int k = 0; k < 2; ++k) {
    std::string& text = *texts[k];
    if (text.empty()) continue;
    ArcDateType lo = 0, hi = 0;
    if (date != nullptr && IsDateQual(ff.qual))
      ArcDate_StringToDate(text.c_str(), ff.def_fmt.c_str(), static_cast<ArcDateQual>(ff.qual), &lo,
                           &hi);
    if (ff.type == 'I') {
      f.id_info.def_value[k].i = static_cast<int32_t>(lo);
    } else if (ff.type == 'B') {
      f.id_info.def_value[k].b = lo;
    } else {
      f.id_info.def_value[k].str = text.data();
    }
  }
  return f;
}

// One folder with its default settings (id 0, open to view), the user's own entry and the
// map of its fields onto its group.
ArcCS AddFolder(ArcServer* srvr, const SampleFolder& sample) {
  std::vector<FolderField> given = sample.fields;
  std::vector<ArcFieldInfo> fields;
  for (size_t i = 0; i < given.size(); ++i)
    fields.push_back(FolderFieldInfo(given[i], static_cast<uint16_t>(i + 1)));
  ArcFolder f{};
  f.fid = sample.fid;
  std::snprintf(f.name, sizeof f.name, "%s", (sample.name).c_str());
  std::snprintf(f.desc, sizeof f.desc, "%s", (sample.desc).c_str());
  std::snprintf(f.upd_userid, sizeof f.upd_userid, "%s", "ADMIN");
  f.search_type = 0x45;  // notes shown with the hits
  f.flds_num = static_cast<ArcIndex>(fields.size());
  f.flds = fields.data();
  ArcCS rc = Said(ArcDB_FolderAdd(srvr, &f), "folder", sample.name);
  f.id_info = {0, 0x1, -1};
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdAdd(srvr, &f, 0);
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdFldsAdd(srvr, &f, 0);
  f.id_info = {kUid, 0x1, -1};
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdAdd(srvr, &f, kUid);
  std::vector<ArcFolAgFld> map(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    map[i][0] = sample.fields[i].group_field;
    map[i][1] = 0xFFFF;
  }
  if (rc == ARCCS_OKAY)
    rc = Said(ArcDB_FolderApplGroupAdd(srvr, sample.agid, sample.fid, 0, map.data(),
                                       static_cast<ArcIndex>(map.size())),
              "group map of", sample.name);
  return rc;
}

// ---- The documents -----------------------------------------------------------------------------

std::vector<SampleFolder> Folders() {
  const GroupField kind{"kind", 'S', 8, ARC_FLD_APPL_ID, {}, {}};
  std::vector<SampleFolder> f;
  f.push_back({10,
               "Letters",
               "Correspondence with customers",
               5000,
               "Letters",
               {{"customer", 'S', 40, ARC_FLD_QUERY1, {}, {}},
                {"sent", 'I', 0, ARC_FLD_QUERY1, {}, {}},
                kind},
               {{"Text", "TXT", 'L', 'O'},
                {"Pdf", "PDF", 'R', 'D'},
                {"Mail", "MAIL", 'E', 'O'},
                {"Compound", "XQDOC", 'O', 'O'}},
               {{"Customer", 'S', 0}, {"Sent", 'I', 1}}});
  f.push_back({11,
               "Statements",
               "Monthly account statements",
               5001,
               "Statements",
               {{"account", 'S', 20, ARC_FLD_QUERY1, {}, {}},
                {"period", 'I', 0, ARC_FLD_QUERY1, {}, {}},
                kind},
               {{"Afp", "AFP", 'A', 'O'}, {"Text", "TXT", 'L', 'O'}, {"Large", "LOB", 'L', 'O'}},
               {{"Account", 'S', 0}, {"Period", 'I', 1}}});
  f.push_back({12,
               "Claims",
               "",
               5002,
               "Claims",
               {{"claim", 'S', 20, ARC_FLD_QUERY1, {}, {}}, kind},
               {{"Gif", "GIF", 'G', 'D'}, {"Tiff", "TIFF", 'T', 'D'}},
               {{"Claim", 'S', 0}}});
  // Names, criteria, choices and values that a page must show as text, never as markup.
  f.push_back(
      {13,
       "Probe \"q' <i id=p></script>",
       "Probe <b>bold</b> & \"quoted\" </script><script>window.pwn=1</script>",
       5003,
       "Probes",
       {{"ref", 'S', 80, ARC_FLD_QUERY1, {}, {}},
        {"status", 'S', 1, ARC_FLD_QUERY1, {"A", "B"}, {"<i id=p>open</i>", "\"';window.pwn=1;//"}},
        kind},
       {{"Text", "TXT", 'L', 'O'}},
       {{"Ref \"q' <i id=p>", 'S', 0}, {"Status</script><script>window.pwn=1</script>", 'S', 1}}});
  f.push_back(
      {14,
       "Akten M\xFCller & S\xF6hne",
       "Kundenakten f\xFCr Gr\xF6\xDF"
       "enordnung",
       5004,
       "Kunden",
       {{"kunde", 'S', 40, ARC_FLD_QUERY1, {}, {}}, {"ort", 'S', 40, ARC_FLD_QUERY1, {}, {}}, kind},
       {{"Text", "TXT", 'L', 'O'}},
       {{"Kundenname", 'S', 0},
        {"Stra\xDF"
         "e und Ort",
         'S', 1}}});
  // A criterion of each further kind: a date and a date-time with their formats and
  // defaults (the date-time's a range), a text search with a default, note text and colour,
  // and the segment; the hits sorted by the start date, newest first, then by the policy
  // number. The start date is the group's segment date, so the segment starts at the
  // earliest start stored.
  f.push_back({16,
               "Policies",
               "Insurance policies with their terms",
               5006,
               "Policies",
               {{"policy", 'S', 20, ARC_FLD_QUERY1, {}, {}},
                {"start", 'I', 0, ARC_FLD_QUERY1 | ARC_FLD_SEGMENT, {}, {}, 'D'},
                {"changed", 'B', 0, ARC_FLD_QUERY1, {}, {}, 'C'},
                kind},
               {{"Text", "TXT", 'L', 'O'}},
               {{"Policy", 'S', 0, 'B', 2, 'A'},
                {"Start", 'I', 1, 'D', 1, 'D', "%Y-%m-%d", "%d.%m.%Y", "2026-01-01"},
                {"Changed", 'B', 2, 'C', 0, 0, "%Y-%m-%d %H:%M", "%d.%m.%Y %H:%M",
                 "2026-01-05 09:00", "2026-01-05 10:00"},
                {"Wording", 'T', kUnmapped, 'B', 0, 0, "", "", "flood"},
                {"Note text", 'A', kUnmapped},
                {"Note colour", 'C', kUnmapped},
                {"Issue", 'R', kUnmapped}},
               "2026-01-01",
               "2026-01-02 08:00:00",
               "01/01/26\t01/02/26 08:00:00"});
  return f;
}

std::vector<std::string> LetterLines() {
  return {"HARBOUR SUPPLIES LTD                         Varnel Insurance plc",
          "14 Quay Street                               Claims Department",
          "Bristol BS1 4DJ                              5 January 2026",
          "",
          "Dear Ms Carter,",
          "",
          "Thank you for your letter of 18 December about the water damage at",
          "our warehouse on Quay Street. We have reviewed the report of the loss",
          "adjuster and are pleased to confirm that the claim is covered under",
          "section 4 of your commercial property policy.",
          "",
          "A payment of GBP 12,480.00 will be made to your account within ten",
          "working days. The excess of GBP 500.00 has been deducted.",
          "",
          "Yours sincerely,",
          "",
          "J. Whitfield",
          "Claims Manager",
          "Varnel Insurance plc",
          "",
          "Enclosure: settlement statement",
          "SETTLEMENT STATEMENT                         Page 2",
          "",
          "Item                                   Amount",
          "Stock replacement                   9,830.00",
          "Drying and cleaning                 2,150.00",
          "Shelving repair                     1,000.00",
          "Less excess                          -500.00",
          "                                   ---------",
          "Total                              12,480.00"};
}

std::string Statement(const std::string& account, int period) {
  const int y = period / 100;
  const int m = period % 100;
  char head[160];
  std::snprintf(head, sizeof head, "ACCOUNT STATEMENT  %04d-%02d           ACCOUNT %s", y, m,
                account.c_str());
  std::vector<std::string> lines = {head, "", "Date        Description                 Amount"};
  for (int d = 1; d <= 4; ++d) {
    char line[120];
    std::snprintf(line, sizeof line, "%04d-%02d-%02d  %-26s %8.2f", y, m, d * 7,
                  d % 2 ? "Card payment" : "Transfer received", (d * 37.25 + m) * (d % 2 ? -1 : 1));
    lines.push_back(line);
  }
  lines.push_back("");
  char closing[80];
  std::snprintf(closing, sizeof closing, "Closing balance                      %8.2f",
                1200.0 + m * 11.5);
  lines.push_back(closing);
  return vekarchive::LineData(lines, {});
}

std::vector<SampleDoc> Documents() {
  std::vector<SampleDoc> d;
  d.push_back({0,
               "Text",
               "letter-harbour.txt",
               {"Harbour Supplies Ltd", "20260105"},
               vekarchive::LineData(LetterLines(), {21}),
               true,
               ""});
  d.push_back({0,
               "Pdf",
               "letter-northwind.pdf",
               {"Northwind Traders", "20260112"},
               vekarchive::Pdf({"Northwind Traders: renewal of policy NW-2231",
                                "Page 2: schedule of insured items"}),
               false,
               ""});
  const std::string invoice = vekarchive::Pdf({"Invoice 4471 from Blue Fjord AS"});
  d.push_back({0,
               "Mail",
               "mail-bluefjord.eml",
               {"Blue Fjord AS", "20260114"},
               vekarchive::Mail("Ingrid Berg <ingrid.berg@bluefjord.example>",
                                "claims@varnel.example", "Invoice 4471 for the January delivery",
                                "Dear Varnel team,\r\n\r\nplease find invoice 4471 attached."
                                "\r\n\r\nKind regards,\r\nIngrid Berg",
                                "invoice-4471.pdf", invoice),
               true,
               ""});
  d.push_back(
      {0, "Compound", "compound-alderfinch.xqdoc", {"Alder & Finch", "20260120"}, "", true, "", 1});
  d.push_back({1,
               "Afp",
               "statement-1001.afp",
               {"1001", "202601"},
               vekarchive::Afp({"ACCOUNT 1001  STATEMENT JANUARY 2026  PAGE 1",
                                "ACCOUNT 1001  STATEMENT JANUARY 2026  PAGE 2"}),
               true,
               ""});
  // A second statement in the same code page: both share one resource group.
  d.push_back({1,
               "Afp",
               "statement-1002.afp",
               {"1002", "202601"},
               vekarchive::Afp({"ACCOUNT 1002  STATEMENT JANUARY 2026  PAGE 1"}),
               true,
               ""});
  for (int m = 1; m <= 5; ++m) {
    const int period = 202600 + m;
    d.push_back({1,
                 "Text",
                 "statement-2002-" + std::to_string(period) + ".txt",
                 {"2002", std::to_string(period)},
                 Statement("2002", period),
                 true,
                 ""});
  }
  d.push_back({2, "Gif", "claim-c100.gif", {"C-100"}, vekarchive::Gif(), false, ""});
  d.push_back({2, "Tiff", "claim-c101.tif", {"C-101"}, vekarchive::Tiff(), false, ""});
  d.push_back({3,
               "Text",
               "probe-script.txt",
               {"</script><script>window.pwn=1</script>", "A"},
               vekarchive::LineData({"<script>window.pwn=1</script>", "\"' <i id=p>x</i>"}, {}),
               true,
               ""});
  d.push_back({3,
               "Text",
               "probe-quote.txt",
               {"\"><i id=p>x</i>';window.pwn=1;'", "B"},
               vekarchive::LineData({"';window.pwn=1;//", "</textarea><i id=p>"}, {}),
               true,
               ""});
  d.push_back({4,
               "Text",
               "kunde-weiss.txt",
               {"J\xFCrgen Wei\xDF", "M\xFCnchen"},
               vekarchive::LineData({"Sehr geehrter Herr Wei\xDF,", "",
                                     "wir best\xE4tigen Ihre \xC4nderung vom 3. M\xE4rz."},
                                    {}),
               true,
               ""});
  d.push_back(
      {4,
       "Text",
       "kunde-fay.txt",
       {"Ren\xE9"
        "e Fa\xFF",
        "Gen\xE8ve"},
       vekarchive::LineData({"Ch\xE8re Madame Fa\xFF,", "", "votre dossier est \xE0 jour."}, {}),
       true,
       ""});
  // Dates are stored in their default format and shown in their display format.
  d.push_back({5,
               "Text",
               "policy-p1001.txt",
               {"P-1001", "2026-01-01", "2026-01-05 09:30", "", "", "", ""},
               vekarchive::LineData({"POLICY P-1001                 HOME AND CONTENTS",
                                     "Cover from 1 January 2026, flood damage included."},
                                    {}),
               true,
               ""});
  d.back().shown = {"P-1001", "01.01.2026", "05.01.2026 09:30", "", "", "", ""};
  d.push_back({5,
               "Text",
               "policy-p1002.txt",
               {"P-1002", "2026-02-01", "2026-02-03 14:15", "", "", "", ""},
               vekarchive::LineData({"POLICY P-1002                 COMMERCIAL PROPERTY",
                                     "Cover from 1 February 2026, storm damage excluded."},
                                    {}),
               true,
               ""});
  d.back().shown = {"P-1002", "01.02.2026", "03.02.2026 14:15", "", "", "", ""};
  return d;
}

// The compound document that embeds the stored object of `part`, as its handle text names it
// (name, offset, length, compressed offset, compressed length).
std::string CompoundOf(const SampleDoc& part) {
  vekarchive::Embedded e;
  e.file = part.file;
  char name[16] = "";
  unsigned long off = 0, len = 0, comp_off = 0, comp_len = 0;
  if (std::sscanf(part.handle.c_str(), "%15[^,],%lu,%lu,%lu,%lu", name, &off, &len, &comp_off,
                  &comp_len) == 5) {
    e.object = name;
    e.off = static_cast<uint32_t>(off);
    // A document stored whole in its object has the length 0 in its handle.
    e.len = static_cast<uint32_t>(len != 0 ? len : part.bytes.size());
    e.comp_off = static_cast<uint32_t>(comp_off);
    e.comp_len = static_cast<uint32_t>(comp_len);
  }
  return vekarchive::Compound(
      {"Alder & Finch Architects", "Site survey of 21 Mill Lane, January 2026",
       "The survey found total=5 defects; the report is attached."},
      {e});
}

// ---- The large object ------------------------------------------------------------------------

// A supplier of one text in pieces of at most 4096 bytes; after the last it starts again.
struct Supply {
  std::string data;
  size_t at = 0;
  static int Next(void* pri, char** buf, size_t* len) {
    auto* s = static_cast<Supply*>(pri);
    const size_t n = std::min<size_t>(4096, s->data.size() - s->at);
    *buf = n > 0 ? s->data.data() + s->at : nullptr;
    *len = n;
    s->at = n > 0 ? s->at + n : 0;
    return 0;
  }
};

int Collect(void* pri, char* buf, size_t len) {
  static_cast<std::string*>(pri)->append(buf, len);
  return 1;  // the writer keeps its area
}

// The pages of the large object: six statement pages of account 3003, two to a segment.
std::vector<std::string> LargePages() {
  std::vector<std::string> pages;
  for (int p = 1; p <= 6; ++p) {
    std::vector<std::string> lines = {"ANNUAL STATEMENT 2025                  ACCOUNT 3003",
                                      "Page " + std::to_string(p) + " of 6", ""};
    for (int m = 2 * p - 1; m <= 2 * p; ++m) {
      char line[96];
      std::snprintf(line, sizeof line, "2025-%02d  Monthly interest            %8.2f", m,
                    3.5 + m * 0.25);
      lines.push_back(line);
    }
    pages.push_back(vekarchive::LineData(lines, {}));
  }
  return pages;
}

// Stores the large object of `sf` (folder `folder`): the index text with segment 0 in object
// "LOB$1", segments 1 and 2 in "LOB$2" and "LOB$3", each compressed by zlib, and loads its
// row; `doc` gets its bytes, the segments' texts and files.
bool StoreLargeObject(ArcServer* srvr, const SampleFolder& sf, size_t folder,
                      const std::string& short_name, ArcIconvStartupHandle iconv,
                      const std::string& dir, SampleDoc* doc) {
  const std::vector<std::string> pages = LargePages();
  constexpr uint32_t kPagesPerSegment = 2;
  std::vector<std::string> segs;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (p % kPagesPerSegment == 0) segs.emplace_back();
    if (p % kPagesPerSegment != 0) segs.back() += "\f";
    segs.back() += pages[p];
  }
  GroupRecord group(sf, short_name);
  ArcSMMask mask = 1;
  const ArcDateType today = ArcDate_GetCurrent('D');
  // Segments 1 and 2 first: the index names where each lies.
  std::vector<uint32_t> stored(segs.size(), 0);
  for (size_t i = 1; i < segs.size(); ++i) {
    Supply supply{segs[i]};
    srvr->pri_cb = &supply;  // the supplier's first argument
    const std::string name = "LOB$" + std::to_string(i + 1);
    if (Said(ArcCSSM_ObjectStore(srvr, &group.ag, nullptr, nullptr, &mask, name.c_str(), 'N', 'O',
                                 today, &stored[i], &Supply::Next),
             "large object segment", name) != ARCCS_OKAY)
      return false;
  }
  std::vector<ArcLargeObjectSegment> entries(segs.size() - 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].comp_off = 0;
    entries[i].comp_len = stored[i + 1];
    entries[i].name[0] = '$';
    entries[i].name[1] = static_cast<char>('2' + i);  // segments 1 and 2 are "$2" and "$3"
    entries[i].name[2] = '\0';
  }
  ArcLargeObjectSegment* blocks[] = {entries.data()};
  std::vector<ArcLargeObjectPageInfo> page_info(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) page_info[p].page_num = static_cast<uint32_t>(p + 1);
  ArcLargeObjectPageInfo* page_blocks[] = {page_info.data()};
  ArcLargeObject lo{};
  lo.version = ARC_LO_VERSION_ALL_OFFSETS;
  lo.pages = static_cast<uint32_t>(pages.size());
  lo.pages_seg = kPagesPerSegment;
  lo.segs_num = static_cast<uint32_t>(segs.size());
  lo.segs_per_array = static_cast<ArcIndex>(entries.size());
  lo.seg = blocks;
  lo.page_info_num = static_cast<uint32_t>(page_info.size());
  lo.page_info_per_array = static_cast<ArcIndex>(page_info.size());
  lo.page_info = page_blocks;
  std::string index;
  if (Said(ArcCS_DocPutLargeObject(iconv, &lo, &index, &Collect), "large object index", "LOB$1") !=
      ARCCS_OKAY)
    return false;
  Supply first{index + segs[0]};
  srvr->pri_cb = &first;
  uint32_t first_len = 0;
  if (Said(ArcCSSM_ObjectStore(srvr, &group.ag, nullptr, nullptr, &mask, "LOB$1", 'N', 'O', today,
                               &first_len, &Supply::Next),
           "large object", "LOB$1") != ARCCS_OKAY)
    return false;
  srvr->pri_cb = nullptr;

  // The row: account, period and the application's id; the handle names the first object,
  // its length the index text's.
  ArcDocHandle h{};
  std::snprintf(h.name, sizeof h.name, "%s", "LOB$1");
  h.len = static_cast<uint32_t>(index.size());
  h.comp_len = first_len;
  h.comp_type = 'O';
  h.annot = 'N';
  std::string account = doc->values[0];
  std::string kind = "LOB";
  ArcField v[3]{};
  v[0].str = account.data();
  v[1].i = std::atoi(doc->values[1].c_str());
  v[2].str = kind.data();
  ArcDocList row{};
  row.doc.flds = v;
  row.doc.handle = &h;
  ArcSegment seg{};
  seg.agid = sf.agid;
  std::snprintf(seg.table_name, sizeof seg.table_name, "%s1", short_name.c_str());
  uint32_t loaded = 0;
  if (Said(ArcDB_DocLoad(srvr, &group.ag, &seg, &row, nullptr, 0, 1, &loaded), "row of", "LOB$1") !=
          ARCCS_OKAY ||
      loaded != 1)
    return false;
  doc->folder = folder;
  doc->bytes.clear();
  for (size_t i = 0; i < segs.size(); ++i) {
    doc->bytes += segs[i];
    const std::string file = doc->file + ".seg" + std::to_string(i);
    doc->segments.push_back(file);
    if (!WriteText(dir + "/sample/" + file, segs[i])) return false;
  }
  return true;
}

// Stores the statements' resource group as a loader does (its object named by its id, then
// its handle) and the AFP statements `afp` that use it: each its own object and a row whose
// handle names the group, so that a viewer fetches the group once for all of them.
bool StoreAfpWithResources(ArcServer* srvr, const SampleFolder& sf, const std::string& short_name,
                           const std::string& dir, const std::vector<SampleDoc*>& afp) {
  GroupRecord group(sf, short_name);
  ArcSMMask mask = 1;
  const ArcDateType today = ArcDate_GetCurrent('D');
  ArcRid rid = 0;
  if (Said(ArcDB_GetNextAgRid(srvr, sf.agid, &rid), "resource id for", sf.group) != ARCCS_OKAY)
    return false;
  const std::string resources = vekarchive::AfpResources();
  const std::string res_name = std::to_string(rid);
  Supply res{resources};
  srvr->pri_cb = &res;
  uint32_t res_len = 0;
  if (Said(ArcCSSM_ObjectStore(srvr, &group.ag, nullptr, nullptr, &mask, res_name.c_str(), 'N', 'O',
                               today, &res_len, &Supply::Next),
           "resource group", res_name) != ARCCS_OKAY)
    return false;
  srvr->pri_cb = nullptr;
  ArcResHandle rh{};
  rh.rid = rid;
  rh.agid = sf.agid;
  rh.comp_type = 'O';
  rh.add_date = today;
  if (Said(ArcDB_ResHandleAdd(srvr, &rh), "resource handle", res_name) != ARCCS_OKAY) return false;
  const std::string res_file = "statement-resources.afp";
  if (!WriteText(dir + "/sample/" + res_file, resources)) return false;
  for (size_t i = 0; i < afp.size(); ++i) {
    SampleDoc* doc = afp[i];
    // No '$' (a large object's mark) and no digit before the last character (a resource's).
    const std::string name = std::string("STM") + static_cast<char>('A' + i);
    Supply supply{doc->bytes};
    srvr->pri_cb = &supply;
    uint32_t stored = 0;
    if (Said(ArcCSSM_ObjectStore(srvr, &group.ag, nullptr, nullptr, &mask, name.c_str(), 'N', 'O',
                                 today, &stored, &Supply::Next),
             "statement", name) != ARCCS_OKAY)
      return false;
    srvr->pri_cb = nullptr;
    ArcDocHandle h{};
    std::snprintf(h.name, sizeof h.name, "%s", name.c_str());
    h.comp_len = stored;  // the whole object is the document, as a store through a session keeps it
    h.comp_type = 'O';
    h.annot = 'U';
    h.rid = rid;
    std::string account = doc->values[0];
    std::string kind = "AFP";
    ArcField v[3]{};
    v[0].str = account.data();
    v[1].i = std::atoi(doc->values[1].c_str());
    v[2].str = kind.data();
    ArcDocList row{};
    row.doc.flds = v;
    row.doc.handle = &h;
    ArcSegment seg{};
    seg.agid = sf.agid;
    std::snprintf(seg.table_name, sizeof seg.table_name, "%s1", short_name.c_str());
    uint32_t loaded = 0;
    if (Said(ArcDB_DocLoad(srvr, &group.ag, &seg, &row, nullptr, 0, 1, &loaded), "row of", name) !=
            ARCCS_OKAY ||
        loaded != 1)
      return false;
    doc->preloaded = true;
    doc->resources = res_file;
  }
  return true;
}

// ---- Storing through client services ---------------------------------------------------------

// The values a search names: a field with choices takes the shown value of a stored one.
std::vector<std::string> SearchValues(const SampleFolder& sf,
                                      const std::vector<std::string>& values) {
  std::vector<std::string> out = values;
  for (size_t i = 0; i < out.size() && i < sf.fields.size(); ++i) {
    if (sf.fields[i].group_field >= sf.gfields.size()) continue;
    const GroupField& g = sf.gfields[sf.fields[i].group_field];
    for (size_t a = 0; a < g.internal.size() && a < g.external.size(); ++a) {
      if (g.internal[a] == values[i]) out[i] = g.external[a];
    }
  }
  return out;
}

// The handle text of the one hit a search of `values` in `folder` finds; empty otherwise.
std::string FindOne(CsvServer* s, CsvFolder* folder, const std::vector<std::string>& values) {
  std::vector<std::string> v = values;
  for (CsvNum i = 0; i < folder->NumCrit; ++i) {
    folder->Crit[i].SearchOperator = ARC_OPS_EQ;
    folder->Crit[i].pSearchValue[0] = i < static_cast<CsvNum>(v.size()) ? v[i].data() : nullptr;
    folder->Crit[i].pSearchValue[1] = nullptr;
    folder->Crit[i].pSearchSegment = nullptr;
  }
  CsvInvlSearchInfo invalid{};
  CsvRtn rtn = CsvSearchFolder(s, folder, 0, 0, nullptr, nullptr, nullptr, &invalid);
  if (rtn.RC != CSV_RC_OKAY || CsvGetNumHits(s, folder) != 1) return "";
  char text[512] = "";
  CsvGetDocHandleString(CsvGetFirstHit(s, folder), text, ',');
  return text;
}

bool StoreAll(const std::string& dir, const std::string& user, const std::string& password,
              const std::vector<SampleFolder>& folders, std::vector<SampleDoc>* docs) {
  CsvInitInfo in = vekarchive::InitInfo();
  if (!CsvInit(&in)) {
    std::fprintf(stderr, "vekarchive: client services do not start\n");
    return false;
  }
  CsvServer* s = nullptr;
  CsvRtn rtn =
      CsvLogon("archive", "archive", user.c_str(), password.c_str(), 'L', 0, dir.c_str(), &s);
  bool ok = rtn.RC == CSV_RC_OKAY;
  if (!ok) std::fprintf(stderr, "vekarchive: the logon fails (message %d)\n", rtn.Msg.ID);
  std::vector<CsvFolder*> open(folders.size(), nullptr);
  for (SampleDoc& d : *docs) {
    if (!ok) break;
    const SampleFolder& sf = folders[d.folder];
    if (open[d.folder] == nullptr) {
      rtn = CsvOpenFolder(s, sf.name.c_str(), &open[d.folder]);
      if (rtn.RC != CSV_RC_OKAY) {
        std::fprintf(stderr, "vekarchive: folder %s does not open (message %d)\n", sf.name.c_str(),
                     rtn.Msg.ID);
        ok = false;
        break;
      }
    }
    CsvFolder* folder = open[d.folder];
    if (d.embeds >= 0) {
      const SampleDoc& part = (*docs)[static_cast<size_t>(d.embeds)];
      d.bytes = CompoundOf(part);
    }
    FILE* f = std::tmpfile();
    ok = f != nullptr && std::fwrite(d.bytes.data(), 1, d.bytes.size(), f) == d.bytes.size();
    std::vector<std::string> values = d.values;
    std::vector<char*> ptrs;
    for (std::string& v : values) ptrs.push_back(v.data());
    CsvNum err = -1;
    if (ok && !d.preloaded) {
      rtn = CsvStoreDoc(s, folder, sf.group.c_str(), d.appl, ptrs.data(), d.compress ? 1 : 0, f,
                        &err);
      ok = rtn.RC == CSV_RC_OKAY;
      if (!ok)
        std::fprintf(stderr, "vekarchive: %s is not stored (message %d, field %d)\n",
                     d.file.c_str(), rtn.Msg.ID, static_cast<int>(err));
    }
    if (f != nullptr) std::fclose(f);
    if (ok) {
      d.handle = FindOne(s, folder, SearchValues(sf, d.values));
      ok = !d.handle.empty();
      if (!ok) std::fprintf(stderr, "vekarchive: %s is not found\n", d.file.c_str());
    }
    if (ok) ok = WriteText(dir + "/sample/" + d.file, d.bytes);
  }
  if (s != nullptr) CsvLogoff(s, 1);
  CsvTerm();
  return ok;
}

// The object file a handle text names, under the group's short name.
std::string ObjectPath(const std::string& short_name, const std::string& handle) {
  return "data/" + short_name + "/DOC/" + handle.substr(0, handle.find(','));
}

bool WriteManifest(const std::string& dir, const std::string& user,
                   const std::vector<SampleFolder>& folders,
                   const std::vector<std::string>& short_names,
                   const std::vector<SampleDoc>& docs) {
  std::string j =
      "{\n  \"server\": \"archive\",\n  \"user\": " + Json(user) + ",\n  \"folders\": [\n";
  for (size_t i = 0; i < folders.size(); ++i) {
    const SampleFolder& sf = folders[i];
    j += "    {\"name\": " + Json(sf.name) + ", \"description\": " + Json(sf.desc) +
         ", \"group\": " + Json(sf.group) + ", \"fields\": [";
    for (size_t k = 0; k < sf.fields.size(); ++k) j += (k ? ", " : "") + Json(sf.fields[k].name);
    j += "], \"choices\": [";
    bool first = true;
    for (const GroupField& g : sf.gfields)
      for (const std::string& e : g.external) {
        j += (first ? "" : ", ") + Json(e);
        first = false;
      }
    j += "],\n     \"criteria\": [";
    for (size_t k = 0; k < sf.fields.size(); ++k) {
      const FolderField& ff = sf.fields[k];
      const std::string db =
          ff.group_field < sf.gfields.size() ? sf.gfields[ff.group_field].db_name : "";
      j += std::string(k ? ",\n       " : "\n       ") + "{\"name\": " + Json(ff.name) +
           ", \"type\": " + Json(std::string(1, static_cast<char>(ff.type))) +
           ", \"qual\": " + Json(std::string(1, static_cast<char>(ff.qual))) +
           ", \"db\": " + Json(db) + ", \"ops\": " + std::to_string(OpsOf(ff)) +
           ", \"def_op\": " + std::to_string(DefOpOf(ff)) +
           ", \"mask\": " + std::to_string(MaskOf(ff)) + ", \"default\": " + Json(ff.def_text) +
           ", \"default2\": " + Json(ff.def_text2) + ", \"def_fmt\": " + Json(ff.def_fmt) +
           ", \"dspl_fmt\": " + Json(ff.dspl_fmt) + ", \"sort\": " + std::to_string(ff.sort_order) +
           ", \"sort_type\": " +
           Json(ff.sort_type != 0 ? std::string(1, static_cast<char>(ff.sort_type)) : "") + "}";
    }
    j += "],\n     \"segment_texts\": [";
    if (!sf.seg_text.empty()) j += Json(sf.seg_text);
    j += "],\n     \"documents\": [\n";
    bool first_doc = true;
    for (const SampleDoc& d : docs) {
      if (d.folder != i) continue;
      ArcDocType type = 0;
      for (const SampleAppl& a : sf.appls) {
        if (std::strcmp(a.name, d.appl) == 0) type = a.type;
      }
      j += std::string(first_doc ? "" : ",\n") + "       {\"file\": " + Json("sample/" + d.file) +
           ", \"type\": \"" + static_cast<char>(type) + "\", \"application\": " + Json(d.appl) +
           ", \"size\": " + std::to_string(d.bytes.size()) + ", \"values\": [";
      for (size_t k = 0; k < d.values.size(); ++k) j += (k ? ", " : "") + Json(d.values[k]);
      j += "], \"search\": [";
      const std::vector<std::string> search = SearchValues(sf, d.values);
      for (size_t k = 0; k < search.size(); ++k) j += (k ? ", " : "") + Json(search[k]);
      j += "], \"shown\": [";
      const std::vector<std::string>& shown = d.shown.empty() ? search : d.shown;
      for (size_t k = 0; k < shown.size(); ++k) j += (k ? ", " : "") + Json(shown[k]);
      j += "], \"segments\": [";
      for (size_t k = 0; k < d.segments.size(); ++k)
        j += (k ? ", " : "") + Json("sample/" + d.segments[k]);
      j += "]";
      if (!d.resources.empty()) j += ", \"resources\": " + Json("sample/" + d.resources);
      j += ", \"handle\": " + Json(d.handle) +
           ", \"object\": " + Json(ObjectPath(short_names[i], d.handle)) + "}";
      first_doc = false;
    }
    j += "]}" + std::string(i + 1 < folders.size() ? "," : "") + "\n";
  }
  j += "  ]\n}\n";
  return WriteText(dir + "/sample.json", j);
}

int Fail(const char* what) {
  std::fprintf(stderr, "vekarchive: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vekarchive DIRECTORY USER PASSWORD\n");
    return 2;
  }
  const std::string given = argv[1];
  std::string dir = given;
  std::string user = argv[2];
  for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (mkdir(dir.c_str(), 0700) != 0) return Fail("the directory exists or cannot be made");
  if (char* real = realpath(dir.c_str(), nullptr)) {
    dir = real;
    std::free(real);
  }
  if (!MakeDir(dir + "/table") || !MakeDir(dir + "/sample"))
    return Fail("cannot make the table directory");
  const std::string hash = vektest::CryptHash(argv[3], "vk");
  if (hash.empty()) return Fail("cannot hash the password");
  const std::string system =
      // The archive keeps its texts in the code page of the client that loads it: Latin-1.
      "[SYSTEM]\r\nID=\"100\"\r\nCDID=\"7\"\r\nNID=\"5\"\r\nNAME=\"VAR\"\r\nCODEPAGE=819\r\n" +
      vektest::SystemRecord(-1, 0x2);  // passwords compare with their case
  const std::vector<vektest::FixtureUser> users = {{user, kUid, hash, -1, 0, {kGid}}};
  const std::vector<vektest::FixtureGroup> groups = {{kGid, "READERS", kUid}};
  if (!WriteText(dir + "/table/system.tbl", system)) return Fail("cannot write the system tables");
  for (const auto& [name, text] : vektest::UserTables(users, groups))
    if (!WriteText(dir + "/table/" + name + ".tbl", text)) return Fail("cannot write a user table");

  ArcServer srvr{};
  std::snprintf(srvr.name, sizeof srvr.name, "%s", "archive");
  std::snprintf(srvr.instance_name, sizeof srvr.instance_name, "%s", "archive");
  srvr.con_info.type = ARC_CONNECT_LOCAL;
  srvr.con_info.u.local.uid = geteuid();
  srvr.con_info.u.local.gid = getegid();
  std::string cfg = "[@SRV@_archive]\nDIRECTORY=" + dir + "\n";
  srvr.con_info.u.local.xq_cfg = cfg.data();
  srvr.os_clnt = {ARC_OS_LINUX_INTEL, 819};
  srvr.os_srvr = srvr.os_clnt;
  if (ArcDB_Startup(&srvr) != ARCCS_OKAY) return Fail("cannot open the archive");
  const std::vector<SampleFolder> folders = Folders();
  std::vector<std::string> short_names;
  ArcCS rc = ARCCS_OKAY;
  for (size_t i = 0; i < folders.size() && rc == ARCCS_OKAY; ++i) {
    rc = AddGroup(&srvr, folders[i], &short_names);
    if (rc == ARCCS_OKAY) rc = AddFolder(&srvr, folders[i]);
  }
  std::vector<SampleDoc> docs = Documents();
  // The large object is loaded as a loader lays one: its objects, then its row.
  SampleDoc large{1, "Large", "large-3003.txt", {"3003", "202512"}, "", true, ""};
  large.preloaded = true;
  ArcIconvStartupHandle iconv = nullptr;
  bool stored = rc == ARCCS_OKAY && ArcDB_Init(&srvr) == ARCCS_OKAY;
  stored = stored && ArcICONV_Startup(&iconv, VEK_LOCALE_DIR) == ARCICONV_OKAY;
  stored = stored && ArcCSSM_Startup(&srvr) == ARCCS_OKAY;
  if (stored) {
    stored = StoreLargeObject(&srvr, folders[1], 1, short_names[1], iconv, dir, &large);
    std::vector<SampleDoc*> afp;
    for (SampleDoc& d : docs) {
      if (std::strcmp(d.appl, "Afp") == 0) afp.push_back(&d);
    }
    stored = stored && StoreAfpWithResources(&srvr, folders[1], short_names[1], dir, afp);
    ArcCSSM_Shutdown(&srvr);
  }
  if (iconv != nullptr) ArcICONV_Shutdown(iconv);
  ArcDB_Term(&srvr, ARCCS_OKAY);
  ArcDB_Shutdown(&srvr);
  if (rc != ARCCS_OKAY) return Fail("cannot add the sample folders");
  if (!stored) return Fail("cannot store the large object");
  docs.push_back(large);
  if (!StoreAll(dir, user, argv[3], folders, &docs)) return Fail("cannot store the documents");
  if (!WriteManifest(dir, user, folders, short_names, docs))
    return Fail("cannot write sample.json");
  if (!vekarchive::AddBidiSamples(dir, user, argv[3]))
    return Fail("cannot store the Hebrew letters");
  std::printf("%s\n", given.c_str());
  return 0;
}
