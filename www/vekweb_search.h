// The search form and the hit list of an open folder, with the search callback and the
// autofind text the line-data viewer uses to find the searched value in a document. The
// handlers themselves (VekWeb_searchcrit, VekWeb_dochitlist) are in vekweb_dispatch.h.
#ifndef VEK_WWW_VEKWEB_SEARCH_H_
#define VEK_WWW_VEKWEB_SEARCH_H_

#include <cstddef>
#include <string>

#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;

// The column and sort lists of a hit list hold this many names each; a request naming more
// is refused.
inline constexpr int kHitListMaxFields = 32;

// The search callback: stores `HitNum` in the hit's user-data word and goes on while
// `NumTotalHits` is below the hit limit of the SESSION in the folder's user-data word.
CsvBool VekWebSearchFolderCallback(CsvFolder* pFolder, CsvHit* pHit, CsvNum NumTotalHits,
                                   CsvNum NumAppendedHits, CsvNum HitNum);

// Writes into `pParm` (when not null; emptied first) at most `max_fields_to_return`
// entries "<line-data field index>" 0x1D "<value>", separated by 0x1E, and returns the
// room they need: for each entry its value's length plus 9.
int BuildAutofindParameter(SESSION* pSession, CONFIG* pConfig, CsvHit* pHit,
                           int max_fields_to_return, char* pParm);

// The same entries as a text.
std::string VekWebP_AutofindText(SESSION* pSession, CONFIG* pConfig, CsvHit* pHit,
                                 int max_fields_to_return);

// Text for the body of the session's response in pieces the driver takes whole, so that a
// long value is never cut inside its markup.
void VekWebP_AddText(SESSION* session, const std::string& text);

// A JavaScript string's inside: the gateway's escaping, and in a UTF-8 page the line and
// paragraph separators as \u escapes as well.
std::string VekWebP_JsString(SESSION* session, const std::string& text);

// The folder name as links carry it: converted to UTF-8 (unconverted when that fails) and
// URL-escaped.
std::string VekWebP_FolderForLink(CONFIG* cfg, SESSION* session, const char* folder);

#endif  // VEK_WWW_VEKWEB_SEARCH_H_
