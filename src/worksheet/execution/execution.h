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

#include "db/query/result.h"
#include "connection/model/model.h"
#include "db/sql/sql.h"
#include "lib/from_json.h"
#include "lib/json.h"
#include "lib/json_shape.h"
#include "lib/result.h"
#include "db/query/column_meta.h"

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
    // A read-only window or directive: the statement runs inside a read-only
    // transaction, and only what reads is run at all.
    bool read_only = false;
    // A locked protected connection: the same, and a refusal says that
    // unlocking the connection lets the statement run.
    bool locked = false;
    // The page's id of this run: a cancel that names it stops only this run.
    std::optional<std::string> execution_id;
};
constexpr auto json_shape(lib::Of<StatementOptions>) {
    using T = StatementOptions;
    using lib::field;
    return lib::shape<T>("StatementOptions", lib::Rules{.null_is_default = true}, field("pageSize", &T::page_size),
                         field("timeoutSeconds", &T::timeout_seconds), field("dbmsOutput", &T::dbms_output),
                         field("dbmsOutputMaxLines", &T::dbms_output_max_lines), field("autotrace", &T::autotrace),
                         field("statistics", &T::statistics), field("lobMode", &T::lob_mode),
                         field("readOnly", &T::read_only), field("locked", &T::locked),
                         field("executionId", &T::execution_id));
}

struct ExplainOptions {
    bool analyze = false;
};
constexpr auto json_shape(lib::Of<ExplainOptions>) {
    using T = ExplainOptions;
    return lib::shape<T>("ExplainOptions", lib::Rules{.null_is_default = true}, lib::field("analyze", &T::analyze));
}

struct StatementError {
    std::string message;
    std::int32_t code = 0;
    std::uint32_t offset = 0;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
};
constexpr auto json_shape(lib::Of<StatementError>) {
    using T = StatementError;
    using lib::field;
    return lib::shape<T>("StatementError", lib::Rules{}, field("message", &T::message), field("code", &T::code),
                         field("offset", &T::offset), field("line", &T::line), field("column", &T::column));
}

struct CompileError {
    std::uint32_t line = 0;
    std::uint32_t position = 0;
    std::string text;
    std::string attribute;
};
constexpr auto json_shape(lib::Of<CompileError>) {
    using T = CompileError;
    using lib::field;
    return lib::shape<T>("CompileError", lib::Rules{}, field("line", &T::line), field("position", &T::position),
                         field("text", &T::text), field("attribute", &T::attribute));
}

struct CursorResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::vector<db::query::ColumnMeta> column_meta;
    std::vector<std::vector<std::string>> iso;  // left out when empty
    bool truncated = false;
    std::optional<std::string> error;
};
constexpr auto json_shape(lib::Of<CursorResult>) {
    using T = CursorResult;
    using lib::field;
    return lib::shape<T>("CursorResult", lib::Rules{}, field("columns", &T::columns), field("rows", &T::rows),
                         field("columnMeta", &T::column_meta), field("iso", &T::iso, lib::omit_empty),
                         field("truncated", &T::truncated), field("error", &T::error));
}

struct PlanRow {
    std::int64_t id = 0;
    std::optional<std::int64_t> parent_id;
    std::int64_t depth = 0;
    std::string operation, options, object;
    std::optional<std::int64_t> cost, cardinality, bytes;
    std::string access_predicates, filter_predicates, partition_start, partition_stop, parallel;
};
constexpr auto json_shape(lib::Of<PlanRow>) {
    using T = PlanRow;
    using lib::field;
    return lib::shape<T>(
        "PlanRow", lib::Rules{}, field("id", &T::id), field("parentId", &T::parent_id), field("depth", &T::depth),
        field("operation", &T::operation), field("options", &T::options), field("object", &T::object),
        field("cost", &T::cost), field("cardinality", &T::cardinality), field("bytes", &T::bytes),
        field("accessPredicates", &T::access_predicates), field("filterPredicates", &T::filter_predicates),
        field("partitionStart", &T::partition_start), field("partitionStop", &T::partition_stop),
        field("parallel", &T::parallel));
}

struct StatementOutcome {
    std::optional<db::query::QueryResult> result;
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
// outBinds is a map of names, statistics a list of [name, value] pairs.
constexpr auto json_shape(lib::Of<StatementOutcome>) {
    using T = StatementOutcome;
    using lib::field;
    return lib::shape<T>(
        "StatementOutcome", lib::Rules{}, field("result", &T::result), field("error", &T::error),
        field("durationMs", &T::duration_ms), field("dbmsOutput", &T::dbms_output), field("outBinds", &T::out_binds),
        field("transactionOpen", &T::transaction_open), field("transactionFailed", &T::transaction_failed),
        field("connectionLost", &T::connection_lost), field("compileErrors", &T::compile_errors),
        field("compiledObject", &T::compiled_object), field("plan", &T::plan),
        field<lib::AsPairs>("statistics", &T::statistics), field("notes", &T::notes), field("cursors", &T::cursors));
}

// One statement of a batch: its text, binds and options as for one
// statement alone.
struct BatchStatement {
    std::string sql;
    db::sql::BindMap binds;
    std::optional<StatementOptions> options;
};
constexpr auto json_shape(lib::Of<BatchStatement>) {
    using T = BatchStatement;
    using lib::field;
    return lib::shape<T>("BatchStatement", lib::Rules{.null_is_default = true}, field("sql", &T::sql),
                         field("binds", &T::binds), field("options", &T::options));
}

// The outcomes of a batch in order. The batch ends after the first outcome
// with an error or a lost connection; `failure` is the error of the call for
// the statement after the last outcome (as one statement alone would have
// answered it); `cancelled` when a cancel of the run came between statements.
struct BatchOutcome {
    std::vector<StatementOutcome> outcomes;
    std::optional<std::string> failure;
    bool cancelled = false;
};
constexpr auto json_shape(lib::Of<BatchOutcome>) {
    using T = BatchOutcome;
    using lib::field;
    return lib::shape<T>("BatchOutcome", lib::Rules{}, field("outcomes", &T::outcomes),
                         field("failure", &T::failure), field("cancelled", &T::cancelled));
}

// A batch answered briefly: a statement that answered only a command tag
// and its count (the most common outcome of a long script) is a null in
// `outcomes` and one entry in each list of `brief`, in order; every other
// outcome is whole. The lists are what the window shows of such a
// statement: its summary, its count, its time and the transaction state
// after it (1: a transaction is open, 2: it has failed).
struct BriefOutcomes {
    std::vector<std::string> messages;
    std::vector<std::optional<std::uint64_t>> affected_rows;
    std::vector<std::uint64_t> duration_ms;
    std::vector<std::uint8_t> states;
};
constexpr auto json_shape(lib::Of<BriefOutcomes>) {
    using T = BriefOutcomes;
    using lib::field;
    return lib::shape<T>("BriefOutcomes", lib::Rules{}, field("messages", &T::messages),
                         field("affectedRows", &T::affected_rows), field("durationMs", &T::duration_ms),
                         field("states", &T::states));
}

struct BriefBatchOutcome {
    std::vector<std::optional<StatementOutcome>> outcomes;
    BriefOutcomes brief;
    std::optional<std::string> failure;
    bool cancelled = false;
};
constexpr auto json_shape(lib::Of<BriefBatchOutcome>) {
    using T = BriefBatchOutcome;
    using lib::field;
    return lib::shape<T>("BriefBatchOutcome", lib::Rules{}, field("outcomes", &T::outcomes),
                         field("brief", &T::brief), field("failure", &T::failure),
                         field("cancelled", &T::cancelled));
}

struct ExplainResult {
    std::vector<std::string> lines;
    std::vector<PlanRow> rows;
    std::optional<std::string> json;
    bool analyzed = false;
};
constexpr auto json_shape(lib::Of<ExplainResult>) {
    using T = ExplainResult;
    using lib::field;
    return lib::shape<T>("ExplainResult", lib::Rules{}, field("lines", &T::lines), field("rows", &T::rows),
                         field("json", &T::json), field("analyzed", &T::analyzed));
}

struct SessionInfo {
    std::string sid;
    std::string schema;
    std::string user;
    bool transaction_open = false;
    // The database's encoding: a SQL_ASCII database can hold bytes that
    // are not UTF-8, which reach the window repaired ("\uFFFD").
    std::string server_encoding;
};
constexpr auto json_shape(lib::Of<SessionInfo>) {
    using T = SessionInfo;
    using lib::field;
    return lib::shape<T>("SessionInfo", lib::Rules{}, field("sid", &T::sid), field("schema", &T::schema),
                         field("user", &T::user), field("transactionOpen", &T::transaction_open),
                         field("serverEncoding", &T::server_encoding));
}

using lib::to_json;

// The PL/pgSQL routine line that an error text's CONTEXT names, if any.
std::optional<std::uint32_t> context_line(std::string_view error_text);

// The statement with blanks and trailing semicolons removed, and how many
// white-space characters stood before it.
std::pair<std::string, std::uint32_t> prepare_text(std::string_view sql);

Result<StatementOutcome> execute_statement(const connection::model::Connection& profile,
                                           const std::string& session_id, const std::string& sql,
                                           const db::sql::BindMap& binds, const StatementOptions& options);
// Consecutive statements of one run under one hold of the session: each
// exactly as execute_statement runs it, one reply for all. `locked` as a
// locked connection's statements are run.
Result<BatchOutcome> execute_batch(const connection::model::Connection& profile, const std::string& session_id,
                                   const std::vector<BatchStatement>& statements,
                                   const std::optional<std::string>& execution_id, bool locked);
// The statement as a brief outcome names it: `sql` without the ASCII blanks
// around it and the semicolons and blanks at its end.
std::string_view brief_text(std::string_view sql);
// The batch with each outcome of a statement `statements` ran that the
// brief form says exactly (the text as brief_text of its statement, no rows,
// binds, notes or output) turned brief.
BriefBatchOutcome brief_batch(BatchOutcome batch, const std::vector<BatchStatement>& statements);
Result<ExplainResult> explain_plan(const connection::model::Connection& profile, const std::string& sql,
                                   bool analyze);
Result<SessionInfo> session_info(const connection::model::Connection& profile, const std::string& session_id);
Result<SessionInfo> set_current_schema(const connection::model::Connection& profile, const std::string& session_id,
                                       const std::string& schema);

}  // namespace tazlo::worksheet::execution
