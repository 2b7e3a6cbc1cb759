// Single criterion values of an open folder: date formats, between endings, segment texts,
// the shorthand for today, a value's check against one application group's field before a
// search, and a date text's internal number. None of these talks to the server.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "vekcsv.h"

namespace {

using vek::com::Priv;

// Looks at the qualifier, not the type: an integer field with qualifier 'D' is a date, while a
// field of type 'D' takes the decimal path in CheckValue.
bool IsDateQual(ArcFieldTypeQual q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

const ArcFolder* Def(CsvFolder* pCsvFolder) {
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  return f != nullptr ? f->pArcFolder : nullptr;
}

// The date part of a numeric folder field's limits, by its width.
const ArcFieldDateInfo& DatePart(const ArcFieldInfo& fld) {
  // Any type but 'B' reads the i member, so callers first make sure that the type is 'B', 'I' or
  // 'N'.
  return fld.type == 'B' ? fld.id_info.info.b.qual.date : fld.id_info.info.i.qual.date;
}
// Widened to 64 bits, so that the date checks compare one type whatever the field's width.
int64_t MinOf(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.min : fld.id_info.info.i.min;
}
int64_t MaxOf(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.max : fld.id_info.info.i.max;
}

// The folder field whose query order is `QueryNum`, or -1.
int FieldByQueryNum(const ArcFolder* def, CsvNum QueryNum) {
  // Zero is refused along with negatives before the cast to unsigned, so a field whose query_order
  // is 0 is never found, and a negative number cannot turn into a large one.
  if (def == nullptr || QueryNum <= 0) return -1;
  for (uint32_t n = 0; n < def->flds_num && n < static_cast<uint32_t>(CSV_MAX_CRIT); ++n) {
    if (def->flds[n].id_info.query_order == static_cast<uint32_t>(QueryNum))
      return static_cast<int>(n);
  }
  return -1;
}

// The comparison is exact, letter case included. Callers turn -1 into CSV_MSG_NO_APPL_GROUPS.
int GroupByName(const ArcFolder* def, const char* name) {
  if (def == nullptr || name == nullptr) return -1;
  for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
    if (std::strcmp(def->appl_grps[g].name, name) == 0) return static_cast<int>(g);
  }
  return -1;
}

// The first folder field that group `g` maps to group field `gf_idx`, or -1.
int FirstFolderField(const ArcFolder* def, uint32_t g, uint32_t gf_idx) {
  // A group may have no field map at all; that counts as a field without a match.
  if (def->appl_flds == nullptr || def->appl_flds[g] == nullptr) return -1;
  for (uint32_t n = 0; n < def->flds_num; ++n) {
    // Element 0 of the mapping alone is compared. When two folder fields map to the same group
    // field, the lower index wins, and its limits and date formats are the ones CheckValue
    // applies, even if a criterion on the other field led there.
    if (def->appl_flds[g][n][0] == gf_idx) return static_cast<int>(n);
  }
  return -1;
}

// Stores the pointer, not the data, so what it points to must live until the message has been
// used. Names and limits inside the folder definition can go in directly; text in a local buffer
// goes through SetTextInsert.
void SetInsert(_CommonServerInternalServer* pS, int i, CsvDataType type, const void* data) {
  pS->MsgSubs[i].pData = const_cast<void*>(data);
  pS->MsgSubs[i].Type = type;
}

// Copies `text` into saved-insert slot `slot` and makes it insert `i`.
void SetTextInsert(_CommonServerInternalServer* pS, int i, int slot, const char* text) {
  // Texts of one message need different slots, or the later copy replaces the earlier; InvalidDate
  // uses 0, 1 and 2 for its three.
  vek::com::CopyField(pS->pSavedSubs[slot], 256, text);
  SetInsert(pS, i, CSV_STRING, pS->pSavedSubs[slot]);
}

// Works on a copy of the result and changes just the code and the message id, so the caller must
// take the returned value; the other preset fields carry over.
CsvRtn Fail(CsvRtn rtn, CsvMsgID id) {
  rtn.RC = CSV_RC_MISC_ERROR;
  rtn.Msg.ID = id;
  return rtn;
}

// Reads a date text with `fmt`, falling back to the shorthand for today.
bool ReadDate(const char* text, const ArcFieldDateInfo& dp, ArcFieldTypeQual qual, ArcDateType* lo,
              ArcDateType* hi) {
  // The plain reading comes first, so a text that the default format can read is never taken for
  // shorthand.
  if (ArcDate_StringToDate(text, dp.def_fmt, static_cast<ArcDateQual>(qual), lo, hi) == 0)
    return true;
  return CsTryShorthandForToday(text, static_cast<char>(dp.def), static_cast<char>(qual),
                                dp.def_fmt, lo, hi) == 0;
}

// The same two attempts as ReadDate, but the caller picks the format, which lets the checks read a
// value in either the default or the display format.
bool ReadDateWith(const char* text, const char* fmt, char def, ArcFieldTypeQual qual,
                  ArcDateType* lo, ArcDateType* hi) {
  if (ArcDate_StringToDate(text, fmt, static_cast<ArcDateQual>(qual), lo, hi) == 0) return true;
  return CsTryShorthandForToday(text, def, static_cast<char>(qual), fmt, lo, hi) == 0;
}

// Message 44 with the text, the group field and the field's limits shown in `fmt`.
CsvRtn InvalidDate(_CommonServerInternalServer* pS, CsvRtn rtn, const char* text,
                   const ArcFieldFixedInfo& gf, const ArcFieldInfo& fld, const char* fmt) {
  char lo[ARCDATE_STRING_SIZE] = "", hi[ARCDATE_STRING_SIZE] = "";
  const ArcDateQual q = static_cast<ArcDateQual>(gf.qual);
  // A limit below 1 is shown as 1: a minimum of 0 or -5 appears as the date with internal value 1.
  // This affects the message alone; the check itself compares with the stored limit.
  const int64_t min = MinOf(fld) < 1 ? 1 : MinOf(fld);
  const int64_t max = MaxOf(fld) < 1 ? 1 : MaxOf(fld);
  ArcDate_DateToString(lo, min, fmt, q);
  ArcDate_DateToString(hi, max, fmt, q);
  rtn = Fail(rtn, CSV_MSG_INVALID_DATE);
  SetTextInsert(pS, 0, 0, text);
  SetInsert(pS, 1, CSV_STRING, gf.db_name);
  // lo and hi end with this function, so the message gets copies of them, whereas db_name above
  // belongs to the folder definition and goes in by pointer.
  SetTextInsert(pS, 2, 1, lo);
  SetTextInsert(pS, 3, 2, hi);
  return rtn;
}

// Blanks alone are accepted, not tabs: the rest after the number in "12  " passes, that in "12 3"
// does not. An empty rest passes too.
bool OnlyBlanksFrom(const char* p) {
  while (*p == ' ') ++p;
  return *p == '\0';
}

// Steps shared by both checks: group field `gf_idx` of group `g`, read with the date format
// chosen by `display`.
CsvRtn CheckValue(_CommonServerInternalServer* pS, const ArcFolder* def, uint32_t g,
                  uint32_t gf_idx, const char* pValue, bool display, CsvRtn rtn) {
  // Indexes the group without a test, so g must come from GroupByName and be 0 or more. gf_idx
  // needs no such care: it is tested next.
  const ArcApplGroup& ag = def->appl_grps[g];
  // A field that the group does not use is no error: the caller's preset result goes back
  // unchanged.
  if (!CsFieldIsUsed(gf_idx) || gf_idx >= ag.flds_num) return rtn;
  const ArcFieldFixedInfo& gf = ag.flds[gf_idx];
  // Type and qualifier come from the group field, but limits and date formats are kept in the
  // folder field, hence the search back through the map. Without a folder field there is nothing
  // to check against.
  const int n = FirstFolderField(def, g, gf_idx);
  if (n < 0) return rtn;
  const ArcFieldInfo& fld = def->flds[n];
  const char* text = pValue != nullptr ? pValue : "";
  if (IsDateQual(gf.qual)) {
    if (gf.type != 'B' && gf.type != 'I' && gf.type != 'N') return rtn;
    const ArcFieldDateInfo& dp =
        gf.type == 'B' ? fld.id_info.info.b.qual.date : fld.id_info.info.i.qual.date;
    const char* fmt = display ? dp.dspl_fmt : dp.def_fmt;
    ArcDateType lo = 0, hi = 0;
    // A text may cover a span, with lo its first and hi its last value, and both ends must be
    // within the limits. With limits 100 to 200, a span of 190 to 220 is refused because 220 is
    // past the maximum. The reading must stay first in the condition, as it sets lo and hi.
    if (!ReadDateWith(text, fmt, static_cast<char>(dp.def), gf.qual, &lo, &hi) || lo < MinOf(fld) ||
        hi > MaxOf(fld))
      return InvalidDate(pS, rtn, text, gf, fld, fmt);
    return rtn;
  }
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good value.
  errno = 0;
  switch (gf.type) {
    case 'B':
    case 'I':
    case 'N': {
      const long long v = std::strtoll(text, &end, 10);
      // 'I' and 'N' values must fit 32 bits: 2147483648 is refused for them but accepted for 'B'.
      const bool fits = gf.type == 'B' || (v >= INT32_MIN && v <= INT32_MAX);
      // end stays at text when no digits were found, so an empty value is refused here as well as
      // a word.
      if (end == text || errno == ERANGE || !fits || !OnlyBlanksFrom(end)) {
        rtn = Fail(rtn, CSV_MSG_INVALID_INTEGER);
        SetTextInsert(pS, 0, 0, text);
        SetInsert(pS, 1, CSV_STRING, gf.db_name);
        // The folder field keeps 32-bit limits also for a 16-bit field.
        if (fld.type == 'B') {
          // The insert type must match the width of the limit pointed to: 64 bits for a 'B' folder
          // field, the i member otherwise.
          SetInsert(pS, 2, CSV_BIGINT, &fld.id_info.info.b.min);
          SetInsert(pS, 3, CSV_BIGINT, &fld.id_info.info.b.max);
        } else {
          SetInsert(pS, 2, CSV_LONG, &fld.id_info.info.i.min);
          SetInsert(pS, 3, CSV_LONG, &fld.id_info.info.i.max);
        }
      }
      return rtn;
    }
    case 'D': {
      (void)std::strtod(text, &end);
      // The same ending rule as for integers: "1.5 " passes, "1.5x" and an empty text do not.
      if (end == text || !OnlyBlanksFrom(end)) {
        rtn = Fail(rtn, CSV_MSG_INVALID_DECIMAL);
        SetTextInsert(pS, 0, 0, text);
        SetInsert(pS, 1, CSV_STRING, gf.db_name);
        SetInsert(pS, 2, CSV_DOUBLE, &fld.id_info.info.d.min);
        SetInsert(pS, 3, CSV_DOUBLE, &fld.id_info.info.d.max);
        SetInsert(pS, 4, CSV_SHORT, &fld.id_info.info.d.right);
        rtn.Msg.NumDecPoints = fld.id_info.info.d.right;
      }
      return rtn;
    }
    default: {
      // A field with the ARC_FLD_APPL_ID bit takes up to 254 bytes whatever its own length; other
      // fields go by info.str.len. A text exactly at the limit passes. strlen counts bytes, so a
      // multibyte character uses up more than one.
      const size_t limit = (gf.mask & ARC_FLD_APPL_ID) != 0 ? 254 : gf.info.str.len;
      if (std::strlen(text) > limit) {
        rtn = Fail(rtn, CSV_MSG_TOO_MANY_VALUE_CHARS);
        SetTextInsert(pS, 0, 0, text);
        SetInsert(pS, 1, CSV_STRING, gf.db_name);
        // The number itself travels in the pointer, marked by CSV_CONSTANT. The address of limit
        // would be dead once this function returns.
        SetInsert(pS, 2, CSV_CONSTANT, reinterpret_cast<void*>(static_cast<uintptr_t>(limit)));
      }
      return rtn;
    }
  }
}

// Adding 100 after the first remainder keeps negative values in range: 125 gives "25", 7 gives
// "07" and -1 gives "99".
void TwoDigits(char (&out)[3], int v) {
  v = ((v % 100) + 100) % 100;
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
  out[2] = '\0';
}

// Today's two-digit day, month and year, local time.
void TodayDigits(char (&dd)[3], char (&mm)[3], char (&yy)[3]) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  TwoDigits(dd, tm.tm_mday);
  // tm_mon counts from 0, hence the 1 added. tm_year counts from 1900, so 2025 arrives as 125 and
  // TwoDigits keeps "25".
  TwoDigits(mm, tm.tm_mon + 1);
  TwoDigits(yy, tm.tm_year);
}

// Length of shorthand letters `letters` at `p` without regard to case, 0 when absent.
size_t LettersAt(const char* p, const char* letters) {
  // A setting holds one or two letters and may fill both places without a terminator. An empty
  // setting matches nothing; a match of length 0 would tell the callers nothing and move them
  // nowhere.
  const size_t n = strnlen(letters, 2);
  if (n == 0) return 0;
  for (size_t i = 0; i < n; ++i) {
    // Stops at the first difference, so a text that ends early is not read past its terminator.
    if (std::toupper(static_cast<unsigned char>(p[i])) !=
        std::toupper(static_cast<unsigned char>(letters[i])))
      return 0;
  }
  return n;
}

}  // namespace

// Reads two forms of shorthand. One begins with the letters for today, optionally followed by an
// amount and a unit; the other is a date text in which the day, month or year letters stand for
// today's digits. Either way the result is a text in format that ArcDate_StringToDate turns into
// the two output values. Returns 0, or -1 when the text is neither.
int32_t CsTryShorthandForToday(const char* pString, char def, char qual, const char* format,
                               ArcDateType* pDatetimeMin, ArcDateType* pDatetimeMax) {
  if (pString == nullptr) return -1;
  const char* p = pString;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // Once the letters for today match, the text is held to this form: any failure below returns -1
  // without trying the second form.
  if (const size_t today = LettersAt(p, g_Csv.CharacterForToday); today > 0) {
    p += today;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    long amount = 0;
    bool have_amount = false;
    // The sign is optional. If "t" is the setting for today, "t5" means the same as "t+5".
    if (*p == '+' || *p == '-' || std::isdigit(static_cast<unsigned char>(*p))) {
      char* end = nullptr;
      errno = 0;
      amount = std::strtol(p, &end, 10);
      // A sign without a digit right after it, as in "t+" or "t+ 5", leaves end at p and is
      // refused. The amount must also fit 32 bits, because it is cast to int32_t below.
      if (end == p || errno == ERANGE || amount > INT32_MAX || amount < INT32_MIN) return -1;
      have_amount = true;
      p = end;
      while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    }
    // Without a unit letter the field's own unit applies: with def 'D', "t-7" is seven days ago.
    char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(def)));
    // Tried in the order days, months, years, so if two settings begin alike the earlier one wins.
    // A unit without an amount is accepted and moves nothing.
    if (size_t n = LettersAt(p, g_Csv.CharacterForDays); n > 0) {
      unit = 'D';
      p += n;
    } else if ((n = LettersAt(p, g_Csv.CharacterForMonths)) > 0) {
      unit = 'M';
      p += n;
    } else if ((n = LettersAt(p, g_Csv.CharacterForYears)) > 0) {
      unit = 'Y';
      p += n;
    }
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p != '\0') return -1;  // nothing else may follow
    ArcDateType t = ArcDate_GetCurrent(qual);
    if (t < 0) return -1;
    if (have_amount) {
      const int32_t a = static_cast<int32_t>(amount);
      switch (unit) {
        case 'D':
          t = ArcDate_DateAdd(t, a, 0, 0, 0, 0, 0, qual);
          break;
        case 'M':
          t = ArcDate_DateAdd(t, 0, a, 0, 0, 0, 0, qual);
          break;
        case 'Y':
          t = ArcDate_DateAdd(t, 0, 0, a, 0, 0, 0, qual);
          break;
        default:
          // Reached when the field's own unit is something else, such as 'H', and the text gave an
          // amount but no unit letter.
          return -1;  // only days, months and years move today
      }
      if (t < 0) return -1;
    }
    char text[ARCDATE_STRING_SIZE];
    // The date is written out in format and read back, so the caller gets the same first and last
    // values as if the user had typed that date.
    if (ArcDate_DateToString(text, t, format, qual) == nullptr) return -1;
    return ArcDate_StringToDate(text, format, qual, pDatetimeMin, pDatetimeMax) == 0 ? 0 : -1;
  }
  char dd[3], mm[3], yy[3];
  TodayDigits(dd, mm, yy);
  // The text is built in a work area of 128 bytes; a longer one is no shorthand.
  char text[128];
  size_t len = 0;
  bool replaced = false;
  while (*p != '\0') {
    size_t n = 0;
    const char* digits = nullptr;
    // Letters are replaced wherever they stand. With d, m and y as settings, "d/m/y" on 9 March
    // 2025 becomes "09/03/25" and "01/m/y" becomes "01/03/25". Month names suffer the same: "Mar"
    // becomes "03ar".
    if ((n = LettersAt(p, g_Csv.CharacterForDays)) > 0) {
      digits = dd;
    } else if ((n = LettersAt(p, g_Csv.CharacterForMonths)) > 0) {
      digits = mm;
    } else if ((n = LettersAt(p, g_Csv.CharacterForYears)) > 0) {
      digits = yy;
    }
    if (digits == nullptr) {
      // Keeps one byte for the terminator: at most 127 characters go into the 128 bytes. The test
      // for two digits below keeps the same byte free.
      if (len + 1 >= sizeof text) return -1;
      text[len++] = *p++;
      continue;
    }
    if (len + 2 >= sizeof text) return -1;
    text[len++] = digits[0];
    text[len++] = digits[1];
    replaced = true;
    p += n;
  }
  text[len] = '\0';
  // With no letter replaced the text is an ordinary date, which ReadDate and ReadDateWith have
  // already tried in this format.
  if (!replaced) return -1;
  return ArcDate_StringToDate(text, format, qual, pDatetimeMin, pDatetimeMax) == 0 ? 0 : -1;
}

// ---- Lookups -----------------------------------------------------------------------------------

int32_t CsvGetCritDefaultAndDisplayFormats(CsvFolder* pCsvFolder, CsvNum CritNum, char* pDefaultFmt,
                                           char* pDefaultFmtQual, char* pDisplayFmt,
                                           char* pDisplayFmtQual) {
  const ArcFolder* def = Def(pCsvFolder);
  // The tests come before the first write, so a return of -1 leaves the outputs as they were. Each
  // output pointer may be null; a format buffer must have room for the whole format and its
  // terminator.
  if (def == nullptr || CritNum < 0 || CritNum >= pCsvFolder->NumCrit) return -1;
  const ArcFieldInfo& fld = def->flds[CritNum];
  if (!IsDateQual(fld.qual) || (fld.type != 'B' && fld.type != 'I' && fld.type != 'N')) return -1;
  const ArcFieldDateInfo& dp = DatePart(fld);
  if (pDefaultFmt != nullptr) std::strcpy(pDefaultFmt, dp.def_fmt);
  if (pDisplayFmt != nullptr) std::strcpy(pDisplayFmt, dp.dspl_fmt);
  if (pDefaultFmtQual != nullptr) *pDefaultFmtQual = static_cast<char>(fld.qual);
  if (pDisplayFmtQual != nullptr) *pDisplayFmtQual = static_cast<char>(fld.qual);
  return 0;
}

CsvBool CsvIsCritDataTypeDate(CsvFolder* pCsvFolder, CsvNum QueryNum) {
  const ArcFolder* def = Def(pCsvFolder);
  const int n = FieldByQueryNum(def, QueryNum);
  // Testing n first also covers a folder without a definition, since FieldByQueryNum returns -1
  // for it. QueryNum is the query order, which starts at 1, not an index like CritNum.
  return n >= 0 && IsDateQual(def->flds[n].qual);
}

CsvBool CsvIsCritDataTypeApplGrp(CsvFolder* pCsvFolder, CsvNum QueryNum) {
  const ArcFolder* def = Def(pCsvFolder);
  const int n = FieldByQueryNum(def, QueryNum);
  return n >= 0 && def->flds[n].type == 'G';
}

CsvBool CsvDocLocationShouldBeShown(CsvFolder* pCsvFolder) {
  const ArcFolder* def = Def(pCsvFolder);
  return def != nullptr && (def->search_type & 0x10) != 0;
}

CsvBool CsvShowSearchStringShouldBeEnabled(CsvFolder* pCsvFolder) {
  const ArcFolder* def = Def(pCsvFolder);
  if (def == nullptr) return 0;
  // One matching criterion is enough. QueryOrder gives the index that Crit and the definition's
  // fields share.
  for (CsvNum i = 0; i < pCsvFolder->NumQueryCrit; ++i) {
    const int32_t c = pCsvFolder->QueryOrder[i];
    if (pCsvFolder->Crit[c].Type == 'T' || def->flds[c].map_type != 1) return 1;
  }
  return 0;
}

// The name belongs to the folder definition: the caller must neither free it nor keep it longer
// than the definition.
const char* CsvGetFirstApplGrpName(CsvFolder* pCsvFolder) {
  const ArcFolder* def = Def(pCsvFolder);
  return def != nullptr && def->appl_grp_num > 0 ? def->appl_grps[0].name : nullptr;
}

CsvBool CsvFolderHasApplsWithResGrp(CsvFolder* pCsvFolder) {
  const ArcFolder* def = Def(pCsvFolder);
  if (def == nullptr) return 0;
  for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
    const ArcApplGroup& ag = def->appl_grps[g];
    for (uint32_t a = 0; a < ag.appl_num; ++a) {
      if (ag.appls[a].doc_type == 'A' || ag.appls[a].doc_type == 'K') return 1;
    }
  }
  return 0;
}

// Proposes the end of a date range from its start: the start moved by the field's default offset
// or, when that is 0, the field's second default value. An empty text means there is no proposal;
// null comes back just for a null buffer.
const char* CsvGetBetweenEndingText(CsvFolder* pCsvFolder, CsvNum CritNum,
                                    const char* pStartingText, char* pEndingText,
                                    CsvBool* pSwapDates) {
  if (pEndingText == nullptr) return nullptr;
  // Both outputs are set first, so that each early return below means an empty ending and no swap.
  pEndingText[0] = '\0';
  if (pSwapDates != nullptr) *pSwapDates = 0;
  const ArcFolder* def = Def(pCsvFolder);
  if (def == nullptr || CritNum < 0 || CritNum >= pCsvFolder->NumCrit || pStartingText == nullptr ||
      pStartingText[0] == '\0')
    return pEndingText;
  const ArcFieldInfo& fld = def->flds[CritNum];
  if (!IsDateQual(fld.qual) || (fld.type != 'B' && fld.type != 'I' && fld.type != 'N'))
    return pEndingText;
  const ArcFieldDateInfo& dp = DatePart(fld);
  const ArcDateQual q = static_cast<ArcDateQual>(fld.qual);
  ArcDateType lo = 0, hi = 0;
  // A start that covers a span has no single date to count from, so it gets no proposal.
  if (!ReadDate(pStartingText, dp, fld.qual, &lo, &hi) || lo != hi) return pEndingText;
  ArcDateType end = 0;
  // The offset is signed. With unit 'D', a start of 10 March and an offset of 7 give 17 March; an
  // offset of -7 gives 3 March and sets the swap flag.
  const int32_t a = dp.def_i;
  if (a != 0) {
    switch (std::toupper(static_cast<unsigned char>(dp.def))) {
      case 'D':
        end = ArcDate_DateAdd(lo, a, 0, 0, 0, 0, 0, q);
        break;
      case 'M':
        end = ArcDate_DateAdd(lo, 0, a, 0, 0, 0, 0, q);
        break;
      case 'Y':
        end = ArcDate_DateAdd(lo, 0, 0, a, 0, 0, 0, q);
        break;
      case 'H':
        end = ArcDate_DateAdd(lo, 0, 0, 0, a, 0, 0, q);
        break;
      case 'I':
        end = ArcDate_DateAdd(lo, 0, 0, 0, 0, a, 0, q);
        break;
      case 'S':
        end = ArcDate_DateAdd(lo, 0, 0, 0, 0, 0, a, q);
        break;
      default:
        return pEndingText;
    }
    if (end < 0) return pEndingText;
  } else {
    end = fld.type == 'B' ? fld.id_info.def_value[1].b : fld.id_info.def_value[1].i;
    if (end < 0) end = 0;
  }
  // Formatted here first, so a failed conversion leaves the caller's text empty. The caller's
  // buffer must hold any date text in the default format.
  char text[ARCDATE_STRING_SIZE];
  if (ArcDate_DateToString(text, end, dp.def_fmt, q) == nullptr) return pEndingText;
  std::strcpy(pEndingText, text);
  // A negative offset puts the ending before the start; the flag tells the caller that the two are
  // in reverse order.
  if (pSwapDates != nullptr && a < 0) *pSwapDates = 1;
  return pEndingText;
}

// ---- Segment texts
// -------------------------------------------------------------------------------

const char* CsvGetSegmentSelectionLineText(CsvServer* pCsvServer, CsvSegment* pCsvSegment,
                                           CsvNum index) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  if (pS == nullptr) return nullptr;
  // Misc is a buffer shared within the server structure: the returned text lasts until the next
  // call that writes there, CsvGetCritDefaultValue among them.
  pS->Misc[0] = '\0';
  if (pCsvSegment == nullptr || pCsvSegment->Reserved == nullptr) return pS->Misc;
  const auto* seg = static_cast<const _CommonServerInternalSegment*>(pCsvSegment->Reserved);
  char start[ARCDATE_STRING_SIZE], post[ARCDATE_STRING_SIZE];
  // The results are kept as flags because the two buffers start uninitialized and must not be read
  // after a failed conversion.
  const bool have_start = ArcDate_DateToString(start, seg->pArcSegment->start_date, nullptr,
                                               seg->StartDateQualifier) != nullptr;
  const bool have_post =
      ArcDate_DateToString(post, seg->pArcSegment->post_date, nullptr, 'C') != nullptr;
  if (index == 1) {
    if (have_start) vek::com::CopyField(pS->Misc, start);
  } else if (index == 2) {
    if (have_post) vek::com::CopyField(pS->Misc, post);
  } else {
    // Any index other than 1 or 2 gives both dates. The tab is written even when one is missing,
    // so the second date keeps its column.
    std::snprintf(pS->Misc, sizeof pS->Misc, "%s\t%s", have_start ? start : "",
                  have_post ? post : "");
  }
  return pS->Misc;
}

// The short form of a segment is its post date alone; ConvertToString shows a segment default this
// way too.
const char* CsvGetSegmentSelectedText(CsvServer* pCsvServer, CsvSegment* pCsvSegment) {
  return CsvGetSegmentSelectionLineText(pCsvServer, pCsvSegment, 2);
}

// ---- Checks against one application group
// ---------------------------------------------------------

CsvRtn CsvIsCritValueValid(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                           const char* pValue, CsvNum QueryNum) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  const ArcFolder* def = Def(pCsvFolder);
  if (pS == nullptr || def == nullptr) return rtn;
  const int n = FieldByQueryNum(def, QueryNum);
  // An unknown query number returns the preset result, whereas an unknown group below is reported
  // as an error.
  if (n < 0) return rtn;
  const int g = GroupByName(def, pApplGroupName);
  if (g < 0) return Fail(rtn, CSV_MSG_NO_APPL_GROUPS);
  if (def->appl_flds == nullptr || def->appl_flds[g] == nullptr) return rtn;
  // The map turns the folder field into this group's field, and false selects the default date
  // format.
  return CheckValue(pS, def, g, def->appl_flds[g][n][0], pValue, false, rtn);
}

// Like CsvIsCritValueValid, but the caller names the group's field directly by its index, so no
// folder map is needed to find it, and dates are read in the display format.
CsvRtn CsvIsIndexValueValid(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGrpName,
                            const char* pValue, CsvNum AGFieldOrder) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  const ArcFolder* def = Def(pCsvFolder);
  // A negative index must stop here, before the cast to unsigned; CheckValue tests the upper
  // bound.
  if (pS == nullptr || def == nullptr || AGFieldOrder < 0) return rtn;
  const int g = GroupByName(def, pApplGrpName);
  // A group the folder does not have: the same answer as the criterion check gives.
  if (g < 0) return Fail(rtn, CSV_MSG_NO_APPL_GROUPS);
  return CheckValue(pS, def, g, static_cast<uint32_t>(AGFieldOrder), pValue, true, rtn);
}

// Looks the field up by its database name, reads the value in the display format under the same
// limits as CheckValue, and writes the internal number as decimal text.
CsvRtn CsvGetInternalDate(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pApplGroupName,
                          const char* pName, const char* pValue, char* internal_date) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  CsvRtn rtn = vek::com::Preset(pS);
  const ArcFolder* def = Def(pCsvFolder);
  if (pS == nullptr || def == nullptr || pName == nullptr || internal_date == nullptr) return rtn;
  const int g = GroupByName(def, pApplGroupName);
  if (g < 0) return Fail(rtn, CSV_MSG_NO_APPL_GROUPS);
  const ArcApplGroup& ag = def->appl_grps[g];
  for (uint32_t i = 0; i < ag.flds_num; ++i) {
    const ArcFieldFixedInfo& gf = ag.flds[i];
    if (std::strcmp(gf.db_name, pName) != 0) continue;
    // A field that is missing, not used or not a date leaves the output as it was.
    if (!IsDateQual(gf.qual) || (gf.type != 'B' && gf.type != 'I' && gf.type != 'N')) return rtn;
    const int n = FirstFolderField(def, g, i);
    if (n < 0) return rtn;
    const ArcFieldInfo& fld = def->flds[n];
    const ArcFieldDateInfo& dp =
        gf.type == 'B' ? fld.id_info.info.b.qual.date : fld.id_info.info.i.qual.date;
    const char* text = pValue != nullptr ? pValue : "";
    ArcDateType lo = 0, hi = 0;
    if (!ReadDateWith(text, dp.dspl_fmt, static_cast<char>(dp.def), gf.qual, &lo, &hi) ||
        lo < MinOf(fld) || hi > MaxOf(fld))
      return InvalidDate(pS, rtn, text, gf, fld, dp.dspl_fmt);
    // The caller's buffer must hold 21 bytes: a sign, 19 digits and the terminator cover any
    // 64-bit value. For a text that covers a span, the first value is written.
    std::snprintf(internal_date, 21, "%lld", static_cast<long long>(lo));
    return rtn;
  }
  return rtn;
}

// ---- Default value texts
// -------------------------------------------------------------------------

namespace {

// Puts n in the one DateAdd argument that fits the unit, with the others 0. An unknown unit gives
// -1, in line with the negative values that callers treat as failure.
ArcDateType MoveBy(ArcDateType t, char kind, int32_t n, ArcDateQual q) {
  switch (std::toupper(static_cast<unsigned char>(kind))) {
    case 'D':
      return ArcDate_DateAdd(t, n, 0, 0, 0, 0, 0, q);
    case 'M':
      return ArcDate_DateAdd(t, 0, n, 0, 0, 0, 0, q);
    case 'Y':
      return ArcDate_DateAdd(t, 0, 0, n, 0, 0, 0, q);
    case 'H':
      return ArcDate_DateAdd(t, 0, 0, 0, n, 0, 0, q);
    case 'I':
      return ArcDate_DateAdd(t, 0, 0, 0, 0, n, 0, q);
    case 'S':
      return ArcDate_DateAdd(t, 0, 0, 0, 0, 0, n, q);
    default:
      return -1;
  }
}

// Reads the member that belongs to the field's type; which picks the first (0) or second (1)
// stored default.
int64_t ValueAtWidth(const ArcFieldInfo& fld, int which) {
  const ArcField& v = fld.id_info.def_value[which];
  return fld.type == 'B' ? v.b : fld.type == 'I' ? v.i : v.n;
}

// The date a date field's default `DataID` stands for.
ArcDateType DefaultDate(const ArcFieldInfo& fld, const CsvCrit& c, int DataID) {
  // With both stored values 0, a between operator, unit 'M' and offset -1, d1 is today and d2 the
  // date a month ago: DataID 0 then gives the date a month ago and DataID 1 gives today.
  const ArcFieldDateInfo& dp = DatePart(fld);
  const ArcDateQual q = static_cast<ArcDateQual>(fld.qual);
  const bool between = (c.DefSearchOperator & (ARC_OPS_BETWEEN | ARC_OPS_NOT_BETWEEN)) != 0;
  // The offset counts for a between operator alone; a single value is not moved.
  const int32_t n = between ? dp.def_i : 0;
  const int64_t v = ValueAtWidth(fld, DataID);
  const ArcDateType today = ArcDate_GetCurrent(q);
  // A stored value of 0 or less stands for today, worked out anew at each call.
  const ArcDateType d1 = v > 0 ? v : today;
  ArcDateType d2 = 0;
  if (n != 0) {
    d2 = MoveBy(d1, static_cast<char>(dp.def), n, q);
  } else if (ValueAtWidth(fld, 1) > 0) {
    d2 = v;
  } else {
    d2 = between ? today : d1;
  }
  if (!between) return d2;
  // Putting the two in order here means a negative offset needs no swap flag, unlike in
  // CsvGetBetweenEndingText.
  const ArcDateType lo = d1 < d2 ? d1 : d2;
  const ArcDateType hi = d1 < d2 ? d2 : d1;
  return DataID == 0 ? lo : hi;
}

}  // namespace

// Builds the text in a local buffer, then either copies it to Misc or, for a choice field, looks
// up the wording shown for it. The result is always Misc, so pS must not be null and the text
// lasts until Misc is next written.
const char* ConvertToString(_CommonServerInternalServer* pS, CsvFolder* pCsvFolder, CsvNum CritNum,
                            int DataID) {
  char* out = pS->Misc;
  out[0] = '\0';
  const ArcFolder* def = Def(pCsvFolder);
  if (def == nullptr || CritNum < 0 || CritNum >= pCsvFolder->NumCrit) return out;
  const ArcFieldInfo& fld = def->flds[CritNum];
  const CsvCrit& c = pCsvFolder->Crit[CritNum];
  const ArcField& v = fld.id_info.def_value[DataID == 0 ? 0 : 1];
  const int which = DataID == 0 ? 0 : 1;
  // CsCreateFloatString may write up to 400 bytes and is not told the size of its buffer, so this
  // must not be made smaller.
  char text[400] = "";
  switch (fld.type) {
    case 'A':
    case 'S':
    case 'T':
      vek::com::CopyField(text, sizeof text, v.str);
      break;
    case 'D':
      CsCreateFloatString(text, fld.id_info.info.d.right, v.d);
      break;
    case 'R':
      if (c.NumSegments > 0) {
        // The segment text comes back in a server's Misc, so it is taken into text before the
        // final copy writes Misc. The first segment alone is shown.
        vek::com::CopyField(text, sizeof text,
                            CsvGetSegmentSelectedText(&pS->UserServer, &c.pSegments[0]));
      }
      break;
    case 'B':
    case 'I':
    case 'N':
      if (IsDateQual(fld.qual)) {
        const ArcDateType d = DefaultDate(fld, c, which);
        // Either failure, no date or no text for it, ends as an empty default.
        if (d < 0 || ArcDate_DateToString(text, d, DatePart(fld).def_fmt,
                                          static_cast<ArcDateQual>(fld.qual)) == nullptr)
          text[0] = '\0';
      } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(ValueAtWidth(fld, which)));
      }
      break;
    default:
      break;
  }
  if (c.Type == 'C' && (fld.id_info.mask & ARC_FLDID_SHOW_INTERNAL) == 0 && fld.type != 'G') {
    // The default is a stored value: show the choice that stands for it.
    for (uint32_t g = 0; g < def->appl_grp_num; ++g) {
      if (def->appl_flds == nullptr || def->appl_flds[g] == nullptr) continue;
      const uint32_t idx = def->appl_flds[g][CritNum][0];
      if (!CsFieldIsUsed(idx) || idx >= def->appl_grps[g].flds_num) continue;
      const ArcFieldFixedInfo& gf = def->appl_grps[g].flds[idx];
      // internal and external run in parallel: if internal[2] equals the stored text, external[2]
      // is shown. The first match in the first group that has one wins.
      for (uint32_t k = 0; k < gf.alias_num; ++k) {
        const char* stored = gf.internal != nullptr ? gf.internal[k].str : nullptr;
        if (stored != nullptr && std::strcmp(stored, text) == 0) {
          vek::com::CopyField(pS->Misc, gf.external != nullptr ? gf.external[k].str : nullptr);
          return out;
        }
      }
    }
    // No group has a choice for the stored value, so the raw value is not shown in its place.
    return out;
  }
  vek::com::CopyField(pS->Misc, text);
  return out;
}

const char* CsvGetCritDefaultValue(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvNum CritNum,
                                   CsvNum ValueNum) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  const ArcFolder* def = Def(pCsvFolder);
  // Without a server there is no Misc to return, so a constant empty text stands in and the caller
  // never gets null.
  if (pS == nullptr) return "";
  pS->Misc[0] = '\0';
  if (def == nullptr || CritNum < 0 || CritNum >= pCsvFolder->NumCrit) return pS->Misc;
  bool queried = false;
  for (CsvNum i = 0; i < pCsvFolder->NumQueryCrit && !queried; ++i)
    queried = pCsvFolder->QueryOrder[i] == CritNum;
  // A default is given just for a criterion that is in the query order and whose field is marked
  // as having one.
  if (!queried || (def->flds[CritNum].id_info.mask & ARC_FLDID_HAS_DEFAULT) == 0) return pS->Misc;
  const CsvOp op = pCsvFolder->Crit[CritNum].DefSearchOperator;
  // A second value has a meaning only for a range, so other operators get an empty text for it.
  if (ValueNum == 1 && (op & (ARC_OPS_BETWEEN | ARC_OPS_NOT_BETWEEN)) == 0) return pS->Misc;
  return ConvertToString(pS, pCsvFolder, CritNum, ValueNum == 0 ? 0 : 1);
}
