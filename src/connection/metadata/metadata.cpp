/*
 * Reads the PostgreSQL catalogue for completion: objects, columns, routine arguments, comments and
 * keys of the current schema, and columns and keys of the others. Query templates are filled in
 * and run section by section on one pooled connection, and a section that fails leaves a warning
 * while the rest go on. The stage functions take the runner as a parameter, so the same code can
 * run the queries or just record their texts. The commands at the end read the arguments, call a
 * loader and write its answer as JSON.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "connection/metadata/metadata.h"
#include "db/pool/pool.h"

namespace tazlo::connection::metadata {

namespace {

// The current schema found by its exact name (a cast would fold case).
constexpr const char* kSchemaOid = "(select oid from pg_namespace where nspname = current_schema())";
// A bare condition on alias n, to be placed in queries that name pg_namespace so. The pattern
// drops names such as pg_toast and pg_temp_3.
constexpr const char* kSystemSchemas =
    "n.nspname not in ('pg_catalog', 'information_schema') and n.nspname !~ '^pg_(toast|temp_|toast_temp_)'";

// Partitions are left out and their partitioned parent stays, shown as a plain TABLE. {0} takes
// the schema's oid and {1} a name filter or nothing.
constexpr const char* kRelations =
    "select c.relname, case c.relkind when 'r' then 'TABLE' when 'p' then 'TABLE' when 'v' then 'VIEW' when 'm' "
    "then 'MATERIALIZED VIEW' when 'S' then 'SEQUENCE' when 'f' then 'FOREIGN TABLE' end from pg_class c where "
    "c.relnamespace = {0} and c.relkind in ('r', 'p', 'v', 'm', 'S', 'f') and not c.relispartition{1}";
// Tables and views have a composite row type in pg_type too. The exists test keeps only composites
// whose relkind is 'c', those made by CREATE TYPE.
constexpr const char* kTypes =
    "select t.typname, 'TYPE' from pg_type t where t.typnamespace = {0} and t.typtype in ('c', 'e', 'd', 'r') and "
    "(t.typtype <> 'c' or exists (select 1 from pg_class c where c.oid = t.typrelid and c.relkind = 'c')){1}";
// Overloads fold into one row: f(integer) and f(text) give a single f. Aggregates and window
// functions have other prokind values and are left out.
constexpr const char* kRoutines =
    "select distinct p.proname, case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end from pg_proc p where "
    "p.pronamespace = {0} and p.prokind in ('f', 'p'){1}";
// The last cell is 'N' for a column that refuses NULL and 'Y' otherwise; attnum keeps the columns
// in table order.
constexpr const char* kColumns =
    "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod), case when a.attnotnull then 'N' else 'Y' "
    "end from pg_attribute a join pg_class c on c.oid = a.attrelid where c.relnamespace = {0} and c.relkind in "
    "('r', 'p', 'v', 'm', 'f') and not c.relispartition and a.attnum > 0 and not a.attisdropped{1} order by "
    "c.relname, a.attnum";
// Only schemas the login may use are named. The current one is left out.
constexpr const char* kSchemas =
    "select n.nspname, 'SCHEMA' from pg_namespace n where {0} and has_schema_privilege(n.oid, 'USAGE') and "
    "n.nspname <> current_schema() order by 1";
// The defaulted flag counts only the arguments of the call signature
// (pronargdefaults covers the last of them): OUT arguments of a function
// take no place there, those of a procedure do.
constexpr const char* kArguments =
    "select '', p.proname, dense_rank() over (partition by p.proname order by p.oid)::text, a.ord::text, "
    "coalesce(p.proargnames[a.ord], ''), case m.mode when 'i' then 'IN' when 'o' then 'OUT' when 'b' then "
    "'IN/OUT' when 'v' then 'IN' when 't' then 'OUT' end, format_type(a.type, null), case when m.input and "
    "count(*) filter (where m.input) over (partition by p.oid order by a.ord) > p.pronargs - p.pronargdefaults "
    "then 'Y' else 'N' end from pg_proc p, unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with "
    "ordinality a(type, ord), lateral (select coalesce(p.proargmodes[a.ord], 'i') as mode, "
    "coalesce(p.proargmodes[a.ord], 'i') in ('i', 'b', 'v') or (p.prokind = 'p' and p.proargmodes[a.ord] = 'o') "
    "as input) m where p.pronamespace = {0} and p.prokind in ('f', 'p') order by p.proname, p.oid, a.ord";
// objsubid is 0 for a comment on the relation itself and the column's number for one on a column.
// The first half therefore writes '' where the second has a column name.
constexpr const char* kComments =
    "select c.relname, '', d.description from pg_description d join pg_class c on c.oid = d.objoid and d.classoid "
    "= 'pg_class'::regclass and d.objsubid = 0 where c.relnamespace = {0} union all select c.relname, a.attname, "
    "d.description from pg_description d join pg_class c on c.oid = d.objoid and d.classoid = "
    "'pg_class'::regclass join pg_attribute a on a.attrelid = c.oid and a.attnum = d.objsubid where "
    "c.relnamespace = {0} and d.objsubid > 0";
// The ordinality keeps the key's own column order: a key on (b, a) gives b, then a, whatever their
// order in the table.
constexpr const char* kPrimaryKeys =
    "select n.nspname, c.relname, a.attname from pg_constraint k join pg_class c on c.oid = k.conrelid join "
    "pg_namespace n on n.oid = c.relnamespace, unnest(k.conkey) with ordinality key(attnum, ord) join "
    "pg_attribute a on a.attnum = key.attnum where k.contype = 'p' and a.attrelid = c.oid and {0} order by "
    "n.nspname, c.relname, key.ord";
// Unnesting both arrays together pairs the columns by position: conkey {2,3} with confkey {1,2}
// gives child 2 with parent 1 and child 3 with parent 2. Sorting by conname keeps two keys of one
// table apart.
constexpr const char* kForeignKeys =
    "select n.nspname, k.conname, c.relname, a.attname, pn.nspname, p.relname, pa.attname from pg_constraint k "
    "join pg_class c on c.oid = k.conrelid join pg_namespace n on n.oid = c.relnamespace join pg_class p on p.oid "
    "= k.confrelid join pg_namespace pn on pn.oid = p.relnamespace, unnest(k.conkey, k.confkey) with ordinality "
    "key(child, parent, ord) join pg_attribute a on a.attnum = key.child join pg_attribute pa on pa.attnum = "
    "key.parent where k.contype = 'f' and a.attrelid = c.oid and pa.attrelid = p.oid and {0} order by n.nspname, "
    "c.relname, k.conname, key.ord";
// foreign_columns groups neighbouring rows, so the order by schema and relation must stay. The
// limit in {1} follows it and cuts from the end of that order.
constexpr const char* kOtherColumns =
    "select n.nspname, c.relname, a.attname, format_type(a.atttypid, a.atttypmod), case when a.attnotnull then 'N' "
    "else 'Y' end from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = "
    "c.relnamespace where {0} and c.relkind in ('r', 'p', 'v', 'm', 'f') and not c.relispartition and a.attnum > 0 "
    "and not a.attisdropped and has_schema_privilege(n.oid, 'USAGE') order by n.nspname, c.relname, a.attnum{1}";

// An option that is not given counts as on. Comments do not go through here: they load only when
// asked for.
bool on(const std::optional<bool>& v) { return v.value_or(true); }

// A row limit the server takes (bigint), as " limit {}".
std::string limit_of(std::uint64_t n) {
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return fmt::format(" limit {}", std::min(n, kMax));
}

std::string first_line(std::string_view text) {
    // Without a newline find gives npos and the whole text is kept. A "\r\n" ending loses its '\r'
    // below.
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

// How a stage's sections run: `run(name, sql, cells, target, params)`.
template <class Run>
void core_stage(Run&& run, const MetadataOptions& options, const std::optional<std::vector<std::string>>& names,
                CompletionMetadata& out) {
    Params params;
    // Each part that filters refers to the same $1, so one array parameter serves the whole union
    // however many parts it has.
    auto filter = [&](const char* column) -> std::string {
        return names ? fmt::format(" and {} = any($1::text[])", column) : std::string();
    };
    if (names) params.push_back(name_array(*names));

    std::vector<std::string> parts;
    if (on(options.tables)) {
        parts.push_back(fmt::format(kRelations, kSchemaOid, filter("c.relname")));
        parts.push_back(fmt::format(kTypes, kSchemaOid, filter("t.typname")));
    }
    if (on(options.plsql)) parts.push_back(fmt::format(kRoutines, kSchemaOid, filter("p.proname")));
    std::string inner;
    for (const auto& p : parts) inner += (inner.empty() ? "" : " union all ") + p;
    // With tables and routines both off the query still has its two columns but yields no rows.
    // Otherwise "order by 1" sorts the whole union by name.
    inner = parts.empty() ? std::string("select null, null where false") : inner + " order by 1";
    // Absent and 0 both mean no limit. The limit counts relations, types and routines together,
    // after the sort.
    const std::uint64_t max = options.max_objects.value_or(0);
    const std::string objects = fmt::format("select * from ({}) o{}", inner, max ? limit_of(max) : std::string());
    // Without a part the text has no parameter to take.
    run("Objects", objects, 2, out.objects, parts.empty() ? Params{} : params);

    if (on(options.columns))
        run("Columns", fmt::format(kColumns, kSchemaOid, filter("c.relname")), 4, out.columns, params);
    // These rows are added to the objects, outside the object limit. A lookup by name skips them.
    if (!names) run("Schemas", fmt::format(kSchemas, kSystemSchemas), 2, out.objects, Params{});
}

// Takes no name list: these sections cover the whole current schema even when snapshot was given
// names.
template <class Run>
void rest_stage(Run&& run, const MetadataOptions& options, CompletionMetadata& out) {
    // For a function with three inputs and one default, pronargs - pronargdefaults is 2. The
    // running count of inputs is 3 at the last argument, so that one alone gets 'Y'.
    if (on(options.plsql)) run("Arguments", fmt::format(kArguments, kSchemaOid), 8, out.arguments, Params{});
    if (options.comments.value_or(false))
        run("Comments", fmt::format(kComments, kSchemaOid), 3, out.comments, Params{});
    // The key templates take a whole condition on n, which lets foreign_columns reuse them for the
    // other schemas.
    const char* current = "n.nspname = current_schema()";
    run("Primary keys", fmt::format(kPrimaryKeys, current), 3, out.primary_keys, Params{});
    run("Foreign keys", fmt::format(kForeignKeys, current), 7, out.foreign_keys, Params{});
}

// Which stages run: a stage is chosen only without a name list.
std::pair<bool, bool> stages_of(const MetadataOptions& options, bool named) {
    // Both stages run unless the option says exactly "core" or "rest"; other text changes nothing.
    bool core = true, rest = true;
    if (!named && options.stage) {
        if (*options.stage == "core") rest = false;
        if (*options.stage == "rest") core = false;
    }
    return {core, rest};
}

std::string other_schemas() { return fmt::format("{} and n.nspname <> current_schema()", kSystemSchemas); }

std::string other_columns_sql(std::uint64_t max_columns) {
    // One row more than wanted is asked for, so the caller can tell a cut list from one that just
    // fits: 100 gives "limit 101". At UINT64_MAX nothing is added, as the sum would wrap to 0. A
    // limit of 0 means none.
    return fmt::format(kOtherColumns, other_schemas(),
                       max_columns ? limit_of(max_columns + (max_columns < UINT64_MAX)) : std::string());
}

}  // namespace

// Every row comes out with exactly `cells` strings, NULL and missing cells as empty text and
// surplus ones dropped. Callers can index up to that width without a check.
Rows query_rows(std::vector<db::conn::Row>&& rows, std::size_t cells) {
    Rows out;
    out.reserve(rows.size());
    for (auto& row : rows) {
        std::vector<std::string> cut(cells);
        for (std::size_t i = 0; i < cells && i < row.size(); ++i)
            if (row[i]) cut[i] = std::move(*row[i]);
        out.push_back(std::move(cut));
    }
    return out;
}

void section(db::conn::DbConn& conn, std::string_view name, std::string_view sql, std::size_t cells, Rows& target,
             std::vector<std::string>& warnings, const Params& params) {
    auto reply = conn.query(sql, params);
    if (!reply) {
        // The failure ends here: target keeps what it had, and the caller sees only the section's
        // name and the first line of the error.
        warnings.push_back(fmt::format("{}: {}", name, first_line(db::conn::describe_error(reply.error()))));
        return;
    }
    Rows rows = query_rows(std::move(reply->rows), cells);
    // Appending matters where two sections share a target, as "Objects" and "Schemas" do.
    if (target.empty()) {
        target = std::move(rows);
    } else {
        target.insert(target.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
}

// Writes a PostgreSQL array literal to go with the ::text[] cast. Quoting each name keeps commas,
// braces and the word NULL as plain text; the names ab and x"y give {"ab","x\"y"}.
std::string name_array(const std::vector<std::string>& names) {
    std::string out = "{";
    bool first = true;
    // Names past kMaxNames are left out. The limit counts positions in the input, so a skipped
    // name uses one up too.
    for (std::size_t i = 0; i < names.size() && i < kMaxNames; ++i) {
        const std::string& name = names[i];
        // No catalogue name holds a NUL, and a parameter cannot carry one.
        if (name.find('\0') != std::string::npos) continue;
        // The flag is needed because the first name may have been skipped, which the index would
        // not show. If all are skipped the result is {}, which matches nothing.
        if (!first) out += ',';
        first = false;
        out += '"';
        for (char c : name) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

CompletionMetadata snapshot(db::conn::DbConn& conn, const MetadataOptions& options,
                            const std::optional<std::vector<std::string>>& names) {
    CompletionMetadata out;
    // A failed query adds no warning, and like a NULL answer it leaves the field at its default.
    // current_schema() is NULL when no schema on the search path exists; the sections that compare
    // with kSchemaOid then find no rows.
    if (auto schema = conn.scalar("select current_schema()"); schema && *schema) out.schema = **schema;
    // Ties the stages to this connection and to the shared warning list.
    auto run = [&](std::string_view name, const std::string& sql, std::size_t cells, Rows& target,
                   const Params& params) { section(conn, name, sql, cells, target, out.warnings, params); };
    const auto [core, rest] = stages_of(options, names.has_value());
    if (core) core_stage(run, options, names, out);
    if (rest) rest_stage(run, options, out);
    return out;
}

// Walks the stages as snapshot does without names, but with a runner that stores the text and
// sends nothing. The texts come in the order snapshot would send them.
std::vector<std::string> snapshot_sql(const MetadataOptions& options) {
    std::vector<std::string> texts = {"select current_schema()"};
    // The stages need targets to refer to; the recorder leaves them empty.
    CompletionMetadata unused;
    auto record = [&](std::string_view, const std::string& sql, std::size_t, Rows&, const Params&) {
        texts.push_back(sql);
    };
    const auto [core, rest] = stages_of(options, false);
    if (core) core_stage(record, options, std::nullopt, unused);
    if (rest) rest_stage(record, options, unused);
    return texts;
}

// The same three texts, in the same order, that foreign_columns runs.
std::vector<std::string> foreign_columns_sql(std::uint64_t max_columns) {
    return {other_columns_sql(max_columns), fmt::format(kPrimaryKeys, other_schemas()),
            fmt::format(kForeignKeys, other_schemas())};
}

Result<CompletionMetadata> load(const model::Connection& profile, const MetadataOptions& options) {
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& conn) -> Result<CompletionMetadata> {
        // A failed section is only a warning inside the answer, so an error from this function
        // comes from the pool and not from a catalogue query.
        return snapshot(conn, options, std::nullopt);
    });
}

Result<CompletionMetadata> load_objects(const model::Connection& profile, const MetadataOptions& options,
                                        const std::vector<std::string>& names) {
    // Without this an empty list would match no object, yet the second stage, which has no name
    // filter, would still load in full.
    if (names.empty()) return CompletionMetadata{};
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& conn) -> Result<CompletionMetadata> {
        return snapshot(conn, options, names);
    });
}

ForeignColumns foreign_columns(db::conn::DbConn& conn, std::uint64_t max_columns) {
    ForeignColumns out;
    const std::string other = other_schemas();
    Rows rows;
    section(conn, "Columns of other schemas", other_columns_sql(max_columns), 5, rows, out.warnings);
    // With a limit of 100, 101 rows are cut to 100 and flagged; exactly 100 rows are complete.
    if (max_columns && rows.size() > max_columns) {
        rows.resize(max_columns);
        out.truncated = true;
    }
    for (auto& row : rows) {
        // A new group starts when schema or table differs from the last group, which works only on
        // sorted rows. A group is flat: the two names, then three cells per column, as in "sales",
        // "orders", "id", "integer", "N", "note", "text", "Y". The last table of a cut list may
        // lack some of its columns.
        if (out.tables.empty() || out.tables.back()[0] != row[0] || out.tables.back()[1] != row[1])
            out.tables.push_back({std::move(row[0]), std::move(row[1])});
        auto& group = out.tables.back();
        for (std::size_t i = 2; i < 5; ++i) group.push_back(std::move(row[i]));
    }
    // The keys are not bound by max_columns, so they can name tables whose columns were cut off
    // above.
    section(conn, "Primary keys of other schemas", fmt::format(kPrimaryKeys, other), 3, out.primary_keys,
            out.warnings);
    section(conn, "Foreign keys of other schemas", fmt::format(kForeignKeys, other), 7, out.foreign_keys,
            out.warnings);
    return out;
}

Result<ForeignColumns> load_foreign_columns(const model::Connection& profile, std::uint64_t max_columns) {
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& conn) -> Result<ForeignColumns> {
        return foreign_columns(conn, max_columns);
    });
}

Result<Json> load_completion_metadata(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_TRY(auto options, args.optional<MetadataOptions>("options"));
    // Missing options mean a default MetadataOptions, not an error.
    TAZLO_TRY(auto answer, load(profile, options.value_or(MetadataOptions{})));
    return lib::to_json(answer);
}

Result<Json> load_object_metadata(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_TRY(auto options, args.optional<MetadataOptions>("options"));
    TAZLO_TRY(auto names, args.required<std::vector<std::string>>("names"));
    TAZLO_TRY(auto answer, load_objects(profile, options.value_or(MetadataOptions{}), names));
    return lib::to_json(answer);
}

Result<Json> load_foreign_columns_command(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    // The limit has to be given, though 0 asks for all columns.
    TAZLO_TRY(std::uint64_t max_columns, args.required<std::uint64_t>("maxColumns"));
    TAZLO_TRY(auto answer, load_foreign_columns(profile, max_columns));
    return lib::to_json(answer);
}

}  // namespace tazlo::connection::metadata
