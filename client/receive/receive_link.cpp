/*
 * Supplies the receive windows with TWorkSocket connections and with the connect-then-login step
 * they begin with.
 */
#include "arv/client/receive/receive_link.h"

namespace arv {

TReceiveLinkFactory WorkSocketReceiveLinks(TWorkSocket::TPumpHook pump) {
  return [pump = std::move(pump)](const std::string& host, int port, char kind) -> std::shared_ptr<TReceiveLink> {
    // Checked before the cast, which would otherwise wrap: 65616 would become port 80.
    const auto portNumber = static_cast<std::uint16_t>(port >= 1 && port <= 65535 ? port : 0);
    auto socket = TWorkSocket::Create(host, portNumber, kind);
    socket->SetPumpHook(pump);
    return std::make_shared<TWorkSocketReceiveLink>(std::move(socket));
  };
}

bool ConnectAndLogin(TReceiveLink& link, const TLoginIdentity& login) {
  // Only a login result of 1 counts as success.
  return link.Reconnect() && link.Login(login.UserIdText, login.PasswordText) == 1;
}

}  // namespace arv
