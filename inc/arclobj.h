// Large-object index: the description of a document stored as several separately compressed
// segments, which travels at the head of the document's data. It gives the pages of the
// document and per segment, where each segment lies (compressed offset and length, object
// name), the names of the page index values and, per page, its identifier and values.
//
// The index text: big-endian unsigned 32-bit integers; a string is one length byte (0 to 127)
// and that many bytes. Version, page code page (version 0x8), pages, pages per segment, one
// entry per segment after the first (offset, length, two-byte object name, the name empty when
// it repeats the previous one), the index-name count and names, page entries (number, page
// identifier with version 0x4, values), and a page number 0 at the end.
//
// Thread-safety: each function touches only its arguments; one thread at a time per record.
#ifndef VEK_INC_ARCLOBJ_H_
#define VEK_INC_ARCLOBJ_H_

#include <cstddef>
#include <cstdint>

#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "arcxport_client.h"
#include "vekiconv.h"

// Feature bits of an index.
using ArcLargeObjectVersion = uint32_t;
// The writer writes the compressed offset of every segment entry (else only the first's).
inline constexpr ArcLargeObjectVersion ARC_LO_VERSION_ALL_OFFSETS = 0x1;
// A reader reads only the first entry's offset and implies the others (else it reads every
// entry's): each follows the previous entry, or starts again at 0 in a new stored object.
inline constexpr ArcLargeObjectVersion ARC_LO_VERSION_IMPLIED_OFFSETS = 0x2;
// Page entries carry a page identifier.
inline constexpr ArcLargeObjectVersion ARC_LO_VERSION_PAGE_ID = 0x4;
// The header carries the code page of the page texts.
inline constexpr ArcLargeObjectVersion ARC_LO_VERSION_PAGE_CPGID = 0x8;

// Longest string of the index text, and of a segment's object name.
inline constexpr size_t ARC_LO_STRING_MAX = 127;
inline constexpr size_t ARC_LO_SEG_NAME_MAX = 2;

struct ArcLargeObjectSegment {
  ArcBigInt comp_off;  // the index text carries the low 32 bits
  ArcBigInt comp_len;
  char name[3];  // the segment's object name, terminated
};

struct ArcLargeObjectPageValue {
  uint8_t id;  // the index name this value belongs to
  uint32_t level;
  char* value;  // from malloc
};

struct ArcLargeObjectPageInfo {
  uint32_t page_num;  // never 0
  char* page_id;      // from malloc, or null
  uint8_t val_num;
  ArcLargeObjectPageValue* val;  // from malloc
};

struct ArcLargeObjectIdxNames {
  char* name;  // from malloc
};

// The reader's state while an index text is being read; opaque.
struct ArcLargeObjectHandle;

struct ArcLargeObject {
  ArcLargeObjectVersion version;
  uint32_t pages;      // pages of the document
  uint32_t pages_seg;  // pages per segment
  uint32_t segs_num;   // segments: pages / pages_seg rounded up
  // The segment table: segs_num - 1 entries, for segments 1 to segs_num - 1 (entry i for
  // segment i + 1); entry i is seg[i / segs_per_array][i % segs_per_array], and the last block
  // holds only the remaining entries. Blocks and the block array from malloc.
  ArcIndex segs_per_array;
  ArcLargeObjectSegment** seg;
  uint32_t page_info_cpgid;  // code page of page identifiers and values; 850 when not carried
  uint32_t page_info_num;
  ArcIndex page_info_per_array;  // the same block rule as the segment table
  ArcLargeObjectPageInfo** page_info;
  uint8_t idx_names_num;
  ArcLargeObjectIdxNames* idx_names;
  ArcLargeObjectHandle* misc;  // reader state while a text is being read, else null
};

// Writes the index text of `lo`, handing it to `func(pri, buf, len)` in pieces: after each
// block of the segment table, whenever fewer than 512 bytes of its area are left, and at the
// end. A sink that answers 0 keeps the piece (and frees it with free()). The segment names go
// through a code page 850 conversion opened on `iconv_startup_hndl`, all of them before the
// first piece is handed over.
// Returns ARCCS_OKAY; ARCCS_LOGIC_ERROR for a null record or sink, or a record still being
// read (its `misc` not null); ARCCS_MEMORY (when the area cannot be had again after the sink
// kept a piece, what was handed over stays handed over); ARCCS_CONVERTER, with nothing handed
// over, when the name conversion cannot be opened or a name does not convert; ARCCS_FAILED,
// with nothing handed over, for a record the text cannot carry so that a reader gets it back:
// pages per segment 0, a segment count other than pages / pages_seg rounded up, two or more
// segment entries with a version whose offset bits disagree (0x1 and 0x2 both set, or
// neither: the writer would write the offsets a reader does not read, or the reverse), an
// empty segment name after a non-empty one (length 0 reads as the previous name), a string
// above 127 bytes, a page number 0, a value id at or beyond the index-name count, a table
// missing or without its block size.
ArcCS ArcCS_DocPutLargeObject(ArcIconvStartupHandle iconv_startup_hndl, ArcLargeObject* lo,
                              void* pri, ArcDataRetrieveFunc func);

// Reads one piece (`buf`, `buf_size` bytes) of an index text. With `start` non-zero a new
// record is made and stored through `lo_ptr`; later pieces continue the record `*lo_ptr`.
// An item split between pieces is joined; bytes after the end item are not looked at. The
// record is complete when its `misc` is null again; the caller frees it with
// ArcCS_LargeObjectFree(lo, 1).
// Returns ARCCS_OKAY; ARCCS_LOGIC_ERROR for a null `lo_ptr`, no record to continue, or a
// record whose reading was given up (freed with `all` 0 half way; the caller still frees it
// with `all` 1); on
// any other failure the record is freed, `*lo_ptr` set to null and the code returned:
// ARCCS_MEMORY, ARCCS_CONVERTER (the name conversion cannot be had), ARCCS_FAILED for a
// text no writer makes (pages per segment 0, a string above 127 bytes, a segment name above
// 2 bytes, a value id at or beyond the index-name count).
ArcCS ArcCS_DocGetLargeObject(ArcIconvStartupHandle iconv_startup_hndl, const char* buf,
                              size_t buf_size, int start, ArcLargeObject** lo_ptr);

// Frees the page entries, the index names and any reader state; with `all` non-zero also the
// segment table and the record. Null is allowed. On a record still being read, `all` 0 also
// drops its segment table (a half-read table is of no use) and leaves `misc` marking the
// record as given up: it never reads as complete and no piece continues it.
void ArcCS_LargeObjectFree(ArcLargeObject* lo, int all);

// Non-zero when the handle's object name holds "$" anywhere.
int ArcCS_DocIsLargeObject(const ArcDocHandle* hndl);

#endif  // VEK_INC_ARCLOBJ_H_
