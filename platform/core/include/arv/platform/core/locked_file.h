// The one lock on a file: an flock held for the life of the object (closing the descriptor drops
// it, and so does the end of the process). It stands in for a named mutex, serialises the
// read-modify-write of the INI layer, the key store and the service records, and keeps two runs of
// a tool on one tree apart.
//
// A lock file that is made here is opened close-on-exec and never through a link; one that exists
// already but belongs to another user is opened read-only, since flock needs no write access.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace arv {

enum class TLockMode { Shared, Exclusive };

class TFileLock {
 public:
  enum class TTry { Acquired, Busy, Failed };

  TFileLock() = default;
  TFileLock(TFileLock&& other) noexcept;
  TFileLock& operator=(TFileLock&& other) noexcept;
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock();

  // Waits for the lock on lockFile, which is made with createMode when missing; fails when its
  // folder does not exist. A lock held before is released first.
  bool Lock(const std::filesystem::path& lockFile, TLockMode mode, mode_t createMode, std::string* error = nullptr);
  // The same without waiting: Busy when another holder has the lock.
  TTry TryLock(const std::filesystem::path& lockFile, TLockMode mode, mode_t createMode, std::string* error = nullptr);
  // Waits for the lock on a file or folder that exists already; nothing is created. False (and no
  // lock held) when it cannot be opened.
  bool LockExisting(const std::filesystem::path& path, TLockMode mode, std::string* error = nullptr);

  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  TTry Take(int fd, const std::filesystem::path& file, TLockMode mode, bool wait, std::string* error);
  int fd_ = -1;
};

// "<file>.lock" beside the file.
std::filesystem::path LockFileFor(const std::filesystem::path& file);

}  // namespace arv
