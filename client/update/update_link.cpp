/*
 * Builds a factory that opens a new socket object per call, with its own copy of the pump hook.
 */
#include "arv/client/update/update_link.h"

namespace arv {

TUpdateLinkFactory WorkSocketUpdateLinks(TWorkSocket::TPumpHook pump) {
  return [pump = std::move(pump)](const std::string& host, int port, char kind) -> std::shared_ptr<TUpdateLink> {
    // The bare cast would turn 70000 into 4464; here it becomes 0.
    const auto portNumber = static_cast<std::uint16_t>(port >= 1 && port <= 65535 ? port : 0);
    auto socket = TWorkSocket::Create(host, portNumber, kind);
    if (pump) socket->SetPumpHook(pump);
    return std::make_shared<TWorkSocketUpdateLink>(std::move(socket));
  };
}

}  // namespace arv
