/*
 * Makes a factory whose links each own a new socket, with the pump hook set when one was given.
 */
#include "arv/client/app/server_link.h"

namespace arv {

TLinkFactory WorkSocketLinkFactory(TWorkSocket::TPumpHook pump) {
  return [pump = std::move(pump)](const std::string& host, int port, char kind) -> std::shared_ptr<TServerLink> {
    // Checked before the cast, which would wrap 65537 to 1; such a link is still returned, marked
    // invalid.
    const bool valid = port > 0 && port <= 65535;
    auto socket = TWorkSocket::Create(host, static_cast<std::uint16_t>(valid ? port : 0), kind);
    if (pump) socket->SetPumpHook(pump);
    auto link = std::make_shared<TWorkSocketLink>(std::move(socket));
    if (!valid) link->MarkInvalid();
    return link;
  };
}

}  // namespace arv
