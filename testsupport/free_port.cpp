/*
 * Draws random ports from a range that ends just under the kernel's ephemeral ports and returns
 * the first one a trial bind accepts.
 */
#include "arv/testsupport/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>

namespace arv::test {
namespace {

unsigned EphemeralLow() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  unsigned high = 0;
  // A low of 2048 or less counts as unusable, so the caller's range from 1024 up is never empty.
  if (in >> low >> high && low > 2048) return low;
  return 32768;
}

bool Bindable(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

unsigned FreeTcpPort() {
  const unsigned high = EphemeralLow() - 1;
  // With the fallback 32768 the draw runs from 10000 to 32767.
  const unsigned low = high > 12000 ? 10000 : 1024;
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<unsigned> pick(low, high);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const unsigned port = pick(random);
    if (Bindable(port)) return port;
  }
  return 0;
}

}  // namespace arv::test
