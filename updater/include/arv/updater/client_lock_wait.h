// The wait for the old client's single-instance lock: tries to take it, and again after each Step,
// for about Limit in all; the time between the tries goes to a wait that keeps the window's events
// going.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "arv/platform/core/system_root.h"
#include "arv/platform/desktop/single_instance_lock.h"
#include "arv/updater/apply_update.h"

namespace arv {

class TSingleInstanceLockWait : public TClientLockWait {
 public:
  static constexpr std::chrono::milliseconds DefaultLimit{10000};
  static constexpr std::chrono::milliseconds Step{100};
  using TWait = std::function<void(std::chrono::milliseconds)>;

  TSingleInstanceLockWait(TSystemRoot root, std::string name, TWait wait,
                          std::chrono::milliseconds limit = DefaultLimit);
  bool Take() override;
  void Release() override { lock_.Release(); }

 private:
  TSystemRoot root_;
  std::string name_;
  TWait wait_;
  std::chrono::milliseconds limit_;
  TSingleInstanceLock lock_;
};

}  // namespace arv
