/*
 * Copies the install media into a tree on a worker thread, and deletes an installation again on
 * another. TCopyFiles walks the source recursively, passes Gate before each entry so that it can
 * be paused or stopped, and records the files and topmost folders it created. TExitCopy either
 * takes back such a record or clears a whole tree, sparing the data parts in the keep-data mode. A
 * mutex guards the pause and stop flags and the record, which other threads may use while the copy
 * runs. Deletion errors are not collected; Complete looks at the disk instead.
 */
#include "arv/installer/copy_files.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "arv/installer/setup_state.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// Paths relative to the tree, each naming a folder or a single file. Both the deletion and the
// check in Complete work from this list.
constexpr std::array<std::string_view, 4> kDataParts = {"data", "backupdata", "oa/datafile", "oa/config/system.ini"};
constexpr std::array<std::string_view, 10> kProgramFolders = {"Apache", "oa",  "mysql", "PHP",  "myODBC",
                                                              "BDE",    "config", "bin", "serv", "odbc4nt"};
constexpr std::string_view kUninstaller = "ArvUninstall";

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as present.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::span<const std::string_view> InstalledDataParts() { return kDataParts; }
std::span<const std::string_view> InstalledProgramFolders() { return kProgramFolders; }

namespace {

// Whether a begins with every part of b.
bool StartsWith(const fs::path& a, const fs::path& b) {
  // Compares whole path components, not characters: oa/datafile/x begins with oa/datafile, but
  // oa/datafile2 does not.
  auto [end, ignored] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end();
}

// Whether a data part lies inside the path (relative to the tree), so that the folder stays.
bool LeadsToData(const fs::path& relative) {
  // True for oa and oa/config, which are the way to oa/datafile and oa/config/system.ini. A data
  // part itself gives false; callers test for that first with IsInstalledData.
  const fs::path path = relative.lexically_normal();
  for (std::string_view part : kDataParts)
    if (fs::path(part) != path && StartsWith(fs::path(part), path)) return true;
  return false;
}

// One entry that is no folder (a link to one included), with the event first for a file.
void DeleteEntry(const fs::path& path, fs::file_status status, const TFileProgressEvent& event) {
  std::error_code ec;
  // The size has to be read before the removal.
  if (event && fs::is_regular_file(status)) event(path, fs::file_size(path, ec));
  fs::remove(path, ec);
}

// Deletes what lies in the folder but the data and the folders on the way to it.
void DeleteAllButData(const fs::path& folder, const fs::path& relative, const TFileProgressEvent& event) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // The listing is completed before anything is deleted, since changing a folder while iterating
  // over it may skip or repeat entries.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  for (const fs::directory_entry& entry : entries) {
    // Traced for oa: oa/datafile is skipped as data, oa/config is entered because system.ini lies
    // in it, and any other folder in oa goes whole. A link to a folder is no directory here, so
    // the link is removed and its target left alone.
    const fs::path rel = relative / entry.path().filename();
    if (IsInstalledData(rel)) continue;
    const fs::file_status status = entry.symlink_status(ec);
    if (!fs::is_directory(status)) DeleteEntry(entry.path(), status, event);
    else if (LeadsToData(rel)) DeleteAllButData(entry.path(), rel, event);
    else DeleteTreeWithProgress(entry.path(), event);
  }
}

// Whether anything but the data is left at the path.
bool HoldsMoreThanData(const fs::path& path, const fs::path& relative) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (IsInstalledData(relative) || !fs::exists(status)) return false;
  // A folder on the way to data may remain, even empty, as long as nothing but data is below it.
  // Anything else that still exists counts as left over.
  if (!fs::is_directory(status) || !LeadsToData(relative)) return true;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (HoldsMoreThanData(it->path(), relative / it->path().filename())) return true;
  return false;
}

}  // namespace

bool IsInstalledData(const fs::path& relative) {
  const fs::path path = relative.lexically_normal();
  for (std::string_view part : kDataParts)
    if (StartsWith(path, fs::path(part))) return true;
  return false;
}

// ---- TCopyFiles ----

TCopyFiles::TCopyFiles(TCopyJob job, TFileProgressEvent onProgress, std::function<void()> onDone)
    : job_(std::move(job)), onProgress_(std::move(onProgress)), onDone_(std::move(onDone)) {
  // Started in the body, when the members Execute reads have been set from the arguments.
  thread_ = std::thread([this] { Execute(); });
}

TCopyFiles::~TCopyFiles() {
  // Stop also wakes a paused worker; without it, Wait would block for good on a paused copy.
  Stop();
  Wait();
}

void TCopyFiles::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void TCopyFiles::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

void TCopyFiles::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  changed_.notify_all();
}

void TCopyFiles::Wait() {
  // A callback running on the worker may call this, and it then returns at once, because a thread
  // cannot join itself. For the same reason the object must not be destroyed from its own
  // callbacks: the thread would still be joinable, which terminates the program.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

TCopyRecord TCopyFiles::Made() const {
  // Returns a copy taken under the lock. While the worker runs, it may lack what is created later,
  // so take the record after Wait when it is to be undone.
  std::lock_guard lock(mutex_);
  return made_;
}

bool TCopyFiles::Gate() {
  std::unique_lock lock(mutex_);
  // A stop request overrides a pause. It takes effect between entries, so a file being copied is
  // finished first. stopped_ is set only when the worker meets the request here, so a Stop that
  // comes after the last Gate does not mark the copy as stopped.
  changed_.wait(lock, [this] { return !paused_ || stopRequested_; });
  if (stopRequested_) stopped_ = true;
  return !stopRequested_;
}

void TCopyFiles::Failed(std::string what) {
  std::lock_guard lock(mutex_);
  // Copying goes on after a failure. The count grows with each one, but the text of the first is
  // kept.
  if (failures_++ == 0) firstFailure_ = std::move(what);
}

void TCopyFiles::Execute() {
  std::error_code ec;
  if (fs::is_directory(job_.Source, ec)) {
    // The topmost folder of Dest that is missing is the copy's, whole.
    fs::path top;
    // Must run before create_directories, after which nothing would be missing. With Dest /opt/a/b
    // and only /opt present, top ends as /opt/a, and removing that one folder undoes both. The
    // break ends the climb at a root, which is its own parent.
    for (fs::path p = job_.Dest; !p.empty() && !Exists(p); p = p.parent_path()) {
      top = p;
      if (p == p.parent_path()) break;
    }
    fs::create_directories(job_.Dest, ec);
    if (ec) {
      Failed("cannot create " + job_.Dest.string() + ": " + ec.message());
    } else {
      if (!top.empty()) {
        std::lock_guard lock(mutex_);
        made_.folders.push_back(top);
      }
      CopyFolder(job_.Source, job_.Dest, {}, !top.empty());
    }
  } else {
    Failed("no install media at " + job_.Source.string());
  }
  // Gate and Failed change these two on this same thread, so they are read here without the lock.
  // A partial or failed copy neither moves the uninstaller nor runs AfterCopy.
  if (!stopped_ && failures_ == 0) MoveUninstaller();
  if (!stopped_ && failures_ == 0 && job_.AfterCopy && Gate()) {
    std::string why;
    if (!job_.AfterCopy(&why)) Failed(why);
  }
  if (onDone_) onDone_();
}

void TCopyFiles::CopyFolder(const fs::path& from, const fs::path& to, const fs::path& relative, bool inMadeFolder) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  // A listing that breaks off gives up the folder before any of its entries is copied.
  if (ec) return Failed("cannot list " + from.string() + ": " + ec.message());
  for (const fs::directory_entry& entry : entries) {
    if (!Gate()) return;
    const fs::path name = entry.path().filename();
    const fs::path rel = relative / name;
    // A kept folder is skipped with everything below it, as the recursion is not reached.
    if (job_.Keep && job_.Keep(rel)) continue;
    const fs::path target = to / name;
    const fs::file_status status = entry.symlink_status(ec);
    if (fs::is_directory(status)) {
      const fs::file_status there = fs::symlink_status(target, ec);
      bool made = false;
      if (!fs::exists(there)) {
        fs::create_directory(target, ec);
        if (ec) {
          Failed("cannot create " + target.string() + ": " + ec.message());
          continue;
        }
        made = true;
        fs::permissions(target, fs::status(entry.path(), ec).permissions(), ec);
        // Inside a folder the copy made itself, nothing is recorded, since undoing removes that
        // folder whole. The flag passed down below covers the contents of this new folder too.
        if (!inMadeFolder) {
          std::lock_guard lock(mutex_);
          made_.folders.push_back(target);
        }
      } else if (!fs::is_directory(there)) {
        // Never copied through a link or over a file in a folder's place.
        Failed(target.string() + " is no folder");
        continue;
      }
      CopyFolder(entry.path(), target, rel, inMadeFolder || made);
    } else if (fs::is_regular_file(status) || fs::is_symlink(status)) {
      CopyEntry(entry.path(), target, inMadeFolder, fs::is_symlink(status));
    }
  }
}

void TCopyFiles::CopyEntry(const fs::path& from, const fs::path& to, bool inMadeFolder, bool link) {
  std::error_code ec;
  // Asked before the copy, because afterwards the target exists in any case. A file that was
  // already there is overwritten but not recorded, so undoing the copy does not delete it.
  const bool existed = Exists(to);
  if (link) {
    if (existed) return;  // a link of the media is made once, never over what is there
    fs::copy_symlink(from, to, ec);
    if (ec) return Failed("cannot copy " + from.string() + ": " + ec.message());
  } else {
    std::uint64_t size = 0;
    if (!CopyOneFile(from, to, &size)) return Failed("cannot copy " + from.string() + " to " + to.string());
    copiedBytes_ += size;
    if (!inMadeFolder && !existed) {
      std::lock_guard lock(mutex_);
      made_.files.push_back(to);
    }
    // Called without the lock held, so the callback may itself call Pause, Stop or Made.
    if (onProgress_) onProgress_(to, size);
    return;
  }
  if (!inMadeFolder) {
    std::lock_guard lock(mutex_);
    made_.files.push_back(to);
  }
}

void TCopyFiles::MoveUninstaller() {
  if (job_.WindowsFolder.empty()) return;
  const fs::path from = job_.Dest / "bin" / kUninstaller;
  if (!Exists(from)) return;
  const fs::path to = job_.WindowsFolder / kUninstaller;
  std::error_code ec;
  fs::create_directories(job_.WindowsFolder, ec);
  const bool existed = Exists(to);
  std::uint64_t size = 0;
  // The original in bin goes only after the copy has succeeded. Its path may stay in the record,
  // which does no harm, as TExitCopy skips targets that do not exist.
  if (!CopyOneFile(from, to, &size)) return Failed("cannot copy " + from.string() + " to " + to.string());
  {
    std::lock_guard lock(mutex_);
    if (!existed) made_.files.push_back(to);
  }
  fs::remove(from, ec);
}

// ---- TExitCopy ----

TExitCopy::TExitCopy(fs::path folder, int setupMode, TFileProgressEvent onProgress, std::function<void()> onDone,
                     std::function<void()> before)
    : folder_(std::move(folder)),
      setupMode_(setupMode),
      onProgress_(std::move(onProgress)),
      onDone_(std::move(onDone)),
      before_(std::move(before)) {
  thread_ = std::thread([this] { Execute(); });
}

TExitCopy::TExitCopy(TCopyRecord made, TFileProgressEvent onProgress, std::function<void()> onDone)
    : made_(std::move(made)), fromRecord_(true), onProgress_(std::move(onProgress)), onDone_(std::move(onDone)) {
  thread_ = std::thread([this] { Execute(); });
}

TExitCopy::~TExitCopy() { Wait(); }

void TExitCopy::Wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Undoing a record ignores the setup mode, since a record lists just what the copy created.
bool TExitCopy::KeepsData() const { return !fromRecord_ && setupMode_ == SetupModeKeepData; }

std::vector<fs::path> TExitCopy::Targets() const {
  std::vector<fs::path> targets;
  if (fromRecord_) {
    targets = made_.files;
    // Folders made later lie inside or beside earlier ones: the latest first.
    targets.insert(targets.end(), made_.folders.rbegin(), made_.folders.rend());
  } else if (KeepsData()) {
    // data and backupdata are not program folders and so are not targets at all. Of the folders
    // listed, only oa holds data parts.
    for (std::string_view folder : kProgramFolders) targets.push_back(folder_ / folder);
  } else {
    targets.push_back(folder_);
  }
  return targets;
}

void TExitCopy::Execute() {
  if (before_) before_();
  for (const fs::path& target : Targets()) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    // folder_ is not set when working from a record; the value is then unused, because KeepsData
    // is tested first.
    const fs::path relative = target.lexically_relative(folder_);
    if (!fs::exists(status)) continue;
    if (!fs::is_directory(status)) DeleteEntry(target, status, onProgress_);
    else if (KeepsData() && LeadsToData(relative)) DeleteAllButData(target, relative, onProgress_);
    else DeleteTreeWithProgress(target, onProgress_);
  }
  // Set before the callback, so that onDone_ already finds the deletion finished.
  finished_ = true;
  if (onDone_) onDone_();
}

bool TExitCopy::Complete() const {
  // Judges by what is on disk at the time of the call, so it gives a final answer only once
  // Execute is through.
  for (const fs::path& target : Targets())
    if (KeepsData() ? HoldsMoreThanData(target, target.lexically_relative(folder_)) : Exists(target)) return false;
  return true;
}

}  // namespace arv
