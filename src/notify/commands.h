#pragma once
// The listener commands: notify_listen (async) and notify_stop (sync).
#include "lib/dispatcher.h"

namespace tazlo::notify::commands {

Result<Json> notify_stop(const lib::Args& args);
Result<Json> notify_listen(const lib::Args& args);

}  // namespace tazlo::notify::commands
