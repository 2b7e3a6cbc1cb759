// The record behind an ArcSecurityHandle.
#ifndef VEK_UTILS_SECURITY_HANDLE_H_
#define VEK_UTILS_SECURITY_HANDLE_H_

#include <array>

#include "arcos.h"
#include "arcsecurity.h"

namespace vek::utils {
// Marks a record as a security handle, so a stray pointer is not taken for one.
inline constexpr char kSecurityEye[] = "ArcSecurityOSHandle";
// Offsets inside the 256-byte token: its format marker and the peer's identity text.
inline constexpr size_t kTokenSize = 256;
inline constexpr size_t kTokenMarkerAt = 44;
inline constexpr char kTokenMarker = 'V';
inline constexpr size_t kTokenTextAt = 121;
}  // namespace vek::utils

struct ArcSecurityOSHandlePri {
  const char* eye = vek::utils::kSecurityEye;
  int done = 0;  // the exchange has finished
  ArcOSType os_type = ArcOS_OperatingSystemType();
  std::array<char, vek::utils::kTokenSize> buf = [] {
    std::array<char, vek::utils::kTokenSize> token{};
    token[vek::utils::kTokenMarkerAt] = vek::utils::kTokenMarker;
    return token;
  }();
};

#endif  // VEK_UTILS_SECURITY_HANDLE_H_
