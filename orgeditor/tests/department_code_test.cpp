// The department code generator: the day count of the local clock, its digits, and the codes of
// the moments after it when a code is taken.
#include "arv/orgeditor/department_code.h"

#include <gtest/gtest.h>

#include <set>

namespace arv::test {
namespace {

TLocalStamp At(int y, int mo, int d, int h, int mi, int s, int ms = 0) { return {y, mo, d, h, mi, s, ms}; }

TEST(DepartmentCodeTest, DayCountCountsFromTheLastDaysOf1899) {
  EXPECT_DOUBLE_EQ(DayCount(At(1899, 12, 30, 0, 0, 0)), 0.0);
  EXPECT_DOUBLE_EQ(DayCount(At(1900, 3, 1, 0, 0, 0)), 61.0);  // 1900 is no leap year
  EXPECT_DOUBLE_EQ(DayCount(At(2005, 3, 7, 18, 0, 0)), 38418.75);
  EXPECT_DOUBLE_EQ(DayCount(At(2005, 3, 7, 12, 0, 0, 500)), 38418.5 + 0.5 / 86400.0);
}

TEST(DepartmentCodeTest, CodesByTimeOfDay) {
  struct Row {
    const char* what;
    TLocalStamp now;
    int random;
    const char* code;
  };
  const Row rows[] = {
      // 38418.6541666667: fifteen digits, the code is the last eight.
      {"an afternoon minute", At(2005, 3, 7, 15, 42, 0), 7, "41666667"},
      // 38418.5: the six digits and the random digit.
      {"exact noon", At(2005, 3, 7, 12, 0, 0), 7, "3841857"},
      // 38418.25 is seven digits; the random digit makes eight.
      {"six in the morning", At(2005, 3, 7, 6, 0, 0), 3, "38418253"},
      // Midnight has no fraction at all.
      {"midnight", At(2005, 3, 7, 0, 0, 0), 0, "384180"},
      {"a random digit above 8 stays 8", At(2005, 3, 7, 0, 0, 0), 12, "384188"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GenerateDepartmentCode(8, r.now, r.random), r.code) << r.what;
  }
}

TEST(DepartmentCodeTest, MillisecondsApartGiveDifferentCodes) {
  std::set<std::string> codes;
  const TLocalStamp now = At(2005, 3, 7, 15, 42, 0);
  for (int ms = 0; ms < 50; ++ms) codes.insert(GenerateDepartmentCode(8, AddMilliseconds(now, ms), 0));
  EXPECT_EQ(codes.size(), 50u);
}

TEST(DepartmentCodeTest, AddMillisecondsCrossesDaysAndYears) {
  const TLocalStamp next = AddMilliseconds(At(2004, 12, 31, 23, 59, 59, 999), 1);
  EXPECT_EQ(next.year, 2005);
  EXPECT_EQ(next.month, 1);
  EXPECT_EQ(next.day, 1);
  EXPECT_EQ(next.hour + next.minute + next.second + next.millisecond, 0);
  const TLocalStamp leap = AddMilliseconds(At(2004, 2, 28, 12, 0, 0), 86400000);
  EXPECT_EQ(leap.month * 100 + leap.day, 229);
}

TEST(DepartmentCodeTest, FreshCodeSkipsCodesThatExist) {
  const TLocalStamp now = At(2005, 3, 7, 15, 42, 0);
  const std::string first = GenerateDepartmentCode(8, now, 0);
  const std::string second = GenerateDepartmentCode(8, AddMilliseconds(now, 1), 0);
  std::vector<std::string> asked;
  auto code = FreshDepartmentCode(now, [] { return 0; }, [&](const std::string& c) -> std::optional<bool> {
    asked.push_back(c);
    return c == first;
  });
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, second);
  EXPECT_EQ(asked, (std::vector<std::string>{first, second}));
}

TEST(DepartmentCodeTest, NoFreshCodeWhenTheTestCannotTell) {
  int calls = 0;
  EXPECT_FALSE(FreshDepartmentCode(At(2005, 3, 7, 15, 42, 0), [] { return 0; }, [&](const std::string&) {
    ++calls;
    return std::optional<bool>();
  }));
  EXPECT_EQ(calls, 1) << "a failed read ends the search";
  EXPECT_FALSE(FreshDepartmentCode(At(2005, 3, 7, 15, 42, 0), [] { return 0; },
                                   [](const std::string&) { return std::optional<bool>(true); }, 5))
      << "every candidate taken";
}

}  // namespace
}  // namespace arv::test
