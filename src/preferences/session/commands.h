#pragma once
#include "lib/dispatcher.h"

namespace tazlo::preferences::session::commands {

// set_session_preferences {preferences}: null, or the first refusal.
Result<Json> set_session_preferences(const lib::Args& args);

}  // namespace tazlo::preferences::session::commands
