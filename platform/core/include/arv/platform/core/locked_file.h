// Locked, atomic file replacement shared by the INI layer and the key store (private to the
// platform library).
//
// Writers hold an exclusive flock on a sibling lock file while they re-read, change and replace the
// file; the replacement is a temp file in the same folder that is renamed over the original, so a
// reader sees either the old or the new content, never a mix. Readers take a shared lock only when
// the lock file exists: they never create files and need no write rights.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace arv::filedetail {

class TFileLock {
 public:
  TFileLock() = default;
  TFileLock(TFileLock&& other) noexcept;
  TFileLock& operator=(TFileLock&& other) noexcept;
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock();

  // Creates the lock file with mode when missing; fails when its folder does not exist.
  bool LockExclusive(const std::filesystem::path& lockFile, mode_t mode, std::string* error);
  // Shared lock when the lock file exists and can be opened; otherwise no lock is held.
  void LockSharedIfExists(const std::filesystem::path& lockFile);

 private:
  void Release();
  int fd_ = -1;
};

// "<file>.lock" beside the file.
std::filesystem::path LockFileFor(const std::filesystem::path& file);

enum class TReadStatus { Ok, Missing, Failed };
TReadStatus ReadWholeFile(const std::filesystem::path& file, std::string& content, std::string* error);

// The file's permission bits when it exists, else modeIfNew. Goes to ReplaceFile and the lock file.
mode_t ModeFor(const std::filesystem::path& file, mode_t modeIfNew);

// Writes content to a unique temp file beside file (created exclusively), syncs it and renames it
// over file. An existing file keeps its permission bits (and, for root, its owner); a new file gets
// modeIfNew. The folder must exist.
bool ReplaceFile(const std::filesystem::path& file, const std::string& content, mode_t modeIfNew,
                 std::string* error);

}  // namespace arv::filedetail
