// A named lock held for the life of a process, standing in for a named mutex: a lock file in the
// runtime folder of the system root, held with TFileLock (arv/platform/core/locked_file.h). The
// kernel drops the lock when the process ends, so a crashed first instance never blocks the next
// start.
#pragma once

#include <string>
#include <string_view>

#include "arv/platform/core/locked_file.h"
#include "arv/platform/core/system_root.h"

namespace arv {

class TSingleInstanceLock {
 public:
  enum class Result { Acquired, AlreadyHeld, Failed };

  // Takes the lock named name (letters, digits, "_" and "-"). AlreadyHeld means another holder,
  // usually another process, has it; Failed sets *error.
  Result Acquire(const TSystemRoot& root, std::string_view name, std::string* error = nullptr);
  // Gives the lock up before the process ends (a restart does so before starting the new instance).
  void Release();
  bool Held() const { return lock_.Held(); }

 private:
  TFileLock lock_;
};

}  // namespace arv
