// The connections of the receive and open windows. Production wraps TWorkSocket; tests use fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/client/core/login_identity.h"
#include "arv/client/transfer/transfer_meter.h"
#include "arv/client/worksocket/work_socket.h"
#include "arv/common/text_helpers.h"

namespace arv {

class TReceiveLink {
 public:
  virtual ~TReceiveLink() = default;
  virtual bool Reconnect() = 0;
  virtual int Login(std::string_view userField, std::string_view passwordField) = 0;
  virtual bool ExecSQL(std::string_view sql) = 0;
  virtual bool OpenSQL(std::string_view sql) = 0;
  virtual int RowCount() const = 0;
  virtual bool GetRow(int index, TStringList& row) const = 0;
  virtual std::int64_t QueryFileSize(std::string_view serverName) = 0;
  virtual bool DownFile(std::string_view serverName, const std::filesystem::path& localPath) = 0;
  virtual bool DownNetDisk(std::string_view relativePath, const std::filesystem::path& localPath) = 0;
  // Ends the running wait; the connection is unusable afterwards.
  virtual void Abort() = 0;
  virtual std::int64_t Progress() const = 0;
  virtual std::int64_t TransferSize() const = 0;
  virtual TTransferCounterSource Counters() const = 0;
};

// A new, unconnected connection of the kind ('S' or 'D') to host and port.
using TReceiveLinkFactory =
    std::function<std::shared_ptr<TReceiveLink>(const std::string& host, int port, char kind)>;

class TWorkSocketReceiveLink : public TReceiveLink {
 public:
  explicit TWorkSocketReceiveLink(std::shared_ptr<TWorkSocket> socket) : socket_(std::move(socket)) {}
  bool Reconnect() override { return socket_->Reconnect(); }
  int Login(std::string_view u, std::string_view p) override { return socket_->Login(u, p); }
  bool ExecSQL(std::string_view sql) override { return socket_->ExecSQL(sql); }
  bool OpenSQL(std::string_view sql) override { return socket_->OpenSQL(sql); }
  int RowCount() const override { return socket_->RowCount(); }
  bool GetRow(int index, TStringList& row) const override { return socket_->GetRow(index, row); }
  std::int64_t QueryFileSize(std::string_view name) override { return socket_->QueryFileSize(name); }
  bool DownFile(std::string_view name, const std::filesystem::path& local) override {
    return socket_->DownFile(name, local);
  }
  bool DownNetDisk(std::string_view path, const std::filesystem::path& local) override {
    return socket_->DownNetDisk(path, local);
  }
  void Abort() override { socket_->Abort(); }
  std::int64_t Progress() const override { return socket_->Progress(); }
  std::int64_t TransferSize() const override { return socket_->TransferSize(); }
  TTransferCounterSource Counters() const override { return WorkSocketCounters(socket_); }
  const std::shared_ptr<TWorkSocket>& Socket() const { return socket_; }

 private:
  std::shared_ptr<TWorkSocket> socket_;
};

// Connections over TWorkSocket whose every wait runs pump. A port outside 1..65535 gives a
// connection that never connects.
TReceiveLinkFactory WorkSocketReceiveLinks(TWorkSocket::TPumpHook pump);

// Connects and logs in with the identity's fields; false when either fails.
bool ConnectAndLogin(TReceiveLink& link, const TLoginIdentity& login);

}  // namespace arv
