#pragma once
// One statement of an SQL window on the window's own worksheet session,
// within the window's transaction rules: the implicit begin when
// auto-commit is off, a savepoint around each statement inside a
// transaction (so a failure undoes only that statement), the run's own
// statement time-out, the server's output, and the transaction state after
// it. Beside it: the session's facts, the current schema, and plans.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/commands/query_result.h"
#include "connection/model/model.h"
#include "db/sql/sql.h"
#include "lib/from_json.h"
#include "lib/json.h"
#include "lib/result.h"
#include "worksheet/grid/column_meta.h"

namespace tazlo::worksheet::execution {

inline constexpr const char* kOutsideTransaction =
    "This statement cannot run inside a transaction (PostgreSQL runs it on its own): commit or roll back first, "
    "then run it again.";
inline constexpr const char* kTransactionFailed =
    "The transaction has failed and must be rolled back before anything else runs in it (ROLLBACK, or Rollback "
    "on the toolbar).";
inline constexpr const char* kUndoneNote = "The failed statement was undone; the transaction's earlier changes are kept.";
inline constexpr const char* kAutotraceNote =
    "Autotrace comes with the Explain Plan of Tazlo IDE for PostgreSQL: use Explain Plan (EXPLAIN ANALYZE) "
    "meanwhile.";
inline constexpr std::int32_t kCancelledCode = 1013;

struct StatementOptions {
    std::optional<std::uint64_t> page_size;  // 100 when absent
    std::uint64_t timeout_seconds = 0;       // 0: the session's time-out
    bool dbms_output = false;
    std::optional<std::uint64_t> dbms_output_max_lines;  // 100000 when absent
    bool autotrace = false;
    bool statistics = false;
    std::optional<std::string> lob_mode;
    // A locked protected connection: the statement runs inside a read-only
    // transaction, and only what reads is run at all.
    bool read_only = false;
};

struct ExplainOptions {
    bool analyze = false;
};

struct StatementError {
    std::string message;
    std::int32_t code = 0;
    std::uint32_t offset = 0;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
};

struct CompileError {
    std::uint32_t line = 0;
    std::uint32_t position = 0;
    std::string text;
    std::string attribute;
};

struct CursorResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::vector<grid::ColumnMeta> column_meta;
    std::vector<std::vector<std::string>> iso;  // left out when empty
    bool truncated = false;
    std::optional<std::string> error;
};

struct PlanRow {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent_id;
    std::int64_t depth = 0;
    std::string operation, options, object;
    std::optional<std::int64_t> cost, cardinality, bytes;
    std::string access_predicates, filter_predicates, partition_start, partition_stop, parallel;
};

struct StatementOutcome {
    std::optional<connection::commands::QueryResult> result;
    std::optional<StatementError> error;
    std::uint64_t duration_ms = 0;
    std::vector<std::string> dbms_output;
    std::vector<std::pair<std::string, std::string>> out_binds;
    bool transaction_open = false;
    bool transaction_failed = false;
    bool connection_lost = false;
    std::vector<CompileError> compile_errors;
    std::optional<std::string> compiled_object;
    std::vector<std::string> plan;
    std::vector<std::pair<std::string, std::string>> statistics;
    std::vector<std::string> notes;
    std::vector<CursorResult> cursors;
};

struct ExplainResult {
    std::vector<std::string> lines;
    std::vector<PlanRow> rows;
    std::optional<std::string> json;
    bool analyzed = false;
};

struct SessionInfo {
    std::string sid;
    std::string schema;
    std::string user;
    bool transaction_open = false;
};

Json to_json(const StatementError& e);
Json to_json(const CompileError& e);
Json to_json(const CursorResult& c);
Json to_json(const PlanRow& r);
Json to_json(const StatementOutcome& o);
Json to_json(const ExplainResult& r);
Json to_json(const SessionInfo& s);

// The PL/pgSQL routine line that an error text's CONTEXT names, if any.
std::optional<std::uint32_t> context_line(std::string_view error_text);

// The statement with blanks and trailing semicolons removed, and how many
// white-space characters stood before it.
std::pair<std::string, std::uint32_t> prepare_text(std::string_view sql);

Result<StatementOutcome> execute_statement(const connection::model::Connection& profile,
                                           const std::string& session_id, const std::string& sql,
                                           const db::sql::BindMap& binds, const StatementOptions& options);
Result<ExplainResult> explain_plan(const connection::model::Connection& profile, const std::string& sql,
                                   bool analyze);
Result<SessionInfo> session_info(const connection::model::Connection& profile, const std::string& session_id);
Result<SessionInfo> set_current_schema(const connection::model::Connection& profile, const std::string& session_id,
                                       const std::string& schema);

}  // namespace tazlo::worksheet::execution

namespace tazlo::lib {
template <>
struct FromJson<worksheet::execution::StatementOptions> {
    static Result<worksheet::execution::StatementOptions> read(const Json& v);
};
template <>
struct FromJson<worksheet::execution::ExplainOptions> {
    static Result<worksheet::execution::ExplainOptions> read(const Json& v);
};
}  // namespace tazlo::lib
