#include "arv/platform/desktop/single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace arv {

namespace {

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

TSingleInstanceLock::TSingleInstanceLock(TSingleInstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TSingleInstanceLock& TSingleInstanceLock::operator=(TSingleInstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TSingleInstanceLock::~TSingleInstanceLock() { Release(); }

void TSingleInstanceLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

TSingleInstanceLock::Result TSingleInstanceLock::Acquire(const TSystemRoot& root, std::string_view name,
                                                       std::string* error) {
  Release();
  if (!ValidName(name)) {
    if (error) *error = "invalid lock name";
    return Result::Failed;
  }
  if (!root.EnsureFolders(error)) return Result::Failed;
  const std::filesystem::path file = root.RuntimeFolder() / ("mutex-" + std::string(name) + ".lock");
  // Close-on-exec: a program we start must not carry our lock along.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return Result::Failed;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Result::AlreadyHeld;
    if (error) *error = "cannot lock " + file.string() + ": " + std::strerror(err);
    return Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

}  // namespace arv
