// Loopback connections and plain HTTP requests, for tests of the programs that serve pages.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace arv::test {

// A TCP connection to port on 127.0.0.1; -1 when nobody listens.
inline int ConnectLoopback(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool PortOpen(unsigned port) {
  const int fd = ConnectLoopback(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Sends request as it is and returns everything that comes back until the server closes the
// connection or stays silent for five seconds; "" when nobody listens.
inline std::string HttpExchange(unsigned port, std::string_view request) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return {};
  std::string answer;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

// A GET request for path. HTTP/1.0, so that the server closes the connection after its answer.
inline std::string GetRequest(std::string_view path) {
  return "GET " + std::string(path) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

// The whole answer to a GET for path; "" when nobody listens.
inline std::string HttpGet(unsigned port, std::string_view path) { return HttpExchange(port, GetRequest(path)); }

}  // namespace arv::test
