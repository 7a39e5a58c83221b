#include "arv/product/system_ini.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace arv {

namespace {

constexpr std::array<TSystemIniEntry, 22> kEntries = {{
    {TSystemIniKey::Host, "system", "host", "localhost"},
    {TSystemIniKey::User, "system", "user", ""},
    {TSystemIniKey::Password, "system", "password", ""},
    {TSystemIniKey::Db, "system", "db", ""},
    {TSystemIniKey::VersionNo, "serves", "versionno", ""},
    {TSystemIniKey::SocketPort, "serves", "socketport", "-1"},
    {TSystemIniKey::SaveTime, "serves", "savetime", ""},
    {TSystemIniKey::DoLog, "serves", "dolog", "0"},
    // 0: one connection per core, so that parallel polls can use every core of the database.
    {TSystemIniKey::DbPoolSize, "serves", "dbpoolsize", "0"},
    // Longer than the client's 20 s wait for a reply would only keep a connection busy for nobody.
    {TSystemIniKey::SqlTimeLimit, "serves", "sqltimelimit", "30"},
    // Bytes a result may cost the server while it is read.
    {TSystemIniKey::SqlResultCap, "serves", "sqlresultcap", "67108864"},
    // Seconds a read from or write to the database may wait; above the statement time limit, so
    // that only a database that stopped answering runs into it.
    {TSystemIniKey::DbTimeout, "serves", "dbtimeout", "40"},
    // Connections served at once; beyond it the oldest that has not logged in makes room.
    {TSystemIniKey::MaxConnections, "serves", "maxconnections", "10000"},
    // Seconds a connection has for its login.
    {TSystemIniKey::LoginDeadline, "serves", "logindeadline", "30"},
    {TSystemIniKey::WorkDir, "backup", "workdir", "/"},
    {TSystemIniKey::WorkTime, "backup", "worktime", ""},
    {TSystemIniKey::WorkWeek, "backup", "workweek", "0"},
    {TSystemIniKey::WorkMonth, "backup", "workmonth", "0"},
    {TSystemIniKey::WorkFile, "backup", "workfile", "0"},
    {TSystemIniKey::WorkType, "backup", "worktype", "0"},
    {TSystemIniKey::LastSaveTime, "backup", "lastsavetime", ""},
    {TSystemIniKey::FreeDisk, "backup", "freedisk", "10"},
}};

}  // namespace

std::span<const TSystemIniEntry> SystemIniEntries() { return kEntries; }

const TSystemIniEntry& SystemIniEntry(TSystemIniKey id) {
  for (const TSystemIniEntry& e : kEntries)
    if (e.id == id) return e;
  std::abort();  // every enumerator has its row; a test checks it
}

std::string ReadSystemIni(const TIniFile& file, TSystemIniKey id) {
  const TSystemIniEntry& e = SystemIniEntry(id);
  return file.ReadString(e.section, e.key, e.defaultValue);
}

bool WriteSystemIni(TIniFile& file, TSystemIniKey id, std::string_view value, std::string* error) {
  const TSystemIniEntry& e = SystemIniEntry(id);
  return file.WriteString(e.section, e.key, value, error);
}

long long ReadSystemIniPositive(const TIniFile& file, TSystemIniKey id) {
  const TSystemIniEntry& e = SystemIniEntry(id);
  const auto parse = [](std::string_view text) -> long long {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && p == end && value > 0 ? value : 0;
  };
  const long long value = parse(file.ReadString(e.section, e.key, ""));
  return value > 0 ? value : parse(e.defaultValue);
}

int ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535 ? value : -1;
}

TDbHost SplitDbHost(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {std::string(text), 3306};
  return {std::string(text.substr(0, colon)), ParsePort(text.substr(colon + 1))};
}

std::optional<std::time_t> MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::tm asked = tm;
  const std::time_t t = std::mktime(&tm);
  // mktime normalises impossible dates (Feb 30); those are refused. The hour may move across a
  // daylight-saving gap, which is a real time all the same.
  if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday) return std::nullopt;
  return t;
}

std::string FormatSaveTime(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::optional<std::chrono::system_clock::time_point> ParseSaveTime(std::string_view text) {
  // Exactly "dddd-dd-dd dd:dd:dd".
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const auto t = MakeLocalTime(number(0, 4), number(5, 2), number(8, 2), hour, minute, second);
  static const std::optional<std::time_t> kFirstDay = MakeLocalTime(1900, 1, 2, 0, 0, 0);
  if (!t || !kFirstDay || *t < *kFirstDay) return std::nullopt;
  return std::chrono::system_clock::from_time_t(*t);
}

}  // namespace arv
