#pragma once
// Table rows between the database and local files with COPY: the table and
// format records, the statements built from them, the export and import
// jobs, their progress events, outcome and cancelling.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "db/sql/sql.h"
#include "lib/json_shape.h"
#include "lib/result.h"

namespace tazlo::copy {

// ---- records --------------------------------------------------------------------

struct TableRef {
    std::string schema;  // exact, no folding
    std::string name;
};

struct CopyFormat {
    std::string format;  // "csv", "text" or "binary"
    bool header = false;
    std::string delimiter;                // empty: server default; "\\t": a tab
    std::optional<std::string> null_text;  // none: server default
    std::string quote;
    std::string encoding;
};

// Every record here is read strictly: unknown keys skipped, a key twice, a
// missing required key or a wrong type fail, the array form gives every value.
inline constexpr lib::Rules kRecordRules{.strict = true, .full_array = true};

constexpr auto json_shape(lib::Of<TableRef>) {
    using T = TableRef;
    return lib::shape<T>("TableRef", kRecordRules, lib::field("schema", &T::schema, lib::required),
                         lib::field("name", &T::name, lib::required));
}

constexpr auto json_shape(lib::Of<CopyFormat>) {
    using T = CopyFormat;
    return lib::shape<T>("CopyFormat", kRecordRules, lib::field("format", &T::format, lib::required),
                         lib::field("header", &T::header), lib::field("delimiter", &T::delimiter),
                         lib::field("nullText", &T::null_text), lib::field("quote", &T::quote),
                         lib::field("encoding", &T::encoding));
}

// ---- statements (pure) ----------------------------------------------------------

// "(FORMAT csv, HEADER true, ...)".
Result<std::string> options_sql(const CopyFormat& format);
// The one plain character of a delimiter or quote (`label` names it).
Result<std::string> single_char(std::string_view text, std::string_view label);
// "schema"."name", inner double quotes doubled.
std::string table_sql(const TableRef& table);
Result<std::string> export_sql(const TableRef& table, std::string_view where_clause, const CopyFormat& format);
Result<std::string> import_sql(const TableRef& table, const std::vector<std::string>& columns,
                               const CopyFormat& format);
// "{schema}.{name}.{csv|txt|bin}" with unsafe characters as "_".
std::string file_name(const TableRef& table, std::string_view format);
// "512 bytes", "1.5 kB", "1.0 MB", "2.3 GB".
std::string size_text(std::uint64_t bytes);

// ---- events and outcome ---------------------------------------------------------

struct TableEvent {
    std::string kind = "table";
    std::uint64_t index = 0;  // from 1
    std::uint64_t count = 0;
    std::string schema;
    std::string name;
    std::string file;
};
struct BytesEvent {
    std::string kind = "bytes";
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // the file's size (import), 0 (export)
};
struct LogEvent {
    std::string kind = "log";
    std::vector<std::string> lines;
};
using CopyEvent = std::variant<TableEvent, BytesEvent, LogEvent>;

constexpr auto json_shape(lib::Of<TableEvent>) {
    using T = TableEvent;
    return lib::shape<T>("TableEvent", lib::Rules{}, lib::field("kind", &T::kind), lib::field("index", &T::index),
                         lib::field("count", &T::count), lib::field("schema", &T::schema),
                         lib::field("name", &T::name), lib::field("file", &T::file));
}
constexpr auto json_shape(lib::Of<BytesEvent>) {
    using T = BytesEvent;
    return lib::shape<T>("BytesEvent", lib::Rules{}, lib::field("kind", &T::kind), lib::field("done", &T::done),
                         lib::field("total", &T::total));
}
constexpr auto json_shape(lib::Of<LogEvent>) {
    using T = LogEvent;
    return lib::shape<T>("LogEvent", lib::Rules{}, lib::field("kind", &T::kind), lib::field("lines", &T::lines));
}

Json event_json(const CopyEvent& event);

// Delivers one event; a record that cannot be delivered is dropped.
using EventSink = std::function<void(const CopyEvent&)>;

struct CopyOutcome {
    std::uint64_t tables = 0;
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    bool cancelled = false;
};
constexpr auto json_shape(lib::Of<CopyOutcome>) {
    using T = CopyOutcome;
    return lib::shape<T>("CopyOutcome", lib::Rules{}, lib::field("tables", &T::tables),
                         lib::field("rows", &T::rows), lib::field("bytes", &T::bytes),
                         lib::field("cancelled", &T::cancelled));
}

// ---- jobs -------------------------------------------------------------------------

// A running job's handle: its id and its cancel flag, shared with the table.
class Job {
public:
    // A new flag under the id, replacing an entry of the same id.
    static Job start(std::string id);
    ~Job();
    Job(Job&&) = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    const std::string& id() const { return id_; }
    bool cancelled() const { return flag_->load(); }
    const std::atomic<bool>* flag() const { return flag_.get(); }

private:
    Job(std::string id, std::shared_ptr<std::atomic<bool>> flag) : id_(std::move(id)), flag_(std::move(flag)) {}
    std::string id_;
    std::shared_ptr<std::atomic<bool>> flag_;
};

namespace jobs {
// Whether the table holds an entry for the id (tests).
bool running(const std::string& id);
}  // namespace jobs

// Sets the flag of the job with this id; nothing for an unknown id.
void copy_cancel(const std::string& job_id);

// How one table's or file's stream ended.
struct Done {
    std::uint64_t count = 0;  // bytes written (export), rows copied (import)
};
struct Stopped {};
using StreamEnd = std::variant<Done, Stopped>;

// ---- export -----------------------------------------------------------------------

struct ExportRequest {
    std::vector<TableRef> tables;
    std::string folder;
    std::string where_clause;
    CopyFormat format;
    bool overwrite = false;
    std::string job_id;
};
constexpr auto json_shape(lib::Of<ExportRequest>) {
    using T = ExportRequest;
    return lib::shape<T>("ExportRequest", kRecordRules, lib::field("tables", &T::tables, lib::required),
                         lib::field("folder", &T::folder, lib::required), lib::field("whereClause", &T::where_clause),
                         lib::field("format", &T::format, lib::required), lib::field("overwrite", &T::overwrite),
                         lib::field("jobId", &T::job_id, lib::required));
}

Result<CopyOutcome> copy_export(const connection::model::Connection& profile, const ExportRequest& request,
                                const EventSink& events);
// Streams one table's COPY TO STDOUT into the working file open at `fd`
// (closed in every case); `working` is its name for messages.
Result<StreamEnd> export_one_here(db::conn::DbConn& session, const std::string& statement,
                                  const std::filesystem::path& working, int fd, const Job& job,
                                  const EventSink& events);

// ---- a query's rows to a delimited text file ---------------------------------------

// How the rows of a query are written: the export dialog's delimited text
// (CSV, TSV, another delimiter) with its choices already resolved.
struct DelimitedFormat {
    std::string delimiter = ",";
    std::string quote = "\"";
    std::string escape = "double";  // "double" or "backslash"
    bool quote_all = false;
    bool header = true;
    // An empty text is quoted, so that it stays apart from NULL.
    bool keep_empty = false;
    std::string null_text;
    std::string line_terminator = "\r\n";
    std::string encoding = "utf8";  // "utf8", "utf8bom" or "ansi"
};
constexpr auto json_shape(lib::Of<DelimitedFormat>) {
    using T = DelimitedFormat;
    return lib::shape<T>("DelimitedFormat", kRecordRules, lib::field("delimiter", &T::delimiter),
                         lib::field("quote", &T::quote), lib::field("escape", &T::escape),
                         lib::field("quoteAll", &T::quote_all), lib::field("header", &T::header),
                         lib::field("keepEmpty", &T::keep_empty), lib::field("nullText", &T::null_text),
                         lib::field("lineTerminator", &T::line_terminator), lib::field("encoding", &T::encoding));
}

// Lines of delimited text: a value is quoted when forced, when every value
// is, or when it holds the delimiter, the quote or a line break, or begins
// or ends with white space.
class DelimitedText {
public:
    explicit DelimitedText(DelimitedFormat format) : f_(std::move(format)) {}
    void header(std::string& out, const std::vector<std::string>& names) const;
    // The row's cells at `columns`, in that order; NULL is the NULL text.
    void row(std::string& out, const std::vector<std::optional<std::string>>& cells,
             const std::vector<std::size_t>& columns) const;
    // The same for cells as views (null where `nulls` says so).
    void row(std::string& out, const std::vector<std::string_view>& cells, const std::vector<char>& nulls,
             const std::vector<std::size_t>& columns) const;
    void field(std::string& out, std::string_view value, bool force) const;
    bool needs_quotes(std::string_view value) const;

private:
    DelimitedFormat f_;
};

struct QueryExportRequest {
    std::string sql;
    std::string path;
    // Positions of the result's columns in export order, and their names.
    std::vector<std::uint64_t> columns;
    std::vector<std::string> names;
    DelimitedFormat format;
    // Export positions of timestamp columns written as dates alone when no
    // value has a time of day.
    std::vector<std::uint64_t> short_dates;
    std::string job_id;
};
constexpr auto json_shape(lib::Of<QueryExportRequest>) {
    using T = QueryExportRequest;
    return lib::shape<T>("QueryExportRequest", kRecordRules, lib::field("sql", &T::sql, lib::required),
                         lib::field("path", &T::path, lib::required), lib::field("columns", &T::columns, lib::required),
                         lib::field("names", &T::names, lib::required), lib::field("format", &T::format, lib::required),
                         lib::field("shortDates", &T::short_dates), lib::field("jobId", &T::job_id, lib::required));
}

struct QueryExportOutcome {
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    bool cancelled = false;
};
constexpr auto json_shape(lib::Of<QueryExportOutcome>) {
    using T = QueryExportOutcome;
    return lib::shape<T>("QueryExportOutcome", lib::Rules{}, lib::field("rows", &T::rows),
                         lib::field("bytes", &T::bytes), lib::field("cancelled", &T::cancelled));
}

// Runs the query once, as COPY (query) TO STDOUT in a read-only frame of the
// session (the query is first described alone, so that it is one whole
// statement), and writes every row to the file (through a working file renamed at the end).
// Progress goes out as {"kind": "rows", "done": n}; copy_cancel(job_id)
// stops it between batches, and nothing is written then.
Result<QueryExportOutcome> export_query_rows(db::conn::DbConn& session, const QueryExportRequest& request,
                                             const db::sql::BindMap& binds,
                                             const std::function<void(std::uint64_t rows)>& progress);

// ---- import -----------------------------------------------------------------------

struct ImportItem {
    std::string path;
    TableRef table;
    std::vector<std::string> columns;
};
constexpr auto json_shape(lib::Of<ImportItem>) {
    using T = ImportItem;
    return lib::shape<T>("ImportItem", kRecordRules, lib::field("path", &T::path, lib::required),
                         lib::field("table", &T::table, lib::required), lib::field("columns", &T::columns));
}

struct ImportRequest {
    std::vector<ImportItem> items;
    CopyFormat format;
    bool columns_from_header = false;
    bool truncate = false;
    std::string job_id;
};
constexpr auto json_shape(lib::Of<ImportRequest>) {
    using T = ImportRequest;
    return lib::shape<T>("ImportRequest", kRecordRules, lib::field("items", &T::items, lib::required),
                         lib::field("format", &T::format, lib::required),
                         lib::field("columnsFromHeader", &T::columns_from_header),
                         lib::field("truncate", &T::truncate), lib::field("jobId", &T::job_id, lib::required));
}

Result<CopyOutcome> copy_import(const connection::model::Connection& profile, const ImportRequest& request,
                                const EventSink& events);
// Streams one file into its table's COPY FROM STDIN.
Result<StreamEnd> import_one_here(db::conn::DbConn& session, const std::string& statement,
                                  const std::filesystem::path& path, std::uint64_t size, const Job& job,
                                  const EventSink& events);
// The column names of a CSV file's first line (quote, delimiter and
// encoding from the format).
Result<std::vector<std::string>> header_line_names(const std::string& path, const CopyFormat& format);
// The fields with surrounding white space removed.
std::vector<std::string> header_names(std::vector<std::string> fields);

}  // namespace tazlo::copy
