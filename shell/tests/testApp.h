// The one application object the tests that need an event loop share.
#pragma once

#include <QCoreApplication>

inline QCoreApplication& testApp() {
  static int argc = 1;
  static char name[] = "zelto-shell-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}
