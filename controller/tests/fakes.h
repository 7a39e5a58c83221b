// Fakes of the controller's seams: the service, the runners and the timers.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arv/common/service_manager.h"
#include "arv/controller/ctrl_logic.h"

namespace arv::test {

// A service whose start and stop succeed unless told otherwise; records the calls.
class TFakeService : public TServiceOps {
 public:
  std::optional<std::uint32_t> Query() override {
    calls.push_back("query");
    if (queryFails) return std::nullopt;
    return state;
  }
  bool Start() override {
    calls.push_back("start");
    if (refuseStart) return false;
    state = SERVICE_RUNNING;
    return true;
  }
  bool Stop() override {
    calls.push_back("stop");
    if (refuseStop) return false;
    state = SERVICE_STOPPED;
    return true;
  }
  void Abandon() override { abandoned = true; }
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  std::uint32_t state = SERVICE_STOPPED;
  bool refuseStart = false;
  bool refuseStop = false;
  bool queryFails = false;
  bool abandoned = false;
  std::vector<std::string> calls;
};

// Holds the jobs until the test lets them run, so that it can look at the window in between.
class TManualRunner : public TBackgroundRunner {
 public:
  void Run(std::function<void()> work, std::function<void()> done) override {
    jobs.push_back({std::move(work), std::move(done)});
  }
  bool RunNext() {
    if (jobs.empty()) return false;
    auto job = std::move(jobs.front());
    jobs.pop_front();
    job.first();
    job.second();
    return true;
  }
  void RunAll() {
    while (RunNext()) {
    }
  }
  std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs;
};

class TFakeTimer : public TCtrlTimer {
 public:
  bool IsEnabled() const override { return on; }
  void SetEnabled(bool value) override { on = value; }
  bool on = false;
};

}  // namespace arv::test
