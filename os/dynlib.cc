// Loadable libraries. The empty handle lets a caller keep one code path for a configured
// library and for its own built-in entry points.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "arcos.h"

struct ArcLLibHandlePri {
  void* h_dl = nullptr;  // the loader's handle; null for the empty handle
};

namespace {

// Loader flags: a decimal number from VEK_DLL_LOAD_FLAGS, lazy binding when unset.
int LoadFlags() {
  const char* flags = std::getenv("VEK_DLL_LOAD_FLAGS");
  if (flags == nullptr) return RTLD_LAZY;
  return static_cast<int>(std::strtol(flags, nullptr, 10));
}

// dlerror() holds one message at a time; drain it so that no stale text is left behind.
void ReportLoaderErrors() {
  for (const char* msg = dlerror(); msg != nullptr; msg = dlerror())
    std::fprintf(stderr, "%s\n", msg);
}

}  // namespace

ArcLLibHandle ArcOS_LoadLibrary(const char* lib_name) {
  auto* hndl = new (std::nothrow) ArcLLibHandlePri;
  if (hndl == nullptr) return nullptr;
  if (lib_name == nullptr || *lib_name == '\0') return hndl;
  hndl->h_dl = dlopen(lib_name, LoadFlags());
  if (hndl->h_dl == nullptr) {
    ReportLoaderErrors();
    delete hndl;
    return nullptr;
  }
  return hndl;
}

ArcLLIBFunc ArcOS_GetProcAddress(ArcLLibHandle hndl, const char* func_name, ArcLLIBFunc def_func) {
  if (hndl == nullptr || hndl->h_dl == nullptr) return def_func;
  if (func_name == nullptr) return nullptr;
  void* sym = dlsym(hndl->h_dl, func_name);
  // POSIX guarantees that an object pointer from dlsym converts to a function pointer.
  return reinterpret_cast<ArcLLIBFunc>(sym);
}

int ArcOS_FreeLibrary(ArcLLibHandle hndl) {
  if (hndl == nullptr) return 0;
  int rc = 0;
  if (hndl->h_dl != nullptr) rc = dlclose(hndl->h_dl);
  delete hndl;
  return rc;
}
