/*
 * Holds the records that carry catalogue facts and the shapes that give them their JSON form.
 * version_of and table_facts fill the records from an open session, and OptimizerFacts puts the
 * two results side by side. Each json_shape overload is chosen by its lib::Of tag and pairs
 * members with keys, so a new member must be added to its shape as well as to its struct. An empty
 * optional means the figure is not known.
 */
#pragma once
// Table facts for the optimizer prompt: the server release and, for the
// relations a plan names (at most 20), size, statistics, columns and indexes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/conn/conn.h"
#include "lib/json_shape.h"

namespace tazlo::ai::facts {

// version_of sets major, minor and the two texts; update keeps its 0.
struct DatabaseVersion {
    std::int32_t major = 0, minor = 0, update = 0;
    std::string full, banner;
};
struct ColumnFacts {
    std::string name, data_type;
    bool nullable = false;
    std::optional<std::int64_t> num_distinct, num_nulls;
    // Names the kind of statistics kept, "histogram" or "most common values", and is empty when
    // there are neither; the bounds themselves are not carried.
    std::string histogram;
};
struct IndexFacts {
    std::string name, index_type;
    bool unique = false;
    // "VALID" or "INVALID", taken from pg_index.indisvalid.
    std::string status;
    // table_facts leaves this at true and the two optionals below empty.
    bool visible = true;
    std::optional<std::int64_t> distinct_keys, clustering_factor;
    // In index order; an entry can be an expression instead of a column name.
    std::vector<std::string> columns;
};
struct TableFacts {
    std::string owner, name;
    // Planner estimates from pg_class, not counts: they date from the last time the server
    // refreshed them.
    std::optional<std::int64_t> num_rows, blocks;
    // YYYY-MM-DD of the later of the manual and automatic analyze, or empty when neither is
    // recorded.
    std::string last_analyzed;
    bool partitioned = false;
    std::vector<ColumnFacts> columns;
    std::vector<IndexFacts> indexes;
};
struct OptimizerFacts {
    DatabaseVersion version;
    std::vector<TableFacts> tables;
};

constexpr auto json_shape(lib::Of<DatabaseVersion>) {
    using T = DatabaseVersion;
    using lib::field;
    return lib::shape<T>("DatabaseVersion", lib::Rules{}, field("major", &T::major), field("minor", &T::minor),
                         field("update", &T::update), field("full", &T::full), field("banner", &T::banner));
}
constexpr auto json_shape(lib::Of<ColumnFacts>) {
    using T = ColumnFacts;
    using lib::field;
    // The key strings are written out, so renaming a member leaves the JSON unchanged as long as
    // its key stays.
    return lib::shape<T>("ColumnFacts", lib::Rules{}, field("name", &T::name), field("dataType", &T::data_type),
                         field("nullable", &T::nullable), field("numDistinct", &T::num_distinct),
                         field("numNulls", &T::num_nulls), field("histogram", &T::histogram));
}
constexpr auto json_shape(lib::Of<IndexFacts>) {
    using T = IndexFacts;
    using lib::field;
    return lib::shape<T>("IndexFacts", lib::Rules{}, field("name", &T::name), field("indexType", &T::index_type),
                         field("unique", &T::unique), field("status", &T::status), field("visible", &T::visible),
                         field("distinctKeys", &T::distinct_keys), field("clusteringFactor", &T::clustering_factor),
                         field("columns", &T::columns));
}
constexpr auto json_shape(lib::Of<TableFacts>) {
    using T = TableFacts;
    using lib::field;
    return lib::shape<T>("TableFacts", lib::Rules{}, field("owner", &T::owner), field("name", &T::name),
                         field("numRows", &T::num_rows), field("blocks", &T::blocks),
                         field("lastAnalyzed", &T::last_analyzed), field("partitioned", &T::partitioned),
                         field("columns", &T::columns), field("indexes", &T::indexes));
}
constexpr auto json_shape(lib::Of<OptimizerFacts>) {
    using T = OptimizerFacts;
    return lib::shape<T>("OptimizerFacts", lib::Rules{}, lib::field("version", &T::version),
                         lib::field("tables", &T::tables));
}

// A decimal value rounded half away from zero, saturated to 64 bits.
std::optional<std::int64_t> number(const db::conn::Row& row, std::size_t column);

// Runs three queries; the first to fail decides the error.
Result<DatabaseVersion> version_of(db::conn::DbConn& session);
// Names that don't resolve are skipped, but a failed query on a table already found fails the
// whole call, and the tables gathered before it are lost.
Result<std::vector<TableFacts>> table_facts(db::conn::DbConn& session, const std::vector<std::string>& objects);

}  // namespace tazlo::ai::facts
