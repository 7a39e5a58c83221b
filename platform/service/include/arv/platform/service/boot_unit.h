// Services of start type Auto start at boot. Where systemd runs, one unit of ours does it: at boot
// it runs our services command, which starts every Auto service of the system root, and at
// shutdown the same command stops every service that runs. Without systemd nothing is put in
// place and everything else works as before; a service is then started by hand or by the
// controller.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/platform/service/service_control.h"

namespace arv {

inline constexpr std::string_view BootUnitName = "arvona-services.service";
// The target whose start pulls the unit in (what "systemctl enable" links it into).
inline constexpr std::string_view BootUnitTarget = "multi-user.target";

struct TBootUnit {
  std::filesystem::path unitFolder = "/etc/systemd/system";
  std::filesystem::path command;     // the services command (absolute), with start-auto and stop-all
  std::filesystem::path systemRoot;  // handed to it in ARVONA_SYSTEM_ROOT
};

// What the installation looks at outside itself, replaceable in tests.
struct TBootUnitSeams {
  std::function<bool()> systemdRuns;  // default: /run/systemd/system is a folder
  std::function<bool()> isRoot;       // default: the effective user is root
  // Runs systemctl with the arguments, true when it succeeded. Default: /bin/systemctl, waited for.
  std::function<bool(const std::vector<std::string>&)> systemctl;
};

enum class TBootUnitResult {
  Done,
  NoSystemd,  // nothing done: there is no systemd to start anything
  NotRoot,    // nothing done: only root may put a unit in place
  Failed,
};

// The unit's text for the command and the system root.
std::string BootUnitText(const TBootUnit& unit);

// Writes the unit, enables it (the link in the target's wants folder) and has systemd read it
// again. Idempotent.
TBootUnitResult InstallBootUnit(const TBootUnit& unit, const TBootUnitSeams& seams = {}, std::string* error = nullptr);
// Whether the unit in unit.unitFolder is there and starts the services of unit.systemRoot, so that
// a removal takes away only the unit its own installation put in place.
bool BootUnitServes(const TBootUnit& unit);
// Removes the link and the unit; a unit that is not there is no failure.
TBootUnitResult RemoveBootUnit(const TBootUnit& unit, const TBootUnitSeams& seams = {}, std::string* error = nullptr);

// Starts every stopped service of start type Auto, without waiting for them to report running;
// the number started. Names it could not start go into *failed.
std::size_t StartAutoServices(TServiceControl& control, std::vector<std::string>* failed = nullptr);
// Asks every service that runs to stop and waits up to wait for all of them to have stopped; true
// when they all did.
bool StopAllServices(TServiceControl& control, std::chrono::milliseconds wait);

}  // namespace arv
