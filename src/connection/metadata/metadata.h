#pragma once
// What schema-aware completion needs of the catalogue: the current schema's
// objects, columns, routine arguments, comments and keys (the snapshot), the
// same for named objects, and the columns and keys of the other schemas.
// Nothing is kept here; a failing query becomes a warning, never a failure.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/dispatcher.h"
#include "lib/json_shape.h"

namespace tazlo::connection::metadata {

using Rows = std::vector<std::vector<std::string>>;
using Params = std::vector<std::optional<std::string>>;

// Only false turns tables, columns and plsql off; comments is on only when true.
struct MetadataOptions {
    std::optional<bool> tables;
    std::optional<bool> columns;
    std::optional<bool> plsql;
    std::optional<bool> synonyms;  // accepted, changes nothing
    std::optional<bool> triggers;  // accepted, changes nothing
    std::optional<bool> comments;
    std::optional<std::uint64_t> max_objects;  // 0 or absent: no limit
    std::optional<std::string> stage;          // "core", "rest", else both
};
constexpr auto json_shape(lib::Of<MetadataOptions>) {
    using T = MetadataOptions;
    using lib::field;
    return lib::shape<T>("MetadataOptions", lib::Rules{.null_is_default = true}, field("tables", &T::tables),
                         field("columns", &T::columns), field("plsql", &T::plsql), field("synonyms", &T::synonyms),
                         field("triggers", &T::triggers), field("comments", &T::comments),
                         field("maxObjects", &T::max_objects), field("stage", &T::stage));
}

struct CompletionMetadata {
    Rows objects;          // name, kind
    Rows columns;          // relation, column, type, Y/N nullable
    Rows arguments;        // "", routine, overload, position, name, mode, type, Y/N defaulted
    Rows package_members;  // always empty
    Rows comments;         // relation, column or "", text
    Rows foreign_keys;     // schema, constraint, table, column, ref schema, ref table, ref column
    Rows primary_keys;     // schema, table, column
    std::vector<std::string> warnings;
    std::string schema;
};
constexpr auto json_shape(lib::Of<CompletionMetadata>) {
    using T = CompletionMetadata;
    using lib::field;
    return lib::shape<T>("CompletionMetadata", lib::Rules{}, field("objects", &T::objects),
                         field("columns", &T::columns), field("arguments", &T::arguments),
                         field("packageMembers", &T::package_members), field("comments", &T::comments),
                         field("foreignKeys", &T::foreign_keys), field("primaryKeys", &T::primary_keys),
                         field("warnings", &T::warnings), field("schema", &T::schema));
}

struct ForeignColumns {
    Rows tables;  // schema, table, then column, type, Y/N per column
    bool truncated = false;
    Rows primary_keys;
    Rows foreign_keys;
    std::vector<std::string> warnings;
};
constexpr auto json_shape(lib::Of<ForeignColumns>) {
    using T = ForeignColumns;
    using lib::field;
    return lib::shape<T>("ForeignColumns", lib::Rules{}, field("tables", &T::tables),
                         field("truncated", &T::truncated), field("primaryKeys", &T::primary_keys),
                         field("foreignKeys", &T::foreign_keys), field("warnings", &T::warnings));
}

// At most this many names filter a named-objects snapshot.
inline constexpr std::size_t kMaxNames = 500;

// The rows of a reply cut or padded to `cells`, NULL as the empty text.
Rows query_rows(std::vector<db::conn::Row>&& rows, std::size_t cells);

// Runs one query; its rows go to `target`, a failure to `warnings` as
// "{section}: {first line of the error}".
void section(db::conn::DbConn& conn, std::string_view name, std::string_view sql, std::size_t cells, Rows& target,
             std::vector<std::string>& warnings, const Params& params = {});

// The text-array parameter of a name list: its first 500 names.
std::string name_array(const std::vector<std::string>& names);

// The snapshot on an open session; with names only those objects' own
// rows (objects, columns), every stage.
CompletionMetadata snapshot(db::conn::DbConn& conn, const MetadataOptions& options,
                            const std::optional<std::vector<std::string>>& names);

// The texts a snapshot without names and the other-schema load run, in
// order (for measuring them against other clients).
std::vector<std::string> snapshot_sql(const MetadataOptions& options);
std::vector<std::string> foreign_columns_sql(std::uint64_t max_columns);

Result<CompletionMetadata> load(const model::Connection& profile, const MetadataOptions& options);
Result<CompletionMetadata> load_objects(const model::Connection& profile, const MetadataOptions& options,
                                        const std::vector<std::string>& names);
ForeignColumns foreign_columns(db::conn::DbConn& conn, std::uint64_t max_columns);
Result<ForeignColumns> load_foreign_columns(const model::Connection& profile, std::uint64_t max_columns);

// load_completion_metadata {connection, options?}: CompletionMetadata.
Result<Json> load_completion_metadata(const lib::Args& args);
// load_object_metadata {connection, options?, names}: CompletionMetadata.
Result<Json> load_object_metadata(const lib::Args& args);
// load_foreign_columns {connection, maxColumns}: ForeignColumns.
Result<Json> load_foreign_columns_command(const lib::Args& args);

}  // namespace tazlo::connection::metadata
