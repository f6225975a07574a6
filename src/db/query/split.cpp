#include "db/query/query.h"

namespace tazlo::db::query {

namespace {

bool word_start(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_' ||
           (c >= 0xAA && db::sql::is_word_char(c) && !(c >= U'0' && c <= U'9'));
}

bool word_rest(char32_t c) { return db::sql::is_word_char(c) || c == U'$'; }

std::string upper_ascii(std::u32string_view w) {
    std::string out;
    out.reserve(w.size());
    for (char32_t c : w) {
        if (c >= U'a' && c <= U'z') out += static_cast<char>(c - 32);
        else if (c < 0x80) out += static_cast<char>(c);
        else out += '?';  // only ASCII keywords are compared
    }
    return out;
}

}  // namespace

std::string trim(std::string_view text) {
    const std::u32string chars = db::sql::to_chars(text);
    std::size_t a = 0, b = chars.size();
    while (a < b && db::sql::is_white_space(chars[a])) ++a;
    while (b > a && db::sql::is_white_space(chars[b - 1])) --b;
    if (a == 0 && b == chars.size()) return std::string(text);
    return db::sql::to_utf8(std::u32string_view(chars).substr(a, b - a));
}

std::string finalize_statement(std::string_view text) {
    std::u32string chars = db::sql::to_chars(text);
    std::size_t b = chars.size();
    while (b > 0 && (chars[b - 1] == U';' || db::sql::is_white_space(chars[b - 1]))) --b;
    if (b == chars.size()) return std::string(text);
    return db::sql::to_utf8(std::u32string_view(chars).substr(0, b));
}

std::vector<std::string> split_sql_statements(std::string_view script) {
    const std::u32string chars = db::sql::to_chars(script);
    const std::u32string_view t(chars);
    std::vector<std::u32string_view> pieces;
    int depth = 0;
    std::string previous;
    // a multi-action rule's "( …; … )": psql keeps a ";" inside parentheses in the statement
    std::vector<std::string> lead;
    bool rule = false;
    std::uint32_t rule_depth = 0;
    auto note_lead = [&](std::string word) {
        if (lead.size() >= 4) return;
        lead.push_back(std::move(word));
        rule = lead[0] == "CREATE" && lead.size() >= 2 &&
               (lead[1] == "RULE" || (lead.size() == 4 && lead[1] == "OR" && lead[2] == "REPLACE" && lead[3] == "RULE"));
    };
    std::size_t start = 0, i = 0;
    while (i < t.size()) {
        if (auto end = db::sql::skip_span(t, i)) {
            i = *end;
            continue;
        }
        const char32_t c = t[i];
        if (word_start(c)) {
            std::size_t j = i + 1;
            while (j < t.size() && word_rest(t[j])) ++j;
            std::string word = upper_ascii(t.substr(i, j - i));
            note_lead(word);
            if (word == "ATOMIC" && previous == "BEGIN") depth = 1;
            else if (depth > 0 && word == "CASE") ++depth;
            else if (depth > 0 && word == "END") --depth;
            previous = std::move(word);
            i = j;
            continue;
        }
        if (!db::sql::is_white_space(c)) {
            if (c != U';') note_lead({});
            if (rule && c == U'(') ++rule_depth;
            else if (rule && c == U')' && rule_depth > 0) --rule_depth;
        }
        if (c == U';' && depth == 0 && rule_depth == 0) {
            pieces.push_back(t.substr(start, i - start));
            start = i + 1;
            lead.clear();
            rule = false;
        }
        ++i;
    }
    pieces.push_back(t.substr(start));
    std::vector<std::string> out;
    for (auto piece : pieces) {
        std::string s = finalize_statement(trim(db::sql::to_utf8(piece)));
        if (db::sql::strip_leading_comments(s).empty()) continue;
        out.push_back(std::move(s));
    }
    return out;
}

bool changes_rows(std::string_view statement) {
    auto lead = db::sql::leading_words(db::sql::strip_leading_comments(statement), 1);
    if (lead.empty()) return false;
    const std::string& w = lead.front();
    if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE" || w == "COPY") return true;
    if (w != "WITH") return false;
    for (const auto& word : db::sql::words_outside_literals(statement))
        if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE") return true;
    return false;
}

std::uint64_t page_size_of(std::optional<std::uint64_t> asked) {
    if (!asked) return kDefaultPageSize;
    if (*asked == 0) return 1;
    return std::min(*asked, kMaxPageSize);
}

}  // namespace tazlo::db::query
