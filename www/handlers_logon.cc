// The logon handlers: log on (with an optional password change) and choose a folder, log on
// without a folder list, the folder list as plain text, log off, and change the password.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_escape.h"
#include "vekweb_msgs.h"
#include "vekweb_nohtml.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"

namespace {

// A heap text of the query (freed on scope exit).
struct QueryText {
  // Starts null so that the destructor is valid even when no query item was fetched, as free
  // accepts a null pointer.
  char* text = nullptr;
  QueryText() = default;
  // Copying is barred because two holders of the same pointer would free it twice.
  QueryText(const QueryText&) = delete;
  QueryText& operator=(const QueryText&) = delete;
  ~QueryText() { std::free(text); }
};

// Leaves out->text null when there is no query list, so callers need only the one null test for
// "no new password given".
void NewPassword(CONFIG* cfg, SESSION* s, QueryText* out) {
  if (s->pQueryList != nullptr)
    out->text = s->pQueryList->getItemN("_np", "_new_password", cfg->bEncryptURL);
}

void SetPassword(SESSION* s, const char* password) {
  // strncpy writes no terminator when the password fills the whole count, so the last byte is set
  // by hand.
  std::strncpy(s->szPassword, password, sizeof s->szPassword - 1);
  s->szPassword[sizeof s->szPassword - 1] = '\0';
}

// The password change of a logon; false after its error page.
bool ChangeDuringLogon(CONFIG* cfg, SESSION* s) {
  // Both flags are set before the new password is looked for, so a plain logon sends its cookies
  // too.
  s->bSendLogidCookie = true;
  s->bSendPWCookie = true;
  QueryText np;
  NewPassword(cfg, s, &np);
  // No new password means an ordinary logon, which counts as success.
  if (np.text == nullptr) return true;
  CsvRtn rtn = CsvChangePassword(s->csv.pServer, s->szPassword, np.text, np.text);
  if (rtn.RC != CSV_RC_OKAY) {
    DisplayMsg(cfg, s, &rtn);
    return false;
  }
  // The session keeps the old password until the server has accepted the new one; a refused change
  // leaves szPassword as it was.
  SetPassword(s, np.text);
  return true;
}

// The folder names of the record; empty after its error page.
std::vector<CsvFolderName> FolderNames(CONFIG* cfg, SESSION* s) {
  const CsvNum n = CsvGetNumFolders(s->csv.pServer);
  // Negative counts must stop here as well as zero: cast to size_t, -1 would ask the vector for an
  // enormous size.
  if (n <= 0) {
    CmGuiIssueMessage(cfg, s, 0, 513, 0, nullptr, 0);
    return {};
  }
  // Sized before the call, which gets only a bare pointer and fills the elements in place.
  std::vector<CsvFolderName> names(static_cast<size_t>(n));
  CsvGetAllFolderNames(s->csv.pServer, names.data());
  return names;
}

void HiddenQueryField(SESSION* s, const char* name) {
  if (s->pQueryList == nullptr) return;
  // The text returned by getItem belongs to this function and is freed once it has been written
  // out.
  char* value = s->pQueryList->getItem(name);
  if (value == nullptr) return;
  s->pOutDrv->addItem("<input type=hidden name=%s value=\"%s\">\n", name,
                      Util_EscapeHtmlAttr(value).c_str());
  std::free(value);
}

void Selector(const std::vector<CsvFolderName>& names, bool described, SESSION* s) {
  OutputDriver* out = s->pOutDrv;
  size_t width = 0;
  // The column is the longest name plus two. With "AB" and "ABCDE" the width is 7, so "AB" gets
  // five spaces, "ABCDE" gets two, and the dashes line up in the monospace font.
  for (const CsvFolderName& f : names) width = std::max(width, std::strlen(f.pName) + 2);
  if (described)
    out->addItem("<tt><select name=%s size=\"10\" style=\"font-family:monospace;\">\n", "_f");
  else
    out->addItem("<select name=%s size=10>\n", "_f");
  bool first = true;
  for (const CsvFolderName& f : names) {
    const std::string value = Util_EscapeHtmlAttr(f.pName);
    std::string text = Util_EscapeHtmlText(f.pName);
    if (described) {
      // Padding counts the raw name, not the escaped text, because an entity such as &amp; takes
      // several bytes but shows as one character.
      for (size_t i = std::strlen(f.pName); i < width; ++i) text += "&nbsp;";
      text += "-" + Util_EscapeHtmlText(NoHtmlValue(f.pDesc));
    }
    out->addItem(first ? "<option selected value=\"%s\">%s\n" : "<option value=\"%s\">%s\n",
                 value.c_str(), text.c_str());
    first = false;
  }
  out->addItem(described ? "</select></tt>\n" : "</select>\n");
}

const char* ScriptName(SESSION* s) {
  return s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "";
}

// The folder list of a logon or a password change.
int FolderList(CONFIG* cfg, SESSION* s, bool described) {
  // An empty result means the error page has already been issued, so only the failure code is left
  // to return.
  std::vector<CsvFolderName> names = FolderNames(cfg, s);
  if (names.empty()) return 1;
  OutputDriver* out = s->pOutDrv;
  // A sole folder is opened at once instead of being offered as a choice. Plain text clients still
  // get the list, even with one entry.
  if (!s->bNoHTML && names.size() == 1) {
    std::strncpy(s->szFolder, names[0].pName, sizeof s->szFolder - 1);
    s->szFolder[sizeof s->szFolder - 1] = '\0';
    if (CS_OpenFolder(cfg, s)) {
      VekWeb_searchcrit(cfg, s);
    } else {
      // When the folder can't be opened the server session ends, and the pointer is cleared so
      // that nothing later uses the closed handle. The result is 0 on both branches.
      CsvLogoff(s->csv.pServer, 0);
      s->csv.pServer = nullptr;
    }
    return 0;
  }
  // The content type and cookies are response headers, so they are set before any of the body is
  // written.
  out->setContentType(s->bNoHTML ? "text/plain" : "text/html");
  out->setCookies();
  if (s->bNoHTML) {
    NoHtmlBegin(cfg, s);
    out->addItem("ACTION=%s?_a=s\n", ScriptName(s));
    for (const CsvFolderName& f : names) NoHtmlFolder(cfg, s, f.pName, f.pDesc);
    NoHtmlEnd(cfg, s);
    return 0;
  }
  read_html_header(cfg, s);
  out->addItem("<form METHOD=\"POST\" action=\"%s\"", Util_EscapeHtmlAttr(ScriptName(s)).c_str());
  if (s->pszFrame != nullptr)
    out->addItem(" target=\"%s\"", Util_EscapeHtmlAttr(s->pszFrame).c_str());
  out->addItem(">\n");
  out->addItem("<input type=hidden name=_a value=s>\n");
  if (s->pszDateFmt != nullptr)
    out->addItem("<input type=hidden name=%s value=\"%s\">\n", "_dfmt",
                 Util_EscapeHtmlAttr(s->pszDateFmt).c_str());
  if (s->bAscii) out->addItem("<input type=hidden name=%s value=1>\n", "_ascii");
  if (s->pszHtmlTag != nullptr)
    out->addItem("<input type=hidden name=%s value=\"%s\">\n", "_h",
                 Util_EscapeHtmlAttr(s->pszHtmlTag).c_str());
  // Carries these settings from the current request into the one the form submits; those not
  // present are left out.
  for (const char* name : {"_afp", "_line", "_email", "_meta"}) HiddenQueryField(s, name);
  char text[kGuiMsgSize];
  CmGuiGetString(522, text, sizeof text, nullptr);
  out->addItem("<h4>%s</h4>\n", text);
  Selector(names, described, s);
  out->addItem("<p>\n");
  CmGuiGetString(523, text, sizeof text, nullptr);
  out->addItem("<input type=submit value=\"%s\">\n", text);
  out->addItem("</form>\n");
  read_html_footer(cfg, s);
  return 0;
}

}  // namespace

int VekWeb_logon(CONFIG* cfg, SESSION* s) {
  if (!ChangeDuringLogon(cfg, s)) return 1;
  // Descriptions appear in the HTML selector only when iFolderDesc is exactly 1; the plain text
  // list passes them on regardless.
  return FolderList(cfg, s, cfg->iFolderDesc == 1);
}

int VekWeb_logonNoFolders(CONFIG* cfg, SESSION* s) {
  // Shares the password step with the full logon, but the reply has no folder entries between its
  // begin and end.
  if (!ChangeDuringLogon(cfg, s)) return 1;
  s->pOutDrv->setContentType("text/plain");
  s->pOutDrv->setCookies();
  NoHtmlBegin(cfg, s);
  NoHtmlEnd(cfg, s);
  return 0;
}

int VekWeb_getFolders(CONFIG* cfg, SESSION* s) {
  if (s->pQueryList != nullptr) {
    if (char* criteria = s->pQueryList->getItem("_criteria"); criteria != nullptr) {
      // Must run before FolderNames, which asks the server for the count and then the names.
      CsvFolderQueryByName(s->csv.pServer, criteria);
      std::free(criteria);
    }
  }
  std::vector<CsvFolderName> names = FolderNames(cfg, s);
  if (names.empty()) return 1;
  s->pOutDrv->setContentType("text/plain");
  s->pOutDrv->setCookies();
  NoHtmlBegin(cfg, s);
  for (const CsvFolderName& f : names) NoHtmlFolder(cfg, s, f.pName, f.pDesc);
  NoHtmlEnd(cfg, s);
  return 0;
}

int VekWeb_logoff(CONFIG* cfg, SESSION* s) {
  OutputDriver* out = s->pOutDrv;
  if (s->bNoHTML) {
    out->setContentType("text/plain");
    NoHtmlBegin(cfg, s);
  } else {
    out->setContentType("text/html");
    read_html_header(cfg, s);
  }
  CsvLogoff(s->csv.pServer, 0);
  // Both handles are cleared with the logoff, since neither may be used once the session has
  // ended.
  s->csv.pServer = nullptr;
  s->csv.pFolder = nullptr;
  out->clearCookies();
  char text[kGuiMsgSize];
  CmGuiGetString(524, text, sizeof text, nullptr);
  out->addItem("%s\n", text);
  // Closes the page in the same format in which it was opened above.
  if (s->bNoHTML)
    NoHtmlEnd(cfg, s);
  else
    read_html_footer(cfg, s);
  return 0;
}

int VekWeb_chgpassword(CONFIG* cfg, SESSION* s) {
  QueryText np;
  NewPassword(cfg, s, &np);
  // Unlike at logon, a missing new password is an error here. The server session stays open, as
  // nothing has been tried yet.
  if (np.text == nullptr) {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_new_password"});
    return 1;
  }
  CsvRtn rtn = CsvChangePassword(s->csv.pServer, s->szPassword, np.text, np.text);
  if (rtn.RC != CSV_RC_OKAY) {
    DisplayMsg(cfg, s, &rtn);
    // A refused change ends the session, unlike in ChangeDuringLogon, which only reports it. The
    // message is issued first, while the session is still open.
    CsvLogoff(s->csv.pServer, 1);
    s->csv.pServer = nullptr;
    s->csv.pFolder = nullptr;
    return 1;
  }
  // Set only after the server has accepted the change, and before FolderList, which writes the
  // cookies when it builds a list.
  s->bSendPWCookie = true;
  SetPassword(s, np.text);
  return FolderList(cfg, s, false);
}
