#include "arv/product/system_ini.h"

#include <array>
#include <cstdlib>

namespace arv {

namespace {

constexpr std::array<TSystemIniEntry, 16> kEntries = {{
    {SystemIniKey::Host, "system", "host", "localhost"},
    {SystemIniKey::User, "system", "user", ""},
    {SystemIniKey::Password, "system", "password", ""},
    {SystemIniKey::Db, "system", "db", ""},
    {SystemIniKey::VersionNo, "serves", "versionno", ""},
    {SystemIniKey::SocketPort, "serves", "socketport", "-1"},
    {SystemIniKey::SaveTime, "serves", "savetime", ""},
    {SystemIniKey::DoLog, "serves", "dolog", "0"},
    {SystemIniKey::WorkDir, "backup", "workdir", "/"},
    {SystemIniKey::WorkTime, "backup", "worktime", ""},
    {SystemIniKey::WorkWeek, "backup", "workweek", "0"},
    {SystemIniKey::WorkMonth, "backup", "workmonth", "0"},
    {SystemIniKey::WorkFile, "backup", "workfile", "0"},
    {SystemIniKey::WorkType, "backup", "worktype", "0"},
    {SystemIniKey::LastSaveTime, "backup", "lastsavetime", ""},
    {SystemIniKey::FreeDisk, "backup", "freedisk", "10"},
}};

}  // namespace

std::span<const TSystemIniEntry> SystemIniEntries() { return kEntries; }

const TSystemIniEntry& SystemIniEntry(SystemIniKey id) {
  for (const TSystemIniEntry& e : kEntries)
    if (e.id == id) return e;
  std::abort();  // every enumerator has its row; a test checks it
}

std::string ReadSystemIni(const IniFile& file, SystemIniKey id) {
  const TSystemIniEntry& e = SystemIniEntry(id);
  return file.ReadString(e.section, e.key, e.defaultValue);
}

bool WriteSystemIni(IniFile& file, SystemIniKey id, std::string_view value, std::string* error) {
  const TSystemIniEntry& e = SystemIniEntry(id);
  return file.WriteString(e.section, e.key, value, error);
}

}  // namespace arv
