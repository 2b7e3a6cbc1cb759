// Application parameter buffers: an application's settings as one text of sections and
// KEY=VALUE lines (its fixed view, logical views, local print overlays, page identifier,
// pre-processing rules and named queries, and the print options of a print or fax request).
// Every reader and writer of such a text goes through these Parms functions.
//
// A buffer is the caller's NUL-terminated text in the client's code page. Writers take the
// capacity of the caller's buffer (`buf_size`, the bytes it holds including the terminator)
// and change nothing when the result would not fit. Getters of texts return a copy from
// malloc that the caller releases with free(), or null. A missing section or key yields the
// getter's default.
//
// Thread-safety: ParmsInit runs once, before any other thread reads or writes a buffer;
// afterwards every function may run on several threads, each on its own buffer.
#ifndef VEK_INC_ARCPARMS_H_
#define VEK_INC_ARCPARMS_H_

#include <cstddef>
#include <cstdint>

#include "vekiconv.h"

// Result of every writer.
enum ParmsRC : int32_t {
  PARMS_RC_OKAY = 0,
  PARMS_RC_NO_ROOM = 1,  // the result would not fit the caller's buffer (or list); nothing changed
  PARMS_RC_INVALID = 2,  // a section name longer than a header holds, or a null buffer
};

// ---- Format set-up -------------------------------------------------------------------------

// Sets the section delimiters for the client (GUI) code page `cp`: for an EBCDIC page the
// bytes that "[", "]", "@", ">" and "<" of code page 500 convert to through the code-page
// engine `iconv_startup_hndl`, else (or when that conversion fails) the ASCII characters.
// Call once at client-services start-up, before any buffer is read or written.
void ParmsInit(ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp);

// Prepares a buffer for a server of code page `cp` just before it is sent: for code page 420
// every header line "[name]" becomes ">name<" in place (body lines are left alone, whatever
// brackets they hold); any other code page leaves the text unchanged. The length never
// changes.
void ParmsFixBuffer(char* pBuffer, ArcIconvCP cp);

#endif  // VEK_INC_ARCPARMS_H_
