// The storage-manager client on the fixture archive through the request layer: objects stored
// into the cache files of a local server, read back as stored and expanded, by windows, and
// the storage requests' audit rows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "requests_docs_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "scratch_dir_gtest.h"

namespace {

using docstest::Invoices;
using docstest::LocalDocs;
using requeststest::Session;

struct Collected {
  std::string data;
  static int Take(void* pri, char* buf, size_t len) {
    if (buf != nullptr) static_cast<Collected*>(pri)->data.append(buf, len);
    return 1;
  }
};

// Keeps every buffer it is given (frees them itself) and notes each one's start.
struct Keeper {
  std::string data;
  std::vector<char*> kept;
  ~Keeper() {
    for (char* b : kept) std::free(b);
  }
  static int Take(void* pri, char* buf, size_t len) {
    if (buf == nullptr) return 1;
    auto* k = static_cast<Keeper*>(pri);
    k->data.append(buf, len);
    k->kept.push_back(buf);
    return 0;
  }
};

// Hands out `data` in pieces of 7 bytes, each valid during the call only.
struct Pieces {
  std::string data;
  size_t at = 0;
  static int Give(void* pri, char** buf, size_t* len) {
    auto* p = static_cast<Pieces*>(pri);
    const size_t n = std::min<size_t>(7, p->data.size() - p->at);
    *buf = n > 0 ? p->data.data() + p->at : nullptr;
    *len = n;
    p->at += n;
    return 0;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// zlib as the oracle of a stored 'O' object.
std::string Inflate(const std::string& z, size_t size) {
  std::string out(size, '\0');
  uLongf n = size;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()),
                 z.size()) != Z_OK)
    return "(not zlib)";
  out.resize(n);
  return out;
}

std::string Text() {
  std::string t;
  for (int i = 0; i < 400; ++i) t += "line " + std::to_string(i) + " of the invoice\n";
  return t;
}

TEST_F(LocalDocs, StoredObjectsLandInTheCacheAndComeBackAsStoredAndExpanded) {
  Session s(0);
  Invoices inv;
  inv.g.sm_cache_exp_doc = 30;
  inv.g.log = 0x20 | 0x40;
  const std::string text = Text();
  Pieces src{text};
  s.srvr->pri_cb = &src;
  uint32_t bytes = 0;
  const uint32_t logged = docstest::SystemLogRows();
  ASSERT_EQ(ARCCS_OKAY, ArcCSP_SMStore(s.get(), &inv.g, nullptr, nullptr, 0x1, "1FAA1", 'D', 'O',
                                       100, &bytes, &Pieces::Give));
  EXPECT_EQ(logged + 1, docstest::SystemLogRows());  // row 65
  const std::string stored = ReadFile(s.archive->Dir() + "/data/INV/DOC/1FAA1");
  EXPECT_EQ(bytes, stored.size());
  EXPECT_EQ(text, Inflate(stored, text.size()));

  Collected raw;
  s.srvr->pri_cb = &raw;
  ASSERT_EQ(ARCCS_OKAY, ArcCSP_SMRetrieve(s.get(), &inv.g, nullptr, nullptr, 0x1, "1FAA1", 0, 0,
                                          &Collected::Take));
  EXPECT_EQ(stored, raw.data);
  EXPECT_EQ(logged + 2, docstest::SystemLogRows());  // row 64

  // The document get: expanded ('N') whole and by windows, and as stored ('O').
  const struct {
    uint32_t off, len;
    ArcCompressType out;
    std::string want;
  } cases[] = {{0, static_cast<uint32_t>(text.size()), 'N', text},
               {5, 20, 'N', text.substr(5, 20)},
               {static_cast<uint32_t>(text.size()) - 3, 3, 'N', text.substr(text.size() - 3)},
               {0, 0, 'O', stored}};
  for (const auto& c : cases) {
    ArcDocHandle h{};
    std::strcpy(h.name, "1FAA1");
    h.off = c.off;
    h.len = c.len;
    h.comp_len = bytes;
    h.comp_type = 'O';
    h.annot = 'N';
    ArcDoc doc{};
    doc.handle = &h;
    Collected out;
    s.srvr->pri_cb = &out;
    EXPECT_EQ(ARCCS_OKAY, ArcCSP_DocGet(s.get(), &inv.g, nullptr, nullptr, &doc, nullptr, 'A',
                                        c.out, 'N', &Collected::Take))
        << c.off << "+" << c.len << c.out;
    EXPECT_EQ(c.want, out.data) << c.off << "+" << c.len << c.out;
    EXPECT_EQ(1, doc.location) << c.off;  // the cache served
  }
}

TEST_F(LocalDocs, AnUnloadLeavesTheCacheAndWritesItsRow) {
  Session s(0);
  Invoices inv;
  inv.g.sm_cache_exp_doc = 30;
  Pieces src{"data"};
  s.srvr->pri_cb = &src;
  uint32_t bytes = 0;
  ASSERT_EQ(ARCCS_OKAY, ArcCSP_SMStore(s.get(), &inv.g, nullptr, nullptr, 0x1, "1FAA1", 'D', 'D',
                                       100, &bytes, &Pieces::Give));
  ArcLoad load{};
  std::strcpy(load.name, "1FAA");
  const uint32_t logged = docstest::SystemLogRows();
  EXPECT_EQ(ARCCS_OKAY, ArcCSP_SMUnLoad(s.get(), &inv.g, nullptr, &load));
  EXPECT_EQ(logged + 1, docstest::SystemLogRows());  // row 68
  // An unload names a pattern, which the local cache does not match.
  EXPECT_EQ("data", ReadFile(s.archive->Dir() + "/data/INV/DOC/1FAA1"));
}

TEST_F(LocalDocs, ADocumentAddedWithDataToACacheFirstGroupLandsInItsCacheFile) {
  Session s(0);
  Invoices inv;
  inv.g.sm_cache_exp_doc = 30;
  inv.g.sm_cache_mgrt = 10;
  inv.g.obj_size = 1 << 20;
  char name[] = "acme";
  ArcField v[3]{};
  v[0].str = name;
  v[1].i = 12;
  v[2].i = 20;
  const std::string text = Text();
  Pieces src{text};
  s.srvr->pri_cb = &src;
  ArcDocHandle h{};
  // No object is open for appending: the add stores a new one under a new load id.
  ASSERT_EQ(ARCCS_OKAY,
            ArcCSP_DocAdd(s.get(), &inv.g, nullptr, nullptr, v, &h, 20, 'D', 'O', &Pieces::Give));
  ASSERT_NE('\0', h.name[0]);
  const std::string stored = ReadFile(s.archive->Dir() + "/data/INV/DOC/" + h.name);
  EXPECT_EQ(h.comp_len, stored.size());
  EXPECT_EQ('O', h.comp_type);
  EXPECT_EQ(text, Inflate(stored, text.size()));
}

TEST_F(LocalDocs, ObjectsOnAVolumeDriveAreReadThroughThePrimaryNodeAndOnlyTheResourceIsCached) {
  Session s(0);
  // The second DIRECTORY entry is a drive holding volume 2 of set SETA; the node's logon
  // names the volume.
  vektest::TestScratchDir drive("vek_drive_");
  ASSERT_TRUE(drive.Write("volume", "SETA\n2\n"));
  const std::string text = Text();
  ASSERT_TRUE(drive.Write("data/INV/DOC/1FAA1", text));
  ASSERT_TRUE(drive.Write("data/INV/RES/7", "the form"));
  std::free(s.srvr->con_info.u.local.xq_cfg);
  const std::string cfg =
      "[@SRV@_ARCHIVE]\nDIRECTORY=" + s.archive->Dir() + "," + drive.path() + "\n";
  s.srvr->con_info.u.local.xq_cfg = strdup(cfg.c_str());
  Invoices inv;
  inv.g.sm_cache_exp_doc = 30;
  ArcStorageNode node{};
  node.nid = 3;
  std::strcpy(node.name, "OBJSRV.SETA");
  std::strcpy(node.logon, "2");

  ArcDocHandle h{};
  std::strcpy(h.name, "1FAA1");
  h.len = static_cast<uint32_t>(text.size());
  h.comp_len = h.len;
  h.comp_type = 'D';
  h.annot = 'N';
  ArcDoc doc{};
  doc.handle = &h;
  Collected got;
  s.srvr->pri_cb = &got;
  ASSERT_EQ(ARCCS_OKAY, ArcCSP_DocGet(s.get(), &inv.g, nullptr, &node, &doc, nullptr, 'A', 'D', 'N',
                                      &Collected::Take));
  EXPECT_EQ(text, got.data);
  EXPECT_EQ(2, doc.location);  // the primary node served

  ArcResHandle res{};
  res.rid = 7;
  res.agid = docstest::kAgid;
  res.comp_type = 'D';
  Collected form;
  s.srvr->pri_cb = &form;
  ASSERT_EQ(ARCCS_OKAY, ArcCSP_ResGet(s.get(), &inv.g, &node, 'D', &res, &Collected::Take));
  EXPECT_EQ("the form", form.data);

  EXPECT_EQ("the form", ReadFile(s.archive->Dir() + "/data/INV/RES/7"));
  EXPECT_FALSE(std::filesystem::exists(s.archive->Dir() + "/data/INV/DOC/1FAA1"));
}

// Objects larger than one piece of the cache store (524,287 bytes), passed through as stored:
// a sink that lets the layer keep its buffers and one that keeps every buffer itself get the
// same bytes, the latter each piece in a buffer of its own.
TEST_F(LocalDocs, PiecesOfALargeObjectReachKeepingAndNonKeepingSinksWhole) {
  Session s(0);
  Invoices inv;
  inv.g.sm_cache_exp_doc = 30;
  std::string text;
  for (int i = 0; text.size() < 1300000; ++i) text += "row " + std::to_string(i) + "\n";
  const std::string path = s.archive->Dir() + "/data/INV/DOC/1FAA1";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  const uint32_t size = static_cast<uint32_t>(text.size());
  const struct {
    uint32_t off, len;
  } windows[] = {{0, 0}, {0, size}, {3, 600000}, {524280, 524300}, {size - 9, 9}};
  for (const auto& w : windows) {
    ArcDocHandle h{};
    std::strcpy(h.name, "1FAA1");
    h.off = w.off;
    h.len = w.len;
    h.comp_len = size;
    h.comp_type = 'D';
    h.annot = 'N';
    ArcDoc doc{};
    doc.handle = &h;
    const std::string want = w.len == 0 ? text : text.substr(w.off, w.len);
    Collected plain;
    s.srvr->pri_cb = &plain;
    EXPECT_EQ(ARCCS_OKAY, ArcCSP_DocGet(s.get(), &inv.g, nullptr, nullptr, &doc, nullptr, 'A', 'D',
                                        'N', &Collected::Take));
    EXPECT_EQ(want, plain.data) << w.off << "+" << w.len;
    Keeper keeper;
    s.srvr->pri_cb = &keeper;
    EXPECT_EQ(ARCCS_OKAY, ArcCSP_DocGet(s.get(), &inv.g, nullptr, nullptr, &doc, nullptr, 'A', 'D',
                                        'N', &Keeper::Take));
    EXPECT_EQ(want, keeper.data) << w.off << "+" << w.len;
    std::vector<char*> starts = keeper.kept;
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts.end(), std::unique(starts.begin(), starts.end())) << w.off;
  }
}

}  // namespace
