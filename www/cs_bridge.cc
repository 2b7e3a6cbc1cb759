// The gateway's bridge to client services and its state files.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "vekcmsrv.h"
#include "vekweb.h"
#include "vekweb_cache.h"
#include "vekweb_cs.h"
#include "vekweb_iconv.h"
#include "vekweb_log.h"
#include "vekweb_msgs.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"

namespace {

// The name buffers handed to StateName must have this size, because it checks against the constant
// and is not told a length.
constexpr size_t kNameSize = 4096;

void Text(int32_t id, char* dest, size_t len) { CmGuiGetString(id, dest, len, nullptr); }

// The escaped form of a name part: never a '/', so every file stays in the cache directory.
std::string Esc(const char* in) {
  // Room for every byte growing to three characters, plus the zero: a 5-byte name gets 16.
  std::vector<char> out(std::strlen(in) * 3 + 1);
  URLize(nullptr, nullptr, in, out.data(), 1);
  return out.data();
}

// `dest` (kNameSize) = the cache directory, '/', escaped server, port, '_', escaped user,
// then (for a user who is not cached) '_' and the log id, then `suffix_part` and `ext`.
int StateName(CONFIG* cfg, SESSION* s, char* dest, const char* folder, const char* ext) {
  // A missing server, user or folder name gives 0 and leaves dest untouched, as does a name too
  // long for the buffer. A null folder means a name without a folder part. For server srv, port 0,
  // user ann, log id 7, folder Inv and ".fld", an uncached user gets srv0_ann_7_Inv.fld.
  if (s->szServer[0] == '\0' || s->szUser[0] == '\0') return 0;
  if (folder != nullptr && folder[0] == '\0') return 0;
  std::string name = std::string(cfg->szCacheDir) + '/' + Esc(s->szServer) +
                     std::to_string(s->iPort) + '_' + Esc(s->szUser);
  if (!s->bCacheUserID) name += '_' + std::to_string(s->lLogID);
  if (folder != nullptr) name += '_' + Esc(folder);
  name += ext;
  if (name.size() >= kNameSize) return 0;
  std::memcpy(dest, name.c_str(), name.size() + 1);
  return 1;
}

// A file time as the archive's local wall-clock seconds.
CsvDateType LocalSeconds(time_t t) {
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return static_cast<CsvDateType>(t);
  // One hour east of UTC, tm_gmtoff is 3600, so the result runs 3600 ahead of t.
  return static_cast<CsvDateType>(t) + static_cast<CsvDateType>(local.tm_gmtoff);
}

bool HasNewPassword(SESSION* s) {
  if (s->pQueryList == nullptr) return false;
  return s->pQueryList->itemExists("_np") != 0 || s->pQueryList->itemExists("_new_password") != 0;
}

// Both pointers are dropped together, so the session keeps no folder pointer without its server.
void ClearServer(SESSION* s, CsvBool disconnect) {
  CsvLogoff(s->csv.pServer, disconnect);
  s->csv.pServer = nullptr;
  s->csv.pFolder = nullptr;
}

// Writes one state image; on failure the message lines go into the body.
bool WriteState(CONFIG* cfg, SESSION* s, const char* name, const std::vector<char>& image,
                size_t length) {
  if (WriteDataToFile(cfg, s, name, image.data(), length)) return true;
  // Taken at once, because building the message may overwrite errno.
  const int err = errno;
  if (s->pOutDrv != nullptr) {
    CsvMsgData ins{const_cast<char*>(name), CSV_STRING};
    char* text = CmGuiGetMessage(cfg, s, 237, 0, &ins, 1, nullptr);
    s->pOutDrv->addItem("%s<br>\n", text != nullptr ? text : "");
    s->pOutDrv->addItem("errno: %d\n", err);
    std::free(text);
  }
  return false;
}

}  // namespace

int Util_GetServerFilename(CONFIG* cfg, SESSION* s, char* buffer) {
  const int rc = StateName(cfg, s, buffer, nullptr, ".srv");
  if (rc != 0 && cfg->bLog) log_message(cfg, "Server file name = '%s'", buffer);
  return rc;
}

int Util_GetFoldernamesFilename(CONFIG* cfg, SESSION* s, char* buffer) {
  const int rc = StateName(cfg, s, buffer, nullptr, ".fnm");
  if (rc != 0 && cfg->bLog) log_message(cfg, "Foldernames file name = '%s'", buffer);
  return rc;
}

// Unlike the other two names, this one needs a folder: with szFolder empty the result is 0.
int Util_GetFolderFilename(CONFIG* cfg, SESSION* s, char* buffer) {
  const int rc = StateName(cfg, s, buffer, s->szFolder, ".fld");
  if (rc != 0 && cfg->bLog) log_message(cfg, "Folder file name = '%s'", buffer);
  return rc;
}

// Fills the start-up record for client services with names, formats and settings, and returns
// false if they fail to start. The code page is the argument, else the configured one, else 819.
bool CS_Init(CONFIG* cfg, SESSION* /*session*/, int32_t code_page) {
  CsvInitInfo info{};
  info.GuiType = 'C';
  info.SupportFolders = info.SupportNotes = info.SupportLogicalViews = 1;
  info.SupportHitlistSortDuringSearch = info.SupportHitListLocation = 1;
  info.Codepage = code_page != 0 ? code_page : (cfg->iCodepage != 0 ? cfg->iCodepage : 819);
  for (int i = 0; i < 12; ++i) {
    // The text ids run in blocks: 355 to 366 are the full month names and 367 to 378 the short
    // ones; in the next loop, 379 to 385 and 386 to 392 are the full and short day names.
    Text(355 + i, info.FullMonthName[i], sizeof info.FullMonthName[i]);
    Text(367 + i, info.AbrvMonthName[i], sizeof info.AbrvMonthName[i]);
  }
  for (int i = 0; i < 7; ++i) {
    Text(379 + i, info.FullDayName[i], sizeof info.FullDayName[i]);
    Text(386 + i, info.AbrvDayName[i], sizeof info.AbrvDayName[i]);
  }
  Text(541, info.AmName, sizeof info.AmName);
  Text(542, info.PmName, sizeof info.PmName);
  const char* tz = std::getenv("TZ");
  std::snprintf(info.TimezoneInfo, sizeof info.TimezoneInfo, "%s", tz != nullptr ? tz : "");
  // Drops the daylight-saving rules: EST5EDT,M3.2.0,M11.1.0 becomes EST5EDT.
  if (char* comma = std::strchr(info.TimezoneInfo, ','); comma != nullptr) *comma = '\0';
  // The formats go through "%s" because their own percent signs would otherwise be read as
  // conversions.
  std::snprintf(info.DefaultDateFormat, sizeof info.DefaultDateFormat, "%s", "%m/%d/%y");
  std::snprintf(info.DefaultTimeFormat, sizeof info.DefaultTimeFormat, "%s", "%H:%M:%S");
  std::snprintf(info.DefaultDateTimeFormat, sizeof info.DefaultDateTimeFormat, "%s",
                "%m/%d/%y %H:%M:%S");
  Text(393, info.NotesDateTimeFormat, sizeof info.NotesDateTimeFormat);
  info.CharForDecimalPoint = '.';
  info.CharForThouSep = ',';
  Text(350, info.CharForToday, sizeof info.CharForToday);
  Text(351, info.CharForDays, sizeof info.CharForDays);
  Text(352, info.CharForMonths, sizeof info.CharForMonths);
  Text(353, info.CharForYears, sizeof info.CharForYears);
  Text(354, info.CharForLatest, sizeof info.CharForLatest);
  info.pLocaleData = cfg->szLocaleDir;
  info.pIconvStartupHandle = pWWWIconvStartupHandle;
  info.pInstallBinPath = cfg->szInstallDir;
  if (CsvInit(&info) == 0) return false;
  // Starting client services clears every exit: the gateway's copies of resource data are
  // freed with their groups only when the exit is installed after it.
  CsvSetResGrpDestructExit(CS_ResGrpDestructExit);
  return true;
}

// True means failure here, with a message already issued.
bool CS_Logon(CONFIG* cfg, SESSION* s) {
  CsvSetServerDisconnectMode(nullptr, 1);
  CsvSetServerCompressionMode(nullptr, 1, 0, 0);
  CsvRtn rtn = CsvLogon(s->szServer, s->szServer, s->szUser, s->szPassword, s->cConnectType,
                        s->iPort, s->szLocalDir, &s->csv.pServer);
  if (rtn.RC == CSV_RC_OKAY) return false;
  // If the request carries a new password, the logon counts as passed and csv.pServer stays as
  // CsvLogon left it. Otherwise message 398 is issued and the caller is told to stop.
  if (rtn.RC == CSV_RC_PASSWORD_CHANGE) {
    if (HasNewPassword(s)) return false;
    CmGuiIssueMessage(cfg, s, 0, 398, 0, nullptr, 0);
    return true;
  }
  s->csv.pServer = nullptr;
  DisplayMsg(cfg, s, &rtn);
  return true;
}

bool CS_GetLogId(CONFIG* cfg, SESSION* s, int32_t* logid) {
  CsvSetServerDisconnectMode(nullptr, 1);
  CsvRtn rtn = CsvGetNewLogId(s->szServer, s->szServer, s->szUser, s->cConnectType, s->iPort,
                              s->szLocalDir, logid);
  if (rtn.RC == CSV_RC_OKAY) return false;
  if (cfg->bLog) log_message(cfg, "CS_GetLogId() Failed");
  DisplayMsg(cfg, s, &rtn);
  return true;
}

// Needs a server that is logged on and, unlike CS_Logon, returns true on success. After a failed
// CsvOpenFolder csv.pFolder is null.
bool CS_OpenFolder(CONFIG* cfg, SESSION* s) {
  if (s->csv.pServer == nullptr || CsvLoggedOn(s->csv.pServer) == 0) {
    CmGuiIssueStrings(cfg, s, 0, 423, {s->szServer});
    return false;
  }
  CsvRtn rtn = CsvOpenFolder(s->csv.pServer, s->szFolder, &s->csv.pFolder);
  if (rtn.RC == CSV_RC_OKAY) return true;
  s->csv.pFolder = nullptr;
  if (cfg->bLog)
    log_message(cfg, "CsvOpenFolder returned rc=%d msgid=%d", static_cast<int>(rtn.RC),
                static_cast<int>(rtn.Msg.ID));
  DisplayMsg(cfg, s, &rtn);
  return false;
}

// Rebuilds the logon from the user's state files. 0 means that what was asked for is restored, 2
// that the folder must be opened anew, 3 that a new logon is needed, and 4 that the logon timed
// out and this is to be reported. CS_RestoreState tests the values as bits.
int CS_RestoreStateFromFile(CONFIG* cfg, SESSION* s, bool bRestoreFolderNames, bool bRestoreFolder,
                            bool passwd_from_URL) {
  // A password that comes with the request is always proven by a real logon: the saved
  // state holds only a short hash of it, and a trusted log-id logon checks nothing.
  if (passwd_from_URL) return 3;
  char name[kNameSize];
  if (Util_GetServerFilename(cfg, s, name) == 0) return 3;
  time_t server_time = 0;
  size_t size = 0;
  char* image = ReadDataFromFile(cfg, s, name, &server_time, &size, true);
  if (image == nullptr) return 3;
  s->csv.pServer = CsvRestoreServer(image, pWWWIconvStartupHandle, static_cast<CsvNum>(size));
  std::free(image);
  if (s->csv.pServer == nullptr) return 3;
  int result = 0;
  // The idle time is judged from the state file's own time, renewed at every restore, never
  // from a time the browser sends back.
  if (cfg->bReportServerTimeout || cfg->bUpdateTimestampOnEachTransaction)
    CsvSetServerLastUsed(s->csv.pServer, LocalSeconds(server_time));
  if (CsvServerHasTimedout(s->csv.pServer) != 0) {
    // Without timeout reporting, a timed-out logon is just replaced by a new one. With 4 the
    // server record stays in place for CS_RestoreState to clear.
    result = cfg->bReportServerTimeout ? 4 : 3;
  } else if (CsvComparePassword(s->csv.pServer, s->szPassword) != 0) {
    // Someone else's password (or none) must not end the owner's logon: only the restored
    // copy of the record goes, and the request logs on anew.
    ClearServer(s, 1);
    return 3;
  } else if (bRestoreFolderNames) {
    char fnm[kNameSize];
    char* names = Util_GetFoldernamesFilename(cfg, s, fnm) != 0
                      ? ReadDataFromFile(cfg, s, fnm, nullptr, &size, false)
                      : nullptr;
    // The first 4 bytes hold the entry count, so a shorter file cannot be used.
    if (names == nullptr || size < 4) {
      result = 3;
    } else {
      int32_t count = 0;
      std::memcpy(&count, names, 4);
      const size_t entry = static_cast<size_t>(CsvFolderGetSize());
      // Limits the stored count to the whole entries in the file: with 1004 bytes, entries of 100
      // and a count of 12, the 10 that fit are restored. A negative count gives none.
      const size_t fits = entry == 0 ? 0 : (size - 4) / entry;
      const size_t n = std::min(fits, static_cast<size_t>(std::max(count, 0)));
      for (size_t i = 0; i < n; ++i)
        CsvRestoreFolderNames(s->csv.pServer, static_cast<CsvNum>(i + 1),
                              static_cast<int16_t>(entry), names + 4 + i * entry);
      if (bRestoreFolder) {
        char fld[kNameSize];
        time_t folder_time = 0;
        size_t fsize = 0;
        char* folder = Util_GetFolderFilename(cfg, s, fld) != 0
                           ? ReadDataFromFile(cfg, s, fld, &folder_time, &fsize, false)
                           : nullptr;
        CsvFolder* f = nullptr;
        // A folder image older than the server's state file is not used; the result then becomes 2
        // and the folder is opened anew.
        if (folder != nullptr && folder_time >= server_time)
          f = CsvRestoreFolder(s->csv.pServer, folder, static_cast<CsvNum>(fsize));
        std::free(folder);
        if (f != nullptr)
          s->csv.pFolder = f;
        else
          result = 2;
      }
    }
    std::free(names);
  }
  if ((result & 1) != 0) {
    ClearServer(s, 0);
  } else if (CsvIsTorvV2(s->csv.pServer) != 0) {
    // Keeps the current folder's file and removes this user's other ones.
    char keep[kNameSize];
    if (Util_GetFolderFilename(cfg, s, keep) != 0) Util_CleanupFolderFiles(cfg, s, keep);
  }
  return result;
}

// Brings the session to a logged-on state, from the saved files if possible, else by a new logon.
// On false the request has no usable logon or folder and should go no further.
bool CS_RestoreState(CONFIG* cfg, SESSION* s, bool bRestoreFolderNames, bool bRestoreFolder,
                     bool passwd_from_URL) {
  s->RestoreState = static_cast<uint8_t>(
      CS_RestoreStateFromFile(cfg, s, bRestoreFolderNames, bRestoreFolder, passwd_from_URL));
  if ((s->RestoreState & kRestoreTimedOut) != 0) {
    ClearServer(s, 0);
    CmGuiIssueMessage(cfg, s, 0, 425, 0, nullptr, 0);
    return false;
  }
  const bool both = bRestoreFolderNames && bRestoreFolder;
  if ((s->RestoreState & kRestoreNewLogon) != 0) {
    // CS_Logon returns true on failure and CS_OpenFolder true on success, hence the opposite
    // tests.
    if (CS_Logon(cfg, s)) return false;
    if (both && !CS_OpenFolder(cfg, s)) {
      ClearServer(s, 0);
      return false;
    }
    // The new logon brings its own log id, so the browser's cookies have to be sent again.
    s->bSendLogidCookie = true;
    s->bSendPWCookie = true;
    s->lLogID = CsvGetLogId(s->csv.pServer);
    return true;
  }
  if (passwd_from_URL) {
    if (CS_GetLogId(cfg, s, &s->lLogID)) return false;
    s->bSendLogidCookie = true;
  }
  // -1 stands for no known log id, so the restored server supplies it; otherwise the session's id
  // is handed to the server.
  if (s->lLogID == -1)
    s->lLogID = CsvGetLogId(s->csv.pServer);
  else
    CsvSetLogId(s->csv.pServer, s->lLogID);
  if (both && (s->RestoreState & kRestoreNewFolder) != 0 && !CS_OpenFolder(cfg, s)) {
    ClearServer(s, 0);
    return false;
  }
  return true;
}

// Writes just what this request created anew: the server and folder names after a new logon, the
// folder image after a newly opened folder. A full restore rewrites none of them.
void CS_SaveState(CONFIG* cfg, SESSION* s, int /*flag*/) {
  CsvServer* server = s->csv.pServer;
  if (server == nullptr) return;
  char name[kNameSize];
  if ((s->RestoreState & kRestoreNewLogon) != 0) {
    // Set before the image is made, since the next restore compares the request's password with
    // the saved one.
    CsvSetPassword(server, s->szPassword);
    // Every image is sized by client services before it is written.
    std::vector<char> image(static_cast<size_t>(CsvServerCalculateSaveLength(server)) + 1);
    const size_t len = static_cast<size_t>(CsvSaveServer(server, image.data()));
    if (Util_GetServerFilename(cfg, s, name) != 0 && !WriteState(cfg, s, name, image, len)) return;
    const size_t entry = static_cast<size_t>(CsvFolderGetSize());
    const size_t count = static_cast<size_t>(std::max<CsvNum>(CsvGetNumFoldersNoQuery(server), 0));
    // Four bytes for the count, then the entries: the layout that CS_RestoreStateFromFile reads.
    image.assign(count * entry + 4, '\0');
    const size_t nlen = static_cast<size_t>(CsvSaveFolderNames(server, image.data()));
    if (Util_GetFoldernamesFilename(cfg, s, name) != 0 && !WriteState(cfg, s, name, image, nlen))
      return;
  }
  // Written after the server file, so that the folder file is not the older one and can pass the
  // time test in CS_RestoreStateFromFile.
  if (s->csv.pFolder != nullptr && (s->RestoreState & kRestoreNewFolder) != 0) {
    std::vector<char> image(static_cast<size_t>(CsvFolderCalculateSaveLength(s->csv.pFolder)) + 1);
    const size_t len = static_cast<size_t>(CsvSaveFolder(image.data(), s->csv.pFolder));
    if (Util_GetFolderFilename(cfg, s, name) != 0) WriteState(cfg, s, name, image, len);
  }
}

// Stops at the first name or removal that fails. The server file goes first: without it
// CS_RestoreStateFromFile asks for a new logon, whatever remains of the others.
bool CS_RemoveCacheFiles(CONFIG* cfg, SESSION* s) {
  char name[kNameSize];
  if (Util_GetServerFilename(cfg, s, name) == 0 || !RemoveFile(cfg, s, name)) return false;
  if (Util_GetFoldernamesFilename(cfg, s, name) == 0 || !RemoveFile(cfg, s, name)) return false;
  return Util_GetFolderFilename(cfg, s, name) != 0 && RemoveFile(cfg, s, name);
}

void Util_CleanupFolderFiles(CONFIG* cfg, SESSION* s, const char* keep) {
  // The exact leading part of this user's folder files: another user whose name begins
  // with this one's must keep hers.
  std::string prefix = Esc(s->szServer) + std::to_string(s->iPort) + '_' + Esc(s->szUser) + '_';
  // Must build the same leading part as StateName, or the files would not be found.
  if (!s->bCacheUserID) prefix += std::to_string(s->lLogID) + '_';
  DIR* dir = ::opendir(cfg->szCacheDir);
  if (dir == nullptr) return;
  // Paths are collected first and removed after closedir, so this function does not change the
  // directory while reading it.
  std::vector<std::string> doomed;
  while (dirent* e = ::readdir(dir)) {
    const std::string file = e->d_name;
    // The length test comes first, because size() - 4 is unsigned and would wrap for a shorter
    // name.
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".fld") != 0) continue;
    if (file.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = std::string(cfg->szCacheDir) + '/' + file;
    // keep must be a full path built as in StateName, since the strings are compared byte for
    // byte.
    if (path != keep) doomed.push_back(path);
  }
  ::closedir(dir);
  for (const std::string& path : doomed) {
    const bool gone = RemoveFile(cfg, s, path.c_str());
    if (cfg->bLog) log_message(cfg, "Removed '%s': %s", path.c_str(), gone ? "yes" : "no");
  }
}
