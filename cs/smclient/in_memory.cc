// The in-memory producer, sink and data source that bulk retrieval and migration use to
// pass an object part kept in memory through the data pipeline.
#include <cstdlib>
#include <cstring>

#include "smclient_internal.h"

ArcCS InMemorySaveFunc(ArcServer* srvr, ArcApplGroup*, ArcStorageNode*, ArcStorageNode*, ArcSMMask*,
                       ArcDoc*, const char*, const char*, uint32_t off, uint32_t len,
                       ArcSMDataRetrieveFunc func) {
  auto* pipe = static_cast<DataProcessHandle*>(srvr->pri_cb);
  auto* mh = static_cast<InMemoryHandle*>(pipe->srvr_pri_cb);
  pipe->srvr_pri_cb = mh->pri_cb;
  if (mh->rc == ARCCS_OKAY) {
    // A window to the end reaches the end of the part held, wherever in it it starts.
    if (len == 0 && off >= mh->off && off - mh->off <= mh->len) len = mh->len - (off - mh->off);
    // Only bytes the handle holds are handed out: a window outside its buffer fails.
    const uint64_t start = off;
    const uint64_t end = start + len;
    if (start < mh->off || end > static_cast<uint64_t>(mh->off) + mh->len || mh->buf == nullptr) {
      mh->rc = ARCCS_FAILED;
    } else if (len > 0) {
      char* copy = static_cast<char*>(std::malloc(len));
      if (copy == nullptr) {
        mh->rc = ARCCS_MEMORY;
      } else {
        std::memcpy(copy, mh->buf + (off - mh->off), len);
        pipe->use_in_buf = 0;
        if (func(pipe, copy, len) != 0) std::free(copy);
      }
    }
    if (mh->rc == ARCCS_OKAY && pipe->done == 0) func(pipe, nullptr, 0);
  }
  pipe->srvr_pri_cb = mh;
  return mh->rc;
}

int InMemoryGetFunc(void* pri, char* buf, size_t len) {
  auto* mh = static_cast<InMemoryHandle*>(pri);
  if (len == 0 || buf == nullptr || mh->rc != ARCCS_OKAY) return 1;
  if (mh->buf == nullptr) {
    mh->buf = buf;
    mh->len = static_cast<uint32_t>(len);
    return 0;
  }
  char* grown = static_cast<char*>(std::realloc(mh->buf, mh->len + len));
  if (grown == nullptr) {
    mh->rc = ARCCS_MEMORY;
    return 1;
  }
  std::memcpy(grown + mh->len, buf, len);
  mh->buf = grown;
  mh->len += static_cast<uint32_t>(len);
  return 1;
}

int InMemoryPutFunc(void* pri, char** buf, size_t* len) {
  auto* mh = static_cast<InMemoryHandle*>(pri);
  *buf = mh->len > 0 ? mh->buf : nullptr;
  *len = mh->len;
  mh->len = 0;
  return -1;
}
