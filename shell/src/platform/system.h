// Calls into the operating system whose best form differs between Linux and the other POSIX systems
// (macOS). systemLinux.cpp makes them with the Linux calls (accept4, pipe2, socket flags, renameat2,
// malloc_trim); systemPosix.cpp with portable ones. The shell's other sources may not name the Linux
// calls at all (platform/portableSources.h): they go through these.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zelto::sys {

// A socket that is closed on exec and never blocks; -1 with errno set on failure. Writing to it
// once the peer has gone never raises SIGPIPE.
int openSocket(int domain, int type);

// The next connection waiting on `listener`, closed on exec and non-blocking; -1 with errno set
// (EAGAIN when none is waiting).
int acceptConnection(int listener);

// A pipe whose two ends are closed on exec and never block; false with errno set on failure.
bool openPipe(int fds[2]);

// ::send that never raises SIGPIPE.
ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size);

enum class Exchange { Done, Unsupported, Failed };
// Swaps the two paths in one step. Unsupported where the system or the file system has no atomic
// exchange (the caller then renames twice); Failed, with errno set, for any other failure.
Exchange exchangePaths(const char* a, const char* b);

// Whether freed memory must be handed back to the system now and then (releaseFreedMemory): not
// where the allocator does it by itself.
bool freedMemoryNeedsReleasing();
// Hands the freed pages the C library's allocator keeps mapped back to the system.
void releaseFreedMemory();

}  // namespace zelto::sys
