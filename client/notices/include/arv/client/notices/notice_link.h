// The connections the notice code talks over: the login's main connection (poll and presence) and
// the viewer's own statement connections (marking read). Production wraps TWorkSocket; tests use
// fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/client/worksocket/work_socket.h"
#include "arv/common/text_helpers.h"

namespace arv {

class TNoticeLink {
 public:
  virtual ~TNoticeLink() = default;
  virtual bool Reconnect() = 0;
  virtual int Login(std::string_view userField, std::string_view passwordField) = 0;
  virtual bool OpenSQL(std::string_view sql) = 0;
  virtual int RowCount() const = 0;
  virtual bool GetRow(int index, TStringList& row) const = 0;
  virtual bool ExecSQL(std::string_view sql) = 0;
  // A request waits for its reply on this connection.
  virtual bool IsBusy() const = 0;
};

// The main connection as it is now (the login replaces it at every re-login); null when there is none.
using TMainLinkSource = std::function<std::shared_ptr<TNoticeLink>()>;
// A new, unconnected statement connection to host and port.
using TStatementLinkFactory = std::function<std::shared_ptr<TNoticeLink>(const std::string& host, int port)>;

class TWorkSocketNoticeLink : public TNoticeLink {
 public:
  explicit TWorkSocketNoticeLink(std::shared_ptr<TWorkSocket> socket) : socket_(std::move(socket)) {}
  bool Reconnect() override { return socket_->Reconnect(); }
  int Login(std::string_view userField, std::string_view passwordField) override {
    return socket_->Login(userField, passwordField);
  }
  bool OpenSQL(std::string_view sql) override { return socket_->OpenSQL(sql); }
  int RowCount() const override { return socket_->RowCount(); }
  bool GetRow(int index, TStringList& row) const override { return socket_->GetRow(index, row); }
  bool ExecSQL(std::string_view sql) override { return socket_->ExecSQL(sql); }
  bool IsBusy() const override { return socket_->IsBusy(); }

 private:
  std::shared_ptr<TWorkSocket> socket_;
};

// Statement connections (kind 'S') over TWorkSocket; every wait runs pump. A port outside
// 1..65535 gives a connection that never connects.
TStatementLinkFactory WorkSocketStatementLinks(TWorkSocket::TPumpHook pump);

}  // namespace arv
