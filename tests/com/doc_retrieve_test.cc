// Bulk retrieval of hits on a local server against the recording double of the cache and
// volume back ends: the hits grouped into one request per node, the sequence numbers running
// across the requests, and each hit's document at the place its handle callback announced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "sadb_rows.h"
#include "sm_double.h"
#include "vekcmsrv.h"
#include "vekcsv.h"
#include "xdr_testing.h"

namespace {

constexpr ArcSid kSet = 7;
constexpr ArcNid kNode = 3;

struct Doc {
  ArcDocHandle h{};
  ArcField flds[2]{};
  ArcDoc doc{};
  std::string text;
  _CommonServerInternalHit hit{};
};

// What the caller of one retrieval saw.
struct Seen {
  struct Ann {
    CsvHit* hit;
    uint32_t off, len;
    size_t stream;
  };
  std::vector<CsvHit*> supply;
  size_t next = 0;
  std::vector<Ann> anns;
  std::vector<std::string> streams;
  size_t stop_after = SIZE_MAX;  // data pieces before the caller answers false
  size_t pieces = 0;
};

Seen& Of(CsvServer* s) { return *static_cast<Seen*>(s->pUserData); }

void HitFunc(CsvServer* s, CsvHit** hit) {
  Seen& c = Of(s);
  *hit = c.next < c.supply.size() ? c.supply[c.next++] : nullptr;
}
int HandleFunc(CsvServer* s, CsvHit* hit, uint32_t off, uint32_t len) {
  Seen& c = Of(s);
  if (off == 0) c.streams.emplace_back();
  c.anns.push_back({hit, off, len, c.streams.size() - 1});
  return 0;
}
CsvBool DataFunc(CsvServer* s, char* buf, uint32_t len) {
  Seen& c = Of(s);
  if (buf != nullptr && !c.streams.empty()) c.streams.back().append(buf, len);
  return ++c.pieces < c.stop_after ? 1 : 0;
}

// A session record on a local server whose storage set has one archive node.
struct LocalSession {
  LocalSession() {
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

    pS = std::make_unique<_CommonServerInternalServer>();
    pS->UserServer.Reserved = pS.get();
    pS->UserServer.pUserData = &seen;
    ArcServer& srvr = pS->Server;
    std::strcpy(srvr.name, "archive");
    std::strcpy(srvr.msg_info.userid, "ALICE");
    srvr.con_info.type = ARC_CONNECT_LOCAL;
    srvr.con_info.u.local.uid = geteuid();
    srvr.con_info.u.local.gid = getegid();
    srvr.con_info.u.local.xq_cfg = strdup("[CFG]\n");
    srvr.msg_func = [](void*, const char*) { return 0; };
    srvr.iconv_startup_hndl = vek::xdr::testing::Engine();
    srvr.os_srvr.cp = 850;
    srvr.pri_cb = pS.get();

    std::strcpy(g.name, "Invoices");
    std::strcpy(g.agid_name, "INV");
    g.agid = 5001;
    g.sid = kSet;
    g.sm_cache_exp_doc = 30;
    g.sm_cache_mgrt = -1;
    g.id_info.doc_perms = 0xF;
    fields[0].type = 'S';
    fields[1].type = 'I';
    g.flds_num = 2;
    g.flds = fields;
  }
  ~LocalSession() {
    CsDestroyStorageSets(pS.get());
    std::free(pS->Server.con_info.u.local.xq_cfg);
    vek::sadb::testing::ClearAdmin();
  }

  // A hit of object `obj`, kept on the archive node (`node`) or in the cache.
  CsvHit* Add(const char* obj, uint32_t off, const std::string& text, bool node = true,
              ArcApplGroup* group = nullptr) {
    if (group == nullptr) group = &g;
    auto d = std::make_unique<Doc>();
    std::strcpy(d->h.name, obj);
    d->h.comp_type = 'N';
    d->h.comp_off = 0;
    d->h.comp_len = 0;
    d->h.off = off;
    d->h.len = static_cast<uint32_t>(text.size());
    d->h.annot = 'N';
    d->h.pri_nid = node ? kNode : 0;
    d->flds[0].str = const_cast<char*>(obj);
    d->flds[1].i = static_cast<int32_t>(docs.size());
    d->doc.flds = d->flds;
    d->doc.handle = &d->h;
    d->text = text;
    d->hit.UserHit.Reserved = &d->hit;
    d->hit.pApplGroup = group;
    d->hit.pADoc = &d->doc;
    std::string& object = (node ? smdouble::Get().volume
                                : smdouble::Get().cache)[std::string(group->agid_name) + "/" + obj];
    if (object.size() < off + text.size()) object.resize(off + text.size(), '.');
    object.replace(off, text.size(), text);
    docs.push_back(std::move(d));
    seen.supply.push_back(&docs.back()->hit.UserHit);
    return seen.supply.back();
  }
  // A second group, kept on a migration server whose logon is a copy of the session's.
  ArcApplGroup* MigratedGroup() {
    migr.srvr = pS->Server;
    migr.srvr.pri_cb = nullptr;
    std::strcpy(migr.srvr.name, "older");
    g2 = g;
    std::strcpy(g2.name, "Old invoices");
    std::strcpy(g2.agid_name, "OLD");
    g2.agid = 5002;
    g2.migr_srvr = &migr;
    return &g2;
  }
  CsvRtn Run() { return CsvDocRetrieve(&pS->UserServer, nullptr, HitFunc, HandleFunc, DataFunc); }

  // Every hit handed out once, its announced bytes its own document's.
  void ExpectEachHitsBytes() {
    std::vector<int> announced(docs.size(), 0);
    for (const Seen::Ann& a : seen.anns) {
      size_t i = 0;
      while (i < docs.size() && &docs[i]->hit.UserHit != a.hit) ++i;
      ASSERT_LT(i, docs.size());
      ++announced[i];
      const std::string& s = seen.streams.at(a.stream);
      ASSERT_LE(a.off + a.len, s.size()) << i;
      EXPECT_EQ(docs[i]->text, s.substr(a.off, a.len)) << "hit " << i;
    }
    for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(1, announced[i]) << "hit " << i;
  }

  Seen seen;
  std::unique_ptr<_CommonServerInternalServer> pS;
  ArcApplGroup g{};
  ArcApplGroup g2{};
  ArcMigrServer migr{};
  ArcFieldFixedInfo fields[2]{};
  std::vector<std::unique_ptr<Doc>> docs;
};

// The requests the back ends saw, in order: each from its store start-up to its shut-down
// that fetched data, as the server it came on and where it read ("cache" or the node's name).
std::vector<std::pair<std::string, std::string>> Requests() {
  const auto& calls = smdouble::Calls();
  const auto& servers = smdouble::CallServers();
  std::vector<std::pair<std::string, std::string>> out;
  std::string server, from;
  bool read = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& c = calls[i];
    if (c == "CACHE_Startup") {
      server = servers[i];
      from = "cache";
      read = false;
    } else if (c.rfind("SMS_Init ", 0) == 0) {
      from = c.substr(9, c.find(' ', 9) - 9);
    } else if (c.rfind("CACHE_Retrieve ", 0) == 0 || c.rfind("SMS_Retrieve ", 0) == 0) {
      read = true;
    } else if (c == "SMS_Shutdown" && read) {
      out.emplace_back(server, from);
    }
  }
  return out;
}

using Requested = std::vector<std::pair<std::string, std::string>>;

// Hits on the archive node and in the cache make two groups; every hit's document arrives at
// its announced place, and large objects are left out.
TEST(DocRetrieve, HitsOfTwoNodesEachAtTheirAnnouncedPlace) {
  LocalSession l;
  l.Add("1FAA1", 0, std::string(40, 'a'));
  l.Add("1FAA1", 40, std::string(30, 'b'));
  l.Add("1FAB1", 0, std::string(20, 'c'), false);
  l.Add("1FAC1", 0, std::string(25, 'd'));
  CsvHit* lo = l.Add("2LO$1", 0, std::string(10, 'e'));
  CsvRtn rtn = l.Run();
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  for (const Seen::Ann& a : l.seen.anns) EXPECT_NE(lo, a.hit);
  // The large object has no announcement; check the rest.
  l.docs.pop_back();
  l.ExpectEachHitsBytes();
  EXPECT_EQ(4u, l.seen.anns.size());
  EXPECT_EQ(l.pS->Server.pri_cb, l.pS.get());  // restored
  // One request per node, the node met last first.
  EXPECT_EQ((Requested{{"archive", "cache"}, {"archive", "ARC.SET-P1"}}), Requests());
}

// Hits of the session's server and of a migration server, in turns, on the same node: one
// request per server and node, and the sequence numbers run on across the requests, so that
// every announcement names the hit whose bytes lie there.
TEST(DocRetrieve, HitsOfAMigrationServerMakeTheirOwnRequest) {
  LocalSession l;
  ArcApplGroup* old = l.MigratedGroup();
  l.Add("1FAA1", 0, std::string(40, 'a'));
  l.Add("1FOA1", 0, std::string(35, 'p'), true, old);
  l.Add("1FAA1", 40, std::string(30, 'b'));
  l.Add("1FOA1", 35, std::string(15, 'q'), true, old);
  l.Add("1FOB1", 0, std::string(12, 'r'), false, old);
  l.Add("1FAB1", 0, std::string(20, 'c'), false);
  CsvRtn rtn = l.Run();
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  l.ExpectEachHitsBytes();
  EXPECT_EQ(l.pS->Server.pri_cb, l.pS.get());
  EXPECT_EQ(nullptr, l.migr.srvr.pri_cb);
  EXPECT_EQ((Requested{{"archive", "cache"},
                       {"older", "cache"},
                       {"older", "ARC.SET-P1"},
                       {"archive", "ARC.SET-P1"}}),
            Requests());
}

// 2500 hits of one group and node: every one fetched and announced once.
TEST(DocRetrieve, ManyHitsOfOneNode) {
  LocalSession l;
  for (int i = 0; i < 2500; ++i) {
    char name[12];
    std::snprintf(name, sizeof name, "1F%03d1", i / 25);
    l.Add(name, static_cast<uint32_t>(i % 25) * 8, std::string(8, static_cast<char>('a' + i % 26)));
  }
  CsvRtn rtn = l.Run();
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  EXPECT_EQ(2500u, l.seen.anns.size());
  l.ExpectEachHitsBytes();
  // All three blocks of hits go out in one request, in the order they came.
  EXPECT_EQ((Requested{{"archive", "ARC.SET-P1"}}), Requests());
  for (size_t i = 0; i < l.seen.anns.size(); ++i)
    ASSERT_EQ(&l.docs[i]->hit.UserHit, l.seen.anns[i].hit) << i;
}

// A caller that answers false from its data callback stops the retrieval.
TEST(DocRetrieve, CallerStopsTheStream) {
  LocalSession l;
  for (int i = 0; i < 5; ++i) {
    char name[12];
    std::snprintf(name, sizeof name, "1FA%c1", 'A' + i);
    l.Add(name, 0, std::string(30, 'x'));
  }
  l.seen.stop_after = 1;
  CsvRtn rtn = l.Run();
  EXPECT_NE(CSV_RC_OKAY, rtn.RC);
  EXPECT_LT(l.seen.anns.size(), 5u);
}

}  // namespace
