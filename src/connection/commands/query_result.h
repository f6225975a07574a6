#pragma once
// The result of one statement (also one page of a query) and of a script.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql/sql.h"
#include "lib/json.h"
#include "worksheet/grid/column_meta.h"

namespace tazlo::connection::commands {

struct QueryResult {
    std::uint64_t statement_index = 0;
    std::string title;
    std::string sql;
    std::string kind = "statement";  // or "query" for a row result
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::vector<std::uint32_t>> nulls;    // per row, its NULL cells
    std::string message;
    std::uint64_t page = 0;
    std::uint64_t page_size = 0;
    bool has_next_page = false;
    db::sql::BindMap binds;
    std::string debug_sql;
    std::string debug_executed_sql;
    std::vector<worksheet::grid::ColumnMeta> column_meta;
    std::vector<std::vector<std::uint32_t>> partial;  // per row, its cut cells
    std::vector<std::vector<std::string>> iso;        // per row, ISO forms of date and time cells
    std::uint64_t offset = 0;
    std::uint64_t fetch_ms = 0;
    std::optional<std::uint64_t> affected_rows;
};

struct QueryBatchResult {
    std::vector<QueryResult> results;
    std::string message;
    bool transaction_open = false;
};

// Every key, always, in the fixed order.
Json to_json(const QueryResult& result);
Json to_json(const QueryBatchResult& batch);

}  // namespace tazlo::connection::commands
