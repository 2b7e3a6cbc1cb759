// Bulk text search of a local server: the caller's documents are gathered into files of the
// print directories as for server print, and the document-search exit runs over each; the
// caller hears of every document where the text was found. No file is left behind.
#include "smclient_internal.h"

ArcCS ArcCSSM_DocBulkSearch(ArcServer* srvr, int32_t free_data, ArcTextSearch* text_search,
                            ArcSMDocSearchFunc doc_search_func,
                            ArcSMDocSearchFoundFunc doc_search_found_func) {
  if (doc_search_func == nullptr) return ARCCS_FAILED;
  return ArcCSSMP_DocBulkPrintSearch(srvr, free_data, nullptr, nullptr, nullptr, text_search,
                                     nullptr, doc_search_func, doc_search_found_func);
}
