#pragma once
// The result of one statement (also one page of a query) and of a script.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql/sql.h"
#include "lib/json.h"
#include "lib/json_shape.h"
#include "db/query/column_meta.h"

namespace tazlo::db::query {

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
    std::vector<ColumnMeta> column_meta;
    std::vector<std::vector<std::uint32_t>> partial;  // per row, its cut cells
    std::vector<std::vector<std::string>> iso;        // per row, ISO forms of date and time cells
    std::uint64_t offset = 0;
    std::uint64_t fetch_ms = 0;
    std::optional<std::uint64_t> affected_rows;
};
// Every key, always, in the fixed order.
constexpr auto json_shape(lib::Of<QueryResult>) {
    using T = QueryResult;
    using lib::field;
    return lib::shape<T>(
        "QueryResult", lib::Rules{}, field("statementIndex", &T::statement_index), field("title", &T::title),
        field("sql", &T::sql), field("kind", &T::kind), field("columns", &T::columns), field("rows", &T::rows),
        field("nulls", &T::nulls), field("message", &T::message), field("page", &T::page),
        field("pageSize", &T::page_size), field("hasNextPage", &T::has_next_page), field("binds", &T::binds),
        field("debugSql", &T::debug_sql), field("debugExecutedSql", &T::debug_executed_sql),
        field("columnMeta", &T::column_meta), field("partial", &T::partial), field("iso", &T::iso),
        field("offset", &T::offset), field("fetchMs", &T::fetch_ms), field("affectedRows", &T::affected_rows));
}

// One batch of a pass over a query's rows, column by column: per column its
// cells as one text, each cell ended by a NUL (PostgreSQL text never holds
// one), so the page reads a batch as a few long strings instead of a JSON
// value per cell.
struct ColumnCells {
    std::string text;
    std::vector<std::uint32_t> nulls;    // batch rows holding NULL ("" in the text)
    std::vector<std::uint32_t> partial;  // batch rows whose value was cut
    std::optional<std::string> iso;      // ISO forms, NUL-ended like the text; none when the column has no such form
};
constexpr auto json_shape(lib::Of<ColumnCells>) {
    using T = ColumnCells;
    using lib::field;
    return lib::shape<T>("ColumnCells", lib::Rules{}, field("text", &T::text), field("nulls", &T::nulls),
                         field("partial", &T::partial), field("iso", &T::iso));
}

struct RowBatch {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    bool has_next_page = false;
    std::uint64_t fetch_ms = 0;
    std::string message;
    std::vector<std::string> columns;
    std::vector<ColumnMeta> column_meta;
    std::vector<ColumnCells> cells;  // one per column
};
constexpr auto json_shape(lib::Of<RowBatch>) {
    using T = RowBatch;
    using lib::field;
    return lib::shape<T>("RowBatch", lib::Rules{}, field("offset", &T::offset), field("count", &T::count),
                         field("hasNextPage", &T::has_next_page), field("fetchMs", &T::fetch_ms),
                         field("message", &T::message), field("columns", &T::columns),
                         field("columnMeta", &T::column_meta), field("cells", &T::cells));
}

struct QueryBatchResult {
    std::vector<QueryResult> results;
    std::string message;
    bool transaction_open = false;
};
constexpr auto json_shape(lib::Of<QueryBatchResult>) {
    using T = QueryBatchResult;
    using lib::field;
    return lib::shape<T>("QueryBatchResult", lib::Rules{}, field("results", &T::results),
                         field("message", &T::message), field("transactionOpen", &T::transaction_open));
}

using lib::to_json;

}  // namespace tazlo::db::query
