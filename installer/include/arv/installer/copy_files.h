// The installer's file work, each on a thread of its own beside the window: TCopyFiles copies the
// media into the installed tree, with a pause and a stop at file boundaries, and records what it
// made where nothing was before; TExitCopy deletes a tree (the installer's removal, the
// uninstaller's, which may keep the data), or exactly what a copy made (the rollback of a cancelled
// copy), so that a folder that existed before the copy is left as it was.
//
// The events run on the thread; onDone runs once, last, also on the thread. The destructors wait
// for the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "arv/common/file_helpers.h"

namespace arv {

// What a copy made where nothing was: each folder it created whose parent was there before (so
// the whole folder is the copy's), and each file it created in a folder that was there before.
struct TCopyRecord {
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> files;
  bool Empty() const { return folders.empty() && files.empty(); }
};

// The parts of an installed tree that hold its data, relative to the tree: the database folder,
// the server's copy of it, the uploads and system.ini with the database account. A repair copies
// the programs again and these not at all.
std::span<const std::string_view> InstalledDataParts();
// Whether the path relative to the tree is one of them or lies inside one.
bool IsInstalledData(const std::filesystem::path& relative);

// The program folders that a removal keeping the data deletes, in their order.
std::span<const std::string_view> InstalledProgramFolders();

struct TCopyJob {
  std::filesystem::path Source;  // the media's tree
  std::filesystem::path Dest;    // RootPath; made with its missing parents
  // Paths relative to Dest that stay as they are: nothing is copied over or into them.
  std::function<bool(const std::filesystem::path&)> Keep;
  // The uninstaller's program is moved from Dest/bin into this folder after the copy (empty: not).
  std::filesystem::path WindowsFolder;
  // More work on the thread after a copy that was neither stopped nor failed (the database
  // account of a fresh tree). False, with a message, counts as a failure of the copy.
  std::function<bool(std::string*)> AfterCopy;
};

class TCopyFiles {
 public:
  // Makes and starts the thread. onProgress gets each copied file's target and size after the copy.
  TCopyFiles(TCopyJob job, TFileProgressEvent onProgress, std::function<void()> onDone);
  ~TCopyFiles();
  TCopyFiles(const TCopyFiles&) = delete;
  TCopyFiles& operator=(const TCopyFiles&) = delete;

  // The copy holds before its next file until Resume or Stop.
  void Pause();
  void Resume();
  // The copy ends before its next file and does no more work; the thread ends soon after.
  void Stop();
  void Wait();

  // Once onDone ran (or after Wait):
  bool Stopped() const { return stopped_; }
  // Files that could not be copied, and what went wrong first (also a failed AfterCopy).
  std::size_t Failures() const { return failures_; }
  const std::string& FirstFailure() const { return firstFailure_; }
  // What the copy made; valid also while paused.
  TCopyRecord Made() const;
  std::uint64_t CopiedBytes() const { return copiedBytes_; }

 private:
  void Execute();
  // Waits while paused; false once stopped.
  bool Gate();
  void CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                  const std::filesystem::path& relative, bool inMadeFolder);
  void CopyEntry(const std::filesystem::path& from, const std::filesystem::path& to, bool inMadeFolder, bool link);
  void MoveUninstaller();
  void Failed(std::string what);

  TCopyJob job_;
  TFileProgressEvent onProgress_;
  std::function<void()> onDone_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool stopRequested_ = false;
  std::atomic<bool> stopped_{false};
  std::size_t failures_ = 0;
  std::string firstFailure_;
  TCopyRecord made_;
  std::atomic<std::uint64_t> copiedBytes_{0};
  std::thread thread_;
};

class TExitCopy {
 public:
  // Deletes the tree folder with everything in it; with SetupModeKeepData only its program folders,
  // and of those not the data inside them (InstalledDataParts: the uploads, system.ini), so that
  // the data, backupdata and whatever else stands directly in the tree stay. before runs first on
  // the thread (the removal stops the tree's web stack there). onProgress before each file.
  TExitCopy(std::filesystem::path folder, int setupMode, TFileProgressEvent onProgress, std::function<void()> onDone,
            std::function<void()> before = {});
  // Deletes what a copy made.
  TExitCopy(TCopyRecord made, TFileProgressEvent onProgress, std::function<void()> onDone);
  ~TExitCopy();
  TExitCopy(const TExitCopy&) = delete;
  TExitCopy& operator=(const TExitCopy&) = delete;

  void Wait();
  bool Running() const { return !finished_; }
  // After the end: nothing of what was to go is left.
  bool Complete() const;

 private:
  void Execute();
  bool KeepsData() const;
  std::vector<std::filesystem::path> Targets() const;

  std::filesystem::path folder_;
  int setupMode_ = 0;
  TCopyRecord made_;
  bool fromRecord_ = false;
  TFileProgressEvent onProgress_;
  std::function<void()> onDone_;
  std::function<void()> before_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace arv
