// Document cache files of the gateway: a user's retrieved documents, e-mail indexes and
// document objects kept in the cache directory between requests, the resource files shared
// by every user of a server, the gathering of a large document's further segments, and the
// private temporary files of document data.
#ifndef VEK_WWW_VEKWEB_DOCCACHE_H_
#define VEK_WWW_VEKWEB_DOCCACHE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vekcmsrv.h"
#include "vekweb_cache.h"

struct CONFIG;
struct SESSION;

// The cache file names (buffers of 4096 bytes): server, port, the escaped user and the
// escaped document id for documents ("doc", or "asc" in the text view), e-mail indexes
// ("idx") and document objects ("idoc"); server, port, group and resource id for resources
// (".res", shared by the server's users). 1 when a name was made, 0 without a server, user
// or document id, or when the name does not fit.
int Util_GetDocCacheFilename(CONFIG* cfg, SESSION* session, char* filename, const char* docid);
int Util_GetEmailIdxCacheFilename(CONFIG* cfg, SESSION* session, char* filename, const char* docid);
int Util_GetResCacheFilename(CONFIG* cfg, SESSION* session, char* filename, int32_t agid,
                             int32_t rid);

// Outside the extended no-HTML mode: with document caching and data, the document file;
// with resource data, the resource file of the hit's group and resource.
void CS_SaveCacheFiles(CONFIG* cfg, SESSION* session, const char* docid, CsvHit* pCsvHit,
                       const char* pDocData, uint32_t DocDataSize, const char* pResData,
                       uint32_t ResourceDataSize);
// Outside the extended mode: the compression letters from the hit, the resource file (when
// the hit has a resource, its outputs are given and the text view is off) and, with document
// caching, the document file. Buffers are malloc'd; missing files give null and 0.
void CS_RestoreCacheFiles(CONFIG* cfg, SESSION* session, const char* docid, CsvServer* pCsvServer,
                          CsvHit* pCsvHit, char** ppDoc, uint32_t* pDataSize, char* pDocComp,
                          char** ppRes, uint32_t* pResSize, char* pResComp);
void CS_SaveEmailIndexes(CONFIG* cfg, SESSION* session, const char* docid, const char* pIdxData,
                         uint32_t DataSize);
// The index text with one zero byte after it (not counted); true when found.
bool CS_RestoreEmailIndexes(CONFIG* cfg, SESSION* session, const char* docid, char** ppEmailIndexes,
                            uint32_t* pulSize);
// The image of the session's open document (and of its large object) under `docname`.
void CS_SaveCsvDocument(CONFIG* cfg, SESSION* session, bool bLargeObject, const char* docname);
// Makes the saved document the session's open document; true when it was restored.
bool CS_RestoreCsvDocument(CONFIG* cfg, SESSION* session, bool bLargeObject, const char* docname,
                           CsvHit* pCsvHit);

// Segments 1 to NumSegments - 1 of `doc` in one malloc'd buffer (owned by the caller).
bool CS_GetSegmentsForDoc(CONFIG* cfg, SESSION* session, CsvDoc* doc, char** data, uint32_t* size);

// Creates an empty temporary file in szTempDir with the session's prefix, exclusively and
// with mode 0600; its heap name (free) in `*name`. Null when it cannot be made.
FILE* VekWebP_CreateTempFile(CONFIG* cfg, SESSION* session, char** name);
// Reads a whole file into a malloc'd buffer; false when it cannot be read.
bool VekWebP_ReadWholeFile(FILE* fp, char** data, uint32_t* size);
// Closes and removes the session's data temporary file and frees its name.
void VekWebP_DropTempFile(SESSION* session);

#endif  // VEK_WWW_VEKWEB_DOCCACHE_H_
