/*
 * Installs, recognises and removes the systemd unit that starts services at boot, and holds the
 * two loops behind its start and stop commands. Installing and removing first fill in the missing
 * seams and ask Refusal, so nothing is touched without systemd or root. Both finish with a
 * daemon-reload, because systemd keeps using what it read earlier until then. The environment line
 * written into the unit is also what BootUnitServes later looks for.
 */
#include "arv/platform/service/boot_unit.h"

#include <unistd.h>

#include <optional>
#include <system_error>
#include <thread>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/spawn.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// One word of a unit file's command or assignment: quoted, with systemd's escapes and its
// specifier and variable signs doubled, so that the text stays exactly what it is.
std::string UnitQuoted(std::string_view text) {
  // For example, /opt/a b%c becomes "/opt/a b%%c", one word to systemd. Line breaks pass through
  // unchanged, so InstallBootUnit refuses them beforehand.
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '%': out += "%%"; break;
      case '$': out += "$$"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Fills only the seams the caller left empty, so a test can replace one and keep the others.
TBootUnitSeams WithDefaults(TBootUnitSeams seams) {
  if (!seams.systemdRuns)
    seams.systemdRuns = [] {
      std::error_code ec;
      return fs::is_directory("/run/systemd/system", ec);
    };
  if (!seams.isRoot) seams.isRoot = [] { return ::geteuid() == 0; };
  if (!seams.systemctl)
    seams.systemctl = [](const std::vector<std::string>& args) {
      TSpawnOptions options;
      options.mode = TSpawnMode::Waited;
      // Bounds the wait, so that a hanging systemctl cannot hold up an installation for good.
      options.timeLimit = std::chrono::seconds(60);
      return Spawn("/bin/systemctl", args, options).Succeeded();
    };
  return seams;
}

// The one check before a change: systemd is there, and we may change its units.
std::optional<TBootUnitResult> Refusal(const TBootUnitSeams& seams) {
  // systemd is asked about first: without it the answer is NoSystemd even for a user who is not
  // root.
  if (!seams.systemdRuns()) return TBootUnitResult::NoSystemd;
  if (!seams.isRoot()) return TBootUnitResult::NotRoot;
  return std::nullopt;
}

// BootUnitServes compares this line exactly, so a change of its form makes units already installed
// go unrecognised.
std::string EnvironmentLine(const TBootUnit& unit) {
  return "Environment=" + UnitQuoted("ARVONA_SYSTEM_ROOT=" + unit.systemRoot.string());
}

// With the default folder this is
// /etc/systemd/system/multi-user.target.wants/arvona-services.service.
fs::path WantsLink(const TBootUnit& unit) {
  return unit.unitFolder / (std::string(BootUnitTarget) + ".wants") / std::string(BootUnitName);
}

}  // namespace

std::string BootUnitText(const TBootUnit& unit) {
  const std::string command = UnitQuoted(unit.command.string());
  // The start command exits once it has done its work; RemainAfterExit keeps the unit active after
  // that, so that ExecStop runs at shutdown and not straight after the start. Units stop in the
  // reverse of their start order, so After= also has the services stopped before the network goes
  // down.
  return "# Starts the services of start type Auto at boot and stops every running service at\n"
         "# shutdown. Written by the installation; removed with it.\n"
         "[Unit]\n"
         "Description=Arvona services that start at boot\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "RemainAfterExit=yes\n" +
         EnvironmentLine(unit) + "\n"
         "ExecStart=" + command + " start-auto\n"
         "ExecStop=" + command + " stop-all\n"
         "TimeoutStartSec=300\n"
         "TimeoutStopSec=300\n"
         "\n"
         "[Install]\n"
         "WantedBy=" + std::string(BootUnitTarget) + "\n";
}

TBootUnitResult InstallBootUnit(const TBootUnit& unit, const TBootUnitSeams& given, std::string* error) {
  const TBootUnitSeams seams = WithDefaults(given);
  if (const auto refused = Refusal(seams)) return *refused;
  const auto failed = [&](const std::string& why) {
    Fail(error, why);
    return TBootUnitResult::Failed;
  };
  if (!unit.command.is_absolute() || !unit.systemRoot.is_absolute())
    return failed("the command and the system root must be absolute paths");
  // A unit file is read line by line, so a line break in a path would cut its setting short and
  // begin another.
  for (const std::string& text : {unit.command.string(), unit.systemRoot.string()})
    if (text.find_first_of("\r\n") != std::string::npos) return failed("a path holds a line break");
  std::string why;
  // The unit is written before the link, so the link does not point to a missing file if writing
  // fails.
  if (!ReplaceFile(unit.unitFolder / std::string(BootUnitName), BootUnitText(unit), 0644, &why, TReplaceMode::Force))
    return failed(why);
  const fs::path link = WantsLink(unit);
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  // A symlink cannot be created over an existing one, so a repeated installation removes the old
  // link first. Only the last error is checked: if the folder is missing or the old entry is still
  // there, creating the link fails as well.
  fs::remove(link, ec);
  fs::create_symlink(unit.unitFolder / std::string(BootUnitName), link, ec);
  if (ec) return failed("cannot enable the unit: " + ec.message());
  if (!seams.systemctl({"daemon-reload"})) return failed("systemctl daemon-reload failed");
  return TBootUnitResult::Done;
}

bool BootUnitServes(const TBootUnit& unit) {
  std::string text;
  if (ReadWholeFile(unit.unitFolder / std::string(BootUnitName), text) != TReadStatus::Ok) return false;
  // The added line breaks let the match cover a whole line even at the start or end of the file; a
  // commented-out copy of the line does not count.
  return ("\n" + text + "\n").find("\n" + EnvironmentLine(unit) + "\n") != std::string::npos;
}

TBootUnitResult RemoveBootUnit(const TBootUnit& unit, const TBootUnitSeams& given, std::string* error) {
  const TBootUnitSeams seams = WithDefaults(given);
  if (const auto refused = Refusal(seams)) return *refused;
  // The link goes first, so if removing the unit fails, it is at least no longer enabled. Removing
  // a missing file sets no error.
  for (const fs::path& file : {WantsLink(unit), unit.unitFolder / std::string(BootUnitName)}) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) {
      Fail(error, "cannot remove " + file.string() + ": " + ec.message());
      return TBootUnitResult::Failed;
    }
  }
  if (!seams.systemctl({"daemon-reload"})) {
    Fail(error, "systemctl daemon-reload failed");
    return TBootUnitResult::Failed;
  }
  return TBootUnitResult::Done;
}

std::size_t StartAutoServices(TServiceControl& control, std::vector<std::string>* failed) {
  std::size_t started = 0;
  for (const std::string& name : control.List()) {
    const auto config = control.Config(name, nullptr);
    const auto status = control.Query(name, nullptr);
    // Services that cannot be read are passed over and not reported as failed. Anything but
    // Stopped is left alone, including paused and pending services, so a second run does not start
    // a service twice.
    if (!config || !status || config->startType != TServiceStartType::Auto || status->state != TServiceState::Stopped)
      continue;
    TServiceError error;
    // A failed start is noted and the loop goes on, so one broken service does not keep the others
    // down.
    if (control.Start(name, &error))
      ++started;
    else if (failed)
      failed->push_back(name);
  }
  return started;
}

bool StopAllServices(TServiceControl& control, std::chrono::milliseconds wait) {
  std::vector<std::string> stopping;
  for (const std::string& name : control.List()) {
    const auto status = control.Query(name, nullptr);
    if (!status || status->state == TServiceState::Stopped) continue;
    // The result is ignored; a service that refused is still waited for, and the loop below
    // decides by its state. All requests go out before any waiting, so the services can shut down
    // side by side.
    control.Stop(name, nullptr);
    stopping.push_back(name);
  }
  // One deadline for all services together, counted from after the last request; time spent in the
  // Stop calls comes on top of it.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (const std::string& name : stopping) {
    for (;;) {
      const auto status = control.Query(name, nullptr);
      // A service that can no longer be queried counts as stopped. The state is read before the
      // clock, so even with a wait of 0 services that have already stopped give true.
      if (!status || status->state == TServiceState::Stopped) break;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  return true;
}

}  // namespace arv
