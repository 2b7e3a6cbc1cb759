// The sample archive of tools/vekarchive through client services on the local road: every
// document sample.json names is found by a search of its folder on its values and opens to
// the bytes kept beside it (a large object segment by segment), its stored object holds
// those bytes as given or in zlib's form, and the folder list holds every sample folder.
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "com_fixture.h"
#include "sample_manifest.h"

namespace {

using vektest::Json;
using vektest::ReadAll;

std::string g_opened;
CsvBool TakeData(CsvFolder*, char* data, unsigned int len) {
  if (data != nullptr) g_opened.append(data, len);
  return 1;
}

constexpr const char* kUser = "reader";
constexpr const char* kPassword = "Vk-2026a";

// Runs vekarchive once for the test program into a directory of its own.
class SampleArchive : public comtest::ComTest {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vek_sample_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    top_ = tmpl;
    dir_ = top_ + "/archive";
    ASSERT_TRUE(vektest::MakeSampleArchive(VEKARCHIVE, dir_, kUser, kPassword, &manifest_));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(top_); }

  void SetUp() override {
    comtest::ComTest::SetUp();
    CsvRtn rtn = CsvLogon("archive", "archive", kUser, kPassword, 'L', 0, dir_.c_str(), &s_);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
  }
  void TearDown() override {
    if (s_ != nullptr) CsvLogoff(s_, 1);
    comtest::ComTest::TearDown();
  }

  // Searches `folder` for the values of `search` (equal each; empty ones left out).
  CsvNum Search(CsvFolder* folder, const Json& search) {
    values_.assign(static_cast<size_t>(folder->NumCrit), "");
    for (size_t i = 0; i < search.items.size() && i < values_.size(); ++i)
      values_[i] = search.items[i].text;
    for (CsvNum i = 0; i < folder->NumCrit; ++i) {
      folder->Crit[i].SearchOperator = ARC_OPS_EQ;
      folder->Crit[i].pSearchValue[0] = values_[i].data();
      folder->Crit[i].pSearchValue[1] = nullptr;
      folder->Crit[i].pSearchSegment = nullptr;
    }
    CsvInvlSearchInfo invalid{};
    CsvRtn rtn = CsvSearchFolder(s_, folder, 0, 0, nullptr, nullptr, nullptr, &invalid);
    EXPECT_EQ(CSV_RC_OKAY, rtn.RC) << rtn.Msg.ID;
    return CsvGetNumHits(s_, folder);
  }

  static inline std::string top_, dir_;
  static inline Json manifest_;
  CsvServer* s_ = nullptr;
  std::vector<std::string> values_;
};

TEST_F(SampleArchive, FolderListHoldsEverySampleFolder) {
  const Json& folders = manifest_["folders"];
  ASSERT_GE(folders.items.size(), 5u);
  const CsvNum n = CsvGetNumFolders(s_);
  std::vector<CsvFolderName> names(static_cast<size_t>(n));
  CsvGetAllFolderNames(s_, names.data());
  std::vector<std::string> listed;
  for (const CsvFolderName& f : names)
    listed.emplace_back(std::string(f.pName) + "|" + (f.pDesc != nullptr ? f.pDesc : ""));
  // Names and descriptions come back as laid, quotes, markup and Latin-1 included.
  for (const Json& f : folders.items) {
    const std::string want = f["name"].text + "|" + f["description"].text;
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), want)) << want;
  }
}

TEST_F(SampleArchive, EveryDocumentIsFoundAndOpensToItsBytes) {
  std::string kinds;
  for (const Json& f : manifest_["folders"].items) {
    CsvFolder* folder = nullptr;
    CsvRtn rtn = CsvOpenFolder(s_, f["name"].text.c_str(), &folder);
    ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << f["name"].text << " " << rtn.Msg.ID;
    ASSERT_EQ(static_cast<CsvNum>(f["fields"].items.size()), folder->NumCrit);
    for (const Json& d : f["documents"].items) {
      const std::string& file = d["file"].text;
      kinds += d["type"].text;
      ASSERT_EQ(1, Search(folder, d["search"])) << file;
      CsvHit* hit = CsvGetFirstHit(s_, folder);
      // The hit shows each value as the field displays it (a date in its display format).
      for (size_t i = 0; i < d["shown"].items.size(); ++i) {
        const char* got = CsvGetHitValue(s_, folder, hit, static_cast<CsvNum>(i));
        EXPECT_EQ(d["shown"].items[i].text, got != nullptr ? got : "(none)") << file << " " << i;
      }
      char handle[512] = "";
      CsvGetDocHandleString(hit, handle, ',');
      EXPECT_EQ(d["handle"].text, handle) << file;

      g_opened.clear();
      CsvDoc* doc = nullptr;
      rtn = CsvOpenDoc(s_, folder, hit, &doc, 0, 0, TakeData, nullptr);
      ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << file << " " << rtn.Msg.ID;
      const Json& segments = d["segments"];
      if (segments.items.empty()) {
        EXPECT_EQ(1, doc->NumSegments) << file;
        EXPECT_TRUE(ReadAll(dir_ + "/" + file) == g_opened) << file;
      } else {
        // A large object: segment 0 comes with the open, the others one at a time.
        ASSERT_EQ(static_cast<CsvNum>(segments.items.size()), doc->NumSegments) << file;
        EXPECT_EQ(ReadAll(dir_ + "/" + segments.items[0].text), g_opened) << file;
        std::string whole = g_opened;
        for (size_t k = 1; k < segments.items.size(); ++k) {
          g_opened.clear();
          rtn = CsvGetDocSegment(doc, static_cast<CsvNum>(k), TakeData, nullptr);
          ASSERT_EQ(CSV_RC_OKAY, rtn.RC) << file << " segment " << k << " " << rtn.Msg.ID;
          EXPECT_EQ(ReadAll(dir_ + "/" + segments.items[k].text), g_opened) << k;
          whole += g_opened;
        }
        EXPECT_EQ(ReadAll(dir_ + "/" + file), whole);
      }
      CsvCloseDoc(doc);
    }
    CsvCloseFolder(s_, folder, 1);
  }
  // Each kind the gateway's pages show: line data, AFP, PDF, images, e-mail, compound.
  // (The applications' letters: PDF is 'R'.)
  for (char k : std::string("LARGTEO")) EXPECT_NE(std::string::npos, kinds.find(k)) << k;
}

// More matches than a page of three hits holds: one search of the statements finds five.
TEST_F(SampleArchive, OneSearchFindsMoreThanThree) {
  CsvFolder* folder = nullptr;
  ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s_, "Statements", &folder).RC);
  Json search;
  search.items.emplace_back().text = "2002";
  EXPECT_EQ(5, Search(folder, search));
  CsvCloseFolder(s_, folder, 1);
}

// A segment criterion lists the segments of the folder's groups, each with its selection
// text, on the local archive as on a server: its group's segment tables are found by the
// group id the segment query names.
TEST_F(SampleArchive, SegmentCriterionListsItsGroupsSegments) {
  for (const Json& f : manifest_["folders"].items) {
    const Json& texts = f["segment_texts"];
    if (texts.items.empty()) continue;
    CsvFolder* folder = nullptr;
    ASSERT_EQ(CSV_RC_OKAY, CsvOpenFolder(s_, f["name"].text.c_str(), &folder).RC);
    std::vector<std::string> got;
    for (CsvNum i = 0; i < folder->NumCrit; ++i) {
      const CsvCrit& c = folder->Crit[i];
      if (c.Type != 'S') continue;
      for (CsvNum k = 0; k < c.NumSegments; ++k)
        got.emplace_back(CsvGetSegmentSelectionLineText(s_, &c.pSegments[k], 0));
    }
    std::vector<std::string> want;
    for (const Json& t : texts.items) want.push_back(t.text);
    EXPECT_EQ(want, got) << f["name"].text;
    CsvCloseFolder(s_, folder, 1);
  }
}

// The stored object of each document holds its bytes: as given, or in zlib's form.
TEST_F(SampleArchive, StoredObjectsHoldTheBytes) {
  for (const Json& f : manifest_["folders"].items) {
    for (const Json& d : f["documents"].items) {
      if (!d["segments"].items.empty()) continue;  // its object holds the index text first
      const std::string object = ReadAll(dir_ + "/" + d["object"].text);
      const std::string bytes = ReadAll(dir_ + "/" + d["file"].text);
      ASSERT_FALSE(object.empty()) << d["object"].text;
      const std::string& handle = d["handle"].text;
      const char comp = handle[handle.find(",U,") + 3];
      if (comp == 'D') {
        EXPECT_TRUE(object == bytes) << d["file"].text;
        continue;
      }
      ASSERT_EQ('O', comp) << handle;
      std::string out(bytes.size() + 16, '\0');
      uLongf n = out.size();
      ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                                 reinterpret_cast<const Bytef*>(object.data()), object.size()))
          << d["file"].text;
      out.resize(n);
      EXPECT_TRUE(out == bytes) << d["file"].text;
    }
  }
}

// The tool's interface: three arguments, and a directory that does not exist yet.
TEST(SampleArchiveTool, RefusesWrongUse) {
  struct Case {
    std::string args;
    int status;
  } cases[] = {{"", 2}, {"/tmp x", 2}, {"/tmp reader secret", 1}};
  for (const Case& c : cases) {
    const std::string cmd = std::string(VEKARCHIVE) + " " + c.args + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(c.status, WEXITSTATUS(status)) << c.args;
  }
}

}  // namespace
