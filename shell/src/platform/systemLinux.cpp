// The Linux forms: each call sets its descriptor flags atomically, so that no program started by
// another thread in between inherits the descriptor.
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

// Present only when the program is linked with jemalloc (app/allocator.cpp).
extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    __attribute__((weak));

namespace zelto::sys {

int openSocket(int domain, int type) { return ::socket(domain, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

int acceptConnection(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

bool openPipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL);
}

Exchange exchangePaths(const char* a, const char* b) {
  if (::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) return Exchange::Done;
  return errno == EINVAL || errno == ENOSYS ? Exchange::Unsupported : Exchange::Failed;
}

// jemalloc hands freed pages back by itself.
bool freedMemoryNeedsReleasing() { return mallctl == nullptr; }

void releaseFreedMemory() { ::malloc_trim(0); }

}  // namespace zelto::sys
