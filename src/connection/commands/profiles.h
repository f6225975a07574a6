#pragma once
// The profile commands of the interface (all synchronous).
#include "lib/dispatcher.h"

namespace tazlo::connection::commands {

// () -> array of Connection with secrets filled in from the keyring.
Result<Json> load_connections(const lib::Args& args);
// (connections: array of Connection) -> null.
Result<Json> save_connections(const lib::Args& args);
// () -> array of ConnectionSummary in file order; no keyring access.
Result<Json> list_connection_summaries(const lib::Args& args);
// (connectionId: text) -> null; deletes the profile's keyring items.
Result<Json> delete_connection_password(const lib::Args& args);
// (connectionId: text) -> null; deletes the items and turns savePassword off.
Result<Json> forget_connection_password(const lib::Args& args);

}  // namespace tazlo::connection::commands
