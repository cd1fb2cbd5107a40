// The shell's worker threads: commands that touch files or wait on the system run there and answer
// the page from the main thread.
#pragma once

#include <functional>

#include "bridge/bridge.h"

namespace zelto {

// Runs `work` on a worker thread; its result, or the text of what it threw, goes to `reply` on the
// main thread.
void runOnWorker(std::function<CommandResult()> work, Reply reply);

}  // namespace zelto
