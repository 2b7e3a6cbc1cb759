// Every restore of a saved-state image on arbitrary bytes: the server image, one folder-names
// entry, the open-folder image, and the printer and print-option lists. Input: one byte
// choosing the restore, then the image. The folder-name, folder and list restores work on a
// session restored once from an empty server image, whose folder list holds "F".
#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CsvServer* s = Session();
  if (s == nullptr || size < 1) return 0;
  std::vector<char> image(data + 1, data + size);
  const CsvNum len = static_cast<CsvNum>(image.size());
  switch (data[0] % 5) {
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
    default:
      CsvRestorePrtOptions(s, image.data(), len);
      break;
  }
  return 0;
}
