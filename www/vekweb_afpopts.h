// The options records and entry points of the outside AFP converters (the AFP-to-HTML
// library "afp2web_shr" and the AFP-to-PDF library "afp2pdf_shr"), laid out as those
// libraries declare them. The gateway and the test stand-ins of the libraries both include
// this header, so that the two sides agree field for field. The records live in memory
// only (handed over by pointer within one process); they are never written to a file.
#ifndef VEK_WWW_VEKWEB_AFPOPTS_H_
#define VEK_WWW_VEKWEB_AFPOPTS_H_

#include <cstdint>

extern "C" {

// What the AFP-to-HTML library's transform entry points read and fill.
struct A2WCvtOpts {
  int32_t fCreateGIF;      // 1: produce page images
  int32_t fShadeFlag;      // 1: shade images with szDefShadeColor
  int32_t fSuppressFonts;  // 1: suppress fonts (szFontMapFile is then set)
  int32_t iPageNumber;     // page to transform, from 1 (page mode)
  int32_t iRotation;       // 0, 90, 180 or 270
  int32_t* piHtmlOutLen;   // receives the HTML length
  int32_t* piImgOutLen;    // receives the image length
  char** ppHtmlOutBuf;     // receives the HTML bytes (owned by the library)
  char** ppImgOutBuf;      // receives the image bytes (owned by the library)
  char szDefShadeColor[256];
  char szFontMapFile[4096];
  char szImageMapFile[4096];
  char szImageRef[4096];  // name under which the page image is referenced (page mode)
  char szScale[256];
};

// What the AFP-to-PDF library's entry points read and fill (zeroed before use).
struct A2PCvtOpts {
  int32_t iPageNumber;
  int32_t iLastPageFlag;
  int32_t iRotation;
  int32_t* piPdfOutLen;  // receives the PDF length
  char** ppPdfOutBuf;    // receives the PDF bytes (owned by the library)
  char szOptionsFile[4096];
  char szImageMapFile[4096];
};

// The one symbol each library exports: given an entry point's name, its address (null for
// a name it does not know).
using A2WGetFuncPtrFn = void* (*)(const char* name);
using A2PGetFuncPtrFn = void* (*)(const char* name);

// The entry points. DocStart gets the document bytes (resources first, then the document),
// their length and the converter's directory, and returns a document handle, null when
// there is nothing to convert. The results of the others are not examined.
using A2WDocStartFn = void* (*)(const char* data, int32_t length, const char* dir);
using A2WGetPageCountFn = int32_t (*)(void* doc);
using A2WXFormPageFn = int32_t (*)(void* doc, A2WCvtOpts* opts);
using A2WXFormDocFn = int32_t (*)(void* doc, A2WCvtOpts* opts);
using A2WDocEndFn = int32_t (*)(void* doc, A2WCvtOpts* opts);

using A2PDocStartFn = void* (*)(const char* data, int32_t length, const char* dir);
using A2PXFormDocFn = int32_t (*)(void* doc, A2PCvtOpts* opts);
using A2PDocEndFn = int32_t (*)(void* doc, A2PCvtOpts* opts);

}  // extern "C"

#endif  // VEK_WWW_VEKWEB_AFPOPTS_H_
