// Portable operating-system layer: the one seam between the archive's libraries and POSIX.
// Most functions are thin wrappers that return the wrapped call's result unchanged (0 for
// success, -1 or an error number for failure, the cause left in errno); the rest carry the
// system's own rules for code pages, message language, case mapping and option scanning.
// Facilities of other platforms (double-byte lead bytes, process titles, joinable threads)
// exist with fixed answers so that callers need no conditionals per platform.
#ifndef VEK_INC_ARCOS_H_
#define VEK_INC_ARCOS_H_

#include <sys/stat.h>
#include <sys/timeb.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "arctypes.h"

// --- Types ---------------------------------------------------------------------------------

using arcos_pid_t = pid_t;
using arcos_uid_t = uid_t;
using arcos_gid_t = gid_t;
using arcos_mode_t = mode_t;
// Thread id of the calling thread, widened to 64 bits.
using arcos_tid_t = uint64_t;
// File offset, signed 64-bit.
using arcos_off_t = ArcBigInt;

// Handle of a loaded library (or the empty handle, which stands for "no library").
struct ArcLLibHandlePri;
using ArcLLibHandle = ArcLLibHandlePri*;
// Entry point of a loaded library (a function returning int); callers turn it into the
// entry's real type with ArcOS_FuncCast.
using ArcLLIBFunc = int (*)();

// Converts an entry point to its real function type `Fn`. Going through void (*)() is the
// one conversion between unrelated function types the compiler accepts without a warning.
template <typename Fn>
Fn ArcOS_FuncCast(ArcLLIBFunc func) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(func));
}

// Handle of a directory scan.
struct arcosp_dir_t;
using arcos_dir_t = arcosp_dir_t*;

// Handle of a joinable thread; always null on this platform.
using arcos_thread_hndl = void*;
// Entry function of a thread.
using ArcThreadFunc = void (*)(void*);

// A mutex made by ArcOS_CreateMutex; opaque to callers.
using ArcOSMutex = void*;

// State of one option scan (ArcOS_getopt). The caller owns it and zeroes it before the
// first call; nothing else is kept between calls.
struct vekos_getopt {
  char* optarg;  // argument of the last option, or null
  int optind;    // index of the next element of argv; 0 is read as 1
  int optopt;    // last option character examined
  int opterr;    // non-zero: diagnostics go to standard error
  int intind;    // not used by the scanner
  char* strind;  // position inside the current option cluster; null/empty: take a new element
};

// File-system figures filled by ArcOS_statvfs.
struct vekos_statvfs {
  uint32_t id[2];        // file-system id
  uint32_t blk_size;     // block size in bytes
  uint64_t blks_free;    // free blocks, including those kept for the privileged user
  uint64_t blks_total;   // blocks in all
  uint64_t files_free;   // free file nodes
  uint64_t files_total;  // file nodes in all
};

// The platform's millisecond time record (time, millitm, timezone, dstflag), as ftime fills it.
using vekos_timeb = struct timeb;

// Operating-system kinds; ArcOS_OperatingSystemType answers ARCOS_TYPE_LINUX_INTEL here.
enum ArcOSType {
  ARCOS_TYPE_UNKNOWN = 0,
  ARCOS_TYPE_DURM = 1,
  ARCOS_TYPE_WIN31 = 2,
  ARCOS_TYPE_WIN95 = 3,
  ARCOS_TYPE_WINNT = 4,
  ARCOS_TYPE_PELVO = 5,
  ARCOS_TYPE_BRENTA_ZARN = 6,
  ARCOS_TYPE_HPUX = 7,
  ARCOS_TYPE_OSMIREL = 8,
  ARCOS_TYPE_MACINTOSH = 9,
  ARCOS_TYPE_SUNOS_SPARC = 10,
  ARCOS_TYPE_SUNOS_INTEL = 11,
  ARCOS_TYPE_LINUX_INTEL = 12,
  ARCOS_TYPE_LINUX_STORV = 13,
  ARCOS_TYPE_OSTORV = 14,
};

// --- Dynamic libraries ---------------------------------------------------------------------
// Thread-safe (the dynamic loader serialises itself).

// Loads the shared library `lib_name` with the loader flags read as a decimal number from
// VEK_DLL_LOAD_FLAGS (lazy binding when unset). A null or empty name gives the empty handle,
// which loads nothing. Returns a handle the caller frees with ArcOS_FreeLibrary, or null
// when memory is short or the library does not load (the loader's messages then go to
// standard error, one a line).
ArcLLibHandle ArcOS_LoadLibrary(const char* lib_name);

// Returns the entry point `func_name` of the library, or null when it has no such symbol.
// For the empty handle it returns `def_func`, the caller's built-in default, without any
// lookup, so that one code path serves a configured library and the built-in one.
ArcLLIBFunc ArcOS_GetProcAddress(ArcLLibHandle hndl, const char* func_name, ArcLLIBFunc def_func);

// Unloads the library (if any) and frees the handle. Returns the unload's result (0 for
// success), 0 for the empty handle and for null.
int ArcOS_FreeLibrary(ArcLLibHandle hndl);

// --- Processes, identities and environment ---------------------------------------------------
// Each wraps the POSIX call of the same meaning and returns its result. The Set* calls,
// ArcOS_UMask and ArcOS_putenv change process-wide state for every thread.

arcos_pid_t ArcOS_Fork();
int ArcOS_system(const char* cmd);
// Ends the process at once: no exit handlers run and no stream is flushed.
[[noreturn]] void ArcOS_Exit(int status);
arcos_pid_t ArcOS_GetProcessID();
// Id of the calling thread.
arcos_tid_t ArcOS_GetThreadID();
arcos_uid_t ArcOS_GetUserID();
int ArcOS_SetUserID(arcos_uid_t uid);
arcos_uid_t ArcOS_GetEffectiveUserID();
int ArcOS_SetEffectiveUserID(arcos_uid_t uid);
arcos_gid_t ArcOS_GetGroupID();
int ArcOS_SetGroupID(arcos_gid_t gid);
arcos_gid_t ArcOS_GetEffectiveGroupID();
int ArcOS_SetEffectiveGroupID(arcos_gid_t gid);
// Sets the file-creation mask; returns the previous one.
arcos_mode_t ArcOS_UMask(arcos_mode_t mode);
// The string itself becomes part of the environment: it must outlive its use there.
int ArcOS_putenv(char* env);
// Returns the seconds left unslept (0 normally).
unsigned int ArcOS_Sleep(unsigned int seconds);
// Shows `prompt` on the terminal and reads a line there without echo. Returns the line
// without its line end, in a buffer of the calling thread that the next call overwrites;
// null when there is no terminal to read from.
char* ArcOS_GetPasswd(const char* prompt);

// Copies the login name of the real user id into `username`, cut to size - 1 characters.
// Returns 1 when `size` is 0, the lookup's error number when it fails, else 0 (the output
// is empty when the user has no entry). Thread-safe.
int ArcOS_GetUserName(char* username, size_t size);

// Stores the user id of the user named `username` through `uid_ptr`. Returns 0 on success,
// non-zero when the lookup fails or the user is unknown. Thread-safe.
int ArcOS_GetUserIDFromUserName(const char* username, arcos_uid_t* uid_ptr);

// Always ARCOS_TYPE_LINUX_INTEL.
ArcOSType ArcOS_OperatingSystemType();

// --- Threads -------------------------------------------------------------------------------

// Starts a detached thread running func(arg); a non-zero `stack_size` sets its stack size.
// Sets *thrd_hndl (when given) to null. Returns 0 or the thread library's error number.
int ArcOS_ThreadCreate(ArcThreadFunc func, size_t stack_size, void* arg,
                       arcos_thread_hndl* thrd_hndl);
// Joinable threads are not available here: sets *thrd_hndl to null, starts nothing and
// returns -1.
int ArcOS_ThreadCreateJoinable(ArcThreadFunc func, size_t stack_size, void* arg,
                               arcos_thread_hndl* thrd_hndl);
// Both return -1 (there are no joinable threads to join or detach).
int ArcOS_ThreadJoin(arcos_thread_hndl tid);
int ArcOS_ThreadDetach(arcos_thread_hndl tid);
// Ends the calling thread.
[[noreturn]] void ArcOS_ThreadDestroy();

// --- Files and directories -----------------------------------------------------------------
// The wrappers use 64-bit offsets and pass the call's result; the cause is left in errno.

int ArcOS_chdir(const char* path);
int ArcOS_symlink(const char* name1, const char* name2);
ssize_t ArcOS_readlink(const char* path, char* buf, size_t bufsiz);
int ArcOS_stat(const char* path, struct stat* stat_buf);
int ArcOS_fstat(int handle, struct stat* stat_buf);
ArcBigInt ArcOS_lseek(int handle, ArcBigInt offset, int origin);
int ArcOS_fseek(FILE* stream, ArcBigInt offset, int whence);
ArcBigInt ArcOS_ftell(FILE* stream);

// Fills `statvfs_buf` with the figures of the file system holding `name`. Returns 0 or the
// failing call's result.
int ArcOS_statvfs(const char* name, vekos_statvfs* statvfs_buf);

// Opens a scan of the directory `dir`. Returns a handle for ArcOS_DirClose, or null.
arcos_dir_t ArcOS_DirOpen(const char* dir);
// Copies the next entry's name (not "." or "..") into `path`, which must hold 256 bytes.
// Returns 0, or -1 when no entry is left. One handle is used by one thread at a time.
int ArcOS_DirRead(arcos_dir_t d, char* path);
// Ends the scan and frees the handle (null is allowed). Returns the close's result.
int ArcOS_DirClose(arcos_dir_t d);

// Returns a unique name for a temporary file in the directory `dir` (when `dir` is null or
// not a directory: TMPDIR when that is one, else /tmp), starting with at most the first
// five characters of `pfx`. The file is not created. The name is std::malloc'ed; the caller
// frees it with std::free. Null on failure.
char* ArcOS_tempnam(const char* dir, const char* pfx);

// Removes `file`. When that is refused for lack of permission (EACCES), sets the file's mode
// to 0600 and tries once more, returning the second result. 0 or -1 with errno set.
int ArcOS_unlink(const char* file);

// No program path is known on this platform: empties `path_name` (when path_len > 0) and
// returns 0; callers fall back to their own default.
int ArcOS_GetPathName(char* path_name, size_t path_len);

// --- Strings and characters ----------------------------------------------------------------
// Thread-safe; the case-blind and case-mapping functions follow the current locale.

int ArcOS_strcmp(const char* str1, const char* str2);
int ArcOS_strncmp(const char* str1, const char* str2, size_t count);
char* ArcOS_strstr(const char* str1, const char* str2);
// Re-entrant tokeniser (strtok_r): the caller keeps the position in *last.
char* ArcOS_strtok(char* s, const char* delim, char** last);
// Case-blind comparison, byte by byte: 0 when equal, else negative or positive.
int ArcOS_stricmp(const char* str1, const char* str2);
int ArcOS_strnicmp(const char* str1, const char* str2, size_t count);
// Compares `count` bytes of each (up to an embedded zero) as ArcOS_stricmp does. Returns 0
// also when memory for the copies cannot be had.
int ArcOS_memicmp(const void* ptr1, const void* ptr2, size_t count);

// Upper- or lower-case `str` in place by the locale's multibyte encoding, falling back to
// byte-by-byte mapping when the text is not valid in it or the mapped text would be longer.
// Return `str`.
char* ArcOS_strupr(char* str);
char* ArcOS_strlwr(char* str);

// Case-blind search for `str2` in `str1`; ArcOS_strnstr (case-sensitive) and
// ArcOS_strnistr (case-blind) look only within the first `count` bytes of `str1`. Return a
// pointer into `str1`, or null when nothing is found or memory is short.
char* ArcOS_stristr(const char* str1, const char* str2);
char* ArcOS_strnstr(const char* str1, const char* str2, size_t count);
char* ArcOS_strnistr(const char* str1, const char* str2, size_t count);

// Map a character value in -128..255 through the C library's case tables of the current
// locale; any other value comes back unchanged.
int ArcOS_toupper(int c);
int ArcOS_tolower(int c);
// The C library's classification in the current locale (values -128..255; others give 0).
int ArcOS_isalpha(int c);
int ArcOS_isdigit(int c);
int ArcOS_islower(int c);
int ArcOS_isspace(int c);
int ArcOS_isupper(int c);

// Multibyte stepping. Code pages here are single-byte: no byte is a lead byte, the next
// character is one byte on, and the previous one is one byte back but never before `str`,
// the start of the string.
int ArcOS_IsDBCSLeadByte(int c);
char* ArcOS_NextChar(char* str);
const char* ArcOS_NextChar(const char* str);
char* ArcOS_PrevChar(char* str, char* cstr);
const char* ArcOS_PrevChar(const char* str, const char* cstr);
void ArcOS_DBCSInit();

// UCS-2 texts (16-bit units ending at the first zero unit), as the query parser reads them.
// ArcOS_UCScharlen: the units before the first zero unit; ArcOS_UCSstrlen: twice that, in
// bytes. Both answer 0 for a null text.
int32_t ArcOS_UCScharlen(const uint16_t* text);
int32_t ArcOS_UCSstrlen(const uint16_t* text);
// Steps over the first `n` positions while the units of both texts are equal and not zero;
// returns how many of the `n` positions are left (0 when all were passed), 1 when either
// text is null. Thread-safe: touches nothing but its arguments.
int32_t ArcOS_UCScharncmp(const uint16_t* text1, const uint16_t* text2, int32_t n);

// --- Mutexes -------------------------------------------------------------------------------
// Plain, non-recursive: a thread that locks a mutex it holds deadlocks.

// Returns a new unlocked mutex, or null when memory is short. Free it with
// ArcOS_DestroyMutex.
ArcOSMutex ArcOS_CreateMutex();
// Lock / unlock; each returns the thread library's result (0 for success).
int ArcOS_WaitForMutex(ArcOSMutex mutex);
int ArcOS_ReleaseMutex(ArcOSMutex mutex);
// Destroys and frees the mutex (null is allowed). It must not be held.
void ArcOS_DestroyMutex(ArcOSMutex mutex);

// --- Time and numbers ----------------------------------------------------------------------

// Fills `tp` with the current time in seconds and milliseconds; the zone and daylight
// fields are 0, as the C library's ftime leaves them. Returns 0.
int ArcOS_ftime(vekos_timeb* tp);
// ArcOS_strtol64(str, nullptr, 10).
ArcBigInt ArcOS_atol64(const char* str);
// strtoll: leading blanks and a sign allowed; the first unparsed character goes to *endptr.
ArcBigInt ArcOS_strtol64(const char* str, char** endptr, int base);
// A pseudo-random non-negative number from a generator seeded with the current time in
// seconds: two calls within the same second return the same number. Thread-safe.
int ArcOS_RandomNumber();

// --- Locale --------------------------------------------------------------------------------

// Code page of a code-set name (the names nl_langinfo(CODESET) gives), or 0 for a name the
// archive does not know. Thread-safe.
int ArcOS_ConvertCodeSetToCodePage(const char* code_set);
// Code page of the current locale's code set; 923 (Latin-1) when it is not known. The
// process locale is whatever the process has set.
int ArcOS_GetCodePage();
// Three-letter message language ("ENU", "DEU", ...) from the message locale, replaced by a
// non-empty VEK_MSGS_LANGUAGE; always "ENU" unless VEK_USE_MSG_CATALOG reads as a non-zero
// number. Returns a text of the calling thread, valid until its next call.
const char* ArcOS_GetLanguage();

// --- Option scanning -----------------------------------------------------------------------

// Scans the next option of argv against `options` (letters; a letter followed by ':' takes
// an argument). All state lives in `opts`, so any number of scans may run at once. Returns
// the option letter (optarg set for one with an argument), '?' for a letter not in
// `options`, ':' when an argument is missing, -1 when no options are left: at the first
// element not beginning with '-'; at the element "--", which is passed over; at a '-' in a
// cluster that `options` does not hold (a lone "-", "--name"), whose element is not passed
// over. A ':' in `options` is never an option. With opterr set, the errors print
// "<program>: illegal option -- c" or "<program>: option requires an argument -- c" (the
// program being argv[0] after its last '/') on standard error.
int ArcOS_getopt(int argc, char* const* argv, const char* options, vekos_getopt* opts);

// --- Password hash -------------------------------------------------------------------------

// Writes the traditional DES crypt(3) hash of `passwd` under the two-character `salt` into
// the caller's 16-byte `result` (13 characters, a terminator and padding). Returns
// `result`. Thread-safe.
char* ArcOS_crypt(const char* passwd, const char* salt, char* result);

// --- Process titles ------------------------------------------------------------------------
// The visible process title does not change on this platform; all return 0.

int ArcOS_SetProcTitleInit(int argc, char** argv, char** envp);
// Formats into a process-wide buffer of 4096 bytes (cut to fit), which nothing reads.
int ArcOS_SetProcTitle(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int ArcOS_SetThreadTitle(const char* fmt);

#endif  // VEK_INC_ARCOS_H_
