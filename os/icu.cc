// ICU loaded on first use: its common and i18n libraries by their versioned sonames, each
// entry point by its version-renamed symbol.
#include <dlfcn.h>
#include <unicode/uvernum.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "arcos_icu.h"

namespace vek::os::icu {

namespace {

// The build's ICU version names the libraries: the entry points are renamed per version, so
// only that version's libraries carry them.
constexpr const char kCommonLib[] = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr const char kI18nLib[] = "libicui18n.so." U_ICU_VERSION_SHORT;

// A function's symbol as ICU exports it: the name after unicode/urename.h's renaming
// (ucnv_open becomes ucnv_open_72), so the symbol and the declaration cannot disagree.
#define VEK_ICU_SYMBOL_TEXT(name) #name
#define VEK_ICU_SYMBOL(name) VEK_ICU_SYMBOL_TEXT(name)

std::once_flag load_once;
const Api* loaded_api = nullptr;  // written once inside load_once
Api api_table{};

std::mutex dir_mutex;  // guards data_dir and dir_applied
std::string data_dir;
bool dir_applied = false;  // ICU is loaded: a new directory is set at once

template <typename Fn>
bool Bind(void* lib, const char* symbol, Fn* out, std::string* missing) {
  // POSIX guarantees that an object pointer from dlsym converts to a function pointer.
  *out = reinterpret_cast<Fn>(dlsym(lib, symbol));
  if (*out == nullptr && missing->empty()) *missing = symbol;
  return *out != nullptr;
}

// The one line a process writes when ICU does not load, on stderr as the operating-system
// layer's library loader reports its failures; `why` is the loader's message.
const Api* Unavailable(const std::string& why) {
  std::fprintf(stderr,
               "ICU could not be loaded (%s): code-page conversions and collation keys of the "
               "local archive fail\n",
               why.c_str());
  return nullptr;
}

// dlerror() holds the loader's last message, else `fallback`.
std::string DlError(const char* fallback) {
  const char* why = dlerror();
  return why != nullptr ? why : fallback;
}

const Api* LoadOnce() {
  void* uc = dlopen(kCommonLib, RTLD_NOW | RTLD_LOCAL);
  if (uc == nullptr) return Unavailable(DlError(kCommonLib));
  void* i18n = dlopen(kI18nLib, RTLD_NOW | RTLD_LOCAL);
  if (i18n == nullptr) {
    const std::string why = DlError(kI18nLib);
    dlclose(uc);
    return Unavailable(why);
  }
  Api& a = api_table;
  std::string missing;
  // Every entry is bound even after a miss, so the one line names the first missing one.
#define VEK_ICU_BIND(lib, name) Bind(lib, VEK_ICU_SYMBOL(name), &a.name, &missing)
  bool ok = VEK_ICU_BIND(uc, u_setDataDirectory);
  ok &= VEK_ICU_BIND(uc, u_getDataDirectory);
  ok &= VEK_ICU_BIND(uc, ucnv_open);
  ok &= VEK_ICU_BIND(uc, ucnv_close);
  ok &= VEK_ICU_BIND(uc, ucnv_reset);
  ok &= VEK_ICU_BIND(uc, ucnv_setToUCallBack);
  ok &= VEK_ICU_BIND(uc, ucnv_setFromUCallBack);
  ok &= VEK_ICU_BIND(uc, ucnv_toUChars);
  ok &= VEK_ICU_BIND(uc, ucnv_fromUChars);
  ok &= VEK_ICU_BIND(uc, ucnv_getMinCharSize);
  ok &= VEK_ICU_BIND(uc, UCNV_TO_U_CALLBACK_STOP);
  ok &= VEK_ICU_BIND(uc, UCNV_FROM_U_CALLBACK_STOP);
  ok &= VEK_ICU_BIND(i18n, ucol_open);
  ok &= VEK_ICU_BIND(i18n, ucol_close);
  ok &= VEK_ICU_BIND(i18n, ucol_setAttribute);
  ok &= VEK_ICU_BIND(i18n, ucol_getSortKey);
  ok &= VEK_ICU_BIND(i18n, ucol_getVersion);
#undef VEK_ICU_BIND
  if (!ok) {
    dlclose(i18n);
    dlclose(uc);
    return Unavailable(std::string(kCommonLib) + " or " + kI18nLib + " lacks " + missing);
  }
  // The libraries stay loaded for the life of the process: the table points into them.
  // ICU wants its data directory before any other call.
  std::lock_guard lock(dir_mutex);
  if (!data_dir.empty()) a.u_setDataDirectory(data_dir.c_str());
  dir_applied = true;
  return &a;
}

}  // namespace

const Api* Load() {
  std::call_once(load_once, [] { loaded_api = LoadOnce(); });
  return loaded_api;
}

void SetDataDirectory(const char* dir) {
  if (dir == nullptr || *dir == '\0') return;
  std::lock_guard lock(dir_mutex);
  data_dir = dir;
  if (dir_applied) api_table.u_setDataDirectory(data_dir.c_str());
}

}  // namespace vek::os::icu
