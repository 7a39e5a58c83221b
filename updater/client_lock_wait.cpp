/*
 * Takes a single-instance lock by trying, waiting one Step and trying again, until it is acquired,
 * the attempt fails outright or the tries run out.
 */
#include "arv/updater/client_lock_wait.h"

#include <cstdint>

namespace arv {

TSingleInstanceLockWait::TSingleInstanceLockWait(TSystemRoot root, std::string name, TWait wait,
                                                 std::chrono::milliseconds limit)
    : root_(std::move(root)), name_(std::move(name)), wait_(std::move(wait)), limit_(limit) {}

bool TSingleInstanceLockWait::Take() {
  // A limit of 10000 ms gives 100 here: 101 attempts with 100 waits between them.
  const auto tries = limit_ / Step;
  for (std::int64_t tried = 0;; ++tried) {
    switch (lock_.Acquire(root_, name_)) {
      case TSingleInstanceLock::Result::Acquired:
        return true;
      case TSingleInstanceLock::Result::Failed:
        return false;
      case TSingleInstanceLock::Result::AlreadyHeld:
        break;
    }
    if (tried >= tries) return false;
    wait_(Step);
  }
}

}  // namespace arv
