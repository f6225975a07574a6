#pragma once
#include "lib/dispatcher.h"

namespace tazlo::lib::commands {
// Accepts the calling window and an optional colour; does nothing.
Result<Json> set_caption_color(const Args& args);
}  // namespace tazlo::lib::commands
