// Starting a debug run in a window's session, and attaching to a port.
#include <thread>

#include <fmt/format.h>

#include "db/pool/pool.h"
#include "debugger/debugger.h"
#include "debugger/internal.h"

namespace tazlo::debugger {

namespace {

// Holds what must be marked before a run: the schema that qualifies the pldbg calls and the
// routines' oids, kept as text until debug_start parses them.
struct Choice {
    std::string schema;
    std::vector<std::string> oids;
};

// Decides which routines the run may stop in. A routine named in the options wins and the
// breakpoints are then not looked at; otherwise the enabled breakpoints supply the oids. The list
// can come back empty, which debug_start reports as nothing to stop in.
Result<Choice> choose_routines(const connection::model::Connection& profile,
                               const std::vector<BreakpointSpec>& breakpoints, const DebugOptions& options) {
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& c) -> Result<Choice> {
        Choice choice;
        TAZLO_TRY(choice.schema, api_schema(c));
        if (options.routine) {
            const auto& r = *options.routine;
            TAZLO_TRY(auto oid, oid_of(c, r));
            TAZLO_TRY(auto language, language_of(c, oid));
            if (language != "plpgsql")
                return fail(fmt::format("{}.{} is written in {}: the debugger steps through PL/pgSQL only.", r.owner,
                                        r.name, language));
            choice.oids.push_back(oid);
            return choice;
        }
        for (const auto& bp : breakpoints) {
            if (!bp.enabled) continue;
            // A breakpoint names its routine by owner, name and unit type, so all the overloads
            // found are marked. Two breakpoints in one routine still give a single oid, because
            // the list is searched before adding.
            TAZLO_TRY(auto overloads, overloads_of(c, bp.owner, bp.name, bp.unit_type));
            for (const auto& [oid, _] : overloads)
                if (std::find(choice.oids.begin(), choice.oids.end(), oid) == choice.oids.end())
                    choice.oids.push_back(oid);
        }
        return choice;
    });
}

// Builds the state for a script that finished without reaching a stop. The lock is needed because
// the script's thread writes the outcome, and a missing outcome leaves that field unset.
DebugState ended_before_stop(bool stopped, const std::shared_ptr<OutcomeSlot>& slot) {
    DebugState s;
    s.status = stopped ? "terminated" : "completed";
    std::lock_guard g(slot->lock);
    if (slot->outcome) s.outcome = debug_outcome(*slot->outcome);
    return s;
}

// The first stop, the breakpoints and the state (start and attach alike).
Result<DebugState> first_stop(const std::string& session_id, const SessionPtr& s,
                              const std::vector<BreakpointSpec>& breakpoints) {
    // Waits until the target reports where it stands. The columns match those one_step asks for,
    // so stopped_at reads both answers the same way.
    auto answer = s->run_to_stop(fmt::format("select func::text, linenumber::text from {}",
                                             s->call("pldbg_wait_for_breakpoint")));
    if (!answer) {
        // The message is copied out first and the session ended next, so a failed first wait
        // leaves no half-started session behind for this window.
        auto message = answer.message();
        (void)debug_stop(session_id);
        return fail(std::move(message));
    }
    // Breakpoints are set while the program is held at its first stop, before it can run past
    // them. Their results are kept aside because stopped_at builds a fresh state, to which they
    // are added afterwards.
    auto results = s->sync(breakpoints);
    TAZLO_TRY(auto state, s->stopped_at(*answer, "entered a routine"));
    state.breakpoints = std::move(results);
    if (state.status != "paused") forget(session_id);
    return state;
}

// Closing or abandoning a window's session first ends its debugging.
void hook_session_release() {
    static std::once_flag once;
    // Both debug_start and debug_attach come through here; only the first call installs the hook.
    std::call_once(once, [] {
        session::manager::set_release_hook([](const std::string& id) {
            if (is_starting(id) || is_registered(id)) (void)debug_stop(id);
        });
    });
}

}  // namespace

// Marks the chosen routines in the window's own session, sends the script there from a second
// thread, and waits for the notice that tells the port. It then attaches to that port through a
// separate proxy connection, registers the session and returns the first stop. A script that ends
// without stopping gives a finished state instead of an error.
Result<DebugState> debug_start(const connection::model::Connection& connection, const std::string& session_id,
                               const std::string& block, const db::sql::BindMap& binds,
                               const std::vector<BreakpointSpec>& breakpoints, const DebugOptions& options) {
    hook_session_release();
    // Shared with the reservation, so that a stop asked for during the start can be seen here. It
    // is read before the script is sent and again in each round of the wait below.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    if (!reserve_start(session_id, flag)) return fail(kAlreadyDebugging);
    // Gives the reservation back on each early return. It is disarmed only once the session is
    // registered, and it may hold a reference because session_id outlives it.
    struct Release {
        const std::string& id;
        bool armed = true;
        ~Release() {
            if (armed) end_start(id);
        }
    } release{session_id};

    TAZLO_TRY(auto choice, choose_routines(connection, breakpoints, options));
    if (choice.oids.empty()) return fail(kNothingToStopIn);
    TAZLO_TRY(auto ws, session::manager::acquire(session_id, connection));
    {
        // The run lock covers just the marking and goes at the end of this block, before the
        // script's thread starts.
        auto run = ws->lock_run();
        for (const auto& oid : choice.oids) {
            // The oid is parsed so that only a positive number is ever formatted into the
            // statement below.
            auto n = parse_int(oid);
            if (!n || *n <= 0) return fail(fmt::format("The routine {} was not found.", oid));
            TAZLO_CHECK(ws->conn->batch(fmt::format("select {}.pldbg_oid_debug({})", choice.schema, *n)));
        }
    }
    // The marks stay in that backend: its later statements are watched.
    watch_former_target(session_id, ws->conn, connection, choice.schema);
    if (*flag) {
        DebugState s;
        s.status = "terminated";
        return s;
    }

    auto slot = std::make_shared<OutcomeSlot>();
    worksheet::execution::StatementOptions run_options;
    run_options.page_size = 1000;
    run_options.timeout_seconds = 0;
    run_options.dbms_output = options.dbms_output;
    run_options.dbms_output_max_lines = options.dbms_output_max_lines;
    try {
        // The thread is detached and can outlive this call, so it captures copies and shares
        // ownership of the slot.
        std::thread([slot, connection, session_id, block, binds, run_options] {
            auto r = worksheet::execution::execute_statement(connection, session_id, block, binds, run_options);
            worksheet::execution::StatementOutcome o;
            if (r) {
                o = std::move(r).value();
            } else {
                // A failed call is turned into an outcome with an error, so readers of the slot
                // find success and failure in the same place.
                o.error = worksheet::execution::StatementError{};
                o.error->message = r.message();
            }
            std::lock_guard g(slot->lock);
            slot->outcome = std::move(o);
            // Set under the same lock as the outcome: whoever sees sent as true also finds the
            // outcome in place.
            slot->sent = true;
            slot->cv.notify_all();
        }).detach();
    } catch (const std::exception&) {
        return fail("The debugger could not start the script.");
    }

    std::string notice;
    // A script that stops in a marked routine does not finish, so two things are watched in turn:
    // the notice on the connection, and the slot for up to 20 ms. The notice is looked at first in
    // each round.
    for (;;) {
        if (auto n = ws->conn->take_notice_containing("PLDBGBREAK:")) {
            notice = std::move(*n);
            break;
        }
        std::unique_lock g(slot->lock);
        if (slot->cv.wait_for(g, std::chrono::milliseconds(20), [&] { return slot->sent || slot->gone; })) {
            g.unlock();
            if (slot->gone && !slot->sent) return failed(kScriptSessionEnded);
            return ended_before_stop(*flag, slot);
        }
        g.unlock();
        // After a stop request the statement is cancelled in each round until its thread reports
        // back; the slot branch above then returns the state as terminated.
        if (*flag) (void)ws->conn->cancel();
    }
    // The marker is 11 characters long, so a notice ending in "PLDBGBREAK:5" followed by a newline
    // leaves "5" once the blanks are trimmed. The last marker in the text counts.
    std::string port_text = notice.substr(notice.rfind("PLDBGBREAK:") + 11);
    while (!port_text.empty() && std::isspace(static_cast<unsigned char>(port_text.back()))) port_text.pop_back();
    while (!port_text.empty() && std::isspace(static_cast<unsigned char>(port_text.front()))) port_text.erase(0, 1);

    auto proxy = open_proxy(connection);
    // From here on the script is held in its backend waiting for a debugger, so the failure paths
    // before registration cancel it as well as returning the error.
    if (!proxy) {
        (void)ws->conn->cancel();
        return std::move(proxy).error();
    }
    auto port = parse_int(port_text);
    auto handle = port ? attach_to_port(**proxy, choice.schema, *port)
                       : Result<std::string>(fail("pldebugger's notice was not understood: " + port_text));
    if (!handle) {
        (void)ws->conn->cancel();
        (*proxy)->close();
        return std::move(handle).error();
    }

    auto s = std::make_shared<Session>();
    s->connection = connection;
    s->schema = choice.schema;
    s->pid = std::to_string((*proxy)->backend_pid());
    s->handle = *handle;
    s->proxy = *proxy;
    // The target and the outcome slot are set only for a run started here; debug_attach leaves
    // both at their defaults, as it sends no script.
    s->target = ws;
    s->outcome_rx = slot;
    // The session is registered before the start's reservation goes, so
    // that a second start never slips in between.
    register_session(session_id, s);
    release.armed = false;
    end_start(session_id);
    return first_stop(session_id, s, breakpoints);
}

// Joins a program that already waits on a port. No script is sent and no start is reserved: the
// port comes from the debug id, and the rest goes the way of debug_start, through first_stop.
Result<DebugState> debug_attach(const connection::model::Connection& connection, const std::string& session_id,
                                const std::string& debug_id, const std::vector<BreakpointSpec>& breakpoints) {
    hook_session_release();
    TAZLO_TRY(auto schema, db::pool::with_pooled(connection, true, [](db::conn::DbConn& c) { return api_schema(c); }));
    auto port = port_of_debug_id(debug_id);
    if (!port) return fail(kBadDebugId);
    TAZLO_TRY(auto proxy, open_proxy(connection));
    auto handle = attach_to_port(*proxy, schema, *port);
    // There is no script of ours to cancel here; closing the proxy is enough.
    if (!handle) {
        proxy->close();
        return std::move(handle).error();
    }
    auto s = std::make_shared<Session>();
    s->connection = connection;
    s->schema = schema;
    s->pid = std::to_string(proxy->backend_pid());
    s->handle = *handle;
    s->proxy = proxy;
    register_session(session_id, s);
    return first_stop(session_id, s, breakpoints);
}

}  // namespace tazlo::debugger
