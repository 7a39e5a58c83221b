/*
 * Tests whether TCP ports can be bound, collects the machine's IPv4 addresses and maps folder
 * codes to desktop folders. The port search walks a range with a probe that binds IPv4, then IPv6,
 * and closes the sockets at once, so an answer holds for that moment and reserves nothing. The
 * local address is chosen from the interface list first and the host name's addresses second.
 * Failed system calls turn into empty results or a distinct probe value, not exceptions.
 */
#include "arv/common/arv_sys_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "arv/platform/desktop/desktop_entry.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

enum class TBind { Bound, InUse, Refused, NoSocket, NoFamily };

// Binds a fresh stream socket of the family to the port on the family's any-address, without any
// reuse option, and closes it again.
TBind TryBind(int family, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno == EAFNOSUPPORT ? TBind::NoFamily : TBind::NoSocket;
  int rc;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    // The IPv4 side was tried on its own; here only what holds the port for IPv6 counts.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc == 0) return TBind::Bound;
  if (err == EADDRINUSE) return TBind::InUse;
  if (family == AF_INET6 && err == EADDRNOTAVAIL) return TBind::NoFamily;  // IPv6 switched off
  return TBind::Refused;
}

}  // namespace

TPortBind ProbePortBind(std::uint16_t port) {
  const TBind v4 = TryBind(AF_INET, port);
  // Without an IPv4 socket nothing is known about the port, so this is a failure of the probe and
  // not a busy port.
  if (v4 == TBind::NoSocket || v4 == TBind::NoFamily) return TPortBind::Failed;
  if (v4 == TBind::InUse) return TPortBind::InUse;
  if (v4 == TBind::Refused) return TPortBind::Refused;
  switch (TryBind(AF_INET6, port)) {
    case TBind::InUse: return TPortBind::InUse;
    case TBind::Refused: return TPortBind::Refused;
    case TBind::NoSocket: return TPortBind::Failed;
    // Covers Bound and also NoFamily: on a machine without IPv6 the successful IPv4 bind decides.
    default: return TPortBind::Free;
  }
}

std::vector<TInterfaceAddress> InterfaceAddresses() {
  std::vector<TInterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so the pointer is tested before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    out.push_back({text, (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<std::string> ResolveHostName() {
  std::vector<std::string> out;
  char name[256] = {};
  // The last byte is kept out of the call and stays zero, so a name cut short is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return out;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return out;
}

std::string ChooseLocalAddress(const std::vector<TInterfaceAddress>& interfaces,
                               const std::vector<std::string>& resolved) {
  // A host name often resolves to a loopback address only (Debian: 127.0.1.1), so the
  // interfaces come first.
  for (const TInterfaceAddress& a : interfaces)
    if (a.up && !a.loopback) return a.address;
  return resolved.empty() ? std::string() : resolved.back();
}

fs::path TArvSysInfo::GetSpecialFolder(int csidl) const {
  switch (csidl) {
    case CSIDL_STARTUP: return AutostartFolder();
    case CSIDL_STARTMENU: return ApplicationsFolder();
    case CSIDL_APPDATA: return AutostartFolder().parent_path();
    case CSIDL_LOCAL_APPDATA: return ApplicationsFolder().parent_path();
    default: return {};
  }
}

std::string TArvSysInfo::GetMachineName() const {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string TArvSysInfo::GetLocalAddress() const { return ChooseLocalAddress(InterfaceAddresses(), ResolveHostName()); }

// Returns the first free port with both ends of the range included. The result is 0 when there is
// none, which covers from being above to. The counter is wider than 16 bits, so with to at 65535
// it can reach 65536 and end the loop instead of wrapping to 0.
std::uint16_t TArvSysInfo::FindFreePort(std::uint16_t from, std::uint16_t to) const {
  // Port 0 is no port one could configure: binding it only asks the system for any port.
  for (unsigned port = std::max<unsigned>(from, 1); port <= to; ++port) {
    switch (ProbePortBind(static_cast<std::uint16_t>(port))) {
      case TPortBind::Free: return static_cast<std::uint16_t>(port);
      // No socket could be had, so trying further ports would tell nothing. Busy and refused ports
      // just move the search on.
      case TPortBind::Failed: return 0;
      default: break;
    }
  }
  return 0;
}

}  // namespace arv
