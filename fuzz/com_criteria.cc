// The shorthand for today and a criterion value's checks against application-group fields
// on arbitrary texts. Input: one byte choosing the qualifier and the default unit, then the
// date format, a zero byte, and the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vekcsv.h"

namespace {

// Six fields and one application group, linked in memory. Members hold addresses of one another,
// such as maps of map and def of flds, so an object must stay where it was constructed.
struct Folder {
  _CommonServerInternalServer server{};
  ArcFieldInfo flds[6]{};
  ArcFieldFixedInfo gflds[6]{};
  ArcFolAgFld map[6]{};
  ArcFolAgFld* maps[1] = {map};
  ArcApplGroup group{};
  ArcFolder def{};
  _CommonServerInternalFolder folder{};
  CsvFolder csv{};
  char subs[CSV_NUM_MSG_INSERTS][256]{};

  Folder() {
    server.UserServer.Reserved = &server;
    server.pSavedSubs = subs;
    const char types[6] = {'I', 'D', 'S', 'S', 'I', 'B'};
    const char quals[6] = {0, 0, 0, 0, 'D', 'C'};
    for (int i = 0; i < 6; ++i) {
      flds[i].type = gflds[i].type = types[i];
      flds[i].qual = gflds[i].qual = quals[i];
      flds[i].id_info.query_order = static_cast<ArcIndex>(i + 1);
      map[i][0] = static_cast<ArcIndex>(i);
      map[i][1] = 0xFFFF;
      gflds[i].db_name[0] = static_cast<char>('a' + i);
      gflds[i].info.str.len = 5;
    }
    gflds[3].mask = ARC_FLD_APPL_ID;
    flds[0].id_info.info.i.min = -10;
    flds[0].id_info.info.i.max = 10;
    flds[4].id_info.info.i.max = 30000;
    flds[5].id_info.info.b.max = 4000000000LL;
    std::strcpy(group.name, "G");
    group.flds_num = 6;
    group.flds = gflds;
    def.flds_num = 6;
    def.flds = flds;
    def.appl_grp_num = 1;
    def.appl_grps = &group;
    def.appl_flds = maps;
    folder.pArcFolder = &def;
    csv.Reserved = &folder;
    csv.NumCrit = 6;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Built on the first input and reused by later ones, so whatever varies per input must be
  // written again each time, as the date formats are below.
  static Folder* f = [] {
    std::strcpy(g_Csv.CharacterForToday, "T");
    std::strcpy(g_Csv.CharacterForDays, "D");
    std::strcpy(g_Csv.CharacterForMonths, "M");
    std::strcpy(g_Csv.CharacterForYears, "Y");
    return new Folder();
  }();
  static const char kQuals[] = {'Z', 'C', 'D', 'T', 'Q'};
  static const char kUnits[] = {'D', 'M', 'Y', 'H', 'I', 'S', 'X', 0};
  const char qual = kQuals[data[0] % 5];
  // The qualifier uses the whole byte and the unit bits 3 to 5, yet each pair can occur, because
  // the free low bits reach all five remainders. Byte 11 gives 11 % 5 = 1, 'C', and 11 >> 3 = 1,
  // 'M'.
  const char unit = kUnits[(data[0] >> 3) % 8];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  // Without a zero byte split is npos, so all the input becomes the format and the text is empty.
  std::string fmt = rest.substr(0, split);
  const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);
  // The strcpy calls below check no length, so the format is held to 61 bytes with its terminator.
  if (fmt.size() > 60) fmt.resize(60);

  ArcDateType lo = 0, hi = 0;
  CsTryShorthandForToday(text.c_str(), unit, qual, fmt.c_str(), &lo, &hi);

  // The date fields read with the fuzzed format, by default and for display.
  for (int i = 4; i < 6; ++i) {
    // The date settings sit under the member for the field's type: i for field 4, b for field 5.
    ArcFieldDateInfo& dp =
        i == 4 ? f->flds[i].id_info.info.i.qual.date : f->flds[i].id_info.info.b.qual.date;
    std::strcpy(dp.def_fmt, fmt.c_str());
    std::strcpy(dp.dspl_fmt, fmt.c_str());
    dp.def = unit;
  }
  CsvServer* s = &f->server.UserServer;
  for (CsvNum q = 0; q <= 7; ++q) CsvIsCritValueValid(s, &f->csv, "G", text.c_str(), q);
  for (CsvNum i = 0; i <= 6; ++i) CsvIsIndexValueValid(s, &f->csv, "G", text.c_str(), i);
  char internal[32];
  // "e" is the db_name of field 4, 'a' + 4, whose qualifier is 'D'.
  CsvGetInternalDate(s, &f->csv, "G", "e", text.c_str(), internal);
  char ending[ARCDATE_STRING_SIZE];
  CsvBool swap = 0;
  CsvGetBetweenEndingText(&f->csv, 4, text.c_str(), ending, &swap);
  return 0;
}
