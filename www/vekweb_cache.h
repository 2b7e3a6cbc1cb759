// Gateway cache files: the files the gateway keeps between requests in its cache directory,
// and the gateway's copies of resource-group data hung on client services' resource groups.
#ifndef VEK_WWW_VEKWEB_CACHE_H_
#define VEK_WWW_VEKWEB_CACHE_H_

#include <cstdint>

#include "vekcmsrv.h"

// The gateway's copy of a resource group's data, kept in the user-data word of a client
// services resource group.
struct RESOURCE_GROUP {
  char* pData;  // malloc'd
  uint32_t ulSize;
  char compType;  // compression type letter
};

// The resource-group destruct exit the gateway installs: frees the RESOURCE_GROUP in the
// group's user-data word (and its data) and clears the word. Null groups and groups
// without a copy are left alone. Thread-safe for distinct groups.
void CS_ResGrpDestructExit(CsvResGrp* pResGrp);

#endif  // VEK_WWW_VEKWEB_CACHE_H_
