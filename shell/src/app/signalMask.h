// The signal mask the shell sets for its own handling of SIGTERM, SIGINT and SIGHUP, kept out of
// the programs it starts.
#pragma once

#include <csignal>

namespace zelto {

// Blocks `blocked` in the calling thread (and so in every thread it starts afterwards), and makes
// every child process made by fork() start again with the mask from before: a program the shell
// starts (the desktop's opener, the browser that opens) must still stop on SIGTERM.
void blockInThisProcessOnly(const sigset_t& blocked);

}  // namespace zelto
