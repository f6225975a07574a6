#pragma once
// The CSV import wizard's runner: the file read and cut into rows here, each
// batch loaded with COPY FROM STDIN (values only ever as COPY data or bound
// parameters) under a savepoint in one transaction, or one per commit
// interval. While batches go through, several are copied in one COPY under
// one savepoint; a span that fails is undone and its batches run one by one.
// A failing batch is undone and retried row by row, so the failing row is
// found and either stops the import or is skipped and listed. One
// call per import; progress goes out as events, and a cancel of the import
// id stops it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/model/model.h"
#include "lib/channel.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::copy {

struct ImportTarget {
    std::uint64_t index = 0;  // the file column
    std::string name;         // the table column
};
constexpr auto json_shape(lib::Of<ImportTarget>) {
    using T = ImportTarget;
    return lib::shape<T>("ImportTarget", lib::Rules{}, lib::field("index", &T::index), lib::field("name", &T::name));
}

struct RowsImportOptions {
    bool header = true;
    std::string delimiter = ",";  // one character; empty means a comma
    std::string encoding;         // the wizard's setting: "utf8", "utf8bom", "ansi", else detected
    std::string null_text;
    std::string date_format;
    std::uint64_t batch_size = 500;
    std::uint64_t commit_interval = 0;
    bool stop_on_error = true;
};
constexpr auto json_shape(lib::Of<RowsImportOptions>) {
    using T = RowsImportOptions;
    using lib::field;
    return lib::shape<T>("RowsImportOptions", lib::Rules{.null_is_default = true}, field("header", &T::header),
                         field("delimiter", &T::delimiter), field("encoding", &T::encoding), field("nullText", &T::null_text), field("dateFormat", &T::date_format),
                         field("batchSize", &T::batch_size), field("commitInterval", &T::commit_interval),
                         field("stopOnError", &T::stop_on_error));
}

// What the import is made of. `table` is the table as written in SQL (names,
// plain or double-quoted, joined by dots); `types` the lower-case type of each
// target (by position without targets). The rows come from the file at
// `path`, read here with the options' encoding and delimiter (`total` is
// the wizard's count of its data rows, shown until the file's own count is
// known); without a path, from `rows` and `lines`. `create`, when the
// import makes its table, is the table's CREATE statement: run first in the
// import's session and committed on its own, as a run of it alone would be.
struct RowsImport {
    std::string table;
    std::string create;
    std::vector<ImportTarget> targets;
    std::vector<std::string> types;
    std::string path;
    std::uint64_t total = 0;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint64_t> lines;  // the file line of each row
    RowsImportOptions options;
};
constexpr auto json_shape(lib::Of<RowsImport>) {
    using T = RowsImport;
    using lib::field;
    return lib::shape<T>("RowsImport", lib::Rules{.null_is_default = true}, field("table", &T::table),
                         field("create", &T::create), field("targets", &T::targets), field("types", &T::types), field("path", &T::path),
                         field("total", &T::total), field("rows", &T::rows),
                         field("lines", &T::lines), field("options", &T::options));
}

struct FailedRow {
    std::uint64_t row = 0;  // its line in the file
    std::string error;
};
constexpr auto json_shape(lib::Of<FailedRow>) {
    using T = FailedRow;
    return lib::shape<T>("FailedRow", lib::Rules{}, lib::field("row", &T::row), lib::field("error", &T::error));
}

struct RowsImportResult {
    std::uint64_t imported = 0;
    std::uint64_t total = 0;
    std::vector<FailedRow> failed;
    std::uint64_t rolled_back = 0;
    std::optional<std::int64_t> table_rows;
    std::optional<bool> cancelled;
    std::optional<std::uint64_t> stopped_at;
};
constexpr auto json_shape(lib::Of<RowsImportResult>) {
    using T = RowsImportResult;
    using lib::field;
    return lib::shape<T>("RowsImportResult", lib::Rules{}, field("imported", &T::imported), field("total", &T::total),
                         field("failed", &T::failed), field("rolledBack", &T::rolled_back),
                         field("tableRows", &T::table_rows), field("cancelled", &T::cancelled, lib::omit_empty),
                         field("stoppedAt", &T::stopped_at, lib::omit_empty));
}

// The answer of an import: its result, and the error that ended it early
// (a failed BEGIN, SAVEPOINT, rollback to the savepoint or COMMIT), or the
// server's error for the table's CREATE, after which nothing was imported.
struct RowsImportAnswer {
    RowsImportResult result;
    std::optional<std::string> error;
    std::optional<std::string> create_error;
};
constexpr auto json_shape(lib::Of<RowsImportAnswer>) {
    using T = RowsImportAnswer;
    return lib::shape<T>("RowsImportAnswer", lib::Rules{}, lib::field("result", &T::result),
                         lib::field("error", &T::error), lib::field("createError", &T::create_error, lib::omit_empty));
}

struct BoundStatement {
    std::string sql;
    std::vector<std::optional<std::string>> params;
};

// The rows as INSERTs of at most 65535 bound values each; without targets
// shorter rows take DEFAULT for their missing columns. (Without targets the
// runner inserts this way; with targets it copies.)
std::vector<BoundStatement> insert_statements(const RowsImport& import, const std::vector<std::vector<std::string>>& rows,
                                              std::size_t from, std::size_t count);
inline std::vector<BoundStatement> insert_statements(const RowsImport& import, std::size_t from, std::size_t count) {
    return insert_statements(import, import.rows, from, count);
}

// The rows' cells for the targets as COPY text data (tab-separated, \N for
// NULL, backslash escapes): the bytes of the cells are never read as SQL.
void append_copy_rows(const RowsImport& import, const std::vector<std::vector<std::string>>& rows, std::size_t from,
                      std::size_t count, std::string& out);

// Whether the text names a table the way the wizard writes one.
bool is_table_name(std::string_view sql);

// Runs the import on the worksheet session `session_id` (an idle pooled
// session of the profile taken for it, else opened for it; closed without
// commit at the end), sending {kind: "progress", processed, total, imported,
// failed} records. The table's count at the end is what the import committed
// when it made the table, else read in the commit's round trip.
RowsImportAnswer run_rows_import(const connection::model::Connection& profile, const std::string& session_id,
                                 const std::string& import_id, const RowsImport& import, const lib::Channel& events);

// Stops the import of that id before its next batch or row, and its
// statement in progress. False when no import has the id.
bool cancel_rows_import(const std::string& import_id);

}  // namespace tazlo::copy
