// The installer's checks of the system and of what the user typed: the system's family, whether a
// TCP port is taken, whether a text is a dotted IPv4 address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arv {

// "WINNT", the family the installer accepts: this system counts as one of it.
std::string GetOSFamily();

// True only when another socket holds the port on some local address; a bind refused for any other
// reason (no right to the port) is not "in use".
bool IsPortInUse(std::uint16_t port);

// Four pieces between dots, each an integer 0..255 as the standard integer conversion reads it:
// decimal digits after optional leading blanks and a sign, or "$" and hexadecimal digits.
bool IsIPv4Address(std::string_view text);

}  // namespace arv
