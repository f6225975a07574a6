/*
 * Turns PostgreSQL type names and text values into the forms used for display and further
 * handling: categories, SQL names, ISO timestamps and raw bytes, plus an SQL expression for a
 * routine's arguments. The functions stand alone, except that bytea_bytes runs
 * bytea_decode_in_place on a copy. Unknown type names still get an answer, while values of an
 * unexpected shape yield an empty string, nothing or false.
 */
#include <array>
#include <fmt/format.h>

#include <utility>

#include "db/sql/sql.h"

namespace tazlo::db::sql {

std::string_view base_type(std::string_view type) {
    // PostgreSQL names array types with a leading underscore, so the element type is not looked
    // up.
    if (!type.empty() && type[0] == '_') return "ARRAY";
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"int2", "INTEGER"},    {"int4", "INTEGER"},        {"int8", "INTEGER"},      {"oid", "INTEGER"},
        {"numeric", "NUMBER"},  {"float4", "NUMBER"},       {"float8", "NUMBER"},     {"money", "NUMBER"},
        {"text", "TEXT"},       {"varchar", "TEXT"},        {"bpchar", "TEXT"},       {"char", "TEXT"},
        {"name", "TEXT"},       {"citext", "TEXT"},         {"bool", "BOOLEAN"},      {"date", "DATE"},
        {"time", "TIME"},       {"timetz", "TIME"},         {"timestamp", "TIMESTAMP"},
        {"timestamptz", "TIMESTAMP"},                       {"interval", "INTERVAL"}, {"json", "JSON"},
        {"jsonb", "JSON"},      {"uuid", "UUID"},           {"bytea", "BYTEA"},       {"xml", "XML"},
        {"tid", "ROWID"},
    };
    for (const auto& [name, category] : kTable)
        if (name == type) return category;
    return "OTHER";
}

std::string type_name(std::string_view type) {
    const bool array = !type.empty() && type[0] == '_';
    if (array) type.remove_prefix(1);
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"int2", "smallint"},
        {"int4", "integer"},
        {"int8", "bigint"},
        {"bool", "boolean"},
        {"float4", "real"},
        {"float8", "double precision"},
        {"bpchar", "character"},
        {"varchar", "character varying"},
        {"varbit", "bit varying"},
        {"time", "time without time zone"},
        {"timetz", "time with time zone"},
        {"timestamp", "timestamp without time zone"},
        {"timestamptz", "timestamp with time zone"},
    };
    // A name missing from the table is shown as it stands, so text stays text and _text becomes
    // text[].
    std::string out(type);
    for (const auto& [name, display] : kTable) {
        if (name == type) {
            out = display;
            break;
        }
    }
    if (array) out += "[]";
    return out;
}

std::string iso_of(std::string_view type, std::string_view value) {
    // Counted in characters; the values in question are ASCII, anything else
    // is measured after decoding.
    const std::u32string v = to_chars(value);
    // The length test turns away values such as infinity, which have no ISO form.
    if (type == "date") return v.size() == 10 ? std::string(value) : std::string();
    if (type != "timestamp" && type != "timestamptz") return {};
    // Date, space and time to the second take 19 characters, with the space at index 10; anything
    // shorter is refused.
    if (v.size() <= 18 || v[10] != U' ') return {};
    std::u32string out = v.substr(0, 10);
    out += U'T';
    out += v.substr(11);
    // Starts behind the seconds, so the hyphens of the date are not taken for an offset sign;
    // fractional seconds are passed over. 2024-01-02 03:04:05+02 has two characters after the sign
    // and ends in +02:00, while +05:30 stays as it is.
    for (std::size_t i = 19; i < v.size(); ++i) {
        if (v[i] == U'+' || v[i] == U'-') {
            if (v.size() - i - 1 == 2) out += U":00";
            break;
        }
    }
    return to_utf8(out);
}

namespace {
// Digit values by byte, -1 for anything else: large values decode at
// memory speed without a branch per character.
constexpr std::array<signed char, 256> kHexValue = [] {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<signed char>(c - 'A' + 10);
    return t;
}();
}  // namespace

std::optional<std::vector<std::uint8_t>> bytea_bytes(std::string_view text) {
    // The decoder overwrites its input, so it gets a copy and the caller's text stays whole.
    std::string bytes(text);
    if (!bytea_decode_in_place(bytes)) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool bytea_decode_in_place(std::string& text) {
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') return false;
    const std::size_t n = text.size() - 2;
    // Up to here the text is untouched; only a wrong digit found in the loop below leaves it
    // spoiled. A bare \x passes and gives zero bytes.
    if (n % 2 != 0) return false;
    // Each byte lands before the digits still to be read.
    char* data = text.data();
    int bad = 0;
    // The write index i / 2 never passes the read index i + 2. For \x0a1b, the first round reads
    // indexes 2 and 3 and writes 0, the second reads 4 and 5 and writes 1.
    for (std::size_t i = 0; i < n; i += 2) {
        const int hi = kHexValue[static_cast<unsigned char>(data[i + 2])];
        const int lo = kHexValue[static_cast<unsigned char>(data[i + 3])];
        // A wrong digit is -1, and its sign bit survives every later OR, so one test after the
        // loop is enough.
        bad |= hi | lo;  // negative once any digit was not one
        data[i / 2] = static_cast<char>((hi << 4) | (lo & 15));
    }
    if (bad < 0) return false;
    text.resize(n / 2);
    return true;
}

// Both arguments are SQL expressions, such as column references, and go into the result as they
// stand.
std::string routine_arguments_sql(std::string_view oid_expr, std::string_view schema_expr) {
    // Drops "{schema}." where it qualifies an argument type (the schema
    // quoted as an identifier and escaped for the pattern), then the mode IN.
    const std::string inner = fmt::format(
        "regexp_replace(pg_get_function_identity_arguments({}), '(^|[^a-zA-Z0-9_$\"])' || "
        "regexp_replace(quote_ident({}), '([^a-zA-Z0-9_])', '\\\\\\1', 'g') || '\\.', '\\1', 'g')",
        oid_expr, schema_expr);
    // Matching IN only at the start or after a comma and space spares names that merely contain
    // it. With schema public, IN a public.mood, OUT b integer becomes a mood, OUT b integer.
    return fmt::format("regexp_replace({}, '(^|, )IN ', '\\1', 'g')", inner);
}

}  // namespace tazlo::db::sql
