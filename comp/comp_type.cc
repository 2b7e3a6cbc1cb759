// Which compression type suits data of a given length, and what each letter means.
#include "arccomp.h"

namespace {

// Below this many bytes compressing does not pay.
constexpr uint32_t kMinCompress = 200;

// 'O' has to be named here because it has no LZW width, so ArcCOMP_Bits answers 0 for it as it
// does for a stored type.
bool IsCoding(ArcCompressType t) { return t == 'O' || ArcCOMP_Bits(t) != 0; }

// The LZW width ladder: longer data get wider codes.
ArcCompressType LadderType(uint32_t len) {
  if (len <= 29999) return 'L';
  if (len <= 59999) return '3';
  if (len <= 89999) return '4';
  if (len <= 119999) return '5';
  return 'Z';
}

// Writes both letters in every branch and checks no pointer, so callers must rule out null first.
// `def_type` counts only for empty data; from 200 bytes up the length alone decides.
void ArcCOMPP_CompTypeLen(ArcCompressType* req_comp_type, ArcCompressType* resp_comp_type,
                          uint32_t len, ArcCompressType def_type) {
  if (len > 0 && len < kMinCompress) {
    *req_comp_type = 'N';
    *resp_comp_type = 'D';
  } else if (len == 0) {
    *req_comp_type = def_type;
    *resp_comp_type = def_type;
  } else {
    *req_comp_type = LadderType(len);
    *resp_comp_type = *req_comp_type;
  }
}

}  // namespace

int32_t ArcCOMP_Bits(ArcCompressType comp_type) {
  switch (comp_type) {
    case 'L':
      return 12;
    case '3':
      return 13;
    case '4':
      return 14;
    case '5':
      return 15;
    case 'Z':
      return 16;
    default:
      return 0;
  }
}

// Answers 1 or 0 for a known letter and -1 for any other, so the result must not be tested as a
// plain boolean. 'L' gives 0 at 199 bytes and 1 at 200.
int32_t ArcCOMP_DoICompressWithSize(ArcCompressType comp_type, size_t bytes) {
  if (IsCoding(comp_type)) return bytes >= kMinCompress ? 1 : 0;
  if (comp_type == 'D' || comp_type == 'N') return 0;
  return -1;
}

// Passing the threshold itself makes the size test succeed, so the letter alone decides.
int32_t ArcCOMP_DoICompress(ArcCompressType comp_type) {
  return ArcCOMP_DoICompressWithSize(comp_type, kMinCompress);
}

// A null pointer or an unknown letter leaves both outputs as they were.
void ArcCOMP_CompType(int32_t act_comp_type, ArcCompressType* req_comp_type,
                      ArcCompressType* resp_comp_type, uint32_t len) {
  if (req_comp_type == nullptr || resp_comp_type == nullptr) return;
  switch (*req_comp_type) {
    case '3':
    case '4':
    case '5':
    case 'D':
    case 'L':
    case 'O':
    case 'Z':
      *resp_comp_type = 'D';
      return;
    case 'N':
      break;
    default:
      return;
  }
  // Reached only when the request is 'N'. With 'L' here, 70000 bytes turn both letters into '4',
  // 150 bytes give 'N' and 'D', and 0 bytes give 'L' twice.
  switch (act_comp_type) {
    case '3':
    case '4':
    case '5':
    case 'L':
    case 'O':
    case 'Z':
      ArcCOMPP_CompTypeLen(req_comp_type, resp_comp_type, len,
                           static_cast<ArcCompressType>(act_comp_type));
      return;
    case 'D':
      *resp_comp_type = 'D';
      return;
    case 'N':
      ArcCOMPP_CompTypeLen(req_comp_type, resp_comp_type, len, 'Z');
      return;
    default:
      return;
  }
}

// The incoming letter is never read: 0 bytes give 'Z', 150 give 'D' and 50000 give '3'.
void ArcCOMP_DetermineCompType(ArcCompressType* comp_type, uint32_t len) {
  if (comp_type == nullptr) return;
  ArcCompressType resp = 'D';
  ArcCOMPP_CompTypeLen(comp_type, &resp, len, 'Z');
  // A single type: data too short to compress are stored.
  if (*comp_type == 'N') *comp_type = 'D';
}
