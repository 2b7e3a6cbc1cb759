// Every request and response code against a field list kept apart from the request table
// that both codecs walk (data/request_fields.txt, written from the descriptions of the
// requests and their records): the encoded bytes of every code at every set of peer levels
// are walked with that list, which must account for every byte, and each scalar, text and
// presence word on the wire must be the value of the sample record's field of that name.
// A field out of order, of another unit or behind another level (or nested in the gate of
// another) fails here although the codecs, driven by one table, round-trip it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcrecs_rd.h"
#include "arcreq.h"
#include "protocol_samples.h"
#include "request_shapes.h"
#include "xdr_testing.h"

namespace {

using vek::protocol::Entry;
using vek::protocol::Table;
using vek::protocol::testing::BuildRequest;
using vek::protocol::testing::BuildResponse;
using vek::protocol::testing::FreeGroup;
using vek::protocol::testing::HasForm;
using vek::protocol::testing::NewGroup;
using vek::xdr::testing::Bytes;
using vek::xdr::testing::kEveryLevel;
using vek::xdr::testing::MemStream;

// Peers announce their levels apart (a bit for each from 2209 on) and the codecs test each
// bit on its own, so a gate nested in the gate of an earlier level shows only when the
// later bit is set without the earlier one, which no set of kEveryLevel does. Set k holds
// the levels whose index among the eight has bit k set: every later level is then in some
// set without any given earlier one. 2208 is in each, since a peer without it sends no
// later level.
constexpr uint32_t kMixedLevels[] = {
    ARCXDR_LEVEL_2208 | ARCXDR_LEVEL_2210 | ARCXDR_LEVEL_7100 | ARCXDR_LEVEL_7112,
    ARCXDR_LEVEL_2208 | ARCXDR_LEVEL_2209 | ARCXDR_LEVEL_2210 | ARCXDR_LEVEL_7110 |
        ARCXDR_LEVEL_7112,
    ARCXDR_LEVEL_2208 | ARCXDR_LEVEL_2219 | ARCXDR_LEVEL_7100 | ARCXDR_LEVEL_7110 |
        ARCXDR_LEVEL_7112};

// "0x1f": a set of level bits as the traces name it.
std::string LevelsText(uint32_t levels) {
  // Eight hex digits at most for a 32-bit value, so "0x", the digits and the terminator take 11 of
  // the 16 bytes. Small values are padded to two digits: 5 prints as "0x05".
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(levels));
  return text;
}

// ---- The field list ------------------------------------------------------------------------

struct Field {
  // kUnit takes bytes from the wire. The two conditions take none themselves: they choose between
  // `then` and `otherwise`, kIfField by a value already read from the same wire, kIfLevel by the
  // peer levels of the walk.
  enum class Kind { kUnit, kIfField, kIfLevel };
  Kind kind = Kind::kUnit;
  std::string name;    // the field; for kIfField the selector word read before
  std::string unit;    // word, byte, date, string, text, cred, opaque, data, opt, rec, ...
  std::string arg;     // the record of opt, rec and array; the byte count of text and opaque
  uint32_t level = 0;  // the level bit the field (or kIfLevel) depends on; 0: none
  // The two branches of a condition, empty for a plain unit. Branches may hold further conditions,
  // so the list is a tree, and a missing "else" leaves `otherwise` empty, which walks as no bytes.
  std::vector<Field> then, otherwise;
  // Line in the field list, kept so that a failed walk can point at the entry that did not fit.
  int line = 0;
};

// The field list of one direction of a request. `member` is the first part of the keys in the slot
// tables below ("DocAdd" in "DocAdd.doc"); the two header shapes leave it empty because their
// fields are looked up by lambdas instead.
struct Shape {
  std::string member;
  std::vector<Field> fields;
};

// One layout shared by the codes listed in front of it. Codes with the same request and response
// are written once in the list and all point at the same Block in ByCode.
struct Block {
  std::vector<std::pair<int32_t, std::string>> codes;
  Shape request, response;
};

// The parsed field list. After an error the rest of the structure may be partly filled, so the
// tests assert that `error` is empty before they use the blocks.
struct Fixture {
  Shape request_header, response_header;
  std::vector<Block> blocks;
  std::string error;  // the first line the reader could not take, empty when none
};

// Returns 0 for a name not in the map. The reader turns that into an error, because a stored level
// of 0 would mean that the field has no gate and travels to every peer.
uint32_t LevelBit(const std::string& level) {
  static const std::map<std::string, uint32_t> kBits = {
      {"2114", ARCXDR_LEVEL_2114}, {"2208", ARCXDR_LEVEL_2208}, {"2209", ARCXDR_LEVEL_2209},
      {"2210", ARCXDR_LEVEL_2210}, {"2219", ARCXDR_LEVEL_2219}, {"7100", ARCXDR_LEVEL_7100},
      {"7110", ARCXDR_LEVEL_7110}, {"7112", ARCXDR_LEVEL_7112}};
  const auto it = kBits.find(level);
  return it == kBits.end() ? 0 : it->second;
}

// Declared ahead because the reader checks record names while the table of records comes further
// down, next to the codecs it needs.
bool KnownRecord(const std::string& rec);

// The units and whether each takes an argument: "" none, "n" a byte count, "r" a record.
const std::map<std::string, std::string>& Units() {
  static const std::map<std::string, std::string> kUnits = {
      {"word", ""}, {"byte", ""},  {"date", ""},  {"string", ""}, {"cred", ""},
      {"data", ""}, {"group", ""}, {"row", ""},   {"text", "n"},  {"opaque", "n"},
      {"opt", "r"}, {"rec", "r"},  {"array", "r"}};
  return kUnits;
}

// Reads the list line by line, split at white space, with everything from '#' on dropped. A bad
// line does not stop the reading, but `error` keeps the first complaint, since later ones are
// often only its consequences.
Fixture ReadFixture(const std::string& path) {
  Fixture fx;
  std::ifstream in(path);
  if (!in) {
    fx.error = "cannot open " + path;
    return fx;
  }
  // The shape that takes the next field lines. It is null before the first header and again after
  // a code line, until that code's request or response line says which direction follows.
  Shape* shape = nullptr;
  std::vector<std::pair<Field*, bool>> open;  // open conditions, and whether in "else"
  // The list the next line is appended to: the current branch of the innermost open condition,
  // else the top level of the current shape. Null means that no shape has been started, and the
  // line branches below use that to reject a field out of place.
  auto list = [&]() -> std::vector<Field>* {
    if (!open.empty())
      return open.back().second ? &open.back().first->otherwise : &open.back().first->then;
    return shape == nullptr ? nullptr : &shape->fields;
  };
  std::string text;
  int line = 0;
  // Captures `line` by reference, so the message carries the number of the line being read at the
  // time of the call, not the one at which the lambda was made.
  auto fail = [&](const std::string& why) {
    if (fx.error.empty()) fx.error = path + ":" + std::to_string(line) + ": " + why;
  };
  while (std::getline(in, text)) {
    ++line;
    // Without a '#', find returns npos and substr then keeps the whole line.
    text = text.substr(0, text.find('#'));
    std::istringstream words(text);
    std::vector<std::string> t;
    for (std::string w; words >> w;) t.push_back(w);
    if (t.empty()) continue;
    // These words begin a new shape or block, so a condition still open here lacks its "end". Left
    // unreported, the following fields would be filed under that condition.
    const bool starts_shape =
        t[0] == "header" || t[0] == "code" || t[0] == "request" || t[0] == "response";
    if (starts_shape && !open.empty()) fail("condition not closed");
    if (t[0] == "header" && t.size() == 2) {
      shape = t[1] == "request" ? &fx.request_header : &fx.response_header;
    } else if (t[0] == "code" && t.size() == 3) {
      // A block that already has its request member is complete, so this code starts a new one.
      // Consecutive code lines therefore share a block: "code 1 A", "code 2 B", "request X" give
      // one block with two codes and the member X.
      if (fx.blocks.empty() || !fx.blocks.back().request.member.empty()) fx.blocks.emplace_back();
      fx.blocks.back().codes.emplace_back(std::atoi(t[1].c_str()), t[2]);
      // Besides refusing fields before the request line, this drops a pointer into fx.blocks that
      // the emplace_back above may have left dangling.
      shape = nullptr;
    } else if ((t[0] == "request" || t[0] == "response") && t.size() == 2 && !fx.blocks.empty()) {
      // Pointing into the vector is sound here because blocks are added only at a code line, which
      // resets the pointer.
      shape = t[0] == "request" ? &fx.blocks.back().request : &fx.blocks.back().response;
      shape->member = t[1];
    } else if (t[0] == "none" && t.size() == 1 && list() != nullptr) {
      // no fields
    } else if (t[0] == "if" && t.size() == 2 && list() != nullptr) {
      // "if @LEVEL" tests a level bit and "if NAME" tests a value read earlier. The '@' is what
      // tells the two apart, so a selector's name cannot begin with it.
      Field f;
      f.line = line;
      if (t[1][0] == '@') {
        f.kind = Field::Kind::kIfLevel;
        f.level = LevelBit(t[1].substr(1));
        if (f.level == 0) fail("unknown level " + t[1]);
      } else {
        f.kind = Field::Kind::kIfField;
        f.name = t[1];
      }
      list()->push_back(std::move(f));
      // The address of the element just stored stays good while the condition is open: until its
      // "end", new fields go into its own branches and the vector that holds it does not grow.
      // Taking the address before the push_back would point at the local.
      open.emplace_back(&list()->back(), false);
    } else if (t[0] == "else" && t.size() == 1 && !open.empty() && !open.back().second) {
      // The branch condition also requires that the flag is still false, so a second "else" for
      // the same "if" falls through to the "cannot read" error.
      open.back().second = true;
    } else if (t[0] == "end" && t.size() == 1 && !open.empty()) {
      open.pop_back();
    } else if (t.size() >= 2 && list() != nullptr && Units().count(t[1]) != 0) {
      // A field line reads NAME UNIT [ARGUMENT] [@LEVEL]. The unit must be one that Units() knows,
      // otherwise the line is reported as unreadable.
      Field f;
      f.line = line;
      f.name = t[0];
      f.unit = t[1];
      // Index of the next word not yet used. For "x text 21 @2210" it goes from 2 to 3 after the
      // count and to 4 after the level, which equals the number of words, so nothing is left over.
      size_t next = 2;
      const std::string& takes = Units().at(t[1]);
      if (!takes.empty()) {
        if (t.size() <= next) {
          fail("unit " + t[1] + " without its argument");
          // Skips the field altogether, since there is no word to store as its argument. The
          // recorded error already makes the tests stop.
          continue;
        }
        f.arg = t[next++];
        // atoi gives 0 for a word that does not start with a number, so this rejects text as well
        // as zero and negative counts. The walk can then rely on a positive width.
        if (takes == "n" && std::atoi(f.arg.c_str()) <= 0) fail("bad count " + f.arg);
        // Checked while reading so that the walk may look the record up with at(), which throws
        // for a missing key.
        if (takes == "r" && !KnownRecord(f.arg)) fail("unknown record " + f.arg);
      }
      if (next < t.size() && t[next][0] == '@') {
        f.level = LevelBit(t[next].substr(1));
        if (f.level == 0) fail("unknown level " + t[next]);
        ++next;
      }
      if (next != t.size()) fail("trailing words");
      list()->push_back(std::move(f));
    } else {
      fail("cannot read \"" + text + "\"");
    }
  }
  // The end of the file has no following shape line to catch an open condition, so it is tested
  // once more here.
  if (!open.empty()) fail("condition not closed at the end");
  return fx;
}

// Parsed on first use and kept for the life of the process. The tests hold pointers to its blocks
// and fields, which is sound because it is not changed after reading.
const Fixture& TheFixture() {
  static const Fixture fx = ReadFixture(std::string(TEST_DATA_DIR) + "/request_fields.txt");
  return fx;
}

// ---- Where the values of the named fields live ---------------------------------------------

struct Slot {
  // Where one named field lies: `off` counts from the start of the parameter union, not of the
  // whole request or response, and `size` is the width of the C++ field. That width tells the walk
  // how to read the sample.
  const char* key;
  size_t off;
  size_t size;
};

// The key is the spelling of the path itself, so REQ(DocAdd.doc) is found as "DocAdd.doc" and
// cannot drift from the field it measures. declval is used inside sizeof alone, where nothing is
// evaluated and no object is needed.
#define REQ(path)                                           \
  Slot {                                                    \
#path, offsetof(ArcXPortRequestParms, path),            \
        sizeof(std::declval <ArcXPortRequestParms&>().path) \
  }
// For a key that differs from the path. SysLogAdd has a `msg` both directly and under u.Header;
// the plain name finds the direct one, so the other is entered as "SysLogAdd.msg_num".
#define REQ_AS(key, path)                                                                         \
  Slot {                                                                                          \
    key, offsetof(ArcXPortRequestParms, path), sizeof(std::declval<ArcXPortRequestParms&>().path) \
  }
// The same as REQ for the response union. The two have separate bases, so a slot made by one macro
// must not be put in the other's table.
#define RESP(path)                                           \
  Slot {                                                     \
#path, offsetof(ArcXPortResponseParms, path),            \
        sizeof(std::declval <ArcXPortResponseParms&>().path) \
  }

// The fields of the request members, by member and name; a field of a member's two forms
// sits under u.<form>.
const std::vector<Slot>& RequestSlots() {
  // A field whose unit is compared with the sample, or whose presence word is, needs an entry
  // here, or the walk fails with "the member has no field of this name". Units data, rec and array
  // do not look up a value and need none. The order of entries carries no meaning for distinct
  // keys.
  static const std::vector<Slot> kSlots = {
      // clang-format off
      REQ(Version.version), REQ(ServerLogin.userid), REQ(ServerLogin.passwd), REQ(UserAdd.user),
      REQ(UserDelete.user), REQ(UserUpdate.user), REQ(UserUpdate.passwd), REQ(UserUpdate.new_pass),
      REQ(UserQuery.usr), REQ(UserQuery.grp), REQ(UserQuery.agid), REQ(UserQuery.fid),
      REQ(GroupAdd.group), REQ(GroupDelete.group), REQ(GroupUpdate.group),
      REQ(GroupUpdate.prev_owner_id), REQ(GroupQuery.usr), REQ(GroupQuery.grp),
      REQ(GroupQuery.agid), REQ(GroupQuery.fid), REQ(GroupAddUser.group), REQ(GroupAddUser.user),
      REQ(GroupDeleteUser.group), REQ(GroupDeleteUser.user), REQ(FolderAdd.folder),
      REQ(FolderDelete.fid), REQ(FolderUpdate.folder), REQ(FolderQuery.ids),
      REQ(FolderQuery.app_grp), REQ(FolderQuery.fold), REQ(FolderGetInfo.fid),
      REQ(FolderGetInfo.ids), REQ(FolderIdAdd.folder), REQ(FolderIdAdd.id), REQ(FolderIdDelete.fid),
      REQ(FolderIdDelete.id), REQ(FolderIdUpdate.folder), REQ(FolderIdUpdate.id),
      REQ(FolderIdQuery.fid), REQ(FolderApplGroupAdd.fid), REQ(FolderApplGroupAdd.agid),
      REQ(FolderApplGroupAdd.aid), REQ(FolderApplGroupDelete.fid), REQ(FolderApplGroupDelete.agid),
      REQ(FolderApplGroupDelete.aid), REQ(FolderApplGroupUpdate.fid),
      REQ(FolderApplGroupUpdate.agid), REQ(FolderQuery.query_type), REQ(ApplGroupAdd.appl_grp),
      REQ(ApplGroupAdd.sid), REQ(ApplGroupDelete.appl_grp), REQ(ApplGroupUpdate.appl_grp),
      REQ(ApplGroupUpdate.sid), REQ(ApplGroupQuery.get_all), REQ(ApplGroupQuery.ids),
      REQ(ApplGroupQuery.app_grp), REQ(ApplGroupQuery.fid), REQ(ApplGroupQuery.app),
      REQ(ApplGroupGetInfo.agid), REQ(ApplGroupGetInfo.ids), REQ(ApplGroupIdAdd.agid),
      REQ(ApplGroupIdAdd.id_info), REQ(ApplGroupIdAdd.id), REQ(ApplGroupIdDelete.agid),
      REQ(ApplGroupIdDelete.id), REQ(ApplGroupIdUpdate.agid), REQ(ApplGroupIdUpdate.id_info),
      REQ(ApplGroupIdUpdate.id), REQ(ApplGroupIdQuery.agid), REQ(ApplGroupIdGetInfo.agid),
      REQ(ApplGroupIdGetInfo.id), REQ(ApplAdd.agid), REQ(ApplAdd.appl), REQ(ApplDelete.agid),
      REQ(ApplDelete.aid), REQ(ApplUpdate.agid), REQ(ApplUpdate.appl), REQ(ApplIdAdd.agid),
      REQ(ApplIdAdd.aid), REQ(ApplIdAdd.id_info), REQ(ApplIdAdd.id), REQ(ApplIdDelete.agid),
      REQ(ApplIdDelete.aid), REQ(ApplIdDelete.id), REQ(ApplIdUpdate.agid), REQ(ApplIdUpdate.aid),
      REQ(ApplIdUpdate.id_info), REQ(ApplIdUpdate.id), REQ(ApplIdQuery.agid), REQ(ApplIdQuery.aid),
      REQ(ApplIdGetInfo.agid), REQ(ApplIdGetInfo.aid), REQ(ApplIdGetInfo.id), REQ(SNodeAdd.snode),
      REQ(SNodeAdd.sid), REQ(SNodeDelete.snode), REQ(SNodeDelete.sid), REQ(SNodeUpdate.snode),
      REQ(SNodeUpdate.sid), REQ(SSetAdd.sset), REQ(SSetDelete.sset), REQ(SSetUpdate.sset),
      REQ(SSetGetInfo.sid), REQ(DocAdd.doc), REQ(DocAdd.u.Header.appl_grp),
      REQ(DocAdd.u.Header.list), REQ(DocAdd.u.Header.snode_pri), REQ(DocAdd.u.Header.snode_sec),
      REQ(DocAdd.u.Header.handle), REQ(DocAdd.u.Header.comp_type),
      REQ(DocAdd.u.Header.new_comp_type), REQ(DocAdd.u.Header.is_func),
      REQ(DocAdd.u.Header.seg_date), REQ(DocDelete.appl_grp), REQ(DocDelete.doc),
      REQ(DocUpdate.appl_grp), REQ(DocUpdate.orig_doc), REQ(DocUpdate.upd_doc),
      REQ(DocLoad.appl_grp), REQ(DocLoad.doc_list), REQ(DocLoad.seg), REQ(DocLoad.load),
      REQ(DocLoad.rows), REQ(DocLoad.doc_array), REQ(DocUnLoad.appl_grp), REQ(DocUnLoad.load),
      REQ(DocUnLoadMulti.ann_only), REQ(DocUnLoadMulti.appl_grp), REQ(DocQuery.appl_grp),
      REQ(DocQuery.sql), REQ(DocQuery.seg), REQ(DocQuery.ann_type), REQ(DocQuery.text_search),
      REQ(DocQuery.search_type), REQ(DocQuery.ann_search), REQ(DocGet.appl_grp), REQ(DocGet.doc),
      REQ(DocGet.appl), REQ(DocGet.snode), REQ(DocGet.res_hndl), REQ(DocGet.doc_type),
      REQ(DocGet.comp_type), REQ(DocGet.ann_type), REQ(DocPrinterOptions.appl_grp),
      REQ(DocPrinterOptions.doc), REQ(ResGet.appl_grp), REQ(ResGet.snode), REQ(ResGet.comp_type),
      REQ(ResGet.hndl), REQ(ResHandleAdd.hndl), REQ(ResHandleGetInfo.agid),
      REQ(ResHandleGetInfo.rid), REQ(ResHandleQuery.agid), REQ(ResGetId.agid), REQ(AnnAdd.appl_grp),
      REQ(AnnAdd.doc), REQ(AnnAdd.ann), REQ(AnnDelete.appl_grp), REQ(AnnDelete.doc),
      REQ(AnnDelete.ann), REQ(AnnUpdate.appl_grp), REQ(AnnUpdate.doc), REQ(AnnUpdate.ann),
      REQ(AnnQuery.agid), REQ(AnnQuery.doc_hndl), REQ(AnnQuery.func), REQ(NamedQueryAdd.named_q),
      REQ(NamedQueryUpdate.named_q), REQ(NamedQueryDelete.uid), REQ(NamedQueryDelete.fid),
      REQ(NamedQueryDelete.name), REQ(NamedQueryQuery.fid), REQ(SegmentQuery.sql),
      REQ(PrinterAdd.prt), REQ(PrinterDelete.prt), REQ(PrinterUpdate.prt),
      REQ(PrinterOptionsAdd.opts), REQ(PrinterOptionsDelete.opts), REQ(PrinterOptionsUpdate.opts),
      REQ(SystemUpdate.system), REQ(GetLoadId.agid), REQ(PrinterIdAdd.prt), REQ(PrinterIdAdd.user),
      REQ(PrinterIdAdd.group), REQ(PrinterIdDelete.prt), REQ(PrinterIdDelete.user),
      REQ(PrinterIdDelete.group), REQ(PrinterIdQuery.prt), REQ(SMStore.obj),
      REQ(SMStore.u.Header.appl_grp), REQ(SMStore.u.Header.snode_pri),
      REQ(SMStore.u.Header.snode_sec), REQ(SMStore.u.Header.sm_mask), REQ(SMStore.u.Header.name),
      REQ(SMStore.u.Header.comp_type), REQ(SMStore.u.Header.new_comp_type),
      REQ(SMStore.u.Header.exp_date), REQ(SMRetrieve.appl_grp), REQ(SMRetrieve.snode_pri),
      REQ(SMRetrieve.snode_sec), REQ(SMRetrieve.sm_mask), REQ(SMRetrieve.name), REQ(SMRetrieve.off),
      REQ(SMRetrieve.len), REQ(SMUnLoad.appl_grp), REQ(SMUnLoad.snode), REQ(SMUnLoad.load),
      REQ(LoadAdd.load), REQ(SysLogAdd.msg), REQ_AS("SysLogAdd.msg_num", SysLogAdd.u.Header.msg),
      REQ(SysLogAdd.u.Header.hndl), REQ(SysLogAdd.u.Header.comp_type),
      REQ(SysLogAdd.u.Header.is_func), REQ(SMQuery.appl_grp), REQ(SMQuery.snode_pri),
      REQ(SMQuery.snode_sec), REQ(SMQuery.sm_mask), REQ(SMQuery.doc), REQ(SMQuery.name),
      REQ(SMQuery.off), REQ(SMQuery.len), REQ(ApplGroupMaint.appl_grp), REQ(ApplGroupMaint.mask),
      REQ(ApplGroupMaint.date), REQ(SegmentImport.appl_grp), REQ(SegmentImport.table_name),
      REQ(SMMaint.ag_list), REQ(SMMaint.all_appl_grps), REQ(SMMaint.mask), REQ(SMMaint.date),
      REQ(SMMaint.min_percent), REQ(SMMaint.max_percent), REQ(SMMaint.max_threshold),
      REQ(DocBulkProcess.call), REQ(DocBulkProcess.u.Call.recompress),
      REQ(DocBulkProcess.u.Call.ann_type), REQ(DocBulkProcess.u.Handle.new_ag),
      REQ(DocBulkProcess.u.Handle.appl_grp), REQ(DocBulkProcess.u.Handle.doc),
      REQ(DocBulkProcess.u.Handle.id), REQ(DocBulkPrint.call), REQ(DocBulkPrint.u.Call.prt),
      REQ(DocBulkPrint.u.Call.options), REQ(DocBulkPrint.u.Call.notes),
      REQ(DocBulkPrint.u.Handle.new_ag), REQ(DocBulkPrint.u.Handle.appl_grp),
      REQ(DocBulkPrint.u.Handle.appl), REQ(DocBulkPrint.u.Handle.doc), REQ(DocBulkSearch.call),
      REQ(DocBulkSearch.u.Call.text_search), REQ(DocBulkSearch.u.Handle.new_ag),
      REQ(DocBulkSearch.u.Handle.appl_grp), REQ(DocBulkSearch.u.Handle.appl),
      REQ(DocBulkSearch.u.Handle.doc), REQ(DocBulkSearch.u.Handle.id), REQ(ServerUnifiedLogin.data),
      REQ(ServerUnifiedLogin.u.Info.userid), REQ(StringLength.str), REQ(FileGet.file),
      REQ(UserGroupGetId.get_user_id), REQ(UserGroupIdAdd.user), REQ(UserGroupIdAdd.owner_user),
      REQ(UserGroupIdAdd.owner_group), REQ(UserGroupIdAdd.perms), REQ(UserGroupIdDelete.user),
      REQ(UserGroupIdDelete.owner_user), REQ(UserGroupIdDelete.owner_group),
      REQ(UserGroupIdUpdate.user), REQ(UserGroupIdUpdate.owner_user),
      REQ(UserGroupIdUpdate.owner_group), REQ(UserGroupIdUpdate.perms), REQ(UserGroupIdQuery.id),
      REQ(RDBannerAdd.banner), REQ(RDBannerUpdate.banner), REQ(RDBannerDelete.ban_id),
      REQ(RDBannerQuery.ban_id), REQ(RDBannerQuery.bund_id), REQ(RDReportAdd.report),
      REQ(RDReportUpdate.report), REQ(RDReportDelete.rept_id), REQ(RDReportQuery.rept_id),
      REQ(RDReportQuery.bund_id), REQ(RDScheduleAdd.schedule), REQ(RDScheduleUpdate.schedule),
      REQ(RDScheduleDelete.sched_id), REQ(RDSchedQuery.sched_id), REQ(RDSchedQuery.dist_id),
      REQ(RDSystemUpdate.system), REQ(RDLoadAdd.load), REQ(RDLoadDelete.load_id),
      REQ(RDLoadDelete.load_date), REQ(RDLoadQuery.agid), REQ(RDLoadQuery.time),
      REQ(RDBundleAdd.bundle), REQ(RDBundleUpdate.bundle), REQ(RDBundleDelete.bund_id),
      REQ(RDBundleQuery.bund_id), REQ(RDBundleQuery.dist_id), REQ(RDDistAdd.dist),
      REQ(RDDistUpdate.dist), REQ(RDDistUpdate.new_exe_time), REQ(RDDistDelete.dist_id),
      REQ(RDDistQuery.dist_id), REQ(RDExeQuery.time), REQ(RDRecipQuery.dist_id),
      // clang-format on
  };
  return kSlots;
}

// The response counterpart of RequestSlots, with the same key scheme. The same member name may
// stand in both tables with different fields, since each walk is given just one of them.
const std::vector<Slot>& ResponseSlots() {
  static const std::vector<Slot> kSlots = {
      // clang-format off
      RESP(ServerLogin.sec_id), RESP(ServerLogin.system), RESP(ServerLogin.srvr_id),
      RESP(ServerLogin.os_srvr.os), RESP(ServerLogin.support), RESP(ServerLogin.migr_srvrs),
      RESP(UserAdd.user), RESP(UserAdd.passwd_rc), RESP(UserUpdate.user),
      RESP(UserUpdate.passwd_rc), RESP(UserQuery.user), RESP(GroupAdd.group), RESP(GroupDelete.ids),
      RESP(GroupUpdate.group), RESP(GroupQuery.group), RESP(GroupAddUser.ids),
      RESP(GroupDeleteUser.ids), RESP(FolderAdd.fid), RESP(FolderAdd.upd_userid),
      RESP(FolderAdd.upd_date), RESP(FolderUpdate.upd_userid), RESP(FolderUpdate.upd_date),
      RESP(FolderQuery.folder), RESP(FolderGetInfo.folder), RESP(FolderIdQuery.id_info),
      RESP(FolderQuery.remaining_folders), RESP(ApplGroupAdd.agid), RESP(ApplGroupAdd.agid_name),
      RESP(ApplGroupAdd.upd_userid), RESP(ApplGroupAdd.upd_date), RESP(ApplGroupUpdate.upd_userid),
      RESP(ApplGroupUpdate.upd_date), RESP(ApplGroupQuery.appl_grp),
      RESP(ApplGroupGetInfo.appl_grp), RESP(ApplGroupIdQuery.id_info),
      RESP(ApplGroupIdGetInfo.id_info), RESP(ApplAdd.aid), RESP(ApplAdd.upd_userid),
      RESP(ApplAdd.upd_date), RESP(ApplUpdate.upd_userid), RESP(ApplUpdate.upd_date),
      RESP(ApplIdQuery.id_info), RESP(ApplIdGetInfo.id_info), RESP(SNodeAdd.nid),
      RESP(SNodeAdd.upd_userid), RESP(SNodeAdd.upd_date), RESP(SNodeUpdate.upd_userid),
      RESP(SNodeUpdate.upd_date), RESP(SSetAdd.sid), RESP(SSetAdd.upd_userid),
      RESP(SSetAdd.upd_date), RESP(SSetUpdate.upd_userid), RESP(SSetUpdate.upd_date),
      RESP(SSetQuery.sset), RESP(SSetGetInfo.sset), RESP(DocLoad.rows), RESP(DocUnLoad.rows),
      RESP(DocUnLoadMulti.rows), RESP(DocQuery.doc), RESP(DocGet.comp_type), RESP(DocGet.ann_type),
      RESP(DocGet.location), RESP(DocPrinterOptions.opts), RESP(ResGet.comp_type),
      RESP(ResHandleGetInfo.hndl), RESP(ResHandleQuery.hndl), RESP(ResGetId.rid), RESP(AnnAdd.time),
      RESP(AnnAdd.table_name), RESP(AnnAdd.doc_exp_date), RESP(AnnQuery.ann),
      RESP(AnnQuery.ann_type), RESP(NamedQueryQuery.named_q), RESP(SegmentQuery.seg),
      RESP(PrinterAdd.pid), RESP(PrinterAdd.upd_userid), RESP(PrinterAdd.upd_date),
      RESP(PrinterUpdate.upd_userid), RESP(PrinterUpdate.upd_date), RESP(PrinterQuery.prt),
      RESP(PrinterOptionsQuery.opts), RESP(SystemUpdate.upd_userid), RESP(SystemUpdate.upd_date),
      RESP(SystemGetInfo.system), RESP(GetCDid.id), RESP(GetLoadId.load_id),
      RESP(PrinterIdQuery.id), RESP(SMStore.bytes_stored), RESP(SMQuery.location),
      RESP(SMQuery.info), RESP(DocBulkProcess.handle), RESP(DocBulkProcess.u.Handle.off),
      RESP(DocBulkProcess.u.Handle.len), RESP(DocBulkProcess.u.Handle.ann_type),
      RESP(DocBulkProcess.u.Handle.id), RESP(DocBulkProcess.u.Doc.comp_type),
      RESP(DocBulkSearch.found), RESP(DocBulkSearch.id), RESP(ServerUnifiedLogin.data),
      RESP(ServerUnifiedLogin.u.Info.userid), RESP(ServerSupport.support), RESP(StringLength.len),
      RESP(FileGet.comp_type), RESP(ServerVersion.version), RESP(UserGroupGetId.id),
      RESP(UserGroupIdQuery.ug_id), RESP(RDBannerAdd.ban_id), RESP(RDBannerAdd.create_userid),
      RESP(RDBannerAdd.create_date), RESP(RDBannerAdd.upd_userid), RESP(RDBannerAdd.upd_date),
      RESP(RDBannerUpdate.create_userid), RESP(RDBannerUpdate.create_date),
      RESP(RDBannerUpdate.upd_userid), RESP(RDBannerUpdate.upd_date), RESP(RDBannerQuery.banner),
      RESP(RDReportAdd.rept_id), RESP(RDReportAdd.create_userid), RESP(RDReportAdd.create_date),
      RESP(RDReportAdd.upd_userid), RESP(RDReportAdd.upd_date), RESP(RDReportUpdate.create_userid),
      RESP(RDReportUpdate.create_date), RESP(RDReportUpdate.upd_userid),
      RESP(RDReportUpdate.upd_date), RESP(RDReportQuery.report), RESP(RDScheduleAdd.sched_id),
      RESP(RDScheduleAdd.create_userid), RESP(RDScheduleAdd.create_date),
      RESP(RDScheduleAdd.upd_userid), RESP(RDScheduleAdd.upd_date),
      RESP(RDScheduleUpdate.create_userid), RESP(RDScheduleUpdate.create_date),
      RESP(RDScheduleUpdate.upd_userid), RESP(RDScheduleUpdate.upd_date), RESP(RDSchedQuery.sched),
      RESP(RDSystemUpdate.upd_userid), RESP(RDSystemUpdate.upd_date), RESP(RDSystemGetInfo.system),
      RESP(RDLoadQuery.load), RESP(RDBundleAdd.bund_id), RESP(RDBundleAdd.create_userid),
      RESP(RDBundleAdd.create_date), RESP(RDBundleAdd.upd_userid), RESP(RDBundleAdd.upd_date),
      RESP(RDBundleUpdate.create_userid), RESP(RDBundleUpdate.create_date),
      RESP(RDBundleUpdate.upd_userid), RESP(RDBundleUpdate.upd_date), RESP(RDBundleQuery.bundle),
      RESP(RDDistAdd.dist_id), RESP(RDDistAdd.create_userid), RESP(RDDistAdd.create_date),
      RESP(RDDistAdd.upd_userid), RESP(RDDistAdd.upd_date), RESP(RDDistUpdate.create_userid),
      RESP(RDDistUpdate.create_date), RESP(RDDistUpdate.upd_userid), RESP(RDDistUpdate.upd_date),
      RESP(RDDistQuery.dist), RESP(RDGetId.id), RESP(RDExeQuery.exe), RESP(RDRecipQuery.info),
      // clang-format on
  };
  return kSlots;
}

#undef REQ
#undef REQ_AS
#undef RESP

// A field's bytes in the sample record: where they are and how many.
struct Loc {
  // Points into the sample record without owning anything, so it is good only while that record
  // lives and has not been freed by its codec.
  const unsigned char* p = nullptr;
  size_t size = 0;
};
using Lookup = std::function<std::optional<Loc>(const std::string& name)>;

// `member`.`name`, or the one u.<form>.`name` of the member.
std::optional<Loc> Find(const std::vector<Slot>& slots, const unsigned char* base,
                        const std::string& member, const std::string& name) {
  // An exact key wins. Otherwise the name may sit one level down: for member "DocAdd" and name
  // "appl_grp" the prefix is "DocAdd.u." and the suffix ".appl_grp", which together accept
  // "DocAdd.u.Header.appl_grp".
  const std::string exact = member + "." + name;
  const std::string prefix = member + ".u.";
  const std::string suffix = "." + name;
  const Slot* found = nullptr;
  for (const Slot& s : slots) {
    const std::string key = s.key;
    if (key == exact) return Loc{base + s.off, s.size};
    // The length test demands a form name that is not empty between prefix and suffix. The last
    // test demands that the first dot after the prefix begins the suffix, so a field nested deeper
    // than u.<form> is not taken by its last part alone.
    if (key.rfind(prefix, 0) == 0 && key.size() > prefix.size() + suffix.size() &&
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        key.find('.', prefix.size()) == key.size() - suffix.size()) {
      // Guessing between two forms could compare with the wrong one of two overlapping fields. A
      // list entry can name its form, since "u.Handle.id" makes the exact key
      // "DocBulkProcess.u.Handle.id".
      if (found != nullptr) return std::nullopt;  // a name of both forms: spell it out
      found = &s;
    }
  }
  // Reached with nothing found when neither the exact key nor a form's field exists; the walk
  // reports that as a failure of the entry.
  if (found == nullptr) return std::nullopt;
  return Loc{base + found->off, found->size};
}

// For the headers, whose fields are named directly in code. It takes a reference because the
// address must be that of the field in the record, not of a copy.
template <typename T>
Loc At(const T& field) {
  return Loc{reinterpret_cast<const unsigned char*>(&field), sizeof field};
}

// ---- Records, measured by their own codecs -------------------------------------------------

// Decodes one record at the stream's position (rows typed by `group`) and releases it.
using RecordDecoder = bool (*)(ArcXDR* in, uint32_t levels, ArcApplGroup* group);

// The codec is a template argument so that each instantiation has the plain RecordDecoder
// signature and fits the table below, whatever its record type.
template <typename T, int (*kCodec)(ArcXDR*, T*)>
bool DecodeAndRelease(ArcXDR* in, uint32_t levels, ArcApplGroup* group) {
  // Zeroed because the release pass below runs even when decoding fails part way: what was not
  // reached is then null or 0, not garbage.
  auto* rec = static_cast<T*>(std::calloc(1, sizeof(T)));
  ArcXDR_SetArcApplicationGroup(in, group);
  const bool ok = kCodec(in, rec) != 0;
  MemStream release(ARCXDR_OP_FREE, levels);
  // A row's layout depends on its group, so the releasing stream needs the same group as the
  // decoding one to walk the record in the same way.
  ArcXDR_SetArcApplicationGroup(release.get(), group);
  kCodec(release.get(), rec);
  // The free pass releases what hangs off the record; the record itself came from calloc here and
  // is released separately.
  std::free(rec);
  return ok;
}

// Maps the record names used in the field list to codecs. Folder and FolderPartial share the type
// ArcFolder but have different codecs, so the name stands for a wire layout and not just for a
// type.
const std::map<std::string, RecordDecoder>& Records() {
  static const std::map<std::string, RecordDecoder> kRecords = {
      {"Byte", DecodeAndRelease<ArcByte, ArcXDR_ArcByte>},
      {"Server", DecodeAndRelease<ArcServer, ArcXDR_ArcServer>},
      {"SecId", DecodeAndRelease<ArcSecId, ArcXDR_ArcSecId>},
      {"System", DecodeAndRelease<ArcSystem, ArcXDR_ArcSystem>},
      {"MsgInfo", DecodeAndRelease<ArcMsgInfo, ArcXDR_ArcMsgInfo>},
      {"OSInfo", DecodeAndRelease<ArcOSInfo, ArcXDR_ArcOSInfo>},
      {"ServerVersion", DecodeAndRelease<ArcServerVersion, ArcXDR_ArcServerVersion>},
      {"User", DecodeAndRelease<ArcUser, ArcXDR_ArcUser>},
      {"Group", DecodeAndRelease<ArcGroup, ArcXDR_ArcGroup>},
      {"UsrGrpId", DecodeAndRelease<ArcUsrGrpId, ArcXDR_ArcUsrGrpId>},
      {"Printer", DecodeAndRelease<ArcPrinter, ArcXDR_ArcPrinter>},
      {"PrinterOptions", DecodeAndRelease<ArcPrinterOptions, ArcXDR_ArcPrinterOptions>},
      {"Folder", DecodeAndRelease<ArcFolder, ArcXDR_ArcFolder>},
      {"FolderPartial", DecodeAndRelease<ArcFolder, ArcXDR_ArcFolderPartial>},
      {"IdFolder", DecodeAndRelease<ArcIdFolder, ArcXDR_ArcIdFolder>},
      {"FolAgFld", DecodeAndRelease<ArcFolAgFld, ArcXDR_ArcFolAgFld>},
      {"ApplGroup", DecodeAndRelease<ArcApplGroup, ArcXDR_ArcApplGroup>},
      {"ApplGroupList", DecodeAndRelease<ArcApplGroupList, ArcXDR_ArcApplGroupList>},
      {"IdApplGroup", DecodeAndRelease<ArcIdApplGroup, ArcXDR_ArcIdApplGroup>},
      {"Appl", DecodeAndRelease<ArcAppl, ArcXDR_ArcAppl>},
      {"IdAppl", DecodeAndRelease<ArcIdAppl, ArcXDR_ArcIdAppl>},
      {"StorageNode", DecodeAndRelease<ArcStorageNode, ArcXDR_ArcStorageNode>},
      {"StorageSet", DecodeAndRelease<ArcStorageSet, ArcXDR_ArcStorageSet>},
      {"Doc", DecodeAndRelease<ArcDoc, ArcXDR_ArcDoc>},
      {"DocList", DecodeAndRelease<ArcDocList, ArcXDR_ArcDocList>},
      {"DocArray", DecodeAndRelease<ArcDocArray, ArcXDR_ArcDocArray>},
      {"DocHandle", DecodeAndRelease<ArcDocHandle, ArcXDR_ArcDocHandle>},
      {"ResHandle", DecodeAndRelease<ArcResHandle, ArcXDR_ArcResHandle>},
      {"Segment", DecodeAndRelease<ArcSegment, ArcXDR_ArcSegment>},
      {"DBSeg", DecodeAndRelease<ArcDBSeg, ArcXDR_ArcDBSeg>},
      {"TextSearch", DecodeAndRelease<ArcTextSearch, ArcXDR_ArcTextSearch>},
      {"AnnSearch", DecodeAndRelease<ArcAnnSearch, ArcXDR_ArcAnnSearch>},
      {"Ann", DecodeAndRelease<ArcAnn, ArcXDR_ArcAnn>},
      {"NamedQuery", DecodeAndRelease<ArcNamedQuery, ArcXDR_ArcNamedQuery>},
      {"Load", DecodeAndRelease<ArcLoad, ArcXDR_ArcLoad>},
      {"MsgField", DecodeAndRelease<ArcMsgField, ArcXDR_ArcMsgField>},
      {"RDBanner", DecodeAndRelease<ArcRDBanner, ArcXDR_ArcRDBanner>},
      {"RDReport", DecodeAndRelease<ArcRDReport, ArcXDR_ArcRDReport>},
      {"RDSchedule", DecodeAndRelease<ArcRDSchedule, ArcXDR_ArcRDSchedule>},
      {"RDSystemOptions", DecodeAndRelease<ArcRDSystemOptions, ArcXDR_ArcRDSystemOptions>},
      {"RDBundle", DecodeAndRelease<ArcRDBundle, ArcXDR_ArcRDBundle>},
      {"RDDist", DecodeAndRelease<ArcRDDist, ArcXDR_ArcRDDist>},
      {"RDLoadInfo", DecodeAndRelease<ArcRDLoadInfo, ArcXDR_ArcRDLoadInfo>},
      {"RDSchedInfo", DecodeAndRelease<ArcRDSchedInfo, ArcXDR_ArcRDSchedInfo>},
      {"RDRecipInfo", DecodeAndRelease<ArcRDRecipInfo, ArcXDR_ArcRDRecipInfo>},
  };
  return kRecords;
}

bool KnownRecord(const std::string& rec) { return Records().count(rec) != 0; }

// ---- The walk --------------------------------------------------------------------------

uint32_t BigEndian(const uint8_t* p) {
  // The bytes are widened to uint32_t before the larger shifts, as a byte of 0x80 or more shifted
  // by 24 would not fit a signed int. 00 00 01 02 gives 258.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Walks encoded bytes with a field list, checking each unit against the sample's value.
class Walk {
 public:
  // Keeps a reference to the bytes, so they must outlive the walk. `row_group` is borrowed: it
  // types rows until a group is read from the wire, and it is not freed here.
  Walk(const Bytes& wire, uint32_t levels, ArcApplGroup* row_group)
      : wire_(wire), levels_(levels), group_(row_group) {}
  // Frees the groups that were decoded from the wire. The group passed to the constructor is not
  // among them and stays with the caller.
  ~Walk() {
    for (ArcApplGroup* g : groups_) FreeGroup(g);
  }
  // A copy would hold the same group pointers and free them a second time.
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // May be called several times on one walk, first with the header's fields and then with the
  // body's. Position and selector values carry over, so only the lookup changes. It stops at the
  // first failure because every later position would be off.
  void Fields(const std::vector<Field>& fields, const Lookup& values) {
    for (const Field& f : fields) {
      if (failed_) return;
      One(f, values);
    }
  }
  bool failed() const { return failed_; }
  // Compared with the wire's length after the last field, which is how bytes that no entry names
  // are noticed.
  size_t pos() const { return pos_; }

 private:
  // ADD_FAILURE does not leave the function, so callers must return by themselves, and failed_
  // then ends the walk.
  void Fail(const Field& f, const std::string& why) {
    ADD_FAILURE() << "fixture line " << f.line << " (" << f.name << " " << f.unit << " " << f.arg
                  << ") at byte " << pos_ << ": " << why;
    failed_ = true;
  }

  // Every read by the walk itself passes through here. pos_ does not exceed the size, so the
  // subtraction cannot wrap, whereas pos_ + n could for a huge length. On failure the position
  // stays where it was.
  bool Take(const Field& f, size_t n, const uint8_t** p) {
    if (wire_.size() - pos_ < n) {
      Fail(f, "the wire ends " + std::to_string(wire_.size() - pos_) + " bytes short of " +
                  std::to_string(n));
      return false;
    }
    *p = wire_.data() + pos_;
    pos_ += n;
    return true;
  }
  bool Word(const Field& f, uint32_t* w) {
    const uint8_t* p = nullptr;
    if (!Take(f, 4, &p)) return false;
    *w = BigEndian(p);
    return true;
  }

  // The sample's bytes of a field that must be `size` bytes wide (0: any width).
  std::optional<Loc> Value(const Field& f, const Lookup& values, size_t size) {
    // A missing name is a failure and not a skip: the field list and the slot tables must agree on
    // the names for the comparison to mean something.
    const std::optional<Loc> loc = values(f.name);
    if (!loc) {
      Fail(f, "the member has no field of this name");
      return std::nullopt;
    }
    // Catches an entry of another kind before its bytes are misread, such as a "string", which
    // needs a pointer, given for text held inside the record.
    if (size != 0 && loc->size != size) {
      Fail(f, "the field is " + std::to_string(loc->size) + " bytes wide, not " +
                  std::to_string(size));
      return std::nullopt;
    }
    return loc;
  }

  // A string unit's text (latin-1 from big-endian UCS-2); nullopt for the length word 0.
  bool Text(const Field& f, bool complemented, std::optional<std::string>* text) {
    // The length word counts bytes including the two of the terminator. "ab" has length 6, then 00
    // 61 00 62 00 00 and two pad bytes: Take is asked for (6 + 3) & ~3 = 8, and the zero unit at i
    // = 4 ends exactly at 6.
    uint32_t len = 0;
    if (!Word(f, &len)) return false;
    if (len == 0) {
      text->reset();
      return true;
    }
    const uint8_t* p = nullptr;
    // Two failures meet here. An odd length is seen first and nothing is taken, so it still needs
    // its message; a short wire has been reported by Take, which the failed_ test below
    // recognises.
    if (len % 2 != 0 || !Take(f, (static_cast<size_t>(len) + 3) & ~size_t{3}, &p)) {
      if (!failed_) Fail(f, "odd text length " + std::to_string(len));
      return false;
    }
    std::string out;
    for (uint32_t i = 0; i + 2 <= len; i += 2) {
      uint32_t unit = static_cast<uint32_t>(p[i]) << 8 | p[i + 1];
      // Tested before the complement is undone, because the terminator travels as plain zero in
      // credentials too.
      if (unit == 0) {
        // A zero unit before the last place means that the length word claims more text than there
        // is.
        if (i + 2 != len) Fail(f, "text terminated before its length");
        *text = out;
        return !failed_;
      }
      // 'a' is 0x0061 and travels complemented as 0xFF9E; inverting it again and masking to 16
      // bits gives 0x61. If it had travelled in the clear, the result would be 0xFF9E, which the
      // next test rejects.
      if (complemented) unit = ~unit & 0xFFFF;
      if (unit > 0xFF) {
        Fail(f, "a unit outside latin-1 in the sample text (not complemented?)");
        return false;
      }
      out.push_back(static_cast<char>(unit));
    }
    // The loop ran to the end of the length without meeting a zero unit.
    Fail(f, "text without its terminator");
    return false;
  }

  // Measures a record by decoding it: the rest of the wire goes to a fresh stream, and what the
  // codec leaves unread gives the new position. The contents are not compared with the sample
  // here, so this checks where a record lies, not its inner fields.
  bool Record(const Field& f, const std::string& rec, ArcApplGroup* group) {
    MemStream in(ARCXDR_OP_DECODE, levels_);
    in.Feed(Bytes(wire_.begin() + static_cast<std::ptrdiff_t>(pos_), wire_.end()));
    if (!Records().at(rec)(in.get(), levels_, group)) {
      Fail(f, "record " + rec + " does not decode here");
      return false;
    }
    pos_ = wire_.size() - in.left();
    return true;
  }

  // A presence word that must agree with the sample's pointer, then the record.
  void Optional(const Field& f, const Lookup& values, const std::string& rec) {
    // The sample's field must be a pointer. It is read with memcpy because only its bytes are
    // known here, not the type it points to.
    const std::optional<Loc> loc = Value(f, values, sizeof(void*));
    uint32_t flag = 0;
    if (!loc || !Word(f, &flag)) return;
    void* ptr = nullptr;
    std::memcpy(&ptr, loc->p, sizeof ptr);
    if (flag != 0 && flag != 1) return Fail(f, "presence word " + std::to_string(flag));
    // Presence is 0 and absence is 1, the reverse of the usual XDR optional. With a record in the
    // sample the flag must be 0, and with a null pointer it must be 1.
    if ((flag == 0) != (ptr != nullptr)) {
      return Fail(f, ptr != nullptr ? "the sample's record travels as absent"
                                    : "an absent record travels as present");
    }
    // An absent record has no bytes after its flag. For an absent group, group_ also stays as it
    // was, so later rows keep the type of the earlier group or of the one the caller gave.
    if (flag == 1) return;
    if (f.unit == "group") {
      // Keep a decoded copy: it types the rows that follow.
      MemStream in(ARCXDR_OP_DECODE, levels_);
      in.Feed(Bytes(wire_.begin() + static_cast<std::ptrdiff_t>(pos_), wire_.end()));
      auto* g = static_cast<ArcApplGroup*>(std::calloc(1, sizeof(ArcApplGroup)));
      // Registered before it is decoded, so that the destructor frees it even when the decoding
      // fails half way.
      groups_.push_back(g);
      if (ArcXDR_ArcApplGroup(in.get(), g) == 0) return Fail(f, "the group does not decode");
      pos_ = wire_.size() - in.left();
      // From here on rows are typed by the group as the wire described it, as a real receiver
      // would have to do, and not by the sample's own group.
      group_ = g;
      return;
    }
    Record(f, rec, group_);
  }

  void One(const Field& f, const Lookup& values) {
    // A level gate takes no bytes. Bits are tested one by one, so a set with a later level but not
    // an earlier one picks the branches that its own bits call for.
    if (f.kind == Field::Kind::kIfLevel) {
      return Fields((levels_ & f.level) != 0 ? f.then : f.otherwise, values);
    }
    if (f.kind == Field::Kind::kIfField) {
      // Selectors come from the wire and not from the sample, as a receiver would see them. A word
      // or byte field must have been read earlier in this walk; one skipped by its own level gate
      // leaves no value and makes the selection fail.
      const auto it = words_.find(f.name);
      if (it == words_.end()) return Fail(f, "selector not read before");
      return Fields(it->second != 0 ? f.then : f.otherwise, values);
    }
    // For a peer without the level the field is simply not on the wire. It takes no bytes and its
    // name is not recorded as a selector.
    if (f.level != 0 && (levels_ & f.level) == 0) return;
    if (f.unit == "word") {
      // Width 0 accepts a field of 1, 2 or 4 bytes, since narrower fields also travel as a full
      // word. The branches below read the sample by its real width.
      const std::optional<Loc> loc = Value(f, values, 0);
      uint32_t w = 0;
      if (!loc || !Word(f, &w)) return;
      // Recorded for later conditions. If the same name is read again, the newer value replaces
      // this one.
      words_[f.name] = w;
      if (loc->size == 4) {
        uint32_t v = 0;
        std::memcpy(&v, loc->p, 4);
        if (w != v) Fail(f, "word " + std::to_string(w) + ", sample " + std::to_string(v));
      } else if (loc->size == 2) {
        uint16_t v = 0;
        std::memcpy(&v, loc->p, 2);
        // The slot does not tell whether a 16-bit field is signed, so both widenings are accepted.
        // A sample of 0xFFFF matches 65535 as well as 0xFFFFFFFF, while 5 has just one form.
        const uint32_t sign = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
        if (w != v && w != sign)
          Fail(f, "word " + std::to_string(w) + ", sample " + std::to_string(v));
      } else if (loc->size == 1) {
        // One-byte fields are compared zero-extended, with the value in the last of the four
        // bytes: 5 is 00 00 00 05.
        if (w != *loc->p)
          Fail(f, "word " + std::to_string(w) + ", sample byte " + std::to_string(*loc->p));
      } else {
        Fail(f, "a word over a field of " + std::to_string(loc->size) + " bytes");
      }
    } else if (f.unit == "byte") {
      const std::optional<Loc> loc = Value(f, values, 1);
      const uint8_t* p = nullptr;
      if (!loc || !Take(f, 4, &p)) return;
      // The value stands in the first of four bytes and the rest are zero, so 5 is 05 00 00 00.
      // This differs from a "word" over a one-byte field, which is why the list has two units for
      // them.
      words_[f.name] = p[0];
      if (p[0] != *loc->p || p[1] != 0 || p[2] != 0 || p[3] != 0) {
        Fail(f, "byte word " + std::to_string(BigEndian(p)) + ", sample byte " +
                    std::to_string(*loc->p));
      }
    } else if (f.unit == "date") {
      const std::optional<Loc> loc = Value(f, values, sizeof(ArcDateType));
      if (!loc) return;
      ArcDateType v = 0;
      std::memcpy(&v, loc->p, sizeof v);
      // From level 2210 a date is two words, high half first; below it only the low word travels.
      // Reading the wrong number of words would shift every later field by four bytes.
      uint32_t hi = 0, lo = 0;
      if ((levels_ & ARCXDR_LEVEL_2210) != 0 && !Word(f, &hi)) return;
      if (!Word(f, &lo)) return;
      const auto u = static_cast<uint64_t>(v);
      // Below 2210 only the low 32 bits can be compared: a date of 0x100000001 would be expected
      // as 1.
      const bool same = (levels_ & ARCXDR_LEVEL_2210) != 0
                            ? (static_cast<uint64_t>(hi) << 32 | lo) == u
                            : lo == static_cast<uint32_t>(u);
      if (!same) Fail(f, "date other than the sample's " + std::to_string(v));
    } else if (f.unit == "string" || f.unit == "text" || f.unit == "cred") {
      // A "string" is a pointer in the record and a "text" an array of the listed size. A
      // credential has no size in the list, so it is looked up with width 0 and measured by its
      // slot.
      const size_t width =
          f.unit == "string" ? sizeof(char*) : std::strtoul(f.arg.c_str(), nullptr, 10);
      const std::optional<Loc> loc = Value(f, values, f.unit == "cred" ? 0 : width);
      std::optional<std::string> text;
      if (!loc || !Text(f, f.unit == "cred", &text)) return;
      // No value stands for a null pointer and matches the length word 0. An empty string is
      // something else: it must travel as a terminator of length 2. An array in the record has a
      // value even when empty, so it may not travel as absent.
      std::optional<std::string> sample;
      if (f.unit == "string") {
        const char* s = nullptr;
        std::memcpy(&s, loc->p, sizeof s);
        if (s != nullptr) sample = s;
      } else {
        // Bounded by the field's width because a completely filled array need not have a
        // terminator.
        sample = std::string(reinterpret_cast<const char*>(loc->p),
                             strnlen(reinterpret_cast<const char*>(loc->p), loc->size));
        // A credential travels cut to 20 bytes below level 7100.
        if (f.unit == "cred" && (levels_ & ARCXDR_LEVEL_7100) == 0) sample = sample->substr(0, 20);
      }
      if (text != sample) {
        Fail(f, "text \"" + text.value_or("(none)") + "\", sample \"" + sample.value_or("(none)") +
                    "\"");
      }
    } else if (f.unit == "opaque") {
      // A fixed count known to both sides, so no length word precedes it. Five bytes take (5 + 3)
      // & ~3 = 8 on the wire, and the three bytes of padding must be zero.
      const size_t n = std::strtoul(f.arg.c_str(), nullptr, 10);
      const std::optional<Loc> loc = Value(f, values, n);
      const uint8_t* p = nullptr;
      if (!loc || !Take(f, (n + 3) & ~size_t{3}, &p)) return;
      if (std::memcmp(p, loc->p, n) != 0) Fail(f, "bytes other than the sample's");
      for (size_t i = n; i < ((n + 3) & ~size_t{3}); ++i) {
        if (p[i] != 0) Fail(f, "a pad byte other than 0");
      }
    } else if (f.unit == "data") {
      // Just a length and that many bytes, padded to four. It has no lookup, so the contents are
      // stepped over without a comparison.
      uint32_t len = 0;
      const uint8_t* p = nullptr;
      if (!Word(f, &len)) return;
      Take(f, (static_cast<size_t>(len) + 3) & ~size_t{3}, &p);
    } else if (f.unit == "opt") {
      // "opt" names its record in the list; "group" and "row" imply theirs. They are units of
      // their own because a group changes how the rows after it are decoded.
      Optional(f, values, f.arg);
    } else if (f.unit == "group") {
      Optional(f, values, "ApplGroup");
    } else if (f.unit == "row") {
      Optional(f, values, "Doc");
    } else if (f.unit == "rec") {
      // The record follows directly, with no presence word in front of it.
      Record(f, f.arg, group_);
    } else if (f.unit == "array") {
      uint32_t count = 0;
      if (!Word(f, &count)) return;
      // A walk that has lost its place easily reads a huge number here. The limit turns that into
      // one clear failure instead of a very long loop.
      if (count > 0xFFFF) return Fail(f, "array count " + std::to_string(count));
      // The records follow one another without presence words. The loop also ends at the first
      // that fails, so one fault is not reported again for each remaining element.
      for (uint32_t i = 0; i < count && !failed_; ++i) Record(f, f.arg, group_);
    }
  }

  const Bytes& wire_;
  uint32_t levels_;
  ArcApplGroup* group_;                // the group the next rows are typed by
  std::vector<ArcApplGroup*> groups_;  // groups decoded on the way
  // Last value read for each word or byte field, by name. Header fields are in it too, so a
  // condition in the body could select on one of them.
  std::map<std::string, uint32_t> words_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// The lambda keeps a reference, so the request must outlive the Lookup. Unlike the body's fields
// these are spread over the request and the server it points to, so a table of offsets from one
// base would not do.
Lookup RequestHeader(const ArcXPortRequest& req) {
  return [&req](const std::string& name) -> std::optional<Loc> {
    const ArcServer* s = req.arc_srvr;
    // Gives the bytes of the pointer itself, not of the server behind it; a presence word is
    // compared with exactly that.
    if (name == "arc_srvr") return At(req.arc_srvr);
    if (name == "func") return At(req.func);
    if (name == "req_ack") return At(req.req_ack);
    if (name == "resp_ack") return At(req.resp_ack);
    if (name == "resp_buf_size") return At(req.resp_buf_size);
    if (name == "misc") return At(req.misc);
    // The names below are read through the server pointer. Without a server they count as unknown,
    // and an entry that asks for them fails instead of following null.
    if (s == nullptr) return std::nullopt;
    if (name == "flags2") return At(s->con_info.flags2);
    if (name == "srvr_id") return At(s->srvr_id);
    if (name == "userid") return At(s->msg_info.userid);
    return std::nullopt;
  };
}

// Same contract as RequestHeader: the response must outlive the Lookup, and an unknown name gives
// nullopt.
Lookup ResponseHeader(const ArcXPortResponse& resp) {
  return [&resp](const std::string& name) -> std::optional<Loc> {
    if (name == "rc") return At(resp.rc);
    if (name == "func") return At(resp.func);
    if (name == "flags") return At(resp.flags);
    if (name == "misc") return At(resp.misc);
    if (name == "srvr_msg") return At(resp.srvr_msg);
    return std::nullopt;
  };
}

// The block of every code, by code.
std::map<int32_t, const Block*> ByCode(const Fixture& fx) {
  // The pointers lead into `fx`, which must stay alive and unchanged. Should a code be listed
  // twice, the later block wins here; the test of the names is the one that reports it.
  std::map<int32_t, const Block*> out;
  for (const Block& b : fx.blocks) {
    for (const auto& [code, name] : b.codes) out[code] = &b;
  }
  return out;
}

TEST(RequestFieldList, NamesEveryCodeOnceUnderItsName) {
  const Fixture& fx = TheFixture();
  ASSERT_EQ("", fx.error);
  // Filled from the list, then emptied by the request table, so that a code missing on either side
  // shows up.
  std::map<int32_t, std::string> named;
  for (const Block& b : fx.blocks) {
    EXPECT_FALSE(b.request.member.empty()) << b.codes.front().second << " has no request";
    EXPECT_FALSE(b.response.member.empty()) << b.codes.front().second << " has no response";
    for (const auto& [code, name] : b.codes) {
      // emplace leaves an existing key alone and reports false, which is how a repeated code is
      // noticed.
      EXPECT_TRUE(named.emplace(code, name).second) << "code " << code << " twice";
    }
  }
  for (const Entry& e : Table()) {
    const auto it = named.find(e.code);
    // A reserved code has no layout to check, so it must not be in the list at all.
    if (e.reserved) {
      EXPECT_TRUE(it == named.end()) << e.name << " is reserved";
      continue;
    }
    ASSERT_TRUE(it != named.end()) << e.name << " is missing";
    EXPECT_EQ(e.name, it->second);
    // Taking out each match leaves exactly those codes that the list has and the request table
    // does not.
    named.erase(it);
  }
  // The message is evaluated only when the expectation fails, which means that the map has an
  // element; otherwise begin() could not be dereferenced.
  EXPECT_TRUE(named.empty()) << "a code the request layer does not know: " << named.begin()->first;
}

// Encodes `req` and walks its bytes with the header and `b`'s request fields; rows before
// any group on the wire are typed by `rows`.
void WalkRequest(const Fixture& fx, const Block& b, ArcXPortRequest* req, uint32_t levels,
                 ArcApplGroup* rows) {
  // The stream gets no levels here, unlike the one in WalkResponse, so `levels` must be the set
  // with which the request was built. Otherwise the walk would expect other fields than the
  // encoder sent.
  MemStream out(ARCXDR_OP_ENCODE);
  // A failed ASSERT leaves this helper and not the test, so the caller still frees its record and
  // goes on with the next case.
  ASSERT_NE(0, ArcXPORTP_XDRRequest(out.get(), req));
  const Bytes wire = out.out();
  // `wire` is a named copy and is declared before the walk, which keeps a reference to it.
  Walk walk(wire, levels, rows);
  walk.Fields(fx.request_header.fields, RequestHeader(*req));
  // The slot offsets count from the parameter union, so this is the base that Find needs, not the
  // start of the request.
  const auto* parms = reinterpret_cast<const unsigned char*>(&req->parms);
  walk.Fields(b.request.fields, [&](const std::string& name) {
    return Find(RequestSlots(), parms, b.request.member, name);
  });
  // After a failure the position says nothing, and a second message about left-over bytes would
  // only distract.
  if (!walk.failed()) {
    EXPECT_EQ(wire.size(), walk.pos()) << "request bytes the field list does not name";
  }
}

void WalkResponse(const Fixture& fx, const Block& b, ArcXPortResponse* resp, uint32_t levels,
                  ArcApplGroup* rows) {
  // A response is encoded for the levels given to the stream, so the same set goes to the encoder
  // and to the walk.
  MemStream out(ARCXDR_OP_ENCODE, levels);
  ASSERT_NE(0, ArcXPORTP_XDRResponse(out.get(), resp));
  const Bytes wire = out.out();
  Walk walk(wire, levels, rows);
  walk.Fields(fx.response_header.fields, ResponseHeader(*resp));
  const auto* parms = reinterpret_cast<const unsigned char*>(&resp->parms);
  walk.Fields(b.response.fields, [&](const std::string& name) {
    return Find(ResponseSlots(), parms, b.response.member, name);
  });
  if (!walk.failed()) {
    EXPECT_EQ(wire.size(), walk.pos()) << "response bytes the field list does not name";
  }
}

// The fields of `fields` that travel when every selector is 0, at any level.
void ZeroFormFields(const std::vector<Field>& fields, std::vector<const Field*>* out) {
  // Collects pointers into the fixture. For a level gate both branches count, since either may
  // travel at some level; for a selector only the "else" side does, as its value is taken to be 0.
  for (const Field& f : fields) {
    if (f.kind == Field::Kind::kUnit) {
      out->push_back(&f);
      continue;
    }
    if (f.kind == Field::Kind::kIfLevel) ZeroFormFields(f.then, out);
    ZeroFormFields(f.otherwise, out);
  }
}

TEST(RequestFieldList, AccountsForEveryByteOfEveryCodeAtEveryLevel) {
  const Fixture& fx = TheFixture();
  ASSERT_EQ("", fx.error);
  // Looked up by code below, so that the order of blocks in the list does not matter.
  const auto blocks = ByCode(fx);
  std::vector<uint32_t> level_sets(std::begin(kEveryLevel), std::end(kEveryLevel));
  // The mixed sets are added to the usual ones because they alone set a later level without an
  // earlier one from 2209 on.
  level_sets.insert(level_sets.end(), std::begin(kMixedLevels), std::end(kMixedLevels));
  // Types the rows of the samples and is reused for every code and level. It therefore has to
  // outlive all the responses built with it and is freed once, after the loops.
  ArcApplGroup* shared = NewGroup(true);
  for (const Entry& e : Table()) {
    if (e.reserved) continue;
    const auto it = blocks.find(e.code);
    ASSERT_TRUE(it != blocks.end()) << e.name;
    // Codes whose request or response has two forms are run twice, with the selector zero and
    // non-zero. The others would only repeat the same bytes, so they run once.
    const bool forms = HasForm(e.request) || HasForm(e.response);
    for (uint32_t levels : level_sets) {
      for (int form = 0; form <= (forms ? 1 : 0); ++form) {
        SCOPED_TRACE(std::string(e.name) + " levels " + LevelsText(levels) +
                     (form != 0 ? " (non-zero form)" : ""));
        ArcXPortRequest req;
        BuildRequest(e, levels, form != 0, &req);
        WalkRequest(fx, *it->second, &req, levels, shared);
        // Both records are built afresh for each case and released by their own codec before the
        // next, so no value from one level set can leak into another.
        ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
        ArcXPortResponse resp;
        BuildResponse(e, form != 0, shared, &resp);
        WalkResponse(fx, *it->second, &resp, levels, shared);
        ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
      }
    }
  }
  FreeGroup(shared);
}

// A bulk call naming a document of the group the previous call sent (new_ag 0): no group
// travels and the row is typed by the group the caller left in the record.
TEST(RequestFieldList, BulkHandleWithoutGroupSendsOnlyTheRow) {
  const Fixture& fx = TheFixture();
  ASSERT_EQ("", fx.error);
  int codes = 0;
  for (const auto& [code, block] : ByCode(fx)) {
    // Uses the code as an index, which relies on Table() having the entry of code n at position n.
    const Entry& e = Table()[static_cast<size_t>(code)];
    for (uint32_t levels : kEveryLevel) {
      SCOPED_TRACE(std::string(e.name) + " levels " + LevelsText(levels));
      ArcXPortRequest req;
      BuildRequest(e, levels, false, &req);
      auto* parms = reinterpret_cast<unsigned char*>(&req.parms);
      const auto new_ag = Find(RequestSlots(), parms, block->request.member, "new_ag");
      const auto group = Find(RequestSlots(), parms, block->request.member, "appl_grp");
      // Requests without both fields do not name a document by handle. That does not depend on the
      // levels, so the break leaves the level loop and the next code is tried.
      if (!new_ag || !group) {
        ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
        break;
      }
      // Counted at the first level set only, so that the total is one for each code and not one
      // for each code and level.
      if (levels == kEveryLevel[0]) ++codes;
      ASSERT_EQ(sizeof(int32_t), new_ag->size);
      // Loc is read-only for the walk; the cast is sound because `req` itself is not const. Zero
      // in this selector means that the group is left out of the wire.
      std::memset(const_cast<unsigned char*>(new_ag->p), 0, sizeof(int32_t));
      // The pointer is saved before the request is freed. It also has to be given to the walk,
      // since no group on the wire will supply the type of the row.
      ArcApplGroup* kept = nullptr;
      std::memcpy(&kept, group->p, sizeof kept);
      ASSERT_NE(nullptr, kept);
      WalkRequest(fx, *block, &req, levels, kept);
      ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
      FreeGroup(kept);  // the caller's: free mode leaves it alone
    }
  }
  EXPECT_EQ(4, codes) << "92, 93, 97 and 104 name a document by handle";
}

// Credentials longer than the older servers' 20 bytes travel cut below level 7100 and
// whole at it, in requests and responses alike.
TEST(RequestFieldList, LongCredentialsTravelCutBelow7100) {
  const Fixture& fx = TheFixture();
  ASSERT_EQ("", fx.error);
  // Thirty characters, 31 bytes with the terminator. Below level 7100 the wire must carry
  // "a-credential-of-30-c", the first 20, and at that level the whole text.
  static const char kLong[] = "a-credential-of-30-characters!";
  int fields = 0;
  for (const auto& [code, block] : ByCode(fx)) {
    const Entry& e = Table()[static_cast<size_t>(code)];
    std::vector<const Field*> req_fields, resp_fields;
    // Records are built below in their zero form, so only the fields of that form may be
    // overwritten. Writing to a field of the other form would damage whatever shares its place in
    // the union.
    ZeroFormFields(block->request.fields, &req_fields);
    ZeroFormFields(block->response.fields, &resp_fields);
    for (uint32_t levels : kEveryLevel) {
      SCOPED_TRACE(std::string(e.name) + " levels " + LevelsText(levels));
      ArcXPortRequest req;
      BuildRequest(e, levels, false, &req);
      // Codes without a credential are built and freed but not walked, as the earlier test already
      // covers their bytes.
      bool any = false;
      for (const Field* f : req_fields) {
        if (f->unit != "cred") continue;
        const auto loc = Find(RequestSlots(), reinterpret_cast<unsigned char*>(&req.parms),
                              block->request.member, f->name);
        // The field must have room for the terminator as well, because the copy below includes it
        // and the encoder must find the end of the text.
        ASSERT_TRUE(loc && loc->size > sizeof kLong) << f->name;
        std::memcpy(const_cast<unsigned char*>(loc->p), kLong, sizeof kLong);
        any = true;
        // Counted at one level set only, so the total is the number of credential fields in the
        // list, requests and responses together.
        if (levels == kEveryLevel[0]) ++fields;
      }
      if (any) WalkRequest(fx, *block, &req, levels, nullptr);
      ArcXDR_Free(ArcXPORTP_XDRRequest, &req);

      ArcXPortResponse resp;
      BuildResponse(e, false, nullptr, &resp);
      // Reset so that a credential in the request does not cause a response without one to be
      // walked.
      any = false;
      for (const Field* f : resp_fields) {
        if (f->unit != "cred") continue;
        const auto loc = Find(ResponseSlots(), reinterpret_cast<unsigned char*>(&resp.parms),
                              block->response.member, f->name);
        ASSERT_TRUE(loc && loc->size > sizeof kLong) << f->name;
        std::memcpy(const_cast<unsigned char*>(loc->p), kLong, sizeof kLong);
        any = true;
        if (levels == kEveryLevel[0]) ++fields;
      }
      if (any) WalkResponse(fx, *block, &resp, levels, nullptr);
      ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
    }
  }
  EXPECT_EQ(5, fields) << "logon user id and password, update password, unified user ids";
}

}  // namespace
