#include "arv/product/system_ini.h"

#include <array>
#include <cstdlib>

namespace arv {

namespace {

constexpr std::array<TSystemIniEntry, 16> kEntries = {{
    {TSystemIniKey::Host, "system", "host", "localhost"},
    {TSystemIniKey::User, "system", "user", ""},
    {TSystemIniKey::Password, "system", "password", ""},
    {TSystemIniKey::Db, "system", "db", ""},
    {TSystemIniKey::VersionNo, "serves", "versionno", ""},
    {TSystemIniKey::SocketPort, "serves", "socketport", "-1"},
    {TSystemIniKey::SaveTime, "serves", "savetime", ""},
    {TSystemIniKey::DoLog, "serves", "dolog", "0"},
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

}  // namespace arv
