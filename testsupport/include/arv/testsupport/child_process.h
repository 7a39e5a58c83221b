// Forked children and the pipes the tests talk to them through.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

namespace arv::test {

// Runs body in a child process, which ends with body's return value as exit code.
inline pid_t ForkChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

// The child's exit code, or -1 when it did not exit normally.
inline int WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TPipe {
 public:
  TPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~TPipe() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  int ReadFd() const { return fds_[0]; }
  int WriteFd() const { return fds_[1]; }

  bool Write(const std::string& data) const {
    return ::write(fds_[1], data.data(), data.size()) == static_cast<ssize_t>(data.size());
  }
  // Exactly size bytes within the time limit; shorter on end of file or time-out.
  std::string Read(std::size_t size, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() < size) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds_[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      std::size_t want = std::min(sizeof buffer, size - out.size());
      ssize_t n = ::read(fds_[0], buffer, want);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fds_[2];
};

}  // namespace arv::test
