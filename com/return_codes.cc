// Return codes and messages: the conversion of a request-layer code into a CsvRtn, keyed by
// what the caller was doing, and the preset every operation starts from.
#include <cstring>

#include "vekcsv.h"

namespace {

// The message of ARCCS_FAILED and ARCCS_LOGIC_ERROR for each activity.
CsvMsgID FailureMessage(ACTIVITY activity) {
  // The activity is compared as a plain integer because several groups are matched as ranges. That
  // ties this function to the order of the ACTIVITY enumerators: a value inserted between the two
  // ends of a range silently takes that range's message.
  const int32_t a = activity;
  if (a == ACTIVITY_NONE) return CSV_MSG_NO_MESSAGE;
  if (a == ACTIVITY_LOGON) return CSV_MSG_SERVER_FAILED_LOGON;
  if (a == ACTIVITY_SEARCH_OPERATION) return CSV_MSG_SERVER_FAILED_SEARCH;
  if (a >= ACTIVITY_FOLDER_ACCESS && a <= ACTIVITY_FOLDER_APPLGROUP_ADD)
    return CSV_MSG_SERVER_FAILED_FOLDER;
  // Single activities are settled before the ranges further down, so one that also lay inside a
  // later range would still get the message chosen here.
  switch (a) {
    case ACTIVITY_DOC_RETRIEVAL:
      return CSV_MSG_SERVER_FAILED_DOC_RET;
    case ACTIVITY_DOC_UPDATE:
      return CSV_MSG_SERVER_FAILED_DOC_UPD;
    case ACTIVITY_DOC_STORAGE:
      return CSV_MSG_SERVER_FAILED_DOC_STO;
    case ACTIVITY_DOC_DELETION:
      return CSV_MSG_SERVER_FAILED_DOC_DEL;
    // Reported as a memory shortage and not as a server failure, with the same message that
    // ARCCS_MEMORY gets for every activity.
    case ACTIVITY_DOC_ALLOCATE:
      return CSV_MSG_NOT_ENOUGH_MEMORY;
    case ACTIVITY_RES_RETRIEVAL:
      return CSV_MSG_SERVER_FAILED_RES_RET;
    case ACTIVITY_NOTE_RETRIEVAL:
      return CSV_MSG_SERVER_FAILED_NOTE_RET;
    case ACTIVITY_NOTE_STORAGE:
      return CSV_MSG_SERVER_FAILED_NOTE_STO;
    // Updating a note shares the message of deleting one, so the message alone does not tell the
    // two apart.
    case ACTIVITY_NOTE_DELETION:
    case ACTIVITY_NOTE_UPDATE:
      return CSV_MSG_SERVER_FAILED_NOTE_DEL;
    case ACTIVITY_NQ_ACCESS:
      return CSV_MSG_SERVER_FAILED_NQ_RET;
    case ACTIVITY_NQ_UPDATE:
    case ACTIVITY_NQ_DELETE:
      return CSV_MSG_SERVER_FAILED_NQ_UPD;
    case ACTIVITY_STORAGE_SET_RETRIEVAL:
      return CSV_MSG_SERVER_FAILED_STOSET;
    case ACTIVITY_STORAGE_SET_ADD:
      return CSV_MSG_SERVER_FAILED_STOSET_ADD;
    case ACTIVITY_STORAGE_SET_DELETE:
      return CSV_MSG_SERVER_FAILED_STOSET_DELETE;
    case ACTIVITY_STORAGE_SET_UPDATE:
      return CSV_MSG_SERVER_FAILED_STOSET_UPDATE;
    case ACTIVITY_STORAGE_SET_NODEADD:
      return CSV_MSG_SERVER_FAILED_STOSET_NODEADD;
    case ACTIVITY_STORAGE_SET_NODEDELETE:
      return CSV_MSG_SERVER_FAILED_STOSET_NODEDELETE;
    case ACTIVITY_STORAGE_SET_NODEUPDATE:
      return CSV_MSG_SERVER_FAILED_STOSET_NODEUPDATE;
    case ACTIVITY_APPLICATION_UPDATE:
      return CSV_MSG_SERVER_FAILED_APPL;
    case ACTIVITY_PRINTER_QUERY:
      return CSV_MSG_SERVER_FAILED_QPRT;
    case ACTIVITY_BULK_PRINT:
      return CSV_MSG_SERVER_FAILED_PRT;
    default:
      break;
  }
  if (a >= ACTIVITY_USER_QUERY && a <= ACTIVITY_USER_DELETE) return CSV_MSG_SERVER_FAILED_USER;
  if (a >= ACTIVITY_PRINTER_ADD && a <= ACTIVITY_PRINTER_DELETE)
    return CSV_MSG_SERVER_FAILED_PRINTER;
  if (a >= ACTIVITY_GROUP_QUERY && a <= ACTIVITY_GROUPUSER_DELETE)
    return CSV_MSG_SERVER_FAILED_GROUP;
  if (a >= ACTIVITY_APPLGROUP_QUERY && a <= ACTIVITY_APPL_ID_ADD)
    return CSV_MSG_SERVER_FAILED_APPLGROUP;
  // An activity matched by nothing above ends up with the search message, so a new enumerator
  // needs its own case or range to be reported differently.
  return CSV_MSG_SERVER_FAILED_SEARCH;
}

}  // namespace

namespace vek::com {

CsvRtn Preset(_CommonServerInternalServer* pS) {
  CsvRtn rtn{};
  rtn.RC = CSV_RC_OKAY;
  rtn.Msg.ID = CSV_MSG_NO_MESSAGE;
  // The result borrows the session's insert array and holds no copy. Entries are not cleared here,
  // and a later insert on the same session changes what an earlier result shows.
  rtn.Msg.pMsgData = pS == nullptr ? nullptr : pS->MsgSubs;
  rtn.Msg.NumDecPoints = 0;
  rtn.Msg.pOverrideText = nullptr;
  return rtn;
}

void SetStringInsert(_CommonServerInternalServer* pS, CsvRtn& rtn, const char* text) {
  if (pS == nullptr) return;
  // Only the pointer is kept, so the text must outlive every use of the message. The cast merely
  // fits the field's type; nothing here writes through it.
  pS->MsgSubs[0].pData = const_cast<char*>(text);
  pS->MsgSubs[0].Type = CSV_STRING;
  // Set again so that a result which did not come from Preset also finds the insert.
  rtn.Msg.pMsgData = pS->MsgSubs;
}

}  // namespace vek::com

// Starts from the okay preset, lets the switch change only the fields that differ, then attaches
// the server text. Activity matters only for ARCCS_EXISTS, ARCCS_NOT_AVAILABLE and the failure
// group at the end.
CsvRtn CsConvertReturnCode(_CommonServerInternalServer* pS, ArcCS ArcRC, ACTIVITY Activity) {
  CsvRtn rtn = vek::com::Preset(pS);
  switch (ArcRC) {
    case ARCCS_OKAY:
      break;
    case ARCCS_CANCEL:
      // The message ID stays CSV_MSG_NO_MESSAGE, so a cancel is recognised by RC alone.
      rtn.RC = CSV_RC_CANCEL;
      break;
    case ARCCS_CONNECT:
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_SERVER_CANNOT_CONNECT;
      vek::com::SetStringInsert(pS, rtn, pS->Server.failed_srvr_name);
      break;
    case ARCCS_CONVERTER:
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_DATA_CONVERSION_ERROR;
      break;
    case ARCCS_DLL:
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_SERVER_DLL_NOT_FOUND;
      vek::com::SetStringInsert(pS, rtn, pS->Server.con_info.dll_name_buf);
      break;
    case ARCCS_EXISTS:
      rtn.RC = CSV_RC_MISC_ERROR;
      // For ACTIVITY_NQ_DELETE this is the same message FailureMessage gives, so that deletion
      // reads alike for both codes.
      rtn.Msg.ID = Activity == ACTIVITY_NQ_DELETE ? CSV_MSG_SERVER_FAILED_NQ_UPD
                                                  : CSV_MSG_SERVER_DATA_CHANGED;
      break;
    case ARCCS_IN_PROGRESS:
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_OPERATION_IN_PROGRESS;
      break;
    case ARCCS_MEMORY:
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
      break;
    case ARCCS_NOT_AVAILABLE:
      if (Activity == ACTIVITY_DOC_RETRIEVAL) {
        // Document retrieval has its own RC, which lets a caller tell an unavailable document from
        // other errors without looking at the message.
        rtn.RC = CSV_RC_DOC_UNAVAILABLE;
        rtn.Msg.ID = CSV_MSG_DOC_UNAVAILABLE;
      } else {
        rtn.RC = CSV_RC_MISC_ERROR;
        rtn.Msg.ID = CSV_MSG_MISC_UNAVAILABLE;
      }
      break;
    case ARCCS_NOT_EXIST:
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_SERVER_DATA_CHANGED;
      break;
    case ARCCS_PASSWD_CHNG:
      rtn.RC = CSV_RC_PASSWORD_CHANGE;
      break;
    case ARCCS_PERMISSIONS:
      rtn.RC = CSV_RC_NO_PERMISSION;
      rtn.Msg.ID = CSV_MSG_NO_PERMISSION;
      break;
    case ARCCS_READ_ONLY:
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_READ_ONLY;
      break;
    case ARCCS_TIMEOUT:
      rtn.RC = CSV_RC_TIMEOUT;
      rtn.Msg.ID = CSV_MSG_SERVER_TIMEOUT;
      break;
    case ARCCS_VERSION:
      rtn.RC = CSV_RC_MISC_ERROR;
      rtn.Msg.ID = CSV_MSG_INCOMPAT_CLIENT_SERVER;
      break;
    case ARCCS_FAILED:
    case ARCCS_LOGIC_ERROR:
    default:
      // A code the enumeration does not know is a failure of the request, never a success:
      // a server or layer that answers with it did not do what was asked.
      rtn.RC = CSV_RC_MISC_ERROR;
      // For example, ARCCS_FAILED with ACTIVITY_NOTE_UPDATE yields CSV_RC_MISC_ERROR and
      // CSV_MSG_SERVER_FAILED_NOTE_DEL. With ACTIVITY_NONE the RC is still an error but the ID is
      // CSV_MSG_NO_MESSAGE, so test RC to detect failure.
      rtn.Msg.ID = FailureMessage(Activity);
      break;
  }
  // The server's own text, when it sent one, replaces the catalogue text for every code.
  std::memcpy(pS->ServerMessage, pS->Server.srvr_msg, sizeof pS->ServerMessage);
  // The copy has a fixed size and may bring no terminator; a text that fills the buffer loses its
  // last byte here.
  pS->ServerMessage[sizeof pS->ServerMessage - 1] = '\0';
  // Points into the session, so the next conversion on it overwrites the text of this result.
  rtn.Msg.pOverrideText = pS->ServerMessage;
  return rtn;
}
