// ICU, loaded on first use. The programs link no ICU: a request that never converts through
// ICU or builds a collation key (the network road) never pays for loading ICU's libraries.
// ICU stays the system's shared library, opened by the soname of the version the build was
// compiled against, so it takes the system's updates.
#ifndef VEK_INC_ARCOS_ICU_H_
#define VEK_INC_ARCOS_ICU_H_

#include <unicode/putil.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>

namespace vek::os::icu {

// ICU's entry points the libraries call. The members carry ICU's own names (the version
// renaming of unicode/urename.h applies to them as to the functions), so `api->ucnv_open(...)`
// reads as the plain call, and each pointer's type is the declaration's in ICU's headers.
struct Api {
  decltype(&::u_setDataDirectory) u_setDataDirectory;
  decltype(&::u_getDataDirectory) u_getDataDirectory;
  decltype(&::ucnv_open) ucnv_open;
  decltype(&::ucnv_close) ucnv_close;
  decltype(&::ucnv_reset) ucnv_reset;
  decltype(&::ucnv_setToUCallBack) ucnv_setToUCallBack;
  decltype(&::ucnv_setFromUCallBack) ucnv_setFromUCallBack;
  decltype(&::ucnv_toUChars) ucnv_toUChars;
  decltype(&::ucnv_fromUChars) ucnv_fromUChars;
  decltype(&::ucnv_getMinCharSize) ucnv_getMinCharSize;
  // The stopping callbacks, handed to the two setters above.
  decltype(&::UCNV_TO_U_CALLBACK_STOP) UCNV_TO_U_CALLBACK_STOP;
  decltype(&::UCNV_FROM_U_CALLBACK_STOP) UCNV_FROM_U_CALLBACK_STOP;
  decltype(&::ucol_open) ucol_open;
  decltype(&::ucol_close) ucol_close;
  decltype(&::ucol_setAttribute) ucol_setAttribute;
  decltype(&::ucol_getSortKey) ucol_getSortKey;
  decltype(&::ucol_getVersion) ucol_getVersion;
};

// ICU's entry points, its common and i18n libraries loaded on the first call; a data
// directory handed to SetDataDirectory before is set before any other ICU call. Returns
// null when ICU cannot be loaded or lacks one of the entry points: then one line on stderr
// says why, and every later call returns null at once. The table lives as long as the
// process. Thread-safe.
const Api* Load();

// ICU's data directory (u_setDataDirectory) for `dir`: set at once when ICU is loaded,
// else kept and set right after loading. Loads nothing; a null or empty `dir` is ignored.
// Thread-safe with Load; ICU itself wants the directory set before other threads use it.
void SetDataDirectory(const char* dir);

}  // namespace vek::os::icu

#endif  // VEK_INC_ARCOS_ICU_H_
