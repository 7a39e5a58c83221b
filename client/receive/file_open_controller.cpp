/*
 * Downloads one server file over its own connection, hands it to the ShellOpen callback and closes
 * the window. Prepare must come before Run, which works through DownloadToTemp and then ShellOpen.
 * While the download waits, window events re-enter the object through ButtonCloseClick,
 * FormCloseQuery and TimerProgressTimer, which reach it through link_, abort_ and finished_.
 */
#include "arv/client/receive/file_open_controller.h"

#include "arv/client/receive/receive_files.h"
#include "arv/client/receive/receive_texts.h"

namespace arv {

TFileOpenController::TFileOpenController(TFileOpenDeps deps, TFileOpenView& view)
    : deps_(std::move(deps)), view_(view) {}

void TFileOpenController::Prepare(std::string remoteName, std::filesystem::path localPath, int kind) {
  remoteName_ = std::move(remoteName);
  localPath_ = std::move(localPath);
  kind_ = kind;
}

void TFileOpenController::Run() {
  // A repeated tick starts no second download; ran_ is never cleared, so one controller serves one
  // run.
  if (ran_) return;
  ran_ = true;
  finished_ = false;
  if (DownloadToTemp()) {
    // With the download complete there is nothing left to abort, so a close request during
    // ShellOpen is refused without a question.
    view_.SetAbortEnabled(false);
    if (!ShellOpen())
      ShowMessageBox(receivetext::OpenFailed, receivetext::KelvaroTip, MB_OK | MB_ICONWARNING);
  } else if (!abort_) {
    ShowMessageBox(receivetext::DownloadFailed, receivetext::KelvaroTip, MB_OK | MB_ICONWARNING);
  }
  finished_ = true;
  view_.CloseWindow();
}

bool TFileOpenController::DownloadToTemp() {
  const TLoginIdentity login = deps_.Identity();
  std::shared_ptr<TReceiveLink> link = deps_.Links(login.ServerHost, login.ServerPort, 'D');
  link_ = link;
  bool ok = false;
  if (link && !abort_ && ConnectAndLogin(*link, login)) {
    view_.StartProgressTimer();
    if (kind_ == FileOpenSentFile)
      ok = link->DownFile(remoteName_, localPath_);
    else if (kind_ == FileOpenNetDisk)
      ok = link->DownNetDisk(remoteName_, localPath_);
    view_.StopProgressTimer();
    view_.SetGauge(100);
  }
  link_.reset();
  // An abort confirmed just as the transfer succeeds still wins, and Run then shows no failure
  // message.
  return ok && !abort_;
}

// An unset function counts as a failed start, since calling an empty std::function would throw.
bool TFileOpenController::ShellOpen() { return deps_.ShellOpen && deps_.ShellOpen(localPath_); }

void TFileOpenController::ButtonCloseClick() {
  if (ShowMessageBox(receivetext::StopDownloadQuestion, receivetext::KelvaroTip, MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return;
  abort_ = true;
  // The local copy keeps the link alive during Abort even if link_ is reset meanwhile.
  if (std::shared_ptr<TReceiveLink> link = link_) link->Abort();
}

bool TFileOpenController::FormCloseQuery() {
  if (finished_) return true;
  if (view_.AbortEnabled()) ButtonCloseClick();
  return false;
}

void TFileOpenController::TimerProgressTimer() {
  const std::shared_ptr<TReceiveLink> link = link_;
  if (!link) return;
  const std::int64_t size = link->TransferSize();
  // A size of 0 would divide by zero; 512 of 2048 bytes gives 100 * 512 / 2048 = 25.
  if (size != 0) view_.SetGauge(static_cast<int>(100 * link->Progress() / size));
}

std::optional<std::filesystem::path> NewOpenTempPath(const std::filesystem::path& tempFolder,
                                                     const std::string& localName, const std::tm& localNow) {
  const std::optional<std::filesystem::path> folder = PrivateTempFolder(TempFolderBase(tempFolder));
  if (!folder) return std::nullopt;
  return ReserveOpenTempFile(*folder, localNow, FileExtWithoutDot(localName));
}

std::optional<std::filesystem::path> NewOpenTempPath(const std::filesystem::path& tempFolder,
                                                     const std::string& localName) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return NewOpenTempPath(tempFolder, localName, local);
}

}  // namespace arv
