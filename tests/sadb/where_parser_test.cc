// The WHERE-text parser over the texts client services and the folder's restriction write,
// and over the texts it must refuse.
#include "where_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "folders_internal.h"

namespace {

using namespace vek::sadb;

// The fields of the group the cases search: a segment date, strings, numbers of each width
// and a pair of fields that a folder field maps to both slots.
struct Group {
  FieldTypes types[kNdxMaxFields] = {};
  FieldMap names[kNdxMaxFields] = {};
  Group() {
    const struct {
      const char* name;
      FieldTypes type;
    } fields[] = {
        {"segdate", SINTFIELD}, {"name", CHARFIELD},  {"num", INTFIELD}, {"amt", DECFIELD},
        {"big", BIGINTFIELD},   {"appid", CHARFIELD}, {"lo", INTFIELD},  {"hi", INTFIELD},
    };
    int i = 0;
    for (const auto& f : fields) {
      std::snprintf(names[i].name, sizeof names[i].name, "%s", f.name);
      types[i++] = f.type;
    }
  }
};

const char* OpName(SQLTypes op) {
  switch (op) {
    case SQL_EQ:
      return "EQ";
    case SQL_LIKE:
      return "LIKE";
    case SQL_BETWEEN:
      return "BETWEEN";
    case SQL_LT:
      return "LT";
    case SQL_LTE:
      return "LTE";
    case SQL_GT:
      return "GT";
    case SQL_GTE:
      return "GTE";
    case SQL_IN:
      return "IN";
    case SQL_ANY:
      return "ANY";
    default:
      return "?";
  }
}

std::string Value(const NdxField& v) {
  char buf[64];
  switch (v.type) {
    case CHARFIELD:
      return "'" + v.text() + "'";
    case INTFIELD:
      std::snprintf(buf, sizeof buf, "i:%d", v.field.numField);
      return buf;
    case DECFIELD:
      std::snprintf(buf, sizeof buf, "d:%g", v.field.decField);
      return buf;
    case BIGINTFIELD:
      std::snprintf(buf, sizeof buf, "b:%lld", static_cast<long long>(v.field.bigintField));
      return buf;
    default:
      return "?";
  }
}

// One line per text: each condition as "(" per opened group, field, NOT when negated,
// operator, values (an IN list as its text in brackets, then its literals in braces), ")" per
// closed group, and the connector that follows.
std::string Describe(const std::vector<std::unique_ptr<SQLNode>>& nodes, const Group& g) {
  std::string out;
  for (const auto& n : nodes) {
    out.append(n->openGroups, '(');
    out += g.names[n->fieldNumber()].name;
    if (n->_not()) out += " NOT";
    out += std::string(" ") + OpName(n->op());
    if (n->op() == SQL_IN) {
      out += " [" + n->value1->text() + "]{";
      for (size_t i = 0; i < n->inValues.size(); ++i) out += (i ? "|" : "") + Value(n->inValues[i]);
      out += "}";
    } else {
      if (n->value1) out += " " + Value(*n->value1);
      if (n->value2) out += " " + Value(*n->value2);
    }
    out.append(n->closeGroups, ')');
    if (n->connector == SQL_AND) out += " AND ";
    if (n->connector == SQL_OR) out += " OR ";
  }
  return out;
}

std::string Blanks(int n) { return std::string(n, ' '); }

TEST(WhereParser, ReadsEveryTextTheSearchAndTheFolderRestrictionWrite) {
  struct Case {
    std::string text;
    const char* nodes;
  };
  const Case cases[] = {
      // Two conditions: the blank inside the literal is kept.
      {"WHERE name = 'A B' AND num > 5", "name EQ 'A B' AND num GT i:5"},
      // The search's clause with its reserved room squeezed, and left unsqueezed.
      {"WHERE" + Blanks(7) + "( name = 'x' AND num = 5 ) ", "(name EQ 'x' AND num EQ i:5)"},
      {"WHERE " + Blanks(200) + " ( name = 'x' ) ", "(name EQ 'x')"},
      // The segment date's condition in the reserved room, before the rest.
      {"WHERE segdate BETWEEN 7000 AND 7100" + Blanks(170) + " AND  ( name = 'x' ) ",
       "segdate BETWEEN i:7000 i:7100 AND (name EQ 'x')"},
      {"WHERE segdate >= 7000 AND  ( num < 5 ) ", "segdate GTE i:7000 AND (num LT i:5)"},
      {"WHERE  ( segdate = 7000 )  AND  ( name = 'x' ) ", "(segdate EQ i:7000) AND (name EQ 'x')"},
      {"WHERE segdate <= 7000 ", "segdate LTE i:7000"},
      // Criteria joined with OR, the fixed defaults outside the group.
      {"WHERE ( name = 'x' OR num = 5 ) AND ( appid = 'A' AND amt = 1.50 ) ",
       "(name EQ 'x' OR num EQ i:5) AND (appid EQ 'A' AND amt EQ d:1.5)"},
      {"WHERE segdate > 5 AND  ( appid = 'A' ) ", "segdate GT i:5 AND (appid EQ 'A')"},
      // A folder field mapped to two group fields, and to one.
      {"WHERE ( ( lo <= 5 AND hi >= 5 ) ) ", "((lo LTE i:5 AND hi GTE i:5))"},
      {"WHERE ( ( lo > 5 OR hi > 5 ) AND  ( num = 1 ) ) ",
       "((lo GT i:5 OR hi GT i:5) AND (num EQ i:1))"},
      {"WHERE ( ( lo = 5 ) ) ", "((lo EQ i:5))"},
      // Between and not between.
      {"WHERE ( amt BETWEEN 10 AND 20 ) ", "(amt BETWEEN d:10 d:20)"},
      {"WHERE ( num NOT BETWEEN 1 AND 9 ) ", "(num NOT BETWEEN i:1 i:9)"},
      {"WHERE ( big BETWEEN 1577836800 AND 1577923199 ) ",
       "(big BETWEEN b:1577836800 b:1577923199)"},
      // In and not in over numbers and quoted strings.
      {"WHERE ( name IN  ( 'a' , 'b' )  ) ", "(name IN ['a' , 'b']{'a'|'b'})"},
      {"WHERE ( big NOT IN  ( 1 , 2 , 3 )  ) ", "(big NOT IN [1 , 2 , 3]{b:1|b:2|b:3})"},
      {"num IN (1,2)", "num IN [1,2]{i:1|i:2}"},
      {"name IN ( 'a,b' , 'c)d' , 'O''Brien' )",
       "name IN ['a,b' , 'c)d' , 'O''Brien']{'a,b'|'c)d'|'O'Brien'}"},
      // Like and not like; a like without wildcards rewritten in place as equal.
      {"WHERE ( name LIKE 'ABC%' ) ", "(name LIKE 'ABC%')"},
      {"WHERE ( name NOT LIKE 'a%' ) ", "(name NOT LIKE 'a%')"},
      {"WHERE ( name =    'ABC' ) ", "(name EQ 'ABC')"},
      {"WHERE ( name <>       'ABC' ) ", "(name NOT EQ 'ABC')"},
      {"name LIKE '%'", "name ANY '%'"},
      {"name LIKE '*'", "name ANY '*'"},
      {"num LIKE '1%'", "num LIKE '1%'"},
      {"amt NOT LIKE '%.5'", "amt NOT LIKE '%.5'"},
      // A doubled quote is one quote; the letters after it are no connector.
      {"WHERE ( name = 'O''Brien' ) ", "(name EQ 'O'Brien')"},
      {"name = 'O''R AND x' OR num = 1", "name EQ 'O'R AND x' OR num EQ i:1"},
      {"name = ''''", "name EQ '''"},
      {"name = ''", "name EQ ''"},
      // Not equal is equal negated; NOT before <> is plain equality.
      {"num <> 3", "num NOT EQ i:3"},
      {"num NOT <> 3", "num EQ i:3"},
      {"num NOT = 3", "num NOT EQ i:3"},
      // Parentheses with or without blanks around them.
      {"( name = 'x' )", "(name EQ 'x')"},
      {"(name = 'x')", "(name EQ 'x')"},
      {"((num = 1)OR(num = 2))AND name = 'y'", "((num EQ i:1) OR (num EQ i:2)) AND name EQ 'y'"},
      // The folder's restriction after the search's clause, and after an empty one.
      {"WHERE ( name = 'x' )  AND num = 1 AND appid IN ('A','B')",
       "(name EQ 'x') AND num EQ i:1 AND appid IN ['A','B']{'A'|'B'}"},
      {" AND appid IN ('A','B')", "appid IN ['A','B']{'A'|'B'}"},
      {"WHERE ( num = 1 ) AND lo IN (4,7)", "(num EQ i:1) AND lo IN [4,7]{i:4|i:7}"},
      // Numbers of each width, signs, field names in any case, WHERE in any case.
      {"amt = -12.50 AND segdate = -3", "amt EQ d:-12.5 AND segdate EQ i:-3"},
      {"big = -9223372036854775808", "big EQ b:-9223372036854775808"},
      {"num = '7'", "num EQ i:7"},
      {"where NAME = 'x'\tAND\nNum = 2", "name EQ 'x' AND num EQ i:2"},
      // Nothing to restrict: every record.
      {"", ""},
      {"WHERE ", ""},
      {"WHERE" + Blanks(200), ""},
  };
  const Group g;
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<SQLNode>> nodes;
    ASSERT_EQ(ARCCS_OKAY, ParseWhere(c.text.c_str(), g.types, g.names, &nodes)) << c.text;
    EXPECT_EQ(c.nodes, Describe(nodes, g)) << c.text;
  }
}

// The restriction an opened folder puts on a group, as the request layer builds it, after the
// search's clause as the document query joins them.
TEST(WhereParser, ReadsTheFoldersRestrictionAsTheRequestLayerBuildsIt) {
  const Group g;
  ArcFieldFixedInfo appid{};
  std::strcpy(appid.db_name, "appid");
  appid.type = 'S';
  ArcFieldFixedInfo lo{};
  std::strcpy(lo.db_name, "lo");
  lo.type = 'I';
  struct Case {
    const char* old;
    const ArcFieldFixedInfo* field;
    std::vector<std::string> aliases;
    const char* nodes;
  };
  const Case cases[] = {
      {nullptr, &appid, {"A", "B"}, "(name EQ 'x') AND appid IN ['A','B']{'A'|'B'}"},
      {"num = 1",
       &appid,
       {"O'Brien", "a,b)"},
       "(name EQ 'x') AND (num EQ i:1) AND appid IN ['O''Brien','a,b)']{'O'Brien'|'a,b)'}"},
      {"num = 1 OR num = 2",
       &lo,
       {"4", "-7"},
       "(name EQ 'x') AND (num EQ i:1 OR num EQ i:2) AND lo IN [4,-7]{i:4|i:-7}"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> restriction =
        vek::requests::Restriction(c.old, *c.field, c.aliases);
    ASSERT_TRUE(restriction.has_value());
    const std::string text = "WHERE ( name = 'x' ) AND " + *restriction;
    std::vector<std::unique_ptr<SQLNode>> nodes;
    ASSERT_EQ(ARCCS_OKAY, ParseWhere(text.c_str(), g.types, g.names, &nodes)) << text;
    EXPECT_EQ(c.nodes, Describe(nodes, g)) << text;
  }
}

TEST(WhereParser, RefusesWhatIsNoCondition) {
  const char* const texts[] = {
      "nosuch = 1",         // not among the group's fields
      "num ~ 1",            // unknown operator
      "num NOT ~ 1",        // NOT before an unknown operator
      "num NOT NOT = 1",    //
      "num NOT",            //
      "num",                //
      "num =",              //
      "num = abc",          // not a number
      "num = 1.5",          //
      "num = 99999999999",  // beyond 32 bits
      "big = 99999999999999999999",
      "amt = inf",             //
      "amt = 0x10",            //
      "amt = .",               //
      "name = abc",            // a string value must be quoted
      "name = 'abc",           // unterminated literal
      "name = 'a' 'b'",        //
      "name IN 'a'",           // IN without its list
      "name IN ( 'a' , 'b' ",  //
      "name IN ( )",           //
      "name IN ( 'a' 'b' )",   //
      "name IN ( 'a' , )",     //
      "num IN ( 1 , x )",      //
      "num BETWEEN 1 5",       //
      "num BETWEEN 1 AND",     //
      "num = 1 AND",           // ends with a connector
      "num = 1 OR ",           //
      "num = 1 num = 2",       // no connector
      "num = 1 XOR num = 2",   //
      "num = 1 and num = 2",   //
      "num = 1 AND AND num = 2",
      "( num = 1",      // parentheses that do not balance
      "num = 1 )",      //
      "( ( num = 1 )",  //
      "( num = 1 ) ) AND ( num = 2",
      "( )",        //
      "AND",        //
      "WHERE AND",  //
      "num = 1 AND WHERE num = 2",
      "NOT num = 1",  //
      "num = ( 1 )",  //
  };
  const Group g;
  for (const char* text : texts) {
    std::vector<std::unique_ptr<SQLNode>> nodes;
    EXPECT_EQ(ARCCS_FAILED, ParseWhere(text, g.types, g.names, &nodes)) << text;
    EXPECT_TRUE(nodes.empty()) << text;
  }
}

TEST(WhereParser, FieldsNamedByNumberWithoutANameTable) {
  const Group g;
  std::vector<std::unique_ptr<SQLNode>> nodes;
  ASSERT_EQ(ARCCS_OKAY, ParseWhere("2 = 5 AND 1 = 'x'", g.types, nullptr, &nodes));
  ASSERT_EQ(2u, nodes.size());
  EXPECT_EQ(2u, nodes[0]->fieldNumber());
  EXPECT_EQ(5, nodes[0]->value1->field.numField);
  EXPECT_EQ(1u, nodes[1]->fieldNumber());
  EXPECT_STREQ("x", nodes[1]->value1->field.charField);
  for (const char* text : {"32 = 1", "-1 = 1", "+2 = 1", "num = 1", "2x = 1"})
    EXPECT_EQ(ARCCS_FAILED, ParseWhere(text, g.types, nullptr, &nodes)) << text;
}

TEST(WhereParser, BuildSQLNodeStepsThroughTheTextReportingConnectors) {
  const Group g;
  const char* text = "WHERE name = 'a' OR num = 2";
  const char* cursor = text;
  SQLTypes connector = SQL_UNK;
  ArcCS rc = ARCCS_FAILED;
  auto first = buildSQLNode(cursor, connector, g.types, g.names, rc);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(ARCCS_OKAY, rc);
  EXPECT_EQ(SQL_OR, connector);
  connector = SQL_AND;
  auto second = buildSQLNode(cursor, connector, g.types, g.names, rc);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(SQL_AND, connector);  // the last condition leaves it as it was
  EXPECT_EQ(SQL_UNK, second->connector);
  EXPECT_EQ(nullptr, buildSQLNode(cursor, connector, g.types, g.names, rc));
  EXPECT_EQ(ARCCS_OKAY, rc);
  const char* null_cursor = nullptr;
  EXPECT_EQ(nullptr, buildSQLNode(null_cursor, connector, g.types, g.names, rc));
  EXPECT_EQ(ARCCS_OKAY, rc);
  const char* bad = "name = 1";
  EXPECT_EQ(nullptr, buildSQLNode(bad, connector, g.types, g.names, rc));
  EXPECT_EQ(ARCCS_FAILED, rc);
}

TEST(WhereParser, OperatorWordsAreUpperCaseOnly) {
  const struct {
    const char* word;
    SQLTypes op;
  } cases[] = {
      {"=", SQL_EQ},      {"<>", SQL_NEQ},          {"NOT", SQL_NOT},  {"IN", SQL_IN},
      {"LIKE", SQL_LIKE}, {"BETWEEN", SQL_BETWEEN}, {"<", SQL_LT},     {">", SQL_GT},
      {"<=", SQL_LTE},    {">=", SQL_GTE},          {"like", SQL_UNK}, {"==", SQL_UNK},
      {"", SQL_UNK},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op, SQLNode::getOp(c.word)) << c.word;
}

TEST(WhereParser, ValuesOwnTheirTextThroughCopies) {
  NdxField a(std::string("abc"));
  NdxField b = a;
  NdxField c(int32_t{4}, INTFIELD);
  c = b;
  EXPECT_EQ(b.text().c_str(), b.field.charField);
  EXPECT_EQ(c.text().c_str(), c.field.charField);
  EXPECT_STREQ("abc", c.field.charField);
  const Group g;
  std::vector<std::unique_ptr<SQLNode>> nodes;
  ASSERT_EQ(ARCCS_OKAY, ParseWhere("name IN ('a','b','c','d','e')", g.types, g.names, &nodes));
  for (const NdxField& v : nodes[0]->inValues) EXPECT_EQ(v.text().c_str(), v.field.charField);
}

}  // namespace
