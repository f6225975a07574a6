#pragma once
// The Object Browser's groups: one fixed table of catalogue queries, read
// anew on every call on one pooled session of the profile.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/dispatcher.h"
#include "lib/json_shape.h"

namespace tazlo::connection::commands {

struct ObjectGroupDefinition {
    const char* key;    // the group id the interface knows
    const char* label;  // the caption
    // A catalogue query: name, optional label, optional state letter.
    // "{schema}" stands for the namespace's oid, "{templates}" for the
    // databases filter.
    const char* sql;
    bool per_schema;
};

// The 30 groups in their fixed order.
std::span<const ObjectGroupDefinition> group_definitions();

struct ObjectExplorerItem {
    std::string name;
    std::optional<std::string> label;
    std::optional<bool> invalid;   // present only when true
    std::optional<bool> disabled;  // present only when true
};
constexpr auto json_shape(lib::Of<ObjectExplorerItem>) {
    using T = ObjectExplorerItem;
    using lib::field;
    return lib::shape<T>("ObjectExplorerItem", lib::Rules{}, field("name", &T::name, lib::required),
                         field("label", &T::label, lib::omit_empty), field("invalid", &T::invalid, lib::omit_empty),
                         field("disabled", &T::disabled, lib::omit_empty));
}

struct ObjectExplorerGroup {
    std::string id;
    std::string label;
    std::vector<ObjectExplorerItem> objects;
};
constexpr auto json_shape(lib::Of<ObjectExplorerGroup>) {
    using T = ObjectExplorerGroup;
    using lib::field;
    return lib::shape<T>("ObjectExplorerGroup", lib::Rules{}, field("id", &T::id), field("label", &T::label),
                         field("objects", &T::objects));
}

// Which schema the per-schema queries read: the session's current schema,
// or one named exactly (sent as a bound parameter, never spliced in).
struct SchemaChoice {
    std::optional<std::string> name;  // none: the current schema
};

// The text that stands for "{schema}": the schema's oid, looked up by exact
// name (a cast to regnamespace would fold case and fail on blanks).
std::string schema_oid_expression(const SchemaChoice& schema);

// One group's finished SQL text for the schema and the templates flag.
std::string group_sql(const ObjectGroupDefinition& def, const SchemaChoice& schema, bool show_templates);

// Runs a finished text (with its parameters) and maps each row to an item.
Result<std::vector<ObjectExplorerItem>> query_object_names(db::conn::DbConn& conn, std::string_view sql,
                                                           const std::vector<std::optional<std::string>>& params);

// One group for a definition; fails with the query's error text.
Result<ObjectExplorerGroup> build_group(db::conn::DbConn& conn, const ObjectGroupDefinition& def,
                                        const SchemaChoice& schema, bool show_templates);

// The group list: every definition (all_groups) or the per-schema ones, in
// table order, on one session, one query after the other. A failing query
// leaves its group empty; a failing pgAgentJobs is left out.
std::vector<ObjectExplorerGroup> groups(db::conn::DbConn& conn, const SchemaChoice& schema, bool show_templates,
                                        bool all_groups);

// get_object_explorer {connection}: every group of the current schema.
Result<Json> get_object_explorer(const lib::Args& args);
// get_schema_object_explorer {connection, owner}: the per-schema groups of `owner`.
Result<Json> get_schema_object_explorer(const lib::Args& args);
// get_object_group {connection, groupId}: one group, or "Unknown object group: {}".
Result<Json> get_object_group(const lib::Args& args);

}  // namespace tazlo::connection::commands
