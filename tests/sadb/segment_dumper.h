// A reader of segment data and index files that knows their published layout only: file
// headers, record slots, member headers, node headers and leaf entries. It never looks at
// inner nodes: each member's leaves are found among all nodes by their headers, and their
// chain is followed from the leaf that has no predecessor. Shares no code with the engine.
#ifndef VEK_TESTS_SADB_SEGMENT_DUMPER_H_
#define VEK_TESTS_SADB_SEGMENT_DUMPER_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vektest {

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

struct DumpHeader {
  uint32_t phyrec, delstk, numrec, nument, root, hdrpos, defrel;
  uint16_t verson, reclen, extsiz, flmode, clstyp, length, nmem, kmem, suptyp, namlen;
  uint8_t ktype, autodup, flflvr, flalgn, flpntr;
  uint32_t fileid, servid, timeid, tstamp, camanc, xtdhdr, reshdr, lstmbr, sernum;
};

inline DumpHeader DumpHeaderAt(const std::vector<uint8_t>& b, size_t at) {
  DumpHeader h{};
  h.phyrec = Le32(b, at + 0);
  h.delstk = Le32(b, at + 4);
  h.numrec = Le32(b, at + 8);
  h.reshdr = Le32(b, at + 12);
  h.lstmbr = Le32(b, at + 16);
  h.sernum = Le32(b, at + 20);
  h.nument = Le32(b, at + 24);
  h.root = Le32(b, at + 28);
  h.fileid = Le32(b, at + 32);
  h.servid = Le32(b, at + 36);
  h.verson = Le16(b, at + 40);
  h.reclen = Le16(b, at + 44);
  h.extsiz = Le16(b, at + 46);
  h.flmode = Le16(b, at + 48);
  h.ktype = b[at + 57];
  h.autodup = b[at + 58];
  h.flflvr = b[at + 61];
  h.flalgn = b[at + 62];
  h.flpntr = b[at + 63];
  h.clstyp = Le16(b, at + 64);
  h.length = Le16(b, at + 66);
  h.nmem = Le16(b, at + 68);
  h.kmem = Le16(b, at + 70);
  h.hdrpos = Le32(b, at + 80);
  h.timeid = Le32(b, at + 88);
  h.suptyp = Le16(b, at + 92);
  h.namlen = Le16(b, at + 96);
  h.defrel = Le32(b, at + 100);
  h.tstamp = Le32(b, at + 112);
  h.camanc = Le32(b, at + 116);
  h.xtdhdr = Le32(b, at + 120);
  return h;
}

struct LeafEntry {
  uint32_t record;           // the entry's 4-byte record position
  std::vector<uint8_t> key;  // key length bytes, position suffix included
};

// Every leaf entry of member k in chain order; `ok` false when the chain breaks or the
// leaves do not form exactly one chain.
inline std::vector<LeafEntry> DumpLeafChain(const std::vector<uint8_t>& ind, int k, bool* ok) {
  *ok = false;
  const DumpHeader first = DumpHeaderAt(ind, 0);
  const DumpHeader mine = DumpHeaderAt(ind, 128 * static_cast<size_t>(k));
  const size_t node = 4096;
  const size_t start = (128 * (first.nmem + 1u) + node - 1) / node * node;
  std::vector<size_t> leaves;
  for (size_t at = start; at + node <= ind.size(); at += node)
    if (ind[at + 16] == k && ind[at + 17] == 1) leaves.push_back(at);
  std::vector<LeafEntry> out;
  size_t head = 0;
  int heads = 0;
  for (size_t at : leaves)
    if (Le32(ind, at + 4) == 0) head = at, ++heads;
  if (leaves.empty()) {
    *ok = true;
    return out;
  }
  if (heads != 1) return out;
  size_t seen = 0;
  for (size_t at = head; at != 0; at = Le32(ind, at)) {
    if (++seen > leaves.size() || at + node > ind.size() || ind[at + 16] != k || ind[at + 17] != 1)
      return out;
    const uint16_t nkv = Le16(ind, at + 8);
    for (size_t i = 0; i < nkv; ++i) {
      const size_t e = at + 18 + i * (mine.length + 4u);
      LeafEntry le;
      le.record = Le32(ind, e);
      le.key.assign(ind.begin() + static_cast<long>(e + 4),
                    ind.begin() + static_cast<long>(e + 4 + mine.length));
      out.push_back(std::move(le));
    }
  }
  *ok = seen == leaves.size();
  return out;
}

}  // namespace vektest

#endif  // VEK_TESTS_SADB_SEGMENT_DUMPER_H_
