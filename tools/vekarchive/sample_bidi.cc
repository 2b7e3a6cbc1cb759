// Hebrew line data for the sample archive: the letters' text is typed below as Unicode in
// logical order; ICU gives their bytes (ibm-1255 as it is, ibm-424 after reordering each line
// into the visual order a left-to-right EBCDIC line holds).
#include "sample_bidi.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arcdb.h"
#include "arcdb_docs.h"
#include "arcdb_folders.h"
#include "arcrecs.h"
#include "sample_docs.h"
#include "vekcmsrv.h"

#ifdef VEK_SAMPLE_BIDI_ICU
#include <unicode/ubidi.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#endif

namespace vekarchive {

#ifndef VEK_SAMPLE_BIDI_ICU

bool AddBidiSamples(const std::string&, const std::string&, const std::string&) { return true; }

#else

namespace {

// The sample's reader, as the archive's user tables name it.
constexpr int32_t kUid = 5;
// Fixed here, while AddFolder asks the database for the application ids and the group's short
// name.
constexpr ArcFid kFid = 15;
constexpr ArcAgid kAgid = 5005;
// StoreDocs opens the folder and stores into the group by these same texts, so the names
// registered and the names used cannot drift apart.
const char* const kFolder = "Hebrew";
const char* const kGroup = "Hebrew";

// One letter on its way through the tool. Docs fills the fields up to lines, MakeBytes adds bytes,
// StoreDocs adds handle, and Entry needs all of them for the manifest.
struct BidiDoc {
  const char* appl;
  const char* alias;
  // Goes into the application's fixed view and the manifest. Nothing compares it with converter,
  // so the two must be changed together.
  int codepage;
  const char* converter;  // ICU's name of the page
  bool visual;            // stored in visual order
  // Appended as a raw byte, not converted, so it has to be the line end as the stored page writes
  // it: 0x0A for 1255, 0x25 for 424.
  unsigned char delimiter;
  const char* file;
  const char* name;                // the criterion value
  std::vector<std::string> lines;  // UTF-8, logical order
  // Empty until later steps fill them; the default initializers let Docs leave both out of its
  // braces.
  std::string bytes{};
  std::string handle{};
};

// An empty string is a blank line and becomes a lone delimiter. Text added here must exist in the
// document's own code page, because Encode fails on a character it cannot map.
std::vector<BidiDoc> Docs() {
  return {
      {"Text1255",
       "T1255",
       1255,
       "ibm-1255",
       false,
       0x0A,
       "hebrew-1255.txt",
       "Hebrew 1255",
       {"חברת ספנות הנמל בע\"מ", "רחוב הרצל 14, חיפה", "", "שָׁלוֹם רַב,",
        "קיבלנו את מכתבך מיום 18 בדצמבר.", "התביעה מספר C-100 אושרה: 12,480 ₪.", "", "בברכה,",
        "מחלקת תביעות"}},
      {"Text424",
       "T424",
       424,
       "ibm-424",
       true,
       0x25,
       "hebrew-424.txt",
       "Hebrew 424",
       {"חברת ספנות הנמל", "דוח חודשי לחודש ינואר", "", "שלום רב", "סכום כולל 12480", "תודה רבה"}},
  };
}

// UTF-16 never needs more units than UTF-8 has bytes, so the byte count plus one for the
// terminator is enough: the 13 bytes of "שלום רב" give 7 units. Invalid input gives an empty
// vector, the same as empty input, so a caller that cares must look at utf8 too.
std::vector<UChar> Utf16(const std::string& utf8) {
  std::vector<UChar> out(utf8.size() + 1);
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, utf8.data(),
                static_cast<int32_t>(utf8.size()), &err);
  out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
  return out;
}

// One line of text in `conv`'s page; a visual page gets the line as it shows left to right.
bool Encode(UConverter* conv, bool visual, const std::string& utf8, std::string* out) {
  std::vector<UChar> text = Utf16(utf8);
  // Nothing came back: right for a blank line, a failed conversion if there was input.
  if (text.empty()) return utf8.empty();
  UErrorCode err = U_ZERO_ERROR;
  if (visual) {
    // ICU calls do nothing once err holds a failure, so the steps can run on to a single check.
    // That check stands after ubidi_close, which frees the object on both paths.
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(text.size()), 0, &err);
    // The paragraph direction is forced to left to right instead of being taken from the first
    // letter. For "סכום כולל 12480" the shown line starts with 12480, its digits still in order,
    // followed by the Hebrew in reverse.
    ubidi_setPara(bidi, text.data(), static_cast<int32_t>(text.size()), UBIDI_LTR, nullptr, &err);
    std::vector<UChar> shown(text.size());
    // Option 0 neither inserts nor removes characters, so a buffer of the text's own length holds
    // the result. A missing terminator is only a warning to ICU, which U_FAILURE does not count.
    const int32_t n =
        ubidi_writeReordered(bidi, shown.data(), static_cast<int32_t>(shown.size()), 0, &err);
    ubidi_close(bidi);
    if (U_FAILURE(err)) return false;
    shown.resize(static_cast<size_t>(n));
    text = shown;
  }
  // Both pages use one byte per character, so this is ample and leaves room for the terminator.
  std::vector<char> bytes(text.size() * 4 + 4);
  ucnv_reset(conv);
  // A character the page lacks is a fault of the sample's text, never a substitute byte.
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  const int32_t n = ucnv_fromUChars(conv, bytes.data(), static_cast<int32_t>(bytes.size()),
                                    text.data(), static_cast<int32_t>(text.size()), &err);
  if (U_FAILURE(err)) return false;
  // Appended, not assigned: MakeBytes collects all lines of a document in the same string.
  out->append(bytes.data(), static_cast<size_t>(n));
  return true;
}

// Encodes the lines one after another with a single converter. It appends to d->bytes, so it
// should run once per document; when it returns false the bytes are incomplete and must not be
// stored.
bool MakeBytes(BidiDoc* d) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(d->converter, &err);
  if (U_FAILURE(err)) return false;
  bool ok = true;
  for (const std::string& line : d->lines) {
    ok = ok && Encode(conv, d->visual, line, &d->bytes);
    // Each line gets its delimiter, the last and the blank ones included, so the 1255 letter has
    // nine records and the 424 letter six.
    d->bytes.push_back(static_cast<char>(d->delimiter));
  }
  ucnv_close(conv);
  return ok;
}

// Tells the archive how to read the bytes MakeBytes wrote. The delimiter is always two hex digits:
// 10 becomes "0A", and the 424 letter gets CDPG=424 and RECDELIM=25.
std::string FixedView(const BidiDoc& d) {
  char delim[3];
  std::snprintf(delim, sizeof delim, "%02X", d.delimiter);
  return "[@_FIXED_@]\nCDPG=" + std::to_string(d.codepage) + "\nRECDELIM=" + delim + "\n";
}

// Hands the code back unchanged, so a call can be wrapped without altering the control flow around
// it.
ArcCS Said(ArcCS rc, const char* what) {
  if (rc != ARCCS_OKAY) std::fprintf(stderr, "vekarchive: %s: %d\n", what, rc);
  return rc;
}

// The group (a name and the application identifier), its applications with their fixed
// views, its segment, and the folder over it that the reader may open.
ArcCS AddFolder(ArcServer* srvr, std::vector<BidiDoc>* docs, std::string* short_name) {
  char name[16] = "";
  ArcCS rc = ArcDB_GetNextAgName(srvr, name);
  // The name is also needed by the caller, since Entry builds each document's object path from it.
  if (rc != ARCCS_OKAY) return rc;
  *short_name = name;
  ArcFieldFixedInfo flds[2]{};
  std::snprintf(flds[0].db_name, sizeof flds[0].db_name, "%s", "name");
  std::snprintf(flds[1].db_name, sizeof flds[1].db_name, "%s", "kind");
  // Both arrays run parallel to flds: the name column is the one queried, the kind column carries
  // the application identifier.
  const uint16_t lens[2] = {40, 8};
  const ArcFldMask masks[2] = {ARC_FLD_QUERY1, ARC_FLD_APPL_ID};
  for (int k = 0; k < 2; ++k) {
    flds[k].type = 'S';
    flds[k].qual = 'B';
    flds[k].mask = masks[k];
    flds[k].info.str.type = 'V';
    flds[k].info.str.len = lens[k];
    flds[k].info.str.dspl_len = lens[k];
  }
  ArcApplGroup ag{};
  ag.agid = kAgid;
  std::snprintf(ag.name, sizeof ag.name, "%s", kGroup);
  std::snprintf(ag.desc, sizeof ag.desc, "%s", "Hebrew letters");
  std::snprintf(ag.agid_name, sizeof ag.agid_name, "%s", short_name->c_str());
  ag.db_seg = 'M';
  ag.seg_rows = 1000000;
  ag.ann_type = 'U';
  ag.sid = 1;
  ag.exp_type = 'S';
  ag.sm_cache_exp_doc = 3650;
  ag.obj_size = 1 << 20;
  ag.flds_num = 2;
  ag.flds = flds;
  std::snprintf(ag.upd_userid, sizeof ag.upd_userid, "%s", "ADMIN");
  // From here on a step runs only while rc is okay, so the first failure skips the rest and is
  // what the function returns.
  rc = Said(ArcDB_ApplGroupAdd(srvr, &ag), "application group Hebrew");
  ArcIdApplGroup perms{};
  perms.id_perms = 0x1;
  perms.doc_perms = 0xFFFF;
  perms.annot_perms = 0xFFFF;
  if (rc == ARCCS_OKAY)
    rc = Said(ArcDB_ApplGroupIdAdd(srvr, kAgid, kUid, &perms), "permissions of Hebrew");
  for (BidiDoc& d : *docs) {
    if (rc != ARCCS_OKAY) break;
    ArcAppl appl{};
    rc = Said(ArcDB_GetNextAid(srvr, &appl.aid), "application id");
    if (rc != ARCCS_OKAY) break;
    std::snprintf(appl.name, sizeof appl.name, "%s", d.appl);
    // The structure takes writable pointers, so alias and view are local copies; they live until
    // ArcDB_ApplAdd has returned.
    std::string alias = d.alias;
    std::string view = FixedView(d);
    appl.alias.str = alias.data();
    appl.doc_type = 'L';
    appl.doc_comp_type = 'O';
    appl.res_comp_type = 'O';
    appl.idx_type = 'N';
    appl.comp_obj_size = 100;
    appl.fixed_view = view.data();
    std::snprintf(appl.upd_userid, sizeof appl.upd_userid, "%s", "ADMIN");
    rc = Said(ArcDB_ApplAdd(srvr, kAgid, &appl), d.appl);
  }
  ArcSegment seg{};
  seg.agid = kAgid;
  // A short name of AAA gives the table AAA1.
  std::snprintf(seg.table_name, sizeof seg.table_name, "%s1", short_name->c_str());
  seg.max_rows = 1000000;
  seg.mask = 0x1;  // open for loading
  if (rc == ARCCS_OKAY) rc = Said(ArcDB_SegmentAdd(srvr, &ag, &seg), "segment of Hebrew");

  ArcFieldInfo field{};
  std::snprintf(field.name, sizeof field.name, "%s", "Name");
  field.type = 'S';
  field.qual = 'B';
  field.map_type = 1;
  field.id_info.query_order = 1;
  field.id_info.dspl_order = 1;
  field.id_info.ops = ARC_OPS_EQ | ARC_OPS_NE | ARC_OPS_LIKE | ARC_OPS_IN;
  // The default must be one of the operators allowed above; StoreDocs sets ARC_OPS_EQ itself.
  field.id_info.def_op = ARC_OPS_LIKE;
  ArcFolder f{};
  f.fid = kFid;
  std::snprintf(f.name, sizeof f.name, "%s", kFolder);
  std::snprintf(f.desc, sizeof f.desc, "%s", "Hebrew letters in code pages 1255 and 424");
  std::snprintf(f.upd_userid, sizeof f.upd_userid, "%s", "ADMIN");
  f.search_type = 0x45;
  f.flds_num = 1;
  f.flds = &field;
  if (rc == ARCCS_OKAY) rc = Said(ArcDB_FolderAdd(srvr, &f), "folder Hebrew");
  // The same structure is added twice, first for id 0 with its field information, then for the
  // reader, who gets no field information of his own.
  f.id_info = {0, 0x1, -1};
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdAdd(srvr, &f, 0);
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdFldsAdd(srvr, &f, 0);
  f.id_info = {kUid, 0x1, -1};
  if (rc == ARCCS_OKAY) rc = ArcDB_FolderIdAdd(srvr, &f, kUid);
  ArcFolAgFld map[1];
  map[0][0] = 0;
  map[0][1] = 0xFFFF;
  if (rc == ARCCS_OKAY)
    rc = Said(ArcDB_FolderApplGroupAdd(srvr, kAgid, kFid, 0, map, 1), "group map of Hebrew");
  return rc;
}

// Stores each document and reads back its handle text through its folder's search.
bool StoreDocs(const std::string& dir, const std::string& user, const std::string& password,
               std::vector<BidiDoc>* docs) {
  CsvInitInfo in = InitInfo();
  if (!CsvInit(&in)) return false;
  CsvServer* s = nullptr;
  CsvRtn rtn =
      CsvLogon("archive", "archive", user.c_str(), password.c_str(), 'L', 0, dir.c_str(), &s);
  bool ok = rtn.RC == CSV_RC_OKAY;
  CsvFolder* folder = nullptr;
  if (ok) ok = CsvOpenFolder(s, kFolder, &folder).RC == CSV_RC_OKAY;
  for (BidiDoc& d : *docs) {
    if (!ok) break;
    FILE* f = std::tmpfile();
    ok = f != nullptr && std::fwrite(d.bytes.data(), 1, d.bytes.size(), f) == d.bytes.size();
    // CsvStoreDoc takes writable strings. The copy also serves as the search value below, so it
    // has to outlive the store.
    std::string value = d.name;
    char* values[] = {value.data()};
    CsvNum err = -1;
    if (ok) ok = CsvStoreDoc(s, folder, kGroup, d.appl, values, 1, f, &err).RC == CSV_RC_OKAY;
    if (f != nullptr) std::fclose(f);
    if (!ok) {
      std::fprintf(stderr, "vekarchive: %s is not stored\n", d.file);
      break;
    }
    // Searching for the exact name must give one hit, the document just stored. The names in Docs
    // therefore have to differ.
    folder->Crit[0].SearchOperator = ARC_OPS_EQ;
    folder->Crit[0].pSearchValue[0] = value.data();
    folder->Crit[0].pSearchValue[1] = nullptr;
    CsvInvlSearchInfo invalid{};
    rtn = CsvSearchFolder(s, folder, 0, 0, nullptr, nullptr, nullptr, &invalid);
    ok = rtn.RC == CSV_RC_OKAY && CsvGetNumHits(s, folder) == 1;
    if (ok) {
      char text[512] = "";
      // Entry cuts the handle at its first comma, so the separator here and the one there belong
      // together.
      CsvGetDocHandleString(CsvGetFirstHit(s, folder), text, ',');
      d.handle = text;
      ok = !d.handle.empty();
    }
    if (!ok) std::fprintf(stderr, "vekarchive: %s is not found\n", d.file);
  }
  // Decided by s and not by ok, so a session that was opened is also closed after a later failure.
  if (s != nullptr) CsvLogoff(s, 1);
  CsvTerm();
  return ok;
}

std::string Json(const std::string& utf8) {
  std::string out = "\"";
  for (UChar c : Utf16(utf8)) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// The folder's entry, with the keys every other folder of sample.json has.
std::string Entry(const std::string& short_name, const std::vector<BidiDoc>& docs) {
  std::string j = "    {\"name\": " + Json(kFolder) +
                  ", \"description\": " + Json("Hebrew letters in code pages 1255 and 424") +
                  ", \"group\": " + Json(kGroup) +
                  ", \"fields\": [\"Name\"], \"choices\": [],\n     \"documents\": [\n";
  for (size_t i = 0; i < docs.size(); ++i) {
    const BidiDoc& d = docs[i];
    // The object path uses the handle up to its first comma: a handle "7A,0,5" would give "7A".
    // Without a comma the whole handle is used.
    j += std::string(i ? ",\n" : "") +
         "       {\"file\": " + Json(std::string("sample/") + d.file) +
         ", \"type\": \"L\", \"application\": " + Json(d.appl) +
         ", \"size\": " + std::to_string(d.bytes.size()) + ", \"values\": [" + Json(d.name) +
         "], \"search\": [" + Json(d.name) + "], \"segments\": [], \"handle\": " + Json(d.handle) +
         ", \"object\": " +
         Json("data/" + short_name + "/DOC/" + d.handle.substr(0, d.handle.find(','))) +
         ", \"codepage\": " + std::to_string(d.codepage) + ", \"lines\": [";
    for (size_t k = 0; k < d.lines.size(); ++k) j += (k ? ", " : "") + Json(d.lines[k]);
    j += "]}";
  }
  return j + "]}";
}

// The entry goes in as the last folder of the manifest's folder list.
bool AddToManifest(const std::string& dir, const std::string& entry) {
  const std::string path = dir + "/sample.json";
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The manifest must end in exactly these bytes, as the entry is placed by position and not by
  // parsing. A file that cannot be read gives empty text and fails the same test.
  const std::string tail = "\n  ]\n}\n";
  if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  // The leading comma follows the previous folder's closing brace, so the list must already hold a
  // folder.
  text.insert(text.size() - tail.size(), ",\n" + entry);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing first lets a failed write show in the result.
  return static_cast<bool>(out.flush());
}

}  // namespace

// Encodes both letters before the database is opened, so a fault in the text leaves the archive as
// it was. The manifest comes last and names only documents that are stored and files that are
// written.
bool AddBidiSamples(const std::string& dir, const std::string& user, const std::string& password) {
  std::vector<BidiDoc> docs = Docs();
  for (BidiDoc& d : docs) {
    if (!MakeBytes(&d)) {
      std::fprintf(stderr, "vekarchive: ICU does not convert %s\n", d.file);
      return false;
    }
  }
  ArcServer srvr{};
  std::snprintf(srvr.name, sizeof srvr.name, "%s", "archive");
  std::snprintf(srvr.instance_name, sizeof srvr.instance_name, "%s", "archive");
  srvr.con_info.type = ARC_CONNECT_LOCAL;
  srvr.con_info.u.local.uid = geteuid();
  srvr.con_info.u.local.gid = getegid();
  std::string cfg = "[@SRV@_archive]\nDIRECTORY=" + dir + "\n";
  // srvr keeps a pointer into cfg, so cfg must stay unchanged until the shutdown.
  srvr.con_info.u.local.xq_cfg = cfg.data();
  srvr.os_clnt = {ARC_OS_LINUX_INTEL, 819};
  srvr.os_srvr = srvr.os_clnt;
  if (ArcDB_Startup(&srvr) != ARCCS_OKAY) return false;
  std::string short_name;
  const ArcCS rc = AddFolder(&srvr, &docs, &short_name);
  // Shut down on failure too, and before StoreDocs reaches the same archive through client
  // services.
  ArcDB_Shutdown(&srvr);
  if (rc != ARCCS_OKAY || !StoreDocs(dir, user, password, &docs)) return false;
  for (const BidiDoc& d : docs) {
    std::ofstream out(dir + "/sample/" + d.file, std::ios::binary | std::ios::trunc);
    out << d.bytes;
    if (!out.flush()) return false;
  }
  return AddToManifest(dir, Entry(short_name, docs));
}

#endif  // VEK_SAMPLE_BIDI_ICU

}  // namespace vekarchive
