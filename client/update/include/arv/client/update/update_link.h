// The connection of the self-update: the version query and the two downloads. Production wraps
// TWorkSocket; tests use fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/client/worksocket/work_socket.h"

namespace arv {

class TUpdateLink {
 public:
  virtual ~TUpdateLink() = default;
  virtual void SetOnError(std::function<void()> notification) = 0;
  virtual bool Reconnect() = 0;
  virtual int Login(std::string_view userField, std::string_view passwordField) = 0;
  // The server's version text and the size of its client program (TWorkSocket.CheckVersion).
  virtual void CheckVersion(std::string_view ownVersion, std::int64_t& size, std::string& serverVersion) = 0;
  // The announced size goes to size before the bytes come, so a meter can follow the transfer.
  virtual bool DownUpExe(const std::filesystem::path& localPath, std::int64_t& size) = 0;
  virtual bool DownloadKnownSize(const std::filesystem::path& localPath, std::int64_t size) = 0;
  virtual void Abort() = 0;
  // The bytes of the running (or last) transfer.
  virtual std::int64_t Progress() const = 0;
};

using TUpdateLinkFactory = std::function<std::shared_ptr<TUpdateLink>(const std::string& host, int port, char kind)>;

class TWorkSocketUpdateLink : public TUpdateLink {
 public:
  explicit TWorkSocketUpdateLink(std::shared_ptr<TWorkSocket> socket) : socket_(std::move(socket)) {}
  void SetOnError(std::function<void()> notification) override { socket_->SetOnError(std::move(notification)); }
  bool Reconnect() override { return socket_->Reconnect(); }
  int Login(std::string_view u, std::string_view p) override { return socket_->Login(u, p); }
  void CheckVersion(std::string_view own, std::int64_t& size, std::string& version) override {
    socket_->CheckVersion(own, size, version);
  }
  bool DownUpExe(const std::filesystem::path& local, std::int64_t& size) override {
    return socket_->DownUpExe(local, size);
  }
  bool DownloadKnownSize(const std::filesystem::path& local, std::int64_t size) override {
    return socket_->DownloadKnownSize(local, size);
  }
  void Abort() override { socket_->Abort(); }
  std::int64_t Progress() const override { return socket_->Progress(); }

 private:
  std::shared_ptr<TWorkSocket> socket_;
};

// Connections over TWorkSocket whose every wait runs pump. A port outside 1..65535 gives a
// connection that never connects.
TUpdateLinkFactory WorkSocketUpdateLinks(TWorkSocket::TPumpHook pump);

}  // namespace arv
