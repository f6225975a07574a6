/*
 * Runs the SQL window's commands, each turning named arguments into a call of the execution or
 * query code and its result into JSON. Statements, batches, session facts and schema changes need
 * a session id, while fetching, counting and streaming rows take one if given. Those three run the
 * query again inside a work function handed to with_connection, which on a locked connection first
 * checks the query with its binds filled in. A stream is steered by a second command that shares
 * its stream id.
 */
#include "worksheet/commands.h"

#include <algorithm>

#include "connection/commands/query.h"
#include "connection/protection/protection.h"
#include "worksheet/execution/execution.h"
#include "db/query/query.h"

namespace tazlo::worksheet::commands {

using connection::commands::binds_of;

// Runs one statement on the window's session. The lock can be added to the options here but is
// never cleared, so a request that asks for a locked run keeps it on an open connection too.
Result<Json> execute_worksheet_statement(const lib::Args& args) {
    TAZLO_TRY(auto profile, connection::commands::profile_of(args));
    TAZLO_TRY(auto session_id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto sql, args.required<std::string>("sql"));
    TAZLO_TRY(auto binds, binds_of(args));
    TAZLO_TRY(auto given, args.optional<execution::StatementOptions>("options"));
    // A request without options gets the default values of StatementOptions.
    auto options = given.value_or(execution::StatementOptions{});
    // Whatever the page asked for, a locked connection only reads.
    if (connection::protection::locked(profile, args)) options.locked = true;
    TAZLO_TRY(auto outcome, execution::execute_statement(profile, session_id, sql, binds, options));
    return execution::to_json(outcome);
}

// Runs several statements through one call. Options sent once for the batch are filled in first,
// then the lock is passed as an argument of its own rather than written into each statement's
// options.
Result<Json> execute_worksheet_batch(const lib::Args& args) {
    TAZLO_TRY(auto profile, connection::commands::profile_of(args));
    TAZLO_TRY(auto session_id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto statements, args.required<std::vector<execution::BatchStatement>>("statements"));
    TAZLO_TRY(auto execution_id, args.optional<std::string>("executionId"));
    // The options of every statement that names none: a long script sends them once.
    TAZLO_TRY(auto shared, args.optional<execution::StatementOptions>("options"));
    TAZLO_TRY(auto brief, args.optional<bool>("brief"));
    // Options named by a statement win as a whole and are not merged. With three statements of
    // which the second has its own options, the first and third receive the shared ones.
    if (shared)
        for (auto& s : statements)
            if (!s.options) s.options = shared;
    const bool locked = connection::protection::locked(profile, args);
    TAZLO_TRY(auto outcome, execution::execute_batch(profile, session_id, statements, execution_id, locked));
    // The brief form is built from the outcome together with the statements, so the statements
    // must still be intact after the run.
    if (brief.value_or(false)) return execution::to_json(execution::brief_batch(std::move(outcome), statements));
    return execution::to_json(outcome);
}

// Takes no session id, so the plan is not tied to the window's session. A plain plan is allowed on
// a locked connection; the refusal applies when analyze is set.
Result<Json> explain_worksheet_statement(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<connection::model::Connection>("connection"));
    TAZLO_TRY(auto sql, args.required<std::string>("sql"));
    TAZLO_TRY(auto options, args.optional<execution::ExplainOptions>("options"));
    // Without options, the default of ExplainOptions decides whether the statement is run.
    const bool analyze = options.value_or(execution::ExplainOptions{}).analyze;
    // ANALYZE runs the statement; its rollback cannot undo what escapes the transaction.
    if (analyze) TAZLO_CHECK(connection::protection::refuse_when_locked(profile, args, "EXPLAIN ANALYZE runs the statement, which"));
    TAZLO_TRY(auto plan, execution::explain_plan(profile, sql, analyze));
    return execution::to_json(plan);
}

Result<Json> worksheet_session_info(const lib::Args& args) {
    TAZLO_TRY(auto profile, connection::commands::profile_of(args));
    TAZLO_TRY(auto session_id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto info, execution::session_info(profile, session_id));
    return execution::to_json(info);
}

// Answers with the session facts that the change returns, in the same form as
// worksheet_session_info, so the caller needs no second request.
Result<Json> set_worksheet_schema(const lib::Args& args) {
    TAZLO_TRY(auto profile, connection::commands::profile_of(args));
    TAZLO_TRY(auto session_id, args.required<std::string>("sessionId"));
    TAZLO_TRY(auto schema, args.required<std::string>("schema"));
    TAZLO_TRY(auto info, execution::set_current_schema(profile, session_id, schema));
    return execution::to_json(info);
}

// Fetches one window of rows, count rows from offset on. Since each window comes from its own run
// of the query, rows can shift between two fetches when the data changes or the order is not
// fixed.
Result<Json> fetch_result_rows(const lib::Args& args) {
    TAZLO_TRY(auto profile, connection::commands::profile_of(args));
    TAZLO_TRY(auto given, args.required<std::string>("sql"));
    TAZLO_TRY(std::uint64_t offset, args.required<std::uint64_t>("offset"));
    TAZLO_TRY(std::uint64_t count, args.required<std::uint64_t>("count"));
    TAZLO_TRY(auto binds, binds_of(args));
    TAZLO_TRY(auto session_id, args.optional<std::string>("sessionId"));
    TAZLO_TRY(auto lob_text, args.optional<std::string>("lobMode"));
    TAZLO_TRY(auto execution_id, args.optional<std::string>("executionId"));
    const db::query::LobMode lob = db::query::lob_mode_of(lob_text);
    // Text that query_sql rejects ends the command before a connection is taken, and the SQL it
    // returns is what gets checked and run.
    TAZLO_TRY(auto sql, db::query::query_sql(given));
    // A count of 0 becomes 1, and one above kMaxCount becomes kMaxCount. The offset is passed on
    // as given.
    count = std::clamp<std::uint64_t>(count, 1, db::query::kMaxCount);
    // Every fetch runs the query again: the read-only rules apply, and on a
    // locked connection also the check of what the read-only frame cannot stop.
    const bool locked = connection::protection::locked(profile, args);
    // This work returns a Paged result, whose error is a GridQueryError. That is why a refused
    // check is wrapped by hand here, where the count and stream commands can use TAZLO_CHECK.
    auto work = [&](db::conn::DbConn& conn) -> db::query::Paged<db::query::QueryResult> {
        if (locked)
            if (auto escapes = connection::protection::refuse_escapes(conn, db::sql::substitute_binds(sql, binds)); !escapes)
                return db::query::GridQueryError{std::nullopt, escapes.message(), false};
        return db::query::query_window_located(conn, sql, offset, count, binds, lob, true);
    };
    TAZLO_TRY(auto done, connection::commands::with_connection(profile, session_id, execution_id, work));
    // with_connection succeeded, but the query itself may have failed. Its message is kept, and
    // the other details of the error are dropped.
    if (!done.first) return fail(done.first.error().message);
    return lib::to_json(done.first.value());
}

// Counts on the server with the same query and binds as the fetch, and needs the same check on a
// locked connection because counting runs the query too.
Result<Json> count_result_rows(const lib::Args& args) {
    TAZLO_TRY(auto profile, connection::commands::profile_of(args));
    TAZLO_TRY(auto given, args.required<std::string>("sql"));
    TAZLO_TRY(auto binds, binds_of(args));
    TAZLO_TRY(auto session_id, args.optional<std::string>("sessionId"));
    TAZLO_TRY(auto execution_id, args.optional<std::string>("executionId"));
    TAZLO_TRY(auto sql, db::query::query_sql(given));
    const bool locked = connection::protection::locked(profile, args);
    auto work = [&](db::conn::DbConn& conn) -> Result<std::uint64_t> {
        if (locked) TAZLO_CHECK(connection::protection::refuse_escapes(conn, db::sql::substitute_binds(sql, binds)));
        return db::query::count_rows(conn, sql, binds);
    };
    TAZLO_TRY(auto done, connection::commands::with_connection(profile, session_id, execution_id, work));
    // Separates a failed count from a failed connection, which the line before has already
    // returned.
    TAZLO_TRY(std::uint64_t n, std::move(done.first));
    return Json(n);
}

// Sends the rows through the events channel while the command is still running, and answers with
// the totals once the pass has ended. Everything the pass needs is collected in one request before
// a connection is taken.
Result<Json> stream_result_rows(const lib::Args& args) {
    TAZLO_TRY(auto profile, connection::commands::profile_of(args));
    TAZLO_TRY(auto given, args.required<std::string>("sql"));
    TAZLO_TRY(auto binds, binds_of(args));
    TAZLO_TRY(auto session_id, args.optional<std::string>("sessionId"));
    TAZLO_TRY(auto lob_text, args.optional<std::string>("lobMode"));
    TAZLO_TRY(auto batch, args.optional<std::uint64_t>("batch"));
    TAZLO_TRY(auto ahead, args.optional<std::uint64_t>("ahead"));
    TAZLO_TRY(auto stream_id, args.required<std::string>("streamId"));
    TAZLO_TRY(auto execution_id, args.optional<std::string>("executionId"));
    TAZLO_TRY(auto events, args.channel("events"));
    db::query::StreamRequest request;
    TAZLO_TRY(request.sql, db::query::query_sql(given));
    // The binds are moved, so from here on the check and the pass must use request.binds.
    request.binds = std::move(binds);
    request.lob = db::query::lob_mode_of(lob_text);
    // A page holds 1000 rows unless the caller names another size.
    request.batch = batch.value_or(1000);
    // The default is 4 and the range 1 to 64: a request for 0 becomes 1, and one for 100 becomes
    // 64.
    request.ahead = std::clamp<std::uint64_t>(ahead.value_or(4), 1, 64);
    request.stream_id = std::move(stream_id);
    const bool locked = connection::protection::locked(profile, args);
    // The lambda holds request and events by reference. Both are locals of this function, so the
    // work has to finish before it returns.
    auto work = [&](db::conn::DbConn& conn) -> Result<db::query::StreamSummary> {
        if (locked)
            TAZLO_CHECK(connection::protection::refuse_escapes(conn, db::sql::substitute_binds(request.sql, request.binds)));
        return db::query::stream_rows(conn, request, events);
    };
    TAZLO_TRY(auto done, connection::commands::with_connection(profile, session_id, execution_id, work));
    TAZLO_TRY(auto summary, std::move(done.first));
    // The stopped flag lets the caller tell a pass that was ended early from one that ran through.
    return Json{{"rows", summary.rows}, {"fetchMs", summary.fetch_ms}, {"stopped", summary.stopped}};
}

// Meant to be called while stream_result_rows is still busy with the same stream id, so the two
// commands must be able to run side by side. It takes no connection.
Result<Json> stream_result_credit(const lib::Args& args) {
    TAZLO_TRY(auto stream_id, args.required<std::string>("streamId"));
    TAZLO_TRY(auto batches, args.optional<std::uint64_t>("batches"));
    TAZLO_TRY(auto stop, args.optional<bool>("stop"));
    // A missing batches counts as 0 and a missing stop as false, so a request with stop alone
    // grants no further pages.
    return Json(db::query::grant_stream_credit(stream_id, batches.value_or(0), stop.value_or(false)));
}

}  // namespace tazlo::worksheet::commands
