// Document links and the page of a compound document: every link read back by the query
// parser the retrieve function uses gives the items it was built from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "hit_fixture.h"
#include "scratch_dir_gtest.h"
#include "vekweb_doclink.h"
#include "vekweb_parse.h"
#include "www_fixture.h"

namespace {

// The query items of a link as retrieval reads them.
std::map<std::string, std::string> Items(CONFIG* cfg, SESSION* s, const std::string& link) {
  // EXPECT is used because ASSERT needs a function that returns void. For a link without '?' the
  // failure is recorded and the code goes on: q + 1 wraps from npos to 0, so the whole link is
  // parsed.
  const size_t q = link.find('?');
  EXPECT_NE(std::string::npos, q) << link;
  Parse parse(cfg, s, link.substr(q + 1).c_str());
  std::map<std::string, std::string> items;
  // A name that occurs twice keeps its last value and counts once in the map, so callers see a
  // smuggled second "_a" by its value and not by the number of items.
  for (int i = 0; i < parse.count(); ++i) items[parse.pair(i).first] = parse.pair(i).second;
  return items;
}

// An attribute value as the browser reads it: character references replaced.
std::string Unreference(std::string text) {
  const std::map<std::string, std::string> named = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The reference is the text between '&' and the next ';'. If that text is neither a number nor
    // in the table, the '&' is copied as it stands and the scan goes on with the next character.
    const size_t semi = text.find(';', i);
    if (text[i] == '&' && semi != std::string::npos) {
      const std::string ref = text.substr(i + 1, semi - i - 1);
      if (!ref.empty() && ref[0] == '#') {
        // Decimal references alone are understood: "&#61;" gives ref "#61" and so '='. The
        // hexadecimal form "&#x3D;" would make std::stoi throw.
        out += static_cast<char>(std::stoi(ref.substr(1)));
        // The loop's ++i then steps past the ';'. The replacement itself is not scanned again, so
        // "&amp;lt;" becomes "&lt;" and not "<", just as a browser decodes once.
        i = semi;
        continue;
      }
      if (named.count(ref) != 0) {
        out += named.at(ref);
        i = semi;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The link of the first anchor of a page, as the browser follows it.
std::string FirstLink(const std::string& page) {
  // The 6 is the length of href=" with its quote. The value runs to the next quote character,
  // which works because a quote inside the value has to be written as a reference. A page without
  // an anchor gives an empty string.
  const size_t at = page.find("href=\"");
  if (at == std::string::npos) return {};
  return Unreference(page.substr(at + 6, page.find('"', at + 6) - at - 6));
}

// Takes ownership of a malloc'ed text and frees it. Null becomes "(null)", so a test can compare a
// link that was left out like any other text.
std::string Take(char* text) {
  std::string s = text != nullptr ? text : "(null)";
  std::free(text);
  return s;
}

// Fixture for link and page tests. Link() builds one link from the shared request req_, while
// Page() makes a fresh request per call; both use the same cfg_, so a setting changed there
// affects both.
class DocLinks : public comtest::ComTest {
 protected:
  void SetUp() override {
    comtest::ComTest::SetUp();
    // In code page 819 the byte \xE9 of the folder name is e with acute. The links carry it as
    // UTF-8, %C3%A9, and parsing has to bring the single byte back.
    cfg_->iCodepage = 819;
    std::strcpy(cfg_->szImageDir, "/images/");
    req_->iRequestCodepage = 819;
    // Any test that expects a folder item relies on this not being 1: for type 1 the expected
    // links have no "_f".
    req_->browser.iType = 2;
    // Allocated with strdup because LinkInItsOrder frees the text and puts another in its place.
    req_->cgi.SCRIPT_NAME = strdup("/cgi-bin/vekweb");
    std::strcpy(req_->szFolder, "Mail \xE9t\xE9");  // ISO 8859-1, as the request has it
    hit_ = std::make_unique<wwwtest::MemoryHit>();
  }
  void TearDown() override {
    // Undoes SetUp() in reverse order. Left to the destructor, the hit would outlive
    // ComTest::TearDown(), since the members are destroyed after it.
    hit_.reset();
    comtest::ComTest::TearDown();
  }
  std::string Link(const char* docid, const char* link_name, const char* ext, uint32_t off = 10,
                   uint32_t len = 20) {
    // The folder comes from req_, so a test changes it there. The argument "ignored" must not show
    // up in a link, and the final "r" is what appears as "_a".
    return Take(Util_BuildDocLink(cfg_.get(), req_.get(), nullptr, req_->szFolder, docid,
                                  req_->cgi.SCRIPT_NAME, link_name, "ignored", ext, off, len, "r"));
  }
  // The page of a compound document and its result.
  // The page of a compound document in a request of its own, and its result.
  int Page(const std::string& text, std::string* body, bool fields = false) {
    // With its own request, the body returned holds this page alone, even when a test calls Page()
    // in a loop.
    wwwtest::Request req(cfg_.get());
    req->cgi.SCRIPT_NAME = strdup("/cgi-bin/vekweb");
    req->bAddFieldsToDocid = fields;
    const int rc =
        Util_ConvertXQDoc2Html(cfg_.get(), req.get(), hit_->server(), hit_->folder(), hit_->hit(),
                               "title", text.data(), static_cast<uint32_t>(text.size()));
    *body = req.Body();
    return rc;
  }

  // Declared before req_, whose initializer already uses cfg_.get(); swapping the two would read a
  // pointer not yet constructed.
  wwwtest::ConfigPtr cfg_ = wwwtest::NewConfig();
  wwwtest::Request req_{cfg_.get()};
  std::unique_ptr<wwwtest::MemoryHit> hit_;
};

TEST(GetLine, CutsLinesAndNameValuePairsInPlace) {
  struct Case {
    const char* text;
    char sep;
    const char* line;
    const char* name;   // null: left as it was
    const char* value;  // null: left as it was
    const char* next;   // null: no further text
  };
  // The split is at the first separator, so "a:b:c" has the value "b:c", and the returned line is
  // itself cut there to "a". An empty next means the text ended with a line break; a null next
  // means there was none. With '\0' as separator nothing is split.
  const Case cases[] = {
      {"a:b\r\nc", ':', "a", "a", "b", "c"},
      {"a:b:c\n", ':', "a", "a", "b:c", ""},
      {"no separator\nrest", ':', "no separator", nullptr, nullptr, "rest"},
      {"last line", '=', "last line", nullptr, nullptr, nullptr},
      {"k=v", '=', "k", "k", "v", nullptr},
      {"last line", '\0', "last line", nullptr, nullptr, nullptr},
      {"\r\n", ':', "", nullptr, nullptr, ""},
      {"x=\n", '=', "x", "x", "", ""},
  };
  for (const Case& c : cases) {
    // getLine writes its terminators into the text, so each case works on a writable copy of its
    // literal.
    std::string text = c.text;
    // A marker that getLine does not know: a name or value still pointing at it afterwards shows
    // that a line without separator leaves both pointers alone.
    char before[] = "before";
    char* name = before;
    char* value = before;
    char* next = before;
    const char* line = getLine(text.data(), c.sep, &name, &value, &next);
    ASSERT_NE(nullptr, line) << c.text;
    EXPECT_STREQ(c.line, line) << c.text;
    EXPECT_STREQ(c.name != nullptr ? c.name : "before", name) << c.text;
    EXPECT_STREQ(c.value != nullptr ? c.value : "before", value) << c.text;
    if (c.next == nullptr)
      EXPECT_EQ(nullptr, next) << c.text;
    else
      EXPECT_STREQ(c.next, next) << c.text;
  }
  char* next = nullptr;
  // Null text gives a null line, and the name and value pointers may be null as well.
  EXPECT_EQ(nullptr, getLine(nullptr, ':', nullptr, nullptr, &next));
  EXPECT_EQ(nullptr, next);
}

// Compares whole links, because the order of the items counts here and the map made by Items()
// would lose it. The link name goes into the path before '?', while the document id and the
// extension are items.
TEST_F(DocLinks, LinkInItsOrder) {
  EXPECT_EQ(
      "/cgi-bin/vekweb/scan.pdf?_a=r&_eoff=10&_elen=20&_f=Mail%20%C3%A9t%C3%A9&_d=5001-3&_ext=pdf",
      Link("5001-3", "scan.pdf", "pdf"));
  // Page and browser type stay set for the rest of the test, so the third link has "_h" and no
  // "_f" either.
  std::strcpy(req_->szHtmlPage, "page.html");
  req_->browser.iType = 1;  // Internet Explorer: no folder item
  // An empty link name adds nothing to the path and a null extension drops "_ext". UINT32_MAX has
  // to come out as 4294967295, so the length is printed unsigned.
  EXPECT_EQ("/cgi-bin/vekweb?_a=r&_h=page.html&_eoff=0&_elen=4294967295&_d=x",
            Link("x", "", nullptr, 0, UINT32_MAX));
  // A blank of the script path becomes '+'; every blank of a value is escaped first.
  free(req_->cgi.SCRIPT_NAME);
  req_->cgi.SCRIPT_NAME = strdup("/my cgi/vekweb");
  EXPECT_EQ("/my+cgi/vekweb/My%20File.doc?_a=r&_h=page.html&_eoff=10&_elen=20&_d=a%20b&_ext=doc",
            Link("a b", "My File.doc", "doc"));
}

TEST_F(DocLinks, EveryLinkParsesBackIntoItsItems) {
  struct Case {
    const char* docid;
    const char* link_name;
    const char* ext;
    int browser;
    bool encrypt;
  };
  // The texts contain the characters that structure a link. Unescaped, the id "id&_a=logoff&x=1"
  // would add a second "_a", and its "logoff" would replace "r" in the map.
  const Case cases[] = {
      {"5001-3-12-SEG1-7AAAAA-0-4096-0-1024-78-79-0-1-0-^", "scan.pdf", "pdf", 2, false},
      {"id&_a=logoff&x=1", "a&b=c.txt", "txt", 2, false},
      {"100% + more", "My File.doc", "doc", 2, false},
      {"caf\xE9\"<x>'", "\"quoted\".doc", "d\"oc", 2, false},
      {"id&with%+", "r.pdf", "pdf", 1, false},
      {"id&with%+ and more", "r.pdf", "pdf", 2, true},
  };
  cfg_->pBase64 = new Base64;
  for (const Case& c : cases) {
    req_->browser.iType = c.browser;
    req_->bEncryptURL = c.encrypt;
    const std::string link = Link(c.docid, c.link_name, c.ext, 123, 456);
    // Without blanks, quotes or angle brackets a link can stand in an attribute between either
    // kind of quote.
    EXPECT_EQ(std::string::npos, link.find_first_of(" \"'<>")) << link;
    std::map<std::string, std::string> items = Items(cfg_.get(), req_.get(), link);
    EXPECT_EQ("r", items["_a"]) << link;
    EXPECT_EQ("123", items["_eoff"]) << link;
    EXPECT_EQ("456", items["_elen"]) << link;
    EXPECT_EQ(c.ext, items["_ext"]) << link;
    if (c.browser == 1)
      EXPECT_EQ(0u, items.count("_f")) << link;
    else
      EXPECT_EQ(req_->szFolder, items["_f"]) << link;
    // The id is read through getItemN instead of the map, since it takes the encrypt flag and so
    // covers both plain and encrypted cases. Take() frees what it returns.
    Parse parse(cfg_.get(), req_.get(), link.substr(link.find('?') + 1).c_str());
    const std::string id = Take(parse.getItemN("_d", "_docid", c.encrypt));
    EXPECT_EQ(c.docid, id) << link;
    // Five items are _a, _eoff, _elen, _d and _ext; "_f" makes six. A higher count would mean that
    // part of an id or name was taken for an item.
    EXPECT_EQ(c.browser == 1 ? 5u : 6u, items.size()) << link;
  }
}

TEST_F(DocLinks, LinkOverItsLimitIsLeftOutNeverCut) {
  vektest::TestScratchDir dir{"vek_dl_"};
  const std::string logfile = dir.File("vekweb.log");
  cfg_->bLog = true;
  std::snprintf(cfg_->szLogFile, sizeof cfg_->szLogFile, "%s", logfile.c_str());
  // The id fills the link up to exactly 4095 bytes: the text before it has 66, which leaves 4029
  // times 'x', a character that needs no escaping. One more 'x' makes 4096, and the result is null
  // instead of a shortened link.
  const std::string fits(
      4095 -
          std::string("/cgi-bin/vekweb?_a=r&_eoff=10&_elen=20&_f=Mail%20%C3%A9t%C3%A9&_d=").size(),
      'x');
  EXPECT_EQ(4095u, Link(fits.c_str(), nullptr, nullptr).size());
  EXPECT_EQ("(null)", Link((fits + "x").c_str(), nullptr, nullptr));

  // On the page the part goes without its entry; the parts around it keep theirs.
  std::string body;
  // The first name alone, 4200 characters, exceeds the limit. The page still returns 0, as a link
  // left out is no error in the document.
  EXPECT_EQ(0, Page("XQ-Doc-Bgn\nXQ-Doc-Emb-Doc-Name=" + std::string(4200, 'n') +
                        ".pdf\nXQ-Doc-Emb-Doc-Obj-Name=O1\nXQ-Doc-Emb-Doc-Obj-CompLen=1\n"
                        "XQ-Doc-Emb-Doc-Name=short.pdf\nXQ-Doc-Emb-Doc-Obj-Name=O2\n"
                        "XQ-Doc-Emb-Doc-Obj-CompLen=1\nXQ-Doc-End\n",
                    &body));
  EXPECT_EQ(std::string::npos, body.find("nnn")) << body;
  EXPECT_NE(std::string::npos, body.find("<FONT SIZE=2>short.pdf</TD>")) << body;
  std::ifstream in(logfile);
  std::stringstream log;
  log << in.rdbuf();
  // The 4096 belongs to the direct call with one 'x' too many; the link of the page is longer than
  // that.
  EXPECT_NE(std::string::npos, log.str().find("Util_BuildDocLink: link of 4096 bytes left out"))
      << log.str();
}

TEST_F(DocLinks, CompoundDocumentPages) {
  // The name has two dots on purpose: the expected "_ext" is "pdf", the part after the last one.
  const std::string emb =
      "XQ-Doc-Emb-Doc-Name=report.v2.pdf\n"
      "XQ-Doc-Emb-Doc-Obj-Name=OBJ1\n"
      "XQ-Doc-Emb-Doc-Obj-Off=100\n"
      "XQ-Doc-Emb-Doc-Obj-Len=200\n"
      "XQ-Doc-Emb-Doc-Obj-CompOff=300\n"
      "XQ-Doc-Emb-Doc-Obj-CompLen=400\n";
  struct Case {
    const char* what;
    std::string text;
    int rc;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  // A result of 1 does not mean an empty page: what was written before the error stays, as "first"
  // does before the stray line, and nothing after it is added. The body line "total=5" holds a '='
  // and must still appear whole.
  const Case cases[] = {
      {"body and end",
       "XQ-Doc-Bgn\r\nXQ-Doc-Bdy-Bgn\r\ntotal=5\r\n<b>bold</b> & "
       "co\r\nXQ-Doc-Bdy-End\r\nXQ-Doc-End\r\n",
       0,
       {"total=5<br>\n", "&lt;b&gt;bold&lt;/b&gt; &amp; co<br>\n"},
       {"XQ-Doc"}},
      {"no begin marker", "XQ-Doc-Bdy-Bgn\nline\nXQ-Doc-Bdy-End\nXQ-Doc-End\n", 1, {}, {"line"}},
      {"unknown line inside",
       "XQ-Doc-Bgn\nXQ-Doc-Bdy-Bgn\nfirst\nXQ-Doc-Bdy-End\nstray\nXQ-Doc-Bdy-Bgn\nlater\n",
       1,
       {"first<br>\n"},
       {"later"}},
      {"no end marker", "XQ-Doc-Bgn\nXQ-Doc-Bdy-Bgn\nonly\n", 1, {"only<br>\n"}, {}},
      {"end before begin", "XQ-Doc-End\n", 1, {}, {}},
      {"embedded document",
       "XQ-Doc-Bgn\n" + emb + "XQ-Doc-End\n",
       0,
       {"<TABLE BORDER=0 WIDTH=25%>\n<TR><TD ALIGN=CENTER>\n<br><a "
        "href=\"/cgi-bin/vekweb/report.v2.pdf?_a&#61;r&amp;_eoff&#61;0&amp;_elen&#61;0&amp;",
        "&amp;_ext&#61;pdf\">\n<img src=\"/images/tesk_att.gif\"></a>\n</TD></TR>\n<TR>\n<TD "
        "ALIGN=CENTER> <FONT SIZE=2>report.v2.pdf</TD></TR></TABLE>\n"},
       {}},
      {"embedded document without object name",
       "XQ-Doc-Bgn\nXQ-Doc-Emb-Doc-Name=a.pdf\nXQ-Doc-Emb-Doc-Obj-Off=1\nXQ-Doc-Emb-Doc-Obj-"
       "CompLen=2\nXQ-Doc-End\n",
       1,
       {},
       {"a.pdf"}},
      {"embedded name without '='",
       "XQ-Doc-Bgn\nXQ-Doc-Emb-Doc-Name\nXQ-Doc-Emb-Doc-Obj-Name=O\nXQ-Doc-End\n",
       1,
       {},
       {"<TABLE"}},
      {"hostile file name",
       "XQ-Doc-Bgn\nXQ-Doc-Emb-Doc-Name=<script>x\".js\nXQ-Doc-Emb-Doc-Obj-Name=O\n"
       "XQ-Doc-Emb-Doc-Obj-CompLen=1\nXQ-Doc-End\n",
       0,
       {"&lt;script&gt;x&quot;.js</TD>", "/%3Cscript%3Ex%22.js?"},
       {"<script>"}},
  };
  for (const Case& c : cases) {
    std::string body;
    EXPECT_EQ(c.rc, Page(c.text, &body)) << c.what;
    for (const std::string& h : c.has)
      EXPECT_NE(std::string::npos, body.find(h)) << c.what << "\n" << body;
    for (const std::string& l : c.lacks)
      EXPECT_EQ(std::string::npos, body.find(l)) << c.what << "\n" << body;
  }
}

TEST_F(DocLinks, EmbeddedObjectLinkNamesItsObject) {
  // Three lines and the end marker: the marker counts among the five lines, so the page
  // ends without it; the object's compressed place is 0.
  struct Case {
    std::string lines;
    int rc;
    std::string id;
    bool fields = false;
  };
  // Each expected id comes from the same hit, with name, offset, length, compressed offset and
  // compressed length in that order. The first case has the same lines as the second in another
  // order and fails, so the order within the entry matters.
  const Case cases[] = {
      {"XQ-Doc-Emb-Doc-Obj-CompLen=400\nXQ-Doc-Emb-Doc-Obj-Len=200\nXQ-Doc-Emb-Doc-Obj-Name=OBJ1\n"
       "XQ-Doc-Emb-Doc-Obj-CompOff=300\nXQ-Doc-Emb-Doc-Obj-Off=100\nXQ-Doc-End\n",
       1, ""},
      {"XQ-Doc-Emb-Doc-Obj-Name=OBJ1\nXQ-Doc-Emb-Doc-Obj-Off=100\nXQ-Doc-Emb-Doc-Obj-Len=200\n"
       "XQ-Doc-Emb-Doc-Obj-CompOff=300\nXQ-Doc-Emb-Doc-Obj-CompLen=400\nXQ-Doc-End\n",
       0, hit_->IdText("OBJ1", 100, 200, 300, 400)},
      {"XQ-Doc-Emb-Doc-Obj-Name=OBJ1\nXQ-Doc-Emb-Doc-Obj-Off=100\nXQ-Doc-Emb-Doc-Obj-Len=200\n"
       "XQ-Doc-End\n",
       1, hit_->IdText("OBJ1", 100, 200, 0, 0)},
      // With the field values in the id text.
      {"XQ-Doc-Emb-Doc-Obj-Name=OBJ1\nXQ-Doc-Emb-Doc-Obj-CompLen=4\nXQ-Doc-End\n", 0,
       hit_->IdText("OBJ1", 0, 0, 0, 4, true), true},
  };
  // Makes sure that the last case tests something: the id must contain a field value with '&' and
  // blanks, which then has to survive both the URL escaping and the HTML escaping.
  ASSERT_NE(std::string::npos, hit_->IdText("OBJ1", 0, 0, 0, 4, true).find("Hello & more"));
  for (const Case& c : cases) {
    std::string body;
    EXPECT_EQ(c.rc, Page("XQ-Doc-Bgn\nXQ-Doc-Emb-Doc-Name=r.pdf\n" + c.lines, &body, c.fields))
        << c.lines;
    // An empty id marks the case that is checked for its result alone.
    if (c.id.empty()) continue;
    const std::string link = FirstLink(body);
    ASSERT_NE("", link) << body;
    std::map<std::string, std::string> items = Items(cfg_.get(), req_.get(), link);
    EXPECT_EQ(c.id, items["_d"]);
    EXPECT_EQ("pdf", items["_ext"]);
    // Both are 0 because the place of an embedded object is part of its id, not of the link's
    // offset and length items.
    EXPECT_EQ("0", items["_eoff"]);
    EXPECT_EQ("0", items["_elen"]);
  }
}

}  // namespace

// A main of its own, since the environment must be registered before RUN_ALL_TESTS(). GoogleTest
// takes ownership of it, so it is not deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
