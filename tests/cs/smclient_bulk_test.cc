// Bulk retrieval, the storage query and cache maintenance of a local server against the
// recording double of the cache and volume back ends: which objects are asked and read, the
// order and grouping of the streams, what each stream holds, and the maintenance passes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arccssm.h"
#include "msglog_testing.h"
#include "sadb_rows.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "sm_double.h"
#include "smclient_internal.h"
#include "xdr_testing.h"

namespace {

using smdouble::Calls;

// The storage set and its one node, as the Local fixture enters them in the admin rows. Documents
// on the archive carry kNode as their primary node.
constexpr ArcSid kSet = 7;
constexpr ArcNid kNode = 3;

// One document row of the group below: a text and a number, both logged.
struct Doc {
  // doc points at h and flds of the same object, so a Doc is made on the heap and not moved
  // afterwards.
  ArcDocHandle h{};
  ArcField flds[2]{};
  ArcDoc doc{};
  std::string text;
};

// The caller of one bulk call: hands out its documents and records what comes back.
struct Caller {
  // One document as the source hands it out; both pointers belong to the test.
  struct Entry {
    ArcApplGroup* g;
    ArcDoc* doc;
  };
  // One announcement: where the document lies in its stream and which stream that is. A len of 0
  // means that the document runs to the end of the stream.
  struct Ann {
    uint32_t off, len;
    ArcAnnType ann;
    int32_t id;
    size_t stream;
  };
  std::vector<Entry> list;
  size_t next = 0;
  // SIZE_MAX lies beyond any list, so by default the source does not cancel.
  size_t cancel_at = SIZE_MAX;
  // How many documents had been handed out when the first data arrived, which is the size of the
  // first batch. SIZE_MAX means that nothing has been sent yet.
  size_t handed_at_first_send = SIZE_MAX;
  std::vector<Ann> anns;
  std::vector<std::string> streams;
  std::string comps;

  static Caller& Of(void* pri) { return *static_cast<Caller*>(pri); }
  // The source has three answers: a nonzero return cancels the call, a null document with return 0
  // ends the list, and otherwise one document goes out with its one-based position as id. The
  // cancel is tested first, so it also works at the end of the list.
  static int Source(void* pri, ArcApplGroup** g, ArcDoc** doc, int32_t* id) {
    Caller& c = Of(pri);
    if (c.next == c.cancel_at) return 1;
    if (c.next == c.list.size()) {
      *doc = nullptr;
      return 0;
    }
    const Entry& e = c.list[c.next];
    // A document of the same group as the one before names no group.
    *g = c.next > 0 && c.list[c.next - 1].g == e.g ? nullptr : e.g;
    *doc = e.doc;
    *id = static_cast<int32_t>(++c.next);
    return 0;
  }
  // Announcements and data are tied together by order alone. Offset 0 opens a new stream, a later
  // offset places another document in the stream already open, and Send appends to the newest one.
  // Handle must therefore be called before the bytes it describes.
  static int Handle(void* pri, uint32_t off, uint32_t len, ArcAnnType ann, int32_t id) {
    Caller& c = Of(pri);
    if (off == 0) c.streams.emplace_back();
    c.anns.push_back({off, len, ann, id, c.streams.size() - 1});
    return 0;
  }
  static int Comp(void* pri, ArcCompressType t) {
    Of(pri).comps.push_back(static_cast<char>(t));
    return 0;
  }
  // Returning 1 lets the call go on, unlike Source, where a nonzero value stops it. A null buffer
  // adds no bytes but still counts as the first send.
  static int Send(void* pri, char* buf, size_t len) {
    Caller& c = Of(pri);
    if (c.handed_at_first_send == SIZE_MAX) c.handed_at_first_send = c.next;
    if (buf != nullptr && !c.streams.empty()) c.streams.back().append(buf, len);
    return 1;
  }
  // Ids in the order of announcement, to be compared with the order in which the documents were
  // handed out.
  std::vector<int32_t> Order() const {
    std::vector<int32_t> ids;
    for (const Ann& a : anns) ids.push_back(a.id);
    return ids;
  }
};

struct Local {
  // The double and the least layer's rows are global, so both are emptied before this fixture
  // fills them; otherwise a test would see what the one before it left. Text in cfg is appended to
  // the [CFG] section and must end its own lines.
  explicit Local(const std::string& cfg = "") {
    smdouble::Reset();
    vek::sadb::testing::Clear();
    vek::sadb::testing::AdminRows rows;
    vek::sadb::testing::StorageSetRow set{};
    set.set.sid = kSet;
    std::strcpy(set.set.name, "SET1");
    ArcStorageNode node{};
    node.nid = kNode;
    std::strcpy(node.name, "ARC.SET-P1");
    node.status = 0x1 | 0xC;
    set.nodes.push_back(node);
    rows.sets.push_back(set);
    vek::sadb::testing::SetAdminRows(rows);

    srvr = std::make_unique<ArcServer>();
    std::strcpy(srvr->name, "archive");
    std::strcpy(srvr->msg_info.userid, "ALICE");
    srvr->con_info.type = ARC_CONNECT_LOCAL;
    srvr->con_info.u.local.uid = geteuid();
    srvr->con_info.u.local.gid = getegid();
    // Allocated with strdup and released by the destructor, so it outlives each startup and
    // shutdown a test makes.
    srvr->con_info.u.local.xq_cfg = strdup(("[CFG]\n" + cfg).c_str());
    srvr->msg_func = [](void* pri, const char* text) {
      static_cast<std::vector<std::string>*>(pri)->emplace_back(text);
      return 0;
    };
    srvr->pri_msg_cb = &messages;
    srvr->iconv_startup_hndl = vek::xdr::testing::Engine();
    srvr->os_srvr.cp = 850;

    std::strcpy(g.name, "Invoices");
    std::strcpy(g.agid_name, "INV");
    g.agid = 5001;
    g.sid = kSet;
    g.sm_cache_exp_doc = 30;
    g.sm_cache_mgrt = -1;
    // With 0x08 the group logs the bulk call as row 73; tests that want no such message clear it.
    g.log = 0x08;
    g.id_info.doc_perms = 0xF;
    fields[0].type = 'S';
    fields[0].mask = 0x20;
    fields[1].type = 'I';
    fields[1].mask = 0x20;
    g.flds_num = 2;
    g.flds = fields;
  }
  ~Local() {
    std::free(srvr->con_info.u.local.xq_cfg);
    vek::sadb::testing::ClearAdmin();
  }

  // A document of object `obj` (on the archive node when `node`), its data kept by the
  // double at its place in the object.
  Doc* Add(const char* obj, ArcCompressType type, uint32_t comp_off, uint32_t comp_len,
           uint32_t off, const std::string& text, bool node = true) {
    // The text is stored at comp_off + off of the object, so a test describes segments and places
    // and the double's object is built up to match. Two documents of one object may be added in
    // either order.
    auto d = std::make_unique<Doc>();
    std::strcpy(d->h.name, obj);
    d->h.comp_type = type;
    d->h.comp_off = comp_off;
    d->h.comp_len = comp_len;
    d->h.off = off;
    d->h.len = static_cast<uint32_t>(text.size());
    d->h.annot = 'N';
    // Node 0 stands for a document held in the cache only; its bytes then go to the double's cache
    // instead of the volume store.
    d->h.pri_nid = node ? kNode : 0;
    // The field keeps the pointer it is given, so obj must outlive the bulk call; string literals
    // do.
    d->flds[0].str = const_cast<char*>(obj);
    d->flds[1].i = static_cast<int32_t>(docs.size());
    d->doc.flds = d->flds;
    d->doc.handle = &d->h;
    d->text = text;
    std::string name = obj;
    // "1FAA1$" and "1FAA1" share one stored object. Adding the first with comp_off 20 and 25 bytes
    // of text fills bytes 20 to 44 of INV/1FAA1.
    if (!name.empty() && name.back() == '$') name.pop_back();
    std::string& object = (node ? smdouble::Get().volume : smdouble::Get().cache)["INV/" + name];
    const size_t at = static_cast<size_t>(comp_off) + off;
    // Bytes that no document covers become dots, so a read from the wrong place shows up in the
    // comparison.
    if (object.size() < at + text.size()) object.resize(at + text.size(), '.');
    object.replace(at, text.size(), text);
    docs.push_back(std::move(d));
    // The list holds the address of the heap object, which stays valid when docs grows.
    caller.list.push_back({&g, &docs.back()->doc});
    return docs.back().get();
  }

  // Runs one complete session. Without the compression callback the streams arrive as plain bytes
  // whatever their length, which lets a test compare them with the documents' text. The result of
  // the bulk call passes through the shutdown, so a cancel or failure reaches the test.
  ArcCS Bulk(int32_t recompress = 0, const char* ann_ids = nullptr, bool with_comp = true) {
    srvr->pri_cb = &caller;
    ArcCS rc = ArcCS_Startup(srvr.get());
    if (rc != ARCCS_OKAY) return rc;
    // Drops what the startup recorded. The counts then cover the bulk call and the shutdown, where
    // handles may still be closed.
    Calls().clear();
    rc =
        ArcCSSM_DocBulkProcess(srvr.get(), 0, recompress, ann_ids, &Caller::Source, &Caller::Handle,
                               with_comp ? &Caller::Comp : nullptr, &Caller::Send);
    return ArcCS_Shutdown(srvr.get(), rc);
  }

  // Matches on the start of the recorded text: "SMS_Query" counts the queries for all objects,
  // "SMS_Query INV/1FAA1" those for one.
  size_t Count(const std::string& prefix) const {
    return static_cast<size_t>(std::count_if(
        Calls().begin(), Calls().end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
  }

  std::unique_ptr<ArcServer> srvr;
  std::vector<std::string> messages;
  ArcApplGroup g{};
  ArcFieldFixedInfo fields[2]{};
  std::vector<std::unique_ptr<Doc>> docs;
  Caller caller;
};

// Every document's announced bytes are its own, each document announced once.
void ExpectEachDocumentsBytes(const Local& l) {
  // Ids start at 1, so the table has one slot more than there are documents and slot 0 stays
  // unused.
  const Caller& c = l.caller;
  std::vector<const Caller::Ann*> by_id(l.docs.size() + 1, nullptr);
  for (const Caller::Ann& a : c.anns) {
    ASSERT_TRUE(a.id >= 1 && static_cast<size_t>(a.id) < by_id.size()) << a.id;
    EXPECT_EQ(nullptr, by_id[a.id]) << "announced twice: " << a.id;
    by_id[a.id] = &a;
  }
  for (size_t i = 1; i < by_id.size(); ++i) {
    const Caller::Ann* a = by_id[i];
    ASSERT_NE(nullptr, a) << "not announced: " << i;
    const std::string& s = c.streams[a->stream];
    // Checked before substr, which would throw for an offset past the end of the stream.
    ASSERT_LE(a->off, s.size()) << i;
    const std::string got = a->len != 0 ? s.substr(a->off, a->len) : s.substr(a->off);
    if (got != l.docs[i - 1]->text) {
      // Only the length is reported, and the check stops at the first wrong document: with a
      // hundred thousand documents one misplaced byte would otherwise flood the output.
      ADD_FAILURE() << "document " << i << " got " << got.size() << " bytes";
      return;
    }
  }
}

std::string Text(char c, size_t n) { return std::string(n, c); }

// A single document has nothing to be sorted against, so its archive position is not asked and the
// one read is the only call that names the object.
TEST(SMBulk, OneDocumentIsRetrievedWithoutQueryOrSort) {
  Local l;
  l.Add("1FAA1", 'N', 0, 40, 0, Text('a', 40));
  ASSERT_EQ(ARCCS_OKAY, l.Bulk());
  EXPECT_EQ(0u, l.Count("SMS_Query") + l.Count("CACHE_Query"));
  EXPECT_EQ(1u, l.Count("SMS_Retrieve INV/1FAA1"));
  ASSERT_EQ(1u, l.caller.anns.size());
  EXPECT_EQ(40u, l.caller.anns[0].len);
  EXPECT_EQ('N', l.caller.anns[0].ann);
  EXPECT_EQ("D", l.caller.comps);  // under 200 bytes
  ExpectEachDocumentsBytes(l);
}

TEST(SMBulk, DocumentsGoOutInArchiveOrderOneQueryPerObject) {
  Local l;
  // Handed out: B (position 9), A (position 2), A$ (the same object), C in the cache only.
  l.Add("1FAB1", 'N', 0, 30, 0, Text('b', 30));
  l.Add("1FAA1", 'N', 0, 20, 0, Text('a', 20));
  l.Add("1FAA1$", 'N', 20, 25, 0, Text('c', 25));
  l.Add("1FAC1", 'N', 0, 10, 0, Text('d', 10), false);
  // The positions run against the order of handing out: B is handed out first but lies at 9, A at
  // 2. Keeping the callers' order would fail the check below.
  smdouble::Get().positions["INV/1FAB1"] = {9, 0, 0, 0, 0};
  smdouble::Get().positions["INV/1FAA1"] = {2, 0, 0, 0, 7};
  ASSERT_EQ(ARCCS_OKAY, l.Bulk());
  // The cached document has no node and comes first; then by position.
  EXPECT_EQ((std::vector<int32_t>{4, 2, 3, 1}), l.caller.Order());
  // A and A$ are handed out as two documents, but one answer about their common object serves
  // both.
  EXPECT_EQ(1u, l.Count("SMS_Query INV/1FAA1"));
  EXPECT_EQ(1u, l.Count("SMS_Query INV/1FAB1"));
  EXPECT_EQ(0u, l.Count("SMS_Query INV/1FAC1"));
  // A and A$ are one object whose segments follow each other: one stream, one read.
  EXPECT_EQ(3u, l.caller.streams.size());
  EXPECT_EQ(1u, l.Count("SMS_Retrieve INV/1FAA1"));
  ExpectEachDocumentsBytes(l);
}

// A second document joins the stream of the first only when its bytes follow directly. Within a
// segment this means that off equals the end of the first, 300; across segments, that comp_off
// equals the end of the first segment and off is 0. A gap of ten bytes, 310 in place of 300,
// starts a new stream and a second read.
TEST(SMBulk, RunsWithinAnObjectAndOverFollowingSegments) {
  struct Case {
    const char* what;
    ArcCompressType type;
    // Both documents' segments and the second's place in its segment.
    uint32_t first_comp_len, comp_off, comp_len, off;
    size_t streams;
    uint32_t second_at;  // its offset in its stream
  };
  const Case cases[] = {
      {"next in the same segment", 'N', 800, 0, 800, 300, 1, 300},
      {"following segment, uncompressed", 'N', 300, 300, 500, 0, 1, 300},
      {"following segment, 'D'", 'D', 300, 300, 500, 0, 1, 300},
      {"a gap between the segments", 'N', 300, 310, 500, 0, 2, 0},
      {"same segment, not right after", 'N', 900, 0, 900, 310, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Local l;
    l.Add("1FAA1", c.type, 0, c.first_comp_len, 0, Text('x', 300));
    l.Add("1FAA1", c.type, c.comp_off, c.comp_len, c.off, Text('y', 500));
    // No compression callback is passed: the two documents together are long enough to be
    // compressed for the wire, and the offsets could then not be checked against plain bytes.
    ASSERT_EQ(ARCCS_OKAY, l.Bulk(0, nullptr, false));
    EXPECT_EQ(c.streams, l.caller.streams.size());
    ASSERT_EQ(2u, l.caller.anns.size());
    EXPECT_EQ(c.second_at, l.caller.anns[1].off);
    // For a client each stream is read on its own, so reads and streams are equal in number.
    EXPECT_EQ(c.streams, l.Count("SMS_Retrieve"));
    ExpectEachDocumentsBytes(l);
  }
}

// What is announced depends on the stored type, the length and the connection. A 40-byte 'N'
// document goes out as 'D', one of 300 bytes as 'L'. The same 300 bytes go out as 'D' when the
// object is stored as 'D' or the connection forbids compression.
TEST(SMBulk, EachStreamIsAnnouncedWithItsCompression) {
  struct Case {
    const char* what;
    ArcCompressType stored;
    size_t length;
    int32_t recompress;
    bool no_compress;
    char announced;
    bool plain;  // the stream holds the documents' bytes as they are
  };
  const Case cases[] = {
      {"short, expanded", 'N', 40, 0, false, 'D', true},
      {"long, compressed for the wire", 'N', 300, 0, false, 'L', false},
      {"long, compression switched off", 'N', 300, 0, true, 'D', true},
      {"stored uncompressed", 'D', 300, 0, false, 'D', true},
      {"recompressing keeps an expanded object's choice", 'N', 300, 1, false, 'L', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Local l;
    // Set before Bulk(), which starts the session with these flags.
    if (c.no_compress) l.srvr->con_info.flags1 |= SRVR_FLAGS_NO_COMPRESS;
    const auto len = static_cast<uint32_t>(c.length);
    l.Add("1FAA1", c.stored, 0, len, 0, Text('w', c.length));
    ASSERT_EQ(ARCCS_OKAY, l.Bulk(c.recompress));
    EXPECT_EQ(std::string(1, c.announced), l.caller.comps);
    if (c.plain) {
      ExpectEachDocumentsBytes(l);
    } else {
      // at() throws when no stream was opened, so a missing stream cannot pass for a compressed
      // one.
      EXPECT_NE(Text('w', c.length), l.caller.streams.at(0));
    }
  }
}

TEST(SMBulk, RecompressingSendsACompressedObjectAsStored) {
  Local l;
  const std::string text = Text('v', 3000);
  // compress needs room for its worst case. It writes the real size back to zlen, and the string
  // is then cut to it.
  std::string z(compressBound(text.size()), '\0');
  uLongf zlen = z.size();
  ASSERT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(z.data()), &zlen,
                           reinterpret_cast<const Bytef*>(text.data()), text.size()));
  z.resize(zlen);
  // Add takes the document's length from the bytes it stores, here the compressed ones. The handle
  // must carry the expanded length, so it is set to 3000 afterwards.
  Doc* d = l.Add("1FAA1", 'O', 0, static_cast<uint32_t>(z.size()), 0, z);
  d->h.len = static_cast<uint32_t>(text.size());
  ASSERT_EQ(ARCCS_OKAY, l.Bulk(1));
  EXPECT_EQ("D", l.caller.comps);  // the wire adds no compression
  ASSERT_EQ(1u, l.caller.streams.size());
  EXPECT_EQ(z, l.caller.streams[0]);
  // Expanded for a caller that does not recompress.
  l.caller = Caller{};
  l.caller.list.push_back({&l.g, &d->doc});
  ASSERT_EQ(ARCCS_OKAY, l.Bulk(0, nullptr, false));
  ASSERT_EQ(1u, l.caller.streams.size());
  EXPECT_EQ(text, l.caller.streams[0]);
}

// In server mode the object is read into memory once and the second stream is cut from it:
// from its segment's start to the end of the part held.
TEST(SMBulk, AFollowingSegmentReadToTheEndStartsItsOwnStreamAndEndsTheRun) {
  for (const bool server_mode : {false, true}) {
    SCOPED_TRACE(server_mode ? "server mode" : "client");
    Local l;
    if (server_mode) l.srvr->con_info.flags1 |= SRVR_FLAGS_SERVER_MODE;
    l.Add("1FAA1", 'N', 0, 100, 0, Text('p', 100));
    // The segment length of 0 asks for everything from byte 100 on. The object ends at byte 160,
    // so this yields exactly the document's 60 bytes.
    Doc* lo = l.Add("1FAA1", 'N', 100, 0, 0, Text('q', 60));
    lo->h.comp_len = 0;
    l.Add("1FAB1", 'N', 0, 50, 0, Text('r', 50));
    ASSERT_EQ(ARCCS_OKAY, l.Bulk(0, nullptr, false));
    EXPECT_EQ(3u, l.caller.streams.size());
    // A client reads each of the two streams from the volume store. In server mode one read of the
    // object serves both.
    EXPECT_EQ(server_mode ? 1u : 2u, l.Count("SMS_Retrieve INV/1FAA1"));
    ExpectEachDocumentsBytes(l);
  }
}

// The list is one document longer than a batch. A client sends after 100000 documents and puts the
// last one into a batch of its own, so it needs a second stream and a second read although the
// byte follows directly. In server mode all 100001 are gathered before anything is sent.
TEST(SMBulk, ABatchHoldsAHundredThousandDocumentsExceptInServerMode) {
  for (const bool server_mode : {false, true}) {
    SCOPED_TRACE(server_mode ? "server mode" : "client");
    Local l;
    const size_t n = 100001;
    std::string object(n, 'z');
    // The letters go round the alphabet, so a document shifted by one byte differs from its
    // neighbour. Document 27 (i = 26) is an 'a' again.
    for (size_t i = 0; i < n; ++i) object[i] = static_cast<char>('a' + i % 26);
    smdouble::Get().cache["INV/1FAA1"] = object;
    l.docs.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      auto d = std::make_unique<Doc>();
      std::strcpy(d->h.name, "1FAA1");
      d->h.comp_type = 'N';
      // Every document lies in the same segment, which spans the whole object; only off tells them
      // apart. The node stays 0, so the reads go to the cache.
      d->h.comp_len = static_cast<uint32_t>(n);
      d->h.off = static_cast<uint32_t>(i);
      d->h.len = 1;
      d->h.annot = 'N';
      d->doc.handle = &d->h;
      d->text = object.substr(i, 1);
      l.docs.push_back(std::move(d));
      l.caller.list.push_back({&l.g, &l.docs.back()->doc});
    }
    // The group has no storage set here, and its documents exist in the cache alone.
    l.g.sid = 0;
    // The client's group logs: row 73 counts the documents of both batches. The serving
    // side's does not: one disabled row, and no row 73.
    l.g.log = server_mode ? 0 : 0x08;
    if (server_mode) l.srvr->con_info.flags1 |= SRVR_FLAGS_SERVER_MODE;
    ASSERT_EQ(ARCCS_OKAY, l.Bulk(0, nullptr, false));
    // The count at the first send gives the batch size directly: the source was not asked for
    // document 100001 before the first batch went out.
    EXPECT_EQ(server_mode ? n : 100000u, l.caller.handed_at_first_send);
    EXPECT_EQ(server_mode ? 1u : 2u, l.caller.streams.size());
    EXPECT_EQ(server_mode ? 1u : 2u, l.Count("CACHE_Retrieve"));
    ExpectEachDocumentsBytes(l);
    if (server_mode) {
      EXPECT_TRUE(l.messages.empty());
    } else {
      // One message for the call and not one for each batch, with the total of both.
      ASSERT_EQ(1u, l.messages.size());
      EXPECT_NE(std::string::npos, l.messages[0].find("NumDocs(100001)")) << l.messages[0];
    }
  }
}

TEST(SMBulk, RowSeventyThreeCountsTheDocumentsOfTheWholeCall) {
  Local l;
  l.g.sid = 0;
  for (int i = 0; i < 3; ++i) l.Add("1FAA1", 'N', 0, 30, 10u * i, Text('k', 10), false);
  ASSERT_EQ(ARCCS_OKAY, l.Bulk());
  // Three documents of 10 bytes in one 30-byte segment lead to a single message, which must begin
  // with the elapsed time.
  ASSERT_EQ(1u, l.messages.size());
  EXPECT_NE(std::string::npos, l.messages[0].find("NumDocs(3)")) << l.messages[0];
  EXPECT_EQ(0u, l.messages[0].rfind("BulkProcess: Time(", 0)) << l.messages[0];
}

// In server mode one volume handle can serve the reads of both objects, but only if three things
// hold: the back end supports it, the connection has flag 0x8 and the configuration does not
// switch single login off. Each later case takes away one of them and expects a handle for each
// object.
TEST(SMBulk, ServerModeReadsEachObjectOnceAndHoldsOneNodeHandle) {
  struct Case {
    const char* what;
    ArcSM support;
    ArcConnectFlags2 flags2;
    const char* single_login;
    size_t inits;  // volume handles opened for the two objects' reads
  };
  const Case cases[] = {
      {"held", ARCSM_OKAY, 0x8, "1", 1},
      {"no multi-retrieve", ARCSM_FAILED, 0x8, "1", 2},
      {"no single node login", ARCSM_OKAY, 0, "1", 2},
      {"single login switched off", ARCSM_OKAY, 0x8, "0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The setting reaches the server through the configuration text, so it has to be given when
    // the fixture is built.
    Local l(std::string("VEK_SM_SINGLE_LOGIN=") + c.single_login + "\n");
    l.srvr->con_info.flags1 |= SRVR_FLAGS_SERVER_MODE;
    l.srvr->con_info.flags2 |= c.flags2;
    l.Add("1FAA1", 'N', 0, 40, 0, Text('a', 20));
    // The first object holds two documents in one segment; the second has them in two segments
    // that follow each other. Both forms must need one read.
    l.Add("1FAA1", 'N', 0, 40, 20, Text('b', 20));
    l.Add("1FAB1", 'N', 0, 30, 0, Text('c', 30));
    l.Add("1FAB1", 'N', 30, 30, 0, Text('d', 30));
    smdouble::Get().positions["INV/1FAA1"] = {1, 0, 0, 0, 0};
    smdouble::Get().positions["INV/1FAB1"] = {2, 0, 0, 0, 0};
    smdouble::Get().sms_support = c.support;
    ASSERT_EQ(ARCCS_OKAY, l.Bulk());
    EXPECT_EQ(1u, l.Count("SMS_Retrieve INV/1FAA1"));
    EXPECT_EQ(1u, l.Count("SMS_Retrieve INV/1FAB1"));
    // One handle for the sort's queries, then the reads'.
    EXPECT_EQ(1 + c.inits, l.Count("SMS_Init"));
    // Each volume handle opened is closed again by the end of the session, the held one included.
    EXPECT_EQ(l.Count("SMS_Init"), l.Count("SMS_Term"));
    // No node handle may remain in the connection after the shutdown.
    EXPECT_EQ(nullptr, l.srvr->con_info.u.local.pri_sm2);
    ExpectEachDocumentsBytes(l);
  }
}

// The source cancels when asked for the third document. The batch is still being gathered then, so
// nothing has been announced or sent.
TEST(SMBulk, ACancelFromTheSourceEndsTheCallAndRemovesTheLog) {
  vektest::ScratchDir tmp;
  // Set before the session starts, so that the log file goes to a directory that can be checked
  // for leftovers.
  ScopedEnv env("TMP", tmp.path().c_str());
  Local l;
  for (int i = 0; i < 4; ++i) l.Add("1FAA1", 'N', 0, 40, 10u * i, Text('m', 10));
  l.caller.cancel_at = 2;
  EXPECT_EQ(ARCCS_CANCEL, l.Bulk());
  EXPECT_TRUE(l.caller.streams.empty());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  // A completed call leaves no log either.
  l.caller = Caller{};
  l.caller.list.push_back({&l.g, &l.docs[0]->doc});
  EXPECT_EQ(ARCCS_OKAY, l.Bulk());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Without a list of ids the flags pass through unchanged, "UUY". With one, each 'U' is settled
// from the note rows: only 1FAB1 has a note and becomes 'Y', 1FAA1 becomes 'N'. A flag that is
// already 'Y' stays, although 1FAC1 has no note row.
TEST(SMBulk, AnnotationFlagsAreSettledWhenAsked) {
  vek::sadb::testing::Organisation org;
  vek::sadb::testing::NoteRow note{};
  note.agid = 5001;
  note.doc = "1FAB1";
  note.ann.id = 1;
  org.notes.push_back(note);
  vek::sadb::testing::SetOrganisation(org);
  for (const char* ids : {static_cast<const char*>(nullptr), "IN (5)"}) {
    SCOPED_TRACE(ids != nullptr ? ids : "not asked");
    Local l;
    ArcSecId sec{};
    sec.admin = 0x14;
    l.srvr->sec_id = &sec;
    l.Add("1FAA1", 'N', 0, 10, 0, Text('a', 10))->h.annot = 'U';
    l.Add("1FAB1", 'N', 0, 10, 0, Text('b', 10))->h.annot = 'U';
    l.Add("1FAC1", 'N', 0, 10, 0, Text('c', 10))->h.annot = 'Y';
    ASSERT_EQ(ARCCS_OKAY, l.Bulk(0, ids));
    std::string flags;
    for (const auto& a : l.caller.anns) flags += static_cast<char>(a.ann);
    EXPECT_EQ(ids != nullptr ? "NYY" : "UUY", flags);
    // sec is declared after l and so is destroyed first; clearing the pointer keeps the server
    // from referring to it while l is torn down.
    l.srvr->sec_id = nullptr;
  }
  // The note rows live outside the Local objects, so an empty set is put in their place for the
  // tests that follow.
  vek::sadb::testing::SetOrganisation({});
}

// Location 1 is the cache, 2 the archive node and 0 neither; position text comes with 2 only.
// Finding nothing is not an error when both places were asked (0x13). With the cache alone (0x01)
// a miss fails, and so does a mask that names no place (0x10).
TEST(SMQuery, LocationAndPositionOfAnObject) {
  struct Case {
    const char* what;
    bool cached, on_volume;
    ArcSMMask mask;
    ArcCS rc;
    ArcDocLocation location;
    const char* info;
  };
  const Case cases[] = {
      {"cache first", true, true, 0x13, ARCCS_OKAY, 1, nullptr},
      {"archive node", false, true, 0x13, ARCCS_OKAY, 2, "4 0 0 0 65536"},
      {"not there", false, false, 0x13, ARCCS_OKAY, 0, nullptr},
      {"cache only, not there", false, true, 0x01, ARCCS_FAILED, 0, nullptr},
      {"nowhere to look", false, true, 0x10, ARCCS_FAILED, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Local l;
    // The double would otherwise answer a query for an object it does not hold, and the "not
    // there" case could not occur.
    smdouble::Get().query_finds_all = false;
    if (c.cached) smdouble::Get().cache["INV/1FAA1"] = "x";
    if (c.on_volume) {
      smdouble::Get().volume["INV/1FAA1"] = "x";
      smdouble::Get().positions["INV/1FAA1"] = {4, 0, 0, 0, 65536};
    }
    ArcStorageNode node{};
    node.nid = kNode;
    std::strcpy(node.name, "ARC.SET-P1");
    ASSERT_EQ(ARCCS_OKAY, ArcCS_Startup(l.srvr.get()));
    // Starts at a value that no case expects, which proves that the query sets the location even
    // when it fails.
    ArcDocLocation loc = 9;
    char* info = nullptr;
    // The name carries a trailing dollar while the double holds INV/1FAA1, so the lookup must drop
    // it in the cache and on the volume.
    EXPECT_EQ(c.rc, ArcCSSM_ObjectQuery(l.srvr.get(), &l.g, &node, nullptr, c.mask, nullptr,
                                        "1FAA1$", nullptr, 0, 0, &loc, &info));
    ArcCS_Shutdown(l.srvr.get(), ARCCS_OKAY);
    EXPECT_EQ(c.location, loc);
    EXPECT_EQ(std::string(c.info != nullptr ? c.info : "(none)"),
              std::string(info != nullptr ? info : "(none)"));
    // The position text is allocated for the caller, who frees it; it is null when there is none.
    std::free(info);
    // Handles must balance on the failing paths as well.
    EXPECT_EQ(l.Count("SMS_Init"), l.Count("SMS_Term"));
  }
}

// One trailing dollar does not count, even when the rest is empty. Otherwise the names are ordered
// as text: "1FAB" comes after "1FAA1" because the fourth character decides, and "1FAA" comes
// before "1FAA1" as its prefix.
TEST(SMQuery, ObjectNamesEqualUpToATrailingDollar) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"1FAA1", "1FAA1$", 0}, {"1FAA1$", "1FAA1", 0}, {"1FAA1", "1FAA1", 0}, {"1FAA1", "1FAA2", -1},
      {"1FAB", "1FAA1", 1},   {"1FAA", "1FAA1", -1},  {"", "$", 0}};
  for (const auto& c : cases) {
    const int r = ObjNameCmp(c.a, c.b);
    // Only the sign of the result is compared, as its size is not part of the rule.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " / " << c.b;
  }
}

// ---- Cache maintenance -------------------------------------------------------------------

// Maintenance writes its rows to the System Log only; without one they reach the console,
// which is a file of the test here.
struct Maint : Local {
  Maint() {
    // Set before the copy, so both groups have the same migration setting; the copy also shares
    // the first group's field table.
    g.sm_cache_mgrt = 5;
    other = g;
    std::strcpy(other.name, "Statements");
    std::strcpy(other.agid_name, "STM");
    other.agid = 5002;
    // The groups form a chain that ends with a null pointer. It points at members of this object,
    // so a Maint must not be copied.
    list[0] = {&g, &list[1]};
    list[1] = {&other, nullptr};
    console = dir.path() + "/console";
    // Creates the file empty, so it exists before it is named as the console device.
    std::ofstream(console).flush();
    vek::requests::testing::SetConsoleDevice(console);
  }
  // The console device is global and must be reset before the scratch directory disappears;
  // members are destroyed after this body has run.
  ~Maint() { vek::requests::testing::SetConsoleDevice(""); }
  // The fixed numbers return in the recorded calls and messages: 20000 is the internal date, 10
  // and 90 the lowest and highest percentage for expiry, and 75 is passed to the statistics step.
  ArcCS Run(ArcSMMaintMask mask, int32_t all = 0) {
    ArcCS rc = ArcCS_Startup(srvr.get());
    if (rc != ARCCS_OKAY) return rc;
    rc = ArcCSSM_Maint(srvr.get(), list, all, mask, 20000, 10, 90, 75);
    return ArcCS_Shutdown(srvr.get(), rc);
  }
  std::string Console() const {
    std::ifstream in(console);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Where `text` first shows on the console, npos when it does not.
  size_t At(const std::string& text) const { return Console().find(text); }
  // Counts each place where the text starts. The search goes on one character later, so the loop
  // also ends for repeated text.
  size_t Times(const std::string& text) const {
    const std::string all = Console();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  vektest::ScratchDir dir;
  std::string console;
  ArcApplGroup other{};
  ArcApplGroupList list[2]{};
};

// The candidates are first read to the end, five fetches for four rows, and each row of a listed
// group is committed with a closing 0. Only then are objects copied. 1FAA1 reaches the volume
// store and gets a second commit with a closing 1; 1FAB1 fails and ends the migration. The
// statistics step still runs, and the call returns the failure.
TEST(SMMaint, MigrationStopsAtTheFirstObjectThatFails) {
  Maint m;
  vek::sadb::testing::CacheMaintRows rows;
  rows.kept = true;
  // The second object is not in the cache: its read fails. A group not listed is passed by.
  rows.migrate = {{"inv", "1FAA1", kNode, 0, 19990},
                  {"XYZ", "1FAX1", kNode, 0, 19991},
                  {"STM", "1FAB1", kNode, 0, 19992},
                  {"INV", "1FAC1", kNode, 0, 19993}};
  vek::sadb::testing::SetCacheMaintRows(rows);
  // The row names its group in lower case, but object and messages use the group's own name, so
  // groups are matched without regard to case. 1FAC1 is in the cache and could be copied, which
  // shows that the failure before it stopped the pass.
  smdouble::Get().cache["INV/1FAA1"] = "first object";
  smdouble::Get().cache["INV/1FAC1"] = "fourth object";
  smdouble::Get().sms_store = ARCSM_OKAY;
  EXPECT_EQ(ARCCS_FAILED, m.Run(0x2 | 0x8));
  const auto got = vek::sadb::testing::GetCacheMaintRows().calls;
  EXPECT_EQ((std::vector<std::string>{
                "Migrate 20000",
                "MigrateCommit inv 1FAA1 3 0 19990 0",
                "Migrate 20000",
                "Migrate 20000",
                "MigrateCommit STM 1FAB1 3 0 19992 0",
                "Migrate 20000",
                "MigrateCommit INV 1FAC1 3 0 19993 0",
                "Migrate 20000",
                "MigrateCommit INV 1FAA1 3 0 19990 1",
                "Statistics 8 75",
            }),
            got);
  EXPECT_EQ("first object", smdouble::Get().volume["INV/1FAA1"]);
  EXPECT_EQ(0u, smdouble::Get().volume.count("INV/1FAC1"));  // after the failure
  EXPECT_EQ(0u, smdouble::Get().volume.count("STM/1FAB1"));
  const size_t started = m.At("Cache Migration: Internal Date(20000) Server(archive)");
  const size_t migrated = m.At(
      "Cache Migration: ApplGroup(Invoices) Agid(5001) ObjName(1FAA1) Date(19990) "
      "Server(archive)");
  const size_t failed =
      m.At("Cache Migration Failed: ApplGroup(Statements) Agid(5002) ObjName(1FAB1) Date(19992)");
  // These must stop the test: npos is the largest value, so a missing message could satisfy the
  // order checks below.
  ASSERT_NE(std::string::npos, started) << m.Console();
  ASSERT_NE(std::string::npos, migrated) << m.Console();
  ASSERT_NE(std::string::npos, failed) << m.Console();
  EXPECT_LT(started, migrated);
  EXPECT_LT(migrated, failed);
  EXPECT_EQ(std::string::npos, m.At("ObjName(1FAC1)"));
}

// Expiry and validation fetch until no row is left. XYZ is fetched but not committed, since it is
// not listed. OLD is reported as failed only when the list is said to hold all groups; "stm"
// matches STM despite its case. A failed expiry commit ends that pass and skips validation, but
// the statistics step follows in every case, with 8 when the mask has 0x8 and 0 otherwise.
TEST(SMMaint, ExpiryValidationAndStatistics) {
  struct Case {
    const char* what;
    ArcSMMaintMask mask;
    int32_t all;
    // Answers scripted by the exact text of a call; a call not named here succeeds.
    std::vector<std::pair<std::string, ArcSM>> results;
    ArcCS rc;
    std::vector<std::string> calls;
    size_t expired_rows;
  };
  const Case cases[] = {
      {"expiry of listed groups",
       0x1,
       0,
       {},
       ARCCS_OKAY,
       {"Expire 20000 10 90", "ExpireCommit INV 1FAA1", "Expire 20000 10 90", "Expire 20000 10 90",
        "ExpireCommit STM 1FAC1", "Expire 20000 10 90", "Statistics 0 75"},
       2},
      {"expiry that finds nothing",
       0x1,
       0,
       {{"Expire 20000 10 90", ARCSM_NOT_EXIST}},
       ARCCS_OKAY,
       {"Expire 20000 10 90", "Statistics 0 75"},
       0},
      {"validation without all groups reports none",
       0x4 | 0x8,
       0,
       {},
       ARCCS_OKAY,
       {"Validate", "Validate", "Validate", "Validate", "Statistics 8 75"},
       0},
      {"validation of all groups",
       0x4,
       1,
       {},
       ARCCS_OKAY,
       {"Validate", "Validate", "ValidateFailed OLD", "Validate", "Validate", "Statistics 0 75"},
       0},
      {"statistics after a failed expiry",
       0x1 | 0x4,
       1,
       {{"ExpireCommit INV 1FAA1", ARCSM_FAILED}},
       ARCCS_FAILED,
       {"Expire 20000 10 90", "ExpireCommit INV 1FAA1", "Statistics 0 75"},
       1},
      {"a failed statistics step",
       0x8,
       0,
       {{"Statistics 8 75", ARCSM_FAILED}},
       ARCCS_FAILED,
       {"Statistics 8 75"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Maint m;
    vek::sadb::testing::CacheMaintRows rows;
    rows.kept = true;
    rows.expire = {{"INV", "1FAA1", 0, 0, 19000},
                   {"XYZ", "1FAB1", 0, 0, 19001},
                   {"STM", "1FAC1", 0, 0, 19002}};
    rows.groups = {"INV", "OLD", "stm"};
    rows.results = c.results;
    vek::sadb::testing::SetCacheMaintRows(rows);
    EXPECT_EQ(c.rc, m.Run(c.mask, c.all));
    EXPECT_EQ(c.calls, vek::sadb::testing::GetCacheMaintRows().calls);
    // The row is written even when the commit of that object fails: the failed expiry expects one
    // row.
    EXPECT_EQ(c.expired_rows, m.Times("Cache Expiration: ApplGroup(")) << m.Console();
    if (c.expired_rows > 0) {
      EXPECT_NE(std::string::npos,
                m.At("Cache Expiration: ApplGroup(Invoices) Agid(5001) ObjName(1FAA1) "
                     "Date(19000)"));
    }
    // The opening message appears once whenever expiry is asked for, also when it finds nothing,
    // and not at all for the other passes.
    EXPECT_EQ((c.mask & 0x1) != 0 ? 1u : 0u,
              m.Times("Cache Expiration: Internal Date(20000) MinPct(10) MaxPct(90) "
                      "Server(archive)"));
  }
}

}  // namespace
