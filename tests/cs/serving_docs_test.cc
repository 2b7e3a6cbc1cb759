// Documents end to end through the serving program over the sample archive of
// tools/vekarchive, whose groups carry their full definitions and permission rows: client
// services logged on over TCP and on the local road (the oracle) find the same hits, open
// every document to the same bytes (the files beside the archive), in stored compression
// too, fetch a large object's segments, see each other's notes and documents added, and a
// search cancelled from a second thread ends the same way on both roads with the session
// still usable.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arcdb.h"
#include "arcdb_docs.h"
#include "archive_fixture.h"
#include "com_fixture.h"
#include "installed_ini.h"
#include "local_tables.h"
#include "sample_manifest.h"
#include "serving_program.h"

namespace {

using vektest::Json;
using vektest::ReadAll;

constexpr const char* kUser = "reader";
constexpr const char* kPassword = "Vk-2026a";
constexpr int kManyRows = 20000;

std::string g_data;
CsvBool TakeData(CsvFolder*, char* data, unsigned int len) {
  if (data != nullptr) g_data.append(data, len);
  return 1;
}

std::string Inflate(const std::string& z, size_t size) {
  std::string out(size + 64, '\0');
  uLongf n = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()),
                 z.size()) != Z_OK)
    return "(not zlib)";
  out.resize(n);
  return out;
}

// One road's session and the folders it opened.
struct Road {
  const char* name;
  CsvServer* s = nullptr;
};

// What a search and its hits show: the count, and per hit its handle text and values.
struct Hits {
  CsvRtn rtn{};
  std::vector<std::string> rows;
};

class ServedDocs : public comtest::ComTest {
 protected:
  // The sample archive for the test program, with many more statements of account 9999 for
  // a search that runs long.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vek_served_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    top_ = tmpl;
    dir_ = top_ + "/archive";
    ASSERT_TRUE(vektest::MakeSampleArchive(VEKARCHIVE, dir_, kUser, kPassword, &manifest_));
    ASSERT_EQ(ARCCS_OKAY, LoadManyStatements());
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(top_); }

  static ArcCS LoadManyStatements() {
    vektest::LocalServer local(dir_);
    ArcServer* s = local.get();
    s->os_clnt.cp = 819;
    if (ArcCS rc = ArcDB_Startup(s); rc != ARCCS_OKAY) return rc;
    ArcCS rc = ArcDB_Init(s);
    ArcApplGroup ag{};
    if (rc == ARCCS_OKAY) rc = ArcDB_ApplGroupGetInfo(s, 5001, &ag);
    ArcSegment seg{};
    seg.agid = ag.agid;
    std::snprintf(seg.table_name, sizeof seg.table_name, "%s1", ag.agid_name);
    std::vector<ArcField> values(3 * kManyRows);
    std::vector<ArcDocHandle> handles(kManyRows);
    std::vector<ArcDocList> list(kManyRows);
    char account[] = "9999";
    char kind[] = "TXT";
    for (int i = 0; i < kManyRows; ++i) {
      values[3 * i].str = account;
      values[3 * i + 1].i = 100000 + i;
      values[3 * i + 2].str = kind;
      std::snprintf(handles[i].name, sizeof handles[i].name, "%s", "2FAA");
      handles[i].comp_len = 169;
      handles[i].comp_type = 'O';
      handles[i].annot = 'N';
      list[i].doc.flds = &values[3 * i];
      list[i].doc.handle = &handles[i];
      list[i].next = i + 1 < kManyRows ? &list[i + 1] : nullptr;
    }
    uint32_t loaded = 0;
    if (rc == ARCCS_OKAY)
      rc = ArcDB_DocLoad(s, &ag, &seg, list.data(), nullptr, 0, kManyRows, &loaded);
    ArcDB_Term(s, rc);
    ArcDB_Shutdown(s);
    vek::sadb::local::FreeGroupFields(&ag);
    return rc == ARCCS_OKAY && loaded != static_cast<uint32_t>(kManyRows) ? ARCCS_FAILED : rc;
  }

  void SetUp() override {
    comtest::ComTest::SetUp();
    program_ = std::make_unique<servingtest::ServingProgram>(dir_);
    ASSERT_NE(0, program_->port());
    CsvRtn rtn = CsvLogon(comtest::HostText(program_->port()).c_str(), nullptr, kUser, kPassword,
                          'T', 0, nullptr, &served_.s);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << "served " << rtn.Msg.ID;
    rtn = CsvLogon("archive", "archive", kUser, kPassword, 'L', 0, dir_.c_str(), &local_.s);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << "local " << rtn.Msg.ID;
  }
  void TearDown() override {
    for (Road* r : {&served_, &local_}) {
      if (r->s != nullptr) CsvLogoff(r->s, 1);
    }
    program_.reset();
    comtest::ComTest::TearDown();
  }

  static CsvFolder* Open(const Road& r, const std::string& name) {
    CsvFolder* f = nullptr;
    const CsvRtn rtn = CsvOpenFolder(r.s, name.c_str(), &f);
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << r.name << " " << name << " " << rtn.Msg.ID;
    return f;
  }

  // Searches with each criterion equal to its value in `values` (left empty past them);
  // `cb` sees each hit.
  static Hits Search(const Road& r, CsvFolder* f, const std::vector<std::string>& values,
                     CsvSearchFolderCB cb = nullptr) {
    std::vector<std::string> v(static_cast<size_t>(f->NumCrit));
    for (size_t i = 0; i < values.size() && i < v.size(); ++i) v[i] = values[i];
    for (CsvNum i = 0; i < f->NumCrit; ++i) {
      f->Crit[i].SearchOperator = ARC_OPS_EQ;
      f->Crit[i].pSearchValue[0] = v[i].data();
      f->Crit[i].pSearchValue[1] = nullptr;
    }
    CsvInvlSearchInfo invalid{};
    Hits h;
    h.rtn = CsvSearchFolder(r.s, f, 0, 0, nullptr, cb, nullptr, &invalid);
    for (CsvHit* hit = CsvGetFirstHit(r.s, f); hit != nullptr; hit = CsvGetNextHit(hit)) {
      char handle[512] = "";
      CsvGetDocHandleString(hit, handle, ',');
      std::string row = handle;
      for (CsvNum i = 0; i < f->NumCrit; ++i) {
        const char* value = CsvGetHitValue(r.s, f, hit, i);
        row += std::string("|") + (value != nullptr ? value : "");
      }
      h.rows.push_back(row);
    }
    return h;
  }

  static std::vector<std::string> SearchOf(const Json& doc) {
    std::vector<std::string> v;
    for (const Json& j : doc["search"].items) v.push_back(j.text);
    return v;
  }

  // The document's data as an open gives it, and each further segment's; with `kept` the
  // further segments (the whole of a document of one) come in their stored compression, as
  // the gateway's segment pages ask for them.
  static std::vector<std::string> Fetch(const Road& r, CsvFolder* f, CsvNum segments,
                                        bool kept = false) {
    struct Option {
      CsvServer* s;
      bool on;
      void Set(bool v) const {
        if (on) CsvSetDataRetrievalOptions(s, CSV_DATA_OPTION_STORED_COMPRESSION, v ? 1 : 0);
      }
      ~Option() { Set(false); }
    } option{r.s, kept};
    std::vector<std::string> out;
    CsvHit* hit = CsvGetFirstHit(r.s, f);
    if (hit == nullptr) return out;
    g_data.clear();
    CsvDoc* doc = nullptr;
    option.Set(segments == 1);
    CsvRtn rtn = CsvOpenDoc(r.s, f, hit, &doc, 0, 0, TakeData, nullptr);
    option.Set(true);
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << r.name << " " << rtn.Msg.ID;
    if (rtn.RC != CSV_RC_OKAY) return out;
    EXPECT_EQ(segments, doc->NumSegments) << r.name;
    out.push_back(g_data);
    for (CsvNum k = 1; k < doc->NumSegments; ++k) {
      g_data.clear();
      rtn = CsvGetDocSegment(doc, k, TakeData, nullptr);
      EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << r.name << " segment " << k << " " << rtn.Msg.ID;
      out.push_back(g_data);
    }
    CsvCloseDoc(doc);
    return out;
  }

  static inline std::string top_, dir_;
  static inline Json manifest_;
  std::unique_ptr<servingtest::ServingProgram> program_;
  Road served_{"served"};
  Road local_{"local"};
};

// Every document: the same hits on both roads, and the same data, which are the file's
// bytes; with the stored compression kept, the same stored bytes, which are the file's as
// given or in zlib's form.
TEST_F(ServedDocs, QueriesAndDownloadsEqualTheLocalRoad) {
  int stored = 0, zlib = 0;
  for (const Json& f : manifest_["folders"].items) {
    const std::string& name = f["name"].text;
    CsvFolder* sf = Open(served_, name);
    CsvFolder* lf = Open(local_, name);
    ASSERT_TRUE(sf != nullptr && lf != nullptr) << name;
    ASSERT_EQ(lf->NumCrit, sf->NumCrit) << name;
    for (const Json& d : f["documents"].items) {
      const std::string& file = d["file"].text;
      SCOPED_TRACE(file);
      const Hits want = Search(local_, lf, SearchOf(d));
      const Hits got = Search(served_, sf, SearchOf(d));
      ASSERT_EQ(CSV_RC_OKAY, got.rtn.RC) << got.rtn.Msg.ID;
      ASSERT_EQ(1u, want.rows.size());
      EXPECT_EQ(want.rows, got.rows);

      const CsvNum segments = std::max<CsvNum>(1, static_cast<CsvNum>(d["segments"].items.size()));
      const std::vector<std::string> direct = Fetch(local_, lf, segments);
      const std::vector<std::string> served = Fetch(served_, sf, segments);
      EXPECT_TRUE(direct == served);
      std::string whole;
      for (const std::string& part : served) whole += part;
      EXPECT_TRUE(ReadAll(dir_ + "/" + file) == whole);

      // Kept in their stored form: 'D' documents travel as they are, 'O' ones (and a large
      // object's segments) as zlib's.
      const std::vector<std::string> kept_direct = Fetch(local_, lf, segments, true);
      const std::vector<std::string> kept = Fetch(served_, sf, segments, true);
      EXPECT_TRUE(kept_direct == kept);
      const std::string& handle = d["handle"].text;
      if (kept.empty()) continue;
      if (segments > 1) {
        ASSERT_EQ(static_cast<size_t>(segments), kept.size());
        for (size_t k = 1; k < kept.size(); ++k) {
          const std::string part = ReadAll(dir_ + "/" + d["segments"].items[k].text);
          EXPECT_TRUE(Inflate(kept[k], part.size()) == part) << k;
        }
        continue;
      }
      if (handle.find(",D,") != std::string::npos) {
        ++stored;
        EXPECT_TRUE(kept[0] == ReadAll(dir_ + "/" + file));
      } else {
        ++zlib;
        const std::string bytes = ReadAll(dir_ + "/" + file);
        EXPECT_TRUE(Inflate(kept[0], bytes.size()) == bytes);
      }
    }
    CsvCloseFolder(served_.s, sf, 1);
    CsvCloseFolder(local_.s, lf, 1);
  }
  EXPECT_GT(stored, 0);
  EXPECT_GT(zlib, 0);
}

// A note added over the served road is the local road's too, and both list the same. The
// local archive keeps its notes under the installation's notes root.
TEST_F(ServedDocs, NotesEqualTheLocalRoad) {
  std::filesystem::create_directories(top_ + "/notes");
  InstalledIni ini("[PATHS]\nVEK=" + top_ + "/notes/\n");
  auto notes = [](const Road& r, bool add) {
    std::vector<std::string> out;
    CsvFolder* f = Open(r, "Letters");
    if (f == nullptr) return out;
    EXPECT_EQ(1u, Search(r, f, {"Harbour Supplies Ltd"}).rows.size()) << r.name;
    CsvDoc* doc = nullptr;
    CsvRtn rtn = CsvOpenDoc(r.s, f, CsvGetFirstHit(r.s, f), &doc, 1, 0, nullptr, nullptr);
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << r.name << " " << rtn.Msg.ID;
    if (doc == nullptr) return out;
    if (add) {
      rtn = CsvAddNote(doc, 1, 1, 1, 10, 20, 'Y', "Paid in full on 19 January.");
      EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << r.name << " " << rtn.Msg.ID;
    }
    rtn = CsvRetrieveNotes(doc);
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << r.name << " " << rtn.Msg.ID;
    for (CsvNote* n = CsvGetFirstNote(doc); n != nullptr; n = CsvGetNextNote(n)) {
      out.push_back(std::string(n->pText) + "|" + n->UserID + "|" + std::to_string(n->PageNumber) +
                    "|" + std::to_string(n->Public) + "|" + std::to_string(n->NoteNumber));
    }
    CsvCloseDoc(doc);
    CsvCloseFolder(r.s, f, 1);
    return out;
  };
  const std::vector<std::string> served = notes(served_, true);
  ASSERT_EQ(1u, served.size());
  EXPECT_EQ("Paid in full on 19 January.|READER|1|1|1", served[0]);
  EXPECT_EQ(served, notes(local_, false));
}

// A document stored over the served road is found and opened on the local road with the
// stored file's bytes, as well as on the served one.
TEST_F(ServedDocs, ADocumentAddedOverTheServedRoadIsTheLocalRoads) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Served letter line " + std::to_string(i) + "\n";
  CsvFolder* sf = Open(served_, "Letters");
  ASSERT_NE(nullptr, sf);
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  std::fwrite(text.data(), 1, text.size(), file);
  std::string customer = "Served Road Ltd", sent = "20260201";
  char* values[] = {customer.data(), sent.data()};
  CsvNum err = -1;
  const CsvRtn rtn = CsvStoreDoc(served_.s, sf, "Letters", "Text", values, 1, file, &err);
  std::fclose(file);
  ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID << " at " << err;
  CsvFolder* lf = Open(local_, "Letters");
  ASSERT_NE(nullptr, lf);
  const Hits want = Search(local_, lf, {customer, sent});
  ASSERT_EQ(1u, want.rows.size());
  EXPECT_EQ(want.rows, Search(served_, sf, {customer, sent}).rows);
  EXPECT_EQ(std::vector<std::string>{text}, Fetch(local_, lf, 1));
  EXPECT_EQ(std::vector<std::string>{text}, Fetch(served_, sf, 1));
}

std::atomic<CsvServer*> g_cancel_target{nullptr};
CsvBool CancelOnFirstHit(CsvFolder*, CsvHit*, CsvNum total, CsvNum, CsvNum) {
  if (total == 1) std::thread([] { CsvCancelOperation(g_cancel_target.load()); }).join();
  return 1;
}

// A long search cancelled from a second thread at its first hit ends cancelled on both
// roads, short of every row; the session then searches again.
TEST_F(ServedDocs, ACancelDuringALongSearchEqualsTheLocalRoad) {
  for (Road* r : {&served_, &local_}) {
    SCOPED_TRACE(r->name);
    CsvFolder* f = Open(*r, "Statements");
    ASSERT_NE(nullptr, f);
    const Hits all = Search(*r, f, {"9999"});
    ASSERT_EQ(CSV_RC_OKAY, all.rtn.RC) << all.rtn.Msg.ID;
    ASSERT_EQ(static_cast<size_t>(kManyRows), all.rows.size());
    g_cancel_target = r->s;
    const Hits cut = Search(*r, f, {"9999"}, CancelOnFirstHit);
    g_cancel_target = nullptr;
    EXPECT_EQ(CSV_RC_CANCEL, cut.rtn.RC) << cut.rtn.Msg.ID;
    EXPECT_LT(cut.rows.size(), all.rows.size());
    const Hits again = Search(*r, f, {"2002"});
    EXPECT_EQ(CSV_RC_OKAY, again.rtn.RC) << again.rtn.Msg.ID;
    EXPECT_EQ(5u, again.rows.size());
    CsvCloseFolder(r->s, f, 1);
  }
}

}  // namespace
