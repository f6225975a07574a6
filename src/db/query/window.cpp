/*
 * Fetches one window of a statement's rows, or counts all the rows it gives. Bind values are put
 * into the text first, and query_window_located then tries it inside a paging subquery, so that
 * the server skips and limits the rows; a text that does not fit there is sent as it stands.
 * Re-runs and counts must pass the transaction_effect check and then work inside a ReadOnlyFrame.
 * Failures come back as values, with the server's refusal of a write explained in the message.
 */
#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "db/query/query.h"
#include "db/query/query.h"

namespace tazlo::db::query {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t millis_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// An error without a server part matches no state.
bool has_sqlstate(const db::conn::ClientError& e, std::string_view state) {
    return e.server && e.server->sqlstate == state;
}

// A re-run refused by the server because it tried to write.
GridQueryError explain_refusal(const db::conn::ClientError& error, GridQueryError e) {
    // 25006 is PostgreSQL's state for a write attempted in a read-only transaction.
    if (has_sqlstate(error, "25006")) e.message += std::string("\n\n") + kRerunWrote;
    return e;
}

// Stays at the largest value instead of wrapping to 0, which would turn the biggest window into
// "limit 0".
std::uint64_t plus_one(std::uint64_t n) { return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1; }

}  // namespace

// Column descriptions from the row description the rows came with: the
// types the server gave the result itself, so no second look at the text.
std::vector<ColumnMeta> describe_columns(db::conn::DbConn& conn, const RawResult& raw) {
    const auto types = type_names_of(conn, raw.type_oids);
    std::vector<ColumnMeta> out;
    // The column names decide the length of the result: a missing type name becomes "text" and a
    // missing modifier -1, PostgreSQL's mark for none.
    for (std::size_t i = 0; i < raw.columns.size(); ++i)
        out.push_back(column_of(raw.columns[i], i < types.size() ? types[i] : std::string("text"),
                                i < raw.type_mods.size() ? raw.type_mods[i] : -1));
    return out;
}

// The emptiness test comes after finalize_statement, so a text that it reduces to nothing is
// refused as well.
Result<std::string> query_sql(std::string_view sql) {
    std::string s = finalize_statement(trim(sql));
    if (s.empty()) return fail("Only query results can be fetched.");
    return s;
}

Paged<QueryResult> query_window_located(db::conn::DbConn& conn, const std::string& sql,
                                                              std::uint64_t offset, std::uint64_t count,
                                                              const db::sql::BindMap& binds, LobMode lob,
                                                              bool rerun, bool binary_rows) {
    const std::string executed = db::sql::substitute_binds(sql, binds);
    const bool changed = executed != sql;
    // One row beyond the window is asked for, so a reply longer than count shows that more rows
    // follow: count 100 takes 101.
    const std::uint64_t take = plus_one(count);
    // A run again is one statement by the extended protocol: nothing the
    // text holds beyond it can run.
    const Protocol again = rerun ? Protocol::Extended : Protocol::Simple;

    // Declared outside the block so that the frame spans the first attempt, the fallback and the
    // column lookup.
    std::optional<ReadOnlyFrame> frame;
    if (rerun) {
        // The check reads the text with the binds filled in, since that is what the server will
        // run.
        if (db::sql::transaction_effect(executed) != db::sql::TransactionEffect::ReadOnly)
            return GridQueryError{std::nullopt, kRerunRefused, false};
        auto entered = ReadOnlyFrame::enter(conn);
        if (!entered) return query_error(entered.error(), sql, executed, binds, 0, changed);
        frame.emplace(std::move(entered).value());
    }

    const auto start = Clock::now();
    RawResult raw;
    std::string reported;
    if (db::sql::is_pageable_query(executed)) {
        // For offset 200 and count 100 the text ends in "offset 200 limit 101". The line break
        // before the parenthesis keeps a closing "--" comment in the statement from swallowing it.
        const std::string wrapped =
            fmt::format("{}{}\n) tazlo_page offset {} limit {}", kPagePrefix, executed, offset, take);
        // The offset is 0 here because the server has already skipped those rows; the plain runs
        // below pass the real offset, as their text has no such clause.
        auto run = raw_result(conn, wrapped, 0, take, Protocol::Extended, binary_rows);
        if (run) {
            raw = std::move(run).value();
            reported = wrapped;
        } else {
            const auto& error = run.error();
            // Nothing ran: the wrapper did not parse. The text runs as it
            // stands only when that cannot abort an open transaction and it
            // is one statement (a second one must never run unseen).
            const bool syntax = has_sqlstate(error, "42601") && (rerun || !conn.transaction_open.load());
            const bool single = split_sql_statements(executed).size() == 1;
            if (!syntax || !single) {
                // The paging wrapper is ours: the message shows the statement as the user wrote it.
                auto e = query_error(error, sql, executed, binds, kPagePrefix.size(), changed);
                // With a syntax error this point is reached only when the text did not split into
                // exactly one statement.
                if (syntax) e.message += std::string("\n\n") + kManyStatements;
                return explain_refusal(error, std::move(e));
            }
            // PostgreSQL refuses further statements in a transaction after an error, so the frame
            // is reset before the second attempt.
            if (frame) {
                auto reset = frame->reset();
                if (!reset) return query_error(reset.error(), sql, executed, binds, 0, changed);
            }
            auto plain = raw_result(conn, executed, offset, take, again, binary_rows);
            if (!plain) return explain_refusal(plain.error(), query_error(plain.error(), sql, executed, binds, 0, changed));
            raw = std::move(plain).value();
            reported = executed;
        }
    } else {
        auto plain = raw_result(conn, executed, offset, take, again, binary_rows);
        if (!plain) return explain_refusal(plain.error(), query_error(plain.error(), sql, executed, binds, 0, changed));
        raw = std::move(plain).value();
        reported = executed;
    }
    // Taken before the columns are described, so that the lookup of type names does not count as
    // fetch time; a failed first attempt does count.
    const std::uint64_t fetch_ms = millis_since(start);
    // Must come before raw is moved into page_result, and before the frame is left.
    auto metas = describe_columns(conn, raw);
    if (frame) frame->leave();
    return page_result(std::move(raw), std::move(metas), sql, reported, offset, count, binds, lob, fetch_ms);
}

// Accepts decimal digits after at most one "+"; a lone "+" counts as empty, and "-1" fails on its
// sign.
Result<std::uint64_t> parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fail("cannot parse integer from empty string");
    std::uint64_t n = 0;
    // All characters are checked before any arithmetic, so a long text with a stray letter is
    // reported as a bad digit, not as too large.
    for (char c : text) {
        if (c < '0' || c > '9') return fail("invalid digit found in string");
    }
    for (char c : text) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently. With n at
        // 1844674407370955161, a next digit 5 gives exactly the maximum, while 6 lowers the bound
        // to 1844674407370955160 and fails.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fail("number too large to fit in target type");
        n = n * 10 + d;
    }
    return n;
}

Result<std::uint64_t> count_rows(db::conn::DbConn& conn, const std::string& sql, const db::sql::BindMap& binds) {
    if (!db::sql::is_pageable_query(sql))
        return fail("Only the rows of a query (SELECT, WITH, VALUES, TABLE) can be counted.");
    const std::string executed = db::sql::substitute_binds(sql, binds);
    if (db::sql::transaction_effect(executed) != db::sql::TransactionEffect::ReadOnly) return fail(kRerunRefused);
    const std::string text = "select count(*) from (\n" + executed + "\n) tazlo_count";
    auto entered = ReadOnlyFrame::enter(conn);
    if (!entered) return fail(db::conn::describe_error(entered.error()));
    ReadOnlyFrame frame = std::move(entered).value();
    auto reply = conn.query(text, {});
    // Left before the reply is examined, so success and failure both pass through here.
    frame.leave();
    if (!reply) {
        std::string message = db::conn::describe_error(reply.error());
        if (has_sqlstate(reply.error(), "25006")) message += std::string("\n\n") + kRerunWrote;
        return fail(message);
    }
    // A missing row, a missing column or a null leaves the text empty, which parse_count turns
    // into an error rather than a count of 0.
    std::string value;
    if (!reply->rows.empty() && !reply->rows.front().empty() && reply->rows.front().front())
        value = *reply->rows.front().front();
    return parse_count(value);
}

}  // namespace tazlo::db::query
