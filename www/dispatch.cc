// Request dispatch: the function table, the state brackets around the handlers and the end
// of a logon on request.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arcos.h"
#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"

namespace {

// Where the password of the restore counts as coming from.
enum class Password { kYes, kNo, kQuery };

// What follows a successful handler.
enum class After {
  kLogon,     // force server save, save, drop
  kFolder,    // save, close folder, drop
  kDocument,  // save, close document; outside the extended mode close folder, drop
  kUpdate,    // save; outside the extended mode close folder, drop (also after a failure)
  kPlain,     // save, drop
  kNote,      // save; outside the extended mode close folder, drop
  kNone,
};

using Handler = int (*)(CONFIG*, SESSION*);

struct Row {
  const char* name;
  const char* short_name;  // null when there is none
  Handler handler;
  bool names;   // restore the folder names
  bool folder;  // restore the open folder
  Password password;
  After after;
  bool needs_folder;
};

int ShowLineApplet(CONFIG* cfg, SESSION* s) { return ArcWWW_ShowApplet(cfg, s, "XQAfp2Html"); }

constexpr Row kRows[] = {
    {"logon", "l", VekWeb_logon, true, false, Password::kYes, After::kLogon, false},
    {"logonNoFolders", nullptr, VekWeb_logonNoFolders, false, false, Password::kYes, After::kLogon,
     false},
    {"getFolders", nullptr, VekWeb_getFolders, true, false, Password::kNo, After::kLogon, false},
    {"chgpassword", "c", VekWeb_chgpassword, true, false, Password::kQuery, After::kLogon, false},
    {"searchcrit", "s", VekWeb_searchcrit, true, true, Password::kQuery, After::kFolder, true},
    {"dochitlist", "d", VekWeb_dochitlist, true, true, Password::kQuery, After::kFolder, true},
    {"retrieve", "r", VekWeb_retrieve, true, true, Password::kQuery, After::kDocument, true},
    {"getsegment", "g", VekWeb_getsegment, true, true, Password::kQuery, After::kDocument, false},
    {"updatedoc", "u", VekWeb_updatedoc, true, true, Password::kQuery, After::kUpdate, false},
    {"printdocs", "p", VekWeb_printdocs, true, true, Password::kQuery, After::kPlain, false},
    {"getnotes", "n", VekWeb_getnotes, true, true, Password::kQuery, After::kPlain, false},
    {"addnote", "a", VekWeb_addnote, true, true, Password::kQuery, After::kNote, false},
};

const Row* FindRow(const char* fn) {
  for (const Row& row : kRows)
    if (std::strcmp(fn, row.name) == 0 ||
        (row.short_name != nullptr && std::strcmp(fn, row.short_name) == 0))
      return &row;
  return nullptr;
}

void Log(CONFIG* cfg, const char* text) {
  if (cfg->bLog) log_message(cfg, "%s", text);
}

// The client-side record goes; the logon stays valid at the server.
void Drop(SESSION* s) {
  CsvLogoff(s->csv.pServer, 1);
  s->csv.pServer = nullptr;
  s->csv.pFolder = nullptr;
  s->csv.pDoc = nullptr;
}

void CloseFolder(SESSION* s) {
  if (s->csv.pFolder != nullptr) CsvCloseFolder(s->csv.pServer, s->csv.pFolder, 1);
  s->csv.pFolder = nullptr;
}

void CloseDocument(SESSION* s) {
  if (s->csv.pDoc != nullptr) CsvCloseDoc(s->csv.pDoc);
  s->csv.pDoc = nullptr;
}

void AfterSuccess(CONFIG* cfg, SESSION* s, After after) {
  const bool outside_ext = !s->bExtNoHTML;
  switch (after) {
    case After::kLogon:
      s->RestoreState = kRestoreNewLogon;
      CS_SaveState(cfg, s, 0);
      Drop(s);
      break;
    case After::kFolder:
      CS_SaveState(cfg, s, 0);
      CloseFolder(s);
      Drop(s);
      break;
    case After::kDocument:
      CS_SaveState(cfg, s, 0);
      CloseDocument(s);
      if (outside_ext) {
        CloseFolder(s);
        Drop(s);
      }
      break;
    case After::kUpdate:
    case After::kNote:
      CS_SaveState(cfg, s, 0);
      if (outside_ext) {
        CloseFolder(s);
        Drop(s);
      }
      break;
    case After::kPlain:
      CS_SaveState(cfg, s, 0);
      Drop(s);
      break;
    case After::kNone:
      break;
  }
}

void ReportTimeOut(CONFIG* cfg, SESSION* s) { CmGuiIssueMessage(cfg, s, 0, 425, 0, nullptr, 0); }

// Restores the state from the state files alone; false (and the time-out message) when the
// request would need a new logon.
bool StateFromFiles(CONFIG* cfg, SESSION* s) {
  // A record the request still holds is the state itself.
  if (s->csv.pServer != nullptr) return true;
  s->RestoreState = static_cast<uint8_t>(CS_RestoreStateFromFile(cfg, s, false, false, false));
  if ((s->RestoreState & kRestoreNewLogon) != 0 || s->csv.pServer == nullptr) {
    ReportTimeOut(cfg, s);
    return false;
  }
  return true;
}

}  // namespace

int VekWeb_ProcessRequest(CONFIG* cfg, SESSION* s) {
  const char* fn = s->pszFunction != nullptr ? s->pszFunction : "";
  Log(cfg, "VekWeb_ProcessRequest <----------------");
  if (cfg->bLog) log_message(cfg, "VekWeb_ProcessRequest [%s]", fn);

  if (std::strcmp(fn, "logoff") == 0 || std::strcmp(fn, "f") == 0) {
    if (!StateFromFiles(cfg, s)) return 1;
    if (VekWeb_logoff(cfg, s) == 0) CS_RemoveCacheFiles(cfg, s);
  } else if (std::strcmp(fn, "XQA2H") == 0) {
    ShowLineApplet(cfg, s);
  } else if (const Row* row = FindRow(fn); row == nullptr) {
    CmGuiIssueStrings(cfg, s, 1, 509, {fn});
  } else if (row->needs_folder && s->szFolder[0] == '\0') {
    CmGuiIssueStrings(cfg, s, 1, 508, {"_folder"});
  } else {
    const bool pw =
        row->password == Password::kYes || (row->password == Password::kQuery && s->bSendPWCookie);
    if (CS_RestoreState(cfg, s, row->names, row->folder, pw)) {
      if (row->handler(cfg, s) == 0) {
        AfterSuccess(cfg, s, row->after);
      } else if (row->handler == VekWeb_searchcrit) {
        Drop(s);
        CS_RemoveCacheFiles(cfg, s);
        CmGuiIssueStrings(cfg, s, 1, 508, {"_folder"});
      } else if (row->after == After::kUpdate && !s->bExtNoHTML) {
        CloseFolder(s);
        Drop(s);
      } else if (!s->bExtNoHTML && s->csv.pServer != nullptr) {
        // A request that ends in a message (a document without notes) leaves the logon to
        // the next request too: a record still held here would be logged off at exit,
        // ending the session at a network server.
        CloseDocument(s);
        CloseFolder(s);
        Drop(s);
      }
    }
  }

  if (s->iLogoff == 1) {
    if (!StateFromFiles(cfg, s)) return 1;
    Log(cfg, "VekWeb_ProcessRequest() pSession->iLogoff == TRUE");
    Log(cfg, "VekWeb_ProcessRequest() calling CsvLogoff()");
    if (s->csv.pServer != nullptr) {
      CsvLogoff(s->csv.pServer, 0);
      s->csv.pServer = nullptr;
      s->csv.pFolder = nullptr;
      s->csv.pDoc = nullptr;
    }
    CS_RemoveCacheFiles(cfg, s);
  } else {
    Log(cfg, "VekWeb_ProcessRequest() pSession->iLogoff == FALSE");
  }
  Log(cfg, "VekWeb_ProcessRequest ------------------>");
  return 0;
}

void VekWeb_Usage(const char* program) {
  std::fprintf(stderr, "\nUsage: %s [-e] [-d] [-v]\n", program);
  std::fprintf(stderr, "   -e <string>   A string to encrypt\n");
  std::fprintf(stderr, "   -d <string>   A string to decrypt\n");
  std::fprintf(stderr, "   -v            Version string\n");
  std::exit(1);
}

int string_cmp(const void* a, const void* b) {
  return ArcOS_strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}
