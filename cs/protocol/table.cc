// The request table assembled from its families and indexed by code, with the reserved
// codes in their places.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "arcreq.h"
#include "request_shapes.h"

namespace vek::protocol {
namespace {

using Index = std::array<Entry, XPORT_LAST + 1>;

// Neither codec codes these: they stay in the table so that every code has its row.
constexpr Entry Reserved(ArcXPortFunc code, const char* name) {
  Entry e{code, name, "", code, kNothing, kNothing};
  e.reserved = true;
  return e;
}

Index Build() {
  Index index{};
  std::array<bool, XPORT_LAST + 1> seen{};
  auto put = [&](const Entry& e) {
    const auto code = static_cast<size_t>(e.code);
    // A family listing a code twice or out of range is a defect of the table itself.
    if (code >= index.size() || seen[code]) std::abort();
    seen[code] = true;
    index[code] = e;
  };
  for (auto family : {SessionEntries, FolderEntries, StorageEntries, DocumentEntries, RDEntries}) {
    for (const Entry& e : family()) put(e);
  }
  put(Reserved(XPORT_INSTALL, "XPORT_INSTALL"));
  put(Reserved(XPORT_INSTALL1, "XPORT_INSTALL1"));
  for (bool s : seen) {
    if (!s) std::abort();
  }
  return index;
}

}  // namespace

std::span<const Entry> Table() {
  static const Index index = Build();
  return index;
}

const Entry* Lookup(int32_t func) {
  if (func < 0 || func > XPORT_LAST) return nullptr;
  const Entry& e = Table()[static_cast<size_t>(func)];
  return e.reserved ? nullptr : &e;
}

}  // namespace vek::protocol
