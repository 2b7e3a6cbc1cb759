// Archive data-model records of an archive's organisation: application groups (the storage
// and index definition of a kind of document, with its database fields), applications (the
// document formats loaded into a group) and folders (the search views users open, whose
// fields map onto the fields of one or more groups), with the typed field value ArcField.
//
// Codecs follow the rules of arcrecs.h: fields in a fixed order, update user ids and dates
// only at level 7100, free mode releasing everything a full or partial decode allocated
// (strings, arrays, pointed-to records; never the record itself). A decoder takes every
// count word from the peer as a bound to check, never as a size to trust: arrays are backed
// by the stream before they are allocated, and the copies of a count that a record sends
// more than once (alias lists, folder field maps) must agree with the first, or the decode
// fails. One thread at a time per stream and record.
#ifndef VEK_INC_ARCRECS_FOLDER_H_
#define VEK_INC_ARCRECS_FOLDER_H_

#include <cstdint>

#include "arccomp.h"
#include "arcdate.h"
#include "arcrecs.h"
#include "arcxdr.h"

// ---- Types -------------------------------------------------------------------------------

// Field type letters: B 64-bit integer, D decimal (double), I 32-bit integer, N 16-bit
// integer, S and T text. Any other letter (folder criteria without a database value of
// their own) carries no value.
using ArcFieldType = ArcByte;
// B none, or a date qualifier C, D, T, Z (ArcDateQual): a numeric field with a date
// qualifier holds an ArcDateType of that qualifier.
using ArcFieldTypeQual = ArcByte;
// One byte each, carried unchanged: their letters belong to the request layer, client
// services and the local archive.
using ArcFieldDateDefault = ArcByte;  // how a date field's default is formed
using ArcFieldStringType = ArcByte;   // 'V' variable length
using ArcFieldStringCase = ArcByte;   // forced case of a string field
using ArcFieldStringWild = ArcByte;   // wildcard rule
using ArcSortType = ArcByte;          // 'A' ascending
using ArcDocType = ArcByte;
using ArcIndexType = ArcByte;
using ArcApplGroupDBSeg = ArcByte;
using ArcAnnType = ArcByte;
using ArcExpireType = ArcByte;
using ArcSearchType = ArcByte;
using ArcFolderQueryType = ArcByte;
// 16 bits each, travelling as one word.
using ArcOps = uint16_t;        // set of permitted search operators (ARC_OPS_...)
using ArcFldMask = uint16_t;    // switches of an application-group field
using ArcFldIdMask = uint16_t;  // switches of a folder field
using ArcFieldMapType = uint16_t;
using ArcFolderIdPerms = uint16_t;
using ArcApplGroupIdPerms = uint16_t;
using ArcDataPerms = uint16_t;
using ArcApplGroupType = uint16_t;
// 32 bits each, one word.
using ArcApplGroupLog = uint32_t;  // audit switches
using ArcApplGroupMaintMask = uint32_t;

// Search operators, one bit each; a default operator holds one of them.
inline constexpr ArcOps ARC_OPS_EQ = 0x1;
inline constexpr ArcOps ARC_OPS_NE = 0x2;
inline constexpr ArcOps ARC_OPS_LT = 0x4;
inline constexpr ArcOps ARC_OPS_LE = 0x8;
inline constexpr ArcOps ARC_OPS_GT = 0x10;
inline constexpr ArcOps ARC_OPS_GE = 0x20;
inline constexpr ArcOps ARC_OPS_IN = 0x40;
inline constexpr ArcOps ARC_OPS_NOT_IN = 0x80;
inline constexpr ArcOps ARC_OPS_LIKE = 0x100;
inline constexpr ArcOps ARC_OPS_NOT_LIKE = 0x200;
inline constexpr ArcOps ARC_OPS_BETWEEN = 0x400;
inline constexpr ArcOps ARC_OPS_NOT_BETWEEN = 0x800;

// Most elements an array of these records may hold (its count is a 16-bit word).
inline constexpr uint32_t ARC_MAX_ARRAY = 65535;
// Capacity a string value decoded into a buffer of the caller's must fit (terminator
// included); a value without a buffer gets one of its own size.
inline constexpr uint32_t ARC_FIELD_STR_MAX = 255;
// Capacity of a parameter-buffer text decoded into a buffer of the caller's.
inline constexpr uint32_t ARC_PARMS_MAX = 32701;

// ---- Field values and descriptions ---------------------------------------------------------

// A typed value; which member holds it is said by the field's type letter.
union ArcField {
  int16_t n;
  int32_t i;
  ArcBigInt b;
  double d;
  char* str;  // S and T: allocated text, or the caller's buffer of ARC_FIELD_STR_MAX bytes
};

// Per type of an application-group field; only S has content.
struct ArcFieldTypeFixedInfoString {
  ArcFieldStringType type;
  uint16_t len;  // maximum length
  ArcFieldStringCase s_case;
  uint16_t dspl_len;  // display length
};
union ArcFieldTypeFixedInfo {
  ArcFieldTypeFixedInfoString str;
};

// The date part of a numeric folder field's limits; the same for dates, date-times and times.
struct ArcFieldDateInfo {
  char def_fmt[61];   // the default-value format
  char dspl_fmt[61];  // the display format
  ArcFieldDateDefault def;
  int32_t def_i;
};
union ArcFieldQualInfo {
  ArcFieldDateInfo date;
  ArcFieldDateInfo datetime;
  ArcFieldDateInfo time;
};

// Per type of a folder field: limits, date formats, decimal places, wildcard rule.
struct ArcFieldTypeInfoInt {  // I and N (N keeps 32-bit limits)
  int32_t min;
  int32_t max;
  ArcFieldQualInfo qual;
};
struct ArcFieldTypeInfoBigInt {  // B
  ArcBigInt min;
  ArcBigInt max;
  ArcFieldQualInfo qual;
};
struct ArcFieldTypeInfoDecimal {  // D
  double min;
  double max;
  uint16_t right;  // digits right of the decimal point
};
struct ArcFieldTypeInfoString {  // S
  ArcFieldStringWild wild;
};
union ArcFieldTypeInfo {
  ArcFieldTypeInfoInt i;
  ArcFieldTypeInfoInt n;
  ArcFieldTypeInfoBigInt b;
  ArcFieldTypeInfoDecimal d;
  ArcFieldTypeInfoString str;
};

// ArcFldMask bits.
inline constexpr ArcFldMask ARC_FLD_QUERY1 = 0x1;  // 0x1 or 0x2: a field conditions may name
inline constexpr ArcFldMask ARC_FLD_QUERY2 = 0x2;
inline constexpr ArcFldMask ARC_FLD_SEGMENT = 0x4;  // the segment date field
inline constexpr ArcFldMask ARC_FLD_APPL_ID = 0x8;  // the application-identifier field
inline constexpr ArcFldMask ARC_FLD_EXPIRY = 0x10;  // the expiry date field

// A database field of an application group.
struct ArcFieldFixedInfo {
  char db_name[19];
  ArcFieldType type;
  ArcFieldTypeQual qual;
  ArcFieldTypeFixedInfo info;
  ArcFldMask mask;
  ArcIndex alias_num;  // number of value aliases
  ArcField* internal;  // alias_num stored values (str), allocated by a decode
  ArcField* external;  // alias_num shown values (str), allocated by a decode
  // Characters a search takes off a query value: leading ones found in q_leading, every
  // one found in q_strip, trailing ones found in q_trailing.
  char q_leading[9];
  char q_strip[9];
  char q_trailing[9];
};

// ArcFldIdMask bits.
inline constexpr ArcFldIdMask ARC_FLDID_HAS_DEFAULT = 0x2;
inline constexpr ArcFldIdMask ARC_FLDID_FIXED_DEFAULT = 0x4;
inline constexpr ArcFldIdMask ARC_FLDID_SHOW_INTERNAL = 0x10;  // choices show stored values

// How a folder field is used.
struct ArcFieldIdInfo {
  ArcFieldTypeInfo info;
  ArcIndex query_order;  // position among query criteria, columns, sort keys; 0 = unused
  ArcIndex dspl_order;
  ArcIndex sort_order;
  ArcSortType sort_type;
  ArcFldIdMask mask;
  ArcOps ops;             // permitted
  ArcOps def_op;          // default
  ArcField def_value[2];  // default value or range
};

// A folder field.
struct ArcFieldInfo {
  char name[61];
  char desc[121];
  ArcFieldType type;
  ArcFieldTypeQual qual;
  ArcFieldMapType map_type;
  ArcFieldIdInfo id_info;
};

// ---- Applications and application groups --------------------------------------------------

// The user's view of an application.
struct ArcIdAppl {
  ArcId id;
  char* view;  // logical-view settings, a parameter buffer
};

struct ArcAppl {
  ArcAid aid;
  char name[61];
  char desc[121];
  ArcField alias;  // str: the application-identifier value that selects this application
  ArcDocType doc_type;
  ArcCompressType doc_comp_type;
  ArcCompressType res_comp_type;
  ArcIndexType idx_type;
  uint32_t comp_obj_size;  // size of a compressed storage object
  ArcPid pid;              // default printer
  char* fixed_view;        // settings of the fixed view, indexer, preprocessor (parameter
  char* indexer;           // buffers; allocated by a decode)
  char* preprocessor;
  ArcIdAppl id_info;
  char upd_userid[129];
  ArcDateType upd_date;
};

// The user's permissions on an application group.
struct ArcIdApplGroup {
  ArcId id;
  ArcApplGroupIdPerms id_perms;
  ArcDataPerms doc_perms;  // bit 0x1: may view documents
  ArcDataPerms annot_perms;
  char* q_restrict;  // query restriction the server adds to the user's searches
};

struct ArcApplGroup {
  ArcAgid agid;
  char name[61];
  char desc[121];
  char agid_name[9];  // the group's short name
  ArcApplGroupType type;
  ArcApplGroupDBSeg db_seg;
  uint32_t seg_rows;  // rows per segment
  ArcAnnType ann_type;
  ArcSid sid;  // storage set
  ArcExpireType exp_type;
  uint32_t exp_date;
  int32_t mgrt_date;
  int32_t reimport_exp_date;
  int32_t sm_cache_exp_doc;
  int32_t sm_cache_mgrt;
  ArcApplGroupLog log;
  uint32_t obj_size;  // storage object size
  int32_t partial;
  ArcIndex flds_num;
  ArcFieldFixedInfo* flds;  // flds_num fields, allocated by a decode
  ArcIndex appl_num;
  ArcAppl* appls;  // appl_num applications, allocated by a decode
  ArcIdApplGroup id_info;
  char upd_userid[129];
  ArcDateType upd_date;
  ArcDateType last_doc_date;
  char migr_srvr_str[255];   // the migration server named for the group
  ArcMigrServer* migr_srvr;  // never travels
};

struct ArcApplGroupList {
  ArcApplGroup* appl_grp;
  ArcApplGroupList* next;
};

// ---- Folders ---------------------------------------------------------------------------------

// The user's permissions on a folder.
struct ArcIdFolder {
  ArcId id;
  ArcFolderIdPerms id_perms;
  int32_t hits;  // the user's maximum number of hits; -1 no limit
};

// For one folder field and one application group: slot 0 the group field the folder field
// maps to, slot 1 the second index; 0xFFFF (and 65435 up) means unmapped.
using ArcFolAgFld = ArcIndex[2];

struct ArcFolder {
  ArcFid fid;
  char name[61];
  char desc[121];
  ArcSearchType search_type;
  ArcIndex flds_num;
  ArcFieldInfo* flds;  // flds_num folder fields, allocated by a decode
  ArcIndex appl_grp_num;
  ArcApplGroup* appl_grps;  // appl_grp_num groups, allocated by a decode
  // appl_grp_num pointers, each to the flds_num entries of one group's field map.
  ArcFolAgFld** appl_flds;
  ArcIdFolder id_info;
  char upd_userid[129];
  ArcDateType upd_date;
  ArcMigrServer* migr_srvr;  // the migration server the folder lives on; never travels
};

// ---- Codecs of the scalar types ------------------------------------------------------------

// One byte in the first byte of a word.
inline int ArcXDR_ArcFieldType(ArcXDR* xdrs, ArcFieldType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcFieldTypeQual(ArcXDR* xdrs, ArcFieldTypeQual* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcFieldDateDefault(ArcXDR* xdrs, ArcFieldDateDefault* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcFieldStringType(ArcXDR* xdrs, ArcFieldStringType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcFieldStringCase(ArcXDR* xdrs, ArcFieldStringCase* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcFieldStringWild(ArcXDR* xdrs, ArcFieldStringWild* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcSortType(ArcXDR* xdrs, ArcSortType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcDocType(ArcXDR* xdrs, ArcDocType* objp) { return ArcXDR_ArcByte(xdrs, objp); }
inline int ArcXDR_ArcIndexType(ArcXDR* xdrs, ArcIndexType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcApplGroupDBSeg(ArcXDR* xdrs, ArcApplGroupDBSeg* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcAnnType(ArcXDR* xdrs, ArcAnnType* objp) { return ArcXDR_ArcByte(xdrs, objp); }
inline int ArcXDR_ArcExpireType(ArcXDR* xdrs, ArcExpireType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcSearchType(ArcXDR* xdrs, ArcSearchType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
inline int ArcXDR_ArcFolderQueryType(ArcXDR* xdrs, ArcFolderQueryType* objp) {
  return ArcXDR_ArcByte(xdrs, objp);
}
// The compression letter (a char) in the first byte of a word.
inline int ArcXDR_ArcCompressType(ArcXDR* xdrs, ArcCompressType* objp) {
  return ArcXDR_opaque(xdrs, objp, 1);
}

// One word each.
inline int ArcXDR_ArcOps(ArcXDR* xdrs, ArcOps* objp) { return ArcXDR_u_short(xdrs, objp); }
inline int ArcXDR_ArcFldMask(ArcXDR* xdrs, ArcFldMask* objp) { return ArcXDR_u_short(xdrs, objp); }
inline int ArcXDR_ArcFldIdMask(ArcXDR* xdrs, ArcFldIdMask* objp) {
  return ArcXDR_u_short(xdrs, objp);
}
inline int ArcXDR_ArcFieldMapType(ArcXDR* xdrs, ArcFieldMapType* objp) {
  return ArcXDR_u_short(xdrs, objp);
}
inline int ArcXDR_ArcFolderIdPerms(ArcXDR* xdrs, ArcFolderIdPerms* objp) {
  return ArcXDR_u_short(xdrs, objp);
}
inline int ArcXDR_ArcApplGroupIdPerms(ArcXDR* xdrs, ArcApplGroupIdPerms* objp) {
  return ArcXDR_u_short(xdrs, objp);
}
inline int ArcXDR_ArcDataPerms(ArcXDR* xdrs, ArcDataPerms* objp) {
  return ArcXDR_u_short(xdrs, objp);
}
inline int ArcXDR_ArcApplGroupType(ArcXDR* xdrs, ArcApplGroupType* objp) {
  return ArcXDR_u_short(xdrs, objp);
}
inline int ArcXDR_ArcApplGroupLog(ArcXDR* xdrs, ArcApplGroupLog* objp) {
  return ArcXDR_u_long(xdrs, objp);
}
inline int ArcXDR_ArcApplGroupMaintMask(ArcXDR* xdrs, ArcApplGroupMaintMask* objp) {
  return ArcXDR_u_long(xdrs, objp);
}

// ---- Codecs of the field records ---------------------------------------------------------

// The member of `type`: B two words, D the double's two words, I one word, N one word
// sign-extended, S and T a string (decoding into a set str allows ARC_FIELD_STR_MAX bytes;
// into a null one it allocates); any other letter codes nothing.
int ArcXDR_ArcField(ArcXDR* xdrs, ArcField* objp, ArcFieldType type);

// For type S: type, len, s_case, then at level 7100 dspl_len. Other types: nothing.
int ArcXDR_ArcFieldTypeFixedInfo(ArcXDR* xdrs, ArcFieldTypeFixedInfo* objp, ArcFieldType type,
                                 ArcFieldTypeQual qual);

// I and N: min, max (one word each); B: min, max (two words each); both followed, with a
// date qualifier (C, D, T, Z), by def_fmt, dspl_fmt, def and def_i. D: min, max, right.
// S: wild. Any other type: nothing.
int ArcXDR_ArcFieldTypeInfo(ArcXDR* xdrs, ArcFieldTypeInfo* objp, ArcFieldType type,
                            ArcFieldTypeQual qual);

// db_name, type, qual, info, mask, the internal aliases (count alias_num, strings of at most
// ARC_FIELD_STR_MAX bytes), the external aliases (the same count again), q_leading, q_strip,
// q_trailing. A decode whose second count differs from the first fails.
int ArcXDR_ArcFieldFixedInfo(ArcXDR* xdrs, ArcFieldFixedInfo* objp);

// info, query_order, dspl_order, sort_order, sort_type, mask, ops, def_op, the two default
// values, all by `type` and `qual` (the folder field's).
int ArcXDR_ArcFieldIdInfo(ArcXDR* xdrs, ArcFieldIdInfo* objp, ArcFieldType type,
                          ArcFieldTypeQual qual);

// name, desc, type, qual, map_type, id_info (by this field's type and qualifier).
int ArcXDR_ArcFieldInfo(ArcXDR* xdrs, ArcFieldInfo* objp);

// ---- Codecs of applications and groups ---------------------------------------------------

// id, view (ARC_PARMS_MAX into a set buffer).
int ArcXDR_ArcIdAppl(ArcXDR* xdrs, ArcIdAppl* objp);
// aid, name, desc, alias (type S), doc_type, doc_comp_type, res_comp_type, idx_type,
// comp_obj_size, pid, fixed_view, indexer, preprocessor, id_info, then at level 7100
// upd_userid, upd_date.
int ArcXDR_ArcAppl(ArcXDR* xdrs, ArcAppl* objp);
// id, id_perms, doc_perms, annot_perms, q_restrict.
int ArcXDR_ArcIdApplGroup(ArcXDR* xdrs, ArcIdApplGroup* objp);
// Every field from agid to id_info in declaration order (flds and appls as counted arrays),
// then at level 7100 upd_userid, upd_date, last_doc_date, migr_srvr_str.
int ArcXDR_ArcApplGroup(ArcXDR* xdrs, ArcApplGroup* objp);
// Element by element from the first: appl_grp as an optional record, then one word, 1 for
// the last element and 0 when another follows (a decode allocates it zeroed). Free mode
// releases the groups and every element after the first. Long lists cost no stack.
int ArcXDR_ArcApplGroupList(ArcXDR* xdrs, ArcApplGroupList* objp);

// ---- Codecs of folders -------------------------------------------------------------------

// id, id_perms, hits.
int ArcXDR_ArcIdFolder(ArcXDR* xdrs, ArcIdFolder* objp);
// Both indexes.
int ArcXDR_ArcFolAgFld(ArcXDR* xdrs, ArcFolAgFld* objp);
// fid, name, desc, search_type, id_info, the fields and the groups as counted arrays, then
// one field map per group, each an array whose count word repeats flds_num, then at level
// 7100 upd_userid, upd_date. A decode into a folder without maps allocates the map
// pointers; a map count other than flds_num fails the decode. Encoding a folder that has
// groups but no maps fails (the peer could not read what followed).
int ArcXDR_ArcFolder(ArcXDR* xdrs, ArcFolder* objp);
// Folder lists: fid, name, desc, id_info, then at level 7100 upd_userid, upd_date.
int ArcXDR_ArcFolderPartial(ArcXDR* xdrs, ArcFolder* objp);

#endif  // VEK_INC_ARCRECS_FOLDER_H_
