/*
 * Reads the environment once, at construction, where an empty variable counts as unset. A repeated
 * name is skipped, so its first moment stands.
 */
#include "app/startupTrace.h"

#include <QDateTime>

#include <cstdio>

namespace zelto {

StartupTrace::StartupTrace() : enabled_(!qEnvironmentVariableIsEmpty("ZELTO_STARTUP_TRACE")) {}

void StartupTrace::mark(const QString& name) {
  if (!enabled_ || seen_.contains(name)) return;
  seen_.insert(name);
  std::fprintf(stderr, "zelto-startup %s %lld\n", qPrintable(name),
               static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
  std::fflush(stderr);
}

}  // namespace zelto
