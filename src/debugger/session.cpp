// One proxy query at a time, the target's end, and how a wait's answer
// becomes a state.
#include <condition_variable>
#include <thread>

#include <fmt/format.h>

#include "db/pool/pool.h"
#include "debugger/debugger.h"
#include "debugger/internal.h"

namespace tazlo::debugger {

namespace {

// The longest ask_once waits for the proxy before it looks at the target again.
constexpr auto kRound = std::chrono::milliseconds(25);

// Takes the set apart by moving, and keeps just the name of each column.
db::conn::TextRows text_rows_of(db::conn::ResultSet&& set) {
    db::conn::TextRows out;
    out.affected = set.affected;
    for (auto& c : set.columns) out.columns.push_back(std::move(c.name));
    out.rows = std::move(set.rows);
    return out;
}

}  // namespace

// The detached thread shares ownership of the proxy and the call, so a caller may stop waiting and
// leave without freeing either under it.
std::shared_ptr<QueryCall> start_query(const db::conn::DbConn::Ptr& proxy, std::string sql, Params params) {
    auto call = std::make_shared<QueryCall>();
    try {
        std::thread([proxy, call, sql = std::move(sql), params = std::move(params)] {
            Result<db::conn::TextRows> answer = fail(kProxyEnded);
            auto r = proxy->query(sql, params);
            if (r) {
                answer = text_rows_of(std::move(r).value());
            } else {
                answer = fail(db::conn::describe_error(r.error()));
                // Back into a transaction block at once: the proxy never idles outside one.
                if (proxy->protocol_transaction_state().second) (void)proxy->batch("rollback; begin");
            }
            // Published after any rollback above, so a caller that sees the error finds the proxy
            // in a fresh block.
            std::lock_guard g(call->lock);
            call->answer = std::move(answer);
            call->done = true;
            call->cv.notify_all();
        }).detach();
    } catch (const std::exception&) {
        // No thread exists and the call has not been returned yet, so nobody needs to be notified.
        std::lock_guard g(call->lock);
        call->answer = fail("The debugger could not start a query thread.");
        call->done = true;
    }
    return call;
}

// None means still running. The answer is copied, so waiting again after it came gives the same
// one.
std::optional<Result<db::conn::TextRows>> QueryCall::wait_for(std::chrono::milliseconds d) {
    std::unique_lock g(lock);
    if (!cv.wait_for(g, d, [&] { return done; })) return std::nullopt;
    return answer;
}

// The handle is the first argument and further ones must bring their own comma: with handle 1,
// arguments ", 5" give f(1, 5).
std::string Session::call(const std::string& function, const std::string& arguments) const {
    return fmt::format("{}.{}({}{})", schema, function, handle, arguments);
}

bool is_terminated_connection(const std::string& message) {
    return message.find("debugger connection terminated") != std::string::npos;
}

// The caller holds command_lock and has checked that the target has not ended. Each round looks at
// the proxy's answer first and then at the target, because a target that finishes may leave the
// proxy waiting.
Result<Answer> Session::ask_once(const std::string& sql, const Params& params) {
    auto q = start_query(proxy, sql, params);
    for (;;) {
        auto got = q->wait_for(kRound);
        if (got) {
            if (*got) return Answer{Answer::Rows{std::move(*got).value()}};
            std::string message = got->message();
            if (is_terminated_connection(message)) return Answer{Answer::Ended{}};
            // The error may be a side effect of the target's end, whose outcome can arrive
            // slightly later, so up to five seconds are allowed before it counts as a real
            // failure.
            if (wait_target(5)) return Answer{Answer::Ended{}};
            return fail(std::move(message));
        }
        if (!poll_target()) continue;
        (void)proxy->cancel();
        // The cancelled query gets three seconds to return. After that the connection cannot be
        // used for another command, so it is marked and its backend is ended.
        if (!q->wait_for(std::chrono::seconds(3))) {
            out_of_step = true;
            terminate_backend(connection, pid);
        }
        return Answer{Answer::Ended{}};
    }
}

Result<Answer> Session::ask(const std::string& sql, const Params& params) {
    std::lock_guard g(command_lock);
    if (poll_target()) return Answer{Answer::Ended{}};
    return ask_once(sql, params);
}

Result<Answer> Session::run_to_stop(const std::string& sql) {
    std::lock_guard g(command_lock);
    if (poll_target()) return Answer{Answer::Ended{}};
    auto r = ask_once(sql);
    if (!r && r.message().find("failed waiting for target") != std::string::npos) {
        // Set before the release, so that release_target_locked skips this proxy and goes through
        // a new one.
        out_of_step = true;
        // The target still waits for a proxy: free it before it is given up.
        bool aborted = !poll_target() && release_target_locked(*this);
        // Gives the target's outcome time to arrive, whether or not the abort worked.
        wait_target(30);
        return Answer{Answer::Lost{aborted ? kLostWaitStopped : kLostWait}};
    }
    return r;
}

bool Session::poll_target() {
    // Once true this stays true, even after finish has taken the outcome away.
    if (ended) return true;
    std::lock_guard g(outcome_lock);
    if (outcome) return ended = true;
    if (!outcome_rx) return false;
    // Lock order is outcome_lock first, then the receiver's lock.
    std::lock_guard g2(outcome_rx->lock);
    if (outcome_rx->sent && outcome_rx->outcome) {
        outcome = std::move(outcome_rx->outcome);
        outcome_rx->outcome.reset();
        return ended = true;
    }
    // The sender went away without an outcome, so an empty one stands in and the session still
    // counts as ended.
    if (outcome_rx->gone) {
        outcome = worksheet::execution::StatementOutcome{};
        return ended = true;
    }
    return false;
}

// With no receiver there is nothing to wait for, and the answer is false at once unless the target
// has already ended.
bool Session::wait_target(int seconds) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (poll_target()) return true;
        if (!outcome_rx || Clock::now() >= until) return false;
        // The lock lasts for one round and is released before poll_target takes it again.
        std::unique_lock g(outcome_rx->lock);
        outcome_rx->cv.wait_for(g, std::chrono::milliseconds(20),
                                [&] { return outcome_rx->sent || outcome_rx->gone; });
    }
}

Result<DebugState> Session::stopped_at(const Answer& answer, const std::string& reason) {
    if (answer.lost()) return finish("failed", std::get<Answer::Lost>(answer.v).message);
    // No row, or a null oid, is read as the end of the run rather than as a stop.
    if (answer.ended() || answer.text_rows().rows.empty() || answer.text_rows().rows.front().empty() ||
        !answer.text_rows().rows.front()[0]) {
        wait_target(10);
        return finish("completed", std::nullopt);
    }
    const auto& row = answer.text_rows().rows.front();
    std::string oid = *row[0];
    std::int64_t line = 0;
    // The reported line is lowered by one, so "8" becomes 7; null or unreadable text gives 0.
    if (row.size() > 1 && row[1]) line = parse_int(*row[1]).value_or(1) - 1;
    auto found = location(oid, line);
    if (!found) {
        // After a frame was switched the extension can answer a stop with a
        // routine that does not exist; the stack still says where it stands.
        auto frames = stack();
        if (!frames || frames->empty()) return std::move(found).error();
        const auto& top = frames->front();
        found = DebugLocation{top.owner, top.name, top.unit_type, top.line, top.signature};
        std::lock_guard g(routines_lock);
        for (const auto& [o, r] : routines)
            if (r.schema == top.owner && r.name == top.name && r.arguments == top.signature) {
                oid = o;
                line = top.line - r.header;
            }
    }
    auto where = std::move(found).value();
    DebugState state;
    state.status = "paused";
    state.reason = reason;
    {
        std::lock_guard g(active_lock);
        // A stop on an active breakpoint overrides the caller's reason, even when a step brought
        // the target there.
        for (const auto& a : active)
            if (a.oid == oid && a.line == line) {
                state.reason = "breakpoint";
                state.breakpoint = a.number;
                break;
            }
    }
    state.location = std::move(where);
    auto frames = stack();
    // A paused target has at least one frame, so 1 stands in when the stack cannot be read.
    state.stack_depth = frames && !frames->empty() ? frames->size() : 1;
    return state;
}

DebugState Session::finish(const std::string& status, std::optional<std::string> message) {
    DebugState state;
    // A requested stop wins over the status passed in, so a run that completes or fails during
    // debug_stop is reported as "terminated".
    state.status = stopped ? "terminated" : status;
    {
        std::lock_guard g(outcome_lock);
        if (outcome) state.outcome = debug_outcome(*outcome);
        // The outcome is handed over once; ended stays set, so poll_target does not look for
        // another.
        outcome.reset();
    }
    state.message = std::move(message);
    return state;
}

DebugOutcome debug_outcome(const worksheet::execution::StatementOutcome& o) {
    // Positional, so the order here must follow the members of DebugOutcome.
    return DebugOutcome{o.error, o.out_binds, o.dbms_output, o.duration_ms, o.transaction_open, o.cursors, o.result};
}

DebugState failed(std::string message) {
    DebugState s;
    s.status = "failed";
    s.message = std::move(message);
    return s;
}

void terminate_backend(const connection::model::Connection& profile, const std::string& pid) {
    auto n = parse_int(pid);
    // A pid that is not a positive number is ignored; the parsed number, not the text, goes into
    // the statement. It is sent over a pooled connection, because the proxy itself may be stuck in
    // a query.
    if (!n || *n <= 0) return;
    (void)db::pool::with_pooled(profile, true, [&](db::conn::DbConn& c) -> Status {
        return c.batch(fmt::format("select pg_terminate_backend({})", *n));
    });
}

}  // namespace tazlo::debugger
