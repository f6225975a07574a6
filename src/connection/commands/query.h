#pragma once
// Running SQL for the interface's tools: a script gives one result per
// statement, a query one page; on a pooled session of the profile, or on an
// SQL window's worksheet session when the caller names one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "db/pool/pool.h"
#include "db/sql/sql.h"
#include "lib/dispatcher.h"
#include "db/query/query.h"
#include "session/manager/manager.h"

namespace tazlo::connection::commands {

using lib::to_json;

// Runs work(DbConn&) on the named worksheet session under its run lock, or
// on a pooled session. Answers the work's outcome and whether a transaction
// is open afterwards (asked only after a successful work; false when pooled).
template <class F>
auto with_connection(const model::Connection& profile, const std::optional<std::string>& session_id, F&& work)
    -> Result<std::pair<std::invoke_result_t<F, db::conn::DbConn&>, bool>> {
    using W = std::invoke_result_t<F, db::conn::DbConn&>;
    if (!session_id) {
        auto done = db::pool::with_pooled(profile, true, [&](db::conn::DbConn& conn) -> Result<W> {
            return std::forward<F>(work)(conn);
        });
        if (!done) return std::move(done).error();
        return std::pair<W, bool>(std::move(done).value(), false);
    }
    TAZLO_TRY(auto ws, session::manager::acquire(*session_id, profile));
    auto run = ws->lock_run();
    W result = std::forward<F>(work)(*ws->conn);
    bool open = false;
    if (result.ok()) open = ws->refresh_transaction_state().first;
    ws->touch();
    return std::pair<W, bool>(std::move(result), open);
}

// The same, the work on a session being a run of the window named
// `execution_id`: a cancel that names another run (or this one after it
// ended) leaves it alone, and a late cancel of an earlier run has settled
// before it starts.
template <class F>
auto with_connection(const model::Connection& profile, const std::optional<std::string>& session_id,
                     const std::optional<std::string>& execution_id, F&& work)
    -> Result<std::pair<std::invoke_result_t<F, db::conn::DbConn&>, bool>> {
    using W = std::invoke_result_t<F, db::conn::DbConn&>;
    if (!session_id) return with_connection(profile, session_id, std::forward<F>(work));
    TAZLO_TRY(auto ws, session::manager::acquire(*session_id, profile));
    auto run = ws->lock_run();
    TAZLO_CHECK(ws->begin_execution(execution_id.value_or("")));
    std::optional<W> result;
    {
        session::manager::RunningExecution running(*ws);
        result.emplace(std::forward<F>(work)(*ws->conn));
    }
    bool open = false;
    if (result->ok()) open = ws->refresh_transaction_state().first;
    ws->touch();
    return std::pair<W, bool>(std::move(*result), open);
}

// The profile a statement runs for: the call's `connection`, or else the one
// attached to its `sessionId`. An id nothing is attached to is refused, so
// no statement runs without the profile its lock check reads.
Result<model::Connection> profile_of(const lib::Args& args);

// The optional `binds` argument: name -> value, empty when absent.
Result<db::sql::BindMap> binds_of(const lib::Args& args);

// Refuses SQL or bind values holding a NUL character before any of a
// script is sent.
Status refuse_nul(std::string_view sql, const db::sql::BindMap& binds);

// What the interface's protection needs to know of each statement of a
// script: its text, its transaction effect and its words outside comments,
// literals, quoted identifiers and dollar-quoted bodies, with their depth
// in parentheses.
struct StatementFacts {
    std::string sql;
    db::sql::TransactionEffect effect = db::sql::TransactionEffect::Other;
    std::vector<db::sql::DepthWord> words;
};
// The effect goes by its name, as the interface compares it.
struct EffectName {
    static Json write(db::sql::TransactionEffect e) { return db::sql::to_string(e); }
    static Result<db::sql::TransactionEffect> read(const Json& v) {
        for (int i = 0; i <= static_cast<int>(db::sql::TransactionEffect::Other); ++i) {
            auto e = static_cast<db::sql::TransactionEffect>(i);
            if (v.is_string() && v.get<std::string>() == db::sql::to_string(e)) return e;
        }
        return lib::invalid_type(v, "a transaction effect");
    }
};
}  // namespace tazlo::connection::commands
namespace tazlo::db::sql {
constexpr auto json_shape(lib::Of<DepthWord>) {
    using T = DepthWord;
    return lib::shape<T>("DepthWord", lib::Rules{}, lib::field("text", &T::text), lib::field("depth", &T::depth));
}
}  // namespace tazlo::db::sql
namespace tazlo::connection::commands {
constexpr auto json_shape(lib::Of<StatementFacts>) {
    using T = StatementFacts;
    return lib::shape<T>("StatementFacts", lib::Rules{}, lib::field("sql", &T::sql),
                         lib::field<EffectName>("effect", &T::effect), lib::field("words", &T::words));
}
std::vector<StatementFacts> statement_facts(std::string_view script);

// classify_statements {sql}: [StatementFacts], one per statement.
Result<Json> classify_statements(const lib::Args& args);
// check_read_only {connection, sql}: [{"allowed": bool, "reason": text}] per
// statement, from the server's own reading of each (for the guard's question
// before a read that may write or act outside its transaction).
Result<Json> check_read_only(const lib::Args& args);

// execute_query {connection, sql, binds?, maxRows?, sessionId?, readOnly?}: QueryBatchResult.
// Here and below, `connection` may be left out when `sessionId` is attached.
// With readOnly each statement runs inside a read-only transaction and only
// what reads is run at all.
Result<Json> execute_query(const lib::Args& args);
// execute_query_page {connection, sql, page, binds?, pageSize?, sessionId?, readOnly?}: QueryResult.
Result<Json> execute_query_page(const lib::Args& args);

}  // namespace tazlo::connection::commands
