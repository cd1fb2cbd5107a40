// `RunInBackground`: whether closing the main window only hides it. One boolean behind the shell's
// only lock, held for exactly one read or one write.
#pragma once

#include <mutex>

namespace zelto {

class RunInBackground {
 public:
  explicit RunInBackground(bool initial = true) : value_(initial) {}

  bool get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(bool value) {
    std::lock_guard lock(mutex_);
    value_ = value;
  }

 private:
  mutable std::mutex mutex_;
  bool value_;
};

enum class CloseAction { Hide, Minimize, Close };

// What a close request of the main window does. A hidden window comes back only through the tray,
// so where the desktop shows no tray the window is minimised instead of hidden: the app keeps
// running and the window stays reachable from the task bar.
inline CloseAction decideClose(const RunInBackground& flag, bool trayAvailable = true) {
  if (!flag.get()) return CloseAction::Close;
  return trayAvailable ? CloseAction::Hide : CloseAction::Minimize;
}

}  // namespace zelto
