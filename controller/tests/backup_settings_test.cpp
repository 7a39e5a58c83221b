/*
 * Checks when a scheduled backup is due and how its settings survive in system.ini. The schedule
 * tests pass fixed moments as now and as the last backup, so no result depends on the real clock;
 * a minute-by-minute walk then shows that a finished backup uses up its slot. The settings test
 * works on a real file in a temporary folder and has a foreign key written in between, to show
 * that the two writers leave each other's values alone.
 */
#include "arv/controller/backup_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "arv/product/system_ini.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Local wall-clock moments in a zone without daylight saving, so that the table reads as it is.
class ScheduleTest : public ::testing::Test {
 protected:
  // Changing TZ alone is not enough: tzset makes the C library take the new zone over before the
  // first conversion.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Dereferences without a check, so it is only for literals that parse; the rows' last-backup
  // texts, which may be empty or malformed, go through ParseSaveTime directly.
  static TSysTime At(const char* text) { return *ParseSaveTime(text); }
};

// The expected slot is the latest scheduled moment before now, unless the last backup is already
// later than it. Daily at 23:30, checked on 10 March at 08:00 with a last backup on 1 March, gives
// 9 March 23:30: one backup for eight missed evenings. A day of month that is too large falls on
// the month's last day, so the 31st means 30 April. Weekdays run from 1 for Monday to 7 for
// Sunday.
TEST_F(ScheduleTest, DueSlotByKindDayAndLastBackup) {
  struct Row {
    const char* name;
    int type, week, month;
    const char* time;  // worktime as stored
    const char* now;
    const char* last;  // lastsavetime, "" when there is none
    const char* slot;  // the due slot, "" when not due
  } rows[] = {
      // 2024-03-10 is a Sunday.
      {"daily, after the hour, last yesterday after it", 1, 0, 0, "02:00:00", "2024-03-10 02:00:30", "2024-03-09 02:05:00", "2024-03-10 02:00:00"},
      {"daily, exactly at the hour", 1, 0, 0, "02:00:00", "2024-03-10 02:00:00", "2024-03-09 02:05:00", ""},
      {"daily, already done today", 1, 0, 0, "02:00:00", "2024-03-10 09:00:00", "2024-03-10 02:01:10", ""},
      {"daily, before the hour, yesterday's done", 1, 0, 0, "02:00:00", "2024-03-10 01:00:00", "2024-03-09 02:01:00", ""},
      {"daily, yesterday's missed, made up before today's hour", 1, 0, 0, "02:00:00", "2024-03-10 01:00:00", "2024-03-08 02:01:00", "2024-03-09 02:00:00"},
      {"daily, machine off for days: one backup", 1, 0, 0, "23:30", "2024-03-10 08:00:00", "2024-03-01 23:31:00", "2024-03-09 23:30:00"},
      {"weekly on Sunday, Sunday after the hour", 2, 7, 0, "02:00:00", "2024-03-10 03:00:00", "2024-03-03 02:10:00", "2024-03-10 02:00:00"},
      {"weekly on Sunday, Saturday with last Sunday done", 2, 7, 0, "02:00:00", "2024-03-09 03:00:00", "2024-03-03 02:10:00", ""},
      {"weekly on Sunday, missed Sunday made up on Monday", 2, 7, 0, "02:00:00", "2024-03-11 09:00:00", "2024-03-03 02:10:00", "2024-03-10 02:00:00"},
      {"weekly on Monday, Monday before the hour", 2, 1, 0, "10:15:00", "2024-03-11 10:14:59", "2024-03-04 10:16:00", ""},
      {"monthly on the 10th", 3, 0, 10, "02:00:00", "2024-03-10 02:00:01", "2024-02-10 02:30:00", "2024-03-10 02:00:00"},
      {"monthly on the 31st in a 30-day month: its last day", 3, 0, 31, "02:00:00", "2024-04-30 02:01:00", "2024-03-31 02:05:00", "2024-04-30 02:00:00"},
      {"monthly on the 31st in February of a leap year", 3, 0, 31, "02:00:00", "2024-02-29 12:00:00", "2024-01-31 02:05:00", "2024-02-29 02:00:00"},
      {"monthly on the 31st, early in March: February's done", 3, 0, 31, "02:00:00", "2024-03-05 12:00:00", "2024-02-29 02:05:00", ""},
      {"monthly over the turn of the year", 3, 0, 15, "02:00:00", "2024-01-03 12:00:00", "2023-11-15 02:05:00", "2023-12-15 02:00:00"},
      {"no last backup yet: due at the first check", 1, 0, 0, "02:00:00", "2024-03-10 12:00:00", "", "2024-03-10 02:00:00"},
      {"unreadable last backup counts as none", 1, 0, 0, "02:00:00", "2024-03-10 12:00:00", "10/03/2024 02:05", "2024-03-10 02:00:00"},
      {"last backup in the future (clock put back) counts as none", 1, 0, 0, "02:00:00", "2024-03-10 12:00:00", "2031-01-01 00:00:00", "2024-03-10 02:00:00"},
      {"no kind", 0, 7, 10, "02:00:00", "2024-03-10 12:00:00", "", ""},
      {"unknown kind", 4, 7, 10, "02:00:00", "2024-03-10 12:00:00", "", ""},
      {"weekly without a day", 2, 0, 0, "02:00:00", "2024-03-10 12:00:00", "", ""},
      {"weekly with a day out of range", 2, 8, 0, "02:00:00", "2024-03-10 12:00:00", "", ""},
      {"monthly without a day", 3, 0, 0, "02:00:00", "2024-03-10 12:00:00", "", ""},
      {"missing time: never, not every minute", 1, 0, 0, "", "2024-03-10 12:00:00", "", ""},
      {"bad time", 1, 0, 0, "25:00", "2024-03-10 12:00:00", "", ""},
  };
  for (const Row& row : rows) {
    // Names the row in a failure message, since all rows share the same assertions.
    SCOPED_TRACE(row.name);
    TBackupSettings s;
    s.WorkType = row.type;
    s.WorkWeek = row.week;
    s.WorkMonth = row.month;
    s.WorkTime = ParseWorkTime(row.time);
    const std::optional<TSysTime> slot = DueBackupSlot(s, At(row.now), ParseSaveTime(row.last));
    if (*row.slot == '\0') {
      // The message dereferences slot, which is fine because it is only built when the expectation
      // fails, that is, when slot holds a value.
      EXPECT_FALSE(slot) << "due at " << FormatSaveTime(*slot);
    } else {
      ASSERT_TRUE(slot);
      EXPECT_EQ(FormatSaveTime(*slot), row.slot);
    }
  }
}

// After the backup of a slot has ended, the checks of the next minutes find nothing due.
TEST_F(ScheduleTest, OneBackupPerSlot) {
  TBackupSettings s;
  s.WorkType = WorkTypeDaily;
  s.WorkTime = TTimeOfDay{2, 0};
  // Lies 30 seconds after the slot of the 9th, so the walk starts with nothing to make up.
  std::optional<TSysTime> last = At("2024-03-09 02:00:30");
  int backups = 0;
  // One step stands for one check a minute. The check at exactly 02:00 finds nothing yet, as in
  // the table, so the backup falls on 02:01 and the stamp becomes 02:01:20, which is past the slot
  // and silences the checks until the next day. The walk ends after 02:00 on the 12th, which makes
  // three.
  for (TSysTime now = At("2024-03-10 01:58:00"); now < At("2024-03-12 03:00:00"); now += std::chrono::minutes(1)) {
    if (DueBackupSlot(s, now, last)) {
      ++backups;
      last = now + std::chrono::seconds(20);  // the copy takes its time
    }
  }
  EXPECT_EQ(backups, 3) << "the 10th, 11th and 12th";
}

// The hour may have one digit but the minute needs two, so 2:05 is read and 12:5 is not. Seconds
// are optional and do not appear in the result, yet a bad value such as 61 still spoils the whole
// text.
TEST(WorkTime, Forms) {
  struct Row {
    const char* text;
    std::optional<TTimeOfDay> time;
  } rows[] = {{"02:00:00", TTimeOfDay{2, 0}}, {"2:05", TTimeOfDay{2, 5}}, {"23:59", TTimeOfDay{23, 59}},
              {"24:00", std::nullopt},     {"12:60", std::nullopt},   {"12:5", std::nullopt},
              {"", std::nullopt},          {"1200", std::nullopt},    {"12:00:61", std::nullopt},
              {"下午 2:00", std::nullopt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseWorkTime(row.text), row.time);
  }
  // Formatting always writes two digits and zero seconds, a form the parser must accept again.
  EXPECT_EQ(FormatWorkTime({7, 5}), "07:05:00");
  EXPECT_EQ(ParseWorkTime(FormatWorkTime({7, 5})), (TTimeOfDay{7, 5}));
}

TEST(BackupSettingsFile, DefaultsRoundTripAndOtherWritersKept) {
  TTempFolder temp;
  const fs::path file = temp.Path() / "system.ini";
  // The backup section starts out empty, so the load below has to give defaults. The savetime
  // under serves is there as a trap: taking it for the last backup would make LastSaveTime
  // non-empty.
  WriteFileBytes(file, "[system]\r\ndb=arvona\r\n[serves]\r\nsavetime=2024-01-01 00:00:00\r\n[backup]\r\n");
  TIniFile ini(file, SystemIniMode);

  const TBackupSettings defaults = LoadBackupSettings(ini);
  EXPECT_EQ(defaults.WorkDir, fs::path("/"));
  EXPECT_FALSE(defaults.WorkTime);
  EXPECT_EQ(defaults.WorkType, WorkTypeNone);
  EXPECT_FALSE(defaults.LastSaveTime);
  EXPECT_EQ(defaults.FreeDiskMb, 10);

  TBackupSettings s;
  s.WorkDir = "/srv/备份/";
  s.WorkTime = TTimeOfDay{2, 30};
  s.WorkWeek = 7;
  s.WorkMonth = 31;
  s.WorkFile = true;
  s.WorkType = WorkTypeWeekly;
  ASSERT_TRUE(SaveBackupSettings(ini, s, true));
  // The server writes its own key between the controller's writes.
  ASSERT_TRUE(ini.WriteString("serves", "savetime", "2024-03-10 10:00:00"));
  // The stamp differs from the server's time written just before, so a mix-up of the two keys
  // would show below.
  ASSERT_TRUE(StampLastSaveTime(ini, *ParseSaveTime("2024-03-10 02:00:41")));

  // Loads through a second TIniFile, so the values must have reached the file itself.
  const TBackupSettings back = LoadBackupSettings(TIniFile(file));
  EXPECT_EQ(back.WorkDir, s.WorkDir);
  EXPECT_EQ(back.WorkTime, s.WorkTime);
  EXPECT_EQ(back.WorkWeek, 7);
  EXPECT_EQ(back.WorkMonth, 31);
  EXPECT_TRUE(back.WorkFile);
  EXPECT_EQ(back.WorkType, WorkTypeWeekly);
  EXPECT_EQ(FormatSaveTime(*back.LastSaveTime), "2024-03-10 02:00:41");
  EXPECT_EQ(ini.ReadString("serves", "savetime", ""), "2024-03-10 10:00:00");
  EXPECT_EQ(ini.ReadString("system", "db", ""), "arvona");
  // Reads the raw text, because a round trip alone would not notice a change of the stored format.
  EXPECT_EQ(ini.ReadString("backup", "worktime", ""), "02:30:00");

  // A schedule switched on without a kind keeps the stored kind.
  s.WorkType = WorkTypeDaily;
  // The last argument decides whether the kind is written: with false, the daily kind set above is
  // ignored and weekly stays in the file.
  ASSERT_TRUE(SaveBackupSettings(ini, s, false));
  EXPECT_EQ(LoadBackupSettings(ini).WorkType, WorkTypeWeekly);
}

}  // namespace
}  // namespace arv::test
