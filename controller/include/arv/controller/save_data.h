// The copy jobs of the controller's backups and restores: pairs of folders, each target replaced by
// a complete copy of its source or not at all (TFolderReplacement), with a free-space test first and
// the caller's checks around the copy; and TSaveData, the thread that runs one job.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arv/common/folder_copy.h"

namespace arv {

struct TCopyFromTo {
  std::filesystem::path CopyFrom;
  std::filesystem::path CopyTo;
};
using TArrCopyFromTo = std::vector<TCopyFromTo>;

// Why a job did not copy.
enum class TJobFault {
  None,
  NothingChosen,      // no pairs
  BadFolder,          // a target and a source lie inside one another
  NoData,             // a source folder does not exist
  NoSpace,            // a target's file system has too little room
  ServiceNotStopped,  // the server service runs (or would not stop)
  DatabaseRunning,    // the installed tree's database runs
  CopyFailed,         // an entry could not be copied, or the copies could not be put in place
};

struct TCopyReport {
  TCopyOutcome outcome = TCopyOutcome::Failed;
  TJobFault fault = TJobFault::None;
  std::uint64_t needed = 0;  // NoSpace: the bytes the job needs on that file system
  std::string detail;        // what failed, for the log

  // The copy dialog's result: 1 done, 0 failed, -1 cancelled.
  int Result() const;
};

// A check the job makes at one of its steps; None lets it go on.
using TJobCheck = std::function<TJobFault()>;

struct TCopyJob {
  TArrCopyFromTo Pairs;
  // Bytes that must stay free on each target file system besides the copy.
  std::uint64_t KeepFree = 0;
  // After the space test, before anything is copied (a backup stops the service here).
  TJobCheck Prepare;
  // After the copies, before any of them is put in place.
  TJobCheck BeforeCommit;
  // Last, whatever happened, once Prepare has run (a backup starts the service again).
  std::function<void()> Finish;
  TFolderOps Ops = TFolderOps::Real();
  // Free bytes for a folder that may not exist yet; -1 when unknown.
  std::function<std::int64_t(const std::filesystem::path&)> FreeSpace;
};

// True when a and b are the same folder or one lies inside the other.
bool FoldersOverlap(const std::filesystem::path& a, const std::filesystem::path& b);

// The sum of the sources' sizes.
std::uint64_t PairsSize(const TArrCopyFromTo& pairs);

// Runs a job on the calling thread: the pairs' checks, the sizes (sized gets the total), the space
// test, Prepare, every copy into its fresh sibling, BeforeCommit and the swap. A cancel seen before
// the swap leaves every target as it was.
TCopyReport RunCopyJob(const TCopyJob& job, const std::atomic<bool>& cancel, const TFileProgressEvent& progress = {},
                       const std::function<void(std::uint64_t)>& sized = {});

// One job on a thread of its own, one step below normal priority. onTerminate runs on that thread,
// last; the owner joins the thread (the destructor does, after setting nothing: cancel is the
// starter's flag).
class TSaveData {
 public:
  using TTerminate = std::function<void(const TCopyReport&)>;
  TSaveData(TCopyJob job, const std::atomic<bool>& cancel, TFileProgressEvent onProgress, TTerminate onTerminate,
            std::function<void(std::uint64_t)> onSized = {});
  ~TSaveData();
  TSaveData(const TSaveData&) = delete;
  TSaveData& operator=(const TSaveData&) = delete;

  void Join();

 private:
  std::thread thread_;
};

}  // namespace arv
