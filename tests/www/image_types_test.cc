// Image document types: extension and MIME type, built in or from the "mimetypes" section.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_email.h"
#include "www_fixture.h"

namespace {

struct TypeRow {
  char letter;
  const char* ini;  // the "mimetypes" section's lines
  const char* extension;
  const char* mime;
};

TEST(ImageTypes, ExtensionAndMimeTypeFromTheTableOrTheConfiguration) {
  const TypeRow rows[] = {
      {'B', "", "bmp", "image/bmp"},
      {'F', "", "jpg", "image/jpeg"},
      {'G', "", "gif", "image/gif"},
      {'Q', "", "png", "image/png"},
      {'T', "", "tif", "image/tiff"},
      {'X', "", "pcx", "image/pcx"},
      {'A', "", "unk", "application/unknown"},
      {'\0', "", "unk", "application/unknown"},
      {'G', "GIF=image/x-gif\n", "gif", "image/x-gif"},
      {'Z', "UNKNOWN=application/octet-stream\n", "unk", "application/octet-stream"},
      // The viewer's own image type is always shown as TIFF, whatever the letter.
      {'Q', "PNG=image/Zel_Varnel\n", "tif", "image/Zel_Varnel"},
      {'X', "PCX=image/Zel_Varnel\n", "tif", "image/Zel_Varnel"},
      // Keys of other types leave this one alone.
      {'B', "PNG=image/other\n", "bmp", "image/bmp"},
  };
  for (const TypeRow& r : rows) {
    SCOPED_TRACE(std::string(1, r.letter) + " " + r.ini);
    vektest::TestScratchDir dir;
    wwwtest::ConfigPtr cfg = wwwtest::NewConfig();
    wwwtest::Request req(cfg.get());
    ASSERT_EQ(
        0, wwwtest::InitFromText(cfg.get(), req.get(), dir, std::string("[mimetypes]\n") + r.ini));
    char* ext = nullptr;
    char* mime = nullptr;
    ASSERT_EQ(0, Util_GetImageExtAndMimeType(cfg.get(), req.get(), r.letter, &ext, &mime));
    EXPECT_STREQ(r.extension, ext);
    EXPECT_STREQ(r.mime, mime);
    std::free(ext);
    std::free(mime);
  }
}

}  // namespace
