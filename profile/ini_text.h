// The ini-text rules shared by the in-memory and the file functions of the profile library.
#ifndef VEK_PROFILE_INI_TEXT_H_
#define VEK_PROFILE_INI_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::profile {

// The lookup of ArcPROF_BufferGetPrivateProfileString on `text`.
int32_t LookUp(const char* section, const char* entry, const char* def_value, char* buffer,
               int32_t buf_len, std::string_view text);

// The update of ArcPROF_BufferWritePrivateProfileString on `text`; returns its result code.
// `text` is changed only when the result is 0. May throw std::bad_alloc.
[[nodiscard]] int Update(const char* section, const char* entry, const char* value,
                         std::string& text);

}  // namespace vek::profile

#endif  // VEK_PROFILE_INI_TEXT_H_
