/*
 * Keeps the run-time state of one database session: who may run on it, which statement is running,
 * whether a transaction is open, and when it was last used. A statement is bracketed by
 * begin_execution and end_execution, with pause_execution and resume_execution in between for
 * stretches where a cancel must not reach the server. cancel_execution comes from other threads
 * and meets these calls through execution_lock_, a count of cancels in flight and a condition
 * variable. The process-wide registries and the wording for lost changes are here too.
 */
#include <libpq-fe.h>

#include <fmt/format.h>

#include "db/pool/pool.h"
#include "diagnostics/diagnostics.h"
#include "lib/runtime.h"
#include "session/manager/manager.h"
#include "session/manager/registry.h"

namespace tazlo::session::manager {

namespace detail {

Sessions& sessions() {
    static Sessions reg;
    return reg;
}

Lost& lost() {
    static Lost reg;
    return reg;
}

// Takes no lock itself, so the caller must hold reg.lock. Comparing the pointer as well as the id
// keeps a newer session registered under the same id.
bool remove_if_same(Sessions& reg, const std::string& id, const SessionPtr& session) {
    auto it = reg.map.find(id);
    if (it == reg.map.end() || it->second != session) return false;
    reg.map.erase(it);
    return true;
}

}  // namespace detail

WorksheetSession::WorksheetSession(std::string id_, std::string connection_id_, std::string login_,
                                   db::conn::DbConn::Ptr conn_, std::uint64_t generation_)
    : id(std::move(id_)),
      connection_id(std::move(connection_id_)),
      login(std::move(login_)),
      conn(std::move(conn_)),
      generation(generation_),
      last_use_(Clock::now()) {}

std::unique_lock<std::mutex> WorksheetSession::lock_run() {
    std::unique_lock<std::mutex> run(run_lock, std::try_to_lock);
    if (!run.owns_lock()) lib::runtime::block_in_place([&] { run.lock(); });
    return run;
}

std::pair<bool, bool> WorksheetSession::refresh_transaction_state() {
    auto state = transaction_state_of(*conn);
    had_transaction.store(state.first);
    return state;
}

void WorksheetSession::touch() {
    std::lock_guard lock(last_use_lock_);
    last_use_ = Clock::now();
}

Clock::time_point WorksheetSession::last_use() const {
    std::lock_guard lock(last_use_lock_);
    return last_use_;
}

namespace {
// A cancel request gives up at its deadline; its thread may take a moment more.
constexpr auto kSettleWait = db::conn::kCancelDeadline + std::chrono::seconds(1);
}  // namespace

// PostgreSQL aims a cancel at the connection, not at a statement, so a late one would stop the
// wrong statement. The new id is therefore recorded only once no cancel is in flight; otherwise
// the call fails and the earlier state stays.
Status WorksheetSession::begin_execution(const std::string& execution_id) {
    std::unique_lock lock(execution_lock_);
    const bool settled = lib::runtime::block_in_place(
        [&] { return execution_cv_.wait_for(lock, kSettleWait, [&] { return cancels_under_way_ == 0; }); });
    if (!settled || conn->cancel_under_way()) return fail(kCancelUnanswered);
    running_execution_ = execution_id;
    paused_ = false;
    stop_asked_ = false;
    return {};
}

void WorksheetSession::pause_execution() {
    std::unique_lock lock(execution_lock_);
    // Set before waiting: from here a new cancel only leaves its mark, and the wait, which
    // releases the lock, covers those already being sent.
    paused_ = true;
    lib::runtime::block_in_place(
        [&] { (void)execution_cv_.wait_for(lock, kSettleWait, [&] { return cancels_under_way_ == 0; }); });
}

bool WorksheetSession::resume_execution() {
    std::lock_guard lock(execution_lock_);
    // A stop asked for during the pause was never sent, so false is the caller's only sign of it;
    // paused_ then stays set.
    if (stop_asked_) return false;
    paused_ = false;
    return true;
}

void WorksheetSession::end_execution() {
    std::unique_lock lock(execution_lock_);
    running_execution_.clear();
    paused_ = false;
    // A request sent while the statement ran lands before anything else is
    // sent on the session.
    lib::runtime::block_in_place(
        [&] { (void)execution_cv_.wait_for(lock, kSettleWait, [&] { return cancels_under_way_ == 0; }); });
}

Result<bool> WorksheetSession::cancel_execution(const std::optional<std::string>& execution_id) {
    {
        std::lock_guard lock(execution_lock_);
        // With "a" running, a request for "b" returns false and sends nothing. A request without
        // an id goes on even when nothing runs.
        if (execution_id && (running_execution_.empty() || *execution_id != running_execution_)) return false;
        if (!running_execution_.empty()) stop_asked_ = true;
        if (paused_) return true;
        // Counted under the lock but sent outside it, so a slow cancel doesn't hold up the other
        // calls.
        ++cancels_under_way_;
    }
    auto sent = conn->cancel();
    {
        std::lock_guard lock(execution_lock_);
        // Lowered before the result is looked at, so a failed cancel doesn't keep waiters until
        // their timeout.
        --cancels_under_way_;
    }
    execution_cv_.notify_all();
    if (!sent) return fail(sent.message());
    return true;
}

// Returns {open, failed}. A failed transaction still counts as open until it is rolled back.
std::pair<bool, bool> transaction_state_of(db::conn::DbConn& conn) {
    // The status is kept by the client from the server's ReadyForQuery
    // messages: no round trip.
    const PGTransactionStatusType status =
        conn.with_client([](pg_conn* c) { return c ? PQtransactionStatus(c) : PQTRANS_UNKNOWN; });
    switch (status) {
    case PQTRANS_IDLE:
        return {false, false};
    case PQTRANS_INTRANS:
    case PQTRANS_ACTIVE:
        return {true, false};
    case PQTRANS_INERROR:
        return {true, true};
    case PQTRANS_UNKNOWN:
    default:
        // Without a usable client status, the connection's own flag decides.
        return {conn.transaction_open.load(), false};
    }
}

// The pool keys its idle sessions by the same identity.
std::string login_of(const connection::model::Connection& p) { return db::pool::login_of(p); }

std::string lost_changes_message(std::string_view error) {
    std::string out =
        "The database session of this window ended while it had uncommitted changes, so the database rolled "
        "them back. Nothing was committed: run the statements again, then commit.";
    // Only the first line is quoted: "FATAL: gone\r\nmore" adds "FATAL: gone", and a blank first
    // line adds nothing.
    std::string_view line = error.substr(0, error.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const char* ws = " \t\n\r\f\v";
    auto b = line.find_first_not_of(ws);
    if (b != std::string_view::npos) {
        line = line.substr(b, line.find_last_not_of(ws) - b + 1);
        out += "\n\nDatabase error: ";
        out += line;
    }
    return out;
}

void log_event(std::string_view session_id, std::string_view text) {
    (void)diagnostics::append_log(diagnostics::log_dir(), "warn", fmt::format("[session {}] {}", session_id, text));
}

SessionPtr registered(const std::string& session_id) {
    auto& reg = detail::sessions();
    std::lock_guard lock(reg.lock);
    auto it = reg.map.find(session_id);
    return it == reg.map.end() ? nullptr : it->second;
}

}  // namespace tazlo::session::manager
