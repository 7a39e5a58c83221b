/*
 * Turns non-blocking socket calls into waits that end on success, an error, the deadline or the
 * abort flag. The waits share one loop: run the hook, test the flag, then try the call or poll for
 * a slice, and compare the clock with the deadline. The hook runs before the flag test, so an
 * abort raised inside it is seen before the descriptor is used again. Nothing is remembered
 * between calls: descriptor, flag and hook belong to the caller and must outlive the wait.
 */
#include "socket_io.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arv::sockio {

namespace {

using Clock = std::chrono::steady_clock;

// A null flag means that the wait cannot be aborted.
bool Aborted(const TWaitContext& ctx) { return ctx.abort && ctx.abort->load(); }

void RunBetween(const TWaitContext& ctx) {
  if (ctx.between && *ctx.between) {
    // A copy, so that a hook that replaces itself is not destroyed while it runs.
    std::function<void()> hook = *ctx.between;
    hook();
  }
}

// poll() for one slice, but never past the deadline.
int PollSlice(int fd, short events, Clock::time_point deadline, const TWaitContext& ctx, short* revents) {
  // A result of 0 means that this slice ended, not that the deadline passed, so callers compare
  // the clock themselves. With a 20 ms slice and 7 ms left it waits 7 ms.
  const auto now = Clock::now();
  auto wait = ctx.slice;
  if (deadline - now < wait) wait = std::chrono::duration_cast<milliseconds>(deadline - now);
  // poll() takes a negative timeout as "wait without limit"; past the deadline the clamp makes it
  // one last look at the descriptor.
  if (wait < milliseconds(0)) wait = milliseconds(0);
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(wait.count()));
  } while (r < 0 && errno == EINTR);
  *revents = p.revents;
  return r;
}

// Tries one address. The caller owns the returned descriptor; on -1 the socket is already closed.
// *timedOut is set when the deadline ended the attempt, which tells ConnectWithin not to go on to
// the next address.
int TryConnect(const addrinfo& ai, Clock::time_point deadline, const TWaitContext& ctx, bool* timedOut) {
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int r;
  do {
    r = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return fd;
  if (errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  for (;;) {
    RunBetween(ctx);
    if (Aborted(ctx)) break;
    short revents = 0;
    const int pr = PollSlice(fd, POLLOUT, deadline, ctx, &revents);
    if (pr < 0) break;
    if (pr > 0) {
      // Writable means that the attempt is over, not that it succeeded: a refused connection wakes
      // poll() too. SO_ERROR holds the outcome.
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
      break;
    }
    if (Clock::now() >= deadline) {
      *timedOut = true;
      break;
    }
  }
  ::close(fd);
  return -1;
}

}  // namespace

int ConnectWithin(const std::string& host, std::uint16_t port, const TWaitContext& ctx) {
  // One deadline for the name lookup and all addresses: with a limit of 20 s, a first address that
  // fails after 15 s leaves 5 s for the rest.
  const auto deadline = Clock::now() + ctx.idleLimit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return -1;
  int fd = -1;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    if (Aborted(ctx) || Clock::now() >= deadline) break;
    bool timedOut = false;
    fd = TryConnect(*ai, deadline, ctx, &timedOut);
    if (timedOut) break;
  }
  ::freeaddrinfo(list);
  return fd;
}

TIoResult SendAll(int fd, std::string_view data, const TWaitContext& ctx) {
  auto deadline = Clock::now() + ctx.idleLimit;
  while (!data.empty()) {
    if (Aborted(ctx)) return TIoResult::aborted;
    // Without MSG_NOSIGNAL a send to a closed connection would raise SIGPIPE, which by default
    // ends the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      // Progress renews the limit, so a long transfer may last far beyond idleLimit while bytes
      // keep moving.
      deadline = Clock::now() + ctx.idleLimit;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return (errno == EPIPE || errno == ECONNRESET) ? TIoResult::closedByPeer : TIoResult::failed;
    // The socket's buffer is full: wait for room.
    for (;;) {
      RunBetween(ctx);
      if (Aborted(ctx)) return TIoResult::aborted;
      short revents = 0;
      const int pr = PollSlice(fd, POLLOUT, deadline, ctx, &revents);
      if (pr < 0) return TIoResult::failed;
      if (pr > 0) break;  // writable, or an error that the next send reports
      if (Clock::now() >= deadline) return TIoResult::timedOut;
    }
  }
  return TIoResult::ok;
}

namespace {

TIoResult Receive(int fd, char* buffer, std::size_t capacity, std::size_t* received,
                  milliseconds limit, const TWaitContext& ctx) {
  *received = 0;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    RunBetween(ctx);
    if (Aborted(ctx)) return TIoResult::aborted;
    // Reading comes before polling, so bytes already waiting are returned even when the limit is
    // zero. The capacity must be at least 1, since a zero-length recv also returns 0 and would
    // pass for a close.
    const ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
    if (n > 0) {
      *received = static_cast<std::size_t>(n);
      return TIoResult::ok;
    }
    if (n == 0) return TIoResult::closedByPeer;
    if (errno == ECONNRESET) return TIoResult::closedByPeer;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return TIoResult::failed;
    short revents = 0;
    const int pr = PollSlice(fd, POLLIN, deadline, ctx, &revents);
    if (pr < 0) return TIoResult::failed;
    if (pr == 0 && Clock::now() >= deadline) return TIoResult::timedOut;
  }
}

}  // namespace

TIoResult ReceiveSome(int fd, char* buffer, std::size_t capacity, std::size_t* received,
                      const TWaitContext& ctx) {
  return Receive(fd, buffer, capacity, received, ctx.idleLimit, ctx);
}

TIoResult ReceiveWithin(int fd, char* buffer, std::size_t capacity, std::size_t* received,
                        milliseconds quiet, const TWaitContext& ctx) {
  // The shorter limit wins: quiet 50 ms with an idle limit of 20 s gives 50 ms, with an idle limit
  // of 30 ms it gives 30 ms.
  return Receive(fd, buffer, capacity, received, quiet < ctx.idleLimit ? quiet : ctx.idleLimit, ctx);
}

TIoResult WaitForPeerClose(int fd, milliseconds limit, const TWaitContext& ctx) {
  const auto deadline = Clock::now() + limit;
  char buffer[512];
  for (;;) {
    RunBetween(ctx);
    if (Aborted(ctx)) return TIoResult::aborted;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // The orderly end is the success here, where Receive reports it as closedByPeer. A reset falls
    // through to failed below.
    if (n == 0) return TIoResult::ok;
    if (n > 0) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return TIoResult::failed;
    short revents = 0;
    const int pr = PollSlice(fd, POLLIN, deadline, ctx, &revents);
    if (pr < 0) return TIoResult::failed;
    if (pr == 0 && Clock::now() >= deadline) return TIoResult::timedOut;
  }
}

void PumpFor(milliseconds duration, const TWaitContext& ctx) {
  const auto deadline = Clock::now() + duration;
  for (;;) {
    RunBetween(ctx);
    if (Aborted(ctx)) return;
    const auto now = Clock::now();
    // Tested after the hook, so the hook runs once even for a duration of zero.
    if (now >= deadline) return;
    auto wait = ctx.slice;
    if (deadline - now < wait) wait = std::chrono::duration_cast<milliseconds>(deadline - now);
    std::this_thread::sleep_for(wait);
  }
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    // Clearing the caller's variable makes a second call harmless; the system may reuse the old
    // number for another file.
    fd = -1;
  }
}

}  // namespace arv::sockio
