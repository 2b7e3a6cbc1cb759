// Process-local mutexes: plain, non-recursive POSIX mutexes on the heap.
#include <pthread.h>

#include <new>

#include "arcos.h"

namespace {
pthread_mutex_t* AsMutex(ArcOSMutex mutex) { return static_cast<pthread_mutex_t*>(mutex); }
}  // namespace

ArcOSMutex ArcOS_CreateMutex() {
  // Value-initialised: zero-filled, then given default attributes.
  auto* mutex = new (std::nothrow) pthread_mutex_t{};
  if (mutex == nullptr) return nullptr;
  if (pthread_mutex_init(mutex, nullptr) != 0) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

int ArcOS_WaitForMutex(ArcOSMutex mutex) { return pthread_mutex_lock(AsMutex(mutex)); }

int ArcOS_ReleaseMutex(ArcOSMutex mutex) { return pthread_mutex_unlock(AsMutex(mutex)); }

void ArcOS_DestroyMutex(ArcOSMutex mutex) {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(AsMutex(mutex));
  delete AsMutex(mutex);
}
