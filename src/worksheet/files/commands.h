#pragma once
#include "lib/dispatcher.h"

namespace tazlo::worksheet::files::commands {
Result<Json> create_folder(const lib::Args& args);
}  // namespace tazlo::worksheet::files::commands
