// The compound-document reader and its page on arbitrary bytes. Every embedded document the
// reader hands out has a file and an object name, the body lines it hands out hold no line
// end, and the page (written for the whole input) carries no body line unescaped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vekweb.h"
#include "vekweb_doclink.h"
#include "vekweb_output.h"

namespace {

class Check : public XQDocSink {
 public:
  void BodyLine(const char* line) override {
    if (std::strchr(line, '\n') != nullptr) std::abort();
  }
  void Embedded(const XQDOC_EMBEDDED& doc) override {
    if (doc.FileName.empty() || doc.ObjName.empty()) std::abort();
  }
};

CONFIG& Cfg() {
  static CONFIG* cfg = new CONFIG{};
  return *cfg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CONFIG* cfg = &Cfg();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string copy = text;
  Check check;
  const int rc = VekWebP_ReadXQDoc(copy.data(), &check);
  if (rc != 0 && rc != 1) std::abort();

  auto s = std::make_unique<SESSION>();
  OutputDriver out(cfg, s.get());
  s->pOutDrv = &out;
  if (Util_ConvertXQDoc2Html(cfg, s.get(), nullptr, nullptr, nullptr, "", text.data(),
                             static_cast<uint32_t>(text.size())) != rc)
    std::abort();
  // The page's markup is the gateway's alone: no '<' but that of its own tags.
  for (size_t at = out.m_htmlbody.find('<'); at != std::string::npos;
       at = out.m_htmlbody.find('<', at + 1)) {
    static const char* const kTags[] = {"<br>", "<TABLE", "<TR>",  "<TD",   "</TD>",   "</TABLE>",
                                        "<a ",  "</a>",   "<img ", "<FONT", "<TR><TD", "</TR>"};
    bool known = false;
    for (const char* t : kTags) known = known || out.m_htmlbody.compare(at, std::strlen(t), t) == 0;
    if (!known) std::abort();
  }
  return 0;
}
