#include "arv/controller/ctrl_logic.h"

#include <thread>

#include "arv/common/service_manager.h"
#include "arv/common/text_helpers.h"
#include "arv/controller/backup_folders.h"
#include "arv/controller/controller_texts.h"
#include "arv/platform/core/gbk.h"
#include "arv/product/installed_tree.h"
#include "arv/product/system_ini.h"

namespace arv {

namespace fs = std::filesystem;
using namespace ctrltexts;

namespace {

std::string_view FaultReason(TJobFault fault) {
  switch (fault) {
    case TJobFault::NoSpace:
      return ReasonNoSpace;
    case TJobFault::ServiceNotStopped:
      return ReasonServiceNotStopped;
    case TJobFault::DatabaseRunning:
      return ReasonDatabaseRunning;
    case TJobFault::BadFolder:
      return ReasonBadFolder;
    case TJobFault::NoData:
    case TJobFault::NothingChosen:
      return ReasonNoData;
    case TJobFault::None:
    case TJobFault::CopyFailed:
      break;
  }
  return ReasonCopyFailed;
}

// Stops the service, then waits up to the limit for the tree's database to end (the service's
// stop only asks it to), or until giveUp is set. False when the service did not stop; a database
// still running after the wait is for the caller's own check.
bool StopServiceAndDatabase(TServiceOps& service, const std::function<bool()>& databaseRunning,
                            std::chrono::milliseconds limit, const std::atomic<bool>& giveUp) {
  if (!service.Stop()) return false;
  if (!databaseRunning) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!giveUp.load() && databaseRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return true;
}

std::string Replace(std::string text, std::string_view mark, std::string_view value) {
  const std::size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), value);
  return text;
}

}  // namespace

TCtrlLogic::TCtrlLogic(TCtrlDeps deps)
    : deps_(std::move(deps)),
      wantRunning_(std::make_shared<std::atomic<bool>>(true)),
      giveUp_(std::make_shared<std::atomic<bool>>(false)) {
  view_.hint = AppTitle;
  deps_.Watchdog->SetEnabled(false);
}

int TCtrlLogic::RunningState() const { return failTime_.empty() ? TrayRunning : TrayBackupFailed; }

void TCtrlLogic::SetTrayState(int state) {
  const std::optional<TTrayStateRow> row = TrayStateRow(state);
  if (!row) return;
  state_ = state;
  deps_.Watchdog->SetEnabled(row->watchdog);
  deps_.Schedule->SetEnabled(row->schedule);
  ApplyView();
}

void TCtrlLogic::ApplyView() {
  const std::optional<TTrayStateRow> row = TrayStateRow(state_);
  TTrayView view;
  if (row) {
    view.state = state_;
    view.start = row->start;
    view.restore = row->restore;
    view.stop = row->stop;
    view.web = row->web;
    view.icon = row->icon;
    view.hint = row->hint;
  } else {
    view.hint = AppTitle;
  }
  // While the service is being started or stopped, or data restored, nobody starts or stops it.
  if (serviceBusy_ || !row) view.start = view.stop = view.restore = false;
  if (job_ == TJob::Restore) view.start = view.restore = false;
  view_ = view;
  if (deps_.ShowTray) deps_.ShowTray(view_);
}

void TCtrlLogic::RunServiceCall(std::function<bool()> call, std::function<void(bool)> done) {
  serviceBusy_ = true;
  deps_.Watchdog->SetEnabled(false);
  ApplyView();
  auto ok = std::make_shared<bool>(false);
  deps_.ServiceRunner->Run([ok, call = std::move(call)] { *ok = call(); },
                           [this, ok, done = std::move(done)] {
                             serviceBusy_ = false;
                             done(*ok);
                           });
}

void TCtrlLogic::StartService() {
  RunServiceCall([service = deps_.Service] { return service->Start(); }, [this](bool ok) {
    lastState_ = ok ? SERVICE_RUNNING : SERVICE_STOPPED;
    SetTrayState(ok ? RunningState() : TrayStopped);
  });
}

void TCtrlLogic::StopService() {
  auto stop = [service = deps_.Service, databaseRunning = deps_.DatabaseRunning, wait = deps_.DatabaseEndWait,
               giveUp = giveUp_] { return StopServiceAndDatabase(*service, databaseRunning, wait, *giveUp); };
  RunServiceCall(std::move(stop), [this](bool ok) {
    if (ok) lastState_ = SERVICE_STOPPED;
    // A stop that did not end in the stopped state leaves the service as it was.
    SetTrayState(ok ? TrayStopped : RunningState());
  });
}

void TCtrlLogic::Activate() { StartService(); }

void TCtrlLogic::N1Click() {
  if (serviceBusy_ || job_ == TJob::Restore) return;
  wantRunning_->store(true);
  SetTrayState(TrayStarting);
  StartService();
}

void TCtrlLogic::N2Click() {
  if (serviceBusy_) return;
  wantRunning_->store(false);
  SetTrayState(TrayStopping);
  StopService();
}

void TCtrlLogic::Timer2Timer() {
  // A copy job owns the service until it ends; a query still on its way is not asked twice.
  if (serviceBusy_ || queryRunning_ || job_ != TJob::None || quitting_) return;
  queryRunning_ = true;
  auto state = std::make_shared<std::optional<std::uint32_t>>();
  deps_.ServiceRunner->Run([this, state] { *state = deps_.Service->Query(); },
                           [this, state] {
                             queryRunning_ = false;
                             if (*state) lastState_ = *state;  // a failed query leaves the last state
                             if (serviceBusy_ || job_ != TJob::None || quitting_) return;
                             if (lastState_ == SERVICE_RUNNING) {
                               SetTrayState(RunningState());
                             } else if (wantRunning_->load()) {
                               SetTrayState(RunningState());
                               StartService();
                             } else {
                               SetTrayState(TrayStopped);
                             }
                           });
}

fs::path TCtrlLogic::SystemIni() const { return TInstalledTree(deps_.RootPath).SystemIni(); }

TCopyJob TCtrlLogic::BackupJob(const fs::path& folder, bool withFiles, std::uint64_t keepFree) {
  TCopyJob job;
  job.Pairs = BackupPairs(deps_.RootPath, folder, withFiles);
  job.KeepFree = keepFree;
  job.Ops = deps_.Ops;
  job.FreeSpace = deps_.FreeSpace;
  // The database is copied only while it is down: the service's stop shuts the tree's database
  // down, and the service is started again afterwards when the user still wants it.
  TServiceOps* service = deps_.Service;
  auto databaseRunning = deps_.DatabaseRunning;
  auto stoppedByUs = std::make_shared<std::atomic<bool>>(false);
  job.Prepare = [service, databaseRunning, stoppedByUs, wait = deps_.DatabaseEndWait, giveUp = giveUp_] {
    const std::optional<std::uint32_t> state = service->Query();
    if (!state) return TJobFault::ServiceNotStopped;
    if (*state != SERVICE_STOPPED) {
      stoppedByUs->store(true);
      if (!StopServiceAndDatabase(*service, databaseRunning, wait, *giveUp)) return TJobFault::ServiceNotStopped;
    }
    return databaseRunning && databaseRunning() ? TJobFault::DatabaseRunning : TJobFault::None;
  };
  job.BeforeCommit = [databaseRunning] {
    return databaseRunning && databaseRunning() ? TJobFault::DatabaseRunning : TJobFault::None;
  };
  job.Finish = [service, stoppedByUs, want = wantRunning_] {
    if (stoppedByUs->load() && want->load()) service->Start();
  };
  return job;
}

std::optional<TCopyJob> TCtrlLogic::BeginBackup(const fs::path& folder, bool withFiles) {
  if (job_ != TJob::None || quitting_) return std::nullopt;
  job_ = TJob::Backup;
  jobCancel_.store(false);
  SetTrayState(TrayBackingUp);
  return BackupJob(folder, withFiles, 0);
}

std::optional<TCopyJob> TCtrlLogic::BeginRestore(const fs::path& folder, bool withFiles) {
  if (job_ != TJob::None || quitting_) return std::nullopt;
  job_ = TJob::Restore;
  jobCancel_.store(false);
  ApplyView();
  TCopyJob job;
  job.Pairs = RestorePairs(deps_.RootPath, folder, withFiles);
  job.Ops = deps_.Ops;
  job.FreeSpace = deps_.FreeSpace;
  // On Linux a rename succeeds over open files: the swap must only happen while nothing has them open.
  TServiceOps* service = deps_.Service;
  auto databaseRunning = deps_.DatabaseRunning;
  const TJobCheck stopped = [service, databaseRunning] {
    if (service->Query() != std::optional<std::uint32_t>(SERVICE_STOPPED)) return TJobFault::ServiceNotStopped;
    return databaseRunning && databaseRunning() ? TJobFault::DatabaseRunning : TJobFault::None;
  };
  job.Prepare = stopped;
  job.BeforeCommit = stopped;
  return job;
}

void TCtrlLogic::EndCopyJob() {
  const TJob ended = job_;
  job_ = TJob::None;
  if (ended == TJob::Backup) SetTrayState(RunningState());
  ApplyView();
  Timer2Timer();  // the real state at once
}

void TCtrlLogic::TimerAutoSaveTimer() {
  deps_.Schedule->SetEnabled(false);
  // A running copy job is waited for; the check comes again in a minute.
  if (job_ != TJob::None || quitting_) {
    deps_.Schedule->SetEnabled(!quitting_);
    return;
  }
  const TIniFile ini(SystemIni(), SystemIniMode);
  const TBackupSettings settings = LoadBackupSettings(ini);
  std::optional<TSysTime> last = settings.LastSaveTime;
  if (lastAutoBackup_ && (!last || *last < *lastAutoBackup_)) last = lastAutoBackup_;
  const TSysTime now = deps_.Now();
  const std::optional<TSysTime> slot = DueBackupSlot(settings, now, last);
  if (!slot || slot == failedSlot_) {
    deps_.Schedule->SetEnabled(true);
    return;
  }
  job_ = TJob::AutoBackup;
  SetTrayState(TrayBackingUp);
  fs::path folder = settings.WorkDir;
  if (!EnsureBackupDir(folder)) folder.clear();  // refused by the job as a bad folder
  const std::uint64_t keepFree = static_cast<std::uint64_t>(settings.FreeDiskMb) * 1048576u;
  auto job = std::make_shared<TCopyJob>(BackupJob(folder, settings.WorkFile, keepFree));
  auto report = std::make_shared<TCopyReport>();
  const TSysTime due = *slot;
  deps_.CopyRunner->Run([this, job, report] { *report = RunCopyJob(*job, autoCancel_); },
                        [this, report, due] { AutoBackupDone(due, *report); });
}

void TCtrlLogic::AutoBackupDone(TSysTime slot, const TCopyReport& report) {
  job_ = TJob::None;
  const TSysTime now = deps_.Now();
  if (report.outcome == TCopyOutcome::Done) {
    lastAutoBackup_ = now;
    failedSlot_.reset();
    TIniFile ini(SystemIni(), SystemIniMode);
    StampLastSaveTime(ini, now);
    SetTrayState(RunningState());
  } else if (report.outcome == TCopyOutcome::Cancelled) {
    SetTrayState(RunningState());
  } else {
    // Not stamped: the backup is still owed. Too little room is tried again every minute (cheap:
    // nothing has been stopped or copied); any other failure waits for the next slot.
    failTime_ = FormatFailTime(now);
    failReason_ = FaultReason(report.fault);
    if (report.fault != TJobFault::NoSpace) failedSlot_ = slot;
    SetTrayState(TrayBackupFailed);
  }
  Timer2Timer();
}

std::string TCtrlLogic::FailureReport() const {
  if (failTime_.empty()) return {};
  return Replace(Replace(std::string(AutoBackupFailedReport), "%1", failReason_), "%2", failTime_);
}

void TCtrlLogic::TrayMouseDown() {
  if (failTime_.empty()) return;
  const std::string text = FailureReport();
  failTime_.clear();
  ShowMessageBox(GbkText(text), GbkText(AppTitle), MB_OK | MB_ICONWARNING);
  SetTrayState(lastState_ == SERVICE_RUNNING || !lastState_ ? TrayRunning : TrayStopped);
}

void TCtrlLogic::Quit() {
  quitting_ = true;
  autoCancel_.store(true);
  jobCancel_.store(true);
  giveUp_->store(true);
  deps_.Service->Abandon();
  deps_.Watchdog->SetEnabled(false);
  deps_.Schedule->SetEnabled(false);
}

}  // namespace arv
