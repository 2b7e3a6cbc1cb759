// The e-mail index reader and the e-mail page on arbitrary bytes: the input up to its first
// NUL is the index text, the rest the converted document. Every attachment the reader keeps
// is complete; the page is written for the whole input; an attachment sent is exactly its
// range of the document, and a range outside it sends nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "vekweb.h"
#include "vekweb_email.h"
#include "vekweb_iconv.h"
#include "vekweb_output.h"

namespace {

CONFIG& Cfg() {
  static CONFIG* cfg = [] {
    auto* c = new CONFIG{};
    c->iCodepage = 819;
    ArcICONV_Startup(&pWWWIconvStartupHandle, VEK_BUILD_LOCALE_DIR);
    return c;
  }();
  return *cfg;
}

std::string Body(OutputDriver* out) {
  char* buf = nullptr;
  size_t len = 0;
  out->getData(&buf, &len);
  std::string text(buf != nullptr ? buf : "", len);
  std::free(buf);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CONFIG* cfg = &Cfg();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nul = in.find('\0');
  const std::string index(in.substr(0, nul));
  const std::string doc(nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1));

  EMAIL_INDEX idx;
  const int rc = VekWebP_ReadEmailIndex(index.c_str(), &idx);
  if (rc != 0 && rc != 1) std::abort();
  for (const EMAIL_ATTACHMENT& a : idx.Attachments) {
    if (a.LinkName.empty() || a.length == 0) std::abort();
    const bool dotted = a.LinkName.find('.') != std::string::npos;
    if (dotted ? a.Name + "." + a.Extension != a.LinkName
               : (a.Extension != "---" || a.Name != a.LinkName))
      std::abort();
  }

  auto s = std::make_unique<SESSION>();
  OutputDriver out(cfg, s.get());
  s->pOutDrv = &out;
  s->iRequestCodepage = 819;
  if (Util_ConvertEmail2Html(cfg, s.get(), nullptr, nullptr, nullptr, index.c_str(), doc.data(),
                             static_cast<uint32_t>(doc.size())) != rc)
    std::abort();
  VekWebP_FreeIconvHandles(s.get());

  s->pDocData = const_cast<char*>(doc.data());
  s->DocDataSize = static_cast<uint32_t>(doc.size());
  for (const EMAIL_ATTACHMENT& a : idx.Attachments) {
    OutputDriver att(cfg, s.get());
    s->pOutDrv = &att;
    Util_GetEmailAttachment(cfg, s.get(), a.offset, a.length);
    const bool inside = uint64_t{a.offset} + a.length <= doc.size();
    if (Body(&att) != (inside ? doc.substr(a.offset, a.length) : std::string())) std::abort();
  }
  return 0;
}
