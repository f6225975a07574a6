#pragma once
// The SQL window's commands: statements on the window's session, plans,
// session facts and schema, the further rows and counts of a result, and
// single cells.
#include "lib/dispatcher.h"

namespace tazlo::worksheet::commands {

// {connection, sessionId, sql, binds?, options?}: StatementOutcome.
Result<Json> execute_worksheet_statement(const lib::Args& args);
// {connection, sessionId, statements: [{sql, binds?, options?}], executionId?}:
// BatchOutcome, the statements run in turn up to the first failure.
Result<Json> execute_worksheet_batch(const lib::Args& args);
// {connection, sql, options?}: ExplainResult.
Result<Json> explain_worksheet_statement(const lib::Args& args);
// {connection, sessionId}: SessionInfo.
Result<Json> worksheet_session_info(const lib::Args& args);
// {connection, sessionId, schema}: SessionInfo.
Result<Json> set_worksheet_schema(const lib::Args& args);
// {connection, sql, offset, count, binds?, sessionId?, lobMode?}: QueryResult.
Result<Json> fetch_result_rows(const lib::Args& args);
// {connection, sql, binds?, sessionId?}: the row count.
Result<Json> count_result_rows(const lib::Args& args);

// {connection, sql, binds?, sessionId?, lobMode?, batch?, ahead?, streamId, events}:
// all rows in one pass, sent as pages through `events`; answers {rows, fetchMs}.
Result<Json> stream_result_rows(const lib::Args& args);
// {streamId, batches?, stop?}: more room for a pass, or its stop; true when the pass runs.
Result<Json> stream_result_credit(const lib::Args& args);
// Whole cells and files for them.
// {connection, sql, rowIndex, column, binds?, sessionId?, maxBytes?}: CellValue.
Result<Json> fetch_cell_value(const lib::Args& args);
// {connection, sql, rowIndex, column, path, binds?, sessionId?}: bytes written.
Result<Json> save_cell_to_file(const lib::Args& args);
// {path, base64}: bytes written.
Result<Json> write_binary_file(const lib::Args& args);
// {connection, sessionId?, table, column, whereSql, binds?, path}: bytes loaded.
Result<Json> load_lob_from_file(const lib::Args& args);
// {name}: a path in the temporary folder.
Result<Json> temp_file_path(const lib::Args& args);
// {path}: nothing.
Result<Json> open_file_default(const lib::Args& args);

}  // namespace tazlo::worksheet::commands
