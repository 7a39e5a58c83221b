// arvona_services: the services of the system root at boot and shutdown, and the systemd unit
// that runs it then.
//   arvona_services start-auto     starts every stopped service of start type Auto
//   arvona_services stop-all       stops every running service and waits for them
//   arvona_services install-unit   puts the unit in place and enables it (root, under systemd)
//   arvona_services remove-unit    removes it again
// The system root is ARVONA_SYSTEM_ROOT's, as for every program of ours.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arv/platform/core/spawn.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/service/boot_unit.h"
#include "arv/platform/service/service_control.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: arvona_services start-auto | stop-all | install-unit | remove-unit\n");
  return 2;
}

int Report(arv::TBootUnitResult result, const std::string& error) {
  switch (result) {
    case arv::TBootUnitResult::Done: return 0;
    case arv::TBootUnitResult::NoSystemd: std::fprintf(stderr, "systemd does not run here: nothing to do\n"); return 0;
    case arv::TBootUnitResult::NotRoot: std::fprintf(stderr, "only root may change the systemd units\n"); return 1;
    case arv::TBootUnitResult::Failed: std::fprintf(stderr, "%s\n", error.c_str()); return 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::string command = argv[1];
  const arv::TSystemRoot root = arv::TSystemRoot::FromEnvironment();
  if (command == "install-unit" || command == "remove-unit") {
    arv::TBootUnit unit;
    std::string error;
    unit.command = arv::OwnExecutable(&error);
    unit.systemRoot = root.Root();
    if (unit.command.empty()) return Report(arv::TBootUnitResult::Failed, error);
    return Report(command == "install-unit" ? arv::InstallBootUnit(unit, {}, &error) : arv::RemoveBootUnit(unit, {}, &error),
                  error);
  }
  arv::TServiceControl control(root.ServicesFolder());
  std::string error;
  if (!control.Open(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (command == "start-auto") {
    std::vector<std::string> failed;
    arv::StartAutoServices(control, &failed);
    for (const std::string& name : failed) std::fprintf(stderr, "%s did not start\n", name.c_str());
    return failed.empty() ? 0 : 1;
  }
  if (command == "stop-all") return arv::StopAllServices(control, std::chrono::seconds(240)) ? 0 : 1;
  return Usage();
}
