/*
 * Runs SQL text on a connection and turns the server's answer into a QueryResult or a
 * GridQueryError. A pageable query goes to query_window_located, another statement through
 * raw_result, one with separate parameters through conn.query, and a batch through conn.pipeline
 * with a savepoint around each statement. The bound and the pipelined paths meet in set_result; an
 * answer without a row description becomes a summary made by statement_result. The flag
 * conn.transaction_open is changed by run_statement and run_bound_statement, and only once the
 * server's answer shows what became of the transaction.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "db/query/query.h"

namespace tazlo::db::query {

namespace {


// Picks the message by the first keyword, compared in upper case after leading comments are
// stripped. The count n appears only in the row messages: 1 gives "1 row inserted.", 0 gives "0
// rows inserted."
std::string summary_of(std::string_view statement, std::uint64_t n) {
    auto words = db::sql::leading_words(db::sql::strip_leading_comments(statement), 2);
    const std::string first = words.empty() ? std::string() : words[0];
    const std::string second = words.size() > 1 ? words[1] : std::string();
    const char* s = n == 1 ? "" : "s";
    if (first == "INSERT") return fmt::format("{} row{} inserted.", n, s);
    if (first == "UPDATE") return fmt::format("{} row{} updated.", n, s);
    if (first == "DELETE") return fmt::format("{} row{} deleted.", n, s);
    if (first == "MERGE") return fmt::format("{} row{} merged.", n, s);
    if (first == "COPY") return fmt::format("{} row{} copied.", n, s);
    if (first == "SELECT" || first == "WITH") return fmt::format("{} row{} selected.", n, s);
    static const std::pair<const char*, const char*> fixed[] = {
        {"CREATE", "Created."},
        {"ALTER", "Altered."},
        {"DROP", "Dropped."},
        {"GRANT", "Granted."},
        {"REVOKE", "Revoked."},
        {"TRUNCATE", "Truncated."},
        {"COMMIT", "Commit complete."},
        {"END", "Commit complete."},
        {"BEGIN", "Transaction started."},
        {"START", "Transaction started."},
        {"SAVEPOINT", "Savepoint set."},
        {"RELEASE", "Savepoint released."},
        {"SET", "Setting changed."},
        {"RESET", "Setting changed."},
        {"VACUUM", "Vacuum complete."},
        {"ANALYZE", "Analyze complete."},
        {"ANALYSE", "Analyze complete."},
        {"REINDEX", "Reindex complete."},
        {"REFRESH", "Materialized view refreshed."},
        {"COMMENT", "Comment set."},
        {"CALL", "Procedure completed."},
        {"DO", "Block completed."},
    };
    // ROLLBACK TO and a full ROLLBACK share their first word but mean different things, so they
    // need the second word and cannot be entries of the table above.
    if (first == "ROLLBACK" || first == "ABORT")
        return second == "TO" ? "Rolled back to the savepoint." : "Rollback complete.";
    for (const auto& [word, message] : fixed)
        if (first == word) return message;
    // Also reached by a text without any word, since an empty first word matches no entry.
    return "Statement executed.";
}

// The steady clock does not jump when the system time is set, so the difference cannot turn
// negative and wrap in the unsigned result. Fractions are cut: 1.9 ms counts as 1.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// A COMMIT (or END) of a failed transaction: the server rolls it back and
// says so only by its command tag.
bool commit_rolled_back(std::string_view statement, const RawResult& raw) {
    // The keyword is tested before the tag because a plain ROLLBACK answers with the same tag, and
    // there it is a success.
    auto words = db::sql::leading_words(db::sql::strip_leading_comments(statement), 1);
    if (words.empty() || (words[0] != "COMMIT" && words[0] != "END")) return false;
    return !raw.tags.empty() && raw.tags.back() == "ROLLBACK";
}

// EndAndChain counts as open because COMMIT AND CHAIN starts a new transaction at once. Effects
// other than these three leave the flag as it was. Call it only when the server has carried out
// the statement, or the flag no longer matches the session.
void keep_transaction_flag(db::conn::DbConn& conn, db::sql::TransactionEffect effect) {
    using E = db::sql::TransactionEffect;
    if (effect == E::Begin || effect == E::EndAndChain) conn.transaction_open.store(true);
    else if (effect == E::End) conn.transaction_open.store(false);
}

// What a statement without rows answers: its summary and the counts.
QueryResult statement_result(const std::string& statement, std::uint64_t n, bool changing, std::uint64_t page_size,
                             const std::string& executed, std::uint64_t fetch_ms) {
    QueryResult r;
    r.kind = "statement";
    r.message = summary_of(statement, n);
    r.page_size = page_size;
    r.sql = statement;
    r.debug_sql = statement;
    // The text after bind substitution; sql and debug_sql keep the statement as it was given.
    r.debug_executed_sql = executed;
    r.fetch_ms = fetch_ms;
    // Set only for statements that change rows, so a CREATE does not report a count of 0 affected
    // rows.
    if (changing) r.affected_rows = n;
    return r;
}

// The result of one statement run by the extended protocol.
QueryResult set_result(db::conn::DbConn& conn, const std::string& statement, const std::string& executed,
                       db::conn::ResultSet set, std::uint64_t page_size, const db::sql::BindMap& binds, LobMode lob,
                       std::uint64_t fetch_ms) {
    const bool changing = changes_rows(statement);
    const std::uint64_t n = set.affected.value_or(0);
    // No row description means the statement returned no result set. A described set with zero
    // rows goes on below and keeps its columns.
    if (!set.described) {
        QueryResult r = statement_result(statement, n, changing, page_size, executed, fetch_ms);
        r.binds = binds;
        return r;
    }
    // The answer is copied into the RawResult shape so that describe_columns and page_result serve
    // this path as they serve run_statement. Names, oids and modifiers are parallel vectors and
    // must grow together.
    RawResult raw;
    raw.described = true;
    for (auto& c : set.columns) {
        raw.columns.push_back(std::move(c.name));
        raw.type_oids.push_back(c.type_oid);
        raw.type_mods.push_back(c.type_mod);
    }
    // One row more than the page is kept: a page_size of 100 gives 101. At the largest value the
    // addition would wrap to 0 and the resize below would drop every row, so the value is used as
    // it is.
    const std::uint64_t take = page_size == std::numeric_limits<std::uint64_t>::max() ? page_size : page_size + 1;
    // The test matters because resize would otherwise pad a short result with empty rows.
    if (set.rows.size() > take) set.rows.resize(take);
    raw.rows = std::move(set.rows);
    raw.affected.push_back(n);
    raw.tags.push_back(set.command_tag);
    // typed by the row description, so numbers align as numbers
    auto metas = describe_columns(conn, raw);
    // This must follow describe_columns, which still reads raw; here raw is moved away. The offset
    // is 0 because the rows come from one exchange and start at the first.
    QueryResult r = page_result(std::move(raw), std::move(metas), statement, executed, 0, page_size, binds, lob, fetch_ms);
    if (changing) r.affected_rows = n;
    return r;
}

}  // namespace

// Runs one statement and returns the page at offset, or an error. With rerun set, only a statement
// whose effect is ReadOnly is let through, and it runs inside a ReadOnlyFrame. The transaction
// flag stays untouched when the run itself fails.
Paged<QueryResult> run_statement(db::conn::DbConn& conn, const std::string& statement, std::uint64_t offset,
                                 std::uint64_t page_size, const db::sql::BindMap& binds, LobMode lob,
                                 bool rerun) {
    const auto effect = db::sql::transaction_effect(statement);
    if (db::sql::is_pageable_query(statement)) {
        auto page = query_window_located(conn, statement, offset, page_size, binds, lob, rerun);
        if (page) keep_transaction_flag(conn, effect);
        return page;
    }
    const std::string executed = db::sql::substitute_binds(statement, binds);
    const bool changed = executed != statement;
    // Refused before anything is sent, so a statement that might write is not executed a second
    // time.
    if (rerun && effect != db::sql::TransactionEffect::ReadOnly)
        return GridQueryError{std::nullopt, kRerunRefused, false};
    const std::uint64_t take = page_size == std::numeric_limits<std::uint64_t>::max() ? page_size : page_size + 1;
    // The clock starts before the frame is entered and is read after it is left, so fetch_ms of a
    // rerun includes both steps.
    const auto start = std::chrono::steady_clock::now();
    std::optional<ReadOnlyFrame> frame;
    if (rerun) {
        auto entered = ReadOnlyFrame::enter(conn);
        if (!entered) return query_error(entered.error(), statement, executed, binds, 0, changed);
        frame.emplace(std::move(entered).value());
    }
    // The extended protocol takes a single statement, so on a rerun a second one in the text
    // cannot end the read-only frame and go on outside it.
    auto run = raw_result(conn, executed, offset, take,
                                           rerun ? Protocol::Extended : Protocol::Simple);
    // Left before the outcome is looked at, so a failed run and a successful one both close the
    // frame, and describe_columns below works outside it.
    if (frame) frame->leave();
    if (!run) return query_error(run.error(), statement, executed, binds, 0, changed);
    const std::uint64_t fetch_ms = elapsed_ms(start);
    RawResult raw = std::move(run).value();
    // The command succeeded for the server, but the work was rolled back, so the caller gets an
    // error. The flag is still updated because the transaction is over.
    if (commit_rolled_back(statement, raw)) {
        keep_transaction_flag(conn, effect);
        return GridQueryError{std::nullopt, db::conn::kCommitOfFailedTransaction, false};
    }
    // Both values are read now because raw is moved into page_result later. The simple protocol
    // may answer several statements, and the last count is the one reported.
    const bool counted = !raw.affected.empty();
    const std::uint64_t last = counted ? raw.affected.back() : 0;
    const bool changing = changes_rows(statement);
    QueryResult r;
    if (!raw.described) {
        r = statement_result(statement, last, changing, page_size, executed, fetch_ms);
        r.binds = binds;
    } else {
        // typed by the row description, so numbers align as numbers
        auto metas = describe_columns(conn, raw);
        r = page_result(std::move(raw), std::move(metas), statement, executed, offset, page_size,
                                         binds, lob, fetch_ms);
        if (counted && changing) r.affected_rows = last;
    }
    keep_transaction_flag(conn, effect);
    return r;
}

// The parameters travel apart from the text, so the text sent equals the text given: the statement
// is passed twice, the binds are empty and changed is false. The result starts at row 0.
Paged<QueryResult> run_bound_statement(db::conn::DbConn& conn, const std::string& statement,
                                       const std::vector<std::optional<std::string>>& params, std::uint64_t page_size) {
    const auto effect = db::sql::transaction_effect(statement);
    const auto start = std::chrono::steady_clock::now();
    auto run = conn.query(statement, params);
    if (!run) return query_error(run.error(), statement, statement, {}, 0, false);
    const std::uint64_t fetch_ms = elapsed_ms(start);
    QueryResult r = set_result(conn, statement, statement, std::move(run).value(), page_size, {}, LobMode::Full, fetch_ms);
    keep_transaction_flag(conn, effect);
    return r;
}

// Tells whether the text is a single statement of the listed kinds with effect Other, so
// transaction commands and pageable queries are refused. "insert …; delete …" starts with a listed
// word but splits into two, so it gives false.
bool runs_in_one_exchange(std::string_view statement) {
    // Words whose statements answer a count (or the few rows of RETURNING):
    // queries are paged, COPY exchanges data, others may stream many rows.
    static const char* const kWords[] = {"INSERT", "UPDATE", "DELETE", "MERGE", "CREATE", "ALTER", "DROP",
                                         "COMMENT", "GRANT", "REVOKE", "TRUNCATE", "DO", "CALL"};
    if (db::sql::is_pageable_query(statement)) return false;
    if (db::sql::transaction_effect(statement) != db::sql::TransactionEffect::Other) return false;
    auto words = db::sql::leading_words(db::sql::strip_leading_comments(statement), 1);
    if (words.empty() || std::find(std::begin(kWords), std::end(kWords), words[0]) == std::end(kWords))
        return false;
    // The extended protocol takes exactly one statement.
    return split_sql_statements(statement).size() == 1;
}

// A batch of one. The list holds pointers to the caller's statement and binds, which need to live
// only as long as this call.
SavepointedRun run_in_savepoint(db::conn::DbConn& conn, const std::string& statement, std::uint64_t page_size,
                                const db::sql::BindMap& binds, LobMode lob) {
    auto runs = run_in_savepoints(conn, {{&statement, &binds}}, page_size, lob);
    return std::move(runs.front());
}

// Runs the statements in order, each between a savepoint and its release, and stops at the first
// failure. The result can therefore be shorter than the input, and its last entry then carries the
// error. No rollback to the savepoint is sent here.
std::vector<SavepointedRun> run_in_savepoints(db::conn::DbConn& conn, const std::vector<SavepointedStatement>& statements,
                                              std::uint64_t page_size, LobMode lob,
                                              const std::function<void(std::size_t)>& ran) {
    std::vector<std::string> executed, commands;
    executed.reserve(statements.size());
    commands.reserve(statements.size() * 3);
    for (const auto& s : statements) {
        executed.push_back(db::sql::substitute_binds(*s.statement, *s.binds));
        commands.push_back(fmt::format("savepoint {}", kSavepoint));
        commands.push_back(executed.back());
        commands.push_back(fmt::format("release savepoint {}", kSavepoint));
    }
    // each statement's time runs from the end of the one before it
    auto start = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> fetch_ms(statements.size(), 0);
    auto answers = conn.pipeline(commands, [&](std::size_t at) {
        // Commands come in threes, so remainder 1 is the statement itself: answer 4 belongs to
        // statement 4 / 3 = 1. The savepoint and release answers neither stop the clock nor call
        // ran.
        if (at % 3 != 1) return;
        fetch_ms[at / 3] = elapsed_ms(start);
        start = std::chrono::steady_clock::now();
        if (ran) ran(at / 3);
    });
    std::vector<SavepointedRun> out;
    // The pipeline may return fewer answers than commands. Statement i needs answers 3i and 3i +
    // 1, so i = 1 is read only when at least 5 have come.
    for (std::size_t i = 0; i < statements.size() && 3 * i + 1 < answers.size(); ++i) {
        const std::string& statement = *statements[i].statement;
        const db::sql::BindMap& binds = *statements[i].binds;
        SavepointedRun& run = out.emplace_back();
        // A failed savepoint means the statement had no chance to run, so the error goes to
        // savepoint and ran is left alone.
        if (!answers[3 * i]) {
            run.savepoint = db::conn::describe_error(answers[3 * i].error());
            break;
        }
        if (!answers[3 * i + 1]) {
            run.ran = query_error(answers[3 * i + 1].error(), statement, executed[i], binds, 0, executed[i] != statement);
            break;
        }
        run.ran = set_result(conn, statement, executed[i], std::move(answers[3 * i + 1]).value(), page_size, binds, lob,
                             fetch_ms[i]);
    }
    return out;
}

Paged<QueryResult> execute_statement(db::conn::DbConn& conn, std::string_view text, std::uint64_t index,
                                     std::uint64_t page, std::uint64_t page_size, const db::sql::BindMap& binds,
                                     bool rerun) {
    const std::string statement = finalize_statement(trim(text));
    std::uint64_t offset = 0;
    // Dividing first finds an overflow without causing one, and the test for 0 keeps the division
    // valid. Page 3 of size 100 gives offset 300; a product too large becomes the maximum, where
    // wrapping would show rows from near the start.
    if (page_size != 0 && page > std::numeric_limits<std::uint64_t>::max() / page_size)
        offset = std::numeric_limits<std::uint64_t>::max();
    else
        offset = page * page_size;
    auto r = run_statement(conn, statement, offset, page_size, binds, LobMode::Full, rerun);
    if (!r) return r;
    QueryResult result = std::move(r).value();
    // The index counts from 0 and the title from 1, so index 0 is "Result 1".
    result.title = fmt::format("Result {}", index + 1);
    result.statement_index = index;
    result.page = page;
    return result;
}

}  // namespace tazlo::db::query
