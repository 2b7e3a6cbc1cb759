// AFP to HTML: the document and its resources handed to the outside converter, either the
// library "afp2web_shr" or the program "afp2web", and the converter's HTML put into the
// response, page by page for the viewer applet or as one page; and the frameset that hosts
// the viewer.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "arcos.h"
#include "vekweb.h"
#include "vekweb_afp.h"
#include "vekweb_afpopts.h"
#include "vekweb_cache.h"
#include "vekweb_convwork.h"
#include "vekweb_escape.h"
#include "vekweb_exec.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"

namespace {

using vek::www::HeapText;
using vek::www::InDir;
using vek::www::Library;

// Anything but the word TRUE, in whatever case, counts as false, an empty value or "1" included.
bool IsTrue(const std::string& v) { return ArcOS_stricmp(v.c_str(), "TRUE") == 0; }

// Text that does not fit is cut to size - 1 characters and still ends in a NUL, so `size` must be
// the full size of the array behind `dest`.
void Copy(char* dest, size_t size, const std::string& text) {
  std::snprintf(dest, size, "%s", text.c_str());
}

// The settings of one conversion, read from the converter's ini file.
struct Settings {
  // Kept as text because both roads pass it on unparsed. The program road uses only this and the
  // rotation; the other settings reach the converter through the library's option record.
  std::string scale;
  bool create_gif = true;
  bool shade = false;
  bool suppress_fonts = false;
  std::string font_map;
  std::string image_map;
  int rotation = 0;
};

// The rotation is the one setting that comes from the session and not from the ini file.
Settings ReadSettings(CONFIG* cfg, SESSION* s, CsvHit* hit) {
  const char* ini = cfg->szAfp2HtmlConfig;
  Settings set;
  set.scale = Util_GetConverterValue(ini, hit, "ScaleFactor", "1.0", 9);
  set.create_gif = IsTrue(Util_GetConverterValue(ini, hit, "CreateGIF", "TRUE"));
  set.shade = IsTrue(Util_GetConverterValue(ini, hit, "ShadeFlag", "FALSE"));
  set.suppress_fonts = IsTrue(Util_GetConverterValue(ini, hit, "SuppressFonts", "FALSE"));
  // The font map is looked up only when fonts are suppressed; otherwise it stays empty, and an
  // empty name is what the library's options then carry.
  if (set.suppress_fonts) set.font_map = Util_GetConverterValue(ini, hit, "FontMapFile", "");
  set.image_map = Util_GetConverterValue(ini, hit, "ImageMapFile", "");
  set.rotation = Util_ConverterRotation(s);
  return set;
}

// The shade colour of the logical view's image colour letter; 'N' switches images and
// shading off.
void ApplyShadeColour(SESSION* s, A2WCvtOpts* opts) {
  // Without a document the letter is NUL, which falls to the default case and leaves the shade
  // colour empty.
  const char letter = s->csv.pDoc != nullptr ? s->csv.pDoc->LogView.ImageColor : '\0';
  const char* colour = "";
  switch (letter) {
    case 'C':
      colour = "cyan";
      break;
    case 'G':
      colour = "green";
      break;
    case 'L':
      colour = "blue";
      break;
    case 'M':
      colour = "maroon";
      break;
    case 'R':
      colour = "red";
      break;
    case 'W':
      colour = "white";
      break;
    case 'Y':
      colour = "yellow";
      break;
    case 'N':
      opts->fCreateGIF = 0;
      opts->fShadeFlag = 0;
      opts->szImageMapFile[0] = '\0';
      break;
    default:
      break;
  }
  Copy(opts->szDefShadeColor, sizeof opts->szDefShadeColor, colour);
}

// Without a document the answer is 0, so the callers' page offset becomes 0 and numbering starts
// at page 1 whatever the segment.
int32_t PagesPerSegment(const SESSION* s) {
  return s->csv.pDoc != nullptr ? s->csv.pDoc->NumPagesInSegment : 0;
}

// One page entry of the viewer's data stream: the HTML compressed to zlib when that works.
void PageEntry(SESSION* s, int32_t page, const char* html, size_t length) {
  char* packed = nullptr;
  uint32_t packed_size = 0;
  // The length test comes first because the compressor takes a 32-bit size: a longer page skips
  // the call and goes out as plain HTML, as does one that fails to compress.
  const bool compressed =
      length <= UINT32_MAX &&
      CS_CompressData(html, static_cast<uint32_t>(length), 'N', 'O', &packed, &packed_size);
  const char* bytes = compressed ? packed : html;
  const size_t size = compressed ? packed_size : length;
  char line[64];
  // The count is that of the bytes as sent, after compression, and leaves out the closing line
  // feed: page 3 packed to 1200 bytes starts with "XQA2HP_3=1200". The longest possible line has
  // 40 characters, so n stays within the buffer.
  const int n = std::snprintf(line, sizeof line, "XQA2HP_%d=%zu\n", page, size);
  s->pOutDrv->addData(line, static_cast<size_t>(n));
  s->pOutDrv->addData(bytes, size);
  s->pOutDrv->addData("\n", 1);
  std::free(packed);
}

// Same framing as a page entry, a name=length line, the bytes and a line feed, but the image is
// sent uncompressed.
void ImageEntry(SESSION* s, const std::string& name, const char* bytes, size_t length) {
  const std::string line = name + "=" + std::to_string(length) + "\n";
  s->pOutDrv->addData(line.data(), line.size());
  s->pOutDrv->addData(bytes, length);
  s->pOutDrv->addData("\n", 1);
}

// Converts by way of files: document and resources are written to temporary files, the program
// runs on them, and its output files are read back into the response. A result of 0 means the
// program ran and returned 0.
int ByProgram(CONFIG* cfg, SESSION* s, const Settings& set, const char* res, uint32_t res_size,
              const char* doc, uint32_t doc_size, int32_t segment, bool applet) {
  const bool log = cfg->bLog;
  if (doc == nullptr || doc_size == 0) {
    if (log) log_message(cfg, "afp2html: Error, not valid data to transform");
    return 1;
  }
  const int r = ArcOS_RandomNumber();
  vek::www::ConversionDir dir(cfg->szTempDir, "XQA2H");
  const std::string out_prefix = "XQA2HI" + std::to_string(r) + "_";
  const std::string doc_file = dir.NewName(s->szTempPrefix);
  const std::string res_file = dir.NewName(s->szTempPrefix);
  const std::string out_base = dir.NewName(out_prefix.c_str());
  // An empty name means that none could be made. All three are checked before anything is written.
  if (doc_file.empty() || res_file.empty() || out_base.empty()) {
    if (log) log_message(cfg, "afp2html: Error creating temp files");
    return 1;
  }
  using vek::www::WriteResult;
  // A document cut short is never converted: the converter would show a shorter document
  // as if it were the whole one.
  const WriteResult doc_written = vek::www::WriteNewFile(doc_file, doc, doc_size);
  if (doc_written != WriteResult::kOk) {
    if (log) {
      if (doc_written == WriteResult::kOpenFailed)
        log_message(cfg, "afp2html: unable to open '%s', errno = %d", doc_file.c_str(), errno);
      else
        log_message(cfg, "Error writing doc data!");
    }
    return 1;
  }
  // Without resources an empty file is still written, because the command line below names a
  // resource file in every case.
  const WriteResult res_written =
      vek::www::WriteNewFile(res_file, res, res != nullptr ? res_size : 0);
  if (res_written != WriteResult::kOk) {
    if (log) {
      if (res_written == WriteResult::kOpenFailed)
        log_message(cfg, "afp2html: unable to open '%s', errno = %d", res_file.c_str(), errno);
      else
        log_message(cfg, "Error writing resource data!");
    }
    return 1;
  }

  const std::string program = InDir(cfg->szAfp2HtmlDir, "afp2web");
  const std::string t = "-t " + std::to_string(set.rotation);
  const std::string sc = "-s " + set.scale;
  const std::string o = "-o " + out_base;
  const std::string rr = "-r " + res_file;
  // Each option shares one argument with its value, as in "-t 90". The strings are named locals so
  // that the pointers in the list stay valid throughout the call. The switch -g asks for the page
  // files the viewer needs, -h for a single HTML file.
  const int rc = VekWeb_CallExe(
      cfg, program.c_str(),
      {"-a", applet ? "-g" : "-h", t.c_str(), sc.c_str(), o.c_str(), rr.c_str(), doc_file.c_str()});
  if (applet) {
    if (rc != 0) return rc;
    // The program numbers its files from 1 within the segment, while the viewer gets numbers
    // within the whole document: in segment 2 with 100 pages each, first is 200 and file 1 becomes
    // page 201.
    const int32_t first = segment * PagesPerSegment(s);
    const std::string base_name = vek::www::BaseName(out_base);
    std::string bytes;
    // The number of pages is not known here, so the first page file that cannot be read ends the
    // loop.
    for (int32_t n = 1;; ++n) {
      const std::string page_file = out_base + std::to_string(n) + ".html";
      if (!vek::www::ReadWholeFile(page_file, &bytes)) break;
      PageEntry(s, first + n, bytes.data(), bytes.size());
      std::remove(page_file.c_str());
      const std::string gif = std::to_string(n) + ".gif";
      // A page has at most one image file, and having none is normal. The entry's name is the
      // file's name without its directory.
      if (vek::www::ReadWholeFile(out_base + gif, &bytes)) {
        ImageEntry(s, base_name + gif, bytes.data(), bytes.size());
        std::remove((out_base + gif).c_str());
      }
    }
    return 0;
  }
  if (rc != 0) {
    if (log) log_message(cfg, "afp2html: unable to invoke exe, rc = %d, errno = %d", rc, errno);
    return rc;
  }
  std::string html;
  if (vek::www::ReadWholeFile(out_base + ".html", &html)) {
    s->pOutDrv->setContentType("text/html");
    s->pOutDrv->addData(html.data(), html.size());
  }
  return 0;
}

// The library's entry points. They may be called only while the library stays loaded, and
// ByLibrary goes on only when all five were found.
struct Entries {
  A2WDocStartFn start = nullptr;
  A2WGetPageCountFn count = nullptr;
  A2WXFormPageFn page = nullptr;
  A2WXFormDocFn doc = nullptr;
  A2WDocEndFn end = nullptr;
};

// The cast is unchecked: Fn must be the exact type of the function that `name` stands for, or the
// call through it is undefined.
template <typename Fn>
Fn Entry(A2WGetFuncPtrFn get, const char* name) {
  return reinterpret_cast<Fn>(get(name));
}

// Converts in memory: resources and document are joined into one buffer, opened as a handle, and
// converted page by page for the viewer or in one call otherwise.
int ByLibrary(CONFIG* cfg, SESSION* s, const Settings& set, const char* res, uint32_t res_size,
              const char* doc, uint32_t doc_size, int32_t segment, bool applet) {
  const bool log = cfg->bLog;
  // The record is large (about 13 kB): it lives on the heap.
  auto opts = std::make_unique<A2WCvtOpts>();
  // The library answers through these four locals, whose addresses go into the option record
  // below, so they must outlive every call that is given the record.
  int32_t html_len = 0;
  int32_t img_len = 0;
  char* html_buf = nullptr;
  char* img_buf = nullptr;
  opts->fCreateGIF = set.create_gif ? 1 : 0;
  opts->fShadeFlag = set.shade ? 1 : 0;
  opts->fSuppressFonts = set.suppress_fonts ? 1 : 0;
  opts->iRotation = set.rotation;
  opts->piHtmlOutLen = &html_len;
  opts->piImgOutLen = &img_len;
  opts->ppHtmlOutBuf = &html_buf;
  opts->ppImgOutBuf = &img_buf;
  Copy(opts->szFontMapFile, sizeof opts->szFontMapFile, set.font_map);
  Copy(opts->szImageMapFile, sizeof opts->szImageMapFile, set.image_map);
  Copy(opts->szScale, sizeof opts->szScale, set.scale);
  // This has to follow the assignments above, since the letter 'N' overwrites the image and
  // shading options just set. With shading off in the ini file the letter is not looked at.
  if (set.shade) ApplyShadeColour(s, opts.get());
  if (log) {
    log_message(cfg, "afp2html: fCreateGIF = %d", opts->fCreateGIF);
    log_message(cfg, "afp2html: fShadeFlag = %d", opts->fShadeFlag);
    log_message(cfg, "afp2html: szDefShadeColor = '%s'", opts->szDefShadeColor);
    log_message(cfg, "afp2html: fSuppressFonts = %d", opts->fSuppressFonts);
    log_message(cfg, "afp2html: szFontMapFile = '%s'", opts->szFontMapFile);
    log_message(cfg, "afp2html: iRotation = %d", opts->iRotation);
    log_message(cfg, "afp2html: szScale = '%s'", opts->szScale);
    log_message(cfg, "afp2html: szImageMapFile = '%s'", opts->szImageMapFile);
  }

  const std::string path = InDir(cfg->szAfp2HtmlDir, "afp2web_shr");
  Library lib(ArcOS_LoadLibrary(path.c_str()));
  Entries e;
  bool complete = false;
  if (lib == nullptr) {
    if (log) log_message(cfg, "afp2html: failed to load library: '%s'", path.c_str());
  } else {
    // Only this one symbol is looked up in the library itself; the function it yields then hands
    // out the five entry points by name.
    auto get =
        ArcOS_FuncCast<A2WGetFuncPtrFn>(ArcOS_GetProcAddress(lib.get(), "A2WGetFuncPtr", nullptr));
    if (get != nullptr) {
      e.start = Entry<A2WDocStartFn>(get, "A2WDocStart");
      e.count = Entry<A2WGetPageCountFn>(get, "A2WGetPageCount");
      e.page = Entry<A2WXFormPageFn>(get, "A2WXFormPage");
      e.doc = Entry<A2WXFormDocFn>(get, "A2WXFormDoc");
      e.end = Entry<A2WDocEndFn>(get, "A2WDocEnd");
      complete = e.start != nullptr && e.count != nullptr && e.page != nullptr &&
                 e.doc != nullptr && e.end != nullptr;
    }
    if (!complete && log) log_message(cfg, "afp2html: failed to get function pointer");
  }
  if (!complete) {
    CmGuiIssueStrings(cfg, s, 1, 424, {"afp2web_shr"});
    return 1;
  }

  // The library takes the length as a 32-bit count.
  const size_t res_len = res != nullptr ? res_size : 0;
  if (res_len + doc_size > static_cast<size_t>(INT32_MAX)) {
    if (log) log_message(cfg, "afp2html: Error, not valid data to transform");
    return 1;
  }
  // The resources go in front of the document, so the converter meets them before the pages that
  // use them.
  std::string joined;
  joined.reserve(res_len + doc_size);
  if (res_len != 0) joined.append(res, res_len);
  if (doc != nullptr) joined.append(doc, doc_size);
  void* handle = e.start(joined.data(), static_cast<int32_t>(joined.size()), cfg->szAfp2HtmlDir);
  if (handle == nullptr) return 0;
  if (applet) {
    const int r = ArcOS_RandomNumber();
    const int32_t first = segment * PagesPerSegment(s);
    const int32_t pages = e.count(handle);
    for (int32_t i = 1; i <= pages; ++i) {
      // The page number counts within this buffer, the image name within the whole document: page
      // 3 of segment 1, at 100 pages a segment, is asked for as 3 but its image name ends in _103.
      // The random number sets the names of one conversion apart from another's.
      opts->iPageNumber = i;
      std::snprintf(opts->szImageRef, sizeof opts->szImageRef, "XQA2HI%d_%d", r, first + i);
      // Cleared before each call, so that a page yielding nothing is skipped below and does not
      // send the previous page's output again.
      html_len = img_len = 0;
      html_buf = img_buf = nullptr;
      e.page(handle, opts.get());
      if (html_buf == nullptr || html_len <= 0) continue;
      PageEntry(s, first + i, html_buf, static_cast<size_t>(html_len));
      if (img_buf != nullptr && img_len > 0)
        ImageEntry(s, opts->szImageRef, img_buf, static_cast<size_t>(img_len));
    }
  } else {
    html_len = 0;
    html_buf = nullptr;
    e.doc(handle, opts.get());
    if (html_buf != nullptr && html_len > 0) {
      s->pOutDrv->setContentType("text/html");
      s->pOutDrv->addData(html_buf, static_cast<size_t>(html_len));
    }
  }
  // Closes the handle on both roads, after the last use of the output buffers and while the option
  // record still exists.
  e.end(handle, opts.get());
  return 0;
}

// A text of the request's code page in UTF-8; unconverted when it does not convert.
std::string ToUtf8(SESSION* s, const char* text) {
  // 1208 is the code page number of UTF-8. The text must not be null, since its length is taken
  // before the conversion.
  char* out = nullptr;
  size_t size = 0;
  if (Util_Convert(s, static_cast<uint32_t>(s->iRequestCodepage), 1208, text, std::strlen(text),
                   &out, &size) != ARCICONV_OKAY ||
      out == nullptr)
    return text;
  std::string result(out, size);
  std::free(out);
  return result;
}

std::string Urlized(CONFIG* cfg, SESSION* s, const std::string& text) {
  // Escaping turns a byte into at most three characters, as a blank into %20, so 4 bytes need up
  // to 12 and one more for the NUL. The string is then cut to what was written.
  std::string out(text.size() * 3 + 1, '\0');
  URLize(cfg, s, text.c_str(), out.data(), 0);
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

// Reads the settings once and hands them to one of the two roads, as the configuration chooses;
// both give 0 for success.
int Util_ConvertAfp2Html(CONFIG* cfg, SESSION* session, CsvHit* hit, const char* pResData,
                         uint32_t ResSize, char* pDocData, uint32_t DocSize, int32_t segment,
                         bool bUseApplet) {
  // The document buffer is the caller's no longer: it goes on every road.
  HeapText doc(pDocData);
  const Settings set = ReadSettings(cfg, session, hit);
  if (cfg->bA2HUseExe)
    return ByProgram(cfg, session, set, pResData, ResSize, doc.get(), DocSize, segment, bUseApplet);
  // ByLibrary adds the size to its length check before looking at the pointer, so a null document
  // must come with size 0. ByProgram tests the pointer itself.
  return ByLibrary(cfg, session, set, pResData, ResSize, doc.get(), doc != nullptr ? DocSize : 0,
                   segment, bUseApplet);
}

int ArcWWWP_ShowAfp2HtmlFrameset(CONFIG* cfg, SESSION* s) {
  // The id may come under either name. A request without a query list is treated like one without
  // an id and ends in the message below.
  HeapText id(s->pQueryList != nullptr ? s->pQueryList->getItemN("_d", "_docid", s->bEncryptURL)
                                       : nullptr);
  if (id == nullptr) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_docid"});
    return 1;
  }
  const std::string docid = ToUtf8(s, id.get());
  OutputDriver* out = s->pOutDrv;
  out->setContentType("text/html");
  if (s->bNoHTML)
    out->addHTMLHeader("%cBEGIN%c%c", cfg->OutputDelims.cBegin, cfg->OutputDelims.cEnd, '\n');
  out->addHTMLHeader("<HTML>\n");
  out->addHTMLHeader("<HEAD>\n");
  out->addHTMLHeader("<TITLE> XQAfp2Html Applet </TITLE>\n");
  out->addHTMLHeader("</HEAD>\n");

  // Encoding comes before the URL escaping further down, because Base64 may contain +, / and =,
  // which have meanings of their own in a query. If encoding gives nothing, the plain id is used.
  std::string coded = docid;
  if (s->bEncryptURL && cfg->pBase64 != nullptr) {
    HeapText enc(cfg->pBase64->encode(docid.c_str()));
    if (enc != nullptr) coded = enc.get();
  }
  const std::string folder = ToUtf8(s, s->szFolder);
  // With no script name the frame's address starts at the question mark, which a browser resolves
  // against the current page.
  const char* script = s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "";
  out->addItem("<P ALIGN=CENTER>\n");
  // Frames fill the rows in the order they are written: the navigation bar takes the 45 pixels on
  // top, and the content frame, blank at first, gets the rest.
  out->addItem("<frameset rows=\"45,*\" border=0>\n");
  // The values are URL-escaped, so none can leave the attribute; the script name is
  // attribute-escaped.
  out->addItem(
      "<frame marginheight=1 marginwidth=1 name=\"navbar\" src=\"%s?%s=%s&%s=%s&%s=%s\" "
      "scrolling=no>\n",
      Util_EscapeHtmlAttr(script).c_str(), "_a", "XQA2H", "_d", Urlized(cfg, s, coded).c_str(),
      "_f", Urlized(cfg, s, folder).c_str());
  if (s->bDebugSpecified) out->addItem("   <PARAM NAME=debug VALUE=1>\n");
  out->addItem("<frame name=\"content\" src=\"about:blank\">\n");
  out->addItem("</frameset>\n");
  out->addItem("</P>\n");
  out->addHTMLFooter("</HTML>\n");
  return 0;
}
