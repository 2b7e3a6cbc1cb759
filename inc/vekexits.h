// Records of the client-side exits: the group fields, document fields, data and notes a
// client exit is handed. The client exits are site code that this system does not call;
// the records are kept for the sites that build against them.
#ifndef VEK_INC_VEKEXITS_H_
#define VEK_INC_VEKEXITS_H_

#include <cstdint>

#include "arcdate.h"

extern "C" {

struct VekExitApplGroupField {
  const char* pDatabaseName;
  char type;
};

struct VekExitApplGroupFields {
  uint16_t flds_num;
  VekExitApplGroupField* pFlds;
};

struct VekExitDocField {
  const char* pDatabaseName;
  union {
    int16_t n;
    int32_t i;
    int64_t b;
    double d;
    const char* pString;
  } u;
};

struct VekExitDoc {
  void* DocHandle;  // opaque
  VekExitDocField* pFields;
};

struct VekExitData {
  void* pData;
  uint32_t DataLen;
};

struct VekExitNote {
  ArcDateType TimeStamp;
  const char* pText;
  char Reserved[100];
};

}  // extern "C"

#endif  // VEK_INC_VEKEXITS_H_
