// Response builder: exact bytes of the response, headers, cookies and the page templates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "scoped_env.h"
#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_output.h"
#include "vekweb_seal.h"
#include "www_fixture.h"

namespace {

// The names and values are copied into strings, so the list stays valid whatever the driver does
// later. Both pointers start as null, and a string can't be built from null, so getHttpHeader has
// to set both for an index below the count.
std::vector<std::pair<std::string, std::string>> Headers(OutputDriver* out) {
  std::vector<std::pair<std::string, std::string>> h;
  for (size_t i = 0; i < out->getNumHttpHeaders(); ++i) {
    const char* n = nullptr;
    const char* v = nullptr;
    out->getHttpHeader(i, &n, &v);
    h.emplace_back(n, v);
  }
  return h;
}

// Changes the configuration in place and hands the same pointer back, so the call can sit inside a
// Request constructor. Ownership stays with the caller.
CONFIG* Latin1(CONFIG* cfg) {
  cfg->iCodepage = 819;
  return cfg;
}

TEST(OutputDriver, ContentTypeCharsetAndConversion) {
  struct Case {
    std::vector<const char*> types;
    uint32_t out_cp;
    const char* header;
    uint32_t final_cp;
    int convert;
  };
  // For text types the charset follows the output code page: 1252 and 37 are kept and named, while
  // 819 is raised to 1208 and announced as UTF-8. Where text/html replaces application/pdf, the
  // header carries no charset. The octet-stream case is the one that sets the conversion flag.
  const Case cases[] = {
      {{"text/html"}, 1208, "text/html; charset=UTF-8", 1208, 0},
      {{"text/html"}, 819, "text/html; charset=UTF-8", 1208, 0},
      {{"text/html"}, 1252, "text/html; charset=cp-1252", 1252, 0},
      {{"text/plain"}, 37, "text/plain; charset=37", 37, 0},
      {{"application/pdf"}, 1208, "application/pdf", 1208, 0},
      {{"application/pdf", "text/html"}, 1208, "text/html", 1208, 0},
      {{"application/octet-stream"}, 1208, "application/octet-stream", 1208, 1},
  };
  for (const Case& c : cases) {
    auto cfg = wwwtest::NewConfig();
    // A driver keeps its content type and code page, so each case gets a configuration and request
    // of its own.
    wwwtest::Request req(Latin1(cfg.get()));
    req.out()->setOutputCP(c.out_cp);
    for (const char* t : c.types) req.out()->setContentType(t);
    const auto h = Headers(req.out());
    // Two setContentType calls must still leave one header. The assertion also guards the h[0]
    // reads below.
    ASSERT_EQ(1u, h.size());
    EXPECT_EQ("Content-type", h[0].first);
    EXPECT_EQ(c.header, h[0].second);
    EXPECT_EQ(c.final_cp, req.out()->getOutputCP());
    EXPECT_EQ(c.convert, req.out()->m_convertTo1208);
  }
}

TEST(OutputDriver, WritesHeadersBlankLineAndBodyWithItsLength) {
  auto cfg = wwwtest::NewConfig();
  wwwtest::Request req(Latin1(cfg.get()));
  OutputDriver* out = req.out();
  out->setContentType("text/html");
  out->setContentType("text/plain");
  out->addHTTPHeader("Set-Cookie", "%s=1", "A");
  out->addHTTPHeader("Set-Cookie", "%s=2", "B");
  out->addHTMLHeader("<h>");
  // The byte E9 is one character in code page 819 but goes out as the two bytes C3 A9.
  out->addItem("caf%c %d", '\xE9', 7);
  out->addData("ignored", 7);
  out->addHTMLFooter("</f>");
  // The length counts the converted body: 3 for the header, 3 for "caf", 2 for the accented
  // letter, 2 for " 7" and 4 for the footer, which makes 14. The bytes passed to addData do not
  // appear in this text response, and the two Set-Cookie headers stand side by side in the order
  // they were added.
  EXPECT_EQ(
      "Content-type: text/plain; charset=UTF-8\nSet-Cookie: A=1\nSet-Cookie: B=2\n"
      "Content-length: 14\n\n<h>caf\xC3\xA9 7</f>",
      req.Response());
}

TEST(OutputDriver, DataWithoutBodyAndEmptyResponses) {
  auto cfg = wwwtest::NewConfig();
  wwwtest::Request data(Latin1(cfg.get()));
  data.out()->setContentType("application/pdf");
  data.out()->addData("%PDF\0x", 6);
  // The explicit length keeps the zero byte inside the expected text: 30 bytes for the type line,
  // 18 for the length line, 1 for the blank line and 6 of data make 55.
  EXPECT_EQ(std::string("Content-type: application/pdf\nContent-length: 6\n\n%PDF\0x", 55),
            data.Response());
  wwwtest::Request empty(cfg.get());
  EXPECT_EQ("Content-length: 0\n\n", empty.Response());
  // Data written as octet-stream text is converted from the request's code page.
  wwwtest::Request conv(Latin1(cfg.get()));
  conv.get()->iRequestCodepage = 819;
  conv.out()->setContentType("application/octet-stream");
  conv.out()->addFormatData("%s", "\xE9");
  // The format string holds no line end, so the one expected here is added by addFormatData.
  EXPECT_EQ("\xC3\xA9\n", conv.Body());
}

TEST(OutputDriver, RefusesHeadersThatCouldSplitOrOverflow) {
  auto cfg = wwwtest::NewConfig();
  wwwtest::Request req(cfg.get());
  OutputDriver* out = req.out();
  // A line break in a value or in a name refuses the whole header. Nothing is trimmed and sent in
  // part.
  EXPECT_FALSE(out->addHTTPHeader("Location", "%s", "/x\r\nSet-Cookie: evil=1"));
  EXPECT_FALSE(out->addHTTPHeader("Location", "%s", "/x\nbody"));
  EXPECT_FALSE(out->addHTTPHeader("X-A\r\nB", "%s", "v"));
  // A value may have up to 1023 characters. One more is refused, not cut short.
  EXPECT_FALSE(out->addHTTPHeader("X-Long", "%s", std::string(1024, 'v').c_str()));
  EXPECT_TRUE(out->addHTTPHeader("X-Long", "%s", std::string(1023, 'v').c_str()));
  // The four refused headers took up no place in the table.
  EXPECT_EQ(1u, out->getNumHttpHeaders());
  // Nine cookies join X-Long and fill the table's ten places. Set-Cookie may repeat, so each call
  // needs a new place, whereas X-Long is replaced further down.
  for (int i = 1; i < 10; ++i) EXPECT_TRUE(out->addHTTPHeader("Set-Cookie", "c%d=1", i));
  EXPECT_FALSE(out->addHTTPHeader("Set-Cookie", "c%d=1", 10));
  EXPECT_FALSE(out->addHTTPHeader("X-Other", "v"));
  // A header already held still takes a new value.
  EXPECT_TRUE(out->addHTTPHeader("X-Long", "short"));
  EXPECT_EQ(10u, out->getNumHttpHeaders());
  const char* n = "untouched";
  // Index 10 is one past the last header. The call then leaves the caller's name pointer alone,
  // and the null value pointer does no harm.
  out->getHttpHeader(10, &n, nullptr);
  EXPECT_STREQ("untouched", n);
  // A full table still sends the length of the body, once.
  out->addItem("abc");
  const std::string response = req.Response();
  EXPECT_NE(std::string::npos, response.find("\nContent-length: 3\n\nabc")) << response;
  EXPECT_EQ(response.find("Content-length"), response.rfind("Content-length"));
}

TEST(OutputDriver, StateCookiesAreEscapedSealedAndForTheGatewayAlone) {
  vektest::TestScratchDir dir;
  ASSERT_TRUE(dir.Write("key", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"));
  // The mode is set explicitly so that it does not depend on the umask of the test run.
  ASSERT_EQ(0, ::chmod(dir.File("key").c_str(), 0600));
  auto cfg = wwwtest::NewConfig();
  std::snprintf(cfg->szCookieKeyFile, sizeof cfg->szCookieKeyFile, "%s", dir.File("key").c_str());
  // This switch is what adds the JEXTO cookie; the second request runs without it and gets none.
  cfg->bUpdateTimestampOnEachTransaction = true;
  wwwtest::Request req(cfg.get());
  SESSION* s = req.get();
  s->bSendPWCookie = true;
  s->bSendLogidCookie = true;
  std::snprintf(s->szServer, sizeof s->szServer, "%s", "S 1");
  std::snprintf(s->szUser, sizeof s->szUser, "%s", "bob&_p=x; Path=/");
  std::snprintf(s->szPassword, sizeof s->szPassword, "%s", "secret");
  s->iPort = 1445;
  s->iRequestCodepage = 819;
  s->lLogID = 42;
  s->lLastUsed = 1234567890123LL;
  {
    // Whether HTTPS is set decides if the cookies get the Secure attribute, so the variable is
    // pinned for the call and the environment of the test run has no say.
    ScopedEnv https("HTTPS", nullptr);
    req.out()->setCookies();
  }
  const auto h = Headers(req.out());
  ASSERT_EQ(3u, h.size());
  const std::string& qs = h[0].second;
  // The user name contains '&', '=' and ';', which would otherwise start another item or end the
  // cookie. Escaped, "bob&_p=x" becomes "bob%26_p%3Dx" and stays one value.
  const std::string head = "JEXQS=_s=S%201&_pt=1445&_cp=819&_u=bob%26_p%3Dx%3B%20Path%3D%2F&_p=";
  ASSERT_EQ(head, qs.substr(0, head.size()));
  const std::string attrs = "; HttpOnly; SameSite=Lax";
  ASSERT_EQ(attrs, qs.substr(qs.size() - attrs.size()));
  // The sealed password is whatever lies between the known head and the known attributes. It is
  // checked by opening it with the same server and user, not by comparing its text.
  const std::string sealed = qs.substr(head.size(), qs.size() - head.size() - attrs.size());
  std::string opened;
  ASSERT_TRUE(VekWeb_OpenPassword(cfg.get(), "S 1", "bob&_p=x; Path=/", sealed, &opened));
  EXPECT_EQ("secret", opened);
  EXPECT_EQ("JEXLOGID=42" + attrs, h[1].second);
  EXPECT_EQ("JEXTO=1234567890123" + attrs, h[2].second);

  wwwtest::Request secure(cfg.get());
  secure.get()->bSendLogidCookie = true;
  secure.get()->lLogID = 1;
  // The request already exists at this point, so the missing JEXTO below also shows that
  // setCookies reads the switch when it is called.
  cfg->bUpdateTimestampOnEachTransaction = false;
  {
    ScopedEnv https("HTTPS", "on");
    secure.out()->setCookies();
  }
  const auto hs = Headers(secure.out());
  ASSERT_EQ(1u, hs.size());
  EXPECT_EQ("JEXLOGID=1; HttpOnly; SameSite=Lax; Secure", hs[0].second);

  wwwtest::Request cleared(cfg.get());
  cleared.out()->clearCookies();
  const auto hc = Headers(cleared.out());
  ASSERT_EQ(3u, hc.size());
  // Clearing sends all three cookies with empty values, whether or not the session had any of them
  // to send.
  EXPECT_EQ("JEXQS=", hc[0].second);
  EXPECT_EQ("JEXLOGID=", hc[1].second);
  EXPECT_EQ("JEXTO=", hc[2].second);
}

TEST(OutputDriver, WithoutACookieKeyNoPasswordTravels) {
  auto cfg = wwwtest::NewConfig();
  wwwtest::Request req(cfg.get());
  req.get()->bSendPWCookie = true;
  std::snprintf(req.get()->szPassword, sizeof req.get()->szPassword, "%s", "secret");
  req.get()->cConnectType = 'L';
  std::snprintf(req.get()->szLocalDir, sizeof req.get()->szLocalDir, "%s", "/arch");
  req.out()->setCookies();
  const auto h = Headers(req.out());
  ASSERT_EQ(1u, h.size());
  // The password was asked for, yet without a key its item stays in the list with an empty value.
  // The connect type 'L' comes with the extra _local item, whose slash is escaped.
  EXPECT_EQ("JEXQS=_s=&_pt=0&_cp=0&_u=&_p=&_local=%2Farch; HttpOnly; SameSite=Lax", h[0].second);
}

TEST(Templates, SplitAtTheMarkerOrFallBackToTheBuiltInPage) {
  vektest::TestScratchDir dir;
  ASSERT_TRUE(dir.Write("page.html",
                        "<html><body>\n<p>top</p><!-- JEX# Marker --><p>bottom</p>\n</body>\n"));
  ASSERT_TRUE(dir.Write("nomarker.html", "<html>\nall\n"));
  ASSERT_TRUE(dir.Write("bang.html", "<p>a!b</p><!JEX# Marker -->tail\n"));
  struct Case {
    const char* page;
    std::string header;
    std::string footer;
  };
  const std::string builtin_header =
      "<html>\n<head>\n    <title>Varnel Portavel    </title>\n</head>\n<br>\n<body>\n<br>\n";
  // The marker itself belongs to neither half. A page without one becomes all header and leaves
  // the footer empty, a lone '!' in the text does not count as a marker, and an unnamed or absent
  // page gives the built-in pair.
  const Case cases[] = {
      {"page.html", "<html><body>\n<p>top</p>", "<p>bottom</p>\n</body>\n"},
      {"nomarker.html", "<html>\nall\n", ""},
      {"bang.html", "<p>a!b</p>", "tail\n"},
      {"", builtin_header, "</body>\n</html>\n"},
      {"missing.html", builtin_header, "</body>\n</html>\n"},
  };
  for (const Case& c : cases) {
    auto cfg = wwwtest::NewConfig();
    std::snprintf(cfg->szTemplateDir, sizeof cfg->szTemplateDir, "%s", dir.path().c_str());
    wwwtest::Request req(cfg.get());
    std::snprintf(req.get()->szHtmlPage, sizeof req.get()->szHtmlPage, "%s", c.page);
    read_html_header(cfg.get(), req.get());
    read_html_footer(cfg.get(), req.get());
    EXPECT_EQ(c.header, req.out()->m_htmlheader) << c.page;
    EXPECT_EQ(c.footer, req.out()->m_htmlfooter) << c.page;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  // googletest owns the environment registered above and deletes it itself. Its set-up runs before
  // the first test.
  return RUN_ALL_TESTS();
}
