// Private paths and connection information of the request layer. The private paths give
// every part of the layer its temporary directory, its print directories and file names
// unique per process and thread in them; the connection information turns a server name
// into the ArcConnectInfo of an ArcServer from the server's section of the installation's
// configuration (vek.ini, assembled by ArcCFG_InitEnvironment).
#ifndef VEK_INC_ARCPRIV_H_
#define VEK_INC_ARCPRIV_H_

#include <cstddef>
#include <cstdint>

#include "arcrecs.h"

// The temporary directory (VEK_TMP's first entry, else TEMP, else TMP, else "/tmp/"),
// ending in "/", into `dir` of `dir_size` bytes. Returns `dir`, or null when no directory
// fits the rules. Reads the environment; thread-safe otherwise.
char* ArcPRIV_TmpDir(char* dir, size_t dir_size);

// Print directory number `dir_num` (1 is the first) of the ":"-separated list in
// VEK_PRINT_PATH (else TEMP, else TMP, else "/tmp/", which only have a first), ending in
// "/". `dir_num` 0 gives the value whole. Returns `dir`, or null when the list is shorter.
char* ArcPRIV_PrintDir(char* dir, size_t dir_size, int32_t dir_num);

// A new file name in the temporary or print directory: "VEK.<pid>.<thread id>" and
// ".<extra1>", ".<extra2>" when given. The file is not created. Returns `file`, or null when
// the directory fails or the name does not fit.
char* ArcPRIV_CreateTmpFileName(char* file, size_t file_size, const char* extra1,
                                const char* extra2);
char* ArcPRIV_CreatePrintFileName(char* file, size_t file_size, int32_t dir_num, const char* extra1,
                                  const char* extra2);

// Fills `con_info` for the server `name` (empty or null: "ARCHIVE"): `server` non-zero
// describes the local server itself (the serving side), 0 a client's view. Adds the full
// protocol-level bits, which the logon lowers. A local record owns its xq_name and xq_cfg
// (the instance configuration) afterwards; the record's owner frees them with std::free.
// Returns 0, ARCCS_FAILED (unreadable configuration on the serving side, audit row 127; a
// network type other than 2 or 4) or ARCCS_MEMORY. Changes the process environment
// (through ArcCFG_InitEnvironment).
ArcCS ArcPRIV_GetServerConnectionInfo(const char* name, int32_t server, ArcConnectInfo* con_info);

// Node-server callbacks of storage-set requests. `pri` is the session's ArcServer. The first
// returns `pri` when its name equals `name` (without regard to case) and `remote` is 0,
// leaving `con_info` alone; otherwise it fills `con_info` for `name` as a client and returns
// null. The second always fills `con_info` and returns null.
void* ArcPRIV_SSetGetInfoFunc(void* pri, const char* name, ArcConnectInfo* con_info,
                              int32_t remote);
void* ArcPRIV_SSetGetInfoFunc2(void* pri, const char* name, ArcConnectInfo* con_info,
                               int32_t remote);

#endif  // VEK_INC_ARCPRIV_H_
