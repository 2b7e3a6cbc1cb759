// Gateway configuration: every key of vekweb.ini, the failures in their order, the cache
// fix-ups, the view words and the directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "scoped_env.h"
#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_escape.h"
#include "www_fixture.h"

namespace {

using Field = std::function<std::string(const CONFIG&)>;

// Brings integer fields of different widths to text, so one table can compare them with string
// fields. The long long parameter holds UINT32_MAX without loss.
std::string N(long long v) { return std::to_string(v); }

// One key with its expected effect. A key may have several rows, one for each kind of value worth
// trying.
struct KeyRow {
  const char* section;
  const char* key;
  const char* value;       // written into the file
  // A string, not a literal, because some defaults are worked out at run time, such as the code
  // page of the running system.
  std::string by_default;  // the field without the key
  std::string when_set;    // the field with the key set to `value`
  // Reads the one field the key governs and gives it as text, for the default and the set
  // configuration alike.
  Field field;
};

// Runs VekWeb_InitConfig over `ini` in a fresh directory; `dir_out` receives its path.
struct Loaded {
  // Members are built in this order and destroyed in reverse. The request is made from the
  // configuration, so it has to come after it and go before it.
  vektest::TestScratchDir dir;
  wwwtest::ConfigPtr cfg = wwwtest::NewConfig();
  std::unique_ptr<wwwtest::Request> req = std::make_unique<wwwtest::Request>(cfg.get());
  // Holds -1 until the load has run, a value that none of the tests accepts.
  int rc = -1;
  // Leaves the result in `rc` without checking it, because several tests load a text that is meant
  // to fail.
  explicit Loaded(const std::string& ini) {
    rc = wwwtest::InitFromText(cfg.get(), req->get(), dir, ini);
  }
  // The scratch path with a closing slash, the form in which the configuration keeps its own
  // directory.
  std::string Dir() const { return dir.path() + "/"; }
};

// Each row is checked twice: the field in a configuration loaded from an empty text, then in one
// loaded from a text holding that single key. A new key needs its row here.
TEST(GatewayConfig, EveryKeyHasItsDefaultAndItsEffect) {
  const std::string cwd_dir = "./";
  // CacheSize is in megabytes: 3 becomes 3145728 bytes, while 5000 would be 5242880000, past 32
  // bits, and is held at UINT32_MAX. Long text is cut to its field: DEUX to three characters, 26
  // printer letters to 19 capitals, the JRE version to 14 characters. The three actions share
  // iActions as bits 1, 2 and 4. An empty value switches AddNotes and Log on, keeps the default
  // for CacheSize and gives 0 for XQApplet.version. An unknown AfpViewing word leaves the default
  // 8.
  const KeyRow rows[] = {
      {"configuration", "Language", "DEUX", "ENU", "DEU",
       [](const CONFIG& c) { return std::string(c.szLanguage); }},
      {"configuration", "Codepage", "1252", N(ArcOS_GetCodePage()), "1252",
       [](const CONFIG& c) { return N(c.iCodepage); }},
      {"no html", "Begin", "<<", "[", "<",
       [](const CONFIG& c) { return std::string(1, c.OutputDelims.cBegin); }},
      {"no html", "End", ">", "]", ">",
       [](const CONFIG& c) { return std::string(1, c.OutputDelims.cEnd); }},
      {"no html", "Separator", "|", "^", "|",
       [](const CONFIG& c) { return std::string(1, c.OutputDelims.cSeparator); }},
      {"configuration", "CacheDocs", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bDocCaching); }},
      {"configuration", "CacheSize", "3", N(10 * 1048576), N(3 * 1048576),
       [](const CONFIG& c) { return N(c.ulCacheSize); }},
      {"configuration", "CacheSize", "", N(10 * 1048576), N(10 * 1048576),
       [](const CONFIG& c) { return N(c.ulCacheSize); }},
      {"configuration", "CacheSize", "5000", N(10 * 1048576), N(UINT32_MAX),
       [](const CONFIG& c) { return N(c.ulCacheSize); }},
      {"configuration", "CacheMinThreshold", "30", "40", "30",
       [](const CONFIG& c) { return N(c.iCacheMin); }},
      {"configuration", "CacheMaxThreshold", "90", "80", "90",
       [](const CONFIG& c) { return N(c.iCacheMax); }},
      {"configuration", "DocSize", "4096", "1048576", "4096",
       [](const CONFIG& c) { return N(c.ulFileMemSize); }},
      {"configuration", "ImageDir", "/img", "/", "/img/",
       [](const CONFIG& c) { return std::string(c.szImageDir); }},
      {"configuration", "AppletDir", "/app/", "/", "/app/",
       [](const CONFIG& c) { return std::string(c.szAppletDir); }},
      {"configuration", "AppletCacheDir", "/ac", "", "/ac",
       [](const CONFIG& c) { return std::string(c.szAppletCacheDir); }},
      {"afp2html", "InstallDir", "/a2h", "./", "/a2h/",
       [](const CONFIG& c) { return std::string(c.szAfp2HtmlDir); }},
      {"afp2html", "ConfigFile", "/etc/a2h.ini", "", "/etc/a2h.ini",
       [](const CONFIG& c) { return std::string(c.szAfp2HtmlConfig); }},
      {"afp2html", "UseExecutable", "1", "0", "1", [](const CONFIG& c) { return N(c.bA2HUseExe); }},
      {"afp2pdf", "InstallDir", "/a2p", "./", "/a2p/",
       [](const CONFIG& c) { return std::string(c.szAfp2PdfDir); }},
      {"afp2pdf", "ConfigFile", "/etc/a2p.ini", "", "/etc/a2p.ini",
       [](const CONFIG& c) { return std::string(c.szAfp2PdfConfig); }},
      {"afp2pdf", "UseExecutable", "yes", "0", "1",
       [](const CONFIG& c) { return N(c.bA2PUseExe); }},
      {"xenos", "InstallDir", "/x", "./", "/x/",
       [](const CONFIG& c) { return std::string(c.szXenosDir); }},
      {"xenos", "ConfigFile", "/etc/x.ini", "", "/etc/x.ini",
       [](const CONFIG& c) { return std::string(c.szXenosConfig); }},
      {"security", "ServerAccess", "S1,S2", "", "S1,S2",
       [](const CONFIG& c) { return std::string(c.szServerAccessList); }},
      {"security", "ReportServerTimeout", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bReportServerTimeout); }},
      {"security", "UpdateTimestamp", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bUpdateTimestampOnEachTransaction); }},
      {"security", "CookieKeyFile", "/keys/cookie.key", "", "/keys/cookie.key",
       [](const CONFIG& c) { return std::string(c.szCookieKeyFile); }},
      {"configuration", "CacheUserIDs", "*", "", "*",
       [](const CONFIG& c) { return std::string(c.szUserIDCacheList); }},
      {"configuration", "ShowSearchString", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bShowSearchString); }},
      {"configuration", "XQApplet.LDV.FitWidth", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bFitWidth); }},
      {"default browser", "ServerPrinters", "pfi", "P", "PFI",
       [](const CONFIG& c) { return std::string(c.szServerPrinters); }},
      {"default browser", "ServerPrinters", "abcdefghijklmnopqrstuvwxyz", "P",
       "ABCDEFGHIJKLMNOPQRS", [](const CONFIG& c) { return std::string(c.szServerPrinters); }},
      {"default browser", "ServerPrint", "1", "0", "4",
       [](const CONFIG& c) { return N(c.iActions); }},
      {"default browser", "ViewNotes", "1", "0", "1",
       [](const CONFIG& c) { return N(c.iActions); }},
      {"default browser", "AddNotes", "", "0", "2", [](const CONFIG& c) { return N(c.iActions); }},
      {"default browser", "AfpViewing", "HTML", "8", "2",
       [](const CONFIG& c) { return N(c.iAfpViewOpt); }},
      {"default browser", "AfpViewing", "pdf plugin", "8", "32",
       [](const CONFIG& c) { return N(c.iAfpViewOpt); }},
      {"default browser", "AfpViewing", "other", "8", "8",
       [](const CONFIG& c) { return N(c.iAfpViewOpt); }},
      {"default browser", "LineViewing", "Xenos", "16", "64",
       [](const CONFIG& c) { return N(c.iLineViewOpt); }},
      {"default browser", "LineViewing", "plugin", "16", "8",
       [](const CONFIG& c) { return N(c.iLineViewOpt); }},
      {"default browser", "EmailViewing", "native", "2", "4",
       [](const CONFIG& c) { return N(c.iEmailViewOpt); }},
      {"default browser", "MetaViewing", "Native", "64", "4",
       [](const CONFIG& c) { return N(c.iMetaViewOpt); }},
      {"default browser", "AutoDocRetrieval", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bAutoDocRetrieval); }},
      {"default browser", "FolderDesc", "1", "0", "1",
       [](const CONFIG& c) { return N(c.iFolderDesc); }},
      {"default browser", "FolderDesc", "2", "0", "0",
       [](const CONFIG& c) { return N(c.iFolderDesc); }},
      {"default browser", "MaxHits", "50", "200", "50",
       [](const CONFIG& c) { return N(c.ulMaxHits); }},
      {"default browser", "NoLinks", "0", "1", "0", [](const CONFIG& c) { return N(c.bNoLinks); }},
      {"default browser", "AddExtension", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bAddExtension); }},
      {"default browser", "AddFieldsToDocid", "0", "1", "0",
       [](const CONFIG& c) { return N(c.bAddFieldsToDocid); }},
      {"default browser", "ShowDocLocation", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bShowDocLocation); }},
      {"default browser", "EncryptCookies", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bEncryptCookies); }},
      {"default browser", "EncryptURL", "1", "0", "1",
       [](const CONFIG& c) { return N(c.bEncryptURL); }},
      {"default browser", "XQApplet.version", "AUTO", "1", "-1",
       [](const CONFIG& c) { return N(c.iAppletVersion); }},
      {"default browser", "XQApplet.version", "3", "1", "3",
       [](const CONFIG& c) { return N(c.iAppletVersion); }},
      {"default browser", "XQApplet.version", "", "1", "0",
       [](const CONFIG& c) { return N(c.iAppletVersion); }},
      {"default browser", "XQApplet.jre.version", "1.6.0_45-b06-extra", "1.4.1", "1.6.0_45-b06-e",
       [](const CONFIG& c) { return std::string(c.szAppletJREVersion); }},
      {"default browser", "XQApplet.jre.path.NN", "http://nn", "", "http://nn",
       [](const CONFIG& c) { return std::string(c.szJreDownloadPathforNN); }},
      {"default browser", "XQApplet.jre.path.IE", "http://ie", "", "http://ie",
       [](const CONFIG& c) { return std::string(c.szJreDownloadPathforIE); }},
      {"@SRV@_default", "PORT", "1445x", "0", "1445", [](const CONFIG& c) { return N(c.iPort); }},
      {"@SRV@_default", "PROTOCOL", "1", "T", "L",
       [](const CONFIG& c) { return std::string(1, c.cConnectType); }},
      {"@SRV@_default", "PROTOCOL", "2", "T", "T",
       [](const CONFIG& c) { return std::string(1, c.cConnectType); }},
      {"debug", "Log", "", "0", "1", [](const CONFIG& c) { return N(c.bLog); }},
      {"debug", "Log", "0", "0", "0", [](const CONFIG& c) { return N(c.bLog); }},
  };
  // One load serves the default check of every row, as the rows just read from it.
  Loaded empty("");
  ASSERT_EQ(0, empty.rc);
  for (const KeyRow& r : rows) {
    // Also guards the second check: when a row's two values differ, the key must have caused the
    // change. Where they are equal, as with FolderDesc=2, the row shows that the value has no
    // effect.
    EXPECT_EQ(r.by_default, r.field(*empty.cfg)) << r.key;
    // A fresh directory and configuration for each row, so no key can leak into the next one.
    Loaded set(std::string("[") + r.section + "]\n" + r.key + "=" + r.value + "\n");
    // Stops the test here, since the fields of a failed load would tell nothing.
    ASSERT_EQ(0, set.rc) << r.key;
    EXPECT_EQ(r.when_set, r.field(*set.cfg)) << r.key << "=" << r.value;
  }
  EXPECT_STREQ("7.1.1.2", empty.cfg->pszVersion);
  EXPECT_EQ(ArcOS_OperatingSystemType(), empty.cfg->osLevel);
  // With no install directory in the text, both paths are the fixed ones. The next test passes its
  // own directory and sees the locale path follow it.
  EXPECT_STREQ("/opt/varnel/www", empty.cfg->szInstallDir);
  EXPECT_STREQ("/opt/varnel/www/locale", empty.cfg->szLocaleDir);
  EXPECT_NE(nullptr, empty.cfg->pBase64);
  EXPECT_NE(nullptr, empty.cfg->thread_mutex);
  EXPECT_NE(nullptr, empty.cfg->resource_mutex);
  EXPECT_FALSE(empty.cfg->bCommandLine);
}

// First the directories when no key names them, then a mix of relative and absolute ones. Relative
// names are joined to the directory of the ini file, absolute ones are kept.
TEST(GatewayConfig, DirectoriesResolveUnderTheConfigurationDirectory) {
  Loaded none("");
  ASSERT_EQ(0, none.rc);
  EXPECT_EQ(none.Dir(), none.cfg->szCgiDir);
  EXPECT_EQ(none.Dir() + "vekweb.ini", none.cfg->szCgiConfig);
  // The defaults for cache, temporary files and templates are all the configuration directory,
  // closing slash included.
  EXPECT_EQ(none.Dir(), none.cfg->szCacheDir);
  EXPECT_EQ(none.Dir(), none.cfg->szTempDir);
  EXPECT_EQ(none.Dir(), none.cfg->szTemplateDir);
  EXPECT_EQ(none.Dir() + "vekweb.lck", none.cfg->szCgiLockFile);

  vektest::TestScratchDir abs;
  // The file is there for the sake of its directory: TemplateDir below points at "t", and a
  // directory that can't be opened fails the load.
  ASSERT_TRUE(abs.Write("t/keep", ""));
  // TempDir is given with a closing slash and TemplateDir without, so that both spellings are
  // covered.
  Loaded set("[configuration]\nCacheDir=cache\nTempDir=" + abs.path() + "/\nTemplateDir=" +
             abs.File("t") + "\n[debug]\nLog=1\nLogDir=logs\n[afp2pdf]\nConfigFile=a2p.cfg\n");
  // The scratch directory's path is known only once Loaded exists. The first load therefore has to
  // fail, and the subdirectories are made afterwards for the second.
  EXPECT_EQ(1, set.rc);  // "cache" does not exist yet
  ASSERT_EQ(0, ::mkdir((set.Dir() + "cache").c_str(), 0700));
  ASSERT_EQ(0, ::mkdir((set.Dir() + "logs").c_str(), 0700));
  // The same CONFIG object is initialised a second time, so what the first attempt left in it is
  // released beforehand.
  wwwtest::ReleaseConfig(set.cfg.get());
  // Called directly in order to pass an install directory, here with a closing slash.
  set.rc = VekWeb_InitConfig(set.cfg.get(), set.req->get(), set.dir.path().c_str(), "vekweb.ini",
                             "/elsewhere/", false);
  ASSERT_EQ(0, set.rc);
  EXPECT_EQ(set.Dir() + "cache", set.cfg->szCacheDir);
  // The lock file follows the cache directory: "vekweb.lck" beside the ini file by default,
  // "cache/vekweb.lck" here.
  EXPECT_EQ(set.Dir() + "cache/vekweb.lck", set.cfg->szCgiLockFile);
  // The closing slash written in the ini text is gone.
  EXPECT_EQ(abs.path(), set.cfg->szTempDir);
  EXPECT_EQ(abs.File("t"), set.cfg->szTemplateDir);
  EXPECT_EQ(set.Dir() + "logs/vekweb.log", set.cfg->szLogFile);
  // A relative ConfigFile is joined to the configuration directory, whereas the table above shows
  // /etc/a2p.ini kept as it is.
  EXPECT_EQ(set.dir.path() + "/a2p.cfg", set.cfg->szAfp2PdfConfig);
  // One slash between the two parts, although the argument already ended in one.
  EXPECT_STREQ("/elsewhere/locale", set.cfg->szLocaleDir);
}

// The same ini text fails through Loaded and succeeds in the direct call, whose last argument is
// true. That call makes the missing directory instead of refusing it.
TEST(GatewayConfig, MissingCacheDirectoryIsCreatedForTheGatewayAlone) {
  Loaded made("[configuration]\nCacheDir=made\n");
  ASSERT_EQ(1, made.rc);
  wwwtest::ReleaseConfig(made.cfg.get());
  ASSERT_EQ(0, VekWeb_InitConfig(made.cfg.get(), made.req->get(), made.dir.path().c_str(),
                                 "vekweb.ini", nullptr, true));
  struct stat st;
  ASSERT_EQ(0, ::stat((made.Dir() + "made").c_str(), &st));
  // The mask drops the file type and leaves the permission bits. 0700 gives the owner full access
  // and group and others none.
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

// Puts the process back into its old directory when the test ends, also when an ASSERT leaves it
// early. The current directory belongs to the whole process, so a change left standing would reach
// the tests that follow.
class WorkingDirectory {
 public:
  // Falls back to the root directory when getcwd fails, for instance because the path doesn't fit
  // the buffer.
  WorkingDirectory() { old_ = getcwd(buf_, sizeof buf_) != nullptr ? buf_ : "/"; }
  // An EXPECT, because GoogleTest's ASSERT macros return from the function and can't be used in a
  // destructor.
  ~WorkingDirectory() { EXPECT_EQ(0, ::chdir(old_.c_str())); }

 private:
  char buf_[PATH_MAX];
  std::string old_;
};

// Two ways to find the ini file when the path argument is empty: in the current directory, or in
// the one VEKCFG names.
TEST(GatewayConfig, EmptyPathReadsTheCurrentDirectoryAndVekcfgMovesThere) {
  WorkingDirectory keep;
  vektest::TestScratchDir dir;
  ASSERT_TRUE(
      dir.Write("vekweb.ini", "[configuration]\nLanguage=FRA\n[xenos]\nConfigFile=x.cfg\n"));
  // Makes the "cache" directory that the second block's CacheDir refers to.
  ASSERT_TRUE(dir.Write("cache/keep", ""));
  {
    ASSERT_EQ(0, ::chdir(dir.path().c_str()));
    auto cfg = wwwtest::NewConfig();
    wwwtest::Request req(cfg.get());
    ASSERT_EQ(0, VekWeb_InitConfig(cfg.get(), req.get(), "", "vekweb.ini", nullptr, false));
    // An empty path is stored as "./", so the names built from it stay relative.
    EXPECT_STREQ("./", cfg->szCgiDir);
    EXPECT_STREQ("./vekweb.ini", cfg->szCgiConfig);
    EXPECT_STREQ("FRA", cfg->szLanguage);
    EXPECT_STREQ("/x.cfg", cfg->szXenosConfig);
    EXPECT_STREQ("", cfg->szDemoExePath);
  }
  {
    // Starts from the root on purpose. The ini file can then be found only if the call itself goes
    // to the directory in VEKCFG.
    ASSERT_EQ(0, ::chdir("/"));
    // Confined to this block, so the variable doesn't outlast it.
    ScopedEnv env("VEKCFG", dir.path().c_str());
    auto cfg = wwwtest::NewConfig();
    wwwtest::Request req(cfg.get());
    // Replaces the first block's text, so this load reads a CacheDir and no Language.
    ASSERT_TRUE(dir.Write("vekweb.ini", "[configuration]\nCacheDir=cache\n"));
    ASSERT_EQ(0, VekWeb_InitConfig(cfg.get(), req.get(), "", "vekweb.ini", nullptr, false));
    EXPECT_EQ(dir.path(), cfg->szDemoExePath);
    // Still relative, and it resolves only because the process now stands in the VEKCFG directory.
    EXPECT_STREQ("./cache", cfg->szCacheDir);
  }
}

// Loads the ini file named by the build through the same path as the small texts above, and checks
// a few values that would be noticed if they drifted.
TEST(GatewayConfig, ShippedFileNamesTheCodePageOfTheCLocale) {
  std::ifstream in(VEK_SHIPPED_INI);
  std::stringstream text;
  text << in.rdbuf();
  // An unreadable file gives an empty text, and an empty text loads without error. Without this
  // check the test would go on with nothing but defaults.
  ASSERT_FALSE(text.str().empty());
  Loaded shipped(text.str());
  ASSERT_EQ(0, shipped.rc);
  // 819 is the number of ISO 8859-1.
  EXPECT_EQ(819, shipped.cfg->iCodepage);
  EXPECT_STREQ("ENU", shipped.cfg->szLanguage);
  EXPECT_STREQ("/opt/varnel/www/keys/cookie.key", shipped.cfg->szCookieKeyFile);
  EXPECT_FALSE(shipped.cfg->bLog);
}

// Thresholds that don't fit are replaced, not reported: the load succeeds in every case.
TEST(GatewayConfig, CacheThresholdsAreMended) {
  struct Case {
    const char* ini;
    int min;
    int max;
  };
  // A minimum of 90 above a maximum of 70 sends both back to their defaults, 40 and 80. A maximum
  // of 150 is out of range and becomes 80, while 100 is still accepted.
  const Case cases[] = {
      {"CacheMinThreshold=90\nCacheMaxThreshold=70\n", 40, 80},
      {"CacheMaxThreshold=150\n", 40, 80},
      {"CacheMinThreshold=95\nCacheMaxThreshold=150\n", 95, 80},
      {"CacheMinThreshold=10\nCacheMaxThreshold=100\n", 10, 100},
  };
  for (const Case& c : cases) {
    Loaded l(std::string("[configuration]\n") + c.ini);
    ASSERT_EQ(0, l.rc) << c.ini;
    EXPECT_EQ(c.min, l.cfg->iCacheMin) << c.ini;
    EXPECT_EQ(c.max, l.cfg->iCacheMax) << c.ini;
  }
}

// A load stops at its first failure and puts that message on the page. Cases with two bad values
// fix which check comes first.
TEST(GatewayConfig, FailuresAreReportedInTheirOrder) {
  struct Case {
    std::string ini;
    const char* message;
    // Whether the page also carries the version heading. The bad Codepage is the one case without
    // it.
    bool version;
  };
  // An absolute path, so it isn't joined to the scratch directory. Opening it gives errno 2,
  // ENOENT, which the message shows.
  const std::string absent = "/nonexistent-dir-of-the-test";
  // Codepage is checked before CacheSize, the cache and template directories before CacheSize,
  // CacheSize before DocSize and FolderDesc before MaxHits. Swapping two of these checks changes
  // the message and fails the case.
  const Case cases[] = {
      {"[configuration]\nCodepage=12a\nCacheSize=abc\n",
       "The argument 'Codepage' is not a valid decimal number", false},
      {"[configuration]\nCacheDir=" + absent + "\nCacheSize=abc\n",
       "Unable to open directory >/nonexistent-dir-of-the-test<.  errno=2", true},
      {"[configuration]\nTempDir=" + absent + "\n", "Unable to open directory >", true},
      {"[configuration]\nTemplateDir=" + absent + "\nCacheSize=abc\n", "Unable to open directory >",
       true},
      {"[configuration]\nCacheSize=abc\nDocSize=1MB\n",
       "The argument 'CacheSize' is not a valid decimal number", true},
      {"[configuration]\nCacheMinThreshold=-1\n",
       "The argument 'CacheMinThreshold' is not a valid decimal number", true},
      {"[configuration]\nCacheMaxThreshold=x\n",
       "The argument 'CacheMaxThreshold' is not a valid decimal number", true},
      {"[configuration]\nDocSize=1MB\n", "The argument 'DocSize' is not a valid decimal number",
       true},
      {"[default browser]\nFolderDesc=yes\nMaxHits=x\n",
       "The argument 'FolderDesc' is not a valid decimal number", true},
      {"[default browser]\nMaxHits=1e3\n", "The argument 'MaxHits' is not a valid decimal number",
       true},
      {"[default browser]\nXQApplet.version=v2\n",
       "The argument 'XQApplet.version' is not a valid decimal number", true},
  };
  for (const Case& c : cases) {
    Loaded l(c.ini);
    EXPECT_EQ(1, l.rc) << c.ini;
    const std::string body = l.req->Body();
    // The page shows the message as text.
    EXPECT_NE(std::string::npos, body.find("<h4>" + Util_EscapeHtmlText(c.message))) << body;
    // Compares both ways: the heading must be there when `version` is true and absent when it is
    // false.
    EXPECT_EQ(c.version, body.find("<h3>Portavel Version 7.1.1.2.</h3>") != std::string::npos)
        << c.ini;
  }
  auto cfg = wwwtest::NewConfig();
  wwwtest::Request req(cfg.get());
  // Left empty: here the ini file itself is missing, which is reported as rc=2 and not as a bad
  // argument.
  vektest::TestScratchDir dir;
  EXPECT_EQ(
      1, VekWeb_InitConfig(cfg.get(), req.get(), dir.path().c_str(), "vekweb.ini", nullptr, false));
  EXPECT_NE(std::string::npos, req.Body().find("<h4>Unable to initialize environment.  rc=2</h4>"));
}

}  // namespace
