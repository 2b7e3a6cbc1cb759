// Helpers of the record codecs: peer-level tests and the one-word date form.
#ifndef VEK_CS_RECORDS_RECORDS_INTERNAL_H_
#define VEK_CS_RECORDS_RECORDS_INTERNAL_H_

#include <cstdint>

#include "arcrecs.h"
#include "arcxdr.h"

namespace vek::records {

using vek::xdr::Text;
using vek::xdr::Travels;

// Width of a user id, group name or similar field on the wire: the long form at level
// 7100, the short form below it.
inline uint32_t Width(const ArcXDR* xdrs, uint32_t at_7100, uint32_t below) {
  return (xdrs->resv3 & ARCXDR_LEVEL_7100) != 0 ? at_7100 : below;
}

// A date as one word: the low 32 bits, sign-extended back to 64 when decoded.
[[nodiscard]] int DateWord(ArcXDR* xdrs, ArcDateType* objp);

}  // namespace vek::records

#endif  // VEK_CS_RECORDS_RECORDS_INTERNAL_H_
