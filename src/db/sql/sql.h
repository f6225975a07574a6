#pragma once
// A small SQL lexer that knows PostgreSQL's quoting rules, and what is built
// on it: `:name` binds, statement classification and a few type helpers.
//
// Everything here is a pure function: no state, no locks, no failures;
// malformed text is treated as far as it goes. Every scan is one pass over
// the text. Texts are UTF-8 (`std::string_view`); where a position counts
// characters, the text is given as code points (`std::u32string_view`).
// Upper- and lower-casing touch the ASCII letters only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tazlo::db::sql {

// --- Characters ---------------------------------------------------------

namespace detail {
bool is_word_char_beyond_ascii(char32_t c);
bool is_white_space_beyond_ascii(char32_t c);
}  // namespace detail

// A letter or digit in the Unicode sense, or the underscore. ASCII is
// answered here: the lexers ask for every character.
inline bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return detail::is_word_char_beyond_ascii(c);
}
// Unicode White_Space.
inline bool is_white_space(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return detail::is_white_space_beyond_ascii(c);
}

// UTF-8 to code points and back; a byte that is not valid UTF-8 becomes
// U+FFFD on its own.
std::u32string to_chars(std::string_view utf8);
std::string to_utf8(std::u32string_view chars);

// --- Spans --------------------------------------------------------------

namespace detail {
// Whether a span may start with this unit (a quick test before the scan).
constexpr bool may_open_span(char32_t u) {
    return u == U'"' || u == U'\'' || u == U'$' || u == U'-' || u == U'/';
}
std::optional<std::size_t> span_end_chars(std::u32string_view chars, std::size_t pos);
std::optional<std::size_t> span_end_utf8(std::string_view text, std::size_t pos);
}  // namespace detail

// The end (exclusive) of the span that starts at `pos`: a quoted identifier,
// a string literal (escape strings included), a dollar-quoted text, a line
// comment or a (nested) block comment. Nothing when no span starts there or
// `pos` is not inside the text. Positions count characters. Splitters ask
// at every character, so the common answer (no span) is given inline.
inline std::optional<std::size_t> skip_span(std::u32string_view chars, std::size_t pos) {
    if (pos >= chars.size() || !detail::may_open_span(chars[pos])) return std::nullopt;
    return detail::span_end_chars(chars, pos);
}
// The same on UTF-8, with byte positions (`pos` must start a character).
inline std::optional<std::size_t> skip_span(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || !detail::may_open_span(static_cast<unsigned char>(text[pos]))) return std::nullopt;
    return detail::span_end_utf8(text, pos);
}

// The text after leading white space and comments (a view into `text`).
std::string_view strip_leading_comments(std::string_view text);

// The upper-cased words outside spans, in text order.
std::vector<std::string> words_outside_literals(std::string_view text);

// The words of words_outside_literals with their depth in parentheses
// (outside spans; a stray `)` never goes below 0), and each `;` outside spans
// as a word of its own.
struct DepthWord {
    std::string text;
    std::uint32_t depth = 0;
    bool operator==(const DepthWord&) const = default;
};
std::vector<DepthWord> words_with_depth(std::string_view text);

// At most `n` upper-cased pieces of the text split at white space, `(` and
// `;`. Knows no spans: apply it to strip_leading_comments' result.
std::vector<std::string> leading_words(std::string_view text, std::size_t n);

// --- Binds --------------------------------------------------------------

// Bind name (with or without leading colons, any case) -> value.
using BindMap = std::map<std::string, std::string>;

// Replaces each `:name` outside spans whose name is in the map by the value
// as it stands. Casts (`x::int`), `:1` and names not in the map stay.
std::string replace_binds(std::string_view text, const BindMap& binds);

// As replace_binds, with each value written as an SQL literal: an empty
// value becomes NULL, any other a single-quoted string with quotes doubled.
std::string substitute_binds(std::string_view text, const BindMap& binds);

// The SQL literal that substitute_binds puts in for a value.
std::string literal_of(std::string_view value);

// Text as a string literal that reads the same whatever
// standard_conforming_strings is: quotes doubled, and with a backslash the
// E form with backslashes doubled. Every literal the core writes is this one.
std::string string_literal(std::string_view value);

// --- Classification -----------------------------------------------------

enum class TransactionEffect {
    Begin = 0,               // starts a transaction block
    End = 1,                 // commit, rollback, prepare transaction
    EndAndChain = 2,         // ends it and starts a new one at once
    Savepoint = 3,           // sets, releases or rolls back to a savepoint
    OutsideTransaction = 4,  // runs only outside a transaction block
    ReadOnly = 5,            // reads only
    Other = 6,               // anything else (may write)
};

const char* to_string(TransactionEffect effect);

// Begin, End, EndAndChain and Savepoint: statements that only steer the
// transaction and never touch data themselves.
bool is_transaction_control(TransactionEffect effect);

TransactionEffect transaction_effect(std::string_view statement);

// Over words_outside_literals' list: no INTO, MERGE, INSERT, UPDATE, DELETE,
// SETVAL, NEXTVAL, and no FOR SHARE / FOR KEY SHARE.
bool is_read_only_query(const std::vector<std::string>& words);

// Whether the statement is a query that can be wrapped for paging.
bool is_pageable_query(std::string_view statement);

// --- Type helpers -------------------------------------------------------

// Generic category of an internal type name ("INTEGER", "TEXT", "ARRAY",
// ... "OTHER"); case-sensitive.
std::string_view base_type(std::string_view type);

// SQL display name of an internal type name ("_int4" -> "integer[]").
std::string type_name(std::string_view type);

// ISO 8601 form of a date or timestamp value in the server's ISO style, or
// "" for other types and shapes.
std::string iso_of(std::string_view type, std::string_view value);

// The bytes of a bytea value in hex output form ("\x0a1b"), or nothing.
std::optional<std::vector<std::uint8_t>> bytea_bytes(std::string_view text);
// The same, turning the text into the bytes where it stands (large values
// need no second buffer); false, with the text spoiled, when not hex form.
bool bytea_decode_in_place(std::string& text);

// SQL expression giving a routine's identity arguments without its own
// schema as qualifier and without the mode IN.
std::string routine_arguments_sql(std::string_view oid_expr, std::string_view schema_expr);

}  // namespace tazlo::db::sql
