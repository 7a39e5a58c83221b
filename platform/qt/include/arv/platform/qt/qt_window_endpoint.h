// A window's named endpoint on the Qt event loop: messages are handled on the thread that owns this
// object (the user-interface thread), and each sender gets its answer after the handler returned.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "arv/platform/desktop/window_endpoint.h"

namespace arv {

class QtWindowEndpoint : public QObject {
  Q_OBJECT

 public:
  explicit QtWindowEndpoint(QObject* parent = nullptr);
  ~QtWindowEndpoint() override;

  // The WM_COPYDATA handler: gets the sender's bytes, returns the value the sender receives.
  void SetDataHandler(TWindowEndpoint::DataHandler handler);
  // Takes messages from root besides our own user; set before Open.
  void AcceptRootPeers(bool on) { endpoint_.AcceptRootPeers(on); }
  bool Open(const TSystemRoot& root, std::string_view caption, std::string* error = nullptr);
  // Open, tried again while another endpoint holds the caption, for at most limit: a program that
  // restarts itself starts before the old process has let go of its endpoint.
  bool OpenWithin(const TSystemRoot& root, std::string_view caption, std::chrono::milliseconds limit,
                  std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return endpoint_.IsOpen(); }

 signals:
  // A sender posted a quit (WM_QUIT).
  void QuitRequested();

 private:
  void Dispatch();

  TWindowEndpoint endpoint_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace arv
