/*
 * Turns the backup section of system.ini into TBackupSettings and back, and works out from those
 * settings which scheduled moment is owed. Loading is lenient: an unreadable folder or time
 * becomes an empty value, which DueBackupSlot then takes as a reason not to run. The schedule is
 * computed in local calendar fields and converted to a time point only at the end, so months and
 * clock changes are left to mktime.
 */
#include "arv/controller/backup_settings.h"

#include <cstdio>
#include <ctime>

#include "arv/platform/core/gbk.h"
#include "arv/product/system_ini.h"

namespace arv {

namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Has no overflow or character check of its own: callers first make sure of AllDigits and at most
// two characters.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

std::tm LocalFields(TSysTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000, but
// 28 in 1900.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The local moment of that day (mday may run over the month's ends) at hour:minute:00.
TSysTime LocalMoment(int year, int month, int mday, TTimeOfDay time) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = mday;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  // -1 lets mktime find out whether summer time applies on that day, so the chosen hour stays the
  // hour on the wall clock.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Monday 1 ... Sunday 7.
int Weekday(const std::tm& tm) { return tm.tm_wday == 0 ? 7 : tm.tm_wday; }

}  // namespace

// "8:05" gives 8 and 5. In "08:05:30" the seconds must be valid but are then dropped, and "24:00"
// is refused.
std::optional<TTimeOfDay> ParseWorkTime(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view hour = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  std::string_view minute = rest;
  if (const std::size_t second = rest.find(':'); second != std::string_view::npos) {
    minute = rest.substr(0, second);
    std::string_view seconds = rest.substr(second + 1);
    if (seconds.size() != 2 || !AllDigits(seconds) || Number(seconds) > 59) return std::nullopt;
  }
  if (hour.size() < 1 || hour.size() > 2 || minute.size() != 2 || !AllDigits(hour) || !AllDigits(minute))
    return std::nullopt;
  const TTimeOfDay time{Number(hour), Number(minute)};
  if (time.hour > 23 || time.minute > 59) return std::nullopt;
  return time;
}

std::string FormatWorkTime(TTimeOfDay time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:00", time.hour % 100, time.minute % 100);
  return text;
}

TBackupSettings LoadBackupSettings(const TIniFile& ini) {
  TBackupSettings s;
  const std::optional<std::string> dir = GbkToUtf8(ReadSystemIni(ini, TSystemIniKey::WorkDir));
  s.WorkDir = dir ? std::filesystem::path(*dir) : std::filesystem::path();
  s.WorkTime = ParseWorkTime(ReadSystemIni(ini, TSystemIniKey::WorkTime));
  // The default is stored as text, so it must be a number for std::stoi, which runs even when the
  // key is present.
  const auto integer = [&](TSystemIniKey key) {
    const TSystemIniEntry& e = SystemIniEntry(key);
    return ini.ReadInteger(e.section, e.key, std::stoi(std::string(e.defaultValue)));
  };
  s.WorkWeek = integer(TSystemIniKey::WorkWeek);
  s.WorkMonth = integer(TSystemIniKey::WorkMonth);
  s.WorkFile = integer(TSystemIniKey::WorkFile) != 0;
  s.WorkType = integer(TSystemIniKey::WorkType);
  s.LastSaveTime = ParseSaveTime(ReadSystemIni(ini, TSystemIniKey::LastSaveTime));
  s.FreeDiskMb = integer(TSystemIniKey::FreeDisk);
  // The automatic backup casts this to an unsigned byte count, where a negative value would turn
  // into an enormous reserve.
  if (s.FreeDiskMb < 0) s.FreeDiskMb = 0;
  return s;
}

bool WriteWorkDir(TIniFile& ini, const std::filesystem::path& folder, std::string* error) {
  const std::optional<std::string> gbk = Utf8ToGbk(folder.string(), error);
  return gbk && WriteSystemIni(ini, TSystemIniKey::WorkDir, *gbk, error);
}

// A missing WorkTime is written as "00:00:00", so the next load reads it as midnight and no longer
// as missing.
bool SaveBackupSettings(TIniFile& ini, const TBackupSettings& s, bool writeWorkType, std::string* error) {
  return WriteWorkDir(ini, s.WorkDir, error) &&
         WriteSystemIni(ini, TSystemIniKey::WorkTime, FormatWorkTime(s.WorkTime.value_or(TTimeOfDay{})), error) &&
         WriteSystemIni(ini, TSystemIniKey::WorkWeek, std::to_string(s.WorkWeek), error) &&
         WriteSystemIni(ini, TSystemIniKey::WorkMonth, std::to_string(s.WorkMonth), error) &&
         WriteSystemIni(ini, TSystemIniKey::WorkFile, s.WorkFile ? "1" : "0", error) &&
         (!writeWorkType || WriteSystemIni(ini, TSystemIniKey::WorkType, std::to_string(s.WorkType), error));
}

bool StampLastSaveTime(TIniFile& ini, TSysTime when, std::string* error) {
  return WriteSystemIni(ini, TSystemIniKey::LastSaveTime, FormatSaveTime(when), error);
}

std::optional<TSysTime> DueBackupSlot(const TBackupSettings& s, TSysTime now, std::optional<TSysTime> lastBackup) {
  if (!s.WorkTime) return std::nullopt;
  const TTimeOfDay at = *s.WorkTime;
  const std::tm today = LocalFields(now);
  const int year = today.tm_year + 1900;
  const int month = today.tm_mon + 1;
  std::optional<TSysTime> slot;
  switch (s.WorkType) {
    case WorkTypeDaily: {
      slot = LocalMoment(year, month, today.tm_mday, at);
      // A slot not yet reached gives way to yesterday's. At 09:00 on 1 May with a time of 10:00,
      // the day becomes 0, which mktime turns into 30 April.
      if (*slot >= now) slot = LocalMoment(year, month, today.tm_mday - 1, at);
      break;
    }
    case WorkTypeWeekly: {
      if (s.WorkWeek < 1 || s.WorkWeek > 7) return std::nullopt;
      // Days back to the chosen weekday, 0 to 6. On a Wednesday (3) with Friday (5) chosen, (3 - 5
      // + 7) % 7 = 5 days. Adding 7 keeps the remainder from going negative.
      const int back = (Weekday(today) - s.WorkWeek + 7) % 7;
      slot = LocalMoment(year, month, today.tm_mday - back, at);
      if (*slot >= now) slot = LocalMoment(year, month, today.tm_mday - back - 7, at);
      break;
    }
    case WorkTypeMonthly: {
      if (s.WorkMonth < 1 || s.WorkMonth > 31) return std::nullopt;
      slot = LocalMoment(year, month, std::min(s.WorkMonth, DaysInMonth(year, month)), at);
      if (*slot >= now) {
        const int prevYear = month == 1 ? year - 1 : year;
        const int prevMonth = month == 1 ? 12 : month - 1;
        // The day is cut to the length of the earlier month afresh: with day 31 chosen, a slot
        // still ahead on 31 March falls back to 28 or 29 February.
        slot = LocalMoment(prevYear, prevMonth, std::min(s.WorkMonth, DaysInMonth(prevYear, prevMonth)), at);
      }
      break;
    }
    default:
      return std::nullopt;
  }
  // A backup ending exactly at the slot settles it. One dated after now is ignored, or a clock put
  // back would hold up backups until it caught up.
  if (lastBackup && *lastBackup <= now && *lastBackup >= *slot) return std::nullopt;
  return slot;
}

std::string FormatFailTime(TSysTime when) {
  const std::tm tm = LocalFields(when);
  char text[64];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace arv
