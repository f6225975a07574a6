#pragma once
// The unlock of a protected connection, recorded when the user confirms it.
#include "lib/dispatcher.h"

namespace tazlo::connection::protection::commands {
// (connection) -> {"unlock": token}
Result<Json> protection_unlock(const lib::Args& args);
// (connectionId) -> null; the connection is locked again.
Result<Json> protection_end(const lib::Args& args);
// (connection, sql) -> [{"allowed": bool, "reason": text}] per statement: what
// the server's reading says of each, for the guard's question before a read
// that may write or act outside its transaction.
Result<Json> check_read_only(const lib::Args& args);
}  // namespace tazlo::connection::protection::commands
