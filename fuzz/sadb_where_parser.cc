// The WHERE-text parser on arbitrary text, with a name table and with fields named by number.
// Each call must end in a result: no crash, no read past the text. What it accepts must be
// whole: the groups balance and every condition but the last has a connector.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "where_parser.h"

namespace {

using namespace vek::sadb;

void Check(const std::string& text, const FieldTypes* types, const FieldMap* names) {
  std::vector<std::unique_ptr<SQLNode>> nodes;
  if (ParseWhere(text.c_str(), types, names, &nodes) != ARCCS_OKAY) {
    if (!nodes.empty()) std::abort();
    return;
  }
  int32_t depth = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const SQLNode& n = *nodes[i];
    depth += n.openGroups - n.closeGroups;
    if (depth < 0 || n.fieldNumber() >= kNdxMaxFields || n.value1 == nullptr) std::abort();
    if ((n.connector == SQL_UNK) != (i + 1 == nodes.size())) std::abort();
    if (n.op() == SQL_IN && n.inValues.empty()) std::abort();
    if ((n.op() == SQL_BETWEEN) != (n.value2 != nullptr)) std::abort();
  }
  if (depth != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const struct Tables {
    FieldTypes types[kNdxMaxFields] = {};
    FieldMap names[kNdxMaxFields] = {};
    Tables() {
      const char* const words[] = {"segdate", "name", "num", "amt", "big", "appid", "lo", "hi"};
      const FieldTypes kinds[] = {SINTFIELD,   CHARFIELD, INTFIELD, DECFIELD,
                                  BIGINTFIELD, CHARFIELD, INTFIELD, INTFIELD};
      for (int i = 0; i < 8; ++i) {
        std::snprintf(names[i].name, sizeof names[i].name, "%s", words[i]);
        types[i] = kinds[i];
      }
    }
  } tables;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text, tables.types, tables.names);
  Check(text, tables.types, nullptr);
  return 0;
}
