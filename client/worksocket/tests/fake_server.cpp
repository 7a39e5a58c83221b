/*
 * Plays the server's end of one connection with blocking sockets, on a thread of its own. That
 * thread waits for a client, wraps the accepted descriptor in a peer, runs the script and closes
 * the connection when the script returns. A successful login stores the key under which later
 * requests are decoded, so a script serves the login before it reads requests. Values that a
 * script stores in the test's variables may be read once Join has returned.
 */
#include "fake_server.h"

#include "arv/protocol/protocol.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arv::test {

namespace {

int ListenLoopback(std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0)
    throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::uint16_t UnusedPort() {
  std::uint16_t port = 0;
  const int fd = ListenLoopback(&port);
  ::close(fd);
  return port;
}

// Bytes read before the connection ended are dropped, so a caller gets the full count or nullopt.
std::optional<std::string> TFakePeer::ReadBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> TFakePeer::ReadFrame() {
  const auto header = ReadBytes(LengthHeaderSize);
  if (!header) return std::nullopt;
  const auto length = ParseLengthHeader(*header);
  if (!length) return std::nullopt;
  return ReadBytes(*length);
}

std::optional<std::string> TFakePeer::ReadRequest() {
  const auto payload = ReadFrame();
  if (!payload) return std::nullopt;
  return key_.empty() ? *payload : DecodeRequestPayload(key_, *payload);
}

std::optional<std::string> TFakePeer::ServeLogin(std::string_view reply) {
  const auto payload = ReadFrame();
  if (!payload) return std::nullopt;
  const auto login = ParseLoginMessage(*payload);
  Send(reply);
  // The key is set when the login parsed and the scripted reply grants it; after a refusal,
  // requests are still returned as they came.
  if (login.status == TLoginParseStatus::ok && reply == ReplyLoginTrue) key_ = login.login.userField;
  return payload;
}

void TFakePeer::SendWhole(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // A client that has gone ends the sending quietly, so that the script can run on to its end.
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TFakePeer::Send(std::string_view bytes) {
  if (!byteByByte_) {
    SendWhole(bytes);
    return;
  }
  for (char c : bytes) {
    SendWhole(std::string_view(&c, 1));
    // The gap, together with TCP_NODELAY on the connection, spreads a reply over many arrivals: 13
    // bytes take at least 26 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::optional<std::size_t> TFakePeer::WaitForClose(std::chrono::milliseconds limit) {
  std::size_t total = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) return total;
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error such as a reset counts as the client's close; the bytes seen so far are still
      // reported.
      return total;
    }
    total += static_cast<std::size_t>(n);
  }
}

TFakeServer::TFakeServer(TScript script, bool byteByByte) {
  // Listening starts before the thread does, so the port is known when the constructor returns and
  // an early client waits in the backlog.
  listenFd_ = ListenLoopback(&port_);
  thread_ = std::thread([this, script = std::move(script), byteByByte] {
    int fd = -1;
    while (!stop_.load()) {
      pollfd p{listenFd_, POLLIN, 0};
      // Short polls let the thread notice stop_ when no client ever connects.
      if (::poll(&p, 1, 20) > 0) {
        fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) break;
      }
    }
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    TFakePeer peer(fd, byteByByte);
    script(peer);
    ::close(fd);
  });
}

void TFakeServer::Join() {
  if (thread_.joinable()) thread_.join();
}

TFakeServer::~TFakeServer() {
  // The flag ends the wait for a client, not a running script: a script that waits on something
  // must be released before this point. The listening socket is closed after the join because the
  // thread polls it.
  stop_.store(true);
  Join();
  ::close(listenFd_);
}

}  // namespace arv::test
