// The viewer plug-in's stream headers as exact bytes, the applet information block with its
// two buffers (inflated by zlib itself), and the applet page with its applet or plug-in
// elements per browser family.
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekcsv.h"
#include "vekweb.h"
#include "vekweb_parse.h"
#include "vekweb_search.h"
#include "vekweb_viewer.h"
#include "www_fixture.h"

namespace {

// The explicit length keeps zero bytes inside the headers, where building from a plain char
// pointer would stop at the first one.
std::string Bytes(const char* b, size_t n) { return std::string(b, n); }

// Reads through unsigned char, since a plain char may be signed and a byte such as 0xFF would then
// smear ones over the higher bits. Example: 00 01 11 70 gives 0x11170 = 70000.
uint32_t BigEndian(const char* b) {
  const auto* u = reinterpret_cast<const unsigned char*>(b);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}

TEST(ViewerHeaders, DataHeaderCarriesVersionAndSegmentKey) {
  struct Case {
    uint32_t version;
    int32_t segment_key;
    // Built with a length of 12, because the literals hold zero bytes. Version 2103 is 0x0837, so
    // its four bytes are 00 00 08 37, and key -1 is four times FF.
    std::string bytes;
  };
  const Case cases[] = {
      // A one-segment document the user may print and copy.
      {2103, -1, std::string("JEX#\x00\x00\x08\x37\xFF\xFF\xFF\xFF", 12)},
      // The first answer of a document with segments, and its segment 2.
      {2100, 0, std::string("JEX#\x00\x00\x08\x34\x00\x00\x00\x00", 12)},
      {2100, 2, std::string("JEX#\x00\x00\x08\x34\x00\x00\x00\x02", 12)},
  };
  for (const Case& c : cases) {
    DATAHEADER h{{'J', 'E', 'X', '#'}, c.version, c.segment_key};
    // One byte more than the header: the 0x55 fill shows a write past the end, and it also keeps
    // an unwritten byte from passing as an expected zero.
    char buf[kDataHeaderSize + 1];
    std::memset(buf, 0x55, sizeof buf);
    WriteDataHeaderToBuf(&h, buf);
    EXPECT_EQ(c.bytes, Bytes(buf, kDataHeaderSize)) << c.version << " " << c.segment_key;
    EXPECT_EQ(0x55, buf[kDataHeaderSize]);
  }
}

TEST(ViewerHeaders, FirstSegmentHeaderPacksItsFieldsWithoutPadding) {
  FIRSTSEGMENTHEADER h{};
  h.toc_comp = 'O';
  h.resource_comp = 'N';
  h.document_comp = 'D';
  // Four different bytes, so a swapped order shows. The 70000 below needs more than 16 bits, so a
  // length cut to two bytes shows as well.
  h.toc_len = 0x01020304;
  h.resource_len = 70000;
  h.doc_type = 'A';
  h.rotation = 90;
  h.zoom = 125;
  h.paper_width = 8.5f;
  h.paper_length = -11.25f;
  h.image_intensity = 2;
  h.image_color = 3;
  h.background_color = 4;
  h.print_perm = 1;
  h.copy_perm = 1;
  char buf[kFirstSegmentHeaderSize];
  WriteFirstSegmentHeaderToBuf(&h, buf);
  EXPECT_EQ("OND", Bytes(buf, 3));
  // The offsets follow from the field widths alone: three characters, two 4-byte lengths at 3 and
  // 7, one byte each for type and rotation at 11 and 12, then the zoom at 13. An aligned struct
  // copy would put the first length at 4 instead.
  EXPECT_EQ(0x01020304u, BigEndian(buf + 3));
  EXPECT_EQ(70000u, BigEndian(buf + 7));
  EXPECT_EQ('A', buf[11]);
  EXPECT_EQ(90, buf[12]);
  EXPECT_EQ(125u, BigEndian(buf + 13));
  // Floats travel as their 32-bit pattern, high byte first: 8.5 is 41 08 00 00. Both test values
  // are exact in binary, so comparing bits is sound.
  EXPECT_EQ(std::bit_cast<uint32_t>(8.5f), BigEndian(buf + 17));
  EXPECT_EQ(std::bit_cast<uint32_t>(-11.25f), BigEndian(buf + 21));
  EXPECT_EQ(std::string("\x02\x03\x04", 3), Bytes(buf + 25, 3));
  // The permissions close the prepared 30 bytes; a first answer sends only the 28 before.
  EXPECT_EQ(std::string("\x01\x01", 2), Bytes(buf + 28, 2));
  EXPECT_EQ(28u, kFirstSegmentHeaderSent);
}

TEST(ViewerHeaders, LineDataHeaderStartsWithItsLength) {
  LINEDATA h{};
  h.Size = 37;
  h.PrMode = 'P';
  h.RecordFormat = 'V';
  h.RecordLen = 133;
  h.CarriageControl = 'A';
  h.TrcPresent = 1;
  h.CodePage = 500;
  h.NumPageHeaderRows = 2;
  h.NumFieldHeaderRows = 1;
  // Copied by count, as the delimiter holds zero bytes after CR LF. The 0x7F in the seventeenth
  // place proves that the last byte is carried over too.
  std::memcpy(h.RecordDelimiter, "\r\n\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x7F", 17);
  char buf[kLineDataSize];
  WriteLineDataToBuf(&h, buf);
  // Size 37 is 0x25, record length 133 is 0x85 and code page 500 is 0x01F4. The literal is split
  // before "A" because A is a hex digit and would otherwise be read as part of the \x85 escape.
  EXPECT_EQ(std::string("\x00\x00\x00\x25PV\x00\x00\x00\x85"
                        "A\x01\x00\x00\x01\xF4\x00\x00\x00\x02\x00\x00\x00\x01",
                        24),
            Bytes(buf, 24));
  EXPECT_EQ(std::string(h.RecordDelimiter, 17), Bytes(buf + 24, 17));
}

// Gives each test a fresh configuration, from which it makes its own requests. The scratch
// directory is declared before the configuration, so it is destroyed after it.
class ViewerPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Serves only to load the configuration; the tests create their own requests.
    wwwtest::Request req(cfg_.get());
    ASSERT_EQ(0, wwwtest::InitFromText(cfg_.get(), req.get(), dir_,
                                       "[configuration]\nCacheDir=" + dir_.path() +
                                           "\nAppletDir=/applets/\nImageDir=/images/\n"));
    // Set after the text is loaded, so the pages depend on these values whatever the loading left
    // in the fields.
    std::strcpy(cfg_->szAppletDir, "/applets/");
    std::strcpy(cfg_->szImageDir, "/images/");
    std::strcpy(cfg_->szAppletJREVersion, "1.4");
  }
  // Sets what the applet page is built from: script name, parsed query, browser family and folder.
  // The folder holds blanks and an ampersand, so that missing URL escaping would show.
  void Prepare(wwwtest::Request& req, const char* query, int32_t family) {
    req->cgi.SCRIPT_NAME = strdup("/cgi-bin/vekweb");
    req->pQueryList = new Parse(cfg_.get(), req.get(), query);
    req->browser.iType = family;
    std::strcpy(req->szFolder, "Bills & Co");
  }
  vektest::TestScratchDir dir_{"vek_viewer_"};
  wwwtest::ConfigPtr cfg_ = wwwtest::NewConfig();
};

TEST_F(ViewerPage, AppletElementNamesTheDocumentAndFolder) {
  wwwtest::Request req(cfg_.get());
  Prepare(req, "_d=id%22%3E1&_version=1", 1);
  ASSERT_EQ(0, ArcWWW_ShowApplet(cfg_.get(), req.get(), "XQAfp2Html"));
  const std::string page = req.Body();
  EXPECT_EQ(0u, page.find("<html>\n<head>\n<title> XQAfp2Html Applet </title>\n</head>\n")) << page;
  // Each part is searched from the start of the page, so the text within a part must match
  // exactly, but the order of the parts is not checked.
  const char* parts[] = {
      "<body onload=\"getHistoryDelayed();\">\n<script>\nvar iHistory=0;\n",
      " <applet codebase=\"/applets/\" archive=\"XQAfp2Html.jar\" "
      "code=\"com.zel.vumo.xq.XQAfp2Html.class\" width=\"100%\" height=\"99%\" mayscript>\n"
      "   <param name=\"cabbase\" value=\"/applets/XQAfp2Html.cab\">\n"
      "   <param name=\"imgDir\" value=\"/images/\">\n"
      "   <param name=\"action\" value=\"/cgi-bin/vekweb\">\n"
      "   <param name=\"isIE\" value=\"1\">\n"
      "   <param name=\"folder\" value=\"Bills%20%26%20Co\">\n"
      // The id's quote and bracket stay inside the URL form.
      "   <param name=\"docid\" value=\"id%22%3E1\">\n"
      "      Where is the Java? : Use a version 4.0 or greater browser.\n </applet>\n",
      "</body>\n</html>\n",
  };
  for (const char* part : parts) EXPECT_NE(std::string::npos, page.find(part)) << page;
}

TEST_F(ViewerPage, PluginElementsFollowTheBrowserFamily) {
  struct Case {
    int32_t family;
    bool object, comment, embed;
  };
  // Family 0 gets the embed element nested in a comment inside the object, 1 the object alone, 2
  // the embed alone. Comparing with a flag checks absence as well as presence.
  const Case cases[] = {{0, true, true, true}, {1, true, false, false}, {2, false, false, true}};
  for (const Case& c : cases) {
    wwwtest::Request req(cfg_.get());
    Prepare(req, "_d=abc&_version=2", c.family);
    ASSERT_EQ(0, ArcWWW_ShowApplet(cfg_.get(), req.get(), "XQLineDataViewer"));
    const std::string page = req.Body();
    EXPECT_EQ(c.object, page.find("<object\n    classid=\"clsid:8AD9C840-044E-11D1-B3E9-"
                                  "00805F499D93\"\n") != std::string::npos)
        << page;
    EXPECT_EQ(c.object, page.find("  <param name=\"archive\" value=\"XQLineDataViewer2.jar\">\n") !=
                            std::string::npos);
    EXPECT_EQ(c.comment, page.find("   <comment>\n <embed\n") != std::string::npos) << page;
    EXPECT_EQ(c.embed, page.find("    archive=\"XQLineDataViewer2.jar\"\n    scriptable=\"true\" "
                                 "\n    mayscript=\"true\" \n    imgDir=\"/images/\"\n") !=
                           std::string::npos)
        << page;
    // Without a configured page the Java vendor's is named.
    if (c.embed) {
      EXPECT_NE(std::string::npos,
                page.find("    pluginspage=\"https://www.java.com/download/\">"));
    }
    // Nested elements must close from the inside out, so family 0 ends embed, comment, object in
    // that order.
    const char* close = c.family == 0   ? " </embed>\n   </comment>\n </object>\n</body>\n"
                        : c.family == 1 ? "value=\"abc\">\n </object>\n</body>\n"
                                        : " </embed>\n</body>\n";
    EXPECT_NE(std::string::npos, page.find(close)) << c.family << page;
  }
}

TEST_F(ViewerPage, NoHtmlModeBeginsWithoutEndAndAMissingIdIsRefused) {
  wwwtest::Request req(cfg_.get());
  Prepare(req, "_docid=abc", 2);
  req->bNoHTML = true;
  ASSERT_EQ(0, ArcWWW_ShowApplet(cfg_.get(), req.get(), "XQAfp2Html"));
  const std::string page = req.Body();
  EXPECT_EQ(0u, page.find("[BEGIN]\n<html>\n")) << page;
  EXPECT_EQ(std::string::npos, page.find("[END]"));
  EXPECT_STREQ("text/html", req.out()->getContentType());

  wwwtest::Request missing(cfg_.get());
  // The query has neither _d nor _docid. The refusal shows both in the return value 1 and as text
  // in the response body.
  Prepare(missing, "_f=x", 2);
  missing->bNoHTML = true;
  EXPECT_EQ(1, ArcWWW_ShowApplet(cfg_.get(), missing.get(), "XQAfp2Html"));
  EXPECT_NE(std::string::npos, missing.Body().find("The argument '_docid' was not specified"));
}

TEST_F(ViewerPage, ScriptStringsCannotEndTheirStringOrScript) {
  struct Case {
    uint32_t page_cp;
    std::string text, js;
  };
  const Case cases[] = {
      {819, "a\"b'c\\</script>\r\n", "a\\x22b\\x27c\\x5C\\x3C\\x2Fscript\\x3E\\x0D\\x0A"},
      // In a UTF-8 page the line and paragraph separators too.
      {1208, "x\xE2\x80\xA8y\xE2\x80\xA9z", "x\\u2028y\\u2029z"},
      // In ISO 8859-1 those bytes are three characters of their own.
      {819, "x\xE2\x80\xA8", "x\xE2\x80\xA8"},
  };
  for (const Case& c : cases) {
    wwwtest::Request req(cfg_.get());
    // The escaping depends on the output's code page, so this must come before the call: E2 80 A8
    // is one separator in UTF-8 but stays unchanged under 819.
    req.out()->setInputCP(c.page_cp);
    EXPECT_EQ(c.js, VekWebP_JsString(req.get(), c.text)) << c.page_cp;
  }
}

// zlib's own inflate of a compressed buffer.
std::string Inflate(const std::string& packed) {
  std::vector<unsigned char> out(1 << 16);
  // Goes in as the room available, 65536 bytes, and comes back as the inflated size. A larger text
  // would make uncompress fail.
  uLongf len = out.size();
  const int rc =
      uncompress(out.data(), &len, reinterpret_cast<const Bytef*>(packed.data()), packed.size());
  EXPECT_EQ(Z_OK, rc);
  return std::string(reinterpret_cast<char*>(out.data()), len);
}

TEST_F(ViewerPage, InformationBlockAndTheTwoBuffers) {
  ArcApplGroup ag{};
  ag.id_info.doc_perms = 0x10;    // print, not copy
  ag.id_info.annot_perms = 0x03;  // view and add notes
  _CommonServerInternalUserView view{};
  std::string logical = "LOGICAL \xE9t\xE9 view";  // ISO 8859-1 text
  view.pIdInfoView = logical.data();
  _CommonServerInternalDoc priv{};
  priv.pApplGroup = &ag;
  priv.pUserView = &view;
  // The public document is embedded in the internal one and points back to it, which links it to
  // the permissions and the logical view. These are locals, so they must outlive the call below.
  priv.UserDoc.Reserved = &priv;
  CsvDoc& doc = priv.UserDoc;
  doc.Type = 'L';
  doc.NumSegments = 3;
  doc.NumPagesInSegment = 10;
  doc.NumPagesInLastSegment = 4;
  // Differs from the logical view's encoding on purpose of the check: byte E9 must come out as C3
  // A9, its UTF-8 form from ISO 8859-1, whereas code page 850 has another letter there.
  doc.Codepage = 850;
  std::string fixed = "FIXED\tVIEW";
  doc.pFixedViewBufferForAscii = fixed.data();
  cfg_->bFitWidth = true;

  wwwtest::Request req(cfg_.get());
  req->csv.pDoc = &doc;
  req.out()->setContentType("text/plain");
  Util_GetAppletInfo(cfg_.get(), req.get());
  const std::string body = req.Body();
  const std::string head =
      "NumSegments=3\nNumPagesInSegment=10\nNumPagesInLastSegment=4\nPermToPrint=1\n"
      "PermToCopy=0\nPermToViewNotes=1\nPermToAddNotes=1\nMultibyteCodepage=0\nFitWidth=1\n";
  ASSERT_EQ(0u, body.find(head)) << body;
  // Each buffer is KEY=<compressed length>, a newline, that many bytes and a closing newline. The
  // length must delimit the data, since compressed bytes may contain newlines themselves.
  size_t at = head.size();
  for (const auto& [key, text] :
       {std::pair<std::string, std::string>{"PHYSICAL_BUFFER", "FIXED\tVIEW"},
        {"LOGICAL_BUFFER", "LOGICAL \xC3\xA9t\xC3\xA9 view"}}) {
    ASSERT_EQ(at, body.find(key + "=", at)) << body;
    const size_t nl = body.find('\n', at);
    const size_t len = std::stoul(body.substr(at + key.size() + 1, nl - at - key.size() - 1));
    EXPECT_EQ(text, Inflate(body.substr(nl + 1, len)));
    EXPECT_EQ('\n', body[nl + 1 + len]);
    // Skips both newlines and the data. With the 15-character first key at 0 and a length of "20",
    // nl is 18, the data fills 19 to 38 and the next key starts at 40.
    at = nl + 2 + len;
  }
  // Nothing may follow the second buffer.
  EXPECT_EQ(body.size(), at);

  // Without an open document nothing is written.
  wwwtest::Request none(cfg_.get());
  Util_GetAppletInfo(cfg_.get(), none.get());
  EXPECT_EQ("", none.Body());
}

}  // namespace

// The environment must be registered before the run, as googletest sets it up ahead of the first
// test. It also takes ownership, so there is no delete.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
