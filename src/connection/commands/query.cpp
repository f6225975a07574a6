/*
 * Runs SQL for a caller, either a whole script or one page of a single query. Both commands first
 * settle the profile, the binds and whether the run is locked, and refuse bad input before a
 * connection is taken. The work itself is a lambda handed to a pooled connection or to the named
 * session, which calls it with an open connection. Locked statements run in a read-only frame, and
 * their errors are reworded by locked_refusal.
 */
#include <fmt/format.h>

#include "connection/commands/query.h"
#include "connection/protection/protection.h"

namespace tazlo::connection::commands {

namespace {

using db::query::Paged;

// Runs the statements in order; the first failure ends the script.
Result<std::vector<db::query::QueryResult>> run_script(db::conn::DbConn& conn, const std::vector<std::string>& statements,
                                            std::uint64_t page_size, const db::sql::BindMap& binds, bool read_only) {
    std::vector<db::query::QueryResult> results;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // transaction control changes no data: it runs as it stands
        const bool frame = read_only && !db::sql::is_transaction_control(db::sql::transaction_effect(statements[i]));
        // The check reads the text with the bind values put in, on the connection that will run
        // it, and has to come before the execution below.
        if (frame && protection::frame_runs(statements[i]))
            TAZLO_CHECK(protection::refuse_escapes(conn, db::sql::substitute_binds(statements[i], binds)));
        // The 0 asks for the first page; i becomes the statement's index in the script.
        auto r = db::query::execute_statement(conn, statements[i], i, 0, page_size, binds, frame);
        // The results gathered so far are dropped: the caller gets the error alone.
        if (!r) return fail(frame ? db::query::locked_refusal(r.error().message) : r.error().message);
        results.push_back(std::move(r).value());
    }
    return results;
}

}  // namespace

Result<model::Connection> profile_of(const lib::Args& args) {
    const Json& raw = args.raw();
    // A `connection` in the call wins even when a `sessionId` is there too. With neither, the
    // required() call below reports the missing `connection`.
    const bool by_key = raw.is_object() && !raw.contains("connection") && raw.contains("sessionId");
    if (!by_key) return args.required<model::Connection>("connection");
    TAZLO_TRY(auto id, args.required<std::string>("sessionId"));
    if (auto profile = session::manager::attached(id)) return std::move(*profile);
    return fail(session::manager::kNotAttached);
}

Result<db::sql::BindMap> binds_of(const lib::Args& args) {
    TAZLO_TRY(auto given, args.optional<db::sql::BindMap>("binds"));
    return given.value_or(db::sql::BindMap{});
}

Status refuse_nul(std::string_view sql, const db::sql::BindMap& binds) {
    std::vector<std::optional<std::string>> values;
    for (const auto& [name, value] : binds) values.emplace_back(value);
    if (auto refused = db::conn::nul_refusal(sql, values)) return fail(refused->text);
    return {};
}

Result<Json> execute_query(const lib::Args& args) {
    TAZLO_TRY(auto profile, profile_of(args));
    TAZLO_TRY(auto sql, args.required<std::string>("sql"));
    TAZLO_TRY(auto binds, binds_of(args));
    TAZLO_TRY(auto max_rows, args.optional<std::uint64_t>("maxRows"));
    TAZLO_TRY(auto session_id, args.optional<std::string>("sessionId"));
    TAZLO_CHECK(refuse_nul(sql, binds));
    TAZLO_TRY(auto read_only, args.optional<bool>("readOnly"));
    TAZLO_TRY(auto params, args.optional<std::vector<std::optional<std::string>>>("params"));
    // Either side can lock the run. Passing readOnly as false does not lift the profile's own
    // protection.
    const bool locked = read_only.value_or(false) || protection::locked(profile, args);
    const auto statements = db::query::split_sql_statements(sql);
    const std::uint64_t page_size = db::query::page_size_of(max_rows);
    // Past this point there is at least one statement, which the work relies on when it takes
    // end() - 1 and back().
    if (statements.empty()) return fail("Enter a SQL statement before running.");
    // Bound values exclude named binds and any kind of lock, so the bound path below has no
    // read-only form. readOnly is tested before the combined flag so that the caller's own request
    // and the profile's protection get different messages.
    if (params) {
        if (auto refused = db::conn::nul_refusal("", *params)) return fail(refused->text);
        if (!binds.empty()) return fail("Give either named binds or params, not both.");
        if (read_only.value_or(false)) return fail("Bound values are not taken with readOnly.");
        if (locked) return fail(protection::refusal("a statement with bound values"));
        if (params->size() > db::query::kMaxParams)
            return fail(fmt::format("A statement takes at most {} bound values; {} were given.", db::query::kMaxParams, params->size()));
    }

    db::query::QueryBatchResult batch;
    auto work = [&](db::conn::DbConn& conn) -> Result<std::vector<db::query::QueryResult>> {
        if (!params) return run_script(conn, statements, page_size, binds, locked);
        // the values go with the last statement; those before it (a
        // savepoint, say) share its round trip
        std::vector<std::string> before(statements.begin(), statements.end() - 1);
        // The frame is off because a locked run with params was refused above. With a single
        // statement `before` is empty and this gives an empty list.
        TAZLO_TRY(auto results, run_script(conn, before, page_size, binds, false));
        auto r = db::query::run_bound_statement(conn, statements.back(), *params, page_size);
        if (!r) return fail(r.error().message);
        db::query::QueryResult last = std::move(r).value();
        // The bound statement runs outside run_script, so its place is set by hand: as the third
        // of three it is titled "Result 3" with index 2.
        last.title = fmt::format("Result {}", statements.size());
        last.statement_index = statements.size() - 1;
        results.push_back(std::move(last));
        return results;
    };
    if (!session_id) {
        // A script that leaves session state behind gets a session of its own.
        TAZLO_TRY(batch.results, db::pool::with_pooled(profile, !db::pool::changes_session(sql), work));
    } else {
        // Two failures are possible: this line covers getting the session, the next one the work's
        // own outcome held in done.first.
        TAZLO_TRY(auto done, with_connection(profile, session_id, work));
        if (!done.first) return std::move(done.first).error();
        batch.results = std::move(done.first).value();
        // Only this branch sets the flag; a pooled run keeps the default false.
        batch.transaction_open = done.second;
    }
    // One result lends its own message to the batch; three give "3 statements executed."
    batch.message = batch.results.size() == 1 ? batch.results.front().message
                                              : fmt::format("{} statements executed.", batch.results.size());
    return to_json(batch);
}

Result<Json> execute_query_page(const lib::Args& args) {
    TAZLO_TRY(auto profile, profile_of(args));
    TAZLO_TRY(auto sql, args.required<std::string>("sql"));
    TAZLO_TRY(std::uint64_t page, args.required<std::uint64_t>("page"));
    TAZLO_TRY(auto binds, binds_of(args));
    TAZLO_TRY(auto asked, args.optional<std::uint64_t>("pageSize"));
    TAZLO_TRY(auto session_id, args.optional<std::string>("sessionId"));
    TAZLO_CHECK(refuse_nul(sql, binds));
    TAZLO_TRY(auto read_only, args.optional<bool>("readOnly"));
    const bool locked = read_only.value_or(false) || protection::locked(profile, args);
    // The text is taken as one statement here, not split as in execute_query, and must be a query
    // whose rows can be paged.
    const std::string statement = db::query::finalize_statement(db::query::trim(sql));
    if (statement.empty()) return fail("Enter a SQL statement before loading a page.");
    if (!db::sql::is_pageable_query(statement)) return fail("Only query result sets can be paged.");
    const std::uint64_t page_size = db::query::page_size_of(asked);
    // A later page runs the query again: only what reads is run twice.
    auto work = [&](db::conn::DbConn& conn) -> db::query::Paged<db::query::QueryResult> {
        if (locked && protection::frame_runs(statement))
            if (auto escapes = protection::refuse_escapes(conn, db::sql::substitute_binds(statement, binds)); !escapes)
                return db::query::GridQueryError{std::nullopt, escapes.message(), false};
        // Page 0 of an unlocked run goes without the frame, while page 1 gets it even there. The
        // index is 0 since there is just one statement.
        return db::query::execute_statement(conn, statement, 0, page, page_size, binds, page > 0 || locked);
    };
    // The transaction state in done.second is not passed on: a page's answer has no place for it.
    TAZLO_TRY(auto done, with_connection(profile, session_id, work));
    if (!done.first)
        return fail(locked ? db::query::locked_refusal(done.first.error().message) : done.first.error().message);
    return to_json(done.first.value());
}

}  // namespace tazlo::connection::commands
