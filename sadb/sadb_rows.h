// The rows the local archive holds in memory until its table files are read, and the seam
// through which tests fill them and watch the bracket's calls. Tests only: nothing in the
// libraries calls these.
#ifndef VEK_SADB_SADB_ROWS_H_
#define VEK_SADB_SADB_ROWS_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"
#include "arcsm.h"

namespace vek::sadb::testing {

// One user row and the groups it belongs to.
struct UserRow {
  ArcUser user;
  std::vector<ArcGroup> groups;
};

// Replaces every row; a system record of nullopt means none is stored.
void SetRows(std::vector<UserRow> users, std::optional<ArcSystem> system);
// Removes every row, the trace and the forced results.
void Clear();
// As Clear, but the database then answers from the archive directory the server's
// configuration names (as outside the tests), not from rows in memory.
void AnswerFromArchive();

// Called with the name of each bracket entry as it runs ("ArcDB_Startup", "ArcDB_Shutdown",
// "ArcDB_Init", "ArcDB_Term", "ArcDB_Cancel 1", "ArcDB_Cancel 0"); empty: no trace.
void SetTrace(std::function<void(const std::string&)> trace);

// The code ArcDB_Startup answers (0 unless set).
void SetStartupResult(ArcCS rc);

// The code page ArcDB_GetCodePage answers (0 unless set).
void SetCodePage(uint32_t cp);

// The database's cancel flag as ArcDB_Cancel left it.
bool CancelFlag();

}  // namespace vek::sadb::testing

// ---- The organisation rows: folders, groups, applications, segments, notes, queries ----

namespace vek::sadb::testing {

// A group field with its value aliases (internal, external).
struct FieldRow {
  ArcFieldFixedInfo field;  // internal, external and alias_num are filled from `aliases`
  std::vector<std::pair<std::string, std::string>> aliases;
};
struct GroupRow {
  ArcApplGroup group;  // flds, appls and id_info are ignored
  std::vector<FieldRow> fields;
};
struct GroupIdRow {
  ArcAgid agid;
  ArcIdApplGroup entry;  // q_restrict is ignored
  std::string q_restrict;
};
struct ApplRow {
  ArcAgid agid;
  ArcAppl appl;  // alias and the parameter texts are ignored
  std::string alias;
};
struct FolderRow {
  ArcFolder folder;  // the arrays are ignored
  std::vector<ArcFieldInfo> fields;
};
struct FolderIdRow {
  ArcFid fid;
  ArcIdFolder entry;
};
// A folder's link to a group (aid 0) with its field map, or to one application of it.
struct FolderLinkRow {
  ArcFid fid;
  ArcAgid agid;
  ArcAid aid;
  std::vector<std::pair<ArcIndex, ArcIndex>> map;
};
struct NoteRow {
  ArcAgid agid;
  std::string doc;  // the document's object name
  ArcAnn ann;       // the buffers are ignored
};
struct NamedQueryRow {
  ArcNamedQuery query;  // buf is ignored
  std::string buf;
};

struct Organisation {
  std::vector<FolderRow> folders;
  std::vector<FolderIdRow> folder_ids;
  std::vector<FolderLinkRow> links;
  std::vector<GroupRow> groups;
  std::vector<GroupIdRow> group_ids;
  std::vector<ApplRow> appls;
  std::vector<ArcSegment> segments;
  std::vector<NoteRow> notes;
  std::vector<NamedQueryRow> queries;
  int32_t next_id = 1;
};

// Replaces the organisation rows (Clear() leaves them; a test sets an empty one).
void SetOrganisation(Organisation org);
// A copy of the rows as the requests left them.
Organisation GetOrganisation();
// Called with the name of each organisation entry as it runs ("ArcDB_FolderAdd", ...), in
// the order of the calls; set it together with SetTrace to see both in one order.
void SetCallTrace(std::function<void(const std::string&)> trace);
// The annotation indicators ArcDB_DocUpdate wrote, one letter per call.
std::string DocUpdates();

}  // namespace vek::sadb::testing

// ---- Administration: user and group changes, printers, system record, counters, storage --

namespace vek::sadb::testing {

// A printer and the user and group ids of its permission entries.
struct PrinterRow {
  ArcPrinter prt;
  std::vector<ArcId> ids;
};

// A stored set of print options (id 0: public).
struct OptionsRow {
  ArcId id;
  std::string name;
  std::string buf;
};

// A storage set with its nodes (`set.nodes` is not looked at).
struct StorageSetRow {
  ArcStorageSet set;
  std::vector<ArcStorageNode> nodes;
};

struct AdminRows {
  // Without printers_stored the printer entries give the local archive's fixed answers
  // (a local archive has no printers).
  bool printers_stored = false;
  std::vector<PrinterRow> printers;
  std::vector<OptionsRow> options;
  std::vector<StorageSetRow> sets;
  int32_t next_id = 1;  // the id counter of printers, sets, nodes and CD ids
};

// Replaces the administration rows and forgets the recorded calls and forced results.
void SetAdminRows(AdminRows rows);
void ClearAdmin();

// The administration entries called since the last SetAdminRows or ClearAdmin, in order:
// the entry's name, and after a blank the key it was called with where it has one.
std::vector<std::string> AdminCalls();
// The user records ArcDB_UserAdd and ArcDB_UserUpdate were given, in order.
std::vector<ArcUser> WrittenUsers();
// The system record ArcDB_SystemUpdate was last given.
std::optional<ArcSystem> WrittenSystem();
// The code the named entry answers from now on instead of its own.
void SetAdminResult(const std::string& entry, ArcCS rc);
// Adds one line to AdminCalls (the entries of other files of the least layer).
void NoteAdminCall(const std::string& what);

}  // namespace vek::sadb::testing

// ---- Document rows, loads and resource handles (rows_docs.cc) -----------------------------

namespace vek::sadb::testing {

// One document row of a segment table: the handle and one value per group field; the text
// of an S field is in `texts` at the field's index (`values[i].str` is ignored).
struct DocRow {
  std::string table;
  ArcDocHandle handle;  // extra_info is ignored
  std::vector<ArcField> values;
  std::vector<std::string> texts;
};

// What one ArcDB_DocQuery was given: the WHERE text, the group's restriction (empty for
// none) and the segment tables in list order.
struct DocQueryCall {
  std::string sql;
  std::string restriction;
  std::vector<std::string> tables;
};

// One ArcDB_DocLoad: the table and the number of rows it was given.
struct LoadCall {
  std::string table;
  uint32_t rows;
};

struct DocRows {
  std::vector<DocRow> rows;
  std::vector<ArcResHandle> res_handles;  // migr_srvr is ignored
  std::vector<DocQueryCall> queries;      // filled by the entries
  std::vector<LoadCall> loads;            // filled by the entries
  std::vector<std::string> calls;         // every document entry, in order, as "name table"
  int32_t next_seg_id = 1;
  ArcRid next_rid = 1;
};

// Replaces the rows and forgets the recorded calls; a copy as the requests left them.
void SetDocRows(DocRows rows);
DocRows GetDocRows();

}  // namespace vek::sadb::testing

// ---- Cache maintenance: migration and expiry candidates, object groups (rows_cachemaint.cc) --

namespace vek::sadb::testing {

// One cached object as the maintenance entries hand it out.
struct CacheObjectRow {
  std::string group;  // agid_name
  std::string name;
  ArcNid pri_nid = 0;
  ArcNid sec_nid = 0;
  ArcDateType date = 0;  // its migration or expiry date
};

struct CacheMaintRows {
  // Without `kept` the entries give the local cache's fixed answer (ARCSM_FAILED).
  bool kept = false;
  std::vector<CacheObjectRow> migrate;  // handed out in order, then ARCSM_NOT_EXIST
  std::vector<CacheObjectRow> expire;
  std::vector<std::string> groups;  // the cache's object groups for validation
  // The code an entry answers instead of its own, by the line it records (see calls).
  std::vector<std::pair<std::string, ArcSM>> results;
  // Filled by the entries, in order: "Migrate DATE", "MigrateCommit GROUP NAME PRI SEC DATE
  // COMMIT", "Expire DATE MIN MAX", "ExpireCommit GROUP NAME", "Validate",
  // "ValidateFailed GROUP", "Statistics REPORT THRESHOLD".
  std::vector<std::string> calls;
};

// Replaces the rows (and the recorded calls); a copy as the requests left them.
void SetCacheMaintRows(CacheMaintRows rows);
CacheMaintRows GetCacheMaintRows();

}  // namespace vek::sadb::testing

// ---- Document expiry, segment maintenance, import and export, loads (rows_segmaint.cc) ----

namespace vek::sadb::testing {

// What ArcDB_DocExpire, ArcDB_SegmentMaint, ArcDB_SegmentImpExp, ArcDB_LoadQuery and, while
// scripted, ArcDB_SegmentDelete answer, and the calls they were given.
struct SegMaintRows {
  // The code of each entry by its name ("ArcDB_DocExpire", ...); unnamed entries answer 0.
  std::vector<std::pair<std::string, ArcCS>> results;
  // The rows ArcDB_DocExpire expires per table (none named: 0).
  std::vector<std::pair<std::string, uint32_t>> expired;
  // What an export (import 0) writes into its file.
  std::string export_data;
  // The loads ArcDB_LoadQuery hands out (all of them, in order).
  std::vector<ArcLoad> loads;
  // With a value ArcDB_SegmentDelete answers it (and reports the table deleted when 0);
  // without, the rows' own answer.
  std::optional<ArcCS> delete_rc;
  // Filled by the entries, in order: "ArcDB_DocExpire INV1 rdate 19990",
  // "ArcDB_SegmentMaint INV1 2 mask=1", "ArcDB_SegmentImpExp INV1 1 <file>",
  // "ArcDB_LoadQuery 7 19990", "ArcDB_SegmentDelete INV1 1". The segment's mask is its
  // mask as the entry was given it.
  std::vector<std::string> calls;
  // The segment rows ArcDB_SegmentImpExp was given, in order.
  std::vector<ArcSegment> impexp_segments;
  // What an import (import 1) found in its file; whether the file was there.
  std::string imported_data;
  bool import_file_found = false;
};

// Replaces the script and forgets the recorded calls; a copy as the requests left it.
// Clear() leaves it: a test sets an empty one.
void SetSegMaintRows(SegMaintRows rows);
SegMaintRows GetSegMaintRows();

}  // namespace vek::sadb::testing

#endif  // VEK_SADB_SADB_ROWS_H_
