// What the document requests share: the query's own text-search callback, which bulk text
// search recognises so that the rows it is handed stay the query's.
#ifndef VEK_CS_REQUESTS_DOC_INTERNAL_H_
#define VEK_CS_REQUESTS_DOC_INTERNAL_H_

#include "arccs_docs.h"

namespace vek::requests {

// Whether `func` is the document query's text-search callback.
bool IsQuerySearchFunc(ArcDocSearchFunc func);

}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_DOC_INTERNAL_H_
