// The five tools: their definitions, the catalogue SQL, and the frame every
// call runs in (one read-only transaction, always rolled back).
#include <sys/socket.h>

#include <condition_variable>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <mutex>
#include <thread>

#include "lib/utf8.h"
#include "mcp/read_only.h"
#include "mcp/server.h"

namespace tazlo::mcp {

namespace {

using db::conn::DbConn;
using db::conn::ResultSet;

Message property(const char* type, std::string description) {
    return Message{{"type", type}, {"description", std::move(description)}};
}

Message tool(const char* name, const char* description, Message properties, std::vector<std::string> required) {
    Message schema{{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty()) schema["required"] = required;
    return Message{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// A required text argument, trimmed; blank or not a text counts as missing.
Result<std::string> argument(const Message& args, std::string_view tool, const char* name) {
    if (args.is_object()) {
        auto it = args.find(name);
        if (it != args.end() && it->is_string()) {
            std::string t = trimmed(it->get_ref<const std::string&>());
            if (!t.empty()) return t;
        }
    }
    return fail(fmt::format("{} needs {}.", tool, name));
}

int max_rows_of(const Message& args) {
    if (!args.is_object()) return 100;
    auto it = args.find("max_rows");
    if (it == args.end()) return 100;
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        return v == 0 ? 1 : v > std::uint64_t(kRowLimit) ? kRowLimit : int(v);
    }
    if (it->is_number_integer()) return 100;  // negative
    return 100;
}

std::string cell(const std::optional<std::string>& v) {
    if (!v) return "NULL";
    std::string s = *v;
    for (char& c : s)
        if (c == '\t' || c == '\n') c = ' ';
    return s;
}

// Header, at most `cap` rows, and the note on cut or missing rows.
std::string render(const ResultSet& set, int cap) {
    std::vector<std::string> lines;
    if (set.described) {
        std::string h;
        for (std::size_t i = 0; i < set.columns.size(); ++i) h += (i ? "\t" : "") + set.columns[i].name;
        lines.push_back(std::move(h));
    } else {
        lines.push_back(fmt::format("Done ({}).", set.affected.value_or(0)));
    }
    std::size_t shown = 0;
    for (const auto& row : set.rows) {
        if (shown == std::size_t(cap)) break;
        std::string l;
        for (std::size_t i = 0; i < row.size(); ++i) l += (i ? "\t" : "") + cell(row[i]);
        lines.push_back(std::move(l));
        ++shown;
    }
    if (set.rows.size() > std::size_t(cap)) lines.push_back(fmt::format("(only the first {} rows)", cap));
    else if (shown == 0 && set.described && lines.size() == 1) lines.push_back("(no rows)");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return lib::utf8_lossy(out);
}

// Cancels the statement when the server's own time-out has not ended it;
// cuts the connection when even the cancel gets no answer.
class Watchdog {
public:
    Watchdog(DbConn& s) : session_(s) {
        fd_ = s.with_client([](pg_conn* c) { return c ? PQsocket(c) : -1; });
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (cv_.wait_for(lock, std::chrono::milliseconds(kStatementMs + 5000), [this] { return done_; })) return;
            lock.unlock();
            if (!session_.cancel() && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
            lock.lock();
            if (cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
            if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    DbConn& session_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Runs `body` inside a read-only transaction that is always rolled back,
// then lets go of any advisory lock the session may hold.
// The watchdog covers the whole exchange: a frozen server must not hold the
// loop at BEGIN or ROLLBACK either.
template <class F>
Result<std::string> in_frame(DbConn& s, F&& body) {
    Watchdog watch(s);
    if (auto b = s.batch(fmt::format("begin transaction read only; set local statement_timeout = {}", kStatementMs));
        !b)
        return fail(b.message());
    Result<std::string> out = body();
    if (!s.is_closed()) {
        (void)s.batch("rollback; select pg_advisory_unlock_all()");
    }
    return out;
}

Result<std::string> one(DbConn& s, const std::string& sql, const std::vector<std::optional<std::string>>& params,
                        int cap) {
    auto r = s.query(sql, params);
    if (!r) return fail(db::conn::describe_error(r.error()));
    return render(r.value(), cap);
}

Result<std::string> statement(DbConn& s, const read_only::Statement& st, int cap) {
    return in_frame(s, [&]() -> Result<std::string> {
        if (st.kind != read_only::Kind::Query) return one(s, st.text, {}, cap);
        // A cursor takes only a query (no data-changing WITH) and hands the
        // rows over in one bounded fetch.
        auto d = s.query("declare tazlo_mcp no scroll cursor for " + st.text, {});
        if (!d) return fail(db::conn::describe_error(d.error()));
        return one(s, fmt::format("fetch {} from tazlo_mcp", cap + 1), {}, cap);
    });
}

constexpr const char* kListSchemas =
    "select n.nspname as schema, pg_get_userbyid(n.nspowner) as owner, obj_description(n.oid, 'pg_namespace') as "
    "comment from pg_namespace n where n.nspname !~ '^pg_' and n.nspname <> 'information_schema' order by 1";
constexpr const char* kListTables =
    "select c.relname as name, case c.relkind when 'r' then 'table' when 'p' then 'partitioned table' when 'v' then "
    "'view' when 'm' then 'materialized view' when 'f' then 'foreign table' end as kind, greatest(c.reltuples, "
    "0)::bigint as estimated_rows, obj_description(c.oid, 'pg_class') as comment from pg_class c join pg_namespace n "
    "on n.oid = c.relnamespace where n.nspname = $1 and c.relkind in ('r', 'p', 'v', 'm', 'f') and not "
    "c.relispartition order by 1";
constexpr const char* kObject =
    "(select c.oid from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = $1 and c.relname "
    "= $2)";
constexpr const char* kColumns =
    "select a.attname as column, format_type(a.atttypid, a.atttypmod) as type, case when a.attnotnull then 'NOT "
    "NULL' else '' end as nullable, pg_get_expr(d.adbin, d.adrelid) as default, col_description(a.attrelid, "
    "a.attnum) as comment from pg_attribute a left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = "
    "a.attnum where a.attrelid = {} and a.attnum > 0 and not a.attisdropped order by a.attnum";
constexpr const char* kConstraints =
    "select conname as constraint, pg_get_constraintdef(oid, true) as definition from pg_constraint where conrelid "
    "= {} and contype in ('p', 'u', 'f', 'c') order by contype, conname";
constexpr const char* kIndexes =
    "select i.relname as index, pg_get_indexdef(x.indexrelid) as definition from pg_index x join pg_class i on "
    "i.oid = x.indexrelid where x.indrelid = {} order by 1";

}  // namespace

Message tools() {
    std::string limit = std::to_string(kRowLimit);
    return Message::array({
        tool("list_schemas", "The schemas of the database (system schemas left out), with their owners.",
             Message::object(), {}),
        tool("list_tables",
             "The tables, views and materialized views of a schema, with their kind, estimated rows and comment.",
             {{"schema", property("string", "The schema, for example public.")}}, {"schema"}),
        tool("describe_table",
             "A table's or view's columns (type, nullable, default, comment), its primary, unique and foreign keys, "
             "and its indexes.",
             {{"schema", property("string", "The schema.")}, {"table", property("string", "The table or view.")}},
             {"schema", "table"}),
        tool("run_query",
             ("Runs one read-only SQL query (SELECT, WITH, VALUES, SHOW, EXPLAIN) and returns at most " + limit +
              " rows as tab-separated text. The session is read-only: statements that change data fail.")
                 .c_str(),
             {{"sql", property("string", "The query.")},
              {"max_rows", property("integer", "At most this many rows (up to " + limit + ").")}},
             {"sql"}),
        tool("explain_query", "The plan PostgreSQL chooses for a query (EXPLAIN, without running it), as text.",
             {{"sql", property("string", "The query.")}}, {"sql"}),
    });
}

Result<std::string> run_tool(DbConn& s, std::string_view name, const Message& args) {
    if (name == "list_schemas") return in_frame(s, [&] { return one(s, kListSchemas, {}, 1000); });
    if (name == "list_tables") {
        TAZLO_TRY(auto schema, argument(args, name, "schema"));
        return in_frame(s, [&] { return one(s, kListTables, {schema}, 5000); });
    }
    if (name == "describe_table") {
        TAZLO_TRY(auto schema, argument(args, name, "schema"));
        TAZLO_TRY(auto table, argument(args, name, "table"));
        return in_frame(s, [&]() -> Result<std::string> {
            std::vector<std::optional<std::string>> p{schema, table};
            TAZLO_TRY(auto columns, one(s, fmt::format(fmt::runtime(kColumns), kObject), p, 2000));
            TAZLO_TRY(auto constraints, one(s, fmt::format(fmt::runtime(kConstraints), kObject), p, 500));
            TAZLO_TRY(auto indexes, one(s, fmt::format(fmt::runtime(kIndexes), kObject), p, 500));
            return lib::utf8_lossy(fmt::format("Columns of {}.{}:\n{}\n\nConstraints:\n{}\n\nIndexes:\n{}", schema,
                                               table, columns, constraints, indexes));
        });
    }
    if (name == "run_query") {
        TAZLO_TRY(auto sql, argument(args, name, "sql"));
        auto checked = read_only::check_query(sql);
        if (!checked.statement) return fail(checked.refusal);
        return statement(s, *checked.statement, max_rows_of(args));
    }
    if (name == "explain_query") {
        TAZLO_TRY(auto sql, argument(args, name, "sql"));
        auto checked = read_only::check_explained(sql);
        if (!checked.statement) return fail(checked.refusal);
        return statement(s, *checked.statement, 1000);
    }
    return fail(fmt::format("Unknown tool {}.", name));
}

}  // namespace tazlo::mcp
