// Notes of a document: the list in HTML, no-HTML and extended no-HTML form, a new text
// note, and the two heading lines of a note.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcmsgs.h"
#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_dispatch.h"
#include "vekweb_escape.h"
#include "vekweb_iconv.h"
#include "vekweb_msgs.h"
#include "vekweb_nohtml.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "vekweb_retrieve.h"

namespace {

using Text = HeapItem;

char* Item(SESSION* s, const char* name) {
  return s->pQueryList != nullptr ? s->pQueryList->getItem(name) : nullptr;
}

// Asks getItemN to decode the id only when URLs are encrypted and a coder is configured; without
// either, the id is taken as the query list holds it.
char* DocId(CONFIG* cfg, SESSION* s) {
  if (s->pQueryList == nullptr) return nullptr;
  return s->pQueryList->getItemN("_d", "_docid", s->bEncryptURL && cfg->pBase64 != nullptr);
}

// The text is copied out of the local buffer, so the result outlives this call; a caller's
// Msg(n).c_str() holds until the end of its full expression.
std::string Msg(int32_t id) {
  char text[kGuiMsgSize];
  CmGuiGetString(id, text, sizeof text, nullptr);
  return text;
}

// Clearing the pointer makes a second call harmless and keeps later code from using a closed
// document.
void CloseDoc(SESSION* s) {
  if (s->csv.pDoc != nullptr) CsvCloseDoc(s->csv.pDoc);
  s->csv.pDoc = nullptr;
}

// The hit of the request's document id, or null.
CsvHit* Restore(SESSION* s, const char* docid) {
  // The restore call gets a writable copy, so the request's own id text stays as it was.
  std::string text = docid;
  return CsvRestoreHitFromBuffer(s->csv.pServer, s->csv.pFolder, text.data(), s->bAddFieldsToDocid,
                                 0);
}

void NoPermission(CONFIG* cfg, SESSION* s) { CmGuiIssueStrings(cfg, s, 0, 233, {s->szUser}); }

// Opens the document description without data; false after message 431.
bool OpenDescription(CONFIG* cfg, SESSION* s, CsvHit* hit) {
  CsvRtn rtn{};
  // Preset to an error, so a missing server or folder takes the same path as a failed open.
  rtn.RC = CSV_RC_MISC_ERROR;
  if (s->csv.pServer != nullptr && s->csv.pFolder != nullptr)
    rtn = CsvOpenDoc(s->csv.pServer, s->csv.pFolder, hit, &s->csv.pDoc, 1, 0, nullptr, nullptr);
  if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_OKAY_WITH_MESSAGE) {
    // After a failure no document is left in the session, which is why callers return at once
    // without CloseDoc.
    s->csv.pDoc = nullptr;
    CmGuiIssueMessage(cfg, s, 1, 431, 0, nullptr, 0);
    return false;
  }
  if (s->csv.pDoc->LogView.Overstrike == 'F') s->csv.pDoc->LogView.Overstrike = 'M';
  return true;
}

// Stands two quote characters in for a null or empty value, so no field of the NOTE= line is empty
// between its separators.
std::string Field(const char* v) { return v != nullptr && v[0] != '\0' ? v : "\"\""; }

// The extended NOTE= line and, for a note with data, its bytes and a line feed.
void ExtendedNote(CONFIG* cfg, SESSION* s, const CsvNote* n) {
  const OUTPUT_DELIMITERS& d = cfg->OutputDelims;
  std::string text = n->pText != nullptr ? n->pText : "";
  // Line ends inside the text would break the one-line form: "a", CR, LF, "b" goes out as the four
  // bytes 61 01 02 62.
  for (char& c : text) {
    if (c == '\r') c = '\x01';
    if (c == '\n') c = '\x02';
  }
  std::string line = "NOTE=";
  line += d.cBegin;
  auto sep = [&](const std::string& v) {
    line += v;
    line += d.cSeparator;
  };
  sep(std::string(1, static_cast<char>(n->Type)));
  sep(std::to_string(n->Public));
  sep(std::to_string(n->OkToCopy));
  sep(std::to_string(n->Deleted));
  sep(std::to_string(n->PageNumber));
  sep(std::to_string(n->OffsetX));
  sep(std::to_string(n->OffsetY));
  sep(std::string(1, static_cast<char>(n->Color)));
  sep(std::to_string(n->NoteNumber));
  sep(Field(n->UserID));
  sep(Field(n->DateTime));
  sep(Field(n->pGroupName));
  sep(Field(text.c_str()));
  // The last field takes no separator, just the end delimiter. It tells the reader how many data
  // bytes follow the line; the line feed sent after the data is not counted.
  line += std::to_string(n->DataLen);
  line += d.cEnd;
  line += '\n';
  // The data bytes pass exactly as stored: the whole block goes unconverted.
  OutputDriver* out = s->pOutDrv;
  out->addData(line.data(), line.size());
  if (n->DataLen > 0 && n->pData != nullptr) {
    out->addData(n->pData, static_cast<size_t>(n->DataLen));
    out->addData("\n", 1);
  }
}

void PlainNote(SESSION* s, CsvNote* n) {
  OutputDriver* out = s->pOutDrv;
  char line1[kGuiMsgSize], line2[kGuiMsgSize];
  FormatHeader(n, 1, line1);
  FormatHeader(n, 2, line2);
  const char* text = n->pText != nullptr ? n->pText : "";
  if (s->bNoHTML) {
    out->addItem("%s\n", line1);
    out->addItem("%s\n", line2);
    // The text's own line, then an empty line between notes.
    out->addItemBySize(text, std::strlen(text));
    out->addItem("\n\n");
    return;
  }
  // Headings and texts come from users: in a page they are text, never markup.
  out->addItem("<font color=blue>\n");
  out->addItem("%s<br>\n", Util_EscapeHtmlText(line1).c_str());
  out->addItem("%s<br></font>\n", Util_EscapeHtmlText(line2).c_str());
  // Escaping must come before the line feeds turn into <br>; the other way round the inserted tags
  // would be escaped too and show as text.
  std::string body = Util_EscapeHtmlText(text);
  std::string html;
  for (char c : body) {
    if (c == '\n')
      html += "<br>\n";
    else
      html += c;
  }
  out->addItemBySize(html.data(), html.size());
  out->addItem("<br><br>\n");
}

}  // namespace

// The buffer must hold at least kGuiMsgSize bytes. Index 1 gives the heading with number, date,
// user and page; any other index gives the one with sharing and copy permission.
void FormatHeader(CsvNote* n, int index, char* buffer) {
  buffer[0] = '\0';
  if (index == 1) {
    // Named strings are needed here because the insert table keeps only pointers, which must stay
    // valid until the format call returns.
    const std::string num = std::to_string(n->NoteNumber);
    const std::string page = std::to_string(n->PageNumber);
    // %1$s .. %4$s: number, date and time, user, page.
    const char* inserts[9] = {num.c_str(), n->DateTime, n->UserID, page.c_str()};
    ArcMSGS_FormatString(buffer, kGuiMsgSize, Msg(515).c_str(), inserts);
    return;
  }
  // Public wins over a group name. A note that is not public with group "ACCT" gets message 517
  // followed by "(ACCT)"; without a group it gets 517 alone.
  std::string share;
  if (n->Public) {
    share = Msg(518);
  } else if (n->pGroupName != nullptr && n->pGroupName[0] != '\0') {
    share = Msg(517) + "(" + n->pGroupName + ")";
  } else {
    share = Msg(517);
  }
  const std::string copy = Msg(n->OkToCopy ? 520 : 519);
  // The remaining seven entries are null through aggregate initialization.
  const char* inserts[9] = {share.c_str(), copy.c_str()};
  ArcMSGS_FormatString(buffer, kGuiMsgSize, Msg(516).c_str(), inserts);
}

// Returns 0 once the list is written and 1 after a message. Checks, open and note count all come
// before the content type is set, so a message never follows a half-written list.
int VekWeb_getnotes(CONFIG* cfg, SESSION* s) {
  Text docid(DocId(cfg, s));
  if (!docid.has()) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_docid"});
    return 1;
  }
  Text applet(Item(s, "_applet"));
  const bool applet_form = applet.has() && std::strcmp(applet.p, "1") == 0;
  // The applet form implies plain text, and further down it also leaves out the NoHtmlBegin and
  // NoHtmlEnd frame.
  if (applet_form) s->bNoHTML = true;
  CsvHit* hit = s->csv.pFolder != nullptr ? Restore(s, docid.p) : nullptr;
  if (hit == nullptr || !CsvPermToViewNotesForHit(hit)) {
    NoPermission(cfg, s);
    return 1;
  }
  if (!OpenDescription(cfg, s, hit)) return 1;
  // Has to be set before the notes are retrieved, as it governs that retrieval.
  CsvSetIgnoreStatusForNoteRetrieval(s->csv.pDoc, 1);
  CsvRetrieveNotes(s->csv.pDoc);
  if (CsvGetNumNotes(s->csv.pDoc) == 0) {
    CmGuiIssueMessage(cfg, s, 0, 521, 0, nullptr, 0);
    CloseDoc(s);
    return 1;
  }
  OutputDriver* out = s->pOutDrv;
  out->setContentType(s->bNoHTML ? "text/plain" : "text/html");
  out->setCookies();
  if (!s->bNoHTML)
    read_html_header(cfg, s);
  else if (!applet_form)
    NoHtmlBegin(cfg, s);
  for (CsvNote* n = CsvGetFirstNote(s->csv.pDoc); n != nullptr; n = CsvGetNextNote(n)) {
    if (s->bExtNoHTML)
      ExtendedNote(cfg, s, n);
    else
      PlainNote(s, n);
  }
  if (!s->bNoHTML)
    read_html_footer(cfg, s);
  else if (!applet_form)
    NoHtmlEnd(cfg, s);
  // Closed only after the loop, because the note pointers walked there belong to the open
  // document.
  CloseDoc(s);
  return 0;
}

int VekWeb_addnote(CONFIG* cfg, SESSION* s) {
  Text perm(Item(s, "_perm"));
  if (!perm.has()) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_perm"});
    return 1;
  }
  const int sharing = std::atoi(perm.p);
  Text group(Item(s, "_group"));
  std::string group_name;
  // A group counts only for values other than 0 and 1: _perm=2 with _group=ACCT keeps "ACCT",
  // while _perm=1 ignores _group.
  if (sharing != 0 && sharing != 1 && group.has()) group_name = group.p;
  Text copy(Item(s, "_copy"));
  // "on" is what a browser sends for a ticked checkbox without a value of its own; a box left
  // unticked is not sent at all.
  const bool ok_to_copy = copy.has() && ArcOS_stricmp(copy.p, "on") == 0;
  Text text(Item(s, "_text"));
  if (!text.has() || text.p[0] == '\0') {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_text"});
    return 1;
  }
  Text docid(DocId(cfg, s));
  if (!docid.has()) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_docid"});
    return 1;
  }
  Text applet(Item(s, "_applet"));
  const bool applet_form = applet.has() && std::strcmp(applet.p, "1") == 0;
  if (applet_form) s->bNoHTML = true;
  CsvHit* hit = s->csv.pFolder != nullptr ? Restore(s, docid.p) : nullptr;
  // Hits of type 'N' are refused with the same message as a missing hit or missing permission.
  if (hit == nullptr || CsvGetDocTypeForHit(hit) == 'N' || !CsvPermToAddNotesForHit(hit)) {
    NoPermission(cfg, s);
    return 1;
  }
  if (!OpenDescription(cfg, s, hit)) return 1;
  CsvDoc* doc = s->csv.pDoc;
  if (sharing != 0) {
    CsvNum groups = 0;
    CsvGetNumGroupsForDoc(s->csv.pServer, doc, &groups);
    CsvSetCurrentGroupNameForDoc(s->csv.pServer, doc, group_name.c_str());
  }
  CsvRetrieveNotes(doc);
  // Sharing 0 is the public case, so the flag passed is the reverse of _perm: 0 becomes 1,
  // anything else becomes 0.
  CsvRtn rtn = CsvAddNote(doc, sharing == 0 ? 1 : 0, ok_to_copy ? 1 : 0, 1, 0, 0, 'Y', text.p);
  if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_OKAY_WITH_MESSAGE) {
    CmGuiIssueMessage(cfg, s, 1, 439, 0, nullptr, 0);
    CloseDoc(s);
    return 1;
  }
  OutputDriver* out = s->pOutDrv;
  out->setContentType(s->bNoHTML ? "text/plain" : "text/html");
  out->setCookies();
  if (!s->bNoHTML) {
    read_html_header(cfg, s);
    out->addItem("%s<br>\n", Util_EscapeHtmlText(Msg(540)).c_str());
    out->addItem("<form>\n");
    out->addItem("<input type=button value=\"%s\" onClick=\"self.close();\">\n",
                 Util_EscapeHtmlAttr(Msg(543)).c_str());
    out->addItem("</form>\n");
    read_html_footer(cfg, s);
  } else if (applet_form) {
    NoHtmlBegin(cfg, s);
    std::string note;
    // With no first note the text stays empty and the answer carries NOTE=0.
    if (CsvNote* n = CsvGetFirstNote(doc); n != nullptr) {
      char line1[kGuiMsgSize], line2[kGuiMsgSize];
      FormatHeader(n, 1, line1);
      FormatHeader(n, 2, line2);
      note =
          std::string(line1) + "\n" + line2 + "\n" + (n->pText != nullptr ? n->pText : "") + "\n";
    }
    char* conv = nullptr;
    size_t conv_size = 0;
    // Converted here rather than by the driver, because NOTE= must state the length of the bytes
    // really sent: an accented letter of one byte in Latin-1 takes two in UTF-8. If conversion
    // fails, the original bytes go out with their own length.
    if (Util_Convert(s, out->getInputCP(), out->getOutputCP(), note.data(), note.size(), &conv,
                     &conv_size) == ARCICONV_OKAY) {
      out->addHTMLHeader("NOTE=%d\n", static_cast<int>(conv_size));
      out->addData(conv, conv_size);
      std::free(conv);
    } else {
      out->addHTMLHeader("NOTE=%d\n", static_cast<int>(note.size()));
      out->addData(note.data(), note.size());
    }
    NoHtmlEnd(cfg, s);
  } else {
    NoHtmlBegin(cfg, s);
    out->addItem("%s\n", Msg(540).c_str());
    NoHtmlEnd(cfg, s);
  }
  CloseDoc(s);
  return 0;
}
