// The WHERE-text parser of the local archive: it cuts the WHERE text of a document query
// (written by client services, extended by the request layer with the folder's restriction)
// into simple conditions, one SQLNode each, that a segment index evaluates. A condition is a
// field name, an operator and one or two values (or an IN list); conditions are joined by AND
// or OR and grouped by parentheses, which the nodes report so that an evaluator can group.
// A text that does not read as such conditions is refused: it never yields an odd condition.
// Thread-safe: the parser touches nothing but its arguments.
#ifndef VEK_SADB_WHERE_PARSER_H_
#define VEK_SADB_WHERE_PARSER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arcrecs.h"
#include "arctypes.h"

namespace vek::sadb {

enum SQLTypes : int32_t {
  SQL_AND = 0,
  SQL_OR = 1,
  SQL_EQ = 2,
  SQL_NEQ = 3,
  SQL_NOT = 4,
  SQL_LIKE = 5,
  SQL_BETWEEN = 6,
  SQL_LT = 7,
  SQL_LTE = 8,
  SQL_GT = 9,
  SQL_GTE = 10,
  SQL_IN = 11,
  SQL_ANY = 12,
  SQL_UNK = 13,
};

enum NDXTypes : int32_t {
  SQL_NDX_INDEX = 1,
  SQL_NDX_SEGMENT = 2,
  SQL_NDX_FILTER = 3,
};

// The segment index's view of the field types 'S', 'D', 'I', 'N' and 'B'.
enum FieldTypes : int32_t {
  CHARFIELD = 0,
  DECFIELD = 1,
  INTFIELD = 2,
  SINTFIELD = 3,
  BIGINTFIELD = 4,
};

// The fields a segment index holds at most: the size of the type and name tables.
inline constexpr int kNdxMaxFields = 32;

// One value. charField points into the NdxField that holds it (never owned by the union).
union NdxItem {
  const char* charField;
  int32_t numField;
  double decField;
  ArcBigInt bigintField;
};

// A value with its type. A CHARFIELD value owns its text; copies own their own.
class NdxField {
 public:
  explicit NdxField(std::string text);       // CHARFIELD
  NdxField(int32_t value, FieldTypes type);  // INTFIELD (SINTFIELD values are read as INTFIELD)
  explicit NdxField(double value);           // DECFIELD
  explicit NdxField(ArcBigInt value);        // BIGINTFIELD
  NdxField(const NdxField& other);
  NdxField& operator=(const NdxField& other);
  ~NdxField() = default;

  // The text of a CHARFIELD value (empty for the other types).
  const std::string& text() const { return text_; }

  FieldTypes type;
  NdxItem field;

 private:
  std::string text_;
};

// A database field name with its terminator.
struct FieldMap {
  char name[19];
};

// One parsed condition. The caller of the parser owns it.
class SQLNode {
 public:
  SQLNode(uint32_t fieldNumber, SQLTypes op, int16_t notOp);
  SQLNode(std::unique_ptr<NdxField> value1, std::unique_ptr<NdxField> value2);
  virtual ~SQLNode() = default;
  SQLNode(const SQLNode&) = delete;
  SQLNode& operator=(const SQLNode&) = delete;

  SQLTypes op() const { return sqlOp; }
  int16_t _not() const { return notOp; }
  uint32_t fieldNumber() const { return fieldNumber_; }
  NDXTypes ndxType() const { return indexType; }
  void ndxType(NDXTypes type) { indexType = type; }

  // The operator word to its SQLTypes, compared exactly (upper case): "=", "<>", "NOT",
  // "IN", "LIKE", "BETWEEN", "<", ">", "<=", ">="; any other word gives SQL_UNK.
  static SQLTypes getOp(std::string_view text);

  // The first value (the lower bound of BETWEEN; for IN the list text between the
  // parentheses, as written); null only for a node built without values.
  std::unique_ptr<NdxField> value1;
  // The upper bound of BETWEEN; null otherwise.
  std::unique_ptr<NdxField> value2;
  uint32_t fieldNumber_ = 0;
  NDXTypes indexType = SQL_NDX_INDEX;  // set by the evaluator
  int16_t notOp = 0;                   // non-zero: the condition is negated
  SQLTypes sqlOp = SQL_UNK;

  // For IN: each literal of the list, quotes removed and doubled quotes undone, made by the
  // field's type (a ")" or "," inside quotes belongs to the literal). Empty otherwise.
  std::vector<NdxField> inValues;
  // How many "(" open before this condition and how many ")" close after it.
  int32_t openGroups = 0;
  int32_t closeGroups = 0;
  // The connector that follows the condition: SQL_AND, SQL_OR, or SQL_UNK for the last.
  SQLTypes connector = SQL_UNK;
};

// Parses the next condition at `cursor` (advanced past the condition, its closing
// parentheses and its connector) and returns it; returns null with `rc` ARCCS_OKAY when the
// cursor is null or only white space is left. `connector` receives SQL_AND or SQL_OR when the
// condition is followed by one and is left unchanged otherwise. `fieldTypes` holds the
// kNdxMaxFields types of the segment's fields; `names` their kNdxMaxFields names (compared
// ignoring case; an empty name is no field), or null when conditions name fields by number.
// A field that is not among the fields, an unknown operator, a value that is not of the
// field's type or text that is not a condition gives null with `rc` ARCCS_FAILED.
std::unique_ptr<SQLNode> buildSQLNode(const char*& cursor, SQLTypes& connector,
                                      const FieldTypes* fieldTypes, const FieldMap* names,
                                      ArcCS& rc);

// Parses a whole WHERE text (an optional leading "WHERE" in any case) into `nodes`, in text
// order. Empty text, or "WHERE" alone, gives no nodes: every record matches. A leading AND is
// passed over (the text a restriction is appended to may be empty). ARCCS_FAILED, with
// `nodes` emptied, when a condition is refused, the parentheses do not balance, a connector
// is missing between two conditions or the text ends with one.
ArcCS ParseWhere(const char* text, const FieldTypes* fieldTypes, const FieldMap* names,
                 std::vector<std::unique_ptr<SQLNode>>* nodes);

// Moves the cursor past blanks, tabs and newlines.
void eatWS(const char*& cursor);

}  // namespace vek::sadb

#endif  // VEK_SADB_WHERE_PARSER_H_
