// The application object the widget tests need, made once and kept for the whole run.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace arv::test {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "arvona_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // never destroyed: outlives every test
  return *app;
}

// Runs the event loop until done() holds or the time limit passes; returns done().
inline bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Runs act on the next modal window of type T once it is the active modal widget (acting on a
// dialog that a click opens with exec()). Watches while it lives.
template <class T>
class TOnModal {
 public:
  explicit TOnModal(std::function<void(T&)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
        timer_.stop();
        done_ = true;
        act_(*dialog);
      }
    });
    timer_.start();
  }
  TOnModal(const TOnModal&) = delete;
  TOnModal& operator=(const TOnModal&) = delete;
  bool Done() const { return done_; }

 private:
  std::function<void(T&)> act_;
  QTimer timer_;
  bool done_ = false;
};

// The application object, unless the test binary made one of its own already.
inline void EnsureApplication() {
  if (!QApplication::instance()) TestApp();
}

}  // namespace arv::test
