// Routines in the catalogue: every outside text goes as a bound parameter.
#include <fmt/format.h>

#include "debugger/debugger.h"

namespace tazlo::debugger {

namespace {

// routine_row reads these columns by position, so both must change together. The text ends inside
// the from clause, letting callers append a join or a where. The last column counts the line
// breaks before the body: if the source starts at character 101, the first 100 characters are
// searched. When strpos finds nothing it gives 0, and greatest turns the resulting -1 into 0,
// because left with a negative length would keep nearly the whole text.
constexpr const char* kRoutineColumns =
    "p.oid::text, n.nspname, p.proname, case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end, "
    "pg_get_function_identity_arguments(p.oid),\n"
    "  (select count(*) from regexp_matches(left(d.def, greatest(strpos(d.def, p.prosrc) - 1, 0)), E'\\n', "
    "'g'))::text\n"
    "  from pg_proc p join pg_namespace n on n.oid = p.pronamespace cross join lateral (select "
    "pg_get_functiondef(p.oid) as def) d";

// Returns one of two fixed conditions, so the caller's text does not reach the statement.
// Aggregates match neither.
std::string kind_filter(const std::string& kind) {
    return kind == "PROCEDURE" ? "p.prokind = 'p'" : "p.prokind in ('f', 'w')";
}

// Turns a driver error into readable text, so callers can pass the failure on as it is.
Result<db::conn::ResultSet> run(db::conn::DbConn& conn, const std::string& sql, const Params& params) {
    auto r = conn.query(sql, params);
    if (!r) return fail(db::conn::describe_error(r.error()));
    return std::move(r).value();
}

// A missing column and a null both become empty text.
std::string text_of(const db::conn::Row& row, std::size_t i) {
    return i < row.size() && row[i] ? *row[i] : std::string();
}

std::pair<std::string, Routine> routine_row(const db::conn::Row& row) {
    Routine r{text_of(row, 1), text_of(row, 2), text_of(row, 3), text_of(row, 4), 0};
    // An unreadable count becomes 0, which leaves body lines unshifted.
    r.header = parse_int(text_of(row, 5)).value_or(0);
    return {text_of(row, 0), std::move(r)};
}

// An oid as the catalogue prints it: digits only.
bool is_oid(std::string_view s) {
    // The largest 32-bit oid, 4294967295, has ten digits. A bigger ten-digit number passes here
    // and is refused by the ::oid cast on the server.
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Accepts an optional sign and then digits up to the end of the text; blanks or trailing
// characters give none. "-42" is built as 4, then 42, and negated last.
std::optional<std::int64_t> parse_int(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // A lone sign has no digits. Eighteen digits fit a 64-bit integer whatever they are, so the
    // loop below cannot overflow; leading zeros count towards the limit.
    if (i == text.size() || text.size() - i > 18) return std::nullopt;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

Result<Routine> routine_of(db::conn::DbConn& conn, const std::string& oid) {
    // Malformed text is turned away before the server sees it, since a failed cast would also
    // spoil an open transaction.
    if (!is_oid(oid)) return fail(fmt::format("The routine {} was not found.", oid));
    TAZLO_TRY(auto set, run(conn, fmt::format("select {} where p.oid = $1::oid", kRoutineColumns), {oid}));
    if (set.rows.empty()) return fail(fmt::format("The routine {} was not found.", oid));
    return routine_row(set.rows.front()).second;
}

// Empty text means no such routine or a malformed oid; a failure is returned just for a query that
// went wrong.
Result<std::string> language_of(db::conn::DbConn& conn, const std::string& oid) {
    if (!is_oid(oid)) return std::string();
    TAZLO_TRY(auto set, run(conn,
                            "select l.lanname from pg_proc p join pg_language l on l.oid = p.prolang "
                            "where p.oid = $1::oid",
                            {oid}));
    if (set.rows.empty() || set.rows.front().empty() || !set.rows.front()[0]) return std::string();
    return *set.rows.front()[0];
}

Result<std::string> oid_of(db::conn::DbConn& conn, const DebugRoutine& routine) {
    Params params{routine.owner, routine.name};
    std::string signature;
    if (routine.signature) {
        params.push_back(*routine.signature);
        // $3 may appear in the statement only when the third parameter was pushed, so both happen
        // in this branch. The signature may match either of two spellings of the argument list.
        signature = fmt::format(" and $3 in (pg_get_function_identity_arguments(p.oid), {})",
                                db::sql::routine_arguments_sql("p.oid", "n.nspname"));
    }
    auto sql = fmt::format(
        "select p.oid::text, l.lanname from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
        "join pg_language l on l.oid = p.prolang where n.nspname = $1 and p.proname = $2 and {}{} "
        "order by p.oid limit 1",
        kind_filter(routine.unit_type), signature);
    TAZLO_TRY(auto set, run(conn, sql, params));
    if (set.rows.empty() || set.rows.front().empty() || !set.rows.front()[0])
        return fail(fmt::format("{}.{} was not found.", routine.owner, routine.name));
    return *set.rows.front()[0];
}

Result<std::vector<std::pair<std::string, Routine>>> overloads_of(db::conn::DbConn& conn, const std::string& owner,
                                                                  const std::string& name, const std::string& kind) {
    // The extra join continues the from clause that kRoutineColumns leaves open. No match gives an
    // empty list, not a failure.
    auto sql = fmt::format(
        "select {} join pg_language l on l.oid = p.prolang where n.nspname = $1 and p.proname = $2 and {} "
        "and l.lanname = 'plpgsql'",
        kRoutineColumns, kind_filter(kind));
    TAZLO_TRY(auto set, run(conn, sql, {owner, name}));
    std::vector<std::pair<std::string, Routine>> out;
    for (const auto& row : set.rows) out.push_back(routine_row(row));
    return out;
}

Result<std::string> api_schema(db::conn::DbConn& conn) {
    TAZLO_TRY(auto schema, conn.scalar("select n.nspname from pg_extension e join pg_namespace n on n.oid = "
                                       "e.extnamespace where e.extname = 'pldbgapi'"));
    if (!schema) return fail(kNoExtension);
    auto preload = conn.scalar("select setting from pg_settings where name = 'shared_preload_libraries'");
    // Only a setting that was read and lacks the library is refused. The server hides this setting
    // from ordinary roles, so a missing answer proves nothing and is let through.
    if (preload && *preload && preload->value().find("plugin_debugger") == std::string::npos)
        return fail(kNotPreloaded);
    // Quoted as an identifier, since the schema is pasted in front of function names: my"s becomes
    // "my""s".
    std::string quoted = "\"";
    for (char c : *schema) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Takes the port with or without its mark, so "PLDBGBREAK:7", "PLDBGBREAK: 7" and "7" all give 7;
// a repeated mark is stripped as well.
std::optional<std::int64_t> port_of_debug_id(std::string_view text) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    };
    std::string_view s = trim(text);
    constexpr std::string_view mark = "PLDBGBREAK:";
    while (s.substr(0, mark.size()) == mark) s.remove_prefix(mark.size());
    return parse_int(trim(s));
}

}  // namespace tazlo::debugger
