// Opening a file from the server (TFormFileOpen): one download on a connection of its own into a
// temporary file, then the desktop's program for it. The window is a TFileOpenView; everything runs
// on the user-interface thread, the download waiting while the window's events are handled.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "arv/client/receive/receive_link.h"

namespace arv {

// What is downloaded: a sent file by its server file name, or a net-disk file by its relative path.
enum TFileOpenKind : int { FileOpenSentFile = 0, FileOpenNetDisk = 1 };

class TFileOpenView {
 public:
  virtual ~TFileOpenView() = default;
  virtual void SetGauge(int percent) = 0;
  virtual void SetAbortEnabled(bool enabled) = 0;
  virtual bool AbortEnabled() const = 0;
  virtual void StartProgressTimer() = 0;
  virtual void StopProgressTimer() = 0;
  // Ends the modal showing.
  virtual void CloseWindow() = 0;
};

struct TFileOpenDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  TReceiveLinkFactory Links;
  // Opens the file with the desktop's program for it; false when that could not be started.
  std::function<bool(const std::filesystem::path&)> ShellOpen;
};

class TFileOpenController {
 public:
  TFileOpenController(TFileOpenDeps deps, TFileOpenView& view);

  void Prepare(std::string remoteName, std::filesystem::path localPath, int kind);

  // The begin timer's first tick: download, open, close.
  void Run();
  bool DownloadToTemp();
  bool ShellOpen();

  // "中止": asks, then aborts the download.
  void ButtonCloseClick();
  // The close request: true when the window may close.
  bool FormCloseQuery();
  // The progress timer's tick.
  void TimerProgressTimer();

  bool Finished() const { return finished_; }
  bool Aborted() const { return abort_; }

 private:
  TFileOpenDeps deps_;
  TFileOpenView& view_;
  std::string remoteName_;
  std::filesystem::path localPath_;
  int kind_ = FileOpenSentFile;
  bool abort_ = false;
  bool finished_ = false;
  bool ran_ = false;
  std::shared_ptr<TReceiveLink> link_;
};

// A sent file opened from the receive window: the path of a new temporary file for it in the user's
// private folder (below TempFolderBase(tempFolder), tempFolder being the login's temporary folder),
// with the extension of the local name. nullopt when the folder or the file cannot be made.
std::optional<std::filesystem::path> NewOpenTempPath(const std::filesystem::path& tempFolder,
                                                     const std::string& localName, const std::tm& localNow);
// The same at the local clock's time.
std::optional<std::filesystem::path> NewOpenTempPath(const std::filesystem::path& tempFolder,
                                                     const std::string& localName);

}  // namespace arv
