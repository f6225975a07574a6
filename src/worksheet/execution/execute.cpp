#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "connection/commands/query.h"
#include "connection/protection/protection.h"
#include "db/conn/setup.h"
#include "session/manager/manager.h"
#include "worksheet/execution/execution.h"

namespace tazlo::worksheet::execution {

namespace {

using Clock = std::chrono::steady_clock;
using db::sql::TransactionEffect;

// The server takes at most 2,147,483,647 ms; a larger value fails the set
// (and with it a transaction in progress), so longer limits become the largest.
std::uint64_t to_ms(std::uint64_t seconds) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
    return seconds > kLargest / 1000 ? kLargest : seconds * 1000;
}

constexpr const char* kNothingRolledBack = "No transaction was open: nothing was rolled back.";

// ROLLBACK or ABORT of the whole transaction (not to a savepoint).
bool ends_nothing_open(std::string_view text) {
    auto words = db::sql::words_outside_literals(text);
    if (words.empty() || (words[0] != "ROLLBACK" && words[0] != "ABORT")) return false;
    return !(words.size() > 1 && words[1] == "TO") && std::find(words.begin(), words.end(), "PREPARED") == words.end();
}

// The SQLSTATE line of an error text.
bool cancelled(std::string_view text) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
        if (line.rfind("SQLSTATE: ", 0) == 0) return line.substr(10) == "57014";
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

StatementOutcome refused(std::string message, bool open, bool failed) {
    StatementOutcome o;
    StatementError e;
    e.message = std::move(message);
    o.error = std::move(e);
    o.transaction_open = open;
    o.transaction_failed = failed;
    return o;
}

}  // namespace

std::optional<std::uint32_t> context_line(std::string_view text) {
    const std::size_t at = text.find("CONTEXT:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.rfind("SQLSTATE:", 0) == 0) return std::nullopt;
        if (line.find("PL/pgSQL function") != std::string_view::npos) {
            const std::size_t l = line.find(" line ");
            if (l == std::string_view::npos) return std::nullopt;
            std::uint64_t n = 0;
            std::size_t i = l + 6, digits = 0;
            for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
                n = n * 10 + static_cast<std::uint64_t>(line[i] - '0');
                if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
            }
            if (digits == 0) return std::nullopt;
            return static_cast<std::uint32_t>(n);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::pair<std::string, std::uint32_t> prepare_text(std::string_view sql) {
    const std::u32string chars = db::sql::to_chars(sql);
    std::uint32_t lead = 0;
    while (lead < chars.size() && db::sql::is_white_space(chars[lead])) ++lead;
    return {db::query::finalize_statement(db::query::trim(sql)), lead};
}

namespace {

// The savepoint before a statement was refused: the transaction had failed.
StatementOutcome savepoint_refusal(session::manager::WorksheetSession* ws, const std::string& why) {
    auto o = refused(fmt::format("{}\n\n{}", kTransactionFailed, why), true, true);
    ws->had_transaction.store(true);
    return o;
}

// What a statement's run left to settle: its result or failure and how it ran.
struct Ran {
    db::query::Paged<db::query::QueryResult> ran = db::query::GridQueryError{};
    std::uint64_t duration_ms = 0;
    bool savepointed = false;
    bool released_apart = false;  // the savepoint is released by a call of its own
    bool framed = false;
    bool timed = false;
    bool idle_rollback = false;
    std::optional<std::vector<std::string>> notices;  // taken already, when the run was pipelined
};

// The outcome of a run: the savepoint undone after a failure, the session
// forgotten when it is gone, notices, and the transaction state after it.
Result<StatementOutcome> settle(const connection::model::Connection& profile, const std::string& session_id,
                                session::manager::WorksheetSession* ws, std::uint32_t lead,
                                const StatementOptions& options, Ran done) {
    db::conn::DbConn& conn = *ws->conn;
    StatementOutcome outcome;
    std::optional<std::string> lost_check;  // why the session is gone, when it is
    outcome.duration_ms = done.duration_ms;
    const bool framed = done.framed;
    if (done.ran) {
        auto result = std::move(done.ran).value();
        result.title = "Result 1";
        outcome.result = std::move(result);
        if (done.released_apart) (void)conn.batch(fmt::format("release savepoint {}", db::query::kSavepoint));
    } else {
        const db::query::GridQueryError& failure = done.ran.error();
        // Whether the session is gone is asked of the session itself: a
        // server that answered with a connection-class code (a foreign
        // server down, a raised 08006) is still there.
        if (failure.connection_lost)
            if (auto alive = conn.is_alive(); !alive) lost_check = alive.message();
        outcome.connection_lost = lost_check.has_value();
        if (done.savepointed && !outcome.connection_lost) {
            if (conn.batch(fmt::format("rollback to savepoint {}", db::query::kSavepoint))) {
                (void)conn.batch(fmt::format("release savepoint {}", db::query::kSavepoint));
                outcome.notes.push_back(kUndoneNote);
            }
        }
        StatementError e;
        e.message = !framed           ? failure.message
                    : options.locked ? db::query::locked_refusal(failure.message)
                                     : db::query::read_only_refusal(failure.message);
        e.line = context_line(failure.message);
        if (failure.position) {
            const std::uint64_t off = std::uint64_t{*failure.position} + lead;
            e.offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(off, std::numeric_limits<std::uint32_t>::max()));
        }
        e.code = cancelled(failure.message) ? kCancelledCode : 0;
        outcome.error = std::move(e);
    }

    if (lost_check) {
        session::manager::forget(session_id, fmt::format("{} (check: {})", outcome.error->message, *lost_check));
        return outcome;
    }

    if (done.timed)
        (void)conn.batch(fmt::format("set statement_timeout = {}",
                                     to_ms(db::conn::session_settings_for(profile.id).call_timeout_seconds)));
    if (done.idle_rollback && outcome.result) outcome.result->message = kNothingRolledBack;
    if (options.autotrace) outcome.notes.push_back(kAutotraceNote);

    auto notices = done.notices ? std::move(*done.notices) : conn.take_notices();
    if (options.dbms_output) {
        const std::uint64_t keep = options.dbms_output_max_lines.value_or(100000);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(keep, notices.size()));
        outcome.dbms_output.assign(std::make_move_iterator(notices.begin()),
                                   std::make_move_iterator(notices.begin() + static_cast<std::ptrdiff_t>(n)));
    } else {
        for (auto& n : notices)
            if (n.rfind("WARNING", 0) == 0) outcome.notes.push_back(std::move(n));
    }

    auto state = ws->refresh_transaction_state();
    outcome.transaction_open = state.first;
    outcome.transaction_failed = state.second;
    ws->touch();
    return outcome;
}

// One statement on a session whose run lock is held and whose execution has
// begun; `ran` is called as soon as the statement itself has ended.
template <class Hook>
Result<StatementOutcome> run_one(const connection::model::Connection& profile, const std::string& session_id,
                                 session::manager::WorksheetSession* ws, const std::string& text, std::uint32_t lead,
                                 const db::sql::BindMap& binds, const StatementOptions& options, Hook&& ran_hook) {
    db::conn::DbConn& conn = *ws->conn;
    (void)conn.take_notices();

    const TransactionEffect effect = db::sql::transaction_effect(text);
    // Transaction control runs as it stands: it changes no data, and a
    // rollback must always be possible.
    // Only a text of one statement: "begin; insert ...; commit" starts with
    // a transaction word but writes.
    const bool framed = (options.read_only || options.locked) &&
                        !(db::sql::is_transaction_control(effect) &&
                          db::query::split_sql_statements(text).size() == 1);
    // What the read-only frame cannot stop is refused before it runs (a
    // statement the frame runs at all: a read, or a query it pages).
    if (options.locked && framed && connection::protection::frame_runs(text))
        if (auto escapes = connection::protection::refuse_escapes(conn, db::sql::substitute_binds(text, binds));
            !escapes) {
            auto state = ws->refresh_transaction_state();
            return refused(escapes.message(), state.first, state.second);
        }
    if (!framed && effect == TransactionEffect::OutsideTransaction && conn.transaction_open.load()) {
        auto state = ws->refresh_transaction_state();
        return refused(kOutsideTransaction, state.first, false);
    }
    if (!framed && !conn.auto_commit && effect == TransactionEffect::Other && !conn.transaction_open.load()) {
        TAZLO_CHECK(conn.batch("begin"));
        conn.transaction_open.store(true);
    }
    // A rollback with nothing open undoes nothing and must not say it did.
    const bool idle_rollback = !conn.protocol_transaction_state().first && ends_nothing_open(text);
    // The read-only frame brings its own savepoint when a transaction is open.
    const bool savepointed = !framed &&
                             (effect == TransactionEffect::ReadOnly || effect == TransactionEffect::Other) &&
                             conn.transaction_open.load();
    auto savepoint_refused = [&](const std::string& why) { return savepoint_refusal(ws, why); };
    const bool timed = options.timeout_seconds != 0;
    // Savepoint, statement and release in one round trip where the
    // statement allows it (no time-out of its own to set in between).
    const bool one_exchange = savepointed && !timed && db::query::runs_in_one_exchange(text);
    if (savepointed && !one_exchange) {
        auto set = conn.batch(fmt::format("savepoint {}", db::query::kSavepoint));
        if (!set) return savepoint_refused(set.message());
    }
    if (timed) (void)conn.batch(fmt::format("set statement_timeout = {}", to_ms(options.timeout_seconds)));

    const std::uint64_t page_size = db::query::page_size_of(options.page_size);
    const db::query::LobMode lob = db::query::lob_mode_of(options.lob_mode);

    const auto start = Clock::now();
    db::query::Paged<db::query::QueryResult> ran = db::query::GridQueryError{};
    if (one_exchange) {
        auto run = db::query::run_in_savepoint(conn, text, page_size, binds, lob);
        if (run.savepoint) {
            ran_hook();
            return savepoint_refused(*run.savepoint);
        }
        ran = std::move(run.ran);
    } else {
        ran = db::query::run_statement(conn, text, 0, page_size, binds, lob, framed);
    }
    ran_hook();
    Ran done{std::move(ran), static_cast<std::uint64_t>(
                                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()),
             savepointed, savepointed && !one_exchange, framed, timed, idle_rollback, std::nullopt};
    return settle(profile, session_id, ws, lead, options, std::move(done));
}

// Most statements of one pipelined exchange, and most bytes of their text.
constexpr std::size_t kPipelineStatements = 256;
constexpr std::size_t kPipelineBytes = 1 << 20;

// Whether a statement of a batch runs as run_one would run it with its
// savepoint in one exchange, and nothing of it needs its own step (a frame,
// a time-out, output or a plan to collect).
bool pipelinable(const BatchStatement& item, bool locked) {
    const StatementOptions options = item.options.value_or(StatementOptions{});
    if (locked || options.locked || options.read_only || options.timeout_seconds != 0 || options.dbms_output ||
        options.autotrace || options.statistics)
        return false;
    if (!connection::commands::refuse_nul(item.sql, item.binds)) return false;
    const std::string text = prepare_text(item.sql).first;
    return !text.empty() && db::query::runs_in_one_exchange(text);
}

// How many statements from `at` on may travel in one exchange: only inside
// a transaction that is open and has not failed, where each runs in a
// savepoint and a failure makes the server skip the rest of the exchange.
std::size_t pipelined_run_length(db::conn::DbConn& conn, const std::vector<BatchStatement>& statements, std::size_t at,
                                 bool locked) {
    if (!conn.transaction_open.load()) return 0;
    if (const auto [open, failed] = conn.protocol_transaction_state(); !open || failed) return 0;
    const StatementOptions first = statements[at].options.value_or(StatementOptions{});
    std::size_t n = 0, bytes = 0;
    for (std::size_t i = at; i < statements.size() && n < kPipelineStatements && bytes < kPipelineBytes; ++i, ++n) {
        const StatementOptions own = statements[i].options.value_or(StatementOptions{});
        if (own.page_size != first.page_size || own.lob_mode != first.lob_mode || !pipelinable(statements[i], locked))
            break;
        bytes += statements[i].sql.size();
    }
    return n;
}

// Statements [at, at + n) in one exchange, each settled as run_one settles
// it; their outcomes are added to `answer`. True when the batch stops (a
// failure: the server ran nothing after it).
bool run_pipelined(const connection::model::Connection& profile, const std::string& session_id,
                   session::manager::WorksheetSession* ws, const std::vector<BatchStatement>& statements,
                   std::size_t at, std::size_t n, bool locked, BatchOutcome& answer) {
    db::conn::DbConn& conn = *ws->conn;
    std::vector<std::pair<std::string, std::uint32_t>> texts;
    std::vector<db::query::SavepointedStatement> list;
    texts.reserve(n);
    list.reserve(n);
    for (std::size_t i = at; i < at + n; ++i) texts.push_back(prepare_text(statements[i].sql));
    for (std::size_t k = 0; k < n; ++k) list.push_back({&texts[k].first, &statements[at + k].binds});
    const StatementOptions first = statements[at].options.value_or(StatementOptions{});
    (void)conn.take_notices();
    std::vector<std::vector<std::string>> notices(n);
    std::vector<std::uint64_t> durations(n, 0);
    auto start = Clock::now();
    auto runs = db::query::run_in_savepoints(conn, list, db::query::page_size_of(first.page_size),
                                             db::query::lob_mode_of(first.lob_mode), [&](std::size_t k) {
                                                 notices[k] = conn.take_notices();
                                                 const auto now = Clock::now();
                                                 durations[k] = static_cast<std::uint64_t>(
                                                     std::chrono::duration_cast<std::chrono::milliseconds>(now - start)
                                                         .count());
                                                 start = now;
                                             });
    for (std::size_t k = 0; k < runs.size(); ++k) {
        StatementOptions options = statements[at + k].options.value_or(StatementOptions{});
        options.locked = options.locked || locked;
        if (runs[k].savepoint) {
            answer.outcomes.push_back(savepoint_refusal(ws, *runs[k].savepoint));
            return true;
        }
        Ran done{std::move(runs[k].ran), durations[k], true, false, false, false, false, std::move(notices[k])};
        auto one = settle(profile, session_id, ws, texts[k].second, options, std::move(done));
        if (!one) {
            answer.failure = one.message();
            return true;
        }
        const bool stops = one->error || one->connection_lost;
        answer.outcomes.push_back(std::move(one).value());
        if (stops) return true;
    }
    // an exchange that answered fewer statements than it sent lost its session
    return runs.size() < n;
}

}  // namespace

Result<StatementOutcome> execute_statement(const connection::model::Connection& profile,
                                           const std::string& session_id, const std::string& sql,
                                           const db::sql::BindMap& binds, const StatementOptions& options) {
    TAZLO_CHECK(connection::commands::refuse_nul(sql, binds));
    auto [text, lead] = prepare_text(sql);
    if (text.empty()) return fail("Enter a SQL statement before running.");
    TAZLO_TRY(auto ws, session::manager::acquire(session_id, profile));
    auto run_lock = ws->lock_run();
    // An earlier cancel still on its way refuses the statement; the session
    // itself is alive, so this is the statement's error, not a lost connection.
    if (auto begun = ws->begin_execution(options.execution_id.value_or("")); !begun) {
        auto state = ws->refresh_transaction_state();
        return refused(begun.message(), state.first, state.second);
    }
    session::manager::RunningExecution running(*ws);
    return run_one(profile, session_id, ws.get(), text, lead, binds, options, [&] { running.end(); });
}

Result<BatchOutcome> execute_batch(const connection::model::Connection& profile, const std::string& session_id,
                                   const std::vector<BatchStatement>& statements,
                                   const std::optional<std::string>& execution_id, bool locked) {
    BatchOutcome answer;
    if (statements.empty()) return answer;
    TAZLO_TRY(auto ws, session::manager::acquire(session_id, profile));
    auto run_lock = ws->lock_run();
    // As for one statement: the first statement's error, the session kept.
    if (auto begun = ws->begin_execution(execution_id.value_or("")); !begun) {
        auto state = ws->refresh_transaction_state();
        answer.outcomes.push_back(refused(begun.message(), state.first, state.second));
        return answer;
    }
    session::manager::RunningExecution running(*ws);
    ws->pause_execution();
    for (std::size_t at = 0; at < statements.size();) {
        if (!ws->resume_execution()) {
            answer.cancelled = true;
            break;
        }
        if (const std::size_t n = pipelined_run_length(*ws->conn, statements, at, locked); n >= 2) {
            const std::size_t before = answer.outcomes.size();
            const bool stops = run_pipelined(profile, session_id, ws.get(), statements, at, n, locked, answer);
            ws->pause_execution();
            if (stops) break;
            at += answer.outcomes.size() - before;
            continue;
        }
        const auto& item = statements[at++];
        StatementOptions options = item.options.value_or(StatementOptions{});
        options.locked = options.locked || locked;
        auto [text, lead] = prepare_text(item.sql);
        Result<StatementOutcome> one = fail("Enter a SQL statement before running.");
        if (auto nul = connection::commands::refuse_nul(item.sql, item.binds); !nul) one = fail(nul.message());
        else if (!text.empty())
            one = run_one(profile, session_id, ws.get(), text, lead, item.binds, options, [&] { ws->pause_execution(); });
        ws->pause_execution();
        if (!one) {
            answer.failure = one.message();
            break;
        }
        const bool stops = one->error || one->connection_lost;
        answer.outcomes.push_back(std::move(one).value());
        if (stops) break;
    }
    return answer;
}

Result<ExplainResult> explain_plan(const connection::model::Connection& profile, const std::string& sql,
                                   bool analyze) {
    auto [text, lead] = prepare_text(sql);
    (void)lead;
    if (text.empty()) return fail("Enter a statement to explain.");
    const auto statements = db::query::split_sql_statements(text);
    if (statements.size() > 1)
        return fail(fmt::format("Only one statement can be explained at a time; the text holds {} statements.",
                                statements.size()));
    const char* opts = analyze ? "format json, verbose, costs, analyze, buffers, timing" : "format json, verbose, costs";
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& conn) -> Result<ExplainResult> {
        if (analyze) {
            TAZLO_CHECK(conn.batch("begin"));
            conn.transaction_open.store(true);
        }
        // The extended protocol runs exactly one statement: nothing after
        // the explained one can escape the rollback.
        auto reply = conn.query(fmt::format("explain ({}) {}", opts, text), {});
        if (analyze && conn.batch("rollback")) conn.transaction_open.store(false);
        if (!reply) return fail(db::conn::describe_error(reply.error()));
        ExplainResult r;
        if (!reply->rows.empty() && !reply->rows.front().empty()) r.json = reply->rows.front().front();
        r.analyzed = analyze;
        return r;
    });
}

Result<SessionInfo> session_info(const connection::model::Connection& profile, const std::string& session_id) {
    TAZLO_TRY(auto ws, session::manager::acquire(session_id, profile));
    auto run_lock = ws->lock_run();
    TAZLO_TRY(auto rows, ws->conn->rows(
        "select pg_backend_pid()::text, coalesce(current_schema(), ''), current_user, "
        "current_setting('server_encoding')"));
    SessionInfo info;
    auto cell = [&](std::size_t c) -> std::string {
        if (rows.rows.empty() || rows.rows.front().size() <= c || !rows.rows.front()[c]) return {};
        return *rows.rows.front()[c];
    };
    info.sid = cell(0);
    info.schema = cell(1);
    info.user = cell(2);
    info.server_encoding = cell(3);
    info.transaction_open = ws->refresh_transaction_state().first;
    return info;
}

Result<SessionInfo> set_current_schema(const connection::model::Connection& profile, const std::string& session_id,
                                       const std::string& schema) {
    const std::string name = db::query::trim(schema);
    if (name.empty() || name.find('\0') != std::string::npos)
        return fail(fmt::format("\"{}\" is not a valid schema name.", schema));
    // Quoted as one identifier: nothing in the name can end the statement.
    const std::string id = db::conn::identifier_of(name);
    const std::string path = id == "public" ? id : id + ", public";
    {
        TAZLO_TRY(auto ws, session::manager::acquire(session_id, profile));
        auto run_lock = ws->lock_run();
        db::conn::DbConn& conn = *ws->conn;
        // Inside the user's transaction a refusal must not abort it.
        const bool inside = conn.protocol_transaction_state().first;
        if (inside) TAZLO_CHECK(conn.batch(fmt::format("savepoint {}", db::query::kSavepoint)));
        auto set = conn.batch("set search_path to " + path);
        if (inside) {
            if (!set) (void)conn.batch(fmt::format("rollback to savepoint {}", db::query::kSavepoint));
            (void)conn.batch(fmt::format("release savepoint {}", db::query::kSavepoint));
        }
        TAZLO_CHECK(std::move(set));
    }
    return session_info(profile, session_id);
}

}  // namespace tazlo::worksheet::execution
