// Fresh department codes from the local clock: the date and time as a day count (days since
// 30 December 1899, the time of day as the fraction) written with at most 15 significant digits,
// without the decimal point; its last n characters. The few times of day whose fraction has few
// digits give a shorter text, which is completed with one random digit.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace arv {

struct TLocalStamp {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The day count of the moment.
double DayCount(const TLocalStamp& stamp);
// The stamp moved on by whole milliseconds (across days, months and years).
TLocalStamp AddMilliseconds(TLocalStamp stamp, long long ms);

// randomDigit: 0 to 8, used only for a short text.
std::string GenerateDepartmentCode(std::size_t n, const TLocalStamp& now, int randomDigit);

// A generated code that exists tells nothing about the next one: the candidates are the codes of
// now, now + 1 ms, ... (at most `tries`), and the first that exists(code) calls free is taken.
// exists returns nullopt when it cannot tell (the read failed): no code then.
std::optional<std::string> FreshDepartmentCode(const TLocalStamp& now, const std::function<int()>& randomDigit,
                                               const std::function<std::optional<bool>(const std::string&)>& exists,
                                               int tries = 100);

// The local time now.
TLocalStamp LocalStampNow();

}  // namespace arv
