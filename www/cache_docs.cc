// The gateway's document and resource cache files, the gathering of a large document's
// further segments, its compression function and its temporary data files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_cache.h"
#include "vekweb_doccache.h"
#include "vekweb_log.h"
#include "vekweb_parse.h"
#include "vekweb_retrieve.h"

namespace {

// The file name functions take a bare char pointer and rely on this size, so a caller's buffer
// must hold at least 4096 bytes.
constexpr size_t kNameSize = 4096;
constexpr CsvDataOption kKeepCompression = 1;

// Leaves room for every byte to grow to three, as a space does in "%20", plus the terminator: a
// text of 3 characters gets 10 bytes.
std::string Escaped(CONFIG* cfg, SESSION* s, const char* text) {
  std::vector<char> out(std::strlen(text) * 3 + 1);
  URLize(cfg, s, text, out.data(), 1);
  return out.data();
}

// cache directory '/' server port '_' user '_' id '.' extension. A document belongs to the
// user who fetched it: the server checked that user's right to it, nobody else's.
int UserFileName(CONFIG* cfg, SESSION* s, char* filename, const char* id, const char* ext,
                 const char* what) {
  // Emptied first, so each return of 0 leaves an empty name and not an old one.
  filename[0] = '\0';
  if (s->szServer[0] == '\0' || s->szUser[0] == '\0' || id == nullptr || id[0] == '\0') return 0;
  // If escaping changes nothing, server "srv", port 1445, user "ann", id "D7" and extension "doc"
  // give "srv1445_ann_D7.doc" in the cache directory.
  const std::string name = std::string(cfg->szCacheDir) + '/' + Escaped(cfg, s, s->szServer) +
                           std::to_string(s->iPort) + '_' + Escaped(cfg, s, s->szUser) + '_' +
                           Escaped(cfg, s, id) + '.' + ext;
  // The terminator needs a place too, so 4095 characters is the longest name accepted. A longer
  // one is refused, since a cut name could stand for another document.
  if (name.size() >= kNameSize) return 0;
  std::memcpy(filename, name.c_str(), name.size() + 1);
  if (cfg->bLog) log_message(cfg, "%s cache file name = '%s'", what, filename);
  return 1;
}

// Reads four bytes, highest first: 00 00 01 04 gives 260. Going through unsigned char keeps bytes
// of 0x80 and above from being sign-extended. The caller has to make sure that four bytes are
// there.
uint32_t BE32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<uint32_t>(u[0]) << 24) | (static_cast<uint32_t>(u[1]) << 16) |
         (static_cast<uint32_t>(u[2]) << 8) | u[3];
}

}  // namespace

// The two extensions keep the ASCII form of a document apart from its other form, so one is not
// read back as the other.
int Util_GetDocCacheFilename(CONFIG* cfg, SESSION* s, char* filename, const char* docid) {
  return UserFileName(cfg, s, filename, docid, s->bAscii ? "asc" : "doc", "Document");
}

int Util_GetEmailIdxCacheFilename(CONFIG* cfg, SESSION* s, char* filename, const char* docid) {
  return UserFileName(cfg, s, filename, docid, "idx", "Document");
}

// The name is built from server, port, agid and rid without the user, so sessions of different
// users on one server share a resource file.
int Util_GetResCacheFilename(CONFIG* cfg, SESSION* s, char* filename, int32_t agid, int32_t rid) {
  filename[0] = '\0';
  if (s->szServer[0] == '\0') return 0;
  const int n = std::snprintf(filename, kNameSize, "%s%c%s%d_%d-%d.res", cfg->szCacheDir, '/',
                              Escaped(cfg, s, s->szServer).c_str(), s->iPort, agid, rid);
  // snprintf returns the length the whole name would have had, so a value of 4096 or more means it
  // was cut.
  if (n < 0 || static_cast<size_t>(n) >= kNameSize) {
    filename[0] = '\0';
    return 0;
  }
  if (cfg->bLog) log_message(cfg, "Resource cache file name = '%s'", filename);
  return 1;
}

// The document is saved only when bDocCaching is on, while resources are saved without regard to
// it. Resources need a hit, because the ids in their file name come from it. With bExtNoHTML
// neither is saved.
void CS_SaveCacheFiles(CONFIG* cfg, SESSION* s, const char* docid, CsvHit* pCsvHit,
                       const char* pDocData, uint32_t DocDataSize, const char* pResData,
                       uint32_t ResourceDataSize) {
  if (s->bExtNoHTML) return;
  char name[kNameSize];
  if (cfg->bDocCaching && pDocData != nullptr && DocDataSize > 0 &&
      Util_GetDocCacheFilename(cfg, s, name, docid) == 1)
    WriteDataToFile(cfg, s, name, pDocData, DocDataSize);
  if (pResData != nullptr && ResourceDataSize > 0 && pCsvHit != nullptr) {
    int32_t agid = 0, aid = 0;
    CsvGetApplGroupAndApplIds(pCsvHit, &agid, &aid);
    ArcRid rid = 0;
    CsvGetRidForHit(pCsvHit, &rid);
    if (Util_GetResCacheFilename(cfg, s, name, agid, rid) == 1)
      WriteDataToFile(cfg, s, name, pResData, ResourceDataSize);
  }
}

// Counterpart of CS_SaveCacheFiles. A null data pointer afterwards means that part was not found
// in the cache. The buffers are heap memory that passes to the caller. The compression codes come
// from the hit, not from the files, and are 0 without one.
void CS_RestoreCacheFiles(CONFIG* cfg, SESSION* s, const char* docid, CsvServer* pCsvServer,
                          CsvHit* pCsvHit, char** ppDoc, uint32_t* pDataSize, char* pDocComp,
                          char** ppRes, uint32_t* pResSize, char* pResComp) {
  if (ppDoc != nullptr) *ppDoc = nullptr;
  if (pDataSize != nullptr) *pDataSize = 0;
  if (ppRes != nullptr) *ppRes = nullptr;
  if (pResSize != nullptr) *pResSize = 0;
  if (s->bExtNoHTML) return;
  char res_comp = 0, doc_comp = 0;
  if (pCsvHit != nullptr) CsvGetCompressionTypesForHit(pCsvServer, pCsvHit, &res_comp, &doc_comp);
  if (pDocComp != nullptr) *pDocComp = doc_comp;
  if (pResComp != nullptr) *pResComp = res_comp;
  char name[kNameSize];
  size_t size = 0;
  ArcRid rid = 0;
  if (pCsvHit != nullptr) CsvGetRidForHit(pCsvHit, &rid);
  // A nonzero rid can only have come from a hit, so pCsvHit is not null inside this branch. ASCII
  // sessions get no resources.
  if (rid != 0 && ppRes != nullptr && pResSize != nullptr && !s->bAscii) {
    int32_t agid = 0, aid = 0;
    CsvGetApplGroupAndApplIds(pCsvHit, &agid, &aid);
    if (Util_GetResCacheFilename(cfg, s, name, agid, rid) == 1) {
      *ppRes = ReadDataFromFile(cfg, s, name, nullptr, &size, true);
      *pResSize = static_cast<uint32_t>(size);
    }
  }
  if (cfg->bDocCaching && ppDoc != nullptr && pDataSize != nullptr &&
      Util_GetDocCacheFilename(cfg, s, name, docid) == 1) {
    *ppDoc = ReadDataFromFile(cfg, s, name, nullptr, &size, true);
    *pDataSize = static_cast<uint32_t>(size);
  }
}

void CS_SaveEmailIndexes(CONFIG* cfg, SESSION* s, const char* docid, const char* pIdxData,
                         uint32_t DataSize) {
  char name[kNameSize];
  if (cfg->bDocCaching && pIdxData != nullptr && DataSize > 0 &&
      Util_GetEmailIdxCacheFilename(cfg, s, name, docid) == 1)
    WriteDataToFile(cfg, s, name, pIdxData, DataSize);
}

// Returns the indexes as terminated text that the caller has to free; the size does not count the
// terminator. On false the outputs are null and 0.
bool CS_RestoreEmailIndexes(CONFIG* cfg, SESSION* s, const char* docid, char** ppEmailIndexes,
                            uint32_t* pulSize) {
  *ppEmailIndexes = nullptr;
  *pulSize = 0;
  char name[kNameSize];
  if (!cfg->bDocCaching || Util_GetEmailIdxCacheFilename(cfg, s, name, docid) != 1) return false;
  size_t size = 0;
  char* data = ReadDataFromFile(cfg, s, name, nullptr, &size, true);
  if (data == nullptr) return false;
  // One more byte is needed for the terminator. When realloc fails the old block is still
  // allocated, so it has to be freed here.
  char* text = static_cast<char*>(std::realloc(data, size + 1));
  if (text == nullptr) {
    std::free(data);
    return false;
  }
  text[size] = '\0';
  *ppEmailIndexes = text;
  *pulSize = static_cast<uint32_t>(size);
  return true;
}

// Writes the saved document and, for a large object, a second block right behind it.
// CS_RestoreCsvDocument finds the border between them from the length in the first four bytes.
void CS_SaveCsvDocument(CONFIG* cfg, SESSION* s, bool bLargeObject, const char* docname) {
  char name[kNameSize];
  if (!cfg->bDocCaching || s->csv.pDoc == nullptr ||
      UserFileName(cfg, s, name, docname, "idoc", "Document") != 1)
    return;
  CsvNum capacity = 65536;
  const CsvNum need = CsvDocCalculateSaveLength(s->csv.pServer, s->csv.pDoc);
  if (need <= 0) return;
  // The buffer is never below 65536 bytes: a need of 500 gets 65536, a need of 70000 gets 70000.
  if (need > capacity) capacity = need;
  char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
  if (buf == nullptr) return;
  const CsvNum n = CsvSaveDoc(s->csv.pServer, buf, s->csv.pDoc);
  uint32_t length = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (length > 0 && bLargeObject) {
    // The buffer may be replaced by a larger one, so the returned pointer is used from here on. On
    // failure length becomes 0 and no file is written, which keeps a document without its large
    // object out of the cache.
    char* grown = CsvSaveLargeObject(s->csv.pDoc, buf, &capacity);
    if (grown == nullptr) {
      length = 0;
    } else {
      buf = grown;
      // The appended block starts with its own length, which is added to get the size of the whole
      // file.
      length += BE32(buf + length);
    }
  }
  if (length > 0) WriteDataToFile(cfg, s, name, buf, length);
  std::free(buf);
}

// Has to be called with the same bLargeObject as the save. In a file of 500 bytes whose first four
// bytes say 300, the document is the 296 bytes from offset 4 and the large object the 200 bytes
// from offset 300.
bool CS_RestoreCsvDocument(CONFIG* cfg, SESSION* s, bool bLargeObject, const char* docname,
                           CsvHit* pCsvHit) {
  char name[kNameSize];
  if (!cfg->bDocCaching || UserFileName(cfg, s, name, docname, "idoc", "Document") != 1)
    return false;
  size_t size = 0;
  char* file = ReadDataFromFile(cfg, s, name, nullptr, &size, true);
  if (file == nullptr) return false;
  bool ok = false;
  // A file shorter than four bytes gives 0, which the next test rejects along with a length beyond
  // the end of the file.
  const uint32_t doc_len = size >= 4 ? BE32(file) : 0;
  if (doc_len >= 4 && doc_len <= size) {
    CsvDoc* doc = CsvRestoreDoc(s->csv.pServer, file + 4, s->csv.pFolder, 0, pCsvHit,
                                static_cast<CsvNum>(doc_len - 4));
    if (doc != nullptr) {
      ok = true;
      if (bLargeObject &&
          (doc_len >= size ||
           !CsvRestoreLargeObject(doc, file + doc_len, static_cast<CsvNum>(size - doc_len)))) {
        // A document whose large object is missing or cannot be restored is closed again, and
        // s->csv.pDoc keeps its earlier value.
        CsvCloseDoc(doc);
        ok = false;
      }
      if (ok) s->csv.pDoc = doc;
    }
  }
  std::free(file);
  return ok;
}

// Returns an open file and its name, or null for both. The caller closes the file, removes it and
// frees the name, as VekWebP_DropTempFile does.
FILE* VekWebP_CreateTempFile(CONFIG* cfg, SESSION* s, char** name) {
  *name = nullptr;
  std::string templ = std::string(cfg->szTempDir) + '/' + s->szTempPrefix + "XXXXXX";
  // mkstemp writes the final name over the six X characters, so it needs a buffer it can change.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // Made and opened in one step, readable by this user alone: nobody can put a file or a
  // link of theirs in its place between naming and opening.
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) return nullptr;
  // From here the stream owns the descriptor and fclose closes both. The mode allows reading back
  // what was written.
  FILE* fp = ::fdopen(fd, "w+b");
  if (fp == nullptr) {
    ::close(fd);
    ::unlink(buf.data());
    return nullptr;
  }
  *name = strdup(buf.data());
  if (*name == nullptr) {
    std::fclose(fp);
    ::unlink(buf.data());
    return nullptr;
  }
  return fp;
}

// Flushes first, so that buffered writes count in the length and are read back. The file stays
// open, and the caller frees the data.
bool VekWebP_ReadWholeFile(FILE* fp, char** data, uint32_t* size) {
  *data = nullptr;
  *size = 0;
  if (fp == nullptr || std::fflush(fp) != 0 || std::fseek(fp, 0, SEEK_END) != 0) return false;
  const long len = std::ftell(fp);
  if (len < 0 || static_cast<unsigned long>(len) > 0xFFFFFFF0UL) return false;
  std::rewind(fp);
  // The extra byte makes the request nonzero even for an empty file, where malloc(0) might return
  // null.
  char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
  if (buf == nullptr) return false;
  if (std::fread(buf, 1, static_cast<size_t>(len), fp) != static_cast<size_t>(len)) {
    std::free(buf);
    return false;
  }
  *data = buf;
  *size = static_cast<uint32_t>(len);
  return true;
}

// Clears both fields, so a second call, or one without a temporary file, does nothing.
void VekWebP_DropTempFile(SESSION* s) {
  if (s->pOutputFile != nullptr) std::fclose(s->pOutputFile);
  s->pOutputFile = nullptr;
  if (s->pTmpFile != nullptr) ::unlink(s->pTmpFile);
  std::free(s->pTmpFile);
  s->pTmpFile = nullptr;
}

// Fetches the segments from number 1 on; segment 0 is not part of the result. With NumSegments 3
// it gets 1 and 2, with 1 it gets none and returns true with null data. They collect in memory or
// in a temporary file, and the caller receives one heap buffer either way.
bool CS_GetSegmentsForDoc(CONFIG* cfg, SESSION* s, CsvDoc* doc, char** data, uint32_t* size) {
  *data = nullptr;
  *size = 0;
  if (doc == nullptr) return false;
  CsvSetDataRetrievalOptions(s->csv.pServer, kKeepCompression, 0);
  s->DataWrittenToFile = false;
  s->pSegData = nullptr;
  s->SegDataSize = 0;
  s->iAllocSize = 0;
  s->pOutputFile = nullptr;
  s->pTmpFile = nullptr;
  if (cfg->bLog) log_message(cfg, "NumSegments=%d", doc->NumSegments);
  bool ok = true;
  for (CsvNum n = 1; n < doc->NumSegments; ++n) {
    s->FileError = false;
    // The session hangs on the folder only while a segment is fetched, so the folder keeps no
    // pointer to it afterwards.
    if (s->csv.pFolder != nullptr) s->csv.pFolder->pUserData = s;
    CsvRtn rtn = CsvGetDocSegment(doc, n, SegCallback, nullptr);
    if (s->csv.pFolder != nullptr) s->csv.pFolder->pUserData = nullptr;
    if (cfg->bLog)
      log_message(cfg,
                  s->DataWrittenToFile ? "Segment written to file [%d] bytes"
                                       : "Segment written to memory [%d] bytes",
                  static_cast<int>(s->SegDataSize));
    if (rtn.RC != CSV_RC_OKAY || s->FileError) {
      if (cfg->bLog) log_message(cfg, "CsvGetDocSegment() failed!");
      ok = false;
      // Leaves the loop and not the function, so that the retrieval option is set back and the
      // temporary file dropped after a failure too.
      break;
    }
  }
  CsvSetDataRetrievalOptions(s->csv.pServer, kKeepCompression, 1);
  if (ok) {
    if (s->DataWrittenToFile) {
      ok = VekWebP_ReadWholeFile(s->pOutputFile, data, size);
      std::free(s->pSegData);
    } else {
      *data = s->pSegData;
      *size = s->SegDataSize;
    }
  } else {
    std::free(s->pSegData);
  }
  // In the memory case the buffer now belongs to the caller, so the session must let go of it.
  s->pSegData = nullptr;
  s->SegDataSize = 0;
  s->iAllocSize = 0;
  // Has to follow the read above, because it closes and deletes the file.
  VekWebP_DropTempFile(s);
  return ok;
}
