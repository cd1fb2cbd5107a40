// Start-up marks for the start-up benchmark (bench/shell-startup.mjs). With ZELTO_STARTUP_TRACE set
// in the environment, each mark is written once to standard error as
// "zelto-startup <name> <milliseconds since the epoch>"; otherwise marking does nothing.
#pragma once

#include <QSet>
#include <QString>

namespace zelto {

class StartupTrace {
 public:
  StartupTrace();

  void mark(const QString& name);

 private:
  bool enabled_;
  QSet<QString> seen_;
};

}  // namespace zelto
