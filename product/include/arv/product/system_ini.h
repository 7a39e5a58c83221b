// system.ini of the installed tree (oa/config/system.ini): its sections and keys as one table, so
// readers and writers name a setting instead of repeating section, key and default.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arv/platform/core/ini_file.h"

namespace arv {

enum class TSystemIniKey {
  // [system]: the database connection
  Host, User, Password, Db,
  // [serves]: the server service, with its own tuning (pool size, statement time limit, result cap,
  // database time-out, connection cap, login deadline)
  VersionNo, SocketPort, SaveTime, DoLog, DbPoolSize, SqlTimeLimit, SqlResultCap, DbTimeout, MaxConnections,
  LoginDeadline,
  // [backup]: the controller's schedule
  WorkDir, WorkTime, WorkWeek, WorkMonth, WorkFile, WorkType, LastSaveTime, FreeDisk,
};

struct TSystemIniEntry {
  TSystemIniKey id;
  std::string_view section;
  std::string_view key;
  // The reader's default when the key is absent. Defaults that depend on the moment of reading
  // (worktime, lastsavetime) or on parsing (savetime) are empty here and computed by their reader.
  std::string_view defaultValue;
};

std::span<const TSystemIniEntry> SystemIniEntries();
const TSystemIniEntry& SystemIniEntry(TSystemIniKey id);

// The value, or the table's default when the key is absent.
std::string ReadSystemIni(const TIniFile& file, TSystemIniKey id);
bool WriteSystemIni(TIniFile& file, TSystemIniKey id, std::string_view value, std::string* error = nullptr);

// The value as a positive decimal number; the table's default when the key is missing or holds no
// positive number.
long long ReadSystemIniPositive(const TIniFile& file, TSystemIniKey id);

// A port number 1..65535 written as plain decimal digits, else -1.
int ParsePort(std::string_view text);

// The database host of [system] host: "host" alone means port 3306; otherwise the text before the
// first ":" and the port behind it (-1 when that is no port number).
struct TDbHost {
  std::string host;
  int port = -1;
};
TDbHost SplitDbHost(std::string_view text);

// system.ini holds the database password: created and kept owner-only.
inline constexpr mode_t SystemIniMode = 0600;

// The local time of that wall-clock moment; nullopt for a date that does not exist (Feb 30).
std::optional<std::time_t> MakeLocalTime(int year, int month, int day, int hour, int minute, int second);

// The one text form of the times system.ini holds (savetime, lastsavetime): local time
// "YYYY-MM-DD HH:MM:SS", whatever the locale.
std::string FormatSaveTime(std::chrono::system_clock::time_point time);
// nullopt for a text that is not one FormatSaveTime writes, or lies less than a day after
// 1900-01-01 00:00 (both count as a missing value).
std::optional<std::chrono::system_clock::time_point> ParseSaveTime(std::string_view text);

}  // namespace arv
