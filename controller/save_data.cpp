/*
 * Runs a list of folder copies as one all-or-nothing step: each source is copied into a staged
 * folder, and the targets are swapped only after the last copy has succeeded. RunCopyJob fixes the
 * order: it checks the pairs and the space first, so that a hopeless job is refused before the
 * caller's Prepare changes anything, then hands over to CopyAndCommit. The cancel flag stays with
 * the caller and is read between the steps as well as during the copy. TSaveData moves the same
 * sequence onto a thread.
 */
#include "arv/controller/save_data.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <system_error>

namespace arv {

namespace fs = std::filesystem;

namespace {

// Accepts a target that does not exist yet: weakly_canonical resolves links in the existing part
// and keeps the missing tail. If that fails, the path is only made absolute.
fs::path Normal(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) p = fs::absolute(path, ec);
  p = p.lexically_normal();
  // "a/b/" and "a/b" are one folder.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// Compares whole path components, not characters, so /data/ab is not inside /data/a. Equal paths
// count as inside.
bool Inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// With only /mnt/b present, /mnt/b/x/y gives /mnt/b. The root has no relative part, which ends the
// climb.
fs::path NearestExisting(const fs::path& path) {
  fs::path at = Normal(path);
  std::error_code ec;
  while (!fs::exists(at, ec) && at.has_relative_path()) at = at.parent_path();
  return at;
}

TCopyReport Report(TCopyOutcome outcome, TJobFault fault, std::string detail = {}) {
  TCopyReport report;
  report.outcome = outcome;
  report.fault = fault;
  report.detail = std::move(detail);
  return report;
}

TCopyReport Failed(TJobFault fault, std::string detail = {}) {
  return Report(TCopyOutcome::Failed, fault, std::move(detail));
}

// The free-space test per file system of the targets.
std::optional<TCopyReport> CheckSpace(const TCopyJob& job) {
  struct TNeed {
    fs::path where;
    std::uint64_t bytes = 0;
  };
  // Needs are added up per device, because targets on one file system share its room: copies of 3
  // GB and 4 GB would each pass alone with 5 GB free, but not together. KeepFree is added once per
  // device, not per pair.
  std::map<dev_t, TNeed> needs;
  for (const TCopyFromTo& pair : job.Pairs) {
    const fs::path where = NearestExisting(pair.CopyTo);
    struct stat st {};
    const dev_t device = ::stat(where.c_str(), &st) == 0 ? st.st_dev : 0;
    TNeed& need = needs[device];
    if (need.where.empty()) need.where = where;
    need.bytes += GetFolderSize(pair.CopyFrom);
  }
  const auto freeSpace = job.FreeSpace ? job.FreeSpace : [](const fs::path& p) { return CheckPathFreeSpace(p); };
  for (const auto& [device, need] : needs) {
    const std::uint64_t wanted = need.bytes + job.KeepFree;
    const std::int64_t free = freeSpace(need.where);
    // A negative value means unknown and refuses the job. It has to be tested before the cast,
    // which would turn -1 into a huge amount of free space.
    if (free < 0 || static_cast<std::uint64_t>(free) < wanted) {
      TCopyReport report = Failed(TJobFault::NoSpace, "too little space on " + need.where.string());
      report.needed = wanted;
      return report;
    }
  }
  return std::nullopt;
}

TCopyReport CopyAndCommit(const TCopyJob& job, const std::atomic<bool>& cancel, const TFileProgressEvent& progress) {
  TFolderReplacement replacement(job.Ops);
  for (const TCopyFromTo& pair : job.Pairs) {
    std::string error;
    const std::optional<fs::path> staged = replacement.Stage(Normal(pair.CopyTo), pair.CopyFrom, &error);
    if (!staged) return Failed(TJobFault::CopyFailed, error);
    // The user sees where the file is going, not the staged name it has on the way.
    const fs::path target = Normal(pair.CopyTo);
    const TFileProgressEvent shown = [&](const fs::path& file, std::uint64_t size) {
      if (progress) progress(target / file.lexically_relative(*staged), size);
    };
    const TCopyOutcome outcome = CopyTreeWithCancel(pair.CopyFrom, *staged, cancel, shown, job.Ops);
    if (outcome == TCopyOutcome::Cancelled) return Report(TCopyOutcome::Cancelled, TJobFault::None);
    if (outcome == TCopyOutcome::Failed) return Failed(TJobFault::CopyFailed, "copy of " + pair.CopyFrom.string() + " failed");
  }
  // A cancel confirmed while the last file was copied still wins: nothing is put in place.
  if (cancel.load()) return Report(TCopyOutcome::Cancelled, TJobFault::None);
  // Asked as late as possible, since a long copy leaves time for the state that Prepare saw to
  // change.
  if (job.BeforeCommit) {
    if (const TJobFault fault = job.BeforeCommit(); fault != TJobFault::None) return Failed(fault);
  }
  std::string error;
  if (!replacement.Commit(&error)) return Failed(TJobFault::CopyFailed, error);
  return Report(TCopyOutcome::Done, TJobFault::None);
}

}  // namespace

int TCopyReport::Result() const {
  switch (outcome) {
    case TCopyOutcome::Done:
      return 1;
    case TCopyOutcome::Cancelled:
      return -1;
    case TCopyOutcome::Failed:
      break;
  }
  return 0;
}

bool FoldersOverlap(const fs::path& a, const fs::path& b) {
  const fs::path na = Normal(a);
  const fs::path nb = Normal(b);
  return Inside(na, nb) || Inside(nb, na);
}

std::uint64_t PairsSize(const TArrCopyFromTo& pairs) {
  std::uint64_t total = 0;
  for (const TCopyFromTo& pair : pairs) total += GetFolderSize(pair.CopyFrom);
  return total;
}

TCopyReport RunCopyJob(const TCopyJob& job, const std::atomic<bool>& cancel, const TFileProgressEvent& progress,
                       const std::function<void(std::uint64_t)>& sized) {
  if (job.Pairs.empty()) return Failed(TJobFault::NothingChosen);
  for (const TCopyFromTo& pair : job.Pairs) {
    std::error_code ec;
    if (!fs::is_directory(pair.CopyFrom, ec)) return Failed(TJobFault::NoData, pair.CopyFrom.string() + " is no folder");
    if (pair.CopyTo.empty() || !pair.CopyTo.is_absolute())
      return Failed(TJobFault::BadFolder, "no absolute target for " + pair.CopyFrom.string());
    for (const TCopyFromTo& other : job.Pairs) {
      // A target is held against every source, its own included, and against the other targets.
      // The address test skips only the entry itself, so two entries with the same target are
      // still refused. Sources may overlap each other.
      if (FoldersOverlap(pair.CopyTo, other.CopyFrom) || (&other != &pair && FoldersOverlap(pair.CopyTo, other.CopyTo)))
        return Failed(TJobFault::BadFolder, pair.CopyTo.string() + " overlaps another folder of the job");
    }
  }
  if (sized) sized(PairsSize(job.Pairs));
  // Measuring large trees takes time; a cancel during it ends the job here, before Prepare, so
  // Finish is not due.
  if (cancel.load()) return Report(TCopyOutcome::Cancelled, TJobFault::None);
  if (std::optional<TCopyReport> shortage = CheckSpace(job)) return *shortage;

  if (job.Prepare) {
    if (const TJobFault fault = job.Prepare(); fault != TJobFault::None) {
      // Prepare may have done part of its work before it refused, so Finish runs here too.
      if (job.Finish) job.Finish();
      return Failed(fault);
    }
  }
  TCopyReport report = CopyAndCommit(job, cancel, progress);
  if (job.Finish) job.Finish();
  return report;
}

// The thread keeps only a reference to cancel, so the flag must outlive it. On Linux the nice
// value belongs to the single thread, so the rest of the program keeps its priority.
TSaveData::TSaveData(TCopyJob job, const std::atomic<bool>& cancel, TFileProgressEvent onProgress,
                     TTerminate onTerminate, std::function<void(std::uint64_t)> onSized)
    : thread_([job = std::move(job), &cancel, onProgress = std::move(onProgress),
               onTerminate = std::move(onTerminate), onSized = std::move(onSized)] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 1);
        const TCopyReport report = RunCopyJob(job, cancel, onProgress, onSized);
        if (onTerminate) onTerminate(report);
      }) {}

TSaveData::~TSaveData() { Join(); }

// May be called repeatedly, but not from onTerminate, which runs on the thread being joined.
void TSaveData::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace arv
