// `RestartRequest`: whether the page asked for a fresh copy of the program once this one has ended
// ("plugin:process|restart"), and which program that is. Owned by the start-up, read once the event
// loop has ended; written on the main thread only.
#pragma once

#include <QString>

namespace zelto {

class RestartRequest {
 public:
  void request() { requested_ = true; }
  bool requested() const { return requested_; }

  // An installed update names its own program; the restart starts that one.
  void setProgram(const QString& program) { program_ = program; }
  // The program a restart starts: `fallback` (this program) unless an update named its own.
  QString program(const QString& fallback) const { return program_.isEmpty() ? fallback : program_; }

 private:
  bool requested_ = false;
  QString program_;
};

}  // namespace zelto
