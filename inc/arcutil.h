// Small shared services of the archive's libraries: the wildcard matcher for index values,
// a stopwatch for timing requests, and two character helpers.
// Every function is re-entrant and keeps no state between calls.
#ifndef VEK_INC_ARCUTIL_H_
#define VEK_INC_ARCUTIL_H_

#include "arcos.h"

// The stopwatch's start time: seconds and milliseconds.
using ArcUtilTimeVal = vekos_timeb;

// Longest pattern ArcUTIL_Substring takes.
inline constexpr int ARCUTIL_MAX_PATTERN = 263;

// 1 when the whole string `n` matches the pattern `s`, else 0. In the pattern '%' and '*'
// stand for any run of characters (none included), '_' and '?' each for at most one
// character; every other character stands for itself (case-sensitive). A pattern longer
// than ARCUTIL_MAX_PATTERN characters, or a null argument, matches nothing (0).
// The work is bounded by the pattern's length times the string's.
int ArcUTIL_Substring(const char* s, const char* n);

// Clears `t` and stores the current time in it.
void ArcUTIL_StartTime(ArcUtilTimeVal* t);

// Seconds elapsed since `t` was started, with millisecond resolution.
double ArcUTIL_StopTime(const ArcUtilTimeVal* t);

// Removes trailing blanks (the space character only; tabs stay) from `s` in place. A null
// or empty string is returned untouched. Returns `s`.
char* ArcUTIL_StripTrailingSpaces(char* s);

// The character code after `c`, as a one-byte character (255 wraps to 0).
char ArcUTIL_GetNextChar(char c);

#endif  // VEK_INC_ARCUTIL_H_
