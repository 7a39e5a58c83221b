// The server's copy of the database folder: made in a fresh sibling of the copy folder and swapped
// in only when every entry was copied, so a failed or cancelled copy leaves the previous copy (and
// savetime) as they were.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "arv/common/folder_copy.h"
#include "arv/server/service/server_config.h"

namespace arv {

// Copies the tree under source into target (which exists and is empty). False as soon as an entry
// cannot be copied or cancel is set.
bool CopyFolderTree(const std::filesystem::path& source, const std::filesystem::path& target,
                    const std::atomic<bool>& cancel);

// Runs the copy while the database takes no writes, so that its files are copied as one state;
// false (the copy not run, or failed) when that cannot be had.
using TWriteHold = std::function<bool(const std::function<bool()>& copy)>;

// savetime := now in section serves of system.ini; nothing happens when the file is missing.
void StampSaveTime(const std::filesystem::path& systemIni, std::chrono::system_clock::time_point now);

// One copy on a thread of its own at the lowest priority, under the write hold; savetime is
// stamped when it succeeded.
class TSaveData {
 public:
  TSaveData(std::filesystem::path source, std::filesystem::path target, std::filesystem::path systemIni, TClock now,
            TFolderCopier copier = CopyFolderTree, TWriteHold hold = {});
  ~TSaveData();  // Cancel() and Wait()
  TSaveData(const TSaveData&) = delete;
  TSaveData& operator=(const TSaveData&) = delete;

  void Start();
  // The copy stops at its next entry and counts as failed.
  void Cancel() { cancel_.store(true); }
  void Wait();
  // After Wait: whether the copy was swapped in and savetime stamped.
  bool Succeeded() const { return succeeded_.load(); }

 private:
  void Execute();

  std::filesystem::path source_;
  std::filesystem::path target_;
  std::filesystem::path systemIni_;
  TClock now_;
  TFolderCopier copier_;
  TWriteHold hold_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> succeeded_{false};
  std::thread thread_;
};

}  // namespace arv
