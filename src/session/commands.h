#pragma once
// The commands of the worksheet sessions, and the disconnect sequence of one
// connection profile.
#include <string>

#include "lib/dispatcher.h"

namespace tazlo::session::commands {

// Closes the profile's worksheet sessions (commit or rollback), forgets its
// pooled sessions, closes its routes and starts its after-disconnect
// program; every step runs whatever the one before gave. Answers the first.
Status close_connection_sessions(const std::string& connection_id, bool commit);

// attach_worksheet_session {sessionId, connection}: later statement commands
// may name the session by its id alone; the session itself opens with the
// first statement, as before.
Result<Json> attach_worksheet_session(const lib::Args& args);
Result<Json> cancel_worksheet_execution(const lib::Args& args);
Result<Json> close_worksheet_session(const lib::Args& args);
Result<Json> close_connection_sessions_command(const lib::Args& args);
Result<Json> worksheet_transaction_state(const lib::Args& args);
Result<Json> maintain_worksheet_sessions(const lib::Args& args);
Result<Json> abandon_worksheet_session(const lib::Args& args);

}  // namespace tazlo::session::commands
