// A small service for the service manager's tests.
// Usage: service_helper <mark folder> <mode>
//   ok           the start succeeds
//   fail         the start fails
//   failfile     the start fails when <mark folder>/refuse exists
//   slowstart    the start waits until <mark folder>/go exists
//   ignorestop   the execute handler ignores stops until <mark folder>/release exists
//   pausable     pause and continue allowed; the handlers write .../paused and .../continued
//   pausefails   pause allowed, but its handler fails
// The start handler writes <mark folder>/started ("pid env"), the stop handler .../stopped.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "arv/platform/service/service_frame.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  arv::TServiceFrame frame;
  fs::path marks = argc > 1 ? argv[1] : "/nonexistent";
  std::string mode = argc > 2 ? argv[2] : "ok";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };

  frame.SetStartHandler([&] {
    const char* env = std::getenv("ARVONA_SERVICE_DIR");
    std::ofstream(marks / "started") << ::getpid() << " " << (env ? "env" : "noenv") << "\n";
    if (mode == "fail") return false;
    if (mode == "failfile" && fs::exists(marks / "refuse")) return false;
    if (mode == "slowstart") {
      while (!fs::exists(marks / "go")) pause();
    }
    return true;
  });
  if (mode == "ignorestop") {
    frame.SetExecuteHandler([&](arv::TServiceFrame&) {
      while (!fs::exists(marks / "release")) pause();
    });
  }
  if (mode == "pausable" || mode == "pausefails") {
    frame.SetAllowPause(true);
    frame.SetPauseHandler([&] {
      std::ofstream(marks / "paused") << "paused\n";
      return mode == "pausable";
    });
    frame.SetContinueHandler([&] {
      std::ofstream(marks / "continued") << "continued\n";
      return true;
    });
  }
  frame.SetStopHandler([&] { std::ofstream(marks / "stopped") << "stopped\n"; });
  return frame.Run(argc, argv);
}
