// The logic of the controller's main window TFormCtrl: the service's start and stop off the window
// thread, the 5-second watchdog, the tray states, the 60-second backup schedule with its automatic
// backup and failure report, and the one slot for copy jobs that the backup and restore dialogs
// take. Everything here runs on the window thread; the service calls and the copies run on the
// runners' threads and come back through them.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "arv/controller/backup_settings.h"
#include "arv/controller/save_data.h"
#include "arv/controller/service_runner.h"
#include "arv/controller/tray_states.h"

namespace arv {

inline constexpr int WatchdogInterval = 5000;   // ms, Timer2
inline constexpr int ScheduleInterval = 60000;  // ms, TimerAutoSave

class TCtrlTimer {
 public:
  virtual ~TCtrlTimer() = default;
  virtual bool IsEnabled() const = 0;
  virtual void SetEnabled(bool on) = 0;
};

// What the tray shows: the state's row with the menu items that a running service call or restore
// switches off.
struct TTrayView {
  int state = 0;  // 0 before the first state
  bool start = false;
  bool restore = false;
  bool stop = false;
  bool web = false;
  TTrayIcon icon = TTrayIcon::Stopped;
  std::string_view hint;  // UTF-8
};

// The slot for copy jobs, as the backup and restore dialogs use it.
class TCopyJobHost {
 public:
  virtual ~TCopyJobHost() = default;
  virtual const std::filesystem::path& RootPath() const = 0;
  // The job for the dialog's copy, or nullopt while another copy job runs. The job stops the
  // service for a backup's copy (and starts it again), and refuses a restore while the service or
  // the tree's database runs; the watchdog is paused until EndCopyJob.
  virtual std::optional<TCopyJob> BeginBackup(const std::filesystem::path& folder, bool withFiles) = 0;
  virtual std::optional<TCopyJob> BeginRestore(const std::filesystem::path& folder, bool withFiles) = 0;
  virtual void EndCopyJob() = 0;
  // The cancel flag of the dialogs' jobs; set by the program's end too.
  virtual std::atomic<bool>& JobCancel() = 0;
  // The program is ending: dialogs show no more boxes.
  virtual bool Quitting() const = 0;
};

struct TCtrlDeps {
  TServiceOps* Service = nullptr;
  TBackgroundRunner* ServiceRunner = nullptr;  // one service call at a time
  TBackgroundRunner* CopyRunner = nullptr;     // the automatic backup
  TCtrlTimer* Watchdog = nullptr;              // Timer2
  TCtrlTimer* Schedule = nullptr;              // TimerAutoSave
  std::function<TSysTime()> Now;
  std::function<void(const TTrayView&)> ShowTray;
  std::filesystem::path RootPath;              // the installed tree; empty without an installation
  std::function<bool()> DatabaseRunning;       // the tree's database server runs
  // The service's stop asks the tree's database to shut down without waiting for it; a stop of
  // ours gives the database this long to end before anything counts on it being down.
  std::chrono::milliseconds DatabaseEndWait{15000};
  std::function<std::int64_t(const std::filesystem::path&)> FreeSpace;  // empty: the real one
  TFolderOps Ops = TFolderOps::Real();
};

class TCtrlLogic : public TCopyJobHost {
 public:
  explicit TCtrlLogic(TCtrlDeps deps);

  // FormActivate: starts the service (showing no starting state), then running or stopped.
  void Activate();
  void N1Click();  // start
  void N2Click();  // stop
  void Timer2Timer();
  void TimerAutoSaveTimer();  // CheckBackupSchedule
  // A press on the tray icon: the report of a failed automatic backup, when one waits.
  void TrayMouseDown();
  // The program ends: running copies stop at their next entry, service waits give up.
  void Quit();

  void SetTrayState(int state);
  const TTrayView& View() const { return view_; }
  bool WantRunning() const { return wantRunning_->load(); }
  bool ServiceBusy() const { return serviceBusy_; }
  bool JobRunning() const { return job_ != TJob::None; }
  // The time of a failed automatic backup not yet reported ("yyyy.mm.dd HH:MM:SS"), else empty.
  const std::string& BackupFailTime() const { return failTime_; }
  // The text of the report a press on the tray icon shows now (UTF-8); empty when none waits.
  std::string FailureReport() const;

  // TCopyJobHost
  const std::filesystem::path& RootPath() const override { return deps_.RootPath; }
  std::optional<TCopyJob> BeginBackup(const std::filesystem::path& folder, bool withFiles) override;
  std::optional<TCopyJob> BeginRestore(const std::filesystem::path& folder, bool withFiles) override;
  void EndCopyJob() override;
  std::atomic<bool>& JobCancel() override { return jobCancel_; }
  bool Quitting() const override { return quitting_; }

 private:
  enum class TJob { None, AutoBackup, Backup, Restore };

  // Runs the call on the service runner with the items switched off; done gets its result.
  void RunServiceCall(std::function<bool()> call, std::function<void(bool)> done);
  void StartService();
  void StopService();
  int RunningState() const;
  void ApplyView();
  TCopyJob BackupJob(const std::filesystem::path& folder, bool withFiles, std::uint64_t keepFree);
  void AutoBackupDone(TSysTime slot, const TCopyReport& report);
  std::filesystem::path SystemIni() const;

  TCtrlDeps deps_;
  int state_ = 0;
  TTrayView view_;
  std::shared_ptr<std::atomic<bool>> wantRunning_;
  std::shared_ptr<std::atomic<bool>> giveUp_;  // set by Quit: a stop waits no longer for the database
  std::optional<std::uint32_t> lastState_;
  bool serviceBusy_ = false;
  bool queryRunning_ = false;
  TJob job_ = TJob::None;
  std::atomic<bool> autoCancel_{false};  // AutoBackupCancel
  std::atomic<bool> jobCancel_{false};
  bool quitting_ = false;
  std::string failTime_;
  std::string_view failReason_;
  std::optional<TSysTime> lastAutoBackup_;  // this run's, in case the stamp could not be written
  std::optional<TSysTime> failedSlot_;      // tried once and failed: not again until the next slot
};

}  // namespace arv
