// The gateway's cache files and its copies of resource-group data.
#include <cstdlib>

#include "vekweb_cache.h"

void CS_ResGrpDestructExit(CsvResGrp* pResGrp) {
  if (pResGrp == nullptr || pResGrp->pUserData == nullptr) return;
  auto* copy = static_cast<RESOURCE_GROUP*>(pResGrp->pUserData);
  std::free(copy->pData);
  std::free(copy);
  pResGrp->pUserData = nullptr;
}
