// A process stopped with SIGSTOP while the object lives (a database that no longer answers), and
// running again after.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace arv::test {

class TFrozenProcess {
 public:
  // Returns once every thread of the process has stopped (the signal takes a moment to reach them
  // all); Frozen() is false when it could not be stopped within a few seconds.
  explicit TFrozenProcess(pid_t pid) : pid_(pid) {
    if (::kill(pid_, SIGSTOP) != 0) return;
    frozen_ = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!AllThreadsStopped()) {
      if (std::chrono::steady_clock::now() > deadline) {
        Thaw();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~TFrozenProcess() { Thaw(); }
  TFrozenProcess(const TFrozenProcess&) = delete;
  TFrozenProcess& operator=(const TFrozenProcess&) = delete;

  bool Frozen() const { return frozen_; }
  void Thaw() {
    if (frozen_) ::kill(pid_, SIGCONT);
    frozen_ = false;
  }

 private:
  bool AllThreadsStopped() const {
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return false;
    bool stopped = true;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      // Field 3, behind the name in parentheses: T stopped; an ended thread has no line.
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'T') stopped = false;
    }
    ::closedir(dir);
    return stopped;
  }

  pid_t pid_;
  bool frozen_ = false;
};

}  // namespace arv::test
