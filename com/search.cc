// The folder search: the caller's criterion values checked, turned into one WHERE text per
// application group with its segment restriction, annotation and text search, and run as a
// document query whose rows land in the folder's hit list; and the search with a WHERE text
// of the caller's own.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "arccs.h"
#include "arccs_docs.h"
#include "arcdate.h"
#include "search_queries.h"
#include "vekcsv.h"

namespace {

using vek::com::Priv;

// The pieces Tail puts together: operator, begin, the values with the separator between them, end.
// For IN over 1 and 2 that gives " IN  ( 1 , 2 ) ", and for BETWEEN over 5 and 9 " BETWEEN 5 AND
// 9".
struct OprEntry {
  CsvOp Opr;
  const char* SqlOperator;
  const char* SqlBeginGroup;
  const char* SqlSeparator;
  const char* SqlEndGroup;
};

constexpr OprEntry kOprInfo[] = {
    {ARC_OPS_EQ, " = ", "", "", ""},
    {ARC_OPS_NE, " <> ", "", "", ""},
    {ARC_OPS_LT, " < ", "", "", ""},
    {ARC_OPS_LE, " <= ", "", "", ""},
    {ARC_OPS_GT, " > ", "", "", ""},
    {ARC_OPS_GE, " >= ", "", "", ""},
    {ARC_OPS_BETWEEN, " BETWEEN ", "", " AND ", ""},
    {ARC_OPS_NOT_BETWEEN, " NOT BETWEEN ", "", " AND ", ""},
    {ARC_OPS_IN, " IN ", " ( ", " , ", " ) "},
    {ARC_OPS_NOT_IN, " NOT IN ", " ( ", " , ", " ) "},
    {ARC_OPS_LIKE, " LIKE ", "", "", ""},
    {ARC_OPS_NOT_LIKE, " NOT LIKE ", "", "", ""},
};
// Must equal the number of rows in kOprInfo. It doubles as the answer "not found" of
// GetOprInfoIndex.
constexpr int kNumOpr = 12;

// Matches the whole value, so a combination of several operator bits is not found. Tail uses the
// index without a test and relies on CheckCrit having refused unknown operators.
int GetOprInfoIndex(CsvOp op) {
  for (int i = 0; i < kNumOpr; ++i) {
    if (kOprInfo[i].Opr == op) return i;
  }
  return kNumOpr;
}

struct ColorMap {
  char GuiColor;
  ArcAnnColor ServerColor;
};
constexpr ColorMap kColorMap[] = {{'W', 1}, {'B', 2}, {'R', 3}, {'L', 4}, {'G', 5},
                                  {'Y', 6}, {'M', 7}, {'C', 8}, {'O', 9}};

// Looks at the first character only and minds its case: a text starting with 'R' gives 3, one with
// 'r' gives 0, as does an empty text.
ArcAnnColor ColorOf(const std::string& text) {
  for (const ColorMap& c : kColorMap) {
    if (!text.empty() && text[0] == c.GuiColor) return c.ServerColor;
  }
  return 0;
}

// Longest value text accepted, and also the length to which a LIKE pattern is cut after its
// wildcards are added.
constexpr size_t kValueMax = 254;
// Limit for each of the two clause areas, terminator included. Area refuses the text that would
// pass it.
constexpr size_t kClauseArea = 32000;
// Blanks kept open right after "WHERE " so that a segment-date condition can come first, whatever
// the order of the criteria. They fill positions 6 to 205: the condition goes into 6 to 200, and
// the joining " AND " starts at 201.
constexpr size_t kReserved = 200;
constexpr size_t kPrefix = 6;  // "WHERE "
// The reserved room's last five characters, where " AND " joins a segment-date condition.
constexpr size_t kJoinAt = kPrefix + kReserved - 5;

// The qualifier counts only together with a numeric type: dates are handled as numbers, and
// callers test both.
bool IsDateQual(ArcFieldTypeQual q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }
bool IsNumeric(ArcFieldType t) { return t == 'B' || t == 'I' || t == 'N'; }
bool IsPair(CsvOp op) { return op == ARC_OPS_BETWEEN || op == ARC_OPS_NOT_BETWEEN; }

const ArcFieldDateInfo& DatePart(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.qual.date : fld.id_info.info.i.qual.date;
}
int64_t MinOf(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.min : fld.id_info.info.i.min;
}
int64_t MaxOf(const ArcFieldInfo& fld) {
  return fld.type == 'B' ? fld.id_info.info.b.max : fld.id_info.info.i.max;
}

// One value of a criterion, converted to its field's type.
struct Value {
  std::string text;
  ArcField fld{};
  // First and last date a date text covers; they are equal when it names a single one.
  ArcDateType lo = 0, hi = 0;
};

// The group field folder field `n` maps to in slot `slot` of group `g`, or null.
const ArcFieldFixedInfo* Mapped(const ArcFolder* def, uint32_t g, uint32_t n, int slot = 0) {
  if (def->appl_flds == nullptr || def->appl_flds[g] == nullptr) return nullptr;
  const uint32_t idx = def->appl_flds[g][n][slot];
  // A mapping that is unused or points past the group's fields counts as no mapping, so callers
  // have just null to test. Slot 1 is the second field of a folder field mapped to two.
  if (!CsFieldIsUsed(idx) || idx >= def->appl_grps[g].flds_num) return nullptr;
  return &def->appl_grps[g].flds[idx];
}

bool ReadDate(const char* text, const ArcFieldInfo& fld, ArcDateType* lo, ArcDateType* hi) {
  const ArcFieldDateInfo& dp = DatePart(fld);
  const auto q = static_cast<ArcDateQual>(fld.qual);
  // The field's own format is tried before the shorthand, so a text valid in both is read as an
  // ordinary date.
  if (ArcDate_StringToDate(text, dp.def_fmt, q, lo, hi) == 0) return true;
  return CsTryShorthandForToday(text, static_cast<char>(dp.def), static_cast<char>(fld.qual),
                                dp.def_fmt, lo, hi) == 0;
}

// Works in place on the caller's text and removes blanks, not tabs. Source and target overlap,
// hence memmove.
void Trim(char* s) {
  if (s == nullptr) return;
  size_t b = 0, e = std::strlen(s);
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  std::memmove(s, s + b, e - b);
  s[e - b] = '\0';
}

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// The text a choice alias shows (Part of opening: internal or external by the field's mask).
const char* Shown(const ArcFieldInfo& fld, const ArcFieldFixedInfo& gf, uint32_t k) {
  const bool internal = (fld.id_info.mask & ARC_FLDID_SHOW_INTERNAL) != 0;
  const ArcField* values = internal ? gf.internal : gf.external;
  const char* t = values != nullptr ? values[k].str : nullptr;
  // An empty text instead of null, so the result can be compared with a std::string. CheckChoice
  // and Translate both compare through this function, so they agree on which aliases a choice
  // stands for.
  return t != nullptr ? t : "";
}

// The state of one search, freed whatever the outcome.
class Search {
 public:
  Search(_CommonServerInternalServer* pS, CsvFolder* cf, _CommonServerInternalFolder* f,
         CsvInvlSearchInfo* info)
      : pS_(pS), cf_(cf), def_(f->pArcFolder), info_(info), rtn_(vek::com::Preset(pS)) {}

  CsvRtn rtn() const { return rtn_; }

  // Checks every query criterion; false with the RC 5 result set.
  bool Validate(bool* any) {
    // Indexed by the folder's field number, not by the place in QueryOrder.
    values_.assign(def_->flds_num, {});
    specified_.assign(def_->flds_num, false);
    // Every group starts out as searched; CheckChoice strikes out those that a choice rules out.
    searched_.assign(def_->appl_grp_num, true);
    // The field of the latest choice that struck out a group, named in the message when a later
    // choice leaves none.
    int narrowing = -1;
    *any = false;
    int first = -1;
    for (CsvNum q = 0; q < cf_->NumQueryCrit; ++q) {
      const int n = cf_->QueryOrder[q];
      // Entries of the query order that name no field of the folder are passed over.
      if (n < 0 || static_cast<uint32_t>(n) >= def_->flds_num) continue;
      // The field to report when no criterion has a value at all.
      if (first < 0) first = n;
      if (!CheckCrit(n, &narrowing, any)) return false;
    }
    if (!*any) return Invalid(first < 0 ? 0 : first, 0, CSV_MSG_NO_VALUES_SPECIFIED);
    return true;
  }

  const std::vector<Value>& values(int n) const { return values_[n]; }
  bool searched(uint32_t g) const { return searched_[g]; }
  bool specified(int n) const { return specified_[n]; }
  std::vector<Value>& mutable_values(int n) { return values_[n]; }

 private:
  // Returns false in every case so that a check can end with it. The message points at MsgSubs, so
  // the inserts must be set for this message too. The criterion number is held between 0 and
  // NumCrit.
  bool Invalid(int crit, CsvNum value, CsvMsgID id) {
    rtn_.RC = CSV_RC_INVALID_SEARCH;
    rtn_.Msg.ID = id;
    rtn_.Msg.pMsgData = pS_->MsgSubs;
    if (info_ != nullptr) {
      info_->CritNum = crit < 0 ? 0 : (crit > cf_->NumCrit ? cf_->NumCrit : crit);
      info_->ValueNum = value;
    }
    return false;
  }
  // Keeps the address, not the data, so `data` must live as long as the message. Folder
  // definitions do; a local text has to go through Text.
  void Insert(int i, CsvDataType type, const void* data) {
    pS_->MsgSubs[i].pData = const_cast<void*>(data);
    pS_->MsgSubs[i].Type = type;
  }
  // `i` is the place in the message and `slot` the saved copy. Two texts in one message need
  // different slots, or the second would overwrite the first.
  void Text(int i, int slot, const std::string& text) {
    vek::com::CopyField(pS_->pSavedSubs[slot], 256, text.c_str());
    Insert(i, CSV_STRING, pS_->pSavedSubs[slot]);
  }
  // The number travels in the pointer itself; there is nothing behind it to read.
  void Constant(int i, size_t v) {
    Insert(i, CSV_CONSTANT, reinterpret_cast<void*>(static_cast<uintptr_t>(v)));
  }

  // Checks one criterion in a fixed order: a value is present, the operator is allowed, the texts
  // are short enough, each converts, a pair is in order, a choice is known. Later steps rely on
  // earlier ones. An empty criterion that may be empty returns true without being marked as
  // specified.
  bool CheckCrit(int n, int* narrowing, bool* any) {
    CsvCrit& c = cf_->Crit[n];
    const ArcFieldInfo& fld = def_->flds[n];
    const CsvOp op = c.SearchOperator;
    // Blanks around numbers are removed in the caller's own buffer, so a field of blanks counts as
    // empty below. String values keep their blanks.
    if (fld.type == 'I' || fld.type == 'B' || fld.type == 'N' || fld.type == 'D') {
      Trim(c.pSearchValue[0]);
      if (IsPair(op)) Trim(c.pSearchValue[1]);
    }
    bool layout;
    if (c.Type == 'S') {
      layout = c.pSearchSegment != nullptr;
    } else if (IsPair(op)) {
      // One filled side is enough here, so a half-filled pair is reported further down instead of
      // being ignored.
      layout = !Empty(c.pSearchValue[0]) || !Empty(c.pSearchValue[1]);
    } else {
      layout = !Empty(c.pSearchValue[0]);
    }
    if (!layout) {
      // With this mask bit set, the field must have a value, and an empty one is an error.
      if ((fld.id_info.mask & 0x1) != 0) {
        Insert(0, CSV_STRING, fld.name);
        return Invalid(n, 0, CSV_MSG_VALUE_NOT_SPECIFIED);
      }
      return true;
    }
    specified_[n] = true;
    *any = true;
    // A segment is chosen by pointer, so there is no text to check; GroupRequest::Build takes the
    // table name from it.
    if (c.Type == 'S') return true;
    // In, not in, like and not like have no form over a date range.
    const bool date_field = IsNumeric(fld.type) && IsDateQual(fld.qual);
    const bool no_date_form =
        op == ARC_OPS_IN || op == ARC_OPS_NOT_IN || op == ARC_OPS_LIKE || op == ARC_OPS_NOT_LIKE;
    // A field searched over a pair of range fields (each document's low and high value) asks
    // whether one value lies in the document's range: a list or a range of values has no
    // form there.
    const bool no_range_form =
        fld.map_type == 2 && (op == ARC_OPS_IN || op == ARC_OPS_NOT_IN || op == ARC_OPS_BETWEEN ||
                              op == ARC_OPS_NOT_BETWEEN);
    // Three refusals share one message: an operator missing from the table, one the criterion does
    // not permit, and one that has no form for this kind of field.
    if (GetOprInfoIndex(op) == kNumOpr || (c.PermittedSearchOperators & op) == 0 ||
        (date_field && no_date_form) || no_range_form) {
      Insert(0, CSV_STRING, fld.name);
      return Invalid(n, 0, CSV_MSG_INVALID_OPERATOR);
    }
    if (IsPair(op)) {
      for (CsvNum v = 0; v < 2; ++v) {
        if (Empty(c.pSearchValue[v])) {
          Insert(0, CSV_STRING, fld.name);
          // The value number tells the caller which side is empty, 0 for the first and 1 for the
          // second.
          return Invalid(n, v, CSV_MSG_ONLY_ONE_VALUE_GIVEN);
        }
      }
    }
    // The value texts.
    std::vector<std::string> texts;
    if (op == ARC_OPS_IN || op == ARC_OPS_NOT_IN) {
      // A list is split at blanks, and runs of them count as one: "10 20  30" gives three values.
      // A value with a blank inside cannot be given this way.
      const char* p = c.pSearchValue[0];
      while (*p != '\0') {
        while (*p == ' ') ++p;
        const char* e = p;
        while (*e != '\0' && *e != ' ') ++e;
        if (e > p) texts.emplace_back(p, e);
        p = e;
      }
    } else if (IsPair(op)) {
      texts = {c.pSearchValue[0], c.pSearchValue[1]};
    } else {
      texts = {c.pSearchValue[0]};
    }
    // All lengths are checked before any value is converted, so the text quoted in this message is
    // the one that is too long.
    for (size_t v = 0; v < texts.size(); ++v) {
      if (texts[v].size() > kValueMax) {
        Text(0, 0, texts[v]);
        Insert(1, CSV_STRING, fld.name);
        Constant(2, kValueMax);
        return Invalid(n, IsPair(op) ? static_cast<CsvNum>(v) : 0, CSV_MSG_TOO_MANY_VALUE_CHARS);
      }
    }
    std::vector<Value>& vals = values_[n];
    for (size_t v = 0; v < texts.size(); ++v) {
      Value val;
      val.text = texts[v];
      const CsvNum vn = IsPair(op) ? static_cast<CsvNum>(v) : 0;
      // Choice criteria keep their raw text: what a choice stands for differs from group to group,
      // and Translate works it out for each.
      if (c.Type == 'A' || c.Type == 'N' || c.Type == 'T' || c.Type == 'Z') {
        const int r = Convert(n, op, vn, &val);
        if (r < 0) return false;
        if (r == 0) continue;  // the latest word keeps no value
      }
      vals.push_back(std::move(val));
    }
    // Runs on converted values, so numbers compare as numbers: 9 to 10 is in order, although "9"
    // sorts after "10" as text.
    if (IsPair(op) && vals.size() == 2 && !InOrder(fld, vals[0], vals[1])) {
      Insert(0, CSV_STRING, fld.name);
      return Invalid(n, 1, CSV_MSG_INVALID_RANGE);
    }
    if (c.Type == 'C') return CheckChoice(n, narrowing);
    return true;
  }

  static bool InOrder(const ArcFieldInfo& fld, const Value& a, const Value& b) {
    // Two spans are refused only when the first begins after the second has ended. Equal or
    // overlapping dates pass.
    if (IsNumeric(fld.type) && IsDateQual(fld.qual)) return a.lo <= b.hi;
    switch (fld.type) {
      case 'B':
        return a.fld.b <= b.fld.b;
      case 'I':
        return a.fld.i <= b.fld.i;
      case 'N':
        return a.fld.n <= b.fld.n;
      case 'D':
        return a.fld.d <= b.fld.d;
      case 'S':
        // Compares the bytes as typed, before StringValue applies the group field's case.
        return a.text <= b.text;
      default:
        return true;
    }
  }

  // 1 kept, 0 the latest word (no value), -1 invalid.
  int Convert(int n, CsvOp op, CsvNum vn, Value* val) {
    const ArcFieldInfo& fld = def_->flds[n];
    const char* text = val->text.c_str();
    // The checks follow the field's type. On failure the message and its inserts are already set,
    // so the caller just stops. Invalid returns false, which makes each `Invalid(...) ? 1 : -1`
    // below give -1.
    switch (fld.type) {
      case 'A':
      case 'T':
        return 1;
      case 'C':
        // The colour number is kept in `fld.i`, from where Build takes it.
        val->fld.i = ColorOf(val->text);
        return 1;
      case 'B':
      case 'I':
      case 'N':
        if (strcasecmp(text, g_Csv.StringForLatest) == 0) {
          // The latest word works with equals, for one criterion per search, and only if the field
          // is mapped in each group of the folder. LatestCritNum below 0 means that no other
          // criterion has claimed it yet.
          bool ok = op == ARC_OPS_EQ && pS_->LatestCritNum < 0;
          for (uint32_t g = 0; ok && g < def_->appl_grp_num; ++g)
            ok = Mapped(def_, g, n) != nullptr;
          const ArcFldIdMask m = fld.id_info.mask;
          ok = ok && (fld.type == 'N' ? (m & 0x1) == 0 : m == 0);
          if (!ok) {
            Text(0, 0, val->text);
            Insert(1, CSV_STRING, fld.name);
            vek::com::CopyField(pS_->Misc, val->text.c_str());
            return Invalid(n, vn, CSV_MSG_LATEST_CANNOT_BE_USED) ? 1 : -1;
          }
          // Held in the session, where the row callback looks for it. The value is dropped, so
          // this criterion adds no condition to the WHERE text.
          pS_->LatestCritNum = n;
          return 0;
        }
        if (IsDateQual(fld.qual)) {
          // The whole span must lie within the field's limits, not just one end of it.
          if (!ReadDate(text, fld, &val->lo, &val->hi) || val->lo < MinOf(fld) ||
              val->hi > MaxOf(fld)) {
            const ArcFieldDateInfo& dp = DatePart(fld);
            char lo[ARCDATE_STRING_SIZE] = "", hi[ARCDATE_STRING_SIZE] = "";
            const auto q = static_cast<ArcDateQual>(fld.qual);
            // Limits below 1 are shown as 1, the same floor SegmentBounds uses.
            ArcDate_DateToString(lo, MinOf(fld) < 1 ? 1 : MinOf(fld), dp.def_fmt, q);
            ArcDate_DateToString(hi, MaxOf(fld) < 1 ? 1 : MaxOf(fld), dp.def_fmt, q);
            Text(0, 0, val->text);
            Insert(1, CSV_STRING, fld.name);
            Text(2, 1, lo);
            Text(3, 2, hi);
            return Invalid(n, vn, CSV_MSG_INVALID_DATE) ? 1 : -1;
          }
          return 1;
        } else {
          char* end = nullptr;
          // strtoll sets errno on overflow but does not clear it, so an old ERANGE would refuse a
          // good number. The end pointer catches trailing text: "12x" stops at the x and is
          // refused.
          errno = 0;
          const long long v = std::strtoll(text, &end, 10);
          if (end == text || *end != '\0' || errno == ERANGE || v < MinOf(fld) || v > MaxOf(fld)) {
            Text(0, 0, val->text);
            Insert(1, CSV_STRING, fld.name);
            if (fld.type == 'B') {
              Insert(2, CSV_BIGINT, &fld.id_info.info.b.min);
              Insert(3, CSV_BIGINT, &fld.id_info.info.b.max);
            } else {
              Insert(2, CSV_LONG, &fld.id_info.info.i.min);
              Insert(3, CSV_LONG, &fld.id_info.info.i.max);
            }
            return Invalid(n, vn, CSV_MSG_INVALID_INTEGER) ? 1 : -1;
          }
          // The value has passed the field's limits before it is narrowed to the width of its
          // type.
          if (fld.type == 'B') val->fld.b = v;
          if (fld.type == 'I') val->fld.i = static_cast<int32_t>(v);
          if (fld.type == 'N') val->fld.n = static_cast<int16_t>(v);
          return 1;
        }
      case 'D': {
        std::string t = val->text;
        // The installation's decimal character becomes a point before strtod reads the text; just
        // the first one is replaced, so a second makes the value invalid.
        if (const size_t p = t.find(g_Csv.CharacterForDecimalPoint); p != std::string::npos)
          t[p] = '.';
        char* end = nullptr;
        const double d = std::strtod(t.c_str(), &end);
        const size_t dot = t.find('.');
        // Digits after the point as typed: "12.50" has length 5 and the point at 2, which gives 2.
        // Trailing zeros count towards the limit.
        const size_t places = dot == std::string::npos ? 0 : t.size() - dot - 1;
        const ArcFieldTypeInfoDecimal& di = fld.id_info.info.d;
        // Not a number passes no range test: it would reach the WHERE text as a bare word.
        if (end == t.c_str() || *end != '\0' || !std::isfinite(d) || d < di.min || d > di.max ||
            places > di.right) {
          Text(0, 0, val->text);
          Insert(1, CSV_STRING, fld.name);
          Insert(2, CSV_DOUBLE, &di.min);
          Insert(3, CSV_DOUBLE, &di.max);
          Insert(4, CSV_SHORT, &di.right);
          Invalid(n, vn, CSV_MSG_INVALID_DECIMAL);
          // Added after Invalid because this is the only message that carries a number of decimal
          // places.
          rtn_.Msg.NumDecPoints = di.right;
          return -1;
        }
        val->fld.d = d;
        return 1;
      }
      case 'S': {
        // If any group strips quote characters from the value, what is typed may be longer than
        // what is compared, so the entry limit is not applied.
        bool quoted = false;
        for (uint32_t g = 0; g < def_->appl_grp_num; ++g) {
          if (const ArcFieldFixedInfo* gf = Mapped(def_, g, n)) {
            quoted = quoted || gf->q_leading[0] != '\0' || gf->q_strip[0] != '\0' ||
                     gf->q_trailing[0] != '\0';
          }
        }
        // A negative maximum means no limit.
        const CsvNum max = cf_->Crit[n].MaxEntryChars;
        if (!quoted && max >= 0 && val->text.size() > static_cast<size_t>(max)) {
          Text(0, 0, val->text);
          Insert(1, CSV_STRING, fld.name);
          Constant(2, static_cast<size_t>(max));
          return Invalid(n, vn, CSV_MSG_TOO_MANY_VALUE_CHARS) ? 1 : -1;
        }
        return 1;
      }
      default:
        return 1;
    }
  }

  // Checks that the choice is one of those offered, then strikes out the groups that have no alias
  // showing it. The effect adds up over several choice criteria, because a group struck out by one
  // stays out.
  bool CheckChoice(int n, int* narrowing) {
    const CsvCrit& c = cf_->Crit[n];
    const ArcFieldInfo& fld = def_->flds[n];
    const std::string& choice = values_[n].empty() ? std::string() : values_[n][0].text;
    bool found = false;
    for (CsvNum k = 0; k < c.NumChoices && !found; ++k)
      found = c.ppChoices[k] != nullptr && choice == c.ppChoices[k];
    if (!found) {
      Text(0, 0, choice);
      Insert(1, CSV_STRING, fld.name);
      return Invalid(n, 0, CSV_MSG_INVALID_CHOICE);
    }
    bool narrowed = false, left = false;
    for (uint32_t g = 0; g < def_->appl_grp_num; ++g) {
      if (!searched_[g]) continue;
      bool keep;
      // A field of type G chooses the application group by name. This selection is its whole
      // effect, and Build adds no condition for it.
      if (fld.type == 'G') {
        keep = choice == def_->appl_grps[g].name;
      } else {
        keep = false;
        // A group in which the field is not mapped cannot match the choice and is struck out.
        if (const ArcFieldFixedInfo* gf = Mapped(def_, g, n)) {
          for (uint32_t k = 0; k < gf->alias_num && !keep; ++k) keep = choice == Shown(fld, *gf, k);
        }
      }
      if (!keep) {
        searched_[g] = false;
        narrowed = true;
      }
      left = left || keep;
    }
    // Each choice may be valid alone and still exclude the other: if one leaves groups 0 and 1 and
    // the next exists in group 2 only, nothing remains to be searched. The message then names both
    // fields.
    if (!left) {
      Text(0, 0, choice);
      Insert(1, CSV_STRING, fld.name);
      if (*narrowing >= 0) {
        Text(2, 1, values_[*narrowing].empty() ? "" : values_[*narrowing][0].text);
        Insert(3, CSV_STRING, def_->flds[*narrowing].name);
      } else {
        Text(2, 1, "");
        Text(3, 2, "");
      }
      return Invalid(n, 0, CSV_MSG_INCOMPATIBLE_VALUES);
    }
    if (narrowed) *narrowing = n;
    return true;
  }

  _CommonServerInternalServer* pS_;
  CsvFolder* cf_;
  const ArcFolder* def_;
  CsvInvlSearchInfo* info_;
  CsvRtn rtn_;
  // One list per folder field; it stays empty for a segment and for the latest word.
  std::vector<std::vector<Value>> values_;
  std::vector<bool> specified_;
  std::vector<bool> searched_;
};

// A clause area of a fixed size: a write that would pass its end marks it overflowed instead.
struct Area {
  std::string text;
  bool overflow = false;
  void Add(std::string_view s) {
    // One character is kept back for the terminator. A refused text leaves the area as it was, but
    // the mark stays set, so callers may go on adding and test once at the end.
    if (text.size() + s.size() + 1 > kClauseArea) {
      overflow = true;
      return;
    }
    text.append(s);
  }
};

// Removes the characters of `set` from `s` as the group field asks.
void Unquote(std::string* s, const ArcFieldFixedInfo& gf) {
  // strchr also finds the terminator of the set, so a NUL character must be excluded by hand.
  auto in = [](const char* set, char ch) { return ch != '\0' && std::strchr(set, ch) != nullptr; };
  std::string out;
  // Strip characters go first, wherever they stand, and the ends are trimmed afterwards: with
  // strip "-" and leading "0", "0-012" becomes "0012" and then "12".
  for (char ch : *s) {
    if (!in(gf.q_strip, ch)) out += ch;
  }
  size_t b = 0;
  while (b < out.size() && in(gf.q_leading, out[b])) ++b;
  size_t e = out.size();
  while (e > b && in(gf.q_trailing, out[e - 1])) --e;
  *s = out.substr(b, e - b);
}

std::string Num(long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", v);
  return buf;
}

// The segment dates a segment-date criterion can find documents in. The archive searches
// only the segments whose dates lie within these bounds, and passes over a group whose last
// document date lies outside them, so an open-ended operator must leave its open side at the
// field's limit: the range of the value alone would lose every later (or earlier) document
// of a greater (or less) search, and every other day's of a not-equal one. The WHERE text
// still holds the exact condition.
void SegmentBounds(const ArcFieldInfo& fld, CsvOp op, const std::vector<Value>& vals, ArcBigInt* lo,
                   ArcBigInt* hi) {
  // The limits are raised to at least 1 and kept in order, so an open side always gets a usable
  // bound.
  const ArcBigInt min = MinOf(fld) < 1 ? 1 : MinOf(fld);
  const ArcBigInt max = MaxOf(fld) < min ? min : MaxOf(fld);
  *lo = vals.front().lo;
  *hi = vals.back().hi;
  // With limits 1 and 30000 and a value covering 15000 to 15030: equals gives 15000 to 15030,
  // greater gives 15000 to 30000, less gives 1 to 15030, and not equal gives 1 to 30000.
  switch (op) {
    case ARC_OPS_GT:
    case ARC_OPS_GE:
      *hi = max;
      break;
    case ARC_OPS_LT:
    case ARC_OPS_LE:
      *lo = min;
      break;
    case ARC_OPS_NE:
    case ARC_OPS_NOT_BETWEEN:
      *lo = min;
      *hi = max;
      break;
    case ARC_OPS_IN:
      // The values of a choice come in alias order, not in date order.
      for (const Value& v : vals) {
        if (v.lo < *lo) *lo = v.lo;
        if (v.hi > *hi) *hi = v.hi;
      }
      break;
    // Between needs no case: the first value's low end and the second's high end are already its
    // bounds.
    default:
      break;
  }
}

// One group's request, built from the checked values.
class GroupRequest {
 public:
  // The two areas belong to the caller and are emptied here for reuse. Only one request can use
  // them at a time, and its clause is gone once the next one is built.
  GroupRequest(Search& s, CsvFolder* cf, const ArcFolder* def, uint32_t g, bool orc, Area* main,
               Area* fixed)
      : s_(s), cf_(cf), def_(def), g_(g), or_(orc), main_(*main), fixed_(*fixed) {
    main_.text.clear();
    main_.overflow = false;
    fixed_.text.clear();
    fixed_.overflow = false;
    seg_ = ArcDBSeg{};
    seg_.type = 'B';
    seg_.op = ARC_OPS_BETWEEN;
    // -1 as the low date means that no segment dates are set; restricted() tests for it. Real
    // bounds are 1 or higher.
    seg_.val[0].b = -1;
    seg_.val[1].b = 0;
  }
  ~GroupRequest() {
    while (ts_first_ != nullptr) {
      ArcTextSearch* next = ts_first_->next;
      delete ts_first_;
      ts_first_ = next;
    }
  }

  // False with `*bad` the criterion when a clause passed its area.
  bool Build(int* bad) {
    // Follows the caller's query order, which becomes the order of the conditions in the WHERE
    // text. The segment-date condition is the exception and always comes first.
    for (CsvNum q = 0; q < cf_->NumQueryCrit; ++q) {
      const int n = cf_->QueryOrder[q];
      if (n < 0 || static_cast<uint32_t>(n) >= def_->flds_num || !s_.specified(n)) continue;
      const ArcFieldInfo& fld = def_->flds[n];
      // Already applied by CheckChoice, which struck out the groups with other names.
      if (fld.type == 'G') continue;
      const CsvCrit& c = cf_->Crit[n];
      const ArcFieldFixedInfo* gf = Mapped(def_, g_, n);
      // Annotation text, annotation colour and text search do not need a mapped field to get this
      // far. For other types, a criterion with no field in this group adds nothing to its request.
      if (fld.type != 'T' && fld.type != 'A' && fld.type != 'C' && gf == nullptr) continue;
      if (c.Type == 'S') {
        auto* seg = static_cast<_CommonServerInternalSegment*>(c.pSearchSegment->Reserved);
        if (seg != nullptr && seg->pArcSegment != nullptr)
          vek::com::CopyField(seg_.table_name, seg->pArcSegment->table_name);
        // A segment restricts the search without adding to the WHERE text, so it has to be noted
        // separately. The same holds for annotation and text search below.
        restricted_ = true;
        continue;
      }
      std::vector<Value> vals = s_.values(n);
      CsvOp op = c.SearchOperator;
      bool like_choice = false;
      if (c.Type == 'C' && gf != nullptr) {
        // Repeated for each group, since the same choice can stand for different internal values
        // in different groups.
        vals = Translate(n, *gf, &op, &like_choice);
        if (vals.empty()) continue;
        cf_->Crit[n].SearchOperator = op;
      }
      if (vals.empty()) continue;
      if (fld.type == 'A') {
        ann_on_ = true;
        ann_text_ = vals[0].text;
        // Points at the member string, so it stays valid as long as the request does.
        ann_.text = ann_text_.data();
        restricted_ = true;
        continue;
      }
      if (fld.type == 'C') {
        ann_on_ = true;
        ann_.search_color = 1;
        ann_.color = static_cast<ArcAnnColor>(vals[0].fld.i);
        restricted_ = true;
        continue;
      }
      if (fld.type == 'T') {
        if (gf == nullptr) continue;
        texts_.push_back(vals[0].text);
        auto* node = new ArcTextSearch{};
        node->appl_grp_fld = static_cast<ArcIndex>(def_->appl_flds[g_][n][0]);
        node->str = texts_.back().data();
        (ts_last_ != nullptr ? ts_last_->next : ts_first_) = node;
        ts_last_ = node;
        restricted_ = true;
        continue;
      }
      // A segment-date field acts twice: these bounds narrow the segments the archive looks at,
      // and the condition below picks the exact documents.
      if ((gf->mask & ARC_FLD_SEGMENT) != 0) {
        SegmentBounds(fld, op, vals, &seg_.val[0].b, &seg_.val[1].b);
        restricted_ = true;
      }
      if ((gf->mask & (ARC_FLD_QUERY1 | ARC_FLD_QUERY2)) != 0) {
        // Such a field is held as a low and a high value per document. "Low at most the value" is
        // half the test; Condition adds "high at least the value" on the second field.
        if (fld.map_type == 2) op = ARC_OPS_LE;
        if (like_choice) op = ARC_OPS_LIKE;
        if (!Condition(n, *gf, op, vals)) {
          *bad = n;
          return false;
        }
      }
    }
    return Finish(bad);
  }

  // False means the request would match the whole group; SearchFolderWith does not run such a
  // query.
  bool restricted() const {
    return restricted_ || !main_.text.empty() || seg_.val[0].b != -1 || ts_first_ != nullptr;
  }
  char* clause() { return main_.text.data(); }
  ArcDBSeg* seg() { return &seg_; }
  ArcTextSearch* text_search() { return ts_first_; }
  ArcAnnSearch* ann() { return ann_on_ ? &ann_ : nullptr; }

 private:
  // Turns the shown choice into the internal values of the aliases showing it. Two aliases shown
  // as "Paid" with internals P and Q give both values and the operator IN. An internal value with
  // a percent sign replaces the list, and for a string field it is searched with LIKE.
  std::vector<Value> Translate(int n, const ArcFieldFixedInfo& gf, CsvOp* op, bool* like) {
    const ArcFieldInfo& fld = def_->flds[n];
    const std::string choice = s_.values(n).empty() ? std::string() : s_.values(n)[0].text;
    std::vector<Value> out;
    const bool date = IsNumeric(fld.type) && IsDateQual(fld.qual);
    for (uint32_t k = 0; k < gf.alias_num; ++k) {
      if (choice != Shown(fld, gf, k)) continue;
      const char* internal =
          gf.internal != nullptr && gf.internal[k].str != nullptr ? gf.internal[k].str : "";
      Value v;
      v.text = internal;
      if (date) {
        ReadDate(internal, fld, &v.lo, &v.hi);
      } else if (fld.type == 'B') {
        v.fld.b = std::strtoll(internal, nullptr, 10);
      } else if (fld.type == 'I') {
        v.fld.i = static_cast<int32_t>(std::strtol(internal, nullptr, 10));
      } else if (fld.type == 'N') {
        v.fld.n = static_cast<int16_t>(std::strtol(internal, nullptr, 10));
      } else if (fld.type == 'D') {
        v.fld.d = std::strtod(internal, nullptr);
      }
      if (!date && std::strchr(internal, '%') != nullptr) {
        // A pattern cannot stand in an IN list, so it becomes the only value and the search for
        // further aliases ends.
        out.assign(1, v);
        break;
      }
      out.push_back(std::move(v));
    }
    if (out.size() > 1) *op = ARC_OPS_IN;
    *like = fld.type == 'S' && *op != ARC_OPS_IN && !out.empty() &&
            out[0].text.find('%') != std::string::npos;
    return out;
  }

  // Prepares a string in this order: the field's case, removal of quote characters, wildcards, cut
  // to length, SQL quoting. `plain` is set for LIKE and NOT LIKE alone and tells Tail that the
  // pattern holds no wildcard.
  std::string StringValue(int n, const ArcFieldFixedInfo& gf, CsvOp op, const Value& v,
                          bool* plain) {
    const ArcFieldInfo& fld = def_->flds[n];
    std::string s = v.text.substr(0, 255);
    if (gf.info.str.s_case == 'L' || gf.info.str.s_case == 'U') {
      for (char& ch : s) {
        ch = static_cast<char>(gf.info.str.s_case == 'L'
                                   ? std::tolower(static_cast<unsigned char>(ch))
                                   : std::toupper(static_cast<unsigned char>(ch)));
      }
    }
    Unquote(&s, gf);
    if (op == ARC_OPS_LIKE || op == ARC_OPS_NOT_LIKE) {
      const char w = static_cast<char>(fld.id_info.info.str.wild);
      const bool bidi = g_Csv.Bidi != 0;
      // B puts a percent sign on both sides, A behind the value and P in front of it; with Bidi
      // set, A and P change places. So "abc" with A becomes "abc%", or "%abc" under Bidi.
      const bool front = w == 'B' || (w == 'P' && !bidi) || (w == 'A' && bidi);
      const bool back = w == 'B' || (w == 'A' && !bidi) || (w == 'P' && bidi);
      const CsvNum max = cf_->Crit[n].MaxEntryChars;
      // Wildcards are added only to a value shorter than the entry limit, and never beside one the
      // user typed at that end.
      if (static_cast<CsvNum>(s.size()) < max) {
        if (front && (s.empty() || s.front() != '%')) s.insert(s.begin(), '%');
        if (back && (s.empty() || s.back() != '%')) s += '%';
      }
      // Cut before the quotes are doubled, so the cut cannot separate a doubled pair.
      if (s.size() > kValueMax) s.resize(kValueMax);
      *plain = s.find('%') == std::string::npos && s.find('_') == std::string::npos;
    }
    // Each quote in the value is doubled so that it does not end the literal: O'Neil is written as
    // 'O''Neil'.
    std::string q = "'";
    for (char ch : s) {
      q += ch;
      if (ch == '\'') q += '\'';
    }
    q += '\'';
    return q;
  }

  // The operator and value part of a condition, after the database name.
  std::string Tail(int n, const ArcFieldFixedInfo& gf, CsvOp op, const std::vector<Value>& vals,
                   std::string* last) {
    const ArcFieldInfo& fld = def_->flds[n];
    const OprEntry& o = kOprInfo[GetOprInfoIndex(op)];
    std::string t;
    if (IsNumeric(fld.type) && IsDateQual(fld.qual)) {
      const Value& a = vals.front();
      const Value& b = vals.back();
      // A date value is a span, so each operator uses the end that gives it its meaning. For 100
      // to 130: equals becomes BETWEEN 100 AND 130, less is < 100, greater or equal >= 100,
      // greater > 130 and less or equal <= 130.
      switch (op) {
        case ARC_OPS_EQ:
        case ARC_OPS_NE:
          if (a.lo == a.hi) {
            t = o.SqlOperator + Num(a.lo);
          } else {
            t = std::string(op == ARC_OPS_EQ ? " BETWEEN " : " NOT BETWEEN ") + Num(a.lo) +
                " AND " + Num(a.hi);
          }
          break;
        case ARC_OPS_LT:
        case ARC_OPS_GE:
          t = o.SqlOperator + Num(a.lo);
          break;
        case ARC_OPS_GT:
        case ARC_OPS_LE:
          t = o.SqlOperator + Num(a.hi);
          break;
        default:  // between, not between
          // A pair that comes down to a single date is written as a plain comparison.
          if (a.lo == b.hi) {
            t = std::string(op == ARC_OPS_BETWEEN ? " = " : " <> ") + Num(a.lo);
          } else {
            t = o.SqlOperator + Num(a.lo) + " AND " + Num(b.hi);
          }
          break;
      }
      *last = Num(b.lo);
      // `last` is the span's low end. For a range pair the condition then reads "low field <= high
      // end AND high field >= low end", which finds each document range that touches the span.
      return t;
    }
    t = std::string(o.SqlOperator) + o.SqlBeginGroup;
    bool all_plain = true;
    for (size_t i = 0; i < vals.size(); ++i) {
      if (i > 0) t += o.SqlSeparator;
      std::string v;
      // The largest double needs 309 digits before the point, so the buffer must be far longer
      // than usual values suggest.
      char buf[400];
      switch (fld.type) {
        case 'B':
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(vals[i].fld.b));
          v = buf;
          break;
        case 'I':
          std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(vals[i].fld.i));
          v = buf;
          break;
        case 'N':
          std::snprintf(buf, sizeof buf, "%hd", vals[i].fld.n);
          v = buf;
          break;
        case 'D':
          std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(fld.id_info.info.d.right),
                        vals[i].fld.d);
          v = buf;
          break;
        default: {
          bool plain = false;
          v = StringValue(n, gf, op, vals[i], &plain);
          all_plain = all_plain && plain;
        }
      }
      t += v;
      *last = v;
    }
    t += o.SqlEndGroup;
    // Without a percent sign or underscore in any value the pattern has nothing to match loosely,
    // so LIKE becomes = and NOT LIKE becomes <>.
    if ((op == ARC_OPS_LIKE || op == ARC_OPS_NOT_LIKE) && all_plain) {
      // The same width as the operator it replaces.
      t.replace(0, std::strlen(o.SqlOperator), op == ARC_OPS_LIKE ? " =    " : " <>       ");
    }
    return t;
  }

  // Writes one criterion's condition and files it in one of three places: the reserved room, the
  // fixed area or the main area. With map_type 1 the field stands alone. Otherwise a second group
  // field may join in, with AND for a range pair (2) and OR for the rest, and the parentheses keep
  // the two together.
  bool Condition(int n, const ArcFieldFixedInfo& gf, CsvOp op, const std::vector<Value>& vals) {
    const ArcFieldInfo& fld = def_->flds[n];
    std::string last;
    std::string cond;
    if (fld.map_type != 1) cond += " ( ";
    if (IsNumeric(fld.type) && IsDateQual(fld.qual) && op == ARC_OPS_IN) {
      // A choice whose aliases stand for several dates: any of their ranges. A date has no
      // list form, and one range over all of them would take in the days between.
      auto any = [&vals](const char* db) {
        std::string t = " ( ";
        // One comparison per value: 100 to 100 and 200 to 210 on column d give "d = 100 OR d
        // BETWEEN 200 AND 210".
        for (size_t i = 0; i < vals.size(); ++i) {
          if (i > 0) t += " OR ";
          t += db;
          t += vals[i].lo == vals[i].hi ? " = " + Num(vals[i].lo)
                                        : " BETWEEN " + Num(vals[i].lo) + " AND " + Num(vals[i].hi);
        }
        return t + " ) ";
      };
      cond += any(gf.db_name);
      if (fld.map_type != 1) {
        if (const ArcFieldFixedInfo* gf1 = Mapped(def_, g_, n, 1))
          cond += " OR " + any(gf1->db_name);
        cond += " ) ";
      }
    } else if (fld.map_type == 2 && vals.size() > 1) {
      // A choice whose aliases stand for several values: any of them in the range.
      const ArcFieldFixedInfo* gf1 = Mapped(def_, g_, n, 1);
      // Each value needs its own pair of comparisons, since the high field must be tested against
      // the same value as the low one.
      for (size_t i = 0; i < vals.size(); ++i) {
        if (i > 0) cond += " OR ";
        cond += std::string(" ( ") + gf.db_name + Tail(n, gf, op, {vals[i]}, &last);
        if (gf1 != nullptr) cond += std::string(" AND ") + gf1->db_name + " >= " + last;
        cond += " ) ";
      }
      cond += " ) ";
    } else {
      cond += gf.db_name;
      const std::string tail = Tail(n, gf, op, vals, &last);
      cond += tail;
      if (fld.map_type != 1) {
        if (const ArcFieldFixedInfo* gf1 = Mapped(def_, g_, n, 1)) {
          if (fld.map_type == 2) {
            cond += std::string(" AND ") + gf1->db_name + " >= " + last;
          } else {
            cond += std::string(" OR ") + gf1->db_name + tail;
          }
        }
        cond += " ) ";
      }
    }
    // The first condition lays down "WHERE ", the 200 reserved blanks and an opening " ( ".
    // Ordinary conditions follow from there, and Finish adds the closing parenthesis or removes
    // the opening one.
    if (main_.text.empty()) {
      main_.text = "WHERE ";
      main_.text.append(kReserved, ' ');
      main_.text += " ( ";
    }
    // The room before the joining " AND " is 201 - 6 = 195 characters, so a condition of up to 194
    // fits with its terminator. A longer one ends the build and names this criterion.
    if ((gf.mask & ARC_FLD_SEGMENT) != 0) {
      // The condition and its terminator must stay before the joining " AND ".
      if (cond.size() + 1 > kJoinAt - kPrefix) return false;
      main_.text.replace(kPrefix, kReserved, std::string(kReserved, ' '));
      main_.text.replace(kJoinAt, 5, " AND ");
      main_.text.replace(kPrefix, cond.size(), cond);
      // Tells Finish that the " AND " in the reserved room has something to join.
      seg_cond_ = true;
      return true;
    }
    const ArcFldIdMask m = fld.id_info.mask;
    const bool fixed_default =
        (m & ARC_FLDID_HAS_DEFAULT) != 0 && (m & ARC_FLDID_FIXED_DEFAULT) != 0;
    // In an OR search a fixed default must still hold for each document, or any other match would
    // bypass it. These conditions are collected apart and joined with AND: ( a OR b ) AND ( c AND
    // d ).
    if (or_ && fixed_default) {
      fixed_.Add(num_fixed_++ == 0 ? " ( " : " AND ");
      fixed_.Add(cond);
      return !fixed_.overflow;
    }
    // The first ordinary condition gets no connector, as it follows the opening parenthesis.
    if (num_ordinary_++ > 0) main_.Add(or_ ? " OR " : " AND ");
    main_.Add(cond);
    return !main_.overflow;
  }

  // Closes the clause. What has to be closed or cut away depends on which of the three kinds of
  // condition are there, which the two counters and seg_cond_ tell.
  bool Finish(int* bad) {
    if (main_.text.empty() && num_fixed_ == 0) return true;
    if (main_.text.empty()) {
      main_.text = "WHERE ";
      main_.text.append(kReserved, ' ');
      main_.text += " ( ";
    }
    if (num_fixed_ > 0) fixed_.Add(" ) ");
    if (num_ordinary_ == 0) {
      if (num_fixed_ == 0) {
        // A segment condition alone: the cut at 201 removes both the joining " AND " and the
        // opening parenthesis, as nothing follows them.
        main_.text.resize(kJoinAt);
      } else {
        // Fixed conditions without ordinary ones: the cut at 206 drops the unused opening
        // parenthesis, since the fixed area brings its own. The joining " AND " stays only if a
        // segment condition stands before it.
        main_.text.resize(kJoinAt + 5);
        if (!seg_cond_) main_.text.replace(kJoinAt, 5, "     ");
        main_.Add(fixed_.text);
      }
    } else {
      main_.Add(" ) ");
      if (num_fixed_ > 0) {
        main_.Add(" AND ");
        main_.Add(fixed_.text);
      }
    }
    // The clause as a whole is too long and no single criterion can be blamed, hence -1;
    // SearchFolderWith reports field 0 for it.
    if (main_.overflow || fixed_.overflow) {
      *bad = -1;
      return false;
    }
    // Squeeze the blanks left in the reserved room down to one.
    size_t k = kJoinAt;
    while (k > 0 && main_.text[k - 1] == ' ') --k;
    // If the segment condition ends before position 30, the blank at 30 stays and 31 to 200 are
    // removed. Without one, the blank after WHERE is the one that stays.
    if (k + 1 < kJoinAt) main_.text.erase(k + 1, kJoinAt - (k + 1));
    return true;
  }

  Search& s_;
  CsvFolder* cf_;
  const ArcFolder* def_;
  uint32_t g_;
  bool or_;
  Area& main_;
  Area& fixed_;
  ArcDBSeg seg_{};
  ArcAnnSearch ann_{};
  std::string ann_text_;
  bool ann_on_ = false;
  // Set by restrictions that leave no trace in the WHERE text.
  bool restricted_ = false;
  bool seg_cond_ = false;
  int num_ordinary_ = 0, num_fixed_ = 0;
  std::vector<std::string> texts_;
  ArcTextSearch *ts_first_ = nullptr, *ts_last_ = nullptr;
};

// Index of the group's first field marked as holding the application id, or -1 if it has none.
int32_t ApplIdField(const ArcApplGroup& ag) {
  for (uint32_t k = 0; k < ag.flds_num; ++k) {
    if ((ag.flds[k].mask & ARC_FLD_APPL_ID) != 0) return static_cast<int32_t>(k);
  }
  return -1;
}

// Runs one group's document query with the yield callback and the cancel mark around it.
CsvRtn RunQuery(_CommonServerInternalServer* pS, _CommonServerInternalFolder* f, uint32_t g,
                char* sql, ArcDBSeg* seg, ArcTextSearch* ts, ArcAnnSearch* ann, ArcAnnType ann_type,
                ArcCSDocQueryFunc cb, CsvYieldCB yield) {
  ArcApplGroup* ag = &f->pArcFolder->appl_grps[g];
  // The row callback gets its context from the session, so group, group number and id field are
  // set before the query starts.
  pS->pCallbackApplGroup = ag;
  pS->CallbackAg = static_cast<int32_t>(g);
  pS->ApplCritNum = ApplIdField(*ag);
  if (yield != nullptr) {
    CsSetYieldControlCallback(yield);
    pS->Server.msg_hndlr = &CsYieldControlCallback;
  }
  // Marks the time in which a cancel applies. It is cleared below whatever the query returns.
  pS->CancellableOperationInProgress = 1;
  const ArcCS rc = ArcCS_DocQuery(vek::com::OwningServer(pS, ag), ag, sql, seg, ts, ann,
                                  CsvUseLocation(f->pArcFolder), ann_type, CS_HIT_EXTRA, cb);
  CsvRtn rtn = CsConvertReturnCode(pS, rc, ACTIVITY_SEARCH_OPERATION);
  // A callback that stops at the hit limit ends the query as a cancel would. The mark tells the
  // two apart and is cleared so that a later real cancel is not misreported. The return code stays
  // a cancel, which also ends the caller's loop over the groups.
  if (rtn.RC == CSV_RC_CANCEL && pS->MaxHitsExceeded) {
    rtn.Msg.ID = CSV_MSG_TOO_MANY_HITS;
    pS->MsgSubs[0].pData = &f->pArcFolder->id_info.hits;
    pS->MsgSubs[0].Type = CSV_LONG;
    rtn.Msg.pMsgData = pS->MsgSubs;
    pS->MaxHitsExceeded = 0;
  }
  pS->CancellableOperationInProgress = 0;
  // The handler and the yield callback belong to this query and must not be called by later server
  // operations.
  pS->Server.msg_hndlr = nullptr;
  CsSetYieldControlCallback(nullptr);
  return rtn;
}

CsvRtn NoMemory(CsvRtn rtn) {
  rtn.RC = CSV_RC_MISC_ERROR;
  rtn.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
  return rtn;
}

// Resets what the row callbacks share through the session. It clears LatestCritNum as well, so a
// caller that has validated already must save that number and put it back. Old hits are dropped
// unless the new ones are to be appended.
void Begin(_CommonServerInternalServer* pS, _CommonServerInternalFolder* f, CsvBool append,
           CsvSearchFolderCB cb) {
  pS->LatestCritNum = -1;
  CsFlushLatestHits(pS, false);
  pS->pFolderCallback = f;
  pS->MaxHitsExceeded = 0;
  pS->AppendToHitlist = append;
  if (!append) CsDestroyHits(pS, f);
  pS->NumAppendedHits = 0;
  pS->pSearchFolderCallback = reinterpret_cast<void*>(cb);
}

}  // namespace

ArcSearchType CsvUseLocation(const ArcFolder* pArcFolder) {
  ArcSearchType t = pArcFolder->search_type;
  // Takes the 0x10 bit out of the folder's search type when this installation does not support a
  // location in the hit list.
  if (!g_Csv.HitListLocationSupported) t = static_cast<ArcSearchType>(t & ~0x10);
  return t;
}

CsvRtn CsvSearchFolder(CsvServer* pCsvServer, CsvFolder* pCsvFolder, CsvBool OrSearchCriteria,
                       CsvBool AppendHits, CsvValidSearchCB ValidSearchCBFunc,
                       CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc,
                       CsvInvlSearchInfo* pInvalidSearchInfo) {
  return vek::com::SearchFolderWith(pCsvServer, pCsvFolder, OrSearchCriteria, AppendHits,
                                    ValidSearchCBFunc, SearchCBFunc, YieldCBFunc,
                                    pInvalidSearchInfo, &RunQuery);
}

// Validates all criteria, resets the hit state, then builds and runs one query per remaining
// group. The query itself goes through `run`; CsvSearchFolder passes RunQuery. The loop ends with
// the first group whose result is not okay, and rows already found stay in the list.
CsvRtn vek::com::SearchFolderWith(CsvServer* pCsvServer, CsvFolder* pCsvFolder,
                                  CsvBool OrSearchCriteria, CsvBool AppendHits,
                                  CsvValidSearchCB ValidSearchCBFunc,
                                  CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc,
                                  CsvInvlSearchInfo* pInvalidSearchInfo, SearchQueryRunner run) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  try {
    // Convert refuses the latest word when this is already set, so a number left by an earlier
    // search must be cleared first.
    pS->LatestCritNum = -1;
    Search search(pS, pCsvFolder, f, pInvalidSearchInfo);
    bool any = false;
    // Returns before Begin, so an invalid search leaves the previous hits as they were.
    if (!search.Validate(&any)) return search.rtn();
    // Validation chose the latest criterion; the row callback needs it.
    const int32_t latest_crit = pS->LatestCritNum;
    Begin(pS, f, AppendHits, SearchCBFunc);
    pS->LatestCritNum = latest_crit;
    // Called once, after the old hits are gone and before the first query.
    if (ValidSearchCBFunc != nullptr) ValidSearchCBFunc(pCsvFolder);
    const ArcFolder* def = f->pArcFolder;
    Area main, fixed;
    // Y needs all three: support in this installation and both bits in the folder's search type.
    const ArcAnnType ann_type = g_Csv.AnnotationsSupported && (def->search_type & 0x40) != 0 &&
                                        (def->search_type & 0x08) != 0
                                    ? 'Y'
                                    : 'N';
    for (uint32_t g = 0; g < def->appl_grp_num && rtn.RC == CSV_RC_OKAY; ++g) {
      if (!search.searched(g)) continue;
      // The room is taken at the first group searched and used again for the others. Area keeps
      // its text below this size.
      if (main.text.capacity() < kClauseArea) {
        main.text.reserve(kClauseArea);
        fixed.text.reserve(kClauseArea);
      }
      GroupRequest req(search, pCsvFolder, def, g, OrSearchCriteria != 0, &main, &fixed);
      int bad = -1;
      if (!req.Build(&bad)) {
        rtn.RC = CSV_RC_INVALID_SEARCH;
        rtn.Msg.ID = CSV_MSG_TOO_MANY_VALUE_CHARS;
        // -1 stands for a clause too long as a whole and is reported as field 0.
        const int crit = bad >= 0 ? bad : 0;
        pS->MsgSubs[0].pData = const_cast<char*>("");
        pS->MsgSubs[0].Type = CSV_STRING;
        pS->MsgSubs[1].pData = def->flds[crit].name;
        pS->MsgSubs[1].Type = CSV_STRING;
        pS->MsgSubs[2].pData = reinterpret_cast<void*>(static_cast<uintptr_t>(kClauseArea));
        pS->MsgSubs[2].Type = CSV_CONSTANT;
        rtn.Msg.pMsgData = pS->MsgSubs;
        if (pInvalidSearchInfo != nullptr) {
          pInvalidSearchInfo->CritNum = crit;
          pInvalidSearchInfo->ValueNum = 0;
        }
        break;
      }
      // Tested after the build, so a clause that is too long is reported even for a group that
      // would not be queried.
      if ((def->appl_grps[g].type & 0x2) != 0 || !req.restricted()) continue;
      // With a latest criterion the rows go to a different callback, and the flush after each
      // group tells the collected hits whether that group's query succeeded.
      const bool latest = pS->LatestCritNum >= 0;
      rtn = run(pS, f, g, req.clause(), req.seg(), req.text_search(), req.ann(), ann_type,
                latest ? &LatestDocQueryCallback : &DocQueryCallback, YieldCBFunc);
      CsFlushLatestHits(pS, rtn.RC == CSV_RC_OKAY);
    }
    CsFlushLatestHits(pS, false);
    return rtn;
  } catch (const std::bad_alloc&) {
    // Memory may have run out during a query, so the cancel mark and the yield callback, normally
    // cleared by RunQuery, are cleared here.
    CsFlushLatestHits(pS, false);
    pS->CancellableOperationInProgress = 0;
    CsSetYieldControlCallback(nullptr);
    return NoMemory(rtn);
  }
}

// Runs the caller's WHERE text on each group, or on the one named, without looking at the folder's
// criteria. The two dates choose segments and add nothing to the text.
CsvRtn CsvSearchFolderWithSQL(CsvServer* pCsvServer, CsvFolder* pCsvFolder, const char* pSQL,
                              const char* pDate1, const char* pDate2, const char* pFormat,
                              const char* pApplGrpName, CsvBool AppendHits,
                              CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc) {
  _CommonServerInternalServer* pS = Priv(pCsvServer);
  _CommonServerInternalFolder* f = Priv(pCsvFolder);
  CsvRtn rtn = vek::com::Preset(pS);
  if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr) {
    rtn.RC = CSV_RC_MISC_ERROR;
    return rtn;
  }
  try {
    Begin(pS, f, AppendHits, SearchCBFunc);
    const ArcFolder* def = f->pArcFolder;
    std::string sql = pSQL != nullptr ? pSQL : "";
    for (uint32_t g = 0; g < def->appl_grp_num && rtn.RC == CSV_RC_OKAY; ++g) {
      const ArcApplGroup& ag = def->appl_grps[g];
      if (!Empty(pApplGrpName) && std::strcmp(ag.name, pApplGrpName) != 0) continue;
      ArcDBSeg seg{};
      seg.type = 'B';
      seg.op = ARC_OPS_BETWEEN;
      seg.val[0].b = -1;
      // Without a first date the segments are not limited, and a second date given alone has no
      // effect.
      if (!Empty(pDate1)) {
        int n = -1;
        const ArcFieldFixedInfo* gf = nullptr;
        for (uint32_t k = 0; k < def->flds_num && n < 0; ++k) {
          // The first field mapped to a segment-date field of the group decides. The loop ends
          // there, so `gf` still describes that field afterwards.
          gf = Mapped(def, g, k);
          if (gf != nullptr && (gf->mask & ARC_FLD_SEGMENT) != 0) n = static_cast<int>(k);
        }
        // Dates were asked for, but this group has no field to apply them to, so it is passed over
        // rather than searched without them.
        if (n < 0) continue;
        const ArcFieldInfo& fld = def->flds[n];
        const char* fmt = !Empty(pFormat) ? pFormat : DatePart(fld).dspl_fmt;
        const auto q = static_cast<ArcDateQual>(gf->qual);
        ArcDateType lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
        const char* bad = nullptr;
        if (ArcDate_StringToDate(pDate1, fmt, q, &lo1, &hi1) != 0) bad = pDate1;
        // A missing second date is read as an empty text, and the date routine decides whether
        // that is valid.
        if (bad == nullptr &&
            ArcDate_StringToDate(pDate2 != nullptr ? pDate2 : "", fmt, q, &lo2, &hi2) != 0)
          bad = pDate2 != nullptr ? pDate2 : "";
        if (bad != nullptr) {
          char lo[ARCDATE_STRING_SIZE] = "", hi[ARCDATE_STRING_SIZE] = "";
          ArcDate_DateToString(lo, MinOf(fld) < 1 ? 1 : MinOf(fld), fmt, q);
          ArcDate_DateToString(hi, MaxOf(fld) < 1 ? 1 : MaxOf(fld), fmt, q);
          // The limits are local arrays and the message outlives this block, so copies in the
          // session are used, each in its own slot.
          vek::com::CopyField(pS->pSavedSubs[0], 256, bad);
          vek::com::CopyField(pS->pSavedSubs[1], 256, lo);
          vek::com::CopyField(pS->pSavedSubs[2], 256, hi);
          const void* data[] = {pS->pSavedSubs[0], gf->db_name, pS->pSavedSubs[1],
                                pS->pSavedSubs[2]};
          for (int i = 0; i < 4; ++i) {
            pS->MsgSubs[i].pData = const_cast<void*>(data[i]);
            pS->MsgSubs[i].Type = CSV_STRING;
          }
          rtn.RC = CSV_RC_MISC_ERROR;
          rtn.Msg.ID = CSV_MSG_INVALID_DATE;
          rtn.Msg.pMsgData = pS->MsgSubs;
          break;
        }
        // From the start of the first date's span to the end of the second's. Raising both to 1
        // keeps them clear of the -1 that means no dates.
        seg.val[0].b = lo1 < 1 ? 1 : lo1;
        seg.val[1].b = hi2 < 1 ? 1 : hi2;
      }
      // The caller's clause goes unchanged: running it is what this search is for.
      std::vector<char> text(sql.begin(), sql.end());
      // RunQuery takes a writable text, so each group gets a fresh, terminated copy and nothing
      // done to one reaches the next.
      text.push_back('\0');
      rtn = RunQuery(pS, f, g, text.data(), &seg, nullptr, nullptr, 'N', &DocQueryCallback,
                     YieldCBFunc);
    }
    return rtn;
  } catch (const std::bad_alloc&) {
    // Same cleanup as in SearchFolderWith, for memory that ran out before RunQuery could clear its
    // own marks.
    pS->CancellableOperationInProgress = 0;
    CsSetYieldControlCallback(nullptr);
    return NoMemory(rtn);
  }
}
