// E-mail documents and image document types.
#include <cstdlib>
#include <cstring>

#include "arcprof.h"
#include "vekweb.h"
#include "vekweb_email.h"

namespace {

struct ImageType {
  char letter;
  const char* key;
  const char* mime;
  const char* extension;
};

constexpr ImageType kImageTypes[] = {
    {'B', "BMP", "image/bmp", "bmp"},   {'F', "JFIF", "image/jpeg", "jpg"},
    {'G', "GIF", "image/gif", "gif"},   {'Q', "PNG", "image/png", "png"},
    {'T', "TIFF", "image/tiff", "tif"}, {'X', "PCX", "image/pcx", "pcx"},
};
constexpr ImageType kUnknownType = {'\0', "UNKNOWN", "application/unknown", "unk"};

const ImageType& LookUp(char letter) {
  for (const ImageType& t : kImageTypes) {
    if (t.letter == letter) return t;
  }
  return kUnknownType;
}

}  // namespace

int Util_GetImageExtAndMimeType(CONFIG* cfg, SESSION* /*session*/, char type, char** extension,
                                char** mimeType) {
  *extension = nullptr;
  *mimeType = nullptr;
  const ImageType& t = LookUp(type);
  char mime[256];
  ArcPROF_BufferGetPrivateProfileString("mimetypes", t.key, t.mime, mime, sizeof mime,
                                        cfg->pIniFileBuf);
  const char* ext = std::strcmp(mime, "image/Zel_Varnel") == 0 ? "tif" : t.extension;
  *extension = strdup(ext);
  *mimeType = strdup(mime);
  if (*extension == nullptr || *mimeType == nullptr) {
    std::free(*extension);
    std::free(*mimeType);
    *extension = nullptr;
    *mimeType = nullptr;
    return -1;
  }
  return 0;
}
