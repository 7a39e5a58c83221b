// The section backup of system.ini as the controller reads and writes it, and the schedule rule of
// the automatic backup. Every reader opens the file anew; writes go through the locked INI layer, so
// that the server's own writes to the same file are never lost. Times are stored in one fixed form,
// whatever the locale: worktime "HH:MM:00", lastsavetime "YYYY-MM-DD HH:MM:SS" (local time).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "arv/platform/core/ini_file.h"

namespace arv {

using TSysTime = std::chrono::system_clock::time_point;

struct TTimeOfDay {
  int hour = 0;
  int minute = 0;
  friend bool operator==(const TTimeOfDay&, const TTimeOfDay&) = default;
};

// "H:MM", "HH:MM" or "HH:MM:SS"; nullopt for anything else.
std::optional<TTimeOfDay> ParseWorkTime(std::string_view text);
std::string FormatWorkTime(TTimeOfDay time);

enum TWorkType : int { WorkTypeNone = 0, WorkTypeDaily = 1, WorkTypeWeekly = 2, WorkTypeMonthly = 3 };

struct TBackupSettings {
  std::filesystem::path WorkDir = "/";       // the backup folder
  std::optional<TTimeOfDay> WorkTime;        // nullopt: missing or unreadable
  int WorkWeek = 0;                          // 1..7, Monday to Sunday; 0 none
  int WorkMonth = 0;                         // 1..31; 0 none
  bool WorkFile = false;                     // the uploaded files too
  int WorkType = WorkTypeNone;
  std::optional<TSysTime> LastSaveTime;      // nullopt: missing or unreadable
  std::int64_t FreeDiskMb = 10;              // to stay free on the backup's file system
};

TBackupSettings LoadBackupSettings(const TIniFile& ini);
// What OK of the backup dialog writes: workdir, worktime, workweek, workmonth, workfile and, when
// writeWorkType, worktype. False at the first write that failed.
bool SaveBackupSettings(TIniFile& ini, const TBackupSettings& settings, bool writeWorkType, std::string* error = nullptr);
bool WriteWorkDir(TIniFile& ini, const std::filesystem::path& folder, std::string* error = nullptr);
bool StampLastSaveTime(TIniFile& ini, TSysTime when, std::string* error = nullptr);

// The latest moment of the schedule that lies before now, when no backup has ended since: then the
// automatic backup is due. A month without the chosen day takes its last day; a slot missed while
// the controller did not run is made up at the next check. lastBackup nullopt (never, or the stored
// date unreadable) or later than now (the clock was put back) counts as no backup yet. Never due
// without a kind, or with its day or time missing or out of range.
std::optional<TSysTime> DueBackupSlot(const TBackupSettings& settings, TSysTime now, std::optional<TSysTime> lastBackup);

// "yyyy.mm.dd HH:MM:SS", the time of a failed automatic backup in its report.
std::string FormatFailTime(TSysTime when);

}  // namespace arv
