// The folder search with the document queries left to the caller: the checks of the
// criterion values and the WHERE text, segment restriction, text search and annotation
// search of every application group exactly as CsvSearchFolder builds them, each handed to
// `run` instead of the archive. CsvSearchFolder is this with the archive's document query;
// the other callers are tools that look at the requests a search would make.
#ifndef VEK_COM_SEARCH_QUERIES_H_
#define VEK_COM_SEARCH_QUERIES_H_

#include "arccs_docs.h"
#include "vekcsv.h"

namespace vek::com {

// Runs group `g`'s document query of folder `f` for session `pS`: `sql` (the group's WHERE
// text, empty when it has no database condition), `seg`, `ts` and `ann` (null when off) as
// the archive would receive them, `ann_type` the annotation flag, `cb` the row callback.
// Returns the result the search continues or ends with.
using SearchQueryRunner = CsvRtn (*)(_CommonServerInternalServer* pS,
                                     _CommonServerInternalFolder* f, uint32_t g, char* sql,
                                     ArcDBSeg* seg, ArcTextSearch* ts, ArcAnnSearch* ann,
                                     ArcAnnType ann_type, ArcCSDocQueryFunc cb, CsvYieldCB yield);

// CsvSearchFolder with its queries run by `run`. The same arguments, results and state.
CsvRtn SearchFolderWith(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvBool OrSearchCriteria,
                        CsvBool AppendHits, CsvValidSearchCB ValidSearchCBFunc,
                        CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc,
                        CsvInvlSearchInfo* pInvalidSearchInfo, SearchQueryRunner run);

}  // namespace vek::com

#endif  // VEK_COM_SEARCH_QUERIES_H_
