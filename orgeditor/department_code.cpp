/*
 * Derives department codes from a local timestamp, with the calendar arithmetic that needs. Stamps
 * become day numbers plus milliseconds of the day, so added milliseconds carry over into days,
 * months and years. FreshDepartmentCode() walks along such stamps until the caller's lookup
 * reports a free code. The arithmetic works on wall-clock fields and knows no time zones or
 * daylight saving.
 */
#include "arv/orgeditor/department_code.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace arv {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: y = -1 gives era -1 and
  // yoe 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil(). mp counts months from March, so 0 to 9 become March to December,
// and 10 and 11 become January and February of the following calendar year.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// This is -25569, so 1 January 1970 has the day count 25569.
const long long kDay0 = DaysFromCivil(1899, 12, 30);
constexpr long long kMsPerDay = 86400000;

long long MsOfDay(const TLocalStamp& s) {
  return ((s.hour * 60LL + s.minute) * 60 + s.second) * 1000 + s.millisecond;
}

}  // namespace

double DayCount(const TLocalStamp& s) {
  const long long days = DaysFromCivil(s.year, s.month, s.day) - kDay0;
  // Noon on 1 January 1900 gives 2.5: two whole days after day zero and half a day.
  return static_cast<double>(days) + static_cast<double>(MsOfDay(s)) / static_cast<double>(kMsPerDay);
}

TLocalStamp AddMilliseconds(TLocalStamp s, long long ms) {
  long long total = (DaysFromCivil(s.year, s.month, s.day)) * kMsPerDay + MsOfDay(s) + ms;
  long long days = total / kMsPerDay;
  long long rest = total % kMsPerDay;
  // Before 1970 the remainder can be negative: a total of -1 ms becomes day -1 with 86399999 ms.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  CivilFromDays(days, s.year, s.month, s.day);
  s.millisecond = static_cast<int>(rest % 1000);
  s.second = static_cast<int>(rest / 1000 % 60);
  s.minute = static_cast<int>(rest / 60000 % 60);
  s.hour = static_cast<int>(rest / 3600000);
  return s;
}

std::string GenerateDepartmentCode(std::size_t n, const TLocalStamp& now, int randomDigit) {
  char text[64];
  // %g drops trailing zeros, so the length varies: a day count of 45000.25 yields 4500025, seven
  // digits, and for n = 8 one random digit is added. Five digits before the point leave ten after
  // it, enough to tell neighbouring milliseconds apart.
  std::snprintf(text, sizeof text, "%.15g", DayCount(now));
  std::string digits;
  for (const char* p = text; *p; ++p)
    if (*p != '.') digits += *p;
  if (digits.size() >= n) return digits.substr(digits.size() - n);
  return digits + static_cast<char>('0' + (randomDigit < 0 ? 0 : randomDigit > 8 ? 8 : randomDigit));
}

std::optional<std::string> FreshDepartmentCode(const TLocalStamp& now, const std::function<int()>& randomDigit,
                                               const std::function<std::optional<bool>(const std::string&)>& exists,
                                               int tries) {
  for (int i = 0; i < tries; ++i) {
    const std::string code = GenerateDepartmentCode(8, AddMilliseconds(now, i), randomDigit());
    const std::optional<bool> taken = exists(code);
    // A failed lookup ends the search at once, whereas a taken code moves on to the next
    // millisecond.
    if (!taken) return std::nullopt;
    if (!*taken) return code;
  }
  return std::nullopt;
}

TLocalStamp LocalStampNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  TLocalStamp s;
  s.year = tm.tm_year + 1900;
  s.month = tm.tm_mon + 1;
  s.day = tm.tm_mday;
  s.hour = tm.tm_hour;
  s.minute = tm.tm_min;
  s.second = tm.tm_sec;
  // The milliseconds of the epoch time hold for local time too, since zone offsets are whole
  // seconds.
  s.millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return s;
}

}  // namespace arv
