// The outside converters of the gateway: AFP to HTML (whole documents, or page by page for
// the viewer applet "XQAfp2Html"), AFP to PDF, and the Xenos program (AFP, line data and
// Metacode to PDF, HTML, XML or AFP). The converters are not part of this system: each is
// either a loadable library found through its one exported symbol or a program run through
// VekWeb_CallExe. Every file a conversion needs lives in a private directory of its own in
// CONFIG.szTempDir and is gone when the function returns.
// Thread-safe for distinct sessions: each conversion works on its own files, and a library
// is loaded and unloaded for each conversion.
#ifndef VEK_WWW_VEKWEB_AFP_H_
#define VEK_WWW_VEKWEB_AFP_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vekcmsrv.h"

struct CONFIG;
struct SESSION;

// Converts the AFP document `pDocData` (malloc'd; taken over and freed before the function
// returns, on every road) with its resources `pResData` (borrowed; may be null) into HTML.
// With `bUseApplet` the output is the viewer's data stream, page by page: "XQA2HP_<n>=<len>"
// entries (the page's HTML, zlib-compressed when that works) and image entries, where n
// counts in the whole document from `segment` times the open document's pages per segment;
// the caller sets the content type. Without it, the content type "text/html" and the
// document's HTML. Settings come from CONFIG's afp2html section and the converter's ini
// file (the hit's application section, then "default").
// Returns 0 (also when the converter produced nothing), 1 for a failure (a missing library
// or entry point also writes message 424 naming "afp2web_shr"), or the program's result.
int Util_ConvertAfp2Html(CONFIG* cfg, SESSION* session, CsvHit* hit, const char* pResData,
                         uint32_t ResSize, char* pDocData, uint32_t DocSize, int32_t segment,
                         bool bUseApplet);

// The two-frame page hosting the AFP-to-HTML viewer for the document id of the query item
// "_d" (or "_docid"). Returns 0, or 1 after the message page for a missing id (508).
int ArcWWWP_ShowAfp2HtmlFrameset(CONFIG* cfg, SESSION* session);

// Converts the AFP document (taken over as above) into PDF: content type "application/pdf"
// and the PDF bytes. Returns 0 (also when nothing came back), 1 for a failure (a missing
// library or entry point also writes message 424 naming "afp2pdf_shr"), or the program's
// non-zero result.
int Util_ConvertAfp2Pdf(CONFIG* cfg, SESSION* session, CsvHit* hit, const char* pResData,
                        uint32_t ResSize, char* pDocData, uint32_t DocSize);

// Converts the document (taken over as above) through the Xenos program "js" in
// CONFIG.szXenosDir, driven by the ParmFile and ScriptFile settings; the output goes into the
// response with the content type OutputType asks for. Returns 0; 1 when a file could not be
// named, created or read (message 169); the program's result when it failed: below 0,
// above WarningLevel, or ended by a signal (message 546).
int Util_XenosConvert(CONFIG* cfg, SESSION* session, CsvHit* hit, const char* pResData,
                      uint32_t ResSize, char* pDocData, uint32_t DocSize);

// The resource file of a Metacode document: data shorter than 2 bytes or starting with two
// zero bytes unchanged; otherwise the payloads of the records (a 2-byte big-endian length,
// then that many bytes) one after another. A record cut short by the end of the data gives
// what is there of it; nothing is read past `size`. Thread-safe.
std::string Util_StripMetacodeResources(const uint8_t* data, size_t size);

#endif  // VEK_WWW_VEKWEB_AFP_H_
