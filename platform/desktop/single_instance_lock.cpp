/*
 * Lets one process at a time hold a given name, through an exclusive lock on a file in the runtime
 * folder. Acquire gives up any lock this object holds, checks the name, prepares the folders and
 * tries the lock. A lock held elsewhere is reported as AlreadyHeld, apart from real failures.
 */
#include "arv/platform/desktop/single_instance_lock.h"

#include "arv/platform/core/error_text.h"

namespace arv {

namespace {

// The name becomes part of a file name, so '/' and '.' are refused along with everything else
// outside letters, digits, '_' and '-'.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void TSingleInstanceLock::Release() { lock_.Release(); }

TSingleInstanceLock::Result TSingleInstanceLock::Acquire(const TSystemRoot& root, std::string_view name,
                                                       std::string* error) {
  Release();
  if (!ValidName(name)) {
    Fail(error, "invalid lock name");
    return Result::Failed;
  }
  if (!root.EnsureFolders(error)) return Result::Failed;
  const std::filesystem::path file = root.RuntimeFolder() / ("mutex-" + std::string(name) + ".lock");
  // The lock is close-on-exec: a program we start does not carry it along.
  switch (lock_.TryLock(file, TLockMode::Exclusive, 0600, error)) {
    case TFileLock::TTry::Acquired:
      return Result::Acquired;
    case TFileLock::TTry::Busy:
      return Result::AlreadyHeld;
    case TFileLock::TTry::Failed:
      break;
  }
  return Result::Failed;
}

}  // namespace arv
