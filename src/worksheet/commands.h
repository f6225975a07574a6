#pragma once
// The SQL window's commands: statements on the window's session, plans,
// session facts and schema, and the further rows and counts of a result.
#include "lib/dispatcher.h"

namespace tazlo::worksheet::commands {

// {connection, sessionId, sql, binds?, options?}: StatementOutcome.
Result<Json> execute_worksheet_statement(const lib::Args& args);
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

}  // namespace tazlo::worksheet::commands
