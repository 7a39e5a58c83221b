// The connections the file sender and the net-disk upload use, behind an interface so that a test can wrap the real one
// and fail a chosen step. Production wraps TWorkSocket.
#pragma once

#include "arv/client/transfer/transfer_meter.h"
#include "arv/client/worksocket/work_socket.h"
#include "arv/common/text_helpers.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace arv {

class TSendFileLink {
 public:
  virtual ~TSendFileLink() = default;
  virtual void SetOnError(std::function<void()> notification) = 0;
  virtual bool Reconnect() = 0;
  virtual int Login(std::string_view userField, std::string_view passwordField) = 0;
  virtual bool UpFile(const std::filesystem::path& localPath, std::string_view serverFileName) = 0;
  // Into the net disk: relativePath is the folder, "/" and the server file name.
  virtual bool UpNetDisk(const std::filesystem::path& localPath, std::string_view relativePath) = 0;
  virtual bool ExecSQL(std::string_view sql) = 0;
  virtual bool OpenSQL(std::string_view sql) = 0;
  virtual int RowCount() const = 0;
  virtual bool GetRow(int index, TStringList& row) const = 0;
  // The commit, then the end of the connection once the server has closed it (see TWorkSocket).
  virtual bool SaveUpFilesAndClose(std::chrono::milliseconds timeout) = 0;
  virtual void Abort() = 0;
  // The byte counters of the meter.
  virtual TTransferCounterSource Counters() const = 0;
};

// host and port from the login; kind is the connection kind letter.
using TSendFileLinkFactory =
    std::function<std::shared_ptr<TSendFileLink>(const std::string& host, int port, char kind)>;

class TWorkSocketSendLink : public TSendFileLink {
 public:
  explicit TWorkSocketSendLink(std::shared_ptr<TWorkSocket> socket) : socket_(std::move(socket)) {}
  void SetOnError(std::function<void()> notification) override { socket_->SetOnError(std::move(notification)); }
  bool Reconnect() override { return socket_->Reconnect(); }
  int Login(std::string_view userField, std::string_view passwordField) override {
    return socket_->Login(userField, passwordField);
  }
  bool UpFile(const std::filesystem::path& localPath, std::string_view serverFileName) override {
    return socket_->UpFile(localPath, serverFileName);
  }
  bool UpNetDisk(const std::filesystem::path& localPath, std::string_view relativePath) override {
    return socket_->UpNetDisk(localPath, relativePath);
  }
  bool ExecSQL(std::string_view sql) override { return socket_->ExecSQL(sql); }
  bool OpenSQL(std::string_view sql) override { return socket_->OpenSQL(sql, 99); }
  int RowCount() const override { return socket_->RowCount(); }
  bool GetRow(int index, TStringList& row) const override { return socket_->GetRow(index, row); }
  bool SaveUpFilesAndClose(std::chrono::milliseconds timeout) override {
    return socket_->SaveUpFilesAndClose(timeout);
  }
  void Abort() override { socket_->Abort(); }
  TTransferCounterSource Counters() const override { return WorkSocketCounters(socket_); }

  const std::shared_ptr<TWorkSocket>& Socket() const { return socket_; }

 private:
  std::shared_ptr<TWorkSocket> socket_;
};

// Connections over TWorkSocket; every wait runs pump (the window passes one that handles its
// events). A port outside 1..65535 gives a connection that never connects.
TSendFileLinkFactory WorkSocketSendLinkFactory(TWorkSocket::TPumpHook pump);

}  // namespace arv
