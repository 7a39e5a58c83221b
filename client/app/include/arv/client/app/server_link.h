// The one connection the login window keeps to the server, behind an interface so that the login
// logic runs against a fake in tests. Production wraps TWorkSocket.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/client/worksocket/work_socket.h"
#include "arv/common/text_helpers.h"

namespace arv {

class TServerLink {
 public:
  virtual ~TServerLink() = default;
  virtual void SetOnError(std::function<void()> notification) = 0;
  virtual bool Reconnect() = 0;
  virtual int Login(std::string_view userField, std::string_view passwordField) = 0;
  virtual bool OpenSQL(std::string_view sql) = 0;
  virtual int RowCount() const = 0;
  virtual bool GetRow(int index, TStringList& row) const = 0;
  // A statement waits for its reply on this connection.
  virtual bool IsBusy() const = 0;
  virtual void Abort() = 0;
};

// host and port as the settings give them; kind is the connection kind letter.
using TLinkFactory = std::function<std::shared_ptr<TServerLink>(const std::string& host, int port, char kind)>;

class TWorkSocketLink : public TServerLink {
 public:
  explicit TWorkSocketLink(std::shared_ptr<TWorkSocket> socket) : socket_(std::move(socket)) {}
  void SetOnError(std::function<void()> notification) override { socket_->SetOnError(std::move(notification)); }
  bool Reconnect() override { return valid_ && socket_->Reconnect(); }
  int Login(std::string_view userField, std::string_view passwordField) override {
    return socket_->Login(userField, passwordField);
  }
  bool OpenSQL(std::string_view sql) override { return socket_->OpenSQL(sql, 99); }
  int RowCount() const override { return socket_->RowCount(); }
  bool GetRow(int index, TStringList& row) const override { return socket_->GetRow(index, row); }
  bool IsBusy() const override { return socket_->IsBusy(); }
  void Abort() override { socket_->Abort(); }

  const std::shared_ptr<TWorkSocket>& Socket() const { return socket_; }
  // A port outside 1..65535 never connects.
  void MarkInvalid() { valid_ = false; }

 private:
  std::shared_ptr<TWorkSocket> socket_;
  bool valid_ = true;
};

// Connections over TWorkSocket; every wait runs pump (the windowed client processes its events).
TLinkFactory WorkSocketLinkFactory(TWorkSocket::TPumpHook pump);

}  // namespace arv
