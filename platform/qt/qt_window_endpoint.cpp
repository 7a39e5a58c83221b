/*
 * Ties an endpoint to the Qt event loop: Open puts a socket notifier on its descriptor, and when
 * there is something to read the notifier calls Dispatch, which lets the endpoint run its
 * handlers. Close undoes both, and Open calls it first, so a failed Open leaves the endpoint
 * closed.
 */
#include "arv/platform/qt/qt_window_endpoint.h"

#include <thread>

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

bool QtWindowEndpoint::OpenWithin(const TSystemRoot& root, std::string_view caption, std::chrono::milliseconds limit,
                                  std::string* error) {
  // Blocks the calling thread, so its event loop stands still meanwhile. A limit of 100 ms gives
  // tries at about 0, 50 and 100 ms; a limit of 0 still gives one.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::string failure;
    if (Open(root, caption, &failure)) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (error) *error = failure;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void QtWindowEndpoint::Close() {
  if (notifier_) {
    // A handler may close the endpoint while the notifier's signal is still being delivered.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  // Comes after the notifier is disabled, so that it does not watch a closed descriptor.
  endpoint_.Close();
}

void QtWindowEndpoint::Dispatch() { endpoint_.DispatchPending(); }

}  // namespace arv
