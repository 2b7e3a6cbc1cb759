// Document handlers through the dispatcher against the record server: retrieval in its
// views (data with their MIME type, the viewer plug-in stream, the text view), a document
// spilled to a temporary file, the per-user document cache, and the error answers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "docs_archive.h"
#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_cs.h"
#include "vekweb_dispatch.h"
#include "vekweb_doccache.h"
#include "www_fixture.h"

namespace {

using comtest::RecordServer;
using wwwtest::DocsArchive;

// Names that start with a dot are skipped, which leaves out "." and ".." too. A directory that
// can't be opened gives an empty list, so an empty result does not prove that it exists. The order
// is whatever readdir returns.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return out;
}

// Each test sets up archive_, calls Configure to start client services with the settings it needs,
// and then sends queries through Run. The archive's counters tell whether an answer came from the
// server or from a local file.
class GatewayDocs : public ::testing::Test {
 protected:
  // The directory is made first because the configuration text names it as TempDir.
  void SetUp() override {
    ASSERT_EQ(0, ::mkdir(temp_.c_str(), 0700));
    Configure("");
    archive_.rows = {{"Smith"}};
  }
  // Client services end before their files are removed. The directory has to be emptied first,
  // since rmdir refuses one with entries in it. One test has already removed it, so failures here
  // are ignored.
  void TearDown() override {
    CsvTerm();
    for (const std::string& e : Entries(temp_)) ::unlink((temp_ + "/" + e).c_str());
    ::rmdir(temp_.c_str());
  }
  // Starts client services anew with a fresh configuration, ending the former run first. What was
  // held in memory is lost, but the files in dir_ stay, which lets a test play a new process that
  // finds an old cache. The extra lines land in the same section as the two directories.
  void Configure(const std::string& extra) {
    if (started_) CsvTerm();
    cfg_ = wwwtest::NewConfig();
    wwwtest::Request req(cfg_.get());
    ASSERT_EQ(0, wwwtest::InitFromText(cfg_.get(), req.get(), dir_,
                                       "[configuration]\nCacheDir=" + dir_.path() +
                                           "\nTempDir=" + temp_ + "\n" + extra));
    ASSERT_TRUE(CS_Init(cfg_.get(), req.get(), 819));
    started_ = true;
  }

  struct Answer {
    std::string type;  // the Content-type header
    std::string body;
  };
  // One request of user bob with the query items `query` (the logon items are added).
  Answer Run(const std::string& query, const char* user = "bob") {
    // A new request for each call, so nothing but the configuration, client services and files
    // carries over between two queries.
    wwwtest::Request req(cfg_.get());
    const std::string q = "_s=127.0.0.1&_pt=" + std::to_string(server_.port()) + "&_u=" + user +
                          "&_p=secret&_f=Docs&" + query;
    Answer a;
    // The request is dispatched only if the session could be set up. Either way the headers and
    // body are collected, so an error page from the set-up can be examined too.
    if (VekWeb_InitSession(cfg_.get(), req.get(), q.c_str(), "/cgi-bin/vekweb", "curl", nullptr) ==
        0) {
      VekWeb_ProcessRequest(cfg_.get(), req.get());
    }
    for (size_t i = 0; i < req.out()->getNumHttpHeaders(); ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      req.out()->getHttpHeader(i, &name, &value);
      if (std::strcmp(name, "Content-type") == 0) a.type = value;
    }
    a.body = req.Body();
    return a;
  }

  vektest::TestScratchDir dir_{"vek_docs_"};
  // Built from dir_, so it has to be declared after it.
  std::string temp_ = dir_.path() + "/tmp";
  wwwtest::ConfigPtr cfg_;
  bool started_ = false;
  DocsArchive archive_;
  // The handler comes from archive_, so the server is declared after it. Members are destroyed in
  // reverse order, which means the server goes before the archive it answers from.
  RecordServer server_{archive_.archive.handler()};
};

TEST_F(GatewayDocs, DataGoWithTheMimeTypeOfTheirType) {
  // The length is given because a plain C string would end at the zero byte after "II*".
  const std::string data("II*\0binary\xff\x01", 13);
  // The document arrives in two pieces, so the body also shows that they are joined in order.
  archive_.chunks = {data.substr(0, 5), data.substr(5)};
  // By the application's type letter.
  struct Case {
    char type;
    const char* mime;
  } cases[] = {{'T', "image/tiff"}, {'R', "application/pdf"}, {'G', "image/gif"},
               {'B', "image/bmp"},  {'J', "image/jpeg"},      {'Q', "image/png"},
               {'P', "image/pcx"}};
  for (const Case& c : cases) {
    archive_.doc_type = c.type;
    // A restart for each type keeps what client services learned about the former one out of this
    // case.
    Configure("");
    const Answer a = Run("_a=r&Name=Smith");
    EXPECT_EQ(c.mime, a.type) << c.type;
    EXPECT_EQ(data, a.body) << c.type;
  }
}

TEST_F(GatewayDocs, ErrorsAnswerWithAPage) {
  archive_.doc_type = 'N';
  Configure("");
  struct Case {
    const char* query;
    const char* msg;
  } cases[] = {
      {"_a=r&Name=Smith", "MSG=The document for 'Smith' is not displayable or printable\n"},
      {"_a=r&_d=nothing", "MSG=No documents meet the search criteria\n"},
      {"_a=g&Name=Smith", "MSG=The argument '_segment' was not specified\n"},
  };
  for (const Case& c : cases) {
    // With _nohtml=1 the error comes as plain lines that start with "[ERROR]", which makes the
    // message easy to match.
    const Answer a = Run(std::string(c.query) + "&_nohtml=1");
    EXPECT_EQ(0u, a.body.find("[ERROR]\n")) << c.query << a.body;
    EXPECT_NE(std::string::npos, a.body.find(c.msg)) << c.query << a.body;
  }
}

TEST_F(GatewayDocs, ViewingWithoutPermissionIsRefusedWithTheDocumentsName) {
  // The document is still found, so its name can appear in the refusal.
  archive_.doc_perms = 0;
  Configure("");
  const Answer a = Run("_a=r&Name=Smith&_nohtml=1");
  EXPECT_NE(std::string::npos,
            a.body.find("MSG=The user is not permitted to perform this operation for document "
                        "'Smith'\n"))
      << a.body;
}

TEST_F(GatewayDocs, ATemporaryFileThatCannotBeMadeIsReported) {
  Configure("DocSize=1024\n");
  // The directory goes after start-up, so the failure arises within the request itself.
  ASSERT_EQ(0, ::rmdir(temp_.c_str()));
  // 3000 bytes are more than the 1024 allowed in memory, so a file is needed. The name in the
  // message is empty because none was made, and errno 2 is ENOENT.
  archive_.chunks = {std::string(3000, 'x')};
  const Answer a = Run("_a=r&Name=Smith&_nohtml=1");
  EXPECT_NE(std::string::npos, a.body.find("MSG=Unable to create file ><.  errno=2\n")) << a.body;
}

TEST_F(GatewayDocs, WithoutAnOpenFolderTheAnswerSaysSo) {
  // Both handlers are called directly, past the dispatcher and the logon, so that no folder is
  // open. The _seg item rules out a missing segment argument as the cause of the error.
  for (auto handler : {VekWeb_retrieve, VekWeb_getsegment}) {
    wwwtest::Request req(cfg_.get());
    req->bNoHTML = true;
    req->pQueryList = new Parse(cfg_.get(), req.get(), "_seg=1");
    EXPECT_EQ(1, handler(cfg_.get(), req.get()));
    EXPECT_EQ("[ERROR]\nID=2167\nMSG=No documents meet the search criteria\n", req.Body());
  }
}

TEST_F(GatewayDocs, TemporaryFilesAreTheUsersAloneAndNeverShared) {
  wwwtest::Request req(cfg_.get());
  std::snprintf(req->szTempPrefix, sizeof req->szTempPrefix, "p-");
  char* first = nullptr;
  char* second = nullptr;
  FILE* a = VekWebP_CreateTempFile(cfg_.get(), req.get(), &first);
  // The second file is made while the first is still open and with the same prefix, so the names
  // have to differ by themselves.
  FILE* b = VekWebP_CreateTempFile(cfg_.get(), req.get(), &second);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(0u, std::string(first).find(temp_ + "/p-"));
  struct stat st {};
  ASSERT_EQ(0, ::stat(first, &st));
  // The mask drops the file type bits and leaves the permissions to compare.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::fclose(a);
  std::fclose(b);
  ::unlink(first);
  ::unlink(second);
  // The names are heap strings that belong to the caller, apart from the open files.
  std::free(first);
  std::free(second);
}

TEST_F(GatewayDocs, ALargeDocumentSpillsToATemporaryFileAndArrivesWhole) {
  Configure("DocSize=1024\n");
  ASSERT_EQ(1024u, cfg_->ulFileMemSize);
  std::string data;
  // Ten lines of 7 bytes, 90 of 8 and 800 of 9 make 7990 bytes. The first piece of 700 still fits
  // in 1024, and the second brings the total to 3700 and passes the limit in the middle of the
  // transfer.
  for (int i = 0; i < 900; ++i) data += "line " + std::to_string(i) + "\n";
  archive_.chunks = {data.substr(0, 700), data.substr(700, 3000), data.substr(3700)};
  // A long autofind text is cut to its field.
  const Answer a = Run("_a=r&Name=Smith&_autofind=" + std::string(3000, 'a') + "%3C");
  EXPECT_EQ("image/tiff", a.type);
  EXPECT_EQ(data, a.body);
  // The temporary file must be gone once the answer has been sent.
  EXPECT_TRUE(Entries(temp_).empty());
}

TEST_F(GatewayDocs, ACachedDocumentIsServedToItsOwnUserOnly) {
  Configure("CacheDocs=1\n");
  ASSERT_TRUE(cfg_->bDocCaching);
  archive_.chunks = {"first"};
  EXPECT_EQ("first", Run("_a=r&Name=Smith").body);
  // doc_gets counts the fetches that reached the archive, and this first one fills the cache.
  EXPECT_EQ(1, archive_.doc_gets);
  bool named = false;
  for (const std::string& e : Entries(dir_.path()))
    named |= e.find("_bob_") != std::string::npos && e.size() > 4 &&
             e.compare(e.size() - 4, 4, ".doc") == 0;
  EXPECT_TRUE(named);
  // The archive's copy changes: bob still gets his cached one, from the cache file.
  archive_.chunks = {"second"};
  const std::string id_query = "_a=r&Name=Smith";
  EXPECT_EQ("first", Run(id_query).body);
  // The count has not moved, so the old text came from the cache and not from a second fetch.
  EXPECT_EQ(1, archive_.doc_gets);
  // Another user's request goes to the server, which decides.
  EXPECT_EQ("second", Run(id_query, "carol").body);
  EXPECT_EQ(2, archive_.doc_gets);
}

TEST_F(GatewayDocs, ThePluginStreamHasItsHeadersBeforeTheData) {
  archive_.doc_type = 'A';
  Configure("");
  // The row names resource 7, so the stream has resources to carry ahead of the document.
  archive_.rows[0].rid = 7;
  archive_.chunks = {"AFPDATA"};
  const Answer a = Run("_a=r&Name=Smith&_afp=plugin");
  EXPECT_EQ("application/afp", a.type);
  // The stream opens with 12 bytes and a second header of 28, so the data starts at offset 40. The
  // check comes first because substr throws when its start lies past the end.
  ASSERT_GE(a.body.size(), 12u + 28u) << a.body;
  // "JEX#", 2100 + print 1 + copy 2, segment key -1 for a one-segment document.
  EXPECT_EQ(std::string("JEX#\x00\x00\x08\x37\xff\xff\xff\xff", 12), a.body.substr(0, 12));
  // In this header, byte 0 tells how the table of contents is packed, bytes 3 to 6 hold its
  // length, bytes 7 to 10 the length of the resources, and byte 11 the document's type.
  const std::string first = a.body.substr(12, 28);
  EXPECT_EQ(0, first[0]);  // no table of contents
  EXPECT_EQ('A', first[11]);
  EXPECT_EQ(std::string("\0\0\0\0", 4), first.substr(3, 4));
  // The bytes are cast to unsigned first, as a signed char of 0x80 or more would fill the upper
  // bits of the sum.
  const uint32_t res_len = (static_cast<uint8_t>(first[7]) << 24) |
                           (static_cast<uint8_t>(first[8]) << 16) |
                           (static_cast<uint8_t>(first[9]) << 8) | static_cast<uint8_t>(first[10]);
  // Skipping res_len bytes must land exactly on the document, so this fails if the stated length
  // is too short or too long.
  EXPECT_EQ(a.body.substr(40, res_len) + "AFPDATA", a.body.substr(40)) << res_len;
}

TEST_F(GatewayDocs, AResourceGroupIsFetchedOnceAndKeptInItsFile) {
  archive_.doc_type = 'A';
  Configure("");
  // Two documents with different objects share resource 7, so the second request should need no
  // further fetch of it.
  archive_.rows = {{"Smith", "A-1", "OBJ1", 7}, {"Jones", "A-2", "OBJ2", 7}};
  archive_.chunks = {"AFPDATA"};
  const std::vector<std::string> ids = wwwtest::DocIds(server_);
  ASSERT_EQ(2u, ids.size());
  const Answer first = Run("_a=r&_afp=plugin&_d=" + wwwtest::Escaped(ids[0]));
  const Answer second = Run("_a=r&_afp=plugin&_d=" + wwwtest::Escaped(ids[1]));
  EXPECT_EQ(1, archive_.res_gets);
  // A new process (client services started anew) takes them from the resource file.
  Configure("");
  const Answer third = Run("_a=r&_afp=plugin&_d=" + wwwtest::Escaped(ids[1]));
  EXPECT_EQ(1, archive_.res_gets);
  // The answer after the restart must match byte for byte, whether the resources came from memory
  // or from the file.
  EXPECT_EQ(second.body, third.body);
  // The same resources in both streams, behind the headers.
  EXPECT_EQ(first.body.substr(12 + 7, 4), second.body.substr(12 + 7, 4));
  EXPECT_EQ("RESAFPDATA", second.body.substr(40));
  // The resource file belongs to the server (group 5, resource 7), not to the user.
  bool res_file = false;
  for (const std::string& e : Entries(dir_.path()))
    res_file |= e == "127.0.0.1" + std::to_string(server_.port()) + "_5-7.res";
  EXPECT_TRUE(res_file);
}

TEST_F(GatewayDocs, TheTextViewShowsArchivedMarkupAsText) {
  archive_.doc_type = 'A';
  Configure("");
  // The text holds markup signs and two Latin-1 bytes, so the view has to escape the signs and
  // turn each E9 into C3 A9.
  archive_.chunks = {"<script>alert(1)</script> & \xe9t\xe9"};
  const Answer a = Run("_a=r&Name=Smith&_afp=ascii");
  EXPECT_EQ(0u, a.type.find("text/html")) << a.type;
  EXPECT_NE(std::string::npos,
            a.body.find("<pre>\n&lt;script&gt;alert(1)&lt;/script&gt; &amp; \xc3\xa9t\xc3\xa9"
                        "</pre>\n"))
      << a.body;
  EXPECT_EQ(std::string::npos, a.body.find("<script>")) << a.body;
}

// The big-endian number at `p`.
uint32_t BE(const std::string& text, size_t at) {
  // Read as unsigned bytes so that values from 0x80 up are not widened with their sign. The caller
  // makes sure that four bytes follow the offset.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

TEST_F(GatewayDocs, ALargeDocumentComesInSegments) {
  archive_.doc_type = 'A';
  Configure("CacheDocs=1\n");
  // Seven pages, three to a segment: three segments, the further two at offsets 100, 200.
  doctest::LargeObject lo(7, 3, {"N"}, {{1, "p1", {{0, "v"}}}});
  const std::string desc = lo.Text();
  // The row gives the size of the description, which tells where it ends and the first segment
  // begins in the fetched data.
  archive_.rows = {{"Big", "A-1", "1FAA$", 0, static_cast<uint32_t>(desc.size())}};
  archive_.chunks = {desc, "SEGMENT0"};
  archive_.segments = {{100, "SEGMENT1"}, {200, "SEGMENT2"}};
  const std::string id = wwwtest::Escaped(wwwtest::DocIds(server_).at(0));

  const Answer first = Run("_a=r&_afp=plugin&_d=" + id);
  ASSERT_GE(first.body.size(), 40u) << first.body;
  // A document in one piece has the key -1 at this place.
  EXPECT_EQ(0u, BE(first.body, 8));  // segment key 0: more segments follow
  const std::string head = first.body.substr(12, 28);
  const char toc_comp = head[0];
  const uint32_t toc_len = BE(head, 3);
  ASSERT_GT(toc_len, 0u);
  char* toc = nullptr;
  uint32_t toc_size = 0;
  // Unpacks the table by converting from the method named in the header to 'N'. The result is a
  // new heap buffer, copied into a string and freed at once.
  ASSERT_TRUE(CS_CompressData(first.body.data() + 40, toc_len, toc_comp, 'N', &toc, &toc_size))
      << toc_comp;
  const std::string table(toc, toc_size);
  std::free(toc);
  // The table carries ready-made links back to the gateway, so the viewer can ask for the further
  // segments with _a=g.
  EXPECT_NE(std::string::npos, table.find("&_a=g&_seg=")) << table;
  EXPECT_NE(std::string::npos, table.find("/cgi-bin/vekweb?_f=Docs&_afp=plugin&_d=")) << table;
  EXPECT_EQ("SEGMENT0", first.body.substr(first.body.size() - 8));

  for (int seg : {1, 2}) {
    const Answer a = Run("_a=g&_afp=plugin&_seg=" + std::to_string(seg) + "&_d=" + id);
    EXPECT_EQ("application/afp", a.type);
    // Four bytes of mark, four of number and three zero bytes make 11, and the segment number
    // completes the 12. The number is 0x0834 = 2100, without the 3 added for print and copy, and
    // the data follows with no second header.
    EXPECT_EQ(std::string("JEX#\x00\x00\x08\x34\x00\x00\x00", 11) + static_cast<char>(seg) +
                  "SEGMENT" + std::to_string(seg),
              a.body);
    // The key of a further segment ends with "_" and its number (escaped in the name).
    bool cached = false;
    for (const std::string& e : Entries(dir_.path()))
      cached |= e.ends_with("%5F" + std::to_string(seg) + ".doc");
    EXPECT_TRUE(cached) << seg;
  }
  // Without _seg there is no segment to choose, and the request ends in an error page even though
  // the document is valid.
  EXPECT_EQ(0u, Run("_a=g&_nohtml=1&_afp=plugin&_d=" + id).body.find("[ERROR]\nID=2171\n"));
}

TEST_F(GatewayDocs, ADocumentOfOneSegmentHasNoFurtherSegments) {
  archive_.doc_type = 'A';
  Configure("");
  archive_.chunks = {"whole"};
  const std::string id = wwwtest::Escaped(wwwtest::DocIds(server_).at(0));
  // The id is valid and the segment is given, so the error comes from the document itself, which
  // has nothing beyond its single piece.
  const Answer a = Run("_a=g&_nohtml=1&_afp=plugin&_seg=1&_d=" + id);
  EXPECT_NE(std::string::npos, a.body.find("MSG=*** LOGIC ERROR: Invalid segment number"))
      << a.body;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  // The environment registered above is set up once before the first test, while the fixture
  // starts and ends client services around each one.
  return RUN_ALL_TESTS();
}
