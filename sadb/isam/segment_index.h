// The segment index writer: one data file of fixed-length records (the document handle and
// every field value) and one index file of one member per field for each segment of an
// application group, described by the group's segment file.
#ifndef VEK_SADB_ISAM_SEGMENT_INDEX_H_
#define VEK_SADB_ISAM_SEGMENT_INDEX_H_

#include <cstdint>
#include <span>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcrecs_folder.h"

inline constexpr int32_t ARC_SADB_HANDLE_IMAGE = 37;
inline constexpr int32_t ARC_SADB_RECORD_FIELDS = 42;  // offset of field 0 in a record

// Appends num_rows documents to the index files of segment `seg` of group `ag`: from the
// list (entries begin_row on) or, when list is null, from the array (rows begin_row on).
// `codepage` is the code page of the documents' text. rows_loaded is 0 until the load
// succeeds, then the records written. A load that fails leaves the files as they were.
// Returns ARCCS_OKAY; ARCCS_FAILED (ag or seg null, files that cannot be made, opened or
// written, files of another record or key length, a field type other than B D I N S, an
// empty text, rows missing from the list or array); ARCCS_CONVERTER (a value or handle
// that cannot be encoded, a code page ICU has no converter for); ARCCS_MEMORY; or the
// verified write's code for a field entry. Not re-entrant: one load at a time per process.
ArcCS ArcDB_IndexGenerate(ArcApplGroup* ag, ArcSegment* seg, ArcDocList* list, ArcDocArray* array,
                          uint32_t begin_row, uint32_t num_rows, uint32_t* rows_loaded,
                          uint32_t codepage);

// Declared size of field `field` of `ag`: 8 for B and D, 4 for I, 2 for N, the string
// length for S, 0 for any other letter or a field out of range.
int32_t ArcDBP_GetFieldSize(const ArcApplGroup* ag, int32_t field);

// op 0 encodes `handle` into the 37-byte big-endian image, 1 decodes it (the twelfth name
// byte is kept, sec_nid becomes 0, extra_info null), 2 does nothing. Returns 1; 0 for
// another op.
int ArcSADB_XDRDocHandle(ArcDocHandle* handle, std::span<uint8_t, ARC_SADB_HANDLE_IMAGE> image,
                         int op);

// op 0 encodes one value by its type letter into `buffer` (B D I N big-endian; S: `size`
// blanks and a zero byte, the text copied over the start and cut at size), 1 decodes it (S
// copies size bytes into the value's text buffer, which must hold size + 1), 2 does
// nothing. Returns 1; 0 for another op or a buffer too small. Other letters pass with 1.
int ArcSADB_XDRField(ArcField* field, std::span<uint8_t> buffer, int op, ArcFieldType type,
                     int32_t size);

#endif  // VEK_SADB_ISAM_SEGMENT_INDEX_H_
