// Every restore of a saved-state image on arbitrary bytes: the server image, one folder-names
// entry, the open-folder image, the printer and print-option lists, the document part and the
// large-object part. Input: one byte choosing the restore, then the image. The folder-name,
// folder, list and document restores work on a session restored once from an empty server
// image, whose folder list holds "F"; a document belongs to a hit made in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vekcmsrv.h"
#include "vekcsv.h"

namespace {

CsvServer* Session() {
  static CsvServer* session = [] {
    CsvInitInfo in{};
    in.GuiType = 'C';
    in.SupportFolders = 1;
    in.Codepage = 819;
    in.pLocaleData = VEK_BUILD_LOCALE_DIR;
    if (!CsvInit(&in)) return static_cast<CsvServer*>(nullptr);
    std::vector<char> empty(13244, 0);
    CsvServer* s =
        CsvRestoreServer(empty.data(), CsvGetIconvHandle(), static_cast<CsvNum>(empty.size()));
    std::vector<char> entry(876, 0);
    std::memcpy(entry.data() + 364, "F", 2);
    CsvRestoreFolderNames(s, 1, 876, entry.data());
    return s;
  }();
  return session;
}

// A folder and a hit of one row, of an application group without fields.
struct Hit {
  ArcApplGroup group{};
  ArcAppl appl{};
  ArcDocHandle handle{};
  ArcDoc row{};
  _CommonServerInternalHit hit{};
  _CommonServerInternalFolder folder{};
  CsvFolder csv_folder{};
  Hit() {
    std::strcpy(appl.name, "A");
    row.handle = &handle;
    hit.UserHit.Reserved = &hit;
    hit.pADoc = &row;
    hit.pApplGroup = &group;
    hit.pAppl = &appl;
    csv_folder.Reserved = &folder;
    folder.pCsvFolder = &csv_folder;
  }
};

Hit& TheHit() {
  static Hit h;
  return h;
}

// The document part of a document without any of its optional parts.
constexpr size_t kBareDocPart = 428 + 4 + 19 + 44 + 28 + 4 + 1 + 4 + 1 + 1 + 4 + 2 + 2 + 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CsvServer* s = Session();
  if (s == nullptr || size < 1) return 0;
  std::vector<char> image(data + 1, data + size);
  const CsvNum len = static_cast<CsvNum>(image.size());
  Hit& h = TheHit();
  switch (data[0] % 7) {
    case 0:
      if (CsvServer* r = CsvRestoreServer(image.data(), CsvGetIconvHandle(), len)) {
        std::vector<char> again(static_cast<size_t>(CsvServerCalculateSaveLength(r)));
        CsvSaveServer(r, again.data());
        CsvLogoff(r, 1);
      }
      break;
    case 1:
      if (image.size() >= 876) std::memcpy(image.data() + 364, "F", 2);
      CsvRestoreFolderNames(s, 2, static_cast<int16_t>(len > 32767 ? 32767 : len), image.data());
      break;
    case 2:
      // The saved display name of the one listed folder, so that the rest is read.
      if (image.size() >= 14) std::memcpy(image.data() + 12, "F", 2);
      if (CsvFolder* f = CsvRestoreFolder(s, image.data(), len)) {
        std::vector<char> again(static_cast<size_t>(CsvFolderCalculateSaveLength(f)));
        CsvSaveFolder(again.data(), f);
      }
      break;
    case 3:
      CsvRestorePrinters(s, image.data(), len);
      break;
    case 4:
      CsvRestorePrtOptions(s, image.data(), len);
      break;
    case 5:
      if (CsvDoc* d = CsvRestoreDoc(s, image.data(), &h.csv_folder, 0, &h.hit.UserHit, len)) {
        std::vector<char> again(static_cast<size_t>(CsvDocCalculateSaveLength(s, d)));
        CsvSaveDoc(s, again.data(), d);
        CsvCloseDoc(d);
      }
      break;
    default: {
      const std::vector<char> bare(kBareDocPart, 0);
      CsvDoc* d = CsvRestoreDoc(s, bare.data(), &h.csv_folder, 0, &h.hit.UserHit,
                                static_cast<CsvNum>(bare.size()));
      if (d != nullptr && CsvRestoreLargeObject(d, image.data(), len)) {
        CsvNum n = CsvDocCalculateSaveLength(s, d);
        char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
        if (buf != nullptr && CsvSaveDoc(s, buf, d) == n) {
          if (char* grown = CsvSaveLargeObject(d, buf, &n)) buf = grown;
        }
        std::free(buf);
      }
      if (d != nullptr) CsvCloseDoc(d);
      break;
    }
  }
  return 0;
}
