// TArvSysInfo: what the installer and the uninstaller ask about the machine: the system's kind,
// the user's special folders, the machine's name and own IPv4 address, and the first TCP port of a
// range that can be bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace arv {

// The OS kinds the installer tells apart; this system counts as the newest it accepts.
inline constexpr int OSKindNT5 = 5;

// Special folders by their CSIDL numbers, for those that have a freedesktop place.
inline constexpr int CSIDL_STARTUP = 0x07;        // the autostart folder
inline constexpr int CSIDL_STARTMENU = 0x0B;      // the applications folder of the menus
inline constexpr int CSIDL_APPDATA = 0x1A;        // XDG_CONFIG_HOME
inline constexpr int CSIDL_LOCAL_APPDATA = 0x1C;  // XDG_DATA_HOME

// What binding a TCP port on every local address gives now.
enum class TPortBind {
  Free,     // both IPv4 and (where the machine has it) IPv6 bound
  InUse,    // another socket holds it
  Refused,  // we may not bind it (a port below the unprivileged start for a normal user)
  Failed,   // no socket to be had
};
TPortBind ProbePortBind(std::uint16_t port);

// One IPv4 address of an interface.
struct TInterfaceAddress {
  std::string address;  // dotted text
  bool up = false;
  bool loopback = false;
};
// The IPv4 addresses of the interfaces, in the system's order.
std::vector<TInterfaceAddress> InterfaceAddresses();
// The machine's own address: the first interface address that is up and no loopback; else, from
// the host name's resolution, the last address; else the empty text.
std::string ChooseLocalAddress(const std::vector<TInterfaceAddress>& interfaces,
                               const std::vector<std::string>& resolved);
// The addresses of the host name, in resolver order.
std::vector<std::string> ResolveHostName();

class TArvSysInfo {
 public:
  int GetOSKind() const { return OSKindNT5; }
  // The folder's path; the empty text for a folder without a place here.
  std::filesystem::path GetSpecialFolder(int csidl) const;
  std::filesystem::path GetStartMenuFolder() const { return GetSpecialFolder(CSIDL_STARTMENU); }
  // The host name; the empty text on failure.
  std::string GetMachineName() const;
  // ChooseLocalAddress over this machine.
  std::string GetLocalAddress() const;
  // The first port of from..to (ascending, both included) that is free on every local address;
  // each trial socket is closed at once. 0 when none is, when to < from, or when no socket can be
  // had. A port found free may be taken before it is used.
  std::uint16_t FindFreePort(std::uint16_t from, std::uint16_t to) const;
  std::uint16_t FindFreePortFrom(std::uint16_t from) const { return FindFreePort(from, 65535); }
  // The database port the installer proposes.
  std::uint16_t FindFreeHighPort() const { return FindFreePortFrom(1024); }
};

}  // namespace arv
