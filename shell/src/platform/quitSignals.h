// SIGTERM, SIGINT and SIGHUP quit through the event loop, so that the web profile writes its
// storage out. The web engine installs signal handlers of its own: on Linux the signals are blocked
// in every thread from the very start and read from a signalfd (quitSignalsLinux.cpp); elsewhere a
// self-pipe carries them (quitSignalsPosix.cpp).
#pragma once

class QObject;

namespace zelto {

// Called first thing, before any thread exists, so that every thread inherits what it sets.
void blockQuitSignals();

// Called once the web engine has started: from then on the signals end the event loop. `parent`
// owns what watches for them.
void quitOnSignals(QObject* parent);

}  // namespace zelto
