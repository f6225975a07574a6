/*
 * Reads SQL text as words while stepping over quoted text and comments. scan_words is the shared
 * loop: it asks span_end for the end of each span, gathers the characters between spans into words
 * through UpperRun, and reports words and punctuation to callbacks, from which
 * words_outside_literals and words_with_depth build their lists. leading_words splits more crudely
 * and knows no spans, so it relies on strip_leading_comments having run first.
 */
#include <algorithm>

#include "db/sql/sql.h"
#include "db/sql/text.h"

namespace tazlo::db::sql {

using detail::ascii_upper;

// These two instantiate the scanner template for each text form, so callers of skip_span need only
// sql.h.
std::optional<std::size_t> detail::span_end_chars(std::u32string_view chars, std::size_t pos) {
    return span_end(U32{chars}, pos);
}

std::optional<std::size_t> detail::span_end_utf8(std::string_view text, std::size_t pos) {
    return span_end(U8{text}, pos);
}

std::string_view strip_leading_comments(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n) {
            auto [cp, len] = detail::decode_utf8(text, i);
            if (!is_white_space(cp)) break;
            i += len;
        }
        // Both openers are two ASCII characters, so two bytes are enough.
        if (n - i < 2) break;
        if (text[i] == '-' && text[i + 1] == '-') {
            auto nl = text.find_first_of("\r\n", i + 2);
            // A line comment that runs to the end leaves nothing: an empty view at the end of the
            // text.
            if (nl == std::string_view::npos) return text.substr(n);
            // For CR LF this stops on the LF, which the white space loop then takes.
            i = nl + 1;
        } else if (text[i] == '/' && text[i + 1] == '*') {
            // The opener has just been checked, so a span surely starts here and the optional
            // holds a value; an unclosed comment ends at the end of the text.
            i = *detail::span_end(detail::U8{text}, i);
        } else {
            break;
        }
    }
    return text.substr(i);
}

namespace {

// A run of bytes being read (a word, a leading piece): taken out whole and
// upper-cased once, not built a character at a time.
struct UpperRun {
    std::string_view text;
    std::size_t start = 0;
    bool open = false;

    // Only the first call of a run records a position, so it may be called for each character.
    void extend(std::size_t at) {
        if (!open) {
            open = true;
            start = at;
        }
    }
    template <class Take>
    void close(std::size_t at, Take&& take) {
        // Closing with no run open does nothing, so callers may close at every separator and
        // repeated separators yield no empty words.
        if (!open) return;
        open = false;
        std::string run(text.substr(start, at - start));
        for (char& ch : run) ch = ascii_upper(ch);
        take(std::move(run));
    }
};

// Calls `on_word` with each upper-cased word outside spans and `on_mark` with
// each ASCII character outside spans that is neither a word character nor
// white space.
template <class OnWord, class OnMark>
void scan_words(std::string_view text, OnWord on_word, OnMark on_mark) {
    const detail::U8 t{text};
    UpperRun word{text};
    auto end_word = [&](std::size_t at) { word.close(at, on_word); };
    auto word_char = [&](std::size_t at) { word.extend(at); };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t u = t.unit(i);
        if (detail::may_open_span(u)) {
            // A character that may open a span often does not, such as a single minus or the $ of
            // $1; it then falls through and is treated like any other.
            if (auto end = detail::span_end(t, i)) {
                end_word(i);
                i = *end;
                continue;
            }
        }
        if (u < 0x80) {
            if (is_word_char(u)) {
                word_char(i);
            } else {
                // The word must be delivered before the mark, or a closing parenthesis would lower
                // the depth before the word inside it is stored.
                end_word(i);
                if (!is_white_space(u)) on_mark(static_cast<char>(u));
            }
            ++i;
            continue;
        }
        auto [cp, len] = t.at(i);
        if (is_word_char(cp)) word_char(i);
        else end_word(i);
        i += len;
    }
    end_word(text.size());
}

}  // namespace

std::vector<std::string> words_outside_literals(std::string_view text) {
    std::vector<std::string> words;
    // about one word in eight bytes of SQL; capped, as a long literal holds none
    words.reserve(std::min<std::size_t>(text.size() / 8, 1 << 16));
    scan_words(text, [&](std::string w) { words.push_back(std::move(w)); }, [](char) {});
    return words;
}

// For a(b,(c));d the result is A at 0, B at 1, C at 2, then ; at 0 and D at 0.
std::vector<DepthWord> words_with_depth(std::string_view text) {
    std::vector<DepthWord> words;
    std::uint32_t depth = 0;
    scan_words(
        text, [&](std::string w) { words.push_back({std::move(w), depth}); },
        [&](char c) {
            if (c == '(') {
                if (depth < UINT32_MAX) ++depth;
            } else if (c == ')') {
                if (depth > 0) --depth;
            } else if (c == ';') {
                words.push_back({";", depth});
            }
        });
    return words;
}

std::vector<std::string> leading_words(std::string_view text, std::size_t n) {
    std::vector<std::string> pieces;
    UpperRun piece{text};
    auto end_piece = [&](std::size_t at) { piece.close(at, [&](std::string p) { pieces.push_back(std::move(p)); }); };
    std::size_t i = 0;
    while (i < text.size() && pieces.size() < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        auto [cp, len] = b < 0x80 ? std::pair<char32_t, std::size_t>{b, 1} : detail::decode_utf8(text, i);
        // A closing parenthesis does not split, so vacuum(full) t gives VACUUM, FULL) and T.
        // Splitting at ; lets COMMIT; match as COMMIT.
        if (cp == U'(' || cp == U';' || is_white_space(cp)) {
            end_piece(i);
        } else {
            piece.extend(i);
        }
        i += len;
    }
    // Delivers a piece that runs to the end of the text. When the loop stopped on the count, the
    // last piece is already closed.
    if (pieces.size() < n) end_piece(i);
    return pieces;
}

}  // namespace tazlo::db::sql
