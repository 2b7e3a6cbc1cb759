// The conversion of request-layer codes into client-services results, from one table: every
// code with each activity that changes its message, the inserts, the override text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "vekcmsrv.h"
#include "vekcsv.h"

namespace {

// Supplies a server record with the two texts the message inserts quote. Results point into this
// record (MsgSubs and ServerMessage), so it has to outlive any CsvRtn taken from it.
struct Record {
  Record() : s(std::make_unique<_CommonServerInternalServer>()) {
    // The public server structure leads back to its enclosing internal record through Reserved.
    s->UserServer.Reserved = s.get();
    std::strcpy(s->Server.failed_srvr_name, "archive.example");
    std::strcpy(s->Server.con_info.dll_name_buf, "/opt/varnel/lib/");
  }
  std::unique_ptr<_CommonServerInternalServer> s;
};

// Codes that appear twice show where the activity decides: ARCCS_NOT_AVAILABLE gives
// CSV_RC_DOC_UNAVAILABLE for a document retrieval but CSV_RC_MISC_ERROR for a search, and
// ARCCS_EXISTS changes only its message between a queue delete and an update.
TEST(ConvertReturnCode, EveryCodeByActivity) {
  struct Case {
    // Held as a plain integer so that rows can carry numbers that are no enumerator, such as 17 or
    // -1; the cast happens at the call.
    int32_t code;
    ACTIVITY activity;
    CsvRC rc;
    CsvMsgID msg;
  };
  const Case cases[] = {
      {ARCCS_OKAY, ACTIVITY_LOGON, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
      {ARCCS_CANCEL, ACTIVITY_SEARCH_OPERATION, CSV_RC_CANCEL, CSV_MSG_NO_MESSAGE},
      {ARCCS_CONNECT, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT},
      {ARCCS_CONVERTER, ACTIVITY_NONE, CSV_RC_MISC_ERROR, CSV_MSG_DATA_CONVERSION_ERROR},
      {ARCCS_DLL, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DLL_NOT_FOUND},
      {ARCCS_EXISTS, ACTIVITY_NQ_DELETE, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_NQ_UPD},
      {ARCCS_EXISTS, ACTIVITY_NQ_UPDATE, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DATA_CHANGED},
      {ARCCS_IN_PROGRESS, ACTIVITY_DOC_RETRIEVAL, CSV_RC_MISC_ERROR, CSV_MSG_OPERATION_IN_PROGRESS},
      {ARCCS_MEMORY, ACTIVITY_NONE, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY},
      {ARCCS_NOT_AVAILABLE, ACTIVITY_DOC_RETRIEVAL, CSV_RC_DOC_UNAVAILABLE,
       CSV_MSG_DOC_UNAVAILABLE},
      {ARCCS_NOT_AVAILABLE, ACTIVITY_SEARCH_OPERATION, CSV_RC_MISC_ERROR, CSV_MSG_MISC_UNAVAILABLE},
      {ARCCS_NOT_EXIST, ACTIVITY_FOLDER_ACCESS, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DATA_CHANGED},
      {ARCCS_PASSWD_CHNG, ACTIVITY_LOGON, CSV_RC_PASSWORD_CHANGE, CSV_MSG_NO_MESSAGE},
      {ARCCS_PERMISSIONS, ACTIVITY_LOGON, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION},
      {ARCCS_READ_ONLY, ACTIVITY_DOC_UPDATE, CSV_RC_MISC_ERROR, CSV_MSG_READ_ONLY},
      {ARCCS_TIMEOUT, ACTIVITY_SEARCH_OPERATION, CSV_RC_TIMEOUT, CSV_MSG_SERVER_TIMEOUT},
      {ARCCS_VERSION, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_INCOMPAT_CLIENT_SERVER},
      // A code outside the enumeration is a failure with the activity's message.
      {17, ACTIVITY_DOC_RETRIEVAL, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_DOC_RET},
      {-1, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_LOGON},
      {1000, ACTIVITY_NONE, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE},
  };
  for (const Case& c : cases) {
    // A new record per row keeps inserts and texts of one conversion from reaching the next.
    Record r;
    CsvRtn rtn = CsConvertReturnCode(r.s.get(), static_cast<ArcCS>(c.code), c.activity);
    EXPECT_EQ(c.rc, rtn.RC) << c.code << " / " << c.activity;
    EXPECT_EQ(c.msg, rtn.Msg.ID) << c.code << " / " << c.activity;
    // The insert array is handed out even when the row expects CSV_MSG_NO_MESSAGE, so callers get
    // the same pointer whatever the code.
    EXPECT_EQ(r.s->MsgSubs, rtn.Msg.pMsgData);
    EXPECT_EQ(0, rtn.Msg.NumDecPoints);
  }
}

// The rows cover activities 0 to 60 without a gap, which makes 61 activities with two codes each,
// or 122 conversions. Both codes must give the same message for an activity.
TEST(ConvertReturnCode, FailureMessageOfEveryActivity) {
  // Activity ranges and their message, for ARCCS_FAILED and ARCCS_LOGIC_ERROR alike.
  struct Range {
    // Both ends are inclusive, and the numbers are written out instead of the enumerators, so
    // renumbering ACTIVITY fails here instead of passing unnoticed. Activity 14 expects the memory
    // message, and 57 to 60 share the search message of activity 2.
    int first, last;
    CsvMsgID msg;
  };
  const Range ranges[] = {
      {0, 0, CSV_MSG_NO_MESSAGE},
      {1, 1, CSV_MSG_SERVER_FAILED_LOGON},
      {2, 2, CSV_MSG_SERVER_FAILED_SEARCH},
      {3, 9, CSV_MSG_SERVER_FAILED_FOLDER},
      {10, 10, CSV_MSG_SERVER_FAILED_DOC_RET},
      {11, 11, CSV_MSG_SERVER_FAILED_DOC_UPD},
      {12, 12, CSV_MSG_SERVER_FAILED_DOC_STO},
      {13, 13, CSV_MSG_SERVER_FAILED_DOC_DEL},
      {14, 14, CSV_MSG_NOT_ENOUGH_MEMORY},
      {15, 15, CSV_MSG_SERVER_FAILED_RES_RET},
      {16, 16, CSV_MSG_SERVER_FAILED_NOTE_RET},
      {17, 17, CSV_MSG_SERVER_FAILED_NOTE_STO},
      {18, 19, CSV_MSG_SERVER_FAILED_NOTE_DEL},
      {20, 20, CSV_MSG_SERVER_FAILED_NQ_RET},
      {21, 22, CSV_MSG_SERVER_FAILED_NQ_UPD},
      {23, 23, CSV_MSG_SERVER_FAILED_STOSET},
      {24, 24, CSV_MSG_SERVER_FAILED_STOSET_ADD},
      {25, 25, CSV_MSG_SERVER_FAILED_STOSET_DELETE},
      {26, 26, CSV_MSG_SERVER_FAILED_STOSET_UPDATE},
      {27, 27, CSV_MSG_SERVER_FAILED_STOSET_NODEADD},
      {28, 28, CSV_MSG_SERVER_FAILED_STOSET_NODEDELETE},
      {29, 29, CSV_MSG_SERVER_FAILED_STOSET_NODEUPDATE},
      {30, 33, CSV_MSG_SERVER_FAILED_USER},
      {34, 34, CSV_MSG_SERVER_FAILED_APPL},
      {35, 35, CSV_MSG_SERVER_FAILED_QPRT},
      {36, 38, CSV_MSG_SERVER_FAILED_PRINTER},
      {39, 39, CSV_MSG_SERVER_FAILED_PRT},
      {40, 45, CSV_MSG_SERVER_FAILED_GROUP},
      {46, 56, CSV_MSG_SERVER_FAILED_APPLGROUP},
      {57, 60, CSV_MSG_SERVER_FAILED_SEARCH},
  };
  for (const Range& range : ranges) {
    // The loop runs over integers because an enumeration has no increment; for the row {3, 9} it
    // takes seven activities.
    for (int a = range.first; a <= range.last; ++a) {
      for (ArcCS code : {ARCCS_FAILED, ARCCS_LOGIC_ERROR}) {
        Record r;
        CsvRtn rtn = CsConvertReturnCode(r.s.get(), code, static_cast<ACTIVITY>(a));
        EXPECT_EQ(CSV_RC_MISC_ERROR, rtn.RC) << a;
        EXPECT_EQ(range.msg, rtn.Msg.ID) << a << " code " << code;
      }
    }
  }
}

// A failed connection quotes failed_srvr_name and a missing library quotes dll_name_buf, both in
// insert 0. The array belongs to the record, so the second conversion reuses the slot and the
// first insert has to be read before it.
TEST(ConvertReturnCode, InsertsNameTheServerOrTheLibrary) {
  Record r;
  CsvRtn rtn = CsConvertReturnCode(r.s.get(), ARCCS_CONNECT, ACTIVITY_LOGON);
  // The type is checked first because the cast of pData to a character pointer relies on it.
  EXPECT_EQ(CSV_STRING, rtn.Msg.pMsgData[0].Type);
  EXPECT_STREQ("archive.example", static_cast<const char*>(rtn.Msg.pMsgData[0].pData));
  rtn = CsConvertReturnCode(r.s.get(), ARCCS_DLL, ACTIVITY_LOGON);
  EXPECT_STREQ("/opt/varnel/lib/", static_cast<const char*>(rtn.Msg.pMsgData[0].pData));
}

// The server's text accompanies a successful conversion as well as a failed one, and the three
// steps share one record to show that a later call replaces the earlier text.
TEST(ConvertReturnCode, TheServerTextOverridesOnEveryCall) {
  Record r;
  std::strcpy(r.s->Server.srvr_msg, "Quota almost reached");
  CsvRtn ok = CsConvertReturnCode(r.s.get(), ARCCS_OKAY, ACTIVITY_SEARCH_OPERATION);
  EXPECT_EQ(CSV_RC_OKAY, ok.RC);
  // The result must point at the record's own ServerMessage, not at srvr_msg, so a later
  // conversion on this record also changes what this pointer shows.
  ASSERT_EQ(r.s->ServerMessage, ok.Msg.pOverrideText);
  EXPECT_STREQ("Quota almost reached", ok.Msg.pOverrideText);
  r.s->Server.srvr_msg[0] = '\0';
  CsvRtn failed = CsConvertReturnCode(r.s.get(), ARCCS_FAILED, ACTIVITY_SEARCH_OPERATION);
  // With the server text emptied, the override is an empty string, neither null nor the text of
  // the call before; EXPECT_STREQ would fail on a null pointer.
  EXPECT_STREQ("", failed.Msg.pOverrideText);
  // A server text filling its whole field still ends inside ServerMessage.
  std::memset(r.s->Server.srvr_msg, 'x', sizeof r.s->Server.srvr_msg);
  // The source field now has no terminator at all, so the conversion has to stop by size instead
  // of searching for the end.
  CsvRtn full = CsConvertReturnCode(r.s.get(), ARCCS_OKAY, ACTIVITY_NONE);
  // The expected length is one less than the buffer: the text is cut to fit and the last byte
  // stays for the terminator.
  EXPECT_EQ(sizeof r.s->ServerMessage - 1, std::strlen(full.Msg.pOverrideText));
}

}  // namespace
