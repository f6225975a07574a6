/*
 * Answers the worksheet session commands by reading their arguments and calling the session
 * manager. Arguments are read first, so a missing or mistyped one is refused before any session is
 * touched. No state is kept here; sessions and attached profiles live in the manager.
 */
#include "session/commands.h"

#include <algorithm>
#include <chrono>

#include "connection/model/model.h"
#include "session/disconnect.h"
#include "session/manager/manager.h"

namespace tazlo::session::commands {

Status close_connection_sessions(const std::string& connection_id, bool commit) {
    // The result is held back, not returned at once, so that a failed commit doesn't keep the
    // later steps from running. Sessions end first, as their commit or rollback still needs the
    // server.
    Status closed = manager::close_connection_sessions(connection_id, commit);
    disconnect::forget_pooled(connection_id);
    disconnect::close_routes(connection_id);
    disconnect::start_after_disconnect(connection_id);
    return closed;
}

Result<Json> attach_worksheet_session(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_CHECK(manager::attach(id, std::move(profile)));
    return Json(nullptr);
}

Result<Json> cancel_worksheet_execution(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto execution, args.optional<std::string>("executionId"));
    // False is an ordinary answer, not a failure: the id has no session, or the named execution is
    // no longer running.
    TAZLO_TRY(bool sent, manager::cancel(id, execution));
    return Json(sent);
}

Result<Json> close_worksheet_session(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    TAZLO_TRY(bool commit, args.required<bool>("commit"));
    // An id without a session succeeds, so closing twice does no harm. Asking to commit a
    // transaction that already failed is reported as an error after the rollback.
    TAZLO_CHECK(manager::close(id, commit));
    return Json(nullptr);
}

Result<Json> close_connection_sessions_command(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("connectionId"));
    TAZLO_TRY(bool commit, args.required<bool>("commit"));
    TAZLO_CHECK(close_connection_sessions(id, commit));
    return Json(nullptr);
}

Result<Json> worksheet_transaction_state(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    // While a statement runs, this is the last stored answer, since the connection can't be asked
    // then. An unknown id gives false.
    return Json(manager::has_transaction(id));
}

Result<Json> maintain_worksheet_sessions(const lib::Args& args) {
    TAZLO_TRY(std::uint64_t keep_alive, args.required<std::uint64_t>("keepAliveSeconds"));
    TAZLO_TRY(std::uint64_t close_after, args.required<std::uint64_t>("closeAfterSeconds"));
    // 0: that interval is not given. Large values saturate.
    auto interval = [](std::uint64_t s) -> std::optional<manager::Clock::duration> {
        if (s == 0) return std::nullopt;
        // A hundred years, 3,153,600,000 seconds. The cap keeps the conversion to the clock's own
        // unit from overflowing: in nanoseconds it is about 3.2e18, below the signed 64-bit limit
        // of about 9.2e18.
        constexpr std::uint64_t kMax = 100ull * 365 * 24 * 3600;
        return std::chrono::seconds(static_cast<std::int64_t>(std::min(s, kMax)));
    };
    return manager::to_json(manager::maintain(interval(keep_alive), interval(close_after)));
}

Result<Json> abandon_worksheet_session(const lib::Args& args) {
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    manager::abandon(id);
    return Json(nullptr);
}

}  // namespace tazlo::session::commands
