/*
 * Tests four independent helpers of the shell: the development address taken from the arguments,
 * the resize edges of a frameless window, the building of the compiled configuration on a thread
 * of its own, and the blocking of signals. The first two are tables of inputs and results. The
 * last two watch real threads and a real child process, and the signal test puts the process's
 * signal mask back before its assertions.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/compiledConfig.h"
#include "app/devUrl.h"
#include "app/signalMask.h"
#include "window/windowEdges.h"

namespace {

TEST(DevUrl, OnlyLoopbackAddressesGivenExplicitly) {
  // Accepted hosts are localhost, ::1 and addresses starting with 127, such as 127.8.9.10.
  // localhost.example.com only begins like one of them, and a user name in front of a loopback
  // host is refused too.
  const struct {
    QStringList arguments;
    const char* url;  // nullptr: no override
    bool error;
  } cases[] = {
      {{}, nullptr, false},
      {{"--some-engine-flag"}, nullptr, false},
      {{"--dev-url", "http://127.0.0.1:5173/"}, "http://127.0.0.1:5173/", false},
      {{"--dev-url=http://localhost:5173"}, "http://localhost:5173", false},
      {{"--dev-url", "https://[::1]:8443/"}, "https://[::1]:8443/", false},
      {{"--dev-url", "http://127.8.9.10/"}, "http://127.8.9.10/", false},
      {{"--dev-url", "http://example.com/"}, nullptr, true},
      {{"--dev-url", "http://192.168.1.2:5173/"}, nullptr, true},
      {{"--dev-url", "http://localhost.example.com/"}, nullptr, true},
      {{"--dev-url", "file:///tmp/index.html"}, nullptr, true},
      {{"--dev-url", "http://user@127.0.0.1/"}, nullptr, true},
      {{"--dev-url"}, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QString error;
    const auto url = zelto::devUrlFromArguments(c.arguments, &error);
    // The error and the result are checked separately, because an absent --dev-url and a refused
    // one both return no address; only the refused one sets an error.
    EXPECT_EQ(!error.isEmpty(), c.error);
    if (c.url) {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->toString().toStdString(), c.url);
    } else {
      EXPECT_FALSE(url.has_value());
    }
  }
}

TEST(WindowEdges, BorderPointsResizeTheFramelessWindow) {
  const QSize size(1280, 832);
  const struct {
    QPoint pos;
    Qt::Edges edges;
  } cases[] = {
      {{640, 400}, {}},
      {{0, 400}, Qt::LeftEdge},
      {{1279, 400}, Qt::RightEdge},
      {{640, 2}, Qt::TopEdge},
      {{640, 831}, Qt::BottomEdge},
      {{1, 1}, Qt::LeftEdge | Qt::TopEdge},
      {{1278, 830}, Qt::RightEdge | Qt::BottomEdge},
      {{5, 400}, {}},
      {{-1, 400}, {}},
      {{1280, 400}, {}},
  };
  for (const auto& c : cases) {
    // With a border of 5, x = 5 is already past the left edge. Columns run from 0 to 1279, so -1
    // and 1280 lie outside the window and give no edge.
    EXPECT_EQ(zelto::resizeEdgesAt(size, c.pos, 5), c.edges) << c.pos.x() << "," << c.pos.y();
  }
}

TEST(CompiledConfig, BuildsOnItsOwnLargeStackAndPassesFailuresOn) {
  // Starts as true so that the later check for false proves that the call has written it.
  bool threadError = true;
  std::atomic<bool> ranElsewhere = false;
  const auto caller = std::this_thread::get_id();
  const auto config = zelto::buildOnLargeStack(
      [&] {
        ranElsewhere = std::this_thread::get_id() != caller;
        // Uses most of an 8 MiB stack: it would overflow a default-sized thread stack on some systems.
        volatile char deep[6 * 1024 * 1024];
        // Writing to both ends reaches across the full 6 MiB, and volatile keeps the compiler from
        // dropping the array.
        deep[0] = 1;
        deep[sizeof deep - 1] = deep[0];
        return zelto::buildCompiledConfig();
      },
      &threadError);
  EXPECT_FALSE(threadError);
  EXPECT_TRUE(ranElsewhere);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->mainWindow.innerSize, QSize(1280, 832));
  EXPECT_TRUE(config->permissions.allows("main", "set_run_in_background"));

  // An exception that leaves a std::thread's function ends the process, so it has to be caught on
  // the building thread and thrown again in the caller.
  EXPECT_THROW(zelto::buildOnLargeStack(
                   []() -> zelto::CompiledConfig { throw std::runtime_error("bad table"); }, &threadError),
               std::runtime_error);
}

// The shell blocks the quit signals for its own handling; a program it starts (as QDesktopServices
// and the restart do, through QProcess::startDetached) must not inherit that.
TEST(SignalMask, ProgramsTheShellStartsDoNotInheritItsBlockedSignals) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigset_t quit;
  sigemptyset(&quit);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quit, sig);
  zelto::blockInThisProcessOnly(quit);

  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("mask"));
  QProcess probe;
  probe.setProgram(QStringLiteral("/bin/grep"));
  // /proc/self is resolved by grep itself, so the line shows the mask that the started program
  // received.
  probe.setArguments({QStringLiteral("SigBlk"), QStringLiteral("/proc/self/status")});
  probe.setStandardOutputFile(out);
  const bool started = probe.startDetached();
  sigset_t now;
  // Puts the old mask back and fetches the current one in a single call. It stands before the
  // assertions, so a failure cannot leave the signals blocked for later tests.
  pthread_sigmask(SIG_SETMASK, &before, &now);
  ASSERT_TRUE(started);
  EXPECT_EQ(sigismember(&now, SIGTERM), 1) << "the shell itself keeps them blocked";

  QByteArray line;
  // A detached program cannot be waited for, so the file is polled until its line is complete, for
  // at most 20 seconds.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !line.endsWith('\n') && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QFile file(out);
    if (file.open(QIODevice::ReadOnly)) line = file.readAll();
  }
  // The mask the process had before: /proc shows signal n as bit n - 1.
  quint64 expected = 0;
  // SIGTERM is 15, for example, and would set bit 14, which is 0x4000.
  for (int sig = 1; sig <= 64; ++sig)
    if (sigismember(&before, sig) == 1) expected |= quint64{1} << (sig - 1);
  // The line reads "SigBlk:", a tab and 16 hex digits, so field 1 is the mask and the expected
  // number is padded with zeros to the same width.
  EXPECT_EQ(line.trimmed().split('\t').value(1), QByteArray::number(expected, 16).rightJustified(16, '0'));
}

}  // namespace
