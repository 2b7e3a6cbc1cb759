// Server configuration assembly: turns a server's section of the installation's vek.ini,
// and for a server instance installed on this machine the three configuration files that
// section names, into one ini text in memory (profile format, see arcprof.h) that the
// request layer reads with ArcPROF_BufferGetPrivateProfileString.
#ifndef VEK_INC_ARCCFG_H_
#define VEK_INC_ARCCFG_H_

#include <cstddef>
#include <cstdint>

// Result codes of the assembly (0 is success).
inline constexpr int ARCCFG_RC_ARGLIST_MEMORY = 84;    // memory for an argument list
inline constexpr int ARCCFG_RC_ARG_MEMORY = 99;        // memory for an argument
inline constexpr int ARCCFG_RC_FILE_OPEN = 142;        // a configuration file cannot be opened
inline constexpr int ARCCFG_RC_LINELIST_MEMORY = 170;  // memory while growing the line list
inline constexpr int ARCCFG_RC_LINE_MEMORY = 179;      // memory for a line
inline constexpr int ARCCFG_RC_KEY_STORE = 285;        // a copied key cannot be stored
inline constexpr int ARCCFG_RC_ENTRY_STORE = 570;      // a file's entries cannot be stored
inline constexpr int ARCCFG_RC_NO_REGISTRY = 792;      // no system registry on this platform

// Writes the configuration section name of `server` ("@SRV@_" and the name, or "ARCHIVE"
// for a null or empty name) into `buf` of `buf_len` bytes and returns its length. A name
// that does not fit is not cut (a cut name may be another server's): `buf` is left empty
// (when buf_len > 0) and the result is 0. Thread-safe.
int32_t ArcCFG_GetSectionName(const char* server, char* buf, size_t buf_len);

// Assembles the configuration of `server` from vek.ini: the server's section keeps those
// of its connection keys that are set; when it names a product configuration file
// ("SRVR_XQ_CFG"), that file's NAME=VALUE lines go to section "CFG" and into the process
// environment, and the database and storage file-system files ("SRVR_DB_CFG",
// "SRVR_SM_CFG") become the numbered lists of sections "DBFS" and "CACHE".
// Returns 0 with the new text in *ini_buf (std::malloc'ed, the caller frees it with
// std::free; null when the section holds nothing), or one of the ARCCFG_RC_ codes with
// *ini_buf null (variables already put into the environment stay there).
// Changes the process environment without a lock: run it before other threads start, or
// under the caller's own lock.
int ArcCFG_InitEnvironment(const char* server, char** ini_buf);

// Reads a numbered list back out of an assembled text: the count from `entry` of `section`
// (default 0), then the values of the keys formed from `fmt` (a key name holding one "%d")
// with 1 to count, each up to 2048 characters (missing ones are empty). Returns 0 with the
// count in *count and the array in *args (null for an empty list), or
// ARCCFG_RC_ARGLIST_MEMORY / ARCCFG_RC_ARG_MEMORY with *count 0 and *args null. The caller
// frees the array with ArcCFG_FreeCfgArgs. Thread-safe.
int ArcCFG_ParseCfgBufferArgs(const char* ini_buf, const char* section, const char* entry,
                              const char* fmt, int32_t* count, char*** args);

// Frees an array made by ArcCFG_ParseCfgBufferArgs and its strings (null is fine).
void ArcCFG_FreeCfgArgs(int32_t count, char** args);

#endif  // VEK_INC_ARCCFG_H_
