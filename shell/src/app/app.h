// The shell's entry point.
#pragma once

namespace zelto {

// Starts the shell and runs its event loop; answers the process's exit status.
int run(int argc, char** argv);

}  // namespace zelto
