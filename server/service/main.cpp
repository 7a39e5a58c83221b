// Tallyhive_Server: the server service, run by the service manager.
#include <syslog.h>

#include "arv/platform/core/key_store.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/service/service_frame.h"
#include "arv/server/service/oa_server.h"

int main(int argc, char** argv) {
  const arv::TSystemRoot systemRoot = arv::TSystemRoot::FromEnvironment();
  const arv::TFileKeyStore store(systemRoot.RegistryFolder());
  ::openlog("Tallyhive_Server", LOG_PID, LOG_DAEMON);

  // Without an installation the log goes to the system root's own server_log folder.
  arv::TOAServer server(store, systemRoot.Root() / "server_log");
  arv::TServiceFrame frame;
  frame.SetWaitHint(std::chrono::milliseconds(arv::kDefaultWaitHintMs));
  frame.SetStartHandler([&server] { return server.ServiceStart(); });
  frame.SetStopHandler([&server] { server.ServiceStop(); });
  // A pause changes nothing but the reported state; listener and sessions go on.
  frame.SetAllowPause(true);
  frame.SetContinueHandler([&server] {
    server.ServiceContinue();
    return true;
  });
  const int code = frame.Run(argc, argv);
  ::closelog();
  return code;
}
