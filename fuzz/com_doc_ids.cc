// Document id texts and delimited records of hits on arbitrary texts: each is restored into
// a folder made in memory, and a restored hit is written out again and read back. Input:
// one byte choosing the form (bit 0), the delimiter or field values (bit 1), the place (bits 2
// and 3) and the document location (bits 4 up), then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekcsv.h"

namespace {

struct Folder {
  _CommonServerInternalServer server{};
  ArcFieldInfo flds[7]{};
  ArcFieldFixedInfo gflds[7]{};
  ArcFolAgFld map[7]{};
  ArcFolAgFld* maps[1] = {map};
  ArcAppl appls[2]{};
  ArcApplGroup group{};
  ArcFolder def{};
  _CommonServerInternalFolder folder{};
  CsvFolder csv{};
  char subs[CSV_NUM_MSG_INSERTS][256]{};

  Folder() {
    server.UserServer.Reserved = &server;
    server.pSavedSubs = subs;
    const char types[7] = {'S', 'B', 'D', 'I', 'N', 'S', 'T'};
    for (int i = 0; i < 7; ++i) {
      flds[i].type = gflds[i].type = types[i];
      flds[i].map_type = 1;
      map[i][0] = static_cast<ArcIndex>(i);
      map[i][1] = 0xFFFF;
      gflds[i].db_name[0] = static_cast<char>('a' + i);
      gflds[i].info.str.len = 6;
    }
    gflds[5].mask = ARC_FLD_APPL_ID;
    appls[0].aid = 1;
    appls[0].alias.str = const_cast<char*>("A1");
    appls[1].aid = 2;
    group.agid = 10;
    group.flds_num = 7;
    group.flds = gflds;
    group.appl_num = 2;
    group.appls = appls;
    def.fid = 3;
    def.flds_num = 7;
    def.flds = flds;
    def.appl_grp_num = 1;
    def.appl_grps = &group;
    def.appl_flds = maps;
    folder.pArcFolder = &def;
    folder.pCsvFolder = &csv;
    folder.pServerPrimary = &server;
    csv.Reserved = &folder;
    csv.NumCrit = 7;
    CsAllocateHitInfo(&server, &folder);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Folder* f = new Folder();
  CsvServer* s = &f->server.UserServer;
  const uint8_t mode = data[0];
  std::vector<char> text(reinterpret_cast<const char*>(data + 1),
                         reinterpret_cast<const char*>(data + size));
  text.push_back('\0');
  const CsvNum location = (mode >> 2) & 3;
  CsvHit* hit = nullptr;
  if ((mode & 1) == 0) {
    hit = CsvRestoreHitFromBuffer(s, &f->csv, text.data(), (mode & 2) != 0, location);
  } else {
    const char delim = (mode & 2) != 0 ? '|' : 0;
    hit = CsvRestoreHitFromRecord(s, &f->csv, nullptr, 10, static_cast<CsvDocLocation>(mode >> 4),
                                  location, delim, text.data());
  }
  if (hit != nullptr) {
    // A restored hit is written out and read back again.
    const CsvNum n = CsvSaveHitInBuffer(s, &f->csv, hit, nullptr, 0, 0, 0, 0, nullptr, 1);
    std::vector<char> again(static_cast<size_t>(n));
    CsvSaveHitInBuffer(s, &f->csv, hit, nullptr, 0, 0, 0, 0, again.data(), 1);
    // (A name holding '-' or 0x01 has no escape in the text and may not come back.)
    CsvRestoreHitFromBuffer(s, &f->csv, again.data(), 1, 1);
    std::vector<char> record(4096, '\0');
    CsvSaveHitInRecord(s, &f->csv, hit, const_cast<char*>("\t"), record.data());
  }
  CsDestroyHits(&f->server, &f->folder);
  return 0;
}
