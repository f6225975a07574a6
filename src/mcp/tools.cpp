// The five tools: their definitions, the catalogue SQL, and the frame every
// call runs in (one read-only transaction, always rolled back).
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <mutex>
#include <thread>

#include "db/guard/guard.h"
#include "lib/utf8.h"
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

// The characters of a UTF-8 text (bytes that start no character are not counted).
std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The first `n` characters of a UTF-8 text.
std::string_view first_characters(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) break;
    }
    return s.substr(0, i);
}

// A value on one line; one longer than `cell_chars` characters is cut there
// with a note.
std::string cell(const std::optional<std::string>& v, std::size_t cell_chars) {
    if (!v) return "NULL";
    std::string s;
    if (characters(*v) > cell_chars)
        s = fmt::format("{}... [cut: the value is longer than {} characters]", first_characters(*v, cell_chars),
                        cell_chars);
    else
        s = *v;
    for (char& c : s)
        if (c == '\t' || c == '\n') c = ' ';
    return s;
}

// The answer's text as it grows: a header, then rows while the row cap and
// the byte budget allow; past either, the note on the rows left out.
class Answer {
public:
    Answer(const std::vector<std::string>& columns, int cap, std::size_t cell_chars)
        : cap_(std::size_t(cap)), cell_chars_(cell_chars) {
        for (std::size_t i = 0; i < columns.size(); ++i) text_ += (i ? "\t" : "") + columns[i];
    }
    explicit Answer(std::string first_line) : cap_(0), cell_chars_(0), text_(std::move(first_line)) {}

    // False once the row is one too many (it is then left out).
    bool add(const db::conn::Row& row) {
        if (full_) return false;
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + cell(row[i], cell_chars_);
        if (rows_ == cap_ || text_.size() + 1 + line.size() > kAnswerBytes) {
            full_ = true;
            return false;
        }
        text_ += "\n" + line;
        ++rows_;
        return true;
    }
    bool full() const { return full_; }

    std::string finish(bool described) {
        if (full_) text_ += fmt::format("\n(only the first {} rows)", rows_);
        else if (rows_ == 0 && described) text_ += "\n(no rows)";
        return lib::utf8_lossy(text_);
    }

private:
    std::size_t cap_, cell_chars_;
    std::string text_;
    std::size_t rows_ = 0;
    bool full_ = false;
};

// Header, at most `cap` rows, and the note on cut or missing rows.
std::string render(const ResultSet& set, int cap) {
    std::vector<std::string> names;
    for (const auto& c : set.columns) names.push_back(c.name);
    Answer a = set.described ? Answer(names, cap, kCellChars) : Answer(fmt::format("Done ({}).", set.affected.value_or(0)));
    for (const auto& row : set.rows)
        if (!a.add(row)) break;
    return a.finish(set.described);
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

// The statement without the white space and semicolons after it, so that it
// can stand inside parentheses.
std::string without_end(std::string_view sql) {
    while (!sql.empty() && (space(sql.back()) || sql.back() == ';')) sql.remove_suffix(1);
    return std::string(sql);
}

// SHOW of one setting, SHOW ALL and the settings with two-word names,
// answered from the settings with the name bound: the client's text itself
// is never sent. Any other text goes through the read-only check.
struct Show {
    std::string sql;
    std::vector<std::optional<std::string>> params;
};
std::optional<Show> show_of(std::string_view text) {
    std::string t = without_end(trimmed(text));
    for (char& c : t) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (t.rfind("show", 0) != 0 || t.size() < 6 || !space(t[4])) return std::nullopt;
    std::string name = trimmed(std::string_view(t).substr(5));
    if (name == "all")
        return Show{"select name, setting, short_desc as description from pg_catalog.pg_settings order by name", {}};
    static const std::pair<const char*, const char*> kTwoWords[] = {
        {"time zone", "timezone"},
        {"transaction isolation level", "transaction_isolation"},
        {"session authorization", "session_authorization"},
    };
    std::string setting = name;
    for (const auto& [words, real] : kTwoWords)
        if (name == words) setting = real;
    if (setting.empty()) return std::nullopt;
    for (char c : setting)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) return std::nullopt;
    return Show{"select pg_catalog.current_setting($1) as " + db::conn::identifier_of(setting), {setting}};
}

// A checked query's rows through a cursor, a few at a time: each value is
// cut by the server to what the answer can show, so neither a long result
// nor one huge value is ever held whole.
Result<std::string> query_rows(DbConn& s, const std::string& sql, int cap) {
    auto described = s.describe(sql);
    if (!described) return fail(described.message());
    const std::size_t n = described->size();
    const std::size_t cell_chars = std::clamp<std::size_t>(kRowChars / std::max<std::size_t>(n, 1), 256, kCellChars);
    std::string wrapped = without_end(sql);
    if (n > 0) {
        std::string values, names;
        for (std::size_t i = 1; i <= n; ++i) {
            // The value's text from its type's output function, as the check
            // judged it: a cast to text could call a function of the
            // database's own that the checked statement never names.
            values += fmt::format(
                "{0}case when pg_catalog.num_nonnulls(q.c{1}) operator(pg_catalog.=) 1 then "
                "pg_catalog.substr(pg_catalog.format('%s', q.c{1}), 1, {2}) end",
                i > 1 ? ", " : "", i, cell_chars + 1);
            names += fmt::format("{}c{}", i > 1 ? ", " : "", i);
        }
        wrapped = fmt::format("select {} from (\n{}\n) as q({})", values, wrapped, names);
    }
    // A cursor takes only a query.
    if (auto d = s.query("declare tazlo_mcp no scroll cursor for " + wrapped, {}); !d)
        return fail(db::conn::describe_error(d.error()));
    std::vector<std::string> columns;
    for (const auto& [name, type] : *described) columns.push_back(name);
    Answer answer(columns, cap, cell_chars);
    const std::size_t row_bytes = std::max<std::size_t>(n, 1) * (cell_chars + 1) * 4;
    const std::size_t batch = std::clamp<std::size_t>(kFetchBytes / row_bytes, 1, 100);
    for (std::size_t wanted = std::size_t(cap) + 1; wanted > 0 && !answer.full();) {
        const std::size_t k = std::min(wanted, batch);
        auto r = s.query(fmt::format("fetch {} from tazlo_mcp", k), {});
        if (!r) return fail(db::conn::describe_error(r.error()));
        for (const auto& row : r->rows)
            if (!answer.add(row)) break;
        if (r->rows.size() < k) break;
        wanted -= k;
    }
    return answer.finish(true);
}

// Each list asks for one row more than its answer shows, so that memory
// stays bounded and the note on left-out rows still appears.
constexpr const char* kListSchemas =
    "select n.nspname as schema, pg_get_userbyid(n.nspowner) as owner, obj_description(n.oid, 'pg_namespace') as "
    "comment from pg_namespace n where n.nspname !~ '^pg_' and n.nspname <> 'information_schema' order by 1 limit 1001";
constexpr const char* kListTables =
    "select c.relname as name, case c.relkind when 'r' then 'table' when 'p' then 'partitioned table' when 'v' then "
    "'view' when 'm' then 'materialized view' when 'f' then 'foreign table' end as kind, greatest(c.reltuples, "
    "0)::bigint as estimated_rows, obj_description(c.oid, 'pg_class') as comment from pg_class c join pg_namespace n "
    "on n.oid = c.relnamespace where n.nspname = $1 and c.relkind in ('r', 'p', 'v', 'm', 'f') and not "
    "c.relispartition order by 1 limit 5001";
constexpr const char* kObject =
    "(select c.oid from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = $1 and c.relname "
    "= $2)";
constexpr const char* kColumns =
    "select a.attname as column, format_type(a.atttypid, a.atttypmod) as type, case when a.attnotnull then 'NOT "
    "NULL' else '' end as nullable, pg_get_expr(d.adbin, d.adrelid) as default, col_description(a.attrelid, "
    "a.attnum) as comment from pg_attribute a left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = "
    "a.attnum where a.attrelid = {} and a.attnum > 0 and not a.attisdropped order by a.attnum limit 2001";
constexpr const char* kConstraints =
    "select conname as constraint, pg_get_constraintdef(oid, true) as definition from pg_constraint where conrelid "
    "= {} and contype in ('p', 'u', 'f', 'c') order by contype, conname limit 501";
constexpr const char* kIndexes =
    "select i.relname as index, pg_get_indexdef(x.indexrelid) as definition from pg_index x join pg_class i on "
    "i.oid = x.indexrelid where x.indrelid = {} order by 1 limit 501";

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
             ("Runs one read-only SQL query (SELECT, WITH, VALUES, TABLE, SHOW) and returns at most " + limit +
              " rows as tab-separated text, at most 8 MiB. The session is read-only: statements that change data, "
              "and functions whose effect could outlast the query, are refused. For a plan, use explain_query.")
                 .c_str(),
             {{"sql", property("string", "The query.")},
              {"max_rows", property("integer", "At most this many rows (up to " + limit + ").")}},
             {"sql"}),
        tool("explain_query",
             "The plan PostgreSQL chooses for a statement (EXPLAIN, without running it), as text. Give the "
             "statement alone, without EXPLAIN or its options.",
             {{"sql", property("string", "The statement.")}}, {"sql"}),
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
        const int cap = max_rows_of(args);
        return in_frame(s, [&]() -> Result<std::string> {
            if (auto show = show_of(sql)) return one(s, show->sql, show->params, cap);
            auto verdict = db::guard::check(s, sql);
            if (!verdict.allowed()) return fail(verdict.reason);
            return query_rows(s, sql, cap);
        });
    }
    if (name == "explain_query") {
        TAZLO_TRY(auto sql, argument(args, name, "sql"));
        return in_frame(s, [&]() -> Result<std::string> {
            auto verdict = db::guard::check(s, sql, db::guard::Purpose::Plan);
            if (!verdict.allowed()) return fail(verdict.reason);
            // The options are ours: the client's text is only the statement.
            return one(s, "explain (format text) " + without_end(sql), {}, 1000);
        });
    }
    return fail(fmt::format("Unknown tool {}.", name));
}

}  // namespace tazlo::mcp
