#pragma once
// The profile commands of the interface (all synchronous).
#include <string>

#include "connection/model/model.h"
#include "lib/dispatcher.h"
#include "lib/json_shape.h"

namespace tazlo::connection::commands {

// () -> array of Connection with secrets filled in from the keyring.
Result<Json> load_connections(const lib::Args& args);
// (connections: array of Connection) -> null.
Result<Json> save_connections(const lib::Args& args);
// () -> array of ConnectionSummary in file order; no keyring access.
Result<Json> list_connection_summaries(const lib::Args& args);
// Where a run that nobody watches (the MCP server, a scheduled task) finds
// a profile's password: "keyring" (saved), "source" (a command or a cloud
// service gives it at each login), "file" (PostgreSQL's password file has a
// line for the login) or "none" (it cannot log in with a password).
struct UnattendedLogin {
    std::string id;
    std::string password_from;
    bool operator==(const UnattendedLogin&) const = default;
};
constexpr auto json_shape(lib::Of<UnattendedLogin>) {
    using T = UnattendedLogin;
    return lib::shape<T>("UnattendedLogin", lib::Rules{}, lib::field("id", &T::id),
                         lib::field("passwordFrom", &T::password_from));
}
// The profile's source as far as the profile alone tells ("file" is left to
// the caller, who reads the password file).
std::string password_from(const model::Connection& profile);
// () -> array of UnattendedLogin in file order; no keyring access.
Result<Json> list_unattended_logins(const lib::Args& args);
// (connectionId: text) -> null; deletes the profile's keyring items.
Result<Json> delete_connection_password(const lib::Args& args);
// (connectionId: text) -> null; deletes the items and turns savePassword off.
Result<Json> forget_connection_password(const lib::Args& args);

}  // namespace tazlo::connection::commands
