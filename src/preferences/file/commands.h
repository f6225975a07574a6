/*
 * Declares the preferences commands, which share one signature: lib::Args in, Result<Json> out.
 */
#pragma once
#include "lib/dispatcher.h"

namespace tazlo::preferences::file::commands {
Result<Json> load_preferences(const lib::Args& args);
Result<Json> save_preferences(const lib::Args& args);
Result<Json> backup_preferences(const lib::Args& args);
}  // namespace tazlo::preferences::file::commands
