// Archive data-model records of what a search finds and what is stored: document rows with
// their field values and storage handles, resource handles, segment tables, the segment,
// text and annotation conditions of a document query, annotations, named queries, loads,
// audit-message inserts, and the storage nodes and sets that hold the objects.
//
// A document row has no field types of its own: its values are coded by the fields of the
// application group set into the stream beforehand (ArcXDR_SetArcApplicationGroup). Rows
// come in two kinds: rows whose parts were allocated one by one (alloc_type 0, what a
// decode into a null pointer makes) and single blocks laid out by the request layer
// (ArcCS_DocAllocate: the record, the caller's extra bytes, the handle, the values and the
// string values in one allocation), of which free mode releases only the handle's
// extra_info. Codecs follow the rules of arcrecs.h and arcrecs_folder.h. One thread at a
// time per stream and record.
#ifndef VEK_INC_ARCRECS_DOC_H_
#define VEK_INC_ARCRECS_DOC_H_

#include <cstdint>

#include "arccomp.h"
#include "arcdate.h"
#include "arcrecs.h"
#include "arcrecs_folder.h"
#include "arcxdr.h"

// ---- Types -------------------------------------------------------------------------------

// 0: parts allocated one by one; 1: a single block laid out by CREATE; 2: a single block
// made by DUPLICATE or MINIMIZE.
using ArcDocAllocType = uint8_t;
inline constexpr ArcDocAllocType ARC_DOC_ALLOC_PARTS = 0;
inline constexpr ArcDocAllocType ARC_DOC_ALLOC_CREATED = 1;
inline constexpr ArcDocAllocType ARC_DOC_ALLOC_EXACT = 2;

enum ArcDocAllocMethod : int32_t {
  ARC_DOC_ALLOC_METHOD_CREATE = 0,
  ARC_DOC_ALLOC_METHOD_DUPLICATE = 1,
  ARC_DOC_ALLOC_METHOD_MINIMIZE = 2,
};

// Carried unchanged; their values belong to the request layer and the local archive.
using ArcDocLocation = uint8_t;  // 1 cache, 2 archive storage, 4 storage exit
using ArcSegMask = uint32_t;
using ArcAnnMask = uint32_t;
using ArcAnnColor = uint8_t;
using ArcNodeStatus = uint32_t;
using ArcStorageLoadType = uint8_t;
using ArcSMMask = uint8_t;  // 0x01 cache, 0x02 primary node, 0x04 secondary, 0x10 exit
using ArcSMMaintMask = uint32_t;

// ---- Documents and resources ---------------------------------------------------------------

// Where a document is stored.
struct ArcDocHandle {
  char name[12];  // storage object name
  uint32_t off;   // the document within the object
  uint32_t len;
  uint32_t comp_off;  // its compressed form
  uint32_t comp_len;
  ArcAnnType annot;  // annotation indicator
  ArcCompressType comp_type;
  ArcRid rid;  // resource group
  ArcNid pri_nid;
  ArcNid sec_nid;
  char* extra_info;  // allocated; the only part of a single-block row allocated apart
};

// Where a resource group is stored.
struct ArcResHandle {
  ArcRid rid;
  ArcAgid agid;
  ArcNid pri_nid;
  ArcNid sec_nid;
  ArcCompressType comp_type;
  ArcDateType add_date;
  ArcMigrServer* migr_srvr;  // never travels
};

// One document row.
struct ArcDoc {
  ArcDocAllocType alloc_type;
  ArcDocLocation location;
  char table_name[19];  // the segment table the row comes from
  ArcField* flds;       // one value per field of the row's application group, in its order
  ArcDocHandle* handle;
};

struct ArcDocList {
  ArcDoc doc;
  ArcDocList* next;
};

// Rows in blocks: row i is docs[i / docs_per][i % docs_per].
struct ArcDocArray {
  uint32_t docs_num;
  ArcIndex docs_per;  // rows per block; a decode makes blocks of ARC_DOC_ARRAY_BLOCK
  ArcDoc** docs;
};
inline constexpr ArcIndex ARC_DOC_ARRAY_BLOCK = 1000;
// Most rows a decoded array may announce. Its blocks are allocated only as rows arrive.
inline constexpr uint32_t ARC_DOC_ARRAY_MAX_ROWS = 1u << 24;

// ---- Segments and query conditions ---------------------------------------------------------

// A segment table of an application group.
struct ArcSegment {
  ArcAgid agid;
  char table_name[19];
  ArcDateType start_date;  // range of the segment field's values in the table
  ArcDateType stop_date;
  ArcDateType post_date;
  ArcDateType closed_date;
  ArcDateType reimported_date;
  ArcDateType last_update;
  ArcDateType last_backup;
  ArcDateType last_stats;
  ArcSegMask mask;
  uint32_t ins_rows;
  uint32_t upd_rows;
  uint32_t del_rows;
  uint32_t mod_rows;
  uint32_t max_rows;
};

// No codec.
struct ArcSegmentList {
  ArcIndex max_segs;
  ArcIndex seg_num;
  ArcSegment* segs;
};

// The segment-table condition of a document query.
struct ArcDBSeg {
  char table_name[19];
  ArcFieldType type;  // of the segment field
  ArcOps op;
  ArcField val[2];
};

// One element of a text-search list.
struct ArcTextSearch {
  ArcIndex appl_grp_fld;  // the application-group field
  char* str;              // the text to find
  ArcTextSearch* next;
};

// Annotation filter of a document query.
struct ArcAnnSearch {
  int32_t search_color;  // filter by colour
  ArcAnnColor color;
  char* text;
};

// ---- Annotations, named queries, loads, message inserts ---------------------------------

struct ArcAnn {
  ArcId id;
  char userid[129];  // author
  ArcAnnMask type;
  ArcDateType time_stamp;
  uint32_t page;
  int32_t x_off;
  int32_t y_off;
  uint8_t reserved[32];
  char* text_buf;
  uint32_t image_buf_size;
  char* image_buf;           // an attached image
  char table_name[19];       // of the annotated document
  ArcDateType doc_exp_date;  // of the annotated document
};

// A saved search of a folder.
struct ArcNamedQuery {
  ArcId id;  // owner id; 0 for a public query
  ArcFid fid;
  char name[61];
  char* buf;                 // the saved search
  ArcMigrServer* migr_srvr;  // never travels
};

// One load of documents into an application group.
struct ArcLoad {
  ArcAgid agid;
  ArcNid pri_nid;
  ArcNid sec_nid;
  char name[12];  // the load's storage object name
  ArcDateType start;
  ArcDateType stop;
  ArcDateType exp_date;
};

// A typed insert of an audit message.
struct ArcMsgField {
  ArcFieldType type;
  char* str;         // type S
  char not_str[33];  // every other type, as text
};

// ---- Storage -----------------------------------------------------------------------------

struct ArcStorageNode {
  ArcNid nid;
  char name[61];
  char desc[121];
  char logon[129];  // the account the storage manager uses on the node
  char passwd[129];
  char hostname[255];
  ArcNodeStatus status;
  ArcNid sec_nid;   // the secondary node
  ArcServer* srvr;  // the node's object server; never travels
  char upd_userid[129];
  ArcDateType upd_date;
};

struct ArcStorageSet {
  ArcSid sid;
  char name[61];
  char desc[121];
  ArcStorageLoadType type;
  ArcIndex node_num;
  ArcStorageNode* nodes;  // node_num nodes, allocated by a decode
  char upd_userid[129];
  ArcDateType upd_date;
  ArcMigrServer* migr_srvr;  // never travels
};

// ---- Codecs of the scalar types ------------------------------------------------------------

inline int ArcXDR_ArcDocLocation(ArcXDR* xdrs, ArcDocLocation* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcAnnColor(ArcXDR* xdrs, ArcAnnColor* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcStorageLoadType(ArcXDR* xdrs, ArcStorageLoadType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcSegMask(ArcXDR* xdrs, ArcSegMask* objp) { return ArcXDR_u_long(xdrs, objp); }
inline int ArcXDR_ArcAnnMask(ArcXDR* xdrs, ArcAnnMask* objp) { return ArcXDR_u_long(xdrs, objp); }
inline int ArcXDR_ArcNodeStatus(ArcXDR* xdrs, ArcNodeStatus* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcSMMaintMask(ArcXDR* xdrs, ArcSMMaintMask* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
// The mask as the value of one whole word (zero-extended).
int ArcXDR_ArcSMMask(ArcXDR* xdrs, ArcSMMask* objp);

// ---- Codecs of documents and resources -----------------------------------------------------

// Stores `appl_grp` (kept by the caller, or null for none) as the group whose fields type
// the document rows coded next on `xdrs`: flds_num values, each by the type of its field.
void ArcXDR_SetArcApplicationGroup(ArcXDR* xdrs, ArcApplGroup* appl_grp);

// name, off, len, comp_off, comp_len, annot, comp_type, rid, pri_nid, sec_nid, then at
// level 2114 extra_info. A decode replaces an extra_info already there rather than writing
// into it.
int ArcXDR_ArcDocHandle(ArcXDR* xdrs, ArcDocHandle* objp);
// rid, agid, pri_nid, sec_nid, comp_type, then at level 7100 add_date.
int ArcXDR_ArcResHandle(ArcXDR* xdrs, ArcResHandle* objp);

// A row, by the application group of the stream: location (level 2114), table_name, the
// handle as an optional record, a presence word for the values, then the values in the
// group's field order. Decoding a row of parts (alloc_type 0) allocates what it lacks: a
// present value array into a null flds gets flds_num zeroed values, and each text value
// gets a buffer of its own, replacing one an earlier decode left there. Decoding into a
// single-block row puts everything but extra_info inside the block: a text value must fit
// its slot (in a row laid out by CREATE: for S 2 x the field's length + 1, at most 255,
// for T 255; in a row made by DUPLICATE or MINIMIZE the text already there, and only an
// empty value where there is none), and a row that an earlier decode left without handle
// or values cannot take them (lay it out again with CREATE first); such a decode fails.
// Free mode on a single-block row releases only the handle's extra_info; on any other row
// the string values, the value array and the handle.
int ArcXDR_ArcDoc(ArcXDR* xdrs, ArcDoc* objp);
// The row, then one word: 0 when another element follows, 1 for the last.
int ArcXDR_ArcDocList(ArcXDR* xdrs, ArcDocList* objp);
// docs_num, then the rows in order. A decode makes blocks of ARC_DOC_ARRAY_BLOCK rows (the
// last holding the remainder) as the rows arrive, and fails a count above
// ARC_DOC_ARRAY_MAX_ROWS or above what the stream can back. Encoding uses the record's own
// docs_per, which never travels. Free mode releases every row, block and the block array.
int ArcXDR_ArcDocArray(ArcXDR* xdrs, ArcDocArray* objp);

// Release a decoded row, list or array together with the record itself (null is allowed),
// through a free-mode stream that holds `appl_grp` and level 2114. A single-block row loses
// only its extra_info before its block is freed.
void ArcXDR_FreeDoc(ArcApplGroup* appl_grp, ArcDoc* doc);
void ArcXDR_FreeDocList(ArcApplGroup* appl_grp, ArcDocList* doc_list);
void ArcXDR_FreeDocArray(ArcApplGroup* appl_grp, ArcDocArray* doc_array);

// ---- Codecs of segments and query conditions ---------------------------------------------

// Every field in declaration order.
int ArcXDR_ArcSegment(ArcXDR* xdrs, ArcSegment* objp);
// table_name, type, op, the two values by type. Below level 2210 a condition of type B is
// sent as type I with each value's low 32 bits, and a successful encode leaves the
// record as that type I condition.
int ArcXDR_ArcDBSeg(ArcXDR* xdrs, ArcDBSeg* objp);
// Element by element: appl_grp_fld, str, then one word (0 another follows, 1 the last).
int ArcXDR_ArcTextSearch(ArcXDR* xdrs, ArcTextSearch* objp);
// search_color, color, text.
int ArcXDR_ArcAnnSearch(ArcXDR* xdrs, ArcAnnSearch* objp);

// ---- Codecs of annotations, named queries, loads, message inserts ------------------------

// id, userid (129 at level 7100, else 21), type, time_stamp, page, text_buf, x_off, y_off,
// reserved (32 bytes); then at level 2210 the image as a data block and, at 7100 too,
// table_name and doc_exp_date.
int ArcXDR_ArcAnn(ArcXDR* xdrs, ArcAnn* objp);
// id, fid, name, buf.
int ArcXDR_ArcNamedQuery(ArcXDR* xdrs, ArcNamedQuery* objp);
// agid, pri_nid, sec_nid, name, start, stop, exp_date.
int ArcXDR_ArcLoad(ArcXDR* xdrs, ArcLoad* objp);
// type, then str for type S, else not_str.
int ArcXDR_ArcMsgField(ArcXDR* xdrs, ArcMsgField* objp);

// ---- Codecs of storage -------------------------------------------------------------------

// nid, name, desc, logon and passwd (129 at level 7100, else 21), hostname, status,
// sec_nid, then at 7100 upd_userid, upd_date. The password goes nowhere but the stream.
int ArcXDR_ArcStorageNode(ArcXDR* xdrs, ArcStorageNode* objp);
// sid, name, desc, type, the nodes as a counted array, then at 7100 upd_userid, upd_date.
int ArcXDR_ArcStorageSet(ArcXDR* xdrs, ArcStorageSet* objp);

// ---- Row allocation (request layer) --------------------------------------------------------

// Lays out a single-block row for `appl_grp` at *doc_ptr, with `extra` bytes of the caller
// (rounded up to 8) right after the ArcDoc record, then the handle, the values and the
// text values, in field order.
//   CREATE: a new row, or the row already at *doc_ptr laid out again (its extra_info
//     dropped, its texts emptied); each S field gets min(2 x len + 1, 255) bytes, a T field
//     255, so that no text a decode puts in the row lives outside the block.
//   DUPLICATE: a new row copying the one at *doc_ptr (extra bytes, handle with a copy of
//     extra_info, values, strings of exactly their size; empty ones null) replaces the
//     caller's pointer; the caller keeps its own pointer to the source.
//   MINIMIZE: the row at *doc_ptr shrinks to the exact size of its strings (kept packed
//     when the block cannot shrink).
// A row at *doc_ptr whose parts were allocated one by one is first turned into a block:
// CREATE frees it and makes a new one, MINIMIZE duplicates it and frees it.
// Returns ARCCS_OKAY; ARCCS_MEMORY when no block can be had (a failed DUPLICATE or new
// CREATE leaves *doc_ptr null); ARCCS_LOGIC_ERROR for a null doc_ptr, a missing source row
// or an unknown method. Thread-safe for distinct rows.
ArcCS ArcCS_DocAllocate(ArcApplGroup* appl_grp, ArcDoc** doc_ptr, uint32_t extra,
                        ArcDocAllocMethod method);
// Frees a row of any kind and its handle's extra_info; null is allowed.
void ArcCS_DocFree(ArcApplGroup* appl_grp, ArcDoc* doc);

#endif  // VEK_INC_ARCRECS_DOC_H_
