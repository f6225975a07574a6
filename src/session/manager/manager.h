#pragma once
// The long-lived sessions of SQL windows: one registry keyed by session id
// ("{connectionId}:{sessionKey}", never parsed here), the rules that decide
// whether a registered session is reused, reopened or refused, and the
// maintenance that pings idle sessions and closes unused ones.
//
// How a statement runner uses a session:
//
//     TAZLO_TRY(auto ws, session::manager::acquire(session_id, profile));
//     auto run = ws->lock_run();           // waits for the window's other work
//     db::conn::DbConn& conn = *ws->conn;  // use it only while `run` is held
//     ... run the statement, keep conn.transaction_open up to date ...
//     bool open = ws->refresh_transaction_state().first;  // also stores had_transaction
//
// and, when a statement failed because the connection is gone and it no
// longer answers, `forget(session_id, message)`: the next acquire of that id
// then reports the lost changes once.
//
// No registry lock is held while the server is asked anything, except where
// a function says so.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/json.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::session::manager {

using Clock = std::chrono::steady_clock;

// Refusal when the window's connection now logs in elsewhere while its
// session still holds uncommitted work.
inline constexpr const char* kChangedWithChanges =
    "This SQL Window's session has uncommitted changes in the database the connection used before it was "
    "changed. Commit or roll back them first (switch back to that connection), then run again.";

using db::conn::kCommitOfFailedTransaction;

class WorksheetSession {
public:
    WorksheetSession(std::string id, std::string connection_id, std::string login, db::conn::DbConn::Ptr conn,
                     std::uint64_t generation);
    WorksheetSession(const WorksheetSession&) = delete;
    WorksheetSession& operator=(const WorksheetSession&) = delete;

    const std::string id;             // the session id it was opened under
    const std::string connection_id;  // the profile's `id`
    const std::string login;          // login_of(profile) at open
    const db::conn::DbConn::Ptr conn;
    // Held by whoever works on conn. Runners wait for it (lock_run); the
    // manager only tries it, except close, which waits after cancelling.
    std::mutex run_lock;
    const std::uint64_t generation;  // session-settings generation at open
    // Last known answer to "is a transaction open here"; written by the
    // manager and, after each piece of work, by the runners.
    std::atomic<bool> had_transaction{false};

    // Takes the run lock, waiting outside the scheduler's way.
    std::unique_lock<std::mutex> lock_run();

    // Under the run lock: asks the connection whether a transaction is open
    // (and whether it failed) and stores the first answer in had_transaction.
    std::pair<bool, bool> refresh_transaction_state();

    void touch();
    Clock::time_point last_use() const;

    // Under the run lock, around one statement of a window. A cancel that
    // names an execution reaches only that one (see cancel); begin waits
    // until no cancel request of the session is under way, so a late request
    // never stops a later statement. Fails when one is still unanswered.
    Status begin_execution(const std::string& execution_id);
    void end_execution();
    // Sends the cancel request when `execution_id` is absent or names the
    // running execution: false when there was nothing of it to stop.
    Result<bool> cancel_execution(const std::optional<std::string>& execution_id);
    // Between the statements of one execution that runs several: pause
    // stops cancel requests from reaching the server (none is under way
    // when it returns) while the housekeeping runs; resume answers false
    // when a cancel of this execution came meanwhile or earlier.
    void pause_execution();
    bool resume_execution();

private:
    mutable std::mutex last_use_lock_;
    Clock::time_point last_use_;
    std::mutex execution_lock_;
    std::condition_variable execution_cv_;
    std::string running_execution_;
    bool paused_ = false;      // between statements: a cancel is only noted
    bool stop_asked_ = false;  // a cancel named the running execution
    int cancels_under_way_ = 0;
};

// Marks the session's running execution until end() or the end of scope.
class RunningExecution {
public:
    explicit RunningExecution(WorksheetSession& s) : session_(&s) {}
    RunningExecution(const RunningExecution&) = delete;
    RunningExecution& operator=(const RunningExecution&) = delete;
    ~RunningExecution() { end(); }
    void end() {
        if (session_) session_->end_execution();
        session_ = nullptr;
    }

private:
    WorksheetSession* session_;
};

// Refusal of a statement while an earlier cancel request is unanswered.
inline constexpr const char* kCancelUnanswered =
    "An earlier cancel request of this session has not been answered by the server yet: a statement run now "
    "could be the one it stops. Run again in a moment, or disconnect the window.";

using SessionPtr = std::shared_ptr<WorksheetSession>;

// (open, aborted) of a connection, from the protocol's own transaction
// status: `BEGIN; SELECT 1` counts as open even though nothing was written,
// and a transaction opened by a statement the runners did not classify as a
// begin is seen as well. A connection whose state is unknown (broken)
// answers its transaction_open flag. Call it only while no other thread
// works on the connection (under the run lock).
std::pair<bool, bool> transaction_state_of(db::conn::DbConn& conn);

struct MaintenanceReport {
    std::vector<std::string> closed;  // closed because idle
    std::vector<std::string> lost;    // failed the keep-alive check
};
constexpr auto json_shape(lib::Of<MaintenanceReport>) {
    using T = MaintenanceReport;
    return lib::shape<T>("MaintenanceReport", lib::Rules{}, lib::field("closed", &T::closed),
                         lib::field("lost", &T::lost));
}
using lib::to_json;

// The window's session for the profile: reused, pinged, reopened or opened.
// Never holds the run lock when it returns.
Result<SessionPtr> acquire(const std::string& session_id, const connection::model::Connection& profile);

// The same for an id that names one piece of work (an import) rather than
// a window: when nothing is registered under it yet, an idle pooled session
// of the profile becomes its session (the pool's sessions are clean and set
// up as a new one would be), and only without one is a new one opened.
Result<SessionPtr> acquire_own(const std::string& session_id, const connection::model::Connection& profile);

// type (lower-cased), hostname, port, database, uri, username, sslMode
// (each trimmed and lower-cased) joined by NUL characters.
std::string login_of(const connection::model::Connection& profile);

// The message for a session that ended with uncommitted changes.
std::string lost_changes_message(std::string_view error);

// Called with the id before a session is closed or abandoned, so that work
// bound to it (a debugged program paused there) lets it go first. One hook.
void set_release_hook(std::function<void(const std::string& session_id)> hook);

// Removes the session; a running statement is cancelled and waited for,
// then an open transaction is committed or rolled back. Answers the
// commit's failure.
Status close(const std::string& session_id, bool commit);

// Sends a cancel request to the session's running statement: true when it
// was sent, false when the id has no session or `execution_id` names an
// execution that is not running (one that ended is never cancelled).
Result<bool> cancel(const std::string& session_id, const std::optional<std::string>& execution_id = std::nullopt);

// Drops the session without closing it on the server side first.
void abandon(const std::string& session_id);

// Drops a session whose connection was lost (recorded when it held work).
void forget(const std::string& session_id, const std::string& error);

// Logs the end of a session and records the loss when it held work.
void record_loss(const std::string& session_id, const WorksheetSession& session, const std::string& error);

bool has_transaction(const std::string& session_id);

// Pings sessions idle for at least keep_alive, closes those idle for at
// least close_after that hold no transaction. Busy sessions are skipped.
MaintenanceReport maintain(std::optional<Clock::duration> keep_alive, std::optional<Clock::duration> close_after);

// Closes every session of the profile id (exact match). All are closed even
// when one fails; the first failure is the answer.
Status close_connection_sessions(const std::string& connection_id, bool commit);

// "[session {id}] {text}" at level warn in the application log.
void log_event(std::string_view session_id, std::string_view text);

// Statement commands address a window's session by its id alone: the page
// attaches the profile once, the core keeps it until the session is closed
// or abandoned (or its connection's sessions are closed).
inline constexpr const char* kNotAttached =
    "This SQL Window's session is not open here: connect the window again, then run.";
// Refuses an empty id, or one holding NUL or bytes that are not UTF-8.
Status attach(const std::string& session_id, connection::model::Connection profile);
// The profile attached to the id, if any.
std::optional<connection::model::Connection> attached(const std::string& session_id);

// The registered session of an id, if any (no checks; tests and tools).
SessionPtr registered(const std::string& session_id);

}  // namespace tazlo::session::manager
