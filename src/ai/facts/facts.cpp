/*
 * Reads catalogue facts from an open PostgreSQL session and turns the text cells that come back
 * into typed values. table_facts first resolves the given names to distinct table oids, then
 * queries the relation, its columns and its indexes for each oid. The small readers turn a missing
 * or unreadable cell into empty text, zero or nullopt instead of an error. A failed query ends the
 * call with its error, except while names are resolved, where the name is passed over.
 */
#include "ai/facts/facts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tazlo::ai::facts {

using db::conn::literal_of;

namespace {

// A NULL cell and a column past the end of the row both read as empty text, so callers can't tell
// the two apart.
std::string text_at(const db::conn::Row& row, std::size_t i) {
    return i < row.size() && row[i] ? *row[i] : std::string();
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(b, e - b + 1));
}

// Takes an optional sign and decimal digits only. NULL, empty text, a lone sign and values outside
// 32 bits all give 0: "160003" gives 160003, "16.3" gives 0.
std::int32_t int32_of(const std::optional<std::string>& v) {
    if (!v || v->empty()) return 0;
    std::string_view s = *v;
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.size()) return 0;
    // strtoll would skip leading blanks and stop quietly at the first bad character, so the whole
    // text is checked beforehand.
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return 0;
    // strtoll sets errno on overflow but doesn't clear it on success; a stale error would turn a
    // good number into 0.
    errno = 0;
    long long n = std::strtoll(v->c_str(), nullptr, 10);
    if (errno || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(n);
}

}  // namespace

// "2.5" gives 3, "-2.5" gives -3 and "1e30" gives the largest 64-bit value. NULL, empty text,
// trailing characters and NaN give nullopt. The value passes through a double, so whole numbers
// above 2^53 may lose their low digits.
std::optional<std::int64_t> number(const db::conn::Row& row, std::size_t column) {
    if (column >= row.size() || !row[column]) return std::nullopt;
    const std::string& s = *row[column];
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || std::isnan(d)) return std::nullopt;
    d = std::round(d);
    // As a double this literal is 2^63, one more than the type can hold, so the test needs >= to
    // keep the cast below in range. Infinity ends here as well.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

Result<DatabaseVersion> version_of(db::conn::DbConn& session) {
    DatabaseVersion v;
    TAZLO_TRY(auto banner, session.scalar("select version()"));
    TAZLO_TRY(auto full, session.scalar("select current_setting('server_version')"));
    TAZLO_TRY(auto num, session.scalar("select current_setting('server_version_num')"));
    v.banner = banner.value_or("");
    v.full = full.value_or("");
    std::int32_t n = int32_of(num);
    // 160003 gives major 16 and minor 3. A number that int32_of can't read leaves both at 0.
    v.major = n / 10000;
    v.minor = n % 10000;
    return v;
}

Result<std::vector<TableFacts>> table_facts(db::conn::DbConn& session, const std::vector<std::string>& objects) {
    std::vector<std::string> oids;
    for (const auto& object : objects) {
        // The limit counts distinct tables found, so names that are blank, unknown or repeated
        // don't use it up.
        if (oids.size() >= 20) break;
        std::string name = trim(object);
        if (name.empty()) continue;
        // literal_of reads the same whatever standard_conforming_strings is.
        auto oid = session.scalar(fmt::format(
            "select coalesce(i.indrelid, c.oid)::text from pg_class c left join pg_index i on i.indexrelid = c.oid "
            "where c.oid = to_regclass({})",
            literal_of(name)));
        // to_regclass gives null for an unknown name; that and a failed query both skip the name
        // without ending the call.
        if (!oid || !*oid) continue;
        // An index name resolves to the table it belongs to, so a plan that names a table and its
        // index yields the same oid twice; it is kept once, in first-seen order.
        if (std::find(oids.begin(), oids.end(), **oid) == oids.end()) oids.push_back(**oid);
    }
    std::vector<TableFacts> out;
    for (const auto& oid : oids) {
        // The oid comes from the server as digits; checked all the same before it joins a query.
        if (oid.empty() || oid.find_first_not_of("0123456789") != std::string::npos) continue;
        TAZLO_TRY(auto head, session.rows(fmt::format(
                                 "select n.nspname, c.relname, c.reltuples::bigint::text, c.relpages::text, "
                                 "to_char(greatest(s.last_analyze, s.last_autoanalyze), 'YYYY-MM-DD'), "
                                 "(c.relkind = 'p')::text from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                 "left join pg_stat_all_tables s on s.relid = c.oid where c.oid = {}",
                                 oid)));
        // A relation dropped after its name was resolved gives no row and is left out.
        if (head.rows.empty()) continue;
        const auto& r = head.rows.front();
        TableFacts t;
        t.owner = text_at(r, 0);
        t.name = text_at(r, 1);
        t.num_rows = number(r, 2);
        // reltuples is -1 while the row count is unknown, so a negative estimate becomes nullopt;
        // 0 stays a value.
        if (t.num_rows && *t.num_rows < 0) t.num_rows.reset();
        t.blocks = number(r, 3);
        t.last_analyzed = text_at(r, 4);
        t.partitioned = text_at(r, 5) == "true";
        // A negative n_distinct is a share of the row count: -0.5 with 1000 rows gives 500. The
        // outer join to pg_stats keeps columns without statistics, with nullopt numbers and an
        // empty histogram.
        TAZLO_TRY(auto cols,
                  session.rows(fmt::format(
                      "select a.attname, format_type(a.atttypid, a.atttypmod), (not a.attnotnull)::text, "
                      "case when s.n_distinct < 0 then -s.n_distinct * greatest(c.reltuples, 0) else s.n_distinct end::text, "
                      "(s.null_frac * greatest(c.reltuples, 0))::bigint::text, "
                      "case when s.histogram_bounds is not null then 'histogram' when s.most_common_vals is not null "
                      "then 'most common values' else '' end from pg_attribute a join pg_class c on c.oid = a.attrelid "
                      "left join pg_stats s on s.schemaname = {} and s.tablename = c.relname and s.attname = a.attname "
                      "where a.attrelid = {} and a.attnum > 0 and not a.attisdropped order by a.attnum",
                      literal_of(t.owner), oid)));
        for (const auto& c : cols.rows)
            t.columns.push_back(ColumnFacts{text_at(c, 0), text_at(c, 1), text_at(c, 2) == "true", number(c, 3),
                                            number(c, 4), text_at(c, 5)});
        // Subscripts of indkey start at 0 while pg_get_indexdef counts columns from 1, hence k +
        // 1. An expression key arrives as its expression text.
        TAZLO_TRY(auto idx, session.rows(fmt::format(
                                "select ic.relname, am.amname, i.indisunique::text, case when i.indisvalid then 'VALID' "
                                "else 'INVALID' end, array_to_string(array(select pg_get_indexdef(i.indexrelid, k + 1, "
                                "true) from generate_subscripts(i.indkey, 1) k order by k), chr(31)) from pg_index i "
                                "join pg_class ic on ic.oid = i.indexrelid join pg_am am on am.oid = ic.relam "
                                "where i.indrelid = {} order by ic.relname",
                                oid)));
        for (const auto& x : idx.rows) {
            IndexFacts f;
            f.name = text_at(x, 0);
            f.index_type = text_at(x, 1);
            f.unique = text_at(x, 2) == "true";
            f.status = text_at(x, 3);
            std::string all = text_at(x, 4);
            std::size_t start = 0;
            // Columns are parted by chr(31) because an expression may itself contain commas. With
            // "a", the separator and "lower(b)", start goes from 0 to 2, and the piece without a
            // further separator ends the loop.
            while (start <= all.size()) {
                auto cut = all.find('\x1f', start);
                std::string piece = all.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
                if (!piece.empty()) f.columns.push_back(piece);
                if (cut == std::string::npos) break;
                start = cut + 1;
            }
            t.indexes.push_back(std::move(f));
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace tazlo::ai::facts
