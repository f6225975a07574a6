/*
 * Builds a flat completion list from two catalogue queries run on one pooled connection, relations
 * first and columns after them. The command reads the profile, calls the loader and writes the
 * items as JSON.
 */
#include <fmt/format.h>

#include "connection/commands/schema_completions.h"
#include "db/pool/pool.h"

namespace tazlo::connection::commands {

namespace {

// The current schema by exact name: a cast to regnamespace folds case.
constexpr const char* kRelations =
    "select c.relname, case c.relkind when 'v' then 'VIEW' when 'm' then 'MATERIALIZED VIEW' when 'S' then "
    "'SEQUENCE' else 'TABLE' end from pg_class c where c.relnamespace = (select oid from pg_namespace where nspname "
    "= current_schema()) and c.relkind in ('r', 'p', 'v', 'm', 'S', 'f') order by 1";
// Numbers above 0 leave out system columns such as ctid, and attisdropped skips columns that were
// dropped but still have a catalogue row. Sequences are listed as relations but give no columns.
constexpr const char* kColumns =
    "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) from pg_attribute a join pg_class c on c.oid "
    "= a.attrelid where c.relnamespace = (select oid from pg_namespace where nspname = current_schema()) and "
    "c.relkind in ('r', 'p', 'v', 'm', 'f') and a.attnum > 0 and not a.attisdropped order by c.relname, a.attnum";

// A NULL or missing cell reads as empty text, so a short row is no error.
std::string cell(const db::conn::Row& row, std::size_t i) { return i < row.size() && row[i] ? *row[i] : ""; }

}  // namespace

Result<std::vector<SchemaCompletionItem>> schema_completions(const model::Connection& profile) {
    return db::pool::with_pooled(profile, true,
                                 [&](db::conn::DbConn& conn) -> Result<std::vector<SchemaCompletionItem>> {
        std::vector<SchemaCompletionItem> items;
        TAZLO_TRY(auto relations, conn.rows(kRelations));
        // A relation has no insert text of its own, which is written as null.
        for (const auto& row : relations.rows) items.push_back({cell(row, 0), cell(row, 1), std::nullopt});
        TAZLO_TRY(auto columns, conn.rows(kColumns));
        // Column id of table orders gives the label "id", the detail "orders.id integer" and the
        // insert text "id".
        for (const auto& row : columns.rows)
            items.push_back({cell(row, 1), fmt::format("{}.{} {}", cell(row, 0), cell(row, 1), cell(row, 2)),
                             cell(row, 1)});
        return items;
    });
}

Result<Json> get_schema_completions(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_TRY(auto items, schema_completions(profile));
    return lib::to_json(items);
}

}  // namespace tazlo::connection::commands
