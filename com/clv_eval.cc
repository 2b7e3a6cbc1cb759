// The line-data engine's expression find: a postfix list of field, number, string and
// operator tokens evaluated over the field values of one display line, and the number
// reading it shares with the rest of the engine.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arcdate.h"
#include "clv_internal.h"

namespace vek::clv {
namespace {

// Field text and other text behave alike except in Coerce, where two field values with digits are
// compared as numbers.
enum ValueType { kFieldText = 0, kNumber = 1, kText = 2 };

// One operand or result. `num` counts only for a number and `str` only for the two text types.
struct Value {
  int type = kNumber;
  double num = 0;
  std::string str;
  bool IsText() const { return type != kNumber; }
};

Value Num(double v) { return Value{kNumber, v, {}}; }
Value Text(std::string s) { return Value{kText, 0, std::move(s)}; }

// The largest double printed with "%f" takes about 317 characters, so 512 hold it.
std::string Printf(const char* fmt, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string LTrim(std::string s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// The `*` and `?` pattern of EQUAL.
bool PatternMatch(const std::string& text, const std::string& pat) {
  const bool lead = !pat.empty() && pat.front() == '*';
  const bool trail = pat.size() > 1 && pat.back() == '*';
  if (lead || trail) {
    const std::string core =
        pat.substr(lead ? 1 : 0, pat.size() - (lead ? 1 : 0) - (trail ? 1 : 0));
    if (lead && trail) return text.find(core) != std::string::npos;
    if (trail) return text.compare(0, core.size(), core) == 0;
    const size_t at = text.find(core);
    return at != std::string::npos && at + core.size() == text.size();
  }
  // Without an outer '*' the lengths must agree, and '?' stands for exactly one character: "A?C"
  // matches "ABC" but not "ABCD". With an outer '*' the '?' has no special meaning.
  if (text.size() != pat.size()) return false;
  for (size_t i = 0; i < pat.size(); ++i)
    if (pat[i] != '?' && pat[i] != text[i]) return false;
  return true;
}

double NumberOf(const Value& v, char sep) {
  return v.type == kNumber ? v.num : GetNumberFromString(v.str, sep);
}

// Brings the operands of a comparison or arithmetic operator to numbers or to texts; true
// when they are numbers.
bool Coerce(Value& a, Value& b, char sep) {
  if (!a.IsText() && !b.IsText()) return true;
  if (a.IsText() != b.IsText()) {
    Value& t = a.IsText() ? a : b;
    Value& n = a.IsText() ? b : a;
    // One digit or a blank text is enough to make the pair numeric, so "12 pcs" equals 12 and a
    // blank field equals 0. Otherwise the number becomes text with six decimals: 5 turns into
    // "5.000000".
    if (NumberFoundInString(t.str) || StringIsEmpty(t.str)) {
      t = Num(GetNumberFromString(t.str, sep));
      return true;
    }
    n = Text(Printf("%f", n.num));
    return false;
  }
  // Only two fields are read as numbers here. A field against a string constant stays a text
  // comparison even when both hold digits, which keeps patterns usable.
  if (a.type == kFieldText && b.type == kFieldText && NumberFoundInString(a.str) &&
      NumberFoundInString(b.str)) {
    a = Num(GetNumberFromString(a.str, sep));
    b = Num(GetNumberFromString(b.str, sep));
    return true;
  }
  return false;
}

double Power(double x, double y) {
  // Comes before the test for a zero base, so 0 to the power 0 is 1.
  if (y == 0) return 1;
  if (x == 0 && y > 0) return 0;
  // Small whole exponents are multiplied out, and a negative one takes the reciprocal: 2 to the
  // power -3 is 1 / 8.
  if (y == std::trunc(y) && std::fabs(y) <= 64) {
    double r = 1;
    for (int i = 0; i < static_cast<int>(std::fabs(y)); ++i) r *= x;
    return y < 0 ? 1 / r : r;
  }
  // Large integer powers and real ones: a loop over a huge exponent would never end.
  if (y == std::trunc(y)) return std::pow(x, y);
  // A negative base has no real logarithm, so with a fractional exponent the result is NaN.
  return std::exp(y * std::log(x));
}

// Rounds to `digits` decimals, or to tens, hundreds and so on when it is negative. Decimals go
// through printed text, so the result is the double nearest to the rounded decimal.
double Round(double v, int32_t digits) {
  if (digits >= 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", std::min(digits, 300), v);
    return std::strtod(buf, nullptr);
  }
  const double unit = std::pow(10.0, -digits);
  // Half a unit is added away from zero before cutting. With digits -2 the unit is 100 and the
  // half 50: 1250 becomes 1300, 1249 becomes 1200 and -1250 becomes -1300.
  const double half = 5 * std::pow(10.0, -digits - 1);
  const double t = std::trunc(v + (v < 0 ? -half : half));
  return std::trunc(t / unit) * unit;
}

// A date value rendered with `fmt` and read back, 0 when it cannot be rendered.
double DatePart(double v, const char* fmt) {
  char buf[ARCDATE_STRING_SIZE];
  if (ArcDate_DateToString(buf, static_cast<ArcDateType>(v), fmt, 'D') == nullptr) return 0;
  return std::strtod(buf, nullptr);
}

// Converting a double outside the range of the integer is undefined, so the value is clamped
// first. NaN would pass through the clamp and gives 0.
int32_t Int(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Computes one operator from its operands in the order they were pushed. Too few operands give a
// fixed default and not an error, so a malformed token cannot index past `args`.
Value Apply(CsvExpOp op, std::vector<Value>& args, int32_t line_no, char sep) {
  auto text_of = [](const Value& v) { return v.IsText() ? v.str : Printf("%f", v.num); };
  auto n = [&](size_t i) { return NumberOf(args[i], sep); };
  switch (op) {
    case CSV_EXP_OP_EQUAL:
    case CSV_EXP_OP_NOT_EQUAL:
    case CSV_EXP_OP_LESS_THAN:
    case CSV_EXP_OP_LESS_THAN_EQUAL:
    case CSV_EXP_OP_GRTR_THAN:
    case CSV_EXP_OP_GRTR_THAN_EQUAL:
    case CSV_EXP_OP_AND:
    case CSV_EXP_OP_OR:
    case CSV_EXP_OP_PLUS:
    case CSV_EXP_OP_MINUS:
    case CSV_EXP_OP_TIMES:
    case CSV_EXP_OP_DIVIDED_BY:
    case CSV_EXP_OP_MODULO:
    case CSV_EXP_OP_POWER:
    case CSV_EXP_OP_MIN:
    case CSV_EXP_OP_MAX: {
      if (args.size() < 2) return Num(0);
      // Coerce rewrites both operands, so everything below has to read `a` and `b` and no longer
      // `args`.
      Value a = args[0], b = args[1];
      const bool num = Coerce(a, b, sep);
      const double x = a.num, y = b.num;
      const int cmp = num ? (x < y   ? -1
                             : x > y ? 1
                                     : 0)
                          : std::strcmp(a.str.c_str(), b.str.c_str());
      switch (op) {
        case CSV_EXP_OP_EQUAL:
          // The second operand is the pattern, and only when both sides are texts. The ordering
          // operators compare byte by byte and treat '*' and '?' as plain characters.
          return Num(num ? x == y : PatternMatch(a.str, b.str));
        case CSV_EXP_OP_NOT_EQUAL:
          return Num(num ? x != y : !PatternMatch(a.str, b.str));
        case CSV_EXP_OP_LESS_THAN:
          return Num(cmp < 0);
        case CSV_EXP_OP_LESS_THAN_EQUAL:
          return Num(cmp <= 0);
        case CSV_EXP_OP_GRTR_THAN:
          return Num(cmp > 0);
        case CSV_EXP_OP_GRTR_THAN_EQUAL:
          return Num(cmp >= 0);
        case CSV_EXP_OP_AND:
          // Texts have no truth value here: when the operands cannot be made numeric, AND and OR
          // give 1.
          return Num(num ? (x != 0 && y != 0) : 1);
        case CSV_EXP_OP_OR:
          return Num(num ? (x != 0 || y != 0) : 1);
        case CSV_EXP_OP_PLUS:
          return num ? Num(x + y) : Text(a.str + " " + b.str);
        case CSV_EXP_OP_MINUS:
          // Both joins put one blank between the texts, but minus first drops the trailing blanks
          // of the left one: "AB  " and "CD" give "AB CD".
          return num ? Num(x - y) : Text(RTrim(a.str) + " " + b.str);
        case CSV_EXP_OP_TIMES:
          return Num(num ? x * y : 1);
        case CSV_EXP_OP_DIVIDED_BY:
          // Division by zero gives the dividend back, so no infinity enters the expression.
          return Num(!num ? 1 : y == 0 ? x : x / y);
        case CSV_EXP_OP_MODULO: {
          if (!num) return Num(1);
          // Works on whole numbers: 7.9 and 2.5 become 7 and 2 and give 1. The sign follows the
          // dividend, and a divisor that truncates to 0 gives 0.
          const double d = std::trunc(y);
          return Num(d == 0 ? 0 : std::fmod(std::trunc(x), d));
        }
        case CSV_EXP_OP_POWER:
          return Num(num ? Power(x, y) : 1);
        case CSV_EXP_OP_MIN:
          return num ? Num(std::min(x, y)) : Text(cmp <= 0 ? a.str : b.str);
        default:
          return num ? Num(std::max(x, y)) : Text(cmp >= 0 ? a.str : b.str);
      }
    }
    case CSV_EXP_OP_UNARY_PLUS:
    case CSV_EXP_OP_UNARY_MINUS:
    case CSV_EXP_OP_ABS: {
      if (args.empty()) return Num(0);
      // A text without digits passes through unchanged, so even ABS can return a text.
      if (args[0].IsText() && !NumberFoundInString(args[0].str)) return Text(args[0].str);
      const double v = n(0);
      return Num(op == CSV_EXP_OP_UNARY_PLUS    ? v
                 : op == CSV_EXP_OP_UNARY_MINUS ? -v
                                                : std::fabs(v));
    }
    case CSV_EXP_OP_DATE: {
      if (args.size() < 5 || !args[0].IsText()) return Num(0);
      ArcDateType t = 0;
      // Blanks around the date are removed before it is parsed, since field text is cut at fixed
      // columns and may be padded.
      const std::string s = RTrim(LTrim(args[0].str));
      const std::string fmt = args[1].IsText() ? args[1].str : std::string();
      if (ArcDate_StringToDate(s.c_str(), fmt.c_str(), 'D', &t, nullptr) != 0) return Num(0);
      return Num(
          static_cast<double>(ArcDate_DateAdd(t, Int(n(2)), Int(n(3)), Int(n(4)), 0, 0, 0, 'D')));
    }
    case CSV_EXP_OP_TODAY: {
      if (args.size() < 3) return Num(0);
      return Num(static_cast<double>(
          ArcDate_DateAdd(ArcDate_GetCurrent('D'), Int(n(0)), Int(n(1)), Int(n(2)), 0, 0, 0, 'D')));
    }
    case CSV_EXP_OP_DAY:
      return Num(args.empty() ? 0 : DatePart(n(0), "%d"));
    case CSV_EXP_OP_MONTH:
      return Num(args.empty() ? 0 : DatePart(n(0), "%m"));
    case CSV_EXP_OP_YEAR:
      return Num(args.empty() ? 0 : DatePart(n(0), "%Y"));
    case CSV_EXP_OP_QTR:
      // Month 5 gives (5 - 1) / 3 = 1.33, cut to 1, plus 1: quarter 2.
      return Num(args.empty() ? 0 : std::trunc((DatePart(n(0), "%m") - 1) / 3) + 1);
    case CSV_EXP_OP_NUM:
      return Num(args.empty() ? 0 : n(0));
    case CSV_EXP_OP_STR: {
      if (args.size() < 3) return Num(0);
      if (args[0].IsText()) return Text(args[0].str);
      // Width and decimals size the text: both stay within one record.
      const int w = std::clamp(Int(n(1)), 0, kClvRecordSize);
      const int p = std::clamp(Int(n(2)), 0, kClvRecordSize);
      // Beyond width and decimals, 400 bytes leave room for the sign, the point and the 309
      // integer digits of the largest double.
      std::string out(static_cast<size_t>(w) + p + 400, '\0');
      const int len = std::snprintf(out.data(), out.size(), "%*.*f", w, p, args[0].num);
      out.resize(static_cast<size_t>(std::clamp(len, 0, static_cast<int>(out.size()) - 1)));
      return Text(out);
    }
    case CSV_EXP_OP_SUBSTR: {
      if (args.size() < 3) return Text({});
      const std::string s = text_of(args[0]);
      // Positions are 1-based, and a start below 1 counts as 1: "ABCDEF" from 3 for 2 gives "CD".
      const int64_t start = std::max<int64_t>(Int(n(1)), 1) - 1;
      const int64_t len = std::max<int64_t>(Int(n(2)), 0);
      // `substr` throws when the start lies past the end, so that case returns an empty text here.
      if (start >= static_cast<int64_t>(s.size())) return Text({});
      return Text(s.substr(static_cast<size_t>(start), static_cast<size_t>(len)));
    }
    case CSV_EXP_OP_INSTR: {
      if (args.size() < 2) return Num(0);
      const size_t at = text_of(args[0]).find(text_of(args[1]));
      // The position is 1-based, which leaves 0 free to mean not found.
      return Num(at == std::string::npos ? 0 : static_cast<double>(at + 1));
    }
    case CSV_EXP_OP_LEN:
      // Only texts have a length; a number gives 0. Bytes are counted, not characters.
      return Num(args.empty() || !args[0].IsText() ? 0 : static_cast<double>(args[0].str.size()));
    case CSV_EXP_OP_LTRIM:
      return Text(args.empty() ? std::string() : LTrim(text_of(args[0])));
    case CSV_EXP_OP_RTRIM:
      return Text(args.empty() ? std::string() : RTrim(text_of(args[0])));
    case CSV_EXP_OP_LEFT:
    case CSV_EXP_OP_RIGHT: {
      if (args.size() < 2) return Text({});
      const std::string s = text_of(args[0]);
      const size_t k = static_cast<size_t>(std::max(Int(n(1)), 0));
      // Besides returning a short text whole, this keeps the subtraction for RIGHT from wrapping
      // below zero.
      if (k >= s.size()) return Text(s);
      return Text(op == CSV_EXP_OP_LEFT ? s.substr(0, k) : s.substr(s.size() - k));
    }
    case CSV_EXP_OP_LSPLIT: {
      if (args.size() < 4) return Text({});
      const std::string s = text_of(args[0]);
      const int parts = std::min(Int(n(1)), 100);
      const std::string sep_text = text_of(args[2]);
      const int k = std::min(Int(n(3)), 100);
      if (parts <= 0 || k <= 0 || k > parts) return Text({});
      const char sc = sep_text.empty() ? '\0' : sep_text[0];
      std::vector<std::string> pieces(1);
      for (char c : s) {
        // Splitting stops once `parts` pieces exist, and the last one keeps the remaining
        // separators: "a,b,c" in 2 parts gives "a" and "b,c".
        if (c == sc && static_cast<int>(pieces.size()) < parts)
          pieces.emplace_back();
        else
          pieces.back().push_back(c);
      }
      return Text(k <= static_cast<int>(pieces.size()) ? pieces[k - 1] : std::string());
    }
    case CSV_EXP_OP_UPPER:
    case CSV_EXP_OP_LOWER: {
      std::string s = args.empty() ? std::string() : text_of(args[0]);
      for (char& c : s)
        c = static_cast<char>(op == CSV_EXP_OP_UPPER ? std::toupper(static_cast<unsigned char>(c))
                                                     : std::tolower(static_cast<unsigned char>(c)));
      return Text(s);
    }
    case CSV_EXP_OP_LINENO:
      // `line_no` is 0-based, while an expression sees line numbers from 1.
      return Num(line_no + 1);
    case CSV_EXP_OP_SQRT:
    case CSV_EXP_OP_EXP: {
      if (args.empty() || (args[0].IsText() && !NumberFoundInString(args[0].str))) return Num(1);
      return Num(op == CSV_EXP_OP_SQRT ? std::sqrt(n(0)) : std::exp(n(0)));
    }
    case CSV_EXP_OP_ROUND: {
      if (args.size() < 2) return Num(0);
      // A number of digits given as text is not parsed and counts as 0.
      const int32_t digits = args[1].IsText() ? 0 : Int(args[1].num);
      return Num(Round(n(0), std::clamp(digits, -300, 300)));
    }
    case CSV_EXP_OP_SPACE:
      // Anything outside 0 to 1000 is clamped, which bounds the memory one token can ask for.
      return Text(
          std::string(static_cast<size_t>(std::clamp(args.empty() ? 0 : Int(n(0)), 0, 1000)), ' '));
    case CSV_EXP_OP_ISALPHA:
    case CSV_EXP_OP_ISDIGIT:
    case CSV_EXP_OP_ISUPPER:
    case CSV_EXP_OP_ISLOWER: {
      const std::string s = args.empty() ? std::string() : text_of(args[0]);
      // Only the first character is tested. An empty text is tested as 0, which belongs to none of
      // these classes, so the result is 0.
      const unsigned char c = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
      const int r = op == CSV_EXP_OP_ISALPHA   ? std::isalpha(c)
                    : op == CSV_EXP_OP_ISDIGIT ? std::isdigit(c)
                    : op == CSV_EXP_OP_ISUPPER ? std::isupper(c)
                                               : std::islower(c);
      return Num(r != 0);
    }
    case CSV_EXP_OP_ISEMPTY:
      if (args.empty()) return Num(1);
      return Num(args[0].IsText() ? StringIsEmpty(args[0].str) : args[0].num == 0);
    case CSV_EXP_OP_IF: {
      if (args.size() < 3) return Num(0);
      const Value& c = args[0];
      const bool yes = c.IsText() ? !StringIsEmpty(c.str) : c.num != 0;
      // The chosen operand is returned with its type, so IF can give a number or a text. Both
      // branches were already evaluated, as in any postfix list.
      return yes ? args[1] : args[2];
    }
    case CSV_EXP_OP_RMCHARS: {
      if (args.size() < 2) return Text({});
      std::string s = text_of(args[0]);
      const std::string rm = text_of(args[1]);
      // The second operand is a set of characters, not a sequence: removing "-/" from "1-2/3"
      // gives "123".
      std::erase_if(s, [&](char c) { return rm.find(c) != std::string::npos; });
      return Text(s);
    }
    default:
      return Num(1);
  }
}

}  // namespace

// Reads the first number in a text, skipping what stands before the first digit or sign. With ','
// as separator, "USD 1,234.50" gives 1234.5. A text without a number gives 0, so callers that must
// tell the two apart ask NumberFoundInString.
double GetNumberFromString(const std::string& s, char thou_sep) {
  const size_t first = s.find_first_of("0123456789+-");
  if (first == std::string::npos) return 0;
  std::string t = s.substr(first);
  if (thou_sep != '\0' && t.find(thou_sep) != std::string::npos) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
      // A separator is dropped only between two digits. In "1,234, 5" the second comma stays and
      // ends the number at 1234.
      const bool between = i > 0 && i + 1 < t.size() &&
                           std::isdigit(static_cast<unsigned char>(t[i - 1])) &&
                           std::isdigit(static_cast<unsigned char>(t[i + 1]));
      if (t[i] == thou_sep && between) continue;
      out.push_back(t[i]);
    }
    t = out;
  }
  return std::strtod(t.c_str(), nullptr);
}

bool NumberFoundInString(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empty string counts as empty too, because `all_of` is true for no characters.
bool StringIsEmpty(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// Tells whether a display line satisfies the expression. Operands are pushed, and each operator
// replaces its own with one result: field, 100, greater-than leaves 1 or 0. `line` must be laid
// out in the display order of the current log view, since fields are cut from it by that order.
bool EvaluateExpression(_CommonLinedataInternalDoc* pDoc, const CsvExpToken* pFirst,
                        const std::string& line, int32_t line_no) {
  if (pFirst == nullptr) return false;
  const CsvDoc* c = pDoc->pCsvDoc;
  const CsvLogView& v = c->LogView;
  const char sep = pDoc->pPriHandle->CharForThouSep;
  std::vector<Value> stack;
  for (const CsvExpToken* t = pFirst; t != nullptr; t = t->pNext) {
    switch (t->Type) {
      case CSV_EXP_TYPE_FIELD: {
        // The field's characters where it stands among the displayed fields; a field the
        // view does not show, or the document lacks, is empty.
        std::string text;
        int32_t offset = 0;
        const int32_t orders = std::min<int32_t>(v.NumLDFieldDisplayOrders, 30);
        for (int32_t k = 0; k < orders; ++k) {
          const int32_t num = v.LDFieldDisplayOrders[k];
          // An order that names no field takes no width, so the fields after it do not shift.
          if (num < 1 || num > c->NumLDFields || c->pLDFields == nullptr) continue;
          const CsvLDField& f = c->pLDFields[num - 1];
          const int32_t w = std::max<int32_t>(f.EndCol - f.StartCol + 1, 0);
          // Display orders are 1-based and the token's field number is 0-based.
          if (num - 1 == t->FieldNum) {
            // With display orders 3 and 1 and field 3 four wide, field 1 is cut from offset 4. A
            // line that ends early gives a shorter or empty text.
            if (static_cast<size_t>(offset) < line.size()) text = line.substr(offset, w);
            break;
          }
          offset += w;
        }
        stack.push_back(Value{kFieldText, 0, text});
        break;
      }
      case CSV_EXP_TYPE_NUMBER:
        stack.push_back(Num(t->Number));
        break;
      case CSV_EXP_TYPE_STRING:
        stack.push_back(Text(t->pString != nullptr ? t->pString : ""));
        break;
      case CSV_EXP_TYPE_OPERATOR: {
        const int32_t k = t->NumOperands;
        // Checked before the iterators are formed, since stepping back past the start of the stack
        // is undefined.
        if (k < 0 || static_cast<size_t>(k) > stack.size()) return false;
        std::vector<Value> args(stack.end() - k, stack.end());
        stack.resize(stack.size() - k);
        stack.push_back(Apply(t->Operator, args, line_no, sep));
        break;
      }
      default:
        break;
    }
  }
  // Only the top of the stack counts, and it must be a nonzero number. An expression that ends in
  // a text is false, whatever the text says.
  return !stack.empty() && stack.back().type == kNumber && stack.back().num != 0;
}

}  // namespace vek::clv
