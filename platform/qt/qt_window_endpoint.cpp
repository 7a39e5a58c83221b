#include "arv/platform/qt/qt_window_endpoint.h"

namespace arv {

QtWindowEndpoint::QtWindowEndpoint(QObject* parent) : QObject(parent) {
  endpoint_.SetQuitHandler([this] { emit QuitRequested(); });
}

QtWindowEndpoint::~QtWindowEndpoint() { Close(); }

void QtWindowEndpoint::SetDataHandler(TWindowEndpoint::DataHandler handler) {
  endpoint_.SetDataHandler(std::move(handler));
}

bool QtWindowEndpoint::Open(const TSystemRoot& root, std::string_view caption, std::string* error) {
  Close();
  if (!endpoint_.Open(root, caption, error)) return false;
  notifier_ = new QSocketNotifier(endpoint_.NotifyFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QtWindowEndpoint::Dispatch);
  return true;
}

void QtWindowEndpoint::Close() {
  if (notifier_) {
    // A handler may close the endpoint while the notifier's signal is still being delivered.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  endpoint_.Close();
}

void QtWindowEndpoint::Dispatch() { endpoint_.DispatchPending(); }

}  // namespace arv
