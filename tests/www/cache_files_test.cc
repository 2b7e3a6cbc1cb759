// The gateway's resource copies hung on client services' resource groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "vekweb_cache.h"

namespace {

TEST(ResourceGroupExit, FreesTheCopyAndClearsTheWord) {
  auto* copy = static_cast<RESOURCE_GROUP*>(std::calloc(1, sizeof(RESOURCE_GROUP)));
  copy->pData = static_cast<char*>(std::malloc(16));
  std::memset(copy->pData, 'r', 16);
  copy->ulSize = 16;
  copy->compType = 'N';
  CsvResGrp group{copy, nullptr};
  CS_ResGrpDestructExit(&group);
  EXPECT_EQ(nullptr, group.pUserData);
  // A group without a copy, and no group at all, are left alone; a second call frees
  // nothing twice.
  CS_ResGrpDestructExit(&group);
  CS_ResGrpDestructExit(nullptr);
  auto* empty = static_cast<RESOURCE_GROUP*>(std::calloc(1, sizeof(RESOURCE_GROUP)));
  CsvResGrp no_data{empty, nullptr};
  CS_ResGrpDestructExit(&no_data);
  EXPECT_EQ(nullptr, no_data.pUserData);
}

}  // namespace
