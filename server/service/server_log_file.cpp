/*
 * Writes single entries to the server's log, an INI file that is opened anew for each write, so
 * the object keeps nothing but the path. Alive marks take the same way as the other entries, under
 * a section and key of their own.
 */
#include "arv/server/service/server_log_file.h"

#include <cstdio>
#include <ctime>

#include "arv/platform/core/ini_file.h"

namespace arv {

TServerLogFile TServerLogFile::InFolder(const std::filesystem::path& logFolder) {
  return TServerLogFile(logFolder / ServerLogFileName);
}

void TServerLogFile::WriteServerLog(std::string_view value, std::string_view key, std::string_view section) const {
  std::string clean;
  clean.reserve(value.size());
  // A line break would split the entry, and its rest would stand as a line of its own; "a\nb" is
  // written as "ab".
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;
  // The log holds no secrets; the controller reads it.
  TIniFile log(file_, 0644);
  log.WriteString(section, key, clean);
}

void TServerLogFile::WriteAliveMark(std::chrono::system_clock::time_point now) const {
  WriteServerLog(FormatAliveTime(now), ServerLogEntry::TimeKey, ServerLogEntry::AliveSection);
}

std::string FormatAliveTime(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64];
  // tm counts years from 1900 and months from 0, so 124 and 2 give "2024-03". Seconds are left
  // out, so marks within one minute look alike.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return text;
}

}  // namespace arv
