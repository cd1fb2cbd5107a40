// Forced into every source of the shell but its Linux platform files (shell/CMakeLists.txt), so
// that a source naming a Linux-only call fails to build here, not first on macOS: such calls go
// through platform/system.h. The system headers that declare them come first (they may name them);
// <malloc.h> is refused by portable/malloc.h beside the sources' include path.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#if __has_include(<sys/signalfd.h>)
#include <sys/signalfd.h>
#endif

// Macros are undefined before they are poisoned: poisoning a defined macro is itself diagnosed.
#undef SOCK_CLOEXEC
#undef SOCK_NONBLOCK
#undef RENAME_EXCHANGE
#pragma GCC poison accept4 pipe2 SOCK_CLOEXEC SOCK_NONBLOCK renameat2 RENAME_EXCHANGE malloc_trim signalfd
