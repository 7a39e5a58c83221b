/*
 * Replaces folders by building the new content beside the target and then swapping names. Stage
 * makes an empty folder, the caller fills it, and Commit puts the staged folders in place in
 * order, undoing earlier swaps in reverse if one fails. Abandon, which the destructor also runs,
 * deletes what was not put in place. Copying and renaming go through a table of operations, so a
 * caller can pass its own.
 */
#include "arv/common/folder_copy.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <linux/fs.h>  // RENAME_EXCHANGE
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "arv/platform/core/error_text.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// A plain rename would replace an empty folder at the destination; with this flag an existing name
// is an error.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Both paths must exist. The kernel swaps them in one step, so the target name is at no moment
// missing.
bool ExchangePaths(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Looks at the name itself, so a dangling link counts as existing; the no-replace rename would
// fail on it.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

TFolderOps TFolderOps::Real() {
  TFolderOps ops;
  ops.CopyFile = CopyOneFile;
  ops.Rename = RenameNoReplace;
  ops.Exchange = ExchangePaths;
  return ops;
}

// The target must already exist and hold none of the source's subfolders, since mkdir fails on an
// existing name. After a cancel or a failure the part copied so far is left for the caller to
// remove.
TCopyOutcome CopyTreeWithCancel(const fs::path& source, const fs::path& target, const std::atomic<bool>& cancel,
                                const TFileProgressEvent& event, const TFolderOps& ops) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return TCopyOutcome::Failed;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // Checked between entries, so a file whose copy has begun is finished first.
    if (cancel.load()) return TCopyOutcome::Cancelled;
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return TCopyOutcome::Failed;
    if (S_ISDIR(st.st_mode)) {
      // Owner-only until its contents are in, so that a read-only source folder can still be filled.
      if (::mkdir(to.c_str(), 0700) != 0) return TCopyOutcome::Failed;
      const TCopyOutcome inner = CopyTreeWithCancel(from, to, cancel, event, ops);
      if (inner != TCopyOutcome::Done) return inner;
      if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return TCopyOutcome::Failed;
    } else if (S_ISREG(st.st_mode)) {
      // Reported before the copy, so the name is known while a large file is still being written.
      if (event) event(to, static_cast<std::uint64_t>(st.st_size));
      std::uint64_t size = 0;
      if (!ops.CopyFile(from, to, &size)) return TCopyOutcome::Failed;
    } else if (S_ISLNK(st.st_mode)) {
      fs::copy_symlink(from, to, ec);
      if (ec) return TCopyOutcome::Failed;
    }
    // FIFOs, sockets and devices are no data to keep.
  }
  // A failed increment turns the iterator into the end one, so the loop ends as if complete and ec
  // is the only sign of it.
  return ec ? TCopyOutcome::Failed : TCopyOutcome::Done;
}

// Adds up the sizes of regular files. Links are neither followed nor counted, and a folder that
// cannot be opened gives 0.
std::uint64_t GetFolderSize(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

// Removes a folder, file or link; a path that does not exist counts as removed.
bool RemoveFolderTree(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(folder.c_str()) == 0;
  // Listing a folder and deleting from it need the owner's read, write and search bits, which a
  // copied read-only folder lacks.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  bool ok = !ec;
  // The call stands before "&& ok", so the remaining entries are still tried after a failure and
  // the failure is kept.
  for (const fs::path& entry : entries) ok = RemoveFolderTree(entry) && ok;
  return ::rmdir(folder.c_str()) == 0 && ok;
}

TFolderReplacement::TFolderReplacement(TFolderOps ops) : ops_(std::move(ops)) {}

TFolderReplacement::~TFolderReplacement() { Abandon(); }

// Returns a new empty folder in the target's parent, where renames stay within one file system.
// Leftovers with the same prefix are removed first, so a target may have only one staged folder at
// a time: a second Stage for it would delete the first.
std::optional<fs::path> TFolderReplacement::Stage(const fs::path& target, const fs::path& permissionsOf,
                                                  std::string* error) {
  const fs::path parent = target.parent_path();
  const std::string prefix = "." + target.filename().string() + ".new-";
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) leftovers.push_back(it->path());
  }
  for (const fs::path& leftover : leftovers) RemoveFolderTree(leftover);

  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the X characters, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    Fail(error, "cannot create a folder beside " + target.string() + ": " + ErrnoText(errno));
    return std::nullopt;
  }
  entries_.push_back({target, pattern, permissionsOf});
  return fs::path(pattern);
}

bool TFolderReplacement::Undo(TEntry& entry) {
  // An exchange is its own inverse. Where no target existed, the folder is renamed back to its
  // staged name.
  const bool undone = entry.existed ? ops_.Exchange(entry.staged, entry.target) : ops_.Rename(entry.target, entry.staged);
  if (undone) entry.swapped = false;
  return undone;
}

bool TFolderReplacement::Commit(std::string* error) {
  if (committed_) return true;
  // Permissions are set before any swap, so a folder already has its final mode when it appears
  // under the target name.
  for (TEntry& entry : entries_) {
    struct stat st {};
    if (!entry.permissionsOf.empty() && ::stat(entry.permissionsOf.c_str(), &st) == 0)
      ::chmod(entry.staged.c_str(), st.st_mode & 07777);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    TEntry& entry = entries_[i];
    // Undo and the cleanup after a commit rely on this flag to know whether the staged name holds
    // a previous folder.
    entry.existed = Exists(entry.target);
    const bool swapped =
        entry.existed ? ops_.Exchange(entry.staged, entry.target) : ops_.Rename(entry.staged, entry.target);
    if (swapped) {
      entry.swapped = true;
      continue;
    }
    // Read before the undo steps, whose own system calls may overwrite errno.
    const std::string reason = ErrnoText(errno);
    std::string undoFault;
    // If entry 2 fails, entries 1 and 0 are undone in that order; if entry 0 fails, there is
    // nothing to undo.
    for (std::size_t j = i; j-- > 0;) {
      if (!Undo(entries_[j])) undoFault = "; " + entries_[j].target.string() + " could not be put back";
    }
    return Fail(error, "cannot put " + entry.target.string() + " in place: " + reason + undoFault);
  }
  committed_ = true;
  // The staged names now hold the replaced folders.
  for (const TEntry& entry : entries_) {
    if (entry.existed) RemoveFolderTree(entry.staged);
  }
  entries_.clear();
  return true;
}

void TFolderReplacement::Abandon() {
  for (const TEntry& entry : entries_) {
    // A swap whose undo failed leaves the previous folder under the staged name: it is kept.
    if (!entry.swapped) RemoveFolderTree(entry.staged);
  }
  entries_.clear();
}

// A source that is not a folder counts as success and leaves the target untouched. On a failed or
// cancelled copy the target keeps its old content, and the destructor of replacement removes the
// partial copy on return.
bool ReplaceFolderCopy(const fs::path& source, const fs::path& target, const TFolderCopier& copier,
                       const std::atomic<bool>& cancel, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return true;
  TFolderReplacement replacement;
  const std::optional<fs::path> fresh = replacement.Stage(target, source, error);
  if (!fresh) return false;
  if (!copier(source, *fresh, cancel)) {
    return Fail(error, cancel.load() ? "copy cancelled" : "copy of " + source.string() + " failed");
  }
  return replacement.Commit(error);
}

}  // namespace arv
