#include "arv/platform/core/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace arv::filedetail {

namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, const std::string& what, const fs::path& file, int err) {
  if (error) *error = what + " " + file.string() + ": " + std::strerror(err);
}

int LockWithRetry(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

bool WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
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

bool TFileLock::LockExclusive(const fs::path& lockFile, mode_t mode, std::string* error) {
  Release();
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0 && errno == EACCES)  // another user's lock file: flock needs no write access
    fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    SetError(error, "cannot open lock file", lockFile, errno);
    return false;
  }
  if (LockWithRetry(fd, LOCK_EX) != 0) {
    SetError(error, "cannot lock", lockFile, errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void TFileLock::LockSharedIfExists(const fs::path& lockFile) {
  Release();
  int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  if (LockWithRetry(fd, LOCK_SH) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

fs::path LockFileFor(const fs::path& file) {
  fs::path lock = file;
  lock += ".lock";
  return lock;
}

TReadStatus ReadWholeFile(const fs::path& file, std::string& content, std::string* error) {
  content.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return TReadStatus::Missing;
    SetError(error, "cannot open", file, errno);
    return TReadStatus::Failed;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, "cannot read", file, errno);
      ::close(fd);
      content.clear();
      return TReadStatus::Failed;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return TReadStatus::Ok;
}

mode_t ModeFor(const fs::path& file, mode_t modeIfNew) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return st.st_mode & 07777;
  return modeIfNew & 07777;
}

bool ReplaceFile(const fs::path& file, const std::string& content, mode_t modeIfNew, std::string* error) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";

  struct stat original {};
  bool exists = ::stat(file.c_str(), &original) == 0;
  mode_t mode = exists ? (original.st_mode & 07777) : (modeIfNew & 07777);

  std::string pattern = (folder / ("." + file.filename().string() + ".tmp.XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, unique name, mode 0600
  if (fd < 0) {
    SetError(error, "cannot create a temporary file in", folder, errno);
    return false;
  }
  const fs::path temp(name.data());
  auto fail = [&](const char* what, const fs::path& subject) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    SetError(error, what, subject, err);
    return false;
  };

  if (exists && ::geteuid() == 0 && (original.st_uid != 0 || original.st_gid != 0) &&
      ::fchown(fd, original.st_uid, original.st_gid) != 0)
    return fail("cannot set the owner of", temp);
  if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of", temp);
  if (!WriteAll(fd, content)) return fail("cannot write", temp);
  if (::fsync(fd) != 0) return fail("cannot sync", temp);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot replace", file);
  ::close(fd);

  // Make the rename itself durable.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace arv::filedetail
