#pragma once
// The unlock of a protected connection, recorded when the user confirms it.
#include "lib/dispatcher.h"

namespace tazlo::connection::protection::commands {
// (connection) -> {"unlock": token}
Result<Json> protection_unlock(const lib::Args& args);
// (connectionId) -> null; the connection is locked again.
Result<Json> protection_end(const lib::Args& args);
}  // namespace tazlo::connection::protection::commands
