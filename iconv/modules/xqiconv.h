// Converter modules of the code-page engine: an interface in the manner of iconv (open with
// two code-set names, convert with in-out buffer pointers and counts, close) over three
// modules: the table module (any code page described by a conversion table file in the
// "uconvtab" directory below the locale directory, to and from UCS-2), the UTF-8 module
// (UTF-8 to and from UCS-2) and the universal module, which chains two of them through UCS-2.
//
// UCS-2 text is a sequence of 16-bit units in the machine's byte order unless an endian
// modifier says otherwise. The engine's ArcICONV_ layer is the only caller.
#ifndef VEK_ICONV_MODULES_XQICONV_H_
#define VEK_ICONV_MODULES_XQICONV_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

// One UCS-2 code unit.
using XQUniChar = uint16_t;

// A loaded conversion table in the process-wide cache (defined by the table module).
struct _uc_table_rec;
using _uc_table_t = _uc_table_rec;

// The part of the code-page engine's start-up record that the converter modules use: the
// cache of loaded conversion tables and the locale directory in which table files are
// searched. The engine's start-up record derives from it (so its first fields are these, in
// this order) and hands itself to xqiconv_open and xqiconv_close.
struct XQIconvStartupPri {
  // Head of the list of loaded tables; null while none is loaded. Changed only by the
  // table module, under `mutex`. Every converter must be closed before the record goes,
  // because its destruction does not walk the list.
  _uc_table_t* _uc_table_anchor = nullptr;
  // Guards `_uc_table_anchor` and the use counts of the entries; never held while
  // converting (a loaded table is read-only).
  std::mutex mutex;
  // The locale directory, zero-terminated; may be a ':'-separated list, searched in
  // order for "uconvtab/<code-set name>" (an empty entry stands for ".").
  char locale_dir[4096] = {};
};

// Identification values of a module; fixed per module and never checked.
struct _LC_object_t {
  uint16_t type_id;
  uint16_t magic;
  uint32_t version;
  size_t size;
};

struct _LC_core_xqiconv_t;
// A module instance; the value with all bits set stands for a failed open.
using xqiconv_t = _LC_core_xqiconv_t*;

// The failed-open value (as iconv_open's (iconv_t)-1).
inline xqiconv_t xqiconv_failed() { return reinterpret_cast<xqiconv_t>(~uintptr_t{0}); }

// What xqiconv answers on failure (as iconv's (size_t)-1).
inline constexpr size_t kXqiconvError = static_cast<size_t>(-1);

// The core record, the first part of every module instance. Each module has one static
// core record; an instance starts with a copy of it.
struct _LC_core_xqiconv_t {
  _LC_object_t hdr;
  // Creates an instance: start-up record, the module's core record, target name, source
  // name, mode byte. Answers the instance or xqiconv_failed() with errno set.
  xqiconv_t (*init)(XQIconvStartupPri* pri, _LC_core_xqiconv_t* core, const char* t_name,
                    const char* f_name, int mode);
  // Converts (instance, input pointer, input bytes left, output pointer, output bytes
  // left); answers the substitution count or kXqiconvError with `xqiconv_errno` set.
  size_t (*exec)(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                 size_t* out_left);
  // Frees the instance; answers 0 or -1.
  int (*close)(XQIconvStartupPri* pri, xqiconv_t cd);
  // The error number of the last failure of this instance.
  int xqiconv_errno;
  // The shift state the instance carries between calls (0 when it has none), and a way to
  // put it back. The universal module uses them to re-run its first step from the start
  // of a call after its second step stopped early. Null for modules without state.
  int (*get_state)(xqiconv_t cd);
  void (*set_state)(xqiconv_t cd, int state);
};

// The core record as seen by a caller that opens instances itself: the same layout, with
// `open` in the place of `init`.
struct __xqiconv_rec {
  _LC_object_t hdr;
  xqiconv_t (*open)(XQIconvStartupPri* pri, _LC_core_xqiconv_t* core, const char* t_name,
                    const char* f_name, int mode);
  size_t (*exec)(xqiconv_t cd, const char** in_buf, size_t* in_left, char** out_buf,
                 size_t* out_left);
  int (*close)(XQIconvStartupPri* pri, xqiconv_t cd);
  int xqiconv_errno;
  int (*get_state)(xqiconv_t cd);
  void (*set_state)(xqiconv_t cd, int state);
};
using xqiconv_rec = __xqiconv_rec;
static_assert(sizeof(xqiconv_rec) == sizeof(_LC_core_xqiconv_t) &&
                  offsetof(xqiconv_rec, open) == offsetof(_LC_core_xqiconv_t, init) &&
                  offsetof(xqiconv_rec, exec) == offsetof(_LC_core_xqiconv_t, exec) &&
                  offsetof(xqiconv_rec, close) == offsetof(_LC_core_xqiconv_t, close) &&
                  offsetof(xqiconv_rec, xqiconv_errno) ==
                      offsetof(_LC_core_xqiconv_t, xqiconv_errno) &&
                  offsetof(xqiconv_rec, set_state) == offsetof(_LC_core_xqiconv_t, set_state),
              "xqiconv_rec overlays the core record");

// Opens a converter from code set `src_codepg` to code set `tgt_codepg`. The names are
// code-set names as listed in vekcpcs.cfg ("ZEL-850", "UCS-2", "UTF-8", ...); "UCS-2" or
// "UCS2" stands for UCS-2 and "UTF-8" or "UTF8" for UTF-8 (ignoring case); the target name
// may carry modifiers after an at sign ("ZEL-939@sub=yes,subchar=\x3F"). `mode` is the
// conversion mode byte ('N', '1', '2', '3'); only its low byte is used. `pri` must outlive
// the instance. Answers the instance (the caller closes it with xqiconv_close) or
// xqiconv_failed() with errno set: EINVAL (no conversion table for a name, a damaged table
// file, bad modifiers), ENOMEM, E2BIG (a code-set name too long for a path), ENAMETOOLONG
// (locale directory too long), or the error of opening or reading a table file.
// Thread-safe: instances opened concurrently share loaded tables under `pri->mutex`.
xqiconv_t xqiconv_open(XQIconvStartupPri* pri, const char* tgt_codepg, const char* src_codepg,
                       int mode);

// Converts as much of `*inbuf` (`*inbytesleft` bytes) as fits into `*outbuf`
// (`*outbytesleft` bytes); advances both pointers and lowers both counts by what was
// consumed and written. Every stop leaves the pointers just after the last character fully
// converted and written, so a later call with the rest of the input (and fresh output
// space) continues with the next character and never produces one twice.
// Answers the number of characters replaced by a substitution character, or kXqiconvError
// with errno: E2BIG (output full), EINVAL (input ends inside a character, or an odd byte of
// UCS-2 input), EILSEQ (a character that cannot be converted), EBADF (null or failed
// instance), ENOMEM. On success errno is left as it was.
//
// Whole texts. An instance for a stateful EBCDIC code page keeps its shift state from one
// call to the next, which is what lets a text be converted in pieces. A caller converting
// one complete text therefore brackets it with two calls whose input is null:
//   xqiconv(cd, nullptr, nullptr, nullptr, nullptr);    // start in the single-byte state
//   xqiconv(cd, &in, &in_left, &out, &out_left);         // the text, in one or more calls
//   xqiconv(cd, nullptr, nullptr, &out, &out_left);      // end it: writes the closing
//                                                        // shift-in (0x0F) when the text
//                                                        // ended in the double-byte state
// The first returns to the single-byte state without writing anything; the last writes at
// most one byte and fails with E2BIG when there is no room for it (the state is reset all
// the same, so the caller may retry the whole text into a larger buffer). For any other
// code page both calls write nothing and answer 0. A universal instance passes both calls
// on to its two steps.
// Thread-safety: one thread at a time per instance.
size_t xqiconv(xqiconv_t cd, const char** inbuf, size_t* inbytesleft, char** outbuf,
               size_t* outbytesleft);

// Closes an instance from xqiconv_open and releases its use of a loaded table. Answers 0,
// or -1 (errno EBADF) for a null or failed instance or when a step could not be closed.
int xqiconv_close(XQIconvStartupPri* pri, xqiconv_t cd);

// Compares two zero-terminated strings ignoring the case of ASCII letters; answers the
// difference of the first differing upper-cased characters (0 when equal).
// Thread-safe.
int xq_stricmp(const char* str1, const char* str2);

// A modifier list entry for __get_modifier. A list ends with an entry whose `name` is
// null.
struct _m_entry_t {
  const char* name;                               // the modifier's name (case counts)
  int (*p_func)(const char* value, void* p_arg);  // checks the value; negative rejects it
  void* p_arg;                                    // handed to p_func: where the value goes
  const char* value;                              // set by the parser: the value in the string
  size_t length;                                  // its length, or (size_t)-1 when absent
};

// A keyword and its numeric value, as the modifier checks use them.
struct _m_value_t {
  const char* name;
  int value;
};

// Parses `m_string` (an optional leading at sign, then name=value items separated by ',')
// against `m_list`. Answers the number of modifiers found, 0 for an empty string, or -1
// for a null string, an item without '=' or without a value, an unknown or repeated name,
// a value longer than 4095 characters or one its check rejects. The entries' `value`
// point into `m_string`, which must outlive their use.
// Thread-safe: touches only its arguments.
int __get_modifier(const char* m_string, _m_entry_t* m_list);

// The modules' static core records.
_LC_core_xqiconv_t* VekICONV___uniucs_instantiate();
_LC_core_xqiconv_t* VekICONV_instantiate();
_LC_core_xqiconv_t* VekICONV_utf8_instantiate();

#endif  // VEK_ICONV_MODULES_XQICONV_H_
