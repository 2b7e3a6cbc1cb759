// Moving a group's old segment tables to and from the archive itself: an exported table's
// file is stored, through the load program vekload, as documents of the group "System
// Migration", one piece of 1,000,000 bytes per document, and read back in piece order into
// a file on import. Called by the group maintenance and the segment import of a local
// server, inside their request bracket.
#ifndef VEK_CS_REQUESTS_SEGMENT_IMPEXP_H_
#define VEK_CS_REQUESTS_SEGMENT_IMPEXP_H_

#include <string>

#include "arcrecs.h"
#include "arcrecs_folder.h"

// Hands the exported table file `seg_file` of `table_name` to the load program with a
// generic index file beside it ("<seg_file>.ind", removed afterwards). ARCCS_FAILED with its
// audit row when the file cannot be measured, has more pieces than a piece number holds,
// the index file cannot be written, or the program cannot start or ends with a non-zero
// status.
ArcCS ArcCSIMPEXP_SegmentExport(ArcServer* srvr, ArcApplGroup* appl_grp, const char* table_name,
                                const char* seg_file);

// Writes the stored pieces of `table_name` of `appl_grp`, in piece order, into the new file
// `seg_file` (created here; never an existing file or a link). ARCCS_FAILED with its audit
// row when there are no pieces, they do not run 1 to n, the file cannot be made or a piece
// cannot be read or written; no file is left behind then. The lookup of the System
// Migration group returns its own code.
ArcCS ArcCSIMPEXP_SegmentImport(ArcServer* srvr, ArcApplGroup* appl_grp, const char* table_name,
                                const char* seg_file);

namespace vek::requests {

// A new temporary file for a segment table of the group with table-name stem `agid_name`
// and the purpose `kind` ("seg_imp", "seg_exp"): the temporary directory's name with those
// two and a unique suffix. With `create` the file is made empty (mode 0600, never through a
// link or over an old file) and closed; else only a name no file has yet is chosen. Empty
// when none could be had.
std::string SegmentTempFile(const char* agid_name, const char* kind, bool create);

// `text` with every single quote doubled, for a literal of a WHERE text.
std::string QuoteDoubled(const char* text);

}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_SEGMENT_IMPEXP_H_
