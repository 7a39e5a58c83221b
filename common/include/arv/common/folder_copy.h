// Whole-folder copies that replace what they copy over only when they are complete: the copy is made
// in a fresh sibling of its target and swapped in by rename, so a failed or cancelled copy leaves the
// previous folder as it was and no file of an older copy survives in the new one. The server's copy
// of its database folder, and the controller's backups and restores, are made this way.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arv/common/file_helpers.h"

namespace arv {

enum class TCopyOutcome { Done, Failed, Cancelled };

// The file-system calls of the copies and swaps; tests replace one of them to make it fail.
struct TFolderOps {
  // Copies one regular file to a path where nothing is yet; *size gets its bytes.
  std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t* size)>
      CopyFile;
  // Renames from to a path where nothing is yet.
  std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> Rename;
  // Exchanges two existing paths in one step.
  std::function<bool(const std::filesystem::path& a, const std::filesystem::path& b)> Exchange;

  static TFolderOps Real();
};

// Copies the tree under source into target, an existing empty folder. Ends at the first entry that
// cannot be copied (Failed), or before the next entry once cancel is set (Cancelled); a file is never
// cut in the middle. The event gets each file's target path and size before the file is copied.
// Links are copied as links; FIFOs, sockets and devices are skipped. Folders get their source's
// permission bits once their contents are in.
TCopyOutcome CopyTreeWithCancel(const std::filesystem::path& source, const std::filesystem::path& target,
                                const std::atomic<bool>& cancel, const TFileProgressEvent& event = {},
                                const TFolderOps& ops = TFolderOps::Real());

// The bytes of every regular file in the folder and below it (links not followed); 0 for a folder
// that does not exist or cannot be listed.
std::uint64_t GetFolderSize(const std::filesystem::path& folder);

// Deletes the folder with everything in it (a link is removed, never followed), giving read-only
// folders of ours their owner's write bit so that their contents can go. True when nothing is left.
bool RemoveFolderTree(const std::filesystem::path& folder);

// Several folders replaced together: each target gets a fresh sibling ".<name>.new-XXXXXX" to be
// filled, and only Commit puts them in place, all of them or none.
class TFolderReplacement {
 public:
  explicit TFolderReplacement(TFolderOps ops = TFolderOps::Real());
  // Abandons what was not committed.
  ~TFolderReplacement();
  TFolderReplacement(const TFolderReplacement&) = delete;
  TFolderReplacement& operator=(const TFolderReplacement&) = delete;

  // The empty sibling to fill for target (its missing parents are made); leftovers of earlier
  // attempts beside target are removed first. At the commit it gets the permission bits of permissionsOf (when that exists).
  std::optional<std::filesystem::path> Stage(const std::filesystem::path& target,
                                             const std::filesystem::path& permissionsOf, std::string* error = nullptr);
  // Puts every staged folder in place of its target (a target that does not exist yet is made by the
  // rename) and deletes the replaced ones. When one swap fails, those made are undone: false, and
  // every target is as it was.
  bool Commit(std::string* error = nullptr);
  // Deletes the staged folders that were not committed.
  void Abandon();

 private:
  struct TEntry {
    std::filesystem::path target;
    std::filesystem::path staged;
    std::filesystem::path permissionsOf;
    bool existed = false;
    bool swapped = false;
  };
  bool Undo(TEntry& entry);

  TFolderOps ops_;
  std::vector<TEntry> entries_;
  bool committed_ = false;
};

// Copies source into target by one of the walks above; false when it did not copy everything.
using TFolderCopier = std::function<bool(const std::filesystem::path& source, const std::filesystem::path& target,
                                         const std::atomic<bool>& cancel)>;

// Replaces target by a complete copy of source. A source that is no folder: true, nothing copied and
// target left alone.
bool ReplaceFolderCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                       const TFolderCopier& copier, const std::atomic<bool>& cancel, std::string* error = nullptr);

}  // namespace arv
