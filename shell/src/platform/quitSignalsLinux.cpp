#include <QApplication>
#include <QSocketNotifier>

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include "app/signalMask.h"
#include "platform/quitSignals.h"

namespace zelto {

namespace {
int signalDescriptor = -1;
}  // namespace

void blockQuitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
  blockInThisProcessOnly(set);
  signalDescriptor = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

void quitOnSignals(QObject* parent) {
  if (signalDescriptor < 0) return;
  auto* notifier = new QSocketNotifier(signalDescriptor, QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
    signalfd_siginfo info;
    while (::read(signalDescriptor, &info, sizeof info) == sizeof info) {
    }
    // exit(), not quit(): quit() asks the windows first, and a window running in the background
    // refuses to close.
    QApplication::exit(0);
  });
}

}  // namespace zelto
