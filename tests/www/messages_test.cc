// Gateway messages: the client-services message map, inserts, and both error forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "arcmsgs.h"
#include "vekweb.h"
#include "vekweb_escape.h"
#include "vekweb_msgs.h"
#include "www_fixture.h"

namespace {

// Lets a unique_ptr release memory with free, for texts that come from the C allocator and must
// not go to delete.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// Takes over the heap text and returns a copy. The result is built before owner goes out of scope,
// so the text is still valid while it is copied. A null pointer becomes "<null>", which keeps it
// apart from an empty message.
std::string Take(char* heap) {
  std::unique_ptr<char, FreeDeleter> owner(heap);
  return heap != nullptr ? heap : "<null>";
}

// Only the pointers are stored, so the inserts and the override text must outlive the result. The
// fields not set here are zero.
CsvRtn Result(int32_t id, CsvRC rc, CsvMsgData* inserts, char* override_text = nullptr) {
  CsvRtn r{};
  r.RC = rc;
  // The cast lets a test pass numbers that have no row in the map.
  r.Msg.ID = static_cast<CsvMsgID>(id);
  r.Msg.pMsgData = inserts;
  r.Msg.pOverrideText = override_text;
  return r;
}

// The text as the catalogue holds it, with the places for inserts still unfilled.
std::string Catalogue(int32_t index) {
  char text[kGuiMsgSize];
  CmGuiGetString(index, text, sizeof text, nullptr);
  return text;
}

TEST(GuiMessages, TheMapWalksAllItsRows) {
  struct Row {
    CsvMsgID id;
    int32_t index;
    int32_t number;
  };
  // The rows stand in the order of the map and are compared by position, so a row added to the map
  // needs one at the same place here. In each row the number shown is the index plus 1663: 420
  // gives 2083 and 500 gives 2163.
  const Row rows[] = {
      {CSV_MSG_NOT_ENOUGH_MEMORY, 420, 2083},
      {CSV_MSG_INCOMPAT_CLIENT_SERVER, 421, 2084},
      {CSV_MSG_SERVER_CANNOT_INIT, 422, 2085},
      {CSV_MSG_SERVER_CANNOT_CONNECT, 423, 2086},
      {CSV_MSG_SERVER_DLL_NOT_FOUND, 424, 2087},
      {CSV_MSG_SERVER_TIMEOUT, 425, 2088},
      {CSV_MSG_SERVER_DATA_CHANGED, 426, 2089},
      {CSV_MSG_SERVER_FAILED_SEARCH, 427, 2090},
      {CSV_MSG_SERVER_FAILED_LOGON, 500, 2163},
      {CSV_MSG_SERVER_FAILED_FOLDER, 428, 2091},
      {CSV_MSG_SERVER_FAILED_NQ_RET, 429, 2092},
      {CSV_MSG_SERVER_FAILED_NQ_UPD, 430, 2093},
      {CSV_MSG_SERVER_FAILED_DOC_RET, 431, 2094},
      {CSV_MSG_SERVER_FAILED_DOC_UPD, 432, 2095},
      {CSV_MSG_SERVER_FAILED_DOC_STO, 433, 2096},
      {CSV_MSG_SERVER_FAILED_DOC_DEL, 434, 2097},
      {CSV_MSG_SERVER_FAILED_RES_RET, 435, 2098},
      {CSV_MSG_SERVER_FAILED_STOSET, 436, 2099},
      {CSV_MSG_SERVER_FAILED_USER, 437, 2100},
      {CSV_MSG_SERVER_FAILED_NOTE_RET, 438, 2101},
      {CSV_MSG_SERVER_FAILED_NOTE_STO, 439, 2102},
      {CSV_MSG_SERVER_FAILED_NOTE_DEL, 440, 2103},
      {CSV_MSG_SERVER_FAILED_APPL, 441, 2104},
      {CSV_MSG_SERVER_FAILED_QPRT, 442, 2105},
      {CSV_MSG_SERVER_FAILED_PRT, 443, 2106},
      {CSV_MSG_INVALID_USER_OR_PASS, 444, 2107},
      {CSV_MSG_PASSWORD_TOO_SHORT, 445, 2108},
      {CSV_MSG_PASSWORD_EXIT_ERROR, 497, 2160},
      {CSV_MSG_NEW_PASSWORD_MISMATCH, 446, 2109},
      {CSV_MSG_INCORRECT_OLD_PASSWORD, 447, 2110},
      {CSV_MSG_OPERATION_IN_PROGRESS, 498, 2161},
      {CSV_MSG_DATA_CONVERSION_ERROR, 499, 2162},
      {CSV_MSG_NO_PERMISSION, 448, 2111},
      {CSV_MSG_READ_ONLY, 449, 2112},
      {CSV_MSG_NO_APPL_GROUPS, 450, 2113},
      {CSV_MSG_NO_VALUES_SPECIFIED, 451, 2114},
      {CSV_MSG_VALUE_NOT_SPECIFIED, 452, 2115},
      {CSV_MSG_TOO_MANY_VALUE_CHARS, 453, 2116},
      {CSV_MSG_ONLY_ONE_VALUE_GIVEN, 454, 2117},
      {CSV_MSG_INVALID_INTEGER, 455, 2118},
      {CSV_MSG_INVALID_DECIMAL, 456, 2119},
      {CSV_MSG_INVALID_DATE, 457, 2120},
      {CSV_MSG_INVALID_RANGE, 458, 2121},
      {CSV_MSG_INCOMPATIBLE_VALUES, 459, 2122},
      {CSV_MSG_LATEST_CANNOT_BE_USED, 460, 2123},
      {CSV_MSG_TOO_MANY_HITS, 461, 2124},
      {CSV_MSG_DOC_UNAVAILABLE, 462, 2125},
      {CSV_MSG_MISC_UNAVAILABLE, 501, 2164},
      {CSV_MSG_DEF_LOGVIEW_DELETED, 463, 2126},
      {CSV_MSG_TOO_MANY_LOGVIEWS, 464, 2127},
      {CSV_MSG_CDROM_VERSION, 465, 2128},
      {CSV_MSG_CDROM_PROC_ADDRESS, 466, 2129},
      {CSV_MSG_CDROM_FOLDER_EXISTS, 467, 2130},
      {CSV_MSG_CDROM_STAGING_DRIVE, 468, 2131},
      {CSV_MSG_CDROM_CLEAN, 469, 2132},
      {CSV_MSG_CDROM_SETUP, 470, 2133},
      {CSV_MSG_CDROM_DATA, 471, 2134},
      {CSV_MSG_CDROM_RESOURCE, 472, 2135},
      {CSV_MSG_CDROM_INDEX_OPEN, 473, 2136},
      {CSV_MSG_CDROM_INDEX_VERSION, 474, 2137},
      {CSV_MSG_CDROM_INDEX_UPDATE, 475, 2138},
      {CSV_MSG_CDROM_UNKNOWN_FIELD, 476, 2139},
      {CSV_MSG_CDROM_ANNOTATION, 477, 2140},
      {CSV_MSG_CDROM_VEK_LAYOUT, 478, 2141},
      {CSV_MSG_CDROM_FLD_LAYOUT, 479, 2142},
      {CSV_MSG_CDROM_SOFTWARE, 480, 2143},
      {CSV_MSG_CDROM_VOLUME, 481, 2144},
      {CSV_MSG_CDROM_MANIFEST_OPEN, 482, 2145},
      {CSV_MSG_CDROM_ORIGINAL_OPEN, 483, 2146},
      {CSV_MSG_CDROM_DESTINATION_OPEN, 484, 2147},
      {CSV_MSG_CDROM_FILE_COPY_READ, 485, 2148},
      {CSV_MSG_CDROM_INVALID_FOLDER, 486, 2149},
      {CSV_MSG_EXT_SERVER_ERROR, 487, 2150},
      {CSV_MSG_EXT_SERVER_RC_ERROR, 488, 2151},
      {CSV_MSG_INVALID_FOLDER_NAME, 489, 2152},
      {CSV_MSG_INVALID_OPERATOR, 490, 2153},
      {CSV_MSG_INVALID_CHOICE, 491, 2154},
      {CSV_MSG_INVALID_SEGMENT_NUM, 492, 2155},
      {CSV_MSG_INVALID_CDROM_FOLDER, 493, 2156},
      {CSV_MSG_INVALID_LOGVIEW_OPR, 494, 2157},
      {CSV_MSG_INVALID_NQ_OPERATION, 495, 2158},
      {CSV_MSG_INVALID_PRTOPT, 496, 2159},
  };
  // Must stop the test when the counts differ, because the loop below uses the same position in
  // both tables and would otherwise read past the end of the shorter one.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kCsvToGUIMsgIDsRows));
  auto cfg = wwwtest::NewConfig();
  cfg->OutputDelims = {'[', ']', '^'};
  // Zeroed inserts stand for a caller without values, and match the null pointers used for the
  // expected text.
  CsvMsgData inserts[CSV_NUM_MSG_INSERTS] = {};
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].id, CsvToGUIMsgIDs[i].CsvID) << i;
    EXPECT_EQ(rows[i].index, CsvToGUIMsgIDs[i].GuiID) << i;
    // A new request for each row, so that its body holds this one message and nothing of the row
    // before.
    wwwtest::Request req(cfg.get());
    req->bNoHTML = true;
    const CsvRtn r = Result(rows[i].id, CSV_RC_MISC_ERROR, inserts);
    DisplayMsg(cfg.get(), req.get(), &r);
    char expect[kGuiMsgSize];
    const char* none[9] = {};
    // The expected text goes through the same formatter with nine null inserts, so the places for
    // inserts vanish from it just as they do from the message.
    ArcMSGS_FormatString(expect, sizeof expect, Catalogue(rows[i].index).c_str(), none);
    EXPECT_EQ("[ERROR]\nID=" + std::to_string(rows[i].number) + "\nMSG=" + expect + "\n",
              req.Body())
        << rows[i].id;
    int32_t number = -1;
    // GetMsg must return the text and the number that DisplayMsg wrote into the body. The number
    // starts at -1, which no row has, so a call that left it alone would be noticed.
    EXPECT_EQ(expect, Take(GetMsg(cfg.get(), req.get(), &r, &number)));
    EXPECT_EQ(rows[i].number, number);
  }
}

TEST(GuiMessages, UnmappedIdsShowTheLogicError) {
  auto cfg = wwwtest::NewConfig();
  // None of these ids has a row in the map, so each one ends in the same message, 2076. Only the
  // start of its text is compared.
  for (int32_t id : {19, 20, 85, 92, 500}) {
    wwwtest::Request req(cfg.get());
    req->bNoHTML = true;
    const CsvRtn r = Result(id, CSV_RC_MISC_ERROR, nullptr);
    DisplayMsg(cfg.get(), req.get(), &r);
    EXPECT_NE(std::string::npos, req.Body().find("ID=2076\nMSG=*** LOGIC ERROR: An unknown "))
        << id;
  }
  wwwtest::Request quiet(cfg.get());
  // Id 0 with this return code is no message at all, and the body stays empty instead of showing
  // the logic error.
  const CsvRtn none = Result(0, CSV_RC_MISC_ERROR, nullptr);
  DisplayMsg(cfg.get(), quiet.get(), &none);
  EXPECT_EQ("", quiet.Body());
}

TEST(GuiMessages, ReturnCodesPickAMessageWhenThereIsNoId) {
  struct Case {
    CsvRC rc;
    int32_t index;
  };
  // With id 0 the return code alone decides which catalogue text is used.
  const Case cases[] = {{CSV_RC_CANCEL, 1003},        {CSV_RC_PASSWORD_CHANGE, 398},
                        {CSV_RC_INVALID_SEARCH, 427}, {CSV_RC_NO_PERMISSION, 448},
                        {CSV_RC_TIMEOUT, 298},        {CSV_RC_DATA_CONVERSION_ERROR, 499}};
  auto cfg = wwwtest::NewConfig();
  for (const Case& c : cases) {
    const CsvRtn r = Result(0, c.rc, nullptr);
    // GetMsg works here without a request and without a place for the number.
    EXPECT_EQ(Catalogue(c.index), Take(GetMsg(cfg.get(), nullptr, &r, nullptr))) << c.rc;
  }
  // Pins one catalogue text to fixed words, so that the comparisons above cannot pass merely
  // because both sides are empty.
  EXPECT_EQ("The server connection has timed out", Catalogue(298));
  char doc[] = "DOC1";
  // Only the first insert is given; the others are zeroed. This return code is the one here whose
  // text needs an insert, the document's name.
  CsvMsgData ins[CSV_NUM_MSG_INSERTS] = {{doc, CSV_STRING}};
  const CsvRtn unavailable = Result(0, CSV_RC_DOC_UNAVAILABLE, ins);
  EXPECT_EQ(0u, Take(GetMsg(cfg.get(), nullptr, &unavailable, nullptr))
                    .find("The document for 'DOC1' is not available"));
  // These codes have no text of their own, and GetMsg returns a null pointer for them, not an
  // empty string.
  for (CsvRC rc : {CSV_RC_OKAY, CSV_RC_OKAY_WITH_MESSAGE, CSV_RC_MISC_ERROR}) {
    const CsvRtn r = Result(0, rc, nullptr);
    EXPECT_EQ("<null>", Take(GetMsg(cfg.get(), nullptr, &r, nullptr))) << rc;
  }
}

TEST(GuiMessages, InsertsByTypeAndNeverBeyondTheCallersArray) {
  int32_t i32 = -5;
  // Beyond the signed 32-bit range: read as signed it would print as -294967296. In the same way
  // the 65535 below would print as -1.
  uint32_t u32 = 4000000000u;
  int16_t i16 = -7;
  uint16_t u16 = 65535;
  double d = 3.14159;
  int64_t big = -1234567890123LL;
  char ch = 'Q';
  char text[] = "txt";
  // Most inserts point to their value, and the type tells how to read it. CSV_CONSTANT is
  // different: the pointer itself carries the number, here 77, and must not be followed.
  CsvMsgData all[9] = {
      {text, CSV_STRING}, {&ch, CSV_CHAR},
      {&i32, CSV_INT},    {&u32, CSV_ULONG},
      {&i16, CSV_SHORT},  {&u16, CSV_USHORT},
      {&d, CSV_DOUBLE},   {reinterpret_cast<void*>(static_cast<intptr_t>(77)), CSV_CONSTANT},
      {&big, CSV_BIGINT}};
  char format[kGuiMsgSize] = "%1$s|%2$s|%3$s|%4$s|%5$s|%6$s|%7$s|%8$s|%9$s";
  char out[kGuiMsgSize];
  // Index 0 means that the caller's format is used. With 2 as the second argument, 3.14159 is
  // shown as 3.14.
  CmGuiFormatString(0, 2, all, 9, format, out, nullptr);
  EXPECT_STREQ("txt|Q|-5|4000000000|-7|65535|3.14|77|-1234567890123", out);
  // The pointer carries a catalogue index, and the text found under it, "Ok", becomes the insert.
  CsvMsgData res[1] = {{reinterpret_cast<void*>(static_cast<intptr_t>(543)), CSV_RESOURCE_ID}};
  std::snprintf(format, sizeof format, "%s", "[%1$s]");
  CmGuiFormatString(0, 0, res, 1, format, out, nullptr);
  EXPECT_STREQ("[Ok]", out);
  // Message 453 names three inserts; a caller with one gets the others empty.
  CsvMsgData one[1] = {{text, CSV_STRING}};
  int32_t number = 0;
  // An index other than 0 takes the catalogue's text, so the "[%1$s]" still in format plays no
  // part. The count of 1 must keep the call from reading a second and third entry, which this
  // array does not have.
  CmGuiFormatString(453, 0, one, 1, format, out, &number);
  EXPECT_STREQ("'txt' is invalid for ''.  A maximum of  character(s) may be entered.", out);
  EXPECT_EQ(2116, number);
  // An insert is cut to 255 characters.
  std::string long_text(400, 'x');
  CsvMsgData big_insert[1] = {{long_text.data(), CSV_STRING}};
  std::snprintf(format, sizeof format, "%s", "%1$s");
  CmGuiFormatString(0, 0, big_insert, 1, format, out, nullptr);
  // Of the 400 characters 255 are left, and nothing else is in the format.
  EXPECT_EQ(255u, std::strlen(out));
}

TEST(ErrorPage, NoHtmlLinesAndTheEscapedHtmlPage) {
  // One configuration serves all the blocks below, so what a block sets in it also holds for those
  // after it.
  auto cfg = wwwtest::NewConfig();
  cfg->OutputDelims = {'[', ']', '^'};
  cfg->pszVersion = "7.1.1.2";
  {
    wwwtest::Request req(cfg.get());
    req->bNoHTML = true;
    // The length of 59 counts the body with its line feeds: 8 for "[ERROR]", 8 for the ID line and
    // 43 for the MSG line.
    CmGuiIssueStrings(cfg.get(), req.get(), 1, 508, {"_user"});
    EXPECT_EQ(
        "Content-type: text/plain; charset=UTF-8\nContent-length: 59\n\n"
        "[ERROR]\nID=2171\nMSG=The argument '_user' was not specified\n",
        req.Response());
  }
  {
    wwwtest::Request req(cfg.get());
    // The message itself puts '>' and '<' around the server name. They are escaped together with
    // the insert, so the formatted text as a whole is escaped, not just the name.
    CmGuiIssueStrings(cfg.get(), req.get(), 1, 122, {"<script>alert(1)</script>"});
    EXPECT_EQ(
        "<html>\n<head>\n    <title>Varnel Portavel    </title>\n</head>\n<br>\n<body>\n<br>\n"
        "<h3>Portavel Version 7.1.1.2.</h3>\n"
        "<h4>Connection cannot be established for the &gt;&lt;script&gt;alert(1)&lt;/script&gt;"
        "&lt; server</h4><br>\n"
        "<form>\n<input type=button value=\"Ok\" onClick=\"history.back();\">\n</form>\n"
        "</body>\n</html>\n",
        req.Body());
  }
  {
    // A server's own text is shown as it stands, '%' included, and without the version.
    wwwtest::Request req(cfg.get());
    char text[] = "100% <b>full</b>";
    // The override text wins over id 5, and no catalogue number belongs to it, so GetMsg reports
    // 0.
    const CsvRtn r = Result(5, CSV_RC_MISC_ERROR, nullptr, text);
    DisplayMsg(cfg.get(), req.get(), &r);
    const std::string body = req.Body();
    EXPECT_NE(std::string::npos, body.find("<h4>100% &lt;b&gt;full&lt;/b&gt;</h4>"));
    EXPECT_EQ(std::string::npos, body.find("<h3>"));
    int32_t number = -1;
    // GetMsg returns the text unescaped; the escaping is done for the HTML page, so a caller that
    // puts this text into a page has to escape it.
    EXPECT_EQ("100% <b>full</b>", Take(GetMsg(cfg.get(), req.get(), &r, &number)));
    EXPECT_EQ(0, number);
  }
  {
    // An override text longer than the message buffer is cut to fit.
    wwwtest::Request req(cfg.get());
    req->bNoHTML = true;
    std::string text(6000, 'o');
    const CsvRtn r = Result(5, CSV_RC_MISC_ERROR, nullptr, text.data());
    DisplayMsg(cfg.get(), req.get(), &r);
    // One place of the buffer is kept for the terminator, which leaves kGuiMsgSize - 1 characters.
    EXPECT_EQ("[ERROR]\nID=0\nMSG=" + std::string(kGuiMsgSize - 1, 'o') + "\n", req.Body());
  }
  {
    cfg->bCommandLine = true;
    wwwtest::Request req(cfg.get());
    ::testing::internal::CaptureStderr();
    CmGuiIssueStrings(cfg.get(), req.get(), 1, 508, {"_server"});
    // On the command line the bare message goes to stderr, without ID line or line feed, and the
    // response stays empty.
    EXPECT_EQ("The argument '_server' was not specified", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("", req.Body());
    cfg->bCommandLine = false;
  }
}

TEST(GuiMessages, SearchOperatorNames) {
  struct Case {
    CsvOp op;
    const char* name;
  };
  // Each operator is a single bit. Two bits together, such as 0x3, have no name and give an empty
  // text, just as 0 does.
  const Case cases[] = {{0x1, "Equal To"},
                        {0x2, "Not Equal To"},
                        {0x4, "Less Than"},
                        {0x8, "LT or Equal"},
                        {0x10, "Greater Than"},
                        {0x20, "GT or Equal"},
                        {0x40, "In"},
                        {0x80, "Not In"},
                        {0x100, "Like"},
                        {0x200, "Not Like"},
                        {0x400, "Between"},
                        {0x800, "Not Between"},
                        {0x3, ""},
                        {0, ""}};
  for (const Case& c : cases) {
    // The "x" makes a difference for values without a name: if dest came back unwritten, the text
    // would be "x" and not empty.
    char dest[64] = "x";
    EXPECT_STREQ(c.name, GetSearchOperatorText(c.op, dest, sizeof dest)) << c.op;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wwwtest::EngineEnvironment);
  return RUN_ALL_TESTS();
}
