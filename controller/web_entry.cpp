/*
 * Finds the host and port for the browser's address and joins them, and keeps the controller's
 * autostart entry. The lookups do not report errors: a host that cannot be resolved becomes
 * "localhost", and an unusable port becomes the default one.
 */
#include "arv/controller/web_entry.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <system_error>

#include "arv/common/desktop_helpers.h"
#include "arv/product/controller_program.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"

namespace arv {

std::string GetWebHostAddress() {
  char name[256] = {};
  // One byte less than the zeroed buffer holds, so a cut-off name still ends in a zero.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return "localhost";
  char text[INET_ADDRSTRLEN] = {};
  // The hints ask for AF_INET alone, which makes this cast valid. Only the first address found is
  // used.
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(found);
  return ok ? text : "localhost";
}

std::string GetWebPort(const TKeyStore& store) {
  const int port = ParsePort(ReadProductValue(store, ProductValue::Port));
  return port > 0 ? std::to_string(port) : std::string(DefaultWebPort);
}

std::string WebAddress(const std::string& host, const std::string& port) {
  return "http://" + host + (port == DefaultWebPort ? std::string() : ":" + port);
}

// The desktop user's entry: the controller of a machine-wide installation runs as root for them.
bool IsAutoStartRegistered(const std::filesystem::path& program) {
  // The question also writes: an existing entry is set again for this program, so that one naming
  // another path is brought up to date.
  if (!ControllerAutostartExists()) return false;
  SetControllerAutostart(program, true);
  return true;
}

void SetAutoStart(bool on, const std::filesystem::path& program) { SetControllerAutostart(program, on); }

}  // namespace arv
