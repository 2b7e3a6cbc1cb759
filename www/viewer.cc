// The viewer data stream headers, the applet information block and the applet page.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcbigendian.h"
#include "arccomp.h"
#include "vekcmsrv.h"
#include "vekiconv.h"
#include "vekweb.h"
#include "vekweb_dispatch.h"
#include "vekweb_escape.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_nohtml.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "vekweb_search.h"
#include "vekweb_viewer.h"

namespace {

// The Java vendor's download page, for a browser section that names none.
constexpr const char* kJreDownloadPage = "https://www.java.com/download/";

// Replaces a null pointer by the empty text, since building a std::string from null is undefined
// and the callers below join the result straight into markup.
std::string Str(const char* text) { return text != nullptr ? text : ""; }

// The code page that text is converted from before it goes out as UTF-8: the request's own when it
// set one, else the driver's input code page. setInputCP turns 0 into 819, so the fallback names a
// real code page.
uint32_t PageCp(SESSION* s) {
  return s->iRequestCodepage != 0 ? static_cast<uint32_t>(s->iRequestCodepage)
                                  : s->pOutDrv->getInputCP();
}

// The buffer converted to UTF-8 and compressed with zlib; false when either step fails.
bool Packed(SESSION* s, const char* text, std::vector<uint8_t>* out) {
  // `utf8` is malloc'd by the converter and must outlive the compression, whose reader hands out
  // this pointer; it is therefore freed after the handle is terminated.
  char* utf8 = nullptr;
  size_t len = 0;
  // The length comes from strlen, so `text` must be NUL-terminated and anything behind its first
  // zero byte is not sent.
  if (Util_Convert(s, PageCp(s), 1208, text, std::strlen(text), &utf8, &len) != ARCICONV_OKAY ||
      utf8 == nullptr) {
    std::free(utf8);
    return false;
  }
  ArcCompressHandle h = nullptr;
  bool ok = ArcCOMP_CompressInit('N', 'O', 0, 0, nullptr, &h) == ARC_COMP_RC_OKAY;
  if (ok) {
    // The compressor pulls its input through the first callback. The first call hands over the
    // whole text, the next one a size of 0, which ends the input.
    bool given = false;
    uint8_t buf[8192];
    const ArcCompRC rc = ArcCOMP_CompressDataWFunc(
        h, buf, sizeof buf,
        [&](const uint8_t** in, size_t* size) {
          *in = reinterpret_cast<const uint8_t*>(utf8);
          *size = given ? 0 : len;
          // Set after the size is chosen; set earlier, the first call would already report 0 bytes
          // and nothing would be compressed.
          given = true;
          return 0;
        },
        [&](const uint8_t* bytes, size_t n) {
          out->insert(out->end(), bytes, bytes + n);
          return 0;
        });
    // Both codes count as success here; the handle is terminated after a failed compression too,
    // because it was opened, and a failing termination spoils the result.
    ok = rc == ARC_COMP_RC_FINISHED || rc == ARC_COMP_RC_OKAY;
    if (ArcCOMP_CompressTerm(h) != ARC_COMP_RC_OKAY) ok = false;
  }
  std::free(utf8);
  // Output is appended to `*out`, which has to come in empty for this test and for the size that
  // Buffer writes to be right.
  return ok && !out->empty();
}

// Writes "key=size", a line feed, that many compressed bytes and another line feed into the
// driver's data buffer. Packed bytes may hold line feeds and zeros, so a reader has to go by the
// size: 1200 packed bytes give "LOGICAL_BUFFER=1200", and the closing line feed is not counted.
// Compression comes first because the size precedes the bytes. An empty text, or one that can't be
// packed, leaves no trace, not even the key.
void Buffer(SESSION* s, const char* key, const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  std::vector<uint8_t> packed;
  if (!Packed(s, text, &packed)) return;
  OutputDriver* out = s->pOutDrv;
  const std::string line = std::string(key) + "=" + std::to_string(packed.size()) + "\n";
  out->addData(line.data(), line.size());
  out->addData(reinterpret_cast<const char*>(packed.data()), packed.size());
  out->addData("\n", 1);
}

void Line(std::string* out, const std::string& text) { *out += text + "\n"; }

// The folder and document id as the viewer parameters carry them.
std::string FolderParam(CONFIG* cfg, SESSION* s) {
  // Two escapings in a fixed order: the folder is first put into its URL form, then that form is
  // made fit for a quoted HTML attribute.
  return Util_EscapeHtmlAttr(VekWebP_FolderForLink(cfg, s, s->szFolder));
}

// `configured` must not be null, as its first character is read; the empty text selects the
// built-in page.
std::string DownloadPage(const char* configured) {
  return configured[0] != '\0' ? configured : kJreDownloadPage;
}

}  // namespace

// Fills bytes 0 to 11: the four key characters without a terminator, then two big-endian numbers,
// so version 1 becomes 00 00 00 01. The buffer's size is not checked, here or in the next two
// writers; the caller provides the room.
void WriteDataHeaderToBuf(const DATAHEADER* h, char* buffer) {
  std::memcpy(buffer, h->key, 4);
  ArcXDR_PutUnsignedLong(h->version, buffer + 4);
  ArcXDR_PutLong(h->segment_key, buffer + 8);
}

// Fields go out one at a time because the wire form is packed while the struct may be padded:
// three single bytes put `toc_len` at the odd offset 3. An offset is the previous one plus the
// previous field's width, so inserting a field shifts all that follow. The two permissions sit
// last, at 28 and 29, so an answer cut to kFirstSegmentHeaderSent leaves out exactly these.
void WriteFirstSegmentHeaderToBuf(const FIRSTSEGMENTHEADER* h, char* buffer) {
  buffer[0] = h->toc_comp;
  buffer[1] = h->resource_comp;
  buffer[2] = h->document_comp;
  ArcXDR_PutUnsignedLong(h->toc_len, buffer + 3);
  ArcXDR_PutUnsignedLong(h->resource_len, buffer + 7);
  buffer[11] = h->doc_type;
  buffer[12] = h->rotation;
  ArcXDR_PutUnsignedLong(h->zoom, buffer + 13);
  ArcXDR_PutFloat(h->paper_width, buffer + 17);
  ArcXDR_PutFloat(h->paper_length, buffer + 21);
  buffer[25] = h->image_intensity;
  buffer[26] = h->image_color;
  buffer[27] = h->background_color;
  buffer[28] = h->print_perm;
  buffer[29] = h->copy_perm;
}

// `Size` is written as the caller set it. Its value of 37 counts the bytes after itself: 41 in all
// less its own 4.
void WriteLineDataToBuf(const LINEDATA* h, char* buffer) {
  ArcXDR_PutUnsignedLong(h->Size, buffer);
  buffer[4] = h->PrMode;
  buffer[5] = h->RecordFormat;
  ArcXDR_PutUnsignedLong(h->RecordLen, buffer + 6);
  buffer[10] = h->CarriageControl;
  buffer[11] = h->TrcPresent;
  ArcXDR_PutUnsignedLong(h->CodePage, buffer + 12);
  ArcXDR_PutUnsignedLong(h->NumPageHeaderRows, buffer + 16);
  ArcXDR_PutUnsignedLong(h->NumFieldHeaderRows, buffer + 20);
  // Copies all 17 bytes whatever they hold, which fills the record from 24 up to its end at 41.
  std::memcpy(buffer + 24, h->RecordDelimiter, sizeof h->RecordDelimiter);
}

// Describes the open document in keyword=value lines. They go into the driver's HTML header part,
// the packed text buffers into its data part; getData puts the header first and takes the data
// when there is no body, so the lines precede the buffers.
void Util_GetAppletInfo(CONFIG* cfg, SESSION* s) {
  CsvDoc* doc = s->csv.pDoc;
  if (doc == nullptr) {
    if (cfg->bLog) log_message(cfg, "Util_GetAppletInfo() no open document");
    return;
  }
  CsvServer* server = s->csv.pServer;
  OutputDriver* out = s->pOutDrv;
  const bool v2 = CsvIsTorvV2(server);
  out->addHTMLHeader("NumSegments=%d\n", doc->NumSegments);
  out->addHTMLHeader("NumPagesInSegment=%d\n", doc->NumPagesInSegment);
  out->addHTMLHeader("NumPagesInLastSegment=%d\n", doc->NumPagesInLastSegment);
  out->addHTMLHeader("PermToPrint=%d\n", CsvPermToPrintDoc(doc) ? 1 : 0);
  out->addHTMLHeader("PermToCopy=%d\n", CsvPermToCopyFromDoc(doc) ? 1 : 0);
  // Both note permissions are reported as 0 for a server that CsvIsTorvV2 accepts, whatever the
  // document itself allows.
  out->addHTMLHeader("PermToViewNotes=%d\n", CsvPermToViewNotes(doc) && !v2 ? 1 : 0);
  out->addHTMLHeader("PermToAddNotes=%d\n", CsvPermToAddNotes(doc) && !v2 ? 1 : 0);
  // The flag is the reverse of the test: a single-byte code page gives 0, any other 1.
  out->addHTMLHeader("MultibyteCodepage=%d\n",
                     ArcICONV_IsSBCS(static_cast<ArcIconvCP>(doc->Codepage)) ? 0 : 1);
  if (cfg->bFitWidth) out->addHTMLHeader("FitWidth=1\n");
  if (CsvServerDocSupport(server, doc, CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES))
    out->addHTMLHeader("PrivateNotesSupported=1\n");
  CsvNum groups = 0;
  // The order of the tests matters: the count is asked for only where group annotations are
  // supported, and a count above 0 is needed before it is cast to the vector's size.
  if (CsvServerDocSupport(server, doc, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS) &&
      CsvGetNumGroupsForDoc(server, doc, &groups).RC == CSV_RC_OKAY && groups > 0) {
    std::vector<CsvGroupName> names(static_cast<size_t>(groups));
    CsvGetGroupNamesForDoc(server, doc, names.data());
    std::string list;
    // Joins the names with commas and none in front, so two groups A and B give "A,B"; a null name
    // adds an empty entry.
    for (size_t i = 0; i < names.size(); ++i) list += (i > 0 ? "," : "") + Str(names[i].pName);
    out->addHTMLHeader("GroupNotesSupported=1\n");
    const std::string line = "Groups=" + list + "\n";
    // Passed as bytes with a length, because the formatting overload works in 4096 bytes and would
    // read a percent sign in a group name as a conversion.
    out->addHTMLHeader(line.size(), line.c_str());
  }
  if (doc->Type == 'L' || doc->Type == 'S') {
    char* phys = nullptr;
    // Starts as null, so that Buffer writes nothing should CsvGetBuffers leave it unset.
    char* logical = nullptr;
    CsvGetBuffers(doc, &phys, &logical);
    Buffer(s, "PHYSICAL_BUFFER", doc->pFixedViewBufferForAscii);
    Buffer(s, "LOGICAL_BUFFER", logical);
  }
}

// Builds the whole element as one text and adds it to the body at the end. Values from the
// configuration or the request are attribute-escaped before they are joined in, since each stands
// between double quotes.
void GenerateAppletTag(CONFIG* cfg, SESSION* s, const char* name, const char* doc_handle,
                       OutputDriver* out) {
  const std::string n = Util_EscapeHtmlAttr(Str(name));
  const std::string dir = Util_EscapeHtmlAttr(cfg->szAppletDir);
  std::string t;
  Line(&t, " <applet codebase=\"" + dir + "\" archive=\"" + n + ".jar\" code=\"com.zel.vumo.xq." +
               n + ".class\" width=\"100%\" height=\"99%\" mayscript>");
  // Directory and file name are joined without a separator, so the configured directory has to end
  // in a slash: "/applets/" and "X" give "/applets/X.cab".
  Line(&t, "   <param name=\"cabbase\" value=\"" + dir + n + ".cab\">");
  Line(&t, "   <param name=\"imgDir\" value=\"" + Util_EscapeHtmlAttr(cfg->szImageDir) + "\">");
  if (cfg->szAppletCacheDir[0] != '\0')
    Line(&t, "   <param name=\"cacheDir\" value=\"" + Util_EscapeHtmlAttr(cfg->szAppletCacheDir) +
                 "\">");
  Line(&t,
       "   <param name=\"action\" value=\"" + Util_EscapeHtmlAttr(Str(s->cgi.SCRIPT_NAME)) + "\">");
  if ((s->browser.iType & 1) != 0) Line(&t, "   <param name=\"isIE\" value=\"1\">");
  if (s->bDebugSpecified) Line(&t, "   <param name=\"debug\" value=\"1\">");
  Line(&t, "   <param name=\"folder\" value=\"" + FolderParam(cfg, s) + "\">");
  // The id arrives already URL-escaped, and coded when links are encrypted, so attribute escaping
  // is all that is left to do.
  Line(&t, "   <param name=\"docid\" value=\"" + Util_EscapeHtmlAttr(Str(doc_handle)) + "\">");
  Line(&t, "      Where is the Java? : Use a version 4.0 or greater browser.");
  Line(&t, " </applet>");
  (void)out;
  VekWebP_AddText(s, t);
}

// Chooses the elements by the browser type: bit 1 gets the object element, bit 2 the embed
// element, and type 0, an unknown browser, gets the embed nested in the object so that either kind
// finds one it can run.
void GeneratePluginTag(CONFIG* cfg, SESSION* s, const char* name, const char* doc_handle,
                       OutputDriver* out) {
  const std::string n = Util_EscapeHtmlAttr(Str(name));
  const std::string dir = Util_EscapeHtmlAttr(cfg->szAppletDir);
  const std::string jre = Util_EscapeHtmlAttr(cfg->szAppletJREVersion);
  // Becomes part of the archive name but not of the class name: applet X with version 2 loads
  // "X2.jar" and starts class X.
  const std::string v = std::to_string(s->iRequestAppletVersion);
  const std::string img = Util_EscapeHtmlAttr(cfg->szImageDir);
  const std::string cache = Util_EscapeHtmlAttr(cfg->szAppletCacheDir);
  const std::string action = Util_EscapeHtmlAttr(Str(s->cgi.SCRIPT_NAME));
  const std::string search = Util_EscapeHtmlAttr(s->szAutofindString);
  const std::string folder = FolderParam(cfg, s);
  const std::string docid = Util_EscapeHtmlAttr(Str(doc_handle));
  const int32_t type = s->browser.iType;
  const bool unknown = type == 0;
  const bool first = (type & 1) != 0;
  const bool second = (type & 2) != 0;
  std::string t;
  if (unknown || first) {
    // The object's own codebase attribute is where the browser fetches a missing plug-in; the
    // applet's directory is the parameter of the same name.
    t += "<object\n    classid=\"clsid:8AD9C840-044E-11D1-B3E9-00805F499D93\"\n"
         "    width=\"100%\" height=\"99%\" align=\"baseline\"\n    codebase=\"" +
         Util_EscapeHtmlAttr(DownloadPage(cfg->szJreDownloadPathforIE)) +
         "\">\n  <param name=\"code\" value=\"com.zel.vumo.xq." + n +
         "\">\n  <param name=\"codebase\" value=\"" + dir +
         "\">\n  <param name=\"type\" value=\"application/x-java-applet;version=" + jre +
         "\">\n  <param name=\"archive\" value=\"" + n + v +
         ".jar\">\n  <param name=\"scriptable\" value=\"true\">\n"
         "  <param name=\"mayscript\" value=\"true\">\n";
    Line(&t, "   <param name=\"imgDir\"        value=\"" + img + "\">");
    if (cfg->szAppletCacheDir[0] != '\0')
      Line(&t, "   <param name=\"cacheDir\"      value=\"" + cache + "\">");
    Line(&t, "   <param name=\"action\"        value=\"" + action + "\">");
    Line(&t, "   <param name=\"isIE\"          value=\"1\">");
    if (s->bDebugSpecified) Line(&t, "   <param name=\"debug\"         value=\"1\">");
    if (s->szAutofindString[0] != '\0')
      Line(&t, "   <param name=\"search\"         value=\"" + search + "\">");
    if (cfg->bFitWidth) Line(&t, "   <param name=\"FitWidth\"         value=\"1\">");
    Line(&t, "   <param name=\"folder\"        value=\"" + folder + "\">");
    Line(&t, "   <param name=\"docid\"         value=\"" + docid + "\">");
  }
  // Internet Explorer skips what stands inside a comment element and so sees the object alone;
  // other browsers ignore the unknown tag and reach the embed.
  if (unknown) Line(&t, "   <comment>");
  if (unknown || second) {
    // This start tag stays open until the pluginspage line closes it, so every attribute has to be
    // added between the two.
    t += " <embed\n    width=\"100%\" height=\"99%\"\n    align=\"baseline\"\n"
         "    type=\"application/x-java-applet;version=" +
         jre + "\"\n    code=\"com.zel.vumo.xq." + n + ".class\"\n    codebase=\"" + dir +
         "\"\n    archive=\"" + n + v +
         ".jar\"\n    scriptable=\"true\" \n    mayscript=\"true\" \n";
    Line(&t, "    imgDir=\"" + img + "\"");
    if (cfg->szAppletCacheDir[0] != '\0') Line(&t, "    cacheDir=\"" + cache + "\"");
    Line(&t, "    action=\"" + action + "\"");
    if (s->bDebugSpecified) Line(&t, "    debug=\"1\"");
    if (s->szAutofindString[0] != '\0') Line(&t, "    search=\"" + search + "\"");
    if (cfg->bFitWidth) Line(&t, "    FitWidth=\"1\"");
    Line(&t, "    folder=\"" + folder + "\"");
    Line(&t, "    docid=\"" + docid + "\"");
    Line(&t, "    pluginspage=\"" + Util_EscapeHtmlAttr(DownloadPage(cfg->szJreDownloadPathforNN)) +
                 "\">");
    Line(&t, "    <noembed>");
    Line(&t, "       No Java 2 SDK, Standard Edition v 1.4 support for APPLET!!");
    Line(&t, "    </noembed>");
    Line(&t, " </embed>");
  }
  // Closes in reverse order of opening. The comment element was opened for the unknown type alone,
  // so a known object browser needs just the object's end.
  if (unknown) {
    Line(&t, "   </comment>");
    Line(&t, " </object>");
  } else if (first) {
    Line(&t, " </object>");
  }
  (void)out;
  VekWebP_AddText(s, t);
}

// Sends a function answering "2" when the browser has the Java plug-in and "1" otherwise, and a
// hidden field that receives the answer. It comes back as the query item "_version", by which
// ArcWWW_ShowApplet picks the element. A type with both bits set gets the JavaScript form, as that
// is tested first.
void writeDetectJavaPluginScript(SESSION* s) {
  const int32_t type = s->browser.iType;
  std::string t;
  if (type == 0 || (type & 2) != 0) {
    t += "<script language=\"JavaScript\">\n"
         "function getVersionOfXQAppletToUse()\n{\n"
         "  if (navigator.plugins && navigator.plugins.refresh) navigator.plugins.refresh(false);\n"
         "  for (var i = 0; navigator.plugins && i < navigator.plugins.length; i++) {\n"
         "    if (navigator.plugins[i].name.indexOf(\"Java Plug-in\") != -1) return \"2\";\n"
         "  }\n  return \"1\";\n}\n</script>\n";
  } else if ((type & 1) != 0) {
    // The answer is set to "1" before the object is created; with errors resumed, a failing
    // CreateObject leaves that value standing.
    t += "<script language=\"VBScript\">\n"
         "Function getVersionOfXQAppletToUse()\n"
         "  getVersionOfXQAppletToUse = \"1\"\n"
         "  On Error Resume Next\n"
         "  If ScriptEngineMajorVersion >= 2 Then\n"
         "    Dim plugin\n"
         "    Set plugin = CreateObject(\"JavaPlugin\")\n"
         "    If IsObject(plugin) Then getVersionOfXQAppletToUse = \"2\"\n"
         "  End If\n"
         "End Function\n</script>\n";
  }
  // The field must precede the script that fills it, because the script runs as soon as it is
  // read. It also has to lie in the form named frmXQSearch. A field left empty later reads as 0,
  // which selects the plain applet element.
  t += "<input type=\"hidden\" name=\"_version\">\n";
  // A browser without VBScript leaves the field empty rather than stopping the page.
  t += "<script language=\"JavaScript\">\n"
       "if (typeof getVersionOfXQAppletToUse != \"undefined\")\n"
       "  document.frmXQSearch._version.value = getVersionOfXQAppletToUse();\n"
       "</script>\n";
  VekWebP_AddText(s, t);
}

// Takes the document id from the query, brings it back into link form and writes a page with the
// applet around it. A missing id ends the call before anything is added to the page.
int ArcWWW_ShowApplet(CONFIG* cfg, SESSION* s, const char* pAppletName) {
  // With encrypted links getItemN also decodes the value, and one that does not decode comes back
  // as null, so it gets the same message as a missing id.
  char* raw =
      s->pQueryList != nullptr ? s->pQueryList->getItemN("_d", "_docid", s->bEncryptURL) : nullptr;
  if (raw == nullptr) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_docid"});
    return 1;
  }
  std::string id = raw;
  std::free(raw);
  char* utf8 = nullptr;
  size_t len = 0;
  // The query list holds values in the gateway's code page while links carry UTF-8. When the
  // conversion fails the id is kept as it was.
  if (Util_Convert(s, PageCp(s), 1208, id.data(), id.size(), &utf8, &len) == ARCICONV_OKAY &&
      utf8 != nullptr)
    id.assign(utf8, len);
  std::free(utf8);
  // Escaping before coding mirrors getItemN, which decodes and then unescapes: "A&B" becomes
  // "A%26B", is coded, and comes back as "A&B" on the next request.
  std::string handle = Util_EscapeUrlComponent(id);
  if (s->bEncryptURL && cfg->pBase64 != nullptr) {
    if (char* coded = cfg->pBase64->encode(handle.c_str()); coded != nullptr) {
      handle = coded;
      std::free(coded);
    }
  }

  OutputDriver* out = s->pOutDrv;
  out->setContentType("text/html");
  if (s->bNoHTML) NoHtmlBegin(cfg, s);
  const std::string title = Util_EscapeHtmlText(Str(pAppletName));
  out->addHTMLHeader("<html>\n<head>\n<title> %s Applet </title>\n</head>\n", title.c_str());
  // The page notes its history length three seconds after loading, and go_back uses it to jump
  // over what was visited since: noted 5 and now 7 gives 5-7-1 = -3 steps. Before the timer has
  // run the value is 0, and after a jump it is negative; both fall back to a single step. view_doc
  // replaces the frame's location, which adds no history entry.
  std::string body = "<body onload=\"getHistoryDelayed();\">\n<script>\nvar iHistory=0;\n";
  body += "function getHistoryDelayed()\n{\n        setTimeout('getHistory()', 3000);\n}\n";
  body += "function getHistory()\n{\n    iHistory=history.length;\n}\n";
  body += "function view_doc(doc)\n{\n    parent.content.location.replace(doc);\n}\n";
  body +=
      "function go_back()\n{\n  if (iHistory <= 0) top.history.back();\n  else {\n"
      "    iHistory=iHistory-history.length-1;\n    top.history.go(iHistory);\n  }\n}\n";
  body += "</script>\n";
  VekWebP_AddText(s, body);
  if (s->pQueryList != nullptr) {
    if (char* v = s->pQueryList->getItem("_version"); v != nullptr) {
      // Read before the choice below. Text that is no number gives 0, and without the item the
      // session keeps the version it had.
      s->iRequestAppletVersion = static_cast<int32_t>(std::strtol(v, nullptr, 10));
      std::free(v);
    }
  }
  // Version 2 alone selects the plug-in elements; any other value, 0 included, gets the applet
  // element.
  if (s->iRequestAppletVersion == 2)
    GeneratePluginTag(cfg, s, pAppletName, handle.c_str(), out);
  else
    GenerateAppletTag(cfg, s, pAppletName, handle.c_str(), out);
  VekWebP_AddText(s, "</body>\n");
  out->addHTMLFooter("</html>\n");
  return 0;
}
