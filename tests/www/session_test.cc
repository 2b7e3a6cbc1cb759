// Request session: requests (query, cookie, user agent, configuration) to SESSION fields or
// to the exact message of their failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"
#include "www_fixture.h"

namespace {

// Written to cookie.key in the scratch directory of every Gateway, so a password sealed in one
// request can be opened by a later request of the same Gateway.
constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// One configuration and the requests made under it.
class Gateway {
 public:
  // Files come first, then the boot request, then the configuration text, which names cookie.key
  // and so needs that file in place. ASSERT macros cannot be used in a constructor, so a failed
  // start is recorded with EXPECT and the test body still runs.
  explicit Gateway(const std::string& ini) {
    EXPECT_TRUE(dir_.Write("cookie.key", kKey));
    EXPECT_EQ(0, ::chmod(dir_.File("cookie.key").c_str(), 0600));
    EXPECT_TRUE(dir_.Write("local/arch/keep", ""));
    wwwtest::Request boot(cfg_.get());
    // The first section of a name is the one read: the key joins the test's own [security].
    std::string text = ini;
    // The newline belongs to the search text, so that the key line lands directly below the
    // header: "[security]\nServerAccess=S1\n" becomes
    // "[security]\nCookieKeyFile=cookie.key\nServerAccess=S1\n". A test that writes the header
    // with anything between the bracket and the newline would get a second section in front, and
    // its own would no longer be read.
    const std::string security = "[security]\n";
    const size_t at = text.find(security);
    if (at == std::string::npos)
      text = security + "CookieKeyFile=cookie.key\n" + text;
    else
      text.insert(at + security.size(), "CookieKeyFile=cookie.key\n");
    rc_ = wwwtest::InitFromText(cfg_.get(), boot.get(), dir_, text);
    EXPECT_EQ(0, rc_) << boot.Body();
  }
  // Runs one request through session setup and hands back the request whether or not setup
  // succeeded, so that a caller can read either the session fields or the error body. A null
  // cookie, agent or script means the request came without it. The result code is passed out only
  // when rc is given.
  std::unique_ptr<wwwtest::Request> Run(const char* query, const char* cookie = nullptr,
                                        const char* agent = nullptr,
                                        const char* script = "/cgi-bin/vekweb", int* rc = nullptr) {
    auto req = std::make_unique<wwwtest::Request>(cfg_.get());
    const int r = VekWeb_InitSession(cfg_.get(), req->get(), query, script, agent, cookie);
    if (rc != nullptr) *rc = r;
    return req;
  }
  CONFIG* cfg() { return cfg_.get(); }
  std::string Dir(const char* name) const { return dir_.File(name); }

 private:
  // Declared before cfg_ so that it is destroyed after it: the directory still exists while the
  // configuration is being released.
  vektest::TestScratchDir dir_;
  wwwtest::ConfigPtr cfg_ = wwwtest::NewConfig();
  int rc_ = -1;
};

// The state cookies a response sets, as the browser sends them back.
std::string CookiesOf(wwwtest::Request& req) {
  // Must run before the loop, which sees only the headers already present in the output.
  req.out()->setCookies();
  std::string header;
  for (size_t i = 0; i < req.out()->getNumHttpHeaders(); ++i) {
    const char* name = nullptr;
    const char* value = nullptr;
    req.out()->getHttpHeader(i, &name, &value);
    if (std::string(name) != "Set-Cookie") continue;
    std::string v = value;
    // Keeps the name=value pair and drops attributes, which a browser does not send back. Without
    // a semicolon find gives npos and substr keeps the whole value.
    v = v.substr(0, v.find(';'));
    // Several cookies join into one header as "A=1; B=2", with no separator before the first.
    header += (header.empty() ? "" : "; ") + v;
  }
  return header;
}

// Every query carries _nohtml=1, and the body is compared as a whole, so any extra output fails a
// row as surely as a wrong message.
TEST(RequestSession, FailuresGiveTheirExactMessage) {
  // ServerAccess admits S1 and S2, which is why S3 ends in error 142. The bad applet version sits
  // in the [IE] section, so it stops only the row that sends an MSIE agent.
  Gateway gw("[security]\nServerAccess=S1,S2\n[IE]\nXQApplet.version=v\n[@SRV@_S1]\nHOST=h1\n");
  // A cookie body whose password part does not open with this Gateway's key. The row that uses it
  // puts the cookie name JEXQS in front.
  const std::string sealed_for_other =
      "_s=S1&_u=bob&_p=" + std::string("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  struct Case {
    std::string query;
    std::string cookie;
    const char* agent;
    const char* script;
    const char* lines;
  };
  // Each row supplies what the earlier checks want, so that exactly the named check fails. An
  // empty _s counts as missing, whereas an empty _p is accepted: the row with "_p=&_mh=" gets past
  // the password and fails on the number. The short name _mh is reported under its long name
  // _max_hits.
  const Case cases[] = {
      {"_nohtml=1&_a=l", "", nullptr, nullptr,
       "[ERROR]\nID=2175\nMSG=The environment variable 'SCRIPT_NAME' was not found\n"},
      {"_nohtml=1&_a=l", "", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", "/cgi",
       "[ERROR]\nID=2169\nMSG=The argument 'XQApplet.version' is not a valid decimal number\n"},
      {"_nohtml=1&_s=S1", "", nullptr, "/cgi",
       "[ERROR]\nID=2171\nMSG=The argument '_function' was not specified\n"},
      {"_nohtml=1&_a=l&_h=../../etc/passwd", "", nullptr, "/cgi",
       "[ERROR]\nID=2171\nMSG=The argument '_html' was not specified\n"},
      {"_nohtml=1&_a=l&_s=", "", nullptr, "/cgi",
       "[ERROR]\nID=2171\nMSG=The argument '_server' was not specified\n"},
      {"_nohtml=1&_a=l&_s=S3", "", nullptr, "/cgi",
       "[ERROR]\nID=142\nMSG=Connection cannot be established for the >S3< server\n"},
      {"_nohtml=1&_a=l&_s=S1&_p=x", "", nullptr, "/cgi",
       "[ERROR]\nID=2171\nMSG=The argument '_user' was not specified\n"},
      // A server in the query drops the cookie's user and password.
      {"_nohtml=1&_a=l&_s=S1", "JEXQS=_s=S1&_u=bob&_p=x", nullptr, "/cgi",
       "[ERROR]\nID=2171\nMSG=The argument '_user' was not specified\n"},
      {"_nohtml=1&_a=l&_s=S1&_u=bob", "", nullptr, "/cgi",
       "[ERROR]\nID=2171\nMSG=The argument '_password' was not specified\n"},
      // A cookie password that does not open counts as missing.
      {"_nohtml=1&_a=l", "JEXQS=" + sealed_for_other, nullptr, "/cgi",
       "[ERROR]\nID=2171\nMSG=The argument '_password' was not specified\n"},
      {"_nohtml=1&_a=l", "JEXQS=_s=S1&_u=bob&_p=clear", nullptr, "/cgi",
       "[ERROR]\nID=2171\nMSG=The argument '_password' was not specified\n"},
      {"_nohtml=1&_a=l&_s=S1&_u=bob&_p=&_mh=", "", nullptr, "/cgi",
       "[ERROR]\nID=2169\nMSG=The argument '_max_hits' is not a valid decimal number\n"},
      {"_nohtml=1&_a=l&_s=S1&_u=bob&_p=&_max_hits=12a", "", nullptr, "/cgi",
       "[ERROR]\nID=2169\nMSG=The argument '_max_hits' is not a valid decimal number\n"},
  };
  for (const Case& c : cases) {
    int rc = 0;
    // An empty cookie in the table means no cookie at all, hence the null pointer.
    auto req = gw.Run(c.query.c_str(), c.cookie.empty() ? nullptr : c.cookie.c_str(), c.agent,
                      c.script, &rc);
    EXPECT_EQ(1, rc) << c.query;
    EXPECT_EQ(c.lines, req->Body()) << c.query;
  }
}

// S2 has no section here and ServerAccess is not set, so S2 is accepted and its name serves as the
// host. S1 has a host and port, LOC is declared local, and T has a directory without being local.
TEST(RequestSession, RequestsFillTheSession) {
  Gateway gw(
      "[configuration]\nCacheUserIDs=bob,alice\n"
      "[@SRV@_S1]\nHOST=host1\nPORT=1450\n"
      "[@SRV@_LOC]\nPROTOCOL=1\nDIRECTORY=/arch/loc\n"
      "[@SRV@_T]\nPROTOCOL=0\nDIRECTORY=/arch/t\n");
  using Check = std::function<void(const SESSION&)>;
  struct Case {
    const char* query;
    const char* cookie;
    const char* script;
    Check check;
  };
  const Case cases[] = {
      {"_a=d&_s=S1&_u=bob&_p=pw&_h=pages/*", nullptr, "/cgi",
       [](const SESSION& s) {
         EXPECT_STREQ("d", s.pszFunction);
         EXPECT_STREQ("pages/dochitlist.html", s.szHtmlPage);
         EXPECT_STREQ("pages/*", s.pszHtmlTag);
         EXPECT_STREQ("host1", s.szServer);
         EXPECT_EQ(1450, s.iPort);
         EXPECT_EQ('T', s.cConnectType);
         EXPECT_STREQ("bob", s.szUser);
         EXPECT_STREQ("pw", s.szPassword);
         // The logon came from the query, so the browser has yet to be given it. A logon taken
         // from a cookie leaves this flag false.
         EXPECT_TRUE(s.bSendPWCookie);
         EXPECT_TRUE(s.bSendLogidCookie);
         // No JEXLOGID cookie came in, so there is no id yet and one has to be sent. The row with
         // JEXLOGID=77 shows the opposite pair.
         EXPECT_EQ(-1, s.lLogID);
         EXPECT_TRUE(s.bCacheUserID);
         EXPECT_EQ(200u, s.ulMaxHits);
         EXPECT_STREQ("/cgi", s.cgi.SCRIPT_NAME);
       }},
      {"_a=x&_s=S2&_u=ali&_p=&_h=p/*&_pt=99&_cp=1252&_frm=top&_dfmt=%25Y&_ascii=1&_or=1", nullptr,
       "/cgi",
       [](const SESSION& s) {
         EXPECT_STREQ("p/", s.szHtmlPage);
         EXPECT_STREQ("S2", s.szServer);
         EXPECT_EQ(99, s.iPort);
         EXPECT_EQ(1252, s.iRequestCodepage);
         EXPECT_STREQ("", s.szPassword);
         EXPECT_STREQ("top", s.pszFrame);
         // The query's %25 is decoded once to a percent sign, and the result is not decoded again.
         EXPECT_STREQ("%Y", s.pszDateFmt);
         EXPECT_TRUE(s.bAscii);
         EXPECT_TRUE(s.bOrSearchCriteria);
         // The user ali is only the beginning of the listed alice: CacheUserIDs is matched by
         // whole names.
         EXPECT_FALSE(s.bCacheUserID);
       }},
      // The script name of the environment wins over the request's _c.
      {"_a=l&_s=S2&_u=alice&_p=p&_c=/evil", nullptr, "/cgi-bin/vekweb",
       [](const SESSION& s) {
         EXPECT_STREQ("/cgi-bin/vekweb", s.cgi.SCRIPT_NAME);
         EXPECT_TRUE(s.bCacheUserID);
       }},
      {"_a=l&_s=S2&_u=u&_p=p&_cgibin=/from/query", nullptr, nullptr,
       [](const SESSION& s) { EXPECT_STREQ("/from/query", s.cgi.SCRIPT_NAME); }},
      // The session's maximum of hits can be lowered, never raised.
      {"_a=l&_s=S2&_u=u&_p=p&_mh=50", nullptr, "/c",
       [](const SESSION& s) { EXPECT_EQ(50u, s.ulMaxHits); }},
      {"_a=l&_s=S2&_u=u&_p=p&_max_hits=5000", nullptr, "/c",
       [](const SESSION& s) { EXPECT_EQ(200u, s.ulMaxHits); }},
      // The local road only to a server declared local.
      {"_a=l&_s=S1&_u=u&_p=p&_connect_type=L", nullptr, "/c",
       [](const SESSION& s) { EXPECT_EQ('T', s.cConnectType); }},
      {"_a=l&_s=T&_u=u&_p=p&_connect_type=Local", nullptr, "/c",
       [](const SESSION& s) { EXPECT_EQ('T', s.cConnectType); }},
      {"_a=l&_s=LOC&_u=u&_p=p&_connect_type=T", nullptr, "/c",
       [](const SESSION& s) {
         // Asking for T on a local server is honoured, and the directory of its section is filled
         // in all the same.
         EXPECT_EQ('T', s.cConnectType);
         EXPECT_STREQ("/arch/loc", s.szLocalDir);
       }},
      {"_a=l&_s=LOC&_u=u&_p=p&_connect_type=L", nullptr, "/c",
       [](const SESSION& s) { EXPECT_EQ('L', s.cConnectType); }},
      // _local names the directory of a server section or nothing, and only for a
      // connection that is local already.
      {"_a=l&_s=LOC&_u=u&_p=p&_local=/arch/t", nullptr, "/c",
       [](const SESSION& s) {
         // LOC is local without any _connect_type. The directory may come from another section,
         // here T, even though T itself is not local.
         EXPECT_EQ('L', s.cConnectType);
         EXPECT_STREQ("/arch/t", s.szLocalDir);
       }},
      {"_a=l&_s=S2&_u=u&_p=p&_local=/arch/t", nullptr, "/c",
       [](const SESSION& s) {
         // /arch/t is a declared directory, but S2 is not a local connection, so _local is dropped
         // without an error.
         EXPECT_EQ('T', s.cConnectType);
         EXPECT_STREQ("", s.szLocalDir);
       }},
      {"_a=l&_s=S1&_u=u&_p=p&_local=/arch/loc", nullptr, "/c",
       [](const SESSION& s) {
         EXPECT_EQ('T', s.cConnectType);
         EXPECT_STREQ("", s.szLocalDir);
       }},
      {"_a=l&_s=S2&_u=u&_p=p&_local=/etc", nullptr, "/c",
       [](const SESSION& s) {
         EXPECT_EQ('T', s.cConnectType);
         EXPECT_STREQ("", s.szLocalDir);
       }},
      {"_a=l&_s=S2&_u=u&_p=p&_afp=PDF&_line=applet&_email=native&_meta=native&_log=1", nullptr,
       "/c",
       [](const SESSION& s) {
         EXPECT_EQ(32, s.iAfpViewOpt);
         EXPECT_EQ(16, s.iLineViewOpt);
         EXPECT_EQ(4, s.iEmailViewOpt);
         EXPECT_EQ(4, s.iMetaViewOpt);
         EXPECT_EQ(1, s.iLogoff);
       }},
      {"_a=l&_s=S2&_u=u&_p=p&_afp=none&_nohtmloldfmt=1", nullptr, "/c",
       [](const SESSION& s) {
         EXPECT_EQ(8, s.iAfpViewOpt);
         // Asking for the old format switches on bNoHTML as well, and _extnohtml=1 in the next row
         // does the same.
         EXPECT_TRUE(s.bNoHTML);
         EXPECT_TRUE(s.bNoHTMLOldFmt);
         EXPECT_FALSE(s.bExtNoHTML);
       }},
      {"_a=l&_s=S2&_u=u&_p=p&_extnohtml=1&_encU=2&_encC=1", nullptr, "/c",
       [](const SESSION& s) {
         EXPECT_TRUE(s.bNoHTML);
         EXPECT_TRUE(s.bExtNoHTML);
         // The value 2 turns the coding off and 1 turns it on.
         EXPECT_FALSE(s.bEncryptURL);
         EXPECT_TRUE(s.bEncryptCookies);
       }},
      {"_a=l&_s=S2&_u=u&_p=p", "JEXIE=_f=Letters; JEXLOGID=77; JEXTO=1234567890123", "/c",
       [](const SESSION& s) {
         EXPECT_STREQ("Letters", s.szFolder);
         EXPECT_EQ(77, s.lLogID);
         EXPECT_FALSE(s.bSendLogidCookie);
         // This value does not fit in 32 bits, so the field and its parsing must be 64 bits wide.
         EXPECT_EQ(1234567890123LL, s.lLastUsed);
       }},
      {"_a=l&_s=S2&_u=u&_p=p&_f=Query", "JEXIE=_f=Letters", "/c",
       [](const SESSION& s) { EXPECT_STREQ("Query", s.szFolder); }},
  };
  for (const Case& c : cases) {
    int rc = 1;
    auto req = gw.Run(c.query, c.cookie, nullptr, c.script, &rc);
    // Stops the test before the check reads fields of a session that was not completed.
    ASSERT_EQ(0, rc) << c.query << "\n" << req->Body();
    c.check(*req->get());
  }
}

TEST(RequestSession, CookieCarriesTheLogonSealed) {
  Gateway gw("[@SRV@_LOC]\nPROTOCOL=1\nDIRECTORY=/arch/loc\n");
  // The password contains a coded ampersand. Left bare in the query or the cookie it would end the
  // item and cut the password to "s".
  auto first = gw.Run("_a=l&_s=LOC&_u=bob&_p=s%26cret&_cp=1252");
  // No result code is requested here, so a set function name stands as the sign that setup went
  // through.
  ASSERT_NE(nullptr, first->get()->pszFunction);
  const std::string cookie = CookiesOf(*first) + "; JEXLOGID=9";
  // Looks for the tail of the password only, which would show up whether the ampersand was written
  // plainly or as %26.
  EXPECT_EQ(std::string::npos, cookie.find("cret")) << cookie;
  EXPECT_NE(std::string::npos, cookie.find("_local=%2Farch%2Floc")) << cookie;
  int rc = 1;
  // The query names only a function: server, user, password, codepage and directory must all come
  // from the cookie.
  auto next = gw.Run("_a=d", cookie.c_str(), nullptr, "/c", &rc);
  ASSERT_EQ(0, rc) << next->Body();
  EXPECT_STREQ("LOC", next->get()->szServer);
  EXPECT_STREQ("bob", next->get()->szUser);
  EXPECT_STREQ("s&cret", next->get()->szPassword);
  EXPECT_EQ(1252, next->get()->iRequestCodepage);
  EXPECT_EQ('L', next->get()->cConnectType);
  EXPECT_STREQ("/arch/loc", next->get()->szLocalDir);
  EXPECT_FALSE(next->get()->bSendPWCookie);
  EXPECT_EQ(9, next->get()->lLogID);
  // The sealed password opens for its own user only.
  std::string moved = cookie;
  // Both names have three letters, so only the user changes and the sealed password stays byte for
  // byte the same.
  moved.replace(moved.find("_u=bob"), 6, "_u=eve");
  auto other = gw.Run("_a=d", moved.c_str(), nullptr, "/c", &rc);
  EXPECT_EQ(1, rc);
}

// ServerAccess lists the section name ARCH. A cookie carrying the host instead would fail that
// check on the next request and would not lead back to the section with port 1450.
TEST(RequestSession, TheCookieNamesTheServerNotItsHost) {
  Gateway gw("[security]\nServerAccess=ARCH\n[@SRV@_ARCH]\nHOST=arch.example.com\nPORT=1450\n");
  auto first = gw.Run("_a=l&_s=ARCH&_u=bob&_p=pw");
  ASSERT_NE(nullptr, first->get()->pszFunction) << first->Body();
  EXPECT_STREQ("arch.example.com", first->get()->szServer);
  const std::string cookie = CookiesOf(*first);
  EXPECT_NE(std::string::npos, cookie.find("_s=ARCH&")) << cookie;
  int rc = 1;
  auto next = gw.Run("_a=d", cookie.c_str(), nullptr, "/c", &rc);
  ASSERT_EQ(0, rc) << next->Body();
  EXPECT_STREQ("arch.example.com", next->get()->szServer);
  EXPECT_EQ(1450, next->get()->iPort);
  EXPECT_STREQ("pw", next->get()->szPassword);
}

TEST(RequestSession, CodedCookieItemsComeBackAsTheyWere) {
  Gateway gw("[@SRV@_A+B%41]\nHOST=h\n");
  // The query decodes once to the server A+B%41, which is literally the section's name. A second
  // decoding would turn %41 into A and miss the section. Neither request finds cookie coding in
  // the configuration, so both ask for it with _encC=1.
  auto first = gw.Run("_a=l&_encC=1&_s=A%2BB%2541&_u=b%2Bo%25b&_p=pw");
  ASSERT_NE(nullptr, first->get()->pszFunction) << first->Body();
  EXPECT_STREQ("b+o%b", first->get()->szUser);
  const std::string cookie = CookiesOf(*first);
  EXPECT_EQ(std::string::npos, cookie.find("_u=b")) << cookie;
  int rc = 1;
  auto next = gw.Run("_a=d&_encC=1", cookie.c_str(), nullptr, "/c", &rc);
  ASSERT_EQ(0, rc) << next->Body();
  EXPECT_STREQ("h", next->get()->szServer);
  EXPECT_STREQ("b+o%b", next->get()->szUser);
  EXPECT_STREQ("pw", next->get()->szPassword);
}

TEST(RequestSession, EncodedItemsAreDecodedExceptForTheLogonForm) {
  // No agent is sent in this test, so the settings come from [default browser].
  Gateway gw("[default browser]\nEncryptURL=1\nEncryptCookies=1\n");
  Base64 coder;
  // The encoder returns a buffer the caller must free, so the text is copied into a string first.
  auto enc = [&](const char* t) {
    char* c = coder.encode(t);
    std::string s = c;
    std::free(c);
    return s;
  };
  const std::string coded = "_s=" + enc("S1") + "&_u=" + enc("bob") + "&_p=" + enc("pw");
  int rc = 1;
  auto other = gw.Run(("_a=d&" + coded).c_str(), nullptr, nullptr, "/c", &rc);
  ASSERT_EQ(0, rc) << other->Body();
  EXPECT_STREQ("S1", other->get()->szServer);
  EXPECT_STREQ("bob", other->get()->szUser);
  EXPECT_STREQ("pw", other->get()->szPassword);
  // The logon form sends what the user typed, so with _a=logon the items are taken as they stand
  // even though EncryptURL is 1.
  auto logon = gw.Run("_a=logon&_s=S1&_u=bob&_p=pw", nullptr, nullptr, "/c", &rc);
  ASSERT_EQ(0, rc);
  EXPECT_STREQ("bob", logon->get()->szUser);
  // The cookie carries the coded server and user and is read back.
  const std::string cookie = CookiesOf(*logon);
  EXPECT_NE(std::string::npos, cookie.find("_u=" + enc("bob"))) << cookie;
  auto next = gw.Run("_a=d", cookie.c_str(), nullptr, "/c", &rc);
  ASSERT_EQ(0, rc) << next->Body();
  EXPECT_STREQ("bob", next->get()->szUser);
  EXPECT_STREQ("pw", next->get()->szPassword);
}

// The first rows each hold two neighbouring sections and expect the more specific one to win: full
// agent string, then browser with version and platform, then version, then major version, then
// browser alone.
TEST(RequestSession, BrowserSectionsInTheirOrder) {
  const char* ie6 = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
  struct Case {
    std::string ini;
    const char* agent;
    std::function<void(const SESSION&)> check;
  };
  // Printer letters come out in upper case. In the row with MaxHits=12a the bad number in [IE 6]
  // gives the built-in 200; the search does not go on to the 7 in [IE]. An agent such as curl/8.0
  // is treated as Netscape 3.0 on Unix.
  const Case cases[] = {
      {std::string("[") + ie6 + "]\nServerPrinters=w\n[IE 6.0/WinNT]\nServerPrinters=x\n", ie6,
       [](const SESSION& s) { EXPECT_STREQ("W", s.szServerPrinters); }},
      {"[IE 6.0/WinNT]\nServerPrinters=x\n[IE 6.0]\nServerPrinters=y\n", ie6,
       [](const SESSION& s) { EXPECT_STREQ("X", s.szServerPrinters); }},
      {"[IE 6.0]\nServerPrinters=y\n[IE 6]\nServerPrinters=z\n", ie6,
       [](const SESSION& s) { EXPECT_STREQ("Y", s.szServerPrinters); }},
      {"[IE 6]\nMaxHits=12a\n[IE]\nMaxHits=7\n", ie6,
       [](const SESSION& s) { EXPECT_EQ(200u, s.ulMaxHits); }},
      {"[IE]\nMaxHits=7\nServerPrint=1\nViewNotes=0\nAddNotes=\nAfpViewing=html\nLineViewing=x\n"
       "EmailViewing=native\nMetaViewing=y\nAutoDocRetrieval=1\nNoLinks=0\nAddExtension=1\n"
       "AddFieldsToDocid=0\nShowDocLocation=1\nEncryptCookies=1\nEncryptURL=0\n"
       "XQApplet.version=auto\nAppletCacheDir=/ac\n[default browser]\nViewNotes=1\n",
       ie6,
       [](const SESSION& s) {
         EXPECT_EQ(7u, s.ulMaxHits);
         EXPECT_EQ(4 | 2, s.iActions);
         EXPECT_EQ(2, s.iAfpViewOpt);
         EXPECT_EQ(16, s.iLineViewOpt);
         EXPECT_EQ(4, s.iEmailViewOpt);
         EXPECT_EQ(64, s.iMetaViewOpt);
         EXPECT_TRUE(s.bAutoDocRetrieval);
         EXPECT_FALSE(s.bNoLinks);
         EXPECT_TRUE(s.bAddExtension);
         EXPECT_FALSE(s.bAddFieldsToDocid);
         EXPECT_TRUE(s.bShowDocLocation);
         EXPECT_TRUE(s.bEncryptCookies);
         EXPECT_FALSE(s.bEncryptURL);
         // The word auto is accepted and stored as -1, while other text that is not a number fails
         // the request.
         EXPECT_EQ(-1, s.iRequestAppletVersion);
         EXPECT_STREQ("/ac", s.szAppletCacheDir);
       }},
      {"[Netscape 3.0/Unix]\nMaxHits=3\n", "curl/8.0",
       [](const SESSION& s) { EXPECT_EQ(3u, s.ulMaxHits); }},
      {"[Netscape 4]\nMaxHits=4\n", "Mozilla/4.7 [en] (WinNT; U)",
       [](const SESSION& s) { EXPECT_EQ(4u, s.ulMaxHits); }},
  };
  for (const Case& c : cases) {
    // Each row has its own configuration and therefore needs its own Gateway.
    Gateway gw(c.ini);
    int rc = 1;
    auto req = gw.Run("_a=l&_s=S&_u=u&_p=p", nullptr, c.agent, "/c", &rc);
    ASSERT_EQ(0, rc) << c.ini << req->Body();
    c.check(*req->get());
  }
}

TEST(RequestSession, UserAgentsNameBrowserVersionLevelAndPlatform) {
  struct Case {
    const char* agent;
    int type;
    int version;
    const char* level;
    int platform;
  };
  // An MSIE token outranks the leading Mozilla/4.0. The version is split at the dot, so 5.5 gives
  // 5 and "5", and 4.76 gives 4 and "76". The level is text, not a number. An unknown or empty
  // agent falls back to type 2, version 3, level "0", platform 16.
  const Case cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", 1, 6, "0", 4},
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", 1, 5, "5", 2},
      {"contype", 1, 3, "0", 16},
      {"Mozilla/4.76 [en] (Win95; U)", 2, 4, "76", 1},
      {"Mozilla/5.0 (X11; Linux x86_64)", 2, 5, "0", 16},
      {"curl/8.0", 2, 3, "0", 16},
      {"", 2, 3, "0", 16},
  };
  for (const Case& c : cases) {
    // No row expects these starting values, so an output the parser leaves unwritten fails the
    // row.
    int32_t type = 0, version = 0, platform = 0;
    char level[10] = "x";
    VekWebP_ParseUserAgent(c.agent, &type, &version, level, &platform);
    EXPECT_EQ(c.type, type) << c.agent;
    EXPECT_EQ(c.version, version) << c.agent;
    EXPECT_STREQ(c.level, level) << c.agent;
    EXPECT_EQ(c.platform, platform) << c.agent;
  }
}

}  // namespace

// The test brings its own main because the engine environment must be registered before
// RUN_ALL_TESTS, which sets it up ahead of the first test. GoogleTest takes ownership of the
// environment object, so it must not be deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
