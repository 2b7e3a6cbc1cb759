// Local archive database: the organisation of a local archive (folders, application groups,
// applications, their permission entries and field maps), its segment tables, notes and
// named queries, and the id counters of new records. The entries follow arcdb.h: called
// between ArcDB_Init and ArcDB_Term, queries fill the caller's record with the first row and
// the matching Next call with the next one, ARCCS_NOT_EXIST after the last (one query of a
// kind at a time in the process). Records filled here own what they point to (allocated
// with malloc, released by the record's free codec).
//
// The rows come from the archive's table files, or from rows in memory while the test seam
// of sadb_rows.h has the database answer from them; the entries a local archive does not
// offer keep their fixed answers (ArcDB_SegmentDelete and ArcDB_AnnUpdate fail,
// ArcDB_LoadDelete does nothing).
#ifndef VEK_INC_ARCDB_FOLDERS_H_
#define VEK_INC_ARCDB_FOLDERS_H_

#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

// Returns `rc` unchanged; the archive commits every change at once.
ArcCS ArcDB_Commit(ArcServer* server, ArcCS rc, const char* file, int32_t line);

// The next id from the archive's counter "ID" (shared by folders, groups and applications);
// the counter moves on by one.
ArcCS ArcDB_GetNextFid(ArcServer* server, ArcFid* fid);
ArcCS ArcDB_GetNextAgid(ArcServer* server, ArcAgid* agid);
ArcCS ArcDB_GetNextAid(ArcServer* server, ArcAid* aid);
// The next free table-name stem of a new group into `name` (at least 9 bytes).
ArcCS ArcDB_GetNextAgName(ArcServer* server, char* name);

// ---- Folders -------------------------------------------------------------------------------

// Folders whose name matches `folderWS` (a condition "IN ('NAME')", "LIKE 'PATTERN'" or
// "= 'NAME'", quotes in NAME doubled; null for all) and, with `agWS`, that link a group of
// that name condition. ARCCS_NOT_EXIST when none; ARCCS_FAILED for a condition of another
// form.
ArcCS ArcDB_FolderQuery(ArcServer* server, const char* folderWS, const char* agWS,
                        ArcFolder* folder);
ArcCS ArcDB_FolderQueryNext(ArcServer* server, ArcFolder* folder);
// The folder row with its fields, under the field settings of `ugid` when it has its own.
// ARCCS_FAILED when missing.
ArcCS ArcDB_FolderGetInfo(ArcServer* server, ArcFid fid, ArcId ugid, ArcFolder* folder);
ArcCS ArcDB_FolderAdd(ArcServer* server, ArcFolder* folder);
ArcCS ArcDB_FolderUpdate(ArcServer* server, ArcFolder* folder);
ArcCS ArcDB_FolderDelete(ArcServer* server, ArcFid fid);

// The entry that applies to the security-id text `ugidWS` (the user's own, else one of its
// groups', else the default entry 0), or to `ugid` when there is no text.
ArcCS ArcDB_FolderIdGetInfo(ArcServer* server, ArcFid fid, const char* ugidWS, ArcId ugid,
                            ArcIdFolder* id_info);
ArcCS ArcDB_FolderIdQuery(ArcServer* server, ArcFid fid, ArcIdFolder* id_info);
ArcCS ArcDB_FolderIdQueryNext(ArcServer* server, ArcIdFolder* id_info);
// Write the entry of `id` from the folder's id_info; 0 keys of a delete mean all.
ArcCS ArcDB_FolderIdAdd(ArcServer* server, ArcFolder* folder, ArcId id);
ArcCS ArcDB_FolderIdUpdate(ArcServer* server, ArcFolder* folder, ArcId id);
ArcCS ArcDB_FolderIdDelete(ArcServer* server, ArcFid fid, ArcId id);
ArcCS ArcDB_FolderIdFldsAdd(ArcServer* server, ArcFolder* folder, ArcId id);
ArcCS ArcDB_FolderIdFldsUpdate(ArcServer* server, ArcFolder* folder, ArcId id);
ArcCS ArcDB_FolderIdFldsDelete(ArcServer* server, ArcFid fid, ArcId id);

// Links of groups (and, with `aid`, of single applications) to folders with their field maps.
ArcCS ArcDB_FolderApplGroupAdd(ArcServer* server, ArcAgid agid, ArcFid fid, ArcAid aid,
                               ArcFolAgFld* flds, ArcIndex numFlds);
ArcCS ArcDB_FolderApplGroupDelete(ArcServer* server, ArcAgid agid, ArcFid fid, ArcAid aid);
ArcCS ArcDB_FolderApplGroupUpdate(ArcServer* server, ArcAgid agid, ArcFid fid, ArcFolAgFld* flds,
                                  ArcIndex numFlds);
// The link's field map into `flds` (fldsNum entries; unmapped ones 0xFFFF).
ArcCS ArcDB_FolderApplGroupFields(ArcServer* server, ArcFid fid, ArcAgid agid, ArcIndex fldsNum,
                                  ArcFolAgFld* flds);
// The application ids the folder allows for the group.
ArcCS ArcDB_FolderApplQuery(ArcServer* server, ArcFid fid, ArcAgid agid, ArcAid* aid);
ArcCS ArcDB_FolderApplQueryNext(ArcServer* server, ArcAid* aid);

// ---- Application groups and applications ---------------------------------------------------

// Groups matching the name condition `agWS` (null: all), linked to folder `fid` when non-zero.
ArcCS ArcDB_ApplGroupQuery(ArcServer* server, const char* agWS, ArcFid fid, ArcApplGroup* ag);
ArcCS ArcDB_ApplGroupQueryNext(ArcServer* server, ArcApplGroup* ag);
ArcCS ArcDB_ApplGroupGetInfo(ArcServer* server, ArcAgid agid, ArcApplGroup* ag);
ArcCS ArcDB_ApplGroupAdd(ArcServer* server, ArcApplGroup* ag);
ArcCS ArcDB_ApplGroupUpdate(ArcServer* server, ArcApplGroup* ag);
ArcCS ArcDB_ApplGroupDelete(ArcServer* server, ArcAgid agid);

// The entry that applies to `ugidWS` (or `ugid`), its restriction allocated when `allocate`.
ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer* server, ArcAgid agid, const char* ugidWS, ArcId ugid,
                               int32_t allocate, ArcIdApplGroup* id_info);
ArcCS ArcDB_ApplGroupIdQuery(ArcServer* server, ArcAgid agid, ArcIdApplGroup* id_info);
ArcCS ArcDB_ApplGroupIdQueryNext(ArcServer* server, ArcIdApplGroup* id_info);
ArcCS ArcDB_ApplGroupIdAdd(ArcServer* server, ArcAgid agid, ArcId id, ArcIdApplGroup* id_info);
ArcCS ArcDB_ApplGroupIdUpdate(ArcServer* server, ArcAgid agid, ArcId id, ArcIdApplGroup* id_info);
ArcCS ArcDB_ApplGroupIdDelete(ArcServer* server, ArcAgid agid, ArcId id);

// Applications of a group matching the name condition `app` (null: all), with the view of
// `ugid`; the parameter texts only with `getExtraInfo`.
ArcCS ArcDB_ApplQuery(ArcServer* server, ArcAgid agid, const char* app, ArcId ugid,
                      int32_t getExtraInfo, ArcAppl* appl);
ArcCS ArcDB_ApplQueryNext(ArcServer* server, ArcAgid agid, const char* app, ArcId ugid,
                          int32_t getExtraInfo, ArcAppl* appl);
ArcCS ArcDB_ApplAdd(ArcServer* server, ArcAgid agid, ArcAppl* appl);
ArcCS ArcDB_ApplUpdate(ArcServer* server, ArcAgid agid, ArcAppl* appl);
ArcCS ArcDB_ApplDelete(ArcServer* server, ArcAgid agid, ArcAid aid);
ArcCS ArcDB_ApplIdGetInfo(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id,
                          ArcIdAppl* id_info);
ArcCS ArcDB_ApplIdQuery(ArcServer* server, ArcAgid agid, ArcAid aid, ArcIdAppl* id_info);
ArcCS ArcDB_ApplIdQueryNext(ArcServer* server, ArcIdAppl* id_info);
ArcCS ArcDB_ApplIdAdd(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* id_info);
ArcCS ArcDB_ApplIdUpdate(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl* id_info);
ArcCS ArcDB_ApplIdDelete(ArcServer* server, ArcAgid agid, ArcAid aid, ArcId id);

// ---- Segments, loads, resources ------------------------------------------------------------

// The group's segments (all groups' when `agid` is 0): closed ones not closed after
// `closedDate` when it is positive, of table `table` when given, overlapping [min, max] when
// `min` is positive. `ws` (a condition text) is accepted and not evaluated.
ArcCS ArcDB_SegmentQuery(ArcServer* server, ArcAgid agid, ArcDateType closedDate, ArcDateType min,
                         ArcDateType max, const char* table, const char* ws, ArcSegment* seg);
ArcCS ArcDB_SegmentQueryNext(ArcServer* server, ArcSegment* seg);
// Not available in a local archive: ARCCS_FAILED.
ArcCS ArcDB_SegmentDelete(ArcServer* server, ArcSegment* seg, int32_t only_if_empty,
                          int32_t* seg_was_deleted);
// Does nothing in a local archive: 0.
ArcCS ArcDB_LoadDelete(ArcServer* server, uint32_t num_loads, ArcLoad* load_array);
ArcCS ArcDB_ResHandleDelete(ArcServer* server, ArcAgid agid);

// Rewrites the row `doc` of the group as `copy` (new index values, or its annotation
// indicator), keeping every other row of its segment; ARCCS_NOT_EXIST when no row of the
// segment has doc's handle and index values.
ArcCS ArcDB_DocUpdate(ArcServer* server, ArcApplGroup* ag, ArcApplGroup* new_ag, ArcDoc* doc,
                      ArcDoc* copy);

// ---- Notes and named queries ---------------------------------------------------------------

ArcCS ArcDB_AnnAdd(ArcServer* server, ArcApplGroup* ag, ArcDoc* doc, ArcAnn* ann);
// Not available in a local archive: ARCCS_FAILED.
ArcCS ArcDB_AnnUpdate(ArcServer* server, ArcApplGroup* ag, ArcDoc* doc, ArcAnn* ann);
// Deletes the notes of the group `ag`, of one document (`doc`, with `ann` one note of it), of
// the segment table `table_name` or of the id `id`; ARCCS_NOT_EXIST when none were found.
ArcCS ArcDB_AnnDelete(ArcServer* server, ArcApplGroup* ag, uint32_t num_loads, ArcLoad* load_array,
                      ArcDoc* doc, ArcAnn* ann, const char* table_name, ArcId id,
                      ArcDateType exp_date);
// The document's notes visible to `ugids` (all when null).
ArcCS ArcDB_AnnCount(ArcServer* server, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
                     uint32_t* cnt);
ArcCS ArcDB_AnnQuery(ArcServer* server, ArcAgid agid, ArcDocHandle* handle, const char* ugids,
                     ArcAnn* ann);
ArcCS ArcDB_AnnQueryNext(ArcServer* server, ArcAnn* ann);

ArcCS ArcDB_NamedQueryAdd(ArcServer* server, ArcNamedQuery* nq);
ArcCS ArcDB_NamedQueryUpdate(ArcServer* server, ArcNamedQuery* nq);
// Deletes the queries of `ugid`, of folder `fid`, or the one named `name` (0 and null: any).
ArcCS ArcDB_NamedQueryDelete(ArcServer* server, ArcId ugid, ArcFid fid, const char* name);
ArcCS ArcDB_NamedQueryQuery(ArcServer* server, ArcFid fid, const char* ugids, ArcNamedQuery* nq);
ArcCS ArcDB_NamedQueryQueryNext(ArcServer* server, ArcNamedQuery* nq);

#endif  // VEK_INC_ARCDB_FOLDERS_H_
