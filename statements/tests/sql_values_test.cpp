/*
 * Checks the small functions that turn values into SQL text and read code lists. A code list
 * frames its codes with ";", singly as ";A;B;" or in pairs as ";A;;B;", and both forms must give
 * the same answers. A lone ";" means everybody and an empty list nobody, so building a list must
 * never turn no codes into ";". Literals and integers are checked at their edges, since other
 * statements are put together from them.
 */
#include "arv/statements/sql_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace arv {
namespace {

// One list and one code with the answers of both membership tests, which differ only for a lone
// ";".
struct TMembershipCase {
  const char* name;
  const char* list;
  const char* code;
  bool holds;   // framed occurrence, as the LIKE test
  bool covers;  // a lone ";" counts as all
};

// Only a code framed on both sides counts: ";ABC;" does not hold AB, and "A;B;" does not hold A
// because no ";" stands before it.
TEST(CodeListMembership, Table) {
  const TMembershipCase cases[] = {
      {"single form, first", ";A;B;C;", "A", true, true},
      {"single form, middle", ";A;B;C;", "B", true, true},
      {"single form, last", ";A;B;C;", "C", true, true},
      {"paired form", ";A;;B;;C;", "B", true, true},
      {"absent", ";A;B;", "D", false, false},
      {"lone semicolon is all", ";", "A", false, true},
      {"empty list is none", "", "A", false, false},
      {"prefix of a listed code", ";ABC;", "AB", false, false},
      {"listed code is a prefix", ";AB;", "ABC", false, false},
      {"suffix of a listed code", ";XAB;", "AB", false, false},
      {"prefix code in paired form", ";ABC;;AB;", "AB", true, true},
      {"empty code never held", ";A;", "", false, false},
      {"empty code not covered by all", ";", "", false, false},
      {"unframed start", "A;B;", "A", false, false},
      {"GBK code", ";\xD5\xC5;\xC0\xEE;", "\xC0\xEE", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeListHolds(c.list, c.code), c.holds);
    EXPECT_EQ(CodeListCovers(c.list, c.code), c.covers);
  }
}

TEST(CodeList, BothFormsRoundTrip) {
  const TStringList codes = {"A1", "B2", "C3"};
  EXPECT_EQ(MakeCodeList(codes), ";A1;B2;C3;");
  EXPECT_EQ(MakePairedCodeList(codes), ";A1;;B2;;C3;");
  EXPECT_EQ(SplitCodeList(MakeCodeList(codes)), codes);
  // Splitting skips the empty piece between two paired codes, so the paired form reads back as the
  // same three codes.
  EXPECT_EQ(SplitCodeList(MakePairedCodeList(codes)), codes);
  for (const auto& code : codes) {
    EXPECT_TRUE(CodeListHolds(MakeCodeList(codes), code)) << code;
    EXPECT_TRUE(CodeListHolds(MakePairedCodeList(codes), code)) << code;
  }
}

TEST(CodeList, NoCodesIsNoneNotAll) {
  EXPECT_EQ(MakeCodeList({}), "") << "no codes must not turn into the lone ';' that means all";
  // Empty codes are dropped before framing; two of them still give an empty list.
  EXPECT_EQ(MakeCodeList({"", ""}), "");
  EXPECT_EQ(MakePairedCodeList({}), "");
  EXPECT_TRUE(SplitCodeList(";").empty());
  EXPECT_TRUE(SplitCodeList("").empty());
  EXPECT_EQ(SplitCodeList(";;A;;;B"), (TStringList{"A", "B"}));
}

TEST(SqlValues, TextLiteralQuotesQuoteAndBackslash) {
  // The input holds one backslash, which is doubled in the literal just like the quote.
  EXPECT_EQ(SqlText("O'Neil\\x"), "'O''Neil\\\\x'");
  EXPECT_EQ(SqlText(""), "''");
}

// The whole text must be one decimal integer, apart from blanks around it and a sign. One past the
// largest 64-bit value is refused rather than wrapped or clamped.
TEST(SqlValues, IntegerOnlyFromNumericText) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  const Case cases[] = {
      {"-1", -1},
      {"0", 0},
      {" 42 ", 42},
      {"+7", 7},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1 OR 1=1", std::nullopt},
      {"1;DROP", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
      {"--1", std::nullopt},
      {"\xA3\xB1", std::nullopt},  // full-width digit one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSqlInteger(c.text), c.value);
  }
  EXPECT_EQ(SqlInteger(-1), "-1");
  EXPECT_EQ(SqlInteger(123), "123");
}

}  // namespace
}  // namespace arv
