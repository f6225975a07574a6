/*
 * Writes the result of a statement, and of a script as a list of such results, as JSON with
 * camel-case keys. The script form calls the statement form for its entries.
 */
#include "connection/commands/query_result.h"

namespace tazlo::connection::commands {

Json to_json(const QueryResult& r) {
    Json j = Json::object();
    j["statementIndex"] = r.statement_index;
    j["title"] = r.title;
    j["sql"] = r.sql;
    j["kind"] = r.kind;
    j["columns"] = r.columns;
    j["rows"] = r.rows;
    j["nulls"] = r.nulls;
    j["message"] = r.message;
    j["page"] = r.page;
    j["pageSize"] = r.page_size;
    j["hasNextPage"] = r.has_next_page;
    // Starting from an object makes a statement without binds give {} and not null; the array for
    // columnMeta below does the same with [].
    Json binds = Json::object();
    for (const auto& [name, value] : r.binds) binds[name] = value;
    j["binds"] = std::move(binds);
    j["debugSql"] = r.debug_sql;
    j["debugExecutedSql"] = r.debug_executed_sql;
    Json metas = Json::array();
    for (const auto& m : r.column_meta) metas.push_back(worksheet::grid::to_json(m));
    j["columnMeta"] = std::move(metas);
    j["partial"] = r.partial;
    j["iso"] = r.iso;
    j["offset"] = r.offset;
    j["fetchMs"] = r.fetch_ms;
    // Without a count the key stays and holds null, which keeps "no count" apart from 0 rows.
    j["affectedRows"] = or_null(r.affected_rows);
    return j;
}

Json to_json(const QueryBatchResult& b) {
    Json j = Json::object();
    Json results = Json::array();
    for (const auto& r : b.results) results.push_back(to_json(r));
    j["results"] = std::move(results);
    j["message"] = b.message;
    j["transactionOpen"] = b.transaction_open;
    return j;
}

}  // namespace tazlo::connection::commands
