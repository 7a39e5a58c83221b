// Waiting for what another thread or process does, with a time limit instead of a fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace arv::test {

// Polls the condition every step until it holds or the time is up; whether it held. A condition
// that starts processes wants a longer step, so that the polling does not load the machine.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds time = std::chrono::seconds(10),
                       std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace arv::test
