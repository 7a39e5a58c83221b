// The folders of the controller's backups and restores. A backup folder holds "database/", a copy of
// the tree's database folder data/arvona (whatever database name system.ini gives the server), and
// may hold "datafile/", a copy of oa/datafile, the uploaded files.
#pragma once

#include <filesystem>

#include "arv/controller/save_data.h"

namespace arv {

inline constexpr const char* BackupDatabaseName = "database";
inline constexpr const char* BackupFilesName = "datafile";

std::filesystem::path LiveDatabaseFolder(const std::filesystem::path& rootPath);  // data/arvona
std::filesystem::path LiveFilesFolder(const std::filesystem::path& rootPath);     // oa/datafile

// The live folders into backupFolder: the database, and with withFiles the uploaded files.
TArrCopyFromTo BackupPairs(const std::filesystem::path& rootPath, const std::filesystem::path& backupFolder,
                           bool withFiles);
// The other way round.
TArrCopyFromTo RestorePairs(const std::filesystem::path& rootPath, const std::filesystem::path& backupFolder,
                            bool withFiles);

// 0: no backup there (the folder missing, or neither subfolder); 1: "database/" without
// "datafile/"; 2: "datafile/", with or without "database/".
int CheckBackupDir(const std::filesystem::path& folder);
// What a restore needs whatever the kind: the database's copy.
bool HasDatabaseBackup(const std::filesystem::path& folder);

// The backup's copies must lie outside the live folders, and they outside the copies.
bool BackupFolderAllowed(const std::filesystem::path& rootPath, const std::filesystem::path& folder);

// Whether the installed tree's own database server runs (recognised by its pid file and command line).
bool TreeDatabaseRunning(const std::filesystem::path& rootPath);

// The folder text as a folder: created with its parents when missing; false when that fails, the
// text is empty or not absolute, or the text holds no folder. A trailing "/" is added.
bool EnsureBackupDir(std::filesystem::path& folder);

}  // namespace arv
