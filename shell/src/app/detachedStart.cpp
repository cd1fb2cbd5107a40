/*
 * Launches a program and returns without waiting for it to end. With glibc it uses posix_spawn,
 * whose file actions and attributes clear the descriptors and signal state a child would otherwise
 * inherit; elsewhere QProcess does the launch.
 */
#include "app/detachedStart.h"

#include <QProcess>

#include <csignal>
#include <vector>

#if defined(__GLIBC__)
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace zelto {

bool startDetachedProgram(const QString& program, const QStringList& arguments) {
#if defined(__GLIBC__)
  const QByteArray path = program.toLocal8Bit();
  std::vector<QByteArray> owned{path};
  for (const auto& argument : arguments) owned.push_back(argument.toLocal8Bit());
  std::vector<char*> argv;
  // These pointers lead into the byte arrays in owned, which must stay alive and unchanged until
  // the spawn call.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits the signal mask, and this program blocks its quit signals at start; without
  // the empty mask the new copy would start with them blocked.
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t reset;
  sigemptyset(&reset);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&reset, sig);
  posix_spawnattr_setsigdefault(&attributes, &reset);
  // Without these flags the mask and the default-signal set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int status = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return status == 0;
#else
  return QProcess::startDetached(program, arguments);
#endif
}

}  // namespace zelto
