// Stand-in of the AFP-to-HTML library "afp2web_shr": A2WGetFuncPtr hands out the five entry
// points (all but the one named by VEK_STANDIN_WITHOUT, when that is defined at build time).
// A document of n Begin Page fields has n pages; page i becomes "page i" HTML that also
// shows the options record as it arrived, and, with fCreateGIF, a small GIF. The output
// buffers belong to the library and stay valid until the next call on the same handle.
#include <string>

#include "standin.h"
#include "vekweb_afpopts.h"

namespace {

struct Doc {
  int pages = 0;
  std::string html;
  std::string gif;
};

std::string Options(const A2WCvtOpts* o) {
  return "<p>gif=" + std::to_string(o->fCreateGIF) + " shade=" + std::to_string(o->fShadeFlag) +
         " fonts=" + std::to_string(o->fSuppressFonts) +
         " rotation=" + std::to_string(o->iRotation) + " colour=[" + o->szDefShadeColor +
         "] fontmap=[" + o->szFontMapFile + "] imagemap=[" + o->szImageMapFile + "] scale=[" +
         o->szScale + "] ref=[" + o->szImageRef + "]</p>";
}

void* DocStart(const char* data, int32_t length, const char* /*dir*/) {
  if (data == nullptr || length <= 0) return nullptr;
  const int pages = standin::CountAfpPages(data, static_cast<size_t>(length));
  if (pages == 0) return nullptr;
  auto* doc = new Doc;
  doc->pages = pages;
  return doc;
}

int32_t GetPageCount(void* h) { return static_cast<Doc*>(h)->pages; }

int32_t XFormPage(void* h, A2WCvtOpts* o) {
  auto* doc = static_cast<Doc*>(h);
  doc->html = standin::PageHtml(o->iPageNumber, Options(o));
  *o->ppHtmlOutBuf = doc->html.data();
  *o->piHtmlOutLen = static_cast<int32_t>(doc->html.size());
  if (o->fCreateGIF != 0) {
    doc->gif = standin::PageGif(o->iPageNumber);
    *o->ppImgOutBuf = doc->gif.data();
    *o->piImgOutLen = static_cast<int32_t>(doc->gif.size());
  }
  return 0;
}

int32_t XFormDoc(void* h, A2WCvtOpts* o) {
  auto* doc = static_cast<Doc*>(h);
  doc->html = "<html><body>" + Options(o);
  for (int i = 1; i <= doc->pages; ++i) doc->html += "<p>page " + std::to_string(i) + "</p>";
  doc->html += "</body></html>\n";
  *o->ppHtmlOutBuf = doc->html.data();
  *o->piHtmlOutLen = static_cast<int32_t>(doc->html.size());
  return 0;
}

int32_t DocEnd(void* h, A2WCvtOpts* /*o*/) {
  delete static_cast<Doc*>(h);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* A2WGetFuncPtr(const char* name) {
  if (name == nullptr || standin::Withheld(name)) return nullptr;
  struct Row {
    const char* name;
    void* entry;
  };
  const Row rows[] = {{"A2WDocStart", reinterpret_cast<void*>(&DocStart)},
                      {"A2WGetPageCount", reinterpret_cast<void*>(&GetPageCount)},
                      {"A2WXFormPage", reinterpret_cast<void*>(&XFormPage)},
                      {"A2WXFormDoc", reinterpret_cast<void*>(&XFormDoc)},
                      {"A2WDocEnd", reinterpret_cast<void*>(&DocEnd)}};
  for (const Row& row : rows)
    if (std::strcmp(name, row.name) == 0) return row.entry;
  return nullptr;
}
