// Client services: the sessions, folders, hits, documents, printers and messages that the
// gateway and the Java natives work with, over the request layer. Every record has a public
// part (declared here) and a private record that begins with it; the public part's `Reserved`
// word points back at the private record. Operations that can fail return a CsvRtn by value
// (its message inserts live in the session's record until the next operation on it);
// accessors and tests return their value directly and report no failure.
//
// Texts are in the client code page given to CsvInit. CsvInit and CsvTerm run while no other
// thread uses client services; a session serves one operation at a time, and
// CsvCancelOperation is the one call meant for a second thread while an operation runs.
#ifndef VEK_INC_VEKCMSRV_H_
#define VEK_INC_VEKCMSRV_H_

#include <cstdint>
#include <cstdio>

#include "arcdate.h"
#include "arcrecs.h"
#include "arcrecs_doc.h"
#include "vekiconv.h"

// ---- Scalar types --------------------------------------------------------------------------

using CsvBool = uint8_t;
using CsvNum = int32_t;
using CsvOp = uint32_t;
using CsvCritType = uint8_t;
using CsvGuiType = unsigned char;
using CsvUserType = uint16_t;
using CsvDateType = ArcDateType;
using CsvPrinterType = uint8_t;  // 'F' fax, 'P' printer, 'I' the third kind, 0 none of these
using CsvDataOption = uint32_t;  // data-retrieval option bits (1: data in stored compression)
using CsvPageNum = int32_t;
using CsvDocType = uint8_t;
using CsvViewerType = uint8_t;
using CsvExist = uint8_t;     // 'Y' has notes, 'N' has none, 'U' not known
using CsvColor = uint8_t;     // a note's or view's colour letter
using CsvNoteType = uint8_t;  // 'T' text note, 'C' comment with data

// ---- Return codes and messages ------------------------------------------------------------

enum CsvRC : int32_t {
  CSV_RC_OKAY = 0,
  CSV_RC_OKAY_WITH_MESSAGE = 1,  // success, with a message to show
  CSV_RC_CANCEL = 2,             // cancelled by the user, a callback or a limit
  CSV_RC_PASSWORD_CHANGE = 3,    // logged on; the password has expired
  CSV_RC_DOC_UNAVAILABLE = 4,    // the document's storage is not available
  CSV_RC_INVALID_SEARCH = 5,     // the search criteria are not valid
  CSV_RC_NO_PERMISSION = 6,      // no right, or the password rules refused a change
  CSV_RC_TIMEOUT = 7,            // the logon timed out
  CSV_RC_DATA_CONVERSION_ERROR = 8,
  CSV_RC_MISC_ERROR = 9,
};

// Client-services messages; the number is the identity (the gateway maps it to its catalogue).
enum CsvMsgID : int32_t {
  CSV_MSG_NO_MESSAGE = 0,
  CSV_MSG_NOT_ENOUGH_MEMORY = 1,
  CSV_MSG_INCOMPAT_CLIENT_SERVER = 2,
  CSV_MSG_SERVER_CANNOT_INIT = 3,
  CSV_MSG_SERVER_CANNOT_CONNECT = 4,
  CSV_MSG_SERVER_DLL_NOT_FOUND = 5,
  CSV_MSG_SERVER_TIMEOUT = 6,
  CSV_MSG_SERVER_DATA_CHANGED = 7,
  CSV_MSG_SERVER_FAILED_LOGON = 8,
  CSV_MSG_SERVER_FAILED_SEARCH = 9,
  CSV_MSG_SERVER_FAILED_FOLDER = 10,
  CSV_MSG_SERVER_FAILED_NQ_RET = 11,
  CSV_MSG_SERVER_FAILED_NQ_UPD = 12,
  CSV_MSG_SERVER_FAILED_DOC_RET = 13,
  CSV_MSG_SERVER_FAILED_DOC_UPD = 14,
  CSV_MSG_SERVER_FAILED_DOC_STO = 15,
  CSV_MSG_SERVER_FAILED_DOC_DEL = 16,
  CSV_MSG_SERVER_FAILED_RES_RET = 17,
  CSV_MSG_SERVER_FAILED_STOSET = 18,
  CSV_MSG_SERVER_FAILED_STOSET_ADD = 19,
  CSV_MSG_SERVER_FAILED_STOSET_NODEADD = 20,
  CSV_MSG_SERVER_FAILED_USER = 21,
  CSV_MSG_SERVER_FAILED_NOTE_RET = 22,
  CSV_MSG_SERVER_FAILED_NOTE_STO = 23,
  CSV_MSG_SERVER_FAILED_NOTE_DEL = 24,
  CSV_MSG_SERVER_FAILED_APPL = 25,
  CSV_MSG_SERVER_FAILED_QPRT = 26,
  CSV_MSG_SERVER_FAILED_PRT = 27,
  CSV_MSG_INVALID_USER_OR_PASS = 28,
  CSV_MSG_PASSWORD_TOO_SHORT = 29,
  CSV_MSG_PASSWORD_EXIT_ERROR = 30,
  CSV_MSG_NEW_PASSWORD_MISMATCH = 31,
  CSV_MSG_INCORRECT_OLD_PASSWORD = 32,
  CSV_MSG_OPERATION_IN_PROGRESS = 33,
  CSV_MSG_DATA_CONVERSION_ERROR = 34,
  CSV_MSG_NO_PERMISSION = 35,
  CSV_MSG_READ_ONLY = 36,
  CSV_MSG_NO_APPL_GROUPS = 37,
  CSV_MSG_NO_VALUES_SPECIFIED = 38,
  CSV_MSG_VALUE_NOT_SPECIFIED = 39,
  CSV_MSG_TOO_MANY_VALUE_CHARS = 40,
  CSV_MSG_ONLY_ONE_VALUE_GIVEN = 41,
  CSV_MSG_INVALID_INTEGER = 42,
  CSV_MSG_INVALID_DECIMAL = 43,
  CSV_MSG_INVALID_DATE = 44,
  CSV_MSG_INVALID_RANGE = 45,
  CSV_MSG_INCOMPATIBLE_VALUES = 46,
  CSV_MSG_LATEST_CANNOT_BE_USED = 47,
  CSV_MSG_TOO_MANY_HITS = 48,
  CSV_MSG_DOC_UNAVAILABLE = 49,
  CSV_MSG_MISC_UNAVAILABLE = 50,
  CSV_MSG_DEF_LOGVIEW_DELETED = 51,
  CSV_MSG_TOO_MANY_LOGVIEWS = 52,
  // 53 to 74 and 81: a CD-ROM publishing feature that no operation reports; kept by number.
  CSV_MSG_CDROM_VERSION = 53,
  CSV_MSG_CDROM_PROC_ADDRESS = 54,
  CSV_MSG_CDROM_FOLDER_EXISTS = 55,
  CSV_MSG_CDROM_STAGING_DRIVE = 56,
  CSV_MSG_CDROM_CLEAN = 57,
  CSV_MSG_CDROM_SETUP = 58,
  CSV_MSG_CDROM_DATA = 59,
  CSV_MSG_CDROM_RESOURCE = 60,
  CSV_MSG_CDROM_INDEX_OPEN = 61,
  CSV_MSG_CDROM_INDEX_VERSION = 62,
  CSV_MSG_CDROM_INDEX_UPDATE = 63,
  CSV_MSG_CDROM_UNKNOWN_FIELD = 64,
  CSV_MSG_CDROM_ANNOTATION = 65,
  CSV_MSG_CDROM_VEK_LAYOUT = 66,
  CSV_MSG_CDROM_FLD_LAYOUT = 67,
  CSV_MSG_CDROM_SOFTWARE = 68,
  CSV_MSG_CDROM_VOLUME = 69,
  CSV_MSG_CDROM_MANIFEST_OPEN = 70,
  CSV_MSG_CDROM_ORIGINAL_OPEN = 71,
  CSV_MSG_CDROM_DESTINATION_OPEN = 72,
  CSV_MSG_CDROM_FILE_COPY_READ = 73,
  CSV_MSG_CDROM_INVALID_FOLDER = 74,
  CSV_MSG_EXT_SERVER_ERROR = 75,
  CSV_MSG_EXT_SERVER_RC_ERROR = 76,
  CSV_MSG_INVALID_FOLDER_NAME = 77,
  CSV_MSG_INVALID_OPERATOR = 78,
  CSV_MSG_INVALID_CHOICE = 79,
  CSV_MSG_INVALID_SEGMENT_NUM = 80,
  CSV_MSG_INVALID_CDROM_FOLDER = 81,
  CSV_MSG_INVALID_LOGVIEW_OPR = 82,
  CSV_MSG_INVALID_NQ_OPERATION = 83,
  CSV_MSG_INVALID_PRTOPT = 84,
  CSV_MSG_SERVER_FAILED_GROUP = 85,
  CSV_MSG_SERVER_FAILED_PRINTER = 86,
  CSV_MSG_SERVER_FAILED_APPLGROUP = 87,
  CSV_MSG_SERVER_FAILED_STOSET_DELETE = 88,
  CSV_MSG_SERVER_FAILED_STOSET_UPDATE = 89,
  CSV_MSG_SERVER_FAILED_STOSET_NODEDELETE = 90,
  CSV_MSG_SERVER_FAILED_STOSET_NODEUPDATE = 91,
  CSV_MSG_APPLGRPS_EXISTS_IN_SET = 92,
};

// Type of one message insert.
enum CsvDataType : int32_t {
  CSV_STRING = 0,  // pData is the text itself
  CSV_CHAR = 1,
  CSV_INT = 2,
  CSV_UINT = 3,
  CSV_SHORT = 4,
  CSV_USHORT = 5,
  CSV_LONG = 6,  // 32-bit
  CSV_ULONG = 7,
  CSV_DOUBLE = 8,
  CSV_CONSTANT = 9,  // the number is carried in the pointer word itself
  CSV_RESOURCE_ID = 10,
  CSV_BIGINT = 11,  // 64-bit
};

inline constexpr int CSV_NUM_MSG_INSERTS = 5;

struct CsvMsgData {
  void* pData;
  CsvDataType Type;
};

struct CsvMsg {
  CsvMsgID ID;
  CsvMsgData* pMsgData;  // the session's five inserts; valid until its next operation
  int32_t NumDecPoints;  // decimal places of a CSV_DOUBLE insert
  char* pOverrideText;   // replaces the catalogue text when non-empty, or null
};

struct CsvRtn {
  CsvRC RC;
  CsvMsg Msg;
};

// What the caller was doing when the request layer answered; picks the message of a failure.
enum _Activity : int32_t {
  ACTIVITY_NONE = 0,
  ACTIVITY_LOGON = 1,
  ACTIVITY_SEARCH_OPERATION = 2,
  ACTIVITY_FOLDER_ACCESS = 3,
  ACTIVITY_FOLDER_ADD = 4,
  ACTIVITY_FOLDER_DELETE = 5,
  ACTIVITY_FOLDER_UPDATE = 6,
  ACTIVITY_FOLDER_ID_QUERY = 7,
  ACTIVITY_FOLDER_ID_ADD = 8,
  ACTIVITY_FOLDER_APPLGROUP_ADD = 9,
  ACTIVITY_DOC_RETRIEVAL = 10,
  ACTIVITY_DOC_UPDATE = 11,
  ACTIVITY_DOC_STORAGE = 12,
  ACTIVITY_DOC_DELETION = 13,
  ACTIVITY_DOC_ALLOCATE = 14,
  ACTIVITY_RES_RETRIEVAL = 15,
  ACTIVITY_NOTE_RETRIEVAL = 16,
  ACTIVITY_NOTE_STORAGE = 17,
  ACTIVITY_NOTE_DELETION = 18,
  ACTIVITY_NOTE_UPDATE = 19,
  ACTIVITY_NQ_ACCESS = 20,
  ACTIVITY_NQ_UPDATE = 21,
  ACTIVITY_NQ_DELETE = 22,
  ACTIVITY_STORAGE_SET_RETRIEVAL = 23,
  ACTIVITY_STORAGE_SET_ADD = 24,
  ACTIVITY_STORAGE_SET_DELETE = 25,
  ACTIVITY_STORAGE_SET_UPDATE = 26,
  ACTIVITY_STORAGE_SET_NODEADD = 27,
  ACTIVITY_STORAGE_SET_NODEDELETE = 28,
  ACTIVITY_STORAGE_SET_NODEUPDATE = 29,
  ACTIVITY_USER_QUERY = 30,
  ACTIVITY_USER_ADD = 31,
  ACTIVITY_USER_UPDATE = 32,
  ACTIVITY_USER_DELETE = 33,
  ACTIVITY_APPLICATION_UPDATE = 34,
  ACTIVITY_PRINTER_QUERY = 35,
  ACTIVITY_PRINTER_ADD = 36,
  ACTIVITY_PRINTER_UPDATE = 37,
  ACTIVITY_PRINTER_DELETE = 38,
  ACTIVITY_BULK_PRINT = 39,
  ACTIVITY_GROUP_QUERY = 40,
  ACTIVITY_GROUP_ADD = 41,
  ACTIVITY_GROUP_UPDATE = 42,
  ACTIVITY_GROUP_DELETE = 43,
  ACTIVITY_GROUPUSER_ADD = 44,
  ACTIVITY_GROUPUSER_DELETE = 45,
  ACTIVITY_APPLGROUP_QUERY = 46,
  ACTIVITY_APPLGROUP_ADD = 47,
  ACTIVITY_APPLGROUP_UPDATE = 48,
  ACTIVITY_APPLGROUP_DELETE = 49,
  ACTIVITY_APPLGROUP_ID_QUERY = 50,
  ACTIVITY_APPLGROUP_ID_ADD = 51,
  ACTIVITY_APPL_ADD = 52,
  ACTIVITY_APPL_DELETE = 53,
  ACTIVITY_APPL_UPDATE = 54,
  ACTIVITY_APPL_ID_QUERY = 55,
  ACTIVITY_APPL_ID_ADD = 56,
};
using ACTIVITY = _Activity;

struct _CommonServerInternalServer;

// The one place where a request-layer code becomes a CsvRtn: code and message by the code and
// `Activity` (a code outside ArcCS converts as ARCCS_FAILED: a failure, never success), the
// first insert for a connection or library failure, and always the server's message text
// copied into the record's ServerMessage as the override text. `pS` is required; the result's
// inserts point into it. Never fails, allocates nothing; one operation at a time per record.
CsvRtn CsConvertReturnCode(_CommonServerInternalServer* pS, ArcCS ArcRC, ACTIVITY Activity);

// ---- Session -------------------------------------------------------------------------------

// The public handle of a session; first member of the private server record.
struct CsvServer {
  void* pUserData;  // the caller's (the gateway's SESSION, the Java callback record)
  void* Reserved;   // the private record itself
};

// What the caller hands CsvInit (texts in the client code page).
struct CsvInitInfo {
  CsvGuiType GuiType;  // 'A' asks for the short protocol-level negotiation; the gateway 'C'
  CsvBool SupportFolders;
  CsvBool SupportNamedQueries;
  CsvBool SupportNotes;
  CsvBool SupportLogicalViews;
  CsvBool SupportHitlistSortDuringSearch;
  CsvBool SupportSecondaryLogInsts;  // not read
  CsvBool SupportHitListLocation;
  int32_t Codepage;
  char FullMonthName[12][21];
  char AbrvMonthName[12][21];
  char FullDayName[7][21];  // Sunday first
  char AbrvDayName[7][21];
  char AmName[5];
  char PmName[5];
  char TimezoneInfo[31];  // as the TZ variable: zone letters, hour offset, daylight letters
  char DefaultDateFormat[61];
  char DefaultTimeFormat[61];
  char DefaultDateTimeFormat[61];
  char NotesDateTimeFormat[61];
  char CharForDecimalPoint;
  char CharForThouSep;
  char CharForToday[3];
  char CharForDays[3];
  char CharForMonths[3];
  char CharForYears[3];
  char CharForLatest[3];
  const char* pLocaleData;                    // locale directory for the code-page engine
  ArcIconvStartupHandle pIconvStartupHandle;  // a running engine to adopt, or null
  const char* pInstallBinPath;                // the installation's program directory, or null
};

// The logged-on user's information: pointers into the session's user record.
struct CsvUserInfo {
  char* pUserID;
  char* pPassword;
  char* pDesc;
  char* pAccountInfo;
  char* pName;
  char* pCompany;
  char* pTitle;
  char* pDept;
  char* pBuilding;
  char* pRoom;
  char* pEMail;
  char* pAddressLine1;
  char* pAddressLine2;
  char* pAddressLine3;
  char* pAddressLine4;
  char* pTelephoneNumber;
  char* pFaxNumber;
  char* pFaxCoverPage;
  char* pDefaultPrinter;
  CsvUserType UserType;
  ArcId uid;
  CsvDateType Time_Out;
};

// Handles of the administration's user and group records.
struct CsvUser {
  void* pUserData;
  void* Reserved;  // the private user record
};
struct CsvGroup {
  void* pUserData;
  void* Reserved;  // the private group record
};
struct CsvGroupInfo {
  ArcId gid;
  char* pGroupID;  // the group name
  char* pDesc;
  ArcId id;  // the owner id
};

struct CsvGroupName {
  char* pName;  // into a group record of the session; valid while the session lives
  char* pDesc;
};

// ---- Folders, hits and documents (the parts these operations read) ----------------------------

struct CsvFolder;  // an open folder

// The public hit handle; first member of the private hit record, which lives in the extra
// bytes behind its document row.
struct CsvHit {
  void* pUserData;
  void* Reserved;  // the private hit record itself
  uint32_t ReservedLong;
};

// A resource group shared by every session of the process that logs on to its server.
struct CsvResGrp {
  void* pUserData;
  void* Reserved;  // the private resource-group record
};

// One line-data field of a document's fixed view.
struct CsvLDField {
  CsvBool MapsToCrit;
  int32_t CritNum;
  int32_t StartCol;
  int32_t EndCol;
  char Desc[21];
};

// A named logical view (public: the application's, else the user's own).
struct CsvLogViewName {
  char Name[31];
  CsvBool Public;
};

// The display settings of a logical view.
struct CsvLogView {
  char Name[31];
  CsvBool Public;
  CsvNum Zoom;
  CsvNum CopyGroup;
  CsvNum Contrast;
  CsvNum Brightness;
  char Grayscale;
  char BackgroundColor;
  char HeadingColor;
  char SelectedAreaColor;
  char ImageColor;
  char ImageIntensity;
  char TextFidelity;
  char Overstrike;
  CsvBool LockHeaderRows;
  CsvNum NumLockedFields;
  int32_t NumLDFieldDisplayOrders;  // -1: no order defined
  int32_t LDFieldDisplayOrders[30];
};

// An open document; first member of the private document record.
struct CsvDoc {
  CsvBool RequiresResGrp;
  CsvResGrp* pResGrp;
  CsvDocType Type;
  CsvViewerType ViewerType;
  int32_t NumSegments;
  int32_t NumPagesInSegment;
  int32_t NumPagesInLastSegment;
  char Rotation;
  char PrMode;
  char PrintOptions[101];
  float PaperWidth;
  float PaperLength;
  char RecordFormat;
  int32_t RecordLen;
  char RecordDelimiter[17];
  char CarriageControl;
  CsvBool TrcPresent;
  int32_t Codepage;
  int32_t PageBreakLinecount;
  int32_t AfpToLineCharsPerInch;
  int32_t AfpToLineLinesPerInch;
  char DefPagesToPrint;
  int32_t NumPageHeaderRows;
  int32_t NumFieldHeaderRows;
  int32_t HeaderValidationRow;
  int32_t HeaderValidationCol;
  char HeaderValidationValue[9];
  int32_t NumLDFields;
  CsvLDField* pLDFields;
  CsvBool DoInitialFindIfAutoview;
  CsvBool PageIdentifiersAreValid;
  CsvLogView LogView;
  char* pLogViewClassName;
  char* pFixedViewBufferForAscii;
  void* pUserData;
  void* Reserved;  // the private document record
};

// One value of a document attribute; the session's record, overwritten by each value call.
struct CsvDocAttributeValue {
  char* pValue;
  int32_t PageNumber;
  uint32_t Level;
};

// Callbacks and exits.
using CsvDataCB = CsvBool (*)(CsvFolder* pFolder, char* pData, unsigned int DataLen);
using CsvYieldCB = void (*)();
using CsvFolderDestructExit = void (*)(CsvFolder*);
using CsvHitDestructExit = void (*)(CsvHit*);
using CsvDocDestructExit = void (*)(CsvDoc*);
using CsvResGrpDestructExit = void (*)(CsvResGrp*);
using CsvNoteDestructExit = void (*)(void* pCsvNote);
using CsvUserDestructExit = void (*)(CsvUser*);
using CsvGroupDestructExit = void (*)(CsvGroup*);
struct CsvPrinter;
using CsvPrinterDestructExit = void (*)(CsvPrinter*);
// Converts a text between code pages for the caller; returns true when it converted.
using CsvStringConversionExit = CsvBool (*)(char* pString, CsvNum MaxChars);
using CsvLocalMessageFunction = ArcLocalMessageHandle;

// Prepares client services for the process: adopts or starts the code-page engine, points
// ICU at the installation's lib directory, takes the date names, formats and time zone, the
// number and shorthand characters and the feature flags, and clears every exit and list.
// False when the engine cannot start or a mutex cannot be made. Once, before any thread.
CsvBool CsvInit(CsvInitInfo* pInitInfo);
// Logs every remaining session off at its server, frees the resource groups and the
// server-name list, and stops the code-page engine only when CsvInit started it.
void CsvTerm();

// Logs on to `pHost` (a server name, optionally ":" and a decimal port); `pHostname` the
// network host (null or empty: the connection comes from the installation's vek.ini, or, with
// a port in the server text, the server name is the host); `Connect` 'L' local (archive in
// `pLocalDirectory`), 'T' TCP/IP, 'S' the second network kind. On success or
// CSV_RC_PASSWORD_CHANGE stores the new handle through `ppCsvServer`; on failure no record
// is kept and no handle is given.
CsvRtn CsvLogon(const char* pHost, const char* pHostname, const char* pUserID,
                const char* pPassword, char Connect, CsvNum Port, const char* pLocalDirectory,
                CsvServer** ppCsvServer);
// The same with the operating-system user and no password.
CsvRtn CsvUnifiedLogon(const char* pHost, const char* pHostname, char Connect, CsvNum Port,
                       const char* pLocalDirectory, CsvServer** ppCsvServer);
// A trusted logon only to obtain a new log id (stored through `pLogId`); keeps no record.
CsvRtn CsvGetNewLogId(const char* pHost, const char* pHostname, const char* pUserID, char Connect,
                      CsvNum Port, const char* pLocalDirectory, ArcMsgLogId* pLogId);
// True when the record is in the process server list and logged on (to a local server).
CsvBool CsvLoggedOn(CsvServer* pCsvServer);
CsvBool CsvLoggedOnToLocalServer(CsvServer* pCsvServer);
// Ends the session: Disconnect 0 logs off at the server, 1 only closes the connection (the
// logon stays valid there). Frees the record and everything it holds; a null handle does
// nothing. Reports nothing.
void CsvLogoff(CsvServer* pCsvServer, CsvBool Disconnect);
// Cancels the session's running request; callable from another thread.
void CsvCancelOperation(CsvServer* pCsvServer);
CsvRtn CsvChangePassword(CsvServer* pCsvServer, const char* pOldPassword, const char* pNewPassword1,
                         const char* pNewPassword2);
CsvUserInfo* CsvGetUserInfo(CsvServer* pCsvServer);
// Sends the given descriptive fields (each cut to its field's width) as the user's new
// information; the session's user record takes them on success.
CsvRtn CsvChangeUserInfo(CsvServer* pCsvServer, CsvUserInfo* pUserInfo);

// ---- Server settings and queries -----------------------------------------------------------

// Connection switches of a session, or with a null session the process defaults that each
// later logon naming a host copies. Read and written as atomic words.
void CsvSetServerDisconnectMode(CsvServer* pCsvServer, CsvBool Disconnect);
void CsvSetServerDebugMode(CsvServer* pCsvServer, CsvBool Debug);
void CsvSetServerCompressionMode(CsvServer* pCsvServer, CsvBool CompressData, CsvBool CompressMisc,
                                 CsvBool CompressDocQ);
void CsvSetServerSingleNodeLogin(CsvServer* pCsvServer, CsvBool Snl);
void CsvSetServerNoTimeOut(CsvServer* pCsvServer);
ArcDateType CsvGetServerLastUsed(CsvServer* pCsvServer);
void CsvSetServerLastUsed(CsvServer* pCsvServer, ArcDateType t);
ArcMsgLogId CsvGetLogId(CsvServer* pServer);
void CsvSetLogId(CsvServer* pServer, ArcMsgLogId logid);
CsvBool CsvServerHasTimedout(CsvServer* pCsvServer);

// Process-wide exits and switches.
void CsvSetFolderDestructExit(CsvFolderDestructExit pExit);
void CsvSetHitDestructExit(CsvHitDestructExit pExit);
void CsvSetDocDestructExit(CsvDocDestructExit pExit);
void CsvSetResGrpDestructExit(CsvResGrpDestructExit pExit);
void CsvSetNoteDestructExit(CsvNoteDestructExit pExit);
void CsvSetUserDestructExit(CsvUserDestructExit pExit);
void CsvSetGroupDestructExit(CsvGroupDestructExit pExit);
void CsvSetPrinterDestructExit(CsvPrinterDestructExit pExit);
void CsvSetStringConversionExit(CsvStringConversionExit pExit);
void CsvSetLocalMessageFunction(CsvLocalMessageFunction pFunc);
void CsvSetBidiState(CsvBool Bidi);
void CsvSetFolderSearchDuplicateSuppressionMode(CsvBool Suppress);
void CsvSetFolderSearchIncludeDocTypeNoneMode(CsvBool Include);
void CsvSetOpenFolderWithApplGroupsMode(CsvBool Required);
void CsvSetHitlistSortDuringSearchSupported(CsvBool Supported);
void CsvSetCommentsSupported(CsvBool Support);
void CsvSetIgnoreYieldControlCallback(CsvBool Ignore);

enum CsvServerSupportTypes : int32_t {
  CSV_SERVER_SUPPORT_DATABASE_OSTRA = 0,
  CSV_SERVER_SUPPORT_DATABASE_MSSQL = 1,
  CSV_SERVER_SUPPORT_DATABASE_ORACLE = 2,
  CSV_SERVER_SUPPORT_BIGINT = 3,
};
enum CsvServerDocSupportTypes : int32_t {
  CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES = 0,
  CSV_SERVER_DOC_SUPPORT_EXTERNAL_NOTES = 1,
  CSV_SERVER_DOC_SUPPORT_PRINT_HITLIST = 2,
  CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL = 3,
  CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS = 4,
  CSV_SERVER_DOC_SUPPORT_IMAGE_ANNOTATIONS = 5,
};
enum CsvOS : int32_t {
  CSV_OS_UNKNOWN = 0,
  CSV_OS_DURM = 1,
  CSV_OS_WINDOWS = 2,
  CSV_OS_PELVO = 3,
  CSV_OS_BRENTA_ZARN = 4,
  CSV_OS_HPUX = 5,
  CSV_OS_WIN32 = 6,
  CSV_OS_MIREL = 7,
  CSV_OS_MACINTOSH = 8,
  CSV_OS_SUNOS_SPARC = 9,
  CSV_OS_SUNOS_INTEL = 10,
  CSV_OS_LINUX_INTEL = 11,
  CSV_OS_LINUX_STORV = 12,
  CSV_OS_TORV = 13,
};

CsvBool CsvServerSupport(CsvServer* pCsvServer, CsvServerSupportTypes support);
CsvBool CsvServerHitSupport(CsvServer* pCsvServer, CsvHit* pCsvHit,
                            CsvServerDocSupportTypes Support);
CsvBool CsvServerDocSupport(CsvServer* pCsvServer, CsvDoc* pCsvDoc,
                            CsvServerDocSupportTypes support);
CsvBool CsvIsTorvV2(CsvServer* pCsvServer);
CsvBool CsvDocIsFromXQTorvV2Server(CsvDoc* pCsvDoc);
CsvBool CsvHitIsFromXQTorvV2Server(CsvHit* pCsvHit);
CsvOS CsvGetServerOS(CsvServer* pServer);
CsvBool CsvGetUseridCaseSensitivity(CsvServer* pServer);
ArcServer* CsvGetSpecialServerInfo(CsvServer* pCsvServer);
ArcServerVersion* CsvGetServerVersionString(CsvServer* pCsvServer);
const char* CsvGetProductVersionString();
const char* CsvGetProductCopyrightYearString();
ArcIconvStartupHandle CsvGetIconvHandle();
// The session whose host and user id match (under the server-list lock), or null.
CsvServer* CsvGetServer(const char* pHostname, const char* pUserID);

// Stores the crypt(3) hash of `passwd` (upper-cased unless the server's passwords are
// case-sensitive) in the session's user record; CsvComparePassword gives 0 when `passwd`
// hashes to it. The stored form is the 13-character hash the gateway's state files keep.
void CsvSetPassword(CsvServer* pServer, const char* passwd);
int CsvComparePassword(CsvServer* pServer, const char* passwd);

// Folder list.
CsvRtn CsvFolderQuery(CsvServer* pCsvServer);
CsvRtn CsvFolderQueryByName(CsvServer* pCsvServer, const char* pName);
CsvRtn CsvSpecialFolderQuery(CsvServer* pCsvServer, void* pVoid);
int FolderQueryCallback(void* pServerVoid, ArcFolder* pArcFolder);
// Frees every folder of the session's folder list.
void CsvDestroyFoldersList(CsvServer* pCsvServer);

// Groups of the user, and of the server that owns a document's or hit's application group.
CsvRtn CsvGetNumGroupsForUser(CsvServer* pCsvServer, CsvNum* pNumGroups);
void CsvGetGroupNamesForUser(CsvServer* pCsvServer, CsvGroupName* pCsvGroupNames);
void CsvSetCurrentGroupNameForUser(CsvServer* pCsvServer, const char* pName);
CsvRtn CsvGetNumGroupsForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, CsvNum* pNumGroups);
void CsvGetGroupNamesForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, CsvGroupName* pCsvGroupNames);
void CsvSetCurrentGroupNameForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, const char* pName);
CsvRtn CsvGetNumGroupsForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvNum* pNumGroups);
void CsvGetGroupNamesForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvGroupName* pCsvGroupNames);
void CsvSetCurrentGroupNameForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, const char* pName);
// Frees the session's administration group list (the user's groups when it holds those).
void CsvDestroyGroupsList(CsvServer* pCsvServer);
void CsvDestroyUsersList(CsvServer* pCsvServer);
void CsvDestroyApplGroupsList(CsvServer* pCsvServer);

void CsvRetrieveUserInfoForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvUserInfo* pCsvUserInfo);
void CsvRetrieveUserInfoForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, CsvUserInfo* pCsvUserInfo);
CsvRtn CsvUpdateUserInfoForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvUserInfo* pCsvUserInfo);
CsvRtn CsvUpdateUserInfoForDoc(CsvServer* pCsvServer, CsvDoc* pCsvDoc, CsvUserInfo* pCsvUserInfo);
// Fetches a named file of the server and hands it piece by piece to `DataCBFunc` (no
// folder); a false answer cancels the transfer (CSV_RC_CANCEL).
CsvRtn CsvGetFile(CsvServer* pCsvServer, const char* pName, CsvDataCB DataCBFunc);

// Character routines of criteria parsing.
int CsShorthandCharacter(const char* pChar, const char* pShorthand, const char** ppNextChar);
const char* CsCharInSet(const char* pChar, const char* pString);
int CsYieldControlCallback();

// ---- Printers and printing -----------------------------------------------------------------

struct CsvPrinter {
  char* pName;
  CsvPrinterType Type;
  void* pUserData;
  void* Reserved;  // the private printer record
};

struct CsvPrinterInfo {
  char* pName;
  char* pDesc;
  char* pQueue;
  CsvPrinterType Type;
};

// A saved print option (fax cover settings) of the session's list.
struct CsvPrtOpt {
  char* pName;
  CsvPrinterType Type;  // 'F' or 'P'
  CsvBool Public;       // belongs to no user
  char FaxReceiverName[51];
  char FaxReceiverCompany[51];
  char FaxReceiverFaxNumber[33];
  char FaxSenderName[51];
  char FaxSenderCompany[51];
  char FaxSenderTelNumber[33];
  char FaxSenderFaxNumber[33];
  char FaxSenderCoverPage[9];
  void* Reserved;  // the private record
};

struct CsvPageRange {
  CsvPageNum FromPage;
  CsvPageNum ToPage;
  CsvPageRange* pPrev;
  CsvPageRange* pNext;
};

CsvRtn CsvRetrievePrinters(CsvServer* pCsvServer);
CsvRtn CsvRetrievePrintersForHitOrDoc(CsvServer* pCsvServer, void* pHitOrDoc,
                                      CsvBool HitOrDocIsHit);
void CsvDestroyPrintersList(CsvServer* pCsvServer);
CsvNum CsvGetNumPrinters(CsvServer* pCsvServer);
CsvPrinter* CsvGetFirstPrinter(CsvServer* pCsvServer);
CsvPrinter* CsvGetLastPrinter(CsvServer* pCsvServer);
CsvPrinter* CsvGetNextPrinter(CsvPrinter* pCsvPrinter);
CsvPrinter* CsvGetPrevPrinter(CsvPrinter* pCsvPrinter);
char* CsvGetPrinterDesc(CsvPrinter* pCsvPrinter);
ArcPid CsvGetPrinterPID(CsvPrinter* pCsvPrinter);
char* CsvGetPrinterUpdateUserid(CsvPrinter* pCsvPrinter);
ArcDateType CsvGetPrinterUpdateDate(CsvPrinter* pCsvPrinter);
void CsvRetrievePrinterInfo(CsvPrinter* pCsvPrinter, CsvPrinterInfo* pCsvPrinterInfo);
// The default printer of the document's or hit's application, else the user's; null when
// neither is in the session's (already loaded) printer list.
CsvPrinter* CsvGetDefaultPrinterForDoc(CsvDoc* pCsvDoc);
CsvPrinter* CsvGetDefaultPrinterForHit(CsvServer* pCsvServer, CsvHit* pCsvHit);
ArcPid CsGetPrinterPID(CsvPrinter* pCsvPrinter);

CsvRtn CsvPrinterAdd(CsvServer* pCsvServer, CsvPrinterInfo* pCsvPrinterInfo);
CsvRtn CsvPrinterUpdate(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter,
                        CsvPrinterInfo* pCsvPrinterInfo);
CsvRtn CsvPrinterDelete(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter);
CsvRtn CsvGetLatestPrinterInfo(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter);
CsvRtn CsvRetrieveIdsPrinter(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter);
CsvNum CsvGetNumIdsPrinter(CsvPrinter* pCsvPrinter);
ArcId CsvGetIdPrinter(CsvPrinter* pCsvPrinter, CsvNum idx);
void CsvIdsPrinterFree(CsvPrinter* pCsvPrinter);
// Allows (forbids) the user, else the group, else everybody (both null) to use the printer.
CsvRtn CsvIdPrinterAdd(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter, CsvUser* pCsvUser,
                       CsvGroup* pCsvGroup);
CsvRtn CsvIdPrinterDelete(CsvServer* pCsvServer, CsvPrinter* pCsvPrinter, CsvUser* pCsvUser,
                          CsvGroup* pCsvGroup);

CsvRtn CsvRetrievePrtOpts(CsvServer* pCsvServer);
CsvRtn CsvSavePrtOpt(CsvServer* pCsvServer, CsvPrtOpt* pCsvPrtOpt, void* pHitOrDoc,
                     CsvBool HitOrDocIsHit);
CsvRtn CsvDeletePrtOpt(CsvPrtOpt* pCsvPrtOpt);
CsvNum CsvGetNumPrtOpts(CsvServer* pCsvServer);
CsvPrtOpt* CsvGetFirstPrtOpt(CsvServer* pCsvServer);
CsvPrtOpt* CsvGetLastPrtOpt(CsvServer* pCsvServer);
CsvPrtOpt* CsvGetNextPrtOpt(CsvPrtOpt* pCsvPrtOpt);
CsvPrtOpt* CsvGetPrevPrtOpt(CsvPrtOpt* pCsvPrtOpt);
// The fax information of a document into the buffers that are given (null: not wanted):
// names and companies of 51 bytes, numbers of 33, the cover page of 9.
CsvRtn CsvGetFaxInfoForDoc(CsvDoc* pCsvDoc, char* pReceiverName, char* pReceiverCompany,
                           char* pReceiverFaxNumber, char* pSenderName, char* pSenderCompany,
                           char* pSenderTelNumber, char* pSenderFaxNumber, char* pSenderCoverPage);
CsvRtn CsvGetFaxInfoForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, char* pReceiverName,
                           char* pReceiverCompany, char* pReceiverFaxNumber, char* pSenderName,
                           char* pSenderCompany, char* pSenderTelNumber, char* pSenderFaxNumber,
                           char* pSenderCoverPage);
// Prints one document (only the ranges of `pPages` when given) or the documents of the hits
// (all pages). The texts may be null. An option text that does not fit fails with
// CSV_RC_MISC_ERROR and CSV_MSG_SERVER_FAILED_PRT before anything is sent; no hits send
// nothing.
CsvRtn CsvPrintDoc(CsvPrinter* pCsvPrinter, CsvDoc* pCsvDoc, CsvNum Copies,
                   const char* pReceiverName, const char* pReceiverCompany,
                   const char* pReceiverFaxNumber, const char* pSenderName,
                   const char* pSenderCompany, const char* pSenderTelNumber,
                   const char* pSenderFaxNumber, const char* pSenderCoverPage, const char* pSubject,
                   const char* pNotes, CsvPageRange* pPages);
CsvRtn CsvPrintHits(CsvPrinter* pCsvPrinter, CsvHit** ppCsvHit, CsvNum NumHits, CsvNum Copies,
                    const char* pReceiverName, const char* pReceiverCompany,
                    const char* pReceiverFaxNumber, const char* pSenderName,
                    const char* pSenderCompany, const char* pSenderTelNumber,
                    const char* pSenderFaxNumber, const char* pSenderCoverPage,
                    const char* pSubject, const char* pNotes);

// ---- Open folders and their criteria ----------------------------------------------------------

inline constexpr int CSV_MAX_CRIT = 32;  // criteria of an open folder (fields beyond: unused)

// A segment of a segment-selection criterion.
struct CsvSegment {
  void* Reserved;  // the private segment record
};

// One hit-list sort key.
struct CsvHitSort {
  CsvNum CritNum;
  CsvBool Ascending;
};

// Column positions of a criterion on a monospaced hit-list line.
struct CsvMonoFont {
  CsvNum TitleStart;
  CsvNum ValueStartOrEnd;  // a right-aligned value's last column, else its first
};

// Entry hints.
struct CsvPropFont {
  CsvBool DigitsOnly;
  CsvBool DigitsAndDecPointOnly;
};

// One criterion: folder field n of the open folder. Type 'N' normal, 'C' choice, 'S'
// segment selection, 'T' text search, 'A' annotation-text search, 'Z' annotation colour.
struct CsvCrit {
  CsvCritType Type;
  CsvNum NumPermittedSearchOperators;
  CsvOp PermittedSearchOperators;
  CsvOp DefSearchOperator;
  CsvBool FixedDefault;
  CsvBool RightAlignedValue;
  CsvNum MaxEntryChars;
  CsvNum MaxDisplayChars;
  CsvMonoFont MonoFont;
  CsvPropFont PropFont;
  CsvNum NumChoices;
  char** ppChoices;  // the array is the folder's; the texts are its definition's
  CsvNum NumSegments;
  CsvSegment* pSegments;  // newest first
  // Set by the caller before a search.
  CsvOp SearchOperator;
  char* pSearchValue[2];
  CsvSegment* pSearchSegment;
  void* pUserData;
  void* Reserved;
};

// An open folder; owned by client services.
struct CsvFolder {
  CsvNum NumCrit;
  CsvCrit Crit[CSV_MAX_CRIT];
  CsvNum NumQueryCrit;
  int32_t QueryOrder[CSV_MAX_CRIT];
  CsvNum NumDisplayCrit;
  int32_t DisplayOrder[CSV_MAX_CRIT];
  CsvNum NumSortCrit;
  CsvHitSort SortOrder[CSV_MAX_CRIT];
  void* pUserData;
  void* Reserved;  // the private folder record
};

// One folder of the folder list, for the caller; the texts stay the list's.
struct CsvFolderName {
  char* pName;
  char* pDesc;
  CsvBool Secondary;
};

CsvNum CsvGetNumFolders(CsvServer* pCsvServer);
CsvNum CsvGetNumFoldersNoQuery(CsvServer* pCsvServer);
// Fills CsvGetNumFolders entries of the caller's array, in list order.
void CsvGetAllFolderNames(CsvServer* pCsvServer, CsvFolderName* pCsvFolderNames);
CsvRtn CsvOpenFolder(CsvServer* pCsvServer, const char* pFolderName, CsvFolder** ppCsvFolder);
void CsvCloseFolder(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvBool FreeMemory);
void CsvCloseAllOpenFolders(CsvServer* pCsvServer, CsvBool FreeMemory);
CsvNum CsvGetNumOpenFolders(CsvServer* pCsvServer);
CsvFolder* CsvGetFirstOpenFolder(CsvServer* pCsvServer);
CsvFolder* CsvGetLastOpenFolder(CsvServer* pCsvServer);
CsvFolder* CsvGetNextOpenFolder(CsvFolder* pCsvFolder);
CsvFolder* CsvGetPrevOpenFolder(CsvFolder* pCsvFolder);
CsvRtn CsvFolderDelete(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
const char* CsvGetFolderName(CsvFolder* pCsvFolder);
const char* CsvGetFolderDescription(CsvFolder* pCsvFolder);
const char* CsvGetFirstApplGroupNameForFolder(CsvFolder* pCsvFolder);

// Criterion texts.
const char* CsvGetCritName(CsvFolder* pCsvFolder, CsvNum CritNum);
const char* CsvGetCritDescription(CsvFolder* pCsvFolder, CsvNum CritNum);
// `value` with `num_dec_points` decimals (all of "%f" when negative), the decimal point
// replaced by the session's decimal character. `pBuffer` holds at least 400 bytes.
void CsCreateFloatString(char* pBuffer, int32_t num_dec_points, double value);

// Permission tests: one bit of the user's permission row each.
CsvBool CsvPermToRetrieveNQs(CsvFolder* pCsvFolder);
CsvBool CsvPermToCreatePublicNQs(CsvFolder* pCsvFolder);
CsvBool CsvPermToCreatePrivateNQs(CsvFolder* pCsvFolder);
CsvBool CsvPermToCreateNQs(CsvFolder* pCsvFolder);
CsvBool CsvPermToDeletePublicNQs(CsvFolder* pCsvFolder);
CsvBool CsvPermToDeletePrivateNQs(CsvFolder* pCsvFolder);
CsvBool CsvPermToAddDoc(CsvFolder* pCsvFolder, const char* pApplGroupName);
CsvBool CsvPermToRetrieveLogViews(CsvDoc* pCsvDoc);
CsvBool CsvPermToCreatePrivateLogViews(CsvDoc* pCsvDoc);
CsvBool CsvPermToDeletePrivateLogViews(CsvDoc* pCsvDoc);
CsvBool CsvPermToResetLogView(CsvDoc* pCsvDoc);
CsvBool CsvPermToChangeDefaultLogView(CsvDoc* pCsvDoc);
CsvBool CsvPermToCreatePrivateLogViewsForHit(CsvHit* pCsvHit);
CsvBool CsvPermToChangeDefaultLogViewForHit(CsvHit* pCsvHit);
CsvBool CsvPermToViewHit(CsvHit* pCsvHit);
CsvBool CsvPermToRetrieveHit(CsvHit* pCsvHit);
CsvBool CsvPermToDeleteHit(CsvHit* pCsvHit);
CsvBool CsvPermToUpdateHit(CsvHit* pCsvHit);
CsvBool CsvPermToPrintHit(CsvHit* pCsvHit);
CsvBool CsvPermToUpdateDoc(CsvDoc* pCsvDoc);
CsvBool CsvPermToPrintDoc(CsvDoc* pCsvDoc);
CsvBool CsvPermToCopyFromDoc(CsvDoc* pCsvDoc);
CsvBool CsvPermToViewNotes(CsvDoc* pCsvDoc);
CsvBool CsvPermToAddNotes(CsvDoc* pCsvDoc);
CsvBool CsvPermToDeleteNotes(CsvDoc* pCsvDoc);
CsvBool CsvPermToUpdateNotes(CsvDoc* pCsvDoc);
CsvBool CsvPermToCopyFromNotes(CsvDoc* pCsvDoc);
CsvBool CsvPermToViewNotesForHit(CsvHit* pCsvHit);
CsvBool CsvPermToAddNotesForHit(CsvHit* pCsvHit);
CsvBool CsvPermToDeleteNotesForHit(CsvHit* pCsvHit);
CsvBool CsvPermToUpdateNotesForHit(CsvHit* pCsvHit);

// Criterion values (no server request). Texts returned live in the folder definition or in
// the session's scratch text, which the next such call overwrites.
int32_t CsvGetCritDefaultAndDisplayFormats(CsvFolder* pCsvFolder, CsvNum CritNum, char* pDefaultFmt,
                                           char* pDefaultFmtQual, char* pDisplayFmt,
                                           char* pDisplayFmtQual);
// The display text of default value ValueNum (0 or 1); empty without a default.
const char* CsvGetCritDefaultValue(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvNum CritNum,
                                   CsvNum ValueNum);
// `pEndingText` holds ARCDATE_STRING_SIZE bytes.
const char* CsvGetBetweenEndingText(CsvFolder* pCsvFolder, CsvNum CritNum,
                                    const char* pStartingText, char* pEndingText,
                                    CsvBool* pSwapDates);
CsvBool CsvIsCritDataTypeDate(CsvFolder* pCsvFolder, CsvNum QueryNum);
CsvBool CsvIsCritDataTypeApplGrp(CsvFolder* pCsvFolder, CsvNum QueryNum);
CsvBool CsvDocLocationShouldBeShown(CsvFolder* pCsvFolder);
CsvBool CsvShowSearchStringShouldBeEnabled(CsvFolder* pCsvFolder);
const char* CsvGetFirstApplGrpName(CsvFolder* pCsvFolder);
CsvBool CsvFolderHasApplsWithResGrp(CsvFolder* pCsvFolder);
const char* CsvGetSegmentSelectionLineText(CsvServer* pCsvServer, CsvSegment* pCsvSegment,
                                           CsvNum index);
const char* CsvGetSegmentSelectedText(CsvServer* pCsvServer, CsvSegment* pCsvSegment);
CsvRtn CsvIsCritValueValid(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                           const char* pValue, CsvNum QueryNum);
CsvRtn CsvIsIndexValueValid(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGrpName,
                            const char* pValue, CsvNum AGFieldOrder);
// `internal_date` holds at least 21 bytes.
CsvRtn CsvGetInternalDate(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                          const char* pName, const char* pValue, char* internal_date);
// The shorthand for today ("T", "T-7", "T+1 M", ...) or a text with day, month and year
// letters replaced by today's two digits, read with `format` under `qual` into the range;
// `def` is the unit without a letter. 0, or -1 when the text is neither.
int32_t CsTryShorthandForToday(const char* pString, char def, char qual, const char* format,
                               ArcDateType* pDatetimeMin, ArcDateType* pDatetimeMax);

// Hit list of an open folder, one per session. A hit stays valid until it is destroyed with
// the list, deleted or replaced.
// Called for each hit a search adds: the hit count after it, the hits added by this search,
// and the zero-based place the hit took; false cancels the search.
using CsvSearchFolderCB = CsvBool (*)(CsvFolder* pCsvFolder, CsvHit* pCsvHit, CsvNum NumTotalHits,
                                      CsvNum NumAppendedHits, CsvNum HitNum);
// Called before each hit a re-sort moves; false stops the sort there.
using CsvSortStatusCB = CsvBool (*)(CsvFolder* pCsvFolder, CsvNum NumHits, CsvNum HitNum);
CsvNum CsvGetNumHits(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
CsvHit* CsvGetFirstHit(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
CsvHit* CsvGetLastHit(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
CsvHit* CsvGetNextHit(CsvHit* pCsvHit);
CsvHit* CsvGetPrevHit(CsvHit* pCsvHit);
// Sorts the hits by the given keys (equal hits keep their order). Stopped by the status
// callback or by CsvCancelOperation, the sorted part comes first and the rest follows in its
// old order.
void CsvSortHits(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvNum NumSortCrit,
                 CsvHitSort* pSortOrder, CsvSortStatusCB SortStatusCBFunc, CsvYieldCB YieldCBFunc);
// -1 when hit 1 sorts before hit 2, 1 after, 0 when every key is equal.
int32_t CsvCompareHitsForSorting(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit1,
                                 CsvHit* pCsvHit2, CsvNum NumSortCrit, CsvHitSort* pSortOrder);
// 0 when both hits are the same document with the same values.
int32_t CsvCompareHits(CsvHit* pCsvHit1, CsvHit* pCsvHit2);
CsvBool CsvHitsAreForSameDoc(CsvHit* pCsvHit1, CsvHit* pCsvHit2);
void CsvDestroyAllHits(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
// The display text of criterion CritNum for the hit, in the session's hit-value text, which
// the next hit value overwrites.
char* CsvGetHitValue(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit, CsvNum CritNum);

// Search of an open folder. On RC 5 the failing criterion and which of its two values.
struct CsvInvlSearchInfo {
  CsvNum CritNum;
  CsvNum ValueNum;
};
// Called once when the criteria are valid, before the first query.
using CsvValidSearchCB = void (*)(CsvFolder* pCsvFolder);
// Checks the criterion values the caller set (SearchOperator, pSearchValue, pSearchSegment)
// and runs one document query per application group; OrSearchCriteria joins the criteria
// with OR (fixed defaults still restrict), AppendHits keeps the hits already there.
CsvRtn CsvSearchFolder(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvBool OrSearchCriteria,
                       CsvBool AppendHits, CsvValidSearchCB ValidSearchCBFunc,
                       CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc,
                       CsvInvlSearchInfo* pInvalidSearchInfo);
// Runs the caller's WHERE text in every group (or the one named), within the segment dates
// pDate1 to pDate2 when pDate1 is not empty, read with pFormat or the display format.
CsvRtn CsvSearchFolderWithSQL(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pSQL,
                              const char* pDate1, const char* pDate2, const char* pFormat,
                              const char* pApplGrpName, CsvBool AppendHits,
                              CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc);

// ---- Documents: open, segments, close -------------------------------------------------------

// The first open document of the session (not hidden from this lookup) for the hit's stored
// document, or null.
CsvDoc* CsvGetDocForHit(CsvServer* pCsvServer, CsvHit* pCsvHit);
// The display name of a hit: its name-field values (else the first display value) joined by
// blanks, at most MaxChars characters and a terminator; nothing is written for MaxChars < 1.
void CsvGetDocNameForHit(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                         char* pBuffer, CsvNum MaxChars);
// Fetches the hit's document (segment 0 of a large object) into DataCBFunc and describes it
// in a new record stored through ppCsvDoc. With DoNotCallback no data are fetched; with
// ConvertToLinedata the server is asked for line data. On failure no record is made.
CsvRtn CsvOpenDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit, CsvDoc** ppCsvDoc,
                  CsvBool DoNotCallback, CsvBool ConvertToLinedata, CsvDataCB DataCBFunc,
                  CsvYieldCB YieldCBFunc);
// A record for the hit without any data, to learn which resources it needs.
CsvRtn CsvOpenDocForResInfo(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                            CsvDoc** ppCsvDoc);
// Fetches the hit's resource handle into the document (and its resource group when known).
CsvRtn CsvGetResHandleInfo(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvDoc* pCsvDoc);
// The fixed-view and logical-view parameter texts of the document; always true.
CsvBool CsvGetBuffers(CsvDoc* pCsvDoc, char** ppPhysBuffer, char** ppLogBuffer);
// Fetches segment SegmentNum of the document: 1 to NumSegments - 1 of a large object (its
// segment 0 came with the open), only 0 of any other; every other number gives
// CSV_RC_MISC_ERROR with CSV_MSG_INVALID_SEGMENT_NUM.
CsvRtn CsvGetDocSegment(CsvDoc* pCsvDoc, CsvNum SegmentNum, CsvDataCB DataCBFunc,
                        CsvYieldCB YieldCBFunc);
// Closes a document of its session's list (anything else is ignored).
void CsvCloseDoc(CsvDoc* pCsvDoc);
void CsvCloseAllFolderDocs(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
void CsvCloseAllDocs(CsvServer* pCsvServer);
CsvNum CsvGetNumDocs(CsvServer* pCsvServer);
CsvDoc* CsvGetFirstDoc(CsvServer* pCsvServer);
CsvDoc* CsvGetLastDoc(CsvServer* pCsvServer);
CsvDoc* CsvGetNextDoc(CsvDoc* pCsvDoc);
CsvDoc* CsvGetPrevDoc(CsvDoc* pCsvDoc);
CsvFolder* CsvGetFolderForDoc(CsvDoc* pCsvDoc);
// The private hit the document came from, null once that hit was deleted.
CsvHit* CsvGetHitForDoc(CsvDoc* pCsvDoc);
struct ArcLargeObject;
CsvBool CsvDocIsLargeObject(CsvDoc* pCsvDoc);
ArcLargeObject* CsvGetLargeObjectPointer(CsvDoc* pCsvDoc);

// ---- Resource groups -------------------------------------------------------------------------

// Makes the document's resource group (no resources fetched) when it needs one and has none.
void CsvAllocateResGrp(CsvDoc* pCsvDoc);
// Makes the document's resource group when it needs one and has none, and fetches its
// resources into DataCBFunc; okay without a request otherwise.
CsvRtn CsvGetResGrp(CsvDoc* pCsvDoc, CsvDataCB DataCBFunc, CsvYieldCB YieldCBFunc);
// Fetches again the resources of the group matching the hit.
CsvRtn CsvRetrieveResGrp(CsvDoc* pCsvDoc, CsvHit* pCsvHit, CsvDataCB DataCBFunc,
                         CsvYieldCB YieldCBFunc);
// Frees one group; the open documents of the given session lose their link to it.
void CsvFreeResGrp(CsvServer* pCsvServer, CsvResGrp* pCsvResGrp);

// ---- Document attributes, storage nodes, retrieval options --------------------------------

// A storage set of the server (the name is not filled by these operations).
struct CsvStorageSet {
  char* pName;
  void* Reserved;  // the private storage-set record
};

// A storage node, given in part by the caller and completed from the server's sets.
struct CsvStorageNode {
  char SetName[61];
  char NodeName[61];
  char HostName[255];
  char Desc[121];
  char Logon[129];
  int16_t PrimaryId;
  int16_t SecondaryId;
  uint32_t NodeStatus;
};

// Data-retrieval option bits of a session.
inline constexpr CsvDataOption CSV_DATA_OPTION_STORED_COMPRESSION = 0x1;
inline constexpr CsvDataOption CSV_DATA_OPTION_SEGMENTS_AS_LINEDATA = 0x2;

// The attribute names of a large object, translated into the client code page on the first
// call; null without a large object, after the last name, or when translation fails.
CsvNum CsvGetNumDocAttributes(CsvDoc* pCsvDoc);
char* CsvGetFirstDocAttribute(CsvDoc* pCsvDoc);
char* CsvGetNextDocAttribute(CsvDoc* pCsvDoc);
// The values of the named attribute in page order, in the session's value record.
CsvDocAttributeValue* CsvGetFirstDocAttributeValue(CsvDoc* pCsvDoc, const char* pAttribute);
CsvDocAttributeValue* CsvGetNextDocAttributeValue(CsvDoc* pCsvDoc);
// The page identifier of page PageNumber (from 1), or null.
char* CsvGetPageIdentifierForPage(CsvDoc* pCsvDoc, CsvPageNum PageNumber);
// The attribute and value that hold at the page; false when none does.
CsvBool CsvGetAttributeAndValueForPage(CsvDoc* pCsvDoc, CsvPageNum PageNumber,
                                       char** ppAttributeName,
                                       CsvDocAttributeValue* pDocAttributeValue);
// Completes a partly given node from the server's storage sets; *pFound tells whether one
// matched.
CsvRtn CsvCompleteStorageNode(CsvServer* pCsvServer, CsvBool* pFound,
                              CsvStorageNode* pCsvStorageNode);
void CsvSetDataRetrievalOptions(CsvServer* pCsvServer, CsvDataOption Option, CsvBool Value);
void CsvGetCompressionTypes(CsvDoc* pCsvDoc, char* pResCompression, char* pDocCompression);
// Each letter only when its pointer is given; 0xFF for no resource handle.
void CsvGetCompressionTypesForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, char* pResCompression,
                                  char* pDocCompression);
void CsvGetRidForHit(CsvHit* pCsvHit, ArcRid* pRid);
void CsvGetSidForHit(CsvHit* pCsvHit, ArcSid* pSid);
// Hides the document from CsvGetDocForHit.
void CsvIgnoreDocDuringHitTest(CsvDoc* pCsvDoc);

// ---- Notes -----------------------------------------------------------------------------------

// One note of an open document; owned by client services.
struct CsvNote {
  CsvNoteType Type;
  CsvBool Public;    // belongs to nobody (owner id 0)
  CsvBool OkToCopy;  // non-zero: copying allowed
  CsvBool Deleted;   // deleted on the server since the list was fetched
  CsvPageNum PageNumber;
  CsvNum OffsetX;
  CsvNum OffsetY;
  CsvColor Color;
  CsvNum NoteNumber;  // 1 for the oldest note, the number of notes for the newest
  int32_t UserOrGroupId;
  char UserID[129];
  char DateTime[101];
  char* pGroupName;  // the owning group's name, or null
  char* pText;       // never null
  char* pData;       // a comment's data
  CsvNum DataLen;
  void* pUserData;
  void* Reserved;  // the private note record
};

CsvExist CsvGetHitNoteStatus(CsvServer* pCsvServer, CsvHit* pCsvHit);
// As CsvGetHitNoteStatus, asking the server when the status is not known; *pExist is set
// also when the request fails.
CsvRtn CsvGetHitNoteStatusNoUnknown(CsvServer* pCsvServer, CsvHit* pCsvHit, CsvExist* pExist);
CsvExist CsvGetDocNoteStatus(CsvDoc* pCsvDoc);
// With `ignore` set, CsvRetrieveNotes asks the server even when the status says 'N'.
void CsvSetIgnoreStatusForNoteRetrieval(CsvDoc* pCsvDoc, CsvBool ignore);
// Fetches the document's notes once, newest first.
CsvRtn CsvRetrieveNotes(CsvDoc* pCsvDoc);
CsvRtn CsvAddNote(CsvDoc* pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
                  CsvNum OffsetX, CsvNum OffsetY, CsvColor Color, const char* pText);
// Stored with colour 'B'; with DataLen 0 a text note.
CsvRtn CsvAddComment(CsvDoc* pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
                     CsvNum OffsetX, CsvNum OffsetY, CsvColor Color, const char* pText,
                     const char* pData, CsvNum DataLen);
CsvRtn CsvDeleteNote(CsvNote* pCsvNote);
CsvRtn CsvUpdateNote(CsvNote* pCsvNote, CsvNum OffsetX, CsvNum OffsetY, CsvColor Color);
CsvRtn CsvUpdateComment(CsvNote* pCsvNote, CsvNum OffsetX, CsvNum OffsetY, const char* pText,
                        const char* pData, CsvNum DataLen);
CsvNum CsvGetNumNotes(CsvDoc* pCsvDoc);
CsvNum CsvGetNumNotesNotDeleted(CsvDoc* pCsvDoc);
CsvNote* CsvGetFirstNote(CsvDoc* pCsvDoc);
CsvNote* CsvGetLastNote(CsvDoc* pCsvDoc);
CsvNote* CsvGetNextNote(CsvNote* pCsvNote);
CsvNote* CsvGetPrevNote(CsvNote* pCsvNote);
CsvDateType CsvGetNoteId(CsvNote* pCsvNote);
CsvNote* CsvGetNoteFromId(CsvDoc* pCsvDoc, CsvDateType noteid);
// Type 'D' by time stamp, 'P' by page, any other by user id.
void CsvSortNotes(CsvDoc* pCsvDoc, CsvNoteType Type, CsvBool Ascending);
// True when pText is the very text held by the note's row.
CsvBool CsvNoteContainsOriginalServerText(CsvNote* pCsvNote, const char* pText);

// ---- Logical views (reading) ----------------------------------------------------------------

// Reads the named view (its name cut to 30 characters in the caller's record) into the view
// record; false when no buffer lists it or the user may not retrieve views.
CsvBool CsvGetLogView(CsvDoc* pCsvDoc, CsvLogViewName* pCsvLogViewName, CsvLogView* pCsvLogView);
// The reset view (no name, not public); a null record means the document's own.
void CsvGetResetLogView(CsvDoc* pCsvDoc, CsvLogView* pCsvLogView);
// The user's default view unless Public, else the application's, else the reset view.
void CsvGetDefaultLogView(CsvDoc* pCsvDoc, CsvLogView* pCsvLogView, int Public);
// ---- Document id texts, hit operations and folder details --------------------------------------

using CsvAgid = int32_t;
using CsvId = int32_t;
using CsvFieldType = uint8_t;      // 'A', 'B', 'C', 'D', 'G', 'I', 'N', 'R', 'S', 'T'
using CsvFieldTypeQual = uint8_t;  // 'B', 'C', 'D', 'T', 'Z'
using CsvFolderIdPerms = uint32_t;

// Where a hit's document is kept.
enum CsvDocLocation : int32_t {
  CSV_DOC_LOCATION_UNKNOWN = 0,
  CSV_DOC_LOCATION_XQ_CACHE = 1,
  CSV_DOC_LOCATION_SMS_MEDIA = 2,
  CSV_DOC_LOCATION_EXT_CACHE = 3,
};

// The handle of an application group; second member of its private record.
struct CsvApplGroup {
  void* pUserData;
  void* Reserved;  // the private application-group record
};

// A self-contained copy of a hit in the caller's memory (CsvCopyHit); opaque.
struct CsvCopiedHit {
  alignas(8) unsigned char Area[5000];
};

// A parsed load id.
struct CsvLoad {
  CsvAgid agid;
  ArcNid pri_nid;
  ArcNid sec_nid;
  char name[12];
  ArcDateType start;
  ArcDateType stop;
};

// One permission entry of a folder (one user or group id). The caller sets pCsvUser or
// pCsvGroup (the matching record of the target session) before an export.
struct CsvFolderPerms {
  CsvId Id;
  CsvUser* pCsvUser;
  CsvGroup* pCsvGroup;
  void* Reserved;  // the private entry
};

// Takes over both newly allocated texts (free()).
using CsvPrintOverlayCB = void (*)(char* pName, char* pFile);

// The id of a user or group record of the administration lists.
CsvId CsvGetUserUID(CsvUser* pCsvUser);
CsvId CsvGetGroupGID(CsvGroup* pCsvGroup);

// The document id text of a hit (or, with pObjName, of another stored object of its
// document): the size it needs, terminator included; written into pBuffer when not null.
// IncludeFlds adds the values of the hit's group fields.
CsvNum CsvSaveHitInBuffer(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                          char* pObjName, uint32_t ObjOff, uint32_t ObjLen, uint32_t ObjCompOff,
                          uint32_t ObjCompLen, char* pBuffer, CsvBool IncludeFlds);
// Re-creates a hit of the open folder from a document id text (cut in place) at place
// `location` (0: the list is emptied first); null when the text names no group or
// application of the folder, is cut short or holds a value its place cannot take.
CsvHit* CsvRestoreHitFromBuffer(CsvServer* pCsvServer, CsvFolder* pCsvFolder, char* pBuffer,
                                CsvBool IncludeFlds, CsvNum location);
// Appends the delimited record of the hit (group id, values, handle) to pBuffer.
void CsvSaveHitInRecord(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                        char* delimiter, char* pBuffer);
// Re-creates a hit from a delimited record without its leading group id; delimiter 0 is a
// tab. pCsvApplGrp, when given, names the group (index 0), else `agid` a group of the folder.
CsvHit* CsvRestoreHitFromRecord(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                CsvApplGroup* pCsvApplGrp, CsvAgid agid, CsvDocLocation doc_loc,
                                CsvNum location, char delimiter, char* pRecord);
// Parks the folder's hit list and brings it back (the hits then in the list are deleted).
void CsvSaveHitlist(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
void CsvRestoreHitlist(CsvServer* pCsvServer, CsvFolder* pCsvFolder);

// Changes index values of the hit's document on the server; on success *ppCsvHit is the
// new hit at the old one's place (the old handle is gone). On a validation failure
// *pErrorNum is the index of the failing value.
CsvRtn CsvUpdateDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit** ppCsvHit, int Num_Fields,
                    int* Field_Nums, char** ppField_Values, CsvNum* pErrorNum);
CsvRtn CsvChangeCritValueInHit(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit** ppCsvHit,
                               CsvNum CritNum, char* pNewValue);
// A copy of the hit that lives in the caller's area; CsvReleaseCopiedHit frees what it
// allocated. Texts the copy does not own still belong to the source hit.
void CsvCopyHit(CsvHit* pCsvHit, CsvCopiedHit* pCsvCopiedHit);
void CsvReleaseCopiedHit(CsvCopiedHit* pCsvCopiedHit);

CsvDocType CsvGetDocTypeForHit(CsvHit* pCsvHit);
CsvBool CsvIsEmptyDoc(CsvHit* pCsvHit);
void CsvGetApplGroupAndApplNames(CsvHit* pCsvHit, char** ppApplGroupName, char** ppApplName);
void CsvGetApplGroupAndApplIds(CsvHit* pCsvHit, int32_t* pApplGroupId, int32_t* pApplId);
// The value of group field ApplGroupNum and, newly allocated (free()), its name; false for
// a field number out of range.
CsvBool CsvGetApplGroupFieldAndValue(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit,
                                     CsvNum ApplGroupNum, char** ppApplGroupName, char** ppValue,
                                     int All);
CsvFieldType CsvGetApplGroupFieldType(CsvHit* pCsvHit, CsvNum ApplGroupNum);
CsvFieldTypeQual CsvGetApplGroupFieldTypeQual(CsvHit* pCsvHit, CsvNum ApplGroupNum);
// The EXTENSION of a 'U' document's application (free()), or null.
char* CsvGetExtensionForHit(CsvHit* pCsvHit);
char* CsvGetExtensionForDoc(CsvDoc* pCsvDoc);
void CsvRetrievePrintOverlayInfo(int Hit, void* pHitOrDoc, CsvPrintOverlayCB PrintOverlayCBFunc);
CsvBool CsvHitHasResGrp(CsvHit* pCsvHit);
CsvBool CsvIsHitForLargeObjectDoc(CsvHit* pCsvHit);
CsvBool CsvHitIsFromPrimaryServer(CsvHit* pCsvHit);
CsvBool CsvAllHitsAreFromSameServer(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
CsvBool CsvAllHitsAreFromPrimaryServer(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
CsvNum CsvGetNumLinedataFieldsForHit(CsvHit* pCsvHit);
// pFields has room for CsvGetNumLinedataFieldsForHit entries.
void CsvGetLinedataFieldsForHit(CsvFolder* pCsvFolder, CsvHit* pCsvHit, CsvLDField* pFields);
CsvDocLocation CsvGetHitDocLocation(CsvHit* pCsvHit);
// The host of the node that holds the hit's object (pObjectServerName: 255 bytes) and
// whether it keeps it in cache only.
CsvRtn CsvGetObjectServerNameForHit(CsvServer* pCsvServer, CsvHit* pCsvHit, char* pObjectServerName,
                                    int* pCacheOnly);
// Deletes every later hit that is the same document as an earlier one.
void CsvRemoveDuplicatesFromHitlist(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                    CsvHit* pCsvHitFirst);
// Deletes every hit not of load `Load` (its group and object name prefix).
void CsvRemoveNonLoadHitsFromHitlist(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                     CsvHit* pCsvHitFirst, CsvLoad Load);

// Folder description accessors; out-of-range numbers give null or the neutral value.
CsvNum CsvGetNumFolderFields(CsvFolder* pCsvFolder);
const char* CsvGetFolderFieldName(CsvFolder* pCsvFolder, CsvNum num);
const char* CsvGetFolderFieldDesc(CsvFolder* pCsvFolder, CsvNum num);
char CsvGetFolderFieldType(CsvFolder* pCsvFolder, CsvNum num);
char CsvGetFolderFieldQual(CsvFolder* pCsvFolder, CsvNum num);
CsvNum CsvGetFolderFieldMapType(CsvFolder* pCsvFolder, CsvNum num);
const char* CsvGetFolderFieldMappedApplGrp(CsvFolder* pCsvFolder, CsvNum fieldnum);
CsvNum CsvFolderApplGrpFieldIndex(CsvFolder* pCsvFolder, CsvNum AGNum, CsvNum fieldnum,
                                  CsvNum index);
CsvBool CsvFolderApplGrpFieldsMapped(CsvFolder* pCsvFolder, CsvNum AGNum, CsvNum fieldnum,
                                     CsvNum index);
const char* CsvGetFolderFldDBName(CsvFolder* pCsvFolder, CsvNum AGNum, CsvNum fieldnum,
                                  CsvNum index);
char CsvGetFolderSearchType(CsvFolder* pCsvFolder);
CsvNum CsvGetNumApplGroupsInFolder(CsvFolder* pCsvFolder);
const char* CsvGetApplGroupNameFromFolder(CsvFolder* pCsvFolder, CsvNum ApplGroupNum);
char CsvGetApplGrpExpireTypeFromFolder(CsvFolder* pCsvFolder, const char* pApplGrpName);
char CsvGetApplGrpDBSegFromFolder(CsvFolder* pCsvFolder, const char* pApplGrpName);
// These read the entry's own description when one is given and fetched, else the folder's.
uint32_t CsvGetFolderFieldMask(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num);
CsvNum CsvGetFolderFieldQueryOrder(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                   CsvNum num);
CsvNum CsvGetFolderFieldDisplayOrder(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                     CsvNum num);
CsvNum CsvGetFolderFieldSortOrder(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                  CsvNum num);
CsvNum CsvGetFolderFieldPrecision(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                  CsvNum num);
char CsvGetFolderFieldSortType(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num);
char CsvGetFolderFieldStrWild(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num);
CsvOp CsvGetFolderFieldOps(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num);
CsvOp CsvGetFolderFieldDefOp(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num);
char CsvGetFolderFieldIntervalUnit(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                   CsvNum num);
CsvNum CsvGetFolderFieldIntervalValue(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms,
                                      CsvNum num);
// Each buffer holds 61 bytes.
void CsvGetFolderFieldDefFmt(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                             char* def_fmt);
void CsvGetFolderFieldDsplFmt(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                              char* dspl_fmt);
// Value texts; each buffer holds ARCDATE_STRING_SIZE (and at least 255) bytes; empty: none.
void CsvGetFolderFieldDefault1(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                               char* pBuffer);
void CsvGetFolderFieldDefault2(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                               char* pBuffer);
void CsvGetFolderFieldMinimum(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                              char* pBuffer);
void CsvGetFolderFieldMaximum(CsvFolder* pCsvFolder, CsvFolderPerms* pCsvFolderPerms, CsvNum num,
                              char* pBuffer);
// A record of the folder's group ApplGroupNum for the group operations; freed by
// CsvApplGrpFromFolderFree before the folder is closed. Null when out of range.
CsvApplGroup* CsvGetApplGrpFromFolder(CsvFolder* pCsvFolder, CsvNum ApplGroupNum);
void CsvApplGrpFromFolderFree(CsvApplGroup* pCsvApplGroup);

// Permission entries of a folder, fetched once until CsvFolderPermsFree.
CsvRtn CsvFolderPermsQuery(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
CsvFolderPerms* CsvGetFirstFolderPerms(CsvFolder* pCsvFolder);
CsvFolderPerms* CsvGetNextFolderPerms(CsvFolderPerms* pCsvFolderPerms);
CsvFolderIdPerms CsvGetFolderPermsIdPerms(CsvFolderPerms* pCsvFolderPerms);
int32_t CsvGetFolderPermsIdHits(CsvFolderPerms* pCsvFolderPerms);
CsvBool CsvIdHasFolderFields(CsvFolderPerms* pCsvFolderPerms);
CsvRtn CsvGetIdFolderFields(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                            CsvFolderPerms* pCsvFolderPerms);
void CsvFolderPermsFree(CsvFolder* pCsvFolder);

// Exports to the server of pCsvServer (which may be another than the folder's).
CsvRtn CsvFolderExport(CsvServer* pCsvServer, CsvFolder* pCsvFolder);
CsvRtn CsvFolderPermsExport(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                            CsvFolderPerms* pCsvFolderPerms);
CsvRtn CsvApplGroupToFolderExport(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                  CsvFolder* pCsvImportFolder, CsvApplGroup* pCsvApplGroup,
                                  CsvNum ApplGroupNum);

// Folders built from one application group: every group field a search field. pVoid is the
// ArcApplGroup, which the folder borrows (it must outlive the folder's record).
CsvRtn CsvOpenSpecialFolder(CsvServer* pCsvServer, void* pVoid, CsvFolder** ppCsvFolder);
CsvRtn CsvBuildFolderFromApplGrp(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGrp,
                                 CsvFolder** ppCsvFolder);
// ---- Saved-state images -------------------------------------------------------------------
// Between two web requests a session lives in images the gateway writes into its state
// files: 32-bit little-endian copies of the records, pointers only as presence words, no
// password in clear (the user record carries the one-way hash of CsvSetPassword). Every
// restore takes the image's size and refuses (null or 0, with everything it built freed) an
// image whose counts, lengths or texts do not fit in it. One operation at a time per session.

// The exact number of bytes CsvSaveServer writes for the session; 0 for a handle that is not
// in the process server list. The caller sizes the buffer with it.
CsvNum CsvServerCalculateSaveLength(CsvServer* pCsvServer);
// Writes the server image (header, security-id text, migration servers, groups, printers,
// the user's groups, for a local server its name and profile texts); returns its length, 0
// for a handle that is not in the process server list.
CsvNum CsvSaveServer(CsvServer* pCsvServer, char* pBuffer);
// A new session from an image of `BufferLen` bytes, appended to the process server list,
// with `pIconvStartupHandle` as its code-page engine; the image's date names are put in
// force for the process as a record of their own (the ones replaced stay valid until
// CsvTerm). Null for a damaged image or without memory. Takes pMutexServer.
CsvServer* CsvRestoreServer(const char* pBuffer, ArcIconvStartupHandle pIconvStartupHandle,
                            CsvNum BufferLen);
// The size of one folder-names entry (876).
CsvNum CsvFolderGetSize();
// Writes the folder-names image (a 4-byte count and CsvFolderGetSize bytes per folder);
// returns its length, 0 for a handle that is not in the process server list.
CsvNum CsvSaveFolderNames(CsvServer* pCsvServer, char* pBuffer);
// Appends the folder of one entry of `MaxSize` bytes to the session's folder list (item 1,
// counting from 1, starts a new list) and counts it; a folder whose migration server the
// session no longer has comes back without one. 0 when nothing was appended (unknown
// handle, short entry, no memory).
CsvBool CsvRestoreFolderNames(CsvServer* pCsvServer, CsvNum item, int16_t MaxSize,
                              const char* queue);

// The exact number of bytes CsvSaveFolder writes for the open folder, so that the caller can
// size the buffer; 0 for a handle without a folder.
CsvNum CsvFolderCalculateSaveLength(CsvFolder* pCsvFolder);
// Writes the open-folder image (criteria, the full definition, choices and segments) and
// returns its length.
CsvNum CsvSaveFolder(char* pBuffer, CsvFolder* pCsvFolder);
// Rebuilds an open folder from an image of `BufferLen` bytes into the session's folder-list
// entry of the saved display name and makes it the session's one open folder, with an empty
// hit list. Null for an unknown handle, a name not in the list, a damaged image or without
// memory; the gateway then opens the folder anew.
CsvFolder* CsvRestoreFolder(CsvServer* pCsvServer, const char* pBuffer, CsvNum BufferLen);

// The document image: a document part (its big-endian length in the first 4 bytes, then the
// document's view state, handles, notes and storage sets), optionally followed by the
// large-object part. The exact number of bytes CsvSaveDoc writes for the document; 0 for a
// handle that is not in the process server list. The caller sizes the buffer with it.
CsvNum CsvDocCalculateSaveLength(CsvServer* pCsvServer, CsvDoc* pCsvDoc);
// Writes the document part and returns its length; 0 for a handle that is not in the process
// server list or without a document.
CsvNum CsvSaveDoc(CsvServer* pCsvServer, char* pBuffer, CsvDoc* pCsvDoc);
// When the document has a large object, appends the large-object part (its big-endian length,
// then the large-object description) after the document part at the start of `queue`, a
// buffer from malloc of `*pBufferSize` bytes, growing it in steps of 64 KB; returns the
// buffer, which may have moved, and its new size through `pBufferSize`. Without a large
// object the buffer comes back as it was. Null when the description cannot be written or
// memory is missing; the buffer at `queue` is then still the caller's, unchanged.
char* CsvSaveLargeObject(CsvDoc* pCsvDoc, char* queue, CsvNum* pBufferSize);
// Rebuilds the document from a document part of `BufferLen` bytes that starts after its
// 4-byte length, with the restored folder and the hit (required) it belongs to, and makes it
// the session's one document. Null for an unknown handle, a damaged image or without memory,
// with everything it built freed.
CsvDoc* CsvRestoreDoc(CsvServer* pCsvServer, const char* pBuffer, CsvFolder* pCsvFolder,
                      CsvNum hitnumber, CsvHit* pCsvHit, CsvNum BufferLen);
// Rebuilds the document's large object from the large-object part at `queue` (from its 4-byte
// length on), `BufferLen` bytes at most; 1 when restored, 0 for a damaged part.
CsvBool CsvRestoreLargeObject(CsvDoc* pCsvDoc, const char* queue, CsvNum BufferLen);

// Printer-list and print-option-list images: the bytes written (0 for a handle that is not in
// the process server list); the size functions give the same number without writing.
CsvNum CsvPrintersCalculateSaveLength(CsvServer* pCsvServer);
CsvNum CsvSavePrinters(CsvServer* pCsvServer, char* pBuffer);
CsvNum CsvPrtOptionsCalculateSaveLength(CsvServer* pCsvServer);
CsvNum CsvSavePrtOptions(CsvServer* pCsvServer, char* pBuffer);
// Replace the session's list by the entries of an image of `BufferLen` bytes and return how
// many were restored; a damaged image leaves the list empty and gives 0.
CsvNum CsvRestorePrinters(CsvServer* pCsvServer, const char* pBuffer, CsvNum BufferLen);
CsvNum CsvRestorePrtOptions(CsvServer* pCsvServer, const char* pBuffer, CsvNum BufferLen);

// The viewer's index table of the document (big-endian): pages, segment layout, the URL and
// URL-parameter texts, each page's identifier when the document has them, and each document
// attribute with its values (levels above 25 as 1). A new buffer from malloc that the caller
// frees, its length through `pulSize`; null and 0 without memory.
char* CsvBuildIndexTable(CsvDoc* pCsvDoc, const char* URL, const char* URLParms, uint32_t* pulSize);

// ---- Storing documents, handle texts and load ids, bulk retrieval ------------------------

// Stores the data of `pFile` (read from its start) as a new document of the group and
// application, with one value text per folder criterion (null: none). On a value fault
// *pErrorCrit is the index of the failing value; a file that cannot be read whole fails.
CsvRtn CsvStoreDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                   const char* pApplName, char** ppCritValues, CsvBool CompressData, FILE* pFile,
                   CsvNum* pErrorCrit);
// Adds an index row with one value text per group field; without `pFile` the row points at
// the document of `pCsvHit` (or at none without a hit).
CsvRtn CsvAddDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                 const char* pApplName, char** ppValues, CsvBool CompressData, FILE* pFile,
                 CsvHit* pCsvHit, CsvNum* pErrorNum);
// Deletes the hit's document on the server and, once it is gone, the hit.
CsvRtn CsvDeleteDoc(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvHit* pCsvHit);
// The group field folder field FolderFldNum maps to in group `agid`: false when there is
// none or it is not offered for update.
CsvBool CsvGetApplGroupFieldNameAndIndex(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvAgid agid,
                                         CsvNum FolderFldNum, CsvNum* ppAgFldNum,
                                         char** ppAgFldName);
CsvRtn CsvGetApplGroupFieldName(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                const char* pApplGroupName, CsvNum FieldNum, char** ppFieldName,
                                CsvNum* FldrFieldNum);
// The hit's document handle as a delimited text into a buffer that holds it whole; its
// length (0 for a null hit).
CsvNum CsvGetDocHandleString(CsvHit* pCsvHit, char* pDocHandleString, char Delimiter);
// The load id the System Log holds for the hit's load (empty when none is found); the
// caller's buffer holds 500 bytes.
CsvRtn CsvGetLoadIDString(CsvServer* pCsvServer, CsvFolder* pSystemLogFolder, CsvHit* pCsvHit,
                          char* pLoadIDString);
// Reads a load id text "agid-pri-sec-NAME-start-stop" into `load`.
CsvBool CsvLoadIDValid(const char* load_id, CsvLoad* load);
// Reads a node pair "pri-sec"; with `end` a '-' must follow (*end points at it), without
// the text must end there.
CsvBool CsParseSNodeId(const char* snode_id, const char** end, ArcNid* pri_nid, ArcNid* sec_nid);

// Bulk retrieval: the next hit (null at the end); where a hit's document lies in the data
// stream; a piece of the stream (false stops it).
using CsvHitFunc = void (*)(CsvServer* pCsvServer, CsvHit** ppCsvHit);
using CsvHitHandleFunc = int (*)(CsvServer* pCsvServer, CsvHit* pCsvHit, uint32_t offset,
                                 uint32_t length);
using CsvHitDataCB = CsvBool (*)(CsvServer* pCsvServer, char* pData, uint32_t length);
// Fetches the documents of `bgn_pHit` and the hits after it in its list (or of the hits
// `hit_func` supplies) with one request per server, storage set and node; large objects are
// left out. Nothing to fetch makes no request.
CsvRtn CsvDocRetrieve(CsvServer* pCsvServer, CsvHit* bgn_pHit, CsvHitFunc hit_func,
                      CsvHitHandleFunc hit_hndl_func, CsvHitDataCB data_func);
CsvBool CsvIsLargeObject(CsvHit* pHit);
// ---- Application parameter accessors ---------------------------------------------------------
// Read access to an application's parameter texts (its fixed view, pre-processing text and
// logical-view buffers) through the parameter getters of the request layer: a missing
// section, key or known value yields the getter's default. Enumerations come back as one
// letter (0 for a value outside the list). Texts, arrays and records returned are new blocks
// from malloc that the caller frees; null when the getter has none or memory is short.
// Thread-safe: each call reads only its arguments.

using CsvCarCtl = uint8_t;          // 'N' none, 'A' ANSI, 'M' machine
using CsvPrMode = uint8_t;          // 'N', '1', '2', '3'
using CsvRecFmt = uint8_t;          // 'F' fixed, 'V' variable, 'S' stream
using CsvRotation = uint8_t;        // '0', '9' (90), '1' (180), '2' (270)
using CsvPages = uint8_t;           // 'A' all, 'C' current, 'S' selected
using CsvOverstrike = uint8_t;      // 'S' separate, 'M' merge, 'F' full
using CsvImageIntensity = uint8_t;  // 'M' normal, 'L' light, 'N' none
using CsvTextFidelity = uint8_t;    // 'L' line, 'W' word, 'C' char, 'D' draft, '2' 240
using CsvGrayscale = uint8_t;       // 'S' scale, 'C' colour

// The pre-processing rules of one index field.
struct CsvParmsPreProcessFld {
  char fld_name[101];
  char leading[65];
  char trailing[65];
  char strip[65];
  char date_format[61];
  char def[255];
  int32_t divide_by;
};

// One index field of a fixed view.
struct CsvParmsField {
  int32_t start_col;
  int32_t end_col;
  char db_name[19];
  char desc[21];
};

// Section "@_FIXED_@".
CsvCarCtl CsvParmsGetCCType(const char* pBuffer);
CsvBool CsvParmsGetTrcPresent(const char* pBuffer);
CsvPrMode CsvParmsGetPrMode(const char* pBuffer);
CsvRecFmt CsvParmsGetRecFm(const char* pBuffer);
int CsvParmsGetCodepage(const char* pBuffer);
int CsvParmsGetLinecount(const char* pBuffer);
int CsvParmsGetLrecl(const char* pBuffer);
char* CsvParmsGetRecordDelimiter(const char* pBuffer);
double CsvParmsGetPaperWidth(const char* pBuffer);
double CsvParmsGetPaperLength(const char* pBuffer);
CsvRotation CsvParmsGetOrient(const char* pBuffer);
char* CsvParmsGetExtension(const char* pBuffer);
CsvPages CsvParmsGetPages(const char* pBuffer);
char* CsvParmsGetPrintOptions(const char* pBuffer);
int CsvParmsGetNumPageHeaderRows(const char* pBuffer);
int CsvParmsGetNumFieldHeaderRows(const char* pBuffer);
int CsvParmsGetHeaderValidationRow(const char* pBuffer);
int CsvParmsGetHeaderValidationCol(const char* pBuffer);
char* CsvParmsGetHeaderValidationValue(const char* pBuffer);
int CsvParmsGetNumFields(const char* pBuffer);
// One record per index field (an empty array when there are none).
CsvParmsField* CsvParmsGetFields(const char* pBuffer);
char* CsvParmsGetDefaultViewName(const char* pBuffer);
int CsvParmsGetNumViews(const char* pBuffer);
// One block holding the pointer table and the names; freed once.
char** CsvParmsGetViewNames(const char* pBuffer);
char* CsvParmsGetServerQRXPrintOptions(const char* pBuffer);
char* CsvParmsGetAfpToLineCommand(const char* pBuffer);
char* CsvParmsGetPreviewExitParms(const char* pBuffer);
CsvBool CsvParmsGetUsePreviewExit(const char* pBuffer);

// The section of view `pViewName`.
int CsvParmsGetViewNumLockedFields(const char* pBuffer, const char* pViewName);
CsvBool CsvParmsGetViewLockHeaderRows(const char* pBuffer, const char* pViewName);
CsvColor CsvParmsGetViewImageColor(const char* pBuffer, const char* pViewName);
CsvColor CsvParmsGetViewBackgroundColor(const char* pBuffer, const char* pViewName);
CsvColor CsvParmsGetViewHeadingColor(const char* pBuffer, const char* pViewName);
CsvColor CsvParmsGetViewSelectedAreaColor(const char* pBuffer, const char* pViewName);
CsvOverstrike CsvParmsGetViewOverstrike(const char* pBuffer, const char* pViewName);
CsvImageIntensity CsvParmsGetViewImageIntensity(const char* pBuffer, const char* pViewName);
CsvTextFidelity CsvParmsGetViewTextFidelity(const char* pBuffer, const char* pViewName);
// The positions in order, ended by -1.
int* CsvParmsGetViewFieldDisplayOrder(const char* pBuffer, const char* pViewName);
int CsvParmsGetViewZoom(const char* pBuffer, const char* pViewName);
int CsvParmsGetViewContrast(const char* pBuffer, const char* pViewName);
int CsvParmsGetViewBrightness(const char* pBuffer, const char* pViewName);
CsvGrayscale CsvParmsGetViewGrayscale(const char* pBuffer, const char* pViewName);
int CsvParmsGetViewCopyGroup(const char* pBuffer, const char* pViewName);

// The rules in the section of field `pFieldName`.
CsvParmsPreProcessFld* CsvParmsGetPreProcessField(const char* pBuffer, const char* pFieldName);
char* CsvParmsGetPostProcess(const char* pBuffer);
int CsvParmsGetLoadPageIdentifier(const char* pBuffer);
// Both outs set (new copies), or both null unless both entries of `index` exist.
void CsvParmsGetLocalPrintImageOverlay(const char* pBuffer, char** ppName, char** ppFile,
                                       int index);

// ---- User administration ---------------------------------------------------------------------
// The users of an archive server in a per-session list, their records, permission entries,
// groups, application groups and folders. Each operation that talks to the server makes one
// request; records it creates live in the session until deleted, the list is destroyed or the
// session ends. A user id, group name or application-group name that holds a quote is
// refused (CSV_RC_MISC_ERROR) before anything is sent. One operation at a time per session.

using CsvApplGrpIdPerms = uint32_t;
using CsvDataPerms = uint16_t;
using CsvUsrGrpIdPerms = uint32_t;

struct CsvUserGroup {
  char Name[129];
  void* Reserved;
};
struct CsvUserApplGroup {
  char Name[61];
  CsvApplGrpIdPerms IdPerms;
  CsvDataPerms DocPerms;
  CsvDataPerms AnnPerms;
  char* Q_Restrict;
  void* Reserved;
};
struct CsvUserFolder {
  char Name[61];
  uint32_t IdPerms;
  int32_t Hits;
  void* Reserved;
};
struct CsvUserName {
  char* pName;  // into a user record of the session
  char* pDesc;
};
struct CsvUsrGrpId {
  CsvId id;
  CsvId owner_id;
  CsvUsrGrpIdPerms perms;
};

// The default printer of a user whose printer is not in the session's printer list.
inline constexpr char CSV_UNKNOWN_PRINTER[] = "**********";

// Lists every user once (nothing is sent again until CsvDestroyUsersList).
CsvRtn CsvRetrieveUsers(CsvServer* pCsvServer);
// Appends the user `Userid` (always asks the server).
CsvRtn CsvRetrieveOneUser(CsvServer* pCsvServer, const char* Userid);
CsvNum CsvGetNumUsers(CsvServer* pCsvServer);
CsvUser* CsvGetFirstUser(CsvServer* pCsvServer);
CsvUser* CsvGetLastUser(CsvServer* pCsvServer);
CsvUser* CsvGetNextUser(CsvUser* pCsvUser);
// Lists the users first, then fills one entry per user; the caller sizes the array with
// CsvGetNumUsers.
void CsvGetAllUserNames(CsvServer* pCsvServer, CsvUserName* pCsvUserNames);
char* CsvGetUserName(CsvUser* pCsvUser);
char* CsvGetUserUpdateUserid(CsvUser* pCsvUser);
CsvDateType CsvGetUserUpdateDate(CsvUser* pCsvUser);
// The user's editable view, pointing into the user record (valid while it lives).
CsvUserInfo* CsvRetrieveUserInfo(CsvUser* pCsvUser);
// Adds a user. With `get_passwd` the password is taken as a stored hash (13 characters of
// crypt's alphabet; any other text is refused) and stays in the returned record.
CsvRtn CsvUserAdd(CsvServer* pCsvServer, CsvUserInfo* pCsvUserInfo, int get_passwd);
// Changes a user; with `update_passwd` `pPassword` is the new password and the info's the
// current one.
CsvRtn CsvUserUpdate(CsvServer* pCsvServer, CsvUser* pCsvUser, CsvUserInfo* pCsvUserInfo,
                     const char* pPassword, int update_passwd);
CsvRtn CsvUserDelete(CsvServer* pCsvServer, CsvUser* pCsvUser);
CsvRtn CsvGetFirstAvailUserUID(CsvServer* pCsvServer, CsvId* id);
// Reads the user again from the server (a user it no longer has leaves the copy alone).
CsvRtn CsvGetLatestUserInfo(CsvServer* pCsvServer, CsvUser* pCsvUser, int get_passwd);
// True when the user's last password change is not later than the date of `date_string`.
CsvBool CsvUserExpired(CsvUser* pCsvUser, const char* date_string, const char* fmt_string);

CsvRtn CsvUserGroupQuery(CsvServer* pCsvServer, CsvUser* pCsvUser, const char* uid_string);
CsvUserGroup* CsvGetFirstUserGroup(CsvUser* pCsvUser);
CsvUserGroup* CsvGetNextUserGroup(CsvUserGroup* pCsvUserGroup);
void CsvUserGroupFree(CsvUser* pCsvUser);
CsvRtn CsvUserApplGroupQuery(CsvServer* pCsvServer, CsvUser* pCsvUser, const char* uid_string);
CsvUserApplGroup* CsvGetFirstUserApplGroup(CsvUser* pCsvUser);
CsvUserApplGroup* CsvGetLastUserApplGroup(CsvUser* pCsvUser);
CsvUserApplGroup* CsvGetNextUserApplGroup(CsvUserApplGroup* pCsvUserApplGroup);
void CsvUserApplGroupFree(CsvUser* pCsvUser);
CsvRtn CsvUserFolderQuery(CsvServer* pCsvServer, CsvUser* pCsvUser, const char* uid_string);
CsvUserFolder* CsvGetFirstUserFolder(CsvUser* pCsvUser);
CsvUserFolder* CsvGetLastUserFolder(CsvUser* pCsvUser);
CsvUserFolder* CsvGetNextUserFolder(CsvUserFolder* pCsvUserFolder);
void CsvUserFolderFree(CsvUser* pCsvUser);

// Appends the user's permission entries (every call appends).
CsvRtn CsvRetrieveIdsUser(CsvServer* pCsvServer, CsvUser* pCsvUser);
CsvNum CsvGetNumIdsUser(CsvUser* pCsvUser);
// Entry `idx`; a zeroed entry outside the array.
CsvUsrGrpId CsvGetIdUser(CsvUser* pCsvUser, CsvNum idx);
void CsvIdsUserFree(CsvUser* pCsvUser);
// The entry's owner is the owner user when given, else the owner group.
CsvRtn CsvIdUserAdd(CsvServer* pCsvServer, CsvUser* pCsvUser, CsvUser* pCsvOwnerUser,
                    CsvGroup* pCsvOwnerGroup, CsvUsrGrpIdPerms perms);
CsvRtn CsvIdUserUpdate(CsvServer* pCsvServer, CsvUser* pCsvUser, CsvUser* pCsvOwnerUser,
                       CsvGroup* pCsvOwnerGroup, CsvUsrGrpIdPerms perms);
CsvRtn CsvIdUserDelete(CsvServer* pCsvServer, CsvUser* pCsvUser, CsvUser* pCsvOwnerUser,
                       CsvGroup* pCsvOwnerGroup);

// ---- Group administration --------------------------------------------------------------------
// The groups of an archive server in a per-session list (apart from the logged-on user's own
// groups), their members, application groups and folders; as the user administration.

struct CsvGroupUser {
  char Name[129];     // the member's user id
  CsvUser* pCsvUser;  // always null from these operations
  void* Reserved;
};
struct CsvGroupApplGroup {
  char Name[61];
  CsvApplGrpIdPerms IdPerms;
  CsvDataPerms DocPerms;
  CsvDataPerms AnnPerms;
  char* Q_Restrict;
  void* Reserved;
};
struct CsvGroupFolder {
  char Name[61];
  uint32_t IdPerms;
  int32_t Hits;
  void* Reserved;
};

CsvRtn CsvRetrieveGroups(CsvServer* pCsvServer);
CsvRtn CsvRetrieveOneGroup(CsvServer* pCsvServer, const char* Groupid);
CsvNum CsvGetNumGroups(CsvServer* pCsvServer);
CsvGroup* CsvGetFirstGroup(CsvServer* pCsvServer);
CsvGroup* CsvGetLastGroup(CsvServer* pCsvServer);
CsvGroup* CsvGetNextGroup(CsvGroup* pCsvGroup);
void CsvGetAllGroupNames(CsvServer* pCsvServer, CsvGroupName* pCsvGroupNames);
char* CsvGetGroupName(CsvGroup* pCsvGroup);
char* CsvGetGroupUpdateUserid(CsvGroup* pCsvGroup);
CsvDateType CsvGetGroupUpdateDate(CsvGroup* pCsvGroup);
// Stores the address of the group's info (pointing into the group record) in *ppCsvGroupInfo.
void CsvRetrieveGroupInfo(CsvGroup* pCsvGroup, CsvGroupInfo** ppCsvGroupInfo);
CsvRtn CsvGroupAdd(CsvServer* pCsvServer, CsvGroupInfo* pCsvGroupInfo);
CsvRtn CsvGroupUpdate(CsvServer* pCsvServer, CsvGroup* pCsvGroup, CsvGroupInfo* pCsvGroupInfo,
                      int32_t prev_owner_id);
CsvRtn CsvGroupDelete(CsvServer* pCsvServer, CsvGroup* pCsvGroup);
CsvRtn CsvGetFirstAvailGroupGID(CsvServer* pCsvServer, CsvId* id);
CsvRtn CsvGetLatestGroupInfo(CsvServer* pCsvServer, CsvGroup* pCsvGroup);

CsvRtn CsvGroupUserQuery(CsvServer* pCsvServer, CsvGroup* pCsvGroup, const char* gid_string);
CsvGroupUser* CsvGetFirstGroupUser(CsvGroup* pCsvGroup);
CsvGroupUser* CsvGetNextGroupUser(CsvGroupUser* pCsvGroupUser);
void CsvGroupUserFree(CsvGroup* pCsvGroup);
CsvRtn CsvGroupUserAdd(CsvServer* pCsvServer, CsvGroup* pCsvGroup, CsvUser* pCsvUser);
CsvRtn CsvGroupUserDelete(CsvServer* pCsvServer, CsvGroup* pCsvGroup, CsvUser* pCsvUser);
CsvRtn CsvGroupApplGroupQuery(CsvServer* pCsvServer, CsvGroup* pCsvGroup, const char* gid_string);
CsvGroupApplGroup* CsvGetFirstGroupApplGroup(CsvGroup* pCsvGroup);
CsvGroupApplGroup* CsvGetLastGroupApplGroup(CsvGroup* pCsvGroup);
CsvGroupApplGroup* CsvGetNextGroupApplGroup(CsvGroupApplGroup* pCsvGroupApplGroup);
void CsvGroupApplGroupFree(CsvGroup* pCsvGroup);
CsvRtn CsvGroupFolderQuery(CsvServer* pCsvServer, CsvGroup* pCsvGroup, const char* gid_string);
CsvGroupFolder* CsvGetFirstGroupFolder(CsvGroup* pCsvGroup);
CsvGroupFolder* CsvGetLastGroupFolder(CsvGroup* pCsvGroup);
CsvGroupFolder* CsvGetNextGroupFolder(CsvGroupFolder* pCsvGroupFolder);
void CsvGroupFolderFree(CsvGroup* pCsvGroup);

// ---- Logical views (counting, listing, private views) ----------------------------------------
// A null view record means the document's own LogView. Changes are made in a working copy of
// the user's view text (32700 bytes) and stored on the server as the user's row for the
// application; a text that does not fit, or a change that would pass it, is refused
// (CSV_RC_MISC_ERROR) and changes nothing. Refused operations report
// CSV_MSG_INVALID_LOGVIEW_OPR; a 21st private view CSV_MSG_TOO_MANY_LOGVIEWS.

CsvNum CsvGetNumPrivateLogViews(CsvDoc* pCsvDoc);
CsvNum CsvGetNumPublicLogViews(CsvDoc* pCsvDoc);
CsvNum CsvGetNumLogViews(CsvDoc* pCsvDoc);
// Public names first, then private, each in its text's order; room for CsvGetNumLogViews.
void CsvGetLogViewNames(CsvDoc* pCsvDoc, CsvLogViewName* pCsvLogViewNames);
CsvRtn CsvSaveLogView(CsvDoc* pCsvDoc, CsvLogView* pCsvLogView);
// Deleting the default view succeeds with CSV_RC_OKAY_WITH_MESSAGE and
// CSV_MSG_DEF_LOGVIEW_DELETED (the name as insert 0).
CsvRtn CsvDeleteLogView(CsvDoc* pCsvDoc, CsvLogViewName* pCsvLogViewName);
// With `Public` the application's default applies again; else `pNameOfPrivate` is the default.
CsvRtn CsvSetDefaultLogView(CsvDoc* pCsvDoc, int Public, char* pNameOfPrivate);
// Stores `view` whole as the user's view text.
CsvRtn CsvAddUpdateViewFromBuffer(CsvDoc* pCsvDoc, char* view);

// ---- Application-group administration --------------------------------------------------------
// The application groups of a server in a per-session list, their settings, fields and
// applications read through accessors. An index outside its array gives null, 0 or nothing.

// True when an application group of the open folder has exactly that name (or agid); the
// third test asks whether the first group of that name has an application of that name.
CsvBool CsvApplGrpIsValidForFolder(CsvFolder* pCsvFolder, const char* pApplGrpName);
CsvBool CsvApplGrpAgidIsValidForFolder(CsvFolder* pCsvFolder, CsvAgid agid);
CsvBool CsvApplIsValidForApplGrpInFolder(CsvFolder* pCsvFolder, const char* pApplGrpName,
                                         const char* pApplName);

// Appends every group the user may see (each call appends again).
CsvRtn CsvRetrieveApplGroups(CsvServer* pCsvServer);
// Appends the group named `pName` (a name holding a quote is refused).
CsvRtn CsvRetrieveOneApplGroup(CsvServer* pCsvServer, const char* pName);
CsvNum CsvGetNumApplGroups(CsvServer* pCsvServer);
CsvApplGroup* CsvGetFirstApplGroup(CsvServer* pCsvServer);
CsvApplGroup* CsvGetLastApplGroup(CsvServer* pCsvServer);
CsvApplGroup* CsvGetNextApplGroup(CsvApplGroup* pCsvApplGroup);
CsvRtn CsvApplGroupDelete(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup);
// Removes the record from the list without a request.
void CsvDeleteApplGroup(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup);
// The documents loaded into the group (inserted less deleted rows of its segments), into
// *num_docs also after a failure.
CsvRtn CsvGetNumLoadedDocs(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, CsvNum* num_docs);
// Deletes application `ApplNum`; the later ones move up.
CsvRtn CsvApplDelete(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
// The printer id the application gets when exported.
void CsvSetApplPID(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum, int32_t pid);

char* CsvGetApplGroupName(CsvApplGroup* pCsvApplGroup);
char* CsvGetApplGroupDesc(CsvApplGroup* pCsvApplGroup);
char* CsvGetApplGroupAGIDName(CsvApplGroup* pCsvApplGroup);
char* CsvGetApplGroupMigrSrvrStr(CsvApplGroup* pCsvApplGroup);
uint32_t CsvGetApplGroupSegRows(CsvApplGroup* pCsvApplGroup);
uint32_t CsvGetApplGroupLog(CsvApplGroup* pCsvApplGroup);
uint32_t CsvGetApplGroupObjSize(CsvApplGroup* pCsvApplGroup);
uint32_t CsvGetApplGroupExpDate(CsvApplGroup* pCsvApplGroup);
int32_t CsvGetApplGroupSMCacheExpDoc(CsvApplGroup* pCsvApplGroup);
int32_t CsvGetApplGroupSMCacheMgrt(CsvApplGroup* pCsvApplGroup);
int32_t CsvGetApplGroupMgrtDate(CsvApplGroup* pCsvApplGroup);
int32_t CsvGetApplGroupReimportExpDate(CsvApplGroup* pCsvApplGroup);
int32_t CsvGetApplGroupSID(CsvApplGroup* pCsvApplGroup);
CsvDateType CsvGetApplGroupLastDocDate(CsvApplGroup* pCsvApplGroup);
uint8_t CsvGetApplGroupType(CsvApplGroup* pCsvApplGroup);
CsvApplGrpIdPerms CsvGetApplGroupIdPerms(CsvApplGroup* pCsvApplGroup);
char CsvGetApplGroupDBSeg(CsvApplGroup* pCsvApplGroup);
char CsvGetApplGroupAnnType(CsvApplGroup* pCsvApplGroup);
char CsvGetApplGroupExpType(CsvApplGroup* pCsvApplGroup);

CsvNum CsvGetNumApplGrpFields(CsvApplGroup* pCsvApplGroup);
char* CsvGetApplGrpFieldName(CsvApplGroup* pCsvApplGroup, CsvNum num);
char CsvGetApplGrpFieldType(CsvApplGroup* pCsvApplGroup, CsvNum num);
char CsvGetApplGrpFieldQual(CsvApplGroup* pCsvApplGroup, CsvNum num);
uint16_t CsvGetApplGrpFieldMask(CsvApplGroup* pCsvApplGroup, CsvNum num);
char CsvGetApplGrpFieldStringType(CsvApplGroup* pCsvApplGroup, CsvNum num);
char CsvGetApplGrpFieldCase(CsvApplGroup* pCsvApplGroup, CsvNum num);
uint16_t CsvGetApplGrpFieldStringLen(CsvApplGroup* pCsvApplGroup, CsvNum num);
char* CsvGetApplGrpFieldQLeading(CsvApplGroup* pCsvApplGroup, CsvNum num);
char* CsvGetApplGrpFieldQStrip(CsvApplGroup* pCsvApplGroup, CsvNum num);
char* CsvGetApplGrpFieldQTrailing(CsvApplGroup* pCsvApplGroup, CsvNum num);
CsvNum CsvGetApplGrpFieldAliasNum(CsvApplGroup* pCsvApplGroup, CsvNum num);
char* CsvGetApplGrpFieldAliasInternal(CsvApplGroup* pCsvApplGroup, CsvNum FNum, CsvNum ANum);
char* CsvGetApplGrpFieldAliasExternal(CsvApplGroup* pCsvApplGroup, CsvNum FNum, CsvNum ANum);

CsvNum CsvGetNumAppls(CsvApplGroup* pCsvApplGroup);
char* CsvGetApplName(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char* CsvGetApplDesc(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char* CsvGetApplAlias(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char* CsvGetApplIndexer(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char* CsvGetApplFixedView(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char* CsvGetApplPreprocessor(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
int32_t CsvGetApplPID(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
uint32_t CsvGetApplCompObjSize(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char CsvGetApplIndexerType(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char CsvGetApplDocCompType(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char CsvGetApplResCompType(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
char CsvGetApplDocType(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);

// A permission row of an application group; the caller sets pCsvUser or pCsvGroup (the
// matching record of another session) before an export.
struct CsvApplGroupPerms {
  CsvId Id;
  CsvUser* pCsvUser;
  CsvGroup* pCsvGroup;
  void* Reserved;
};
// A user's view row of an application.
struct CsvApplIds {
  CsvId Id;
  CsvUser* pCsvUser;
  void* Reserved;
};
struct CsvApplGroupInfo {
  CsvDateType last_doc_date;
  char migr_srvr_str[255];
};

// Writes the info into the group's record (kept also when the request fails), then updates.
CsvRtn CsvApplGroupUpdate(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup,
                          CsvApplGroupInfo* pApplGroupInfo);
// The group's permission rows, fetched once until CsvApplGroupPermsFree.
CsvRtn CsvApplGroupPermsQuery(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup);
CsvApplGroupPerms* CsvGetFirstApplGroupPerms(CsvApplGroup* pCsvApplGroup);
CsvApplGroupPerms* CsvGetNextApplGroupPerms(CsvApplGroupPerms* pCsvApplGroupPerms);
void CsvApplGroupPermsFree(CsvApplGroup* pCsvApplGroup);
CsvApplGrpIdPerms CsvGetApplGrpPermsIdPerms(CsvApplGroupPerms* pCsvApplGroupPerms);
CsvDataPerms CsvGetApplGrpPermsDocPerms(CsvApplGroupPerms* pCsvApplGroupPerms);
CsvDataPerms CsvGetApplGrpPermsAnnotPerms(CsvApplGroupPerms* pCsvApplGroupPerms);
char* CsvGetApplGrpPermsQRestrict(CsvApplGroupPerms* pCsvApplGroupPerms);
// The users' view rows of application `ApplNum`, fetched once until CsvApplIdsFree.
CsvRtn CsvApplIdsQuery(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
CsvApplIds* CsvGetFirstApplIds(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);
CsvApplIds* CsvGetNextApplIds(CsvApplIds* pCsvApplIds);
char* CsvGetApplIdView(CsvApplIds* pCsvApplIds);
void CsvApplIdsFree(CsvApplGroup* pCsvApplGroup, CsvNum ApplNum);

// Copies the group (fields, the first permission row's rights, its applications with their
// texts fixed for the target's code page) to the server of session `pCsvServer`, into storage
// set `sid`; the copy joins the target's list. Stops at the first application refused.
CsvRtn CsvApplGroupExport(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, int32_t sid);
// Adds the source row to target group `pCsvApplGroup` for the row's pCsvGroup (ids above
// 79999) or pCsvUser.
CsvRtn CsvApplGroupPermsExport(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup,
                               CsvApplGroupPerms* pCsvApplGroupPerms);
// Adds the source view row to application `ApplNum` of the target group for its pCsvUser.
CsvRtn CsvApplIdsExport(CsvServer* pCsvServer, CsvApplGroup* pCsvApplGroup, CsvNum ApplNum,
                        CsvApplIds* pCsvApplIds);

#endif  // VEK_INC_VEKCMSRV_H_
