// The rows of the message table: numbers, attributes, range checks and insert counting.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "arcmsgs.h"

namespace {

TEST(MessageTable, RowsHoldTheNumbersCallersKnowThemBy) {
  struct Case {
    int32_t row;
    int32_t number;
  };
  // Callers pass the row index, not the message number, and the numbers have gaps: row 13 is
  // message 30, and row 199 is already message 1000. Row 2138 is the last of the table, so a row
  // added or dropped anywhere before it shifts this pair.
  const Case cases[] = {
      {0, 0},      {1, 13},     {4, 16},      {5, 20},      {13, 30},     {199, 1000},
      {420, 2083}, {422, 2085}, {461, 2124},  {500, 2163},  {508, 2171},  {509, 2172},
      {513, 2176}, {546, 2209}, {1939, 8000}, {2092, 8300}, {2112, 8350}, {2138, 8376},
  };
  for (const Case& c : cases) {
    ArcMessage msg{};
    ASSERT_EQ(0, ArcMSGS_GetMessage(c.row, &msg)) << c.row;
    EXPECT_EQ(c.number, msg.num) << c.row;
    EXPECT_EQ(c.number, msg.id) << c.row;
  }
}

TEST(MessageTable, NumbersRiseAndEqualTheCatalogueIds) {
  // Starting at -1 lets row 0 pass with its number 0. The strict comparison below also rules out
  // two rows with the same number.
  int32_t previous = -1;
  for (int32_t row = 0; row < kArcMsgRows; ++row) {
    ArcMessage msg{};
    ASSERT_EQ(0, ArcMSGS_GetMessage(row, &msg));
    EXPECT_GT(msg.num, previous) << row;
    EXPECT_EQ(msg.num, msg.id) << row;
    ASSERT_NE(nullptr, msg.text) << row;
    previous = msg.num;
  }
}

TEST(MessageTable, LoggedRowsCarryTheirAttributes) {
  struct Case {
    int32_t row;
    char severity;
    uint32_t mask;
    uint8_t location;
    const char* text;
  };
  // Severity is a digit character, so '4' is not the integer 4. The texts are the built-in English
  // ones, as no test here opens a catalogue. Rows without attributes of their own share '4', 0x1
  // and 2, even row 1966, whose text is empty.
  const Case cases[] = {
      {0, '5', 0x1, 3, ""},
      {6, '2', 0x1, 7, "Unable to store data to cache because there is no cache defined"},
      {13, '4', 0x2, 1, "Login: %1$s"},
      {14, '3', 0x8, 1, "Failed login: %1$s"},
      {15, '4', 0x4, 1, "Logoff"},
      {16, '4', 0x4, 1, "Logoff Timeout"},
      {48, '4', 0x10, 1,
       "ApplGroup Query: Name(%1$s) Agid(%2$s) Sql(%3$s) SqlR(%4$s) TextSearch( %5$s) "
       "AnnColor(%6$s) AnnText(%7$s)"},
      {67, '4', 0x1, 3,
       "ApplGroup Unload DB: Name(%1$s) Agid(%2$s) LoadId(%3$s-%4$s-%5$s) Rows Deleted(%6$s)"},
      {173, '4', 0x1, 5,
       "Cache Expiration: ApplGroup(%1$s) Agid(%2$s) ObjName(%3$s) Date(%4$s) Server(%5$s)"},
      {1979, '4', 0x1, 1, "Load Monitor Table Delete: Agid(%1$s) LoadId(%2$s)"},
      // Rows whose texts other layers quote but whose attributes nothing states.
      {49, '4', 0x1, 2,
       "ApplGroup DocGet: Name(%1$s) Agid(%2$s) ApplName(%3$s) Aid(%4$s) NodeName(%5$s) "
       "Nid(%6$s) Server(%7$s) Time(%8$s) Flds(%9$s)"},
      {73, '4', 0x1, 2, "BulkProcess: Time(%1$s) NumDocs(%2$s)"},
      {85, '4', 0x1, 2, "popen failed for command >%1$s<.  errno=%2$s"},
      {98, '4', 0x1, 2,
       "Offset %1$s and length %2$s is larger than the size of the file >%3$s< of %4$s bytes"},
      {129, '4', 0x1, 2, "Unable to allocate enough memory.  File=%1$s, Line=%2$s"},
      {155, '4', 0x1, 2, "System call failed for command >%1$s<.  errno=%2$s"},
      {189, '4', 0x1, 2, "BulkTextSearch: Time(%1$s)"},
      {247, '4', 0x1, 2, "Unable to open the %1$s to %2$s iconv converter"},
      // Rows without attributes of their own: information, general, echoed to the caller.
      {508, '4', 0x1, 2, "The argument '%1$s' was not specified"},
      {1736, '4', 0x1, 2, "Grey"},
      {1966, '4', 0x1, 2, ""},
  };
  for (const Case& c : cases) {
    ArcMessage msg{};
    ASSERT_EQ(0, ArcMSGS_GetMessage(c.row, &msg)) << c.row;
    EXPECT_EQ(c.severity, msg.severity) << c.row;
    EXPECT_EQ(c.mask, msg.mask) << c.row;
    EXPECT_EQ(c.location, msg.location) << c.row;
    EXPECT_STREQ(c.text, msg.text) << c.row;
  }
}

TEST(MessageTable, RowsOutsideTheTableAreRefused) {
  // kArcMsgRows is the first index past the end. The negative rows need a lower bound as well,
  // since a check against kArcMsgRows alone would let them through to index before the table.
  const int32_t rows[] = {-1, -2139, INT32_MIN, kArcMsgRows, kArcMsgRows + 1, INT32_MAX};
  for (int32_t row : rows) {
    ArcMessage msg{};
    // A marker value: a refused fetch must leave the caller's number as it was.
    msg.num = 77;
    EXPECT_EQ(1, ArcMSGS_GetMessage(row, &msg)) << row;
    EXPECT_EQ(77, msg.num) << row;
    EXPECT_STREQ("***MESSAGE NOT FOUND***", ArcMSGS_GetMessageText(row)) << row;
  }
  // A null destination is refused with the same 1, even though row 13 exists.
  EXPECT_EQ(1, ArcMSGS_GetMessage(13, nullptr));
  EXPECT_STREQ("Login: %1$s", ArcMSGS_GetMessageText(13));
}

TEST(MessageTable, CountsPercentDigitPairs) {
  struct Case {
    const char* text;
    int32_t inserts;
  };
  // A '%' counts only when a digit follows directly, and the scan then goes on behind that digit.
  // So the "%%)" after Data(%2$s adds nothing, and the last '%' of "100%" has no digit to pair
  // with. Whatever follows the digit is not looked at: "%1%2%3" counts three without a single 's'.
  const Case cases[] = {
      {"Filesystem Stats Name(%1$s) Data(%2$s%%) Inodes(%3$s%%)", 3},
      {"", 0},
      {"no inserts", 0},
      {"%1$s", 1},
      {"%%", 0},
      {"%%1", 1},  // the second '%' and the digit make a pair
      {"%12", 1},  // the pair is stepped over, the 2 is plain text
      {"%1%2%3", 3},
      {"100%", 0},
      {"%s %d", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.inserts, ArcMSGS_GetNumberOfFormatInserts(c.text)) << c.text;
  EXPECT_EQ(0, ArcMSGS_GetNumberOfFormatInserts(nullptr));
}

TEST(MessageTable, LanguagesChooseTheirCodePages) {
  struct Case {
    const char* lang;
    int32_t code_page;
  };
  // Letter case does not matter, as "ARA", "ara" and "Kor" show, but the whole code must match:
  // "arab" begins like "ara" and still gets 819. That is also the answer for unknown and empty
  // codes and, below, for null, so a caller cannot tell an unknown language from "ENU" by it.
  const Case cases[] = {
      {"ARA", 1089}, {"ara", 1089}, {"CHS", 1383}, {"cht", 964},  {"CZE", 912},
      {"JPN", 954},  {"Kor", 970},  {"DEU", 819},  {"FRC", 819},  {"ENU", 819},
      {"SVE", 819},  {"xyz", 819},  {"", 819},     {"arab", 819},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code_page, ArcMSGS_RDStrings_GetCodePage(c.lang)) << c.lang;
  EXPECT_EQ(819, ArcMSGS_RDStrings_GetCodePage(nullptr));
}

}  // namespace
