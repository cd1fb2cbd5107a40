// platform/system.h: built once against the Linux form (zelto-shell-tests) and once against the
// portable form that macOS uses (zelto-shell-posix-tests), so both are checked on this machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/system.h"

namespace {

namespace fs = std::filesystem;
namespace sys = zelto::sys;

// Closed on exec and non-blocking: a program started meanwhile inherits nothing, and no call waits.
void expectShellFlags(int fd, const char* what) {
  ASSERT_GE(fd, 0) << what << ": " << std::strerror(errno);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << what << " is inherited by programs the shell starts";
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK) << what << " blocks";
}

TEST(SystemCalls, DescriptorsAreClosedOnExecAndNeverBlock) {
  const int listener = sys::openSocket(AF_INET, SOCK_STREAM);
  expectShellFlags(listener, "a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  // Nothing waiting: answered at once.
  EXPECT_EQ(sys::acceptConnection(listener), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);

  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
  const int accepted = sys::acceptConnection(listener);
  expectShellFlags(accepted, "an accepted connection");

  int fds[2] = {-1, -1};
  ASSERT_TRUE(sys::openPipe(fds)) << std::strerror(errno);
  expectShellFlags(fds[0], "a pipe's read end");
  expectShellFlags(fds[1], "a pipe's write end");

  for (int fd : {listener, client, accepted, fds[0], fds[1]}) ::close(fd);
}

TEST(SystemCalls, SendingToAPeerThatHasGoneIsAnErrorNotASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  // SIGPIPE would end this test program.
  EXPECT_EQ(sys::sendWithoutSignal(pair[0], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(pair[0]);
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SystemCalls, ExchangesTwoFoldersAtOnceOrSaysItCannot) {
  std::string pattern = (fs::temp_directory_path() / "zelto-exchange-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  for (const char* name : {"a", "b"}) {
    fs::create_directories(root / name);
    std::ofstream(root / name / "name") << name;
  }
  const auto result = sys::exchangePaths((root / "a").c_str(), (root / "b").c_str());
  // Where the file system cannot exchange, both stay as they were and the installer renames twice.
  ASSERT_NE(result, sys::Exchange::Failed) << std::strerror(errno);
  const bool swapped = result == sys::Exchange::Done;
  EXPECT_EQ(read(root / "a/name"), swapped ? "b" : "a");
  EXPECT_EQ(read(root / "b/name"), swapped ? "a" : "b");

  if (swapped) {
    EXPECT_EQ(sys::exchangePaths((root / "a").c_str(), (root / "missing").c_str()), sys::Exchange::Failed);
    EXPECT_EQ(errno, ENOENT);
  }
  fs::remove_all(root);
}

}  // namespace
