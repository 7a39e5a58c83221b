/*
 * Runs one check for a newer client, from showing the window to handing over to a separate updater
 * program. FormShow starts a timer whose event opens a link, logs in, compares versions, asks the
 * user, downloads the updater and then the client, and checks both files before the updater is
 * started and told the paths. The first step that fails ends the run with its outcome, and the
 * window closes whatever the outcome was. Stop button and progress timer reach the run through
 * link_, stop_ and the byte counts.
 */
#include "arv/client/update/check_new_version.h"

#include <algorithm>

#include "arv/client/update/update_files.h"
#include "arv/client/update/version_order.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/product/client_program.h"
#include "arv/updater/updater_commands.h"

namespace arv {

namespace {

namespace fs = std::filesystem;

// The error code overload does not throw, so a file that is missing or cannot be removed does not
// end the run.
void RemoveFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

TCheckNewVersionController::TCheckNewVersionController(TCheckNewVersionDeps deps, TCheckNewVersionView& view)
    : deps_(std::move(deps)), view_(view) {}

int TCheckNewVersionController::Box(std::string_view utf8, unsigned flags) {
  view_.ClearDragging();
  return ShowMessageBox(GbkText(utf8), GbkText(updatetext::BoxCaption), flags);
}

void TCheckNewVersionController::FormShow() {
  view_.ClearDragging();
  // A stop left from an earlier showing would make DownloadFailed treat a real failure as the
  // user's wish.
  stop_ = false;
  view_.SetStopEnabled(false);
  view_.StopProgressTimer();
  view_.SetStatus(updatetext::Checking);
  view_.StartCheckTimer();
}

void TCheckNewVersionController::TimerStartTimer() {
  // Stopped first, so that the timer cannot fire again and begin a second run while a message box
  // is open.
  view_.StopCheckTimer();
  const TLoginIdentity login = deps_.Identity();
  link_ = deps_.Links(login.ServerHost, login.ServerPort, 'D');
  if (deps_.OnLostLink) link_->SetOnError(deps_.OnLostLink);
  // The link may be aborted (and dropped by nobody else) while it waits: hold it for the run.
  const std::shared_ptr<TUpdateLink> link = link_;
  outcome_ = CheckAndUpgrade(*link);
  // From here on StopClick, TimerProTimer and AbortConnection find no link and leave it alone.
  link_.reset();
  view_.CloseWindow();
}

// After a stop by the user neither the failure callback nor the box appears, but the partial file
// is removed in both cases. stop_ is copied first, so a change while the box is open does not
// alter the outcome.
TCheckOutcome TCheckNewVersionController::DownloadFailed(const fs::path& file) {
  const bool stopped = stop_;
  if (!stopped) {
    if (deps_.LinkFailed) deps_.LinkFailed();
    Box(updatetext::Failed, MB_OK | MB_ICONWARNING);
  }
  RemoveFile(file);
  return stopped ? TCheckOutcome::Stopped : TCheckOutcome::DownloadFailed;
}

TCheckOutcome TCheckNewVersionController::CheckAndUpgrade(TUpdateLink& link) {
  const TLoginIdentity login = deps_.Identity();
  if (!link.Reconnect() || link.Login(login.UserIdText, login.PasswordText) != 1) {
    Box(updatetext::CheckFailed, MB_OK | MB_ICONWARNING);
    return TCheckOutcome::CheckFailed;
  }
  std::string serverVersion;
  clientSize_ = 0;
  link.CheckVersion(deps_.ClientVersion, clientSize_, serverVersion);
  if (!VersionSortsBefore(deps_.ClientVersion, serverVersion)) {
    Box(updatetext::UpToDate, MB_OK | MB_ICONWARNING);
    return TCheckOutcome::UpToDate;
  }
  view_.BringToFront();
  if (Box(updatetext::Question, MB_YESNO | MB_ICONQUESTION) != IDYES) return TCheckOutcome::Declined;

  view_.SetBlending(false);
  view_.SetStopEnabled(true);
  view_.SetStatus(updatetext::Downloading);
  // Cleared before the progress timer starts, so its first tick does not count bytes of an earlier
  // run.
  updaterSize_ = 0;
  done_ = 0;
  view_.StartProgressTimer();
  view_.ShowGauge();

  // With an empty folder the file names would become relative and land in the current directory.
  if (deps_.DownloadFolder.empty()) {
    Box(updatetext::Failed, MB_OK | MB_ICONWARNING);
    return TCheckOutcome::DownloadFailed;
  }
  const fs::path updater = deps_.DownloadFolder / DownloadedUpdaterName;
  const fs::path client = deps_.DownloadFolder / DownloadedClientName;
  // A new file each time: one left from an earlier run must not lend its mode to this download.
  RemoveFile(updater);
  std::error_code ec;
  if (!link.DownUpExe(updater, updaterSize_) || !fs::exists(updater, ec)) return DownloadFailed(updater);
  // The updater is checked before the client is fetched, so a refusal ends the run without the
  // second download.
  if (!AcceptDownloadedUpdater(updater, deps_.Key)) {
    Box(updatetext::Failed, MB_OK | MB_ICONWARNING);
    return TCheckOutcome::Refused;
  }

  view_.SetStatus(updatetext::Downloading);
  // On a download connection the query selects the client program for the next transfer.
  clientSize_ = 0;
  link.CheckVersion(deps_.ClientVersion, clientSize_, serverVersion);
  done_ = updaterSize_;
  RemoveFile(client);
  if (!link.DownloadKnownSize(client, clientSize_)) return DownloadFailed(client);
  if (!AcceptDownloadedClient(client, deps_.Key)) {
    Box(updatetext::Failed, MB_OK | MB_ICONWARNING);
    return TCheckOutcome::Refused;
  }
  return HandOver(updater, client);
}

TCheckOutcome TCheckNewVersionController::HandOver(const fs::path& updater, const fs::path& client) {
  view_.SetStatus(updatetext::Installing);
  view_.StopProgressTimer();
  // Nothing is left to stop: the downloads are done.
  view_.SetStopEnabled(false);
  const auto program = Utf8ToGbk(deps_.Program.string());
  const auto download = Utf8ToGbk(client.string());
  // StartUpdater stands last in the condition: it is not called when a path has no GBK form or the
  // program path is empty.
  if (!program || program->empty() || !download || !deps_.StartUpdater(updater)) {
    Box(updatetext::Failed, MB_OK | MB_ICONWARNING);
    return TCheckOutcome::UpdaterFailed;
  }

  deps_.Wait(UpdaterStartPause);
  const std::string caption = GbkText(UpdaterTitle);
  bool found = false;
  // The updater counts as ready once its title is found. The search ends after UpdaterLooks tries,
  // and pending messages are dispatched between them if a dispatcher is set.
  for (int look = 0; look < UpdaterLooks && !found; ++look) {
    deps_.Wait(UpdaterLookInterval);
    if (deps_.DispatchPending) deps_.DispatchPending();
    found = deps_.Messenger->Exists(caption);
  }
  // The program path between double quotes stays one word of the command line.
  const bool sent = found && SendToUpdater(UpdaterOldProgram, *program) &&
                    SendToUpdater(UpdaterCommandLine, "\"" + *program + "\"") &&
                    SendToUpdater(UpdaterDownloaded, *download) && SendToUpdater(UpdaterBegin);
  if (!sent) {
    Box(updatetext::Failed, MB_OK | MB_ICONWARNING);
    return TCheckOutcome::UpdaterFailed;
  }
  // The main window is closed only once the updater has its begin command; after a failure the
  // client keeps running.
  deps_.CloseMainWindow();
  return TCheckOutcome::HandedOver;
}

bool TCheckNewVersionController::SendToUpdater(char letter, std::string_view gbkArgument) {
  return deps_.Messenger->Send(GbkText(UpdaterTitle), EncodeUpdaterCommand(letter, gbkArgument)).Delivered();
}

void TCheckNewVersionController::StopClick() {
  if (Box(updatetext::StopQuestion, MB_YESNO) != IDYES) return;
  // Set before the abort, so that the download failing because of it is reported as stopped. The
  // run may have ended while the question was open, hence the test of link_ after the answer.
  stop_ = true;
  if (link_) link_->Abort();
}

void TCheckNewVersionController::TimerProTimer() {
  const std::int64_t total = clientSize_ + updaterSize_;
  if (total == 0 || !link_) return;
  // done_ is 0 during the updater's download and the updater's size during the client's. With
  // sizes 200 and 800 and a progress of 400 in the second, (400 + 200) * 100 / 1000 gives 60.
  const std::int64_t moved = link_->Progress() + done_;
  view_.SetGauge(static_cast<int>(std::clamp<std::int64_t>(moved * 100 / total, 0, 100)));
}

void TCheckNewVersionController::AbortConnection() {
  if (link_) link_->Abort();
}

}  // namespace arv
