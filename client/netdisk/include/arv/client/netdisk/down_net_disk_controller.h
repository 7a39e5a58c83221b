// The net-disk download (TFormDownNetDisk): a queue of documents fetched one after the other on one
// download connection, each row showing its percentage. A document is written into a hidden
// temporary file beside its target and takes the target's name only when it is complete, so a
// stopped or failed download leaves nothing under that name. Everything runs on the
// user-interface thread; the transfers wait while the dialog's events are handled.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arv/client/receive/receive_link.h"

namespace arv {

class TDownNetDiskView {
 public:
  virtual ~TDownNetDiskView() = default;
  virtual void AddRow(const std::string& localName) = 0;  // UTF-8, "0%"
  virtual void SetRowDone(int index, const std::string& text) = 0;
  // The list gets the focus and the row is selected.
  virtual void SelectRow(int index) = 0;
  virtual void StartBeginTimer() = 0;
  virtual void StartProgressTimer() = 0;
  virtual void StopProgressTimer() = 0;
  virtual void CloseWindow() = 0;
};

struct TDownNetDiskDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  TReceiveLinkFactory Links;
};

class TDownNetDiskController {
 public:
  TDownNetDiskController(TDownNetDiskDeps deps, TDownNetDiskView& view);

  // remotePath: folder, "/", server file name; localPath: the target file.
  void AddFile(std::string remotePath, std::filesystem::path localPath, const std::string& displayName);

  void FormShow();
  // The begin timer's first tick: the whole queue, once.
  void TimerBeginTimer();
  void DownloadAll();
  void TimerProgressTimer();
  void ButtonStopClick();
  bool FormCloseQuery();

  bool Finished() const { return finished_; }
  bool Stopped() const { return stop_; }
  int Current() const { return current_; }

 private:
  // One document into a temporary sibling, renamed onto the target when complete.
  bool DownloadOne(TReceiveLink& link, std::size_t index);

  TDownNetDiskDeps deps_;
  TDownNetDiskView& view_;
  std::vector<std::string> remotePaths_;
  std::vector<std::filesystem::path> localPaths_;
  int current_ = -1;
  bool stop_ = false;
  bool finished_ = true;  // no download runs: the dialog may close
  bool ran_ = false;
  std::shared_ptr<TReceiveLink> link_;
};

}  // namespace arv
