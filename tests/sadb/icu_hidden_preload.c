// Preloaded into a test program to stand for a system without ICU: opening any of ICU's
// libraries fails with the loader's own error for a file that is not there.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
  void* (*next)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  if (file != NULL && strncmp(file, "libicu", 6) == 0) {
    char missing[256];
    snprintf(missing, sizeof missing, "/nonexistent/%s", file);
    return next(missing, mode);
  }
  return next(file, mode);
}
