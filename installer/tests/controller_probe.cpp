// The installer's start of the controller, for the check of a machine-wide installation in a
// desktop user's session:
//   controller_probe start WARDBELL          starts it as the installer does, prints its pid
//   controller_probe register WARDBELL DIR   its start at logon, the polkit action into DIR
//   controller_probe menu GROUP COPYPATH     the menu's entries, as the copy's end makes them
//   controller_probe unmenu GROUP            and takes them away
//   controller_probe stop                    stops the server service as a user would elsewhere
//   controller_probe running                 exit 0 while the server service runs
//   controller_probe close                   asks the controller to quit and waits for it
// The system root is the environment's.
#include <cstdio>
#include <cstring>
#include <string>

#include "arv/common/desktop_helpers.h"
#include "arv/common/service_manager.h"
#include "arv/installer/controller_start.h"
#include "arv/platform/core/gbk.h"
#include "arv/product/controller_program.h"
#include "arv/product/server_service.h"

int main(int argc, char** argv) {
  const arv::TSystemRoot root = arv::TSystemRoot::FromEnvironment();
  const std::string service(arv::ServerServiceName);
  std::string error;
  if (argc == 3 && std::strcmp(argv[1], "start") == 0) {
    const pid_t pid = arv::StartController(argv[2], root.Root(), &error);
    if (pid <= 0) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    std::printf("%d\n", static_cast<int>(pid));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "register") == 0) {
    if (!arv::RegisterController(argv[2], &error, argv[3])) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "menu") == 0) {
    if (!arv::CreateProgramShortcuts(argv[2], argv[3], root.WindowsFolder(), &error))
      return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "unmenu") == 0) return arv::RemoveProgramShortcuts(argv[2], &error) ? 0 : 1;
  arv::TServiceManager manager(root);
  if (argc == 2 && std::strcmp(argv[1], "stop") == 0) return manager.StopServiceByName(service) ? 0 : 1;
  if (argc == 2 && std::strcmp(argv[1], "running") == 0) return manager.IsServiceRunning(service) ? 0 : 1;
  if (argc == 2 && std::strcmp(argv[1], "close") == 0) {
    arv::TSocketWindowMessenger messenger(root);
    return arv::CloseWindowByTitle(messenger, arv::GbkText(arv::ControllerTitle)) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s start WARDBELL | register WARDBELL DIR | menu GROUP COPYPATH | unmenu GROUP | stop | running | close\n", argv[0]);
  return 2;
}
