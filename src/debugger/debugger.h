#pragma once
// The routine debugger: a script runs in a window's worksheet session (the
// target) and stops in PL/pgSQL routines, which the server's debugger
// extension lets a session of our own (the proxy) drive.
//
// Every proxy query runs on a short query thread that the caller watches in
// 25 ms rounds, so the end of the target's script is noticed while the proxy
// blocks. The proxy stays inside a transaction block from its first
// statement on: a signal that arrives while it idles outside one (the
// statistics timer, a statement time-out) interrupts the extension's wait
// and leaves the exchange out of step. A paused target is never left
// without a proxy: it would wait for ever on a new port, deaf to cancel, so
// every way out drops the target's breakpoints and aborts or continues it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "db/sql/sql.h"
#include "debugger/records.h"
#include "lib/result.h"
#include "session/manager/manager.h"
#include "worksheet/execution/execution.h"

namespace tazlo::debugger {

using Clock = std::chrono::steady_clock;
using Params = std::vector<std::optional<std::string>>;

inline constexpr const char* kNoSession = "No debug session is running.";
inline constexpr const char* kAlreadyDebugging = "This window is already debugging: stop it first.";
inline constexpr const char* kNoExtension =
    "The debugger needs the pldebugger extension in this database: CREATE EXTENSION pldbgapi (its server "
    "package installed, and plugin_debugger in shared_preload_libraries).";
inline constexpr const char* kNotPreloaded =
    "pldebugger is installed, but the server does not load it: add plugin_debugger to shared_preload_libraries "
    "(postgresql.conf) and restart PostgreSQL.";
inline constexpr const char* kNothingToStopIn =
    "Set a breakpoint in a PL/pgSQL function or procedure the script calls: the debugger stops there.";
inline constexpr const char* kScriptSessionEnded = "The script's session ended.";
inline constexpr const char* kNotAttached = "pldebugger did not attach.";
inline constexpr const char* kBadDebugId =
    "Type the number of the PLDBGBREAK notice the session received (PLDBGBREAK:12).";
inline constexpr const char* kProxyEnded = "The debugger's session ended.";
inline constexpr const char* kLostWait =
    "pldebugger lost the program it debugged: a signal interrupted its wait (this happens on a busy server, where "
    "other sessions change many tables or functions). The program ran on to its end; Debug again.";
// The same when the debugger could free the target only by aborting it.
inline constexpr const char* kLostWaitStopped =
    "pldebugger lost the program it debugged: a signal interrupted its wait (this happens on a busy server, where "
    "other sessions change many tables or functions). The program was stopped so that it does not wait for ever; "
    "Debug again.";
inline constexpr const char* kEndedNotSet = "The program has ended: the value was not set.";
inline constexpr const char* kNotInScope = "Not in scope here.";
inline constexpr const char* kNeedsLine = "Run to Cursor needs a line.";
inline constexpr int kStepOutLimit = 10000;

// ---- routines and lines ---------------------------------------------------------

struct Routine {
    std::string schema;
    std::string name;
    std::string kind;       // "PROCEDURE" or "FUNCTION"
    std::string arguments;  // identity arguments as the server prints them
    std::int64_t header = 0;  // line breaks of the definition before the body
};

// A breakpoint armed on the server in this session.
struct Active {
    std::string id;
    std::string oid;
    std::int64_t line = 0;  // the extension's line within the body
    std::int32_t number = 0;
};

Result<Routine> routine_of(db::conn::DbConn& conn, const std::string& oid);
Result<std::string> language_of(db::conn::DbConn& conn, const std::string& oid);
Result<std::string> oid_of(db::conn::DbConn& conn, const DebugRoutine& routine);
Result<std::vector<std::pair<std::string, Routine>>> overloads_of(db::conn::DbConn& conn, const std::string& owner,
                                                                  const std::string& name, const std::string& kind);

// The extension's schema as a quoted identifier, or why it cannot be used.
Result<std::string> api_schema(db::conn::DbConn& conn);

// Checked integers of the extension's texts (digits, an optional sign).
std::optional<std::int64_t> parse_int(std::string_view text);
// The port of an attach id: "12", "PLDBGBREAK:12", " PLDBGBREAK: 12 ".
std::optional<std::int64_t> port_of_debug_id(std::string_view text);

// ---- the session ----------------------------------------------------------------

struct Answer {
    struct Rows {
        db::conn::TextRows rows;
    };
    struct Ended {};
    struct Lost {
        std::string message;
    };
    std::variant<Rows, Ended, Lost> v;
    bool rows() const { return v.index() == 0; }
    bool ended() const { return v.index() == 1; }
    bool lost() const { return v.index() == 2; }
    const db::conn::TextRows& text_rows() const { return std::get<0>(v).rows; }
};

// The script thread's delivery of the script's outcome.
struct OutcomeSlot {
    std::mutex lock;
    std::optional<worksheet::execution::StatementOutcome> outcome;
    bool sent = false;
    bool gone = false;  // the thread ended without sending
    std::condition_variable cv;
};

class Session {
public:
    connection::model::Connection connection;
    std::string schema;
    std::string pid;
    std::string handle;
    db::conn::DbConn::Ptr proxy;
    std::timed_mutex command_lock;
    session::manager::SessionPtr target;
    std::shared_ptr<OutcomeSlot> outcome_rx;  // null for an attached session
    std::mutex outcome_lock;
    std::optional<worksheet::execution::StatementOutcome> outcome;
    std::mutex routines_lock;
    std::map<std::string, Routine> routines;
    std::mutex active_lock;
    std::vector<Active> active;
    std::atomic<std::int32_t> next_number{1};
    std::atomic<bool> stopped{false};
    // Once the script has ended it stays ended, after finish took the outcome too.
    std::atomic<bool> ended{false};
    // Set once the exchange with the target is known to be out of step (a
    // lost wait, a proxy query that did not come back).
    std::atomic<bool> out_of_step{false};

    std::string call(const std::string& function, const std::string& arguments = "") const;
    // Proxy queries; `params` go bound ($1, $2, ...).
    Result<Answer> ask(const std::string& sql, const Params& params = {});
    Result<Answer> ask_once(const std::string& sql, const Params& params = {});
    Result<Answer> run_to_stop(const std::string& sql);
    bool poll_target();
    bool wait_target(int seconds);
    Result<DebugState> stopped_at(const Answer& answer, const std::string& reason);
    DebugState finish(const std::string& status, std::optional<std::string> message);

    Result<DebugLocation> location(const std::string& oid, std::int64_t line);
    std::vector<BreakpointResult> sync(const std::vector<BreakpointSpec>& specs);
    Result<std::vector<StackFrame>> stack();
    Result<std::vector<Variable>> variables(std::optional<std::uint64_t> frame);

    // Drops every breakpoint the target holds (entry marks too), under the
    // caller's command lock.
    void drop_target_breakpoints();
};

using SessionPtr = std::shared_ptr<Session>;

// ---- registries and the stop path -------------------------------------------------

Result<SessionPtr> session(const std::string& session_id);
void forget(const std::string& session_id);
void register_session(const std::string& session_id, SessionPtr session);
DebugState failed(std::string message);
DebugOutcome debug_outcome(const worksheet::execution::StatementOutcome& outcome);

// Lets a paused or running target go for good: drops its breakpoints and
// aborts it through the proxy when in step, else through a new proxy on the
// port the target announces next. Bounded; never waits on a silent proxy.
void release_target(Session& s);
// Ends every debug session (the application's exit).
void stop_all();

// Watches the later statements of a session that was a target: a notice of
// a left-over mark is answered by attaching, dropping the marks and going on.
void watch_former_target(const std::string& session_id, db::conn::DbConn::Ptr conn,
                         const connection::model::Connection& profile, const std::string& schema);

// ---- the operations behind the commands ---------------------------------------------

Result<DebugState> debug_start(const connection::model::Connection& connection, const std::string& session_id,
                               const std::string& block, const db::sql::BindMap& binds,
                               const std::vector<BreakpointSpec>& breakpoints, const DebugOptions& options);
Result<DebugState> debug_attach(const connection::model::Connection& connection, const std::string& session_id,
                                const std::string& debug_id, const std::vector<BreakpointSpec>& breakpoints);
Result<DebugState> debug_step(const std::string& session_id, const std::string& action,
                              const std::optional<BreakpointSpec>& cursor);
Result<DebugState> debug_stop(const std::string& session_id);
Result<std::vector<BreakpointResult>> debug_sync_breakpoints(const std::string& session_id,
                                                             const std::vector<BreakpointSpec>& breakpoints);
Result<std::vector<VariableValue>> debug_values(const std::string& session_id, const std::vector<std::string>& names,
                                                std::optional<std::uint64_t> frame);
Result<std::vector<Variable>> debug_variables(const std::string& session_id, std::optional<std::uint64_t> frame);
Status debug_set_value(const std::string& session_id, const std::string& assignment,
                       std::optional<std::uint64_t> frame);
Result<std::vector<StackFrame>> debug_backtrace(const std::string& session_id);
bool debug_is_active();

}  // namespace tazlo::debugger
