// The application object the widget tests need, made once and kept for the whole run.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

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

// The application object, unless the test binary made one of its own already.
inline void EnsureApplication() {
  if (!QApplication::instance()) TestApp();
}

}  // namespace arv::test
