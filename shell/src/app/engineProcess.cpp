// The web engine's helper program (renderer, zygote and utility processes), in place of the one Qt
// ships (the shell points the engine at it with QTWEBENGINEPROCESS_PATH). It does what Qt's does;
// what it adds is the allocator it is linked with, jemalloc: a page's process churns through
// allocations in a burst of traffic, and the C library's allocator kept some 6 MiB more of the
// fragments afterwards.
#include <QCoreApplication>

#include <ctime>
#include <string>
#include <vector>

namespace QtWebEngineCore {
int processMain(int argc, const char** argv);
}

// Inside the sandbox the time zone files cannot be opened; the engine answers these from what it
// read before. Exported, so that every library in the process reaches them.
namespace sandbox {
struct tm* localtime_override(const time_t* timep);
struct tm* localtime_r_override(const time_t* timep, struct tm* result);
}  // namespace sandbox

extern "C" {
// Read by jemalloc at its start. No background thread: the zygote forks the page processes and must
// have no thread of its own when it does; freed pages go back as the process allocates.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
const char* malloc_conf = "dirty_decay_ms:1000,muzzy_decay_ms:0,narenas:2";

struct tm* localtime(const time_t* timep) {
  return sandbox::localtime_override(timep);
}
struct tm* localtime_r(const time_t* timep, struct tm* result) {
  return sandbox::localtime_r_override(timep, result);
}
}

int main(int argc, const char** argv) {
  // The application object may rearrange the arguments it is given: it gets copies, the engine the
  // originals.
  std::vector<std::string> copies(argv, argv + argc);
  std::vector<char*> arguments;
  for (std::string& copy : copies) arguments.push_back(copy.data());
  arguments.push_back(nullptr);
  int count = argc;
  const QCoreApplication application(count, arguments.data());
  return QtWebEngineCore::processMain(argc, argv);
}
