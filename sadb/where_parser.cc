// The WHERE-text parser: a small lexer (words, quoted literals, parentheses and commas) and
// the condition grammar over it. Client services write blanks around every word except the
// parentheses and commas of IN lists, which the folder's restriction writes without them.
#include "where_parser.h"

#include <strings.h>

#include <charconv>
#include <cstring>
#include <utility>

namespace vek::sadb {

NdxField::NdxField(std::string text) : type(CHARFIELD), field{}, text_(std::move(text)) {
  field.charField = text_.c_str();
}
NdxField::NdxField(int32_t value, FieldTypes t) : type(t), field{} { field.numField = value; }
NdxField::NdxField(double value) : type(DECFIELD), field{} { field.decField = value; }
NdxField::NdxField(ArcBigInt value) : type(BIGINTFIELD), field{} { field.bigintField = value; }

NdxField::NdxField(const NdxField& other)
    : type(other.type), field(other.field), text_(other.text_) {
  if (type == CHARFIELD) field.charField = text_.c_str();
}

NdxField& NdxField::operator=(const NdxField& other) {
  if (this != &other) {
    type = other.type;
    field = other.field;
    text_ = other.text_;
    if (type == CHARFIELD) field.charField = text_.c_str();
  }
  return *this;
}

SQLNode::SQLNode(uint32_t fieldNumber, SQLTypes op, int16_t not_op)
    : fieldNumber_(fieldNumber), notOp(not_op), sqlOp(op) {}

SQLNode::SQLNode(std::unique_ptr<NdxField> v1, std::unique_ptr<NdxField> v2)
    : value1(std::move(v1)), value2(std::move(v2)) {}

SQLTypes SQLNode::getOp(std::string_view text) {
  struct Word {
    std::string_view word;
    SQLTypes op;
  };
  static constexpr Word kOps[] = {
      {"=", SQL_EQ},      {"<>", SQL_NEQ},          {"NOT", SQL_NOT}, {"IN", SQL_IN},
      {"LIKE", SQL_LIKE}, {"BETWEEN", SQL_BETWEEN}, {"<", SQL_LT},    {">", SQL_GT},
      {"<=", SQL_LTE},    {">=", SQL_GTE},
  };
  for (const Word& w : kOps)
    if (w.word == text) return w.op;
  return SQL_UNK;
}

void eatWS(const char*& cursor) {
  if (cursor == nullptr) return;
  while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\r') ++cursor;
}

namespace {

enum class Tok { kEnd, kWord, kLiteral, kOpen, kClose, kComma, kBad };

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;             // a word as written; a literal without its quotes, '' made one '
  const char* begin = nullptr;  // where the token starts in the text
};

bool EndsWord(char c) {
  return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' ||
         c == ',';
}

// Reads the token at `p` (after white space) and moves `p` past it.
Token Next(const char*& p) {
  eatWS(p);
  Token t;
  t.begin = p;
  switch (*p) {
    case '\0':
      return t;
    case '(':
      ++p;
      t.kind = Tok::kOpen;
      return t;
    case ')':
      ++p;
      t.kind = Tok::kClose;
      return t;
    case ',':
      ++p;
      t.kind = Tok::kComma;
      return t;
    case '\'':
      ++p;
      for (;;) {
        if (*p == '\0') {
          t.kind = Tok::kBad;  // an unterminated literal
          return t;
        }
        if (*p == '\'') {
          if (p[1] != '\'') break;
          ++p;  // a doubled quote stands for one quote
        }
        t.text.push_back(*p++);
      }
      ++p;
      t.kind = Tok::kLiteral;
      return t;
    default:
      while (!EndsWord(*p)) t.text.push_back(*p++);
      t.kind = Tok::kWord;
      return t;
  }
}

Token Peek(const char* p) { return Next(p); }

bool IsWord(const Token& t, const char* word) { return t.kind == Tok::kWord && t.text == word; }

template <typename T>
bool WholeInteger(const std::string& s, T* out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+') return false;
  const auto r = std::from_chars(b, e, *out);
  return r.ec == std::errc() && r.ptr == e;
}

// A decimal number as client services write it ("%.*f"), with an optional exponent; never
// "inf", "nan" or a hexadecimal form.
bool WholeDecimal(const std::string& s, double* out) {
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != s.size()) return false;
  const auto r = std::from_chars(s.data() + start, s.data() + s.size(), *out);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (s[0] == '-') *out = -*out;
  return true;
}

// A value token made by the field's type; null when it is not a value of that type. A string
// field takes only a quoted literal: an unquoted word would be a column, not a value.
std::unique_ptr<NdxField> MakeValue(const Token& t, FieldTypes type) {
  if (t.kind != Tok::kLiteral && t.kind != Tok::kWord) return nullptr;
  switch (type) {
    case DECFIELD: {
      double d = 0;
      if (!WholeDecimal(t.text, &d)) return nullptr;
      return std::make_unique<NdxField>(d);
    }
    case INTFIELD:
    case SINTFIELD: {
      int32_t n = 0;
      if (!WholeInteger(t.text, &n)) return nullptr;
      return std::make_unique<NdxField>(n, INTFIELD);
    }
    case BIGINTFIELD: {
      ArcBigInt n = 0;
      if (!WholeInteger(t.text, &n)) return nullptr;
      return std::make_unique<NdxField>(n);
    }
    default:
      if (t.kind != Tok::kLiteral) return nullptr;
      return std::make_unique<NdxField>(t.text);
  }
}

// The field a word names: its position among the names (ignoring case), or a decimal number
// when there is no name table. False when it names no field.
bool FindField(const std::string& word, const FieldMap* names, uint32_t* number) {
  if (names == nullptr) {
    uint32_t n = 0;
    if (word.empty() || word[0] == '+' || !WholeInteger(word, &n) || n >= kNdxMaxFields)
      return false;
    *number = n;
    return true;
  }
  for (uint32_t i = 0; i < kNdxMaxFields; ++i) {
    const size_t len = strnlen(names[i].name, sizeof names[i].name);
    if (len != 0 && len == word.size() && strncasecmp(names[i].name, word.c_str(), len) == 0) {
      *number = i;
      return true;
    }
  }
  return false;
}

// The IN list after its "(": each literal made by the field's type, and the list text as
// written (without the blanks at its end). Leaves `p` after the closing ")".
bool ReadInList(const char*& p, FieldTypes type, SQLNode* node) {
  eatWS(p);
  const char* start = p;
  for (;;) {
    const Token item = Next(p);
    std::unique_ptr<NdxField> v = MakeValue(item, type);
    if (v == nullptr) return false;
    node->inValues.push_back(std::move(*v));
    const Token sep = Next(p);
    if (sep.kind == Tok::kComma) continue;
    if (sep.kind != Tok::kClose) return false;
    const char* end = sep.begin;
    while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
      --end;
    node->value1 = std::make_unique<NdxField>(std::string(start, end));
    return true;
  }
}

std::unique_ptr<SQLNode> Fail(ArcCS& rc) {
  rc = ARCCS_FAILED;
  return nullptr;
}

// One condition at `p`, without a leading "WHERE".
std::unique_ptr<SQLNode> Condition(const char*& p, SQLTypes& connector,
                                   const FieldTypes* fieldTypes, const FieldMap* names, ArcCS& rc) {
  rc = ARCCS_OKAY;
  if (p == nullptr) return nullptr;
  Token t = Next(p);
  if (t.kind == Tok::kEnd) return nullptr;
  if (fieldTypes == nullptr) return Fail(rc);
  int32_t opens = 0;
  while (t.kind == Tok::kOpen) {
    ++opens;
    t = Next(p);
  }
  uint32_t field = 0;
  if (t.kind != Tok::kWord || !FindField(t.text, names, &field)) return Fail(rc);
  const FieldTypes type = fieldTypes[field];

  int16_t negated = 0;
  t = Next(p);
  if (t.kind != Tok::kWord) return Fail(rc);
  SQLTypes op = SQLNode::getOp(t.text);
  if (op == SQL_NOT) {
    negated = 1;
    t = Next(p);
    if (t.kind != Tok::kWord) return Fail(rc);
    op = SQLNode::getOp(t.text);
  }
  if (op == SQL_NOT || op == SQL_UNK) return Fail(rc);
  if (op == SQL_NEQ) {
    op = SQL_EQ;
    negated = negated ? 0 : 1;
  }

  auto node = std::make_unique<SQLNode>(field, op, negated);
  node->openGroups = opens;
  if (op == SQL_IN) {
    if (Next(p).kind != Tok::kOpen || !ReadInList(p, type, node.get())) return Fail(rc);
  } else {
    const Token v = Next(p);
    if (op == SQL_LIKE && (v.kind == Tok::kLiteral || v.kind == Tok::kWord) &&
        (v.text == "%" || v.text == "*")) {
      node->sqlOp = SQL_ANY;  // every row matches
      node->value1 = std::make_unique<NdxField>(v.text);
    } else if (op == SQL_LIKE) {
      // A pattern is text on every field type: a number matches it by its decimal text.
      node->value1 = MakeValue(v, CHARFIELD);
      if (node->value1 == nullptr) return Fail(rc);
    } else {
      node->value1 = MakeValue(v, type);
      if (node->value1 == nullptr) return Fail(rc);
    }
    if (op == SQL_BETWEEN) {
      if (!IsWord(Next(p), "AND")) return Fail(rc);
      node->value2 = MakeValue(Next(p), type);
      if (node->value2 == nullptr) return Fail(rc);
    }
  }

  t = Next(p);
  while (t.kind == Tok::kClose) {
    ++node->closeGroups;
    t = Next(p);
  }
  if (IsWord(t, "AND")) {
    node->connector = connector = SQL_AND;
  } else if (IsWord(t, "OR")) {
    node->connector = connector = SQL_OR;
  } else if (t.kind == Tok::kEnd) {
    p = t.begin;
  } else {
    return Fail(rc);
  }
  return node;
}

// Moves `p` past a leading "WHERE" in any case.
void SkipWhere(const char*& p) {
  const char* q = p;
  const Token t = Next(q);
  if (t.kind == Tok::kWord && strcasecmp(t.text.c_str(), "WHERE") == 0) p = q;
}

}  // namespace

std::unique_ptr<SQLNode> buildSQLNode(const char*& cursor, SQLTypes& connector,
                                      const FieldTypes* fieldTypes, const FieldMap* names,
                                      ArcCS& rc) {
  rc = ARCCS_OKAY;
  if (cursor == nullptr) return nullptr;
  SkipWhere(cursor);
  return Condition(cursor, connector, fieldTypes, names, rc);
}

ArcCS ParseWhere(const char* text, const FieldTypes* fieldTypes, const FieldMap* names,
                 std::vector<std::unique_ptr<SQLNode>>* nodes) {
  nodes->clear();
  if (text == nullptr) return ARCCS_OKAY;
  const char* p = text;
  SkipWhere(p);
  {
    const char* q = p;
    if (IsWord(Next(q), "AND") && Peek(q).kind != Tok::kEnd) p = q;
  }
  int32_t depth = 0;
  SQLTypes connector = SQL_UNK;
  for (;;) {
    ArcCS rc = ARCCS_OKAY;
    std::unique_ptr<SQLNode> node = Condition(p, connector, fieldTypes, names, rc);
    if (rc != ARCCS_OKAY) break;
    if (node == nullptr) {
      if (depth == 0 && (nodes->empty() || nodes->back()->connector == SQL_UNK)) return ARCCS_OKAY;
      break;
    }
    if (!nodes->empty() && nodes->back()->connector == SQL_UNK) break;
    depth += node->openGroups;
    depth -= node->closeGroups;
    nodes->push_back(std::move(node));
    if (depth < 0) break;
  }
  nodes->clear();
  return ARCCS_FAILED;
}

}  // namespace vek::sadb
