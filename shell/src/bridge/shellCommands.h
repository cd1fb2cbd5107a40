// The shell's own bridge command.
#pragma once

#include "bridge/bridge.h"
#include "window/runInBackground.h"

namespace zelto {

// "set_run_in_background" {value: boolean}: stores the flag; a missing or non-boolean value is an
// error and leaves the flag unchanged.
inline CommandHandler setRunInBackgroundCommand(RunInBackground& flag) {
  return [&flag](const CallContext&, const Args& args, const Reply& reply) {
    const bool value = args.boolean(QStringLiteral("value"));
    flag.set(value);
    reply(CommandResult::success());
  };
}

}  // namespace zelto
