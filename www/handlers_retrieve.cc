// Document retrieval and the further segments of a large document: the hit from the
// request, the data from the cache or the server, the resources once per resource group,
// and the response in the view the document type and the request choose.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcos.h"
#include "arcprof.h"
#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_afp.h"
#include "vekweb_cache.h"
#include "vekweb_dispatch.h"
#include "vekweb_doccache.h"
#include "vekweb_doclink.h"
#include "vekweb_email.h"
#include "vekweb_escape.h"
#include "vekweb_iconv.h"
#include "vekweb_linedata.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_nohtml.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "vekweb_retrieve.h"
#include "vekweb_viewer.h"

namespace {

constexpr CsvDataOption kKeepCompression = 1;
constexpr CsvDataOption kAsText = 2;
// 1208 is the IBM code page number of UTF-8.
constexpr uint32_t kUtf8 = 1208;
// Base value of the version field; VekWeb_retrieve adds 1 for print permission and 2 for copy
// permission, giving 2100 to 2103.
constexpr uint32_t kDataVersion = 2100;

// The error number of the callbacks' last file failure: client services may change errno
// before the open returns.
thread_local int t_file_errno = 0;

// The two types of a pair obey the same view options; the handlers test the pair through this
// function and IsLine instead of single letters.
bool IsAfp(char t) { return t == 'A' || t == 'C'; }
bool IsLine(char t) { return t == 'L' || t == 'S'; }

// Gathers one callback's chunks in memory up to the configured DocSize, beyond it in a
// temporary file; `data`/`size` are the document's or the segment's fields of the session.
CsvBool Gather(SESSION* s, char** data, uint32_t* size, const char* chunk, unsigned int len) {
  // An empty chunk counts as success and must not create a buffer or a file.
  if (len == 0) return 1;
  CONFIG* cfg = &Config;
  if (s->pOutDrv != nullptr && s->pOutDrv->m_pConfig != nullptr) cfg = s->pOutDrv->m_pConfig;
  auto fail = [&]() -> CsvBool {
    // errno is saved first, since the calls below may change it. FileError later makes
    // ReportFetchFailure name the temporary file; the partial data are dropped and the 0 returned
    // tells client services that the callback failed.
    t_file_errno = errno;
    s->FileError = true;
    s->DataWrittenToFile = false;
    *size = 0;
    std::free(*data);
    *data = nullptr;
    s->iAllocSize = 0;
    return 0;
  };
  // Memory is used until the file exists; from then on chunks skip this block and are appended to
  // the file.
  if (!s->DataWrittenToFile && s->pOutputFile == nullptr) {
    if (*size <= cfg->ulFileMemSize) {
      // Added in 64 bits, so the sum cannot wrap before it is compared; the limit keeps it within
      // the 32-bit size field.
      const uint64_t total = static_cast<uint64_t>(*size) + len;
      if (total > 0xFFFFFFF0ULL) return fail();
      if (*data == nullptr || total > static_cast<uint64_t>(s->iAllocSize)) {
        // Grows well ahead of need to keep reallocations few. A first chunk of 30000 bytes
        // allocates 32768; a second of 10000 makes 40000, which does not fit, so 10000 + 32768 +
        // 60000 = 102768 is requested.
        uint64_t want = *data == nullptr
                            ? (len > 32767 ? static_cast<uint64_t>(len) + 32768 : 32768)
                            : static_cast<uint64_t>(len) + 32768 + 2ULL * *size;
        // Near the top of the range the reserve is given up and just the needed total is
        // requested, because iAllocSize is a signed 32-bit field.
        if (want > 0x7FFFFFFFULL) want = total;
        if (want > 0x7FFFFFFFULL) return fail();
        // Kept apart from *data: when realloc fails the old block is still valid, and fail() frees
        // it.
        char* grown = static_cast<char*>(std::realloc(*data, static_cast<size_t>(want)));
        if (grown == nullptr) return fail();
        *data = grown;
        s->iAllocSize = static_cast<int32_t>(want);
      }
      std::memcpy(*data + *size, chunk, len);
      *size = static_cast<uint32_t>(total);
      // Compared after the append, so the chunk that crosses the limit is moved along with the
      // rest. With a limit of 100000, 95000 bytes held and 10000 arriving, all 105000 bytes go to
      // the file and *size stays 105000.
      if (*size <= cfg->ulFileMemSize) return 1;
      // Beyond the limit the whole buffer moves to the file.
      s->pOutputFile = VekWebP_CreateTempFile(cfg, s, &s->pTmpFile);
      if (s->pOutputFile == nullptr) return fail();
      s->DataWrittenToFile = std::fwrite(*data, 1, *size, s->pOutputFile) == *size;
      std::free(*data);
      *data = nullptr;
      s->iAllocSize = 0;
      if (!s->DataWrittenToFile) return fail();
      return 1;
    }
  }
  if (s->pOutputFile == nullptr) {
    s->pOutputFile = VekWebP_CreateTempFile(cfg, s, &s->pTmpFile);
    if (s->pOutputFile == nullptr) return fail();
  }
  // *size goes on counting the whole document, now the bytes in the file, not those in memory.
  if (std::fwrite(chunk, 1, len, s->pOutputFile) != len) return fail();
  *size += len;
  s->DataWrittenToFile = true;
  return 1;
}

using Text = HeapItem;

// The second name is an alternative spelling of the same item, as with _seg and _segment.
char* Item(SESSION* s, const char* name, const char* name2 = nullptr) {
  return s->pQueryList != nullptr ? s->pQueryList->getItemN(name, name2) : nullptr;
}

// The session's document and segment buffers and its temporary file go with the request.
struct SessionData {
  SESSION* s;
  explicit SessionData(SESSION* session) : s(session) {}
  // A copy would free the same session buffers a second time.
  SessionData(const SessionData&) = delete;
  SessionData& operator=(const SessionData&) = delete;
  // Runs on every way out of the two handlers, error returns included. The fields are cleared as
  // well as freed, because the session object outlives this holder.
  ~SessionData() {
    std::free(s->pDocData);
    s->pDocData = nullptr;
    s->DocDataSize = 0;
    std::free(s->pSegData);
    s->pSegData = nullptr;
    s->SegDataSize = 0;
    s->iAllocSize = 0;
    VekWebP_DropTempFile(s);
  }
};

// Sole owner of a malloc block. Code that replaces p directly, as Recompress does through &res.p,
// must store a block that std::free can release.
struct Buffer {
  char* p = nullptr;
  uint32_t n = 0;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(p); }
  // Takes ownership without copying. The argument must not be the block already held, since that
  // is freed first.
  void take(char* data, uint32_t size) {
    std::free(p);
    p = data;
    n = size;
  }
};

// API sessions keep their logon. For the others the folder and document pointers are cleared
// together with the server, as they are of no use once it is logged off.
void Drop(SESSION* s) {
  if (s->bApiSession) return;
  CsvLogoff(s->csv.pServer, 1);
  s->csv.pServer = nullptr;
  s->csv.pFolder = nullptr;
  s->csv.pDoc = nullptr;
}

// Outside the extended no-HTML mode an error ends the folder and the client record (the
// logon stays valid at the server).
void CloseAndDrop(SESSION* s) {
  if (s->bExtNoHTML) return;
  // Closed from the inside out, document, folder, then server, because the folder call still needs
  // the server handle.
  if (s->csv.pDoc != nullptr) CsvCloseDoc(s->csv.pDoc);
  s->csv.pDoc = nullptr;
  if (s->csv.pFolder != nullptr) CsvCloseFolder(s->csv.pServer, s->csv.pFolder, 1);
  s->csv.pFolder = nullptr;
  Drop(s);
}

std::string Mime(CONFIG* cfg, const char* key, const char* def) {
  char buf[256];
  // The [mimetypes] section of the gateway's configuration can override the type; `def` applies
  // when the key is absent.
  ArcPROF_BufferGetPrivateProfileString("mimetypes", key, def, buf, sizeof buf, cfg->pIniFileBuf);
  return buf;
}

// The content type of a line-data document under the line view options `line`; `*stream`
// is set when it goes to the browser as the viewer's data stream.
std::string LineDataMime(CONFIG* cfg, int32_t line, bool text_view, const std::string& text_mime,
                         bool* stream) {
  // The order of the tests is the order of precedence: text view, native, Xenos, then the viewer
  // stream. `*stream` is only ever set to true here, so the caller must start it at false.
  if (text_view) return text_mime;
  if ((line & VEKWEB_VIEW_NATIVE) != 0) return Mime(cfg, "LINE", "application/line");
  if ((line & VEKWEB_VIEW_XENOS) != 0) return "application/unknown";
  *stream = true;
  return Mime(cfg, "AFP", "application/afp");
}

std::string UpperExt(const char* ext) {
  std::string e = ext != nullptr ? ext : "";
  // Drops one leading dot at most: ".pdf" becomes "PDF" and "tar.gz" becomes "TAR.GZ". A null
  // extension gives an empty key.
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  // The cast to unsigned char keeps bytes above 127 from reaching the call as negative numbers.
  for (char& c : e) c = static_cast<char>(ArcOS_toupper(static_cast<unsigned char>(c)));
  return e;
}

// The key is -1 for a document sent whole, 0 for the first part of a segmented one, and the
// segment number in answers of VekWeb_getsegment.
std::string DataHeader(uint32_t version, int32_t key) {
  DATAHEADER h{};
  std::memcpy(h.key, "JEX#", 4);
  h.version = version;
  h.segment_key = key;
  char b[kDataHeaderSize];
  WriteDataHeaderToBuf(&h, b);
  // Built with an explicit length, since the binary header may contain zero bytes that would end a
  // C string.
  return std::string(b, sizeof b);
}

// The part of the first-segment header a first answer sends.
std::string FirstSegmentHeader(char toc_comp, char res_comp, char doc_comp, uint32_t toc_len,
                               uint32_t res_len, const CsvDoc* d) {
  FIRSTSEGMENTHEADER h{};
  h.toc_comp = toc_comp;
  h.resource_comp = res_comp;
  h.document_comp = doc_comp;
  // These lengths must be those of the bytes actually sent, so table and resources have to be in
  // their final compression before this is called.
  h.toc_len = toc_len;
  h.resource_len = res_len;
  h.doc_type = static_cast<char>(d->Type);
  h.rotation = d->Rotation;
  h.zoom = static_cast<uint32_t>(d->LogView.Zoom);
  h.paper_width = d->PaperWidth;
  h.paper_length = d->PaperLength;
  h.image_intensity = d->LogView.ImageIntensity;
  h.image_color = d->LogView.ImageColor;
  h.background_color = d->LogView.BackgroundColor;
  char b[kFirstSegmentHeaderSize];
  WriteFirstSegmentHeaderToBuf(&h, b);
  // The header is laid out in full, but just its first kFirstSegmentHeaderSent bytes are handed
  // back.
  return std::string(b, kFirstSegmentHeaderSent);
}

std::string LineDataHeader(const CsvDoc* d) {
  LINEDATA h{};
  h.Size = 37;
  h.PrMode = d->PrMode;
  h.RecordFormat = d->RecordFormat;
  h.RecordLen = static_cast<uint32_t>(d->RecordLen);
  h.CarriageControl = d->CarriageControl;
  h.TrcPresent = static_cast<char>(d->TrcPresent);
  h.CodePage = static_cast<uint32_t>(d->Codepage);
  h.NumPageHeaderRows = static_cast<uint32_t>(d->NumPageHeaderRows);
  h.NumFieldHeaderRows = static_cast<uint32_t>(d->NumFieldHeaderRows);
  std::memcpy(h.RecordDelimiter, d->RecordDelimiter, sizeof h.RecordDelimiter);
  char b[kLineDataSize];
  WriteLineDataToBuf(&h, b);
  return std::string(b, sizeof b);
}

// The document id of the request: decoded and unescaped when URLs are encrypted, else as the
// query list holds it (already unescaped once: a second pass would change a '+' or a '%' of
// a field value).
char* RequestDocId(CONFIG* cfg, SESSION* s) {
  if (s->pQueryList == nullptr) return nullptr;
  return s->pQueryList->getItemN("_d", "_docid", s->bEncryptURL && cfg->pBase64 != nullptr);
}

// Cuts the id at its first \x01 byte: "123\x01abc" gives "123". Cache entries are therefore found
// by the leading part, whatever follows the mark; an id without the mark is used whole.
std::string KeyOf(const char* docid) {
  const char* end = std::strchr(docid, '\x01');
  return end != nullptr ? std::string(docid, end) : std::string(docid);
}

std::string SaveHit(SESSION* s, CsvHit* hit) {
  // The first call passes no buffer and yields the size needed; the second fills a buffer with one
  // extra zero byte, so the text ends even if the call writes none.
  const CsvNum need = CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0,
                                         nullptr, s->bAddFieldsToDocid);
  if (need <= 0) return {};
  std::vector<char> buf(static_cast<size_t>(need) + 1, '\0');
  CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0, buf.data(),
                     s->bAddFieldsToDocid);
  return buf.data();
}

// Searches with the request's criterion values; the first hit, or null after the error page.
CsvHit* SearchFirstHit(CONFIG* cfg, SESSION* s) {
  CsvFolder* f = s->csv.pFolder;
  // Sized once and never resized, so the pointers handed to the criteria below stay valid during
  // the search.
  std::vector<std::string> values(static_cast<size_t>(CSV_MAX_CRIT));
  // The request's values live here for the search only; the folder gets its own back.
  char* before[CSV_MAX_CRIT];
  for (int c = 0; c < CSV_MAX_CRIT; ++c) before[c] = f->Crit[c].pSearchValue[0];
  for (CsvNum i = 0; i < f->NumQueryCrit && i < CSV_MAX_CRIT; ++i) {
    const int32_t c = f->QueryOrder[i];
    // An index outside the criteria array is skipped, as it would address memory beyond Crit.
    if (c < 0 || c >= CSV_MAX_CRIT) continue;
    CsvCrit& crit = f->Crit[c];
    crit.SearchOperator = crit.DefSearchOperator == 1024 || crit.DefSearchOperator == 2048
                              ? 1
                              : crit.DefSearchOperator;
    const char* name = CsvGetCritName(f, c);
    Text v(name != nullptr ? Item(s, name) : nullptr);
    // A criterion absent from the request is searched with an empty value, so that an earlier
    // value held by the folder cannot slip into this search.
    values[static_cast<size_t>(c)] = v.has() ? v.p : "";
    crit.pSearchValue[0] = values[static_cast<size_t>(c)].data();
  }
  CsvInvlSearchInfo invalid{};
  CsvRtn rtn = CsvSearchFolder(s->csv.pServer, f, s->bOrSearchCriteria, 0, nullptr, nullptr,
                               nullptr, &invalid);
  // Must run before any return, whether the search worked or not: the criteria point into
  // `values`, which dies with this function.
  for (int c = 0; c < CSV_MAX_CRIT; ++c) f->Crit[c].pSearchValue[0] = before[c];
  CsvHit* hit = nullptr;
  if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_OKAY_WITH_MESSAGE) {
    DisplayMsg(cfg, s, &rtn);
  } else if ((hit = CsvGetFirstHit(s->csv.pServer, f)) == nullptr) {
    CmGuiIssueMessage(cfg, s, 0, 504, 0, nullptr, 0);
  }
  // Both failures, a search error and an empty result, end here with their message already issued.
  if (hit == nullptr) CloseAndDrop(s);
  return hit;
}

// The hit of the request: from its document id text, or the first of a search with its
// criterion values. Null after the error page.
CsvHit* RequestHit(CONFIG* cfg, SESSION* s, std::string* docid, bool* from_id) {
  Text id(RequestDocId(cfg, s));
  *from_id = id.has();
  if (!id.has()) {
    CsvHit* hit = SearchFirstHit(cfg, s);
    // A hit found by search brings no id along, so one is made from it; cache keys and segment
    // URLs are built from this text.
    if (hit != nullptr) *docid = SaveHit(s, hit);
    return hit;
  }
  *docid = id.p;
  // The restore call works on a writable, zero-terminated copy, which leaves `*docid` intact for
  // the cache key and the URLs.
  std::vector<char> text(docid->begin(), docid->end());
  text.push_back('\0');
  CsvHit* hit =
      CsvRestoreHitFromBuffer(s->csv.pServer, s->csv.pFolder, text.data(), s->bAddFieldsToDocid, 0);
  if (hit == nullptr) {
    // An id that names no document still gets an answer that says so.
    CmGuiIssueMessage(cfg, s, 0, 504, 0, nullptr, 0);
    CloseAndDrop(s);
  }
  return hit;
}

// Settles bAscii before the handlers read it. For AFP the second test overrides the first, so HTML
// or PDF beats the text option when both bits are set. Types other than AFP, line data and e-mail
// lose the text view even if the applet form had asked for it.
void TextViewRule(SESSION* s, char type) {
  if (IsAfp(type)) {
    if ((s->iAfpViewOpt & VEKWEB_VIEW_ASCII) != 0) s->bAscii = true;
    if ((s->iAfpViewOpt & (VEKWEB_VIEW_HTML | VEKWEB_VIEW_PDF)) != 0) s->bAscii = false;
  } else if (IsLine(type)) {
    if ((s->iLineViewOpt & VEKWEB_VIEW_ASCII) != 0) s->bAscii = true;
  } else if (type == 'E') {
    if ((s->iEmailViewOpt & VEKWEB_VIEW_NATIVE) != 0) s->bAscii = true;
  } else {
    s->bAscii = false;
  }
}

bool ToXenos(SESSION* s, char type) {
  return (IsAfp(type) && (s->iAfpViewOpt & VEKWEB_VIEW_XENOS) != 0) ||
         (IsLine(type) && (s->iLineViewOpt & VEKWEB_VIEW_XENOS) != 0) ||
         (type == 'M' && (s->iMetaViewOpt & VEKWEB_VIEW_XENOS) != 0);
}

// Reports a failed open or fetch: the temporary file first, then the reason.
void ReportFetchFailure(CONFIG* cfg, SESSION* s, const CsvRtn& rtn, int err) {
  // Copied before the drop, which does away with the temporary file and would leave message 169
  // without its name.
  const std::string name = s->pTmpFile != nullptr ? s->pTmpFile : "";
  VekWebP_DropTempFile(s);
  if (s->FileError) {
    // The number saved inside the callback is preferred; `err`, read after the open or fetch
    // returned, serves when the callback recorded none.
    const std::string e = std::to_string(t_file_errno != 0 ? t_file_errno : err);
    CmGuiIssueStrings(cfg, s, 0, 169, {name.c_str(), e.c_str()});
  } else {
    DisplayMsg(cfg, s, &rtn);
  }
  CloseAndDrop(s);
}

// Data that went to the temporary file come back into memory; the file goes.
bool TakeBackFromFile(SESSION* s, char** data, uint32_t* size) {
  // Small documents never left memory, so just the temporary-file state is tidied and their buffer
  // is kept.
  if (!s->DataWrittenToFile) {
    VekWebP_DropTempFile(s);
    return true;
  }
  std::free(*data);
  // The read replaces both pointer and size, so after a success the callers need not know that a
  // file was involved.
  const bool ok = VekWebP_ReadWholeFile(s->pOutputFile, data, size);
  VekWebP_DropTempFile(s);
  s->DataWrittenToFile = false;
  return ok;
}

// Only clears fields and closes nothing. Call it right before a fetch, when no temporary file is
// pending, so that Gather starts in memory and FileError speaks of this fetch alone.
void ResetTempFields(SESSION* s) {
  s->pTmpFile = nullptr;
  s->pOutputFile = nullptr;
  s->FileError = false;
  s->DataWrittenToFile = false;
}

// Text in the gateway's code page to UTF-8 (the data are left as they are when the
// conversion fails).
void ToUtf8(CONFIG* cfg, SESSION* s, char** data, uint32_t* size) {
  char* out = nullptr;
  size_t out_size = 0;
  // Code page 0 means not configured and falls back to 819, which is ISO 8859-1. Empty data and a
  // gateway that already runs in UTF-8 need no conversion.
  const uint32_t cp = cfg->iCodepage != 0 ? static_cast<uint32_t>(cfg->iCodepage) : 819;
  if (*size == 0 || cp == kUtf8) return;
  if (Util_Convert(s, cp, kUtf8, *data, *size, &out, &out_size) == ARCICONV_OKAY) {
    std::free(*data);
    *data = out;
    *size = static_cast<uint32_t>(out_size);
  }
}

// The reverse of ToUtf8, with the same fallback and the same rule that a failed conversion leaves
// the data untouched. Used for text views without HTML.
void FromUtf8(CONFIG* cfg, SESSION* s, char** data, uint32_t* size) {
  char* out = nullptr;
  size_t out_size = 0;
  const uint32_t cp = cfg->iCodepage != 0 ? static_cast<uint32_t>(cfg->iCodepage) : 819;
  if (*size == 0 || cp == kUtf8) return;
  if (Util_Convert(s, kUtf8, cp, *data, *size, &out, &out_size) == ARCICONV_OKAY) {
    std::free(*data);
    *data = out;
    *size = static_cast<uint32_t>(out_size);
  }
}

// Replaces the data by their conversion; false (data unchanged) when it fails.
bool Recompress(char** data, uint32_t* size, char from, char to) {
  char* out = nullptr;
  uint32_t n = 0;
  // The old block is freed only after the conversion succeeded. Callers that act on the result
  // change their compression code only on true, so code and data stay in step.
  if (!CS_CompressData(*data, *size, from, to, &out, &n)) return false;
  std::free(*data);
  *data = out;
  *size = n;
  return true;
}

std::string UseApplet(CONFIG* cfg, CsvHit* hit) {
  char* ag = nullptr;
  char* ap = nullptr;
  CsvGetApplGroupAndApplNames(hit, &ag, &ap);
  // Sections are named after group and application: group "Bills" with application "Stmt" is
  // looked up as [Bills-Stmt].
  const std::string section =
      std::string(ag != nullptr ? ag : "") + "-" + (ap != nullptr ? ap : "");
  char def[64];
  ArcPROF_GetPrivateProfileString("default", "UseApplet", "TRUE", def, sizeof def,
                                  cfg->szAfp2HtmlConfig);
  char buf[64];
  // The value of [default] serves as fallback for the document's own section, and TRUE stands when
  // neither sets it.
  ArcPROF_GetPrivateProfileString(section.c_str(), "UseApplet", def, buf, sizeof buf,
                                  cfg->szAfp2HtmlConfig);
  return buf;
}

// The document id as a query item carries it: as it is, or (when URLs are encrypted)
// URL-escaped and coded, as the hit list codes it; the reader decodes and unescapes it.
std::string EncodedId(CONFIG* cfg, SESSION* s, const std::string& docid) {
  if (!s->bEncryptURL || cfg->pBase64 == nullptr) return docid;
  Text enc(cfg->pBase64->encode(Util_EscapeUrlComponent(docid).c_str()));
  return enc.has() ? enc.p : docid;
}

void AddDocIdToQuery(CONFIG* cfg, SESSION* s, const std::string& docid) {
  if (s->pQueryList == nullptr) return;
  // The page built next reads the id from the query list, where a document found by search has
  // none. The list is given heap copies, independent of `docid`.
  s->pQueryList->addToList(strdup("_d"), strdup(EncodedId(cfg, s, docid).c_str()));
}

std::string ViewValue(SESSION* s, const char* item) {
  Text v(Item(s, item));
  if (!v.has()) return {};
  // Returns one of these fixed words or nothing, so the segment URL repeats no other text from the
  // request.
  for (const char* w : {"ascii", "html", "native", "plugin", "applet", "pdf", "xenos"})
    if (std::strcmp(v.p, w) == 0) return w;
  return {};
}

std::string FolderForUrl(CONFIG* cfg, SESSION* s) {
  char* out = nullptr;
  size_t n = 0;
  const uint32_t cp = cfg->iCodepage != 0 ? static_cast<uint32_t>(cfg->iCodepage) : 819;
  std::string folder = s->szFolder;
  // Converted to UTF-8 before escaping, so the percent escapes stand for UTF-8 bytes. If that
  // fails, the name is escaped in the gateway's own code page.
  if (Util_Convert(s, cp, kUtf8, s->szFolder, std::strlen(s->szFolder), &out, &n) ==
      ARCICONV_OKAY) {
    folder.assign(out, n);
    std::free(out);
  }
  return Util_EscapeUrlComponent(folder);
}

// Builds a URL that ends in "_seg=", ready for a segment number. Script "/x", folder "Bills" and
// id "12" without further options give "/x?_f=Bills&_d=12&_a=g&_seg=".
std::string SegmentUrl(CONFIG* cfg, SESSION* s, char type, const std::string& docid) {
  std::string url = s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "";
  // The suffix belongs to the path and therefore has to be added before the question mark.
  if (s->bAddExtension && IsAfp(type)) {
    if ((s->iAfpViewOpt & VEKWEB_VIEW_PDF) != 0)
      url += "/.pdf";
    else if ((s->iAfpViewOpt & (VEKWEB_VIEW_NATIVE | VEKWEB_VIEW_PLUGIN)) != 0)
      url += "/.afp";
  }
  url += "?_f=" + FolderForUrl(cfg, s);
  if (s->pszHtmlTag != nullptr && s->pszHtmlTag[0] != '\0')
    url += "&_h=" + Util_EscapeUrlComponent(s->pszHtmlTag);
  if (IsAfp(type) || IsLine(type)) {
    const std::string v = ViewValue(s, IsAfp(type) ? "_afp" : "_line");
    if (!v.empty()) url += std::string(IsAfp(type) ? "&_afp=" : "&_line=") + v;
  }
  // Escaped again even when coded, because Base64 text can contain '+', '/' and '=', which have a
  // meaning of their own in a URL.
  url += "&_d=" + Util_EscapeUrlComponent(s->bEncryptURL ? EncodedId(cfg, s, docid) : docid);
  url += "&_a=g&";
  if (s->bDebugSpecified) url += "_debug=1&";
  url += "_seg=";
  return url;
}

// The header page is optional, but the <pre> always comes, to keep the text's line breaks and
// columns. HtmlTextFoot must close it under the same szHtmlPage condition.
void HtmlTextHead(CONFIG* cfg, SESSION* s) {
  if (s->szHtmlPage[0] != '\0') read_html_header(cfg, s);
  s->pOutDrv->addItemBySize("<pre>\n", 6);
}

void HtmlTextFoot(CONFIG* cfg, SESSION* s) {
  s->pOutDrv->addItemBySize("</pre>\n", 7);
  if (s->szHtmlPage[0] != '\0') read_html_footer(cfg, s);
}

// Archived text shown in a page is text, never markup.
void HtmlTextBody(SESSION* s, const char* data, uint32_t size) {
  // Passed with its length, so a zero byte in the archived text does not cut it short.
  const std::string text = Util_EscapeHtmlText(std::string_view(data, size));
  s->pOutDrv->addItemBySize(text.data(), text.size());
}

// A private copy of a resource group's data.
bool CopyOf(const RESOURCE_GROUP* rg, Buffer* res, char* comp) {
  // An empty group is a success with a null pointer; false means that memory ran out. The caller
  // must hold the resource mutex, as the group's data may otherwise be replaced during the copy.
  char* p = rg->ulSize > 0 ? static_cast<char*>(std::malloc(rg->ulSize)) : nullptr;
  if (rg->ulSize > 0 && p == nullptr) return false;
  if (p != nullptr) std::memcpy(p, rg->pData, rg->ulSize);
  res->take(p, rg->ulSize);
  *comp = rg->compType;
  return true;
}

// Hangs a copy of the resources on the document's resource group, replacing an older one.
void Attach(CsvDoc* doc, const Buffer& res, char comp) {
  if (doc->pResGrp == nullptr) return;
  // The new copy is completed before the old one is destroyed, so running out of memory leaves the
  // earlier resources attached.
  auto* rg = static_cast<RESOURCE_GROUP*>(std::calloc(1, sizeof(RESOURCE_GROUP)));
  if (rg == nullptr) return;
  rg->pData = res.n > 0 ? static_cast<char*>(std::malloc(res.n)) : nullptr;
  if (res.n > 0 && rg->pData == nullptr) {
    std::free(rg);
    return;
  }
  if (res.n > 0) std::memcpy(rg->pData, res.p, res.n);
  rg->ulSize = res.n;
  // The data are attached in the compression they arrived in; this code lets a later CopyOf tell
  // its caller whether they must be expanded.
  rg->compType = comp;
  CS_ResGrpDestructExit(doc->pResGrp);
  doc->pResGrp->pUserData = rg;
}

// Holds the resource mutex for a scope, so error returns release it too. A configuration without a
// mutex is accepted and simply not locked.
struct ResourceLock {
  CONFIG* cfg;
  bool held = false;
  explicit ResourceLock(CONFIG* c) : cfg(c) {
    if (cfg->resource_mutex != nullptr) ArcOS_WaitForMutex(cfg->resource_mutex);
    held = true;
  }
  // Can be called early; `held` then keeps the destructor from releasing the mutex a second time.
  void release() {
    if (held && cfg->resource_mutex != nullptr) ArcOS_ReleaseMutex(cfg->resource_mutex);
    held = false;
  }
  ~ResourceLock() { release(); }
  ResourceLock(const ResourceLock&) = delete;
  ResourceLock& operator=(const ResourceLock&) = delete;
};

// The resources from the cache file, else from the server. False after the error page.
bool LoadResources(CONFIG* cfg, SESSION* s, CsvHit* hit, const std::string& key, Buffer* res,
                   char* comp, bool* cached) {
  CsvDoc* doc = s->csv.pDoc;
  char* data = nullptr;
  uint32_t size = 0;
  char rc_comp = 0;
  // The cache is asked first, with null in the three document places, so just the resources are
  // read.
  CS_RestoreCacheFiles(cfg, s, key.c_str(), s->csv.pServer, hit, nullptr, nullptr, nullptr, &data,
                       &size, &rc_comp);
  if (data != nullptr) {
    // A cache hit bypasses CsvGetResGrp, so the group that Attach hangs its copy on is allocated
    // here.
    CsvAllocateResGrp(doc);
    res->take(data, size);
    *comp = rc_comp;
    *cached = true;
    return true;
  }
  CsvSetDataRetrievalOptions(s->csv.pServer, kKeepCompression, 1);
  ResourceAccumulator acc{nullptr, 0, false};
  // ResourceDataCallback casts pUserData to an accumulator, while the document callbacks expect a
  // SESSION in the same field. It is therefore set just around the call and cleared before `acc`
  // goes out of scope.
  s->csv.pFolder->pUserData = &acc;
  CsvRtn rtn = CsvGetResGrp(doc, ResourceDataCallback, nullptr);
  s->csv.pFolder->pUserData = nullptr;
  // Switched back before the result is examined, so the option does not linger after a failure.
  CsvSetDataRetrievalOptions(s->csv.pServer, kKeepCompression, 0);
  // The accumulator's flag is checked too: a transfer reported as OKAY can still have lost a chunk
  // to lack of memory, and then message 431 replaces the server's text.
  if (rtn.RC != CSV_RC_OKAY || acc.bFailed) {
    std::free(acc.pData);
    if (rtn.RC == CSV_RC_OKAY)
      CmGuiIssueMessage(cfg, s, 1, 431, 0, nullptr, 0);
    else
      DisplayMsg(cfg, s, &rtn);
    return false;
  }
  res->take(acc.pData, acc.ulSize);
  char r = 0, d = 0;
  CsvGetCompressionTypes(doc, &r, &d);
  *comp = r;
  *cached = false;
  return true;
}

// ---- The views of the converters. ----

void AppletInfo(CONFIG* cfg, SESSION* s) { Util_GetAppletInfo(cfg, s); }

int Afp2HtmlFrameset(CONFIG* cfg, SESSION* s) {
  return ArcWWWP_ShowAfp2HtmlFrameset(cfg, s) == 0 ? 0 : 1;
}

bool VekWebP_LineToText(CONFIG* cfg, SESSION* s, char** data, uint32_t* size) {
  char* text = nullptr;
  uint32_t n = 0;
  // Needs the open document of the session. On failure the original data remain in place and stay
  // owned by the session.
  if (Util_ConvertLineToAscii(cfg, s, s->csv.pDoc, *data != nullptr ? *data : "", *size, &text,
                              &n) != 0)
    return false;
  std::free(*data);
  *data = text;
  *size = n;
  return true;
}

bool VekWebP_RunEmail(CONFIG* cfg, SESSION* s, char**, uint32_t*, char** idx, uint32_t* n) {
  *idx = Util_RunVekemail(cfg, s, n);
  return *idx != nullptr;
}

// A setting of a converter's configuration file: the application's section (group name,
// "-", application name), else [default], else `def`.
std::string ConverterSetting(CsvHit* hit, const char* file, const char* key, const char* def) {
  char* ag = nullptr;
  char* ap = nullptr;
  CsvGetApplGroupAndApplNames(hit, &ag, &ap);
  const std::string section =
      std::string(ag != nullptr ? ag : "") + "-" + (ap != nullptr ? ap : "");
  char dflt[256];
  ArcPROF_GetPrivateProfileString("default", key, def, dflt, sizeof dflt, file);
  char buf[256];
  ArcPROF_GetPrivateProfileString(section.c_str(), key, dflt, buf, sizeof buf, file);
  return buf;
}

// With AllObjects set for a large object, the further segments follow the first one.
void AppendAllSegments(CONFIG* cfg, SESSION* s, CsvHit* hit, const char* file, char** data,
                       uint32_t* size) {
  // Just the exact text "0", which is also the default, turns this off; it also needs an open
  // document.
  if (ConverterSetting(hit, file, "AllObjects", "0") == "0" || s->csv.pDoc == nullptr) return;
  char* more = nullptr;
  uint32_t n = 0;
  if (!CS_GetSegmentsForDoc(cfg, s, s->csv.pDoc, &more, &n)) return;
  if (n > 0) {
    // The further segments are placed directly behind the first: 5000 bytes plus 12000 make one
    // block of 17000.
    char* grown = static_cast<char*>(std::realloc(*data, static_cast<size_t>(*size) + n));
    if (grown != nullptr) {
      std::memcpy(grown + *size, more, n);
      *data = grown;
      *size += n;
    }
  }
  std::free(more);
}

// The converters take the data over.
void LogConverter(CONFIG* cfg, const char* what, int rc) {
  // A converter's failure ends in the log and goes no further; the handlers do not turn it into a
  // return code.
  if (rc != 0 && cfg->bLog) log_message(cfg, "%s failed: %d", what, rc);
}

void VekWebP_Afp2Html(CONFIG* cfg, SESSION* s, CsvHit* hit, Buffer* res, char** data,
                      uint32_t* size, bool all_objects, int32_t segment, bool use_applet) {
  // Has to happen before the pointers below are taken, because appending may move the data block.
  if (all_objects) AppendAllSegments(cfg, s, hit, cfg->szAfp2HtmlConfig, data, size);
  // The session's fields are emptied before the call: the converter owns the block from here on,
  // and SessionData would otherwise free it a second time.
  char* d = *data;
  const uint32_t n = *size;
  *data = nullptr;
  *size = 0;
  LogConverter(cfg, "Util_ConvertAfp2Html",
               Util_ConvertAfp2Html(cfg, s, hit, res->p, res->n, d, n, segment, use_applet));
}
void VekWebP_Afp2Pdf(CONFIG* cfg, SESSION* s, CsvHit* hit, Buffer* res, char** data, uint32_t* size,
                     bool all_objects) {
  // Same hand-over as in VekWebP_Afp2Html; the AllObjects setting comes from the PDF converter's
  // own configuration file.
  if (all_objects) AppendAllSegments(cfg, s, hit, cfg->szAfp2PdfConfig, data, size);
  char* d = *data;
  const uint32_t n = *size;
  *data = nullptr;
  *size = 0;
  LogConverter(cfg, "Util_ConvertAfp2Pdf", Util_ConvertAfp2Pdf(cfg, s, hit, res->p, res->n, d, n));
}
void VekWebP_Xenos(CONFIG* cfg, SESSION* s, CsvHit* hit, Buffer* res, char** data, uint32_t* size,
                   bool all_objects) {
  if (all_objects) AppendAllSegments(cfg, s, hit, cfg->szXenosConfig, data, size);
  char* d = *data;
  const uint32_t n = *size;
  *data = nullptr;
  *size = 0;
  LogConverter(cfg, "Util_XenosConvert", Util_XenosConvert(cfg, s, hit, res->p, res->n, d, n));
}

}  // namespace

CsvBool DataCallback(CsvFolder* pFolder, char* pData, unsigned int Datalen) {
  // The session travels in the folder's pUserData, which the handlers set just before the open and
  // clear right after it. Without one there is nowhere to put the data, so 0 is returned.
  auto* s = pFolder != nullptr ? static_cast<SESSION*>(pFolder->pUserData) : nullptr;
  if (s == nullptr) return 0;
  return Gather(s, &s->pDocData, &s->DocDataSize, pData, Datalen);
}

// Collects into the segment fields instead of the document fields; otherwise it works like
// DataCallback, including the change to a temporary file.
CsvBool SegCallback(CsvFolder* pFolder, char* pData, unsigned int Datalen) {
  auto* s = pFolder != nullptr ? static_cast<SESSION*>(pFolder->pUserData) : nullptr;
  if (s == nullptr) return 0;
  return Gather(s, &s->pSegData, &s->SegDataSize, pData, Datalen);
}

// Accepts the data and drops them. VekWeb_getsegment uses it when it opens a document for its
// description and fetches a later segment separately.
CsvBool NoDataCallback(CsvFolder*, char*, unsigned int) { return 1; }

CsvBool ResourceDataCallback(CsvFolder* pFolder, char* pData, unsigned int Datalen) {
  auto* acc = pFolder != nullptr ? static_cast<ResourceAccumulator*>(pFolder->pUserData) : nullptr;
  if (acc == nullptr || Datalen == 0) return 1;
  // acc->pData changes only after a successful realloc, so on failure LoadResources can still free
  // what had been gathered.
  char* grown =
      static_cast<char*>(std::realloc(acc->pData, static_cast<size_t>(acc->ulSize) + Datalen));
  if (grown == nullptr) {
    // Resources with a hole are no resources: the transfer stops and the caller fails.
    acc->bFailed = true;
    return 0;
  }
  std::memcpy(grown + acc->ulSize, pData, Datalen);
  acc->pData = grown;
  acc->ulSize += Datalen;
  return 1;
}

int VekWeb_retrieve(CONFIG* cfg, SESSION* s) {
  // Declared first so that it is destroyed last, on every return below: the session's buffers stay
  // valid for the whole handler.
  SessionData owned(s);
  OutputDriver* out = s->pOutDrv;
  // Step 1: the request form.
  if (s->csv.pFolder == nullptr || s->csv.pServer == nullptr) {
    // Without an open folder there is nothing to retrieve from; the user is told so.
    CmGuiIssueMessage(cfg, s, 0, 504, 0, nullptr, 0);
    if (s->csv.pServer != nullptr) Drop(s);
    return 1;
  }
  Text applet(Item(s, "_applet"));
  const bool applet_form = applet.has() && std::strcmp(applet.p, "1") == 0;
  if (applet_form) {
    s->bNoHTML = true;
    s->bAscii = true;
    Text version(Item(s, "_version"));
    if (version.has()) s->iRequestAppletVersion = std::atoi(version.p);
  }
  {
    Text autofind(Item(s, "_autofind"));
    // Cleared even when the request has no such item, so the text of an earlier request in this
    // session is not reused.
    s->szAutofindString[0] = '\0';
    if (autofind.has()) {
      // Bounded by its field: a long text is cut, never written past the end.
      const std::string esc = Util_EscapeUrlComponent(autofind.p);
      std::snprintf(s->szAutofindString, sizeof s->szAutofindString, "%s", esc.c_str());
      // Cutting at the field size can leave "%" or "%2" at the end, and either is removed. A
      // complete "%20" has its '%' three places from the end and stays.
      const size_t len = std::strlen(s->szAutofindString);
      // An escape cut in half would be no escape.
      if (len >= 1 && s->szAutofindString[len - 1] == '%') s->szAutofindString[len - 1] = '\0';
      if (len >= 2 && s->szAutofindString[len - 2] == '%') s->szAutofindString[len - 2] = '\0';
    }
  }

  // Step 2: the hit.
  std::string docid;
  bool from_id = false;
  CsvHit* hit = RequestHit(cfg, s, &docid, &from_id);
  if (hit == nullptr) return 1;
  // Used for every cache call below; the full `docid` is kept for the URLs.
  const std::string key = KeyOf(docid.c_str());
  const char type = static_cast<char>(CsvGetDocTypeForHit(hit));

  // Step 3: pages that fetch the document themselves.
  if (!applet_form) {
    if (IsAfp(type) && (s->iAfpViewOpt & VEKWEB_VIEW_HTML) != 0) {
      // With any value other than TRUE the handler goes on, fetches the document itself and lets
      // the HTML converter answer in step 14.
      if (ArcOS_stricmp(UseApplet(cfg, hit).c_str(), "TRUE") == 0) {
        AddDocIdToQuery(cfg, s, docid);
        out->setCookies();
        return Afp2HtmlFrameset(cfg, s);
      }
    } else if (IsLine(type) && (s->iLineViewOpt & VEKWEB_VIEW_APPLET) != 0) {
      AddDocIdToQuery(cfg, s, docid);
      out->setCookies();
      return ArcWWW_ShowApplet(cfg, s, "XQLineDataViewer");
    }
  }

  // Step 4: the text view.
  TextViewRule(s, type);
  // Read only after TextViewRule, which may have changed the flag for this document type.
  const bool text_view = s->bAscii;

  // Step 5: the document cache.
  Buffer idx;  // e-mail index text
  bool restored = false;
  char res_comp = 0, doc_comp = 0;
  // A document already open in the session skips both the cache and the open in step 7.
  if (s->csv.pDoc == nullptr) {
    char* data = nullptr;
    uint32_t size = 0;
    CS_RestoreCacheFiles(cfg, s, key.c_str(), s->csv.pServer, hit, &data, &size, &doc_comp, nullptr,
                         nullptr, &res_comp);
    if (data != nullptr) {
      s->pDocData = data;
      s->DocDataSize = size;
      restored = true;
      if (type == 'E') {
        char* x = nullptr;
        uint32_t n = 0;
        if (CS_RestoreEmailIndexes(cfg, s, key.c_str(), &x, &n)) idx.take(x, n);
        // The HTML view of an e-mail needs its index text, so cached data without it count as not
        // restored; the text view can do without.
        if (idx.p == nullptr && !text_view) restored = false;
      }
      // Text views are cached in compression 'O', whatever the document's own type of compression
      // is.
      if (restored && text_view) doc_comp = 'O';
      if (restored &&
          !CS_RestoreCsvDocument(cfg, s, CsvIsHitForLargeObjectDoc(hit) != 0, key.c_str(), hit))
        restored = false;
      if (!restored) {
        // Data without their index or document description are of no use here. They are given up
        // so that step 7 fetches the document from the server as if nothing had been cached.
        std::free(s->pDocData);
        s->pDocData = nullptr;
        s->DocDataSize = 0;
      }
    }
  }

  // Step 6: permission.
  if (!CsvPermToViewHit(hit) || type == 'N') {
    // One byte more than the 512 passed as the limit, and emptied first so that the message has a
    // valid insert if no name is written.
    char name[513];
    name[0] = '\0';
    CsvGetDocNameForHit(s->csv.pServer, s->csv.pFolder, hit, name, 512);
    // Message 503 stands for missing permission, 505 for a hit of type 'N' that the user may
    // otherwise view.
    CmGuiIssueStrings(cfg, s, 0, CsvPermToViewHit(hit) ? 505 : 503, {name});
    return 1;
  }

  // Step 7: fetching.
  const bool large = CsvIsHitForLargeObjectDoc(hit) != 0;
  bool opened = false;
  if (s->csv.pDoc == nullptr) {
    // Stored compression is kept only when the data can pass through as they are. Large objects
    // and text views are compressed again in step 8, and restored data are not fetched at all.
    CsvSetDataRetrievalOptions(s->csv.pServer, kKeepCompression,
                               !(restored || large || text_view) ? 1 : 0);
    ResetTempFields(s);
    t_file_errno = 0;
    s->csv.pFolder->pUserData = s;
    // When the data came from the cache, the flag after the document pointer asks for the
    // description only, the same value OpenDescription passes.
    CsvRtn rtn = CsvOpenDoc(s->csv.pServer, s->csv.pFolder, hit, &s->csv.pDoc, restored ? 1 : 0,
                            text_view && IsAfp(type) ? 1 : 0, DataCallback, nullptr);
    // Taken at once, before the calls below can change errno.
    const int err = errno;
    s->csv.pFolder->pUserData = nullptr;
    if (rtn.RC == CSV_RC_OKAY || rtn.RC == CSV_RC_OKAY_WITH_MESSAGE) {
      if (!TakeBackFromFile(s, &s->pDocData, &s->DocDataSize)) {
        CmGuiIssueMessage(cfg, s, 1, 431, 0, nullptr, 0);
        CloseAndDrop(s);
        return 1;
      }
      opened = true;
    } else {
      // Turned off before the error page, so that it does not affect a later retrieval on the same
      // server handle.
      CsvSetDataRetrievalOptions(s->csv.pServer, kKeepCompression, 0);
      ReportFetchFailure(cfg, s, rtn, err);
      return 1;
    }
  }
  CsvDoc* doc = s->csv.pDoc;

  // Step 8: preparing the data.
  if (opened) {
    if (doc->LogView.Overstrike == 'F') doc->LogView.Overstrike = 'M';
    if (!restored) {
      // Matches the condition under which step 7 switched the option on.
      if (!large && !text_view) CsvSetDataRetrievalOptions(s->csv.pServer, kKeepCompression, 0);
      CsvGetCompressionTypes(doc, &res_comp, &doc_comp);
      if (text_view) doc_comp = 'O';
    }
    // Keeps ToUtf8 from running over line data, whose conversion to text has its own output
    // encoding.
    bool converted = false;
    if (text_view && IsLine(type) && !restored) {
      if (!VekWebP_LineToText(cfg, s, &s->pDocData, &s->DocDataSize)) {
        CmGuiIssueMessage(cfg, s, 1, 499, 0, nullptr, 0);
        CloseAndDrop(s);
        return 1;
      }
      converted = true;
    }
    // These data arrived expanded. Compressing them here brings them in line with doc_comp, which
    // is what the cache and the stream header will state.
    if (!restored && ((large && doc_comp != 'N' && doc_comp != 'D') || text_view)) {
      if (text_view && !converted) ToUtf8(cfg, s, &s->pDocData, &s->DocDataSize);
      Recompress(&s->pDocData, &s->DocDataSize, 'N', doc_comp);
    }
    if (type == 'E' && !restored) {
      // The index run needs plain data. They are expanded for it and compressed again below, so
      // that doc_comp describes them once more.
      Recompress(&s->pDocData, &s->DocDataSize, doc_comp, 'N');
      if (!text_view) {
        char* x = nullptr;
        uint32_t n = 0;
        if (!VekWebP_RunEmail(cfg, s, &s->pDocData, &s->DocDataSize, &x, &n)) {
          const std::string e = std::to_string(errno);
          CmGuiIssueStrings(cfg, s, 0, 546, {"/opt/varnel/www/vekemail", e.c_str()});
          CloseAndDrop(s);
          return 1;
        }
        idx.take(x, n);
      }
      Recompress(&s->pDocData, &s->DocDataSize, 'N', doc_comp);
    }
  }

  // Step 9: content type and the viewer stream.
  Text ext(Item(s, "_ext"));
  std::string mime = "text/plain";
  bool stream = false;
  const std::string text_mime = s->bNoHTML ? "text/plain" : "text/html";
  const int32_t afp = s->iAfpViewOpt, line = s->iLineViewOpt;
  switch (doc->Type) {
    case 'A':
    case 'C':
      // Text view and HTML come first, in line with the choice of converter in step 14; a request
      // without any of these options ends in the viewer stream.
      if (text_view || (afp & VEKWEB_VIEW_HTML) != 0)
        mime = text_mime;
      else if ((afp & VEKWEB_VIEW_NATIVE) != 0)
        mime = Mime(cfg, "AFP", "application/afp");
      else if ((afp & VEKWEB_VIEW_PDF) != 0)
        mime = Mime(cfg, "PDF", "application/pdf");
      else if ((afp & VEKWEB_VIEW_XENOS) != 0)
        mime = "application/unknown";
      else {
        mime = "application/afp";
        stream = true;
      }
      break;
    case 'L':
    case 'S':
      mime = LineDataMime(cfg, line, text_view, text_mime, &stream);
      break;
    case 'E':
      // The text view comes before _ext, which marks the request for a single attachment and picks
      // the type from its extension, as "pdf" does through the key PDF.
      if (text_view)
        mime = text_mime;
      else if (ext.has())
        mime = Mime(cfg, UpperExt(ext.p).c_str(), "application/unknown");
      else
        mime = Mime(cfg, "EMAIL", "text/html");
      break;
    case 'M':
      if ((s->iMetaViewOpt & VEKWEB_VIEW_NATIVE) != 0)
        mime = Mime(cfg, "META", "application/unknown");
      else if ((afp & VEKWEB_VIEW_PDF) != 0)
        mime = Mime(cfg, "PDF", "application/pdf");
      else
        mime = "application/unknown";
      break;
    case 'O':
      mime = ext.has() ? Mime(cfg, UpperExt(ext.p).c_str(), "application/unknown")
                       : Mime(cfg, "XQDOC", "text/html");
      break;
    case 'P':
      mime = Mime(cfg, "PDF", "application/pdf");
      break;
    case 'B':
    case 'F':
    case 'G':
    case 'Q':
    case 'T':
    case 'X': {
      char* image_ext = nullptr;
      char* image_mime = nullptr;
      // If the lookup fails, the type stays text/plain. Both strings are released either way, and
      // freeing a null pointer does nothing.
      if (Util_GetImageExtAndMimeType(cfg, s, static_cast<char>(doc->Type), &image_ext,
                                      &image_mime) == 0)
        mime = image_mime;
      std::free(image_ext);
      std::free(image_mime);
      break;
    }
    case 'U': {
      // The extension is taken from the document itself, not from the request; Text frees it at
      // the end of the block.
      Text e(CsvGetExtensionForDoc(doc));
      mime = Mime(cfg, UpperExt(e.p).c_str(), "application/unknown");
      break;
    }
    default:
      break;
  }

  // Step 10: resources.
  Buffer res;
  bool res_cached = false;
  // Text views of AFP need no fonts or overlays, so they skip the resources even if the document
  // has a group.
  if ((doc->Type == 'M' || (IsAfp(static_cast<char>(doc->Type)) && !text_view)) &&
      doc->RequiresResGrp) {
    // Held during the load as well, so that a second thread waits and then finds the attached copy
    // instead of loading the same resources again.
    ResourceLock lock(cfg);
    if (doc->pResGrp != nullptr && doc->pResGrp->pUserData != nullptr) {
      // The copy is taken before the mutex goes: a segment request of another thread may
      // replace (and free) the attached copy as soon as it is released.
      const bool copied =
          CopyOf(static_cast<const RESOURCE_GROUP*>(doc->pResGrp->pUserData), &res, &res_comp);
      lock.release();
      if (!copied) {
        CmGuiIssueMessage(cfg, s, 1, 431, 0, nullptr, 0);
        CloseAndDrop(s);
        return 1;
      }
      // Tells step 12 that the resources need not be written to the cache again.
      res_cached = true;
    } else {
      if (!LoadResources(cfg, s, hit, key, &res, &res_comp, &res_cached)) {
        CloseAndDrop(s);
        return 1;
      }
      // Done while the mutex is still held, because it frees and replaces what other threads may
      // be copying.
      Attach(doc, res, res_comp);
    }
  }

  // Step 11: the viewer stream headers.
  std::string stream_head;
  if (stream) {
    const bool segmented = doc->NumSegments > 1;
    // Adds the permissions to the base: print alone gives 2101, copy alone 2102, both 2103.
    uint32_t version = kDataVersion;
    if (CsvPermToPrintDoc(doc)) version += 1;
    if (CsvPermToCopyFromDoc(doc)) version += 2;
    Buffer toc;
    char toc_comp = 0;
    if (segmented) {
      // The viewer asks for the further parts with this URL, which leads back to VekWeb_getsegment
      // with _seg set.
      const std::string url = SegmentUrl(cfg, s, static_cast<char>(doc->Type), docid);
      uint32_t n = 0;
      char* table = CsvBuildIndexTable(doc, url.c_str(), nullptr, &n);
      toc.take(table, n);
      ArcCompressType req = 'N', resp = 'N';
      ArcCOMP_CompType('N', &req, &resp, toc.n);
      toc_comp = req;
      // If the table cannot be compressed it goes out plain and the header says 'N', so that code
      // and bytes agree.
      if (toc_comp != 'N' && toc_comp != 'D' && !Recompress(&toc.p, &toc.n, 'N', toc_comp))
        toc_comp = 'N';
    }
    stream_head = DataHeader(version, segmented ? 0 : -1);
    // Comes after the table was compressed, since toc.n must be the length sent. The parts follow
    // in a fixed order: data header, first-segment header, line-data header, table, then resources
    // and document.
    stream_head += FirstSegmentHeader(toc_comp, res_comp, doc_comp, toc.n, res.n, doc);
    if (IsLine(static_cast<char>(doc->Type))) stream_head += LineDataHeader(doc);
    if (toc.p != nullptr) stream_head.append(toc.p, toc.n);
  }

  // Step 12: caches.
  if (opened || restored) {
    // Parts that came from the cache are passed as null with size 0, so just the newly fetched
    // ones are handed over for saving. This must precede step 13, which expands the buffers.
    CS_SaveCacheFiles(cfg, s, key.c_str(), hit, restored ? nullptr : s->pDocData,
                      restored ? 0 : s->DocDataSize, res_cached ? nullptr : res.p,
                      res_cached ? 0 : res.n);
    if (!restored) {
      if (doc->Type == 'E') CS_SaveEmailIndexes(cfg, s, key.c_str(), idx.p, idx.n);
      CS_SaveCsvDocument(cfg, s, large, key.c_str());
    }
  }

  // Step 13: expanding outside the viewer stream.
  const char dtype = static_cast<char>(doc->Type);
  const bool to_xenos = ToXenos(s, dtype);
  if (!stream) {
    // Outside the viewer stream nothing in the response announces a compression, so the data are
    // expanded. The applet form keeps them compressed, except where a converter has to read them.
    if ((doc_comp != 'N' && doc_comp != 'D' && !applet_form) ||
        (applet_form && ((IsLine(dtype) && (line & VEKWEB_VIEW_XENOS) != 0) ||
                         (IsAfp(dtype) && (afp & (VEKWEB_VIEW_HTML | VEKWEB_VIEW_PDF |
                                                  VEKWEB_VIEW_XENOS)) != 0)))) {
      if (doc_comp != 'N' && doc_comp != 'D' &&
          Recompress(&s->pDocData, &s->DocDataSize, doc_comp, 'N'))
        doc_comp = 'N';
      // The text was held as UTF-8; output without HTML wants the gateway's code page again, while
      // the HTML page stays in UTF-8.
      if (text_view && s->bNoHTML) FromUtf8(cfg, s, &s->pDocData, &s->DocDataSize);
    }
    if (res_comp != 'N' && res_comp != 'D' && res.p != nullptr &&
        Recompress(&res.p, &res.n, res_comp, 'N'))
      res_comp = 'N';
  }

  // Step 14: the response.
  out->setContentType(s->bNoHTML && !s->bExtNoHTML ? "text/plain" : mime.c_str());
  out->setCookies();
  const bool html_text = !s->bNoHTML && text_view;
  if (s->bNoHTML) {
    NoHtmlBegin(cfg, s);
    if (applet_form) AppletInfo(cfg, s);
  } else if (html_text) {
    // The text is UTF-8 already: the body passes unconverted.
    out->setInputCP(kUtf8);
    HtmlTextHead(cfg, s);
  }
  if (stream) out->addData(stream_head.data(), stream_head.size());

  // Fetched only now, because the steps above may have replaced the buffer. The converters further
  // down take the buffer over, so these two are not used after such a call.
  const char* data = s->pDocData != nullptr ? s->pDocData : "";
  const uint32_t size = s->DocDataSize;
  auto raw = [&]() {
    if (res.p != nullptr) out->addData(res.p, res.n);
    // Announces the number of bytes that follow, as stored after step 13.
    if (applet_form) out->addFormatData("DATA=%d", static_cast<int>(size));
    out->addData(data, size);
  };
  // The applet form gets just the first part of a large object; otherwise the converters may
  // append the rest, subject to their AllObjects setting.
  const bool all = large && !applet_form;
  if (IsAfp(dtype) && (afp & VEKWEB_VIEW_HTML) != 0 && !text_view) {
    const bool use_applet = ArcOS_stricmp(UseApplet(cfg, hit).c_str(), "TRUE") == 0;
    VekWebP_Afp2Html(cfg, s, hit, &res, &s->pDocData, &s->DocDataSize, all, 0, use_applet);
  } else if (IsAfp(dtype) && (afp & VEKWEB_VIEW_PDF) != 0 && !text_view) {
    VekWebP_Afp2Pdf(cfg, s, hit, &res, &s->pDocData, &s->DocDataSize, all);
  } else if (to_xenos && !text_view && !stream) {
    VekWebP_Xenos(cfg, s, hit, &res, &s->pDocData, &s->DocDataSize, all);
  } else if (dtype == 'E' && !text_view) {
    if (ext.has()) {
      // Offset and length of the attachment within the e-mail, in decimal; a missing item counts
      // as 0.
      Text eoff(Item(s, "_eoff")), elen(Item(s, "_elen"));
      Util_GetEmailAttachment(
          cfg, s, eoff.has() ? static_cast<uint32_t>(std::strtoul(eoff.p, nullptr, 10)) : 0,
          elen.has() ? static_cast<uint32_t>(std::strtoul(elen.p, nullptr, 10)) : 0);
    } else {
      LogConverter(cfg, "Util_ConvertEmail2Html",
                   Util_ConvertEmail2Html(cfg, s, s->csv.pServer, s->csv.pFolder, hit,
                                          idx.p != nullptr ? idx.p : "", data, size));
    }
  } else if (dtype == 'O' && !ext.has()) {
    // The array has room for the 11 characters passed as the limit and the closing zero.
    char title[12] = "";
    CsvGetDocNameForHit(s->csv.pServer, s->csv.pFolder, hit, title, 11);
    LogConverter(
        cfg, "Util_ConvertXQDoc2Html",
        Util_ConvertXQDoc2Html(cfg, s, s->csv.pServer, s->csv.pFolder, hit, title, data, size));
  } else if (html_text) {
    HtmlTextBody(s, data, size);
  } else {
    raw();
  }
  if (html_text) HtmlTextFoot(cfg, s);
  // Set to 0 for ordinary documents, so the counts of a large object shown earlier in the session
  // do not remain.
  s->iLoNumSegments = large ? doc->NumSegments : 0;
  s->iLoNumPagesInSegment = large ? doc->NumPagesInSegment : 0;
  s->iLoNumPagesInLastSegment = large ? doc->NumPagesInLastSegment : 0;
  return 0;
}

int VekWeb_getsegment(CONFIG* cfg, SESSION* s) {
  // Frees pSegData as well as pDocData on every return, so neither may be left pointing at a block
  // owned elsewhere.
  SessionData owned(s);
  OutputDriver* out = s->pOutDrv;
  Text applet(Item(s, "_applet"));
  const bool applet_form = applet.has() && std::strcmp(applet.p, "1") == 0;
  if (applet_form) {
    s->bNoHTML = true;
    s->bAscii = true;
  }
  Text seg_text(Item(s, "_seg", "_segment"));
  if (!seg_text.has()) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_segment"});
    return 1;
  }
  const CsvNum seg = std::atoi(seg_text.p);
  if (s->csv.pFolder == nullptr || s->csv.pServer == nullptr) {
    CmGuiIssueMessage(cfg, s, 0, 504, 0, nullptr, 0);
    if (s->csv.pServer != nullptr) Drop(s);
    return 1;
  }

  // The hit and the segment's cache key.
  std::string docid;
  bool from_id = false;
  CsvHit* hit = RequestHit(cfg, s, &docid, &from_id);
  if (hit == nullptr) return 1;
  std::string key = KeyOf(docid.c_str());
  // The description and the resources belong to the whole document and stay under this key; only
  // the segment's data use the longer one.
  const std::string doc_key = key;
  // Id "123" with _seg=3 gives "123_3". Segment 0 of a request with an id keeps "123", the key
  // under which VekWeb_retrieve stores the first part.
  if (!from_id || seg != 0) key += "_" + std::string(from_id ? seg_text.p : std::to_string(seg));
  const char type = static_cast<char>(CsvGetDocTypeForHit(hit));
  char res_comp = 0, doc_comp = 0;
  CsvGetCompressionTypesForHit(s->csv.pServer, hit, &res_comp, &doc_comp);
  TextViewRule(s, type);
  const bool text_view = s->bAscii;
  const bool large = CsvIsHitForLargeObjectDoc(hit) != 0;
  bool restored = false;
  if (from_id && s->csv.pDoc == nullptr) {
    char* data = nullptr;
    uint32_t size = 0;
    char c = 0;
    CS_RestoreCacheFiles(cfg, s, key.c_str(), s->csv.pServer, hit, &data, &size, &c, nullptr,
                         nullptr, nullptr);
    if (data != nullptr) {
      s->pSegData = data;
      s->SegDataSize = size;
      restored = true;
      if (text_view) doc_comp = 'O';
    }
    // Tried even when no segment data were found: a restored description spares the open for a
    // later segment. If it fails, data found in the cache are given up and fetched anew.
    if (!CS_RestoreCsvDocument(cfg, s, large, doc_key.c_str(), hit) && restored) {
      std::free(s->pSegData);
      s->pSegData = nullptr;
      s->SegDataSize = 0;
      restored = false;
    }
  }

  // Opening.
  if (s->csv.pDoc == nullptr || (seg == 0 && !restored)) {
    if (s->csv.pDoc != nullptr) {
      // Segment 0 arrives with the open itself, so a document that is already open has to be
      // closed and opened again to get it.
      CsvCloseDoc(s->csv.pDoc);
      s->csv.pDoc = nullptr;
    }
    ResetTempFields(s);
    t_file_errno = 0;
    s->csv.pFolder->pUserData = s;
    // The data are collected for segment 0 alone; for a later one the open just supplies the
    // description and CsvGetDocSegment fetches the data.
    CsvRtn rtn = CsvOpenDoc(s->csv.pServer, s->csv.pFolder, hit, &s->csv.pDoc, 0,
                            text_view && IsAfp(type) ? 1 : 0,
                            seg == 0 ? DataCallback : NoDataCallback, nullptr);
    const int err = errno;
    s->csv.pFolder->pUserData = nullptr;
    if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_OKAY_WITH_MESSAGE) {
      s->csv.pDoc = nullptr;
      ReportFetchFailure(cfg, s, rtn, err);
      return 1;
    }
    if (seg == 0 && !TakeBackFromFile(s, &s->pDocData, &s->DocDataSize)) {
      CmGuiIssueMessage(cfg, s, 1, 431, 0, nullptr, 0);
      CloseAndDrop(s);
      return 1;
    }
    // Repeats the clean-up for the case of a later segment, which does not go through
    // TakeBackFromFile here.
    VekWebP_DropTempFile(s);
  }
  CsvDoc* doc = s->csv.pDoc;
  if (doc->LogView.Overstrike == 'F') doc->LogView.Overstrike = 'M';
  const char dtype = static_cast<char>(doc->Type);
  if (seg == 0 && !restored) {
    char r = 0;
    CsvGetCompressionTypes(doc, &r, &doc_comp);
    if (text_view) doc_comp = 'O';
    if (doc_comp == 'N' || doc_comp == 'D') {
      // The block moves from one field to the other, and clearing the old field leaves it with a
      // single owner.
      s->pSegData = s->pDocData;
      s->SegDataSize = s->DocDataSize;
      s->pDocData = nullptr;
      s->DocDataSize = 0;
    } else {
      char* outp = nullptr;
      uint32_t n = 0;
      // If compression fails, pSegData stays null and the fetch further down gets the segment
      // instead.
      if (CS_CompressData(s->pDocData, s->DocDataSize, 'N', doc_comp, &outp, &n)) {
        s->pSegData = outp;
        s->SegDataSize = n;
      }
    }
  }

  // Content type and the viewer stream.
  const int32_t afp = s->iAfpViewOpt, line = s->iLineViewOpt;
  const std::string text_mime = s->bNoHTML ? "text/plain" : "text/html";
  std::string mime;
  bool stream = false;
  // For types outside these two families `mime` stays empty, and the response then sets no content
  // type of its own.
  if (IsAfp(dtype)) {
    if (text_view || (afp & VEKWEB_VIEW_HTML) != 0)
      mime = text_mime;
    else if ((afp & VEKWEB_VIEW_NATIVE) != 0)
      mime = Mime(cfg, "AFP", "application/afp");
    else if ((afp & VEKWEB_VIEW_PDF) != 0)
      mime = Mime(cfg, "PDF", "application/pdf");
    else {
      mime = "application/afp";
      stream = true;
    }
  } else if (IsLine(dtype)) {
    mime = LineDataMime(cfg, line, text_view, text_mime, &stream);
  }

  if (doc->NumSegments <= 1) {
    CsvCloseDoc(doc);
    // Closed and cleared by hand, because CloseAndDrop does nothing in the extended no-HTML mode
    // and must not close the document twice in the others.
    s->csv.pDoc = nullptr;
    CmGuiIssueMessage(cfg, s, 1, 492, 0, nullptr, 0);
    CloseAndDrop(s);
    return 1;
  }
  // The segment number is the key by which the viewer can match the answer to its request.
  const std::string head = DataHeader(kDataVersion, seg);

  // Fetching.
  const bool to_xenos = ToXenos(s, dtype);
  // Already filled when the cache or the open for segment 0 delivered the data.
  if (s->pSegData == nullptr) {
    const CsvDataOption option = text_view ? kAsText : kKeepCompression;
    // The PDF and Xenos converters need expanded data, so for them the option is left alone and
    // the segment comes uncompressed.
    const bool set = !(option == kKeepCompression &&
                       (to_xenos || (IsAfp(dtype) && (afp & VEKWEB_VIEW_PDF) != 0)));
    if (set) CsvSetDataRetrievalOptions(s->csv.pServer, option, 1);
    ResetTempFields(s);
    t_file_errno = 0;
    s->csv.pFolder->pUserData = s;
    CsvRtn rtn = CsvGetDocSegment(doc, seg, SegCallback, nullptr);
    const int err = errno;
    s->csv.pFolder->pUserData = nullptr;
    // Undone before the result is looked at, and just when it was set above.
    if (set) CsvSetDataRetrievalOptions(s->csv.pServer, option, 0);
    if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_OKAY_WITH_MESSAGE) {
      ReportFetchFailure(cfg, s, rtn, err);
      return 1;
    }
    if (s->FileError || !TakeBackFromFile(s, &s->pSegData, &s->SegDataSize)) {
      CsvRtn none{};
      ReportFetchFailure(cfg, s, none, err);
      return 1;
    }
    if (!set || option == kAsText) {
      // The segment arrived expanded.
      doc_comp = 'N';
    } else {
      char r = 0;
      CsvGetCompressionTypes(doc, &r, &doc_comp);
    }
    if (text_view) {
      // Line data are turned into text by their own conversion; other types just change from the
      // gateway's code page to UTF-8.
      if (IsLine(dtype)) {
        if (!VekWebP_LineToText(cfg, s, &s->pSegData, &s->SegDataSize)) {
          CmGuiIssueMessage(cfg, s, 1, 499, 0, nullptr, 0);
          CloseAndDrop(s);
          return 1;
        }
      } else {
        ToUtf8(cfg, s, &s->pSegData, &s->SegDataSize);
      }
      // Brings the text into the form in which text views are cached, so that a later hit may be
      // labelled 'O' without a look at the data.
      if (!Recompress(&s->pSegData, &s->SegDataSize, 'N', 'O')) {
        CmGuiIssueMessage(cfg, s, 1, 499, 0, nullptr, 0);
        CloseAndDrop(s);
        return 1;
      }
      doc_comp = 'O';
    }
  }

  // Cache.
  CS_SaveCacheFiles(cfg, s, key.c_str(), hit, restored ? nullptr : s->pSegData,
                    restored ? 0 : s->SegDataSize, nullptr, 0);
  if (!restored) CS_SaveCsvDocument(cfg, s, large, doc_key.c_str());

  // Expanding outside the viewer stream.
  const bool afp_conv = IsAfp(dtype) && (afp & (VEKWEB_VIEW_HTML | VEKWEB_VIEW_PDF)) != 0;
  // As in VekWeb_retrieve, the stream keeps its compression. The HTML and PDF converters need
  // plain data even in the applet form.
  if (!stream && ((doc_comp != 'N' && doc_comp != 'D' && !applet_form) || afp_conv)) {
    if (doc_comp != 'N' && doc_comp != 'D' &&
        Recompress(&s->pSegData, &s->SegDataSize, doc_comp, 'N'))
      doc_comp = 'N';
    if (text_view && s->bNoHTML) FromUtf8(cfg, s, &s->pSegData, &s->SegDataSize);
  }

  // Response.
  if (s->bNoHTML)
    out->setContentType("text/plain");
  else if (!mime.empty())
    out->setContentType(mime.c_str());
  out->setCookies();
  const bool html_text = !s->bNoHTML && text_view;
  // Read after the last step that can replace the buffer and before a converter takes it over.
  const char* data = s->pSegData != nullptr ? s->pSegData : "";
  const uint32_t size = s->SegDataSize;
  if (s->bNoHTML) {
    NoHtmlBegin(cfg, s);
    if (applet_form && IsLine(dtype)) out->addHTMLHeader("DATA=%d\n", static_cast<int>(size));
  } else if (html_text) {
    out->setInputCP(kUtf8);
    HtmlTextHead(cfg, s);
  }
  // The header goes out ahead of the segment's bytes; there is no first-segment header here, as
  // the viewer got that with the first part.
  if (stream) out->addData(head.data(), head.size());

  Buffer res;
  // Resources are needed by the converters alone; the viewer stream received them with its first
  // part.
  if (afp_conv || to_xenos) {
    ResourceLock lock(cfg);
    if (doc->RequiresResGrp) {
      bool cached = false;
      // Looked up under the document's key, so all segments share one cached copy.
      if (!LoadResources(cfg, s, hit, doc_key, &res, &res_comp, &cached)) {
        CloseAndDrop(s);
        return 1;
      }
      Attach(doc, res, res_comp);
    } else if (doc->pResGrp != nullptr && doc->pResGrp->pUserData != nullptr) {
      CopyOf(static_cast<const RESOURCE_GROUP*>(doc->pResGrp->pUserData), &res, &res_comp);
    }
    // Released before the expansion, which works on a private copy and need not keep other threads
    // waiting.
    lock.release();
    if (res_comp != 'N' && res_comp != 'D' && res.p != nullptr &&
        Recompress(&res.p, &res.n, res_comp, 'N'))
      res_comp = 'N';
  }
  if (IsAfp(dtype) && (afp & VEKWEB_VIEW_HTML) != 0 && !text_view) {
    const bool use_applet = ArcOS_stricmp(UseApplet(cfg, hit).c_str(), "TRUE") == 0;
    // AllObjects is not applied here, because the request is for one segment; its number goes to
    // the converter, where VekWeb_retrieve passes 0.
    VekWebP_Afp2Html(cfg, s, hit, &res, &s->pSegData, &s->SegDataSize, false, seg, use_applet);
  } else if (IsAfp(dtype) && (afp & VEKWEB_VIEW_PDF) != 0 && !text_view) {
    VekWebP_Afp2Pdf(cfg, s, hit, &res, &s->pSegData, &s->SegDataSize, false);
  } else if (to_xenos && !text_view) {
    VekWebP_Xenos(cfg, s, hit, &res, &s->pSegData, &s->SegDataSize, false);
  } else if (html_text) {
    HtmlTextBody(s, data, size);
  } else {
    out->addData(data, size);
  }
  if (html_text) HtmlTextFoot(cfg, s);
  return 0;
}
