// The portable forms (macOS and other POSIX systems). The descriptor flags are set right after the
// descriptor is made: POSIX has no call that does both at once.
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#if defined(__APPLE__)
#include <malloc/malloc.h>
#endif

#include "platform/system.h"

namespace zelto::sys {

namespace {

bool setFlags(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  return status >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Made for the caller, or closed with errno kept.
int flagged(int fd) {
  if (fd < 0) return -1;
  if (!setFlags(fd)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  return fd;
}

}  // namespace

int openSocket(int domain, int type) { return flagged(::socket(domain, type, 0)); }

int acceptConnection(int listener) { return flagged(::accept(listener, nullptr, nullptr)); }

bool openPipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  if (setFlags(fds[0]) && setFlags(fds[1])) return true;
  const int error = errno;
  ::close(fds[0]);
  ::close(fds[1]);
  errno = error;
  return false;
}

ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size) {
#if defined(MSG_NOSIGNAL)
  return ::send(fd, data, size, MSG_NOSIGNAL);
#else
  return ::send(fd, data, size, 0);  // the socket was made with SO_NOSIGPIPE
#endif
}

Exchange exchangePaths([[maybe_unused]] const char* a, [[maybe_unused]] const char* b) {
#if defined(__APPLE__)
  if (::renamex_np(a, b, RENAME_SWAP) == 0) return Exchange::Done;
  return errno == ENOTSUP || errno == EINVAL ? Exchange::Unsupported : Exchange::Failed;
#else
  return Exchange::Unsupported;
#endif
}

#if defined(__APPLE__)
bool freedMemoryNeedsReleasing() { return true; }
void releaseFreedMemory() { ::malloc_zone_pressure_relief(nullptr, 0); }
#else
bool freedMemoryNeedsReleasing() { return false; }
void releaseFreedMemory() {}
#endif

}  // namespace zelto::sys
