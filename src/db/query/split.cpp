/*
 * Cuts SQL text into single statements and answers small questions about them.
 * split_sql_statements scans once for the semicolons that really end a statement, then cleans each
 * piece with trim and finalize_statement. Valid UTF-8 is handled as bytes, while broken text takes
 * a slower way through code points. changes_rows looks at keywords to tell whether a row count
 * means changed rows, and page_size_of bounds a requested page size.
 */
#include "db/query/query.h"
#include "db/sql/text.h"

namespace tazlo::db::query {

namespace {

using db::sql::detail::decode_utf8;

// The code point at s[i] and its length in bytes (ASCII without decoding).
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i) {
    // A plain char may be signed, and a byte above 0x7F would then be negative and pass the ASCII
    // test. The index must lie inside the text.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    return decode_utf8(s, i);
}

bool word_start(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_' ||
           (c >= 0xAA && db::sql::is_word_char(c) && !(c >= U'0' && c <= U'9'));
}

// A "$" may continue a word but not start one, so a$b is read as one word.
bool word_rest(char32_t c) { return db::sql::is_word_char(c) || c == U'$'; }

// Each non-ASCII character becomes one "?", so such a word cannot equal a keyword: "sélect" gives
// "S?LECT".
std::string upper_ascii(std::string_view s, std::size_t from, std::size_t to) {
    std::string out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to;) {
        auto [c, len] = char_at(s, i);
        if (c >= U'a' && c <= U'z') out += static_cast<char>(c - 32);
        else if (c < 0x80) out += static_cast<char>(c);
        else out += '?';  // only ASCII keywords are compared
        i += len;
    }
    return out;
}

// Relies on the decoder giving U+FFFD with length 1 for a broken byte. A real U+FFFD in the text
// takes three bytes and passes.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        auto [cp, len] = decode_utf8(s, i);
        if (cp == 0xFFFD && len == 1) return false;
        i += len;
    }
    return true;
}

// Where the text ends without the trailing characters `drop` takes (valid UTF-8).
template <class Drop>
std::size_t end_without(std::string_view s, std::size_t from, Drop drop) {
    std::size_t b = s.size();
    while (b > from) {
        // Steps back over continuation bytes (10xxxxxx) to the first byte of the last character,
        // but not before from.
        std::size_t start = b - 1;
        while (start > from && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        auto [c, len] = char_at(s, start);
        // The length check makes sure the decoded character ends exactly at b. For "a;" followed
        // by a space, with both dropped, b goes from 3 to 1.
        if (start + len != b || !drop(c)) break;
        b = start;
    }
    return b;
}

// The text as code points, trimmed and back to UTF-8 (broken bytes become U+FFFD).
template <class Drop>
std::string trimmed_chars(std::string_view text, bool front, Drop drop) {
    const std::u32string chars = db::sql::to_chars(text);
    std::size_t a = 0, b = chars.size();
    while (front && a < b && db::sql::is_white_space(chars[a])) ++a;
    while (b > a && drop(chars[b - 1])) --b;
    // With nothing to cut, the original bytes are returned without conversion.
    if (a == 0 && b == chars.size()) return std::string(text);
    return db::sql::to_utf8(std::u32string_view(chars).substr(a, b - a));
}

}  // namespace

// Both work on the bytes: white space and ";" are found without a copy of
// the text as code points.
std::string trim(std::string_view text) {
    const auto white = [](char32_t c) { return db::sql::is_white_space(c); };
    if (!valid_utf8(text)) return trimmed_chars(text, true, white);
    // The front is cut first and a is then the lower bound for the back, so text of white space
    // alone ends with a equal to b and gives an empty string.
    std::size_t a = 0;
    while (a < text.size()) {
        auto [c, len] = char_at(text, a);
        if (!db::sql::is_white_space(c)) break;
        a += len;
    }
    const std::size_t b = end_without(text, a, white);
    return std::string(text.substr(a, b - a));
}

// Cuts only at the end, and takes semicolons and white space in any mix: "select 1 ; ;" becomes
// "select 1". A comment after the last semicolon stops the cut.
std::string finalize_statement(std::string_view text) {
    const auto end = [](char32_t c) { return c == U';' || db::sql::is_white_space(c); };
    if (!valid_utf8(text)) return trimmed_chars(text, false, end);
    const std::size_t b = end_without(text, 0, end);
    return std::string(text.substr(0, b));
}

std::vector<std::string> split_sql_statements(std::string_view given) {
    // Broken UTF-8 is repaired first (U+FFFD), as the statements were always given.
    std::string repaired;
    if (!valid_utf8(given)) repaired = db::sql::to_utf8(db::sql::to_chars(given));
    // The views in pieces point into given or repaired, so both must outlive the scan; the results
    // are copied to strings at the end.
    const std::string_view t = repaired.empty() ? given : std::string_view(repaired);
    std::vector<std::string_view> pieces;
    // Counts open blocks of a BEGIN ATOMIC body, whose semicolons do not end the statement. CASE
    // is counted because it closes with END too: ATOMIC gives 1, CASE 2, its END 1 and the body's
    // END 0, after which a semicolon cuts again.
    int depth = 0;
    std::string previous;
    // a multi-action rule's "( …; … )": psql keeps a ";" inside parentheses in the statement
    std::vector<std::string> lead;
    bool rule = false;
    std::uint32_t rule_depth = 0;
    auto note_lead = [&](std::string word) {
        // Four words are enough to recognise CREATE OR REPLACE RULE, the longest form looked for.
        if (lead.size() >= 4) return;
        lead.push_back(std::move(word));
        rule = lead[0] == "CREATE" && lead.size() >= 2 &&
               (lead[1] == "RULE" || (lead.size() == 4 && lead[1] == "OR" && lead[2] == "REPLACE" && lead[3] == "RULE"));
    };
    std::size_t start = 0, i = 0;
    while (i < t.size()) {
        // A span is jumped over whole, so a semicolon or keyword inside it has no effect.
        if (auto end = db::sql::skip_span(t, i)) {
            i = *end;
            continue;
        }
        auto [c, len] = char_at(t, i);
        if (word_start(c)) {
            // The word is read to its end before it is compared, so the "end" in "weekend" closes
            // nothing.
            std::size_t j = i + len;
            while (j < t.size()) {
                auto [w, wl] = char_at(t, j);
                if (!word_rest(w)) break;
                j += wl;
            }
            std::string word = upper_ascii(t, i, j);
            note_lead(word);
            if (word == "ATOMIC" && previous == "BEGIN") depth = 1;
            else if (depth > 0 && word == "CASE") ++depth;
            else if (depth > 0 && word == "END") --depth;
            previous = std::move(word);
            i = j;
            continue;
        }
        if (!db::sql::is_white_space(c)) {
            // Punctuation takes a place as an empty word, so the keywords of a rule must directly
            // follow one another.
            if (c != U';') note_lead({});
            if (rule && c == U'(') ++rule_depth;
            else if (rule && c == U')' && rule_depth > 0) --rule_depth;
        }
        if (c == U';' && depth == 0 && rule_depth == 0) {
            pieces.push_back(t.substr(start, i - start));
            // The semicolon is one byte and belongs to neither piece. Both depths are 0 here, so
            // only the lead words and the rule mark need a reset.
            start = i + 1;
            lead.clear();
            rule = false;
        }
        i += len;
    }
    // The rest after the last semicolon, possibly empty.
    pieces.push_back(t.substr(start));
    std::vector<std::string> out;
    for (auto piece : pieces) {
        std::string s = finalize_statement(trim(piece));
        // Pieces that are empty after their leading comments are dropped, so "select 1;;" gives
        // one statement.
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
    // A WITH query may change rows in one of its parts, as in "with d as (delete from t returning
    // *) select * from d", so its first word does not settle it.
    for (const auto& word : db::sql::words_outside_literals(statement))
        if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE") return true;
    return false;
}

std::uint64_t page_size_of(std::optional<std::uint64_t> asked) {
    if (!asked) return kDefaultPageSize;
    // A size of 0 would make a page that can hold no row, so it becomes 1.
    if (*asked == 0) return 1;
    return std::min(*asked, kMaxPageSize);
}

}  // namespace tazlo::db::query
