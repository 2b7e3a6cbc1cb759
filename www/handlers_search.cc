// The search form of the open folder: one row per query criterion with its name, default
// operator and value inputs, or the same rows as plain-text lines.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_dispatch.h"
#include "vekweb_escape.h"
#include "vekweb_iconv.h"
#include "vekweb_msgs.h"
#include "vekweb_nohtml.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "vekweb_search.h"
#include "vekweb_viewer.h"

namespace {

// Each operator is a single bit, so a criterion's permitted operators form a mask while its
// default operator is one such value. 1024 is bit 10 and 2048 is bit 11, the last bit that the
// loop in NoHtmlForm tests; an operator above it would need that loop extended.
constexpr CsvOp kBetween = 1024;
constexpr CsvOp kNotBetween = 2048;
constexpr CsvOp kIn = 64;
constexpr CsvOp kNotIn = 128;

// The colour names of a note-colour criterion, in catalogue order.
constexpr int32_t kColourMsgs[] = {1728, 1729, 1730, 1731, 1732, 1733, 1736};

// Returns a copy of the catalogue text, so the result outlives the local buffer. The text comes
// back unescaped, and each caller escapes it for the place where it is written.
std::string Msg(int32_t id) {
  char text[kGuiMsgSize];
  CmGuiGetString(id, text, sizeof text, nullptr);
  return text;
}

// A null script name becomes an empty string, because building a std::string from a null pointer
// is undefined.
const char* ScriptName(SESSION* s) {
  return s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "";
}

// Keeps a missing parameter (nullopt) apart from an empty one, which is how Hidden decides whether
// to write a field at all. The value from getItem is heap memory owned here, so it is copied and
// then freed.
std::optional<std::string> Query(SESSION* s, const char* name) {
  if (s->pQueryList == nullptr) return std::nullopt;
  char* value = s->pQueryList->getItem(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  std::free(value);
  return text;
}

bool IsRange(CsvOp op) { return op == kBetween || op == kNotBetween; }

// Lets the results of the client calls be joined into strings without a null test at each use.
std::string Str(const char* text) { return text != nullptr ? text : ""; }

// A default value of the criterion, rewritten from its default format into the request's
// date format when the criterion is a date and the conversion succeeds.
std::string DefaultValue(SESSION* s, int crit, int which, bool convert) {
  std::string value = Str(CsvGetCritDefaultValue(s->csv.pServer, s->csv.pFolder, crit, which));
  // Without a request date format, or with nothing to convert, the stored default goes out as it
  // is.
  if (!convert || s->pszDateFmt == nullptr || value.empty()) return value;
  char fmt[256] = "";
  char qual = 0;
  if (CsvGetCritDefaultAndDisplayFormats(s->csv.pFolder, crit, fmt, &qual, nullptr, nullptr) != 0)
    return value;
  char out[128];
  // Zero means the conversion worked. On any other result the unconverted value is returned, so a
  // default that is not a date in fmt still reaches the form.
  if (Util_ConvertDateTime(value.c_str(), fmt, s->pszDateFmt, qual, out) == 0) return out;
  return value;
}

// Must run after HTML escaping, as SegmentCells does: in the other order the ampersands of the
// inserted entities would themselves be escaped and show up as text.
std::string Tabs(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t')
      out += "&nbsp;&nbsp;&nbsp;";
    else
      out.push_back(c);
  }
  return out;
}

// Writes one line per item, nested with the configured begin, end and separator characters. With (
// ) and a comma, a type A criterion Name that permits operators 1 and 2, defaults to 1 and has the
// default value v gives ROW=(Name,((1,2),1),(A,(v))), where v is the output of NoHtmlValue.
void NoHtmlForm(CONFIG* cfg, SESSION* s) {
  const OUTPUT_DELIMITERS& d = cfg->OutputDelims;
  const std::string B(1, d.cBegin), E(1, d.cEnd), S(1, d.cSeparator);
  CsvFolder* f = s->csv.pFolder;
  NoHtmlBegin(cfg, s);
  // URL encoding can turn one byte into three characters, such as a space into %20, so the buffer
  // has three per byte plus the terminating null.
  std::vector<char> url(std::strlen(s->szFolder) * 3 + 1);
  URLize(cfg, s, s->szFolder, url.data(), 0);
  VekWebP_AddText(s, std::string("ACTION=") + ScriptName(s) + "?_a=d&_f=" + url.data() + "\n");
  VekWebP_AddText(s, "NUMROWS=" + std::to_string(f->NumQueryCrit) + "\n");
  std::string order = "DISPLAY_ORDER=" + B;
  // The display order is a separate list from the query order used for the rows below, so the two
  // can differ in length and sequence. CSV_MAX_CRIT bounds the index as well as the folder's own
  // count.
  for (int i = 0; i < f->NumDisplayCrit && i < CSV_MAX_CRIT; ++i) {
    if (i > 0) order += S;
    order += Str(CsvGetCritName(f, f->DisplayOrder[i]));
  }
  VekWebP_AddText(s, order + E + "\n");
  for (int q = 0; q < f->NumQueryCrit && q < CSV_MAX_CRIT; ++q) {
    // QueryOrder maps the position on the form to the criterion's index in Crit; the name and
    // default lookups take that index, not the position.
    const int n = f->QueryOrder[q];
    const CsvCrit& c = f->Crit[n];
    std::string row = "ROW=" + B + Str(CsvGetCritName(f, n)) + S + B + B;
    int written = 0;
    // Walks the mask from bit 1 to bit 2048 and writes each permitted operator as its decimal
    // value, so a mask of 5 is written as 1 and 4.
    for (CsvOp bit = 1; bit <= kNotBetween; bit <<= 1) {
      if ((c.PermittedSearchOperators & bit) == 0) continue;
      row += std::to_string(bit);
      // The separator depends on the stored count of operators, so that count has to agree with
      // the bits set in the mask or the list ends with a stray separator or lacks one.
      if (++written < c.NumPermittedSearchOperators) row += S;
    }
    row += E + S + std::to_string(c.DefSearchOperator) + E + S;
    row += B + static_cast<char>(c.Type) + S;
    switch (c.Type) {
      case 'N':
        // A range operator needs both defaults, index 0 for the low end and index 1 for the high
        // end; other operators have just the first.
        if (IsRange(c.DefSearchOperator))
          row += B + NoHtmlValue(DefaultValue(s, n, 0, true).c_str()) + S +
                 NoHtmlValue(DefaultValue(s, n, 1, true).c_str()) + E;
        else
          row += B + NoHtmlValue(DefaultValue(s, n, 0, true).c_str()) + E;
        break;
      case 'C': {
        row += B + B;
        for (int k = 0; k < c.NumChoices; ++k) {
          if (k > 0) row += S;
          row += Str(c.ppChoices[k]);
        }
        row += E + S + "\"\"" + E;
        break;
      }
      case 'S':
        for (int k = 0; k < c.NumSegments; ++k) {
          if (k > 0) row += S;
          row += Str(CsvGetSegmentSelectionLineText(s->csv.pServer, &c.pSegments[k], 0));
        }
        row += E + "\"\"";
        break;
      default:
        row += B + NoHtmlValue(DefaultValue(s, n, 0, false).c_str()) + E;
        break;
    }
    VekWebP_AddText(s, row + E + E + "\n");
  }
  NoHtmlEnd(cfg, s);
}

// A missing value writes nothing, while an empty one still writes a field with an empty value.
void Hidden(SESSION* s, const char* name, const std::optional<std::string>& value) {
  if (!value) return;
  VekWebP_AddText(s, std::string("<input type=hidden name=") + name + " value=\"" +
                         Util_EscapeHtmlAttr(*value) + "\">\n");
}

// The value cells of a text criterion: one input, or two around "and" for a range.
void TextCells(SESSION* s, int n) {
  const CsvCrit& c = s->csv.pFolder->Crit[n];
  const std::string name = Util_EscapeHtmlAttr(Str(CsvGetCritName(s->csv.pFolder, n)));
  const bool range = IsRange(c.DefSearchOperator);
  const bool date_value = true;
  // A fixed default cannot be edited: its value is shown in bold and travels in a hidden input, so
  // the submitted form has the same field names either way.
  const char* type = c.FixedDefault ? "hidden" : "text";
  std::string out;
  if (range) out += "<TD NOWRAP>\n<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=0>\n<TR>\n";
  const std::string low = DefaultValue(s, n, 0, date_value);
  if (c.FixedDefault) out += "<TD NOWRAP><b>" + Util_EscapeHtmlText(low) + "</b></td>\n";
  out += std::string("<TD NOWRAP><input type=") + type + " name=\"" + name + "\" value=\"" +
         Util_EscapeHtmlAttr(low) + "\"";
  // The two list operators get no maxlength, since MaxEntryChars would otherwise cap the whole
  // list typed into the one input.
  if (c.DefSearchOperator == kIn || c.DefSearchOperator == kNotIn)
    out += "></td>\n";
  else
    out += " maxlength=" + std::to_string(c.MaxEntryChars) + "></td>\n";
  if (range) {
    out += "<TD NOWRAP><FONT SIZE=2><i>&nbsp;" + Util_EscapeHtmlText(Msg(545)) +
           "&nbsp;</i></FONT></td>\n";
    const std::string high = DefaultValue(s, n, 1, date_value);
    if (c.FixedDefault) out += "<TD NOWRAP><b>" + Util_EscapeHtmlText(high) + "</b></td>\n";
    // The high end is submitted under the criterion's name with 2 appended, so a criterion Date
    // yields the fields Date and Date2.
    out += std::string("<TD NOWRAP><input type=") + type + " name=\"" + name + "2\" value=\"" +
           Util_EscapeHtmlAttr(high) + "\" maxlength=" + std::to_string(c.MaxEntryChars) + "></td>";
    out += "</TABLE></TD>\n";
  }
  VekWebP_AddText(s, out);
}

// The choice list of a choice or note-colour criterion.
void ChoiceCells(SESSION* s, int n) {
  CsvFolder* f = s->csv.pFolder;
  const CsvCrit& c = f->Crit[n];
  const std::string name = Util_EscapeHtmlAttr(Str(CsvGetCritName(f, n)));
  const std::string def = DefaultValue(s, n, 0, false);
  // A fixed default needs no list: the value is shown as text and submitted through a hidden
  // input.
  if (c.FixedDefault) {
    VekWebP_AddText(s, "<TD NOWRAP><b>" + Util_EscapeHtmlText(def) + "</b></td>\n" +
                           "<TD NOWRAP><input type=hidden name=\"" + name + "\" value=\"" +
                           Util_EscapeHtmlAttr(def) + "\"></td>\n");
    return;
  }
  std::vector<std::string> choices;
  // Type Z has no choices of its own in the folder; its names come from the message catalogue and
  // so follow the catalogue's texts.
  if (c.Type == 'Z') {
    for (int32_t id : kColourMsgs) choices.push_back(Msg(id));
  } else {
    for (int k = 0; k < c.NumChoices; ++k) choices.push_back(Str(c.ppChoices[k]));
  }
  // The comparison is by byte value, so capitals sort before small letters.
  std::sort(choices.begin(), choices.end());
  const std::string all = Msg(502);
  // The same text goes out twice, once as an attribute value and once as visible text, and each
  // place needs its own escaping.
  auto option = [](const char* head, const std::string& v) {
    return std::string(head) + Util_EscapeHtmlAttr(v) + "\">" + Util_EscapeHtmlText(v) + "\n";
  };
  std::string out = "<TD NOWRAP><select name=\"" + name + "\" size=1>\n";
  // The selected entry comes first: the default, or the catalogue's entry 502 when there is none.
  // The loop then skips the default so that it is not listed twice. With default Paid and choices
  // Open, Paid and Void the order is Paid, Open, Void, then entry 502.
  out += option("<option selected value=\"", def.empty() ? all : def);
  for (const std::string& v : choices)
    if (def.empty() || v != def) out += option("<option value=\"", v);
  if (!def.empty()) out += option("<option value=\"", all);
  out += "</select></td>\n";
  VekWebP_AddText(s, out);
}

// The segment list of a segment criterion, newest first, then "all".
void SegmentCells(SESSION* s, int n) {
  CsvFolder* f = s->csv.pFolder;
  const CsvCrit& c = f->Crit[n];
  std::string out = "<TD NOWRAP><select name=\"" + Util_EscapeHtmlAttr(Str(CsvGetCritName(f, n))) +
                    "\" size=1>\n";
  for (int k = 0; k < c.NumSegments; ++k) {
    const std::string text =
        Str(CsvGetSegmentSelectionLineText(s->csv.pServer, &c.pSegments[k], 0));
    // The first segment is preselected. These options have no value attribute, so the browser
    // submits the visible text of the chosen one.
    out += (k == 0 ? "<option selected>" : "<option>") + Tabs(Util_EscapeHtmlText(text)) + "\n";
  }
  out += "<option>" + Util_EscapeHtmlText(Msg(502)) + "\n";
  out += "</select></td>\n";
  VekWebP_AddText(s, out);
}

// Writes the header, the form with its hidden request settings, one table row per query criterion,
// the buttons and the footer. The rows go straight to the output driver, so the calls must stay in
// page order.
void HtmlForm(CONFIG* cfg, SESSION* s) {
  CsvFolder* f = s->csv.pFolder;
  read_html_header(cfg, s);
  VekWebP_AddText(s, "<center><h3>" + Util_EscapeHtmlText(s->szFolder) + "</h3></center>\n");
  std::string form =
      std::string("<form METHOD=\"POST\" action=\"") + Util_EscapeHtmlAttr(ScriptName(s)) + "\"";
  if (s->pszFrame != nullptr) form += " target=\"" + Util_EscapeHtmlAttr(s->pszFrame) + "\"";
  VekWebP_AddText(s, form + "name=\"frmXQSearch\">\n");
  if (s->iRequestAppletVersion == -1) writeDetectJavaPluginScript(s);
  if (s->pszDateFmt != nullptr) Hidden(s, "_dfmt", std::string(s->pszDateFmt));
  if (s->bAscii) VekWebP_AddText(s, "<input type=hidden name=_ascii value=1>\n");
  if (s->pszHtmlTag != nullptr) Hidden(s, "_h", std::string(s->pszHtmlTag));
  // These parameters of the current request are passed on to the next one if they were given;
  // absent ones add no field.
  for (const char* name : {"_afp", "_line", "_email", "_meta"}) Hidden(s, name, Query(s, name));
  // The folder name and the action d go with the submitted form, the same pair that the ACTION
  // line of the plain-text form carries in its URL.
  VekWebP_AddText(s, "<input type=hidden name=_f value=\"" + Util_EscapeHtmlAttr(s->szFolder) +
                         "\">\n<input type=hidden name=_a value=d>\n");
  VekWebP_AddText(s, "<TABLE BORDER=0 CELLSPACING=3 CELLPADDING=3>\n");
  for (int q = 0; q < f->NumQueryCrit && q < CSV_MAX_CRIT; ++q) {
    const int n = f->QueryOrder[q];
    const CsvCrit& c = f->Crit[n];
    char op[kGuiMsgSize];
    GetSearchOperatorText(c.DefSearchOperator, op, sizeof op);
    VekWebP_AddText(s, "<TR>\n<TD NOWRAP><FONT SIZE=3><b>" +
                           Util_EscapeHtmlText(Str(CsvGetCritName(f, n))) +
                           "</b></FONT></td>\n<TD NOWRAP><FONT SIZE=2><i>" +
                           Util_EscapeHtmlText(op) + "</i></FONT></td>\n");
    switch (c.Type) {
      case 'A':
      case 'N':
      case 'T':
        TextCells(s, n);
        break;
      case 'C':
      case 'Z':
        ChoiceCells(s, n);
        break;
      case 'S':
        SegmentCells(s, n);
        break;
      // A criterion of another type still gets its name and operator cells, but no input.
      default:
        break;
    }
  }
  VekWebP_AddText(s, "</TABLE><br>\n<input type=submit value=\"" + Util_EscapeHtmlAttr(Msg(525)) +
                         "\">\n<input type=reset value=\"" + Util_EscapeHtmlAttr(Msg(526)) +
                         "\">\n</form>\n");
  read_html_footer(cfg, s);
}

}  // namespace

// Sends text of any length through a driver that limits a single item. 40000 bytes of ASCII go out
// as pieces of 16000, 16000 and 8000 bytes.
void VekWebP_AddText(OutputDriver* out, const std::string& text) {
  // The driver expands one item in 32700 bytes; longer texts go in pieces cut only before
  // the first byte of a character.
  constexpr size_t kPiece = 16000;
  size_t at = 0;
  while (at < text.size()) {
    size_t len = std::min(kPiece, text.size() - at);
    if (at + len < text.size()) {
      size_t back = 0;
      // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back over them moves the
      // cut to that character's first byte, so the whole character goes into the next piece.
      while (back < 4 && len > back &&
             (static_cast<unsigned char>(text[at + len - back]) & 0xC0) == 0x80)
        ++back;
      // Four continuation bytes in a row cannot occur in UTF-8, so such text is in another code
      // page and the cut stays where it was.
      if (back < 4) len -= back;
    }
    // The text is passed as an argument and not as the format, so a percent sign in it is output
    // unchanged.
    out->addItem("%.*s", static_cast<int>(len), text.data() + at);
    at += len;
  }
}

void VekWebP_AddText(SESSION* session, const std::string& text) {
  VekWebP_AddText(session->pOutDrv, text);
}

// Adds to the ordinary script escaping the two separators that only matter in UTF-8 output. The
// request's code page decides, or the driver's input code page when the request names none.
std::string VekWebP_JsString(SESSION* session, const std::string& text) {
  std::string out = Util_EscapeJsString(text);
  const uint32_t cp = session->iRequestCodepage != 0
                          ? static_cast<uint32_t>(session->iRequestCodepage)
                          : session->pOutDrv->getInputCP();
  // Code page 1208 is UTF-8. In another code page the three-byte sequences searched for below
  // could be ordinary characters and must not be touched.
  if (cp != 1208) return out;
  // Line and paragraph separators end a script line in older engines.
  for (const char* sep : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    const std::string repl = sep[2] == '\xA8' ? "\\u2028" : "\\u2029";
    // Three bytes become a six-character escape, and the search resumes behind it.
    for (size_t p = out.find(sep); p != std::string::npos; p = out.find(sep, p + repl.size()))
      out.replace(p, 3, repl);
  }
  return out;
}

// Gives the folder name as URL-encoded UTF-8 whatever code page the request used. If the
// conversion fails, the original bytes are encoded instead, and a null folder gives an empty name.
std::string VekWebP_FolderForLink(CONFIG* cfg, SESSION* session, const char* folder) {
  std::string name = Str(folder);
  char* utf8 = nullptr;
  size_t len = 0;
  // The name came with the request, in its code page.
  const uint32_t cp = session->iRequestCodepage != 0
                          ? static_cast<uint32_t>(session->iRequestCodepage)
                          : session->pOutDrv->getInputCP();
  if (Util_Convert(session, cp, 1208, name.data(), name.size(), &utf8, &len) == ARCICONV_OKAY &&
      utf8 != nullptr)
    name.assign(utf8, len);
  std::free(utf8);
  // Sized after the conversion, because the UTF-8 form can be longer than the name that came in.
  std::vector<char> url(name.size() * 3 + 1);
  URLize(cfg, session, name.c_str(), url.data(), 0);
  return url.data();
}

// Needs an open folder; without one it returns 1 and writes nothing. Content type and cookies are
// set before either form produces its first output.
int VekWeb_searchcrit(CONFIG* cfg, SESSION* s) {
  if (s->csv.pFolder == nullptr) return 1;
  s->pOutDrv->setContentType(s->bNoHTML ? "text/plain" : "text/html");
  s->pOutDrv->setCookies();
  if (s->bNoHTML)
    NoHtmlForm(cfg, s);
  else
    HtmlForm(cfg, s);
  return 0;
}
