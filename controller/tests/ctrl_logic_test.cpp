// The controller's main logic with a fake service, runners that hold their jobs until the test
// lets them run, fake timers and a clock the test sets.
#include "arv/controller/ctrl_logic.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "arv/controller/backup_folders.h"
#include "arv/controller/controller_texts.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/installed_tree.h"
#include "arv/product/system_ini.h"
#include "arv/testsupport/temp_folder.h"
#include "fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Drives a real TCtrlLogic on the test's own thread, so each step between a click or tick and its
// outcome can be looked at. Calls such as Activate, N1Click or Timer2Timer only queue work on the
// two manual runners; the test then runs the queue, which calls the fake service, and reads View()
// and the timers. Copy jobs begun by hand run directly through RunCopyJob and are closed with
// EndCopyJob. The fixture's clock, free space and database flags are read through callbacks, so a
// test can change them after the logic is built.
class CtrlLogicTest : public ::testing::Test {
 protected:
  // Also called by tests between table rows to get a fresh logic, ini file and clock. It does not
  // reset service_, freeSpace_, the database flags or the timers, so a row must set those it
  // depends on. Runner queues must be emptied first, since jobs left there belong to the logic
  // that is replaced here.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    root_ = temp_.Path() / "lumOA";
    fs::create_directories(LiveDatabaseFolder(root_));
    fs::create_directories(LiveFilesFolder(root_));
    fs::create_directories(TInstalledTree(root_).OaConfigDir());
    WriteFileBytes(LiveDatabaseFolder(root_) / "ASTUFF.MYD", "rows");
    WriteFileBytes(TInstalledTree(root_).SystemIni(), "[serves]\r\nsavetime=2024-01-01 00:00:00\r\n[backup]\r\n");
    now_ = *ParseSaveTime("2024-03-10 12:00:00");
    TCtrlDeps deps;
    deps.Service = &service_;
    deps.ServiceRunner = &serviceRunner_;
    deps.CopyRunner = &copyRunner_;
    deps.Watchdog = &watchdog_;
    deps.Schedule = &schedule_;
    deps.Now = [this] { return now_; };
    deps.ShowTray = [this](const TTrayView& view) { views_.push_back(view); };
    deps.RootPath = root_;
    deps.DatabaseRunning = [this] {
      ++databaseChecks_;
      // The countdown goes before the plain flag: with 3 the first three checks say running, and
      // only the fourth falls through to databaseRunning_.
      if (databaseEndsAfter_ > 0) {
        --databaseEndsAfter_;
        return true;
      }
      return databaseRunning_;
    };
    deps.DatabaseEndWait = databaseEndWait_;
    deps.FreeSpace = [this](const fs::path&) { return freeSpace_; };
    logic_ = std::make_unique<TCtrlLogic>(std::move(deps));
  }

  // The automatic backup: daily at 02:00 into backup/.
  void Schedule(const char* last = "2024-03-09 02:10:00") {
    // Appends to the ini written by SetUp, so it must come after SetUp and before the tick that
    // reads the schedule. An empty last leaves the stamp out, as if no backup had been made.
    TIniFile ini(TInstalledTree(root_).SystemIni(), SystemIniMode);
    ini.WriteString("backup", "workdir", (temp_.Path() / "backup").string());
    ini.WriteString("backup", "worktime", "02:00:00");
    ini.WriteString("backup", "worktype", "1");
    ini.WriteString("backup", "freedisk", "1");
    if (*last) ini.WriteString("backup", "lastsavetime", last);
  }
  std::string Ini(const char* key) {
    return TIniFile(TInstalledTree(root_).SystemIni()).ReadString("backup", key, "<none>");
  }
  // Activate and let the first start end.
  void Running() {
    logic_->Activate();
    serviceRunner_.RunAll();
    // A fatal assertion in a helper leaves only the helper; the calling test still goes on after a
    // failure here.
    ASSERT_EQ(logic_->View().state, TrayRunning);
  }

  // The order of the members matters: logic_ is declared last and so destroyed first, while the
  // service, runners and timers it points to still exist, and the folder goes last.
  TTempFolder temp_;
  fs::path root_;
  TFakeService service_;
  TManualRunner serviceRunner_;
  TManualRunner copyRunner_;
  TFakeTimer watchdog_;
  TFakeTimer schedule_;
  TSysTime now_;
  bool databaseRunning_ = false;
  int databaseEndsAfter_ = 0;  // checks that still find the database running, whatever databaseRunning_ says
  int databaseChecks_ = 0;
  // Tests whose database never ends need not wait for it.
  std::chrono::milliseconds databaseEndWait_{0};
  // 1 << 30 is 1,073,741,824, far more than the few bytes the tests copy, so space is short only
  // where a test lowers it.
  std::int64_t freeSpace_ = 1 << 30;
  std::vector<TTrayView> views_;
  std::unique_ptr<TCtrlLogic> logic_;
};

TEST_F(CtrlLogicTest, FirstStartShowsNoStartingStateAndDisablesTheItemsMeanwhile) {
  logic_->Activate();
  // The start is queued but has not run yet, so the checks up to RunAll see the moment in between.
  ASSERT_EQ(serviceRunner_.jobs.size(), 1u);
  EXPECT_FALSE(logic_->View().start || logic_->View().stop || logic_->View().restore);
  EXPECT_NE(logic_->View().state, TrayStarting);
  EXPECT_FALSE(watchdog_.on) << "no watchdog while the start runs";
  serviceRunner_.RunAll();
  EXPECT_EQ(logic_->View().state, TrayRunning);
  EXPECT_TRUE(logic_->View().stop);
  EXPECT_TRUE(watchdog_.on);
  EXPECT_TRUE(schedule_.on);
}

// A start or stop that did not end as asked is a failure, whatever the manager said.
TEST_F(CtrlLogicTest, StartAndStopItemsShowTheRealOutcome) {
  struct Row {
    const char* name;
    bool start;  // else stop
    bool refused;
    int during;
    int after;
  } rows[] = {{"start", true, false, TrayStarting, TrayRunning},
              {"refused start", true, true, TrayStarting, TrayStopped},
              {"stop", false, false, TrayStopping, TrayStopped},
              {"refused stop", false, true, TrayStopping, TrayRunning}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set behind the logic's back: the second row begins with the tray still showing running from
    // the first, and the click must be taken all the same.
    service_.state = row.start ? SERVICE_STOPPED : SERVICE_RUNNING;
    service_.refuseStart = service_.refuseStop = row.refused;
    row.start ? logic_->N1Click() : logic_->N2Click();
    EXPECT_EQ(logic_->View().state, row.during);
    EXPECT_FALSE(logic_->View().start || logic_->View().stop || logic_->View().restore) << "buttons off meanwhile";
    EXPECT_FALSE(watchdog_.on);
    row.start ? logic_->N1Click() : logic_->N2Click();  // a second click while it runs does nothing
    EXPECT_EQ(serviceRunner_.jobs.size(), 1u);
    serviceRunner_.RunAll();
    EXPECT_EQ(logic_->View().state, row.after);
    // The wish follows the click, not the outcome: after a refused start the service is still
    // wanted, and after a refused stop it is not, although it runs.
    EXPECT_EQ(logic_->WantRunning(), row.start);
    EXPECT_TRUE(watchdog_.on);
  }
}

// The service's stop leaves the database to end on its own a moment later: a stop of the tray's and
// the stop before a backup wait for it, up to their limit, and the backup then copies.
TEST_F(CtrlLogicTest, StopsOfOursWaitForTheDatabaseToEnd) {
  struct Row {
    const char* name;
    bool backup;  // else the tray's stop
    int endsAfter;
    std::chrono::milliseconds wait;
    int backupResult;
  } rows[] = {{"tray stop", false, 3, std::chrono::seconds(10), 0},
              {"backup", true, 3, std::chrono::seconds(10), 1},
              {"backup, database that does not end in time", true, 1000, std::chrono::milliseconds(200), 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this the copy left by an earlier row would satisfy the check for ASTUFF.MYD.
    fs::remove_all(temp_.Path() / "hand");
    serviceRunner_.jobs.clear();  // the previous row's logic is gone
    // Must be set before SetUp, which passes the limit on to the new logic.
    databaseEndWait_ = row.wait;
    SetUp();
    Running();
    // Set only after Running(), so that checks made during the start can neither use up the
    // countdown nor be counted.
    databaseEndsAfter_ = row.endsAfter;
    databaseChecks_ = 0;
    if (row.backup) {
      std::optional<TCopyJob> job = logic_->BeginBackup(temp_.Path() / "hand", false);
      ASSERT_TRUE(job);
      // Runs the stop, the wait and the copy here on the test's thread. In the last row 200 ms run
      // out before 1000 checks have been made, so the job ends with a fault and copies nothing.
      const TCopyReport report = RunCopyJob(*job, logic_->JobCancel());
      EXPECT_EQ(report.Result(), row.backupResult);
      EXPECT_EQ(fs::exists(temp_.Path() / "hand" / "database" / "ASTUFF.MYD"), row.backupResult == 1);
      if (row.backupResult != 1) {
        EXPECT_EQ(report.fault, TJobFault::DatabaseRunning);
      }
      logic_->EndCopyJob();
    } else {
      logic_->N2Click();
      serviceRunner_.RunAll();
      EXPECT_EQ(logic_->View().state, TrayStopped);
    }
    if (row.endsAfter < 1000) {
      EXPECT_EQ(databaseEndsAfter_, 0) << "the stop did not wait for the database";
      // With endsAfter 3, three checks find the database running and a fourth must see it gone, so
      // at least four are needed.
      EXPECT_GT(databaseChecks_, row.endsAfter);
    } else {
      EXPECT_GT(databaseChecks_, 1) << "the database was not waited for";
    }
    // Drops what is left of the 1000 checks, so that jobs still queued and the next row's start do
    // not meet a running database.
    databaseEndsAfter_ = 0;
    serviceRunner_.RunAll();
  }
  // The program's end gives the wait up.
  serviceRunner_.jobs.clear();
  databaseEndWait_ = std::chrono::minutes(10);
  SetUp();
  Running();
  // From here the database never ends, so only Quit can cut the ten-minute wait short.
  databaseRunning_ = true;
  logic_->N2Click();
  // Quit comes while the stop is still queued. Everything runs on one thread, so the wait must
  // notice the quit when it begins, or RunAll would block for ten minutes.
  logic_->Quit();
  const auto start = std::chrono::steady_clock::now();
  serviceRunner_.RunAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the quit waited for the database";
}

TEST_F(CtrlLogicTest, WatchdogRestartsAStoppedServiceOnlyWhileItIsWanted) {
  Running();
  service_.state = SERVICE_STOPPED;  // killed
  logic_->Timer2Timer();
  // RunAll goes on until the queue is empty, so a start that is queued when the query has ended
  // runs here too.
  serviceRunner_.RunAll();
  EXPECT_EQ(service_.state, SERVICE_RUNNING);
  // One start from Activate and one from the watchdog. After the stop click the number must stay
  // at 2 through three more ticks.
  EXPECT_EQ(service_.Count("start"), 2);
  EXPECT_EQ(logic_->View().state, TrayRunning);

  logic_->N2Click();
  serviceRunner_.RunAll();
  for (int tick = 0; tick < 3; ++tick) {
    logic_->Timer2Timer();
    serviceRunner_.RunAll();
  }
  EXPECT_EQ(service_.state, SERVICE_STOPPED);
  EXPECT_EQ(service_.Count("start"), 2);
  EXPECT_EQ(logic_->View().state, TrayStopped);
  EXPECT_TRUE(logic_->View().restore);

  // A failed query counts the state last read.
  service_.queryFails = true;
  logic_->Timer2Timer();
  serviceRunner_.RunAll();
  EXPECT_EQ(logic_->View().state, TrayStopped);
}

TEST_F(CtrlLogicTest, AFailedStartIsTriedAgainAtEveryTick) {
  service_.refuseStart = true;
  logic_->Activate();
  serviceRunner_.RunAll();
  EXPECT_EQ(logic_->View().state, TrayStopped);
  for (int tick = 1; tick <= 3; ++tick) {
    logic_->Timer2Timer();
    serviceRunner_.RunAll();
    // The refused first start counts as 1, so tick 3 must bring the count to 4: one new try for
    // each tick, with no giving up.
    EXPECT_EQ(service_.Count("start"), 1 + tick);
    EXPECT_EQ(logic_->View().state, TrayStopped);
  }
  service_.refuseStart = false;
  logic_->Timer2Timer();
  serviceRunner_.RunAll();
  EXPECT_EQ(logic_->View().state, TrayRunning);
}

TEST_F(CtrlLogicTest, TicksWhileAQueryIsOnItsWayAskOnce) {
  Running();
  logic_->Timer2Timer();
  logic_->Timer2Timer();
  // The first tick's query is still queued, so the second adds nothing. Otherwise a slow service
  // manager would let queries pile up.
  EXPECT_EQ(serviceRunner_.jobs.size(), 1u);
}

TEST_F(CtrlLogicTest, ScheduledBackupCopiesStampsAndRestartsTheService) {
  Schedule();
  Running();
  // Today's slot is 2024-03-10 02:00:00. The last stamp, 2024-03-09 02:10:00, lies before it and
  // the clock is 30 seconds past it, so the backup is due.
  now_ = *ParseSaveTime("2024-03-10 02:00:30");
  logic_->TimerAutoSaveTimer();
  EXPECT_EQ(logic_->View().state, TrayBackingUp);
  EXPECT_FALSE(watchdog_.on);
  EXPECT_FALSE(schedule_.on);
  logic_->Timer2Timer();
  EXPECT_TRUE(serviceRunner_.jobs.empty()) << "the watchdog leaves the service to the backup";
  // Stop, copy and restart are part of the copy job: the service is up again afterwards although
  // serviceRunner_ was not run.
  copyRunner_.RunAll();
  EXPECT_EQ(ReadFileBytes(temp_.Path() / "backup" / "database" / "ASTUFF.MYD"), "rows");
  EXPECT_EQ(service_.state, SERVICE_RUNNING);
  EXPECT_EQ(service_.Count("stop"), 1) << "the database is copied while the service is down";
  EXPECT_EQ(Ini("lastsavetime"), "2024-03-10 02:00:30");
  EXPECT_EQ(logic_->View().state, TrayRunning);
  EXPECT_TRUE(schedule_.on);

  // The clock has not moved, but the new stamp of 02:00:30 now lies after the 02:00:00 slot, so
  // nothing is due.
  logic_->TimerAutoSaveTimer();
  EXPECT_TRUE(copyRunner_.jobs.empty()) << "one backup per slot";
}

TEST_F(CtrlLogicTest, BackupWhileTheServiceIsNotWantedLeavesItStopped) {
  Schedule();
  // Stopping by hand makes the service unwanted, so the backup must not start it when the copy is
  // done.
  logic_->N2Click();
  serviceRunner_.RunAll();
  now_ = *ParseSaveTime("2024-03-10 02:00:30");
  logic_->TimerAutoSaveTimer();
  copyRunner_.RunAll();
  EXPECT_EQ(Ini("lastsavetime"), "2024-03-10 02:00:30");
  EXPECT_EQ(service_.Count("start"), 0);
}

// A failed automatic backup is not stamped, is reported on the next press of the icon, keeps the
// timers running and is not repeated every minute.
TEST_F(CtrlLogicTest, FailedAutomaticBackupIsReportedAndNotStamped) {
  struct Row {
    const char* name;
    bool noSpace;
    bool databaseRunning;
    std::string_view reason;
    bool retriedNextMinute;
  } rows[] = {{"too little space", true, false, ctrltexts::ReasonNoSpace, true},
              {"database still running", false, true, ctrltexts::ReasonDatabaseRunning, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(temp_.Path() / "backup");
    serviceRunner_.jobs.clear();  // the previous row's logic is gone
    copyRunner_.jobs.clear();
    SetUp();
    Schedule();
    Running();
    // Changed only after Running(), so the start is normal and just the backup fails. The 10 left
    // is more than the 4 bytes of ASTUFF.MYD, so the check must ask for more than the size of the
    // files.
    freeSpace_ = row.noSpace ? 10 : 1 << 30;
    databaseRunning_ = row.databaseRunning;
    now_ = *ParseSaveTime("2024-03-10 02:00:30");
    logic_->TimerAutoSaveTimer();
    copyRunner_.RunAll();
    serviceRunner_.RunAll();
    EXPECT_EQ(Ini("lastsavetime"), "2024-03-09 02:10:00");
    EXPECT_FALSE(fs::exists(temp_.Path() / "backup" / "database"));
    // The failure is shown in place of the running state, though the service is up, until the icon
    // is pressed.
    EXPECT_EQ(logic_->View().state, TrayBackupFailed);
    EXPECT_TRUE(watchdog_.on) << "the service stays watched until the press";
    EXPECT_TRUE(schedule_.on);
    EXPECT_EQ(service_.state, SERVICE_RUNNING);
    EXPECT_EQ(logic_->BackupFailTime(), "2024.03.10 02:00:30");
    EXPECT_NE(logic_->FailureReport().find(row.reason), std::string::npos) << logic_->FailureReport();

    now_ += std::chrono::minutes(1);
    logic_->TimerAutoSaveTimer();
    // At 02:01:30 the slot is still open. Lack of space queues another try, while a database that
    // kept running waits for the next day's slot.
    EXPECT_EQ(copyRunner_.jobs.size(), row.retriedNextMinute ? 1u : 0u);
    copyRunner_.RunAll();

    TFakeMessageBox boxes;
    logic_->TrayMouseDown();
    // In the space row the backup has failed twice by now, yet the press shows a single box.
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].caption, GbkText(ctrltexts::AppTitle));
    EXPECT_NE(boxes.Calls()[0].text.find(GbkText(row.reason)), std::string::npos);
    EXPECT_EQ(logic_->View().state, TrayRunning);
    logic_->TrayMouseDown();
    EXPECT_EQ(boxes.Calls().size(), 1u) << "reported once";

    // The next day's slot is tried again.
    databaseRunning_ = false;
    freeSpace_ = 1 << 30;
    now_ = *ParseSaveTime("2024-03-11 02:01:00");
    logic_->TimerAutoSaveTimer();
    copyRunner_.RunAll();
    EXPECT_EQ(Ini("lastsavetime"), "2024-03-11 02:01:00");
  }
}

TEST_F(CtrlLogicTest, OneCopyJobAtATimeAndTheScheduleWaits) {
  Schedule();
  Running();
  std::optional<TCopyJob> manual = logic_->BeginBackup(temp_.Path() / "hand", false);
  ASSERT_TRUE(manual);
  EXPECT_EQ(logic_->View().state, TrayBackingUp);
  // Only one job may be open. A second Begin returns nothing until EndCopyJob has been called for
  // the first.
  EXPECT_FALSE(logic_->BeginRestore(temp_.Path() / "backup", false));
  EXPECT_FALSE(logic_->BeginBackup(temp_.Path() / "other", false));
  now_ = *ParseSaveTime("2024-03-10 02:00:30");
  logic_->TimerAutoSaveTimer();
  EXPECT_TRUE(copyRunner_.jobs.empty()) << "the schedule waits for the running job";
  EXPECT_TRUE(schedule_.on);

  EXPECT_EQ(RunCopyJob(*manual, logic_->JobCancel()).Result(), 1);
  EXPECT_EQ(service_.state, SERVICE_RUNNING) << "started again after the copy";
  EXPECT_EQ(Ini("lastsavetime"), "2024-03-09 02:10:00") << "a hand-started backup is not the scheduled one";
  logic_->EndCopyJob();
  serviceRunner_.RunAll();
  EXPECT_EQ(logic_->View().state, TrayRunning);
  logic_->TimerAutoSaveTimer();
  // The hand-started backup left the stamp alone, so the slot passed over during it is still due
  // at the same clock time.
  EXPECT_EQ(copyRunner_.jobs.size(), 1u);
}

TEST_F(CtrlLogicTest, RestorePausesTheWatchdogAndIsRefusedWhileAnythingRuns) {
  fs::create_directories(temp_.Path() / "backup" / "database");
  WriteFileBytes(temp_.Path() / "backup" / "database" / "ASTUFF.MYD", "restored rows");
  // Stays set for the whole test, so the start tried after each row is refused and the next
  // BeginRestore finds the tray stopped again.
  service_.refuseStart = true;  // wanted, but it would not start: the tray shows stopped
  logic_->Activate();
  serviceRunner_.RunAll();
  ASSERT_EQ(logic_->View().state, TrayStopped);
  ASSERT_TRUE(logic_->WantRunning());

  struct Row {
    const char* name;
    std::uint32_t service;
    bool database;
    TJobFault fault;
  } rows[] = {{"service running", SERVICE_RUNNING, false, TJobFault::ServiceNotStopped},
              {"service starting", SERVICE_START_PENDING, false, TJobFault::ServiceNotStopped},
              {"database running", SERVICE_STOPPED, true, TJobFault::DatabaseRunning},
              {"all stopped", SERVICE_STOPPED, false, TJobFault::None}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<TCopyJob> job = logic_->BeginRestore(temp_.Path() / "backup", false);
    ASSERT_TRUE(job);
    EXPECT_FALSE(logic_->View().start) << "nobody starts the service during a restore";
    logic_->N1Click();
    logic_->Timer2Timer();
    EXPECT_TRUE(serviceRunner_.jobs.empty()) << "the watchdog does not start the service during a restore";
    // Changed after BeginRestore has agreed, which shows that the job itself checks the service
    // and the database before it touches the live files.
    service_.state = row.service;
    databaseRunning_ = row.database;
    const TCopyReport report = RunCopyJob(*job, logic_->JobCancel());
    EXPECT_EQ(report.fault, row.fault);
    // The row that succeeds must stay last, because it overwrites the live file that the refused
    // rows expect to find unchanged.
    EXPECT_EQ(ReadFileBytes(LiveDatabaseFolder(root_) / "ASTUFF.MYD"),
              row.fault == TJobFault::None ? "restored rows" : "rows");
    service_.state = SERVICE_STOPPED;
    databaseRunning_ = false;
    logic_->EndCopyJob();
    serviceRunner_.RunAll();
  }
}

TEST_F(CtrlLogicTest, QuitCancelsTheAutomaticCopyAndGivesUpServiceWaits) {
  Schedule();
  Running();
  now_ = *ParseSaveTime("2024-03-10 02:00:30");
  logic_->TimerAutoSaveTimer();
  // The copy job is queued but has not begun. It still has to run afterwards, so that it sees the
  // cancel and JobRunning() goes back to false.
  logic_->Quit();
  EXPECT_TRUE(service_.abandoned);
  copyRunner_.RunAll();
  EXPECT_FALSE(fs::exists(temp_.Path() / "backup" / "database"));
  EXPECT_EQ(Ini("lastsavetime"), "2024-03-09 02:10:00") << "a cancelled backup is not the day's backup";
  EXPECT_FALSE(logic_->JobRunning());
  EXPECT_FALSE(logic_->BeginBackup(temp_.Path() / "hand", false));
}

}  // namespace
}  // namespace arv::test
