/*
 * Runs the queue that AddFile fills: showing the window starts a timer, and its tick enters
 * DownloadAll, which does not return before the queue has ended. Timer ticks, the stop button and
 * close requests handled meanwhile meet the running download through link_, current_, stop_ and
 * finished_.
 */
#include "arv/client/netdisk/down_net_disk_controller.h"

#include "arv/client/netdisk/net_disk_texts.h"
#include "arv/client/receive/receive_files.h"

namespace arv {

TDownNetDiskController::TDownNetDiskController(TDownNetDiskDeps deps, TDownNetDiskView& view)
    : deps_(std::move(deps)), view_(view) {}

void TDownNetDiskController::AddFile(std::string remotePath, std::filesystem::path localPath,
                                     const std::string& displayName) {
  // Both lists and the view's rows grow together, so one index means the same document in all
  // three.
  remotePaths_.push_back(std::move(remotePath));
  localPaths_.push_back(std::move(localPath));
  view_.AddRow(displayName);
}

void TDownNetDiskController::FormShow() {
  if (!ran_) view_.StartBeginTimer();
}

void TDownNetDiskController::TimerBeginTimer() {
  if (ran_) return;
  // Set before the download starts, because another tick may arrive while DownloadAll is still
  // waiting.
  ran_ = true;
  DownloadAll();
}

bool TDownNetDiskController::DownloadOne(TReceiveLink& link, std::size_t index) {
  // This refers into localPaths_, so no file may be added while a transfer runs.
  const std::filesystem::path& target = localPaths_[index];
  const std::optional<std::filesystem::path> temp = CreateTempSibling(target.parent_path());
  if (!temp) return false;
  if (!link.DownNetDisk(remotePaths_[index], *temp)) {
    DropTempSibling(*temp);
    return false;
  }
  return CommitTempSibling(*temp, target);
}

void TDownNetDiskController::DownloadAll() {
  finished_ = false;
  const TLoginIdentity login = deps_.Identity();
  const std::shared_ptr<TReceiveLink> link = deps_.Links(login.ServerHost, login.ServerPort, 'D');
  // Published before connecting, so that a stop during login can already abort the link.
  link_ = link;
  if (!link || !ConnectAndLogin(*link, login)) {
    if (!stop_) netdisktext::Warn(netdisktext::DownloadFailed);
  } else {
    view_.StartProgressTimer();
    for (std::size_t i = 0; i < remotePaths_.size() && !stop_; ++i) {
      current_ = static_cast<int>(i);
      view_.SelectRow(current_);
      if (!DownloadOne(*link, i)) {
        // Stopped before the warning is shown; after the break the call below the loop runs once
        // more.
        view_.StopProgressTimer();
        if (!stop_) netdisktext::Warn(netdisktext::DownloadFailed);
        break;
      }
      view_.SetRowDone(current_, "100%");
    }
    view_.StopProgressTimer();
  }
  // Must precede CloseWindow, since FormCloseQuery refuses to close while this is false.
  finished_ = true;
  link_.reset();
  view_.CloseWindow();
}

void TDownNetDiskController::TimerProgressTimer() {
  const std::shared_ptr<TReceiveLink> link = link_;
  if (!link || current_ < 0) return;
  const std::int64_t size = link->TransferSize();
  // A size of 0 would divide by zero. Multiplying first keeps the integer result useful: 50 of 200
  // gives 25, whereas 50 / 200 alone would give 0.
  if (size != 0) view_.SetRowDone(current_, std::to_string(100 * link->Progress() / size) + "%");
}

void TDownNetDiskController::ButtonStopClick() {
  if (finished_) return;
  if (!netdisktext::Ask(netdisktext::StopDownloadQuestion)) return;
  stop_ = true;
  // The copy keeps the link alive during Abort even if link_ is reset meanwhile.
  if (const std::shared_ptr<TReceiveLink> link = link_) link->Abort();
}

bool TDownNetDiskController::FormCloseQuery() {
  if (finished_) return true;
  // Closing during a download only asks to stop; DownloadAll closes the window itself once it has
  // ended.
  ButtonStopClick();
  return false;
}

}  // namespace arv
