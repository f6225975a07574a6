#pragma once
// The read-only lock of protected connections, held by the core: a
// connection whose preferences mark it protected and "read-only until
// unlocked" runs no write until the window's guard has recorded an unlock
// for its login. The unlock is a token the core hands out and each call
// carries back (argument `unlock`); it ends at Log Off.
#include <optional>
#include <string>
#include <string_view>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/dispatcher.h"
#include "lib/json.h"
#include "lib/result.h"

namespace tazlo::connection::protection {

// How every refusal of a locked connection begins (the interface offers
// "Unlock and run" on it).
inline constexpr const char* kLockedPrefix = "This protected connection is read-only until you unlock it";

// From a preferences document (the file's form): the connection (id cut at
// "#db:") is protected and "read-only until unlocked".
bool read_only_until_unlocked(const Json& preferences, std::string_view connection_id);
// The same from the preferences file; a missing or unreadable file is the
// defaults (nothing protected), as for the interface.
bool read_only_until_unlocked(std::string_view connection_id);

// Records an unlock for the profile's login and answers its token.
std::string unlock(const model::Connection& profile);
// Ends the unlock of the connection id (of a base id also those of its other databases).
void end_unlocks(std::string_view connection_id);
// The token recorded for the profile's login, when it is unlocked.
bool holds_unlock(const model::Connection& profile, std::string_view token);

// Whether the window's guard recorded an unlock for the profile's login.
bool login_unlocked(const model::Connection& profile);

// Locked for this call: read-only until unlocked, and the call does not
// carry the unlock recorded for the profile's login (argument `unlock`).
bool locked(const model::Connection& profile, const lib::Args& args);
// The same for a run without a window (no unlock can be given).
bool locked(const model::Connection& profile, std::optional<std::string_view> token = std::nullopt);
// Fails with a refusal naming what was refused when the call is locked.
Status refuse_when_locked(const model::Connection& profile, const lib::Args& args, std::string_view what);
// The refusal text itself.
std::string refusal(std::string_view what);

// For a statement a locked connection runs in its read-only frame: fails
// (with a refusal) unless the server's own reading of it reaches nothing a
// read-only transaction cannot stop (dblink, signals, server files, ...).
// Runs on the session the statement will run on, under its run lock.
Status refuse_escapes(db::conn::DbConn& session, std::string_view statement);
// Whether the frame runs the statement at all (the others it refuses unsent).
bool frame_runs(std::string_view statement);

// Runs a profile's On connect SQL on its new session (the runner of
// db::conn::set_init_sql_runner). While the login is locked only session
// settings and checked reads run, in a read-only frame; anything else fails
// the connect with a refusal and writes nothing.
Status run_on_connect(db::conn::DbConn& session, const model::Connection& profile, const std::string& sql);

}  // namespace tazlo::connection::protection
