// The process-wide state of client services (g_Csv, its one owner): start-up and end,
// the exits and switches a caller registers, and the server-name list.
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcdate.h"
#include "arcos_icu.h"
#include "arcos_scoped.h"
#include "arcparms.h"
#include "vekcsv.h"
#include "vekxq.h"

// Every field is zero until CsvInit. pMutexServer and pMutexResGrp guard what CsProcessState
// says; the rest is written by CsvInit and the setters and read by every session.
CsProcessState g_Csv;

namespace {

// TimezoneInfo in the form of TZ: the leading letters name the standard zone (at most 30
// kept), a signed decimal hour offset follows, then, after further non-letters, the daylight
// zone's letters.
void ParseTimezone(const char* tz, ArcDateInfo* info) {
  // Cleared first, so both names end in a zero byte however many letters are copied, and a string
  // with no daylight part leaves the second name empty. "EST5EDT" gives EST, 5, EDT and is_dst 1;
  // "IST-5:30" gives IST, -5, an empty second name and is_dst 0.
  std::memset(info->tz_name, 0, sizeof info->tz_name);
  info->hours = 0;
  info->is_dst = 0;
  // Only the first 31 bytes count, which also bounds the read if the field has no terminator.
  const size_t width = strnlen(tz, 31);
  size_t i = 0;
  size_t n = 0;
  while (i < width && ArcOS_isalpha(static_cast<unsigned char>(tz[i]))) {
    // Further letters are skipped rather than stored, so i still reaches the offset behind an
    // overlong name.
    if (n < 30) info->tz_name[0][n++] = tz[i];
    ++i;
  }
  int sign = 1;
  if (i < width && (tz[i] == '-' || tz[i] == '+')) {
    if (tz[i] == '-') sign = -1;
    ++i;
  }
  int32_t hours = 0;
  while (i < width && tz[i] >= '0' && tz[i] <= '9') {
    // Digits stop counting once the value reaches 1000, which keeps it at 9999 or less and clear
    // of overflow: "99999" yields 9999. The remaining digits are still consumed.
    if (hours < 1000) hours = hours * 10 + (tz[i] - '0');
    ++i;
  }
  info->hours = sign * hours;
  while (i < width && !ArcOS_isalpha(static_cast<unsigned char>(tz[i]))) ++i;
  n = 0;
  while (i < width && tz[i] != '\0') {
    if (n < 30) info->tz_name[1][n++] = tz[i];
    ++i;
  }
  info->is_dst = info->tz_name[1][0] != '\0' ? 1 : 0;
}

// The source may fill all three bytes without a terminator, so it is measured with a bound and
// copied through a string that supplies one. The result is upper-cased.
void CopyShorthand(char (&dst)[3], const char (&src)[3]) {
  vek::com::CopyField(dst, sizeof dst, std::string(src, strnlen(src, sizeof src)).c_str());
  ArcOS_strupr(dst);
}

}  // namespace

namespace vek::com::testing {
// TimezoneInfo parsing alone, for the tests that hold it against glibc's tzset.
void ParseTimezoneForTest(const char* tz, ArcDateInfo* info) { ParseTimezone(tz, info); }
}  // namespace vek::com::testing

// Returns 1 when the process is ready, and 0 for null input, a failed conversion start-up or a
// missing mutex. It resets all exits, so a caller registers its own only after this call.
CsvBool CsvInit(CsvInitInfo* pInitInfo) {
  if (pInitInfo == nullptr) return 0;
  CsvInitInfo& in = *pInitInfo;
  // A handle passed in stays the caller's; one started here is owned. pIconvStartupHandleInit
  // records which, and only an owned handle is shut down later.
  if (in.pIconvStartupHandle != nullptr) {
    g_Csv.pIconvStartupHandle = in.pIconvStartupHandle;
    g_Csv.pIconvStartupHandleInit = 0;
  } else {
    ArcIconvStartupHandle h = nullptr;
    if (ArcICONV_Startup(&h, in.pLocaleData) != ARCICONV_OKAY || h == nullptr) return 0;
    g_Csv.pIconvStartupHandle = h;
    g_Csv.pIconvStartupHandleInit = 1;
  }
  char lib_dir[260] = {};
  // ICU's data directory, set when ICU loads (the local archive's first conversion or key),
  // at once when it already has: a request on the network road never loads ICU.
  if (VekXQ_GetLibDir(lib_dir, sizeof lib_dir) > 0 && lib_dir[0] != '\0') {
    vek::os::icu::SetDataDirectory(lib_dir);
  }
  g_Csv.pMutexServer = ArcOS_CreateMutex();
  g_Csv.pMutexResGrp = ArcOS_CreateMutex();
  // One missing mutex undoes both, and the conversion start-up too if it was ours, so a failed
  // call leaves no half-made state behind.
  if (g_Csv.pMutexServer == nullptr || g_Csv.pMutexResGrp == nullptr) {
    ArcOS_DestroyMutex(g_Csv.pMutexServer);
    ArcOS_DestroyMutex(g_Csv.pMutexResGrp);
    g_Csv.pMutexServer = g_Csv.pMutexResGrp = nullptr;
    if (g_Csv.pIconvStartupHandleInit) ArcICONV_Shutdown(g_Csv.pIconvStartupHandle);
    g_Csv.pIconvStartupHandle = nullptr;
    g_Csv.pIconvStartupHandleInit = 0;
    return 0;
  }

  g_Csv.TypeOfGui = in.GuiType;
  g_Csv.FoldersSupported = in.SupportFolders;
  g_Csv.NamedQueriesSupported = in.SupportNamedQueries;
  g_Csv.AnnotationsSupported = in.SupportNotes;
  g_Csv.LogicalViewsSupported = in.SupportLogicalViews;
  g_Csv.HitlistSortDuringSearchSupported = in.SupportHitlistSortDuringSearch;
  g_Csv.HitListLocationSupported = in.SupportHitListLocation;
  // Comments and Bidi have no field read here; they start off and are switched on by their setters
  // afterwards.
  g_Csv.CommentsSupported = 0;
  g_Csv.Bidi = 0;
  g_Csv.IgnoreYieldControlCallback = 0;
  g_Csv.GuiCodepage = static_cast<uint32_t>(in.Codepage);
  g_Csv.CharacterForDecimalPoint = in.CharForDecimalPoint;
  g_Csv.CharacterForThouSep = in.CharForThouSep;
  CopyShorthand(g_Csv.CharacterForToday, in.CharForToday);
  CopyShorthand(g_Csv.CharacterForDays, in.CharForDays);
  CopyShorthand(g_Csv.CharacterForMonths, in.CharForMonths);
  CopyShorthand(g_Csv.CharacterForYears, in.CharForYears);
  CopyShorthand(g_Csv.StringForLatest, in.CharForLatest);
  vek::com::CopyField(g_Csv.NotesDateTimeFmt,
                      std::string(in.NotesDateTimeFormat,
                                  strnlen(in.NotesDateTimeFormat, sizeof in.NotesDateTimeFormat))
                          .c_str());

  ArcDateInfo& d = g_Csv.DateInfo;
  // Cleared before filling, so nothing from an earlier initialisation survives in it.
  d = ArcDateInfo{};
  // Fields of the init structure may lack a terminator, so each read is bounded by the width of
  // its source and each write by that of its target.
  auto copy = [](char* dst, size_t width, const char* src, size_t src_width) {
    vek::com::CopyField(dst, width, std::string(src, strnlen(src, src_width)).c_str());
  };
  for (int i = 0; i < 12; ++i) {
    copy(d.full_mon[i], sizeof d.full_mon[i], in.FullMonthName[i], sizeof in.FullMonthName[i]);
    copy(d.abbv_mon[i], sizeof d.abbv_mon[i], in.AbrvMonthName[i], sizeof in.AbrvMonthName[i]);
  }
  for (int i = 0; i < 7; ++i) {
    copy(d.full_wd[i], sizeof d.full_wd[i], in.FullDayName[i], sizeof in.FullDayName[i]);
    copy(d.abbv_wd[i], sizeof d.abbv_wd[i], in.AbrvDayName[i], sizeof in.AbrvDayName[i]);
  }
  copy(d.am, sizeof d.am, in.AmName, sizeof in.AmName);
  copy(d.pm, sizeof d.pm, in.PmName, sizeof in.PmName);
  copy(d.def_time_fmt, sizeof d.def_time_fmt, in.DefaultTimeFormat, sizeof in.DefaultTimeFormat);
  copy(d.def_date_fmt, sizeof d.def_date_fmt, in.DefaultDateFormat, sizeof in.DefaultDateFormat);
  copy(d.def_datetime_fmt, sizeof d.def_datetime_fmt, in.DefaultDateTimeFormat,
       sizeof in.DefaultDateTimeFormat);
  ParseTimezone(in.TimezoneInfo, &d);
  // Handed over last, when names, formats and time zone are all in place.
  ArcDate_SetInfo(&d);

  // Needs the conversion handle and the code page, both stored above.
  ParmsInit(g_Csv.pIconvStartupHandle, g_Csv.GuiCodepage);

  vek::com::CopyField(g_Csv.pInstallBinPath, in.pInstallBinPath);

  // These three start switched on; each has a setter to turn it off.
  g_Csv.SuppressDuplicatesOnFolderSearchAppend = 1;
  g_Csv.IncludeDocTypeNoneOnFolderSearch = 1;
  g_Csv.OpenFolderWithApplGroups = 1;
  // The lists are simply set to empty and nothing is freed, so an earlier session of use must have
  // been ended with CsvTerm.
  g_Csv.pSrvFirst = g_Csv.pSrvLast = nullptr;
  g_Csv.pServerNameFirst = g_Csv.pServerNameLast = nullptr;
  g_Csv.pResGrpFirst = g_Csv.pResGrpLast = nullptr;
  g_Csv.NumResGrps = 0;
  g_Csv.pFolderDestructExit = nullptr;
  g_Csv.pHitDestructExit = nullptr;
  g_Csv.pDocDestructExit = nullptr;
  g_Csv.pResGrpDestructExit = nullptr;
  g_Csv.pNoteDestructExit = nullptr;
  g_Csv.pUserDestructExit = nullptr;
  g_Csv.pGroupDestructExit = nullptr;
  g_Csv.pPrinterDestructExit = nullptr;
  g_Csv.pStringConversionExit = nullptr;
  // Clears the callback of the calling thread only, as it is kept per thread.
  CsSetYieldControlCallback(nullptr);
  g_Csv.pLocalMessageFunction = nullptr;
  g_Csv.ConnectionFlags1 = 0;
  g_Csv.ConnectionFlags2 = 0;
  return 1;
}

// Shuts down in order of dependence: sessions, resource groups, the server names those groups
// point to, then the mutexes that guarded them all, and last the conversion handle.
void CsvTerm() {
  for (;;) {
    _CommonServerInternalServer* first = nullptr;
    {
      // The lock covers only the read of the list head and is released before CsvLogoff. The loop
      // ends because each logoff is expected to take its server off the list.
      vek::os::MutexLock lock(g_Csv.pMutexServer);
      first = g_Csv.pSrvFirst;
    }
    if (first == nullptr) break;
    CsvLogoff(&first->UserServer, 0);
  }
  CsDestroyResGrps();
  {
    vek::os::MutexLock lock(g_Csv.pMutexServer);
    while (g_Csv.pServerNameFirst != nullptr) {
      _CommonServerInternalServerName* next = g_Csv.pServerNameFirst->pNext;
      delete g_Csv.pServerNameFirst;
      g_Csv.pServerNameFirst = next;
    }
    g_Csv.pServerNameLast = nullptr;
  }
  vek::com::ReleaseRestoredDateInfos();
  // Nothing may use the lists from here on, since their mutexes are gone.
  ArcOS_DestroyMutex(g_Csv.pMutexServer);
  ArcOS_DestroyMutex(g_Csv.pMutexResGrp);
  g_Csv.pMutexServer = g_Csv.pMutexResGrp = nullptr;
  // A handle supplied by the caller of CsvInit is only forgotten, not shut down.
  if (g_Csv.pIconvStartupHandleInit) ArcICONV_Shutdown(g_Csv.pIconvStartupHandle);
  g_Csv.pIconvStartupHandle = nullptr;
  g_Csv.pIconvStartupHandleInit = 0;
}

// Each exit replaces the one before it, and null turns it off. They are process-wide, so one
// registration serves every session.
void CsvSetFolderDestructExit(CsvFolderDestructExit pExit) { g_Csv.pFolderDestructExit = pExit; }
void CsvSetHitDestructExit(CsvHitDestructExit pExit) { g_Csv.pHitDestructExit = pExit; }
void CsvSetDocDestructExit(CsvDocDestructExit pExit) { g_Csv.pDocDestructExit = pExit; }
void CsvSetResGrpDestructExit(CsvResGrpDestructExit pExit) { g_Csv.pResGrpDestructExit = pExit; }
void CsvSetNoteDestructExit(CsvNoteDestructExit pExit) { g_Csv.pNoteDestructExit = pExit; }
void CsvSetUserDestructExit(CsvUserDestructExit pExit) { g_Csv.pUserDestructExit = pExit; }
void CsvSetGroupDestructExit(CsvGroupDestructExit pExit) { g_Csv.pGroupDestructExit = pExit; }
void CsvSetPrinterDestructExit(CsvPrinterDestructExit pExit) { g_Csv.pPrinterDestructExit = pExit; }
void CsvSetStringConversionExit(CsvStringConversionExit pExit) {
  g_Csv.pStringConversionExit = pExit;
}
void CsvSetLocalMessageFunction(CsvLocalMessageFunction pFunc) {
  g_Csv.pLocalMessageFunction = pFunc;
}
void CsvSetBidiState(CsvBool Bidi) { g_Csv.Bidi = Bidi; }
void CsvSetFolderSearchDuplicateSuppressionMode(CsvBool Suppress) {
  g_Csv.SuppressDuplicatesOnFolderSearchAppend = Suppress;
}
void CsvSetFolderSearchIncludeDocTypeNoneMode(CsvBool Include) {
  g_Csv.IncludeDocTypeNoneOnFolderSearch = Include;
}
void CsvSetOpenFolderWithApplGroupsMode(CsvBool Required) {
  g_Csv.OpenFolderWithApplGroups = Required;
}
// Overrides the value CsvInit took from SupportHitlistSortDuringSearch.
void CsvSetHitlistSortDuringSearchSupported(CsvBool Supported) {
  g_Csv.HitlistSortDuringSearchSupported = Supported;
}
void CsvSetCommentsSupported(CsvBool Support) { g_Csv.CommentsSupported = Support; }
void CsvSetIgnoreYieldControlCallback(CsvBool Ignore) { g_Csv.IgnoreYieldControlCallback = Ignore; }

// The handle is still owned as CsvInit recorded, so callers must not shut it down. It is null
// before CsvInit and after CsvTerm.
ArcIconvStartupHandle CsvGetIconvHandle() { return g_Csv.pIconvStartupHandle; }

namespace {
// Set around a request by the thread that runs it; the transport pumps the yield routine on
// that same thread.
thread_local CsvYieldCB t_YieldControlCallback = nullptr;
}  // namespace

CsvYieldCB CsGetYieldControlCallback() { return t_YieldControlCallback; }
void CsSetYieldControlCallback(CsvYieldCB cb) { t_YieldControlCallback = cb; }

// Adapter with the signature a session's msg_hndlr expects: it runs the calling thread's yield
// routine, unless there is none or yielding is switched off, and returns 0 in each case.
int CsYieldControlCallback() {
  CsvYieldCB cb = t_YieldControlCallback;
  if (cb != nullptr && !g_Csv.IgnoreYieldControlCallback) cb();
  return 0;
}
