// Object delete of the storage-manager client. The stores of a local archive delete nothing
// (the cache and volume stores answer 0 with a count of 0), so neither does this.
#include "arccssm.h"

ArcCS ArcCSSM_Delete(ArcServer*, ArcApplGroup*, ArcStorageNode*, const char*, uint32_t* count) {
  if (count != nullptr) *count = 0;
  return ARCCS_OKAY;
}
