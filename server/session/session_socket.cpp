#include "session_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace arv::detail {

using Clock = std::chrono::steady_clock;

TSessionIoResult TSessionSocket::Wait(short events, Clock::time_point lastProgress,
                             std::optional<std::chrono::milliseconds> limit) {
  for (;;) {
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    auto timeout = pollInterval_;
    if (limit) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(lastProgress + *limit - Clock::now());
      if (left.count() <= 0) return TSessionIoResult::idle;
      timeout = std::min(timeout, left + std::chrono::milliseconds(1));
    }
    pollfd fds[2] = {{fd_, events, 0}, {run_.WakeFd(), POLLIN, 0}};
    const int r = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      return TSessionIoResult::failed;
    }
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    // Hang-up and errors are found out by the receive or send that follows.
    if (fds[0].revents != 0) return TSessionIoResult::ok;
  }
}

TSessionIoResult TSessionSocket::ReceiveSome(char* buffer, std::size_t max, std::size_t& got,
                                    std::optional<std::chrono::milliseconds> limit) {
  got = 0;
  const auto start = Clock::now();
  // Bytes already there are taken without a wait; poll only when there are none.
  for (;;) {
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    const ssize_t n = ::recv(fd_, buffer, max, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return TSessionIoResult::ok;
    }
    if (n == 0) return TSessionIoResult::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return TSessionIoResult::failed;
    const TSessionIoResult w = Wait(POLLIN, start, limit);
    if (w != TSessionIoResult::ok) return w;
  }
}

TSessionIoResult TSessionSocket::ReceiveExactly(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    const TSessionIoResult r = ReceiveSome(buffer + done, size - done, got);
    if (r != TSessionIoResult::ok) return r;
    done += got;
  }
  return TSessionIoResult::ok;
}

TSessionIoResult TSessionSocket::SendAll(std::string_view bytes, std::optional<std::chrono::milliseconds> limit) {
  auto lastProgress = Clock::now();
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastProgress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno == EPIPE ? TSessionIoResult::closed : TSessionIoResult::failed;
    const TSessionIoResult w = Wait(POLLOUT, lastProgress, limit);
    if (w != TSessionIoResult::ok) return w;
  }
  return TSessionIoResult::ok;
}

}  // namespace arv::detail
