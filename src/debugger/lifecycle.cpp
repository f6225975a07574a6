// The two registries, opening and attaching proxies, and letting a target go.
#include <thread>

#include <fmt/format.h>

#include "debugger/debugger.h"
#include "debugger/internal.h"

namespace tazlo::debugger {

namespace {

// Never destroyed: the watcher and proxy threads may still ask them while
// exit handlers run.
std::mutex& sessions_lock() {
    // Allocated once and left to the process, like the three objects below, so a late caller still
    // finds a working mutex.
    static auto* m = new std::mutex;
    return *m;
}
// Guarded by sessions_lock(). The map holds shared pointers, so a session dropped from it lives on
// until its last user lets go.
std::map<std::string, SessionPtr>& SESSIONS() {
    static auto* m = new std::map<std::string, SessionPtr>;
    return *m;
}
// Lock order: reserve_start takes sessions_lock() while holding this one, so code that holds
// sessions_lock() must not ask for this lock, or two threads could block each other.
std::mutex& starting_lock() {
    static auto* m = new std::mutex;
    return *m;
}
// Each flag is shared with whoever reserved the start; setting it to true is how debug_stop and
// stop_all ask for an end.
std::map<std::string, std::shared_ptr<std::atomic<bool>>>& STARTING() {
    static auto* m = new std::map<std::string, std::shared_ptr<std::atomic<bool>>>;
    return *m;
}

constexpr auto kQuick = std::chrono::seconds(5);

// Drops every breakpoint and entry mark the target holds, through `proxy`.
void drop_all(const db::conn::DbConn::Ptr& proxy, const std::string& schema, const std::string& handle) {
    // The listing and each drop are bounded by kQuick, and a failed drop does not keep the
    // remaining ones from being tried.
    auto listed = query_within(proxy,
                               fmt::format("select func::text, linenumber::text from {}.pldbg_get_breakpoints({})",
                                           schema, handle),
                               {}, kQuick);
    // The outer optional is empty when time ran out, the inner result when the query failed.
    if (!listed || !*listed) return;
    for (const auto& row : (*listed)->rows) {
        if (row.size() < 2 || !row[0] || !row[1]) continue;
        auto oid = parse_int(*row[0]);
        auto line = parse_int(*row[1]);
        // Both values go into the next statement as text, so a row that does not parse as integers
        // is skipped.
        if (!oid || !line) continue;
        (void)query_within(
            proxy, fmt::format("select {}.pldbg_drop_breakpoint({}, {}, {})", schema, handle, *oid, *line), {},
            kQuick);
    }
}

// Frees a target that waits on a new port once its old proxy is gone.
bool abort_through_new_proxy(Session& s) {
    // The old proxy may still be inside a query (closing would wait for it):
    // its backend is ended by the server instead.
    if (s.proxy) {
        (void)s.proxy->cancel();
        terminate_backend(s.connection, s.pid);
    }
    if (!s.target) return false;
    // The wait ends at the notice that names the new port, at the target's own end, or after five
    // seconds.
    auto until = Clock::now() + std::chrono::seconds(5);
    std::optional<std::string> notice;
    while (Clock::now() < until && !(notice = s.target->conn->take_notice_containing("PLDBGBREAK:")) &&
           !s.poll_target())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!notice) return s.poll_target();
    // Whatever precedes the last mark is cut off: "x PLDBGBREAK:5" leaves "PLDBGBREAK:5", which
    // gives port 5.
    auto port = port_of_debug_id(notice->substr(notice->rfind("PLDBGBREAK:")));
    if (!port) return false;
    auto proxy = open_proxy(s.connection);
    if (!proxy) return false;
    auto handle = attach_to_port(**proxy, s.schema, *port);
    bool aborted = false;
    if (handle) {
        drop_all(*proxy, s.schema, *handle);
        auto r = query_within(*proxy, fmt::format("select * from {}.pldbg_abort_target({})", s.schema, *handle), {},
                              kQuick);
        // True needs both an answer in time and no error from the server.
        aborted = r && *r;
    }
    (*proxy)->close();
    return aborted;
}

}  // namespace

std::optional<Result<db::conn::TextRows>> query_within(const db::conn::DbConn::Ptr& proxy, std::string sql,
                                                       Params params, std::chrono::milliseconds limit) {
    // On a time-out the query thread keeps running and still holds the proxy, so the caller must
    // treat the connection as busy.
    auto q = start_query(proxy, std::move(sql), std::move(params));
    return q->wait_for(limit);
}

Result<db::conn::DbConn::Ptr> open_proxy(const connection::model::Connection& profile) {
    TAZLO_TRY(auto proxy, db::conn::DbConn::open(profile));
    // The proxy sits idle inside this block while the target is paused, so an idle time-out would
    // cut the session off.
    TAZLO_CHECK(proxy->batch("set statement_timeout = 0; set idle_in_transaction_session_timeout = 0; begin"));
    return proxy;
}

Result<std::string> attach_to_port(db::conn::DbConn& proxy, const std::string& schema, std::int64_t port) {
    TAZLO_TRY(auto handle, proxy.scalar(fmt::format("select {}.pldbg_attach_to_port({})", schema, port)));
    if (!handle) return fail(kNotAttached);
    // Session::call pastes the handle into SQL text, so it must be an integer.
    if (!parse_int(*handle)) return fail(kNotAttached);
    return *handle;
}

void Session::drop_target_breakpoints() { drop_all(proxy, schema, handle); }

// Tries the session's own proxy first, and turns to a new one when that proxy is out of step or
// fails to abort the target in time.
bool release_target_locked(Session& s) {
    if (s.poll_target()) return true;
    if (!s.out_of_step) {
        s.drop_target_breakpoints();
        auto aborted = query_within(s.proxy, fmt::format("select * from {}", s.call("pldbg_abort_target")), {}, kQuick);
        if (aborted && *aborted) return true;
        // This proxy may still be busy with the abort, so later releases go straight to a new one.
        s.out_of_step = true;
    }
    return abort_through_new_proxy(s);
}

// Takes command_lock itself; a caller that already holds it uses release_target_locked.
void release_target(Session& s) {
    std::unique_lock g(s.command_lock, std::defer_lock);
    if (!g.try_lock()) {
        // A step holds the proxy while the target runs: a running target
        // hears cancel. A short read of a paused one ends soon by itself.
        if (s.target) (void)s.target->conn->cancel();
        if (!g.try_lock_for(std::chrono::seconds(2))) return;
    }
    release_target_locked(s);
}

Result<SessionPtr> session(const std::string& session_id) {
    std::lock_guard g(sessions_lock());
    auto it = SESSIONS().find(session_id);
    if (it == SESSIONS().end()) return fail(kNoSession);
    return it->second;
}

void forget(const std::string& session_id) {
    // Declared before the guard, so it is destroyed after the unlock: if this was the last
    // reference, the session's destructor runs outside sessions_lock().
    SessionPtr old;
    std::lock_guard g(sessions_lock());
    auto it = SESSIONS().find(session_id);
    if (it == SESSIONS().end()) return;
    old = std::move(it->second);
    SESSIONS().erase(it);
}

void register_session(const std::string& session_id, SessionPtr s) {
    // Keeps a replaced session alive until the lock is released, as in forget.
    SessionPtr old;
    std::lock_guard g(sessions_lock());
    auto& slot = SESSIONS()[session_id];
    old = std::move(slot);
    slot = std::move(s);
}

bool is_registered(const std::string& session_id) {
    std::lock_guard g(sessions_lock());
    return SESSIONS().count(session_id) > 0;
}

bool debug_is_active() {
    std::lock_guard g(sessions_lock());
    return !SESSIONS().empty();
}

bool reserve_start(const std::string& session_id, std::shared_ptr<std::atomic<bool>> flag) {
    std::lock_guard g(starting_lock());
    if (is_registered(session_id)) return false;
    // A second start under the same id gets false, and emplace leaves the first flag in place.
    return STARTING().emplace(session_id, std::move(flag)).second;
}

void end_start(const std::string& session_id) {
    std::lock_guard g(starting_lock());
    STARTING().erase(session_id);
}

bool is_starting(const std::string& session_id) {
    std::lock_guard g(starting_lock());
    return STARTING().count(session_id) > 0;
}

Result<DebugState> debug_stop(const std::string& session_id) {
    {
        std::lock_guard g(starting_lock());
        // For a pending start only the flag is raised; the entry stays until end_start removes it.
        auto it = STARTING().find(session_id);
        if (it != STARTING().end()) {
            *it->second = true;
            DebugState s;
            s.status = "terminated";
            return s;
        }
    }
    TAZLO_TRY(auto s, session(session_id));
    // Set before the release, so that finish reports "terminated" whichever thread calls it first.
    s->stopped = true;
    release_target(*s);
    s->wait_target(10);
    if (s->proxy) (void)s->proxy->cancel();
    // The local pointer still holds the session, so finish can read its outcome after the registry
    // has let go.
    forget(session_id);
    return s->finish("terminated", std::nullopt);
}

void stop_all() {
    // The ids are copied because debug_stop locks the registry again, which would deadlock under a
    // held std::mutex.
    std::vector<std::string> ids;
    {
        std::lock_guard g(sessions_lock());
        for (const auto& [id, _] : SESSIONS()) ids.push_back(id);
    }
    {
        std::lock_guard g(starting_lock());
        for (auto& [_, flag] : STARTING()) *flag = true;
    }
    for (const auto& id : ids) (void)debug_stop(id);
}

}  // namespace tazlo::debugger
