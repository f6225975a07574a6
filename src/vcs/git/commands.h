#pragma once
// The interface's git commands; each takes an optional `executable`.
#include "lib/dispatcher.h"

namespace tazlo::vcs::git::commands {
Result<Json> git_repository(const lib::Args& args);
Result<Json> git_status(const lib::Args& args);
Result<Json> git_log(const lib::Args& args);
Result<Json> git_show(const lib::Args& args);
Result<Json> git_commit(const lib::Args& args);
Result<Json> git_sync(const lib::Args& args);
}  // namespace tazlo::vcs::git::commands
