// The COPY statements and export file names built from the records.
#include <fmt/format.h>

#include "copy/copy.h"
#include "db/sql/sql.h"
#include "debugger/literal.h"

namespace tazlo::copy {

namespace {

// The one message for each way a WHERE clause is refused in export_sql, so the user isn't told
// which test failed.
constexpr const char* kSingleCondition = "The WHERE clause must be a single condition.";

std::string sql_text(std::string_view text) { return db::sql::string_literal(text); }

// Quotes a name as an SQL identifier by doubling inner quotes: a"b becomes "a""b". Quoting also
// keeps capitals and blanks in the name as they are.
std::string ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A fixed ASCII set, so the answer depends neither on the locale nor on the sign of char.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A clause that stays one condition inside "WHERE (...)": no comment, no
// unclosed quote, and no ")" closing more than it opened. Anything else
// could end the parentheses and the SELECT early and go on with other
// COPY options.
bool stays_inside(std::string_view clause) {
    // A trailing blank: a span that runs past the clause was never closed.
    const std::string text = std::string(clause) + " ";
    // Depth must never drop below zero on the way, not just end at zero: "a) UNION (b" balances in
    // total but is refused at its first ")".
    int depth = 0;
    for (std::size_t i = 0; i < clause.size();) {
        const char c = text[i];
        // These characters may open a quoted text, a dollar quote or a comment. When no span
        // starts here, as with a plain minus, the character falls through and counts as ordinary
        // text.
        if (c == '"' || c == '\'' || c == '$' || c == '-' || c == '/') {
            if (auto end = db::sql::skip_span(std::string_view(text), i)) {
                // A line comment would swallow the ")" that export_sql puts after the clause.
                if (c == '-' || c == '/') return false;  // a comment
                // For the 6 characters of a = 'x the padded text has 7, so an unclosed span ends
                // at 7 and is refused. A quote closed by the last character ends at 6 and passes.
                if (*end > clause.size()) return false;  // unclosed
                // Jumping over the whole span keeps parentheses inside quotes out of the count.
                i = *end;
                continue;
            }
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return false;
        ++i;
    }
    // A "(" left open would take the closing parenthesis meant for the WHERE.
    return depth == 0;
}

}  // namespace

// Counts characters rather than bytes, and refuses an empty text, line breaks and whatever lies
// outside ASCII.
Result<std::string> single_char(std::string_view text, std::string_view label) {
    std::u32string chars = db::sql::to_chars(text);
    if (chars.size() != 1 || chars[0] == U'\n' || chars[0] == U'\r' || chars[0] > 0x7F)
        return fail(fmt::format("The {} must be one character (\\t for a tab).", label));
    return std::string(text);
}

// Builds the parenthesized option list shared by export and import. A csv format with only the
// header set gives (FORMAT csv, HEADER true).
Result<std::string> options_sql(const CopyFormat& f) {
    // Binary returns before the other settings are looked at, since COPY takes no delimiter,
    // header, null text or quote with it.
    if (f.format == "binary") return std::string("(FORMAT binary)");
    if (f.format != "csv" && f.format != "text") return fail(fmt::format("Unknown format: {}", f.format));
    const bool csv = f.format == "csv";
    std::vector<std::string> items{"FORMAT " + f.format};
    if (f.header) {
        if (!csv) return fail("A header line is for CSV files.");
        items.push_back("HEADER true");
    }
    // An empty delimiter adds no option, which leaves the server's default for the format.
    if (!f.delimiter.empty()) {
        std::string d;
        // The two typed characters \t stand for a tab. This must come before single_char, which
        // would refuse them as two characters.
        if (f.delimiter == "\\t") {
            d = "\t";
        } else {
            TAZLO_TRY(d, single_char(f.delimiter, "delimiter"));
        }
        items.push_back("DELIMITER " + sql_text(d));
    }
    // Tested for presence, not emptiness: an empty null text is a valid choice and still writes
    // the option.
    if (f.null_text) items.push_back("NULL " + sql_text(*f.null_text));
    // For the text format a quote setting is left out without an error, unlike a header.
    if (csv && !f.quote.empty()) {
        TAZLO_TRY(auto q, single_char(f.quote, "quote"));
        items.push_back("QUOTE " + debugger::literal(q));
    }
    if (!f.encoding.empty()) {
        // Only the characters of the name are checked here; whether such an encoding exists is
        // left to the server.
        for (char c : f.encoding) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
            if (!ok) return fail(fmt::format("Unknown encoding: {}", f.encoding));
        }
        items.push_back("ENCODING " + sql_text(f.encoding));
    }
    return fmt::format("({})", fmt::join(items, ", "));
}

// Schema and name are quoted apart, so a dot inside either stays part of that name.
std::string table_sql(const TableRef& t) { return fmt::format("{}.{}", ident(t.schema), ident(t.name)); }

Result<std::string> export_sql(const TableRef& table, std::string_view where_clause, const CopyFormat& format) {
    std::string_view w = trim(where_clause);
    while (!w.empty() && w.back() == ';') w.remove_suffix(1);
    // Trimmed again because removing semicolons can bare a blank: "a = 1 ;" first becomes "a = 1
    // ".
    w = trim(w);
    std::string filter;
    if (!w.empty()) {
        // A semicolon still present is refused wherever it stands, even inside a quoted text.
        if (w.find(';') != std::string_view::npos || !stays_inside(w)) return fail(kSingleCondition);
        filter = fmt::format(" WHERE ({})", w);
    }
    TAZLO_TRY(auto options, options_sql(format));
    // COPY of a plain table TO takes no WHERE, so the rows come from a SELECT, with or without a
    // filter.
    return fmt::format("COPY (SELECT * FROM {}{}) TO STDOUT {}", table_sql(table), filter, options);
}

Result<std::string> import_sql(const TableRef& table, const std::vector<std::string>& columns,
                               const CopyFormat& format) {
    std::string cols;
    // Without a list the server expects all the table's columns in their own order; with one, the
    // order given must match the order of the fields in the data.
    if (!columns.empty()) {
        std::vector<std::string> names;
        for (const auto& c : columns) names.push_back(ident(c));
        cols = fmt::format(" ({})", fmt::join(names, ", "));
    }
    TAZLO_TRY(auto options, options_sql(format));
    return fmt::format("COPY {}{} FROM STDIN {}", table_sql(table), cols, options);
}

std::string file_name(const TableRef& table, std::string_view format) {
    // Replaces characters that file systems refuse, one underscore for each: schema public, table
    // a/b and format text give public.a_b.txt. Different tables can therefore get the same name.
    auto clean = [](std::string_view text) {
        std::u32string chars = db::sql::to_chars(text);
        for (char32_t& c : chars) {
            bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
            if (control || c == U'"' || c == U'<' || c == U'>' || c == U':' || c == U'/' || c == U'\\' ||
                c == U'|' || c == U'?' || c == U'*')
                c = U'_';
        }
        return db::sql::to_utf8(chars);
    };
    const char* ext = format == "binary" ? "bin" : format == "text" ? "txt" : "csv";
    return fmt::format("{}.{}.{}", clean(table.schema), clean(table.name), ext);
}

// Steps are powers of 1024 and the unit changes exactly at each: 1023 gives "1023 bytes", 1536
// gives "1.5 kB".
std::string size_text(std::uint64_t b) {
    if (b < 1024) return fmt::format("{} bytes", b);
    if (b < 1048576) return fmt::format("{:.1f} kB", double(b) / 1024);
    if (b < 1073741824) return fmt::format("{:.1f} MB", double(b) / 1048576);
    return fmt::format("{:.1f} GB", double(b) / 1073741824);
}

// Each alternative of the event variant needs a JSON form of its own, or this does not compile.
Json event_json(const CopyEvent& event) {
    return std::visit([](const auto& e) { return lib::to_json(e); }, event);
}

// Works on its own copy of the list and keeps the number and order of the names, so positions
// still match the columns.
std::vector<std::string> header_names(std::vector<std::string> fields) {
    for (auto& f : fields) {
        // Unicode white space around a name goes too.
        std::u32string chars = db::sql::to_chars(f);
        // The name kept is the range from a up to, not including, b. For a name of white space
        // alone a reaches b, and the result is empty.
        std::size_t a = 0, b = chars.size();
        while (a < b && db::sql::is_white_space(chars[a])) ++a;
        while (b > a && db::sql::is_white_space(chars[b - 1])) --b;
        f = db::sql::to_utf8(std::u32string_view(chars).substr(a, b - a));
    }
    return fields;
}

}  // namespace tazlo::copy
