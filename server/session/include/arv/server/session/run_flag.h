// A run flag that threads test between steps and that also wakes them: clearing it makes an eventfd
// readable, which every session and the listener poll beside their socket, so a stop ends their
// waits at once instead of at the next poll time-out.
#pragma once

#include <atomic>
#include <chrono>

namespace arv {

class TRunFlag {
 public:
  explicit TRunFlag(bool set = true);  // throws std::system_error when no eventfd can be made
  ~TRunFlag();
  TRunFlag(const TRunFlag&) = delete;
  TRunFlag& operator=(const TRunFlag&) = delete;

  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  void Set();
  void Clear();
  // Readable while the flag is clear.
  int WakeFd() const { return wakeFd_; }
  // Waits for the time or until the flag is cleared; gives IsSet() afterwards.
  bool SleepFor(std::chrono::milliseconds time) const;

 private:
  std::atomic<bool> set_;
  int wakeFd_ = -1;
};

}  // namespace arv
