#include "arv/product/system_ini.h"

#include <array>
#include <charconv>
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

}  // namespace arv
