// Stand-in of the AFP-to-PDF library "afp2pdf_shr": A2PGetFuncPtr hands out A2PDocStart,
// A2PXFormDoc and A2PDocEnd (all but the one named by VEK_STANDIN_WITHOUT, when defined at
// build time). A document of n Begin Page fields becomes a PDF of n pages, followed by a
// comment showing the options record; the buffer belongs to the library until A2PDocEnd.
#include <string>

#include "standin.h"
#include "vekweb_afpopts.h"

namespace {

struct Doc {
  int pages = 0;
  std::string pdf;
};

void* DocStart(const char* data, int32_t length, const char* /*dir*/) {
  if (data == nullptr || length <= 0) return nullptr;
  const int pages = standin::CountAfpPages(data, static_cast<size_t>(length));
  if (pages == 0) return nullptr;
  auto* doc = new Doc;
  doc->pages = pages;
  return doc;
}

int32_t XFormDoc(void* h, A2PCvtOpts* o) {
  auto* doc = static_cast<Doc*>(h);
  doc->pdf = standin::Pdf(doc->pages);
  // What the record carried, as a PDF comment after the end marker.
  doc->pdf += "% rotation=" + std::to_string(o->iRotation) + " options=[" + o->szOptionsFile +
              "] imagemap=[" + o->szImageMapFile + "]\n";
  *o->ppPdfOutBuf = doc->pdf.data();
  *o->piPdfOutLen = static_cast<int32_t>(doc->pdf.size());
  return 0;
}

int32_t DocEnd(void* h, A2PCvtOpts* /*o*/) {
  delete static_cast<Doc*>(h);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* A2PGetFuncPtr(const char* name) {
  if (name == nullptr || standin::Withheld(name)) return nullptr;
  if (std::strcmp(name, "A2PDocStart") == 0) return reinterpret_cast<void*>(&DocStart);
  if (std::strcmp(name, "A2PXFormDoc") == 0) return reinterpret_cast<void*>(&XFormDoc);
  if (std::strcmp(name, "A2PDocEnd") == 0) return reinterpret_cast<void*>(&DocEnd);
  return nullptr;
}
