// Profile (ini) files: sections of KEY=VALUE lines, read and rewritten whole, either as a
// file or as a text held in memory. Lookups never fail: a missing file, section or entry
// yields the caller's default. Section names and keys compare without regard to case.
#ifndef VEK_INC_ARCPROF_H_
#define VEK_INC_ARCPROF_H_

#include <cstdint>

// --- Texts in memory -----------------------------------------------------------------------
// An ini text is a terminated string allocated with std::malloc; a null pointer is the empty
// text. The caller owns it and releases it with std::free.

// Copies the value of `entry` in the first section named `section` of the text `ini_buf`
// (null reads as empty) into `buffer`: at most buf_len - 1 characters and a terminator.
// The value loses surrounding white space and one pair of enclosing quotes ('...' or "...").
// A missing section or entry leaves the preset: `def_value` when given (or "0" when `entry`
// is null), else the empty string. With `entry` null the answer is "1" when the section
// exists. buf_len 0 leaves `buffer` alone. Returns the length `buffer` finally holds.
// Thread-safe: touches nothing but its arguments.
int32_t ArcPROF_BufferGetPrivateProfileString(const char* section, const char* entry,
                                              const char* def_value, char* buffer, int32_t buf_len,
                                              const char* ini_buf);

// Changes the text whose pointer is at `ini_buf` (it may be replaced by a new allocation,
// or created when null). `value` given: sets "entry=value" in `section`, adding the entry
// after the section's last content line, or the section at the end of the text. `value`
// null: removes the entry. `entry` null: removes the whole section.
// Returns 0 for success (removing a section that is not there included); 1 when an entry to
// remove is missing from its section, when memory is short (the text stays as it was), or
// when the section, entry or value holds a carriage return or line feed, which would add
// lines of its own to the text.
// Thread-safe for distinct texts; callers sharing one text lock around it.
int ArcPROF_BufferWritePrivateProfileString(const char* section, const char* entry,
                                            const char* value, char** ini_buf);

// --- Files ---------------------------------------------------------------------------------

// The lookup above on the contents of the file `ini_file`, read unchanged. A file that does
// not exist reads as empty. A file that exists but cannot be opened or read returns 0 with
// `buffer` holding the preset. Thread-safe.
int32_t ArcPROF_GetPrivateProfileString(const char* section, const char* entry,
                                        const char* def_value, char* buffer, int32_t buf_len,
                                        const char* ini_file);
// Same as ArcPROF_GetPrivateProfileString.
int32_t ArcPROF_XGetPrivateProfileString(const char* section, const char* entry,
                                         const char* def_value, char* buffer, int32_t buf_len,
                                         const char* ini_file);

// Reads the file (a missing one is empty), drops every carriage return, applies the update
// above and writes the whole file again with CR LF line ends. A file that exists must be
// writable to the caller (else its error number, the file untouched). Where a file beside
// it can take its place with the same mode, owner and group, the new contents go there
// first and then replace it, so a failed write leaves the old file whole; otherwise (a
// directory the caller may not add to, a file of another owner, a file with several names,
// no regular file) the file is rewritten in place. Returns 0; 1 when the update fails (the
// file is not touched); or the system error number of a failed open, read, write, close or
// replacement.
// Not serialised: callers that share a file lock around it.
int ArcPROF_WritePrivateProfileString(const char* section, const char* entry, const char* value,
                                      const char* ini_file);
// Same as ArcPROF_WritePrivateProfileString.
int ArcPROF_XWritePrivateProfileString(const char* section, const char* entry, const char* value,
                                       const char* ini_file);

// As ArcPROF_WritePrivateProfileString, but the file is written with plain line feeds.
int ArcPROF_WritePrivateProfileStringOS(const char* section, const char* entry, const char* value,
                                        const char* ini_file);
// Same as ArcPROF_WritePrivateProfileStringOS.
int ArcPROF_XWritePrivateProfileStringOS(const char* section, const char* entry, const char* value,
                                         const char* ini_file);

#endif  // VEK_INC_ARCPROF_H_
