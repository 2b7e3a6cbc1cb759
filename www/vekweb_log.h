// Gateway log: one line per event appended to "vekweb.log" while [debug] Log is on. There
// are no levels. Passwords never reach it: query strings and cookies are masked first.
#ifndef VEK_WWW_VEKWEB_LOG_H_
#define VEK_WWW_VEKWEB_LOG_H_

struct CONFIG;

// Appends "thread:process - date - text" to szLogFile (opened append-only, never through a
// symbolic link, created 0600). Callers test bLog first; the function always writes.
// Thread-safe: each line is one open, write and close.
void log_message(CONFIG* cfg, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends the whole of `pszFile` framed by two lines of 37 '*'; nothing when it cannot be
// read.
void log_file(CONFIG* cfg, const char* pszFile);

// Blanks, in place, the value of every item `pVar` of a query string or cookie text, the
// item's name compared after unescaping (so "_%70" counts as "_p"). True when one was found.
bool Util_MaskVarInQueryString(char* pQS, const char* pVar);

// Masks the four password items "_password", "_p", "_new_password" and "_np".
void Util_MaskPasswords(char* pQS);

#endif  // VEK_WWW_VEKWEB_LOG_H_
