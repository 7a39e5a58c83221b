/*
 * Builds the factory that turns host, port and kind letter into a TWorkSocket with the given pump
 * hook, wrapped as a TSendFileLink.
 */
#include "arv/client/sendfile/send_file_link.h"

namespace arv {

TSendFileLinkFactory WorkSocketSendLinkFactory(TWorkSocket::TPumpHook pump) {
  return [pump = std::move(pump)](const std::string& host, int port, char kind) -> std::shared_ptr<TSendFileLink> {
    // Tested before the narrowing cast, which would turn 65537 into port 1.
    const bool valid = port >= 1 && port <= 65535;
    auto socket = TWorkSocket::Create(host, static_cast<std::uint16_t>(valid ? port : 0), kind);
    socket->SetPumpHook(pump);
    if (!valid) socket->Abort();  // never connects
    return std::make_shared<TWorkSocketSendLink>(std::move(socket));
  };
}

}  // namespace arv
