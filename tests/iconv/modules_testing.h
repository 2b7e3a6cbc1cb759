// Helpers of the converter-module tests: a start-up record over the build tree's tables,
// converters that close themselves, whole-text and piecewise conversion, the list of code
// pages with tables, and ICU (with its stop callbacks) as the oracle.
#ifndef VEK_TESTS_ICONV_MODULES_TESTING_H_
#define VEK_TESTS_ICONV_MODULES_TESTING_H_

#include <unicode/ucnv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "xqiconv.h"

namespace vek::iconv::modtest {

using Bytes = std::vector<uint8_t>;

// A start-up record whose locale directory is `dir` (the build tree's by default).
inline std::unique_ptr<XQIconvStartupPri> MakeStartup(
    const std::string& dir = VEK_BUILD_LOCALE_DIR) {
  auto pri = std::make_unique<XQIconvStartupPri>();
  std::strncpy(pri->locale_dir, dir.c_str(), sizeof pri->locale_dir - 1);
  return pri;
}

// A module instance that closes itself.
class Conv {
 public:
  Conv(XQIconvStartupPri* pri, const std::string& to, const std::string& from, int mode = 'N')
      : pri_(pri), cd_(xqiconv_open(pri, to.c_str(), from.c_str(), mode)), err_(errno) {}
  ~Conv() {
    if (ok()) xqiconv_close(pri_, cd_);
  }
  Conv(const Conv&) = delete;
  Conv& operator=(const Conv&) = delete;
  bool ok() const { return cd_ != xqiconv_failed(); }
  int open_errno() const { return err_; }
  xqiconv_t get() const { return cd_; }

 private:
  XQIconvStartupPri* pri_;
  xqiconv_t cd_;
  int err_;
};

// What one xqiconv call did.
struct Step {
  size_t rc;       // the answer
  int err;         // errno when the answer is kXqiconvError, else 0
  size_t in_used;  // input bytes consumed
  Bytes out;       // bytes written
};

inline Step Call(xqiconv_t cd, const Bytes& in, size_t out_cap, size_t offset = 0) {
  Bytes out(out_cap);
  const char* ip = reinterpret_cast<const char*>(in.data()) + offset;
  size_t il = in.size() - offset;
  char* op = reinterpret_cast<char*>(out.data());
  size_t ol = out_cap;
  errno = 0;
  const size_t rc = xqiconv(cd, &ip, &il, &op, &ol);
  Step s{rc, rc == kXqiconvError ? errno : 0, in.size() - offset - il, {}};
  s.out.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out_cap - ol));
  return s;
}

// A whole text through `cd`: the start call, the text, the end call. Nothing on a failure.
inline std::optional<Bytes> Whole(xqiconv_t cd, const Bytes& in) {
  Bytes out(in.size() * 4 + 16);
  const char* ip = reinterpret_cast<const char*>(in.data());
  size_t il = in.size();
  char* op = reinterpret_cast<char*>(out.data());
  size_t ol = out.size();
  if (xqiconv(cd, nullptr, nullptr, nullptr, nullptr) == kXqiconvError) return std::nullopt;
  if (xqiconv(cd, &ip, &il, &op, &ol) == kXqiconvError) return std::nullopt;
  if (xqiconv(cd, nullptr, nullptr, &op, &ol) == kXqiconvError) return std::nullopt;
  out.resize(out.size() - ol);
  return out;
}

// UCS-2 in the machine's byte order.
inline Bytes Ucs2(const std::u16string& s) {
  Bytes b(s.size() * 2);
  if (!b.empty()) std::memcpy(b.data(), s.data(), b.size());
  return b;
}
inline std::u16string FromUcs2(const Bytes& b) {
  std::u16string s(b.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// One line of the code-page list the tables are generated from.
struct Page {
  uint32_t cp;
  std::string cs_name, icu_name, cls;
};

inline std::vector<Page> Pages(const std::string& cls = "") {
  std::ifstream in(VEK_ICONV_CODEPAGES);
  std::vector<Page> pages;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    Page p;
    if ((f >> p.cp >> p.cs_name >> p.icu_name >> p.cls) && (cls.empty() || p.cls == cls))
      pages.push_back(p);
  }
  return pages;
}

struct IcuCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// ICU's converter of a name in the code-page list: "<name>.ucm" is the one the build
// compiled from that mapping file, any other name one of ICU's own. Null when ICU has none.
inline UConverter* OpenIcu(const std::string& name) {
  UErrorCode err = U_ZERO_ERROR;
  const std::string ucm = ".ucm";
  UConverter* c = nullptr;
  if (name.size() > ucm.size() && name.compare(name.size() - ucm.size(), ucm.size(), ucm) == 0)
    c = ucnv_openPackage(VEK_ICONV_CNV_DIR, name.substr(0, name.size() - ucm.size()).c_str(), &err);
  else
    c = ucnv_open(name.c_str(), &err);
  if (U_FAILURE(err)) {
    ucnv_close(c);
    return nullptr;
  }
  return c;
}

// An ICU converter that stops at anything it cannot convert, as the tables do without
// substitution. Each call converts a whole text.
class Icu {
 public:
  explicit Icu(const std::string& name) {
    cnv_.reset(OpenIcu(name));
    if (!cnv_) return;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setToUCallBack(cnv_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
  bool ok() const { return cnv_ != nullptr; }

  std::optional<Bytes> FromUcs2(const std::u16string& s) {
    ucnv_resetFromUnicode(cnv_.get());
    Bytes out(s.size() * 4 + 16);
    char* t = reinterpret_cast<char*>(out.data());
    const UChar* src = s.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv_.get(), &t, t + out.size(), &src, src + s.size(), nullptr, true, &err);
    if (U_FAILURE(err)) return std::nullopt;
    out.resize(static_cast<size_t>(t - reinterpret_cast<char*>(out.data())));
    return out;
  }

  std::optional<std::u16string> ToUcs2(const Bytes& b) {
    ucnv_resetToUnicode(cnv_.get());
    std::u16string out(b.size() + 16, u'\0');
    UChar* t = out.data();
    const char* src = reinterpret_cast<const char*>(b.data());
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv_.get(), &t, t + out.size(), &src, src + b.size(), nullptr, true, &err);
    if (U_FAILURE(err)) return std::nullopt;
    out.resize(static_cast<size_t>(t - out.data()));
    return out;
  }

 private:
  std::unique_ptr<UConverter, IcuCloser> cnv_;
};

inline std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

}  // namespace vek::iconv::modtest

#endif  // VEK_TESTS_ICONV_MODULES_TESTING_H_
