#include "icu_conv.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "arcos_icu.h"

namespace {

// The process-wide converter, the code page it was opened for and ICU's entry points it was
// opened through (ICU is loaded on the first conversion).
std::mutex conv_mutex;  // guards conv, conv_codepage and api
UConverter* conv = nullptr;
uint32_t conv_codepage = 0;
const vek::os::icu::Api* api = nullptr;

constexpr int32_t kMaxUnits = 32750;
constexpr int32_t kMaxUniChars = 254;

struct CodePageName {
  uint32_t codepage;
  const char* icu;
};
// Generated from the code-page list the conversion tables are made from.
constexpr CodePageName kCodePageNames[] = {
#include <icu_codepages.inc>  // generated in the build tree
};

bool OpenLocked(uint32_t codepage) {
  if (conv != nullptr && conv_codepage == codepage) return true;
  if (conv != nullptr) api->ucnv_close(conv);
  conv = nullptr;
  // Without ICU no converter opens, as for a code page ICU does not know.
  if (api == nullptr) api = vek::os::icu::Load();
  if (api == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = api->ucnv_open(IcuConverterName(codepage).c_str(), &status);
  if (U_FAILURE(status) || c == nullptr) {
    if (c != nullptr) api->ucnv_close(c);
    return false;
  }
  // A byte the code page does not define is a failure, not a substitute character.
  api->ucnv_setToUCallBack(c, api->UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  api->ucnv_setFromUCallBack(c, api->UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) {
    api->ucnv_close(c);
    return false;
  }
  conv = c;
  conv_codepage = codepage;
  return true;
}

// Code-page bytes to UTF-16 under the lock; false on failure.
bool ToUnicodeLocked(uint32_t codepage, std::string_view text, std::u16string* out) {
  out->clear();
  if (!OpenLocked(codepage)) return false;
  std::vector<UChar> buf(kMaxUnits);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n =
      api->ucnv_toUChars(conv, buf.data(), kMaxUnits, text.data(),
                         static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)), &status);
  api->ucnv_reset(conv);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return false;
  if (n > kMaxUnits) return false;
  out->assign(buf.begin(), buf.begin() + n);
  return true;
}

}  // namespace

std::string IcuConverterName(uint32_t codepage) {
  for (const CodePageName& c : kCodePageNames)
    if (c.codepage == codepage) return c.icu;
  return "ibm-" + std::to_string(codepage);
}

int32_t openIcuConv(uint32_t codepage) {
  std::lock_guard lock(conv_mutex);
  return OpenLocked(codepage) ? 0 : -1;
}

void closeIcuConv() {
  std::lock_guard lock(conv_mutex);
  if (conv != nullptr) api->ucnv_close(conv);
  conv = nullptr;
  conv_codepage = 0;
}

bool IcuAvailable() { return vek::os::icu::Load() != nullptr; }

int32_t minUniCharSize(uint32_t codepage) {
  std::lock_guard lock(conv_mutex);
  if (!OpenLocked(codepage)) return 0;
  return api->ucnv_getMinCharSize(conv);
}

int32_t VekIcu2Uni(std::span<uint8_t> out, uint32_t codepage, std::string_view text) {
  std::u16string u;
  {
    std::lock_guard lock(conv_mutex);
    if (!ToUnicodeLocked(codepage, text, &u)) return 0;
  }
  if (const size_t nul = u.find(u'\0'); nul != std::u16string::npos) u.resize(nul);
  size_t units = std::min<size_t>({u.size(), static_cast<size_t>(kMaxUniChars), out.size() / 2});
  if (units > 0 && units < u.size() && U16_IS_LEAD(u[units - 1])) --units;
  for (size_t i = 0; i < units; ++i) {
    out[2 * i] = static_cast<uint8_t>(u[i]);
    out[2 * i + 1] = static_cast<uint8_t>(u[i] >> 8);
  }
  return static_cast<int32_t>(units * 2);
}

int32_t VekIcu2Cp(std::span<char> out, uint32_t codepage, std::u16string_view text) {
  std::lock_guard lock(conv_mutex);
  if (!OpenLocked(codepage)) return 0;
  const auto cap = static_cast<int32_t>(std::min<size_t>(out.size(), kMaxUnits));
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n =
      api->ucnv_fromUChars(conv, out.data(), cap, reinterpret_cast<const UChar*>(text.data()),
                           static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)), &status);
  api->ucnv_reset(conv);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return 0;
  return n > cap ? 0 : n;
}

int32_t VekIcuKeyCnv(std::u16string* out, uint32_t codepage, std::string_view text) {
  std::lock_guard lock(conv_mutex);
  if (!ToUnicodeLocked(codepage, text, out)) return -1;
  return static_cast<int32_t>(out->size());
}
