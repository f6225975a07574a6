/*
 * Lists a PostgreSQL database's objects in named groups by running fixed catalogue queries. Each
 * query text in the table has its placeholders filled by group_sql, its parameters chosen by
 * params_of, and its rows turned into items by query_object_names. build_group joins these steps
 * for one group, and groups repeats them over the table on a single session. The three commands at
 * the end read the profile, take a pooled session and return the result as JSON.
 */
#include <fmt/format.h>

#include "connection/commands/object_groups.h"
#include "db/pool/pool.h"

namespace tazlo::connection::commands {

namespace {

// Row order is the order of the groups in the answer, and keys must be unique because find_group
// stops at the first match. per_schema must be true exactly where the text holds "{schema}", as
// params_of relies on it. A query with a state letter but no label selects null in second place to
// keep the letter third. Some filters hide by-products: partitions are left out of "tables",
// "types" takes only composite types made on their own and not the row types of tables, and
// "rules" skips the "_RETURN" rule behind each view.
constexpr ObjectGroupDefinition kGroups[] = {
    {"tables", "Tables",
     "select c.relname from pg_class c where c.relnamespace = {schema} and c.relkind in ('r', 'p') and not "
     "c.relispartition order by 1",
     true},
    {"views", "Views", "select c.relname from pg_class c where c.relnamespace = {schema} and c.relkind = 'v' order by 1",
     true},
    {"materializedViews", "Materialized Views",
     "select c.relname from pg_class c where c.relnamespace = {schema} and c.relkind = 'm' order by 1", true},
    {"indexes", "Indexes",
     "select c.relname, null, case when i.indisvalid then 'f' else 'i' end from pg_class c join pg_index i on "
     "i.indexrelid = c.oid where c.relnamespace = {schema} and c.relkind in ('i', 'I') order by 1",
     true},
    {"sequences", "Sequences",
     "select c.relname from pg_class c where c.relnamespace = {schema} and c.relkind = 'S' order by 1", true},
    {"functions", "Functions",
     "select p.proname, p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' from pg_proc p where "
     "p.pronamespace = {schema} and p.prokind in ('f', 'w') order by 1, 2",
     true},
    {"aggregates", "Aggregates",
     "select p.proname, p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' from pg_proc p where "
     "p.pronamespace = {schema} and p.prokind = 'a' order by 1, 2",
     true},
    {"procedures", "Procedures",
     "select p.proname, p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' from pg_proc p where "
     "p.pronamespace = {schema} and p.prokind = 'p' order by 1, 2",
     true},
    {"triggers", "Triggers",
     "select t.tgname, t.tgname || ' on ' || c.relname, case when t.tgenabled = 'D' then 't' else 'f' end from "
     "pg_trigger t join pg_class c on c.oid = t.tgrelid where c.relnamespace = {schema} and not t.tgisinternal "
     "order by 1, 2",
     true},
    {"types", "Types",
     "select t.typname from pg_type t where t.typnamespace = {schema} and t.typtype in ('c', 'e', 'd', 'r') and "
     "(t.typtype <> 'c' or exists (select 1 from pg_class c where c.oid = t.typrelid and c.relkind = 'c')) order by 1",
     true},
    {"operators", "Operators",
     "select o.oprname, o.oprname || '(' || coalesce(format_type(o.oprleft, null), 'NONE') || ', ' || "
     "coalesce(format_type(o.oprright, null), 'NONE') || ')' from pg_operator o where o.oprnamespace = {schema} "
     "order by 1, 2",
     true},
    {"foreignTables", "Foreign Tables",
     "select c.relname, c.relname || ' (' || s.srvname || ')' from pg_class c join pg_foreign_table f on f.ftrelid "
     "= c.oid join pg_foreign_server s on s.oid = f.ftserver where c.relnamespace = {schema} and c.relkind = 'f' "
     "order by 1",
     true},
    {"rules", "Rules",
     "select r.rulename, r.rulename || ' on ' || c.relname, case when r.ev_enabled = 'D' then 't' else 'f' end from "
     "pg_rewrite r join pg_class c on c.oid = r.ev_class where c.relnamespace = {schema} and r.rulename <> "
     "'_RETURN' order by 1, 2",
     true},
    {"policies", "Policies",
     "select p.polname, p.polname || ' on ' || c.relname from pg_policy p join pg_class c on c.oid = p.polrelid "
     "where c.relnamespace = {schema} order by 1, 2",
     true},
    {"collations", "Collations",
     "select c.collname from pg_collation c where c.collnamespace = {schema} order by 1", true},
    {"textSearchConfigurations", "Text Search Configurations",
     "select c.cfgname from pg_ts_config c where c.cfgnamespace = {schema} order by 1", true},
    {"textSearchDictionaries", "Text Search Dictionaries",
     "select d.dictname, d.dictname || ' (' || t.tmplname || ')' from pg_ts_dict d join pg_ts_template t on t.oid = "
     "d.dicttemplate where d.dictnamespace = {schema} order by 1",
     true},
    {"constraints", "Constraints",
     "select k.conname, k.conname || ' on ' || c.relname from pg_constraint k join pg_class c on c.oid = k.conrelid "
     "where k.connamespace = {schema} order by 1, 2",
     true},
    {"schemas", "Schemas",
     "select n.nspname from pg_namespace n where n.nspname !~ '^pg_' and n.nspname <> 'information_schema' order "
     "by 1",
     false},
    {"databases", "Databases",
     "select d.datname, d.datname || case when d.datname = current_database() then ' (current)' when "
     "d.datistemplate then ' (template)' else '' end, case when d.datallowconn then 'f' else 't' end from "
     "pg_database d where {templates} order by d.datname = current_database() desc, 1",
     false},
    {"eventTriggers", "Event Triggers",
     "select e.evtname, e.evtname || ' on ' || e.evtevent, case when e.evtenabled = 'D' then 't' else 'f' end from "
     "pg_event_trigger e order by 1",
     false},
    {"foreignDataWrappers", "Foreign Data Wrappers",
     "select w.fdwname from pg_foreign_data_wrapper w order by 1", false},
    {"foreignServers", "Foreign Servers",
     "select s.srvname, s.srvname || ' (' || w.fdwname || ')' from pg_foreign_server s join pg_foreign_data_wrapper "
     "w on w.oid = s.srvfdw order by 1",
     false},
    {"publications", "Publications", "select p.pubname from pg_publication p order by 1", false},
    {"subscriptions", "Subscriptions",
     "select s.subname, null, case when s.subenabled then 'f' else 't' end from pg_subscription s where s.subdbid = "
     "(select oid from pg_database where datname = current_database()) order by 1",
     false},
    {"pgAgentJobs", "pgAgent Jobs",
     "select j.jobname, null, case when j.jobenabled then 'f' else 't' end from pgagent.pga_job j order by 1", false},
    {"users", "Users", "select r.rolname from pg_roles r where r.rolcanlogin order by 1", false},
    {"roles", "Roles", "select r.rolname from pg_roles r where not r.rolcanlogin and r.rolname !~ '^pg_' order by 1",
     false},
    {"tablespaces", "Tablespaces", "select s.spcname from pg_tablespace s order by 1", false},
    {"extensions", "Extensions", "select e.extname, e.extname || ' ' || e.extversion from pg_extension e order by 1",
     false},
    {"languages", "Languages",
     "select l.lanname, l.lanname || case when l.lanispl and not l.lanpltrusted then ' (untrusted)' else '' end "
     "from pg_language l where l.lanispl or l.lanname = 'sql' order by 1",
     false},
};

// Must equal the key in the table. Its query reads the pgagent schema, which exists only where
// pgAgent is installed, so a failure is normal and groups drops the entry.
constexpr const char* kPgAgentJobs = "pgAgentJobs";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The parameters a definition's text takes for the schema choice.
std::vector<std::optional<std::string>> params_of(const ObjectGroupDefinition& def, const SchemaChoice& schema) {
    // Has to agree with group_sql: $1 is in the text only for a per-schema query with a named
    // schema. PostgreSQL refuses a query whose parameter count does not match, so the other cases
    // pass none.
    if (def.per_schema && schema.name) return {*schema.name};
    return {};
}

// Compares by content and by exact case, so "Tables" does not find "tables". The pointer is into
// the static table and stays valid; null means an unknown key.
const ObjectGroupDefinition* find_group(std::string_view key) {
    for (const auto& def : kGroups)
        if (key == def.key) return &def;
    return nullptr;
}

}  // namespace

std::span<const ObjectGroupDefinition> group_definitions() { return kGroups; }

std::string schema_oid_expression(const SchemaChoice& schema) {
    // When no schema matches, the subquery gives null, and a comparison with null selects no row:
    // the group comes back empty and without an error. The second form lets the server work out
    // the current schema in the session that runs the query.
    return schema.name ? "(select oid from pg_namespace where nspname = $1)"
                       : "(select oid from pg_namespace where nspname = current_schema())";
}

// For "views" and a named schema the condition becomes c.relnamespace = (select oid from
// pg_namespace where nspname = $1). Texts without placeholders, such as "roles", pass unchanged.
std::string group_sql(const ObjectGroupDefinition& def, const SchemaChoice& schema, bool show_templates) {
    std::string sql = def.sql;
    replace_all(sql, "{schema}", schema_oid_expression(schema));
    // The replacement is a whole condition, so "where" always has something behind it: "true"
    // keeps all databases, the other text drops the templates.
    replace_all(sql, "{templates}", show_templates ? "true" : "not d.datistemplate");
    return sql;
}

// Works by column position: first the name, then the label, then the state letter. Queries may
// leave out columns from the end only.
Result<std::vector<ObjectExplorerItem>> query_object_names(db::conn::DbConn& conn, std::string_view sql,
                                                           const std::vector<std::optional<std::string>>& params) {
    auto reply = conn.query(sql, params);
    if (!reply) return fail(db::conn::describe_error(reply.error()));
    std::vector<ObjectExplorerItem> items;
    items.reserve(reply->rows.size());
    for (auto& row : reply->rows) {
        // A null name can't make an item, so the result may have fewer entries than the reply has
        // rows.
        if (row.empty() || !row[0]) continue;
        ObjectExplorerItem item{std::move(*row[0]), {}, {}, {}};
        // A null label, as the "indexes" query selects, stays absent and is left out of the JSON.
        if (row.size() >= 2 && row[1]) item.label = std::move(*row[1]);
        // The letter "i" marks an invalid item and "t" a disabled one. "f" sets neither flag: both
        // then stay absent instead of becoming false, which keeps them out of the JSON.
        if (row.size() >= 3 && row[2] && row[2]->size() == 1) {
            if (*row[2] == "i") item.invalid = true;
            if (*row[2] == "t") item.disabled = true;
        }
        items.push_back(std::move(item));
    }
    return items;
}

Result<ObjectExplorerGroup> build_group(db::conn::DbConn& conn, const ObjectGroupDefinition& def,
                                        const SchemaChoice& schema, bool show_templates) {
    // Text and parameters must be built from the same definition and schema, or $1 and the
    // parameter list would disagree.
    TAZLO_TRY(auto objects, query_object_names(conn, group_sql(def, schema, show_templates), params_of(def, schema)));
    return ObjectExplorerGroup{def.key, def.label, std::move(objects)};
}

std::vector<ObjectExplorerGroup> groups(db::conn::DbConn& conn, const SchemaChoice& schema, bool show_templates,
                                        bool all_groups) {
    std::vector<ObjectExplorerGroup> out;
    for (const auto& def : kGroups) {
        // Without all_groups, database-wide entries such as "roles" or "extensions" are skipped
        // before a query is sent.
        if (!all_groups && !def.per_schema) continue;
        auto group = build_group(conn, def, schema, show_templates);
        if (group) {
            out.push_back(std::move(group).value());
        } else if (std::string_view(def.key) != kPgAgentJobs) {
            // The Browser still shows the group; its error is not the user's concern here.
            out.push_back(ObjectExplorerGroup{def.key, def.label, {}});
        }
    }
    return out;
}

Result<Json> get_object_explorer(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    // An unset option counts as false, so template databases are hidden unless the profile asks
    // for them.
    const bool templates = profile.show_template_databases.value_or(false);
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& conn) -> Result<Json> {
        // groups has no error to return, so a failure reported here comes from taking the session;
        // a failed query shows only as an empty or absent group.
        return lib::to_json(groups(conn, SchemaChoice{}, templates, true));
    });
}

Result<Json> get_schema_object_explorer(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_TRY(auto owner, args.required<std::string>("owner"));
    if (owner.find('\0') != std::string::npos) {
        // No schema name holds a NUL, and a parameter would be cut at it
        // (naming another schema): the groups of a schema that does not exist.
        std::vector<ObjectExplorerGroup> none;
        // Gives the same ids, captions and order as groups would with no rows found, and needs no
        // session for it.
        for (const auto& def : kGroups)
            if (def.per_schema) none.push_back(ObjectExplorerGroup{def.key, def.label, {}});
        return lib::to_json(none);
    }
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& conn) -> Result<Json> {
        // The templates flag can be false here: only "databases" uses it, and that group is not
        // per schema.
        return lib::to_json(groups(conn, SchemaChoice{owner}, false, false));
    });
}

// Reads a single group again, against the session's current schema. Unlike in groups, a failed
// query is returned as an error, for "pgAgentJobs" too.
Result<Json> get_object_group(const lib::Args& args) {
    TAZLO_TRY(auto profile, args.required<model::Connection>("connection"));
    TAZLO_TRY(auto group_id, args.required<std::string>("groupId"));
    const ObjectGroupDefinition* def = find_group(group_id);
    // An unknown id is turned down before a session is taken, and `def` is not null inside the
    // callback below.
    if (!def) return fail(fmt::format("Unknown object group: {}", group_id));
    const bool templates = profile.show_template_databases.value_or(false);
    return db::pool::with_pooled(profile, true, [&](db::conn::DbConn& conn) -> Result<Json> {
        TAZLO_TRY(auto group, build_group(conn, *def, SchemaChoice{}, templates));
        return lib::to_json(group);
    });
}

}  // namespace tazlo::connection::commands
