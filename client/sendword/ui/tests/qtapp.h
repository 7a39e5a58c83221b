// One QApplication for the window tests (offscreen).
#pragma once

#include <QApplication>

namespace arv::test {

inline void EnsureApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "sendword_ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace arv::test
