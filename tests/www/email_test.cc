// E-mail documents: the e-mail program (the stand-in of tests/www/standins, installed at its
// fixed path for the test) splits a MIME message; the page shows the body and one linked icon
// per attachment, and the link's offset and length give back exactly the attachment's bytes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "hit_fixture.h"
#include "scratch_dir_gtest.h"
#include "vekweb_doclink.h"
#include "vekweb_email.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "www_fixture.h"

namespace {

namespace fs = std::filesystem;

// Tests the way of a mail document through the gateway. Util_RunVekemail turns the raw message in
// the session into decoded bytes and returns a text index of them, Util_ConvertEmail2Html makes
// the page from both, and Util_GetEmailAttachment sends the byte range that a link names. The
// first test walks this whole path; the others take single steps with failing runs, hand-written
// indexes and ranges at the edges. The suite shares one program file and the VEKEMAIL_ environment
// variables, so a test that changes them has to restore them.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// Base64 in lines of 76, as mail writes it; OpenSSL is the coder.
std::string Base64Lines(const std::string& bytes) {
  std::string out;
  // 57 input bytes make 76 characters, and as 57 is a multiple of 3 only the last line can carry
  // padding. The 278 bytes of PdfBytes give four full lines, then 50 bytes in 68 characters.
  for (size_t at = 0; at < bytes.size(); at += 57) {
    const std::string chunk = bytes.substr(at, 57);
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte; its return value leaves
    // the NUL out, so the resize below drops it.
    std::string line(4 * ((chunk.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line.data()),
                                  reinterpret_cast<const unsigned char*>(chunk.data()),
                                  static_cast<int>(chunk.size()));
    line.resize(static_cast<size_t>(n));
    out += line + "\r\n";
  }
  return out;
}

// A small PDF with bytes of every value, so that nothing on the road may alter a byte.
std::string PdfBytes() {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  for (int b = 0; b < 256; ++b) pdf += static_cast<char>(b);
  pdf += "\n%%EOF\n";
  return pdf;
}

// The CRLF before a boundary belongs to the boundary, so the decoded text ends at "line two"
// without a line break.
std::string Message() {
  return "From: a@example.org\r\nSubject: scan\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n\r\n"
         "preamble\r\n--XyZ\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
         "Gr=C3=BC=C3=9Fe <team> & co\r\nline two\r\n"
         "--XyZ\r\n"
         "Content-Type: application/pdf; name=\"scan.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"scan.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         Base64Lines(PdfBytes()) + "--XyZ--\r\n";
}

// Returns the first href value of the page with its decimal character references and escaped
// ampersands undone, or an empty string when there is no link. Other named references stay as
// written.
std::string FirstLink(const std::string& page) {
  const size_t at = page.find("href=\"");
  if (at == std::string::npos) return {};
  std::string link = page.substr(at + 6, page.find('"', at + 6) - at - 6);
  std::string out;
  for (size_t i = 0; i < link.size(); ++i) {
    const size_t semi = link.find(';', i);
    if (link[i] == '&' && semi != std::string::npos && link[i + 1] == '#') {
      out += static_cast<char>(std::stoi(link.substr(i + 2, semi - i - 2)));
      i = semi;
    } else if (link.compare(i, 5, "&amp;") == 0) {
      out += '&';
      i += 4;
    } else {
      out += link[i];
    }
  }
  return out;
}

class Email : public comtest::ComTest {
 protected:
  // The stand-in at the program's fixed path, for the whole suite.
  static void SetUpTestSuite() {
    // Must be asked before create_directories, after which the answer would always be false;
    // TearDownTestSuite removes the directory only if it was missing here.
    made_dir_ = !fs::exists("/opt/varnel/www");
    fs::create_directories("/opt/varnel/www");
    fs::copy_file(VEKEMAIL_STANDIN, kVekemailProgram, fs::copy_options::overwrite_existing);
    fs::permissions(kVekemailProgram, fs::perms(0755));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove(kVekemailProgram, ec);
    // Only when empty: other tests may have put files of their own there meanwhile.
    if (made_dir_) fs::remove("/opt/varnel/www", ec);
  }
  void SetUp() override {
    comtest::ComTest::SetUp();
    ::unsetenv("VEKEMAIL_STANDIN");
    cfg_->iCodepage = 819;
    // The --- key serves names without a dot, so such attachments get plain.gif; an extension with
    // no key here gets the default icon.
    cfg_->pIniFileBuf = strdup("[attachment images]\nPDF=pdf.gif\n---=plain.gif\n");
    std::strcpy(cfg_->szImageDir, "/images/");
    std::snprintf(cfg_->szTempDir, sizeof cfg_->szTempDir, "%s", tmp_.path().c_str());
    hit_ = std::make_unique<wwwtest::MemoryHit>();
  }
  void TearDown() override {
    ::unsetenv("VEKEMAIL_STANDIN");
    // The hit needs running client services, so it goes before the base class's TearDown; SetUp
    // makes it after the base class's SetUp for the same reason.
    hit_.reset();
    comtest::ComTest::TearDown();
  }
  // A request holding a heap copy of `doc` as its document, freed with the request.
  struct DocRequest {
    std::unique_ptr<wwwtest::Request> r;
    // The pointer is read from the session only now, so a buffer that replaced the first copy
    // during the test is the one freed.
    ~DocRequest() { std::free(r->get()->pDocData); }
    wwwtest::Request* operator->() { return r.get(); }
  };
  DocRequest NewRequest(const std::string& doc) {
    auto r = std::make_unique<wwwtest::Request>(cfg_.get());
    SESSION* s = r->get();
    s->iRequestCodepage = 819;
    s->browser.iType = 2;
    s->cgi.SCRIPT_NAME = strdup("/cgi-bin/vekweb");
    std::strcpy(s->szFolder, "Mail");
    std::strcpy(s->szTempPrefix, "mail-");
    // malloc matches the free in DocRequest, and the extra byte keeps the size above zero for an
    // empty document. No terminator is written: DocDataSize alone marks the end.
    s->pDocData = static_cast<char*>(std::malloc(doc.size() + 1));
    std::memcpy(s->pDocData, doc.data(), doc.size());
    s->DocDataSize = static_cast<uint32_t>(doc.size());
    // DocRequest can be neither copied nor moved, so the value is built directly in the caller's
    // object and the document is freed once.
    return DocRequest{std::move(r)};
  }
  int Page(wwwtest::Request& r, const std::string& index, const std::string& doc) {
    return Util_ConvertEmail2Html(cfg_.get(), r.get(), hit_->server(), hit_->folder(), hit_->hit(),
                                  index.c_str(), doc.data(), static_cast<uint32_t>(doc.size()));
  }
  // Header and footer alone, as a page without body writes them.
  std::string Frame() {
    wwwtest::Request r(cfg_.get());
    read_html_header(cfg_.get(), r.get());
    read_html_footer(cfg_.get(), r.get());
    return r.Body();
  }

  inline static bool made_dir_ = false;
  vektest::TestScratchDir tmp_{"vek_mail_"};
  wwwtest::ConfigPtr cfg_ = wwwtest::NewConfig();
  std::unique_ptr<wwwtest::MemoryHit> hit_;
};

TEST_F(Email, MessageWithPdfGivesItsPageAndTheLinkGivesExactlyItsBytes) {
  auto req = NewRequest(Message());
  SESSION* s = req->get();
  uint32_t size = 0;
  vektest::TestScratchDir probe{"vek_modes_"};
  ::setenv("VEKEMAIL_MODES", probe.File("modes").c_str(), 1);
  char* index = Util_RunVekemail(cfg_.get(), s, &size);
  ::unsetenv("VEKEMAIL_MODES");
  ASSERT_NE(nullptr, index);
  // The message reached the program in a file of the gateway's alone.
  std::ifstream modes(probe.File("modes"));
  std::string got;
  std::getline(modes, got);
  EXPECT_EQ("message=600 dir=700", got);
  EXPECT_EQ(std::strlen(index), size);
  EXPECT_EQ((std::set<std::string>{}), Entries(tmp_.path()));
  // The literal is split after the last escape because the "e" would otherwise be read as one more
  // hex digit of it.
  const std::string body =
      "Gr\xC3\xBC\xC3\x9F"
      "e <team> & co\r\nline two";
  // The run has put the decoded document in place of the message: 29 bytes of text, directly
  // followed by the 278 of the PDF.
  EXPECT_EQ(body + PdfBytes(), std::string(s->pDocData, s->DocDataSize));

  ASSERT_EQ(0, Util_ConvertEmail2Html(cfg_.get(), s, hit_->server(), hit_->folder(), hit_->hit(),
                                      index, s->pDocData, s->DocDataSize));
  std::free(index);
  const std::string page = req->Body();
  // The body once in UTF-8, as text; the attachment's icon by its extension.
  EXPECT_NE(std::string::npos, page.find("Gr\xC3\xBC\xC3\x9F"
                                         "e &lt;team&gt; &amp; co<br>\nline two<br>\n"))
      << page;
  EXPECT_NE(std::string::npos, page.find("<img src=\"/images/pdf.gif\"></a>")) << page;
  EXPECT_NE(std::string::npos, page.find("<FONT SIZE=2>scan.pdf</TD></TR></TABLE>\n")) << page;

  const std::string link = FirstLink(page);
  ASSERT_EQ(0u, link.find("/cgi-bin/vekweb/scan.pdf?_a=r&")) << link;
  Parse items(cfg_.get(), s, link.substr(link.find('?') + 1).c_str());
  auto item = [&](const char* name) {
    char* v = items.getItem(name);
    std::string text = v != nullptr ? v : "";
    std::free(v);
    return text;
  };
  EXPECT_EQ("pdf", item("_ext"));
  EXPECT_EQ("Mail", item("_f"));
  EXPECT_EQ(hit_->IdText(), item("_d"));

  // The attachment request: the same document, the link's range.
  auto att = NewRequest(std::string(s->pDocData, s->DocDataSize));
  Util_GetEmailAttachment(cfg_.get(), att->get(), std::stoul(item("_eoff")),
                          std::stoul(item("_elen")));
  EXPECT_EQ(PdfBytes(), att->Body());
}

// Each failure must leave the session's message as it was. The missing program is made by renaming
// the suite's only copy, which has to be back before the next test; the checks in the loop are
// EXPECTs, which do not return early, so that the last rename is reached.
TEST_F(Email, FailedRunsGiveNoIndexLeaveTheDocumentAndNoFiles) {
  struct Case {
    const char* mode;  // VEKEMAIL_STANDIN; null: program missing
  };
  const Case cases[] = {{"exit:3"}, {"signal:9"}, {"noindex"}, {nullptr}};
  for (const Case& c : cases) {
    if (c.mode != nullptr)
      ::setenv("VEKEMAIL_STANDIN", c.mode, 1);
    else
      fs::rename(kVekemailProgram, std::string(kVekemailProgram) + ".away");
    auto req = NewRequest(Message());
    uint32_t size = 9;
    errno = 0;
    EXPECT_EQ(nullptr, Util_RunVekemail(cfg_.get(), req->get(), &size))
        << (c.mode ? c.mode : "missing");
    if (c.mode == nullptr) {
      EXPECT_EQ(ENOENT, errno);
    }
    EXPECT_EQ(0u, size);
    EXPECT_EQ(Message(), std::string(req->get()->pDocData, req->get()->DocDataSize)) << c.mode;
    EXPECT_EQ((std::set<std::string>{}), Entries(tmp_.path())) << c.mode;
    if (c.mode == nullptr) fs::rename(std::string(kVekemailProgram) + ".away", kVekemailProgram);
  }
}

TEST_F(Email, ShortWriteOfTheMessageIsAFailureAndTheProgramNeverRuns) {
  vektest::TestScratchDir probe{"vek_modes_"};
  ::setenv("VEKEMAIL_MODES", probe.File("modes").c_str(), 1);
  auto req = NewRequest(Message());
  uint32_t size = 0;
  {
    // Files of this process may hold 16 bytes: the message file is cut.
    wwwtest::FileSizeLimit limit(16);
    EXPECT_EQ(nullptr, Util_RunVekemail(cfg_.get(), req->get(), &size));
  }
  ::unsetenv("VEKEMAIL_MODES");
  // The first test shows that a run writes this file, so its absence means the program was not
  // started.
  EXPECT_FALSE(fs::exists(probe.File("modes")));
  EXPECT_EQ(Message(), std::string(req->get()->pDocData, req->get()->DocDataSize));
  EXPECT_EQ((std::set<std::string>{}), Entries(tmp_.path()));
}

TEST_F(Email, IndexReader) {
  struct Case {
    const char* text;
    int rc;
    int32_t codepage;
    int64_t offset, length;
    std::vector<std::string> attachments;  // "link|name|ext|offset|length"
  };
  // A value starts after the first colon and the extension after the last dot: a:b.txt gives a:b
  // and txt, no dot gives ---, a final dot an empty extension. Without a value the code page is 0
  // and the group's offset and length are -1. An entry that lacks its name or offset, or has
  // length 0, a negative offset or a length past 32 bits, gives 1, but entries completed before it
  // stay in the list.
  const Case cases[] = {
      {"CODEPAGE:1208\nGROUP_OFFSET:0\nGROUP_LENGTH:5\n", 0, 1208, 0, 5, {}},
      {"CODEPAGE:\r\nGROUP_OFFSET:\r\nGROUP_LENGTH:\r\nno colon\r\n", 0, 0, -1, -1, {}},
      {"EMBEDDED_DOC_NAME:scan.v2.pdf\nEMBEDDED_DOC_OFFSET:5\nEMBEDDED_DOC_LENGTH:7",
       0,
       0,
       -1,
       -1,
       {"scan.v2.pdf|scan.v2|pdf|5|7"}},
      {"EMBEDDED_DOC_NAME:report\nEMBEDDED_DOC_OFFSET:0\nEMBEDDED_DOC_LENGTH:1\n"
       "EMBEDDED_DOC_NAME:a:b.txt\nEMBEDDED_DOC_OFFSET:1\nEMBEDDED_DOC_LENGTH:2\n",
       0,
       0,
       -1,
       -1,
       {"report|report|---|0|1", "a:b.txt|a:b|txt|1|2"}},
      {"EMBEDDED_DOC_NAME:scan.\nEMBEDDED_DOC_OFFSET:0\nEMBEDDED_DOC_LENGTH:1\n",
       0,
       0,
       -1,
       -1,
       {"scan.|scan||0|1"}},
      // A name selects the first key that holds it.
      {"OFFSET:3\nLENGTH:4\n", 0, 0, 3, 4, {}},
      {"EMBEDDED_DOC_NAME:a.pdf\nEMBEDDED_DOC_OFFSET:5\nEMBEDDED_DOC_LENGTH:0\n", 1, 0, -1, -1, {}},
      {"EMBEDDED_DOC_NAME:a.pdf\nEMBEDDED_DOC_LENGTH:3\n", 1, 0, -1, -1, {}},
      {"EMBEDDED_DOC_OFFSET:1\nEMBEDDED_DOC_LENGTH:3\n", 1, 0, -1, -1, {}},
      // A name line without a value unsets the name: the second entry is incomplete.
      {"EMBEDDED_DOC_NAME:a.pdf\nEMBEDDED_DOC_OFFSET:0\nEMBEDDED_DOC_LENGTH:5\n"
       "EMBEDDED_DOC_NAME:\nEMBEDDED_DOC_OFFSET:5\nEMBEDDED_DOC_LENGTH:3\n",
       1,
       0,
       -1,
       -1,
       {"a.pdf|a|pdf|0|5"}},
      {"EMBEDDED_DOC_NAME:a\nEMBEDDED_DOC_OFFSET:-2\nEMBEDDED_DOC_LENGTH:3\n", 1, 0, -1, -1, {}},
      {"EMBEDDED_DOC_NAME:a\nEMBEDDED_DOC_OFFSET:1\nEMBEDDED_DOC_LENGTH:99999999999\n",
       1,
       0,
       -1,
       -1,
       {}},
  };
  for (const Case& c : cases) {
    EMAIL_INDEX idx;
    EXPECT_EQ(c.rc, VekWebP_ReadEmailIndex(c.text, &idx)) << c.text;
    EXPECT_EQ(c.codepage, idx.CodePage) << c.text;
    EXPECT_EQ(c.offset, idx.GroupOffset) << c.text;
    EXPECT_EQ(c.length, idx.GroupLength) << c.text;
    std::vector<std::string> got;
    for (const EMAIL_ATTACHMENT& a : idx.Attachments)
      got.push_back(a.LinkName + "|" + a.Name + "|" + a.Extension + "|" + std::to_string(a.offset) +
                    "|" + std::to_string(a.length));
    EXPECT_EQ(c.attachments, got) << c.text;
  }
}

TEST_F(Email, PagesOfIndexesAndRanges) {
  // Bytes 0 to 11 are the body, 12 is a line break and 13 to 20 are ATTACHED, 21 in all. The body
  // range 10+12 ends at 22, one byte too far, and is left out.
  const std::string doc = "body<i>\nmore\nATTACHED";
  struct Case {
    const char* what;
    std::string index;
    int rc;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  // Every case returns 0: a body that is out of range or does not convert is left out, but the
  // page and its attachment icons are still written.
  const Case cases[] = {
      {"no '.' in the name",
       "CODEPAGE:819\nGROUP_OFFSET:0\nGROUP_LENGTH:12\n"
       "EMBEDDED_DOC_NAME:report\nEMBEDDED_DOC_OFFSET:13\nEMBEDDED_DOC_LENGTH:8\n",
       0,
       {"body&lt;i&gt;<br>\nmore<br>\n", "/images/plain.gif", "_ext&#61;---"},
       {"<i>"}},
      {"icon by default",
       "CODEPAGE:819\nEMBEDDED_DOC_NAME:a.doc\nEMBEDDED_DOC_OFFSET:13\n"
       "EMBEDDED_DOC_LENGTH:8\n",
       0,
       {"/images/tesk_att.gif", "_ext&#61;doc"},
       {"body&lt;"}},
      {"body past the end",
       "CODEPAGE:819\nGROUP_OFFSET:10\nGROUP_LENGTH:12\n",
       0,
       {},
       {"more<br>", "ATTACHED"}},
      {"sum past 32 bits",
       "CODEPAGE:819\nGROUP_OFFSET:4294967295\nGROUP_LENGTH:4294967295\n",
       0,
       {},
       {"body&lt;"}},
      {"body that does not convert",
       "CODEPAGE:4711\nGROUP_OFFSET:0\nGROUP_LENGTH:4\n"
       "EMBEDDED_DOC_NAME:a.pdf\nEMBEDDED_DOC_OFFSET:13\nEMBEDDED_DOC_LENGTH:8\n",
       0,
       {"/images/pdf.gif", "a.pdf</TD>"},
       {"body<br>"}},
      {"hostile name",
       "EMBEDDED_DOC_NAME:<img src=x onerror=alert(1)>.pdf\n"
       "EMBEDDED_DOC_OFFSET:13\nEMBEDDED_DOC_LENGTH:8\n",
       0,
       {"&lt;img src=x onerror=alert(1)&gt;.pdf</TD>"},
       {"<img src=x"}},
  };
  for (const Case& c : cases) {
    wwwtest::Request r(cfg_.get());
    r->cgi.SCRIPT_NAME = strdup("/cgi-bin/vekweb");
    EXPECT_EQ(c.rc, Page(r, c.index, doc)) << c.what;
    const std::string page = r.Body();
    for (const std::string& h : c.has)
      EXPECT_NE(std::string::npos, page.find(h)) << c.what << "\n" << page;
    for (const std::string& l : c.lacks)
      EXPECT_EQ(std::string::npos, page.find(l)) << c.what << "\n" << page;
  }
}

// The zero length makes the index unusable, and then even the valid body range 0+4 is not shown;
// comparing with Frame() proves that nothing else was written.
TEST_F(Email, IncompleteIndexGivesOnlyHeaderAndFooter) {
  wwwtest::Request r(cfg_.get());
  EXPECT_EQ(1, Page(r,
                    "CODEPAGE:819\nGROUP_OFFSET:0\nGROUP_LENGTH:4\n"
                    "EMBEDDED_DOC_NAME:a.pdf\nEMBEDDED_DOC_OFFSET:13\nEMBEDDED_DOC_LENGTH:0\n",
                    "body and more"));
  EXPECT_EQ(Frame(), r.Body());
}

TEST_F(Email, AttachmentRangesInsideTheDocumentOnly) {
  struct Case {
    uint32_t offset, length;
    const char* bytes;
  };
  // The document has 6 bytes. 3+3 ends exactly there and is given; 4+3 ends at 7 and gives
  // nothing, not a shortened "ef". In 32 bits 1+UINT32_MAX wraps to 0 and UINT32_MAX+2 to 1, so a
  // range check on a 32-bit sum would let both through.
  const Case cases[] = {
      {0, 3, "abc"}, {3, 3, "def"},       {6, 0, ""},          {4, 3, ""},
      {7, 0, ""},    {1, UINT32_MAX, ""}, {UINT32_MAX, 2, ""},
  };
  for (const Case& c : cases) {
    auto r = NewRequest("abcdef");
    Util_GetEmailAttachment(cfg_.get(), r->get(), c.offset, c.length);
    EXPECT_EQ(c.bytes, r->Body()) << c.offset << "+" << c.length;
    // Input and output code page are equal, so the attachment's bytes need no conversion; this is
    // expected for refused ranges too.
    EXPECT_EQ(1208u, r->out()->getInputCP());
    EXPECT_EQ(1208u, r->out()->getOutputCP());
  }
}

}  // namespace

// The environment must be registered before RUN_ALL_TESTS, which sets it up ahead of the first
// suite; GoogleTest owns and deletes it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
