/*
 * Pairs each live folder of the installed tree with a fixed subfolder of the backup folder, and
 * turns the same pairs round for a restore. Building both directions from the same two path
 * functions and two names keeps them in step. The remaining checks look at the disk before a job
 * runs and answer with a plain value.
 */
#include "arv/controller/backup_folders.h"

#include <system_error>

#include "arv/webctl/web_stack.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a missing or unreadable path count as no folder instead of
// throwing.
bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

fs::path LiveDatabaseFolder(const fs::path& rootPath) { return rootPath / "data" / "arvona"; }

fs::path LiveFilesFolder(const fs::path& rootPath) { return rootPath / "oa" / "datafile"; }

TArrCopyFromTo BackupPairs(const fs::path& rootPath, const fs::path& backupFolder, bool withFiles) {
  TArrCopyFromTo pairs{{LiveDatabaseFolder(rootPath), backupFolder / BackupDatabaseName}};
  if (withFiles) pairs.push_back({LiveFilesFolder(rootPath), backupFolder / BackupFilesName});
  return pairs;
}

TArrCopyFromTo RestorePairs(const fs::path& rootPath, const fs::path& backupFolder, bool withFiles) {
  TArrCopyFromTo pairs{{backupFolder / BackupDatabaseName, LiveDatabaseFolder(rootPath)}};
  if (withFiles) pairs.push_back({backupFolder / BackupFilesName, LiveFilesFolder(rootPath)});
  return pairs;
}

int CheckBackupDir(const fs::path& folder) {
  if (folder.empty() || !IsFolder(folder)) return 0;
  if (IsFolder(folder / BackupFilesName)) return 2;
  return IsFolder(folder / BackupDatabaseName) ? 1 : 0;
}

bool HasDatabaseBackup(const fs::path& folder) { return !folder.empty() && IsFolder(folder / BackupDatabaseName); }

bool BackupFolderAllowed(const fs::path& rootPath, const fs::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return false;
  // Checks with the files included whatever the user chose, and each target against both sources,
  // so a database copy inside the live files folder is refused too.
  const TArrCopyFromTo pairs = BackupPairs(rootPath, folder, true);
  for (const TCopyFromTo& pair : pairs) {
    for (const TCopyFromTo& other : pairs) {
      if (FoldersOverlap(pair.CopyTo, other.CopyFrom)) return false;
    }
  }
  return true;
}

bool TreeDatabaseRunning(const fs::path& rootPath) {
  return !rootPath.empty() && TWebStack(TInstalledTree(rootPath)).RunningDatabase().has_value();
}

bool EnsureBackupDir(fs::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return false;
  std::error_code ec;
  if (!IsFolder(folder)) fs::create_directories(folder, ec);
  if (ec || !IsFolder(folder)) return false;
  // "/b/x" becomes "/b/x/"; a path already ending in "/" has no filename and stays as it is.
  if (folder.has_filename()) folder /= "";
  return true;
}

}  // namespace arv
