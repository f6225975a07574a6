#include <system_error>
#include <thread>

#include "lib/runtime.h"
#include "session/manager/attached.h"
#include "session/manager/manager.h"
#include "session/manager/registry.h"

namespace tazlo::session::manager {

namespace {

SessionPtr take(const std::string& id) {
    auto& reg = detail::sessions();
    std::lock_guard lock(reg.lock);
    auto it = reg.map.find(id);
    if (it == reg.map.end()) return nullptr;
    SessionPtr s = std::move(it->second);
    reg.map.erase(it);
    return s;
}

}  // namespace

namespace {
std::mutex release_hook_lock;
std::function<void(const std::string&)> release_hook;

void run_release_hook(const std::string& id) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard g(release_hook_lock);
        hook = release_hook;
    }
    if (hook) hook(id);
}
}  // namespace

void set_release_hook(std::function<void(const std::string& session_id)> hook) {
    std::lock_guard g(release_hook_lock);
    release_hook = std::move(hook);
}

Status close(const std::string& id, bool commit) {
    run_release_hook(id);
    detail::detach(id);
    SessionPtr s = take(id);
    if (!s) return {};
    {
        std::unique_lock<std::mutex> probe(s->run_lock, std::try_to_lock);
        if (!probe.owns_lock()) (void)s->conn->cancel();
    }
    auto run = s->lock_run();
    db::conn::DbConn& conn = *s->conn;
    // The protocol's state as well as the runners' flag: a transaction the
    // flag missed is committed or rolled back all the same.
    const auto [open, aborted] = transaction_state_of(conn);
    if (!open && !conn.transaction_open.load()) return {};
    if (commit && !aborted) {
        auto done = conn.batch("commit");
        conn.transaction_open.store(false);
        s->had_transaction.store(false);
        if (!done) return fail(done.message());
        return {};
    }
    (void)conn.batch("rollback");
    conn.transaction_open.store(false);
    s->had_transaction.store(false);
    // A commit of a failed transaction would end as a rollback without an
    // error: say so instead of answering success.
    if (commit) return fail(kCommitOfFailedTransaction);
    return {};
}

Result<bool> cancel(const std::string& id, const std::optional<std::string>& execution_id) {
    SessionPtr s = registered(id);
    if (!s) return false;
    return s->cancel_execution(execution_id);
}

void abandon(const std::string& id) {
    run_release_hook(id);
    detail::detach(id);
    SessionPtr s = take(id);
    if (!s) return;
    // The server may not answer at all: the cancel request and the end of
    // the session happen on a thread of their own, never under a lock.
    try {
        std::thread([s = std::move(s)]() mutable {
            (void)s->conn->cancel();
            s.reset();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the session simply ends when its last holder lets go.
    }
}

void record_loss(const std::string& id, const WorksheetSession& s, const std::string& error) {
    if (s.had_transaction.load()) {
        log_event(id, "ended (with uncommitted changes): " + error);
        auto& reg = detail::lost();
        std::lock_guard lock(reg.lock);
        reg.map[id] = error;
    } else {
        log_event(id, "ended (no uncommitted changes): " + error);
    }
}

void forget(const std::string& id, const std::string& error) {
    SessionPtr s;  // released after the lock: closing it talks to the server
    auto& reg = detail::sessions();
    std::lock_guard lock(reg.lock);
    auto it = reg.map.find(id);
    if (it == reg.map.end()) return;
    s = std::move(it->second);
    reg.map.erase(it);
    record_loss(id, *s, error);
}

bool has_transaction(const std::string& id) {
    SessionPtr s = registered(id);
    if (!s) return false;
    std::unique_lock<std::mutex> run(s->run_lock, std::try_to_lock);
    if (!run.owns_lock()) return s->had_transaction.load();
    return s->refresh_transaction_state().first;
}

Status close_connection_sessions(const std::string& connection_id, bool commit) {
    detail::detach_connection(connection_id);
    std::vector<std::string> ids;
    {
        auto& reg = detail::sessions();
        std::lock_guard lock(reg.lock);
        for (const auto& [id, s] : reg.map)
            if (s->connection_id == connection_id) ids.push_back(id);
    }
    Status first;
    for (const auto& id : ids) {
        auto done = close(id, commit);
        if (!done && first) first = std::move(done);
    }
    return first;
}

MaintenanceReport maintain(std::optional<Clock::duration> keep_alive, std::optional<Clock::duration> close_after) {
    std::vector<std::pair<std::string, SessionPtr>> copy;
    {
        auto& reg = detail::sessions();
        std::lock_guard lock(reg.lock);
        copy.assign(reg.map.begin(), reg.map.end());
    }
    MaintenanceReport report;
    if (!keep_alive && !close_after) return report;
    for (const auto& [id, s] : copy) {
        std::unique_lock<std::mutex> run(s->run_lock, std::try_to_lock);
        if (!run.owns_lock()) continue;  // a running statement is never disturbed
        const auto idle = Clock::now() - s->last_use();
        if (close_after && idle >= *close_after) {
            if (!s->refresh_transaction_state().first) {
                {
                    auto& reg = detail::sessions();
                    std::lock_guard lock(reg.lock);
                    detail::remove_if_same(reg, id, s);
                }
                if (s->conn->transaction_open.exchange(false)) (void)s->conn->batch("rollback");
                report.closed.push_back(id);
                continue;
            }
            // Uncommitted work keeps its session; it is still pinged below.
        }
        if (keep_alive && idle >= *keep_alive) {
            if (auto alive = s->conn->is_alive(); !alive) {
                auto& reg = detail::sessions();
                std::lock_guard lock(reg.lock);
                if (detail::remove_if_same(reg, id, s)) {
                    record_loss(id, *s, alive.message());
                    report.lost.push_back(id);
                }
            }
        }
    }
    return report;
}

}  // namespace tazlo::session::manager
