// The outside converters: AFP to HTML (library and program, page by page and whole), AFP to
// PDF, and Xenos, run against the stand-ins of tests/www/standins placed in the configured
// install directories. The temporary directory must hold what it held before every
// conversion, whatever road it took.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "standins/standin.h"
#include "vekcsv.h"
#include "vekweb.h"
#include "vekweb_afp.h"
#include "vekweb_cache.h"
#include "vekweb_convwork.h"
#include "vekweb_parse.h"
#include "www_fixture.h"

namespace {

namespace fs = std::filesystem;

// ---- AFP fixture ----------------------------------------------------------------------------

std::string Field(uint8_t a, uint8_t b, uint8_t c, const std::string& data = "") {
  // The length counts its own two bytes, the three identifier bytes, the three bytes of flags and
  // sequence number and the data, but not the leading 0x5A. It is stored high byte first: "text 1"
  // gives 8 + 6 = 14, or 00 0E, in a field of 15 bytes. Two bytes hold it as long as the data stay
  // within 65527 bytes.
  const size_t len = 8 + data.size();
  std::string f;
  f += '\x5A';
  f += static_cast<char>(len >> 8);
  f += static_cast<char>(len & 0xFF);
  f += static_cast<char>(a);
  f += static_cast<char>(b);
  f += static_cast<char>(c);
  f.append(3, '\0');  // flags, sequence number
  return f + data;
}

// A resource group with one (empty) overlay: no pages of its own.
std::string AfpResources() {
  // In the second byte A8 opens and A9 closes, so the overlay nests inside the group. Without data
  // each field is 9 bytes, which makes 36 in all.
  return Field(0xD3, 0xA8, 0xC6) + Field(0xD3, 0xA8, 0xDF) + Field(0xD3, 0xA9, 0xDF) +
         Field(0xD3, 0xA9, 0xC6);
}

// A document of `pages` pages, each with a little presentation text.
std::string AfpDocument(int pages) {
  // The fields nest as document, page and text, and the text numbers the pages from 1. Two pages
  // come to 9 + 2 * (9 + 15 + 9) + 9 = 84 bytes.
  std::string doc = Field(0xD3, 0xA8, 0xA8);
  for (int i = 1; i <= pages; ++i)
    doc += Field(0xD3, 0xA8, 0xAF) + Field(0xD3, 0xEE, 0x9B, "text " + std::to_string(i)) +
           Field(0xD3, 0xA9, 0xAF);
  return doc + Field(0xD3, 0xA9, 0xA8);
}

// A heap copy, handed over to a conversion.
char* Heap(const std::string& bytes) {
  // The memory comes from malloc and no test frees it after the call. The extra byte keeps the
  // request above zero for an empty string; it is not set, so the length has to travel with the
  // pointer.
  char* p = static_cast<char*>(std::malloc(bytes.size() + 1));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

std::string Inflate(const std::string& packed) {
  // The buffer bounds the result: anything that expands beyond 1 MiB is reported as not zlib.
  // uncompress takes the capacity in len and puts the real size there.
  std::vector<unsigned char> out(1 << 20);
  uLongf len = out.size();
  if (uncompress(out.data(), &len, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) !=
      Z_OK)
    return "<not zlib>";
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

// One entry of the viewer's data stream.
struct StreamEntry {
  std::string name;
  // Page entries are kept here as sent, still compressed; the tests run them through Inflate.
  std::string bytes;
};

// An entry is "name=length", a newline, that many bytes and a closing newline. The bytes are taken
// by their count, since compressed data may contain newlines and equals signs. A malformed entry
// marks the test as failed and ends the loop, because ADD_FAILURE does not return; the entries
// read so far still go back to the caller.
std::vector<StreamEntry> ParseStream(const std::string& s) {
  std::vector<StreamEntry> entries;
  size_t at = 0;
  while (at < s.size()) {
    const size_t nl = s.find('\n', at);
    const size_t eq = s.find('=', at);
    if (nl == std::string::npos || eq == std::string::npos || eq > nl) {
      ADD_FAILURE() << "bad entry line at " << at;
      break;
    }
    const size_t len = std::stoul(s.substr(eq + 1, nl - eq - 1));
    // The size comparison comes first so that the index after it stays inside the string. In
    // "a=3\nxyz\n" the newline is at 3, the end is 3 + 1 + 3 + 1 = 8, which equals the size, and
    // position 7 holds the closing newline.
    if (nl + 1 + len + 1 > s.size() || s[nl + 1 + len] != '\n') {
      ADD_FAILURE() << "entry " << s.substr(at, eq - at) << " runs past the stream";
      break;
    }
    entries.push_back({s.substr(at, eq - at), s.substr(nl + 1, len)});
    at = nl + 1 + len + 1;
  }
  return entries;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Slurp(const std::string& path) {
  std::string text;
  standin::ReadFile(path, &text);
  return text;
}

// Every file below `dir`, relative names.
std::vector<std::string> Entries(const std::string& dir) {
  // Directories are listed as well as files. With the error code, a directory that cannot be
  // opened gives an empty list instead of an exception. The names are sorted because the iteration
  // order is unspecified and callers compare whole lists.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A hit of an application group and application with a document type letter.
struct FakeHit {
  ArcApplGroup group{};
  ArcAppl appl{};
  _CommonServerInternalHit hit{};
  FakeHit(const char* g, const char* a, char type) {
    std::snprintf(group.name, sizeof group.name, "%s", g);
    std::snprintf(appl.name, sizeof appl.name, "%s", a);
    appl.doc_type = static_cast<ArcDocType>(type);
    // The links point into this same object, and Reserved leads from the hit handed to a converter
    // back to the group and application. A copy of a FakeHit would still point into the original,
    // so it must stay in place while a converter uses it.
    hit.pApplGroup = &group;
    hit.pAppl = &appl;
    hit.UserHit.Reserved = &hit;
  }
  CsvHit* get() { return &hit.UserHit; }
};

// ---- The fixture: stand-ins installed, a configuration, one request -------------------------

class Converters : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = dir_.File("install");
    tmp_ = dir_.File("tmp");
    fs::create_directories(install_);
    fs::create_directories(tmp_);
    Install(AFP2WEB_SHR, "afp2web_shr");
    Install(AFP2WEB, "afp2web");
    Install(AFP2PDF_SHR, "afp2pdf_shr");
    Install(AFP2PDF, "afp2pdf");
    Install(XENOS_JS, "js");
    cfg_ = wwwtest::NewConfig();
    Set(cfg_->szTempDir, tmp_);
    // These fields are filled without the ini reader, so the closing slash is part of the value.
    // The test that reads vekweb.ini text gives the directory without it and expects the same
    // program path.
    Set(cfg_->szAfp2HtmlDir, install_ + "/");
    Set(cfg_->szAfp2PdfDir, install_ + "/");
    Set(cfg_->szXenosDir, install_ + "/");
    Set(cfg_->szAfp2HtmlConfig, dir_.File("afp2html.ini"));
    Set(cfg_->szAfp2PdfConfig, dir_.File("afp2pdf.ini"));
    Set(cfg_->szXenosConfig, dir_.File("xenos.ini"));
    Set(cfg_->szLogFile, dir_.File("vekweb.log"));
    cfg_->bLog = true;
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    Set(req_->get()->szTempPrefix, "4711-1");
    // Rotation '2' reaches the converters as 90 degrees, the figure in most expected outputs
    // below. With 10 pages to a segment, segment 2 begins at page 2 * 10 + 1 = 21.
    doc_.Rotation = '2';
    doc_.NumPagesInSegment = 10;
    req_->get()->csv.pDoc = &doc_;
    argv_log_ = dir_.File("argv");
    ::setenv("VEK_STANDIN_LOG", argv_log_.c_str(), 1);
    ::unsetenv("VEK_STANDIN_END");
  }
  // The variables belong to the whole process and would carry over into the next test. A test that
  // leaves files behind on purpose has to clear the temporary directory before it ends.
  void TearDown() override {
    ::unsetenv("VEK_STANDIN_LOG");
    ::unsetenv("VEK_STANDIN_END");
    // Nothing of any conversion is left in the temporary directory.
    EXPECT_EQ(std::vector<std::string>{}, Entries(tmp_));
  }

  // Overwriting lets a test put a different file under a converter's name, and the permissions
  // make the copy executable whatever mode the source has.
  void Install(const char* from, const char* name) {
    fs::copy_file(from, install_ + "/" + name, fs::copy_options::overwrite_existing);
    fs::permissions(install_ + "/" + name, fs::perms::owner_all);
  }
  // The size is deduced from the array itself, so it cannot disagree with the field. Text that is
  // too long is cut and still terminated.
  template <size_t N>
  static void Set(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
  }
  // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with its
  // next statement.
  void Ini(const char* name, const std::string& text) { ASSERT_TRUE(dir_.Write(name, text)); }

  SESSION* s() { return req_->get(); }
  std::string Data() { return req_->Body(); }
  std::string ContentType() { return req_->out()->getContentType(); }

  vektest::TestScratchDir dir_;
  std::string install_;
  std::string tmp_;
  std::string argv_log_;
  // The configuration is declared before the request, which holds its raw pointer. Members are
  // destroyed in reverse order, so the request goes first.
  wwwtest::ConfigPtr cfg_;
  std::unique_ptr<wwwtest::Request> req_;
  CsvDoc doc_{};
  // The two names form the ini section [Statements-Monthly], and the letter 'A' makes Xenos runs
  // put the resources in front of the document.
  FakeHit hit_{"Statements", "Monthly", 'A'};
};

// ---- Settings -----------------------------------------------------------------------------

TEST_F(Converters, SettingLookupPrefersTheApplicationSectionUnlessItsValueStartsWithZ) {
  Ini("conv.ini",
      "[Statements-Monthly]\nScaleFactor=0.5\nCreateGIF=zap\nShadeFlag=\n"
      "[default]\nScaleFactor=2.0\nCreateGIF=FALSE\nShadeFlag=TRUE\nSuppressFonts=TRUE\n");
  const std::string ini = dir_.File("conv.ini");
  struct Case {
    const char* key;
    const char* def;
    const char* want;
  };
  // The rows pass through the order of the lookup: the application's section, then "default", then
  // the fallback argument. FontMapFile is in neither section, so the fallback itself comes back.
  const Case cases[] = {
      {"ScaleFactor", "1.0", "0.5"},       // the application's own value
      {"CreateGIF", "TRUE", "FALSE"},      // 'z' counts as absent: "default" answers
      {"ShadeFlag", "FALSE", ""},          // an empty value is a value
      {"SuppressFonts", "FALSE", "TRUE"},  // only in "default"
      {"FontMapFile", "built-in", "built-in"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, Util_GetConverterValue(ini.c_str(), hit_.get(), c.key, c.def)) << c.key;
  EXPECT_EQ("0.5", Util_GetConverterValue(ini.c_str(), hit_.get(), "ScaleFactor", "", 9));
}

TEST_F(Converters, RotationLetterGivesTheConverterRotation) {
  // The letters follow no arithmetic: '1' is 180 and '2' is 90, so they have to be mapped one by
  // one. Other letters, and a request without a document, give 0.
  const std::pair<char, int> cases[] = {{'1', 180}, {'2', 90}, {'9', 270}, {'0', 0}, {'X', 0}};
  for (const auto& [letter, value] : cases) {
    doc_.Rotation = letter;
    EXPECT_EQ(value, Util_ConverterRotation(s())) << letter;
  }
  s()->csv.pDoc = nullptr;
  EXPECT_EQ(0, Util_ConverterRotation(s()));
}

TEST_F(Converters, InstallDirAndConfigFileOfVekwebIniReachTheConverters) {
  // This configuration is read from ini text, where the fixture sets the fields directly, so the
  // test follows a setting all the way to the program that is started. The converters' ini names
  // are relative; the scale 0.8 in the arguments shows that the file written below was found.
  auto cfg = wwwtest::NewConfig();
  wwwtest::Request req(cfg.get());
  ASSERT_EQ(
      0, wwwtest::InitFromText(cfg.get(), req.get(), dir_,
                               "[configuration]\nCacheDir=" + dir_.path() + "\nTempDir=" + tmp_ +
                                   "\n[afp2html]\nInstallDir=" + install_ +
                                   "\nConfigFile=afp2html.ini\nUseExecutable=1\n"
                                   "[afp2pdf]\nInstallDir=" +
                                   install_ + "\nUseExecutable=1\n[xenos]\nInstallDir=" + install_ +
                                   "\nConfigFile=xenos.ini\n"));
  Ini("afp2html.ini", "[Statements-Monthly]\nScaleFactor=0.8\n");
  ASSERT_TRUE(dir_.Write("job.parm", "output=html\n"));
  Ini("xenos.ini", "[default]\nParmFile=" + dir_.File("job.parm") + "\n");
  struct Case {
    int road;
    const char* program;
  };
  for (const Case& c : {Case{0, "afp2web"}, Case{1, "afp2pdf"}, Case{2, "js"}}) {
    const std::string doc = AfpDocument(1);
    const int rc = c.road == 0 ? Util_ConvertAfp2Html(cfg.get(), req.get(), hit_.get(), nullptr, 0,
                                                      Heap(doc), doc.size(), 0, false)
                   : c.road == 1 ? Util_ConvertAfp2Pdf(cfg.get(), req.get(), hit_.get(), nullptr, 0,
                                                       Heap(doc), doc.size())
                                 : Util_XenosConvert(cfg.get(), req.get(), hit_.get(), nullptr, 0,
                                                     Heap(doc), doc.size());
    EXPECT_EQ(0, rc) << c.program;
    const std::vector<std::string> argv = Lines(argv_log_);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(install_ + "/" + c.program, argv[0]);
    if (c.road == 0) {
      // An option and its value form one argument with a blank inside, so "-s 0.8" is a single
      // line of the log. It stands fifth, after the program name and three other arguments.
      EXPECT_EQ("-s 0.8", argv[4]);
    }
  }
}

// ---- AFP to HTML ----------------------------------------------------------------------------

TEST_F(Converters, LibraryPageModeStreamsZlibPagesAndImagesNumberedInTheDocument) {
  Ini("afp2html.ini", "[default]\nScaleFactor=1.5\n");
  const std::string res = AfpResources();
  const std::string doc = AfpDocument(3);
  // The 2 is the segment, so the library's pages 1 to 3 go out under the numbers 21 to 23, while
  // the text inside them still counts from 1. The resources stay with the caller; the document
  // copy is given away.
  ASSERT_EQ(0, Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), res.data(), res.size(), Heap(doc),
                                    doc.size(), 2, true));
  const std::vector<StreamEntry> entries = ParseStream(Data());
  ASSERT_EQ(6u, entries.size());
  std::string ref_prefix;
  for (int i = 0; i < 3; ++i) {
    // Each page is followed directly by its image, so page i is at 2 * i and its image at 2 * i +
    // 1.
    const StreamEntry& page = entries[2 * i];
    const StreamEntry& image = entries[2 * i + 1];
    EXPECT_EQ("XQA2HP_" + std::to_string(21 + i), page.name);
    const std::string html = Inflate(page.bytes);
    EXPECT_NE(std::string::npos, html.find("<p>page " + std::to_string(i + 1) + "</p>")) << html;
    EXPECT_NE(std::string::npos, html.find("rotation=90 ")) << html;
    EXPECT_NE(std::string::npos, html.find("scale=[1.5]")) << html;
    // The reference inside the page must equal the name of the image entry, or the viewer could
    // not connect the two.
    EXPECT_NE(std::string::npos, html.find("ref=[" + image.name + "]")) << html;
    // "XQA2HI<random>_<page in document>", the random number drawn once.
    const std::string suffix = "_" + std::to_string(21 + i);
    // rfind with position 0 can match only at the start, which makes it a starts-with test here
    // and further down.
    ASSERT_EQ(0u, image.name.rfind("XQA2HI", 0)) << image.name;
    ASSERT_EQ(image.name.size() - suffix.size(), image.name.rfind(suffix)) << image.name;
    const std::string prefix = image.name.substr(0, image.name.size() - suffix.size());
    if (i == 0) ref_prefix = prefix;
    EXPECT_EQ(ref_prefix, prefix);
    EXPECT_EQ(standin::PageGif(i + 1), image.bytes);
  }
  EXPECT_TRUE(Data().rfind("XQA2HP_21=", 0) == 0);
}

TEST_F(Converters, ProgramPageModeStreamsThePageFilesAndRemovesThem) {
  // The removal named in the title is checked by TearDown, which expects an empty temporary
  // directory.
  cfg_->bA2HUseExe = true;
  const std::string res = AfpResources();
  const std::string doc = AfpDocument(2);
  ASSERT_EQ(0, Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), res.data(), res.size(), Heap(doc),
                                    doc.size(), 2, true));
  const std::vector<std::string> argv = Lines(argv_log_);
  // The eight are the program, -a, -g, the rotation, the scale, the output name, the resource file
  // and a last argument that is not checked here. The tests go by position, so a change in the
  // order of the options shows up too.
  ASSERT_EQ(8u, argv.size());
  EXPECT_EQ(install_ + "/afp2web", argv[0]);
  EXPECT_EQ("-a", argv[1]);
  EXPECT_EQ("-g", argv[2]);
  EXPECT_EQ("-t 90", argv[3]);
  EXPECT_EQ("-s 1.0", argv[4]);
  ASSERT_EQ(0u, argv[5].rfind("-o " + tmp_ + "/", 0)) << argv[5];
  // Dropping the three characters "-o " leaves the output path. Its last part is the stem from
  // which the program builds its file names.
  const std::string base = vek::www::BaseName(argv[5].substr(3));
  EXPECT_EQ(0u, base.rfind("XQA2H", 0)) << base;
  EXPECT_EQ(0u, argv[6].rfind("-r " + tmp_ + "/", 0)) << argv[6];
  const std::vector<StreamEntry> entries = ParseStream(Data());
  ASSERT_EQ(4u, entries.size());
  // The page entries carry the number in the document, 21 and 22, but the images keep the
  // program's file names, which count from 1: the first is the stem followed by "1.gif". The
  // library road differs here, as its images carry the document's page number.
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ("XQA2HP_" + std::to_string(20 + n), entries[2 * n - 2].name);
    EXPECT_EQ(standin::PageHtml(n, "<p>rotation=[90] scale=[1.0]</p>"),
              Inflate(entries[2 * n - 2].bytes));
    EXPECT_EQ(base + std::to_string(n) + ".gif", entries[2 * n - 1].name);
    EXPECT_EQ(standin::PageGif(n), entries[2 * n - 1].bytes);
  }
}

TEST_F(Converters, WholeDocumentModeGivesOneHtmlPage) {
  for (const bool exe : {false, true}) {
    // A new request starts with an empty response, so the second round cannot pass on the first
    // round's text. It also loses the document and the temporary prefix, which is why both are set
    // again.
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    s()->csv.pDoc = &doc_;
    Set(s()->szTempPrefix, "4711-1");
    cfg_->bA2HUseExe = exe;
    const std::string doc = AfpDocument(3);
    ASSERT_EQ(0, Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc),
                                      doc.size(), 0, false));
    EXPECT_EQ("text/html", ContentType()) << exe;
    const std::string html = Data();
    for (const char* page : {"<p>page 1</p>", "<p>page 2</p>", "<p>page 3</p>"})
      EXPECT_NE(std::string::npos, html.find(page)) << exe << html;
    // The log is indexed only after a program run; for the library both sides are the empty
    // string. "-h" stands where page mode has "-g".
    EXPECT_EQ(exe ? "-h" : "", exe ? Lines(argv_log_)[2] : "");
  }
}

TEST_F(Converters, ShadeColourComesFromTheViewAndNSwitchesImagesOff) {
  struct Case {
    const char* shade;
    char letter;
    const char* want;
  };
  // With shading on, the letter from the view decides: 'N' turns off images, shading and the image
  // map although the ini file says CreateGIF=TRUE, 'R' and 'L' give red and blue, and 'B' shades
  // without naming a colour. With ShadeFlag=FALSE the letter 'N' has no effect on images. Rows
  // that stop early leave the rest of the line unchecked.
  const Case cases[] = {
      {"TRUE", 'N', "gif=0 shade=0 fonts=0 rotation=90 colour=[] fontmap=[] imagemap=[]"},
      {"TRUE", 'R', "gif=1 shade=1 fonts=0 rotation=90 colour=[red] fontmap=[] imagemap=[i.map]"},
      {"TRUE", 'L', "gif=1 shade=1 fonts=0 rotation=90 colour=[blue]"},
      {"TRUE", 'B', "gif=1 shade=1 fonts=0 rotation=90 colour=[] "},
      {"FALSE", 'N', "gif=1 shade=0 fonts=0 rotation=90 colour=[] fontmap=[] imagemap=[i.map]"},
  };
  for (const Case& c : cases) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    s()->csv.pDoc = &doc_;
    doc_.LogView.ImageColor = c.letter;
    // The file is rewritten in each round under the same name, so the expected values also require
    // that a conversion reads its settings anew.
    Ini("afp2html.ini", std::string("[Statements-Monthly]\nCreateGIF=TRUE\nShadeFlag=") + c.shade +
                            "\nImageMapFile=i.map\n");
    const std::string doc = AfpDocument(1);
    ASSERT_EQ(0, Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc),
                                      doc.size(), 0, false));
    EXPECT_NE(std::string::npos, Data().find(c.want)) << c.shade << c.letter << "\n" << Data();
  }
}

TEST_F(Converters, FontMapIsReadOnlyWhenFontsAreSuppressed) {
  for (const char* suppress : {"TRUE", "FALSE"}) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    s()->csv.pDoc = &doc_;
    Ini("afp2html.ini",
        std::string("[default]\nSuppressFonts=") + suppress + "\nFontMapFile=f.map\n");
    const std::string doc = AfpDocument(1);
    ASSERT_EQ(0, Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc),
                                      doc.size(), 0, false));
    // FontMapFile is set in both rounds. The empty fontmap in the second therefore shows that the
    // setting was passed over, not that it was missing.
    const bool on = std::strcmp(suppress, "TRUE") == 0;
    EXPECT_NE(std::string::npos, Data().find(on ? "fonts=1 rotation=90 colour=[] fontmap=[f.map]"
                                                : "fonts=0 rotation=90 colour=[] fontmap=[]"))
        << Data();
  }
}

TEST_F(Converters, NothingToConvertGivesAnEmptyResponseAndSuccess) {
  // The library finds no pages: no handle, no output, still 0.
  const std::string junk = "not AFP at all";
  EXPECT_EQ(0, Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(junk),
                                    junk.size(), 0, true));
  EXPECT_EQ("", Data());
  // The program without document data does not run.
  cfg_->bA2HUseExe = true;
  // A null document gives 1 here, whereas Util_ConvertAfp2Pdf returns 0 in the same situation. In
  // both cases the missing log shows that no program was started.
  EXPECT_EQ(1, Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, nullptr, 0, 0, true));
  EXPECT_FALSE(fs::exists(argv_log_));
}

TEST_F(Converters, MissingLibraryOrEntryPointAnswers424) {
  struct Case {
    const char* name;  // what the install directory holds under the library's name
    bool pdf;
  };
  // A file that is absent, one that lacks an entry point and one that is no library all lead to
  // the same answer, so the message says "could not be found" even when a file of that name
  // exists.
  const Case cases[] = {{nullptr, false},
                        {AFP2WEB_SHR_INCOMPLETE, false},
                        {EXE_PROBE, false},  // a file that is no library
                        {nullptr, true},
                        {AFP2PDF_SHR_INCOMPLETE, true}};
  for (const Case& c : cases) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    const char* lib = c.pdf ? "afp2pdf_shr" : "afp2web_shr";
    // Removing the file first turns a null name into the case of an absent library. Nothing is put
    // back, since the next test gets a new install directory.
    fs::remove(install_ + "/" + lib);
    if (c.name != nullptr) Install(c.name, lib);
    const std::string doc = AfpDocument(1);
    const int rc =
        c.pdf ? Util_ConvertAfp2Pdf(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size())
              : Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size(),
                                     0, true);
    EXPECT_EQ(1, rc) << lib;
    // The quotes around the library name are expected as &#39; because the message is escaped for
    // HTML.
    EXPECT_NE(std::string::npos, req_->Response().find(std::string("Dynamic Load Library &#39;") +
                                                       lib + "&#39; could not be found"))
        << req_->Response();
  }
}

// ---- AFP to PDF -----------------------------------------------------------------------------

int PdfPages(const std::string& pdf, const std::string& scratch) {
  // Has the pdfinfo program count the pages of a real file. Callers pass the scratch directory
  // rather than the temporary one, and the file is deleted again afterwards.
  const std::string file = scratch + "/out.pdf";
  standin::WriteFile(file, pdf);
  FILE* p = ::popen((std::string(PDFINFO) + " " + file + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return -1;
  char line[256];
  // -1 remains if pdfinfo prints no "Pages:" line, for example because the data are no PDF, so it
  // cannot be mistaken for a page count.
  int pages = -1;
  while (std::fgets(line, sizeof line, p) != nullptr)
    if (std::strncmp(line, "Pages:", 6) == 0) pages = std::atoi(line + 6);
  ::pclose(p);
  std::remove(file.c_str());
  return pages;
}

TEST_F(Converters, PdfFromLibraryAndProgramIsAPdfOfTheDocumentsPages) {
  Ini("afp2pdf.ini", "[default]\nOptionsFile=/etc/a2p.opts\nImageMapFile=m.map\n");
  for (const bool exe : {false, true}) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    s()->csv.pDoc = &doc_;
    Set(s()->szTempPrefix, "4711-1");
    cfg_->bA2PUseExe = exe;
    const std::string res = AfpResources();
    const std::string doc = AfpDocument(4);
    ASSERT_EQ(0, Util_ConvertAfp2Pdf(cfg_.get(), s(), hit_.get(), res.data(), res.size(), Heap(doc),
                                     doc.size()));
    EXPECT_EQ("application/pdf", ContentType());
    EXPECT_EQ(4, PdfPages(Data(), dir_.path())) << exe;
    if (!exe) {
      EXPECT_NE(std::string::npos,
                Data().find("% rotation=90 options=[/etc/a2p.opts] imagemap=[m.map]"));
      continue;
    }
    const std::vector<std::string> argv = Lines(argv_log_);
    // Program, output, rotation, resources, options and input make six. The image map from the ini
    // file has no argument among them.
    ASSERT_EQ(6u, argv.size());
    EXPECT_EQ(0u, argv[1].rfind("-o " + tmp_ + "/", 0)) << argv[1];
    EXPECT_EQ("-t 90", argv[2]);
    EXPECT_EQ(0u, argv[3].rfind("-r " + tmp_ + "/", 0)) << argv[3];
    EXPECT_EQ("-i /etc/a2p.opts", argv[4]);
    EXPECT_EQ(0u, argv[5].rfind(tmp_ + "/", 0)) << argv[5];
  }
}

TEST_F(Converters, PdfProgramWithoutResourcesOrOptionsGetsNeitherArgument) {
  cfg_->bA2PUseExe = true;
  // Rotation 0 is still passed, as "-t 0", while -r and -i disappear altogether. The input file
  // thereby moves from argv[5] to argv[3].
  doc_.Rotation = '0';
  // The resources are part of the document data here and the resource pointer is null, so no -r is
  // expected. They add no pages: the PDF still has two.
  const std::string doc = AfpResources() + AfpDocument(2);
  ASSERT_EQ(0, Util_ConvertAfp2Pdf(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size()));
  const std::vector<std::string> argv = Lines(argv_log_);
  ASSERT_EQ(4u, argv.size());
  EXPECT_EQ(0u, argv[1].rfind("-o ", 0));
  EXPECT_EQ("-t 0", argv[2]);
  EXPECT_EQ(0u, argv[3].rfind(tmp_ + "/", 0));
  EXPECT_EQ(2, PdfPages(Data(), dir_.path()));
  // Without document data the program does not run and nothing is written.
  req_ = std::make_unique<wwwtest::Request>(cfg_.get());
  // The log of the first run has to go, or the check that no program ran would find it.
  fs::remove(argv_log_);
  EXPECT_EQ(0, Util_ConvertAfp2Pdf(cfg_.get(), s(), hit_.get(), nullptr, 0, nullptr, 0));
  EXPECT_FALSE(fs::exists(argv_log_));
  EXPECT_EQ("", Data());
}

// ---- Xenos ----------------------------------------------------------------------------------

class Xenos : public Converters {
 protected:
  void Job(const char* output_type, const char* warning = "", const char* remove = nullptr,
           const char* job_output = nullptr) {
    ASSERT_TRUE(dir_.Write(
        "job.parm",
        std::string("output=") + (job_output != nullptr ? job_output : output_type) + "\n"));
    std::string ini = "[Statements-Monthly]\nParmFile=" + dir_.File("job.parm") +
                      "\nScriptFile=/x/doc.js\nOutputType=" + output_type +
                      "\nWarningLevel=" + warning + "\n[default]\n";
    if (remove != nullptr) ini += std::string("RemoveFiles=") + remove + "\n";
    Ini("xenos.ini", ini);
  }
  int Run(const std::string& res, const std::string& doc) {
    // An empty string still has a non-null data pointer, so the case without resources has to pass
    // null explicitly.
    return Util_XenosConvert(cfg_.get(), s(), hit_.get(), res.empty() ? nullptr : res.data(),
                             res.size(), Heap(doc), doc.size());
  }
};

TEST_F(Xenos, OutputTypeChoosesTheContentType) {
  struct Case {
    const char* type;
    const char* job;
    const char* mime;
    const char* starts;
  };
  // Upper and lower case in OutputType make no difference. The unknown type "tiff" gets no content
  // type, yet the output is sent and the run succeeds.
  const Case cases[] = {
      {"pdf", "pdf", "application/pdf", "%PDF-1.4"}, {"PDF", "pdf", "application/pdf", "%PDF-1.4"},
      {"html", "html", "text/html", "<html>"},       {"Xml", "xml", "text/xml", "<doc "},
      {"afp", "afp", "application/afp", "AFP "},     {"tiff", "afp", "", "AFP "}};
  for (const Case& c : cases) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    Job(c.type, "", nullptr, c.job);
    ASSERT_EQ(0, Run(AfpResources(), AfpDocument(3))) << c.type;
    EXPECT_EQ(c.mime, ContentType()) << c.type;
    EXPECT_EQ(0u, Data().rfind(c.starts, 0)) << c.type << ": " << Data();
  }
  // The comma expression replaces the request, writes the job and runs it before Data() supplies
  // the argument. The result of Run is dropped, but a failed run would not give a count of 3.
  EXPECT_EQ(3, PdfPages((req_ = std::make_unique<wwwtest::Request>(cfg_.get()), Job("pdf"),
                         Run(AfpResources(), AfpDocument(3)), Data()),
                        dir_.path()));
}

TEST_F(Xenos, ArgumentsAreOneElementEachWithoutQuotes) {
  Job("pdf");
  ASSERT_EQ(0, Run(AfpResources(), AfpDocument(1)));
  const std::vector<std::string> argv = Lines(argv_log_);
  ASSERT_EQ(5u, argv.size());
  EXPECT_EQ(install_ + "/js", argv[0]);
  // The path must follow the equals sign directly, so a quote in between would fail the
  // comparison. There is no argument for a resource file, because AFP resources travel inside the
  // input file.
  const char* prefixes[] = {
      "-parm=", "-report=", "-scriptvar=inputfile=", "-scriptvar=outputfile="};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(0u, argv[i + 1].rfind(prefixes[i] + tmp_ + "/", 0)) << argv[i + 1];
}

TEST_F(Xenos, WarningLevelAndSignalsDecideSuccess) {
  struct Case {
    const char* warning;
    const char* end;
    int rc;
  };
  // An exit code up to the warning level counts as success: with level 4, code 4 gives 0 and code
  // 5 gives 5. An empty level tolerates no code above 0. A signal is a failure whatever the level,
  // so signal 9 under level 20 still returns 9.
  const Case cases[] = {{"", "exit:0", 0}, {"4", "exit:4", 0},    {"4", "exit:5", 5},
                        {"", "exit:1", 1}, {"20", "signal:9", 9}, {"20", "signal:15", 15}};
  for (const Case& c : cases) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    Job("html", c.warning);
    ::setenv("VEK_STANDIN_END", c.end, 1);
    EXPECT_EQ(c.rc, Run("", AfpDocument(1))) << c.warning << " " << c.end;
    const std::string response = req_->Response();
    if (c.rc == 0) {
      EXPECT_EQ("text/html", ContentType());
    } else {
      EXPECT_NE(std::string::npos,
                response.find("Unable to exec program &gt;" + install_ + "/js&lt;."))
          << response;
    }
  }
  ::unsetenv("VEK_STANDIN_END");
  fs::remove(install_ + "/js");
  req_ = std::make_unique<wwwtest::Request>(cfg_.get());
  Job("html");
  // -1 stands for a program that could not be started, which keeps it apart from the positive exit
  // codes and signal numbers in the table.
  EXPECT_EQ(-1, Run("", AfpDocument(1)));
  EXPECT_NE(std::string::npos, req_->Response().find("Unable to exec program"));
}

TEST_F(Xenos, RemoveFilesZeroLeavesTheFiveFilesForInspection) {
  // 'M' marks metacode, whose resources go into a file of their own instead of in front of the
  // document.
  hit_.appl.doc_type = 'M';
  Job("afp", "", "0");
  // Metacode resources: two records of 3 and 2 bytes.
  const std::string res(
      "\x00\x03"
      "abc"
      "\x00\x02"
      "de",
      9);
  ASSERT_EQ(0, Run(res, "metacode document"));
  std::vector<std::string> files = Entries(tmp_);
  ASSERT_EQ(6u, files.size());  // the directory and its five files
  // Files are keyed by the first three letters of their name; the test for a slash leaves out the
  // directory itself. Two files with the same prefix would share a key and bring the map below
  // five.
  std::map<std::string, std::string> by_prefix;
  for (const std::string& f : files) {
    const std::string base = vek::www::BaseName(f);
    if (base.size() >= 3 && f.find('/') != std::string::npos)
      by_prefix[base.substr(0, 3)] = tmp_ + "/" + f;
  }
  ASSERT_EQ(5u, by_prefix.size());
  EXPECT_EQ("abcde", Slurp(by_prefix["xrs"]));
  EXPECT_EQ("metacode document", Slurp(by_prefix["xin"]));
  // The parameter file names ParmFile and ScriptFile from the ini file, each as a quoted
  // assignment on its own line.
  EXPECT_EQ("fdJobParm = '" + dir_.File("job.parm") + "'\nfdDmScript = '/x/doc.js'\n",
            Slurp(by_prefix["xpr"]));
  EXPECT_EQ(0u, Slurp(by_prefix["xre"]).rfind("js report", 0));
  // The gateway's files are its own: the directory 0700, each file created 0600.
  struct stat st {};
  ASSERT_EQ(0, ::stat(fs::path(by_prefix["xin"]).parent_path().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // These three carry content supplied by the gateway. The report and the output are written by
  // the program and are not checked for their mode.
  for (const char* prefix : {"xin", "xrs", "xpr"}) {
    ASSERT_EQ(0, ::stat(by_prefix[prefix].c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << prefix;
  }
  const std::vector<std::string> argv = Lines(argv_log_);
  ASSERT_EQ(6u, argv.size());
  // The sixth argument exists because of the separate resource file; the AFP run above has five.
  EXPECT_EQ("-scriptvar=resourcefile=" + by_prefix["xrs"], argv[5]);
  // The gateway log holds the report.
  EXPECT_NE(std::string::npos, Slurp(dir_.File("vekweb.log")).find("js report: script"));
  // RemoveFiles=0 keeps the files, so the test deletes them itself before TearDown demands an
  // empty directory.
  fs::remove_all(tmp_);
  fs::create_directories(tmp_);
}

TEST_F(Xenos, InputFileHoldsResourcesFirstOnlyForAfp) {
  struct Case {
    char type;  // the archive's letter of the application ('X' is the client's 'C')
    size_t input;
  };
  const std::string res = AfpResources();
  const std::string doc = AfpDocument(2);
  const Case cases[] = {{'A', res.size() + doc.size()},
                        {'X', res.size() + doc.size()},
                        {'L', doc.size()},
                        {'M', doc.size()}};
  for (const Case& c : cases) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    hit_.appl.doc_type = static_cast<ArcDocType>(c.type);
    Job("html");
    ASSERT_EQ(0, Run(res, doc)) << c.type;
    EXPECT_EQ("<html><body>input " + std::to_string(c.input) + " bytes</body></html>\n", Data())
        << c.type;
  }
}

TEST_F(Xenos, OutputThatCannotBeReadAnswers169WithTheFileName) {
  Job("pdf");
  // A program that succeeds without writing anything.
  ASSERT_TRUE(standin::WriteFile(install_ + "/js", "#!/bin/sh\nexit 0\n"));
  fs::permissions(install_ + "/js", fs::perms::owner_all);
  EXPECT_EQ(1, Run("", AfpDocument(1)));
  const std::string response = req_->Response();
  EXPECT_NE(std::string::npos, response.find("Unable to create file &gt;" + tmp_ + "/"))
      << response;
  EXPECT_NE(std::string::npos, response.find("/xot")) << response;
  // 2 is ENOENT: the program reported success, but the output file whose name begins with xot does
  // not exist.
  EXPECT_NE(std::string::npos, response.find("errno=2")) << response;
}

TEST_F(Converters, AnUnusableTemporaryDirectoryFailsBeforeAnyProgramRuns) {
  // The path is never created. TearDown goes on checking the fixture's own temporary directory,
  // not this one.
  Set(cfg_->szTempDir, dir_.File("no-such-dir"));
  cfg_->bA2HUseExe = cfg_->bA2PUseExe = true;
  const std::string doc = AfpDocument(1);
  EXPECT_EQ(1, Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size(),
                                    0, true));
  EXPECT_EQ(1, Util_ConvertAfp2Pdf(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size()));
  EXPECT_EQ(1, Util_XenosConvert(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size()));
  EXPECT_FALSE(fs::exists(argv_log_));
  // All three calls return 1, so the log texts are what tells the failures of the three converters
  // apart.
  const std::string log = Slurp(dir_.File("vekweb.log"));
  EXPECT_NE(std::string::npos, log.find("afp2html: Error creating temp files"));
  EXPECT_NE(std::string::npos, log.find("No valid data to transform!"));
  EXPECT_NE(std::string::npos, log.find("Util_XenosConvert: unable to create filenames"));
}

TEST(MetacodeResources, RecordsLoseTheirLengthFieldsAndNothingIsReadPastTheEnd) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each record starts with a two-byte length, high byte first, that counts the data after it. The
  // literals are split because a letter such as a or d right after \x03 would be read as another
  // hex digit, and the sizes are given because the data contain zero bytes. In the cut record the
  // length says 9 but two bytes remain, so "cd" is taken and the result is "abcd".
  const Case cases[] = {
      {std::string("\x00\x00\x05xyz", 6), std::string("\x00\x00\x05xyz", 6)},  // as it is
      {std::string("\x00\x03"
                   "abc\x00\x02"
                   "de",
                   9),
       "abcde"},
      {"", ""},
      {"Q", "Q"},  // shorter than 2 bytes
      {std::string("\x00\x01"
                   "a\x00",
                   4),
       "a"},  // a cut length field
      {std::string("\x00\x02"
                   "ab\x00\x09"
                   "cd",
                   8),
       "abcd"},                          // a cut last record
      {std::string("\x01\x00", 2), ""},  // a length and no bytes
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.out, Util_StripMetacodeResources(reinterpret_cast<const uint8_t*>(c.in.data()),
                                                 c.in.size()));
}

// ---- The temporary directory after failures ---------------------------------------------------

TEST_F(Converters, FailuresLeaveTheTemporaryDirectoryAsItWas) {
  // A file that belongs to nobody's conversion has to survive. Expecting exactly this one name
  // catches both a leftover and a cleanup that empties the whole directory.
  ASSERT_TRUE(standin::WriteFile(tmp_ + "/already-there", "x"));
  enum Road { kHtml, kPdf, kXenos };
  struct Case {
    Road road;
    const char* end;  // VEK_STANDIN_END, or "missing" for no program
    int rc;
  };
  // The result carries the cause: the exit code, the signal number, or -1 when there is no program
  // to start.
  const Case cases[] = {{kHtml, "exit:3", 3},  {kHtml, "signal:9", 9},  {kHtml, "missing", -1},
                        {kPdf, "exit:2", 2},   {kPdf, "signal:6", 6},   {kPdf, "missing", -1},
                        {kXenos, "exit:7", 7}, {kXenos, "signal:9", 9}, {kXenos, "missing", -1}};
  ASSERT_TRUE(dir_.Write("job.parm", "output=html\n"));
  Ini("xenos.ini", "[default]\nParmFile=" + dir_.File("job.parm") + "\n");
  cfg_->bA2HUseExe = cfg_->bA2PUseExe = true;
  for (const Case& c : cases) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    Set(s()->szTempPrefix, "4711-1");
    const bool missing = std::strcmp(c.end, "missing") == 0;
    const char* program = c.road == kHtml ? "afp2web" : c.road == kPdf ? "afp2pdf" : "js";
    if (missing) fs::remove(install_ + "/" + program);
    ::setenv("VEK_STANDIN_END", c.end, 1);
    const std::string doc = AfpDocument(2);
    const int rc =
        c.road == kHtml ? Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc),
                                               doc.size(), 0, false)
        : c.road == kPdf
            ? Util_ConvertAfp2Pdf(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size())
            : Util_XenosConvert(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size());
    EXPECT_EQ(c.rc, rc) << program << " " << c.end;
    EXPECT_EQ(std::vector<std::string>{"already-there"}, Entries(tmp_)) << program << c.end;
    if (c.road != kXenos) {
      // A failed HTML or PDF conversion must not have sent part of its output before the error.
      EXPECT_EQ(std::string::npos, Data().find("page")) << program;
    }
    // Putting the program back keeps the cases independent of their order.
    if (missing) Install(c.road == kHtml ? AFP2WEB : c.road == kPdf ? AFP2PDF : XENOS_JS, program);
  }
  fs::remove(tmp_ + "/already-there");
}

// A document file cut short by a full disk never reaches a converter.
TEST_F(Converters, ShortWriteOfTheDocumentIsAFailureAndNoConverterRuns) {
  ::signal(SIGXFSZ, SIG_IGN);
  cfg_->bA2HUseExe = cfg_->bA2PUseExe = true;
  // The limit set below applies to each file this process writes, and the log is one of them.
  cfg_->bLog = false;
  ASSERT_TRUE(dir_.Write("job.parm", "output=html\n"));
  Ini("xenos.ini", "[default]\nParmFile=" + dir_.File("job.parm") + "\n");
  // 400 pages make 13910 bytes, against a limit of 1024.
  const std::string doc = AfpDocument(400);  // well past the limit below
  for (int road = 0; road < 3; ++road) {
    req_ = std::make_unique<wwwtest::Request>(cfg_.get());
    Set(s()->szTempPrefix, "4711-1");
    // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of ending the
    // process, which stands for the full disk.
    rlimit old{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    // The copy keeps the hard limit and lowers just the soft one, because an unprivileged process
    // could not raise the hard limit again.
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    const int rc =
        road == 0 ? Util_ConvertAfp2Html(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc),
                                         doc.size(), 0, false)
        : road == 1
            ? Util_ConvertAfp2Pdf(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size())
            : Util_XenosConvert(cfg_.get(), s(), hit_.get(), nullptr, 0, Heap(doc), doc.size());
    // The old limit returns before the checks, so that they and the next round can write freely.
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &old));
    EXPECT_EQ(1, rc) << road;
    EXPECT_FALSE(fs::exists(argv_log_)) << "a converter ran on road " << road;
    EXPECT_EQ(std::vector<std::string>{}, Entries(tmp_)) << road;
  }
  ::signal(SIGXFSZ, SIG_DFL);
}

// ---- The viewer frameset ------------------------------------------------------------------

TEST_F(Converters, FramesetNamesTheViewerWithEscapedDocumentIdAndFolder) {
  s()->cgi.SCRIPT_NAME = strdup("/cgi-bin/vekweb\"x");
  Set(s()->szFolder, "Big & Small");
  // The document id decodes to a&b%c+d and must be encoded again for the frame's address, or the &
  // would start a new parameter. The folder is encoded the same way, with %20 for a blank. The
  // quote in the script name is escaped for HTML instead, so that it cannot close the src
  // attribute.
  s()->pQueryList = new Parse(cfg_.get(), s(), "_d=a%26b%25c%2Bd&_a=XQA2H");
  s()->iRequestCodepage = 819;
  ASSERT_EQ(0, ArcWWWP_ShowAfp2HtmlFrameset(cfg_.get(), s()));
  EXPECT_EQ("text/html", ContentType());
  const std::string page = Data();
  EXPECT_NE(std::string::npos, page.find("<TITLE> XQAfp2Html Applet </TITLE>\n"));
  EXPECT_NE(
      std::string::npos,
      page.find("<frame marginheight=1 marginwidth=1 name=\"navbar\" "
                "src=\"/cgi-bin/vekweb&quot;x?_a=XQA2H&_d=a%26b%25c%2Bd&_f=Big%20%26%20Small\" "
                "scrolling=no>\n"))
      << page;
  EXPECT_NE(std::string::npos, page.find("<frame name=\"content\" src=\"about:blank\">\n"));
  EXPECT_EQ(std::string::npos, page.find("PARAM NAME=debug"));
  // "</HTML>\n" is 8 characters long, so nothing may follow it.
  EXPECT_EQ(page.size() - 8, page.rfind("</HTML>\n"));
}

TEST_F(Converters, FramesetInNoHtmlModeStartsWithTheBeginLineAndCarriesDebug) {
  cfg_->OutputDelims = {'[', ']', '|'};
  s()->bNoHTML = true;
  s()->bDebugSpecified = true;
  // The id arrives as _docid here and as _d in the test before; the frame's address uses _d for
  // both. Without a folder, _f stays in the address with an empty value.
  s()->pQueryList = new Parse(cfg_.get(), s(), "_docid=7");
  ASSERT_EQ(0, ArcWWWP_ShowAfp2HtmlFrameset(cfg_.get(), s()));
  const std::string page = Data();
  // The first two delimiters enclose the word BEGIN, and the page after that line is still HTML.
  EXPECT_EQ(0u, page.rfind("[BEGIN]\n<HTML>\n<HEAD>\n", 0)) << page;
  EXPECT_NE(std::string::npos, page.find("?_a=XQA2H&_d=7&_f=\" scrolling=no>\n"
                                         "   <PARAM NAME=debug VALUE=1>\n"))
      << page;
}

TEST_F(Converters, FramesetWithoutDocumentIdAnswers508) {
  // The query holds an action but no id. The message asks for _docid, although _d is accepted as
  // well.
  s()->pQueryList = new Parse(cfg_.get(), s(), "_a=XQA2H");
  EXPECT_EQ(1, ArcWWWP_ShowAfp2HtmlFrameset(cfg_.get(), s()));
  EXPECT_NE(std::string::npos, req_->Response().find("_docid")) << req_->Response();
}

// ---- The viewer's compression -----------------------------------------------------------------

TEST(CompressData, ZlibTypeInflatesWithZlibAndBrokenDataFail) {
  // The text comes to 48890 bytes, which fits the buffer of Inflate, and its repetition makes it
  // shrink when packed.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "page " + std::to_string(i) + "\n";
  char* packed = nullptr;
  uint32_t size = 0;
  // 'N' to 'O' packs and 'O' to 'N' expands. The result is allocated for the caller, who releases
  // it with free.
  ASSERT_TRUE(CS_CompressData(text.data(), text.size(), 'N', 'O', &packed, &size));
  const std::string z(packed, size);
  std::free(packed);
  EXPECT_LT(z.size(), text.size());
  EXPECT_EQ(text, Inflate(z));
  // Expanded back by the same pipeline.
  char* plain = nullptr;
  ASSERT_TRUE(CS_CompressData(z.data(), z.size(), 'O', 'N', &plain, &size));
  EXPECT_EQ(text, std::string(plain, size));
  std::free(plain);
  // Cut zlib data do not pass for a shorter document.
  plain = nullptr;
  // plain is null before the call, so the next check shows that a failure hands out no partly
  // filled buffer that would need freeing.
  EXPECT_FALSE(CS_CompressData(z.data(), z.size() / 2, 'O', 'N', &plain, &size));
  EXPECT_EQ(nullptr, plain);
  EXPECT_FALSE(CS_CompressData(text.data(), text.size(), 'N', '?', &plain, &size));
}

}  // namespace

// The tests need a main of their own because the engine environment has to be registered before
// RUN_ALL_TESTS. GoogleTest takes ownership of it, so it is not deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
