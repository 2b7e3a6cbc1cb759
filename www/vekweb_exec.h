// Outside programs of the gateway (the AFP converters, the Xenos program, the e-mail
// program): started without a shell, their output on the null device, and waited for.
#ifndef VEK_WWW_VEKWEB_EXEC_H_
#define VEK_WWW_VEKWEB_EXEC_H_

#include <initializer_list>

struct CONFIG;

// Runs `program` (a path; no search of PATH) with `args` as its argument vector after the
// program path, each argument one element exactly as given: no shell runs, so blanks,
// quotes, ";" or "$(...)" are never interpreted. Empty (or null) arguments are left out,
// so a caller passes "" for an option it does not use. Standard output and standard error
// go to the null device. Logs the command and the result when cfg->bLog is set (cfg may be
// null: nothing is logged).
// Returns the program's exit status, the number of the signal that ended it, 255 for any
// other end, or -1 (errno set) when it did not start. The child is always reaped.
// Thread-safe: uses posix_spawn, so a many-threaded host (the Java natives) may call it
// from any thread.
int VekWeb_CallExe(CONFIG* cfg, const char* program, std::initializer_list<const char*> args);

// VekWeb_CallExe that also tells (in `*signaled`, when given) whether a signal ended the
// program: its number alone cannot be told from an exit status, and a converter killed by a
// signal has failed whatever status counts as success.
int VekWebP_CallExe(CONFIG* cfg, const char* program, std::initializer_list<const char*> args,
                    bool* signaled);

#endif  // VEK_WWW_VEKWEB_EXEC_H_
