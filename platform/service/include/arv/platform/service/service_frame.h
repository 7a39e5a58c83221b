// The frame a service program runs in, one service per program.
//
// The program sets its handlers and calls Run from main. Run reports start pending, runs the start
// handler, reports running (or stopped with kServiceStartRefused when the handler fails), runs the
// execute handler until it returns, reports stop pending, runs the stop handler and reports
// stopped. A stop arrives as "stop\n" on the service's control socket (answered "ok\n") or as
// SIGTERM/SIGINT; the signal handlers only set a flag and wake the frame's control thread, which
// reports stop pending at once. The execute handler runs on the calling thread and is expected to
// return soon after StopRequested() turns true; without one the frame just waits for the stop.
//
// A service that allows it is paused with "pause\n" and continued with "continue\n": the frame
// reports the pending state, runs the pause or continue handler on its control thread and reports
// paused, or running again (the state stays as it was when the handler fails). A stop is taken in
// either state. A service that does not allow pausing answers both with "error\n".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arv/platform/service/service_control.h"

namespace arv {

class TServiceFrame {
 public:
  using StartHandler = std::function<bool()>;  // true when the service started
  using StopHandler = std::function<void()>;
  using ExecuteHandler = std::function<void(TServiceFrame&)>;
  using PauseHandler = std::function<bool()>;     // true when the service paused
  using ContinueHandler = std::function<bool()>;  // true when it runs again

  TServiceFrame() = default;
  ~TServiceFrame();
  TServiceFrame(const TServiceFrame&) = delete;
  TServiceFrame& operator=(const TServiceFrame&) = delete;

  void SetStartHandler(StartHandler handler) { start_ = std::move(handler); }
  void SetStopHandler(StopHandler handler) { stop_ = std::move(handler); }
  void SetExecuteHandler(ExecuteHandler handler) { execute_ = std::move(handler); }
  // Pausing is refused unless allowed; the handlers are optional, a missing one always succeeds.
  void SetAllowPause(bool allow) { allowPause_ = allow; }
  void SetPauseHandler(PauseHandler handler) { pause_ = std::move(handler); }
  void SetContinueHandler(ContinueHandler handler) { continue_ = std::move(handler); }
  // Reported with the pending states; how long the manager may expect the next step to take.
  void SetWaitHint(std::chrono::milliseconds hint) { waitHintMs_ = static_cast<std::uint32_t>(hint.count()); }

  // Returns the exit code for main: 0 after a normal stop, 1 when the start failed, 2 when the
  // program was not started by the service manager (it then runs no handler).
  int Run(int argc, char** argv);

  bool StopRequested() const { return stopRequested_.load(); }
  // True as soon as a stop is requested, false when the timeout passed first.
  bool WaitForStop(std::chrono::milliseconds timeout);

  const std::string& ServiceName() const { return name_; }
  // The program's arguments after the program name.
  const std::vector<std::string>& Arguments() const { return arguments_; }

 private:
  void Report(TServiceState state, std::uint32_t exitCode);
  void ReportLocked(TServiceState state, std::uint32_t exitCode);
  void TakeStop();
  // Pause (or continue); false when refused.
  bool TakePause(bool pause);
  bool OpenControl();
  void ControlLoop();
  void ServeClient(int fd);
  void CloseControl();

  StartHandler start_;
  StopHandler stop_;
  ExecuteHandler execute_;
  PauseHandler pause_;
  ContinueHandler continue_;
  bool allowPause_ = false;
  std::uint32_t waitHintMs_ = kDefaultWaitHintMs;

  std::filesystem::path dir_;
  std::string name_;
  std::string runId_;
  std::string token_;
  std::vector<std::string> arguments_;

  std::mutex mutex_;  // guards state_ and the status writes
  std::condition_variable stopCv_;
  TServiceState state_ = TServiceState::Stopped;
  std::atomic<bool> stopRequested_{false};

  int listenFd_ = -1;
  int quitPipe_[2] = {-1, -1};
  std::thread control_;
};

}  // namespace arv
