#include "arv/client/notices/notice_link.h"

namespace arv {
namespace {

class TUnreachableLink : public TNoticeLink {
 public:
  bool Reconnect() override { return false; }
  int Login(std::string_view, std::string_view) override { return 0; }
  bool OpenSQL(std::string_view) override { return false; }
  int RowCount() const override { return 0; }
  bool GetRow(int, TStringList&) const override { return false; }
  bool ExecSQL(std::string_view) override { return false; }
  bool IsBusy() const override { return false; }
};

}  // namespace

TStatementLinkFactory WorkSocketStatementLinks(TWorkSocket::TPumpHook pump) {
  return [pump = std::move(pump)](const std::string& host, int port) -> std::shared_ptr<TNoticeLink> {
    if (port < 1 || port > 65535) return std::make_shared<TUnreachableLink>();
    auto socket = TWorkSocket::Create(host, static_cast<std::uint16_t>(port), 'S');
    socket->SetPumpHook(pump);
    return std::make_shared<TWorkSocketNoticeLink>(std::move(socket));
  };
}

}  // namespace arv
