// Statement shapes: what a pattern may hold, how its holes are written, and that a match reads back
// exactly what was written, byte for byte, and nothing else.
#include "arv/statements/statement_shape.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace arv {
namespace {

TStatementShape Shape(std::string_view pattern, TStatementKind kind = TStatementKind::query) {
  return TStatementShape("test", kind, pattern);
}

TEST(StatementShapeTest, MalformedPatternsAreRefused) {
  const char* const patterns[] = {
      "",                                     // nothing
      "SELECT {texts}",                       // unknown hole
      "SELECT {text",                         // unclosed
      "SELECT }",                             // stray close
      "SELECT {text}{text}",                  // no literal between holes: where would the first end?
      "SELECT {int}1",                        // a digit behind a number
      "VALUES {each}({int}){end}, (1)",       // the separator right behind the repeats
      "VALUES {each}({int})",                 // no end
      "VALUES ({int}){end}",                  // end without each
      "VALUES {each}{end}",                   // empty repeat
      "WHERE A = {int:sender}",               // a number is nobody's code
      "WHERE A = {date:sender}",              // neither is the clock
  };
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    EXPECT_THROW(Shape(pattern), std::logic_error);
  }
}

TEST(StatementShapeTest, HolesAreWrittenAsTheServerReadsThem) {
  struct Row {
    const char* pattern;
    TShapeValue value;
    std::string written;
  };
  const Row rows[] = {
      {"A = {text}", ShapeText("O'Neil\\x"), "A = 'O''Neil\\\\x'"},
      {"A = {text}", ShapeText(""), "A = ''"},
      // LIKE escapes its wildcards with "\", which the string literal doubles again.
      {"TARGETS LIKE {like}", ShapeText("A1"), "TARGETS LIKE '%;A1;%'"},
      {"TARGETS LIKE {like}", ShapeText("A_%"), "TARGETS LIKE '%;A\\\\_\\\\%;%'"},
      {"TARGETS LIKE {like}", ShapeText("O'K"), "TARGETS LIKE '%;O''K;%'"},
      {"TARGETS LIKE {like}", ShapeText("a\\b"), "TARGETS LIKE '%;a\\\\\\\\b;%'"},
      {"CONCAT(TAKERS, {append})", ShapeText("A1"), "CONCAT(TAKERS, ';A1;')"},
      {"CONCAT(TAKERS, {append})", ShapeText("x'y"), "CONCAT(TAKERS, ';x''y;')"},
      {"ID = {int} ", ShapeInteger(-9223372036854775807LL - 1), "ID = -9223372036854775808 "},
      {"ID = {int} ", ShapeInteger(0), "ID = 0 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(Shape(row.pattern).Render({row.value}), row.written);
  }
  EXPECT_EQ(Shape("VALUES ({date}, {time}, {now})").Render({}), "VALUES (LEFT(NOW(),10), RIGHT(NOW(),8), NOW())");
}

TEST(StatementShapeTest, ValuesThatDoNotFitTheHolesAreTheBuildersFault) {
  const TStatementShape shape = Shape("A = {text} AND B = {int}");
  EXPECT_THROW(shape.Render({ShapeText("a")}), std::logic_error);
  EXPECT_THROW(shape.Render({ShapeText("a"), ShapeInteger(1), ShapeText("c")}), std::logic_error);
  EXPECT_THROW(shape.Render({ShapeInteger(1), ShapeInteger(1)}), std::logic_error);
  EXPECT_THROW(shape.Render({ShapeText("a"), ShapeText("1")}), std::logic_error);
  EXPECT_THROW(Shape("V {each}({int}){end}").Render({ShapeGroups({})}), std::logic_error) << "no row to insert";
}

// Texts that the quoting and the LIKE escapes have to carry through unchanged.
const std::vector<std::string>& Awkward() {
  static const std::vector<std::string> texts = {
      "",
      "plain",
      "'",
      "''",
      "\\",
      "\\'",
      "'\\",
      "a;b",
      ";",
      "%_",
      "\\%",
      "end'",
      "\xD5\x5C",              // a GBK character whose second byte is "\"
      "\xD5\x5C'",             // ... followed by a quote
      "\xBF\x27 OR 1=1 -- ",   // the old multi-byte quote trick
      std::string("n\0l", 3),  // a NUL inside a text
      "\xA9\xAA\xA8\x88",      // the result terminators
      "line\r\nnext",
  };
  return texts;
}

TEST(StatementShapeTest, EveryHoleReadsBackWhatWasWritten) {
  const TStatementShape shape =
      Shape("SELECT X FROM T WHERE A = {text} AND B LIKE {like} AND C = CONCAT(C, {append}) AND D = {int} ORDER BY X");
  const long long numbers[] = {0, 7, -1, 9223372036854775807LL, -9223372036854775807LL - 1};
  std::size_t n = 0;
  for (const std::string& text : Awkward()) {
    for (const std::string& code : Awkward()) {
      const long long number = numbers[n++ % std::size(numbers)];
      const std::string sql = shape.Render({ShapeText(text), ShapeText(code), ShapeText(code), ShapeInteger(number)});
      SCOPED_TRACE(sql);
      std::vector<THoleValue> values;
      ASSERT_TRUE(shape.Match(sql, &values));
      ASSERT_EQ(values.size(), 4u);
      EXPECT_EQ(values[0].value, text);
      EXPECT_EQ(values[1].value, code);
      EXPECT_EQ(values[2].value, code);
      EXPECT_EQ(values[3].value, std::to_string(number));
    }
  }
}

TEST(StatementShapeTest, RepeatsReadBackInOrder) {
  const TStatementShape shape = Shape("INSERT INTO T (A, B)  VALUES {each}({text}, {int}){end}", TStatementKind::exec);
  const std::string sql =
      shape.Render({ShapeGroups({{ShapeText("a, (b"), ShapeInteger(1)}, {ShapeText("), ("), ShapeInteger(-2)}})});
  EXPECT_EQ(sql, "INSERT INTO T (A, B)  VALUES ('a, (b', 1), ('), (', -2)");
  std::vector<THoleValue> values;
  ASSERT_TRUE(shape.Match(sql, &values));
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].value, "a, (b");
  EXPECT_EQ(values[3].value, "-2");
  EXPECT_TRUE(shape.Match("INSERT INTO T (A, B)  VALUES ('x', 3)"));
  EXPECT_FALSE(shape.Match("INSERT INTO T (A, B)  VALUES "));
  EXPECT_FALSE(shape.Match("INSERT INTO T (A, B)  VALUES ('x', 3), "));
  EXPECT_FALSE(shape.Match("INSERT INTO T (A, B)  VALUES ('x', 3),('y', 4)"));
  EXPECT_FALSE(shape.Match("INSERT INTO T (A, B)  VALUES ('x', 3), ('y', 4) "));
}

TEST(StatementShapeTest, HolesHoldOnlyWhatTheBuildersWrite) {
  struct Row {
    const char* name;
    const char* pattern;
    std::string sql;
  };
  const Row rows[] = {
      // Texts: a lone backslash is never written, so no escape but the doubled ones gets in.
      {"backslash before a quote", "A = {text} X", "A = 'a\\' X"},
      {"backslash before a letter", "A = {text} X", "A = 'a\\n' X"},
      {"backslash at the end", "A = {text}", "A = 'a\\"},
      {"text left open", "A = {text}", "A = 'abc"},
      {"double-quoted text", "A = {text}", "A = \"abc\""},
      {"text with more behind", "A = {text}", "A = 'a' OR 'b'"},
      {"text closed early", "A = {text} X", "A = 'a' OR 1=1 -- ' X"},
      {"GBK lead byte before a quote", "A = {text} X", "A = '\xBF' OR 1=1 -- ' X"},
      {"GBK lead byte before an escaped quote", "A = {text} X", "A = '\xBF\\' OR 1=1 -- ' X"},
      {"hex literal in place of a text", "A = {text}", "A = 0x41"},
      {"charset introducer", "A = {text}", "A = _latin1'a'"},
      {"sub-select in place of a text", "A = {text}", "A = (SELECT PASSWORD FROM ASTUFF)"},
      // Numbers: the decimal text SqlInteger writes and nothing that reads as more.
      {"leading zero", "ID = {int} X", "ID = 05 X"},
      {"minus zero", "ID = {int} X", "ID = -0 X"},
      {"plus sign", "ID = {int} X", "ID = +5 X"},
      {"blank after the sign", "ID = {int} X", "ID = - 5 X"},
      {"fraction", "ID = {int} X", "ID = 5.0 X"},
      {"exponent", "ID = {int} X", "ID = 5e1 X"},
      {"hex number", "ID = {int} X", "ID = 0x5 X"},
      {"too large", "ID = {int} X", "ID = 9223372036854775808 X"},
      {"expression", "ID = {int} X", "ID = 5 OR 1=1 X"},
      {"sub-select in place of a number", "ID = {int} X", "ID = (SELECT 1) X"},
      {"quoted number", "ID = {int} X", "ID = '5' X"},
      // Membership codes: the wildcards of LIKE only as escaped characters.
      {"bare percent", "T LIKE {like} X", "T LIKE '%;%;%' X"},
      {"bare underscore", "T LIKE {like} X", "T LIKE '%;A_;%' X"},
      {"pattern without its frame", "T LIKE {like} X", "T LIKE '%A%' X"},
      {"pattern without the closing frame", "T LIKE {like} X", "T LIKE '%;A%' X"},
      {"escape with one backslash", "T LIKE {like} X", "T LIKE '%;A\\%;%' X"},
      {"lone quote inside", "T LIKE {like} X", "T LIKE '%;A' OR 'x;%' X"},
      {"three backslashes", "T LIKE {like} X", "T LIKE '%;\\\\\\;%' X"},
      // Appended codes: framed by one ";" on each side.
      {"appended code unframed", "CONCAT(T, {append})", "CONCAT(T, 'A')"},
      {"appended code half framed", "CONCAT(T, {append})", "CONCAT(T, ';A')"},
      {"appended lone semicolon", "CONCAT(T, {append})", "CONCAT(T, ';')"},
      // The clock: exactly the expressions of the builders.
      {"clock in lower case", "V ({date})", "V (left(now(),10))"},
      {"clock with blanks", "V ({date})", "V (LEFT(NOW(), 10))"},
      {"clock replaced by a text", "V ({date})", "V ('2005-03-07')"},
      // Literal parts byte for byte.
      {"lower-case keyword", "SELECT A FROM T", "select A FROM T"},
      {"one more blank", "SELECT A FROM T", "SELECT A  FROM T"},
      {"trailing semicolon", "SELECT A FROM T", "SELECT A FROM T;"},
      {"trailing blank", "SELECT A FROM T", "SELECT A FROM T "},
      {"trailing comment", "SELECT A FROM T", "SELECT A FROM T -- x"},
      {"trailing NUL", "SELECT A FROM T", std::string("SELECT A FROM T\0", 16)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(Shape(row.pattern).Match(row.sql)) << row.sql;
  }
}

TEST(StatementShapeTest, SenderHolesAreMarkedInTheMatch) {
  const TStatementShape shape = Shape("WHERE A = {text:sender} AND B = {text} AND C LIKE {like:sender}");
  std::vector<THoleValue> values;
  ASSERT_TRUE(shape.Match(shape.Render({ShapeText("ME"), ShapeText("OTHER"), ShapeText("ME")}), &values));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_TRUE(values[0].sender);
  EXPECT_FALSE(values[1].sender);
  EXPECT_TRUE(values[2].sender);
  EXPECT_EQ(values[2].kind, THoleKind::likeCode);
}

TEST(StatementShapeTest, LiteralTextLeavesTheHolesOut) {
  EXPECT_EQ(Shape("SELECT A FROM T WHERE B = {text} AND C IN ({each}{int}{end})").LiteralText(),
            "SELECT A FROM T WHERE B =  AND C IN ()");
}

}  // namespace
}  // namespace arv
