/*
 * Moves bytes over one non-blocking socket by trying the call first and going to Wait only when
 * the system would block. Wait polls the socket beside the run flag's descriptor and gives ok when
 * the call is worth repeating; its other results go straight to the caller. Receiving has one
 * fixed deadline, while sending renews its deadline whenever bytes move.
 */
#include "session_socket.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace arv::detail {

TSessionIoResult TSessionSocket::Wait(short events, std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    int timeout = -1;
    if (deadline) {
      // Rounded up so that poll does not return just before the deadline and loop with a timeout
      // of 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return TSessionIoResult::idle;
      // A longer rest is cut to what poll can take; the loop then waits for the remainder.
      timeout = static_cast<int>(std::min<long long>(left.count(), std::numeric_limits<int>::max()));
    }
    pollfd fds[2] = {{fd_, events, 0}, {run_.WakeFd(), POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return TSessionIoResult::failed;
    }
    // Checked before the socket, so a stop wins when both descriptors are ready.
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    // Hang-up and errors are found out by the receive or send that follows.
    if (fds[0].revents != 0) return TSessionIoResult::ok;
  }
}

TSessionIoResult TSessionSocket::ReceiveSome(char* buffer, std::size_t max, std::size_t& got,
                                             std::optional<std::chrono::milliseconds> limit) {
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  return ReceiveSomeBy(buffer, max, got, deadline);
}

TSessionIoResult TSessionSocket::ReceiveSomeBy(char* buffer, std::size_t max, std::size_t& got,
                                               std::optional<Clock::time_point> deadline) {
  got = 0;
  // Bytes already there are taken without a wait; poll only when there are none.
  for (;;) {
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    // max must be above 0: a receive of 0 bytes returns 0, which reads as a closed peer.
    const ssize_t n = ::recv(fd_, buffer, max, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return TSessionIoResult::ok;
    }
    if (n == 0) return TSessionIoResult::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return TSessionIoResult::failed;
    const TSessionIoResult w = Wait(POLLIN, deadline);
    if (w != TSessionIoResult::ok) return w;
  }
}

TSessionIoResult TSessionSocket::SendFromFile(int fileFd, std::size_t count,
                                              std::optional<std::chrono::milliseconds> limit) {
  // Each call moves at most this much, so that the stop is seen between them.
  constexpr std::size_t MaxStep = 1024 * 1024;
  std::size_t sent = 0;
  auto lastProgress = Clock::now();
  while (sent < count) {
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    // The null offset makes sendfile advance the file's own position, so a repeated call goes on
    // where the last one ended. 2.5 MiB takes at least three calls.
    const ssize_t n = ::sendfile(fd_, fileFd, nullptr, std::min(MaxStep, count - sent));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      lastProgress = Clock::now();
      continue;
    }
    if (n == 0) return TSessionIoResult::failed;  // the file ended early
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      std::optional<Clock::time_point> deadline;
      if (limit) deadline = lastProgress + *limit;
      const TSessionIoResult w = Wait(POLLOUT, deadline);
      if (w != TSessionIoResult::ok) return w;
      continue;
    }
    // Only while nothing has been sent can the caller still choose another way for the whole
    // count; later the same error is a failure.
    if ((errno == EINVAL || errno == ENOSYS) && sent == 0) return TSessionIoResult::unsupported;
    return errno == EPIPE ? TSessionIoResult::closed : TSessionIoResult::failed;
  }
  return TSessionIoResult::ok;
}

TSessionIoResult TSessionSocket::SendAll(std::string_view bytes, std::optional<std::chrono::milliseconds> limit) {
  const std::string_view pieces[] = {bytes};
  return SendAll(pieces, limit);
}

TSessionIoResult TSessionSocket::SendAll(std::span<const std::string_view> pieces,
                                         std::optional<std::chrono::milliseconds> limit) {
  constexpr std::size_t MaxGather = 64;
  auto lastProgress = Clock::now();
  std::size_t piece = 0;
  std::size_t offset = 0;  // into pieces[piece]
  for (;;) {
    // Skips finished and empty pieces, so the message built below has at least one byte to send.
    while (piece < pieces.size() && offset == pieces[piece].size()) {
      ++piece;
      offset = 0;
    }
    if (piece == pieces.size()) return TSessionIoResult::ok;
    if (!run_.IsSet()) return TSessionIoResult::stopped;
    iovec gather[MaxGather];
    std::size_t count = 0;
    for (std::size_t i = piece; i < pieces.size() && count < MaxGather; ++i) {
      const std::string_view rest = i == piece ? pieces[i].substr(offset) : pieces[i];
      if (rest.empty()) continue;
      gather[count++] = iovec{const_cast<char*>(rest.data()), rest.size()};
    }
    msghdr message{};
    message.msg_iov = gather;
    message.msg_iovlen = count;
    const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      lastProgress = Clock::now();
      // Carries the position over the bytes taken. With pieces of 3, 0 and 5 bytes and 4 sent, it
      // passes the first two and stops at offset 1 of the third, so the next message starts there
      // with 4 bytes.
      for (auto sent = static_cast<std::size_t>(n); sent > 0;) {
        if (offset == pieces[piece].size()) {
          ++piece;
          offset = 0;
          continue;
        }
        const std::size_t take = std::min(sent, pieces[piece].size() - offset);
        offset += take;
        sent -= take;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno == EPIPE ? TSessionIoResult::closed : TSessionIoResult::failed;
    std::optional<Clock::time_point> deadline;
    // Counted from the last bytes taken, so a slow peer that keeps reading is not cut off, however
    // long the whole takes.
    if (limit) deadline = lastProgress + *limit;
    const TSessionIoResult w = Wait(POLLOUT, deadline);
    if (w != TSessionIoResult::ok) return w;
  }
}

}  // namespace arv::detail
