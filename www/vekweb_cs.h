// Client-services bridge of the gateway: starting client services, logging on, the log id,
// the open folder, and the state files in the cache directory through which one logon lives
// across many requests (the server record, its folder names and the open folder, as client
// services' saved-state images). Each call works on one request's SESSION.
#ifndef VEK_WWW_VEKWEB_CS_H_
#define VEK_WWW_VEKWEB_CS_H_

#include <cstdint>

struct CONFIG;
struct SESSION;

// Bits of SESSION::RestoreState.
inline constexpr uint8_t kRestoreNewLogon = 1;   // server and folder-name files to write
inline constexpr uint8_t kRestoreNewFolder = 2;  // folder file to write
inline constexpr uint8_t kRestoreTimedOut = 4;   // the logon timed out; reported

// Starts client services with the gateway's texts; `code_page` 0 takes the configured one.
bool CS_Init(CONFIG* cfg, SESSION* session, int32_t code_page);

// False when logged on; true after a failure whose message is in the response.
bool CS_Logon(CONFIG* cfg, SESSION* session);
// False when the server gave a new log id into `*logid`.
bool CS_GetLogId(CONFIG* cfg, SESSION* session, int32_t* logid);
// True when szFolder is open as the session's folder record.
bool CS_OpenFolder(CONFIG* cfg, SESSION* session);

// Restores the server record (and, when asked, folder names and open folder) from the state
// files. Returns 0, 2 (folder to open anew), 3 (log on anew) or 4 (timed out).
int CS_RestoreStateFromFile(CONFIG* cfg, SESSION* session, bool bRestoreFolderNames,
                            bool bRestoreFolder, bool passwd_from_URL);
// True when the session holds a usable server record (and, when asked, its open folder);
// false after a failure whose message is in the response.
bool CS_RestoreState(CONFIG* cfg, SESSION* session, bool bRestoreFolderNames, bool bRestoreFolder,
                     bool passwd_from_URL);
// Writes the state files that RestoreState calls for.
void CS_SaveState(CONFIG* cfg, SESSION* session, int flag);
// True when the server, folder-names and open-folder files were all removed.
bool CS_RemoveCacheFiles(CONFIG* cfg, SESSION* session);

// The state file names (buffers of 4096 bytes); 1 when a name was written, 0 otherwise.
int Util_GetServerFilename(CONFIG* cfg, SESSION* session, char* buffer);
int Util_GetFoldernamesFilename(CONFIG* cfg, SESSION* session, char* buffer);
int Util_GetFolderFilename(CONFIG* cfg, SESSION* session, char* buffer);

// Removes the user's open-folder files other than `keep`.
void Util_CleanupFolderFiles(CONFIG* cfg, SESSION* session, const char* keep);

#endif  // VEK_WWW_VEKWEB_CS_H_
