// Bulk retrieval and the storage query of a local server on the fixture archive through the
// request layer: objects stored into the cache files, found where they lie, retrieved in
// streams, and the call's closing row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "requests_docs_fixture.h"
#include "requests_fixture.h"
#include "sadb_rows.h"
#include "scratch_dir_gtest.h"
#include "xdr_testing.h"

namespace {

using docstest::Invoices;
using requeststest::Session;

// Hands out `data` whole, valid during the call only.
struct Whole {
  std::string data;
  bool given = false;
  // The first call hands over all of the data and the next gives a null buffer with length 0,
  // which marks the end. The buffer points into the struct itself, so the struct must outlive the
  // call that reads it.
  static int Give(void* pri, char** buf, size_t* len) {
    auto* w = static_cast<Whole*>(pri);
    *buf = w->given ? nullptr : w->data.data();
    *len = w->given ? 0 : w->data.size();
    w->given = true;
    return 0;
  }
};

// The caller of a bulk call: its documents, and each stream's bytes by announcement.
struct Caller {
  ArcApplGroup* g = nullptr;
  std::vector<ArcDoc*> docs;
  size_t next = 0;
  // One announced document: its range within a stream, and the index of that stream in `streams`.
  struct Ann {
    uint32_t off, len;
    int32_t id;
    size_t stream;
  };
  std::vector<Ann> anns;
  std::vector<std::string> streams;
  // Ids are the hand-out position counted from 1, so with three documents the calls give 1, 2 and
  // 3, and the fourth gives a null document to end the list.
  static int Source(void* pri, ArcApplGroup** g, ArcDoc** doc, int32_t* id) {
    auto* c = static_cast<Caller*>(pri);
    *doc = c->next < c->docs.size() ? c->docs[c->next] : nullptr;
    *g = c->g;
    *id = static_cast<int32_t>(++c->next);
    return 0;
  }
  static int Handle(void* pri, uint32_t off, uint32_t len, ArcAnnType, int32_t id) {
    auto* c = static_cast<Caller*>(pri);
    // Offset 0 opens a new stream, and any other offset belongs to the latest one. The first
    // announcement must therefore have offset 0, or there is no stream to index.
    if (off == 0) c->streams.emplace_back();
    c->anns.push_back({off, len, id, c->streams.size() - 1});
    return 0;
  }
  static int Send(void* pri, char* buf, size_t len) {
    auto* c = static_cast<Caller*>(pri);
    // Bytes go to the stream opened last, so an announcement has to come before its data. A null
    // buffer adds nothing.
    if (buf != nullptr) c->streams.back().append(buf, len);
    return 1;
  }
  // Cuts a document out of its stream by the announced range. An id that was not announced gives a
  // text that no test data equals, so the comparison fails with a readable message.
  std::string Bytes(int32_t id) const {
    for (const Ann& a : anns) {
      if (a.id == id) return streams[a.stream].substr(a.off, a.len);
    }
    return "(not announced)";
  }
};

// Line numbers widen with the count, so 50 lines of "third" take 10 * 13 + 40 * 14 = 690 bytes.
std::string Lines(const char* what, int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += std::string(what) + " line " + std::to_string(i) + "\n";
  return t;
}

class LocalBulk : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::sadb::testing::Clear();
    vek::sadb::testing::Organisation org;
    org.segments = {docstest::Segment("INV1", 1)};
    docstest::AddSystemLog(org);
    vek::sadb::testing::SetOrganisation(org);
    vek::sadb::testing::SetDocRows({});
    inv.g.sm_cache_exp_doc = 30;
    inv.g.log = 0x08;
  }
  void TearDown() override {
    vek::sadb::testing::SetDocRows({});
    vek::sadb::testing::SetOrganisation({});
    vek::sadb::testing::Clear();
  }
  // Stores `data` as the cached object `name` in type `type`; its stored size.
  uint32_t Store(Session& s, const char* name, ArcCompressType type, const std::string& data) {
    // `src` lives only as long as this call, so a later call whose callbacks read `pri_cb` must
    // set it again first, as the bulk test does.
    Whole src{data};
    s.srvr->pri_cb = &src;
    uint32_t bytes = 0;
    EXPECT_EQ(ARCCS_OKAY, ArcCSP_SMStore(s.get(), &inv.g, nullptr, nullptr, 0x1, name, 'D', type,
                                         100, &bytes, &Whole::Give));
    return bytes;
  }
  // `comp_off` and `comp_len` place the stored piece in the object, while `off` and `len` place
  // the document in the uncompressed text.
  ArcDoc* Doc(const char* name, ArcCompressType type, uint32_t comp_off, uint32_t comp_len,
              uint32_t off, uint32_t len) {
    // Each part is allocated on its own, so the raw pointers between document, handle and fields
    // stay valid when these vectors grow.
    handles.push_back(std::make_unique<ArcDocHandle>());
    ArcDocHandle* h = handles.back().get();
    std::strcpy(h->name, name);
    h->comp_type = type;
    h->comp_off = comp_off;
    h->comp_len = comp_len;
    h->off = off;
    h->len = len;
    h->annot = 'N';
    values.push_back(std::make_unique<ArcField[]>(3));
    values.back()[0].str = h->name;
    // Read before the document is added, so the first one gets 0.
    values.back()[1].i = static_cast<int32_t>(docs.size());
    docs.push_back(std::make_unique<ArcDoc>());
    docs.back()->handle = h;
    docs.back()->flds = values.back().get();
    return docs.back().get();
  }
  Invoices inv;
  std::vector<std::unique_ptr<ArcDocHandle>> handles;
  std::vector<std::unique_ptr<ArcField[]>> values;
  std::vector<std::unique_ptr<ArcDoc>> docs;
};

TEST_F(LocalBulk, TheQueryFindsTheCachedObject) {
  Session s(0);
  Store(s, "1FAA1", 'O', "cached data");
  // Both results start with values the call must overwrite, so an untouched output fails the
  // checks below.
  ArcDocLocation loc = 9;
  char* info = reinterpret_cast<char*>(1);
  ASSERT_EQ(ARCCS_OKAY, ArcCSP_SMQuery(s.get(), &inv.g, nullptr, nullptr, 0x13, nullptr, "1FAA1$",
                                       0, 0, &loc, &info));
  EXPECT_EQ(1, loc);
  EXPECT_EQ(nullptr, info);
  // Not there, and no archive node to look on.
  EXPECT_EQ(ARCCS_FAILED, ArcCSP_SMQuery(s.get(), &inv.g, nullptr, nullptr, 0x13, nullptr, "1FAB1",
                                         0, 0, &loc, &info));
  EXPECT_EQ(0, loc);
}

TEST_F(LocalBulk, TheQueryGivesAVolumeObjectsPosition) {
  Session s(0);
  vektest::TestScratchDir drive("vek_drive_");
  ASSERT_TRUE(drive.Write("volume", "SETA\n2\n"));
  ASSERT_TRUE(drive.Write("data/INV/DOC/1FAA1", "on the volume"));
  std::free(s.srvr->con_info.u.local.xq_cfg);
  const std::string cfg =
      "[@SRV@_ARCHIVE]\nDIRECTORY=" + s.archive->Dir() + "," + drive.path() + "\n";
  s.srvr->con_info.u.local.xq_cfg = strdup(cfg.c_str());
  // The name's last part and the logon match the two lines of the `volume` file, SETA and 2.
  ArcStorageNode node{};
  node.nid = 3;
  std::strcpy(node.name, "OBJSRV.SETA");
  std::strcpy(node.logon, "2");
  ArcDocLocation loc = 9;
  char* info = nullptr;
  ASSERT_EQ(ARCCS_OKAY, ArcCSP_SMQuery(s.get(), &inv.g, &node, nullptr, 0x13, nullptr, "1FAA1", 0,
                                       0, &loc, &info));
  EXPECT_EQ(2, loc);
  ASSERT_NE(nullptr, info);
  EXPECT_STREQ("2 0 0 0 0", info);
  // The position text belongs to the caller, who releases it with free.
  std::free(info);
}

TEST_F(LocalBulk, DocumentsComeBackInStreamsAndTheLogIsAttachedToItsRow) {
  Session s(0);
  const std::string a = Lines("first", 300);
  const std::string b = Lines("second", 200);
  const std::string c = Lines("third", 50);
  // `a` has 4390 bytes and `b` 3090, so the two documents of this object lie at 0 and 4390 of the
  // uncompressed text. Both name the whole stored piece, hence the same `zlen`.
  const uint32_t zlen = Store(s, "1FAA1", 'O', a + b);
  Store(s, "1FAB1", 'D', c);
  Caller caller;
  caller.g = &inv.g;
  // Handed out last first: the sort puts them in object order.
  caller.docs = {
      Doc("1FAB1", 'D', 0, static_cast<uint32_t>(c.size()), 0, static_cast<uint32_t>(c.size())),
      Doc("1FAA1", 'O', 0, zlen, static_cast<uint32_t>(a.size()), static_cast<uint32_t>(b.size())),
      Doc("1FAA1", 'O', 0, zlen, 0, static_cast<uint32_t>(a.size()))};
  std::vector<std::string> echoed;
  s.srvr->pri_msg_cb = &echoed;
  s.srvr->msg_func = [](void* pri, const char* text) {
    static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
    return 0;
  };
  s.srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
  s.srvr->os_srvr.cp = 819;
  s.srvr->pri_cb = &caller;
  ASSERT_EQ(ARCCS_OKAY, ArcCSP_DocBulkProcess(s.get(), 0, 'N', &Caller::Source, &Caller::Handle,
                                              nullptr, &Caller::Send));
  // Ids follow the hand-out order, not the sorted one: 1 is the document of 1FAB1, 2 the second
  // part of 1FAA1 and 3 its first part.
  EXPECT_EQ(c, caller.Bytes(1));
  EXPECT_EQ(b, caller.Bytes(2));
  EXPECT_EQ(a, caller.Bytes(3));
  ASSERT_EQ(2u, caller.streams.size());  // both documents of 1FAA1 in one
  EXPECT_EQ((std::vector<int32_t>{3, 2, 1}),
            (std::vector<int32_t>{caller.anns[0].id, caller.anns[1].id, caller.anns[2].id}));

  // Row 73 closes the call with the number of its documents.
  ASSERT_EQ(1u, echoed.size());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The time after it varies and is left unchecked.
  EXPECT_EQ(0u, echoed[0].rfind("BulkProcess: Time(", 0)) << echoed[0];
  EXPECT_NE(std::string::npos, echoed[0].find(" NumDocs(3)")) << echoed[0];

  // Cache maintenance: the local archive keeps no maintenance lists.
  ArcApplGroupList list{&inv.g, nullptr};
  vek::sadb::testing::AnswerFromArchive();
  EXPECT_EQ(ARCCS_FAILED, ArcCSP_SMMaint(s.get(), &list, 1, 0xF, 20000, 10, 90, 95));
}

}  // namespace
