// Code-page engine: every text conversion of the system goes through these ArcICONV_
// functions, between any configured code page, UCS-2 (1200, 13488) and UTF-8 (1208).
// A process starts the engine once (the locale directory and its code-page table
// "vekcpcs.cfg"), opens handles for pairs of code pages, converts with them and closes them,
// and shuts the engine down after the last handle is closed.
//
// UCS-2 text is a sequence of 16-bit units in the machine's byte order. Buffer sizes are
// byte counts.
#ifndef VEK_INC_VEKICONV_H_
#define VEK_INC_VEKICONV_H_

#include <cstddef>
#include <cstdint>

// A code page number: 1200 and 13488 are UCS-2, 1208 is UTF-8, every other number a
// single-byte, double-byte, multi-byte or stateful EBCDIC code page.
using ArcIconvCP = uint32_t;

// One UCS-2 code unit.
using ArcUniCode = uint16_t;

// Conversion mode byte: 'N' normal; '1', '2', '3' choose how the shift-out (0x0E) and
// shift-in (0x0F) bytes of stateful EBCDIC text are rendered when it is read:
//   'N', '2': both dropped;  '1': one space each;  '3': shift-out dropped, two spaces for
//   each shift-in. '1' and '3' keep the character count equal to the EBCDIC byte count.
using ArcIconvPrMode = uint8_t;

// Result of every ArcICONV_ function.
enum ArcIconvRC : int32_t {
  ARCICONV_OKAY = 0,
  ARCICONV_MEMORY = 1,           // out of memory
  ARCICONV_NO_HANDLES = 2,       // too many open files
  ARCICONV_UNSUPPORTED_CP = 3,   // no converter and no table serves the code page
  ARCICONV_UNUSABLE_CHAR = 4,    // a character that cannot be converted, or invalid input
  ARCICONV_INPUT_TRUNCATED = 5,  // the input ends inside a character
  ARCICONV_OUTPUT_OVERFLOW = 6,  // the output buffer is too small
  ARCICONV_FAILED = 7,           // anything else (missing or bad vekcpcs.cfg, null handle)
};

// The process-wide start-up record (locale directory, code-page table, cache of loaded
// conversion tables); opaque to callers.
struct ArcIconvStartupHandlePri;
using ArcIconvStartupHandle = ArcIconvStartupHandlePri*;

// A conversion handle from one code page to another; opaque to callers.
struct ArcIconvHandle;

// ---- Start-up and shut-down ------------------------------------------------------------

// Starts the engine. `locpath` is the locale directory (an empty string is the working
// directory); null takes $XQLOCPATH when set, else the installation's locale directory.
// Only the part before a first ':' counts. The code-page table "vekcpcs.cfg" is read from
// that directory. The environment variable VEK_IGN_ICONV_ERR (a decimal number) is read
// here: non-zero makes handles whose converter cannot be opened convert with the built-in
// tables instead of failing.
// `*startup_hndl_ptr` receives the record (the caller ends it with ArcICONV_Shutdown), or
// null on failure. Returns ARCICONV_OKAY, ARCICONV_MEMORY, or ARCICONV_FAILED when the
// table file is missing or holds a line that is not "number blank name".
// Thread-safety: call once per process, before any other thread uses the engine.
ArcIconvRC ArcICONV_Startup(ArcIconvStartupHandle* startup_hndl_ptr, const char* locpath);

// Frees the start-up record. Every handle opened with it must be closed before. Null is
// accepted. Always ARCICONV_OKAY.
// Thread-safety: call once, after every other thread has stopped using the engine.
ArcIconvRC ArcICONV_Shutdown(ArcIconvStartupHandle startup_hndl);

// ---- Handles ---------------------------------------------------------------------------

// ArcICONV_InitWithParms with mode 'N'.
ArcIconvRC ArcICONV_Init(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP out_cp,
                         ArcIconvHandle** hndl_ptr);

// Opens a handle converting from `in_cp` to `out_cp` with conversion mode `mode` (only its
// low byte is used). A pair that no converter serves directly is served in two steps
// through UCS-2 (13488), or through UTF-8 when one side is UCS-2. When VEK_IGN_ICONV_ERR
// was non-zero at start-up and neither way opens, the handle still opens and converts with
// the built-in tables: code page 850, ISO 8859-1 and EBCDIC 37, 277, 500 and 1047 (any
// other EBCDIC page as 500); text from or to UCS-2 or UTF-8 keeps only its ISO 8859-1
// characters, except between those two.
// `*hndl_ptr` receives the handle (the caller closes it with ArcICONV_Term; the start-up
// record must outlive it), or null on failure. Returns ARCICONV_OKAY, ARCICONV_MEMORY,
// ARCICONV_NO_HANDLES, ARCICONV_UNSUPPORTED_CP (code page 0, or no conversion table for
// a page) or ARCICONV_FAILED (null start-up handle).
// Thread-safe: handles may be opened and closed concurrently on one start-up record.
ArcIconvRC ArcICONV_InitWithParms(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                  ArcIconvCP out_cp, int mode, ArcIconvHandle** hndl_ptr);

// Closes a handle and frees it; null is accepted (ARCICONV_OKAY). Returns the first
// failure of closing its steps (ARCICONV_FAILED), else ARCICONV_OKAY.
// Thread-safe for different handles.
ArcIconvRC ArcICONV_Term(ArcIconvHandle* hndl);

// Opens the two handles a page's text needs on the way to and from UCS-2 (13488):
// `*in_hndl_ptr` from 13488 to `in_cp`, `*out_hndl_ptr` from `in_cp` to 13488, both mode
// 'N'. On failure both outputs are null and the result is that of the failing open.
// Thread-safe, as ArcICONV_InitWithParms.
ArcIconvRC ArcICONV_InitCpAndUnicode(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                     ArcIconvHandle** in_hndl_ptr, ArcIconvHandle** out_hndl_ptr);

// Closes both handles of ArcICONV_InitCpAndUnicode; returns the first one's result when it
// failed, else the second one's.
// Thread-safe for different handles.
ArcIconvRC ArcICONV_TermCpAndUnicode(ArcIconvHandle* in_hndl, ArcIconvHandle* out_hndl);

// ---- Code-page names and classes -------------------------------------------------------

// Writes the code-set name of `cp` into `cs` (a caller buffer of at least 65 bytes): the
// first name vekcpcs.cfg gives it, else "UCS-2" for 1200 and 13488, "UTF-8" for 1208, and
// "ZEL-" followed by the number in at least three digits ("ZEL-850", "ZEL-037") for any
// other page. Returns ARCICONV_OKAY, ARCICONV_UNSUPPORTED_CP for code page 0 (`cs` is
// untouched) or ARCICONV_FAILED for a null start-up handle.
// Thread-safe.
ArcIconvRC ArcICONV_CodePageToCodeSet(ArcIconvStartupHandle startup_hndl, ArcIconvCP cp, char* cs);

// Returns the code page of code-set name `cs` (compared ignoring case): the first
// vekcpcs.cfg entry of that name, else 1200 for "UCS-2" and 1208 for "UTF-8", else 0
// (also for a null start-up handle or name).
// Thread-safe.
ArcIconvCP ArcICONV_CodeSetToCodePage(ArcIconvStartupHandle startup_hndl, const char* cs);

// Classes of code pages, 1 or 0. EBCDIC includes the stateful EBCDIC pages; MBCS includes
// the DBCS pages; ASCII is every page that is neither EBCDIC, UCS-2 nor UTF-8; SBCS every
// page that is neither DBCS, MBCS nor stateful EBCDIC. UCS-2 and UTF-8 count as DBCS.
// Thread-safe.
int ArcICONV_IsASCII(ArcIconvCP cp);
int ArcICONV_IsEBCDIC(ArcIconvCP cp);
int ArcICONV_IsEBCDICStatefull(ArcIconvCP cp);
int ArcICONV_IsBIDI(ArcIconvCP cp);
int ArcICONV_IsUNICODE(ArcIconvCP cp);
int ArcICONV_IsUTF8(ArcIconvCP cp);
int ArcICONV_IsSBCS(ArcIconvCP cp);
int ArcICONV_IsDBCS(ArcIconvCP cp);
int ArcICONV_IsMBCS(ArcIconvCP cp);

// ---- Conversion ------------------------------------------------------------------------

// Converts the whole text `in` (`in_size` bytes) into `out`, whose capacity is `*out_size`
// on entry; `*out_size` receives the bytes written. Left-to-right marks (U+200E) in UCS-2
// input are dropped; the input is never changed. Every call converts one complete text:
// stateful EBCDIC output starts in the single-byte state and ends with the closing
// shift-in, so successive texts on one handle do not affect each other.
// Returns ARCICONV_OKAY; ARCICONV_OUTPUT_OVERFLOW with `*out_size` counting the bytes of
// the whole characters written before the stop (for a page without shift states, a later
// call with the rest of the text continues with the next character, none twice);
// ARCICONV_INPUT_TRUNCATED; ARCICONV_UNUSABLE_CHAR;
// ARCICONV_MEMORY; ARCICONV_FAILED. Zero input bytes give ARCICONV_OKAY and `*out_size` 0,
// even with a null handle.
// Thread-safety: one thread at a time per handle.
ArcIconvRC ArcICONV_Convert(ArcIconvHandle* hndl, const void* in, size_t in_size, void* out,
                            size_t* out_size);

// As ArcICONV_Convert, into a buffer it allocates and grows as needed: `*out` receives a
// buffer from malloc (the caller releases it with free) and `*out_size` its content length.
// The growth is bounded: a conversion that still overflows a buffer of many times the input
// size ends with ARCICONV_OUTPUT_OVERFLOW. On failure `*out` is not set.
// Thread-safety: one thread at a time per handle.
ArcIconvRC ArcICONV_ConvertAndAlloc(ArcIconvHandle* hndl, const void* in, size_t in_size,
                                    void** out, size_t* out_size);

// Converts a search string of code page `in_cp` into the form the line-data viewer's find
// function compares (`out`, capacity `*out_size`, which receives the bytes written), with a
// handle of its own opened from `in_cp` to itself. Returns the first failure of opening,
// converting and closing; `out` is meaningful only on ARCICONV_OKAY.
// Thread-safe: the find-string orientation belongs to that handle alone.
ArcIconvRC ArcICONV_BIDIFindString(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                   const void* in, size_t in_size, void* out, size_t* out_size);

// Opens (`*hndl` receives it, null on failure; the caller closes it with
// ArcICONV_BIDICopyTerm) and closes the handle the copy operation uses for text of code
// page `in_cp`: from the page to itself. Results as ArcICONV_InitWithParms and
// ArcICONV_Term.
// Thread-safe: the copy orientation belongs to that handle alone.
ArcIconvRC ArcICONV_BIDICopyInit(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                 ArcIconvHandle** hndl);
ArcIconvRC ArcICONV_BIDICopyTerm(ArcIconvStartupHandle startup_hndl, ArcIconvHandle* hndl);

#endif  // VEK_INC_VEKICONV_H_
