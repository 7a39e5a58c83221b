/*
 * Holds a whole-file flock through a descriptor that the lock object owns. The locking methods
 * first drop what is held, then open a descriptor and hand it to Take, which keeps it only when
 * the lock was acquired and closes it otherwise. A lock is therefore held exactly while fd_ is
 * zero or more, and a move hands it over by leaving -1 behind.
 */
#include "arv/platform/core/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "arv/platform/core/error_text.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

int OpenLockFile(const fs::path& lockFile, mode_t createMode) {
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, createMode);
  // flock also works on a read-only descriptor, so a lock file we may not write gets a second try
  // without O_RDWR and O_CREAT.
  if (fd < 0 && errno == EACCES) fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd;
}

}  // namespace

TFileLock::TFileLock(TFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TFileLock& TFileLock::operator=(TFileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TFileLock::~TFileLock() { Release(); }

void TFileLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  fd_ = -1;
}

TFileLock::TTry TFileLock::Take(int fd, const fs::path& file, TLockMode mode, bool wait, std::string* error) {
  if (fd < 0) {
    Fail(error, "cannot open lock file " + file.string() + ": " + ErrnoText(errno));
    return TTry::Failed;
  }
  const int operation = (mode == TLockMode::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    // Busy is an ordinary outcome of TryLock and leaves error untouched.
    if (err == EWOULDBLOCK && !wait) return TTry::Busy;
    Fail(error, "cannot lock " + file.string() + ": " + ErrnoText(err));
    return TTry::Failed;
  }
  fd_ = fd;
  return TTry::Acquired;
}

bool TFileLock::Lock(const fs::path& lockFile, TLockMode mode, mode_t createMode, std::string* error) {
  Release();
  return Take(OpenLockFile(lockFile, createMode), lockFile, mode, true, error) == TTry::Acquired;
}

TFileLock::TTry TFileLock::TryLock(const fs::path& lockFile, TLockMode mode, mode_t createMode, std::string* error) {
  Release();
  return Take(OpenLockFile(lockFile, createMode), lockFile, mode, false, error);
}

bool TFileLock::LockExisting(const fs::path& path, TLockMode mode, std::string* error) {
  Release();
  return Take(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path, mode, true, error) == TTry::Acquired;
}

fs::path LockFileFor(const fs::path& file) {
  fs::path lock = file;
  lock += ".lock";
  return lock;
}

}  // namespace arv
