/*
 * Pairs an atomic flag with an eventfd that is readable while the flag is cleared, so a thread can
 * wait in poll and still notice a stop. SleepFor polls the descriptor without reading it, so one
 * Clear wakes every sleeper.
 */
#include "arv/server/session/run_flag.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace arv {

TRunFlag::TRunFlag(bool set) : set_(set) {
  wakeFd_ = ::eventfd(set ? 0 : 1, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

TRunFlag::~TRunFlag() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TRunFlag::Set() {
  std::uint64_t value = 0;
  while (::read(wakeFd_, &value, sizeof value) > 0) {
  }
  set_.store(true, std::memory_order_release);
}

void TRunFlag::Clear() {
  // The flag goes first: a waiter woken by the write must find it false.
  set_.store(false, std::memory_order_release);
  const std::uint64_t one = 1;
  // Only the readability matters; a full counter is readable too.
  [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

bool TRunFlag::SleepFor(std::chrono::milliseconds time) const {
  if (!IsSet()) return false;
  const auto deadline = std::chrono::steady_clock::now() + time;
  for (;;) {
    // Rounded up so that a rest below 1 ms is slept, not spun through with a timeout of 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{wakeFd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0 || !IsSet()) break;
    if (r < 0 && errno != EINTR) break;
  }
  return IsSet();
}

}  // namespace arv
