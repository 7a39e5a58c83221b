// The web OA's address that "进入系统" opens, and the controller's start at logon (an autostart
// entry in place of the Run value).
#pragma once

#include <filesystem>
#include <string>

#include "arv/platform/core/key_store.h"

namespace arv {

// The first IPv4 address of the machine's own host name, as dotted text; "localhost" when the name
// does not resolve.
std::string GetWebHostAddress();
// The product key's Port; "80" when it is empty or no port number.
std::string GetWebPort(const TKeyStore& store);
// "http://" + host, and ":" + port unless the port is 80.
std::string WebAddress(const std::string& host, const std::string& port);

// True when the entry exists; it is then written again with program, so that a moved program is
// still the one started.
bool IsAutoStartRegistered(const std::filesystem::path& program);
// Writes the entry (on) or removes it; failures are silent.
void SetAutoStart(bool on, const std::filesystem::path& program);

}  // namespace arv
