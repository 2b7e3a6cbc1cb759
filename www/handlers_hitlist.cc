// The hit list: a search of the open folder with the request's values, and its result as a
// table of links to the documents with their actions and script, or as plain-text lines.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_dispatch.h"
#include "vekweb_email.h"
#include "vekweb_escape.h"
#include "vekweb_iconv.h"
#include "vekweb_msgs.h"
#include "vekweb_nohtml.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "vekweb_search.h"

namespace {

// Searches the open folder with the request's values and writes the hits as an HTML table with
// scripts or as plain-text lines. VekWeb_dochitlist picks columns and sort order, lets SetValues
// point the folder's criteria at strings it owns, searches, and makes a Row of each hit for
// HtmlList or NoHtmlList. A single hit may go straight to VekWeb_retrieve instead. The search
// callback finds the session through the folder's pUserData, which is set just around the search.
// In the page, the row number ties together the table, the script arrays and the print boxes, so
// they must keep the same order.
constexpr CsvOp kBetween = 1024;
constexpr CsvOp kNotBetween = 2048;
constexpr char kAutofindField = '\x1D';
constexpr char kAutofindEntry = '\x1E';

std::string Msg(int32_t id) {
  char text[kGuiMsgSize];
  CmGuiGetString(id, text, sizeof text, nullptr);
  return text;
}

std::string Str(const char* text) { return text != nullptr ? text : ""; }

const char* ScriptName(SESSION* s) {
  return s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "";
}

// Looks a request item up under its long or short name. getItemN hands over a buffer to be freed.
// No value at all and an empty value are different answers: SetValues uses the criterion's default
// only for the first.
std::optional<std::string> Query(SESSION* s, const char* a, const char* b = nullptr) {
  if (s->pQueryList == nullptr) return std::nullopt;
  char* value = s->pQueryList->getItemN(a, b);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  std::free(value);
  return text;
}

// A link in a quoted attribute: its parts are URL-escaped already, so the markup characters
// left are '&' and those of the script name.
std::string UrlAttr(const std::string& url) { return Util_EscapeHtmlText(url); }

bool IsRange(CsvOp op) { return op == kBetween || op == kNotBetween; }

// The request's own code page wins; without one, the code page the output driver expects as input
// is used.
uint32_t PageCp(SESSION* s) {
  return s->iRequestCodepage != 0 ? static_cast<uint32_t>(s->iRequestCodepage)
                                  : s->pOutDrv->getInputCP();
}

// Drops empty pieces: "a,,b" gives "a" and "b", and an empty text gives nothing.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    // find returns npos after the last comma; min turns that into the text's end, so at becomes
    // size + 1 and the loop stops.
    const size_t end = std::min(text.find(',', at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Every piece, empty ones too: the letters of a sort order stand at their names' places.
std::vector<std::string> SplitCommasKeepingPlaces(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t at = 0;
  // "A,,D" gives "A", "" and "D", and "A," gives "A" and "".
  while (true) {
    const size_t end = text.find(',', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

// Returns the criterion's number for an exact, case-sensitive name, or -1. The second bound keeps
// the index within the arrays of CSV_MAX_CRIT entries.
int FindCrit(CsvFolder* f, const std::string& name) {
  for (int i = 0; i < f->NumCrit && i < CSV_MAX_CRIT; ++i)
    if (name == Str(CsvGetCritName(f, i))) return i;
  return -1;
}

// The search values of one criterion, owned here while the search runs.
struct Values {
  // The lower or single value at 0, the upper value of a range at 1.
  std::string v[2];
};

// Fetches either the default format, in which searches take dates, or the display format, in which
// hits show them; nulls tell the call which pair is not wanted. False means fmt and qual must not
// be used.
bool DateFormats(CsvFolder* f, int crit, char* fmt, char* qual, bool display) {
  if (display) return CsvGetCritDefaultAndDisplayFormats(f, crit, nullptr, nullptr, fmt, qual) == 0;
  return CsvGetCritDefaultAndDisplayFormats(f, crit, fmt, qual, nullptr, nullptr) == 0;
}

// The request's date text in the criterion's default format, or unchanged.
std::string ToCritDate(SESSION* s, int crit, const std::string& value) {
  // The value stays as it was when the request names no date format, when the criterion has no
  // format to offer, or when the conversion fails, so a bad date still reaches the search.
  if (s->pszDateFmt == nullptr || value.empty()) return value;
  char fmt[256] = "";
  char qual = 0;
  if (!DateFormats(s->csv.pFolder, crit, fmt, &qual, false)) return value;
  char out[128];
  return Util_ConvertDateTime(value.c_str(), s->pszDateFmt, fmt, qual, out) == 0 ? out : value;
}

std::string SegmentText(SESSION* s, CsvSegment* seg) {
  return Str(CsvGetSegmentSelectionLineText(s->csv.pServer, seg, 0));
}

// Replaces each tab with repl and leaves the other characters alone.
std::string Tabs(const std::string& text, const char* repl) {
  std::string out;
  for (char c : text) {
    if (c == '\t')
      out += repl;
    else
      out.push_back(c);
  }
  return out;
}

// The segment a submitted list text names: the form writes each tab as three no-break
// spaces, which a browser sends as characters, not as the entity text.
CsvSegment* SubmittedSegment(SESSION* s, const CsvCrit& c, const std::string& value) {
  // Three no-break spaces in the bytes the browser sends: two bytes each in UTF-8, otherwise the
  // single byte A0.
  const char* nbsp3 = PageCp(s) == 1208 ? "\xC2\xA0\xC2\xA0\xC2\xA0" : "\xA0\xA0\xA0";
  for (int k = 0; k < c.NumSegments; ++k) {
    const std::string text = SegmentText(s, &c.pSegments[k]);
    if (Tabs(text, "&nbsp;&nbsp;&nbsp;") == value || Tabs(text, nbsp3) == value)
      return &c.pSegments[k];
  }
  // A text that matches no segment selects the last one; null comes back only when the criterion
  // has no segments.
  return c.NumSegments > 0 ? &c.pSegments[c.NumSegments - 1] : nullptr;
}

// Fills operator, segment and values of each query criterion from the request, or from the
// folder's defaults where the request has no item. A criterion "Date" is read from "Date", its
// operator from "DateOP" and its upper value from "Date2". The folder then points into store, so
// store must neither shrink, grow nor die before ClearValues has run.
void SetValues(SESSION* s, const std::string& all, std::vector<Values>* store) {
  CsvFolder* f = s->csv.pFolder;
  for (int q = 0; q < f->NumQueryCrit && q < CSV_MAX_CRIT; ++q) {
    const int n = f->QueryOrder[q];
    // n indexes both the folder's criteria and store, so a number outside the arrays is skipped.
    if (n < 0 || n >= CSV_MAX_CRIT) continue;
    CsvCrit& c = f->Crit[n];
    Values& v = (*store)[n];
    const std::string name = Str(CsvGetCritName(f, n));
    // Operator and segment are reset first, so that nothing from an earlier search on this folder
    // carries over into this one.
    c.SearchOperator = c.DefSearchOperator;
    c.pSearchSegment = nullptr;
    if (std::optional<std::string> value = Query(s, name.c_str())) {
      // An empty or non-numeric operator is ignored and the default stays. This has to come before
      // the range test below, which decides whether a second value is read.
      if (std::optional<std::string> op = Query(s, (name + "OP").c_str());
          op && !op->empty() && numeric(op->c_str()) == 1)
        c.SearchOperator = static_cast<CsvOp>(std::strtoul(op->c_str(), nullptr, 10));
      if (c.Type == 'S') {
        // Type S searches by segment. The text for "all" leaves pSearchSegment null, which sets no
        // limit by segment.
        if (*value != all) c.pSearchSegment = SubmittedSegment(s, c, *value);
      } else {
        if (IsRange(c.SearchOperator)) {
          v.v[1] = ToCritDate(s, n, Query(s, (name + "2").c_str()).value_or(""));
        } else if (*value == all) {
          // The word for "all" must not be searched for literally, so it becomes an empty value.
          value->clear();
        }
        v.v[0] = ToCritDate(s, n, *value);
      }
    } else {
      // Defaults are taken as client services give them: they are not in the request's date
      // format, so ToCritDate is not applied.
      const std::string def = Str(CsvGetCritDefaultValue(s->csv.pServer, f, n, 0));
      if (!def.empty()) {
        if (c.Type == 'S') {
          if (def != all) {
            for (int k = 0; k < c.NumSegments; ++k) {
              if (SegmentText(s, &c.pSegments[k]) == def) {
                c.pSearchSegment = &c.pSegments[k];
                break;
              }
            }
          }
        } else {
          v.v[0] = def;
          if (IsRange(c.DefSearchOperator))
            v.v[1] = Str(CsvGetCritDefaultValue(s->csv.pServer, f, n, 1));
        }
      }
    }
    // Set even when empty, so the search sees an empty string rather than a null or an old
    // pointer.
    c.pSearchValue[0] = v.v[0].data();
    c.pSearchValue[1] = v.v[1].data();
  }
}

// Clears all entries, not just the query criteria, since the strings behind them go away when
// VekWeb_dochitlist returns.
void ClearValues(CsvFolder* f) {
  for (int i = 0; i < CSV_MAX_CRIT; ++i)
    f->Crit[i].pSearchValue[0] = f->Crit[i].pSearchValue[1] = nullptr;
}

// Outside the extended mode a failed request leaves neither its folder nor its record.
int Fail(SESSION* s) {
  // Clearing pServer also tells VekWeb_ProcessRequest that the cleanup is done; it would otherwise
  // close and drop a second time.
  if (!s->bExtNoHTML && s->csv.pServer != nullptr) {
    // The folder is closed first because the call still needs the server record.
    if (s->csv.pFolder != nullptr) CsvCloseFolder(s->csv.pServer, s->csv.pFolder, 1);
    CsvLogoff(s->csv.pServer, 1);
    s->csv.pServer = nullptr;
    s->csv.pFolder = nullptr;
  }
  // The fixed 1 lets callers write "return Fail(s)"; the message must have been issued before.
  return 1;
}

// One hit of the page with the texts its row and script need.
struct Row {
  CsvHit* hit;
  char type;
  std::string id_text;  // as client services make it
  std::string id_link;  // UTF-8, URL-escaped, coded when URLs are
  std::string extension;
  std::string autofind;
};

// Asks for the size with a null buffer, then fills a buffer one zeroed byte longer. Both calls use
// the same fields flag, so the size fits. No size gives an empty id.
std::string IdText(SESSION* s, CsvHit* hit) {
  const bool fields = s->bAddFieldsToDocid;
  const CsvNum size =
      CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0, nullptr, fields);
  if (size <= 0) return {};
  std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
  CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, nullptr, 0, 0, 0, 0, buf.data(), fields);
  return buf.data();
}

// Returns the encoder's text, or the input unchanged when there is no encoder or it gives null.
std::string Encrypt(CONFIG* cfg, const std::string& text) {
  if (cfg->pBase64 == nullptr) return text;
  char* coded = cfg->pBase64->encode(text.c_str());
  if (coded == nullptr) return text;
  std::string out(coded);
  std::free(coded);
  return out;
}

// Prepares an id for a link in three steps that retrieval undoes in reverse: to UTF-8, then
// URL-escaped, then coded if bEncryptURL is set. If the conversion fails, the original bytes are
// escaped instead.
std::string IdLink(CONFIG* cfg, SESSION* s, const std::string& id) {
  std::string text = id;
  char* utf8 = nullptr;
  size_t len = 0;
  if (Util_Convert(s, PageCp(s), 1208, id.data(), id.size(), &utf8, &len) == ARCICONV_OKAY &&
      utf8 != nullptr)
    text.assign(utf8, len);
  std::free(utf8);
  std::string url = Util_EscapeUrlComponent(text);
  return s->bEncryptURL ? Encrypt(cfg, url) : url;
}

// Chooses the file extension from the document type; empty means the link carries none. For types
// A and C the view options decide, and PDF is tested first, so it wins when several bits are set.
std::string Extension(CONFIG* cfg, SESSION* s, CsvHit* hit, char type) {
  switch (type) {
    case 'A':
    case 'C':
      if ((s->iAfpViewOpt & VEKWEB_VIEW_PDF) != 0) return "pdf";
      if ((s->iAfpViewOpt & (VEKWEB_VIEW_NATIVE | VEKWEB_VIEW_PLUGIN)) != 0) return "afp";
      return {};
    case 'P':
      return "pdf";
    case 'B':
    case 'F':
    case 'G':
    case 'Q':
    case 'T':
    case 'X': {
      char* ext = nullptr;
      char* mime = nullptr;
      std::string out;
      if (Util_GetImageExtAndMimeType(cfg, s, type, &ext, &mime) == 0) out = Str(ext);
      // Both strings are freed on either result; on failure they are null, which free accepts.
      std::free(ext);
      std::free(mime);
      return out;
    }
    case 'M':
      return "mta";
    case 'U':
      return Str(CsvGetExtensionForHit(hit));
    default:
      return {};
  }
}

// A column value for the page: date values in the request's format, trailing blanks gone.
std::string ColumnValue(SESSION* s, CsvHit* hit, int crit) {
  std::string value = Str(CsvGetHitValue(s->csv.pServer, s->csv.pFolder, hit, crit));
  if (s->pszDateFmt != nullptr && !value.empty()) {
    char fmt[256] = "";
    char qual = 0;
    char out[128];
    // Opposite direction to ToCritDate: from the display format into the request's. On failure the
    // stored text is shown unchanged.
    if (DateFormats(s->csv.pFolder, crit, fmt, &qual, true) &&
        Util_ConvertDateTime(value.c_str(), fmt, s->pszDateFmt, qual, out) == 0)
      value = out;
  }
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

struct Column {
  int crit;
  std::string name;
};

// Writes one DOC line per hit. With '[', '|' and ']' as delimiters, a hit with the columns Smith
// and 12 gives "DOC=[Smith|12|id|P]", followed by the location before the end sign when that is
// shown. The old format has no ACTION line and puts the whole link before the id in each DOC line
// instead.
void NoHtmlList(CONFIG* cfg, SESSION* s, const std::vector<Column>& cols,
                const std::vector<Row>& rows, const std::string& folder,
                const std::optional<std::string>& warning) {
  const OUTPUT_DELIMITERS& d = cfg->OutputDelims;
  const std::string E(1, d.cEnd), S(1, d.cSeparator);
  OutputDriver* out = s->pOutDrv;
  out->setContentType("text/plain");
  out->setCookies();
  NoHtmlBegin(cfg, s);
  if (warning) VekWebP_AddText(s, "MSG=" + *warning + "\n");
  std::string plus_action = std::string(ScriptName(s)) + "?_f=" + folder + "&_a=r";
  for (char& c : plus_action)
    if (c == ' ') c = '+';
  if (!s->bNoHTMLOldFmt) VekWebP_AddText(s, "ACTION=" + plus_action + "\n");
  // Both the folder and the session must want the location; otherwise the field is missing
  // altogether, not empty.
  const bool location = CsvDocLocationShouldBeShown(s->csv.pFolder) && s->bShowDocLocation;
  for (const Row& r : rows) {
    std::string line = "DOC=" + std::string(1, d.cBegin);
    for (const Column& c : cols) line += NoHtmlValue(ColumnValue(s, r.hit, c.crit).c_str()) + S;
    if (s->bNoHTMLOldFmt) line += plus_action + "&_d=";
    line += r.id_link + S + r.type;
    if (location) line += S + std::to_string(CsvGetHitDocLocation(r.hit));
    VekWebP_AddText(s, line + E + "\n");
  }
  NoHtmlEnd(cfg, s);
}

// The value is escaped and quoted; the name is written as it stands, so only fixed names may be
// passed.
void HiddenValue(SESSION* s, const char* name, const std::string& value) {
  VekWebP_AddText(s, std::string("<input type=hidden name=") + name + " value=\"" +
                         Util_EscapeHtmlAttr(value) + "\">\n");
}

// The add-note window's form, written by the script into a new window. Every text is HTML
// for that window inside a script string.
std::string AddNoteFunction(SESSION* s, const std::vector<Row>& rows) {
  // The order matters: the browser first undoes the script string and then reads the written
  // result as HTML. So the HTML escape goes inside and the script escape around it.
  auto js_html = [s](const std::string& text) {
    return VekWebP_JsString(s, Util_EscapeHtmlText(text));
  };
  auto js_attr = [s](const std::string& text) {
    return VekWebP_JsString(s, Util_EscapeHtmlAttr(text));
  };
  // The choices offered depend on what the server of the first hit supports. Without rows only the
  // first permission is offered.
  CsvHit* first = rows.empty() ? nullptr : rows.front().hit;
  std::string f = "function add_note(index)\n{\n";
  f += "  var w = window.open(\"\", \"addnote\",\"scrollbars,resizable,width=625,height=300\");\n";
  f += "  var d = w.document;\n";
  f += "  d.writeln('<HTML>');\n";
  f += "  d.writeln('<font size=2>');\n";
  f += "  d.writeln('<form name=XQNote method=POST action=\"" + js_attr(ScriptName(s)) + "\">');\n";
  f += "  d.writeln('<input type=hidden name=_function value=a>');\n";
  f += "  d.writeln('<input type=hidden name=_folder value=\"" + js_attr(s->szFolder) + "\">');\n";
  f += "  d.writeln('<input type=hidden name=_docid value=\"\">');\n";
  f += "  d.writeln('<textarea name=_text rows=5 cols=50></textarea><br><br>');\n";
  f += "  d.writeln('<input type=radio name=_perm value=0 checked>" + js_html(Msg(518)) + "');\n";
  if (first != nullptr &&
      CsvServerHitSupport(s->csv.pServer, first, CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES))
    f += "  d.writeln('<input type=radio name=_perm value=1>" + js_html(Msg(533)) + "');\n";
  if (first != nullptr &&
      CsvServerHitSupport(s->csv.pServer, first, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS)) {
    CsvNum groups = 0;
    // The count comes first so that names has one entry for each group before the second call
    // fills it; a failure or no groups leaves the choice out.
    if (CsvGetNumGroupsForHit(s->csv.pServer, first, &groups).RC == CSV_RC_OKAY && groups > 0) {
      std::vector<CsvGroupName> names(static_cast<size_t>(groups));
      CsvGetGroupNamesForHit(s->csv.pServer, first, names.data());
      f += "  d.writeln('<input type=radio name=_perm value=2>" + js_html(Msg(534)) + "');\n";
      f += "  d.writeln('<select name=_group>');\n";
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string g = Str(names[i].pName);
        // Group 0 is preselected, so the list has a choice even if the user does not touch it.
        f += "  d.writeln('<option" + std::string(i == 0 ? " selected" : "") + " value=\"" +
             js_attr(g) + "\">" + js_html(g) + "');\n";
      }
      f += "  d.writeln('</select>');\n";
    }
  }
  f += "  d.writeln('<br><br>');\n";
  if (first != nullptr &&
      CsvServerHitSupport(s->csv.pServer, first, CSV_SERVER_DOC_SUPPORT_EXTERNAL_NOTES))
    f += "  d.writeln('<input type=checkbox name=_copy>" + js_html(Msg(535)) + "');\n";
  f += "  d.writeln('<input type=submit value=\"" + js_attr(Msg(536)) + "\">');\n";
  f += "  d.writeln('<input type=button value=\"" + js_attr(Msg(537)) +
       "\" onClick=\"window.close()\">');\n";
  f += "  d.writeln('</form>');\n";
  f += "  d.writeln('</font>');\n";
  f += "  d.writeln('</HTML>');\n";
  f += "  d.close();\n";
  // The id goes in as a value, never as markup.
  f += "  d.XQNote._docid.value = ids[index];\n";
  f += "}\n";
  return f;
}

// Collects the ids of the checked rows, clears the boxes and posts them with function "p", the
// short name of printdocs. If none is checked, only an alert is shown.
std::string ServerPrintFunction(SESSION* s) {
  std::string f = "function server_print()\n{\n";
  f += "  var f = document.XQForm;\n";
  f += "  var list = \"\";\n";
  f += "  var n = 0;\n";
  // With a single row the browser gives the input itself and not a list, so length is missing and
  // ids[0] is meant.
  f += "  if (f.prtlist.length == null) {\n";
  f += "    if (f.prtlist.checked) {\n";
  f += "      list = ids[0];\n";
  f += "      n = 1;\n";
  f += "      f.prtlist.checked = false;\n";
  f += "    }\n";
  f += "  } else {\n";
  f += "    for (var i = 0; i < f.prtlist.length; i++) {\n";
  f += "      if (f.prtlist[i].checked) {\n";
  // Puts a character with code 3 between the ids, and none before the first: three checked rows
  // give two separators.
  f += "        if (n > 0) list = list + \"\\3\";\n";
  f += "        list = list + ids[i];\n";
  f += "        n++;\n";
  f += "        f.prtlist[i].checked = false;\n";
  f += "      }\n";
  f += "    }\n";
  f += "  }\n";
  f += "  if (n == 0) {\n";
  f += "    alert('" + VekWebP_JsString(s, Msg(538)) + "');\n";
  f += "  } else {\n";
  f += "    f._docids.value = list;\n";
  f += "    f._function.value = \"p\";\n";
  f += "    f.method = \"POST\";\n";
  f += "    f.submit();\n";
  f += "  }\n";
  f += "}\n";
  return f;
}

// Makes a script function that fills the hidden fields of XQForm for one row and posts the form.
// With autofind it also reads afs and the _autofind field, so the page must contain both.
std::string SubmitFunction(const char* name, const char* function, bool autofind) {
  std::string f = std::string("function ") + name + "(index)\n{\n";
  f += "  document.XQForm._docid.value = ids[index];\n";
  if (autofind) f += "  document.XQForm._autofind.value = afs[index];\n";
  f += std::string("  document.XQForm._function.value = \"") + function + "\";\n";
  f += "  document.XQForm.method = \"POST\";\n";
  f += "  document.XQForm.submit();\n";
  f += "}\n";
  return f;
}

std::string Icon(CONFIG* cfg, const char* onclick, int index, const char* image, int32_t alt_id) {
  const std::string img = "<img border=none src=\"" + Util_EscapeHtmlAttr(cfg->szImageDir) + image +
                          "\" alt=\"" + Util_EscapeHtmlAttr(Msg(alt_id)) + "\">";
  // Without a script function the icon is a plain picture, used where the action is not allowed
  // for the row.
  if (onclick == nullptr) return img + "\n";
  return std::string("<a href=\"\" onClick=\"") + onclick + "(" + std::to_string(index) +
         ");return false;\">\n" + img + "</a>\n";
}

// Writes the page in order: header, form with hidden fields, table, printers, script arrays and
// script functions. Links and form carry the same request settings, so a document opens alike by
// either way.
void HtmlList(CONFIG* cfg, SESSION* s, const std::vector<Column>& cols,
              const std::vector<Row>& rows, const std::string& folder,
              const std::optional<std::string>& warning) {
  OutputDriver* out = s->pOutDrv;
  CsvServer* server = s->csv.pServer;
  out->setContentType("text/html");
  out->setCookies();
  read_html_header(cfg, s);
  VekWebP_AddText(s, "<center><h3>" + Util_EscapeHtmlText(s->szFolder) + "</h3></center>\n");
  if (warning)
    VekWebP_AddText(s, "<center><h5><i>" + Util_EscapeHtmlText(*warning) + "</i></h5></center>\n");

  // For browser types with the low bit set the folder travels in a cookie, so it is left out of
  // both links and hidden fields.
  const bool first_family = (s->browser.iType & 1) != 0;
  std::string prefix = "<a ";
  if (s->pszFrame != nullptr) prefix += "target=\"" + Util_EscapeHtmlAttr(s->pszFrame) + "\" ";
  // The href quote stays open here; each cell adds its path and query and then closes it. A
  // finished tag looks like <a href="/cgi/vek/.pdf?_h=...&amp;_a=r&amp;_d=...">.
  prefix += "href=\"" + UrlAttr(ScriptName(s));
  std::string params = "?_h=" + Util_EscapeUrlComponent(Str(s->pszHtmlTag)) + "&";
  if (first_family)
    out->addHTTPHeader("Set-Cookie", "JEXIE=_f=%s", folder.c_str());
  else
    params += "_f=" + folder + "&";
  if (s->pszDateFmt != nullptr) params += "_dfmt=" + Util_EscapeUrlComponent(s->pszDateFmt) + "&";
  if (s->bAscii) params += "_ascii=1&";
  // Request items handed on unchanged to the next request, once in the links and once as hidden
  // fields.
  const char* copied[] = {"_afp", "_line", "_email", "_meta", "_version"};
  for (const char* name : copied)
    if (std::optional<std::string> v = Query(s, name))
      params += std::string(name) + "=" + Util_EscapeUrlComponent(*v) + "&";

  std::string form =
      "<form name=XQForm method=GET action=\"" + Util_EscapeHtmlAttr(ScriptName(s)) + "\"";
  if (s->pszFrame != nullptr) form += " target=\"" + Util_EscapeHtmlAttr(s->pszFrame) + "\"";
  VekWebP_AddText(s, form + ">\n");
  HiddenValue(s, "_html", Str(s->pszHtmlTag));
  if (!first_family) HiddenValue(s, "_folder", s->szFolder);
  if (s->pszDateFmt != nullptr) HiddenValue(s, "_dateformat", s->pszDateFmt);
  if (s->bAscii) VekWebP_AddText(s, "<input type=hidden name=_ascii value=1>\n");
  for (const char* name : copied)
    if (std::optional<std::string> v = Query(s, name)) HiddenValue(s, name, *v);
  // Left empty here; the page's scripts fill them just before submitting.
  std::string empties;
  for (const char* name : {"_function", "_docids", "_docid"})
    empties += std::string("<input type=hidden name=") + name + " value=>\n";
  if (cfg->bShowSearchString) empties += "<input type=hidden name=_autofind value=>\n";
  VekWebP_AddText(s, empties);

  CsvHit* first = rows.empty() ? nullptr : rows.front().hit;
  // Printing is checked against the first hit only, which speaks for the list just when all hits
  // come from one server.
  const bool same_server = first != nullptr && CsvAllHitsAreFromSameServer(server, s->csv.pFolder);
  const bool print_support =
      same_server && CsvServerHitSupport(server, first, CSV_SERVER_DOC_SUPPORT_PRINT_HITLIST);
  // These fields must be decided before the action bit is cleared below.
  if ((s->iActions & VEKWEB_ACTION_SERVER_PRINT) != 0 && print_support) {
    std::string fields;
    for (const char* name : {"_recv_name", "_recv_comp", "_recv_fax", "_send_name", "_send_comp",
                             "_send_tel", "_send_fax", "_send_cover", "_notes", "_subject"})
      fields += std::string("<input type=hidden name=") + name + " value=>\n";
    VekWebP_AddText(s, fields);
  }

  std::string head = "<center><table border=\"2\" cellspacing=\"3\" cellpadding=\"3\">\n<tr>";
  const bool print_wanted = (s->iActions & VEKWEB_ACTION_SERVER_PRINT) != 0;
  // The bit is taken away and comes back only if a printer of an allowed type is found, so the
  // print column never appears without a printer to choose.
  s->iActions &= ~VEKWEB_ACTION_SERVER_PRINT;
  std::vector<std::string> printers;
  if (print_wanted && print_support &&
      CsvRetrievePrintersForHitOrDoc(server, first, 1).RC == CSV_RC_OKAY) {
    for (CsvPrinter* p = CsvGetFirstPrinter(server); p != nullptr; p = CsvGetNextPrinter(p)) {
      // strchr also finds the terminating zero, so a type of 0 would match any list without the
      // first test.
      if (p->Type != 0 && std::strchr(s->szServerPrinters, static_cast<char>(p->Type)) != nullptr)
        printers.push_back(Str(p->pName));
    }
    if (!printers.empty()) s->iActions |= VEKWEB_ACTION_SERVER_PRINT;
  }
  const bool print_col = (s->iActions & VEKWEB_ACTION_SERVER_PRINT) != 0;
  const bool notes = (s->iActions & VEKWEB_ACTION_VIEW_NOTES) != 0;
  const bool add = (s->iActions & VEKWEB_ACTION_ADD_NOTES) != 0;
  // One column holds the view and note icons, so any of the three settings brings it in; the
  // header and the rows use the same flag.
  const bool action_col = s->bNoLinks || notes || add;
  if (print_col) head += "<th align=\"center\"><i>" + Util_EscapeHtmlText(Msg(527)) + "</i></th>\n";
  if (action_col)
    head += "<th align=\"center\"><i>" + Util_EscapeHtmlText(Msg(528)) + "</i></th>\n";
  for (const Column& c : cols)
    head += "<th align=\"center\">" + Util_EscapeHtmlText(c.name) + "</th>\n";
  VekWebP_AddText(s, head + "</tr>\n");

  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const int index = static_cast<int>(i);
    std::string line = "<tr>\n";
    // A row that may not be printed still gets a prtlist input, but a hidden one. That keeps
    // prtlist[i] and ids[i] on the same row in server_print.
    if (print_col)
      line += std::string("<td align=\"center\"><input name=prtlist type=") +
              (CsvPermToPrintHit(r.hit) && r.type != 'N' ? "checkbox" : "hidden") + "></td>\n";
    if (action_col) {
      line += "<td>\n";
      // Rows of type N get the inactive picture, as they do for the note icons and the links
      // below.
      if (s->bNoLinks)
        line += r.type != 'N' ? Icon(cfg, "view_doc", index, "tesk_vd.gif", 529)
                              : Icon(cfg, nullptr, index, "tesk_vdd.gif", 529);
      if (notes) {
        if (CsvPermToViewNotesForHit(r.hit) && r.type != 'N')
          line += Icon(cfg, "view_notes", index, "tesk_va.gif", 530);
        else
          line += "<img border=\"none\"src=\"" + Util_EscapeHtmlAttr(cfg->szImageDir) +
                  "tesk_vad.gif\" alt=\"" + Util_EscapeHtmlAttr(Msg(530)) + "\">\n";
      }
      if (add)
        line += CsvPermToAddNotesForHit(r.hit) && r.type != 'N'
                    ? Icon(cfg, "add_note", index, "tesk_aa.gif", 531)
                    : Icon(cfg, nullptr, index, "tesk_aad.gif", 531);
      line += "</td>\n";
    }
    // Each non-empty cell becomes a link to the same document. An empty cell has no text to click
    // and gets a no-break space.
    for (const Column& c : cols) {
      const std::string value = ColumnValue(s, r.hit, c.crit);
      line += "<TD ALIGN=center>\n";
      if (r.type != 'N' && !value.empty() && !s->bNoLinks) {
        line += prefix;
        // Gives the URL path an ending such as "/.pdf" after the script name, apart from the
        // `_ext` item, which is added whenever an extension is known.
        if (s->bAddExtension && !r.extension.empty())
          line += "/." + UrlAttr(Util_EscapeUrlComponent(r.extension));
        std::string link = params + "_a=r&_d=" + r.id_link;
        if (!r.extension.empty()) link += "&_ext=." + Util_EscapeUrlComponent(r.extension);
        if (cfg->bShowSearchString && !r.autofind.empty())
          link += "&_autofind=" + Util_EscapeUrlComponent(r.autofind);
        // The whole query is escaped once here, turning '&' into "&amp;", and the quote opened in
        // prefix is closed.
        line += UrlAttr(link) + "\">" + Util_EscapeHtmlText(value) + "</a>";
      } else {
        line += value.empty() ? "&nbsp;" : Util_EscapeHtmlText(value);
      }
      line += "</TD>\n";
    }
    VekWebP_AddText(s, line + "</TR>\n");
  }

  std::string tail = "</TABLE><br>\n";
  if (print_col) {
    tail += "<input type=button value=\"" + Util_EscapeHtmlAttr(Msg(532)) +
            "\" onClick=\"server_print();return false\">\n<select name=_printer>\n";
    for (const std::string& p : printers) tail += "<option>" + Util_EscapeHtmlText(p) + "\n";
    tail += "</select>\n";
  }
  tail += "</form>\n<SCRIPT LANGUAGE=\"Javascript\">\n";
  VekWebP_AddText(s, tail);

  std::string script;
  // Same two conditions as for the view_doc function that reads afs; they have to change together.
  if (s->bNoLinks && cfg->bShowSearchString) {
    script += "afs = new Array();\n";
    for (size_t i = 0; i < rows.size(); ++i)
      script +=
          "afs[" + std::to_string(i) + "] = \"" + VekWebP_JsString(s, rows[i].autofind) + "\";\n";
  }
  // Covers each function that reads ids: viewing, notes, adding notes and printing. A new function
  // that uses ids needs its flag added here.
  if (s->bNoLinks || notes || add || print_col) {
    script += "ids = new Array();\n";
    for (size_t i = 0; i < rows.size(); ++i) {
      // A coded id is unescaped after decoding: it goes in as the links carry it.
      const std::string& id = s->bEncryptURL ? rows[i].id_link : rows[i].id_text;
      script += "ids[" + std::to_string(i) + "] = \"" + VekWebP_JsString(s, id) + "\";\n";
    }
  }
  VekWebP_AddText(s, script);
  std::string functions;
  if (s->bNoLinks) functions += SubmitFunction("view_doc", "r", cfg->bShowSearchString);
  if (notes) functions += SubmitFunction("view_notes", "n", false);
  if (add) functions += AddNoteFunction(s, rows);
  if (print_col) functions += ServerPrintFunction(s);
  VekWebP_AddText(s, functions + "</SCRIPT>\n</CENTER>\n");
  read_html_footer(cfg, s);
}

}  // namespace

// Called during the search; returns 1 to go on and 0 to stop. With ulMaxHits at 200, a total of
// 199 goes on and 200 stops. The hit's number is kept in its pUserData. Without a session there is
// no limit to apply, so the search goes on.
CsvBool VekWebSearchFolderCallback(CsvFolder* pFolder, CsvHit* pHit, CsvNum NumTotalHits,
                                   CsvNum /*NumAppendedHits*/, CsvNum HitNum) {
  if (pHit != nullptr) pHit->pUserData = reinterpret_cast<void*>(static_cast<intptr_t>(HitNum));
  auto* s = pFolder != nullptr ? static_cast<SESSION*>(pFolder->pUserData) : nullptr;
  if (s == nullptr) return 1;
  return static_cast<uint32_t>(NumTotalHits) < s->ulMaxHits ? 1 : 0;
}

namespace {

using AutofindEntries = std::vector<std::pair<int, std::string>>;

// The (line-data field index, searched value) entries of a hit, at most `max_fields`.
AutofindEntries Autofind(SESSION* s, CsvHit* hit, int max_fields) {
  // A filled text criterion takes precedence and gives a single entry. Otherwise each line-data
  // field that maps to a query criterion with a value in the request gives one. If field 2 maps to
  // the criterion Name and the request has Name=Smith, the entry is (2, "Smith").
  AutofindEntries entries;
  CsvFolder* f = s->csv.pFolder;
  if (f == nullptr || hit == nullptr || max_fields <= 0) return entries;
  const CsvNum num = CsvGetNumLinedataFieldsForHit(hit);
  // A negative count would turn into a huge size, so it is treated as no fields.
  std::vector<CsvLDField> fields(num > 0 ? static_cast<size_t>(num) : 0);
  if (!fields.empty()) CsvGetLinedataFieldsForHit(f, hit, fields.data());
  int text_crit = -1;
  // Takes the first criterion of type T in query order; later ones are not looked at.
  for (int q = 0; q < f->NumQueryCrit && q < CSV_MAX_CRIT; ++q) {
    const int n = f->QueryOrder[q];
    if (n >= 0 && n < CSV_MAX_CRIT && f->Crit[n].Type == 'T') {
      text_crit = n;
      break;
    }
  }
  auto value_of = [s, f](int crit) {
    return Query(s, Str(CsvGetCritName(f, crit)).c_str()).value_or("");
  };
  if (std::string v = text_crit >= 0 ? value_of(text_crit) : ""; !v.empty()) {
    // Stays -1 when no line-data field maps to the text criterion; the value is still passed on.
    int index = -1;
    for (size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].MapsToCrit && fields[k].CritNum == text_crit) {
        index = static_cast<int>(k);
        break;
      }
    }
    entries.emplace_back(index, v);
  } else {
    for (size_t k = 0; k < fields.size(); ++k) {
      if (!fields[k].MapsToCrit) continue;
      bool query_crit = false;
      for (int q = 0; q < f->NumQueryCrit && q < CSV_MAX_CRIT; ++q)
        query_crit = query_crit || f->QueryOrder[q] == fields[k].CritNum;
      if (!query_crit) continue;
      if (std::string value = value_of(fields[k].CritNum); !value.empty())
        entries.emplace_back(static_cast<int>(k), value);
    }
  }
  if (entries.size() > static_cast<size_t>(max_fields))
    entries.resize(static_cast<size_t>(max_fields));
  return entries;
}

}  // namespace

// Joins the entries to one text: index, byte 1D, value, with byte 1E between entries. Two entries
// could read 0, 1D, Smith, 1E, 2, 1D, Paris.
std::string VekWebP_AutofindText(SESSION* s, CONFIG* /*cfg*/, CsvHit* hit, int max_fields) {
  std::string out;
  for (const auto& [index, value] : Autofind(s, hit, max_fields)) {
    if (!out.empty()) out.push_back(kAutofindEntry);
    out += std::to_string(index);
    out.push_back(kAutofindField);
    out += value;
  }
  return out;
}

// Copies the text into pParm, if given, and returns a size to allow for it. The buffer's size is
// not passed in, so the caller must provide enough room; a call with null pParm writes nothing and
// just returns the size.
int BuildAutofindParameter(SESSION* pSession, CONFIG* pConfig, CsvHit* pHit,
                           int max_fields_to_return, char* pParm) {
  if (pParm != nullptr) {
    const std::string text = VekWebP_AutofindText(pSession, pConfig, pHit, max_fields_to_return);
    std::memcpy(pParm, text.c_str(), text.size() + 1);
  }
  // Counted per entry, not from the joined text: a searched value may hold the separator
  // bytes themselves.
  int size = 0;
  // Nine bytes on top of each value allow for the index, the field separator and the entry
  // separator or terminator: "Smith" counts 14.
  for (const auto& entry : Autofind(pSession, pHit, max_fields_to_return))
    size += static_cast<int>(entry.second.size()) + 9;
  return size;
}

// Returns 0 once a list or the single document was handled, so the dispatcher saves the state and
// drops the record. Each failure issues its message and returns through Fail.
int VekWeb_dochitlist(CONFIG* cfg, SESSION* s) {
  CsvServer* server = s->csv.pServer;
  CsvFolder* f = s->csv.pFolder;
  if (f == nullptr) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_folder"});
    return Fail(s);
  }
  const std::string all = Msg(502);
  if (CsvIsTorvV2(server)) {
    // Done before any id or column is made, because IdText reads bAddFieldsToDocid and HtmlList
    // reads the action bits.
    s->iActions &= ~(VEKWEB_ACTION_VIEW_NOTES | VEKWEB_ACTION_ADD_NOTES);
    s->bAddFieldsToDocid = false;
  }

  std::vector<Column> cols;
  if (std::optional<std::string> df = Query(s, "_df", "_display_fields")) {
    for (const std::string& name : SplitCommas(*df)) {
      // Tested before adding, so exactly kHitListMaxFields names are accepted and the next one is
      // refused.
      if (cols.size() == kHitListMaxFields) {
        CmGuiIssueStrings(cfg, s, 1, 460, {name.c_str(), "_display_fields"});
        return Fail(s);
      }
      const int n = FindCrit(f, name);
      if (n < 0) {
        CmGuiIssueStrings(cfg, s, 1, 510, {name.c_str()});
        return Fail(s);
      }
      cols.push_back({n, name});
    }
  } else {
    for (int i = 0; i < f->NumDisplayCrit && i < CSV_MAX_CRIT; ++i) {
      const int n = f->DisplayOrder[i];
      cols.push_back({n, Str(CsvGetCritName(f, n))});
    }
  }

  if (std::optional<std::string> sf = Query(s, "_sf", "_sort_field")) {
    const std::vector<std::string> names = SplitCommas(*sf);
    const std::vector<std::string> letters =
        SplitCommasKeepingPlaces(Query(s, "_so", "_sort_order").value_or(""));
    std::vector<CsvHitSort> order;
    for (size_t j = 0; j < names.size(); ++j) {
      if (order.size() == kHitListMaxFields) {
        CmGuiIssueStrings(cfg, s, 1, 460, {names[j].c_str(), "_sort_field"});
        return Fail(s);
      }
      const int n = FindCrit(f, names[j]);
      if (n < 0) {
        CmGuiIssueStrings(cfg, s, 1, 510, {names[j].c_str()});
        return Fail(s);
      }
      // Only a letter other than "A" sorts descending. For "Name,Date,Sum" with the order "A,D",
      // Date is descending and Sum, having no letter, ascending.
      const bool ascending = j >= letters.size() || letters[j].empty() || letters[j] == "A";
      order.push_back({n, static_cast<CsvBool>(ascending ? 1 : 0)});
    }
    // The folder is changed only after all names have been accepted; without a sort item it keeps
    // its own order.
    f->NumSortCrit = static_cast<CsvNum>(order.size());
    for (size_t j = 0; j < order.size(); ++j) f->SortOrder[j] = order[j];
  }

  const std::optional<std::string> sql = Query(s, "_sql");
  std::vector<Values> store(CSV_MAX_CRIT);
  // Statement and criteria values exclude each other: with `_sql` the request's criteria are not
  // read at all.
  if (!sql) SetValues(s, all, &store);
  // The callback reads its limit from here. It is cleared right after the search, so no later
  // callback sees this session.
  f->pUserData = s;
  CsvRtn rtn{};
  if (sql) {
    rtn = CsvSearchFolderWithSQL(server, f, sql->c_str(), Query(s, "_date1").value_or("").c_str(),
                                 Query(s, "_date2").value_or("").c_str(), s->pszDateFmt, nullptr, 0,
                                 VekWebSearchFolderCallback, nullptr);
  } else {
    CsvInvlSearchInfo invalid{};
    rtn = CsvSearchFolder(server, f, s->bOrSearchCriteria ? 1 : 0, 0, nullptr,
                          VekWebSearchFolderCallback, nullptr, &invalid);
  }
  f->pUserData = nullptr;
  // The search is over, so the pointers into store can go before any of the returns below.
  ClearValues(f);
  const CsvNum n = CsvGetNumHits(server, f);

  std::optional<std::string> warning;
  bool auto_retrieval = s->bAutoDocRetrieval;
  if (rtn.RC == CSV_RC_OKAY) {
    if (n == 0) {
      CmGuiIssueMessage(cfg, s, 0, 504, 0, nullptr, 0);
      return Fail(s);
    }
  } else if (rtn.RC == CSV_RC_CANCEL) {
    // A search stopped at the limit still shows its hits, with a warning that names the count.
    // Either the message ID or a count equal to ulMaxHits marks this case.
    if (rtn.Msg.ID == CSV_MSG_TOO_MANY_HITS || static_cast<uint32_t>(n) == s->ulMaxHits) {
      const std::string count = std::to_string(n);
      CsvMsgData data[1] = {};
      data[0].Type = CSV_STRING;
      data[0].pData = const_cast<char*>(count.c_str());
      char* text = CmGuiGetMessage(cfg, s, 461, 0, data, 1, nullptr);
      if (text != nullptr) warning = text;
      std::free(text);
    }
  } else {
    // An error without hits ends the request. With hits the list is shown and the error's text
    // becomes the warning above it.
    if (n == 0) {
      DisplayMsg(cfg, s, &rtn);
      return Fail(s);
    }
    if (char* text = GetMsg(cfg, s, &rtn, nullptr); text != nullptr) {
      warning = text;
      std::free(text);
    }
    // A single hit from a failed search may not be the only match, so the list with its warning is
    // shown rather than the document.
    auto_retrieval = false;
  }

  CsvHit* first = CsvGetFirstHit(server, f);
  // Auto-retrieval needs exactly one hit and the HTML mode; plain-text callers get their list.
  if (!s->bNoHTML && n == 1 && auto_retrieval && first != nullptr) {
    const std::string id = IdText(s, first);
    // Retrieval decodes `_d` first when URLs are coded, so it needs the link form; otherwise it
    // takes the id as plain text.
    const std::string value = s->bEncryptURL ? IdLink(cfg, s, id) : id;
    if (s->pQueryList != nullptr) {
      s->pQueryList->addToList(strdup("_d"), strdup(value.c_str()));
      if (cfg->bShowSearchString) {
        const std::string af = VekWebP_AutofindText(s, cfg, first, 3);
        if (!af.empty()) s->pQueryList->addToList(strdup("_autofind"), strdup(af.c_str()));
      }
    }
    VekWeb_retrieve(cfg, s);
    // The result of the retrieval is not passed on, so the dispatcher goes through its steps for a
    // successful hit list.
    return 0;
  }

  const std::string folder = VekWebP_FolderForLink(cfg, s, s->szFolder);
  std::vector<Row> rows;
  // Walks the hits in the order client services return them; a row's place in rows becomes its
  // index in the page's scripts.
  for (CsvHit* h = first; h != nullptr; h = CsvGetNextHit(h)) {
    Row r{h, static_cast<char>(CsvGetDocTypeForHit(h)), IdText(s, h), {}, {}, {}};
    r.id_link = IdLink(cfg, s, r.id_text);
    r.extension = Extension(cfg, s, h, r.type);
    if (cfg->bShowSearchString) r.autofind = VekWebP_AutofindText(s, cfg, h, 3);
    rows.push_back(std::move(r));
  }
  if (s->bNoHTML)
    NoHtmlList(cfg, s, cols, rows, folder, warning);
  else
    HtmlList(cfg, s, cols, rows, folder, warning);
  return 0;
}
